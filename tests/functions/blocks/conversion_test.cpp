// Conversion blocks in the resource cycle: bits with overflow, Gray code both ways, NaN inputs, and the
// flow integrated into a volume.
#include "functions/blocks/conversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "nodes/values.h"
#include "testing/blocks.h"
#include "testing/values.h"

namespace {

// Checks conversions between numbers and bits, plain and Gray, and the integration of a flow into
// a volume. The bit conversions run as tables of steps on one block per case, so a step can show
// that bits keep their earlier state. The volume test sets its inputs directly and advances the
// rig in chosen stretches, because its result depends on elapsed time.
struct TConversionCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// To bits: 2 InCount, 3 Input, 4 Fault, 5.. B0/G0... To analog: 2 InCount, 3 Output, 4.. B0/G0...
TEST(ConversionBlocks, EdgeCases) {
  // 20 is 10100 in binary, so four bits keep 0100 and Fault rises. 13.7 gives 1101, which is 13:
  // the fraction is dropped, not rounded. Gray 5 is 5 xor 2 = 7, hence three set bits. For bits to
  // analog, ids 5 and 7 are B1 and B3, so 2 + 8 = 10.
  const std::vector<TConversionCase> cases = {
      {"binary: 20 on four bits overflows, bits still written",
       ClassTNodFnctConvAnaBin,
       {{{{2, 4}, {3, 20}}, 100, {{5, 0}, {6, 0}, {7, 1}, {8, 0}, {4, 1}}},
        {{{3, 13.7}}, 100, {{5, 1}, {6, 0}, {7, 1}, {8, 1}, {4, 0}}}}},
      {"binary: NaN raises Fault and leaves the bits",
       ClassTNodFnctConvAnaBin,
       {{{{2, 2}, {3, 3}}, 100, {{5, 1}, {6, 1}, {4, 0}}}, {{{3, kNaN}}, 100, {{5, 1}, {6, 1}, {4, 1}}}}},
      {"Gray: 5 on three bits, 8 overflows and leaves the bits",
       ClassTNodFnctConvAnaGray,
       {{{{2, 3}, {3, 5}}, 100, {{5, 1}, {6, 1}, {7, 1}, {4, 0}}},
        {{{3, 8}}, 100, {{5, 1}, {6, 1}, {7, 1}, {4, 1}}},
        {{{3, 2}}, 100, {{5, 1}, {6, 1}, {7, 0}, {4, 0}}}}},
      {"bits to analog", ClassTNodFnctConvBinAna, {{{{2, 4}, {5, 1}, {7, 1}}, 100, {{3, 10}}}}},
      {"Gray to analog", ClassTNodFnctConvGrayAna, {{{{2, 3}, {4, 1}, {5, 1}, {6, 1}}, 100, {{3, 5}}}}},
      {"at least one bit", ClassTNodFnctConvBinAna, {{{{2, 0}}, 100, {{2, 1}}}}},
  };
  for (const TConversionCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(ConversionBlocks, GrayTablesAreInverse) {
  // The counter is an int because a uint8_t would wrap before reaching 256.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(GrayDecode(GrayCode(static_cast<uint8_t>(i))), i);
  // The round trip would also hold if both functions returned their input, so one known code is
  // checked as well.
  EXPECT_EQ(GrayCode(5), 7);
}

TEST(ConversionBlocks, FlowToVolumeInStepsOfJustOverTwoSeconds) {
  TBlockRig rig;
  TNodFnct* block = rig.AddBlock(ClassTNodFnctConvDebVol);
  EXPECT_EQ(block->ChildById(TNodFnctConvDebVol::kVolume)->GetName(), "Volume");
  SetChildDouble(*block, TNodFnctConvDebVol::kUnit, 1);  // per minute
  // 60 per minute is 1 per second, so the volume reads as seconds of flow.
  SetChildDouble(*block, TNodFnctConvDebVol::kFlowRate, 60);
  SetChildBoolean(*block, TNodFnctConvDebVol::kClear, true);
  rig.RunMs(200);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctConvDebVol::kVolume), 0.0);
  SetChildBoolean(*block, TNodFnctConvDebVol::kClear, false);
  // Still short of one integration step, so the volume must be exactly 0; the next 200 ms complete
  // it.
  rig.RunMs(2000);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctConvDebVol::kVolume), 0.0);
  rig.RunMs(200);
  const double first = GetChildDouble(*block, TNodFnctConvDebVol::kVolume);
  EXPECT_GT(first, 2.0);
  EXPECT_LT(first, 2.3);
  rig.RunMs(8000);
  // About 10.2 s have run since Clear was released, and up to one step of just over 2 s may still
  // be pending.
  EXPECT_NEAR(GetChildDouble(*block, TNodFnctConvDebVol::kVolume), 10.2, 2.2);
  SetChildDouble(*block, TNodFnctConvDebVol::kFlowRate, kNaN);
  const double before = GetChildDouble(*block, TNodFnctConvDebVol::kVolume);
  // 5 s spans more than two steps, so a NaN flow that was integrated would show.
  rig.RunMs(5000);
  EXPECT_EQ(GetChildDouble(*block, TNodFnctConvDebVol::kVolume), before);
  SetChildDouble(*block, TNodFnctConvDebVol::kUnit, 9);
  // No cycle runs between write and read, so the limit to 2 does not wait for one.
  EXPECT_EQ(GetChildDouble(*block, TNodFnctConvDebVol::kUnit), 2.0);
}

}  // namespace
