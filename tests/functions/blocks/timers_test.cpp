// Timer and delay blocks in the resource cycle on the manual clock: retriggering, Tempo 0, the impulse
// relay with and without automatic release, the debounce, the signal delay ring (filling, Delay changes,
// Delay 0, Clear) and the chronometer.
#include "functions/blocks/timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/blocks.h"

namespace {

struct TTimerCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Timer: 2 InCount, 3 Tempo, 4 Out, 5.. In1... Relay: 3 MaxDelay, 4 Out, 5.. In1... Trigger: 2 Rise,
// 3 Fall, 4 In, 5 Out. Delays: 2 Clear, 3 StepTime, 4 Delay, 5 In, 6 Out. Chronometer: 3 Run, 4 Clear,
// 5 Value.
TEST(TimerBlocks, EdgeCases) {
  const std::vector<TTimerCase> cases = {
      {"timer retriggered every 5 s stays on",
       ClassTNodFnctTemporisateur,
       {{{{3, 10}, {5, 1}}, 100, {{4, 1}}},
        {{{5, 0}}, 4900, {{4, 1}}},
        {{{5, 1}}, 100, {{4, 1}}},
        {{{5, 0}}, 4900, {{4, 1}}},
        {{{5, 1}}, 100, {{4, 1}}},
        {{{5, 0}}, 9000, {{4, 1}}},
        {{}, 2000, {{4, 0}}}}},
      {"timer with Tempo 0: one cycle",
       ClassTNodFnctTemporisateur,
       {{{}, 100, {{4, 0}}}, {{{5, 1}}, 100, {{4, 1}}}, {{}, 100, {{4, 0}}}}},
      {"any input of the timer triggers",
       ClassTNodFnctTemporisateur,
       {{{{2, 2}, {3, 3}, {6, 1}}, 100, {{4, 1}}}, {{}, 4000, {{4, 0}}}}},
      {"relay without release toggles on each edge",
       ClassTNodFnctTeleBreaker,
       {{{{5, 1}}, 100, {{4, 1}}},
        {{{5, 0}}, 100000, {{4, 1}}},
        {{{5, 1}}, 100, {{4, 0}}},
        {{{5, 0}}, 100, {{4, 0}}}}},
      {"relay released 60 s after switching on",
       ClassTNodFnctTeleBreaker,
       {{{{3, 60}, {5, 1}}, 100, {{4, 1}}}, {{{5, 0}}, 58000, {{4, 1}}}, {{}, 3000, {{4, 0}}}}},
      {"relay MaxDelay clamped", ClassTNodFnctTeleBreaker, {{{{3, -5}}, 100, {{3, 0}}}}},
      {"digital trigger ignores a 3 s pulse with Rise 5",
       ClassTNodFnctTriggerDigital,
       {{{{2, 5}, {3, 2}}, 100, {{5, 0}}},
        {{{4, 1}}, 3000, {{5, 0}}},
        {{{4, 0}}, 1000, {{5, 0}}},
        {{{4, 1}}, 4000, {{5, 0}}},
        {{}, 1000, {{5, 1}}},
        {{{4, 0}}, 1000, {{5, 1}}},
        {{}, 1500, {{5, 0}}}}},
      {"delay of 3 steps per second",
       ClassTNodFnctDelayAnalog,
       {{{{4, 3}, {2, 1}, {5, 10}}, 100, {{6, 10}}},
        {{{2, 0}}, 1000, {{6, 10}}},
        {{{5, 20}}, 1000, {{6, 10}}},
        {{{5, 30}}, 1000, {{6, 10}}},
        {{{5, 40}}, 1000, {{6, 10}}},
        {{{5, 50}}, 1000, {{6, 20}}},
        {{{5, 60}}, 1000, {{6, 30}}},
        {{{4, 2}, {5, 70}}, 1000, {{6, 70}}},  // a new Delay empties the ring
        {{{5, 80}}, 1000, {{6, 70}}},
        {{{5, 90}}, 1000, {{6, 70}}},
        {{{5, 100}}, 1000, {{6, 80}}}}},
      {"delay 0 passes the input", ClassTNodFnctDelayAnalog, {{{{4, 0}, {5, 7}}, 100, {{6, 7}}}}},
      {"Clear passes the input",
       ClassTNodFnctDelayDigital,
       {{{{4, 5}, {5, 1}, {2, 1}}, 100, {{6, 1}}}, {{{5, 0}}, 100, {{6, 0}}}}},
      {"delay bounded",
       ClassTNodFnctDelayDigital,
       {{{{4, 3e9}}, 100, {{4, TNodFnctDelayAbstract::kMaxDelay}}}, {{{3, 9}}, 100, {{3, 3}}}}},
      {"chronometer counts running seconds",
       ClassTNodFnctChrono,
       {{{{3, 1}}, 5000, {{5, 5}}},
        {{{3, 0}}, 3000, {{5, 5}}},
        {{{3, 1}}, 2000, {{5, 7}}},
        {{{4, 1}}, 100, {{5, 0}}},
        {{{4, 0}, {5, 2e9}}, 0, {{5, 1000000000}}}}},
  };
  for (const TTimerCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

}  // namespace
