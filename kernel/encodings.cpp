/*
 * Converts short texts between byte encodings and builds or checks the small frames that serial
 * protocols put around them. The public group coders and the Base64 functions share one encoder
 * and one decoder, which differ by alphabet kind and by the filler for missing input. The text
 * conversions go byte by byte through constant tables and stop at the short-text limit instead of
 * failing, while Base64 encoding, the CRC append and the STX/ETX framing throw an EKernelFault
 * when the result would not fit. No state is kept between calls.
 */
#include "kernel/encodings.h"

#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "kernel/fault.h"
#include "kernel/fields.h"

namespace {

// Indexed by the byte minus 0x80; the bytes outside 80..9F need no entry because they equal their
// code points.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0xFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFF, 0x017D, 0xFFFF,
                                      0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFF, 0x017E, 0x0178};

constexpr char kXxAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The mask lets callers pass values with leftover high bits, and it keeps the index inside the 64
// characters of the alphabets. In uuencode 0 is written as a backquote, not as the blank that 0 +
// 32 would give.
char GroupChar(uint8_t value, int kind) {
  value &= 0x3F;
  switch (kind) {
    case kGroupUu:
      return value == 0 ? '`' : static_cast<char>(value + 32);
    case kGroupXx:
      return kXxAlphabet[value];
    default:
      return kBase64Alphabet[value];
  }
}

// Value of a character in an alphabet; -1 outside it (uuencode takes every character).
int GroupValue(char c, int kind) {
  const auto u = static_cast<uint8_t>(c);
  // Blank and backquote both give 0 here: 32 - 32 = 0, and 96 - 32 = 64, which the mask turns into
  // 0.
  if (kind == kGroupUu) return (u - 32) & 0x3F;
  if (kind == kGroupXx) {
    if (c == '+') return 0;
    if (c == '-') return 1;
    if (c >= '0' && c <= '9') return c - '0' + 2;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 12;
    if (c >= 'a' && c <= 'z') return c - 'a' + 38;
    return -1;
  }
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Spreads 24 bits over four characters, with filler in place of missing bytes; a count above 3 is
// cut to 3. Four characters come back whatever the count, so callers pad or cut the tail
// themselves. Example in Base64: 41 42 43 gives the values 16, 20, 9, 3 and so "QUJD".
std::string EncodeGroup(const uint8_t* bytes, int count, int kind, uint8_t filler) {
  uint8_t b[3] = {filler, filler, filler};
  if (count > 3) count = 3;
  for (int i = 0; i < count; ++i) b[i] = bytes[i];
  std::string out(4, ' ');
  out[0] = GroupChar(b[0] >> 2, kind);
  out[1] = GroupChar(static_cast<uint8_t>((b[0] << 4) | (b[1] >> 4)), kind);
  out[2] = GroupChar(static_cast<uint8_t>((b[1] << 2) | (b[2] >> 6)), kind);
  out[3] = GroupChar(b[2], kind);
  return out;
}

// Writes three bytes whatever the count, so the target must have room for three. A character
// outside the alphabet counts as 0 and takes one off the answer, which can therefore be as low as
// -1 when all four are outside.
int DecodeGroup(const char* chars, int count, uint8_t* bytes, int kind, char filler) {
  char c[4] = {filler, filler, filler, filler};
  if (count > 4) count = 4;
  for (int i = 0; i < count; ++i) c[i] = chars[i];
  int outside = 0;
  uint8_t v[4];
  for (int i = 0; i < 4; ++i) {
    const int value = GroupValue(c[i], kind);
    if (value < 0) {
      ++outside;
      v[i] = 0;
    } else {
      v[i] = static_cast<uint8_t>(value);
    }
  }
  bytes[0] = static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4));
  bytes[1] = static_cast<uint8_t>((v[1] << 4) | (v[2] >> 2));
  bytes[2] = static_cast<uint8_t>((v[2] << 6) | v[3]);
  return kind == kGroupUu ? 3 : 3 - outside;
}

// Three bytes are enough because the code points passed in come from a 16-bit table value.
// Example: 20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The first Windows-1252 byte whose code point is cp; -1 when none is.
int AnsiFromUnicode(uint32_t cp) {
  // The code points 80..9F are left out of this shortcut: Windows-1252 has other characters at
  // those bytes, so they must go through the table.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// For a UTF-8 lead byte this is the length of the sequence it announces: F0 gives 4. A stray
// continuation byte such as 80 gives 1.
int LeadingOnes(uint8_t b) {
  int n = 0;
  while (n < 8 && (b & (0x80 >> n)) != 0) ++n;
  return n;
}

// GSM 03.38 default alphabet in Windows-1252; the Greek capitals (0x10, 0x12..0x1A) read as '_' and
// the escape 0x1B as itself.
constexpr uint8_t kGsmToAnsi[128] = {
    '@',  0xA3, '$', 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, '\n', 0xD8, 0xF8, '\r', 0xC5, 0xE5,
    '_',  '_',  '_', '_',  '_',  '_',  '_',  '_',  '_',  '_',  '_',  0x1B, 0xC6, 0xE6, 0xDF, 0xC9,
    ' ',  '!',  '"', '#',  0xA4, '%',  '&',  '\'', '(',  ')',  '*',  '+',  ',',  '-',  '.',  '/',
    '0',  '1',  '2', '3',  '4',  '5',  '6',  '7',  '8',  '9',  ':',  ';',  '<',  '=',  '>',  '?',
    0xA1, 'A',  'B', 'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',
    'P',  'Q',  'R', 'S',  'T',  'U',  'V',  'W',  'X',  'Y',  'Z',  0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, 'a',  'b', 'c',  'd',  'e',  'f',  'g',  'h',  'i',  'j',  'k',  'l',  'm',  'n',  'o',
    'p',  'q',  'r', 's',  't',  'u',  'v',  'w',  'x',  'y',  'z',  0xE4, 0xF6, 0xF1, 0xFC, 0xE0};

// A character that GSM writes as two codes, 1B and then Code. Both conversion directions search
// the same table, so a new entry serves both.
struct TGsmExtension {
  uint8_t Ansi;
  uint8_t Code;
};
constexpr TGsmExtension kGsmExtension[] = {{0x0C, 0x0A}, {'^', 0x14}, {'{', 0x28}, {'}', 0x29}, {'\\', 0x2F},
                                           {'[', 0x3C},  {'~', 0x3D}, {']', 0x3E}, {'|', 0x40}, {0x80, 0x65}};

// The GSM code of a Windows-1252 byte of 0x80 and above: its own code when the default alphabet holds it
// (the letters and signs of the table above, Greek capitals aside), else the code of its base letter (a
// letter the alphabet has only without its accent: "ê" as "e"), else 5F.
uint8_t GsmCodeOfHighByte(uint8_t b) {
  for (uint8_t code = 0; code < 128; ++code) {
    if (kGsmToAnsi[code] == b) return code;
  }
  const char c = static_cast<char>(b);
  const std::string plain = StripAccents(std::string_view(&c, 1));
  // A letter can be returned as it is because A-Z and a-z have the same codes in the GSM alphabet
  // as in ASCII.
  if (IsAsciiLetter(plain[0])) return static_cast<uint8_t>(plain[0]);
  return 0x5F;
}

}  // namespace

uint16_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

std::string StrToHex(std::string_view text, bool bars) {
  std::string out;
  for (const char c : text) {
    // Tested before a byte is added, so that a byte is written whole or not at all. The result
    // stops at 254 characters: 127 bytes without bars, 85 with them (85 x 2 digits and 84 bars).
    if (out.size() > 252) break;
    if (bars && !out.empty()) out.push_back('|');
    const auto b = static_cast<uint8_t>(c);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0xF]);
  }
  return out;
}

std::string HexToStr(std::string_view text) {
  if (text.empty()) return {};
  // A lone digit gives one zero byte, whatever the digit is. In longer texts an odd last digit is
  // ignored.
  if (text.size() == 1) return std::string(1, '\0');
  std::string out;
  for (size_t i = 0; i + 1 < text.size() && out.size() < kShortTextMax; i += 2) {
    out.push_back(static_cast<char>(HexToByte(text.substr(i, 2))));
  }
  return out;
}

std::string BytesToHex(const uint8_t* bytes, int n) {
  if (bytes == nullptr || n < 1 || n > 127) return {};
  std::string out;
  out.reserve(static_cast<size_t>(2 * n));
  for (int i = 0; i < n; ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0xF]);
  }
  return out;
}

void HexToBytes(std::string_view text, uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i) * 2;
    // Fills exactly n bytes: those without a full pair of digits become 0. "41424" with n = 3
    // gives 41 42 00.
    bytes[i] = at + 1 < text.size() ? HexToByte(text.substr(at, 2)) : 0;
  }
}

std::string EncodeGroup3(const uint8_t* bytes, int count, int kind) {
  return EncodeGroup(bytes, count, kind, 0);
}

std::string EncodeGroup3Str(const uint8_t* bytes, int count, int kind) {
  return EncodeGroup(bytes, count, kind, ' ');
}

int DecodeGroup4(const char* chars, int count, uint8_t* bytes, int kind) {
  // A missing character counts as the value 0, which is inside every alphabet.
  char filler = kind == kGroupUu ? '`' : GroupChar(0, kind);
  return DecodeGroup(chars, count, bytes, kind, filler);
}

int DecodeGroup4Str(const char* chars, int count, uint8_t* bytes, int kind) {
  // In XXencode and Base64 a blank is outside the alphabet, so each missing character also lowers
  // the answer: "QUI" in Base64 gives 2 (41 42). In uuencode a blank is the value 0 and the answer
  // stays 3.
  return DecodeGroup(chars, count, bytes, kind, ' ');
}

std::string Base64EncodeBytes(std::string_view bytes) {
  // 189 bytes are 63 full groups and give 252 characters; one byte more would need 256, above the
  // 255 of a short text.
  if (bytes.size() > 189) throw EKernelFault("Base64EncodeBytes: more than 189 bytes");
  std::string out;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const int count = static_cast<int>(bytes.size() - i < 3 ? bytes.size() - i : 3);
    std::string group = EncodeGroup(b + i, count, kGroupBase64, 0);
    // The first count + 1 characters carry data bits, and the rest become "=". A single byte 41
    // gives "QQ==".
    for (int k = count + 1; k < 4; ++k) group[k] = '=';
    out += group;
  }
  return out;
}

std::string Base64EncodeStr(std::string_view text) {
  // 191 bytes are 63 full groups (252 characters) and two bytes that take three more, exactly 255.
  if (text.size() > 191) throw EKernelFault("Base64EncodeStr: more than 191 bytes");
  std::string out;
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size(); i += 3) {
    const int count = static_cast<int>(text.size() - i < 3 ? text.size() - i : 3);
    out += EncodeGroup(b + i, count, kGroupBase64, ' ').substr(0, static_cast<size_t>(count) + 1);
  }
  return out;
}

std::string Base64DecodeBytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kShortTextMax; i += 4) {
    const int count = static_cast<int>(text.size() - i < 4 ? text.size() - i : 4);
    uint8_t bytes[3];
    // "=" is outside the alphabet, so padding shortens the group by itself: "QQ==" answers 1. An
    // answer of 0 or -1 adds nothing. A last group that is short without padding is filled with
    // zero values and still answers 3.
    int n = DecodeGroup4(text.data() + i, count, bytes, kGroupBase64);
    for (int k = 0; k < n && out.size() < kShortTextMax; ++k) out.push_back(static_cast<char>(bytes[k]));
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const uint16_t cp = Cp1252ToUnicode(static_cast<uint8_t>(c));
    const size_t need = cp < 0x80 ? 1 : (cp < 0x800 ? 2 : 3);
    // Stops before a character that does not fit whole, even if a shorter one later in the text
    // would still fit.
    if (out.size() + need > kShortTextMax) break;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && out.size() < kShortTextMax) {
    const auto b = static_cast<uint8_t>(text[i]);
    // Number of bytes after this one; it decides whether the sequence that a lead byte announces
    // can be complete.
    const size_t rest = text.size() - i - 1;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    if ((b & 0xE0) == 0xC0 && rest >= 1) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0 && rest >= 2) {
      extra = 2;
      cp = b & 0x0F;
    }
    if (extra == 0) {
      // A stray continuation byte, a 4-byte lead or a lead without enough bytes: one blank, and the
      // bytes its leading one bits announce are skipped (one for a byte of all ones).
      out.push_back(' ');
      // Any byte that gets here has bit 7 set, so the skip is at least 1 and the loop moves on. It
      // may go past the end of the text, which simply ends the loop.
      const int ones = LeadingOnes(b);
      i += ones >= 8 ? 1 : static_cast<size_t>(ones);
      continue;
    }
    // Each further byte adds six bits: E2 82 AC builds 2, 82, 20AC, which becomes the single byte
    // 80.
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    const int ansi = AnsiFromUnicode(cp);
    out.push_back(ansi < 0 ? ' ' : static_cast<char>(ansi));
    i += extra + 1;
  }
  return out;
}

std::string AnsiToGsm7(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    // The extension table is searched before the other rules because its characters below 80, such
    // as "[", would otherwise go out as their own byte values, which mean other letters in GSM.
    int escape = -1;
    for (const auto& e : kGsmExtension) {
      if (e.Ansi == b) escape = e.Code;
    }
    if (escape >= 0) {
      // An escape needs room for both codes, so the result does not end in a 1B cut off from its
      // second code.
      if (out.size() + 2 > kShortTextMax) break;
      out.push_back(0x1B);
      out.push_back(static_cast<char>(escape));
      continue;
    }
    if (out.size() >= kShortTextMax) break;
    uint8_t code;
    if (b >= 0x80) {
      code = GsmCodeOfHighByte(b);
    } else if (b == '@') {
      code = 0x00;
    } else if (b == '$') {
      code = 0x02;
    } else if (b == '_') {
      code = 0x11;
    } else if (b == '`') {
      code = '\'';
    } else if ((b < 32 && b != '\n' && b != '\r') || b == 0x7F) {
      code = ' ';
    } else {
      // The bytes left here, among them the digits, the letters, LF and CR, have the same code in
      // both alphabets.
      code = b;
    }
    out.push_back(static_cast<char>(code));
  }
  return out;
}

std::string Gsm7ToAnsi(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kShortTextMax; ++i) {
    const uint8_t code = static_cast<uint8_t>(text[i]) & 0x7F;
    // An escape as the last code has nothing to combine with and goes through the default table,
    // which gives 1B.
    if (code == 0x1B && i + 1 < text.size()) {
      const uint8_t next = static_cast<uint8_t>(text[i + 1]) & 0x7F;
      int ansi = -1;
      for (const auto& e : kGsmExtension) {
        if (e.Code == next) ansi = e.Ansi;
      }
      if (ansi >= 0) {
        out.push_back(static_cast<char>(ansi));
        ++i;
      } else {
        out.push_back(0x1B);  // the next code is read normally
      }
      continue;
    }
    out.push_back(static_cast<char>(kGsmToAnsi[code]));
  }
  return out;
}

// Puts the septets into the octets from the lowest bit up; bit 7 of each input byte is dropped.
// "he" (68 65) gives E8 32. Between characters at most 7 bits wait in the buffer, and the unused
// high bits of the last octet are 0.
std::string Pack7Bit(std::string_view septets) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : septets) {
    bits |= static_cast<uint32_t>(static_cast<uint8_t>(c) & 0x7F) << count;
    count += 7;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) out.push_back(static_cast<char>(bits & 0xFF));
  return out;
}

std::string Unpack7Bit(std::string_view octets) {
  std::string out;
  // The septet count is taken from the octets alone, so it can be one too high: 7 septets pack
  // into 7 octets, which unpack to 8 with a last code of 0. A caller that needs the exact length
  // must know it from elsewhere.
  const size_t total = octets.size() * 8 / 7;
  uint32_t bits = 0;
  int count = 0;
  size_t next = 0;
  while (out.size() < total && out.size() < kShortTextMax) {
    if (count < 7) {
      bits |= static_cast<uint32_t>(static_cast<uint8_t>(octets[next++])) << count;
      count += 8;
    }
    out.push_back(static_cast<char>(bits & 0x7F));
    bits >>= 7;
    count -= 7;
  }
  return out;
}

bool IsEvenParity(uint8_t byte) {
  return __builtin_parity(byte) == 0;
}

std::string AddEvenParity(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The parity covers all eight bits, so a byte that is already even stays as it is and a second
    // pass changes nothing: 43 becomes C3, 41 stays 41.
    if (!IsEvenParity(static_cast<uint8_t>(c))) c = static_cast<char>(static_cast<uint8_t>(c) ^ 0x80);
  }
  return out;
}

uint16_t CRC16Str(std::string_view text, bool zero_start) {
  if (text.empty()) return 0;
  return Crc16Update(zero_start ? 0 : 0xFFFF, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool CheckCRC16Str(std::string_view text, bool zero_start) {
  // Running the CRC over a text and its own CRC, low byte first, leaves 0, so the two need not be
  // separated. The length test is needed because an empty text has the CRC 0 and would pass.
  return text.size() >= 2 && CRC16Str(text, zero_start) == 0;
}

void AppendCRC16Str(std::string& text, int maximum, bool zero_start) {
  if (maximum > 255) maximum = 255;
  // Checked before anything is appended, so the text is unchanged when the fault is thrown.
  if (static_cast<int>(text.size()) + 2 > maximum) throw EKernelFault("AppendCRC16Str: no room for the CRC");
  const uint16_t crc = CRC16Str(text, zero_start);
  text.push_back(static_cast<char>(crc & 0xFF));
  text.push_back(static_cast<char>(crc >> 8));
}

int StuffedLength(std::string_view text, uint8_t c1, uint8_t c2, uint8_t c3) {
  int n = static_cast<int>(text.size());
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    // One test for the three values, so a character counts once even when two of them are equal.
    if (b == c1 || b == c2 || b == c3) ++n;
  }
  return n;
}

std::string FrameStxEtx(std::string_view text) {
  // 253 leaves room for STX and ETX within the 255 bytes.
  if (StuffedLength(text, 0x10, 0x02, 0x03) > 253)
    throw EKernelFault("FrameStxEtx: the frame exceeds 255 bytes");
  std::string out;
  out.reserve(text.size() + 8);
  out.push_back(0x02);
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x02 || b == 0x03 || b == 0x10) {
      out.push_back(0x10);
      // Setting bit 7 turns 02, 03 and 10 into 82, 83 and 90, so inside the frame 02 and 03 stand
      // only at its ends and 10 only starts a pair.
      out.push_back(static_cast<char>(b | 0x80));
    } else {
      out.push_back(c);
    }
  }
  out.push_back(0x03);
  return out;
}

std::string AppendSumCheckCR(std::string_view text, bool line_feed) {
  std::string out(text);
  if (text.empty() || text.size() >= 255) return out;
  uint32_t sum = 0;
  for (const char c : text) sum += static_cast<uint8_t>(c);
  const uint32_t rest = sum % 64;
  // Makes the sum of the text and its check character a multiple of 64: "A" is 65, rest 1, check
  // 127, together 192. A rest of 0 gives 64, since 128 would leave the 7-bit range.
  out.push_back(static_cast<char>(rest == 0 ? 64 : 128 - rest));
  out.push_back('\r');
  if (line_feed) out.push_back('\n');
  return out;
}
