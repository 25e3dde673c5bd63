// The groups of an attribute set as a grid and as tree items (the key box lists the groups a key opens); the
// zone list of the synoptic pages.
#pragma once

#include <cstdint>
#include <string>

#include "kit/grid.h"
#include "kit/tree.h"
#include "tree/attributes/attributes.h"

// A grid over the group items whose numbers are in the set: an optional icon column, "Group" and an
// optional link column; the link of a row goes to the link node's page with the code, its query the given
// parameters followed by "GROUPID=<number>&".
class THTMLGridGroup : public THTMLGrid {
 public:
  THTMLGridGroup(TNod* node, const TAttribSet& groups, bool icons, TNod* link_node, int32_t link_code,
                 std::string parameters);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

  TAttribSet Groups;
  bool Icons;
  TNod* LinkNode;
  int32_t LinkCode;
  std::string Parameters;
};

// A tree of groups (a page-kit tree with no behaviour of its own).
class THTMLTreeGroup : public THTMLTree {
 public:
  using THTMLTree::THTMLTree;
};

// One item under the parent per group of the set: the group's label, its number as the link, its icon.
void AddGroupTreeItems(THTMLTree& tree, TTreeItem* parent, const TAttribSet& groups);

// What the zone list shows: every zone, the zones in alarm in service, the zones in alarm, the zones out of
// service in fault.
enum : int32_t { kZoneListAll = 0, kZoneListAlarmIS = 1, kZoneListAlarm = 2, kZoneListAlarmOS = 3 };

// The zones of the zone folder in pre-order that pass the filter: the state picture (titled with the state
// name) and "Legend".
class THTMLGridZone : public THTMLGrid {
 public:
  THTMLGridZone(TNod* node, TActorCall* call, int32_t filter, int32_t page_size);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

  int32_t Filter;
};
