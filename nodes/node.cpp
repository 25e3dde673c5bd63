/*
 * Gives tree nodes their shared behaviour: creation and destruction, life-cycle stages, paths and
 * labels, and the spreading of changes. Create links a named node under its parent and runs the
 * creation stage, RunStage moves it on through its states, and Destroy takes it down in a fixed
 * order. Counters, serial numbers, clock and task list belong to the tree state reached through
 * the root, which may be absent. Changed acts according to the life-cycle state and the run flags,
 * which also protect the listener list during a walk. The name index and child array are caches of
 * the child list, kept in step by AttachChild and DetachChild.
 */
#include "nodes/node.h"
#include "nodes/values.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/fault.h"
#include "kernel/fields.h"
#include "kernel/hooks.h"
#include "kernel/texts.h"
#include "nodes/child_index.h"
#include "nodes/class_factory.h"
#include "nodes/page_hooks.h"
#include "nodes/paths.h"

// The root of the class tree has no parent class, so its descriptor is written out; TNod::Class() is below.
extern const TNodClass ClassTNod = {"TNod", nullptr, NodInfoDefault(0, 0), &NodNew<TNod>};

// Constant-initialised, so a static initialiser elsewhere can install a hook without this
// definition overwriting it later.
constinit TNodChangeLogHooks NodChangeLogHooks;

// ---- class descriptors

namespace {
constexpr int32_t kTextUnnamedClass = 972080;  // "Objet de type"
}  // namespace

// Classes are compared by descriptor address, so a class must have a single descriptor. The walk
// starts at cls itself: a class counts as inheriting from itself, and a null cls gives false.
bool NodClassInherits(const TNodClass* cls, const TNodClass& ancestor) {
  for (; cls != nullptr; cls = cls->Parent) {
    if (cls == &ancestor) return true;
  }
  return false;
}

std::string NodClassLabel(const TNodClass& cls) {
  if (cls.Info.NameText == 0) return std::string();
  return CutText(GetText(static_cast<int32_t>(cls.Info.NameText)), 63);
}

// A class without a name text is told apart by its number: class id 42 gives the stored text, a
// space and "42".
std::string NodClassCaption(const TNodClass& cls) {
  if (cls.Info.NameText != 0) return NodClassLabel(cls);
  return GetText(kTextUnnamedClass) + " " + std::to_string(cls.Info.ClassId);
}

uint8_t NodClassValueFamily(const TNodClass& cls) {
  return KindFamily(cls.Info.ValueKind);
}

// ---- creation and destruction

TNod::~TNod() {
  // Just the two look-up caches are freed here. Children and listeners must be gone already, which
  // Destroy sees to before it deletes the node.
  delete child_index_;
  delete child_array_;
}

namespace {
TNodChildWatch* ChildWatch = nullptr;
}  // namespace

// One watch serves all trees. The old one is returned so that a caller can put it back when its
// own work ends.
TNodChildWatch* SetNodChildWatch(TNodChildWatch* watch) {
  TNodChildWatch* old = ChildWatch;
  ChildWatch = watch;
  return old;
}

// ---- serial numbers

TNod* TNodTreeState::NodeBySerial(TNod& top, int32_t serial, bool& unsure) {
  unsure = false;
  if (!serials_indexed_) {
    // Set before the walk, because SerialAdded does nothing while the flag is false.
    serials_indexed_ = true;
    for (TNod* n = &top; n != nullptr; n = NodNextInTree(n, &top, false)) SerialAdded(*n);
  }
  auto it = serials_.find(serial);
  if (it == serials_.end()) return nullptr;
  // Two nodes numbered 7 give Count 2, hence unsure. If the one recorded first leaves, Count is 1
  // but Node is null, so the answer stays unsure until the entry is erased at zero.
  unsure = it->second.Count != 1 || it->second.Node == nullptr;
  return unsure ? nullptr : it->second.Node;
}

void TNodTreeState::SerialAdded(TNod& node) {
  // Serial 0 means "no number" and is not indexed; otherwise all unnumbered nodes would share one
  // entry.
  if (!serials_indexed_ || node.Serial() == 0) return;
  TSerialEntry& entry = serials_[node.Serial()];
  if (entry.Count++ == 0) entry.Node = &node;
}

void TNodTreeState::SerialRemoved(TNod& node) {
  // Finds the entry by the number the node carries now, so it has to run before that number is
  // changed.
  if (!serials_indexed_ || node.Serial() == 0) return;
  auto it = serials_.find(node.Serial());
  if (it == serials_.end()) return;
  if (--it->second.Count == 0) {
    serials_.erase(it);
  } else if (it->second.Node == &node) {
    // The entry does not know which other nodes carry the number, so it can name none of them.
    it->second.Node = nullptr;
  }
}

void TNod::SetSerial(int32_t serial) {
  TNodTreeState* tree = TreeState();
  // A load numbers every node before anything looks one up by its number: no index to keep then.
  const bool indexed = tree != nullptr && tree->SerialsIndexed();
  if (indexed) tree->SerialRemoved(*this);
  serial_ = serial;
  if (indexed) tree->SerialAdded(*this);
}

uint32_t NodPathChanges = 0;

void TNod::CountNode(TNodTreeState* tree, bool created) {
  ++NodPathChanges;
  if (tree == nullptr) return;
  if (created) {
    // Checked before the increment, so a refused node leaves the count as it was.
    if (tree->LiveNodeCount == UINT32_MAX) throw EKernelFault("node count overflow");
    ++tree->LiveNodeCount;
  } else if (tree->LiveNodeCount > 0) {
    --tree->LiveNodeCount;
  }
  ++tree->TreeChangeCount;  // a change stamp: it wraps
}

TNod* TNod::Create(const TNodClass& cls, std::string_view name, TNod* parent) {
  // A class without a creator cannot be instantiated, and this is found before anything has been
  // allocated or linked.
  if (cls.Creator == nullptr) throw EKernelFault(std::string("node class without creator: ") + cls.Name);
  TNod* node = cls.Creator(cls);
  // Needed before the next line, since TreeState goes through root_. A node without a parent is
  // its own root.
  node->root_ = parent != nullptr ? parent->root_ : node;
  TNodTreeState* tree = node->TreeState();
  if (parent == nullptr) {
    node->serial_ = 0;
    // A fresh tree starts at 1, while the branch below numbers nodes only from 2 up. Nodes created
    // here therefore keep serial 0 until something raises NextSerial above 1.
    if (tree != nullptr) tree->NextSerial = 1;
  } else if (tree != nullptr && !tree->Loading && tree->NextSerial > 1) {
    if (tree->NextSerial == INT32_MAX) throw EKernelFault("serial number overflow");
    node->serial_ = tree->NextSerial++;
    tree->SerialAdded(*node);
  }
  // Named before it knows its parent: no index of the parent holds it yet.
  node->SetName(name);
  node->parent_ = parent;
  if (tree != nullptr) node->change_stamp_ = tree->LocalTime;
  node->CountNode(tree, true);
  // Linked before the creation stage, so the node's own handler already finds its parent and
  // siblings. Conversely, ChildAdded and the parent's listeners see the child while it is still in
  // the new state.
  if (parent != nullptr) parent->AttachChild(node);
  node->CreateStage(tree);
  return node;
}

// The order matters. The node leaves the task list and stops first, its listeners hear "gone"
// while the children still exist, and the children are destroyed before the node's own free stage.
// Serial and count are settled last but before the delete, because for a top node the tree state
// is answered by the node itself. The pointer is invalid on return.
void TNod::Destroy() {
  SetCyclic(false);
  RunStage(kNodStageStop);
  DropListeners();
  DeleteChild(nullptr);
  RunStage(kNodStageFree);
  if (parent_ != nullptr) parent_->DetachChild(this);
  if (TNodTreeState* tree = TreeState()) tree->SerialRemoved(*this);
  CountNode(TreeState(), false);
  delete this;
}

void TNod::AttachChild(TNod* child) {
  ++NodPathChanges;
  // The remembered last child is used only if nothing follows it. Otherwise Link is given the head
  // of the list, and what it returns becomes the new head, which also covers an empty list.
  if (last_child_ != nullptr && last_child_->Next() == nullptr) {
    child->LinkAfter(last_child_);
  } else {
    first_child_ = static_cast<TNod*>(child->Link(first_child_, true));
  }
  last_child_ = child;
  child->parent_ = this;
  if (child_index_ != nullptr) child_index_->Add(*child);
  // The child was put at the end, so adding it at the end of the array keeps both in the same
  // order.
  if (child_array_ != nullptr) child_array_->push_back(child);
  // Watch, handler and listeners are told in that order, after the links and caches are complete,
  // so they may look the child up.
  if (ChildWatch != nullptr) ChildWatch->ChildLinked(*this, *child);
  ChildAdded(child);
  TellListeners(kNodChildAdded);
}

void TNod::DetachChild(TNod* child) {
  ++NodPathChanges;
  // The watch and ChildRemoved are called while the child is still linked; listeners hear of it
  // after it has left the list.
  if (ChildWatch != nullptr) ChildWatch->ChildUnlinking(*this, *child);
  ChildRemoved(child);
  // Prev is read before Unlink takes the child out. For an only child it is null, which sends the
  // next attach down the other branch.
  if (child == last_child_) last_child_ = static_cast<TNod*>(child->Prev());
  first_child_ = static_cast<TNod*>(child->Unlink(first_child_));
  if (child_index_ != nullptr) child_index_->Remove(*child);
  // Positions after the child would all shift, so the array is thrown away rather than repaired.
  DropChildArray();
  TellListeners(kNodChildRemoving);
}

void TNod::DropChildArray() {
  delete child_array_;
  child_array_ = nullptr;
}

bool TNod::DeleteChild(TNod* child) {
  if (child == nullptr) {
    // The head is read again at each turn because Destroy detaches the child and moves it. Keeping
    // a "next" pointer would be risky, as a handler may free siblings too.
    while (first_child_ != nullptr) {
      Prefetch(first_child_->NextSibling());
      first_child_->Destroy();
    }
    return true;
  }
  // A node with another parent is refused and left untouched.
  if (child->parent_ != this) return false;
  child->Destroy();
  return true;
}

uint32_t TNod::ChildCount() const {
  return first_child_ != nullptr ? static_cast<uint32_t>(first_child_->Count()) : 0;
}

const TNodChildIndex* TNod::ChildNameIndex() const {
  if (child_index_ != nullptr) return child_index_;
  int n = 0;
  // Counting stops at the threshold, so a long list is not walked to its end merely to decide.
  // Once built, the index is kept even if the number of children later falls below the threshold.
  for (TNod* child = first_child_; child != nullptr && n < kNodIndexedChildren; child = child->NextSibling())
    ++n;
  if (n < kNodIndexedChildren) return nullptr;
  child_index_ = new TNodChildIndex();
  for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) child_index_->Add(*child);
  return child_index_;
}

bool TNod::LeaveParentNameIndex() {
  return parent_ != nullptr && parent_->child_index_ != nullptr && parent_->child_index_->Remove(*this);
}

void TNod::JoinParentNameIndex() {
  if (parent_ != nullptr && parent_->child_index_ != nullptr) parent_->child_index_->Add(*this);
}

const TNodClass& TNod::Class() const {
  return ClassTNod;
}

const TNodClass& TNod::GetClass() const {
  return NodClassById(GetClassId());
}

// ---- life cycle

void TNod::RunStage(uint8_t stage) {
  switch (stage) {
    case kNodStageCreate:
      CreateStage(TreeState());
      return;
    case kNodStageStart:
      StartSubtree();
      return;
    case kNodStageRun:
      // The run stage is ignored in any state but running, so a late call on a stopped node does
      // nothing.
      if (state_ == kNodStateRunning) HandleStage(kNodStageRun);
      return;
    case kNodStageStop: {
      // A node that was created but not started gets no stop handler, and the walk does not go on
      // to its children.
      if (state_ != kNodStateStarting && state_ != kNodStateRunning && state_ != kNodStateModel) return;
      if (parent_ == nullptr) {
        // Raised by the top node before any handler runs, so all of them can see that the whole
        // tree is going down.
        if (TNodTreeState* tree = TreeState()) tree->Stopping = true;
      }
      // Set before the children and the handler run: from here SetCyclic refuses to schedule the
      // node and Subscribe refuses new listeners. Children handle the stop before their parent
      // does.
      state_ = kNodStateStopped;
      for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) {
        Prefetch(child->NextSibling());
        child->RunStage(kNodStageStop);
      }
      HandleStage(kNodStageStop);
      return;
    }
    case kNodStageFree: {
      // The freed state makes a second call harmless, and a node that did not pass the creation
      // stage has nothing to release.
      if (state_ == kNodStateNew || state_ == kNodStateFreed) return;
      // Nodes with a creation tag are left out of the change log, here as at creation.
      if (creation_tag_ == 0 && NodChangeLogHooks.Active()) NodChangeLogHooks.LogAction(*this, kNodLogDelete);
      state_ = kNodStateFreed;
      HandleStage(kNodStageFree);
      return;
    }
    case kNodStageModel: {
      // The start first brings the subtree to running. Then model spreads from the top down: a
      // child's own pass runs StartSubtree again, without a second start handler, and finds its
      // parent already in the model state.
      RunStage(kNodStageStart);
      state_ = kNodStateModel;
      for (TNod* child = first_child_; child != nullptr; child = child->NextSibling())
        child->RunStage(kNodStageModel);
      return;
    }
    case kNodStageClockChanged: {
      // Nodes below one that is not running are not reached. Here the parent handles the stage
      // before its children, the reverse of stop.
      if (state_ != kNodStateRunning) return;
      HandleStage(kNodStageClockChanged);
      for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) {
        child->RunStage(kNodStageClockChanged);
      }
      return;
    }
    default:
      return;
  }
}

void TNod::CreateStage(TNodTreeState* tree) {
  // Lets the creation handler run once, however often the stage is asked for.
  if (state_ != kNodStateNew) return;
  IdleHook();
  if (tree != nullptr) {
    // The tag goes to one node. With PendingTag 5 this node takes 5, and since it is cleared
    // before the handler runs, children made by that handler get 0 unless a new tag is set.
    creation_tag_ = tree->PendingTag;
    tree->PendingTag = 0;
  }
  state_ = kNodStateCreated;
  HandleStage(kNodStageCreate);
}

void TNod::StartSubtree() {
  IdleHook();
  // The handler runs on the first start only. A later call on a running node skips it but still
  // walks the children, which starts those added since.
  if (state_ == kNodStateCreated) {
    if (ChildWatch != nullptr) ChildWatch->UnstartedNodeChanged(*this);
    if (creation_tag_ == 0 && NodChangeLogHooks.Active()) NodChangeLogHooks.LogAction(*this, kNodLogCreate);
    state_ = kNodStateStarting;
    HandleStage(kNodStageStart);
  }
  // Tested again because the start handler may have changed the state, for instance by stopping
  // the node.
  if (state_ != kNodStateStarting && state_ != kNodStateRunning) return;
  if (parent_ != nullptr && parent_->state_ == kNodStateModel) state_ = kNodStateModel;
  for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) {
    Prefetch(child->NextSibling());
    child->StartSubtree();
  }
  // Running is reached after all children have been started. Until then Changed on this node
  // returns false, so a child's start does not set off its parent's notifications.
  if (state_ != kNodStateModel) state_ = kNodStateRunning;
}

void TNod::FreeLater(bool on) {
  // Being on the task list is what brings the node to the scheduler. Turning the mark off clears
  // the flag but leaves the node on that list.
  if (on) SetCyclic(true);
  PendingFree = on;
}

void TNod::SetCyclic(bool on) {
  TNodTreeState* tree = TreeState();
  if (tree == nullptr) return;
  // A stopped or freed node is taken off the list even when on is true, so a late request cannot
  // bring it back. Each accepted call also resets the run statistics and the timer.
  if (on && state_ != kNodStateStopped && state_ != kNodStateFreed) {
    LongestRun = 0;
    RunCount = 0;
    CycleTimer = 0xFFFF;
    tree->AddTask(*this);
  } else {
    tree->RemoveTask(*this);
  }
}

void TNod::SetNotifyMuted(bool on) {
  if (on) {
    run_flags_ |= kNodRunMuted;
  } else {
    run_flags_ &= static_cast<uint8_t>(~kNodRunMuted);
  }
}

// ---- base behaviour of the virtual operations

uint32_t TNod::GetClassId() const {
  return GetInfo().ClassId;
}
std::string TNod::GetName() const {
  return std::string();
}
void TNod::SetName(std::string_view) {}
TNodInfo TNod::GetInfo() const {
  return Class().Info;
}
bool TNod::IsSystemOwned() const {
  return creation_tag_ != 0 || GetInfo().SystemOnly;
}
uint32_t TNod::GetIconPos() const {
  return GetInfo().Icon;
}
uint32_t TNod::GetTypeTextPos() const {
  return GetInfo().NameText;
}

std::string TNod::GetLabel() const {
  TNod* linked = GetLinkedNode();
  if (linked != nullptr) {
    TZODValue v;
    // A linked node whose value cannot be read gives an empty label; the path is used only when
    // there is no link.
    std::string text = linked->GetValue(v) ? ValueAsStr(v) : std::string();
    return CutText(text, 63);
  }
  return CutText(GetPath(), 63);
}

TNod* TNod::GetLinkedNode() const {
  return nullptr;
}
bool TNod::IsAvailable() const {
  return true;
}
void TNod::ChildAdded(TNod*) {}
void TNod::ChildRemoved(TNod*) {}
std::string TNod::GetChildName(int32_t) const {
  return std::string();
}

std::string TNod::GetChildLabel(int32_t id) const {
  TNod* child = ChildById(id);
  if (child == nullptr) return "?";
  return CutText(GetLabel() + "." + child->GetName(), 255);
}

bool TNod::GetChildValue(int32_t, TZODValue&) {
  return false;
}
bool TNod::SetChildValue(int32_t, const TZODValue&) {
  return false;
}
void TNod::AfterDuplicate(TNod*) {}
void TNod::NodeChanged(TNod*) {}
bool TNod::GetStoredValue(TZODValue& value) {
  return GetValueIfStored(value);
}
bool TNod::GetValue(TZODValue&) {
  return false;
}

bool TNod::SetValueFromLink(TNod* source, const TZODValue& value) {
  // Without a source the call counts as done and the value stays as it is.
  if (source != nullptr) return SetValue(value);
  return true;
}

bool TNod::SetValue(const TZODValue&) {
  return false;
}

int8_t TNod::GetReadLevel() const {
  // -1 means "inherit". With -1 here and at the parent and 2 at the grandparent, the base answer
  // is 2; if nothing is set up to the top, it is 4.
  if (read_level_ != -1) return read_level_;
  return parent_ != nullptr ? parent_->GetReadLevel() : 4;
}

int8_t TNod::GetWriteLevel() const {
  if (write_level_ != -1) return write_level_;
  // Asks for the level meant for children, so a parent can restrict its own value without
  // restricting what lies below it.
  return parent_ != nullptr ? parent_->GetChildWriteLevel() : 4;
}

// The default page is written by the web page kit; a node without it has no page.
void TNod::WritePage() {
  NodPageHooks.DefaultPage(*this);
}
bool TNod::WriteValueHtml(bool) {
  return false;
}
std::string TNod::GetMenuScript() {
  return std::string();
}

// The node's control in a synoptic view: the default answer of the synoptic views.
void TNod::AnswerActorCall(TActorCall& call) {
  NodPageHooks.ActorAnswer(*this, call);
}

bool TNod::GetStatusTexts(std::string& text1, std::string& text2) {
  text1.clear();
  text2.clear();
  return false;
}

uint32_t TNod::GetValueSize() {
  TZODValue v;
  // The size is found by reading the value, so this costs a full GetValue; an unreadable value
  // counts as 0.
  return GetValue(v) ? ValueSize(v) : 0;
}

bool TNod::HasAttributes() const {
  return false;
}

// ---- values and paths used by the base operations

bool TNod::SetLinkedNodeText(std::string_view text) {
  TNod* linked = GetLinkedNode();
  if (linked == nullptr) return false;
  TZODValue v;
  ValueFromStr(v, text);
  return linked->SetValue(v);
}

std::string TNod::GetPath() const {
  TPathBlock block;
  // Copied into a string because the view points into the local block.
  return std::string(PathView(block));
}

std::string_view TNod::PathView(TPathBlock& path_block) const {
  if (parent_ == nullptr) {
    // A top node's name is returned whole: neither the "." rule nor the cut to 127 applies.
    path_block.Long = GetName();
    return path_block.Long;
  }
  // Written from its end backwards into one block, each name read without a copy when its node keeps it;
  // a path too long for the block is made level by level.
  constexpr size_t kBlock = sizeof path_block.Bytes;
  char* const block = path_block.Bytes;
  size_t begin = kBlock;
  std::string scratch;
  auto prepend = [&](std::string_view text) {
    // Refuses before moving begin, so the text already written stays intact.
    if (text.size() > begin) return false;
    begin -= text.size();
    if (!text.empty()) std::memcpy(block + begin, text.data(), text.size());
    return true;
  };
  // For a root ":" with "Plant" and "Pump" below it, begin goes from 1024 to 1020 for "Pump", 1019
  // for the dot, 1014 for "Plant" and 1013 for ":", which gives the 11 characters ":Plant.Pump".
  for (const TNod* n = this; n != nullptr; n = n->parent_) {
    // The top's name as it answers it (the root's ":" is not the name it keeps).
    if (n->parent_ == nullptr) scratch = n->GetName();
    // The view may point into scratch, which the next level overwrites; prepend copies the bytes
    // before that happens.
    const std::string_view name = n->parent_ == nullptr ? std::string_view(scratch) : n->NameView(scratch);
    // Names at the bottom that are empty leave no "." behind them; the top's name ":" none before the path.
    const bool dot = n->parent_ == nullptr ? name != ":" : begin != kBlock;
    // Writing backwards, the dot that follows a name has to go in before the name.
    if ((dot && !prepend(".")) || !prepend(name)) {
      path_block.Long = GetPathLevelByLevel();
      return path_block.Long;
    }
  }
  // The cut keeps the start of the path: of 200 characters the first 127 remain, and the lowest
  // names are lost.
  return std::string_view(block + begin, std::min<size_t>(kBlock - begin, 127));
}

std::string TNod::GetPathLevelByLevel() const {
  std::string path;
  for (const TNod* n = this; n != nullptr; n = n->parent_) {
    std::string name = n->GetName();
    if (n->parent_ == nullptr) {
      // The top of the tree: a root named ":" is written without the ".".
      path = (name == ":" ? name : name + ".") + path;
    } else {
      // Has to match the dot rule of PathView: empty names at the bottom add no dot, while an
      // empty name in the middle does, as in "a..b".
      path = path.empty() ? name : name + "." + path;
    }
  }
  return CutText(path, 127);
}

// ---- change notification

bool TNod::Changed() {
  // Comes before the mute test, so a muted node is marked too. The watch hears of the first change
  // only, until ForgetUnstartedChange clears the mark.
  if (state_ == kNodStateCreated && !(run_flags_ & kNodRunChangedUnstarted)) {
    run_flags_ |= kNodRunChangedUnstarted;
    if (ChildWatch != nullptr) ChildWatch->UnstartedNodeChanged(*this);
  }
  // The notifying flag stops recursion: a handler or listener that changes the node again gets
  // false here instead of starting a second round.
  if (run_flags_ & (kNodRunNotifying | kNodRunMuted)) return false;
  // The tree's state is asked for only where it is used: a load sets its created nodes without it.
  if (state_ == kNodStateRunning) {
    run_flags_ |= kNodRunNotifying;
    if (TNodTreeState* tree = TreeState()) change_stamp_ = tree->LocalTime;
    int32_t id = id_;
    // The id is 0 while the node's own handler runs, which tells it apart from a child's change. A
    // node with id 12 shows 0 to itself and 12 to its parent.
    id_ = 0;
    NodeChanged(this);
    id_ = id;
    if (parent_ != nullptr) parent_->NodeChanged(this);
    TellListeners(kNodChanged);
    if (NodChangeLogHooks.Active()) NodChangeLogHooks.LogAction(*this, kNodLogModify);
    run_flags_ &= static_cast<uint8_t>(~kNodRunNotifying);
    return true;
  }
  // In a model subtree neither the node's nor the parent's NodeChanged runs; the change is posted
  // to the tree and told to listeners.
  if (state_ == kNodStateModel) {
    run_flags_ |= kNodRunNotifying;
    if (TNodTreeState* tree = TreeState()) {
      change_stamp_ = tree->LocalTime;
      tree->PostChange(*this);
    }
    TellListeners(kNodChanged);
    run_flags_ &= static_cast<uint8_t>(~kNodRunNotifying);
    return true;
  }
  return false;
}

bool TNod::ForceChanged() {
  bool was_notifying = (run_flags_ & kNodRunNotifying) != 0;
  // Lets a call made from inside a notification through, though muting still blocks it. Changed
  // clears the flag when it ends, so it is set again for the outer round, whose listener walk
  // relies on it in Unsubscribe.
  run_flags_ &= static_cast<uint8_t>(~kNodRunNotifying);
  bool result = Changed();
  if (was_notifying) run_flags_ |= kNodRunNotifying;
  return result;
}

void TNod::ChildChanged(int32_t id) {
  TNod* child = ChildById(id);
  if (child != nullptr) child->Changed();
}

void TNod::SimulateChildChange(int32_t id) {
  if (id == 0) {
    // Uses the same id 0 convention as Changed, but runs this node's handler alone: no stamp,
    // parent, listener or log.
    int32_t own = id_;
    id_ = 0;
    NodeChanged(this);
    id_ = own;
    return;
  }
  TNod* child = ChildById(id);
  if (child != nullptr) NodeChanged(child);
}

// Calls every listener with the kind, first to last. The walk re-reads the list at every step: a listener
// may unsubscribe (its slot is emptied in place) or the list may disappear, which ends the walk.
void TNod::TellEachListener(int kind) {
  for (uint32_t i = 1; listeners_ != nullptr && i <= listeners_->Count(); ++i) {
    TMethod m = listeners_->Get(i);
    if (!m.IsEmpty()) TNodListener{m}(this, kind);
  }
}

bool TNod::AnyListener() const {
  if (listeners_ == nullptr) return false;
  for (uint32_t i = 1; i <= listeners_->Count(); ++i) {
    // Slots emptied during a notification still count as positions, so a list with a non-zero
    // Count may hold no listener.
    if (!listeners_->Get(i).IsEmpty()) return true;
  }
  return false;
}

bool TNod::Subscribe(const TNodListener& listener) {
  // A stopped node takes no new listeners, so none can join while it is being taken down.
  if (listener.IsEmpty() || state_ == kNodStateStopped) return false;
  if (listeners_ == nullptr) listeners_ = new TMethodeList();
  if (listeners_->Contains(listener.Method())) return false;
  if (!listeners_->Add(listener.Method())) return false;
  // Called for the new listener alone; the others are not told.
  listener(this, kNodListenerAdded);
  return true;
}

bool TNod::Unsubscribe(const TNodListener& listener) {
  if (listeners_ == nullptr || listener.IsEmpty() || !listeners_->Contains(listener.Method())) return false;
  // During a notification the slot is only emptied, so the running walk neither skips nor repeats anyone.
  if (run_flags_ & kNodRunNotifying) {
    listeners_->Remove(listener.Method());
  } else {
    listeners_->Delete(true, listener.Method());
  }
  // May free the list in the middle of a walk; TellEachListener tests the pointer again at each
  // step for this reason.
  if (!AnyListener()) {
    delete listeners_;
    listeners_ = nullptr;
  }
  listener(this, kNodListenerGone);
  return true;
}

void TNod::DropListeners() {
  TMethodeList* list = listeners_;
  if (list == nullptr) return;
  // Detached first: a listener that unsubscribes while it hears "gone" finds nothing to remove.
  listeners_ = nullptr;
  // Goes from last to first, with positions counted from 1, so the unsigned counter ends the loop
  // at 0.
  for (uint32_t i = list->Count(); i >= 1; --i) {
    TMethod m = list->Get(i);
    if (!m.IsEmpty()) TNodListener{m}(this, kNodListenerGone);
  }
  delete list;
}

TNodListener TNod::GetListener(uint32_t position) const {
  if (listeners_ == nullptr) return TNodListener();
  return TNodListener(listeners_->Get(position));
}

uint32_t TNod::ListenerCount() const {
  uint32_t n = 0;
  if (listeners_ == nullptr) return 0;
  for (uint32_t i = 1; i <= listeners_->Count(); ++i) {
    // Emptied slots are left out, so the result is no upper bound for GetListener: with the middle
    // one of three emptied it is 2, yet position 3 is still in use.
    if (!listeners_->Get(i).IsEmpty()) ++n;
  }
  return n;
}

namespace {
// Code addresses of listeners bound to member functions of node classes, with the conversion of their
// object half back to the node. Filled once per member function by TNod::NodeListener.
struct TNodeListenerCode {
  TMethod::Code Code;
  // The object half is an untyped pointer to the class that declares the function, so turning it
  // into a TNod needs that class's own cast.
  TNod* (*ToNode)(void*);
};
std::vector<TNodeListenerCode>& NodeListenerCodes() {
  // Built on first use, so registration works even during static initialisation.
  static std::vector<TNodeListenerCode> codes;
  return codes;
}
}  // namespace

void TNod::RegisterNodeListenerCode(TMethod::Code code, TNod* (*to_node)(void*)) {
  NodeListenerCodes().push_back({code, to_node});
}

TNod* TNod::NodeOfListener(const TMethod& m) {
  if (m.IsEmpty()) return nullptr;
  for (const TNodeListenerCode& entry : NodeListenerCodes()) {
    // The code address alone identifies the entry; a listener whose code was not registered gives
    // null below.
    if (entry.Code == m.CodeAddress()) return entry.ToNode(m.Object());
  }
  return nullptr;
}

bool TNod::NextListenerOfClass(const TNodClass& cls, TNod*& node) {
  node = nullptr;
  while (listeners_ != nullptr && listener_cursor_ < listeners_->Count()) {
    // Moved on before the test, so the next call resumes behind the match: a hit in slot 3 leaves
    // the cursor at 3 and the search goes on at 4. The position stays in the node, so a new walk
    // needs ResetListenerCursor first.
    ++listener_cursor_;
    TNod* candidate = NodeOfListener(listeners_->Get(listener_cursor_));
    if (candidate != nullptr && candidate->IsOfClass(cls)) {
      node = candidate;
      return true;
    }
  }
  return false;
}
