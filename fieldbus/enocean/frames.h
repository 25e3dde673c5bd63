// The EnOcean serial codec: the frames of the two serial protocols of a radio receiver, cut byte by byte
// into telegram records, and the frames the system sends. Bounded and free of nodes: a receive buffer holds
// at most kFrameMax bytes and a record kVldMax data bytes of a variable-length telegram.
//
// ESP3: 55, data length (2 bytes, big-endian), optional length, packet type, CRC8H over the four bytes
// before it, the data, the optional data, CRC8D over data and optional data. ESP2: A5 5A, the header byte
// (H_SEQ in bits 7..5, LENGTH in bits 4..0), ORG, four data bytes (DATA_BYTE3 first), the sender ID (most
// significant first), the status and the low byte of the sum of the eleven bytes from the header on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Results of the byte parsers (20 is the system's "CRC Error").
constexpr uint8_t kEnOceanFrameDone = 0;
constexpr uint8_t kEnOceanFrameMore = 1;
constexpr uint8_t kEnOceanFrameBad = 20;

// Radio telegram types: ESP3 RORG, and the ESP2 ORG of the same telegrams.
constexpr uint8_t kRorgRps = 0xF6;
constexpr uint8_t kRorg1bs = 0xD5;
constexpr uint8_t kRorg4bs = 0xA5;
constexpr uint8_t kRorgVld = 0xD2;
constexpr uint8_t kRorgUte = 0xD4;
constexpr uint8_t kOrgRps = 5;
constexpr uint8_t kOrg1bs = 6;
constexpr uint8_t kOrg4bs = 7;
constexpr uint8_t kOrgBaseId = 0x98;

// ESP3 packet types.
constexpr uint8_t kEsp3Radio = 1;
constexpr uint8_t kEsp3Response = 2;
constexpr uint8_t kEsp3Command = 5;

namespace enocean {
constexpr size_t kFrameMax = 255;
constexpr size_t kVldMax = 15;
constexpr size_t kEsp2Size = 14;
constexpr uint16_t kInterByteMs = 2000;
constexpr uint8_t kEsp3Sync = 0x55;
// Sync byte, data length (2), optional length, packet type: the bytes the header check covers and before.
constexpr size_t kEsp3HeadBeforeCrc = 5;
}  // namespace enocean

// One received telegram, as the parsers, the socket, the site and the devices exchange it.
struct TEnOceanTelegram {
  uint8_t Header = 0;  // ESP2 header byte
  uint8_t Type = 0;    // RORG or ORG; the return code of an ESP3 response
  uint8_t Db0 = 0;     // the last 4BS data byte; the return code of an ESP3 response
  uint8_t Db1 = 0;
  uint8_t Db2 = 0;
  uint8_t Db3 = 0;  // the first 4BS data byte, the only byte of RPS and 1BS
  uint32_t SenderId = 0;
  uint8_t Status = 0;
  uint8_t Rssi = 255;  // dBm below zero; 255 unknown
  uint8_t VldLength = 0;
  std::array<uint8_t, enocean::kVldMax> Vld{};
  // How the frame came: the ESP3 packet type (0 for ESP2) and its received check byte (CRC8D or checksum).
  uint8_t Packet = 0;
  uint8_t Check = 0;

  // DB3..DB0 as one number, DB3 most significant.
  uint32_t Data() const {
    return static_cast<uint32_t>(Db3) << 24 | static_cast<uint32_t>(Db2) << 16 | Db1 << 8 | Db0;
  }
  bool Is4bs() const { return Type == kRorg4bs || Type == kOrg4bs; }
};

// CRC-8 of ESP3: polynomial 0x07, initial value 0, no reflection, no final XOR.
uint8_t EnOceanCrc8(std::span<const uint8_t> bytes);
// The low byte of the sum of the bytes.
uint8_t Esp2Checksum(std::span<const uint8_t> bytes);

// A receive buffer: the frame from its sync byte on.
struct TEnOceanBuffer {
  std::array<uint8_t, enocean::kFrameMax> Bytes{};
  size_t Size = 0;
  std::span<const uint8_t> View() const { return {Bytes.data(), Size}; }
  void Clear() { Size = 0; }
  void Append(uint8_t b) {
    if (Size < Bytes.size()) Bytes[Size++] = b;
  }
};

// The ESP3 receive state: the buffer, the step (1 hunt .. 6 data check) and the lengths announced.
struct TEsp3Receiver {
  TEnOceanBuffer Buffer;
  uint8_t State = 1;
  uint16_t DataLength = 0;
  uint8_t OptionalLength = 0;
  void Reset() {
    State = 1;
    Buffer.Clear();
  }
};

// One byte of an ESP3 stream: kEnOceanFrameMore, kEnOceanFrameDone with the record filled, or
// kEnOceanFrameBad (CRC8D mismatch, an unknown packet type or RORG, a telegram too short for its type or a
// VLD telegram of more than kVldMax data bytes). A header whose CRC8H fails is dropped silently and searched
// again from its second byte for a 55 that starts the next frame; a header that announces no data or a frame
// longer than kFrameMax is dropped silently and the hunt for 55 starts again.
uint8_t ParseEsp3Byte(uint8_t byte, TEsp3Receiver& receiver, TEnOceanTelegram& out);
// One byte of an ESP2 stream (the buffer holds the frame so far); `stc` reads a 1BS telegram's data byte as
// the receivers of that type place it.
uint8_t ParseEsp2Byte(uint8_t byte, TEnOceanBuffer& buffer, bool stc, TEnOceanTelegram& out);

// Whether b repeats a: same type (ORG 7 and RORG A5 alike), sender, four data bytes, high status nibble and
// variable-length data.
bool SameTelegram(const TEnOceanTelegram& a, const TEnOceanTelegram& b);

// A frame the system sends.
struct TEnOceanFrame {
  std::array<uint8_t, 32> Bytes{};
  size_t Size = 0;
  std::span<const uint8_t> View() const { return {Bytes.data(), Size}; }
};

// The request for the receiver's base ID.
TEnOceanFrame BuildBaseIdRequest(bool esp3);
// A radio telegram sent for the sender ID: the type byte and DB3..DB0 (`data`); ESP3 addresses it to
// `destination` (the sender of the telegram answered).
TEnOceanFrame BuildAnswerFrame(bool esp3, std::span<const uint8_t, 5> data, uint32_t sender,
                               uint32_t destination);

// ---- trace texts
// The bytes in hexadecimal with "|" between them.
std::string EnOceanHexBars(std::span<const uint8_t> bytes);
// A received ESP3 radio telegram or response.
std::string FormatEsp3Trace(const TEnOceanTelegram& t);
// An ESP2 frame, received or sent.
std::string FormatEsp2Trace(const TEnOceanTelegram& t, uint8_t checksum);
// A sent ESP3 radio telegram (its own bytes).
std::string FormatEsp3SentTrace(const TEnOceanFrame& frame);
// An ESP2 frame's bytes read back into a record (no check): for the traces of frames sent.
TEnOceanTelegram ReadEsp2Frame(std::span<const uint8_t, enocean::kEsp2Size> frame, bool stc);
