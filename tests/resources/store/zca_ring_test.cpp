// The ring of a record store: its stored header, readings, capacity change, the checks on a loaded buffer
// and the time queries.
#include "resources/store/zca_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zca_ring_test {

// Data fields 4.. get the value of their position in the list of values (Double "Energy", then the others).
class TFixedSource : public TZCAValueSource {
 public:
  void FieldValue(std::string_view, int index, TZODValue& value, uint8_t& quality) override {
    if (index == 4) ValueFromDouble(value, EnergyValue);
    if (index == 5) ValueFromLong(value, ByteValue);
    if (index == 6) ValueFromStr(value, Text);
    quality = index == 5 ? LevelValue : 0;
  }
  double EnergyValue = 0;
  int32_t ByteValue = 0;
  std::string Text;
  uint8_t LevelValue = 0;
};

TZCAFieldList Fields() {
  TZCAFieldList list;
  InitZCABaseFields(list);
  for (auto [name, type] : {std::pair{"Energy", kZCADouble}, {"Level", kZCAByte}, {"Note", kZCAStr255}}) {
    TZCAFieldDescriptor f;
    f.Name = name;
    f.Type = type;
    list.push_back(f);
  }
  return list;
}

// Readings k = 1..n at times 100 x k, Energy = k.
void AddReadings(TZCARing& ring, int from, int to) {
  TFixedSource source;
  for (int k = from; k <= to; ++k) {
    source.EnergyValue = k;
    ASSERT_TRUE(ring.Add(2, 100 * k, source)) << k;
  }
}

std::vector<int> EnergiesBySlot(const TZCARing& ring) {
  std::vector<int> out;
  for (int s = 1; s <= ring.Capacity(); ++s) out.push_back(int(ring.FieldAsDouble(s, 4)));
  return out;
}

TEST(ZCARing, HeaderIsStoredLittleEndian) {
  TZCAFieldList fields = Fields();
  TBuffer buffer;
  TZCARing ring(buffer, fields, 5);
  EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kRebuilt);
  // 4 + 1 + 1 + 8 + 1 + 32 bytes a record.
  ASSERT_EQ(buffer.Size(), 256u + 5u * 47u);
  const uint8_t* h = buffer.Data();
  EXPECT_EQ(h[0] | h[1] << 8, 256);
  EXPECT_EQ(h[2], 1);
  EXPECT_EQ(h[8], 47);
  EXPECT_EQ(h[20 + 2 * 3], 6);   // Energy after time, kind and level
  EXPECT_EQ(h[20 + 2 * 5], 15);  // Note after Energy and Level
  AddReadings(ring, 1, 1);
  EXPECT_EQ(h[4] | h[5] << 8, 100);
  EXPECT_EQ(h[12], 1);
  EXPECT_EQ(h[16], 1);
  EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kValid);
  EXPECT_EQ(ring.Count(), 1);
}

TEST(ZCARing, WrapAndCapacityChange) {
  TZCAFieldList fields = Fields();
  TBuffer buffer;
  TZCARing ring(buffer, fields, 5);
  ring.Prepare(false);
  AddReadings(ring, 1, 7);
  EXPECT_EQ(ring.Count(), 5);
  EXPECT_EQ(ring.NewestSlot(), 2);
  EXPECT_EQ(ring.OldestSlot(), 3);
  EXPECT_EQ(EnergiesBySlot(ring), (std::vector<int>{6, 7, 3, 4, 5}));
  ring.ChangeCapacity(8);
  EXPECT_EQ(ring.NewestSlot(), 5);
  EXPECT_EQ(ring.Count(), 5);
  EXPECT_EQ(EnergiesBySlot(ring), (std::vector<int>{3, 4, 5, 6, 7, 0, 0, 0}));
  EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kValid);
  ring.ChangeCapacity(3);
  EXPECT_EQ(EnergiesBySlot(ring), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(ring.NewestSlot(), 3);
  EXPECT_EQ(ring.Count(), 3);
  EXPECT_EQ(buffer.Size(), 256u + 3u * 47u);
  EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kValid);
  // Shrinking a wrapped ring keeps the newest in time order.
  AddReadings(ring, 8, 11);
  EXPECT_EQ(EnergiesBySlot(ring), (std::vector<int>{11, 9, 10}));
  ring.ChangeCapacity(2);
  EXPECT_EQ(EnergiesBySlot(ring), (std::vector<int>{10, 11}));
  // Growing keeps them and the next reading goes after the newest.
  ring.ChangeCapacity(4);
  AddReadings(ring, 12, 12);
  EXPECT_EQ(EnergiesBySlot(ring), (std::vector<int>{10, 11, 12, 0}));
  EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kValid);
}

TEST(ZCARing, ReadingsClampAndCutTheirValues) {
  TZCAFieldList fields = Fields();
  TBuffer buffer;
  TZCARing ring(buffer, fields, 5);
  ring.Prepare(false);
  TFixedSource source;
  source.ByteValue = 300;
  source.Text = std::string(40, 'x');
  source.LevelValue = 2;
  ASSERT_TRUE(ring.Add(4, 500, source));
  EXPECT_EQ(ring.FieldAsDouble(1, 5), 255);
  EXPECT_EQ(ring.FieldText(1, 6), std::string(31, 'x'));
  EXPECT_EQ(ring.FieldAsDouble(1, 2), 4);
  EXPECT_EQ(ring.FieldAsDouble(1, 3), 2);
  source.ByteValue = -3;
  ASSERT_TRUE(ring.Add(2, 501, source));
  EXPECT_EQ(ring.FieldAsDouble(2, 5), 0);
  // Not newer than the newest: refused, equal times too.
  EXPECT_FALSE(ring.Add(2, 501, source));
  EXPECT_FALSE(ring.Add(2, 400, source));
  EXPECT_EQ(ring.Count(), 2);
}

TEST(ZCARing, BrokenHeadersAreRepaired) {
  TZCAFieldList fields = Fields();
  struct Case {
    const char* What;
    uint32_t Offset;
    uint8_t Byte;
    TZCAPrepared Expected;
  };
  // The ring holds readings 1..4 (times 100..400) in a capacity of 5.
  const Case cases[] = {
      {"count over the capacity", 12, 9, TZCAPrepared::kRepaired},
      {"newest slot out of range", 16, 6, TZCAPrepared::kRepaired},
      {"newest slot other than the count while not full", 16, 2, TZCAPrepared::kRepaired},
      {"times out of order", 256 + 47 * 2, 1, TZCAPrepared::kRepaired},  // reading 3 at time 1 (little byte)
      {"newest time not the newest reading's", 4, 7, TZCAPrepared::kRepaired},
      {"record size", 8, 46, TZCAPrepared::kRebuilt},
      {"a field offset", 20 + 2 * 4, 7, TZCAPrepared::kRebuilt},
      {"header size", 1, 2, TZCAPrepared::kRebuilt},
      {"a kept byte", 245, 0xAA, TZCAPrepared::kValid},
  };
  for (const Case& c : cases) {
    TBuffer buffer;
    TZCARing ring(buffer, fields, 5);
    ring.Prepare(false);
    AddReadings(ring, 1, 4);
    if (c.Offset == 256 + 47 * 2) buffer.Data()[c.Offset + 1] = 0;  // time 1, not 300 + 256 x k
    buffer.Data()[c.Offset] = c.Byte;
    EXPECT_EQ(ring.Prepare(false), c.Expected) << c.What;
    EXPECT_EQ(ring.Count(), c.Expected == TZCAPrepared::kValid ? 4 : 0) << c.What;
    EXPECT_EQ(buffer.Size(), 256u + 5u * 47u) << c.What;
  }
  // A buffer shorter than the header or of another length is rebuilt.
  for (uint32_t size : {0u, 10u, 256u, 256u + 47u * 5u + 1u}) {
    TBuffer buffer;
    buffer.AppendFill(0, size);
    if (size >= 2) buffer.Data()[1] = 1;  // 256
    TZCARing ring(buffer, fields, 5);
    EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kRebuilt) << size;
    EXPECT_EQ(buffer.Size(), 256u + 5u * 47u) << size;
  }
}

TEST(ZCARing, CapacityIsClampedToTheBufferCap) {
  EXPECT_EQ(ClampZCACapacity(1, 47), 5);
  EXPECT_EQ(ClampZCACapacity(200000, 47), 100000);
  // 103 text fields: 3,296 bytes a record.
  EXPECT_EQ(ClampZCACapacity(100000, 3296), int((kZCAStoreBytesMax - 256) / 3296));
  EXPECT_LE(256u + 3296u * uint32_t(ClampZCACapacity(100000, 3296)), kZCAStoreBytesMax);
}

TEST(ZCARing, EmptyStoreAnswersNothing) {
  TZCAFieldList fields = Fields();
  TBuffer buffer;
  TZCARing ring(buffer, fields, 5);
  EXPECT_EQ(ring.Count(), 0);  // before it is prepared
  ring.Prepare(false);
  double delta = 1;
  EXPECT_EQ(ring.OldestSlot(), 0);
  EXPECT_EQ(ring.RecordBefore(1000), 0);
  EXPECT_EQ(ring.RecordAfter(0), 0);
  EXPECT_EQ(ring.FirstRecordAfter(0), 0);
  EXPECT_EQ(ring.OldestRecordTime(), 0);
  EXPECT_FALSE(ring.FieldDelta(1, 1000, 4, delta));
  EXPECT_EQ(delta, 0);
  EXPECT_EQ(ring.ValueNear(100, true, false, 4).Slot, 0);
  EXPECT_EQ(ring.NextValue(0, 4).Slot, 0);
  int slot = 0;
  EXPECT_FALSE(ring.NextNewerSlot(slot));
  EXPECT_EQ(ring.FieldAsDouble(0, 4), 0);
  EXPECT_EQ(ring.FieldAsDouble(1, 99), 0);
}

// Queries on a full, wrapped ring (readings 3..7 at 300..700, slots 3,4,5,1,2) and on an unwrapped one.
TEST(ZCARing, TimeQueriesAtTheBoundaries) {
  TZCAFieldList fields = Fields();
  for (int last : {7, 4}) {
    TBuffer buffer;
    TZCARing ring(buffer, fields, 5);
    ring.Prepare(false);
    AddReadings(ring, 1, last);
    const int first = last - ring.Count() + 1;
    auto energy_of = [&](int slot) { return slot == 0 ? 0 : int(ring.FieldAsDouble(slot, 4)); };
    struct Case {
      int32_t T;
      int Before;  // EnergyValue of RecordBefore (0: none)
      int After;   // EnergyValue of RecordAfter
    };
    const int32_t lo = 100 * first;
    const int32_t hi = 100 * last;
    const Case cases[] = {{lo - 1, 0, first},       {lo, 0, first + 1}, {lo + 1, first, first + 1},
                          {hi - 1, last - 1, last}, {hi, last - 1, 0},  {hi + 1, last, 0},
                          {INT32_MAX, last, 0},     {-5, 0, first},     {lo + 150, first + 1, first + 2}};
    for (const Case& c : cases) {
      EXPECT_EQ(energy_of(ring.RecordBefore(c.T)), c.Before) << last << " before " << c.T;
      EXPECT_EQ(energy_of(ring.RecordBeforeLinear(c.T)), c.Before) << last << " linear " << c.T;
      EXPECT_EQ(energy_of(ring.RecordAfter(c.T)), c.After) << last << " after " << c.T;
    }
    EXPECT_EQ(energy_of(ring.FirstRecordAfter(lo - 1)), first);
    EXPECT_EQ(ring.FirstRecordAfter(hi), 0);
    EXPECT_EQ(ring.ValueNear(lo, true, false, 4).Value, first);
    EXPECT_EQ(ring.ValueNear(lo, false, false, 4).Slot, 0);
    EXPECT_EQ(ring.ValueNear(hi, true, true, 4).Value, last);
    EXPECT_EQ(ring.ValueNear(hi, false, true, 4).Slot, 0);
    EXPECT_EQ(ring.ValueNear(0, true, true, 4).Slot, 0);
    // Walking from the oldest to the newest and back visits every reading once.
    int slot = ring.OldestSlot();
    std::vector<int> walked{energy_of(slot)};
    while (ring.NextNewerSlot(slot)) walked.push_back(energy_of(slot));
    EXPECT_EQ(walked.size(), size_t(ring.Count()));
    EXPECT_EQ(walked.back(), last);
    EXPECT_EQ(slot, ring.NewestSlot());
    int back = 1;
    while (ring.NextOlderSlot(slot)) ++back;
    EXPECT_EQ(back, ring.Count());
    EXPECT_EQ(ring.NextValue(ring.NewestSlot(), 4).Slot, 0);
    // Deltas: the newest readings at or before each time; the oldest stands in before the first.
    double delta = 0;
    EXPECT_TRUE(ring.FieldDelta(lo, hi, 4, delta));
    EXPECT_EQ(delta, last - first);
    EXPECT_TRUE(ring.FieldDelta(1, lo + 150, 4, delta));
    EXPECT_EQ(delta, 1);
    EXPECT_FALSE(ring.FieldDelta(hi, hi + 50, 4, delta));  // nothing newer than t1
    EXPECT_FALSE(ring.FieldDelta(lo, lo, 4, delta));
    EXPECT_FALSE(ring.FieldDelta(lo, hi, 3, delta));  // step fields are not deltas
    EXPECT_FALSE(ring.FieldDelta(lo, hi, 7, delta));
  }
}

TEST(ZCARing, ClearKeepsTheBuffer) {
  TZCAFieldList fields = Fields();
  TBuffer buffer;
  TZCARing ring(buffer, fields, 5);
  ring.Prepare(false);
  AddReadings(ring, 1, 3);
  ring.SetAckTime(1, 200);
  EXPECT_EQ(ring.AckTime(1), 200);
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_EQ(ring.AckTime(1), 0);
  EXPECT_EQ(ring.Prepare(false), TZCAPrepared::kValid);
  AddReadings(ring, 1, 1);
  EXPECT_EQ(ring.NewestSlot(), 1);
}

}  // namespace zca_ring_test
