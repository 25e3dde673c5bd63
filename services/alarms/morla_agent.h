// TNodAgentTeleMorla (class 125, "Rendez-vous Morla"): plans the calls of appointment-based stations. The
// stations linked to the agent (their APTAgent link) share one cycle that starts at APTStart and repeats
// every APTInterval seconds; in a cycle each station gets a slot of APTDelay seconds on one of up to four
// receiving modems (ModemRx1..ModemRx4): stations 1..m take the first slot, one per modem, the next m the
// second, and so on. One station is looked at per 100 ms tick: a station without an agreed appointment, or
// whose slot passed without its call (counted lost), is programmed by an SMS "ZIP>APT!;<appointment>" sent
// through the GSM modem ModemSMS; a station whose agreed appointment lies ahead gets its next one with the
// ZOP export during that call. The agent queues no actions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/grid.h"
#include "services/alarms/agent.h"

class TNodRessIESiteMorla;
class TNodRessIEMorlaAppointment;
class TNodNetModemGSM;

class TNodAgentTeleMorla : public TNodAgentTelegestion {
 public:
  enum : int32_t {
    kAPTStart = 11,
    kAPTInterval = 12,
    kAPTDelay = 13,
    kAPTLabel = 14,
    kModemRx1 = 15,  // ModemRx1..ModemRx4: 15..18
    kModemSMS = 19,
  };
  static constexpr uint32_t kClassId = 125;
  static constexpr uint16_t kPeriodMs = 100;
  static constexpr int kModemsMax = 4;
  static constexpr int32_t kIntervalMin = 1800;
  static constexpr int32_t kIntervalMax = 3456000;
  static constexpr int32_t kDelayMin = 60;
  static constexpr int32_t kDelayMax = 1800;
  static constexpr size_t kLabelMax = 20;
  static constexpr size_t kModemNumberMax = 15;
  // A cycle start or a slot less than this many seconds ahead moves to the next cycle.
  static constexpr int32_t kLeadMin = 900;
  // Page command: the reinitialisation of the appointments.
  enum : int { kCommandReinit = 25 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void HandlePageCommand(THTMLBuffer& page, int code) override;
  void WriteTabContent(THTMLBuffer& page) override;
  void CyclicWork() override;
  TSet48 GetProtocolSet() const override;

  int32_t NextCycleStart() const;
  int64_t CycleDuration();
  int32_t AppointmentTime(int32_t turn) const;
  void RefreshModems();
  TNodNetModemGSM* SmsModem() const;
  bool IsSmsModemReady() const;
  bool SendInitSms(std::string_view number, std::string_view parameters);
  void RewindSites() { site_cursor_ = 0; }
  bool NextSite(TNodRessIESiteMorla*& station);

  int32_t APTStart() const { return apt_start_; }
  int32_t APTInterval() const { return apt_interval_; }
  int32_t APTDelay() const { return apt_delay_; }
  const std::string& APTLabel() const { return apt_label_; }
  int ModemCount() const { return modem_count_; }
  const std::string& ModemNumber(int n) const { return modems_[static_cast<size_t>(n - 1)]; }
  uint32_t SiteCursor() const { return site_cursor_; }

 private:
  struct TSlot {
    int32_t Turn = 0;
    int Modem = 0;
    int32_t Begin = 0;
    int32_t Now = 0;
  };
  bool ScheduleAppointment(TNodRessIESiteMorla& site, TNodRessIEMorlaAppointment& appointment, bool by_sms,
                           const TSlot& slot);
  void WriteParametersSection(THTMLBuffer& page);

  int32_t apt_start_ = 0;
  int32_t apt_interval_ = 86400;
  int32_t apt_delay_ = 300;
  std::string apt_label_;
  std::array<std::string, kModemsMax> modems_{};
  int modem_count_ = 0;
  uint32_t site_cursor_ = 0;
  bool reinit_request_ = false;
  uint8_t priority_ = 1;
};

ORVO_NOD_CLASS(TNodAgentTeleMorla);

// The stations of one appointment agent with their appointment state and counters.
class THTMLGridATMorla : public THTMLGrid {
 public:
  explicit THTMLGridATMorla(TNodAgentTeleMorla* agent);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodAgentTeleMorla* agent_;
};
