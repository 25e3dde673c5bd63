// The screens of a schedule resource on the graphic panel's resource page: a small state machine driven by
// the page's step. Steps 0 and 6 draw the main screen into the page's packet; every other screen is asked
// for by setting the step to its event type, drawn on the page's next pass (key 0), which then waits for a
// key (step 4). The back key leads to the step in nav.Back.
#include <algorithm>
#include <string>
#include <string_view>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kit/panel/drawing.h"
#include "nodes/values.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/day_table.h"
#include "services/schedules/schedule_resources.h"
#include "services/schedules/time_range_schedule.h"
#include "services/schedules/year_schedule.h"

namespace schedule_panel {

// Event types (the page's steps) that draw the screens.
enum : int16_t {
  // Steps 0, 2 and 6 share the main screen's drawing in DrawPanelWidget; step 0 alone also puts
  // the level list back on its first page.
  kTypeOpened = 0,
  kTypeRedraw = 2,
  kTypeKey = 4,
  kTypeText = 5,
  kTypeMain = 6,
  kTypeLevels = 20,
  kTypeConfirm = 21,
  kTypeWeek = 22,
  // The screens drawn by a Header step and a plain step use the first on arrival, with the title
  // bar, and the second to redraw in place after a key. The plain step is the one stored in Return
  // or set by the key handlers.
  kTypeRangeHeader = 23,
  kTypeRange = 24,
  kTypeDayLevelsTitle = 30,
  kTypeDayLevels = 31,
  // Draws nothing: it is the back target of the confirm screen. DrawPanelWidget answers it by
  // setting Back to the main screen and asking for kTypeLevels, because PanelLevelList itself does
  // not set Back.
  kTypeBackToLevels = 43,
  // Year schedules.
  kTypeCalendarHeader = 33,
  kTypeCalendar = 34,
  kTypeDaySelectionHeader = 35,
  kTypeDaySelection = 36,
  kTypeDayTypeHeader = 37,
  kTypeDayType = 38,
  kTypeDayTypeRangeHeader = 39,
  kTypeDayTypeRange = 40,
  kTypeDayTypeLevelsTitle = 41,
  kTypeDayTypeLevels = 42,
};
// The screens that wait for keys.
enum : uint8_t {
  // The screen last drawn decides what a key means, since the same key ids serve different buttons
  // on different screens. Values 6 to 8 are taken by the time-range kind further down.
  kScreenMain = 1,
  kScreenLevels = 2,
  kScreenConfirm = 3,
  kScreenWeek = 4,
  kScreenRange = 5,
  kScreenCalendar = 9,
  kScreenDaySelection = 10,
  kScreenDayType = 11,
};
// Also bounds the key ids of the level list: rows 0 to 7 answer with keys 8 to 15, and PanelKey
// turns them back into a level with the same constant.
constexpr int kLevelsPerPage = 8;
constexpr int kQuarters = 96;
constexpr int32_t kDaySeconds = 86400;
constexpr int16_t kBarX = 50;
constexpr int16_t kBarHeight = 20;
constexpr int16_t kRowY = 42;
constexpr int16_t kRowHeight = 25;
constexpr int16_t kPanelArtHeader = 116;
constexpr int16_t kPanelArtConfirm = 110;

// The x of quarter q of a day bar: 2 pixels a quarter and 3 pixels after each hour.
int16_t QuarterX(int q) {
  // Quarter 5 (01:15) is at 50 + 10 + 3 = 63, and quarter 96, the end of the day, at 50 + 192 + 72
  // = 314.
  return static_cast<int16_t>(kBarX + q * 2 + (q / 4) * 3);
}

// Reads up to six hex digits after an optional '#'. A character that is not a hex digit counts as
// 0, an empty text gives 0, and a short text is not padded: "F0" gives 0x0000F0.
uint32_t ColourOfText(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  uint32_t rgb = 0;
  for (char c : text.substr(0, 6)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : 0;
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  return rgb;
}

// A level that does not exist or has no colour of its own takes the default colour of its number,
// so a bar can be painted for whatever level a slot holds.
uint32_t LevelColour(const TNodPlanning& schedule, int level) {
  const TNodPlanningPeriod* period = schedule.Level(level);
  return ColourOfText(period != nullptr && !period->Color().empty() ? std::string_view(period->Color())
                                                                    : PlanningColor(level));
}

// The id is what comes back as the key when the button is pressed, so it must match the case for
// the current screen in PanelKey, PanelYearKey or the time-range handler.
void Button(int16_t x, int16_t y, int16_t width, std::string_view label, uint8_t id, bool current,
            TZUIDisplayAbstract& d) {
  PanelAddButton(x, y, width, 32, label, id, kPanelPictureChoice, kPanelPictureChoiceDown,
                 TPanelChoice{true, current}, d);
}

// A touch zone over a drawn area.
void Zone(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t id, TZUIDisplayAbstract& d) {
  // Records a list-line button with no picture and no label, so what was drawn underneath stays
  // visible and the area still answers with a key.
  PanelButtonRecord(
      id, TPanelButton{kPanelStyleListLine, x, y, width, height, kPanelNoPicture, kPanelNoPicture, x, y, {}},
      d);
}

// Leaves font 1 and the text colour selected, and the page unsent: the caller goes on drawing and
// calls PanelSend itself.
void Header(std::string_view title, TZUIDisplayAbstract& d) {
  PanelNewPage(d);
  PanelTitleBar("Ressource", title, true, kPanelArtHeader, d);
  PanelSelectFont(1, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
}

// Clears the screen's body below its title bar.
void ClearBody(TZUIDisplayAbstract& d) {
  // Leaves the background colour selected, so a caller must choose the text colour again before it
  // writes.
  PanelSetColour(PanelColour(0x202020), d);
  PanelFillRect(0, 40, kPanelWidth, 200, d);
}

// A screen drawn again in place: a packet of its own, its body cleared.
void BeginRedraw(TZUIDisplayAbstract& d) {
  // The top 40 pixels are left alone, which keeps the title bar from the header pass. The caller
  // has to select a colour and send the packet.
  PanelBeginPacket(0, d);
  PanelSelectFont(1, d);
  ClearBody(d);
}

void TextAt(int16_t x, int16_t y, std::string_view text, TZUIDisplayAbstract& d) {
  PanelMoveTo(x, y, d);
  PanelText(text, d);
}

std::string EntryOrUnknown(const TNodPlanning& schedule, int level) {
  const std::string entry = schedule.GetLevelEntry(level);
  return entry.empty() ? std::string("????") : entry;
}

// Rounds minutes to a quarter: a remainder below 7 rounds down, else up.
int RoundMinutesToQuarter(int minutes) {
  // The clamp comes first, so 75 is treated as 59. 6 gives 0, 7 gives 15, and 53 gives (45 + 15) %
  // 60 = 0; this wrap to 0 does not carry into the hour, which the caller holds separately.
  minutes = std::clamp(minutes, 0, 59);
  const int q = minutes / 15 * 15;
  return minutes - q < 7 ? q : (q + 15) % 60;
}

// The day bar of a day table at y (quarter q is slot q + 1), with the hour scale above it when asked.
void DayBar(const TNodPlanning& schedule, const TDayTable* table, int16_t y, bool scale,
            TZUIDisplayAbstract& d) {
  if (scale)
    for (int hour = 0; hour <= 24; hour += 4)
      TextAt(static_cast<int16_t>(QuarterX(hour * 4) - 3), static_cast<int16_t>(y - 7), IntToStr(hour), d);
  // Neighbouring quarters of the same level are merged into one rectangle, which keeps the number
  // of drawing commands low. A null table is painted as level 0 for the whole day.
  for (int q = 0; q < kQuarters;) {
    const int level = table != nullptr ? GetDaySlot(*table, q + 1) : 0;
    int end = q + 1;
    while (end < kQuarters && (table != nullptr ? GetDaySlot(*table, end + 1) : 0) == level) ++end;
    PanelSetColour(PanelColour(LevelColour(schedule, level)), d);
    // The width runs to the end of the last quarter, so the 3-pixel hour gaps inside a run are
    // filled but the one after it is not. Quarters 0 to 7 give 67 + 2 - 50 = 19 pixels.
    PanelFillRect(QuarterX(q), y, static_cast<int16_t>(QuarterX(end - 1) + 2 - QuarterX(q)), kBarHeight, d);
    q = end;
  }
}

}  // namespace schedule_panel

// Chooses between seven day bars and a single one, and whether titles carry a day name. A null
// schedule counts as not weekly.
bool TNodRessPlanning::Weekly() const {
  return schedule_ != nullptr && schedule_->IsOfClass(ClassTNodPlanningWeek);
}

// Draws into the packet that the page has open, so unlike the other screens it neither sends nor
// changes the step.
void TNodRessPlanning::PanelMain(bool editable, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  if (nav.Step == kTypeOpened) panel_.LevelPage = 1;
  // Without the right to command, the two mode buttons are left out and just the planning button
  // remains, which DrawPanelWidget still accepts as key 10.
  if (editable && schedule_ != nullptr) {
    const bool automatic = schedule_->Manual() == kPlanningAutomatic;
    Button(10, 110, 145, "Automatique", 8, automatic, d);
    Button(165, 110, 145, Utf8ToAnsi("Forcé manuel"), 9, !automatic, d);
  }
  Button(90, 160, 140, "Planning", 10, false, d);
  panel_.Screen = kScreenMain;
}

// One list serves four uses: choosing a forced level, choosing the level of a day or of a day
// type, and the plain legend. Title, Selectable and Return must be set before the step that leads
// here, as they tell the uses apart.
void TNodRessPlanning::PanelLevelList(TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  // These two steps come from a page change during an edit; they open a packet of their own
  // instead of a new page, so the font and colour that Header would set are set here.
  const bool header = nav.Step != kTypeDayLevels && nav.Step != kTypeDayTypeLevels;
  if (header) {
    Header(panel_.Title, d);
  } else {
    PanelBeginPacket(0, d);
    PanelSetColour(PanelColour(kPanelTextColour), d);
    PanelSelectFont(1, d);
  }
  const int count = schedule_->LevelCount();
  // Key 3 goes back a page and key 4 forward. The forward button is offered on page 1 alone,
  // matching PanelKey, which keeps the page between 1 and 2.
  if (panel_.LevelPage > 1) PanelButton(270, 60, 40, 28, 33, 122, 118, 3, d);
  if (panel_.LevelPage == 1 && count > kLevelsPerPage) PanelButton(270, 194, 40, 28, 33, 121, 117, 4, d);
  for (int row = 0; row < kLevelsPerPage; ++row) {
    // Row 3 of page 2 is level 3 + 8 * 1 = 11.
    const int level = row + kLevelsPerPage * (panel_.LevelPage - 1);
    const std::string entry = schedule_->GetLevelEntry(level);
    // A level without an entry leaves its row blank rather than moving the next ones up, so that
    // row and key id still lead to the right level.
    if (level >= count || entry.empty()) continue;
    const auto y = static_cast<int16_t>(kRowY + row * kRowHeight);
    // A legend gets no zones, so its rows cannot be pressed; PanelKey tests Selectable as well.
    if (panel_.Selectable) Zone(0, y, 260, kRowHeight, static_cast<uint8_t>(8 + row), d);
    PanelSetColour(PanelColour(LevelColour(*schedule_, level)), d);
    PanelFillRect(5, static_cast<int16_t>(y + 3), 20, 19, d);
    PanelSetColour(PanelColour(kPanelTextColour), d);
    TextAt(35, static_cast<int16_t>(y + 17), entry, d);
  }
  PanelSend(d);
  panel_.Screen = kScreenLevels;
  nav.Step = kTypeKey;
}

// Second page of the manual forcing. Nothing has been written to the schedule yet: the level waits
// in Selected until PanelKey receives yes (8) or no (9).
void TNodRessPlanning::PanelConfirm(TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  Header(Utf8ToAnsi("Forçage manuel") + " (2/2)", d);
  TextAt(5, 70, Utf8ToAnsi("Période") + ": " + EntryOrUnknown(*schedule_, panel_.Selected), d);
  TextAt(5, 100, Utf8ToAnsi("Retour en automatique à la prochaine période") + " :", d);
  Button(40, 130, 110, "Oui", 8, schedule_->ReturnAuto(), d);
  Button(170, 130, 110, "Non", 9, !schedule_->ReturnAuto(), d);
  PanelSend(d);
  panel_.Screen = kScreenConfirm;
  // Going back to kTypeLevels directly would leave Back pointing at this screen's own target, so
  // the detour step restores it first.
  nav.Back = kTypeBackToLevels;
  nav.Step = kTypeKey;
}

// A weekly schedule is shown in two halves, Monday to Friday and Saturday to Sunday; another
// schedule gets one bar without a day name. The plan is read for days of a fixed reference week,
// and just the time mark depends on the present moment.
void TNodRessPlanning::PanelWeek(bool editable, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  Header(GetLabel(), d);
  Button(200, 42, 110, Utf8ToAnsi("Légende"), 8, false, d);
  const bool weekly = Weekly();
  const int first = weekly && panel_.WeekHalf == 2 ? 6 : 1;
  const int last = !weekly ? 1 : panel_.WeekHalf == 2 ? 7 : 5;
  if (weekly && panel_.WeekHalf == 2) PanelButton(5, 42, 40, 28, 33, 124, 120, 3, d);
  if (weekly && panel_.WeekHalf == 1) PanelButton(150, 42, 40, 28, 33, 123, 119, 4, d);
  // The reference week starts on Monday 2000-01-03.
  const int32_t monday = EncodeDateTime(2000, 1, 3, 0, 0, 0);
  const int32_t now = schedule_->LocalNow();
  // A schedule without weekdays has a single bar, numbered 1, so the time mark falls on it
  // whatever the day.
  const int today = weekly ? DayOfWeek(now) : 1;
  for (int day = first; day <= last; ++day) {
    const auto y = static_cast<int16_t>(95 + (day - first) * 28);
    if (weekly) TextAt(2, static_cast<int16_t>(y + 14), DayName(day).substr(0, 3), d);
    DayBar(*schedule_, schedule_->PlanAt(monday + (day - 1) * kDaySeconds), y, day == first, d);
    if (day == today) {
      PanelSetColour(PanelColour(0xFFFFFF), d);
      // The mark stands at the start of the current quarter: 13:50 is 49800 s, 49800 / 900 = 55,
      // and QuarterX(55) = 50 + 110 + 39 = 199.
      const int q = TimeOf(now) / 900;
      PanelLine(QuarterX(q), static_cast<int16_t>(y + kBarHeight), QuarterX(q),
                static_cast<int16_t>(y + kBarHeight + 4), d);
    }
    // Days 1 to 7 answer with keys 9 to 15, since 8 belongs to the legend button. PanelKey
    // subtracts 8 to get the day back.
    if (editable) Zone(kBarX, y, 264, kBarHeight, static_cast<uint8_t>(8 + day), d);
  }
  PanelSend(d);
  panel_.Screen = kScreenWeek;
  nav.Back = kTypeOpened;
  nav.Step = kTypeKey;
}

// Draws the range held in panel_ for a day or a day type. The schedule itself is untouched until
// key 9 reaches PanelRangeKey; until then each change goes through panel_ and a redraw by way of
// Return.
void TNodRessPlanning::PanelRangeEditor(bool header, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  // A day type's range (year schedules) or a day's.
  const bool day_type = nav.Step == kTypeDayTypeRangeHeader || nav.Step == kTypeDayTypeRange;
  const std::string title =
      (Weekly() && !day_type ? DayName(panel_.Day) + " " : std::string()) + "Edition (2/2)";
  if (header) {
    Header(title, d);
    ClearBody(d);
  } else {
    BeginRedraw(d);
  }
  PanelSetColour(PanelColour(kPanelTextColour), d);
  TextAt(5, 60, Utf8ToAnsi("Période") + ": " + EntryOrUnknown(*schedule_, panel_.Selected), d);
  TextAt(40, 85, Utf8ToAnsi("Début"), d);
  TextAt(200, 85, "Fin", d);
  // Columns run start hour, start minute, end hour, end minute. The arrow keys follow that order
  // (10 to 13 up, 14 to 17 down), but the typed-entry keys number both hours first, hence 18, 20,
  // 19, 21 in zones.
  const int values[4] = {panel_.StartHour, panel_.StartMinute, panel_.EndHour, panel_.EndMinute};
  const int16_t xs[4] = {20, 80, 180, 240};
  const uint8_t zones[4] = {18, 20, 19, 21};
  for (int i = 0; i < 4; ++i) {
    PanelButton(xs[i], 95, 40, 28, 33, 122, 118, static_cast<uint8_t>(10 + i), d);
    TextAt(static_cast<int16_t>(xs[i] + 12), 145, TwoDigits(values[i]), d);
    Zone(xs[i], 128, 40, 25, zones[i], d);
    PanelButton(xs[i], 158, 40, 28, 33, 121, 117, static_cast<uint8_t>(14 + i), d);
  }
  TextAt(68, 145, ":", d);
  TextAt(150, 145, "-", d);
  TextAt(228, 145, ":", d);
  Button(20, 200, 100, "24h", 8, false, d);
  PanelButton(230, 195, 70, 40, kPanelStylePicture, kPanelNoPicture, kPanelArtConfirm, 9, d);
  PanelSend(d);
  panel_.Screen = kScreenRange;
  // Return holds the step without header, for redrawing after a change. PanelRangeKey also reads
  // it on validation to tell a day type's range from a day's.
  panel_.Return = day_type ? kTypeDayTypeRange : kTypeRange;
  panel_.Selectable = true;
  nav.Back = day_type ? kTypeDayTypeHeader : kTypeDayLevelsTitle;
  nav.Step = kTypeKey;
}

// Takes the typed value for the field that PanelRangeKey stored in Entry. An empty text changes
// nothing; in both cases the editor is drawn again through Return.
void TNodRessPlanning::PanelTypedText(std::string_view text, TPanelNav& nav) {
  using namespace schedule_panel;
  if (!text.empty()) {
    const int n = StrToInt(text);
    switch (panel_.Entry) {
      case 18:
        panel_.StartHour = std::clamp(n, 0, 23);
        break;
      case 19:
        panel_.EndHour = std::clamp(n, 0, 23);
        break;
      case 20:
        panel_.StartMinute = RoundMinutesToQuarter(n);
        break;
      case 21: {
        const int q = RoundMinutesToQuarter(n);
        // The end is kept as the last minute included, one before the quarter: 30 becomes 29, and
        // a value rounded to 0 becomes 59 within the same hour.
        panel_.EndMinute = q == 0 ? 59 : q - 1;
        break;
      }
      default:
        break;
    }
    KeepRangeEndAfterStart();
  }
  nav.Step = panel_.Return;
}

// Called after a typed value or an arrow key so that the range keeps a positive length. The start
// is taken as given and the end is the one that moves.
void TNodRessPlanning::KeepRangeEndAfterStart() {
  const int start = panel_.StartHour * 3600 + panel_.StartMinute * 60;
  int end = panel_.EndHour * 3600 + panel_.EndMinute * 60;
  // Four zeros stand for the whole day, as set by the 24h key, and must stay as they are.
  if (start == 0 && end == 0) return;
  // Gives the shortest range, one quarter: a start of 10:15 gives 36900 + 899 = 37799 s, shown as
  // 10:29. The cap at 86340 s keeps a start of 23:45 from passing 23:59.
  if (end == start || end < start) end = std::min(start + 899, schedule_panel::kDaySeconds - 60);
  panel_.EndHour = end / 3600;
  panel_.EndMinute = end % 3600 / 60;
}

// Arrow keys change one field, then fall through to the common end, which repairs the range and
// asks for a redraw. The 24h, validate and typed-entry keys return early, as they must not go
// through that repair.
void TNodRessPlanning::PanelRangeKey(TNodRess* terminal, uint8_t key, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  TPanelState& p = panel_;
  switch (key) {
    case 8:
      p.StartHour = p.StartMinute = p.EndHour = p.EndMinute = 0;
      nav.Step = p.Return;
      return;
    case 9: {
      if (p.Return == kTypeDayTypeRange) {
        // The day type's own table gets the level for the range shown.
        auto* year = dynamic_cast<TNodPlanningYear*>(schedule_);
        TNodPlanningDayType* type = year != nullptr ? year->DayType(p.DayType - 1) : nullptr;
        if (type != nullptr && type->Day() != nullptr) {
          // The table is changed as a local copy and handed back through SetTable, so the day type
          // receives the finished result in one call.
          TDayTable table = type->Day()->Table();
          SetDayRange(table, p.Selected, p.StartHour, p.StartMinute, p.EndHour, p.EndMinute);
          type->Day()->SetTable(table);
          TNod* user = terminal != nullptr ? terminal->PanelLoggedUser() : nullptr;
          // Serial 0 is recorded when there is no terminal or nobody is logged in on it.
          schedule_->MarkEdited(user != nullptr ? user->Serial() : 0);
        }
        nav.Step = kTypeDayTypeHeader;
        return;
      }
      // The edit's records carry the weekday in their day field (1 Monday): seconds from 2000-01-01 00:00.
      const int32_t day = (p.Day - 1) * kDaySeconds;
      const int32_t start = day + p.StartHour * 3600 + p.StartMinute * 60;
      int32_t end = day + p.EndHour * 3600 + p.EndMinute * 60;
      // The shown end is the last minute included, so one minute is added: Wednesday 08:00 to
      // 09:59 ends at 172800 + 35940 + 60 = 208800 s, which is 10:00. Equal start and end mean the
      // whole day, and the end moves to the next midnight.
      end = end == start ? start + kDaySeconds : end + 60;
      schedule_->ApplyEdit(p.Selected, SecsToDateRecord(start), false, SecsToDateRecord(end));
      TNod* user = terminal != nullptr ? terminal->PanelLoggedUser() : nullptr;
      schedule_->MarkEdited(user != nullptr ? user->Serial() : 0);
      nav.Step = kTypeWeek;
      return;
    }
    case 10:
      p.StartHour = (p.StartHour + 1) % 24;
      break;
    case 11:
      p.StartMinute = (p.StartMinute + 15) % 60;
      break;
    case 12:
      p.EndHour = (p.EndHour + 1) % 24;
      break;
    case 13:
      // End minutes go 14, 29, 44, 59 and back to 14, since (59 + 15) % 60 = 14. The 0 of a
      // whole-day range joins the cycle at 14, because 0 + 15 would fall outside it.
      p.EndMinute = p.EndMinute == 0 ? 14 : (p.EndMinute + 15) % 60;
      break;
    case 14:
      p.StartHour = p.StartHour == 0 ? 23 : p.StartHour - 1;
      break;
    case 15:
      p.StartMinute = p.StartMinute == 0 ? 45 : p.StartMinute - 15;
      break;
    case 16:
      p.EndHour = p.EndHour == 0 ? 23 : p.EndHour - 1;
      break;
    case 17:
      // The same cycle downwards: 0 goes to 44 and 14 wraps to 59. The hour is not changed by the
      // wrap.
      p.EndMinute = p.EndMinute == 0 ? 44 : p.EndMinute == 14 ? 59 : p.EndMinute - 15;
      break;
    case 18:
    case 19:
    case 20:
    case 21: {
      // Remembers the field so that PanelTypedText knows where to put the answer, which arrives
      // later as a text step. No field has changed yet, so the range check is left out.
      p.Entry = key;
      const int value = key == 18   ? p.StartHour
                        : key == 19 ? p.EndHour
                        : key == 20 ? p.StartMinute
                                    : p.EndMinute;
      PanelShowText(kPanelEntryValue, IntToStr(value), nav, d);
      return;
    }
    default:
      return;
  }
  KeepRangeEndAfterStart();
  nav.Step = p.Return;
}

// Interprets the key by the screen last drawn and sets the next step; the drawing follows on a
// later pass. It does not test the right to command itself, so it must be reached through
// DrawPanelWidget, which filters the keys.
void TNodRessPlanning::PanelKey(TNodRess* terminal, uint8_t key, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  TPanelState& p = panel_;
  switch (p.Screen) {
    case kScreenMain:
      if (key == 8) {
        SetChildLong(*schedule_, kPlanningManual, kPlanningAutomatic);
        nav.Step = kTypeMain;
      } else if (key == 9) {
        p.Selectable = true;
        // kTypeLevels in Return together with Selectable marks the list as a choice for manual
        // forcing; the level picked there leads to the confirm screen.
        p.Return = kTypeLevels;
        nav.Back = kTypeOpened;
        p.Title = Utf8ToAnsi("Forçage manuel") + " (1/2)";
        nav.Step = kTypeLevels;
      } else if (key == 10 && !YearKind()) {
        p.LevelPage = 1;
        p.WeekHalf = 1;
        nav.Step = kTypeWeek;
      } else if (key == 10) {
        PanelYearKey(key, nav);
      }
      return;
    case kScreenLevels:
      if (key == 3 || key == 4) {
        p.LevelPage = key == 3 ? std::max(1, p.LevelPage - 1) : std::min(2, p.LevelPage + 1);
        nav.Step = p.Return;
      } else if (key >= 8 && key <= 15 && p.Selectable) {
        const int level = (key - 8) + kLevelsPerPage * (p.LevelPage - 1);
        // Repeats the tests made when the rows were drawn, so a key for a blank or absent row
        // selects nothing.
        if (level >= schedule_->LevelCount() || schedule_->GetLevelEntry(level).empty()) return;
        p.Selected = level;
        // Return tells which flow opened the list: manual forcing goes on to the confirmation, a
        // day or a day type to its range editor.
        if (p.Return == kTypeLevels) {
          nav.Step = kTypeConfirm;
        } else if (p.Return == kTypeDayLevels) {
          // The editor opens on four zeros, the whole day, whatever the day's present plan.
          p.StartHour = p.StartMinute = p.EndHour = p.EndMinute = 0;
          nav.Step = kTypeRangeHeader;
        } else if (p.Return == kTypeDayTypeLevels) {
          p.StartHour = p.StartMinute = p.EndHour = p.EndMinute = 0;
          nav.Step = kTypeDayTypeRangeHeader;
        }
      }
      return;
    case kScreenConfirm:
      if (key == 8 || key == 9) {
        // The forced level and the return option are written together here, so leaving the confirm
        // screen with the back key changes neither.
        SetChildLong(*schedule_, kPlanningManual, p.Selected);
        SetChildBoolean(*schedule_, kPlanningReturnAuto, key == 8);
        nav.Back = -1;
        nav.Step = kTypeMain;
      }
      return;
    case kScreenWeek:
      if ((key == 3 || key == 4) && Weekly()) {
        p.WeekHalf = key == 3 ? 1 : 2;
        nav.Step = kTypeWeek;
      } else if (key == 8) {
        nav.Back = kTypeWeek;
        // Opens the list as a legend: without Selectable the rows get no touch zones, and Back
        // returns to the week.
        p.Selectable = false;
        p.Title = Utf8ToAnsi("Liste des périodes");
        p.Return = kTypeLevels;
        nav.Step = kTypeLevels;
      } else if (key >= 9 && key <= 15 && (Weekly() ? true : key == 9)) {
        // Key 9 is Monday and key 15 Sunday. For a schedule without weekdays key 9 is accepted
        // alone, and the day is 1.
        p.Day = key - 8;
        p.Selectable = true;
        nav.Step = kTypeDayLevelsTitle;
      }
      return;
    case kScreenRange:
      PanelRangeKey(terminal, key, nav, d);
      return;
    default:
      // The calendar, day selection and day type screens are handled apart, as they need a year
      // schedule.
      PanelYearKey(key, nav);
      return;
  }
}

// Called by the page with its current step. Drawing steps end by waiting for a key; key and text
// steps choose the next drawing step. This is also where the right to command is enforced, so a
// new key that changes something must stay out of the list of keys let through without it.
void TNodRessPlanning::DrawPanelWidget(TNodRess* terminal, TNod*, std::string_view text, uint8_t key,
                                       bool allowed, TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace schedule_panel;
  if (schedule_ == nullptr) return;
  switch (nav.Step) {
    case kTypeOpened:
    case kTypeRedraw:
    case kTypeMain:
      PanelMain(allowed, nav, display);
      return;
    case kTypeKey:
      // Without the right to command, no key of the screens changes anything; the plan stays readable.
      if (allowed || (panel_.Screen == kScreenMain && key == 10) ||
          (panel_.Screen == kScreenWeek && key == 8) ||
          (panel_.Screen == kScreenWeek && (key == 3 || key == 4)) ||
          (panel_.Screen == kScreenCalendar && (key == 8 || key == 9 || key == 10)) ||
          (panel_.Screen == kScreenDayType && (key == 8 || key == 11 || key == 12)))
        PanelKey(terminal, key, nav, display);
      return;
    case kTypeText:
      if (allowed && panel_.Screen == kScreenRange)
        PanelTypedText(text, nav);
      else
        nav.Step = panel_.Screen == kScreenRange ? panel_.Return : static_cast<int16_t>(kTypeRange);
      // A text that may not be used is dropped, but the step still has to move on, otherwise the
      // screen would stay in the text step.
      return;
    case kTypeLevels:
    case kTypeDayLevels:
      PanelLevelList(nav, display);
      return;
    case kTypeDayLevelsTitle:
      // The title is built here because it depends on the day. Since the step is not yet
      // kTypeDayLevels, PanelLevelList draws the header; later page changes go through Return and
      // leave it out.
      panel_.Title = (Weekly() ? DayName(panel_.Day) + " " : std::string()) + "Edition (1/2)";
      panel_.Return = kTypeDayLevels;
      nav.Back = kTypeWeek;
      PanelLevelList(nav, display);
      return;
    case kTypeConfirm:
      PanelConfirm(nav, display);
      return;
    case kTypeWeek:
      PanelWeek(allowed, nav, display);
      return;
    case kTypeRangeHeader:
    case kTypeRange:
      PanelRangeEditor(nav.Step == kTypeRangeHeader, nav, display);
      return;
    case kTypeBackToLevels:
      nav.Back = kTypeOpened;
      nav.Step = kTypeLevels;
      return;
    default:
      // Steps that are not known here belong to the year screens. The class test is needed because
      // those screens cast the schedule without checking.
      if (YearKind()) PanelYearScreen(allowed, nav, display);
      return;
  }
}

// ======== the time-range kind

namespace schedule_panel {

// The time-range kind's own screens, asked for by event types of their own.
enum : int16_t { kTypeRangeWeek = 51, kTypeRangeList = 52, kTypeRangeEdit = 53 };
// These values are kept in range_screen_, apart from panel_.Screen, and fill the gap between the
// shared screen numbers.
enum : uint8_t { kScreenRangeWeek = 6, kScreenRangeList = 7, kScreenRangeEdit = 8 };
// Marks an hour or minute that is not set. It lies outside both 0..23 and 0..59, and matches the
// "99:99" written for an empty range.
constexpr int kEmpty = 99;

// For display: 30600 s gives "08:30", and an empty or negative time gives dashes.
// PanelValidateRange therefore replaces empty times itself instead of passing the dashes on.
std::string ClockText(int32_t secs) {
  if (secs == kRangeEmpty || secs < 0) return "--:--";
  return TwoDigits(secs / 3600) + ":" + TwoDigits(secs % 3600 / 60);
}

// One missing half makes the whole time empty: hour 8 with an unset minute gives "99:99".
std::string TimeText(int hour, int minute) {
  return hour == kEmpty || minute == kEmpty ? std::string("99:99")
                                            : TwoDigits(hour) + ":" + TwoDigits(minute);
}

}  // namespace schedule_panel

// Looks the chosen level up by name on each call rather than keeping a pointer, so a level that
// has gone gives null. The child of the level is found by weekday: Day 3 is the Monday id plus 2.
// Callers must handle null.
TNodPlanningDayPlg* TNodRessPlanningPA::PanelDayList() const {
  if (schedule_ == nullptr) return nullptr;
  for (int n = 0; n < schedule_->LevelCount(); ++n) {
    TNodPlanningPeriod* level = schedule_->Level(n);
    if (level != nullptr && level->GetName() == level_name_)
      return dynamic_cast<TNodPlanningDayPlg*>(level->ChildById(kPlanningPeriodMonday + panel_.Day - 1));
  }
  return nullptr;
}

// Shows the ranges of the chosen level, one text line a weekday, with today in another colour. A
// day without a range list still gets its line and its zone.
void TNodRessPlanningPA::PanelWeekOfRanges(TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  auto* plages = dynamic_cast<TNodPlanningPlages*>(schedule_);
  Header(GetLabel(), d);
  TNodPlanningPeriod* level = nullptr;
  for (int n = 0; n < schedule_->LevelCount(); ++n)
    if (schedule_->Level(n) != nullptr && schedule_->Level(n)->GetName() == level_name_)
      level = schedule_->Level(n);
  TextAt(5, 55, "Period : " + (level != nullptr ? std::string(level->Value()) : std::string()), d);
  const int today = DayOfWeek(schedule_->LocalNow());
  const int count = plages != nullptr ? plages->RangeCount() : 1;
  for (int day = 1; day <= 7; ++day) {
    const auto y = static_cast<int16_t>(60 + day * 25);
    auto* list = level != nullptr
                     ? dynamic_cast<TNodPlanningDayPlg*>(level->ChildById(kPlanningPeriodMonday + day - 1))
                     : nullptr;
    std::string line = DayName(day).substr(0, 3);
    for (int i = 0; i < count && list != nullptr; ++i)
      line += " " + ClockText(list->Start(i)) + "-" + ClockText(list->End(i));
    PanelSetColour(PanelColour(day == today ? 0x80FF80 : kPanelTextColour), d);
    TextAt(5, static_cast<int16_t>(y - 8), line, d);
    // Zones are 25 pixels high, the distance between lines, so they touch without overlapping.
    // Keys 9 to 15 stand for Monday to Sunday; the right to command is tested when the key comes
    // in.
    Zone(0, static_cast<int16_t>(y - 22), kPanelWidth, 25, static_cast<uint8_t>(8 + day), d);
  }
  PanelSend(d);
  range_screen_ = kScreenRangeWeek;
  nav.Back = kTypeOpened;
  nav.Step = kTypeKey;
}

void TNodRessPlanningPA::PanelRangeList(TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  auto* plages = dynamic_cast<TNodPlanningPlages*>(schedule_);
  TNodPlanningDayPlg* list = PanelDayList();
  if (plages == nullptr || list == nullptr) {
    // The level or its day list can no longer be found, so the resource goes back to its opening
    // step instead of drawing an empty editor.
    nav.Step = kTypeOpened;
    return;
  }
  auto* level = dynamic_cast<TNodPlanningPeriod*>(list->Parent());
  Header((level != nullptr ? std::string(level->Value()) : std::string()) + " - " + DayName(panel_.Day) +
             " : Edition (1/2)",
         d);
  bool after_empty = false;
  for (int i = 0; i < plages->RangeCount(); ++i) {
    const auto y = static_cast<int16_t>(70 + i * 28);
    // A range that follows an empty one is greyed. The flag is updated after each line, so it
    // describes the line just above, not all the earlier ones.
    PanelSetColour(PanelColour(after_empty ? 0x606060 : kPanelTextColour), d);
    TextAt(10, y,
           "Plage " + IntToStr(i + 1) + " : " + ClockText(list->Start(i)) + " - " + ClockText(list->End(i)),
           d);
    // Range i answers with key 9 + i. The key handler accepts 9 to 12, that is four ranges.
    Zone(0, static_cast<int16_t>(y - 18), kPanelWidth, 26, static_cast<uint8_t>(9 + i), d);
    after_empty = list->Start(i) == kRangeEmpty;
  }
  if (!plages->OverlapError().empty()) {
    PanelSetColour(PanelColour(kPanelAlarmColour), d);
    TextAt(5, 200, "Error! Overlap with period: " + plages->OverlapError(), d);
    // The message is shown once: clearing it after drawing keeps it from appearing again the next
    // time the list is opened.
    plages->ClearOverlapError();
  }
  PanelSend(d);
  range_screen_ = kScreenRangeList;
  nav.Back = kTypeRangeWeek;
  nav.Step = kTypeKey;
}

// Edits the working copy in times_, filled when the range was picked from the list. The day list
// does not change until key 9 calls PanelValidateRange.
void TNodRessPlanningPA::PanelRangeEdit(TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  TNodPlanningDayPlg* list = PanelDayList();
  if (list == nullptr) {
    nav.Step = kTypeOpened;
    return;
  }
  auto* level = dynamic_cast<TNodPlanningPeriod*>(list->Parent());
  Header((level != nullptr ? std::string(level->Value()) : std::string()) + " - " + DayName(panel_.Day) +
             " : Edition (2/2)",
         d);
  TextAt(5, 60, "Plage: " + IntToStr(range_ + 1), d);
  const int16_t xs[4] = {20, 80, 180, 240};
  const uint8_t zones[4] = {18, 20, 19, 21};
  for (int i = 0; i < 4; ++i) {
    PanelButton(xs[i], 95, 40, 28, 33, 122, 118, static_cast<uint8_t>(10 + i), d);
    TextAt(static_cast<int16_t>(xs[i] + 12), 145, TwoDigits(times_[i]), d);
    Zone(xs[i], 128, 40, 25, zones[i], d);
    PanelButton(xs[i], 158, 40, 28, 33, 121, 117, static_cast<uint8_t>(14 + i), d);
  }
  Button(20, 200, 100, "24h", 8, false, d);
  PanelButton(230, 195, 70, 40, kPanelStylePicture, kPanelNoPicture, kPanelArtConfirm, 9, d);
  PanelSend(d);
  range_screen_ = kScreenRangeEdit;
  nav.Back = kTypeRangeList;
  nav.Step = kTypeKey;
}

// The day's value is set as one text holding all its ranges, so the others are rebuilt from the
// list and just range_ comes from times_. With two ranges the text looks like
// "08:00;12:00|99:99;99:99".
void TNodRessPlanningPA::PanelValidateRange(TNodRess* terminal) {
  using namespace schedule_panel;
  auto* plages = dynamic_cast<TNodPlanningPlages*>(schedule_);
  TNodPlanningDayPlg* list = PanelDayList();
  if (plages == nullptr || list == nullptr) return;
  std::string text;
  for (int i = 0; i < plages->RangeCount(); ++i) {
    if (i > 0) text += "|";
    std::string start, end;
    if (i == range_) {
      start = TimeText(times_[0], times_[1]);
      end = TimeText(times_[2], times_[3]);
    } else {
      start = list->Start(i) == kRangeEmpty ? "99:99" : ClockText(list->Start(i));
      end = list->End(i) == kRangeEmpty ? "99:99" : ClockText(list->End(i));
    }
    // A range of no length is stored as empty, which is also how a user can remove one.
    if (start == end) start = end = "99:99";
    text += start + ";" + end;
  }
  TZODValue before;
  list->GetValue(before);
  const std::string old = ValueAsStr(before);
  TZODValue value;
  ValueFromStr(value, text);
  list->SetValue(value);
  TZODValue after;
  list->GetValue(after);
  // Compares the stored value before and after the change, not the text that was sent, so the
  // schedule is marked as edited only if the list really took something new.
  if (ValueAsStr(after) != old) {
    TNod* user = terminal != nullptr ? terminal->PanelLoggedUser() : nullptr;
    schedule_->MarkEdited(user != nullptr ? user->Serial() : 0);
  }
}

void TNodRessPlanningPA::PanelTimeText(std::string_view text) {
  using namespace schedule_panel;
  // Entry fields 18 start hour, 19 end hour, 20 start minute, 21 end minute.
  const int slot = panel_.Entry == 18 ? 0 : panel_.Entry == 19 ? 2 : panel_.Entry == 20 ? 1 : 3;
  // A text that does not begin with a digit, like a typed 99, empties the time instead of being
  // read as a number.
  const bool digit = !text.empty() && text.front() >= '0' && text.front() <= '9';
  const int n = digit ? StrToInt(text) : kEmpty;
  if (n == kEmpty) {
    const int hour = slot < 2 ? 0 : 2;
    // Hour and minute are emptied together, because half a time has no meaning. Slots 0 and 1 are
    // the start, 2 and 3 the end.
    times_[hour] = times_[hour + 1] = kEmpty;
    return;
  }
  // Even slots are hours and odd ones minutes: 75 typed for a minute becomes 59. Minutes are not
  // rounded to quarters here, unlike in PanelTypedText.
  times_[slot] = std::clamp(n, 0, slot % 2 == 0 ? 23 : 59);
}

void TNodRessPlanningPA::PanelTimeKey(TNodRess* terminal, uint8_t key, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  // Steps one field by one unit with wrap-around. From an unset field, up starts at 0 (from -1)
  // and down at 23 or 59 (from 0). The other half of the time stays unset until it is given a
  // value too.
  auto step = [&](int slot, int delta) {
    const int modulo = slot % 2 == 0 ? 24 : 60;
    const int from = times_[slot] == kEmpty ? (delta > 0 ? -1 : 0) : times_[slot];
    // The remainder of a negative number is negative in C++, so the modulo is added before the
    // second one: -1 for an hour gives (-1 + 24) % 24 = 23.
    times_[slot] = ((from + delta) % modulo + modulo) % modulo;
  };
  if (key == 8) {
    // The whole day is 00:00 to 23:59 here, not four zeros as in the other editor, because
    // PanelValidateRange turns equal start and end into an empty range.
    times_[0] = times_[1] = 0;
    times_[2] = 23;
    times_[3] = 59;
  } else if (key == 9) {
    PanelValidateRange(terminal);
    // Returns to the list whether or not the value was taken; an overlap message, if there is one,
    // is drawn there.
    nav.Step = kTypeRangeList;
    return;
  } else if (key >= 10 && key <= 13) {
    step(key - 10, 1);
  } else if (key >= 14 && key <= 17) {
    step(key - 14, -1);
  } else if (key >= 18 && key <= 21) {
    panel_.Entry = key;
    const int slot = key == 18 ? 0 : key == 19 ? 2 : key == 20 ? 1 : 3;
    PanelShowText(kPanelEntryValue, IntToStr(times_[slot]), nav, d);
    return;
  } else {
    return;
  }
  nav.Step = kTypeRangeEdit;
}

// Works in two stages: drawing and text steps are finished in the first switch, and a key step
// goes on to the second, which reads range_screen_. The path is level list, week, range list,
// range editor, and each choice is kept in level_name_, panel_.Day and range_.
void TNodRessPlanningPA::DrawPanelWidget(TNodRess* terminal, TNod*, std::string_view text, uint8_t key,
                                         bool allowed, TPanelNav& nav, TZUIDisplaySender& display) {
  using namespace schedule_panel;
  if (schedule_ == nullptr) return;
  switch (nav.Step) {
    case kTypeOpened:
    case kTypeRedraw:
    case kTypeMain:
      Button(90, 160, 140, "Planning", 10, false, display);
      range_screen_ = kScreenMain;
      return;
    case kTypeLevels:
      PanelLevelList(nav, display);
      // PanelLevelList records its screen in panel_.Screen, which this class does not read for
      // keys, so it is repeated here.
      range_screen_ = kScreenLevels;
      return;
    case kTypeRangeWeek:
      PanelWeekOfRanges(nav, display);
      return;
    case kTypeRangeList:
      PanelRangeList(nav, display);
      return;
    case kTypeRangeEdit:
      PanelRangeEdit(nav, display);
      return;
    case kTypeText:
      if (allowed && range_screen_ == kScreenRangeEdit && !text.empty()) PanelTimeText(text);
      // The step goes back to the editor even when the text is refused or empty, so that the
      // screen is drawn again with the values it had.
      nav.Step = kTypeRangeEdit;
      return;
    case kTypeKey:
      break;
    default:
      return;
  }
  switch (range_screen_) {
    case kScreenMain:
      if (key != 10) return;
      panel_.LevelPage = 1;
      panel_.Selectable = true;
      panel_.Title = Utf8ToAnsi("Liste des périodes");
      nav.Back = kTypeOpened;
      nav.Step = kTypeLevels;
      return;
    case kScreenLevels:
      if (key == 3 || key == 4) {
        panel_.LevelPage = key == 3 ? 1 : 2;
        nav.Step = kTypeLevels;
      } else if (key >= 8 && key <= 15) {
        const int n = (key - 8) + kLevelsPerPage * (panel_.LevelPage - 1);
        // A row beyond the last level falls back to level 0. The name is then kept instead of the
        // number, for the lookups of PanelDayList.
        TNodPlanningPeriod* level = schedule_->Level(n < schedule_->LevelCount() ? n : 0);
        level_name_ = level != nullptr ? level->GetName() : std::string();
        nav.Step = kTypeRangeWeek;
      }
      return;
    case kScreenRangeWeek:
      if (allowed && key >= 9 && key <= 15) {
        panel_.Day = key - 8;
        nav.Step = kTypeRangeList;
      }
      return;
    case kScreenRangeList:
      if (allowed && key >= 9 && key <= 12) {
        TNodPlanningDayPlg* list = PanelDayList();
        auto* plages = dynamic_cast<TNodPlanningPlages*>(schedule_);
        // The list and the number of ranges are tested again at the time of the key, before range_
        // is used as an index.
        if (list == nullptr || plages == nullptr || key - 9 >= plages->RangeCount()) return;
        range_ = key - 9;
        const int32_t start = list->Start(range_);
        const int32_t end = list->End(range_);
        // Splits the stored seconds into fields: 30600 gives 8 and 30. An empty start or end gives
        // 99 in both of its fields.
        times_[0] = start == kRangeEmpty ? kEmpty : start / 3600;
        times_[1] = start == kRangeEmpty ? kEmpty : start % 3600 / 60;
        times_[2] = end == kRangeEmpty ? kEmpty : end / 3600;
        times_[3] = end == kRangeEmpty ? kEmpty : end % 3600 / 60;
        nav.Step = kTypeRangeEdit;
      }
      return;
    case kScreenRangeEdit:
      if (allowed) PanelTimeKey(terminal, key, nav, display);
      return;
    default:
      return;
  }
}

// ======== the year schedule's screens

namespace schedule_panel {

// Bounds of the month navigation. The arrows are hidden at either end, and PanelYearKey tests the
// same limits before it moves.
constexpr int kCalendarFirstYear = 2007;
constexpr int kCalendarLastYear = 2049;
constexpr int kWeekRows = 5;
constexpr int16_t kCellWidth = 44;
constexpr int16_t kCellHeight = 29;
constexpr int16_t kCalendarY = 92;

// The outline of a rectangle.
void Outline(int16_t x, int16_t y, int16_t width, int16_t height, TZUIDisplayAbstract& d) {
  // The far edges are the last pixels inside the rectangle, hence the - 1: width 42 from x = 5
  // ends at 46.
  const auto right = static_cast<int16_t>(x + width - 1);
  const auto bottom = static_cast<int16_t>(y + height - 1);
  PanelLine(x, y, right, y, d);
  PanelLine(right, y, right, bottom, d);
  PanelLine(right, bottom, x, bottom, d);
  PanelLine(x, bottom, x, y, d);
}

// Seconds to the first of the month at midnight. The record counts its years from 2000, which is
// why 2000 is added before encoding.
int32_t MonthStartOf(int32_t t) {
  const TDateRecord r = SecsToDateRecord(t);
  return EncodeDateTime(2000 + r.Year, r.Month, 1, 0, 0, 0);
}

// The colour of a day type (0-based): its own colour, else the default colour order.
uint32_t DayTypeColour(const TNodPlanningYear& year, int type) {
  const TNodPlanningDayType* t = year.DayType(type);
  return ColourOfText(t != nullptr && !t->Color().empty() ? std::string_view(t->Color())
                                                          : PlanningColor(type));
}

std::string DayTypeName(const TNodPlanningYear& year, int type) {
  TNodPlanningDayType* t = year.DayType(type);
  return t != nullptr ? GetAsText(*t) : std::string();
}

// "03/01/00 - 09/01/00: Edition (n/2)": the chosen week of the copy mode.
std::string WeekTitle(int32_t week_start, std::string_view part) {
  // The last day shown is the week start plus six days, so the title names Monday and Sunday, both
  // included.
  return FormatDateTime(SecsToDateRecord(week_start), 3) + " - " +
         FormatDateTime(SecsToDateRecord(week_start + 6 * kDaySeconds), 3) + ": Edition " + std::string(part);
}

}  // namespace schedule_panel

// The year screens and PanelYearKey use static_cast on the schedule, so this test has to come
// before they are entered.
bool TNodRessPlanning::YearKind() const {
  return schedule_ != nullptr && schedule_->IsOfClass(ClassTNodPlanningYear);
}

// Draws week rows from the Monday on or before the first of the month, coloured by day type. With
// the right to command, a whole row is one touch zone, because day types are assigned starting
// from a week.
void TNodRessPlanning::PanelMonthCalendar(bool header, bool editable, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  auto& year = static_cast<TNodPlanningYear&>(*schedule_);
  const TDateRecord month = SecsToDateRecord(panel_.MonthStart);
  if (header) {
    Header(GetLabel(), d);
  } else {
    BeginRedraw(d);
    PanelSetColour(PanelColour(kPanelTextColour), d);
  }
  Button(200, 42, 110, "Jours-Types", 8, false, d);
  TextAt(55, 62, MonthName(month.Month) + " " + IntToStr(2000 + month.Year), d);
  const bool first = 2000 + month.Year == kCalendarFirstYear && month.Month == 1;
  const bool last = 2000 + month.Year == kCalendarLastYear && month.Month == 12;
  if (!first) PanelButton(5, 42, 40, 28, 33, 124, 120, 10, d);
  if (!last) PanelButton(150, 42, 40, 28, 33, 123, 119, 9, d);
  for (int day = 1; day <= 7; ++day)
    TextAt(static_cast<int16_t>(8 + (day - 1) * kCellWidth), 86, DayName(day).substr(0, 3) + ".", d);
  // A month that begins on a Thursday (4) starts its grid three days earlier. The lower bound
  // keeps the grid from starting before the first calendar year.
  const int32_t monday = std::max(EncodeDateTime(kCalendarFirstYear, 1, 1, 0, 0, 0),
                                  panel_.MonthStart - (DayOfWeek(panel_.MonthStart) - 1) * kDaySeconds);
  // Cut down to midnight so that it can be compared with the cell times, which are whole days.
  const int32_t today = schedule_->LocalNow() / kDaySeconds * kDaySeconds;
  PanelSend(d);
  // One packet a week row: a month does not fit in one.
  for (int row = 0; row < kWeekRows; ++row) {
    PanelBeginPacket(0, d);
    PanelSelectFont(1, d);
    const auto y = static_cast<int16_t>(kCalendarY + row * kCellHeight);
    for (int col = 0; col < 7; ++col) {
      const int32_t t = monday + (row * 7 + col) * kDaySeconds;
      const TDateRecord r = SecsToDateRecord(t);
      const auto x = static_cast<int16_t>(5 + col * kCellWidth);
      const uint32_t colour = DayTypeColour(year, year.DayTypeAt(r.Year, DayOfYear(r)));
      const bool is_today = t == today;
      // Today is shown in inverse: with a day type of 0x00FF00 the cell is 0xFF00FF and its number
      // 0x00FF00.
      PanelSetColour(PanelColour(is_today ? 0xFFFFFF - colour : colour), d);
      PanelFillRect(x, y, kCellWidth - 2, kCellHeight - 2, d);
      PanelSetColour(PanelColour(is_today ? colour : 0), d);
      TextAt(static_cast<int16_t>(x + 12), static_cast<int16_t>(y + 20), TwoDigits(r.Day), d);
      // Days of the neighbouring months are coloured and numbered too, but without an outline.
      if (r.Month == month.Month) {
        PanelSetColour(PanelColour(kPanelTextColour), d);
        Outline(x, y, kCellWidth - 2, kCellHeight - 2, d);
      }
    }
    if (editable) Zone(5, y, 7 * kCellWidth, kCellHeight, static_cast<uint8_t>(11 + row), d);
    PanelSend(d);
  }
  panel_.Screen = kScreenCalendar;
  nav.Back = kTypeOpened;
  nav.Step = kTypeKey;
}

// Serves two purposes. In copy mode the coloured band is the button that picks this day type for
// the chosen week; otherwise the day bar is the button that edits the type's own plan.
void TNodRessPlanning::PanelDayTypeView(bool header, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  auto& year = static_cast<TNodPlanningYear&>(*schedule_);
  TPanelState& p = panel_;
  // The Monday of the chosen row is worked out from the month: if the first is a Thursday, row 2
  // gives 14 - 3 = 11 days later, the 12th.
  if (p.CopyMode)
    p.WeekStart = p.MonthStart + p.WeekRow * 7 * kDaySeconds - (DayOfWeek(p.MonthStart) - 1) * kDaySeconds;
  const std::string title =
      p.CopyMode ? WeekTitle(p.WeekStart, "(1/2)") : std::string("Liste des jours-types");
  if (header) {
    Header(title, d);
  } else {
    BeginRedraw(d);
  }
  Button(200, 42, 110, Utf8ToAnsi("Légende"), 8, false, d);
  const int type = p.DayType - 1;
  PanelSetColour(PanelColour(DayTypeColour(year, type)), d);
  PanelFillRect(55, 90, 210, 30, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  TextAt(65, 110, DayTypeName(year, type), d);
  if (p.CopyMode) Zone(55, 90, 210, 30, 10, d);
  // At either end of the list an empty frame takes the arrow's place, so the layout stays the same
  // and there is nothing to press.
  if (p.DayType > 1)
    PanelButton(5, 90, 40, 28, 33, 124, 120, 12, d);
  else
    Outline(5, 90, 40, 28, d);
  if (p.DayType < year.DayTypeCount())
    PanelButton(275, 90, 40, 28, 33, 123, 119, 11, d);
  else
    Outline(275, 90, 40, 28, d);
  const TNodPlanningDayType* t = year.DayType(type);
  DayBar(*schedule_, t != nullptr && t->Day() != nullptr ? &t->Day()->Table() : nullptr, 160, true, d);
  if (!p.CopyMode) Zone(kBarX, 160, 264, kBarHeight, 9, d);
  PanelSend(d);
  p.Screen = kScreenDayType;
  nav.Back = kTypeCalendarHeader;
  nav.Step = kTypeKey;
}

// Chooses the weekdays of the week that receive the day type. The header pass draws the whole
// screen, while a redraw sends just the buttons whose state changed.
void TNodRessPlanning::PanelDaySelection(bool header, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  auto& year = static_cast<TNodPlanningYear&>(*schedule_);
  TPanelState& p = panel_;
  if (header) {
    Header(WeekTitle(p.WeekStart, "(2/2)"), d);
    Button(20, 195, 100, "7j", 8, false, d);
    PanelButton(230, 195, 70, 40, kPanelStylePicture, kPanelNoPicture, kPanelArtConfirm, 9, d);
    TextAt(5, 62, "Jour-Type: " + DayTypeName(year, p.DayType - 1), d);
  } else {
    PanelBeginPacket(0, d);
    PanelSelectFont(1, d);
  }
  for (int day = 1; day <= 7; ++day) {
    // LastToggled is the day (1 to 7) whose button must be drawn again; 255 stands for the whole
    // set, after the "7j" button.
    if (!header && p.LastToggled != 255 && p.LastToggled != day) continue;
    // Four buttons a row: day 5 comes back to x = 5 on the second row, at y = 130.
    const auto x = static_cast<int16_t>(5 + ((day - 1) % 4) * 78);
    const auto y = static_cast<int16_t>(80 + ((day - 1) / 4) * 50);
    Button(x, y, 74, DayName(day).substr(0, 3), static_cast<uint8_t>(9 + day), p.DaySelected[day - 1], d);
  }
  PanelSend(d);
  p.Screen = kScreenDaySelection;
  nav.Back = kTypeDayTypeHeader;
  nav.Step = kTypeKey;
}

bool TNodRessPlanning::PanelYearScreen(bool editable, TPanelNav& nav, TZUIDisplaySender& d) {
  using namespace schedule_panel;
  switch (nav.Step) {
    case kTypeCalendarHeader:
    case kTypeCalendar:
      PanelMonthCalendar(nav.Step == kTypeCalendarHeader, editable, nav, d);
      return true;
    case kTypeDayTypeHeader:
    case kTypeDayType:
      PanelDayTypeView(nav.Step == kTypeDayTypeHeader, nav, d);
      return true;
    case kTypeDaySelectionHeader:
    case kTypeDaySelection:
      PanelDaySelection(nav.Step == kTypeDaySelectionHeader, nav, d);
      return true;
    case kTypeDayTypeRangeHeader:
    case kTypeDayTypeRange: {
      auto& year = static_cast<TNodPlanningYear&>(*schedule_);
      // The type can be absent by the time the editor is asked for; the step then returns to the
      // day type view instead of editing nothing.
      if (year.DayType(panel_.DayType - 1) == nullptr) {
        nav.Step = kTypeDayTypeHeader;
        return true;
      }
      PanelRangeEditor(nav.Step == kTypeDayTypeRangeHeader, nav, d);
      return true;
    }
    case kTypeDayTypeLevelsTitle:
    case kTypeDayTypeLevels:
      if (nav.Step == kTypeDayTypeLevelsTitle) panel_.Title = "Edition (1/2)";
      // Tells PanelKey that a chosen level belongs to a day type, and serves as the redraw step
      // when the list changes page.
      panel_.Return = kTypeDayTypeLevels;
      nav.Back = kTypeDayTypeHeader;
      PanelLevelList(nav, d);
      return true;
    default:
      return false;
  }
}

// Sets the state and the next step for the year screens. The one change to the schedule made here
// is the assignment of day types on validation of the day selection.
void TNodRessPlanning::PanelYearKey(uint8_t key, TPanelNav& nav) {
  using namespace schedule_panel;
  auto& year = static_cast<TNodPlanningYear&>(*schedule_);
  TPanelState& p = panel_;
  const auto clear_days = [&] { std::fill(std::begin(p.DaySelected), std::end(p.DaySelected), false); };
  switch (p.Screen) {
    case kScreenMain:
      // DayType counts from 1 on the panel, while the schedule's own functions take it from 0,
      // hence the - 1 wherever it is passed on.
      p.DayType = 1;
      p.MonthStart = MonthStartOf(schedule_->LocalNow());
      nav.Step = kTypeCalendarHeader;
      return;
    case kScreenCalendar: {
      const TDateRecord month = SecsToDateRecord(p.MonthStart);
      if (key == 8) {
        p.CopyMode = false;
        nav.Step = kTypeDayTypeHeader;
      } else if (key == 9 && !(2000 + month.Year == kCalendarLastYear && month.Month == 12)) {
        // 31 days after the first of a month lies in the next month, whatever its length: 1
        // February leads to early March, and MonthStartOf then brings it back to the first.
        p.MonthStart = MonthStartOf(p.MonthStart + 31 * kDaySeconds);
        nav.Step = kTypeCalendar;
      } else if (key == 10 && !(2000 + month.Year == kCalendarFirstYear && month.Month == 1)) {
        // The day before the first is the last day of the previous month, so its length need not
        // be known.
        p.MonthStart = MonthStartOf(p.MonthStart - kDaySeconds);
        nav.Step = kTypeCalendar;
      } else if (key >= 11 && key < 11 + kWeekRows) {
        p.WeekRow = key - 11;
        // Days chosen for an earlier week must not carry over to the new one.
        clear_days();
        p.CopyMode = true;
        nav.Step = kTypeDayTypeHeader;
      }
      return;
    }
    case kScreenDayType:
      if (key == 8) {
        nav.Back = kTypeDayTypeHeader;
        p.Title = Utf8ToAnsi("Liste des périodes");
        p.Selectable = false;
        p.Return = kTypeLevels;
        nav.Step = kTypeLevels;
      } else if (key == 9 && !p.CopyMode) {
        p.Day = 1;
        p.Selectable = true;
        nav.Step = kTypeDayTypeLevelsTitle;
      } else if (key == 10 && p.CopyMode) {
        clear_days();
        p.LastToggled = 255;
        nav.Step = kTypeDaySelectionHeader;
      } else if (key == 11 && p.DayType < year.DayTypeCount()) {
        ++p.DayType;
        nav.Step = kTypeDayType;
      } else if (key == 12 && p.DayType > 1) {
        --p.DayType;
        nav.Step = kTypeDayType;
      }
      return;
    case kScreenDaySelection:
      if (key == 8) {
        std::fill(std::begin(p.DaySelected), std::end(p.DaySelected), true);
        p.LastToggled = 255;
        nav.Step = kTypeDaySelection;
      } else if (key == 9) {
        for (int day = 0; day < 7; ++day) {
          if (!p.DaySelected[day]) continue;
          // Each day is converted on its own, because a week can run across the new year and the
          // day type is stored by year and day of the year.
          const TDateRecord r = SecsToDateRecord(p.WeekStart + day * kDaySeconds);
          year.SetDayTypeAt(r.Year, DayOfYear(r), p.DayType - 1);
        }
        nav.Step = kTypeCalendarHeader;
      } else if (key >= 10 && key <= 16) {
        p.DaySelected[key - 10] = !p.DaySelected[key - 10];
        // Key 10 is index 0 in DaySelected but day 1 for the redraw, so the two offsets differ by
        // one.
        p.LastToggled = static_cast<uint8_t>(key - 9);
        nav.Step = kTypeDaySelection;
      }
      return;
    default:
      return;
  }
}
