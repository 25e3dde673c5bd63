// The explorer folder, its pages and the tree of pickable nodes.
#include "web/explorer/explorer.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "functions/formula/formula_property.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/class_factory.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/process/process_root.h"
#include "tree/sets/node_sets.h"
#include "tree/system/system_node.h"
#include "web/files/web_files.h"

// Builds the tree of nodes, classes or kinds that a user can drag into a picking field, and writes
// it as pages of the explorer folder. WritePage checks the user level and goes on to the picture
// explorer or to WriteTreePage, which turns the page code and the request parameters into a title,
// a flag word and a class id. These reach THTMLPublicVarTree, whose constructor lets TTreeBuilder
// add one group after another, so the tree is complete before Render is called. HandleStage
// registers the folder that the picture field hook looks for at each call, and a static object
// installs the hooks.
ORVO_NOD_CLASS_DEFINE(TNodFolderExplore, TNodFolder, NodInfo(1, 546, kPicExplorer, kTextExplorer));

namespace {

// Titles of the explorer pages and captions of the tree's groups.
enum : int32_t {
  kTextResourcesExplorer = 87860,
  kTextFoldersExplorer = 87973,
  kTextTypesExplorer = 88137,
  kTextSetsExplorer = 88289,
  kTextVariableExplorer = 87391,
  kTextResourceRoot = 8624,
  kTextTracesRoot = 9256,
  kTextUsersRoot = 7994,
  kTextSynopticsRoot = 9035,
  kTextSystemRoot = 3037,
  kTextNetworkRoot = 9308,
  kTextSetsRoot = 22268,
  kTextGraphsRoot = 299912,
  kTextOthersRoot = 2818,
};
// Shared by the default page in ChoiceOf and the formula editor's panel, so a change here alters
// both trees.
constexpr uint32_t kVariableExplorerFlags = 0xEFFC7;
constexpr int32_t kPicObject = 4201;

// Styles of the items.
constexpr uint8_t kPickable = 0;
// Add and the graph code give items of the kOnTheWay style an empty value, so the style and the
// lack of something to pick go together.
constexpr uint8_t kHeader = kTreeItalic;
constexpr uint8_t kOnTheWay = kTreeItalic | kTreeGrey;

// Stored class ids of the classes that later parts of the system build (trace blocks, prepared graphs):
// they are recognised by id, or by the name of a class on their class chain.
constexpr uint32_t kTraceClassIds[] = {608, 609, 627, 628};
constexpr uint32_t kPreparedGraphClassId = 432;

// Walks from the node's own class up through Parent, so a derived class matches too. Classes
// without a name are passed over, because strcmp must not be given a null pointer.
bool ChainHasClassNamed(const TNod& node, const char* name) {
  for (const TNodClass* c = &node.Class(); c != nullptr; c = c->Parent)
    if (c->Name != nullptr && std::strcmp(c->Name, name) == 0) return true;
  return false;
}

bool IsTraceBlock(const TNod& node) {
  for (uint32_t id : kTraceClassIds)
    if (node.GetClassId() == id) return true;
  return ChainHasClassNamed(node, "TNodFnctTrace");
}

bool IsPreparedGraph(const TNod& node) {
  return node.GetClassId() == kPreparedGraphClassId || ChainHasClassNamed(node, "TNodGrphPrep");
}

bool IsPublic(const TNod& node) {
  return (node.Flags() & kNodMarked) != 0;
}

int32_t Icon(const TNod& node) {
  return static_cast<int32_t>(node.GetIconPos());
}

// Builds the groups of the tree in their order.
class TTreeBuilder {
 public:
  // Keeps a reference to the tree, so the builder must not outlive it. Class id 0 selects
  // ClassTNodRess, which lets resources of every kind through; another id narrows the resource
  // tree to that class and the classes derived from it.
  TTreeBuilder(THTMLTree& tree, uint32_t class_id, uint32_t flags) : tree_(tree), flags_(flags) {
    const TNodClass& cls = NodClassById(class_id);
    resource_class_ = class_id == 0 ? &ClassTNodRess : &cls;
  }

  // The order of the calls is the order of the roots on the page. AddAttributeFolders and
  // AddFolderGroups test their own bits, so they are called unconditionally. The bits for trace
  // blocks and public pins do not bring up the resource tree by themselves; one of the two
  // resource bits must be set. ClearLinks has to come last, since it reaches only the items
  // already in the tree.
  void Build() {
    if (Has(kExploreResources) || Has(kExploreResourceFolders)) AddResourceTree();
    if (Has(kExploreTraces)) AddTraces();
    AddAttributeFolders();
    AddFolderGroups();
    if (Has(kExploreGraphs)) AddGraphs();
    if (Has(kExploreOthers)) AddOthers();
    if (Has(kExploreCatalogue)) AddCatalogue();
    if (Has(kExploreObjectTypes)) AddObjectTypes();
    ClearLinks(tree_.FirstRoot());
  }

 private:
  bool Has(uint32_t bit) const { return (flags_ & bit) != 0; }
  // Folders count whatever class was asked for, so that they can form the path down to the
  // matching resources.
  bool IsResourceItem(const TNod& n) const {
    return n.IsOfClass(*resource_class_) || n.IsOfClass(ClassTNodRessFolder);
  }

  // An item that is not pickable is still shown, greyed and with an empty value, so that the items
  // below it keep their place in the hierarchy.
  TTreeItem* Add(TTreeItem* parent, const TNod& node, bool pickable) {
    return tree_.AddItem(parent, node.GetLabel(), "", Icon(node), false, false,
                         pickable ? node.GetPath() : std::string(), pickable ? kPickable : kOnTheWay);
  }

  // The children of a resource-tree node: the pickable blocks and pins first (searched for below other
  // nodes), then each resource or resource folder with its own subtree.
  void AddResourceChildren(TTreeItem* item, const TNod& node) {
    for (TNod* c = node.FirstChild(); c != nullptr; c = c->NextSibling()) {
      // Resource items wait for the second loop, which puts them after the blocks and pins found
      // here.
      if (IsResourceItem(*c)) continue;
      // A trace block ends the descent even when its flag is off, and so does a public pin in the
      // next branch. A pin that is not public falls through to the last branch and is searched
      // like any other node.
      if (IsTraceBlock(*c)) {
        if (Has(kExploreTraceBlocks)) Add(item, *c, true);
      } else if (c->IsOfClass(ClassTNodPropIO) && IsPublic(*c)) {
        if (Has(kExplorePublicPins)) Add(item, *c, true);
      } else {
        // The same item is passed down, so the intermediate node leaves no trace in the tree: a
        // public pin two levels below a resource hangs directly under that resource. With a
        // narrowed class, a resource of another class is also passed through this way.
        AddResourceChildren(item, *c);
      }
    }
    for (TNod* c = node.FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (!IsResourceItem(*c)) continue;
      // The class test decides which flag applies. With kExploreResources alone, matching
      // resources are pickable while the folders around them appear grey, including folders with
      // nothing pickable below.
      const bool pickable =
          c->IsOfClass(*resource_class_) ? Has(kExploreResources) : Has(kExploreResourceFolders);
      AddResourceChildren(Add(item, *c, pickable), *c);
    }
  }

  void AddResourceTree() {
    TNod* registry = ResourceRegistry();
    if (registry == nullptr) return;
    TTreeItem* root = tree_.AddItem(nullptr, GetText(kTextResourceRoot), "", Icon(*registry), false, true,
                                    registry->GetPath(), kHeader);
    AddResourceChildren(root, *registry);
  }

  void AddTraces() {
    TNod* registry = ResourceRegistry();
    if (registry == nullptr) return;
    TTreeItem* root = tree_.AddItem(nullptr, GetText(kTextTracesRoot), "", Icon(*registry), false, false,
                                    registry->GetPath(), kHeader);
    // A resource item is created when its first trace block turns up, so resources without trace
    // blocks do not appear. Only the previous resource is remembered, which relies on the walk
    // delivering the blocks of one resource in a row.
    const TNod* last_resource = nullptr;
    TTreeItem* resource_item = nullptr;
    for (TNod* n = NodNextInTree(registry, registry, false); n != nullptr;
         n = NodNextInTree(n, registry, false)) {
      if (!IsTraceBlock(*n)) continue;
      TNod* resource = FindAncestorOfClass(n, ClassTNodRess);
      if (resource == nullptr) continue;
      // The first block always enters here, because resource is not null and last_resource still
      // is; resource_item is therefore set before it is used as a parent.
      if (resource != last_resource) {
        last_resource = resource;
        resource_item = Add(root, *resource, false);
      }
      Add(resource_item, *n, true);
    }
  }

  void AddAttributeFolders() {
    TNod* attributes = AttributeFolder();
    if (attributes == nullptr) return;
    const struct {
      uint32_t Bit;
      int32_t Id;
      const TNodClass* Item;
    } folders[] = {{kExploreGroups, kAttribGroupFolderId, &ClassTNodAttribGroup},
                   {kExploreClasses, kAttribClassFolderId, &ClassTNodAttribClass},
                   {kExploreEquipments, kAttribEquipmentFolderId, &ClassTNodAttribEquipment},
                   {kExploreZones, kAttribZoneFolderId, &ClassTNodAttribZone}};
    for (const auto& f : folders) {
      // An unset bit and a missing folder both end as null and are skipped. A folder that remains
      // becomes a root of its own, without a group header, provided it has at least one child of
      // its item class.
      TNod* folder = Has(f.Bit) ? attributes->ChildById(f.Id) : nullptr;
      if (folder != nullptr && FirstChildOfClass(folder, *f.Item) != nullptr)
        tree_.AddNodeTree(nullptr, folder, ClassTNod, 0, true);
    }
  }

  // A group header (no value, the icon of the folder shown) and the public subtrees of the children that
  // pass the filter.
  template <class Keep>
  void AddGroup(int32_t caption, const TNod* folder, Keep keep) {
    // A null folder gives no group at all. The header is added before the children are tested, so
    // a group whose children all fail the filter still shows its caption.
    if (folder == nullptr) return;
    TTreeItem* root = tree_.AddItem(nullptr, GetText(caption), "", Icon(*folder), false, false, "", kHeader);
    for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
      if (keep(*c)) tree_.AddNodeTree(root, c, ClassTNod, 0, true);
  }

  void AddFolderGroups() {
    TNod* system = SystemNode();
    TNod* users = system != nullptr ? system->ChildById(kSysUser) : nullptr;
    TNod* attributes = system != nullptr ? system->ChildById(kSysAttribute) : nullptr;
    TNod* process = ProcessRoot();
    auto all = [](const TNod&) { return true; };
    if (Has(kExploreUsers)) AddGroup(kTextUsersRoot, users, all);
    if (Has(kExploreSynoptics) && process != nullptr)
      AddGroup(kTextSynopticsRoot, process->ChildById(kProcessSYN), all);
    // Users and attributes are left out here whether or not their own flags are set. If either
    // node is missing its pointer is null, which no child's address equals, so nothing is wrongly
    // left out.
    if (Has(kExploreSystem))
      AddGroup(kTextSystemRoot, system, [&](const TNod& c) { return &c != users && &c != attributes; });
    if (Has(kExploreNetwork)) AddGroup(kTextNetworkRoot, GlobalHardNode(), all);
    if (Has(kExploreSets)) AddGroup(kTextSetsRoot, SetFolder(), all);
  }

  void AddGraphs() {
    TNod* process = ProcessRoot();
    TNod* graphs = process != nullptr ? process->ChildById(kProcessGRAPH) : nullptr;
    if (graphs == nullptr) return;
    TTreeItem* root =
        tree_.AddItem(nullptr, GetText(kTextGraphsRoot), "", Icon(*graphs), false, false, "", kHeader);
    for (TNod* c = graphs->FirstChild(); c != nullptr; c = c->NextSibling())
      if (TTreeItem* item = AddGraphSubtree(*c)) tree_.AttachChild(root, item);
  }

  // Whether a node belongs in the tree is known only after its whole subtree has been visited, so
  // the item is built detached and the caller attaches it if it is returned. A node that is
  // neither pickable nor above a pickable one gives null. For example, a plain folder holding one
  // public prepared graph comes back grey with that graph below it; without the graph it is
  // dropped.
  TTreeItem* AddGraphSubtree(const TNod& node) {
    const bool pickable = IsPreparedGraph(node) && IsPublic(node);
    TTreeItem* item =
        tree_.NewDetachedItem(node.GetLabel(), "", Icon(node), pickable ? node.GetPath() : std::string(),
                              pickable ? kPickable : kOnTheWay);
    bool below = false;
    for (TNod* c = node.FirstChild(); c != nullptr; c = c->NextSibling())
      if (TTreeItem* sub = AddGraphSubtree(*c)) {
        tree_.AttachChild(item, sub);
        below = true;
      }
    return pickable || below ? item : nullptr;
  }

  void AddOthers() {
    TNod* process = ProcessRoot();
    if (process == nullptr) return;
    // The pointers are compared by address, so an entry that is null excludes nothing.
    const TNod* skipped[] = {process->ChildById(kProcessSYN), ResourceRegistry(), SetFolder()};
    AddGroup(kTextOthersRoot, process, [&](const TNod& c) {
      for (const TNod* s : skipped)
        if (&c == s) return false;
      return true;
    });
  }

  void AddCatalogue() {
    TTreeItem* category = nullptr;
    uint32_t category_text = 0xFFFFFFFF;
    for (const TKindRecord& record : KindCatalogue()) {
      // A header is opened whenever the category differs from that of the record before, so the
      // catalogue must keep the records of a category together: categories 5, 5, 7, 5 would give
      // three headers, the last repeating the first. The null test guarantees a header for the
      // first record whatever its category number.
      if (category == nullptr || record.CategoryText != category_text) {
        category_text = record.CategoryText;
        category = tree_.AddItem(nullptr, record.CategoryText != 0 ? GetText(record.CategoryText) : "---", "",
                                 0, false, false, "", kHeader);
      }
      // The value dropped on a field is the class id as an unpadded decimal number, not a path.
      tree_.AddItem(category, GetText(record.NameText), "", static_cast<int32_t>(record.Icon), false, false,
                    UIntToStr(record.ClassId), kPickable);
    }
  }

  void AddObjectTypes();

  // Recurses into children and loops over siblings, so the call depth follows the depth of the
  // tree and not the number of items. A null item ends it at once.
  void ClearLinks(TTreeItem* item) {
    for (; item != nullptr; item = item->NextItem) {
      item->Link.clear();
      ClearLinks(item->FirstChild);
    }
  }

  THTMLTree& tree_;
  uint32_t flags_;
  const TNodClass* resource_class_;
};

// The object types: every named class (ids 1..1024 but 67 and 68) under its nearest named ancestor class.
void TTreeBuilder::AddObjectTypes() {
  struct TKept {
    uint32_t Id;
    uint32_t Parent;
    const TNodClass* Class;
  };
  std::vector<TKept> kept;
  std::map<const TNodClass*, uint32_t> id_of;
  for (uint32_t id = 1; id <= 1024; ++id) {
    if (id == 67 || id == 68 || !NodClassIdListed(id)) continue;
    const TNodClass& cls = NodClassById(id);
    // ClassTNod is left out because the "Nod" root stands for it. When several ids lead to the
    // same class, the lowest one is kept, as the ids are tried in ascending order.
    if (&cls == &ClassTNod || cls.Info.NameText == 0 || id_of.count(&cls) != 0) continue;
    id_of[&cls] = id;
    kept.push_back({id, 0, &cls});
  }
  // Runs after the first loop because an ancestor may have a higher id than its descendant, so
  // id_of must be complete. Unnamed ancestors are not in the map and are stepped over. Parent 0
  // means that none was found, which is unambiguous since ids start at 1; the climb stops at the
  // first hit.
  for (TKept& k : kept)
    for (const TNodClass* a = k.Class->Parent; a != nullptr && k.Parent == 0; a = a->Parent) {
      auto it = id_of.find(a);
      if (it != id_of.end()) k.Parent = it->second;
    }
  TTreeItem* root = tree_.AddItem(nullptr, "Nod", "", kPicObject, false, true, "", kPickable);
  std::map<uint32_t, TTreeItem*> items;
  // Ids ascend: a parent listed after its child is attached in a second pass.
  for (const TKept& k : kept) {
    // The padded id serves both as the bracketed prefix of the caption and as the item's value.
    const std::string id4 = IntToStrPad(static_cast<int32_t>(k.Id), 4);
    const int32_t icon = k.Class->Info.Icon != 0 ? static_cast<int32_t>(k.Class->Info.Icon) : kPicObject;
    items[k.Id] = tree_.NewDetachedItem(
        "[" + id4 + "] " + GetText(static_cast<int32_t>(k.Class->Info.NameText)), "", icon, id4, kPickable);
  }
  // Every item exists by now, so items[k.Parent] finds a real one. Siblings end up attached in
  // ascending id order.
  for (const TKept& k : kept) tree_.AttachChild(k.Parent == 0 ? root : items[k.Parent], items[k.Id]);
}

struct TPageChoice {
  int32_t Title;
  uint32_t Flags;
};

// Codes without a case of their own get the variable explorer. The prompt page lands there too,
// and WriteTreePage then replaces both its title and its flags.
TPageChoice ChoiceOf(int32_t code) {
  switch (code) {
    case kExplorerPageResources:
      return {kTextResourcesExplorer, kExploreResources | kExploreResourceFolders | kExplorePublicPins};
    case kExplorerPageResourcesOnly:
    case kExplorerPageClass:
      return {kTextResourcesExplorer, kExploreResources};
    case kExplorerPageFolders:
      return {kTextFoldersExplorer, kExploreResourceFolders};
    case kExplorerPageKinds:
      return {kTextTypesExplorer, kExploreCatalogue};
    case kExplorerPageSets:
      return {kTextSetsExplorer, kExploreSets};
    default:
      return {kTextVariableExplorer, kVariableExplorerFlags};
  }
}

void WriteTreePage(TNod& explorer, THTMLBuffer& p) {
  TPageChoice choice = ChoiceOf(p.PageCode);
  std::string title = GetText(choice.Title);
  uint32_t class_id = 0;
  if (p.PageCode == kExplorerPagePrompt) {
    std::string prompt, set;
    p.GetParam("PROMPT", prompt);
    title = prompt.empty() ? GetText(kTextExplorer) : prompt;
    p.GetParam("SET", set);
    // The flags travel as decimal text and may use the top bit of 32, so they are parsed as 64
    // bits and then narrowed: 2147483648 would not fit a signed 32-bit number.
    choice.Flags = static_cast<uint32_t>(StrToInt64(set));
  } else if (p.PageCode == kExplorerPageClass) {
    class_id = static_cast<uint32_t>(p.GetParamInt("ZODClass"));
  }
  p.LastPostedAction();
  p.Clear(false);
  p.AddScriptFeature(kScriptTree);
  p.AddLoadScript("this.focus();");
  p.MarkGridPresent();
  p.BeginHeaderForm(title, kPicExplorer, &explorer, p.PageCode, HeaderButtons({kActionRefresh}), true);
  auto* tree = new THTMLPublicVarTree(&explorer, class_id, choice.Flags, nullptr);  // owned by the page
  tree->Render();
}

}  // namespace

// The base class is fully constructed when the body runs, so the builder can already add items to
// it. The builder is a temporary and is gone when the constructor returns; only the items remain.
THTMLPublicVarTree::THTMLPublicVarTree(TNod* node, uint32_t class_id, uint32_t flags, TActorCall* call)
    : THTMLTree(node, call, GetText(kTextExplorer), false, false, "") {
  TTreeBuilder(*this, class_id, flags).Build();
}

void TNodFolderExplore::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  if (stage == kNodStageCreate) SetExplorerFolder(this);
  // Deregisters only if this folder is still the registered one, so that freeing an old folder
  // does not remove the registration of another that has taken its place.
  if (stage == kNodStageFree && ExplorerFolder() == this) SetExplorerFolder(nullptr);
}

void TNodFolderExplore::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Checked before the page code is looked at, so the picture explorer needs level 3 just as the
  // tree pages do.
  if (!UserLevelAtLeast(3)) {
    p.Clear(true);
    return;
  }
  if (p.PageCode == kExplorerPagePictures)
    WritePictureExplorer(*this);
  else
    WriteTreePage(*this, p);
}

namespace {

// The picture-explorer field of the kit's child rows, and the picture library the library fields open.
struct TExplorerHooks {
  TExplorerHooks() {
    // The explorer folder is looked up at each call and not at installation, so the field follows
    // HandleStage: without a registered folder the user gets a plain text input instead of the
    // picking field.
    PictureHooks.PickField.Install([](THTMLBuffer& page, TNod* child, int16_t size) {
      if (ExplorerFolder() != nullptr)
        EmitPicturePickField(child, size);
      else
        page.WriteNodeTextInput(size, false, child, "", "", false, "");
    });
    // Reads the variable at each call, so a library node set after installation is still found.
    PictureHooks.LibraryNode.Install([]() -> TNod* { return PictureLibraryNode; });
    // The "Variable" panel of the formula editor: the public variables, as in the variable explorer.
    WritePublicVariableTreeHook.Install([](THTMLBuffer&, TNod& formula) {
      // The tree is tied to the formula node and not to the explorer folder, so this panel does
      // not depend on an explorer folder being registered.
      auto* tree = new THTMLPublicVarTree(&formula, 0, kVariableExplorerFlags, nullptr);  // owned by the page
      tree->Render();
    });
  }
} ExplorerHooks;

}  // namespace
