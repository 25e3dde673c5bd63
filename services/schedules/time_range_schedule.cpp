/*
 * Runs a weekly schedule made of time ranges, with one range list per weekday under each level.
 * Text set on a list is parsed, trimmed and checked against the other levels, then kept as seconds
 * in two arrays and as normalised text. Evaluate finds the active level from the clock and, with
 * anticipation on, moves a second mode ahead of the real range, using hold and follow times kept
 * between calls. The editor shows one level's week as text cells; a post is gathered into one text
 * per weekday and handed to the lists. The session carries the chosen level and the last overlap
 * error between requests.
 */
#include "services/schedules/time_range_schedule.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "services/schedules/schedule_editor.h"
#include "services/schedules/schedule_resource_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodPlanningDayPlg, TNodVarString, NodInfoDefault(kKindString, 167));
ORVO_NOD_CLASS_DEFINE(TNodPlanningPlages, TNodPlanning, NodInfoDefault(kKindSmall, 166));
ORVO_NOD_CLASS_DEFINE(TNodRessPlanningPA, TNodRessPlanning,
                      NodInfo(kKindBoolean, 358, kIconRess, kTextPlanRessRangesClass));

namespace {

constexpr size_t kRangeTimeTextMax = 15;
constexpr std::string_view kEmptyRangeText = "00:00;00:00";
// The cells are numbered through the week, two per range: with 3 ranges a day, the second start of
// day 2 is 100 + 6 + 2 = 108.
constexpr int32_t kFirstTimeCell = 100;
constexpr int kTodayPalette = 8;
constexpr int kDayPalette = 16;

// Seconds of the day of an accepted time text (H:MM or HH:MM, hours 0..23, minutes 0..59); -1 otherwise.
int32_t ReadRangeTime(std::string_view text) {
  const std::string t = Trim(CutText(text, kRangeTimeTextMax));
  const size_t colon = t.find(':');
  // Exactly two characters must follow the colon: "7:30" passes, while "7:5" and "07:30:00" do
  // not.
  if (colon == std::string::npos || colon < 1 || colon > 2 || t.size() != colon + 3) return -1;
  const std::string_view hours = std::string_view(t).substr(0, colon);
  const std::string_view minutes = std::string_view(t).substr(colon + 1);
  if (!IsDigits(hours) || !IsDigits(minutes)) return -1;
  const int h = StrToInt(hours), m = StrToInt(minutes);
  // This limit also refuses "99:99", the text ApplyPostedWeek puts in for an empty cell.
  if (h > 23 || m > 59) return -1;
  return h * 3600 + m * 60;
}

// A time read without checks: the first two numbers, clamped.
int32_t LooseRangeTime(std::string_view text) {
  const std::string t = CutText(text, kRangeTimeTextMax);
  // Without a colon the whole text counts as hours and the minutes are 0. The clamp turns "99:99"
  // into 23:59.
  const size_t colon = t.find(':');
  const int h = std::clamp(StrToInt(t.substr(0, colon)), 0, 23);
  const int m = colon == std::string::npos ? 0 : std::clamp(StrToInt(t.substr(colon + 1)), 0, 59);
  return h * 3600 + m * 60;
}

// Seconds within the minute are dropped: 28799, one second before 08:00, reads "07:59".
std::string RangeTimeText(int32_t seconds) {
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60);
}

std::string StartText(std::string_view item) {
  return CutText(GetField(item, 1, ';'), kRangeTimeTextMax);
}
std::string EndText(std::string_view item) {
  return CutText(GetField(item, 2, ';'), kRangeTimeTextMax);
}

}  // namespace

bool IsValidRangeTime(std::string_view text) {
  return ReadRangeTime(text) >= 0;
}

// ======== a range list

void TNodPlanningDayPlg::HandleStage(uint8_t stage) {
  TNodVarString::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  starts_.fill(kRangeEmpty);
  ends_.fill(kRangeEmpty);
}

// The list sits under a level and the level under the schedule. The result is null while either
// parent is missing or the grandparent is of another class.
TNodPlanningPlages* TNodPlanningDayPlg::Schedule() const {
  return Parent() != nullptr ? dynamic_cast<TNodPlanningPlages*>(Parent()->Parent()) : nullptr;
}

// Rebuilds the whole list from "start;end|start;end", so both arrays are emptied first. With two
// ranges, "07:30;09:00|08:30;10:00" is stored as "07:30;08:29|08:30;10:00": the second range
// begins inside the first, whose end moves to one second before 08:30. The base class receives
// this normalised text, not the text passed in.
bool TNodPlanningDayPlg::SetValue(const TZODValue& value) {
  const std::string text = ValueAsStr(value);
  TNodPlanningPlages* schedule = Schedule();
  // A list outside a schedule has no count to follow, so it takes the maximum.
  const int n = schedule != nullptr ? schedule->RangeCount() : kRangesMax;
  starts_.fill(kRangeEmpty);
  ends_.fill(kRangeEmpty);
  std::string written;
  int items = 0;
  std::string error;
  for (int i = 1; i <= n && !text.empty(); ++i) {
    const std::string item = GetField(text, i, '|');
    std::string end_text = EndText(item);
    // ReadRangeTime accepts hours up to 23 only, so the end of the day is written as its last
    // minute.
    if (end_text == "24:00" || end_text == "24") end_text = "23:59";
    int32_t start = ReadRangeTime(StartText(item));
    int32_t end = ReadRangeTime(end_text);
    // A start with an unreadable end becomes a range of one minute: 08:00 alone gives 08:00 to
    // 08:01.
    if (start >= 0 && end < 0) end = start + 60;
    // A range that does not read, or does not rise, empties itself and every later one.
    if (start < 0 || end < 0 || start >= end) break;
    // Trimmed before the start of a later range that begins inside it.
    for (int j = n; j > i; --j) {
      const std::string later = GetField(text, j, '|');
      const int32_t s = ReadRangeTime(StartText(later));
      const int32_t e = ReadRangeTime(EndText(later));
      // Each pass can only bring the end forward. As s must be above start and both are whole
      // minutes, the trimmed range still rises.
      if (s >= 0 && e >= 0 && s < e && s > start && s <= end) end = s - 1;
    }
    bool empty = false;
    // A start not after those of all earlier items empties this range only, and the loop goes on.
    // The earlier starts come from the passed text, so an item that was itself emptied still
    // counts: after 07:30, a range from 06:00 is dropped.
    for (int k = 1; k < i && !empty; ++k) empty = LooseRangeTime(StartText(GetField(text, k, '|'))) >= start;
    // No overlap with the ranges of the other levels on the same weekday.
    TNod* own_level = Parent();
    for (TNod* level = own_level != nullptr && own_level->Parent() != nullptr
                           ? own_level->Parent()->FirstChild()
                           : nullptr;
         level != nullptr && !empty; level = level->NextSibling()) {
      if (level == own_level || !level->IsOfClass(ClassTNodPlanningPeriod)) continue;
      // The lists of one weekday have the same child id under each level, so this list's own id
      // finds its counterpart.
      auto* other = dynamic_cast<TNodPlanningDayPlg*>(level->ChildById(Id()));
      if (other == nullptr) continue;
      for (int k = 0; k < n; ++k) {
        const int32_t c = other->Start(k), d = other->End(k);
        // Ranges that merely touch do not collide: 08:00 to 09:00 on one level may be followed by
        // 09:00 to 10:00 on another.
        if (c == kRangeEmpty || d == kRangeEmpty || !(start < d && c < end)) continue;
        empty = true;
        // A later conflict overwrites the name, so the message names the last level found.
        error = static_cast<TNodPlanningPeriod*>(level)->Value();
      }
    }
    // An emptied range still writes a placeholder, which keeps item i of the text in step with
    // index i - 1 of the arrays.
    if (empty) {
      written += std::string(kEmptyRangeText) + "|";
    } else {
      starts_[static_cast<size_t>(i - 1)] = start;
      ends_[static_cast<size_t>(i - 1)] = end;
      written += RangeTimeText(start) + ";" + RangeTimeText(end) + "|";
    }
    ++items;
  }
  // Fills up to n items, whether the loop broke off early or the text was empty.
  for (; items < n; ++items) written += std::string(kEmptyRangeText) + "|";
  if (!written.empty()) written.pop_back();
  // With a page at hand the error goes into the session, where WriteEditor picks it up; without
  // one the schedule itself keeps it.
  if (!error.empty() && schedule != nullptr) {
    if (THTMLBuffer* page = CurrentPageBuffer) {
      page->SetSessionVar(schedule->Identifier() + "_Err", error);
    } else {
      schedule->SetOverlapError(error);
    }
  }
  TZODValue stored;
  ValueFromStr(stored, written);
  return TNodVarString::SetValue(stored);
}

// ======== the schedule

void TNodPlanningPlages::CreateProperties() {
  // No legend type and no forcing: this schedule is never forced.
  DeclareProperty(kPlanningPeriodCount, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
  DeclareProperty(kPlanningPlgCount, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  // The schedule starts with one level, which ShownLevel can fall back on.
  AddOrRemoveLevel(GetText(kTextPeriod) + "1", true);
}

std::string TNodPlanningPlages::GetChildName(int32_t id) const {
  if (id == kPlanningPeriodCount) return "PeriodCount";
  if (id == kPlanningPlgCount) return "PlgCount";
  return TNodPlanning::GetChildName(id);
}

bool TNodPlanningPlages::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kPlanningPeriodCount) {
    ValueFromSmall(value, static_cast<int8_t>(LevelCount()));
    return true;
  }
  if (id == kPlanningPlgCount) {
    ValueFromSmall(value, plg_count_);
    return true;
  }
  return TNodPlanning::GetChildValue(id, value);
}

bool TNodPlanningPlages::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kPlanningPlgCount, 1, kRangesMax},
  };
  return FindChildRange(kRanges, id, range) || TNodPlanning::GetChildRange(id, range);
}

bool TNodPlanningPlages::SetChildValue(int32_t id, const TZODValue& value) {
  // True marks the write as handled, so it is dropped here and does not reach the base class.
  if (id == kPlanningPeriodCount) return true;  // read only
  if (id == kPlanningPlgCount) {
    // At least one range remains. FindRangeAt and the editor look only at the first plg_count_
    // ranges of a list.
    StoreChildSmallClamped(*this, id, value, plg_count_, 1, kRangesMax);
    return true;
  }
  return TNodPlanning::SetChildValue(id, value);
}

// Level numbers count from 1 here and from 0 in Level(); number 0 means that no level is active
// and gives an empty value.
std::string TNodPlanningPlages::GetLevelValue(int n) const {
  const TNodPlanningPeriod* level = n >= 1 ? Level(n - 1) : nullptr;
  return level != nullptr ? TNodRessPlanning::EntryValue(level->Value()) : std::string();
}

std::string TNodPlanningPlages::GetLevelLabel(int n) const {
  const TNodPlanningPeriod* level = n >= 1 ? Level(n - 1) : nullptr;
  if (n == 0) return "OFF";
  return level != nullptr ? TNodRessPlanning::EntryCaption(level->Value()) : std::string();
}

std::string TNodPlanningPlages::GetLevelEntry(int n) const {
  const TNodPlanningPeriod* level = n >= 1 ? Level(n - 1) : nullptr;
  if (n == 0) return "OFF";
  return level != nullptr ? std::string(level->Value()) : std::string();
}

// Returns the number, counted from 1, of the first active level, or 0 when none is. If the levels
// at index 1 and 2 are both active, the result is 2.
int TNodPlanningPlages::ActiveLevelAt(int32_t time, bool update) {
  int found = 0;
  const int count = LevelCount();
  for (int n = 0; n < count; ++n) {
    // IsActiveAt has to stand first in the condition: with update set, each level must get the
    // call even after one has been found.
    if (!Level(n)->IsActiveAt(time, update) || found != 0) continue;
    found = n + 1;
    if (!update) break;
  }
  return found;
}

// Looks for the range of one level, indexed from 0, that contains the time. Widened, it begins and
// ends earlier by the two anticipation times in minutes: 08:00 to 09:00 with 30 and 10 runs from
// 07:30 to 08:50. real_end stays at 09:00, and hold_until is filled only when widening; both are 0
// when nothing is found.
bool TNodPlanningPlages::FindRangeAt(int level, int32_t time, bool widen, int32_t& hold_until,
                                     int32_t& real_end) const {
  hold_until = real_end = 0;
  TNodPlanningPeriod* period = Level(level);
  if (period == nullptr) return false;
  // The weekday is taken after adding the start advance, so a range just after midnight is found
  // the evening before: at 23:50 with 30 minutes the next day's list is searched.
  const int32_t day_time = widen ? time + adv_time_start_ * 60 : time;
  auto* list =
      dynamic_cast<TNodPlanningDayPlg*>(period->ChildById(kPlanningPeriodMonday + DayOfWeek(day_time) - 1));
  if (list == nullptr) return false;
  const int32_t day = StartOfDay(day_time);
  for (int i = 0; i < plg_count_; ++i) {
    if (list->Start(i) == kRangeEmpty || list->End(i) == kRangeEmpty) continue;
    int32_t from = day + list->Start(i);
    int32_t to = day + list->End(i);
    if (widen) {
      const int32_t start = from;
      from = start - adv_time_start_ * 60;
      // A stop advance longer than the range cannot move its end before its real start.
      to = std::max(to - adv_time_stop_ * 60, start);
    }
    if (time < from || time >= to) continue;
    if (widen) hold_until = to;
    real_end = day + list->End(i);
    return true;
  }
  return false;
}

// Sets the output level first, then the anticipated mode for the level adv_period_. That mode
// passes through three phases: held inside the widened range, switched to what follows between the
// anticipated and the real end, and equal to the output level outside both.
void TNodPlanningPlages::Evaluate() {
  if (!EvaluationDue()) return;
  const int32_t now = LocalNow();
  const int level = ActiveLevelAt(now, true);
  SetOutputLevel(level);
  if (!advance_ || Level(adv_period_) == nullptr) return;
  int32_t hold = 0, real_end = 0;
  // A restart looks for the real range around now. Without widening the hold time comes back as 0,
  // so the tests below decide at once, and a restart between the anticipated and the real end
  // still knows the real end.
  if (adv_reinit_) {
    adv_reinit_ = false;
    adv_in_period_ = true;
    FindRangeAt(adv_period_, now, false, hold, real_end);
    adv_hold_until_ = hold;
    adv_follow_from_ = real_end;
  }
  // The mode stays as it is until the hold time passes, even if the ranges are changed meanwhile.
  if (now < adv_hold_until_) return;
  if (FindRangeAt(adv_period_, now, true, hold, real_end)) {
    adv_hold_until_ = hold;
    adv_follow_from_ = real_end;
    // AdvMode counts like ActiveLevelAt, with 0 for no level, hence the + 1.
    SetAdvMode(adv_period_ + 1);
    adv_in_period_ = true;
  } else if (now < adv_follow_from_) {
    // The switch to the following level is made once per range; the flag, cleared below, stops
    // later calls from repeating it.
    if (!adv_in_period_) return;
    // Asks for the level at the real end, such as 09:00, which no longer belongs to the ending
    // range. Update is off, because this is a look ahead and not the present time.
    SetAdvMode(ActiveLevelAt(adv_follow_from_, false));
    adv_in_period_ = false;
  } else {
    SetAdvMode(level);
    adv_in_period_ = true;
  }
}

// ---- the editor

TNodPlanningPeriod* TNodPlanningPlages::ShownLevel() const {
  const THTMLBuffer* p = CurrentPageBuffer;
  const std::string name = p != nullptr ? p->GetSessionVarStr(Identifier() + "_Mode", "") : std::string();
  TNodPlanningPeriod* level =
      name.empty() ? nullptr
                   : static_cast<TNodPlanningPeriod*>(FindChildByNameOfClass(name, ClassTNodPlanningPeriod));
  // No page, no choice in the session, or a name that no level bears any more all lead to the
  // first level.
  return level != nullptr ? level : Level(0);
}

void TNodPlanningPlages::WriteEditor(const TPlanningEditor& editor) {
  THTMLBuffer* p = CurrentPageBuffer;
  const std::string base = EditorNumber(editor.Base);
  const int n = plg_count_;
  TNodPlanningPeriod* shown = ShownLevel();
  const int count = LevelCount();
  // The level whose ranges are shown.
  p->Write("<table width=\"100%\"><tr><td><b>");
  p->WriteEscaped(GetText(kTextPeriod));
  p->Write("</b>&nbsp;<select name=\"" + EditorFieldName(kPlanningFieldRangeLevel, editor.Base) +
           "\" onchange=\"this.form.submit()\">");
  for (int i = 0; i < count; ++i) {
    TNodPlanningPeriod* level = Level(i);
    p->Write("<option value=\"");
    p->WriteEscaped(level->GetName());
    p->Write("\"");
    // OutputLevel counts from 1, with 0 for none, so the option at index i is the active one at i
    // + 1.
    if (OutputLevel() == i + 1) p->Write(" style=\"background-color:" + LevelColor(1) + "\"");
    if (level == shown) p->Write(" selected");
    p->Write(">");
    p->WriteEscaped(level->Value());
    p->Write("</option>");
  }
  p->Write("</select></td><td align=right>");
  p->WriteEscaped(GetText(kTextHour));
  p->Write(":&nbsp;");
  const TDateRecord now = SecsToDateRecord(LocalNow());
  p->WriteEscaped(TwoDigits(now.Hour) + ":" + TwoDigits(now.Minute) + ":" + TwoDigits(now.Second));
  p->Write("</td></tr>");
  // The overlap error of the last post, shown once.
  const std::string error_var = Identifier() + "_Err";
  const std::string error = p->GetSessionVarStr(error_var, "");
  if (!error.empty()) {
    p->Write("<tr><td colspan=2><font face=\"Arial Alternative\" color=\"#FF0000\">");
    p->WriteEscaped(GetText(kTextOverlapError) + ": " + error);
    p->Write("</font></td></tr>");
    p->DeleteSessionVar(error_var);
  }
  p->Write("</table>");

  p->Write(
      "<table cellspacing=1 cellpadding=2 border=0><tr "
      "style=\"color:#FFFFFF;font-size:12px;background-color:" +
      PaletteColor(19) + "\"><td id=\"CD" + base + "\"><input type=\"hidden\" id=\"WDI" + base +
      "\" value=\"\"></td>");
  for (int k = 0; k < n; ++k) {
    p->Write("<td align=center>");
    p->WriteEscaped(GetText(kTextBegin));
    p->Write("</td><td align=center>");
    p->WriteEscaped(GetText(kTextEnd));
    p->Write("</td>");
  }
  p->Write("</tr>");
  const int today = DayOfWeek(LocalNow());
  // Runs on through all seven rows without a reset; ApplyPostedWeek computes the same number from
  // weekday and cell, so the two must change together.
  int j = 0;
  for (int w = 1; w <= 7; ++w) {
    auto* list = shown != nullptr
                     ? dynamic_cast<TNodPlanningDayPlg*>(shown->ChildById(kPlanningPeriodMonday + w - 1))
                     : nullptr;
    p->Write("<tr style=\"background-color:" + PaletteColor(w == today ? kTodayPalette : kDayPalette) +
             "\"><td>");
    p->WriteEscaped(DayName(w));
    p->Write("</td>");
    for (int k = 0; k < n; ++k) {
      for (int e = 0; e < 2; ++e, ++j) {
        // A weekday without a list, or no shown level at all, still gets its cells, each with
        // "--:--".
        const int32_t t = list == nullptr ? kRangeEmpty : (e == 0 ? list->Start(k) : list->End(k));
        const std::string text = t == kRangeEmpty ? std::string("--:--") : RangeTimeText(t);
        p->Write("<td><input type=\"text\" size=\"8\" name=\"" +
                 EditorFieldName(kFirstTimeCell + j, editor.Base) + "\" value=\"" + text + "\"");
        if (!editor.Writable || editor.ReadOnly) p->Write(" readonly");
        p->Write("></td>");
      }
    }
    p->Write("</tr>");
  }
  p->Write("</table>");
  if (editor.Call != nullptr) WriteEditorFooter(editor, false);
}

void TNodPlanningPlages::HandleEditorCommand(int action, int32_t field, int32_t second,
                                             std::string_view value, int32_t user_serial) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || p->PageCode != kPlanningPageOverview) {
    TNodPlanning::HandleEditorCommand(action, field, second, value, user_serial);
    return;
  }
  // Choosing a level only stores its name in the session, for ShownLevel to read. Time cells run
  // from 100 to 100 + 14 x plg_count_ - 1, two for each range on seven days: 100 to 141 with 3
  // ranges.
  if (action == kActionField && field == kPlanningFieldRangeLevel) {
    p->SetSessionVar(Identifier() + "_Mode", value);
  } else if (action == kActionField && field >= kFirstTimeCell && field < kFirstTimeCell + 14 * plg_count_) {
    // The whole week is read with the first cell; the other cells of the post are taken by then.
    if (field == kFirstTimeCell) ApplyPostedWeek(second, user_serial);
  } else {
    TNodPlanning::HandleEditorCommand(action, field, second, value, user_serial);
  }
  RequestEvaluation();
}

// Works on the level that ShownLevel gives, the one whose cells the editor wrote. Each weekday is
// set as soon as its cells are complete, so a missing cell leaves the weekdays before it changed.
void TNodPlanningPlages::ApplyPostedWeek(int base, int32_t user_serial) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNodPlanningPeriod* level = ShownLevel();
  if (p == nullptr || level == nullptr) return;
  const int n = plg_count_;
  for (int w = 1; w <= 7; ++w) {
    std::string collected;
    for (int cell = 0; cell < 2 * n; ++cell) {
      const int j = 2 * (w - 1) * n + cell;
      std::string value;
      // A cell missing: the rest of the post is left out.
      if (!p->FindPostedField(EditorFieldName(kFirstTimeCell + j, base), value, kRangeTimeTextMax)) return;
      value = Trim(value);
      // An empty cell becomes a time that ReadRangeTime refuses. As a start, it makes the list
      // empty that range and the later ones of the day.
      if (value == "--:--") value = "99:99";
      // Four digits without a colon are accepted: "0730" becomes "07:30".
      if (value.size() == 4 && IsDigits(value)) value.insert(2, ":");
      collected += value + (cell % 2 == 0 ? ";" : "|");
    }
    collected.pop_back();
    auto* list = dynamic_cast<TNodPlanningDayPlg*>(level->ChildById(kPlanningPeriodMonday + w - 1));
    if (list == nullptr) continue;
    std::string compared = collected;
    // The list stores empty ranges as "00:00;00:00", so the comparison needs the same form, or an
    // untouched empty range would count as an edit. The text handed on keeps "99:99", because
    // 00:00 is a valid time and an empty start would become midnight.
    for (size_t at; (at = compared.find("99:99")) != std::string::npos;) compared.replace(at, 5, "00:00");
    if (compared != list->Value()) MarkEdited(user_serial);
    SetAsText(*list, collected);
  }
}

// ======== the resource

void TNodRessPlanningPA::HandleStage(uint8_t stage) {
  TNodRessPlanning::HandleStage(stage);
  // Clears this one option and keeps the others; it follows the base call, so options set there
  // are covered as well.
  if (stage == kNodStageCreate) SetKindOptions(KindOptions() & ~static_cast<uint32_t>(kSmallScreenCommands));
}

const TNodClass& TNodRessPlanningPA::ScheduleClass() const {
  return ClassTNodPlanningPlages;
}
uint32_t TNodRessPlanningPA::KindPicture() const {
  return kPicPlanRessRanges;
}
uint32_t TNodRessPlanningPA::AnticipationPicture() const {
  return kPicPlanRessAnticipation;
}

// Gives a text such as "Period: Comfort (anticipated: Eco)", the bracket only with anticipation
// on. An AdvMode of 0 reads "OFF".
std::string TNodRessPlanningPA::GetStateText() {
  std::string text = GetText(kTextPeriod) + ": " + CurrentEntry();
  if (schedule_ != nullptr && schedule_->Advance())
    text += " (" + GetText(kTextPlanRessAnticipated) + ": " + schedule_->GetLevelEntry(schedule_->AdvMode()) +
            ")";
  return text;
}

// Reports no manual state, since this schedule is never forced.
bool TNodRessPlanningPA::GetManualState(bool& manual) {
  manual = false;
  return false;
}

void TNodRessPlanningPA::AdjustPictureSize(TKindRecord& record) {
  const bool anticipating = schedule_ != nullptr && schedule_->Advance();
  record.GridWidth = anticipating ? 28 : 20;
  record.GridHeight = anticipating ? 23 : 20;
}

void TNodRessPlanningPA::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  // Calls the version of TNodRessScheduling directly, not that of TNodRessPlanning, and then adds
  // a check box for each of the two one-shot children that exists.
  TNodRessScheduling::WriteEventSettings(page, service, editable);
  for (const auto& [label, id] : {std::pair{kTextPlanRessOnWitness, kPlanRessOneShotWitness},
                                  std::pair{kTextPlanRessOnEdit, kPlanRessOneShotUserChg}})
    if (TNod* child = ChildById(id)) page.WriteLabelCheckBoxRow(GetText(label), editable, child);
}
