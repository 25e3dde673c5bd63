/*
 * Checks the network monitor, a bounded list of trace lines with a text export, and the masking of
 * credentials in frames. Lines go in through Add with a kind and the current test uptime; they
 * come out newest first by index through Newest, or oldest first as tab-separated text through
 * ExportText. MaskSecrets is tested apart from the monitor, as a plain function from one string to
 * another.
 */
#include "net/core/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/buffer.h"
#include "testing/clock.h"

namespace {

std::string Export(const TNetMonitor& m) {
  TBuffer b(256, 256);
  m.ExportText(b);
  return std::string(b.View());
}

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override { SetTestUptime(100); }
  TNetMonitor mon_{nullptr};
};

TEST_F(Monitor, KeepsTheNewest1000LinesOldestFirstInTheExport) {
  // One line more than the monitor keeps, so exactly the first is pushed out. The kind runs
  // through 0 to 3 with i % 4, which lets the kind of the first exported line be computed.
  for (int i = 1; i <= 1001; ++i) mon_.Add(static_cast<uint8_t>(i % 4), "line " + std::to_string(i));
  std::string text = Export(mon_);
  // The header is 15 characters long, so the first exported line starts at offset 15.
  ASSERT_EQ(text.rfind("KIND\tTIME\tDATA\r", 0), 0u);
  EXPECT_EQ(text.find("\tline 1\r"), std::string::npos);  // the oldest is gone
  size_t second = text.find("\tline 2\r");
  size_t last = text.find("\tline 1001\r");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(second, last);
  // The first exported line is the second one added; the newest is what a table starts with.
  EXPECT_EQ(text.substr(15, 4), "ERR\t");  // 2 % 4 == 2: error
  ASSERT_NE(mon_.Newest(0), nullptr);
  EXPECT_EQ(mon_.Newest(0)->Text(), "line 1001");
  // The index counts back from the newest line: 1001 - 999 = 2. With 1000 lines kept, 999 is the
  // last valid index and 1000 gives null.
  EXPECT_EQ(mon_.Newest(999)->Text(), "line 2");
  EXPECT_EQ(mon_.Newest(1000), nullptr);
  // Lines end with a single CR: 1000 lines and the header.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 1001);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(Monitor, CutsLongLinesAndEscapesControlCharactersInTheExport) {
  struct Case {
    std::string Text;
    std::string Exported;
  };
  // Strings holding a zero byte need their length given, or they would end at that byte. Clearing
  // the high bit turns 0xC1 into 0x41, the letter A.
  const Case cases[] = {
      {std::string("A\r\n\x07", 4), "A\\r\\n\\x07"},  {"tab\there", "tab\\there"},
      {std::string("\x00\x1F", 2), "\\x00\\x1F"},     {"\xC1", "A"},  // the high bit is cleared
      {std::string(200, 'z'), std::string(127, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Exported);
    mon_.Clear();
    mon_.Add(1, c.Text);
    std::string text = Export(mon_);
    // Skips the header by starting after its CR, which works because control characters inside a
    // line are exported escaped.
    EXPECT_EQ(text.substr(text.find('\r') + 1),
              "Rx>\t" + FormatSecs(mon_.Newest(0)->Time, 6) + "\t" + c.Exported + "\r");
  }
}

TEST_F(Monitor, KindTextsClearAndFileName) {
  EXPECT_STREQ(MonitorKindText(0), "<Tx");
  EXPECT_STREQ(MonitorKindText(1), "Rx>");
  EXPECT_STREQ(MonitorKindText(2), "ERR");
  EXPECT_STREQ(MonitorKindText(3), "---");
  // A kind outside 0 to 3 reads as an error.
  EXPECT_STREQ(MonitorKindText(9), "ERR");
  mon_.Add(0, "x");
  mon_.Clear();
  EXPECT_EQ(mon_.NextIndex(), 0);
  EXPECT_EQ(Export(mon_), "KIND\tTIME\tDATA\r");
  EXPECT_TRUE(mon_.AutoRefresh());
  mon_.ToggleAutoRefresh();
  mon_.ToggleAutoRefresh();
  EXPECT_TRUE(mon_.AutoRefresh());
  // 2024-03-05 is 8830 days after 2000-01-01.
  EXPECT_EQ(MonitorExportFileName("LAN", 8830 * 86400 + 3600), "2024_03_05 NetMonitor_LAN.Txt");
  // Between the date and the extension there is room for 30 characters, so a long network name is
  // cut.
  EXPECT_EQ(MonitorExportFileName(std::string(40, 'n'), 0).size(),
            std::string("2000_01_01 .Txt").size() + 30);
}

}  // namespace

TEST(MonitorMask, CredentialsInFramesAreMaskedAndTheRestStaysAsSent) {
  // Masking goes by the name in front of a value, so "Label=pass" stays. The mask has a fixed
  // length whatever the value's. A value ends at its own delimiter: line end, &, space, semicolon
  // or closing quote, where an escaped quote does not count. A frame cut off inside a value is
  // masked to its end. In the ZEP rows the ZID command loses ST and ARG, while PTVAL keeps both.
  struct Case {
    std::string Frame, Shown;
  } cases[] = {
      {"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwdw==\r\nHost: x\r\n\r\n",
       "GET / HTTP/1.1\r\nAuthorization: ****\r\nHost: x\r\n\r\n"},
      {"proxy-authorization:Digest a=b", "proxy-authorization: ****"},
      {"PASS hunter2\r\n", "PASS ****\r\n"},
      {"a=1&%2ASystem.User.PSW=secret&b=2", "a=1&%2ASystem.User.PSW=****&b=2"},
      {"GET /Login?USER=bob&PSW=pw1 HTTP/1.1", "GET /Login?USER=bob&PSW=**** HTTP/1.1"},
      {"*Path=x;Password=y", "*Path=****;Password=****"},
      {"MailPSWD=abc", "MailPSWD=****"},
      {"Label=pass", "Label=pass"},
      {R"(RPC={"version":"1.0","proc":"GetParameter","passwd":"4a7d1ed414474e40","params":{"a":"b"}})",
       R"(RPC={"version":"1.0","proc":"GetParameter","passwd":"****","params":{"a":"b"}})"},
      {R"({"PSW":"a\"b","x":"PSW"})", R"({"PSW":"****","x":"PSW"})"},
      {R"({"passwd":"open)", R"({"passwd":"****)"},
      {"USER bob\r\n", "USER bob\r\n"},
      // The birth and closing elements of the data-center exchange: session identifier, identity, account.
      {"\r<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"20261219120000|S3cr3t|\" ARG=\"0000007B|000004D2|0001|\" "
       "DATA=\"4|B|\"/>QUJD",
       "\r<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"****\" ARG=\"****\" DATA=\"4|B|\"/>QUJD"},
      {"<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"1|20261219120000|S3cr3t|\"/>",
       "<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"****\"/>"},
      {"<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"20261219120000|S3c", "<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"****"},
      {"<ZEP CMD=\"PTVAL\" ID=\"IDS1\" ST=\"1|\" ARG=\"ZPT_1|\"/>",
       "<ZEP CMD=\"PTVAL\" ID=\"IDS1\" ST=\"1|\" ARG=\"ZPT_1|\"/>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.Frame), c.Shown) << c.Frame;
}
