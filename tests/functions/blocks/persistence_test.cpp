// Function blocks keep their parameters, point counts, input counts and writable outputs through a save
// and a load of the application tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functions/blocks/arithmetic.h"
#include "functions/blocks/generators.h"
#include "functions/blocks/linearisation.h"
#include "functions/blocks/logic.h"
#include "functions/blocks/pid.h"
#include "functions/blocks/timers.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/blocks.h"

namespace {

// Writes a few child values to one block of each listed class, saves the whole tree, loads it back
// and compares the values read from the blocks found at the same paths. One rig holds all the
// blocks, so a single save and load covers them together.
struct TKept {
  const TNodClass& Class;
  std::vector<std::pair<int32_t, double>> Values;  // written before the save, read after the load
};

TEST(BlockPersistence, ParametersRoundTrip) {
  // The order of the pairs counts: children 10 and 11 of the linearisation block are X3 and Y3,
  // which exist once the point count is 3. Reading them back also shows that the count was
  // restored.
  const std::vector<TKept> kept = {
      {ClassTNodFnctLogicXOR, {{kFnctInCount, 5}}},
      {ClassTNodFnctLogicD, {{TNodFnctLogicRise::kRise, 1}}},
      {ClassTNodFnctF2X, {{TNodFnctF2X::kA, -2.5}, {TNodFnctF2X::kB, 7}}},
      {ClassTNodFnctPID, {{TNodFnctPID::kKind, 2}, {TNodFnctPID::kCoefP, 3.5}, {TNodFnctPID::kLoopTime, 30}}},
      {ClassTNodFnctDelayAnalog, {{TNodFnctDelayAbstract::kStepTime, 1}, {TNodFnctDelayAbstract::kDelay, 4}}},
      {ClassTNodFnctGPulseSync, {{TNodFnctGPulseSync::kTopUnit, 3}, {TNodFnctGPulseSync::kTopValue, 2}}},
      {ClassTNodFnctLinearisation, {{TNodFnctLinearisation::kDynVarCount, 3}, {10, 42}, {11, -1}}},
  };
  // Paths are kept instead of pointers, because the blocks are looked up afresh after the reload;
  // entry i belongs to kept[i].
  std::vector<std::string> paths;
  TBlockRig rig;
  for (const TKept& k : kept) {
    TNodFnct* block = rig.AddBlock(k.Class);
    for (const auto& [id, value] : k.Values) SetChildDouble(*block, id, value);
    paths.push_back(block->GetPath());
  }
  TZOD stream;
  ASSERT_TRUE(rig.Save(stream));
  ASSERT_TRUE(rig.Reload(stream));
  for (size_t i = 0; i < kept.size(); ++i) {
    TNod* block = FindByPath(&rig.Root(), paths[i]);
    // Stops here when a block is missing, since the checks below dereference it.
    ASSERT_NE(block, nullptr) << paths[i];
    EXPECT_TRUE(block->IsOfClass(kept[i].Class)) << paths[i];
    for (const auto& [id, value] : kept[i].Values)
      EXPECT_EQ(GetChildDouble(*block, id), value) << kept[i].Class.Name << " child " << id;
  }
}

}  // namespace
