// The modem network: an IP network of the own stack that owns one serial line (a modem, or a plain serial
// cable) and runs on it, one after the other, the link sub-protocols it holds as children: the AT-command
// modem driver "Hayes", the peer auto-configuration "AutoConf" and "PPP". It dials on demand when a
// connection opens, hands each connection either a direct-data circuit over the modem line (`TCvComDirect`)
// or a TCP/UDP circuit of the own stack, keeps the GSM settings and the SMS counters, and closes the whole
// link with one reason when something fails.
//
// `TNodNetModemEmbedded` (the internal modem, kinds 4 and 5 selectable) and `TNodNetModemGSM` (a GSM modem
// by default) are its preset variants. The sub-protocols reach it through the seams of net/core/modem_link.h
// (`TModemLinkHost`), net/core/sub_protocol.h (`TSubProtocolHost`) and net/ppp/ppp.h (`TPppHost`).
//
// Services for the rest of the system (alarm calls, SMS resources): `FindModem` finds a modem network by
// path or the first one of the tree; `Dial`, `IsModemReady`, `IsConnected`, `CloseLink`, `RequestState`
// and `RequestReopen` drive its line; `SmsServices()` queues short messages by ticket
// (net/core/modem_link.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/net_text.h"
#include "kernel/version.h"
#include "net/core/modem_link.h"
#include "net/core/sub_protocol.h"
#include "net/ppp/ppp.h"
#include "net/tcpip/own_network.h"

class TSerial;
class TNodConnexion;

// Child ids of the modem network beside those of net/core/modem_link.h.
enum : int32_t {
  kModemNetHoteIP = 8,
  kModemNetDialCnx = 27,  // the dial connection "CnxAT"
};

// Link steps.
enum : uint8_t { kLinkInit = 0, kLinkBegin = 1, kLinkHayes = 2, kLinkAutoConf = 3, kLinkPpp = 4 };

class TNodNetU : public TNodNetIPZel, public TSubProtocolHost, public TModemLinkHost, public TPppHost {
 public:
  static constexpr uint32_t kRingSize = 60000;

  ~TNodNetU() override;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void RebuildMonitor() override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  void Poll() override;
  TCv* CreateCv(const TConnectionRecord& record) override;
  uint8_t OpenCv(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t GetMediaKind() const override;
  std::string GetInfoText() const override;
  // Pages: the sections of net/pages/modem_pages.h.
  void WritePageExtra() override;
  void WriteConnexionsPage() override;
  bool HandlePostField(int field, int action) override;
  void WriteConfigPage() override;
  void WriteLinkPage() override;

  // ---- services for the rest of the system
  // Requests a close of the link with the reason at the next cycle.
  void RequestState(uint8_t reason);
  // Requests the port to be closed and opened again at the next cycle.
  void RequestReopen();
  // With dialling enabled, a driver and a running network: the driver dials the number (PhoneNumber when
  // empty); true when it was taken.
  bool Dial(const std::string& number);
  // Dialling enabled, the network enabled, a driver that is idle.
  bool IsModemReady() const;
  bool IsConnected() const;
  // A direct-data circuit for the next circuit made, whatever its record asks.
  void RequestDirectCircuit() { direct_request_ = true; }
  // Sets the kind: 0, 1, 6, 7 always, 4 and 5 on the embedded variant; other values keep the kind.
  void SetModemKind(uint8_t kind);

  uint8_t LinkStep() const { return link_step_; }
  TSerial* Port() const { return port_.get(); }
  const TLineSettings& LineSettings() const { return settings_; }
  TModemDriver* Driver() const { return driver_; }
  TNodSubProtocol* HayesSlot() const { return driver_ != nullptr ? &driver_->SubProtocol() : nullptr; }
  TNodSubProtocol* AutoConfSlot() const { return autoconf_; }
  TNodProtocolPPP* PppSlot() const { return ppp_; }
  // The sub-protocol of the current link step; nil when none runs.
  TNodSubProtocol* RunningSubProtocol() const;
  const std::string& PhoneNumber() const { return phone_; }

  // ---- TSubProtocolHost
  bool IsIncomingCall() const override { return incoming_; }
  void SetIncomingCall(bool incoming) override { incoming_ = incoming; }
  uint8_t GetInterfaceIndex() const override { return InterfaceSlot; }

  // ---- TModemLinkHost
  uint8_t ModemKind() const override { return kind_; }
  std::string GsmPin() const override { return pin_; }
  std::string GsmServer() const override { return server_; }
  bool DialEnabled() const override { return dial_enabled_; }
  uint8_t DialMode() const override { return dial_mode_; }
  void SetDialMode(uint8_t mode) override { dial_mode_ = mode; }
  bool HasPpp() const override { return ppp_ != nullptr; }
  void SetPppLogin(const std::string& login, const std::string& password) override;
  void SetRadioLevel(uint8_t level) override;
  void ClearLineQueues() override;
  void ReopenLine() override { RequestReopen(); }
  void ClearLinkError() override { SetError(0); }
  void ScheduleLinkRestart() override { ScheduleRestart(); }
  void CloseLink(uint8_t reason) override;
  TModemSmsServices& SmsServices() override { return sms_; }
  TNodConnexion* DialConnexion() override;
  TModemExchange* ExchangeCircuit() override;
  uint32_t LineTxPending() const override;
  uint32_t LineTraffic() const override;
  bool ClaimModemSlot(TModemDriver* driver) override;
  void ReleaseModemSlot(TModemDriver* driver) override;
  bool ClaimAutoConfSlot(TNodSubProtocol* autoconf) override;
  void ReleaseAutoConfSlot(TNodSubProtocol* autoconf) override;

  // ---- TPppHost
  TIpLayer* PppIpLayer() override;
  void PppLinkUp(uint32_t own_address, uint32_t dns_address) override;
  bool PppHasCircuit() const override { return FirstCv() != nullptr; }
  int PppModemMode() const override { return driver_ != nullptr ? driver_->GPRSEnabled() : -1; }
  bool ClaimPppSlot(TNodProtocolPPP* ppp) override;
  void ReleasePppSlot(TNodProtocolPPP* ppp) override;

 protected:
  // Whether the internal modem kinds may be chosen.
  virtual bool Embedded() const { return false; }
  virtual uint8_t DefaultKind() const { return kModemPstnExternal; }

 private:
  bool OpenPort(bool open);
  void FreePort();
  void StopLink();
  void StepLink();
  void BeginSub(TNodSubProtocol* sub, uint8_t step);
  bool Usable(const TNodSubProtocol* sub) const { return sub != nullptr && sub->Value(); }
  void OnSerialData(TSerial* port);
  void WriteLine(const uint8_t* data, uint16_t n);
  uint16_t LineRoom();
  void NetTrace(uint8_t kind, std::string_view text);
  void SetAddressText(std::string_view text);
  // The view the page sections read.
  template <class F>
  void WithView(F write);

  bool reset_request_ = false;
  uint8_t reset_reason_ = kResultEnd;
  bool reopen_request_ = false;
  uint8_t kind_ = kModemPstnExternal;
  std::unique_ptr<TSerial> port_;
  TLineSettings settings_;
  std::string phone_;
  std::string modem_number_;
  bool dial_enabled_ = true;
  TModemDriver* driver_ = nullptr;
  TNodSubProtocol* autoconf_ = nullptr;
  TNodProtocolPPP* ppp_ = nullptr;
  bool incoming_ = false;
  uint8_t dial_mode_ = kDialDirect;
  uint8_t link_step_ = kLinkInit;
  bool kind_selectable_ = true;
  bool direct_request_ = false;
  bool pin_refused_ = false;
  std::string pin_;
  std::string server_;
  uint8_t radio_level_ = 0;
  // The number of the call placed (empty while none), the login PPP gives the peer.
  std::string dialled_;
  std::string ppp_login_;
  std::string ppp_password_;
  TModemSmsServices sms_{*this, *this};
};

class TNodNetModemEmbedded : public TNodNetU {
 public:
  const TNodClass& Class() const override;

 protected:
  bool Embedded() const override { return true; }
  uint8_t DefaultKind() const override { return kModemPstnInternal; }
};

class TNodNetModemGSM : public TNodNetU {
 public:
  const TNodClass& Class() const override;

 protected:
  uint8_t DefaultKind() const override { return kModemGsmExternal; }
};

// The direct-data circuit over the modem line: the exchange of the connection's protocol runs straight on
// the line once the auto-configuration (or the call) is through. Frames are sent only once data is ready.
class TCvComDirect : public TCv, public TModemExchange {
 public:
  static constexpr uint32_t kRxCapacity = 60000;

  TCvComDirect(const TConnectionRecord& record, TNetHost* net);
  const char* ClassName() const override { return "TCvComDirect"; }
  void Event(uint8_t kind) override;
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t Send(TBuffer& buffer, TMessagerie* messagerie) override;
  void Flush() override;
  int GetMaxFrame() const override { return 7000; }

  // ---- TModemExchange
  void PushByte(uint8_t byte) override;
  bool StartData() override;
  uint8_t ExchangeProtocol() const override;
  TNodConnexion* ExchangeConnexion() const override;

  bool DataReady() const { return data_ready_; }

 private:
  TNodNetU* Node() const;

  TBuffer rx_;
  bool data_ready_ = false;
};

// The modem network of the path (a modem network itself, or the first one below it); with an empty path the
// first modem network of the tree. Nil when none.
TNodNetU* FindModem(TNod* root, std::string_view path = {});

ORVO_NOD_CLASS(TNodNetU);
ORVO_NOD_CLASS(TNodNetModemEmbedded);
ORVO_NOD_CLASS(TNodNetModemGSM);

// Text ids (assets/texts/net/dialup.txt).
enum : uint32_t {
  kTextNetUCaption = 992000,         // "Réseau Modem"
  kTextNetEmbeddedCaption = 992001,  // "Réseau Modem intégré"
  kTextNetGsmCaption = 992002,       // "Réseau Modem GSM"
  kTextCnxTcpNetUCaption = 992003,   // "Connexion a un réseau par modem"
};
