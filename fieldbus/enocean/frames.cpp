/*
 * Turns the serial byte stream of an EnOcean radio module into telegram records, and builds and
 * prints frames, for both serial protocols, ESP3 and ESP2. The two parsers take one byte per call
 * and keep their progress in the receiver or buffer the caller passes, so the same object must
 * come back with the next byte. A telegram record is written only once the closing check byte has
 * matched; the return code says whether to go on, take the record or count a bad frame. The
 * builders use the same CRC and sum as the parsers, and the trace functions turn records and sent
 * frames into text.
 */
#include "fieldbus/enocean/frames.h"

#include <algorithm>

#include "kernel/conversions.h"

namespace {

// Each entry is the CRC-8 of one byte, high bit first, with polynomial 0x07. For 1, seven shifts
// give 0x80 and the eighth drops the top bit and applies the polynomial, so entry 1 is 0x07.
constexpr std::array<uint8_t, 256> MakeCrcTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) c = static_cast<uint8_t>((c & 0x80) != 0 ? (c << 1) ^ 0x07 : c << 1);
    table[static_cast<size_t>(i)] = c;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kCrcTable = MakeCrcTable();

// After a header that failed its check: a sync byte among the bytes after the first may start the real
// frame (a stray 0x55, or a frame cut short before the next one). The buffer restarts at the first such
// byte, in the header state its size gives; without one the hunt starts again.
void ResyncEsp3Header(TEsp3Receiver& r) {
  TEnOceanBuffer& buf = r.Buffer;
  size_t from = 1;
  while (from < buf.Size && buf.Bytes[from] != enocean::kEsp3Sync) ++from;
  // The caller has already set state 1, so returning here leaves the receiver hunting.
  if (from >= buf.Size) return;
  // The ranges overlap, but a forward copy to a lower position is allowed.
  std::copy(buf.Bytes.begin() + static_cast<ptrdiff_t>(from),
            buf.Bytes.begin() + static_cast<ptrdiff_t>(buf.Size), buf.Bytes.begin());
  buf.Size -= from;
  // The failed header left six bytes. A sync byte at index 1 leaves five, so only the header CRC
  // is awaited (state 3); one at index 4 leaves two, and more header bytes follow (state 2).
  r.State = buf.Size == enocean::kEsp3HeadBeforeCrc ? 3 : 2;
}

uint32_t BigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}

void PutBigEndian32(uint8_t* p, uint32_t n) {
  p[0] = static_cast<uint8_t>(n >> 24);
  p[1] = static_cast<uint8_t>(n >> 16);
  p[2] = static_cast<uint8_t>(n >> 8);
  p[3] = static_cast<uint8_t>(n);
}

// The data and optional data of a checked ESP3 frame into the record.
uint8_t DecodeEsp3(const TEsp3Receiver& r, uint8_t check, TEnOceanTelegram& out) {
  // Clearing first keeps values of an earlier telegram out of fields this packet does not carry.
  out = TEnOceanTelegram{};
  const uint8_t* d = r.Buffer.Bytes.data() + 6;
  const uint8_t* opt = d + r.DataLength;
  const size_t dl = r.DataLength;
  out.Packet = r.Buffer.Bytes[4];
  out.Check = check;
  out.Type = d[0];
  if (out.Packet == kEsp3Response) {
    out.Db0 = d[0];
    // Only a five-byte response, the return code plus four bytes, carries an id; otherwise
    // SenderId keeps its default, which the trace takes as none.
    if (dl == 5) out.SenderId = BigEndian32(d + 1);
    return kEnOceanFrameDone;
  }
  if (out.Packet != kEsp3Radio) return kEnOceanFrameBad;
  // The signal strength is the sixth optional byte, after the sub-telegram number and the
  // four-byte destination; shorter optional data leaves the record's default.
  if (r.OptionalLength >= 6) out.Rssi = opt[5];
  switch (d[0]) {
    case kRorg4bs:
      // Ten bytes are the type, four data bytes, four of sender id and the status.
      if (dl < 10) return kEnOceanFrameBad;
      out.Db3 = d[1];
      out.Db2 = d[2];
      out.Db1 = d[3];
      out.Db0 = d[4];
      out.SenderId = BigEndian32(d + 5);
      out.Status = d[9];
      return kEnOceanFrameDone;
    case kRorgVld:
    case kRorgUte: {
      // Six bytes are fixed: type, sender id and status. What remains is the payload, so a data
      // length of 9 gives 3 payload bytes, the sender at d[4] and the status at d[8]. The upper
      // bound keeps the copy inside Vld.
      if (dl < 6 || dl - 6 > enocean::kVldMax) return kEnOceanFrameBad;
      const size_t n = dl - 6;
      out.VldLength = static_cast<uint8_t>(n);
      for (size_t i = 0; i < n; ++i) out.Vld[i] = d[1 + i];
      out.SenderId = BigEndian32(d + 1 + n);
      out.Status = d[5 + n];
      return kEnOceanFrameDone;
    }
    case kRorg1bs:
    case kRorgRps:
      if (dl < 7) return kEnOceanFrameBad;
      out.Db3 = d[1];
      out.SenderId = BigEndian32(d + 2);
      out.Status = d[6];
      return kEnOceanFrameDone;
    default:
      return kEnOceanFrameBad;
  }
}

std::string Hex2(uint8_t b) {
  return "$" + ByteToHex(b);
}

}  // namespace

uint8_t EnOceanCrc8(std::span<const uint8_t> bytes) {
  uint8_t crc = 0;
  // Starts from 0 and needs one table lookup per byte, as the index combines the running CRC with
  // the next byte.
  for (uint8_t b : bytes) crc = kCrcTable[crc ^ b];
  return crc;
}

uint8_t Esp2Checksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

// States 2 and 3 collect the header and its CRC, 4 the data, 5 the optional data and 6 checks the
// final CRC; any other state hunts for a sync byte.
uint8_t ParseEsp3Byte(uint8_t byte, TEsp3Receiver& r, TEnOceanTelegram& out) {
  TEnOceanBuffer& buf = r.Buffer;
  switch (r.State) {
    case 2:
      buf.Append(byte);
      if (buf.Size == enocean::kEsp3HeadBeforeCrc) r.State = 3;
      return kEnOceanFrameMore;
    case 3: {
      buf.Append(byte);
      // Set before the checks so that each rejection below falls back to hunting, unless the
      // resync finds a new start.
      r.State = 1;
      if (EnOceanCrc8(buf.View().subspan(1, 4)) != byte) {
        ResyncEsp3Header(r);
        return kEnOceanFrameMore;
      }
      r.DataLength = static_cast<uint16_t>(buf.Bytes[1] << 8 | buf.Bytes[2]);
      r.OptionalLength = buf.Bytes[3];
      // A frame with no data, or longer than the buffer, is dropped: the hunt starts again.
      if (r.DataLength == 0 || r.DataLength + r.OptionalLength + 7u > enocean::kFrameMax)
        return kEnOceanFrameMore;
      // From here the whole frame is known to fit the buffer, and at least one data byte exists,
      // which DecodeEsp3 relies on when it reads the type.
      r.State = 4;
      return kEnOceanFrameMore;
    }
    case 4:
      buf.Append(byte);
      // The 6 counts the header with its CRC. Without optional data the next byte is already the
      // final CRC, so state 5 must be skipped.
      if (buf.Size == r.DataLength + 6u) r.State = r.OptionalLength != 0 ? 5 : 6;
      return kEnOceanFrameMore;
    case 5:
      buf.Append(byte);
      if (buf.Size == r.DataLength + r.OptionalLength + 6u) r.State = 6;
      return kEnOceanFrameMore;
    case 6:
      r.State = 1;  // the buffer stays as it is for an error trace until the next sync byte
      // The final CRC covers data and optional data together; the received CRC byte itself is not
      // appended.
      if (EnOceanCrc8(buf.View().subspan(6)) != byte) return kEnOceanFrameBad;
      return DecodeEsp3(r, byte, out);
    default:
      r.State = 1;
      if (byte == enocean::kEsp3Sync) {
        buf.Clear();
        buf.Append(byte);
        r.State = 2;
      }
      return kEnOceanFrameMore;
  }
}

TEnOceanTelegram ReadEsp2Frame(std::span<const uint8_t, enocean::kEsp2Size> f, bool stc) {
  TEnOceanTelegram t;
  t.Header = f[2];
  t.Type = f[3];
  t.Rssi = 255;
  // These types have their data bytes in the opposite order: with 11 22 33 44 in f[4] to f[7], Db3
  // becomes 44 here and 11 in the other branch.
  if (t.Type == kRorgRps || t.Type == kRorg1bs || (t.Type == kOrg1bs && stc)) {
    t.Db3 = f[7];
    t.Db2 = f[6];
    t.Db1 = f[5];
    t.Db0 = f[4];
  } else {
    t.Db3 = f[4];
    t.Db2 = f[5];
    t.Db1 = f[6];
    t.Db0 = f[7];
  }
  t.SenderId = BigEndian32(f.data() + 8);
  t.Status = f[12];
  t.Check = f[13];
  return t;
}

uint8_t ParseEsp2Byte(uint8_t byte, TEnOceanBuffer& buf, bool stc, TEnOceanTelegram& out) {
  if (buf.Size == 0) {
    if (byte == 0xA5) buf.Append(byte);
    return kEnOceanFrameMore;
  }
  if (buf.Size == 1) {
    if (byte == 0x5A)
      buf.Append(byte);
    else
      buf.Clear();
    return kEnOceanFrameMore;
  }
  if (buf.Size < enocean::kEsp2Size - 1) {
    buf.Append(byte);
    return kEnOceanFrameMore;
  }
  // The buffer holds 13 bytes and this one is the checksum, a sum modulo 256 over everything
  // between the sync bytes and itself.
  const bool ok = Esp2Checksum(buf.View().subspan(2, 11)) == byte;
  if (ok) {
    std::array<uint8_t, enocean::kEsp2Size> frame{};
    for (size_t i = 0; i + 1 < frame.size(); ++i) frame[i] = buf.Bytes[i];
    frame[13] = byte;
    out = ReadEsp2Frame(frame, stc);
  }
  buf.Clear();
  return ok ? kEnOceanFrameDone : kEnOceanFrameBad;
}

bool SameTelegram(const TEnOceanTelegram& a, const TEnOceanTelegram& b) {
  // Both codes for a 4BS telegram count as one type. Only the high half of the status is compared,
  // since repeaters change the low half: 0x30 and 0x31 match. Signal strength and check byte are
  // ignored for the same reason.
  auto type = [](uint8_t t) { return t == kOrg4bs ? kRorg4bs : t; };
  if (type(a.Type) != type(b.Type) || a.SenderId != b.SenderId || a.Data() != b.Data() ||
      (a.Status & 0xF0) != (b.Status & 0xF0) || a.VldLength != b.VldLength)
    return false;
  for (size_t i = 0; i < a.VldLength && i < a.Vld.size(); ++i)
    if (a.Vld[i] != b.Vld[i]) return false;
  return true;
}

TEnOceanFrame BuildBaseIdRequest(bool esp3) {
  TEnOceanFrame f;
  if (esp3) {
    f.Bytes = {0x55, 0x00, 0x01, 0x00, kEsp3Command, 0x00, 0x08};
    // The header CRC must not cover the sync byte; the zero at index 5 only held its place.
    f.Bytes[5] = EnOceanCrc8(std::span<const uint8_t>(f.Bytes.data() + 1, 4));
    f.Bytes[7] = EnOceanCrc8(std::span<const uint8_t>(f.Bytes.data() + 6, 1));
    f.Size = 8;
  } else {
    f.Bytes = {0xA5, 0x5A, 0xAB, 0x58};
    // Bytes 4 to 12 are zero, so the sum is 0xAB + 0x58 = 0x103, cut to 0x03.
    f.Bytes[13] = Esp2Checksum(std::span<const uint8_t>(f.Bytes.data() + 2, 11));
    f.Size = enocean::kEsp2Size;
  }
  return f;
}

TEnOceanFrame BuildAnswerFrame(bool esp3, std::span<const uint8_t, 5> data, uint32_t sender,
                               uint32_t destination) {
  TEnOceanFrame f;
  uint8_t* b = f.Bytes.data();
  if (esp3) {
    // The lengths must match what follows: 10 data bytes (five from the caller, sender, status)
    // and 7 optional ones, which with 6 header bytes and the last CRC make 24.
    const uint8_t head[] = {0x55, 0x00, 0x0A, 0x07, kEsp3Radio};
    for (size_t i = 0; i < 5; ++i) b[i] = head[i];
    b[5] = EnOceanCrc8(std::span<const uint8_t>(b + 1, 4));
    // The first of the five bytes lands where the telegram type belongs, the other four are the
    // data.
    for (size_t i = 0; i < 5; ++i) b[6 + i] = data[i];
    PutBigEndian32(b + 11, sender);
    b[15] = 0x00;  // status
    b[16] = 0x01;  // sub-telegram number
    PutBigEndian32(b + 17, destination);
    b[21] = 0xFF;  // dBm (sending)
    b[22] = 0x00;  // security level
    b[23] = EnOceanCrc8(std::span<const uint8_t>(b + 6, 17));
    f.Size = 24;
  } else {
    // This frame has no field for the destination, so that argument is unused here.
    b[0] = 0xA5;
    b[1] = 0x5A;
    b[2] = 0x6B;  // H_SEQ 3 (transmit radio telegram), LENGTH 11
    for (size_t i = 0; i < 5; ++i) b[3 + i] = data[i];
    PutBigEndian32(b + 8, sender);
    b[12] = 0x00;
    b[13] = Esp2Checksum(std::span<const uint8_t>(b + 2, 11));
    f.Size = enocean::kEsp2Size;
  }
  return f;
}

std::string EnOceanHexBars(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += '|';
    out += ByteToHex(bytes[i]);
  }
  return out;
}

std::string FormatEsp3Trace(const TEnOceanTelegram& t) {
  if (t.Packet == kEsp3Response) {
    static const char* const names[] = {
        "Ok",       "Error",           "Not supported", "Wrong param", "Operation denied",
        "Lock set", "Buffer to small", "No free buffer"};
    std::string out = "Response=";
    // Codes from 8 up have no name and are shown in hex.
    out += t.Db0 < 8 ? std::string(names[t.Db0]) : Hex2(t.Db0);
    if (t.SenderId != 0) out += " ID=" + HexText8(t.SenderId);
    return out;
  }
  std::string out = "RSSI=-" + std::to_string(t.Rssi) + " Type=" + Hex2(t.Type);
  if (t.Type == kRorgVld || t.Type == kRorgUte) {
    out += " Data=$";
    for (size_t i = 0; i < t.VldLength && i < t.Vld.size(); ++i) out += ByteToHex(t.Vld[i]);
    return out + " ID=" + HexText8(t.SenderId) + " Chk=" + Hex2(t.Check);
  }
  return out + " Data=" + HexText8(t.Data()) + " ID=" + HexText8(t.SenderId) + " Status=" + Hex2(t.Status) +
         " Chk=" + Hex2(t.Check);
}

std::string FormatEsp2Trace(const TEnOceanTelegram& t, uint8_t checksum) {
  return "Add=" + Hex2(t.Header) + " Type=" + Hex2(t.Type) + " Data=" + HexText8(t.Data()) +
         " ID=" + HexText8(t.SenderId) + " Status=" + Hex2(t.Status) + " Chk=" + Hex2(checksum);
}

std::string FormatEsp3SentTrace(const TEnOceanFrame& f) {
  // Shorter frames, such as the 8-byte base id request, lack the fields read below and are printed
  // byte by byte.
  if (f.Size < 24) return EnOceanHexBars(f.View());
  const uint8_t* b = f.Bytes.data();
  return "Type=" + Hex2(b[6]) + " Data=" + HexText8(BigEndian32(b + 7)) +
         " ID=" + HexText8(BigEndian32(b + 11)) + " Status=" + Hex2(b[15]) + " Chk=" + Hex2(b[23]);
}
