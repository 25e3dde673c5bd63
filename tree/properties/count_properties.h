// The digit-count properties: how many integer digits (0..14, 0 = no limit) and how many decimals (0..8, 9 =
// automatic) a number is shown with. Their values are Smalls; their class information reports a Long. On a
// page they show "---" for no limit or the automatic choice and are edited with a select.
#pragma once

#include <cstdint>

#include "nodes/properties.h"

// Text ids of the two type names.
constexpr uint32_t kTextIntegerCount = 907000;  // "Number of integers"
constexpr uint32_t kTextDecimalCount = 907001;  // "Number of decimals"

// Number of integer digits 0..14 (0 = none).
class TNodPropIntegerCount : public TNodPropSmall {
 public:
  const TNodClass& Class() const override;
  bool SetValue(const TZODValue& value) override;
  bool WriteValueHtml(bool edit) override;
};

// Number of decimals 0..8, 9 = automatic.
class TNodPropDecimalCount : public TNodPropSmall {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  bool SetValue(const TZODValue& value) override;
  bool WriteValueHtml(bool edit) override;
  bool HideAuto() const { return hide_auto_; }
  void SetHideAuto(bool hide) { hide_auto_ = hide; }
  int8_t Maximum() const { return maximum_; }

 private:
  bool hide_auto_ = false;
  int8_t maximum_ = 8;
};

ORVO_NOD_CLASS(TNodPropIntegerCount);
ORVO_NOD_CLASS(TNodPropDecimalCount);
