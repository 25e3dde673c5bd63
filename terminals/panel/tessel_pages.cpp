// The Tessel list page (walks the tree of screens as picture buttons or as a list, at most 10 folder levels)
// and the Tessel display page (shows one screen and hands it the operator's keys and texts).
#include <functional>

#include "kernel/timers.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "terminals/panel/tessel_screens.h"

// Two panel pages let the operator pick a Tessel screen and work with it. The list page keeps its
// folder as a serial number and resolves it again before drawing or taking a key; DrawList fills
// lines_, and TakeKey reads it back when a line key arrives. A folder leads one level down, while
// another screen is passed to the display page through ShowScreen and a change of nav. The display
// page finds its screen by serial in DrawPage and leaves drawing, slot keys and entered texts to
// DrawScreen. Both pages run on nav.Step, and a completed drawing ends in kPanelStepKeys.
ORVO_NOD_CLASS_DEFINE(TNodVisual2_TesselList, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodVisual2_TesselDisp, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));

namespace tessel_pages {

constexpr int16_t kPanelArtList = 19;
constexpr int16_t kPanelArtButtons = 18;
// Six buttons stand in two rows of three. Above six screens the page drops to two rows of two,
// which frees the third column for the arrow buttons at x 230.
constexpr int kButtonsPerPage = 6;
constexpr int kButtonsPerPageMany = 4;
// These values are both the button ids drawn by DrawList and the keys read by TakeKey, so the two
// must agree: ids 8 to 15 stand for entries 0 to 7 of lines_.
enum : uint8_t { kKeyUp = 3, kKeyDown = 4, kKeyFirstLine = 8, kKeyLastLine = 15 };

bool ListLayout(const TNodRessVisual2& terminal) {
  return GetChildBoolean(terminal, kPanelTesselMenu);
}

bool Developed(const TNodRessVisual2& terminal) {
  return ListLayout(terminal) && GetChildBoolean(terminal, kPanelTesselDvlList);
}

// Calls visit(screen, depth below the folder) on the screens under the folder in pre-order; depth 1 only
// unless developed.
void WalkScreens(TNod* folder, bool developed, const std::function<void(TNodTessel&, int)>& visit,
                 int depth = 1) {
  // The depth test also ends the recursion: a folder at depth kTesselLevelMax is still visited,
  // but its children are not.
  if (folder == nullptr || depth > kTesselLevelMax) return;
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* screen = dynamic_cast<TNodTessel*>(c);
    if (screen == nullptr) continue;
    visit(*screen, depth);
    if (developed && screen->Kind() == kTesselKindFolder) WalkScreens(screen, developed, visit, depth + 1);
  }
}

int CountScreens(TNod* folder, bool developed) {
  int n = 0;
  WalkScreens(folder, developed, [&](TNodTessel&, int) { ++n; });
  return n;
}

}  // namespace tessel_pages

// ======== the list

void TNodVisual2_TesselList::DrawList(TZUIDisplaySender& d, TNodRessVisual2& terminal) {
  using namespace tessel_pages;
  const bool list = ListLayout(terminal);
  const bool developed = Developed(terminal);
  const int count = CountScreens(folder_, developed);
  const int per_page = list ? kPanelLines : count > kButtonsPerPage ? kButtonsPerPageMany : kButtonsPerPage;
  PanelBeginPacket(0, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  PanelSelectFont(1, d);
  if (first_ > 1) PanelButton(230, 60, 54, 28, 33, 122, 118, kKeyUp, d);
  // With count 9, four per page and first_ 5, the sum is 8, below 9, so the down button appears;
  // with first_ 9 it is 12 and the button is left out.
  if (first_ - 1 + per_page < count) PanelButton(230, 194, 54, 28, 33, 121, 117, kKeyDown, d);
  // Places left at 0 make TakeKey ignore their keys, so serials from the previous drawing must not
  // remain.
  for (int32_t& line : lines_) line = 0;
  int number = 0;
  WalkScreens(folder_, developed, [&](TNodTessel& screen, int depth) {
    ++number;
    // first_ counts from 1 over the whole walk. With first_ 5, screen 5 gets k 1, and screen 4
    // gets k 0 and is skipped.
    const int k = number - first_ + 1;
    if (k < 1 || k > per_page) return;
    lines_[k - 1] = TesselSerialOf(screen);
    const auto id = static_cast<uint8_t>(k + 7);
    if (list) {
      const auto d10 = static_cast<int16_t>((depth - 1) * 10);
      const auto y = static_cast<int16_t>(k * 25 + 17);
      PanelPicture(screen.GetListPicture(), static_cast<int16_t>(d10 + 13), y, d);
      PanelLabelButton(0, y, 159, 25, TPanelLabel{static_cast<int16_t>(d10 + 38), 13, screen.GetLabel(), 319},
                       id, kPanelPictureListLine, kPanelNoPicture, kPanelStyleListLine, d);
      return;
    }
    // Half a page makes one row. For k 4, six per page gives x 25, y 145, and four per page gives
    // x 125, y 145.
    const int half = per_page / 2;
    const auto x = static_cast<int16_t>(((k - 1) % half) * 100 + 25);
    const auto y = static_cast<int16_t>(((k - 1) / half) * 90 + 55);
    const int picture = screen.GetDefaultPicture();
    PanelButton(x, y, 100, 70, kPanelStylePicture, TesselPictureOn(picture), TesselPictureOff(picture), id,
                d);
    if (screen.Kind() == kTesselKindFolder) {
      PanelSelectFont(3, d);
      PanelMoveTo(static_cast<int16_t>(x - 15), static_cast<int16_t>(y + 64), d);
      PanelText("B", d);
      PanelSelectFont(1, d);
    }
    PanelTextFit(static_cast<int16_t>(x + 35), static_cast<int16_t>(y + 82), 100, 1, screen.GetLabel(), d);
  });
  PanelSend(d);
}

// Returns null when no folder was shown yet or when it is gone. The Tessel folder itself is
// compared first, and other serials are searched from it.
TNod* TNodVisual2_TesselList::ResolveFolder(const TNodRessVisual2& terminal) const {
  TNod* tessel = TesselFolderOf(terminal);
  if (tessel == nullptr || folder_serial_ == 0) return nullptr;
  return folder_serial_ == tessel->Serial() ? tessel : FindBySerial(tessel, folder_serial_);
}

void TNodVisual2_TesselList::TakeKey(uint8_t key, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace tessel_pages;
  folder_ = ResolveFolder(terminal);
  const int step = ListLayout(terminal) ? kPanelLines : kButtonsPerPageMany;
  switch (key) {
    case kPanelKeyForward:
      nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      return;
    case kPanelKeyBack: {
      // At the top level Back leaves the list: Third and Parameter hold the page and step to
      // return to. Deeper down it goes back one folder.
      if (level_ <= 1) {
        nav = TPanelNav{nav.Third, nav.Parameter, 0, 0};
        return;
      }
      --level_;
      // The entry for level n sits at index n - 1, so returning from level 2 to level 1 reads
      // index 0, written when level 2 was entered.
      folder_serial_ = left_serial_[level_ - 1];
      folder_ = ResolveFolder(terminal);
      if (folder_ == nullptr) {
        nav.Step = kPanelStepFirst;
        return;
      }
      first_ = left_first_[level_ - 1];
      nav.Step = kPanelStepRefresh;
      return;
    }
    case kKeyUp:
      first_ = first_ > step ? first_ - step : 1;
      nav.Step = kPanelStepReturn;
      return;
    case kKeyDown:
      first_ += step;
      nav.Step = kPanelStepReturn;
      return;
    default:
      break;
  }
  // The range test must come before the index into lines_, which would otherwise be read outside
  // the line keys.
  if (key < kKeyFirstLine || key > kKeyLastLine || lines_[key - kKeyFirstLine] == 0 || folder_ == nullptr)
    return;
  auto* screen = dynamic_cast<TNodTessel*>(FindBySerial(folder_, lines_[key - kKeyFirstLine]));
  // The screen has left the folder since the list was drawn, so the list is drawn again.
  if (screen == nullptr) {
    nav.Step = kPanelStepRefresh;
    return;
  }
  if (screen->Kind() == kTesselKindFolder) {
    // Ten levels at most: a deeper folder is not entered and the list is drawn again.
    if (level_ < kTesselLevelMax) {
      left_serial_[level_ - 1] = folder_serial_;
      left_first_[level_ - 1] = first_;
      ++level_;
      first_ = 1;
      folder_ = screen;
      folder_serial_ = TesselSerialOf(*screen);
    }
    nav.Step = kPanelStepRefresh;
    return;
  }
  auto* display = dynamic_cast<TNodVisual2_TesselDisp*>(terminal.Page(kPanelPTesselDisp));
  if (display == nullptr) return;
  display->ShowScreen(*screen, true);
  // The last two values are the way back: a refresh of the list keeps its folder, level and
  // first_.
  nav = TPanelNav{kPanelPTesselDisp, kPanelStepFirst, kPanelPTesselList, kPanelStepRefresh};
}

void TNodVisual2_TesselList::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace tessel_pages;
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  uint8_t key = 0;
  const int16_t background = ListLayout(terminal) ? kPanelArtList : kPanelArtButtons;
  switch (nav.Step) {
    case kPanelStepFirst:
    case kPanelStepRedraw:
    case kPanelStepRefresh:
    case kPanelStepReturn: {
      TNod* tessel = TesselFolderOf(terminal);
      // The folder shown may have been deleted meanwhile: the list starts again from the top.
      folder_ = ResolveFolder(terminal);
      // Switching to the first step makes the code below reset the folder, level_ and first_
      // together.
      if (folder_ == nullptr) nav.Step = kPanelStepFirst;
      PanelNewPage(d);
      if (nav.Step == kPanelStepReturn) {
        PanelButton(5, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureBack, kPanelKeyBack, d);
        PanelButton(277, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureForward,
                    kPanelKeyForward, d);
        PanelPicture(background, 0, kPanelTitleBarHeight, d);
      } else {
        if (nav.Step == kPanelStepFirst) {
          PanelTitleBackground(d);
          folder_ = tessel;
          folder_serial_ = tessel != nullptr ? TesselSerialOf(*tessel) : 0;
          level_ = 1;
          first_ = 1;
        }
        PanelTitleBar("Tessel", level_ > 1 && folder_ != nullptr ? folder_->GetLabel() : std::string(), true,
                      background, d);
      }
      PanelSend(d);
      if (tessel != nullptr) DrawList(d, terminal);
      nav.Step = kPanelStepKeys;
      return;
    }
    case kPanelStepKeys:
      if (PanelTakeKey(key, d)) TakeKey(key, nav, terminal);
      return;
    default:
      return;
  }
}

// ======== the display

void TNodVisual2_TesselDisp::ShowScreen(TNodTessel& screen, bool from_list) {
  // Keeping the serial instead of a pointer lets DrawPage notice that the screen was deleted.
  serial_ = TesselSerialOf(screen);
  from_list_ = from_list;
}

void TNodVisual2_TesselDisp::StartHome(TNodTessel& screen, int32_t delay) {
  ShowScreen(screen, false);
  // The deadline is tested in kTesselStepStart alone, which moves on to the first drawing once it
  // has expired.
  SecTimerArm(start_deadline_, delay);
}

void TNodVisual2_TesselDisp::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  TNod* tessel = TesselFolderOf(terminal);
  auto* screen = tessel == nullptr ? nullptr : dynamic_cast<TNodTessel*>(FindBySerial(tessel, serial_));
  auto gone = [&] { nav = TPanelNav{nav.Third, nav.Parameter, kPanelPMenu, kPanelStepFirst}; };
  uint8_t key = 0;
  std::string entered;
  switch (nav.Step) {
    case kTesselStepStart:
      if (SecTimerExpired(start_deadline_)) nav.Step = kPanelStepFirst;
      return;
    case kPanelStepFirst:
    case kPanelStepRedraw:
    // This is kStepFrame of the screens' code, set after an entry to restore the title bar; the
    // two values must stay equal.
    case 3:
    case kPanelStepRefresh:
      if (screen == nullptr) {
        gone();
        return;
      }
      screen->DrawScreen(*this, terminal, "", 0, from_list_, nav, d);
      nav.Step = kPanelStepKeys;
      return;
    case kPanelStepKeys:
      if (!PanelTakeKey(key, d)) return;
      if (key == kPanelKeyForward) {
        // In Tessel mode a screen not opened from the list leads to the login page, with a refresh
        // of this display as the way back. Otherwise Forward opens the menu.
        if (terminal.TesselMode() && !from_list_)
          nav = TPanelNav{kPanelPLogin, kPanelStepFirst, kPanelPTesselDisp, kPanelStepRefresh};
        else
          nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      } else if (key == kPanelKeyBack) {
        nav = TPanelNav{kPanelPTesselList, kPanelStepRefresh, kPanelPMenu, kPanelStepFirst};
      } else if (screen == nullptr) {
        gone();
      } else {
        screen->DrawScreen(*this, terminal, "", key, from_list_, nav, d);
      }
      return;
    case kPanelStepEntry:
      if (PanelTakeEntry(entered, d)) {
        if (screen == nullptr) {
          gone();
          return;
        }
        screen->DrawScreen(*this, terminal, entered, 0, from_list_, nav, d);
      } else if (terminal.AlarmState() == kPanelAlarmShown) {
        // An alarm shown before a text has been taken ends the entry, and the page waits for keys
        // again.
        nav.Step = kPanelStepKeys;
      }
      return;
    default:
      return;
  }
}
