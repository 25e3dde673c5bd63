// The PME-PMI link (protocol 39): a PME-PMI meter sends tele-information frames on a serial connection.
// `TMessageriePmePmi` cuts complete frames out of the received bytes (ExtractTicFrame, then NextTicFrame
// for every further frame of the same reception) and hands each to `TSocketPmePmi`, which decodes it into the
// meter site linked to the connection (a `TNodRessIECptPmePmi`) and counts the failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodRessIECptPmePmi;

class TMessageriePmePmi : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessageriePmePmi";
  static uint16_t GetConnexionFlags() { return 0; }
  static void GetInfo(TProtocolInfo& out);
  // Takes the received bytes and empties them; answers false (0) always.
  uint8_t Receive(TBuffer& buffer) override;

 private:
  std::string accumulated_;
  size_t search_ = 0;
};

class TSocketPmePmi : public TSocketMono {
 public:
  explicit TSocketPmePmi(const TConnectionRecord& record);
  void Event(uint8_t kind) override;
  // One frame: 8 "Error Param" without a meter or a frame, else 0 "Ok".
  uint8_t TakeFrame(std::string_view frame);
  TNodRessIECptPmePmi* Meter() const;

 private:
  std::string meter_path_;
};
