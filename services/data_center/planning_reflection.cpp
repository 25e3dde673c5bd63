#include "services/data_center/planning_reflection.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/pins.h"
#include "resources/point_codes.h"
#include "services/schedules/day_schedules.h"

ORVO_NOD_CLASS_DEFINE(TNodRessPTS_PlanningQ, TNodRessPTS,
                      NodInfoSystemOnly(kKindBoolean, 706, kIconRess, 992715));

namespace {

constexpr const char* kPlanModesDefault = "Mode A|Mode B";
constexpr uint32_t kTextPlanPeriod = 992716;  // "Période"

// The names of a mode list ("A|B|" and "A|B" both hold two).
int ModeCount(std::string_view text) {
  while (!text.empty() && text.back() == '|') text.remove_suffix(1);
  return text.empty() ? 0 : FieldCount(text, '|');
}

}  // namespace

void TNodRessPTS_PlanningQ::HandleStage(uint8_t stage) {
  TNodRessPTS::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetInfoWord(kPointDailyPlanning);
    GetOrCreateIOPin(*this, kPlanIndex, ClassTNodPropIOOutVirtualAnalog, 5, true, false, "_Index");
    GetOrCreateIOPin(*this, kPlanDay, ClassTNodPropIOOutVirtualString, 6, true, false, "_Day");
    GetOrCreateIOPin(*this, kPlanDayDate, ClassTNodPropIOOutVirtualString, 7, true, false, "_DayDate");
    DeclareNamedChild(kPlanDayCmd, ClassTNodPlanningDay, kNodDeclared, "_DayCmd");
    GetOrCreateIOPin(*this, kPlanIndexCmd, ClassTNodPropIOInInteger, 8, false, false, "_IndexCmd");
    DeclareProperty(kPlanIndexText, ClassTNodPropVirtualString, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    NameLevels();
  }
}

std::string TNodRessPTS_PlanningQ::GetChildName(int32_t id) const {
  return id == kPlanIndexText ? std::string("_Index_Text") : TNodRessPTS::GetChildName(id);
}

TNodPlanningDay* TNodRessPTS_PlanningQ::DayCmd() const {
  TNod* node = ChildById(kPlanDayCmd);
  return node != nullptr && node->IsOfClass(ClassTNodPlanningDay) ? static_cast<TNodPlanningDay*>(node)
                                                                  : nullptr;
}

// The schedule's levels after the mode list: level 0 the first name, level 1 the second, one more level
// for every further name, and no level beyond them.
void TNodRessPTS_PlanningQ::NameLevels() {
  TNodPlanningDay* plan = DayCmd();
  if (plan == nullptr) return;
  const int names = std::max(2, ModeCount(index_text_));
  while (plan->LevelCount() > names && plan->AddOrRemoveLevel("", false)) {
  }
  while (plan->LevelCount() < names && plan->AddOrRemoveLevel("", true)) {
  }
  for (int n = 0; n < names && n < plan->LevelCount(); ++n)
    plan->SetLevelLabel(n, GetField(index_text_, n + 1, '|'));
}

void TNodRessPTS_PlanningQ::SetIndexText(std::string_view text) {
  std::string kept = CutText(text, 255);
  if (ModeCount(kept) < 2) kept = kPlanModesDefault;
  if (UpdateTruncatedField(*this, kPlanIndexText, kept, index_text_, 255) && HasStarted()) NameLevels();
}

bool TNodRessPTS_PlanningQ::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPlanIndex:
      ValueFromDouble(value, index_);
      return true;
    case kPlanDay:
      ValueFromStr(value, day_);
      return true;
    case kPlanDayDate:
      ValueFromStr(value, TimeToShortText(day_date_));
      return true;
    case kPlanIndexText:
      ValueFromStr(value, index_text_);
      return true;
    default:
      return TNodRessPTS::GetChildValue(id, value);
  }
}

bool TNodRessPTS_PlanningQ::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPlanIndex:
      UpdateLongField(*this, id, std::clamp(FloatToInt(ValueAsDouble(value)), 0, 100), index_);
      return true;
    case kPlanDay:
      UpdateTruncatedField(*this, id, ValueAsStr(value), day_, 255);
      return true;
    case kPlanDayDate:
      UpdateLongField(*this, id, ShortTextToTime(ValueAsStr(value)), day_date_);
      return true;
    case kPlanIndexText:
      SetIndexText(ValueAsStr(value));
      return true;
    default:
      return TNodRessPTS::SetChildValue(id, value);
  }
}

bool TNodRessPTS_PlanningQ::ApplyItem(int n, const TPtsItem& item) {
  switch (n) {
    case 6:
      ApplyItemAttributes(item, kPlanIndex);
      if (item.Value) UpdateLongField(*this, kPlanIndex, StrToIntClamped(*item.Value, 0, 100), index_);
      if (item.Extra && !ParLocal()) SetIndexText(*item.Extra);
      return true;
    case 7:
      ApplyItemAttributes(item, kPlanDay);
      if (item.Value) UpdateTruncatedField(*this, kPlanDay, *item.Value, day_, 255);
      return true;
    case 8:
      ApplyItemAttributes(item, kPlanDayDate);
      if (item.Value) UpdateLongField(*this, kPlanDayDate, ShortTextToTime(*item.Value), day_date_);
      return true;
    case 9:
      ApplyItemAttributes(item, kPlanDayCmd);
      return true;
    default:
      return false;
  }
}

bool TNodRessPTS_PlanningQ::AppendValue(std::string& data, int32_t& time) {
  time = 0;
  TNodPlanningDay* plan = DayCmd();
  AppendRecordEmpty(data);
  AppendRecordEmpty(data);
  AppendRecordEmpty(data);
  AppendRecordField(data,
                    plan != nullptr && plan->Day() != nullptr ? GetAsText(*plan->Day()) : std::string());
  AppendRecordField(data, IntToStr(GetChildLong(*this, kPlanIndexCmd)));
  return true;
}

std::string TNodRessPTS_PlanningQ::ValueText() {
  TNodPlanningDay* plan = DayCmd();
  const std::string name = plan != nullptr && index_ < plan->LevelCount()
                               ? plan->GetLevelText(index_)
                               : GetField(index_text_, index_ + 1, '|');
  return GetText(kTextPlanPeriod) + ": " + name;
}
