// The panel profile's rows on its user's preferences tab: the access code (a password field: the code is
// never sent to the browser, a blank field keeps it), the note when the stored code was refused, the
// personal home screen and, for the journal, ongoing-events and states screens, its filter.
#include <string>

#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "terminals/panel/panel_terminal.h"
#include "terminals/panel/panel_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"

namespace panel_profile_page {

constexpr int16_t kCodeSize = 8;
constexpr int16_t kChoiceWidth = 160;
constexpr int16_t kPathSize = 40;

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

bool HasFilterKinds() {
  TNodFolderSet* sets = SetFolder();
  return (sets != nullptr && sets->FirstChild() != nullptr) ||
         (ZoneFolder() != nullptr && ZoneFolder()->ZoneCount() > 0) ||
         (EquipmentFolder() != nullptr && EquipmentFolder()->GetCount() > 0);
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
  if (home_screen_ >= 1 && home_screen_ <= 3 && panel_profile_page::HasFilterKinds()) {
    static constexpr int32_t kFilters[] = {kTextPanelAll, kTextPanelSets, kTextPanelZones,
                                           kTextPanelEquipment};
    page.WriteChildChoiceRow(GetText(kTextPanelFilter), kProfileFilterScreen,
                             panel_profile_page::Choices(kFilters, 4, filter_screen_),
                             panel_profile_page::kChoiceWidth);
    if (filter_screen_ == 1)
      page.WriteChildTextInputRowById(kTextPanelSetPath, kProfileSetPath, panel_profile_page::kPathSize);
    if (filter_screen_ == 2)
      page.WriteChildTextInputRowById(kTextPanelZonePath, kProfileZonePath, panel_profile_page::kPathSize);
    if (filter_screen_ == 3) page.WriteChildTextInputRowById(kTextPanelEquipID, kProfileEquipID, 4);
  }
  page.CurrentNode = saved;
}
