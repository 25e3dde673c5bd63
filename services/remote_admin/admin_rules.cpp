/*
 * Answers the table look-ups, record conversions and file-name decisions that administration
 * commands rest on. The functions keep no state between calls and work from their arguments, two
 * constant tables and the text catalogue. A command number selects a step list, a report index
 * selects a code and a text, and a command is packed into a fixed-size byte record whose writer
 * and reader use the same offsets. Backup names, temporary names, package destinations and
 * clean-up patterns share one split at the last dot.
 */
#include "services/remote_admin/admin_rules.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// Slot 0 is the empty list, so a command number indexes the table directly. Steps left out are
// zero, and the first zero ends a list shorter than ten.
constexpr std::array<TAdminScript, 15> kAdminScripts = {{
    {},
    {2, 10, 12, 16, 34, 19, 38},
    {4, 10, 13, 16, 34, 20, 38},
    {6, 10, 16, 18, 38},
    {9, 10, 15, 38},
    {8, 10, 14, 22, 38},
    {24, 26, 29, 38},
    {22, 25, 26, 29, 38},
    {31, 38},
    {27, 29, 38},
    {32, 38},
    {22, 38},
    {41},
    {41},
    {41},
}};

// The position is the report index: 0 to 14 map to themselves, 15 to 33 give 100 to 118, and 34 to
// 53 give 200 to 219. Inserting an entry shifts the code of each later index.
constexpr std::array<int16_t, kAdminReportCount> kAdminCodes = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  100, 101, 102,
    103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 200, 201,
    202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219,
};

// The length must fit in one byte, hence the cut at 255; the target needs room for 256 bytes.
void PutAdminText(uint8_t* at, std::string_view text) {
  const std::string t = CutText(text, 255);
  at[0] = static_cast<uint8_t>(t.size());
  std::copy(t.begin(), t.end(), at + 1);
}

std::string GetAdminText(const uint8_t* at) {
  return std::string(reinterpret_cast<const char*>(at + 1), at[0]);
}

// Built byte by byte, so the address need not be aligned, as with the size at offset 517.
uint32_t AdminU32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void AdminPutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const TAdminScript& AdminScript(int32_t number) {
  return kAdminScripts[number >= 1 && number <= kAdminLastCommand ? static_cast<size_t>(number) : 0];
}

int16_t AdminReportCode(int index) {
  return index >= 0 && index < kAdminReportCount ? kAdminCodes[static_cast<size_t>(index)] : int16_t{0};
}

std::string AdminReportText(int index) {
  if (index <= 0 || index >= kAdminReportCount) return std::string();
  return GetText(static_cast<int32_t>(kTextAdminReportBase + static_cast<uint32_t>(index)));
}

std::string AdminCommandName(int32_t number) {
  // Command names are the first report texts: command 4 reads text 993604, while 20 gives "20".
  if (number >= 1 && number <= kAdminLastCommand) return AdminReportText(number);
  return IntToStr(number);
}

void WriteAdminRecord(const TAdminCommand& command, uint8_t* record) {
  // Clearing first leaves no old bytes behind short texts or in the unused tail. A text field
  // takes 256 bytes, so source at 5 puts destination at 261, size at 517 and option at 521.
  std::fill(record, record + kAdminRecordSize, 0);
  AdminPutU32(record, static_cast<uint32_t>(command.Number));
  record[4] = command.Track;
  PutAdminText(record + 5, command.Source);
  PutAdminText(record + 261, command.Destination);
  AdminPutU32(record + 517, command.Size);
  PutAdminText(record + 521, command.Option);
}

TAdminCommand ReadAdminRecord(const uint8_t* record) {
  TAdminCommand c;
  c.Number = static_cast<int32_t>(AdminU32At(record));
  c.Track = record[4];
  c.Source = GetAdminText(record + 5);
  c.Destination = GetAdminText(record + 261);
  c.Size = AdminU32At(record + 517);
  c.Option = GetAdminText(record + 521);
  return c;
}

bool AdminOptionIs(std::string_view option, std::string_view word) {
  return SameText(GetField(option, 1, '|'), word);
}

bool IsAdminFlatName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  // Two dots are refused anywhere in the name, so "a..b" fails as well.
  if (name.find("..") != std::string_view::npos || name == ".") return false;
  // The unsigned cast keeps bytes from 0x80 up, such as accented letters, from comparing as
  // negative and being refused as control characters.
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// With source "#5", destination "a.txt|Notes" becomes "a.txt" with label "Notes", and "a.txt|"
// falls back to "FILE_5". For a source without "#", the destination is left as it is.
void DeriveAdminLabel(std::string_view source, std::string& destination, std::string& label) {
  std::string s(source);
  if (s.size() >= 2 && (s[0] == 'G' || s[0] == 'g') && s[1] == ':') {
    const size_t end = s.find(':', 2);
    s = s.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  }
  if (!s.empty() && s[0] == '#') {
    label.clear();
    const size_t bar = destination.find('|');
    if (bar != std::string::npos) {
      label = destination.substr(bar + 1);
      destination = destination.substr(0, bar);
    }
    if (label.empty()) label = "FILE_" + s.substr(1);
    return;
  }
  label = s;
}

std::string AdminFileExt(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string AdminFileStem(std::string_view name) {
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string BackupFileName(std::string_view name) {
  std::string stem = AdminFileStem(name);
  if (name.size() > 18) stem = CutText(stem, 18);
  return stem + "_." + AdminFileExt(name);
}

std::string AdminTemporaryName(std::string_view name) {
  // The cut at 240 plus "~." leaves 13 characters for the extension within a 255-character name:
  // "Projet.ZQ7" gives "Projet~.ZQ7".
  return CutText(AdminFileStem(name), 240) + "~." + AdminFileExt(name);
}

std::string AdminPackageName(const TBuffer& data) {
  const std::string_view v = data.View();
  if (v.empty()) return std::string();
  // The length byte is limited to the bytes present; the empty case has returned, so the
  // subtraction cannot wrap.
  const size_t n = std::min<size_t>(static_cast<unsigned char>(v[0]), v.size() - 1);
  const std::string_view text = v.substr(1, n);
  return CutText(text.substr(0, text.find('.')), 31);
}

bool AdminPackageAccepted(std::string_view name) {
  // One product edition runs on the hardware of this build.
  return SameText(name, "ORVO");
}

uint32_t AdminPackageChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t at = 0; at < size; at += 4) {
    // The stored sum cannot include itself, so its word is skipped. The addition wraps modulo
    // 2^32.
    if (at == 80) continue;
    uint32_t word = 0;
    for (size_t i = 0; i < 4 && at + i < size; ++i) word |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    sum += word;
  }
  return sum;
}

bool AdminPackageValid(const TBuffer& data) {
  const size_t size = data.Size();
  // The minimum size must be tested first, as it keeps the reads at 72 and 80 inside the data.
  if (size < kAdminPackageMin) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(data.Data());
  if (AdminU32At(p + 72) > size) return false;
  return AdminU32At(p + 80) == AdminPackageChecksum(p, size);
}

std::string FitPackageDestination(std::string_view destination) {
  // Thirteen characters plus the six of ".Q7APP" make exactly 19.
  if (destination.size() > 19) return CutText(AdminFileStem(destination), 13) + ".Q7APP";
  // At exactly 19, only a stem ending in "_" changes: "ABCDEFGHIJKL_.Q7APP" becomes
  // "ABCDEFGHIJKL.Q7APP".
  if (destination.size() == 19) {
    std::string stem = AdminFileStem(destination);
    if (!stem.empty() && stem.back() == '_') {
      stem.pop_back();
      return stem + ".Q7APP";
    }
  }
  return std::string(destination);
}

TCleanPattern MakeCleanPattern(std::string_view source) {
  TCleanPattern p;
  p.Source = std::string(source);
  if (source.empty()) {
    p.Mode = kCleanKinds;
    return p;
  }
  p.Ext = AdminFileExt(source);
  p.Name = AdminFileStem(source);
  // A star counts only as a whole part: "*.ZQ7" selects by extension and "Projet.*" by name, but
  // "Pro*.ZQ7" is compared literally.
  const bool any_name = p.Name == "*", any_ext = p.Ext == "*";
  p.Mode = any_name && any_ext ? kCleanAll : any_name ? kCleanByExt : any_ext ? kCleanByName : kCleanExact;
  return p;
}

bool CleanPatternMatches(const TCleanPattern& pattern, std::string_view file) {
  switch (pattern.Mode) {
    case kCleanAll:
      return true;
    case kCleanByExt:
      return SameText(AdminFileExt(file), pattern.Ext);
    case kCleanByName:
      return SameText(AdminFileStem(file), pattern.Name);
    case kCleanExact:
      return SameText(file, pattern.Source);
    default: {
      const std::string ext = AdminFileExt(file);
      return SameText(ext, "ZQ7") || SameText(ext, "Q7APP") || SameText(ext, "BAK");
    }
  }
}
