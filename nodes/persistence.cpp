#include "nodes/persistence.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/hooks.h"
#include "kernel/zq7.h"
#include "nodes/child_index.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"

namespace {

// The root that read an application file and refused it (see SaveConfiguration).
const TNodRoot* RefusedRoot = nullptr;

void Idle() {
  IdleHook();
}

TNodRoot* RootOf(TNod& node) {
  return dynamic_cast<TNodRoot*>(node.Root());
}

// The header byte of the record at the read position, without decoding the record (its level bits are
// bits 4 and 5); false at the end of the stream.
bool NextHeader(const TZOD& stream, uint8_t& header) {
  if (stream.Position() >= stream.Size()) return false;
  header = stream.Data()[stream.Position()];
  return true;
}
constexpr uint8_t kHeaderFirst = 0x10;

// The level bits (kLevelFirst, kLevelLast) of a header byte.
uint8_t LevelBitsOf(uint8_t header) {
  return static_cast<uint8_t>((header >> 4) & 0x03);
}

bool IsPersistent(const TNod* node) {
  return (node->Flags() & kNodPersistent) != 0;
}

// True when the node's name is empty: a kept name is read in place, one worked out on each call is made.
bool HasNoName(const TNod& node) {
  std::string_view kept;
  return node.KeptName(kept) ? kept.empty() : node.GetName().empty();
}

// The names of a short child list, as bits of a small filter keyed by a hash under the case rule of node
// names, so that a record that names no child (every record of a list that the load itself fills) is told
// so without a walk comparing every name; a name whose bit is set is looked up as before. It is trusted
// only while the tree's count of path changes (NodPathChanges: every naming, link, unlink and move) has
// moved by nothing but the load's own creations in the list; any other change turns it off for the rest
// of the list, and the look-ups walk as before. It is off from the start for a long list (the tree's own
// index serves it) and for a list holding a child whose name is worked out on each call (such a name can
// change without a path change).
// A node name with its hash under the filter's case rule (TNameFilter::Hashed): worked out once for a
// record, whose name is looked up and then, when no child has it, given to the child the load makes.
struct THashedName {
  std::string_view Name;
  uint32_t Hash = 0;
};

class TNameFilter {
 public:
  explicit TNameFilter(const TNod& parent) {
    for (const TNod* child = parent.FirstChild(); child != nullptr; child = child->NextSibling()) {
      std::string_view name;
      if (count_ == kMax || !child->KeptName(name)) return;
      Add(Hash(name));
    }
    at_ = NodPathChanges;
    on_ = true;
  }

  static THashedName Hashed(std::string_view node_name) { return {node_name, Hash(node_name)}; }

  // True when no child has the name (a node name).
  bool SurelyAbsent(const THashedName& node_name) const {
    if (!on_ || at_ != NodPathChanges) return false;
    const uint32_t hash = node_name.Hash;
    return (bits_[(hash / kWordBits) % kWords] & (uint64_t{1} << (hash % kWordBits))) == 0;
  }

  // Around the load's creation of a child named node_name in the list. Created answers whether the child
  // keeps that name.
  void BeforeCreate() { before_ = NodPathChanges; }
  bool Created(const TNod& child, const THashedName& node_name) {
    std::string_view kept;
    // Compared in place (the library's compare of views is an out-of-line call here, once per node).
    const bool keeps_name = child.KeptName(kept) && kept.size() == node_name.Name.size() &&
                            std::memcmp(kept.data(), node_name.Name.data(), kept.size()) == 0;
    // A creation names the node, counts it and links it, and its creation stage changes no path.
    constexpr uint32_t kCreationChanges = 3;
    if (on_ && keeps_name && at_ == before_ && NodPathChanges == before_ + kCreationChanges &&
        count_ < kMax) {
      Add(node_name.Hash);
      at_ = NodPathChanges;
    } else {
      on_ = false;
    }
    return keeps_name;
  }

 private:
  // A hash under which names equal under the case rule are equal: every byte folded by clearing bit 5
  // (the case bit of ASCII letters), the name read as at most three words that may overlap (their places
  // depend on the length only). It may put other names together too (a filter only needs equal names to
  // meet) and reads at most the first 24 bytes (a node name has 19 at most).
  static uint32_t Hash(std::string_view name) {
    constexpr uint64_t kFold = ~uint64_t{0x2020202020202020};
    const char* p = name.data();
    const size_t n = name.size() < 24 ? name.size() : 24;
    uint64_t w0 = 0;
    uint64_t w1 = 0;
    uint64_t w2 = 0;
    if (n >= 8) {
      w0 = Load8(p);
      w1 = Load8(p + n - 8);
      if (n > 16) w2 = Load8(p + 8);
    } else if (n >= 4) {
      w0 = uint64_t{Load4(p)} << 32 | Load4(p + n - 4);
    } else if (n > 0) {
      w0 = uint64_t{static_cast<uint8_t>(p[0])} << 16 | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
           static_cast<uint8_t>(p[n - 1]);
    }
    uint64_t hash = (w0 & kFold) * 0x9E3779B97F4A7C15u;
    hash = (hash ^ (w1 & kFold)) * 0xC2B2AE3D27D4EB4Fu;
    hash = (hash ^ (w2 & kFold) ^ n) * 0x165667B19E3779F9u;
    return static_cast<uint32_t>(hash >> 32);
  }
  static uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static uint32_t Load4(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  void Add(uint32_t hash) {
    bits_[(hash / kWordBits) % kWords] |= uint64_t{1} << (hash % kWordBits);
    ++count_;
  }

  // At most kMax names in 1024 bits: a name that is absent finds its bit set in about one case in thirty.
  static constexpr size_t kMax = kNodIndexedChildren;
  static constexpr uint32_t kWordBits = 64;
  static constexpr uint32_t kWords = 16;
  uint64_t bits_[kWords] = {};
  size_t count_ = 0;
  uint32_t at_ = 0;      // NodPathChanges when the bits were last known to hold all the children's names
  uint32_t before_ = 0;  // NodPathChanges before the creation under way
  bool on_ = false;
};

// A parent's child list while the load reads its records. Matching by name goes through the parent's own
// name index (kept by the tree for long child lists, whoever links, renames or frees a child meanwhile: a
// value setter may free and declare other children of the same parent, as a connection taking another
// protocol does), so that matching the records of a large folder stays linear. It keeps the cursor of
// positional matching, which moves back when the child it names goes.
class TChildIndex {
 public:
  TChildIndex(TNod& parent, size_t applied_mark)
      : AppliedMark(applied_mark), parent_(parent), names_(parent) {}

  TNod& Parent() const { return parent_; }

  TNod* ByName(std::string_view name) const { return parent_.FindChildByName(name); }

  // For a name made a node name: the child of that name and class id, and whether the name is taken.
  TNod* ByNodeName(const THashedName& node_name, uint32_t class_id, bool& name_taken) const {
    if (names_.SurelyAbsent(node_name)) {
      name_taken = false;
      return nullptr;
    }
    return parent_.FindChildByNodeName(node_name.Name, class_id, name_taken);
  }

  // Creates a child of the parent (see TNod::Create); keeps_name tells whether it kept the name.
  TNod* Create(const TNodClass& cls, const THashedName& node_name, bool& keeps_name) {
    names_.BeforeCreate();
    TNod* child = TNod::Create(cls, node_name.Name, &parent_);
    keeps_name = child != nullptr && names_.Created(*child, node_name);
    return child;
  }

  // Positional matching: the child after the one taken last (the first child at the start).
  TNod* NextPositional() {
    cursor_ =
        cursor_started_ ? (cursor_ != nullptr ? cursor_->NextSibling() : nullptr) : parent_.FirstChild();
    cursor_started_ = true;
    return cursor_;
  }

  void Unlinking(TNod& child) {
    if (&child == cursor_) {
      // The next positional match stays the child after this one.
      cursor_ = child.PrevSibling();
      if (cursor_ == nullptr) cursor_started_ = false;
    }
  }

  // Size of the load's list of applied records when this parent's children began.
  const size_t AppliedMark;

 private:
  TNod& parent_;
  TNameFilter names_;
  TNod* cursor_ = nullptr;
  bool cursor_started_ = false;
};

// What the second pass does with a node that took a record.
enum class TSecondPass : uint8_t {
  kDecodeAgain,  // the record is decoded again from the stream
  kKept,         // the entry holds the record's fields
  // The entry holds them, and the first pass gave the node everything the second pass would: its class
  // keeps its own value only and it took its numbers. The second pass leaves it out unless the load's
  // watch heard that it changed or started since (TLoad::Revisit).
  kSettled,
};

// A node that took a record, for the second pass: where the record lies in the stream and, as the first
// pass decoded them, the fields the second pass gives the node again (its value, serial number, unit and
// attribute), so that the record is not decoded twice. A string value stays in the stream (its length byte
// follows the record's header byte); a blob, or a record that the progress callback sees (and may change),
// is decoded again.
struct TAppliedRecord {
  TNod* Node;
  uint32_t Pos;
  int32_t Serial;
  int32_t Unit;
  int16_t Attribute;
  uint8_t Kind;
  TSecondPass Pass;
  uint8_t Number[8];  // the value bytes of a Boolean or a number

  // Fills rec as the stream's record at Pos would be decoded, but for its name, class id, flags and level
  // bits (the second pass hands a node its value, and a value setter reads the value alone); false when a
  // record decoded again fails.
  bool Fill(TZOD& stream, TZODValue& rec) const {
    if (Pass == TSecondPass::kDecodeAgain) {
      stream.Seek(Pos);
      return stream.GetValue(rec);
    }
    rec.Clear();
    rec.Kind = Kind;
    rec.Serial = Serial;
    rec.Unit = Unit;
    rec.Attribute = Attribute;
    if (Kind == kKindString) {
      const uint8_t* text = stream.Data() + Pos + 1;
      std::memcpy(rec.Value.Raw, text, size_t{text[0]} + 1);
    } else {
      std::memcpy(rec.Value.Raw, Number, sizeof Number);
    }
    return true;
  }
};
static_assert(sizeof(TAppliedRecord) == 32, "one record's fields in half a cache line");

// State of one load: the root's progress callback (only while a configuration loads), the nodes that took
// a record (with the record's fields, for the second pass) and the nodes the load created.
// While it runs it is the child watch of the trees: a node freed by anyone but the load itself (a value
// setter freeing other children) leaves the child indexes, the second pass and the roll-back list.
struct TLoad final : TNodChildWatch {
  TZOD& Stream;
  TNodRoot* Root = nullptr;
  bool Loading = false;
  std::vector<TAppliedRecord> Applied;
  std::vector<TNod*> Created;        // top-most nodes created by this load, for the roll-back
  std::vector<TChildIndex*> Levels;  // the child lists being read, outermost first
  // Settled nodes that changed their value or were started after the first pass set them (by another
  // node's setter or stage): the second pass sets them again as it does every node that is not settled.
  std::unordered_set<TNod*> Revisit;
  bool SecondPass = true;  // the load ends with the second pass (an import has none)
  // The highest serial number a settled node took: the second pass raises the tree's next number past it,
  // as numbering the node then did.
  int32_t SettledSerials = 0;
  bool OwnDestroy = false;  // the load frees a node it created (and forgot it itself)
  bool Reloading = false;   // second pass: entries before ReloadNext are done
  size_t ReloadNext = 0;

  explicit TLoad(TZOD& s) : Stream(s), outer_(SetNodChildWatch(this)) {}
  ~TLoad() { SetNodChildWatch(outer_); }
  TLoad(const TLoad&) = delete;
  TLoad& operator=(const TLoad&) = delete;

  // Takes the root and whether a configuration loads; the callback of a root is set when it is made.
  void Begin(TNodRoot* root) {
    Root = root;
    Loading = root != nullptr && root->Loading;
    reporting_ = Loading && root->Progress != nullptr;
  }

  // True when the root's progress callback sees the records (it may change them).
  bool Reporting() const { return reporting_; }

  // The node takes the record decoded from pos (unchanged since).
  void Applying(TNod& node, const TZODValue& record, uint32_t pos) {
    TAppliedRecord& entry = Applied.emplace_back();
    entry.Node = &node;
    entry.Pos = pos;
    entry.Pass = !reporting_ && record.Kind != kKindBlob ? TSecondPass::kKept : TSecondPass::kDecodeAgain;
    entry.Kind = record.Kind;
    entry.Serial = record.Serial;
    entry.Unit = record.Unit;
    entry.Attribute = record.Attribute;
    static_assert(sizeof entry.Number <= TZODValue::kValueClearedBytes);
    std::memcpy(entry.Number, record.Value.Raw, sizeof entry.Number);
  }
  void Progress(TNod* node, TZODValue& record, int stage) {
    if (reporting_) Root->Progress(node, record, stage);
  }

  void ChildLinked(TNod& parent, TNod& child) override {
    if (outer_ != nullptr) outer_->ChildLinked(parent, child);
  }

  void ChildUnlinking(TNod& parent, TNod& child) override {
    if (TChildIndex* level = LevelOf(parent)) level->Unlinking(child);
    if (!OwnDestroy) Forget(parent, child);
    if (!Revisit.empty()) Revisit.erase(&child);  // its block may serve a node made later
    if (outer_ != nullptr) outer_->ChildUnlinking(parent, child);
  }

  void UnstartedNodeChanged(TNod& node) override {
    // Only a node of a class that keeps its own value only may be settled.
    if (!ended_ && node.Class().Info.KeepsOwnValueOnly) Revisit.insert(&node);
    if (outer_ != nullptr) outer_->UnstartedNodeChanged(node);
  }

  // The roll-back frees what the load created: nothing is read any more.
  void EndWatch() { ended_ = true; }

 private:
  TChildIndex* LevelOf(const TNod& parent) const {
    if (ended_) return nullptr;
    for (auto it = Levels.rbegin(); it != Levels.rend(); ++it) {
      if (&(*it)->Parent() == &parent) return *it;
    }
    return nullptr;
  }

  void Forget(TNod& parent, TNod& child) {
    if (ended_) return;
    size_t from = 0;
    if (Reloading) {
      from = ReloadNext;
    } else {
      // A node that took a record took it after its parent's children began; the innermost list being
      // read that holds the node bounds the search.
      for (TNod* a = &parent; a != nullptr && from == 0; a = a->Parent()) {
        if (TChildIndex* level = LevelOf(*a)) from = level->AppliedMark;
      }
    }
    for (size_t i = from; i < Applied.size(); ++i) {
      if (Applied[i].Node == &child) Applied[i].Node = nullptr;
    }
    for (size_t i = Created.size(); i-- > 0;) {
      if (Created[i] == &child) Created.erase(Created.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  TNodChildWatch* outer_;
  bool ended_ = false;
  bool reporting_ = false;
};

// A list of children being read, known to the load while it is.
class TLevelScope {
 public:
  TLevelScope(TLoad& load, TChildIndex& index) : load_(load) { load_.Levels.push_back(&index); }
  ~TLevelScope() { load_.Levels.pop_back(); }
  TLevelScope(const TLevelScope&) = delete;
  TLevelScope& operator=(const TLevelScope&) = delete;

 private:
  TLoad& load_;
};

// Whether the second pass would only set the node the value the first pass set: the record's fields are
// kept, nothing sees the records, the node is a variable that keeps its value alone, and nothing changed
// that value since the first pass set it (the node is not started yet, so any change marks it).
bool RepeatsFirstPass(const TLoad& load, const TAppliedRecord& entry) {
  const TNod& node = *entry.Node;
  return entry.Pass != TSecondPass::kDecodeAgain && !load.Reporting() && node.State() == kNodStateCreated &&
         !node.ChangedUnstarted() && node.Class().Info.KeepsOwnValueOnly;
}

// While a configuration loads: the node takes the serial number, unit and attribute of its record.
void TakeNumbers(TNodTreeState* tree, TNod& node, int32_t serial, int32_t unit, int16_t attribute) {
  if (serial > 0) {
    node.SetSerial(serial);
    if (tree != nullptr && tree->NextSerial < serial + 1) tree->NextSerial = serial + 1;
  }
  node.SetUnit(unit);
  node.SetAuxAttribute(attribute);
}

// Right after the first pass set the node its record's value: a node whose second pass would only give it
// the same value again and its numbers (RepeatsFirstPass, as it stands now) takes the numbers now and is
// left out of the second pass, which then does not walk over it again (on a large tree the walk waits on
// memory for every node). Unless the watch hears of a change or a start of it before its turn, the second
// pass would find it so: only the value and the state are watched, since nothing in the program sets a
// variable's unit or attribute while a load runs (pages, start stages and imports do), and nothing looks a
// node up by its serial number until the load has numbered every node (see TNod::SetSerial). Only a node
// the load created (itself or with an ancestor) is settled: a load that fails frees it, and leaves every
// node it found with the serial number it had, as before.
void Settle(TLoad& load, TNod& node, bool created_here) {
  TAppliedRecord& entry = load.Applied.back();
  if (!load.Revisit.empty()) load.Revisit.erase(&node);  // it holds its own record's value again
  if (!created_here || !load.SecondPass || entry.Node != &node || !RepeatsFirstPass(load, entry)) return;
  if (load.Loading) {
    TakeNumbers(nullptr, node, entry.Serial, entry.Unit, entry.Attribute);
    if (load.SettledSerials < entry.Serial) load.SettledSerials = entry.Serial;
  }
  entry.Pass = TSecondPass::kSettled;
}

bool LoadNode(TLoad& load, TNod& node, TZODValue& record, const TNodeName* made_name, uint32_t record_pos,
              bool generic, uint32_t depth, bool created_here);

// Reads a node's child list, whose first record (level bit "first") the caller has decoded from record_pos
// into rec; the read position is past it. Every record is decoded once and handed on to the child it loads
// into, unless something may have changed it since (the progress callback) or it refers to the shared
// scratch buffer (a blob: making a child may use that buffer): such a record is decoded again.
// created_here: the node itself was created by this load (its children then go with it on a roll-back).
bool LoadChildren(TLoad& load, TNod& node, TZODValue& rec, uint32_t record_pos, bool generic, uint32_t depth,
                  bool created_here) {
  TZOD& stream = load.Stream;
  bool match_by_name_and_class = !generic && rec.NameLen > 0 && rec.ClassId != 0;
  const bool progress = load.Reporting();
  int32_t unnamed = 0;
  TChildIndex index(node, load.Applied.size());
  TLevelScope level(load, index);
  for (;;) {
    const uint32_t record_end = stream.Position();
    const uint8_t bits = rec.LevelBits;  // the stream's structure, whatever the callback does to the record
    const bool reuse = rec.Kind != kKindBlob && !progress;
    load.Progress(&node, rec, 1);
    TNod* child = nullptr;
    // The name the record's node has or gets: the record's made a node name, or for an unnamed record that
    // matches no existing child, "OBJ" and its place among the unnamed records.
    TNodeName name(rec);
    THashedName hashed;  // the name hashed once, for its look-up and the creation that may follow
    bool name_taken = false;
    if (match_by_name_and_class || rec.NameLen > 0) {
      hashed = TNameFilter::Hashed(name.View());
      child = index.ByNodeName(hashed, rec.ClassId, name_taken);
    } else {
      // Positional matching: the next existing child after the one taken last.
      ++unnamed;
      child = index.NextPositional();
      if (child == nullptr) {
        name = TNodeName("OBJ" + std::to_string(unnamed));
        hashed = TNameFilter::Hashed(name.View());
        name_taken = index.ByName(name.View()) != nullptr;
      }
    }
    bool created = false;
    bool named = false;  // the child was made with the name and keeps it
    bool child_generic = generic;
    const bool built_in_record = (rec.NodeFlags & kNodBuiltIn) != 0;
    if (child == nullptr && !name.Empty() && !name_taken) {
      // No child carries the name: created directly (the pending creation tag is the tree's, as in
      // FindOrCreateChild), not started until the load ends.
      const TNodClass* cls = &NodClassById(rec.ClassId);
      if (generic || cls == &ClassTNod) {
        cls = &NodClassById(DefaultClassIdByKind(rec.Kind));
        child_generic = true;
      }
      child = index.Create(*cls, hashed, named);
      created = child != nullptr;
    }
    // A name taken by a child of another class, a name that is empty once made a node name, or an unnamed
    // record that matches no child: the record and its subtree are skipped.
    if (child == nullptr) {
      stream.Seek(record_end);
      if (!stream.SkipChildren()) return false;
    } else {
      size_t applied_mark = load.Applied.size();
      bool read = true;
      if (reuse) {
        stream.Seek(record_end);
      } else {
        stream.Seek(record_pos);
        read = stream.GetValue(rec);
      }
      const TNodeName* made_name = rec.NameLen > 0 && !named ? &name : nullptr;
      if (!read || !LoadNode(load, *child, rec, made_name, record_pos, child_generic, depth + 1,
                             created_here || created)) {
        if (created && !created_here) load.Created.push_back(child);
        return false;
      }
      if (created && (built_in_record || !IsPersistent(child) || HasNoName(*child))) {
        // A built-in child its owner no longer declares, a node that is not persistent, or a node that has
        // no name of its own (a property class that no owner declared): dropped again, and forgotten by
        // the second pass.
        for (size_t i = applied_mark; i < load.Applied.size(); ++i) load.Applied[i].Node = nullptr;
        load.OwnDestroy = true;
        child->Destroy();
        load.OwnDestroy = false;
      } else if (created && !created_here) {
        load.Created.push_back(child);
      }
    }
    if (bits & kLevelLast) return true;
    record_pos = stream.Position();
    if (record_pos >= stream.Size()) return true;
    if (!stream.GetValue(rec)) return true;
  }
}

// Gives the node the record decoded from record_pos (the read position is past it), then reads the node's
// subtree. made_name: the record's name made a node name, that the node takes; nullptr when the caller
// has just made the node with that name. Either is made again from the record when the progress callback
// may have changed it.
bool LoadNode(TLoad& load, TNod& node, TZODValue& record, const TNodeName* made_name, uint32_t record_pos,
              bool generic, uint32_t depth, bool created_here) {
  TZOD& stream = load.Stream;
  if (depth > kNodStreamMaxDepth) return false;
  load.Applying(node, record, record_pos);
  load.Progress(&node, record, 2);
  if (record.HasNodePart()) {
    uint8_t flags = record.NodeFlags;
    if (&node == node.Root()) {
      // The root stays what it is (persistent, so that the next save writes the tree); it takes bit 3 and
      // the mark from the file.
      constexpr uint8_t kTaken = kNodCarried8 | kNodMarked;
      flags = static_cast<uint8_t>((node.Flags() & ~kTaken) | (record.NodeFlags & kTaken) | kNodPersistent);
    } else if (node.Flags() & kNodBuiltIn) {
      // A built-in node takes only the persistent bit, bit 3 and the mark from the file.
      constexpr uint8_t kTaken = kNodPersistent | kNodCarried8 | kNodMarked;
      flags = static_cast<uint8_t>((node.Flags() & ~kTaken) | (record.NodeFlags & kTaken));
    } else {
      // Any other node takes the record's flags, except that a record cannot make it built-in: only an
      // owner's declaration does that (a file could otherwise make a user's node undeletable, and drop it
      // at the next load).
      // Bit 7 is set in every node, as in every record.
      flags = static_cast<uint8_t>((flags & ~kNodBuiltIn) | kNodRecordBit);
    }
    node.SetFlags(flags);
    node.SetUnit(record.Unit);
    node.SetAuxAttribute(record.Attribute);
  } else {
    node.SetFlags(node.Flags() | kNodPersistent);
  }
  // The root keeps its name; other nodes take the record's, made a node name like every name from outside
  // (made again when the progress callback may have changed the record since the caller made it).
  if (&node != node.Root() && record.NameLen > 0) {
    if (load.Reporting()) {
      const TNodeName name(record);
      if (!name.Empty()) node.SetName(name.View());
    } else if (made_name != nullptr && !made_name->Empty()) {
      node.SetName(made_name->View());
    }
  }
  // The node's own setting is marked beforehand, so that the load's watch hears only of others' changes.
  node.MarkUnstartedChange();
  SetValueIfPersistent(node, record);
  // From here on, a change of the value by anyone else marks the node for the second pass.
  node.ForgetUnstartedChange();
  Settle(load, node, created_here);

  // The child list, when the next record opens one: skipped whole when its first node is not persistent.
  uint8_t header = 0;
  if (!NextHeader(stream, header) || !(header & kHeaderFirst)) return true;
  const uint32_t child_pos = stream.Position();
  TZODValue child;
  if (!stream.GetValue(child)) return true;
  if (child.HasNodePart() && !(child.NodeFlags & kNodPersistent)) {
    stream.Seek(child_pos);
    return stream.SkipChildren();
  }
  return LoadChildren(load, node, child, child_pos, generic, depth, created_here);
}

// Second pass: every node that took a record gets the record's value again (now that all nodes exist)
// and, while a configuration loads, its serial number, unit and attribute, from the fields the first pass
// kept (or the record read again where the first pass found it). A value the second pass would only set
// again as the first pass left it is not set twice.
void ReloadValues(TLoad& load) {
  TZOD& stream = load.Stream;
  TNodTreeState* tree = load.Root != nullptr ? static_cast<TNodTreeState*>(load.Root) : nullptr;
  TZODValue rec;
  load.Reloading = true;
  if (tree != nullptr && tree->NextSerial < load.SettledSerials + 1)
    tree->NextSerial = load.SettledSerials + 1;
  for (size_t j = 0; j < load.Applied.size();) {
    // The node a few entries on is fetched while this one is set (the nodes lie all over the pool); a
    // settled one is not, since it is most likely left alone.
    constexpr size_t kAhead = 8;
    if (j + kAhead < load.Applied.size()) {
      const TAppliedRecord& ahead = load.Applied[j + kAhead];
      if (ahead.Pass != TSecondPass::kSettled) TNod::Prefetch(ahead.Node);
    }
    const TAppliedRecord& entry = load.Applied[j++];
    load.ReloadNext = j;
    TNod* node = entry.Node;
    if (node == nullptr) continue;
    // A settled node is not touched unless it changed or started since the first pass.
    if (entry.Pass == TSecondPass::kSettled && (load.Revisit.empty() || load.Revisit.count(node) == 0))
      continue;
    if (RepeatsFirstPass(load, entry)) {
      if (load.Loading) TakeNumbers(tree, *node, entry.Serial, entry.Unit, entry.Attribute);
      continue;
    }
    if (!entry.Fill(stream, rec)) break;
    if (load.Loading) {
      load.Progress(node, rec, 3);
      TakeNumbers(tree, *node, rec.Serial, rec.Unit, rec.Attribute);
    }
    SetValueIfPersistent(*node, rec);
  }
}

// Lets the buffer grow into uncleared storage while the object lives; its own setting comes back after.
class TUnclearedGrowthWhile {
 public:
  explicit TUnclearedGrowthWhile(TBuffer& buffer) : buffer_(buffer), was_(buffer.UnclearedGrowth()) {
    buffer.SetUnclearedGrowth(true);
  }
  ~TUnclearedGrowthWhile() { buffer_.SetUnclearedGrowth(was_); }
  TUnclearedGrowthWhile(const TUnclearedGrowthWhile&) = delete;
  TUnclearedGrowthWhile& operator=(const TUnclearedGrowthWhile&) = delete;

 private:
  TBuffer& buffer_;
  bool was_;
};

// The pass phrase of the application file is the setting SYSTEM.ZQ7Key (default: the built-in phrase).
void UsePassPhraseSetting(THard* hard) {
  if (hard != nullptr) SetZQ7PassPhrase(hard->ConfigReadStr("SYSTEM", "ZQ7Key", kZQ7DefaultPassPhrase));
}

void RollBack(TLoad& load) {
  load.EndWatch();
  for (auto it = load.Created.rbegin(); it != load.Created.rend(); ++it) (*it)->Destroy();
  load.Created.clear();
}

// The levels above the node: 0 for the root. A stream loaded into a node may nest only as deep as a save
// of the whole tree can write again.
uint32_t LevelsAbove(const TNod& node) {
  uint32_t levels = 0;
  for (const TNod* p = node.Parent(); p != nullptr; p = p->Parent()) ++levels;
  return levels;
}

// The shape check of CheckStreamShape; counts the records. Records are measured, not decoded. max_depth:
// the deepest child list the stream may open (kNodStreamMaxDepth for a whole tree).
bool CheckShape(TZOD& stream, uint32_t& records, uint32_t max_depth = kNodStreamMaxDepth) {
  stream.Seek(0);
  uint8_t header = 0;
  if (!stream.SkipValue(header)) return false;
  records = 1;
  // Level bit "last" of the node whose child list is open, per open list.
  std::vector<uint8_t> open;
  for (;;) {
    const uint8_t bits = LevelBitsOf(header);
    uint8_t next = 0;
    bool has_next = NextHeader(stream, next);  // a record cut short fails its skip below
    if (has_next && (next & kHeaderFirst)) {
      // The record just read has children.
      if (open.size() >= max_depth) return false;
      open.push_back(bits);
    } else {
      // The record just read is complete; so is every list it closes, and their owners in turn.
      uint8_t closing = bits;
      while (!open.empty() && (closing & kLevelLast)) {
        closing = open.back();
        open.pop_back();
      }
      if (open.empty()) {
        // The top node's subtree is complete: nothing may follow.
        return !has_next;
      }
      if (!has_next) return false;  // a child list that is never closed
    }
    if (!stream.SkipValue(header)) return false;
    if (++records > kNodStreamMaxRecords) return false;
  }
}

// Reads the stream from the start and loads it into the node; the caller has checked its shape (records:
// the number of records it holds).
bool LoadChecked(TNod& node, TZOD& stream, uint32_t records, TZODValue& record, bool second_pass) {
  TLoad load(stream);
  load.Begin(RootOf(node));
  load.SecondPass = second_pass;
  load.Applied.reserve(records);
  stream.Seek(0);
  bool ok = false;
  try {
    ok = stream.GetValue(record);
    const TNodeName name(record);
    ok = ok && LoadNode(load, node, record, &name, 0, false, LevelsAbove(node), false);
  } catch (...) {
    RollBack(load);
    throw;
  }
  if (!ok) {
    RollBack(load);
    return false;
  }
  if (second_pass) ReloadValues(load);
  return true;
}

// FillRecord, inlined into the save's loop, which fills a record for every node.
[[gnu::always_inline]] inline void FillRecordOf(TNod& node, bool with_node_part, bool persistent_only,
                                                TZODValue& record) {
  if (!node.GetValueIfStored(record)) ValueInit(record, node.GetInfo().ValueKind);
  TNod* prev = node.PrevSibling();
  TNod* next = node.NextSibling();
  if (persistent_only) {
    while (prev != nullptr && !IsPersistent(prev)) prev = prev->PrevSibling();
    while (next != nullptr && !IsPersistent(next)) next = next->NextSibling();
  }
  record.LevelBits =
      static_cast<uint8_t>((prev == nullptr ? kLevelFirst : 0) | (next == nullptr ? kLevelLast : 0));
  if (with_node_part) {
    record.NodeFlags = node.GetRecordFlags();
    record.ClassId = node.GetClassId();
    // A kept name is read in place; one worked out on each call is made, as is the top's (the root's ":"
    // is not the name it keeps).
    std::string_view kept;
    if (node.Parent() != nullptr && node.KeptName(kept)) {
      record.SetName(kept);
    } else {
      record.SetName(node.GetName());
    }
    record.Serial = node.Serial();
    record.Unit = node.Unit();
    record.Attribute = node.AuxAttribute();
  }
}

}  // namespace

void FillRecord(TNod& node, bool with_node_part, bool persistent_only, TZODValue& record) {
  FillRecordOf(node, with_node_part, persistent_only, record);
}

bool SaveToStream(TNod* node, TZOD* stream, bool persistent_only) {
  if (stream == nullptr || node == nullptr) return false;
  // The save only appends, writing every byte the stream gains: storage it grows into comes uncleared (a
  // new container grows several times during a large save, and clearing each new block cost a sixth of
  // the save).
  TUnclearedGrowthWhile uncleared(*stream);
  TZODValue record;
  TNod* n = node;
  uint32_t count = 0;
  while (n != nullptr) {
    if (persistent_only && !IsPersistent(n)) {
      n = NodNextInTree(n, node, true);
      continue;
    }
    TNod::Prefetch(n->FirstChild());
    TNod::Prefetch(n->NextSibling());
    FillRecordOf(*n, persistent_only, persistent_only, record);
    if (!stream->PutValue(record, persistent_only)) return false;
    if ((++count & 1023) == 0) Idle();
    n = NodNextInTree(n, node, false);
  }
  return true;
}

uint64_t EstimateSavedSize(TNod* top) {
  // A record's fixed part: header byte, payload length or value, node flags, serial, class id, name length
  // byte, unit and attribute (the widest encoding); the container: its header block, header texts and
  // check value.
  constexpr uint64_t kRecordFixed = 32;
  constexpr uint64_t kContainerBytes = 4096;
  uint64_t total = kContainerBytes;
  for (TNod* n = top; n != nullptr;) {
    if (!IsPersistent(n)) {
      n = NodNextInTree(n, top, true);
      continue;
    }
    total += kRecordFixed + n->GetName().size();
    if ((n->Flags() & (kNodValueReadable | kNodValuePersistent)) == (kNodValueReadable | kNodValuePersistent))
      total += n->GetValueSize();
    n = NodNextInTree(n, top, false);
  }
  return total;
}

bool SaveToContainer(TNod* node, TZQ7* container, bool persistent_only) {
  if (container == nullptr) return false;
  // A stream with nothing in it (a top node that is not persistent) is no configuration: never sealed,
  // so that it can never replace an application file.
  return SaveToStream(node, container, persistent_only) && container->Size() > 0 && container->Seal();
}

bool CheckStreamShape(TZOD& stream) {
  uint32_t records = 0;
  return CheckShape(stream, records);
}

bool LoadTree(TNod* node, TZOD* stream) {
  if (node == nullptr || stream == nullptr) return false;
  stream->Seek(0);
  TZODValue first;
  if (!stream->PeekValue(first)) return false;
  if (node->Parent() != nullptr && first.NameLen > 0) {
    TNod* same = node->Parent()->FindChildByName(first.Name());
    if (same != nullptr && same != node) return false;
  }
  uint32_t records = 0;
  const uint32_t above = LevelsAbove(*node);
  if (above >= kNodStreamMaxDepth || !CheckShape(*stream, records, kNodStreamMaxDepth - above)) return false;
  TZODValue record;
  if (!LoadChecked(*node, *stream, records, record, true)) return false;
  node->Root()->RunStage(kNodStageStart);
  return true;
}

bool LoadFromContainer(TNodRoot* root, TZQ7* container) {
  if (root == nullptr || container == nullptr) return false;
  if (!container->IsOpen() && !container->Open()) return false;
  root->CurrentContainer = container;
  TZODValue scratch;
  if (root->Loading) {
    root->LoadedFileDate = static_cast<uint32_t>(container->LoadedVersion().Date);
    root->LoadedFileVersion = PackedVersion(container->LoadedVersion());
    if (root->Progress != nullptr) root->Progress(root, scratch, 0);
  }
  bool ok = LoadTree(root, container);
  if (root->Loading && root->Progress != nullptr) root->Progress(root, scratch, 4);
  root->CurrentContainer = nullptr;
  return ok;
}

TNod* ImportChildFromStream(TNod* node, TZOD* stream, std::string_view name, int32_t tag, bool replace) {
  if (node == nullptr || stream == nullptr) return nullptr;
  stream->Seek(0);
  TZODValue first;
  if (!stream->PeekValue(first)) return nullptr;
  // The new child sits one level below the node.
  uint32_t records = 0;
  const uint32_t above = LevelsAbove(*node) + 1;
  if (above >= kNodStreamMaxDepth || !CheckShape(*stream, records, kNodStreamMaxDepth - above))
    return nullptr;
  std::string new_name = MakeNodeName(name);
  if (new_name.empty()) new_name = MakeNodeName(first.Name());
  const TNodClass* cls = &NodClassById(first.ClassId);
  if (cls == &ClassTNod) cls = &NodClassById(DefaultClassIdByKind(first.Kind));
  if (replace && !new_name.empty()) {
    TNod* old = node->FindChildByName(new_name);
    if (old != nullptr) old->Destroy();
  }
  if (!new_name.empty() && node->FindChildByName(new_name) != nullptr) return nullptr;
  TNod* child = tag == 0 ? node->FindOrCreateChild(cls, new_name, false)
                         : node->FindOrCreateChildTagged(cls, new_name, false, tag);
  if (child == nullptr) return nullptr;
  TZODValue record;
  if (!LoadChecked(*child, *stream, records, record, false)) {
    child->Destroy();
    return nullptr;
  }
  if (!new_name.empty()) child->SetName(new_name);
  if (!child->GetName().empty() && IsPersistent(child)) {
    child->RunStage(kNodStageStart);
    return child;
  }
  child->Destroy();
  return nullptr;
}

TNod* Duplicate(TNod* node, std::string_view new_name) {
  if (node == nullptr || node->Parent() == nullptr) return nullptr;
  std::string name = MakeNodeName(new_name);
  if (name.empty() || node->Parent()->FindChildByName(name) != nullptr) return nullptr;
  TZOD stream(1024, 1024);
  if (!SaveToStream(node, &stream, true)) return nullptr;
  TNod* copy = ImportChildFromStream(node->Parent(), &stream, name, 0, false);
  if (copy != nullptr) copy->AfterDuplicate(node);
  return copy;
}

bool LoadConfiguration(TNodRoot* root) {
  if (root == nullptr) return false;
  Idle();
  root->AppFileSize = 0;
  CompactAllBuffers();
  THard* hard = Hard();
  UsePassPhraseSetting(hard);
  TZQ7* container = GetSharedZQ7(nullptr, false, true);
  bool read = container != nullptr && hard != nullptr && hard->ReadAppFile(*container);
  bool ok = false;
  bool refused = false;
  if (root == RefusedRoot) RefusedRoot = nullptr;
  // A file whose records are refused is rolled back; its backup, when the platform has one, is tried next.
  for (int attempt = 0; read && attempt < 2; ++attempt) {
    uint32_t file_size = container->Size();
    std::string description = container->GetHeaderText(kZQ7TextLabel);
    description = CutText(description, 63);
    root->Description = description;
    root->Options = container->GetHeaderText(kZQ7TextComment);
    root->Loading = true;
    try {
      ok = LoadFromContainer(root, container);
    } catch (...) {
      root->Loading = false;
      throw;
    }
    root->Loading = false;
    container->Reset();
    if (ok) {
      root->AppFileSize = file_size;
      break;
    }
    refused = true;
    read = attempt == 0 && hard->RefuseAppFile() && hard->ReadAppFile(*container);
  }
  root->NumberUnnumbered();
  if (refused) {
    if (!ok) RefusedRoot = root;
    hard->SetFileStatus(kResultRefused);
  }
  CompactAllBuffers();
  Idle();
  return ok;
}

bool SaveConfiguration(TNodRoot* root) {
  THard* hard = Hard();
  if (hard != nullptr) hard->SetFileStatus(kResultErrorUnknown);
  if (root == nullptr) return false;
  if (root == RefusedRoot) {
    if (hard != nullptr) hard->SetFileStatus(kResultRefused);
    return false;
  }
  UsePassPhraseSetting(hard);
  TZQ7* container = GetSharedZQ7(nullptr, true, true);
  root->AppFileSize = 0;
  if (container == nullptr) return false;
  container->SetHeaderText(kZQ7TextLabel, CutText(root->Description, 63), true);
  container->SetHeaderText(kZQ7TextComment, CutText(root->Options, 255), true);
  root->Saving = true;
  bool ok = false;
  try {
    ok = SaveToContainer(root, container, true);
  } catch (...) {
    root->Saving = false;
    UnlockSharedZQ7();
    throw;
  }
  root->Saving = false;
  if (ok) {
    uint32_t size = container->Size();
    ok = hard != nullptr && hard->WriteAppFile(*container);
    if (ok) root->AppFileSize = size;
  }
  container->Reset();
  UnlockSharedZQ7();
  return ok;
}

bool AppFileRefused(const TNodRoot* root) {
  return root != nullptr && root == RefusedRoot;
}

void ForgetAppFileRefusal(const TNodRoot* root) {
  if (root == RefusedRoot) RefusedRoot = nullptr;
}
