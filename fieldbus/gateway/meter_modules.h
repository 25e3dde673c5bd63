// The meter-interface slot module (`TNodRessKEDA515`, class 206): electricity meters behind a bus gateway,
// in one of two modes ("Type").
//
//   - Euridis (0): the module is a master of a Euridis meter bus. Its `TNodRessIECptEuridisBUS` children
//     (class 683) take turns in child order: a meter whose first import point waits for a value gets one
//     request (the packed address, the request code of its kind and the CRC-16/ARC of the meter frame),
//     keep-alive entries follow until the answer or 5 s; a valid answer is spread over the meter's points
//     (byte field of each point, last byte first). Three failures in a row count one frame error.
//   - Tele-information (1): the module receives the customer tele-information stream of one meter. The
//     received bytes are cut into frames for the child "Compteur_TIC" (class 682) and kept in a monitor
//     of at most 10000 bytes, shown in a popup page (39), downloaded as "MonitorTIC_<label>.Txt" and
//     cleared from there. A sequence byte above the last one counts module overruns ("OverRun").
//
// Entries: request 4 (poll: 4, 8, 1 or 3, counter) or 16 (Euridis request: 16, 8, 0, counter, then the
// 12-byte meter frame); reply length L >= 5, flags, type, status (bit 0 tele-information data, bit 7 the
// module's receive buffer was reset), sequence byte, L - 5 data bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/gateway/slot_module.h"
#include "fieldbus/meters/euridis/frames.h"

class TNodRessIECptEuridisTIC;
class TNodRessIECptEuridisBUS;

enum : int32_t {
  kKeda515Type = 36,
  kKeda515Meter = 37,  // the creation tag of "Compteur_TIC"
  kKeda515OverRun = 38,
  kKeda515Clear = 39,
};
// Modes, page codes and actions.
enum : int32_t {
  kKeda515ModeEuridis = 0,
  kKeda515ModeTic = 1,
  kKeda515TabConfig = 13,
  kKeda515PageMonitor = 39,
  kKeda515ActionAddMeter = 25,
  kKeda515ActionExport = 26,
  kKeda515ActionClearMonitor = 27,
};
// Exchange states.
enum : uint8_t {
  kKeda515Idle = 0,
  kKeda515Ready = 1,
  kKeda515Waiting = 2,
  kKeda515Received = 3,
};

constexpr uint32_t kClassIdKeda515 = 206;
// The monitor keeps at most this many bytes; past it, its first half goes.
constexpr size_t kKeda515MonitorMax = 10000;
constexpr size_t kKeda515MonitorDrop = 5000;
constexpr int32_t kKeda515AnswerSeconds = 5;
constexpr int kKeda515MetersMax = 100;

class TNodRessKEDA515 : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void Process() override;
  bool ParseReply(std::span<uint8_t> entry) override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  bool HandlePageAction(THTMLBuffer& page, int32_t service) override;

  int Mode() const { return mode_; }
  void SetMode(int mode);
  uint32_t OverRun() const { return overrun_; }
  uint8_t ExchangeState() const { return state_; }
  const std::string& Monitor() const { return monitor_; }
  void ClearMonitor() { monitor_.clear(); }
  TNodRessIECptEuridisTIC* TicMeter() const;
  int EuridisMeterCount() const;
  TNodRessIECptEuridisBUS* AddEuridisMeter();
  // The download name of the monitor: "MonitorTIC_" + the label (letters, digits, "-" and "_" kept, any
  // other character "_") + ".Txt".
  std::string MonitorFileName() const;

 private:
  bool ParseTic(std::span<const uint8_t> entry);
  bool ParseEuridis(std::span<const uint8_t> entry);
  void BuildTicRequest(std::span<uint8_t> entry);
  void BuildEuridisRequest(std::span<uint8_t> entry);
  void StepTic();
  void StepEuridis();
  void SearchMeter();
  void SpreadAnswer(TNodRessIECptEuridisBUS& meter);
  // The meter being served when it is still the one of the pending request (same address), else nullptr.
  TNodRessIECptEuridisBUS* ServedMeter() const;
  TNodRessIECptEuridisBUS* EuridisMeterAt(int index) const;
  void MeterFailed(TNodRessIECptEuridisBUS* meter);
  void FreeEuridisMeters();
  void WriteMonitorPage(THTMLBuffer& page);

  int8_t mode_ = kKeda515ModeTic;
  uint32_t overrun_ = 0;
  bool clear_ = false;
  uint8_t state_ = kKeda515Ready;
  uint8_t counter_ = 0;
  uint8_t last_sequence_ = 0;
  int32_t answer_deadline_ = 0;
  bool request_built_ = false;
  std::string frame_buffer_;
  size_t cut_search_ = 0;
  std::string monitor_;
  bool export_requested_ = false;
  int32_t meter_index_ = 0;
  std::string meter_address_;
  uint8_t import_index_ = 0;
  uint16_t import_number_ = 0;
  euridis::TAddress request_address_{};
  bool has_request_address_ = false;
  std::string answer_;
};

ORVO_NOD_CLASS(TNodRessKEDA515);
