// The IEC 60870-5-102 master (protocol 43) on a serial connection: resets the meter's link, then runs
// sessions: a session start with the meter's access code, read requests sent as user data, each answer
// fetched as class 2 data and stored into the meter site (fieldbus/iec102/site.h), then the session end.
// After the first link reset the configuration is read once; then the cycle of readings follows every
// CycleRd seconds. One step of the step machine runs every tick.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fieldbus/iec102/frames.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodConnexion;
class TNodRessIESiteIEC102;

// Connection properties of the protocol.
enum : int32_t {
  kCnxIec102SizeLinkAdr = 30,
  kCnxIec102SizeASDUAdr = 31,
  kCnxIec102WithChecksum = 32,
  // Nodes of the names the settings had in former trees, while a tree loads.
  kCnxIec102FormerSize = 38,
  kCnxIec102FormerChecksum = 39,
};
// Steps.
enum : uint8_t {
  kIec102StepIdle = 1,
  kIec102StepLinkError = 2,
  kIec102StepLinkStatus = 3,
  kIec102StepResetLink = 4,
  kIec102StepSessionStart = 5,
  kIec102StepSessionEnd = 6,
  kIec102StepInstant = 7,
  kIec102StepConfiguration = 8,
  kIec102StepTariff = 9,
  kIec102StepTable = 10,
  kIec102StepGroup = 11,
  kIec102StepClass2 = 12,
  kIec102StepWaiting = 13,
};
constexpr int kIec102SequenceMax = 10;
constexpr int32_t kIec102LinkErrorPause = 5;
constexpr int32_t kIec102DefaultTimeout = 2;
constexpr uint8_t kIec102RetriesMax = 2;

class TMessagerieIEC102 : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieIEC102";
  static uint16_t GetConnexionFlags() { return 0; }
  static void GetInfo(TProtocolInfo& out);
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
  uint8_t Receive(TBuffer& buffer) override;

 private:
  iec102::TReceiver receiver_;
};

class TSocketIEC102 : public TSocketMono {
 public:
  explicit TSocketIEC102(const TConnectionRecord& record);
  void Close(uint8_t reason) override;
  void Event(uint8_t kind) override;
  // A frame taken by the messagerie (from C on; 0xE5 alone for the single character).
  void TakeFrame(std::span<const uint8_t> frame);
  void Step();

  uint8_t CurrentStep() const { return step_; }
  uint8_t Selector() const { return selector_; }
  uint8_t Control() const { return control_; }
  const iec102::TSettings& Settings() const { return settings_; }
  TNodRessIESiteIEC102* Site() const;
  void Trace(uint8_t kind, std::string_view text);

 private:
  bool Prepared() const;
  void ReadSettings();
  void Send(uint8_t function, bool variable);
  void Wait();
  void NextStep();
  void Error(std::string_view text);
  void Answer(uint8_t function, std::span<const uint8_t> frame);
  void ReadAnswer(TNodRessIESiteIEC102& site, const iec102::TAsdu& asdu);

  iec102::TSettings settings_;
  std::string site_path_;
  uint8_t step_ = kIec102StepLinkStatus;
  uint8_t repeat_step_ = 0;
  std::array<uint8_t, kIec102SequenceMax> sequence_{};
  int position_ = 0;
  uint8_t selector_ = 0;
  uint8_t control_ = iec102::kPrm;
  uint8_t type_ = 0;
  uint8_t retries_ = 0;
  int32_t cycle_deadline_ = 0;
  int32_t answer_deadline_ = 0;
};
