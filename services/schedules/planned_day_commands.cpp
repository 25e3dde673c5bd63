/*
 * Connects planned commands for day tables to a daily schedule resource. ApplyCommand stores a
 * received table and level in an entry of the companion's value area. The resource's GetPTCPeriod
 * then hands the present state to Poll and, when an entry is due, writes its table and level into
 * the schedule. The list and state writers report that same present state, kept from the last
 * Poll. The resource can also draw a planned entry as a page, through a temporary day schedule
 * that is destroyed at the end.
 */
#include "services/schedules/planned_day_commands.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/schedule_resource_texts.h"
#include "services/schedules/schedule_resources.h"

ORVO_NOD_CLASS_DEFINE(TNodPTC_PlanningQ, TNodPTC, NodInfo(kKindBoolean, 723, kNodDefaultIcon, 979204));

namespace {

constexpr size_t kPTCDayElement = kDayTableBytes;                 // 48 bytes per entry
constexpr size_t kPTCLevelOffset = kPTCDayElement * kPTCEntries;  // the level bytes after the tables
constexpr size_t kPTCLabelsMax = 255;
constexpr int kPTCDayDigits = 96;
constexpr int32_t kPicAutomaticState = 902105;
constexpr int kAutomaticPalette = 22;
constexpr int32_t kDayCmdActorBase = 900;

}  // namespace

void TNodPTC_PlanningQ::SetUpCommands() {
  // The element size and entry count given here must agree with kPTCLevelOffset, or the level
  // bytes would overlap the tables.
  SetKind(kPTCKindPlanning, kPTCDayElement, kPTCEntries);
}

void TNodPTC_PlanningQ::Describe(std::string_view title, std::string_view level_labels) {
  DescribeText(title_, title, 255, false);
  DescribeText(labels_, level_labels, kPTCLabelsMax, false);
  UpdateActiveBit();
}

// level and day work in both directions: the caller passes the present state, and a true result
// replaces both with those of the due command. On false they stay as passed.
bool TNodPTC_PlanningQ::Poll(int quality, int& level, std::string& day, int max_length) {
  // Only a change of the day table stamps the time of change; a change of the level renews the state.
  if (level != level_) {
    level_ = level;
    MarkStateChanged();
  }
  const bool changed = day != day_;
  day_ = day;
  const int entry = TakePoll(quality, changed, changed_);
  if (entry == 0) return false;
  // A negative limit counts as 0, since the conversion to an unsigned size would otherwise make it
  // huge.
  day = CutText(CommandValueText(entry), static_cast<size_t>(std::max(max_length, 0)));
  level = CommandLevel(entry);
  return true;
}

// Entries count from 1, so entry 1 has its level in the first byte after the tables. An entry out
// of range gives 0, which is also a valid level, so callers check the range themselves where it
// matters.
uint8_t TNodPTC_PlanningQ::CommandLevel(int entry) const {
  if (entry < 1 || entry > EntryCount()) return 0;
  return ValueArea()[kPTCLevelOffset + static_cast<size_t>(entry - 1)];
}

// An entry without storage gives an empty text rather than 96 zeros; GetPTCPeriod leaves the
// schedule's table alone for an empty text.
std::string TNodPTC_PlanningQ::CommandValueText(int entry) {
  const uint8_t* p = EntryValue(entry);
  if (p == nullptr) return std::string();
  TDayTable table{};
  std::copy(p, p + kPTCDayElement, table.begin());
  return PlanningDayToHex(table);
}

void TNodPTC_PlanningQ::WriteCommandList(std::string& out) {
  AppendDescriptionLine(out, IntToStr(level_), PTCUnit(0, 3, 8), labels_);
  AppendDescriptionLine(out, day_, PTCUnit(0, 1, 7), "");
  AppendDescriptionLine(out, TimeToShortText(changed_), PTCTimeUnit(), "");
  AppendDescriptionLine(out, "", PTCUnit(0, 6, 7), "");
  AppendDescriptionLine(out, "", PTCUnit(0, 6, 8), labels_);
}

// The five fields follow the order of the five lines in WriteCommandList. The last two have no
// present value and stay empty, so that the positions still match.
void TNodPTC_PlanningQ::WriteCommandState(std::string& out) {
  AppendRecordField(out, IntToStr(level_));
  AppendRecordField(out, day_);
  AppendRecordField(out, TimeToShortText(changed_));
  AppendRecordEmpty(out);
  AppendRecordEmpty(out);
}

int TNodPTC_PlanningQ::ApplyCommand(int32_t time, int32_t number, std::string_view body) {
  const std::vector<std::string> fields = ReadRecordFields(body);
  const std::string day = fields.size() >= 5 ? fields[4] : std::string();
  const std::string level = fields.size() >= 6 ? fields[5] : std::string();
  // Refused before PlanCommand is called, so that an empty command does not reach the planning
  // step.
  if (day.empty() && level.empty()) return kPTCRefused;
  int entry = 0;
  const int result = PlanCommand(time, number, entry);
  // For a result other than kPTCPlanned nothing is written to the value area.
  if (result != kPTCPlanned) return result;
  const TDayTable table = PlanningDayFromText(day);
  std::copy(table.begin(), table.end(), EntryValue(entry));
  // The clamp makes the number fit its byte: 300 is stored as 255, -3 as 0.
  ValueArea()[kPTCLevelOffset + static_cast<size_t>(entry - 1)] =
      level.empty() ? kPTCNoLevel : static_cast<uint8_t>(std::clamp(StrToInt(level), 0, 255));
  return result;
}

// ======== the daily schedule resource's planned commands

namespace {

// Null when the resource has no companion or one of another class; the callers test for it.
TNodPTC_PlanningQ* DayCompanion(const TNodRess& resource) {
  return dynamic_cast<TNodPTC_PlanningQ*>(resource.PTCompanion());
}

}  // namespace

bool TNodRessPlanningQ::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  commandable = true;
  return class_id == kPTClassPlanningQ;
}

// Hands over the labels as they are at this moment; the companion keeps them for its description
// lines.
void TNodRessPlanningQ::PTCInit(TNod& companion) {
  auto* day = dynamic_cast<TNodPTC_PlanningQ*>(&companion);
  if (day != nullptr && schedule_ != nullptr) day->Describe("", schedule_->LevelLabelList());
}

// The polling is done as a side effect of asking for the period, and the same period comes back on
// every path, even when there is nothing to poll.
int32_t TNodRessPlanningQ::GetPTCPeriod() {
  TNodPTC_PlanningQ* companion = DayCompanion(*this);
  auto* schedule = dynamic_cast<TNodPlanningDay*>(schedule_);
  if (companion == nullptr || schedule == nullptr || schedule->Day() == nullptr) return 10;
  int level = schedule->OutputLevel();
  std::string day = schedule->Day()->GetHexText();
  if (companion->Poll(GetPTCQuality(), level, day, kPTCDayDigits)) {
    if (!day.empty()) schedule->Day()->SetTable(PlanningDayFromText(day));
    // The table is already in place when the forcing is set, so the evaluation it triggers sees
    // the new plan. A level of 254 passes neither test and leaves the forcing as it is.
    if (level == kPlanningAutomatic || level < kPlanningMaxLevels)
      SetChildLong(*schedule, kPlanningManual, level);
  }
  return 10;
}

uint8_t TNodRessPlanningQ::GetPTCQuality() {
  // A missing schedule is reported like an automatic one, with 1.
  return schedule_ != nullptr && schedule_->Manual() != kPlanningAutomatic ? 8 : 1;
}

bool TNodRessPlanningQ::HasPTCommands() {
  return DayCompanion(*this) != nullptr;
}

void TNodRessPlanningQ::WritePTCommandGrid(THTMLBuffer& page) {
  TNodRessPlanning::WritePTCommandGrid(page);
}

void TNodRessPlanningQ::WritePTCommandState(THTMLBuffer& page, int32_t entry) {
  TNodPTC_PlanningQ* companion = DayCompanion(*this);
  if (companion == nullptr || schedule_ == nullptr || entry < 1 || entry > kPTCEntries) return;
  // A temporary day schedule shows the planned table with the resource's levels; it goes afterwards.
  auto* shown = dynamic_cast<TNodPlanningDay*>(
      DeclareNamedChild(kPlanRessDayCmd, ClassTNodPlanningDay, kNodBuiltIn, "_DayCmd"));
  if (shown == nullptr) return;
  int count = 0;
  for (int n = 0; n < kPlanningMaxLevels; ++n) {
    const std::string text = schedule_->GetLevelEntry(n);
    if (text.empty()) continue;
    // A schedule starts with the two levels of CreateProperties, so nodes are added from the third
    // on. The node must exist before its label and color are set.
    if (shown->Level(count) == nullptr) shown->AddOrRemoveLevel("", true);
    shown->SetLevelLabel(count, text);
    if (TNodPlanningPeriod* level = shown->Level(count)) level->SetColor(schedule_->LevelColor(n));
    ++count;
  }
  if (shown->Day() != nullptr)
    shown->Day()->SetTable(PlanningDayFromText(companion->CommandValueText(entry)));
  TCurrentPageScope scope(&page);
  const uint8_t level = companion->CommandLevel(entry);
  // The start tag of the cell is left open; each branch below closes it, with a background color
  // or without.
  page.Write("<table><tr><td");
  if (level == kPlanningAutomatic) {
    page.Write(" style=\"background-color:" + PaletteColor(kAutomaticPalette) + "\">");
    page.WriteLibImage(kPicAutomaticState, "");
    page.Write("&nbsp;");
    page.WriteEscaped(GetText(kTextAutomatic));
  } else if (level < kPlanningMaxLevels) {
    page.Write(" style=\"background-color:" + schedule_->LevelColor(level) + "\">");
    page.WriteEscaped(schedule_->GetLevelText(level) + " (" + GetText(kTextPlanRessManual) + ")");
  } else {
    page.Write(">");
  }
  page.Write("</td></tr><tr><td>");
  WriteEditorInFrame(*shown, nullptr, false, NodePageUrl(this, kPlanningPageOverview),
                     kDayCmdActorBase + entry);
  page.Write("</td></tr></table>");
  // After the null check above no path returns before this call, so the temporary child does not
  // stay on the resource.
  shown->Destroy();
}
