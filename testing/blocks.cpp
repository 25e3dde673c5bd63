/*
 * Drives a function block on the rig's manual clock: values are written to its children by id,
 * time is run, and children are read back. AddBlock supplies the block; RunSteps checks a table,
 * SampleSeconds records a series.
 */
#include "testing/blocks.h"

#include <cmath>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "nodes/values.h"

TBlockRig::TBlockRig(int32_t utc_secs) : TResourceRig(utc_secs) {
  resource_ = AddResource("Blocks");
  RunSeconds(3.5);
}

TNodFnct* TBlockRig::AddBlock(const TNodClass& cls) {
  TNod* folder = resource_->FnctFolder();
  return static_cast<TNodFnct*>(Add(cls, folder->MakeFreeNumberedName("F", 4), folder));
}

std::string TBlockRig::RunSteps(TNodFnct& block, const std::vector<TBlockStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const TBlockStep& step = steps[i];
    for (const auto& [id, value] : step.Set) SetChildDouble(block, id, value);
    // All values of the step are written before time runs, so the cycles see them together. Block
    // state carries over from step to step.
    RunMs(step.RunMs);
    for (const auto& [id, expected] : step.Expect) {
      const double got = GetChildDouble(block, id);
      // NaN never compares equal, so an expected NaN needs its own test; a NaN read where a number
      // is expected fails the comparison with 1e-9.
      const bool same = std::isnan(expected) ? std::isnan(got) : std::fabs(got - expected) <= 1e-9;
      if (same) continue;
      TNod* child = block.ChildById(id);
      return "step " + IntToStr(static_cast<int32_t>(i + 1)) + ": " +
             (child != nullptr ? child->GetName() : "child " + IntToStr(id)) + " is " + FloatToStrDot(got) +
             ", expected " + FloatToStrDot(expected);
    }
  }
  return "";
}

std::vector<double> TBlockRig::SampleSeconds(TNod& block, int32_t id, int seconds) {
  std::vector<double> samples;
  // The second under way gives no sample: from uptime 3.5 s, two samples are taken as the uptime
  // turns 4 and 5.
  int32_t second = GetUptime();
  while (static_cast<int>(samples.size()) < seconds) {
    RunMs(100);
    if (GetUptime() == second) continue;
    second = GetUptime();
    samples.push_back(GetChildDouble(block, id));
  }
  return samples;
}
