// The Euridis bus codec: the packed address, the request codes, the CRC, the cutting of answers out of
// received bytes, the values of the answer data and the address consistency rule.
#include "fieldbus/meters/euridis/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/checksums.h"

namespace euridis_frames_test {

using Bytes = std::vector<uint8_t>;

Bytes Framed(const Bytes& body) {
  Bytes f{static_cast<uint8_t>(body.size() + 3)};
  f.insert(f.end(), body.begin(), body.end());
  const uint16_t crc = euridis::Crc(f);
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

TEST(EuridisFrames, AddressIsPackedLastPairFirstAndPaddedWithNines) {
  struct Case {
    const char* Digits;
    euridis::TAddress Bytes;
  } cases[] = {
      {"123456789012", {0x12, 0x90, 0x78, 0x56, 0x34, 0x12}},
      {"", {0x99, 0x99, 0x99, 0x99, 0x99, 0x99}},
      {"0215", {0x99, 0x99, 0x99, 0x99, 0x15, 0x02}},
      {"12345678901234", {0x12, 0x90, 0x78, 0x56, 0x34, 0x12}},
  };
  for (const Case& c : cases) EXPECT_EQ(euridis::PackAddress(c.Digits), c.Bytes) << c.Digits;
}

TEST(EuridisFrames, RequestCodeByKindAndTheWholeRequest) {
  const uint8_t codes[] = {0x11, 0x70, 0x12, 0x30, 0x12, 0x70, 0x70};
  for (int kind = 0; kind <= 6; ++kind) EXPECT_EQ(euridis::RequestCode(kind), codes[kind]) << kind;
  const euridis::TRequest r = euridis::BuildRequest(euridis::PackAddress("123456789012"), 3);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 10),
            (Bytes{0x0C, 0x12, 0x90, 0x78, 0x56, 0x34, 0x12, 0x00, 0x01, 0x30}));
  EXPECT_EQ(euridis::Crc(r), 0);  // the CRC closes the frame
}

TEST(EuridisFrames, CrcIsTheArcVariantNotModbus) {
  const std::string text = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  EXPECT_EQ(euridis::Crc({bytes, text.size()}), 0xBB3D);
  EXPECT_EQ(Crc16Update(0xFFFF, bytes, text.size()), 0x4B37);
}

TEST(EuridisFrames, AnswersAreCutAndBadBytesDroppedOneAtATime) {
  const Bytes body{0x12, 0x90, 0x78, 0x56, 0x34, 0x12, 0x00, 0x02, 0x00, 0x39, 0x30};
  const Bytes good = Framed(body);
  Bytes bad = good;
  bad[bad.size() - 2] = bad[bad.size() - 1] = 0;
  std::array<uint8_t, euridis::kBufferMax> answer{};
  size_t size = 0, dropped = 0;

  euridis::TReassembly r;
  // In two pieces: the first half waits.
  r.Append(Bytes(good.begin(), good.begin() + 5));
  EXPECT_FALSE(r.Cut(answer, size, dropped));
  EXPECT_EQ(r.Size(), 5u);
  r.Append(Bytes(good.begin() + 5, good.end()));
  ASSERT_TRUE(r.Cut(answer, size, dropped));
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + size), body);
  EXPECT_EQ(r.Size(), 0u);

  // Stray bytes and a frame with a bad CRC before the good frame.
  Bytes noisy{0x02, 0x01};
  noisy.insert(noisy.end(), bad.begin(), bad.end());
  r.Append(noisy);
  EXPECT_FALSE(r.Cut(answer, size, dropped));
  size_t dropped_before = dropped;
  r.Append(good);
  ASSERT_TRUE(r.Cut(answer, size, dropped));
  EXPECT_EQ(dropped_before + dropped, noisy.size());
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + size), body);

  // Zero bytes before a frame keep its CRC valid: they are not taken for its start.
  r.Append(Bytes{0x00, 0x00});
  r.Append(good);
  ASSERT_TRUE(r.Cut(answer, size, dropped));
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + size), body);

  // Stray bytes that ask for more than will ever come do not hold up the answer behind them, nor overflow.
  for (int i = 0; i < 600; ++i) r.Append(Bytes{0xFF});
  EXPECT_FALSE(r.Cut(answer, size, dropped));
  EXPECT_LT(r.Size(), euridis::kBufferMax);
  r.Append(good);
  ASSERT_TRUE(r.Cut(answer, size, dropped));
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + size), body);
}

TEST(EuridisFrames, ValuesAreLittleEndianAndShortDataAreRefused) {
  Bytes data(17, 0);
  data[14] = 0x39;
  data[15] = 0x30;
  uint32_t v = 1;
  EXPECT_TRUE(euridis::ValueAt(data, 14, 3, v));
  EXPECT_EQ(v, 12345u);
  EXPECT_FALSE(euridis::ValueAt(data, 15, 3, v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(euridis::ValueAt(data, 0, 0, v));
  EXPECT_EQ(v, 0u);
}

TEST(EuridisFrames, AddressDeviceCodeAgainstKind) {
  struct Case {
    const char* Address;
    int Kind;
    bool Warn;
  } cases[] = {
      {"123456789012", 0, true},  // code 56: always
      {"123456789012", 5, true},
      {"000001000000", 0, false},
      {"000001000000", 1, true},
      {"000005000000", 0, false},
      {"000015000000", 3, true},
      {"000003000000", 1, false},
      {"000004000000", 2, false},
      {"000004000000", 4, false},
      {"000004000000", 5, true},
      {"000053000000", 5, false},
      {"000053000000", 1, true},
      {"00000", 3, false},
      {"", 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(euridis::AddressInconsistent(c.Address, c.Kind), c.Warn) << c.Address << " kind " << c.Kind;
}

}  // namespace euridis_frames_test
