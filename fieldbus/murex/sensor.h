// Murex sensors: small measuring devices reached through a carrier (the ring bridge, a slot module behind a
// gateway). TNodRessMurexBasic keeps a sensor's identity, winks it, downloads a firmware file into it and
// defines the one contract between a sensor and its carrier, the exchange buffer:
//
//   - a sensor with a request sets RequestPending(), RequestCode() and fills Buffer() with the payload;
//   - a carrier takes the request only from a sensor in service, addresses it to the sensor's ZID with its
//     NumBoucle as mark, puts the answer (or nothing) into the same buffer as
//       answer code (bits 0..3), payload length + 4, the answering ZID (4 bytes LE, 0 = not given), payload
//     and calls AnswerTaken(); the sensor reads the answer in its next cycle and waits while a request is
//     pending.
//
// TNodRessJYSensor is the current and energy sensor of the ring: it configures the sensor's network, polls
// its measures every 1, 5 or 10 s, reads its statistics, writes energy index values into it and hands every
// measure record to its energy measurement nodes (fieldbus/murex/energy_node.h). Five range classes derive
// from it and differ only in identity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/murex/energy_node.h"
#include "kernel/buffer.h"
#include "resources/resource.h"

// Child ids, page codes and actions.
enum : int32_t {
  kMurexConnected = 35,
  kMurexDateExchange = 36,
  kMurexCountExchange = 37,
  kMurexZID = 38,
  kMurexNumBoucle = 39,
  kMurexWink = 40,
  kMurexCycleKind = 41,
  kMurexFileUpd = 42,
  kJYEvStepState = 43,
  kJYEvCptError = 44,
  kJYQualityExchange = 45,
  kJYSectorType = 46,
  kJYPhaseCount = 47,
  kJYRange = 48,
  kJYMode = 49,
  kMurexServiceParameters = 38,
  kMurexServiceMaintenance = 39,
  kMurexActionUpdate = 25,      // identity tab: start or cancel the firmware update
  kMurexActionResetStats = 25,  // maintenance tab: reset the statistics
  kMurexActionReplace = 26,     // maintenance tab: replace mode on or off
  kMurexActionResetCount = 39,  // every tab: CountExchange := 0
  kJYNodeFirstId = 50,          // "NEM1".."NEM3" are 50..52, "NEMTri" 50
};

// Request and answer codes of the sensor messages.
enum : uint8_t {
  kMurexIdentify = 0,
  kMurexWinkRequest = 1,
  kMurexConfiguration = 2,
  kMurexMeasure = 4,
  kMurexFirmwareLines = 5,
  kMurexIndexWrite = 13,
  kMurexAck = 15,
};

constexpr size_t kMurexHeaderSize = 6;
constexpr size_t kMurexIdentitySize = 24;
constexpr size_t kMurexStatisticsSize = 30;
constexpr size_t kMurexMeasureSize = 123;
constexpr size_t kMurexMeasureSizeOld = 122;

// Sensor kinds 1..7: the number that ties a class, a device type code and a name together.
int SensorKindOfType(uint32_t type);
int SensorKindOfClass(uint32_t class_id);
// The class id of a kind 0..7 (0 for kind 0); 0 for a kind above 7.
uint32_t SensorClassOfKind(int kind);
uint32_t SensorTypeOfKind(int kind);
uint32_t SensorKindName(int kind);  // text id

// The unsigned 32-bit little-endian value at the offset of sensor bytes (the caller checks the length).
uint32_t SensorU32(std::string_view bytes, size_t at);
// A signed 40-bit little-endian integer (sign-extended from bit 39) and an IEEE single float (infinite or not
// a number reads 0) at the offset; the caller checks the length.
double SensorS40(std::string_view bytes, size_t at);
double SensorFloat(std::string_view bytes, size_t at);
// The next line of a firmware file from the position (up to LF, CR removed, 255 characters); false at the
// end.
bool NextFirmwareLine(const std::string& text, size_t& position, std::string& line);

// A firmware version as text: three digits joined by "." plus " Alpha" or " Beta".
std::string FirmwareVersionText(uint16_t version);

// The identity answer of a device.
struct TMurexIdentity {
  int32_t ZID = 0;
  uint16_t Version = 0;
  uint32_t Type = 0;
  bool Complete = false;  // 24 bytes (false: the 4-byte form, the identifier only)
};

// Reads the header of an answer in the buffer and leaves only the payload there. False for an empty buffer
// or one shorter than the header; with check, a received non-zero ZID must be the expected one.
bool ReadSensorSlotHeader(TBuffer& buffer, bool check, int32_t expected, uint8_t& code, int32_t& zid);
// The identity in a payload of 4 or 24 bytes; false for any other length.
bool ReadIdentity(std::string_view payload, TMurexIdentity& identity);

class TNodRessMurexBasic : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  void ServiceChanged() override;
  std::string GetStateText() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // ---- operations of the sensor kinds, in slot order
  // Whether the identity is taken (the base takes it).
  virtual bool ParseReply(const TMurexIdentity& identity);
  // The base text of the sensor's status ("" here).
  virtual std::string BuildRequest();

  // ---- the carrier contract
  bool RequestPending() const { return request_pending_; }
  uint8_t RequestCode() const { return request_code_; }
  TBuffer& Buffer() { return buffer_; }
  // The carrier has put the answer (or nothing) into the buffer.
  void AnswerTaken() { request_pending_ = false; }
  int32_t ZID() const { return zid_; }
  void SetZID(int32_t zid) { zid_ = zid; }
  int NumBoucle() const { return num_boucle_; }
  void SetNumBoucle(int slot);
  bool IsConnected() const { return connected_; }
  int32_t LastIdentityZID() const { return last_identity_zid_; }
  void SetLastIdentityZID(int32_t zid) { last_identity_zid_ = zid; }
  uint8_t ZIDCheck() const { return zid_check_; }
  void SetZIDCheck(uint8_t check) { zid_check_ = check; }
  uint8_t KindCheck() const { return kind_check_; }
  int ExpectedKind() const { return expected_kind_; }
  // A firmware update with the file (the carrier's update of all its sensors); off withdraws it.
  void RequestUpdate(bool on, std::string_view file);
  bool UpdateRequested() const { return update_requested_; }
  uint8_t UpdateResult() const { return update_result_; }
  double Progress() const { return progress_; }

  uint8_t State() const { return state_; }
  uint16_t Version() const { return version_; }
  bool FirmwareOnly() const { return firmware_only_; }
  int32_t CountExchange() const { return count_exchange_; }

 protected:
  // One step of the base states (1, 9, 10, 11, 15, 16, 17).
  void StepBase();
  void Request(uint8_t code);
  // The answer's header read (false: no answer); the payload stays in the buffer.
  bool TakeAnswer(uint8_t& code, int32_t& zid);
  // An acknowledgement (code 15) with its status byte.
  bool TakeAck(uint8_t& status);
  bool ParseIdentity();
  void EndFirmwareUpdate(uint8_t result);
  void Wait5s(uint8_t then_state);
  bool DeadlinePassed() const;
  void SetConnected(bool on);
  virtual void ConnectedChanged() {}
  virtual bool IsRingSensor() const { return false; }
  // The firmware remark of the status text (" (...)" or "").
  std::string FirmwareRemark() const;
  void WriteIdentityRows(THTMLBuffer& page, bool editable);

  int expected_kind_ = 0;
  uint8_t kind_check_ = 0;
  uint8_t zid_check_ = 0;
  uint16_t version_ = 0;
  bool firmware_only_ = false;
  int32_t last_identity_zid_ = -1;
  uint8_t state_ = 1;
  bool request_pending_ = false;
  uint8_t request_code_ = 0;
  TBuffer buffer_;
  int retry_ = 0;
  int32_t deadline_ = 0;
  bool wink_changed_ = false;
  bool update_requested_ = false;
  uint8_t update_result_ = 0;
  double progress_ = 0;
  std::string update_file_;
  std::string file_content_;
  size_t file_position_ = 0;
  std::string current_line_;
  bool resend_ = false;

  bool connected_ = false;
  int32_t date_exchange_ = 0;
  int32_t count_exchange_ = 0;
  int32_t zid_ = -1;
  int8_t num_boucle_ = 0;  // 0 until a carrier gives it a slot
  bool wink_ = false;
  int8_t cycle_kind_ = 1;
  std::string file_upd_;

 private:
  void StepFirmwareCheck();
  void StepFirmwareLines();
  void StepFirmwareAnswer();
};

class TNodRessJYSensor : public TNodRessMurexBasic, public TEnergyNodeOwner {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  bool ParseReply(const TMurexIdentity& identity) override;
  std::string BuildRequest() override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) override;

  // TEnergyNodeOwner
  int RingSensorKind() const override {
    return expected_kind_ >= 1 && expected_kind_ <= 5 ? expected_kind_ : 0;
  }
  bool IsThreeWire() const override { return mode_ == 1; }

  void SyncEnergyNodes();
  TNodRessNEM* EnergyNode(int i) const { return i >= 1 && i <= 3 ? nodes_[i - 1] : nullptr; }
  uint32_t Statistic(int n) const { return n >= 1 && n <= 7 ? stats_[n - 1] : 0; }
  uint16_t StatusWord() const { return status_word_; }
  int8_t Quality() const { return quality_; }
  int8_t SectorType() const { return sector_type_; }
  int8_t PhaseCount() const { return phase_count_; }
  TEnergyIndexEntry& IndexEntry(int e) { return index_[e < 1 || e > 9 ? 0 : e - 1]; }
  bool ReplaceMode() const { return replace_mode_; }
  void SetReplaceMode(bool on) { replace_mode_ = on; }
  void RequestStatisticsReset() { stats_reset_ = true; }

  // The register of index entry 1..9: 0xE400 + (k - 1) x 6 + p - 1 for phase p, energy k.
  static uint16_t IndexRegister(int entry);
  // The 12-byte configuration payload for the time given.
  std::string ConfigurationPayload(uint32_t now) const;

 protected:
  void ConnectedChanged() override;
  bool IsRingSensor() const override { return true; }

 private:
  void StepReady();
  void TakeStatistics(std::string_view payload);
  void TakeMeasures(std::string_view payload);
  void BindEnergyNodes();
  void WriteParameters(THTMLBuffer& page, bool editable);
  void WriteMaintenance(THTMLBuffer& page, bool editable);

  TNodRessNEM* nodes_[3] = {nullptr, nullptr, nullptr};
  uint32_t stats_[7] = {};
  uint16_t status_word_ = 0;
  int8_t quality_ = 0;
  TEnergyIndexEntry index_[9];
  int index_entry_ = 0;
  bool config_changed_ = false;
  bool stats_reset_ = false;
  bool replace_mode_ = false;
  bool first_quality_ = true;
  bool first_stats_ = true;
  int last_minute_ = -1;
  int last_tick_ = -1;

  bool ev_step_state_ = false;
  bool ev_cpt_error_ = false;
  int8_t sector_type_ = 1;
  int8_t phase_count_ = 1;
  int8_t range_ = 0;
  int8_t mode_ = 0;
};

#define ORVO_MUREX_RANGE_CLASS(T)            \
  class T : public TNodRessJYSensor {        \
   public:                                   \
    const TNodClass& Class() const override; \
  };                                         \
  ORVO_NOD_CLASS(T)

ORVO_NOD_CLASS(TNodRessMurexBasic);
ORVO_NOD_CLASS(TNodRessJYSensor);
ORVO_MUREX_RANGE_CLASS(TNodRessJYS_Murex3_32);
ORVO_MUREX_RANGE_CLASS(TNodRessJYS_Murex3_70);
ORVO_MUREX_RANGE_CLASS(TNodRessJYS_Murex3_250);
ORVO_MUREX_RANGE_CLASS(TNodRessJYS_Murex3_2000);
ORVO_MUREX_RANGE_CLASS(TNodRessJYS_Murex3_2000_LEM);
#undef ORVO_MUREX_RANGE_CLASS
