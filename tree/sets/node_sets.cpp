/*
 * Keeps user-built sets of nodes, and the folder that creates and duplicates them. Adding a node
 * only subscribes a listener to it; MemberEvent turns the added and gone events into changes of
 * the ordered member list and its lookup set. Nodes come in through single paths, a text list held
 * until the run stage, filtered tree searches cut into timed steps, or the rows of a CSV import.
 * Stopping a set drops its members and its pending list. The current folder sits in one global
 * pointer, set at its create stage and cleared at its stop stage.
 */
#include "tree/sets/node_sets.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kit/menu_entries.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/attributes/attribute_folders.h"

namespace {

constexpr int32_t kTextMenuSets = 962014;

constexpr uint32_t kTextSet = 915430;        // "Set"
constexpr uint32_t kTextFolderSet = 915431;  // "File of sets"
constexpr uint32_t kLoopCap = 2000000000u;   // loops over members and lines stop beyond this count
// Time budget of one search step; a longer search goes on at the next run stage.
constexpr uint16_t kStepMs = 50;

// Set by the folder itself at its create stage; null before that and after its stop stage.
TNodFolderSet* TheSetFolder = nullptr;

// The number stored in a 16-bit attribute child (none when missing).
uint16_t AttribNumberOf(TNod& resource, int32_t id) {
  TNod* child = resource.ChildById(id);
  if (child == nullptr) return kAttribNone;
  TZODValue v;
  if (!child->GetValue(v)) return kAttribNone;
  // Keeps the low 16 bits, so 65537 reads as 1 and -1 as 65535.
  return static_cast<uint16_t>(ValueAsLong(v) & 0xFFFF);
}

void DefaultResourceFields(TNod& resource, TSetResourceFields& out) {
  // Starts from a fresh record, so whatever the resource has no property for keeps its default.
  out = TSetResourceFields();
  if (auto* groups = dynamic_cast<TNodPropAttribSetGroupe*>(resource.ChildById(kRessGroup)))
    out.Groups = groups->GetSet();
  out.ClassAttrib = AttribNumberOf(resource, kRessClass);
  out.EquipmentAttrib = AttribNumberOf(resource, kRessEquipment);
}

// The fields of any resource node: its own answer when it implements TSetResource, else the defaults.
void ReadSetResourceFields(TNod& resource, TSetResourceFields& out) {
  // TSetResource is an interface beside the node class, so only a dynamic_cast can tell whether
  // this node implements it.
  if (auto* own = dynamic_cast<TSetResource*>(&resource))
    own->ReadSetResourceFields(out);
  else
    DefaultResourceFields(resource, out);
}

// Class ids of classes the export and search test for (resolved through the factory, so they follow the
// class once it is built).
constexpr uint32_t kClassRess = 62;
// Scans the class ids from 1 up for a class of that name. ClassTNod is the answer for "not found",
// which callers must test with IsReal before they filter by the class.
const TNodClass& ClassOf(const char* name) {
  for (uint32_t id = 1; id <= kNodMaxClassId; ++id) {
    const TNodClass& cls = NodClassById(id);
    if (std::string_view(cls.Name) == name) return cls;
  }
  return ClassTNod;
}
const TNodClass& RessClass() {
  return NodClassById(kClassRess);
}
const TNodClass& RessScriptClass() {
  // The static reference is bound at the first call: the scan runs once and its result, ClassTNod
  // included, is kept from then on.
  static const TNodClass& cls = ClassOf("TNodRessScript");
  return cls;
}
const TNodClass& FnctClass() {
  static const TNodClass& cls = ClassOf("TNodFnct");
  return cls;
}
const TNodClass& GroupSetClass() {
  static const TNodClass& cls = ClassOf("TNodPropAttribSetGroupe");
  return cls;
}
bool IsReal(const TNodClass& cls) {
  return &cls != &ClassTNod;
}
// Either sign is enough: a node may report a blob value without deriving from the blob property
// class.
bool IsBlob(const TNod& node) {
  return node.IsOfClass(ClassTNodPropVirtualBLOB) || node.GetInfo().ValueKind == kKindBlob;
}

// Path of the node relative to an ancestor: "." followed by the names joined by ".".
std::string RelativePath(const TNod* node, const TNod* ancestor) {
  // Built from the node upwards, each name put in front: a node Max in Alarm below the ancestor
  // gives ".Alarm.Max". The ancestor itself gives an empty path.
  std::string path;
  for (const TNod* n = node; n != nullptr && n != ancestor; n = n->Parent()) {
    path.insert(0, n->GetName());
    path.insert(0, 1, '.');
  }
  return path;
}

// A value made safe for one field: the separator becomes ",", line breaks and tabs a blank.
void AppendField(TBuffer& out, std::string_view value) {
  // Replaces characters one for one, so "a;b" becomes "a,b" and a CR LF pair becomes two blanks.
  // ImportCsv turns the commas back into semicolons for group sets alone; elsewhere the change is
  // permanent.
  for (char c : value) {
    if (c == ';')
      c = ',';
    else if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
    out.AppendByte(static_cast<uint8_t>(c));
  }
}

// Empty fields are kept: "a;;b" gives "a", "" and "b", and an empty line gives one empty field, so
// the result has at least one entry. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t p = line.find(sep, start);
    if (p == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodSet, TNodMajor, NodInfo(kKindLong, 5, 4201, kTextSet));
ORVO_NOD_CLASS_DEFINE(TNodFolderSet, TNodMajor, NodInfo(0, 0, 4201, kTextFolderSet));

TNodFolderSet* SetFolder() {
  return TheSetFolder;
}

// ---- TNodSet

TNodSet::~TNodSet() = default;

// Built anew at each call from the same method and object; Unsubscribe depends on it matching the
// listener given to Subscribe.
TNodListener TNodSet::Listener() {
  return NodeListener<&TNodSet::MemberEvent>(this);
}

// The create stage declares the properties, the start stage makes the node cyclic, and the run
// stage does the deferred work: first a pending list, then the next step of a running search.
void TNodSet::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      ress_enabled_ = -1;
      DeclareProperty(kSetTitle, ClassTNodPropVirtualString, 0xB7, 0);
      DeclareProperty(kSetUseIE, ClassTNodPropVirtualBoolean, 0xB7, 0);
      DeclareProperty(kSetUsePPC, ClassTNodPropVirtualBoolean, 0xB7, 0);
      DeclareProperty(kSetUseProcess, ClassTNodPropVirtualBoolean, 0xB7, 0);
      DeclareProperty(kSetList, ClassTNodPropVirtualBLOB, 0xB7, 0);
      DeclareProperty(kSetAdd, ClassTNodPropVirtualPath, 0xA7, 0);
      DeclareProperty(kSetSub, ClassTNodPropVirtualPath, 0xA7, 0);
      DeclareProperty(kSetClear, ClassTNodPropProcedure, 0xA7, 0);
      DeclareProperty(kSetAction, ClassTNodPropVirtualSmall, 0xB7, 0);
      DeclareProperty(kSetFilterRoot, ClassTNodPropVirtualPath, 0xB7, 0);
      DeclareProperty(kSetFilterZODClass, ClassTNodPropVirtualLong, 0xB7, 0);
      DeclareProperty(kSetFilterLibelle, ClassTNodPropVirtualString, 0xB7, 0);
      DeclareProperty(kSetFilterRessOnly, ClassTNodPropVirtualBoolean, 0xB7, 0);
      DeclareProperty(kSetFilterRessEnabled, ClassTNodPropVirtualSmall, 0xB7, 0);
      filter_group_ = dynamic_cast<TNodPropAttribSet*>(
          DeclareProperty(kSetFilterGroup, ClassTNodPropAttribSetGroupe, 0xB7, 0));
      // A class or equipment filter starts empty: no filter.
      filter_class_set_ = dynamic_cast<TNodPropAttribSet*>(
          DeclareProperty(kSetFilterClass, ClassTNodPropAttribSetClass, 0xB7, 0));
      // Cleared here because an empty set is what switches this filter off in SearchStep.
      if (filter_class_set_ != nullptr) filter_class_set_->ClearAll();
      filter_equipment_ = dynamic_cast<TNodPropAttribSet*>(
          DeclareProperty(kSetFilterEquipment, ClassTNodPropAttribSetEquipment, 0xB7, 0));
      if (filter_equipment_ != nullptr) filter_equipment_->ClearAll();
      break;
    case kNodStageStart:
      SetCyclic(true);
      break;
    case kNodStageRun:
      if (pending_) ApplyPendingList();
      // Action codes above kSetActionRefused are running ones; idle and refused need no step.
      if (action_ > kSetActionRefused) SearchStep(all_at_once_);
      break;
    case kNodStageStop:
      // Unsubscribes from the members, so that none keeps a listener to a stopped set. The pending
      // list goes too, or a later run stage would fill the set again.
      Clear();
      pending_.reset();
      break;
    default:
      break;
  }
}

// The set's own value is its number of members.
bool TNodSet::GetValue(TZODValue& value) {
  ValueFromLong(value, static_cast<int32_t>(members_.size()));
  return true;
}

std::string TNodSet::GetLabel() const {
  std::string label = title_.empty() ? GetName() : title_;
  return CutText(label, 63);
}

TNod* TNodSet::GetLinkedNode() const {
  return ChildById(kSetTitle);
}

std::string TNodSet::GetChildName(int32_t id) const {
  // Indexed directly by child id, so the order of the names must follow the ids from kSetTitle to
  // kSetFilterEquipment; the empty first entry fills index 0.
  static const char* const names[] = {"",
                                      "Title",
                                      "UseIE",
                                      "UsePPC",
                                      "UseProcess",
                                      "List",
                                      "Add",
                                      "Sub",
                                      "Clear",
                                      "Action",
                                      "FilterRoot",
                                      "FilterZODClass",
                                      "FilterLibelle",
                                      "FilterRessOnly",
                                      "FilterRessEnabled",
                                      "FilterGroup",
                                      "FilterClass",
                                      "FilterEquipment"};
  if (id >= kSetTitle && id <= kSetFilterEquipment) return names[id];
  return TNodMajor::GetChildName(id);
}

bool TNodSet::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSetTitle:
      ValueFromStr(value, title_);
      return true;
    case kSetUseIE:
      ValueFromBool(value, use_ie_);
      return true;
    case kSetUsePPC:
      ValueFromBool(value, use_ppc_);
      return true;
    case kSetUseProcess:
      ValueFromBool(value, use_process_);
      return true;
    case kSetList:
      // The buffer belongs to the set, so the pointer passed to ValueFromBlob outlives this call.
      // Each read of the list refills the same buffer.
      if (!list_text_) list_text_ = std::make_unique<TBuffer>();
      WriteList(*list_text_);
      ValueFromBlob(value, list_text_.get());
      return true;
    case kSetAction:
      ValueFromSmall(value, static_cast<int8_t>(action_));
      return true;
    case kSetFilterRoot:
      ValueFromStr(value, filter_root_);
      return true;
    case kSetFilterZODClass:
      ValueFromLong(value, filter_class_);
      return true;
    case kSetFilterLibelle:
      ValueFromStr(value, filter_label_);
      return true;
    case kSetFilterRessOnly:
      ValueFromBool(value, ress_only_);
      return true;
    case kSetFilterRessEnabled:
      ValueFromSmall(value, ress_enabled_);
      return true;
    default:
      return TNodMajor::GetChildValue(id, value);
  }
}

bool TNodSet::SetChildValue(int32_t id, const TZODValue& value) {
  auto store_text = [&](std::string& field, size_t cap) {
    std::string s = ValueAsStr(value);
    // Cut before the comparison: a 70-character title is stored as 63 characters, and writing it
    // again signals no change.
    s = CutText(s, cap);
    if (s != field) {
      field = s;
      ChildChanged(id);
    }
    return true;
  };
  auto store_bool = [&](bool& field) {
    bool b = ValueAsBool(value);
    if (b != field) {
      field = b;
      ChildChanged(id);
    }
    return true;
  };
  switch (id) {
    case kSetTitle:
      return store_text(title_, 63);
    case kSetUseIE:
      return store_bool(use_ie_);
    case kSetUsePPC:
      return store_bool(use_ppc_);
    case kSetUseProcess:
      return store_bool(use_process_);
    case kSetList: {
      // The old members go at once, but the new paths are only kept as bytes here;
      // ApplyPendingList resolves them at the next run stage. An empty or missing blob leaves the
      // set empty.
      Clear();
      pending_.reset();
      TBuffer* blob = ValueAsBuffer(value);
      if (blob != nullptr && blob->Size() > 0)
        pending_ = TBuffer::CreateFromBytes(blob->Data(), blob->Size());
      return true;
    }
    case kSetAdd:
    case kSetSub: {
      // Both Add and Sub resolve their path from the Add property, so a relative path means the
      // same node for either.
      TNod* from = ChildById(kSetAdd);
      std::string path = ValueAsStr(value);
      TNod* node = path.empty() ? nullptr : FindByPath(from != nullptr ? from : this, path);
      // A path that finds nothing still counts as handled; the set stays as it is.
      if (node == nullptr) return true;
      if (id == kSetAdd)
        AddMember(node);
      else
        RemoveMember(node);
      return true;
    }
    case kSetAction:
      WriteAction(ValueAsLong(value), ress_only_);
      return true;
    case kSetFilterRoot:
      return store_text(filter_root_, 127);
    case kSetFilterZODClass: {
      int32_t c = ValueAsLong(value);
      if (c != filter_class_) {
        filter_class_ = c;
        ChildChanged(id);
      }
      return true;
    }
    case kSetFilterLibelle:
      return store_text(filter_label_, 255);
    case kSetFilterRessOnly:
      return store_bool(ress_only_);
    case kSetFilterRessEnabled: {
      // Three states, with out-of-range input pulled in: 5 becomes 1 and -7 becomes -1. Matches
      // reads -1 as "either", 0 as disabled and 1 as enabled.
      int32_t e = std::clamp(ValueAsLong(value), -1, 1);
      if (e != ress_enabled_) {
        ress_enabled_ = static_cast<int8_t>(e);
        ChildChanged(id);
      }
      return true;
    }
    default:
      return TNodMajor::SetChildValue(id, value);
  }
}

void TNodSet::NodeChanged(TNod* node) {
  // Clear is a procedure without a value, so its trigger arrives here as a change of the child and
  // not through SetChildValue.
  if (node != nullptr && node->Parent() == this && node->Id() == kSetClear) Clear();
  TNodMajor::NodeChanged(node);
}

// Only subscribes; the node enters the list when MemberEvent gets kNodListenerAdded. With flatten_
// on, another set is replaced by its present members and later changes to that set are not
// followed. The result is false for null alone, so true does not mean that the node is new.
bool TNodSet::AddMember(TNod* node) {
  if (node == nullptr) return false;
  if (node->IsOfClass(ClassTNodSet) && flatten_) {
    auto* other = static_cast<TNodSet*>(node);
    if (other == this) return true;
    std::vector<TNod*> copy = other->members_;  // the members at this moment
    for (TNod* m : copy) m->Subscribe(Listener());
  } else {
    node->Subscribe(Listener());
  }
  return true;
}

// The reverse of AddMember: with flatten_ on, removing a set removes each node it holds at this
// moment, even one that was added here singly.
void TNodSet::RemoveMember(TNod* node) {
  if (node == nullptr) return;
  if (node->IsOfClass(ClassTNodSet) && flatten_) {
    auto* other = static_cast<TNodSet*>(node);
    if (other == this) return;
    std::vector<TNod*> copy = other->members_;
    for (TNod* m : copy) {
      m->Unsubscribe(Listener());
      // Called directly so that the node has left the list on return; a second gone event for the
      // same node does nothing, as MemberEvent finds it already erased.
      MemberEvent(m, kNodListenerGone);
    }
  } else {
    node->Unsubscribe(Listener());
    MemberEvent(node, kNodListenerGone);
  }
}

// The one place where members_ (the order) and member_set_ (the lookup) change membership; both
// must hold the same nodes. The lookup is updated first, and its answer filters out repeated added
// or gone events.
void TNodSet::MemberEvent(TNod* member, int kind) {
  switch (kind) {
    case kNodListenerAdded:
      if (member_set_.insert(member).second) {
        members_.push_back(member);
        Changed();
      }
      break;
    case kNodListenerGone: {
      if (member_set_.erase(member) == 0) break;
      // Searched from the end: clearing a set takes its members from the back.
      auto it = std::find(members_.rbegin(), members_.rend(), member);
      // A reverse iterator's base() points one element further on, so it is advanced by one first
      // to erase the element that was found.
      members_.erase(std::next(it).base());
      Changed();
      break;
    }
    case kNodChanged:
      MemberChanged(member);
      break;
    default:
      break;
  }
}

void TNodSet::AddMembersFromList(const std::vector<TNod*>& nodes) {
  for (TNod* n : nodes) AddMember(n);
}

void TNodSet::Clear() {
  uint32_t guard = 0;
  // Relies on MemberEvent removing the last node in each round; the guard ends the loop if the
  // list should fail to shrink.
  while (!members_.empty() && ++guard < kLoopCap) {
    TNod* m = members_.back();
    m->Unsubscribe(Listener());
    MemberEvent(m, kNodListenerGone);
  }
}

bool TNodSet::Contains(const TNod* node) const {
  return node != nullptr && member_set_.count(node) != 0;
}

// Positions count from 1; 0 and positions past the end give null.
TNod* TNodSet::Member(uint32_t position) const {
  return position >= 1 && position <= members_.size() ? members_[position - 1] : nullptr;
}

// Swaps the member with one neighbour; only the sign of "by" counts, so 5 moves it one place just
// as 1 does. In A, B, C, moving C by -1 gives A, C, B. Moving past either end, or a node that is
// no member, returns false.
bool TNodSet::MoveMember(TNod* member, int by) {
  auto it = std::find(members_.begin(), members_.end(), member);
  if (it == members_.end()) return false;
  size_t i = static_cast<size_t>(it - members_.begin());
  if ((by < 0 && i == 0) || (by > 0 && i + 1 >= members_.size()) || by == 0) return false;
  std::swap(members_[i], members_[by < 0 ? i - 1 : i + 1]);
  Changed();
  return true;
}

void TNodSet::WriteList(TBuffer& out) {
  out.Reset();
  for (TNod* m : members_) {
    // One line per member: the path, then what WriteMemberLine adds, then a carriage return.
    // ApplyPendingList ends the path at the first tab, so any added text has to start with one.
    out.AppendStr(m->GetPath());
    WriteMemberLine(m, out);
    out.AppendByte(13);
  }
}

void TNodSet::ApplyPendingList() {
  // Takes the list out of pending_ first, so it is applied once. The local owner keeps the bytes
  // alive for the views below.
  std::unique_ptr<TBuffer> list = std::move(pending_);
  if (!list) return;
  std::string_view text = list->View();
  uint32_t guard = 0;
  size_t start = 0;
  while (start < text.size() && ++guard < kLoopCap) {
    size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::string_view path = line.substr(0, line.find('\t'));
    // Tolerate a line feed after the carriage return of a text edited elsewhere.
    while (!path.empty() && (path.front() == '\n')) path.remove_prefix(1);
    if (path.empty()) continue;
    TNod* node = FindByPath(this, path);
    // A path that no longer finds a node is dropped. ReadMemberLine gets the whole line, path
    // included.
    if (node != nullptr && AddMember(node)) ReadMemberLine(node, line);
  }
}

// ---- searches

void TNodSet::WriteAction(int v, bool resources_only) {
  // The sign chooses the pace and the size chooses the action: -2 runs action 2 to its end in one
  // go, 2 runs it in steps. -1, 0 and 1 stop a running action, and values beyond 4 either way are
  // ignored.
  if (v < -4 || v > 4) return;
  int a = v < 0 ? -v : v;
  if (a <= 1) {
    StopAction();
    return;
  }
  RunAction(static_cast<uint8_t>(a), v < 0, resources_only);
}

// Refuses to start while another action runs. The first step is done inside this call, so a short
// search may be finished, or refused, by the time true is returned.
bool TNodSet::RunAction(uint8_t action, bool all_at_once, bool resources_only) {
  if (action_ > kSetActionRefused) return false;
  action_ = action;
  ChildChanged(kSetAction);
  if (ress_only_ != resources_only) {
    ress_only_ = resources_only;
    ChildChanged(kSetFilterRessOnly);
  }
  all_at_once_ = all_at_once;
  resume_path_.clear();
  step_count_ = 0;
  SearchStep(all_at_once);
  return true;
}

void TNodSet::StopAction() {
  if (action_ == kSetActionIdle) return;
  action_ = kSetActionIdle;
  ChildChanged(kSetAction);
}

// Does one slice of the search. Filters are read again at each step, so a filter edited during a
// long search applies to the nodes still to come.
void TNodSet::SearchStep(bool all_at_once) {
  if (action_ == kSetActionClear) {
    Clear();
    StopAction();
    return;
  }
  if (action_ != kSetActionAdd && action_ != kSetActionRemove) return;
  // Armed before the filters are prepared, so their cost counts towards the step's time.
  MsTimerArm(step_timer_, kStepMs);
  const TNodClass* cls = &ClassTNod;
  if (filter_class_ != 0) {
    cls = &NodClassById(static_cast<uint32_t>(filter_class_));
    // In a resource-only search the class must derive from the resource class. Otherwise the
    // filter is reset and the action ends as refused, which leaves it visible in the Action
    // property.
    if (ress_only_ && !NodClassInherits(cls, RessClass())) {
      filter_class_ = 0;
      ChildChanged(kSetFilterZODClass);
      action_ = kSetActionRefused;
      ChildChanged(kSetAction);
      return;
    }
  } else if (ress_only_) {
    cls = &RessClass();
  }
  // Resources are searched in the resource registry of this tree (the process root's child 15).
  TNod* registry = ProcessChildOf(*this, kProcessRESS);
  // Without a registry the search falls back to the whole tree, still limited to the resource
  // class.
  TNod* top = ress_only_ && registry != nullptr ? registry : Root();
  if (!filter_root_.empty()) {
    TNod* r = FindByPath(this, filter_root_);
    if (r != nullptr && ress_only_ && registry != nullptr && r != registry && !IsInside(r, registry)) {
      filter_root_.clear();
      ChildChanged(kSetFilterRoot);
      action_ = kSetActionRefused;
      ChildChanged(kSetAction);
      return;
    }
    // A filter root that finds no node leaves the default top in place.
    if (r != nullptr) top = r;
  }
  step_label_ = UpperCase(filter_label_);
  // The position is kept as a path and not a pointer, since the node may be freed between two
  // steps.
  TNod* node = resume_path_.empty() ? nullptr : FindByPath(this, resume_path_);
  // A resume point that is gone, of another class or outside the top restarts the search from the
  // top. Nodes met twice do no harm, as MemberEvent ignores duplicates.
  if (node == nullptr || !node->IsOfClass(*cls) || !IsInside(node, top))
    node = top->IsOfClass(*cls) ? top : NextInTreeOfClass(top, top, *cls);
  if (ress_only_) {
    auto read = [](TNodPropAttribSet* prop, TAttribSet& set, bool& use) {
      if (prop != nullptr) {
        set = prop->GetSet();
      } else {
        AttribSetClear(set);
      }
      use = !AttribSetIsEmpty(set);
    };
    read(filter_group_, step_groups_, use_groups_);
    read(filter_class_set_, step_classes_, use_classes_);
    read(filter_equipment_, step_equipments_, use_equipments_);
    // Without equipments there is nothing to filter by.
    if (EquipmentFolder() == nullptr || EquipmentFolder()->GetCount() <= 0) use_equipments_ = false;
  }
  ++step_count_;
  uint32_t guard = 0;
  while (node != nullptr && ++guard < kLoopCap) {
    // Fetched before the node is handled, so that the walk does not depend on what adding or
    // removing sets off.
    TNod* next = NextInTreeOfClass(node, top, *cls);
    // The set and everything below it are left out, so a search cannot make a set a member of
    // itself.
    if (node != this && !IsInside(node, this) && Matches(*node)) {
      if (action_ == kSetActionAdd)
        AddMember(node);
      else
        RemoveMember(node);
    }
    node = next;
    if (node == nullptr) break;
    // Tested after a node was handled, and the next node is the one saved, so each step gets at
    // least one node further.
    if (!all_at_once && MsTimerExpired(step_timer_)) {
      resume_path_ = node->GetPath();
      return;
    }
  }
  resume_path_.clear();
  StopAction();
}

// All active filters must agree. The label test is a search for part of the text without regard to
// case: "pump" finds "Main Pump 2". An empty label filter lets every node through.
bool TNodSet::Matches(TNod& node) {
  if (!step_label_.empty() && UpperCase(node.GetLabel()).find(step_label_) == std::string::npos) return false;
  if (!ress_only_) return true;
  TSetResourceFields fields;
  ReadSetResourceFields(node, fields);
  if (ress_enabled_ != -1 && fields.Enabled != (ress_enabled_ == 1)) return false;
  // Groups need one in common with the filter; class and equipment are single numbers that must be
  // in their sets.
  if (use_groups_ && !AttribSetIntersects(step_groups_, fields.Groups)) return false;
  if (use_classes_ && !AttribSetHas(step_classes_, static_cast<int16_t>(fields.ClassAttrib))) return false;
  if (use_equipments_ && !AttribSetHas(step_equipments_, static_cast<int16_t>(fields.EquipmentAttrib)))
    return false;
  return true;
}

// ---- export and import

void TNodSet::ExportCsv(TBuffer& out) {
  out.Reset();
  std::vector<std::string> fields = {"."};
  // The fields seen so far, upper-cased: a path names one field whatever its case.
  std::unordered_set<std::string> seen_fields = {"."};
  const TNodClass& script = RessScriptClass();
  const TNodClass& fnct = FnctClass();
  for (TNod* m : members_) {
    for (TNod* n = NodNextInTree(m, m, false); n != nullptr; n = NodNextInTree(n, m, false)) {
      if (n->IsOfClass(ClassTNodFolder)) continue;
      // IsReal guards the test: were the class not found, ClassTNod would stand in its place.
      if (IsReal(script) && FindAncestorOfClass(n, script) != nullptr) continue;
      // Finds the nearest function or resource above the node. If that is not the member, the node
      // belongs to something nested in it: with resource R inside member M, a property of R gives
      // no column for M.
      TNod* owner = IsReal(fnct) ? FindAncestorOfClass(n->Parent(), fnct) : nullptr;
      if (owner == nullptr) owner = FindAncestorOfClass(n->Parent(), RessClass());
      if (owner != nullptr && owner != m) continue;
      if (!IsValuePersistent(*n)) continue;
      std::string path = RelativePath(n, m);
      std::string folded = path;
      for (char& c : folded) c = UpCaseChar(c);
      // The first spelling seen becomes the header: ".Title" and ".TITLE" share one column.
      if (seen_fields.insert(std::move(folded)).second) fields.push_back(std::move(path));
    }
  }
  out.AppendStr("NodId;");
  for (const std::string& f : fields) {
    out.AppendStr(f);
    out.AppendByte(';');
  }
  out.AppendCRLF();
  fields.push_back(std::string());  // the empty field after the header's last ";"
  for (TNod* m : members_) {
    if (IsReal(script) && m->IsOfClass(script)) continue;
    out.AppendStr(UIntToStr10(static_cast<uint32_t>(m->Serial())));
    for (const std::string& f : fields) {
      // The separator comes before the value is looked up, so a missing node or a blob leaves an
      // empty field and later columns stay aligned, as in "12;5;;8;".
      out.AppendByte(';');
      if (f.empty()) continue;
      TNod* n = f == "." ? m : FindByPath(m, f);
      if (n == nullptr || IsBlob(*n)) continue;
      AppendField(out, GetAsText(*n));
    }
    out.AppendCRLF();
  }
}

// Each row names a node by serial number; the node is made a member and its fields are written to
// the paths in the header. Returns the number of rows whose node was found, even if some of their
// fields were skipped. Does nothing while the tree is loading.
int TNodSet::ImportCsv(std::string_view text, bool semicolon, int8_t user_level) {
  TNodTreeState* tree = TreeState();
  if ((tree != nullptr && tree->Loading) || text.empty()) return 0;
  const char sep = semicolon ? ';' : '\t';
  size_t end = text.find('\r');
  std::vector<std::string_view> header = Split(text.substr(0, end), sep);
  const TNodClass& groups = GroupSetClass();
  int found = 0;
  uint32_t guard = 0;
  // A text without a carriage return is a header alone, so no row is read.
  size_t start = end == std::string_view::npos ? text.size() : end + 1;
  while (start < text.size() && ++guard < kLoopCap) {
    end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> fields = Split(text.substr(start, end - start), sep);
    start = end + 1;
    // Dropping control characters removes the line feed that a CR LF ending leaves at the start of
    // the next row: "\n123" reads as 123, and a last lone line feed counts as an empty row.
    std::string serial_text;
    for (char c : fields[0])
      if (static_cast<uint8_t>(c) >= 32) serial_text.push_back(c);
    if (serial_text.empty()) continue;
    int32_t serial = StrToInt(serial_text);
    TNod* member = serial > 0 ? FindBySerial(Root(), serial) : nullptr;
    if (member == nullptr) continue;  // unknown serial number: skipped
    ++found;
    AddMember(member);
    // Stops at the shorter of row and header: extra fields have no path, and missing ones leave
    // their nodes unchanged.
    for (size_t i = 1; i < fields.size() && i < header.size(); ++i) {
      std::string_view path = header[i];
      if (path.empty()) continue;
      TNod* target = path == "." ? member : FindByPath(member, path);
      if (target == nullptr || IsBlob(*target)) continue;
      if (target->GetWriteLevel() > user_level) continue;  // the user may not write this node
      std::string value(fields[i]);
      // Undoes the replacement made by AppendField: "1,2" in the file is written to a group set as
      // "1;2".
      if (IsReal(groups) && target->IsOfClass(groups)) std::replace(value.begin(), value.end(), ',', ';');
      SetAsText(*target, value);
    }
  }
  return found;
}

// ---- TNodFolderSet

void TNodFolderSet::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
  if (stage == kNodStageCreate) TheSetFolder = this;
  if (stage == kNodStageStart)
    AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupParametering, 3, 0, 0, kTextMenuSets));
  if (stage == kNodStageStop) RemoveMenuEntriesOf(this);
  // Tests for itself, so a folder that stops late does not clear the pointer of a newer one.
  if (stage == kNodStageStop && TheSetFolder == this) TheSetFolder = nullptr;
}

TNodSet* TNodFolderSet::CreateSet(std::string_view title, const std::vector<TNod*>* nodes, bool use_ie) {
  std::string name = MakeFreeNumberedName("SET", 0);
  auto* set = static_cast<TNodSet*>(TNod::Create(ClassTNodSet, name, this));
  // The new set is started before its title and members are written, so it is already running when
  // they arrive. A null node list gives an empty set.
  set->RunStage(kNodStageStart);
  SetFlagged(*set, true);
  SetChildText(*set, kSetTitle, title);
  SetChildBoolean(*set, kSetUseIE, use_ie);
  if (nodes != nullptr) set->AddMembersFromList(*nodes);
  return set;
}

TNodSet* TNodFolderSet::DuplicateSet(TNodSet* set) {
  // Only sets that are direct children of this folder can be duplicated.
  if (set == nullptr || set->Parent() != this) return nullptr;
  std::string title = set->GetLabel() + "+";
  auto* copy = dynamic_cast<TNodSet*>(Duplicate(set, MakeFreeNumberedName("SET", 0)));
  if (copy == nullptr) return nullptr;
  MoveAfter(copy, set);
  SetChildText(*copy, kSetTitle, title);
  // A list written to the copy is only pending until its run stage; applying it here gives the
  // copy its members before it is returned.
  copy->ApplyPendingList();
  return copy;
}
