// Integrator, flow and trend blocks in the resource cycle on the manual clock: the integrator's steps at
// minute changes, the flow over quarter hours with its partial first period and a meter reset, and the
// trend variable's command priorities.
#include "functions/blocks/integrators.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "nodes/values.h"
#include "testing/blocks.h"
#include "testing/values.h"

namespace {

// UTC of a rig start `before` seconds ahead of a local boundary of the given length.
int32_t BoundaryUtc(int32_t length, int before) {
  return (800000000 / length + 1) * length - before;
}

struct TIntegratorCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Trend: 2 Set, 3 Up, 4 Down, 5 Clear, 6 Maximum, 7 Minimum, 8 Coef, 9 Out. Integrator: 2 StepTime,
// 3 StepCount, 4 Out, 5 In, 6 Reset.
TEST(IntegratorBlocks, EdgeCases) {
  const std::vector<TIntegratorCase> cases = {
      {"trend: Up wins over Down, bounded by Maximum",
       ClassTNodFnctVTendance,
       {{{{6, 5}, {8, 2}, {3, 1}, {4, 1}}, 1000, {{9, 2}}},
        {{}, 1000, {{9, 4}}},
        {{}, 1000, {{9, 5}}},
        {{{3, 0}}, 1000, {{9, 3}}}}},
      {"trend: Clear wins over everything",
       ClassTNodFnctVTendance,
       {{{{6, 5}, {7, 1}, {2, 1}}, 1000, {{9, 5}}}, {{{5, 1}, {3, 1}}, 1000, {{9, 1}}}}},
      {"trend parameters clamped, Out not",
       ClassTNodFnctVTendance,
       {{{{8, -3}, {9, -40}}, 0, {{8, 0}, {9, -40}}}}},
      {"integrator StepCount clamped",
       ClassTNodFnctIntegrAnalog,
       {{{{3, 1}}, 0, {{3, 2}}}, {{{3, 5e6}}, 0, {{3, 1000000}}}}},
      {"integrator Reset follows the input", ClassTNodFnctIntegrAnalog, {{{{5, 7}, {6, 1}}, 100, {{4, 7}}}}},
  };
  for (const TIntegratorCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(IntegratorBlocks, IntegratorHalvesTheGapAtEachMinute) {
  TBlockRig rig(BoundaryUtc(60, 10));  // the next minute starts 6.5 s after the rig is ready
  TNodFnct* block = rig.AddBlock(ClassTNodFnctIntegrAnalog);
  SetChildDouble(*block, TNodFnctIntegrAnalog::kStepTime, 1);
  rig.RunMs(200);
  SetChildDouble(*block, TNodFnctIntegrAnalog::kIn, 100);
  rig.RunSeconds(5);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctIntegrAnalog::kOut), 0.0);
  rig.RunSeconds(2);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctIntegrAnalog::kOut), 50.0);
  rig.RunSeconds(60);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctIntegrAnalog::kOut), 75.0);
  SetChildDouble(*block, TNodFnctIntegrAnalog::kIn, kNaN);
  rig.RunSeconds(60);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctIntegrAnalog::kOut), 75.0);
  SetChildDouble(*block, TNodFnctIntegrAnalog::kIn, 100);
  rig.RunSeconds(60);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctIntegrAnalog::kOut), 87.5);
}

TEST(IntegratorBlocks, FlowOverQuarterHours) {
  TBlockRig rig(BoundaryUtc(900, 300));  // the next quarter starts 296.5 s after the rig is ready
  TNodFnct* block = rig.AddBlock(ClassTNodFnctFlow);
  SetChildDouble(*block, TNodFnctFlow::kPeriod, 3);
  SetChildDouble(*block, TNodFnctFlow::kCoef, 0);  // refused
  EXPECT_EQ(GetChildDouble(*block, TNodFnctFlow::kCoef), 1.0);
  double index = 1000;
  SetChildDouble(*block, TNodFnctFlow::kIn, index);
  rig.RunSeconds(2);  // the flow starts past 5 s of uptime
  // 3 units per quarter hour, one every 300 s; the first, partial quarter lasts about 295 s.
  rig.RunSeconds(200);
  SetChildDouble(*block, TNodFnctFlow::kIn, index += 1);
  rig.RunSeconds(100);
  const double first = GetChildDouble(*block, TNodFnctFlow::kFlow);
  EXPECT_NEAR(first, 3600.0 / 295, 0.1);
  // The next quarter, whole: 3 units.
  SetChildDouble(*block, TNodFnctFlow::kIn, index += 1);
  for (int i = 0; i < 2; ++i) {
    rig.RunSeconds(300);
    SetChildDouble(*block, TNodFnctFlow::kIn, index += 1);
  }
  rig.RunSeconds(300);
  EXPECT_NEAR(GetChildDouble(*block, TNodFnctFlow::kFlow), 12.0, 1e-9);
  SetChildDouble(*block, TNodFnctFlow::kTimeUnit, 0);
  EXPECT_NEAR(GetChildDouble(*block, TNodFnctFlow::kFlow), 3.0 / 900, 1e-12);
  // A meter falling back to 0 adds nothing: the next quarter shows only the rises after it.
  SetChildDouble(*block, TNodFnctFlow::kIn, 0);
  rig.RunSeconds(300);
  SetChildDouble(*block, TNodFnctFlow::kIn, 1);
  rig.RunSeconds(600);
  EXPECT_NEAR(GetChildDouble(*block, TNodFnctFlow::kFlow), 1.0 / 900, 1e-12);
}

}  // namespace
