/*
 * Assembles the panel's resource package in memory, hands it to the upload and can verify such a
 * block of bytes. A fixed table gives each entry a kind and a source, and EntryBytes turns a row
 * into bytes from embedded files, generated font and cursor records or the text tables.
 * PanelPackageBuild walks the table twice, first for the lengths the directory needs, then for the
 * data, so both walks must yield the same lengths. Table and records are built on first use and
 * kept, so views into them stay valid.
 */
#include "kit/panel/package.h"

#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "kernel/net_text.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/panel/display.h"

namespace {

constexpr uint32_t kPackageInitial = 131072;
constexpr uint32_t kPackageGrow = 65536;
// The first of the 44 texts of the panel's own settings screen (entries 40 to 83).
constexpr int32_t kFirstSettingText = 926000;
constexpr uint32_t kFirstTextEntry = 40;
constexpr uint32_t kLastTextEntry = 83;
// The languages a text entry carries, in the table's order.
constexpr std::array<int, 6> kPackageLanguages = {kLangFrench,  kLangEnglish, kLangGerman,
                                                  kLangItalian, kLangSpanish, kLangCatalan};

// ---- font records

struct TFontSpec {
  const char* Name;
  uint8_t Height;
  uint8_t Metric;
  int Scale;  // widths of the proportional table in 1/12 of the height's em (0: fixed width)
  int Fixed;
};
constexpr std::array<TFontSpec, kPanelFontCount> kFonts = {{
    {"Font de base", 18, 13, 0, 8},
    {"Arial12", 18, 13, 12, 0},
    {"Arial22", 30, 22, 22, 0},
    {"Symbol18", 20, 18, 0, 10},
}};

// Width of a glyph of a proportional font at 12 pixels.
int GlyphWidth12(int glyph) {
  if (glyph < ' ') return 0;
  if (glyph > '~') return 7;  // the accented letters after the plain ones
  std::string_view narrow = "il.,:;'!|`";
  std::string_view half = "fjtrI()[]{}\" -/\\";
  if (narrow.find(static_cast<char>(glyph)) != std::string_view::npos) return 3;
  if (half.find(static_cast<char>(glyph)) != std::string_view::npos) return 4;
  if (glyph == 'M' || glyph == 'W' || glyph == 'm' || glyph == 'w' || glyph == '@') return 10;
  if (glyph >= 'A' && glyph <= 'Z') return 8;
  return 7;
}

std::vector<uint8_t> MakeFontRecord(const TFontSpec& f) {
  constexpr int kLastGlyph = 255 - 103;  // the highest glyph index a character reaches
  std::array<uint32_t, kPanelFontGlyphs> offsets{};
  uint32_t bits = 0;
  // Each offset is the bit position where a glyph starts, so the distance to the next one divided
  // by the height gives the width back. Font de base has 121 glyphs of 8 by 18 pixels, 17424 bits,
  // which with the 1060 bytes before them make a record of 3238 bytes. Glyphs past 152 repeat the
  // end position.
  for (int i = 0; i < kPanelFontGlyphs; ++i) {
    offsets[i] = bits;
    int width = i > kLastGlyph ? 0 : f.Scale == 0 ? (i < ' ' ? 0 : f.Fixed) : GlyphWidth12(i) * f.Scale / 12;
    bits += static_cast<uint32_t>(width) * f.Height;
  }
  size_t size = kPanelFontGlyphBits + (bits + 7) / 8;
  std::vector<uint8_t> r(size, 0);
  r[0] = static_cast<uint8_t>(size);
  r[1] = static_cast<uint8_t>(size >> 8);
  std::string_view name(f.Name);
  // The length byte and the characters have to fit before the height at 34, which leaves 31
  // characters for a name.
  r[kPanelFontNameAt] = static_cast<uint8_t>(name.size());
  for (size_t i = 0; i < name.size(); ++i) r[kPanelFontNameAt + 1 + i] = static_cast<uint8_t>(name[i]);
  r[kPanelFontHeightAt] = f.Height;
  r[kPanelFontMetricAt] = f.Metric;
  for (int i = 0; i < kPanelFontGlyphs; ++i)
    for (int b = 0; b < 4; ++b)
      r[kPanelFontOffsetsAt + 4 * i + b] = static_cast<uint8_t>(offsets[i] >> (8 * b));
  // Each glyph is a frame one pixel inside its cell: enough for the panel to show where text goes.
  for (int i = ' ' + 1; i <= kLastGlyph; ++i) {
    uint32_t width = (offsets[i + 1] - offsets[i]) / f.Height;
    for (uint32_t y = 2; width > 2 && y + 2 < f.Height; ++y)
      for (uint32_t x = 1; x + 1 < width; ++x) {
        // Keeps the outline alone: in an 8 by 18 cell, columns 1 and 6 and rows 2 and 15.
        if (y != 2 && y + 3 != f.Height && x != 1 && x + 2 != width) continue;
        uint32_t bit = offsets[i] + y * width + x;
        // Rows follow each other without byte alignment, highest bit first: x 1, y 2 in a glyph 8
        // wide is bit 17 from its start.
        r[kPanelFontGlyphBits + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
      }
  }
  return r;
}

// ---- cursor records

struct TCursorSpec {
  uint8_t Width;
  uint8_t Height;
};
constexpr std::array<TCursorSpec, kPanelCursorCount> kCursors = {
    {{64, 28}, {64, 28}, {32, 54}, {32, 54}, {16, 23}, {48, 64}}};

// A cursor: colour 1 on its border, colour 2 inside, three colours of the page's look.
std::vector<uint8_t> MakeCursorRecord(const TCursorSpec& c) {
  // Four pixels share a byte, rounded up: a 16 by 23 cursor has 368 pixels in 92 bytes and a
  // record of 107.
  size_t pixels = (static_cast<size_t>(c.Width) * c.Height + 3) / 4;
  size_t size = 4 + 2 + 9 + pixels;
  std::vector<uint8_t> r(size, 0);
  for (int b = 0; b < 4; ++b) r[b] = static_cast<uint8_t>(size >> (8 * b));
  r[4] = c.Width;
  r[5] = c.Height;
  const uint32_t colours[3] = {0x000000, 0x346EC2, 0xB0B0B0};
  for (int i = 0; i < 3; ++i) {
    TPanelRgb rgb = PanelColour(colours[i]);
    r[6 + 3 * i] = rgb.R;
    r[7 + 3 * i] = rgb.G;
    r[8 + 3 * i] = rgb.B;
  }
  for (size_t y = 0; y < c.Height; ++y)
    for (size_t x = 0; x < c.Width; ++x) {
      bool border = x == 0 || y == 0 || x + 1 == c.Width || y + 1 == c.Height;
      size_t n = y * c.Width + x;
      // Two bits per pixel, the first pixel in the lowest bits, running on across rows.
      r[15 + n / 4] |= static_cast<uint8_t>((border ? 1 : 2) << (2 * (n % 4)));
    }
  return r;
}

// ---- the entry table

struct TPackageTable {
  std::array<TPanelPackageEntry, kPanelPackageEntries> Rows{};
  TPackageTable() {
    // Every row begins as a picture and the assignments below replace the exceptions, so they must
    // come after this loop. For a picture the source merely repeats the entry number; its file is
    // looked up by entry.
    for (uint32_t i = 0; i < kPanelPackageEntries; ++i)
      Rows[i] = {kPanelEntryPicture, static_cast<int32_t>(i)};
    Rows[8] = {kPanelEntryCursor, 5};
    Rows[9] = {kPanelEntryCursor, 6};
    for (int32_t n = 1; n <= 4; ++n) Rows[120 + n] = {kPanelEntryCursor, n};
    Rows[4] = {kPanelEntryFont, 2};
    Rows[5] = {kPanelEntryFont, 3};
    Rows[147] = {kPanelEntryFont, 4};
    for (uint32_t e = kFirstTextEntry; e <= kLastTextEntry; ++e)
      Rows[e] = {kPanelEntryText, kFirstSettingText + static_cast<int32_t>(e - kFirstTextEntry)};
  }
};
const TPackageTable& Table() {
  static const TPackageTable table;
  return table;
}

template <size_t N, class Layout, class Make>
std::span<const uint8_t> Record(int n, const std::array<Layout, N>& layouts, Make make) {
  // One static set exists per combination of template arguments, filled from the layouts of the
  // first call. Fonts and cursors keep apart by layout type; a second table with the same types
  // and size would get the first one's records.
  static const auto records = [&] {
    std::array<std::vector<uint8_t>, N> out;
    for (size_t i = 0; i < N; ++i) out[i] = make(layouts[i]);
    return out;
  }();
  if (n < 1 || n > static_cast<int>(N)) return {};
  return records[static_cast<size_t>(n - 1)];
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The bytes of one entry: a view into the store or a record, or the text in `text`.
std::span<const uint8_t> EntryBytes(const TPanelPackageEntry& row, uint32_t entry, std::string& text,
                                    bool& ok) {
  switch (row.Kind) {
    case kPanelEntryPicture: {
      std::string_view file = EmbeddedFileData(PanelPackagePicture(entry));
      if (file.empty()) ok = false;
      return {reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    }
    case kPanelEntryCursor: {
      std::span<const uint8_t> r = PanelCursorRecord(row.Source);
      // The package leaves out a cursor's own length word, since the directory holds the length;
      // fonts keep theirs.
      return r.size() >= 4 ? r.subspan(4) : r;
    }
    case kPanelEntryFont:
      return PanelFontRecord(row.Source);
    default:
      // The view points into the caller's string, so it must be used before another text entry is
      // fetched into the same string.
      text = PanelPackageText(row.Source);
      return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
}

}  // namespace

const TPanelPackageEntry& PanelPackageEntry(uint32_t entry) {
  return Table().Rows[entry < kPanelPackageEntries ? entry : 0];
}

std::span<const uint8_t> PanelFontRecord(int n) {
  return Record(n, kFonts, MakeFontRecord);
}

std::span<const uint8_t> PanelCursorRecord(int n) {
  return Record(n, kCursors, MakeCursorRecord);
}

int32_t PanelPackagePicture(uint32_t entry) {
  if (entry >= kPanelPackageEntries || Table().Rows[entry].Kind != kPanelEntryPicture) return 0;
  char path[40];
  std::snprintf(path, sizeof path, "/pictures/panel/entry_%03u.gif", entry);
  return FindEmbeddedFile(path);
}

std::string PanelPackageText(int32_t text_id) {
  std::string out;
  for (size_t i = 0; i < kPackageLanguages.size(); ++i) {
    if (i > 0) out.push_back('|');
    // The position between the bars tells the language, so an empty text still keeps its place.
    out += GetTextLang(text_id, kPackageLanguages[i], false);
  }
  out.push_back('\0');
  return out;
}

bool PanelPackageBuild(TBuffer& buffer) {
  bool ok = true;
  std::array<uint8_t, kPanelPackageDataAt> head{};
  std::string text;
  uint32_t offset = 0;
  for (uint32_t e = 0; e < kPanelPackageEntries; ++e) {
    const TPanelPackageEntry& row = Table().Rows[e];
    auto length = static_cast<uint32_t>(EntryBytes(row, e, text, ok).size());
    uint8_t* d = head.data() + kPanelPackageHeaderSize + e * kPanelPackageEntrySize;
    PutU32(d, offset);
    PutU32(d + 4, length);
    d[8] = row.Kind;
    offset += length;
  }
  PutU32(head.data(), kPanelPackageDataAt + offset + 2);
  PutU32(head.data() + 4, kPanelPackageHeaderSize);
  PutU32(head.data() + 8, kPanelPackageEntries);
  PutU32(head.data() + 12, kPanelPackageFormat);
  // The append stands left of ok so that it still runs after an earlier failure.
  ok = buffer.Append(head.data(), kPanelPackageDataAt) && ok;
  for (uint32_t e = 0; e < kPanelPackageEntries; ++e) {
    bool present = true;
    std::span<const uint8_t> bytes = EntryBytes(Table().Rows[e], e, text, present);
    if (!bytes.empty()) ok = buffer.Append(bytes.data(), static_cast<uint32_t>(bytes.size())) && ok;
  }
  return buffer.AppendCRC16(false) && ok;
}

void PanelUploadPackage(TZUIDisplaySender& d) {
  auto buffer = std::make_unique<TBuffer>(kPackageInitial, kPackageGrow);
  if (!PanelPackageBuild(*buffer)) {
    d.SetUploadStatus(kPanelUploadFailed);
    return;
  }
  // Ownership of the buffer passes to the upload; on the failure path above it is freed on return
  // and no upload starts.
  PanelStartUpload(kPanelCmdUploadPackage, std::move(buffer), 0, d);
}

std::string PanelPackageCheck(std::span<const uint8_t> p) {
  // Has to come first: the reads at fixed offsets below rely on at least 1386 bytes.
  if (p.size() < kPanelPackageDataAt + 2) return "shorter than its header and directory";
  if (GetU32LE(p.data()) != p.size()) return "total length differs from the size";
  if (GetU32LE(p.data() + 4) != kPanelPackageHeaderSize) return "header length is not 16";
  if (GetU32LE(p.data() + 8) != kPanelPackageEntries) return "entry count is not 152";
  if (GetU32LE(p.data() + 12) != kPanelPackageFormat) return "format is not 290";
  // 64 bits wide so that 152 lengths of 32 bits cannot wrap round and seem to fit.
  uint64_t next = 0;
  for (uint32_t e = 0; e < kPanelPackageEntries; ++e) {
    const uint8_t* d = p.data() + kPanelPackageHeaderSize + e * kPanelPackageEntrySize;
    if (GetU32LE(d) != next)
      return "entry " + IntToStr(static_cast<int32_t>(e)) + " does not follow the one before";
    if (d[8] > kPanelEntryText) return "entry " + IntToStr(static_cast<int32_t>(e)) + " has an unknown kind";
    next += GetU32LE(d + 4);
  }
  // With the offsets known to be contiguous, this one equality proves that each entry lies within
  // the data.
  if (kPanelPackageDataAt + next + 2 != p.size()) return "entries do not fill the data area";
  uint16_t crc = Crc16Update(0xFFFF, p.data(), p.size() - 2);
  if ((crc & 0xFF) != p[p.size() - 2] || crc >> 8 != p[p.size() - 1]) return "CRC-16 does not match";
  return {};
}
