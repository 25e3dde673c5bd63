// IP networks and the IP circuit base. Every IP network, over the host's sockets or over the system's own
// stack, is a `TNodNetIP`: a network node whose connections are `TNodConnexionTCP`, that knows its address
// and makes a connection wait while the host name of its destination is being resolved. Its circuits derive
// from `TCvIP`, which holds the transmit buffer, the endpoint pair and the UDP flag and carries the open
// sequence common to every socket world: open the link, create the messagerie, check that the link is the
// one the record asks for, open the session; it also gives each peer accepted by a Multi-Server an agent
// circuit of its own.
//
// Also here: the two IPv4 address properties, the messagerie that stands for a Multi-Server, and the default
// connections of the LAN network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/hook.h"
#include "kernel/net_text.h"
#include "net/core/circuit.h"
#include "net/core/messagerie.h"
#include "net/core/network.h"
#include "nodes/named.h"

class TNodConnexionTCP;

// ---------------------------------------------------------------------------------------------------------
// Name resolution of destination host names. The resolver answers at once and never blocks the loop:
// kNameResolved with the address, kNamePending while an answer is awaited (ask again later), kNameFailed
// when the name cannot be resolved. The default resolver knows numeric texts, "localhost" and the host
// table file (/etc/hosts); a name service installs its own resolver in its place. Empty, it answers
// kNameFailed.
enum TNameAnswer : uint8_t { kNameResolved = 0, kNamePending = 1, kNameFailed = 2 };
extern THook<TNameAnswer(std::string_view name, uint32_t& address), kNameFailed> ResolveNameHook;
TNameAnswer ResolveFromHostsFile(std::string_view name, uint32_t& address);

// ---------------------------------------------------------------------------------------------------------
// Address properties

// One IPv4 address (first dotted byte most significant), read and written as dotted text.
class TNodPropAddIP : public TNodProperty {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  // Answers the address and true.
  virtual bool GetAddress(uint32_t& out);
  uint32_t Address() const { return address_; }

 protected:
  uint32_t address_ = 0;
};

// The address plus a text of up to 255 characters: either the dotted address or a host name.
class TNodPropAddIPDNS : public TNodPropAddIP {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override;
  bool SetValue(const TZODValue& value) override;
  // The address now: true with a dotted address (or an empty text, address 0); for a host name the
  // resolver's answer, false while it is not resolved (which also starts the resolution).
  bool GetAddress(uint32_t& out) override;
  // True when the last GetAddress found that the host name cannot be resolved.
  bool LookupFailed() const { return failed_; }
  bool IsHostName() const { return address_ == 0 && HasLetter(text_); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool failed_ = false;
};

// Reads a dotted IPv4 text: four decimal fields, each clamped to 0..255. False (address 0) when the text is
// not four dot-separated decimal fields.
bool ParseDottedIp(std::string_view text, uint32_t& address);

// ---------------------------------------------------------------------------------------------------------
// The IP network node

class TNodNetIP : public TNodNet {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  uint8_t OpenCv(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t GetMediaKind() const override { return 5; }

  void SetLinkUp() { link_up_ = true; }
  void SetLinkDown();
  bool LinkUp() const { return link_up_; }

  uint32_t Address = 0;
  uint32_t Mask = 0;
  uint32_t Gateway = 0;
  uint8_t InterfaceSlot = 0;

 private:
  bool link_up_ = false;
};

// ---------------------------------------------------------------------------------------------------------
// The IP circuit base

class TCvIP : public TCv {
 public:
  static constexpr uint32_t kTxLimit = 65536;

  TCvIP(const TConnectionRecord& record, TNetHost* net);
  ~TCvIP() override;
  const char* ClassName() const override { return "TCvIP"; }

  void Event(uint8_t kind) override;
  bool Matches(const TConnectionRecord& record) const override;
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t Send(TBuffer& buffer, TMessagerie* messagerie) override;

  // Opens the medium's link; the base stores the UDP flag and answers 7 "Error Unknown".
  virtual uint8_t OpenLink(uint8_t kind, uint32_t address, bool udp, uint16_t host_port, uint16_t dest_port);
  // The link is gone: endpoints cleared, traced, run state 0, every messagerie closed with the reason.
  virtual void OnLinkClosed(uint8_t reason);
  // A frame was taken into the transmit buffer.
  virtual void OnFrameQueued() {}
  // The endpoints as the medium reports them; cleared in the base.
  virtual TIpEndpoint GetEndpoints() const { return TIpEndpoint{}; }

  void ClearEndpoints() { ClearEndpoint(endpoints_); }
  void RefreshEndpoints() { endpoints_ = GetEndpoints(); }
  const TIpEndpoint& Endpoints() const { return endpoints_; }
  // True when there is no transmit buffer or everything in it was sent.
  bool IsTxDrained() const { return !tx_ || tx_->Position() >= tx_->Size(); }
  void ClearTx();
  bool Udp() const { return udp_; }
  // Bytes waiting to be sent.
  uint32_t TxPending() const { return tx_ ? tx_->Size() - tx_->Position() : 0; }

  // Makes this circuit the agent of a server circuit: endpoints and UDP flag copied, Kind 4, listed.
  void InitAgent(TCvIP* parent);
  // Opens the agent's session for the server's connection node (see the agent open sequence).
  uint8_t OpenAgent(TCnxPort* cnx);

 protected:
  std::unique_ptr<TBuffer> tx_;
  TIpEndpoint endpoints_;
  bool udp_ = false;
};

// The messagerie of a Multi-Server circuit: it has no protocol of its own; its one plain session holds the
// server's connection in Status 1 until the listening circuit runs.
class TMessagerieTCPServeur : public TMessagerie {
 public:
  using TMessagerie::TMessagerie;
  static constexpr const char* kClassName = "TMessagerieTCPServeur";
  static void GetInfo(TProtocolInfo& out);
  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override;
};

// ---------------------------------------------------------------------------------------------------------
// Default connections of the LAN

// The connection child of that name (made when missing, not started), configured as an IP connection
// (AutoStart on for every kind but Customer, TentaTempo 4, Domain ":", Net = the network's path), with its
// ports and enabled switch. Nil when it cannot be made.
TNodConnexionTCP* CreateTcpConnexion(TNodNet* net, uint8_t protocol, std::string_view name, bool enabled,
                                     int32_t dest_port, int32_t host_port, uint8_t kind);
// For each protocol of the create set, in the table's order: FTP 10, TELNET 1, HTTP 8, ZOP 3, SMTP 9 and
// DNS 12; enabled when in the enable set.
void CreateDefaultConnexions(TNodNet* net, const TSet48& create, const TSet48& enable);
// Gives the first HTTP Multi-Server connection below the node the port and opens it; false for port 0 or
// without such a connection.
bool SetHttpPort(TNod* net, uint16_t port);
// Gives that connection the address it listens on (dotted IPv4; "0.0.0.0": all interfaces), reopening it
// when the address changes; false without such a connection.
bool SetHttpListenAddress(TNod* net, const std::string& address);
// The same for the first Multi-Server connection of another protocol.
bool SetServerPort(TNod* net, uint8_t protocol, uint16_t port);
// Gives the first Multi-Server connection of the protocol the address it listens on (empty: unchanged) and
// its port (0: unchanged) in one reopening, which also switches it on; nothing happens when neither is to
// change. False without such a connection or when the address cannot be set.
bool SetServerEndpoint(TNod* net, uint8_t protocol, const std::string& address, uint16_t port);
// The first Multi-Server connection of the protocol below the node; nil when none.
TNodConnexionTCP* FindServerConnexion(TNod* net, uint8_t protocol);
bool SetServerListenAddress(TNod* net, uint8_t protocol, const std::string& address);
// The address of the nearest IP network above the node; 0 when none.
uint32_t GetNetAddress(const TNod* node);

ORVO_NOD_CLASS(TNodNetIP);
ORVO_NOD_CLASS(TNodPropAddIP);
ORVO_NOD_CLASS(TNodPropAddIPDNS);
