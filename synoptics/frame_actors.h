// The picture and window actors of a synoptic page: the inline frame (533), the clickable zone over the
// background picture (534) and the signal lamp (535), and the target-frame scripts they and the buttons and
// menus share.
//
// Purpose: the frame shows another page inside the synoptic; the zone link is an invisible rectangle that
// opens a page and takes the style's cell colour while its ColorCmd Boolean is true; the signal shows one
// of two pictures (and plays one of two sounds) after its Value Boolean, toggles Value on a click
// (GetParam of role 3) or opens a page in a target frame or window.
//
// Contract: ColorCmd and Value are Boolean variables whose Link child copies another node's value into
// them; a toggle by a click lasts until the target changes. A frame name is written into a script only as
// an identifier path ("parent.Main", "top"); any other name is looked up by WFrameSearch with the name as
// an escaped script string, so a stored name with quotes or "</script>" stays text.
//
// Example:
//   auto* lamp = TNod::Create(ClassTNodWebActSignal, "ACT_3", page);
//   lamp->RunStage(kNodStageStart);
//   SetAsText(*lamp->ChildById(kActSignalValue)->ChildById(1), ":orvo.VAR.PUMP");   // follow a Boolean
//   lamp->WriteOuterDiv(kActModeView, style);   // <img id="C_00030003" src="/ZIL0308" ...>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "synoptics/web_actor.h"

// Property ids.
enum : int32_t {
  kActFrameUrl = 14,
  kActFrameName = 15,
  kActFrameScrolling = 16,
  kActFrameBorder = 17,
  kActZoneUrl = 14,
  kActZoneFrame = 15,
  kActZoneColorCmd = 16,
  kActSignalValue = 14,
  kActSignalIconTrue = 15,
  kActSignalIconFalse = 16,
  kActSignalSoundTrue = 17,
  kActSignalSoundFalse = 18,
  kActSignalUrl = 19,
  kActSignalFrame = 20,
  kActSignalWinHeight = 21,
  kActSignalWinWidth = 22,
  kActSignalWinToolBar = 23,
};

// Field limits of the actors' texts.
constexpr size_t kActUrlMax = 255;
constexpr size_t kActFrameNameMax = 31;

// A text for a single-quoted script argument: backslashes and quotes escaped, "<" as "\x3C", control
// characters dropped (HTML-escaped as well when it goes into an attribute).
std::string ScriptArgument(std::string_view text);
// Whether the text is a script identifier path: dot-separated names of letters, digits and "_", none
// starting with a digit ("parent.Main", "_top").
bool IsScriptIdentifierPath(std::string_view text);
// The script expression of a named frame: the name itself when it is an identifier path, else
// "WFrameSearch('<name as a quoted script argument>')".
std::string FrameExpression(std::string_view frame);
// The "window.open" call of a new window: "window.open('<url>','','height=<h>,width=<w>,toolbar=<Yes|No>');"
// with every text a quoted script argument.
std::string NewWindowScript(std::string_view url, std::string_view height, std::string_view width,
                            bool toolbar);
// Texts stored by the actors: cut to the limit; true when the stored text changed (and the child is told).
bool StoreActorText(TNod& owner, int32_t id, const TZODValue& value, std::string& field, size_t max);
bool StoreActorBool(TNod& owner, int32_t id, const TZODValue& value, bool& field);

class TNodWebActFrame : public TNodWebActeur {
 public:
  TNodWebActFrame() { Options = kActNoStyle + kActNoLibAlign + kActNoHint + kActNoStates + kActNoStateLinks; }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  int32_t BackgroundColor(const TTextStyle&) override { return -1; }
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  std::string Url;
  std::string FrameName = "_parent";
  bool Scrolling = false;
  bool Border = false;
};

class TNodWebActZoneLink : public TNodWebActeur {
 public:
  TNodWebActZoneLink() { Options = kActNoLibAlign + kActNoBackground; }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // The style's cell colour while ColorCmd is true, else its element colour.
  int32_t BackgroundColor(const TTextStyle& style) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  bool ColorCmd() const;
  std::string Url;
  std::string Frame = "_parent";

 private:
  TNod* color_cmd_ = nullptr;
};

class TNodWebActSignal : public TNodWebActeur {
 public:
  TNodWebActSignal() { Options = kActNoSize; }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  uint8_t SizeMode() override { return 0; }
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  // Role 3 while Enabled: Value := not Value. The answer is always empty.
  void GetParam(int32_t role, std::string& text) override;
  bool Value() const;
  // The click script that opens Url in Frame (an onClick attribute's script, not yet HTML-escaped).
  std::string OpenerScript() const;
  std::string IconTrue = "/ZIL0307";
  std::string IconFalse = "/ZIL0308";
  std::string SoundTrue, SoundFalse;
  std::string Url;
  std::string Frame = "_parent";
  std::string WinHeight = "320";
  std::string WinWidth = "700";
  bool WinToolBar = false;

 private:
  TNod* value_node_ = nullptr;
};

ORVO_NOD_CLASS(TNodWebActFrame);
ORVO_NOD_CLASS(TNodWebActZoneLink);
ORVO_NOD_CLASS(TNodWebActSignal);
