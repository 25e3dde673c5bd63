#include "nodes/named.h"
#include "nodes/values.h"

#include <cstring>

#include "kernel/conversions.h"
#include "kernel/fault.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/child_index.h"
#include "nodes/class_factory.h"
#include "nodes/page_hooks.h"

ORVO_NOD_CLASS_DEFINE(TNodProperty, TNod, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtual, TNodProperty, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodMajor, TNod, NodInfoDefault(0, 0));
ORVO_NOD_CLASS_DEFINE(TNodFolder, TNodMajor, NodInfo(kKindNil, 2, 4272, kTextFolder));

namespace {

// Names are compared without regard to case (ASCII letters, as SameText), from the end: the names of one
// folder often differ only in the number they end with.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// base + number, the base shortened so that the number always fits in a node name.
std::string BaseWithNumber(std::string_view base, const std::string& number) {
  size_t room = number.size() < kNodeNameMax ? kNodeNameMax - number.size() : 0;
  std::string name(base.substr(0, room < base.size() ? room : base.size()));
  return CutText(name + number, kNodeNameMax);
}

std::string DeclaredName(const TNod& owner, int32_t id, uint32_t name_text) {
  std::string name = name_text != 0 ? GetRawText(static_cast<int32_t>(name_text)) : owner.GetChildName(id);
  return CutText(name, kNodeNameMax);
}

// A node of the class below the node (its whole subtree, the node excluded) with the name.
bool SubtreeHasName(const TNod* top, std::string_view name, const TNodClass& cls) {
  for (const TNod* child = top->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->IsOfClass(cls) && SameName(child->GetName(), name)) return true;
    if (SubtreeHasName(child, name, cls)) return true;
  }
  return false;
}

}  // namespace

// ---- TNodProperty

void TNodProperty::HandleStage(uint8_t stage) {
  TNod::HandleStage(stage);
  if (stage == kNodStageCreate) SetCreationTag(-1);
}

std::string TNodProperty::GetName() const {
  // Worked out on each call (a path look-up asks every property among its candidates): cut in place.
  if (name_text_ != 0) return std::string(DeclaredName());
  std::string name = Parent() != nullptr ? Parent()->GetChildName(Id()) : std::string();
  if (name.size() > kNodeNameMax) name.resize(kNodeNameMax);
  return name;
}

bool TNodProperty::NameInPlace(std::string_view& name) const {
  if (name_text_ == 0) return false;
  name = DeclaredName();
  return true;
}

std::string_view TNodProperty::DeclaredName() const {
  return RawTextView(static_cast<int32_t>(name_text_)).substr(0, kNodeNameMax);
}

// ---- TNodPropVirtual

bool TNodPropVirtual::GetValue(TZODValue& value) {
  return Parent() != nullptr && Parent()->GetChildValue(Id(), value);
}

bool TNodPropVirtual::SetValue(const TZODValue& value) {
  return Parent() != nullptr && Parent()->SetChildValue(Id(), value);
}

std::string TNodPropVirtual::GetLabel() const {
  if (Parent() == nullptr) return TNod::GetLabel();
  return CutText(Parent()->GetChildLabel(Id()), 63);
}

// ---- TNodMajor, TNodFolder

void TNodMajor::HandleStage(uint8_t stage) {
  TNod::HandleStage(stage);
  if (stage == kNodStageCreate) class_id_ = GetInfo().ClassId;
}

void TNodMajor::SetName(std::string_view name) {
  const size_t len = name.size() < kNodeNameMax ? name.size() : kNodeNameMax;
  // The same name again (a load gives a node the name it was made with): nothing changes, the parent's
  // index included.
  if (len == name_len_ && (len == 0 || std::memcmp(name_, name.data(), len) == 0)) return;
  ++NodPathChanges;
  const bool indexed = LeaveParentNameIndex();
  name_len_ = static_cast<uint8_t>(name.size() < kNodeNameMax ? name.size() : kNodeNameMax);
  if (name_len_ > 0) std::memmove(name_, name.data(), name_len_);  // an empty view may carry no pointer
  if (indexed) JoinParentNameIndex();
}

void TNodFolder::WritePage() {
  NodPageHooks.FolderPage(*this);
}

// ---- declaration and creation

TNod* TNod::FindOrCreateChild(const TNodClass* cls, std::string_view name, bool start) {
  TNodTreeState* tree = TreeState();
  int32_t tag = tree != nullptr ? tree->PendingTag : 0;
  std::string node_name = MakeNodeName(name);
  if (cls == nullptr || node_name.empty()) {
    if (tree != nullptr) tree->PendingTag = 0;
    return nullptr;
  }
  TNod* child = FindChildByName(node_name);
  if (child != nullptr) {
    child->creation_tag_ = tag;
  } else {
    child = Create(*cls, node_name, this);  // the creation stage takes the pending tag
  }
  if (tree != nullptr) tree->PendingTag = 0;
  if (!child->IsOfClass(*cls)) return nullptr;
  if (start) child->RunStage(kNodStageStart);
  return child;
}

TNod* TNod::FindOrCreateChildTagged(const TNodClass* cls, std::string_view name, bool start, int32_t tag) {
  TNodTreeState* tree = TreeState();
  if (tree != nullptr) tree->PendingTag = tag;
  TNod* child = FindOrCreateChild(cls, name, false);
  // Without tree-wide state there is no pending tag to hand over: the child takes the tag directly.
  if (child != nullptr && tree == nullptr) child->creation_tag_ = tag;
  if (child != nullptr && start && state_ != kNodStateCreated) child->RunStage(kNodStageStart);
  return child;
}

TNod* TNod::DeclareProperty(int32_t id, const TNodClass& cls, uint8_t flags, uint32_t name_text) {
  if (&cls == &ClassTNod) return nullptr;
  std::string name = DeclaredName(*this, id, name_text);
  // Only one child with a given id, class and name survives a redeclaration.
  for (TNod* child = first_child_; child != nullptr;) {
    TNod* next = child->NextSibling();
    if (child->id_ == id && (&child->Class() != &cls || child->GetName() != name)) child->Destroy();
    child = next;
  }
  TNod* child = FindOrCreateChildTagged(&cls, name, false, -1);
  if (child == nullptr) return nullptr;
  child->id_ = id;
  child->flags_ = flags;
  if (auto* property = dynamic_cast<TNodProperty*>(child)) {
    property->SetNameText(name_text);
    if (state_ != kNodStateCreated) child->RunStage(kNodStageStart);
  }
  return child;
}

TNod* TNod::DeclarePropertyWithUnit(int32_t id, const TNodClass& cls, int32_t unit, uint8_t flags,
                                    uint32_t name_text) {
  TNod* child = DeclareProperty(id, cls, flags, name_text);
  if (child != nullptr) child->unit_ = unit;
  return child;
}

TNod* TNod::DeclarePropertiesFromTable(const TDeclRow* table, size_t size) {
  if (size > 100) throw EKernelFault("declaration table of more than 100 rows");
  TNod* last = nullptr;
  for (size_t i = 0; i < size; ++i) {
    const TDeclRow& row = table[i];
    last = DeclareProperty(row.Id, NodClassById(row.ClassId), row.Flags, row.NameText);
  }
  return last;
}

TNod* TNod::DeclareNamedChild(int32_t id, const TNodClass& cls, uint8_t flags, std::string_view name) {
  if (name.empty()) return nullptr;
  TNod* child = FindOrCreateChildTagged(&cls, name, false, -1);
  if (child == nullptr) return nullptr;
  child->id_ = id;
  child->flags_ = flags;
  return child;
}

// ---- look-up by id

namespace {
// Up to this id, ChildById walks the child list to the position equal to the id rather than keep an array.
constexpr int32_t kNodWalkedPositions = 8;
}  // namespace

TNod* TNod::ChildById(int32_t id) const {
  if (id == 0) return const_cast<TNod*>(this);
  if (id < 0 || first_child_ == nullptr) return nullptr;
  // Declared children usually sit at the list position equal to their id. Near the head the list is
  // walked to it; further down the array of the children (made once, kept with the list) answers.
  TNod* at_position = nullptr;
  if (id <= kNodWalkedPositions) {
    at_position = static_cast<TNod*>(first_child_->ItemAt(id - 1));
  } else {
    if (child_array_ == nullptr) {
      child_array_ = new std::vector<TNod*>();
      for (TNod* child = first_child_; child != nullptr; child = child->NextSibling())
        child_array_->push_back(child);
    }
    if (static_cast<size_t>(id) <= child_array_->size())
      at_position = (*child_array_)[static_cast<size_t>(id) - 1];
  }
  if (at_position != nullptr && at_position->id_ == id) return at_position;
  for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) {
    if (child->id_ == id) return child;
  }
  return nullptr;
}

TNod* TNod::ChildByIdOfClass(int32_t id, const TNodClass& cls) const {
  if (id == 0) return IsOfClass(cls) ? const_cast<TNod*>(this) : nullptr;
  if (id < 0) return nullptr;
  TNod* found = ChildById(id);
  if (found != nullptr && found->IsOfClass(cls)) return found;
  for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) {
    if (child->id_ == id && child->IsOfClass(cls)) return child;
  }
  return nullptr;
}

TNod* TNod::FindDeclaredChild(int32_t id, const TNodClass& cls, uint32_t name_text) const {
  std::string name = DeclaredName(*this, id, name_text);
  auto matches = [&](const TNod* n) { return n->id_ == id && n->IsOfClass(cls) && n->GetName() == name; };
  if (matches(this)) return const_cast<TNod*>(this);
  for (TNod* child = first_child_; child != nullptr; child = child->NextSibling()) {
    if (matches(child)) return child;
  }
  return nullptr;
}

bool TNod::DeleteChildById(int32_t id, const TNodClass& cls) {
  TNod* child = ChildByIdOfClass(id, cls);
  // Id 0 names the node itself, which is not a child: it is not freed from here.
  if (child == nullptr || child == this) return false;
  child->Destroy();
  return true;
}

void TNod::SetChildValuePersistent(int32_t id, bool on) {
  TNod* child = ChildById(id);
  if (child == nullptr) return;
  if (on) {
    child->flags_ |= kNodValuePersistent;
  } else {
    child->flags_ &= static_cast<uint8_t>(~kNodValuePersistent);
  }
}

// ---- look-up by name

namespace {

// The first child (in child order) named node_name that accept takes. A short child list is walked; a
// long one is looked up through the parent's index (built on the way when the list has grown long): a
// single candidate is the answer; with several, the walk in child order decides.
template <class F>
TNod* FindChildNamed(const TNod& parent, std::string_view node_name, F&& accept) {
  std::string scratch;
  if (!parent.HasChildNameIndex()) {
    int n = 0;
    TNod* child = parent.FirstChild();
    for (; child != nullptr && n < kNodIndexedChildren; child = child->NextSibling(), ++n) {
      if (SameName(child->NameView(scratch), node_name) && accept(*child)) return child;
    }
    if (child == nullptr) return nullptr;
  }
  if (const TNodChildIndex* index = parent.ChildNameIndex()) {
    TNod* found = nullptr;
    int count = 0;
    index->ForCandidates(node_name, [&](TNod* child) {
      std::string candidate_scratch;
      if (!SameName(child->NameView(candidate_scratch), node_name) || !accept(*child)) return true;
      found = child;
      return ++count < 2;
    });
    if (count < 2) return found;
  }
  for (TNod* child = parent.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (SameName(child->NameView(scratch), node_name) && accept(*child)) return child;
  }
  return nullptr;
}

}  // namespace

TNod* TNod::FindChildByName(std::string_view name) const {
  TNodeName node_name(name);
  if (node_name.Empty()) return nullptr;
  return FindChildNamed(*this, node_name.View(), [](const TNod&) { return true; });
}

TNod* TNod::FindChildByNameOfClass(std::string_view name, const TNodClass& cls) const {
  TNodeName node_name(name);
  if (node_name.Empty()) return nullptr;
  return FindChildNamed(*this, node_name.View(), [&](const TNod& child) { return child.IsOfClass(cls); });
}

TNod* TNod::FindChildByNameAndClassId(std::string_view name, uint32_t class_id) const {
  TNodeName node_name(name);
  if (node_name.Empty()) return nullptr;
  bool taken = false;
  return FindChildByNodeName(node_name.View(), class_id, taken);
}

TNod* TNod::FindChildByNodeName(std::string_view node_name, uint32_t class_id, bool& name_taken) const {
  name_taken = false;
  if (node_name.empty()) return nullptr;
  return FindChildNamed(*this, node_name, [&](const TNod& child) {
    name_taken = true;
    return NodClassIdOf(child.GetClass()) == class_id;
  });
}

// ---- names

std::string TNod::GetDisplayName() const {
  std::string name = GetName();
  for (char& c : name) {
    if (c == '~') c = '.';
  }
  return name;
}

bool TNod::Rename(std::string_view name) {
  if (name.empty()) return false;
  std::string new_name = CutText(std::string(name), kNodeNameMax);
  std::string old_name = GetName();
  SetName("");
  if (parent_ != nullptr && FindChildNamed(*parent_, new_name, [this](const TNod& sibling) {
                              return &sibling != this;
                            }) != nullptr) {
    SetName(old_name);
    return false;
  }
  SetName(new_name);
  return true;
}

std::string TNod::MakeNumberedName(std::string_view base) const {
  for (int64_t n = 1;; ++n) {
    std::string name = BaseWithNumber(base, IntToZeroFilled(n, 0));
    if (FindChildByName(name) == nullptr) return name;
  }
}

std::string TNod::NextFreeNumberedName(std::string_view base, int digits, int32_t& counter) const {
  int32_t limit = digits == 1 ? 9 : digits == 2 ? 99 : digits == 3 ? 999 : 9999;
  while (counter < limit) {
    ++counter;
    std::string name = CutText(std::string(base) + IntToZeroFilled(counter, digits), kNodeNameMax);
    if (FindChildByName(name) == nullptr) return name;
  }
  return std::string();
}

std::string TNod::MakeFreeNumberedName(std::string_view base, int digits) const {
  int32_t counter = 0;
  return NextFreeNumberedName(base, digits, counter);
}

namespace {
// The one remembered (base name, class) pair of MakeUniqueChildName and its running counter.
std::string UniqueBase;
const TNodClass* UniqueClass = nullptr;
int64_t UniqueCounter = 0;
}  // namespace

std::string TNod::MakeUniqueChildName(std::string_view base, int digits, bool restart,
                                      const TNodClass& cls) const {
  std::string node_base = MakeNodeName(base);
  if (node_base != UniqueBase || UniqueClass != &cls) {
    UniqueBase = node_base;
    UniqueClass = &cls;
    UniqueCounter = 0;
  }
  if (restart) UniqueCounter = 0;
  for (;;) {
    ++UniqueCounter;
    std::string name = BaseWithNumber(node_base, IntToZeroFilled(UniqueCounter, digits));
    if (!SubtreeHasName(this, name, cls)) return name;
  }
}
