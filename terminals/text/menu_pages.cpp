// The menu terminal's content pages: the journal from a chosen start (pages 1 to 3), the alarm zones
// (page 4), the state lists and the value of a resource (pages 5 to 7), the traces and their samples
// (pages 9 and 10).
#include <algorithm>
#include <cmath>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "net/visual/visual.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"
#include "services/journal/journal.h"
#include "terminals/text/menu_terminal.h"
#include "terminals/text/texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"
#include "tree/sets/node_sets.h"

namespace {

// Must equal kVisualSiteSetList (44) in bus_module.h, because Sets() finds the module's list by
// this child id.
constexpr int32_t kVisualModuleSetList = 44;
// Leaves one column for the character that a caller puts beside the text: the ">" before the
// chosen row, or the mark that ends the title row.
constexpr size_t kVisualChoiceWidth = 19;
constexpr int kVisualDateFormat = 2;  // dd/mm/yyyy hh:mm:ss

std::string Gap(size_t n) {
  return std::string(n, ' ');
}

std::string G(std::initializer_list<int> slots) {
  std::string out;
  for (int slot : slots) out += VisualGlyph(slot);
  return out;
}

// Row passes its text through FormatVisualLine and opens row 1 with the kVisualLineOne code, while
// Raw below sends the text as it is. Key rows mix glyph codes with fixed gaps, so they go through
// Raw and the caller answers for their width.
std::string Row(int row, std::string_view text) {
  std::string out = VisualCursorCode(row, 1);
  if (row == 1) out += kVisualLineOne;
  out += FormatVisualLine(text);
  return out;
}

std::string Raw(int row, std::string_view text) {
  return VisualCursorCode(row, 1) + std::string(text);
}

// The soft-key row most pages share: down, up, enter and return.
std::string BrowseKeys() {
  return Raw(4, Gap(2) + G({1}) + Gap(4) + G({2}) + Gap(3) + G({3, 4}) + Gap(3) + G({3, 5}));
}

// Walks the subtree in pre-order, collecting the nodes of class T.
template <class T>
void CollectPreOrder(TNod* top, std::vector<T*>& out) {
  for (TNod* c = top != nullptr ? top->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
    // A node waiting to be freed is skipped with its whole subtree, because the recursion comes
    // after this test. The top node itself is not collected, and a null top yields nothing.
    if (c->PendingFree) continue;
    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    CollectPreOrder(c, out);
  }
}

// Compares addresses only, so a session may pass a pointer to a node that has since been freed.
// The render methods test their remembered zone, set or resource this way before they read from
// it.
template <class T>
bool Holds(const std::vector<T*>& list, const T* item) {
  return item != nullptr && std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Shared helpers

std::string TNodVisualStd::PeriodName(int period) {
  // The period is an offset into a run of texts and also the case number in PeriodStart, so a new
  // period has to be added in both places. A number out of range gives an empty name instead of an
  // unrelated text.
  if (period < 0 || period >= kVisualPeriodCount) return {};
  return GetText(kTextVisualPeriodFirst + static_cast<uint32_t>(period));
}

// A choice other than 0, 1 or 2 leaves the text empty. RenderJournalChoice relies on this when it
// asks for the row after choice 2.
std::string TNodVisualStd::JournalChoiceText(int choice, int period) {
  std::string text;
  if (choice == 0) text = GetText(kTextVisualOldest);
  if (choice == 1) text = GetText(kTextVisualNewest);
  if (choice == 2) text = GetText(kTextVisualSince) + ":" + PeriodName(period);
  return FitVisualText(text, kVisualChoiceWidth);
}

// Periods 1 to 7 count back from the moment t itself, so 10:20 with period 3 gives 09:20. The
// later periods are anchored to the calendar: period 8 is noon of t's day, period 9 its midnight,
// and period 10 the midnight before.
int32_t TNodVisualStd::PeriodStart(int32_t t, int period) {
  const int32_t day = StartOfDay(t);
  switch (period) {
    case 1:
      return t - 900;
    case 2:
      return t - 1800;
    case 3:
      return t - 3600;
    case 4:
      return t - 7200;
    case 5:
      return t - 14400;
    case 6:
      return t - 28800;
    case 7:
      return t - 43200;
    case 8:
      return day + 43200;
    case 9:
      return day;
    case 10:
      return day - 86400;
    case 11:
      return day - 172800;
    case 12:
      return StartOfWeek(t);
    case 13:
      return StartOfDay(t - 604800);
    case 14:
      return StartOfMonth(t);
    // Goes back by the length of the previous month, and January takes December of the year
    // before. From 15 March 2023 that is 28 days, which gives 15 February at midnight; from 31
    // March 2023 the same 28 days give 3 March.
    case 15: {
      const TDateRecord r = SecsToDateRecord(t);
      const int year = r.Month == 1 ? r.Year + 2000 - 1 : r.Year + 2000;
      const int month = r.Month == 1 ? 12 : r.Month - 1;
      return StartOfDay(t - 86400 * DaysInMonth(year, month));
    }
    case 16:
      return StartOfYear(t);
    // Goes back 366 days when t lies in a leap year and 365 otherwise, since one day is added
    // again. From 15 March 2024 the 366 days lead to midnight of 15 March 2023.
    case 17: {
      const TDateRecord r = SecsToDateRecord(t);
      return StartOfDay(t - 31622400) + (IsLeapYear(r.Year + 2000) ? 0 : 86400);
    }
    default:
      return 0;
  }
}

// Returns the remembered trace only if it is still in the resource tree. The pointer is compared
// and not read, so it may be stale; null tells Tick to select another trace.
TNodFnctTrace* TNodVisualStd::CurrentTrace() const {
  std::vector<TNodFnctTrace*> traces;
  CollectPreOrder(ResourceRegistry(), traces);
  auto* current = static_cast<TNodFnctTrace*>(nullptr);
  for (TNodFnctTrace* t : traces)
    if (t == current_trace_) current = t;
  return current;
}

void TNodVisualStd::SelectTrace(bool forward) {
  std::vector<TNodFnctTrace*> traces;
  CollectPreOrder(ResourceRegistry(), traces);
  // Cleared before the test for an empty list, so the flag also falls when no trace is left.
  sample_read_ = false;
  if (traces.empty()) {
    current_trace_ = nullptr;
    return;
  }
  // Stepping wraps at both ends: with traces A, B and C, forward from C gives A and backward from
  // A gives C. If the current trace is no longer listed, forward starts at A and backward at C.
  auto at = std::find(traces.begin(), traces.end(), current_trace_);
  if (forward) {
    current_trace_ = at == traces.end() || at + 1 == traces.end() ? traces.front() : *(at + 1);
  } else {
    current_trace_ = at == traces.end() || at == traces.begin() ? traces.back() : *(at - 1);
  }
}

// Moves the session to an event and remembers its id. Choices 0 and 1 jump to the first and last
// event that pass the group filter, and the direction counts only for other choices. When nothing
// is found the session keeps its former event and the caller refuses the key.
bool TNodVisualStd::FindJournalEvent(TVisualStdSession& s, bool newer) {
  TJournal* journal = RunningJournal();
  if (journal == nullptr) return false;
  TAttribSet groups;
  if (auto* g = dynamic_cast<TNodPropAttribSet*>(ChildById(kVisualGroup))) groups = g->GetSet();
  journal->SetGroupFilter(groups);
  bool found = false;
  if (s.JournalChoice == 0) {
    found = journal->FindFirstEventOfNode(nullptr, 0, kJrnlOpenEnd);
  } else if (s.JournalChoice == 1) {
    found = journal->FindLastEventOfNode(nullptr, 0, kJrnlOpenEnd);
  } else {
    found = s.CurrentEvent != 0 && (newer ? journal->FindAfter(nullptr, s.CurrentEvent, 0, kJrnlOpenEnd)
                                          : journal->FindBefore(nullptr, s.CurrentEvent, 0, kJrnlOpenEnd));
    // A step past either end stays at that end: with no newer event the last one is taken again,
    // with no older one the first. The same path serves a session that has no event yet, whose id
    // is 0.
    if (!found) {
      journal->SetGroupFilter(groups);
      found = newer ? journal->FindLastEventOfNode(nullptr, 0, kJrnlOpenEnd)
                    : journal->FindFirstEventOfNode(nullptr, 0, kJrnlOpenEnd);
    }
  }
  if (found) s.CurrentEvent = journal->CurrentEvent().ID;
  return found && s.CurrentEvent != 0;
}

// Reads the module's list afresh on each call, so a change to the list reaches open sessions at
// their next key or redraw. Members are numbered from 1. Without a module or a list the result is
// empty.
std::vector<TNodSet*> TNodVisualStd::Sets() const {
  std::vector<TNodSet*> sets;
  const TNod* module = VisualModuleOf(*this);
  const auto* list =
      module != nullptr ? dynamic_cast<const TNodSet*>(module->ChildById(kVisualModuleSetList)) : nullptr;
  if (list == nullptr) return sets;
  for (uint32_t i = 1; i <= list->MemberCount(); ++i)
    if (auto* set = dynamic_cast<TNodSet*>(list->Member(i)); set != nullptr && !set->PendingFree)
      sets.push_back(set);
  return sets;
}

std::vector<TNodRess*> TNodVisualStd::ResourcesOf(const TNodSet* set) const {
  std::vector<TNodRess*> list;
  // A set the session remembers may have left the list (or the tree) since: only listed sets are read.
  const std::vector<TNodSet*> sets = Sets();
  if (set == nullptr || std::find(sets.begin(), sets.end(), set) == sets.end()) return list;
  // Members that are not resources or that wait to be freed are left out, so the result can be
  // shorter than MemberCount().
  for (uint32_t i = 1; i <= set->MemberCount(); ++i)
    if (auto* r = dynamic_cast<TNodRess*>(set->Member(i)); r != nullptr && !r->PendingFree) list.push_back(r);
  return list;
}

// Null stands for a step past either end. RenderSets turns it into the first set, so next wraps
// from the last set to the first, while previous on the first set stays there.
void TNodVisualStd::StepSet(TVisualStdSession& s, bool next) {
  const std::vector<TNodSet*> sets = Sets();
  auto at = std::find(sets.begin(), sets.end(), s.CurrentSet);
  if (sets.empty()) {
    s.CurrentSet = nullptr;
  } else if (at == sets.end()) {
    s.CurrentSet = sets.front();
  } else if (next) {
    s.CurrentSet = at + 1 == sets.end() ? nullptr : *(at + 1);
  } else {
    s.CurrentSet = at == sets.begin() ? nullptr : *(at - 1);
  }
}

std::vector<TNodAttribZone*> TNodVisualStd::Zones() {
  std::vector<TNodAttribZone*> zones;
  CollectPreOrder(ZoneFolder(), zones);
  return zones;
}

// ---------------------------------------------------------------------------------------------------------
// Pages 1 to 3: the journal

void TNodVisualStd::RenderJournalChoice(TVisualStdSession& s, std::string& out) const {
  const std::string date = GetText(kTextVisualDate);
  // The first letter of the date text marks the title row while a period other than 0 is set;
  // otherwise a blank keeps the row at the same width.
  const std::string mark = s.Period != 0 && !date.empty() ? date.substr(0, 1) : " ";
  out += Row(1, FitVisualText(Title(), kVisualChoiceWidth) + mark);
  // Rows 2 and 3 are a window of two choices, with the selected one on top. With choice 0 they
  // show the oldest and the newest; with choice 2 the lower row is empty.
  out += Row(2, ">" + JournalChoiceText(s.JournalChoice, s.Period));
  out += Row(3, " " + JournalChoiceText(s.JournalChoice + 1, s.Period));
  // A key that has no effect is replaced by as many blanks as it has glyphs, so the other keys
  // keep their columns. The slot numbers are those of glyph set B, which Render loads for this
  // page.
  std::string keys = Gap(1) + (s.JournalChoice > 0 ? G({0, 1}) : Gap(2)) + Gap(4);
  keys += (s.JournalChoice <= 2 ? G({2, 3}) : Gap(2)) + Gap(3);
  keys += (s.JournalChoice == 2 ? G({4, 5}) : G({6}) + "-") + Gap(3) + G({6, 7});
  out += Raw(4, keys);
}

void TNodVisualStd::KeyJournalChoice(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  switch (digit) {
    case 1:
      if (s.JournalChoice == 0) return Refuse(link);
      --s.JournalChoice;
      return link.RequestRedraw(true);
    case 2:
      if (s.JournalChoice >= 3) return Refuse(link);
      ++s.JournalChoice;
      return link.RequestRedraw(true);
    case 3:
      // The third choice needs a period first, so the key opens the period page and the search
      // waits for the key pressed there.
      if (s.JournalChoice == 2) {
        s.Page = kVisualPageJournalPeriod;
        return link.RequestRedraw(true);
      }
      // The search comes before the page change, so an empty journal leaves the terminal on this
      // page with an error beep.
      if (!FindJournalEvent(s, false)) return Refuse(link);
      s.Page = kVisualPageJournalEvent;
      return link.RequestRedraw(true);
    case 4:
      return link.Back();
    default:
      return;
  }
}

void TNodVisualStd::RenderJournalEvent(TVisualStdSession& s, std::string& out) const {
  TJournal* journal = RunningJournal();
  TJrnlEvent e;
  // The session holds only an id, so the event is read again at each redraw. If the journal has
  // stopped or no longer has the event, no row is written.
  if (journal == nullptr || s.CurrentEvent == 0 || !journal->ReadEvent(e, s.CurrentEvent)) return;
  const std::string label(e.Caption.View());
  // View 2 gives the label two rows: its first kVisualColumns characters are meant for row 2 and
  // the rest goes to row 3. A label that fits in one row leaves row 3 empty.
  if (s.View == 2) {
    out += Row(1, GetText(kTextVisualLibelle));
    out += Row(2, label);
    out += Row(3, label.size() > kVisualColumns ? std::string_view(label).substr(kVisualColumns) : "");
    out += Raw(4, Gap(6) + G({6, 7}));
    return;
  }
  out += Row(1, FormatSecs(e.DateOrg, kVisualDateFormat));
  out += Row(2, label);
  out += Row(3, FitVisualText(e.State.View(), 16) + " ");
  out +=
      Raw(4, Gap(1) + G({0, 1}) + Gap(3) + G({2, 3}) + Gap(3) + GetText(kTextVisualLib) + Gap(2) + G({6, 7}));
}

void TNodVisualStd::KeyJournalEvent(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  if (digit == 1 || digit == 2) {
    // In the label view key 2 returns to the normal view and key 1 only redraws; neither moves to
    // another event.
    if (s.View == 2) {
      if (digit == 2) s.View = 1;
      return link.RequestRedraw(false);
    }
    // A value other than 0 and 1 makes FindJournalEvent step from the current event. With 0 or 1
    // left in place, each press would jump to the same end of the journal again.
    s.JournalChoice = 3;
    if (!FindJournalEvent(s, digit == 1)) return Refuse(link);
    return link.RequestRedraw(false);
  }
  if (digit == 3) {
    s.View = s.View == 2 ? 1 : 2;
  } else {
    s.Page = kVisualPageJournalChoice;
  }
  link.RequestRedraw(false);
}

void TNodVisualStd::RenderJournalPeriod(TVisualStdSession& s, std::string& out) const {
  // The time is taken once, so the start shown on row 3 is computed from the same moment as row 1.
  const int32_t now = NowLocal();
  out += Row(1, " " + FormatSecs(now, kVisualDateFormat));
  out += Row(2, " " + JournalChoiceText(2, s.Period));
  out += Row(3, " " + FormatSecs(PeriodStart(now, s.Period), kVisualDateFormat));
  out += Raw(4, Gap(2) + G({1}) + Gap(4) + G({2}) + Gap(3) + G({3, 4}) + Gap(3) + G({6, 7}));
}

void TNodVisualStd::KeyJournalPeriod(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  if (digit == 1) {
    // The period runs in a ring: key 1 on period 0 goes to the last one, and key 2 on the last one
    // goes back to 0.
    s.Period = s.Period == 0 ? kVisualPeriodCount - 1 : s.Period - 1;
  } else if (digit == 2) {
    s.Period = s.Period == kVisualPeriodCount - 1 ? 0 : s.Period + 1;
  } else if (digit == 3) {
    if (!FindJournalEvent(s, false)) return Refuse(link);
    s.Page = kVisualPageJournalEvent;
  } else {
    s.Page = kVisualPageJournalChoice;
  }
  link.RequestRedraw(false);
}

// ---------------------------------------------------------------------------------------------------------
// Page 4: the zones

TNodAttribZone* TNodVisualStd::FirstZone() const {
  const std::vector<TNodAttribZone*> zones = Zones();
  return zones.empty() ? nullptr : zones.front();
}

void TNodVisualStd::RenderZones(TVisualStdSession& s, std::string& out) const {
  // The zone may have been removed since the last redraw, so it is looked up before it is read.
  // This fallback also completes the wrap in KeyZones, which sets null after the last zone.
  if (!Holds(Zones(), s.CurrentZone)) s.CurrentZone = FirstZone();
  TNodAttribZone* zone = s.CurrentZone;
  if (zone == nullptr) return;
  out += Row(1, zone->GetLabel());
  out += Row(2, GetText(GetAsBoolean(*zone) ? kTextVisualInService : kTextVisualOutOfService));
  out += Row(3, NodClassLabel(zone->Class()));
  std::string keys = Gap(2) + G({1}) + Gap(4) + G({2}) + Gap(3);
  if (AccessLevel(s) == kVisualLevelCommand || flags_.ZoneProtect) keys += G({3, 4});
  out += Raw(4, keys + Gap(3) + G({3, 5}));
}

void TNodVisualStd::KeyZones(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  const std::vector<TNodAttribZone*> zones = Zones();
  auto at = std::find(zones.begin(), zones.end(), s.CurrentZone);
  switch (digit) {
    case 1:
      if (at == zones.end()) {
        s.CurrentZone = FirstZone();
      } else {
        s.CurrentZone = at + 1 == zones.end() ? nullptr : *(at + 1);
      }
      return link.RequestRedraw(true);
    case 2:
      // Previous stops at the first zone, while next in the case above runs off the end and comes
      // back to the first.
      s.CurrentZone = at == zones.end() ? FirstZone() : *(at == zones.begin() ? at : at - 1);
      return link.RequestRedraw(true);
    case 3:
      // Switching a zone takes the command level even when the zones page is not protected. Below
      // that level the key does nothing and gives no beep.
      if (at == zones.end() || AccessLevel(s) != kVisualLevelCommand) return;
      SetAsBoolean(**at, !GetAsBoolean(**at));
      return link.RequestRedraw(true);
    case 4:
      return link.Back();
    default:
      return;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Pages 5 and 6: the state lists and their resources

void TNodVisualStd::RenderSets(TVisualStdSession& s, std::string& out) const {
  out += Row(1, GetText(kTextVisualStateLists));
  const std::vector<TNodSet*> sets = Sets();
  // Picks the first set when the session has none, when its set has left the list, or when StepSet
  // went past an end. With no sets only the title row is written.
  if (!Holds(sets, s.CurrentSet)) s.CurrentSet = sets.empty() ? nullptr : sets.front();
  if (s.CurrentSet == nullptr) return;
  out += Row(2, s.CurrentSet->GetLabel());
  out += Row(3, "");
  out += BrowseKeys();
}

void TNodVisualStd::KeySets(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  switch (digit) {
    case 1:
    case 2:
      StepSet(s, digit == 1);
      break;
    case 3:
      s.Page = kVisualPageResources;
      // The old resource belongs to another visit, perhaps to another set; null makes
      // RenderResources start with the first one in the list.
      s.CurrentResource = nullptr;
      break;
    case 4:
      s.CurrentSet = nullptr;
      s.Page = kVisualPageHome;
      break;
    default:
      return;
  }
  link.RequestRedraw(false);
}

void TNodVisualStd::RenderResources(TSocketVisual& link, TVisualStdSession& s, std::string& out) const {
  // The set was taken off the list while it was shown. The output built so far is replaced by a
  // bell, and the page is changed before the redraw is requested, so that the next Render draws
  // the sets page.
  if (!Holds(Sets(), s.CurrentSet)) {
    s.CurrentSet = nullptr;
    s.Page = kVisualPageSets;
    out = std::string(1, kVisualBell);
    link.RequestRedraw(false);
    return;
  }
  const std::vector<TNodRess*> list = ResourcesOf(s.CurrentSet);
  if (!Holds(list, s.CurrentResource)) s.CurrentResource = list.empty() ? nullptr : list.front();
  TNodRess* r = s.CurrentResource;
  if (r == nullptr) return;
  std::string text;
  uint8_t kind = 0;
  // Only the kind is used here: 0 means there is no value to change, and the key for the value
  // page is then left out. The text itself is dropped, and row 2 shows the status text instead.
  r->GetValueText(text, 255, kind);
  out += Row(1, r->GetLabel());
  out += Row(2, r->GetStatusText());
  out += Row(3, "");
  std::string keys = Gap(2) + G({1}) + Gap(4) + G({2}) + Gap(3);
  // With protected lists the consult level may look at a resource but not open its value. Without
  // the protection the level does not matter, and only the kind decides.
  const bool fixed = kind == 0 || (AccessLevel(s) != kVisualLevelCommand && flags_.EtatProtect);
  keys += fixed ? Gap(2) : G({6, 7});
  out += Raw(4, keys + Gap(3) + G({3, 5}));
}

void TNodVisualStd::KeyResources(TSocketVisual& link, TVisualStdSession& s, uint8_t digit) {
  const std::vector<TNodRess*> list = ResourcesOf(s.CurrentSet);
  auto at = std::find(list.begin(), list.end(), s.CurrentResource);
  switch (digit) {
    case 1:
      // Null after the last resource makes RenderResources return to the first. The previous key
      // on the first one also sets null and so stays there.
      s.CurrentResource = at == list.end() || at + 1 == list.end() ? nullptr : *(at + 1);
      break;
    case 2:
      s.CurrentResource = at == list.end() || at == list.begin() ? nullptr : *(at - 1);
      break;
    case 3:
      // The same level test that hides the key in RenderResources, repeated because the button can
      // be pressed whatever the display shows.
      if (AccessLevel(s) != kVisualLevelCommand && flags_.EtatProtect) return;
      s.Page = kVisualPageValue;
      break;
    case 4:
      s.Page = kVisualPageSets;
      break;
    default:
      return;
  }
  link.RequestRedraw(false);
}
