/*
 * Lists attribute groups and alarm zones as page grids, adds groups to a page-kit tree, and
 * answers the calls of the actor that shows the zone list. In both grids FillItems picks the nodes
 * and hands over the nodes themselves as items, so WriteItemCells can cast an item straight back
 * to the class FillItems tested. For the zone list, the create call declares three settings below
 * the call's parameter node, whose own value is the filter mode. Content and refresh calls then
 * read mode and settings to build a grid.
 */
#include "tree/attributes/attribute_grids.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"

THTMLGridGroup::THTMLGridGroup(TNod* node, const TAttribSet& groups, bool icons, TNod* link_node,
                               int32_t link_code, std::string parameters)
    : THTMLGrid(node, nullptr, 0, true, 0, 0),
      Groups(groups),
      Icons(icons),
      LinkNode(link_node),
      LinkCode(link_code),
      Parameters(std::move(parameters)) {
  // The columns must match the cells WriteItemCells writes, which tests Icons and LinkNode in the
  // same way. Both fields are public, so changing one after construction would leave header and
  // rows with different column counts.
  if (Icons) AddColumn(-1, kAlignCenter, "", false, false, 1);
  AddColumn(-99, kAlignLeft, GetText(kTextGroup), false, false, 2);
  if (LinkNode != nullptr) AddColumn(-1, kAlignCenter, "", false, false, 3);
}

void THTMLGridGroup::FillItems() {
  TNodAttribFolderGroup* folder = GroupFolder();
  if (folder == nullptr) return;
  for (TNod* c = static_cast<TNod*>(folder)->FirstChild(); c != nullptr; c = c->NextSibling()) {
    // An item's number is -1 until it is set, so negative numbers are dropped before the set is
    // asked.
    auto* group = dynamic_cast<TNodAttrib*>(c);
    if (group != nullptr && group->Number() >= 0 && AttribSetHas(Groups, group->Number())) AddItem(group);
  }
}

void THTMLGridGroup::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* group = static_cast<TNodAttrib*>(item);
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  if (Icons) p.WriteAlignedImageCell(static_cast<int32_t>(group->GetIconPos()), 0, kAlignCenter);
  p.WriteTextCell(group->GetLabel(), false);
  // GROUPID is appended with no separator, so Parameters must be empty or already end with one:
  // "A=1&" and group 12 give "A=1&GROUPID=12&".
  if (LinkNode != nullptr)
    p.WriteToolLinkCell(LinkNode, LinkCode, Parameters + AppendUrlParamInt("GROUPID", group->Number()),
                        kPicNext, 0, "");
  p.Write("</tr>");
}

void AddGroupTreeItems(THTMLTree& tree, TTreeItem* parent, const TAttribSet& groups) {
  TNodAttribFolderGroup* folder = GroupFolder();
  if (folder == nullptr) return;
  for (TNod* c = static_cast<TNod*>(folder)->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* group = dynamic_cast<TNodAttrib*>(c);
    if (group == nullptr || group->Number() < 0 || !AttribSetHas(groups, group->Number())) continue;
    // The link text is the plain decimal number, "7" and not the "G007" of the item's name.
    tree.AddItem(parent, group->GetLabel(), std::to_string(group->Number()),
                 static_cast<int32_t>(group->GetIconPos()), false, false, "", 0);
  }
}

// ---- the zone list

THTMLGridZone::THTMLGridZone(TNod* node, TActorCall* call, int32_t filter, int32_t page_size)
    : THTMLGrid(node, call, page_size, true, 0, 0), Filter(filter) {
  AddColumn(-1, kAlignCenter, "", false, false, 1);
  AddColumn(-99, kAlignLeft, GetText(kTextLegend), false, false, 2);
}

void THTMLGridZone::FillItems() {
  TNod* folder = ZoneFolder();
  if (folder == nullptr) return;
  // The walk covers the whole subtree, so zones nested inside other zones are listed too; nodes of
  // other classes are passed over but their children are still visited.
  for (TNod* n = NodNextInTree(folder, folder, false); n != nullptr; n = NodNextInTree(n, folder, false)) {
    auto* zone = dynamic_cast<TNodAttribZone*>(n);
    if (zone == nullptr) continue;
    // A filter that matches none of the three alarm modes, kZoneListAll included, keeps every
    // zone.
    const bool keep = Filter == kZoneListAlarmIS   ? zone->AlarmIS()
                      : Filter == kZoneListAlarm   ? zone->Alarm()
                      : Filter == kZoneListAlarmOS ? zone->AlarmOS()
                                                   : true;
    if (keep) AddItem(zone);
  }
}

void THTMLGridZone::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* zone = static_cast<TNodAttribZone*>(item);
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  p.Write("<td align=\"center\">");
  p.WriteLibImageTitleText(static_cast<int32_t>(zone->GetIconPos()), ZoneStateName(zone->StateValue()));
  p.Write("</td>");
  p.WriteTextCell(zone->GetLabel(), false);
  p.Write("</tr>");
}

// ---- the zone list actor

namespace {

enum : int32_t { kZoneActRows = 1, kZoneActTitle = 2, kZoneActFooter = 3 };
// The caption of a mode is this id plus the mode, so mode 2 uses 915692; the four texts must stay
// in the order of the kZoneList values.
constexpr int32_t kTextZoneListFirst = 915690;  // the filter modes 0..3
constexpr int32_t kTextRepresentation = 5282;
constexpr int32_t kTextPresentation = 20227;
constexpr int32_t kTextLinesPerPage = 80676;
constexpr int32_t kTextHeadings = 19075;
constexpr int32_t kTextFoot = 19118;

TNod* ZoneParam(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}

void DeclareZoneParams(const TActorCall& call) {
  // The presence of the rows setting stands for all three, so a repeated create call declares
  // nothing twice and keeps the values already set.
  if (call.Params == nullptr || call.Params->ChildById(kZoneActRows) != nullptr) return;
  // The keys "Rows", "Title" and "Footer" (the texts the journal's list actors name theirs with).
  const struct {
    int32_t Id;
    const TNodClass* Cls;
    uint32_t Name;
  } rows[] = {{kZoneActRows, &ClassTNodPropLong, 958320},
              {kZoneActTitle, &ClassTNodPropBoolean, 958322},
              {kZoneActFooter, &ClassTNodPropBoolean, 958323}};
  for (const auto& r : rows) {
    TNod* child = call.Params->DeclareProperty(r.Id, *r.Cls, kNodDeclared, r.Name);
    // A setting added below a parameter node that is already running has to be started here; if
    // the parent is not running yet, the child is left unstarted.
    if (child != nullptr && child->State() != kNodStateRunning && call.Params->State() == kNodStateRunning)
      child->RunStage(kNodStageStart);
  }
}

void WriteZoneParamRows(THTMLBuffer& p, const TActorCall& call) {
  if (call.Params == nullptr) return;
  const int32_t mode = std::clamp<int32_t>(GetAsSmall(*call.Params), 0, 3);
  p.BeginLabelRow(GetText(kTextRepresentation));
  // The select is named by the path of the parameter node because the filter mode is that node's
  // own value.
  p.BeginSelect(1, 0, call.Params->GetPath(), true, "", false);
  for (int32_t i = 0; i < 4; ++i)
    p.AddOption(std::to_string(i), GetText(kTextZoneListFirst + i), i == mode, "");
  p.EndSelect();
  p.EndLabelRow();
  p.WriteSubtitleRow(GetText(kTextPresentation));
  // WriteChildRow takes a child id, which is looked up on the page's CurrentNode. It points to the
  // parameter node for these three rows and is put back for whatever the page writes next.
  TNod* saved = p.CurrentNode;
  p.CurrentNode = call.Params;
  p.WriteChildRow(GetText(kTextLinesPerPage), kZoneActRows);
  p.WriteChildRow(GetText(kTextHeadings), kZoneActTitle);
  p.WriteChildRow(GetText(kTextFoot), kZoneActFooter);
  p.CurrentNode = saved;
}

}  // namespace

void TNodFolderAttribZone::AnswerActorCall(TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  call.Modify = 0;
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh: {
      if (page == nullptr) return;
      // A stored mode outside 0..3 is pulled to the nearest end, so 7 shows as mode 3; without
      // parameters every zone is listed.
      const int32_t mode = call.Params != nullptr ? std::clamp<int32_t>(GetAsSmall(*call.Params), 0, 3) : 0;
      TNod* rows = ZoneParam(call, kZoneActRows);
      auto* grid = new THTMLGridZone(this, &call, mode, rows != nullptr ? std::max(0, GetAsLong(*rows)) : 0);
      TNod* title = ZoneParam(call, kZoneActTitle);
      TNod* footer = ZoneParam(call, kZoneActFooter);
      // Both flags have to be set before Prepare and Render, and a setting that is absent counts
      // as off.
      grid->ShowColumnHeader = title != nullptr && GetAsBoolean(*title);
      grid->ShowTitleBar = footer != nullptr && GetAsBoolean(*footer);
      grid->Prepare();
      grid->Render();
      // A refresh sends the same grid as a content call, followed by the actor's script; an actor
      // of another class gets the grid alone.
      if (call.Kind == kActCallRefresh)
        if (auto* actor = dynamic_cast<TWebActor*>(call.Actor)) actor->WriteFrameCopyScript(*page);
      return;
    }
    case kActCallSizeMode:
      call.AnswerByte = 2;
      return;
    case kActCallCreate:
      DeclareZoneParams(call);
      return;
    case kActCallParamPage:
      if (page != nullptr) WriteZoneParamRows(*page, call);
      return;
    default:
      return;
  }
}
