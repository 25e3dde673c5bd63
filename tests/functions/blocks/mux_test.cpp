// Multiplexer, demultiplexer and one-of-X blocks in the resource cycle: index truncation and clamping,
// NaN indexes, outputs left alone by an invalid index, and the text variants.
#include "functions/blocks/mux.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "nodes/values.h"
#include "testing/blocks.h"
#include "testing/values.h"

namespace {

// Feeds index values to the selector blocks step by step and checks which pins change and which
// keep their value. Numeric and digital variants go through the table of cases, while the text
// variants are set up by hand with text helpers, both blocks in one rig.
struct TMuxCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Multiplexers: 2 InCount, 3 Index, 4 Out, 5.. In1... Demultiplexers: 3 Index, 4 Input, 5.. Out1...
// One of X: 3 Index, 4.. Out1...
TEST(MuxBlocks, EdgeCases) {
  // A multiplexer cuts the fraction first and then clamps: 7.9 becomes 7 and then input 3 of 3,
  // giving 30, while 2.9 becomes 2, giving 20; NaN falls back to input 1. A demultiplexer does not
  // clamp: 0, 3 of 2 and NaN write nothing, and 1.5 writes 9 to Out1 while Out2 keeps its 7. One
  // of X clears its outputs when the index turns invalid but does not repeat it, so a 1 written to
  // Out1 by hand lasts until index 3 arrives.
  const std::vector<TMuxCase> cases = {
      {"multiplexer index truncated and clamped",
       ClassTNodFnctMultiplexeurAnalog,
       {{{{2, 3}, {5, 10}, {6, 20}, {7, 30}, {3, 7.9}}, 100, {{4, 30}}},
        {{{3, 0}}, 100, {{4, 10}}},
        {{{3, 2.9}}, 100, {{4, 20}}},
        {{{3, -5}}, 100, {{4, 10}}},
        {{{3, 1e12}}, 100, {{4, 30}}},
        {{{3, kNaN}}, 100, {{4, 10}}}}},
      {"digital multiplexer",
       ClassTNodFnctMultiplexeurLogic,
       {{{{5, 0}, {6, 1}, {3, 2}}, 100, {{4, 1}}}, {{{3, 1}}, 100, {{4, 0}}}}},
      {"demultiplexer writes only a valid index",
       ClassTNodFnctDemultiAnalog,
       {{{{4, 7}, {3, 2}}, 100, {{5, 0}, {6, 7}}},
        {{{4, 9}, {3, 0}}, 100, {{5, 0}, {6, 7}}},
        {{{3, 3}}, 100, {{5, 0}, {6, 7}}},
        {{{3, kNaN}}, 100, {{5, 0}, {6, 7}}},
        {{{3, 1.5}}, 100, {{5, 9}, {6, 7}}}}},
      {"one of X clears once on an invalid index",
       ClassTNodFnctComBool,
       {{{{2, 3}, {3, 2}}, 100, {{4, 0}, {5, 1}, {6, 0}}},
        {{{3, 0}}, 100, {{4, 0}, {5, 0}, {6, 0}}},
        {{{4, 1}}, 300, {{4, 1}, {5, 0}}},
        {{{3, 3}}, 100, {{4, 0}, {5, 0}, {6, 1}}}}},
  };
  for (const TMuxCase& c : cases) {
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

TEST(MuxBlocks, TextVariantsAndOutputPins) {
  TBlockRig rig;
  TNodFnct* mux = rig.AddBlock(ClassTNodFnctMultiplexeurStr);
  // Ids 5 and 6 are In1 and In2, the two inputs present by default.
  SetChildText(*mux, 5, "first");
  SetChildText(*mux, 6, "second");
  SetChildDouble(*mux, TNodFnctMultiplexeur::kIndex, 2);
  TNodFnct* demux = rig.AddBlock(ClassTNodFnctDemultiStr);
  SetChildText(*demux, TNodFnctDemulti::kInput, "routed");
  SetChildDouble(*demux, TNodFnctDemulti::kIndex, 1);
  rig.RunMs(200);
  EXPECT_EQ(GetChildText(*mux, TNodFnctMultiplexeur::kOut), "second");
  EXPECT_EQ(GetChildText(*demux, 5), "routed");
  // The output that was not selected is still empty, so the text went to Out1 alone.
  EXPECT_EQ(GetChildText(*demux, 6), "");
  EXPECT_EQ(demux->ChildById(6)->GetName(), "Out2");
  // The output pins take the type of the variant, and its category follows suit: this
  // demultiplexer is listed under strings.
  EXPECT_TRUE(demux->ChildById(6)->IsOfClass(ClassTNodPropIOOutString));
  TKindRecord record;
  demux->GetKindRecord(record);
  EXPECT_EQ(record.CategoryText, kTextCategoryString);
}

}  // namespace
