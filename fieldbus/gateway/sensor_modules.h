// The sensor-interface slot modules: Murex current and energy sensors (fieldbus/murex/sensor.h) behind a
// bus gateway, 4 positions on the 516 (class 207), 6 on the 521 (class 210). `TNodRessKEDAxS` binds one
// sensor resource "Murex<n>" to each position and carries one sensor exchange at a time: the request of the
// next sensor with one pending (in position order), then answer polls every 100 ms until the sensor's
// answer comes (3 s, or 15 s from module software 0x101 on); an entry not sent in 10 s or an answer not
// come in time drops the sensor's request. A search asks each position twice at most for the sensor
// there, creates or moves the sensors it finds and ends after 120 s, two passes or a sensor at every
// position. The firmware update of the sensors is started here and run by each sensor.
//
// Entries (the sensor messages inside carry a CRC-16/MODBUS, low byte first):
//   sensor request  n + 11, 8, position - 1, code, n + 4, sensor identifier (4 bytes LE), n data, CRC
//   search request  11, 8, position - 1, 0, 4, the identifier of the position's sensor (FF FF FF FF), CRC
//   answer poll     3, 8, (position - 1) | 8
//   idle entry      6, 9, the module's identifier (no position bound, nothing to do)
//   reply           L, flags, type (14 or 17), status (bits 0..2 position - 1, bit 3 no answer yet),
//                   the sensor's answer message
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/gateway/slot_module.h"
#include "kernel/buffer.h"
#include "kernel/timers.h"

class TNodRessMurexBasic;

enum : int32_t { kKedaxSFileUpdCpt = 36 };
// Page codes, actions and posted fields.
enum : int32_t {
  kKedaxSTabParameters = 38,
  kKedaxSActionSearch = 25,
  kKedaxSActionUpdate = 26,
};
// Exchange states.
enum : uint8_t {
  kKedaxSIdle = 1,
  kKedaxSRequest = 2,
  kKedaxSSending = 3,
  kKedaxSWaiting = 4,
  kKedaxSSearchStep = 5,
  kKedaxSSearchSending = 6,
  kKedaxSSearchWaiting = 7,
};

constexpr uint32_t kClassIdKeda516 = 207;
constexpr uint32_t kClassIdKeda521 = 210;
constexpr int kKedaxSPositionsMax = 6;
// A sensor request carries at most this many data bytes (the entry's length byte counts n + 11).
constexpr size_t kKedaxSDataMax = 244;
constexpr int32_t kKedaxSSendSeconds = 10;
constexpr int32_t kKedaxSSearchSeconds = 120;
constexpr uint16_t kKedaxSPollMs = 100;

class TNodRessKEDAxS : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void ChildRemoved(TNod* child) override;
  void Process() override;
  std::string GetStateText() override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  int Positions() const { return positions_; }
  TNodRessMurexBasic* Sensor(int position) const {
    return position >= 1 && position <= positions_ ? sensors_[static_cast<size_t>(position - 1)] : nullptr;
  }
  int BoundCount() const { return bound_; }
  uint8_t ExchangeState() const { return state_; }
  int CurrentPosition() const { return position_; }
  bool Searching() const { return search_running_; }
  uint32_t SearchMask() const { return mask_; }
  int32_t AnswerTimeout() const { return answer_timeout_; }
  bool UpdateRequested() const { return update_requested_; }
  // Action 25: the search on or off (on: the search buffer, the 120 s timer and the rounds reset).
  void ToggleSearch();
  // Action 26: the sensors' firmware update on or off.
  void ToggleUpdate();
  // The kind selector of a position: SetSensorSlot with the kind.
  void SetPositionKind(int position, int kind);

 protected:
  void SetPositions(int count) { positions_ = count; }

 private:
  void BindPositions();
  void StepIdle();
  void StepSending(bool search);
  void StepWaiting();
  void StepSearch();
  void TakeSearchAnswer();
  void DropRequest(TNodRessMurexBasic* sensor);
  void ClearFlags();
  void AdvancePosition();
  void WriteSensorRequest(std::span<uint8_t> entry, TNodRessMurexBasic& sensor);
  void WriteSearchRequest(std::span<uint8_t> entry);

  int positions_ = 4;
  std::array<TNodRessMurexBasic*, kKedaxSPositionsMax> sensors_{};
  int bound_ = 0;
  uint8_t state_ = kKedaxSIdle;
  int position_ = 1;
  bool request_wanted_ = false;
  bool to_build_ = false;
  bool waiting_ = false;
  int32_t send_deadline_ = 0;
  int32_t answer_deadline_ = 0;
  int32_t answer_timeout_ = 3;
  uint16_t poll_timer_ = kMsTimerStopped;
  bool search_running_ = false;
  bool search_mode_ = false;
  uint32_t mask_ = 0;
  int32_t search_deadline_ = 0;
  uint8_t rounds_ = 0;
  TBuffer search_buffer_;
  bool search_buffer_made_ = false;
  bool update_requested_ = false;
  std::string file_upd_;
  bool first_run_done_ = false;
};

class TNodRessKEDA516 : public TNodRessKEDAxS {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
};
class TNodRessKEDA521 : public TNodRessKEDAxS {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
};

ORVO_NOD_CLASS(TNodRessKEDAxS);
ORVO_NOD_CLASS(TNodRessKEDA516);
ORVO_NOD_CLASS(TNodRessKEDA521);
