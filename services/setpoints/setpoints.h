// The typed set-point resources: one value that an operator sets (from the resource page, the small-screen
// page, the operator panel, a text protocol, a planned command or the `Set` input, which copies the preset
// `SetPointSet`). Each publishes `SetPoint` on an output pin, remembers the previous value in `LastSetPoint`
// and who made the last change in `UserIdentity`, and raises a one-cycle witness pulse at every change.
//
//   TNodRessSetPoint_        the base: Set, KeyStrEtat, UserIdentity, the change pulse and the status text
//   TNodRessSetPointDigital  logical set-point (327): TrueStr, FalseStr
//   TNodRessSetPointAnalog   analog set-point (328): Unit, Decimal, MinLimit, MaxLimit
//   TNodRessSetPointString   text set-point (329)
//
// The helpers at the end serve the operator panel: it toggles or sets a set-point and names the panel's
// user as the one who changed it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "resources/resource.h"

// Child ids of the set-point resources.
enum : int32_t {
  kSetPointSet = 35,
  kSetPointKeyStrEtat = 36,
  kSetPointUserIdentity = 37,
  kSetPointValue = 38,  // `SetPoint`
  kSetPointLast = 39,
  kSetPointPreset = 40,  // `SetPointSet`
  kSetPointTrueStr = 41,
  kSetPointFalseStr = 42,
  kSetPointUnit = 41,
  kSetPointDecimal = 42,
  kSetPointMinLimit = 43,
  kSetPointMaxLimit = 44,
};

// Page codes of the set-point pages (the information tab is kRessServiceState, 10).
enum : int32_t { kSetPointServiceParams = 13, kSetPointServiceFormat = 38 };

constexpr size_t kSetPointIdentityMax = 63;
constexpr size_t kSetPointTemplateMax = 127;
constexpr size_t kSetPointTextMax = 255;
constexpr size_t kSetPointLabelMax = 31;
constexpr size_t kSetPointUnitMax = 15;

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessSetPoint_ : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // "Paramètres" (13) and "Format Etat" (38) for users of level 3 and up.
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // KeyStrEtat expanded: ^1 UserIdentity, the others from FillStateArgs.
  std::string GetStateText() override;
  // The witness follows the change pulse for one cycle.
  void Process() override;
  uint8_t GetPTCQuality() override { return 2; }
  bool HasPTCommands() override { return PTCompanion() != nullptr; }
  void GetKindRecord(TKindRecord& record) override;

  // The kind's template arguments ^2..^9 (^1 is already the identity); nothing here.
  virtual void FillStateArgs(TTemplateArgs& args);

  // The text cut to 63 characters replaces UserIdentity (with its notification) when it differs, letters
  // compared without regard to case.
  void SetUserIdentity(std::string_view identity);
  const std::string& UserIdentity() const { return identity_; }
  const std::string& KeyStrEtat() const { return key_str_etat_; }
  bool ChangePulse() const { return pulse_; }

 protected:
  // The kind's rows of the information and parameters tabs.
  virtual void WriteStateRows(THTMLBuffer& page, bool editable) = 0;
  virtual void WriteParameterRows(THTMLBuffer& page, bool installer) = 0;
  // "^4 Unité" on the status format tab (the analog kind).
  virtual bool HasUnitTag() const { return false; }
  void SetDefaultTemplate(std::string_view text) { key_str_etat_ = std::string(text); }
  void MarkChanged() { pulse_ = true; }
  // The identity of whoever changes the value now: the user of the web request being served, else "une
  // source externe".
  static std::string ChangeIdentity();

 private:
  std::string key_str_etat_ = "^2";
  std::string identity_;
  bool set_input_ = false;
  bool pulse_ = false;
};

class TNodRessSetPointDigital : public TNodRessSetPoint_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void PTCInit(TNod& companion) override;
  int32_t GetPTCPeriod() override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  // "1=" TrueStr "|0=" FalseStr, "#" before the current one; kind 1.
  bool GetValueText(std::string& text, size_t max_length, uint8_t& kind) override;
  void SetValueFromText(std::string_view text) override;
  // The panel's buttons of the resource page; a key or an entered text sets the value in the panel
  // operator's name.
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  char GetStateChar() override { return value_ ? 'A' : '.'; }
  std::string GetRemoteStateText(bool long_form) override;
  void SetFromRemoteText(std::string_view text) override;
  void FillStateArgs(TTemplateArgs& args) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  bool Value() const { return value_; }
  bool Last() const { return last_; }
  const std::string& Label(bool on) const { return on ? true_str_ : false_str_; }
  // SetPoint := not SetPoint, stored with its notification; LastSetPoint keeps its value.
  void Toggle();

 protected:
  void WriteStateRows(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool installer) override;

 private:
  // The select "1" TrueStr / "0" FalseStr bound to the child, the current one selected.
  void WriteChoice(THTMLBuffer& page, int32_t child_id, bool current);
  void Store(bool value);

  bool value_ = false;
  bool last_ = false;
  bool preset_ = false;
  std::string true_str_ = "ON";
  std::string false_str_ = "OFF";
};

class TNodRessSetPointAnalog : public TNodRessSetPoint_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void PTCInit(TNod& companion) override;
  int32_t GetPTCPeriod() override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  // SetPoint with up to 8 decimals; kind 2.
  bool GetValueText(std::string& text, size_t max_length, uint8_t& kind) override;
  // An empty text is ignored.
  void SetValueFromText(std::string_view text) override;
  // The panel's buttons of the resource page; a key or an entered text sets the value in the panel
  // operator's name.
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  char GetStateChar() override { return '='; }
  std::string GetShortStatus() override;
  void SetFromRemoteText(std::string_view text) override;
  void FillStateArgs(TTemplateArgs& args) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  double Value() const { return Rounded(value_); }
  double Last() const { return Rounded(last_); }
  double MinLimit() const { return Rounded(min_limit_); }
  double MaxLimit() const { return Rounded(max_limit_); }
  const std::string& Unit() const { return unit_; }
  int Decimals() const;

 protected:
  void WriteStateRows(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool installer) override;
  bool HasUnitTag() const override { return true; }

 private:
  double Rounded(double x) const;
  // Held to MinLimit..MaxLimit when one of them is not 0.
  double Limited(double x) const;
  void Store(double value);

  double value_ = 0;
  double last_ = 0;
  double preset_ = 0;
  double min_limit_ = 0;
  double max_limit_ = 0;
  std::string unit_;
};

class TNodRessSetPointString : public TNodRessSetPoint_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PTCInit(TNod& companion) override;
  int32_t GetPTCPeriod() override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  void SetFromRemoteText(std::string_view text) override;
  void FillStateArgs(TTemplateArgs& args) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  const std::string& Value() const { return value_; }
  const std::string& Last() const { return last_; }

 protected:
  void WriteStateRows(THTMLBuffer& page, bool editable) override;
  void WriteParameterRows(THTMLBuffer& page, bool installer) override;

 private:
  void Store(std::string_view value);

  std::string value_;
  std::string last_;
  std::string preset_ = "---";
};

ORVO_NOD_CLASS(TNodRessSetPoint_);
ORVO_NOD_CLASS(TNodRessSetPointDigital);
ORVO_NOD_CLASS(TNodRessSetPointAnalog);
ORVO_NOD_CLASS(TNodRessSetPointString);

// ---- helpers of the operator panel

// SetPoint := not SetPoint (LastSetPoint keeps its value), then the identity becomes UserIdentity.
void ToggleDigitalSetPoint(TNodRessSetPointDigital& resource, std::string_view identity);
// When the text is not empty and differs (letters compared without regard to case) from the text of
// SetPoint: SetPoint := the text, then the identity becomes UserIdentity.
void SetSetPointFromText(TNodRessSetPoint_& resource, std::string_view text, std::string_view identity);
// The identity of the panel's logged user (nullptr: none), else the panel's label.
std::string PanelUserIdentity(const TNod& panel, TNod* logged_user);
