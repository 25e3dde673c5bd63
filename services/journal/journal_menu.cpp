/*
 * Builds trees of links for the journal's filter choices: following an item sends one parameter
 * name and value to the journal node under the given page code. Nothing here filters events or
 * changes the session; pending values are only read, through PendingNumber or GetSessionVarNode,
 * to mark the current choice. The attribute, yes/no, kind and date trees start with a root item
 * whose link carries the value that lifts the filter, with the choices below it. The site writer
 * instead completes a tree begun by its caller. Each writer renders its trees before returning, so
 * the order of the calls is the order on the page.
 */
#include "services/journal/journal_menu.h"

#include <string>

#include "kernel/binding.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/session_nodes.h"
#include "kit/tree.h"
#include "nodes/paths.h"
#include "resources/registry.h"
#include "services/journal/journal.h"
#include "services/journal/journal_grid.h"
#include "services/journal/journal_texts.h"
#include "services/users/user.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"

namespace {

constexpr int32_t kPicJrnlGroups = 9162000;
constexpr int32_t kPicJrnlEquipments = 9162001;

// The value that means "no filter" depends on the choice: the site and zone roots pass an empty
// value, the group and equipment roots "-1", and the numeric choices "0".
std::string ItemLink(TNodJrnl& journal, int32_t page_code, std::string_view name, std::string_view value) {
  return CurrentHtmlPage().NodeUrlWithParams(&journal, page_code, AppendUrlParam(name, value));
}

// The pending value of a choice as a number (-1 when there is none).
int32_t PendingNumber(std::string_view name, std::string_view fallback) {
  // The fallback is given as text because it takes the same conversion as a stored value.
  // Attribute choices use "-1", since 0 is a real item id there; the other choices use "0".
  return StrToInt(CurrentHtmlPage().GetSessionVarStr(name, fallback));
}

void WriteHeading(uint32_t text) {
  EmitBr();
  CurrentHtmlPage().WriteNbsp(4);
  CurrentHtmlPage().WriteSpanText(GetText(text), true, true);
}

// Calls itself with the new item as parent, so the tree has the same nesting as the zone nodes.
void AddZones(THTMLTree& tree, TTreeItem* parent, TNod* node, TNodJrnl& journal, int32_t code,
              std::string_view name, const TNod* chosen) {
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    // A child of another class is skipped with everything below it, so a zone under such a node
    // does not appear.
    if (!c->IsOfClass(ClassTNodAttribZone)) continue;
    // The link carries the zone's path, while the selection is decided by comparing node pointers;
    // a null chosen marks nothing.
    TTreeItem* item = tree.AddItem(parent, c->GetLabel(), ItemLink(journal, code, name, GetUrlPath(c)),
                                   static_cast<int32_t>(c->GetIconPos()), c == chosen, true, c->GetPath(), 0);
    AddZones(tree, item, c, journal, code, name, chosen);
  }
}

// The items of one attribute folder (groups: only the user's journal groups).
void AddAttributeItems(THTMLTree& tree, TTreeItem* root, TNodAttribFolder& folder, const TNodClass& cls,
                       TNodJrnl& journal, int32_t code, std::string_view name, const TAttribSet* groups) {
  const int32_t chosen = PendingNumber(name, "-1");
  // The id is bounded by kAttribMax as well as by the folder's count, which matches the range
  // ChangeSelection accepts for groups and equipments. Ids without an item, or with an item of
  // another class, are passed over.
  for (int n = 0; n < folder.GetCount() && n < kAttribMax; ++n) {
    TNod* item = folder.ItemById(n);
    if (item == nullptr || !item->IsOfClass(cls)) continue;
    // A null set means no restriction, as for equipments; an empty set hides every item.
    if (groups != nullptr && !AttribSetHas(*groups, static_cast<int16_t>(n))) continue;
    tree.AddItem(root, AttribLabel(&folder, n), ItemLink(journal, code, name, IntToStr(n)),
                 static_cast<int32_t>(item->GetIconPos()), n == chosen, true, IntToStr(n), 0);
  }
}

}  // namespace

THTMLTree* NewFilterMenuTree(TNod& owner, uint32_t title, bool auto_send) {
  return new THTMLTree(&owner, nullptr, GetText(title), auto_send, true, "WMain");  // owned by the page
}

// The link names no single filter: JrnlClear makes ChangeSelection reset all pending choices of
// the list that page_code stands for. This is the one tree in these writers created with auto-send
// on.
void WriteJournalCancelTree(TNodJrnl& journal, int32_t page_code) {
  THTMLTree* tree = NewFilterMenuTree(journal, kTextJrnlCancelFilters, true);
  tree->AddItem(nullptr, GetText(kTextJrnlCancelFilters),
                CurrentHtmlPage().NodeUrlWithParams(&journal, page_code, "JrnlClear=1&"),
                kPicJrnlCancelFilters, false, true, "", 0);
  tree->Render();
}

// Call this last for a tree: it renders the tree as well as adding to it, so the caller must have
// added its own items before.
void WriteJournalSiteItems(THTMLTree& tree, TTreeItem* parent, bool selected, std::string_view item_set_name,
                           int32_t page_code, TNodJrnl& journal, const TNod* chosen) {
  // Without a registry the whole sites branch is left out, but the caller's items are still
  // rendered below.
  if (TNodFolderRessource* registry = ResourceRegistry()) {
    TTreeItem* sites =
        tree.AddItem(parent, GetText(kTextJrnlSites), ItemLink(journal, page_code, item_set_name, ""),
                     kPicJrnlSiteLink, selected, true, "", 0);
    const TNod* root = journal.Root();
    const std::string own = Trim(SiteSettings().Identity);
    // The system's own site is linked by the root node's path, with ":" standing in when there is
    // no root; ":" is also the label when the trimmed identity is empty. The null test on chosen
    // keeps this item unselected when both chosen and root are null.
    tree.AddItem(sites, own.empty() ? std::string(":") : own,
                 ItemLink(journal, page_code, item_set_name, root != nullptr ? GetUrlPath(root) : ":"),
                 kPicJrnlSiteLink, chosen != nullptr && chosen == root, true, ":", 0);
    for (TNod* site : registry->RegisteredNodes()) {
      // The registry also holds nodes that do not count as sites; those are not offered.
      if (!registry->CountsAsSite(*site)) continue;
      tree.AddItem(sites, site->GetLabel(), ItemLink(journal, page_code, item_set_name, GetUrlPath(site)),
                   static_cast<int32_t>(site->GetIconPos()), site == chosen, true, site->GetPath(), 0);
    }
  }
  tree.Render();
}

// An empty parameter name leaves out its tree, and so does a missing or empty folder. The heading
// is written in any case.
void WriteJournalAttributeTrees(TNodJrnl& journal, int32_t page_code, std::string_view group_name,
                                std::string_view zone_name, std::string_view equipment_name) {
  WriteHeading(kTextJrnlAttributesFilter);
  TNodAttribFolderGroup* groups = GroupFolder();
  if (groups != nullptr && groups->GetCount() > 0 && !group_name.empty()) {
    THTMLTree* tree = NewFilterMenuTree(journal, kTextJrnlGroups, false);
    TTreeItem* root =
        tree->AddItem(nullptr, GetText(kTextJrnlGroups), ItemLink(journal, page_code, group_name, "-1"),
                      kPicJrnlGroups, false, true, "", 0);
    THTMLBuffer& p = CurrentHtmlPage();
    // The set starts empty, so without a user and below level 3 the group tree shows its root
    // alone. Without a user but from level 3 up, all groups are offered.
    TAttribSet mine{};
    if (p.User != nullptr)
      mine = UserJournalGroups(p.User);
    else if (p.UserLevel >= 3)
      AttribSetFill(mine);
    AddAttributeItems(*tree, root, *groups, ClassTNodAttribGroup, journal, page_code, group_name, &mine);
    tree->Render();
  }
  TNodAttribFolderEquipment* equipments = EquipmentFolder();
  if (equipments != nullptr && equipments->GetCount() > 0 && !equipment_name.empty()) {
    THTMLTree* tree = NewFilterMenuTree(journal, kTextJrnlEquipments, false);
    TTreeItem* root = tree->AddItem(nullptr, GetText(kTextJrnlEquipments),
                                    ItemLink(journal, page_code, equipment_name, "-1"), kPicJrnlEquipments,
                                    false, true, "", 0);
    AddAttributeItems(*tree, root, *equipments, ClassTNodAttribEquipment, journal, page_code, equipment_name,
                      nullptr);
    tree->Render();
  }
  TNodFolderAttribZone* zones = ZoneFolder();
  if (zones != nullptr && zones->FirstChild() != nullptr && !zone_name.empty()) {
    THTMLTree* tree = NewFilterMenuTree(journal, kTextJrnlZones, false);
    TTreeItem* root =
        tree->AddItem(nullptr, GetText(kTextJrnlZones), ItemLink(journal, page_code, zone_name, ""),
                      kPicJrnlZones, false, true, "", 0);
    // A zone choice is stored as a node, not as a number, so it is read with GetSessionVarNode
    // instead of PendingNumber.
    const TNod* chosen = GetSessionVarNode(CurrentHtmlPage(), zone_name, nullptr, ClassTNodAttribZone);
    AddZones(*tree, root, zones, journal, page_code, zone_name, chosen);
    tree->Render();
  }
}

// The three values are 0 for no filter (the root), 1 for events with the property and 2 for those
// without it. With a pending "2", only the second child is shown selected.
void WriteJournalYesNoTree(TNodJrnl& journal, int32_t page_code, uint32_t title, int32_t picture,
                           std::string_view name) {
  THTMLTree* tree = NewFilterMenuTree(journal, title, false);
  TTreeItem* root = tree->AddItem(nullptr, GetText(title), ItemLink(journal, page_code, name, "0"), picture,
                                  false, true, "", 0);
  const int32_t chosen = PendingNumber(name, "0");
  tree->AddItem(root, GetText(kTextJrnlWith), ItemLink(journal, page_code, name, "1"), picture, chosen == 1,
                true, "1", 0);
  tree->AddItem(root, GetText(kTextJrnlWithout), ItemLink(journal, page_code, name, "2"), picture,
                chosen == 2, true, "2", 0);
  tree->Render();
}

// The acknowledgement values do not follow the order of display: the first child, acquired, sends
// 2 and the second, not acquired, sends 1. Swapping the items must not swap their values.
void WriteJournalEventTrees(TNodJrnl& journal, int32_t page_code, std::string_view ack_name,
                            std::string_view diffusion_name, std::string_view joint_files_name) {
  WriteHeading(kTextJrnlEventsFilter);
  THTMLTree* tree = NewFilterMenuTree(journal, kTextJrnlColKind, false);
  TTreeItem* root =
      tree->AddItem(nullptr, GetText(kTextJrnlColKind), ItemLink(journal, page_code, ack_name, "0"),
                    kPicJrnlKind, false, true, "", 0);
  const int32_t chosen = PendingNumber(ack_name, "0");
  tree->AddItem(root, GetText(kTextJrnlAcquired), ItemLink(journal, page_code, ack_name, "2"), kPicJrnlAck,
                chosen == 2, true, "2", 0);
  tree->AddItem(root, GetText(kTextJrnlNotAcquired), ItemLink(journal, page_code, ack_name, "1"),
                kPicJrnlKind, chosen == 1, true, "1", 0);
  tree->Render();
  WriteJournalYesNoTree(journal, page_code, kTextJrnlColJointFiles, kPicJrnlJointFiles, joint_files_name);
  WriteJournalYesNoTree(journal, page_code, kTextJrnlColDiffusion, kPicJrnlDiffusion, diffusion_name);
}

void WriteJournalDateTree(TNodJrnl& journal, int32_t page_code, std::string_view date_name) {
  WriteHeading(kTextJrnlDatesFilter);
  // Built directly because the title is a ready string, while NewFilterMenuTree takes a text id.
  THTMLTree* tree = new THTMLTree(&journal, nullptr, JournalDateChoiceText(kJrnlDateAll), false, true,
                                  "WMain");  // owned by the page
  TTreeItem* root =
      tree->AddItem(nullptr, JournalDateChoiceText(kJrnlDateAll),
                    ItemLink(journal, page_code, date_name, "0"), kPicJrnlDateDay, false, true, "", 0);
  const int32_t chosen = PendingNumber(date_name, "0");
  // Starts at 1 because choice 0, all dates, is already the root item.
  for (int32_t c = kJrnlDatePast24h; c < kJrnlDateChoices; ++c) {
    // The picture depends on the order of the date constants: 1 to 3 get the day picture, 4 and 5
    // the week, 6 to 9 the month. For example, choice 5 fails the first test, passes the second
    // and gets the week picture. A new choice must be numbered within its range.
    const int32_t picture = c <= kJrnlDateYesterday  ? kPicJrnlDateDay
                            : c <= kJrnlDateLastWeek ? kPicJrnlDateWeek
                                                     : kPicJrnlDateMonth;
    tree->AddItem(root, JournalDateChoiceText(c), ItemLink(journal, page_code, date_name, IntToStr(c)),
                  picture, chosen == c, true, IntToStr(c), 0);
  }
  tree->Render();
}
