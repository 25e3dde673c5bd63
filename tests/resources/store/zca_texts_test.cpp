// Text forms of the record stores: the field-list text in its current and older layouts, the header
// section and its schema name.
#include "resources/store/zca_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "testing/process_state.h"
#include "testing/values.h"

namespace zca_texts_test {

using namespace std::string_literals;

// The fields of class 16 plus one field filled with awkward values: a label holding the escape
// sign, a tab and a CR, a negative unit code, the largest 16-bit and 8-bit numbers, and a control
// byte in the path. A reader or writer that mishandles one of them fails the round trip.
TZCAFieldList SampleList() {
  TZCAFieldList list;
  BuildClassFieldList(16, list);
  TZCAFieldDescriptor f;
  f.Name = "Ratio";
  f.Type = kZCAInteger;
  f.Label = "50% \t\r of it";
  f.UnitCode = -1;
  f.Use = 65535;
  f.FormatKind = 255;
  f.FormatValue = "0.00%";
  f.SourceKind = kZCASourceNodePath;
  f.SourcePath = "PROC.Ress\x01";
  list.push_back(f);
  return list;
}

// "%" is doubled, and a control byte becomes "%" plus the letter 64 above it: tab 9 gives %I, CR
// 13 gives %M and byte 1 gives %A. Raw tabs and CRs can then only separate entries and lines.
TEST(ZCATexts, FieldLinesEscapeFreeTextsAndRoundTrip) {
  TKeptProcessState kept;
  SetLanguage(0);
  const TZCAFieldList list = SampleList();
  TBuffer text;
  ASSERT_TRUE(WriteZCAFieldLines(text, list, true));
  const std::string written(text.View());
  EXPECT_TRUE(written.starts_with(
      "LABEL\tKIND\tIDENTITY\tZUM\tZUSE\tFORMAT_KIND\tFORMAT_VALUE\t\r#StepTime\tDate\t"));
  EXPECT_NE(
      written.find("#Ratio\tInteger\t50%% %I%M of it\t-1\t65535\t255\t0.00%%\tNodPath\tPROC.Ress%A\t\r"),
      std::string::npos)
      << written;
  // A field with nothing set still writes all its columns: zeros for the numbers, nothing for the
  // texts.
  const std::string step_line = "#StepKind\tByte\t\t0\t0\t0\t\t\t\t\r";
  EXPECT_NE(written.find(step_line), std::string::npos);

  // The title line is optional: without it the reader assumes this same column order.
  for (const bool title : {true, false}) {
    TBuffer again;
    ASSERT_TRUE(WriteZCAFieldLines(again, list, title));
    TZCAFieldList back;
    ReadZCAFieldList(again.View(), back);
    TZCAFieldList expected = list;
    // Flags are not part of the text, so the reader gives data fields the flags of a new field.
    // The first three entries are step fields and keep theirs.
    for (size_t i = 3; i < expected.size(); ++i) expected[i].Flags = kZCANewFieldFlags;
    EXPECT_EQ(back, expected) << title;
  }
  TBuffer none;
  // An empty list writes nothing, not even the title line that was asked for.
  EXPECT_FALSE(WriteZCAFieldLines(none, {}, true));
  EXPECT_EQ(none.Size(), 0u);
}

TEST(ZCATexts, ReadingSkipsWhatAddsNoField) {
  struct Case {
    const char* Name;
    std::string Text;
    std::vector<std::pair<std::string, uint8_t>> Data;  // the data fields read
  };
  // Type names and step field names match in any case, so "double" is read and "#steptime" is
  // skipped. "A" and "a" are both kept, though the editor refuses such a pair.
  const Case cases[] = {
      {"blank in the name", "#Compteur 2\tInteger\t\r", {{"Compteur_2", kZCAInteger}}},
      {"line without #", "Compteur\tInteger\t\r#B\tByte\t\r", {{"B", kZCAByte}}},
      {"unknown type", "#A\tFloat\t\r#B\tdouble\t\r", {{"B", kZCADouble}}},
      {"step field", "#steptime\tDate\t\r#StepLevel\tByte\t\r#C\tBoolean\t\r", {{"C", kZCABoolean}}},
      {"CR LF lines", "#A\tByte\t\r\n#B\tByte\t\r\n", {{"A", kZCAByte}, {"B", kZCAByte}}},
      {"last line without CR", "#A\tStr31\t", {{"A", kZCAStr31}}},
      {"duplicates kept", "#A\tByte\t\r#a\tByte\t\r", {{"A", kZCAByte}, {"a", kZCAByte}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZCAFieldList list;
    ReadZCAFieldList(c.Text, list);
    // The reader puts the three step fields in first, so even an empty text gives three. The check
    // is fatal because the loop below indexes by this size.
    ASSERT_EQ(list.size(), 3 + c.Data.size());
    EXPECT_EQ(list[0].Name, "StepTime");
    for (size_t i = 0; i < c.Data.size(); ++i) {
      EXPECT_EQ(list[3 + i].Name, c.Data[i].first);
      EXPECT_EQ(list[3 + i].Type, c.Data[i].second);
    }
  }
}

// The title line tells the layouts apart: here IDENTITY is the fifth column instead of the third.
// Of the four lines, the one with no name and the one naming StepKind add nothing, which leaves 3
// + 2 fields.
TEST(ZCATexts, OlderLayoutTakesTheLabelFromField5) {
  const std::string text =
      "label\tKIND\tZUM\tZUSE\tIDENTITY\tBMIN\tBMAX\r"
      "Temp 1\tDouble\t12\t3\tTemp%Irature\t0\t100\r"
      "#Sharp\tByte\t\t\tx\r"  // no "#" needed; the name rule drops it
      "\tByte\t\t\tnone\r"
      "StepKind\tByte\t\t\tstep\r";
  TZCAFieldList list;
  ReadZCAFieldList(text, list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4].Name, "Sharp");
  EXPECT_EQ(list[4].Label, "x");
  EXPECT_EQ(list[3].Name, "Temp_1");
  EXPECT_EQ(list[3].Type, kZCADouble);
  EXPECT_EQ(list[3].Label, "Temp\trature");
  // The 12 in the ZUM column is not carried over from this layout.
  EXPECT_EQ(list[3].UnitCode, 0);
  EXPECT_EQ(list[3].Flags, kZCANewFieldFlags);
}

TEST(ZCATexts, MoreThanAHundredDataFieldsKeepTheFirstHundred) {
  std::string text;
  for (int k = 1; k <= 120; ++k) text += "#F" + std::to_string(k) + "\tByte\t\r";
  TZCAFieldList list;
  ReadZCAFieldList(text, list);
  // The limit counts the step fields: 3 + 100 data fields, so F101 to F120 are dropped.
  ASSERT_EQ(list.size(), static_cast<size_t>(kZCAFieldMax));
  EXPECT_EQ(list.back().Name, "F100");
}

TEST(ZCATexts, HeaderSectionAndSchemaName) {
  TKeptProcessState kept;
  SetLanguage(0);
  const TZCAFieldList list = SampleList();
  TZCAStoreHeaderRecord header;
  header.Customer = 4711;
  header.Full = true;
  header.ZID = 0x1234;
  header.Parent = 0;
  header.Label = "Chaudière 1";
  header.RecordClass = 16;
  header.Period = 11;
  // The header only points to the list, which must live as long as the header is used.
  header.Fields = &list;
  TBuffer out;
  // Old content shows that the section replaces what the buffer held instead of following it.
  out.AppendStr("stale");
  ASSERT_TRUE(WriteZCAHeaderSection(header, out));
  const std::string section(out.View());
  TBuffer lines;
  WriteZCAFieldLines(lines, list, false);
  // Parent 0 is written as an empty ZCIP entry, and the fields follow without a title line.
  EXPECT_EQ(section, "[ZCAH]\t" + CustomerCodeText(4711) + "\rZID\t" + IdToText(0x1234) +
                         "\rZCIP\t\rIDENT\tChaudière 1\rCLASS\t16\rPERIOD\t11\r" + std::string(lines.View()));
  // The checksum runs over the whole section from a start of all ones and is used without a final
  // inversion, so an empty text gives FFFFFFFF, as the last check shows. Six characters of prefix
  // and eight hex digits make the 14.
  const uint32_t crc =
      Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(section.data()), section.size());
  EXPECT_EQ(header.SchemaName, "ZSKIS_" + IntToHex(crc, 8));
  EXPECT_EQ(header.SchemaName.size(), 14u);

  // One attribute changed, one schema name changed: the label, the parent, a field's label.
  const std::string first = header.SchemaName;
  header.Label = "Chaudière 2";
  ASSERT_TRUE(WriteZCAHeaderSection(header, out));
  EXPECT_NE(header.SchemaName, first);
  const std::string second = header.SchemaName;
  header.Parent = 12;
  ASSERT_TRUE(WriteZCAHeaderSection(header, out));
  EXPECT_NE(std::string(out.View()).find("ZCIP\t" + CustomerCodeText(12) + "\r"), std::string::npos);
  EXPECT_NE(header.SchemaName, second);

  // The short header: the first line only, and no new schema name.
  header.Full = false;
  header.SchemaName = "kept";
  ASSERT_TRUE(WriteZCAHeaderSection(header, out));
  EXPECT_EQ(Content(out), "[ZCAH]\t" + CustomerCodeText(4711) + "\r");
  EXPECT_EQ(header.SchemaName, "kept");

  // This call appends: the CR before "[ZCAD]" is the end of the short header already in the
  // buffer.
  ASSERT_TRUE(AppendZCADataSectionStart(out, first));
  EXPECT_TRUE(std::string(out.View()).ends_with("\r[ZCAD]\t" + first + "\t\r"));
  EXPECT_EQ(ZCASchemaName(""), "ZSKIS_FFFFFFFF");
}

// Eleven fields give nine entries, each closed by a tab: the Blob and Id fields have no place in
// the line.
TEST(ZCATexts, ReadingLinesHoldOneEntryPerStoredField) {
  TZCAFieldList list;
  InitZCABaseFields(list);
  const std::pair<const char*, uint8_t> fields[] = {
      {"On", kZCABoolean},    {"Flow", kZCADouble}, {"Note", kZCAStr31},  {"Blob", kZCABlob},
      {"Count", kZCAInteger}, {"Seen", kZCAZDate},  {"At", kZCADateTime}, {"Id", kZCAZID}};
  for (const auto& [name, type] : fields) {
    TZCAFieldDescriptor f;
    f.Name = name;
    f.Type = type;
    list.push_back(f);
  }
  const int32_t noon = EncodeDateTime(2024, 3, 1, 12, 0, 0);
  // One value per field, at the same index, including the two fields that are not written.
  std::vector<TZCAEntryValue> values(list.size());
  values[0].Time = noon;
  values[1].Number = 2;
  values[2].Number = 0;
  values[3].Number = 1;
  values[4].Number = 1.5;
  values[5].Text = "a b";
  // The fraction is cut off, not rounded: -42.9 is written as -42.
  values[7].Number = -42.9;
  // A zero time becomes an empty entry, but its tab stays so that later entries keep their column.
  values[8].Time = 0;
  values[9].Time = noon;
  // Milliseconds are padded to three digits, so 45 is written as .045.
  values[9].Ms = 45;
  TBuffer out;
  ASSERT_TRUE(AppendZCAReadingLine(out, list, values));
  EXPECT_EQ(Content(out),
            "20240301120000\t2\t0\t1\t" + FloatToStr(1.5) + "\ta b\t-42\t\t20240301120000.045\t\r");
  // Fixes the decimal sign as a comma, which the expected line above takes from FloatToStr.
  EXPECT_EQ(FloatToStr(1.5), "1,5");
}

}  // namespace zca_texts_test
