// The M-Bus master on a serial connection (protocol 31). `TMessagerieMBus` collects the received bytes
// until they form an answer and hands checked answers to the session; `TSocketMBus` reads the M-Bus sites
// listening to the connection one at a time (by primary address, or by secondary address after a
// selection), changes a meter's primary address, writes exports, scans the primary addresses 0..249 and
// asks a radio receiver for the radio meters it hears. One step of its state machine runs every tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fieldbus/mbus/frames.h"
#include "fieldbus/mbus/radio.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodRessIESiteMBus;
class TNodRessImportExport_;

// Session states.
enum : uint8_t {
  kMBusStateIdle = 1,
  kMBusStateWaitStart = 2,
  kMBusStateWaitData = 3,
  kMBusStateWaitReset = 4,
  kMBusStateRequestData = 5,
  kMBusStateScanSend = 6,
  kMBusStateScanWait = 7,
  kMBusStateSecondaryReset = 8,
  kMBusStateWaitResetAck = 9,
  kMBusStateWaitResetAnswer = 10,
  kMBusStateRequestSelected = 11,
  kMBusStateEnd = 12,
  kMBusStateWaitNewAddress = 13,
  kMBusStateWaitRadioList = 14,
  kMBusStateExport = 15,
  kMBusStateWaitExport = 16,
  kMBusStateReselect = 17,
  kMBusStateWaitReselect = 18,
};

constexpr int kMBusScanLast = 249;
constexpr uint8_t kMBusTimeoutLimit = 3;
constexpr uint16_t kMBusScanWaitMs = 3000;
constexpr uint16_t kMBusScanMoreMs = 1000;

// One entry of the scan table.
struct TMBusScanEntry {
  bool Found = false;
  uint16_t Address = 0;
  uint32_t Identification = 0;
  uint16_t Manufacturer = 0;
};

class TMessagerieMBus : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieMBus";
  static uint16_t GetConnexionFlags() { return 0; }
  static void GetInfo(TProtocolInfo& out);
  uint8_t Receive(TBuffer& buffer) override;
  void ClearReassembly() { reassembly_.Clear(); }

 private:
  mbus::TReassembly reassembly_;
};

class TSocketMBus : public TSocketMono {
 public:
  explicit TSocketMBus(const TConnectionRecord& record);
  ~TSocketMBus() override;

  void Close(uint8_t reason) override;
  void Event(uint8_t kind) override;
  // An answer cut by the messagerie.
  void TakeAnswer(const mbus::TAnswer& answer);
  void Step();
  // A trace line while tracing is on.
  void Trace(uint8_t kind, std::string_view text);

  uint8_t SessionState() const { return state_; }
  TNodRessIESiteMBus* CurrentSite() const;

  // ---- scan and radio list (pages 1042 and 1043)
  void RequestScan();
  void AbortScan();
  bool ScanRunning() const { return scan_running_ || scan_requested_; }
  int32_t ScanStart() const { return scan_start_; }
  const std::array<TMBusScanEntry, kMBusScanLast + 1>& ScanTable() const { return scan_; }
  const std::array<mbus::TRadioDevice, mbus::kRadioDevicesMax>& RadioDevices() const { return radio_; }
  size_t RadioCount() const { return radio_count_; }
  bool RadioLetters() const { return radio_letters_; }

 private:
  TMessagerieMBus* MBus() const;
  void Send(const mbus::TFrame& frame);
  void ArmDeadline();
  bool DeadlinePassed() const;
  // Adds a time-out; true when the limit was reached (the site is then disconnected and left).
  bool CountTimeout();
  void NextSite();
  void SendReqUd2(uint8_t address);
  void SendSelection();
  void StartReading(TNodRessIESiteMBus& site);
  void ScanAnswer(const mbus::TAnswer& answer);
  void ScanNext();
  TNodRessImportExport_* NextPendingExport(TNodRessIESiteMBus& site);
  void SendExport();

  uint8_t state_ = kMBusStateIdle;
  int32_t deadline_ = 0;
  uint8_t timeouts_ = 0;
  bool more_records_ = false;
  bool primary_mode_ = false;
  uint8_t last_control_ = mbus::kCtrlReqUd2;
  bool reset_ack_ = false;
  int32_t counter_ = 0;
  std::string site_path_;
  uint32_t rotation_ = 0;
  std::string export_path_;
  uint16_t export_number_ = 0;
  bool scan_requested_ = false;
  bool scan_running_ = false;
  int scan_position_ = 0;
  uint16_t scan_timer_ = 0xFFFF;
  int32_t scan_start_ = 0;
  std::array<TMBusScanEntry, kMBusScanLast + 1> scan_{};
  std::array<mbus::TRadioDevice, mbus::kRadioDevicesMax> radio_{};
  size_t radio_count_ = 0;
  bool radio_letters_ = false;

  friend class TMessagerieMBus;
};
