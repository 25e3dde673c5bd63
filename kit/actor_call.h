// The actor-call record: what a synoptic view hands to a node or a control that answers or draws on behalf
// of one of its web actors (TNod::AnswerActorCall, and the grids, trees and graphs made with a record).
//
// Purpose: one contract between the actors of a synoptic page and the nodes that draw for them. The actor
// builds the record on its stack for one call, fills the common part and the payload of the call kind, and
// passes it by reference; the answer writes into the current page buffer and may write answers back into
// the record; nothing keeps the record after the call.
//
// Contract, by call kind (Kind; Code is the 16-bit index of the call):
//   kActCallContent   Code 3  Mode, Style, Interactive in; write the control.
//   kActCallRefresh   Code 3  Mode 0, Style, Interactive in; write the control into the refresh page, then
//                             the actor's frame-copy script.
//   kActCallSetParam  role    Value in (a posted text, up to 255 bytes); apply it to the target.
//   kActCallGetParam  role    act on a click of the element (toggle, pulse, acknowledge); no text back.
//   kActCallBackground 0      Colour preset to -1, Style in; leave the actor's background colour in Colour.
//   kActCallSizeMode  Code 3  store 1 or 2 in AnswerByte; an answer that leaves it unset (kActSizeUnset)
//                             means 1 (ActCallSizeMode).
//   kActCallCreate / Start / ParamPage / AfterPage / Export  Code 0: declare, update, write the rows of,
//                             apply the posted page of, the parameters under Params; Export writes a whole
//                             answer of its own.
// An answer that does not know a kind leaves the record alone.
//
// Example (an answering node):
//   void TNodMine::AnswerActorCall(TActorCall& call) {
//     if (call.Kind == kActCallSizeMode) call.AnswerByte = 2;
//     else if (call.Kind == kActCallContent) CurrentPageBuffer->WriteEscaped(GetLabel());
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/text_style.h"

class THTMLBuffer;
class TNod;

// Call kinds.
enum : uint8_t {
  kActCallContent = 0,     // write the actor's content
  kActCallRefresh = 1,     // write its refresh script
  kActCallSetParam = 2,    // a parameter was set or a field posted
  kActCallGetParam = 3,    // an actor link was followed (Code holds its role)
  kActCallBackground = 4,  // background colour (answer in Colour)
  kActCallSizeMode = 5,    // size mode (answer in AnswerByte)
  kActCallCreate = 6,      // create or declare the parameters
  kActCallStart = 7,       // start
  kActCallParamPage = 8,   // write the parameter rows of the actor's page
  kActCallAfterPage = 9,   // the parameter page was posted
  kActCallExport = 10,     // answer an export
};

// Page code of a synoptic view that an actor's links open.
constexpr int32_t kActorViewPage = 7;
// The display kind of an actor whose kind was never chosen.
constexpr uint8_t kActParamKindUnset = 255;
// AnswerByte before a size-mode answer: no size mode given (sizes are 0, 1 and 2).
constexpr uint8_t kActSizeUnset = 0xFF;
// The longest text a set-parameter call carries.
constexpr size_t kActCallValueMax = 255;

struct TActorCall {
  uint8_t Kind = kActCallContent;
  uint16_t Code = 0;           // 16-bit index: the role of the element concerned (3 for content calls)
  TNod* Actor = nullptr;       // the actor
  TNod* Params = nullptr;      // the actor's parameter node (the parent of its display parameters)
  TNod* View = nullptr;        // the synoptic view above the actor
  uint8_t Permission[2] = {};  // write permission, then acknowledge permission
  uint8_t ReadOnly = 0;        // set (2) while the view is edited: no sort, pager or item links
  TTextStyle Style;            // the actor's text style
  int16_t X = 0, Y = 0;        // the actor's position (pixels)
  uint16_t ActorNumber = 0;    // unique in its view; base of its field numbers
  std::string Value;           // the parameter value text
  TNod* Target = nullptr;      // the node that answered
  uint8_t AnswerByte = kActSizeUnset;  // the answer of a size-mode call
  // The display kind (the parameter node's value as a Small), kActParamKindUnset when never chosen.
  uint8_t ParamKind = kActParamKindUnset;
  uint8_t Modify = 0;            // the user may change the target through this actor
  uint8_t TargetIsResource = 0;  // the target is a resource
  uint8_t Mode = 0;              // page mode: 0 view, 1 edit, 2 layout edit
  uint8_t Interactive = 0;       // view mode and the actor enabled
  int32_t Colour = -1;           // background colour answer, 0xRRGGBB; -1 none
};

// "C_" + the role in 4 digits + the actor number in 4 digits, more digits for a number above 9999
// ("C_000312345").
std::string ActorElementId(int32_t role, int32_t number);
std::string ActorElementId(const TActorCall& call, int32_t role);
// Reads an element id back: "C_", 4 digits of role, then the actor number (4 or more digits); false for
// another form or a number above 65535.
bool ParseActorElementId(std::string_view id, int32_t& role, int32_t& number);
// Sets the query parameter "ITEM" to the actor's element id for the role and answers the page URL of the
// view above the actor with page code 7, "?" and the query string (empty without a view).
std::string ActorActionUrl(THTMLBuffer& page, const TActorCall& call, int32_t role);
// Whether the actor's parameter node lacks the property (true without a parameter node).
bool ActCallParamMissing(const TActorCall& call, int32_t property_id);
// The size mode an answer left: AnswerByte, 1 when the answer left it unset.
uint8_t ActCallSizeMode(const TActorCall& call);

// What a node answering an actor call asks of the web actor itself: its size and the script that copies
// its element from the refresh frame. The web actors' classes implement it.
class TWebActor {
 public:
  virtual ~TWebActor() = default;
  virtual int16_t ActorWidth() const = 0;
  virtual int16_t ActorHeight() const = 0;
  virtual void SetActorSize(int16_t width, int16_t height) = 0;
  virtual void WriteFrameCopyScript(THTMLBuffer& page) = 0;
};
