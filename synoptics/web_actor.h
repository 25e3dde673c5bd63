// The web actor base: what every actor of a synoptic page has in common, and the frame in which a subclass
// writes its control.
//
// Purpose: an actor is a node placed at pixel coordinates on a synoptic page. The base owns its thirteen
// common properties (identity, hint, enabled, pop-up link, position and size, style, label position and the
// alarm, fault and synchronisation states), resolves its text style and blinking code, writes the
// absolutely positioned outer div of the live page and the refresh span of the hidden refresh page, names
// its elements ("C_" + role + number) and writes its own property window.
//
// Contract for subclasses (the hooks, in slot order; each has a base behaviour):
//   - Set Options (kActNo... bits) in the constructor, before stage 1 declares the base properties; declare
//     own properties from kActFirstOwnProperty (14) on in HandleStage after calling the base.
//   - WriteContent(mode, style): the control itself, into the current page buffer (base: "?").
//   - BackgroundColor(style): the outer div's colour, -1 for none (base: the style's element colour).
//   - StateFlag(i): a state (0 alarm, 1 fault, 2 synchronisation) that no link drives (base: the stored one).
//   - SizeMode(): 0 auto, 1 at least Width x Height, 2 exactly (base: 2, 0 with kActNoSize).
//   - WriteRefreshScript(style): lines of the refresh page's load script between OpenPatchScript and
//     ClosePatchScript, or the content and WriteFrameCopyScript (base: nothing).
//   - PreparePage(): own rows at the end of the property window; AfterPage(): apply what it posted.
//   - SetParam(role, text) / GetParam(role, text): a posted field / a followed item link of an element.
//   - WriteDownload(): a download answer instead of a page (base: nothing).
// Everything is written through the current page buffer (CurrentPageBuffer); without one nothing is
// written.
//
// Example:
//   class TNodWebActLamp : public TNodWebActeur {
//    public:
//     TNodWebActLamp() { Options = kActNoHint; }
//     void WriteContent(uint8_t mode, const TTextStyle& style) override {
//       CurrentPageBuffer->Write("<img" + ElementIdAttribute(kActRoleMain) + " src=\"/lamp.gif\">");
//     }
//   };
//   actor->Number = 7;
//   actor->WriteOuterDiv(kActModeView, page_style);   // <div  id="C_00020007" ...>...</div>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/actor_call.h"
#include "kit/text_style.h"
#include "nodes/variables.h"

class THTMLBuffer;

// Property ids of the base; subclasses use kActFirstOwnProperty and up.
enum : int32_t {
  kActIdentity = 1,
  kActHint = 2,
  kActEnabled = 3,
  kActPopUpLink = 4,
  kActLeft = 5,
  kActTop = 6,
  kActWidth = 7,
  kActHeight = 8,
  kActStyle = 9,
  kActLibAlign = 10,
  kActAlarm = 11,
  kActFault = 12,
  kActSyncro = 13,
  kActFirstOwnProperty = 14,
};

// The child of a state property that links it to a node.
constexpr int32_t kActStateLink = 1;

// Option bits a subclass sets before the base set-up.
enum : uint16_t {
  kActNoSize = 0x0001,         // no Width/Height, size mode 0, no background; placeholder in layout edit
  kActNoStyle = 0x0002,        // no Style property and row
  kActNoLibAlign = 0x0004,     // no LibAlign property
  kActNoLibAlignRow = 0x0008,  // no LibAlign row on the property window
  kActNoHint = 0x0010,         // no Hint property and row
  kActNoStates = 0x0020,       // no Alarm, Fault, Syncro properties and rows
  kActNoStateLinks = 0x0040,   // no Link child under the state properties
  kActNoBackground = 0x0080,   // no background colour on the outer div
};

// Element roles.
enum : int32_t {
  kActRoleEditInput = 1,  // the hidden input of layout edit
  kActRoleDiv = 2,        // the outer div and its refresh span
  kActRoleMain = 3,       // the main control
  kActRoleSecond = 4,     // a secondary element
};

// Page modes passed to actors.
enum : uint8_t {
  kActModeView = 0,
  kActModeEdit = 1,
  kActModeLayout = 2,
};

// Label positions (LibAlign).
enum : uint8_t {
  kLibAlignNone = 0,
  kLibAlignLeft = 1,
  kLibAlignTop = 2,
  kLibAlignRight = 3,
  kLibAlignBottom = 4,
  kLibAlignCentre = 5,
};

// Size of the property window the outer div opens.
constexpr int32_t kActWindowWidth = 650;
constexpr int32_t kActWindowHeight = 860;
// Session variable that remembers the actor whose property window was shown last.
constexpr const char* kActLastParamVar = "ActLastParam";
// Field limits.
constexpr size_t kActIdentityMax = 63;
constexpr size_t kActHintMax = 255;

class TNodWebActeur : public TNodVarBoolean, public TWebActor {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // Identity when not empty, else the node's name; 63 characters.
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // The property window.
  void WritePage() override;

  // ---- the hooks of the subclasses (see the header comment)
  virtual int32_t BackgroundColor(const TTextStyle& style);
  virtual bool StateFlag(int32_t state);
  virtual uint8_t SizeMode();
  virtual void WriteRefreshScript(const TTextStyle& style);
  virtual void WriteOverlay();
  virtual void PreparePage();
  virtual void AfterPage();
  virtual void WriteContent(uint8_t mode, const TTextStyle& style);
  virtual void SetParam(int32_t role, std::string_view text);
  virtual void GetParam(int32_t role, std::string& text);
  virtual void WriteDownload();

  // ---- what node answers ask of the actor (TWebActor)
  int16_t ActorWidth() const override { return Width; }
  int16_t ActorHeight() const override { return Height; }
  void SetActorSize(int16_t width, int16_t height) override;
  // The load-script lines that copy the refresh span's content into the live page's div.
  void WriteFrameCopyScript(THTMLBuffer& page) override;

  // ---- page writing
  // The actor on the page (nothing while it is not visible).
  void WriteOuterDiv(uint8_t mode, const TTextStyle& page_style);
  // The actor's part of the hidden refresh page (nothing while it is not visible).
  void WriteRefreshSpan(const TTextStyle& page_style);
  // The patch lines of the refresh page's load script: the live element of the role as scope.
  void OpenPatchScript(int32_t role);
  void ClosePatchScript();
  std::string ElementId(int32_t role) const { return ActorElementId(role, Number); }
  // ` id="<id>" name="<id>"`.
  std::string ElementIdAttribute(int32_t role) const;
  // Sets ITEM of the page's query to the element id and answers the synoptic page's URL (code 7) and query.
  std::string ItemUrl(int32_t role);
  void WriteItemLink(int32_t role);
  void WriteButton(int32_t role, bool enabled, const TTextStyle& style, std::string_view icon_url,
                   std::string_view text);
  // A state, refreshed from its link's target, or else from StateFlag.
  bool LinkedState(int32_t state);
  // The page style with the actor's named style merged over it, and the blinking code of the states.
  void ResolveStyle(const TTextStyle& page_style, TTextStyle& style, uint8_t& blink);
  // The named web style the Style property designates; nullptr when none or not a style.
  TNod* StyleNode();
  // The synoptic page the actor sits on (its parent); nullptr when none.
  TNod* ViewNode() const;
  // Visibility: the actor's own Boolean value.
  bool Visible() const { return value_; }

  std::string Identity;
  std::string Hint;
  bool Enabled = true;
  bool PopUpLink = false;
  int16_t Left = 20, Top = 20, Width = 30, Height = 30;
  bool States[3] = {false, false, false};
  uint8_t LibAlign = 0;
  uint16_t Number = 0;
  uint16_t Options = 0;

 protected:
  // Writes the state rows, with their link pickers, on the property window.
  void WriteStateRows(THTMLBuffer& page);
};

ORVO_NOD_CLASS(TNodWebActeur);

// column := n mod 10 + 1, row := n div 10.
void SplitItemIndex(int32_t n, int32_t& column, int32_t& row);
// The click zone that covers an actor in layout edit mode.
void WriteEditClickZone(THTMLBuffer& page, int32_t number, int16_t width, int16_t height,
                        std::string_view target, std::string_view href);
// Every "^" becomes a carriage return (which the escaping writer turns into "<br>").
std::string LabelLineBreaks(std::string_view text);
// The actor's label around its content, on the side LibAlign gives (nothing for 0 and 5, an empty label or
// no actor).
void WriteActorLabelOpen(std::string_view label, const TNodWebActeur* actor, const TTextStyle& style);
void WriteActorLabelClose(std::string_view label, const TNodWebActeur* actor, const TTextStyle& style);
// Rows of the subclasses' property windows: the input type select (0..4) and the button action select
// (0..7), named after the node's path.
void WriteInputTypeRow(TNod* node);
void WriteButtonActionRow(std::string_view label, TNod* node);
std::string InputTypeCaption(int32_t input_type);
// A text for an attribute that holds a single-quoted script string: its backslashes and quotes escaped
// for the script, control characters dropped, then HTML-escaped (so "</script>" stays text).
std::string ScriptAttributeText(std::string_view text);
