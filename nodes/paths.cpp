#include "nodes/paths.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "kernel/binding.h"
#include "kernel/fields.h"
#include "nodes/child_index.h"
#include "nodes/named.h"

// Relinking of a node among its siblings or under another parent (TNod keeps its links private).
struct TNodTreeEdit {
  static void Detach(TNod* parent, TNod* child) { parent->DetachChild(child); }
  static void Attach(TNod* parent, TNod* child) { parent->AttachChild(child); }
  static void MoveToIndex(TNod* node, int32_t index) {
    TNod* parent = node->parent_;
    ++NodPathChanges;
    parent->first_child_ = static_cast<TNod*>(node->MoveTo(parent->first_child_, index));
    parent->DropChildArray();
  }
};

namespace {

constexpr size_t kPathTextMax = 255;
constexpr size_t kBuiltPathMax = 127;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

TNod* TopOf(const TNod* node) {
  TNod* top = const_cast<TNod*>(node);
  while (top->Parent() != nullptr) top = top->Parent();
  return top;
}

bool IsBuiltIn(const TNod* node) {
  return (node->Flags() & kNodBuiltIn) != 0;
}

// Compares the node's name (upper case, at most 19 characters) with the path from position on; answers the
// number of characters matched, or -1 when the path does not start with the whole name.
int MatchName(const TNod* node, std::string_view path, size_t position) {
  std::string scratch;
  const std::string_view name = node->NameView(scratch);
  const size_t length = name.size() < kNodeNameMax ? name.size() : kNodeNameMax;
  if (path.size() - position < length) return -1;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(name[i]) != path[position + i]) return -1;
  }
  return static_cast<int>(length);
}

}  // namespace

// ---- paths

namespace {

// Look-ups that already failed during one resolution: (node, position) of the searches among children. A
// path that climbs back ("..") or restarts at the root (":") after a name can reach the same search from
// many branches; remembering the failures keeps such a path linear in the size of the tree instead of
// exponential in its length. A search gives the same answer every time during one resolution.
class TPathMemo {
 public:
  bool Failed(const TNod* node, size_t position) const { return failed_.count(Key{node, position}) != 0; }
  void Fail(const TNod* node, size_t position) { failed_.insert(Key{node, position}); }

 private:
  struct Key {
    const TNod* Node;
    size_t Position;
    bool operator==(const Key& o) const { return Node == o.Node && Position == o.Position; }
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.Node) ^ (k.Position * 0x9E3779B97F4A7C15ull);
    }
  };
  std::unordered_set<Key, Hash> failed_;
};

TNod* Resolve(const TNod* node, std::string_view path, size_t position, TPathMemo* memo);

// The one child that can take the path from position on (a name followed by "." or the end), found
// through the node's name index; nullptr with found_all when no child can, found_all false when the index
// cannot decide alone (no index, a "." or ":" step, or several candidates whose order matters).
TNod* SoleNamedChild(const TNod* node, std::string_view path, size_t position, bool& found_all) {
  found_all = false;
  const char c = path[position];
  if (c == '.' || c == ':') return nullptr;
  const TNodChildIndex* index = node->ChildNameIndex();
  if (index == nullptr) return nullptr;
  TNod* found = nullptr;
  int count = 0;
  const size_t room = path.size() - position < kNodeNameMax ? path.size() - position : kNodeNameMax;
  for (size_t length = 1; length <= room && count < 2; ++length) {
    if (position + length < path.size() && path[position + length] != '.') continue;
    const std::string_view name = path.substr(position, length);
    index->ForCandidates(name, [&](TNod* child) {
      if (MatchName(child, path, position) != static_cast<int>(length)) return true;
      found = child;
      return ++count < 2;
    });
  }
  if (count >= 2) return nullptr;
  found_all = true;
  return found;
}

TNod* ResolveInChildren(const TNod* node, std::string_view path, size_t position, TPathMemo* memo) {
  if (node == nullptr) return nullptr;
  if (memo != nullptr && memo->Failed(node, position)) return nullptr;
  if (position < path.size()) {
    bool found_all = false;
    TNod* sole = SoleNamedChild(node, path, position, found_all);
    if (found_all) {
      if (TNod* found = Resolve(sole, path, position, memo)) return found;
      if (memo != nullptr) memo->Fail(node, position);
      return nullptr;
    }
  }
  for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (TNod* found = Resolve(child, path, position, memo)) return found;
  }
  if (memo != nullptr) memo->Fail(node, position);
  return nullptr;
}

TNod* Resolve(const TNod* node, std::string_view path, size_t position, TPathMemo* memo) {
  if (node == nullptr || position >= path.size()) return nullptr;
  const bool last = position + 1 == path.size();
  const char c = path[position];
  if (c == '.') {
    if (last) return const_cast<TNod*>(node);
    if (path[position + 1] == '.') return Resolve(node->Parent(), path, position + 1, memo);
    return ResolveInChildren(node, path, position + 1, memo);
  }
  if (c == ':') {
    if (last) return TopOf(node);
    return ResolveInChildren(TopOf(node), path, position + 1, memo);
  }
  const int matched = MatchName(node, path, position);
  if (matched <= 0) return nullptr;
  const size_t next = position + static_cast<size_t>(matched);
  if (next == path.size()) return const_cast<TNod*>(node);
  if (path[next] != '.' || next + 1 == path.size()) return nullptr;
  return ResolveInChildren(node, path, next + 1, memo);
}

// True when the path can come back to a search it made before: a ":" or a ".." after its first name.
bool MayRevisit(std::string_view path) {
  size_t i = 0;
  if (!path.empty() && path[0] == ':') {
    i = 1;  // the root
  } else {
    while (i < path.size() && path[i] == '.') ++i;  // the node and the levels up from it
  }
  for (; i < path.size(); ++i) {
    if (path[i] == ':') return true;
    if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '.') return true;
  }
  return false;
}

}  // namespace

TNod* ResolvePath(const TNod* node, std::string_view path, size_t position) {
  if (position >= path.size() || !MayRevisit(path.substr(position)))
    return Resolve(node, path, position, nullptr);
  TPathMemo memo;
  return Resolve(node, path, position, &memo);
}

TNod* ResolvePathInChildren(const TNod* node, std::string_view path, size_t position) {
  if (position >= path.size() || !MayRevisit(path.substr(position))) {
    return ResolveInChildren(node, path, position, nullptr);
  }
  TPathMemo memo;
  return ResolveInChildren(node, path, position, &memo);
}

namespace {

// The path as the look-ups compare it: upper case, up to its first blank, at most kPathTextMax characters.
std::string_view UpperPath(std::string_view path, char (&upper)[kPathTextMax]) {
  size_t length = 0;
  for (char c : path) {
    if (c == ' ' || length == kPathTextMax) break;
    upper[length++] = Upper(c);
  }
  return std::string_view(upper, length);
}

// True when the path only goes down from its node (a "." first) or from the root (a ":" first), a name
// after each "." : no ".." and no further ":".
bool GoesDownOnly(std::string_view path) {
  if (path.empty() || (path[0] != '.' && path[0] != ':')) return false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == ':') return false;
    if (path[i] == '.' && (i + 1 == path.size() || path[i + 1] == '.')) return false;
  }
  return path.size() > 1 && path[1] != '.';
}

}  // namespace

TNod* FindByPathOfClass(const TNod* node, std::string_view path, const TNodClass& cls) {
  if (node == nullptr || path.empty()) return nullptr;
  char upper[kPathTextMax];
  TNod* found = ResolvePath(node, UpperPath(path, upper), 0);
  return (found != nullptr && found->IsOfClass(cls)) ? found : nullptr;
}

TNod* FindByPath(const TNod* node, std::string_view path) {
  return FindByPathOfClass(node, path, ClassTNod);
}

bool NamesKeptUpTo(const TNod* node, const TNod* ancestor) {
  std::string_view name;
  for (const TNod* n = node; n != ancestor && n->Parent() != nullptr; n = n->Parent())
    if (!n->KeptName(name)) return false;
  return true;
}

namespace {

// Whether the names from the node up to the ancestor (the ancestor excluded) still spell the path, one name
// per level after a "." (or the first ":"), as GoesDownOnly admits them.
bool StillSpells(const TNod* node, const TNod* ancestor, std::string_view path) {
  size_t end = path.size();
  for (const TNod* n = node; n != ancestor; n = n->Parent()) {
    if (n == nullptr || end == 0) return false;
    // The "." or ":" in front of this level's name, looked for from its end (a few characters back).
    size_t dot = end;
    while (dot > 0 && path[dot - 1] != '.' && path[dot - 1] != ':') --dot;
    if (dot == 0) return false;
    --dot;
    if (MatchName(n, path, dot + 1) != static_cast<int>(end - dot - 1)) return false;
    end = dot;
  }
  return end == 0;
}

}  // namespace

bool TPathLookups::Holds(const TSlot& slot, const TNod* node) {
  // The kept node is alive and in its place while NodPathChanges has not moved; a name worked out on each
  // call (a property's) is read again.
  return slot.Found != nullptr && slot.Changes == NodPathChanges && slot.From == node &&
         (slot.NamesKept || StillSpells(slot.Found, slot.Base, slot.Path));
}

void TPathLookups::Remember(const TNod* node, std::string_view path, size_t slot) {
  last_.From = node;
  last_.Path.assign(path);
  last_.Slot = slot;
  last_.Writes = slots_[slot].Writes;
}

TNod* TPathLookups::Find(const TNod* node, std::string_view path) {
  if (node == nullptr || path.empty()) return nullptr;
  if (node == last_.From && path == last_.Path) {
    const TSlot& slot = slots_[last_.Slot];
    if (slot.Writes == last_.Writes && Holds(slot, node)) return slot.Found;
  }
  char buffer[kPathTextMax];
  const std::string_view upper = UpperPath(path, buffer);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : upper) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  const size_t index = hash % kSlots;
  TSlot& slot = slots_[index];
  if (slot.Path == upper && Holds(slot, node)) {
    Remember(node, path, index);
    return slot.Found;
  }
  TNod* found = upper.empty() ? nullptr : ResolvePath(node, upper, 0);
  const TNod* base = upper[0] == ':' ? TopOf(node) : node;
  if (found != nullptr && GoesDownOnly(upper) && found != base && IsInside(found, base)) {
    slot.From = node;
    slot.Base = base;
    slot.Found = found;
    slot.Changes = NodPathChanges;
    slot.NamesKept = NamesKeptUpTo(found, base);
    slot.Path.assign(upper);
    ++slot.Writes;
    Remember(node, path, index);
  }
  return found;
}

std::string GetPathFrom(const TNod* node, const TNod* ancestor, bool with_ancestor) {
  if (node == nullptr) return std::string();
  if (node == ancestor) return with_ancestor ? CutText(node->GetName(), kBuiltPathMax) : std::string();
  std::string path = node->GetName();
  for (const TNod* up = node->Parent(); up != nullptr; up = up->Parent()) {
    if (up == ancestor && !with_ancestor) break;
    const std::string name = up->GetName();
    path.insert(0, name == ":" ? name : name + ".");
    if (up == ancestor) break;
  }
  return CutText(path, kBuiltPathMax);
}

std::string GetRelativePath(const TNod* node, const TNod* target) {
  if (node == nullptr || target == nullptr) return std::string();
  // Levels from the node up to the nearest ancestor (the node included) that contains the target.
  size_t levels = 0;
  for (const TNod* up = node; up != nullptr; up = up->Parent(), ++levels) {
    if (!IsInside(target, up)) continue;
    // One dot for the node and one more per level up to that ancestor, then the path below it.
    std::string path(levels + 1, '.');
    if (target != up) path += GetPathFrom(target, up, false);
    return CutText(path, kBuiltPathMax);
  }
  return std::string();
}

namespace {
// Appends "/" and the display name of every ancestor below the top, then of the node itself.
// "/" and the display name of each node from below the top down to the node ("~" written as "."), each
// name read without a copy when its node keeps it.
void AppendUrlNames(const TNod* node, std::string& path) {
  if (node->Parent() == nullptr) return;
  AppendUrlNames(node->Parent(), path);
  path.push_back('/');
  std::string scratch;
  const size_t start = path.size();
  path.append(node->NameView(scratch));
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), '~', '.');
}
}  // namespace

void AppendUrlPath(const TNod* node, std::string& out) {
  if (node == nullptr) return;
  if (node->Parent() == nullptr) {
    out.push_back('/');
    return;
  }
  const size_t start = out.size();
  AppendUrlNames(node, out);
  if (out.size() - start > kBuiltPathMax) out.resize(start + kBuiltPathMax);
}

std::string GetUrlPath(const TNod* node) {
  std::string path;
  AppendUrlPath(node, path);
  return path;
}

std::string GetUrl(const TNod* node) {
  return CutText(SiteSettings().Url + GetUrlPath(node), 190);
}

TNod* CreatePath(TNod* node, std::string_view path, const TNodClass& cls) {
  if (node == nullptr || path.empty()) return nullptr;
  TNod* current = node;
  if (path.front() == ':') {
    current = TopOf(node);
    path.remove_prefix(1);
  } else if (path.front() == '.') {
    path.remove_prefix(1);
  }
  if (path.empty()) return nullptr;
  for (;;) {
    const size_t dot = path.find('.');
    const bool last = dot == std::string_view::npos;
    const std::string name = MakeNodeName(path.substr(0, dot));
    if (name.empty()) return nullptr;
    TNod* child = current->FindChildByName(name);
    if (child == nullptr) child = current->FindOrCreateChild(last ? &cls : &ClassTNodFolder, name, true);
    if (child == nullptr) return nullptr;
    current = child;
    if (last) return current;
    path.remove_prefix(dot + 1);
  }
}

// ---- tree relations

bool IsInside(const TNod* node, const TNod* other) {
  if (other == nullptr) return false;
  for (const TNod* n = node; n != nullptr; n = n->Parent()) {
    if (n == other) return true;
  }
  return false;
}

bool IsInModel(const TNod* node) {
  for (const TNod* n = node; n != nullptr; n = n->Parent()) {
    if (n->State() == kNodStateModel) return true;
  }
  return false;
}

TNod* FindAncestorOfClass(const TNod* node, const TNodClass& cls) {
  if (node == nullptr) return nullptr;
  for (TNod* up = node->Parent(); up != nullptr; up = up->Parent()) {
    if (up->IsOfClass(cls)) return up;
  }
  return nullptr;
}

uint8_t DepthBelow(const TNod* node, const TNod* ancestor) {
  if (node == nullptr || ancestor == nullptr) return 0;
  uint32_t depth = 0;
  for (const TNod* up = node->Parent(); up != nullptr; up = up->Parent()) {
    ++depth;
    if (up == ancestor) return static_cast<uint8_t>(depth > 255 ? 255 : depth);
  }
  return 0;
}

TNod* FindBySerial(const TNod* node, int32_t serial) {
  if (node == nullptr || serial == 0) return nullptr;
  if (TNodTreeState* tree = node->TreeState()) {
    bool unsure = false;
    TNod* found = tree->NodeBySerial(*node->Root(), serial, unsure);
    if (!unsure) return IsInside(found, node) ? found : nullptr;
  }
  for (const TNod* n = node; n != nullptr; n = NodNextInTree(n, node, false)) {
    if (n->Serial() == serial) return const_cast<TNod*>(n);
  }
  return nullptr;
}

// ---- children

TNod* ChildAt(const TNod* node, int32_t position) {
  if (node == nullptr || position < 0) return nullptr;
  if (position == 0) return const_cast<TNod*>(node);
  TNod* child = node->FirstChild();
  for (int32_t i = 1; child != nullptr && i < position; ++i) child = child->NextSibling();
  return child;
}

bool NextChild(const TNod* node, TNod*& cursor) {
  if (node == nullptr) return (cursor = nullptr), false;
  cursor = cursor == nullptr ? node->FirstChild() : cursor->NextSibling();
  return cursor != nullptr;
}

bool NextChildOfClass(const TNod* node, TNod*& cursor, const TNodClass& cls) {
  while (NextChild(node, cursor)) {
    if (cursor->IsOfClass(cls)) return true;
  }
  return false;
}

namespace {
TNod* LastChild(const TNod* node) {
  TNod* child = node->FirstChild();
  if (child == nullptr) return nullptr;
  while (child->NextSibling() != nullptr) child = child->NextSibling();
  return child;
}
}  // namespace

bool PrevChildOfClass(const TNod* node, TNod*& cursor, const TNodClass& cls) {
  if (node == nullptr) return (cursor = nullptr), false;
  cursor = cursor == nullptr ? LastChild(node) : cursor->PrevSibling();
  while (cursor != nullptr && !cursor->IsOfClass(cls)) cursor = cursor->PrevSibling();
  return cursor != nullptr;
}

TNod* FirstChildOfClass(const TNod* node, const TNodClass& cls) {
  TNod* cursor = nullptr;
  return NextChildOfClass(node, cursor, cls) ? cursor : nullptr;
}

TNod* LastChildOfClass(const TNod* node, const TNodClass& cls) {
  TNod* cursor = nullptr;
  return PrevChildOfClass(node, cursor, cls) ? cursor : nullptr;
}

TNod* NthChildOfClass(const TNod* node, const TNodClass& cls, int32_t n) {
  if (n < 1) return nullptr;
  TNod* cursor = nullptr;
  while (NextChildOfClass(node, cursor, cls)) {
    if (--n == 0) return cursor;
  }
  return nullptr;
}

int32_t CountChildrenOfClass(const TNod* node, const TNodClass& cls) {
  int32_t count = 0;
  TNod* cursor = nullptr;
  while (NextChildOfClass(node, cursor, cls)) ++count;
  return count;
}

// ---- siblings

TNod* FirstSiblingOfClass(const TNod* node, const TNodClass& cls) {
  if (node == nullptr) return nullptr;
  TNod* first = const_cast<TNod*>(node);
  while (first->PrevSibling() != nullptr) first = first->PrevSibling();
  for (TNod* n = first; n != nullptr; n = n->NextSibling()) {
    if (n->IsOfClass(cls)) return n;
  }
  return nullptr;
}

TNod* LastSiblingOfClass(const TNod* node, const TNodClass& cls) {
  if (node == nullptr) return nullptr;
  TNod* last = const_cast<TNod*>(node);
  while (last->NextSibling() != nullptr) last = last->NextSibling();
  for (TNod* n = last; n != nullptr; n = n->PrevSibling()) {
    if (n->IsOfClass(cls)) return n;
  }
  return nullptr;
}

TNod* PrevSiblingOfClass(const TNod* node, const TNodClass& cls) {
  if (node == nullptr) return nullptr;
  for (TNod* n = node->PrevSibling(); n != nullptr; n = n->PrevSibling()) {
    if (n->IsOfClass(cls)) return n;
  }
  return nullptr;
}

TNod* NextSiblingOfClass(const TNod* node, const TNodClass& cls) {
  if (node == nullptr) return nullptr;
  for (TNod* n = node->NextSibling(); n != nullptr; n = n->NextSibling()) {
    if (n->IsOfClass(cls)) return n;
  }
  return nullptr;
}

// ---- subtree walks

TNod* NodNextInTree(const TNod* node, const TNod* subtree_root, bool climbing) {
  while (node != nullptr) {
    if (!climbing && node->FirstChild() != nullptr) return node->FirstChild();
    if (node == subtree_root) return nullptr;
    if (node->NextSibling() != nullptr) return node->NextSibling();
    const TNod* parent = node->Parent();
    if (parent == nullptr || parent == subtree_root) return nullptr;
    node = parent;
    climbing = true;
  }
  return nullptr;
}

TNod* NextInTreeOfClass(const TNod* node, const TNod* subtree_root, const TNodClass& cls) {
  for (TNod* n = NodNextInTree(node, subtree_root, false); n != nullptr;
       n = NodNextInTree(n, subtree_root, false)) {
    if (n->IsOfClass(cls)) return n;
  }
  return nullptr;
}

int32_t CountInTreeOfClass(const TNod* node, const TNodClass& cls) {
  int32_t count = 0;
  for (TNod* n = NextInTreeOfClass(node, node, cls); n != nullptr; n = NextInTreeOfClass(n, node, cls))
    ++count;
  return count;
}

TNod* NthInTreeOfClass(const TNod* node, const TNodClass& cls, int32_t n) {
  if (n < 1) return nullptr;
  for (TNod* found = NextInTreeOfClass(node, node, cls); found != nullptr;
       found = NextInTreeOfClass(found, node, cls)) {
    if (--n == 0) return found;
  }
  return nullptr;
}

// ---- freeing

bool DeleteChildrenOfClass(TNod* node, const TNodClass& cls) {
  if (node == nullptr) return false;
  bool freed = false;
  TNod* child = node->FirstChild();
  while (child != nullptr) {
    TNod* next = child->NextSibling();
    if (child->IsOfClass(cls)) {
      node->DeleteChild(child);
      freed = true;
    }
    child = next;
  }
  return freed;
}

bool FreeChildrenOfClassLater(TNod* node, const TNodClass& cls) {
  if (node == nullptr) return false;
  bool marked = false;
  for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (!child->IsOfClass(cls)) continue;
    child->FreeLater(true);
    marked = true;
  }
  return marked;
}

// ---- moving

namespace {

bool Movable(const TNod* node) {
  return node != nullptr && node->Parent() != nullptr && !IsBuiltIn(node);
}

// Moves the node to the list position that the sibling holds now.
bool TakePositionOf(TNod* node, TNod* sibling) {
  if (sibling == nullptr || sibling == node) return false;
  TNodTreeEdit::MoveToIndex(node, sibling->Index());
  return true;
}

}  // namespace

bool MoveAmongSiblings(TNod* node, int how) {
  if (!Movable(node)) return false;
  TNod* target = nullptr;
  switch (how) {
    case kMoveFirst:
      for (TNod* prev = node->PrevSibling(); prev != nullptr && !IsBuiltIn(prev);
           prev = prev->PrevSibling()) {
        target = prev;
      }
      break;
    case kMoveUp:
      target = node->PrevSibling();
      if (target != nullptr && IsBuiltIn(target)) target = nullptr;
      break;
    case kMoveDown:
      target = node->NextSibling();
      break;
    case kMoveLast:
      target = node;
      while (target->NextSibling() != nullptr) target = target->NextSibling();
      break;
    default:
      return false;
  }
  return TakePositionOf(node, target);
}

bool MoveAmongSiblingsBy(TNod* node, int how, int32_t n) {
  bool moved = false;
  do {
    if (!MoveAmongSiblings(node, how)) break;
    moved = true;
  } while (--n > 0);
  return moved;
}

bool MoveBefore(TNod* node, TNod* other) {
  if (!Movable(node) || other == nullptr || other == node || IsBuiltIn(other)) return false;
  if (other->Parent() != node->Parent()) return false;
  const int32_t other_index = other->Index();
  const int32_t index = node->Index() < other_index ? other_index - 1 : other_index;
  TNodTreeEdit::MoveToIndex(node, index);
  return true;
}

bool MoveAfter(TNod* node, TNod* other) {
  if (!Movable(node) || other == nullptr || other == node) return false;
  if (other->Parent() != node->Parent()) return false;
  const int32_t other_index = other->Index();
  const int32_t index = node->Index() < other_index ? other_index : other_index + 1;
  TNodTreeEdit::MoveToIndex(node, index);
  return true;
}

bool Reparent(TNod* node, TNod* new_parent, bool keep_order, std::string_view base_name) {
  if (!Movable(node) || new_parent == nullptr) return false;
  if (IsInside(new_parent, node)) return false;
  // The tree-wide state (root, counters, task list) belongs to one tree: nodes do not change trees.
  if (new_parent->Root() != node->Root()) return false;
  TNodTreeEdit::Detach(node->Parent(), node);
  const std::string name = node->GetName();
  if (!name.empty() && new_parent->FindChildByName(name) != nullptr) {
    const std::string base = base_name.empty() ? name.substr(0, 1) : std::string(base_name);
    const int digits = static_cast<int>(name.size()) - 1;
    node->SetName(new_parent->MakeUniqueChildName(base, digits, false, node->Class()));
  }
  TNodTreeEdit::Attach(new_parent, node);
  if (!keep_order) MoveAmongSiblings(node, kMoveFirst);
  return true;
}

bool MoveByPath(TNod* node, std::string_view path, std::string_view destination, bool keep_order) {
  TNod* moved = FindByPath(node, path);
  if (moved == nullptr) return false;
  return Reparent(moved, FindByPath(node, destination), keep_order, std::string_view());
}
