// The SNMP codec: the Basic Encoding Rules subset that SNMPv1 and SNMPv2c messages use, and the messages
// themselves. Every reader takes the received bytes and a read position that it advances, and is bounded:
// a length that would read past the end, a length field of more than four bytes, a sub-identifier above
// 32 bits, an object identifier of more than 128 sub-identifiers are refused (false), never read; of a
// message with more than 64 bindings none is kept (the agent answers it tooBig). Lengths are read and written
// in both the short and the long form, so a message is not limited to 127 bytes per element. Decoded values
// are handed on as texts of at most 255 characters with their tag; the protocol converts them where it needs
// numbers. No nodes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tags of the elements (universal and SNMP application tags); bit 0x20 marks a constructed element.
enum : uint8_t {
  kBerBoolean = 0x01,
  kBerInteger = 0x02,
  kBerBitString = 0x03,
  kBerOctetString = 0x04,
  kBerNull = 0x05,
  kBerOid = 0x06,
  kBerEnumerated = 0x0A,
  kBerSequence = 0x30,
  kBerIpAddress = 0x40,
  kBerCounter32 = 0x41,
  kBerGauge32 = 0x42,
  kBerTimeTicks = 0x43,
  kBerOpaque = 0x44,
  kBerUInteger32 = 0x47,
  kBerConstructed = 0x20,
};

// PDU tags.
enum : uint8_t {
  kSnmpGetRequest = 0xA0,
  kSnmpGetNextRequest = 0xA1,
  kSnmpGetResponse = 0xA2,
  kSnmpSetRequest = 0xA3,
  kSnmpTrapV1 = 0xA4,
  kSnmpGetBulkRequest = 0xA5,
  kSnmpInformRequest = 0xA6,
  kSnmpTrapV2 = 0xA7,
  kSnmpReport = 0xA8,
};

// The exception values of SNMPv2 bindings (context tags, empty content).
enum : uint8_t { kSnmpNoSuchObject = 0x80, kSnmpNoSuchInstance = 0x81, kSnmpEndOfMibView = 0x82 };

// Error statuses of a response.
enum : int32_t {
  kSnmpNoError = 0,
  kSnmpTooBig = 1,
  kSnmpNoSuchName = 2,
  kSnmpGenErr = 5,
  kSnmpNotWritable = 17
};

// Message versions: SNMPv1 and SNMPv2c.
enum : int32_t { kSnmpVersion1 = 0, kSnmpVersion2c = 1 };

constexpr size_t kBerTextMax = 255;        // an element's text
constexpr size_t kOidSubIdMax = 128;       // sub-identifiers of one object identifier
constexpr size_t kSnmpBindingMax = 64;     // bindings of one message
constexpr size_t kSnmpCommunityMax = 255;  // a community longer than this is refused
// The largest message the system builds; a response that would be larger is answered tooBig.
constexpr size_t kSnmpMessageMax = 4096;

// ---- BER primitives

// Appends the base-128 form of one sub-identifier: most significant group first, bit 7 on every byte but
// the last (0 -> 00, 127 -> 7F, 128 -> 81 00).
void EncodeSubIdentifier(uint32_t value, std::string& out);
// Reads one sub-identifier at pos; false when it runs past the end or above 32 bits.
bool DecodeSubIdentifier(std::string_view data, size_t& pos, uint32_t& value);
// Reads the length field at pos (short form, or long form with 0..4 length bytes); false when it is cut
// or longer than four bytes. The length itself is not checked against the data.
bool DecodeLength(std::string_view data, size_t& pos, uint32_t& length);
// Reads a tag byte and a length and checks that the content lies within the data; pos is left on the
// first content byte. Multi-byte tags (low five bits all set) are refused.
bool ReadHeader(std::string_view data, size_t& pos, uint8_t& tag, uint32_t& length);
// Reads one element as text: tag 5 and an empty text when no byte is left (pos unchanged, true). A
// constructed element leaves pos on its first inner element and gives its raw content (cut at 255); a
// primitive one is consumed and rendered by BerValueText. False, with the tag read and an empty text,
// when the header is bad or the content runs past the end (pos then stays where it was).
bool ReadElement(std::string_view data, size_t& pos, uint8_t& tag, std::string& text);
// The text of a primitive element's content by its tag: BOOLEAN, INTEGER, ENUMERATED signed decimal;
// Counter32, Gauge32, TimeTicks, UInteger32 the unsigned 32-bit value in decimal; an object
// identifier dotted; IpAddress four decimals with dots; NULL empty; anything else the bytes as they are.
// Cut at 255 characters.
std::string BerValueText(uint8_t tag, std::string_view content);
// The dotted text of an object identifier's content bytes (the first sub-identifier split into two arcs
// as X.690 says); false for a cut or oversized sub-identifier or more than 128 sub-identifiers.
bool OidBytesToText(std::string_view content, std::string& text);

// Parses a dotted object identifier ("1.3.6.1.2.1.1.5.0", a leading dot allowed); false for an empty
// text, an empty or non-numeric arc, an arc above 32 bits, fewer than two or more than 128 arcs, a first
// arc above 2 or a second arc of 40 or more under arcs 0 and 1.
bool ParseOid(std::string_view text, std::vector<uint32_t>& arcs);
// The content bytes of an object identifier from its dotted text (the first two arcs folded into one
// sub-identifier); false when ParseOid refuses the text.
bool OidTextToBytes(std::string_view text, std::string& out);
// The canonical dotted text of an object identifier (no leading dot); false when ParseOid refuses it.
bool NormalizeOid(std::string_view text, std::string& out);
// Orders two identifiers arc by arc, a prefix first: negative, 0 or positive.
int CompareOid(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// Writers (lengths in the shortest form: short below 128, else long).
void AppendLength(std::string& out, size_t length);
void AppendElement(std::string& out, uint8_t tag, std::string_view content);
// The content of a two's-complement integer in as few bytes as the value needs (300 -> 01 2C, -5 -> FB).
std::string BerIntegerContent(int64_t value);
// The content of an unsigned 32-bit value (a leading 00 when bit 7 of the first byte would be set).
std::string BerUnsignedContent(uint32_t value);

// ---- SNMP messages

// One variable binding: the object identifier as dotted text, the value's tag and its content bytes.
struct TSnmpBinding {
  std::string Oid;
  uint8_t Tag = kBerNull;
  std::string Content;

  // The value as text (BerValueText).
  std::string Text() const { return BerValueText(Tag, Content); }
};

// A message of version 1 or 2c. For a GetBulkRequest the two error fields hold non-repeaters and
// max-repetitions; for an SNMPv1 Trap-PDU the request fields stay 0 and only the bindings are read.
struct TSnmpMessage {
  int32_t Version = kSnmpVersion1;
  std::string Community;
  uint8_t Pdu = kSnmpGetRequest;
  int32_t RequestId = 0;
  int32_t ErrorStatus = 0;
  int32_t ErrorIndex = 0;
  std::vector<TSnmpBinding> Bindings;
  // A received message with more than kSnmpBindingMax bindings: every one was checked but none is kept in
  // Bindings; BindingList holds the content of the list as it came, for the tooBig answer.
  bool TooManyBindings = false;
  std::string BindingList;
};

// Decodes one whole message: the outer SEQUENCE must cover the data exactly; version, community, a PDU
// tag of 0xA0..0xA8, the request fields and the binding list are read within their elements. Anything
// else (another layout such as SNMPv3, a cut or overlong element, a bad object identifier) answers false
// and the message is dropped. More than kSnmpBindingMax bindings mark the message TooManyBindings.
bool DecodeSnmpMessage(std::string_view data, TSnmpMessage& out);
// Encodes a message (PDU layout of every PDU but the SNMPv1 trap); false when a binding's identifier does
// not parse or the message would exceed kSnmpMessageMax.
bool EncodeSnmpMessage(const TSnmpMessage& message, std::string& out);
// The tooBig answer to a request (RFC 1157 4.1.2, RFC 3416 4.2.1): a GetResponse with the request's
// version, community and id, error-status tooBig and error-index 0. An SNMPv1 answer carries the request's
// bindings as they came, an SNMPv2c answer none; a v1 answer whose bindings would exceed kSnmpMessageMax
// goes without them.
bool EncodeSnmpTooBig(const TSnmpMessage& request, std::string& out);
// Encodes a message whose bindings past the first `kept` may be left out (the repetitions of a GetBulk
// answer): the trailing ones are dropped until the message fits kSnmpMessageMax. False when even the
// first `kept` bindings do not fit or an identifier does not parse.
bool EncodeSnmpMessageFitting(TSnmpMessage& message, size_t kept, std::string& out);

// The shape of a GetBulk answer (RFC 3416, 4.2.3): the first NonRepeaters bindings of the request are
// answered once, the Repeaters that follow them Repetitions times each, row after row. Negative fields
// count as 0 and every figure is bounded so that the answer never holds more than kSnmpBindingMax
// bindings.
struct TSnmpBulkPlan {
  size_t NonRepeaters = 0;
  size_t Repeaters = 0;
  size_t Repetitions = 0;
};
TSnmpBulkPlan PlanSnmpBulk(const TSnmpMessage& request);

// The leading bindings of an SNMPv2 trap (RFC 3416, 4.2.6): sysUpTime.0 with the time since the start in
// hundredths of a second, then snmpTrapOID.0 naming the notification; the objects follow. False when the
// notification's identifier does not parse.
bool MakeSnmpV2TrapBindings(uint32_t uptime_hundredths, std::string_view notification,
                            std::vector<TSnmpBinding>& out);

// Identifiers of the trap's leading bindings.
constexpr const char* kSnmpOidSysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char* kSnmpOidTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
