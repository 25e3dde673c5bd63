/*
 * Serves the web pages of a resource tree: folder pages with a list that can be edited, the
 * registry's own pages, and the menu frame from which resources are added. A request is handled in
 * two steps: posted actions change the tree first, then the page or menu is written from the
 * changed tree. Folder nodes enter and leave the registry as their stages start and stop, and the
 * registry supplies the names given to new folders and copies. The menu's trees put a class id or
 * an "M:" text in their items, and the code that reads the post decodes those same forms. Status
 * pages go through a shared set of hooks, with a fallback where no hook is set.
 */
#include "resources/resource_folder.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/journal_hooks.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_grids.h"
#include "resources/resource_list_actor.h"
#include "resources/resource_models.h"
#include "resources/resource_pages.h"
#include "tree/system/system_node.h"

namespace {

enum : uint32_t {
  kTextRessFolder = 951400,     // "Resource folder"
  kTextCreateModel = 951401,    // "Create a model"
  kTextFolderName = 951402,     // "Folder name"
  kTextResourceCount = 951403,  // "Number of resources"
  kTextResourcesList = 951404,  // "Resources list"
  kTextAddResource = 951405,    // "Add A Resource"
  kTextAddButton = 951406,      // "Add"
  kTextModels = 951407,         // "Models"
  kTextStatistics = 951408,     // "Statistics"
  kTextRam = 951409,            // "Mémoire RAM"
  kTextTotal = 951410,          // "Total"
  kTextFree = 951411,           // "Free"
  kTextUse = 951412,            // "Utilisation"
  kTextHistories = 951413,      // "Histories"
  kTextMenuDelete = 951414,     // "Delete"
  kTextMenuRename = 951415,     // "Rename"
  kTextMenuExport = 951416,     // "Export"
  kTextMenuImport = 951417,     // "Import"
  kTextDeleteModel = 951418,    // "Delete this model?"
};

constexpr int32_t kPicFolder = 9162000;
constexpr int kActionAddResource = 13;

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodRessFolder, TNodVarStr63,
                      NodInfo(kKindString, kClassIdRessFolderNode, kPicFolder, kTextRessFolder));

// Hooks are empty until another module sets them, so each use tests its hook first. Because of
// constinit the object is initialised before dynamic initialisers run, so a hook set by one of
// those is not overwritten later.
constinit TResourceJournalHooks ResourceJournalHooks;

// ---- the folder node

void TNodRessFolder::HandleStage(uint8_t stage) {
  TNodVarStr63::HandleStage(stage);
  TNodFolderRessource* registry = ResourceRegistry();
  // Without a registry the node still goes through the stage of its base class; it is just not
  // registered.
  if (registry == nullptr) return;
  if (stage == kNodStageStart) registry->Register(*this);
  if (stage == kNodStageStop) registry->Unregister(*this);
}

std::string TNodRessFolder::GetLabel() const {
  // The node's value is the name shown to users. An empty value falls back to the node name, so
  // the label has something to show.
  return Value().empty() ? GetName() : CutText(Value(), 63);
}

void TNodRessFolder::AfterDuplicate(TNod* source) {
  TNodVarStr63::AfterDuplicate(source);
  // The value is only rewritten when the source is a folder too, because the cast below depends on
  // it.
  if (source == nullptr || !source->IsOfClass(ClassTNodRessFolder)) return;
  // A copy of "Pumps" is labelled "Pumps+". A source with an empty value, shown under its node
  // name, gives a copy labelled "+".
  KeepValue(CutText(std::string(static_cast<TNodRessFolder*>(source)->Value()) + "+", 63));
  Changed();
  // The copy is placed right behind its source only when both have the same parent; a copy made
  // into another folder keeps the position it was given there.
  if (source->Parent() == Parent()) MoveAfter(this, source);
}

void TNodRessFolder::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if (p->PageCode == kRessServiceStatusGrid) {
    WriteResourceStatusPage(*p, *this);
    return;
  }
  WriteResourceFolderPage(*p, *this);
}

// Counts resources at all depths, not just direct children. Folders add nothing themselves but are
// searched, and a resource below another resource counts too: a folder with 2 resources and a
// subfolder with 3 gives 5. The node itself is not counted.
int32_t CountResourcesBelow(const TNod& node) {
  int32_t n = 0;
  for (TNod* c = node.FirstChild(); c != nullptr; c = c->NextSibling())
    n += (c->IsOfClass(ClassTNodRess) ? 1 : 0) + CountResourcesBelow(*c);
  return n;
}

// ---- list actions

namespace {

// A node that may be moved under a folder: a resource or resource folder of the registry, not a built-in
// one, not holding the folder, for a user who may write it.
bool MayMoveUnder(TNod* node, TNod& folder) {
  TNodFolderRessource* registry = ResourceRegistry();
  // The null tests come first because the later tests use both pointers. The second NodeInside
  // call prevents a cycle: moving folder A into its own subfolder A/B would cut both off from the
  // tree.
  return node != nullptr && registry != nullptr && node != registry &&
         (node->IsOfClass(ClassTNodRess) || node->IsOfClass(ClassTNodRessFolder)) &&
         NodeInside(node, registry) && !NodeInside(&folder, node) && UserMayDelete(node);
}

// The text takes one of three forms, told apart by its first character: ":" starts the path of an
// existing node to move here, "M" or "m" starts a reference to a model to copy, and the rest is
// read as a class id to create. A path or model that is not found changes nothing.
void InsertByClassText(THTMLBuffer& page, TNod& node, std::string_view text) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr || text.empty()) return;
  if (text[0] == ':') {
    TNod* moved = FindByPath(registry, text);
    if (MayMoveUnder(moved, node)) Reparent(moved, &node, false, "R");
  } else if (text[0] == 'M' || text[0] == 'm') {
    // The model name is what follows the first colon, so "M:Pump" looks up "Pump" among the direct
    // children of the models node. Without a colon no model is chosen.
    size_t colon = text.find(':');
    TNod* models = SystemRModel();
    TNod* model =
        colon == std::string_view::npos || models == nullptr
            ? nullptr
            : models->FindChildByNameOfClass(std::string(text.substr(colon + 1)), ClassTNodRessModel);
    if (model != nullptr) InstantiateModel(static_cast<TNodRessModel*>(model), &node);
  } else {
    uint32_t id = static_cast<uint32_t>(StrToInt(text));
    if (id == kClassIdRessFolderNode) {
      // Folders are made here rather than through CreateByClassId, so the start stage is run
      // explicitly; HandleStage registers the folder at that stage.
      TNod* folder = node.FindOrCreateChild(&ClassTNodRessFolder, registry->NewResourceName(), false);
      if (folder != nullptr) folder->RunStage(kNodStageStart);
    } else {
      registry->CreateByClassId(id, &node);
    }
  }
  (void)page;
}

}  // namespace

// Runs the list action named by the page code on a child of the node, and returns true only when a
// child was marked for deletion, so that the caller can refresh the menu tree.
bool HandleFolderListActions(THTMLBuffer& page, TNod& node) {
  const int32_t code = page.PageCode;
  // For a code outside the list range the page code and parameters stay as they are, so the caller
  // can go on with its own page.
  if (code != kFolderPageList && (code < kFolderPageMoveUp || code > kFolderPageInsert)) return false;
  bool deleted = false;
  if (page.WritePermission && UserLevelAtLeast(node.GetWriteLevel())) {
    TNod* item = page.GetItemNode(ClassTNod);
    // Only a child of the page's node; built-in children stay.
    const bool child = item != nullptr && item->Parent() == &node && UserMayDelete(item);
    // The number of places to move is kept within 1 to 1000: 0 or -3 moves by 1, and 5000 by 1000.
    int32_t by = std::clamp(page.GetParamInt("UpDown"), 1, 1000);
    TNodFolderRessource* registry = ResourceRegistry();
    switch (code) {
      case kFolderPageMoveUp:
        if (child) MoveAmongSiblingsBy(item, kMoveUp, by);
        break;
      case kFolderPageMoveDown:
        if (child) MoveAmongSiblingsBy(item, kMoveDown, by);
        break;
      // Copying and deleting come only from the confirmed POST of the grid's cells.
      case kFolderPageDuplicate:
        if (child && registry != nullptr && RequestMayAct()) Duplicate(item, registry->NewResourceName());
        break;
      case kFolderPageFree:
        if (child && RequestMayAct()) {
          item->FreeLater(true);
          deleted = true;
        }
        break;
      case kFolderPageInsert: {
        std::string text;
        page.GetParam("ZODClass", text, 127);
        InsertByClassText(page, node, text);
        break;
      }
      default:
        break;
    }
  }
  // Done even when the action was refused. From here on the request counts as a plain list page,
  // so the form written afterwards carries the list code and not the code of the action.
  page.RemoveParam("ITEM");
  page.RemoveParam("ZODClass");
  page.PageCode = kFolderPageList;
  return deleted;
}

// ---- the folder page

void WriteResourceFolderPage(THTMLBuffer& p, TNod& node) {
  // Actions run before the grid is created, so the list is prepared from the tree as they left it.
  const bool deleted = HandleFolderListActions(p, node);
  p.LastPostedAction();
  auto* grid = new THMLGridRessChild(&node, false);  // owned by the page
  grid->ReadPostedFilter();
  p.Clear(false);
  if (deleted) RewriteChoiceMenu();  // the menu's tree of resources without it
  p.MarkGridPresent();
  grid->Prepare();
  TNodFolderRessource* registry = ResourceRegistry();
  TNod* models = SystemRModel();
  // The button is for real folders, not the registry itself, and needs user level 3 and an
  // existing models node. The popup is a page of the models node, so the folder to build the model
  // from travels along in NOD as a path relative to the registry.
  if (&node != registry && models != nullptr && p.UserLevel >= 3)
    p.AddHeaderPopupButton(kPicParameters, static_cast<int32_t>(kTextCreateModel),
                           "NOD=" + GetPathFrom(&node, registry, false) + "&", "WModel", 750, 150, true,
                           models, kModelPageCreateForm);
  // The page also serves the registry, which has no editable folder name. Only a resource folder
  // gets the name field and resource count below, and edit buttons only if the user may write.
  const bool named = node.IsOfClass(ClassTNodRessFolder);
  p.BeginHeaderForm(GetText(kTextRessFolder) + " \"" + ResourceNodeLabel(node) + "\"", kPicFolder, &node,
                    p.PageCode, EditHeaderButtons(named && p.WritePermission), true);
  if (node.IsOfClass(ClassTNodRessFolder)) {
    p.BeginTableRightCol(300, 23);
    p.BeginLabelRow(GetText(kTextFolderName));
    p.WriteNodeTextInput(60, false, &node, "", "", !p.WritePermission, "");
    p.EndLabelRow();
    p.WriteLabelNoteRow(GetText(kTextResourceCount), IntToStr(CountResourcesBelow(node)));
    p.EndTable();
  }
  grid->Render();
}

// ---- the kind catalogue

const std::vector<TKindRecord>& KindCatalogue() {
  // Built on the first call and then kept for the life of the process, so both the set of kinds
  // and their order are fixed at that moment. The language guarantees that concurrent first calls
  // build it once.
  static const std::vector<TKindRecord> catalogue = [] {
    std::vector<TKindRecord> out;
    // The size limit applies while ids are scanned upwards, before sorting, so once it is reached
    // the kinds with higher ids are the ones left out.
    for (uint32_t id = 1; id <= 1024 && out.size() < kKindCatalogueMax; ++id) {
      if (id == 78 || id == 359 || id == 455 || !NodClassIdListed(id)) continue;
      const TNodClass& cls = NodClassById(id);
      // The last test is what makes the casts to TNodRess below valid; the placeholder and creator
      // tests keep out classes that cannot be instantiated.
      if (cls.Placeholder || cls.Creator == nullptr || NodClassIsSystemOnly(cls) ||
          !NodClassInherits(&cls, ClassTNodRess))
        continue;
      // The kind's own record, read from an instance of the class that never joins the tree.
      TNod* sample = TNod::Create(cls, "K", nullptr);
      TKindRecord record;
      // The common part is filled in first, so a value set by the kind's own GetKindRecord takes
      // precedence.
      static_cast<TNodRess*>(sample)->FillKindRecordBase(record);
      static_cast<TNodRess*>(sample)->GetKindRecord(record);
      sample->Destroy();
      out.push_back(record);
    }
    // CompareTextLocale answers 2 when the first text sorts before the second.
    auto before = [](const TKindRecord& a, const TKindRecord& b) {
      int c = CompareTextLocale(GetText(a.CategoryText), GetText(b.CategoryText));
      if (c != 0) return c == 2;
      return CompareTextLocale(GetText(a.NameText), GetText(b.NameText)) == 2;
    };
    std::stable_sort(out.begin(), out.end(), before);
    return out;
  }();
  return catalogue;
}

// ---- the registry's pages

namespace {

// One entry of a context menu: a script string "caption|script".
std::string MenuEntry(uint32_t caption, std::string_view script) {
  return "\"" + Escape(GetText(caption) + "|" + std::string(script), kEscapeScriptString) + "\"";
}

}  // namespace

// The model tree's context menus: on its root Export (the folder as a node file) and Import (a sub-window
// with the upload form); on a model Delete, Rename (a sub-window with the label form) and Export. The
// model's entries are built in the browser from the item's value ("M:" + the model's name).
void TNodFolderRessource::WriteModelMenus(THTMLBuffer& p, TNod& models, THTMLTree& tree) {
  const std::string folder = NodePageUrl(&models, 0);
  // The export address is escaped twice: first for the single quotes around it in the script, then
  // by MenuEntry for the double-quoted string that holds the whole script.
  tree.ContextMenuRoot =
      MenuEntry(kTextMenuExport, "window.location.href='" +
                                     Escape(NodePageUrl(&models, kModelPageExport), kEscapeScriptQuotes) +
                                     "';") +
      "," +
      MenuEntry(kTextMenuImport, BuildOpenSubWindowScript(NodePageUrl(&models, kModelPageImportForm), "", 550,
                                                          90, false, true));
  // This is a script expression, not finished text: each string is closed around
  // JSON.stringify(args[3]) so the browser inserts the clicked item's value. For "M:Pump" the
  // first entry becomes Delete|WRModelMenu(1,"M:Pump").
  tree.ContextMenuItems = "\"" + Escape(GetText(kTextMenuDelete), kEscapeScriptString) +
                          "|WRModelMenu(1,\"+JSON.stringify(args[3])+\")\",\"" +
                          Escape(GetText(kTextMenuRename), kEscapeScriptString) +
                          "|WRModelMenu(2,\"+JSON.stringify(args[3])+\")\",\"" +
                          Escape(GetText(kTextMenuExport), kEscapeScriptString) +
                          "|WRModelMenu(3,\"+JSON.stringify(args[3])+\")\"";
  // The function strips the "M:" prefix and encodes the name before using it in an address. Delete
  // (1) asks for confirmation, posts to the models node with the name in ITEM and then reloads;
  // rename (2) and export (3) address the model's own page below the models node.
  p.AddGlobalScriptLine(
      "function WRModelMenu(a,v){var n=encodeURIComponent(String(v||'').replace(/^M:/,''));var f='" +
      Escape(folder, kEscapeScriptString) + "';if(a==1){if(confirm('" +
      Escape(GetText(kTextDeleteModel), kEscapeScriptString) + "')) fetch(f+'-" + IntToStr(kModelPageDelete) +
      "?ITEM='+n,{method:'POST',credentials:'same-origin'}).then(function(){location.replace(location.href);}"
      ");}else "
      "if(a==2){WGUIOpenSubWindow(f+'/'+n,null,'550','90',true,false);}else{"
      "window.location.href=f+'/'+n+'-" +
      IntToStr(kModelPageModelExport) + "';}}");
}

void TNodFolderRessource::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  switch (p->PageCode) {
    case kRegistryStatisticsPage:
      WriteStatisticsPage(*p);
      return;
    case kRegistryStatusFilterPage:
    case kRegistryStatusPage:
      if (ResourceJournalHooks.StatusGrid) {
        ResourceJournalHooks.StatusGrid(*p, *this);
      } else {
        // The page code is changed to that of the service grid before the fallback, so the status
        // page runs under the same code as when it is requested directly.
        p->PageCode = kRessServiceStatusGrid;
        WriteResourceStatusPage(*p, *this);
      }
      return;
    case kRessServiceStatusGrid:
      WriteResourceStatusPage(*p, *this);
      return;
    default:
      WriteResourceFolderPage(*p, *this);
      return;
  }
}

void TNodFolderRessource::AnswerActorCall(TActorCall& call) {
  // A call without an actor gets id 0, which is none of the status ids, and is therefore answered
  // as a resource list call.
  const uint32_t id = call.Actor != nullptr ? call.Actor->GetInfo().ClassId : 0;
  const bool status_actor = id == kClassIdActorOneState || id == kClassIdActorStateList ||
                            id == kClassIdActorAgenda || id == kClassIdActorStateCount;
  if (!status_actor) {
    AnswerResourceListActorCall(*this, call);
  } else if (ResourceJournalHooks.StatusActor) {
    // Without this hook, status actors get the base folder's answer and not that of the resource
    // list.
    ResourceJournalHooks.StatusActor(*this, call);
  } else {
    TNodFolder::AnswerActorCall(call);
  }
}

void TNodFolderRessource::WriteStatisticsPage(THTMLBuffer& p) {
  p.Clear(false);
  p.BeginHeaderForm(GetText(kTextStatistics), static_cast<int32_t>(GetIconPos()), this, p.PageCode,
                    HeaderButtons({kActionRefresh}), true);
  int32_t blocks = 0;
  int64_t samples = 0;
  for (TNod* n = FirstChild(); n != nullptr; n = NodNextInTree(n, this, false)) {
    if (!NodClassInheritsNamed(&n->Class(), "TNodFnctTrace")) continue;
    ++blocks;
    // A negative size counts as 0 so it cannot lower the sum. The sum is 64-bit and is divided by
    // 1024 only when shown, rounding down: 3000 shows as 2.
    samples += std::max<int64_t>(0, static_cast<int64_t>(n->GetValueSize()));
  }
  p.BeginTitledSection(static_cast<int32_t>(kTextRam), 0);
  p.WriteLabelNoteRow(GetText(kTextTotal), "0 Ko");
  p.WriteLabelNoteRow(GetText(kTextFree), "0 Ko (0%)");
  p.WriteSubtitleRow(GetText(kTextUse));
  p.WriteLabelNoteRow(GetText(kTextHistories) + " (" + IntToStr(blocks) + ")",
                      IntToStr(static_cast<int32_t>(samples / 1024)) + " Ko (0%)");
  p.EndTitledSection();
}

// Applies what the menu's trees posted, writes the menu again and returns where the main frame
// should go: an empty string leads it to the registry's list, "#" leaves it alone.
std::string TNodFolderRessource::GetMenuScript() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return std::string();
  THTMLBuffer& p = *pb;
  if (p.PageCode == kRegistryStatusPage && ResourceJournalHooks.StatusMenu) {
    // A menu posted by one of its trees is written again without sending the main frame anywhere.
    const bool posted = p.PostedActions;
    ResourceJournalHooks.StatusMenu(p, *this);
    return posted ? std::string("#") : std::string();
  }
  bool created = false;  // a resource, a folder or a model's copy made under the registry
  bool linked = false;
  // Without write permission the posted values are ignored, but the menu is still written.
  if (p.WritePermission && p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      // Only filled fields with index 0 count, which matches the index 0 used in the control names
      // of the trees in WriteMenuFrame.
      if (code != kActionField || p.PostedIndex != 0 || value.empty()) continue;
      switch (p.PostedPageCode) {
        case kMenuGroupKind: {
          uint32_t id = static_cast<uint32_t>(StrToInt(value));
          TNod* made = nullptr;
          if (id == kClassIdRessFolderNode) {
            made = FindOrCreateChild(&ClassTNodRessFolder, NewResourceName(), false);
            if (made != nullptr) made->RunStage(kNodStageStart);
          } else {
            const TNodClass& cls = NodClassById(id);
            bool plexar = std::string_view(cls.Name) == "TNodRessPlexar";
            bool plexar_there = false;
            // The registry takes one direct child of this class; when one is there already,
            // nothing is made and created stays as it was. For other classes the loop does not
            // run.
            for (TNod* c = FirstChild(); c != nullptr && plexar; c = c->NextSibling())
              plexar_there = plexar_there || c->IsOfClass(cls);
            if (!plexar_there) made = CreateByClassId(id, this);
          }
          created = created || made != nullptr;
          break;
        }
        case kMenuGroupModel:
          // A model is copied only if nothing was made earlier in the same post, so a kind handled
          // before it wins. The length test makes sure a name follows the two-character prefix:
          // "M:Pump" gives "Pump", while "M:" alone is ignored.
          if (!created && value.size() > 2 && (value[0] == 'M' || value[0] == 'm')) {
            TNod* models = SystemRModel();
            TNod* model = models != nullptr
                              ? models->FindChildByNameOfClass(value.substr(2), ClassTNodRessModel)
                              : nullptr;
            created =
                model != nullptr && InstantiateModel(static_cast<TNodRessModel*>(model), this) != nullptr;
          }
          break;
        case kMenuGroupLink:
          if (value.find('^') != std::string::npos) {
            // The call stands before the "||" on purpose: with linked first, short-circuiting
            // would skip the remaining links after the first success.
            linked = LinkNodesFromText(value) || linked;
          }
          break;
        default:
          break;
      }
    }
  }
  // Written after the actions so that the trees and the count already include what was just made.
  WriteMenuFrame(p);
  // Something made: the main frame goes to the registry's list, which shows it; a link made in the tree
  // leaves the main frame where it is.
  if (created) return std::string();
  return linked ? std::string("#") : std::string();
}

void TNodFolderRessource::WriteMenuFrame(THTMLBuffer& p) {
  p.BeginSlideGroup(0, 0, 0);
  p.BeginSlidePanel(static_cast<int32_t>(kTextResourcesList), 0, true, 0, false);
  auto* tree = new THTMLTree(this, nullptr, "RessTree", false, false, "WMain");  // owned by the page
  TTreeItem* top = tree->AddItem(
      nullptr, GetText(kTextRegistry) + " (" + IntToStr(static_cast<int32_t>(GetTotalCount())) + ")",
      NodePageUrl(this, kRegistryFolderPage), static_cast<int32_t>(GetIconPos()), false, true, "", 0);
  tree->AddNodeSubtree(top, this, &ClassTNodRess, &ClassTNodRessFolder, true, nullptr, nullptr, nullptr,
                       nullptr);
  tree->Render();
  p.EndSlidePanel();
  // The panel for adding resources, with the kind and model trees, is written only from user level
  // 3 upwards.
  if (p.UserLevel >= 3) {
    p.BeginSlidePanel(static_cast<int32_t>(kTextAddResource), 0, false, 0, false);
    auto* kinds = new THTMLTree(this, nullptr, MakeControlName(kMenuGroupKind, 0), false, false, "");
    TTreeItem* category = nullptr;
    uint32_t category_text = 0xFFFFFFFF;
    for (const TKindRecord& record : KindCatalogue()) {
      // A heading is added when the category differs from the previous record's, which relies on
      // the catalogue's order: categories A, A, B give two headings. Records without a category
      // text go under "---".
      if (category == nullptr || record.CategoryText != category_text) {
        category_text = record.CategoryText;
        category = kinds->AddItem(nullptr, record.CategoryText != 0 ? GetText(record.CategoryText) : "---",
                                  "", 0, false, true, "", 0);
      }
      // The class id is the item's value; GetMenuScript reads it back as a number to decide what
      // to create.
      kinds->AddItem(category, GetText(record.NameText), "", static_cast<int32_t>(record.Icon), false, false,
                     UIntToStr(record.ClassId), 0);
    }
    // The folder is not a resource kind and so is absent from the catalogue; it is added by hand
    // at the top level, behind the categories.
    kinds->AddItem(nullptr, GetText(kTextRessFolder), "", kPicFolder, false, false,
                   UIntToStr(kClassIdRessFolderNode), 0);
    kinds->Render();
    if (TNod* models = SystemRModel()) {
      auto* model_tree = new THTMLTree(this, nullptr, MakeControlName(kMenuGroupModel, 0), false, false, "");
      // The menus are set on the tree before it is rendered further down.
      WriteModelMenus(p, *models, *model_tree);
      TTreeItem* root =
          model_tree->AddItem(nullptr, GetText(kTextModels), NodePageUrl(models, 0), 0, false, true, "", 0);
      // Items show the model's label but post its node name behind "M:", because the lookup in
      // GetMenuScript goes by name. Children of other classes are skipped.
      for (TNod* m = models->FirstChild(); m != nullptr; m = m->NextSibling())
        if (m->IsOfClass(ClassTNodRessModel))
          model_tree->AddItem(root, m->GetLabel(), "", 0, false, false, "M:" + m->GetName(), 0);
      model_tree->Render();
    }
    p.Write("<div style=\"text-align:center\">");
    p.WriteSubmitButton(kActionAddResource, GetText(kTextAddButton));
    p.Write("</div>");
    p.EndSlidePanel();
  }
  p.EndSlideGroup();
}
