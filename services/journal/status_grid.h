// THTMLGridRessStatus: the resource status grid. It lists resources (and, while no state filter and no zone
// filter is set, resource folders) with their states: icons that open a resource's property, notes and log
// pages, its alarm flag (a link that acknowledges it), links to its site and synoptic view, its auto/manual
// mode, its sprite, kind, number, label, status, site, zone, class, equipment, the last exchange date of a
// site and the dates and duration of its last alarm. What it lists is chosen by a container (the whole
// registry, a resource folder, a resource or a node set), a class, an equipment, a zone and the state-filter
// word; the registry's status page (page 65) reads them from the session and the query, the status-list
// actors of synoptic views set them from the actor's properties.
//
// The grid lives above the resources and the web server: it reloads the menu frame (web/menus) and its
// pages are the registry's pages 65 and 67, which the registry reaches through
// ResourceJournalHooks.StatusGrid.
#pragma once

#include <cstdint>
#include <string>

#include "kit/grid.h"
#include "tree/attributes/attributes.h"

class TNodAttribZone;
class TNodFolderRessource;
class TNodPropGridPref;
class TNodRess;

// Posted actions of the status page.
enum : int {
  kStatusActionBack = 19,
  kStatusActionExport = 25,
  kStatusActionAutoRefresh = 26,
};

// Roles of the links of a status-list actor (the actor's item links).
enum : uint16_t {
  kStatusRoleAcknowledge = 3,
  kStatusRoleDrillDown = 4,
  kStatusRoleBack = 5,
};

class THTMLGridRessStatus : public THTMLGrid {
 public:
  // The grid of a page (call nullptr) or of an actor; page size 0 is the automatic size.
  THTMLGridRessStatus(TNod* node, TActorCall* call, int32_t page_size, bool use_session_filters,
                      const TAttribSet& view_groups, const TAttribSet& command_groups);

  void WriteRows(bool flag) override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void FillItems() override;
  void WriteColumnHeader(int index) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  void AddColumnById(int32_t id) override;
  // One header line with the captions of the columns 10..18, then one line per listed node; every field
  // ends with a tab, every line with CR LF.
  void ExportText(TBuffer& target) override;

  uint16_t StateFilter = 0;
  TNod* Container = nullptr;
  bool SingleResource = false;
  bool ChildrenOnly = false;
  uint32_t ClassId = 0;
  bool StrictClass = false;
  TAttribSet ViewGroups;
  TAttribSet CommandGroups;
  int16_t EquipmentFilter = -1;
  TNodAttribZone* ZoneFilter = nullptr;
  bool RootSitesOnly = false;
  bool NoRowLinks = false;
  bool UseSessionFilters = false;
  std::string Caption;

 private:
  // Reads the container and the filters from the query and the session; false when the request carries
  // "GRSApply" or "GRSClear" (applied here; nothing is listed in that request).
  bool ReadSessionFilters(THTMLBuffer& page);
  void WriteIconCell(TNod& node);
  void WriteInfoPageCell(TNodRess* r, int32_t column_id);
  void WriteFlagCell(TNodRess* r);
  void WriteResourceNumberCell(TNodRess* r);
  void WriteTextCell(const std::string& text, bool with_resource);
};

// The registry's status page (page 65): the resource numbers typed into the grid, the header's back
// button, the menu selection, the copy of the list into a new node set ("GRSCopyToSet"), the export and the
// automatic refresh, then the grid with the registry's column preference.
void WriteResourceStatusPage(THTMLBuffer& page, TNodFolderRessource& registry, TNodPropGridPref* prefs);

// The labels of a resource's zone and equipment (empty without a resource, a zone or an equipment folder).
std::string ResourceZoneLabel(TNodRess* r);
std::string ResourceEquipmentLabel(TNodRess* r);
