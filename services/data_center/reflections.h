// Reflection points: resources of a remote-unit record (services/data_center/remote_units.h) that mirror
// one point the unit publishes. A point's description ("PTPAR") sets its title, command class and items;
// its values ("PTVAL") set its value pins; when the point is commandable a command asked on the data-center
// side goes back in the answer to the unit's next values and is followed until the unit confirms it.
//
// Command life, with the key "PTCK" + the command counter (from 1) that the unit acknowledges by number:
//
//   0 none / 1 modified --ask--> 2 waiting (key PTCK<n+1>) --answer to PTVAL--> 3 sent (counter n+1)
//   3 sent --unit's PTVAL names PTCK<n+1>--> 4 confirmed; any other key (PTCK-<n+1> refused) --> 5 error
//
// The kinds map the numbered item lines (6, 7, ...) to their own properties: digital (704), analog (705),
// text (708) and state (709), the last two with no items of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/exchange_elements.h"
#include "resources/resource.h"
#include "resources/zep_records.h"

// Child ids of the base.
enum : int32_t {
  kPtsInfo = 35,
  kPtsStatus = 36,
  kPtsCmdPh = 37,
  kPtsCmdSend = 38,
  kPtsCmdCancel = 39,
  kPtsParLocal = 40,
  kPtsFirstKindId = 41,
};
// Child ids of the digital and analog kinds.
enum : int32_t {
  kPtsValue = 41,
  kPtsValueDate = 42,
  kPtsValueCmd = 43,
  kPtsTextFalse = 44,  // digital
  kPtsTextTrue = 45,
  kPtsLimitMax = 44,  // analog
  kPtsLimitMin = 45,
  kPtsLimitDecimal = 46,
  kPtsUnit = 47,
};

// Command states.
enum : uint8_t {
  kCmdNone = 0,
  kCmdModified = 1,
  kCmdWaiting = 2,
  kCmdSent = 3,
  kCmdConfirmed = 4,
  kCmdError = 5,
};
inline constexpr uint32_t kPtsCommandableBit = 1u << 24;
// The unit function of a pulse command ("Commande impulsionnelle"); 6 is the steady command.
inline constexpr uint8_t kPtsPulseFunction = 7;

// One item of a point element: the line's value text and, in a description, its unit, attribute and extra.
using TPtsItem = TZepItemLine;

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS : public TNodRess {
 public:
  using TNodRess::UpdateStatus;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  std::string GetStateText() override;

  // ---- operations of the kinds, in slot order
  virtual bool SetExchangeState(uint8_t state);
  virtual void UpdateStatus();
  // Applies item n; false when the kind does not know it.
  virtual bool ApplyItem(int n, const TPtsItem& item);
  // Appends the command fields after the absent field 1; false when the kind writes no command.
  virtual bool AppendValue(std::string& data, int32_t& time);
  // The value part of the status text (before the command class suffix).
  virtual std::string ValueText();
  // The kind's rows of the status page, and whether the kind offers a command entry.
  virtual void WriteKindRows(THTMLBuffer& page);
  virtual bool OffersCommandEntry() const { return false; }
  // The kind's rows of the parameters tab (13), editable only while the labels are managed locally.
  virtual void WriteParameterRows(THTMLBuffer& page, bool editable);

  // The status page (10): the state, the kind's rows and the command section.
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  // Page 37, the point's pop-up window: a page of its own with the title and picture, then WritePopupBody.
  void WritePage() override;
  virtual void WritePopupBody(THTMLBuffer& page);
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  // The "Télécommande" section with the command state and its buttons (shown only with a command class 1..9).
  void WriteCommandSection(THTMLBuffer& page, bool shown);

  // Applies a "PTPAR" or "PTVAL" element of the unit and fills the answer (status 2 for any other).
  int ApplyElement(const TZepCommand& element, TZepCommand& answer);
  void SetInfoWord(uint32_t info);

  uint32_t InfoWord() const { return info_; }
  uint16_t PointKind() const { return static_cast<uint16_t>(info_ & 0xFFFF); }
  bool Commandable() const { return (info_ & kPtsCommandableBit) != 0; }
  int CommandClass() const { return status_; }
  uint8_t CommandState() const { return cmd_state_; }
  const std::string& CommandKey() const { return cmd_key_; }
  int32_t CommandCounter() const { return cmd_counter_; }
  const std::string& PointKey() const { return point_key_; }
  bool ParLocal() const { return par_local_; }
  void SetParLocal(bool on);
  // The command section can be offered (the kind has a command entry and the class is 1..9).
  bool CommandClassAllows() const { return status_ >= 1 && status_ <= 9; }

 protected:
  // One parameter row: the child's editor, or its value as text.
  void WriteParameterRow(THTMLBuffer& page, uint32_t label, int32_t child_id, int16_t size, bool editable);
  // Items 7 (the value's time, into value_date) and 8 (the command pin's unit and attribute) of the digital
  // and analog kinds; false for any other item.
  bool ApplyDateOrCommandItem(int n, const TPtsItem& item, int32_t& value_date);
  // The command record of the digital and analog kinds: items 6 and 7 absent, then item 8 (absent without a
  // value).
  static void AppendCommandItem(std::string& data, const std::optional<std::string>& value);
  // Whether the input pin follows a link (then the page shows its value, not an entry).
  bool PinLinked(int32_t pin) const;
  // Pin n takes the line's unit code and attribute when they are present.
  void ApplyItemAttributes(const TPtsItem& item, int32_t pin);

 private:
  std::string InfoText() const;
  void SetInfoText(std::string_view text);

  uint32_t info_ = 0;
  std::string point_key_;
  uint16_t number_ = 0;
  bool flag_ = false;
  int status_ = 0;
  uint8_t cmd_state_ = kCmdNone;
  int32_t cmd_counter_ = 0;
  std::string cmd_key_;
  bool par_local_ = false;
  bool cmd_send_ = false, cmd_cancel_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_Digital : public TNodRessPTS {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  bool ApplyItem(int n, const TPtsItem& item) override;
  bool AppendValue(std::string& data, int32_t& time) override;
  std::string ValueText() override;
  void UpdateStatus() override;
  void WriteKindRows(THTMLBuffer& page) override;
  bool OffersCommandEntry() const override { return true; }
  bool SetExchangeState(uint8_t state) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;

  bool Value() const { return value_; }
  const std::string& TextFalse() const { return text_false_; }
  const std::string& TextTrue() const { return text_true_; }
  // The command is a pulse when the command pin's unit is of the pulse-command function: a pulse asked
  // (button 37 or a rising edge of the pin) goes with the next command as "1", and only then.
  bool PulseCommand() const;
  bool PulsePending() const { return pulse_pending_; }

 private:
  void WritePulseEntry(THTMLBuffer& page, bool editable);
  bool value_ = false;
  bool pulse_pending_ = false;
  bool last_cmd_ = false;
  int32_t value_date_ = 0;
  std::string text_false_ = "OFF", text_true_ = "ON";
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_Analog : public TNodRessPTS {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool ApplyItem(int n, const TPtsItem& item) override;
  bool AppendValue(std::string& data, int32_t& time) override;
  std::string ValueText() override;
  void UpdateStatus() override;
  void WriteKindRows(THTMLBuffer& page) override;
  void WriteParameterRows(THTMLBuffer& page, bool editable) override;
  bool OffersCommandEntry() const override { return true; }

  double Value() const { return value_; }
  double LimitMin() const { return limit_min_; }
  double LimitMax() const { return limit_max_; }
  int Decimals() const { return decimals_; }
  const std::string& UnitText() const { return unit_text_; }

 private:
  void StoreValue(double x);
  double value_ = 0;
  int32_t value_date_ = 0;
  double limit_min_ = 0, limit_max_ = 0;
  int decimals_ = 1;
  std::string unit_text_;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_Text : public TNodRessPTS {
 public:
  const TNodClass& Class() const override;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name.
class TNodRessPTS_Etat : public TNodRessPTS {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS(TNodRessPTS);
ORVO_NOD_CLASS(TNodRessPTS_Digital);
ORVO_NOD_CLASS(TNodRessPTS_Analog);
ORVO_NOD_CLASS(TNodRessPTS_Text);
ORVO_NOD_CLASS(TNodRessPTS_Etat);

// Whether the node's tree is being loaded (changes then are only recorded).
inline bool TreeLoading(const TNod& node) {
  return node.TreeState() != nullptr && node.TreeState()->Loading;
}
// The class of the reflection of a point kind (704..710), nullptr for kinds without one or not built.
const TNodClass* ReflectionClassOfKind(uint16_t kind);
// The fields of the first record of a body up to its CR: a field ended by byte 24 is absent.
std::vector<std::optional<std::string>> ReadPresentFields(std::string_view body);
