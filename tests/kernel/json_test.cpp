// The ordered JSON writer (member order and separators as given) and the bounded reading helpers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "kernel/json.h"

namespace json_test {

TEST(JsonWriter, KeepsOrderSeparatorAndNesting) {
  std::string out;
  // The separator text goes between object members and array entries alike, and not before a
  // closing bracket.
  TJsonWriter w(out, ",\r");
  w.BeginObject();
  w.Key("z");
  w.Int(-3);
  w.Key("a");
  w.BeginArray();
  // An array value is announced with Entry just as a member is announced with Key; that call is
  // where a separator can be placed.
  w.Entry();
  w.Number(19.5);
  w.Entry();
  w.BeginObject();
  w.EndObject();
  w.Entry();
  w.Null();
  w.EndArray();
  w.Key("t\"x");
  // The single byte E9 comes out as the UTF-8 pair C3 A9, while the tab, quote and backslash are
  // escaped.
  w.Text("\xE9\t\"\\");
  w.Key("b");
  w.Bool(false);
  w.EndObject();
  EXPECT_EQ(out, "{\"z\":-3,\r\"a\":[19.5,\r{},\rnull],\r\"t\\\"x\":\"\xC3\xA9\\t\\\"\\\\\",\r\"b\":false}");
}

TEST(JsonReading, BoundedParseMembersAndScalars) {
  nlohmann::json doc;
  ASSERT_TRUE(ParseJsonText(R"({"Key":"a,b","n":12,"f":1.5,"t":true,"z":null,"o":{}})", doc));
  // Member names match without regard to case, so "key" and "KEY" both find "Key".
  ASSERT_NE(JsonMember(doc, "key"), nullptr);
  EXPECT_EQ(JsonScalarText(*JsonMember(doc, "KEY")), "a,b");
  EXPECT_EQ(JsonScalarText(*JsonMember(doc, "n")), "12");
  EXPECT_EQ(JsonScalarText(*JsonMember(doc, "f")), "1.5");
  EXPECT_EQ(JsonScalarText(*JsonMember(doc, "t")), "true");
  EXPECT_EQ(JsonScalarText(*JsonMember(doc, "o")), "");
  // A member holding null and a missing member both count as having no value.
  EXPECT_FALSE(JsonHasValue(JsonMember(doc, "z")));
  EXPECT_FALSE(JsonHasValue(JsonMember(doc, "missing")));
  EXPECT_EQ(JsonMember(nlohmann::json::array(), "a"), nullptr);
  // UTF-8 to the program's characters, cut at 255.
  ASSERT_TRUE(ParseJsonText("[\"\xC3\xA9t\xC3\xA9\",\"" + std::string(300, 'x') + "\"]", doc));
  EXPECT_EQ(JsonScalarText(doc[0]), "\xE9t\xE9");
  EXPECT_EQ(JsonScalarText(doc[1]).size(), 255u);
  // Refused: not JSON, too deep (brackets inside strings do not count), too long.
  const struct {
    // Nesting of 32 is read and 33 refused. The last text is two characters over kJsonMaxSize
    // because of its quotes.
    std::string Text;
    bool Read;
  } cases[] = {
      {"", false},
      {"{\"a\":", false},
      {"{} {}", false},
      {std::string(33, '[') + std::string(33, ']'), false},
      {std::string(32, '[') + std::string(32, ']'), true},
      {"[\"" + std::string(100, '[') + "\"]", true},
      {"\"" + std::string(kJsonMaxSize, 'x') + "\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseJsonText(c.Text, doc), c.Read) << c.Text.substr(0, 40);
}

}  // namespace json_test
