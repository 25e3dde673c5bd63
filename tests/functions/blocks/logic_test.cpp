// Logic blocks in the resource cycle: gates, flip-flops in both modes, the inverter, the input count and
// the short-circuit reads of AND and OR.
#include "functions/blocks/logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/blocks.h"

namespace {

// A Boolean variable read on demand (flag 0x08) that counts its reads.
class TPulledBool : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  // Counts before delegating, so a read is counted whatever the base class returns.
  bool GetValue(TZODValue& value) override {
    ++Reads;
    return TNodVarBoolean::GetValue(value);
  }
  // Runs on for the life of the variable; the test compares it with a saved count instead of
  // resetting it.
  int Reads = 0;
};

}  // namespace

// Provides the ClassTPulledBool that the short-circuit test hands to rig.Add, with TNodVarBoolean
// as the base class.
ORVO_NOD_CLASS_DEFINE(TPulledBool, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0));

namespace {

// One block class and the steps it goes through. Class is a reference, so it has to name a class
// object that outlives the table.
struct TLogicCase {
  const char* Name;
  const TNodClass& Class;
  std::vector<TBlockStep> Steps;
};

// Gates: 2 InCount, 3 Out, 4.. In1..; flip-flops: 2 Rise, 3 Out, 4 NotOut, 5 D/R, 6 C/S; NOT: 2 Out, 3 In.
TEST(LogicBlocks, EdgeCases) {
  // Gates start with two inputs, so the XOR case writes InCount 3 ahead of In3 at id 6. XOR is a
  // parity: three true inputs give 1, two give 0. In RS edge mode S counts when it rises: after a
  // common rise of R and S has reset the block, dropping R changes nothing, and S must fall and
  // rise again to set it. In D edge mode Out takes D at the rise of C and holds it until the next
  // rise.
  const std::vector<TLogicCase> cases = {
      {"AND", ClassTNodFnctLogicAND, {{{{4, 1}, {5, 1}}, 100, {{3, 1}}}, {{{4, 0}}, 100, {{3, 0}}}}},
      {"OR", ClassTNodFnctLogicOR, {{{}, 100, {{3, 0}}}, {{{5, 1}}, 100, {{3, 1}}}}},
      {"XOR of three true inputs",
       ClassTNodFnctLogicXOR,
       {{{{2, 3}, {4, 1}, {5, 1}, {6, 1}}, 100, {{3, 1}}}, {{{5, 0}}, 100, {{3, 0}}}}},
      {"NAND of false inputs",
       ClassTNodFnctLogicNAND,
       {{{}, 100, {{3, 1}}}, {{{4, 1}, {5, 1}}, 100, {{3, 0}}}}},
      {"NOR of false inputs", ClassTNodFnctLogicNOR, {{{}, 100, {{3, 1}}}, {{{5, 1}}, 100, {{3, 0}}}}},
      {"InCount clamped to 2..8",
       ClassTNodFnctLogicAND,
       {{{{2, 0}}, 100, {{2, 2}}}, {{{2, 12}}, 100, {{2, 8}}}, {{{2, -3}}, 100, {{2, 2}}}}},
      {"fresh flip-flop", ClassTNodFnctLogicRS, {{{}, 100, {{3, 0}, {4, 1}}}}},
      {"RS level: reset wins, outputs hold",
       ClassTNodFnctLogicRS,
       {{{{5, 1}, {6, 1}}, 100, {{3, 0}, {4, 1}}},
        {{{5, 0}}, 100, {{3, 1}, {4, 0}}},
        {{{6, 0}}, 100, {{3, 1}}},
        {{{5, 1}}, 100, {{3, 0}}}}},
      {"RS edge: R and S rising together reset",
       ClassTNodFnctLogicRS,
       {{{{2, 1}, {5, 1}, {6, 1}}, 100, {{3, 0}, {4, 1}}},
        {{{5, 0}}, 100, {{3, 0}}},  // S stays high: no edge
        {{{6, 0}}, 100, {{3, 0}}},
        {{{6, 1}}, 100, {{3, 1}, {4, 0}}}}},
      {"D level: transparent while C is high",
       ClassTNodFnctLogicD,
       {{{{5, 1}, {6, 1}}, 100, {{3, 1}, {4, 0}}},
        {{{5, 0}}, 100, {{3, 0}}},
        {{{6, 0}}, 100, {{3, 0}}},
        {{{5, 1}}, 100, {{3, 0}, {4, 1}}}}},
      {"D edge: D ignored while C stays high",
       ClassTNodFnctLogicD,
       {{{{2, 1}, {5, 1}, {6, 1}}, 100, {{3, 1}}},
        {{{5, 0}}, 100, {{3, 1}}},
        {{{6, 0}}, 100, {{3, 1}}},
        {{{6, 1}}, 100, {{3, 0}, {4, 1}}}}},
      {"NOT", ClassTNodFnctLogicNOT, {{{}, 100, {{2, 1}}}, {{{3, 1}}, 100, {{2, 0}}}}},
  };
  for (const TLogicCase& c : cases) {
    // A new rig for each case keeps flip-flop states and input counts from leaking into the next
    // one.
    TBlockRig rig;
    TNodFnct* block = rig.AddBlock(c.Class);
    EXPECT_EQ(rig.RunSteps(*block, c.Steps), "") << c.Name;
  }
}

// Works by counting reads of the second source: the count must stand still while the first input
// decides the result, and grow again once it does not.
TEST(LogicBlocks, AndAndOrStopReadingAtTheDecidingInput) {
  TBlockRig rig;
  auto* first = static_cast<TPulledBool*>(rig.Add(ClassTPulledBool, "First", &rig.Root()));
  auto* second = static_cast<TPulledBool*>(rig.Add(ClassTPulledBool, "Second", &rig.Root()));
  // With this flag the sources are read on demand, so a gate's read reaches GetValue and is
  // counted.
  for (TNod* source : {static_cast<TNod*>(first), static_cast<TNod*>(second)})
    source->SetFlags(source->Flags() | kNodCarried8);
  for (const TNodClass* cls : {&ClassTNodFnctLogicAND, &ClassTNodFnctLogicOR}) {
    TNodFnct* gate = rig.AddBlock(*cls);
    auto* dyn = static_cast<TNodFnctDynIO*>(gate);
    SetAsText(*static_cast<TNodPropIOIn*>(dyn->InputPin(1))->Link(), first->GetPath());
    SetAsText(*static_cast<TNodPropIOIn*>(dyn->InputPin(2))->Link(), second->GetPath());
    const bool deciding = cls == &ClassTNodFnctLogicOR;  // false decides an AND, true an OR
    SetAsBoolean(*first, deciding);
    // Gives the gate time to take in the new first value; reads made before that belong to the old
    // state and must not enter the saved count.
    rig.RunMs(100);
    const int reads = second->Reads;
    // Many cycles long, so even one stray read of the second input would show.
    rig.RunMs(1000);
    EXPECT_EQ(second->Reads, reads) << cls->Name;
    EXPECT_EQ(GetChildBoolean(*gate, TNodFnctLogic::kOut), deciding) << cls->Name;
    // The first input now leaves the result open, so the gate has to go on to the second.
    SetAsBoolean(*first, !deciding);
    rig.RunMs(1000);
    EXPECT_GT(second->Reads, reads) << cls->Name;
    // The gate must go before the next round. That round sets First to true, which does not decide
    // an AND, so a remaining AND gate would keep reading Second and spoil the count for the OR.
    gate->Parent()->DeleteChild(gate);
  }
}

TEST(LogicBlocks, KindRecordAndPinNames) {
  TBlockRig rig;
  TNodFnct* gate = rig.AddBlock(ClassTNodFnctLogicNAND);
  TKindRecord record;
  gate->GetKindRecord(record);
  EXPECT_EQ(record.ClassId, 592u);
  EXPECT_EQ(record.CategoryText, kTextCategoryLogic);
  std::string names;
  // Joins the names in sibling order, so the check covers the order of the children as well as
  // their names.
  for (TNod* c = gate->FirstChild(); c != nullptr; c = c->NextSibling()) names += c->GetName() + ",";
  EXPECT_EQ(names, "View,InCount,Out,In1,In2,");
  TNodFnct* d = rig.AddBlock(ClassTNodFnctLogicD);
  names.clear();
  // The generic D/R and C/S pins take the names D and C in this class.
  for (TNod* c = d->FirstChild(); c != nullptr; c = c->NextSibling()) names += c->GetName() + ",";
  EXPECT_EQ(names, "View,Rise,Out,NotOut,D,C,");
}

}  // namespace
