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
#include "nodes/attributes/attributes.h"
#include "nodes/named.h"

class TNodRess;

// Child ids of the registry's properties.
enum : int32_t { kRegistryZNLibRess = 2, kRegistryClearIOLib = 3, kRegistryTraceBackUp = 4 };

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

  // ---- registration
  // Adds the node unless it is there; counts sites and resources. Always true.
  bool Register(TNod& node);
  // Removes the node when it is there, uncounts it, and restarts the name numbering.
  void Unregister(TNod& node);
  bool IsRegistered(const TNod& node) const;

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
  bool CountsAsSite(const TNod& node) const;
  bool CountsAsResource(const TNod& node) const;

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
