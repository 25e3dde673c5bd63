// A modem network for the tests of the modem sub-protocols: the near end of a pseudo-terminal pair as its
// line (the AT-modem simulator on the far end), the driver and auto-configuration slots, the SMS services,
// and the link steps of a modem network cut to what the tests watch: the driver first, then, when the call is
// connected, the auto-configuration (when there is one) or the hand-off of the line to PPP, which here only
// records the bytes that reach it.
#pragma once

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/serial.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/modem_link.h"
#include "net/core/network.h"
#include "net/core/sub_protocol.h"
#include "testing/loopback.h"
#include "testing/pty_pair.h"
#include "testing/resources.h"

namespace modem_test {

class TModemTestNet : public loopback::TUpNet, public TSubProtocolHost, public TModemLinkHost {
 public:
  const TNodClass& Class() const override;
  // The properties the page sections show (a modem network has them as its own).
  void HandleStage(uint8_t stage) override {
    TUpNet::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    for (int32_t id :
         {kModemNetFormat, kModemNetPhoneNumber, kModemNetModemNumber, kModemNetGsmPin, kModemNetGsmServer})
      DeclareProperty(id, ClassTNodPropStr63, kNodDeclared, 0);
    for (int32_t id : {kModemNetEnabledDial, kModemNetSmsTxEnabled, kModemNetCall, kModemNetReset})
      DeclareProperty(id, ClassTNodPropBoolean, kNodDeclared, 0);
    DeclareProperty(kModemNetKind, ClassTNodPropSmall, kNodDeclared, 0);
  }
  std::string GetChildName(int32_t id) const override {
    return id >= kModemNetKind && id <= kModemNetRadioLevel ? "P" + std::to_string(id)
                                                            : TUpNet::GetChildName(id);
  }

  // ---- TSubProtocolHost
  bool IsIncomingCall() const override { return incoming_; }
  void SetIncomingCall(bool incoming) override { incoming_ = incoming; }
  uint8_t GetInterfaceIndex() const override { return 1; }

  // ---- TModemLinkHost
  uint8_t ModemKind() const override { return Kind; }
  std::string GsmPin() const override { return Pin; }
  std::string GsmServer() const override { return Server; }
  bool DialEnabled() const override { return true; }
  uint8_t DialMode() const override { return DialModeValue; }
  void SetDialMode(uint8_t mode) override { DialModeValue = mode; }
  bool HasPpp() const override { return true; }
  void SetPppLogin(const std::string& login, const std::string& password) override {
    PppLogin = login;
    PppPassword = password;
  }
  void SetRadioLevel(uint8_t level) override { Radio = level; }
  void ClearLineQueues() override {
    if (port_ != nullptr) port_->ClearRx(), port_->ClearTx();
  }
  void ReopenLine() override { ++Reopens; }
  void ClearLinkError() override { SetError(0); }
  void ScheduleLinkRestart() override { ++Restarts; }
  void CloseLink(uint8_t reason) override {
    Closed = reason;
    if (driver_ != nullptr) driver_->SubProtocol().Halt();
    if (autoconf_ != nullptr) autoconf_->Halt();
    active_ = nullptr;
    SetError(reason);
    if (reason == kResultPinError) SetAsBoolean(*this, false);
  }
  TModemSmsServices& SmsServices() override { return sms_; }
  TNodConnexion* DialConnexion() override { return DialCnx; }
  TModemExchange* ExchangeCircuit() override { return Exchange; }
  uint32_t LineTxPending() const override { return port_ != nullptr ? port_->TxPending() : 0; }
  uint32_t LineTraffic() const override {
    return port_ != nullptr ? static_cast<uint32_t>(port_->ReceivedCount() + port_->TransmittedCount()) : 0;
  }
  bool ClaimModemSlot(TModemDriver* driver) override {
    if (driver_ != nullptr) return false;
    driver_ = driver;
    sms_.SetDriver(driver);
    return true;
  }
  void ReleaseModemSlot(TModemDriver* driver) override {
    if (driver_ != driver) return;
    driver_ = nullptr;
    sms_.SetDriver(nullptr);
  }
  bool ClaimAutoConfSlot(TNodSubProtocol* autoconf) override {
    if (autoconf_ != nullptr) return false;
    autoconf_ = autoconf;
    return true;
  }
  void ReleaseAutoConfSlot(TNodSubProtocol* autoconf) override {
    if (autoconf_ == autoconf) autoconf_ = nullptr;
  }

  // ---- the line
  bool AddToRing(uint8_t kind, std::string_view line) override {
    Traces.push_back(std::to_string(kind) + " " + std::string(line));
    return TUpNet::AddToRing(kind, line);
  }
  bool OpenLine(const std::string& path) {
    TSerialSettings settings;
    port_ = TSerial::Create<TSerialDevice>(
        path, "COM9", TSerialNotify::Bind<&TModemTestNet::OnSerialData>(this), 60000, 60000, settings);
    return port_->OpenResult() == kResultOk;
  }
  int LineFd() const { return port_ != nullptr ? static_cast<TSerialDevice*>(port_.get())->Fd() : -1; }
  // Starts the driver (or, without one, the auto-configuration) as the link's first sub-protocol.
  void BeginLink() {
    TNodSubProtocol* first = driver_ != nullptr ? &driver_->SubProtocol() : autoconf_;
    Begin(first);
  }
  // One network cycle: the port (receive, the active sub-protocol's input, transmit), every slot's tick and
  // the hand-over when the active one reports its outcome.
  void Cycle() {
    if (port_ != nullptr) port_->Poll();
    if (driver_ != nullptr) driver_->SubProtocol().Tick();
    if (autoconf_ != nullptr) autoconf_->Tick();
    if (active_ == nullptr) return;
    const uint8_t result = active_->ResultCode;
    if (driver_ != nullptr && active_ == &driver_->SubProtocol()) {
      if (result == kResultOk) {
        if (autoconf_ != nullptr)
          Begin(autoconf_);
        else
          HandToPpp();
      } else if (result != kResultWait && result != kResultEnd && result != kResultNo) {
        CloseLink(result);
      }
    } else if (active_ == autoconf_) {
      if (result == kResultErrorUnknown) HandToPpp();
    }
  }
  TNodSubProtocol* Active() const { return active_; }
  TModemDriver* Driver() const { return driver_; }
  TSerial* Port() const { return port_.get(); }

  uint8_t Kind = kModemGsmExternal;
  std::string Pin;
  std::string Server;
  uint8_t DialModeValue = kDialDirect;
  std::string PppLogin, PppPassword;
  uint8_t Radio = 0;
  int Reopens = 0;
  int Restarts = 0;
  int Closed = -1;
  bool PppRunning = false;
  std::string PppBytes;
  TNodConnexion* DialCnx = nullptr;
  TModemExchange* Exchange = nullptr;
  std::vector<std::string> Traces;

 private:
  void Begin(TNodSubProtocol* sub) {
    active_ = sub;
    if (sub != nullptr)
      sub->Begin(true, TSubProtocolRoom::Bind<&TModemTestNet::Room>(this),
                 TSubProtocolWrite::Bind<&TModemTestNet::Write>(this));
  }
  void HandToPpp() {
    if (active_ != nullptr) active_->Halt();
    active_ = nullptr;
    PppRunning = true;
  }
  void OnSerialData(TSerial* port) {
    if (active_ != nullptr) {
      active_->ReceiveSerial(port);
      return;
    }
    uint8_t b;
    while (port->GetByte(b) == kResultOk)
      if (PppRunning) PppBytes.push_back(static_cast<char>(b));
  }
  void Write(const uint8_t* data, uint16_t n) {
    if (port_ != nullptr) port_->PutBytes(data, n);
  }
  uint16_t Room() {
    return port_ != nullptr ? static_cast<uint16_t>(std::min<uint32_t>(port_->TxRoom(), 65535)) : 0;
  }

  bool incoming_ = false;
  std::unique_ptr<TSerial> port_;
  TModemDriver* driver_ = nullptr;
  TNodSubProtocol* autoconf_ = nullptr;
  TNodSubProtocol* active_ = nullptr;
  TModemSmsServices sms_{*this, *this};
};

ORVO_NOD_CLASS(TModemTestNet);

// Runs the network on the manual clock until the condition holds: while bytes arrive on the line the clock
// stands; while the line is quiet it moves on by 100 ms a turn (so timers of seconds pass in a blink). While
// an answer may be on its way (TAnswerWatch: from a write to the line until bytes come back), a quiet turn
// first waits up to 5 ms for the line (bytes that come end the wait), so that no answer of the peer is
// overtaken by a timer; otherwise the clock moves on at once. While `peer_may_speak()` says that the peer
// is about to send of its own accord (bytes handed to it and not yet on the line), the clock stands however
// long the peer takes (a loaded machine may hold it back for a second), up to kPeerWaitLimit of real time.
// False after `seconds` of simulated time.
template <class F, class S>
bool RunUntil(TModemTestNet& net, TResourceRig& rig, F done, S peer_may_speak, int seconds = 120) {
  constexpr auto kPeerWaitLimit = std::chrono::seconds(60);
  const int64_t turns = static_cast<int64_t>(seconds) * 10;
  TAnswerWatch answer;
  const auto waiting = [&] { return net.Port() != nullptr && net.Port()->TxPending() > 0; };
  auto peer_since = std::chrono::steady_clock::time_point::max();
  for (int64_t i = 0; i < turns;) {
    const bool waited = waiting();
    net.Cycle();
    if (done()) return true;
    TSerial* port = net.Port();
    const bool awaited = answer.Awaited(port != nullptr ? port->TransmittedCount() : 0,
                                        port != nullptr ? port->ReceivedCount() : 0, waited || waiting());
    const bool peer_speaks = peer_may_speak();
    pollfd p{net.LineFd(), POLLIN, 0};
    if (poll(&p, 1, awaited || peer_speaks ? 5 : 0) > 0) continue;
    if (peer_speaks) {
      const auto now = std::chrono::steady_clock::now();
      if (peer_since == std::chrono::steady_clock::time_point::max()) peer_since = now;
      if (now - peer_since < kPeerWaitLimit) continue;
    }
    peer_since = std::chrono::steady_clock::time_point::max();
    rig.RunMs(100);
    ++i;
  }
  return false;
}

// Whether bytes given to the AT-modem simulator in its control folder still wait for it to take them.
inline bool InjectionPending(const std::filesystem::path& control) {
  return std::filesystem::exists(control / "inject");
}

}  // namespace modem_test
