// Byte-level encodings of short texts (at most 255 bytes, Windows-1252): hexadecimal, the 6-bit group
// alphabets (uuencode, XXencode, Base64), Windows-1252 <-> UTF-8, the GSM 7-bit alphabet and packing,
// parity, the CRC-16 of a text, STX/ETX framing and the one-character sum check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Alphabet kinds of the 6-bit group coders.
enum : int { kGroupUu = 0, kGroupXx = 1, kGroupBase64 = 2 };

// Hexadecimal. Readers take upper-case digits only; any other character counts 0.
std::string StrToHex(std::string_view text, bool bars);  // "AB" -> "4142" or "41|42"
std::string HexToStr(std::string_view text);
std::string BytesToHex(const uint8_t* bytes, int n);  // empty unless n is 1..127
void HexToBytes(std::string_view text, uint8_t* bytes, int n);

// 6-bit groups: 3 bytes <-> 4 characters. The Str forms count missing bytes or characters as blanks,
// the others as 0. Decoders answer 3 minus the number of characters outside the alphabet (always 3
// for uuencode).
std::string EncodeGroup3(const uint8_t* bytes, int count, int kind);
std::string EncodeGroup3Str(const uint8_t* bytes, int count, int kind);
int DecodeGroup4(const char* chars, int count, uint8_t* bytes, int kind);
int DecodeGroup4Str(const char* chars, int count, uint8_t* bytes, int kind);

// Base64 of at most 189 bytes, "=" padded.
std::string Base64EncodeBytes(std::string_view bytes);
// Base64 of at most 191 bytes, unpadded, the last group filled with blanks ("A" -> "QS").
std::string Base64EncodeStr(std::string_view text);
std::string Base64DecodeBytes(std::string_view text);  // at most 255 bytes

std::string AnsiToUtf8(std::string_view text);  // at most 255 bytes, no partial sequence
std::string Utf8ToAnsi(std::string_view text);  // at most 255 bytes; unknown characters become blanks

// One GSM code a byte, escapes 1B xx; a byte the default alphabet lacks goes as its base letter ("ê" as "e"),
// any other as 5F.
std::string AnsiToGsm7(std::string_view text);
std::string Gsm7ToAnsi(std::string_view text);
std::string Pack7Bit(std::string_view septets);
std::string Unpack7Bit(std::string_view octets);  // n octets give n * 8 / 7 septets (at most 255)

bool IsEvenParity(uint8_t byte);
std::string AddEvenParity(std::string_view text);

// CRC-16 with the reflected polynomial 0xA001: start 0xFFFF (zero_start false) or 0; 0 for "".
uint16_t CRC16Str(std::string_view text, bool zero_start);
bool CheckCRC16Str(std::string_view text, bool zero_start);
// Appends the CRC-16, low byte first. The text must have room for two more bytes within maximum; a
// caller that breaks that rule gets an EKernelFault.
void AppendCRC16Str(std::string& text, int maximum, bool zero_start);

// Length of the text plus the number of its characters equal to c1, c2 or c3.
int StuffedLength(std::string_view text, uint8_t c1, uint8_t c2, uint8_t c3);
// STX, the text with 02, 03 and 10 written as 10 and the byte with bit 7 set, ETX. A text whose frame
// would not fit in 255 bytes is a programming fault (EKernelFault).
std::string FrameStxEtx(std::string_view text);
// The text, its check character (64..127) and CR (and LF when asked); an empty text or one of 255
// characters is returned unchanged.
std::string AppendSumCheckCR(std::string_view text, bool line_feed);

// Unicode code point of a Windows-1252 byte (0xFFFF for the five unassigned bytes).
uint16_t Cp1252ToUnicode(uint8_t byte);
