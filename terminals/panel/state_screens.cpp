// The states list and the resource page of the graphic panel, and the rights rule of the panel's pages.
#include "kernel/encodings.h"
#include "nodes/paths.h"
#include "resources/registry.h"
#include "services/users/user.h"
#include "terminals/panel/panel_screens.h"
#include "terminals/panel/tessel_screens.h"
#include "tree/attributes/alarm_zones.h"

ORVO_NOD_CLASS_DEFINE(TNodVisual2_Etats, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodVisual2_EtatRess, TNodVisual2_Page, NodInfoDefault(kKindBoolean, 0));

namespace state_screens {

constexpr int16_t kPanelArtList = 19;
constexpr int16_t kPanelArtResource = 116;
constexpr size_t kPathMax = 255;
enum : uint8_t { kKeyUp = 3, kKeyDown = 4, kKeyFirstLine = 8, kKeyLastLine = 15 };

}  // namespace state_screens

// Level 0 means nobody is logged in and sees nothing. From level 1, the resource must share at
// least one group with the session's view groups.
bool PanelMayView(const TPanelSession& session, const TNodRess& resource) {
  return session.Level >= 1 && AttribSetIntersects(resource.GetGroupSet(), session.ViewGroups);
}

// Commanding needs level 2 and a shared command group; view groups do not count here, so a
// resource can be visible without being commandable.
bool PanelMayCommand(const TPanelSession& session, const TNodRess& resource) {
  return session.Level >= 2 && AttribSetIntersects(resource.GetGroupSet(), session.CommandGroups);
}

TNod* TNodRessVisual2::PanelLoggedUser() const {
  return session_.User;
}

// Opens the resource page and records where its Back key leads: `from` becomes the third field and
// `back_step` the parameter. From the states list the record becomes {58, 0, 57, 7}. When the
// terminal has no such page, the result is false and nav is untouched.
bool PanelOpenResourcePage(TNodRessVisual2& terminal, std::string_view path, int16_t from, int16_t back_step,
                           TPanelNav& nav) {
  auto* page = dynamic_cast<TNodVisual2_EtatRess*>(terminal.Page(kPanelPEtatRess));
  if (page == nullptr) return false;
  page->ShowResource(path);
  nav = TPanelNav{kPanelPEtatRess, kPanelStepFirst, from, back_step};
  return true;
}

// Each id declared here has its name in PanelContentChildName, so the two must be changed
// together.
void DeclarePanelContentPages(TNodRessVisual2& terminal) {
  terminal.DeclareProperty(kPanelPJrnl, ClassTNodVisual2_PJrnl, kNodDeclared, 0);
  terminal.DeclareProperty(kPanelPEtats, ClassTNodVisual2_Etats, kNodDeclared, 0);
  terminal.DeclareProperty(kPanelPEtatRess, ClassTNodVisual2_EtatRess, kNodDeclared, 0);
  terminal.DeclareProperty(kPanelPTesselList, ClassTNodVisual2_TesselList, kNodDeclared, 0);
  terminal.DeclareProperty(kPanelPTesselDisp, ClassTNodVisual2_TesselDisp, kNodDeclared, 0);
  terminal.DeclareProperty(kPanelTessel, ClassTNodFolder, kNodDeclared, 0);
}

std::string PanelContentChildName(int32_t id) {
  switch (id) {
    case kPanelPJrnl:
      return "PJrnl";
    case kPanelPEtats:
      return "PEtats";
    case kPanelPEtatRess:
      return "PEtatRess";
    case kPanelPTesselList:
      return "PTesselList";
    case kPanelPTesselDisp:
      return "PTesselDisp";
    case kPanelTessel:
      return "Tessel";
    default:
      return std::string();
  }
}

// ======== the states list

void TNodVisual2_Etats::DrawList(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace state_screens;
  PanelNewPage(d);
  // After a visit to the resource page, the third field and parameter hold what that page's Back
  // key wrote, 57 and 1. The values saved before the visit are put back so that Back on the list
  // still leads to the page it was opened from. A saved third field of 0 means nothing was saved.
  if (nav.Step == kPanelStepReturn && saved_third_ != 0) {
    nav.Third = saved_third_;
    nav.Parameter = saved_parameter_;
  }
  const bool background = nav.Step == kPanelStepReturn || position_ == 1;
  PanelTitleBar("Etats", PanelFilterLabel(Filter(), *this), background, kPanelArtList, d);
  PanelSetColour(PanelColour(kPanelTextColour), d);
  // Lines left empty after a short page ignore their keys; without this clearing, a touch there
  // would open a resource from the previous drawing.
  for (std::string& line : lines_) line.clear();
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry != nullptr) {
    const TPanelSession& session = terminal.Session();
    TResourceQuery query;
    query.Scope = Filter().SetPath.empty() ? nullptr : FindByPath(this, Filter().SetPath);
    query.StatusFilter = kListFilterOn;
    query.Equipment = PanelFilterEquipment(Filter());
    query.Zone = Filter().ZonePath.empty()
                     ? nullptr
                     : dynamic_cast<TNodAttribZone*>(FindByPath(this, Filter().ZonePath));
    query.Groups = session.ViewGroups;
    // The query gets the union of view and command groups, not the view groups alone.
    AttribSetAddAll(query.Groups, session.CommandGroups);
    std::vector<TNod*> found;
    std::string caption;
    // A set or a zone that is gone lists nothing rather than everything.
    const bool scope_gone = (!Filter().SetPath.empty() && query.Scope == nullptr) ||
                            (!Filter().ZonePath.empty() && query.Zone == nullptr);
    // With nobody logged in, `found` stays empty, yet the title is still drawn and sent.
    if (session.Level >= 1 && !scope_gone) registry->ListResourcesOfClass(found, query, caption);
    if (position_ >= 2) PanelButton(194, 60, 54, 28, 33, 122, 118, kKeyUp, d);
    if (static_cast<uint32_t>(position_ * kPanelLines) < registry->GetTotalCount())
      PanelButton(194, 194, 54, 28, 33, 121, 117, kKeyDown, d);
    // The position counts from 1: position 1 starts at index 0 and position 3 at twice
    // kPanelLines.
    const size_t first = static_cast<size_t>(position_ - 1) * kPanelLines;
    for (int n = 1; n <= kPanelLines && first + static_cast<size_t>(n - 1) < found.size(); ++n) {
      auto& r = static_cast<TNodRess&>(*found[first + static_cast<size_t>(n - 1)]);
      // The path is kept rather than the node, so a resource deleted before the touch is simply
      // not found later.
      lines_[n - 1] = r.GetPath();
      const std::string label = r.GetLabel();
      const auto y = static_cast<int16_t>(n * 25 + 17);
      PanelLabelButton(0, y, 100, 25, TPanelLabel{13, 13, label, 179}, static_cast<uint8_t>(n + 7),
                       kPanelPictureListLine, kPanelNoPicture, kPanelStyleListLine, d);
      PanelSelectFont(1, d);
      PanelMoveTo(181, static_cast<int16_t>(n * 25 + 30), d);
      PanelTextCut(319, r.GetStatusText(), d);
    }
  }
  PanelSend(d);
  nav.Step = kPanelStepKeys;
}

void TNodVisual2_Etats::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace state_screens;
  // The base runs first because it handles the alarm pop-up and may use the key; the step is read
  // only afterwards.
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  uint8_t key = 0;
  switch (nav.Step) {
    case kPanelStepFirst:
      // Opening the page only resets the position; the list itself is drawn on the next call.
      position_ = 1;
      nav.Step = kPanelStepDraw;
      return;
    case kPanelStepDraw:
    case kPanelStepRedraw:
    case kPanelStepRefresh:
    case kPanelStepReturn:
      DrawList(d, nav, terminal);
      return;
    case kPanelStepKeys:
      if (!PanelTakeKey(key, d)) return;
      if (key == kPanelKeyForward) {
        nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      } else if (key == kPanelKeyBack) {
        // Leaves for the page and step held in the third field and parameter, and names this list
        // as the origin.
        nav = TPanelNav{nav.Third, nav.Parameter, kPanelPEtats, kPanelStepFirst};
      } else if (key == kKeyUp || key == kKeyDown) {
        // Up stops at 1, since position 0 would make the unsigned start index in DrawList wrap
        // round to a huge value.
        if (key == kKeyDown)
          ++position_;
        else if (position_ > 1)
          --position_;
        nav.Step = kPanelStepReturn;
      } else if (key >= kKeyFirstLine && key <= kKeyLastLine && !lines_[key - kKeyFirstLine].empty()) {
        // These must be saved before the next call, which overwrites the whole navigation record.
        saved_third_ = nav.Third;
        saved_parameter_ = nav.Parameter;
        PanelOpenResourcePage(terminal, lines_[key - kKeyFirstLine], kPanelPEtats, kPanelStepReturn, nav);
      }
      return;
    default:
      return;
  }
}

// ======== the resource page

void TNodVisual2_EtatRess::ShowResource(std::string_view path) {
  // The path is copied because the caller's text is one of the list's lines, which the next
  // drawing clears.
  path_ = std::string(path.substr(0, state_screens::kPathMax));
}

// The resource is looked up by path on every call instead of being held, so one that was deleted
// gives null here. An empty path gives null too.
TNodRess* TNodVisual2_EtatRess::Resource() const {
  return path_.empty() ? nullptr : dynamic_cast<TNodRess*>(FindByPathOfClass(Root(), path_, ClassTNodRess));
}

void TNodVisual2_EtatRess::DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) {
  using namespace state_screens;
  TNodVisual2_Page::DrawPage(d, nav, terminal);
  TNodRess* resource = Resource();
  // The right is worked out again on each call, so a logout or a changed group applies at the next
  // one.
  const bool allowed = resource != nullptr && PanelMayCommand(terminal.Session(), *resource);
  uint8_t key = 0;
  std::string entered;
  switch (nav.Step) {
    case kPanelStepFirst:
    case kPanelStepRedraw:
    case kPanelStepRefresh:
      PanelNewPage(d);
      // A refresh draws the two corner buttons and two plain bands, y 40 to 65 and 65 to 90,
      // instead of the full title. The label at y 56 and the status at y 81 fall inside these
      // bands.
      if (nav.Step == kPanelStepRefresh) {
        PanelButton(5, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureBack, kPanelKeyBack, d);
        PanelButton(277, 0, 40, 40, kPanelStylePicture, kPanelNoPicture, kPanelPictureForward,
                    kPanelKeyForward, d);
        PanelSetColour(PanelColour(0x202020), d);
        PanelFillRect(0, 40, 320, 25, d);
        PanelSetColour(PanelColour(0x303030), d);
        PanelFillRect(0, 65, 320, 25, d);
      } else {
        PanelTitleBackground(d);
        PanelTitleBar("Ressource", "", true, kPanelArtResource, d);
      }
      // A resource the operator may not see shows nothing but the title.
      if (resource != nullptr && PanelMayView(terminal.Session(), *resource)) {
        PanelSetColour(PanelColour(kPanelTextColour), d);
        PanelSelectFont(1, d);
        PanelMoveTo(2, 56, d);
        PanelTextCut(319, Utf8ToAnsi("Libellé : ") + resource->GetLabel(), d);
        PanelMoveTo(2, 81, d);
        PanelTextCut(319, "Etat : " + resource->GetStatusText(), d);
        // -1 means that Back leaves the page. It is set before the widget is drawn, because the
        // widget receives nav and can put one of its own steps there.
        nav.Back = -1;
        resource->DrawPanelWidget(&terminal, this, "", 0, allowed, nav, d);
      }
      PanelSend(d);
      // Set after the widget's drawing, so a step the widget chose while drawing is replaced.
      nav.Step = kPanelStepKeys;
      return;
    case kPanelStepKeys:
      if (!PanelTakeKey(key, d)) return;
      if (key == kPanelKeyForward) {
        nav = TPanelNav{kPanelPMenu, kPanelStepFirst, 0, 0};
      } else if (key == kPanelKeyBack) {
        // With -1, a record whose third field and parameter are 57 and 7 becomes {57, 7, 57, 1},
        // and the list restores its own origin from step 7. Another value keeps this page and only
        // changes its step.
        if (nav.Back == -1)
          nav = TPanelNav{nav.Third, nav.Parameter, kPanelPEtats, kPanelStepDraw};
        else
          nav.Step = nav.Back;
      } else if (resource != nullptr) {
        // The same widget call serves three purposes: key 0 with no text draws, a key code handles
        // a touch, and a text delivers an entry. `allowed` goes along each time, so the widget
        // knows whether it may command.
        resource->DrawPanelWidget(&terminal, this, "", key, allowed, nav, d);
      } else {
        // The resource went away while shown: the page is drawn again without it.
        nav.Step = kPanelStepRedraw;
      }
      return;
    case kPanelStepEntry:
      if (PanelTakeEntry(entered, d)) {
        if (resource != nullptr) resource->DrawPanelWidget(&terminal, this, entered, 0, allowed, nav, d);
        // A text nobody took (the resource is gone or refused it) ends the entry: the page is drawn again.
        if (nav.Step == kPanelStepEntry) nav.Step = kPanelStepRefresh;
      } else if (terminal.AlarmState() == kPanelAlarmShown) {
        // An alarm pop-up shown while a text is awaited ends the entry, and the page waits for
        // keys again.
        nav.Step = kPanelStepKeys;
      }
      return;
    default:
      // Steps not listed above belong to the resource's widget, which is called again on each pass
      // and moves nav on itself.
      if (resource != nullptr) resource->DrawPanelWidget(&terminal, this, "", 0, allowed, nav, d);
      return;
  }
}
