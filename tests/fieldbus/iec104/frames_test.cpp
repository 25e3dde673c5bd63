// The IEC 104 codec: APDUs cut out of a stream, control fields, ASDU headers in every octet size.
#include "fieldbus/iec104/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace iec104_frames_test {

using namespace iec104;

// The cast keeps only the low 8 bits of each int, so list values must stay within 0 to 255.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// One call to CutApdu settles only the front of the buffer, so stray octets and the APDU behind
// them take two calls.
TEST(Iec104Frames, CutsApdusOutOfAStream) {
  const struct {
    const char* Why;
    std::vector<uint8_t> In;
    TCutResult Result;
    // Octets the caller may drop from the front. It is 0 while more input is needed, so a partial
    // APDU stays for the next read. The length octet leaves out itself and the start octet: length
    // 4 consumes 6, length 2 consumes 4. A refused length consumes only the start octet.
    size_t Consumed;
  } rows[] = {
      {"nothing", {}, kCutNeedMore, 0},
      {"a STARTDT act", Bytes({0x68, 4, 7, 0, 0, 0}), kCutApdu, 6},
      {"two stray octets before it", Bytes({0x01, 0x02, 0x68, 4, 7, 0, 0, 0}), kCutSkipped, 2},
      {"no start octet at all", Bytes({1, 2, 3}), kCutSkipped, 3},
      {"the start octet alone", Bytes({0x68}), kCutNeedMore, 0},
      {"an APDU cut by the end of the read", Bytes({0x68, 4, 7, 0}), kCutNeedMore, 0},
      {"an APDU under 6 octets", Bytes({0x68, 2, 7, 0, 0x68, 4}), kCutShort, 4},
      {"a length of 0", Bytes({0x68, 0}), kCutShort, 2},
      {"a length over 253", Bytes({0x68, 254, 0, 0}), kCutRefused, 1},
      {"the first of two APDUs", Bytes({0x68, 4, 0x43, 0, 0, 0, 0x68, 4, 1, 0, 2, 0}), kCutApdu, 6},
  };
  for (const auto& r : rows) {
    const TCut cut = CutApdu(r.In);
    EXPECT_EQ(cut.Result, r.Result) << r.Why;
    EXPECT_EQ(cut.Consumed, r.Consumed) << r.Why;
  }
}

TEST(Iec104Frames, ReadsTheControlFieldOfEachFrameKind) {
  // Sequence numbers sit above bit 0, low octet first: 0x06 gives 3 and 0x0A gives 5. A clear bit
  // 0 in the first control octet marks an I-frame.
  const TControl i = ReadControl(Bytes({0x68, 4, 0x06, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(i.Kind, kFrameI);
  EXPECT_EQ(i.SendSeq, 3);
  EXPECT_EQ(i.ReceiveSeq, 5);
  // 0xFFFE shifted right by one is 32767, the highest 15-bit sequence number.
  const TControl wrap = ReadControl(Bytes({0x68, 4, 0xFE, 0xFF, 0xFE, 0xFF}));
  EXPECT_EQ(wrap.SendSeq, 32767);
  EXPECT_EQ(wrap.ReceiveSeq, 32767);
  const TControl s = ReadControl(Bytes({0x68, 4, 0x01, 0x00, 0x10, 0x00}));
  EXPECT_EQ(s.Kind, kFrameS);
  EXPECT_EQ(s.ReceiveSeq, 8);
  const TControl u = ReadControl(Bytes({0x68, 4, 0x43, 0, 0, 0}));
  EXPECT_EQ(u.Kind, kFrameU);
  EXPECT_EQ(u.Function, kTestFrAct);
}

TEST(Iec104Frames, BuildsUSAndIFrames) {
  EXPECT_EQ(BuildU(kTestFrAct), (TShortFrame{0x68, 4, 0x43, 0, 0, 0}));
  EXPECT_EQ(BuildU(kStartDtCon), (TShortFrame{0x68, 4, 0x0B, 0, 0, 0}));
  EXPECT_EQ(BuildS(8), (TShortFrame{0x68, 4, 1, 0, 0x10, 0}));
  EXPECT_EQ(BuildS(32767), (TShortFrame{0x68, 4, 1, 0, 0xFE, 0xFF}));
  // The first argument is the ASDU size; the length octet adds the 4 control octets, 10 + 4 = 14.
  EXPECT_EQ(BuildIHeader(10, 1, 2), (TShortFrame{0x68, 14, 2, 0, 4, 0}));
  // 32768 is one past the highest sequence number and goes out as 0.
  EXPECT_EQ(BuildIHeader(10, 32768, 0), (TShortFrame{0x68, 14, 0, 0, 0, 0}));
}

TEST(Iec104Frames, ReadsAsduHeadersInEveryOctetSize) {
  // C_IC_NA_1, SQ 0 count 1, cause 6, originator 7, common address 1, IOA 0, QOI 20.
  const std::vector<uint8_t> full = Bytes({0x68, 14, 0, 0, 0, 0, 100, 1, 6, 7, 1, 0, 0, 0, 0, 20});
  TAsduHeader h;
  ASSERT_TRUE(ReadAsduHeader(full, TLayout{}, h));
  EXPECT_EQ(h.Type, 100);
  EXPECT_EQ(h.Qualifier, 1);
  EXPECT_EQ(h.Cause, 6);
  EXPECT_EQ(h.Originator, 7);
  EXPECT_EQ(h.Common, 1);
  EXPECT_FALSE(h.Broadcast);
  // 2 octets of start and length, 4 of control, type, qualifier, 2 of cause and 2 of common
  // address put the first object at 12.
  EXPECT_EQ(h.ObjectAt, 12u);
  // Starts at 99 so that reading 0 proves the variable was written.
  uint32_t ioa = 99;
  ASSERT_TRUE(ReadNumber(full, h.ObjectAt, 3, ioa));
  EXPECT_EQ(ioa, 0u);

  const std::vector<uint8_t> small = Bytes({0x68, 10, 0, 0, 0, 0, 100, 1, 6, 255, 0, 20});
  // With a one-octet cause there is no originator, so it reads 0, replacing the 7 left in h. The
  // one-octet broadcast address is 255, and the objects start at 10.
  TLayout one{1, 1, 1};
  ASSERT_TRUE(ReadAsduHeader(small, one, h));
  EXPECT_EQ(h.Originator, 0);
  EXPECT_EQ(h.Common, 255);
  EXPECT_TRUE(h.Broadcast);
  EXPECT_EQ(h.ObjectAt, 10u);

  const std::vector<uint8_t> broadcast = Bytes({0x68, 14, 0, 0, 0, 0, 103, 1, 6, 0, 0xFF, 0xFF, 0, 0, 0});
  ASSERT_TRUE(ReadAsduHeader(broadcast, TLayout{}, h));
  EXPECT_TRUE(h.Broadcast);
  EXPECT_EQ(h.Common, 65535);
  // Too short for the header: refused; numbers past the end are not read.
  EXPECT_FALSE(ReadAsduHeader(Bytes({0x68, 6, 0, 0, 0, 0, 100, 1}), TLayout{}, h));
  // The frame has 16 octets, so three octets from position 15 would run past its end.
  EXPECT_FALSE(ReadNumber(full, 15, 3, ioa));
  EXPECT_FALSE(ReadNumber(full, 99, 1, ioa));
}

TEST(Iec104Frames, ElementSizesOfReceivedObjects) {
  // Sizes leave out the object address: 49 is a 2-octet value plus its qualifier, 103 a 7-octet
  // time.
  const std::pair<uint8_t, size_t> rows[] = {{45, 1},  {49, 3},  {50, 5},  {51, 4}, {100, 1},
                                             {101, 1}, {103, 7}, {102, 1}, {1, 1}};
  for (auto [type, size] : rows) EXPECT_EQ(ReceivedElementSize(type), size) << int(type);
}

TEST(Iec104Frames, PutsNumbersLeastSignificantFirstWithinTheBuffer) {
  std::array<uint8_t, 4> out{};
  // The result is the position after the last octet written, so calls can be chained.
  EXPECT_EQ(PutNumber(out, 0, 0x123456, 3), 3u);
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0x56, 0x34, 0x12, 0}));
  // Only the low octet 0xCD fits at position 3, hence 4 is returned and not 5.
  EXPECT_EQ(PutNumber(out, 3, 0xABCD, 2), 4u);  // cut at the end of the buffer
  EXPECT_EQ(out[3], 0xCD);
}

}  // namespace iec104_frames_test
