// Protocol instances: a messagerie is one instance of a protocol on one virtual circuit. It owns the
// protocol's sockets, hands received bytes to them, carries their frames to the circuit and describes its
// protocol to the connection pages through its class methods (kept in its `TMessagerieClass` descriptor).
//
// A protocol is a messagerie class (normally derived from `TMessagerieMono`) and a socket class (normally
// derived from `TSocketMono`) plus one row of the protocol registry (net/core/registry.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/core/tele.h"

class TBuffer;
class TCv;
class TMessagerie;
class TNetSocket;
class TNetHost;
class TCnxPort;
class TNodConnexion;

// A socket class: makes a socket of that class for a record (the framework then attaches and starts it).
using TSocketClass = TNetSocket* (*)(const TConnectionRecord& record);

template <class S>
TNetSocket* SocketClassOf(const TConnectionRecord& record) {
  return new S(record);
}

// What `GetInfo` answers: the protocol's name (at most 31 characters), number and socket class.
struct TProtocolInfo {
  std::string Name;
  uint8_t Number = 0;
  TSocketClass SocketClass = nullptr;
};

// Fills a protocol description, cutting the name at 31 characters.
void FillProtocolInfo(std::string_view name, uint8_t number, TSocketClass socket_class, TProtocolInfo& out);

// Connection form flags (answer of `GetConnexionFlags`).
enum : uint16_t {
  kCnxFlagNoAutoStart = 0x01,
  kCnxFlagCustomerOnly = 0x02,
  kCnxFlagMultiServerOnly = 0x04,
  kCnxFlagMonoServerOnly = 0x08,
  kCnxFlagNoHostPort = 0x10,
  kCnxFlagNoDestPort = 0x20,
  kCnxFlagNoDestAddress = 0x40,
  kCnxFlagUdpForced = 0x80,
  kCnxFlagUdpSelectable = 0x100,
};

// The class methods of a messagerie class. `create` is empty for the base class, which stands for "no
// protocol".
struct TMessagerieClass {
  const char* ClassName;
  void (*GetInfo)(TProtocolInfo& out);
  uint16_t (*GetConnexionFlags)();
  // Declares the protocol's own properties 30..39 on the connection node; may force kind and ports.
  void (*InitConnexion)(TNodConnexion* cnx);
  // Writes the protocol's rows of the connection page into the current page buffer.
  void (*BuildConfigPage)(TNodConnexion* cnx);
  // Applies one edited field (posted action code 7) of the connection page; answers whether it did.
  bool (*HandlePost)(TNodConnexion* cnx, int field);
  TMessagerie* (*Create)(const TConnectionRecord& record, TCv* cv);
  // The bytes a server of the protocol sends a peer it refuses for want of room (the peer's address holds
  // its share of connections, or the server is full) before it closes; empty: closed without a word.
  std::string_view Refusal;

  TProtocolInfo Info() const {
    TProtocolInfo info;
    GetInfo(info);
    return info;
  }
};

class TMessagerie : public TObjTele {
 public:
  // Use `CreateMessagerieFor` (net/core/registry.h) or `TMessagerie::Create`; the constructor alone does not
  // link.
  TMessagerie(const TConnectionRecord& record, TCv* cv);
  ~TMessagerie() override;

  // Makes a messagerie of class `cls` on the circuit: linked at the end of the circuit's list, started and
  // traced. Nil when the class has no protocol or there is no circuit.
  static TMessagerie* Create(const TMessagerieClass& cls, const TConnectionRecord& record, TCv* cv);

  // Class methods of the base: "..." / 0 / `TNetSocket`, flags 0, nothing else.
  static constexpr const char* kClassName = "TMessagerie";
  static void GetInfo(TProtocolInfo& out);
  static uint16_t GetConnexionFlags() { return 0; }
  static void InitConnexion(TNodConnexion*) {}
  static void BuildConfigPage(TNodConnexion*) {}
  static bool HandlePost(TNodConnexion*, int) { return false; }
  static constexpr std::string_view kRefusal{};
  static const TMessagerieClass& BaseClass();

  const TMessagerieClass& Class() const { return *class_; }
  TProtocolInfo Info() const { return class_->Info(); }
  std::string ProtocolNameOf() const { return Info().Name; }

  void StateChanged() override;
  void Close(uint8_t reason) override;

  virtual bool Matches(const TConnectionRecord& record) const;
  virtual uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record);
  virtual uint8_t Receive(TBuffer& buffer);
  virtual uint8_t Send(TBuffer& buffer);
  // Buffers sent in order as one frame (TCv::SendParts).
  uint8_t SendParts(std::span<TBuffer* const> parts);
  virtual void Flush();

  // Makes a socket of the class for the connection: 0 "Ok", 11 "Error Memory" when it could not be made.
  uint8_t CreateSocket(TSocketClass socket_class, const TConnectionRecord& record, TCnxPort* cnx);

  bool IsCvBusy() const;
  TCv* GetCv() const { return cv_; }
  TNetHost* GetNet() const;
  TCnxPort* GetConnexion() const;
  TNetSocket* FirstSocket() const { return sockets_; }
  int SocketCount() const;

  // Trace line: to the connection's own ring when it keeps one, then to the circuit.
  void Log(uint8_t kind, std::string_view text, TCnxPort* cnx);

  // A hold byte: while it is not 0 the medium circuits do not give the messagerie its tick.
  uint8_t Hold = 0;

 private:
  friend class TNetSocket;
  friend class TCv;
  void LinkSocket(TNetSocket* s);
  void UnlinkSocket(TNetSocket* s);

  const TMessagerieClass* class_;
  TCv* cv_;
  TNetSocket* sockets_ = nullptr;
};

// Messagerie of protocols with one socket per circuit.
class TMessagerieMono : public TMessagerie {
 public:
  using TMessagerie::TMessagerie;
  static constexpr const char* kClassName = "TMessagerieMono";
  void Event(uint8_t kind) override;
  uint8_t OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) override;
  uint8_t Receive(TBuffer& buffer) override;
};

// The descriptor of messagerie class M, built from its static class methods (inherited ones included).
template <class M>
const TMessagerieClass& MessagerieClassOf() {
  static const TMessagerieClass cls{
      M::kClassName,
      &M::GetInfo,
      &M::GetConnexionFlags,
      &M::InitConnexion,
      &M::BuildConfigPage,
      &M::HandlePost,
      [](const TConnectionRecord& record, TCv* cv) -> TMessagerie* { return new M(record, cv); },
      M::kRefusal,
  };
  return cls;
}
