// The byte side of the text terminal's link: the accent folding and width fitting of display lines, the
// display codes, and the key reader over noise, split reads and broken sequences.
#include "net/visual/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace visual_frames_test {

TEST(VisualFrames, LinesAreFoldedAndFittedToTheDisplay) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"G\xE9n\xE9ral", "General             "},
      // A folded letter before an upper-case letter is written in upper case; accented capitals are blanks.
      {"\xE0"
       "B",
       "AB                  "},
      {"\xC9T\xC9", " T                  "},
      {"\xE7\xE8\xEC\xF2\xF9\xFC", "ceiouu              "},
      // Controls never reach the display as codes.
      {std::string("a\x0C"
                   "b\x1B"
                   "c\x07",
                   6),
       "a b c               "},
      {"123456789012345678901234", "12345678901234567890"},
      {"", "                    "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatVisualLine(c.In), c.Out) << c.In;
  EXPECT_EQ(FitVisualText("\xE9t\xE9", 4), "\xE9t\xE9 ");
}

TEST(VisualFrames, DisplayCodes) {
  EXPECT_EQ(VisualCursorCode(2, 1), "\x1F\x42\x41");
  EXPECT_EQ(VisualCursorCode(9, 0), "\x1F\x44\x41");  // clamped into the display
  EXPECT_EQ(VisualGlyph(3), std::string("\x19\x03", 2));
  EXPECT_EQ(VisualGlyphDefinition(1, {0x00, 0x1F, 0x1F, 0x0E, 0x0E, 0x04, 0x04, 0xFF}),
            std::string("\x0F"
                        "1\x00\x1F\x1F\x0E\x0E\x04\x04\x1F",
                        10));
}

// The keys the reader finds in the reads given, one text per key: "F3", "f0", "-" for a consumed sequence
// without a key.
std::vector<std::string> ReadKeys(const std::vector<std::string>& reads) {
  TVisualKeyReader reader;
  std::vector<std::string> keys;
  for (const std::string& r : reads) {
    reader.Feed(r);
    TVisualKey k;
    while (reader.Next(k))
      keys.push_back(k.Valid ? std::string(k.Shifted ? "f" : "F") + static_cast<char>('0' + k.Digit) : "-");
  }
  return keys;
}

TEST(VisualFrames, KeysAreFoundInNoiseAndAcrossReads) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ReadKeys({"xy\x1b"
                      "F3"}),
            V({"F3"}));
  EXPECT_EQ(ReadKeys({"\x1bG\x1b"
                      "F1"}),
            V({"F1"}));  // ESC G: the ESC is dropped, then the G
  EXPECT_EQ(ReadKeys({"\x1b"
                      "F",
                      "7"}),
            V({"F7"}));
  EXPECT_EQ(ReadKeys({"\x1b", "f", "0"}), V({"f0"}));
  EXPECT_EQ(ReadKeys({"\x1b"
                      "fA",
                      "\x1b"
                      "F9"}),
            V({"-", "F9"}));
  EXPECT_EQ(ReadKeys({"\x1b\x1b"
                      "F2"}),
            V({"F2"}));
  EXPECT_EQ(ReadKeys({"\xC9\x00\xFF"}), V());
}

TEST(VisualFrames, TheReaderKeepsAtMostItsCap) {
  TVisualKeyReader reader;
  reader.Feed(std::string(1000, '\x1b'));
  EXPECT_EQ(reader.Pending(), TVisualKeyReader::kCap);
  TVisualKey k;
  EXPECT_FALSE(reader.Next(k));
  EXPECT_EQ(reader.Pending(), 1u);  // the last ESC may still begin a key
  reader.Feed("F5");
  ASSERT_TRUE(reader.Next(k));
  EXPECT_EQ(k.Digit, 5);
  EXPECT_EQ(reader.Pending(), 0u);
}

}  // namespace visual_frames_test
