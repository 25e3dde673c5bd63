/*
 * Tests sealing a payload into a container and opening it again, with the results for damaged,
 * foreign, older and wrongly keyed input. Sealed makes a container and OpenBytes opens raw bytes,
 * so a test can alter them in between; WithHeaderByte alters one and renews the check value. In a
 * container, byte 14 gives the payload offset, byte 25 the key mode, and a check value ends it.
 * The pass phrase, site settings and shared container belong to the process, so the tests set and
 * restore them.
 */
#include "kernel/zq7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/identity.h"
#include "testing/clock.h"
#include "testing/hard.h"
#include "testing/process_state.h"

namespace {

std::vector<uint8_t> ImageBytes(const TBuffer& b) {
  return std::vector<uint8_t>(b.Data(), b.Data() + b.Size());
}

// The step of 7 makes neighbouring bytes differ, and the values repeat only after 256 bytes, so a
// shifted or swapped piece is noticed.
std::vector<uint8_t> Payload(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

// A sealed container of the payload, with the given key mode and pass phrase.
std::vector<uint8_t> Sealed(const std::vector<uint8_t>& payload, uint8_t key_mode = kZQ7KeyAes,
                            const std::string& phrase = kZQ7DefaultPassPhrase) {
  TZQ7 z(1, 0, 1024, key_mode, phrase);
  z.Append(payload.data(), static_cast<uint32_t>(payload.size()));
  EXPECT_TRUE(z.Seal());
  return ImageBytes(z);
}

// Rewrites one header byte of a sealed container and seals the check value again, as a container written
// by another device or version would be.
std::vector<uint8_t> WithHeaderByte(std::vector<uint8_t> c, size_t offset, uint8_t value) {
  // In a sealed container the last byte has changed places with the one at kZQ7ExchangeOffset. The
  // swap must be undone before the check value is computed and made again afterwards. The four old
  // check bytes are replaced by four new ones, low byte first, so n still points behind the last
  // byte. The result is sealed again, which lets calls be nested.
  size_t n = c.size();
  std::swap(c[kZQ7ExchangeOffset], c[n - 1]);
  c[offset] = value;
  c.resize(n - 4);
  uint32_t crc = Crc32Update(0xFFFFFFFFu, c.data(), c.size());
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  std::swap(c[kZQ7ExchangeOffset], c[n - 1]);
  return c;
}

// Result is kept apart from Ok because a container may open and still report something, such as a
// newer version. Content is what the buffer holds afterwards, whether or not opening succeeded.
struct TOpened {
  bool Ok;
  uint8_t Result;
  std::vector<uint8_t> Content;
};

TOpened OpenBytes(const std::vector<uint8_t>& c, const std::string& phrase = kZQ7DefaultPassPhrase) {
  // The key mode given here does not have to match the container: those sealed in the other modes
  // open through this helper too.
  TZQ7 z(1, 0, 1024, kZQ7KeyAes, phrase);
  z.Append(c.data(), static_cast<uint32_t>(c.size()));
  bool ok = z.Open();
  return {ok, z.Result(), ImageBytes(z)};
}

class ZQ7Test : public ::testing::Test {
 protected:
  // The manual clock is a member and so exists before this runs; UpdateClock then takes its time.
  // The empty site identity keeps a site text out of the headers, and freeing the shared container
  // drops a reservation left by an earlier test.
  void SetUp() override {
    UpdateClock();
    UseTestIdentity();
    SiteSettings().Identity.clear();
    FreeSharedZQ7();
  }
  void TearDown() override { FreeSharedZQ7(); }
  TManualClock clock_;
};

TEST_F(ZQ7Test, SealThenOpenGivesThePayloadBackInEveryKeyMode) {
  for (uint8_t mode : {kZQ7KeyNone, kZQ7KeyAes, kZQ7KeyAesSubst}) {
    // With the 4 check bytes, 12 and 28 make exactly one and two AES blocks of 16 bytes, while 11
    // and 27 fall one byte short. This covers both sides of the padding.
    for (size_t n : {1u, 11u, 12u, 27u, 28u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " size " << n);
      std::vector<uint8_t> payload = Payload(n);
      std::vector<uint8_t> c = Sealed(payload, mode);
      // The size may exceed the sum because of padding. The ASSERT also protects the reads at
      // fixed offsets below.
      ASSERT_GE(c.size(), kZQ7HeaderSize + n + 4);
      EXPECT_EQ(c[0], 'Q');
      EXPECT_EQ(c[1], '7');
      EXPECT_EQ(c[25], mode);
      if (mode != kZQ7KeyNone) {
        EXPECT_NE(std::vector<uint8_t>(c.begin() + 36, c.begin() + 36 + n), payload);
      }
      TOpened o = OpenBytes(c);
      EXPECT_TRUE(o.Ok);
      EXPECT_EQ(o.Result, kZQ7Ok);
      EXPECT_EQ(o.Content, payload);
    }
  }
}

TEST_F(ZQ7Test, EmptyContainerSealsToNothingAndDoesNotOpen) {
  TZQ7 z(1, 0, 1024, kZQ7KeyAes, kZQ7DefaultPassPhrase);
  // Sealing nothing succeeds and writes no header. The result cannot be opened, so callers must
  // treat an empty container separately.
  EXPECT_TRUE(z.Seal());
  EXPECT_EQ(z.Size(), 0u);
  EXPECT_FALSE(z.Open());
  EXPECT_EQ(z.Result(), kZQ7BadCheck);
}

TEST_F(ZQ7Test, HeaderTextOfTenBytesMovesThePayloadTo57) {
  TZQ7 z(1, 0, 1024, kZQ7KeyAes, kZQ7DefaultPassPhrase);
  ASSERT_TRUE(z.SetHeaderText(kZQ7TextLabel, "0123456789", true));
  std::vector<uint8_t> payload = Payload(20);
  z.Append(payload.data(), 20);
  ASSERT_TRUE(z.Seal());
  // Byte 14 moves from 36, the payload offset without texts, to 57. Readers must take the offset
  // from the header.
  EXPECT_EQ(z.Data()[14], 57);
  // The header texts come back after opening, deciphered.
  std::vector<uint8_t> c = ImageBytes(z);
  TZQ7 r(1, 0, 1024, kZQ7KeyAes, kZQ7DefaultPassPhrase);
  r.Append(c.data(), static_cast<uint32_t>(c.size()));
  EXPECT_EQ(r.GetHeaderText(kZQ7TextLabel), "0123456789");  // read from the sealed content
  ASSERT_TRUE(r.Open());
  // After opening, the buffer holds only the payload, so the text has to be kept outside it.
  EXPECT_EQ(r.GetHeaderText(kZQ7TextLabel), "0123456789");
  EXPECT_EQ(r.GetHeaderText(kZQ7TextComment), "");
  EXPECT_EQ(ImageBytes(r), payload);
}

TEST_F(ZQ7Test, AnyFlippedByteAfterTheMagicIsRefusedAndLeavesTheContent) {
  std::vector<uint8_t> c = Sealed(Payload(60));
  // The first two bytes are left out because a wrong magic gives a different result. The masks
  // flip the lowest and the highest bit.
  for (size_t i = 2; i < c.size(); ++i) {
    for (uint8_t mask : {0x01, 0x80}) {
      std::vector<uint8_t> bad = c;
      bad[i] ^= mask;
      TZQ7 z(1, 0, 1024, kZQ7KeyAes, kZQ7DefaultPassPhrase);
      z.Append(bad.data(), static_cast<uint32_t>(bad.size()));
      EXPECT_EQ(z.Check(), kZQ7BadCheck) << "byte " << i;
      EXPECT_FALSE(z.Open()) << "byte " << i;
      EXPECT_EQ(z.Result(), kZQ7BadCheck);
      // Check and Open work on the container itself, so a refusal must also restore the exchanged
      // bytes.
      EXPECT_EQ(ImageBytes(z), bad) << "byte " << i;
    }
  }
}

TEST_F(ZQ7Test, TruncatedForeignAndWronglyKeyedFilesAreRefused) {
  std::vector<uint8_t> c = Sealed(Payload(100));
  for (size_t n = 0; n < c.size(); ++n) {
    TOpened o = OpenBytes(std::vector<uint8_t>(c.begin(), c.begin() + n));
    EXPECT_FALSE(o.Ok) << "length " << n;
  }
  std::string zip = "PK\x03\x04 this is not a container at all, but long enough to be read";
  TOpened foreign = OpenBytes(std::vector<uint8_t>(zip.begin(), zip.end()));
  EXPECT_FALSE(foreign.Ok);
  EXPECT_EQ(foreign.Result, kZQ7BadMagic);
  // Four zero bytes at the end and a small offset do not make a foreign file an older container.
  std::vector<uint8_t> zeros(64, 0);
  zeros[14] = 20;
  EXPECT_FALSE(OpenBytes(zeros).Ok);

  for (const char* phrase :
       {"plainquillmix", "PlainQuillMiy", "x", "a much longer pass phrase of forty chars"}) {
    TOpened o = OpenBytes(c, phrase);
    EXPECT_FALSE(o.Ok) << phrase;
    // A wrong phrase gives the same result as damaged bytes; the caller cannot tell them apart.
    EXPECT_EQ(o.Result, kZQ7BadCheck) << phrase;
  }
  // A container sealed with another phrase opens only with that phrase.
  std::vector<uint8_t> other = Sealed(Payload(100), kZQ7KeyAesSubst, "another phrase");
  EXPECT_FALSE(OpenBytes(other).Ok);
  EXPECT_TRUE(OpenBytes(other, "another phrase").Ok);
}

TEST_F(ZQ7Test, HeaderFieldsDecideTheResult) {
  std::vector<uint8_t> c = Sealed(Payload(40));
  // Opens and Result are independent: kZQ7BadKind comes with loaded content for a foreign software
  // kind at byte 6, but with a refusal for an unknown key mode at byte 25. Callers must look at
  // both. Bytes 22 to 24 are the three parts of the version.
  struct TCase {
    size_t Offset;
    uint8_t Value;
    bool Opens;
    uint8_t Result;
  } cases[] = {
      {6, 7, true, kZQ7Ok},                                  // a compatible software kind
      {6, 8, true, kZQ7BadKind},                             // another kind: reported, loaded
      {26, 2, false, kZQ7OtherType}, {22, 9, true, kZQ7Ok},  // 9.8.1 itself
      {23, 9, true, kZQ7Newer},                              // 9.9.x
      {25, 7, false, kZQ7BadKind},                           // an unknown key mode
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << t.Offset << " value " << int(t.Value));
    TOpened o = OpenBytes(WithHeaderByte(c, t.Offset, t.Value));
    EXPECT_EQ(o.Ok, t.Opens);
    EXPECT_EQ(o.Result, t.Result);
    if (t.Opens) {
      EXPECT_EQ(o.Content, Payload(40));
    }
  }
  // 9.7.200 is older: fine.
  TOpened older = OpenBytes(WithHeaderByte(WithHeaderByte(c, 23, 7), 24, 200));
  EXPECT_TRUE(older.Ok);
  EXPECT_EQ(older.Result, kZQ7Ok);
}

TEST_F(ZQ7Test, PlainFormOpensButDoesNotVerify) {
  // This form has an 18-byte header and four zero bytes in place of a check value. Open accepts
  // both magics, while Verify accepts only the one ending in "7".
  for (char second : {'5', '7'}) {
    std::vector<uint8_t> c(18, 0);
    c[0] = 'Q';
    c[1] = static_cast<uint8_t>(second);
    std::string text = "an older container's payload";
    c[10] = static_cast<uint8_t>(text.size());  // payload size
    c[14] = 18;                                 // payload offset
    c.insert(c.end(), text.begin(), text.end());
    for (int i = 0; i < 4; ++i) c.push_back(0);
    TOpened o = OpenBytes(c);
    EXPECT_TRUE(o.Ok);
    EXPECT_EQ(std::string(o.Content.begin(), o.Content.end()), text);
    TZQ7 z(1, 0, 0, kZQ7KeyAes, kZQ7DefaultPassPhrase);
    z.Append(c.data(), static_cast<uint32_t>(c.size()));
    EXPECT_EQ(z.Verify(), second == '7');
  }
}

TEST_F(ZQ7Test, CheckBufferLeavesTheBufferAsItWas) {
  std::vector<uint8_t> c = Sealed(Payload(30));
  TBuffer b(0, 0);
  b.Append(c.data(), static_cast<uint32_t>(c.size()));
  EXPECT_TRUE(CheckZQ7Buffer(&b, 1));
  EXPECT_FALSE(CheckZQ7Buffer(&b, 2));
  // Compared after a successful and a refused check, so both ways out must leave the bytes alone.
  EXPECT_EQ(ImageBytes(b), c);
  b.Data()[40] ^= 1;
  EXPECT_FALSE(CheckZQ7Buffer(&b, 1));
  EXPECT_FALSE(CheckZQ7Buffer(nullptr, 1));
}

TEST_F(ZQ7Test, SiteIdentityAndChangedIdentityGoIntoHeaderTexts) {
  TKeptProcessState kept;  // the site settings the test sets
  TZQ7 z(1, 0, 1024, kZQ7KeyAes, kZQ7DefaultPassPhrase);
  SiteSettings().Identity = "Boiler room";
  CurrentIdentity().HardIndex = 0x123;
  z.AppendStr("x");
  ASSERT_TRUE(z.Seal());
  ASSERT_TRUE(z.Open());
  EXPECT_EQ(z.GetHeaderText(kZQ7TextSite), "Boiler room");
  EXPECT_EQ(z.GetHeaderText(kZQ7TextProducer), "orvo-Data-PC v_9.8.1 (05/11/2018)");
  // HardIndex is still changed here, so the empty texts come from the site identity alone: when it
  // equals the name that begins the producer text, neither text is written.
  SiteSettings().Identity = "orvo-Data-PC";
  TZQ7 y(1, 0, 1024, kZQ7KeyAes, kZQ7DefaultPassPhrase);
  y.AppendStr("x");
  ASSERT_TRUE(y.Seal());
  ASSERT_TRUE(y.Open());
  EXPECT_EQ(y.GetHeaderText(kZQ7TextSite), "");
  EXPECT_EQ(y.GetHeaderText(kZQ7TextProducer), "");
}

TEST_F(ZQ7Test, SharedContainerIsReservedFor45Seconds) {
  TZQ7* first = GetSharedZQ7(nullptr, true, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Capacity(), kZQ7SharedCapacity);
  EXPECT_EQ(GetSharedZQ7(nullptr, false, false), nullptr);
  clock_.AdvanceMs(44000);
  UpdateClock();
  EXPECT_EQ(GetSharedZQ7(nullptr, false, false), nullptr);
  // The 45 seconds start again at 44, so the reservation now ends at 89. The container is still
  // refused at 88 and free at 90.
  ExtendSharedZQ7();
  clock_.AdvanceMs(44000);
  UpdateClock();
  EXPECT_EQ(GetSharedZQ7(nullptr, false, false), nullptr);
  clock_.AdvanceMs(2000);
  UpdateClock();
  EXPECT_EQ(GetSharedZQ7(nullptr, true, false), first);
  UnlockSharedZQ7();
  TBuffer content(0, 0);
  content.AppendStr("abc");
  TZQ7* again = GetSharedZQ7(&content, false, false);
  ASSERT_EQ(again, first);
  EXPECT_EQ(again->View(), "abc");
  // Its block never grows: content beyond 25 MB is refused.
  EXPECT_FALSE(again->SetSize(kZQ7SharedCapacity + 1));
  // Resize reports success, but the capacity stays fixed.
  EXPECT_TRUE(again->Resize(16, true));
  EXPECT_EQ(again->Capacity(), kZQ7SharedCapacity);
  // A new tree replaces the container and ends any reservation.
  GetSharedZQ7(nullptr, true, false);
  // The container is replaced, so pointers from earlier calls must not be used from here on.
  RenewSharedZQ7();
  EXPECT_NE(GetSharedZQ7(nullptr, false, false), nullptr);
}

TEST_F(ZQ7Test, PassPhraseIsASettingWithTheBuiltInDefault) {
  EXPECT_EQ(ZQ7PassPhrase(), "PlainQuillMix");
  SetZQ7PassPhrase("site secret");
  // CreateZQ7 takes the phrase from the setting, while OpenBytes uses the built-in one unless told
  // otherwise.
  std::unique_ptr<TZQ7> z = CreateZQ7(nullptr);
  z->AppendStr("payload");
  ASSERT_TRUE(z->Seal());
  std::vector<uint8_t> c = ImageBytes(*z);
  EXPECT_FALSE(OpenBytes(c).Ok);
  EXPECT_TRUE(OpenBytes(c, "site secret").Ok);
  // An empty phrase brings back the default, which also leaves the process as later tests expect
  // it.
  SetZQ7PassPhrase("");
  EXPECT_EQ(ZQ7PassPhrase(), "PlainQuillMix");
}

}  // namespace
