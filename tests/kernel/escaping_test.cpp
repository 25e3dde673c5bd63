#include "kernel/escaping.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/buffer.h"

namespace {

struct TEscapeRow {
  TEscapeSet Set;
  std::string Text;
  std::string Escaped;
};

}  // namespace

TEST(Escaping, EachSetWritesItsForm) {
  // Every set over the same inputs: empty, quotes, markup characters, control bytes, Windows-1252 high bytes,
  // and blank, backslash, slash, hash, percent, tilde and a backslash followed by "n".
  const TEscapeRow rows[] = {
      {kEscapeHtmlText, "", ""},
      {kEscapeHtmlText, "a\"b'c", "a&quot;b&#39;c"},
      {kEscapeHtmlText, "<&>", "&lt;&amp;&gt;"},
      {kEscapeHtmlText, "\t\r\n\x01\x1F", "\t<br>"},
      {kEscapeHtmlText, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeHtmlText, " \\/#%~n\\n", "&nbsp;&#92;/#%~n&#92;n"},
      {kEscapeHtmlAttribute, "", ""},
      {kEscapeHtmlAttribute, "a\"b'c", "a&quot;b'c"},
      {kEscapeHtmlAttribute, "<&>", "&lt;&amp;&gt;"},
      {kEscapeHtmlAttribute, "\t\r\n\x01\x1F", "\t"},
      {kEscapeHtmlAttribute, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeHtmlAttribute, " \\/#%~n\\n", " \\/#%~n\\n"},
      {kEscapeHtmlSingleQuoted, "", ""},
      {kEscapeHtmlSingleQuoted, "a\"b'c", "a&quot;b&#39;c"},
      {kEscapeHtmlSingleQuoted, "<&>", "&lt;&amp;&gt;"},
      {kEscapeHtmlSingleQuoted, "\t\r\n\x01\x1F", "\t"},
      {kEscapeHtmlSingleQuoted, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeHtmlSingleQuoted, " \\/#%~n\\n", " \\/#%~n\\n"},
      {kEscapeHtmlTextArea, "", ""},
      {kEscapeHtmlTextArea, "a\"b'c", "a&quot;b&#39;c"},
      {kEscapeHtmlTextArea, "<&>", "&lt;&amp;&gt;"},
      {kEscapeHtmlTextArea, "\t\r\n\x01\x1F", "\t\r\n\x01\x1F"},
      {kEscapeHtmlTextArea, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeHtmlTextArea, " \\/#%~n\\n", " \\/#%~n\\n"},
      {kEscapeHtmlCell, "", ""},
      {kEscapeHtmlCell, "a\"b'c", "a&quot;b'c"},
      {kEscapeHtmlCell, "<&>", "&lt;&amp;&gt;"},
      {kEscapeHtmlCell, "\t\r\n\x01\x1F", "\t\r\n\x01\x1F"},
      {kEscapeHtmlCell, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeHtmlCell, " \\/#%~n\\n", " \\/#%~n\\n"},
      {kEscapeScriptString, "", ""},
      {kEscapeScriptString, "a\"b'c", "a\\\"b\\'c"},
      {kEscapeScriptString, "<&>", "<&>"},
      {kEscapeScriptString, "\t\r\n\x01\x1F", "\\I\\M\\J\\A\\_"},
      {kEscapeScriptString, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeScriptString, " \\/#%~n\\n", " \\\\\\/#%~n\\n"},
      {kEscapeScriptQuotes, "", ""},
      {kEscapeScriptQuotes, "a\"b'c", "a\\\"b\\'c"},
      {kEscapeScriptQuotes, "<&>", "<&>"},
      {kEscapeScriptQuotes, "\t\r\n\x01\x1F", ""},
      {kEscapeScriptQuotes, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeScriptQuotes, " \\/#%~n\\n", " \\\\/#%~n\\\\n"},
      {kEscapeJsonString, "", ""},
      {kEscapeJsonString, "a\"b'c", "a\\\"b'c"},
      {kEscapeJsonString, "<&>", "<&>"},
      {kEscapeJsonString, "\t\r\n\x01\x1F", "\\t\\n\x01\x1F"},
      {kEscapeJsonString, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeJsonString, " \\/#%~n\\n", " \\\\/#%~n\\\\n"},
      {kEscapeBufferField, "", ""},
      {kEscapeBufferField, "a\"b'c", "a\"b'c"},
      {kEscapeBufferField, "<&>", "<&>"},
      {kEscapeBufferField, "\t\r\n\x01\x1F", "%I%M%J%A%_"},
      {kEscapeBufferField, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeBufferField, " \\/#%~n\\n", " \\/#%%~n\\n"},
      {kEscapeUrlHash, "", ""},
      {kEscapeUrlHash, "a\"b'c", "a\"b'c"},
      {kEscapeUrlHash, "<&>", "<&>"},
      {kEscapeUrlHash, "\t\r\n\x01\x1F", "\t\r\n\x01\x1F"},
      {kEscapeUrlHash, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeUrlHash, " \\/#%~n\\n", " \\/%23%~n\\n"},
      {kEscapeUrlQuery, "", ""},
      {kEscapeUrlQuery, "a\"b'c", "a%22b%27c"},
      {kEscapeUrlQuery, "<&>", "<%26>"},
      {kEscapeUrlQuery, "\t\r\n\x01\x1F", "%09%0D%0A%01%1F"},
      {kEscapeUrlQuery, "\x80\xA0\xE9\xFF", "%80%A0%E9%FF"},
      {kEscapeUrlQuery, " \\/#%~n\\n", "%20\\%2F%23%25%7En\\n"},
      {kEscapeUrlPart, "", ""},
      {kEscapeUrlPart, "a\"b'c", "a%22b%27c"},
      {kEscapeUrlPart, "<&>", "%3C%26%3E"},
      {kEscapeUrlPart, "\t\r\n\x01\x1F", "%09%0D%0A%01%1F"},
      {kEscapeUrlPart, "\x80\xA0\xE9\xFF", "%80%A0%E9%FF"},
      {kEscapeUrlPart, " \\/#%~n\\n", "%20%5C%2F%23%25~n%5Cn"},
      {kEscapeUrlBlanks, "", ""},
      {kEscapeUrlBlanks, "a\"b'c", "a\"b'c"},
      {kEscapeUrlBlanks, "<&>", "<&>"},
      {kEscapeUrlBlanks, "\t\r\n\x01\x1F", "\t\r\n\x01\x1F"},
      {kEscapeUrlBlanks, "\x80\xA0\xE9\xFF", "\x80\xA0\xE9\xFF"},
      {kEscapeUrlBlanks, " \\/#%~n\\n", "%20\\/#%~n\\n"},
  };
  for (const TEscapeRow& row : rows) {
    EXPECT_EQ(Escape(row.Text, row.Set), row.Escaped)
        << "set " << static_cast<int>(row.Set) << ": " << row.Text;
    // Appended after what a text or a buffer already holds, the same form follows it.
    std::string text = "x<";
    EscapeOnto(text, row.Text, row.Set);
    EXPECT_EQ(text, "x<" + row.Escaped) << "set " << static_cast<int>(row.Set) << ": " << row.Text;
    TBuffer buffer;
    buffer.AppendStr("x<");
    EscapeOnto(buffer, row.Text, row.Set);
    EXPECT_EQ(buffer.View(), "x<" + row.Escaped) << "set " << static_cast<int>(row.Set) << ": " << row.Text;
  }
}

TEST(Escaping, FormsThatLookAhead) {
  // A script string keeps a backslash-n pair as it is; a lone backslash is escaped.
  EXPECT_EQ(Escape("a\\nb\\", kEscapeScriptString), "a\\nb\\\\");
  // A JSON string writes a CR as "\n" unless an LF follows it or it ends the text.
  EXPECT_EQ(Escape("a\rb", kEscapeJsonString), "a\\nb");
  EXPECT_EQ(Escape("a\r\nb", kEscapeJsonString), "a\\nb");
  EXPECT_EQ(Escape("a\r", kEscapeJsonString), "a");
  // Page text: a CR is a line break, a blank a fixed blank, a NUL byte is dropped.
  EXPECT_EQ(Escape(std::string("a\r b\0c", 6), kEscapeHtmlText), "a<br>&nbsp;bc");
}

TEST(Escaping, LimitLeavesOutFormsThatDoNotFit) {
  const std::string a254(254, 'a');
  EXPECT_EQ(Escape(a254 + "\"b", kEscapeJsonString, 255), a254 + "b");
  EXPECT_EQ(Escape(a254 + "\"", kEscapeJsonString, 255), a254);
  EXPECT_EQ(Escape(a254 + "bc", kEscapeJsonString, 255), a254 + "b");
  EXPECT_EQ(Escape("<<<", kEscapeHtmlText, 9), "&lt;&lt;");
  EXPECT_EQ(Escape("abc", kEscapeHtmlText, 0), "");
  EXPECT_EQ(Escape(std::string(300, '#'), kEscapeUrlHash).size(), 900u);  // no limit by default
}

TEST(Escaping, AppendingLimitCountsTheAppendedBytes) {
  // The limit is that of the appended form, whatever the text or buffer held before; each row appends
  // twice, so the second append starts where the first one stopped.
  struct TRow {
    std::string Text;
    TEscapeSet Set;
    size_t Limit;
    std::string Appended;
  };
  const TRow rows[] = {
      {"<<<", kEscapeHtmlText, 9, "&lt;&lt;"},
      {"ab\"c", kEscapeJsonString, 3, "abc"},
      {"abc", kEscapeHtmlText, 0, ""},
      {"a b", kEscapeUrlPart, 4, "a%20"},
  };
  for (const TRow& row : rows) {
    std::string text = "held";
    TBuffer buffer;
    buffer.AppendStr("held");
    for (int n = 0; n < 2; ++n) {
      EscapeOnto(text, row.Text, row.Set, row.Limit);
      EscapeOnto(buffer, row.Text, row.Set, row.Limit);
    }
    const std::string expected = "held" + row.Appended + row.Appended;
    EXPECT_EQ(text, expected) << row.Text;
    EXPECT_EQ(buffer.View(), expected) << row.Text;
    EXPECT_EQ(Escape(row.Text, row.Set, row.Limit), row.Appended) << row.Text;
  }
}

TEST(Escaping, AppendingTextTheTargetHolds) {
  // A text that lies in the target's own storage is escaped whole even when the append grows the storage.
  TBuffer buffer(16, 16);
  buffer.AppendStr("<a & b>");
  for (int n = 0; n < 3; ++n) {
    const std::string_view own(reinterpret_cast<const char*>(buffer.Data()), 7);
    EscapeOnto(buffer, own, kEscapeHtmlText);
  }
  EXPECT_EQ(buffer.View(), "<a & b>" + std::string("&lt;a&nbsp;&amp;&nbsp;b&gt;") +
                               "&lt;a&nbsp;&amp;&nbsp;b&gt;&lt;a&nbsp;&amp;&nbsp;b&gt;");
  std::string text = "<a & b>";
  text.reserve(8);
  EscapeOnto(text, std::string_view(text), kEscapeHtmlAttribute);
  EXPECT_EQ(text, "<a & b>&lt;a &amp; b&gt;");
}
