// The history blocks answer the DORIX server's "T?" (samples after a date, newest first, the header dated
// by the newest sample sent) and "TP?" (the numbered blocks) through the server's trace hooks.
#include <gtest/gtest.h>

#include <string>

#include "kernel/clock.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "nodes/values.h"
#include "services/histories/trace_blocks.h"
#include "testing/resources.h"

namespace {

constexpr int32_t kDorixTraceLimit = 200;

class DorixTraces : public ::testing::Test {
 protected:
  DorixTraces() {
    resource_ = rig_.AddResource("Boiler");
    door_ = Add(ClassTNodFnctTraceDigital, "F1", "Door|5");
    heat_ = Add(ClassTNodFnctTraceAnalog, "F2", "Heat|12");
    // A block without a number is never listed.
    Add(ClassTNodFnctTraceAnalog, "F3", "Spare");
    rig_.RunSeconds(12);  // rings take no sample in the first 10 s of uptime
    auto* door_ring = dynamic_cast<TTraceDigital*>(door_->Trace());
    auto* heat_ring = dynamic_cast<TTraceAnalog*>(heat_->Trace());
    for (int i = 0; i < 3; ++i) {
      door_ring->Append({kTraceSampleFlag, Time(i), static_cast<uint8_t>(i % 2)});
      heat_ring->Append({kTraceSampleFlag, Time(i), 20.5 + i});
    }
  }
  TNodFnctTrace* Add(const TNodClass& cls, const char* name, const char* title) {
    // The title's "|" field gives the block its number when it starts.
    auto* b = dynamic_cast<TNodFnctTrace*>(resource_->FnctFolder()->FindOrCreateChild(&cls, name, false));
    TZODValue v;
    ValueFromStr(v, title);
    b->SetChildValue(kTraceTitle, v);
    b->RunStage(kNodStageStart);
    return b;
  }
  // One sample a minute from 2025-03-04 05:06:00.
  static int32_t Time(int i) { return EncodeDateTime(2025, 3, 4, 5, 6 + i, 0); }
  static std::string Read(int32_t number, int32_t count, int32_t start, uint8_t& kind) {
    std::string answer;
    kind = DorixTraceHooks.ReadSamples(number, count, start, kDorixTraceLimit, answer);
    return answer;
  }

  TResourceRig rig_{EncodeDateTime(2025, 3, 4, 6, 0, 0)};
  TNodRess* resource_ = nullptr;
  TNodFnctTrace* door_ = nullptr;
  TNodFnctTrace* heat_ = nullptr;
};

TEST_F(DorixTraces, SamplesAfterADateNewestFirst) {
  ASSERT_EQ(door_->Id(), 5);
  ASSERT_EQ(heat_->Id(), 12);
  struct TCase {
    int32_t Number;
    int32_t Count;
    int32_t Start;
    uint8_t Kind;
    const char* Answer;
  };
  const TCase cases[] = {
      // Everything held, newest first; the header carries the newest sample's date.
      {5, 0, 0, 0,
       "T=\t05\t1\tA\t0\t04\t03\t2025\t05\t08\t00\t20250304050800=0\t20250304050700=1\t20250304050600=0"},
      {12, 0, 0, 0,
       "T=\t12\t2\tA\t0\t04\t03\t2025\t05\t08\t00\t20250304050800=22,5\t20250304050700=21,5\t"
       "20250304050600=20,5"},
      // Only what follows the start date.
      {12, 0, Time(0), 0,
       "T=\t12\t2\tA\t0\t04\t03\t2025\t05\t08\t00\t20250304050800=22,5\t20250304050700=21,5"},
      // A count the ring holds: that many from the oldest after the date. Numbers are written as the kernel
      // writes them (decimal comma).
      {12, 2, 0, 0, "T=\t12\t2\tA\t0\t04\t03\t2025\t05\t07\t00\t20250304050700=21,5\t20250304050600=20,5"},
      // A count beyond what the ring holds: what it holds.
      {5, 50, Time(1), 0, "T=\t05\t1\tA\t0\t04\t03\t2025\t05\t08\t00\t20250304050800=0"},
      // Nothing after the date: the window cannot be placed.
      {5, 0, Time(2), dorix::kAnswerEnd, ""},
      // No block of that number.
      {7, 0, 0, dorix::kAnswerParameter, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Number) + " " + std::to_string(c.Count) + " " + std::to_string(c.Start));
    uint8_t kind = 99;
    EXPECT_EQ(Read(c.Number, c.Count, c.Start, kind), c.Answer);
    EXPECT_EQ(kind, c.Kind);
  }
}

TEST_F(DorixTraces, AnEmptyRingAndANumberAbove99) {
  TNodFnctTrace* empty = Add(ClassTNodFnctTraceAnalog, "F4", "Empty|120");
  ASSERT_EQ(empty->Id(), 120);
  uint8_t kind = 99;
  EXPECT_EQ(Read(120, 0, 0, kind), "");
  EXPECT_EQ(kind, dorix::kAnswerEnd);
  dynamic_cast<TTraceAnalog*>(empty->Trace())->Append({kTraceSampleFlag, Time(0), -1.25});
  EXPECT_EQ(Read(120, 0, 0, kind), "T=\t120\t2\tA\t0\t04\t03\t2025\t05\t06\t00\t20250304050600=-1,25");
  EXPECT_EQ(kind, 0);
}

TEST_F(DorixTraces, TheListOfNumberedBlocks) {
  // An imported block: sampled elsewhere ("M"), listed by its title.
  auto* imported = Add(ClassTNodFnctTraceIEAnalog, "F5", "Outside|30");
  ASSERT_EQ(imported->Id(), 30);
  // A title with a control character in it cannot break the answer's fields.
  ASSERT_EQ(Add(ClassTNodFnctTraceAnalog, "F6", "Hot\tWater|40")->Id(), 40);
  struct TCase {
    int32_t Number;
    uint8_t Kind;
    const char* Answer;
  };
  const TCase cases[] = {
      {0, 0,
       "TP=\t005\tA\t\t0\t5\t0\t\t1\tDoor\t012\tA\t\t0\t5\t0\t\t2\tHeat\t030\tM\tOutside\t0\t5\t0\t\t2\t"
       "Outside\t040\tA\t\t0\t5\t0\t\t2\tHotWater"},
      {12, 0, "TP=\t012\tA\t\t0\t5\t0\t\t2\tHeat"},
      {40, 0, "TP=\t040\tA\t\t0\t5\t0\t\t2\tHotWater"},
      {99, dorix::kAnswerEnd, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    std::string answer;
    EXPECT_EQ(DorixTraceHooks.ListTraces(c.Number, answer), c.Kind);
    EXPECT_EQ(answer, c.Answer);
  }
}

}  // namespace
