/*
 * Holds the list of registered nodes and answers counts and look-ups from it, hands out label
 * indexes, and creates resources under free names. The create stage publishes the instance and
 * installs its hooks, and the free stage withdraws them. Each run stage rebuilds the status sets
 * by group and by equipment, which the attribute hook then copies out, and moves a requested trace
 * backup on by one step. The list and the label table hold plain pointers, so a node must be
 * unregistered, and its label index released, before it is destroyed.
 */
#include "resources/registry.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "nodes/class_factory.h"
#include "nodes/journal_event.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/status_columns.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/system/display_preferences.h"

// The registry stores itself as a folder (class id 2), as the process root made it before it was built, so
// that application files keep their form.
ORVO_NOD_CLASS_DEFINE(TNodFolderRessource, TNodFolder,
                      NodInfoSystemOnly(kKindNil, 2, kIconRess, kTextRegistry));

THook<bool(TNod& trace)> TraceBlockBackupHook;
THook<void(TNod& node, int group, int8_t level, uint32_t caption_text, int32_t page)> AddNodeToGUIMenuHook;

namespace {

// Set at the create stage and cleared at the free stage; ResourceRegistry answers nullptr outside
// that span.
TNodFolderRessource* TheRegistry = nullptr;

constexpr uint8_t kProcedure = 0xA7;

// Stored class ids of the kinds the counts single out; resolved through the factory, so the counts follow
// the classes when they are built.
constexpr uint32_t kClassIdScript = 306;
constexpr uint32_t kClassIdZOPEvent = 371;
constexpr uint32_t kClassIdOSENet = 359;

// Matched by class name through inheritance, so derived trace blocks count and this code needs no
// declaration of the class.
bool IsTraceBlock(const TNod& node) {
  return NodClassInheritsNamed(&node.Class(), "TNodFnctTrace");
}

// The next node of the pre-order walk of the subtree of top after node (nullptr at the end).
TNod* NextInTree(TNod* node, const TNod* top) {
  if (node->FirstChild() != nullptr) return node->FirstChild();
  // Without a child, the walk climbs until some ancestor has a next sibling. It stops at top, so
  // the siblings of top are not visited. For top with children A (holding A1) and B, the order is
  // A, A1, B, then nullptr.
  for (; node != nullptr && node != top; node = node->Parent()) {
    if (node->NextSibling() != nullptr) return node->NextSibling();
  }
  return nullptr;
}

// The node passed as from is not tested itself, so passing the current block gives the one after
// it.
TNod* NextTraceBlock(TNod* from, const TNod* top) {
  for (TNod* n = NextInTree(from, top); n != nullptr; n = NextInTree(n, top)) {
    if (IsTraceBlock(*n)) return n;
  }
  return nullptr;
}

}  // namespace

TNodFolderRessource* ResourceRegistry() {
  return TheRegistry;
}

void TNodFolderRessource::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // Set before the children below are created, so code that their creation runs already finds
      // the registry.
      TheRegistry = this;
      registered_.clear();
      registered_.reserve(1024);
      DeclareProperty(kRegistryPrefGRS, ClassTNodPropGridPrefGRS, kNodDeclared, 0);
      DeclareProperty(kRegistryZNLibRess, ClassTNodPropBoolean, kNodDeclared, 0);
      DeclareProperty(kRegistryClearIOLib, ClassTNodPropProcedure, kProcedure, 0);
      DeclareProperty(kRegistryTraceBackUp, ClassTNodPropProcedure, kProcedure, 0);
      AttribResourceStatesHook.Install<&TNodFolderRessource::FillAttributeStates>(this);
      EventSitesRegisteredHook.Install<&TNodFolderRessource::HasSites>(this);
      NumberTracesFromLabelsHook.Install<&TNodFolderRessource::NumberTracesFromLabels>(this);
      // The one data-center client, when this build has its class; it starts with the tree.
      if (const TNodClass* client = NodListedClassByName("TNodZEPCustomerRess");
          client != nullptr && !client->Placeholder)
        FindOrCreateChild(client, "RZEPCust", false);
      break;
    case kNodStageStart:
      AddNodeToGUIMenuHook(*this, 1, 1, kTextMenuStatus, kRegistryStatusPage);
      AddNodeToGUIMenuHook(*this, 2, 3, kTextMenuResources, 0);
      SetCyclic(true);
      break;
    case kNodStageRun:
      ScanResources();
      break;
    case kNodStageFree:
      // If another registry was created in the meantime, the pointer and the hooks belong to that
      // one and must stay in place.
      if (TheRegistry == this) {
        TheRegistry = nullptr;
        AttribResourceStatesHook.Remove();
        EventSitesRegisteredHook.Remove();
        NumberTracesFromLabelsHook.Remove();
      }
      registered_.clear();
      registered_.shrink_to_fit();
      break;
    default:
      break;
  }
}

std::string TNodFolderRessource::GetChildName(int32_t id) const {
  switch (id) {
    case kRegistryPrefGRS:
      return "PrefGRS";
    case kRegistryZNLibRess:
      return "ZNLibRess";
    case kRegistryClearIOLib:
      return "ClearIOLib";
    case kRegistryTraceBackUp:
      return "TraceBackUp";
    default:
      return TNodFolder::GetChildName(id);
  }
}

void TNodFolderRessource::NodeChanged(TNod* node) {
  // Reacts only to direct children that are now true, so resetting a procedure property to false
  // triggers nothing.
  if (node != nullptr && node != this && node->Parent() == this && GetAsBoolean(*node)) {
    if (node->Id() == kRegistryClearIOLib) ClearPinTitles(*this);
    // Only the request is noted here; the walk begins at the next scan. A request made while a
    // backup is running starts it again from the first block.
    if (node->Id() == kRegistryTraceBackUp) trace_backup_state_ = kTraceBackupAsked;
  }
  TNodFolder::NodeChanged(node);
}

// ---- registration

bool TNodFolderRessource::CountsAsSite(const TNod& node) const {
  return node.IsOfClass(NodClassById(kClassIdSite)) && !node.IsOfClass(NodClassById(kClassIdOSENet));
}

bool TNodFolderRessource::CountsAsResource(const TNod& node) const {
  return node.IsOfClass(ClassTNodRess) && !node.IsOfClass(NodClassById(kClassIdZOPEvent)) &&
         !node.IsOfClass(NodClassById(kClassIdScript));
}

bool TNodFolderRessource::IsRegistered(const TNod& node) const {
  return std::find(registered_.begin(), registered_.end(), &node) != registered_.end();
}

bool TNodFolderRessource::Register(TNod& node) {
  // A second registration must not add the node or raise the counts again, and still answers true.
  if (IsRegistered(node)) return true;
  registered_.push_back(&node);
  if (CountsAsSite(node)) ++site_count_;
  if (CountsAsResource(node)) ++resource_count_;
  return true;
}

void TNodFolderRessource::Unregister(TNod& node) {
  auto it = std::find(registered_.begin(), registered_.end(), &node);
  if (it == registered_.end()) return;
  registered_.erase(it);
  // The counts are adjusted from the node's class, so the node must still be able to answer its
  // class when it is unregistered.
  if (CountsAsSite(node) && site_count_ > 0) --site_count_;
  if (CountsAsResource(node) && resource_count_ > 0) --resource_count_;
  // Restarts the name search at 1, so a number freed by this node can be given out again.
  name_counter_ = 0;
}

// ---- counts and look-ups

uint32_t TNodFolderRessource::CountOfClass(const TNodClass& cls) const {
  return static_cast<uint32_t>(std::count_if(registered_.begin(), registered_.end(),
                                             [&](const TNod* n) { return n->IsOfClass(cls); }));
}

uint32_t TNodFolderRessource::CountScripts() const {
  return CountOfClass(NodClassById(kClassIdScript));
}

// Takes in the kinds that CountsAsSite leaves out, so the answer can be higher than site_count_.
uint32_t TNodFolderRessource::CountSites() const {
  return CountOfClass(NodClassById(kClassIdSite));
}

uint32_t TNodFolderRessource::GetTotalCount() const {
  // CountsAsResource leaves scripts out of resource_count_, so adding them here does not count
  // them twice.
  return resource_count_ + site_count_ + CountScripts();
}

TNod* TNodFolderRessource::FindSiteByTitle(std::string_view title) const {
  // Without this test an empty title would match the first site that has no title.
  if (title.empty()) return nullptr;
  const TNodClass& site = NodClassById(kClassIdSite);
  for (TNod* n : registered_) {
    if (n->IsOfClass(site) && SameText(GetChildText(*n, kRessTitle), title)) return n;
  }
  return nullptr;
}

TNodRess* TNodFolderRessource::FindByLabelIndex(int32_t index) const {
  if (index < 0) return nullptr;
  for (TNod* n : registered_) {
    // Searches the registered nodes by the index they report themselves, not label_table_, so a
    // reservation alone does not make a resource findable here.
    if (n->IsOfClass(ClassTNodRess) && static_cast<TNodRess*>(n)->LabelIndex() == index)
      return static_cast<TNodRess*>(n);
  }
  return nullptr;
}

bool TNodFolderRessource::ReserveLabelIndex(TNodRess& resource, int32_t index) {
  if (index < 0 || index >= kLabelIndexCount) return false;
  TNodRess*& slot = label_table_[static_cast<size_t>(index)];
  // The first holder keeps the index. Reserving it again for the same resource succeeds, so a
  // repeated call does no harm.
  if (slot != nullptr && slot != &resource) return false;
  slot = &resource;
  return true;
}

bool TNodFolderRessource::ReleaseLabelIndex(TNodRess& resource, int32_t index) {
  if (index < 0 || index >= kLabelIndexCount) return false;
  TNodRess*& slot = label_table_[static_cast<size_t>(index)];
  // Only the holder can free the slot, so a resource whose reservation was refused cannot release
  // the index of another.
  if (slot != &resource) return false;
  slot = nullptr;
  return true;
}

// ---- creation

std::string TNodFolderRessource::NewResourceName() {
  // The numbers that registered names "R" + five digits use (case ignored); a number above them is free.
  std::vector<bool> used(100000, false);
  for (const TNod* n : registered_) {
    std::string name = n->GetName();
    if (name.size() != 6 || (name[0] != 'R' && name[0] != 'r')) continue;
    bool digits = std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Five digits give at most 99999, which fits the table of 100000 entries: "R00042" marks entry
    // 42.
    if (digits) used[static_cast<size_t>(StrToInt(name.substr(1)))] = true;
  }
  for (;;) {
    // The counter lives on between calls, so two names requested before either node is registered
    // still differ. With R00001 and R00002 in use, a counter of 0 moves on to 3 and gives
    // "R00003".
    ++name_counter_;
    if (name_counter_ < 0) name_counter_ = 1;
    // The bound is tested first so that the table is not read past its end; numbers from 100000 on
    // are taken without a look-up.
    if (name_counter_ >= 100000 || !used[static_cast<size_t>(name_counter_)]) break;
  }
  return CutText("R" + IntToStrPad(name_counter_, 5), kNodeNameMax);
}

TNod* TNodFolderRessource::CreateChild(const TNodClass& cls, TNod* parent, std::string_view name) {
  if (parent == nullptr) parent = this;
  std::string node_name = CutText(name, kNodeNameMax);
  TNod* child = parent->FindChildByName(node_name);
  // A node of another kind holding the name is replaced, whereas a resource is kept: it is
  // returned when it has the requested class and refused with nullptr otherwise.
  if (child != nullptr && !child->IsOfClass(ClassTNodRess)) {
    child->Destroy();
    child = nullptr;
  }
  if (child == nullptr) {
    child = parent->FindOrCreateChild(&cls, node_name, false);
    if (child == nullptr) return nullptr;
    child->RunStage(kNodStageStart);
  } else if (!child->IsOfClass(cls)) {
    return nullptr;
  }
  // CanCreate is asked of the instance, so the node has to exist before it can refuse. Destroying
  // it leaves no rejected node in the tree.
  if (child->IsOfClass(ClassTNodRess) && !static_cast<TNodRess*>(child)->CanCreate()) {
    child->Destroy();
    return nullptr;
  }
  return child;
}

TNod* TNodFolderRessource::CreateResource(const TNodClass& cls, TNod* parent) {
  return CreateChild(cls, parent, NewResourceName());
}

TNod* TNodFolderRessource::CreateByClassId(uint32_t class_id, TNod* parent) {
  if (!NodClassIdListed(class_id)) return nullptr;
  const TNodClass& cls = NodClassById(class_id);
  // A placeholder class or one without a creator cannot produce a node, so it is refused before a
  // name is drawn.
  if (cls.Placeholder || cls.Creator == nullptr) return nullptr;
  if (NodClassInherits(&cls, ClassTNodRess)) return CreateResource(cls, parent);
  // Nothing but resources is created here (resource folders included).
  return nullptr;
}

TNod* TNodFolderRessource::GetOrCreateChild(const TNodClass& cls, TNod* parent, std::string_view name,
                                            int32_t index) {
  if (parent == nullptr) parent = this;
  // An empty name is built from the index: 7 gives "RO0007".
  std::string node_name = name.empty() ? "RO" + IntToStrPad(index, 4) : CutText(name, kNodeNameMax);
  TNod* existing = parent->FindChildByName(node_name);
  // Unlike CreateChild, this leaves a child of the wrong class in place and answers nullptr.
  if (existing != nullptr) return existing->IsOfClass(cls) ? existing : nullptr;
  return parent->FindOrCreateChildTagged(&cls, node_name, true, index);
}

// ---- the per-pass scan

void TNodFolderRessource::ScanResources() {
  // The sets are rebuilt from nothing at each scan, so a resource that changed status or was
  // unregistered leaves no trace of its old state.
  for (TAttribSet& s : group_status_) AttribSetClear(s);
  for (TAttribSet& s : equipment_status_) AttribSetClear(s);
  TNodAttribFolderEquipment* equipments = EquipmentFolder();
  // Without an equipment folder the count is 0, the range test below fails and the resources are
  // treated as in service.
  int count = equipments != nullptr ? equipments->GetCount() : 0;
  // The loop walks registered_ itself, so nothing called inside it may register or unregister a
  // node.
  for (TNod* node : registered_) {
    if (!node->IsOfClass(ClassTNodRess)) continue;
    auto* resource = static_cast<TNodRess*>(node);
    // The status indexes arrays of six sets, so anything above 5 is counted with 5.
    uint8_t s = std::min<uint8_t>(resource->StatusID(), 5);
    if (resource->WGroup()) AttribSetAddAll(group_status_[s], resource->StoredGroupSet());
    int e = resource->Equipment();
    bool in_service = true;
    if (e >= 0 && e < count) {
      // WEquipment decides only whether the status is added to the equipment's set; the in-service
      // state is taken from the equipment either way.
      if (resource->WEquipment()) AttribSetInclude(equipment_status_[s], e, true);
      in_service = AttribSetHas(equipments->InService(), static_cast<int16_t>(e));
    }
    resource->SetEquipmentInService(in_service);
  }
  TraceBackupStep();
}

bool TNodFolderRessource::FillAttributeStates(std::array<TAttribSet, 6>& groups,
                                              std::array<TAttribSet, 6>& equipments) {
  groups = group_status_;
  equipments = equipment_status_;
  return true;
}

void TNodFolderRessource::TraceBackupStep() {
  // The scan that accepts a request only locates the first block. With three blocks and no pending
  // writes, the first scan stores the path of block one, the next three back up one block each,
  // and the last of them returns to idle.
  if (trace_backup_state_ == kTraceBackupAsked) {
    TNod* first = NextTraceBlock(this, this);
    if (first == nullptr) {
      trace_backup_state_ = kTraceBackupIdle;
    } else {
      trace_backup_state_ = kTraceBackupRunning;
      // A path is kept instead of a pointer because the block may be destroyed before the next
      // scan; the path then simply finds nothing.
      trace_backup_path_ = first->GetPath();
    }
    return;
  }
  if (trace_backup_state_ != kTraceBackupRunning) return;
  // The state and path stay untouched while a write is pending, so the same block is tried again
  // at the next scan.
  if (Hard() != nullptr && Hard()->WritePending()) return;
  TNod* block = FindByPath(this, trace_backup_path_);
  if (block != nullptr) TraceBlockBackupHook(*block);
  // The following block is found from the current one, so if the current block has disappeared the
  // backup ends here.
  TNod* next = block != nullptr ? NextTraceBlock(block, this) : nullptr;
  if (next == nullptr) {
    trace_backup_state_ = kTraceBackupIdle;
    trace_backup_path_.clear();
  } else {
    trace_backup_path_ = next->GetPath();
  }
}
