// The peer auto-configuration: the sub-protocol a modem network runs once the modem has connected. It asks
// what is at the other end with short control sequences on the raw line (product kind, identity,
// application), answers the same questions about this system (ENQ gets SOH "2C" EOT), recognises a PPP peer
// by its first frame and hands it the line, and otherwise binds the network's dial connection to the
// protocol and site of the peer before the exchange begins. During the exchange it keeps watching the line
// for the peer's control sequences and passes every other byte to the circuit that carries the exchange; the
// exchange ends (13) once the line stays quiet: 20 s after its start when no byte moved, else Tempo seconds
// after the last byte either way.
//
// The sites of the peer protocols (their classes, their creation and their binding) belong to those
// protocols: they reach this sub-protocol through AutoConfSiteHooks.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"
#include "net/core/modem_link.h"
#include "net/core/sub_protocol.h"

class TNodConnexion;
class TRemoteAction;
class TNod;

// The peer protocols' side of the site binding.
struct TAutoConfSiteHooks {
  // The site for the host protocol and peer kind whose reference is the identity; nil when none.
  THook<TNod*(uint8_t host_protocol, uint8_t peer_kind, const std::string& identity)> FindSite;
  // Mode 1: a site made for the identity; nil when none could be made.
  THook<TNod*(uint8_t host_protocol, uint8_t peer_kind, const std::string& identity, TNodConnexion* cnx)>
      CreateSite;
  // The site takes the dial connection (other sites let it go); the answer is the password of the request.
  THook<std::string(TNod& site, TNodConnexion& cnx)> BindSite;
};
extern TAutoConfSiteHooks AutoConfSiteHooks;

// Text ids (assets/texts/net/modem.txt).
enum : uint32_t {
  kTextAutoConfCaption = 117374,  // "Protocole Auto-CF"
  kTextAutoConfTempo = 43530,     // "Tempo"
  kTextAutoConfMode = 44326,      // "AutoCreateSite"
  kTextAutoConfIdentify = 117743,
  kTextAutoConfCreate = 117777,
  kTextAutoConfFirstCnx = 118054,
  kTextAutoConfTempoRow = 117481,
  kTextAutoConfModeRow = 117652,
};

// Whether a station that announces the host protocol joins the remote-management call of this system that
// already runs that protocol with a station (peer kind 2) on the dial connection: then no new request is
// opened. `call_under_way`: a call found by the connection's action id and not finished.
bool JoinsRunningCall(bool call_under_way, uint8_t host_protocol, uint8_t connection_protocol,
                      uint8_t connection_status, uint8_t transport, uint8_t peer_kind);

class TNodProtocolAutoConf : public TNodSubProtocol {
 public:
  enum : int32_t { kTempo = 3, kAutoCreateSite = 4 };
  enum : uint8_t { kStopped = 0, kStarted, kHostAnnounced, kIdentifying, kBinding, kExchange };
  // Identification requests sent at most, and the wait between two.
  static constexpr uint8_t kTries = 6;
  static constexpr int32_t kRequestSeconds = 3;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;

  void Start() override;
  void Step() override;
  void Stop() override;
  void ReceiveSerial(TSerial* serial) override;
  std::string GetStatusText() const override;
  void WriteStatusPage() override;

  uint8_t State() const { return state_; }
  uint8_t PeerKind() const { return peer_kind_; }
  const std::string& PeerIdentity() const { return identity_; }
  const std::string& PeerVersion() const { return version_; }
  uint8_t PeerProtocol() const { return peer_protocol_; }
  uint8_t HostProtocol() const { return host_protocol_; }
  uint8_t Tries() const { return tries_; }
  bool PppSeen() const { return ppp_seen_; }
  bool Sniffing() const { return sniffing_; }

 private:
  enum TScan : uint8_t { kPass, kKept, kWait };
  TModemLinkHost* Host() const;
  TScan Analyse(TSerial& line);
  TScan PeerAnswer(TSerial& line);
  TScan EscapeSequence(TSerial& line);
  void Skip(TSerial& line, uint32_t n);
  // An answer queued on the line as it stands (no parity); traced.
  void Answer(const std::string& bytes, const std::string& shown);
  // A request with even parity; false (and the link ends with 11) without a way to write.
  bool SendRequest(const std::string& text, const std::string& shown);
  void StepIdentify();
  void StepBinding();
  void StepAnnounced();
  void StepFirstConnection();
  // A request on the connection; true when the connection reports a state.
  bool OpenRequest(TNodConnexion& cnx, uint8_t protocol, uint8_t kind, const std::string& password);
  void StartExchange();
  void CloseLink(uint8_t reason);
  std::string SystemIdentity() const;
  // The identity this system gives the peer: that of the remote-management call under way on the dial
  // connection (the name it calls under), else the system's own.
  std::string AnsweredIdentity() const;
  // The remote-management action under way on the dial connection; nullptr when there is none.
  TRemoteAction* DialAction() const;
  std::string Prefix() const { return "AUTO-CF:"; }

  bool sniffing_ = false;
  bool in_block_ = false;
  bool block_end_ = false;
  std::string kind_text_;
  uint8_t peer_kind_ = 0;
  std::string version_;
  std::string identity_;
  bool ppp_seen_ = false;
  uint8_t peer_protocol_ = 0;
  bool stop_request_ = false;
  uint8_t host_protocol_ = 0;
  int16_t tempo_ = 120;
  int8_t mode_ = 0;
  int32_t timer_ = 0;
  // The line's traffic count at the exchange's last look (LineTraffic).
  uint32_t traffic_ = 0;
  uint8_t tries_ = 0;
  uint8_t state_ = kStopped;
  uint8_t cnx_kind_ = 1;
  bool ppp_detection_ = false;
};

ORVO_NOD_CLASS(TNodProtocolAutoConf);
