// PPP over a serial line: the link sub-protocol that a modem network runs once its modem is connected. It
// frames packets (net/ppp/frames.h), negotiates the link with LCP, identifies itself to the peer with PAP or
// CHAP when the peer asks, negotiates addresses (and the primary DNS server) with IPCP and then carries the
// datagrams of the own IP layer both ways. Everything runs in the owner network's cycle (`Step`) and its
// serial input (`ReceiveSerial`).
//
// Phases: 0 failed, 1 ended, 2 LCP, 3 authentication, 4 IPCP, 5 IP. `ResultCode` says how the link ended:
// 3 End (peer or own stop, idle, hold time), 0 Ok (own IPCP terminate acknowledged), 7 Error Unknown (a
// Code-Reject or Protocol-Reject), 8 Error Param (no IPCP agreement), 9 No Connexion (no LCP agreement),
// 10 Error Media (GPRS keep-alive lost), 11 Error Memory (no IP layer), 12 Refused (credentials refused),
// 13 Time-Out (hold time with a datagram waiting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/core/sub_protocol.h"
#include "net/ppp/frames.h"

class TIpLayer;
class TNodProtocolPPP;

// What PPP needs of the modem network that runs it besides the sub-protocol host: the own IP layer, the
// link's address once it is up, whether circuits use the link, and the modem driver's mode.
class TPppHost {
 public:
  // The own IP layer; nullptr when the system has none.
  virtual TIpLayer* PppIpLayer() = 0;
  // The link carries IP with this own address (the network takes it and reports its link up); the DNS
  // server the peer named, 0 when none.
  virtual void PppLinkUp(uint32_t own_address, uint32_t dns_address) = 0;
  // Whether at least one circuit of the network is open.
  virtual bool PppHasCircuit() const = 0;
  // -1 without a modem driver; else the driver's GPRS mode: 0 none, 1 on a client connection, 2 permanent.
  virtual int PppModemMode() const = 0;
  // The network's PPP slot: a claim succeeds when the slot is empty; a release clears it when the releaser
  // holds it. A host without a slot refuses the claim.
  virtual bool ClaimPppSlot(TNodProtocolPPP* ppp) {
    (void)ppp;
    return false;
  }
  virtual void ReleasePppSlot(TNodProtocolPPP* ppp) { (void)ppp; }

 protected:
  ~TPppHost() = default;
};

enum : uint8_t {
  kPppPhaseFailed = 0,
  kPppPhaseEnd = 1,
  kPppPhaseLcp = 2,
  kPppPhaseAuth = 3,
  kPppPhaseIpcp = 4,
  kPppPhaseIp = 5,
};

// Child ids of the settings and counters.
enum : int32_t {
  kPppHoteIP = 2,
  kPppDestIP = 3,
  kPppAddCompress = 4,
  kPppProtCompress = 5,
  kPppACCM = 6,
  kPppPAPCanAuth = 7,
  kPppPAPWantAuth = 8,
  kPppCHAPWantAuth = 9,
  kPppTimeHoldOut = 10,
  kPppTimeHoldIn = 11,
  kPppCumulRxByte = 12,
  kPppCumulTxByte = 13,
  kPppTimeNoRx = 14,
};

class TNodProtocolPPP : public TNodSubProtocol {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void NodeChanged(TNod* node) override;

  void Start() override;
  void Step() override;
  void Stop() override;
  void ReceiveSerial(TSerial* serial) override;
  std::string GetStatusText() const override;
  // The node's own page (its state), and its sections on the network's pages: the caption (page code 0),
  // the settings form (3) and the status lines (7).
  void WritePage() override;
  void WriteStatusPage() override;
  // The settings form's posted action: 25 resets both byte counters; true when it was this form's.
  bool HandlePost(int action);

  // The identity and secret given to the peer (PAP peer-id and password, CHAP name and secret). The owner
  // sets them before Begin; every failure clears them.
  void SetCredentials(std::string_view login, std::string_view password);
  // Takes received bytes (what ReceiveSerial reads from the port).
  void ReceiveBytes(const uint8_t* data, size_t length);
  // Action code 25 of the settings page: both byte counters back to 0.
  void ResetCounters(int32_t code);

  uint8_t Phase() const { return phase_; }
  uint32_t OwnAddress() const { return own_address_; }
  uint32_t PeerAddress() const { return peer_address_; }
  uint32_t DnsAddress() const { return dns_; }
  uint32_t Accm() const { return accm_; }
  const TPppRxCounters& RxCounters() const { return decoder_.Counters; }
  // Packets of protocols the link does not speak, answered by a Protocol-Reject.
  uint32_t RejectedProtocols() const { return rejected_protocols_; }
  int32_t PppBytesReceived() const { return ppp_rx_; }
  int32_t PppBytesSent() const { return ppp_tx_; }
  int32_t IpBytesReceived() const { return ip_rx_; }
  int32_t IpBytesSent() const { return ip_tx_; }

 private:
  TPppHost* PppHost() const;
  TIpLayer* IpLayer() const;
  int ModemMode() const;
  bool Permanent() const { return ModemMode() == 2; }

  void Dispatch(const uint8_t* frame, size_t length);
  void SendFrame(uint16_t protocol, size_t length);
  void SendControl(uint16_t protocol, uint8_t code, uint8_t identifier, size_t length);
  void Fail(uint8_t reason);
  bool Finish(uint8_t reason);
  void CheckHoldTimer();

  void ReceiveLcp(const TPppControl& c);
  void LcpConfigureRequest(const TPppControl& c);
  void SendLcpRequest();
  // LCP, authentication and IPCP back to where Start leaves them (own settings, nothing agreed).
  void ResetNegotiation();
  // The peer asked again on an opened link: everything agreed is dropped and the own request goes out.
  void RenegotiateLcp();
  void SendEchoRequest();
  void ReceivePap(const TPppControl& c);
  void ReceiveChap(const TPppControl& c);
  void ReceiveIpcp(const TPppControl& c);
  void IpcpConfigureRequest(const TPppControl& c);
  void SendIpcpRequest();
  void ReceiveIp(const uint8_t* data, size_t length, size_t frame_length);
  void StepAuth();
  // The peer accepted this side's identity: on to IPCP when nothing else is to authenticate.
  void AuthenticationDone();
  void StepIpcp();
  void EnterIpPhase();
  void StepIp();
  bool SendNextDatagram();
  void CountPpp(int32_t& field, int32_t property, size_t n);
  void Count(int32_t& field, size_t n);
  void ClearCredentials();

  TPppDecoder decoder_;
  uint8_t tx_[kPppFrameRoom] = {};
  uint8_t stuffed_[kPppStuffedRoom] = {};
  uint8_t identifier_ = 0;
  int32_t hold_timer_ = 0;
  int32_t retransmit_timer_ = 0;
  uint8_t retries_ = 0;
  uint8_t phase_ = kPppPhaseEnd;
  int32_t hold_out_ = 45;
  int32_t ppp_rx_ = 0;
  int32_t ppp_tx_ = 0;
  bool own_lcp_pending_ = false;
  bool peer_lcp_pending_ = false;
  // The peer's current request was acknowledged (a request after that, with the own one acknowledged too,
  // renegotiates the link).
  bool peer_request_acked_ = false;
  bool send_acfc_ = false;
  bool send_pfc_ = false;
  bool ask_acfc_ = false;
  bool ask_pfc_ = false;
  bool echo_pending_ = false;
  uint32_t accm_ = 0;
  // Authentication.
  int32_t peer_challenge_id_ = -1;
  bool auth_peer_pending_ = false;
  uint8_t own_protocol_ = 0;
  bool peer_auth_pending_ = false;
  uint8_t peer_protocol_ = 0;
  uint8_t md5_mark_ = 2;
  std::string login_;
  std::string password_;
  // IPCP.
  bool own_ipcp_pending_ = false;
  bool peer_ipcp_pending_ = false;
  uint32_t own_address_ = 0;
  uint32_t peer_address_ = 0;
  uint32_t dns_ = 0;
  bool ask_dns_ = true;
  // Data phase.
  bool sent_waiting_ = false;
  int32_t ip_rx_ = 0;
  int32_t ip_tx_ = 0;
  bool idle_mark_ = false;
  int32_t idle_timer_ = 0;
  bool echo_armed_ = false;
  int32_t echo_timer_ = 0;
  uint8_t unanswered_ = 0;
  uint32_t rejected_protocols_ = 0;
  std::vector<uint8_t> datagram_;
};

ORVO_NOD_CLASS(TNodProtocolPPP);

// Text ids.
enum : uint32_t {
  kTextPppClass = 119845,
  kTextPppHoteIP = 43035,
  kTextPppDestIP = 43091,
  kTextPppAddCompress = 119671,
  kTextPppProtCompress = 119684,
  kTextPppACCM = 119698,
  kTextPppPAPCanAuth = 119704,
  kTextPppPAPWantAuth = 119716,
  kTextPppCHAPWantAuth = 119729,
  kTextPppTimeHoldOut = 119743,
  kTextPppTimeHoldIn = 119756,
  kTextPppCumulRxByte = 119778,
  kTextPppCumulTxByte = 119794,
  kTextPppTimeNoRx = 119768,
  kTextPppPhases = 119810,
};
