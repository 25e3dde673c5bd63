// Local points: resources whose value is computed inside the system, from a hardware input of an I/O module,
// from a linked pin, or forced by an operator. TNodRessBasic gives the four hooks through which a kind
// attaches hardware (ReadHardwareInput first in each cycle, UpdateHardwareOutput last, and the settings
// rows of the input- and output-processing tabs); the three bases hold the whole processing:
//   TNodRessBasicDigital_  Boolean point: manual forcing, true/false labels, output on/off delay;
//   TNodRessBasicAnalog_   analog point: F(x) = Ax + B in and out, rounding, dead band, limit values with
//                          alarm pins, a threshold witness with hysteresis;
//   TNodRessBasicString_   text point: manual forcing, every change journaled.
// The hardware bases TNodRessDI_, TNodRessDO_, TNodRessAI_, TNodRessAO_ are derived by the I/O module kinds;
// the local variables TNodRessDigital, TNodRessAnalog and TNodRessString read a linked pin "InLink".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "resources/points/regulation.h"
#include "resources/resource.h"

class TNodPropIOIn;

// Page services of the local points (page codes).
enum : int32_t { kBasicServiceInput = 38, kBasicServiceOutput = 39 };

// Child ids of the digital base.
enum : int32_t {
  kBasicDigInput = 35,
  kBasicDigValue = 36,
  kBasicDigOutput = 37,
  kBasicDigManual = 38,
  kBasicDigTrueStr = 39,
  kBasicDigFalseStr = 40,
  kBasicDigOutUpDelay = 41,
  kBasicDigOutDownDelay = 42,
  kBasicDigOutMinDelay = 43,
  kBasicDigOutMaxDelay = 44,
  kBasicDigInLink = 45,  // the command or input pin of the output base and of the variable
};

// Child ids of the analog base.
enum : int32_t {
  kBasicAnaInput = 35,
  kBasicAnaValue = 36,
  kBasicAnaOutput = 37,
  kBasicAnaInFA = 38,
  kBasicAnaInFB = 39,
  kBasicAnaManual = 40,
  kBasicAnaManualVal = 41,
  kBasicAnaHysteresis = 42,
  kBasicAnaUnit = 43,
  kBasicAnaInteger = 44,
  kBasicAnaDecimal = 45,
  kBasicAnaMinLimit = 46,
  kBasicAnaMinLevel = 47,
  kBasicAnaMaxLimit = 48,
  kBasicAnaMaxLevel = 49,
  kBasicAnaWMin = 50,
  kBasicAnaWMax = 51,
  kBasicAnaWHysteresis = 52,
  kBasicAnaOutFA = 53,
  kBasicAnaOutFB = 54,
  kBasicAnaFArgs = 55,
  kBasicAnaInLink = 56,
};

// Child ids of the text base.
enum : int32_t { kBasicStrOutput = 35, kBasicStrManual = 36, kBasicStrTrueStr = 37, kBasicStrInLink = 38 };

// Planned-command companion classes the local points accept.
constexpr uint32_t kPTClassDigital = 720;
constexpr uint32_t kPTClassAnalog = 721;
constexpr uint32_t kPTClassText = 722;

class TNodRessBasic : public TNodRess {
 public:
  const TNodClass& Class() const override;
  // "Traitement d'entrée" (38) and "Traitement de sortie" (39) for users of level 3 and above.
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void GetKindRecord(TKindRecord& record) override;

  // ---- hooks of the hardware kinds, in slot order
  // 1. and 2. Rows of the hardware settings on the input- and output-processing tabs; nothing here.
  virtual void WriteInputSettings(THTMLBuffer& page, bool editable);
  virtual void WriteOutputSettings(THTMLBuffer& page, bool editable);
  // 3. Stores the hardware or linked input into Input; called first in each cycle. Nothing here.
  virtual void ReadHardwareInput();
  // 4. Drives the hardware from Output; called last in each cycle. Nothing here.
  virtual void UpdateHardwareOutput();

 protected:
  // The input pin with the id when no link drives it (the target of remote commands); nullptr otherwise.
  TNodPropIOIn* FreeCommandPin(int32_t id) const;
  // The row "Lien" with the cell of the input pin with the id, under the subtitle "Valeur d'origine".
  void WriteLinkSettings(THTMLBuffer& page, int32_t id, bool editable);
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessBasicDigital_ : public TNodRessBasic {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  // TrueStr or FalseStr by Value, then " (Manuel)" while forced.
  std::string GetStateText() override;
  bool GetManualState(bool& manual) override;
  // "0=Automatique|1=TrueStr|2=FalseStr" with "#" before the current choice; kind 1.
  bool GetValueText(std::string& text, size_t max_length, uint8_t& kind) override;
  // Manual := the number in the text, then the cycle runs at once.
  void SetValueFromText(std::string_view text) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  bool GetTraceSource(TTraceSource& source) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  // The panel's choice buttons "Automatique" (5), TrueStr (7) and FalseStr (6); a key sets the choice.
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;

  bool Input() const { return input_; }
  bool Value() const { return operating_; }
  bool Output() const { return output_; }
  int8_t Manual() const { return manual_; }

 protected:
  // Stores the input read by ReadHardwareInput (signalled when it changes).
  void StoreInput(bool on);

 private:
  bool input_ = false;
  bool operating_ = false;
  bool output_ = false;
  int8_t manual_ = 0;
  std::string true_str_ = "ON";
  std::string false_str_ = "OFF";
  int32_t up_delay_ = 0;
  int32_t down_delay_ = 0;
  int32_t min_delay_ = 0;
  int32_t max_delay_ = 0;
  TOnOffDelay delay_;
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessBasicAnalog_ : public TNodRessBasic {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  // Value with its digits, the unit, the threshold alarm and " (Manuel)" while forced.
  std::string GetStateText() override;
  bool GetManualState(bool& manual) override;
  // ManualVal as text, with "#" in front while forced; kind 2.
  bool GetValueText(std::string& text, size_t max_length, uint8_t& kind) override;
  // "#x" forces x, any other text sets x in automatic mode; an empty text is ignored. The cycle runs at once.
  void SetValueFromText(std::string_view text) override;
  char GetStateChar() override;
  std::string GetShortStatus() override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  bool GetTraceSource(TTraceSource& source) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  // The panel's buttons "Automatique" (5) and "Forcé manuel" (7, asks the forced value).
  void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key, bool allowed,
                       TPanelNav& nav, TZUIDisplaySender& display) override;

  double Input() const { return input_; }
  double Value() const { return operating_; }
  double Output() const { return output_; }
  int8_t Manual() const { return manual_; }
  bool MinLevel() const { return min_level_; }
  bool MaxLevel() const { return max_level_; }
  const THysteresis& Thresholds() const { return thresholds_; }

 protected:
  void StoreInput(double x);
  // The output kinds limit Output to a range (0 and 0: none).
  void SetOutputRange(double low, double high) {
    range_low_ = low;
    range_high_ = high;
  }
  bool input_fault_ = false;  // set by a kind whose measure is invalid

 private:
  // The coefficients A and B (children a and b) with the calculator that keeps its arguments in FArgs.
  void WriteCoefficients(THTMLBuffer& page, int32_t a, int32_t b, bool editable);
  int8_t Decimals() const;
  int8_t IntegerDigits() const;

  double input_ = 0;
  double operating_ = 0;
  double output_ = 0;
  double in_fa_ = 1;
  double in_fb_ = 0;
  int8_t manual_ = 0;
  double manual_val_ = 0;
  double hysteresis_ = 0;
  std::string unit_;
  double min_limit_ = 0;
  double max_limit_ = 0;
  bool min_level_ = false;
  bool max_level_ = false;
  THysteresis thresholds_{0, 0, 1, kHysteresisInside};
  double out_fa_ = 1;
  double out_fb_ = 0;
  double range_low_ = 0;
  double range_high_ = 0;
  char state_char_ = '=';
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessBasicString_ : public TNodRessBasic {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  // Output, then " (Manuel)" while forced.
  std::string GetStateText() override;
  bool GetManualState(bool& manual) override;
  void WriteSmallScreenFields(THTMLBuffer& page) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;

  const std::string& Output() const { return output_; }

 protected:
  void StoreInput(std::string_view text) { input_ = CutText(text, 255); }

 private:
  std::string input_;
  std::string output_;
  int8_t manual_ = 0;
  std::string forced_ = "---";
};

// ---- hardware bases (derived by the I/O module kinds)

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessDI_ : public TNodRessBasicDigital_ {
 public:
  const TNodClass& Class() const override;
  uint8_t GetPTCQuality() override;
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessDO_ : public TNodRessBasicDigital_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The command pin "InLink" is the input (a module kind reads its hardware feedback instead).
  void ReadHardwareInput() override;
  uint8_t GetPTCQuality() override;
  void SetFromRemoteText(std::string_view text) override;
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessAI_ : public TNodRessBasicAnalog_ {
 public:
  const TNodClass& Class() const override;
  uint8_t GetPTCQuality() override;
};

// NOLINTNEXTLINE(readability-identifier-naming): abstract, named with a trailing "_".
class TNodRessAO_ : public TNodRessBasicAnalog_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The command pin "InLink" is the input (a module kind reads its hardware feedback instead).
  void ReadHardwareInput() override;
  uint8_t GetPTCQuality() override;
  void SetFromRemoteText(std::string_view text) override;
};

// ---- local variables: the input comes from the pin "InLink"

class TNodRessDigital : public TNodRessBasicDigital_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  uint8_t GetPTCQuality() override;
  void SetFromRemoteText(std::string_view text) override;
  void GetKindRecord(TKindRecord& record) override;
};

class TNodRessAnalog : public TNodRessBasicAnalog_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  uint8_t GetPTCQuality() override;
  void SetFromRemoteText(std::string_view text) override;
  void GetKindRecord(TKindRecord& record) override;
};

class TNodRessString : public TNodRessBasicString_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ReadHardwareInput() override;
  void WriteInputSettings(THTMLBuffer& page, bool editable) override;
  uint8_t GetPTCQuality() override;
  bool AcceptsPTClass(uint32_t class_id, bool& commandable) override;
  void SetFromRemoteText(std::string_view text) override;
  void GetKindRecord(TKindRecord& record) override;
};

ORVO_NOD_CLASS(TNodRessBasic);
ORVO_NOD_CLASS(TNodRessBasicDigital_);
ORVO_NOD_CLASS(TNodRessBasicAnalog_);
ORVO_NOD_CLASS(TNodRessBasicString_);
ORVO_NOD_CLASS(TNodRessDI_);
ORVO_NOD_CLASS(TNodRessDO_);
ORVO_NOD_CLASS(TNodRessAI_);
ORVO_NOD_CLASS(TNodRessAO_);
ORVO_NOD_CLASS(TNodRessDigital);
ORVO_NOD_CLASS(TNodRessAnalog);
ORVO_NOD_CLASS(TNodRessString);
