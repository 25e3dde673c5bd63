/*
 * Checks how version records, MAC addresses and hardware numbers turn into text and back, and how
 * numeric codes map to names, against literal expected values. The translated texts follow the
 * language last given to SetLanguage, shared state that outlasts a test, so those tests sit on a
 * fixture that puts French back.
 */
#include "kernel/version.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernel/clock.h"
#include "kernel/identity.h"
#include "kernel/texts.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, so a test that stopped in German or Italian still hands
  // French to the next.
  void TearDown() override { SetLanguage(kLangFrench); }
};

}  // namespace

TEST(Version, RecordPackingAndText) {
  TVersion v = MakeVersion("05/11/2018", "9.8.1", kRelease);
  EXPECT_EQ(v.Date, EncodeDateTime(2018, 11, 5, 0, 0, 0));
  // From the top byte down: 9, 8, 1, then the release kind, 2 for kRelease, so comparing packed
  // values as plain numbers orders by version before kind.
  EXPECT_EQ(PackedVersion(v), 0x09080102u);
  EXPECT_EQ(VersionText(v), "v9.8.1 05/11/2018");
  EXPECT_EQ(VersionText(MakeVersion("05/11/2018", "9.8.1", kReleaseBeta)), "v9.8.1b 05/11/2018");
  // A part above one byte is capped, not cut to its low bits: 300 gives 255, where 300 & 0xFF
  // would be 44.
  EXPECT_EQ(VersionText(MakeVersion("05/11/2018", "10.0.300", kReleaseAlpha)), "v10.0.255a 05/11/2018");
  EXPECT_EQ(PackedVersion(MakeVersion("", "7.0.0", kReleaseBeta)), 0x07000001u);
  EXPECT_LT(PackedVersion(MakeVersion("", "7.9.9", 2)), PackedVersion(MakeVersion("", "8.0.0", 0)));
  // Bad texts read as 0 and never fail.
  TVersion bad = MakeVersion("garbage", "x.y", 2);
  // The kind comes from the argument, not the text, so it stays 2 here while the date and numbers
  // are 0.
  EXPECT_EQ(bad, (TVersion{0, 2, 0, 0, 0}));

  std::array<uint8_t, 8> bytes{};
  VersionToBytes(v, bytes);
  uint32_t date = static_cast<uint32_t>(v.Date);
  // The date goes first, low byte first, then kind, revision, minor and major: the numbers of
  // 9.8.1 run backwards.
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{static_cast<uint8_t>(date), static_cast<uint8_t>(date >> 8),
                                           static_cast<uint8_t>(date >> 16), static_cast<uint8_t>(date >> 24),
                                           2, 1, 8, 9}));
  EXPECT_EQ(VersionFromBytes(bytes), v);
  ClearVersion(v);
  EXPECT_EQ(v, TVersion{});
}

TEST(Version, TableLookups) {
  const char* results[25] = {"Ok",          "No",           "Wait",          "End",         "Disabled",
                             "Busy",        "Full",         "Error Unknown", "Error Param", "No Connexion",
                             "Error Media", "Error Memory", "Refused",       "Time-Out",    "No DialTone",
                             "End Tenta",   "No DLL",       "Abort",         "TooBig",      "PIN Error",
                             "CRC Error",   "No Modem",     "SIM Error",     "DNS Error",   "PIN Requested"};
  for (int code = 0; code < 25; ++code) EXPECT_EQ(ResultCodeText(code), results[code]);
  EXPECT_EQ(ResultCodeText(kResultTimeOut), "Time-Out");
  EXPECT_EQ(ResultCodeText(25), "");
  EXPECT_EQ(ResultCodeText(-1), "");
  EXPECT_EQ(RunStateText(2), "Run");
  EXPECT_EQ(RunStateText(3), "");
  EXPECT_EQ(MediaKindText(8), "4G");
  EXPECT_EQ(MediaKindText(9), "");
  EXPECT_EQ(FileKindExt(1), "ZQ7");
  EXPECT_EQ(FileKindExt(26), "Q6APP");
  EXPECT_EQ(FileKindExt(27), "");
  // The round trip holds only if no two kinds from 1 to 26 share an extension, as the lookup can
  // return just one of them.
  for (int kind = 1; kind <= 26; ++kind) EXPECT_EQ(FileKindByExt(FileKindExt(kind)), kind);
  EXPECT_EQ(FileKindByExt("bak"), kFileKindBackup);
  EXPECT_EQ(FileKindByExt("q7App"), kFileKindProgramPackage);
  EXPECT_EQ(FileKindByExt("*"), 0);
  EXPECT_EQ(FileKindByExt(""), 0);
  EXPECT_EQ(FileKindByExt("ZQ7 "), 0);
  EXPECT_EQ(ProductNameText(19), "orvo PC");
  EXPECT_EQ(ProductNameText(12345), "???");
  EXPECT_EQ(ModelNameText(777), "?");
  EXPECT_FALSE(NotifyEvent(1, 3, "x"));
}

TEST(Version, MacAndHardwareTexts) {
  TIdentityRecord identity;
  EXPECT_EQ(MacText(identity.Mac), "025E10-FFFFFF");
  EXPECT_EQ(ParseMac("025E10-FFFFFF"), (std::array<uint8_t, 6>{2, 94, 16, 255, 255, 255}));
  EXPECT_EQ(ParseMac("0201c3-040506"), (std::array<uint8_t, 6>{2, 1, 3, 4, 5, 6}));  // "c" reads as 0
  EXPECT_EQ(ParseMac("0A0B"), (std::array<uint8_t, 6>{10, 11, 0, 0, 0, 0}));
  EXPECT_EQ(ParseMac(""), (std::array<uint8_t, 6>{}));
  std::array<uint8_t, 6> mac{0xAB, 0, 1, 0x10, 0xFE, 0x7F};
  EXPECT_EQ(ParseMac(MacText(mac)), mac);

  EXPECT_EQ(HardVersionText(0x123), "v1.2.3");
  // A hex digit comes out as the character '0' plus its value, so A (10) and B (11) land on ':'
  // and ';', just past '9', and F on '?'.
  EXPECT_EQ(HardVersionText(0x1AB), "v1.:.;");
  EXPECT_EQ(HardVersionText(0), "");
  EXPECT_EQ(HardVersionText(4096), "");
  EXPECT_EQ(HardVersionText(0xFFF), "v?.?.?");
}

TEST_F(LanguageTest, MultilingualTexts) {
  SetLanguage(kLangEnglish);
  // The two top bits do not pick the text: 0x4004 reads as 4, and 0xC000 below as 0.
  EXPECT_EQ(UpdateEventText(0x4004), "Update of Bios");
  EXPECT_EQ(UpdateEventText(9), "Misidentifying ");
  EXPECT_EQ(UpdateEventText(40), "???");
  EXPECT_EQ(UpdateEventText(17), "???");
  EXPECT_EQ(UpdateEventText(0), "");
  EXPECT_EQ(UpdateEventText(0xC000), "");
  EXPECT_EQ(RatioModeText(1), "70%/30%");
  EXPECT_EQ(RatioModeText(4), "");
  SetLanguage(kLangFrench);
  EXPECT_EQ(UpdateEventText(4), "Mise \xe0 jour du Bios");
  EXPECT_EQ(RatioModeText(3), "Maximum");
}

TEST_F(LanguageTest, DateFormatNames) {
  SetLanguage(kLangEnglish);
  EXPECT_EQ(DateFormatText(0), "Auto..");
  EXPECT_EQ(DateFormatText(1), "DD/MM/YY HH:MM");
  EXPECT_EQ(DateFormatText(10), "Thu, 21 May 2006 05:33:29 GMT");
  EXPECT_EQ(DateFormatText(12), "DDDD.HH:MM'SS\"");
  EXPECT_EQ(DateFormatText(17), "HHHHHH:MM'SS\"");
  EXPECT_EQ(DateFormatText(18), "");
  SetLanguage(kLangGerman);
  EXPECT_EQ(DateFormatText(1), "TT/MM/JJ UU:MM");
  EXPECT_EQ(DateFormatText(13), "1 234 567\"");
  SetLanguage(kLangItalian);
  EXPECT_EQ(DateFormatText(1), "GG/MM/AA OO:MM");
  SetLanguage(kLangSpanish);
  EXPECT_EQ(DateFormatText(1), "DD/MM/AA HH:MM");
  SetLanguage(kLangCatalan);
  EXPECT_EQ(DateFormatText(1), "JJ/MM/AA HH:MM");
  SetLanguage(kLangFrench);
  EXPECT_EQ(DateFormatText(8), "AAAAMMJJHHMMSS");
  EXPECT_EQ(DateFormatText(9), "Thu, 15 May 2007 05:33:29");
}

TEST_F(LanguageTest, ZoneChoiceList) {
  SetLanguage(kLangEnglish);
  SetTimeZoneHours(1);
  std::string list;
  ZoneChoiceList(list);
  // Entries are value=label, joined by '|', with '#' in front of the zone in force.
  EXPECT_NE(list.find("|-1=-01H|0=+00H|#1=+01H|2=+02H|"), std::string::npos) << list;
  EXPECT_EQ(list.substr(0, 8), "-13=-13H");
  EXPECT_EQ(list.substr(list.size() - 8), "|12=+12H");
  EXPECT_EQ(list.find('#'), list.find("#1="));
  SetLanguage(kLangGerman);
  SetTimeZoneHours(0);
  std::string prefixed = "Zone:";
  ZoneChoiceList(prefixed);
  // The list is appended to what the string holds, with no '|' before the first entry; German
  // writes U for the hour.
  EXPECT_EQ(prefixed.substr(0, 13), "Zone:-13=-13U");
  EXPECT_NE(prefixed.find("|#0=+00U|"), std::string::npos);
  std::string full(250, 'x');
  ZoneChoiceList(full);
  // The string is cut at 255 characters in total: 250 are there already, so 5 of the list fit.
  EXPECT_EQ(full.size(), 255u);
}
