/*
 * Wraps a schedule node in a resource that publishes the schedule's output level. The create stage
 * builds the pins, and the schedule itself is the pin kPlanRessIndex, kept in schedule_ and made
 * of the class that the kind's ScheduleClass names. A change of that pin arrives in NodeChanged,
 * which announces the caption and value, journals the change and sets the state; the texts are
 * computed from the level entry at each read. Operator edits take another way: Process polls the
 * schedule's edited mark, journals it if wanted and clears it.
 */
#include "services/schedules/schedule_resources.h"

#include <algorithm>

#include "functions/formula/function_hooks.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/schedule_resource_texts.h"
#include "services/schedules/schedule_sprite.h"
#include "services/schedules/year_schedule.h"

ORVO_NOD_CLASS_DEFINE(TNodRessScheduling, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessPlanning, TNodRessScheduling, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessPlanningQ, TNodRessPlanning,
                      NodInfo(kKindBoolean, 340, kIconRess, kTextPlanRessDailyClass));
ORVO_NOD_CLASS_DEFINE(TNodRessPlanningH, TNodRessPlanning,
                      NodInfo(kKindBoolean, 341, kIconRess, kTextPlanRessWeeklyClass));
ORVO_NOD_CLASS_DEFINE(TNodRessPlanningA, TNodRessPlanning,
                      NodInfo(kKindBoolean, 351, kIconRess, kTextPlanRessYearlyClass));

namespace {

// The formulas' GetMonthPA and SetMonthPA reach a yearly schedule resource through these.
std::string GetMonthPlan(TNod& node, std::string_view month) {
  // The hook takes a plain TNod, so the class is tested here; a node of another class gets an
  // empty text.
  auto* resource = dynamic_cast<TNodRessPlanningA*>(&node);
  return resource != nullptr ? resource->GetMonthDayTypes(month) : std::string();
}
bool SetMonthPlan(TNod& node, std::string_view month, std::string_view value) {
  auto* resource = dynamic_cast<TNodRessPlanningA*>(&node);
  return resource != nullptr && resource->SetMonthDayTypes(month, value);
}
// The initializer of this constant does the installing; the comma operators drop the results of
// Install and leave true as the value.
const bool MonthPlanHooksInstalled =
    (MonthPlanHooks.Get.Install(&GetMonthPlan), MonthPlanHooks.Set.Install(&SetMonthPlan), true);

// A month key "MMYY": the month (1..12) and the year since 2000 (7..49); false when it is none.
bool ParseMonthKey(std::string_view key, int& month, int& year) {
  // The digit test must come first, as the arithmetic relies on characters '0' to '9'. "0324"
  // gives month 3 and year 24, while "1324" is refused for its month. Both outputs are already
  // written when the range test fails, so callers must go by the result.
  if (key.size() != 4 || !IsDigits(key)) return false;
  month = (key[0] - '0') * 10 + (key[1] - '0');
  year = (key[2] - '0') * 10 + (key[3] - '0');
  return month >= 1 && month <= 12 && year >= kYearTableFirst && year <= kYearTableLast;
}

}  // namespace

// ======== the scheduling base

void TNodRessScheduling::SetAnticipation(int32_t) {}
// Levels count from 0, so -1 cannot be mistaken for one.
int TNodRessScheduling::AnticipationValue() {
  return -1;
}
int TNodRessScheduling::AnticipationIndex() {
  return -1;
}

// ======== the schedule resource

std::string TNodRessPlanning::EntryCaption(std::string_view entry) {
  return GetField(entry, 1, '=');
}

std::string TNodRessPlanning::EntryValue(std::string_view entry) {
  // An entry without "=" is all caption. That case is answered here, so the result does not depend
  // on what GetField gives for a missing second field. "Jour=20" gives "20".
  return entry.find('=') == std::string_view::npos ? std::string() : GetField(entry, 2, '=');
}

void TNodRessPlanning::HandleStage(uint8_t stage) {
  // The kind options are set before the base class handles the create stage, so they already hold
  // while it runs; the pins are made after it.
  if (stage == kNodStageCreate) SetKindOptions(kSingleEventJournal | kNoDelays | kSmallScreenCommands);
  TNodRessScheduling::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      ActivationText = kTextPlanRessActivation;
      GetOrCreateIOPin(*this, kPlanRessAdvTimeStart, ClassTNodPropIOInInteger, 6, false, true,
                       "AdvTimeStart");
      GetOrCreateIOPin(*this, kPlanRessAdvTimeStop, ClassTNodPropIOInInteger, 9, false, true, "AdvTimeStop");
      // The schedule is owned as a pin like the others. The cast leaves schedule_ null if the node
      // is no TNodPlanning, which is why the methods below test it.
      schedule_ = dynamic_cast<TNodPlanning*>(
          GetOrCreateIOPin(*this, kPlanRessIndex, ScheduleClass(), 6, true, true, "Index"));
      GetOrCreateIOPin(*this, kPlanRessCaption, ClassTNodPropIOOutVirtualString, 9, true, false, "Caption");
      GetOrCreateIOPin(*this, kPlanRessValue, ClassTNodPropIOOutVirtualString, 12, true, false, "Value");
      GetOrCreateIOPin(*this, kPlanRessAdvIndex, ClassTNodPropIOOutVirtualInteger, 15, false, true,
                       "AdvIndex");
      GetOrCreateIOPin(*this, kPlanRessAdvCaption, ClassTNodPropIOOutVirtualString, 18, false, true,
                       "AdvCaption");
      GetOrCreateIOPin(*this, kPlanRessAdvValue, ClassTNodPropIOOutVirtualString, 21, false, true,
                       "AdvValue");
      // Declares the ids 43 to 47 as one run of booleans; an id inserted between them would become
      // a boolean property too.
      for (int32_t id = kPlanRessOneShotMode; id <= kPlanRessValueChanged; ++id)
        DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      break;
    case kNodStageStart:
      ConfigureIOPin(*this, kPlanRessIndex, true, true, 6);
      break;
    default:
      break;
  }
}

std::string TNodRessPlanning::GetChildName(int32_t id) const {
  // Indexed by id minus 35, so the order must follow the child ids: id 37 reads entry 2, "Index".
  // A new id needs its name at the same place, and the upper bound of the test below moved with
  // it.
  static constexpr const char* kNames[] = {"AdvTimeStart", "AdvTimeStop", "Index",          "Caption",
                                           "Value",        "AdvIndex",    "AdvCaption",     "AdvValue",
                                           "OneShotMode",  "OneShotMA",   "OneShotUserChg", "OneShotWitness",
                                           "ValueChanged"};
  if (id >= kPlanRessAdvTimeStart && id <= kPlanRessValueChanged) return kNames[id - kPlanRessAdvTimeStart];
  return TNodRessScheduling::GetChildName(id);
}

std::string TNodRessPlanning::CurrentEntry() const {
  return schedule_ != nullptr ? schedule_->GetLevelEntry(schedule_->OutputLevel()) : std::string();
}

bool TNodRessPlanning::GetChildValue(int32_t id, TZODValue& value) {
  // Two cases below share this entry. It belongs to the anticipated level (AdvMode), whereas
  // CurrentEntry takes the output level.
  const std::string anticipated =
      schedule_ != nullptr ? schedule_->GetLevelEntry(schedule_->AdvMode()) : std::string();
  switch (id) {
    case kPlanRessCaption:
      ValueFromStr(value, EntryCaption(CurrentEntry()));
      return true;
    case kPlanRessValue:
      ValueFromStr(value, EntryValue(CurrentEntry()));
      return true;
    case kPlanRessAdvIndex:
      // Without a schedule this reads 0, unlike AnticipationIndex, which answers -1 in that case.
      ValueFromLong(value, schedule_ != nullptr ? schedule_->AdvMode() : 0);
      return true;
    case kPlanRessAdvCaption:
      ValueFromStr(value, EntryCaption(anticipated));
      return true;
    case kPlanRessAdvValue:
      ValueFromStr(value, EntryValue(anticipated));
      return true;
    case kPlanRessOneShotMode:
      ValueFromBool(value, one_shot_mode_);
      return true;
    case kPlanRessOneShotMA:
      ValueFromBool(value, one_shot_ma_);
      return true;
    case kPlanRessOneShotUserChg:
      ValueFromBool(value, one_shot_user_chg_);
      return true;
    case kPlanRessOneShotWitness:
      ValueFromBool(value, one_shot_witness_);
      return true;
    case kPlanRessValueChanged:
      ValueFromBool(value, value_changed_);
      return true;
    default:
      return TNodRessScheduling::GetChildValue(id, value);
  }
}

bool TNodRessPlanning::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    // Returning true without storing anything ends the write here, so it does not go on to the
    // base class.
    case kPlanRessCaption:
    case kPlanRessValue:
    case kPlanRessAdvIndex:
    case kPlanRessAdvCaption:
    case kPlanRessAdvValue:
      return true;  // computed from the schedule
    case kPlanRessOneShotMode:
      StoreChildBoolean(*this, id, value, one_shot_mode_);
      return true;
    case kPlanRessOneShotMA:
      StoreChildBoolean(*this, id, value, one_shot_ma_);
      return true;
    case kPlanRessOneShotUserChg:
      StoreChildBoolean(*this, id, value, one_shot_user_chg_);
      return true;
    case kPlanRessOneShotWitness:
      // Stored first, because the kind options are then derived from the member. The flag is the
      // inverse of the option: switching the option on clears kNoCycleJournal, switching it off
      // sets it.
      StoreChildBoolean(*this, id, value, one_shot_witness_);
      // Without the option the witness writes no journal events.
      if (one_shot_witness_) {
        SetKindOptions(KindOptions() & ~static_cast<uint32_t>(kNoCycleJournal));
      } else {
        AddKindOptions(kNoCycleJournal);
      }
      return true;
    case kPlanRessValueChanged:
      StoreChildBoolean(*this, id, value, value_changed_);
      return true;
    default:
      return TNodRessScheduling::SetChildValue(id, value);
  }
}

void TNodRessPlanning::NodeChanged(TNod* node) {
  // Just the direct children are handled below; null, the resource itself and deeper nodes go to
  // the base class.
  if (node == nullptr || node == this || node->Parent() != this) {
    TNodRessScheduling::NodeChanged(node);
    return;
  }
  switch (node->Id()) {
    case kPlanRessAdvTimeStart:
    case kPlanRessAdvTimeStop: {
      // A linked input sets the schedule's time; unlinked, the time is edited on the schedule itself.
      auto* input = dynamic_cast<TNodPropIOInInteger*>(node);
      if (input == nullptr || !input->IsLinked() || schedule_ == nullptr) break;
      // The linked value is brought into 0..kPlanningMinutesMax before it reaches the schedule, so
      // a link that delivers -5 sets 0.
      SetChildLong(*schedule_,
                   node->Id() == kPlanRessAdvTimeStart ? kPlanningAdvTimeStart : kPlanningAdvTimeStop,
                   std::clamp(input->GetValue(), 0, kPlanningMinutesMax));
      break;
    }
    case kPlanRessIndex: {
      // Caption and value are computed at each read and have no stored copy whose change could be
      // noticed, so a new level has to be announced for both.
      ChildChanged(kPlanRessValue);
      ChildChanged(kPlanRessCaption);
      const int level = schedule_ != nullptr ? schedule_->OutputLevel() : 0;
      if (one_shot_mode_)
        WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0,
                          GetText(kTextPlanRessPeriodChange) + ": " + CurrentEntry());
      // Any level above 0 means on. Going from level 1 to 2 therefore leaves the state on,
      // although the period change was journalled above.
      SetRawState(level != 0);
      break;
    }
    default:
      TNodRessScheduling::NodeChanged(node);
      break;
  }
}

void TNodRessPlanning::Process() {
  // Each cycle (also the one a page runs while it serves a request): the edit journal.
  CheckEdited();
}

void TNodRessPlanning::CheckEdited() {
  // The mark is polled, not signalled: it stays set until a cycle finds it, and the clearing at
  // the end keeps one edit from being journalled again in the next cycle.
  if (schedule_ == nullptr || !schedule_->EditedByOperator()) return;
  if (one_shot_user_chg_) {
    std::string text = GetText(kTextPlanRessModifiedBy);
    const THTMLBuffer* page = CurrentPageBuffer;
    // The user of the page being served takes precedence over the recorded one; outside a request
    // there is no page and the recorded serial number decides.
    TUserAccount* session_user = page != nullptr ? AsUserAccount(page->User) : nullptr;
    // Serial number 0 means that no editor was recorded, so the search is skipped.
    TNod* editor = schedule_->EditingUser() != 0 ? FindBySerial(Root(), schedule_->EditingUser()) : nullptr;
    TUserAccount* recorded = AsUserAccount(editor);
    if (session_user != nullptr) {
      text += ": " + session_user->Identity();
    } else if (recorded != nullptr) {
      text += ": " + recorded->Identity();
    } else {
      // No editor recorded, or no user with the recorded serial number any more.
      text += " " + GetText(kTextPlanRessExternalSource);
    }
    WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, text);
  }
  // Cleared even when the option is off, so that switching it on later does not journal an old
  // edit.
  schedule_->ClearEdited();
}

// ---- what the schedule asks of its owner

void TNodRessPlanning::WriteForcingEvent(std::string_view text) {
  WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, text);
}

void TNodRessPlanning::ShowAnticipationPins(bool shown) {
  for (int32_t id : {kPlanRessAdvTimeStart, kPlanRessAdvTimeStop, kPlanRessAdvIndex, kPlanRessAdvCaption,
                     kPlanRessAdvValue})
    ShowIOPin(*this, id, shown);
}

// These three are derived from AdvMode in GetChildValue, so the schedule has to report a new
// anticipated level for them to be announced.
void TNodRessPlanning::AnticipatedLevelChanged(TNodPlanning&) {
  ChildChanged(kPlanRessAdvIndex);
  ChildChanged(kPlanRessAdvCaption);
  ChildChanged(kPlanRessAdvValue);
}

// ---- the anticipation interface

void TNodRessPlanning::SetAnticipation(int32_t minutes) {
  // Writes the same schedule property as a linked AdvTimeStart input does in NodeChanged; the last
  // writer wins.
  if (schedule_ != nullptr) SetChildLong(*schedule_, kPlanningAdvTimeStart, minutes);
}

int TNodRessPlanning::AnticipationValue() {
  return schedule_ != nullptr ? schedule_->AdvPeriod() : -1;
}

int TNodRessPlanning::AnticipationIndex() {
  return schedule_ != nullptr ? schedule_->AdvMode() : -1;
}

// ---- states and pictures

std::string TNodRessPlanning::GetStateText() {
  // A level entry "Jour=20" that is forced with automatic return ends as "Jour=20 (Manuel, retour
  // auto)". The anticipation part is added independently, so both brackets can appear.
  // CurrentEntry copes with a missing schedule, hence the test comes after this line.
  std::string text = GetText(kTextPeriod) + ": " + CurrentEntry();
  if (schedule_ == nullptr) return text;
  if (schedule_->Manual() != kPlanningAutomatic) {
    text += " (" + GetText(kTextPlanRessManual);
    if (schedule_->ReturnAuto()) text += ", " + GetText(kTextPlanRessAutoReturn);
    text += ")";
  }
  if (schedule_->Advance())
    text += " (" + GetText(kTextPlanRessAnticipated) + ": " + schedule_->GetLevelEntry(schedule_->AdvMode()) +
            ")";
  return text;
}

void TNodRessPlanning::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpritePlanning*>(Sprite());
  if (sprite == nullptr || schedule_ == nullptr) return;
  // Fetched once, so that caption and value come from the same level.
  const std::string entry = CurrentEntry();
  RenderScheduleSprite(page, *sprite, EntryCaption(entry), EntryValue(entry), schedule_->Manual(),
                       schedule_->OutputLevel(), schedule_);
}

const TNodClass* TNodRessPlanning::GetSpriteClass() const {
  return &ClassTNodSpritePlanning;
}

void TNodRessPlanning::OnPageService(THTMLBuffer& page, TRessPageService& service) {
  if (schedule_ == nullptr) {
    TNodRessScheduling::OnPageService(page, service);
    return;
  }
  TActorCall call;
  // The kind passes over as a number, so the page service kinds and the kActCall constants must
  // agree in value.
  call.Kind = static_cast<uint8_t>(service.Kind);
  call.Permission[0] = page.WritePermission ? 1 : 0;
  schedule_->AnswerActorCall(call);
  // Set whatever the schedule did with the call, so a kind it ignores counts as handled too.
  service.Handled = true;
}

void TNodRessPlanning::GetKindRecord(TKindRecord& record) {
  // Has to come first, since the category and picture set afterwards replace what the base filled
  // in.
  FillKindRecordBase(record);
  record.CategoryText = kTextPlanRessCategory;
  record.Picture = KindPicture();
}

void TNodRessPlanning::AdjustPictureSize(TKindRecord& record) {
  // The same condition as in GetCurrentPicture; the two must stay in step, or the grid size would
  // belong to the other picture.
  const bool anticipating = schedule_ != nullptr && schedule_->Advance();
  record.GridWidth = anticipating ? 27 : 20;
  record.GridHeight = anticipating ? 23 : 20;
}

uint32_t TNodRessPlanning::GetCurrentPicture() {
  return schedule_ != nullptr && schedule_->Advance() ? AnticipationPicture() : KindPicture();
}

void TNodRessPlanning::GetPopupSize(int32_t& width, int32_t& height) {
  // The base supplies both sizes; its height is kept and just the width is replaced.
  TNodRessScheduling::GetPopupSize(width, height);
  width = 835;
}

bool TNodRessPlanning::GetManualState(bool& manual) {
  // The answer lies in the argument, false without a schedule; the result is true either way.
  manual = schedule_ != nullptr && schedule_->Manual() != kPlanningAutomatic;
  return true;
}

void TNodRessPlanning::WriteSmallScreenFields(THTMLBuffer& page) {
  if (schedule_ == nullptr) return;
  // WriteForcingControls gets no page argument, so this page is made the current one for as long
  // as the scope lives.
  TCurrentPageScope scope(&page);
  schedule_->WriteForcingControls();
}

char TNodRessPlanning::GetStateChar() {
  return Witness() ? 'P' : '.';
}

std::string TNodRessPlanning::GetShortStatus() {
  // The caption takes 13 places, the colon one and the level two, 16 in all: "Réduit" at level 2
  // gives "Reduit", seven blanks, then ": 2". The last cut holds the limit if a level needs more
  // digits.
  const std::string caption = PadRight(CutText(StripAccents(EntryCaption(CurrentEntry())), 13), 13);
  const int level = schedule_ != nullptr ? schedule_->OutputLevel() : 0;
  return CutText(caption + ":" + PadLeft(IntToStr(level), 2, ' '), 16);
}

// ======== the kinds

const TNodClass& TNodRessPlanningQ::ScheduleClass() const {
  return ClassTNodPlanningDay;
}
uint32_t TNodRessPlanningQ::KindPicture() const {
  return kPicPlanRessDaily;
}
uint32_t TNodRessPlanningQ::AnticipationPicture() const {
  return kPicPlanRessAnticipation;
}

const TNodClass& TNodRessPlanningH::ScheduleClass() const {
  return ClassTNodPlanningWeek;
}
uint32_t TNodRessPlanningH::KindPicture() const {
  return kPicPlanRessWeekly;
}
uint32_t TNodRessPlanningH::AnticipationPicture() const {
  return kPicPlanRessAnticipation;
}

const TNodClass& TNodRessPlanningA::ScheduleClass() const {
  // Asked by the base HandleStage while it creates the pins, before the yearly part of the create
  // stage runs. YearSchedule relies on this class.
  return ClassTNodPlanningYear;
}
uint32_t TNodRessPlanningA::KindPicture() const {
  return kPicPlanRessYearly;
}
uint32_t TNodRessPlanningA::AnticipationPicture() const {
  return kPicPlanRessAnticipation;
}

void TNodRessPlanningA::HandleStage(uint8_t stage) {
  // The base goes first and creates the pins and the year schedule; the yearly additions are
  // needed at the create stage alone.
  TNodRessPlanning::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kPlanRessYearModified, ClassTNodPropVirtualShort, kNodDeclared, 0);
  ExtraTabText1 = kTextPlanRessYears;
  ExtraTabText2 = kTextPlanRessTypicalDays;
}

std::string TNodRessPlanningA::GetChildName(int32_t id) const {
  if (id == kPlanRessYearModified) return "YearModified";
  return TNodRessPlanning::GetChildName(id);
}

bool TNodRessPlanningA::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kPlanRessYearModified) return TNodRessPlanning::GetChildValue(id, value);
  ValueFromShort(value, year_modified_);
  return true;
}

bool TNodRessPlanningA::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kPlanRessYearModified) return TNodRessPlanning::SetChildValue(id, value);
  StoreChildShort(*this, id, value, year_modified_);
  return true;
}

TNodPlanningYear* TNodRessPlanningA::YearSchedule() const {
  // Gives null both for a missing schedule and for one of another class, so callers need a single
  // test.
  return dynamic_cast<TNodPlanningYear*>(schedule_);
}

std::string TNodRessPlanningA::GetMonthDayTypes(std::string_view key) const {
  int month = 0, year = 0;
  const TNodPlanningYear* schedule = YearSchedule();
  if (schedule == nullptr || !ParseMonthKey(key, month, year)) return std::string();
  // The calendar functions take the full year, the schedule's table the year since 2000. Key
  // "0224" means year 24 and February 2024, so 29 digits come out.
  const int first = DayOfYearYMD(2000 + year, month, 1);
  const int days = DaysInMonth(2000 + year, month);
  std::string out;
  // The mask keeps the index within the sixteen digits.
  for (int d = 0; d < days; ++d) out += kHexDigits[schedule->DayTypeAt(year, first + d) & 0x0F];
  return out;
}

bool TNodRessPlanningA::SetMonthDayTypes(std::string_view key, std::string_view text) {
  int month = 0, year = 0;
  TNodPlanningYear* schedule = YearSchedule();
  // Each refusal comes before the first write, which is what lets false mean that nothing changed.
  // "F" is turned down although it is hexadecimal, leaving the day types 0 to 14.
  if (schedule == nullptr || !ParseMonthKey(key, month, year) || text.empty() || !IsHexText(text) ||
      text.find_first_of("fF") != std::string_view::npos)
    return false;
  const int first = DayOfYearYMD(2000 + year, month, 1);
  // The text "12" sets days 1 and 2 and leaves the rest of the month. Digits beyond the month's
  // end are ignored, but they had to pass the test above as well.
  const size_t days = std::min<size_t>(text.size(), static_cast<size_t>(DaysInMonth(2000 + year, month)));
  for (size_t d = 0; d < days; ++d)
    schedule->SetDayTypeAt(year, first + static_cast<int>(d), DecodeHexDigit(text[d], kHexAnyCase));
  return true;
}
