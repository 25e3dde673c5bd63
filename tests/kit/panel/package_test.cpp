// The panel's resource package: its layout, entries and CRC-16 as the checker reads them, the text entries,
// the font and cursor records, and the upload of the package in chunks.
#include "kit/panel/package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/net_text.h"
#include "kit/panel/display.h"

namespace panel_package_test {

using TBytes = std::vector<uint8_t>;

// A failed build is reported here, but the function still returns what the buffer holds. The bytes
// are copied out because the buffer ends with the call.
TBytes Build() {
  TBuffer b;
  EXPECT_TRUE(PanelPackageBuild(b));
  return TBytes(b.Data(), b.Data() + b.Size());
}

TEST(PanelPackage, TheBuiltPackagePassesTheCheckerWithItsLayout) {
  TBytes p = Build();
  // The checker must accept the package first, because the reads below follow offsets and lengths
  // found in the package itself.
  ASSERT_EQ(PanelPackageCheck(p), "");
  EXPECT_EQ(GetU32LE(p.data()), p.size());
  // The directory starts at byte 16 and takes 9 bytes an entry: data offset, length and one byte
  // of kind. With 152 entries it ends at 16 + 9 * 152 = 1384, where the data area begins.
  EXPECT_EQ(GetU32LE(p.data() + 4), 16u);
  EXPECT_EQ(GetU32LE(p.data() + 8), 152u);
  EXPECT_EQ(GetU32LE(p.data() + 12), 290u);
  EXPECT_EQ(GetU32LE(p.data() + 16), 0u);  // the first entry's data starts the data area, at 1384
  // Kinds by entry: fonts, cursors and texts where the table puts them, pictures elsewhere.
  auto kind = [&](int e) { return p[16 + 9 * e + 8]; };
  for (int e : {4, 5, 147}) EXPECT_EQ(kind(e), kPanelEntryFont) << e;
  for (int e : {8, 9, 121, 124}) EXPECT_EQ(kind(e), kPanelEntryCursor) << e;
  for (int e : {40, 83}) EXPECT_EQ(kind(e), kPanelEntryText) << e;
  for (int e : {0, 6, 7, 39, 84, 146, 151}) EXPECT_EQ(kind(e), kPanelEntryPicture) << e;
  // Entry 0 is a GIF; entry 4 is font record 2 whole; entry 8 is cursor record 5 after its length word.
  auto data = [&](int e) { return p.data() + kPanelPackageDataAt + GetU32LE(p.data() + 16 + 9 * e); };
  auto length = [&](int e) { return GetU32LE(p.data() + 16 + 9 * e + 4); };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data(0)), 6), "GIF89a");
  std::span<const uint8_t> font = PanelFontRecord(2);
  // The lengths must agree before std::equal runs, since it walks the whole font record over the
  // entry's data.
  ASSERT_EQ(length(4), font.size());
  EXPECT_TRUE(std::equal(font.begin(), font.end(), data(4)));
  std::span<const uint8_t> cursor = PanelCursorRecord(5);
  // The record's first four bytes are its own length. The package leaves them out because the
  // directory already holds the length.
  ASSERT_EQ(length(8) + 4, cursor.size());
  EXPECT_TRUE(std::equal(cursor.begin() + 4, cursor.end(), data(8)));
  // The closing zero byte counts in the entry's length, so it is part of the expected text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data(40)), length(40)),
            std::string("Configuration|Configuration||||") + '\0');
}

TEST(PanelPackage, TheCheckerFindsWhatIsWrong) {
  const TBytes good = Build();
  struct Case {
    const char* Name;
    size_t At;
    // XOR with a mask that is not zero changes the byte whatever it held. The entry count 152
    // becomes 153 and the format 290 becomes 288. A changed length of entry 3 is reported at entry
    // 4, whose offset no longer meets the end of entry 3.
    uint8_t Xor;
    const char* Says;
  } cases[] = {
      {"a data byte", kPanelPackageDataAt + 10, 0x01, "CRC-16 does not match"},
      {"the CRC's high byte", good.size() - 1, 0x80, "CRC-16 does not match"},
      {"the entry count", 8, 0x01, "entry count is not 152"},
      {"the format", 12, 0x02, "format is not 290"},
      {"an entry's length", 16 + 9 * 3 + 4, 0x01, "entry 4 does not follow the one before"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so the message belongs to one changed byte.
    TBytes bad = good;
    bad[c.At] ^= c.Xor;
    EXPECT_EQ(PanelPackageCheck(bad), c.Says) << c.Name;
  }
  // 100 bytes hold the header but only part of the directory, which needs 1384.
  EXPECT_EQ(PanelPackageCheck(TBytes(good.begin(), good.begin() + 100)),
            "shorter than its header and directory");
}

TEST(PanelPackage, TextEntriesCarryEveryLanguageJoinedByBars) {
  // A text without English holds the French text, then "||" and the other languages.
  EXPECT_EQ(PanelPackageText(41141), std::string("Conversion en secondes|||||") + '\0');
  // Both texts have five bars and so six language positions: an empty language keeps its place,
  // and the position tells the language.
  EXPECT_EQ(PanelPackageText(926022), std::string("Version|Version||||") + '\0');
}

TEST(PanelPackage, FontAndCursorRecordsHaveTheirSizes) {
  struct Font {
    int N;
    const char* Name;
    uint8_t Height;
  } fonts[] = {{1, "Font de base", 18}, {2, "Arial12", 18}, {3, "Arial22", 30}, {4, "Symbol18", 20}};
  for (const Font& f : fonts) {
    std::span<const uint8_t> r = PanelFontRecord(f.N);
    // The size is asserted first, because the reads below use fixed offsets in the part before the
    // glyph bits.
    ASSERT_GE(r.size(), kPanelFontGlyphBits) << f.N;
    // A record opens with its total size in two bytes, low byte first, then the length of the name
    // and the name itself.
    EXPECT_EQ(r[0] | r[1] << 8, static_cast<int>(r.size())) << f.N;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 3), r[2]), f.Name);
    EXPECT_EQ(r[kPanelFontHeightAt], f.Height) << f.N;
    // The glyph bits hold every glyph the offsets name.
    uint32_t last = GetU32LE(r.data() + kPanelFontOffsetsAt + 4 * 255);
    // The last offset is the end of the glyphs in bits, and adding 7 rounds up to whole bytes: 9
    // bits would take (9 + 7) / 8 = 2 bytes.
    EXPECT_EQ(r.size(), kPanelFontGlyphBits + (last + 7) / 8) << f.N;
  }
  // Record numbers run from 1 to 4; the numbers just outside give an empty span.
  EXPECT_TRUE(PanelFontRecord(0).empty());
  EXPECT_TRUE(PanelFontRecord(5).empty());
  struct Cursor {
    int N;
    uint8_t Width, Height;
  } cursors[] = {{1, 64, 28}, {2, 64, 28}, {3, 32, 54}, {4, 32, 54}, {5, 16, 23}, {6, 48, 64}};
  for (const Cursor& c : cursors) {
    std::span<const uint8_t> r = PanelCursorRecord(c.N);
    ASSERT_GE(r.size(), 15u);
    EXPECT_EQ(GetU32LE(r.data()), r.size()) << c.N;
    EXPECT_EQ(r[4], c.Width) << c.N;
    EXPECT_EQ(r[5], c.Height) << c.N;
    // After 15 bytes of header come two bits a pixel, four pixels to a byte, rounded up. Cursor 5
    // has 16 * 23 = 368 pixels, so 92 bytes and 107 in all.
    EXPECT_EQ(r.size(), 15u + (c.Width * c.Height + 3) / 4) << c.N;
  }
  EXPECT_TRUE(PanelCursorRecord(7).empty());
  EXPECT_EQ(PanelPackagePicture(4), 0);    // a font entry
  EXPECT_EQ(PanelPackagePicture(152), 0);  // past the table
  EXPECT_NE(PanelPackagePicture(0), 0);
}

TEST(PanelPackage, TheUploadSendsThePackageInChunksThatPutItBackTogether) {
  struct TRecorder {
    TBytes Package;
    uint32_t Chunks = 0;
    // After the 5-byte packet header come the command, a 32-bit offset, a 16-bit count and then
    // the chunk's bytes from 12 on.
    void Take(const TPanelPacket& p) {
      ASSERT_EQ(p[5], kPanelCmdUploadPackage);
      uint32_t offset = GetU32LE(p.data() + 6);
      uint16_t n = static_cast<uint16_t>(p[10] | p[11] << 8);
      // The offset must equal what has arrived so far, which rules out gaps, overlaps and chunks
      // out of order.
      ASSERT_EQ(offset, Package.size());
      Package.insert(Package.end(), p.begin() + 12, p.begin() + 12 + n);
      ++Chunks;
    }
  } r;
  TZUIDisplaySender d(kPanelWidth, kPanelHeight);
  // The callback has to be in place before the upload starts, since the recorder sees only the
  // packets sent from then on.
  d.SetSendCallback(TPanelSendCallback::Bind<&TRecorder::Take>(&r));
  PanelUploadPackage(d);
  EXPECT_EQ(d.UploadStatus(), kPanelUploadQueued);
  // This compares with a second build, so building must give the same bytes each time.
  EXPECT_EQ(r.Package, Build());
  // The division rounds up: a last chunk may be partly filled, but an empty extra chunk would fail
  // the count.
  EXPECT_EQ(r.Chunks, (r.Package.size() + kPanelChunkSize - 1) / kPanelChunkSize);
}

}  // namespace panel_package_test
