// The synoptic folder "SYN": its list of pages (with the URL-explorer mode of picking fields), the page
// moves, duplications, deletions and creations, the menu entries and the synoptic chooser of other pages.
#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/emit_rows.h"
#include "kit/grid.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/synoptic_hooks.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/synoptic_texts.h"
#include "web/styles/web_styles.h"

// Registers the class with its picture and title; pages further down the tree are TNodSynoptique
// nodes, not instances of this class.
ORVO_NOD_CLASS_DEFINE(TNodFolderSynoptique, TNodMajor, NodInfo(0, 0, kPicSynoptic, kTextSynFolder));

namespace {

// Set at the create stage and cleared at the stop stage, so SynopticFolder() can return null; the
// chooser functions below test for it.
TNodFolderSynoptique* TheSynopticFolder = nullptr;
constexpr int32_t kFolderStyles = 0;
constexpr int kFolderRowHeight = 30;

bool FolderMayEdit(const THTMLBuffer& p) {
  return p.WritePermission && p.UserLevel >= kSynEditLevel;
}

// Lower-cases byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values other than EOF, which a plain char can hold.
std::string FolderLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The pages of the folder's subtree in pre-order.
template <class F>
void ForEachPage(TNod* folder, F f) {
  // The walk steps on from n after f returns, so f must not free or move the page it is given.
  for (TNod* n = NodNextInTree(folder, folder, false); n != nullptr; n = NodNextInTree(n, folder, false))
    if (auto* page = dynamic_cast<TNodSynoptique*>(n)) f(*page);
}

// Counts the ancestors strictly between the node and the folder: a page directly in the folder
// gives 0, a page inside that page gives 1.
int32_t FolderDepthBelow(const TNod* node, const TNod* folder) {
  int32_t depth = 0;
  for (const TNod* n = node->Parent(); n != nullptr && n != folder; n = n->Parent()) ++depth;
  return depth;
}

// Rows of the page list. The constructor picks the columns from the user's level and the
// URL-explorer mode, and WriteItemCells must branch on the same two conditions, or cells and
// headings no longer line up. Operators get an icon and the label, the explorer adds the URL, and
// the full list adds the address, the actor count and the edit controls.
class THTMLGridFolderSynoptiqueGrid : public THTMLGrid {
 public:
  THTMLGridFolderSynoptiqueGrid(TNodFolderSynoptique* folder, bool url_explorer)
      : THTMLGrid(folder, nullptr, 0, true, 0, 0), folder_(folder), url_explorer_(url_explorer) {
    RowHeight = kFolderRowHeight;
    const THTMLBuffer& p = *CurrentPageBuffer;
    installer_ = p.UserLevel >= kSynEditLevel;
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-40, kAlignLeft, GetText(kTextSynLegend), false, true, 2);
    if (installer_) {
      if (!url_explorer_) AddColumn(-20, kAlignLeft, GetText(kTextSynAddress), false, true, 3);
      AddColumn(-30, kAlignLeft, GetText(kTextSynUrl), false, true, 4);
      if (!url_explorer_) AddColumn(-10, kAlignLeft, GetText(kTextSynActors), false, false, 5);
      // Names the fields FillItems compares, so a change to one needs the same change to the
      // other.
      SearchColumnsText = GetText(kTextSynLegend) + (url_explorer_ ? "" : ", " + GetText(kTextSynAddress)) +
                          ", " + GetText(kTextSynUrl);
    } else {
      SearchColumnsText = GetText(kTextSynLegend);
    }
    ShowSearchBar = true;
  }
  void FillItems() override {
    const THTMLBuffer& p = *CurrentPageBuffer;
    const std::string filter = FolderLower(SearchText());
    ForEachPage(folder_, [&](TNodSynoptique& page) {
      if (!page.IsVisibleToUser(p)) return;
      bool keep = filter.empty() || FolderLower(page.GetLabel()).find(filter) != std::string::npos;
      // An installer's search also covers the address and the URL path. The explorer has no
      // address column, so there both comparisons use the URL path. Other users match on the label
      // alone, the one text they are shown.
      if (!keep && installer_) {
        keep = FolderLower(url_explorer_ ? GetUrlPath(&page) : page.GetPath()).find(filter) !=
                   std::string::npos ||
               FolderLower(GetUrlPath(&page)).find(filter) != std::string::npos;
      }
      if (keep) AddItem(&page);
    });
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* page = static_cast<TNodSynoptique*>(item);
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    if (!installer_) {
      p.WriteToolLinkCell(page, kSynPageView, "", kPicSynoptic, 0, "");
      p.WriteTextCell(page->GetLabel(), false);
      p.Write("</tr>");
      return;
    }
    const std::string url_path = GetUrlPath(page);
    if (url_explorer_) {
      p.Write("<td>");
      EmitDraggableNodeImage(page, true, kPicSynoptic);
      p.Write("</td><td>");
      // Indents by three spaces per level, at most 20: depth 2 gives 6, while depth 7 would give
      // 21 and is cut to 20.
      for (int32_t i = 0, n = std::min(FolderDepthBelow(page, folder_) * 3, 20); i < n; ++i)
        p.Write("&nbsp;");
      p.WriteEscaped(page->GetLabel());
      p.Write("</td>");
    } else {
      EmitMoveArrowsCell(page, folder_, kSynFolderPageEarlier, kSynFolderPageLater);
      p.WriteToolTextLinkCell(page, kSynPageEditor, "", page->GetLabel());
      p.WriteTextCell(page->GetPath(), false);
    }
    p.Write("<td><table><tr><td>");
    EmitDraggableNodeImage(page, true, kPicSynoptic);
    p.Write("</td><td>");
    p.WriteEscaped(url_path);
    p.Write("</td></tr></table></td>");
    if (!url_explorer_) {
      p.WriteTextCell(IntToStr(static_cast<int32_t>(page->ActorCount())), false);
      // The script posts to the folder, not to the page, with the page's path as ITEM; the
      // folder's WritePage reads it back through GetItemNode.
      p.WriteToolConfirmCell(kPicEnable,
                             PostUrlScript(NodePageUrl(folder_, kSynFolderPageDuplicate) + "?" +
                                           AppendUrlParam("ITEM", page->GetPath())),
                             "", GetText(kTextSynDuplicate));
      p.WriteDeleteNodeCell(page);
    }
    p.Write("</tr>");
  }

 private:
  TNodFolderSynoptique* folder_;
  bool url_explorer_;
  bool installer_ = false;
};

// Gives the resource hook a function of two arguments, since SynopticSelectRow takes a third;
// false there offers hidden pages too.
void WriteSelectRow(std::string_view label, TNod* node) {
  SynopticSelectRow(label, node, false);
}

}  // namespace

TNodFolderSynoptique* SynopticFolder() {
  return TheSynopticFolder;
}

void TNodFolderSynoptique::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TheSynopticFolder = this;
      SetUrlExplorerFolder(this);
      ResourceSynopticHooks.SelectRow.Install(&WriteSelectRow);
      DeclareNamedChild(kFolderStyles, ClassTNodFolderWebStyle, kNodDeclared, "Styles");
      break;
    case kNodStageStart: {
      TMenuEntryRequest view = MenuEntryOf(this, kMenuGroupView, 1, 0, kSynFolderFirstPage, kTextSynClass);
      view.Order = 1;
      AddNodeToGUIMenu(view);
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupParametering, 3, 0, kSynFolderList, kTextSynClass));
      break;
    }
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      // If another folder has registered itself since this one was created, the guard keeps this
      // stop from clearing what now belongs to that folder.
      if (TheSynopticFolder == this) {
        TheSynopticFolder = nullptr;
        SetUrlExplorerFolder(nullptr);
        ResourceSynopticHooks.SelectRow.Remove();
      }
      break;
    default:
      break;
  }
}

// Applies the request before drawing: first the move, deletion or duplication named by the page
// code, then a posted Add, then a drag and drop. The grid is built afterwards, so it shows the
// result. The first-page code is handled apart and returns early.
void TNodFolderSynoptique::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  int32_t code = p.PageCode;
  if (code == kSynFolderFirstPage) {
    TNodSynoptique* first = nullptr;
    ForEachPage(this, [&](TNodSynoptique& s) {
      if (first == nullptr) first = &s;
    });
    // The page's own WritePage reads PageCode and CurrentNode, so the code is switched to the view
    // and the node is lent to the page, then put back.
    p.PageCode = kSynPageView;
    if (first != nullptr) {
      TNod* saved = p.CurrentNode;
      p.CurrentNode = first;
      first->WritePage();
      p.CurrentNode = saved;
    } else {
      p.Clear(false);
      p.BeginPage(GetLabel(), 0, false, 5);
      p.EndPage();
    }
    return;
  }
  if (code >= kSynFolderPageEarlier && code <= kSynFolderPageDuplicate && code != kSynFolderFirstPage) {
    auto* item = static_cast<TNodSynoptique*>(p.GetItemNode(ClassTNodSynoptique));
    // Only an installer edits, and only pages of this folder.
    if (item != nullptr && IsInside(item, this) && FolderMayEdit(p)) {
      // Without UpDown the move is one step; UpDown=10 gives ten, and a negative value is raised
      // to 0, which moves nothing.
      const int32_t steps = p.HasParam("UpDown") ? std::clamp(p.GetParamInt("UpDown"), 0, 1024) : 1;
      if (code == kSynFolderPageEarlier && steps > 0) MoveAmongSiblingsBy(item, 1, steps);
      if (code == kSynFolderPageLater && steps > 0) MoveAmongSiblingsBy(item, 2, steps);
      if (code == kSynFolderPageDelete && RequestMayAct() && UserMayDelete(item)) item->FreeLater(true);
      if (code == kSynFolderPageDuplicate && RequestMayAct() && item->Parent() != nullptr) {
        // Built before the copy is made: "Boiler" yields "Boiler+", and the cut keeps the longer
        // text within kSynTextMax.
        const std::string identity = CutText(item->Identity + "+", kSynTextMax);
        if (auto* copy =
                dynamic_cast<TNodSynoptique*>(Duplicate(item, item->Parent()->MakeNumberedName("SYN_"))))
          SetAsText(*copy->ChildById(kSynIdentity), identity);
      }
    }
    // After an edit the request carries on as an ordinary list, so the form below is opened with
    // the list's code and not with the edit's.
    code = kSynFolderList;
    p.Clear(false);
  }
  if (p.LastPostedAction() == kActionAdd && FolderMayEdit(p)) {
    if (TNod* made = FindOrCreateChild(&ClassTNodSynoptique, MakeNumberedName("SYN_"), true)) (void)made;
  }
  if (FolderMayEdit(p)) p.ApplyDragDropMove(nullptr);
  const bool url_explorer = code == kSynFolderUrlExplorer;
  auto* grid = new THTMLGridFolderSynoptiqueGrid(this, url_explorer);
  grid->ReadPostedFilter();
  p.Clear(false);
  p.MarkGridPresent();
  grid->ShowTitleBar = true;
  grid->Prepare();
  uint64_t buttons = HeaderButtons({kActionRefresh});
  if (p.UserLevel >= kSynEditLevel && !url_explorer) buttons = HeaderButtons({kActionRefresh, kActionAdd});
  p.BeginHeaderForm(GetText(url_explorer ? kTextSynUrlExplorer : kTextSynClass), kPicSynoptic, this, code,
                    buttons, true);
  grid->Render();
  p.EndPage();
}

// ---------------------------------------------------------------------------------------------------------
// The synoptic chooser

TNodSynoptique* SynopticOfPath(std::string_view path) {
  // Null for an empty path, a missing folder or a path that leads to another kind of node, so
  // callers have one case to test.
  TNod* folder = SynopticFolder();
  if (folder == nullptr || path.empty()) return nullptr;
  return dynamic_cast<TNodSynoptique*>(FindByPath(folder, path));
}

// Writes the choice of a page for a node that stores the page's path as text. A user who may not
// write the node gets the label of the stored page instead, or "---" when the path is empty or
// leads to no page.
void SynopticSelect(TNod* node, bool only_visible) {
  THTMLBuffer* page = CurrentPageBuffer;
  TNod* folder = SynopticFolder();
  if (page == nullptr || node == nullptr || folder == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string value = GetAsText(*node);
  if (!p.WritePermission || !UserLevelAtLeast(node->GetWriteLevel())) {
    TNodSynoptique* shown = SynopticOfPath(value);
    p.WriteEscaped(shown != nullptr ? shown->GetLabel() : std::string("---"));
    return;
  }
  p.BeginSelect(1, 0, node->GetPath(), false, "", false);
  // The empty choice is selected when nothing is stored. A stored path that matches no listed
  // page, for instance one left out by only_visible, marks no option at all.
  p.AddOption("", "---", value.empty(), "");
  ForEachPage(folder, [&](TNodSynoptique& s) {
    if (only_visible && !s.Visible()) return;
    p.AddOption(s.GetPath(), s.GetLabel(), s.GetPath() == value, "");
  });
  p.EndSelect();
}

void SynopticSelectRow(std::string_view label, TNod* node, bool only_visible) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  p->BeginLabelImageRow(label, kPicSynoptic);
  SynopticSelect(node, only_visible);
  p->EndLabelImageRow();
}
