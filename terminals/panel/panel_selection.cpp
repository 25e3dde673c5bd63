// The selection page of the graphic panel: all objects, one set, one zone, one class or one equipment for
// the journal or states page it leads to.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/texts.h"
#include "nodes/values.h"
#include "terminals/panel/panel_terminal.h"
#include "terminals/panel/panel_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"

// The page has two faces, the choice and a list; choice_shown_ and list_kind_ remember which one
// is on the panel, because a key arrives on a later call.
ORVO_NOD_CLASS_DEFINE(TNodVisual2_PSelection, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));

namespace panel_selection {

// Keys of the selection page.
enum : uint8_t {
  kKeyForward = 1,
  kKeyBack = 2,
  kKeyUp = 3,
  kKeyDown = 4,
  kKeyAll = 8,
  kKeySets = 9,
  kKeyEquipment = 10,
  kKeyZones = 11,
  kKeyFirstLine = 13,
  kKeyLastLine = 20,
};
// Row n of a list, counted from 1, gets key 12 + n: row 1 sends 13 and row 8 sends 20. TakeKey
// subtracts kKeyFirstLine to index Lines() from 0, so the base must stay one below kKeyFirstLine.
constexpr uint8_t kLineKeyBase = 12;
constexpr int16_t kPictureTitle = 18;
constexpr int16_t kPictureListTitle = 19;
constexpr int kZoneIndentMax = 20;
// The button style of the list's arrows.
constexpr uint8_t kStyleScroll = 33;

// One node a list offers: its path, its attribute number (0 for sets and zones), its label.
struct TEntry {
  // Borrowed from the tree and used just while the list is being drawn or copied; what outlives
  // the call is the path.
  TNod* Node = nullptr;
  int32_t Number = 0;
  std::string Label;
};

// Applies the same class test as AddSets, so the sets button appears exactly when its list would
// have an entry.
size_t SetCount() {
  TNodFolderSet* sets = SetFolder();
  size_t n = 0;
  if (sets == nullptr) return 0;
  for (TNod* c = sets->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodSet)) ++n;
  return n;
}

void AddSets(std::vector<TEntry>& out) {
  TNodFolderSet* sets = SetFolder();
  if (sets == nullptr) return;
  for (TNod* c = sets->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodSet)) out.push_back(TEntry{c, 0, c->GetLabel()});
}

// The number kept is the folder index, not the place in the list: items at 0, 1 and 3 give three
// entries numbered 0, 1 and 3. TakeKey writes that number into the filter, so it must not be
// renumbered when gaps are skipped.
void AddAttributes(TNodAttribFolder* folder, std::vector<TEntry>& out) {
  if (folder == nullptr) return;
  for (int n = 0; n < folder->GetCount(); ++n) {
    TNod* item = folder->ItemById(n);
    if (item != nullptr) out.push_back(TEntry{item, n, item->GetLabel()});
  }
}

// A missing, unreadable or empty title falls back to the node's label.
std::string ZoneTitle(TNod& zone) {
  TZODValue v;
  TNod* title = zone.ChildById(kZoneTitle);
  std::string text = title != nullptr && title->GetValue(v) ? ValueAsStr(v) : std::string();
  return text.empty() ? zone.GetLabel() : text;
}

// The zones below `parent` in pre-order, each label indented by 2 blanks a level below the zone root.
void AddZones(TNod& parent, int depth, std::vector<TEntry>& out) {
  for (TNod* c = parent.FirstChild(); c != nullptr; c = c->NextSibling()) {
    // A child of another class is skipped together with what lies below it, since the recursion
    // comes after this test.
    if (!c->IsOfClass(ClassTNodAttribZone)) continue;
    // Depth 0 gives no blanks and depth 3 gives 6; from depth 10 on the indent stays at 20, so
    // that deep zones keep room for their title.
    const int indent = std::min(2 * depth, kZoneIndentMax);
    out.push_back(TEntry{c, 0, std::string(static_cast<size_t>(indent), ' ') + ZoneTitle(*c)});
    AddZones(*c, depth + 1, out);
  }
}

// Built afresh from the tree on each call; a kind that is none of the four gives an empty list.
std::vector<TEntry> ListOf(int16_t kind) {
  std::vector<TEntry> out;
  if (kind == kPanelListSets) AddSets(out);
  if (kind == kPanelListClasses) AddAttributes(ClassFolder(), out);
  if (kind == kPanelListEquipment) AddAttributes(EquipmentFolder(), out);
  if (kind == kPanelListZones && ZoneFolder() != nullptr) AddZones(*ZoneFolder(), 0, out);
  return out;
}

// A zone whose value cannot be read counts as off. When on, AlarmIS is tested before Alarm, so a
// zone with both shows 103; when off, AlarmOS alone decides between 107 and 106.
int16_t ZonePicture(TNod& node) {
  auto* zone = dynamic_cast<TNodAttribZone*>(&node);
  if (zone == nullptr) return 106;
  TZODValue v;
  const bool on = zone->GetValue(v) && ValueAsBool(v);
  if (on) return zone->AlarmIS() ? 103 : zone->Alarm() ? 105 : 102;
  return zone->AlarmOS() ? 107 : 106;
}

void LabelOver(int16_t x, int16_t y, std::string_view label, TZUIDisplaySender& d) {
  PanelMoveTo(x, y, d);
  PanelText(label, d);
}

std::string ListTitle(int16_t kind) {
  switch (kind) {
    case kPanelListSets:
      return GetText(kTextPanelSets);
    case kPanelListClasses:
      return GetText(kTextPanelClasses);
    case kPanelListZones:
      return GetText(kTextPanelZones);
    default:
      return GetText(kTextPanelEquipment);
  }
}

}  // namespace panel_selection

std::vector<TPanelChoiceNode> PanelChoiceNodes(int16_t kind) {
  std::vector<TPanelChoiceNode> out;
  for (const panel_selection::TEntry& e : panel_selection::ListOf(kind))
    out.push_back(TPanelChoiceNode{e.Node->GetPath(), e.Number, e.Label});
  return out;
}

// Resets the list position and kind, so that a list opened from here starts on its first page and
// a stray line key is ignored.
void TNodVisual2_PSelection::DrawChoice(TZUIDisplaySender& d, TPanelNav& nav) {
  choice_shown_ = true;
  SetListPosition(1);
  list_kind_ = kPanelListNone;
  PanelNewPage(d);
  PanelTitleBackground(d);
  PanelPicture(panel_selection::kPictureTitle, 0, 38, d);
  PanelTitle(GetText(kTextPanelSelection), d);
  PanelSelectFont(1, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  PanelButton(5, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureBack, panel_selection::kKeyBack,
              d);
  PanelButton(277, 0, 38, 38, kPanelStylePicture, kPanelNoPicture, kPanelPictureForward,
              panel_selection::kKeyForward, d);
  PanelButton(25, 60, 70, 70, kPanelStylePicture, 101, 100, panel_selection::kKeyAll, d);
  panel_selection::LabelOver(45, 142, GetText(kTextPanelAll), d);
  if (panel_selection::SetCount() > 0) {
    PanelButton(125, 60, 70, 70, kPanelStylePicture, 95, 94, panel_selection::kKeySets, d);
    panel_selection::LabelOver(130, 142, GetText(kTextPanelSets), d);
  }
  if (ZoneFolder() != nullptr && ZoneFolder()->ZoneCount() > 0) {
    PanelButton(225, 60, 70, 70, kPanelStylePicture, 99, 98, panel_selection::kKeyZones, d);
    panel_selection::LabelOver(240, 142, GetText(kTextPanelZones), d);
  }
  if (EquipmentFolder() != nullptr && EquipmentFolder()->GetCount() > 0) {
    PanelButton(25, 150, 70, 70, kPanelStylePicture, 97, 96, panel_selection::kKeyEquipment, d);
    panel_selection::LabelOver(28, 232, GetText(kTextPanelEquipment), d);
  }
  PanelSend(d);
  // From here DrawPage just polls for keys, until something sets a step that draws.
  nav.Step = kPanelStepKeys;
}

// nav.Step carries the list kind on entry. Positions are pages counted from 1: if a page has 8
// lines and there are 20 entries, page 2 starts at entry 8, shows 8 to 15 and offers the down
// arrow because 16 < 20; page 3 shows 16 to 19 without it.
void TNodVisual2_PSelection::DrawList(TZUIDisplaySender& d, TPanelNav& nav) {
  const int16_t kind = nav.Step;
  choice_shown_ = false;
  PanelNewPage(d);
  // The comparison needs the kind of the previous drawing, so list_kind_ is updated after this
  // call: it is true when a list opens and false when the operator scrolls in it.
  PanelTitleBar(panel_selection::ListTitle(kind), "", kind != list_kind_, panel_selection::kPictureListTitle,
                d);
  list_kind_ = kind;
  const std::vector<panel_selection::TEntry> entries = panel_selection::ListOf(kind);
  // A position of 0 would make the unsigned subtraction below wrap round.
  const size_t position = std::max<size_t>(ListPosition(), 1);
  const size_t first = (position - 1) * kPanelListLines;
  if (position >= 2)
    PanelButton(194, 60, 54, 28, panel_selection::kStyleScroll, 122, 118, panel_selection::kKeyUp, d);
  if (position * kPanelListLines < entries.size())
    PanelButton(194, 194, 54, 28, panel_selection::kStyleScroll, 121, 117, panel_selection::kKeyDown, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  // Rows left over from a fuller page are emptied, so that TakeKey finds no path behind them and
  // ignores their keys.
  for (TPanelListLine& line : Lines()) line = TPanelListLine();
  const bool zones = kind == kPanelListZones;
  for (size_t i = first; i < entries.size() && i < position * kPanelListLines; ++i) {
    const size_t n = i - first + 1;
    const panel_selection::TEntry& e = entries[i];
    Lines()[n - 1] = TPanelListLine{e.Node->GetPath(), e.Number};
    const auto y = static_cast<int16_t>(n * 25 + (zones ? 18 : 17));
    PanelLabelButton(0, y, 100, 25, TPanelLabel{zones ? int16_t{30} : int16_t{13}, 13, e.Label, 0},
                     static_cast<uint8_t>(n + panel_selection::kLineKeyBase), kPanelPictureListLine,
                     kPanelNoPicture, kPanelStyleListLine, d);
    if (zones) PanelPicture(panel_selection::ZonePicture(*e.Node), 13, y, d);
  }
  PanelSend(d);
  nav.Step = kPanelStepKeys;
}

void TNodVisual2_PSelection::TakeKey(uint8_t key, TPanelNav& nav, TNodRessVisual2& terminal) {
  // nav.Third names the page the selection leads to and nav.Parameter the step to enter it with.
  // If that page does not exist the filter is dropped, but the navigation still takes place.
  TNodVisual2_Page* target = terminal.Page(nav.Third);
  switch (key) {
    case panel_selection::kKeyForward:
      nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      return;
    case panel_selection::kKeyBack:
      // From a list, Back changes the step alone, so Third and Parameter still name the target
      // page when the choice is drawn again.
      if (choice_shown_)
        nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      else
        nav.Step = kPanelStepFirst;
      return;
    case panel_selection::kKeyUp:
    case panel_selection::kKeyDown:
      if (key == panel_selection::kKeyUp && ListPosition() >= 2)
        SetListPosition(static_cast<uint8_t>(ListPosition() - 1));
      if (key == panel_selection::kKeyDown) SetListPosition(static_cast<uint8_t>(ListPosition() + 1));
      // Putting the kind back into the step makes the next DrawPage draw the same list at the new
      // position.
      if (list_kind_ != kPanelListNone) nav.Step = list_kind_;
      return;
    case panel_selection::kKeyAll:
      if (target != nullptr) target->Filter() = TPanelFilter();
      // The right side is built whole before it is assigned, so the old Third and Parameter become
      // the new page and step. The target in turn receives this page and the list kind as its own
      // Third and Parameter.
      nav = TPanelNav{nav.Third, nav.Parameter, kPanelPSelect, kPanelListNone};
      return;
    case panel_selection::kKeySets:
      SetListPosition(1);
      nav.Step = kPanelListSets;
      return;
    case panel_selection::kKeyEquipment:
      SetListPosition(1);
      nav.Step = kPanelListEquipment;
      return;
    case panel_selection::kKeyZones:
      SetListPosition(1);
      nav.Step = kPanelListZones;
      return;
    default:
      break;
  }
  if (key < panel_selection::kKeyFirstLine || key > panel_selection::kKeyLastLine ||
      list_kind_ == kPanelListNone)
    return;
  const TPanelListLine& line = Lines()[key - panel_selection::kKeyFirstLine];
  if (line.Text.empty()) return;
  if (target != nullptr) {
    // Starts from an empty filter, so choosing one object drops whatever the target page was
    // filtered by before.
    TPanelFilter filter;
    if (list_kind_ == kPanelListSets) filter.SetPath = line.Text;
    if (list_kind_ == kPanelListZones) filter.ZonePath = line.Text;
    if (list_kind_ == kPanelListClasses) filter.Class = static_cast<uint8_t>(line.Value);
    if (list_kind_ == kPanelListEquipment) filter.Equip = static_cast<uint8_t>(line.Value);
    target->Filter() = filter;
  }
  nav = TPanelNav{nav.Third, nav.Parameter, kPanelPSelect, list_kind_};
  // Line keys are ignored again until a list is drawn.
  list_kind_ = kPanelListNone;
}

void TNodVisual2_PSelection::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  // The base runs first because it may open or close the alarm popup and change nav.Step; the
  // switch must see the changed step, for example Redraw once the popup is closed.
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  switch (nav.Step) {
    case kPanelStepFirst:
    case kPanelStepRedraw:
      DrawChoice(d, nav);
      return;
    case kPanelListSets:
    case kPanelListZones:
    case kPanelListClasses:
    case kPanelListEquipment:
      DrawList(d, nav);
      return;
    case kPanelStepKeys: {
      uint8_t key = 0;
      if (PanelTakeKey(key, d)) TakeKey(key, nav, terminal);
      return;
    }
    default:
      return;
  }
}
