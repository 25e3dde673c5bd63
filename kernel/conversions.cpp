/*
 * Turns numbers into text and text into numbers with free functions that keep no state between
 * calls. Most decimal integer texts are built backwards from the end of a stack buffer, sign last.
 * Floating-point texts go through an 18-digit decimal expansion that is rounded once to the wanted
 * digit count and then laid out in fixed or scientific form. In the other direction StrToFloat
 * does the main reading: the signed integer readers and StrToBool take its result and then
 * truncate, clamp or compare it, while ParseUInt and the hexadecimal and binary readers scan
 * characters themselves. Identifier texts combine the padded writer with ParseUInt.
 */
#include "kernel/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// It has exactly kFloatPrecision digits, so a replaced infinity still prints in full in fixed
// notation instead of falling back to the scientific form.
constexpr double kFloatMax = 99999999999999.0;  // 14 nines: what an infinity reads as
constexpr int kFloatPrecision = 14;             // significant digits of float texts
// Together with the precision limit of 18 this bounds a fixed text to sign, 18 digits, separator
// and 18 decimals: 38 characters, within the 64 of the callers' buffers.
constexpr int kMaxDecimals = 18;

// "00" to "99": two digits per division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of v backwards, ending just before `end`; returns the first character. Values
// that fit 32 bits take the cheaper 32-bit divisions.
inline char* WriteDigits(char* end, uint64_t v) {
  while (v > 0xFFFFFFFFu) {
    const uint32_t pair = static_cast<uint32_t>(v % 100);
    v /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  uint32_t u = static_cast<uint32_t>(v);
  while (u >= 100) {
    const uint32_t pair = u % 100;
    u /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  // One or two digits are left here. A single digit is written alone so that no leading zero
  // appears, and v = 0 still yields "0".
  if (u >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * u, 2);
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

// Negates in unsigned arithmetic, because -n would overflow for the smallest int64_t; that value
// gives 9223372036854775808.
inline uint64_t Magnitude(int64_t n) {
  return n < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
}

std::string SignedText(int64_t n) {
  // The longest text is 19 digits and a sign, so 24 characters are enough.
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = WriteDigits(end, Magnitude(n));
  if (n < 0) *--p = '-';
  return std::string(p, end);
}

inline char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A finite non-negative value as 18 significant decimal digits (the 18th rounded to nearest) and the decimal
// exponent of the first: value = d0.d1d2...d17 x 10^exponent.
struct Expansion {
  char Digits[18];
  int Exponent;
};

Expansion Expand(double magnitude) {
  Expansion e{};
  char buf[40];
  // 17 decimals after the first digit make the 18 digits of the expansion. The longest form, with
  // a three-digit exponent, takes 24 characters, so the call cannot run out of room. The argument
  // must be finite: "inf" or "nan" would not parse below.
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 17);
  // Form: d.ddddddddddddddddde[+-]xx
  const char* p = buf;
  int k = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (IsAsciiDigit(*p) && k < 18) e.Digits[k++] = *p;
  }
  while (k < 18) e.Digits[k++] = '0';
  int exponent = 0;
  bool negative = false;
  if (p < res.ptr) ++p;  // 'e'
  if (p < res.ptr && (*p == '+' || *p == '-')) negative = *p++ == '-';
  for (; p < res.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  e.Exponent = negative ? -exponent : exponent;
  if (magnitude == 0) e.Exponent = 0;
  return e;
}

// Keeps the first `count` digits (0..18) of the expansion, rounding up in magnitude when the first dropped
// digit is 5 or more. A carry out of the first digit raises the exponent. Answers the number of digits kept.
int RoundExpansion(Expansion& e, int count) {
  // Even the first digit lies more than one place below the last wanted one, so the value cannot
  // round up to it: 0.0001 with 2 decimals asks for -1 digits and becomes zero.
  if (count < 0) {
    std::memset(e.Digits, '0', sizeof e.Digits);
    return 0;
  }
  if (count >= 18) return 18;
  // With count 0 the first digit alone decides. 0.007 with 2 decimals has exponent -3 and count 0;
  // its 7 rounds up, the carry branch turns it into 1 with exponent -2, and the text becomes
  // "0,01".
  const bool up = e.Digits[count] >= '5';
  for (int i = count; i < 18; ++i) e.Digits[i] = '0';
  if (!up) return count;
  int i = count - 1;
  for (; i >= 0; --i) {
    if (e.Digits[i] == '9') {
      e.Digits[i] = '0';
    } else {
      ++e.Digits[i];
      break;
    }
  }
  // The count grows by one along with the exponent, so the last kept digit stays at the same
  // decimal place: 9.996 kept to 3 digits becomes 1000 with exponent 1 and count 4, written
  // "10,00".
  if (i < 0) {  // carried out of the first digit (or nothing was kept): 1 followed by zeros
    e.Digits[0] = '1';
    for (int j = 1; j < 18; ++j) e.Digits[j] = '0';
    ++e.Exponent;
    return count + 1 > 18 ? 18 : count + 1;
  }
  return count;
}

bool AllZero(const Expansion& e, int count) {
  for (int i = 0; i < count; ++i) {
    if (e.Digits[i] != '0') return false;
  }
  return true;
}

// Mantissa of `precision` significant digits and exponent: "d,ddd" then "E" and the exponent. With
// `exponent_digits` < 0 the general form: trailing mantissa zeros dropped, exponent without "+" or padding;
// else every mantissa digit, a signed exponent padded to that many digits.
size_t WriteScientific(char* out, bool negative, double magnitude, int precision, char separator,
                       int exponent_digits) {
  // Expands afresh from the magnitude, since a caller's expansion may already be rounded to
  // another digit count. The precision must be within 1..18 on entry; it is not clamped here and
  // it indexes the digits.
  Expansion e = Expand(magnitude);
  RoundExpansion(e, precision);
  char* p = out;
  if (negative && magnitude != 0) *p++ = '-';
  *p++ = e.Digits[0];
  int last = precision - 1;
  if (exponent_digits < 0) {
    while (last > 0 && e.Digits[last] == '0') --last;
  }
  if (last > 0) {
    *p++ = separator;
    for (int i = 1; i <= last; ++i) *p++ = e.Digits[i];
  }
  *p++ = 'E';
  int exponent = magnitude == 0 ? 0 : e.Exponent;
  if (exponent < 0) {
    *p++ = '-';
    exponent = -exponent;
  } else if (exponent_digits >= 0) {
    *p++ = '+';
  }
  char digits[8];
  char* end = digits + sizeof digits;
  char* d = WriteDigits(end, static_cast<uint64_t>(exponent));
  for (int pad = static_cast<int>(end - d); pad < exponent_digits; ++pad) *p++ = '0';
  while (d < end) *p++ = *d++;
  return static_cast<size_t>(p - out);
}

// Fixed notation with n decimals and at most `precision` significant digits; digits beyond the precision are
// written as zeros. Falls back to the general scientific form when the integer part needs more digits than
// the precision. `out` holds at least 64 characters.
size_t WriteFixed(char* out, double x, int precision, int n, char separator, bool trim) {
  // Must come first: Expand needs a finite value.
  x = SanitizeFloat(x);
  if (n < 0) n = 0;
  if (n > kMaxDecimals) n = kMaxDecimals;
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  const bool negative = std::signbit(x);
  const double magnitude = std::fabs(x);
  Expansion e = Expand(magnitude);
  int count = 0;
  if (magnitude != 0) {
    // Integer digits plus n decimals, capped by the precision. The count is zero or negative when
    // the value starts below the last decimal, which RoundExpansion handles.
    count = e.Exponent + 1 + n;
    if (count > precision) count = precision;
    count = RoundExpansion(e, count);
    // Tested after rounding because a carry can add an integer digit: 99999999999999.9 at
    // precision 14 rounds to 1 with exponent 14, which needs 15 digits, and is written "1E14".
    if (e.Exponent + 1 > precision)
      return WriteScientific(out, negative, magnitude, precision, separator, -1);
  }
  char* p = out;
  // A negative value that rounds to nothing loses its sign: -0.001 with 2 decimals gives "0,00".
  // Negative zero is written without a sign too, as its count is 0.
  if (negative && !AllZero(e, count)) *p++ = '-';
  // The exponent is the rounded one, so 0.996 with 2 decimals, carried to exponent 0, prints
  // "1,00".
  if (magnitude == 0 || e.Exponent < 0) {
    *p++ = '0';
  } else {
    for (int i = 0; i <= e.Exponent; ++i) *p++ = i < count ? e.Digits[i] : '0';
  }
  if (n > 0) {
    char* separator_at = p;
    *p++ = separator;
    for (int j = 1; j <= n; ++j) {
      const int i = e.Exponent + j;
      *p++ = (magnitude != 0 && i >= 0 && i < count) ? e.Digits[i] : '0';
    }
    // Only done when there are decimals, so the zeros of an integer such as 100 are not touched.
    // The loop stops at the separator at the latest, which is then dropped as well: "3,00000000"
    // becomes "3".
    if (trim) {
      while (p[-1] == '0') --p;
      if (p - 1 == separator_at) --p;
    }
  }
  return static_cast<size_t>(p - out);
}

}  // namespace

// ---- Bits and Booleans ----

bool BitIsSet(uint32_t value, uint32_t n) {
  // The limit on n here and in the next four functions is needed because shifting a 32-bit value
  // by 32 or more is undefined.
  return n <= 31 && (value >> n & 1u) != 0;
}
uint32_t BitSet(uint32_t value, uint32_t n) {
  return n <= 31 ? value | (1u << n) : value;
}
uint32_t BitClear(uint32_t value, uint32_t n) {
  return n <= 31 ? value & ~(1u << n) : value;
}
uint32_t BitToggle(uint32_t value, uint32_t n) {
  return n <= 31 ? value ^ (1u << n) : value;
}
uint32_t BitValue(uint32_t n) {
  return n <= 31 ? 1u << n : 0;
}

bool BitInBytes(std::span<const uint8_t> bytes, uint32_t n) {
  // Bits count from the least significant of each byte: n = 10 is bit 2 of byte 1.
  const size_t at = n / 8;
  return at < bytes.size() && (bytes[at] >> (n % 8) & 1u) != 0;
}
void SetBitInBytes(std::span<uint8_t> bytes, uint32_t n) {
  const size_t at = n / 8;
  if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(bytes[at] | (1u << (n % 8)));
}
void ClearBitInBytes(std::span<uint8_t> bytes, uint32_t n) {
  const size_t at = n / 8;
  if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(bytes[at] & ~(1u << (n % 8)));
}

int32_t BoolToInt(bool b) {
  return b ? 1 : 0;
}
double BoolToFloat(bool b) {
  return b ? 1.0 : 0.0;
}
std::string BoolToStr(bool b) {
  return b ? "True" : "False";
}
std::string BoolToLowerStr(bool b) {
  return b ? "true" : "false";
}
std::string BoolToYesNo(bool b) {
  return b ? "Yes" : "No";
}
char BoolToDigit(bool b) {
  return b ? '1' : '0';
}
int CompareBool(bool a, bool b) {
  return a == b ? 0 : (a ? 1 : 2);
}
bool IntToBool(int64_t n) {
  return n > 0;
}
bool FloatToBool(double x) {
  return SanitizeFloat(x) > 0;
}

bool ParseBoolKeyword(std::string_view text, bool& value) {
  if (text.empty()) {
    value = false;
    return true;
  }
  // Four characters decide and the rest is ignored, so "Active" and "inactive" are both
  // recognised. On a false answer value is left unassigned and must not be read.
  if (text.size() < 4) return false;
  char head[4];
  for (int i = 0; i < 4; ++i) head[i] = Upper(text[i]);
  const std::string_view word(head, 4);
  if (word == "TRUE" || word == "ACTI") {
    value = true;
    return true;
  }
  if (word == "FALS" || word == "INAC") {
    value = false;
    return true;
  }
  return false;
}

// A text that is no keyword is true when it reads as a number above zero: "2" is true, "-1" and
// "on" are false.
bool StrToBool(std::string_view text) {
  bool value;
  if (ParseBoolKeyword(text, value)) return value;
  return FloatToBool(StrToFloat(text));
}

// ---- Integers to text ----

std::string IntToStr(int32_t n) {
  return SignedText(n);
}
std::string IntToStrOrEmpty(int32_t n) {
  return n == 0 ? std::string() : SignedText(n);
}
std::string UIntToStr(uint32_t n) {
  // The widening to 64 bits keeps values above 2147483647 positive.
  return SignedText(n);
}
std::string Int64ToStr(int64_t n) {
  return SignedText(n);
}

std::string UIntToStr10(uint32_t n) {
  // Exactly the ten digits of 4294967295, with no room to spare for a wider type.
  char buf[10];
  char* end = buf + 10;
  char* p = WriteDigits(end, n);
  while (p > buf) *--p = '0';
  return std::string(buf, 10);
}

// The width counts the whole text and the zeros go in front of it, sign included.
std::string IntToZeroFilled(int64_t n, int w) {
  std::string digits = std::to_string(n);
  if (w > 0 && digits.size() < static_cast<size_t>(w))
    digits.insert(0, static_cast<size_t>(w) - digits.size(), '0');
  return digits;
}

std::string IntToStrPad(int32_t n, int w) {
  if (w <= 0) return std::string();
  if (w > 15) w = 15;
  char buf[15];
  // Writes exactly w low digits: 123456 in 5 gives "23456". The minus then replaces the first
  // character instead of being added, so -42 in 5 gives "-0042".
  uint64_t v = Magnitude(n);
  for (int i = w - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  if (n < 0) buf[0] = '-';
  return std::string(buf, static_cast<size_t>(w));
}

std::string IntToStrLeft(int32_t n, int w) {
  std::string s = IntToStr(n);
  // Without a width the number comes back unpadded, whereas IntToStrPad returns an empty text.
  if (w <= 0) return s;
  if (w > 15) w = 15;
  s.append(10, ' ');
  return CutText(s, static_cast<size_t>(w));
}

std::string IntToStrRight(int32_t n, int w) {
  if (w <= 0) return IntToStr(n);
  if (w > 10) w = 10;
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = WriteDigits(end, Magnitude(n));
  // Ten blanks in front guarantee that the last w characters exist for any w up to 10; with at
  // most ten digits they fit the 24-character buffer.
  for (int i = 0; i < 10; ++i) *--p = ' ';
  // The minus takes the first column, ahead of the blanks: -42 in 5 gives "-", two blanks and
  // "42". A number too long for the width loses its leading digits.
  const int keep = n < 0 ? w - 1 : w;
  std::string s;
  if (n < 0) s += '-';
  s.append(end - keep, end);
  return s;
}

std::string IntToStrGrouped(int64_t n) {
  const uint64_t v = Magnitude(n);
  if (v < 1000) return SignedText(n);
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  uint64_t rest = v;
  int group = 0;
  do {
    // The blank is written only once another digit is known to follow, so 123456 gives "123 456"
    // with no leading blank.
    if (group == 3) {
      *--p = ' ';
      group = 0;
    }
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
    ++group;
  } while (rest != 0);
  if (n < 0) *--p = '-';
  return std::string(p, end);
}

// The sign is not counted and 0 has one digit: -1234 gives 4.
int DigitCount(int64_t n) {
  uint64_t v = Magnitude(n);
  int digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

int64_t BytesToKb(int64_t n) {
  // A small non-empty size shows as 1 rather than 0. Larger sizes are rounded down: 2047 gives 1,
  // 2048 gives 2.
  if (n > 0 && n < 1024) return 1;
  return n / 1024;
}

std::string SizeBytesText(int64_t n) {
  return IntToStrGrouped(n) + (CurrentLanguage() == kLangFrench ? " octets" : " byte");
}

std::string SizeKbText(int64_t n) {
  const int language = CurrentLanguage();
  const bool ko = language == kLangFrench || language == kLangSpanish || language == kLangCatalan;
  return IntToStrGrouped(BytesToKb(n)) + (ko ? " Ko" : " Kb");
}

std::string Int64ToHex(uint64_t n, int digits) {
  if (digits <= 0) return std::string();
  if (digits > 16) digits = 16;
  char buf[16];
  // Filled from the right, so a width too small keeps the low digits: 0x1234 in 2 digits gives
  // "34".
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = kHexDigits[n & 0xF];
    n >>= 4;
  }
  return std::string(buf, static_cast<size_t>(digits));
}

std::string IntToHex(uint32_t n, int digits) {
  return Int64ToHex(n, digits);
}
std::string ByteToHex(uint8_t b) {
  return Int64ToHex(b, 2);
}
std::string IntToHex8(uint32_t n) {
  return Int64ToHex(n, 8);
}
std::string HexText8(uint32_t n) {
  return "$" + Int64ToHex(n, 8);
}

std::string IntToBinary(uint32_t n, int bits) {
  if (bits < 0) bits = 0;
  if (bits > 32) bits = 32;
  std::string s(static_cast<size_t>(bits), '0');
  for (int i = 0; i < bits; ++i) {
    // Bit 0 lands in the last character: 5 in 4 bits gives "0101". Higher bits that do not fit are
    // left out.
    if (n >> i & 1u) s[static_cast<size_t>(bits - 1 - i)] = '1';
  }
  return s;
}

std::string ByteToBinary(uint8_t b) {
  return IntToBinary(b, 8);
}
std::string WordToBinaryText(uint16_t w) {
  return IntToBinary(w >> 8, 8) + "." + IntToBinary(w & 0xFF, 8);
}

// ---- Text to numbers ----

double StrToFloat(std::string_view text) {
  bool keyword;
  if (ParseBoolKeyword(text, keyword)) return keyword ? 1.0 : 0.0;
  // Keep signs, digits, exponent letters and both separators from the start; skip blanks; stop at anything
  // else. Longer texts than a short string are not read past 255 characters.
  char filtered[256];
  size_t n = 0;
  const size_t limit = std::min<size_t>(text.size(), 255);
  for (size_t i = 0; i < limit; ++i) {
    const char c = text[i];
    // Blanks are dropped anywhere, so "1 234,5" reads as 1234.5.
    if (c == ' ') continue;
    // The letter E is kept even when it starts a word: "12 EUR" filters to "12E", which the
    // grammar below refuses, so it reads as 0, whereas "12 kg" reads as 12.
    if (IsAsciiDigit(c) || c == '+' || c == '-' || c == 'E' || c == 'e') {
      filtered[n++] = c;
    } else if (c == ',' || c == '.') {
      filtered[n++] = '.';
    } else {
      break;
    }
  }
  // The filtered text must begin with a sign, a digit or an exponent letter.
  if (n == 0 || filtered[0] == '.') return 0.0;
  // The reader's grammar: [sign] digits [separator digits] [E [sign] digits], with at least one mantissa
  // digit and at least one exponent digit after an E. Anything else is refused and reads as 0.
  size_t i = 0;
  if (filtered[i] == '+' || filtered[i] == '-') ++i;
  size_t mantissa_digits = 0;
  while (i < n && IsAsciiDigit(filtered[i])) ++i, ++mantissa_digits;
  // One separator is accepted. "1.234,5" filters to "1.234.5" and is refused at the second full
  // stop.
  if (i < n && filtered[i] == '.') {
    ++i;
    while (i < n && IsAsciiDigit(filtered[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return 0.0;
  if (i < n) {
    if (filtered[i] != 'E' && filtered[i] != 'e') return 0.0;
    ++i;
    if (i < n && (filtered[i] == '+' || filtered[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < n && IsAsciiDigit(filtered[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0 || i != n) return 0.0;
  }
  const char* first = filtered;
  if (*first == '+') ++first;  // the reader takes no plus sign
  double value = 0.0;
  auto res = std::from_chars(first, filtered + n, value, std::chars_format::general);
  // The reader leaves value unchanged here, so the exponent's sign tells which end was passed:
  // "1E999" saturates, "1E-999" gives 0. Without an exponent, 255 characters are too few to leave
  // the range of a double.
  if (res.ec == std::errc::result_out_of_range) {
    // Too large saturates like an infinity, too small is 0.
    const bool negative = filtered[0] == '-';
    bool huge = false;
    for (size_t k = 0; k < n; ++k) {
      if (filtered[k] == 'E' || filtered[k] == 'e') {
        // Reading k + 1 stays inside the text because the grammar check demanded a digit after the
        // E.
        huge = filtered[k + 1] != '-';
        break;
      }
    }
    if (!huge) return 0.0;
    return negative ? -kFloatMax : kFloatMax;
  }
  if (res.ec != std::errc() || res.ptr != filtered + n) return 0.0;
  return SanitizeFloat(value);
}

int32_t StrToInt(std::string_view text) {
  if (text.empty()) return 0;
  // The fraction is cut, not rounded: "3,9" gives 3. Keywords count too, so "true" gives 1.
  return FloatToInt(StrToFloat(text));
}

int32_t StrToIntClamped(std::string_view text, int32_t lo, int32_t hi) {
  // The text has already saturated to 32 bits, so a huge number ends at hi instead of wrapping.
  return Clamp(StrToInt(text), lo, hi);
}
int32_t StrToShortInt(std::string_view text) {
  return Clamp(StrToInt(text), -128, 127);
}
int32_t StrToByte(std::string_view text) {
  return Clamp(StrToInt(text), 0, 255);
}
int32_t StrToSmallInt(std::string_view text) {
  return Clamp(StrToInt(text), -32768, 32767);
}
int32_t StrToWord(std::string_view text) {
  return Clamp(StrToInt(text), 0, 65535);
}
int32_t StrToWordSat(std::string_view text) {
  return ClampToWord(StrToInt(text));
}

int64_t StrToInt64(std::string_view text) {
  // The length limit counts blanks and sign. The value passes through a double, so integers above
  // 2^53 can lose their last unit: "9007199254740993" gives 9007199254740992.
  if (text.empty() || text.size() > 16) return 0;
  return FloatToInt64(StrToFloat(text));
}

uint32_t ParseUInt(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (!IsAsciiDigit(c)) break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return value;
}

uint32_t HexToInt(std::string_view text) {
  uint32_t value = 0;
  const size_t limit = std::min<size_t>(text.size(), 8);
  for (size_t i = 0; i < limit; ++i) {
    const int d = DecodeHexDigit(text[i], kHexAnyCase);
    // Other characters are skipped but still count towards the eight examined: "$1F" gives 31.
    if (d >= 0) value = value << 4 | static_cast<uint32_t>(d);
  }
  return value;
}

uint64_t HexToInt64(std::string_view text) {
  if (text.size() > 16) return 0;
  uint64_t value = 0;
  for (char c : text) {
    const int d = DecodeHexDigit(c, kHexAnyCase);
    // Stricter than HexToInt: one foreign character makes the whole text 0.
    if (d < 0) return 0;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

uint8_t HexToByte(std::string_view text) {
  if (text.size() < 2) return 0;
  // Lower-case letters count 0 here, so "1f" gives 16. Characters after the second are ignored.
  return static_cast<uint8_t>(HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]));
}

uint32_t BinaryToInt(std::string_view text) {
  uint32_t value = 0;
  const size_t n = text.size();
  for (size_t k = 0; k < n && k < 32; ++k) {
    // Read from the right. Any character other than "1" acts as a zero but still occupies a place:
    // "1.01" gives 9.
    if (text[n - 1 - k] == '1') value |= 1u << k;
  }
  return value;
}

// ---- Identifiers ----

bool IsValidId(int32_t id) {
  return id != 0 && id != -1;
}
bool IsLargeId(int32_t id) {
  // The unsigned comparison makes negative identifiers large.
  return static_cast<uint32_t>(id) > 1899999999u;
}

std::string IdToText(int32_t id) {
  // TextToId reads this placeholder back as 0, for -1 as well as for 0.
  if (!IsValidId(id)) return "#####-#####";
  if (IsLargeId(id)) return UIntToStr(static_cast<uint32_t>(id));
  const uint32_t u = static_cast<uint32_t>(id);
  // Five characters hold any 16-bit half. Identifier 65538 has low half 2 and high half 1 and is
  // shown as "00002-00001".
  return IntToStrPad(static_cast<int32_t>(u & 0xFFFF), 5) + "-" +
         IntToStrPad(static_cast<int32_t>(u >> 16), 5);
}

namespace {

int32_t IdFromHalves(uint32_t low, uint32_t high) {
  // Capping keeps an oversized low half from spilling into the high one: "70000-1" gives halves
  // 65535 and 1.
  if (low > 65535) low = 65535;
  if (high > 65535) high = 65535;
  return static_cast<int32_t>(high << 16 | low);
}

// Two halves around the first "-": the field before it and the field after it (up to the next "-").
int32_t IdFromDashed(std::string_view text, size_t dash) {
  std::string_view after = text.substr(dash + 1);
  const size_t next = after.find('-');
  if (next != std::string_view::npos) after = after.substr(0, next);
  return IdFromHalves(ParseUInt(text.substr(0, dash)), ParseUInt(after));
}

}  // namespace

int32_t TextToId(std::string_view text) {
  const size_t dash = text.find('-');
  // A dash in first position does not separate halves; such a text falls through to the plain
  // readings below.
  if (dash != std::string_view::npos && dash >= 1) return IdFromDashed(text, dash);
  const size_t blank = text.find(' ');
  // This must be tested before the plain reading, because ParseUInt skips blanks and would join
  // both halves into one number.
  if (blank == 5) return IdFromHalves(ParseUInt(text.substr(0, 5)), ParseUInt(text.substr(5)));
  const uint32_t n = ParseUInt(text);
  // Large values are the ones IdToText writes in plain decimal, so they are taken as they are.
  // Smaller ones are split by digits, not read as the identifier's value: "0000200001" gives
  // halves 2 and 1, the same as "00002-00001".
  if (IsLargeId(static_cast<int32_t>(n))) return static_cast<int32_t>(n);
  // Ten digits: the first five are the low half, the last five the high half.
  return IdFromHalves(n / 100000, n % 100000);
}

// ---- Ranges and comparisons ----

bool InRange(int64_t v, int64_t lo, int64_t hi) {
  return lo <= v && v <= hi;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  // With reversed bounds lo wins: Clamp(5, 10, 0) gives 10.
  if (hi < lo) hi = lo;
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

int32_t ClampToByte(int64_t v) {
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v));
}
int32_t ClampToWord(int64_t v) {
  return v <= 0 ? 0 : (v > 65534 ? 65535 : static_cast<int32_t>(v));
}
int64_t NonNegative(int64_t v) {
  return v < 0 ? 0 : v;
}
int CompareInt(int64_t a, int64_t b) {
  return a == b ? 0 : (a > b ? 1 : 2);
}

void AddCapped(int32_t& counter, int32_t n) {
  // Added in 64 bits so that the sum cannot overflow before it is limited. A negative n lowers the
  // counter, down to the 32-bit minimum.
  int64_t sum = static_cast<int64_t>(counter) + n;
  if (sum > 2000000000) sum = 2000000000;
  if (sum < std::numeric_limits<int32_t>::min()) sum = std::numeric_limits<int32_t>::min();
  counter = static_cast<int32_t>(sum);
}

std::string ChooseStr(bool flag, std::string_view a, std::string_view b) {
  return std::string(flag ? a : b);
}

// ---- Floating point ----

double SanitizeFloat(double x) {
  if (std::isnan(x)) return 0.0;
  // Finite values pass unchanged even beyond kFloatMax, so 1E20 stays larger than a replaced
  // infinity.
  if (std::isinf(x)) return x > 0 ? kFloatMax : -kFloatMax;
  return x;
}

int64_t FloatToInt64(double x) {
  x = SanitizeFloat(x);
  // As a double this constant is 2^63, one above the largest int64_t, so equality must saturate
  // too: casting it would be undefined. An infinity was already replaced and gives 99999999999999.
  if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

double ClampFloat(double x, double lo, double hi) {
  x = SanitizeFloat(x);
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

int CompareFloat(double a, double b, double tolerance) {
  a = SanitizeFloat(a);
  b = SanitizeFloat(b);
  // The tolerance is inclusive and its sign is ignored; a NaN tolerance demands equality.
  if (std::fabs(a - b) <= std::fabs(SanitizeFloat(tolerance))) return 0;
  return a > b ? 1 : 2;
}

namespace {
double HalfAway(double x) {
  return std::trunc(x < 0 ? x - 0.5 : x + 0.5);
}
}  // namespace

double RoundTo(double x, int n) {
  x = SanitizeFloat(x);
  if (n > 8) return x;
  // Zero or negative n rounds to a whole number. Together with the check above it keeps n inside
  // the table: 2.125 with n = 2 becomes 212.5, then 213, then 2.13.
  if (n <= 0) return HalfAway(x);
  static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  return HalfAway(x * kScale[n]) / kScale[n];
}

int IntPartDigits(double x) {
  double a = std::fabs(SanitizeFloat(x));
  int digits = 1;
  while (a > 10) {
    a /= 10;
    ++digits;
  }
  return digits;
}

double RoundToDigits(double x, int n) {
  x = SanitizeFloat(x);
  const int digits = IntPartDigits(x);
  // When the integer part uses up all n digits, the fraction is cut without rounding and the
  // integer digits are all kept.
  if (digits >= n) return static_cast<double>(FloatToInt64(x));
  // The integer part takes its share of n first: 123.456 to 5 digits leaves 2 decimals and gives
  // 123.46. A value below 1 still counts one integer digit, so 0.127 to 3 digits gives 0.13.
  return RoundTo(x, n - digits);
}

std::string FloatToTextSep(double x, int n, char separator, bool trim) {
  char buf[64];
  return std::string(buf, WriteFixed(buf, x, kFloatPrecision, n, separator, trim));
}

std::string FloatToStrDot(double x) {
  return FloatToTextSep(x, 8, '.', true);
}
std::string FloatToStr(double x) {
  return FloatToTextSep(x, 8, ',', true);
}
std::string FloatToStrDec(double x, int n) {
  return FloatToTextSep(x, n, ',', false);
}

std::string FloatToStrFixed(double x, int i, int n) {
  x = SanitizeFloat(x);
  std::string t = FloatToTextSep(x, n, ',', false);
  if (i <= 0) return t;
  if (n < 0) n = 0;
  // The same limits WriteFixed applied to n, so that the width computed below matches the decimals
  // actually written.
  if (n > kMaxDecimals) n = kMaxDecimals;
  if (i > 64) i = 64;
  const bool negative = x < 0;
  const size_t w = static_cast<size_t>(i + n + (n > 0 ? 1 : 0) + (negative ? 1 : 0));
  if (t.size() <= w) {
    if (!negative) return std::string(w - t.size(), '0') + t;
    std::string_view digits(t);
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    // The text may have lost its minus by rounding to zero, so the sign is set here from x: -0.001
    // with i = 3 and n = 2 gives "-000,00". At least one zero is present for the minus to replace.
    std::string s(w - digits.size(), '0');
    s[0] = '-';
    s.append(digits);
    return s;
  }
  // Too long for the width: the right end is kept and "#" marks the loss. 12345.678 with i = 3 and
  // n = 2 gives "#45,68".
  std::string s = t.substr(t.size() - w);
  s[0] = '#';
  return s;
}

int DecimalCount(double x) {
  // FloatToStr writes at most 8 decimals and trims zeros, so 2.50 counts 1 and finer decimals are
  // not seen.
  const std::string s = FloatToStr(x);
  const size_t comma = s.rfind(',');
  return comma == std::string::npos ? 0 : static_cast<int>(s.size() - comma - 1);
}

std::string FloatToText(double x, int precision, int digits, bool scientific) {
  char buf[64];
  if (!scientific) return std::string(buf, WriteFixed(buf, x, precision, digits, ',', false));
  x = SanitizeFloat(x);
  // WriteScientific relies on these limits, whereas WriteFixed applies its own. Four exponent
  // digits at most also keep the text well within buf.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (digits < 0) digits = 0;
  if (digits > 4) digits = 4;
  return std::string(buf, WriteScientific(buf, std::signbit(x), std::fabs(x), precision, ',', digits));
}

uint16_t PtToPx(double points) {
  // A pixel is 0.75 points and halves round up: 12 points give 16 pixels, 10 give 13. Negative
  // sizes become 0 and the clamp to 65535 makes the final cast lossless.
  return static_cast<uint16_t>(ClampToWord(FloatToInt64(std::trunc(SanitizeFloat(points) / 0.75 + 0.5))));
}
