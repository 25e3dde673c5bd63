#include "kernel/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "kernel/hooks.h"
#include "testing/values.h"

namespace {

TBuffer* Filled(TBuffer& b, std::string_view s) {
  b.SetAsStr(s);
  return &b;
}

// Derived classes: one keeps the plain CreateLike, one makes its own kind.
class PlainFamily : public TBuffer {
 public:
  using TBuffer::TBuffer;
};
class OwnFamily : public TBuffer {
 public:
  using TBuffer::TBuffer;
  std::unique_ptr<TBuffer> CreateLike(uint32_t capacity, uint32_t grow_step) const override {
    return std::make_unique<OwnFamily>(capacity, grow_step);
  }
};

// Releases a pending injected failure whatever the test outcome.
struct FailureScope {
  FailureScope(int count, int skip = 0) { FailAllocations(count, skip); }
  ~FailureScope() { FailAllocations(0); }
};

}  // namespace

TEST(Buffer, GrowthFollowsRoundingMinimumAndStep) {
  struct Case {
    uint32_t Min, Step, GrowTo, Capacity, Cleared;
  } cases[] = {
      {128, 64, 160, 192, 128},  // stepped up to the next multiple of 64; Clear gives back down to 128
      {128, 64, 100, 128, 128},  // fits: no reallocation
      {128, 64, 192, 192, 128},  // already a multiple
      {0, 0, 100, 116, 0},       // no step: the rounded size
      {0, 0, 1, 17, 0},         {16, 1000, 17, 1016, 16},  // step rounded to 1016 by the hook
      {0, 64, 1, 64, 0},                                   // rounded 17 stepped to 64
  };
  for (const Case& c : cases) {
    TBuffer b(c.Min, c.Step);
    EXPECT_EQ(b.Capacity(), c.Min);
    ASSERT_TRUE(b.SetSize(c.GrowTo));
    EXPECT_EQ(b.Size(), c.GrowTo);
    EXPECT_EQ(b.Capacity(), c.Capacity) << c.Min << "/" << c.Step << " -> " << c.GrowTo;
    ASSERT_TRUE(b.Clear());
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Capacity(), c.Cleared);
  }
}

TEST(Buffer, LargeBuffersGrowByHalfTheirSizeSoFillingCopiesLittle) {
  TBuffer b(0, 4096);
  const std::string piece(4096, 'x');
  int moves = 0;
  uint32_t capacity = b.Capacity();
  while (b.Size() < (64u << 20)) {
    ASSERT_TRUE(b.AppendStr(piece));
    if (b.Capacity() != capacity) ++moves;
    capacity = b.Capacity();
  }
  EXPECT_LT(moves, 16 + 40);  // steps up to 64 KiB, then about 20 geometric ones (fixed steps: 16384)
  EXPECT_LE(b.Capacity(), (64u << 20) + (32u << 20));
  EXPECT_EQ(b.View().find_first_not_of('x'), std::string_view::npos);
}

TEST(Buffer, AppendsGrowInStepsAndKeepContent) {
  TBuffer b(16, 32);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string piece = std::to_string(i) + ";";
    ASSERT_TRUE(b.AppendStr(piece));
    expected += piece;
  }
  EXPECT_EQ(Content(b), expected);
  EXPECT_EQ(b.Capacity() % 32, 0u);
  EXPECT_GE(b.Capacity(), b.Size());
  b.AppendByte('x');
  b.AppendCRLF();
  b.AppendTabStr("ab");
  b.AppendTabByte('c');
  b.AppendFill('z', 3);
  b.AppendFill('z', -1);
  b.AppendPStr("hi");
  EXPECT_EQ(Content(b), expected + "x\r\n\tab\tczzz\x02hi");
}

TEST(Buffer, PositionRulesOfAppendResizeAndShrink) {
  TBuffer b(64, 0);
  Filled(b, "abcdef");
  b.Seek(3);
  EXPECT_TRUE(b.Append("", 0));
  EXPECT_EQ(b.Position(), 3u);  // nothing appended: position kept
  EXPECT_TRUE(b.AppendStr("g"));
  EXPECT_EQ(b.Position(), 0u);  // an append rewinds
  b.Seek(100);
  EXPECT_EQ(b.Position(), 7u);  // Seek stops at the size
  b.Seek(5);
  EXPECT_TRUE(b.Shrink(false));
  EXPECT_EQ(b.Position(), 5u);   // Shrink keeps the position
  EXPECT_EQ(b.Capacity(), 64u);  // not below the minimum capacity
  EXPECT_FALSE(b.Shrink(true));  // not empty
  b.Seek(5);
  EXPECT_TRUE(b.Resize(7, false));
  EXPECT_EQ(b.Position(), 0u);  // Resize rewinds
  EXPECT_FALSE(b.Resize(2147483648u, false));
  EXPECT_EQ(Content(b), "abcdefg");

  TBuffer big(0, 0);
  big.SetSize(1000);
  big.SetSize(10);
  big.Seek(10);
  EXPECT_TRUE(big.Shrink(false));
  EXPECT_EQ(big.Capacity(), 26u);
  EXPECT_EQ(big.Position(), 10u);
}

TEST(Buffer, AppendFromOwnContentAcrossReallocation) {
  TBuffer b(16, 0);
  Filled(b, "0123456789ABCDEF");
  ASSERT_EQ(b.Capacity(), 16u);
  ASSERT_TRUE(b.Append(b.Data() + 4, 8));  // forces a new block: the source moves with it
  EXPECT_EQ(Content(b), "0123456789ABCDEF456789AB");
  ASSERT_TRUE(b.AppendBuffer(&b));
  EXPECT_EQ(Content(b), "0123456789ABCDEF456789AB0123456789ABCDEF456789AB");
  TBuffer c(16, 0);
  Filled(c, "abcdefghijklmnop");
  ASSERT_TRUE(c.WriteAt(c.Data(), 16, 10));  // grows and copies from the old place
  EXPECT_EQ(Content(c), "abcdefghijabcdefghijklmnop");
  ASSERT_TRUE(c.AppendPStr(c.View().substr(0, 3)));
  EXPECT_EQ(Content(c), std::string("abcdefghijabcdefghijklmnop\x03"
                                    "abc"));
  ASSERT_TRUE(c.AppendTabStr(c.View().substr(0, 2)));
  EXPECT_EQ(Content(c).substr(30), "\tab");
  ASSERT_TRUE(c.SetAsStr(c.View().substr(2, 4)));
  EXPECT_EQ(Content(c), "cdef");
}

TEST(Buffer, InsertAtPosition) {
  TBuffer b(0, 0);
  Filled(b, "abcdef");
  b.Seek(6);  // at the end: an append, position 0
  ASSERT_TRUE(b.InsertStr("XY"));
  EXPECT_EQ(Content(b), "abcdefXY");
  EXPECT_EQ(b.Position(), 0u);
  b.Seek(2);  // inside: the position points at the inserted bytes
  ASSERT_TRUE(b.InsertStr("123"));
  EXPECT_EQ(Content(b), "ab123cdefXY");
  EXPECT_EQ(b.Position(), 2u);
  ASSERT_TRUE(b.InsertChars('-', 2));
  EXPECT_EQ(Content(b), "ab--123cdefXY");
  ASSERT_TRUE(b.InsertChars('-', 0));
  ASSERT_TRUE(b.Insert(nullptr, 0));
  b.Seek(0);
  ASSERT_TRUE(b.Insert(b.Data() + 4, 3));  // from its own content, which the insertion moves
  EXPECT_EQ(Content(b), "123ab--123cdefXY");
}

TEST(Buffer, OverwriteWriteAtAndBytes) {
  TBuffer b(0, 0);
  Filled(b, "abcdef");
  EXPECT_TRUE(b.Overwrite("XY", 2, 4));
  EXPECT_FALSE(b.Overwrite("XY", 2, 5));
  EXPECT_FALSE(b.Overwrite("XY", 2, 0xFFFFFFFFu));
  EXPECT_EQ(Content(b), "abcdXY");
  EXPECT_TRUE(b.WriteAt("123", 3, 5));
  EXPECT_EQ(Content(b), "abcdX123");
  EXPECT_TRUE(b.SetByteAt('!', 0));
  EXPECT_FALSE(b.SetByteAt('!', 8));
  EXPECT_EQ(Content(b), "!bcdX123");
  b.ZeroFill();
  EXPECT_EQ(Content(b), std::string(8, '\0'));
}

TEST(Buffer, DeleteAndCutTable) {
  struct Case {
    uint32_t From, To;
    bool Result;
    const char* Left;
    const char* Cut;  // nullptr: no buffer
  } cases[] = {
      {2, 5, true, "0156789", "234"},      {0, 10, true, "", "0123456789"},
      {7, 100, true, "0123456", nullptr},  {5, 5, true, "0123456789", nullptr},
      {6, 3, true, "0123456789", nullptr}, {10, 12, true, "0123456789", nullptr},
      {9, 10, true, "012345678", "9"},
  };
  for (const Case& c : cases) {
    TBuffer a(0, 0);
    Filled(a, "0123456789");
    a.Seek(4);
    EXPECT_EQ(a.DeleteRange(c.From, c.To, true), c.Result);
    EXPECT_EQ(Content(a), c.Left) << c.From << ".." << c.To;

    TBuffer b(0, 0);
    Filled(b, "0123456789");
    std::unique_ptr<TBuffer> cut = b.CutRange(c.From, c.To, false);
    if (c.Cut == nullptr) {
      EXPECT_EQ(cut, nullptr) << c.From << ".." << c.To;
      EXPECT_EQ(Content(b), "0123456789");
    } else {
      ASSERT_NE(cut, nullptr);
      EXPECT_EQ(Content(*cut), c.Cut);
      EXPECT_EQ(Content(b), c.Left);
      EXPECT_EQ(b.Position(), 0u);
    }
  }
}

TEST(Buffer, CutIntoDestinationsAndStrings) {
  TBuffer b(0, 0), dest(0, 0);
  Filled(b, "key=value;next");
  Filled(dest, "old");
  EXPECT_FALSE(b.CutRangeInto(3, 100, &dest, false));  // outside: neither buffer changes
  EXPECT_EQ(Content(dest), "old");
  EXPECT_FALSE(b.CutRangeInto(3, 3, &dest, false));
  EXPECT_FALSE(b.CutRangeInto(0, 3, nullptr, false));
  EXPECT_FALSE(b.CutRangeInto(0, 3, &b, false));
  EXPECT_TRUE(b.CutUntilCharInto(0, '=', &dest, false));
  EXPECT_EQ(Content(dest), "key=");
  EXPECT_EQ(Content(b), "value;next");
  std::unique_ptr<TBuffer> part = b.CutUntilChar(0, ';', true);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(Content(*part), "value;");
  EXPECT_EQ(b.CutUntilChar(0, ';', true), nullptr);
  EXPECT_FALSE(b.CutUntilCharInto(0, ';', &dest, true));

  std::string s = "stale";
  Filled(b, "ab|cd|ef");
  EXPECT_TRUE(b.CutStrUntilChar(3, '|', s, false));
  EXPECT_EQ(s, "cd|");
  EXPECT_EQ(Content(b), "ab|ef");
  EXPECT_FALSE(b.CutStrUntilChar(0, '#', s, false));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(b.CutStr(1, 2, s, false));
  EXPECT_EQ(s, "b|");
  EXPECT_EQ(Content(b), "aef");
  EXPECT_TRUE(b.CutStr(1, 100, s, false));
  EXPECT_EQ(s, "ef");
  EXPECT_FALSE(b.CutStr(1, 1, s, false));
  EXPECT_FALSE(b.CutStr(0, 0, s, false));

  std::string line(300, 'x');
  Filled(b, line + "|rest");
  EXPECT_TRUE(b.CutStrUntilChar(0, '|', s, false));
  EXPECT_EQ(s.size(), 255u);  // the first 255 bytes; the whole range is removed
  EXPECT_EQ(Content(b), "rest");
  Filled(b, line);
  EXPECT_TRUE(b.CutStr(0, 1000, s, false));
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(b.Size(), 45u);
}

TEST(Buffer, ReadsPastTheEndFailAndKeepThePosition) {
  TBuffer b(0, 0);
  Filled(b, "abcdef");
  b.Seek(4);
  char out[8] = {};
  uint8_t byte = 7;
  std::string s = "stale";
  EXPECT_FALSE(b.Read(out, 3));
  EXPECT_EQ(b.Position(), 4u);
  EXPECT_TRUE(b.Read(out, 0));
  EXPECT_FALSE(b.ReadAt(out, 2, 5));
  EXPECT_FALSE(b.ReadAt(out, 1, 0xFFFFFFFFu));
  EXPECT_FALSE(b.GetByteAt(byte, 6));
  EXPECT_EQ(byte, 0);
  EXPECT_FALSE(b.ReadPStr(s, 255));  // length byte 'e' (101) but only one more byte
  EXPECT_EQ(b.Position(), 4u);
  EXPECT_EQ(b.ReadUntilAsBuffer('#'), nullptr);
  EXPECT_EQ(b.Position(), 4u);
  EXPECT_TRUE(b.Read(out, 2));
  EXPECT_EQ(std::string(out, 2), "ef");
  EXPECT_FALSE(b.ReadByte(byte));
  EXPECT_EQ(byte, 0);
  EXPECT_FALSE(b.ReadStrUntil(s, 0));
  EXPECT_EQ(s, "");
  EXPECT_EQ(b.Position(), 6u);
  EXPECT_TRUE(b.ReadAt(out, 3, 0));
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_TRUE(b.GetByteAt(byte, 5));
  EXPECT_EQ(byte, 'f');
}

TEST(Buffer, ReadingTexts) {
  TBuffer b(0, 0);
  std::string line(300, 'a');
  Filled(b, line + "\nnext");
  std::string s;
  ASSERT_TRUE(b.ReadStrUntil(s, '\n'));
  EXPECT_EQ(s, std::string(255, 'a'));
  EXPECT_EQ(b.Position(), 301u);  // past the terminator
  ASSERT_TRUE(b.ReadStrUntil(s, '\n'));
  EXPECT_EQ(s, "next");
  EXPECT_EQ(b.Position(), b.Size());

  b.Reset();
  b.AppendPStr("hello");
  b.AppendPStr(std::string(300, 'q'));  // the length byte says 255
  b.AppendStr("\x03xy");                // announces 3, holds 2
  ASSERT_TRUE(b.ReadPStr(s, 3));
  EXPECT_EQ(s, "hel");
  EXPECT_EQ(b.Position(), 6u);
  ASSERT_TRUE(b.ReadPStr(s, 255));
  EXPECT_EQ(s, std::string(255, 'q'));
  EXPECT_FALSE(b.ReadPStr(s, 255));
  EXPECT_EQ(b.Position(), 262u);

  Filled(b, "name=value");
  std::unique_ptr<TBuffer> name = b.ReadUntilAsBuffer('=');
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Content(*name), "name");
  EXPECT_EQ(b.Position(), 5u);
  TBuffer rest(0, 0);
  EXPECT_TRUE(b.ReadToBuffer(&rest, 3));
  EXPECT_EQ(Content(rest), "val");
  EXPECT_TRUE(b.ReadToBuffer(&rest, 0));  // the rest
  EXPECT_EQ(Content(rest), "value");
  EXPECT_EQ(b.Position(), b.Size());
  EXPECT_FALSE(b.ReadToBuffer(nullptr, 1));
  b.Seek(0);
  std::unique_ptr<TBuffer> empty = b.ReadUntilAsBuffer('n');
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Size(), 0u);
  EXPECT_EQ(b.Position(), 1u);

  struct Range {
    uint32_t From, To;
    bool Ok;
    const char* Text;
  } ranges[] = {{0, 4, true, "name"}, {5, 100, true, "value"}, {3, 3, false, ""},
                {4, 2, false, ""},    {0, 256, false, ""},     {10, 12, false, ""}};
  for (const Range& r : ranges) {
    EXPECT_EQ(b.GetStrRange(s, r.From, r.To), r.Ok) << r.From << ".." << r.To;
    EXPECT_EQ(s, r.Text);
  }
  Filled(b, line);
  b.Seek(7);
  ASSERT_TRUE(b.GetAsStr(s));
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(b.Position(), 300u);
}

TEST(Buffer, Searching) {
  TBuffer b(0, 0);
  Filled(b, "aaab");
  uint32_t at = 99;
  EXPECT_TRUE(b.FindStr("aab", 0, true, at));
  EXPECT_EQ(at, 1u);
  struct Case {
    const char* Content;
    const char* Text;
    uint32_t From;
    bool CaseSensitive, Found;
    uint32_t At;
  } cases[] = {
      {"Hello World", "WORLD", 0, false, true, 6},
      {"Hello World", "WORLD", 0, true, false, 0},
      {"Hello World", "o", 5, true, true, 7},
      {"Hello World", "", 0, true, false, 0},
      {"abc", "abcd", 0, true, false, 0},
      {"abc", "c", 3, true, false, 0},
      {"x[y", "{", 0, false, false, 0},
      {"x\xe9y", "\xc9", 0, false, false, 0},
      {"abcabc", "ABC", 1, false, true, 3},
      // Texts whose start repeats inside them: the search without letter case falls back on what it
      // already matched instead of starting over.
      {"aaaB", "AAB", 0, false, true, 1},
      {"abaAbAbac", "ABABAC", 0, false, true, 3},
      {"abaababa", "ABABA", 1, false, true, 3},
      {"aAaA", "aa", 3, false, false, 0},
      {"aAaA", "aa", 2, false, true, 2},
  };
  for (const Case& c : cases) {
    Filled(b, c.Content);
    at = 99;
    EXPECT_EQ(b.FindStr(c.Text, c.From, c.CaseSensitive, at), c.Found) << c.Content << " / " << c.Text;
    EXPECT_EQ(at, c.At);
  }
  Filled(b, "a;b;c");
  EXPECT_TRUE(b.FindChar(';', 2, at));
  EXPECT_EQ(at, 3u);
  EXPECT_FALSE(b.FindChar('#', 0, at));
  EXPECT_EQ(at, 0u);
  b.Reset();
  EXPECT_FALSE(b.FindChar('a', 0, at));
}

// The search scans sixteen places at a time on probe bytes of the text, checks the text where they hold,
// adds probes where checks keep failing and ends on a linear walk past its budget: every road must find the
// first place a plain scan finds. Places around the scan's blocks and its tail, texts at the very end,
// letters against their neighbours ("@", "[", "`", "{") and high bytes, buffers that nearly repeat the text
// (each probe added, then the walk), and a text starting at the last possible place.
TEST(Buffer, SearchFindsWhatAPlainScanFinds) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const auto plain = [&](const std::string& hay, const std::string& text, size_t from, bool exact) {
    for (size_t p = from; p + text.size() <= hay.size(); ++p) {
      size_t k = 0;
      while (k < text.size() && (exact ? hay[p + k] == text[k] : fold(hay[p + k]) == fold(text[k]))) ++k;
      if (k == text.size()) return static_cast<int64_t>(p);
    }
    return int64_t{-1};
  };
  std::string periodic;
  for (int i = 0; i < 100; ++i) periodic += "ab";
  struct TCase {
    std::string Hay;
    std::string Text;
    size_t From = 0;
  };
  std::vector<TCase> cases;
  for (size_t size : {1, 2, 15, 16, 17, 31, 32, 33, 47, 100}) {
    for (size_t at : {size_t{0}, size / 2, size - 1}) {
      std::string hay(size, 'x');
      hay[at] = 'q';
      cases.push_back({hay, "q"});
      cases.push_back({hay, "Q"});
      if (at + 2 <= size) {
        hay[at + 1 < size ? at + 1 : at] = 'R';
        cases.push_back({hay, "qr"});
        cases.push_back({hay, "qR", at});
        cases.push_back({hay, "qR", at + 1});
      }
    }
    cases.push_back({std::string(size, 'a'), std::string(size, 'A')});
    cases.push_back({std::string(size, 'a') + "b", std::string(size, 'a') + "B"});
  }
  for (const char* letters : {"@`[{", "AZaz", "\xe9\xc9\xff\x80", "a\0A"})
    for (const char* text : {"@", "`", "[", "{", "a", "Z", "\xc9", "\xe9", "z@", "A\0"})
      cases.push_back({std::string(letters, 4) + std::string(20, ' ') + std::string(letters, 4), text});
  // Buffers of 40,000 bytes that nearly repeat the text: checks fail late everywhere, at one byte or at
  // several, before the text stands near the end (or nowhere).
  const std::string ab_buffer = [] {
    std::string h;
    while (h.size() < 40000) h += "ab";
    return h;
  }();
  for (const std::string& text :
       {periodic + "aa", periodic.substr(0, 100) + "aa" + periodic.substr(0, 100), std::string("aabab"),
        std::string("abababb"),
        periodic.substr(0, 50) + "aa" + periodic.substr(0, 50) + "bb" + periodic.substr(0, 50)}) {
    cases.push_back({ab_buffer, text});
    std::string hay = ab_buffer;
    hay.replace(hay.size() - text.size() - 3, text.size(), text);
    cases.push_back({hay, text});
    std::string upper = text;
    for (char& c : upper) c = fold(c);
    cases.push_back({hay, upper});
  }
  // A buffer that repeats the text but for a byte every 150: checks fail at every distance, so probes do not
  // help and the search ends on its linear walk.
  std::string flawed = ab_buffer;
  for (size_t at = 1; at < flawed.size(); at += 150) flawed[at] = 'a';
  cases.push_back({flawed, periodic});
  flawed.replace(flawed.size() - periodic.size() - 7, periodic.size(), periodic);
  cases.push_back({flawed, periodic});
  cases.push_back({flawed, periodic, flawed.size() - periodic.size() - 7});
  // Random texts made of a short unit repeated (some with one letter changed in the middle) against buffers
  // that repeat the unit with a flaw in every stretch of the text's length: the checks fail at every distance
  // until the search goes over to its linear walk; some with the text planted near the end.
  std::mt19937 random(7);
  for (int round = 0; round < 16; ++round) {
    std::string unit;
    const size_t unit_length = 1 + random() % 4;
    for (size_t k = 0; k < unit_length; ++k) unit += "abAB"[random() % (round % 2 == 0 ? 2 : 4)];
    std::string text;
    while (text.size() < 20 + random() % 60) text += unit;
    if (round % 4 == 1) text[text.size() / 2] = text[text.size() / 2] == 'a' ? 'b' : 'a';
    std::string hay;
    while (hay.size() < 200000) hay += unit;
    // A flaw in every stretch of the text's length: a letter the unit does not have there.
    for (size_t at = random() % 10; at < hay.size(); at += text.size() / 2 + random() % (text.size() / 2))
      hay[at] = hay[at] == 'a' || hay[at] == 'A' ? 'b' : 'a';
    if (round % 3 != 0) hay.replace(hay.size() - text.size() - random() % 40, text.size(), text);
    cases.push_back({hay, text});
  }
  std::string last_place(100000, 'a');
  last_place.replace(last_place.size() - 16, 16, "aaaaaaaaaaaaaaab");
  cases.push_back({last_place, "aaaaaaaaaaaaaaab"});
  cases.push_back({last_place, "AAAAAAAAAAAAAAAB"});
  cases.push_back({last_place, "AAAAAAAAAAAAAAAB", last_place.size() - 16});
  cases.push_back({last_place, "AAAAAAAAAAAAAAAB", last_place.size() - 15});
  TBuffer b(0, 0);
  for (const TCase& c : cases) {
    Filled(b, c.Hay);
    for (bool exact : {true, false}) {
      uint32_t at = 99;
      const int64_t expected = plain(c.Hay, c.Text, c.From, exact);
      const bool found = b.FindStr(c.Text, static_cast<uint32_t>(c.From), exact, at);
      EXPECT_EQ(found ? static_cast<int64_t>(at) : -1, expected)
          << c.Hay.substr(0, 40) << " (" << c.Hay.size() << " bytes) / " << c.Text.substr(0, 40) << " from "
          << c.From << (exact ? " exact" : " without case");
    }
  }
}

TEST(Buffer, WholeBufferOperations) {
  TBuffer a(32, 16), b(64, 0);
  Filled(a, "first");
  Filled(b, "second");
  a.Seek(2);
  const uint8_t* a_block = a.Data();
  a.Swap(&b);
  EXPECT_EQ(Content(a), "second");
  EXPECT_EQ(Content(b), "first");
  EXPECT_EQ(b.Position(), 2u);
  EXPECT_EQ(b.Data(), a_block);
  EXPECT_EQ(a.MinCapacity(), 32u);  // stays with the object
  a.Swap(nullptr);
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_TRUE(a.Equals(nullptr));
  EXPECT_FALSE(b.Equals(nullptr));
  Filled(a, "first");
  EXPECT_TRUE(a.Equals(&b));
  std::unique_ptr<TBuffer> copy = b.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Equals(&b));
  EXPECT_EQ(copy->GrowStep(), b.GrowStep());  // the grow step stayed with b through the swap
  TBuffer dest(0, 0);
  Filled(dest, ">");
  b.Seek(1);
  EXPECT_TRUE(b.CopyAllTo(&dest));
  EXPECT_EQ(Content(dest), ">first");
  EXPECT_EQ(b.Position(), b.Size());
  EXPECT_FALSE(b.CopyAllTo(nullptr));
}

TEST(Buffer, TakeBufferBothWays) {
  // Room here: appended.
  TBuffer a(64, 0), b(0, 0);
  Filled(a, "head-");
  Filled(b, "tail");
  EXPECT_TRUE(a.TakeBuffer(&b, false));
  EXPECT_EQ(Content(a), "head-tail");
  EXPECT_EQ(b.Size(), 0u);
  // No room here but room in the other: inserted there and the blocks exchanged.
  TBuffer small(0, 0), large(256, 0);
  Filled(small, "head-");
  ASSERT_TRUE(large.SetAsStr(std::string(40, 't')));
  ASSERT_TRUE(large.Reserve(256));
  const uint8_t* large_block = large.Data();
  EXPECT_TRUE(small.TakeBuffer(&large, false));
  EXPECT_EQ(Content(small), "head-" + std::string(40, 't'));
  EXPECT_EQ(small.Data(), large_block);
  EXPECT_EQ(large.Size(), 0u);
  // Nil, empty and itself.
  EXPECT_TRUE(a.TakeBuffer(nullptr, true));
  EXPECT_TRUE(a.TakeBuffer(&b, true));
  EXPECT_FALSE(a.TakeBuffer(&a, true));
  EXPECT_EQ(Content(a), "head-tail");
  // A failed take keeps the other's content unless the caller asked to empty it.
  TBuffer full(16, 0), other(16, 0);
  Filled(full, std::string(16, 'f'));
  Filled(other, std::string(16, 'o'));
  {
    FailureScope fail(3);
    EXPECT_FALSE(full.TakeBuffer(&other, false));
    EXPECT_EQ(Content(other), std::string(16, 'o'));
    EXPECT_FALSE(full.TakeBuffer(&other, true));
    EXPECT_EQ(other.Size(), 0u);
  }
  EXPECT_EQ(Content(full), std::string(16, 'f'));
}

TEST(Buffer, InjectedAllocationFailureLeavesTheBufferUnchanged) {
  using Op = std::function<bool(TBuffer&)>;
  struct Case {
    const char* Name;
    Op Run;
  } cases[] = {
      {"Append", [](TBuffer& b) { return b.AppendStr(std::string(100, 'n')); }},
      {"AppendPStr", [](TBuffer& b) { return b.AppendPStr(std::string(100, 'n')); }},
      {"AppendFill", [](TBuffer& b) { return b.AppendFill('f', 100); }},
      {"Insert", [](TBuffer& b) { return b.InsertStr(std::string(100, 'n')); }},
      {"WriteAt", [](TBuffer& b) { return b.WriteAt("x", 1, 200); }},
      {"SetSize", [](TBuffer& b) { return b.SetSize(500); }},
      {"SetAsStr", [](TBuffer& b) { return b.SetAsStr(std::string(100, 'n')); }},
      {"Reserve", [](TBuffer& b) { return b.Reserve(1000); }},
      {"Self", [](TBuffer& b) { return b.AppendBuffer(&b) && b.AppendBuffer(&b) && b.AppendBuffer(&b); }},
      {"Clone", [](TBuffer& b) { return b.Clone() != nullptr; }},
      {"CutRange", [](TBuffer& b) { return b.CutRange(0, 4, false) != nullptr; }},
  };
  for (const Case& c : cases) {
    TBuffer b(16, 0);
    Filled(b, "0123456789ABCDEF");  // full: any growth needs a new block
    b.Seek(3);
    const uint8_t* block = b.Data();
    const uint32_t capacity = b.Capacity();
    {
      FailureScope fail(3);
      EXPECT_FALSE(c.Run(b)) << c.Name;
    }
    EXPECT_EQ(Content(b), "0123456789ABCDEF") << c.Name;
    EXPECT_EQ(b.Position(), 3u) << c.Name;
    EXPECT_EQ(b.Capacity(), capacity) << c.Name;
    EXPECT_EQ(b.Data(), block) << c.Name;
  }
  // Shrinking keeps the old storage when the fitted block cannot be had.
  TBuffer s(0, 0);
  s.SetSize(1000);
  s.SetSize(10);
  const uint8_t* block = s.Data();
  {
    FailureScope fail(1);
    EXPECT_FALSE(s.Shrink(false));
  }
  EXPECT_EQ(s.Capacity(), 1016u);
  EXPECT_EQ(s.Data(), block);
  EXPECT_EQ(s.Size(), 10u);
  // A deletion whose storage give-back fails still deletes.
  TBuffer d(0, 0);
  Filled(d, std::string(100, 'd'));
  {
    FailureScope fail(1);
    EXPECT_TRUE(d.DeleteRange(10, 100, true));
  }
  EXPECT_EQ(d.Size(), 10u);
  // A first allocation that fails gives an empty buffer that grows later.
  std::unique_ptr<TBuffer> late;
  {
    FailureScope fail(1);
    late = std::make_unique<TBuffer>(1000, 0);
  }
  EXPECT_EQ(late->Capacity(), 0u);
  EXPECT_TRUE(late->AppendStr("grows"));
  EXPECT_EQ(Content(*late), "grows");
}

TEST(Buffer, SizeOverflowIsAFault) {
  TBuffer b(0, 0);
  Filled(b, "abc");
  EXPECT_THROW(b.WriteAt("xyz", 3, 0xFFFFFFFEu), EKernelFault);
  EXPECT_THROW(b.AppendFill('x', 1LL << 32), EKernelFault);
  EXPECT_THROW(b.InsertChars('x', 1LL << 33), EKernelFault);
  EXPECT_EQ(Content(b), "abc");
  // Large but representable sizes are refused without a fault.
  EXPECT_FALSE(b.Reserve(0));
  EXPECT_FALSE(b.Reserve(0x80000000u));
  EXPECT_FALSE(b.SetSize(0xFFFFFFFFu));
  EXPECT_EQ(Content(b), "abc");
}

TEST(Buffer, CreateLikeFollowsTheFamily) {
  PlainFamily plain(0, 0);
  OwnFamily own(0, 0);
  Filled(plain, "abc");
  Filled(own, "abc");
  std::unique_ptr<TBuffer> a = plain.Clone();
  std::unique_ptr<TBuffer> b = own.Clone();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(typeid(*a), typeid(TBuffer));
  EXPECT_EQ(typeid(*b), typeid(OwnFamily));
  std::unique_ptr<TBuffer> c = own.CutRange(0, 1, false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(typeid(*c), typeid(OwnFamily));
  std::unique_ptr<TBuffer> d = TBuffer::CreateFromBytes("xyz", 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Content(*d), "xyz");
  EXPECT_EQ(d->GrowStep(), 19u);
  EXPECT_EQ(TBuffer::CreateFromBytes(nullptr, 3), nullptr);
}

TEST(BufferList, GlobalListStatisticsAndCompaction) {
  // Buffers that live on past their test (statics of the library or of other tests) are compacted first, so
  // that the compaction below changes only this test's buffers and the counts before and after compare.
  CompactAllBuffers();
  const int32_t blocks = MemBlockCount();
  const int32_t bytes = MemByteCount();
  const TBufferStatistics before = BufferStatistics();
  {
    TBuffer a(0, 0);
    Filled(a, "12345");
    auto b = std::make_unique<TBuffer>(256, 0);
    Filled(*b, "xy");
    EXPECT_EQ(FirstBuffer(), b.get());  // most recent first
    EXPECT_EQ(FirstBuffer()->Next(), &a);
    TBufferStatistics s = BufferStatistics();
    EXPECT_EQ(s.Count, before.Count + 2);
    EXPECT_EQ(s.Size, before.Size + 7);
    EXPECT_EQ(s.Capacity, before.Capacity + a.Capacity() + 256);
    b.reset();
    EXPECT_EQ(FirstBuffer(), &a);
    EXPECT_EQ(BufferStatistics().Count, before.Count + 1);

    a.SetSize(2000);
    a.SetSize(3);
    a.Seek(2);
    static int idle_calls;
    idle_calls = 0;
    {
      TScopedHook idle(IdleHook, [] { ++idle_calls; });
      EXPECT_TRUE(CompactAllBuffers());
    }
    EXPECT_EQ(a.Capacity(), 19u);
    EXPECT_EQ(a.Position(), 2u);
    EXPECT_EQ(idle_calls, BufferStatistics().Count);
  }
  EXPECT_EQ(BufferStatistics().Count, before.Count);
  EXPECT_EQ(MemBlockCount(), blocks);  // every block given back
  EXPECT_EQ(MemByteCount(), bytes);
  EXPECT_FALSE(BufferListLock.Held());
  EXPECT_FALSE(QueueLinkLock.Held());
}

// Random sequences of edits against a plain string model of content and read position; small grow steps
// force many reallocations, sources are often taken from the buffer itself.
TEST(Buffer, RandomEditsMatchAStringModel) {
  std::mt19937 random(4242);
  for (int round = 0; round < 40; ++round) {
    TBuffer b(random() % 40, random() % 24);
    std::string model;
    uint32_t position = 0;
    for (int step = 0; step < 400; ++step) {
      const uint32_t size = static_cast<uint32_t>(model.size());
      const uint32_t at = size == 0 ? 0 : random() % (size + 1);
      const uint32_t to = at + random() % 12;
      std::string piece(random() % 30, static_cast<char>('a' + random() % 26));
      const bool own = size > 0 && random() % 3 == 0;
      const uint32_t from = size == 0 ? 0 : random() % size;
      if (own) piece = model.substr(from, std::min<uint32_t>(from + random() % 40, size) - from);
      const char* source = own ? reinterpret_cast<const char*>(b.Data()) + from : piece.data();
      const uint32_t n = static_cast<uint32_t>(piece.size());
      switch (random() % 9) {
        case 0:
          ASSERT_TRUE(b.Append(source, n));
          model += piece;
          if (n > 0) position = 0;
          break;
        case 1:
          b.Seek(at);
          position = std::min<uint32_t>(at, size);
          ASSERT_TRUE(b.Insert(source, n));
          if (n > 0) {
            if (position >= size) {
              model += piece;
              position = 0;
            } else {
              model.insert(position, piece);
            }
          }
          break;
        case 2:
          ASSERT_TRUE(b.DeleteRange(at, to, random() % 2 == 0));
          if (at < to && at < size) {
            model.erase(at, to - at);
            position = 0;
          }
          break;
        case 3:
          ASSERT_TRUE(b.WriteAt(source, n, at));
          if (at + n > size) {
            model.resize(at + n);
            position = 0;
          }
          model.replace(at, n, piece);
          break;
        case 4: {
          std::string out(n, '\0');
          const bool ok = b.Read(out.data(), n);
          EXPECT_EQ(ok, position + n <= size);
          if (ok) {
            EXPECT_EQ(out, model.substr(position, n));
            position += n;
          }
          break;
        }
        case 5:
          ASSERT_TRUE(b.Shrink(false));
          break;
        case 6: {
          std::string out;
          const bool ok = b.CutStr(at, n, out, random() % 2 == 0);
          EXPECT_EQ(ok, at < size && n > 0);
          if (ok) {
            EXPECT_EQ(out, model.substr(at, std::min<uint32_t>({n, size - at, 255})));
            model.erase(at, out.size());
            position = 0;
          }
          break;
        }
        case 7:
          b.Seek(at);
          position = at;
          break;
        case 8:
          if (random() % 20 == 0) {
            ASSERT_TRUE(b.Clear());
            model.clear();
            position = 0;
          }
          break;
      }
      ASSERT_EQ(Content(b), model) << "round " << round << " step " << step;
      ASSERT_EQ(b.Position(), position) << "round " << round << " step " << step;
      ASSERT_LE(b.Size(), b.Capacity());
      ASSERT_GE(b.Capacity(), b.MinCapacity());
    }
  }
}

TEST(Buffer, UnclearedGrowthKeepsTheContentAcrossEveryStep) {
  TBuffer b(16, 16);
  b.SetUnclearedGrowth(true);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    ASSERT_TRUE(b.AppendStr(piece));
    expected += piece;
  }
  EXPECT_EQ(b.View(), expected);
  EXPECT_GE(b.Capacity(), b.Size());
  b.Reset();
  ASSERT_TRUE(b.AppendStr("again"));
  EXPECT_EQ(b.View(), "again");
}
