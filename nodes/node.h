// TNod: the base class of every node of the object tree. A node has its place in the tree (parent, ordered
// children linked through their sibling links, a child id), persistent flags, a life-cycle state driven by
// numbered stages, user levels, a serial number, a unit code, and change notification to itself, its parent
// and any number of listeners.
//
// Nodes are never constructed directly: TNod::Create makes a node of a class under a parent, names it and
// gives it the creation stage; TNod::Destroy runs the stop and free stages, frees the children and the node.
// A node owns its children. Observers hold raw pointers and drop them on the "gone" notification (kind 1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "kernel/hook.h"
#include "kernel/lists.h"
#include "kernel/method.h"
#include "kernel/object_queue.h"
#include "kernel/zod.h"
#include "nodes/node_class.h"
#include "nodes/node_pool.h"

class TNod;
class TNodChildIndex;
class TUserAccount;  // nodes/users.h
struct TActorCall;   // actor-call record of the synoptic views

// Room for a path written without an allocation (TNod::PathView): a path is formed in the bytes; one
// longer than they hold is formed in Long.
struct TPathBlock {
  char Bytes[1024];
  std::string Long;
};

// The range of a numeric child (TNod::GetChildRange), and one row of an owner's table of them.
struct TChildRange {
  double Min = 0;
  double Max = 0;
};
struct TChildRangeRow {
  int32_t Id = 0;
  double Min = 0;
  double Max = 0;
};
// The row of `rows` for the child id, copied into `range`; false when the table has none.
template <size_t N>
bool FindChildRange(const TChildRangeRow (&rows)[N], int32_t id, TChildRange& range) {
  for (const TChildRangeRow& row : rows) {
    if (row.Id != id) continue;
    range = {row.Min, row.Max};
    return true;
  }
  return false;
}

// Node flags (stored with the node).
enum : uint8_t {
  kNodPersistent = 0x01,     // the node and its subtree are saved with the configuration
  kNodBuiltIn = 0x02,        // declared by its owner; never moved
  kNodCarried4 = 0x04,       // carried and stored only
  kNodCarried8 = 0x08,       // carried and stored; a built-in node takes it back from the stored record
  kNodValueReadable = 0x10,  // the value is shown and (with kNodValuePersistent) saved
  kNodValuePersistent = 0x20,
  kNodMarked = 0x40,
  kNodRecordBit = 0x80,  // set in every stored record
  kNodNewFlags = 0xB5,
  // The usual flags of a child a class declares: persistent, built in, readable, in every record...
  kNodDeclared = 0xB7,                      // ...with its value saved
  kNodDeclaredValueNotSaved = 0x97,         // ...its value not saved
  kNodDeclaredCarried = 0xBF,               // ...with its value saved, taken back from the stored record
  kNodDeclaredCarriedValueNotSaved = 0x9F,  // ...its value not saved, taken back from the stored record
};

// Life-cycle states.
enum : uint8_t {
  kNodStateNew = 0,
  kNodStateCreated = 1,
  kNodStateStarting = 2,
  kNodStateRunning = 3,
  kNodStateStopped = 4,
  kNodStateFreed = 5,
  kNodStateModel = 6,
};

// Stages.
enum : uint8_t {
  kNodStageCreate = 1,
  kNodStageStart = 2,
  kNodStageRun = 3,
  kNodStageStop = 4,
  kNodStageFree = 5,
  kNodStageModel = 6,
  kNodStageClockChanged = 7,
};

// Run flags.
enum : uint8_t {
  kNodRunNotifying = 0x02,
  kNodRunMuted = 0x04,
  kNodRunChangedUnstarted = 0x08,  // Changed() was called while the node was created and not yet started
};

// Listener notification kinds.
enum : int {
  kNodListenerAdded = 0,
  kNodListenerGone = 1,  // the listener was removed, or the node goes away
  kNodChanged = 2,
  kNodChildAdded = 3,
  kNodChildRemoving = 4,
};

// A listener: a method called with (node, kind).
using TNodListener = TMethodOf<void(TNod*, int)>;

// Told of every node linked under a parent or unlinked from it, in any tree, while it is installed
// (SetNodChildWatch). The loader of stored trees keeps its indexes of child lists with it, since setting a
// value may create or free other children while a load runs.
class TNodChildWatch {
 public:
  virtual void ChildLinked(TNod& parent, TNod& child) = 0;
  virtual void ChildUnlinking(TNod& parent, TNod& child) = 0;
  // A node that is created and not started yet leaves the state its last setter left it in: its value
  // changes while it carries no change mark (TNod::ChangedUnstarted), or it is started. The loader learns
  // so of the nodes whose second pass it left out.
  virtual void UnstartedNodeChanged(TNod& node) = 0;

 protected:
  ~TNodChildWatch() = default;
};
// Installs the watch (nullptr: none) and answers the one it replaces.
TNodChildWatch* SetNodChildWatch(TNodChildWatch* watch);

// Changes, in any tree, that can change which node a path finds: a node created, destroyed, attached,
// detached, renamed or moved among its siblings. A holder of a node found by a path keeps it while the
// count has not moved (it wraps).
extern uint32_t NodPathChanges;

// Tree-wide state and services kept by the root of a tree. The top node of a tree answers it through
// TNod::Tree(); a tree whose top answers none (a bare folder used as the top in tools and tests) has no
// counters, serial numbers, clock, task list or event callback, and everything else works the same.
class TNodTreeState {
 public:
  virtual ~TNodTreeState() = default;

  uint32_t LiveNodeCount = 0;    // nodes of the tree in existence, the top included
  uint32_t TreeChangeCount = 0;  // incremented at every creation and destruction
  int32_t NextSerial = 0;        // next serial number to give
  int32_t PendingTag = 0;        // creation tag handed to the next node that passes stage 1
  uint32_t LocalTime = 0;        // current local time of the tree, seconds since 2000
  bool Loading = false;          // a configuration is being loaded
  bool Saving = false;           // a configuration is being saved
  bool Stopping = false;         // the tree is being stopped

  // Task list of the scheduler: adds the node unless present, or empties its slot.
  virtual void AddTask(TNod& node) { (void)node; }
  virtual void RemoveTask(TNod& node) { (void)node; }
  // The cycle timer of a node in the task list was armed or stopped (SetCyclePeriod).
  virtual void TaskTimerChanged(TNod& node) { (void)node; }
  // A node of a model subtree changed (event 9 to the event callback).
  virtual void PostChange(TNod& node) { (void)node; }

  // The nodes of the tree by serial number, built at the first look-up and kept from then on.
  // NodeBySerial answers the one node carrying the number (nullptr: none), or sets unsure when several do
  // (or one whose node the index lost): the caller then walks the tree.
  TNod* NodeBySerial(TNod& top, int32_t serial, bool& unsure);
  // Whether that index is built (until then a node's number changes without it).
  bool SerialsIndexed() const { return serials_indexed_; }
  void SerialAdded(TNod& node);
  void SerialRemoved(TNod& node);

 private:
  struct TSerialEntry {
    TNod* Node = nullptr;  // nullptr when several nodes carried the number and that one went
    uint32_t Count = 0;    // nodes of the tree carrying the number
  };
  bool serials_indexed_ = false;
  std::unordered_map<int32_t, TSerialEntry> serials_;
};

class TNod : public TObjQueue {
 public:
  // The one way to make a node: a node of the class under the parent (nullptr: the top of a new tree),
  // named, counted, linked at the end of the parent's children and given the creation stage.
  static TNod* Create(const TNodClass& cls, std::string_view name, TNod* parent);
  // Nodes live in the node pool (nodes/node_pool.h).
  static void* operator new(std::size_t size) { return NodPoolAlloc(size); }
  static void operator delete(void* block, std::size_t size) { NodPoolFree(block, size); }
  // Stops the node, tells its listeners it goes away, frees its children, frees it and unlinks it.
  void Destroy();

  // ---- class
  virtual const TNodClass& Class() const;
  // True when the node's class is cls or descends from it. The node's own class is tested here, without a
  // call: most tests ask for the class the node has (a request tests every register it serves).
  bool IsOfClass(const TNodClass& cls) const {
    const TNodClass& own = Class();
    return &own == &cls || NodClassInherits(own.Parent, cls);
  }
  // The factory's class for the node's class id.
  const TNodClass& GetClass() const;

  // ---- tree
  TNod* Root() const { return root_; }
  TNod* Parent() const { return parent_; }
  TNod* FirstChild() const { return first_child_; }
  TNod* NextSibling() const { return static_cast<TNod*>(Next()); }
  TNod* PrevSibling() const { return static_cast<TNod*>(Prev()); }
  // Asks the processor to fetch a node (nothing for nullptr): its common part and the line after it, where
  // a variable keeps its value (see NodPoolPrefetch).
  static void Prefetch(const TNod* node) { NodPoolPrefetch(node, sizeof(TNod) + 64); }
  // Tree-wide state of the node's tree, nullptr when its top keeps none.
  TNodTreeState* TreeState() const { return root_->Tree(); }
  // Answered by the top of a tree that keeps tree-wide state.
  virtual TNodTreeState* Tree() { return nullptr; }

  // ---- fields
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  uint8_t GetRecordFlags() const { return flags_ | kNodRecordBit; }
  void MakeTransient() { flags_ &= static_cast<uint8_t>(~kNodPersistent); }
  uint8_t State() const { return state_; }
  uint8_t RunFlags() const { return run_flags_; }
  int32_t Id() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  int32_t CreationTag() const { return creation_tag_; }
  void SetCreationTag(int32_t tag) { creation_tag_ = tag; }
  int32_t Serial() const { return serial_; }
  void SetSerial(int32_t serial);
  int32_t Unit() const { return unit_; }
  void SetUnit(int32_t unit) { unit_ = unit; }
  int16_t AuxAttribute() const { return aux_attribute_; }
  void SetAuxAttribute(int16_t attribute) { aux_attribute_ = attribute; }
  uint32_t ChangeStamp() const { return change_stamp_; }
  // The time of the last change, local seconds since 2000 (TNodRoot::StampLoadedTree sets it).
  void SetChangeStamp(uint32_t local) { change_stamp_ = local; }
  int8_t ReadLevel() const { return read_level_; }
  int8_t WriteLevel() const { return write_level_; }
  void SetReadLevel(int8_t level) { read_level_ = level; }
  void SetWriteLevel(int8_t level) { write_level_ = level; }
  void SetNotifyMuted(bool on);
  // Whether Changed() was called while the node was created and not yet started, since the last
  // ForgetUnstartedChange: a load sets again, in its second pass, only the values something changed after
  // its first pass set them.
  bool ChangedUnstarted() const { return (run_flags_ & kNodRunChangedUnstarted) != 0; }
  void ForgetUnstartedChange() { run_flags_ &= static_cast<uint8_t>(~kNodRunChangedUnstarted); }
  // Sets that change mark before a change the caller makes itself (a load setting a node its record's
  // value), so that the child watch hears of the changes others make, not of this one.
  void MarkUnstartedChange() {
    if (state_ == kNodStateCreated) run_flags_ |= kNodRunChangedUnstarted;
  }

  // ---- life cycle
  void RunStage(uint8_t stage);
  // Marks (or unmarks) the node for deferred freeing by the scheduler.
  void FreeLater(bool on);
  // Task list membership (scheduler).
  void SetCyclic(bool on);

  // ---- virtual operations (in slot order)
  virtual uint32_t GetClassId() const;
  virtual std::string GetName() const;
  virtual void SetName(std::string_view name);
  // Nothing at the base: a class's own HandleStage calls it first without a call being made.
  virtual void HandleStage(uint8_t stage) { (void)stage; }
  virtual TNodInfo GetInfo() const;
  std::string GetAuxText() const { return std::string(); }
  virtual bool IsSystemOwned() const;
  virtual uint32_t GetIconPos() const;
  virtual uint32_t GetTypeTextPos() const;
  virtual std::string GetLabel() const;
  virtual TNod* GetLinkedNode() const;
  virtual bool IsAvailable() const;
  virtual void ChildAdded(TNod* child);
  virtual void ChildRemoved(TNod* child);
  virtual std::string GetChildName(int32_t id) const;
  virtual std::string GetChildLabel(int32_t id) const;
  virtual bool GetChildValue(int32_t id, TZODValue& value);
  virtual bool SetChildValue(int32_t id, const TZODValue& value);
  virtual void AfterDuplicate(TNod* source);
  virtual void NodeChanged(TNod* node);
  virtual bool GetStoredValue(TZODValue& value);
  virtual bool GetValue(TZODValue& value);
  virtual bool SetValueFromLink(TNod* source, const TZODValue& value);
  virtual bool SetValue(const TZODValue& value);
  virtual int8_t GetReadLevel() const;
  virtual int8_t GetWriteLevel() const;
  // The write level that children without a level of their own inherit: the node's own write level unless a
  // class keeps its own value stricter than its settings.
  virtual int8_t GetChildWriteLevel() const { return GetWriteLevel(); }
  virtual void WritePage();
  virtual bool WriteValueHtml(bool edit);
  virtual std::string GetMenuScript();
  virtual void AnswerActorCall(TActorCall& call);
  virtual bool GetStatusTexts(std::string& text1, std::string& text2);
  virtual uint32_t GetValueSize();
  virtual bool HasAttributes() const;
  // The name without a copy when the node keeps it itself and changes it only through SetName (which then
  // keeps the parent's name index current); false when the name is worked out on each call. A class that
  // works its name out in GetName answers false.
  virtual bool KeptName(std::string_view& name) const {
    (void)name;
    return false;
  }
  // The user account the node is (a user class answers itself), nullptr for every other node: a virtual
  // call instead of a cast through the type information, for the look-ups every logged-in request makes.
  virtual TUserAccount* UserAccount() { return nullptr; }
  // The range a numeric child keeps its value in: a value set outside it is brought to the nearer end (or
  // refused) by the owner's SetChildValue. Pages write it beside the child's field, so that a person sees
  // the range before typing. False for a child without one. An owner answers from a table of its own:
  //   static constexpr TChildRangeRow kRanges[] = {{kMyDelay, 0, 3600}};
  //   bool GetChildRange(int32_t id, TChildRange& r) const override { return FindChildRange(kRanges, id, r);
  //   }
  virtual bool GetChildRange(int32_t id, TChildRange& range) const {
    (void)id;
    (void)range;
    return false;
  }
  // GetName's answer read in place without a copy, for a node that works its name out from something that
  // outlives the call (a property's declared name text); false when it cannot. Unlike KeptName it promises
  // nothing about renames: name indexes still treat the node as one that works its name out.
  virtual bool NameInPlace(std::string_view& name) const {
    (void)name;
    return false;
  }
  // The name: the kept one or the one read in place without a copy, else GetName's answer held in scratch.
  std::string_view NameView(std::string& scratch) const {
    std::string_view name;
    if (KeptName(name) || NameInPlace(name)) return name;
    scratch = GetName();
    return scratch;
  }

  // ---- change notification and listeners
  bool Changed();
  bool ForceChanged();
  void ChildChanged(int32_t id);
  void SimulateChildChange(int32_t id);
  bool Subscribe(const TNodListener& listener);
  bool Unsubscribe(const TNodListener& listener);
  void DropListeners();
  TNodListener GetListener(uint32_t position) const;
  uint32_t ListenerCount() const;
  void ResetListenerCursor() { listener_cursor_ = 0; }
  // The position of that walk, for a caller that keeps its own place in the list from one call to the next
  // while others may walk it meanwhile.
  uint32_t ListenerCursor() const { return listener_cursor_; }
  void SetListenerCursor(uint32_t position) { listener_cursor_ = position; }
  // Steps through the listeners whose object is a node of the class (bound with NodeListener).
  bool NextListenerOfClass(const TNodClass& cls, TNod*& node);
  // A listener bound to a member function of a node class; such listeners are found again by
  // NextListenerOfClass.
  template <auto Fn, class C>
  static TNodListener NodeListener(C* node);

  // ---- values and labels used by the base operations
  // The value, when it is readable and, while the tree is being saved, persistent. Inline, and only a value
  // that is not persistent asks whether the tree is being saved: a save reads every node's value.
  bool GetValueIfStored(TZODValue& value) {
    if (!(flags_ & kNodValueReadable)) return false;
    if (!(flags_ & kNodValuePersistent)) {
      const TNodTreeState* tree = TreeState();
      if (tree != nullptr && tree->Saving) return false;
    }
    return GetValue(value);
  }
  bool SetLinkedNodeText(std::string_view text);
  std::string GetPath() const;  // absolute path from the root, 127 characters
  // GetPath formed in the caller's block: a view into it, valid while the block lives and holds it.
  //   TPathBlock block;
  //   page.EmitNameAttribute(node->PathView(block));
  std::string_view PathView(TPathBlock& block) const;

  // ---- children (named.cpp)
  TNod* DeclareProperty(int32_t id, const TNodClass& cls, uint8_t flags, uint32_t name_text);
  TNod* DeclarePropertyWithUnit(int32_t id, const TNodClass& cls, int32_t unit, uint8_t flags,
                                uint32_t name_text);
  struct TDeclRow {
    int32_t Id;
    uint32_t ClassId;
    uint32_t NameText;
    uint8_t Flags;
  };
  TNod* DeclarePropertiesFromTable(const TDeclRow* table, size_t size);
  TNod* DeclareNamedChild(int32_t id, const TNodClass& cls, uint8_t flags, std::string_view name);
  TNod* FindOrCreateChild(const TNodClass* cls, std::string_view name, bool start);
  TNod* FindOrCreateChildTagged(const TNodClass* cls, std::string_view name, bool start, int32_t tag);
  TNod* ChildById(int32_t id) const;
  TNod* ChildByIdOfClass(int32_t id, const TNodClass& cls) const;
  TNod* FindDeclaredChild(int32_t id, const TNodClass& cls, uint32_t name_text) const;
  bool DeleteChildById(int32_t id, const TNodClass& cls);
  void SetChildValuePersistent(int32_t id, bool on);
  TNod* FindChildByName(std::string_view name) const;
  TNod* FindChildByNameOfClass(std::string_view name, const TNodClass& cls) const;
  TNod* FindChildByNameAndClassId(std::string_view name, uint32_t class_id) const;
  // For a name already made a node name (MakeNodeName): the first child of that name whose class id is
  // class_id (nullptr: none), and whether any child at all carries the name. One look-up for the loader.
  TNod* FindChildByNodeName(std::string_view node_name, uint32_t class_id, bool& name_taken) const;
  std::string GetDisplayName() const;
  bool Rename(std::string_view name);
  std::string MakeNumberedName(std::string_view base) const;
  std::string NextFreeNumberedName(std::string_view base, int digits, int32_t& counter) const;
  std::string MakeFreeNumberedName(std::string_view base, int digits) const;
  std::string MakeUniqueChildName(std::string_view base, int digits, bool restart,
                                  const TNodClass& cls) const;
  // Frees the child when it is a child of this node; with nullptr frees all children, first child first.
  bool DeleteChild(TNod* child);
  uint32_t ChildCount() const;
  // The index of the children by name, built at the first look-up once there are many children (nullptr
  // for fewer: walking them is as quick).
  const TNodChildIndex* ChildNameIndex() const;
  bool HasChildNameIndex() const { return child_index_ != nullptr; }

 protected:
  template <class T>
  friend TNod* NodNew(const TNodClass&);
  TNod() = default;
  ~TNod() override;
  // A node that keeps its name calls these around a change of it: the parent's index forgets the old name
  // (true when it held the node) and learns the new one.
  bool LeaveParentNameIndex();
  void JoinParentNameIndex();

 private:
  friend class TNodTestAccess;
  // Relinking of nodes among siblings and to another parent (moving operations, nodes/paths.cpp).
  friend struct TNodTreeEdit;
  void AttachChild(TNod* child);
  void DetachChild(TNod* child);
  void DropChildArray();
  // GetPath for a path longer than its block: made name by name.
  std::string GetPathLevelByLevel() const;
  // Calls every listener with the kind; a node without listeners (most nodes) returns without a call.
  void TellListeners(int kind) {
    if (listeners_ != nullptr) TellEachListener(kind);
  }
  void TellEachListener(int kind);
  // The creation stage (RunStage(kNodStageCreate)) with the tree's state at hand, as TNod::Create has it.
  void CreateStage(TNodTreeState* tree);
  // The start stage of the node and then of its subtree, child by child (RunStage(kNodStageStart)): a
  // function of its own, so that a load's start of every node recurses without the other stages' switch.
  void StartSubtree();
  void CountNode(TNodTreeState* tree, bool created);
  bool AnyListener() const;
  static void RegisterNodeListenerCode(TMethod::Code code, TNod* (*to_node)(void*));
  static TNod* NodeOfListener(const TMethod& m);

  // What the start of a loaded tree reads of every node (with the sibling links and the class before
  // them) comes first: it lies in the node's first 48 bytes, mostly in one cache line, since that walk over
  // a large tree waits on memory for each node.
  TNod* parent_ = nullptr;
  TNod* first_child_ = nullptr;
  uint8_t flags_ = kNodNewFlags;
  uint8_t state_ = kNodStateNew;
  uint8_t run_flags_ = 0;
  int8_t read_level_ = -1;
  int32_t creation_tag_ = 0;
  int8_t write_level_ = -1;
  int16_t aux_attribute_ = 0;
  int32_t id_ = -1;
  TNod* root_ = nullptr;
  // The child appended last, while it is still a child (cleared when it leaves): appending after it when it
  // is still the last one keeps building a large child list linear.
  TNod* last_child_ = nullptr;
  mutable TNodChildIndex* child_index_ = nullptr;
  // The children in child order, made by ChildById for a look-up far down the list and kept while the list
  // only grows at its end; dropped when a child leaves or moves.
  mutable std::vector<TNod*>* child_array_ = nullptr;
  TMethodeList* listeners_ = nullptr;
  uint32_t listener_cursor_ = 0;
  int32_t serial_ = 0;
  int32_t unit_ = 0;
  uint32_t change_stamp_ = 0;

 public:
  // Scheduler bookkeeping (the task list of the root reads and writes these).
  bool PendingFree = false;      // freed by the next scheduler pass
  uint16_t CycleTimer = 0xFFFF;  // millisecond stamp of the next run; 0xFFFF = at every pass
  uint16_t LongestRun = 0;       // longest run, ms
  uint32_t RunCount = 0;         // runs, stops at 4,000,000,000
  uint32_t TaskSlot = 0;         // 1-based slot in the task list of the root; 0 = not in it
};

ORVO_NOD_CLASS(TNod);

template <auto Fn, class C>
TNodListener TNod::NodeListener(C* node) {
  // The method keeps the object as a pointer to the class that declares Fn; the converter turns it back.
  using D = std::remove_const_t<typename method_detail::MemberTraits<decltype(Fn)>::Class>;
  static_assert(std::is_base_of_v<TNod, D>, "node listeners are member functions of node classes");
  TNodListener m = TNodListener::Bind<Fn>(node);
  static const bool registered =
      (RegisterNodeListenerCode(m.Method().CodeAddress(),
                                [](void* p) -> TNod* { return static_cast<D*>(p); }),
       true);
  (void)registered;
  return m;
}

// Services of later subsystems, empty until they install them.
// The configuration change log of the user folder: whether it is active (empty: no), and the record of an
// action (1 creation, 2 deletion, 9 modification) on a node.
enum : int { kNodLogCreate = 1, kNodLogDelete = 2, kNodLogModify = 9 };
struct TNodChangeLogHooks {
  THook<bool()> Active;
  THook<void(TNod& node, int action)> LogAction;
};
extern TNodChangeLogHooks NodChangeLogHooks;
