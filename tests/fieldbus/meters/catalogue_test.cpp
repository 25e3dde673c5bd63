// The meter catalogue: availability of the entries by type and option, the valid option of a type, the
// shared and continued tables.
#include "fieldbus/meters/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace meters_catalogue_test {

// Gathers what one type offers under one option. The set drops order and merges repeated labels,
// so tests built on it check presence only, not position or how often a label occurs.
std::set<std::string> Labels(int type, int option) {
  std::set<std::string> out;
  // The strict bound matters: CatalogueEntry gives null at index Entries, and the label is read
  // without a null check.
  for (int i = 0; i < meters::MeterType(type).Entries; ++i)
    if (meters::IsEntryAvailable(type, option, i)) out.insert(meters::CatalogueEntry(type, i)->Label);
  return out;
}

TEST(MeterCatalogue, OptionHeureCreuseOffersItsLabelsAndNotBase) {
  const std::set<std::string> l = Labels(1, 8);
  for (const char* yes : {"HCHC", "HCHP", "HHPHC", "ADCO", "PTEC", "PAPP"}) EXPECT_TRUE(l.count(yes)) << yes;
  for (const char* no : {"BASE", "BBRHCJB", "EJPHN", "DEMAIN"}) EXPECT_FALSE(l.count(no)) << no;
  // Types 13 and 14 share the tables of 1 and 2.
  EXPECT_EQ(Labels(13, 8), l);
}

TEST(MeterCatalogue, SinglePhaseStandardMeterHidesThreePhaseEntries) {
  // Both types are asked with the same option 10, so any difference between the two sets comes
  // from the type alone.
  const std::set<std::string> mono = Labels(16, 10), tri = Labels(17, 10);
  EXPECT_TRUE(mono.count("IRMS1"));
  EXPECT_FALSE(mono.count("IRMS2"));
  EXPECT_FALSE(mono.count("URMS3"));
  EXPECT_FALSE(mono.count("SMAXSN1-1"));
  EXPECT_TRUE(mono.count("DATE"));  // stamped, for every option
  EXPECT_TRUE(mono.count("SMAXSN"));
  for (const char* yes : {"IRMS1", "IRMS2", "IRMS3", "SMAXSN3-1"}) EXPECT_TRUE(tri.count(yes)) << yes;
  // Injection entries only with option 11.
  EXPECT_FALSE(tri.count("EAIT"));
  // Same type as the line above with only the option changed from 10 to 11, which ties EAIT to the
  // option.
  EXPECT_TRUE(Labels(17, 11).count("EAIT"));
  EXPECT_TRUE((meters::CatalogueEntry(16, 2)->Mask & meters::kMaskStamped) != 0);
}

TEST(MeterCatalogue, ValidOptionsAndTypesWithoutOptions) {
  // The replacement for an option that does not fit depends on the type: 0 becomes 1 for type 4
  // but 10 for type 12, and type 1 turns 5 into 0 while keeping 9.
  EXPECT_EQ(meters::ValidOption(4, 0), 1);
  EXPECT_EQ(meters::ValidOption(1, 5), 0);
  EXPECT_EQ(meters::ValidOption(1, 9), 9);
  EXPECT_EQ(meters::ValidOption(12, 0), 10);
  EXPECT_EQ(meters::ValidOption(3, 7), 7);
  // For these types the option filters nothing: 13 must leave every entry available.
  for (int type : {3, 6, 7, 8, 9, 10, 11})
    for (int i = 0; i < meters::MeterType(type).Entries; ++i)
      EXPECT_TRUE(meters::IsEntryAvailable(type, 13, i)) << type << " " << i;
}

TEST(MeterCatalogue, TablesHaveTheirCountsAndIce4QContinuesIce2Q) {
  // Indexed by type, so a new type needs its count added here, or the loop reads past the array.
  // Types 13 and 14 repeat the 23 and 31 of types 1 and 2.
  const int counts[] = {32, 23, 31, 11, 113, 172, 18, 32, 16, 13, 18, 36, 61, 23, 31, 225, 71, 71};
  for (int t = 0; t < meters::kTypeCount; ++t) {
    EXPECT_EQ(meters::MeterType(t).Entries, counts[t]);
    EXPECT_NE(meters::CatalogueEntry(t, counts[t] - 1), nullptr) << t;
    EXPECT_EQ(meters::CatalogueEntry(t, counts[t]), nullptr) << t;
  }
  EXPECT_STREQ(meters::CatalogueEntry(5, 2)->Label, "EA");
  // 113 is the entry count of type 4, so this is the first of the 59 further entries that bring
  // type 5 to 172. EA stands at both 2 and 116: in this type a label alone does not identify an
  // entry.
  EXPECT_STREQ(meters::CatalogueEntry(5, 113)->Label, "Appli");
  EXPECT_STREQ(meters::CatalogueEntry(5, 116)->Label, "EA");
  EXPECT_EQ(meters::MeterType(40).Entries, 71);  // clamped to 17
  const meters::TCatalogueEntry* jaune = meters::CatalogueEntry(0, 0);
  EXPECT_EQ(jaune->Offset, 0);
  EXPECT_EQ(jaune->Count, 4);
  EXPECT_EQ(jaune->Kind, meters::kKindDate);
  EXPECT_EQ(meters::CatalogueEntry(6, 12)->Offset, 14);
  EXPECT_EQ(meters::CatalogueEntry(6, 12)->Count, 3);
}

}  // namespace meters_catalogue_test
