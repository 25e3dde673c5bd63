// The modem codec: answer classification, error numbers, signal levels, the SMS-SUBMIT encoding, the
// SMS-DELIVER decoding (with bad PDUs), dial characters and the auto-configuration's codes.
#include "net/modem/frames.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/net_text.h"

namespace modem_frames_test {
namespace {

TEST(ModemFrames, ClassifiesLinesByTheFirstKeywordAndTakesZeroAsOk) {
  struct Case {
    const char* Line;
    uint8_t Answer;
  };
  const Case cases[] = {
      {"OK", kAnswerOk},
      {"0", kAnswerOk},
      {"00", kAnswerOk},
      {"000", kAnswerOk},
      {"10", kAnswerNone},
      {"0000", kAnswerNone},
      {"RING", kAnswerRing},
      {"CONNECT 9600", kAnswerConnect},
      {"+CME ERROR: 515", kAnswerCme},
      {"+CMS ERROR: 500", kAnswerCms},
      {"ERROR", kAnswerError},
      {"NO CARRIER", kAnswerNoCarrier},
      {"NO DIALTONE", kAnswerNoDialTone},
      {"BUSY", kAnswerBusy},
      {"NO ANSWER", kAnswerNoAnswer},
      {"DELAYED", kAnswerDelayed},
      {"BLACKLISTED", kAnswerBlacklisted},
      {"BLACKLIST FULL", kAnswerBlacklistFull},
      {"+CPIN: READY", kAnswerPinReady},
      {"+CPIN: SIM PIN", kAnswerPinSim},
      {"+CPMS: \"SM\",2,30", kAnswerCpms},
      {"+CMTI: \"SM\",3", kAnswerCmti},
      {"+CMGR: 0,,23", kAnswerCmgr},
      {"+CREG: 0,1", kAnswerCreg},
      {"+CGREG: 0,5", kAnswerCgreg},
      {"+IO=1", kAnswerIo},
      {"+CGCLASS: \"B\"", kAnswerCgclass},
      {"+CSQ: 17,99", kAnswerCsq},
      {">", kAnswerPrompt},
      {"+CMGF: 0", kAnswerCmgf},
      {"+WIMEI: 351234567890123", kAnswerWimei},
      {"+CGATT: 1", kAnswerCgatt},
      {"07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07", kAnswerNone},
      {"SIM-GSM 1", kAnswerNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyModemLine(c.Line), c.Answer) << c.Line;
}

TEST(ModemFrames, ReadsErrorNumbersAndSignalLevels) {
  int32_t n = -1;
  EXPECT_TRUE(ModemErrorNumber("+CME ERROR: 515", n));
  EXPECT_EQ(n, 515);
  EXPECT_TRUE(ModemErrorNumber("+CMS ERROR:500", n));
  EXPECT_EQ(n, 500);
  EXPECT_FALSE(ModemErrorNumber("+CME: 3", n));
  const std::pair<int, int> levels[] = {{0, 0}, {1, 3}, {10, 32}, {31, 100}, {32, 0}, {99, 0}, {-1, 0}};
  for (auto [rssi, level] : levels) EXPECT_EQ(SignalFromRssi(rssi), level) << rssi;
  EXPECT_EQ(CsqRssi("+CSQ: 17,99"), 17);
  EXPECT_EQ(CsqRssi("+CSQ: ,99"), -1);
  EXPECT_EQ(CsqRssi("+CSQ"), -1);
  EXPECT_EQ(QuotedField("+CGCLASS: \"CG\"", 2), "CG");
}

TEST(ModemFrames, EncodesTheSubmitWithTheAddressSwappedAndFilled) {
  int octets = 0;
  const std::string pdu = EncodeSmsSubmit("+1234567", "hello", octets);
  ASSERT_EQ(pdu.substr(0, 18), "0011000791214365F7");
  EXPECT_EQ(pdu.substr(18, 6), "0000B0");
  EXPECT_EQ(pdu.substr(24), "05E8329BFD06");  // five septets of "hello", packed
  EXPECT_EQ(octets, static_cast<int>((pdu.size() - 2) / 2));

  struct Case {
    const char* Number;
    const char* Address;
  };
  const Case cases[] = {
      {"+1234567", "0791214365F7"},
      {"001234567", "0791214365F7"},  // "00" is international too
      {"0123456", "06A1214365"},      // a national number loses its leading 0
      {"+33 6-00 00 01 23", "0B913306000021F3"},
  };
  for (const Case& c : cases) {
    const std::string p = EncodeSmsSubmit(c.Number, "", octets);
    EXPECT_EQ(p.substr(6, std::string(c.Address).size()), c.Address) << c.Number;
  }
  EXPECT_EQ(EncodeSmsSubmit("", "text", octets), "");
  EXPECT_EQ(octets, 0);
}

TEST(ModemFrames, CutsATextWhoseGsmFormPassesOneHundredSixtySeptets) {
  int octets = 0;
  // 160 euro signs: each is an escape pair, so 80 fit.
  const std::string pdu = EncodeSmsSubmit("+1234567", std::string(160, '\x80'), octets);
  EXPECT_EQ(pdu.substr(24, 2), "A0");  // 160 septets
  EXPECT_EQ(octets, 12 + 140);
  const std::string plain = EncodeSmsSubmit("+1234567", std::string(170, 'a'), octets);
  EXPECT_EQ(plain.substr(24, 2), "A0");
}

TEST(ModemFrames, DecodesADeliverAndItsSenderAndStopsAtTheUserDataLength) {
  // From a service centre +31624000000, sender +31641600986, "How are you?" (12 septets).
  std::string sender, text;
  ASSERT_TRUE(DecodeSmsDeliver("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07",
                               sender, text));
  EXPECT_EQ(sender, "+31641600986");
  EXPECT_EQ(text, "How are you?");
  // Seven septets fill seven octets whose last bit would read as an eighth septet ('@'): the user-data
  // length ends the text.
  std::string packed;
  for (const char o : Pack7Bit("1234567")) packed += ByteToHex(static_cast<uint8_t>(o));
  ASSERT_TRUE(
      DecodeSmsDeliver("000404A16021000020806291731408"
                       "07" +
                           packed,
                       sender, text));
  EXPECT_EQ(sender, "0612");
  EXPECT_EQ(text, "1234567");
}

TEST(ModemFrames, RefusesBadPdus) {
  std::string sender, text;
  const char* bad[] = {
      "",                      // empty
      "0",                     // odd length
      "00XX",                  // not hexadecimal
      "07911326",              // service centre longer than the PDU
      "000419",                // address of 25 digits
      "00040B9113",            // address cut short
      "00040391214300000000",  // time stamp cut short
  };
  for (const char* pdu : bad) EXPECT_FALSE(DecodeSmsDeliver(pdu, sender, text)) << pdu;
  // An alphanumeric sender (type D0) is read as its nibbles, never past the PDU.
  EXPECT_TRUE(
      DecodeSmsDeliver("000407D0C8329BFD"
                       "0000"
                       "00000000000000"
                       "05E8329BFD06",
                       sender, text));
  EXPECT_EQ(text, "hello");
}

TEST(ModemFrames, KeepsOnlyDialCharacters) {
  EXPECT_TRUE(IsDialable("+331,W#*ABCDPT@"));
  // A tone sender: wait for the dial tone, the tones, then back to command mode.
  EXPECT_TRUE(IsDialable("T0123&,12*345*2#;"));
  const char* refused[] = {"", "0612\r", "0612;ATH", "06\"12", "06 12", "0612\n", ";", "06;12;", "0612;;"};
  for (const char* n : refused) EXPECT_FALSE(IsDialable(n)) << n;
  EXPECT_EQ(DialCharacters("0 1-23;rm x#+"), "0123#+");
}

TEST(ModemFrames, MapsPeerKindsAndApplications) {
  struct Case {
    char C1, C2;
    uint8_t Kind;
  };
  const Case cases[] = {{'1', '5', 2},  {'1', '6', 4}, {'1', '0', 3}, {'2', '0', 6}, {'2', '8', 6},
                        {'2', '9', 7},  {'2', 'A', 7}, {'2', 'C', 9}, {'2', 'D', 4}, {'2', 'E', 5},
                        {'2', 'F', 14}, {'2', 'Z', 0}, {'3', 'x', 2}, {'4', '0', 0}};
  for (const Case& c : cases) EXPECT_EQ(PeerKindCode(c.C1, c.C2), c.Kind) << c.C1 << c.C2;
  EXPECT_EQ(ProtocolOfApplication(3), 14);
  EXPECT_EQ(ProtocolOfApplication(6), 2);
  EXPECT_EQ(ProtocolOfApplication(20), 3);
  EXPECT_EQ(ProtocolOfApplication(7), 0);
  EXPECT_EQ(ApplicationOfProtocol(3), 20);
  EXPECT_EQ(ApplicationDigits(ApplicationOfProtocol(2)), "06");
}

}  // namespace
}  // namespace modem_frames_test
