/*
 * Converts small kernel records and codes to text or bytes and back. A version record can be built
 * from texts, packed into one comparable word, stored as 8 bytes and printed. The code-to-text
 * functions index constant tables, search short code lists or fetch a translated text from the
 * text table. Nothing here keeps state, but the translated texts follow the current language.
 */
#include "kernel/version.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// The position in the table is the code, in the order of TResultCode, so both must change
// together: position 11 is "Error Memory", as kResultErrorMemory.
constexpr const char* kResultCodes[] = {
    "Ok",          "No",           "Wait",          "End",         "Disabled",
    "Busy",        "Full",         "Error Unknown", "Error Param", "No Connexion",
    "Error Media", "Error Memory", "Refused",       "Time-Out",    "No DialTone",
    "End Tenta",   "No DLL",       "Abort",         "TooBig",      "PIN Error",
    "CRC Error",   "No Modem",     "SIM Error",     "DNS Error",   "PIN Requested"};
constexpr const char* kRunStates[] = {"Stop", "Start", "Run"};
constexpr const char* kMediaKinds[] = {"Undef", "COM", "RTC", "GSM", "SMS", "LAN", "GPRS", "3G", "4G"};
// Positions are the file kind numbers and must agree with TFileKind: "BAK" is at 25, as
// kFileKindBackup. A new kind goes at the end so that the existing numbers stay.
constexpr const char* kFileKinds[] = {"*",     "ZQ7",   "ZQ5",   "PQ5",     "BQ5",     "Q9PAR", "Q7APP",
                                      "Q5APP", "Q9APP", "Q9HEX", "QV31APP", "QV31HEX", "Q5PCK", "OSPCK",
                                      "APPCK", "Q9PCK", "ZPF",   "BIN",     "BI_",     "SH",    "SO",
                                      "EXE",   "ELF",   "Q5ELF", "INI",     "BAK",     "Q6APP"};

// Texts of the text table.
constexpr int32_t kRatioModeTexts = 904002;    // 4 texts
constexpr int32_t kUpdateEventTexts = 904010;  // + event code

// These codes have gaps (1, then 19), so they are searched for instead of used as an index.
struct TNamedCode {
  uint32_t Code;
  const char* Name;
};
// Our own products and controller models.
constexpr TNamedCode kProducts[] = {{1, "orvo bus slave"}, {19, "orvo PC"}};
constexpr TNamedCode kModels[] = {{19, "orvo PC"}};

// N is taken from the array itself, so the bounds check follows when a table grows.
template <size_t N>
std::string Lookup(const char* const (&table)[N], int index) {
  if (index < 0 || static_cast<size_t>(index) >= N) return {};
  return table[index];
}

}  // namespace

void ClearVersion(TVersion& version) {
  version = TVersion{};
}

TVersion MakeVersion(std::string_view date_text, std::string_view version_text, uint8_t kind) {
  TVersion v;
  v.Date = ParseDateTime(date_text, 4);
  v.Major = static_cast<uint8_t>(StrToByte(GetField(version_text, 1, '.')));
  v.Minor = static_cast<uint8_t>(StrToByte(GetField(version_text, 2, '.')));
  v.Build = static_cast<uint8_t>(StrToByte(GetField(version_text, 3, '.')));
  v.Kind = kind;
  return v;
}

uint32_t PackedVersion(const TVersion& v) {
  // The most significant part goes highest, so comparing the words as numbers compares versions.
  // 9.8.1 of kind 2 gives 0x09080102, above the beta of the same number, 0x09080101.
  return (static_cast<uint32_t>(v.Major) << 24) | (static_cast<uint32_t>(v.Minor) << 16) |
         (static_cast<uint32_t>(v.Build) << 8) | v.Kind;
}

void VersionToBytes(const TVersion& v, std::span<uint8_t, 8> out) {
  uint32_t date = static_cast<uint32_t>(v.Date);
  // Shifts instead of a memory copy fix the low byte first, whatever the byte order of the
  // machine. VersionFromBytes mirrors this layout, so the two must change together.
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(date >> (8 * i));
  out[4] = v.Kind;
  out[5] = v.Build;
  out[6] = v.Minor;
  out[7] = v.Major;
}

TVersion VersionFromBytes(std::span<const uint8_t, 8> b) {
  TVersion v;
  uint32_t date = 0;
  for (size_t i = 0; i < 4; ++i) date |= static_cast<uint32_t>(b[i]) << (8 * i);
  v.Date = static_cast<int32_t>(date);
  v.Kind = b[4];
  v.Build = b[5];
  v.Minor = b[6];
  v.Major = b[7];
  return v;
}

std::string VersionText(const TVersion& v) {
  std::string text = "v" + IntToStr(v.Major) + "." + IntToStr(v.Minor) + "." + IntToStr(v.Build);
  // Only alpha and beta get a letter; a release, like any other kind, shows just the number.
  if (v.Kind == kReleaseAlpha) text += "a";
  if (v.Kind == kReleaseBeta) text += "b";
  text += " ";
  text += FormatSecs(v.Date, 4);
  return text;
}

std::string ResultCodeText(int code) {
  return Lookup(kResultCodes, code);
}
std::string RunStateText(int state) {
  return Lookup(kRunStates, state);
}
std::string MediaKindText(int kind) {
  return Lookup(kMediaKinds, kind);
}
std::string FileKindExt(int kind) {
  return Lookup(kFileKinds, kind);
}

std::string RatioModeText(int mode) {
  if (mode < 0 || mode > 3) return {};
  return GetText(kRatioModeTexts + mode);
}

int FileKindByExt(std::string_view extension) {
  std::string upper = UpperCase(extension);
  // Starts at 1 because entry 0 is the "*" wildcard, and 0 is also the answer when nothing
  // matches.
  for (int kind = 1; kind < static_cast<int>(std::size(kFileKinds)); ++kind)
    if (SameText(upper, kFileKinds[kind])) return kind;
  return 0;
}

std::string MacText(std::span<const uint8_t, 6> mac) {
  std::string text;
  for (size_t i = 0; i < 6; ++i) {
    if (i == 3) text += "-";
    text += IntToHex(mac[i], 2);
  }
  return text;
}

std::array<uint8_t, 6> ParseMac(std::string_view text) {
  // Character positions counted from 1. The jump from 5 to 8 passes over the separator that
  // MacText puts after the third byte.
  static constexpr size_t kPositions[6] = {1, 3, 5, 8, 10, 12};
  std::array<uint8_t, 6> mac{};
  for (size_t i = 0; i < 6; ++i) {
    size_t p = kPositions[i] - 1;
    // Text that is too short gives 0 for the missing bytes instead of an error, so an empty text
    // gives six zeros.
    mac[i] = p < text.size() ? HexToByte(text.substr(p, 2)) : 0;
  }
  return mac;
}

std::string HardVersionText(uint32_t index) {
  // Three digits of 4 bits each fill 12 bits, hence the limit 4096. Index 0x123 (291) gives
  // "v1.2.3".
  if (index == 0 || index >= 4096) return {};
  std::string text = "v";
  text.push_back(static_cast<char>('0' + ((index >> 8) & 15)));
  text.push_back('.');
  text.push_back(static_cast<char>('0' + ((index >> 4) & 15)));
  text.push_back('.');
  text.push_back(static_cast<char>('0' + (index & 15)));
  return text;
}

std::string ModelNameText(uint32_t code) {
  for (const auto& m : kModels)
    if (m.Code == code) return m.Name;
  return "?";
}

std::string ProductNameText(uint32_t kind) {
  for (const auto& p : kProducts)
    if (p.Code == kind) return p.Name;
  return "???";
}

std::string UpdateEventText(uint16_t code) {
  // The top two bits are dropped before the lookup, so 0xC005 and 5 give the same text, number
  // 904010 + 5 = 904015.
  int c = code & 0x3FFF;
  if (c == 0) return {};
  if (c >= 32) return "???";
  std::string text = GetText(kUpdateEventTexts + c);
  if (text.empty()) return "???";
  return CutText(text, 127);
}

bool NotifyEvent(int, int, std::string_view) {
  return false;
}
