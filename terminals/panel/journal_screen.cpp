// The journal page of the graphic panel: the events of one day (or those still ongoing), eight lines a
// page, newest first, and the detail of one event with the way to its resource.
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "nodes/paths.h"
#include "services/journal/journal.h"
#include "terminals/panel/panel_screens.h"
#include "tree/attributes/attribute_folders.h"

// Runs the journal page as a step machine: a DrawPage call handles the current nav.Step and leaves
// there the step for the next call. The opening steps reset the page and the day, the draw steps
// collect event ids into events_ and record in lines_ what each visible row stands for, and the
// key step waits for a touch. Row presses are resolved through lines_, so the list has to be drawn
// before a detail can be opened. position_ counts list pages from 1, and detail_ tells TakeKey
// which of the two screens is showing.
ORVO_NOD_CLASS_DEFINE(TNodVisual2_PJrnl, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));

namespace journal_screen {

constexpr int32_t kDaySeconds = 86400;
// Other pages open the ongoing list with this step; panel_pages.cpp keeps its own constant of the
// same value, so both must change together.
constexpr int16_t kStepOngoing = 19;
constexpr int16_t kStepDetail = 18;
constexpr int16_t kPanelArtList = 19;
constexpr int16_t kPanelArtDetail = 116;
constexpr int kFilterLabelMax = 20;
// Keys of the page.
enum : uint8_t {
  kKeyUp = 3,
  kKeyDown = 4,
  kKeyPreviousDay = 8,
  kKeyShowResource = 9,
  // Row keys run from 10 to 17, one per row: DrawList sends n + 9 and TakeKey subtracts it again.
  kKeyFirstLine = 10,
  kKeyLastLine = 17,
  kKeyNextDay = 19,
};

// The filter's label: the equipment's, else the set's, else the zone's, cut to 20 characters.
std::string FilterLabel(const TPanelFilter& filter, const TNod& from) {
  std::string label;
  // A chosen equipment ends the search even when its label is blank, whereas a set path that finds
  // no node falls through to the zone. With no match the label stays empty.
  if (filter.Equip != kPanelFilterNone) {
    label = AttribLabel(EquipmentFolder(), filter.Equip);
  } else if (TNod* set = filter.SetPath.empty() ? nullptr : FindByPath(&from, filter.SetPath)) {
    label = set->GetLabel();
  } else if (TNod* zone = filter.ZonePath.empty() ? nullptr : FindByPath(&from, filter.ZonePath)) {
    label = zone->GetLabel();
  }
  return StrEllipsis(label, kFilterLabelMax);
}

// The journal's filter before every search: the operator's journal groups and the page's filter.
void ApplyFilter(TNodJrnl& journal, const TPanelFilter& filter, const TPanelSession& session) {
  // Groups, set, equipment and zone are written on each call, blank ones included, so no criterion
  // of an earlier search on this journal stays in force.
  journal.SetGroupFilter(session.JournalGroups);
  journal.SetFilterSet(filter.SetPath);
  journal.Criteria().Equipment = PanelFilterEquipment(filter);
  journal.Criteria().ZonePath = filter.ZonePath;
}

uint32_t EventColour(uint8_t kind) {
  return kind < std::size(kPanelEventColours) ? kPanelEventColours[kind] : kPanelTextColour;
}

}  // namespace journal_screen

int16_t PanelFilterEquipment(const TPanelFilter& filter) {
  return filter.Equip == kPanelFilterNone ? int16_t{-1} : static_cast<int16_t>(filter.Equip);
}

std::string PanelFilterLabel(const TPanelFilter& filter, const TNod& from) {
  return journal_screen::FilterLabel(filter, from);
}

void TNodVisual2_PJrnl::CollectDay(TNodJrnl& journal, const TPanelSession& session) {
  journal_screen::ApplyFilter(journal, Filter(), session);
  // Ongoing events are searched from 0 to the open end. A day stops at day_ + 86399, its last
  // second, so an event at the next midnight belongs to the next day only.
  if (ongoing_)
    journal.CollectEvents(events_, 0, kJrnlOpenEnd, nullptr, kJrnlSortDateOrg, kJrnlNewestFirst, 0, true,
                          true, true, true, kJrnlAckAny, true);
  else
    journal.CollectEvents(events_, day_, day_ + journal_screen::kDaySeconds - 1, nullptr, kJrnlSortDateOrg,
                          kJrnlNewestFirst, 0, true, true, true, true, kJrnlAckAny, false);
}

void TNodVisual2_PJrnl::DrawList(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace journal_screen;
  PanelNewPage(d);
  detail_ = false;
  // TakeKey saved these two before opening the resource page; without them the back key would no
  // longer know which page and step to return to.
  if (nav.Step == kPanelStepReturn) {
    nav.Third = saved_third_;
    nav.Parameter = saved_parameter_;
  }
  const std::string label = FilterLabel(Filter(), *this);
  // Tests the step that led here, so nav.Step must keep its value until the end of the method.
  const bool background = nav.Step == kPanelStepReturn || position_ == 1;
  const int32_t today = StartOfDay(NowLocal());
  if (ongoing_) {
    PanelJournalHeader("En cours", "", label, background, kPanelArtList, d);
  } else {
    const std::string left = day_ == today                 ? std::string("Aujourd'hui")
                             : day_ == today - kDaySeconds ? std::string("Hier")
                                                           : FormatSecs(day_, 3);
    PanelJournalHeader("Journal", left, label, background, kPanelArtList, d);
  }
  PanelSetColour(PanelColour(kPanelTextColour), d);
  // Rows left unfilled keep event 0, which makes TakeKey ignore a touch on them.
  for (TLine& line : lines_) line = TLine{};
  events_.clear();
  TNodJrnl* journal = Jrnl();
  if (journal != nullptr) {
    CollectDay(*journal, terminal.Session());
    const auto count = static_cast<int>(events_.size());
    if (position_ >= 2) PanelButton(194, 60, 54, 28, 33, 122, 118, kKeyUp, d);
    // Shown while events remain past this page: with 17 events, page 2 gives 16 < 17 and has the
    // key, page 3 gives 24 < 17 and has not.
    if (position_ * kPanelLines < count) PanelButton(194, 194, 54, 28, 33, 121, 117, kKeyDown, d);
    if (!ongoing_) {
      ApplyFilter(*journal, Filter(), terminal.Session());
      // The search covers all earlier days, while the key moves back one day only, so it may lead
      // to an empty day with older events still behind it.
      if (journal->FindFirstEventOfNode(nullptr, 0, day_ - 1))
        PanelButton(140, 114, 28, 54, 33, 124, 120, kKeyPreviousDay, d);
      ApplyFilter(*journal, Filter(), terminal.Session());
      if (journal->FindLastEventOfNode(nullptr, day_ + kDaySeconds, kJrnlOpenEnd))
        PanelButton(274, 114, 28, 54, 33, 123, 119, kKeyNextDay, d);
    }
  }
  PanelSend(d);
  // position_ starts at 1, so page 3 begins at index 16.
  const size_t first = static_cast<size_t>(position_ - 1) * kPanelLines;
  TJrnlEvent e;
  if (journal != nullptr && first < events_.size() && journal->ReadEvent(e, events_[first])) {
    PanelBeginPacket(0, d);
    for (int n = 1; n <= kPanelLines && first + static_cast<size_t>(n - 1) < events_.size(); ++n) {
      if (!journal->ReadEvent(e, events_[first + static_cast<size_t>(n - 1)])) continue;
      // Row 1 lies at y = 42 and row 8 at y = 217. The ongoing list uses another date format,
      // since its events may come from different days.
      PanelListLine(0, static_cast<int16_t>(n * 25 + 17), 106, 25, FormatSecs(e.DateOrg, ongoing_ ? 3 : 6),
                    e.Caption.View().substr(0, 25), e.State.View().substr(0, 15), EventColour(e.Kind),
                    static_cast<uint8_t>(n + 9), d);
      // A source that is not a TNodRess leaves an empty path: the row still opens its detail, but
      // the resource key then does nothing.
      auto* source = dynamic_cast<TNodRess*>(e.SourceNode);
      lines_[n - 1] = TLine{source != nullptr ? source->GetPath() : std::string(), e.ID};
    }
    PanelSend(d);
  }
  nav.Step = kPanelStepKeys;
}

void TNodVisual2_PJrnl::DrawDetail(TZUIDisplaySender& d, TNodRessVisual2& terminal) {
  TNodJrnl* journal = Jrnl();
  TJrnlEvent e;
  const TLine& line = lines_[std::clamp(selected_, 1, kPanelLines) - 1];
  // Leaves before the page is cleared, so the list stays on the panel with detail_ still false and
  // its row keys working.
  if (journal == nullptr || line.Event == 0 || !journal->ReadEvent(e, line.Event)) return;
  PanelNewPage(d);
  detail_ = true;
  PanelTitleBackground(d);
  PanelTitleBar(Utf8ToAnsi("Evènement"), "", true, journal_screen::kPanelArtDetail, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  PanelSelectFont(1, d);
  PanelMoveTo(2, 56, d);
  PanelTextCut(319, "Date d'origine : " + FormatSecs(e.DateOrg, 2), d);
  PanelMoveTo(2, 81, d);
  PanelTextCut(319, Utf8ToAnsi("Libellé : ") + e.Caption.Str(), d);
  PanelSetColour(PanelColour(journal_screen::EventColour(e.Kind)), d);
  PanelMoveTo(2, 106, d);
  PanelTextCut(319, "Etat : " + e.State.Str(), d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  const TPanelSession& session = terminal.Session();
  if (session.Level > 1 && AttribSetIntersects(e.Groups, session.ViewGroups))
    PanelAddButton(90, 150, 140, 32, " Voir Ressource", journal_screen::kKeyShowResource, kPanelPictureChoice,
                   kPanelPictureChoiceDown, TPanelChoice{false, false}, d);
  PanelSend(d);
}

void TNodVisual2_PJrnl::TakeKey(uint8_t key, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace journal_screen;
  switch (key) {
    case kPanelKeyForward:
      nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      return;
    case kPanelKeyBack:
      // Third and Parameter name the page and step to go back to; this page takes their place, so
      // the page returned to learns where the operator came from.
      if (ongoing_)
        nav = TPanelNav{nav.Third, nav.Parameter, kPanelPJrnl, kStepOngoing};
      else if (detail_)
        nav = TPanelNav{kPanelPJrnl, kPanelStepFirst, nav.Third, nav.Parameter};
      else
        nav = TPanelNav{nav.Third, nav.Parameter, kPanelPJrnl, kPanelStepFirst};
      return;
    case kKeyUp:
      if (position_ > 1) --position_;
      nav.Step = kPanelStepDraw;
      return;
    case kKeyDown:
      ++position_;
      nav.Step = kPanelStepDraw;
      return;
    case kKeyPreviousDay:
    case kKeyNextDay:
      if (ongoing_) return;
      // Aims at noon of the wanted day before rounding down: midnight + 36 h going forward,
      // midnight - 12 h going back. A day of 23 or 25 hours therefore still gives the right date.
      day_ = StartOfDay(day_ + (key == kKeyNextDay ? kDaySeconds : -kDaySeconds) + kDaySeconds / 2);
      position_ = 1;
      nav.Step = kPanelStepDraw;
      return;
    case kKeyShowResource: {
      const TLine& line = lines_[std::clamp(selected_, 1, kPanelLines) - 1];
      if (!detail_ || line.Path.empty()) return;
      // Must come before the call below, which receives nav by reference to send the operator
      // elsewhere.
      saved_third_ = nav.Third;
      saved_parameter_ = nav.Parameter;
      PanelOpenResourcePage(terminal, line.Path, kPanelPJrnl, kPanelStepReturn, nav);
      return;
    }
    default:
      if (key < kKeyFirstLine || key > kKeyLastLine || detail_) return;
      if (lines_[key - kKeyFirstLine].Event == 0) return;
      // selected_ counts from 1: key 12 is row 3, held in lines_[2].
      selected_ = key - 9;
      nav.Step = kStepDetail;
      return;
  }
}

void TNodVisual2_PJrnl::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace journal_screen;
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  uint8_t key = 0;
  switch (nav.Step) {
    case kPanelStepFirst:
    case kStepOngoing:
      position_ = 1;
      ongoing_ = nav.Step == kStepOngoing;
      day_ = StartOfDay(NowLocal());
      // Nothing is drawn yet; the next call does it. Redraw and return skip this reset and so keep
      // the day and list page.
      nav.Step = kPanelStepDraw;
      return;
    case kPanelStepDraw:
    case kPanelStepRedraw:
    case kPanelStepReturn:
      DrawList(d, nav, terminal);
      return;
    case kStepDetail:
      DrawDetail(d, terminal);
      nav.Step = kPanelStepKeys;
      return;
    case kPanelStepKeys:
      if (PanelTakeKey(key, d)) TakeKey(key, nav, terminal);
      return;
    default:
      return;
  }
}
