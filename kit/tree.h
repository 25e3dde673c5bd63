// THTMLTree: the expandable tree of the web pages. The server builds items (from nodes, from node classes or
// one by one), serializes them into one compact text and writes a call of the browser's WTreeExecute into the
// page's load script; the browser draws the tree into the table "Menu<name>" and reports a selection or a
// drop ("<dragged value>^<target value>") in the hidden field <name>.
//
// Record of one item in the serialized text (pre-order; positions and lengths count characters as the
// browser reads the script string): 6 hex digits the position of the next sibling's record ("000000" none),
// 4 hex digits the record length, open, has-children and selected flags ("0"/"1"), 8 hex digits the picture
// id, 1 hex digit the style (1 italic, 2 bold, 4 grey), then tab caption tab link tab value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/html_control.h"

struct TNodClass;

// Pictures of the tree (embedded GIF files): open, closed, leaf and the transparent pixel.
enum : int32_t {
  kPicTreeOpen = 1926449,
  kPicTreeClosed = 1926529,
  kPicTreeLeaf = 1926606,
};

// Item styles.
enum : uint8_t { kTreeItalic = 1, kTreeBold = 2, kTreeGrey = 4 };

struct TTreeItem {
  TTreeItem* Parent = nullptr;  // for the first root item: the last root item
  TTreeItem* FirstChild = nullptr;
  TTreeItem* Prev = nullptr;
  TTreeItem* NextItem = nullptr;
  TTreeItem* LastChild = nullptr;
  std::string Caption;  // at most 63 characters
  std::string Link;     // at most 255
  int32_t Picture = 0;
  uint8_t Selected = 0;
  uint8_t Open = 0;
  std::string Value;  // at most 127
  uint8_t Style = 0;
};

class THTMLTree : public THTMLControl {
 public:
  using TFilter = bool (*)(void* data, TNod* node);
  using TItemCallback = void (*)(void* data, TNod* node, TTreeItem* item);

  THTMLTree(TNod* node, TActorCall* call, std::string_view name, bool auto_send, bool drag_drop,
            std::string_view target_frame);
  ~THTMLTree() override;

  TTreeItem* AddItem(TTreeItem* parent, std::string_view caption, std::string_view link, int32_t picture,
                     bool selected, bool open, std::string_view value, uint8_t style);
  TTreeItem* NewDetachedItem(std::string_view caption, std::string_view link, int32_t picture,
                             std::string_view value, uint8_t style);
  void AttachChild(TTreeItem* parent, TTreeItem* child);
  // The nodes of a subtree (from the start node, or from its first child) that inherit from either class,
  // with the nodes on the way to them in italics; the filter may drop a node with its subtree.
  void AddNodeSubtree(TTreeItem* parent, TNod* start, const TNodClass* class_a, const TNodClass* class_b,
                      bool from_children, TNod* selected, TFilter filter, TItemCallback callback, void* data);
  // A node and its descendants: selectable ones (of the class, flag 0x40 when asked, kind in the set) with a
  // link; the others in italics (grey below the start) and only when they lead to a selectable one.
  TTreeItem* AddNodeTree(TTreeItem* parent, TNod* node, const TNodClass& cls, uint32_t kind_set,
                         bool flag_40);
  // Node classes of the factory inheriting from the base class (not system-only), value the class id.
  void AddClassItems(TTreeItem* parent, const TNodClass& base);
  void SortItems(TTreeItem* item, bool recursive);
  static int32_t ItemImage(const TNod* node);
  TTreeItem* FirstRoot() const { return first_root_; }

  void Render() override;
  // The serialized items and the deepest level (also fills OpenPath).
  std::string Serialize(int& deepest);

  std::string Name;
  bool AutoSend = false;
  std::string TargetFrame;
  bool DragDrop = false;
  int32_t ItemCount = 0;
  std::string OpenPath;
  std::string DoubleClickScript;
  std::string ContextMenuItems, ContextMenuRoot;
  std::string ValuePrefix;
  int32_t SelectColor = 0xE1E1E1;
  int16_t ImageWidth = 0;
  std::string SameAs;

 private:
  TTreeItem* NewItem();
  void AppendChild(TTreeItem* parent, TTreeItem* child);
  bool AddSubtreeChain(TTreeItem* parent, TNod* first, TNod* selected);
  TTreeItem* AddNodeTreeRec(TNod* node, TNod* start, const TNodClass& cls, uint32_t kind_set, bool flag_40);
  void SerializeChain(TTreeItem* first, int level, std::string& out, size_t& visible);
  void WriteContextMenuFunction();

  std::vector<std::unique_ptr<TTreeItem[]>> blocks_;
  std::vector<TTreeItem*> pool_;
  TTreeItem* first_root_ = nullptr;
  const TNodClass* class_a_ = nullptr;
  const TNodClass* class_b_ = nullptr;
  TFilter filter_ = nullptr;
  TItemCallback callback_ = nullptr;
  void* data_ = nullptr;
  int deepest_ = 1;
  int selected_level_ = 0;
};

// A posted move "<path>^<new parent path>": true when the text has exactly two "^"-fields; the node is moved
// only when both exist, the first is not system-owned and the user may write both (write permission of the
// request and the write levels of the node and of the new parent).
bool LinkNodesFromText(std::string_view text);
// ":A.B.C^X" gives "C.X".
std::string CaretTextToChildPath(std::string_view text);
