// Ramp, generator and pulse blocks in the resource cycle on the manual clock: the ramp's rate and its
// stop on the target, the waveforms with bad periods, the ramp generator's phases, the pulse train, and
// the synchronised pulse on local clock boundaries with and without a clock-changed broadcast.
#include "functions/blocks/generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel/clock.h"
#include "nodes/values.h"
#include "testing/blocks.h"
#include "testing/values.h"

namespace {

struct TGeneratorCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Ramp: 2 In, 3 Reset, 4 StepTime, 5 Velocity, 6 Out. Waves: 2 Gain, 3 Period, 4 Reset, 5 Out, 6 Offset.
// Ramp generator: 2 RisingTime, 3 FallingTime, 4 Maximum, 5 Minimum, 6 Out, 7 Reset, 8 RiseFirst,
// 9 Offset. Pulse: 2 TempoTrue, 3 TempoFalse, 4 Out, 5 Reset.
TEST(GeneratorBlocks, EdgeCases) {
  const std::vector<TGeneratorCase> cases = {
      {"ramp stops exactly on the target",
       ClassTNodFnctRampe,
       {{{{4, 1}, {5, 10}, {2, 5}}, 31000, {{6, 5}}}, {{}, 5000, {{6, 5}}}}},
      {"ramp with Reset follows, then ramps from there",
       ClassTNodFnctRampe,
       {{{{4, 0}, {5, 1}, {3, 1}, {2, 8}}, 100, {{6, 8}}},
        {{{3, 0}, {2, 9}}, 1500, {{6, 9}}},
        {{{2, 8}}, 1500, {{6, 8}}}}},
      {"ramp holds on a NaN target",
       ClassTNodFnctRampe,
       {{{{3, 1}, {2, 4}}, 100, {{6, 4}}}, {{{3, 0}, {5, 100}, {2, kNaN}}, 3000, {{6, 4}}}}},
      {"ramp with a negative velocity does not move",
       ClassTNodFnctRampe,
       {{{{5, -10}, {2, 5}}, 3000, {{6, 0}}}}},
      {"square: Reset forces 0", ClassTNodFnctGCarre, {{{{2, 2}, {3, 10}, {4, 1}}, 100, {{5, 0}}}}},
      {"periods 0 and 1 are written back as 2",
       ClassTNodFnctGSinus,
       {{{{3, 0}}, 100, {{3, 2}}}, {{{3, 1}}, 100, {{3, 2}}}, {{{3, -7}}, 100, {{3, 2}}}}},
      {"triangle raises an odd period",
       ClassTNodFnctGTriangle,
       {{{{3, 7}}, 100, {{3, 8}}}, {{{3, 1}}, 100, {{3, 2}}}}},
      {"offset added and clamped",
       ClassTNodFnctGCarre,
       {{{{6, 1e20}}, 100, {{6, 99999999999999.0}}}, {{{6, 3}, {4, 1}}, 100, {{5, 0}}}}},
      {"ramp generator: Minimum at or above Maximum",
       ClassTNodFnctGRampe,
       {{{{5, 4}, {4, 2}}, 1100, {{4, 5}}}}},
      {"ramp generator: Reset holds Maximum, or Minimum with RiseFirst",
       ClassTNodFnctGRampe,
       {{{{7, 1}}, 1100, {{6, 1}}}, {{{8, 1}}, 1100, {{6, 0}}}}},
      {"pulse train: Reset, then off 3 s and on 2 s",
       ClassTNodFnctGPulse,
       {{{{2, 2}, {3, 3}, {5, 1}}, 100, {{4, 0}}},
        {{{5, 0}}, 2000, {{4, 0}}},
        {{}, 1500, {{4, 1}}},
        {{}, 2000, {{4, 0}}}}},
      {"pulse times clamped", ClassTNodFnctGPulse, {{{{2, 0}, {3, 2e9}}, 100, {{2, 1}, {3, 1000000000}}}}},
  };
  for (const TGeneratorCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(GeneratorBlocks, RampMovesAtItsVelocity) {
  TBlockRig rig;
  TNodFnct* ramp = rig.AddBlock(ClassTNodFnctRampe);
  SetChildDouble(*ramp, TNodFnctRampe::kStepTime, 1);
  SetChildDouble(*ramp, TNodFnctRampe::kVelocity, 10);  // per minute
  SetChildDouble(*ramp, TNodFnctRampe::kIn, 5);
  rig.RunSeconds(15);
  EXPECT_NEAR(GetChildDouble(*ramp, TNodFnctRampe::kOut), 2.5, 0.05);
  rig.RunSeconds(14);
  EXPECT_LT(GetChildDouble(*ramp, TNodFnctRampe::kOut), 5.0);
  rig.RunSeconds(1.2);
  EXPECT_EQ(GetChildDouble(*ramp, TNodFnctRampe::kOut), 5.0);
}

TEST(GeneratorBlocks, WaveformsOverWholePeriods) {
  TBlockRig rig;
  TNodFnct* square = rig.AddBlock(ClassTNodFnctGCarre);
  TNodFnct* sine = rig.AddBlock(ClassTNodFnctGSinus);
  TNodFnct* triangle = rig.AddBlock(ClassTNodFnctGTriangle);
  for (TNodFnct* wave : {square, sine, triangle}) SetChildDouble(*wave, TNodFnctGenerateurs::kReset, 1);
  SetChildDouble(*square, TNodFnctGenerateurs::kGain, 2);
  SetChildDouble(*square, TNodFnctGenerateurs::kPeriod, 10);
  SetChildDouble(*sine, TNodFnctGenerateurs::kPeriod, 4);
  SetChildDouble(*triangle, TNodFnctGenerateurs::kPeriod, 8);
  rig.RunMs(200);
  // Released just before a second starts, so that every wave takes its first sample on that second.
  while (rig.UptimeMs() % 1000 != 900) rig.RunMs(10);
  for (TNodFnct* wave : {square, sine, triangle}) SetChildDouble(*wave, TNodFnctGenerateurs::kReset, 0);
  rig.RunMs(10);
  const auto squares = rig.SampleSeconds(*square, TNodFnctGenerateurs::kOut, 20);
  EXPECT_EQ(squares,
            (std::vector<double>{2, 2, 2, 2, 2, -2, -2, -2, -2, -2, 2, 2, 2, 2, 2, -2, -2, -2, -2, -2}));
  SetChildDouble(*sine, TNodFnctGenerateurs::kReset, 1);
  SetChildDouble(*triangle, TNodFnctGenerateurs::kReset, 1);
  rig.RunMs(200);
  while (rig.UptimeMs() % 1000 != 900) rig.RunMs(10);
  SetChildDouble(*sine, TNodFnctGenerateurs::kReset, 0);
  SetChildDouble(*triangle, TNodFnctGenerateurs::kReset, 0);
  const auto sines = rig.SampleSeconds(*sine, TNodFnctGenerateurs::kOut, 4);
  ASSERT_EQ(sines.size(), 4u);
  EXPECT_NEAR(sines[0], 0, 1e-9);
  EXPECT_NEAR(sines[1], 1, 1e-9);
  EXPECT_NEAR(sines[2], 0, 1e-9);
  EXPECT_NEAR(sines[3], -1, 1e-9);
}

TEST(GeneratorBlocks, RampGeneratorFallsFirstBetweenItsBounds) {
  TBlockRig rig;
  TNodFnct* block = rig.AddBlock(ClassTNodFnctGRampe);
  SetChildDouble(*block, TNodFnctGRampe::kMaximum, 10);
  SetChildDouble(*block, TNodFnctGRampe::kRisingTime, 2);
  SetChildDouble(*block, TNodFnctGRampe::kFallingTime, 4);
  const auto samples = rig.SampleSeconds(*block, TNodFnctGRampe::kOut, 12);
  for (double x : samples) {
    EXPECT_GE(x, 0);
    EXPECT_LE(x, 10);
  }
  // Each fall ends on Minimum and each rise on Maximum.
  int minima = 0;
  int maxima = 0;
  for (double x : samples) {
    minima += x == 0 ? 1 : 0;
    maxima += x == 10 ? 1 : 0;
  }
  EXPECT_GE(minima, 1);
  EXPECT_GE(maxima, 1);
}

// The uptimes (s) at which the watched digital output turned on.
std::vector<double> RiseTimes(TBlockRig& rig, TNod& output) {
  std::vector<double> times;
  for (const TTraceSample& sample : rig.Trace(output))
    if (sample.Value == "True") times.push_back(sample.UptimeMs / 1000.0);
  return times;
}

// A rig whose local time is `before` seconds ahead of a quarter hour once its cycle runs.
int32_t QuarterStartUtc(int before) {
  return (800000000 / 900 + 1) * 900 - before;
}

TEST(GeneratorBlocks, SynchronisedPulseOnQuarterHours) {
  TBlockRig rig(QuarterStartUtc(124));  // the rig runs 3.5 s before the test starts
  TNodFnct* block = rig.AddBlock(ClassTNodFnctGPulseSync);
  TNodFnct* early = rig.AddBlock(ClassTNodFnctGPulseSync);
  for (TNodFnct* b : {block, early}) {
    SetChildDouble(*b, TNodFnctGPulseSync::kTopUnit, 2);
    SetChildDouble(*b, TNodFnctGPulseSync::kTopValue, 9);
  }
  SetChildDouble(*early, TNodFnctGPulseSync::kOffset, -60);
  EXPECT_EQ(static_cast<TNodFnctGPulseSync*>(block)->Period(), 900);
  EXPECT_EQ(static_cast<TNodFnctGPulseSync*>(early)->Offset(), -60);
  rig.Watch(*block->ChildById(TNodFnctGPulseSync::kOut));
  rig.Watch(*early->ChildById(TNodFnctGPulseSync::kOut));
  rig.RunSeconds(1030);
  const auto on_time = RiseTimes(rig, *block->ChildById(TNodFnctGPulseSync::kOut));
  const auto ahead = RiseTimes(rig, *early->ChildById(TNodFnctGPulseSync::kOut));
  // The quarter begins 120.5 s after the test starts (uptime 3.5 s).
  ASSERT_EQ(on_time.size(), 2u);
  EXPECT_NEAR(on_time[0], 124.0, 0.6);
  EXPECT_NEAR(on_time[1] - on_time[0], 900.0, 0.6);
  ASSERT_EQ(ahead.size(), 2u);
  EXPECT_NEAR(ahead[0] - on_time[0], -60.0, 0.6);
  // One pulse of TempoTrue (1 s).
  const auto& trace = rig.Trace(*block->ChildById(TNodFnctGPulseSync::kOut));
  ASSERT_GE(trace.size(), 3u);
  EXPECT_NEAR((trace[2].UptimeMs - trace[1].UptimeMs) / 1000.0, 1.0, 0.15);
  // Offsets beyond the period are clamped and written back into the unlinked input.
  SetChildDouble(*early, TNodFnctGPulseSync::kOffset, -5000);
  EXPECT_EQ(GetChildDouble(*early, TNodFnctGPulseSync::kOffset), -899.0);
}

TEST(GeneratorBlocks, CrossedBoundaryFiresUnlessTheClockWasSet) {
  for (bool broadcast : {false, true}) {
    TBlockRig rig(QuarterStartUtc(40));
    TNodFnct* block = rig.AddBlock(ClassTNodFnctGPulseSync);
    SetChildDouble(*block, TNodFnctGPulseSync::kTopUnit, 2);
    SetChildDouble(*block, TNodFnctGPulseSync::kTopValue, 1);  // every minute
    rig.RunSeconds(2);
    ASSERT_FALSE(GetChildBoolean(*block, TNodFnctGPulseSync::kOut));
    // The wall clock steps 50 s ahead, over the minute boundary, between two evaluations.
    rig.Clock().StepRealtimeMs(50000);
    if (broadcast) rig.Root().RunStage(kNodStageClockChanged);
    rig.Watch(*block->ChildById(TNodFnctGPulseSync::kOut));
    rig.RunSeconds(2);
    EXPECT_EQ(RiseTimes(rig, *block->ChildById(TNodFnctGPulseSync::kOut)).empty(), broadcast) << broadcast;
  }
}

}  // namespace
