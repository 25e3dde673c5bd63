/*
 * Checks AES on single blocks and then the enciphering of whole buffers that is built on it. The
 * block routines are held against the FIPS-197 examples, and their results then serve as the
 * reference for what Encipher puts in a buffer's first block. On that base the tests fix how a
 * pass phrase becomes a key, how the size grows, what the substitution table adds and which bytes
 * stored contents must have. The last tests turn to empty and damaged contents, where Decipher
 * must rely on neither the size nor the length it finds.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/aes.h"
#include "kernel/buffer.h"
#include "kernel/encodings.h"
#include "testing/values.h"

namespace {

// Takes two digits for each byte; a single digit left at the end is ignored, and text that is not
// hexadecimal makes std::stoi throw.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Converts at most 100 bytes in one call and joins the pieces: 250 bytes would take calls of 100,
// 100 and 50.
std::string Hex(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 100) out += StrToHex(bytes.substr(i, 100), false);
  return out;
}

// Enciphers one bare block, with no pass phrase, filler or length, as the reference for the buffer
// tests. The key must have 16, 24 or 32 bytes and the block at least 16, since neither is checked
// here.
std::string EncryptWithKey(const std::string& key, const std::string& block) {
  TAesKey schedule;
  AesExpandKey(reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()), schedule);
  uint8_t out[16];
  AesEncryptBlock(schedule, reinterpret_cast<const uint8_t*>(block.data()), out);
  return std::string(reinterpret_cast<char*>(out), 16);
}

constexpr char kPlain[] = "00112233445566778899AABBCCDDEEFF";

// Rounds follows from the key size: its number of 4-byte words plus 6, so 16 bytes give 4 + 6 =
// 10.
struct Vector {
  int KeyBytes;
  int Rounds;
  const char* Cipher;
};
// FIPS-197 appendix C: the key is 00 01 02 ... of the key size.
constexpr Vector kVectors[] = {
    {16, 10, "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {24, 12, "DDA97CA4864CDFE06EAF70A0EC0D7191"},
    {32, 14, "8EA2B7CA516745BFEAFC49904B496089"},
};

std::string SequenceKey(int n) {
  std::string key;
  for (int i = 0; i < n; ++i) key.push_back(static_cast<char>(i));
  return key;
}

TEST(Aes, Fips197BlockVectors) {
  const std::string plain = FromHex(kPlain);
  for (const auto& v : kVectors) {
    const std::string key = SequenceKey(v.KeyBytes);
    TAesKey schedule, inverse;
    AesExpandKey(reinterpret_cast<const uint8_t*>(key.data()), v.KeyBytes, schedule);
    EXPECT_EQ(schedule.Rounds, v.Rounds);
    uint8_t out[16], back[16];
    AesEncryptBlock(schedule, reinterpret_cast<const uint8_t*>(plain.data()), out);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 16)), v.Cipher);
    // Deciphering needs its own form of the schedule, made from the enciphering one;
    // AesDecryptBlock takes that form and not the original.
    AesInvertKey(schedule, inverse);
    AesDecryptBlock(inverse, out, back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), plain);
  }
}

// A phrase of exactly 16, 24 or 32 characters is used as the key unchanged. These phrases begin
// with a zero byte, so they must be handled by their length and not as C strings.
TEST(Aes, PassPhraseOfTheKeyBytesGivesThePublishedBlocks) {
  for (const auto& v : kVectors) {
    TBuffer buffer;
    buffer.AppendStr(FromHex(kPlain));
    ASSERT_TRUE(buffer.Encipher(SequenceKey(v.KeyBytes), nullptr));
    ASSERT_EQ(buffer.Size(), 32u);  // 16 plain bytes need a second block for the length
    EXPECT_EQ(Hex(Content(buffer).substr(0, 16)), v.Cipher);
    ASSERT_TRUE(buffer.Decipher(SequenceKey(v.KeyBytes), nullptr));
    EXPECT_EQ(Content(buffer), FromHex(kPlain));
  }
}

// Up to 16 characters give a 16-byte key, 17 to 24 give 24 bytes, and longer ones give 32. Missing
// characters are zeros, and those after the 32nd are ignored, as the phrase of forty shows.
TEST(Aes, KeySizeFollowsThePhraseLength) {
  struct Case {
    std::string Phrase;
    std::string Key;  // the phrase's characters over zeros, of the key size
  };
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ!?#%&()*+-";
  const Case cases[] = {
      {"abcde", "abcde" + std::string(11, '\0')},
      {std::string(16, 'k'), std::string(16, 'k')},
      {std::string(17, 'k'), std::string(17, 'k') + std::string(7, '\0')},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst" + std::string(4, '\0')},
      {std::string(25, 'k'), std::string(25, 'k') + std::string(7, '\0')},
      {forty, forty.substr(0, 32)},
  };
  const std::string block = "sixteen bytes!!!";
  for (const auto& c : cases) {
    // Room for the largest key; only the first key_bytes bytes are compared.
    uint8_t key[32];
    int key_bytes;
    AesKeyFromPhrase(c.Phrase, key, key_bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), key_bytes), c.Key) << c.Phrase;
    TBuffer buffer;
    buffer.AppendStr(block);
    ASSERT_TRUE(buffer.Encipher(c.Phrase, nullptr));
    EXPECT_EQ(Content(buffer).substr(0, 16), EncryptWithKey(c.Key, block)) << c.Phrase;
  }
}

TEST(Aes, SizesAndRoundTrips) {
  struct Case {
    uint32_t Plain;
    uint32_t Enciphered;
  };
  // The size is ((n + 4) / 16 + 1) * 16, where 4 bytes hold the length and the division drops the
  // remainder. 11 gives 15 / 16 + 1 = 1 block, but 12 gives 16 / 16 + 1 = 2, so an exact fit still
  // adds a block.
  const Case cases[] = {{1, 16}, {11, 16}, {12, 32}, {27, 32}, {28, 48}, {1000, 1008}};
  for (const auto& c : cases) {
    EXPECT_EQ(CipherSize(c.Plain), c.Enciphered);
    std::string plain;
    for (uint32_t i = 0; i < c.Plain; ++i) plain.push_back(static_cast<char>(i * 7 + 1));
    TBuffer buffer;
    buffer.AppendStr(plain);
    ASSERT_TRUE(buffer.Encipher("secret", nullptr));
    EXPECT_EQ(buffer.Size(), c.Enciphered);
    EXPECT_NE(Content(buffer).substr(0, c.Plain), plain);
    ASSERT_TRUE(buffer.Decipher("secret", nullptr));
    EXPECT_EQ(Content(buffer), plain) << c.Plain;
  }
  // The filler does not carry earlier bytes of the storage.
  TBuffer a, b;
  a.AppendStr(std::string(40, 'x'));
  a.Resize(3, false);
  b.AppendStr("xxx");
  a.Encipher("k", nullptr);
  b.Encipher("k", nullptr);
  // Text and phrase are the same in both, so a filler that differed in one byte would change the
  // enciphered block.
  EXPECT_EQ(Content(a), Content(b));
}

// Whole enciphered contents as files written before the cipher moved to the library hold them: 45 bytes
// (i * 37 + 11) under a pass phrase of each key size, without and with the substitution table. Each must
// come out byte for byte, and decipher back.
TEST(Aes, StoredContentsKeepTheirBytes) {
  struct Stored {
    const char* Phrase;
    bool Table;
    const char* Cipher;
  };
  const Stored stored[] = {
      {"k", false,
       "6D99178870359C4B044C204F0337F59A481F03DD8B0A7A1C00FEE020D97BB2318CCD03F1DEE95DF58460729D4107F95CD4FEA"
       "0"
       "2F257142BF253622635E42E4EF"},
      {"a pass phrase of 24 char", false,
       "A26C5C46C19587418A2FC201BB72D517261E277B1F7F8697E5040BA7ED63AF3AD7AD7DFE6A9C1E57FF70D06052A202C4785F5"
       "5"
       "980ED906034E4297F8ACFCC24A"},
      {"a pass phrase longer than thirty-two characters", false,
       "C048BE6B4F8ADC568865B4910F49FA9E1F7F5E25B0BA74D0FC029AC30CEAADA45CB4F46A637A17F2CFE87D99C64B8064D6BD3"
       "E"
       "836A0543537E7B4C14B75F7295"},
      {"k", true,
       "CCC0123911C405BE5DD5E11A46F204D779CA46DC7EE7F78501D321E1800EFF68956C46A8F3F05C04DDA13F1CD8A260450DD36"
       "1"
       "3A5428EF2A54DB0FE673EF7D7A"},
      {"a pass phrase of 24 char", true,
       "8FB5454B586422D8673A6F18CE3F24126BB3820ECA6A0B92945DFE024CE6BA37528C3CD38705B3D2EA11B1A15F8F2F9DC98AA"
       "4"
       "A943808B4603EF924975A56FA7"},
      {"a pass phrase longer than thirty-two characters", true,
       "4179139E1A67C5BB39142D085A907733CA6A7354D1B76DB1A52FD78615078CBD452DED87E6F712BF9AD93CC0CBBE81FD3BFC9"
       "3"
       "C687740676530ED5CD728A3F64"},
  };
  std::string plain;
  // The cast keeps the low eight bits: i = 7 gives 270, stored as 14.
  for (int i = 0; i < 45; ++i) plain.push_back(static_cast<char>(i * 37 + 11));
  for (const auto& s : stored) {
    SCOPED_TRACE(s.Phrase);
    // A null table means that no substitution is done.
    const uint8_t* table = s.Table ? CipherSubstitutionTable() : nullptr;
    TBuffer buffer;
    buffer.AppendStr(plain);
    ASSERT_TRUE(buffer.Encipher(s.Phrase, table));
    EXPECT_EQ(Hex(Content(buffer)), s.Cipher);
    // Deciphers the stored bytes and not the buffer just made, so a change made alike in both
    // directions would still be noticed.
    TBuffer file;
    file.AppendStr(FromHex(s.Cipher));
    ASSERT_TRUE(file.Decipher(s.Phrase, table));
    EXPECT_EQ(Content(file), plain);
  }
}

TEST(Aes, SubstitutionTable) {
  const uint8_t* table = CipherSubstitutionTable();
  bool seen[256] = {};
  for (int i = 0; i < 256; ++i) seen[table[i]] = true;
  // 256 entries that reach all 256 values hold each of them once. A repeated value could not be
  // turned back into a single byte.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(seen[i]) << "not a permutation at " << i;

  const std::string plain = "container payload with a table";
  TBuffer mode1, mode2;
  mode1.AppendStr(plain);
  mode2.AppendStr(plain);
  mode1.Encipher("phrase", nullptr);
  mode2.Encipher("phrase", table);
  ASSERT_EQ(mode1.Size(), mode2.Size());
  std::string mapped = Content(mode1);
  // Encipher with a table equals Encipher without one followed by the inverse substitution of
  // every byte. Decipher must therefore substitute forward before it deciphers the blocks.
  SubstituteInverse(reinterpret_cast<uint8_t*>(mapped.data()), static_cast<uint32_t>(mapped.size()), table);
  EXPECT_EQ(Content(mode2), mapped);
  ASSERT_TRUE(mode2.Decipher("phrase", table));
  EXPECT_EQ(Content(mode2), plain);
}

TEST(Aes, EmptyPhraseOnlyPadsAndDecipherEmpties) {
  TBuffer buffer;
  buffer.AppendStr("hello");
  ASSERT_TRUE(buffer.Encipher("", nullptr));
  EXPECT_EQ(buffer.Size(), 16u);
  EXPECT_EQ(Content(buffer).substr(0, 5), "hello");
  ASSERT_TRUE(buffer.Decipher("", nullptr));
  EXPECT_EQ(buffer.Size(), 0u);
  TBuffer empty;
  ASSERT_TRUE(empty.Encipher("k", nullptr));
  // No content still makes one block, since the length needs its 4 bytes.
  EXPECT_EQ(empty.Size(), 16u);
}

TEST(Aes, DamagedContentIsRefusedWithoutAllocation) {
  // Not a whole number of blocks.
  TBuffer ragged;
  ragged.AppendStr(std::string(33, 'x'));
  EXPECT_FALSE(ragged.Decipher("k", nullptr));
  // A refusal also empties the buffer, so enciphered bytes cannot be taken for content.
  EXPECT_EQ(ragged.Size(), 0u);

  // A stated length beyond the data: a block whose last four bytes say 0xFFFFFFF0, and one that says 13
  // in a 16-byte content (only 12 bytes can precede the length).
  for (const uint32_t stated : {0xFFFFFFF0u, 13u, 16u}) {
    std::string block(16, 'p');
    // Writes the length into the last four bytes, lowest byte first: 13 becomes 0D 00 00 00.
    for (int k = 0; k < 4; ++k) block[12 + k] = static_cast<char>(stated >> (8 * k));
    uint8_t key[32];
    int key_bytes;
    AesKeyFromPhrase("k", key, key_bytes);
    TBuffer buffer;
    // Encipher would write the true length, so the block is enciphered directly to carry a false
    // one.
    buffer.AppendStr(EncryptWithKey(std::string(reinterpret_cast<char*>(key), key_bytes), block));
    const uint32_t capacity = buffer.Capacity();
    EXPECT_FALSE(buffer.Decipher("k", nullptr)) << stated;
    EXPECT_EQ(buffer.Size(), 0u);
    // The stated length must be checked before it is used to size storage: 0xFFFFFFF0 would ask
    // for almost 4 GB.
    EXPECT_LE(buffer.Capacity(), capacity);
  }

  // A wrong pass phrase gives a meaningless length, which is refused unless it happens to fit.
  TBuffer buffer;
  buffer.AppendStr("the real content");
  buffer.Encipher("right", nullptr);
  const bool accepted = buffer.Decipher("wrong", nullptr);
  // 16 bytes of content encipher to 32, of which 4 are the length, so a length accepted by chance
  // can be at most 28.
  EXPECT_LE(buffer.Size(), accepted ? 28u : 0u);
}

}  // namespace
