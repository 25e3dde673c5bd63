/*
 * Checks the ring of timed samples behind a trace: which appends are stored, which samples a time
 * window selects, and how the cursor, the neighbour searches and the one-based index access read
 * them back. The fixture sets a clock past the start-up limit, since Append refuses samples before
 * it, and AnalogRing then fills rings through Append. A window must be selected before the cursor
 * reads, because the selection sets both the range and the place and direction the reads start
 * with.
 */
#include "services/histories/trace.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "testing/clock.h"

namespace {

// A manual clock whose program has been up for a minute: appends are taken.
class TraceTest : public ::testing::Test {
 protected:
  TraceTest() : clock_(800000000) {
    clock_.Init();
    // Ticks are milliseconds: 60 s of uptime is past the first ten seconds, in which Append would
    // drop the samples of the tests.
    clock_.Tick(60000);
  }

  // An analog ring of the capacity holding samples at the times, each with its time as value.
  static std::unique_ptr<TTrace> AnalogRing(uint32_t capacity, const std::vector<int32_t>& times) {
    auto ring = TTrace::Create(nullptr, capacity, kTraceKindAnalog);
    // Append's answer is ignored, so the times must rise: an equal or earlier one would be dropped
    // silently and leave the ring shorter than the list.
    for (int32_t t : times) static_cast<TTraceAnalog&>(*ring).Append({kTraceSampleFlag, t, double(t)});
    return ring;
  }

  // The times of the selected window, read through the cursor.
  static std::vector<int32_t> WindowTimes(TTrace& ring) {
    // Each read moves the cursor on, so this uses the window up; another call without a new
    // selection returns an empty list.
    std::vector<int32_t> out;
    int32_t t = 0;
    while (ring.ReadSampleTime(t)) out.push_back(t);
    return out;
  }

  TManualClock clock_;
};

// 101 samples go into 100 slots: time 101 overwrites time 1 in slot 0, so the write index is 1,
// the slot of time 2, which is the next to be overwritten.
TEST_F(TraceTest, FullRingKeepsTheNewestAndOldestSitsAtTheWriteIndex) {
  std::vector<int32_t> times;
  for (int32_t t = 1; t <= 101; ++t) times.push_back(t);
  auto ring = AnalogRing(100, times);
  EXPECT_EQ(ring->SampleCount(), 100u);
  EXPECT_EQ(ring->OldestSampleTime(), 2);
  EXPECT_EQ(ring->WriteIndex(), 1u);
  ASSERT_TRUE(ring->SelectTimeWindow(0, kTraceOpenEnd, kTraceForward, kTraceWindowBounded));
  auto read = WindowTimes(*ring);
  // Stops the test on a wrong size, since front and back of an empty vector are undefined.
  ASSERT_EQ(read.size(), 100u);
  EXPECT_EQ(read.front(), 2);
  EXPECT_EQ(read.back(), 101);
}

TEST_F(TraceTest, AppendRuleDropsEqualTimesAndTheFirstTenSeconds) {
  auto ring = AnalogRing(10, {100});
  auto& analog = static_cast<TTraceAnalog&>(*ring);
  EXPECT_FALSE(analog.Append({kTraceSampleFlag, 100, 5}));
  EXPECT_FALSE(analog.Append({kTraceSampleFlag, 90, 5}));
  // Both refusals leave the count at 1, yet the last time goes from 100 back to 90: a refusal by
  // time order still records the offered time, while the refusal by uptime below does not.
  EXPECT_EQ(ring->SampleCount(), 1u);
  EXPECT_EQ(ring->LastSampleTime(), 90);  // offered, not stored

  TManualClock young(800000000);
  young.Init();
  young.Tick(10000);  // exactly 10 s up: still dropped, the last time untouched
  auto fresh = TTrace::Create(nullptr, 10, kTraceKindDigital);
  EXPECT_FALSE(static_cast<TTraceDigital&>(*fresh).Append({kTraceSampleFlag, 5, 1}));
  EXPECT_EQ(fresh->LastSampleTime(), 0);
  // At 11 s the same sample is taken. Had the refusal at 10 s recorded time 5, this retry would be
  // dropped as an equal time.
  young.Tick(1000);
  EXPECT_TRUE(static_cast<TTraceDigital&>(*fresh).Append({kTraceSampleFlag, 5, 1}));
}

struct TWindowCase {
  const char* Name;
  int32_t From, To;
  uint8_t Mode;
  std::vector<int32_t> Expected;
};

// Inside takes from < time <= to, and falls back to one sample when that is empty: the first after
// from, else the newest. Bounded widens the range to the last sample at or before from and the
// first at or after to, so 15 to 45 gives 10 to 50, while 20 to 40 gains nothing because samples
// lie on both bounds.
TEST_F(TraceTest, WindowModesFollowTheirBoundaryRules) {
  auto ring = AnalogRing(10, {10, 20, 30, 40, 50});
  const TWindowCase cases[] = {
      {"inside", 15, 45, kTraceWindowInside, {20, 30, 40}},
      {"inside, bounds on samples", 20, 40, kTraceWindowInside, {30, 40}},
      {"inside, empty interval gives the first after from", 21, 29, kTraceWindowInside, {30}},
      {"inside, nothing after from gives the newest", 60, 70, kTraceWindowInside, {50}},
      {"inside, from before all", 0, 25, kTraceWindowInside, {10, 20}},
      {"bounded", 15, 45, kTraceWindowBounded, {10, 20, 30, 40, 50}},
      {"bounded on samples", 20, 40, kTraceWindowBounded, {20, 30, 40}},
      {"bounded, before the oldest", 0, 25, kTraceWindowBounded, {10, 20, 30}},
      {"bounded, all before from", 60, 70, kTraceWindowBounded, {50}},
      {"bounded, open end", 30, kTraceOpenEnd, kTraceWindowBounded, {30, 40, 50}},
  };
  // The cases share one ring, so each selection must also restart the cursor that the previous
  // case read to its end.
  for (const TWindowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(ring->SelectTimeWindow(c.From, c.To, kTraceForward, c.Mode));
    EXPECT_EQ(ring->WindowCount(), c.Expected.size());
    EXPECT_EQ(WindowTimes(*ring), c.Expected);
  }
}

TEST_F(TraceTest, WrappedWindowCountsAcrossTheRingEndAndReadsBackward) {
  // Capacity 5 after 8 samples: slots hold 60 70 80 | 40 50, oldest at slot 3.
  auto ring = AnalogRing(5, {10, 20, 30, 40, 50, 60, 70, 80});
  // The range takes 50 in slot 4 and 60 and 70 in slots 0 and 1; read backward, the cursor starts
  // at 70 and crosses the array end to reach 50.
  ASSERT_TRUE(ring->SelectTimeWindow(45, 75, kTraceBackward, kTraceWindowInside));
  EXPECT_EQ(ring->WindowCount(), 3u);  // first slot 4, last slot 1: 5 + 1 - 4 + 1
  EXPECT_EQ(WindowTimes(*ring), (std::vector<int32_t>{70, 60, 50}));
  // Starts non-zero so that the reset to 0 by the failed read can be seen.
  int32_t t = 1;
  EXPECT_FALSE(ring->ReadSampleTime(t));  // a stopped cursor stays stopped
  EXPECT_EQ(t, 0);
}

TEST_F(TraceTest, EmptyAndStoragelessRingsAnswerEmpty) {
  auto empty = AnalogRing(10, {});
  EXPECT_FALSE(empty->SelectTimeWindow(0, kTraceOpenEnd, kTraceForward, kTraceWindowBounded));
  EXPECT_EQ(empty->OldestSampleTime(), 0);
  // -2 means there is no sample, as against -1 for a ring that has samples but no step.
  EXPECT_EQ(empty->StepsSinceLastSample(), -2);
  EXPECT_EQ(empty->SaveToBuffer(), nullptr);
  // Capacity 0 still gives an object, with no sample block and kind 0, that refuses appends; the
  // text kind gives no object at all.
  auto none = TTrace::Create(nullptr, 0, kTraceKindAnalog);
  EXPECT_FALSE(none->BlockPresent());
  EXPECT_EQ(none->Kind(), 0);
  EXPECT_FALSE(static_cast<TTraceAnalog&>(*none).Append({kTraceSampleFlag, 100, 1}));
  EXPECT_EQ(TTrace::Create(nullptr, 10, kTraceKindText), nullptr);
}

TEST_F(TraceTest, SampleTextsAreDateFormat8AndTheValueText) {
  auto analog = AnalogRing(4, {EncodeDateTime(2024, 1, 31, 23, 59, 58)});
  static_cast<TTraceAnalog&>(*analog).Append(
      {kTraceSampleFlag, EncodeDateTime(2024, 1, 31, 23, 59, 59), -2.5});
  auto digital = TTrace::Create(nullptr, 4, kTraceKindDigital);
  static_cast<TTraceDigital&>(*digital).Append({kTraceSampleFlag, 100, 1});
  std::string value, time;
  // From equals the first sample's time, which the inside mode leaves out, so one sample is read,
  // and the second read fails and empties the value text.
  ASSERT_TRUE(analog->SelectTimeWindow(EncodeDateTime(2024, 1, 31, 23, 59, 58), kTraceOpenEnd, kTraceForward,
                                       kTraceWindowInside));
  ASSERT_TRUE(analog->ReadSampleTexts(value, time));
  EXPECT_EQ(time, "20240131235959");
  EXPECT_EQ(value, "-2,5");
  EXPECT_FALSE(analog->ReadSampleTexts(value, time));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(digital->SelectTimeWindow(0, kTraceOpenEnd, kTraceForward, kTraceWindowInside));
  ASSERT_TRUE(digital->ReadSampleTexts(value, time));
  EXPECT_EQ(value, "True");
  TTraceAnalogRecord record;
  EXPECT_FALSE(digital->ReadAnalogSample(record));  // the other kind's reader answers nothing
}

TEST_F(TraceTest, NeighbourSearchesAndTheirPercentages) {
  auto ring = AnalogRing(10, {10, 20, 30, 40});
  auto& analog = static_cast<TTraceAnalog&>(*ring);
  TTraceAnalogRecord r;
  double pct = -1;
  // The time must match a stored record; false asks for its newer neighbour, true for its older
  // one. The percentage is the found value against the value before it: 30 / 20 * 100 = 150.
  ASSERT_TRUE(analog.FindAnalogSampleAt(r, pct, 20, false));
  EXPECT_EQ(r.Time, 30);
  EXPECT_DOUBLE_EQ(pct, 150);
  // Going back from 40 also finds 30, and the reference is again 20, not the 40 the search started
  // from, which would give 75.
  ASSERT_TRUE(analog.FindAnalogSampleAt(r, pct, 40, true));
  EXPECT_EQ(r.Time, 30);
  EXPECT_DOUBLE_EQ(pct, 150);
  EXPECT_FALSE(analog.FindAnalogSampleAt(r, pct, 20, true));  // the second oldest has no reference
  EXPECT_FALSE(analog.FindAnalogSampleAt(r, pct, 40, false));
  EXPECT_FALSE(analog.FindAnalogSampleAt(r, pct, 25, false));

  // A zero reference gives no division: the percentage is 0.
  auto zero = TTrace::Create(nullptr, 4, kTraceKindAnalog);
  static_cast<TTraceAnalog&>(*zero).Append({kTraceSampleFlag, 1, 0});
  static_cast<TTraceAnalog&>(*zero).Append({kTraceSampleFlag, 2, 7});
  ASSERT_TRUE(static_cast<TTraceAnalog&>(*zero).FindAnalogSampleAt(r, pct, 1, false));
  EXPECT_EQ(pct, 0);

  auto digital = TTrace::Create(nullptr, 4, kTraceKindDigital);
  auto& d = static_cast<TTraceDigital&>(*digital);
  d.Append({kTraceSampleFlag, 1, 0});
  d.Append({kTraceSampleFlag, 2, 1});
  TTraceDigitalRecord dr;
  ASSERT_TRUE(d.FindDigitalSampleAt(dr, 1, false));
  EXPECT_EQ(dr.Time, 2);
  EXPECT_FALSE(d.FindDigitalSampleAt(dr, 1, true));
  EXPECT_FALSE(d.FindDigitalSampleAt(dr, 3, false));  // no record at that time
}

// Indexes are one-based slots and 0 means none: after 150 comes 200 in slot 1, so the answer is 2;
// after 300 comes 400 in slot 0, so it is 1. FindFirstFrom takes and returns UTC, while the ring
// and IndexAfterTime use local times, hence the conversions.
TEST_F(TraceTest, IndexedAccessWalksTowardsNewerRecords) {
  auto ring = AnalogRing(3, {100, 200, 300, 400});  // slots: 400 200 300
  EXPECT_EQ(ring->IndexAfterTime(150), 2u);
  EXPECT_EQ(ring->IndexAfterTime(300), 1u);
  EXPECT_EQ(ring->IndexAfterTime(400), 0u);
  const TTracePoint first = ring->FindFirstFrom(LocalToUtc(250));
  EXPECT_EQ(first.Index, 3u);
  EXPECT_EQ(first.Time, LocalToUtc(300));
  const TTracePoint next = ring->NextSample(first.Index);
  EXPECT_EQ(next.Index, 1u);
  EXPECT_EQ(next.Value, 400);
  EXPECT_EQ(ring->NextSample(next.Index).Time, 0);  // the newest has no next
  EXPECT_EQ(ring->FindFirstFrom(LocalToUtc(401)).Time, 0);
  EXPECT_EQ(ring->FindFirstFrom(0).Index, 0u);
}

TEST_F(TraceTest, StepsSinceTheLastSample) {
  const int32_t now = NowLocal();
  auto ring = AnalogRing(5, {now - 95});
  EXPECT_EQ(ring->StepsSinceLastSample(), -1);
  ring->SetStep(10);
  EXPECT_EQ(ring->StepsSinceLastSample(), 4);  // 9 steps, clamped to capacity - 1
  // 95 / 30 rounds down to 3, which is below the clamp of 4.
  ring->SetStep(30);
  EXPECT_EQ(ring->StepsSinceLastSample(), 3);
}

}  // namespace
