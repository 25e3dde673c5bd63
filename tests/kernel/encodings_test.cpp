#include <gtest/gtest.h>

#include <string>

#include "kernel/encodings.h"
#include "kernel/fault.h"

namespace {

using namespace std::string_literals;

TEST(Encodings, Hexadecimal) {
  EXPECT_EQ(StrToHex("AB", false), "4142");
  EXPECT_EQ(StrToHex("AB", true), "41|42");
  EXPECT_EQ(StrToHex("\x00\xFF"s, false), "00FF");
  // Bytes are added while the output holds at most 252 characters.
  EXPECT_EQ(StrToHex(std::string(200, 'A'), false).size(), 254u);
  EXPECT_EQ(StrToHex(std::string(200, 'A'), true).size(), 254u);  // 85 bytes with bars

  struct Case {
    const char* Hex;
    std::string Bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"4", "\x00"s},        // a single digit gives one zero byte
      {"414", "A"},          // a last odd digit is ignored
      {"4a42", "\x40\x42"},  // lower-case digits count 0
      {"ZZ41", "\x00\x41"s},
      {"C3A9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToStr(c.Hex), c.Bytes) << c.Hex;
  EXPECT_EQ(HexToStr(std::string(600, 'F')).size(), 255u);

  const uint8_t bytes[3] = {0x01, 0xAB, 0xFF};
  EXPECT_EQ(BytesToHex(bytes, 3), "01ABFF");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
  EXPECT_EQ(BytesToHex(bytes, 128), "");
  uint8_t out[4] = {9, 9, 9, 9};
  HexToBytes("01AB0", out, 4);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0xAB);
  EXPECT_EQ(out[2], 0);  // incomplete pair
  EXPECT_EQ(out[3], 0);
}

TEST(Encodings, Base64) {
  struct Case {
    std::string Bytes;
    const char* Padded;
    const char* Unpadded;
  };
  const Case cases[] = {
      {"Man", "TWFu", "TWFu"}, {"Ma", "TWE=", "TWE"}, {"M", "TQ==", "TS"},
      {"A", "QQ==", "QS"},     {"", "", ""},          {"\xFB\xFF\xBF", "+/+/", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64EncodeBytes(c.Bytes), c.Padded) << c.Bytes;
    EXPECT_EQ(Base64EncodeStr(c.Bytes), c.Unpadded) << c.Bytes;
  }
  EXPECT_EQ(Base64DecodeBytes("TWE="), "Ma");
  EXPECT_EQ(Base64DecodeBytes("TWFu"), "Man");
  EXPECT_EQ(Base64DecodeBytes("TQ=="), "M");
  EXPECT_EQ(Base64DecodeBytes("TWFuTWE="), "ManMa");
  // A last short group is read with zeros for the missing characters.
  EXPECT_EQ(Base64DecodeBytes("TQ"), "M\x00\x00"s);
  EXPECT_EQ(Base64DecodeBytes(std::string(400, 'Q')).size(), 255u);

  // Round trip at the input limits; beyond them the caller broke the rule.
  const std::string longest(189, '\x5A');
  EXPECT_EQ(Base64EncodeBytes(longest).size(), 252u);
  EXPECT_EQ(Base64DecodeBytes(Base64EncodeBytes(longest)), longest);
  EXPECT_EQ(Base64EncodeStr(std::string(191, 'x')).size(), 255u);
  EXPECT_THROW(Base64EncodeBytes(std::string(190, 'x')), EKernelFault);
  EXPECT_THROW(Base64EncodeStr(std::string(192, 'x')), EKernelFault);
}

TEST(Encodings, GroupCoders) {
  const uint8_t man[3] = {'M', 'a', 'n'};
  EXPECT_EQ(EncodeGroup3(man, 3, kGroupBase64), "TWFu");
  EXPECT_EQ(EncodeGroup3(man, 3, kGroupXx), "HK3i");
  EXPECT_EQ(EncodeGroup3(man, 3, kGroupUu), "36%N");
  const uint8_t zeros[3] = {0, 0, 0};
  EXPECT_EQ(EncodeGroup3(zeros, 3, kGroupUu), "````");  // the value 0 is the grave accent
  EXPECT_EQ(EncodeGroup3(man, 1, kGroupBase64), "TQAA");
  EXPECT_EQ(EncodeGroup3Str(man, 1, kGroupBase64), "TSAg");

  struct Case {
    const char* Chars;
    int Count;
    int Kind;
    int Result;
    const char* Bytes;
  };
  const Case cases[] = {
      {"QQ==", 4, kGroupBase64, 1, "A"},   {"QUI=", 4, kGroupBase64, 2, "AB"},
      {"TWFu", 4, kGroupBase64, 3, "Man"}, {"HK3i", 4, kGroupXx, 3, "Man"},
      {"36%N", 4, kGroupUu, 3, "Man"},     {"!!!!", 4, kGroupXx, -1, nullptr},
      {"!!!!", 4, kGroupUu, 3, nullptr},   {"TW", 2, kGroupBase64, 3, nullptr},
  };
  for (const auto& c : cases) {
    uint8_t out[3];
    EXPECT_EQ(DecodeGroup4(c.Chars, c.Count, out, c.Kind), c.Result) << c.Chars;
    if (c.Bytes != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), std::char_traits<char>::length(c.Bytes)), c.Bytes);
    }
  }
  uint8_t out[3];
  EXPECT_EQ(DecodeGroup4Str("QS", 2, out, kGroupBase64), 1);  // the blanks are outside the alphabet
  EXPECT_EQ(out[0], 'A');
}

TEST(Encodings, AnsiAndUtf8) {
  struct Case {
    std::string Ansi;
    std::string Utf8;
  };
  const Case both_ways[] = {
      {"abc", "abc"},
      {"\xE9", "\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x81", "\xEF\xBF\xBF"},  // unassigned byte
      {"\x9F\xFF", "\xC5\xB8\xC3\xBF"},
      {"\x00"s, "\x00"s},
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(AnsiToUtf8(c.Ansi), c.Utf8);
    EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi);
  }
  const Case to_ansi[] = {
      {" a",
       "\xF0\x9F\x98\x80"
       "a"},  // 4-byte sequence: one blank, four bytes skipped
      {" a",
       "\x80"
       "a"},              // stray continuation byte
      {" ", "\xC3"},      // lead byte at the end
      {" ", "\xE2\x82"},  // 3-byte lead without enough bytes: skips 3 (two here)
      {" a",
       "\xFF"
       "a"},                  // all ones: one byte
      {"\x00"s, "\xC0\x80"},  // overlong form of 0, continuation bits taken unchecked
      {" ", "\xE4\xB8\x80"},  // a character the code page lacks
      {" ", "\xC2\x81"},      // U+0081 is not a Windows-1252 character
      {"A", "\xC1\x81"},      // overlong "A"
  };
  for (const auto& c : to_ansi) EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi) << StrToHex(c.Utf8, true);

  // No partial sequence at the 255-byte limit.
  const std::string high(200, '\xE9');
  const std::string utf8 = AnsiToUtf8(high);
  EXPECT_EQ(utf8.size(), 254u);
  EXPECT_EQ(AnsiToUtf8(std::string(100, '\x80')).size(), 255u);
  EXPECT_EQ(AnsiToUtf8("a" + std::string(100, '\x80')).size(), 253u);
  EXPECT_EQ(Utf8ToAnsi(std::string(300, 'x')).size(), 255u);
}

TEST(Encodings, Gsm7) {
  EXPECT_EQ(AnsiToGsm7("[x]"), "\x1B\x3Cx\x1B\x3E");
  EXPECT_EQ(Gsm7ToAnsi("\x1B\x3Cx\x1B\x3E"), "[x]");
  struct Case {
    std::string Ansi;
    std::string Gsm;
  };
  const Case cases[] = {
      {"@$_", "\x00\x02\x11"s},
      {"\x80|^{}~\\\x0C", "\x1B\x65\x1B\x40\x1B\x14\x1B\x28\x1B\x29\x1B\x3D\x1B\x2F\x1B\x0A"},
      {"\xE9\xE8\xE0\xFC\xC4\xA3", "\x05\x04\x7F\x7E\x5B\x01"},
      {"Hello 1!", "Hello 1!"},
      {"\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToGsm7(c.Ansi), c.Gsm) << c.Ansi;
    EXPECT_EQ(Gsm7ToAnsi(c.Gsm), c.Ansi) << c.Ansi;
  }
  EXPECT_EQ(AnsiToGsm7("`\x01\x7F\xAB"), "'  \x5F");  // grave accent, controls, a sign outside the alphabet
  // Every letter of the default alphabet goes as its own code, the others as their base letters.
  EXPECT_EQ(AnsiToGsm7("\xC7\xD8\xF8\xC5\xE5\xC6\xE6\xDF\xC9\xA1\xBF\xA5\xD6\xD1\xDC\xF6\xF1\xEC\xF2\xF9"),
            "\x09\x0B\x0C\x0E\x0F\x1C\x1D\x1E\x1F\x40\x60\x03\x5C\x5D\x5E\x7C\x7D\x07\x08\x06");
  EXPECT_EQ(AnsiToGsm7("\xEA\xE7\xC8\xEE\xFB\xE2\xFF\x8A"), "ecEiuayS");
  EXPECT_EQ(Gsm7ToAnsi("\x10\x12\x1A\x09"), "___\xC7");  // Greek capitals
  EXPECT_EQ(Gsm7ToAnsi("\x1B\x41"),
            "\x1B"
            "A");                      // unknown escape: the escape byte, then the code
  EXPECT_EQ(Gsm7ToAnsi("\xC1"), "A");  // the low 7 bits count
  // A two-byte escape that does not fit in 255 is not cut in half.
  EXPECT_EQ(AnsiToGsm7(std::string(254, 'a') + "["), std::string(254, 'a'));
}

TEST(Encodings, SevenBitPacking) {
  const std::string packed = Pack7Bit("abcdefgh");
  EXPECT_EQ(packed.size(), 7u);
  EXPECT_EQ(StrToHex(packed, false), "61F1985C369FD1");
  EXPECT_EQ(Unpack7Bit(packed), "abcdefgh");
  EXPECT_EQ(StrToHex(Pack7Bit("hellohello"), false), "E8329BFD4697D9EC37");
  EXPECT_EQ(Unpack7Bit(Pack7Bit("hellohello")).substr(0, 10), "hellohello");
  // 7 septets use 7 octets; unpacking them gives one extra septet 0.
  EXPECT_EQ(Unpack7Bit(Pack7Bit("1234567")), "1234567\x00"s);
  EXPECT_EQ(Unpack7Bit(std::string(255, '\xFF')).size(), 255u);
  EXPECT_EQ(Pack7Bit(""), "");
}

TEST(Encodings, ParityAndCrc) {
  EXPECT_TRUE(IsEvenParity(0x41));
  EXPECT_FALSE(IsEvenParity(0x43));
  EXPECT_EQ(AddEvenParity("A"), "A");
  EXPECT_EQ(AddEvenParity("C"), "\xC3");
  EXPECT_EQ(AddEvenParity("\xC3"), "\xC3");

  EXPECT_EQ(CRC16Str("123456789", false), 0x4B37);
  EXPECT_EQ(CRC16Str("123456789", true), 0xBB3D);
  EXPECT_EQ(CRC16Str("", false), 0);
  std::string text = "123456789";
  AppendCRC16Str(text, 255, false);
  EXPECT_EQ(text.substr(9), "\x37\x4B");
  EXPECT_TRUE(CheckCRC16Str(text, false));
  EXPECT_FALSE(CheckCRC16Str(text, true));
  text[0] ^= 1;
  EXPECT_FALSE(CheckCRC16Str(text, false));
  std::string full(254, 'x');
  EXPECT_THROW(AppendCRC16Str(full, 255, false), EKernelFault);
}

TEST(Encodings, FramingAndSumCheck) {
  EXPECT_EQ(FrameStxEtx("\x01\x02"), "\x02\x01\x10\x82\x03");
  EXPECT_EQ(FrameStxEtx("\x10\x03"), "\x02\x10\x90\x10\x83\x03");
  EXPECT_EQ(StuffedLength("\x10\x02\x03x", 0x10, 0x02, 0x03), 7);
  EXPECT_EQ(FrameStxEtx(std::string(253, 'a')).size(), 255u);
  EXPECT_THROW(FrameStxEtx(std::string(252, 'a') + "\x02"), EKernelFault);

  EXPECT_EQ(AppendSumCheckCR("AB", false), "AB}\r");
  EXPECT_EQ(AppendSumCheckCR("AB", true), "AB}\r\n");
  EXPECT_EQ(AppendSumCheckCR("@", false), "@@\r");  // sum 64: check character 64
  EXPECT_EQ(AppendSumCheckCR("", false), "");
  EXPECT_EQ(AppendSumCheckCR(std::string(255, 'a'), false), std::string(255, 'a'));
}

}  // namespace
