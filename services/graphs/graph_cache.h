// THCGTrace: the sample cache of one track of a trend graph. It reads the track's history once per page
// and keeps at most one point per pixel column: the samples that fall into one column are merged into one
// point with their first, last, largest and smallest values (drawn as a vertical bar). The window's two
// boundary samples (the one before the window and the one after it) are brought onto the plot's edges with
// the value that the line (or, drawn in steps, the state) has there.
#pragma once

#include <cstdint>
#include <vector>

#include "services/graphs/graph_control.h"

class TNodFnctTrace;

// A cache holds at most this many points (the HTML variant: two per pixel column in steps, one otherwise).
constexpr int32_t kGrphCachePoints = 17000;

struct TGrphPoint {
  double First = 0;
  double Last = 0;
  double Largest = 0;
  double Smallest = 0;
  int32_t Count = 0;  // samples merged
  int32_t X = 0;      // pixel column
};

class THCGTrace {
 public:
  // A cache of at most `capacity` points (capped at 17,000) for a copy of the track.
  THCGTrace(THTMLCtrlGrph& owner, const TGrphTrack& track, int32_t capacity);

  // Fills the cache from the track's trace block with at most `most` points.
  void Load(int32_t most);
  // Adds one sample; false when the cache is full.
  bool AddPoint(int32_t time, double value);
  // Point i (1-based); false beyond the count.
  bool GetPoint(int32_t i, TGrphPoint& point) const;

  int32_t Count() const { return static_cast<int32_t>(points_.size()); }
  const std::vector<TGrphPoint>& Points() const { return points_; }
  bool StepMode() const { return step_mode_; }
  // The smallest and largest value added (0 and 0 before the first).
  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }
  TGrphTrack& Track() { return track_; }
  const TGrphTrack& Track() const { return track_; }
  // The trace block of the track's path (nullptr for a threshold or grid, or a path naming no block).
  TNodFnctTrace* Block() const;

 private:
  void Reset();
  void Append(int32_t x, double value);
  void Widen(double value);
  // Puts the pending left boundary sample onto x = 0 with its value at the window start, given the next
  // sample (time, value).
  void PlaceLeftEdge(int32_t next_time, double next_value);

  THTMLCtrlGrph& owner_;
  TGrphTrack track_;
  int32_t capacity_;
  bool step_mode_ = false;
  std::vector<TGrphPoint> points_;
  double minimum_ = 0;
  double maximum_ = 0;
  bool any_value_ = false;
  // The sample before the window, waiting for its neighbour inside.
  bool left_pending_ = false;
  int32_t left_time_ = 0;
  double left_value_ = 0;
  // The time of the last sample added inside the plot (for the right edge's value).
  int32_t last_time_ = 0;
  double last_value_ = 0;
  bool right_only_ = false;  // the first point read lies right of the plot
  int32_t window_from_ = 0;  // the track's window: start + offset
  int32_t window_to_ = 0;
};
