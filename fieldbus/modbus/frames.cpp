/*
 * Turns request and answer records into Modbus frames and back, and picks single frames out of a
 * received byte stream. Outgoing data goes from a TPdu through BuildRequest, BuildAnswer or
 * BuildException into a TAdu, to which WrapFrame adds the header or check. Incoming bytes take the
 * reverse path: CutFrame hands them to the cutter of the framing, which strips header and check
 * into a TAdu, and ParseRequest or ParseAnswer reads that into a TPdu. No state is kept between
 * calls, so the caller holds the buffer and drops the Consumed bytes after each cut.
 */
#include "fieldbus/modbus/frames.h"

#include <algorithm>

#include "kernel/checksums.h"
#include "kernel/conversions.h"

namespace modbus {

namespace {

// High byte first, as Modbus sends its words: 01 2C gives 300. There is no bounds check, so
// callers test the size before they read at + 1.
uint16_t Word(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Appends without a bounds check. The builders stay inside Bytes because their longest layout is 7
// leading bytes plus at most 255 data bytes, 262 of the 264 available.
void Put(TAdu& adu, uint8_t b) {
  adu.Bytes[adu.Size++] = b;
}
void PutWord(TAdu& adu, uint16_t w) {
  Put(adu, static_cast<uint8_t>(w >> 8));
  Put(adu, static_cast<uint8_t>(w));
}
// The data bytes of the record, in one copy.
void PutData(TAdu& adu, const TPdu& pdu) {
  std::copy_n(pdu.Data.begin(), pdu.ByteCount, adu.Bytes.begin() + static_cast<ptrdiff_t>(adu.Size));
  adu.Size += pdu.ByteCount;
}

// These functions share one layout: the request is start and quantity, the answer a byte count and
// data. Building, cutting and parsing all rely on this one list, so a function added here changes
// all of them.
bool IsReadFunction(uint8_t function) {
  return function == 1 || function == 2 || function == 3 || function == 4 || function == 17 || function == 20;
}

// Expected RTU length (check included) of the frame at the start of the bytes; 0 when more bytes are needed
// to know; -1 for a function code without frame form.
int RtuLength(TRole role, std::span<const uint8_t> b) {
  // Needs at least two bytes; the callers make sure of that.
  const uint8_t function = b[1];
  if (role == kRoleMaster) {
    if (function == 0) return 4;
    if ((function & 0x80) != 0) return 5;
    // Address, function, count and the two check bytes make 5 around the data: ten registers give
    // a count of 20 and a length of 25.
    if (IsReadFunction(function) || function == 65) return b.size() > 2 ? b[2] + 5 : 0;
    if (function == 5 || function == 6 || function == 15 || function == 16) return 8;
    if (function == 66) return 7;
    return -1;
  }
  if ((function >= 1 && function <= 6) || function == 17 || function == 20) return 8;
  // Seven bytes precede the data and two check bytes follow it: writing two registers has a count
  // of 4 and a length of 13. The count is the seventh byte, hence 0 until it has arrived.
  if (function == 15 || function == 16) return b.size() > 6 ? b[6] + 9 : 0;
  return -1;
}

// Whether a request of the function may be nothing but address, function and check: a function without a
// request form here (the slave does not serve it), or 17 without data (the report of the server's identity).
bool MayBeBare(TRole role, std::span<const uint8_t> b) {
  return role == kRoleSlave && (RtuLength(role, b) < 0 || b[1] == 17);
}

// The length, check included, of the shortest frame at the start of the bytes whose check matches, from the
// four bytes of address, function and check on; 0 while none matches.
size_t CheckedLength(std::span<const uint8_t> b) {
  // Two bytes more than an ADU can hold leave room for the check, so a match never yields a body
  // too long for TAdu.
  const size_t limit = std::min(b.size(), kAduMax + 2);
  if (limit < 4) return 0;
  uint16_t crc = Crc16Update(0xFFFF, b.data(), 2);
  // The CRC is carried on by one byte per step instead of being computed anew for each candidate
  // length. With five bytes present, the check is tried at bytes 2 and 3, then at 3 and 4.
  for (size_t body = 2; body + 2 <= limit; ++body) {
    if (crc == static_cast<uint16_t>(b[body] | b[body + 1] << 8)) return body + 2;
    crc = Crc16Update(crc, b.data() + body, 1);
  }
  return 0;
}

// The length includes the check, which is left out of the ADU but counted as consumed. The caller
// has already verified it.
TCut TakeChecked(std::span<const uint8_t> b, size_t length, TAdu& adu) {
  std::copy_n(b.begin(), length - 2, adu.Bytes.begin());
  adu.Size = length - 2;
  return {kCutFrame, length, ""};
}

TCut CutTcp(std::span<const uint8_t> b, TAdu& adu) {
  if (b.size() < kMbapHeader) return {};
  // The protocol word must be 0. A header that fails here or in the length test gives no hint
  // where the next frame starts, so the whole buffer is dropped.
  if (Word(b, 2) != 0) return {kCutRefused, b.size(), "#Protocol# "};
  const size_t length = Word(b, 4);
  // The length counts from the unit identifier on, so 2 is the least that holds unit and function.
  // The upper bound protects the copy into the ADU and keeps a false length from making the caller
  // wait for bytes that never come.
  if (length < 2 || length > kAduMax) return {kCutRefused, b.size(), "#Length# "};
  if (b.size() < kMbapHeader + length) return {};
  adu.Transaction = Word(b, 0);
  std::copy_n(b.begin() + kMbapHeader, length, adu.Bytes.begin());
  adu.Size = length;
  // Only this frame is consumed: a length of 6 uses up 12 bytes, and a following frame stays in
  // the buffer for the next call.
  return {kCutFrame, kMbapHeader + length, ""};
}

TCut CutRtu(TRole role, std::span<const uint8_t> b, TAdu& adu,
            bool (*short_reply)(std::span<const uint8_t>)) {
  // Up to four bytes are handled apart, because they may be a complete frame without data, a known
  // foreign reply or just the start of a longer frame. The order matters: the function 0 form
  // comes first, then short_reply, then the bare request proven by its check.
  if (b.size() <= 4) {
    if (role == kRoleMaster && b.size() == 4 && b[1] == 0) {
      std::copy_n(b.begin(), 4, adu.Bytes.begin());
      adu.Size = 4;
      return {kCutFrame, 4, ""};
    }
    if (short_reply != nullptr && short_reply(b)) return {kCutIgnored, b.size(), ""};
    if (b.size() == 4 && MayBeBare(role, b) && CheckedLength(b) == 4) return TakeChecked(b, 4, adu);
    return {};
  }
  const int length = RtuLength(role, b);
  if (MayBeBare(role, b)) {
    // A request the slave does not serve has no length of its own: it ends where its check first matches
    // (a request cut short waits for its end, which the session bounds in time).
    const size_t checked = CheckedLength(b);
    if (length < 0) {
      if (checked > 0) return TakeChecked(b, checked, adu);
      // Once the longest possible frame is present without any matching check, waiting for more
      // cannot help.
      if (b.size() >= kAduMax + 2) return {kCutRefused, b.size(), "#Unknown# "};
      return {};
    }
    // Function 17 has two request forms. If the check matches right after the function code it is
    // the bare one; otherwise the fixed length of 8 applies below.
    if (checked == 4) return TakeChecked(b, 4, adu);
  }
  // Only a master gets here with a negative length, since for a slave the block above has returned
  // in that case.
  if (length < 0) return {kCutRefused, b.size(), "#Unknown# "};
  if (length == 0 || b.size() < static_cast<size_t>(length)) return {};
  if (length == 4) {  // function 0: no check
    std::copy_n(b.begin(), 4, adu.Bytes.begin());
    adu.Size = 4;
    return {kCutFrame, 4, ""};
  }
  const size_t body = static_cast<size_t>(length) - 2;
  const uint16_t crc = static_cast<uint16_t>(b[body] | b[body + 1] << 8);
  // A mismatch means the length itself may be wrong, so the frame boundary is unknown and
  // everything received is dropped.
  if (body > kAduMax || Crc16(b.first(body)) != crc) return {kCutRefused, b.size(), "#CRC# "};
  std::copy_n(b.begin(), body, adu.Bytes.begin());
  adu.Size = body;
  return {kCutFrame, static_cast<size_t>(length), ""};
}

TCut CutAscii(std::span<const uint8_t> b, TAdu& adu) {
  const auto colon = std::find(b.begin(), b.end(), static_cast<uint8_t>(':'));
  if (colon == b.end()) return {kCutIgnored, b.size(), ""};
  // Noise before the colon is dropped on its own, so that the next call finds the frame at index
  // 0, as the digit positions below require.
  if (colon != b.begin()) return {kCutIgnored, static_cast<size_t>(colon - b.begin()), ""};
  const auto cr = std::find(b.begin(), b.end(), static_cast<uint8_t>('\r'));
  if (cr == b.end()) {
    if (b.size() > kAsciiMax) return {kCutRefused, b.size(), "#Length# "};
    return {};
  }
  size_t consumed = static_cast<size_t>(cr - b.begin()) + 1;
  // The line feed is optional. If it arrives only after the cut, the next call discards it as
  // noise before a colon.
  if (consumed < b.size() && b[consumed] == '\n') ++consumed;
  const size_t digits = static_cast<size_t>(cr - b.begin()) - 1;
  // Six digits are the minimum: unit, function and LRC. Fourteen digits decode to seven bytes, of
  // which six go into the ADU. From here on a refusal consumes only this line, so frames behind it
  // survive.
  if (digits < 6 || digits % 2 != 0 || digits / 2 - 1 > kAduMax) return {kCutRefused, consumed, "#CRC# "};
  // Decoding goes into a local buffer with one extra byte for the LRC; the ADU is filled only
  // after the check has matched.
  std::array<uint8_t, kAduMax + 1> bytes{};
  const size_t n = digits / 2;
  for (size_t i = 0; i < n; ++i) {
    const int hi = DecodeHexDigit(static_cast<char>(b[1 + 2 * i]), kHexAnyCase);
    const int lo = DecodeHexDigit(static_cast<char>(b[2 + 2 * i]), kHexAnyCase);
    if (hi < 0 || lo < 0) return {kCutRefused, consumed, "#CRC# "};
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (Lrc({bytes.data(), n - 1}) != bytes[n - 1]) return {kCutRefused, consumed, "#CRC# "};
  std::copy_n(bytes.begin(), n - 1, adu.Bytes.begin());
  adu.Size = n - 1;
  return {kCutFrame, consumed, ""};
}

}  // namespace

// Starts from 0xFFFF, the same seed CheckedLength uses for its running value; the two must agree.
uint16_t Crc16(std::span<const uint8_t> bytes) {
  return Crc16Update(0xFFFF, bytes.data(), bytes.size());
}

uint8_t Lrc(std::span<const uint8_t> bytes) {
  return LrcOf(bytes.data(), bytes.size());
}

// Transaction is left as it is, so for TCP the caller sets it on the ADU. Quantity and ByteCount
// are taken over without comparing them with each other.
bool BuildRequest(const TPdu& pdu, TAdu& out) {
  out.Size = 0;
  Put(out, pdu.Unit);
  Put(out, pdu.Function);
  if (IsReadFunction(pdu.Function)) {
    PutWord(out, pdu.Start);
    PutWord(out, pdu.Quantity);
    return true;
  }
  if (pdu.Function == 5 || pdu.Function == 6) {
    // The single value travels in the first two data bytes, high byte first, and ByteCount is not
    // looked at.
    PutWord(out, pdu.Start);
    Put(out, pdu.Data[0]);
    Put(out, pdu.Data[1]);
    return true;
  }
  if (pdu.Function == 15 || pdu.Function == 16) {
    if (pdu.ByteCount > kAduMax - 7) return false;
    PutWord(out, pdu.Start);
    PutWord(out, pdu.Quantity);
    Put(out, pdu.ByteCount);
    PutData(out, pdu);
    return true;
  }
  // Unit and function were already written, so the size is reset to leave no half-built request
  // behind.
  out.Size = 0;
  return false;
}

bool BuildAnswer(const TPdu& pdu, TAdu& out) {
  out.Size = 0;
  Put(out, pdu.Unit);
  Put(out, pdu.Function);
  if (IsReadFunction(pdu.Function)) {
    Put(out, pdu.ByteCount);
    PutData(out, pdu);
    return true;
  }
  if (pdu.Function == 5 || pdu.Function == 6) {
    PutWord(out, pdu.Start);
    Put(out, pdu.Data[0]);
    Put(out, pdu.Data[1]);
    return true;
  }
  // A multiple write is confirmed with start and quantity only; the written data is not sent back.
  if (pdu.Function == 15 || pdu.Function == 16) {
    PutWord(out, pdu.Start);
    PutWord(out, pdu.Quantity);
    return true;
  }
  out.Size = 0;
  return false;
}

void BuildException(uint8_t unit, uint8_t function, uint8_t code, TAdu& out) {
  out.Size = 0;
  Put(out, unit);
  // The high bit marks the exception: function 3 becomes 0x83. RtuLength and ParseAnswer recognise
  // the answer by this bit.
  Put(out, function | 0x80);
  Put(out, code);
}

void WrapFrame(TFraming framing, const TAdu& adu, std::string& out) {
  out.clear();
  // Caps the size so that neither the copy nor the check reads past Bytes. A six-byte ADU becomes
  // 12 bytes in TCP, 8 in RTU and 17 in ASCII.
  const size_t size = std::min(adu.Size, kAduMax);
  if (framing == kFramingTcp) {
    const char header[kMbapHeader] = {static_cast<char>(adu.Transaction >> 8),
                                      static_cast<char>(adu.Transaction),
                                      0,
                                      0,
                                      static_cast<char>(size >> 8),
                                      static_cast<char>(size)};
    out.append(header, kMbapHeader);
    out.append(reinterpret_cast<const char*>(adu.Bytes.data()), size);
  } else if (framing == kFramingRtu) {
    out.append(reinterpret_cast<const char*>(adu.Bytes.data()), size);
    const uint16_t crc = Crc16({adu.Bytes.data(), size});
    out.push_back(static_cast<char>(crc));
    out.push_back(static_cast<char>(crc >> 8));
  } else {
    out.push_back(':');
    auto hex = [&out](uint8_t b) {
      out.push_back(kHexDigits[b >> 4]);
      out.push_back(kHexDigits[b & 15]);
    };
    for (size_t i = 0; i < size; ++i) hex(adu.Bytes[i]);
    // The LRC covers the binary bytes, not their hexadecimal characters.
    hex(Lrc({adu.Bytes.data(), size}));
    out.append("\r\n");
  }
}

TCut CutFrame(TFraming framing, TRole role, std::span<const uint8_t> bytes, TAdu& adu,
              bool (*short_reply)(std::span<const uint8_t>)) {
  // Cleared before cutting, so that an ADU with content comes only with kCutFrame and an old frame
  // cannot be taken for a new one.
  adu.Size = 0;
  adu.Transaction = 0;
  if (bytes.empty()) return {};
  switch (framing) {
    case kFramingTcp:
      return CutTcp(bytes, adu);
    case kFramingRtu:
      return CutRtu(role, bytes, adu, short_reply);
    default:
      return CutAscii(bytes, adu);
  }
}

// Unit and function are stored before the later tests, so the caller can address an exception
// answer from the record even when the request is refused.
uint8_t ParseRequest(const TAdu& adu, TPdu& pdu) {
  const auto b = adu.View();
  pdu = TPdu{};
  if (b.size() < 2) return kExceptionData;
  pdu.Unit = b[0];
  pdu.Function = b[1];
  const uint8_t f = pdu.Function;
  if (!IsReadFunction(f) && f != 5 && f != 6 && f != 15 && f != 16) return kExceptionFunction;
  // Function 17 without data asks for the report of the server's identity, which the slave does not give.
  if (f == 17 && b.size() == 2) return kExceptionFunction;
  if (b.size() < 6) return kExceptionData;
  pdu.Start = Word(b, 2);
  if (f == 5 || f == 6) {
    // Address and value only: a longer request is malformed, and nothing of it is written.
    if (b.size() != 6) return kExceptionData;
    // A single write is recorded like a multiple write of one value, with quantity 1 and two data
    // bytes.
    pdu.Quantity = 1;
    pdu.ByteCount = 2;
    pdu.Data[0] = b[4];
    pdu.Data[1] = b[5];
    // A coil is written with FF 00 or 00 00 only.
    if (f == 5 && !((b[4] == 0xFF || b[4] == 0) && b[5] == 0)) return kExceptionData;
    return 0;
  }
  pdu.Quantity = Word(b, 4);
  uint16_t limit = kMaxReadRegisters;
  if (f == 1 || f == 2) limit = kMaxReadBits;
  // 255 / 4 allows 63 values, so that the answer still fits the one-byte count.
  if (f == 17 || f == 20) limit = kDataMax / 4;  // four bytes per value
  if (f == 15) limit = kMaxWriteBits;
  if (f == 16) limit = kMaxWriteRegisters;
  if (pdu.Quantity == 0 || pdu.Quantity > limit) return kExceptionData;
  if (IsReadFunction(f)) return b.size() == 6 ? 0 : kExceptionData;
  if (b.size() < 7) return kExceptionData;
  const size_t count = b[6];
  // Bits are packed eight to a byte and rounded up: 10 bits need 2 bytes, while 10 registers need
  // 20. The count must equal this and also match the bytes present before anything is copied.
  const size_t want = f == 15 ? (pdu.Quantity + 7u) / 8u : pdu.Quantity * 2u;
  if (count != want || b.size() != 7 + count) return kExceptionData;
  pdu.ByteCount = static_cast<uint8_t>(count);
  std::copy_n(b.begin() + 7, count, pdu.Data.begin());
  return 0;
}

uint8_t ParseAnswer(const TAdu& adu, const TPdu& asked, TPdu& pdu, const char*& marker) {
  const auto b = adu.View();
  pdu = TPdu{};
  // Set in advance for the length failures below. It is also set when the answer is good, so it
  // has meaning only with 0xFF.
  marker = "#Length# ";
  if (b.size() < 2) return 0xFF;
  pdu.Unit = b[0];
  pdu.Function = b[1];
  // The exception bit is masked off first, so 0x83 still counts as an answer to function 3.
  if ((b[1] & 0x7F) != asked.Function) {
    marker = "#Rejected# ";
    return 0xFF;
  }
  if ((b[1] & 0x80) != 0) {
    if (b.size() < 3) return 0xFF;
    return static_cast<uint8_t>(0x80 | b[2]);
  }
  const uint8_t f = b[1];
  if (IsReadFunction(f)) {
    if (b.size() < 3) return 0xFF;
    const size_t count = b[2];
    if (b.size() < 3 + count) return 0xFF;
    size_t returned = count * 8;
    if (f == 3 || f == 4) returned = count / 2;
    if (f == 17 || f == 20) returned = count / 4;
    // Registers and four-byte values must match the request exactly. Bits may be more, because the
    // last byte is padded: 10 asked bits come back as 2 bytes, thus 16.
    if (f >= 3 && returned != asked.Quantity) return 0xFF;
    if (f < 3 && returned < asked.Quantity) return 0xFF;
    // A read answer carries neither start nor quantity, so both are taken from the request.
    pdu.Start = asked.Start;
    pdu.Quantity = asked.Quantity;
    pdu.ByteCount = static_cast<uint8_t>(count);
    std::copy_n(b.begin() + 3, count, pdu.Data.begin());
    return 0;
  }
  if (b.size() < 6) return 0xFF;
  pdu.Start = Word(b, 2);
  if (f == 5 || f == 6) {
    // Address and value only: a longer request is malformed, and nothing of it is written.
    if (b.size() != 6) return kExceptionData;
    pdu.Quantity = 1;
    pdu.ByteCount = 2;
    pdu.Data[0] = b[4];
    pdu.Data[1] = b[5];
  } else {
    pdu.Quantity = Word(b, 4);
  }
  return 0;
}

std::string HexTrace(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The separator goes before each byte but the first, so there is none at the end, and empty
    // input gives empty text.
    if (i > 0) out.push_back('|');
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace modbus
