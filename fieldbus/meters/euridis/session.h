// The Euridis bus link (protocol 34): a master that reads the Euridis sites listening to its connection one
// after the other. `TMessagerieEuridisBUS` cuts answers out of the received bytes (a frame whose CRC checks;
// other bytes are dropped one at a time); `TSocketEuridisBUS` sends one request per site that asks for a
// reading, waits 8 s for the answer (three tries), then spreads the answer's data bytes over the site's
// variables by their byte offsets and counts. One step of its state machine runs every tick.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fieldbus/meters/euridis/frames.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodRessIESiteEuridisBUS;

enum : uint8_t {
  kEuridisStateConfigure = 0,
  kEuridisStateNextSite = 1,
  kEuridisStateNextVariable = 2,
  kEuridisStateRequest = 3,
  kEuridisStateWait = 4,
  kEuridisStateValue = 5,
};
constexpr int32_t kEuridisAnswerSeconds = 8;
constexpr uint8_t kEuridisTries = 3;

class TMessagerieEuridisBUS : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieEuridisBUS";
  static uint16_t GetConnexionFlags() { return 0; }
  static void GetInfo(TProtocolInfo& out);
  uint8_t Receive(TBuffer& buffer) override;
  void ClearReassembly() { reassembly_.Clear(); }

 private:
  euridis::TReassembly reassembly_;
};

class TSocketEuridisBUS : public TSocketMono {
 public:
  explicit TSocketEuridisBUS(const TConnectionRecord& record);
  void Close(uint8_t reason) override;
  void Event(uint8_t kind) override;
  // One answer (without its length byte and CRC): 8 "Error Param" when empty, else 0 "Ok".
  uint8_t TakeAnswer(std::span<const uint8_t> answer);
  void Step();

  uint8_t SessionState() const { return state_; }
  TNodRessIESiteEuridisBUS* CurrentSite() const;

 private:
  bool NextSite();
  void SendRequest(TNodRessIESiteEuridisBUS& site);
  void TakeValue();
  void Trace(uint8_t kind, const std::string& text);

  uint8_t state_ = kEuridisStateConfigure;
  std::string site_path_;
  uint32_t position_ = 0;
  int32_t index_ = 1;
  uint8_t tries_ = 0;
  int32_t deadline_ = 0;
  bool failed_ = false;
  euridis::TAddress address_{};
  std::array<uint8_t, euridis::kDataMax> data_{};
  size_t data_size_ = 0;
  bool has_data_ = false;
  uint16_t pending_number_ = 0;
};
