/*
 * Turns frame bodies into escaped wire bytes and rebuilds them from received bytes one at a time.
 * A sender fills a TBusBytes with BuildBusFrame or BuildBroadcast, and EncodeWire appends the CRC
 * and the framing. On the way in, Receive walks states 0 to 4 (idle, command, length, ZID, rest)
 * and calls Complete at the last CRC byte, before the ETX arrives. Complete hands a good body to
 * the owner and sends the answer, or in master-on mode the next request, through Transmit. Both
 * directions share Pending, which holds one frame at most.
 */
#include "fieldbus/halvobus/frames.h"

#include <algorithm>

#include "kernel/checksums.h"
#include "kernel/conversions.h"

namespace halvobus {

namespace {

bool Escaped(uint8_t b) {
  return b == kStx || b == kEtx || b == kDle;
}

}  // namespace

bool THalvoBusStats::HasErrors() const {
  // A record not in use reports no errors, whatever its counters hold.
  if (Valid == 0) return false;
  return Framing != 0 || Parity != 0 || Overrun != 0 || Crc != 0 || Length != 0 || ModOther != 0 ||
         ModEeprom != 0 || ModFrameLength != 0 || ModControl != 0 || ModBusy != 0 || ModUnknownZid != 0;
}

bool TBusBytes::Append(std::span<const uint8_t> bytes) {
  // When the buffer fills up, the bytes already pushed stay in it and the caller gets false.
  for (uint8_t b : bytes)
    if (!Push(b)) return false;
  return true;
}

uint16_t BusCrc(std::span<const uint8_t> bytes) {
  return Crc16Update(0xFFFF, bytes.data(), bytes.size());
}

std::array<uint8_t, 4> ZidToBytes(uint32_t zid) {
  return {static_cast<uint8_t>(zid >> 24), static_cast<uint8_t>(zid >> 16), static_cast<uint8_t>(zid >> 8),
          static_cast<uint8_t>(zid)};
}

uint32_t BytesToZid(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void BuildBusFrame(TBusBytes& body, uint8_t command, uint32_t zid, std::span<const uint8_t> payload) {
  body.Clear();
  body.Push(command);
  // Placeholder for the length byte, filled in below once the payload has been cut to size.
  body.Push(0);
  body.Append(ZidToBytes(zid));
  // The CRC must still fit behind the body: at most 251 bytes after the length byte.
  const size_t room = kBodyMax - 2 - 2 - 4;
  body.Append(payload.first(std::min(payload.size(), room)));
  // L counts the bytes after itself: 3 payload bytes give Size 9 and L = 7.
  body.Bytes[1] = static_cast<uint8_t>(body.Size - 2);
}

void BuildBroadcast(TBusBytes& body, uint8_t command, std::span<const uint8_t> payload) {
  body.Clear();
  body.Push(command);
  body.Push(0);
  const size_t room = kBodyMax - 2 - 2;
  body.Append(payload.first(std::min(payload.size(), room)));
  body.Bytes[1] = static_cast<uint8_t>(body.Size - 2);
}

uint32_t FrameZid(std::span<const uint8_t> body) {
  // Six bytes are command, length and the four ZID bytes.
  if (body.size() < 6 || (body[0] & kNoZid) != 0) return 0;
  return BytesToZid(body.data() + 2);
}

size_t EncodeWire(std::span<const uint8_t> body, std::array<uint8_t, kWireMax>& wire) {
  const uint16_t crc = BusCrc(body);
  // Low byte first, so that the CRC run over body and check bytes together comes out as 0, which
  // is what Complete tests.
  const uint8_t check[2] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
  // The escaped length is added up before anything is written, so the fixed wire array cannot
  // overrun.
  size_t total = body.size() + 2;
  for (uint8_t b : body) total += Escaped(b) ? 1 : 0;
  for (uint8_t b : check) total += Escaped(b) ? 1 : 0;
  if (total > kEscapedMax) return 0;
  size_t n = 0;
  wire[n++] = kStx;
  auto put = [&](uint8_t b) {
    if (Escaped(b)) {
      wire[n++] = kDle;
      // 0x03 travels as 0x10 0x83, so a raw STX or ETX on the wire is a frame boundary and not
      // data; Receive masks bit 7 off again.
      wire[n++] = static_cast<uint8_t>(b | 0x80);
    } else {
      wire[n++] = b;
    }
  };
  for (uint8_t b : body) put(b);
  for (uint8_t b : check) put(b);
  wire[n++] = kEtx;
  return n;
}

std::string ZidText(uint32_t zid) {
  // The low half comes first: 0x00010002 gives "00002-00001".
  return IntToZeroFilled(zid & 0xFFFF, 5) + "-" + IntToZeroFilled(zid >> 16, 5);
}

std::string BusHex(std::span<const uint8_t> bytes, size_t max_chars) {
  std::string text;
  text.reserve(std::min(max_chars, bytes.size() * 3));
  for (uint8_t b : bytes) {
    // A byte is written whole or not at all: with max_chars 7, two bytes take 5 characters and a
    // third would need 8.
    if (text.size() + (text.empty() ? 2 : 3) > max_chars) break;
    if (!text.empty()) text += ' ';
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 15];
  }
  return text;
}

// ---------------------------------------------------------------------------------------------------------
// THalvoBusLink

void THalvoBusLink::Restart() {
  state_ = 0;
  escape_ = false;
  rx_.Clear();
  Pending.Clear();
}

void THalvoBusLink::ResetLink(int32_t now) {
  if (Mode != kModeSlave) Mode = kModeMasterOff;
  LastReceiveTime = now;
  Hold = false;
}

void THalvoBusLink::Drop(uint32_t* counter) {
  if (counter != nullptr) {
    THalvoBusStats::Count(*counter);
  }
  // In state 0 the rest of the dropped frame is ignored until the next STX.
  state_ = 0;
  rx_.Clear();
}

bool THalvoBusLink::Receive(uint8_t byte, int32_t now) {
  if (byte == kStx) {
    // A new frame always restarts here; a frame it cuts is lost. An escape left open is a broken frame.
    if (state_ > 1 || escape_) THalvoBusStats::Count(LinkStats.Framing);
    escape_ = false;
    state_ = 1;
    rx_.Clear();
    return true;
  }
  if (byte == kEtx) {
    // A frame that is not complete at its ETX is dropped; one whose last byte is a lone DLE is counted.
    if (escape_ && state_ != 0) THalvoBusStats::Count(LinkStats.Framing);
    escape_ = false;
    state_ = 0;
    rx_.Clear();
    return true;
  }
  if (byte == kDle) {
    escape_ = true;
    return true;
  }
  if (escape_) {
    escape_ = false;
    byte &= 0x7F;
  }
  switch (state_) {
    case 0:
      return true;
    case 1:
      if (Hold) return true;
      if ((byte & 0x80) != 0) {
        THalvoBusStats::Count(LinkStats.Framing);
        return true;
      }
      if (Mode == kModeSlave && (byte & kReply) != 0) return false;
      if (Mode == kModeMasterOn && (byte & kReply) == 0) {
        // Another master talks on the bus.
        Hold = true;
        return false;
      }
      LastReceiveTime = now;
      rx_.Clear();
      rx_.Push(byte);
      state_ = 2;
      return true;
    case 2:
      // Total size to wait for: command, length byte, L bytes and two CRC bytes. L = 4, an empty
      // payload, gives 8.
      expected_ = static_cast<uint8_t>(byte + 4);
      rx_.Push(byte);
      if ((rx_.Bytes[0] & kNoZid) != 0) {
        state_ = 4;
      } else if (byte < 4) {
        Drop(&LinkStats.Length);
      } else {
        state_ = 3;
      }
      return true;
    case 3:
      // Size runs from 2 to 5 here, which picks ZID bytes 0 to 3.
      if (Mode == kModeSlave && byte != ZidToBytes(OwnZid)[rx_.Size - 2]) {
        // A frame for another module: not ours, not an error.
        Drop(nullptr);
        return true;
      }
      rx_.Push(byte);
      if (rx_.Size == 6) state_ = 4;
      return true;
    case 4:
      if (rx_.Size >= kBodyMax) {
        Drop(&LinkStats.Length);
        return true;
      }
      rx_.Push(byte);
      if (rx_.Size == expected_) Complete();
      return true;
    default:
      state_ = 0;
      return true;
  }
}

void THalvoBusLink::Complete() {
  answer_.Clear();
  if (BusCrc(rx_.View()) == 0) {
    THalvoBusStats::Count(LinkStats.RxFrames);
    // The owner sees the body without its two CRC bytes.
    owner_->OnFrame(rx_.View().first(rx_.Size - 2u), answer_);
    Pending = answer_;
  } else {
    THalvoBusStats::Count(LinkStats.Crc);
    THalvoBusStats::Count(ModuleStats.Crc);
    THalvoBusStats::Count(RxErrors);
  }
  rx_.Clear();
  if (Pending.Empty() && Mode == kModeMasterOn) owner_->OnRequestFrame(Pending);
  if (!Pending.Empty()) Transmit();
  state_ = 0;
}

void THalvoBusLink::Transmit() {
  if (Pending.Empty()) owner_->OnRequestFrame(Pending);
  if (Pending.Empty()) return;
  std::array<uint8_t, kWireMax> wire;
  const size_t n = EncodeWire(Pending.View(), wire);
  if (n == 0) {
    THalvoBusStats::Count(LinkStats.Length);
  } else if (owner_->PutWire({wire.data(), n})) {
    THalvoBusStats::Count(LinkStats.TxFrames);
  }
  // The frame is given up even when it was too long or PutWire refused it; nothing is sent twice.
  Pending.Clear();
}

}  // namespace halvobus
