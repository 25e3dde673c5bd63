/*
 * Plans which numbered set-point applies at which time and drives the agenda's outputs from that
 * plan. ComputeInstructions paints the set-points of the periods, lowest priority first, through
 * AddInstructionRange into timeline_, a list of changes in which an entry holds until the next
 * one. ApplyInstructions takes the last entry already due and hands it to SetIndex, whose change
 * notice leads through NodeChanged to OnIndexChanged for the outputs, journal and pulse.
 * UpdateAnticipation reads the same timeline to announce one chosen set-point early. Timeline
 * entries are in local time, while horizon_, next_apply_ and next_anticipation_ are in UTC, so
 * times are converted whenever one is set from the other. Process drives all this, and needs the
 * start stage to have filled periods_ first.
 */
#include "services/agenda/agenda.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/journal_hooks.h"
#include "resources/pins.h"
#include "services/agenda/agenda_texts.h"
#include "services/schedules/schedule_resource_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessSetPointsPlannedList, TNodRessScheduling,
                      NodInfo(kKindBoolean, 376, kIconRess, kTextAgendaClass));

namespace {

constexpr int32_t kNever = kAgendaOpenEnd;
constexpr char kAgendaCaptionChild[] = "Caption";
constexpr char kColorChild[] = "Color";

// Time is left out on purpose: two entries with equal content at different times describe one
// unbroken stretch. The same number with another value counts as different content.
bool SameContent(const TInstruction& a, const TInstruction& b) {
  return a.Value == b.Value && a.Number == b.Number;
}

}  // namespace

// ======== stages and values

void TNodRessSetPointsPlannedList::HandleStage(uint8_t stage) {
  // Set ahead of the base class call, so that the options are in place when the base handles the
  // creation.
  if (stage == kNodStageCreate) SetKindOptions(kSingleEventJournal | kNoDelays);
  TNodRessScheduling::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      ActivationText = kTextAgendaActivation;
      // The default template shows just the current set-point; GetStateText also supplies the
      // previous and the next one for templates that use them.
      kind_ = GetText(kTextAgendaCurrent) + " : ^1";
      GetOrCreateIOPin(*this, kAgendaValue, ClassTNodPropIOOutVirtualAnalog, 9, true, true, "Value");
      GetOrCreateIOPin(*this, kAgendaCaption, ClassTNodPropIOOutVirtualString, 12, true, false, "Caption");
      GetOrCreateIOPin(*this, kAgendaIndex, ClassTNodPropIOOutVirtualInteger, 6, true, false, "Index");
      for (int32_t id : {kAgendaCountVal, kAgendaCountPer, kAgendaDefault, kAgendaFV, kAgendaAnticipationMode,
                         kAgendaNbMaxPeriods})
        DeclareProperty(id, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kAgendaKind, ClassTNodPropVirtualString, kNodDeclared, 0);
      for (int32_t id : {kAgendaFVPerm, kAgendaHasAnticipation, kAgendaHasToBeShown})
        DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      for (int32_t id : {kAgendaColor, kAgendaComputeDelayMax})
        DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
      GetOrCreateIOPin(*this, kAgendaAdvTimeStart, ClassTNodPropIOInInteger, 34, false, true, "AdvTimeStart");
      GetOrCreateIOPin(*this, kAgendaAdvTimeStop, ClassTNodPropIOInInteger, 36, false, true, "AdvTimeStop");
      GetOrCreateIOPin(*this, kAgendaAdvIndex, ClassTNodPropIOOutVirtualInteger, 15, false, false,
                       "AdvIndex");
      GetOrCreateIOPin(*this, kAgendaAdvCaption, ClassTNodPropIOOutVirtualString, 18, false, true,
                       "AdvCaption");
      GetOrCreateIOPin(*this, kAgendaAdvValue, ClassTNodPropIOOutVirtualAnalog, 21, false, false, "AdvValue");
      DeclareNamedChild(kAgendaPeriodEvt, ClassTNodPeriodEvt, kNodDeclared, "PeriodEvt");
      DeclareProperty(kAgendaResetDefPeriod, ClassTNodPropProcedure, kNodDeclaredValueNotSaved, 0);
      for (int i = 1; i <= kAgendaMaxInputs; ++i) CreateInput(i);
      // Every period exists until the stored ones are loaded; Period1 is the default period.
      for (int n = 1; n <= kAgendaMaxPeriods; ++n)
        DeclareNamedChild(kAgendaFirstPeriod + n - 1, ClassTNodPeriod, kNodDeclared, "Period" + IntToStr(n));
      if (TNodPeriod* first = PeriodChild(1)) {
        const int32_t now = NowUtc();
        first->Status = kPeriodInUse;
        first->Type = kPeriodDefault;
        first->Description = GetText(kTextAgendaDefaultPeriod);
        first->DateStart = now;
        first->CreateDate = now;
        first->DateEnd = kAgendaOpenEnd;
      }
      count_per_ = 1;
      count_val_ = 2;
      nb_max_periods_ = kAgendaMaxPeriods;
      return;
    }
    case kNodStageStart:
      // The loop relies on the ids from kAgendaAdvTimeStart to kAgendaAdvValue being consecutive;
      // an id put between them would be shown and hidden with them.
      for (int32_t id = kAgendaAdvTimeStart; id <= kAgendaAdvValue; ++id)
        ShowIOPin(*this, id, has_anticipation_);
      SetInputCount(count_val_);
      if (TNodPeriod* period = DefaultPeriod())
        if (CurrentPageBuffer != nullptr && CurrentPageBuffer->User != nullptr)
          period->CreatorId = static_cast<int32_t>(CurrentPageBuffer->User->Serial());
      SetPeriodCount(count_per_);
      // The periods list their set-points when they start, after their agenda: the first cycle computes
      // and applies the timeline.
      next_anticipation_ = 0;
      horizon_ = 0;
      return;
    case kNodStageStop:
      timeline_.clear();
      // The list holds plain pointers to child nodes, which the tree keeps; the next start fills
      // it again through SetPeriodCount.
      periods_.clear();
      previous_number_ = 0;
      previous_value_ = 0;
      return;
    default:
      return;
  }
}

void TNodRessSetPointsPlannedList::CreateInput(int i) {
  TNodPropIO* pin = GetOrCreateIOPin(*this, kAgendaFirstInput + i - 1, ClassTNodPropIOInAnalog,
                                     static_cast<int16_t>(2 * i), true, false, "In" + IntToStr(i));
  if (pin == nullptr) return;
  const bool start = HasStarted();
  // The colour and caption are made just when missing, so a caption already given to an existing
  // pin is not replaced by the default text.
  if (pin->FindChildByName(kColorChild) == nullptr)
    pin->FindOrCreateChild(&ClassTNodVarStr31, kColorChild, start);
  if (pin->FindChildByName(kAgendaCaptionChild) == nullptr)
    if (TNod* caption = pin->FindOrCreateChild(&ClassTNodVarStr127, kAgendaCaptionChild, start))
      SetAsText(*caption, GetText(kTextAgendaSetPoint) + " " + IntToStr(i));
}

void TNodRessSetPointsPlannedList::SetInputCount(int n) {
  count_val_ = static_cast<int8_t>(std::clamp(n, 2, kAgendaMaxInputs));
  // Makes the pins match the count in both directions: pins above it are disconnected and then
  // deleted, missing ones up to it are created. With a count of 4, In5 and above go and In1 to In4
  // exist afterwards.
  for (int i = 1; i <= kAgendaMaxInputs; ++i) {
    TNod* pin = ChildByIdOfClass(kAgendaFirstInput + i - 1, ClassTNodPropIO);
    if (i > count_val_ && pin != nullptr) {
      static_cast<TNodPropIO*>(pin)->Disconnect();
      DeleteChild(pin);
    } else if (i <= count_val_ && pin == nullptr) {
      CreateInput(i);
    }
  }
  ChildChanged(kAgendaCountVal);
}

TNodPeriod* TNodRessSetPointsPlannedList::PeriodChild(int n) const {
  return dynamic_cast<TNodPeriod*>(FindChildByNameOfClass("Period" + IntToStr(n), ClassTNodPeriod));
}

TNodPeriod* TNodRessSetPointsPlannedList::DefaultPeriod() const {
  for (TNodPeriod* p : periods_)
    if (p->Type == kPeriodDefault) return p;
  return nullptr;
}

TNodPeriodEvt* TNodRessSetPointsPlannedList::EventsPeriod() const {
  return dynamic_cast<TNodPeriodEvt*>(ChildByIdOfClass(kAgendaPeriodEvt, ClassTNodPeriodEvt));
}

// Rebuilds the list from the child nodes, then adds or removes periods to approach n. The count
// kept at the end is the real one, so it can exceed n: with five periods, four of them in use, and
// n = 2, the free one goes and the count becomes 4.
void TNodRessSetPointsPlannedList::SetPeriodCount(int n) {
  periods_.clear();
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    auto* period = dynamic_cast<TNodPeriod*>(child);
    // The events period also passes the cast to TNodPeriod, so it must be left out here:
    // ComputeInstructions paints it separately, and it does not count towards the limit.
    if (period != nullptr && dynamic_cast<TNodPeriodEvt*>(child) == nullptr) periods_.push_back(period);
  }
  n = std::clamp(n, 1, MaxPeriods());
  for (int k = 1; static_cast<int>(periods_.size()) < n && k <= kAgendaMaxPeriods; ++k) {
    if (PeriodChild(k) != nullptr) continue;
    TNod* made =
        DeclareNamedChild(kAgendaFirstPeriod + k - 1, ClassTNodPeriod, kNodDeclared, "Period" + IntToStr(k));
    // A child made after the agenda has started missed the start stage, so it is run by hand.
    // AddPeriod does the same.
    if (made != nullptr && HasStarted()) made->RunStage(kNodStageStart);
    if (auto* period = dynamic_cast<TNodPeriod*>(made)) periods_.push_back(period);
  }
  if (static_cast<int>(periods_.size()) > n) {
    // The free periods go from the end; the periods in use stay, even beyond the count.
    std::stable_partition(periods_.begin(), periods_.end(),
                          [](TNodPeriod* p) { return p->Status != kPeriodFree; });
    while (static_cast<int>(periods_.size()) > n && periods_.back()->Status == kPeriodFree) {
      DeleteChild(periods_.back());
      periods_.pop_back();
    }
  }
  count_per_ = static_cast<int8_t>(periods_.size());
}

// Gives the lowest number without a child, or 0 when the limit is reached. Nothing is created;
// AddPeriod does that with the number.
int TNodRessSetPointsPlannedList::NewPeriod() const {
  if (static_cast<int>(periods_.size()) >= MaxPeriods()) return 0;
  for (int n = 1; n <= MaxPeriods(); ++n)
    if (PeriodChild(n) == nullptr) return n;
  return 0;
}

// Takes over the period when the number exists and creates it otherwise; null for a number out of
// range or a failed creation. The configured limit is applied in NewPeriod, not here.
TNodPeriod* TNodRessSetPointsPlannedList::AddPeriod(int n) {
  if (n < 1 || n > kAgendaMaxPeriods) return nullptr;
  TNodPeriod* period = PeriodChild(n);
  if (period == nullptr) {
    TNod* made =
        DeclareNamedChild(kAgendaFirstPeriod + n - 1, ClassTNodPeriod, kNodDeclared, "Period" + IntToStr(n));
    if (made != nullptr && HasStarted()) made->RunStage(kNodStageStart);
    period = dynamic_cast<TNodPeriod*>(made);
  }
  if (period == nullptr) return nullptr;
  period->Status = kPeriodInUse;
  period->Type = kPeriodAdded;
  // An existing period may already be listed. A second entry would paint it twice and raise the
  // count.
  if (std::find(periods_.begin(), periods_.end(), period) == periods_.end()) periods_.push_back(period);
  count_per_ = static_cast<int8_t>(periods_.size());
  return period;
}

std::string TNodRessSetPointsPlannedList::GetChildName(int32_t id) const {
  // Both tables are indexed by the distance from their first id, so their order must follow the id
  // order exactly. A new id in either range needs its name at the same place.
  static constexpr const char* kNames[] = {"Value",    "Caption", "Index",  "CountVal",
                                           "CountPer", "Kind",    "Default"};
  static constexpr const char* kLater[] = {
      "FVPerm",          "FV",           "HasAnticipation", "AnticipationMode", "AdvTimeStart",
      "AdvTimeStop",     "AdvIndex",     "AdvCaption",      "AdvValue",         "Color",
      "ComputeDelayMax", "NbMaxPeriods", "PeriodEvt",       "HasToBeShown",     "ResetDefPeriod"};
  if (id >= kAgendaValue && id <= kAgendaDefault) return kNames[id - kAgendaValue];
  if (id >= kAgendaFVPerm && id <= kAgendaResetDefPeriod) return kLater[id - kAgendaFVPerm];
  // To agree with the names CreateInput and PeriodChild use, 41 and 58 must stay one below the
  // first input id and the first period id.
  if (id >= kAgendaFirstInput && id < kAgendaFirstInput + kAgendaMaxInputs) return "In" + IntToStr(id - 41);
  if (id >= kAgendaFirstPeriod && id < kAgendaFirstPeriod + kAgendaMaxPeriods)
    return "Period" + IntToStr(id - 58);
  return TNodRessScheduling::GetChildName(id);
}

// Answers reads of the agenda's properties from its fields. AdvTimeStart and AdvTimeStop are not
// among them: their minutes live in the pins, where Minutes reads them.
bool TNodRessSetPointsPlannedList::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kAgendaValue:
      ValueFromDouble(value, value_);
      return true;
    case kAgendaCaption:
      ValueFromStr(value, caption_);
      return true;
    case kAgendaIndex:
      ValueFromLong(value, index_);
      return true;
    case kAgendaCountVal:
      ValueFromSmall(value, count_val_);
      return true;
    case kAgendaCountPer:
      ValueFromSmall(value, count_per_);
      return true;
    case kAgendaKind:
      ValueFromStr(value, kind_);
      return true;
    case kAgendaDefault:
      ValueFromSmall(value, default_);
      return true;
    case kAgendaFVPerm:
      ValueFromBool(value, fv_perm_);
      return true;
    case kAgendaFV:
      ValueFromSmall(value, fv_);
      return true;
    case kAgendaHasAnticipation:
      ValueFromBool(value, has_anticipation_);
      return true;
    case kAgendaAnticipationMode:
      ValueFromSmall(value, anticipation_mode_);
      return true;
    case kAgendaAdvIndex:
      ValueFromLong(value, adv_index_);
      return true;
    case kAgendaAdvCaption:
      ValueFromStr(value, adv_caption_);
      return true;
    case kAgendaAdvValue:
      ValueFromDouble(value, adv_value_);
      return true;
    case kAgendaColor:
      ValueFromLong(value, color_);
      return true;
    case kAgendaComputeDelayMax:
      ValueFromLong(value, compute_delay_max_);
      return true;
    case kAgendaNbMaxPeriods:
      ValueFromSmall(value, nb_max_periods_);
      return true;
    case kAgendaHasToBeShown:
      ValueFromBool(value, has_to_be_shown_);
      return true;
    default:
      return TNodRessScheduling::GetChildValue(id, value);
  }
}

bool TNodRessSetPointsPlannedList::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kAgendaValue:
    case kAgendaCaption:
    case kAgendaAdvIndex:
    case kAgendaAdvCaption:
    case kAgendaAdvValue:
      // Reported as handled without storing anything, so a write from outside cannot replace a
      // computed output.
      return true;  // outputs of the agenda
    case kAgendaIndex:
      // Goes through SetIndex rather than a plain store, so that the set-point being left is
      // remembered as the previous one.
      SetIndex(ValueAsLong(value));
      return true;
    case kAgendaCountVal:
      // Stores the number alone; the pins follow when SetInputCount runs, as it does at start.
      StoreChildSmallClamped(*this, id, value, count_val_, 2, kAgendaMaxInputs);
      return true;
    case kAgendaCountPer:
      StoreChildSmallClamped(*this, id, value, count_per_, 1, static_cast<int8_t>(MaxPeriods()));
      return true;
    case kAgendaKind:
      StoreChildTruncated(*this, id, value, kind_, 127);
      return true;
    case kAgendaDefault:
      StoreChildSmallClamped(*this, id, value, default_, 0, kAgendaMaxInputs);
      return true;
    case kAgendaFVPerm:
      StoreChildBoolean(*this, id, value, fv_perm_);
      return true;
    case kAgendaFV:
      StoreChildSmall(*this, id, value, fv_);
      return true;
    case kAgendaHasAnticipation:
      StoreChildBoolean(*this, id, value, has_anticipation_);
      return true;
    case kAgendaAnticipationMode:
      StoreChildSmallClamped(*this, id, value, anticipation_mode_, 0, kAgendaMaxInputs);
      return true;
    case kAgendaColor: {
      TZODValue number;
      const std::string text = Trim(ValueAsStr(value));
      // A number is taken as it is and a text of digits is converted; other text goes to
      // ColorFromText together with the current colour.
      ValueFromLong(number, value.Kind != kKindString ? ValueAsLong(value)
                            : IsDigits(text)          ? StrToInt(text)
                                                      : ColorFromText(text, color_));
      StoreChildLong(*this, id, number, color_);
      return true;
    }
    case kAgendaComputeDelayMax:
      // Seconds, from 2 hours to 1 day: the longest time the timeline is used before Process
      // rebuilds it.
      StoreChildLongClamped(*this, id, value, compute_delay_max_, 7200, 86400);
      return true;
    case kAgendaNbMaxPeriods: {
      TZODValue number;
      const int32_t n = ValueAsLong(value);
      ValueFromSmall(number,
                     static_cast<int8_t>(n == 0 ? kAgendaMaxPeriods : std::clamp(n, 1, kAgendaMaxPeriods)));
      StoreChildSmall(*this, id, number, nb_max_periods_);
      return true;
    }
    case kAgendaHasToBeShown:
      StoreChildBoolean(*this, id, value, has_to_be_shown_);
      return true;
    default:
      return TNodRessScheduling::SetChildValue(id, value);
  }
}

void TNodRessSetPointsPlannedList::SetIndex(int number) {
  number = std::clamp(number, 0, kAgendaMaxInputs);
  // Before the start the number is just restored: no previous set-point is recorded and no change
  // is announced.
  if (!HasStarted()) {
    index_ = number;
    return;
  }
  if (number == index_) return;
  // Saved before the index changes and while value_ still belongs to the old set-point;
  // OnIndexChanged overwrites it later.
  previous_number_ = index_;
  previous_value_ = value_;
  index_ = number;
  ChildChanged(kAgendaIndex);
}

// On failure the caller's value is left untouched, which is why callers set it to 0 first when
// they need a defined result.
bool TNodRessSetPointsPlannedList::GetSetPointValue(int index, double& value) const {
  if (!ValidNumber(index)) return false;
  TNod* pin = ChildByIdOfClass(kAgendaFirstInput + index - 1, ClassTNodPropIO);
  if (pin == nullptr) return false;
  value = GetAsDouble(*pin);
  return true;
}

bool TNodRessSetPointsPlannedList::AgendaSetPointValue(int index, double& value) {
  return GetSetPointValue(index, value);
}

std::string TNodRessSetPointsPlannedList::GetSetPointCaption(int index) const {
  TNod* pin = index >= 1 && index <= kAgendaMaxInputs
                  ? ChildByIdOfClass(kAgendaFirstInput + index - 1, ClassTNodPropIO)
                  : nullptr;
  TNod* caption = pin != nullptr ? pin->FindChildByName(kAgendaCaptionChild) : nullptr;
  return caption != nullptr ? GetAsText(*caption) : "*" + GetText(kTextAgendaUndefined) + "*";
}

// ======== changes and the cycle

void TNodRessSetPointsPlannedList::OnIndexChanged() {
  // Stays 0 when the index names no valid set-point, so index 0 gives the value 0 and the
  // undefined caption.
  double v = 0;
  GetSetPointValue(index_, v);
  UpdateStringField(*this, kAgendaCaption, GetSetPointCaption(index_), caption_, kPinTextMax);
  UpdateDoubleField(*this, kAgendaValue, v, value_);
  if (Jrnl() != 0) WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, GetStatusText());
  // The state is a pulse: raised here for 2000 ms and lowered by Process once the timer has
  // expired.
  SetRawState(true);
  MsTimerArm(pulse_timer_, 2000);
}

void TNodRessSetPointsPlannedList::NodeChanged(TNod* node) {
  TNodRessScheduling::NodeChanged(node);
  // Changes below a child's own level, or before the start, stop here, so loading stored values
  // does not compute anything.
  if (node == nullptr || node == this || node->Parent() != this || !HasStarted()) return;
  const int32_t id = node->Id();
  if (id >= kAgendaFirstInput && id < kAgendaFirstInput + kAgendaMaxInputs) {
    // The timeline holds copies of the input values taken when it was computed, so a changed input
    // needs a rebuild, not just a new apply.
    ComputeInstructions(has_anticipation_);
    ApplyInstructions();
    return;
  }
  switch (id) {
    case kAgendaIndex:
      OnIndexChanged();
      return;
    case kAgendaDefault:
      // The default period carries the default set-point as a set-point of its own. It is restated
      // before the rebuild, since the timeline is painted from the periods.
      if (TNodPeriod* period = DefaultPeriod()) {
        double v = 0;
        GetSetPointValue(default_, v);
        const std::string text = GetText(kTextAgendaDefaultSetPoint);
        period->StartEventSetPoint(text, text, -1, default_, v);
      }
      ComputeInstructions(has_anticipation_);
      ApplyInstructions();
      return;
    case kAgendaFV:
      // A forced number takes effect at once, and the anticipated outputs follow it. Back at 0,
      // the entry now due in the timeline takes over again.
      if (fv_ != 0) {
        SetIndex(fv_);
        if (has_anticipation_) {
          adv_index_ = fv_;
          GetSetPointValue(fv_, adv_value_);
          adv_caption_ = GetSetPointCaption(fv_);
        }
      } else {
        ApplyInstructions();
        if (has_anticipation_) UpdateAnticipation();
      }
      if (Jrnl() != 0) WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, GetStatusText());
      return;
    case kAgendaHasAnticipation:
      for (int32_t pin = kAgendaAdvTimeStart; pin <= kAgendaAdvValue; ++pin)
        ShowIOPin(*this, pin, has_anticipation_);
      return;
    case kAgendaAnticipationMode:
      UpdateAnticipation();
      return;
    case kAgendaAdvTimeStart:
    case kAgendaAdvTimeStop: {
      const int32_t minutes = GetAsLong(*node);
      const int32_t held = std::clamp(minutes, 0, 1440);
      // Minutes of one day at most. Written back just when it was out of range, so the notice
      // raised by this write finds a value in range and does not write again.
      if (held != minutes) SetAsLong(*node, held);
      UpdateAnticipation();
      return;
    }
    case kAgendaResetDefPeriod:
      if (TNodPeriod* period = DefaultPeriod()) period->ResetPeriod();
      // Announcing the default set-point runs its case above, which puts it back into the emptied
      // period and rebuilds the timeline.
      ChildChanged(kAgendaDefault);
      return;
    default:
      return;
  }
}

void TNodRessSetPointsPlannedList::Process() {
  const int32_t now = NowUtc();
  // With a number forced and fv_perm_ false, the cycle leaves the timeline and the anticipation
  // alone; the pulse below is still ended.
  if (fv_perm_ || fv_ == 0) {
    // Within the horizon the existing timeline is good enough and is applied when its next change
    // is due; after it, the timeline is computed afresh.
    if (now < horizon_) {
      if (now >= next_apply_) ApplyInstructions();
    } else {
      ComputeInstructions(has_anticipation_);
      ApplyInstructions();
    }
    if (has_anticipation_ && now >= next_anticipation_) UpdateAnticipation();
  }
  if (RawState() && MsTimerExpired(pulse_timer_)) SetRawState(false);
}

// ======== the timeline

void TNodRessSetPointsPlannedList::AddInstructionRange(int32_t start, int32_t end, int number, double value) {
  start = std::max(start, NowLocal());
  const TInstruction fresh{start, value, number};
  size_t before = 0;
  bool has_resume = false;
  TInstruction resume;
  for (size_t i = 0; i < timeline_.size();) {
    TInstruction& p = timeline_[i];
    const int32_t next = i + 1 < timeline_.size() ? timeline_[i + 1].Time : kAgendaOpenEnd;
    // Taken before the branches, because they may move the entry to end or erase it, after which p
    // can no longer be asked.
    const bool last = p.Time >= end;
    if (p.Time < start) {
      before = i + 1;
      // This entry starts before the range and lasts beyond it, so its content is kept to be put
      // back at end.
      if (end < next) {
        resume = TInstruction{end, p.Value, p.Number};
        has_resume = true;
      }
      ++i;
    } else if (end < next) {
      // The range covers the beginning of this entry but not its end, so the entry now begins
      // where the range stops. Entries covered entirely are erased below.
      if (p.Time < end) p.Time = end;
      ++i;
    } else {
      timeline_.erase(timeline_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (last) break;
  }
  // When the entry before already has this content, it simply runs on through the range and a
  // second entry would say nothing new.
  const bool insert = before == 0 || !SameContent(timeline_[before - 1], fresh);
  if (insert) timeline_.insert(timeline_.begin() + static_cast<std::ptrdiff_t>(before), fresh);
  if (has_resume && !SameContent(resume, fresh) && end < kAgendaOpenEnd)
    timeline_.insert(timeline_.begin() + static_cast<std::ptrdiff_t>(before + (insert ? 1 : 0)), resume);
  const size_t follower = before + 1;
  // The entry behind the new one is dropped when it repeats the same content, as the new one then
  // lasts through it.
  if (insert && follower < timeline_.size() && SameContent(timeline_[follower], fresh))
    timeline_.erase(timeline_.begin() + static_cast<std::ptrdiff_t>(follower));
}

void TNodRessSetPointsPlannedList::ComputeInstructions(bool with_anticipation) {
  timeline_.clear();
  std::vector<TNodPeriod*> order = periods_;
  // Ascending order, because later painting covers earlier: the highest Priority value wins where
  // periods overlap.
  std::stable_sort(order.begin(), order.end(),
                   [](TNodPeriod* a, TNodPeriod* b) { return a->Priority < b->Priority; });
  const int32_t now = NowUtc();
  // Set before the early return, so an agenda without periods waits for the full delay instead of
  // computing again at each cycle.
  horizon_ = AddSaturated(now, compute_delay_max_);
  if (order.empty()) return;
  const int32_t now_local = NowLocal();
  auto value_of = [&](int number) {
    double v = 0;
    if (number > 0) GetSetPointValue(number, v);
    return v;
  };
  // A set-point that is not repeated: from its start for its Duration.
  auto paint_once = [&](const TNodPeriod& period, const TNodSetPoint& sp) {
    const int32_t start = period.OccurrenceStart(sp.StartOffset);
    // The saturating sum keeps a long duration from overflowing past the open end.
    const int32_t end = sp.Duration == kAgendaOpenEnd ? kAgendaOpenEnd : AddSaturated(start, sp.Duration);
    if (end < now_local || start >= AddSaturated(now_local, kAgendaHorizon) || sp.Index <= 0) return;
    AddInstructionRange(start, end, sp.Index, value_of(sp.Index));
  };
  bool first = true;
  for (TNodPeriod* period : order) {
    const bool is_first = first;
    // Cleared before the checks, so when the lowest period has ended or is empty, the next one
    // does not inherit its right to use index 0.
    first = false;
    if ((period->DateEnd != 0 && now >= period->DateEnd) || period->SetPoints().empty()) continue;
    const int32_t local_start = UtcToLocal(period->DateStart);
    const int32_t local_end = period->DateEnd == 0 || period->DateEnd == kAgendaOpenEnd
                                  ? kAgendaOpenEnd
                                  : UtcToLocal(period->DateEnd);
    for (TNodSetPoint* sp : period->SortedSetPoints()) {
      // Index 0 means no set-point and is accepted from the first period alone; in a later one it
      // would blank out what is already painted.
      if (sp->Index < 0 || (sp->Index == 0 && !is_first) || sp->Index > count_val_) continue;
      if (period->Rule() == nullptr || sp->StartOffset < 0) {
        paint_once(*period, *sp);
        continue;
      }
      int32_t start = 0;
      int32_t end = 0;
      // The limit of 1000 occurrences ends the loop even for a rule that keeps yielding new ones.
      for (int n = 1; n <= 1000 && period->NextOccurrence(*sp, n, now_local, start, end); ++n) {
        if (end < now_local) continue;
        start = std::max(start, now_local);
        if (start < local_start) {
          // An occurrence over before the period begins is skipped; one still running is cut to
          // the period's start. With a period from 08:00, an occurrence from 06:00 to 10:00 counts
          // from 08:00.
          if (end < local_start) continue;
          start = local_start;
        } else {
          end = std::min(end, local_end);
        }
        AddInstructionRange(start, end, sp->Index, value_of(sp->Index));
      }
    }
  }
  // Painted last, so the events cover the periods whatever their priority.
  if (TNodPeriodEvt* events = EventsPeriod())
    for (TNodSetPoint* sp : events->SortedSetPoints())
      if (sp->Index >= 1 && sp->Index <= count_val_) paint_once(*events, *sp);
  // Neighbours with the same content keep the first; two at the same time keep the second.
  std::vector<TInstruction> merged;
  for (const TInstruction& i : timeline_) {
    if (!merged.empty() && SameContent(merged.back(), i)) continue;
    if (!merged.empty() && merged.back().Time == i.Time) {
      merged.back() = i;
      continue;
    }
    merged.push_back(i);
  }
  timeline_.swap(merged);
  if (with_anticipation && timeline_.size() > 1) UpdateAnticipation();
}

void TNodRessSetPointsPlannedList::ApplyInstructions() {
  if (!fv_perm_ && fv_ != 0) return;
  const int32_t now = NowUtc();
  const int32_t now_local = NowLocal();
  // The fallback when no later moment is set below: try again in 5 seconds, for instance while the
  // first entry still lies ahead.
  next_apply_ = now + 5;
  TInstruction next_one;
  if (fv_ > 0)
    for (const TInstruction& i : timeline_)
      if (i.Time > now_local) {
        next_one = i;
        break;
      }
  bool due = false;
  TInstruction remembered;
  size_t k = 0;
  for (; k < timeline_.size() && timeline_[k].Time <= now_local; ++k) {
    remembered = timeline_[k];
    due = true;
    if (fv_ > 0 && !SameContent(timeline_[k], next_one)) {
      SetChildSmall(*this, kAgendaFV, 0);
      SetChildBoolean(*this, kAgendaFVPerm, false);
    }
  }
  if (fv_ == 0 && due) {
    SetIndex(remembered.Number);
    // SetIndex does nothing when the number is unchanged, yet its value may have changed with the
    // input, so value and caption are refreshed here too.
    UpdateDoubleField(*this, kAgendaValue, remembered.Value, value_);
    UpdateStringField(*this, kAgendaCaption, GetSetPointCaption(remembered.Number), caption_, kPinTextMax);
    // The loop stopped at the first entry still to come. With entries at 100, 200 and 300 and the
    // time at 250, the one at 200 applies and the next apply is at 300, converted to UTC.
    next_apply_ = k < timeline_.size() ? LocalToUtc(timeline_[k].Time) : kNever;
  }
  // Nothing to apply until the timeline is computed again.
  if (timeline_.empty()) next_apply_ = kNever;
}

int32_t TNodRessSetPointsPlannedList::Minutes(int32_t id) const {
  TNod* pin = ChildById(id);
  // A missing pin counts as 0 minutes.
  return pin != nullptr ? std::clamp<int32_t>(GetAsLong(*pin), 0, 1440) : 0;
}

// Finds the stretch of the chosen set-point that counts now, with its start and end both moved
// earlier. For set-point 2 from 08:00 to 18:00, 30 minutes ahead and 15 behind, the anticipated
// index is 2 from 07:30 to 17:45, then the number that follows at 18:00, and from 18:00 the
// current index.
void TNodRessSetPointsPlannedList::UpdateAnticipation() {
  const int32_t now_local = NowLocal();
  const int32_t ahead = Minutes(kAgendaAdvTimeStart) * 60;
  const int32_t behind = Minutes(kAgendaAdvTimeStop) * 60;
  const int mode = anticipation_mode_;
  next_anticipation_ = next_anticipation_ + 5;
  bool in_block = false;
  bool holds = false;
  bool found = false;
  const TInstruction* ended_by = nullptr;
  for (const TInstruction& i : timeline_) {
    if (!in_block) {
      if (i.Number == mode && i.Time - ahead <= now_local) {
        in_block = true;
        found = true;
      }
      continue;
    }
    // Entries with the chosen number but another value belong to the same stretch.
    if (i.Number == mode) continue;
    if (i.Time - behind > now_local) {
      holds = true;
      next_anticipation_ = LocalToUtc(i.Time - behind);
      break;
    }
    // The search goes on after a stretch has ended early, since the advance of a later one may
    // already have begun and then wins.
    in_block = false;
    ended_by = &i;
  }
  if (in_block) holds = true;  // the block runs to the end of the timeline
  int result = index_;
  if (holds) {
    result = mode;
  } else if (found && ended_by != nullptr && ended_by->Time > now_local) {
    result = ended_by->Number;
    next_anticipation_ = LocalToUtc(ended_by->Time);
  }
  adv_index_ = std::clamp(result, 0, kAgendaMaxInputs);
  // Without a valid number the last anticipated value and caption are kept; GetStateText checks
  // the number itself before showing them.
  if (ValidNumber(adv_index_)) {
    GetSetPointValue(adv_index_, adv_value_);
    adv_caption_ = GetSetPointCaption(adv_index_);
  }
}

// ======== scheduling slots, texts and kind

void TNodRessSetPointsPlannedList::SetAnticipation(int32_t minutes) {
  if (!has_anticipation_) return;
  if (TNod* pin = ChildById(kAgendaAdvTimeStart)) SetAsLong(*pin, minutes);
}

int TNodRessSetPointsPlannedList::AnticipationValue() {
  // Without anticipation the answer is -1, which differs from the valid number 0.
  // AnticipationIndex does the same.
  return has_anticipation_ ? anticipation_mode_ : -1;
}

int TNodRessSetPointsPlannedList::AnticipationIndex() {
  return has_anticipation_ ? adv_index_ : -1;
}

std::string TNodRessSetPointsPlannedList::SetPointText(int number, double value) const {
  if (!ValidNumber(number)) return "*" + GetText(kTextAgendaUndefined) + "*";
  return GetSetPointCaption(number) + " = " + FloatToStr(value);
}

std::string TNodRessSetPointsPlannedList::GetStateText() {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  args[0] = SetPointText(index_, value_);
  if (fv_ > 0) args[0] += " (" + GetText(kTextAgendaForced) + ")";
  if (has_anticipation_) {
    args[0] += " [" + GetText(kTextAgendaAnticipated) + ":";
    args[0] += ValidNumber(adv_index_) ? GetSetPointCaption(adv_index_) + "=" + FloatToStr(adv_value_)
                                       : "*" + GetText(kTextAgendaUndefined) + "*";
    args[0] += "]";
  }
  args[1] = SetPointText(previous_number_, previous_value_);
  const int32_t now_local = NowLocal();
  const TInstruction* next = nullptr;
  for (const TInstruction& i : timeline_)
    if (i.Time > now_local) {
      next = &i;
      break;
    }
  // A timeline with a single entry has no change to announce, so the next set-point is shown as
  // not computed.
  args[2] = timeline_.size() <= 1 || next == nullptr ? "*" + GetText(kTextAgendaNotComputed) + "*"
                                                     : SetPointText(next->Number, next->Value);
  return ExpandTemplate(kind_, args);
}

void TNodRessSetPointsPlannedList::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextPlanRessCategory;
}
