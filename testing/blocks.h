// Function blocks in the headless resource rig: one resource whose "FNCT" folder receives the blocks of a
// test, and steps of a table: write pins and parameters by child id, run the cycle on the manual clock,
// compare outputs by child id.
//
//   TBlockRig rig;
//   TNodFnct* gate = rig.AddBlock(ClassTNodFnctLogicAND);
//   EXPECT_EQ(rig.RunSteps(*gate, {{{{4, 1}, {5, 0}}, 100, {{3, 0}}}}), "");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resources/function_block.h"
#include "testing/resources.h"

struct TBlockStep {
  std::vector<std::pair<int32_t, double>> Set;     // child id, value (SetChildDouble)
  int64_t RunMs = 100;                             // then the cycle runs this long
  std::vector<std::pair<int32_t, double>> Expect;  // child id, value (GetChildDouble; NaN matches NaN)
};

class TBlockRig : public TResourceRig {
 public:
  // The resource "Blocks" is made and the clock runs past the 3 s before which no cycle runs.
  explicit TBlockRig(int32_t utc_secs = 800000000);

  TNodRess& Resource() const { return *resource_; }
  // A block of the class named "F" + four digits, started in the resource's "FNCT" folder.
  TNodFnct* AddBlock(const TNodClass& cls);
  // Runs the steps in order: "" when every expectation holds, else the first mismatch described.
  std::string RunSteps(TNodFnct& block, const std::vector<TBlockStep>& steps);
  // The child's value at each new uptime second, for the given number of seconds (cycles of 100 ms).
  std::vector<double> SampleSeconds(TNod& block, int32_t id, int seconds);

 private:
  TNodRess* resource_ = nullptr;
};
