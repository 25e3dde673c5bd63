// The IEC 60870-5-104 codec: APDUs cut out of a received byte stream by their length octet, the control
// field of I, S and U frames, the ASDU header (type, qualifier, cause of transmission, common address) in
// the octet sizes a connection sets, information object addresses, and the frames the outstation sends.
// Bounded and free of nodes: every read is checked against the octets present and nothing is allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace iec104 {

constexpr uint8_t kStartOctet = 0x68;
constexpr size_t kLengthMax = 253;            // octets after the length octet
constexpr size_t kApduMax = 2 + kLengthMax;   // a whole APDU
constexpr size_t kApduMin = 6;                // start, length and the control field
constexpr uint16_t kSequenceModulo = 32768;   // N(S) and N(R) run 0..32767
constexpr uint16_t kBroadcastAddress1 = 255;  // common address of one octet
constexpr uint16_t kBroadcastAddress2 = 65535;

// U-frame functions (octet 3 of the control field).
enum : uint8_t {
  kStartDtAct = 0x07,
  kStartDtCon = 0x0B,
  kStopDtAct = 0x13,
  kStopDtCon = 0x23,
  kTestFrAct = 0x43,
  kTestFrCon = 0x83,
};

// Causes of transmission.
enum : uint8_t {
  kCauseSpontaneous = 3,
  kCauseActivation = 6,
  kCauseActivationCon = 7,
  kCauseDeactivation = 8,
  kCauseDeactivationCon = 9,
  kCauseActivationTerm = 10,
  kCauseInterrogated = 20,  // 20..36: by station, groups 1..16
  kCauseUnknownType = 44,
  kCauseUnknownCause = 45,
  kCauseUnknownAddress = 47,
};

// Type identifications the outstation serves.
enum : uint8_t {
  kTypeSingleCommand = 45,
  kTypeSetPointScaled = 49,
  kTypeSetPointFloat = 50,
  kTypeBitstringCommand = 51,
  kTypeInterrogation = 100,
  kTypeCounterInterrogation = 101,
  kTypeRead = 102,
  kTypeClockSync = 103,
};

// ---- cutting APDUs out of received bytes
enum TCutResult : uint8_t {
  kCutNeedMore = 0,  // no whole APDU yet: keep the bytes (at most one APDU's worth)
  kCutApdu = 1,      // an APDU of `Consumed` octets
  kCutSkipped = 2,   // octets before a start octet: drop `Consumed`
  kCutShort = 3,     // an APDU under 6 octets: drop `Consumed`
  kCutRefused = 4,   // a length over 253: drop the start octet and look for the next one
};

struct TCut {
  TCutResult Result = kCutNeedMore;
  size_t Consumed = 0;
};

// The first APDU of the bytes, or what to drop before it. An APDU over several reads waits for its last
// octet; several APDUs of one read are cut one at a time.
TCut CutApdu(std::span<const uint8_t> bytes);

// ---- control field
enum TFrameKind : uint8_t { kFrameI = 0, kFrameS = 1, kFrameU = 3 };

struct TControl {
  TFrameKind Kind = kFrameI;
  uint16_t SendSeq = 0;     // N(S) of an I-frame
  uint16_t ReceiveSeq = 0;  // N(R) of an I- or S-frame
  uint8_t Function = 0;     // of a U-frame
};

// The control field of an APDU of at least 6 octets.
TControl ReadControl(std::span<const uint8_t> apdu);

using TShortFrame = std::array<uint8_t, kApduMin>;
TShortFrame BuildU(uint8_t function);
TShortFrame BuildS(uint16_t receive_seq);
// The six octets that start an I-frame whose ASDU has `asdu_size` octets (at most 249).
TShortFrame BuildIHeader(size_t asdu_size, uint16_t send_seq, uint16_t receive_seq);

// ---- ASDU
// Octet sizes of the cause of transmission (1..2), the common address (1..2) and the information object
// address (1..3).
struct TLayout {
  uint8_t CauseSize = 2;
  uint8_t CommonSize = 2;
  uint8_t IoaSize = 3;
  // Type, qualifier, cause and common address.
  size_t HeaderSize() const { return 2u + CauseSize + CommonSize; }
  uint16_t Broadcast() const { return CommonSize == 1 ? kBroadcastAddress1 : kBroadcastAddress2; }
};

struct TAsduHeader {
  uint8_t Type = 0;
  uint8_t Qualifier = 0;
  uint8_t Cause = 0;  // the cause octet as received (with its P/N and test bits)
  uint8_t Originator = 0;
  uint16_t Common = 0;
  bool Broadcast = false;
  size_t ObjectAt = 0;  // offset in the APDU of the first information object address
};

// The ASDU header of an I-frame APDU; false when the APDU is too short for it.
bool ReadAsduHeader(std::span<const uint8_t> apdu, const TLayout& layout, TAsduHeader& out);
// The little-endian number of `size` octets at `at`; false when they are not all there.
bool ReadNumber(std::span<const uint8_t> bytes, size_t at, size_t size, uint32_t& out);
// Appends the `size` low octets of the value, least significant first; answers the new end.
size_t PutNumber(std::span<uint8_t> out, size_t at, uint32_t value, size_t size);

// Octets after the information object address of the objects of a received type: 1 SCO, 3 SVA + QOS,
// 5 float + QOS, 4 BSI, 1 QOI or QCC, 7 CP56Time2a; 1 for any other type (the octet echoed with cause 44).
size_t ReceivedElementSize(uint8_t type);

}  // namespace iec104
