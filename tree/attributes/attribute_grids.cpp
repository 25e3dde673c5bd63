#include "tree/attributes/attribute_grids.h"

#include <utility>

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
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
  if (Icons) AddColumn(-1, kAlignCenter, "", false, false, 1);
  AddColumn(-99, kAlignLeft, GetText(kTextGroup), false, false, 2);
  if (LinkNode != nullptr) AddColumn(-1, kAlignCenter, "", false, false, 3);
}

void THTMLGridGroup::FillItems() {
  TNodAttribFolderGroup* folder = GroupFolder();
  if (folder == nullptr) return;
  for (TNod* c = static_cast<TNod*>(folder)->FirstChild(); c != nullptr; c = c->NextSibling()) {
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
  for (TNod* n = NodNextInTree(folder, folder, false); n != nullptr; n = NodNextInTree(n, folder, false)) {
    auto* zone = dynamic_cast<TNodAttribZone*>(n);
    if (zone == nullptr) continue;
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
