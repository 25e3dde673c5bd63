// The panel profile's rows on its user's preferences tab: the access code (a password field: the code is
// never sent to the browser, a blank field keeps it), the note when the stored code was refused, the
// personal home screen and, for the journal, ongoing-events and states screens, its filter.
#include <string>
#include <string_view>
#include <vector>

#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "terminals/panel/panel_terminal.h"
#include "terminals/panel/panel_texts.h"

namespace panel_profile_page {

constexpr int16_t kCodeSize = 8;
constexpr int16_t kChoiceWidth = 160;

// "0=a|#1=b|2=c": the values and their texts, the current one marked.
std::string Choices(const int32_t* texts, int count, int current) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i != 0) out += '|';
    if (i == current) out += '#';
    out += std::to_string(i) + "=" + GetText(texts[i]);
  }
  return out;
}

// "path=label|#path=label": the nodes of a list kind as choices, the current one marked.
std::string NodeChoices(const std::vector<TPanelChoiceNode>& nodes, std::string_view current) {
  std::string out;
  for (const TPanelChoiceNode& n : nodes) {
    if (!out.empty()) out += '|';
    if (n.Path == current) out += '#';
    out += n.Path + "=" + n.Label;
  }
  return out;
}

}  // namespace panel_profile_page

void TNodVisual2::WriteUserBlock(THTMLBuffer& page, bool editable) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (editable) {
    page.WriteLabelTextInputRow(GetText(kTextPanelCode), panel_profile_page::kCodeSize, true, true,
                                ChildById(kProfileCode), "", "", "new-password", false, "");
    if (code_ <= 0) {
      page.WriteLabelNoteRow("", GetText(kTextPanelCodeRefused));
      // A refused code gives the profile its previous code back.
      if (code_ < 0) code_ = -code_;
    }
  }
  page.WriteSubtitleRowById(kTextPanelPersonalHome);
  static constexpr int32_t kHomes[] = {kTextPanelMainMenu, kTextPanelJournal, kTextPanelOngoing,
                                       kTextPanelStates, kTextPanelTessel};
  page.WriteChildChoiceRow("", kProfileHomeScreen, panel_profile_page::Choices(kHomes, 5, home_screen_),
                           panel_profile_page::kChoiceWidth);
  if (home_screen_ >= 1 && home_screen_ <= 3) WriteFilterRows(page);
  page.CurrentNode = saved;
}

void TNodVisual2::WriteFilterRows(THTMLBuffer& page) {
  const std::vector<TPanelChoiceNode> sets = PanelChoiceNodes(kPanelListSets);
  const std::vector<TPanelChoiceNode> zones = PanelChoiceNodes(kPanelListZones);
  const std::vector<TPanelChoiceNode> equipment = PanelChoiceNodes(kPanelListEquipment);
  if (sets.empty() && zones.empty() && equipment.empty()) return;
  // "Tous" and each kind the installation has.
  const struct {
    int Value;
    int32_t Text;
    bool Shown;
  } filters[] = {{0, kTextPanelAll, true},
                 {1, kTextPanelSets, !sets.empty()},
                 {2, kTextPanelZones, !zones.empty()},
                 {3, kTextPanelEquipment, !equipment.empty()}};
  std::string choices;
  for (const auto& f : filters) {
    if (!f.Shown) continue;
    if (!choices.empty()) choices += '|';
    if (f.Value == filter_screen_) choices += '#';
    choices += std::to_string(f.Value) + "=" + GetText(f.Text);
  }
  page.WriteChildChoiceRow(GetText(kTextPanelFilter), kProfileFilterScreen, choices,
                           panel_profile_page::kChoiceWidth);
  // The chosen set or zone; the first one while none is chosen.
  if (filter_screen_ == 1 && !sets.empty()) {
    if (set_path_.empty()) set_path_ = sets.front().Path;
    page.WriteChildChoiceRow(GetText(kTextPanelSetPath), kProfileSetPath,
                             panel_profile_page::NodeChoices(sets, set_path_),
                             panel_profile_page::kChoiceWidth);
  }
  if (filter_screen_ == 2 && !zones.empty()) {
    if (zone_path_.empty()) zone_path_ = zones.front().Path;
    page.WriteChildChoiceRow(GetText(kTextPanelZonePath), kProfileZonePath,
                             panel_profile_page::NodeChoices(zones, zone_path_),
                             panel_profile_page::kChoiceWidth);
  }
  if (filter_screen_ == 3 && !equipment.empty()) {
    // No equipment chosen (255) shows as the first.
    const int current =
        static_cast<uint8_t>(equip_id_) == kPanelFilterNone ? 0 : static_cast<uint8_t>(equip_id_);
    std::string items;
    for (const TPanelChoiceNode& n : equipment) {
      if (!items.empty()) items += '|';
      if (n.Number == current) items += '#';
      items += std::to_string(n.Number) + "=" + n.Label;
    }
    page.WriteChildChoiceRow(GetText(kTextPanelEquipID), kProfileEquipID, items,
                             panel_profile_page::kChoiceWidth);
  }
}
