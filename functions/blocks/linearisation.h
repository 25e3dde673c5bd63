// Analog blocks of the catalogue "Analogic": the linearisation, a piecewise-linear curve through two to
// eight editable points, and the dimmer, a one-button light dimmer giving a level in percent.
#pragma once

#include <array>
#include <cstdint>

#include "resources/function_block.h"

// 2 "In", 3 "Out", 4 "Error", 5 "DynVarCount" (2..8 points); point k is "Xk" at child id 4 + 2k and "Yk"
// at 5 + 2k. Points are sorted by X before use. An input outside every segment keeps the last output and
// raises Error (the segment is found on that cycle and evaluated on the next one); so do equal X points
// and a NaN input.
class TNodFnctLinearisation : public TNodFnct {
 public:
  enum : int32_t { kIn = 2, kOut = 3, kError = 4, kDynVarCount = 5, kFirstPoint = 6, kLastPoint = 21 };
  static constexpr int kMinPoints = 2;
  static constexpr int kMaxPoints = 8;
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // 25 adds a point, 26 removes one.
  void HandleCommand(int code) override;
  void WriteTableHeader() override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

  int PointCount() const { return count_; }
  void SetPointCount(int n);

 private:
  void SortPoints();
  void SearchSegment(double x);
  void Evaluate(double x);
  double PointValue(int32_t id) const;

  TNodPropIOInAnalog* in_ = nullptr;
  TNodPropIOOutAnalog* out_ = nullptr;
  TNodPropIOOutDigital* error_ = nullptr;
  int8_t count_ = 0;
  bool points_changed_ = true;
  bool sorting_ = false;
  double x1_ = 0;
  double y1_ = 0;
  double x2_ = 0;
  double y2_ = 0;
};

// 2 "In" (the push button), 3 "On", 4 "Off", 5 "Minimum" (lowest dimmed level), 6 "SetPoint" (level for
// switching on), 7 "Delay" (seconds for a 0 to 100 sweep, 5..30), 8 "Out" (the level, 0..100, writable).
// A short press toggles; holding dims, opposite to the last direction, after 500 ms.
class TNodFnctDimmer : public TNodFnct {
 public:
  enum : int32_t { kIn = 2, kOn = 3, kOff = 4, kMinimum = 5, kSetPoint = 6, kDelay = 7, kOut = 8 };
  enum : uint8_t { kIdle = 0, kPressed = 1, kDimming = 2, kSwitchedOn = 3 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void GetKindRecord(TKindRecord& record) override;
  void Compute() override;

 private:
  int32_t SwitchOnLevel();
  int32_t Pressed(int32_t level, int32_t minimum);

  TNodPropIOInBoolean* in_ = nullptr;
  TNodPropIOInBoolean* on_ = nullptr;
  TNodPropIOInBoolean* off_ = nullptr;
  TNodPropIOInInteger* minimum_ = nullptr;
  TNodPropIOInInteger* set_point_ = nullptr;
  int8_t delay_ = 10;
  int32_t out_ = 0;
  uint8_t phase_ = kIdle;
  bool up_ = false;
  int32_t start_level_ = 0;
  uint16_t stamp_ = 0;
  int32_t dimming_ms_ = 0;
};

ORVO_NOD_CLASS(TNodFnctLinearisation);
ORVO_NOD_CLASS(TNodFnctDimmer);
