/*
 * Packs a unit into a 32-bit code (type, function, unit key, material and a flag), looks its key
 * up in the unit table, and checks the texts and the selectors built on both. ApplyUnitChoice
 * takes a code and returns the changed one, while a continue flag and a family travel along from
 * field to field, so the fields of one post have to be applied in ascending order. Texts follow
 * the current language, which LanguageScope sets for the length of a block.
 */
#include "tree/units/units.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// Runs the test body in a language and restores the previous one.
class LanguageScope {
 public:
  // The old language is saved before SetLanguage replaces it, as initialisers run before the body.
  // The scope needs a name: an unnamed temporary would restore the language at the end of its own
  // statement.
  explicit LanguageScope(int slot) : previous_(CurrentLanguage()) { SetLanguage(slot); }
  ~LanguageScope() { SetLanguage(previous_); }

 private:
  int previous_;
};

// The first code shows the layout: type from bit 8, key from bit 14, material from bit 24. The
// function's three bits fit between type and key.
TEST(UnitCodes, PackAndUnpack) {
  uint32_t code = MakeUnitCode(1, 0, 105, 10, false);
  EXPECT_EQ(code, (1u << 8) | (105u << 14) | (10u << 24));
  EXPECT_EQ(UnpackUnitCode(code), UnitCodeParts(1, 0, 105, 10, false));
  struct TCase {
    uint32_t Type, Function, Key, Material;
    bool Flag;
  } cases[] = {
      {5, 7, 175, 12, true}, {0, 0, 0, 0, false}, {7, 7, 1023, 63, true}, {9, 8, 1024 + 3, 64 + 2, false}};
  for (const TCase& c : cases) {
    // Values too large for their field are cut, not refused: in the last case type 9 becomes 1,
    // function 8 becomes 0, key 1027 becomes 3 and material 66 becomes 2.
    TUnitParts parts = UnitCodeParts(c.Type, c.Function, c.Key, c.Material, c.Flag);
    EXPECT_FALSE(parts.NoUnit);
    EXPECT_EQ(parts.Type, c.Type & 7);
    EXPECT_EQ(parts.Function, c.Function & 7);
    EXPECT_EQ(parts.Key, c.Key & 1023);
    EXPECT_EQ(parts.Material, c.Material & 63);
    EXPECT_EQ(parts.Flag, c.Flag);
    uint32_t packed = PackUnitCode(parts);
    EXPECT_EQ(packed & 0xFF, 0u);
    EXPECT_EQ(packed & kNoUnitCode, 0u);
    EXPECT_EQ(UnpackUnitCode(packed), parts);
  }
  // NoUnit outranks the other parts: key 105 is dropped on packing.
  TUnitParts none;
  none.NoUnit = true;
  none.Key = 105;
  EXPECT_EQ(PackUnitCode(none), kNoUnitCode);
  // 0x80004100 has key 1 and type 1 in its lower bits, yet the set top bit makes it a code without
  // unit, and its parts come back as zero.
  for (uint32_t negative : {kNoUnitCode, 0xFFFFFFFFu, 0x80004100u}) {
    TUnitParts p = UnpackUnitCode(negative);
    EXPECT_TRUE(p.NoUnit);
    EXPECT_EQ(p.Type + p.Function + p.Key + p.Material, 0);
    EXPECT_FALSE(p.Flag);
  }
  EXPECT_EQ(UnitCodeFromText("6834432"), 6834432u);
  EXPECT_EQ(UnitKeyFromText("105"), 105);
  EXPECT_EQ(UnitKeyFromText("65641"), 105);  // kept to 16 bits
  EXPECT_EQ(UnitKeyFromText("x"), 0);
}

TEST(UnitTable, RowsAndLookups) {
  // Every key 0..175 exactly once.
  std::set<int> keys;
  for (int i = 1; i <= kUnitCount; ++i) keys.insert(UnitRecordAt(i).Key);
  // The set drops repeats, so 176 different keys with 175 as the greatest leave no gap, as long as
  // no key is negative. Rows count from 1, keys from 0.
  EXPECT_EQ(keys.size(), 176u);
  EXPECT_EQ(*keys.rbegin(), 175);
  struct TCase {
    uint32_t Key;
    int Index;
    int Magnitude, Group;
    double Factor;
    // Bit n stands for family n: 0x020 puts kWh in family 5, 0x300 puts Pa in families 8 and 9.
    uint16_t Families;
    const char* Symbol;  // French field
  } cases[] = {
      {0, 1, 0, 0, 0, 0x3FE, ""},
      {22, 21, 11, 8, 1, 0x300, "Pa"},
      {20, 24, 11, 7, 0.001, 0x300, "mbar"},
      {105, 100, 4, 33, 1000, 0x020, "kWh"},
      {46, 40, 2, 14, 1.0 / 60, 0x300, "m\xB3/min"},
      {14, 15, 35, 6, 1e-6, 0x002, "\xB5"},
      {64, 60, 32, 21, 0.01, 0x080, "c\x80"},
      {175, 176, 41, 15, 1000, 0x300, "kg/l"},
      {140, 0, 17, 45, 1, 0x010, "Wc"},
      {163, 0, 18, 54, 1, 0x010, "O"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    int index = UnitIndexByKey(c.Key);
    // A 0 in the table above leaves the row's position unchecked.
    if (c.Index != 0) {
      EXPECT_EQ(index, c.Index);
    }
    TUnitRecord row = UnitRecordByKey(c.Key);
    EXPECT_EQ(row.Key, c.Key);
    EXPECT_EQ(row.Magnitude, c.Magnitude);
    EXPECT_EQ(row.Group, c.Group);
    EXPECT_DOUBLE_EQ(row.Factor, c.Factor);
    EXPECT_EQ(row.Families, c.Families);
    LanguageScope fr(0);
    EXPECT_EQ(UnitSymbolByKey(c.Key, false), c.Symbol);
  }
  // 176 is the first key past the table. 1024 must find nothing, though cut to ten bits, as
  // packing does, it would be key 0. Index 0 means not found.
  for (uint32_t unknown : {176u, 1023u, 1024u, 65535u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(UnitIndexByKey(unknown), 0);
    TUnitRecord row = UnitRecordByKey(unknown);
    EXPECT_EQ(row.Key + row.Magnitude + row.Group + row.Families, 0);
    EXPECT_EQ(row.Factor, 0);
    EXPECT_EQ(UnitNameByKey(unknown), "");
    EXPECT_EQ(UnitSymbolByKey(unknown, true), "");
  }
}

TEST(UnitTexts, NamesSymbolsAndDescriptions) {
  {
    LanguageScope fr(0);
    EXPECT_EQ(UnitNameByKey(105), "Kilowatt-heure");
    EXPECT_EQ(UnitSymbolByKey(140, false), "Wc");
    EXPECT_EQ(UnitSymbolByKey(0, false), "");
    // With true, this unit's empty symbol is replaced by a word. The literal is split because a
    // hex escape swallows the hex digits after it, here the "f"; the "a" of the yearly unit below
    // is split off for the same reason.
    EXPECT_EQ(UnitSymbolByKey(0, true),
              "Ind\xE9"
              "fini");
    EXPECT_EQ(UnitSymbolByKey(16, true), "(aucun)");
    EXPECT_EQ(UnitSymbolByKey(87, false),
              "kWh/m\xB2"
              "a");
    EXPECT_EQ(UnitMagnitudeName(11), "Pression");
    EXPECT_EQ(UnitFamilyName(7), "Finance");
    uint32_t code = MakeUnitCode(1, 0, 105, 10, false);
    // The parts come out as unit, material, type, function, not in the argument order of
    // MakeUnitCode. The second argument adds the labels, the third picks the symbol instead of the
    // name.
    EXPECT_EQ(UnitDescription(code, false, true), "kWh, Electricit\xE9, Cumul\xE9, Mesure");
    EXPECT_EQ(UnitDescription(code, false, false), "Kilowatt-heure, Electricit\xE9, Cumul\xE9, Mesure");
    EXPECT_EQ(UnitDescription(code, true, true),
              "Unit\xE9: kWh, Mati\xE8re: Electricit\xE9, Type: Cumul\xE9, Fonction: Mesure");
  }
  {
    LanguageScope en(1);
    EXPECT_EQ(UnitNameByKey(105), "Kilowatt-hour");
    EXPECT_EQ(UnitSymbolByKey(140, false), "Wp");
    EXPECT_EQ(UnitSymbolByKey(87, false), "kWh/m\xB2y");
    EXPECT_EQ(UnitSymbolByKey(16, true), "(none)");
    EXPECT_EQ(UnitMagnitudeName(11), "Pressure");
    // Types, functions and materials have no English form: French is shown.
    EXPECT_EQ(UnitDescription(MakeUnitCode(1, 0, 105, 10, false), true, true),
              "Unit: kWh, Mati\xE8re: Electricit\xE9, Kind: Cumul\xE9, Function: Mesure");
  }
  struct TRange {
    std::string (*Name)(int);
    int Max;
  } ranges[] = {{UnitTypeName, 5},   {UnitFunctionName, 7},   {UnitMaterialName, 12},
                {UnitFamilyName, 9}, {UnitMagnitudeName, 41}, {UnitGroupName, 55}};
  for (const TRange& r : ranges) {
    for (int i = 0; i <= r.Max; ++i) EXPECT_NE(r.Name(i), "") << r.Max << " " << i;
    // Both neighbours of the valid range 0 to Max must give an empty string.
    EXPECT_EQ(r.Name(r.Max + 1), "");
    EXPECT_EQ(r.Name(-1), "");
  }
  for (int key = 0; key < kUnitCount; ++key) EXPECT_NE(UnitNameByKey(key), "") << key;
}

TEST(UnitSelectors, AppliedSelectors) {
  uint32_t kwh = MakeUnitCode(1, 0, 105, 10, false);
  struct TStep {
    // 1 is the type, 2 the function, 3 the material, 4 the family, 5 the magnitude, 6 the group
    // and 7 the unit key itself.
    int Field;
    const char* Text;
    uint16_t Key;  // key afterwards
    // Turns false once a family, magnitude or group choice has replaced or dropped the unit;
    // narrower fields after it are then ignored. From key 0, magnitude 11 gives key 22 and clears
    // the flag, so group 7 in the same post changes nothing, while in a new post it gives key 21.
    // The unknown magnitude 99 keeps key 105 but clears the flag too.
    bool Cont;     // continue flag afterwards
    // Family 5 contains kWh and keeps it; family 7 does not, so the key falls to 0 and the flag is
    // cleared. 0 lifts the filter, and 12, above the last family 9, is ignored.
    int Family;    // family afterwards
    // Limited by the known values, not by the bit width: type 6 fits in three bits but is refused,
    // as the last type is 5.
    uint8_t Type, Function, Material;
  };
  struct TCase {
    const char* Name;
    uint32_t Start;
    bool Cont;
    int Family;
    std::vector<TStep> Steps;
  } cases[] = {
      {"magnitude then group",
       MakeUnitCode(0, 0, 0, 0, false),
       true,
       0,
       {{5, "11", 22, false, 0, 0, 0, 0}, {6, "7", 22, false, 0, 0, 0, 0}}},
      {"group in a new post", MakeUnitCode(0, 0, 22, 0, false), true, 0, {{6, "7", 21, false, 0, 0, 0, 0}}},
      {"family without the unit", kwh, true, 0, {{4, "7", 0, false, 7, 1, 0, 10}}},
      {"family with the unit",
       kwh,
       true,
       0,
       {{4, "5", 105, true, 5, 1, 0, 10}, {7, "106", 106, true, 5, 1, 0, 10}}},
      {"family cleared", kwh, true, 5, {{4, "0", 105, true, 0, 1, 0, 10}}},
      {"family out of range", kwh, true, 5, {{4, "12", 105, true, 5, 1, 0, 10}}},
      {"multi unknown", kwh, true, 0, {{7, "999", 105, true, 0, 1, 0, 10}}},
      {"multi after a wider choice", kwh, false, 0, {{7, "104", 105, false, 0, 1, 0, 10}}},
      {"type 6 refused", kwh, true, 0, {{1, "6", 105, true, 0, 1, 0, 10}, {1, "5", 105, true, 0, 5, 0, 10}}},
      {"function and material",
       kwh,
       true,
       0,
       {{2, "8", 105, true, 0, 1, 0, 10},
        {2, "7", 105, true, 0, 1, 7, 10},
        {3, "13", 105, true, 0, 1, 7, 10},
        {3, "12", 105, true, 0, 1, 7, 12}}},
      {"magnitude in a family",
       MakeUnitCode(0, 0, 0, 0, false),
       true,
       4,
       {{5, "12", 134, false, 4, 0, 0, 0}}},
      {"magnitude without a unit", kwh, true, 0, {{5, "99", 105, false, 0, 1, 0, 10}}},
      {"same magnitude keeps going",
       kwh,
       true,
       0,
       {{5, "4", 105, true, 0, 1, 0, 10}, {6, "30", 93, false, 0, 1, 0, 10}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    uint32_t code = c.Start;
    bool cont = c.Cont;
    int family = c.Family;
    for (const TStep& s : c.Steps) {
      SCOPED_TRACE(s.Field);
      code = ApplyUnitChoice(code, s.Text, s.Field, cont, family);
      TUnitParts p = UnpackUnitCode(code);
      EXPECT_EQ(p.Key, s.Key);
      EXPECT_EQ(cont, s.Cont);
      EXPECT_EQ(family, s.Family);
      EXPECT_EQ(p.Type, s.Type);
      EXPECT_EQ(p.Function, s.Function);
      EXPECT_EQ(p.Material, s.Material);
    }
  }
  // A whole post: the family chosen first clears the unit; the narrower selectors posted with it are not
  // applied.
  bool cont = true;
  int family = 0;
  uint32_t code = kwh;
  // Indexed by field number, hence the unused slot 0. Family 7 drops kWh, and the 105 posted last
  // would bring it back if the cleared flag did not stop it.
  const char* post[8] = {nullptr, "1", "0", "10", "7", "4", "33", "105"};
  for (int field = 1; field <= 7; ++field) code = ApplyUnitChoice(code, post[field], field, cont, family);
  EXPECT_EQ(UnpackUnitCode(code).Key, 0);
  EXPECT_EQ(family, 7);
}

TEST(UnitSelectors, SelectorItems) {
  LanguageScope fr(0);
  uint32_t kwh = MakeUnitCode(1, 0, 105, 10, false);
  auto types = UnitSelectorItems(kUnitFieldType, kwh, 0);
  ASSERT_EQ(types.size(), 6u);
  // A result of 1 would mean that the earlier text sorts after the later one; equal texts may
  // stand side by side.
  for (size_t i = 1; i < types.size(); ++i) EXPECT_NE(CompareTextLocale(types[i - 1].Text, types[i].Text), 1);
  int selected = 0;
  for (const TUnitChoice& item : types) {
    if (item.Selected) {
      ++selected;
      EXPECT_EQ(item.Value, 1);
    }
    EXPECT_FALSE(item.Neutral);
  }
  EXPECT_EQ(selected, 1);

  auto families = UnitSelectorItems(kUnitFieldFamily, kwh, 0);
  ASSERT_EQ(families.size(), 10u);
  for (const TUnitChoice& item : families) EXPECT_EQ(item.Neutral, item.Value == 0);

  // Magnitudes of family 7 (Finance): the undefined unit and the currencies.
  auto magnitudes = UnitSelectorItems(kUnitFieldMagnitude, kwh, 7);
  std::set<int> values;
  for (const TUnitChoice& item : magnitudes) values.insert(item.Value);
  // Key 0 belongs to family 7 as well, so magnitude 0 stays, whereas magnitude 4 of kWh is left
  // out although it is the current one.
  EXPECT_EQ(values, (std::set<int>{0, 32}));
  EXPECT_EQ(UnitSelectorItems(kUnitFieldMagnitude, kwh, 0).size(), 42u);

  // Groups of the energy magnitude: joule, calorie, frigorie, thermie, watt-hour, toe, tce.
  values.clear();
  for (const TUnitChoice& item : UnitSelectorItems(kUnitFieldGroup, kwh, 0)) values.insert(item.Value);
  EXPECT_EQ(values, (std::set<int>{27, 28, 29, 30, 33, 49, 50}));
  values.clear();
  for (const TUnitChoice& item : UnitSelectorItems(kUnitFieldGroup, kwh, 5)) values.insert(item.Value);
  EXPECT_EQ(values, (std::set<int>{27, 28, 29, 30, 33}));

  // The multiples of the watt-hour, in table order, the current one selected.
  auto multi = UnitSelectorItems(kUnitFieldMulti, kwh, 0);
  ASSERT_EQ(multi.size(), 5u);
  const char* symbols[] = {"mWh", "Wh", "kWh", "MWh", "GWh"};
  for (size_t i = 0; i < multi.size(); ++i) {
    EXPECT_EQ(multi[i].Text, symbols[i]);
    EXPECT_EQ(multi[i].Selected, multi[i].Value == 105);
  }
  EXPECT_EQ(multi[2].Title, "Kilowatt-heure");
  // Units of factor 0 have no multiples to offer.
  EXPECT_TRUE(UnitSelectorItems(kUnitFieldMulti, 0, 0).empty());

  // The cases sit on both sides of the limits: without row ids 16 magnitudes are not big and 17
  // are; with them 7 types are not and 8 are. The limit depends on the field, as 8 materials are
  // still not big, and row ids lower it: 11 magnitudes are then enough.
  struct TBig {
    int Field;
    size_t Items;
    bool RowIds;
    bool Big;
  } bigs[] = {{kUnitFieldMagnitude, 16, false, false}, {kUnitFieldMagnitude, 17, false, true},
              {kUnitFieldMagnitude, 11, true, true},   {kUnitFieldType, 7, true, false},
              {kUnitFieldType, 8, true, true},         {kUnitFieldFunction, 7, true, true},
              {kUnitFieldMaterial, 9, true, true},     {kUnitFieldMaterial, 8, true, false},
              {kUnitFieldFamily, 14, false, false},    {kUnitFieldFamily, 15, false, true},
              {kUnitFieldFamily, 10, true, true},      {kUnitFieldMulti, 0, false, false}};
  for (const TBig& b : bigs) {
    EXPECT_EQ(UnitSelectorIsBig(b.Field, b.Items, b.RowIds), b.Big) << b.Field << " " << b.Items;
  }
}

}  // namespace
