// Arithmetic and statistics blocks in the resource cycle: the order of operation, division by zero, NaN
// inputs, the running minimum/maximum/average with its reset, and the triggered delta.
#include "functions/blocks/arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testing/blocks.h"
#include "testing/values.h"

namespace {

// Drives arithmetic and statistics blocks through tables of steps and checks the resulting child
// values. A step writes some children by id, lets the rig run for the given milliseconds, then
// compares the listed children. Steps of one case share a block, so later steps build on the
// values left by earlier ones. A separate test checks which classes offer dynamic inputs.
struct TArithmeticCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Operations: 2 InCount, 3 Out, 4.. In1... Delta: 2 In, 3 Rise, 4 Delta, 5 Shot. MMM: 2 In, 3 Rise,
// 4 Maximum, 5 Average, 6 Minimum. F(x): 2 A, 3 B, 4 Out, 5 X.
TEST(ArithmeticBlocks, EdgeCases) {
  // Cases with a third operand set child 2 to 3. In the division case the second step changes only
  // In2, so the result is 10 / 4 / 5 = 0.5. For the delta, In going from 5 to 8 while Rise stays 1
  // changes nothing; only the next rise gives 8 - 5 = 3 and moves Shot to 8.
  const std::vector<TArithmeticCase> cases = {
      {"addition", ClassTNodFnctArithmeticPlus, {{{{4, 1.5}, {5, 2}}, 100, {{3, 3.5}}}}},
      {"subtraction in child id order",
       ClassTNodFnctArithmeticMoins,
       {{{{2, 3}, {4, 10}, {5, 3}, {6, 2}}, 100, {{3, 5}}}}},
      {"multiplication", ClassTNodFnctArithmeticMul, {{{{4, 3}, {5, -2}}, 100, {{3, -6}}}}},
      {"division by zero gives 0 and goes on",
       ClassTNodFnctArithmeticDiv,
       {{{{2, 3}, {4, 10}, {5, 0}, {6, 5}}, 100, {{3, 0}}}, {{{5, 4}}, 100, {{3, 0.5}}}}},
      {"a NaN divisor behaves as zero", ClassTNodFnctArithmeticDiv, {{{{4, 10}, {5, kNaN}}, 100, {{3, 0}}}}},
      {"NaN passes through a sum", ClassTNodFnctArithmeticPlus, {{{{4, kNaN}, {5, 1}}, 100, {{3, kNaN}}}}},
      {"minimum", ClassTNodFnctAnaMin, {{{{2, 3}, {4, 4}, {5, -1}, {6, 2}}, 100, {{3, -1}}}}},
      {"maximum", ClassTNodFnctAnaMax, {{{{2, 3}, {4, 4}, {5, -1}, {6, 9}}, 100, {{3, 9}}}}},
      {"average of 1, 2, 6", ClassTNodFnctAnaMoy, {{{{2, 3}, {4, 1}, {5, 2}, {6, 6}}, 100, {{3, 3}}}}},
      {"F(x) = A x + B",
       ClassTNodFnctF2X,
       {{{}, 100, {{2, 1}, {3, 0}}}, {{{2, 2}, {3, 1}, {5, 3}}, 100, {{4, 7}}}}},
      {"delta once per rising trigger",
       ClassTNodFnctDelta,
       {{{{2, 5}, {3, 1}}, 100, {{4, 5}, {5, 5}}},
        {{{2, 8}}, 1000, {{4, 5}, {5, 5}}},
        {{{3, 0}}, 100, {{4, 5}}},
        {{{3, 1}}, 100, {{4, 3}, {5, 8}}}}},
      {"running statistics keep the stored minimum until a reset",
       ClassTNodFnctMMM,
       {{{{2, 5}}, 3000, {{4, 5}, {6, 0}}},
        {{{3, 1}}, 100, {{4, 5}, {6, 5}, {5, 5}}},
        {{{2, 1}}, 1000, {{4, 5}, {6, 1}}},
        {{{2, kNaN}}, 3000, {{4, 5}, {6, 1}}},
        {{{3, 0}, {4, 1e20}}, 100, {{4, 99999999999999.0}}}}},
  };
  for (const TArithmeticCase& c : cases) {
    // A new rig for each case keeps held state, such as a running maximum or the last Shot, out of
    // the next one.
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(ArithmeticBlocks, ButtonsOnlyWhereTheOrderDoesNotMatter) {
  TBlockRig rig;
  // The cast is unchecked, so a class added to this list must derive from TNodFnctDynIO.
  for (const TNodClass* cls : {&ClassTNodFnctArithmeticPlus, &ClassTNodFnctArithmeticMul})
    EXPECT_TRUE(static_cast<TNodFnctDynIO*>(rig.AddBlock(*cls))->DynamicInputs()) << cls->Name;
  // Here the operand order counts: 10 - 3 differs from 3 - 10.
  for (const TNodClass* cls : {&ClassTNodFnctArithmeticMoins, &ClassTNodFnctArithmeticDiv})
    EXPECT_FALSE(static_cast<TNodFnctDynIO*>(rig.AddBlock(*cls))->DynamicInputs()) << cls->Name;
  EXPECT_FALSE(rig.AddBlock(ClassTNodFnctAnaMoy)->IsOfClass(ClassTNodFnctArithmetic));
}

}  // namespace
