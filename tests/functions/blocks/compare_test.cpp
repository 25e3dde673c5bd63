// Comparison and limiter blocks in the resource cycle: hysteresis both ways, Equal and Different by the
// position of A against B, bad hysteresis values, NaN inputs, and a limiter with crossed bounds.
#include "functions/blocks/compare.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "testing/blocks.h"
#include "testing/values.h"

namespace {

// Checks comparison and limiter blocks by feeding them sequences of inputs and reading their
// outputs back by child id. The sequences matter because a comparison with hysteresis depends on
// its earlier output as well as on A and B. Each case therefore runs its steps in order on one
// block, while a separate test checks the fixed input pins and their names.
struct TCompareCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Comparison: 3 Out, 4 Hysteresis, 5 A, 6 B. Limiter: 2 HighLimit, 3 Out, 4 LowLimit, 5 Maximum,
// 6 Minimum, 7 In.
TEST(CompareBlocks, EdgeCases) {
  // Hysteresis 2 around 10 gives a band from 9 to 11. Higher stays off at 10.9, turns on at 11.1,
  // stays on at 9.1 and drops at 8.9; Lower mirrors this. Equal with hysteresis 1 is on at 10.4,
  // as 0.4 is less than half of 1. In the crossed limiter Maximum reads back as 5, the value of
  // Minimum, so inputs 0 and 100 both give 5 with both limit outputs on.
  const std::vector<TCompareCase> cases = {
      {"Higher, hysteresis 2 around 10",
       ClassTNodFnctCompareSup,
       {{{{4, 2}, {6, 10}, {5, 10.9}}, 100, {{3, 0}}},
        {{{5, 11.1}}, 100, {{3, 1}}},
        {{{5, 9.1}}, 100, {{3, 1}}},
        {{{5, 8.9}}, 100, {{3, 0}}}}},
      {"Higher or equal without hysteresis",
       ClassTNodFnctCompareSupEgal,
       {{{{6, 10}, {5, 10}}, 100, {{3, 1}}}, {{{5, 9.99}}, 100, {{3, 0}}}}},
      {"Lower, hysteresis 2 around 10",
       ClassTNodFnctCompareInf,
       {{{{4, 2}, {6, 10}, {5, 9.1}}, 100, {{3, 0}}},
        {{{5, 8.9}}, 100, {{3, 1}}},
        {{{5, 10.9}}, 100, {{3, 1}}},
        {{{5, 11.1}}, 100, {{3, 0}}}}},
      {"Lower or equal", ClassTNodFnctCompareInfEgal, {{{{6, 3}, {5, 3}}, 100, {{3, 1}}}}},
      {"Equal, hysteresis 0: only exact equality; a jump across B stays off",
       ClassTNodFnctCompareEgal,
       {{{{5, 5}, {6, 5}}, 100, {{3, 1}}},
        {{{5, 20}}, 100, {{3, 0}}},
        {{{5, -20}}, 100, {{3, 0}}},
        {{{5, 5}}, 100, {{3, 1}}},
        {{{5, 5.001}}, 100, {{3, 0}}}}},
      {"Equal at start within h", ClassTNodFnctCompareEgal, {{{{4, 1}, {5, 10.4}, {6, 10}}, 100, {{3, 1}}}}},
      {"Equal: reaching B from below turns on and stays within h",
       ClassTNodFnctCompareEgal,
       {{{{4, 2}, {6, 10}, {5, 0}}, 100, {{3, 0}}},
        {{{5, 10.5}}, 100, {{3, 1}}},
        {{{5, 10.9}}, 100, {{3, 1}}},
        {{{5, 11.5}}, 100, {{3, 0}}}}},
      {"Different inverts Equal",
       ClassTNodFnctCompareDiff,
       {{{{5, 1}, {6, 1}}, 100, {{3, 0}}}, {{{5, 2}}, 100, {{3, 1}}}}},
      {"negative hysteresis reads back 0", ClassTNodFnctCompareSup, {{{{4, -3}}, 100, {{4, 0}}}}},
      {"NaN hysteresis reads back 0", ClassTNodFnctCompareEgal, {{{{4, kNaN}}, 100, {{4, 0}}}}},
      {"NaN input compares false",
       ClassTNodFnctCompareSup,
       {{{{5, 2}, {6, 1}}, 100, {{3, 1}}}, {{{5, kNaN}}, 100, {{3, 0}}}}},
      {"limiter inside, on and beyond the bounds",
       ClassTNodFnctLimiteur,
       {{{{5, 10}, {6, 0}, {7, 4}}, 100, {{3, 4}, {2, 0}, {4, 0}}},
        {{{7, 10}}, 100, {{3, 10}, {2, 1}, {4, 0}}},
        {{{7, -1}}, 100, {{3, 0}, {2, 0}, {4, 1}}}}},
      {"limiter with Minimum above Maximum",
       ClassTNodFnctLimiteur,
       {{{{6, 5}, {5, 3}, {7, 0}}, 100, {{5, 5}, {3, 5}, {2, 1}, {4, 1}}},
        {{{7, 100}}, 100, {{3, 5}, {2, 1}, {4, 1}}}}},
  };
  for (const TCompareCase& c : cases) {
    // The block must start with no earlier output: 9.1 reads as on or off in the Higher case
    // depending on what came before.
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    // All cases share this line, so the name tells which one failed, and EXPECT lets the remaining
    // cases run.
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(CompareBlocks, TwoFixedInputsWithoutButtons) {
  TBlockRig rig;
  auto* block = static_cast<TNodFnctDynIO*>(rig.AddBlock(ClassTNodFnctCompareInf));
  // A comparison takes exactly A and B, so its input count must not be adjustable.
  EXPECT_FALSE(block->DynamicInputs());
  // Pins count from 1 while ids run over all children, so pin 1 is child 5, the A of the step
  // table.
  EXPECT_EQ(block->InputPin(1)->GetName(), "In1");
  EXPECT_EQ(block->InputPin(1)->Id(), 5);
  EXPECT_EQ(block->InputPin(2)->GetName(), "In2");
  EXPECT_EQ(block->ChildById(TNodFnctCompare::kHysteresis)->GetName(), "Hysteresis");
}

}  // namespace
