#include "services/graphs/graph_cache.h"

#include <algorithm>

#include "kernel/fields.h"
#include "nodes/paths.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"

namespace {

// The value at time t on the line through (t0, v0) and (t1, v1).
double ValueOnLine(int32_t t0, double v0, int32_t t1, double v1, int32_t t) {
  if (t1 == t0) return v1;
  return v0 + (v1 - v0) * (static_cast<double>(t) - t0) / (static_cast<double>(t1) - t0);
}

}  // namespace

THCGTrace::THCGTrace(THTMLCtrlGrph& owner, const TGrphTrack& track, int32_t capacity)
    : owner_(owner), track_(track), capacity_(std::clamp(capacity, 1, kGrphCachePoints)) {
  points_.reserve(static_cast<size_t>(capacity_));
}

TNodFnctTrace* THCGTrace::Block() const {
  if (track_.Path.empty() || owner_.Node() == nullptr) return nullptr;
  return static_cast<TNodFnctTrace*>(FindByPathOfClass(owner_.Node(), track_.Path, ClassTNodFnctTrace));
}

void THCGTrace::Reset() {
  points_.clear();
  minimum_ = maximum_ = 0;
  any_value_ = false;
  left_pending_ = right_only_ = false;
  left_time_ = last_time_ = 0;
  left_value_ = last_value_ = 0;
}

void THCGTrace::Load(int32_t most) {
  Reset();
  TNodFnctTrace* block = Block();
  TTrace* ring = block != nullptr ? block->Trace() : nullptr;
  if (ring == nullptr) return;
  if (track_.Title.empty()) track_.Title = CutText(block->Title(), kGrphTitleMax);
  step_mode_ = ring->IsDigital() || track_.Kind == kGrphTrackSteps;
  window_from_ = owner_.Start() + track_.Offset;
  window_to_ = window_from_ + owner_.Period();
  // Drawn in steps, a column holds two points.
  most = std::min(step_mode_ ? 2 * most + 2 : most, capacity_);
  double last = 0;
  if (ring->SelectTimeWindow(window_from_, window_to_, kTraceForward, kTraceWindowBounded)) {
    TTraceDigitalRecord digital;
    TTraceAnalogRecord analog;
    while (Count() < most) {
      int32_t time = 0;
      double value = 0;
      if (ring->IsDigital()) {
        if (!ring->ReadDigitalSample(digital)) break;
        time = digital.Time;
        value = digital.Value != 0 ? 1 : 0;
      } else {
        if (!ring->ReadAnalogSample(analog)) break;
        time = analog.Time;
        value = analog.Value;
      }
      AddPoint(time, value);
      last = value;
    }
  }
  // Every sample lies before the window: the newest one holds at the left edge.
  if (left_pending_) {
    Append(0, left_value_);
    left_pending_ = false;
  }
  // A history that only starts after the window shows nothing in it.
  if (Count() == 1 && right_only_) Reset();
  // In steps the last state reaches now (not when now lies left of the last point: a window in the future).
  if (step_mode_ && Count() >= 1 && owner_.TimeToPixel(owner_.Now() - track_.Offset) >= points_.back().X)
    AddPoint(owner_.Now(), last);
}

void THCGTrace::Widen(double value) {
  if (!any_value_) {
    minimum_ = maximum_ = value;
    any_value_ = true;
    return;
  }
  minimum_ = std::min(minimum_, value);
  maximum_ = std::max(maximum_, value);
}

void THCGTrace::Append(int32_t x, double value) {
  Widen(value);
  // In steps a column keeps its first sample and its latest one: the drawing takes a column's state from
  // the last point in it and draws nothing for the points between, so a busy history still reaches now.
  const size_t n = points_.size();
  if (step_mode_ && n >= 2 && points_[n - 1].X == x && points_[n - 2].X == x) {
    TGrphPoint& p = points_.back();
    p.First = p.Last = value;
    p.Largest = std::max(p.Largest, value);
    p.Smallest = std::min(p.Smallest, value);
    ++p.Count;
    return;
  }
  if (points_.empty() || step_mode_ || points_.back().X < x) {
    if (Count() >= capacity_) return;
    points_.push_back(TGrphPoint{value, value, value, value, 1, x});
    return;
  }
  TGrphPoint& p = points_.back();
  p.Last = value;
  p.Largest = std::max(p.Largest, value);
  p.Smallest = std::min(p.Smallest, value);
  ++p.Count;
}

void THCGTrace::PlaceLeftEdge(int32_t next_time, double next_value) {
  const double at_edge =
      step_mode_ ? left_value_ : ValueOnLine(left_time_, left_value_, next_time, next_value, window_from_);
  Append(0, at_edge);
  left_pending_ = false;
  last_time_ = left_time_;
  last_value_ = left_value_;
}

bool THCGTrace::AddPoint(int32_t time, double value) {
  if (Count() >= capacity_) return false;
  const int32_t x = owner_.TimeToPixel(time - track_.Offset);
  const int32_t width = owner_.Width();
  if (x < 0) {
    // The boundary sample before the window (mode 1 gives one): kept until its neighbour is read.
    left_pending_ = true;
    left_time_ = time;
    left_value_ = value;
    return true;
  }
  if (left_pending_) PlaceLeftEdge(time, value);
  if (x > width) {
    // The boundary sample after the window: on the right edge with the value the line (or the state) has
    // at the window's end.
    const bool first = points_.empty();
    const double at_edge = first        ? value
                           : step_mode_ ? last_value_
                                        : ValueOnLine(last_time_, last_value_, time, value, window_to_);
    Append(width, at_edge);
    right_only_ = first;
    last_time_ = time;
    last_value_ = value;
    return true;
  }
  Append(x, value);
  last_time_ = time;
  last_value_ = value;
  return true;
}

bool THCGTrace::GetPoint(int32_t i, TGrphPoint& point) const {
  if (i < 1 || i > Count()) return false;
  point = points_[static_cast<size_t>(i - 1)];
  return true;
}
