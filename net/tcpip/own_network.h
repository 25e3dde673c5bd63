// The IP network over the own stack and its circuits. `TNodNetIPZel` is an interface of the IP layer (it
// takes a slot when created and gives it back when stopped); the link that carries its datagrams (PPP over
// a modem or a serial line) derives from it. Each of its circuits (`TCvTCPZel`) binds one connection to one
// stack socket and turns the socket's notices into circuit events; a Multi-Server keeps listening and hands
// each accepted peer to an agent circuit of its own (`TCvTCPZelAgent`).
#pragma once

#include <cstdint>
#include <string>

#include "net/core/ip_network.h"
#include "net/tcpip/stack.h"

class TNodNetIPZel : public TNodNetIP, public TIpInterface {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override;
  TCv* CreateCv(const TConnectionRecord& record) override;
  std::string GetInfoText() const override;

  // The stack's view of the network.
  uint32_t InterfaceAddress() const override { return Address; }
  uint32_t InterfaceMask() const override { return Mask; }
  bool InterfaceUp() const override { return LinkUp(); }
  void InterfaceDown() override { SetLinkDown(); }
};

class TCvTCPZel : public TCvIP {
 public:
  TCvTCPZel(const TConnectionRecord& record, TNetHost* net);
  ~TCvTCPZel() override;
  const char* ClassName() const override { return "TCvTCPZel"; }

  void Close(uint8_t reason) override;
  void Event(uint8_t kind) override;
  bool IsBusy() const override;
  // A circuit whose messageries are gone still counts while its socket takes the data it holds: the
  // network's circuit run closes empty circuits, and this one's close waits for that data.
  bool IsEmpty() const override;
  std::string GetStatusLine() const override;
  int GetMaxFrame() const override;
  uint8_t OpenLink(uint8_t kind, uint32_t address, bool udp, uint16_t host_port, uint16_t dest_port) override;
  void OnLinkClosed(uint8_t reason) override;
  TIpEndpoint GetEndpoints() const override;

  // The owner notices of the circuit's socket.
  void OnSocketEvent(TTCPIPSocket* socket, uint8_t kind);
  // Clears the socket's callback and forgets the socket.
  void Detach();
  TTCPIPSocket* Socket() const { return socket_; }

 protected:
  void OnAccept();
  void OnData();
  void OnTxReady();
  uint8_t Slot() const;
  TSocketCallback Callback() { return TSocketCallback::Bind<&TCvTCPZel::OnSocketEvent>(this); }

  TTCPIPSocket* socket_ = nullptr;
};

class TCvTCPZelAgent : public TCvTCPZel {
 public:
  using TCvTCPZel::TCvTCPZel;
  const char* ClassName() const override { return "TCvTCPZelAgent"; }
  uint8_t Open(TCnxPort* cnx, const TConnectionRecord& record) override {
    (void)record;
    return OpenAgent(cnx);
  }
};

ORVO_NOD_CLASS(TNodNetIPZel);
