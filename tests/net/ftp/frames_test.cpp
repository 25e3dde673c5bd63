// The FTP control-line codec: command lines, host-port texts, listing lines written and read back, reply
// lines split across deliveries and the client's file-name patterns.
#include "net/ftp/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/clock.h"

TEST(FtpFrames, CommandLinesAreCutAtCrCleanedAndNamed) {
  // Two whole lines and one without its CR. A cut takes the text up to the CR and leaves the LF at
  // the head of what remains.
  std::string pending = "user Admin\r\nPASS x\ty\r\nNOOP";
  std::string line, arg;
  ASSERT_TRUE(CutFtpCommandLine(pending, line));
  EXPECT_EQ(line, "user Admin");
  EXPECT_EQ(FtpCommandOf(line, arg), kFtpUser);
  EXPECT_EQ(arg, "Admin");
  ASSERT_TRUE(CutFtpCommandLine(pending, line));
  EXPECT_EQ(line, "PASS xy");                      // the LF of the previous line and the tab are dropped
  EXPECT_FALSE(CutFtpCommandLine(pending, line));  // "NOOP" waits for its CR
  EXPECT_EQ(pending, "\nNOOP");                    // the LF goes with the next line
  // The verb is compared whole and in any case: "USERX a" is unknown although it starts with USER,
  // yet its argument is still handed back. The argument starts after the first blank and keeps its
  // own blanks, as in "a b.txt".
  struct TRow {
    const char* Line;
    TFtpCommand Command;
    const char* Argument;
  } rows[] = {
      {"LIST", kFtpList, ""},        {"list -la", kFtpList, "-la"},     {"Stor a b.txt", kFtpStor, "a b.txt"},
      {"NOOP", kFtpNoop, ""},        {"EPSV", kFtpUnknown, ""},         {"FEAT", kFtpUnknown, ""},
      {"USERX a", kFtpUnknown, "a"}, {"mkd new", kFtpMkd, "new"},       {"RNTO ", kFtpRnto, ""},
      {"nlst", kFtpNlst, ""},        {"MDTM a.txt", kFtpMdtm, "a.txt"},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(FtpCommandOf(r.Line, arg), r.Command) << r.Line;
    EXPECT_EQ(arg, r.Argument) << r.Line;
  }
}

TEST(FtpFrames, ALineIsBoundedAndAnEndlessOneIsDropped) {
  // A finished line of 1000 characters is still accepted, but cut to 255.
  std::string pending = std::string(1000, 'A') + "\r";
  std::string line;
  ASSERT_TRUE(CutFtpCommandLine(pending, line));
  EXPECT_EQ(line.size(), 255u);
  // One byte over the cap with no CR in sight: the whole backlog is thrown away, so a peer that
  // never ends its line cannot make the buffer grow.
  pending = std::string(kFtpPendingCap + 1, 'B');
  EXPECT_FALSE(CutFtpCommandLine(pending, line));
  EXPECT_TRUE(pending.empty());
}

TEST(FtpFrames, HostPortTextsRoundTripAndBadOnesAreRefused) {
  uint32_t address = 0;
  uint16_t port = 0;
  ASSERT_TRUE(ParseFtpHostPort("127,0,0,1,216,141", address, port));
  // The first number is the highest byte of the address, so 127,0,0,1 gives 0x7F000001. The port
  // is the fifth number times 256 plus the sixth: 216 * 256 + 141 = 55437.
  EXPECT_EQ(address, 0x7F000001u);
  EXPECT_EQ(port, 216 * 256 + 141);
  EXPECT_EQ(FtpHostPortText(address, port), "127,0,0,1,216,141");
  // Exactly six numbers are needed: five, seven or none at all are refused.
  for (const char* bad : {"", "1,2,3,4,5", "1,2,3,4,5,6,7", "a"})
    EXPECT_FALSE(ParseFtpHostPort(bad, address, port)) << bad;
  // The six numbers are picked out of the reply's wording; 4,1 gives port 4 * 256 + 1 = 1025.
  ASSERT_TRUE(ParseFtpPassiveReply("227 Entering Passive Mode (10,0,0,2,4,1).", address, port));
  EXPECT_EQ(address, 0x0A000002u);
  EXPECT_EQ(port, 1025);
  EXPECT_FALSE(ParseFtpPassiveReply("227 no numbers", address, port));
}

TEST(FtpFrames, ListingLinesHaveTheFixedFormAndReadBack) {
  int32_t secs = EncodeDateTime(2026, 12, 12, 19, 15, 0);
  // The fourth argument is the current time. The entry is one minute old here, which selects the
  // form with hour and minute.
  std::string line = FtpListingLine(false, 1024, secs, secs + 60, "logo.gif");
  EXPECT_EQ(line, "-rwxrwxrwx   1    3    2     1024 Dec 12 19:15 logo.gif\r\n");
  bool dir = true;
  std::string name;
  ASSERT_TRUE(ParseFtpListingLine(line, dir, name));
  EXPECT_FALSE(dir);
  EXPECT_EQ(name, "logo.gif");
  // The name is all that follows the eighth field, so its blank survives, while the trailing CR is
  // dropped. The last bad line below has its eight fields but no name and is refused.
  ASSERT_TRUE(ParseFtpListingLine("drwxr-xr-x 2 ftp ftp 4096 Jan  1  2024 my folder\r", dir, name));
  EXPECT_TRUE(dir);
  EXPECT_EQ(name, "my folder");
  for (const char* bad : {"total 12", "", "-rw-r--r-- 1 a b 3 Jan 1 10:00"})
    EXPECT_FALSE(ParseFtpListingLine(bad, dir, name)) << bad;
}

TEST(FtpFrames, AListingLineShowsTheEntrysOwnTimeAndAnOldOneItsYear) {
  const int32_t now = EncodeDateTime(2026, 3, 10, 12, 0, 0);
  // The distance from now picks the form, not the calendar year: 24 December 2025 is under three
  // months back and shows its time, 1 August 2025 is over seven months back and shows its year. A
  // date far ahead shows its year as well.
  struct TRow {
    int32_t Time;
    const char* Shows;
  } rows[] = {
      {now, " Mar 10 12:00 "},                                    // now
      {EncodeDateTime(2025, 12, 24, 8, 5, 0), " Dec 24 08:05 "},  // within six months, last year
      {EncodeDateTime(2025, 8, 1, 8, 5, 0), " Aug 01  2025 "},    // older: the year
      {now + 1800, " Mar 10 12:30 "},                             // a little ahead of the clock
      {EncodeDateTime(2027, 1, 2, 0, 0, 0), " Jan 02  2027 "},    // far ahead: the year
  };
  for (const TRow& r : rows) {
    const std::string line = FtpListingLine(true, 0, r.Time, now, "d");
    EXPECT_NE(line.find(r.Shows), std::string::npos) << line;
    bool dir = false;
    std::string name;
    // Reading the line back proves that the parser takes both the time form and the year form.
    ASSERT_TRUE(ParseFtpListingLine(line, dir, name)) << line;
    EXPECT_TRUE(dir);
    EXPECT_EQ(name, "d");
  }
  EXPECT_EQ(FtpNameLine("report.txt"), "report.txt\r\n");
  // A name of 300 characters is cut to 127 before the CR LF is added.
  EXPECT_EQ(FtpNameLine(std::string(300, 'n')), std::string(127, 'n') + "\r\n");
  EXPECT_EQ(FtpTimeValText(EncodeDateTime(2026, 3, 10, 7, 8, 9)), "20260310070809");
}

TEST(FtpFrames, ListArgumentsLoseTheirOptionsAndRepliesCarryTheirText) {
  // Leading words that start with a dash are options and are dropped with the blanks after them:
  // "-a -l sub/x" leaves "sub/x". A dash inside a name, as in "name-1", is kept.
  struct TRow {
    const char* Argument;
    const char* Path;
  } rows[] = {{"", ""}, {"-la", ""}, {"-a -l sub/x", "sub/x"}, {"-la  /WEB", "/WEB"}, {"name-1", "name-1"}};
  for (const TRow& r : rows) EXPECT_EQ(FtpListPath(r.Argument), r.Path) << r.Argument;
  EXPECT_EQ(FtpReplyText(331), "User name okay, need password.");
  EXPECT_EQ(FtpReplyText(530), "Not logged in.");
  EXPECT_EQ(FtpReplyText(552), "Requested file action aborted. Exceeded storage allocation.");
  for (int code : {125, 150, 200, 220, 221, 226, 230, 250, 350, 421, 426, 452, 500, 501, 502, 521, 550, 553})
    EXPECT_FALSE(FtpReplyText(code).empty()) << code;
  // A code outside the table gives an empty text, which is what makes the check of the known codes
  // above meaningful.
  EXPECT_TRUE(FtpReplyText(999).empty());
}

TEST(FtpFrames, RepliesSplitAcrossDeliveriesAreReadOnceComplete) {
  // The dash in "220-" marks a line with more to follow; the final line has a blank after its
  // code. "220 Ready" has no line end yet, so it stays in pending until the rest is appended.
  std::string pending = "220-Welcome\r\n220 Ready";
  std::string line;
  int32_t code = 0;
  ASSERT_TRUE(CutFtpReplyLine(pending, line));
  EXPECT_FALSE(FtpFinalReply(line, code));  // a line of a multi-line reply
  EXPECT_FALSE(CutFtpReplyLine(pending, line));
  pending += "\r\n";
  ASSERT_TRUE(CutFtpReplyLine(pending, line));
  ASSERT_TRUE(FtpFinalReply(line, code));
  EXPECT_EQ(code, 220);
}

TEST(FtpFrames, PatternsMatchAsTheirModeSays) {
  // Case is ignored. "*po*.*" accepts "export", which has no dot at all, and "*.b" accepts
  // "a.b.c", whereas the plain pattern "a.b" must equal the whole name.
  struct TRow {
    const char* Pattern;
    const char* Name;
    bool Match;
  } rows[] = {
      {"", "anything.bin", true},
      {"*.*", "report.csv", true},
      {"*.txt", "report.TXT", true},
      {"*.txt", "report.csv", false},
      {"rep*.*", "report.csv", true},
      {"rep*.*", "data.csv", false},
      {"*ort.csv", "report.csv", true},
      {"*ort.csv", "report.txt", false},
      {"rep*.csv", "REPORT.csv", true},
      {"*po*.csv", "report.csv", true},
      {"*po*.*", "export", true},
      {"*zz*.*", "export", false},
      {"report.*", "report.any", true},
      {"report.csv", "report.csv", true},
      {"report.csv", "report.txt", false},
      {"a.b", "a.b.c", false},
      {"*.b", "a.b.c", true},
  };
  for (const TRow& r : rows)
    EXPECT_EQ(TFtpPattern(r.Pattern).Matches(r.Name), r.Match) << r.Pattern << " " << r.Name;
}

TEST(FtpFrames, OnlyPlainNamesBecomeLocalNames) {
  // "." and ".." are refused as whole names, and so is a name with a slash of either kind or a
  // control character. Leading dots alone do no harm, as "...x" below shows.
  for (const char* bad : {"", ".", "..", "a/b", "..\\x", "/etc", "a\x01"})
    EXPECT_FALSE(IsPlainFtpName(bad)) << bad;
  for (const char* good : {"a.txt", "...x", "name with blanks"}) EXPECT_TRUE(IsPlainFtpName(good)) << good;
}
