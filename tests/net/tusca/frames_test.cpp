// The central-site transfer codec: the check character, the frames each side sends, the 140-character
// report with and without event, its reading back, and the scan of received bytes (parity, junk, partial,
// wrong check, unknown letters, the ACK frame that has no room for a check).
#include <gtest/gtest.h>

#include <string>

#include "kernel/clock.h"
#include "net/tusca/frames.h"

namespace tusca_frames_test {

const std::string kEsc(1, kTuscaEsc);

TTuscaReport Sample() {
  TTuscaReport r;
  r.Id = 12345;
  r.DateOrg = EncodeDateTime(2026, 12, 15, 8, 30, 5);
  r.Type = 'A';
  r.Group = '3';
  r.Reference = 42;
  r.ClassName = "TNodRessLocalDigital";
  r.Status = "Alarm";
  r.Label = "Boiler pump";
  return r;
}

TEST(TuscaFrames, PollReceiptAndClosing) {
  // 27 + 53 + 80 + 78 = 238, modulo 64 = 46: 128 - 46 = 82, "R".
  EXPECT_EQ(TuscaPoll(), kEsc + "5PNR\r");
  EXPECT_EQ(TuscaCheck(kEsc + "5PN"), 'R');
  EXPECT_EQ(TuscaReceipt(), kEsc + "5R" + TuscaCheck(kEsc + "5R") + "\r");
  EXPECT_EQ(TuscaClosing(), "    " + kEsc + "9g");
  // A sum that is a multiple of 64 gives the character of code 64.
  EXPECT_EQ(TuscaCheck("@"), '@');
  EXPECT_EQ(TuscaCheck(std::string("\x40\x40", 2)), '@');
}

TEST(TuscaFrames, ReportLayout) {
  const TTuscaReport r = Sample();
  const std::string q = TuscaReportFrame(&r);
  ASSERT_EQ(q.size(), kTuscaReportLength);
  EXPECT_EQ(q.substr(0, 4), kEsc + "5QN");
  EXPECT_EQ(q.substr(4, 6), "[2345]");  // the last four digits of 12345
  EXPECT_EQ(q.substr(10, 14), "[151226083005]");
  EXPECT_EQ(q.substr(24, 20), "[........][........]");
  EXPECT_EQ(q.substr(44, 3), "[D]");
  EXPECT_EQ(q[48], 'A');  // position 49
  EXPECT_EQ(q[51], '3');  // position 52
  EXPECT_EQ(q.substr(53, 34), "[042 TNodRessLocalDigital" + std::string(8, ' ') + "]");
  EXPECT_EQ(q.substr(87, 18), "[Alarm           ]");
  EXPECT_EQ(q.substr(105, 34), "[Boiler pump                     ]");
  EXPECT_EQ(q.back(), TuscaCheck(q.substr(0, 139)));
}

TEST(TuscaFrames, ReportFieldsAreCutToTheirWidth) {
  TTuscaReport r = Sample();
  r.Id = 7;
  r.Label = std::string(40, 'L');
  r.Status = std::string(20, 'S');
  r.ClassName = std::string(40, 'C');
  const std::string q = TuscaReportFrame(&r);
  ASSERT_EQ(q.size(), kTuscaReportLength);
  EXPECT_EQ(q.substr(4, 6), "[0007]");
  EXPECT_EQ(q.substr(88, 16), std::string(16, 'S'));
  EXPECT_EQ(q.substr(106, 32), std::string(32, 'L'));
  EXPECT_EQ(q[138], ']');
}

TEST(TuscaFrames, EmptyReportIsAllDots) {
  const std::string q = TuscaReportFrame(nullptr);
  ASSERT_EQ(q.size(), kTuscaReportLength);
  EXPECT_EQ(q.substr(4, 135),
            "[....][............][........][........][.][.][.][................................]"
            "[................][................................]");
  EXPECT_TRUE(TuscaReadReport(q).Empty);
}

TEST(TuscaFrames, ReportReadBack) {
  const TTuscaReport r = Sample();
  const TTuscaReceived got = TuscaReadReport(TuscaReportFrame(&r));
  EXPECT_FALSE(got.Empty);
  EXPECT_EQ(got.DateOrg, r.DateOrg);
  EXPECT_EQ(got.Type, 'A');
  EXPECT_EQ(got.Reference, 42);
  EXPECT_EQ(got.Status, "Alarm");
  EXPECT_EQ(got.Label, "Boiler pump");
  EXPECT_TRUE(TuscaReadReport("short").Empty);
}

TEST(TuscaFrames, TypesBothWays) {
  const struct {
    uint8_t Kind;
    char Letter;
  } sent[] = {{1, '.'}, {2, 'A'}, {3, 'D'}, {4, '#'}, {0, '?'}, {9, '?'}};
  for (const auto& c : sent) EXPECT_EQ(TuscaTypeOfKind(c.Kind), c.Letter) << int(c.Kind);
  const struct {
    const char* Letters;
    uint8_t Kind;
  } received[] = {{"!CPc", 1}, {"+-A", 2}, {".=D", 3}, {"#?xa ", 4}};
  for (const auto& c : received)
    for (const char* l = c.Letters; *l != '\0'; ++l) EXPECT_EQ(TuscaKindOfType(*l), c.Kind) << *l;
}

TEST(TuscaFrames, FrameLengthsByLetter) {
  const struct {
    std::string Head;
    int Length;
  } cases[] = {
      {kEsc + "5P", 5},  {kEsc + "5Q", 140},  {kEsc + "5R", 4},    {kEsc + "5X", 4},
      {kEsc + "5C", 71}, {kEsc + "5E", 7},    {kEsc + "5FN", 248}, {kEsc + "5Fx", 127},
      {kEsc + "5F", -1}, {kEsc + "5H", 14},   {kEsc + "5I", 4},    {kEsc + "5J", 4},
      {kEsc + "5K", 4},  {kEsc + "5\x06", 3}, {kEsc + "5Z", 0},    {kEsc + "5", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(TuscaFrameLength(c.Head), c.Length) << c.Head;
}

TEST(TuscaFrames, ScanOfReceivedBytes) {
  const std::string poll = kEsc + "5PNR";
  const struct {
    std::string Bytes;
    TTuscaScan Result;
    std::string Frame;
    std::string Left;
  } cases[] = {
      {poll + "\r", TTuscaScan::kFrame, poll, "\r"},
      {TuscaWithParity(poll), TTuscaScan::kFrame, poll, ""},  // bit 7 cleared
      {"\x06\r junk" + poll, TTuscaScan::kFrame, poll, ""},
      {poll.substr(0, 4), TTuscaScan::kNeedMore, "", poll.substr(0, 4)},
      {"ab", TTuscaScan::kNeedMore, "", "ab"},
      {"xyz", TTuscaScan::kNeedMore, "", "yz"},
      {kEsc + "5PNS" + poll, TTuscaScan::kBadCheck, "", ""},  // a wrong check throws everything away
      {kEsc + "5Zabc", TTuscaScan::kUnknown, "", kEsc + "5Zabc"},
      // ESC "5" ACK: its third character stands where the check would; taken as it is.
      {kEsc + "5\x06", TTuscaScan::kFrame, kEsc + "5\x06", ""},
  };
  for (const auto& c : cases) {
    std::string data = c.Bytes;
    std::string frame;
    EXPECT_EQ(TuscaScan(data, frame), c.Result) << c.Bytes;
    EXPECT_EQ(frame, c.Frame) << c.Bytes;
    EXPECT_EQ(data, c.Left) << c.Bytes;
  }
}

TEST(TuscaFrames, EvenParity) {
  // "A" (0x41) has two bits set, "C" (0x43) three.
  EXPECT_EQ(TuscaWithParity("AC"), std::string("\x41\xC3"));
}

}  // namespace tusca_frames_test
