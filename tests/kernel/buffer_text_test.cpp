// Text forms read and written in a buffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "testing/values.h"

namespace {

using namespace std::string_literals;

// Checks the text side of TBuffer: lists split at a separator, escaped and encoded forms, HTTP
// headers and forms, settings lines, tab records, terminal lines and stuffed frames. A test fills
// a buffer with BufferOf or the Append calls, runs a method on it, then compares both the result
// and what Content says is left. The second comparison matters because many of these methods take
// what they read out of the buffer or rewrite it in place. The tests share no state.
TEST(BufferText, FieldsAndRemoval) {
  auto b = BufferOf("a;b;c");
  EXPECT_EQ(b->FieldCount(';'), 3);
  // Fields count from 1, and the last argument says whether the field is taken out or only read.
  EXPECT_EQ(b->GetField(2, ';', false), "b");
  EXPECT_EQ(b->GetField(4, ';', false), "");
  // Number 0 names no field: even with removal asked, the answer is empty and the content stays
  // whole.
  EXPECT_EQ(b->GetField(0, ';', true), "");
  EXPECT_EQ(Content(*b), "a;b;c");
  EXPECT_EQ(b->GetField(2, ';', true), "b");
  EXPECT_EQ(Content(*b), "a;c");
  auto last = BufferOf("a;b;c");
  EXPECT_EQ(last->GetField(3, ';', true), "c");
  EXPECT_EQ(Content(*last), "a;b;");  // the separator before the last field stays
  auto first = BufferOf("a;b");
  EXPECT_EQ(first->GetField(1, ';', true), "a");
  EXPECT_EQ(Content(*first), "b");
  TBuffer empty;
  EXPECT_EQ(empty.FieldCount(';'), 0);
  EXPECT_EQ(empty.GetField(1, ';', false), "");
  // A field returned as a string is cut to 255 bytes, so the 300 letters before the ";" come back
  // as 255.
  EXPECT_EQ(BufferOf(std::string(300, 'x') + ";y")->GetField(1, ';', false).size(), 255u);

  auto tabs = BufferOf("12\tabc\t-7");
  EXPECT_EQ(tabs->TabFieldCount(), 3);
  EXPECT_EQ(tabs->GetTabFieldInt(3), -7);
  EXPECT_EQ(tabs->GetTabField(2, false), "abc");
  auto field = tabs->GetFieldAsBuffer(2, '\t');
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(Content(*field), "abc");
  // Null stands for an empty field as well as a missing one, where GetField gives an empty string;
  // a caller must test the pointer before using it.
  EXPECT_EQ(BufferOf("a\t\tb")->GetFieldAsBuffer(2, '\t'), nullptr);  // empty field
  EXPECT_EQ(tabs->GetFieldAsBuffer(4, '\t'), nullptr);
}

// Fields are found by counting separators a chunk of 4,080 bytes at a time: fields at the ends of chunks, in
// the last partial chunk, past the last separator and beyond the count give what a plain split gives.
TEST(BufferText, FieldsOfLongListsMatchAPlainSplit) {
  // Field i has i % 9 letters, so nine fields take 36 letters and 9 separators, 45 bytes. The loop
  // stops after 4,002 fields and 20,001 bytes, and "end" becomes field 4,003. That is four whole
  // chunks and a partial one.
  std::string list;
  for (int i = 0; list.size() < 20000; ++i)
    list += std::string(static_cast<size_t>(i % 9), static_cast<char>('a' + i % 26)) + ";";
  list += "end";
  std::vector<std::string> fields;
  for (size_t begin = 0;;) {
    const size_t at = list.find(';', begin);
    fields.push_back(list.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    if (at == std::string::npos) break;
    begin = at + 1;
  }
  // A list made of separators only, one chunk and a byte long.
  const std::string separators(4081, ';');
  auto b = BufferOf(list);
  auto only = BufferOf(separators);
  // The mixed list has 4,003 fields, so 4,079 and up must read as empty there. The 4,081
  // separators enclose 4,082 empty fields, which makes 4,083 the first number beyond that list.
  for (int n : {1, 2, 3, 500, 900, 901, 1000, 2000, 3000, 4079, 4080, 4081, 4082, 4083}) {
    const std::string expected =
        static_cast<size_t>(n) <= fields.size() ? fields[static_cast<size_t>(n) - 1] : "";
    EXPECT_EQ(b->GetField(n, ';', false), expected) << n;
    EXPECT_EQ(b->FieldView(n, ';'), expected) << n;
    EXPECT_EQ(only->FieldView(n, ';'), "") << n;
  }
  EXPECT_EQ(b->FieldView(static_cast<int>(fields.size()), ';'), "end");
  EXPECT_EQ(b->FieldCount(';'), static_cast<int>(fields.size()));
  EXPECT_EQ(only->GetField(2, ';', true), "");
  EXPECT_EQ(only->Size(), 4080u);  // the empty field taken with its separator
}

// A tab is written "%I", the letter I (0x49) being 0x09 plus 0x40, and "%" is doubled so that it
// cannot pass for the start of an escape. The "|" is added raw, as the separator between the two
// escaped fields.
TEST(BufferText, EscapedFields) {
  TBuffer b;
  b.AppendEscaped("x\t%y");
  EXPECT_EQ(Content(b), "x%I%%y");
  b.AppendByte('|');
  b.AppendEscaped("\r\n");
  EXPECT_EQ(b.GetFieldUnescaped(1, '|'), "x\t%y");
  EXPECT_EQ(b.GetFieldUnescaped(2, '|'), "\r\n");
  EXPECT_EQ(b.GetFieldUnescaped(0, '|'), "");
  EXPECT_EQ(BufferOf("ab%")->GetFieldUnescaped(1, '|'), "ab");  // a final "%" ends the field
}

TEST(BufferText, AddressFields) {
  struct Case {
    const char* Line;
    const char* ExpectedAddress;
    const char* Taken;
    const char* Left;
  };
  const Case cases[] = {
      {"\"X\tdata", "", "\"X", "data"},  // quoted: taken unconditionally
      {"*\tdata", "ABC", "*", "data"},
      {"ab\tdata", "ABCD", "ab", "data"},      // the first characters of the address, without case
      {"abx\tdata", "ABCD", "", "abx\tdata"},  // no match: unchanged
      {"ab\tdata", "", "", "ab\tdata"},        // no address expected
      {"abcde\tdata", "ABCD", "", "abcde\tdata"},
  };
  // A field that is taken leaves together with its tab, so the rest starts at "data". ABCD accepts
  // "ab" as its beginning but not "abcde", which is longer than the address.
  for (const auto& c : cases) {
    auto b = BufferOf(c.Line);
    EXPECT_EQ(b->TakeAddressField(c.ExpectedAddress), c.Taken) << c.Line;
    EXPECT_EQ(Content(*b), c.Left) << c.Line;
  }
}

TEST(BufferText, HexadecimalBase64AndUrl) {
  auto hex = BufferOf("\x01\xAB\xFF");
  ASSERT_TRUE(hex->HexEncode());
  EXPECT_EQ(Content(*hex), "01ABFF");
  ASSERT_TRUE(hex->HexDecode(true));
  EXPECT_EQ(Content(*hex), "\x01\xAB\xFF");
  auto odd = BufferOf("41424");
  odd->HexDecode(false);
  EXPECT_EQ(Content(*odd), "AB");  // a trailing single digit is dropped
  // In "4a" the 4 gives 0x40 and the lower-case digit counts 0, yet the call succeeds: the result
  // does not tell a caller that a digit was unreadable.
  auto lower = BufferOf("4a");
  ASSERT_TRUE(lower->HexToBytes());
  EXPECT_EQ(Content(*lower), "\x40");
  TBuffer empty;
  EXPECT_TRUE(empty.HexEncode());
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_FALSE(empty.HexToBytes());
  auto read = BufferOf("0A1");
  uint8_t byte;
  EXPECT_TRUE(read->ReadHexByte(byte));
  EXPECT_EQ(byte, 0x0A);
  // One digit is left of "0A1", too few for a byte. The call fails and sets the byte to 0 instead
  // of leaving the earlier 0x0A in it.
  EXPECT_FALSE(read->ReadHexByte(byte));
  EXPECT_EQ(byte, 0);

  struct Case {
    std::string Bytes;
    const char* Text;
  };
  // The s suffix keeps the four zero bytes: a plain literal would be copied only up to its first
  // zero, and the case would test an empty string.
  const Case cases[] = {
      {"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""}, {"\x00\x00\x00\x00"s, "AAAAAA=="}};
  for (const auto& c : cases) {
    auto b = BufferOf(c.Bytes);
    ASSERT_TRUE(b->Base64Encode());
    EXPECT_EQ(Content(*b), c.Text);
    b->Base64Decode();
    EXPECT_EQ(Content(*b), c.Bytes);
  }
  std::string large;
  // As 31 is odd, i * 31 passes through all 256 byte values before repeating. The 10,000 bytes
  // make 3,334 groups of three, the last one padded, hence 3,334 * 4 = 13,336 characters.
  for (int i = 0; i < 10000; ++i) large.push_back(static_cast<char>(i * 31));
  auto b = BufferOf(large);
  b->Base64Encode();
  EXPECT_EQ(b->Size(), 13336u);
  b->Base64Decode();
  EXPECT_EQ(Content(*b), large);

  struct UrlCase {
    const char* Encoded;
    std::string Decoded;
  };
  const UrlCase urls[] = {
      {"a+b%41", "a bA"},
      {"%4a", "\x40"},  // the lower-case digit counts 0
      {"x%4", "x"},     // a "%" without two characters ends the content
      {"%%41",
       "\x04"
       "1"},  // "%" then "%4": the "%" digit counts 0
      {"100%25", "100%"},
  };
  for (const auto& c : urls) {
    auto u = BufferOf(c.Encoded);
    u->UrlDecode();
    EXPECT_EQ(Content(*u), c.Decoded) << c.Encoded;
  }
}

TEST(BufferText, FormParameters) {
  auto form = BufferOf("name=J%C3%A9r%C3%B4me&+age+=42&flag&empty=");
  std::string name;
  auto value = form->GetFormParam(1, name);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(name, "name");
  EXPECT_EQ(Content(*value), "J\xC3\xA9r\xC3\xB4me");
  value = form->GetFormParam(2, name);
  EXPECT_EQ(name, "age");  // trimmed
  EXPECT_EQ(Content(*value), "42");
  // A part without "=" has no name: its whole text is the value, and the name left by the previous
  // call is cleared.
  value = form->GetFormParam(3, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(Content(*value), "flag");
  value = form->GetFormParam(4, name);
  EXPECT_EQ(name, "empty");
  EXPECT_EQ(Content(*value), "");
  // Null means the number is out of range; a parameter that is present but empty, like the fourth,
  // gives an empty buffer.
  EXPECT_EQ(form->GetFormParam(5, name), nullptr);
  EXPECT_EQ(form->GetFormParam(0, name), nullptr);
}

TEST(BufferText, CharactersAndParity) {
  auto p = BufferOf("AC");
  // 'A' (0x41) has two bits set and stays as it is; 'C' (0x43) has three, so bit 7 is set and it
  // becomes 0xC3.
  p->SetEvenParity();
  EXPECT_EQ(Content(*p), "A\xC3");
  p->Strip8thBit();
  EXPECT_EQ(Content(*p), "AC");
  p->SetOddParity();
  // The literal is in two pieces because a hexadecimal escape takes in every hex digit after it,
  // and the "C" would become part of the number.
  EXPECT_EQ(Content(*p),
            "\xC1"
            "C");
  auto f = BufferOf("a\tb\x7F\xE9");
  // With false only the tab is replaced; with true 0x7F and bytes above it, such as 0xE9, are
  // replaced too.
  f->FilterControlChars('.', false);
  EXPECT_EQ(Content(*f), "a.b\x7F\xE9");
  f->FilterControlChars('.', true);
  EXPECT_EQ(Content(*f), "a.b..");
  auto r = BufferOf("a\tb\x7F\r");
  // A replacement of 0 removes the characters, so the text gets shorter.
  r->FilterControlChars(0, true);
  EXPECT_EQ(Content(*r), "ab");
}

TEST(BufferText, AppendedTextsAndRecords) {
  TBuffer b;
  b.AppendPipeStr("x");
  b.AppendPipeInt(-3);
  b.AppendPipeBool(true);
  b.AppendCR();
  EXPECT_EQ(Content(b), "x|-3|True|\r");
  b.Clear();
  b.AppendHeaderLine("Host", "example");
  EXPECT_EQ(Content(b), "Host: example\r\n");
  b.Clear();
  // The writers keep values from breaking the record: the carriage return is dropped from "ab",
  // and "=" does not survive in a key, though it may stand in a value. Decimals are written with a
  // comma.
  b.AppendStrField("a\rb");
  b.AppendDigitField(7);
  b.AppendIntField(42);
  b.AppendFloatField(2.5, 2);
  b.AppendKeyValueTab("k=\x01y", "v\n=1");
  b.AppendRecordEnd();
  EXPECT_EQ(Content(b), "ab\t7\t42\t2,50\tk_y=v=1\t\x18");

  bool tab_ended;
  std::string text;
  b.Seek(0);
  const char* expected[] = {"ab", "7", "42", "2,50", "k_y=v=1"};
  for (const char* e : expected) {
    ASSERT_TRUE(b.ReadRecordField(tab_ended, text));
    EXPECT_TRUE(tab_ended);
    EXPECT_EQ(text, e);
  }
  // The byte 0x18 that closes the record reads as one more, empty field not ended by a tab. Only
  // the call after it fails.
  ASSERT_TRUE(b.ReadRecordField(tab_ended, text));  // the record end
  EXPECT_FALSE(tab_ended);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(b.ReadRecordField(tab_ended, text));

  // Fields are found by number from 1, although the reads above have already passed the end of the
  // record.
  EXPECT_TRUE(b.GetRecordField(3, tab_ended, text));
  EXPECT_EQ(text, "42");
  EXPECT_FALSE(b.GetRecordField(8, tab_ended, text));

  auto kv = BufferOf("Name=\"Pump 1\"\tlast");
  std::string key, value;
  ASSERT_TRUE(kv->ReadKeyValueField(tab_ended, key, value));
  EXPECT_EQ(key, "Name");
  EXPECT_EQ(value, "Pump 1");
  ASSERT_TRUE(kv->ReadKeyValueField(tab_ended, key, value));  // not ended by a tab
  EXPECT_FALSE(tab_ended);
  EXPECT_EQ(key, "");
}

TEST(BufferText, HeaderValues) {
  auto h =
      BufferOf("GET / HTTP/1.0\r\nHost: example.org:8080\r\ncontent-length: 42 extra\r\n\r\nX-After: 1\r\n");
  std::string value;
  // Names compare without case, and the request line, which has no ":", is passed over.
  EXPECT_TRUE(h->GetHeaderValue("HOST", value));
  EXPECT_EQ(value, "example.org");  // cut at a second ":"
  EXPECT_TRUE(h->GetHeaderValue("Content-Length", value));
  EXPECT_EQ(value, "42");                             // cut at a blank
  EXPECT_FALSE(h->GetHeaderValue("X-After", value));  // after the empty line
  EXPECT_FALSE(h->GetHeaderValue("Missing", value));
  EXPECT_EQ(value, "");
}

TEST(BufferText, SettingsText) {
  TBuffer ini;
  ASSERT_TRUE(ini.IniWriteStr("Port", "80"));
  EXPECT_EQ(Content(ini), "Port=80\r");
  ASSERT_TRUE(ini.IniWriteStr("PORT", "81"));
  EXPECT_EQ(Content(ini), "Port=81\r");  // keys compare without case; the line keeps its key
  ini.IniWriteBool("Debug", true);
  ini.IniWriteInt("Count", -5);
  EXPECT_EQ(Content(ini), "Port=81\rDebug=True\rCount=-5\r");
  EXPECT_EQ(ini.IniReadStr("port", "x"), "81");
  EXPECT_TRUE(ini.IniReadBool("debug", false));
  EXPECT_EQ(ini.IniReadInt("COUNT", 0), -5);
  EXPECT_EQ(ini.IniReadInt("Missing", 7), 7);
  // In a value "=" becomes "_" and the tab is dropped, so "a=b" and a tab read as "a_b".
  EXPECT_EQ(ini.IniReadStr("Missing", "a=b\t"), "a_b");  // the default is cleaned too
  ASSERT_TRUE(ini.IniDeleteKey("debug"));
  EXPECT_EQ(Content(ini), "Port=81\rCount=-5\r");

  // A line A=1=2 reads as 1 and is rewritten as A=1; blank and keyless lines disappear.
  auto odd = BufferOf("A=1=2\r\n\r=x\rB\r");
  EXPECT_EQ(odd->IniReadStr("A", ""), "1");
  // B has a line, so its empty value is returned and not the default "d"; defaults are for keys
  // that are absent.
  EXPECT_EQ(odd->IniReadStr("B", "d"), "");
  // Writing one key forms the whole text again, which is why the lines of A and B change here too.
  odd->IniWriteStr("C", "v=w\r");
  EXPECT_EQ(Content(*odd), "A=1\rB=\rC=v_w\r");
  auto keyed = BufferOf("K=old\r");
  // The cleaned key "k_" differs from "K", so a line is added and the old one keeps its value.
  keyed->IniWriteStr("k=", "new");  // "=" in a key is written "_"
  EXPECT_EQ(Content(*keyed), "K=old\rk_=new\r");
}

TEST(BufferText, ExtractLine) {
  struct Step {
    bool Result;
    std::string Line;
    bool Error;
    std::string Left;
  };
  struct Case {
    std::string Input;
    Step Then;
  };
  // A single character before the line end makes no line: "A\r" is consumed without a result, and
  // in the third case the scan goes on to "BC". An error removes the bytes up to and including the
  // offending one, leaving the rest for the next call.
  const Case cases[] = {
      {"\nAB\r", {true, "AB\r", false, ""}},
      {"A\r", {false, "", false, ""}},
      {"A\rBC\x03rest", {true, "BC\x03", false, "rest"}},
      {"\x1BW12AB\r", {true, "AB\r", false, ""}},  // terminal sequence skipped
      {"\x1BW1", {false, "", false, "\x1BW1"}},    // incomplete: wait
      {"AB\x1B", {false, "", false, "AB\x1B"}},    // escape without its next byte: wait
      {"AB\x1BXCD\r", {false, "", true, "CD\r"}},
      {"A\x01"
       "BC\r",
       {false, "", true, "BC\r"}},
      {"\xC1\xC2\x8D", {true, "\xC1\xC2\x8D", false, ""}},  // bit 7 is ignored while scanning
      {"ABC", {false, "", false, "ABC"}},
      {"", {false, "", false, ""}},
  };
  for (const auto& c : cases) {
    auto b = BufferOf(c.Input);
    std::unique_ptr<TBuffer> line = std::make_unique<TBuffer>();
    // Starts as true so that a call which forgot to set it would show in the cases expecting
    // false.
    bool error = true;
    uint8_t end = 0;
    EXPECT_EQ(b->ExtractLine(line, error, end, false), c.Then.Result) << c.Input;
    EXPECT_EQ(line != nullptr ? Content(*line) : "", c.Then.Line) << c.Input;
    EXPECT_EQ(error, c.Then.Error) << c.Input;
    EXPECT_EQ(Content(*b), c.Then.Left) << c.Input;
  }
}

TEST(BufferText, StuffedFrames) {
  auto frame = BufferOf("\x01\x02\x10");
  // 0x02 and 0x03 frame the data and 0x10 is the escape. A data byte equal to 0x02 becomes 0x10
  // 0x22, and 0x10 becomes 0x10 0x30: the escape, then the byte plus 0x20.
  ASSERT_TRUE(frame->StuffFrame(0x10, 0x02, 0x20, 0x03));
  EXPECT_EQ(Content(*frame), "\x02\x01\x10\x22\x10\x30\x03");
  // UnstuffFrame works on the data alone, so the start and end bytes are cut off first: five of
  // the seven bytes remain.
  auto middle = BufferOf(Content(*frame).substr(1, 5));
  EXPECT_TRUE(middle->UnstuffFrame(0x10, 0x20));
  EXPECT_EQ(Content(*middle), "\x01\x02\x10");
  TBuffer empty;
  EXPECT_TRUE(empty.StuffFrame(0x10, 0x02, 0x20, 0x03));
  EXPECT_EQ(empty.Size(), 0u);
  auto damaged = BufferOf("\x01\x10\x22\x10");
  EXPECT_FALSE(damaged->UnstuffFrame(0x10, 0x20));  // the lone escape is dropped
  EXPECT_EQ(Content(*damaged), "\x01\x02");
  auto wrap = BufferOf("\x10\x05");
  wrap->UnstuffFrame(0x10, 0x20);
  EXPECT_EQ(Content(*wrap), "\xE5");  // modulo 256
}

TEST(BufferText, TabTextAsHtmlTable) {
  auto text = BufferOf("a\tb\rc\r\t<x>&\"");
  // A size of 0 falls back to 10 pixels. The tab that opens the third row yields an empty first
  // cell, and markup characters in a cell are escaped.
  auto html = text->TabTextToHtml(0);
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(Content(*html),
            "<table style=\"font-size:10px;font-family:sans-serif;\"><tr><td>a</td><td>b</td></tr>"
            "<tr><td>c</td></tr><tr><td></td><td>&lt;x&gt;&amp;&quot;</td></tr></table>");
  EXPECT_EQ(Content(*BufferOf("")->TabTextToHtml(12)),
            "<table style=\"font-size:12px;font-family:sans-serif;\"></table>");
}

}  // namespace
