// The registry's status pages: page 65 (the status grid with its header buttons) and page 67 (a choice
// of the status menu, then page 65), and the menu frame of page 65. The registry reaches them through its
// hooks, installed here for the life of the program.
#include <algorithm>
#include <string>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid_pref.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/journal_hooks.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_pages.h"
#include "services/journal/status_actors.h"
#include "services/journal/status_filters.h"
#include "services/journal/status_grid.h"
#include "tree/process/process_root.h"
#include "tree/sets/node_sets.h"
#include "web/menus/menus.h"

namespace {

enum : uint32_t {
  kTextExport = 21970,         // "Export"
  kTextSetCaption = 22229,     // "Set"
  kTextNewSetPrompt = 276095,  // "Enter the name of the new set"
};

enum : int32_t {
  kPicStatusExport = 20470,
  kPicStatusPage = 902100,
};

constexpr uint16_t kAutoRefreshSeconds = 30;
constexpr int16_t kPrefsPopupWidth = 500;
constexpr int16_t kPrefsPopupHeight = 300;

// The resource numbers typed into the grid: a field "C_" + 8 digits names a resource of the registry by
// its serial number; a number that differs from the resource's current one replaces it (below 1: none).
void ApplyResourceNumbers(THTMLBuffer& p, TNodFolderRessource& registry) {
  if (!p.WritePermission || p.UserLevel < 3 || !p.BeginPostedActions()) return;
  std::string name, value;
  while (p.NextPostedField(name, value, 255)) {
    int32_t high = 0, low = 0;
    if (!ParseControlName(name, high, low)) continue;
    TNod* node = FindBySerial(&registry, high * 10000 + low);
    if (node == nullptr || !node->IsOfClass(ClassTNodRess) || !UserLevelAtLeast(node->GetWriteLevel()))
      continue;
    auto* r = static_cast<TNodRess*>(node);
    std::string digits;
    for (char c : value)
      if (c >= '0' && c <= '9') digits.push_back(c);
    const int32_t number = digits.empty() ? 0 : StrToIntClamped(digits, 0, 999999);
    if (number == r->LabelIndex()) continue;
    SetChildText(*r, kRessZNVarLabel, number < 1 ? std::string() : value);
  }
}

// The resource above the session's container, or the registry when there is none.
TNod* ContainerAbove(THTMLBuffer& p, TNodFolderRessource& registry) {
  TNod* current = GetSessionVarNode(p, "ItemSet", nullptr, ClassTNod);
  TNod* above =
      current != nullptr && current->Parent() != nullptr ? NearestResourceOf(current->Parent()) : nullptr;
  return above != nullptr ? static_cast<TNod*>(above) : &registry;
}

// A new public node set holding the listed nodes, titled as asked; true when it was made.
bool CopyListToSet(THTMLBuffer& p, THTMLGridRessStatus& grid, std::string_view title) {
  TNodFolderSet* folder = SetFolder();
  if (folder == nullptr || !p.WritePermission || p.UserLevel < 3) return false;
  std::vector<TNod*> nodes;
  nodes.reserve(grid.Items().size());
  for (TObjQueue* item : grid.Items()) nodes.push_back(static_cast<TNod*>(item));
  TNodSet* set = folder->CreateSet(title, &nodes, true);
  if (set == nullptr) return false;
  p.Clear(true);
  // The new set becomes the choice of the menu too, so the reloaded menu and page show it.
  SetSessionVarNode(p, "ItemSet", set);
  SetSessionVarNode(p, "GRSItemSetN", set);
  p.BeginPage("", 0, false, 3);
  ReloadChoiceFrame();
  return true;
}

void WriteHeaderButtons(THTMLBuffer& p, TNodFolderRessource& registry, TNodPropGridPref* prefs) {
  if (p.UserLevel >= 3) {
    if (TNodFolderSet* sets = SetFolder())
      p.AddHeaderPromptButton(static_cast<int32_t>(sets->GetIconPos()), NodClassLabel(sets->Class()),
                              GetText(kTextSetCaption), GetText(kTextNewSetPrompt), "GRSCopyToSet",
                              p.PageCode, &registry);
    if (prefs != nullptr)
      p.AddHeaderButton(
          static_cast<int32_t>(prefs->GetIconPos()), NodClassLabel(prefs->Class()),
          p.BuildPopupScript(prefs, 0, "", prefs->GetName(), kPrefsPopupWidth, kPrefsPopupHeight, true));
  }
  p.AddHeaderSubmitButton(kPicStatusExport, GetText(kTextExport), kStatusActionExport);
  p.AddAutoRefreshButton("StatRefresh", kAutoRefreshSeconds, kStatusActionAutoRefresh);
}

void StatusGridPage(THTMLBuffer& p, TNodFolderRessource& registry) {
  if (p.PageCode == kRegistryStatusFilterPage) {
    ApplyStatusFilterQuery(p, registry);
    p.PageCode = kRegistryStatusPage;
  }
  WriteResourceStatusPage(p, registry, registry.StatusGridPrefs());
}

const bool StatusHooksInstalled = [] {
  ResourceJournalHooks.StatusGrid.Install(&StatusGridPage);
  ResourceJournalHooks.StatusMenu.Install(&WriteStatusMenu);
  ResourceJournalHooks.StatusActor.Install(&AnswerStatusListActorCall);
  return true;
}();

}  // namespace

void WriteResourceStatusPage(THTMLBuffer& p, TNodFolderRessource& registry, TNodPropGridPref* prefs) {
  ApplyResourceNumbers(p, registry);
  if (p.LastPostedAction() == kStatusActionBack) p.SetParamNodeName("ItemSet", ContainerAbove(p, registry));
  ApplyStatusSelection(p);
  const bool applying = p.HasParam("GRSApply") || p.HasParam("GRSClear");
  auto* grid = new THTMLGridRessStatus(&registry, nullptr, 0, true, PageViewGroups(p),
                                       PageCommandGroups(p));  // owned by the page
  if (prefs != nullptr) grid->ApplyColumnPrefs(*prefs);
  grid->Prepare();
  if (applying) {
    // The choice is applied: the main frame lists it at once (the menu's cancel tree posts the menu itself).
    p.RedirectToNode(&registry, kRegistryStatusPage, "");
    return;
  }
  std::string title;
  if (p.GetParam("GRSCopyToSet", title)) {
    p.RemoveParam("GRSCopyToSet");
    if (CopyListToSet(p, *grid, title)) return;
  }
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      if (code == kStatusActionExport) {
        TBuffer text(4096, 4096);
        grid->ExportText(text);
        p.Clear(true);
        p.Append(text.Data(), text.Size());
        p.SetDownload(kContentText, "ETAT", true, "Txt");
        return;
      }
      if (code == kStatusActionAutoRefresh)
        p.SetSessionVarByte("StatRefresh", !p.GetSessionVarBool("StatRefresh", false));
    }
  }
  p.Clear(false);
  p.MarkGridPresent();
  WriteHeaderButtons(p, registry, prefs);
  std::initializer_list<int> buttons = {kActionRefresh};
  uint64_t set = HeaderButtons(buttons);
  if (grid->Container != &registry) set |= HeaderButtons({kActionBack});
  TNodProcess* process = ProcessRoot();
  if (process != nullptr && process->ZelNet() && p.UserLevel >= 3) set |= HeaderButtons({kActionEnable});
  p.BeginHeaderForm(grid->Caption, kPicStatusPage, &registry, p.PageCode, set, true);
  grid->RowHeight = 26;
  grid->Render();
}
