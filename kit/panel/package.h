// The graphic panel's resource package: the pictures, fonts, cursor bitmaps and setting-screen texts that
// the system loads into the panel. Every picture, cursor or font number of the display commands is an
// entry number of this package.
//
// Contract: the package is 16 header bytes (total length, 16, 152 entries, format 290; u32 LE each), a
// directory of 152 entries of 9 bytes (data offset from the data area u32, length u32, kind u8), the entry
// data in entry order without gaps from offset 1384, and a CRC-16 (Crc16Update from 0xFFFF, low byte
// first) of everything before it. Font records 1..4 and cursor records 1..6 are program data.
//
//   TBuffer package;
//   if (PanelPackageBuild(package)) PanelSendChunks(kPanelCmdUploadPackage, bytes_of(package), display);
//   int width = PanelCharWidth(' ', 0);   // kit/panel/drawing.h reads the font records
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TBuffer;
class TZUIDisplaySender;

inline constexpr uint32_t kPanelPackageEntries = 152;
inline constexpr uint32_t kPanelPackageHeaderSize = 16;
inline constexpr uint32_t kPanelPackageEntrySize = 9;
inline constexpr uint32_t kPanelPackageDataAt =
    kPanelPackageHeaderSize + kPanelPackageEntries * kPanelPackageEntrySize;  // 1384

// Entry kinds.
enum : uint8_t {
  kPanelEntryPicture = 0,
  kPanelEntryCursor = 1,
  kPanelEntryFont = 2,
  kPanelEntryText = 3,
};

// Font record layout.
inline constexpr size_t kPanelFontNameAt = 2;
inline constexpr size_t kPanelFontHeightAt = 34;
inline constexpr size_t kPanelFontMetricAt = 35;
inline constexpr size_t kPanelFontOffsetsAt = 36;
inline constexpr int kPanelFontGlyphs = 256;
inline constexpr size_t kPanelFontGlyphBits = kPanelFontOffsetsAt + 4 * kPanelFontGlyphs;  // 1060
inline constexpr int kPanelFontCount = 4;
inline constexpr int kPanelCursorCount = 6;

// One row of the package's table: the kind of an entry and where its content comes from (the embedded
// file id of a picture, the record number of a cursor or font, the text id of a text).
struct TPanelPackageEntry {
  uint8_t Kind;
  int32_t Source;
};
const TPanelPackageEntry& PanelPackageEntry(uint32_t entry);

// Font record n (1..4), its own length word included; empty otherwise.
std::span<const uint8_t> PanelFontRecord(int n);
// Cursor record n (1..6), its length word included; empty otherwise.
std::span<const uint8_t> PanelCursorRecord(int n);
// The embedded-file id of a picture entry (0..151); 0 for other kinds and above 151.
int32_t PanelPackagePicture(uint32_t entry);
// The bytes a text entry carries: every language of the text table joined by "|", then a 0 byte.
std::string PanelPackageText(int32_t text_id);

// Builds the package into an empty buffer; false when a part could not be appended (a missing embedded
// file counts as length 0 and makes the result false).
bool PanelPackageBuild(TBuffer& buffer);
// Builds the package and sends it in chunks of 1280 bytes (sub-command 32); upload status 1 at the end, 3
// (nothing sent) when the package cannot be built.
void PanelUploadPackage(TZUIDisplaySender& d);
// Checks a package: header, entry count and format, directory offsets and lengths within the data, and
// the CRC-16. Answers an empty text when sound, else what is wrong.
std::string PanelPackageCheck(std::span<const uint8_t> package);
