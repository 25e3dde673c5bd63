/*
 * Runs a schedule: it works out which level applies now, lets a forced level override the plan,
 * and computes an anticipated level that changes ahead of the plan. Child settings are stored by
 * SetChildValue, and their effect follows in NodeChanged, which sets flags and calls Evaluate. The
 * cyclic run stage calls Evaluate too, and EvaluationDue lets it through once a minute or after a
 * request. Derived schedules supply the plan through PlanPropertyAt, PlanSpanEnd and ApplyEdit.
 * Levels are child nodes named P0, P1 and so on without a gap, and their number is the value
 * stored in the plan.
 */
#include "services/schedules/schedule.h"

#include <algorithm>
#include <array>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/schedules/time_range_schedule.h"

namespace {

constexpr uint32_t kIdPlanningPeriod = 161;
constexpr int32_t kUptimeBeforeFirstEvaluation = 5;  // seconds
constexpr uint16_t kEvaluationPeriodMs = 1000;

constexpr std::array<std::string_view, kPlanningMaxLevels> kColorOrder = {
    "#C0C0C0", "#00FF00", "#FF0000", "#0000FF", "#FFFF00", "#808080", "#80FF80", "#FF8080",
    "#00FFFF", "#FFFF80", "#606060", "#008000", "#800000", "#000080", "#D5D500"};

// Numbers of the schedules in memory; the identifier's digits.
uint32_t NextScheduleNumber() {
  // Numbers start at 1 and are not stored, so an identifier built from one holds only for this
  // run.
  static uint32_t counter = 0;
  return ++counter;
}

std::string LevelName(int n) {
  return "P" + std::to_string(n);
}

// The level number of a level node ("P" + number); -1 for another name.
int LevelNumberOf(const TNod& level) {
  std::string scratch;
  const std::string_view name = level.NameView(scratch);
  // Admits one or two digits: "P14" gives 14, while "P" and "P100" give -1.
  if (name.size() < 2 || name.size() > 3 || name[0] != 'P') return -1;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpCaseChar(x) == UpCaseChar(y); });
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodPlanningPeriod, TNodVarStr31, NodInfoDefault(kKindString, kIdPlanningPeriod));
ORVO_NOD_CLASS_DEFINE(TNodPlanning, TNodPropIOOutAnalog, NodInfoDefault(kKindSmall, 0), nullptr);

std::string_view WeekdayChildName(int day) {
  static constexpr std::array<std::string_view, 7> kNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                             "Friday", "Saturday", "Sunday"};
  return day >= 1 && day <= 7 ? kNames[static_cast<size_t>(day - 1)] : std::string_view();
}

std::string_view PlanningColor(int n) {
  if (n < 0 || n >= kPlanningMaxLevels) return "#FFFFFF";
  return kColorOrder[static_cast<size_t>(n)];
}

// ---- a level

bool TNodPlanningPeriod::Ranges() const {
  // A level without a schedule as parent counts as one without ranges and so gets a color child.
  const auto* schedule = dynamic_cast<const TNodPlanning*>(Parent());
  return schedule != nullptr && schedule->RangesByTime();
}

void TNodPlanningPeriod::HandleStage(uint8_t stage) {
  TNodVarStr31::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      if (Ranges()) {
        for (int32_t id = kPlanningPeriodMonday; id <= kPlanningPeriodSunday; ++id)
          DeclareProperty(id, ClassTNodPlanningDayPlg, kNodDeclared, 0);
        // Not saved, because IsActiveAt works it out again from the ranges.
        DeclareProperty(kPlanningPeriodActivity, ClassTNodPropVirtualBoolean, kNodDeclaredValueNotSaved, 0);
      } else {
        DeclareProperty(kPlanningPeriodColor, ClassTNodPropVirtualString, kNodDeclared, 0);
      }
      break;
    case kNodStageStop: {
      // A level that goes away is no longer anticipated.
      auto* schedule = dynamic_cast<TNodPlanning*>(Parent());
      // Only a running schedule is corrected; when the schedule itself is not running, its stored
      // AdvPeriod must survive the stop of its levels.
      if (schedule != nullptr && schedule->State() == kNodStateRunning && schedule->Advance() &&
          schedule->AdvPeriod() == LevelNumberOf(*this))
        SetChildSmall(*schedule, kPlanningAdvPeriod, 0);
      break;
    }
    default:
      break;
  }
}

std::string TNodPlanningPeriod::GetChildName(int32_t id) const {
  if (id == kPlanningPeriodColor) return "Color";
  if (id >= kPlanningPeriodMonday && id <= kPlanningPeriodSunday)
    return std::string(WeekdayChildName(id - kPlanningPeriodMonday + 1));
  if (id == kPlanningPeriodActivity) return "Activity";
  return TNodVarStr31::GetChildName(id);
}

bool TNodPlanningPeriod::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kPlanningPeriodActivity) {
    ValueFromBool(value, activity_);
    return true;
  }
  if (id != kPlanningPeriodColor) return TNodVarStr31::GetChildValue(id, value);
  ValueFromStr(value, color_);
  return true;
}

bool TNodPlanningPeriod::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kPlanningPeriodActivity) return true;  // computed by the schedule
  if (id != kPlanningPeriodColor) return TNodVarStr31::SetChildValue(id, value);
  StoreChildString(*this, id, value, color_, kShortStrMax);
  return true;
}

void TNodPlanningPeriod::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() >= kPlanningPeriodMonday &&
      node->Id() <= kPlanningPeriodSunday) {
    // Only asks for an evaluation, so several edited ranges are handled together in the next
    // cycle.
    if (auto* schedule = dynamic_cast<TNodPlanning*>(Parent())) schedule->RequestEvaluation();
    return;
  }
  TNodVarStr31::NodeChanged(node);
}

void TNodPlanningPeriod::SetColor(std::string_view color) {
  TZODValue v;
  ValueFromStr(v, color);
  SetChildValue(kPlanningPeriodColor, v);
}

// Looks through the ranges of the weekday of the given time. With update false the shown activity
// stays untouched, so that other moments can be asked about.
bool TNodPlanningPeriod::IsActiveAt(int32_t time, bool update) {
  auto* schedule = dynamic_cast<TNodPlanningPlages*>(Parent());
  auto* list = dynamic_cast<TNodPlanningDayPlg*>(ChildById(kPlanningPeriodMonday + DayOfWeek(time) - 1));
  bool active = false;
  if (schedule != nullptr && list != nullptr) {
    const int32_t second = TimeOf(time);
    for (int i = 0; i < schedule->RangeCount() && !active; ++i) {
      const int32_t start = list->Start(i), end = list->End(i);
      // The end is exclusive: a range from 28800 to 43200 (08:00 to 12:00) is no longer active at
      // 12:00:00, so adjoining ranges do not overlap. A range with either bound empty is skipped.
      active = start != kRangeEmpty && end != kRangeEmpty && start <= second && second < end;
    }
  }
  if (update && active != activity_) {
    activity_ = active;
    ChildChanged(kPlanningPeriodActivity);
  }
  return active;
}

// ---- the schedule

void TNodPlanning::HandleStage(uint8_t stage) {
  TNodPropIOOutAnalog::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      number_ = NextScheduleNumber();
      // The level is worked out again after every start: it is not saved.
      SetFlags(Flags() & static_cast<uint8_t>(~kNodValuePersistent));
      CreateProperties();
      DeclareProperty(kPlanningAdvance, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kPlanningAdvPeriod, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kPlanningAdvTimeStart, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kPlanningAdvTimeStop, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kPlanningAdvMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      // Must come after CreateProperties, which makes the levels: with two of them the anticipated
      // level starts as 1.
      adv_period_ = static_cast<int8_t>(std::max(LevelCount() - 1, 0));
      break;
    case kNodStageStart: {
      // The owner declared the schedule with its own flags after the creation stage.
      SetFlags(Flags() & static_cast<uint8_t>(~kNodValuePersistent));
      SetCyclic(true);
      if (TScheduleOwner* owner = Owner()) owner->ShowAnticipationPins(advance_);
      adv_reinit_ = true;
      reevaluate_ = true;
      const int count = LevelCount();
      // Fills in only missing colors; a color that was stored stays.
      for (int n = 0; n < count; ++n)
        if (TNodPlanningPeriod* level = Level(n); level != nullptr && level->Color().empty())
          level->SetColor(PlanningColor(n));
      break;
    }
    case kNodStageRun:
      // A run that comes too early after the start is refused without losing the request, because
      // EvaluationDue clears reevaluate_ only when it agrees.
      Evaluate();
      SetCyclePeriod(*this, kEvaluationPeriodMs);
      break;
    case kNodStageClockChanged:
      // The anticipation keeps absolute times, which mean nothing after the clock has moved, so it
      // starts again from the new time.
      adv_reinit_ = true;
      reevaluate_ = true;
      break;
    default:
      break;
  }
}

void TNodPlanning::CreateProperties() {
  plan_level_ = kPlanningAutomatic;
  DeclareProperty(kPlanningKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kPlanningManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kPlanningReturnAuto, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  manual_ = kPlanningAutomatic;
  // The order fixes the numbers: the inactive level becomes P0 and the active one P1.
  AddOrRemoveLevel(GetText(kTextPlanningInactive), true);
  AddOrRemoveLevel(GetText(kTextPlanningActive), true);
}

std::string TNodPlanning::GetLabel() const {
  std::string label = Parent() != nullptr ? Parent()->GetLabel() : std::string();
  label += '.';
  label += GetName();
  return CutText(label, 63);
}

std::string TNodPlanning::GetChildName(int32_t id) const {
  switch (id) {
    case kPlanningKind:
      return "Kind";
    case kPlanningManual:
      return "Manual";
    case kPlanningReturnAuto:
      return "ReturnAuto";
    case kPlanningAdvance:
      return "Advance";
    case kPlanningAdvPeriod:
      return "AdvPeriod";
    case kPlanningAdvTimeStart:
      return "AdvTimeStart";
    case kPlanningAdvTimeStop:
      return "AdvTimeStop";
    case kPlanningAdvMode:
      return "AdvMode";
    default:
      return TNodPropIOOutAnalog::GetChildName(id);
  }
}

bool TNodPlanning::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPlanningKind:
      ValueFromSmall(value, kind_);
      return true;
    case kPlanningManual:
      ValueFromSmall(value, static_cast<int8_t>(manual_));
      return true;
    case kPlanningReturnAuto:
      ValueFromBool(value, return_auto_);
      return true;
    case kPlanningAdvance:
      ValueFromBool(value, advance_);
      return true;
    case kPlanningAdvPeriod:
      ValueFromSmall(value, adv_period_);
      return true;
    case kPlanningAdvTimeStart:
      ValueFromLong(value, adv_time_start_);
      return true;
    case kPlanningAdvTimeStop:
      ValueFromLong(value, adv_time_stop_);
      return true;
    case kPlanningAdvMode:
      ValueFromSmall(value, adv_mode_);
      return true;
    default:
      return TNodPropIOOutAnalog::GetChildValue(id, value);
  }
}

namespace {

constexpr TChildRangeRow kNodPlanningRanges[] = {
    {kPlanningAdvTimeStart, 0, kPlanningMinutesMax},
    {kPlanningAdvTimeStop, 0, kPlanningMinutesMax},
};

}  // namespace

// The rows repeat the limits that SetChildValue applies to the two times; change both together.
bool TNodPlanning::GetChildRange(int32_t id, TChildRange& range) const {
  return FindChildRange(kNodPlanningRanges, id, range);
}

bool TNodPlanning::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // The kind chooses between whole entry, label and value in GetLevelDisplayText.
    case kPlanningKind:
      StoreChildSmallClamped(*this, id, value, kind_, 0, 2);
      return true;
    case kPlanningManual: {
      // 0..14 forces a level; -1 (255 in the stored byte) and anything from 128 on is automatic.
      const int32_t v = ValueAsLong(value);
      // For example 20 is stored as 14, while 200 becomes automatic.
      SetManual(v < 0 || v > 127 ? kPlanningAutomatic : static_cast<uint8_t>(std::min(v, 14)));
      return true;
    }
    case kPlanningReturnAuto:
      StoreChildBoolean(*this, id, value, return_auto_);
      return true;
    case kPlanningAdvance:
      // Stores the flag only; the owner's pins and the anticipation follow in NodeChanged.
      StoreChildBoolean(*this, id, value, advance_);
      return true;
    case kPlanningAdvPeriod: {
      // While a configuration loads, the further levels come after this property: only the fixed range
      // applies then.
      const TNodTreeState* tree = TreeState();
      const int levels = tree != nullptr && tree->Loading ? MaxLevels() : LevelCount();
      StoreChildSmallClamped(*this, id, value, adv_period_, 0, static_cast<int8_t>(std::max(levels - 1, 0)));
      return true;
    }
    case kPlanningAdvTimeStart:
      StoreChildLongClamped(*this, id, value, adv_time_start_, 0, kPlanningMinutesMax);
      return true;
    case kPlanningAdvTimeStop:
      StoreChildLongClamped(*this, id, value, adv_time_stop_, 0, kPlanningMinutesMax);
      return true;
    case kPlanningAdvMode:
      StoreChildSmallClamped(*this, id, value, adv_mode_, 0, 14);
      return true;
    default:
      return TNodPropIOOutAnalog::SetChildValue(id, value);
  }
}

bool TNodPlanning::GetValue(TZODValue& value) {
  ValueFromSmall(value, static_cast<int8_t>(level_));
  return true;
}

// The output level is computed; a write from outside changes nothing.
bool TNodPlanning::SetValue(const TZODValue&) {
  return true;
}

void TNodPlanning::NodeChanged(TNod* node) {
  // Ids have a meaning here only for direct children. A change of the schedule itself or of a
  // deeper node goes to the base class, so that its id is not mistaken for a setting.
  if (node == nullptr || node == this || node->Parent() != this) {
    TNodPropIOOutAnalog::NodeChanged(node);
    return;
  }
  switch (node->Id()) {
    case kPlanningManual:
      AfterManualChanged();
      break;
    case kPlanningReturnAuto: {
      // The return to automatic counts from now: an evaluation as if automatic refreshes the remembered
      // plan level, then the forced level is output again at once.
      TNod* manual = ChildById(kPlanningManual);
      if (manual != nullptr) manual->SetNotifyMuted(true);
      const uint8_t kept = manual_;
      // Assigned directly, not through SetManual, so this swap raises no change of Manual. With
      // level 3 forced and the plan at 1, the first pass remembers 1 and the second outputs 3
      // again.
      manual_ = kPlanningAutomatic;
      reevaluate_ = true;
      Evaluate();
      manual_ = kept;
      if (manual != nullptr) manual->SetNotifyMuted(false);
      // Needed once more: the first Evaluate has cleared the flag, and a second one in the same
      // minute would be refused.
      reevaluate_ = true;
      Evaluate();
      break;
    }
    case kPlanningAdvance:
      if (TScheduleOwner* owner = Owner()) owner->ShowAnticipationPins(advance_);
      adv_reinit_ = true;
      reevaluate_ = true;
      Evaluate();
      break;
    case kPlanningAdvPeriod:
      adv_reinit_ = true;
      reevaluate_ = true;
      Evaluate();
      break;
    case kPlanningAdvMode:
      // This is how the owner learns of a new anticipated level, whichever branch of the
      // evaluation set it.
      if (TScheduleOwner* owner = Owner()) owner->AnticipatedLevelChanged(*this);
      break;
    default:
      if (node->Id() >= kPlanningFirstPlanId) {
        PlanChanged();
      } else {
        TNodPropIOOutAnalog::NodeChanged(node);
      }
      break;
  }
}

void TNodPlanning::AfterManualChanged() {
  adv_reinit_ = true;
  reevaluate_ = true;
  Evaluate();
  TScheduleOwner* owner = Owner();
  if (owner == nullptr || !owner->ForcingEventsOn()) return;
  // The text names level_, so it is built after Evaluate has had the chance to output the new
  // level.
  std::string text = GetText(manual_ >= 128 ? kTextAutomaticResume : kTextForcingPeriod);
  text += ": ";
  text += GetLevelText(level_);
  owner->WriteForcingEvent(text);
}

void TNodPlanning::SetManual(uint8_t manual) {
  // An equal value raises no change, so writing the same forcing twice causes neither an
  // evaluation nor an event.
  if (manual == manual_) return;
  manual_ = manual;
  ChildChanged(kPlanningManual);
}

void TNodPlanning::SetAdvMode(int level) {
  if (level == adv_mode_) return;
  adv_mode_ = static_cast<int8_t>(level);
  ChildChanged(kPlanningAdvMode);
}

void TNodPlanning::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* owner = Parent();
  if (p == nullptr || owner == nullptr) return;
  // A schedule has no page of its own: the owner becomes the page's current node before it writes.
  p->CurrentNode = owner;
  owner->WritePage();
}

TScheduleOwner* TNodPlanning::Owner() const {
  return dynamic_cast<TScheduleOwner*>(Parent());
}

// Sets flags only; the work waits for the next Evaluate, and repeated requests merge into one.
void TNodPlanning::RequestEvaluation() {
  reevaluate_ = true;
  adv_reinit_ = true;
}

void TNodPlanning::MarkEdited(int32_t user_serial) {
  edited_ = true;
  // The first known user is kept. An edit marked with 0 leaves the place open for a later serial.
  if (editing_user_ == 0) editing_user_ = user_serial;
}

std::string TNodPlanning::Identifier() const {
  return "Pl_" + IntToHex(number_, 8);
}

// ---- evaluation

int32_t TNodPlanning::LocalNow() const {
  const TNodTreeState* tree = TreeState();
  // The tree's time comes first; 0 there means it is not set, and the clock is read instead.
  return tree != nullptr && tree->LocalTime != 0 ? static_cast<int32_t>(tree->LocalTime) : NowLocal();
}

bool TNodPlanning::EvaluationDue() {
  if (State() != kNodStateRunning || GetUptime() < kUptimeBeforeFirstEvaluation) return false;
  const auto minute = static_cast<uint8_t>(LocalNow() / 60 % 60);
  // The cycle runs every second, but without a request only a new minute passes. The minute is
  // that of the hour: 3725 seconds give 62 and so 2.
  if (!reevaluate_ && minute == last_minute_) return false;
  reevaluate_ = false;
  last_minute_ = minute;
  return true;
}

void TNodPlanning::SetOutputLevel(int level) {
  if (level == level_) return;
  level_ = static_cast<uint8_t>(level);
  Changed();
}

void TNodPlanning::Evaluate() {
  if (!EvaluationDue()) return;
  const int32_t now = LocalNow();
  const TDayTable* plan = PlanAt(now);
  // Without a plan the last output level stays.
  if (plan == nullptr) return;
  int a = DayLevelAt(*plan, now);
  if (manual_ == kPlanningAutomatic) {
    // Refreshed only while automatic, so during a forcing it still holds the plan level from
    // before. With the plan at 1 and level 3 forced, a plan that moves to 2 ends the forcing if
    // ReturnAuto is on; otherwise 3 stays.
    plan_level_ = static_cast<uint8_t>(a);
    if (advance_) Anticipate(a);
  } else if (a != plan_level_ && return_auto_) {
    // The plan moved on: the forcing ends (its change handling evaluates again at once).
    SetManual(kPlanningAutomatic);
    if (advance_) Anticipate(a);
  } else {
    a = manual_;
    // A forced level has no planned change to look ahead to, so the anticipated level simply
    // equals it.
    if (advance_) SetAdvMode(manual_);
  }
  SetOutputLevel(a);
}

// Moves between two states kept in adv_in_period_: following the plan, or holding the level
// AdvPeriod. With AdvPeriod 1, AdvTimeStart 30 and a plan that turns to 1 at 08:00, AdvMode
// becomes 1 at 07:30. With AdvTimeStop 15 and a return to 0 at 18:00, it becomes 0 at 17:45.
void TNodPlanning::Anticipate(int level) {
  const int32_t now = LocalNow();
  if (adv_reinit_) {
    adv_reinit_ = false;
    // After a changed setting or clock the state is taken from the plan's present level, and both
    // waiting times end at once.
    adv_in_period_ = adv_period_ == level;
    adv_hold_until_ = now;
    adv_follow_from_ = now;
  }
  // Nothing is decided until the announced start is reached. Otherwise, with AdvTimeStop 0, the
  // plan level still in force before the start would end the period again a minute later.
  if (adv_hold_until_ > now) return;
  int32_t start = 0;
  if (!adv_in_period_) {
    if (adv_time_start_ > 0 && FindLevelChange(now, now + adv_time_start_ * 60, true, start)) {
      adv_in_period_ = true;
      SetAdvMode(adv_period_);
      adv_hold_until_ = start;
    } else if (adv_follow_from_ <= now) {
      SetAdvMode(level);
      if (adv_mode_ == adv_period_) adv_in_period_ = true;
    }
    return;
  }
  int32_t end = 0;
  const bool end_found = adv_time_stop_ > 0 && FindLevelChange(now, now + adv_time_stop_ * 60, false, end);
  // Stay in the period when an end is looked for and none is near, or, with AdvTimeStop 0, while
  // the plan itself is at the level.
  if (!end_found && (adv_time_stop_ != 0 || level == adv_period_)) {
    SetAdvMode(adv_period_);
    return;
  }
  if (adv_time_start_ > 0 && FindLevelChange(now, now + adv_time_start_ * 60, true, start)) {
    // A new start follows closely: the level stays anticipated across the gap.
    SetAdvMode(adv_period_);
    adv_hold_until_ = start;
    return;
  }
  // Without an early stop the plan has already left the level, so the end is now.
  if (adv_time_stop_ == 0) end = now;
  adv_in_period_ = false;
  SetAdvMode(LevelAt(end));
  // From here until the planned end the anticipated level stays at what the plan will have then.
  adv_follow_from_ = end;
}

bool TNodPlanning::FindLevelChange(int32_t from, int32_t to, bool start, int32_t& when) const {
  // The minutes from, from + 60, ... up to to are compared with the minute before; the plan is constant
  // up to PlanSpanEnd, so the minutes in between are skipped without changing the answer.
  bool found = false;
  int previous = LevelAt(from);
  for (int32_t t = from;;) {
    const int32_t span_end = PlanSpanEnd(t);
    // At 08:07 with a span end at 08:15 this gives (480 + 59) / 60 = 8 steps. At least one step is
    // taken, so the loop advances even if the span end is not ahead.
    const int32_t steps = std::max<int32_t>(1, (span_end - t + 59) / 60);
    // The sum is formed in 64 bits, because a distant span end could overflow 32 bits before the
    // comparison.
    if (static_cast<int64_t>(t) + static_cast<int64_t>(steps) * 60 > to) break;
    t += steps * 60;
    const int level = LevelAt(t);
    if (level == previous) continue;
    // A start is a change into AdvPeriod, an end a change out of it. The loop goes on after a
    // match, so with several in the window the last one is returned.
    if (start ? level == adv_period_ : previous == adv_period_) {
      found = true;
      when = t;
    }
    previous = level;
  }
  return found;
}

const TDayTable* TNodPlanning::PlanAt(int32_t time) const {
  const TNodPropPlanningDay* day = PlanPropertyAt(time);
  return day != nullptr ? &day->Table() : nullptr;
}

TNodPropPlanningDay* TNodPlanning::PlanPropertyAt(int32_t) const {
  return nullptr;
}

// ---- the editor's posted fields

void TNodPlanning::HandleEditorCommand(int action, int32_t field, int32_t second, std::string_view value,
                                       int32_t user_serial) {
  if (action == kPlanningCmdAddLevel || action == kPlanningCmdRemoveLevel) {
    AddOrRemoveLevel("", action == kPlanningCmdAddLevel);
    return;
  }
  if (action != kActionField) return;
  // A row field is 100 x r + 4 + s: field 304 gives row 3 and s = 0.
  if (field >= kPlanningFieldFirstRow && field <= kPlanningFieldLastRow && field < kPlanningFieldRangeLevel) {
    const int r = field / 100;
    if (ApplyPostedRow(r, field - 100 * r - 4, value)) MarkEdited(user_serial);
    return;
  }
  switch (field) {
    case kPlanningFieldReturnAuto:
      SetChildBoolean(*this, kPlanningReturnAuto, StrToBool(value));
      break;
    case kPlanningFieldManual: {
      TZODValue v;
      ValueFromLong(v, StrToInt(value));
      // Goes through SetChildValue, so a posted number gets the same limits as any other write.
      SetChildValue(kPlanningManual, v);
      break;
    }
    case kPlanningFieldLevelText: {
      const size_t first = value.find_first_not_of(' ');
      // Leading spaces are dropped, and a text of spaces alone becomes empty.
      SetLevelLabel(second, first == std::string_view::npos ? std::string_view() : value.substr(first));
      break;
    }
    case kPlanningFieldAll:
      // With whole set, the day and week schedules ignore both dates, so empty records will do.
      ApplyEdit(paint_level_, TDateRecord{}, true, TDateRecord{});
      reevaluate_ = true;
      break;
    case kPlanningFieldValidate:
      reevaluate_ = true;
      break;
    case kPlanningFieldPaintLevel: {
      // The editor keeps the level as its digit; a number is taken as well.
      const int digit = value.size() == 1 ? DecodeHexDigit(value[0], kHexAnyCase) : -1;
      // "A" gives 10 as a digit and "12" gives 12 as a number; larger numbers are held at 15, the
      // most a slot can store.
      paint_level_ = static_cast<uint8_t>(digit >= 0 ? digit : std::clamp<int32_t>(StrToInt(value), 0, 15));
      break;
    }
    default:
      break;
  }
}

bool TNodPlanning::ApplyPostedRow(int r, int s, std::string_view digits) {
  // Row r is the day r + 1 after 2000-01-01 (r = 1 a Monday).
  TNodPropPlanningDay* day = s == 0 ? PlanPropertyAt(r * 86400 + 86400) : nullptr;
  return day != nullptr && day->PaintDigits(digits);
}

int32_t TNodPlanning::PlanSpanEnd(int32_t t) const {
  // Without knowledge of the plan only the present minute is taken as constant. Schedules on
  // quarter-hour tables override this, so that the search takes longer steps.
  return t + 60;
}

void TNodPlanning::ApplyEdit(int, const TDateRecord&, bool, const TDateRecord&) {}

int TNodPlanning::LevelAt(int32_t time) const {
  const TDayTable* plan = PlanAt(time);
  return plan != nullptr ? DayLevelAt(*plan, time) : 0;
}

// ---- levels

int TNodPlanning::LevelCount() const {
  // Counting stops at the first missing number, so a level after a gap would not be counted.
  int n = 0;
  while (n < kPlanningMaxLevels && Level(n) != nullptr) ++n;
  return n;
}

TNodPlanningPeriod* TNodPlanning::Level(int n) const {
  if (n < 0 || n >= kPlanningMaxLevels) return nullptr;
  // The search is limited to the level class, which is what makes the static cast valid.
  return static_cast<TNodPlanningPeriod*>(FindChildByNameOfClass(LevelName(n), ClassTNodPlanningPeriod));
}

std::string TNodPlanning::GetLevelEntry(int n) const {
  TNodPlanningPeriod* level = Level(n);
  return level != nullptr ? std::string(level->Value()) : std::string();
}

std::string TNodPlanning::GetLevelLabel(int n) const {
  const std::string entry = GetLevelEntry(n);
  // Without "=" the whole entry is the label, since substr accepts npos as a length. "Eco=18"
  // gives "Eco" here and "18" in GetLevelValue.
  return entry.substr(0, entry.find('='));
}

std::string TNodPlanning::GetLevelValue(int n) const {
  const std::string entry = GetLevelEntry(n);
  const size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

std::string TNodPlanning::GetLevelText(int n) const {
  return GetLevelEntry(n);
}

void TNodPlanning::SetLevelLabel(int n, std::string_view text) {
  TNodPlanningPeriod* level = Level(n);
  if (level == nullptr) return;
  const std::string cut = CutText(text, kPlanningLevelTextMax);
  // Compared after the cut, so a long text that shortens to the stored one changes nothing. Case
  // is ignored as well.
  if (EqualIgnoringCase(cut, level->Value())) return;
  SetAsText(*level, cut);
  Changed();
}

std::string TNodPlanning::LevelLabelList() const {
  std::string out;
  const int count = LevelCount();
  for (int n = 0; n < count; ++n) {
    out += GetLevelLabel(n);
    // The last label gets its separator too: two levels give "Off|On|".
    out += '|';
  }
  return out;
}

std::string TNodPlanning::GetLevelDisplayText(int n) const {
  const std::string entry = GetLevelEntry(n);
  const size_t eq = entry.find('=');
  // An entry that begins with "=" has no label and is shown whole, whatever the kind.
  if (!entry.empty() && eq != std::string::npos && eq >= 1) {
    if (kind_ == 1) return GetLevelLabel(n);
    if (kind_ == 2) return GetLevelValue(n);
  }
  return entry;
}

// Levels are added and removed only at the end, which keeps their numbers without a gap. False
// means that a limit was reached or the node could not be made or deleted; NameLevels relies on it
// to end its loops.
bool TNodPlanning::AddOrRemoveLevel(std::string_view label, bool add) {
  const int n = LevelCount();
  if (add) {
    if (n >= MaxLevels()) return false;
    auto* level =
        dynamic_cast<TNodPlanningPeriod*>(FindOrCreateChild(&ClassTNodPlanningPeriod, LevelName(n), true));
    if (level == nullptr) return false;
    SetAsText(*level, label);
    level->SetColor(PlanningColor(n));
    return true;
  }
  if (n <= MinLevels()) return false;
  return DeleteChild(Level(n - 1));
}

void TNodPlanning::RemoveExtraLevels() {
  // Tries as often as there can be levels; once the minimum is reached, the remaining calls do
  // nothing.
  for (int i = 0; i < kPlanningMaxLevels; ++i) AddOrRemoveLevel("", false);
}
