// The two lists of resources: the child grid of a resource or folder (its direct child resources and
// resource folders, with links, duplicate and delete cells), and the resource list grid with live status
// (filters by alarm state, groups, zone, fault and site, acknowledgement links, the text export), which the
// status page of a resource or folder shows.
#pragma once

#include <cstdint>
#include <string>

#include "kit/grid.h"
#include "tree/attributes/attributes.h"

class TBuffer;
class THTMLBuffer;
class TNod;
class TNodAttribZone;
class TNodRess;

// Filter modes of the list grid.
enum : int32_t {
  kRessListAll = 0,
  kRessListWitness = 1,
  kRessListNotAcknowledged = 2,
  kRessListDisabled = 3,
};

// The role of the acknowledge link in an actor's list grid (the actor's followed-link code).
constexpr uint16_t kRessListAckRole = 3;

// Posted actions of the status page.
enum : int {
  kRessStatusActionBack = 19,
  kRessStatusActionExport = 25,
  kRessStatusActionRefresh = 26,
};

class THMLGridRessChild : public THTMLGrid {
 public:
  THMLGridRessChild(TNod* node, bool plain);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void WriteColumnHeader(int index) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  bool plain_;
  bool installer_;
};

struct TRessListOptions {
  int32_t FilterMode = kRessListAll;
  TAttribSet ViewGroups{};
  TAttribSet CommandGroups{};
  bool AckAllowed = false;
  bool IncludeFaulty = true;
  bool FolderMode = false;
  bool ChoiceLink = false;
  bool InfoColumn = false;
  // The grid lists its root resource alone (the preview of the resource page's Sprite tab).
  bool Single = false;
  std::string SitePathFilter;
};

class THTMLGridRessource : public THTMLGrid {
 public:
  THTMLGridRessource(TNod* root, TActorCall* call, int32_t rows, const TRessListOptions& options);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  std::string ItemTextKey(TObjQueue* item, int32_t column_id) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  // Legend, Status, Information (and Zones) per listed resource, tab-separated, lines ending in CR LF.
  void ExportText(TBuffer& target) override;

  // Whether the grid lists the resource (the fill's tests).
  bool Lists(TNodRess& resource) const;
  // Whether the viewer may acknowledge the resource from the grid.
  bool MayAcknowledge(TNodRess& resource) const;
  TNodAttribZone* Zone() const { return zone_; }

 private:
  void Walk(TNod* node, const std::string& search);

  TRessListOptions options_;
  TNodAttribZone* zone_ = nullptr;
  std::string zone_param_;
  bool index_column_ = false;
};

// The status page (page 18) of a resource folder or a resource: acknowledgement ("ItemAck"), the posted
// actions (refresh, back, the "ETAT" text download) and the list grid in folder mode.
void WriteResourceStatusPage(THTMLBuffer& page, TNod& node);
