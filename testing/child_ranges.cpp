/*
 * Probes each stated child range by setting values just outside it through the owner and reading
 * back what the child holds. Each child is probed at both ends before its earlier value is set
 * again.
 */
#include "testing/child_ranges.h"

#include "kernel/conversions.h"
#include "nodes/node.h"
#include "nodes/values.h"

namespace {

// The child's value after the owner was asked to set x.
double Kept(TNod& owner, TNod& child, double x) {
  TZODValue v;
  ValueFromDouble(v, x);
  owner.SetChildValue(child.Id(), v);
  TZODValue now;
  // A child without a readable value gives x back, which lies outside the range and so is reported
  // as a fault.
  return child.GetValue(now) ? ValueAsDouble(now) : x;
}

}  // namespace

std::vector<std::string> ChildRangeFaults(TNod& owner) {
  std::vector<std::string> faults;
  for (TNod* child = owner.FirstChild(); child != nullptr; child = child->NextSibling()) {
    TChildRange range;
    if (!owner.GetChildRange(child->Id(), range)) continue;
    TZODValue before;
    const bool had = child->GetValue(before);
    // For a range of 0..3600 the owner is given -1 and 3601, and must leave exactly 0 and 3600.
    const double below = Kept(owner, *child, range.Min - 1);
    const double above = Kept(owner, *child, range.Max + 1);
    if (below != range.Min || above != range.Max)
      faults.push_back(child->GetName() + ": " + FloatToStr(range.Min - 1) + " gives " + FloatToStr(below) +
                       ", " + FloatToStr(range.Max + 1) + " gives " + FloatToStr(above) + ", stated " +
                       FloatToStr(range.Min) + ".." + FloatToStr(range.Max));
    if (had) owner.SetChildValue(child->Id(), before);
  }
  return faults;
}

// ChildRangeFaults is also empty when no child states a range; this count tells the two cases
// apart.
int StatedChildRanges(TNod& owner) {
  int n = 0;
  TChildRange range;
  for (TNod* child = owner.FirstChild(); child != nullptr; child = child->NextSibling())
    if (owner.GetChildRange(child->Id(), range)) ++n;
  return n;
}
