/*
 * Builds the text requests for the ring hub and turns its text answers into binary. TakeAnswerLine
 * copies the line out of the buffer, cuts the copy into blank-separated tokens from left to right
 * and stops at the first one that does not fit. The buffer is refilled only after the whole line
 * has passed, so a caller never finds half an answer in it. The two number parsers leave the
 * caller's value alone when they return false.
 */
#include "fieldbus/yloop/frames.h"

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace yloop {

namespace {

// The next blank-separated token of the text (leading blanks skipped).
std::string_view NextToken(std::string_view& rest) {
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  // With no further blank, end is npos: substr takes all that is left and rest becomes empty, so
  // the next call gives an empty token, which the callers reject.
  const size_t end = rest.find(' ');
  const std::string_view token = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return token;
}

bool ParseDecimal(std::string_view text, int32_t& value) {
  // The sign counts among the four characters, so the range is -999 to 9999 and v cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

bool ParseHexByte(std::string_view text, uint8_t& value) {
  // Two digits at most keep v within 255; "5" and "05" both give 5.
  if (text.empty() || text.size() > 2) return false;
  uint32_t v = 0;
  for (char c : text) {
    const int d = DecodeHexDigit(c, kHexAnyCase);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  value = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

std::string DestinationText(int32_t id) {
  // Unsigned, so that the shift brings in zeros for a negative id. 0x00020001 becomes
  // "00001-00002", low half first.
  const auto u = static_cast<uint32_t>(id);
  return IntToZeroFilled(u & 0xFFFF, 5) + "-" + IntToZeroFilled(u >> 16, 5);
}

std::string RequestLine(int mark, int32_t destination, uint8_t code, std::string_view payload) {
  std::string line = "CPT! " + IntToStr(mark) + " " + DestinationText(destination) + " ";
  // The code is sent as a single digit, so only its low four bits reach the line.
  line.push_back(kHexDigits[code & 0x0F]);
  line.push_back(' ');
  if (code == kFirmwareLineCode) {
    line.append(payload);
  } else {
    for (char c : payload) {
      // Without the cast a char above 0x7F could be negative and index outside the digit table.
      line.push_back(kHexDigits[static_cast<uint8_t>(c) >> 4]);
      line.push_back(kHexDigits[static_cast<uint8_t>(c) & 0x0F]);
    }
  }
  line.push_back(kCr);
  return line;
}

bool TakeAnswerLine(TBuffer& buffer, int mark) {
  // The size and the text must both be taken before Reset, because the answer goes back into the
  // same buffer.
  const bool oversize = buffer.Size() > kAnswerLineMax;
  std::string text;
  for (char c : buffer.View().substr(0, kAnswerLineMax))
    if (static_cast<uint8_t>(c) >= 32) text.push_back(c);
  buffer.Reset();
  if (oversize) return false;
  std::string_view rest(text);
  int32_t answered_mark = 0;
  uint8_t code = 0;
  if (!SameText(NextToken(rest), "CPT=")) return false;
  if (!ParseDecimal(NextToken(rest), answered_mark) || answered_mark != mark) return false;
  const std::string_view id_text = NextToken(rest);
  if (id_text.empty()) return false;
  const int32_t id = TextToId(id_text);
  if (!ParseHexByte(NextToken(rest), code)) return false;
  std::string hex;
  for (char c : rest)
    if (c != ' ') hex.push_back(c);
  // Blanks between the digits are already gone here, so "0A 0B" and "0A0B" both count as two
  // bytes. An empty payload passes.
  if (hex.size() % 2 != 0 || hex.size() / 2 > kPayloadMax) return false;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = DecodeHexDigit(hex[i], kHexAnyCase), lo = DecodeHexDigit(hex[i + 1], kHexAnyCase);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  buffer.AppendByte(code);
  // Two payload bytes give 6; the longest payload gives 251 + 4 = 255, which still fits the byte.
  buffer.AppendByte(static_cast<uint8_t>(bytes.size() + 4));
  for (int i = 0; i < 4; ++i) buffer.AppendByte(static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i)));
  buffer.AppendStr(bytes);
  return true;
}

}  // namespace yloop
