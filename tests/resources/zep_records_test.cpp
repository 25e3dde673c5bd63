// The records carried inside ZEP elements: key/value lists, the unit description, the closing-answer flags,
// the item line of a point element, the identity block and the birth element, the request header and the
// exchange status texts.
#include "resources/zep_records.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/exchange_elements.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "resources/commands/exchange.h"
#include "testing/process_state.h"
#include "testing/values.h"

namespace zep_records_test {

using namespace std::string_literals;

// An equals sign in a key becomes an underscore and control characters vanish from both parts.
// Otherwise "a=b" would read back as key a, and a TAB in a value would end the entry too early.
TEST(ZepRecords, KeyValueListsWriteCleanEntriesAndReadTheFirstValue) {
  TBuffer list;
  list.AppendKeyValueTab("a=b\x01", "x\ty");
  list.AppendKeyValueTab("Label", "Boiler");
  EXPECT_EQ(Content(list), "a_b=xy\tLabel=Boiler\t");
  const auto written = ReadKeyValueList(list.View());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Key, "a_b");
  EXPECT_EQ(written[1].Value, "Boiler");

  // The vector gives the expected entries in order, so a case can also demand that nothing is
  // read.
  struct Case {
    const char* Name;
    std::string List;
    std::vector<std::pair<std::string, std::string>> Entries;
  };
  // A TAB completes an entry. In "a=1, TAB, b=2" the second entry lacks it and is dropped, and a
  // CAN after b=2 drops that entry together with what follows.
  const Case cases[] = {
      {"value ends at a further =", "k=v=w\t", {{"k", "v"}}},
      {"quotes removed", "k=\"v\"\t", {{"k", "v"}}},
      {"entry without TAB ends the list", "a=1\tb=2", {{"a", "1"}}},
      {"CAN ends the list",
       "a=1\tb=2\x18"
       "c=3\t",
       {{"a", "1"}}},
      {"key without value", "Wink\t", {{"Wink", ""}}},
      {"empty entries skipped", "\t\ta=1\t", {{"a", "1"}}},
      {"empty list", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto got = ReadKeyValueList(c.List);
    // Stops the case on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.Entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Key, c.Entries[i].first);
      EXPECT_EQ(got[i].Value, c.Entries[i].second);
    }
  }
}

// The fields are optional values: absent and zero are different states, and the round trip has to
// keep them apart.
TEST(ZepRecords, UnitDescriptionRoundTripsItsPresentFieldsOnly) {
  TUnitDescription d;
  d.SoftClass = 7;
  d.SoftName = "orvo-Data-PC and a name longer than 31 characters";
  d.SoftVersion = "9.8.1";
  d.SoftDate = EncodeDateTime(2018, 11, 5, 0, 0, 0);
  d.Identity = "Site";
  d.GMTOffset = -3600;
  d.WinSum = true;
  d.DomainLevel = 2;
  // Present but zero. It is written as a key with an empty value and must come back as 0, not as
  // absent.
  d.NextCall = 0;
  d.LastComMedia = "LAN";
  TBuffer buffer;
  ASSERT_TRUE(AppendUnitDescription(buffer, d));
  const std::string list(buffer.View());
  EXPECT_NE(list.find("SoftDate=20181105000000\t"), std::string::npos);
  EXPECT_NE(list.find("WinSum=True\t"), std::string::npos);
  EXPECT_NE(list.find("NextCall=\t"), std::string::npos);  // time 0 is the empty text
  EXPECT_EQ(list.find("Label="), std::string::npos);       // absent: not written
  TUnitDescription back;
  back.Label = "stale";  // cleared by the reader
  // The reader starts from an empty description, so the label set above must be gone even though
  // the list never mentions it.
  ReadUnitDescription(list, back);
  TUnitDescription expected = d;
  // The name is cut at 31 characters. The literal has exactly 31, counting the blank at its end,
  // and that blank survives the round trip.
  expected.SoftName = std::string("orvo-Data-PC and a name longer ").substr(0, 31);
  EXPECT_EQ(back, expected);

  // Keys without case, unknown keys ignored, bytes clamped, Booleans through the system's parser.
  ReadUnitDescription("softname=X\tNoSuchKey=1\tDOMAINLEVEL=300\tWinSum=False\tMaxFrame=65536\t", back);
  EXPECT_EQ(back.SoftName, "X");
  // 300 does not fit in a byte and is held at 255; plain truncation would have given 44.
  EXPECT_EQ(back.DomainLevel, 255);
  EXPECT_EQ(back.WinSum, false);
  // One more than 16 bits can hold, so this field must not be narrowed.
  EXPECT_EQ(back.MaxFrame, 65536);
  // The earlier call had filled Identity; a second read into the same object leaves nothing of it.
  EXPECT_FALSE(back.Identity.has_value());
}

// Wink and SavePar are true as soon as their key appears, whatever the value: "SavePar=0" and
// "wink=False" both switch the flag on.
TEST(ZepRecords, ClosingFlagsCountByPresence) {
  struct Case {
    const char* List;
    bool Wink;
    bool SavePar;
    int32_t NextCall;
  };
  // NextCall is the exception, as its value is parsed. Text that is no time gives 0, the same as a
  // missing key.
  const Case cases[] = {
      {"Wink=\t", true, false, 0},
      {"SavePar=0\t", false, true, 0},
      {"wink=False\tsavepar=\tNextCall=20261219180000\t", true, true, EncodeDateTime(2026, 12, 19, 18, 0, 0)},
      {"NextCall=garbage\t", false, false, 0},
      {"", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.List);
    // Starts with every field set, so a false or 0 afterwards must have been written by the
    // reader.
    TZepAnswerFlags flags{true, true, 99};
    ReadZepAnswerFlags(c.List, flags);
    EXPECT_EQ(flags.Wink, c.Wink);
    EXPECT_EQ(flags.SavePar, c.SavePar);
    EXPECT_EQ(flags.NextCall, c.NextCall);
  }
  TZepAnswerFlags all{true, true, EncodeDateTime(2026, 12, 19, 18, 0, 0)};
  TZepAnswerFlags back;
  TBuffer list;
  // The writer does put a value behind the flags, though the reader needs only the key.
  ASSERT_TRUE(AppendZepAnswerFlags(list, all));
  EXPECT_EQ(Content(list), "Wink=True\tSavePar=True\tNextCall=20261219180000\t");
  ReadZepAnswerFlags(list.View(), back);
  EXPECT_TRUE(back.Wink && back.SavePar);
  EXPECT_EQ(back.NextCall, all.NextCall);
}

// Each of the four fields ends with TAB when present and with CAN when absent, and CR closes the
// line. That keeps an empty value distinct from a missing one.
TEST(ZepRecords, ItemLinesKeepWhichFieldsArePresent) {
  struct Case {
    const char* Name;
    TZepItemLine Line;
    std::string Written;
  };
  // Some literals are split after the CAN escape because a hexadecimal escape takes as many hex
  // digits as follow; joined, the 65535 or the f would become part of it.
  const Case cases[] = {
      {"all present", {"21.5", 1234, 3, "x"}, "21.5\t1234\t3\tx\t\r"},
      {"all absent", {}, "\x18\x18\x18\x18\r"},
      {"empty value present",
       {""s, std::nullopt, uint16_t{65535}, std::nullopt},
       "\t\x18"
       "65535\t\x18\r"},
      {"controls removed",
       {"a\tb\rc", -1, std::nullopt,
        "e\x18"
        "f"},
       "abc\t-1\t\x18"
       "ef\t\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBuffer out;
    ASSERT_TRUE(AppendZepItemLine(out, c.Line));
    EXPECT_EQ(Content(out), c.Written);
    TZepItemLine back = ReadZepItemLine(out.View());
    TZepItemLine expected = c.Line;
    // The writer strips control characters, since a TAB or CR inside a text would end the field or
    // the line. The expected line gets the same treatment before the comparison.
    if (expected.Value) expected.Value = RemoveControlChars(*expected.Value);
    if (expected.Extra) expected.Extra = RemoveControlChars(*expected.Extra);
    EXPECT_EQ(back, expected);
  }
  // A field ended by CAN is absent even with text before it; the line ends at CR.
  const TZepItemLine read = ReadZepItemLine(
      "v\x18"
      "7\t\r9\t");
  // The v is followed by CAN, so Value is absent; 7 is closed by TAB and becomes the unit. CR then
  // ends the line, so the 9 is not taken as the attribute.
  EXPECT_FALSE(read.Value.has_value());
  EXPECT_EQ(read.Unit, 7);
  EXPECT_FALSE(read.Attribute.has_value());
}

// The block has two 32-bit numbers and a 16-bit counter as fixed-width hexadecimal, each closed by
// a bar. Negative numbers use their two's complement form, so -2 is FFFFFFFE.
TEST(ZepRecords, IdentityBlockRoundTripsAndRefusesWhatNamesNoUnit) {
  const TZepIdentity cases[] = {
      {123, 1234, 1}, {-2, 0, 65535}, {INT32_MAX, -1, 42}, {INT32_MIN, INT32_MAX, 7}};
  for (const TZepIdentity& id : cases) {
    const std::string text = ZepIdentityText(id);
    SCOPED_TRACE(text);
    // The text travels in the ARG attribute, so even the extreme values have to stay within its
    // limit.
    EXPECT_LE(text.size(), kZepArgumentMax);
    TZepIdentity back{9, 9, 9};
    ASSERT_TRUE(ParseZepIdentity(text, back));
    EXPECT_EQ(back, id);
  }
  // 123 is 7B and 1234 is 4D2, filled with zeros to eight digits; the counter gets four.
  EXPECT_EQ(ZepIdentityText({123, 1234, 1}), "0000007B|000004D2|0001|");

  const char* refused[] = {
      "00000000|000004D2|0001|",   // ZID 0
      "FFFFFFFF|000004D2|0001|",   // ZID -1
      "0000007B|000004D2|0000|",   // counter 0
      "0000007B|000004D2|",        // no counter
      "7B|000004D2|0001|",         // short field
      "0000007G|000004D2|0001|",   // not hexadecimal
      "0000007B|000004D2|00001|",  // long field
      "",
  };
  for (const char* text : refused) {
    // Values no refused text contains, so a parser that stored some fields before failing would be
    // caught.
    TZepIdentity back{5, 6, 7};
    EXPECT_FALSE(ParseZepIdentity(text, back)) << text;
    EXPECT_EQ(back, (TZepIdentity{5, 6, 7})) << text;
  }
  // Lower-case digits are accepted. The parsed values are of no interest, so the target is a
  // temporary that lives until the end of this statement.
  EXPECT_TRUE(ParseZepIdentity("0000007b|000004d2|0001|", *std::make_unique<TZepIdentity>()));

  EXPECT_EQ(NextZepRequestCounter(1), 2);
  EXPECT_EQ(NextZepRequestCounter(65534), 65535);
  // The counter wraps to 1 and skips 0, because the parser refuses an identity whose counter is 0.
  EXPECT_EQ(NextZepRequestCounter(65535), 1);
  EXPECT_EQ(NextZepRequestCounter(0), 1);
}

// The description travels only in the first request. Two elements in one buffer show that the
// reader handles both forms one after the other.
TEST(ZepRecords, BirthElementCarriesTimeSessionIdentityAndDescription) {
  TUnitDescription d;
  d.SoftName = "orvo-Data-PC";
  d.MaxFrame = 262144;
  TZepBirth birth;
  birth.Time = EncodeDateTime(2026, 12, 19, 17, 0, 0);
  birth.SID = "S123";
  birth.Identity = {0x1234, 77, 9};
  // Only a pointer is kept, so the description has to live until the element has been appended.
  birth.Description = &d;
  TBuffer body;
  ASSERT_TRUE(AppendZepBirth(body, birth));
  // Only the start is compared; the encoded description follows. In ARG, 77 appears as 4D.
  EXPECT_TRUE(body.View().starts_with(
      "\r<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"20261219170000|S123|\" ARG=\"00001234|0000004D|0009|\" DATA=\""))
      << body.View();
  // A later request: no description, no data.
  TZepBirth later = birth;
  later.Description = nullptr;
  ASSERT_TRUE(AppendZepBirth(body, later));

  TBuffer data;
  TZepCommand element;
  // ParseZepCmd puts the data of an element into this buffer, which must outlive the uses of the
  // element.
  element.Data = &data;
  // Parsing runs from the buffer's current position. It is set to the start once, and each call
  // then moves on to the next element.
  body.Seek(0);
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first);
    ASSERT_TRUE(body.ParseZepCmd(element));
    TZepBirth read;
    // Created anew in each pass, so the second element must compare equal to an empty description.
    TUnitDescription description;
    ASSERT_TRUE(ReadZepBirth(element, read, description));
    EXPECT_EQ(read.Time, birth.Time);
    EXPECT_EQ(read.SID, "S123");
    EXPECT_EQ(read.Identity, birth.Identity);
    EXPECT_EQ(description, first ? d : TUnitDescription());
    EXPECT_EQ(element.Encoding, first ? kZepDataBase64 : kZepDataRaw);
  }
  // Another command, or a block that names no unit, is no birth element.
  element.Command = kZepGF;
  TZepBirth read;
  TUnitDescription description;
  // The identity in the element is still valid here, so the refusal comes from the command alone.
  EXPECT_FALSE(ReadZepBirth(element, read, description));
  element.Command = kZepZID;
  element.Argument = "00000000|00000001|0001|";
  EXPECT_FALSE(ReadZepBirth(element, read, description));
}

// ST carries status, time and session; ARG carries the stamp, the file command and the file name.
// The flags are not part of that prefix and are checked by reading the element back.
TEST(ZepRecords, ClosingElementCarriesStatusStampFileCommandAndFlags) {
  TZepClosing closing;
  closing.RequestID = "ID1";
  closing.Status = 1;
  closing.Time = EncodeDateTime(2026, 12, 19, 17, 0, 5);
  closing.SID = "4021984477";
  closing.StampTime = closing.Time;
  closing.StampMs = 7;
  closing.FileCommand = "GF";
  closing.FileName = "boot.txt";
  closing.Flags = {true, false, EncodeDateTime(2026, 12, 20, 0, 0, 0)};
  // Milliseconds are padded to three digits, so 7 becomes .007. Time 0 means no stamp, and the
  // milliseconds are then dropped as well.
  EXPECT_EQ(ZepStampText(closing.StampTime, 7), "20261219170005.007");
  EXPECT_EQ(ZepStampText(0, 7), "");
  TBuffer body;
  ASSERT_TRUE(AppendZepClosing(body, closing));
  EXPECT_TRUE(
      body.View().starts_with("\r<ZEP CMD=\"ZID\" ID=\"ID1\" ST=\"1|20261219170005|4021984477|\" "
                              "ARG=\"20261219170005.007|GF|boot.txt|\""))
      << body.View();
  body.Seek(0);
  TBuffer data;
  TZepCommand element;
  element.Data = &data;
  ASSERT_TRUE(body.ParseZepCmd(element));
  TZepClosing back;
  ASSERT_TRUE(ReadZepClosing(element, back));
  EXPECT_EQ(back.RequestID, "ID1");
  EXPECT_EQ(back.Status, 1);
  EXPECT_EQ(back.Time, closing.Time);
  EXPECT_EQ(back.SID, closing.SID);
  EXPECT_EQ(back.StampTime, closing.StampTime);
  EXPECT_EQ(back.StampMs, 7);
  EXPECT_EQ(back.FileCommand, "GF");
  EXPECT_EQ(back.FileName, "boot.txt");
  EXPECT_TRUE(back.Flags.Wink);
  EXPECT_FALSE(back.Flags.SavePar);
  EXPECT_EQ(back.Flags.NextCall, closing.Flags.NextCall);

  // A status that is no number of 0..16 reads as 15; an answer element of another command is no closing.
  element.Status = "OK|";
  // Unreadable status text does not make the read fail: the element is still a closing, with 15 in
  // place of the status.
  ASSERT_TRUE(ReadZepClosing(element, back));
  EXPECT_EQ(back.Status, 15);
  element.Command = kZepPTVAL;
  EXPECT_FALSE(ReadZepClosing(element, back));
}

TEST(ZepRecords, RequestHeaderAndStatusTexts) {
  // The flag adds only the Connection line. Neither text has the empty line that ends an HTTP
  // header, so further lines can be appended.
  EXPECT_EQ(ZepRequestHeader(kZepServerPath, true),
            "POST /orvo/ZEPServer HTTP/1.1\r\nAccept: */*\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nConnection: Keep-Alive\r\n");
  EXPECT_EQ(ZepRequestHeader("/share", false),
            "POST /share HTTP/1.1\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n");

  TKeptProcessState kept;
  struct Case {
    int Status;
    const char* French;
    const char* English;
  };
  // The table covers both sides of the valid range: 17 and -1 are outside 0 to 16 and share the
  // general error text.
  const Case cases[] = {{0, "---", "---"},
                        {1, "OK", "OK"},
                        {2, "Refusé", "Refused"},
                        {10, "Schéma nécessaire", "Need schema"},
                        {11, "Erreur d'identifiant", "SID error"},
                        {16, "Demande des données", "Need data"},
                        {17, "Erreur", "Error"},
                        {-1, "Erreur", "Error"}};
  for (const Case& c : cases) {
    SetLanguage(0);
    // The literals are UTF-8 while the function returns ANSI bytes, so accented texts match only
    // after conversion.
    EXPECT_EQ(ExchangeStatusText(c.Status), Utf8ToAnsi(c.French)) << c.Status;
    SetLanguage(1);
    EXPECT_EQ(ExchangeStatusText(c.Status), Utf8ToAnsi(c.English)) << c.Status;
  }
  // The whole text must be a number in range: "1a" is refused although it starts with a digit.
  // Blanks around a number are accepted, as the last check shows.
  const char* not_statuses[] = {"17", "-1", "x", "", "1a", "99999"};
  for (const char* text : not_statuses) EXPECT_EQ(ExchangeStatusFromText(text), 15) << text;
  EXPECT_EQ(ExchangeStatusFromText("16"), 16);
  EXPECT_EQ(ExchangeStatusFromText(" 3 "), 3);
}

}  // namespace zep_records_test
