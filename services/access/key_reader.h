// TNodRessEBKeyReader (344): the access-control resource of an electronic-key reader (badge, key fob or
// keypad) on a bus module. The module's bus site creates it, hands it the codes the module reads and the
// reader's status; for every code (a change of Value) the reader looks the key up in the key box and
// decides whether it passes the door (with an optional passage confirmation by the door input, and
// anti-passback between zones), arms or disarms the reader's zone or pulses the reader's output, with an
// optional confirmation code (PIN). Duplication keys copy a key's rights to the next unknown badge,
// deletion keys make the next key Obsolete, self-learning enrols unknown badges as New keys. It counts
// readings and validations, shows a status text from its templates and pulses its witness.
//
// The module exchange (status, poll, fallback table) is in reader_frames.h; the reader holds one
// TFallbackJob and runs it from its cycle. Wrong confirmation codes are counted per key: after
// kPinFailuresMax in a row the key is refused for a while whatever is typed.
//
//   auto* reader = static_cast<TNodRessEBKeyReader*>(rig.Add(ClassTNodRessEBKeyReader, "Reader"));
//   SetAsText(*reader->ChildById(kReaderValue), "00012");   // judged at once
//   reader->GetStateText();                                  // "Key allowed \"00012\" !"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fieldbus/halvobus/key_reader_point.h"
#include "resources/resource.h"
#include "services/access/reader_frames.h"

struct TEKeyRec;
class TEKeyBox;
class TNodPropAttribSet;

// Child ids.
enum : int32_t {
  kReaderKeyData = 35,
  kReaderValue = 36,
  kReaderKeyStrAck = 37,
  kReaderKeyStrNak = 38,
  kReaderKeyCountRun = 39,
  kReaderKeyCountAck = 40,
  kReaderKeySearch = 41,
  kReaderKeyWMode = 42,
  kReaderKeyEncode = 43,
  kReaderCmdGroup = 44,
  kReaderOutput = 45,
  kReaderPINActif = 46,
  kReaderDoorGroup = 47,
  kReaderDoorDisable = 48,
  kReaderDoorKind = 49,
  kReaderDoorTempo = 50,
  kReaderDoorDI = 51,
  kReaderDoorNotDO = 52,
  kReaderDOFree = 53,
  kReaderDoorTL = 54,
  kReaderDoorConf = 55,
  kReaderExitFree = 56,
  kReaderConfTL = 57,
  kReaderZoneGroup = 58,
  kReaderAPBDisable = 59,
  kReaderZoneDisable = 60,
  kReaderZoneMode = 61,
  kReaderTempoWaitPIN = 62,
};
// Page codes and actions.
enum : int32_t {
  kReaderTabParameters = 13,
  kReaderTabStatusFormat = 38,
  kReaderTabEnabled = 39,
  kReaderTabDisabled = 40,
  kReaderTabNew = 41,
  kReaderTabObsolete = 42,
  kReaderTabDuplicates = 43,
  kReaderTabInZone = 44,
  kReaderTabFallback = 45,
  kReaderDeleteFallback = 46,
  kReaderDeleteAllFallback = 47,
  kReaderActionSelfLearning = 14,
  kReaderActionFallbackReading = 25,
  kReaderActionFallbackLearning = 4,
};
// Door kinds and witness modes.
enum : uint8_t { kDoorStandard = 0, kDoorEntry = 1, kDoorExit = 2 };
enum : uint8_t { kKeyWOnAccept = 0, kKeyWOnRefusal = 1, kKeyWBoth = 2 };

constexpr uint32_t kClassIdKeyReader = 344;
constexpr int32_t kReaderSelfLearningSeconds = 1800;
constexpr int32_t kReaderDuplicationSeconds = 10;
constexpr int8_t kReaderTempoWaitPINDefault = 15;
constexpr uint16_t kReaderPulseMs = 2000;
constexpr int32_t kReaderCountMax = 2147483647;
constexpr int32_t kReaderDoorTLMax = 31536000;
// Wrong confirmation codes in a row before a key is refused, and for how long.
constexpr int kPinFailuresMax = 5;
constexpr int32_t kPinBackOffSeconds = 60;

class TNodRessEBKeyReader : public TNodRess, public THlbKeyReaderPoint {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void NodeChanged(TNod* node) override;
  // Writes from pages and links need the reader's write level (the installer settings: level 3).
  int8_t GetChildWriteLevel() const override;
  std::string GetStateText() override;
  void Process() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  uint32_t GetCurrentPicture() override;

  // The union of the reader's CmdGroup, DoorGroup and ZoneGroup.
  TAttribSet GetGroupUnion() const;

  // ---- the module exchange, as the bus site calls it
  // The status byte at the position, then (bit 0) the code to the end of the frame.
  void ReadStatus(std::span<const uint8_t> frame, size_t& position);
  // The two poll bytes.
  void AppendPoll(std::string& out) const;
  void AppendReadRequest(std::string& out) const { fallback_.AppendReadRequest(out); }
  void AppendWriteRequest(std::string& out) const { fallback_.AppendWriteRequest(out); }
  void TakeKeyEvent(std::span<const uint8_t> payload) { fallback_.TakeEvent(payload); }
  void TakeAcknowledge(uint8_t result) { fallback_.TakeAck(result); }
  // The site's requests the job raised since the last call; taking them clears them.
  keyreader::TSiteRequests TakeSiteRequests();
  // ---- the site's seam
  void TakeReaderReply(std::span<const uint8_t> reply, size_t end, size_t& position) override;
  void AppendReaderPoll(halvobus::TBusBytes& request) override;
  bool TakeReaderRequest(bool& write) override;
  void AppendReaderRequest(halvobus::TBusBytes& request, bool write) override;
  void TakeReaderEvent(std::span<const uint8_t> payload) override { TakeKeyEvent(payload); }
  void TakeReaderAcknowledge(uint8_t result) override { TakeAcknowledge(result); }
  // Whether the module is connected (under a bus site, the site's connection; set by hand otherwise).
  void SetSiteConnected(bool on) { site_connected_ = on; }

  // ---- state for the pages and tests
  const std::string& Value() const { return value_; }
  uint8_t KeyState() const { return key_state_; }
  int32_t KeyCountRun() const { return count_run_; }
  int32_t KeyCountAck() const { return count_ack_; }
  bool Output() const { return output_; }
  uint8_t DoorConfig() const { return door_config_; }
  bool SelfLearning() const;
  bool FallbackLearning() const;
  bool PinAwaited() const { return pin_awaited_; }
  uint8_t ReaderFormat() const { return format_; }
  const keyreader::TFallbackJob& Fallback() const { return fallback_; }
  keyreader::TFallbackJob& Fallback() { return fallback_; }
  void StartSelfLearning(bool on);
  void StartFallbackLearning(bool on);

 private:
  struct TJudgement;
  void Configure();
  TAttribSet GroupSet(int32_t id) const;
  bool InputPin(int32_t id);
  void Validate();
  bool PinPhase(TEKeyBox& box, TEKeyRec*& key, TJudgement& j);
  void JudgeKey(TEKeyBox& box, TEKeyRec& key, TJudgement& j);
  void JudgeDoor(TEKeyRec& key, const TAttribSet& groups, TJudgement& j);
  void JudgeZoneAndOutput(TEKeyRec& key, const TAttribSet& groups, TJudgement& j);
  void StartConfirmation(TEKeyRec& key, TJudgement& j);
  void ConfirmationCycle();
  void AskPin(TEKeyRec& key, TJudgement& j);
  void PulseOutput();
  void CountUse(TEKeyRec& key);
  void PulseGroups(const TAttribSet& groups);
  std::string StatusText(const TEKeyRec* key, const TJudgement& j);
  void WitnessPulse();
  TNod* DoorOutput() const;
  TNod* DoorInput() const;
  bool PinBlocked(uint32_t number) const;
  // Pages (services/access/key_reader_pages.cpp).
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteDoorRows(THTMLBuffer& page, bool editable);
  void WriteStatusFormat(THTMLBuffer& page, bool editable);
  void WriteKeyGrid(THTMLBuffer& page, int32_t service);
  void WriteFallbackGrid(THTMLBuffer& page);

  bool output_on_ = false, door_on_ = false, zone_on_ = false;
  bool pin_awaited_ = false;
  bool output_ = false;
  uint16_t output_timer_ = 0;
  int8_t door_kind_ = 0, door_tempo_ = 0;
  bool door_di_ = false, door_not_do_ = false, do_free_ = false;
  int32_t door_tl_ = 0;
  bool door_conf_ = false, exit_free_ = true;
  int32_t conf_tl_ = 15;
  int8_t zone_mode_ = 0, key_wmode_ = 0, key_encode_ = 0;
  bool pin_actif_ = false;
  int8_t tempo_wait_pin_ = kReaderTempoWaitPINDefault;
  bool confirming_ = false;
  int32_t conf_deadline_ = 0;
  uint32_t conf_key_ = 0;
  uint32_t door_do_serial_ = 0, door_di_serial_ = 0;
  uint16_t guard_timer_ = 0;
  bool guard_running_ = false;
  std::string value_, raw_, block2_;
  int32_t count_run_ = 0, count_ack_ = 0;
  bool key_search_ = false;
  std::string str_ack_, str_nak_, status_ = "---";
  bool reader_flag_ = false;
  uint8_t key_state_ = keyreader::kKeyStateNone;
  uint8_t format_ = 0;
  uint8_t door_config_ = 0;
  keyreader::TFallbackJob fallback_;
  keyreader::TSiteRequests requests_;
  bool site_connected_ = true;
  int32_t self_learning_until_ = 0, fallback_learning_until_ = 0;
  bool zone_oos_ = false, zone_alarm_is_ = false, zone_alarm_os_ = false;
  int32_t pin_deadline_ = 0;
  uint32_t pin_key_ = 0;
  bool pin_set_mode_ = false;
  int32_t dup_deadline_ = 0;
  uint32_t dup_source_ = 0;
  int32_t del_deadline_ = 0;
  bool witness_pulse_ = false;
  uint16_t witness_timer_ = 0;
  bool validating_ = false;
  // Wrong confirmation codes in a row per key number, and until when the key is refused.
  struct TPinFailures {
    int Count = 0;
    int32_t BlockedUntil = 0;
  };
  std::unordered_map<uint32_t, TPinFailures> pin_failures_;
};

// The union of the groups of every registered key reader (the DORIX "#KEY#" group list); true.
bool KeyReaderGroupUnion(TAttribSet& groups);

ORVO_NOD_CLASS(TNodRessEBKeyReader);
