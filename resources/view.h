// The "View" child of every resource and function block: where the object stands on its resource's
// schematic diagram (a cell column and row, stored as the text "X|Y"), and the kind record the diagram and
// the block catalogue draw it from. The diagram pages themselves belong to the synoptic views.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/named.h"
#include "resources/kind_record.h"

// The class id every view reports, and the name of the child.
constexpr uint32_t kViewClassId = 573;
constexpr char kViewName[] = "View";

class TNodView : public TNodMajor {
 public:
  // What the view's parent is.
  enum : uint8_t { kViewOther = 0, kViewResource = 1, kViewBlock = 2 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The parent's label, 63 characters.
  std::string GetLabel() const override;
  // X "|" Y in decimal.
  bool GetValue(TZODValue& value) override;
  // Fields 1 and 2 of the text split at "|", each clamped to 0..65535 (a non-number gives 0).
  bool SetValue(const TZODValue& value) override;

  // Fills the kind record (all zero here).
  virtual void GetKindRecord(TKindRecord& record);

  uint8_t Kind() const { return kind_; }
  // The parent for a resource or block view, else the view itself.
  TNod* Viewed() const { return viewed_; }
  uint16_t X() const { return x_; }
  uint16_t Y() const { return y_; }

 private:
  uint8_t kind_ = kViewOther;
  TNod* viewed_ = nullptr;
  uint16_t x_ = 0;
  uint16_t y_ = 0;
};

// The view of a resource: the resource's kind record (FillKindRecordBase, then AdjustPictureSize).
class TNodViewRess : public TNodView {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
};

// The view of a function block: the block's kind record (FillKindRecordBase, then the kind's GetKindRecord).
class TNodViewFnct : public TNodView {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
};

ORVO_NOD_CLASS(TNodView);
ORVO_NOD_CLASS(TNodViewRess);
ORVO_NOD_CLASS(TNodViewFnct);
