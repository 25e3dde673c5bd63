// The text actors of a synoptic page: the hyperlink (532), the fixed or linked text (531), the one-line
// entry field (529) and the multi-line note (530), over three abstract classes that carry the text.
//
// Purpose: TNodWebActTxtStat_ keeps its text in a field (property 14), TNodWebActTxtEd_ in a text variable
// whose Link child copies another node's value into it, TNodWebActTexteIcon_ adds an icon URL.
//
// Contract: an entry field takes a post of its element (role 3) only while Enabled, cut to LenMax (255 when
// 0); an enabled field is not refreshed (the user may be typing). Every text written into a script goes
// through ActorScriptString (every quote and backslash escaped, "<" as "\x3C").
//
// Example:
//   auto* text = TNod::Create(ClassTNodWebActStatic, "ACT_1", page);
//   text->RunStage(kNodStageStart);
//   // link its Value to a variable: the refresh page then patches the live text
//   SetAsText(*text->ChildById(kActTextValue)->ChildById(1), variable->GetPath());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "synoptics/web_actor.h"

// Property ids of the text actors.
enum : int32_t {
  kActTextValue = 14,
  kActTextIcon = 15,
  kActLinkUrl = 16,
  kActLinkFrame = 17,
  kActLinkUnderline = 18,
  kActLinkParam = 19,
  kActInputLenMax = 15,
  kActInputSize = 16,
  kActInputType = 17,
  kActNoteRows = 18,
};

// The script-string form of a text for a double-quoted script string: tab a blank, CR, LF and CR LF "\n",
// '"', apostrophe and backslash escaped, '<' as "\x3C", other control characters dropped; blanks as "\xa0"
// while the text plus three characters a blank stays within 255 characters.
std::string ActorScriptString(std::string_view text);

class TNodWebActTxtStat_ : public TNodWebActeur {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  uint8_t SizeMode() override { return 1; }
  void PreparePage() override;
  std::string Value;
};

class TNodWebActTexteIcon_ : public TNodWebActTxtStat_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  std::string Icon;
};

class TNodWebActHyperLink : public TNodWebActTexteIcon_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  std::string Url;
  std::string Frame = "_parent";
  bool Underline = false;
  std::string LinkParam;
};

class TNodWebActTxtEd_ : public TNodWebActeur {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  uint8_t SizeMode() override { return 1; }
  void PreparePage() override;
  // The value of the text variable, cut to the maximum length (255 when 0).
  std::string Text() const;
  void StoreText(std::string_view text);
  int16_t MaxLength = 255;

 protected:
  TNod* value_node_ = nullptr;
};

class TNodWebActStatic : public TNodWebActTxtEd_ {
 public:
  const TNodClass& Class() const override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
};

class TNodWebActInput : public TNodWebActTxtEd_ {
 public:
  TNodWebActInput() { Options = kActNoSize; }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  int32_t BackgroundColor(const TTextStyle& style) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  void SetParam(int32_t role, std::string_view text) override;
  int16_t InputSize = 30;
  uint8_t InputType = 0;

 protected:
  // The shown text: the value cut to LenMax when above 0.
  std::string ShownText() const;
};

class TNodWebActInputNote : public TNodWebActInput {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  int16_t Rows = 4;
};

ORVO_NOD_CLASS(TNodWebActTxtStat_);
ORVO_NOD_CLASS(TNodWebActTexteIcon_);
ORVO_NOD_CLASS(TNodWebActHyperLink);
ORVO_NOD_CLASS(TNodWebActTxtEd_);
ORVO_NOD_CLASS(TNodWebActStatic);
ORVO_NOD_CLASS(TNodWebActInput);
ORVO_NOD_CLASS(TNodWebActInputNote);
