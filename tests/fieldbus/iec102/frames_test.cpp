// The IEC 60870-5-102 codec: the frames the master sends, the cutting of received frames (the single
// character, a 0x16 inside the data, a frame without checksum, a bad checksum) and the reading of the
// answers' objects.
#include "fieldbus/iec102/frames.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace iec102_frames_test {

using Bytes = std::vector<uint8_t>;

Bytes Of(const iec102::TFrame& f) {
  return Bytes(f.Bytes.begin(), f.Bytes.begin() + static_cast<std::ptrdiff_t>(f.Size));
}

TEST(Iec102Frames, ReadConfigurationAndFixedFrames) {
  iec102::TSettings s;
  iec102::TFrame f;
  iec102::BuildVariable(0x53, 1, 141, 0, 5, 1, 0, {}, s, f);
  const uint8_t sum = static_cast<uint8_t>(0x53 + 0x01 + 0x8D + 0x05 + 0x01);
  EXPECT_EQ(Of(f),
            (Bytes{0x68, 0x09, 0x09, 0x68, 0x53, 0x01, 0x00, 0x8D, 0x00, 0x05, 0x01, 0x00, 0x00, sum, 0x16}));
  iec102::BuildFixed(0x49, 0x0102, s, f);
  EXPECT_EQ(Of(f), (Bytes{0x10, 0x49, 0x02, 0x01, 0x4C, 0x16}));
  // One-byte addresses, no checksum.
  s = {1, 1, false};
  iec102::BuildFixed(0x40, 7, s, f);
  EXPECT_EQ(Of(f), (Bytes{0x10, 0x40, 0x07, 0x16}));
  iec102::BuildVariable(0x73, 7, 183, 1, 6, 3, 0, Bytes{1, 2, 3, 4}, s, f);
  EXPECT_EQ(Of(f),
            (Bytes{0x68, 0x0B, 0x0B, 0x68, 0x73, 0x07, 0xB7, 0x01, 0x06, 0x03, 0x00, 1, 2, 3, 4, 0x16}));
}

TEST(Iec102Frames, ReceivedFramesAreCut) {
  iec102::TSettings s;
  iec102::TReceiver r;
  // The single character.
  EXPECT_EQ(r.Receive(Bytes{0xE5}, s), iec102::kCutFrame);
  EXPECT_EQ(Bytes(r.Frame().begin(), r.Frame().end()), Bytes{0xE5});
  // A fixed frame in two pieces.
  EXPECT_EQ(r.Receive(Bytes{0x10, 0x0B}, s), iec102::kCutWait);
  EXPECT_EQ(r.Receive(Bytes{0x01, 0x00, 0x0C, 0x16}, s), iec102::kCutFrame);
  EXPECT_EQ(Bytes(r.Frame().begin(), r.Frame().end()), (Bytes{0x0B, 0x01, 0x00}));
  // A variable frame whose data hold 0x16 at the end of a piece waits for the rest.
  const Bytes body{0x08, 0x01, 0x00, 0x8E, 0x01, 0x05, 0x01, 0x00, 0x00, 0x16};
  uint8_t sum = 0;
  for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
  Bytes whole{0x68, 10, 10, 0x68};
  whole.insert(whole.end(), body.begin(), body.end());
  whole.push_back(sum);
  whole.push_back(0x16);
  EXPECT_EQ(r.Receive(Bytes(whole.begin(), whole.begin() + 14), s), iec102::kCutWait);
  EXPECT_EQ(r.Receive(Bytes(whole.begin() + 14, whole.end()), s), iec102::kCutFrame);
  EXPECT_EQ(Bytes(r.Frame().begin(), r.Frame().end()), body);
  // A bad checksum is refused.
  whole[whole.size() - 2] ^= 1;
  EXPECT_EQ(r.Receive(whole, s), iec102::kCutChecksum);
  // Without checksum a variable frame is taken at L + 5 bytes.
  s.Checksum = false;
  Bytes bare{0x68, 10, 10, 0x68};
  bare.insert(bare.end(), body.begin(), body.end());
  bare.push_back(0x16);
  EXPECT_EQ(r.Receive(bare, s), iec102::kCutFrame);
  EXPECT_EQ(Bytes(r.Frame().begin(), r.Frame().end()), body);
  // A lone E5 empties what was waiting.
  EXPECT_EQ(r.Receive(Bytes{0x68, 0x09}, s), iec102::kCutWait);
  EXPECT_EQ(r.Receive(Bytes{0xE5}, s), iec102::kCutFrame);
  // Other first bytes are dropped.
  EXPECT_EQ(r.Receive(Bytes{0x33, 0x16}, s), iec102::kCutDropped);
  EXPECT_TRUE(r.Buffered().empty());
}

// The values an answer gives, by index (doubles for every kind).
std::map<int, double> Read(uint8_t type, const Bytes& objects) {
  std::map<int, double> out;
  iec102::TValueSink sink;
  sink.Integer = [&out](int i, int32_t v) { out[i] = v; };
  sink.Real = [&out](int i, double v) { out[i] = v; };
  sink.Boolean = [&out](int i, bool v) { out[i] = v ? 1 : 0; };
  sink.Mode = [&out](uint8_t m) { out[100] = m; };
  iec102::ReadObjects(type, objects, sink);
  return out;
}

void Put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(Iec102Frames, InstantaneousValues) {
  Bytes o{0xC0};
  Put(o, 1000, 4);
  Put(o, 0x80000005u, 4);  // bit 31: not stored
  Put(o, 0x40000007u, 4);  // bit 30: cleared
  Put(o, 3, 4);
  Put(o, 4, 4);
  Put(o, 5, 4);
  o.insert(o.end(), 5, 0);
  o.push_back(0xC1);
  Put(o, 1500, 3);
  Put(o, 200, 3);
  Put(o, 950 | 0x400, 2);  // total: P direction set
  Put(o, 0, 3);
  Put(o, 0, 3);
  Put(o, 900, 2);
  Put(o, 0, 3);
  Put(o, 0, 3);
  Put(o, 0x8000 | 800, 2);  // phase 2 invalid
  Put(o, 0, 3);
  Put(o, 0, 3);
  Put(o, 700, 2);
  o.insert(o.end(), 5, 0);
  o.push_back(0xC2);
  Put(o, 123, 3);
  Put(o, 2305 | 0x40000000u, 4);
  Put(o, 45, 3);
  Put(o, 0x80000000u | 2300, 4);  // phase 2 invalid
  Put(o, 67, 3);
  Put(o, 2310, 4);
  o.insert(o.end(), 5, 0);
  o.push_back(0xAA);  // another address ends the answer
  Put(o, 1, 4);
  const std::map<int, double> v = Read(163, o);
  const std::map<int, double> want{{0, 1000},  {2, 7},      {3, 3},    {4, 4},     {5, 5},    {7, 1500},
                                   {9, 200},   {6, 2},      {8, 1},    {19, 0.95}, {16, 0.9}, {18, 0.7},
                                   {13, 12.3}, {10, 230.5}, {15, 6.7}, {12, 231.0}};
  ASSERT_EQ(v.size(), want.size());
  for (const auto& [i, x] : want) EXPECT_DOUBLE_EQ(v.at(i), x) << i;
}

TEST(Iec102Frames, PeriodsGroupAndConfiguration) {
  EXPECT_EQ(Read(151, Bytes{0xC1, 0x05, 0xC5, 3, 2, 1, 0, 0, 0, 0, 0}),
            (std::map<int, double>{{100, 1}, {20, 3}, {21, 2}, {22, 1}}));
  EXPECT_EQ(Read(157, Bytes{0xC3, 0x02, 0x01, 0xC4, 0x01, 0x02, 0x05}),
            (std::map<int, double>{{26, 1}, {27, 0}, {23, 1}, {24, 0}, {25, 1}}));
  EXPECT_TRUE(Read(157, Bytes{0xC3, 0x02}).empty());  // cut short
  iec102::TConfiguration got;
  iec102::TValueSink sink;
  sink.Configuration = [&got](const iec102::TConfiguration& c) { got = c; };
  Bytes o{'L', 'Z', 'Q', 7};
  Put(o, 0x87654321u, 4);
  o.push_back(0);
  o.insert(o.end(), {0, 0, 1, 1, 24});  // 2024-01-01 00:00
  o.push_back(88);
  iec102::ReadObjects(142, o, sink);
  EXPECT_EQ(got.Manufacturer, 'L');
  EXPECT_EQ(got.Model, "ZQ");
  EXPECT_EQ(got.Software, 7);
  EXPECT_EQ(got.Serial, 0x87654321u);
  EXPECT_NE(got.ProtocolDate, 0);
  EXPECT_EQ(got.Battery, 88);
}

}  // namespace iec102_frames_test
