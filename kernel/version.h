// Small shared vocabularies of the kernel: the version record, the result codes of communications, run
// states, transport kinds, sharing modes, file kinds, MAC address and hardware version texts, product and
// model names and the texts of the update-service events.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Version record (8 stored bytes): date, then release kind, build, minor and major.
struct TVersion {
  int32_t Date = 0;  // seconds since 2000-01-01
  uint8_t Kind = 0;  // 0 "a", 1 "b", 2 release
  uint8_t Build = 0;
  uint8_t Minor = 0;
  uint8_t Major = 0;
  friend bool operator==(const TVersion&, const TVersion&) = default;
};

inline constexpr uint8_t kReleaseAlpha = 0;
inline constexpr uint8_t kReleaseBeta = 1;
inline constexpr uint8_t kRelease = 2;

void ClearVersion(TVersion& version);
// Date text in format 4 (DD/MM/YYYY), version text "major.minor.build".
TVersion MakeVersion(std::string_view date_text, std::string_view version_text, uint8_t kind);
// Bytes 4..7 as one little-endian word: versions compare in this order.
uint32_t PackedVersion(const TVersion& version);
void VersionToBytes(const TVersion& version, std::span<uint8_t, 8> out);  // little-endian date first
TVersion VersionFromBytes(std::span<const uint8_t, 8> bytes);
std::string VersionText(const TVersion& version);  // "v9.8.1 05/11/2018", "v9.8.1b 05/11/2018"

// The system-wide list of communication results and close reasons.
enum TResultCode : uint8_t {
  kResultOk = 0,
  kResultNo = 1,
  kResultWait = 2,
  kResultEnd = 3,
  kResultDisabled = 4,
  kResultBusy = 5,
  kResultFull = 6,
  kResultErrorUnknown = 7,
  kResultErrorParam = 8,
  kResultNoConnexion = 9,
  kResultErrorMedia = 10,
  kResultErrorMemory = 11,
  kResultRefused = 12,
  kResultTimeOut = 13,
  kResultNoDialTone = 14,
  kResultEndTenta = 15,
  kResultNoDll = 16,
  kResultAbort = 17,
  kResultTooBig = 18,
  kResultPinError = 19,
  kResultCrcError = 20,
  kResultNoModem = 21,
  kResultSimError = 22,
  kResultDnsError = 23,
  kResultPinRequested = 24,
};

// File kinds with a meaning of their own.
enum TFileKind : uint8_t {
  kFileKindAny = 0,
  kFileKindApplication = 1,
  kFileKindProgramPackage = 6,
  kFileKindBackup = 25
};

// Table look-ups; an index outside its table gives the empty text.
std::string ResultCodeText(int code);           // 0..24
std::string RunStateText(int state);            // 0..2
std::string MediaKindText(int kind);            // 0..8
std::string RatioModeText(int mode);            // 0..3, in the current language
std::string FileKindExt(int kind);              // 0..26
int FileKindByExt(std::string_view extension);  // 1..26, 0 when none matches

std::string MacText(std::span<const uint8_t, 6> mac);  // "025E10-FFFFFF"
std::array<uint8_t, 6> ParseMac(std::string_view text);
std::string HardVersionText(uint32_t index);  // "v1.2.3"; empty for 0 and from 4096 on
std::string ModelNameText(uint32_t code);     // "?" for an unknown code
std::string ProductNameText(uint32_t kind);   // "???" for an unknown kind
std::string UpdateEventText(uint16_t code);   // low 14 bits; empty for 0, "???" from 32 on

// Hook for the update-service events of the data-center nodes; does nothing and answers false.
bool NotifyEvent(int kind, int code, std::string_view text);
