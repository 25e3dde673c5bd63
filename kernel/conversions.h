// Numbers to short texts and back: bits and Booleans, integers, identifiers, ranges and floating-point
// values. Every page, protocol, journal line and configuration value goes through these operations, so their
// exact output is part of the system's external behaviour. Nothing here fails: malformed text reads as 0,
// numbers saturate or clamp, NaN and infinities are replaced before use, texts are cut at their limits. No
// locale is used: the display decimal separator is the comma, the protocol separator the full stop.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Comparison results: 0 equal, 1 first greater, 2 first smaller.

// Bits (numbered from 0 at the least significant bit) and Booleans.
bool BitIsSet(uint32_t value, uint32_t n);  // false for n above 31
uint32_t BitSet(uint32_t value, uint32_t n);
uint32_t BitClear(uint32_t value, uint32_t n);
uint32_t BitToggle(uint32_t value, uint32_t n);
uint32_t BitValue(uint32_t n);  // 2 to the n for 0..31, else 0
// Bit n mod 8 of byte n div 8; a bit outside the bytes reads false and is not written.
bool BitInBytes(std::span<const uint8_t> bytes, uint32_t n);
void SetBitInBytes(std::span<uint8_t> bytes, uint32_t n);
void ClearBitInBytes(std::span<uint8_t> bytes, uint32_t n);
int32_t BoolToInt(bool b);
double BoolToFloat(bool b);
std::string BoolToStr(bool b);       // "True" / "False"
std::string BoolToLowerStr(bool b);  // "true" / "false"
std::string BoolToYesNo(bool b);     // "Yes" / "No"
char BoolToDigit(bool b);            // '1' / '0'
int CompareBool(bool a, bool b);
bool IntToBool(int64_t n);  // n > 0
bool FloatToBool(double x);
bool StrToBool(std::string_view text);
// Recognises "TRUE"/"ACTI" (true) and "FALS"/"INAC" (false) in the first four characters, any case, and the
// empty text (false); answers whether the text was recognised.
bool ParseBoolKeyword(std::string_view text, bool& value);

// Integers to text.
std::string IntToStr(int32_t n);
std::string IntToStrOrEmpty(int32_t n);  // "" for 0
std::string UIntToStr(uint32_t n);
std::string UIntToStr10(uint32_t n);  // zero-padded to 10 digits
std::string Int64ToStr(int64_t n);
std::string IntToZeroFilled(int64_t n, int w);  // at least w digits, zeros in front; a longer number whole
std::string IntToStrPad(int32_t n, int w);      // exactly w (0..15) characters, see the tests
std::string IntToStrLeft(int32_t n, int w);     // left-aligned in w (at most 15) characters
std::string IntToStrRight(int32_t n, int w);    // right-aligned in w (at most 10) characters
std::string IntToStrGrouped(int64_t n);         // "1 234 567"
int DigitCount(int64_t n);
// Grouped size with the unit of the current language: "octets" (French) or "byte"; "Ko" (French, Spanish,
// Catalan) or "Kb" (English, German, Italian).
std::string SizeBytesText(int64_t n);
std::string SizeKbText(int64_t n);
int64_t BytesToKb(int64_t n);
// The hexadecimal digits by value, upper case: the one table every hexadecimal text is written with.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// Which letters a hexadecimal digit may be written with.
enum THexCase : uint8_t { kHexUpperCase, kHexAnyCase };
// Value of the hexadecimal digit c: "0".."9", "A".."F" and, with kHexAnyCase, "a".."f"; -1 for any other
// character.
constexpr int DecodeHexDigit(char c, THexCase letters) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (letters == kHexAnyCase && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// Value of an upper-case hexadecimal digit, as the stored and wire forms read them: any other character
// (lower-case letters too) counts 0.
constexpr int HexDigitValue(char c) {
  const int value = DecodeHexDigit(c, kHexUpperCase);
  return value < 0 ? 0 : value;
}

std::string IntToHex(uint32_t n, int digits);  // upper case, exactly `digits` (0..16) digits
std::string ByteToHex(uint8_t b);
std::string IntToHex8(uint32_t n);
std::string HexText8(uint32_t n);  // "$" and 8 digits
std::string Int64ToHex(uint64_t n, int digits);
std::string IntToBinary(uint32_t n, int bits);  // bits clamped to 0..32
std::string ByteToBinary(uint8_t b);
std::string WordToBinaryText(uint16_t w);  // "00000001.00000010"

// Text to numbers; every one accepts any text.
double StrToFloat(std::string_view text);
int32_t StrToInt(std::string_view text);
int32_t StrToIntClamped(std::string_view text, int32_t lo, int32_t hi);
int32_t StrToShortInt(std::string_view text);  // -128..127
int32_t StrToByte(std::string_view text);      // 0..255
int32_t StrToSmallInt(std::string_view text);  // -32768..32767
int32_t StrToWord(std::string_view text);      // 0..65535
int32_t StrToWordSat(std::string_view text);
int64_t StrToInt64(std::string_view text);
uint32_t ParseUInt(std::string_view text);  // leading digits, blanks skipped, wraps modulo 2^32
uint32_t HexToInt(std::string_view text);
uint64_t HexToInt64(std::string_view text);
uint8_t HexToByte(std::string_view text);
uint32_t BinaryToInt(std::string_view text);

// Identifiers: 32-bit values shown as decimal or as two 16-bit halves, low half first.
bool IsValidId(int32_t id);
bool IsLargeId(int32_t id);
std::string IdToText(int32_t id);
int32_t TextToId(std::string_view text);

// Ranges and comparisons.
bool InRange(int64_t v, int64_t lo, int64_t hi);
int32_t Clamp(int32_t v, int32_t lo, int32_t hi);  // hi is first raised to lo
int32_t ClampToByte(int64_t v);
int32_t ClampToWord(int64_t v);
int64_t NonNegative(int64_t v);
int CompareInt(int64_t a, int64_t b);
void AddCapped(int32_t& counter, int32_t n);  // at most 2000000000 afterwards
std::string ChooseStr(bool flag, std::string_view a, std::string_view b);

// Floating point. NaN reads as 0, infinities as +-99999999999999.
double SanitizeFloat(double x);
// Truncation toward zero, saturated (an infinity saturates like any value beyond the range). Inline: a
// register server converts every value it serves.
inline int32_t FloatToInt(double x) {
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return std::isnan(x) ? 0 : static_cast<int32_t>(x);
}
int64_t FloatToInt64(double x);  // the same for 64 bits
double ClampFloat(double x, double lo, double hi);
int CompareFloat(double a, double b, double tolerance);
double RoundTo(double x, int n);  // halves away from zero; n 0..8, above 8 unchanged
double RoundToDigits(double x, int n);
int IntPartDigits(double x);
// Fixed notation, n decimals (0..18), at most 14 significant digits, the given separator; trim removes
// trailing decimal zeros. Values with more than 14 integer digits come out as "d,dddE15".
std::string FloatToTextSep(double x, int n, char separator, bool trim);
std::string FloatToStrDot(double x);                  // "12.5"
std::string FloatToStr(double x);                     // "12,5"
std::string FloatToStrDec(double x, int n);           // (2.5, 2) gives "2,50"
std::string FloatToStrFixed(double x, int i, int n);  // (2.5, 3, 2) gives "002,50"
int DecimalCount(double x);
// Fixed notation with `digits` decimals and at most `precision` (1..18) significant digits, or scientific
// with `precision` significant digits and at least `digits` exponent digits ("1,2345E+003").
std::string FloatToText(double x, int precision, int digits, bool scientific);
uint16_t PtToPx(double points);
