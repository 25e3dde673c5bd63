// The content pages of the graphic panel: the journal (child 55), the states list (57) and the resource page
// (58), and the rights rule every page uses before it hands an operator's key to a resource.
//
// Contract: the pages move the operator by rewriting the navigation record, as the terminal's other pages
// do. The resource page draws a resource's label and state, then lets the resource append its own controls
// and take the keys and texts through `TNodRess::DrawPanelWidget`; the flag it passes is always the computed
// right to command (PanelMayCommand), for drawing as for keys and texts, so an operator without the right
// (or a datagram carrying a key the page never drew) changes nothing.
//
//   TNodVisual2_EtatRess* page = ...;
//   page->ShowResource(resource->GetPath());
//   nav = TPanelNav{kPanelPEtatRess, 0, kPanelPEtats, 7};
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminals/panel/panel_terminal.h"

class TNodJrnl;

// Whether the operator may see / command the resource: level 1 or more and the resource's groups meet the
// view groups; level 2 or more and they meet the command groups.
bool PanelMayView(const TPanelSession& session, const TNodRess& resource);
bool PanelMayCommand(const TPanelSession& session, const TNodRess& resource);

// The equipment a filter names as the journal and the resource queries take it (-1: any).
int16_t PanelFilterEquipment(const TPanelFilter& filter);

// The filter's label: the equipment's, else the set's, else the zone's, cut to 20 characters with "...".
std::string PanelFilterLabel(const TPanelFilter& filter, const TNod& from);

// Declares the content pages (journal, states, resource, Tessel list and display) and the Tessel folder
// among the children of the terminal resource; the names of those children (empty for any other id).
void DeclarePanelContentPages(TNodRessVisual2& terminal);
std::string PanelContentChildName(int32_t id);

// Journal states colours, by event kind (pulse, apparition, disappearance).
inline constexpr uint32_t kPanelEventColours[] = {0xB0B0B0, 0xFFFF33, 0xFC1215, 0x00CC66};
// The lines of a list page, as a count the pages compute with.
inline constexpr int kPanelLines = static_cast<int>(kPanelListLines);

// NOLINTBEGIN(readability-identifier-naming): the classes keep their stored names.
class TNodVisual2_PJrnl : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
  int32_t Day() const { return day_; }
  int Position() const { return position_; }
  bool Ongoing() const { return ongoing_; }

 private:
  void DrawList(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal);
  void DrawDetail(TZUIDisplaySender& d, TNodRessVisual2& terminal);
  void TakeKey(uint8_t key, TPanelNav& nav, TNodRessVisual2& terminal);
  void CollectDay(TNodJrnl& journal, const TPanelSession& session);

  bool ongoing_ = false;
  bool detail_ = false;
  int32_t day_ = 0;
  int position_ = 1;
  int selected_ = 1;
  int16_t saved_third_ = 0;
  int16_t saved_parameter_ = 0;
  std::vector<int32_t> events_;
  struct TLine {
    std::string Path;
    int32_t Event = 0;
  };
  TLine lines_[kPanelLines];
};

class TNodVisual2_Etats : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
  int Position() const { return position_; }

 private:
  void DrawList(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal);

  int position_ = 1;
  int16_t saved_third_ = 0;
  int16_t saved_parameter_ = 0;
  std::string lines_[kPanelLines];
};

class TNodVisual2_EtatRess : public TNodVisual2_Page {
 public:
  const TNodClass& Class() const override;
  void DrawPage(TZUIDisplaySender& d, TPanelNav& nav, TNodRessVisual2& terminal) override;
  // The resource shown next (its path, at most 255 characters).
  void ShowResource(std::string_view path);
  const std::string& Path() const { return path_; }

 private:
  TNodRess* Resource() const;

  std::string path_;
};
// NOLINTEND(readability-identifier-naming)

ORVO_NOD_CLASS(TNodVisual2_PJrnl);
ORVO_NOD_CLASS(TNodVisual2_Etats);
ORVO_NOD_CLASS(TNodVisual2_EtatRess);

// Navigates to the resource page of the terminal for the resource at the path, coming back to `from` with
// its step `back_step`; false when the terminal has no resource page.
bool PanelOpenResourcePage(TNodRessVisual2& terminal, std::string_view path, int16_t from, int16_t back_step,
                           TPanelNav& nav);
