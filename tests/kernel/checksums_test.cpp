#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/checksums.h"
#include "kernel/encodings.h"

namespace {

const uint8_t* BytesOfText(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// Bit-by-bit reflected CRC, the definition the table-driven forms must match.
uint32_t ReferenceCrc(uint32_t crc, uint32_t poly, const std::string& data) {
  for (const char c : data) {
    crc ^= static_cast<uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
  }
  return crc;
}

TEST(Checksums, CrcCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16Update(0xFFFF, BytesOfText(check), check.size()), 0x4B37);
  EXPECT_EQ(Crc16Update(0, BytesOfText(check), check.size()), 0xBB3D);
  EXPECT_EQ(Crc32Update(0xFFFFFFFF, BytesOfText(check), check.size()), 0x340BC6D9u);
  EXPECT_EQ(~Crc32Update(0xFFFFFFFF, BytesOfText(check), check.size()), 0xCBF43926u);
}

TEST(Checksums, Crc32MatchesBitwiseDefinitionAtEveryLengthAndAlignment) {
  std::string data;
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245 + 12345;
    data.push_back(static_cast<char>(seed >> 16));
  }
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; length + start <= data.size(); length += 7) {
      const std::string part = data.substr(start, length);
      ASSERT_EQ(Crc32Update(0xFFFFFFFF, BytesOfText(part), part.size()),
                ReferenceCrc(0xFFFFFFFF, 0xEDB88320, part))
          << start << " " << length;
    }
  }
  EXPECT_EQ(Crc16Update(0xFFFF, BytesOfText(data), data.size()), ReferenceCrc(0xFFFF, 0xA001, data));
}

// CRC-16 folds sixteen bytes per table step and the 8-bit checks sixteen byte lanes at a time: every length
// around those steps, at every alignment, from any start value and over a split, gives the definition's
// value (the bit-by-bit CRC, the byte-by-byte sum and exclusive-or).
TEST(Checksums, Crc16AndEightBitChecksMatchTheDefinitionAtEveryLength) {
  std::string data;
  uint32_t seed = 4242;
  for (int i = 0; i < 600; ++i) {
    seed = seed * 1103515245 + 12345;
    data.push_back(static_cast<char>(seed >> 16));
  }
  for (size_t start = 0; start < 17; ++start) {
    for (size_t length = 0; length + start <= data.size(); length += (length < 70 ? 1 : 37)) {
      const std::string part = data.substr(start, length);
      for (uint16_t crc : {uint16_t{0xFFFF}, uint16_t{0}, uint16_t{0x1D0F}}) {
        ASSERT_EQ(Crc16Update(crc, BytesOfText(part), part.size()), ReferenceCrc(crc, 0xA001, part))
            << start << " " << length << " from " << crc;
      }
      const size_t cut = length / 3;
      ASSERT_EQ(
          Crc16Update(Crc16Update(0xFFFF, BytesOfText(part), cut), BytesOfText(part) + cut, length - cut),
          ReferenceCrc(0xFFFF, 0xA001, part))
          << start << " " << length << " split at " << cut;
      uint8_t sum = 0, x = 0;
      for (char c : part) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        x = static_cast<uint8_t>(x ^ static_cast<uint8_t>(c));
      }
      ASSERT_EQ(Sum8Of(BytesOfText(part), part.size()), sum) << start << " " << length;
      ASSERT_EQ(LrcOf(BytesOfText(part), part.size()), static_cast<uint8_t>(-sum)) << start << " " << length;
      ASSERT_EQ(Xor8Of(BytesOfText(part), part.size()), x) << start << " " << length;
    }
  }
  // Lanes that wrap: 4,096 bytes of 0xFF sum to 0 and exclusive-or to 0, one more to 0xFF.
  const std::string high(4097, '\xff');
  EXPECT_EQ(Sum8Of(BytesOfText(high), 4096), 0);
  EXPECT_EQ(Sum8Of(BytesOfText(high), 4097), 0xFF);
  EXPECT_EQ(Xor8Of(BytesOfText(high), 4097), 0xFF);
}

// Long buffers take the 64-bytes-per-step fold where the processor has it: every length around its steps
// (a 16-byte block, four of them, the bytes past the last whole block), at any alignment, started from
// any value and continued over a split, gives the definition's value.
TEST(Checksums, Crc32OfLongBuffersMatchesBitwiseDefinition) {
  std::string data;
  uint32_t seed = 777;
  for (int i = 0; i < 70000; ++i) {
    seed = seed * 1103515245 + 12345;
    data.push_back(static_cast<char>(seed >> 16));
  }
  struct TCase {
    size_t Start;
    size_t Length;
    uint32_t Crc;
  };
  const TCase cases[] = {
      {0, 63, 0xFFFFFFFF},
      {1, 64, 0xFFFFFFFF},
      {3, 65, 0xFFFFFFFF},
      {0, 79, 0xFFFFFFFF},
      {5, 80, 0xFFFFFFFF},
      {7, 127, 0x12345678},
      {0, 128, 0},
      {9, 129, 0xFFFFFFFF},
      {2, 191, 0xDEADBEEF},
      {0, 192, 0xFFFFFFFF},
      {11, 4099, 0xFFFFFFFF},
      {0, 65536, 0xFFFFFFFF},
      {13, 69987, 0xCAFEF00D},
  };
  for (const TCase& c : cases) {
    const std::string part = data.substr(c.Start, c.Length);
    const uint32_t expected = ReferenceCrc(c.Crc, 0xEDB88320, part);
    EXPECT_EQ(Crc32Update(c.Crc, BytesOfText(part), part.size()), expected) << c.Start << " " << c.Length;
    // In two pieces, the first of them long.
    const size_t cut = c.Length * 2 / 3;
    const uint32_t first = Crc32Update(c.Crc, BytesOfText(part), cut);
    EXPECT_EQ(Crc32Update(first, BytesOfText(part) + cut, part.size() - cut), expected)
        << c.Start << " " << c.Length << " split at " << cut;
  }
}

TEST(Checksums, EightBitChecks) {
  const uint8_t one_two[2] = {0x01, 0x02};
  const uint8_t high[2] = {0x80, 0x80};
  EXPECT_EQ(LrcOf(one_two, 2), 0xFD);
  EXPECT_EQ(LrcOf(high, 2), 0);
  EXPECT_EQ(Xor8Of(one_two, 2), 0x03);
  EXPECT_EQ(Sum8Of(high, 2), 0);
  const uint8_t at[1] = {'@'};
  EXPECT_EQ(CheckChar6Of(at, 1), 64);
  const uint8_t ab[2] = {'A', 'B'};
  EXPECT_EQ(CheckChar6Of(ab, 2), '}');
  EXPECT_EQ(CheckChar6Of(ab, 0), 0);
}

TEST(Checksums, Md5Rfc1321Suite) {
  struct Case {
    std::string Input;
    const char* Digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // Lengths around the padding boundary: 55 fits one block, 56 and 64 need two, 65 spills.
      {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
      {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
      {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
      {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToHex(MD5OfStr(c.Input), false), c.Digest) << c.Input.size();
    // Fed in pieces of 1, 3, 7... bytes the digest is the same.
    TMd5Context context;
    Md5Init(context);
    size_t at = 0;
    for (size_t step = 1; at < c.Input.size(); step += 2) {
      const size_t take = std::min(step, c.Input.size() - at);
      Md5Update(context, BytesOfText(c.Input) + at, take);
      at += take;
    }
    EXPECT_EQ(StrToHex(Md5Final(context), false), c.Digest) << c.Input.size();
  }
}

}  // namespace
