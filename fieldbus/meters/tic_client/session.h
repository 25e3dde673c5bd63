// The tele-information client link (protocol 33): asks a decoding module for the values of the
// tele-information client site linked to the connection, one variable at a time. The request is the group
// byte of the variable's address; the module answers with a status byte or a value (fieldbus/meters/
// tic_client/frames.h). Requests are paced by one second; an answer is awaited 5 s, three tries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/meters/tic_client/frames.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNodRessIESiteEuridisTeleInfo;
class TNodRessImportExport_;

enum : uint8_t {
  kTicClientStateConfigure = 0,
  kTicClientStateRestart = 1,
  kTicClientStatePause = 2,
  kTicClientStateNext = 3,
  kTicClientStateAsk = 4,
  kTicClientStateWait = 5,
};
constexpr int32_t kTicClientAnswerSeconds = 5;
constexpr uint16_t kTicClientPacingMs = 1000;
constexpr uint16_t kTicClientLatePauseMs = 2000;
constexpr uint8_t kTicClientTries = 3;

class TMessagerieEuridisTeleInfo : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieEuridisTeleInfo";
  static uint16_t GetConnexionFlags() { return 0; }
  static void GetInfo(TProtocolInfo& out);
  uint8_t Receive(TBuffer& buffer) override;

 private:
  ticclient::TAnswerBuffer answers_;
};

class TSocketEuridisTeleInfo : public TSocketMono {
 public:
  explicit TSocketEuridisTeleInfo(const TConnectionRecord& record);
  void Event(uint8_t kind) override;
  // One answer: 8 "Error Param" without answer or site, else 0 "Ok".
  uint8_t TakeAnswer(std::string_view answer);
  void Step();

  uint8_t SessionState() const { return state_; }
  bool Late() const { return late_; }
  int32_t Index() const { return index_; }

 private:
  TNodRessIESiteEuridisTeleInfo* Site() const;
  TNodRessImportExport_* Variable(TNodRessIESiteEuridisTeleInfo& site, int32_t index) const;
  void Ask(TNodRessImportExport_& variable);

  uint8_t state_ = kTicClientStateConfigure;
  int32_t index_ = 1;
  uint8_t tries_ = 0;
  bool late_ = false;
  uint16_t pacing_ = 0xFFFF;
  int32_t deadline_ = 0;
  uint16_t pending_number_ = 0;

  friend class TMessagerieEuridisTeleInfo;
};
