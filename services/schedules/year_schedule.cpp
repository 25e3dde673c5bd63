/*
 * Resolves a moment to a plan in two steps: the packed year table gives a day type number for the
 * date, and the child of that number gives the day table. The table changes one date at a time
 * through SetDayTypeAt or as a whole through SetChildValue, and a change by either route asks for
 * a new evaluation. Day types are found by name and must be numbered without gaps from 0, so they
 * are added and removed only at the end. Properties are declared at the create stage; the start
 * stage fills in missing day types and colours.
 */
#include "services/schedules/year_schedule.h"

#include <algorithm>

#include "host/log.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "nodes/values.h"

namespace {

constexpr uint32_t kIdPlanningYear = 164;
constexpr uint32_t kIdPlanningDayType = 165;

// The lookup key of a day type, TD0 for the first. DayType and AddOrRemoveDayType both build it
// here, so creation and search agree.
std::string DayTypeName(int n) {
  return "TD" + std::to_string(n);
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodPlanningDayType, TNodVarStr31, NodInfoDefault(kKindString, kIdPlanningDayType));
ORVO_NOD_CLASS_DEFINE(TNodPlanningYear, TNodPlanning, NodInfoDefault(kKindSmall, kIdPlanningYear));

// ---- a day type

void TNodPlanningDayType::HandleStage(uint8_t stage) {
  TNodVarStr31::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The cast relies on the class passed to DeclareProperty. Until this stage day_ is null, so
  // callers of Day() test it.
  day_ = static_cast<TNodPropPlanningDay*>(
      DeclareProperty(kDayTypeDay, ClassTNodPropPlanningDay, kNodDeclared, 0));
  DeclareProperty(kDayTypeColor, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodPlanningDayType::GetChildName(int32_t id) const {
  switch (id) {
    case kDayTypeDay:
      return "Day";
    case kDayTypeColor:
      return "Color";
    default:
      return TNodVarStr31::GetChildName(id);
  }
}

bool TNodPlanningDayType::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kDayTypeColor) return TNodVarStr31::GetChildValue(id, value);
  ValueFromStr(value, color_);
  return true;
}

bool TNodPlanningDayType::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kDayTypeColor) return TNodVarStr31::SetChildValue(id, value);
  StoreChildString(*this, id, value, color_, kShortStrMax);
  return true;
}

void TNodPlanningDayType::SetColor(std::string_view color) {
  TZODValue v;
  ValueFromStr(v, color);
  // Takes the same route as a colour written from outside, so the length limit applies here as
  // well.
  SetChildValue(kDayTypeColor, v);
}

void TNodPlanningDayType::NodeChanged(TNod* node) {
  // An edited day table can change the level in force now, so the schedule is evaluated anew. This
  // case ends here and is not passed to the base class.
  if (node != nullptr && node->Parent() == this && node->Id() == kDayTypeDay) {
    if (auto* schedule = dynamic_cast<TNodPlanningYear*>(Parent())) schedule->RequestEvaluation();
    return;
  }
  TNodVarStr31::NodeChanged(node);
}

// ---- the year schedule

void TNodPlanningYear::HandleStage(uint8_t stage) {
  TNodPlanning::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kPlanningYearData, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
      DeclareProperty(kPlanningYearSaturday, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kPlanningYearSunday, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      break;
    case kNodStageStart: {
      const int count = DayTypeCount();
      // A schedule without day types gets two, the minimum. AddOrRemoveDayType colours them
      // itself, so the loop below serves only existing types that have no colour yet.
      if (count == 0) {
        const std::string base = GetText(kTextPlanningDayTypeBase);
        AddOrRemoveDayType(base + "1", true);
        AddOrRemoveDayType(base + "2", true);
        break;
      }
      for (int n = 0; n < count; ++n)
        if (TNodPlanningDayType* type = DayType(n); type != nullptr && type->Color().empty())
          type->SetColor(PlanningColor(n));
      break;
    }
    default:
      break;
  }
}

std::string TNodPlanningYear::GetChildName(int32_t id) const {
  switch (id) {
    case kPlanningYearData:
      return "Data";
    case kPlanningYearSaturday:
      return "Saturday";
    case kPlanningYearSunday:
      return "Sunday";
    default:
      return TNodPlanning::GetChildName(id);
  }
}

bool TNodPlanningYear::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPlanningYearData: {
      // The record refers to a buffer it does not own: the shared scratch buffer holds the copy.
      TBuffer* scratch = ScratchBuffer();
      // The value holds only until the shared buffer is filled again, so it must be used or copied
      // before that.
      scratch->Clear();
      scratch->Append(data_.data(), kYearTableBytes);
      ValueFromBlob(value, scratch);
      return true;
    }
    case kPlanningYearSaturday:
      ValueFromBool(value, saturday_);
      return true;
    case kPlanningYearSunday:
      ValueFromBool(value, sunday_);
      return true;
    default:
      return TNodPlanning::GetChildValue(id, value);
  }
}

bool TNodPlanningYear::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPlanningYearData: {
      // A value that is not a blob counts as 0 bytes and fails the size test, so blob is not null
      // in the lines after it.
      const TBuffer* blob = value.Kind == kKindBlob ? value.Value.Blob : nullptr;
      const uint32_t size = blob != nullptr ? blob->Size() : 0;
      if (size != kYearTableBytes) {
        ShellLog("schedule " + GetPath() + ": a year table of " + std::to_string(size) +
                 " bytes is refused (" + std::to_string(kYearTableBytes) + " expected)");
        return false;
      }
      // An equal table is accepted without an evaluation or a change notice.
      if (std::equal(data_.begin(), data_.end(), blob->Data())) return true;
      data_.assign(blob->Data(), blob->Data() + kYearTableBytes);
      RequestEvaluation();
      ChildChanged(kPlanningYearData);
      return true;
    }
    case kPlanningYearSaturday:
      StoreChildBoolean(*this, id, value, saturday_);
      return true;
    case kPlanningYearSunday:
      StoreChildBoolean(*this, id, value, sunday_);
      return true;
    default:
      return TNodPlanning::SetChildValue(id, value);
  }
}

int TNodPlanningYear::DayTypeAt(int y, int d) const {
  // Example: 29 February 2024 is y = 24, d = 60, so its row starts at 17 x 183 = 3111, its byte is
  // 3111 + 29 = 3140, and the even day takes the high four bits. Day 366 uses byte 182, the last
  // of a row.
  if (y < kYearTableFirst || y > kYearTableLast || d < 1 || d > 366) return 0;
  const uint8_t b = data_[static_cast<size_t>((y - kYearTableFirst) * kYearRowBytes + (d - 1) / 2)];
  return (d & 1) != 0 ? b & 0x0F : b >> 4;
}

bool TNodPlanningYear::SetDayTypeAt(int y, int d, int n) {
  if (y < kYearTableFirst || y > kYearTableLast || d < 1 || d > 366) return false;
  RequestEvaluation();
  uint8_t& b = data_[static_cast<size_t>((y - kYearTableFirst) * kYearRowBytes + (d - 1) / 2)];
  const uint8_t before = b;
  const auto nibble = static_cast<uint8_t>(n & 0x0F);
  // Only the four bits of this date may change, as the other half belongs to a neighbouring day.
  // With 0x21 stored, writing 5 to the even day gives 0x51.
  b = (d & 1) != 0 ? static_cast<uint8_t>((b & 0xF0) | nibble)
                   : static_cast<uint8_t>((b & 0x0F) | (nibble << 4));
  return b != before;
}

TNodPropPlanningDay* TNodPlanningYear::PlanPropertyAt(int32_t time) const {
  const TDateRecord date = SecsToDateRecord(time);
  TNodPlanningDayType* type = DayType(DayTypeAt(date.Year, DayOfYear(date)));
  // A number whose day type no longer exists falls back to type 0; dates outside the table already
  // read as 0. The result is null only when type 0 or its day table is missing.
  if (type == nullptr) type = DayType(0);
  return type != nullptr ? type->Day() : nullptr;
}

// Counts up to the first gap: with TD0, TD1 and TD3 the result is 2.
int TNodPlanningYear::DayTypeCount() const {
  int n = 0;
  while (n < kDayTypesMax && DayType(n) != nullptr) ++n;
  return n;
}

TNodPlanningDayType* TNodPlanningYear::DayType(int n) const {
  // The table's four bits can hold 15, but types are created only up to TD14, so 15 normally finds
  // no child and gives null.
  if (n < 0 || n > 15) return nullptr;
  return static_cast<TNodPlanningDayType*>(FindChildByNameOfClass(DayTypeName(n), ClassTNodPlanningDayType));
}

bool TNodPlanningYear::AddOrRemoveDayType(std::string_view label, bool add) {
  const int count = DayTypeCount();
  if (add) {
    if (count >= kDayTypesMax) return false;
    auto* type = dynamic_cast<TNodPlanningDayType*>(
        FindOrCreateChild(&ClassTNodPlanningDayType, DayTypeName(count), true));
    if (type == nullptr) return false;
    SetAsText(*type, label);
    type->SetColor(PlanningColor(count));
    return true;
  }
  if (count <= kDayTypesMin) return false;
  // Removing the last type keeps the numbering free of gaps. Dates that name it keep their number
  // and now fall back to type 0, which is why an evaluation follows.
  const bool done = DeleteChild(DayType(count - 1));
  if (done) RequestEvaluation();
  return done;
}
