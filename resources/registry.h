// TNodFolderRessource: the one registry of every resource, child 15 "RESS" of the process root, reached
// through ResourceRegistry() while it exists. Resources (and resource folders) register when they start and
// unregister when they stop; the registry keeps them in one flat list in registration order, wherever they
// sit in the tree. It counts them, finds them, names new ones ("R" + five digits), keeps the table of label
// indexes 0..999 and, at every scheduler pass, gathers the status of the groups and equipments and tells
// every resource whether its equipment is in service.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/hook.h"
#include "nodes/named.h"
#include "tree/attributes/attributes.h"

class THTMLBuffer;
class THTMLTree;
class TNodPropGridPref;
class TNodRess;
class TNodAttribZone;

// A trace block as the registry numbers it from its resource's label (the history blocks implement it).
class TTraceNumbering {
 public:
  virtual ~TTraceNumbering() = default;
  virtual void SetTraceId(int16_t id) = 0;
};

// The web menu (supplied by the menus): adds an entry opening the node's page (page code) in a menu group
// for users of the level and up, captioned by the text.
extern THook<void(TNod& node, int group, int8_t level, uint32_t caption_text, int32_t page)>
    AddNodeToGUIMenuHook;
// The registry's two menu entries and the page code of its status page.
constexpr uint32_t kTextMenuStatus = 951131;     // "Etat" / "Status"
constexpr uint32_t kTextMenuResources = 951100;  // "Ressources" / "Resources"
constexpr int32_t kRegistryStatusPage = 65;

// Stored class id of the sites, which the counts and the status lists single out; resolved through the
// factory, so both follow the class when it is built.
constexpr uint32_t kClassIdSite = 544;

// Status filter bits of ListResourcesOfClass. While the word is not 0 each set bit removes the resources it
// names; bit 0 keeps resource folders out of the list.
enum : uint16_t {
  kListFilterOn = 0x0001,
  kListRejectInService = 0x0002,
  kListRejectOutOfService = 0x0004,
  kListRejectWitness = 0x0008,
  kListRejectNoWitness = 0x0010,
  kListRejectFault = 0x0020,
  kListRejectNoFault = 0x0040,
  kListRejectStateOn = 0x0080,
  kListRejectStateOff = 0x0100,
  kListRejectAlarm = 0x0200,
  kListRejectNoAlarm = 0x0400,
  kListRejectActive = 0x0800,
  kListRejectInactive = 0x1000,
  kListRejectStatus02 = 0x2000,
  kListRejectStatus13 = 0x4000,
};

// What ListResourcesOfClass lists and how.
struct TResourceQuery {
  TNod* Scope = nullptr;  // a node set, a folder, a resource, or nullptr (the registry)
  uint32_t ClassId = 62;
  bool Single = false;      // test the scope node alone
  bool DirectOnly = false;  // children of the scope only
  bool ExactClass = false;
  bool SitesOnly = false;  // with the registry as scope: telemetry sites in place of their resources
  uint16_t StatusFilter = 0;
  int16_t Equipment = -1;  // negative: any
  TNodAttribZone* Zone = nullptr;
  TAttribSet Groups = {};  // the viewing groups
  size_t CaptionMax = 255;
};

// Child ids of the registry's properties.
enum : int32_t {
  kRegistryPrefGRS = 1,
  kRegistryZNLibRess = 2,
  kRegistryClearIOLib = 3,
  kRegistryTraceBackUp = 4,
};

// Trace backup states.
enum : uint8_t { kTraceBackupIdle = 0, kTraceBackupAsked = 1, kTraceBackupRunning = 2 };

constexpr int kLabelIndexCount = 1000;
constexpr uint32_t kTextRegistry = 951100;  // "Ressources"

class TNodFolderRessource : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  void NodeChanged(TNod* node) override;
  int8_t GetWriteLevel() const override { return 2; }
  // The folder page, the status pages and the statistics page (resources/resource_folder.cpp).
  void WritePage() override;
  // The menu frame: the resource tree and the "Add A Resource" panel; "#" once something was created.
  std::string GetMenuScript() override;
  // The status-list actors' calls go to ResourceJournalHooks.StatusActor, every other actor's to the
  // resource-list actor's answer.
  void AnswerActorCall(TActorCall& call) override;

  // ---- registration
  // Adds the node unless it is there; counts sites and resources. Always true.
  bool Register(TNod& node);
  // Removes the node when it is there, uncounts it, and restarts the name numbering.
  void Unregister(TNod& node);
  bool IsRegistered(const TNod& node) const;
  // Whether the node is a protocol site (not a network-only one).
  bool CountsAsSite(const TNod& node) const;

  // ---- counts and look-ups
  // Resources + sites + script resources (a site counts twice).
  uint32_t GetTotalCount() const;
  bool HasSites() const { return site_count_ != 0; }
  uint32_t CountOfClass(const TNodClass& cls) const;
  uint32_t CountScripts() const;
  uint32_t CountSites() const;
  uint32_t ResourceCount() const { return resource_count_; }
  uint32_t SiteCount() const { return site_count_; }
  // The first registered site whose Title equals the text, ignoring case; nullptr for an empty text.
  TNod* FindSiteByTitle(std::string_view title) const;
  // The first registered resource holding the label index; nullptr for a negative index.
  TNodRess* FindByLabelIndex(int32_t index) const;
  // False outside 0..999 or when another resource holds the index; otherwise the resource holds it.
  bool ReserveLabelIndex(TNodRess& resource, int32_t index);
  // False outside 0..999 or when the resource does not hold the index; otherwise frees it.
  bool ReleaseLabelIndex(TNodRess& resource, int32_t index);
  const std::vector<TNod*>& RegisteredNodes() const { return registered_; }
  // The first registered node of the class whose identity (its "Identity" property) equals the trimmed
  // text, ignoring case; nullptr for an empty text.
  TNod* FindSiteByIdentity(std::string_view identity, const TNodClass& cls) const;
  // The label of the node when it is a site, else of its nearest site ancestor; the system's own site label
  // when there is none; empty for no node.
  std::string GetSiteLabelOf(const TNod* node) const;
  // The resources (and resource folders) the query selects, each once, in registration order; the caption
  // says what was listed.
  void ListResourcesOfClass(std::vector<TNod*>& out, const TResourceQuery& query, std::string& caption) const;
  // Numbers the one trace block of each registered resource from its label index; one report line per
  // resource (CR-ended). False when the registry has no list.
  bool NumberTracesFromLabels(std::string& report);
  // The column preference of the status page (child 1 "PrefGRS"); nullptr before the registry is created.
  TNodPropGridPref* StatusGridPrefs() const;

  // ---- creation
  // The next free name "R" + five digits (case ignored in the comparison).
  std::string NewResourceName();
  // A resource of the class named so under the parent (default: the registry), created and started when
  // missing; a non-resource child of that name is freed first; a resource whose kind refuses creation
  // (CanCreate) is freed and nullptr answered.
  TNod* CreateChild(const TNodClass& cls, TNod* parent, std::string_view name);
  TNod* CreateResource(const TNodClass& cls, TNod* parent);
  // A resource class gives CreateResource; any other class id nullptr.
  TNod* CreateByClassId(uint32_t class_id, TNod* parent);
  // Found or created (and started) with the index as creation tag; an empty name becomes "RO" + the index
  // on four digits.
  TNod* GetOrCreateChild(const TNodClass& cls, TNod* parent, std::string_view name, int32_t index);

  // ---- status of groups and equipments (per StatusID 0..5)
  const std::array<TAttribSet, 6>& GroupStatus() const { return group_status_; }
  const std::array<TAttribSet, 6>& EquipmentStatus() const { return equipment_status_; }
  // The per-pass scan (also the run stage).
  void ScanResources();
  uint8_t TraceBackupState() const { return trace_backup_state_; }

 private:
  bool FillAttributeStates(std::array<TAttribSet, 6>& groups, std::array<TAttribSet, 6>& equipments);
  void TraceBackupStep();
  void WriteStatisticsPage(THTMLBuffer& page);
  void WriteMenuFrame(THTMLBuffer& page);
  void WriteModelMenus(THTMLBuffer& page, TNod& models, THTMLTree& tree);
  bool CountsAsResource(const TNod& node) const;
  bool Listed(TNod& node, const TResourceQuery& query) const;

  std::vector<TNod*> registered_;
  uint32_t resource_count_ = 0;
  uint32_t site_count_ = 0;
  int32_t name_counter_ = 0;
  std::array<TNodRess*, kLabelIndexCount> label_table_{};
  std::array<TAttribSet, 6> group_status_{};
  std::array<TAttribSet, 6> equipment_status_{};
  uint8_t trace_backup_state_ = kTraceBackupIdle;
  std::string trace_backup_path_;
};

ORVO_NOD_CLASS(TNodFolderRessource);

// Backs a trace block's ring up to its file (installed by the trace blocks; empty: nothing is written).
extern THook<bool(TNod& trace)> TraceBlockBackupHook;

// The registry of the running system; nullptr while there is none.
TNodFolderRessource* ResourceRegistry();
