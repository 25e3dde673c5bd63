// Linearisation and dimmer blocks in the resource cycle: curve evaluation, inputs outside the points,
// unsorted and equal X points, the point count, NaN inputs; the dimmer's press sequences.
#include "functions/blocks/linearisation.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "nodes/values.h"
#include "testing/blocks.h"
#include "testing/values.h"

namespace {

// Runs blocks through tables of steps, where a step writes child values by id, lets the resource
// cycle run for some milliseconds and lists the child values expected afterwards. The two later
// tests call the block directly for what such a table cannot express: children that appear and
// disappear with the count, and a hold measured against an earlier reading.
struct TCurveCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Linearisation: 2 In, 3 Out, 4 Error, 5 DynVarCount, 6 X1, 7 Y1, 8 X2, 9 Y2, 10 X3, 11 Y3.
// Dimmer: 2 In, 3 On, 4 Off, 5 Minimum, 6 SetPoint, 7 Delay, 8 Out.
TEST(LinearisationBlocks, EdgeCases) {
  // State carries over from step to step within a case. With points (0,0) and (10,100), In 5 gives
  // 50, In 12 raises Error while Out stays at 50, and In 7 gives 70 and drops Error. In the sorted
  // case 7.5 lies halfway between (5,20) and (10,100), hence 60, and the point children themselves
  // show the new order.
  const std::vector<TCurveCase> cases = {
      {"inside, outside, back inside",
       ClassTNodFnctLinearisation,
       {{{{8, 10}, {9, 100}, {2, 5}}, 100, {{3, 50}, {4, 0}}},
        {{{2, 12}}, 200, {{3, 50}, {4, 1}}},
        {{{2, 7}}, 200, {{3, 70}, {4, 0}}},
        {{{2, 0}}, 200, {{3, 0}, {4, 0}}}}},
      {"points sorted before use",
       ClassTNodFnctLinearisation,
       {{{{5, 3}, {6, 10}, {7, 100}, {8, 0}, {9, 0}, {10, 5}, {11, 20}, {2, 7.5}},
         200,
         {{3, 60}, {4, 0}, {6, 0}, {7, 0}, {8, 5}, {9, 20}, {10, 10}, {11, 100}}}}},
      {"equal X points raise Error",
       ClassTNodFnctLinearisation,
       {{{{6, 3}, {7, 0}, {8, 3}, {9, 10}, {2, 3}}, 200, {{4, 1}}}}},
      {"point count within 2..8",
       ClassTNodFnctLinearisation,
       {{{{5, 1}}, 0, {{5, 2}}}, {{{5, 20}}, 0, {{5, 8}}}}},
      {"NaN input keeps the output",
       ClassTNodFnctLinearisation,
       {{{{8, 10}, {9, 100}, {2, 5}}, 100, {{3, 50}}}, {{{2, kNaN}}, 200, {{3, 50}, {4, 1}}}}},
      {"dimmer: On, Off, writable level clamped",
       ClassTNodFnctDimmer,
       {{{{3, 1}}, 100, {{8, 100}}}, {{{3, 0}, {4, 1}}, 100, {{8, 0}}}, {{{4, 0}, {8, 150}}, 0, {{8, 100}}}}},
      {"dimmer: short presses toggle",
       ClassTNodFnctDimmer,
       {{{{6, 60}, {3, 1}}, 100, {{8, 60}}},
        {{{3, 0}, {2, 1}}, 200, {{8, 60}}},
        {{{2, 0}}, 100, {{8, 0}}},
        {{{2, 1}}, 200, {{8, 60}}},
        {{{2, 0}}, 100, {{8, 60}}}}},
      {"dimmer: below Minimum a press switches on and the rest is ignored",
       ClassTNodFnctDimmer,
       {{{{5, 30}, {8, 10}}, 100, {{8, 10}}}, {{{2, 1}}, 2000, {{8, 100}}}, {{{2, 0}}, 100, {{8, 100}}}}},
  };
  for (const TCurveCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    // RunSteps reports mismatches as text, so an empty string means that every step matched.
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(LinearisationBlocks, PointNodesFollowTheCount) {
  TBlockRig rig;
  auto* block = static_cast<TNodFnctLinearisation*>(rig.AddBlock(ClassTNodFnctLinearisation));
  // Point n has its X at id 4 + 2n and its Y at 5 + 2n, so the fourth point adds ids 12 and 13.
  block->SetPointCount(4);
  EXPECT_EQ(block->ChildById(13)->GetName(), "Y4");
  // Removing an input takes away a whole point, both X4 and Y4, and leaves Y3 at id 11 in place.
  block->HandleCommand(kFnctActionRemoveInput);
  EXPECT_EQ(block->PointCount(), 3);
  EXPECT_EQ(block->ChildById(12), nullptr);
  EXPECT_EQ(block->ChildById(13), nullptr);
  EXPECT_NE(block->ChildById(11), nullptr);
}

TEST(LinearisationBlocks, DimmerHoldDimsDownThenUp) {
  TBlockRig rig;
  TNodFnct* dimmer = rig.AddBlock(ClassTNodFnctDimmer);
  SetChildDouble(*dimmer, TNodFnctDimmer::kDelay, 10);  // 100 % in 10 s
  SetChildBoolean(*dimmer, TNodFnctDimmer::kIn, true);  // off: the press switches on
  rig.RunMs(200);
  // This release does not switch off again, because the press it ends was the one that switched
  // the dimmer on.
  SetChildBoolean(*dimmer, TNodFnctDimmer::kIn, false);
  rig.RunMs(200);
  EXPECT_EQ(GetChildLong(*dimmer, TNodFnctDimmer::kOut), 100);
  SetChildBoolean(*dimmer, TNodFnctDimmer::kIn, true);
  rig.RunMs(2500);  // 500 ms before dimming, then 2 s: 20 % down
  // The level reached is kept as the base for the next hold, so the tolerance of the first one
  // does not add up.
  const int32_t dimmed = GetChildLong(*dimmer, TNodFnctDimmer::kOut);
  EXPECT_NEAR(dimmed, 80, 2);
  SetChildBoolean(*dimmer, TNodFnctDimmer::kIn, false);
  rig.RunMs(200);
  SetChildBoolean(*dimmer, TNodFnctDimmer::kIn, true);
  // The direction turns with the new hold: 500 ms of waiting, then 1 s at 10 % per second, gives
  // 10 % up.
  rig.RunMs(1500);
  SetChildBoolean(*dimmer, TNodFnctDimmer::kIn, false);
  rig.RunMs(200);
  EXPECT_NEAR(GetChildLong(*dimmer, TNodFnctDimmer::kOut), dimmed + 10, 2);
}

}  // namespace
