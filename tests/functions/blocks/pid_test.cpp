// PID and chrono-proportional blocks in the resource cycle: one controller step per LoopTime, the clamps
// of the parameters, NaN measures, and the duty cycle of the chrono-proportional output.
#include "functions/blocks/pid.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

#include "nodes/values.h"
#include "testing/blocks.h"
#include "testing/values.h"

namespace {

struct TPIDCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// PID: 9 Kind, 10 CoefP, 11 CoefI, 12 CoefD, 13 LoopTime, 14 Maximum, 15 Minimum. Chrono-proportional:
// 2 Maximum, 3 Minimum, 4 Period, 5 Percentage, 6 Out, 7 In, 8 Stop.
TEST(PIDBlocks, ParameterClamps) {
  const std::vector<TPIDCase> cases = {
      {"defaults",
       ClassTNodFnctPID,
       {{{}, 0, {{9, 4}, {10, 20}, {11, 120}, {12, 1}, {13, 10}, {14, 100}, {15, 0}}}}},
      {"Minimum above Maximum refused", ClassTNodFnctPID, {{{{14, 50}, {15, 80}}, 0, {{14, 50}, {15, 50}}}}},
      {"Maximum below Minimum refused", ClassTNodFnctPID, {{{{15, 20}, {14, 10}}, 0, {{14, 20}}}}},
      {"kind, coefficients and loop time clamped",
       ClassTNodFnctPID,
       {{{{9, 9}, {10, 0}, {11, -5}, {13, 0}}, 0, {{9, 5}, {10, 1e-10}, {11, 1e-10}, {13, 1}}},
        {{{13, 99999}}, 0, {{13, 3600}}}}},
      {"chrono Minimum above Maximum raises Maximum",
       ClassTNodFnctChronoProp,
       {{{{3, 150}}, 0, {{2, 150}, {3, 150}}}, {{{4, 1}}, 0, {{4, 5}}}}},
  };
  for (const TPIDCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(PIDBlocks, OutputsChangeOncePerLoopTime) {
  TBlockRig rig;
  TNodFnct* pid = rig.AddBlock(ClassTNodFnctPID);
  SetChildDouble(*pid, TNodFnctPID::kKind, 0);  // P with a gain
  SetChildDouble(*pid, TNodFnctPID::kCoefP, 1);
  SetChildDouble(*pid, TNodFnctPID::kSetPoint, 50);
  SetChildDouble(*pid, TNodFnctPID::kMeasure, 40);
  const auto commands = rig.SampleSeconds(*pid, TNodFnctPID::kCommand, 25);
  std::vector<double> changes;
  for (size_t i = 1; i < commands.size(); ++i)
    if (commands[i] != commands[i - 1]) changes.push_back(static_cast<double>(i));
  // Every change is at least LoopTime (10 s) after the previous one.
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 1], 10) << i;
  EXPECT_GT(GetChildDouble(*pid, TNodFnctPID::kCommand), 0);
  EXPECT_TRUE(GetChildBoolean(*pid, TNodFnctPID::kMore) || GetChildDouble(*pid, TNodFnctPID::kTendency) == 0);
  // A NaN measure computes nothing: the outputs hold.
  const double held = GetChildDouble(*pid, TNodFnctPID::kCommand);
  SetChildDouble(*pid, TNodFnctPID::kMeasure, kNaN);
  rig.RunSeconds(25);
  EXPECT_EQ(GetChildDouble(*pid, TNodFnctPID::kCommand), held);
  // Reverse acting: a measure above the set-point drives the command up.
  SetChildBoolean(*pid, TNodFnctPID::kReverse, true);
  SetChildDouble(*pid, TNodFnctPID::kMeasure, 90);
  rig.RunSeconds(1);  // the step after the NaN pause is due at once
  EXPECT_GT(GetChildDouble(*pid, TNodFnctPID::kCommand), held);
  EXPECT_TRUE(GetChildBoolean(*pid, TNodFnctPID::kMore));
  EXPECT_FALSE(GetChildBoolean(*pid, TNodFnctPID::kLess));
}

// On seconds per period of 10 s for the demand, sampled over two periods after a Stop.
int OnSeconds(TBlockRig& rig, TNodFnct& block, double demand) {
  SetChildDouble(block, TNodFnctChronoProp::kIn, demand);
  SetChildBoolean(block, TNodFnctChronoProp::kStop, true);
  rig.RunMs(200);
  EXPECT_FALSE(GetChildBoolean(block, TNodFnctChronoProp::kOut));
  SetChildBoolean(block, TNodFnctChronoProp::kStop, false);
  const auto samples = rig.SampleSeconds(block, TNodFnctChronoProp::kOut, 20);
  return static_cast<int>(std::accumulate(samples.begin(), samples.end(), 0.0)) / 2;
}

TEST(PIDBlocks, ChronoProportionalDutyCycle) {
  TBlockRig rig;
  TNodFnct* block = rig.AddBlock(ClassTNodFnctChronoProp);
  SetChildDouble(*block, TNodFnctChronoProp::kPeriod, 10);
  EXPECT_EQ(OnSeconds(rig, *block, 30), 3);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctChronoProp::kPercentage), 30);
  EXPECT_EQ(OnSeconds(rig, *block, 100), 10);
  EXPECT_EQ(OnSeconds(rig, *block, 250), 10);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctChronoProp::kPercentage), 100);
  EXPECT_EQ(OnSeconds(rig, *block, 0), 0);
  EXPECT_EQ(OnSeconds(rig, *block, kNaN), 0);
  EXPECT_EQ(OnSeconds(rig, *block, 45), 4);  // 4.5 s rounds to the even 4
}

}  // namespace
