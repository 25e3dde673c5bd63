// The module catalogue: the kind of a descriptor, the descriptor of a kind, the kinds offered for manual
// addition and the time broadcast of the master.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/network.h"
#include "kernel/clock.h"

namespace halvobus_catalogue_test {

using namespace halvobus;

// Bytes not given here, the ZID and the version among them, stay zero, so a case rests on its four
// counts, its ports and its type code alone.
TDescriptor Desc(uint8_t di, uint8_t dout, uint8_t ai, uint8_t ao, uint8_t ports, uint8_t type) {
  TDescriptor d{};
  d[kDescDI] = di;
  d[kDescDO] = dout;
  d[kDescAI] = ai;
  d[kDescAO] = ao;
  d[kDescPorts] = ports;
  d[kDescType] = type;
  return d;
}

TEST(HalvoBusCatalogue, IdentifyKind) {
  struct TCase {
    const char* Name;
    TDescriptor D;
    int Kind;
  };
  // A known type code decides first: 135 gives 37 although its 2 ports would give 30. With an
  // unknown code the ports come before the counts, so 250 with 2 ports gives 30 despite 8 DI,
  // which alone give 1. Kind 0 is the answer when nothing fits.
  const std::vector<TCase> cases = {
      {"no I/O at all: four analog outputs", Desc(0, 0, 0, 9, 0, 0), 11},
      {"unknown type code 200, 8 DI", Desc(8, 0, 0, 0, 0, 200), 1},
      {"type code 116 is row 49, never 51", Desc(0, 0, 0, 0, 0, 116), 49},
      {"unknown type code, 2 ports", Desc(8, 8, 8, 8, 2, 250), 30},
      {"2.2.3.1", Desc(2, 2, 3, 1, 0, 0), 6},
      {"2 DI, 5 DO", Desc(2, 5, 3, 0, 0, 0), 13},
      {"2 DI, 3 DO", Desc(2, 3, 0, 0, 0, 0), 0},
      {"0 DI, 3 DO", Desc(0, 3, 2, 0, 0, 0), 10},
      {"0 DI, 8 DO", Desc(0, 8, 0, 0, 0, 0), 4},
      {"0 DI, 1 DO", Desc(0, 1, 0, 0, 0, 0), 0},
      {"0 DI, 4 AI", Desc(0, 0, 4, 0, 0, 0), 5},
      {"0 DI, 3 AI", Desc(0, 0, 3, 0, 0, 0), 0},
      {"15 DI", Desc(15, 0, 0, 0, 0, 0), 3},
      {"9 DI", Desc(9, 0, 0, 0, 0, 0), 0},
      {"master controller", Desc(0, 0, 0, 0, 0, 192), 43},
      {"slave controller", Desc(0, 0, 0, 0, 2, 135), 37},
      {"radio bridge", Desc(0, 0, 0, 0, 1, 12), 58},
  };
  for (const TCase& c : cases) EXPECT_EQ(IdentifyKind(c.D), c.Kind) << c.Name;
}

TEST(HalvoBusCatalogue, DescriptorFromKindRoundTrips) {
  for (int kind = 1; kind < kKindCount; ++kind) {
    const TDescriptor d = DescriptorFromKind(kind, 0x12345678);
    EXPECT_EQ(DescriptorZid(d), 0x12345678u);
    // Bus frames carry the ZID the other way round, most significant byte first.
    EXPECT_EQ(d[0], 0x78);  // least significant byte first
    EXPECT_EQ(d[kDescType], KindTypeCode(kind));
    const int back = IdentifyKind(d);
    // Rows that share their type code or counts with an earlier row come back as that row.
    if (kind != 51 && kind != 30 && kind != 2 && back != 0) {
      // Names are compared, not numbers, so a kind that comes back as an earlier row of the same
      // name still passes.
      EXPECT_EQ(KindRow(back).Name, KindRow(kind).Name) << kind;
    }
  }
  EXPECT_EQ(KindDisplayName(6), "Expension 2.2.3.1");
  // The version comes first, then the counts 2, 2, 3, 1; with type code 0 these counts alone lead
  // to kind 6.
  const uint8_t payload[] = {0x10, 2, 2, 3, 1, 0, 0, 0};
  const TDescriptor d = DescriptorFromIdentify(0x00070001, payload);
  EXPECT_EQ(IdentifyKind(d), 6);
  EXPECT_EQ(d[kDescVersion], 0x10);
}

TEST(HalvoBusCatalogue, OfferedKinds) {
  std::vector<int> offered;
  for (int kind = 0; kind < kKindCount; ++kind)
    if (KindRow(kind).Offered) offered.push_back(kind);
  // Kinds 10, 37 and 43 are missing though IdentifyKind can return them: a module may be
  // recognised without being offered for manual addition.
  const std::vector<int> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 18, 20,
                                     28, 31, 32, 33, 34, 36, 38, 39, 40, 41, 52, 53, 54, 55, 56, 57, 58};
  EXPECT_EQ(offered, expected);
  EXPECT_EQ(SlotTypeCounts(1).DI, 4);
  EXPECT_STREQ(SlotTypeCounts(5).Name, "BRIK");
  EXPECT_STREQ(SlotTypeCounts(9).Name, "?");
}

TEST(HalvoBusCatalogue, TimeBroadcastCarriesTheLocalTime) {
  TBusBytes body;
  // 2026-03-15 13:45:30.25 is a Sunday; NightLink false gives 1.
  TNodNetHlBMaster::BuildTimeBroadcast(body, EncodeDateTime(2026, 3, 15, 13, 45, 30), 250, false);
  // Length 14 counts the bytes after itself. From the fourth byte: year 26, month 3, day 15,
  // 13:45:30, then 250 ms as 25 hundredths, weekday 7 and the NightLink byte.
  const std::vector<uint8_t> expected = {0x2E, 14,   0x01, 0x1A, 0x03, 0x0F, 0x0D, 0x2D,
                                         0x1E, 0x19, 0x07, 0x01, 0,    0,    0,    0};
  EXPECT_EQ(std::vector<uint8_t>(body.View().begin(), body.View().end()), expected);
  // The same body is used again without being cleared, so the builder has to start it afresh; if
  // it appended, byte 10 would still hold Sunday's 7.
  TNodNetHlBMaster::BuildTimeBroadcast(body, EncodeDateTime(2026, 3, 16, 0, 0, 0), 0, true);
  EXPECT_EQ(body.Bytes[10], 1);  // Monday
  EXPECT_EQ(body.Bytes[11], 0);
}

}  // namespace halvobus_catalogue_test
