// The actor-call record: what a synoptic view hands to a node or a control that answers or draws on behalf
// of one of its web actors (TNod::AnswerActorCall, and the grids, trees and graphs made with a record).
// The synoptic views fill it; a control reads the permissions, the read-only byte and the text style, and
// builds the actor's links through the helpers below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/text_style.h"

class THTMLBuffer;
class TNod;

// Call codes.
enum : uint8_t {
  kActCallContent = 0,     // write the actor's content
  kActCallRefresh = 1,     // write its refresh script
  kActCallSetParam = 2,    // a parameter was set or a field posted
  kActCallGetParam = 3,    // an actor link was followed (Code holds its role)
  kActCallBackground = 4,  // background colour
  kActCallSizeMode = 5,    // size mode (answer in AnswerByte); the view is being edited
  kActCallCreate = 6,      // create or declare the parameters
  kActCallStart = 7,       // start
  kActCallParamPage = 8,   // write the parameter rows of the actor's page
  kActCallAfterPage = 9,   // the parameter page was posted
  kActCallExport = 10,     // answer an export
};

// Page code of a synoptic view that an actor's links open.
constexpr int32_t kActorViewPage = 7;

struct TActorCall {
  uint8_t Kind = kActCallContent;
  uint16_t Code = 0;           // 16-bit parameter: the role of the followed link
  TNod* Actor = nullptr;       // the actor
  TNod* Params = nullptr;      // the actor's parameter node (holder of its properties)
  TNod* View = nullptr;        // the synoptic view above the actor
  uint8_t Permission[2] = {};  // write permission, then acknowledge permission
  uint8_t ReadOnly = 0;        // set (2) while the view is edited: no sort, pager or item links
  TTextStyle Style;            // the actor's text style
  int16_t X = 0, Y = 0;        // the actor's position (pixels)
  int16_t ActorNumber = 0;     // unique in its view; base of its field numbers
  std::string Value;           // the parameter value text
  TNod* Target = nullptr;      // the node that answered
  uint8_t AnswerByte = 0;      // the answer of a size-mode call
};

// "C_" + the role in 4 digits + the actor number in 4 digits.
std::string ActorElementId(const TActorCall& call, int32_t role);
// Sets the query parameter "ITEM" to the actor's element id for the role and answers the page URL of the
// view above the actor with page code 7, "?" and the query string (empty without a view).
std::string ActorActionUrl(THTMLBuffer& page, const TActorCall& call, int32_t role);
// Whether the actor's parameter node lacks the property (true without a parameter node).
bool ActCallParamMissing(const TActorCall& call, int32_t property_id);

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
