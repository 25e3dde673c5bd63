/*
 * Exercises a ring of fixed-size records that overwrites its oldest entry once full. The helpers
 * push one-letter records and read them back by walking the ring in either direction, so a ring's
 * content can be compared as a short string. The tests cover index arithmetic around the wrap,
 * partly filled rings, rings that got no memory block, and the global list that links live rings.
 * The list test also compares the memory counters before and after, so it relies on no ring being
 * left alive elsewhere.
 */
#include "kernel/fifo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kernel/hooks.h"

namespace {

// Collects the first byte of each record in walking order. BeginWalk already stands on the first
// record, hence the do-while: stepping before reading would lose it. An empty ring gives an empty
// string.
std::string WalkRing(TFIFO& ring, bool from_newest) {
  std::string seen;
  if (!ring.BeginWalk(from_newest)) return seen;
  do {
    const uint8_t* r = ring.CurrentRecord();
    if (r == nullptr) break;
    seen.push_back(static_cast<char>(r[0]));
  } while (from_newest ? ring.StepBack() : ring.StepForward());
  return seen;
}

void PushChar(TFIFO& ring, char c) {
  uint8_t record[4] = {static_cast<uint8_t>(c), 1, 2, 3};
  // ASSERT_TRUE leaves this helper on failure but not the calling test, which carries on.
  ASSERT_TRUE(ring.Push(record));
}

}  // namespace

TEST(Fifo, OverwritesTheOldest) {
  TFIFO ring(4, 3);
  // With 3 slots, A, B and C fill indexes 0 to 2, then D overwrites 0 and E overwrites 1. The
  // newest is at index 1 and the oldest at 2.
  for (char c : std::string("ABCDE")) PushChar(ring, c);
  uint32_t last = 99;
  EXPECT_TRUE(ring.LastIndex(last));
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(WalkRing(ring, false), "CDE");
  EXPECT_EQ(WalkRing(ring, true), "EDC");
  uint8_t out[4] = {};
  EXPECT_TRUE(ring.GetAt(out, 2));
  EXPECT_EQ(out[0], 'C');
  EXPECT_EQ(out[3], 3);
  EXPECT_FALSE(ring.GetAt(out, 3));
  // Index order by age: from the oldest (index 2) through 0 to the newest (1).
  uint32_t i = 2;
  std::string by_index;
  // NextIndex answers false at the newest record and leaves the index there, so the loop ends with
  // i still at 1.
  do {
    ring.GetAt(out, i);
    by_index.push_back(static_cast<char>(out[0]));
  } while (ring.NextIndex(i));
  EXPECT_EQ(by_index, "CDE");
  EXPECT_EQ(i, 1u);
}

TEST(Fifo, NewAndPartlyFilledRings) {
  TFIFO ring(4, 5);
  uint32_t last = 7;
  EXPECT_FALSE(ring.BeginWalk(true));
  EXPECT_FALSE(ring.LastIndex(last));
  // LastIndex sets its output to 0 even when it answers false, so callers must look at the result
  // and not at the index.
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(ring.CurrentRecord(), nullptr);
  uint32_t i = 0;
  EXPECT_FALSE(ring.NextIndex(i));

  PushChar(ring, 'A');
  PushChar(ring, 'B');
  EXPECT_EQ(ring.FillCount(), 2u);
  EXPECT_TRUE(ring.LastIndex(last));
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(WalkRing(ring, false), "AB");
  EXPECT_EQ(WalkRing(ring, true), "BA");
  EXPECT_NE(ring.FilledRecordAt(2), nullptr);  // where the next push writes
  EXPECT_EQ(ring.FilledRecordAt(3), nullptr);
  EXPECT_EQ(ring.RecordAt(5), nullptr);
  i = 0;
  EXPECT_TRUE(ring.NextIndex(i));
  EXPECT_FALSE(ring.NextIndex(i));
  EXPECT_EQ(i, 1u);
}

// A ring against a plain model over many pushes and sizes, including the record that fills it exactly.
TEST(Fifo, AgreesWithAModel) {
  // Capacity 1 makes the oldest and newest record the same; 30 pushes into 7 slots stop in the
  // middle of a round, so the wrap is tested off its boundary.
  for (uint32_t capacity : {1u, 2u, 7u}) {
    TFIFO ring(4, capacity);
    std::deque<char> model;
    for (int n = 0; n < 30; ++n) {
      // Letters repeat after 26 pushes, but at most 7 records are kept, so those in the ring stay
      // distinct.
      char c = static_cast<char>('a' + n % 26);
      PushChar(ring, c);
      model.push_back(c);
      if (model.size() > capacity) model.pop_front();
      std::string oldest_first(model.begin(), model.end());
      ASSERT_EQ(WalkRing(ring, false), oldest_first) << capacity << " after " << n + 1;
      ASSERT_EQ(WalkRing(ring, true), std::string(oldest_first.rbegin(), oldest_first.rend()));
      ASSERT_EQ(ring.FillCount(), model.size());
      uint32_t last = 0;
      ASSERT_TRUE(ring.LastIndex(last));
      ASSERT_EQ(ring.RecordAt(last)[0], static_cast<uint8_t>(c));
    }
  }
}

TEST(Fifo, RingsWithoutBlockAnswerFalse) {
  uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Allocation failure is switched on for this one constructor and off again at once, so the other
  // rings fail because of their sizes alone.
  FailAllocations(1);
  TFIFO failed(8, 4);
  FailAllocations(0);
  TFIFO no_capacity(8, 0);
  TFIFO no_size(0, 4);
  TFIFO negative(-8, 4);
  for (TFIFO* ring : {&failed, &no_capacity, &no_size, &negative}) {
    EXPECT_FALSE(ring->BlockPresent());
    EXPECT_FALSE(ring->Push(record));
    EXPECT_FALSE(ring->GetAt(record, 0));
    EXPECT_EQ(ring->RecordAt(0), nullptr);
    EXPECT_FALSE(ring->BeginWalk(false));
    EXPECT_FALSE(ring->BeginWalk(true));
    EXPECT_EQ(ring->CurrentRecord(), nullptr);
    EXPECT_FALSE(ring->StepBack());
    EXPECT_FALSE(ring->StepForward());
    uint32_t i = 0;
    EXPECT_FALSE(ring->LastIndex(i));
    EXPECT_FALSE(ring->NextIndex(i));
    // Setting a walk by hand must not make it active when there is no block to read from.
    ring->SetWalk(0, 0, true);
    EXPECT_EQ(ring->CurrentRecord(), nullptr);
    EXPECT_FALSE(ring->WalkActive());
  }
  // The product is 2^32, which would wrap to 0 in 32-bit arithmetic.
  TFIFO huge(1 << 20, 1 << 12);  // 4 GB: more than a block can hold
  EXPECT_FALSE(huge.BlockPresent());
}

TEST(Fifo, ClearZeroesAndSetWalk) {
  TFIFO ring(4, 4);
  for (char c : std::string("ABCDEF")) PushChar(ring, c);
  // E and F have overwritten indexes 0 and 1, so the walk reads 3, 0, 1. C at index 2 is still
  // stored but lies outside the chosen range.
  ring.SetWalk(3, 1, false);  // oldest at 3, wrapping to 1
  std::string seen;
  do {
    seen.push_back(static_cast<char>(ring.CurrentRecord()[0]));
  } while (ring.StepForward());
  EXPECT_EQ(seen, "DEF");
  ring.Clear();
  EXPECT_EQ(ring.FillCount(), 0u);
  EXPECT_EQ(ring.WriteIndex(), 0u);
  // RecordAt still reaches every slot after Clear because the block is kept; just its bytes and
  // the counters are zeroed.
  for (uint32_t i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) EXPECT_EQ(ring.RecordAt(i)[b], 0);
  EXPECT_FALSE(ring.BeginWalk(false));
}

TEST(Fifo, GlobalListAndMemory) {
  int32_t blocks = MemBlockCount();
  int32_t bytes = MemByteCount();
  {
    auto first = std::make_unique<TFIFO>(16, 10);
    auto second = first->CreateLike(3, 5);
    EXPECT_EQ(second->RecordSize(), 3);
    EXPECT_EQ(second->Capacity(), 5u);
    std::vector<TFIFO*> rings;
    for (TObjQueue* q = FirstFIFO(); q != nullptr; q = q->Next()) rings.push_back(static_cast<TFIFO*>(q));
    ASSERT_GE(rings.size(), 2u);
    EXPECT_EQ(rings[rings.size() - 2], first.get());  // linked at the end, in creation order
    EXPECT_EQ(rings.back(), second.get());
    EXPECT_EQ(MemBlockCount(), blocks + 2);
    // Removing the first ring must unlink it without disturbing the second, which stays last in
    // the list.
    first.reset();
    EXPECT_EQ(FirstFIFO() == nullptr ? nullptr : static_cast<TObjQueue*>(FirstFIFO())->Last(), second.get());
  }
  EXPECT_EQ(FirstFIFO(), nullptr);
  EXPECT_EQ(MemBlockCount(), blocks);
  EXPECT_EQ(MemByteCount(), bytes);
}
