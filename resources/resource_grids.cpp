/*
 * Builds two HTML tables of resources, a plain-text export of one of them, and the status page
 * around it. One table holds the direct children of a node with editing cells; the other passes
 * resources through a set of filters and shows their live status with acknowledge links. Each
 * constructor picks its columns from flags, and the row writers test the same flags, so a column
 * added in one place needs its cell in the other. The status page applies an acknowledgement first
 * and fills the grid afterwards, so the rows already show the new state.
 */
#include "resources/resource_grids.h"

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_pages.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"

namespace {

enum : uint32_t {
  kTextColLabel = 951300,  // "Libellé"
  kTextColValue = 951301,  // "Valeur"
  kTextColType = 951302,   // "Type"
  kTextColState = 951303,  // "Etat"
  kTextDuplicate = 951304,
  kTextBackToParent = 951305,
  kTextListLegend = 951306,  // "Legend"
  kTextStatus = 951307,      // "Status"
  kTextArea = 951308,        // "Area"
  kTextRess = 951309,        // "Ress"
  kTextSubResources = 951310,
  kTextInformation = 951311,
  kTextExportInformation = 951312,  // "Information"
  kTextExportZones = 951313,        // "Zones"
  kTextExportFault = 951314,        // "Fault"
  kTextExportOutOfOrder = 951315,   // "Out of order"
  kTextExportAlarm = 951316,        // "Alarm"
  kTextStatusOf = 951317,           // "Resources Status of"
  kTextExport = 951318,             // "Export"
};

// These ids are given to AddColumn and come back as column_id in CompareItems, so they identify a
// column even when the optional ones around it are absent.
enum : int32_t {
  kColAction = 1,
  kColPicture = 2,
  kColLabel = 3,
  kColValue = 4,
  kColType = 5,
  kColState = 6,
  kColDuplicate = 7,
  kColDelete = 8,
};

enum : int32_t {
  kListColStatus = 1,
  kListColIcon = 2,
  kListColIndex = 3,
  kListColLabel = 4,
  kListColText = 5,
  kListColZone = 6,
  kListColInfo = 7,
};

constexpr int32_t kChildRows = 21;
constexpr int32_t kPicDuplicate = 15827;
constexpr int32_t kPicInformation = 22008;
constexpr int32_t kPicExport = 20470;

bool IsFolder(const TNod& node) {
  return node.IsOfClass(ClassTNodRessFolder);
}

// Gives null for a folder row, so callers must test the result before reading status, zone or
// groups. The cast to TNod relies on the grids adding nothing but nodes to their items.
TNodRess* AsResource(TObjQueue* item) {
  auto* node = static_cast<TNod*>(item);
  return node->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(node) : nullptr;
}

// A signed difference as the grid's answer: 0 equal, 1 after, 2 before.
int Ordered(int r) {
  // Index 3 against index 12 gives -9, hence 2 (before); the reverse gives 9, hence 1.
  return r < 0 ? 2 : r > 0 ? 1 : 0;
}

// A name text set in the node's own info wins; the caption of its class serves only when that text
// id is 0.
std::string ClassNameOf(const TNod& node) {
  const uint32_t name = node.GetInfo().NameText;
  return name != 0 ? GetText(name) : NodClassCaption(node.Class());
}

// Searches depth first and returns the first match, testing a child before its descendants, so an
// outer zone wins over an inner one of the same name. A null start gives null, which covers a
// missing zone folder.
TNodAttribZone* FindZoneByName(TNod* node, std::string_view name) {
  for (TNod* c = node != nullptr ? node->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodAttribZone) && SameText(c->GetName(), name))
      return static_cast<TNodAttribZone*>(c);
    // Descends into children of whatever class, so a zone below a node that is not itself a zone
    // is still found.
    if (TNodAttribZone* inner = FindZoneByName(c, name)) return inner;
  }
  return nullptr;
}

}  // namespace

// ---- the child grid

THMLGridRessChild::THMLGridRessChild(TNod* node, bool plain)
    : THTMLGrid(node, nullptr, kChildRows, false, kColLabel, 0), plain_(plain) {
  THTMLBuffer* p = PageBuffer();
  // Decided once here and kept, because the header columns and the row cells must agree. Without a
  // page buffer it is false, and the grid has neither a settings cell nor duplicate and delete
  // cells.
  installer_ = p != nullptr && p->UserLevel >= 3 && p->WritePermission;
  if (installer_) AddColumn(20, kAlignCenter, "", false, false, kColAction);
  AddColumn(20, kAlignCenter, "", false, false, kColPicture);
  AddColumn(-40, kAlignLeft, GetText(kTextColLabel), true, false, kColLabel);
  AddColumn(-30, kAlignLeft, GetText(kTextColValue), true, false, kColValue);
  AddColumn(-30, kAlignLeft, GetText(kTextColType), true, false, kColType);
  AddColumn(40, kAlignCenter, GetText(kTextColState), false, false, kColState);
  if (installer_) {
    AddColumn(20, kAlignCenter, "", false, false, kColDuplicate);
    AddColumn(20, kAlignCenter, "", false, false, kColDelete);
  }
  // Names the three texts FillItems searches: label, status text and class name. Keep the two in
  // step when a searched column changes.
  SearchName = "GS_RessChild";
  SearchColumnsText = GetText(kTextColLabel) + ", " + GetText(kTextColValue) + ", " + GetText(kTextColType);
}

// Takes direct children only, without descending. The filter text is read once, before the loop,
// and an empty text keeps all the resources and folders found.
void THMLGridRessChild::FillItems() {
  TNod* node = Node();
  if (node == nullptr) return;
  const std::string filter = SearchText();
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    TNodRess* resource = c->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(c) : nullptr;
    // A resource deleted in this request (freed at the next scheduler pass) is no longer listed.
    if ((resource == nullptr && !IsFolder(*c)) || c->PendingFree) continue;
    // A child is dropped only when all three texts fail to match. A folder has no status text, so
    // its label and class name alone decide.
    if (!filter.empty() && !ContainsText(filter, c->GetLabel()) &&
        !(resource != nullptr && ContainsText(filter, resource->GetStatusText())) &&
        !ContainsText(filter, ClassNameOf(*c)))
      continue;
    AddItem(c);
  }
}

int THMLGridRessChild::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  auto* x = static_cast<TNod*>(a);
  auto* y = static_cast<TNod*>(b);
  switch (column_id) {
    // Folders compare with an empty status text, so two folders are equal in this column.
    case kColValue: {
      TNodRess* rx = AsResource(a);
      TNodRess* ry = AsResource(b);
      return CompareTextLocale(rx != nullptr ? rx->GetStatusText() : "",
                               ry != nullptr ? ry->GetStatusText() : "");
    }
    case kColType:
      return CompareTextLocale(ClassNameOf(*x), ClassNameOf(*y));
    default:
      return CompareTextLocale(x->GetLabel(), y->GetLabel());
  }
}

// The base writes the header cell around this; the first column (index 1) takes the link back to the
// parent resource.
void THMLGridRessChild::WriteColumnHeader(int index) {
  TNod* node = Node();
  // The back link needs a parent that is itself a resource. With any other parent, or none, the
  // base writes the usual header.
  if (index == 1 && node != nullptr && node->Parent() != nullptr &&
      node->Parent()->IsOfClass(ClassTNodRess)) {
    PageBuffer()->WriteNodeLink(node->Parent(), kRessServiceChildren, static_cast<int32_t>(kTextBackToParent),
                                kPicBack, "", "", "");
    return;
  }
  THTMLGrid::WriteColumnHeader(index);
}

// Writes the cells in the order in which the constructor added the columns. The cells that depend
// on installer_ stand at both ends of the row.
void THMLGridRessChild::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* node = static_cast<TNod*>(item);
  TNodRess* resource = AsResource(item);
  THTMLBuffer& p = *PageBuffer();
  const bool system = node->IsSystemOwned();
  if (plain_) {
    p.Write("<tr>");
  } else {
    p.Write("<tr class=\"ZODClass\">");
  }
  if (installer_) {
    p.Write("<td>");
    // A resource opens on its children page, a folder on service 0.
    p.WriteNodeLink(node, resource != nullptr ? kRessServiceChildren : 0, 0, kPicParameters, "WMain", "", "");
    p.Write("</td>");
  }
  p.Write("<td>");
  p.WriteLibImage(static_cast<int32_t>(node->GetIconPos()), "");
  p.Write("</td><td style=\"white-space:nowrap\">");
  p.WriteNodeLink(node, 0, 0, 0, system ? "WChoice" : "WMain", node->GetLabel(), "");
  p.Write("</td><td>");
  if (resource != nullptr) p.WriteEscaped(resource->GetStatusText());
  p.Write("</td><td>");
  p.WriteEscaped(ClassNameOf(*node));
  p.Write("</td><td style=\"text-align:center\">");
  if (resource != nullptr) {
    // A fault overrides the normal status entry. A faulty resource uses kStatusFault, moved on by
    // 6 when WAlarm is also set; without a fault, StatusEntry decides. The same entry then selects
    // both picture and title, so they stay matched.
    int32_t entry = resource->Fault() ? kStatusFault + (resource->WAlarm() ? 6 : 0) : resource->StatusEntry();
    uint32_t picture = resource->GetStatusPicture(entry);
    // Picture 0 stands for no picture, and the cell is left empty.
    if (picture != 0)
      p.WriteLibImageTitled(static_cast<int32_t>(picture),
                            static_cast<int32_t>(resource->GetStatusTitleId(entry)));
  } else {
    // A folder has no state, so its icon is repeated in this column.
    p.WriteLibImage(static_cast<int32_t>(node->GetIconPos()), "");
  }
  p.Write("</td>");
  if (installer_) {
    // System-owned nodes offer neither duplicate nor delete. The two empty cells keep the row as
    // wide as the header.
    if (system) {
      p.Write("<td></td><td></td>");
    } else {
      // The action is posted to the node whose children are listed, not to the row's own node;
      // ITEM carries the path of the child to act on. The codes are those of the folder list
      // actions, so that handler and this parameter name must change together.
      TNod* owner = Node();
      std::string item_param = "ITEM=" + node->GetPath() + "&";
      const std::string label = node->GetLabel();
      WriteConfirmPostCell(p, owner, kFolderPageDuplicate, item_param, kPicDuplicate, GetText(kTextDuplicate),
                           ActionQuestion(kTextWouldYouDuplicate, label));
      WriteConfirmPostCell(p, owner, kFolderPageFree, item_param, kPicDelete, GetText(kTextDelete),
                           ActionQuestion(kTextWouldYouDelete, label));
    }
  }
  p.Write("</tr>");
}

// ---- the list grid

THTMLGridRessource::THTMLGridRessource(TNod* root, TActorCall* call, int32_t rows,
                                       const TRessListOptions& options)
    : THTMLGrid(root, call, rows, false, kListColLabel, 0), options_(options) {
  // In folder mode the icon leads to the status page of the sub-resources. Left on, ChoiceLink
  // would give the rows without child resources a different link, since WriteItemCells tests it
  // next.
  if (options_.FolderMode) options_.ChoiceLink = false;
  THTMLBuffer* p = PageBuffer();
  std::string zone_name;
  if (p != nullptr && p->GetParam("ZONE", zone_name, 127) && !zone_name.empty()) {
    // A name that matches no zone leaves zone_ null, and the grid then has neither a zone filter
    // nor a zone column.
    zone_ = FindZoneByName(ZoneFolder(), zone_name);
    // Kept ready for the acknowledge links, so that following one returns to the page with the
    // same zone filter.
    if (zone_ != nullptr) zone_param_ = CutText("ZONE=" + zone_->GetName() + "&", 127);
  }
  AddColumn(1, kAlignCenter, "", false, false, kListColStatus);
  AddColumn(1, kAlignCenter, "", false, false, kListColIcon);
  TNodProcess* process = ProcessRoot();
  // The index column appears only on a page's own grid, never in an actor's, and needs a process
  // root with ZelNet set.
  index_column_ = process != nullptr && process->ZelNet() && call == nullptr;
  if (index_column_) AddColumn(30, kAlignLeft, GetText(kTextRess), true, false, kListColIndex);
  AddColumn(-33, kAlignLeft, GetText(kTextListLegend), true, false, kListColLabel);
  AddColumn(-33, kAlignLeft, GetText(kTextStatus), false, false, kListColText);
  if (zone_ != nullptr) AddColumn(-50, kAlignLeft, GetText(kTextArea), false, false, kListColZone);
  if (options_.InfoColumn) AddColumn(-3, kAlignCenter, "", false, false, kListColInfo);
  SearchName = "GS_RessList";
  SearchColumnsText = GetText(kTextListLegend) + ", " + GetText(kTextStatus);
}

// Applies the tests one after another, and the first that fails drops the resource. In mode
// kRessListNotAcknowledged, for example, an enabled resource with Witness and WAck both true
// passes the enabled test but is dropped because it is already acknowledged.
bool THTMLGridRessource::Lists(TNodRess& r) const {
  if (zone_ != nullptr && !NodeInside(r.GetZone(), zone_)) return false;
  const bool enabled = GetAsBoolean(r);
  // Disabled mode keeps the resources whose value is false, and the other modes keep those whose
  // value is true. So kRessListAll does not list disabled resources either.
  if (options_.FilterMode == kRessListDisabled ? enabled : !enabled) return false;
  // This holds in every filter mode, so a disabled resource with a fault is also left out when
  // IncludeFaulty is off.
  if (!options_.IncludeFaulty && r.Fault()) return false;
  if (options_.FilterMode == kRessListWitness && !r.Witness()) return false;
  if (options_.FilterMode == kRessListNotAcknowledged && !(r.Witness() && !r.WAck())) return false;
  if (!AttribSetIntersects(r.GetGroupSet(), options_.ViewGroups)) return false;
  // The site of a resource is the nearest node that counts as one, starting from the resource
  // itself and going up. If site B lies inside site A, a resource below B belongs to B alone and
  // is not listed when the filter names A.
  if (!options_.SitePathFilter.empty()) {
    TNod* site = nullptr;
    if (TNodFolderRessource* registry = ResourceRegistry()) {
      for (TNod* n = &r; n != nullptr && site == nullptr; n = n->Parent())
        if (registry->CountsAsSite(*n)) site = n;
    }
    // With no registry, or no site on the way up, a set filter drops the resource.
    if (site == nullptr || !SameText(site->GetPath(), options_.SitePathFilter)) return false;
  }
  return true;
}

// An acknowledged resource gets no link. The viewer's command groups are tested here, apart from
// the view groups in Lists, so a resource can be visible without being open to acknowledgement.
bool THTMLGridRessource::MayAcknowledge(TNodRess& r) const {
  return options_.AckAllowed && !r.WAck() && AttribSetIntersects(r.GetGroupSet(), options_.CommandGroups);
}

// Folder mode stays at the direct children and lists resource folders among them. Otherwise the
// whole subtree is walked, each parent before its children, and folders are passed through without
// being listed.
void THTMLGridRessource::Walk(TNod* node, const std::string& search) {
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodRess)) {
      auto* r = static_cast<TNodRess*>(c);
      if (Lists(*r) &&
          (search.empty() || ContainsText(search, c->GetLabel()) || ContainsText(search, r->GetStatusText())))
        AddItem(c);
    } else if (options_.FolderMode && IsFolder(*c)) {
      if (search.empty() || ContainsText(search, c->GetLabel())) AddItem(c);
    }
    // The descent does not depend on whether the node was listed, so an enabled resource below a
    // disabled one still appears.
    if (!options_.FolderMode) Walk(c, search);
  }
}

// With the filter field shown, its text keeps the items whose label or status text contains it.
void THTMLGridRessource::FillItems() {
  if (Node() == nullptr) return;
  // The single resource is added without the tests of Lists and without the search text, so it
  // shows even when disabled or faulty.
  if (options_.Single) {
    if (Node()->IsOfClass(ClassTNodRess)) AddItem(Node());
    return;
  }
  Walk(Node(), ShowSearchBar ? SearchText() : std::string());
}

int THTMLGridRessource::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  auto* x = static_cast<TNod*>(a);
  auto* y = static_cast<TNod*>(b);
  if (column_id == kListColIndex) {
    TNodRess* rx = AsResource(a);
    TNodRess* ry = AsResource(b);
    // Folders and resources without an index count as 10000 and come after the numbered ones: 3
    // against none gives -9997, hence "before". Two rows without an index compare as equal.
    auto index = [](TNodRess* r) { return r == nullptr || r->LabelIndex() < 0 ? 10000 : r->LabelIndex(); };
    return Ordered(index(rx) - index(ry));
  }
  if (column_id == kListColLabel) return CompareTextLocale(x->GetLabel(), y->GetLabel());
  return THTMLGrid::CompareItems(a, b, column_id);
}

std::string THTMLGridRessource::ItemTextKey(TObjQueue* item, int32_t column_id) {
  auto* node = static_cast<TNod*>(item);
  if (column_id == kListColLabel) return node->GetLabel();
  return THTMLGrid::ItemTextKey(item, column_id);
}

void THTMLGridRessource::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* node = static_cast<TNod*>(item);
  TNodRess* r = AsResource(item);
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  // Status picture, a link that acknowledges when the viewer may.
  p.Write("<td>");
  if (r != nullptr) {
    int32_t entry = r->StatusEntry();
    uint32_t picture = r->GetStatusPicture(entry);
    // Evaluated once, so that BeginLink and EndLink are either both written or both left out.
    bool link = MayAcknowledge(*r);
    if (link) {
      // An actor's grid links to the actor's acknowledge call with "NOD" naming the row's resource; a page's
      // grid to its own page with "ItemAck".
      TActorCall* call = ActorCall();
      std::string url;
      if (call != nullptr) {
        // ActorActionUrl takes no resource argument, so NOD must be set on the page first, and
        // anew for each row. The actor's acknowledge handler reads it back under the same name.
        p.SetParamNodeName("NOD", r);
        url = ActorActionUrl(p, *call, kRessListAckRole);
      } else {
        // The link keeps the current page code; WriteResourceStatusPage reads ItemAck at its
        // start.
        url = p.NodeUrlWithParams(Node(), p.PageCode, "ItemAck=" + r->GetPath() + "&" + zone_param_);
      }
      p.BeginLink(url, "", "", false, GetText(r->GetStatusTitleId(entry)));
    }
    if (picture != 0)
      p.WriteLibImageTitled(static_cast<int32_t>(picture), static_cast<int32_t>(r->GetStatusTitleId(entry)));
    if (link) p.EndLink();
  }
  p.Write("</td>");
  // Class icon.
  const int32_t icon = static_cast<int32_t>(node->GetIconPos());
  p.Write("<td style=\"text-align:center\">");
  // Looks for one direct child that is a resource and stops there. A folder holding only other
  // folders does not count, and its icon stays without a link.
  bool has_children = false;
  for (TNod* c = node->FirstChild(); c != nullptr && !has_children; c = c->NextSibling())
    has_children = c->IsOfClass(ClassTNodRess);
  if (options_.FolderMode && has_children) {
    p.WriteNodeLink(node, kRessServiceStatusGrid, static_cast<int32_t>(kTextSubResources), icon, "", "", "");
  } else if (options_.ChoiceLink) {
    p.WriteNodeLink(node, 0, 0, icon, "WChoice", "", "");
  } else {
    p.WriteLibImage(icon, "");
  }
  p.Write("</td>");
  if (index_column_) {
    p.Write("<td>");
    // A negative index means none, and the cell stays empty.
    if (r != nullptr && r->LabelIndex() >= 0) p.WriteEscaped("R" + IntToStrPad(r->LabelIndex(), 3));
    p.Write("</td>");
  }
  p.Write("<td style=\"white-space:nowrap\">");
  p.WriteEscaped(node->GetLabel());
  p.Write("</td><td>");
  if (r != nullptr) r->WriteStatusCell(p);
  p.Write("</td>");
  if (zone_ != nullptr) {
    p.Write("<td>");
    // This is the resource's own zone, which may lie deeper than the zone chosen as the filter.
    if (r != nullptr && r->GetZone() != nullptr) p.WriteEscaped(r->GetZone()->GetLabel());
    p.Write("</td>");
  }
  if (options_.InfoColumn) {
    p.Write("<td>");
    if (r != nullptr) {
      int32_t width = 0, height = 0;
      r->GetPopupSize(width, height);
      TNod* info = r->ChildById(kRessInfo);
      // Only a resource with a kRessInfo child gets the popup link. The serial in the window name
      // gives different resources different popups.
      if (info != nullptr)
        p.WriteNodePopupLink(info, kRessServiceState, "", "", true, true, static_cast<int16_t>(height),
                             static_cast<int16_t>(width), 0, static_cast<int32_t>(kTextInformation),
                             kPicInformation, "WInfo" + IntToStr(r->Serial()));
    }
    p.Write("</td>");
  }
  p.Write("</tr>");
}

// Reads the items already collected, so Prepare must have run. Folders are skipped, and the zone
// column is added under the same condition in the header line and in the rows.
void THTMLGridRessource::ExportText(TBuffer& target) {
  std::string text =
      GetText(kTextListLegend) + "\t" + GetText(kTextStatus) + "\t" + GetText(kTextExportInformation);
  if (zone_ != nullptr) text += "\t" + GetText(kTextExportZones);
  text += "\r\n";
  for (TObjQueue* item : Items()) {
    TNodRess* r = AsResource(item);
    if (r == nullptr) continue;
    text += ExportCell(r->Title().empty() ? r->GetLabel() : r->Title()) + "\t" +
            ExportCell(r->GetStatusText()) + "\t";
    // The first condition that holds gives the text: a faulty resource that is also disabled is
    // exported as "Fault", not "Out of order". One that is enabled, with no fault and no witness,
    // leaves the field empty.
    if (r->Fault()) {
      text += GetText(kTextExportFault);
    } else if (!GetAsBoolean(*r)) {
      text += GetText(kTextExportOutOfOrder);
    } else if (r->Witness()) {
      text += GetText(kTextExportAlarm);
    }
    // The tab is written even for a resource without a zone, which keeps the number of fields
    // equal on each line.
    if (zone_ != nullptr) text += "\t" + ExportCell(r->GetZone() != nullptr ? r->GetZone()->GetLabel() : "");
    text += "\r\n";
  }
  target.AppendStr(text);
}

// ---- the status page

void WriteResourceStatusPage(THTMLBuffer& p, TNod& node) {
  // Acknowledgement: a resource of this page, for a viewer whose command groups reach it.
  if (TNod* named = p.GetParamNode("ItemAck", ClassTNodRess)) {
    auto* r = static_cast<TNodRess*>(named);
    if (p.WritePermission && NodeInside(r, &node) &&
        AttribSetIntersects(r->GetGroupSet(), PageCommandGroups(p)))
      r->Acknowledge();
  }
  // Removed whether or not the acknowledgement was accepted, so nothing that reads the parameters
  // later in this request meets it again.
  p.RemoveParam("ItemAck");
  // FilterMode keeps its default, kRessListAll, so resources whose value is false do not appear on
  // this page.
  TRessListOptions options;
  options.FolderMode = true;
  options.IncludeFaulty = true;
  options.AckAllowed = p.WritePermission;
  options.InfoColumn = true;
  options.ViewGroups = PageViewGroups(p);
  options.CommandGroups = PageCommandGroups(p);
  auto* grid = new THTMLGridRessource(&node, nullptr, 0, options);  // owned by the page
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      if (code == kRessStatusActionRefresh) {
        // Flips the flag stored in the session and lets the loop go on; the page is then drawn as
        // usual, and AddAutoRefreshButton is given the same variable name.
        p.SetSessionVarByte("StatRefresh", !p.GetSessionVarBool("StatRefresh", false));
      } else if (code == kRessStatusActionBack) {
        TNod* parent = node.Parent();
        // Goes up to the parent's status page while NearestResourceOf still finds a resource from
        // there, and otherwise to the registry's status page. The redirect is the whole answer,
        // hence the return before any drawing.
        if (parent != nullptr && NearestResourceOf(parent) != nullptr)
          p.RedirectToNode(parent, kRessServiceStatusGrid, "");
        else
          p.RedirectToNode(ResourceRegistry(), kRegistryStatusPage, "");
        return;
      } else if (code == kRessStatusActionExport) {
        // ExportText works on the collected items, so the grid is prepared first. The text then
        // replaces the page content, and the return keeps the HTML below out of the download.
        grid->Prepare();
        TBuffer text(4096, 4096);
        grid->ExportText(text);
        p.Clear(true);
        p.Append(text.Data(), text.Size());
        p.SetDownload(kContentText, "ETAT", true, "Txt");
        return;
      }
    }
  }
  p.Clear(false);
  p.MarkGridPresent();
  p.PageCode = kRessServiceStatusGrid;
  grid->Prepare();
  p.AddHeaderSubmitButton(kPicExport, GetText(kTextExport), kRessStatusActionExport);
  p.AddAutoRefreshButton("StatRefresh", 30, kRessStatusActionRefresh);
  p.BeginHeaderForm(GetText(kTextStatusOf) + " \"" + ResourceNodeLabel(node) + "\"",
                    static_cast<int32_t>(node.GetIconPos()), &node, kRessServiceStatusGrid,
                    HeaderButtons({kActionBack}), true);
  grid->ShowSearchBar = false;
  grid->Render();
}
