// Field lists of the record stores: types, the built-in classes, the look-ups and the field editor.
#include "resources/store/zca_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "testing/process_state.h"
#include "tree/units/units.h"

namespace zca_fields_test {

// Gives the names in list order, so that one comparison checks the names, their order and their
// number.
std::vector<std::string> NamesOf(const TZCAFieldList& list) {
  std::vector<std::string> names;
  for (const TZCAFieldDescriptor& f : list) names.push_back(f.Name);
  return names;
}

TEST(ZCAFields, TypesByNameAndTheirColumns) {
  // Type names match whatever their case, and an unknown or empty name gives kZCANone.
  EXPECT_EQ(ZCATypeByName("double"), kZCADouble);
  EXPECT_EQ(ZCATypeByName("Float"), kZCANone);
  EXPECT_EQ(ZCATypeByName(""), kZCANone);
  EXPECT_EQ(ZCATypeByName("DATETIME"), kZCADateTime);
  for (uint8_t t = 1; t < kZCATypeCount; ++t) EXPECT_EQ(ZCATypeByName(ZCATypeName(t)), t);
  EXPECT_EQ(ZCATypeName(14), "");
  EXPECT_EQ(ZCATypeValueKind(kZCAByte), kKindLong);
  EXPECT_EQ(ZCATypeValueKind(kZCADate), kKindString);
  // A Str255 column takes 32 bytes in a record, far fewer than its name suggests.
  EXPECT_EQ(ZCATypeRecordBytes(kZCAStr255), 32);
  EXPECT_EQ(ZCATypeRecordBytes(kZCADateTime), 8);
  // These types take no room in a record.
  for (uint8_t t : {kZCABlob, kZCAZID, kZCAZSK, kZCAZLabel}) EXPECT_EQ(ZCATypeRecordBytes(t), 0) << int(t);
  EXPECT_EQ(ZCASourceKindByName("NodPath"), kZCASourceNodePath);
  // Unlike type names, source kind names must match in case.
  EXPECT_EQ(ZCASourceKindByName("nodpath"), kZCASourceNone);
}

TEST(ZCAFields, BuiltInClasses) {
  TKeptProcessState kept;
  SetLanguage(0);
  struct Case {
    // Count includes the three step fields: class 11 has 3 + 3 x 9 + 7 + 1 = 38. Class 0 is valid
    // and yet has no fields, so a count of 0 alone does not mean an invalid class.
    int Class;
    bool Valid;
    size_t Count;
  };
  // Class 11 as its table lists it: 9 fields for each of the three phases, 7 totals and the frequency.
  const Case cases[] = {{0, true, 0},   {1, false, 0}, {9, false, 0},  {10, true, 13}, {11, true, 38},
                        {12, true, 13}, {13, true, 8}, {14, true, 22}, {15, true, 7},  {16, true, 5},
                        {17, true, 11}, {18, true, 5}, {19, true, 15}, {20, true, 6},  {21, true, 6},
                        {22, false, 0}, {-1, false, 0}};
  for (const Case& c : cases) {
    TZCAFieldList list;
    // Seven blank entries are put in first, to show that the call replaces the list and that an
    // invalid class leaves it empty.
    list.resize(7);
    EXPECT_EQ(BuildClassFieldList(c.Class, list), c.Valid) << c.Class;
    EXPECT_EQ(list.size(), c.Count) << c.Class;
    EXPECT_EQ(ZCAClassTextId(c.Class) != 0, c.Valid) << c.Class;
  }
  EXPECT_EQ(GetText(ZCAClassTextId(11)), Utf8ToAnsi("Tout triphasé 4 fils (étoile)"));
  // The texts follow the language at the time of the call. It goes back to 0 below because the
  // labels checked afterwards are French.
  SetLanguage(1);
  EXPECT_EQ(GetText(ZCAClassTextId(0)), "Customizable");
  SetLanguage(0);

  TZCAFieldList list;
  BuildClassFieldList(16, list);
  EXPECT_EQ(NamesOf(list),
            (std::vector<std::string>{"StepTime", "StepKind", "StepLevel", "Active_Energy", "Active_Power"}));
  BuildClassFieldList(11, list);
  EXPECT_EQ(list[3].Name, "Active_Energy_1");
  EXPECT_EQ(list[3].Label, "Energie Active L1");
  // The phases follow each other in blocks of 9 from index 3, so index 13 = 3 + 9 + 1 is the
  // second field of phase 2. The totals start at 3 + 27 = 30 and the frequency comes after the
  // seven of them, at 37.
  EXPECT_EQ(list[13].Name, "Reactive_Energy_2");
  EXPECT_EQ(list[30].Name, "Active_Energy");
  EXPECT_EQ(list[30].Label, "Energie Active Totale");
  EXPECT_EQ(list[36].Label, Utf8ToAnsi("Intensité Totale"));
  EXPECT_EQ(list[37].Name, "Frequency");
  // The unit code is kept in a signed field, hence the cast before it is taken apart into its
  // parts.
  const TUnitParts energy = UnpackUnitCode(static_cast<uint32_t>(list[3].UnitCode));
  EXPECT_EQ(energy, UnitCodeParts(1, 0, 108, 10, false));
  EXPECT_EQ(list[3].Type, kZCADouble);
  EXPECT_EQ(list[3].FormatKind, 2);
  EXPECT_EQ(list[3].Flags, 0u);
  BuildClassFieldList(12, list);
  EXPECT_EQ(list[3].Name, "Voltage_1");
  // Phase 2 has no voltage between these two: the name goes from 1 to 3, and the label says L3 as
  // well.
  EXPECT_EQ(list[4].Name, "Voltage_3");
  EXPECT_EQ(list[4].Label, "Tension L3");

  BuildClassFieldList(19, list);
  EXPECT_EQ(list[3].Name, "RunID");
  EXPECT_EQ(list[3].Type, kZCAInteger);
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(list[3].UnitCode)), UnitCodeParts(0, 4, 0, 0, false));
  EXPECT_EQ(list[8].Name, "InstantPower");
  EXPECT_EQ(list[8].Flags, 0x08u);
  EXPECT_EQ(list[14].Name, "TotalRunTime");
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(list[14].UnitCode)), UnitCodeParts(1, 3, 55, 0, false));
  BuildClassFieldList(20, list);
  EXPECT_EQ(NamesOf(list)[5], "Elec");
  EXPECT_EQ(list[5].Label, Utf8ToAnsi("Electricité"));
  EXPECT_EQ(list[5].Flags, 0x06u);
  BuildClassFieldList(21, list);
  EXPECT_EQ(list[3].Name, "Serie001");
  EXPECT_EQ(list[5].Label, "Serie 3");
  EXPECT_EQ(list[5].Flags, 0x4Fu);
}

TEST(ZCAFields, StepFieldsAndLookUps) {
  TZCAFieldList list;
  // False means that the list did not start with the right step fields and has been rebuilt; an
  // empty list comes back with all three.
  EXPECT_FALSE(CheckZCABaseFields(list));
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"StepTime", "StepKind", "StepLevel"}));
  // The names of the step fields are compared without regard to case, so this list passes and is
  // left alone.
  list[1].Name = "stepkind";
  EXPECT_TRUE(CheckZCABaseFields(list));
  list[2].Type = kZCAInteger;
  // One wrong type is enough for a rebuild, and the rebuild drops every field after the step
  // fields: four entries become three.
  list.push_back({});
  EXPECT_FALSE(CheckZCABaseFields(list));
  EXPECT_EQ(list.size(), 3u);

  BuildClassFieldList(16, list);
  list[4].Label = "";
  // Positions count from 1 and 0 means not found, so list[4] is position 5. kZCANone accepts a
  // field of any type; another type must match as well as the name.
  EXPECT_EQ(ZCAFieldIndex(list, "active_power", kZCANone), 5);
  EXPECT_EQ(ZCAFieldIndex(list, "active_power", kZCADouble), 5);
  EXPECT_EQ(ZCAFieldIndex(list, "active_power", kZCAByte), 0);
  EXPECT_TRUE(ZCAFieldListHasName(list, "STEPTIME"));
  EXPECT_EQ(ZCAFieldLabel(list, 5), "Active_Power");  // empty label: the name
  EXPECT_EQ(ZCAFieldLabel(list, 4), "Energie Active");
  // The list has 5 fields, so 6 is past its end: the look-ups then give an empty text or 0, and
  // position 0 is treated alike.
  EXPECT_EQ(ZCAFieldLabel(list, 6), "");
  EXPECT_EQ(ZCAFieldUnitCode(list, 0), 0);
  EXPECT_EQ(ZCAFieldUnitCode(list, 6), 0);
  EXPECT_EQ(ZCAFieldUnitText(list, 4, false), "Wh");
  EXPECT_EQ(ZCAFieldUnitText(list, 5, false), "W");
}

TEST(ZCAFields, EditorKeepsStepFieldsAndLimits) {
  // The arguments are the class, the prefix of generated names, the type and unit code for new
  // fields, then the smallest and largest number of fields allowed.
  TZCAFieldsEdite edit(16, "F", kZCAByte, 0, 3, kZCAFieldMax);
  ASSERT_EQ(edit.Count(), 5);
  struct Case {
    const char* Name;
    // The operations take the position by reference and move it with the field. A pointer to
    // member lets one table try them all.
    bool (TZCAFieldsEdite::*Op)(int&);
    int N;
    bool Changed;
    int NAfter;
  };
  const Case refused[] = {
      {"move up 4", &TZCAFieldsEdite::MoveUp, 4, false, 4},
      {"move down the last", &TZCAFieldsEdite::MoveDown, 5, false, 5},
      {"move down a step field", &TZCAFieldsEdite::MoveDown, 3, false, 3},
      {"delete a step field", &TZCAFieldsEdite::DeleteField, 2, false, 2},
      {"duplicate a step field", &TZCAFieldsEdite::DuplicateField, 3, false, 3},
      {"delete past the count", &TZCAFieldsEdite::DeleteField, 6, false, 6},
  };
  for (const Case& c : refused) {
    // A copy, because the operation may change it; a refused one must leave it as it was.
    int n = c.N;
    EXPECT_EQ((edit.*c.Op)(n), c.Changed) << c.Name;
    EXPECT_EQ(n, c.NAfter) << c.Name;
  }
  EXPECT_EQ(edit.Count(), 5);

  // Insert: below 4 at 4, else after n.
  int n = 2;
  ASSERT_TRUE(edit.InsertField(n));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(edit.Fields()[3].Name, "F001");
  EXPECT_EQ(edit.Fields()[3].Type, kZCAByte);
  EXPECT_EQ(edit.Fields()[3].Flags, kZCANewFieldFlags);
  n = 99;  // clamped to the count
  // 99 is first brought down to the 6 fields present, and the new field goes after them at 7.
  ASSERT_TRUE(edit.InsertField(n));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(edit.Fields()[6].Name, "F002");
  n = 4;
  // The copy of F001 lands just after it, at 5, and takes the next free name, as two fields cannot
  // share one.
  ASSERT_TRUE(edit.DuplicateField(n));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(edit.Fields()[4].Name, "F003");
  n = 4;
  ASSERT_TRUE(edit.DeleteField(n));  // F001 goes
  n = 3;
  ASSERT_TRUE(edit.InsertField(n));
  EXPECT_EQ(edit.Fields()[3].Name, "F001");  // its name is free again
  n = 5;
  ASSERT_TRUE(edit.MoveUp(n));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(edit.Fields()[3].Name, "F003");
  // Undoes the move above: F003 goes back from 4 to 5, and n follows it.
  ASSERT_TRUE(edit.MoveDown(n));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(edit.Fields()[4].Name, "F003");

  n = 4;
  EXPECT_FALSE(edit.AddNamedField(n, "f003", "x", 0, 0));  // name in use
  EXPECT_TRUE(edit.AddNamedField(n, "Pressure_of_the_boiler_room", "Pression", 7, 3));
  EXPECT_EQ(n, 5);
  // Names are cut to 19 characters, and the cut name is the one that later look-ups have to use.
  EXPECT_EQ(edit.Fields()[4].Name, "Pressure_of_the_boi");
  EXPECT_EQ(edit.Fields()[4].Flags, 3u);
  EXPECT_TRUE(edit.DeleteNamedField("pressure_of_the_boi"));
  // Step fields are refused by name just as they are by position.
  EXPECT_FALSE(edit.DeleteNamedField("StepTime"));
  EXPECT_FALSE(edit.DeleteNamedField("nothing"));

  // Deleting the last field moves n to the new count.
  n = edit.Count();
  ASSERT_TRUE(edit.DeleteField(n));
  EXPECT_EQ(n, edit.Count());
}

TEST(ZCAFields, EditorCountLimitsAndInvalidClasses) {
  // Class 5 is not a built-in class, so the editor stays empty and takes no field.
  TZCAFieldsEdite bad(5, "F", kZCAByte, 0, 3, kZCAFieldMax);
  int n = 4;
  EXPECT_FALSE(bad.InsertField(n));
  EXPECT_EQ(bad.Count(), 0);

  // Class 16 has 5 fields, which is the minimum given here. One insertion reaches the maximum of
  // 6, and from there both ways of adding a field are refused.
  TZCAFieldsEdite small(16, "F", kZCAByte, 0, 5, 6);
  n = 5;
  EXPECT_FALSE(small.DeleteField(n));  // at the minimum
  EXPECT_TRUE(small.InsertField(n));
  EXPECT_FALSE(small.InsertField(n));  // at the maximum
  EXPECT_FALSE(small.DuplicateField(n));

  // Every generated name in use: the prefix and 100.
  TZCAFieldList list;
  InitZCABaseFields(list);
  for (int k = 1; k <= 100; ++k) {
    TZCAFieldDescriptor f;
    // Numbers are padded to three digits as the editor does it: 7 gives G007, 42 gives G042 and
    // 100 gives G100.
    f.Name = "G" + std::string(k < 10 ? "00" : k < 100 ? "0" : "") + std::to_string(k);
    list.push_back(f);
  }
  // The spaces around the prefix are dropped. G100 comes back although the list already holds it,
  // so the result is not always a free name.
  EXPECT_EQ(NextFreeZCAFieldName(list, " G "), "G100");
  // Index 10 is 3 step fields plus 7, hence G008. The search gives the lowest free number, not the
  // one after the highest.
  list.erase(list.begin() + 10);  // G008
  EXPECT_EQ(NextFreeZCAFieldName(list, "G"), "G008");
}

TEST(ZCAFields, CommonUnitComesFromTheFirstDataField) {
  TZCAFieldsEdite edit(16, "F", kZCAByte, static_cast<int32_t>(MakeUnitCode(0, 2, 5, 3, false)), 3,
                       kZCAFieldMax);
  // The four flags choose which parts of the unit are taken over. The first two are off, so 0 and
  // 2 stay from the editor's own unit, while 5 and 3 become 108 and 10.
  edit.ApplyCommonUnit({false, false, true, true});  // key and material from Active_Energy (108 Wh, 10)
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(edit.NewUnitCode())), UnitCodeParts(0, 2, 108, 10, false));
  // Class 0 has no data field to take a unit from, so the code stays 77 even with all four flags
  // on.
  TZCAFieldsEdite empty(0, "F", kZCAByte, 77, 3, kZCAFieldMax);
  empty.ApplyCommonUnit({true, true, true, true});
  EXPECT_EQ(empty.NewUnitCode(), 77);
}

}  // namespace zca_fields_test
