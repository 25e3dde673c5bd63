/*
 * Writes event and link-test messages as framed text lines and reads the receiver's answers.
 * SiaBody lays out the message, enciphering the part after "[" when key and pad allow it, and
 * SiaFrame then puts the checksum and length in front; the body must be final by then, as both are
 * computed from it. On the way back, TSiaLineAssembler cuts lines out of the received chunks and
 * SiaReadAnswer checks length, checksum and sequence number in that order. Only the assembler
 * keeps state between calls.
 */
#include "net/sia/frames.h"

#include "kernel/aes.h"
#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

constexpr size_t kPrefixWidth = 6;
constexpr size_t kAccountWidth = 8;
constexpr size_t kBlock = 16;
// The largest body the head's three length digits can state.
constexpr size_t kBodyMax = 0xFFF;

bool IsKeptChar(char c) {
  return c == ' ' || c == ',' || c == '-' || c == '.' || c == ':' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Two(int n) {
  return IntToZeroFilled(n, 2);
}

// The decimal digits at the front of the text, as a number; -1 without any (more than 9 digits: -1 too).
int32_t LeadingNumber(std::string_view text) {
  int32_t n = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (++digits > 9) return -1;
    n = n * 10 + (c - '0');
  }
  return digits == 0 ? -1 : n;
}

// The value of 4 hex digits (any case); -1 when one is not a hex digit.
int32_t HexField(std::string_view text) {
  // SiaDecipher uses this for two digits as well. An empty text gives 0, so callers fix the
  // length.
  int32_t n = 0;
  for (char c : text) {
    const int d = DecodeHexDigit(c, kHexAnyCase);
    if (d < 0) return -1;
    n = n * 16 + d;
  }
  return n;
}

bool KeySizeOk(const TSiaKey& key) {
  return key.size() == 16 || key.size() == 24 || key.size() == 32;
}

}  // namespace

uint16_t SiaCrc16(std::string_view data) {
  return Crc16Update(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

std::string SiaPadField(std::string_view text, size_t width) {
  // Cutting first keeps the width subtraction from wrapping. Spaces inside the text become zeros
  // too: "12 4" at width 8 gives "00001204".
  std::string out = CutText(text, width);
  out.insert(0, width - out.size(), ' ');
  for (char& c : out)
    if (c == ' ') c = '0';
  return out;
}

std::string SiaCleanText(std::string_view text) {
  // Accents go first, so that an accented letter keeps its base letter instead of turning into a
  // blank. The blanking also removes "[", "]", "|", "^" and CR, which would break up the frame.
  std::string out = StripAccents(text);
  for (char& c : out)
    if (!IsKeptChar(c)) c = ' ';
  return out;
}

std::string SiaTimeStamp(int32_t utc) {
  // The month comes before the day, and Year counts from 2000: "_08:05:09,03-07-2024" is 7 March.
  const TDateRecord r = SecsToDateRecord(utc);
  return "_" + Two(r.Hour) + ":" + Two(r.Minute) + ":" + Two(r.Second) + "," + Two(r.Month) + "-" +
         Two(r.Day) + "-" + IntToStr(2000 + r.Year);
}

bool SiaKeyFromHex(std::string_view hex, TSiaKey& key) {
  // The key is left empty on every failure, and an empty key makes SiaBody write in clear. The
  // accepted lengths are even, so hex[i + 1] exists.
  key.clear();
  if (hex.size() != 32 && hex.size() != 48 && hex.size() != 64) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = DecodeHexDigit(hex[i], kHexAnyCase), lo = DecodeHexDigit(hex[i + 1], kHexAnyCase);
    if (hi < 0 || lo < 0) {
      key.clear();
      return false;
    }
    key.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

std::string SiaEncipher(std::string_view rest, const TSiaKey& key, std::string_view pad) {
  // A pad of 16 characters is required because up to 16 are used.
  if (!KeySizeOk(key) || pad.size() < kBlock) return {};
  // The pad makes pad + "|" + rest a whole number of blocks; a whole one already gets a whole block of pad.
  const size_t pad_size = kBlock - (rest.size() + 1) % kBlock;
  // A rest of 20 characters takes 11 of pad (11 + 1 + 20 = 32); one of 15 takes 16.
  std::string plain(pad.substr(0, pad_size));
  // The first "|" must mark the end of the pad, so delimiters inside it are changed: "|" becomes
  // "<".
  for (char& c : plain)
    if (c == '|' || c == '[' || c == ']') c = static_cast<char>(c ^ 0x40);
  plain += '|';
  plain += rest;
  TAesKey schedule;
  AesExpandKey(key.data(), static_cast<int>(key.size()), schedule);
  uint8_t chain[kBlock] = {};
  std::string hex;
  hex.reserve(plain.size() * 2);
  for (size_t at = 0; at < plain.size(); at += kBlock) {
    uint8_t block[kBlock];
    for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(plain[at + i]) ^ chain[i];
    // Cipher block chaining: the result lands in `chain`, so it is both this block's output and
    // the input mixed into the next.
    AesEncryptBlock(schedule, block, chain);
    for (uint8_t b : chain) hex += ByteToHex(b);
  }
  return hex;
}

std::string SiaDecipher(std::string_view hex, const TSiaKey& key) {
  // Each block is 32 hex digits; a partial block gives an empty result.
  if (!KeySizeOk(key) || hex.empty() || hex.size() % (2 * kBlock) != 0) return {};
  TAesKey schedule, inverse;
  AesExpandKey(key.data(), static_cast<int>(key.size()), schedule);
  AesInvertKey(schedule, inverse);
  uint8_t chain[kBlock] = {};
  std::string plain;
  for (size_t at = 0; at < hex.size(); at += 2 * kBlock) {
    uint8_t block[kBlock], out[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
      const int32_t b = HexField(hex.substr(at + 2 * i, 2));
      // One bad digit discards the blocks deciphered so far.
      if (b < 0) return {};
      block[i] = static_cast<uint8_t>(b);
    }
    AesDecryptBlock(inverse, block, out);
    for (size_t i = 0; i < kBlock; ++i) plain += static_cast<char>(out[i] ^ chain[i]);
    // The next block is mixed with this cipher block, not with its plain text. The returned text
    // still has the pad and "|" in front.
    std::copy(block, block + kBlock, chain);
  }
  return plain;
}

std::string SiaBody(const TSiaMessage& message, const TSiaKey& key, std::string_view pad) {
  // The same conditions as in SiaEncipher, so it cannot return empty here, and the "*" appears
  // exactly when the text is enciphered.
  const bool cipher = KeySizeOk(key) && pad.size() >= kBlock;
  const std::string account = SiaPadField(message.Account, kAccountWidth);
  std::string body = "\"";
  if (cipher) body += '*';
  body += message.Event ? "SIA-DCS\"" : "NULL\"";
  // Four digits are sent, so 12345 goes out as 2345.
  body += IntToZeroFilled(message.Sequence % 10000, 4);
  body += 'L';
  body += message.Prefix.empty() ? std::string("0") : SiaPadField(message.Prefix, kPrefixWidth);
  body += '#';
  body += account;
  body += '[';
  // What follows the "[": the data, "]" and the time stamp, enciphered together with a key.
  std::string rest;
  if (message.Event) {
    // With account 1234, code BA and reference 18 this gives "00001234|NBA0012^label:state^"; a
    // link test has no data and goes straight to "]".
    rest = account + "|N" + CutText(message.Code, 2) + IntToHex(message.Reference, 4) + "^" +
           SiaCleanText(message.Label) + ":" + SiaCleanText(message.State) + "^";
  }
  rest += ']';
  rest += SiaTimeStamp(message.Utc);
  body += cipher ? SiaEncipher(rest, key, pad) : rest;
  // SiaFrame relies on this limit to fit the length in three digits.
  return CutText(body, kBodyMax);
}

std::string SiaFrame(std::string_view body) {
  std::string frame = "\n";
  // For a body of 80 characters the head is LF, four checksum digits and "0050"; neither count
  // includes the head or the CR.
  frame += IntToHex(SiaCrc16(body), 4);
  frame += '0';
  frame += IntToHex(static_cast<uint32_t>(body.size()), 3);
  frame += body;
  frame += '\r';
  return frame;
}

bool TSiaLineAssembler::Push(const uint8_t* data, size_t size, std::string& line) {
  // Never more than a line and a chunk: a chunk beyond the limit is taken in pieces. An empty chunk still
  // gives the line that waits in the buffer.
  do {
    // One byte beyond kMaxLine may enter, which is how the test at the end of the loop recognizes
    // a line that is too long.
    const size_t room = kMaxLine + 1 > buffer_.Size() ? kMaxLine + 1 - buffer_.Size() : 0;
    const size_t take = size < room ? size : room;
    buffer_.Append(data, static_cast<uint32_t>(take));
    data += take;
    size -= take;
    std::string_view view = buffer_.View();
    // Whatever precedes the first LF belongs to no line; without an LF the whole buffer goes.
    if (!view.empty() && view[0] != '\n') {
      const size_t lf = view.find('\n');
      buffer_.DeleteRange(0, lf == std::string_view::npos ? buffer_.Size() : static_cast<uint32_t>(lf),
                          false);
      view = buffer_.View();
    }
    const size_t cr = view.size() > 1 ? view.find('\r', 1) : std::string_view::npos;
    if (cr != std::string_view::npos) {
      // LF and CR stay in the line, as SiaReadAnswer counts on both.
      line.assign(view.substr(0, cr + 1));
      buffer_.DeleteRange(0, static_cast<uint32_t>(cr + 1), false);
      // One line per chunk: the rest waits for the next one.
      const size_t keep = buffer_.Size() < kMaxLine + 1 ? kMaxLine + 1 - buffer_.Size() : 0;
      // Bytes of the chunk that exceed the room are dropped.
      buffer_.Append(data, static_cast<uint32_t>(size < keep ? size : keep));
      return true;
    }
    // The remainder of a line that was too long has no LF in front, so the test above discards it
    // up to the next one.
    if (buffer_.Size() > kMaxLine) buffer_.Reset();
  } while (size > 0);
  return false;
}

TSiaAnswer SiaReadAnswer(std::string_view line, uint16_t sequence, bool encrypted) {
  if (line.size() < 10 || line[0] != '\n' || line[9] != '"') return TSiaAnswer::kIgnored;
  const int32_t crc = HexField(line.substr(1, 4));
  const int32_t length = HexField(line.substr(5, 4));
  // The last character is taken off as the CR without being looked at, so the line must come as
  // the assembler gives it.
  const std::string_view rest = line.substr(9, line.size() - 10);
  if (length < 0 || static_cast<size_t>(length) != rest.size()) return TSiaAnswer::kLengthError;
  if (crc < 0 || static_cast<uint16_t>(crc) != SiaCrc16(rest)) return TSiaAnswer::kCrcError;
  const size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return TSiaAnswer::kUnknown;
  std::string_view token = rest.substr(1, close - 1);
  // Without encryption the "*" stays, and the token then matches no answer.
  if (encrypted && !token.empty() && token[0] == '*') token.remove_prefix(1);
  TSiaAnswer answer = TSiaAnswer::kUnknown;
  if (token.empty())
    return TSiaAnswer::kEmpty;
  else if (SameText(token, "ACK"))
    answer = TSiaAnswer::kAck;
  else if (SameText(token, "NAK"))
    answer = TSiaAnswer::kNak;
  else if (SameText(token, "DUH"))
    answer = TSiaAnswer::kDuh;
  else
    return TSiaAnswer::kUnknown;
  std::string_view after = rest.substr(close + 1);
  after = after.substr(0, after.find('L'));
  // An ACK for number 42 when 41 was sent counts as kNak, and so does one without a number (-1).
  // `sequence` must be the number as sent, within 0 to 9999.
  if (LeadingNumber(after) != sequence) answer = TSiaAnswer::kNak;
  return answer;
}

std::string_view SiaAnswerErrorText(TSiaAnswer answer) {
  switch (answer) {
    case TSiaAnswer::kLengthError:
      return "Length Error";
    case TSiaAnswer::kCrcError:
      return "Checksum Error";
    // The other answers have no error text and give an empty view.
    default:
      return {};
  }
}
