// The rules of the administration commands that need no tree: the numbered commands and their step lists,
// the report table (code and text of each report index), the command record layout, and the file-name rules
// of the file steps (labels, backup names, package names and checks, clean-flash patterns, which names a
// command may write).
//
//   const TAdminScript& s = AdminScript(4);       // {9, 10, 15, 38}
//   AdminReportCode(kAdminReportDone);           // 100
//   BackupFileName("Projet.ZQ7");                // "Projet_.ZQ7"
//   IsAdminFlatName("../x");                     // false: a command never leaves the flash disk
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/buffer.h"

// Command numbers.
enum : int32_t {
  kAdminLoadSoftware = 1,
  kAdminLoadProject = 2,
  kAdminLoadSettings = 3,
  kAdminLoadFile = 4,
  kAdminLoadPartial = 5,
  kAdminSendSettings = 6,
  kAdminSendProject = 7,
  kAdminSendPartial = 8,
  kAdminSendFile = 9,
  kAdminCleanFlash = 10,
  kAdminSaveLocal = 11,
  kAdminLastCommand = 14,
};

// Report indexes of the report table (1..14 are the commands themselves).
enum : int {
  kAdminReportNone = 0,
  kAdminReportDone = 15,
  kAdminReportNoSpace = 16,
  kAdminReportDownload = 17,
  kAdminReportIncompatible = 18,
  kAdminReportFlashWrite = 19,
  kAdminReportUnknownPath = 21,
  kAdminReportSendFailed = 23,
  kAdminReportUnknownFile = 24,
  kAdminReportUnknownCommand = 26,
  kAdminReportNotSupported = 27,
  kAdminReportMemory = 28,
  kAdminReportFileAccess = 29,
  kAdminReportProtocol = 30,
  kAdminReportChecksum = 31,
  kAdminReportAborted = 32,
  kAdminReportNoCompanion = 33,
  kAdminReportDownloading = 34,
  kAdminReportDownloaded = 35,
  kAdminReportStored = 36,
  kAdminReportSaving = 38,
  kAdminReportRestart = 40,
  kAdminReportPreferences = 41,
  kAdminReportPartialAdded = 44,
  kAdminReportFileAdded = 45,
  kAdminReportSent = 43,
  kAdminReportSending = 46,
  kAdminReportDeleting = 47,
  kAdminReportStart = 48,
  kAdminReportCount = 54,
};

// Text ids of the administration (the report texts are kTextAdminReportBase + index).
enum : uint32_t {
  kTextAdminReportBase = 993600,
  kTextAdminRunning = 993660,    // "Exécution de la commande"
  kTextAdminResume = 993661,     // "Reprise"
  kTextAdminCommand = 993662,    // "Commande"
  kTextAdminIdle = 993663,       // "Repos"
  kTextAdminClass = 993664,      // "Administration de l'UTL"
  kTextAdminCategory = 993665,   // "Système"
  kTextAdminPTClass = 993666,    // "Reflet Administration UTL"
  kTextAdminState = 993667,      // "Etat:"
  kTextAdminImmediate = 993668,  // "Commande immédiate"
  kTextAdminCancel = 993669,     // "Annuler"
  kTextAdminSaveProject = 993670,
  kTextAdminSaveSettings = 993671,
  kTextAdminWithRestart = 993672,
  kTextAdminWithoutRestart = 993673,
  kTextAdminApplyPrefs = 993674,
};

// A command's steps, positions 1..10 (0 past the end).
using TAdminScript = std::array<uint8_t, 10>;
// The step list of a command 1..14; an empty list for any other number.
const TAdminScript& AdminScript(int32_t number);
// The code of a report index (0 outside the table).
int16_t AdminReportCode(int index);
// The text of a report index in the current language (empty outside the table).
std::string AdminReportText(int index);
// The name of a command 1..14; its decimal for any other number.
std::string AdminCommandName(int32_t number);

// The command record (1288 bytes and one spare): number, tracking, source, destination, size, option.
constexpr size_t kAdminRecordSize = 1289;
struct TAdminCommand {
  int32_t Number = 0;
  uint8_t Track = 0;
  std::string Source;
  std::string Destination;
  uint32_t Size = 0;
  std::string Option;
};
// Written and read field by field (texts length-prefixed, 255 at most, little-endian numbers).
void WriteAdminRecord(const TAdminCommand& command, uint8_t* record);
TAdminCommand ReadAdminRecord(const uint8_t* record);

// The option's first "|"-field compared without case: "Restart", "Apply".
bool AdminOptionIs(std::string_view option, std::string_view word);

// ---- file names
// The settings file and the settings keys of the start files.
inline constexpr const char* kAdminSettingsFile = "Config.ini";
inline constexpr const char* kAdminSection = "SYSTEM";
inline constexpr const char* kAdminAppStart = "APP_START";
inline constexpr const char* kAdminFileZQ7 = "FILE_ZQ7";

// A name a command may read or write on the flash disk: not empty, at most 255 characters, no folder
// separator, no drive, no "..", no control character.
bool IsAdminFlatName(std::string_view name);
// The label and the destination of a source (a "G:name:" source reduced to its name; "#name" with a
// destination "dest|label" split; "#name" alone gives "FILE_" + name; any other source is its own label).
void DeriveAdminLabel(std::string_view source, std::string& destination, std::string& label);
// The name without its extension (cut to 18 when the whole name is longer than 18) + "_." + the extension.
std::string BackupFileName(std::string_view name);
// The name of the extension (after the last ".", empty without one) and the name without it.
std::string AdminFileExt(std::string_view name);
std::string AdminFileStem(std::string_view name);
// The name under which a new start file is written before it replaces the old one.
std::string AdminTemporaryName(std::string_view name);

// ---- application software packages
inline constexpr size_t kAdminPackageMin = 345;
// The package name: the text before the first "." of the length-prefixed text at its start, 31 at most.
std::string AdminPackageName(const TBuffer& data);
// Whether the package name is accepted for this edition's hardware.
bool AdminPackageAccepted(std::string_view name);
// At least 345 bytes, the declared length (u32 at 72) within the data, the additive checksum (u32 at 80) of
// all little-endian words (the checksum word counted as 0; a last partial word padded with zeros).
bool AdminPackageValid(const TBuffer& data);
uint32_t AdminPackageChecksum(const uint8_t* data, size_t size);
// A package's destination fitted to 19 characters (see the file steps).
std::string FitPackageDestination(std::string_view destination);

// ---- clean-flash patterns
enum : uint8_t { kCleanAll = 0, kCleanByExt = 1, kCleanByName = 2, kCleanExact = 3, kCleanKinds = 4 };
struct TCleanPattern {
  uint8_t Mode = kCleanKinds;
  std::string Source, Name, Ext;
};
TCleanPattern MakeCleanPattern(std::string_view source);
bool CleanPatternMatches(const TCleanPattern& pattern, std::string_view file);
