/*
 * Checks the text codes that carry a 32-bit number behind a prefix, and the identity record with
 * its 52-byte stored form. A code has twelve characters after the prefix and depends on a check
 * value, so customer and account codes can't stand in for each other. Decoding answers 0 for a
 * refused text, which is also the number of the "#" placeholder. The record tests write to bytes,
 * read back, and then replace the shared current identity, which ends up at its default again.
 */
#include "kernel/identity.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Mixes edge values with 200 pseudo-random ones from a fixed seed, so a failure repeats on the
// next run. The listed values leave out 0 and -1, which the customer code writes as placeholders.
std::vector<int32_t> SampleNumbers() {
  std::vector<int32_t> numbers = {1, 2, 31, 32, 1023, 65535, 65536, 123456789, INT32_MAX, INT32_MIN, -2};
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) numbers.push_back(static_cast<int32_t>(rng()));
  return numbers;
}

}  // namespace

TEST(IdentityCode, RoundTripsAndPlaceholders) {
  EXPECT_EQ(CustomerCodeText(0), "ZCI############");
  EXPECT_EQ(CustomerCodeText(-1), "ZCI************");
  EXPECT_EQ(ParseCustomerCode("ZCI############"), 0);
  EXPECT_EQ(ParseCustomerCode("ZCI************"), -1);
  EXPECT_EQ(ParseCustomerCode("zci************"), -1);
  EXPECT_EQ(AccessCodeText(0), "ZAC############");
  EXPECT_EQ(ParseAccessCode("ZAC############"), 0);
  for (int32_t n : SampleNumbers()) {
    std::string customer = CustomerCodeText(n);
    std::string account = AccessCodeText(n);
    ASSERT_EQ(customer.size(), 15u);
    ASSERT_EQ(ParseCustomerCode(customer), n) << customer;
    ASSERT_EQ(ParseAccessCode(account), n) << account;
    // A code of one kind is no code of the other.
    ASSERT_EQ(ParseCustomerCode(account), 0);
    // Only the prefix is swapped here, so the refusal must come from the check value worked into
    // the twelve characters.
    ASSERT_EQ(ParseCustomerCode("ZCI" + account.substr(3)), 0);
    ASSERT_EQ(ParseAccessCode(customer), 0);
    // The prefix is read without regard to case; longer texts use the first fifteen characters.
    ASSERT_EQ(ParseCustomerCode("zCi" + customer.substr(3) + "tail"), n);
  }
  // An access code for -1 also has to read back as -1.
  EXPECT_EQ(ParseAccessCode(AccessCodeText(-1)), -1);
}

TEST(IdentityCode, AnySingleChangedCharacterIsRefused) {
  const std::string others = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcxyz#*- ";
  for (int32_t n : SampleNumbers()) {
    for (uint32_t check : {kCustomerCheck, kAccountCheck}) {
      std::string code = IdCodeEncode(static_cast<uint32_t>(n), check);
      ASSERT_EQ(IdCodeDecode(code, check), static_cast<uint32_t>(n));
      // Tries the other characters at each of the twelve positions, one change at a time; a
      // decoded 0 means refused.
      for (size_t pos = 0; pos < 12; ++pos) {
        for (char c : others) {
          if (c == code[pos]) continue;
          std::string changed = code;
          changed[pos] = c;
          ASSERT_EQ(IdCodeDecode(changed, check), 0u) << code << " -> " << changed;
        }
      }
    }
  }
}

TEST(IdentityCode, MalformedTexts) {
  std::string code = CustomerCodeText(123456789);
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Without letters in the code, lowering its case would change nothing but the prefix, and the
  // next check would prove nothing.
  ASSERT_NE(lower.substr(3), code.substr(3)) << "the sample code should hold letters";
  EXPECT_EQ(ParseCustomerCode(lower), 0);
  EXPECT_EQ(ParseCustomerCode(code.substr(0, 14)), 0);
  EXPECT_EQ(ParseAccessCode(AccessCodeText(5).substr(0, 14)), 0);
  EXPECT_EQ(ParseCustomerCode(""), 0);
  EXPECT_EQ(ParseCustomerCode("XYZ" + code.substr(3)), 0);
  EXPECT_EQ(IdCodeDecode("", kCustomerCheck), 0u);
  // The bare decoder wants exactly twelve characters: eleven and thirteen are both refused,
  // whereas the prefixed parser ignores a tail.
  EXPECT_EQ(IdCodeDecode(code.substr(3, 11), kCustomerCheck), 0u);
  EXPECT_EQ(IdCodeDecode(code.substr(3) + "2", kCustomerCheck), 0u);
  // Fifteen characters in all leave room for only three of the long prefix, while a two-letter
  // prefix is not padded.
  EXPECT_EQ(PrefixedCodeText(77, "LONGPREFIX", kCustomerCheck).size(), 15u);
  EXPECT_EQ(PrefixedCodeText(0, "AB", kCustomerCheck), "AB############");
}

TEST(IdentityRecord, DefaultAndStoredBytes) {
  TIdentityRecord r;
  // A value other than the default makes the reset visible.
  r.Id = 42;
  DefaultIdentityRecord(r);
  EXPECT_EQ(r.Id, 0);
  EXPECT_EQ(r.FlashSectorCount, 512u);
  EXPECT_EQ(r.FlashSectorSize, 131072u);

  std::array<uint8_t, kIdentityRecordSize> bytes{};
  IdentityRecordToBytes(r, bytes);
  const std::array<uint8_t, kIdentityRecordSize> expected = {
      52, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0,    0,    0x10, 0,    0,    0,    0,   0, 2,
      0,  0, 0,    0,    2, 0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,   0, 0,
      0,  0, 0,    0,    0, 0, 0, 0, 2, 0x5E, 0x10, 0xFF, 0xFF, 0xFF, 0x5A, 0xA5};
  EXPECT_EQ(bytes, expected);

  TIdentityRecord custom;
  custom.Id = -123456;
  custom.HardIndex = 0x123;
  custom.ProductKind = 19;
  custom.Mac[5] = 7;
  IdentityRecordToBytes(custom, bytes);
  EXPECT_EQ(bytes[36], 19);
  TIdentityRecord back;
  ASSERT_TRUE(IdentityRecordFromBytes(bytes, back));
  EXPECT_EQ(back, custom);
  // One byte short of the 52 is enough for a refusal.
  EXPECT_FALSE(IdentityRecordFromBytes(std::span<const uint8_t>(bytes.data(), 51), back));

  // A stored record read back becomes the current one; anything else restores the default.
  ASSERT_TRUE(RecallIdentityFromBytes(bytes));
  EXPECT_EQ(CurrentIdentity(), custom);
  EXPECT_FALSE(RecallIdentityFromBytes(std::span<const uint8_t>(bytes.data(), 10)));
  EXPECT_EQ(CurrentIdentity(), TIdentityRecord{});
}
