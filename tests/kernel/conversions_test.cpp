/*
 * Pins down the results of the number and text conversions, from single bits and booleans through
 * integers, hex and identifiers to floating-point texts. Tests usually walk a local table of
 * inputs and expected results and stream the input into the failure message, so a failing row can
 * be told from its neighbours. Rows gather at the edges: type limits, zero or negative widths, NaN
 * and infinities, empty and malformed texts. The last two tests instead feed random values and
 * random bytes from fixed seeds. The current language is shared state, which the size test changes
 * and puts back.
 */
#include "kernel/conversions.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "kernel/texts.h"
#include "testing/values.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Bits count from 0 at the low end. A number past 31 leaves the value as it was, tests as false
// and has the value 0; a plain C++ shift of a 32-bit value by 32 or more would be undefined.
TEST(Conversions, BitsAndBytes) {
  EXPECT_TRUE(BitIsSet(0x80000000u, 31));
  EXPECT_FALSE(BitIsSet(0xFFFFFFFFu, 32));
  EXPECT_EQ(BitSet(0, 3), 8u);
  EXPECT_EQ(BitSet(5, 40), 5u);
  EXPECT_EQ(BitClear(0xFF, 0), 0xFEu);
  EXPECT_EQ(BitToggle(0xF0, 4), 0xE0u);
  EXPECT_EQ(BitToggle(7, 99), 7u);
  EXPECT_EQ(BitValue(31), 0x80000000u);
  EXPECT_EQ(BitValue(32), 0u);
  uint8_t bytes[2] = {0, 0};
  // Bit 9 falls in byte 9 / 8 = 1 at position 9 % 8 = 1, hence the value 2 in bytes[1].
  SetBitInBytes(bytes, 9);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_TRUE(BitInBytes(bytes, 9));
  EXPECT_FALSE(BitInBytes(bytes, 8));
  SetBitInBytes(bytes, 16);  // outside: ignored
  EXPECT_FALSE(BitInBytes(bytes, 16));
  ClearBitInBytes(bytes, 9);
  EXPECT_EQ(bytes[1], 0);
}

TEST(Conversions, BooleanTexts) {
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToLowerStr(false), "false");
  EXPECT_EQ(BoolToYesNo(true), "Yes");
  EXPECT_EQ(BoolToYesNo(false), "No");
  EXPECT_EQ(BoolToDigit(true), '1');
  // The comparison codes are 0 for equal, 1 when the first is greater and 2 when the second is
  // greater, not a negative, zero or positive sign. CompareInt and CompareFloat are held to the
  // same codes.
  EXPECT_EQ(CompareBool(true, true), 0);
  EXPECT_EQ(CompareBool(true, false), 1);
  EXPECT_EQ(CompareBool(false, true), 2);
  EXPECT_FALSE(IntToBool(0));
  // A negative number counts as false, unlike the built-in conversion, where any nonzero integer
  // is true.
  EXPECT_FALSE(IntToBool(-3));
  EXPECT_FALSE(FloatToBool(kNaN));
  EXPECT_TRUE(FloatToBool(kInf));

  // Case is ignored and the start of the text decides: TRUEX passes as true and acti is enough for
  // Active, while TRU is too short. A leading blank is not skipped. The empty text is recognised
  // and means false.
  struct Case {
    const char* Text;
    bool Recognised, Value;
  } cases[] = {{"", true, false},         {"true", true, true},  {"TRUEX", true, true},
               {"Active", true, true},    {"acti", true, true},  {"False", true, false},
               {"inactive", true, false}, {"TRU", false, false}, {"yes", false, false},
               {" true", false, false},   {"1", false, false}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a parser that reports success without
    // writing its result fails the row.
    bool value = !c.Value;
    EXPECT_EQ(ParseBoolKeyword(c.Text, value), c.Recognised) << c.Text;
    if (c.Recognised) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
  // Keywords and numbers both work here. A number is true when above zero, so 0,5 gives true and
  // -1 gives false; a text that is neither gives false.
  struct StrCase {
    const char* Text;
    bool Value;
  } str[] = {{"TRUE", true}, {"Inactive", false}, {"1", true}, {"0,5", true}, {"-1", false}, {"abc", false}};
  for (const StrCase& c : str) EXPECT_EQ(StrToBool(c.Text), c.Value) << c.Text;
}

TEST(Conversions, IntegerTexts) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  // The lowest value has no positive counterpart in 32 bits, so negating it before taking digits
  // would overflow.
  EXPECT_EQ(IntToStr(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(IntToStr(2147483647), "2147483647");
  EXPECT_EQ(IntToStrOrEmpty(0), "");
  EXPECT_EQ(IntToStrOrEmpty(-1), "-1");
  EXPECT_EQ(UIntToStr(4294967295u), "4294967295");
  // Ten places are the length of 4294967295, so zero filling never has to cut a 32-bit value.
  EXPECT_EQ(UIntToStr10(123), "0000000123");
  EXPECT_EQ(UIntToStr10(4294967295u), "4294967295");
  EXPECT_EQ(Int64ToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

  // The width is exact and includes the sign: -5 in 3 places is -05, and -123 in 3 places keeps
  // the sign and the two lowest digits, -23. Width 1 leaves a negative number only its sign. Zero
  // and negative widths give an empty text, and a width of 20 yields 15 characters.
  struct Pad {
    int32_t N;
    int W;
    const char* Expected;
  } pads[] = {{5, 3, "005"},
              {-5, 3, "-05"},
              {-123, 3, "-23"},
              {12345, 4, "2345"},
              {-7, 1, "-"},
              {0, 3, "000"},
              {7, 0, ""},
              {42, -2, ""},
              {1, 20, "000000000000001"},
              {std::numeric_limits<int32_t>::min(), 11, "-2147483648"}};
  for (const Pad& c : pads) EXPECT_EQ(IntToStrPad(c.N, c.W), c.Expected) << c.N << "," << c.W;

  // Zero-filled numbers keep every digit of a longer number.
  struct Filled {
    int64_t N;
    int W;
    const char* Expected;
  } filled[] = {
      {7, 3, "007"}, {1234, 3, "1234"}, {42, 0, "42"}, {0, 4, "0000"}, {123456789012, 4, "123456789012"}};
  for (const Filled& c : filled) EXPECT_EQ(IntToZeroFilled(c.N, c.W), c.Expected) << c.N << "," << c.W;

  // A width that is too small cuts from opposite ends: 123456 in 3 places is 123 on the left and
  // 456 on the right. Right alignment keeps the sign in the first place with the blanks after it,
  // so -5 in 4 places has two blanks between sign and digit. Width 0 neither pads nor cuts.
  struct Align {
    int32_t N;
    int W;
    const char* Left;
    const char* Right;
  } aligns[] = {
      {42, 5, "42   ", "   42"},
      {-5, 4, "-5  ", "-  5"},
      {42, 0, "42", "42"},
      {123456, 3, "123", "456"},
      {7, 30, "7          ", "         7"},                     // left: 1 + 10 blanks; right: w capped at 10
      {-2147483647 - 1, 15, "-2147483648    ", "-147483648"}};  // right: 10 places, highest digit drops
  for (const Align& c : aligns) {
    EXPECT_EQ(IntToStrLeft(c.N, c.W), c.Left) << c.N << "," << c.W;
    EXPECT_EQ(IntToStrRight(c.N, c.W), c.Right) << c.N << "," << c.W;
  }

  // Groups of three are counted from the right without the sign, so -999 gets no blank and 100000
  // gets no leading one.
  struct Grouped {
    int64_t N;
    const char* Expected;
  } grouped[] = {{999, "999"},
                 {-999, "-999"},
                 {1000, "1 000"},
                 {-1000, "-1 000"},
                 {1234567, "1 234 567"},
                 {100000, "100 000"},
                 {-2147483648LL, "-2 147 483 648"}};
  for (const Grouped& c : grouped) EXPECT_EQ(IntToStrGrouped(c.N), c.Expected) << c.N;

  EXPECT_EQ(DigitCount(0), 1);
  EXPECT_EQ(DigitCount(-10), 2);
  // The sign is not counted. The magnitude of this value does not fit in int64_t, so it cannot
  // simply be negated first.
  EXPECT_EQ(DigitCount(std::numeric_limits<int64_t>::min()), 19);
}

TEST(Conversions, SizesHexAndBinary) {
  // Division by 1024 drops the remainder, so 1536 gives 1, but a positive size under 1024 is
  // lifted to 1 and never shows as empty. Negative sizes get no such lift: -5 gives 0.
  struct Kb {
    int64_t N, Kb;
  } kbs[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1536, 1}, {2048, 2}, {-5, 0}, {-2048, -2}};
  for (const Kb& c : kbs) EXPECT_EQ(BytesToKb(c.N), c.Kb) << c.N;
  // The language picks the unit, and bytes and kilobytes do not follow the same split: Spanish and
  // Catalan use byte but Ko. Both numbers are grouped, so 2048000 / 1024 = 2000 reads 2 000.
  struct Size {
    int Language;
    int64_t N;
    const char* Bytes;
    const char* Kb;
  } sizes[] = {{kLangFrench, 2048000, "2 048 000 octets", "2 000 Ko"},
               {kLangEnglish, 5, "5 byte", "1 Kb"},
               {kLangGerman, 0, "0 byte", "0 Kb"},
               {kLangSpanish, 4096, "4 096 byte", "4 Ko"},
               {kLangCatalan, 1536, "1 536 byte", "1 Ko"},
               {kLangItalian, -2048, "-2 048 byte", "-2 Kb"}};
  // The language outlives this test, so it is saved here and restored after the loop. EXPECT
  // checks let the loop run on after a failed row, which keeps the restore reachable.
  const int language = CurrentLanguage();
  for (const Size& c : sizes) {
    SetLanguage(c.Language);
    EXPECT_EQ(SizeBytesText(c.N), c.Bytes) << c.Language;
    EXPECT_EQ(SizeKbText(c.N), c.Kb) << c.Language;
  }
  SetLanguage(language);

  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The width is exact for hex too: high digits are dropped when it is too small, and zeros are
  // added when it exceeds the value's own digits.
  EXPECT_EQ(IntToHex(0x12345, 2), "45");
  EXPECT_EQ(IntToHex(0xFFFFFFFF, 10), "00FFFFFFFF");
  EXPECT_EQ(ByteToHex(0xAB), "AB");
  EXPECT_EQ(IntToHex8(0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(HexText8(1), "$00000001");
  EXPECT_EQ(Int64ToHex(0x0123456789ABCDEFULL, 16), "0123456789ABCDEF");
  EXPECT_EQ(IntToBinary(5, 4), "0101");
  EXPECT_EQ(IntToBinary(5, -1), "");
  // Binary texts stop at 32 digits, so a width of 40 adds no zeros in front.
  EXPECT_EQ(IntToBinary(0x80000001u, 40), "10000000000000000000000000000001");
  EXPECT_EQ(ByteToBinary(3), "00000011");
  // 258 is 1 * 256 + 2; the high byte comes first and a dot parts the two.
  EXPECT_EQ(WordToBinaryText(258), "00000001.00000010");
}

// The reader returns a finite number for every row and 0 for what it rejects. Too large an
// exponent gives plus or minus 99999999999999 instead of infinity, and too small a one gives 0.
TEST(Conversions, StrToFloatTable) {
  // Blanks are dropped even inside a number, so "3 e 2" is 300, and comma and dot both mark
  // decimals. Foreign text after the number ends it: 12abc34 gives 12. Leftover number characters
  // spoil the whole text instead, as in 1-2, 1.234.567 or 1e, which give 0. A bare .5 is refused,
  // yet -.5 is read.
  struct Case {
    const char* Text;
    double Value;
  } cases[] = {
      {"", 0.0},
      {" 1 000,5 kWh", 1000.5},
      {"1.5e3", 1500},
      {"ACTIVE", 1.0},
      {"abc", 0.0},
      {"1.234.567", 0.0},
      {"Inactive", 0.0},
      {"TRUEX", 1.0},
      {"12,7", 12.7},
      {"-3.9", -3.9},
      {"1e3", 1000},
      {"+5", 5},
      {"-", 0.0},
      {"E5", 0.0},
      {"1e", 0.0},
      {".5", 0.0},
      {"-.5", -0.5},
      {"5.", 5},
      {"1-2", 0.0},
      {"  -12,9 ", -12.9},
      {"1e400", 99999999999999.0},
      {"-1e400", -99999999999999.0},
      {"1e-400", 0.0},
      {"12abc34", 12},
      {"1E-3", 0.001},
      {"--1", 0.0},
      {"3 e 2", 300},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(StrToFloat(c.Text), c.Value) << '"' << c.Text << '"';
  // A text longer than any short string still reads without fault.
  EXPECT_DOUBLE_EQ(StrToFloat(std::string(1000, '9')), StrToFloat(std::string(255, '9')));
}

// Each text goes through all the integer readers. The fraction is cut toward zero, so -12,9 gives
// -12, and the result is then held to the range of the target: 1e3 is 1000 as a word, 255 as a
// byte and 127 as a ShortInt. Negative numbers become 0 in the unsigned readers.
TEST(Conversions, StrToIntegerTable) {
  struct Case {
    const char* Text;
    int32_t IntValue, Byte, Word, ShortInt, SmallInt;
  } cases[] = {
      {"", 0, 0, 0, 0, 0},
      {"  -12,9 ", -12, 0, 0, -12, -12},
      {"12,7", 12, 12, 12, 12, 12},
      {"-3.9", -3, 0, 0, -3, -3},
      {"1e3", 1000, 255, 1000, 127, 1000},
      {"True", 1, 1, 1, 1, 1},
      {"9999999999", 2147483647, 255, 65535, 127, 32767},
      {"-9999999999", -2147483647 - 1, 0, 0, -128, -32768},
      {"300", 300, 255, 300, 127, 300},
      {"-5", -5, 0, 0, -5, -5},
      {"70000", 70000, 255, 65535, 127, 32767},
      {"nonsense", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToInt(c.Text), c.IntValue) << c.Text;
    EXPECT_EQ(StrToByte(c.Text), c.Byte) << c.Text;
    EXPECT_EQ(StrToWord(c.Text), c.Word) << c.Text;
    EXPECT_EQ(StrToWordSat(c.Text), c.Word) << c.Text;
    EXPECT_EQ(StrToShortInt(c.Text), c.ShortInt) << c.Text;
    EXPECT_EQ(StrToSmallInt(c.Text), c.SmallInt) << c.Text;
  }
  EXPECT_EQ(StrToIntClamped("50", 0, 10), 10);
  // With the bounds reversed, the lower one wins.
  EXPECT_EQ(StrToIntClamped("5", 10, 3), 10);
  // The value passes through a double. 2^53 + 1 has no double of its own and rounds to 2^53, so
  // the last digit changes from 3 to 2.
  EXPECT_EQ(StrToInt64("9007199254740993"), 9007199254740992LL);  // 53 bits exact
  EXPECT_EQ(StrToInt64("12345678901234567"), 0);                  // longer than 16
  EXPECT_EQ(StrToInt64(""), 0);
  EXPECT_EQ(StrToInt64("-1e15"), -1000000000000000LL);
}

TEST(Conversions, DigitAndHexReaders) {
  // Blanks between digits are skipped and the first other character ends the number. Overflow
  // wraps modulo 2^32 here, whereas StrToInt clamps.
  EXPECT_EQ(ParseUInt("12 34x5"), 1234u);
  EXPECT_EQ(ParseUInt(""), 0u);
  EXPECT_EQ(ParseUInt("-5"), 0u);
  EXPECT_EQ(ParseUInt("4294967296"), 0u);  // wraps
  EXPECT_EQ(ParseUInt("4294967295"), 4294967295u);
  EXPECT_EQ(HexToInt("0x1F"), 31u);
  EXPECT_EQ(HexToInt("ff"), 255u);
  EXPECT_EQ(HexToInt("123456789"), 0x12345678u);  // first 8 characters
  EXPECT_EQ(HexToInt("zz"), 0u);
  EXPECT_EQ(HexToInt64("ffffffffffffffff"), 0xFFFFFFFFFFFFFFFFULL);
  // The 64-bit reader rejects the whole text for one bad character or a seventeenth digit, while
  // HexToInt simply uses the first eight.
  EXPECT_EQ(HexToInt64("12g"), 0u);
  EXPECT_EQ(HexToInt64("00000000000000001"), 0u);  // longer than 16
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('f'), 0);
  // Lower-case digits count as 0 here, although HexToInt accepts them. Two characters are needed,
  // so a lone A gives 0, and a third is ignored.
  EXPECT_EQ(HexToByte("ff"), 0);
  EXPECT_EQ(HexToByte("FF"), 255);
  EXPECT_EQ(HexToByte("A"), 0);
  EXPECT_EQ(HexToByte("1A7"), 0x1A);
  EXPECT_EQ(BinaryToInt("101"), 5u);
  // An unknown character holds its place as a zero bit; skipping it would give 3 instead of 5.
  EXPECT_EQ(BinaryToInt("1x1"), 5u);
  EXPECT_EQ(BinaryToInt(std::string(40, '1')), 0xFFFFFFFFu);
}

// One character is run through three rules. DecodeHexDigit answers -1 for a non-digit, so callers
// can tell it from the digit 0; HexDigitValue gives 0 for both and accepts upper case only.
TEST(Conversions, HexDigitDecoderKeepsEachCaseRule) {
  struct TRow {
    char C;
    int Upper;    // DecodeHexDigit(c, kHexUpperCase)
    int AnyCase;  // DecodeHexDigit(c, kHexAnyCase)
    int Value;    // HexDigitValue(c)
  };
  // The characters / : @ and ` sit just outside the digit and letter ranges in ASCII, where a
  // wrong comparison would show. \xC1 is A with the top bit set and is negative where char is
  // signed.
  const TRow rows[] = {{'0', 0, 0, 0},    {'9', 9, 9, 9},     {'A', 10, 10, 10}, {'F', 15, 15, 15},
                       {'a', -1, 10, 0},  {'f', -1, 15, 0},   {'G', -1, -1, 0},  {'g', -1, -1, 0},
                       {'/', -1, -1, 0},  {':', -1, -1, 0},   {'@', -1, -1, 0},  {'`', -1, -1, 0},
                       {'\0', -1, -1, 0}, {'\xC1', -1, -1, 0}};
  for (const TRow& r : rows) {
    EXPECT_EQ(DecodeHexDigit(r.C, kHexUpperCase), r.Upper) << r.C;
    EXPECT_EQ(DecodeHexDigit(r.C, kHexAnyCase), r.AnyCase) << r.C;
    EXPECT_EQ(HexDigitValue(r.C), r.Value) << r.C;
  }
  for (int v = 0; v < 16; ++v) EXPECT_EQ(DecodeHexDigit(kHexDigits[v], kHexUpperCase), v);
  EXPECT_EQ(std::string_view(kHexDigits), "0123456789ABCDEF");
}

TEST(Conversions, Identifiers) {
  EXPECT_FALSE(IsValidId(0));
  EXPECT_FALSE(IsValidId(-1));
  EXPECT_TRUE(IsValidId(1));
  EXPECT_FALSE(IsLargeId(1899999999));
  EXPECT_TRUE(IsLargeId(1900000000));
  // Size is judged on the unsigned value: -2 stands for 4294967294, which is above the limit of
  // 1900000000.
  EXPECT_TRUE(IsLargeId(-2));

  // Below 1900000000 an identifier is written as its low 16 bits, a hyphen and its high 16 bits,
  // so 65536 * 7 + 3 becomes 00003-00007. From that limit up it is one plain unsigned number. 0
  // and -1 show as number signs.
  struct ToText {
    int32_t Id;
    const char* Text;
  } to_text[] = {{0, "#####-#####"},           {-1, "#####-#####"},
                 {1900000000, "1900000000"},   {65536 * 7 + 3, "00003-00007"},
                 {123 * 65536, "00000-00123"}, {-2, "4294967294"}};
  for (const ToText& c : to_text) EXPECT_EQ(IdToText(c.Id), c.Text) << c.Id;

  // The first part is the low half and the second the high half, parted by a hyphen or a blank; a
  // third part is ignored. A lone number below 1900000000 is taken as the high half, so 123 gives
  // 123 * 65536.
  struct FromText {
    const char* Text;
    int32_t Id;
  } from_text[] = {
      {"00003-00007", 7 * 65536 + 3},
      {"12345 00007", 7 * 65536 + 12345},
      {"123", 123 * 65536},
      {"1900000000", 1900000000},
      {"99999-99999", static_cast<int32_t>(0xFFFFFFFFu)},  // each half clamped to 65535
      {"3-7-9", 7 * 65536 + 3},
      {"-5", 0},
      {"", 0},
      {"junk", 0},
      {"4294967295", -1},
  };
  for (const FromText& c : from_text) EXPECT_EQ(TextToId(c.Text), c.Id) << c.Text;
  // Round trip of ordinary identifiers.
  for (int32_t id : {1, 65535, 65536, 3 + 7 * 65536, 1899999999, 1900000001}) {
    // The values straddle both borders: 65535 and 65536 move from the low to the high half, while
    // 1899999999 is the last one written as a pair (45823-28991).
    EXPECT_EQ(TextToId(IdToText(id)), id) << id;
  }
}

TEST(Conversions, RangesAndCounters) {
  EXPECT_TRUE(InRange(5, 5, 5));
  EXPECT_FALSE(InRange(6, 5, 5));
  EXPECT_EQ(Clamp(5, 10, 3), 10);
  EXPECT_EQ(Clamp(-5, 0, 3), 0);
  EXPECT_EQ(Clamp(2, 0, 3), 2);
  EXPECT_EQ(ClampToByte(-1), 0);
  EXPECT_EQ(ClampToByte(256), 255);
  EXPECT_EQ(ClampToWord(0), 0);
  EXPECT_EQ(ClampToWord(65534), 65534);
  EXPECT_EQ(ClampToWord(65535), 65535);
  // This input needs a 64-bit parameter: cut to 32 bits first, it would become 0 instead of
  // reaching the upper limit.
  EXPECT_EQ(ClampToWord(1LL << 40), 65535);
  EXPECT_EQ(NonNegative(-4), 0);
  EXPECT_EQ(CompareInt(1, 2), 2);
  EXPECT_EQ(CompareInt(2, 1), 1);
  EXPECT_EQ(CompareInt(2, 2), 0);
  // The counter stops at 2000000000. The second addition would pass the int32_t maximum if it were
  // summed in 32 bits before the check.
  int32_t counter = 1999999999;
  AddCapped(counter, 5);
  EXPECT_EQ(counter, 2000000000);
  AddCapped(counter, 2147483647);  // no overflow
  EXPECT_EQ(counter, 2000000000);
  EXPECT_EQ(ChooseStr(true, "a", "b"), "a");
  EXPECT_EQ(ChooseStr(false, "a", "b"), "b");
}

TEST(Conversions, FloatToIntegerAndRounding) {
  EXPECT_EQ(SanitizeFloat(kNaN), 0.0);
  EXPECT_EQ(SanitizeFloat(kInf), 99999999999999.0);
  EXPECT_EQ(SanitizeFloat(-kInf), -99999999999999.0);
  EXPECT_EQ(FloatToInt(kNaN), 0);
  EXPECT_EQ(FloatToInt(-2.9), -2);
  EXPECT_EQ(FloatToInt(1e10), 2147483647);
  EXPECT_EQ(FloatToInt(-1e10), -2147483647 - 1);
  EXPECT_EQ(FloatToInt(kInf), 2147483647);
  EXPECT_EQ(FloatToInt64(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(FloatToInt64(-1e30), std::numeric_limits<int64_t>::min());
  // Infinity is first replaced by 99999999999999, which fits in 64 bits, so it ends up smaller
  // than the finite 1e30, which clamps to the maximum. In FloatToInt the replacement is itself out
  // of range and clamps.
  EXPECT_EQ(FloatToInt64(kInf), 99999999999999LL);
  EXPECT_EQ(ClampFloat(5, 1, 3), 3);
  EXPECT_EQ(ClampFloat(5, 7, 3), 7);  // no correction when hi < lo
  EXPECT_EQ(ClampFloat(kNaN, 1, 3), 1);
  EXPECT_EQ(CompareFloat(1.0, 1.05, 0.1), 0);
  // The sign of the tolerance does not matter; a difference of 0.05 lies within 0.1 either way.
  EXPECT_EQ(CompareFloat(1.0, 1.05, -0.1), 0);
  EXPECT_EQ(CompareFloat(1.2, 1.0, 0.1), 1);
  EXPECT_EQ(CompareFloat(1.0, 1.2, 0.1), 2);

  // Halves go away from zero, so -2.5 becomes -3. A negative number of places acts as 0, and NaN
  // gives 0.
  struct Round {
    double X;
    int N;
    double Expected;
  } rounds[] = {{2.5, 0, 3},      {-2.5, 0, -3},      {2.4, 0, 2},       {1.005, 9, 1.005}, {1.25, 1, 1.3},
                {-1.25, 1, -1.3}, {3.14159, 2, 3.14}, {1e300, 0, 1e300}, {kNaN, 2, 0},      {0.5, -1, 1}};
  for (const Round& c : rounds) EXPECT_DOUBLE_EQ(RoundTo(c.X, c.N), c.Expected) << c.X << "," << c.N;

  // An exact power of ten counts one digit fewer than it is written with: 10 gives 1 and 10.01
  // gives 2. Infinity counts as its replacement of 14 nines.
  struct Digits {
    double X;
    int Digits;
  } digits[] = {{9.99, 1}, {10, 1}, {10.01, 2}, {100, 2}, {100.5, 3}, {-100.5, 3}, {0, 1}, {kInf, 14}};
  for (const Digits& c : digits) EXPECT_EQ(IntPartDigits(c.X), c.Digits) << c.X;
  // The integer part already has more than 3 digits, so it is kept whole and the fraction is cut,
  // not rounded: 12345, not 12346. With 1.23456, one integer digit leaves two decimals.
  EXPECT_DOUBLE_EQ(RoundToDigits(12345.6, 3), 12345);
  EXPECT_DOUBLE_EQ(RoundToDigits(1.23456, 3), 1.23);
  EXPECT_DOUBLE_EQ(RoundToDigits(-1.23556, 3), -1.24);
  EXPECT_EQ(PtToPx(12), 16);
  EXPECT_EQ(PtToPx(-3), 0);
  EXPECT_EQ(PtToPx(1e9), 65535);
}

// Both functions must give the same text apart from the separator. At most 8 decimals and 14
// significant digits appear, which is why 0.1 + 0.2 reads 0,3 and 123456789.123456789 ends in
// ,12346. Trailing zeros are dropped, a value that rounds to zero loses its sign, and the rows
// from 1e15 up use an exponent.
TEST(Conversions, FloatTextsTable) {
  struct Case {
    double X;
    const char* Str;  // FloatToStr
    const char* Dot;  // FloatToStrDot
  } cases[] = {
      {2.0, "2", "2"},
      {0.1, "0,1", "0.1"},
      {12.5, "12,5", "12.5"},
      {-0.125, "-0,125", "-0.125"},
      {3, "3", "3"},
      {1.0 / 3, "0,33333333", "0.33333333"},
      {-2.0 / 3, "-0,66666667", "-0.66666667"},
      {123456789.123456789, "123456789,12346", "123456789.12346"},
      {kInf, "99999999999999", "99999999999999"},
      {-kInf, "-99999999999999", "-99999999999999"},
      {kNaN, "0", "0"},
      {0.0, "0", "0"},
      {-0.0, "0", "0"},
      {0.1 + 0.2, "0,3", "0.3"},
      {100, "100", "100"},
      {1e-9, "0", "0"},
      {-1e-9, "0", "0"},
      {5e-9, "0,00000001", "0.00000001"},
      {0.999999999, "1", "1"},
      {99999999999999.0, "99999999999999", "99999999999999"},
      {12345678901234.56, "12345678901235", "12345678901235"},
      {1e20, "1E20", "1E20"},
      {-1.5e15, "-1,5E15", "-1.5E15"},
      {123456789012345678.0, "1,2345678901235E17", "1.2345678901235E17"},
      {std::numeric_limits<double>::max(), "1,7976931348623E308", "1.7976931348623E308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStr(c.X), c.Str) << c.X;
    EXPECT_EQ(FloatToStrDot(c.X), c.Dot) << c.X;
    EXPECT_LE(FloatToStrDot(c.X).size(), 31u);
  }

  // Rounding looks at the exact binary value: 0.125 is a true tie and goes up to 0,13, but the
  // double for 2.675 lies just below the tie and gives 2,67. Digits beyond the fourteenth are
  // filled with zeros, as in 123456789,12346000. Negative counts act as 0, and -0.004 loses its
  // sign along with its digits.
  struct Dec {
    double X;
    int N;
    const char* Expected;
  } decs[] = {
      {2.5, 2, "2,50"},
      {0.125, 2, "0,13"},
      {2.675, 2, "2,67"},
      {-0.125, 2, "-0,13"},
      {9.995, 2, "9,99"},
      {9.996, 2, "10,00"},
      {0.004, 2, "0,00"},
      {-0.004, 2, "0,00"},
      {-0.005, 2, "-0,01"},
      {0.5, 0, "1"},
      {-0.5, 0, "-1"},
      {0.4, 0, "0"},
      {1.5, -3, "2"},
      {7, 1, "7,0"},
      {999.96, 1, "1000,0"},
      {0.000123, 5, "0,00012"},
      {123456789.123456789, 8, "123456789,12346000"},
      {1.0, 30, "1,000000000000000000"},  // at most 18 decimals
  };
  for (const Dec& c : decs) EXPECT_EQ(FloatToStrDec(c.X, c.N), c.Expected) << c.X << "," << c.N;
  // The last argument strips trailing zeros after the separator, and the separator too if nothing
  // follows it; the zero in 20 belongs to the integer part and stays.
  EXPECT_EQ(FloatToTextSep(2.50, 3, ';', true), "2;5");
  EXPECT_EQ(FloatToTextSep(20.0, 3, '.', true), "20");
}

TEST(Conversions, FixedWidthAndDecimalCount) {
  struct Case {
    double X;
    int I, N;
    const char* Expected;
  } cases[] = {
      {2.5, 3, 2, "002,50"}, {-2.5, 3, 2, "-002,50"}, {123.4, 2, 1, "#3,4"},
      {2.5, 0, 2, "2,50"},   {5, 3, 0, "005"},        {-5, 3, 0, "-005"},
      {12345, 3, 0, "#45"},  {-123.4, 2, 1, "#23,4"}, {kNaN, 2, 1, "00,0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStrFixed(c.X, c.I, c.N), c.Expected) << c.X << "," << c.I << "," << c.N;
  }
  EXPECT_EQ(DecimalCount(2.0), 0);
  EXPECT_EQ(DecimalCount(2.25), 2);
  EXPECT_EQ(DecimalCount(1.0 / 3), 8);
}

TEST(Conversions, PlatformFormatter) {
  EXPECT_EQ(FloatToText(1234.5678, 6, 2, false), "1234,57");
  // Four integer digits exceed the precision of 3, so the text switches to an exponent although
  // none was requested.
  EXPECT_EQ(FloatToText(1234.5678, 3, 2, false), "1,23E3");
  // With the exponent form requested, the first number sets the significant digits and the second
  // the least number of exponent digits, giving five digits and E+003.
  EXPECT_EQ(FloatToText(1234.5678, 5, 3, true), "1,2346E+003");
  EXPECT_EQ(FloatToText(-0.00012, 2, 2, true), "-1,2E-04");
  EXPECT_EQ(FloatToText(0, 3, 1, true), "0,00E+0");
  EXPECT_EQ(FloatToText(kNaN, 14, 2, false), "0,00");
}

// Random values against the standard formatter: below 1e5 with at most 8 decimals the 14-digit limit never
// applies, so both must agree digit for digit (apart from the separator).
TEST(Conversions, FloatTextsAgreeWithStandardFixed) {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> values(-1e5, 1e5);
  for (int i = 0; i < 20000; ++i) {
    const double x = values(random);
    // Gives 0 to 8 decimals.
    const int n = static_cast<int>(random() % 9);
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, n);
    // to_chars writes no terminating zero, so the string is built from the start and end pointers.
    std::string expected(buf, r.ptr);
    // The standard formatter keeps the minus on a value that rounds to zero, such as -0.00, but
    // FloatToTextSep does not, so it is removed before comparing.
    if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
    std::string dot = FloatToTextSep(x, n, '.', false);
    // ASSERT ends the test at the first mismatch, so one fault does not repeat over thousands of
    // rounds.
    ASSERT_EQ(dot, expected) << x << " with " << n;
    // And the text reads back to the value shown.
    EXPECT_NEAR(StrToFloat(FloatToStrDec(x, n)), std::stod(expected), 1e-9) << x;
  }
}

// Arbitrary bytes never fault any reader, and the integer readers stay in their ranges.
TEST(Conversions, ArbitraryTextsReadSafely) {
  std::mt19937 random(7);
  // Mixes number characters, separators and letters of the keywords, so that random texts often
  // get partway through a parser. The bytes \xff and \x80 are negative where char is signed.
  const std::string alphabet = "0123456789+-eE.,  xXaAfF-#\t\xff\x80TRUEfalseINACacti";
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 39, so empty texts occur too.
    std::string text(random() % 40, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const double x = StrToFloat(text);
    EXPECT_TRUE(std::isfinite(x)) << text;
    EXPECT_LE(std::fabs(x), std::numeric_limits<double>::max());
    // Held in a wider type than a byte, so the range check below can see a value outside 0 to 255.
    const int32_t byte = StrToByte(text);
    EXPECT_TRUE(byte >= 0 && byte <= 255) << text;
    const int32_t word = StrToWord(text);
    EXPECT_TRUE(word >= 0 && word <= 65535) << text;
    (void)StrToInt64(text);
    (void)TextToId(text);
    (void)HexToInt(text);
    (void)HexToInt64(text);
    (void)BinaryToInt(text);
    (void)StrToBool(text);
  }
}
