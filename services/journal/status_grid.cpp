/*
 * Builds the grid of resources and their states, for the status page or for an actor, and writes
 * the same list as text. FillItems must run before the rows: it takes an acknowledgement named by
 * the request, lets ReadSessionFilters turn query and session into the scope and filter fields,
 * and has the registry list the matching nodes. WriteItemCells then writes each row, choosing a
 * writer by column id. Outside an actor, links in the cells come back as ItemSet or ItemAck
 * parameters that the next FillItems reads; with an actor call they are actor actions instead.
 */
#include "services/journal/status_grid.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/grid_pref.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_pages.h"
#include "resources/status_columns.h"
#include "services/journal/status_filters.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"
#include "tree/sets/node_sets.h"
#include "web/menus/menus.h"

namespace {

enum : uint32_t {
  kTextSubResources = 140576,   // "See the Subressoures"
  kTextProperty = 21541,        // "Property"
  kTextInformation = 4455,      // "Information"
  kTextLogTitle = 15811,        // "Log"
  kTextSiteLink = 134214,       // "Link toward site"
  kTextSynopticLink = 134331,   // "Link toward synoptic"
  kTextManualMode = 275839,     // "Resource in manual mode"
  kTextAutomaticMode = 275958,  // "Resource in automatic mode"
  kTextBackTitle = 16980,       // "Back"
};

enum : int32_t {
  kPicProperty = 902110,
  kPicNotes = 22008,
  kPicLog = 902101,
  kPicSiteLink = 902102,
  kPicSynopticLink = 902103,
  kPicManual = 902104,
  kPicAutomatic = 902105,
};

// Pages of a resource's information child that the icon columns open.
constexpr int32_t kInfoPageLog = 6;
constexpr int32_t kInfoPageProperty = 10;
constexpr int32_t kInfoPageNotes = 21;
constexpr int32_t kStatusRowHeight = 26;

// The cast relies on the list holding nodes only, which is what FillItems adds. A node that is not
// a resource gives null, so callers have to allow for it.
TNodRess* AsResource(TObjQueue* item) {
  auto* node = static_cast<TNod*>(item);
  return node->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(node) : nullptr;
}

// The resource number text of a resource ("R" + the label index as the ZelNet property shows it).
std::string ResourceNumberText(TNodRess& r) {
  return GetChildText(r, kRessZNVarLabel);
}

// Sort key of the number column. A node that is not a resource gets 0, and a resource with a
// negative label index gets 10000, which places it after resources numbered below 10000.
int32_t ResourceNumberKey(TObjQueue* item) {
  TNodRess* r = AsResource(item);
  if (r == nullptr) return 0;
  return r->LabelIndex() < 0 ? 10000 : r->LabelIndex();
}

// A null resource or an absent registry gives an empty text, so the sort, the cell and the export
// can call this without a test of their own.
std::string SiteLabel(TNodRess* r) {
  TNodFolderRessource* registry = ResourceRegistry();
  return r != nullptr && registry != nullptr ? registry->GetSiteLabelOf(r) : std::string();
}

std::string ClassAttribLabel(TNodRess* r) {
  TNodAttribFolderClass* folder = ClassFolder();
  return r != nullptr && folder != nullptr ? AttribLabel(folder, r->ClassAttribute()) : std::string();
}

TNodRessIESite* AsSite(TNod* node) {
  return node->IsOfClass(ClassTNodRessIESite) ? static_cast<TNodRessIESite*>(node) : nullptr;
}

std::string ExchangeDate(TNod* node) {
  TNodRessIESite* site = AsSite(node);
  return site != nullptr ? FormatSecs(site->DateExchange(), 2) : std::string();
}

// The node the request names in the parameter, when it is one the status grid lists from: the registry,
// a node set, a resource or a resource folder. named tells whether the parameter names a node at all.
TNod* ListableNode(THTMLBuffer& p, std::string_view name, bool& named) {
  TNod* node = p.GetParamNode(name, ClassTNod);
  named = node != nullptr;
  if (node == nullptr) return nullptr;
  // ApplyStatusFilterQuery applies the same test to the menu's choice, and ReadSessionFilters to
  // the stored one. The three have to agree, or a node accepted in one place would be ignored in
  // another.
  const bool listable = node == ResourceRegistry() || node->IsOfClass(ClassTNodSet) ||
                        node->IsOfClass(ClassTNodRess) || node->IsOfClass(ClassTNodRessFolder);
  return listable ? node : nullptr;
}

}  // namespace

// Takes a null resource as well as one without a zone; both give an empty text.
std::string ResourceZoneLabel(TNodRess* r) {
  TNodAttribZone* zone = r != nullptr ? r->GetZone() : nullptr;
  return zone != nullptr ? zone->GetLabel() : std::string();
}

std::string ResourceEquipmentLabel(TNodRess* r) {
  TNodAttribFolderEquipment* folder = EquipmentFolder();
  return r != nullptr && folder != nullptr ? AttribLabel(folder, r->Equipment()) : std::string();
}

// ---- the grid

THTMLGridRessStatus::THTMLGridRessStatus(TNod* node, TActorCall* call, int32_t page_size,
                                         bool use_session_filters, const TAttribSet& view_groups,
                                         const TAttribSet& command_groups)
    : THTMLGrid(node, call, page_size, false, 0, 0),
      ViewGroups(view_groups),
      CommandGroups(command_groups),
      UseSessionFilters(use_session_filters) {
  // The two group sets answer different questions: ViewGroups goes into the query and limits what
  // is listed, CommandGroups decides whether a resource may be acknowledged. With
  // UseSessionFilters off, FillItems queries with the scope and filter fields as they stand.
  GroupFilterEnabled = false;
  RowHeight = kStatusRowHeight;
}

// The argument is dropped and the base class is given false whatever the caller passes.
void THTMLGridRessStatus::WriteRows(bool) {
  THTMLGrid::WriteRows(false);
}

int THTMLGridRessStatus::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  auto* x = static_cast<TNod*>(a);
  auto* y = static_cast<TNod*>(b);
  TNodRess* rx = AsResource(a);
  TNodRess* ry = AsResource(b);
  switch (column_id) {
    case kGrsColKind:
      return CompareTextLocale(NodClassLabel(x->Class()), NodClassLabel(y->Class()));
    case kGrsColRessNum: {
      const int32_t kx = ResourceNumberKey(a), ky = ResourceNumberKey(b);
      // The order is told by 0 for equal keys, 1 when the first is larger and 2 when it is
      // smaller, not by a sign. Numbers 7 and 12 give 2.
      return kx == ky ? 0 : kx > ky ? 1 : 2;
    }
    case kGrsColLegend:
      return CompareTextLocale(x->GetLabel(), y->GetLabel());
    case kGrsColStatus:
      // A node that is not a resource takes part with an empty status text.
      return CompareTextLocale(rx != nullptr ? rx->GetStatusText() : "",
                               ry != nullptr ? ry->GetStatusText() : "");
    case kGrsColSite:
      return CompareTextLocale(SiteLabel(rx), SiteLabel(ry));
    default:
      return THTMLGrid::CompareItems(a, b, column_id);
  }
}

// Answers false when the request only applied or cleared the menu's selection, in which case the
// scope and filter fields are not set. GRSApply is looked at first, so it wins when both
// parameters are present.
bool THTMLGridRessStatus::ReadSessionFilters(THTMLBuffer& p) {
  if (p.HasParam("GRSApply")) {
    p.RemoveParam("GRSApply");
    ApplyStatusSelection(p);
    return false;
  }
  if (p.HasParam("GRSClear")) {
    p.RemoveParam("GRSClear");
    ClearStatusSelection(p);
    return false;
  }
  TNodFolderRessource* registry = ResourceRegistry();
  if (p.HasParam("ItemSet")) {
    // The raw text is read beside the node to tell two cases apart: an empty value removes the
    // stored scope, while a name that gives no listable node leaves it alone.
    std::string value;
    p.GetParam("ItemSet", value);
    bool named = false;
    TNod* chosen = ListableNode(p, "ItemSet", named);
    if (chosen != nullptr) {
      SetSessionVarNode(p, "ItemSet", chosen);
    } else if (value.empty()) {
      p.DeleteSessionVar("ItemSet");
    }
  }
  // The stored node is checked again at each reading, and one of a class the grid does not list
  // from counts as no scope.
  TNod* chosen = GetSessionVarNode(p, "ItemSet", nullptr, ClassTNod);
  if (chosen != nullptr && chosen != registry && !chosen->IsOfClass(ClassTNodSet) &&
      !chosen->IsOfClass(ClassTNodRess) && !chosen->IsOfClass(ClassTNodRessFolder))
    chosen = nullptr;
  if (chosen != nullptr) {
    Container = chosen;
    // The query is limited to direct children for the registry, a resource or a folder, but not
    // for a node set. A chosen registry therefore differs from the fallback below, which uses the
    // same container with the flag off.
    ChildrenOnly = !chosen->IsOfClass(ClassTNodSet);
    // A scope node and a class exclude each other. Deleting the stored class keeps it from coming
    // back once the node is removed.
    p.DeleteSessionVar("ZODClass");
  } else {
    std::string cls;
    // A class in the query wins over the stored one and is not kept in the session. Negative
    // numbers become 0, and 0 means no class, which makes the whole registry the scope.
    ClassId = p.GetParam("ZODClass", cls)
                  ? static_cast<uint32_t>(std::max(0, StrToInt(cls)))
                  : static_cast<uint32_t>(std::max(0, p.GetSessionVarInt("ZODClass", 0)));
    if (ClassId == 0) Container = registry;
    ChildrenOnly = false;
  }
  std::string equipment;
  const int64_t number =
      p.GetParam("GRSEquipment", equipment) ? StrToInt(equipment) : p.GetSessionVarInt("GRSEquipment", -1);
  // Negative numbers and those without an attribute id both end as -1, the value for no equipment
  // filter.
  const uint16_t id = number < 0 ? kAttribNone : AttribIdOrNone(number);
  EquipmentFilter = id == kAttribNone ? -1 : static_cast<int16_t>(id);
  // The presence of the parameter decides, not its value: an ItemZone that gives no zone lifts the
  // stored zone filter for this request.
  if (p.HasParam("ItemZone")) {
    ZoneFilter = static_cast<TNodAttribZone*>(p.GetParamNode("ItemZone", ClassTNodAttribZone));
  } else {
    ZoneFilter = static_cast<TNodAttribZone*>(GetSessionVarNode(p, "ItemZone", nullptr, ClassTNodAttribZone));
  }
  // Filter values in the query are merged into the stored word with store off, so they hold for
  // this request while the session keeps its own word.
  uint16_t word = static_cast<uint16_t>(std::clamp(p.GetSessionVarInt("GRSOption", 0), 0, 65535));
  const TStatusFilter* filters = StatusFilters();
  int values[kStatusFilterCount] = {};
  for (int i = 0; i < kStatusFilterCount; ++i)
    values[i] = UpdateFilterBits(p, filters[i].Name, filters[i], word, false);
  word = ApplyFilterMasks(word, values[kFilterAlarm], values[kFilterActive], values[kFilterAck]);
  // The flag comes after the masks so that it reflects the bits that are left. Equipment 0 is a
  // real filter, hence the test for 0 and above.
  if (word != 0 || EquipmentFilter >= 0) word |= kListFilterOn;
  StateFilter = word;
  return true;
}

void THTMLGridRessStatus::FillItems() {
  THTMLBuffer* p = PageBuffer();
  TNodFolderRessource* registry = ResourceRegistry();
  if (Node() == nullptr || p == nullptr || registry == nullptr) return;
  // An acknowledgement asked from a row: a resource of the registry, for a user who may change the page
  // and whose command groups reach the resource.
  if (TNod* named = p->GetParamNode("ItemAck", ClassTNodRess)) {
    auto* r = static_cast<TNodRess*>(named);
    // WriteFlagCell offers the link under similar conditions, but a request can name a resource
    // without that link, so the rights are tested here too.
    if (p->WritePermission && r->Registered() && AttribSetIntersects(r->GetGroupSet(), CommandGroups))
      r->Acknowledge();
  }
  p->RemoveParam("ItemAck");
  if (UseSessionFilters && !ReadSessionFilters(*p)) {
    // The request only changed the selection, so an empty list is made and the registry is not
    // queried.
    Container = nullptr;
    CreateItemList();
    return;
  }
  TResourceQuery query;
  query.Scope = Container;
  query.ClassId = ClassId;
  query.Single = SingleResource;
  query.DirectOnly = ChildrenOnly;
  query.ExactClass = StrictClass;
  query.SitesOnly = RootSitesOnly;
  query.StatusFilter = StateFilter;
  query.Equipment = EquipmentFilter;
  query.Zone = ZoneFilter;
  query.Groups = ViewGroups;
  query.CaptionMax = 255;
  std::vector<TNod*> nodes;
  Caption.clear();
  registry->ListResourcesOfClass(nodes, query, Caption);
  // For a single resource only the tail of the caption is kept, from the last opening bracket and
  // the space before it: "Pump (A) (3)" becomes " (3)". A caption without such a bracket becomes
  // empty.
  if (SingleResource) {
    size_t open = Caption.rfind(" (");
    Caption = open != std::string::npos ? Caption.substr(open) : std::string();
  }
  CreateItemList();
  SetCapacity(static_cast<int32_t>(nodes.size()));
  for (TNod* n : nodes) AddItem(n);
}

void THTMLGridRessStatus::WriteColumnHeader(int index) {
  TActorCall* call = ActorCall();
  // The index counts from 1 while Columns counts from 0, so the range test has to come before the
  // access. Only a grid with an actor call gets the back picture here; the others fall through to
  // the base class.
  if (call != nullptr && index >= 1 && index <= ColumnCount && Columns[index - 1].Id == kGrsColIconRess) {
    THTMLBuffer& p = *PageBuffer();
    if (call->ReadOnly == 0) {
      p.BeginLink(ActorActionUrl(p, *call, kStatusRoleBack), "", "", false, GetText(kTextBackTitle));
      p.WriteLibImageTitled(kPicBack, static_cast<int32_t>(kTextBackTitle));
      p.EndLink();
    } else {
      p.WriteLibImageTitled(kPicBack, static_cast<int32_t>(kTextBackTitle));
    }
    return;
  }
  THTMLGrid::WriteColumnHeader(index);
}

void THTMLGridRessStatus::AddColumnById(int32_t id) {
  const TGrsColumn* c = GrsColumn(id);
  // An id without a column description is passed over, so the grid simply lacks that column.
  if (c == nullptr) return;
  AddColumn(c->Width, c->Align, GrsColumnCaption(id), c->Sortable, false, id);
}

// ---- rows

void THTMLGridRessStatus::WriteIconCell(TNod& node) {
  THTMLBuffer& p = *PageBuffer();
  const int32_t icon = static_cast<int32_t>(node.GetIconPos());
  bool has_children = false;
  for (TNod* c = node.FirstChild(); c != nullptr && !has_children; c = c->NextSibling())
    has_children = c->IsOfClass(ClassTNodRess) || c->IsOfClass(ClassTNodRessFolder);
  // Drilling down needs a scope or a class, a child that is a resource or a folder, and a grid
  // that is not held to a single resource. Otherwise the cell shows the picture without a link.
  const bool drill = (Container != nullptr || ClassId != 0) && has_children && !SingleResource;
  if (!drill) {
    EmitCenteredImageCell(icon, static_cast<int32_t>(node.GetInfo().NameText), "");
    return;
  }
  TActorCall* call = ActorCall();
  if (call != nullptr) {
    EmitTdCentered();
    if (call->ReadOnly == 0) {
      p.BeginLink(ActorActionUrl(p, *call, kStatusRoleDrillDown), "", "", false, GetText(kTextSubResources));
      p.WriteLibImageTitled(icon, static_cast<int32_t>(kTextSubResources));
      p.EndLink();
    } else {
      p.WriteLibImageTitled(icon, static_cast<int32_t>(kTextSubResources));
    }
    EmitTdEnd();
    return;
  }
  // Outside an actor the link returns to the same page with ItemSet naming this node, which
  // ReadSessionFilters then stores as the new scope.
  p.WriteToolLinkCell(Node(), p.PageCode, AppendUrlParamNodeName("ItemSet", &node), icon,
                      static_cast<int32_t>(kTextSubResources), "");
}

void THTMLGridRessStatus::WriteInfoPageCell(TNodRess* r, int32_t column_id) {
  THTMLBuffer& p = *PageBuffer();
  TNod* info = r != nullptr ? r->ChildById(kRessInfo) : nullptr;
  // A null resource ends here as well, so the code below can use r without a test.
  if (info == nullptr) {
    EmitImageCell(kPicBlank);
    return;
  }
  int32_t width = 0, height = 0;
  r->GetPopupSize(width, height);
  // Page, picture and title are chosen by the same column id and must stay matched. Any id other
  // than property or note falls to the log, so a new icon column needs its own branch in all
  // three.
  const int32_t page = column_id == kGrsColIconProperty ? kInfoPageProperty
                       : column_id == kGrsColIconNote   ? kInfoPageNotes
                                                        : kInfoPageLog;
  const int32_t picture = column_id == kGrsColIconProperty ? kPicProperty
                          : column_id == kGrsColIconNote   ? kPicNotes
                                                           : kPicLog;
  const uint32_t title = column_id == kGrsColIconProperty ? kTextProperty
                         : column_id == kGrsColIconNote   ? kTextInformation
                                                          : kTextLogTitle;
  const std::string script = BuildOpenSubWindowScript(
      NodePageUrl(info, page), "", static_cast<int16_t>(width), static_cast<int16_t>(height), false, true);
  if (ActorCall() != nullptr) {
    EmitTdCentered();
    p.WriteLibImageButton(script, 0, picture, static_cast<int32_t>(title), true);
    EmitTdEnd();
  } else {
    p.WriteLibImageButtonCell(script, 0, picture, static_cast<int32_t>(title), true);
  }
}

void THTMLGridRessStatus::WriteFlagCell(TNodRess* r) {
  THTMLBuffer& p = *PageBuffer();
  if (r == nullptr) {
    EmitImageCell(kPicBlank);
    return;
  }
  const int32_t entry = r->StatusEntry();
  const int32_t picture = static_cast<int32_t>(r->GetStatusPicture(entry));
  const int32_t title = static_cast<int32_t>(r->GetStatusTitleId(entry));
  TActorCall* call = ActorCall();
  // The link is offered where the acknowledgement would be taken: a writer (for an actor, one the view
  // lets acknowledge) whose command groups reach the resource.
  const bool allowed = call != nullptr ? call->Permission[1] != 0 && call->ReadOnly == 0 : p.WritePermission;
  // A resource for which WAck() holds keeps its picture but gets no link. One link both opens and
  // closes around the picture, so the same flag has to govern the two steps.
  const bool link = allowed && !r->WAck() && AttribSetIntersects(r->GetGroupSet(), CommandGroups);
  EmitTdCentered();
  if (link) {
    // An actor receives the request as an action of its own; otherwise the page is called again
    // with ItemAck, which FillItems reads.
    const std::string url =
        call != nullptr ? ActorActionUrl(p, *call, kStatusRoleAcknowledge)
                        : p.NodeUrlWithParams(Node(), p.PageCode, AppendUrlParamNodeName("ItemAck", r));
    p.BeginLink(url, "", "", false, GetText(static_cast<uint32_t>(title)));
  }
  // With picture 0 the cell is still written, only without an image, so the columns of the row
  // stay aligned.
  if (picture != 0) p.WriteLibImageTitled(picture, title);
  if (link) p.EndLink();
  EmitTdEnd();
}

void THTMLGridRessStatus::WriteResourceNumberCell(TNodRess* r) {
  THTMLBuffer& p = *PageBuffer();
  if (!ZelNetOn() || r == nullptr) {
    EmitEmptyTdStyled("");
    return;
  }
  // From user level 3 up, and only outside an actor, the number is an input field. Its name
  // carries the serial of the resource, which ties a submitted value to its row.
  if (p.UserLevel >= 3 && ActorCall() == nullptr) {
    p.Write("<td>");
    // This leaves the input tag open; the attributes have to be written before the closing bracket
    // in the last Write.
    EmitInputOpen(0);
    EmitNameAttribute("C_" + IntToStrPad(static_cast<int32_t>(r->Serial()), 8));
    EmitValueAttribute(ResourceNumberText(*r));
    EmitSizeAttribute(4);
    const std::string style = CurrentInputStyle(0);
    if (!style.empty()) EmitStyleAttribute(style);
    p.Write("></td>");
    return;
  }
  EmitTextCell(ResourceNumberText(*r));
}

// When the flag is false the text is ignored and an empty cell is written. Callers also pass
// narrower conditions than the presence of a resource, such as a date that is not 0.
void THTMLGridRessStatus::WriteTextCell(const std::string& text, bool with_resource) {
  if (with_resource)
    EmitTextCell(text);
  else
    EmitEmptyTdStyled("");
}

void THTMLGridRessStatus::WriteItemCells(TObjQueue* item, int32_t, bool) {
  THTMLBuffer& p = *PageBuffer();
  auto* node = static_cast<TNod*>(item);
  BeginStyledRow();
  // This has to come before the cells: ActorActionUrl is given the page and the call but no node,
  // and here the row's node is put on the page.
  p.SetParamNodeName("NOD", node);
  // NoRowLinks does more than remove links: with r null, the status, site, zone, class, equipment
  // and date cells are empty too. The kind, legend and refresh cells and the resource icon work
  // from the node and remain.
  TNodRess* r = NoRowLinks ? nullptr : AsResource(item);
  for (int i = 0; i < ColumnCount; ++i) {
    const int32_t id = Columns[i].Id;
    // Each handled id has to write exactly one cell, blank if need be, or the rest of the row
    // would shift under the wrong headings.
    switch (id) {
      case kGrsColIconRess:
        WriteIconCell(*node);
        break;
      case kGrsColIconProperty:
      case kGrsColIconNote:
      case kGrsColIconEvent:
        WriteInfoPageCell(r, id);
        break;
      case kGrsColIconFlag:
        WriteFlagCell(r);
        break;
      case kGrsColIconInfoLink: {
        TNod* info = r != nullptr ? r->ChildById(kRessInfo) : nullptr;
        const std::string url = info != nullptr ? GetChildText(*info, kRessInfoURLInfo) : std::string();
        if (url.empty()) {
          EmitImageCell(kPicBlank);
          break;
        }
        EmitTdCentered();
        // The address sits between single quotes in the script, so it is escaped for them; a bare
        // quote would end the string early.
        p.WriteLibImageButton("window.open('" + Escape(MakePageUrl(url), kEscapeScriptQuotes) + "')", 0,
                              kPicSiteLink, static_cast<int32_t>(kTextSiteLink), true);
        EmitTdEnd();
        break;
      }
      case kGrsColIconSyn: {
        TNod* info = r != nullptr ? r->ChildById(kRessInfo) : nullptr;
        TNod* view = info != nullptr ? ResolveAlias(info->ChildById(kRessInfoSyn)) : nullptr;
        if (view == nullptr) {
          EmitImageCell(kPicBlank);
          break;
        }
        EmitTdCentered();
        p.WriteLibImageButton("window.open('" + Escape(NodePageUrl(view, 0), kEscapeScriptQuotes) + "')", 0,
                              kPicSynopticLink, static_cast<int32_t>(kTextSynopticLink), true);
        EmitTdEnd();
        break;
      }
      case kGrsColIconManuel: {
        bool manual = false;
        TNod* info = r != nullptr ? r->ChildById(kRessInfo) : nullptr;
        // The information child is required even though the state comes from the resource, because
        // the button opens that child's property page. The cell is also blank when GetManualState
        // answers false.
        if (r == nullptr || info == nullptr || !r->GetManualState(manual)) {
          EmitImageCell(kPicBlank);
          break;
        }
        int32_t width = 0, height = 0;
        r->GetPopupSize(width, height);
        EmitTdCentered();
        p.WriteImageButton(
            BuildOpenSubWindowScript(NodePageUrl(info, kInfoPageProperty), "", static_cast<int16_t>(width),
                                     static_cast<int16_t>(height), false, true),
            0, LibFileUrlOfKind(manual ? kPicManual : kPicAutomatic, 2),
            GetText(manual ? kTextManualMode : kTextAutomaticMode), true, true, "");
        EmitTdEnd();
        break;
      }
      case kGrsColSprite:
        if (r != nullptr) {
          p.Write("<td>");
          r->WriteStatusCell(p);
          p.Write("</td>");
        } else {
          EmitEmptyTdStyled("");
        }
        break;
      case kGrsColKind:
        EmitTextCell(NodClassLabel(node->Class()));
        break;
      case kGrsColRessNum:
        WriteResourceNumberCell(r);
        break;
      case kGrsColLegend:
        EmitTextCell(node->GetLabel());
        break;
      case kGrsColStatus:
        WriteTextCell(r != nullptr ? r->GetStatusText() : std::string(), r != nullptr);
        break;
      case kGrsColSite:
        WriteTextCell(SiteLabel(r), r != nullptr);
        break;
      case kGrsColZone:
        WriteTextCell(ResourceZoneLabel(r), r != nullptr && r->GetZone() != nullptr);
        break;
      case kGrsColClass:
        EmitTextCell(ClassAttribLabel(r));
        break;
      case kGrsColEquipment:
        EmitTextCell(ResourceEquipmentLabel(r));
        break;
      case kGrsColRefresh:
        WriteTextCell(ExchangeDate(node), AsSite(node) != nullptr);
        break;
      case kGrsColDateOn:
      case kGrsColDateOff: {
        // A time of 0 means there is nothing to show and gives an empty cell. Other times are
        // converted from UTC to local before formatting.
        const uint32_t when = r == nullptr ? 0 : id == kGrsColDateOn ? r->LastOnTime() : r->LastOffTime();
        WriteTextCell(when != 0 ? FormatSecs(UtcToLocal(static_cast<int32_t>(when)), 2) : std::string(),
                      when != 0);
        break;
      }
      case kGrsColDuration: {
        // The duration appears only when the last off time follows the last on time, so the
        // difference is positive: on at 1000 and off at 1090 gives 90 seconds. Once the resource
        // is on again at 2000, the cell is empty.
        const bool shown = r != nullptr && r->LastOnTime() < r->LastOffTime();
        WriteTextCell(
            shown ? FormatSecs(static_cast<int32_t>(r->LastOffTime() - r->LastOnTime()), 12) : std::string(),
            shown);
        break;
      }
      default:
        break;
    }
  }
  p.Write("</tr>");
}

// ---- export

void THTMLGridRessStatus::ExportText(TBuffer& target) {
  std::string text;
  for (int i = 0; i < ColumnCount; ++i) {
    const int32_t id = Columns[i].Id;
    // This id range selects the headings, and the switch below selects the fields. Both must cover
    // the same columns, or the headings no longer stand over their values.
    if (id >= kGrsColKind && id <= kGrsColRefresh) text += ExportCell(Columns[i].Caption) + "\t";
  }
  text += "\r\n";
  const bool zel_net = ZelNetOn();
  for (TObjQueue* item : Items()) {
    auto* node = static_cast<TNod*>(item);
    // The export does not look at NoRowLinks, so resource fields are filled even where the page
    // leaves them empty.
    TNodRess* r = AsResource(item);
    for (int i = 0; i < ColumnCount; ++i) {
      std::string field;
      switch (Columns[i].Id) {
        case kGrsColKind:
          field = NodClassLabel(node->Class());
          break;
        case kGrsColRessNum:
          // A resource with a negative label index exports an empty field, and so does every row
          // when ZelNetOn() is false; the field and its tab are still written.
          if (zel_net && r != nullptr && r->LabelIndex() >= 0) field = ResourceNumberText(*r);
          break;
        case kGrsColLegend:
          field = node->GetLabel();
          break;
        case kGrsColStatus:
          if (r != nullptr) field = r->GetStatusText();
          break;
        case kGrsColSite:
          field = SiteLabel(r);
          break;
        case kGrsColZone:
          field = ResourceZoneLabel(r);
          break;
        case kGrsColClass:
          field = ClassAttribLabel(r);
          break;
        case kGrsColEquipment:
          field = ResourceEquipmentLabel(r);
          break;
        case kGrsColRefresh:
          field = ExchangeDate(node);
          break;
        default:
          // Continues the column loop, not just the switch, so an icon or date column adds neither
          // a field nor a tab.
          continue;
      }
      text += ExportCell(field) + "\t";
    }
    text += "\r\n";
  }
  target.AppendStr(text);
}
