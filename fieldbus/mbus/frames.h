// The M-Bus link codec (EN 13757-2): the requests a master sends, and the answers cut out of the bytes a
// serial line delivers. Bounded and free of nodes: a request fits a fixed frame, the reassembly of answers
// keeps at most kReassemblyMax bytes (noise that never completes a frame is dropped there), and an answer is
// read in place.
//
// Frames: a single character E5; a short frame 10 C A CS 16; a long frame 68 L L 68 C A CI data CS 16, L
// counting C, A, CI and the data; the extended frame of a radio receiver's device list D8 Llo Lhi D8 C A
// (CI and data: L bytes) CS 16. CS is the 8-bit sum of the bytes from C to the last data byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mbus {

constexpr uint8_t kAck = 0xE5;
constexpr uint8_t kStartShort = 0x10;
constexpr uint8_t kStartLong = 0x68;
constexpr uint8_t kStartExtended = 0xD8;
constexpr uint8_t kStop = 0x16;

// Control fields.
constexpr uint8_t kCtrlSndNke = 0x40;
constexpr uint8_t kCtrlSndUd = 0x53;
constexpr uint8_t kCtrlSndUdFcb = 0x73;
constexpr uint8_t kCtrlReqUd2 = 0x5B;
constexpr uint8_t kCtrlReqUd2Fcb = 0x7B;
// CI fields.
constexpr uint8_t kCiReset = 0x50;
constexpr uint8_t kCiData = 0x51;
constexpr uint8_t kCiSelect = 0x52;
constexpr uint8_t kCiVariableAnswer = 0x72;
constexpr uint8_t kCiFixedAnswer = 0x76;
// The address of the meter selected by its secondary address.
constexpr uint8_t kAddressSelected = 0xFD;

// A long frame carries at most 252 data bytes after C, A and CI.
constexpr size_t kLongDataMax = 252;
constexpr size_t kFrameMax = kLongDataMax + 9;
// What the reassembly keeps at most: an extended frame of 256 radio-list entries of 9 bytes and its header
// fit; more bytes without a complete frame are line noise.
constexpr size_t kReassemblyMax = 2560;

// One request, held in place.
struct TFrame {
  std::array<uint8_t, kFrameMax> Bytes{};
  size_t Size = 0;
  std::span<const uint8_t> View() const { return {Bytes.data(), Size}; }
};

// The 8-bit sum of the bytes.
uint8_t CheckSum(std::span<const uint8_t> bytes);

// The bytes in hexadecimal separated by "|" (the trace form).
std::string HexBars(std::span<const uint8_t> bytes);

// ---- requests
void BuildShortFrame(uint8_t c, uint8_t a, TFrame& out);
// False (nothing built) for more than kLongDataMax data bytes.
bool BuildLongFrame(uint8_t c, uint8_t a, uint8_t ci, std::span<const uint8_t> data, TFrame& out);

// SND_NKE: 10 40 A.
void RequestSndNke(uint8_t address, TFrame& out);
// REQ_UD2: 10 7B A or 10 5B A.
void RequestReqUd2(uint8_t control, uint8_t address, TFrame& out);
// Application reset 53 A 50, with the sub-code 00 when asked.
void RequestReset(uint8_t address, bool sub_code, TFrame& out);
// Readout selection of every value: 53 A 51, twelve FF, 08 7E.
void RequestReadoutSelection(uint8_t address, TFrame& out);
// A new primary address: 73 A 51 01 7A NN.
void RequestSetPrimary(uint8_t address, uint8_t new_address, TFrame& out);
// The same to the meter of a secondary address: 73 FD 51, the identification (4), FF FF FF FF, 01 7A NN.
void RequestSetPrimarySecondary(uint32_t identification, uint8_t new_address, TFrame& out);
// Selection 53 FD 52: identification (4), manufacturer (2), version, medium; with `fabrication` the record
// 0C 78 and that number (4) follow.
void RequestSelect(uint32_t identification, uint16_t manufacturer, uint8_t version, uint8_t medium,
                   const uint32_t* fabrication, TFrame& out);
// Reset of the selected meter: 53 FD 50.
void RequestResetSelected(TFrame& out);
// Reset of the selected meter with its identification: 73 FD 50, identification (4), FF FF FF FF.
void RequestResetWithIdentification(uint32_t identification, TFrame& out);
// The device list of a radio receiver: 53 FD 50 B1 00.
void RequestRadioList(TFrame& out);
// One value written: 73 A 51 0F 7F, the position, then the value byte when there is one. L counts the value
// byte (7 with it, 6 without).
void RequestExport(uint8_t address, uint8_t position, const uint8_t* value, TFrame& out);

// ---- answers
enum TAnswerKind : uint8_t { kAnswerNone = 0, kAnswerAck, kAnswerShort, kAnswerLong, kAnswerExtended };

// An answer read in place in the reassembled bytes.
struct TAnswer {
  TAnswerKind Kind = kAnswerNone;
  uint8_t C = 0;
  uint8_t A = 0;
  uint8_t CI = 0;
  // Long frames: the data after CI. Extended frames: the bytes after the first 0F of the content (none when
  // there is no 0F).
  std::span<const uint8_t> Data;
};

enum TCutResult : uint8_t {
  kCutNeedMore = 0,  // keep the bytes and wait
  kCutAnswer = 1,    // a checked answer
  kCutRefused = 2,   // a frame that fails its check or its form: drop the bytes (Marker tells why)
  kCutIgnored = 3,   // bytes that start no frame this master knows: drop them
};

struct TCut {
  TCutResult Result = kCutNeedMore;
  const char* Marker = "";
};

// Reads the reassembled bytes as one answer. A frame is complete when the last byte is 16 and the length is
// the one the frame announces (a lone E5 is complete by itself); bytes that end with 16 before the announced
// length wait for more. A frame longer than it announces, with a bad check sum (short frames included) or
// with unequal L bytes is refused; bytes that do not start with E5, 10, 68 or D8 are ignored.
TCut CutAnswer(std::span<const uint8_t> bytes, TAnswer& out);

// The reassembly of one serial line: received chunks collect until they form an answer.
class TReassembly {
 public:
  // Appends a chunk (a chunk that is exactly E5 starts afresh: it is the acknowledgement, whatever came
  // before). False when the bytes had to be dropped because the buffer was full.
  bool Append(std::span<const uint8_t> chunk);
  std::span<const uint8_t> View() const { return {bytes_.data(), size_}; }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

 private:
  std::array<uint8_t, kReassemblyMax> bytes_{};
  size_t size_ = 0;
};

}  // namespace mbus
