// ZEP and ZAS exchange elements written into and parsed out of a buffer.
#include "kernel/exchange_elements.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/buffer.h"
#include "testing/values.h"

namespace {

using namespace std::string_literals;

TEST(ExchangeElements, CommandNamesAndAttributeTexts) {
  EXPECT_EQ(ZepCommandName(1), "BP");
  EXPECT_EQ(ZepCommandName(8), "EVENT");
  EXPECT_EQ(ZepCommandName(13), "QJSch");
  EXPECT_EQ(ZepCommandName(14), "QJData");
  EXPECT_EQ(ZepCommandName(15), "QJDSyn");
  EXPECT_EQ(ZepCommandName(0), "");
  EXPECT_EQ(ZepCommandName(16), "");
  struct Case {
    const char* Name;
    uint8_t Command;
  };
  const Case names[] = {{"zcacancel", kZepZCACancel}, {"QJSCH", kZepQJSch}, {"qjdata", kZepQJData},
                        {"QJDSyn", kZepQJDSyn},       {"ESSch", kZepQJSch}, {"esdata", kZepQJData},
                        {"ESDSYN", kZepQJDSyn},       {"NOPE", kZepNone},   {"", kZepNone}};
  for (const Case& c : names) EXPECT_EQ(ZepCommandIndex(c.Name), c.Command) << c.Name;
  EXPECT_EQ(ZepAttributeText(std::string(40, 'x'), 31), std::string(31, 'x'));
  EXPECT_EQ(ZepAttributeText("done.", 31), "done_");
  EXPECT_EQ(ZepAttributeText("a\"b\tc\xe9.d", 31), "a_b_c_.d");
  EXPECT_EQ(ZepAttributeText("a>b", 31), "a_b");
  EXPECT_EQ(ZepAttributeText("1| ARG=", 31), "1| ARG_");
  EXPECT_EQ(ZepAttributeText("a=b|", 31), "a=b|");
}

TEST(ExchangeElements, ZepElementsAreWrittenAsTheTagAndTheirBlock) {
  TBuffer body;
  TZepCommand event{"ab-12", 8, "OK", "", kZepDataRaw, nullptr};
  ASSERT_TRUE(body.AppendZepCmd(event));
  EXPECT_EQ(Content(body), "\r<ZEP CMD=\"EVENT\" ID=\"ab12\" ST=\"OK\"/>");

  // Status cut to 31, its final "." replaced; argument cleaned the same way.
  body.Reset();
  TZepCommand long_status{"X1", 1, std::string(30, 's') + ".tail", "say \"hi\".", kZepDataRaw, nullptr};
  ASSERT_TRUE(body.AppendZepCmd(long_status));
  EXPECT_EQ(Content(body),
            "\r<ZEP CMD=\"BP\" ID=\"X1\" ST=\"" + std::string(30, 's') + "_\" ARG=\"say _hi__\"/>");

  // Blocks: raw, hexadecimal, Base64 (3 bytes give 4 characters right after "/>").
  auto data = BufferOf("\x01\xff\x7f"s);
  struct Case {
    uint8_t Encoding;
    std::string Written;
  };
  const Case cases[] = {
      {kZepDataRaw, "\r<ZEP CMD=\"GF\" ID=\"Q\" DATA=\"3|N|\"/>\x01\xff\x7f"s},
      {kZepDataHex, "\r<ZEP CMD=\"GF\" ID=\"Q\" DATA=\"6|H|\"/>01FF7F"},
      {kZepDataBase64, "\r<ZEP CMD=\"GF\" ID=\"Q\" DATA=\"4|B|\"/>Af9/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Encoding));
    body.Reset();
    TZepCommand cmd{"Q", 3, "", "", c.Encoding, data.get()};
    ASSERT_TRUE(body.AppendZepCmd(cmd));
    EXPECT_EQ(Content(body), c.Written);
    EXPECT_EQ(Content(*data), "\x01\xff\x7f"s);  // the caller's block is not touched
    // Read back: the same record and the 3 bytes.
    TBuffer back;
    TZepCommand read{"junk", 9, "x", "y", 0, &back};
    body.Seek(0);
    ASSERT_TRUE(body.ParseZepCmd(read));
    EXPECT_EQ(read.ID, "Q");
    EXPECT_EQ(read.Command, 3);
    EXPECT_EQ(read.Status, "");
    EXPECT_EQ(read.Argument, "");
    EXPECT_EQ(read.Encoding, c.Encoding);
    EXPECT_EQ(Content(back), "\x01\xff\x7f"s);
    EXPECT_EQ(body.Position(), body.Size());
  }

  // Nothing is written without ID, nor for the "R" encoding that the system never writes; an element of
  // command 0 is left out without failing.
  body.Reset();
  TZepCommand no_command{"A", kZepNone, "1|", "", kZepDataRaw, data.get()};
  EXPECT_TRUE(body.AppendZepCmd(no_command));
  TZepCommand no_id{"", 1, "", "", kZepDataRaw, nullptr};
  EXPECT_FALSE(body.AppendZepCmd(no_id));
  TZepCommand r_block{"A", 1, "", "", kZepDataR, data.get()};
  EXPECT_FALSE(body.AppendZepCmd(r_block));
  EXPECT_EQ(body.Size(), 0u);
}

TEST(ExchangeElements, ZepElementsParseBackToBackInAnyAttributeOrder) {
  auto body = BufferOf(
      "junk<zep DATA=\"2|N|\" ST=\"fine\" ID=\"a-b_c9\" CMD=\"ptval\" ARG=\"x=1\"/>xy"
      "\r<ZEP CMD=\"UNKNOWN\" ID=\"" +
      std::string(20, 'k') + "\"/>");
  TBuffer data;
  TZepCommand cmd;
  cmd.Data = &data;
  ASSERT_TRUE(body->ParseZepCmd(cmd));
  EXPECT_EQ(cmd.ID, "abc9");
  EXPECT_EQ(cmd.Command, 7);
  EXPECT_EQ(cmd.Status, "fine");
  EXPECT_EQ(cmd.Argument, "x=1");
  EXPECT_EQ(Content(data), "xy");
  ASSERT_TRUE(body->ParseZepCmd(cmd));
  EXPECT_EQ(cmd.ID, std::string(15, 'k'));
  EXPECT_EQ(cmd.Command, 0);
  EXPECT_EQ(data.Size(), 0u);
  // No more element: false, the position at the end.
  EXPECT_FALSE(body->ParseZepCmd(cmd));
  EXPECT_EQ(body->Position(), body->Size());

  struct Case {
    const char* Name;
    std::string Body;
    bool Parsed;
    std::string Data;
  };
  const Case cases[] = {
      // Fewer bytes than announced: parsed, with empty data, position at the end.
      {"short block", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"10|N|\"/>abc", true, ""},
      {"R block", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"2|R|\"/>ab", false, ""},
      {"tag without end", "<ZEP CMD=\"GF\" ID=\"A\"", false, ""},
      {"empty value", "<ZEP CMD=\"\" ID=\"A\" DATA=\"1|N|\"/>z", true, "z"},
      {"odd hex digits", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"3|H|\"/>414", false, ""},
      {"hex letter", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"2|H|\"/>4G", false, ""},
      {"lower-case hex", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"2|H|\"/>ff", true, "\xff"},
      {"base64 padded", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"4|B|\"/>QQ==", true, "A"},
      {"base64 short group", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"3|B|\"/>QUJ", false, ""},
      {"base64 bad char", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"4|B|\"/>QU*D", false, ""},
      {"base64 inner pad", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"8|B|\"/>QQ==QUJD", false, ""},
      {"count not decimal", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"2x|N|\"/>ab", false, ""},
      {"count empty", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"|N|\"/>ab", false, ""},
      {"count negative", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"-1|N|\"/>ab", false, ""},
      {"count over the cap", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"262145|N|\"/>ab", false, ""},
      {"count at the cap, short", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"262144|N|\"/>ab", true, ""},
      {"count with many zeros", "<ZEP CMD=\"GF\" ID=\"A\" DATA=\"0000001|N|\"/>a", true, "a"},
      // Only the first 255 characters of a tag count: the DATA beyond them is not seen.
      {"DATA past 255", "<ZEP ID=\"A\" ARG=\"" + std::string(250, 'a') + "\" DATA=\"1|N|\"/>", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = BufferOf(c.Body);
    EXPECT_EQ(b->ParseZepCmd(cmd), c.Parsed);
    EXPECT_EQ(Content(data), c.Data);
    EXPECT_EQ(b->Position(), b->Size());
  }
  // A tag longer than 255 characters is read from its first 255; the position goes past its ">".
  auto long_tag =
      BufferOf("<ZEP CMD=\"PF\" ID=\"A\" DATA=\"1|N|\" ARG=\"" + std::string(300, 'a') + "\"/>zq");
  ASSERT_TRUE(long_tag->ParseZepCmd(cmd));
  EXPECT_EQ(cmd.Command, kZepPF);
  EXPECT_EQ(cmd.Argument, "");  // its closing quote lies beyond the examined part
  EXPECT_EQ(Content(data), "z");
  EXPECT_EQ(long_tag->Position(), long_tag->Size() - 1);

  // A broken element ends the body: the elements before it stay read.
  auto broken = BufferOf(
      "\r<ZEP CMD=\"ZID\" ID=\"ID1\"/>\r<ZEP CMD=\"GF\" ID=\"ID2\" DATA=\"1|H|\"/>A"
      "\r<ZEP CMD=\"PF\" ID=\"ID3\"/>");
  ASSERT_TRUE(broken->ParseZepCmd(cmd));
  EXPECT_EQ(cmd.Command, kZepZID);
  EXPECT_FALSE(broken->ParseZepCmd(cmd));
  EXPECT_FALSE(broken->ParseZepCmd(cmd));

  // Without a data buffer nothing is read and the position stays.
  auto b = BufferOf("<ZEP CMD=\"GF\" ID=\"A\"/>");
  TZepCommand no_data;
  EXPECT_FALSE(b->ParseZepCmd(no_data));
  EXPECT_EQ(b->Position(), 0u);
}

TEST(ExchangeElements, ZepElementsRoundTripInEveryEncodingAndCommand) {
  // Every byte value once, in every encoding, under every command name (the domain-sharing ones included).
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  auto data = BufferOf(all);
  for (uint8_t encoding : {kZepDataRaw, kZepDataHex, kZepDataBase64}) {
    TBuffer body;
    for (int c = 1; c <= kZepCommandCount; ++c) {
      TZepCommand cmd{"ID" + std::to_string(c),
                      static_cast<uint8_t>(c),
                      "1|20261219170000|",
                      "a|b|",
                      encoding,
                      data.get()};
      ASSERT_TRUE(body.AppendZepCmd(cmd));
    }
    TBuffer back;
    TZepCommand read;
    read.Data = &back;
    for (int c = 1; c <= kZepCommandCount; ++c) {
      SCOPED_TRACE(std::to_string(encoding) + "/" + std::to_string(c));
      ASSERT_TRUE(body.ParseZepCmd(read));
      EXPECT_EQ(read.Command, c);
      EXPECT_EQ(read.ID, "ID" + std::to_string(c));
      EXPECT_EQ(read.Status, "1|20261219170000|");
      EXPECT_EQ(read.Argument, "a|b|");
      EXPECT_EQ(read.Encoding, encoding);
      EXPECT_EQ(Content(back), all);
    }
    EXPECT_FALSE(body.ParseZepCmd(read));
  }
}

TEST(ExchangeElements, ZasElementsCarryTheirAttributesInOrderAndTheirSize) {
  TBuffer body;
  auto data = BufferOf("PKG\x00\x01"s);
  ASSERT_TRUE(body.AppendZasElement("update-" + std::string(20, 'u'), 42, "a\"b", data.get()));
  ASSERT_TRUE(body.AppendZasElement("next", 0, "", nullptr));
  EXPECT_FALSE(body.AppendZasElement("", 1, "x", nullptr));
  EXPECT_EQ(Content(body), "<ZAS ID=\"update-" + std::string(12, 'u') +
                               "\" REF=\"42\" ARG=\"a_b\" SIZE=\"5\">PKG\x00\x01"s + "<ZAS ID=\"next\">");
  std::string id;
  std::string arg;
  int32_t ref = -1;
  TBuffer got;
  body.Seek(0);
  ASSERT_TRUE(body.ParseZasElement(id, ref, &got, arg));
  EXPECT_EQ(id, "update-" + std::string(12, 'u'));
  EXPECT_EQ(ref, 42);
  EXPECT_EQ(arg, "a_b");
  EXPECT_EQ(Content(got), "PKG\x00\x01"s);
  ASSERT_TRUE(body.ParseZasElement(id, ref, &got, arg));
  EXPECT_EQ(id, "next");
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(got.Size(), 0u);
  EXPECT_FALSE(body.ParseZasElement(id, ref, &got, arg));

  // ARG before ID: the ID is read, the ARG not (each attribute is searched after the one before).
  auto swapped = BufferOf("<ZAS ARG=\"first\" ID=\"later\">");
  ASSERT_TRUE(swapped->ParseZasElement(id, ref, &got, arg));
  EXPECT_EQ(id, "later");
  EXPECT_EQ(arg, "");
  // A SIZE beyond the bytes received: fails, the position at the end.
  auto cut = BufferOf("<ZAS ID=\"a\" SIZE=\"9\">abc");
  EXPECT_FALSE(cut->ParseZasElement(id, ref, &got, arg));
  EXPECT_EQ(cut->Position(), cut->Size());
  // Without a data buffer the block is skipped.
  auto skip = BufferOf("<ZAS ID=\"a\" SIZE=\"3\">abc<ZAS ID=\"b\">");
  ASSERT_TRUE(skip->ParseZasElement(id, ref, nullptr, arg));
  ASSERT_TRUE(skip->ParseZasElement(id, ref, nullptr, arg));
  EXPECT_EQ(id, "b");
}

}  // namespace
