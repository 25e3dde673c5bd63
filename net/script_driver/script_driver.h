// The script driver protocol (protocol 5, "Script Driver"): a script resource talks over a connection in
// its own way. The socket feeds every received byte to the resource's receive buffer and sends whatever
// the resource has put into its transmit buffer, on every tick and after every delivery. When the session
// ends the resource empties both buffers, so that what one peer sent, or what was meant for it, never
// reaches the next peer. The resource is found through the connection's listeners: it links to the
// connection, so the first listener that lies inside a script driver resource names it.
#pragma once

#include <cstdint>

#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TBuffer;
class TNod;

// What the protocol needs of the script resource bound to its connection (the resource implements it).
class TScriptDriverPort {
 public:
  // Points `out` at the transmit buffer; false when the script asked to end the exchange.
  virtual bool GetTransmit(TBuffer*& out) = 0;
  // Takes from the front of `received` as many bytes as the receive buffer has room for (removing them);
  // 0, or 11 "Error Memory" without receive buffer.
  virtual uint8_t TakeReceived(TBuffer& received) = 0;
  // The session with the peer ended: what waits in either buffer belonged to it.
  virtual void SessionEnded() = 0;

 protected:
  ~TScriptDriverPort() = default;
};

// The script resource of a connection node: for each listener that is a node, in order, the nearest node
// at or above it that is a script resource; nil when none.
TScriptDriverPort* FindScriptDriver(TNod* connection);

class TSocketScriptDriver : public TSocketMono {
 public:
  using TSocketMono::TSocketMono;
  void Event(uint8_t kind) override;
  void Close(uint8_t reason) override;
  uint8_t Receive(TBuffer& buffer) override;

 private:
  TScriptDriverPort* Script() const;
  // Sends what the script queued; false when the socket closed (the script ended the exchange).
  bool OutputStep(TScriptDriverPort* script);
};

class TMessagerieScriptDriver : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieScriptDriver";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return kCnxFlagUdpSelectable; }
};
