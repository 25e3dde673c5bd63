// The SMS-centre codec: the submission frame byte for byte, the hexadecimal message and its limits, the
// recipients that may be sent to, and the reading of the centre's frames out of the received bytes.
#include <gtest/gtest.h>

#include <string>

#include "kernel/conversions.h"
#include "net/ucp/frames.h"

namespace ucp_frames_test {

const std::string kStx(1, kUcpStx);
const std::string kEtx(1, kUcpEtx);

// A frame of the centre around the text, its checksum right.
std::string Answer(const std::string& text) {
  return kStx + text + ByteToHex(UcpChecksum(text)) + kEtx;
}

TEST(UcpFrames, SubmissionToANumberOverANetworkWithoutModem) {
  const std::string fields = UcpSubmitFields("0612", false, "", "AB");
  EXPECT_EQ(fields, "0612/////////4142");
  EXPECT_EQ(UcpFrame(fields), kStx + "01/00034/O/30/0612/////////4142/30" + kEtx);
}

TEST(UcpFrames, OverAModemTheSixthFieldIsTheModemNumber) {
  const std::string fields = UcpSubmitFields("0612", true, "0511223344", "AB");
  EXPECT_EQ(fields, "0612/0511223344////////4142");
  const std::string frame = UcpFrame(fields);
  // Reference, length, "O", "30", recipient, originator: the message is the tenth field of the operation.
  EXPECT_EQ(frame.substr(0, 15), kStx + "01/00044/O/30/");
  std::string::size_type at = 1;
  for (int i = 0; i < 13; ++i) at = frame.find('/', at) + 1;
  EXPECT_EQ(frame.substr(at, 4), "4142");
}

TEST(UcpFrames, LongMessagesAndAddressesAreCut) {
  const std::string message(200, 'x');
  const std::string fields = UcpSubmitFields("0612", false, "", message);
  // 127 characters of the message at most, and the fields cut to 255: 4 + 9 + 242 digits here.
  EXPECT_EQ(fields.size(), kUcpFieldsMax);
  EXPECT_EQ(UcpSubmitFields("06", false, "", message.substr(0, 100)).size(), 2u + 9u + 200u);
  // Beside 80 characters of address, originator and separators, 87 codes: whole digit pairs only.
  const std::string long_address(40, '1');
  const std::string cut = UcpSubmitFields(long_address, true, std::string(31, '2'), message);
  EXPECT_EQ(cut.size(), 80u + 174u);
  EXPECT_EQ(UcpFrame(cut).substr(4, 5), "00271");
  EXPECT_EQ(UcpSubmitFields("1", false, "", "").size(), 10u);
}

// The message goes in the GSM default alphabet: its letters as their own codes, the others as their base
// letters, the extension characters as an escape and a code, which a cut never parts.
TEST(UcpFrames, TheMessageGoesInTheGsmAlphabet) {
  const struct {
    std::string Message;
    std::string Digits;
  } cases[] = {
      {"\xE9\xE8\xE0\xF9\xEC\xF2\xC7\xD8\xF8\xC5\xE5\xC4\xD6\xD1\xDC\xE4\xF6\xF1\xFC",
       "05047F060708090B0C0E0F5B5C5D5E7B7C7D7E"},
      {"\xEA\xE7\xEE", "656369"},  // ê ç î: base letters
      {"@$_", "000211"},
      {"[5\x80]", "1B3C351B651B3E"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UcpSubmitFields("0612", false, "", c.Message), "0612/////////" + c.Digits) << c.Digits;
  // 121 codes fit beside "0612" and nine "/": the escape of a "[" that would be the 121st is left out whole.
  const std::string fields = UcpSubmitFields("0612", false, "", std::string(120, 'x') + "[");
  EXPECT_EQ(fields.size(), 13u + 240u);
  EXPECT_EQ(fields.substr(fields.size() - 2), "78");
}

TEST(UcpFrames, RecipientsAreDigitsWithAnOptionalPlus) {
  const struct {
    const char* Address;
    bool Valid;
  } cases[] = {
      {"0612", true},
      {"+33612345678", true},
      {"1234567890123456", true},
      {"12345678901234567", false},  // 17 digits
      {"", false},
      {"+", false},
      {"06/12", false},  // would move the message into another field
      {"0612/////////4142", false},
      {"06 12", false},
      {"0612a", false},
      {"++33", false},
      {"33+", false},
      {"0612\x03", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UcpAddressValid(c.Address), c.Valid) << c.Address;
}

TEST(UcpFrames, FramesAreCutAtTheirEtxAndChecked) {
  const std::string body = "01/00024/R/30/A//0612:";
  const std::string ack = Answer(body);
  const std::string text = body + ByteToHex(UcpChecksum(body));
  const struct {
    std::string Bytes;
    TUcpCut First;
    std::string Text;
    std::string Left;
  } cases[] = {
      {ack, TUcpCut::kFrame, text, ""},
      {"noise" + ack, TUcpCut::kFrame, text, ""},
      {ack.substr(0, 10), TUcpCut::kNone, "", ack.substr(0, 10)},
      {ack + ack.substr(0, 3), TUcpCut::kFrame, text, ack.substr(0, 3)},
      {"no start" + kEtx + "x", TUcpCut::kDropped, "", "x"},
      {kStx + "AB" + kEtx, TUcpCut::kDropped, "", ""},  // 4 bytes
      {kStx + body + "00" + kEtx, TUcpCut::kBadChecksum, body + "00", ""},
      // "Z" is 0x5A: upper-case digits match, a lower-case letter counts 0.
      {kStx + "Z5A" + kEtx, TUcpCut::kFrame, "Z5A", ""},
      {kStx + "Z5a" + kEtx + "ab", TUcpCut::kBadChecksum, "Z5a", "ab"},
  };
  for (const auto& c : cases) {
    std::string pending = c.Bytes;
    std::string got;
    EXPECT_EQ(UcpCutFrame(pending, got), c.First) << c.Bytes;
    EXPECT_EQ(got, c.Text) << c.Bytes;
    EXPECT_EQ(pending, c.Left) << c.Bytes;
  }
}

TEST(UcpFrames, BytesWithoutEtxAreBounded) {
  std::string pending(kUcpPendingMax, 'x');
  std::string text;
  EXPECT_EQ(UcpCutFrame(pending, text), TUcpCut::kNone);
  EXPECT_EQ(pending.size(), kUcpPendingMax);
  pending.push_back('y');
  EXPECT_EQ(UcpCutFrame(pending, text), TUcpCut::kNone);
  EXPECT_TRUE(pending.empty());
}

TEST(UcpFrames, OnlyAResultCarriesAnAcknowledgement) {
  EXPECT_EQ(UcpResultAck("01/00024/R/30/A//0612:66"), 'A');
  EXPECT_EQ(UcpResultAck("01/00024/R/30/N/02/:66"), 'N');
  EXPECT_EQ(UcpResultAck("01/00024/O/30/A//0612:66"), '\0');  // an operation, not a result
  EXPECT_EQ(UcpResultAck("01/00024/R/30/"), '\0');
  EXPECT_EQ(UcpResultAck(""), '\0');
}

TEST(UcpFrames, TraceTextShowsControlsAsBlanksAndIsCut) {
  EXPECT_EQ(UcpTraceText(std::string("01/\x02x", 5)), "01/ x");
  EXPECT_EQ(UcpTraceText(std::string(100, 'a')).size(), 63u);
}

}  // namespace ucp_frames_test
