// The connection record: the 400-byte settings record that a connection node hands to every circuit,
// protocol instance and socket. It is kept as its 400 bytes and every field is read and written at its
// fixed offset (integers little-endian, strings as length-prefixed short strings whose width includes the
// length byte), so a copy is a plain copy of the bytes and reserved bytes travel unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Connection kinds (the record's Kind).
enum : uint8_t {
  kCnxKindNone = 0,
  kCnxKindCustomer = 1,
  kCnxKindMultiServer = 2,
  kCnxKindMonoServer = 3,
  kCnxKindServerAgent = 4,
};

// Transport byte: what kind of link the record asks for.
enum : uint8_t {
  kTransportDirect = 0,
  kTransportIP = 1,
  kTransportDirect2 = 2,
  kTransportDialOnly = 3,
};

class TConnectionRecord {
 public:
  static constexpr size_t kSize = 400;

  // Field offsets and widths.
  static constexpr size_t kOffProtocol = 0;
  static constexpr size_t kOffProtocolMode = 1;
  static constexpr size_t kOffIdentity = 2, kWidthIdentity = 64;
  static constexpr size_t kOffLogin = 66, kWidthLogin = 64;
  static constexpr size_t kOffPSW = 130, kWidthPSW = 16;
  static constexpr size_t kOffLogOn = 146, kWidthLogOn = 128;
  static constexpr size_t kOffKind = 274;
  static constexpr size_t kOffWDServer = 276;
  static constexpr size_t kOffPeerKind = 280;
  static constexpr size_t kOffTransport = 281;
  static constexpr size_t kOffActionId = 284;
  static constexpr size_t kOffNetClassId = 288;
  static constexpr size_t kOffPhone = 292, kWidthPhone = 48;
  static constexpr size_t kOffHostPort = 372;
  static constexpr size_t kOffAddress = 374;
  static constexpr size_t kOffDestPort = 378;
  static constexpr size_t kOffUDP = 380;
  static constexpr size_t kOffBusModule = 390;
  static constexpr size_t kOffBusChannel = 394;

  // Longest text each string field holds.
  static constexpr size_t kMaxIdentity = kWidthIdentity - 1;
  static constexpr size_t kMaxLogin = kWidthLogin - 1;
  static constexpr size_t kMaxPSW = kWidthPSW - 1;
  static constexpr size_t kMaxLogOn = kWidthLogOn - 1;
  static constexpr size_t kMaxPhone = kWidthPhone - 1;

  TConnectionRecord() { Clear(); }

  // All 400 bytes to zero.
  void Clear() { bytes_.fill(0); }

  // The record as its 400 bytes.
  const std::array<uint8_t, kSize>& Bytes() const { return bytes_; }
  void StoreTo(uint8_t* out) const;
  // Takes a record from outside: refused (false, record unchanged) unless exactly 400 bytes are given.
  // Length bytes larger than their field are read back cut to the field.
  bool LoadFrom(const uint8_t* data, size_t size);

  uint8_t Protocol() const { return bytes_[kOffProtocol]; }
  void SetProtocol(uint8_t v) { bytes_[kOffProtocol] = v; }
  uint8_t ProtocolMode() const { return bytes_[kOffProtocolMode]; }
  void SetProtocolMode(uint8_t v) { bytes_[kOffProtocolMode] = v; }
  std::string Identity() const { return GetStr(kOffIdentity, kWidthIdentity); }
  void SetIdentity(std::string_view s) { PutStr(kOffIdentity, kWidthIdentity, s); }
  std::string Login() const { return GetStr(kOffLogin, kWidthLogin); }
  void SetLogin(std::string_view s) { PutStr(kOffLogin, kWidthLogin, s); }
  std::string PSW() const { return GetStr(kOffPSW, kWidthPSW); }
  void SetPSW(std::string_view s) { PutStr(kOffPSW, kWidthPSW, s); }
  std::string LogOn() const { return GetStr(kOffLogOn, kWidthLogOn); }
  void SetLogOn(std::string_view s) { PutStr(kOffLogOn, kWidthLogOn, s); }
  uint8_t Kind() const { return bytes_[kOffKind]; }
  void SetKind(uint8_t v) { bytes_[kOffKind] = v; }
  int32_t WDServer() const { return static_cast<int32_t>(GetU32(kOffWDServer)); }
  void SetWDServer(int32_t v) { PutU32(kOffWDServer, static_cast<uint32_t>(v)); }
  uint8_t PeerKind() const { return bytes_[kOffPeerKind]; }
  void SetPeerKind(uint8_t v) { bytes_[kOffPeerKind] = v; }
  uint8_t Transport() const { return bytes_[kOffTransport]; }
  void SetTransport(uint8_t v) { bytes_[kOffTransport] = v; }
  uint32_t ActionId() const { return GetU32(kOffActionId); }
  void SetActionId(uint32_t v) { PutU32(kOffActionId, v); }
  int32_t NetClassId() const { return static_cast<int32_t>(GetU32(kOffNetClassId)); }
  void SetNetClassId(int32_t v) { PutU32(kOffNetClassId, static_cast<uint32_t>(v)); }
  std::string PhoneNumber() const { return GetStr(kOffPhone, kWidthPhone); }
  void SetPhoneNumber(std::string_view s) { PutStr(kOffPhone, kWidthPhone, s); }
  uint16_t HostPort() const { return GetU16(kOffHostPort); }
  void SetHostPort(uint16_t v) { PutU16(kOffHostPort, v); }
  // IPv4 address, first dotted byte most significant.
  uint32_t Address() const { return GetU32(kOffAddress); }
  void SetAddress(uint32_t v) { PutU32(kOffAddress, v); }
  uint16_t DestPort() const { return GetU16(kOffDestPort); }
  void SetDestPort(uint16_t v) { PutU16(kOffDestPort, v); }
  bool UDP() const { return bytes_[kOffUDP] != 0; }
  void SetUDP(bool v) { bytes_[kOffUDP] = v ? 1 : 0; }
  uint32_t BusModule() const { return GetU32(kOffBusModule); }
  void SetBusModule(uint32_t v) { PutU32(kOffBusModule, v); }
  uint8_t BusChannel() const { return bytes_[kOffBusChannel]; }
  void SetBusChannel(uint8_t v) { bytes_[kOffBusChannel] = v; }

  bool operator==(const TConnectionRecord& o) const { return bytes_ == o.bytes_; }

 private:
  uint16_t GetU16(size_t off) const;
  uint32_t GetU32(size_t off) const;
  void PutU16(size_t off, uint16_t v);
  void PutU32(size_t off, uint32_t v);
  std::string GetStr(size_t off, size_t width) const;
  void PutStr(size_t off, size_t width, std::string_view s);

  std::array<uint8_t, kSize> bytes_;
};

// Connection requests: the record of an outgoing call.
void ClearCallRequest(TConnectionRecord& record);
// Clears the record, then stores the network class id, protocol, identity and login (63 characters each),
// password (15), log-on text (127), kind and peer kind; action id 0.
void InitCallRequest(int32_t net_class_id, uint8_t protocol, std::string_view identity,
                     std::string_view login, std::string_view password, std::string_view logon, uint8_t kind,
                     uint8_t peer_kind, TConnectionRecord& record);
