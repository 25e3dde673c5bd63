/*
 * Holds the set-points, recurrence rules and periods of an agenda as nodes, and works out when a
 * set-point starts and ends. A period owns its set-points and its rule as named child nodes, and
 * list_ keeps pointers to the set-points in use. Creation declares the full range of set-point
 * nodes so that stored values find their place, and the start stage then lists the used ones and
 * deletes the rest. Dates are stored in UTC seconds, while occurrences are computed in local time.
 * The events period differs in its size and in reusing its oldest set-point when full.
 */
#include "services/agenda/periods.h"

#include <algorithm>
#include <limits>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/agenda/agenda_texts.h"

// Stored as Boolean variables (class id 33): found again by name under their owner.
ORVO_NOD_CLASS_DEFINE(TNodSetPoint, TNodVarBoolean, NodInfoSystemOnly(kKindBoolean, 33, kNodDefaultIcon, 0));
// Set-points, rules and periods all carry class id 33, so the stored id does not tell them apart
// and the child's name has to.
ORVO_NOD_CLASS_DEFINE(TNodRecurrence, TNodVarBoolean,
                      NodInfoSystemOnly(kKindBoolean, 33, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodPeriod, TNodVarBoolean, NodInfoSystemOnly(kKindBoolean, 33, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodPeriodEvt, TNodPeriod, NodInfoSystemOnly(kKindBoolean, 33, kNodDefaultIcon, 0));

namespace {

// Indexed by the rule type, so the order must follow kRecNone to kRecYearly. The same names appear
// in the JSON documents.
constexpr const char* kRecurrenceNames[] = {"NONE", "DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
// Stored nodes are looked up by this prefix and by the rule's name below, spelling included.
// Changing either one would cut the link to nodes saved under the old name.
constexpr char kSetPointPrefix[] = "SetPoint";
constexpr char kRuleName[] = "Recurence";

// A colour from a text: all digits (or "-1") give the number, anything else a colour text.
int32_t ColorFromValue(const TZODValue& value) {
  if (value.Kind != kKindString) return ValueAsLong(value);
  const std::string text = Trim(ValueAsStr(value));
  // "-1" means no colour and is tested on its own because the minus is not a digit.
  if (text == "-1" || (!text.empty() && IsDigits(text))) return StrToInt(text);
  return ColorFromText(text, -1);
}

}  // namespace

// Adds in 64 bits and holds the sum to the range of a date, with kAgendaOpenEnd as the ceiling. An
// open end therefore stays open when a positive duration is added, and no sum wraps to a date in
// the past.
int32_t AddSaturated(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), kAgendaOpenEnd));
}

// Moves a local time by whole months, keeping the time of day and shortening the day to the target
// month. 31 January 2023 08:30 plus 1 month: total = 23 * 12 + 0 + 1 = 277, which is year 23,
// month 2, so 28 February 2023 08:30. Returns false outside 2000 to 2059 and then leaves result
// untouched. local is a copy, so a caller may pass the same variable for both.
bool AddMonthsLocal(int32_t local, int months, int32_t& result) {
  const TDateRecord r = SecsToDateRecord(local);
  const int total = r.Year * 12 + (r.Month - 1) + months;
  if (total < 0 || total / 12 > 59) return false;
  const int year = 2000 + total / 12;
  const int month = total % 12 + 1;
  const int day = std::min<int>(r.Day, DaysInMonth(year, month));
  result = EncodeDateTime(year, month, day, 0, 0, 0) + TimeOf(local);
  return true;
}

// A type outside the table gives an empty text, which the JSON writer turns into null.
std::string RecurrenceTypeName(uint8_t type) {
  return type <= kRecYearly ? kRecurrenceNames[type] : "";
}

// The match is exact, including case. type is written only on success, and callers rely on that:
// they preset it with the value to keep for an unknown name.
bool RecurrenceTypeByName(std::string_view name, uint8_t& type) {
  for (uint8_t t = kRecNone; t <= kRecYearly; ++t) {
    if (name == kRecurrenceNames[t]) {
      type = t;
      return true;
    }
  }
  return false;
}

// ======== set-point

void TNodSetPoint::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The properties are virtual: their values live in the fields of this object and pass through
  // GetChildValue and SetChildValue.
  for (int32_t id : {kSpStartOffset, kSpDuration, kSpColor})
    DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kSpValue, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kSpLabel, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSpDescription, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSpIndex, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodSetPoint::GetChildName(int32_t id) const {
  // The order must follow the ids from kSpStartOffset to kSpColor, since the id is the index.
  static constexpr const char* kNames[] = {"StartOffset", "Duration", "Value", "SPLabel",
                                           "Description", "Index",    "Color"};
  if (id >= kSpStartOffset && id <= kSpColor) return kNames[id - kSpStartOffset];
  return TNodVarBoolean::GetChildName(id);
}

bool TNodSetPoint::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSpStartOffset:
      ValueFromLong(value, StartOffset);
      return true;
    case kSpDuration:
      ValueFromLong(value, Duration);
      return true;
    case kSpValue: {
      // The agenda's current value of the set-point's number; none outside an agenda.
      auto* period = dynamic_cast<TNodPeriod*>(Parent());
      TSetPointValueSource* source = period != nullptr ? period->ValueSource() : nullptr;
      double current = 0;
      if (source == nullptr || !source->AgendaSetPointValue(Index, current)) return false;
      ValueFromDouble(value, current);
      return true;
    }
    case kSpLabel:
      ValueFromStr(value, Label);
      return true;
    case kSpDescription:
      ValueFromStr(value, Description);
      return true;
    case kSpIndex:
      ValueFromSmall(value, Index);
      return true;
    case kSpColor:
      ValueFromLong(value, Color);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodSetPoint::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSpStartOffset:
      StoreChildLong(*this, id, value, StartOffset);
      return true;
    case kSpDuration:
      StoreChildLong(*this, id, value, Duration);
      return true;
    // Stores the field Value only. Reading the same id does not return that field but the agenda's
    // current value for Index.
    case kSpValue:
      StoreChildDouble(*this, id, value, Value);
      return true;
    case kSpLabel:
      StoreChildTruncated(*this, id, value, Label, kAgendaTextMax);
      return true;
    case kSpDescription:
      StoreChildTruncated(*this, id, value, Description, kAgendaTextMax);
      return true;
    case kSpIndex:
      StoreChildSmall(*this, id, value, Index);
      return true;
    case kSpColor: {
      // A colour may come as a number or as a text, so it is first turned into a number and then
      // stored like the other long values.
      TZODValue number;
      ValueFromLong(number, ColorFromValue(value));
      StoreChildLong(*this, id, number, Color);
      return true;
    }
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

// Returns the node to its unused state without deleting it. The StartOffset of -1 is the mark of
// an unused set-point, which ListStoredSetPoints and SetSetPointCount look for.
void TNodSetPoint::Reset() {
  StartOffset = -1;
  Duration = 0;
  Value = 0;
  Label.clear();
  Description.clear();
  Index = 0;
  Color = -1;
}

int TNodSetPoint::Number() const {
  const std::string name = GetName();
  // The sizeof counts the closing zero, hence the minus 1: "SetPoint12" is cut after 8 characters
  // and gives 12. A name without the prefix gives 0.
  return name.rfind(kSetPointPrefix, 0) == 0 ? StrToInt(name.substr(sizeof kSetPointPrefix - 1)) : 0;
}

// ======== recurrence

void TNodRecurrence::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // Relies on the ids from kRecType to kRecDayNum being consecutive, as do the name and field
  // tables below.
  for (int32_t id = kRecType; id <= kRecDayNum; ++id)
    DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRecurrence::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"Type", "NbOnType", "NbOccur", "WeekNum", "MonthNum", "DayNum"};
  if (id >= kRecType && id <= kRecDayNum) return kNames[id - kRecType];
  return TNodVarBoolean::GetChildName(id);
}

bool TNodRecurrence::GetChildValue(int32_t id, TZODValue& value) {
  const uint8_t* fields[] = {&Type, &NbOnType, &NbOccur, &WeekNum, &MonthNum, &DayNum};
  if (id < kRecType || id > kRecDayNum) return TNodVarBoolean::GetChildValue(id, value);
  // The bytes travel as signed small values, so 200 is read as -56. Writing -56 back casts it to
  // 200 again, and nothing is lost on a round trip.
  ValueFromSmall(value, static_cast<int8_t>(*fields[id - kRecType]));
  return true;
}

bool TNodRecurrence::SetChildValue(int32_t id, const TZODValue& value) {
  uint8_t* fields[] = {&Type, &NbOnType, &NbOccur, &WeekNum, &MonthNum, &DayNum};
  if (id < kRecType || id > kRecDayNum) return TNodVarBoolean::SetChildValue(id, value);
  if (id == kRecType && value.Kind == kKindString) {
    // A type name; an unknown name leaves the type.
    uint8_t type = Type;
    if (RecurrenceTypeByName(ValueAsStr(value), type)) UpdateByteField(*this, id, type, Type);
    return true;
  }
  UpdateByteField(*this, id, static_cast<uint8_t>(ValueAsLong(value)), *fields[id - kRecType]);
  return true;
}

// ======== period

void TNodPeriod::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // The declared children expose this object's fields. The rule and the set-points are real
      // child nodes and are declared here so that stored ones can be loaded.
      for (int32_t id : {kPerLabel, kPerDescription})
        DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
      for (int32_t id :
           {kPerDateStart, kPerDateEnd, kPerCreatorId, kPerCreateDate, kPerUpdaterId, kPerUpdateDate})
        DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
      for (int32_t id : {kPerPriority, kPerStatus, kPerType})
        DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      for (int32_t id : {kPerCountIndex, kPerNbMaxSp})
        DeclareProperty(id, ClassTNodPropVirtualShort, kNodDeclared, 0);
      DeclareProperty(kPerHasRecurence, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareNamedChild(kPerRecurence, ClassTNodRecurrence, kNodDeclared, kRuleName);
      DeclareProperty(kPerReset, ClassTNodPropProcedure, kNodDeclaredValueNotSaved, 0);
      DeclareSetPoints(kPeriodMaxSetPoints);
      CountIndex = 0;
      return;
    case kNodStageStart:
      // Runs after the stored values are in, because StartOffset decides which set-points are in
      // use. A rule node declared for the load is deleted when the period does not recur.
      ListStoredSetPoints();
      if (!HasRecurence) FreeRule();
      return;
    case kNodStageFree:
      // The pointers are not owned by the list, since the set-points are child nodes. Emptying it
      // avoids keeping pointers to nodes that are being freed.
      list_.clear();
      return;
    default:
      return;
  }
}

void TNodPeriod::DeclareSetPoints(int n) {
  for (int k = 1; k <= n; ++k) MakeSetPoint(k);
}

TNodSetPoint* TNodPeriod::MakeSetPoint(int number) {
  TNod* child = DeclareNamedChild(kPerFirstSetPoint + number - 1, ClassTNodSetPoint, kNodDeclared,
                                  kSetPointPrefix + IntToStr(number));
  // When the period is already past its creation, the new child gets its start stage here. During
  // creation it is left to the normal course of the stages.
  if (child != nullptr && State() != kNodStateNew && State() != kNodStateCreated)
    child->RunStage(kNodStageStart);
  return dynamic_cast<TNodSetPoint*>(child);
}

TNodSetPoint* TNodPeriod::SetPointChild(int number) const {
  return dynamic_cast<TNodSetPoint*>(
      FindChildByNameOfClass(kSetPointPrefix + IntToStr(number), ClassTNodSetPoint));
}

void TNodPeriod::ListStoredSetPoints() {
  // Every set-point in use is kept, whatever its number (numbers may have gaps after removals); the unused
  // ones made for the load go.
  std::vector<TNodSetPoint*> unused;
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    auto* sp = dynamic_cast<TNodSetPoint*>(child);
    // Set-points that are already listed are passed over, so a second call is harmless. The events
    // period needs this, as its start stage lists once through the base class and once itself.
    if (sp == nullptr || std::find(list_.begin(), list_.end(), sp) != list_.end()) continue;
    if (sp->StartOffset >= 0 && static_cast<int>(list_.size()) < MaxSetPoints()) {
      list_.push_back(sp);
    } else {
      unused.push_back(sp);
    }
  }
  // Deleted only after the walk, which follows the sibling links of these nodes. Set-points in use
  // beyond MaxSetPoints() are among them.
  for (TNodSetPoint* sp : unused) DeleteChild(sp);
  std::sort(list_.begin(), list_.end(), [](auto* a, auto* b) { return a->Number() < b->Number(); });
  CountIndex = static_cast<int16_t>(list_.size());
}

std::string TNodPeriod::GetChildName(int32_t id) const {
  // Indexed by id from kPerLabel to kPerNbMaxSp, so the order must follow the ids.
  static constexpr const char* kNames[] = {"PeriodLabel", "Description", "DateStart",    "DateEnd",
                                           "Priority",    "CreatorId",   "CreateDate",   "UpdaterId",
                                           "UpdateDate",  "CountIndex",  "HasRecurence", "Recurence",
                                           "Status",      "Type",        "Reset",        "NbMaxSp"};
  if (id >= kPerLabel && id <= kPerNbMaxSp) return kNames[id - kPerLabel];
  return TNodVarBoolean::GetChildName(id);
}

bool TNodPeriod::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPerLabel:
      ValueFromStr(value, Label);
      return true;
    case kPerDescription:
      ValueFromStr(value, Description);
      return true;
    case kPerDateStart:
      ValueFromLong(value, DateStart);
      return true;
    case kPerDateEnd:
      ValueFromLong(value, DateEnd);
      return true;
    case kPerPriority:
      ValueFromSmall(value, static_cast<int8_t>(Priority));
      return true;
    case kPerCreatorId:
      ValueFromLong(value, CreatorId);
      return true;
    case kPerCreateDate:
      ValueFromLong(value, CreateDate);
      return true;
    case kPerUpdaterId:
      ValueFromLong(value, UpdaterId);
      return true;
    case kPerUpdateDate:
      ValueFromLong(value, UpdateDate);
      return true;
    case kPerCountIndex:
      ValueFromShort(value, CountIndex);
      return true;
    case kPerHasRecurence:
      ValueFromBool(value, HasRecurence);
      return true;
    case kPerStatus:
      ValueFromSmall(value, static_cast<int8_t>(Status));
      return true;
    case kPerType:
      ValueFromSmall(value, static_cast<int8_t>(Type));
      return true;
    case kPerNbMaxSp:
      ValueFromShort(value, NbMaxSp);
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodPeriod::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPerLabel:
      StoreChildTruncated(*this, id, value, Label, kAgendaTextMax);
      return true;
    case kPerDescription:
      StoreChildTruncated(*this, id, value, Description, kAgendaTextMax);
      return true;
    case kPerDateStart:
      StoreChildLong(*this, id, value, DateStart);
      return true;
    case kPerDateEnd:
      StoreChildLong(*this, id, value, DateEnd);
      return true;
    case kPerPriority:
      // Clamped as a 32-bit number before the cast, because a plain cast would turn 256 into 0.
      // Status and type are handled in the same way with their own ranges.
      UpdateByteField(*this, id, static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 21)),
                      Priority);
      return true;
    case kPerCreatorId:
      StoreChildLong(*this, id, value, CreatorId);
      return true;
    case kPerCreateDate:
      StoreChildLong(*this, id, value, CreateDate);
      return true;
    case kPerUpdaterId:
      StoreChildLong(*this, id, value, UpdaterId);
      return true;
    case kPerUpdateDate:
      StoreChildLong(*this, id, value, UpdateDate);
      return true;
    case kPerCountIndex:
      // The ceiling is max_count_, which the events period raises to its own size before its
      // stages run.
      StoreChildShortClamped(*this, id, value, CountIndex, 0, static_cast<int16_t>(max_count_));
      return true;
    case kPerHasRecurence:
      StoreChildBoolean(*this, id, value, HasRecurence);
      return true;
    case kPerStatus:
      UpdateByteField(*this, id, static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 2)), Status);
      return true;
    case kPerType:
      UpdateByteField(*this, id, static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 3)), Type);
      return true;
    case kPerNbMaxSp:
      StoreChildShortClamped(*this, id, value, NbMaxSp, 0, static_cast<int16_t>(max_count_));
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

void TNodPeriod::NodeChanged(TNod* node) {
  TNodVarBoolean::NodeChanged(node);
  // Reacts only to this period's own reset child and only while running, so setting up or loading
  // the nodes does not empty the period.
  if (node != nullptr && node->Parent() == this && node->Id() == kPerReset && State() == kNodStateRunning)
    ResetPeriod();
}

// The owner supplies the values through an interface, so a period needs no knowledge of the agenda
// class. Null when the owner does not provide it.
TSetPointValueSource* TNodPeriod::ValueSource() const {
  return dynamic_cast<TSetPointValueSource*>(Parent());
}

int TNodPeriod::MaxSetPoints() const {
  return NbMaxSp < 1 ? kPeriodMaxSetPoints : NbMaxSp;
}

// Gives the lowest number whose node does not exist, or 0 when the period is full. With nodes 1, 2
// and 4 and a maximum of 5 the answer is 3, so gaps left by removals are filled first.
int TNodPeriod::NextSetPointNumber() const {
  if (list_.empty()) return 1;
  const int maximum = MaxSetPoints();
  if (static_cast<int>(list_.size()) >= maximum) return 0;
  for (int k = 1; k <= maximum; ++k)
    if (SetPointChild(k) == nullptr) return k;
  return 0;
}

// Makes the node but does not list it. The caller fills in the fields and then calls AddToList.
// Null means that there is no room.
TNodSetPoint* TNodPeriod::AddSetPoint() {
  if (static_cast<int>(list_.size()) >= MaxSetPoints()) return nullptr;
  const int number = NextSetPointNumber();
  return number > 0 ? MakeSetPoint(number) : nullptr;
}

void TNodPeriod::AddToList(TNodSetPoint* set_point) {
  // Duplicates must be ignored, because a reused set-point is still in the list when its caller
  // adds it again.
  if (set_point == nullptr || std::find(list_.begin(), list_.end(), set_point) != list_.end()) return;
  list_.push_back(set_point);
  CountIndex = static_cast<int16_t>(list_.size());
}

// Leaves the list before the node is deleted, so list_ holds no dead pointer. CountIndex is not
// touched here, and a caller that needs it in step sets it afterwards.
void TNodPeriod::RemoveSetPoint(TNodSetPoint* set_point) {
  list_.erase(std::remove(list_.begin(), list_.end(), set_point), list_.end());
  DeleteChild(set_point);
}

void TNodPeriod::SetSetPointCount(int n) {
  n = std::clamp(n, 0, MaxSetPoints());
  const int length = static_cast<int>(list_.size());
  if (length == n) return;
  CountIndex = static_cast<int16_t>(n);
  if (length < n) {
    for (int k = length + 1; k <= n; ++k) {
      TNodSetPoint* sp = SetPointChild(k);
      if (sp == nullptr) sp = MakeSetPoint(k);
      AddToList(sp);
    }
    // AddToList sets CountIndex to the list's length at each step, so the requested count is
    // written once more at the end.
    CountIndex = static_cast<int16_t>(n);
    return;
  }
  // Collected first because RemoveSetPoint erases from the list being walked. Only set-points
  // without a start are taken.
  std::vector<TNodSetPoint*> unused;
  for (TNodSetPoint* sp : list_)
    if (sp->StartOffset == -1) unused.push_back(sp);
  for (TNodSetPoint* sp : unused) RemoveSetPoint(sp);
}

// The flag decides and not the node, because a rule node can exist while the period does not
// recur, for instance between creation and start.
TNodRecurrence* TNodPeriod::Rule() const {
  if (!HasRecurence) return nullptr;
  return dynamic_cast<TNodRecurrence*>(FindChildByNameOfClass(kRuleName, ClassTNodRecurrence));
}

// Reuses an existing rule node and otherwise declares one. It does not look at HasRecurence, so a
// caller can fill the rule of a period that did not recur before.
TNodRecurrence* TNodPeriod::MakeRule() {
  if (auto* rule = dynamic_cast<TNodRecurrence*>(FindChildByNameOfClass(kRuleName, ClassTNodRecurrence)))
    return rule;
  TNod* child = DeclareNamedChild(kPerRecurence, ClassTNodRecurrence, kNodDeclared, kRuleName);
  if (child != nullptr && State() != kNodStateNew && State() != kNodStateCreated)
    child->RunStage(kNodStageStart);
  return dynamic_cast<TNodRecurrence*>(child);
}

// Deletes the node but leaves HasRecurence as it is. A caller that ends a recurrence clears the
// flag too.
void TNodPeriod::FreeRule() {
  if (TNod* rule = FindChildByNameOfClass(kRuleName, ClassTNodRecurrence)) DeleteChild(rule);
}

// Gives the first start in local time. Without a rule the offset counts from DateStart. With one
// it counts from midnight of the first day that the rule selects, so an offset of 28800 means
// 08:00 and the time of day in DateStart plays no part. Returns 0 when that day cannot be given.
int32_t TNodPeriod::OccurrenceStart(int32_t offset) const {
  const TNodRecurrence* rule = Rule();
  if (rule == nullptr || rule->Type == kRecNone) return UtcToLocal(AddSaturated(DateStart, offset));
  const int32_t day = DateOf(UtcToLocal(DateStart));
  int32_t first = 0;
  switch (rule->Type) {
    case kRecDaily:
      first = day;
      break;
    case kRecWeekly:
      // Goes back to the day that DayOfWeek numbers 1: on a day numbered 3 that is 2 * 86400 =
      // 172800 seconds. The result may lie before DateStart, as the offset counts from the start
      // of the week.
      first = day - (DayOfWeek(day) - 1) * 86400;
      break;
    case kRecMonthly: {
      // Day DayNum of D's month, or of the next month when that is before D (held to the month's length).
      const TDateRecord r = SecsToDateRecord(day);
      // Two rounds at most. For a start on 20 March 2024 and DayNum 15, total 290 gives 15 March,
      // which is too early, and total 291 gives 15 April.
      for (int total = r.Year * 12 + r.Month - 1; total <= r.Year * 12 + r.Month; ++total) {
        if (total / 12 > 59) return 0;
        const int year = 2000 + total / 12;
        const int month = total % 12 + 1;
        first =
            EncodeDateTime(year, month, std::clamp<int>(rule->DayNum, 1, DaysInMonth(year, month)), 0, 0, 0);
        if (first >= day) break;
      }
      break;
    }
    case kRecYearly: {
      const TDateRecord r = SecsToDateRecord(day);
      const int year = 2000 + r.Year;
      const int month = std::clamp<int>(rule->MonthNum, 1, 12);
      first =
          EncodeDateTime(year, month, std::clamp<int>(rule->DayNum, 1, DaysInMonth(year, month)), 0, 0, 0);
      // When this year's date has passed, next year's is taken: a rule for 1 March and a start on
      // 10 June 2023 give 1 March 2024.
      if (first < day && !AddMonthsLocal(first, 12, first)) return 0;
      break;
    }
    default:
      return 0;
  }
  return AddSaturated(first, offset);
}

// Gives start and end of occurrence n, counted from 1, in local time. False means that there is no
// such occurrence: no rule, past NbOccur, at or after the period's end, or beyond the horizon from
// now. start may already have been changed by then, so callers must not use it after false.
bool TNodPeriod::NextOccurrence(const TNodSetPoint& set_point, int n, int32_t now_local, int32_t& start,
                                int32_t& end) const {
  const TNodRecurrence* rule = Rule();
  if (rule == nullptr || rule->Type == kRecNone || n < 1) return false;
  if (rule->NbOccur > 0 && n > rule->NbOccur) return false;
  // An interval of 0 would repeat the first start without end: it gives that one occurrence.
  if (rule->NbOnType == 0 && n > 1) return false;
  start = OccurrenceStart(set_point.StartOffset);
  // Occurrences are counted from the first one and not from the one before. With a weekly interval
  // of 2, n = 3 gives 4 steps, which is 4 * 7 = 28 days after the first start.
  const int steps = rule->NbOnType * (n - 1);
  switch (rule->Type) {
    case kRecDaily:
      // The product is formed in 64 bits and capped before it is narrowed. Whole days are added to
      // a local time, so a start at 08:00 stays at 08:00 when the clocks change.
      start = AddSaturated(start,
                           static_cast<int32_t>(std::min<int64_t>(int64_t{steps} * 86400, kAgendaOpenEnd)));
      break;
    case kRecWeekly:
      start = AddSaturated(
          start, static_cast<int32_t>(std::min<int64_t>(int64_t{steps} * 7 * 86400, kAgendaOpenEnd)));
      break;
    case kRecMonthly:
      // Adding all steps to the first start keeps the day from drifting: a start on 31 January
      // falls on 28 February in a common year and on 31 March the month after.
      if (!AddMonthsLocal(start, steps, start)) return false;
      break;
    case kRecYearly:
      if (!AddMonthsLocal(start, 12 * steps, start)) return false;
      break;
    default:
      return false;
  }
  if (start > AddSaturated(now_local, kAgendaHorizon) || start >= UtcToLocal(DateEnd)) return false;
  // An open duration must stay exactly kAgendaOpenEnd, which later code can recognise, and so it
  // is not added to the start.
  end = set_point.Duration == kAgendaOpenEnd ? kAgendaOpenEnd : AddSaturated(start, set_point.Duration);
  return true;
}

// With a rule every set-point goes, because each stands for a series and not for one date. Without
// a rule those starting after limit go, and one starting exactly at limit stays. limit is UTC,
// hence the conversion back from the local start. Returns whether anything was removed.
bool TNodPeriod::RemoveSetPointsAfter(int32_t limit) {
  const bool recurs = Rule() != nullptr;
  std::vector<TNodSetPoint*> gone;
  for (TNodSetPoint* sp : list_)
    if (recurs || LocalToUtc(OccurrenceStart(sp->StartOffset)) > limit) gone.push_back(sp);
  for (TNodSetPoint* sp : gone) RemoveSetPoint(sp);
  if (!gone.empty()) CountIndex = static_cast<int16_t>(list_.size());
  return !gone.empty();
}

void TNodPeriod::ResetPeriod() {
  // A limit of 0 takes every set-point that starts after time 0. When nothing was removed, the
  // dates stay as they were.
  if (!RemoveSetPointsAfter(0)) return;
  const int32_t now = NowUtc();
  DateStart = now;
  DateEnd = kAgendaOpenEnd;
  UpdateDate = now;
}

std::vector<TNodSetPoint*> TNodPeriod::SortedSetPoints() const {
  std::vector<TNodSetPoint*> sorted = list_;
  // The stable sort keeps set-points with equal offsets in the order of the list, so repeated
  // calls give the same result.
  std::stable_sort(sorted.begin(), sorted.end(), [](const TNodSetPoint* a, const TNodSetPoint* b) {
    return a->StartOffset < b->StartOffset;
  });
  return sorted;
}

// Ends the running set-point now and starts a new open-ended one. With DateStart 1000, a running
// offset of 200 and now 1500, the running one gets the duration 1500 - 1200 = 300 and the new one
// the offset 500.
void TNodPeriod::StartEventSetPoint(std::string_view label, std::string_view description, int32_t color,
                                    int index, double value) {
  const int32_t now = NowUtc();
  const int32_t offset = now - DateStart;
  TNodSetPoint* reused = nullptr;
  int32_t new_offset = 0;
  if (CountIndex > 0 && !list_.empty()) {
    std::vector<TNodSetPoint*> sorted = SortedSetPoints();  // lowest first
    if (static_cast<int>(list_.size()) >= MaxSetPoints()) {
      // A full period gives up its earliest set-point. It is taken out of the sorted copy as well,
      // so that it cannot be mistaken for the running one below.
      reused = sorted.front();
      reused->Reset();
      sorted.erase(sorted.begin());
    }
    if (!sorted.empty()) {
      TNodSetPoint* running = sorted.back();
      running->Duration = now - AddSaturated(DateStart, running->StartOffset);
    }
    new_offset = offset;
  }
  TNodSetPoint* sp = reused != nullptr ? reused : AddSetPoint();
  if (sp == nullptr) return;
  sp->StartOffset = new_offset;
  sp->Duration = kAgendaOpenEnd;
  sp->Value = value;
  sp->Label = CutText(label, kAgendaTextMax);
  sp->Description = CutText(description, kAgendaTextMax);
  sp->Index = static_cast<int8_t>(index);
  sp->Color = color;
  AddToList(sp);
}

// ======== events period

void TNodPeriodEvt::HandleStage(uint8_t stage) {
  // Set at every stage and before the base class runs, because SetChildValue limits CountIndex and
  // NbMaxSp by it.
  max_count_ = kEventsMaxSetPoints;
  TNodPeriod::HandleStage(stage);
  if (stage == kNodStageCreate) {
    NbMaxSp = kEventsMaxSetPoints;
    DeclareSetPoints(kEventsMaxSetPoints);
    CountIndex = 0;
    Priority = 1;
  } else if (stage == kNodStageStart) {
    // Type and description are set again at each start, so stored values for them do not last.
    Type = kPeriodPlain;
    Description = GetText(kTextAgendaEventsPeriod);
    ListStoredSetPoints();
  }
}

int TNodPeriodEvt::MaxSetPoints() const {
  return NbMaxSp < 1 ? kEventsMaxSetPoints : NbMaxSp;
}

// A full events period hands out its earliest set-point again, but only once that one has ended.
// Null means that it is still running or open. The returned set-point is already listed, and its
// fields are reset.
TNodSetPoint* TNodPeriodEvt::AddSetPoint() {
  if (static_cast<int>(list_.size()) < MaxSetPoints()) return TNodPeriod::AddSetPoint();
  std::vector<TNodSetPoint*> sorted = SortedSetPoints();
  if (sorted.empty()) return nullptr;
  TNodSetPoint* oldest = sorted.front();
  // An open-ended set-point has not ended.
  if (oldest->Duration == kAgendaOpenEnd) return nullptr;
  // Summed in 64 bits so that a long duration cannot overflow. With DateStart 1000, offset 200 and
  // duration 300 the set-point is free again from 1500 on.
  const int64_t end = int64_t{DateStart} + oldest->StartOffset + oldest->Duration;
  if (NowUtc() < end) return nullptr;
  oldest->Reset();
  return oldest;
}
