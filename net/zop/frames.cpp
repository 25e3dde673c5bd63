/*
 * Turns messages into escaped, checksummed frames and back. On the way out, Next cuts one segment
 * per call, puts the sequence field in front of it and has AppendFrame wrap it. On the way in,
 * Feed only stores bytes, and each Step consumes at most one frame, unescapes it, reads its fields
 * and appends its data to the partial message. Both directions number the segments of a message
 * from 0, so a sender and a receiver agree without any other setup.
 */
#include "net/zop/frames.h"

#include <algorithm>
#include <cstring>

#include "kernel/checksums.h"

namespace zop {

size_t SegmentCapacity(int max_frame) {
  const int m = std::clamp(max_frame, kMaxFrameFloor, kMaxFrameLimit);
  // Sized for the worst case, where each byte of segment and CRC is escaped. For a frame of 1024
  // this gives 509, and 2 * (509 + 2) + 2 delimiters is 1024 again.
  return static_cast<size_t>((m - 2) / 2 - 2);
}

uint16_t Crc(const uint8_t* data, size_t size) {
  return Crc16Update(0xFFFF, data, size);
}

void AppendSequence(std::string& out, uint32_t sequence, bool more) {
  const uint8_t more_bit = more ? 0x80 : 0x00;
  // Sequence 5 with more to follow gives the single byte 0x85; sequence 300 with more to follow
  // gives 0xC0 0x01 0x2C.
  if (sequence <= 63) {
    out.push_back(static_cast<char>(more_bit | sequence));
    return;
  }
  out.push_back(static_cast<char>(more_bit | 0x40 | ((sequence >> 16) & 0x3F)));
  out.push_back(static_cast<char>((sequence >> 8) & 0xFF));
  out.push_back(static_cast<char>(sequence & 0xFF));
}

namespace {

void AppendEscaped(std::string& out, uint8_t b) {
  if (b == kStx || b == kEtx || b == kDle) {
    out.push_back(static_cast<char>(kDle));
    // The shifted byte is none of the three reserved values (0x02 becomes 0x10 0x82), so a raw ETX
    // in the stream can only end a frame.
    out.push_back(static_cast<char>(b + 0x80));
  } else {
    out.push_back(static_cast<char>(b));
  }
}

}  // namespace

void AppendFrame(std::string& out, const uint8_t* segment, size_t size) {
  // Computed over the unescaped bytes; the receiver must therefore unescape before it checks.
  const uint16_t crc = Crc(segment, size);
  out.push_back(static_cast<char>(kStx));
  for (size_t i = 0; i < size; ++i) AppendEscaped(out, segment[i]);
  AppendEscaped(out, static_cast<uint8_t>(crc & 0xFF));
  AppendEscaped(out, static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<char>(kEtx));
}

// ---- sending

void TSegmenter::Start() {
  position_ = 0;
  sequence_ = 0;
}

void TSegmenter::Clear() {
  message_.clear();
  position_ = 0;
  sequence_ = 0;
}

bool TSegmenter::Next(int max_frame, std::string& out, bool& length_header) {
  out.clear();
  length_header = false;
  if (!Busy()) {
    Clear();
    return false;
  }
  size_t capacity = SegmentCapacity(max_frame);
  std::string& seg = segment_;
  seg.clear();
  // With a frame of 1024, a message of 1200 bytes is cut into 503 bytes (509 less 5 for the header
  // and 1 for the sequence), then 508, then the last 189.
  if (sequence_ == 0 && message_.size() > capacity) {
    const auto total = static_cast<uint32_t>(message_.size());
    seg.push_back(static_cast<char>(kLengthMark));
    for (int i = 0; i < 4; ++i) seg.push_back(static_cast<char>((total >> (8 * i)) & 0xFF));
    capacity -= 5;
    length_header = true;
  }
  capacity -= sequence_ > 63 ? 3 : 1;
  const size_t remaining = message_.size() - position_;
  const bool more = remaining > capacity;
  const size_t cut = more ? capacity : remaining;
  AppendSequence(seg, sequence_, more);
  // Back to 0 after the last segment, so the next message starts where the receiver expects it.
  sequence_ = more ? sequence_ + 1 : 0;
  seg.append(message_, position_, cut);
  position_ += cut;
  AppendFrame(out, reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
  if (!Busy()) {
    message_.clear();
    position_ = 0;
  }
  return true;
}

// ---- receiving

bool UnescapeAndCheck(std::string& frame) {
  // The write index never passes the read index, so the frame can be rewritten in place.
  size_t w = 0;
  for (size_t r = 0; r < frame.size(); ++r) {
    auto b = static_cast<uint8_t>(frame[r]);
    if (b == kDle) {
      if (r + 1 >= frame.size()) return false;
      b = static_cast<uint8_t>(static_cast<uint8_t>(frame[++r]) - 0x80);
    }
    frame[w++] = static_cast<char>(b);
  }
  frame.resize(w);
  if (frame.size() <= 1) return false;
  // Running the CRC over data followed by its own CRC, low byte first, leaves zero.
  if (Crc(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()) != 0) return false;
  frame.resize(frame.size() >= 2 ? frame.size() - 2 : 0);
  return true;
}

bool ReadSegment(std::string_view segment, TSegment& out) {
  out = TSegment{};
  size_t at = 0;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(segment[i]); };
  // Repeated length headers are accepted and the last one counts.
  while (at < segment.size() && byte(at) == kLengthMark) {
    if (at + 5 > segment.size()) return false;
    out.HasLength = true;
    out.Length = static_cast<uint32_t>(byte(at + 1)) | static_cast<uint32_t>(byte(at + 2)) << 8 |
                 static_cast<uint32_t>(byte(at + 3)) << 16 | static_cast<uint32_t>(byte(at + 4)) << 24;
    at += 5;
  }
  if (at >= segment.size()) return false;
  const uint8_t first = byte(at);
  out.More = (first & 0x80) != 0;
  if ((first & 0x40) == 0) {
    out.Sequence = first & 0x3F;
    at += 1;
  } else {
    if (at + 3 > segment.size()) return false;
    out.Sequence =
        static_cast<uint32_t>(first & 0x3F) << 16 | static_cast<uint32_t>(byte(at + 1)) << 8 | byte(at + 2);
    at += 3;
  }
  out.DataAt = at;
  return true;
}

void TReassembler::Feed(const uint8_t* data, size_t size) {
  // Consumed bytes are erased only once they make up half of the buffer, which avoids moving the
  // rest after each frame.
  if (raw_at_ > 0 && raw_at_ >= raw_.size() / 2) {
    raw_.erase(0, raw_at_);
    raw_at_ = 0;
  }
  raw_.append(reinterpret_cast<const char*>(data), size);
  if (Waiting() > kRawMax && std::memchr(raw_.data() + raw_at_, kEtx, Waiting()) == nullptr) {
    // No frame can be this long: keep only the tail, where the next frame may have started.
    raw_.erase(0, raw_.size() - kRawMax);
    raw_at_ = 0;
  }
}

void TReassembler::Clear() {
  raw_.clear();
  raw_at_ = 0;
  frame_.clear();
  partial_.clear();
  message_.clear();
  expected_ = 0;
  announced_ = 0;
}

TStep TReassembler::Drop() {
  // The refused segment is lost as well, and later segments are refused until one numbered 0
  // arrives.
  partial_.clear();
  expected_ = 0;
  return TStep::kDropped;
}

TStep TReassembler::Step() {
  message_.clear();
  const char* begin = raw_.data() + raw_at_;
  const auto* etx = static_cast<const char*>(std::memchr(begin, kEtx, Waiting()));
  if (etx == nullptr) return TStep::kIdle;
  const auto* stx = static_cast<const char*>(std::memchr(begin, kStx, static_cast<size_t>(etx - begin)));
  const size_t end = static_cast<size_t>(etx - raw_.data()) + 1;
  if (stx == nullptr) {
    raw_at_ = end;
    return TStep::kDropped;
  }
  frame_.assign(stx + 1, etx);
  // The frame is consumed before it is checked, so a bad one cannot be read again at the next
  // step.
  raw_at_ = end;
  if (raw_at_ == raw_.size()) {
    raw_.clear();
    raw_at_ = 0;
  }
  // A refused frame does not touch the message being put together: the next segment's sequence decides.
  if (!UnescapeAndCheck(frame_)) return TStep::kDropped;
  TSegment seg;
  if (!ReadSegment(frame_, seg)) return TStep::kDropped;
  if (seg.HasLength) announced_ = seg.Length;
  if (seg.Sequence != expected_) return Drop();
  const size_t data = frame_.size() - seg.DataAt;
  // Tested before appending, so the partial message never grows past the limit.
  if (partial_.size() + data > kMessageMax || (seg.HasLength && seg.Length > kMessageMax)) return Drop();
  partial_.append(frame_, seg.DataAt, data);
  if (seg.More) {
    if (expected_ >= kSequenceMax) return Drop();
    ++expected_;
    return TStep::kSegment;
  }
  expected_ = 0;
  announced_ = 0;
  if (partial_.size() <= 1) {
    partial_.clear();
    return TStep::kDropped;
  }
  message_.swap(partial_);
  partial_.clear();
  return TStep::kMessage;
}

const char* KindName(uint8_t kind) {
  static constexpr const char* kNames[16] = {
      "ZOP_?          ", "ZOP_ReadZOD    ", "ZOP_WriteZOD   ", "ZOP_ReadValue  ",
      "ZOP_WriteValue ", "ZOP_LinkStart  ", "ZOP_LinkValue  ", "ZOP_LinkStop   ",
      "ZOP_Ping       ", "ZOP_Edite      ", "ZOP_Agent      ", "ZOP_Pong       ",
      "ZOP_LinkAck    ", "ZOP_RepValue   ", "ZOP_RepZOD     ", "ZOP_Status     "};
  // Kind 0 and values above 15 share the first name.
  return kind < 16 ? kNames[kind] : kNames[0];
}

const char* StatusName(uint8_t status) {
  static constexpr const char* kNames[10] = {
      "ZOP_Ok",     "ZOP_Busy",      "ZOP_NotFound",   "ZOP_NotPermiss", "ZOP_ErrSeq",
      "ZOP_TooBig", "ZOP_TimeLimit", "ZOP_FullSyncro", "ZOP_ErrTrame",   "ZOP_ErrProcess"};
  return status < 10 ? kNames[status] : "?";
}

}  // namespace zop
