// Point type codes, their class tables, command classes and keys, and the names of graph series sources.
#include "resources/point_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/fault.h"
#include "resources/commands/exchange.h"

namespace point_codes_test {

TEST(PointCodes, CodesPackKindSubKindAndVersion) {
  // The kind fills the low 16 bits, the sub-kind starts at bit 16 and the version at bit 24.
  // Analog is 2, so sub-kind 1 gives 65536 + 2 = 65538.
  EXPECT_EQ(MakePointTypeCode(kPointAnalog, 0, 0), 2u);
  EXPECT_EQ(MakePointTypeCode(kPointAnalog, 1, 0), 65538u);
  EXPECT_EQ(MakePointTypeCode(kPointText, 2, 127), 0x7F020005u);
  // 127 is the highest version accepted; 128 throws instead of being cut to fit.
  EXPECT_THROW(MakePointTypeCode(1, 0, 128), EKernelFault);
  EXPECT_EQ(PointKindOf(0x7F020005u), kPointText);
  EXPECT_EQ(ValidPointTypeCode(65545), 65545u);  // kind 9
  // Kind 10 is unknown, and 0 is the answer for an invalid code. The text form below does the same
  // with 12.
  EXPECT_EQ(ValidPointTypeCode(10), 0u);
  EXPECT_EQ(PointTypeCodeFromText("65538"), 65538u);
  EXPECT_EQ(PointTypeCodeFromText("12"), 0u);
  EXPECT_EQ(PTCKindCodeText(65538), "65538");

  struct Case {
    uint16_t Kind;
    int Reflection;
    int Companion;
  };
  // Kinds 7 and 8 have a companion class but no reflection class, so a 0 from one function says
  // nothing about the other.
  const Case cases[] = {{0, 0, 0},     {1, 704, 720}, {2, 705, 721}, {3, 706, 723},
                        {4, 707, 724}, {5, 708, 722}, {6, 709, 725}, {7, 0, 726},
                        {8, 0, 727},   {9, 710, 728}, {10, 0, 0},    {0xFFFF, 0, 0}};
  for (const Case& c : cases) {
    const uint32_t code = c.Kind | 0x03010000u;  // the sub-kind and version do not matter
    EXPECT_EQ(ReflectionClassOfPointType(code), c.Reflection) << c.Kind;
    EXPECT_EQ(PTCClassOfPointType(code), c.Companion) << c.Kind;
  }
  EXPECT_EQ(ReflectionClassOfPointType(65538), 705);
}

TEST(PointCodes, CommandClassesAndKeys) {
  struct Case {
    int Value;
    int Group;
    const char* Text;
  };
  // Out-of-range values are treated in two ways: the category becomes 0, while the text is limited
  // to 0 or 99.
  const Case cases[] = {{0, 1, "0"},   {9, 1, "9"},   {10, 2, "10"},  {19, 2, "19"},
                        {20, 3, "20"}, {99, 3, "99"}, {100, 0, "99"}, {-1, 0, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(PTCQualityCategory(c.Value), c.Group) << c.Value;
    EXPECT_EQ(PTCQualityText(c.Value), c.Text) << c.Value;
  }
  EXPECT_EQ(PTCQualityFromText("150"), 99);
  EXPECT_EQ(PTCQualityFromText("-4"), 0);
  EXPECT_EQ(PTCQualityFromText("42"), 42);
  EXPECT_EQ(PTCAckText(0), "");
  EXPECT_EQ(PTCAckText(17), "PTCK17");
  EXPECT_EQ(PTCAckNumber("PTCK17"), 17);
}

TEST(PointCodes, SeriesSourceNames) {
  struct Case {
    const char* Text;
    uint8_t Kind;
    std::string Trace;
    int32_t Store;
    std::string Field;
  };
  // The prefix decides the kind, in either letter case. Only the first underscore after the store
  // number separates, so the field keeps its own.
  const Case cases[] = {
      {"ZCI_123_Active_Energy", kSeriesStoreField, "", 123, "Active_Energy"},
      {"TRA_Boiler_1", kSeriesTrace, "Boiler_1", 0, ""},
      {"tra_x", kSeriesTrace, "x", 0, ""},
      {"ZCI_", kSeriesStoreField, "", 0, ""},
      {"ZCI_55", kSeriesStoreField, "", 55, ""},
      {"", kSeriesStoreField, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TSeriesSource s;
    // An old trace name must not survive parsing, even when the new source is a store field.
    s.TraceName = "stale";
    ParseSeriesSourceName(c.Text, s);
    EXPECT_EQ(s.Kind, c.Kind);
    EXPECT_EQ(s.TraceName, c.Trace);
    EXPECT_EQ(s.StoreNumber, c.Store);
    EXPECT_EQ(s.FieldName, c.Field);
  }
  TSeriesSource trace{kSeriesTrace, "Boiler_1", 0, ""};
  EXPECT_EQ(SeriesSourceName(trace), "TRA_Boiler_1");
  TSeriesSource field{kSeriesStoreField, "", 123, "Active Energy"};
  // Spaces are written as underscores and parsing doesn't turn them back, so the name doesn't
  // survive the round trip unchanged.
  EXPECT_EQ(SeriesSourceName(field), "ZCI_123_Active_Energy");
  TSeriesSource back;
  ParseSeriesSourceName(SeriesSourceName(field), back);
  EXPECT_EQ(back.StoreNumber, 123);
  EXPECT_EQ(back.FieldName, "Active_Energy");
  // A store field needs a store number and a trace needs its name; without it the result is empty,
  // whatever the other members hold.
  EXPECT_EQ(SeriesSourceName({kSeriesStoreField, "", 0, "x"}), "");
  EXPECT_EQ(SeriesSourceName({kSeriesTrace, "", 5, "x"}), "");
  ClearSeriesSource(back);
  EXPECT_EQ(back.Kind, kSeriesNone);
}

}  // namespace point_codes_test
