/*
 * Checks the mapping between stored numeric ids and node class descriptors in both directions.
 * ListedIds expands the rows of class_ids.inc into a map of id to class name, and the tests hold
 * NodClassById and NodClassIdOf against that map. An id without a row must answer with the
 * ClassTNod object itself, so descriptors are compared by address there. The remaining tests cover
 * the default class per value kind and the queries on a descriptor, such as inheritance, icon and
 * label.
 */
#include "nodes/class_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "nodes/named.h"

namespace {

// The stored ids that name classes, with the class each names.
std::map<uint32_t, std::string> ListedIds() {
  // Rows are stored by assignment, so an id listed twice would collapse into one entry and show up
  // as a smaller size in the count check.
  std::map<uint32_t, std::string> ids;
#define ORVO_CLASS_ROW(id, T) ids[id] = #T;
#include "nodes/class_ids.inc"
#undef ORVO_CLASS_ROW
  return ids;
}

}  // namespace

TEST(ClassFactory, AnswersEveryListedIdAndTNodForTheRest) {
  std::map<uint32_t, std::string> ids = ListedIds();
  // The table's 436 rows and the journal's 304, which the journal node reports and files store.
  EXPECT_EQ(ids.size(), 437u);
  EXPECT_EQ(ids[304], "TNodJrnlRAM");
  std::set<std::string> classes;
  for (uint32_t id = 0; id <= 1000; ++id) {
    const TNodClass& cls = NodClassById(id);
    auto row = ids.find(id);
    if (row == ids.end()) {
      EXPECT_EQ(&cls, &ClassTNod) << id;
      EXPECT_FALSE(NodClassIdListed(id));
    } else {
      EXPECT_STREQ(cls.Name, row->second.c_str()) << id;
      EXPECT_TRUE(NodClassInherits(&cls, ClassTNod)) << id;
      EXPECT_NE(cls.Creator, nullptr) << id;
      classes.insert(cls.Name);
    }
  }
  // Four ids share a class with another id: 67 and 68 with 71, 69 with 355, and 359 with 367. So
  // 437 ids give 433 names.
  EXPECT_EQ(classes.size(), 433u);
  // Only 4294967295 lies outside the loop above; it shows that the largest id falls back as well.
  for (uint32_t id : {0u, 32u, 43u, 44u, 58u, 60u, 64u, 65u, 70u, 901u, 903u, 4294967295u}) {
    EXPECT_EQ(&NodClassById(id), &ClassTNod) << id;
  }
  EXPECT_STREQ(NodClassById(902).Name, "TNodVarBlobJson");
  EXPECT_EQ(&NodClassById(2), &ClassTNodFolder);
}

TEST(ClassFactory, IdsReadUnderAnotherIdAreWrittenUnderTheClassOwn) {
  struct {
    std::initializer_list<uint32_t> Ids;
    uint32_t Reported;
  } groups[] = {{{67, 68, 71}, 71}, {{69, 355}, 355}, {{359, 367}, 367}, {{3}, 3}, {{82}, 0},
                {{708}, 708},       {{709}, 709},     {{62}, 62},        {{2}, 2}};
  for (const auto& g : groups) {
    const TNodClass* first = &NodClassById(*g.Ids.begin());
    for (uint32_t id : g.Ids) {
      EXPECT_EQ(&NodClassById(id), first) << id;
      EXPECT_EQ(NodClassIdOf(NodClassById(id)), g.Reported) << id;
    }
  }
  // Every other class reports its own row's id, built or not.
  for (const auto& [id, name] : ListedIds()) {
    // 71, 355 and 367 are not excluded, because they are the ids their groups report.
    bool special = id == 82 || id == 708 || id == 709 || id == 67 || id == 68 || id == 69 || id == 359;
    if (!special) {
      EXPECT_EQ(NodClassIdOf(NodClassById(id)), id) << name;
    }
  }
}

TEST(ClassFactory, DefaultClassByValueKind) {
  // Kinds 1 to 8 give 32 + kind, so kind 7 gives 39; kind 0 and kinds 9 to 16 give 2, the folder.
  const uint32_t expected[17] = {2, 33, 34, 35, 36, 37, 38, 39, 40, 2, 2, 2, 2, 2, 2, 2, 2};
  for (uint32_t kind = 0; kind < 17; ++kind) EXPECT_EQ(DefaultClassIdByKind(kind), expected[kind]) << kind;
  EXPECT_STREQ(NodClassById(DefaultClassIdByKind(7)).Name, "TNodVarString");
  EXPECT_STREQ(NodClassById(DefaultClassIdByKind(8)).Name, "TNodVarBLOB");
}

TEST(ClassFactory, ClassQueries) {
  EXPECT_TRUE(NodClassInherits(&ClassTNodFolder, ClassTNodMajor));
  EXPECT_TRUE(NodClassInherits(&ClassTNodFolder, ClassTNod));
  EXPECT_FALSE(NodClassInherits(&ClassTNodMajor, ClassTNodFolder));
  EXPECT_FALSE(NodClassInherits(nullptr, ClassTNod));
  EXPECT_EQ(NodClassIdOf(ClassTNodFolder), 2u);
  EXPECT_EQ(ClassTNodFolder.Info.Icon, 4272u);
  EXPECT_EQ(ClassTNodFolder.Info.NameText, 18642u);
  EXPECT_EQ(ClassTNod.Info.Icon, 4201u);
  EXPECT_EQ(NodClassValueFamily(ClassTNodFolder), 0);
  EXPECT_FALSE(NodClassIsSystemOnly(ClassTNodFolder));
  EXPECT_EQ(NodClassLabel(ClassTNod), "");
  EXPECT_EQ(NodClassLabel(ClassTNodFolder), "Dossier");
  const TNodClass* ress = NodPlaceholderClassByName("TNodRess");
  ASSERT_NE(ress, nullptr);
  // The address is compared only while id 62 is still served by a placeholder; a fully built class
  // has another descriptor.
  if (NodClassById(62).Placeholder) {
    EXPECT_EQ(&NodClassById(62), ress);
  }
  EXPECT_EQ(NodPlaceholderClassByName("TNodNothing"), nullptr);
}
