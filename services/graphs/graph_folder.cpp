/*
 * Answers requests to the graph folder: a list of histories, lists of prepared graphs and a graph
 * page that takes its form from the mode in use. A request enters at WritePage, which applies the
 * list commands first and then picks the page writer by page code, so a list already shows the
 * change just asked for. The list writers create a grid, read the posted filter, prepare the rows
 * and then render them inside a header form. The links written by the grids lead back to
 * WritePage, with MoTRA or ITEM naming the node. The mode in use depends on the stored graph kind
 * and on whether the grapher hook is filled, and both the pages and the menu entry take it from
 * GraphModeInUseOf.
 */
#include "services/graphs/graph_folder.h"

#include <algorithm>
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/graphs/graph_control.h"
#include "services/graphs/prepared_graphs.h"
#include "services/histories/trace_blocks.h"
#include "services/journal/status_grid.h"
#include "tree/process/process_root.h"
#include "tree/system/display_preferences.h"

ORVO_NOD_CLASS_DEFINE(TNodPropGridPrefGraph, TNodPropGridPref,
                      NodInfo(kKindString, 85, kPicGridPref, kTextTableSetup));
ORVO_NOD_CLASS_DEFINE(TNodGraphFolder, TNodFolder, NodInfo(0, 2, kPicGraphFolder, kTextGraphGraphic));

// Empty until a grapher installs itself. GraphModeInUseOf tests it before answering
// kGraphModeGrapher, and WriteGraph relies on that test when it calls the hook without one of its
// own.
THook<std::string(std::string_view trace_path, bool read_only)> BuildGrapherUrlHook;

namespace {

// Set at the create stage of a folder and cleared by the destructor if it still points to that
// folder. When a second folder has taken over meanwhile, the end of the first leaves the pointer
// alone.
TNodGraphFolder* TheGraphFolder = nullptr;

// One column of the trace list: its preference key, the caption of the preference editor and of the grid,
// width (negative: percent), alignment and whether the list sorts by it.
struct TGraphListColumn {
  const char* Key;
  int32_t EditorCaption;
  // 0 gives a blank grid header. The icon columns use it and still have an editor caption, so that
  // they can be told apart in the column chooser.
  int32_t GridCaption;
  int16_t Width;
  uint8_t Align;
  bool Sortable;
};
// One above the highest column id. Row 0 of the table is a filler, so a column id is directly its
// index: id 4 is "cRessource".
constexpr int kGraphColumnBound = 12;  // columns 1..11
constexpr int kGraphPrefSlots = 12;
// Covers ids 1 to 9, which leaves equipment (10) and zone (11) out until a user chooses them.
constexpr int kGraphDefaultColumns = 9;
// The rows must stay in the order of the kGraphCol constants, since ids index the table directly.
// A row inserted in the middle would give every later id the key, caption and width of its
// neighbour.
constexpr TGraphListColumn kGraphListColumns[kGraphColumnBound] = {
    {"", 0, 0, 0, kAlignNone, false},
    {"cIconTra", 127751, 0, -1, kAlignCenter, false},
    {"cIconVal", 127642, 0, -1, kAlignCenter, false},
    {"cIconRess", 127495, 0, -1, kAlignCenter, false},
    {"cRessource", 8624, 8624, -22, kAlignLeft, true},
    {"cRLegend", 6951, 6951, -28, kAlignLeft, false},
    {"cRessNum", 162084, 14802, -5, kAlignCenter, true},
    {"cKind", 9428, 9428, -14, kAlignLeft, false},
    {"cNbStep", 127999, 127999, -8, kAlignRight, false},
    {"cLastPas", 127888, 127888, -14, kAlignLeft, false},
    {"cREquipment", 15078, 15078, -10, kAlignLeft, false},
    {"cRZone", 14915, 14915, -10, kAlignLeft, false},
};

// A negative Id sorts after every number.
constexpr int32_t kGraphIdSortedLast = 10000;
// The trace list's number input and the serial of its name.
constexpr size_t kGraphSerialDigits = 8;
// The visible width of the box in characters, not a limit on what can be typed. The range is
// enforced in ApplyPostedIds.
constexpr int16_t kGraphIdInputSize = 4;
// The column chooser's window.
constexpr int16_t kGraphPrefWindowWidth = 300;
constexpr int16_t kGraphPrefWindowHeight = 500;
// The graph window of the trace list.
constexpr int kGraphWindowHeight = 600;
constexpr int kGraphWindowWidth = 700;
constexpr int kGrapherWindowWidth = 800;

// The browser controls of the resource store: class ids and versions (kind 1 browser graph control, 2 its
// other edition, 3 the desktop graph tool). The controls are separate programs; no cabinet file ships
// with this one, so the codebase names the version only.
constexpr const char* kGraphControlClassIds[4] = {"", "6C1F4A20-93B7-4D5E-A1C2-5F3E2D1B0A71",
                                                  "6C1F4A20-93B7-4D5E-A1C2-5F3E2D1B0A72",
                                                  "6C1F4A20-93B7-4D5E-A1C2-5F3E2D1B0A73"};
// The desktop graph tool's installation folder, sent in its host parameter.
constexpr char kGraphToolFolder[] = "";
// Used in the desktop tool's host parameter when the request carries port 0.
constexpr int32_t kGraphToolDefaultPort = 80;

// The cast is unchecked and relies on the class passed to the search. A block without such an
// ancestor gives nullptr, which callers must test.
TNodRess* TraceResourceOf(const TNod* block) {
  return static_cast<TNodRess*>(FindAncestorOfClass(block, ClassTNodRess));
}

// A block without a resource gives an empty label, so filtering, sorting and cell writing need no
// null test.
std::string TraceResourceLabel(const TNod* block) {
  TNodRess* r = TraceResourceOf(block);
  return r != nullptr ? r->GetLabel() : std::string();
}

uint8_t GraphModeOf(uint8_t stored) {
  return stored == kGraphDefault ? uint8_t{kGraphModeGrapher} : stored;
}

// Stored 0 becomes 3 first and is then tested against the hook: without a grapher both 0 and 3 end
// as 4, while 1, 2 and 4 pass through unchanged.
uint8_t GraphModeInUseOf(uint8_t stored) {
  const uint8_t mode = GraphModeOf(stored);
  return mode == kGraphModeGrapher && !BuildGrapherUrlHook ? uint8_t{kGraphModeInPage} : mode;
}

}  // namespace

TNod* GraphItemChild(const THTMLBuffer& page, const TNod& owner, const TNodClass& cls) {
  TNod* item = page.GetItemNode(cls);
  if (item == nullptr) {
    std::string name;
    if (page.GetParam("ITEM", name)) item = owner.FindChildByNameOfClass(name, cls);
  }
  // A path in the request can name a node anywhere in the tree. The parent test keeps the commands
  // to direct children of the owner.
  return item != nullptr && item->Parent() == &owner ? item : nullptr;
}

// The result depends on the code alone: it is true for the four codes even when the user is no
// editor or ITEM names nothing, so the caller can go on to its list page in those cases too.
bool ApplyGraphListCommand(THTMLBuffer& p, TNod& owner, const TNodClass& cls, int32_t code,
                           const TGraphListCodes& codes, bool editor,
                           void (*duplicate)(TNod& owner, TNod& item)) {
  const bool listed =
      code == codes.Up || code == codes.Down || code == codes.Delete || code == codes.Duplicate;
  TNod* item = listed ? GraphItemChild(p, owner, cls) : nullptr;
  if (editor && item != nullptr) {
    // A count below 1 moves the item by one place; "UpDown" of 3 moves it by three.
    const int32_t by = std::max(1, p.GetParamInt("UpDown"));
    if (code == codes.Up) MoveAmongSiblingsBy(item, kMoveUp, by);
    if (code == codes.Down) MoveAmongSiblingsBy(item, kMoveDown, by);
    // The item must not be used after this line. The tests around it compare one code with four
    // values, so callers must pass four distinct codes.
    if (code == codes.Delete) item->Destroy();
    if (code == codes.Duplicate) duplicate(owner, *item);
  }
  // Dropped whether or not the command was carried out. With other codes ITEM stays in the
  // request.
  if (listed) p.RemoveParam("ITEM");
  // KILL works with any page code, since the delete link of the list leads to the edit page and
  // not to one of the four command codes.
  if (TNod* kill = p.GetParamNode("KILL", cls)) {
    if (editor && kill->Parent() == &owner) kill->Destroy();
  }
  p.RemoveParam("KILL");
  return listed;
}

// nullptr before a folder is created and after the current one is destroyed.
TNodGraphFolder* GraphFolder() {
  return TheGraphFolder;
}

uint8_t GraphMode() {
  return GraphModeOf(GraphKind());
}

uint8_t GraphModeInUse() {
  return GraphModeInUseOf(GraphKind());
}

// ---- TNodPropGridPrefGraph

void TNodPropGridPrefGraph::HandleStage(uint8_t stage) {
  // The defaults are set before the base class handles the create stage, so it already finds the
  // slot count and the column bound in place.
  if (stage == kNodStageCreate) {
    SlotCount = kGraphPrefSlots;
    ColumnBound = kGraphColumnBound;
    std::fill(std::begin(Slots), std::end(Slots), 0);
    // Slots 0 to 8 receive ids 1 to 9; the last three slots keep 0, an id that AddColumnById
    // ignores.
    for (int c = 1; c <= kGraphDefaultColumns; ++c) Slots[c - 1] = static_cast<uint8_t>(c);
    Small = Bold = false;
  }
  TNodPropGridPref::HandleStage(stage);
}

// Column 0 is refused although the table has a row for it. Ids outside 1 to 11 give an empty key
// here and caption 0 in ColumnCaptionId.
std::string TNodPropGridPrefGraph::ColumnKey(int column) const {
  return column >= 1 && column < kGraphColumnBound ? kGraphListColumns[column].Key : std::string();
}

int32_t TNodPropGridPrefGraph::ColumnCaptionId(int column) const {
  return column >= 1 && column < kGraphColumnBound ? kGraphListColumns[column].EditorCaption : 0;
}

// ---- TNodGraphFolder

TNodGraphFolder::~TNodGraphFolder() {
  if (TheGraphFolder == this) TheGraphFolder = nullptr;
}

void TNodGraphFolder::HandleStage(uint8_t stage) {
  // The base class goes first at each stage, so the properties are declared and the menu entries
  // added on a folder it has already handled.
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TheGraphFolder = this;
      DeclareProperty(kGraphFolderOrvoGraphX, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kGraphFolderPrefTraces, ClassTNodPropGridPrefGraph, kNodDeclared, 0);
      break;
    case kNodStageStart:
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, 0, kGraphPageTraces, kTextGraphTraces));
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, 0, kGraphPageChoose, kTextGraphGraphic));
      // UpdateGraphMenu adds the entry only while this id is 0. An id left from an earlier start
      // would make it believe the entry is still there.
      grapher_entry_ = 0;
      UpdateGraphMenu(GraphKind());
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupParametering, 3, 0, kGraphPageEdit, kTextGraphGraphic));
      // Installed after the first UpdateGraphMenu call, so the hook finds the entry already
      // settled for the stored kind.
      GraphMenuUpdateHook.Install<&TNodGraphFolder::UpdateGraphMenu>(this);
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      // RemoveMenuEntriesOf has taken the entry out with the folder's others, so the id is only
      // forgotten here, not removed a second time.
      grapher_entry_ = 0;
      // The hook is left alone when another folder has become the current one, because the
      // installed target may then be that folder.
      if (TheGraphFolder == this) GraphMenuUpdateHook.Remove();
      break;
    default:
      break;
  }
}

// Acts on changes only: it adds when the entry is wanted and missing, removes when it is there and
// unwanted, and otherwise does nothing, so repeated calls create no duplicates. Kind 0 without a
// grapher resolves to mode 4 and therefore wants no entry.
void TNodGraphFolder::UpdateGraphMenu(uint8_t graph_kind) {
  const bool wanted = GraphModeInUseOf(graph_kind) != kGraphModeInPage;
  if (wanted && grapher_entry_ == 0) {
    grapher_entry_ =
        AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupView, 1, 0, kGraphPageShow, kTextGraphGrapher));
  } else if (!wanted && grapher_entry_ != 0) {
    RemoveMenuEntry(grapher_entry_);
    grapher_entry_ = 0;
  }
}

std::string TNodGraphFolder::GetChildName(int32_t id) const {
  switch (id) {
    case kGraphFolderOrvoGraphX:
      return "OrvoGraphX";
    case kGraphFolderPrefTraces:
      return "PrefTraces";
    default:
      return TNodFolder::GetChildName(id);
  }
}

// The OrvoGraphX child is a virtual property: its value is held in the folder's own field, read
// here and written in SetChildValue. Returning true means the id was dealt with.
bool TNodGraphFolder::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kGraphFolderOrvoGraphX) return TNodFolder::GetChildValue(id, value);
  ValueFromBool(value, orvo_graph_x_);
  return true;
}

bool TNodGraphFolder::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kGraphFolderOrvoGraphX) return TNodFolder::SetChildValue(id, value);
  StoreChildBoolean(*this, id, value, orvo_graph_x_);
  return true;
}

// nullptr when the child is absent or of another class; WriteTraceList then falls back to the
// default columns.
TNodPropGridPrefGraph* TNodGraphFolder::TracePrefs() const {
  return dynamic_cast<TNodPropGridPrefGraph*>(ChildById(kGraphFolderPrefTraces));
}

TNodGrphPrep* TNodGraphFolder::NewPrep(std::string_view label) {
  auto* prep = static_cast<TNodGrphPrep*>(TNod::Create(ClassTNodGrphPrep, MakeNumberedName("PREP"), this));
  if (prep == nullptr) return nullptr;
  // A graph added while the folder runs has missed the start stage that its siblings went through,
  // so it is run here. In a folder not yet running, the stage is left to come later.
  if (State() == kNodStateRunning) prep->RunStage(kNodStageStart);
  SetFlagged(*prep, true);
  prep->SetLibelle(label);
  return prep;
}

// Returns nullptr for a graph that belongs to another parent, or when the copy cannot be made.
// Copying "Pump" gives "Pump+", and copying that one gives "Pump++".
TNodGrphPrep* TNodGraphFolder::DuplicatePrep(TNodGrphPrep& prep) {
  if (prep.Parent() != this) return nullptr;
  const std::string label = prep.GetLabel() + "+";
  auto* copy = dynamic_cast<TNodGrphPrep*>(Duplicate(&prep, MakeNumberedName("PREP")));
  if (copy == nullptr) return nullptr;
  // The prepared list follows sibling order, so the move is what places the copy next to its
  // original.
  MoveAfter(copy, &prep);
  copy->SetLibelle(label);
  return copy;
}

// Builds a control with a single track and renders it at once. The extra parameters and the track
// have to be in place before Render; without a current page nothing is created.
void TNodGraphFolder::DrawTraceGraph(TNodFnctTrace& block, int32_t width, int32_t height, bool legend,
                                     bool footer, std::string_view extra_params) {
  if (CurrentPageBuffer == nullptr) return;
  // The control belongs to the page, which frees it.
  auto* graph = new THTMLCtrlGrphHTML(this, nullptr, nullptr, width, height, NowLocal(), kGrphKindQuarterHour,
                                      "#FFFFFF", 10, legend, footer);
  graph->ExtraParams = extra_params;
  TGrphTrack track;
  track.Kind = block.TraceKind() == kTraceKindDigital ? kGrphTrackSteps : kGrphTrackLine;
  track.Path = block.GetPath();
  track.Title = CutText(block.Title(), kGrphTitleMax);
  track.Color = 0;
  track.Thickness = 1;
  graph->AddTrack(track);
  graph->Render();
}

void TNodGraphFolder::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Both levels must be met: a folder with write level 1 still needs 3, and one with write level 5
  // needs 5.
  const bool editor = UserLevelAtLeast(3) && UserLevelAtLeast(GetWriteLevel());
  // A local copy, because command codes 4 to 7 are turned into the edit page's code below.
  int32_t code = p.PageCode;
  if (ApplyGraphListCommand(p, *this, ClassTNodGrphPrep, code,
                            {kGraphPageUp, kGraphPageDown, kGraphPageDelete, kGraphPageDuplicate}, editor,
                            [](TNod& folder, TNod& prep) {
                              static_cast<TNodGraphFolder&>(folder).DuplicatePrep(
                                  static_cast<TNodGrphPrep&>(prep));
                            }))
    code = kGraphPageEdit;
  // Written back before the page is built, since WritePreparedList gives p.PageCode to its form.
  // After a move the form thus leads to code 3 and does not repeat the command.
  p.PageCode = code;
  switch (code) {
    case kGraphPageShow:
      WriteGraph(p);
      return;
    case kGraphPageChoose:
    case kGraphPageEdit: {
      // Posted actions run before the list is filled, so a graph just added appears in the same
      // answer.
      if (p.BeginPostedActions()) {
        std::string value;
        int posted = 0;
        while (p.NextPostedAction(value, posted))
          if (posted == kActionAdd && editor) NewPrep("");
      }
      // A user who may not edit gets the plain choice list even under code 3.
      WritePreparedList(p, code == kGraphPageEdit && editor);
      return;
    }
    // Unknown codes end up at the trace list, and the page code is set to match.
    default:
      p.PageCode = kGraphPageTraces;
      WriteTraceList(p);
      return;
  }
}

// Takes the numbers from the boxes of the trace list. A field counts only if its name is "C_"
// followed by exactly eight digits, such as "C_00000123" for serial 123; other fields of the form
// are passed over.
void TNodGraphFolder::ApplyPostedIds(THTMLBuffer& p) {
  TNod* registry = ResourceRegistry();
  // BeginPostedActions stands last, so the posted fields are not opened unless there is a registry
  // and the user may write.
  if (registry == nullptr || !UserLevelAtLeast(3) || !p.WritePermission || !p.BeginPostedActions()) return;
  std::string name, value;
  while (p.NextPostedField(name, value, 255)) {
    if (name.size() != 2 + kGraphSerialDigits || !name.starts_with("C_") || !IsDigits(name.substr(2)))
      continue;
    const int32_t id = StrToInt(value);
    // Values below 1 change nothing. The list puts a negative Id into its box as it is, so posting
    // such a row back leaves the block untouched.
    if (id < 1) continue;
    // The serial may belong to a node of another class or to none, and the cast turns both into
    // nullptr. The value is capped while it is still 32 bits wide: narrowed first, 70000 would
    // turn into 4464 and pass as an ordinary number.
    auto* block = dynamic_cast<TNodFnctTrace*>(FindBySerial(registry, StrToInt(name.substr(2))));
    // Stored within the Id's range, and announced so that the change is saved.
    if (block != nullptr && UserLevelAtLeast(block->GetWriteLevel()))
      block->SetTraceId(static_cast<int16_t>(std::min(id, int32_t{kTraceIdMax})));
  }
}

void TNodGraphFolder::WriteTraceList(THTMLBuffer& p) {
  // Comes before the grid is filled, so that the rows and their order already reflect the new
  // numbers.
  ApplyPostedIds(p);
  auto* grid = new THTMLGridGraphFolder(this, nullptr);  // owned by the page
  grid->ReadPostedFilter();
  TNodPropGridPrefGraph* prefs = TracePrefs();
  if (prefs != nullptr) {
    grid->ApplyColumnPrefs(*prefs);
  } else {
    for (int c = 1; c <= kGraphDefaultColumns; ++c) grid->AddColumnById(c);
  }
  p.Clear(false);
  p.MarkGridPresent();
  grid->Prepare();
  // Looks at the columns the grid really has and not at the preference, because AddColumnById may
  // have refused the number column. Without input boxes the form needs no button to send them.
  bool numbers = false;
  for (int i = 0; i < grid->ColumnCount; ++i) numbers = numbers || grid->Columns[i].Id == kGraphColNumber;
  numbers = numbers && UserLevelAtLeast(3);
  if (UserLevelAtLeast(3) && prefs != nullptr)
    p.AddHeaderPopupButton(static_cast<int32_t>(prefs->GetIconPos()), static_cast<int32_t>(kTextTableSetup),
                           "", "WPrefTraces", kGraphPrefWindowWidth, kGraphPrefWindowHeight, true, prefs, 0);
  // Read after Prepare, so the count in the title is that of the filtered list.
  const std::string title = GetText(kTextGraphTraces) + " (" + IntToStr(grid->ItemCount()) + ")";
  p.BeginHeaderForm(title, static_cast<int32_t>(GetIconPos()), this, kGraphPageTraces,
                    numbers ? HeaderButtons({kActionEnable}) : 0, true);
  grid->Render();
  p.CloseAllTables();
}

void TNodGraphFolder::WritePreparedList(THTMLBuffer& p, bool editing) {
  auto* grid = new THTMLGridGrphPrep(this, editing);  // owned by the page
  grid->ReadPostedFilter();
  p.Clear(false);
  p.MarkGridPresent();
  grid->Prepare();
  // Uses the page code of the request, so the form returns to the same list, code 2 or 3.
  // WriteGraph sets the code to 2 before it calls this function for that reason.
  p.BeginHeaderForm(GetText(kTextGraphGraphic), static_cast<int32_t>(GetIconPos()), this, p.PageCode,
                    editing ? HeaderButtons({kActionAdd}) : 0, true);
  grid->Render();
  p.CloseAllTables();
}

// Modes 1 and 2 go to the object page, mode 3 sends the browser to the grapher's address, and mode
// 4 draws in the page. PREPA is not drawn in mode 4: the choice list appears instead, as it does
// without a trace.
void TNodGraphFolder::WriteGraph(THTMLBuffer& p) {
  const uint8_t mode = GraphModeInUse();
  if (mode == kGraphModeBrowserControl || mode == kGraphModeDesktopTool) {
    WriteGraphObjectPage(p, mode);
    return;
  }
  std::string trace;
  const bool has_trace = p.GetParam("MoTRA", trace);
  if (mode == kGraphModeGrapher) {
    // Without MoTRA the hook receives an empty trace path. Users below level 3 ask for a read-only
    // address.
    const std::string url = BuildGrapherUrlHook(trace, !UserLevelAtLeast(3));
    p.Clear(false);
    p.BeginPage(GetText(kTextGraphGraphic), 0, false, 3);
    p.AddLoadScriptLine("ZEL.H.setUrl(document,'" + Escape(url, kEscapeScriptString) + "');");
    return;
  }
  if (p.HasParam("PREPA") || !has_trace) {
    p.PageCode = kGraphPageChoose;
    WritePreparedList(p, false);
    return;
  }
  WriteTraceGraphPage(p, trace);
}

void TNodGraphFolder::WriteTraceGraphPage(THTMLBuffer& p, std::string_view serial_text) {
  // The serial number as a number only: it goes back into the page's URLs.
  const int32_t serial = StrToInt(serial_text);
  TNod* registry = ResourceRegistry();
  // Zero and negative serials skip the search. When no block is found the page is still written,
  // with an empty box.
  auto* block = registry != nullptr && serial > 0
                    ? dynamic_cast<TNodFnctTrace*>(FindBySerial(registry, serial))
                    : nullptr;
  const std::string motra = "MoTRA=" + std::to_string(serial);
  p.Clear(false);
  p.BeginPage("Trace", 0, false, 3);
  // Sized to the window once: the reload carries the size, so it does not reload again.
  if (!p.HasParam(kGrWidth))
    p.AddLoadScriptLine(GraphPageSizeScript(NodePageUrl(this, kGraphPageShow) + "?" + motra + "&"));
  p.BeginHeaderForm(GetText(kTextGraphCustom) + " \"" + GetLabel() + "\"", static_cast<int32_t>(GetIconPos()),
                    this, kGraphPageShow, 0, false);
  p.Write(kGraphPageBox);
  if (block != nullptr) DrawTraceGraph(*block, kTraceGraphWidth, kTraceGraphHeight, false, true, motra);
  p.Write("</div>");
}

void TNodGraphFolder::WriteGraphObjectPage(THTMLBuffer& p, uint8_t mode) {
  p.Clear(false);
  p.BeginPage(GetText(kTextGraphGraphic), 0, false, 3);
  const std::string notice = GetText(kTextGraphNoActiveX) + ". " + GetText(kTextGraphAskAdministrator);
  p.Write("<script type=\"text/javascript\">\r");
  p.Write("if(!window.isActiveXSupported()){ ");
  p.Write("window.document.body.insertAdjacentHTML(\"beforeend\", ");
  p.Write(
      "\"<div style='position absolute; margin: 150px auto; width: 350px; color: #a94442; background-color: "
      "#f2dede; border:1px solid #ebccd1; padding: 50px; border-raduis: 3px;font-weight: bold;'>");
  // The order of the two escapes matters: the notice is first made valid as HTML text, then the
  // result is made to fit the script string literal that carries it into the page.
  p.Write(Escape(Escape(notice, kEscapeHtmlText), kEscapeScriptString));
  p.Write("</div>\"");
  p.Write(");\r}\r</script>\r");
  // Mode numbers and control kinds differ: mode 1 uses kind 1, mode 2 uses kind 3.
  const int kind = mode == kGraphModeBrowserControl ? 1 : 3;
  // -100 stands for 100 percent. The opening tag is closed here, so the param elements below fall
  // inside the object, which ends with the last write of this function.
  WriteGraphObject(p, kind, -100, -100, false, "", p.GetParamInt("Update") != 0);
  // Builds a list of NAME=value fields, each ended by "|". For a level 3 user with PREPA=x it
  // reads "GRPH=7|GRPP=x|NOP=|". A prepared graph takes precedence over a trace.
  std::string params = "GRPH=" + std::string(UserLevelAtLeast(3) ? "7" : "1") + "|";
  std::string value;
  if (p.GetParam("PREPA", value)) {
    params += "GRPP=" + value + "|";
  } else if (p.GetParam("MoTRA", value)) {
    std::replace(value.begin(), value.end(), '\\', '/');
    params += "MOTRA=" + value + "|";
  }
  params += "NOP=|";
  auto param = [&](std::string_view name, std::string_view text) {
    p.Write("<param name=" + std::string(name) + " value=\"" + Escape(text, kEscapeHtmlAttribute) + "\">");
  };
  param("HostAdd", GraphObjectHost(p, kind));
  param("language", std::to_string(p.RequestLanguage));
  param("AcxParams", params);
  p.Write("</OBJECT>");
}

// ---- the browser controls' tag

void WriteGraphObject(THTMLBuffer& p, int kind, int32_t width, int32_t height, bool keep_open,
                      std::string_view extra_attributes, bool force_update) {
  // The kind indexes the class id table, whose entry 0 is a filler, so any other value writes
  // nothing at all.
  if (kind < 1 || kind > 3) return;
  const char* version = force_update ? "-1,-1,-1,-1" : kind == 3 ? "1,0,9,0" : "4,0,3,0";
  p.Write(std::string("<OBJECT classid=\"clsid:") + kGraphControlClassIds[kind] +
          "\" \r align=center\r space=0\r codebase=\"#Version=" + version + "\"\r");
  // A negative size is a percentage: -100 gives "100%" and 670 gives "670". Zero does not get
  // here, as the attribute is then left out.
  auto size = [](int32_t n) { return n < 0 ? std::to_string(-n) + "%" : std::to_string(n); };
  if (width != 0) p.Write(" width=\"" + size(width) + "\"");
  if (height != 0) p.Write(" height=\"" + size(height) + "\"");
  if (!extra_attributes.empty()) p.Write(" " + std::string(extra_attributes));
  if (!keep_open) p.Write(">");
}

std::string GraphObjectHost(const THTMLBuffer& page, int kind) {
  const std::string address = page.HostText + ":" + std::to_string(page.HostPort);
  // Kinds other than 3 get the short form: the encoded session, then "@" and the host with its
  // port.
  if (kind != 3) return Base64EncodeStr("#" + std::to_string(page.SessionId) + ":") + "@" + address;
  // The desktop tool's connection record: the request's host and port, the session, the zone and the
  // summer-time switch; the period is not sent, the extra text is empty.
  const std::string host = CutText(page.HostText, 127);
  const int32_t port = page.HostPort != 0 ? page.HostPort : kGraphToolDefaultPort;
  const std::string name, second, extra;
  // The session number is padded to ten digits here, unlike in the short form: session 42 becomes
  // "#0000000042".
  const std::string who =
      page.SessionId != 0 ? "#" + IntToZeroFilled(page.SessionId, 10) : name + ":" + second;
  // The zone is sent in whole hours, as the division drops the remainder: an offset of 3600 gives
  // "1" and one of -7200 gives "-2".
  return Base64EncodeStr(who) + "@" + host + ":" + std::to_string(port) + "@" +
         std::to_string(static_cast<int8_t>(GetTimeZoneOffset() / 3600)) + "|" +
         (GetSummerTime() ? "1" : "0") + "|" + extra + "|" + kGraphToolFolder + "|";
}

// ---- THTMLGridGraphFolder

THTMLGridGraphFolder::THTMLGridGraphFolder(TNodGraphFolder* folder, TActorCall* call)
    : THTMLGrid(folder, call, 0, false, 0, 0),
      numbering_(ProcessRoot() != nullptr && ProcessRoot()->ZelNet()) {
  GroupFilterEnabled = false;
  ShowSearchBar = true;
  // Tells the user which columns the search covers, so it has to agree with the two texts tested
  // in FillItems.
  SearchColumnsText = GetText(kGraphListColumns[kGraphColResource].GridCaption) + ", " +
                      GetText(kGraphListColumns[kGraphColLegend].GridCaption);
}

void THTMLGridGraphFolder::AddColumnById(int32_t column) {
  if (column < 1 || column >= kGraphColumnBound) return;
  // The number column only while the process numbers its traces.
  if (column == kGraphColNumber && !numbering_) return;
  // The id passed on with the column is what CompareItems and WriteItemCells go by, so a user's
  // column order needs no further handling.
  const TGraphListColumn& c = kGraphListColumns[column];
  AddColumn(c.Width, c.Align, c.GridCaption != 0 ? GetText(c.GridCaption) : std::string(), c.Sortable, false,
            column);
}

// Walks the whole tree below the registry, not just its direct children. A block is left out when
// neither its title nor its resource's label contains the search text; an empty search keeps them
// all.
void THTMLGridGraphFolder::FillItems() {
  TNod* registry = ResourceRegistry();
  if (registry == nullptr) return;
  const std::string filter = SearchText();
  for (TNod* n = NextInTreeOfClass(registry, registry, ClassTNodFnctTrace); n != nullptr;
       n = NextInTreeOfClass(n, registry, ClassTNodFnctTrace)) {
    auto* block = static_cast<TNodFnctTrace*>(n);
    if (!filter.empty() && !ContainsText(filter, block->Title()) &&
        !ContainsText(filter, TraceResourceLabel(block)))
      continue;
    AddItem(block);
  }
}

// Handles the two columns marked sortable in the table; a further sortable column needs a branch
// here, or its rows would all compare as equal. By number, Id 12 against Id -1 compares 12 with
// 10000, so the unnumbered block comes last.
int THTMLGridGraphFolder::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  auto* x = static_cast<TNodFnctTrace*>(a);
  auto* y = static_cast<TNodFnctTrace*>(b);
  if (column_id == kGraphColResource) return CompareTextLocale(TraceResourceLabel(x), TraceResourceLabel(y));
  if (column_id == kGraphColNumber) {
    auto key = [](const TNodFnctTrace* t) { return t->Id() < 0 ? kGraphIdSortedLast : int32_t{t->Id()}; };
    return CompareInt(key(x), key(y));
  }
  return 0;
}

void THTMLGridGraphFolder::WriteGraphLinkCell(TNodFnctTrace& block) {
  THTMLBuffer& p = *PageBuffer();
  const uint8_t mode = GraphModeInUse();
  const std::string path = GetUrlPath(&block);
  // The form of MoTRA depends on who reads it: the browser control gets the path without its first
  // character, the page graph the serial that WriteTraceGraphPage parses as a number, and the
  // other modes the full path.
  const std::string motra = mode == kGraphModeBrowserControl ? path.substr(1)
                            : mode == kGraphModeInPage       ? std::to_string(block.Serial())
                                                             : path;
  const std::string url = NodePageUrl(Node(), kGraphPageShow) + "?" + AppendUrlParam("MoTRA", motra);
  const int width = mode == kGraphModeGrapher ? kGrapherWindowWidth : kGraphWindowWidth;
  const std::string script =
      "window.open('" + Escape(url, kEscapeScriptQuotes) + "','Graph','width=" + std::to_string(width) +
      " ,height=" + std::to_string(kGraphWindowHeight) + ",resizable=yes,top=150,left=300').focus();";
  EmitTdCentered();
  p.WriteLibImageButton(script, 0, kPicGraph, kTextGraphViewTrace, true);
  EmitTdEnd();
}

// Cells follow the order of the chosen columns. Each case must write exactly one cell, even when
// there is nothing to show, or the rest of the row would slip under the wrong headers.
void THTMLGridGraphFolder::WriteItemCells(TObjQueue* item, int32_t, bool) {
  THTMLBuffer& p = *PageBuffer();
  auto* block = static_cast<TNodFnctTrace*>(item);
  TNodRess* r = TraceResourceOf(block);
  BeginStyledRow();
  for (int i = 0; i < ColumnCount; ++i) {
    switch (Columns[i].Id) {
      case kGraphColIconTrace:
        WriteGraphLinkCell(*block);
        break;
      case kGraphColIconValues: {
        // Not every block need have this child; without it the cell stays empty.
        TNod* values = block->ChildById(kTraceExport);
        EmitTdCentered();
        if (values != nullptr)
          p.WriteLibImageButton(
              "window.open('" + Escape(NodePageUrl(values, 0), kEscapeScriptQuotes) +
                  "','TGrid','width=420,height=670,resizable=yes,top=150,left=100').focus();",
              0, static_cast<int32_t>(block->GetIconPos()), kTextGraphViewValues, true);
        EmitTdEnd();
        break;
      }
      case kGraphColIconResource:
        EmitTdCentered();
        if (r != nullptr && UserLevelAtLeast(4) && ActorCall() == nullptr)
          p.WriteNodeLink(r, 0, kTextGraphViewResource, static_cast<int32_t>(r->GetIconPos()), "WChoice", "",
                          "");
        EmitTdEnd();
        break;
      case kGraphColResource:
        EmitTextCell(TraceResourceLabel(block));
        break;
      case kGraphColLegend:
        EmitTextCell(block->Title());
        break;
      case kGraphColNumber:
        // The field name is the contract with ApplyPostedIds: prefix and digit count must match
        // what is tested there. Users below level 3 see the number as plain text.
        if (UserLevelAtLeast(3)) {
          EmitTdCentered();
          p.Write("<input type=\"text\" size=\"" + std::to_string(kGraphIdInputSize) + "\" name=\"C_" +
                  IntToZeroFilled(block->Serial(), kGraphSerialDigits) + "\" value=\"" +
                  std::to_string(block->Id()) + "\">");
          EmitTdEnd();
        } else {
          EmitTextCell(std::to_string(block->Id()));
        }
        break;
      case kGraphColKind:
        EmitTextCell(NodClassLabel(block->Class()));
        break;
      case kGraphColCount:
        EmitTextCell(std::to_string(block->SampleCount()));
        break;
      case kGraphColLast:
        // A time of 0 is shown as an empty cell and not as a date.
        EmitTextCell(block->LastSampleTime() != 0 ? FormatSecs(block->LastSampleTime(), 2) : std::string());
        break;
      case kGraphColEquipment:
        EmitTextCell(ResourceEquipmentLabel(r));
        break;
      case kGraphColZone:
        EmitTextCell(ResourceZoneLabel(r));
        break;
      default:
        p.WriteEmptyCell();
        break;
    }
  }
  p.Write("</tr>");
}

// ---- THTMLGridGrphPrep

THTMLGridGrphPrep::THTMLGridGrphPrep(TNodGraphFolder* folder, bool editing)
    : THTMLGrid(folder, nullptr, 0, true, 0, 0), editing_(editing) {
  GroupFilterEnabled = false;
  ShowSearchBar = true;
  RowHeight = 30;
  SearchColumnsText = GetText(kTextLegend);
  // Rows are written by position, so these columns must match the cells of WriteItemCells in
  // number and order: seven when editing, two when choosing. The ids are local to each layout: 2
  // is the legend when choosing but an icon when editing.
  if (editing_) {
    SearchColumnsText += ", " + GetText(kTextLabel);
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-1, kAlignCenter, "", false, false, 2);
    AddColumn(-1, kAlignCenter, "", false, false, 3);
    AddColumn(-45, kAlignLeft, GetText(kTextLegend), false, false, 4);
    AddColumn(-45, kAlignLeft, GetText(kTextLabel), false, false, 5);
    AddColumn(-1, kAlignCenter, "", false, false, 6);
    AddColumn(-1, kAlignCenter, "", false, false, 7);
  } else {
    AddColumn(-1, kAlignCenter, "", false, false, 1);
    AddColumn(-99, kAlignLeft, GetText(kTextLegend), false, false, 2);
  }
}

void THTMLGridGrphPrep::FillItems() {
  const std::string filter = SearchText();
  for (TNod* c = Node()->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* prep = dynamic_cast<TNodGrphPrep*>(c);
    // The folder's children also include nodes of other classes, which the cast filters out. A
    // graph with PendingFree set is skipped although it is still linked among its siblings.
    if (prep == nullptr || prep->PendingFree) continue;
    // The name is searched only when editing, because the choice list does not show it and a match
    // there would look unexplained.
    if (!filter.empty() && !ContainsText(filter, prep->GetLabel()) &&
        !(editing_ && ContainsText(filter, prep->GetName())))
      continue;
    AddItem(prep);
  }
}

void THTMLGridGrphPrep::WriteItemCells(TObjQueue* item, int32_t, bool) {
  THTMLBuffer& p = *PageBuffer();
  auto* prep = static_cast<TNodGrphPrep*>(item);
  TNod* folder = Node();
  BeginStyledRow();
  if (editing_) EmitMoveArrowsCell(prep, folder, kGraphPageUp, kGraphPageDown);
  EmitTdCentered();
  p.WriteLibImageButton(p.BuildPopupScript(prep, kPrepPageGraph, "", prep->GetName(), kPrepWindowWidth,
                                           kPrepWindowHeight, true),
                        0, kPicGraph, kTextGraphCustom, true);
  EmitTdEnd();
  if (editing_) {
    p.WriteToolLinkCell(prep, kPrepPageEdit, "", kPicGraphEdit, kTextGraphEdit, "");
    EmitTextCell(prep->GetLabel());
    EmitTextCell(prep->GetName());
    // Leads to the folder with code 7 and ITEM; WritePage makes the copy and then shows the edit
    // list again.
    p.WriteToolLinkCell(folder, kGraphPageDuplicate, AppendUrlParamNodeName("ITEM", prep), kPicGraphDuplicate,
                        kTextGraphDuplicate, "");
    p.WriteDeleteItemCell(prep, folder, kGraphPageEdit);
  } else {
    EmitTextCell(prep->GetLabel());
  }
  p.Write("</tr>");
}
