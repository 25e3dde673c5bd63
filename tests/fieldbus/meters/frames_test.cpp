// The tele-information codec: the frame cutter on a byte stream, the groups and their checksums in both
// modes, the fields of a group's data, the whole-frame check of a PME-PMI frame.
#include "fieldbus/meters/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fieldbus/meters/tic_text.h"

namespace meters_frames_test {

using namespace tic_text;

TEST(TicChecksum, HistoricLeavesOutTheSecondSpaceStandardTakesTheLastTab) {
  // "ADCO 012345678901 " with the trailing SP would give another character than without it.
  const std::string h = Historic("ADCO", "012345678901");
  std::string_view rest = h;
  meters::TTicGroup g;
  ASSERT_TRUE(meters::NextTicGroup(rest, g, false));
  EXPECT_TRUE(g.Valid);
  EXPECT_EQ(g.Body, "ADCO 012345678901");
  EXPECT_NE(Check("ADCO 012345678901"), Check("ADCO 012345678901 "));
  // The same group read as standard mode takes the space into the sum: it fails.
  rest = h;
  ASSERT_TRUE(meters::NextTicGroup(rest, g, true));
  EXPECT_FALSE(g.Valid);

  const std::string s = Standard("EAST", "000123456");
  rest = s;
  ASSERT_TRUE(meters::NextTicGroup(rest, g, true));
  EXPECT_TRUE(g.Valid);
  EXPECT_EQ(g.Body, "EAST\t000123456");
  rest = s;
  ASSERT_TRUE(meters::NextTicGroup(rest, g, false));
  EXPECT_FALSE(g.Valid);
  EXPECT_EQ(meters::TicChecksum("ADCO 012345678901"), Check("ADCO 012345678901"));
}

TEST(TicChecksum, AnEmptyGroupEndsTheFrameAndAShortOneIsBad) {
  std::string_view rest = "";
  meters::TTicGroup g;
  EXPECT_FALSE(meters::NextTicGroup(rest, g, false));
  rest = "\n\r";
  ASSERT_TRUE(meters::NextTicGroup(rest, g, false));
  EXPECT_FALSE(g.Valid);
  // A group longer than 255 characters is cut there and fails its checksum.
  const std::string longer = Historic("MOTDETAT", std::string(300, '0'));
  rest = longer;
  ASSERT_TRUE(meters::NextTicGroup(rest, g, false));
  EXPECT_EQ(g.Text.size(), 254u);  // 255 cut, the LF then removed
  EXPECT_FALSE(g.Valid);
  EXPECT_TRUE(rest.empty());
}

// ExtractTicFrame over a sequence of receptions: after each, whether a frame is complete and what it is.
struct TCutCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::vector<std::string> Frames;  // the frames cut, in order
  std::string Left;                 // what stays in the buffer afterwards
};

TEST(ExtractTicFrame, CutsCompleteFramesOutOfTheStream) {
  const std::string a = Frame({Historic("ADCO", "1")});
  const std::string b = Frame({Historic("PAPP", "00750")});
  const TCutCase cases[] = {
      {"whole", {a}, {a}, ""},
      {"split in three", {a.substr(0, 3), a.substr(3, 4), a.substr(7)}, {a}, ""},
      {"bytes before the STX dropped", {"xyz\x03" + a}, {a}, ""},
      {"an STX mid-frame drops the frame it interrupts", {a.substr(0, 6) + b}, {b}, ""},
      {"two frames in one reception", {a + b}, {a, b}, ""},
      {"two frames and the start of a third", {a + b + a.substr(0, 4)}, {a, b}, a.substr(0, 4)},
      {"noise between two frames", {a + "zz" + b}, {a, b}, ""},
      {"STX ETX", {"\x02\x03"}, {"\x02\x03"}, ""},
      {"no STX at all", {"garbage\x03"}, {}, ""},
  };
  for (const TCutCase& c : cases) {
    std::string buffer;
    size_t search = 0;
    std::vector<std::string> frames;
    // Every complete frame of a reception is cut, as the link does.
    for (const std::string& chunk : c.Chunks)
      for (bool complete = meters::ExtractTicFrame(chunk, buffer, search); complete;
           complete = meters::NextTicFrame(buffer, search))
        frames.push_back(meters::CutTicFrame(buffer));
    EXPECT_EQ(frames, c.Frames) << c.Name;
    EXPECT_EQ(buffer, c.Left) << c.Name;
  }
}

TEST(ExtractTicFrame, NothingReceivedAndOverlongFrames) {
  std::string buffer;
  size_t search = 0;
  EXPECT_FALSE(meters::ExtractTicFrame("", buffer, search));
  // More than 10000 bytes without ETX empty the buffer; a frame after that is cut normally.
  EXPECT_FALSE(meters::ExtractTicFrame("\x02" + std::string(6000, 'A'), buffer, search));
  EXPECT_EQ(buffer.size(), 6001u);
  EXPECT_EQ(search, 6001u);
  EXPECT_FALSE(meters::ExtractTicFrame(std::string(4000, 'A'), buffer, search));
  EXPECT_TRUE(buffer.empty());
  const std::string a = Frame({Historic("ADCO", "1")});
  ASSERT_TRUE(meters::ExtractTicFrame(a, buffer, search));
  EXPECT_EQ(meters::CutTicFrame(buffer), a);
}

TEST(TicFields, TakesCountFieldsFromTheOffset) {
  EXPECT_EQ(meters::CountTicFields("12:45"), 2);
  EXPECT_EQ(meters::CountTicFields("12"), 1);
  EXPECT_EQ(meters::TicFields("12:45:07:03:x", 0, 4), "12:45:07:03");
  EXPECT_EQ(meters::TicFields("12:45:07:03:x", 4, 1), "x");
  EXPECT_EQ(meters::TicFields("12:45", 1, 1), "45");
  EXPECT_EQ(meters::TicFields("12:45", 5, 1), "");
}

TEST(CheckPmePmiFrame, EveryGroupGoodAndFewerThan62) {
  std::string body;
  for (int i = 0; i < 61; ++i) body += Historic("EA_s", std::to_string(i));
  EXPECT_TRUE(meters::CheckPmePmiFrame(body));
  EXPECT_FALSE(meters::CheckPmePmiFrame(body + Historic("EA_s", "62")));
  EXPECT_FALSE(meters::CheckPmePmiFrame(Historic("PTCOUR1", "HPH") + Spoiled(Historic("EAP_s", "1"))));
}

}  // namespace meters_frames_test
