// The IEC 60870-5-102 codec of the master: FT1.2 frames (fixed, variable, the single character 0xE5) with
// link and common addresses of a configured size and an optional checksum, the cutting of received frames
// out of the received bytes, and the reading of the answers' objects (configuration, periods, alarm group,
// instantaneous values) into the values of a meter site.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace iec102 {

constexpr uint8_t kStartFixed = 0x10;
constexpr uint8_t kStartVariable = 0x68;
constexpr uint8_t kEnd = 0x16;
constexpr uint8_t kAck = 0xE5;
// Control field bits of the frames the master sends.
constexpr uint8_t kPrm = 0x40;
constexpr uint8_t kFcb = 0x20;
constexpr uint8_t kFcv = 0x10;
// Functions sent and answered.
enum : uint8_t {
  kFuncResetLink = 0,
  kFuncUserData = 3,
  kFuncLinkStatus = 9,
  kFuncClass2 = 11,
};
enum : uint8_t {
  kAnsAck = 0,
  kAnsBusy = 1,
  kAnsUserData = 8,
  kAnsNoData = 9,
  kAnsStatus = 11,
};
constexpr size_t kFrameMax = 256;
constexpr size_t kReceiveMax = 512;

struct TSettings {
  uint8_t LinkSize = 2;  // 0..2
  uint8_t AsduSize = 2;  // 1..2
  bool Checksum = true;
};

// A frame to send.
struct TFrame {
  std::array<uint8_t, kFrameMax> Bytes{};
  size_t Size = 0;
  std::span<const uint8_t> View() const { return {Bytes.data(), Size}; }
};

void BuildFixed(uint8_t control, uint16_t link, const TSettings& s, TFrame& out);
// Variable frame: objects are the bytes after the record address (at most what fits the frame).
void BuildVariable(uint8_t control, uint16_t link, uint8_t type, uint8_t count, uint8_t cause,
                   uint16_t common, uint8_t record, std::span<const uint8_t> objects, const TSettings& s,
                   TFrame& out);

// What a reception gives.
enum TCutResult : uint8_t { kCutWait, kCutFrame, kCutChecksum, kCutDropped };

// The receive accumulation buffer. A frame taken gives the bytes from C up to the last byte before the
// checksum (the single character 0xE5 gives itself).
class TReceiver {
 public:
  TCutResult Receive(std::span<const uint8_t> chunk, const TSettings& s);
  std::span<const uint8_t> Frame() const { return {frame_.data(), frame_size_}; }
  std::span<const uint8_t> Buffered() const { return {buffer_.data(), size_}; }
  void Clear() { size_ = 0; }

 private:
  std::array<uint8_t, kReceiveMax> buffer_{};
  size_t size_ = 0;
  std::array<uint8_t, kReceiveMax> frame_{};
  size_t frame_size_ = 0;
};

// The header of a variable frame taken by TReceiver (after C and the link address).
struct TAsdu {
  uint8_t Type = 0;
  uint8_t Count = 0;
  uint8_t Cause = 0;
  uint16_t Common = 0;
  uint8_t Record = 0;
  std::span<const uint8_t> Objects;
};
// False when the frame is too short for the header.
bool ReadAsdu(std::span<const uint8_t> frame, const TSettings& s, TAsdu& out);

// The identification of answer 142.
struct TConfiguration {
  char Manufacturer = 0;
  std::string Model;
  uint8_t Software = 0;
  uint32_t Serial = 0;
  int32_t ProtocolDate = 0;
  uint8_t Battery = 0;
};

// What the objects of an answer give: the value i (0..27 of the site) as an integer, a double or a Boolean,
// the mode of answer 151 and the identification of answer 142.
struct TValueSink {
  std::function<void(int, int32_t)> Integer;
  std::function<void(int, double)> Real;
  std::function<void(int, bool)> Boolean;
  std::function<void(uint8_t)> Mode;
  std::function<void(const TConfiguration&)> Configuration;
};
// Reads the objects of an answer of type 142, 151, 157 or 163 (another type gives nothing); an object of
// another address, or one cut short, ends the reading.
void ReadObjects(uint8_t type, std::span<const uint8_t> objects, const TValueSink& sink);

}  // namespace iec102
