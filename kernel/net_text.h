// What the communication side shares in text form: HTTP header lines for content type, character set and
// content encoding; dotted IPv4 texts and endpoints; big-endian numbers in frames (and little-endian ones of
// files); the serial line settings record with its text syntax (four reading profiles); small texts for
// states, roles and connection kinds; 48-member sets; the SMS record and the queue of SMS waiting for a
// modem; the filling of a connection request for an outgoing call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/buffer.h"

// ---------------------------------------------------------------------------------------------------------
// HTTP header lines (each at most 127 characters)

std::string ContentTypeHeader(int content_kind, int charset_kind);
std::string_view CharsetName(int kind);  // 1 ascii .. 5 iso-8859-15, else empty
std::string CharsetParam(int kind);      // "; charset=" name ";" or empty
std::string ContentEncodingHeader(int kind);

// ---------------------------------------------------------------------------------------------------------
// IPv4 values (first dotted byte most significant), endpoints, frames

// The 12-byte endpoint record: an address and port, then the peer's address and port.
struct TIpEndpoint {
  uint32_t Address = 0;
  uint16_t Port = 0;
  uint32_t PeerAddress = 0;
  uint16_t PeerPort = 0;
};

constexpr uint32_t kBroadcastIp = 0xFFFFFFFFu;

inline uint32_t NoIpAddress() {
  return 0;
}
std::string IpToStr(uint32_t ip);
uint32_t StrToIp(std::string_view text);
inline bool IsBroadcastIp(uint32_t ip) {
  return ip == kBroadcastIp;
}
// Whether a list of dotted IPv4 addresses separated by blanks, commas or semicolons holds the address; an
// empty list (no address in it) allows every address. The allowed peers of a server connection.
bool IpListAllows(std::string_view list, uint32_t address);
bool SameSubnet(uint32_t a, uint32_t b, uint32_t mask);
uint32_t DefaultNetMask(uint32_t ip);
void ClearEndpoint(TIpEndpoint& e);
bool SameIpEndpoint(const TIpEndpoint& a, const TIpEndpoint& b);
std::string IpPortToStr(const TIpEndpoint& e);
void StrToIpPort(std::string_view text, TIpEndpoint& e);
// Reply code of a three-digit protocol answer line ("250 OK" 250, "250-SIZE" 0).
int ReplyCode(std::string_view line);

uint16_t GetU16BE(const uint8_t* p);
uint32_t GetU32BE(const uint8_t* p);
uint32_t GetU32LE(const uint8_t* p);  // least significant byte first
inline uint32_t BytesToU32BE(const uint8_t* p) {
  return GetU32BE(p);
}
void PutU16BE(uint8_t* p, uint16_t v);
void PutU32BE(uint8_t* p, uint32_t v);
inline void StoreU32BE(uint8_t* p, uint32_t v) {
  PutU32BE(p, v);
}
inline bool BoolOf(int64_t n) {
  return n != 0;
}
inline bool EqualInt(int64_t a, int64_t b) {
  return a == b;
}

// ---------------------------------------------------------------------------------------------------------
// Serial line settings

enum : uint8_t { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
enum : uint8_t { kLineRS485 = 0x01, kLineRtsCts = 0x08, kLineDTR = 0x10, kLineDCD = 0x20 };
constexpr int kSpeedCount = 18;

struct TLineSettings {
  std::string PortName;  // "COM"/"PIPE" and the number, at most 15 characters; empty for none
  uint16_t PortNumber = 0;
  bool Pipe = false;
  uint8_t SpeedIndex = 0;  // 0..17
  uint8_t Parity = kParityNone;
  bool EightBits = false;
  bool TwoStopBits = false;
  uint8_t Options = 0;
  bool operator==(const TLineSettings&) const = default;
};

int32_t SpeedBauds(int index);  // 0 outside 0..17
void ParseSerialSettings(std::string_view text, TLineSettings& record);
void ParseBusLineSettings(std::string_view text, TLineSettings& record);
void ParseModulePortParams(std::string_view text, TLineSettings& record);
void ParseKedaPortParams(std::string_view text, TLineSettings& record);
inline uint32_t AllSpeedsMask() {
  return 0x3FFFF;
}
inline uint32_t ModulePortSpeedsMask() {
  return 0x17F;
}
inline uint32_t KedaPortSpeedsMask() {
  return 0x3B7F;
}
std::string SerialSettingsText(const TLineSettings& record);
std::string PortSpeedText(const TLineSettings& record);
std::string LineParamsText(const TLineSettings& record);
std::string PortNameText(const TLineSettings& record);
std::string BaudText(int index);
std::string ParityText(int parity, bool translated);
std::string DataBitsText(bool eight, bool short_form);
std::string StopBitsText(bool two, bool short_form);
std::string LineOptionsText(uint8_t options);

// ---------------------------------------------------------------------------------------------------------
// Small texts and 48-member sets

std::string SendStateText(int n);
std::string RoleText(int n);
int ClampRole(int n);
std::string ConnectionKindText(int n);
std::string PeerKindText(int n);

// Member i is bit i mod 8 of byte i div 8, members 0..47.
using TSet48 = std::array<uint8_t, 6>;
bool SetHas(const TSet48& set, int member);
void SetAdd(TSet48& set, int member);
bool SetIsEmpty(const TSet48& set);
int FilterBySet(int value, const TSet48& set);
bool SetsIntersect(const TSet48& a, const TSet48& b);

// ---------------------------------------------------------------------------------------------------------
// Phone numbers

// The characters a modem dials: digits, + * # A-D , @ P T W (either case for the letters).
bool IsDialCharacter(char c);
// The dial characters of a text, letters in upper case; every other character is dropped.
std::string DialCharacters(std::string_view text);

// ---------------------------------------------------------------------------------------------------------
// SMS records and the SMS queue

// An SMS record as its 214 bytes: kind (every sender sets 1), a 32-bit field left 0, the recipient number
// (short string, 47 characters) and the message text (short string, 160 characters).
class TSmsRecord {
 public:
  static constexpr size_t kSize = 214;
  static constexpr size_t kMaxRecipient = 47;
  static constexpr size_t kMaxText = 160;
  TSmsRecord() { Bytes.fill(0); }
  uint8_t Kind() const { return Bytes[0]; }
  void SetKind(uint8_t k) { Bytes[0] = k; }
  uint32_t Field() const;
  void SetField(uint32_t v);
  std::string Recipient() const;
  void SetRecipient(std::string_view s);
  std::string Text() const;
  void SetText(std::string_view s);
  std::array<uint8_t, kSize> Bytes;
};

void ClearSmsRecord(TSmsRecord& record);

// First-in first-out queue of SMS records held back to back in the buffer.
class TStackSMS : public TBuffer {
 public:
  explicit TStackSMS(uint32_t capacity);
  uint32_t Capacity() const { return capacity_; }
  uint32_t Count() const;
  uint32_t FreeSlots() const;
  bool Push(const TSmsRecord& record);
  bool Pop(TSmsRecord& record, bool remove);
  // The buffer is emptied and its memory released.
  void Reset() override;

 private:
  uint32_t capacity_;
};
