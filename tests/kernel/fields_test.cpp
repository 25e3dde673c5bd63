/*
 * Checks the kernel's text, byte and sorting helpers by comparing their results with literal
 * values. Every test builds its own inputs, so nothing is shared between tests and their order
 * does not matter. Many tests run a small table of inputs and expected results through one
 * function, then add single checks for its limits. Fields and words are numbered from 1. Where a
 * result would outgrow its limit, the expected outcome depends on the function: some cut the text,
 * others return the input unchanged, so the two kinds cannot be swapped freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/fault.h"
#include "kernel/fields.h"

namespace {

using namespace std::string_literals;

TEST(Fields, GetFieldAndCount) {
  struct Case {
    const char* Text;
    int N;
    char Sep;
    const char* Expected;
  };
  // An empty stretch between two separators counts as a field: "a||c" has the fields "a", "" and
  // "c". Number 0 and numbers past the last field give an empty string, the same answer as a field
  // that is present but empty.
  const Case cases[] = {
      {"a||c", 2, '|', ""}, {"a||c", 3, '|', "c"}, {"abc", 1, '|', "abc"}, {"abc", 2, '|', ""},
      {"abc", 0, '|', ""},  {"", 1, '|', ""},      {"a;b;c", 2, ';', "b"}, {"a|b|", 3, '|', ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetField(c.Text, c.N, c.Sep), c.Expected) << c.Text << " " << c.N;
  // Empty text still has one field, an empty one, so the count is one more than the number of
  // separators.
  EXPECT_EQ(FieldCount("", '|'), 1);
  EXPECT_EQ(FieldCount("a||c", '|'), 3);
  // The last argument caps the field's length: field 1 is "abcdef" and its first 3 bytes come
  // back.
  EXPECT_EQ(GetFieldStr("abcdef|x", 1, 3), "abc");
  // The last two arguments are a lower and an upper bound. With 0 and 0 the value 250 comes
  // through unclamped, with 1 and 99 it becomes 99, and 5 with 10 and 99 is raised to 10.
  EXPECT_EQ(GetFieldInt("5|250|x", 2, 0, 0), 250);
  EXPECT_EQ(GetFieldInt("5|250|x", 2, 1, 99), 99);
  EXPECT_EQ(GetFieldInt("5|250|x", 1, 10, 99), 10);
  EXPECT_EQ(GetFieldInt("5|250|x", 3, 0, 0), 0);
  EXPECT_TRUE(GetFieldBool("x|True", 2));
  EXPECT_FALSE(GetFieldBool("x|True", 1));
}

TEST(Fields, FieldsFromBeforeAfterAndSet) {
  EXPECT_EQ(GetFieldsFrom("a|b|c", 2, '|'), "b|c");
  EXPECT_EQ(GetFieldsFrom("a|", 2, '|'), "");
  // Asking from field 1 gives an empty string, not the whole text, just like asking past the last
  // field.
  EXPECT_EQ(GetFieldsFrom("a|b", 1, '|'), "");
  EXPECT_EQ(GetFieldsFrom("a|b", 3, '|'), "");
  EXPECT_EQ(StrBeforeNthChar("a.b.c", 2, '.'), "a.b");
  // "a.b.c" holds two dots, so there is no third one to cut at and the whole text comes back. N =
  // 0 is treated the same way.
  EXPECT_EQ(StrBeforeNthChar("a.b.c", 3, '.'), "a.b.c");
  EXPECT_EQ(StrBeforeNthChar("a.b.c", 0, '.'), "a.b.c");
  EXPECT_EQ(StrBeforeChar("key=value=x", '='), "key");
  EXPECT_EQ(StrBeforeChar("key", '='), "key");
  EXPECT_EQ(StrAfterChar("key=value=x", '='), "value=x");
  // Without the separator the two halves differ: the part before is the whole text, the part after
  // is empty.
  EXPECT_EQ(StrAfterChar("key", '='), "");

  struct Case {
    const char* Text;
    int N;
    const char* Value;
    const char* Expected;
  };
  // Setting a field past the end adds the missing separators first: field 3 of "a" becomes "a||x".
  // Number 0 leaves the text as it was.
  const Case cases[] = {
      {"a|b|c", 2, "x", "a|x|c"}, {"a", 3, "x", "a||x"},      {"|b", 2, "x", "|x"},       {"", 3, "x", "||x"},
      {"a|b|c", 1, "x", "x|b|c"}, {"a|b|c", 3, "x", "a|b|x"}, {"a|b|c", 0, "x", "a|b|c"}, {"", 1, "x", "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetField(c.Text, c.N, '|', c.Value), c.Expected) << c.Text << " " << c.N;
}

TEST(Fields, CutTextKeepsTheFirstBytes) {
  EXPECT_EQ(CutText("abcdef", 3), "abc");
  EXPECT_EQ(CutText("abc", 3), "abc");
  EXPECT_EQ(CutText("ab", 3), "ab");
  EXPECT_EQ(CutText("abc", 0), "");
  EXPECT_EQ(CutText("", 5), "");
  // The explicit length 4 keeps the zero byte in the input; a string built from the bare literal
  // would stop at it.
  EXPECT_EQ(CutText(std::string("a\0b\xE9", 4), 3), std::string("a\0b", 3));  // bytes, not characters
  EXPECT_EQ(CutText(std::string(300, 'x'), 255).size(), 255u);
  EXPECT_EQ(CutText("abc", std::string::npos), "abc");
}

TEST(Fields, WordsTrimAndPadding) {
  // Leading blanks do not count as an empty word, unlike separators in GetField, and a tab also
  // ends a word.
  EXPECT_EQ(GetWord("  one two", 2), "two");
  EXPECT_EQ(GetWord("one\ttwo", 2), "two");
  EXPECT_EQ(GetWord("one", 2), "");
  // The limit includes the three dots: 6 bytes leave room for "abc" and "...". A text of exactly 6
  // bytes is not shortened.
  EXPECT_EQ(StrEllipsis("abcdefgh", 6), "abc...");
  EXPECT_EQ(StrEllipsis("abcdef", 6), "abcdef");
  // The width is exact, not a minimum: longer text is cut, and it is the first bytes that stay,
  // also when padding goes on the left.
  EXPECT_EQ(PadLeft("12345", 3, '0'), "123");
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("abcdef", 4), "abcd");
  EXPECT_EQ(Trim("\t a b \t"), "\t a b \t");  // only blanks are trimmed
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_EQ(CollapseBlanks("  a   b  "), "a b");
  EXPECT_EQ(StripEnclosingChar("'abc'", '\''), "abc");
  // A lone quote is both the first and the last character, the edge case where removing two
  // characters from a text of one must still end in an empty string.
  EXPECT_EQ(StripEnclosingChar("'", '\''), "");
  EXPECT_EQ(StringOfChar(300, '-').size(), 255u);
}

TEST(Fields, CaseAndComparison) {
  EXPECT_TRUE(SameText("Port", "PORT"));
  EXPECT_FALSE(SameText("Port", "Ports"));
  EXPECT_FALSE(SameText("\xE9", "\xC9"));  // case rules cover ASCII letters only
  // Trailing blanks are ignored as well as case, but a blank followed by more text still counts as
  // a difference.
  EXPECT_TRUE(SameTextPadded("ABC", "abc  "));
  EXPECT_FALSE(SameTextPadded("ABC", "abc d"));
  EXPECT_EQ(UpperCase("a\xE9z"), "A\xE9Z");
  EXPECT_EQ(LowerCase("A\xC9Z"), "a\xC9z");
  struct Case {
    const char* A;
    const char* B;
    int Bytes;
    int Locale;
  };
  // Results are 0 for equal, 1 when A sorts after B and 2 when it sorts before. Bytes compare as
  // unsigned, so 'B' (0x42) comes before 'a' (0x61) and 0xE9 after 'f'. The locale order ignores
  // case and puts the accented word after "ete" but before "f".
  const Case cases[] = {
      {"abc", "abc", 0, 0}, {"abd", "abc", 1, 1}, {"ab", "abc", 2, 2},        {"b", "a\xFF", 1, 1},
      {"B", "a", 2, 1},     {"ABC", "abc", 2, 0}, {"\xE9t\xE9", "ete", 1, 1}, {"\xE9t\xE9", "f", 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStrBytes(c.A, c.B), c.Bytes) << c.A << " " << c.B;
    EXPECT_EQ(CompareTextLocale(c.A, c.B), c.Locale) << c.A << " " << c.B;
  }
  // The text to look for comes first and the text to search second.
  EXPECT_TRUE(ContainsText("clock", "System.CLOCK"));
  EXPECT_TRUE(HasLetter("12a"));
  EXPECT_FALSE(HasLetter("12\xE9"));
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits(""));
  EXPECT_FALSE(IsDigits("12a"));
  EXPECT_TRUE(IsHexText("09afAF"));
  EXPECT_FALSE(IsHexText("0g"));
  // The two texts differ in their third byte, which a count of 2 does not reach. A count of 0
  // raises a fault instead of answering true.
  EXPECT_TRUE(SameBytes("abc", "abd", 2));
  EXPECT_THROW(SameBytes("a", "a", 0), EKernelFault);
}

TEST(Fields, Filters) {
  EXPECT_EQ(KeepAlphaNum("a-1_b\xE9"), "a1b");
  EXPECT_EQ(KeepNumberChars("+1.234,5-x"), "+1234,5-");
  EXPECT_EQ(ReplaceControlChars("a\tb\r", '_'), "a_b_");
  EXPECT_EQ(RemoveControlChars("a\tb\r\x01"), "ab");
  // One byte goes out for each byte in, so the length stays 12. The last three bytes have no plain
  // letter here and become blanks.
  EXPECT_EQ(StripAccents("\xC9t\xE9 \xC7\xE0 \xFF\x8A\x80\xDF\xE6"), "Ete Ca yS   ");
  EXPECT_EQ(DeleteChar("a.b.c", '.'), "abc");
  EXPECT_EQ(ReplaceChar("a.b.c", '.', '~'), "a~b~c");
  // The second argument is inserted before each occurrence of the third.
  EXPECT_EQ(InsertBeforeChar("it's", "'", '\''), "it''s");
  EXPECT_EQ(InsertBeforeChar("say \"x\"", "\\", '"'), "say \\\"x\\\"");
  EXPECT_EQ(InsertBeforeChar("none", "'", '\''), "none");
  // 200 characters holding 60 apostrophes would grow to 260: unchanged.
  std::string text;
  // Three of every ten characters are apostrophes, which gives 60 in 200.
  for (int i = 0; i < 200; ++i) text.push_back(i % 10 < 3 ? '\'' : 'x');
  EXPECT_EQ(InsertBeforeChar(text, "'", '\''), text);
}

TEST(Fields, Templates) {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  args[0] = "A1";
  // Array index and marker differ by one: args[0] fills ^1 and args[8] fills ^9. The cleared ^2
  // expands to nothing.
  args[8] = "nine";
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // Letter markers work in either case: L gives a line feed, R a carriage return and T a tab. An
  // unknown marker is copied with its caret, while a caret at the very end is dropped.
  const Case cases[] = {
      {"Alarm ^1^L^X", "Alarm A1\n^X"},
      {"^9^2!", "nine!"},
      {"^r^R^t^T^l", "\r\r\t\t\n"},
      {"end^", "end"},
      {"^^1", "^^1"},  // "^" and another character: both copied
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandTemplate(c.Text, args), c.Expected) << c.Text;
  // Two copies of 200 bytes would make 400, so the expansion is cut at 255.
  args[0] = std::string(200, 'a');
  EXPECT_EQ(ExpandTemplate("^1^1", args).size(), 255u);
}

TEST(Fields, Escapes) {
  // Outer blanks are trimmed before quoting, and the inner apostrophe is doubled.
  EXPECT_EQ(QuoteText(" it's "), "'it''s'");
  EXPECT_EQ(QuoteText(""), "''");
  EXPECT_EQ(QuoteText(std::string(300, 'x')).size(), 253u);
  struct Case {
    std::string Text;
    std::string Json;
  };
  // CR LF, a lone CR and a lone LF each become one "\n" escape, but a CR at the very end
  // disappears. The single byte 0xE9 becomes its two-byte UTF-8 form.
  const Case cases[] = {
      {"a\r\nb", "a\\nb"},       {"a\rb", "a\\nb"},    {"a\nb", "a\\nb"}, {"a\r", "a"},
      {"\t\"\\", "\\t\\\"\\\\"}, {"\xE9", "\xC3\xA9"}, {"\x01", "\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonEscape(c.Text), c.Json) << c.Text;
  // A two-character escape that no longer fits is dropped.
  EXPECT_EQ(JsonEscape(std::string(254, 'a') + "\""), std::string(254, 'a'));
  // The reverse is partial: escaped quotes and backslashes are resolved and UTF-8 returns to one
  // byte, while "\n" stays as two characters.
  EXPECT_EQ(JsonUnescape("a\\\"b\\\\c\\n \xC3\xA9"), "a\"b\\c\\n \xE9");
  EXPECT_EQ(EscapeHash("#a#"), "%23a%23");
  // Escaping both hashes would give 250 + 6 = 256 bytes, one over 255, so the text comes back
  // unescaped as a whole.
  EXPECT_EQ(EscapeHash(std::string(250, 'a') + "##"), std::string(250, 'a') + "##");
}

TEST(Fields, NodePathsToUrls) {
  struct Case {
    const char* Url;
    const char* Path;
  };
  // The scheme and host are skipped and the query is dropped. Slashes become dots, so a dot inside
  // a file name has to become "~" or it would read as another level. Blanks turn into underscores.
  const Case cases[] = {
      {"http://orvo.local/System/Clock", ":System.Clock"},
      {"/WEB/index.htm?x=1", ":WEB.index~htm"},
      {"/", ":"},
      {"", ""},
      {"host.example", ":"},
      {"host/Site A/b", ":Site_A.b"},
      {"/System/", ":System"},
      {"/a$b/%41", ":ab.41"},  // no URL decoding; characters outside the name rules are dropped
  };
  for (const auto& c : cases) EXPECT_EQ(UrlToNodePath(c.Url), c.Path) << c.Url;
  EXPECT_EQ(PathToNodeName("index.htm"), "index~htm");
  // The name stops at 19 bytes, so the dot and the extension are not reached.
  EXPECT_EQ(PathToNodeName("a very long file name.txt"), "a_very_long_file_na");
  EXPECT_EQ(PathToNodeName(""), "");
  EXPECT_EQ(NodePathToUrl(":System.Clock"), "/System/Clock");
  EXPECT_EQ(NodePathToUrl(":"), "/");
  EXPECT_EQ(NodePathToUrl(":WEB.index~htm"), "/WEB/index.htm");
  EXPECT_EQ(NodePathToUrl(std::string(200, 'a')).size(), 127u);
}

TEST(Fields, MemoryHelpers) {
  // The count decides the length, so the zero byte is copied; the s suffix keeps it in the
  // expected text too.
  EXPECT_EQ(BytesToStr("abc\0d", 5), "abc\0d"s);
  EXPECT_EQ(BytesToStr(nullptr, 5), "");
  EXPECT_EQ(BytesToStr("abc", 0), "");
  char buffer[8];
  StrToCStr("abc", buffer);
  EXPECT_EQ(CStrToStr(buffer), "abc");
  FillZero(buffer, 8);
  EXPECT_EQ(CStrToStr(buffer), "");
  // 254 bytes leave room for one more: 'b' fits and 'c' is dropped without an error.
  std::string text = std::string(254, 'a');
  AppendChar(text, 'b');
  AppendChar(text, 'c');
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.back(), 'b');
  text = "x";
  AppendStr(text, std::string(300, 'y'));
  EXPECT_EQ(text.size(), 255u);
  text = "n=";
  AppendInt(text, -12);
  EXPECT_EQ(text, "n=-12");
  // The number limits the whole result, tab included: "a", the tab and one byte of "bcd" make 3.
  EXPECT_EQ(JoinTabbed("a", 3, "bcd"), "a\tb");
  EXPECT_EQ(JoinTabInt("a", 10, 42), "a\t42");
}

// Comparison callback for the sort, using the same codes as the text comparisons: 0 equal, 1
// greater, 2 less. It receives element numbers, not pointers, and finds the values through the
// user pointer.
int CompareInts(void* user, int32_t i, int32_t j) {
  const int* values = static_cast<int*>(user);
  // Element numbers count from the first index, 10 here.
  const int a = values[i - 10];
  const int b = values[j - 10];
  return a == b ? 0 : (a > b ? 1 : 2);
}

TEST(Fields, HeapSort) {
  struct Case {
    std::vector<int> Input;
    bool Descending;
    std::vector<int> Expected;
  };
  const Case cases[] = {
      {{3, 1, 2}, false, {1, 2, 3}},
      {{3, 1, 2}, true, {3, 2, 1}},
      {{7}, false, {7}},
      {{5, 5, 1, 9, 0, 5, -3, 8}, false, {-3, 0, 1, 5, 5, 5, 8, 9}},
      {{5, 5, 1, 9, 0, 5, -3, 8}, true, {9, 8, 5, 5, 5, 1, 0, -3}},
  };
  for (const auto& c : cases) {
    std::vector<int> values = c.Input;
    int scratch;
    // The data pointer is passed twice, as the array to sort and as the callback's user pointer.
    // The callback therefore sees elements where the sort has moved them, and a separate copy
    // would give stale answers. Scratch has room for one element.
    HeapSortArray(CompareInts, values.data(), &scratch, values.data(), c.Descending,
                  static_cast<int32_t>(values.size()), 10, sizeof(int));
    EXPECT_EQ(values, c.Expected);
  }
  std::vector<int> values = {2, 1};
  int scratch;
  // A null callback or a count of 0 leaves the array as it was.
  HeapSortArray(nullptr, values.data(), &scratch, values.data(), false, 2, 10, sizeof(int));
  HeapSortArray(CompareInts, values.data(), &scratch, values.data(), false, 0, 10, sizeof(int));
  EXPECT_EQ(values, (std::vector<int>{2, 1}));
}

}  // namespace
