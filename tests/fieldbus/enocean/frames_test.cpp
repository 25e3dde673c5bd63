// The EnOcean serial codec: the CRC, the ESP3 and ESP2 byte parsers on frames made by
// tests/fieldbus/enocean/esp_sender.py (a receiver of our own), the repeat test and the frames sent.
#include "fieldbus/enocean/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "testing/text.h"

namespace enocean_frames_test {

struct TFed {
  std::vector<uint8_t> Results;  // the result of each byte that was not "more"
  TEnOceanTelegram Last;
};

// The bytes as unbroken hexadecimal.
std::string Hex(std::span<const uint8_t> bytes) {
  std::string out = HexOfBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::erase(out, ' ');
  return out;
}

TFed FeedEsp3(const std::string& hex, TEsp3Receiver& r) {
  TFed fed;
  for (char c : BytesOfHex(hex)) {
    const auto b = static_cast<uint8_t>(c);
    TEnOceanTelegram t;
    const uint8_t result = ParseEsp3Byte(b, r, t);
    if (result == kEnOceanFrameMore) continue;
    fed.Results.push_back(result);
    if (result == kEnOceanFrameDone) fed.Last = t;
  }
  return fed;
}

TFed FeedEsp3(const std::string& hex) {
  TEsp3Receiver r;
  return FeedEsp3(hex, r);
}

TEST(EnOceanFrames, CrcAndTheBaseIdRequests) {
  const std::string check = "123456789";
  EXPECT_EQ(EnOceanCrc8(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0xF4);
  EXPECT_EQ(Hex(BuildBaseIdRequest(true).View()), "5500010005700838");
  EXPECT_EQ(Hex(BuildBaseIdRequest(false).View()), "A55AAB5800000000000000000003");
}

TEST(EnOceanFrames, Esp3Telegrams) {
  // 4BS: the four data bytes in order, sender, status, RSSI from the optional data.
  TFed f = FeedEsp3("55000A0701EBA5082802800180F1A20001FFFFFFFF4A00FB");
  ASSERT_EQ(f.Results, std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(f.Last.Type, kRorg4bs);
  EXPECT_EQ(f.Last.Data(), 0x08280280u);
  EXPECT_EQ(f.Last.SenderId, 0x0180F1A2u);
  EXPECT_EQ(f.Last.Rssi, 74);
  EXPECT_EQ(f.Last.Packet, kEsp3Radio);
  EXPECT_EQ(FormatEsp3Trace(f.Last), "RSSI=-74 Type=$A5 Data=$08280280 ID=$0180F1A2 Status=$00 Chk=$FB");
  // RPS: the single byte in DB3.
  f = FeedEsp3("55000707017AF630FEFB12343001FFFFFFFF4A00D6");
  ASSERT_EQ(f.Results, std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(f.Last.Db3, 0x30);
  EXPECT_EQ(f.Last.SenderId, 0xFEFB1234u);
  EXPECT_EQ(f.Last.Status, 0x30);
  // VLD with 4 data bytes: ID and status after them.
  f = FeedEsp3("55000A0701EBD211223344010203040001FFFFFFFF4A00BC");
  ASSERT_EQ(f.Results, std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(f.Last.VldLength, 4);
  EXPECT_EQ(Hex(std::span<const uint8_t>(f.Last.Vld.data(), 4)), "11223344");
  EXPECT_EQ(f.Last.SenderId, 0x01020304u);
  EXPECT_EQ(FormatEsp3Trace(f.Last), "RSSI=-74 Type=$D2 Data=$11223344 ID=$01020304 Chk=$BC");
  // Responses: with the base ID, and without.
  f = FeedEsp3("5500050002CE00FF800000DA");
  ASSERT_EQ(f.Results, std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(f.Last.Packet, kEsp3Response);
  EXPECT_EQ(f.Last.SenderId, 0xFF800000u);
  EXPECT_EQ(FormatEsp3Trace(f.Last), "Response=Ok ID=$FF800000");
  f = FeedEsp3("5500010002650000");
  ASSERT_EQ(f.Results, std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(f.Last.SenderId, 0u);
  EXPECT_EQ(FormatEsp3Trace(f.Last), "Response=Ok");
}

TEST(EnOceanFrames, Esp3BadInput) {
  const std::string rps = "55000707017AF630FEFB12343001FFFFFFFF4A00D6";
  const struct {
    const char* Why;
    std::string Bytes;
    std::vector<uint8_t> Results;
  } cases[] = {
      // CRC8H wrong: dropped silently; the telegram after it is read.
      {"crc8h", "55000A0701EC" + rps, {kEnOceanFrameDone}},
      {"crc8d", "55000707017AF630FEFB12343001FFFFFFFF4A00D7", {kEnOceanFrameBad}},
      {"packet type", "5500010009540107", {kEnOceanFrameBad}},
      {"rorg", "55000A0001807701020304000000010060", {kEnOceanFrameBad}},
      {"4bs too short", "5500040001ACA5010203F9", {kEnOceanFrameBad}},
      {"vld of 16 bytes",
       "5500160701B3D2ABABABABABABABABABABABABABABABAB010203040001FFFFFFFF4A001F",
       {kEnOceanFrameBad}},
      {"vld of 15 bytes",
       "55001507010ED2ABABABABABABABABABABABABABABAB010203040001FFFFFFFF4A0024",
       {kEnOceanFrameDone}},
      // A header announcing more than 255 bytes, or no data: dropped, the hunt finds the next frame.
      {"over 255", "5500FA0001EC" + rps, {kEnOceanFrameDone}},
      {"no data", "550000000107" + rps, {kEnOceanFrameDone}},
      {"noise", "00FF13A5" + rps, {kEnOceanFrameDone}},
      // A header that fails its check is searched again for a sync byte: a stray 55, two of them, the start
      // of a frame cut short, or a false 55 inside the failed header lose nothing that follows.
      {"stray sync", "55" + rps + rps, {kEnOceanFrameDone, kEnOceanFrameDone}},
      {"two stray syncs", "5555" + rps, {kEnOceanFrameDone}},
      {"cut frame", "550007" + rps, {kEnOceanFrameDone}},
      {"cut header", "55000707017B" + rps, {kEnOceanFrameDone}},
      {"false sync inside", "5501550203" + rps, {kEnOceanFrameDone}},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedEsp3(c.Bytes).Results, c.Results) << c.Why;
}

TEST(EnOceanFrames, Esp2Frames) {
  auto feed = [](const std::string& hex, bool stc, TEnOceanTelegram& last) {
    TEnOceanBuffer buffer;
    std::vector<uint8_t> results;
    for (char c : BytesOfHex(hex)) {
      const uint8_t result = ParseEsp2Byte(static_cast<uint8_t>(c), buffer, stc, last);
      if (result != kEnOceanFrameMore) results.push_back(result);
    }
    return results;
  };
  TEnOceanTelegram t;
  ASSERT_EQ(feed("A55A0B07082802800180F1A200D8", false, t), std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(t.Type, kOrg4bs);
  EXPECT_EQ(t.Data(), 0x08280280u);
  EXPECT_EQ(t.SenderId, 0x0180F1A2u);
  EXPECT_EQ(t.Rssi, 255);
  EXPECT_EQ(FormatEsp2Trace(t, t.Check), "Add=$0B Type=$07 Data=$08280280 ID=$0180F1A2 Status=$00 Chk=$D8");
  // The base-ID answer.
  ASSERT_EQ(feed("A55A0B98FF800000000000000022", false, t), std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(t.Type, kOrgBaseId);
  EXPECT_EQ(t.Data(), 0xFF800000u);
  // A 1BS telegram carries its byte in DATA_BYTE0 for an STC receiver only.
  const std::string one_bs = std::string("A55A0B0600000009000012340060");
  ASSERT_EQ(feed(one_bs, true, t), std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(t.Db3, 0x09);
  ASSERT_EQ(feed(one_bs, false, t), std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(t.Db0, 0x09);
  // A bad checksum is 20; A5 followed by anything but 5A is dropped with that byte; the next frame reads.
  EXPECT_EQ(feed("A55A0B07082802800180F1A200D9", false, t), std::vector<uint8_t>{kEnOceanFrameBad});
  EXPECT_EQ(feed("A5A55A"
                 "A55A0B07082802800180F1A200D8",
                 false, t),
            std::vector<uint8_t>{kEnOceanFrameDone});
}

TEST(EnOceanFrames, RepeatTest) {
  TEnOceanTelegram a;
  a.Type = kOrg4bs;
  a.Db3 = 8;
  a.SenderId = 0x12;
  a.Status = 0x30;
  TEnOceanTelegram b = a;
  b.Type = kRorg4bs;
  b.Status = 0x3F;  // the low status nibble (repeater count) differs
  EXPECT_TRUE(SameTelegram(a, b));
  b.Status = 0x20;
  EXPECT_FALSE(SameTelegram(a, b));
  b = a;
  b.Db0 = 1;
  EXPECT_FALSE(SameTelegram(a, b));
  b = a;
  b.VldLength = 1;
  EXPECT_FALSE(SameTelegram(a, b));
}

TEST(EnOceanFrames, AnswerFrames) {
  const uint8_t data[5] = {kRorg4bs, 0x32, 0x00, 0x00, 0x08};
  const TEnOceanFrame esp3 = BuildAnswerFrame(true, data, 0xFF800005, 0x0180F1A2);
  EXPECT_EQ(Hex(esp3.View()).substr(0, 12), "55000A0701EB");
  TEsp3Receiver r;
  const TFed back = FeedEsp3(Hex(esp3.View()), r);
  ASSERT_EQ(back.Results, std::vector<uint8_t>{kEnOceanFrameDone});
  EXPECT_EQ(back.Last.Data(), 0x32000008u);
  EXPECT_EQ(back.Last.SenderId, 0xFF800005u);
  EXPECT_EQ(FormatEsp3SentTrace(esp3).substr(0, 40), "Type=$A5 Data=$32000008 ID=$FF800005 Sta");
  const uint8_t data2[5] = {kOrg4bs, 0x32, 0x00, 0x00, 0x08};
  const TEnOceanFrame esp2 = BuildAnswerFrame(false, data2, 0xFF800005, 0);
  ASSERT_EQ(esp2.Size, 14u);
  EXPECT_EQ(Hex(esp2.View()),
            "A55A6B0732000008FF80000500" + Hex(std::span<const uint8_t>(esp2.Bytes.data() + 13, 1)));
  EXPECT_EQ(esp2.Bytes[13], static_cast<uint8_t>(0x6B + 0x07 + 0x32 + 0x08 + 0xFF + 0x80 + 0x05));
}

}  // namespace enocean_frames_test
