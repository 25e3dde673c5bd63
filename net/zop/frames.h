// The ZOP link codec: a message is cut into segments that fit the circuit's largest frame, each segment
// protected by a CRC-16/MODBUS and framed with STX/ETX, the bytes 0x02, 0x03 and 0x10 escaped by DLE; the
// receiving side cuts frames out of the byte stream, checks them and puts the segments of one message back
// together in order. Free of nodes; every read is checked against the bytes present and every buffer is
// bounded (kRawMax, kMessageMax).
//
// Segment: [0xFF, total length (4 bytes, least significant first)]* only on a first segment longer than
// the capacity, then the sequence field (short: bit 7 more-follows, bits 0-5 the number 0..63; long for 64
// and above: bit 7 more-follows, bit 6 set, bits 0-5 = bits 16-21, then bits 8-15 and 0-7), then the data.
// Frame: STX, the escaped segment and its CRC (least significant byte first), ETX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zop {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kLengthMark = 0xFF;
constexpr uint32_t kSequenceMax = 4194303;
// The largest frame a circuit is taken at (a host socket answers its send-buffer size); the smallest.
constexpr int kMaxFrameLimit = 65536;
constexpr int kMaxFrameFloor = 32;  // room for the length header, a long sequence field and data
// The largest message sent or put back together: a peer that announces or sends more loses the message.
constexpr size_t kMessageMax = 1u << 20;
// Received bytes kept while no ETX has come: more than a whole frame of the largest circuit is garbage.
constexpr size_t kRawMax = 2 * static_cast<size_t>(kMaxFrameLimit) + 16;
// The escape that asks a peer port to switch to ZOP (sent unframed): ESC "W20".
constexpr std::string_view kEscape = "\x1BW20";

// Data bytes a segment may carry, length header and sequence field included: (M - 2) / 2 - 2, M clamped
// to kMaxFrameFloor..kMaxFrameLimit.
size_t SegmentCapacity(int max_frame);

// CRC-16/MODBUS (reflected 0xA001, start 0xFFFF, no final XOR).
uint16_t Crc(const uint8_t* data, size_t size);

// Appends the sequence field.
void AppendSequence(std::string& out, uint32_t sequence, bool more);
// Appends STX, the segment and its CRC escaped, and ETX.
void AppendFrame(std::string& out, const uint8_t* segment, size_t size);

// Cuts one outgoing message into frames.
class TSegmenter {
 public:
  // The message to send; Start rewinds it. The bytes may be composed in place before Start.
  std::string& Message() { return message_; }
  void Start();
  // A message not yet fully cut.
  bool Busy() const { return position_ < message_.size(); }
  size_t Position() const { return position_; }
  // Cuts the next segment of the message and frames it into `out` (emptied first). False when nothing is
  // left. `length_header` tells whether the segment carries the length header.
  bool Next(int max_frame, std::string& out, bool& length_header);
  void Clear();

 private:
  std::string message_;
  std::string segment_;
  size_t position_ = 0;
  uint32_t sequence_ = 0;
};

// What one receive step did.
enum class TStep : uint8_t {
  kIdle,     // no whole frame waits
  kDropped,  // a frame was refused (no STX, bad CRC, trailing DLE, cut short, out of order, too long)
  kSegment,  // a segment was taken; the message goes on
  kMessage,  // the last segment was taken: Message() holds the whole message
};

// Puts received frames back together into messages.
class TReassembler {
 public:
  // Appends received bytes. When more than kRawMax bytes wait without an ETX, the oldest are dropped.
  void Feed(const uint8_t* data, size_t size);
  // Takes one frame out of the received bytes (the first ETX ends it, the first STX in it starts it).
  TStep Step();
  // The message of the last kMessage step (at least 2 bytes), valid until the next Step.
  const std::string& Message() const { return message_; }
  // Bytes of the message being put together (for progress).
  size_t Reassembled() const { return partial_.size(); }
  // The total length announced by the last length header, 0 when none.
  uint32_t Announced() const { return announced_; }
  size_t Waiting() const { return raw_.size() - raw_at_; }
  uint32_t Expected() const { return expected_; }
  void Clear();

 private:
  TStep Drop();
  std::string raw_;
  size_t raw_at_ = 0;
  std::string frame_;
  std::string partial_;
  std::string message_;
  uint32_t expected_ = 0;
  uint32_t announced_ = 0;
};

// A single frame (without the surrounding stream) unframed into its segment and checked: false when it is
// refused. The sequence and the data offset of the segment come back. Used by the reassembler and tests.
struct TSegment {
  uint32_t Sequence = 0;
  bool More = false;
  bool HasLength = false;
  uint32_t Length = 0;
  size_t DataAt = 0;  // offset of the data in the unescaped segment
};
// Unescapes `frame` (the bytes between STX and ETX) in place and checks its CRC; removes the CRC bytes.
bool UnescapeAndCheck(std::string& frame);
// Reads the length headers and the sequence field of an unescaped segment.
bool ReadSegment(std::string_view segment, TSegment& out);

// Names of message kinds and statuses as trace lines show them.
const char* KindName(uint8_t kind);  // 15 characters
const char* StatusName(uint8_t status);

}  // namespace zop
