/*
 * Builds the master's outgoing frames, cuts received bytes into frames and turns the objects of an
 * answer into numbered site values. BuildFixed and BuildVariable fill a TFrame; on the way back
 * TReceiver collects chunks until a frame is whole and strips it, ReadAsdu separates its header
 * from the objects, and ReadObjects passes these to callbacks. Building and reading need the same
 * TSettings, since the address sizes and the checksum shift the byte positions.
 */
#include "fieldbus/iec102/frames.h"

#include <algorithm>

#include "kernel/checksums.h"
#include "kernel/cp56_time.h"

namespace iec102 {

namespace {

void PutLittle(uint32_t value, size_t n, TFrame& out) {
  for (size_t i = 0; i < n && out.Size < kFrameMax; ++i)
    out.Bytes[out.Size++] = static_cast<uint8_t>(value >> (8 * i));
}

// Goes from the last byte down: 34 12 gives 0x1234, and n = 0 gives 0. Nothing checks the bounds
// here, so the caller must have tested at + n against the span.
uint32_t Little(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = n; i > 0; --i) v = (v << 8) | b[at + i - 1];
  return v;
}

// An empty frame taken.
bool Take(std::span<const uint8_t> bytes, std::array<uint8_t, kReceiveMax>& frame, size_t& size) {
  size = std::min(bytes.size(), kReceiveMax);
  std::copy_n(bytes.begin(), size, frame.begin());
  return true;
}

}  // namespace

void BuildFixed(uint8_t control, uint16_t link, const TSettings& s, TFrame& out) {
  out.Size = 0;
  out.Bytes[out.Size++] = kStartFixed;
  out.Bytes[out.Size++] = control;
  PutLittle(link, s.LinkSize, out);
  if (s.Checksum) {
    // The sum leaves out the start byte: for control 0x49 and link address 1 in two bytes it
    // covers 49 01 00.
    const uint8_t sum = Sum8Of(out.Bytes.data() + 1, out.Size - 1);
    out.Bytes[out.Size++] = sum;
  }
  out.Bytes[out.Size++] = kEnd;
}

void BuildVariable(uint8_t control, uint16_t link, uint8_t type, uint8_t count, uint8_t cause,
                   uint16_t common, uint8_t record, std::span<const uint8_t> objects, const TSettings& s,
                   TFrame& out) {
  // Six bytes surround the user data (four in front, checksum and end) and five are its fixed
  // fields. With two-byte addresses 241 bytes remain for objects, so the length byte is at most
  // 250 and does not overflow.
  const size_t room = kFrameMax - 6 - 5 - s.LinkSize - s.AsduSize;
  objects = objects.first(std::min(objects.size(), room));
  out.Size = 0;
  const auto length = static_cast<uint8_t>(5 + s.LinkSize + s.AsduSize + objects.size());
  for (uint8_t b : {kStartVariable, length, length, kStartVariable}) out.Bytes[out.Size++] = b;
  out.Bytes[out.Size++] = control;
  PutLittle(link, s.LinkSize, out);
  out.Bytes[out.Size++] = type;
  out.Bytes[out.Size++] = count;
  out.Bytes[out.Size++] = cause;
  PutLittle(common, s.AsduSize, out);
  out.Bytes[out.Size++] = record;
  for (uint8_t b : objects) out.Bytes[out.Size++] = b;
  if (s.Checksum) {
    const uint8_t sum = Sum8Of(out.Bytes.data() + 4, out.Size - 4);
    out.Bytes[out.Size++] = sum;
  }
  out.Bytes[out.Size++] = kEnd;
}

TCutResult TReceiver::Receive(std::span<const uint8_t> chunk, const TSettings& s) {
  frame_size_ = 0;
  // A lone 0xE5 is an answer by itself, so a partial frame still waiting is dropped; otherwise the
  // character would be appended to it.
  if (chunk.size() == 1 && chunk[0] == kAck) size_ = 0;
  if (size_ + chunk.size() > kReceiveMax) {
    // More than any frame: what was there cannot be a frame.
    size_ = 0;
    if (chunk.size() > kReceiveMax) return kCutDropped;
  }
  std::copy(chunk.begin(), chunk.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(size_));
  size_ += chunk.size();
  if (size_ == 0) return kCutWait;
  const bool single = size_ == 1 && buffer_[0] == kAck;
  if (buffer_[size_ - 1] != kEnd && !single) return kCutWait;
  const std::span<const uint8_t> b(buffer_.data(), size_);
  TCutResult result = kCutDropped;
  switch (b[0]) {
    case kStartFixed: {
      const auto end = std::find(b.begin() + 1, b.end(), kEnd);
      std::span<const uint8_t> body(b.begin() + 1, end);
      if (s.Checksum) {
        if (body.empty()) break;
        const uint8_t sum = body.back();
        body = body.first(body.size() - 1);
        if (Sum8Of(body.data(), body.size()) != sum) {
          result = kCutChecksum;
          break;
        }
      }
      Take(body, frame_, frame_size_);
      result = kCutFrame;
      break;
    }
    case kStartVariable: {
      if (b.size() < 2) return kCutWait;
      const size_t length = b[1];
      // Without a checksum a frame is one byte shorter.
      const size_t whole = length + (s.Checksum ? 6 : 5);
      if (b.size() < whole) return kCutWait;  // a 0x16 inside the data: the rest is on its way
      // The body follows the four-byte head. With a length of 12 and a checksum, the sum is at
      // index 16 and the whole frame has 18 bytes.
      std::span<const uint8_t> body = b.subspan(4, length);
      if (s.Checksum && Sum8Of(body.data(), body.size()) != b[4 + length]) {
        result = kCutChecksum;
        break;
      }
      Take(body, frame_, frame_size_);
      result = kCutFrame;
      break;
    }
    case kAck:
      Take(b.first(1), frame_, frame_size_);
      result = kCutFrame;
      break;
    default:
      break;
  }
  if (result == kCutChecksum) Take(b, frame_, frame_size_);  // the refused bytes, for the trace
  // A cut empties the buffer whatever its result, while the waiting returns above keep it for the
  // next chunk.
  size_ = 0;
  return result;
}

// With two-byte addresses the header is control, link (2), type, count, cause, common (2) and
// record, so the objects begin at 9 and a frame of exactly 9 bytes gives none. Objects points into
// frame and must be used before the receiver takes another one.
bool ReadAsdu(std::span<const uint8_t> frame, const TSettings& s, TAsdu& out) {
  const size_t head = 1 + s.LinkSize;
  if (frame.size() < head + 4 + s.AsduSize) return false;
  out.Type = frame[head];
  out.Count = frame[head + 1];
  out.Cause = frame[head + 2];
  out.Common = static_cast<uint16_t>(Little(frame, head + 3, s.AsduSize));
  out.Record = frame[head + 3 + s.AsduSize];
  out.Objects = frame.subspan(head + 4 + s.AsduSize);
  return true;
}

namespace {

void ReadConfiguration(std::span<const uint8_t> o, const TValueSink& sink) {
  if (o.size() < 15 || !sink.Configuration) return;
  TConfiguration c;
  c.Manufacturer = static_cast<char>(o[0]);
  c.Model.assign(reinterpret_cast<const char*>(o.data() + 1), 2);
  c.Software = o[3];
  c.Serial = Little(o, 4, 4);
  c.ProtocolDate = DecodeCP56DateTime(o.subspan<9, 5>());
  c.Battery = o[14];
  sink.Configuration(c);
}

void ReadPeriods(std::span<const uint8_t> o, const TValueSink& sink) {
  size_t at = 0;
  while (at < o.size()) {
    const uint8_t address = o[at++];
    if (address == 0xC1 && at + 1 <= o.size()) {
      if (sink.Mode) sink.Mode(o[at] & 3);
      at += 1;
    } else if (address == 0xC5 && at + 3 + 5 <= o.size()) {
      for (int i = 0; i < 3; ++i)
        if (sink.Integer) sink.Integer(20 + i, o[at + static_cast<size_t>(i)]);
      // The 5 bytes after the three values are stepped over, so that at lands on the next object's
      // address.
      at += 3 + 5;
    } else {
      return;
    }
  }
}

void ReadGroup(std::span<const uint8_t> o, const TValueSink& sink) {
  size_t at = 0;
  while (at < o.size()) {
    const uint8_t address = o[at++];
    if (address == 0xC3 && at + 2 <= o.size()) {
      if (sink.Boolean) {
        // The two-bit field means true at 2 here but at 1 for the three bytes of 0xC4, so the
        // comparisons are not interchangeable.
        sink.Boolean(26, (o[at] & 3) == 2);
        sink.Boolean(27, (o[at + 1] & 3) == 2);
      }
      at += 2;
    } else if (address == 0xC4 && at + 3 <= o.size()) {
      for (int i = 0; i < 3; ++i)
        if (sink.Boolean) sink.Boolean(23 + i, (o[at + static_cast<size_t>(i)] & 3) == 1);
      at += 3;
    } else {
      return;
    }
  }
}

void ReadInstant(std::span<const uint8_t> o, const TValueSink& sink) {
  size_t at = 0;
  while (at < o.size()) {
    const uint8_t address = o[at++];
    if (address == 0xC0 && at + 29 <= o.size()) {
      // Six four-byte totals for values 0 to 5, then 5 bytes passed over, make the 29. A total
      // with bit 31 set is not reported at all.
      for (int i = 0; i < 6; ++i) {
        const uint32_t total = Little(o, at + 4 * static_cast<size_t>(i), 4);
        if ((total & 0x80000000u) == 0 && sink.Integer)
          sink.Integer(i, static_cast<int32_t>(total & 0x3FFFFFFFu));
      }
      at += 29;
    } else if (address == 0xC1 && at + 37 <= o.size()) {
      // Four groups of 8 bytes and 5 more make the 37. Group 0 gives values 6 to 9 and 19; groups
      // 1 to 3 give a factor alone, as 16 to 18. In group 0 a word of 0x07B6 gives the factor 0.95
      // (0x3B6 is 950), 2 for value 6 and 1 for value 8.
      for (int g = 0; g < 4; ++g) {
        const size_t p = at + 8 * static_cast<size_t>(g);
        const uint32_t power = Little(o, p, 3);
        const uint32_t reactive = Little(o, p + 3, 3);
        const uint32_t word = Little(o, p + 6, 2);
        if ((word & 0x8000u) != 0) continue;
        const double factor = static_cast<double>(word & 0x3FFu) / 1000.0;
        if (g == 0) {
          if (sink.Integer) {
            sink.Integer(7, static_cast<int32_t>(power));
            sink.Integer(9, static_cast<int32_t>(reactive));
            sink.Integer(6, (word & 0x400u) != 0 ? 2 : 1);
            sink.Integer(8, (word & 0x800u) != 0 ? 2 : 1);
          }
          if (sink.Real) sink.Real(19, factor);
        } else if (sink.Real) {
          sink.Real(15 + g, factor);
        }
      }
      at += 37;
    } else if (address == 0xC2 && at + 26 <= o.size()) {
      for (int x = 0; x < 3; ++x) {
        const size_t p = at + 7 * static_cast<size_t>(x);
        const uint32_t current = Little(o, p, 3);
        const uint32_t voltage = Little(o, p + 3, 4);
        // Bit 31 of the voltage withholds the current as well. Otherwise both are in tenths: 2301
        // gives 230.1.
        if ((voltage & 0x80000000u) != 0 || !sink.Real) continue;
        sink.Real(13 + x, current / 10.0);
        sink.Real(10 + x, (voltage & 0x3FFFFFFFu) / 10.0);
      }
      at += 26;
    } else {
      return;
    }
  }
}

}  // namespace

void ReadObjects(uint8_t type, std::span<const uint8_t> objects, const TValueSink& sink) {
  switch (type) {
    case 142:
      ReadConfiguration(objects, sink);
      break;
    case 151:
      ReadPeriods(objects, sink);
      break;
    case 157:
      ReadGroup(objects, sink);
      break;
    case 163:
      ReadInstant(objects, sink);
      break;
    default:
      break;
  }
}

}  // namespace iec102
