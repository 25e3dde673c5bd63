// The planned-command companion "PT" of a resource: it describes the resource to the data center as a
// point, reports its state and its journal events, takes the commands that come back in the replies, keeps
// them in a table (100 entries unless the kind says otherwise) and hands each to its resource when it falls
// due.
//
// The resource creates it as its built-in child 30 "PT", of the class its `PTClass` names (when the kind
// accepts it), and talks to it through the kind's operations:
//
//   PTCInit(companion)   describes the point: the kind's Describe (title, unit, texts, limits...)
//   GetPTCPeriod()       polls it every 10 s: the kind's Poll hands over the current value and answers a due
//                        command's value, which the resource applies itself
//   GetPTCQuality()      the quality code handed over at each poll (0..9 lets commands be applied)
//   AcceptsPTClass(id)   which companion class suits the kind; HasPTCommands: whether it offers commands
//
// The exchanges go through the exchange client (resources/commands/exchange.h): the companion subscribes
// at start and answers the client's events. The kinds are the state companion (725, no commands), digital
// (720), analog (721) and text (722) here; the daily schedule's (723) is a schedule's (services/schedules).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/variables.h"
#include "resources/commands/exchange.h"

class TNodRess;

// Kind codes (the low 16 bits of the point's kind code); bit 24 is set while the companion is active.
enum : uint32_t {
  kPTCKindDigital = 1,
  kPTCKindAnalog = 2,
  kPTCKindPlanning = 3,
  kPTCKindText = 5,
  kPTCKindState = 6,
};
constexpr uint32_t kPTCActiveBit = 1u << 24;
constexpr int kPTCEntries = 100;
// Child id of `Data`.
enum : int32_t { kPTCData = 1 };
// Results of planning a command.
enum : int { kPTCPlanned = 0, kPTCTableFull = 1, kPTCRefused = 2 };
// An immediate command that nobody takes within this time is dropped.
constexpr int32_t kPTCImmediateLife = 30;

class TNodPTC : public TNodVarBoolean, public TExchangeHandler {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  // ---- operations of the kinds, in slot order
  // Sets the kind code and the value area.
  virtual void SetUpCommands();
  virtual void ReleaseCommands();
  // Appends the kind's description lines.
  virtual void WriteCommandList(std::string& out);
  // Appends the kind's state fields.
  virtual void WriteCommandState(std::string& out);
  // Plans a command from its body and stores its value: kPTCPlanned, kPTCTableFull or kPTCRefused.
  virtual int ApplyCommand(int32_t time, int32_t number, std::string_view body);
  // An extra "anything to send" answer of a kind.
  virtual bool HandleCommandA(TExchangeEvent& event);
  // True when the kind built the item itself.
  virtual bool HandleCommandB(TExchangeEvent& event);
  // True when the kind took the reply itself.
  virtual bool HandleCommandC(TExchangeEvent& event);
  virtual void AfterCommand(TExchangeEvent& event);
  virtual bool IsActive() const;
  // The planned value of an entry as a text.
  virtual std::string CommandValueText(int entry);

  // ---- the command table (entries 1..N; entry 1 the immediate command; times UTC, 0 free)
  // Time 0 plans an immediate command into entry 1. Any other time is refused before the last executed
  // command; the same time again is taken (same number) or refused (another number); otherwise the first
  // free entry of 2..N takes it, or the table is full.
  int PlanCommand(int32_t time, int32_t number, int& entry);
  // kPTCPlanned when an entry with that time was freed, kPTCRefused when there is none.
  int CancelCommand(int32_t time);
  int FindCommandByTime(int32_t time) const;
  // The entry due now (0: none): the immediate one while it is not older than 30 s, else the latest due
  // planned one (the other due ones are dropped). The answered entry is freed; its value stays readable.
  int NextDueCommand();
  // The command number of the entry NextDueCommand answered last.
  int32_t TakenNumber() const { return taken_number_; }
  int CountFreeEntries() const;
  int CountPlannedCommands() const;
  void ClearCommandTable();
  int EntryCount() const { return count_; }
  int32_t EntryTime(int entry) const;
  int32_t EntryNumber(int entry) const;
  int32_t LastExecutedTime() const { return times_[0]; }

  // ---- the point
  // A new description is due for both servers (and its stamp is now).
  void MarkModified();
  // The state stamp is now.
  void MarkStateChanged();
  // The owner journaled an event of that origin time.
  void RaiseJournalMark(int32_t time);
  TNodRess* Owner() const { return owner_; }
  uint32_t KindCode() const { return kind_code_; }
  int Quality() const { return quality_; }
  // "ZPT_" + the owner's serial number as 8 upper-case hexadecimal digits.
  std::string ItemName() const;

  bool HandleExchangeEvent(TExchangeEvent& event) override;

 protected:
  // The kind's code and its value area (bytes for entries 1..N, element_size each).
  void SetKind(uint32_t kind, size_t element_size, size_t extra_size);
  uint8_t* EntryValue(int entry);
  const uint8_t* EntryValue(int entry) const;
  std::vector<uint8_t>& ValueArea() { return values_; }
  const std::vector<uint8_t>& ValueArea() const { return values_; }
  // Stores the quality handed over by a poll; a change renews the state stamp.
  void StoreQuality(int quality);
  // A poll: the quality stored; when the value changed (the kind stored it), its time of change is now and
  // the state stamp renewed. The entry due now (0: none).
  int TakePoll(int quality, bool value_changed, int32_t& changed_time);
  // Stores a described item; a change marks the point modified.
  void DescribeText(std::string& field, std::string_view text, size_t max, bool ignore_case);
  // Brings the active bit of the kind code up to date; a change marks the point modified.
  void UpdateActiveBit();
  // Whether the kind code carries the active bit: IsActive here; a kind may tie it to its own value.
  virtual bool ActiveBitOn() const { return IsActive(); }
  // A kind whose table holds another number of entries (1..100) sets it in SetUpCommands, before SetKind;
  // with one entry only immediate commands are taken.
  void SetEntryCount(int n) { count_ = std::clamp(n, 1, kPTCEntries); }
  std::string title_;

 private:
  // What the data center answered the point in the call under way, for each server.
  struct TCallTurn {
    bool Described = false;  // a "Need schema" answer let the description follow
    bool Refused = false;    // an item was refused: nothing more of the point in this call
  };

  bool AnythingToSend(int server, bool begin);
  void NoteReplyStatus(int status, uint8_t kind, int server);
  bool JournalPending(int server) const;
  bool StatePending(int server) const;
  void BuildItem(TExchangeItem& item, int server);
  bool BuildJournalItem(TExchangeItem& item, int server);
  void BuildStateItem(TExchangeItem& item, int server);
  void TakeReply(TExchangeItem& item, int server);
  std::string DescriptionStampName() const;

  TNodRess* owner_ = nullptr;
  int count_ = kPTCEntries;
  uint32_t kind_code_ = 0;
  size_t element_size_ = 0;
  int quality_ = 0;
  std::vector<int32_t> times_ = std::vector<int32_t>(kPTCEntries + 1, 0);
  std::vector<int32_t> numbers_ = std::vector<int32_t>(kPTCEntries + 1, 0);
  std::vector<uint8_t> values_;
  int32_t description_stamp_ = 0;
  int32_t state_stamp_ = 0;
  int32_t state_stamp_sent_ = 0;
  int32_t state_stamp_acked_[2] = {0, 0};
  bool description_due_[2] = {true, true};
  int32_t ack_[2] = {0, 0};
  TCallTurn call_turn_[2];
  int32_t event_date_sent_[2] = {0, 0};
  int32_t event_date_acked_[2] = {0, 0};
  int32_t journal_mark_ = 0;
  int32_t taken_number_ = 0;
  int32_t last_state_exchange_ = 0;
  bool table_changed_ = false;
  bool subscribed_ = false;
};

// The state companion (725): the owner's status, witness and fault; takes no commands.
// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_Etat : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;

  void Init() { MarkModified(); }
  // The owner's cycle calls it every 10 s: a changed status code, witness, fault or status text is stored
  // with the time and renews the state stamp.
  void Update(int status_code);

 private:
  int status_code_ = 0;
  std::string status_text_;
  bool witness_ = false;
  bool fault_ = false;
  int32_t changed_ = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_Digital : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;
  std::string CommandValueText(int entry) override;

  void Describe(std::string_view title, uint32_t unit, bool command, std::string_view text0,
                std::string_view text1);
  // Hands over the quality and the current value; true with the value of a command that falls due.
  bool Poll(int quality, bool& value);

 private:
  std::string ValueTexts() const;
  bool value_ = false;
  int32_t changed_ = 0;
  uint32_t unit_ = 0;
  std::string text0_, text1_;
  bool command_ = false;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_Analog : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;
  std::string CommandValueText(int entry) override;

  void Describe(std::string_view title, uint32_t unit, std::string_view unit_text, int decimals,
                double maximum, double minimum);
  bool Poll(int quality, double& value);
  int Decimals() const { return decimals_; }

 private:
  std::string RangeText() const;
  double value_ = 0;
  int32_t changed_ = 0;
  uint32_t unit_ = 0;
  double minimum_ = 0, maximum_ = 0;
  int decimals_ = 0;
  std::string unit_text_;
};

// NOLINTNEXTLINE(readability-identifier-naming): the stored class keeps its name with "_".
class TNodPTC_Text : public TNodPTC {
 public:
  const TNodClass& Class() const override;
  void SetUpCommands() override;
  void WriteCommandList(std::string& out) override;
  void WriteCommandState(std::string& out) override;
  int ApplyCommand(int32_t time, int32_t number, std::string_view body) override;
  std::string CommandValueText(int entry) override;

  void Describe(std::string_view title, uint32_t unit, int max_length);
  bool Poll(int quality, std::string& text, int max_length);
  int MaxLength() const { return max_length_; }

 private:
  std::string text_;
  int32_t changed_ = 0;
  uint32_t unit_ = 0;
  int max_length_ = 255;
};

ORVO_NOD_CLASS(TNodPTC);
ORVO_NOD_CLASS(TNodPTC_Etat);
ORVO_NOD_CLASS(TNodPTC_Digital);
ORVO_NOD_CLASS(TNodPTC_Analog);
ORVO_NOD_CLASS(TNodPTC_Text);

// A description line: the value (empty: an empty field), the unit code, an empty field and the extra text
// (empty: an empty field).
void AppendDescriptionLine(std::string& out, std::string_view value, uint32_t unit, std::string_view extra);
// The unit code built from the parts (type, function, key), material and flag 0.
uint32_t PTCUnit(uint32_t type, uint32_t function, uint32_t key);
// The code with its function part set to 6.
uint32_t PTCUnitWithFunction6(uint32_t unit);
// The unit of the time of a change: (0, 4, 53).
inline uint32_t PTCTimeUnit() {
  return PTCUnit(0, 4, 53);
}
