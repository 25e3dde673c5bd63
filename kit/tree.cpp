/*
 * Builds a tree of items in memory, turns it into one script string and writes the page parts that
 * let the browser draw it. Items come one by one, from nodes or from node classes, and can then be
 * sorted. Render calls Serialize, which also computes OpenPath, so items and options must be
 * complete before it. The tree object owns the items, and item pointers die with it. Two free
 * functions at the end interpret texts made of two fields joined by a caret.
 */
#include "kit/tree.h"

#include <algorithm>
#include <cstdio>

#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "nodes/class_factory.h"
#include "nodes/node.h"
#include "nodes/paths.h"

namespace {

// Items are allocated in blocks of this size. When blocks_ grows only the block pointers move, so
// item addresses stay valid.
constexpr int kBlockItems = 100;

// The number of characters a script string holds once read: every backslash pair is one character.
size_t VisibleLength(std::string_view written) {
  // A backslash moves i by two but n by one, so the four characters a\'b count as 3.
  size_t n = 0;
  for (size_t i = 0; i < written.size(); ++i, ++n)
    if (written[i] == '\\') ++i;
  return n;
}

// Upper-case hexadecimal, padded with zeros: 300 with 4 digits gives 012C. The digit count is a
// minimum, because printf does not cut a longer value.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// A name used inside script identifiers: letters, digits and underscores only.
std::string IdentifierPart(std::string_view name) {
  // Bytes outside ASCII are dropped too. Tree-1 becomes Tree1, so names that differ only in
  // dropped characters share one identifier.
  std::string out;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out.push_back(c);
  return out;
}

std::string ScriptText(std::string_view text) {
  return Escape(text, kEscapeScriptString);
}

}  // namespace

THTMLTree::THTMLTree(TNod* node, TActorCall* call, std::string_view name, bool auto_send, bool drag_drop,
                     std::string_view target_frame)
    : THTMLControl(node, call),
      Name(CutText(name, 255)),
      AutoSend(auto_send),
      TargetFrame(CutText(target_frame, 255)),
      DragDrop(drag_drop) {}

THTMLTree::~THTMLTree() = default;

// ---- items

TTreeItem* THTMLTree::NewItem() {
  if (pool_.empty()) {
    blocks_.push_back(std::make_unique<TTreeItem[]>(kBlockItems));
    TTreeItem* block = blocks_.back().get();
    // Filled backwards so that pop_back hands out the block's items from index 0 upwards.
    for (int i = kBlockItems - 1; i >= 0; --i) pool_.push_back(&block[i]);
  }
  TTreeItem* item = pool_.back();
  pool_.pop_back();
  *item = TTreeItem{};
  return item;
}

// Links a detached item in as the last child of the parent, or as the last root when the parent is
// null. ItemCount is left to the callers.
void THTMLTree::AppendChild(TTreeItem* parent, TTreeItem* child) {
  child->NextItem = nullptr;
  if (parent == nullptr) {
    if (first_root_ == nullptr) {
      first_root_ = child;
      child->Prev = nullptr;
    } else {
      // The root list has no tail field of its own, so the first root's Parent holds the tail.
      // After adding roots A, B and C, A's Parent is C; a single root points to itself. Code that
      // climbs by Parent must therefore stop at the roots.
      TTreeItem* last = first_root_->Parent;
      last->NextItem = child;
      child->Prev = last;
    }
    first_root_->Parent = child;  // the tail of the root list
    return;
  }
  child->Parent = parent;
  child->Prev = parent->LastChild;
  if (parent->LastChild != nullptr)
    parent->LastChild->NextItem = child;
  else
    parent->FirstChild = child;
  parent->LastChild = child;
}

// The item is neither linked nor counted, so a caller may simply abandon it; its memory stays in
// the block until the tree is destroyed.
TTreeItem* THTMLTree::NewDetachedItem(std::string_view caption, std::string_view link, int32_t picture,
                                      std::string_view value, uint8_t style) {
  TTreeItem* item = NewItem();
  item->Caption = CutText(caption, 63);
  item->Link = CutText(link, 255);
  item->Picture = picture;
  item->Value = CutText(value, 127);
  item->Style = style;
  return item;
}

TTreeItem* THTMLTree::AddItem(TTreeItem* parent, std::string_view caption, std::string_view link,
                              int32_t picture, bool selected, bool open, std::string_view value,
                              uint8_t style) {
  TTreeItem* item = NewDetachedItem(caption, link, picture, value, style);
  item->Selected = selected;
  item->Open = open;
  ++ItemCount;
  AppendChild(parent, item);
  return item;
}

// Adds one to ItemCount even if the child already carries a subtree, because those descendants
// were counted when they were attached to it. A null child is ignored.
void THTMLTree::AttachChild(TTreeItem* parent, TTreeItem* child) {
  if (child == nullptr) return;
  ++ItemCount;
  AppendChild(parent, child);
}

int32_t THTMLTree::ItemImage(const TNod* node) {
  return node == nullptr ? 0 : static_cast<int32_t>(node->GetIconPos());
}

// ---- items from nodes

bool THTMLTree::AddSubtreeChain(TTreeItem* parent, TNod* first, TNod* selected) {
  // Works bottom-up: each node gets a detached item, the recursion hangs the children on it, and
  // only then is it known whether the item is worth attaching. Returns whether anything was
  // attached at this level, which makes the caller keep its own item.
  bool any = false;
  for (TNod* node = first; node != nullptr; node = node->NextSibling()) {
    bool match = (class_a_ != nullptr && node->IsOfClass(*class_a_)) ||
                 (class_b_ != nullptr && node->IsOfClass(*class_b_));
    // A node deleted in this request goes at the next scheduler pass: the tree no longer shows it.
    if (node->PendingFree || (filter_ != nullptr && !filter_(data_, node))) continue;
    // Only a matching node gets its path as value. A node kept merely as the way to a match has an
    // empty value and italic style.
    TTreeItem* item = NewDetachedItem(node->GetLabel(), NodePageUrl(node, 0), ItemImage(node),
                                      match ? node->GetPath() : std::string(), match ? 0 : kTreeItalic);
    item->Selected = node == selected;
    bool below = AddSubtreeChain(item, node->FirstChild(), selected);
    // No descendants are lost here: below is false only if nothing was attached to the item.
    if (!match && !below) continue;  // the item stays unused in its block
    AttachChild(parent, item);
    any = true;
    // Runs after the item is attached and its subtree is complete, so callbacks for descendants
    // come before the one for their ancestor.
    if (callback_ != nullptr) callback_(data_, node, item);
  }
  return any;
}

void THTMLTree::AddNodeSubtree(TTreeItem* parent, TNod* start, const TNodClass* class_a,
                               const TNodClass* class_b, bool from_children, TNod* selected, TFilter filter,
                               TItemCallback callback, void* data) {
  if (start == nullptr) return;
  // The settings that stay the same during the walk are parked in members, which keeps them out of
  // the recursion's parameters. A filter or callback must not call AddNodeSubtree on the same
  // tree, since the inner call would replace and then clear them for the rest of the outer walk.
  class_a_ = class_a;
  class_b_ = class_b;
  filter_ = filter;
  callback_ = callback;
  data_ = data;
  AddSubtreeChain(parent, from_children ? start->FirstChild() : start, selected);
  filter_ = nullptr;
  callback_ = nullptr;
  data_ = nullptr;
}

TTreeItem* THTMLTree::AddNodeTreeRec(TNod* node, TNod* start, const TNodClass& cls, uint32_t kind_set,
                                     bool flag_40) {
  // kind_set is a bit mask over ValueKind, and 0 admits every kind. For example 6 (binary 110)
  // admits kinds 1 and 2. The test against 32 comes first because shifting a 32-bit value by 32 or
  // more is undefined.
  bool selectable =
      node->IsOfClass(cls) && (!flag_40 || (node->Flags() & 0x40) != 0) &&
      (kind_set == 0 || (node->GetInfo().ValueKind < 32 && (kind_set >> node->GetInfo().ValueKind) & 1));
  uint8_t style = selectable ? 0 : node == start ? kTreeItalic : kTreeItalic | kTreeGrey;
  std::string path = selectable ? node->GetPath() : std::string();
  TTreeItem* item = NewDetachedItem(node->GetLabel(), selectable ? PathPageUrl(path) : std::string(),
                                    ItemImage(node), path, style);
  bool has_child = false;
  for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->PendingFree) continue;
    if (TTreeItem* sub = AddNodeTreeRec(child, start, cls, kind_set, flag_40)) {
      AttachChild(item, sub);
      has_child = true;
    }
  }
  // The start node is kept even when nothing under it is selectable, so AddNodeTree returns null
  // only for a null node. Any other node without a selectable descendant yields null and its item
  // is abandoned.
  return selectable || has_child || node == start ? item : nullptr;
}

TTreeItem* THTMLTree::AddNodeTree(TTreeItem* parent, TNod* node, const TNodClass& cls, uint32_t kind_set,
                                  bool flag_40) {
  if (node == nullptr) return nullptr;
  TTreeItem* item = AddNodeTreeRec(node, node, cls, kind_set, flag_40);
  AttachChild(parent, item);
  return item;
}

void THTMLTree::AddClassItems(TTreeItem* parent, const TNodClass& base) {
  for (uint32_t id = 1; id <= 1024; ++id) {
    if (!NodClassIdListed(id)) continue;
    const TNodClass& cls = NodClassById(id);
    // The ClassId comparison skips an id whose lookup yields a class registered under another id.
    // Items are added in ascending id order; SortItems can reorder them by caption afterwards.
    if (cls.Info.ClassId != id || cls.Info.SystemOnly || !NodClassInherits(&cls, base)) continue;
    std::string label = NodClassCaption(cls);
    AddItem(parent, label, "", static_cast<int32_t>(cls.Info.Icon), false, false, std::to_string(id), 0);
  }
}

// Sorts the children of an item by caption, or the roots when the item is null. The siblings are
// copied to a vector, sorted there and linked again; the stable sort keeps equal captions in their
// previous order.
void THTMLTree::SortItems(TTreeItem* item, bool recursive) {
  TTreeItem* first = item != nullptr ? item->FirstChild : first_root_;
  std::vector<TTreeItem*> list;
  for (TTreeItem* i = first; i != nullptr; i = i->NextItem) list.push_back(i);
  std::stable_sort(list.begin(), list.end(),
                   [](TTreeItem* a, TTreeItem* b) { return CompareTextLocale(a->Caption, b->Caption) == 2; });
  TTreeItem* prev = nullptr;
  for (TTreeItem* i : list) {
    i->Prev = prev;
    i->NextItem = nullptr;
    if (prev != nullptr) prev->NextItem = i;
    prev = i;
    if (recursive) SortItems(i, true);
  }
  // An empty list has no front or back to take, and there is nothing to update.
  if (list.empty()) return;
  if (item != nullptr) {
    item->FirstChild = list.front();
    item->LastChild = list.back();
  } else {
    first_root_ = list.front();
    // The tail pointer has to sit in the new first root, where AppendChild looks for it.
    first_root_->Parent = list.back();
  }
}

// ---- serialization

void THTMLTree::SerializeChain(TTreeItem* first, int level, std::string& out, size_t& visible) {
  deepest_ = std::max(deepest_, level);
  for (TTreeItem* item = first; item != nullptr; item = item->NextItem) {
    // Two positions run side by side: start is the offset in out, needed for patching, while
    // visible counts characters as the browser sees them and is what the records store. They drift
    // apart with every escape sequence.
    size_t start = out.size(), start_visible = visible;
    // HTML escaping comes before script quoting because the browser undoes them in the opposite
    // order: first it reads the script string, then the HTML in it.
    std::string caption = JsQuote(Escape(CompactBlanks(item->Caption), kEscapeHtmlText), false);
    std::string link = ScriptText(item->Link);
    std::string value = ScriptText(ValuePrefix.empty() ? item->Value : ValuePrefix + "^" + item->Value);
    // The fixed part is 6 + 4 + 3 + 8 + 1 = 22 characters plus the first tab, and the two ones are
    // the other tabs. Visible lengths of 4, 10 and 3 give 23 + 4 + 1 + 10 + 1 + 3 = 42, written as
    // 002A.
    size_t length = 23 + VisibleLength(caption) + 1 + VisibleLength(link) + 1 + VisibleLength(value);
    // Placeholder for the next sibling's position, which is unknown until this item's whole
    // subtree has been written.
    out += "000000";
    out += Hex(static_cast<uint32_t>(length), 4);
    out += item->Open ? '1' : '0';
    out += item->FirstChild != nullptr ? '1' : '0';
    out += item->Selected ? '1' : '0';
    out += Hex(static_cast<uint32_t>(item->Picture), 8);
    out += Hex(item->Style & 0xF, 1);
    out += "\\t" + caption + "\\t" + link + "\\t" + value;
    visible += length;
    if (item->Selected) {
      // Starts the path afresh, so with several selected items the last one in output order wins.
      OpenPath = std::to_string(start_visible);
      selected_level_ = level;
    }
    if (item->FirstChild != nullptr) {
      SerializeChain(item->FirstChild, level + 1, out, visible);
      // True only if the selection lies in the subtree just written. Each ancestor adds its
      // position on the way back up: a selected item at 90 below items at 42 and 0 gives 90|42|0,
      // in decimal. Lowering selected_level_ keeps later siblings out of the path.
      if (level < selected_level_) {
        OpenPath = CutText(OpenPath + "|" + std::to_string(start_visible), 255);
        selected_level_ = level;
      }
    }
    // Overwrites six characters with six, so offsets held by outer calls stay correct.
    if (item->NextItem != nullptr) out.replace(start, 6, Hex(static_cast<uint32_t>(visible), 6));
  }
}

std::string THTMLTree::Serialize(int& deepest) {
  std::string out;
  // Only an estimate that saves reallocations; the string grows if the records need more.
  out.reserve(static_cast<size_t>(ItemCount) * 128);
  size_t visible = 0;
  deepest_ = 1;
  selected_level_ = 0;
  OpenPath.clear();
  SerializeChain(first_root_, 1, out, visible);
  deepest = deepest_;
  return out;
}

// ---- rendering

void THTMLTree::WriteContextMenuFunction() {
  // Relies on Render having checked that there is a page buffer. Both menu texts are pasted in
  // unescaped as the last arguments of WDivInfo, so they must be valid script. The second
  // parameter of the generated function chooses between root menu (true) and item menu (false).
  THTMLBuffer* b = PageBuffer();
  std::string id = IdentifierPart(Name);
  std::string f = "function WContextMenu" + id + "(url, someBool, target){\rvar args=WContextMenu" + id +
                  ".arguments;var MyO=target; while(MyO.tagName!=\"TD\") MyO=MyO.parentNode;";
  if (!ContextMenuItems.empty())
    f += "if(!someBool){WDivInfo(_GetPosRef(MyO),_GetPosX(MyO)+32,_GetPosY(MyO)+16," + ContextMenuItems +
         ");return false;}";
  if (!ContextMenuRoot.empty())
    f += "if(someBool){WDivInfo(_GetPosRef(MyO),_GetPosX(MyO)+32,_GetPosY(MyO)+16," + ContextMenuRoot +
         ");return false;}";
  b->AddGlobalScriptLine(f + "}");
}

void THTMLTree::Render() {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr) return;
  b->AddScriptFeature(kScriptTools);
  b->AddScriptFeature(kScriptTree);
  if (!Name.empty()) {
    b->Write("<input type=\"hidden\" name=\"");
    EscapeOnto(*b, Name, kEscapeHtmlAttribute);
    b->Write("\" value=\"\">");
  }
  int deepest = 1;
  // Must run before the call text is put together, because it sets both the depth and OpenPath.
  std::string items = Serialize(deepest);
  std::string id = IdentifierPart(Name);
  std::string name = ScriptText(Name);
  bool menu = !ContextMenuItems.empty() || !ContextMenuRoot.empty();
  // This script has to define a function named WDoubleClickEvent plus the identifier part of Name,
  // since the call below passes that name.
  if (!DoubleClickScript.empty()) b->AddGlobalScriptLine(DoubleClickScript);
  if (menu) WriteContextMenuFunction();
  std::string line = "WTreeExecute(\"" + items + "\"," + std::to_string(deepest) + ",\"" + name + "\"," +
                     std::to_string(kPicTreeOpen) + "," + std::to_string(kPicTreeClosed) + "," +
                     std::to_string(kPicTreeLeaf) + ",\"" + name + "\",\"" + ScriptText(TargetFrame) + "\"," +
                     std::to_string(ImageWidth) + "," + (AutoSend ? "true" : "false") + "," +
                     (DragDrop ? "true" : "false") + ",5844,\"" + ScriptText(SameAs) + "\"" +
                     (menu ? ",WContextMenu" + id : std::string(",null")) + "," +
                     (!ContextMenuRoot.empty() ? "true" : "false") +
                     (!DoubleClickScript.empty() ? ",WDoubleClickEvent" + id : std::string(",null")) + ",\"" +
                     OpenPath + "\",\"" + ColorToText(SelectColor) + "\");";
  b->AddLoadScriptLine(line);
  b->Write("<Table id=\"Menu");
  EscapeOnto(*b, Name, kEscapeHtmlAttribute);
  b->Write("\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"></Table>");
}

// ---- posted values

bool LinkNodesFromText(std::string_view text) {
  // A true result says only that the text has the form of a move; it is also returned when the
  // move is refused or a node is not found.
  if (FieldCount(text, '^') != 2) return false;
  THTMLBuffer* b = CurrentPageBuffer;
  // Paths are resolved from the site root if the page has one, otherwise from the current node.
  TNod* base = b != nullptr ? (b->SiteRoot != nullptr ? b->SiteRoot : b->CurrentNode) : nullptr;
  if (base == nullptr) return true;
  TNod* moved = FindByPath(base, GetField(text, 1, '^'));
  TNod* parent = FindByPath(base, GetField(text, 2, '^'));
  if (moved == nullptr || parent == nullptr || moved->IsSystemOwned()) return true;
  // A move changes two places of the tree: the user must be allowed to write both.
  if (!b->WritePermission || !UserLevelAtLeast(moved->GetWriteLevel()) ||
      !UserLevelAtLeast(parent->GetWriteLevel()))
    return true;
  Reparent(moved, parent, true, std::string_view());
  return true;
}

std::string CaretTextToChildPath(std::string_view text) {
  std::string path = GetField(text, 1, '^');
  size_t dot = path.rfind('.');
  // Without a dot the whole first field is used, so A^X gives A.X.
  std::string last = dot == std::string::npos ? path : path.substr(dot + 1);
  return last + "." + GetField(text, 2, '^');
}
