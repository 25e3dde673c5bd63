// The graph folder "GRAPH" (child 14 of the process root): the trend-graph user interface. Its page lists
// every history (trace block) of the installation with links to its graph and its values (code 0), lists
// the prepared graphs to choose one (code 2) or to edit them (code 3), and shows a graph (code 1) the way
// the system's graph mode asks:
//   1, 2  a browser control of the system's own (an OBJECT tag with its parameters)
//   3     the grapher web application (BuildGrapherUrlHook; while no grapher is there, as 4)
//   4     drawn in the page by the graph control (services/graphs/graph_control.h)
// The stored mode 0 counts as 3. The folder's four menu entries follow the mode in use: the "Graph
// generator" entry (code 1) is not there in mode 4.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "kit/grid.h"
#include "kit/grid_pref.h"
#include "nodes/named.h"

class TNodFnctTrace;
class TNodGrphPrep;

// Child ids of the folder.
enum : int32_t { kGraphFolderOrvoGraphX = 1, kGraphFolderPrefTraces = 2 };

// Page codes of the folder. 4..7 act on the prepared graph named by ITEM (then show code 3).
enum : int32_t {
  kGraphPageTraces = 0,
  kGraphPageShow = 1,
  kGraphPageChoose = 2,
  kGraphPageEdit = 3,
  kGraphPageUp = 4,
  kGraphPageDown = 5,
  kGraphPageDelete = 6,
  kGraphPageDuplicate = 7,
};

// Graph modes.
enum : uint8_t {
  kGraphModeBrowserControl = 1,
  kGraphModeDesktopTool = 2,
  kGraphModeGrapher = 3,
  kGraphModeInPage = 4,
};

// Trace list columns (the keys of the column preference): 1 cIconTra .. 11 cRZone.
enum : int32_t {
  kGraphColIconTrace = 1,
  kGraphColIconValues = 2,
  kGraphColIconResource = 3,
  kGraphColResource = 4,
  kGraphColLegend = 5,
  kGraphColNumber = 6,
  kGraphColKind = 7,
  kGraphColCount = 8,
  kGraphColLast = 9,
  kGraphColEquipment = 10,
  kGraphColZone = 11,
};

// The size of the graph page of one history (mode 4) and of a trace list's graph window.
constexpr int32_t kTraceGraphWidth = 670;
constexpr int32_t kTraceGraphHeight = 500;

// Texts (assets/texts/services/graphs.txt).
enum : int32_t {
  kTextGraphTraces = 9256,   // "Traces" / "Histories"
  kTextGraphGraphic = 9155,  // "Graphique" / "Graphic"
  kTextGraphGrapher = 9099,  // "Grapheur" / "Graph generator"
  kTextGraphCustom = 299912,
  kTextGraphViewTrace = 128070,
  kTextGraphViewValues = 128161,
  kTextGraphViewResource = 89058,
  kTextGraphNoActiveX = 128428,
  kTextGraphAskAdministrator = 128628,
  kTextGraphEdit = 16763,
  kTextGraphDuplicate = 16653,
};
// Pictures.
enum : int32_t {
  kPicGraph = 977100,
  kPicGraphFolder = 977103,
  kPicGraphEdit = 15622,
  kPicGraphDuplicate = 15827,
};

// The grapher web application's address for a trace path (read-only for users below level 3), supplied by
// the grapher when it is there.
extern THook<std::string(std::string_view trace_path, bool read_only)> BuildGrapherUrlHook;

// The child of the owner of that class that the request's ITEM names, by its URL path or by its name (the
// move arrows of the lists name it so); nullptr for none.
TNod* GraphItemChild(const THTMLBuffer& page, const TNod& owner, const TNodClass& cls);

// The commands of a list of the owner's children of a class, for an editor: the page codes that move the
// item named by ITEM up or down (by the "UpDown" count), delete it or duplicate it (through the function),
// and the delete link's KILL parameter. Both parameters are taken out of the request. True when the code is
// one of the four.
struct TGraphListCodes {
  int32_t Up, Down, Delete, Duplicate;
};
bool ApplyGraphListCommand(THTMLBuffer& page, TNod& owner, const TNodClass& cls, int32_t code,
                           const TGraphListCodes& codes, bool editor,
                           void (*duplicate)(TNod& owner, TNod& item));

// The graph mode: the stored system preference 1..4, 0 read as 3.
uint8_t GraphMode();
// The mode the graph pages use: GraphMode(), with 3 drawn as 4 while no grapher is installed.
uint8_t GraphModeInUse();

// The column preference of the trace list: 11 known columns, up to 12 chosen, 1..9 by default.
class TNodPropGridPrefGraph : public TNodPropGridPref {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string ColumnKey(int column) const override;
  int32_t ColumnCaptionId(int column) const override;
};

class TNodGraphFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  ~TNodGraphFolder() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

  // A new prepared graph "PREP" + the first free number, saved with the configuration, with the label.
  TNodGrphPrep* NewPrep(std::string_view label);
  // A copy of the prepared graph under the next free name, labelled as the original followed by "+",
  // placed right after it.
  TNodGrphPrep* DuplicatePrep(TNodGrphPrep& prep);
  // Draws one history with the graph control into the current page: a step track for a digital block,
  // else a line, automatic scale, 15-minute window ending at now.
  void DrawTraceGraph(TNodFnctTrace& block, int32_t width, int32_t height, bool legend, bool footer,
                      std::string_view extra_params);
  // Adds or removes the "Graph generator" entry for the graph mode (the preferences' hook).
  void UpdateGraphMenu(uint8_t graph_kind);

  TNodPropGridPrefGraph* TracePrefs() const;

 private:
  void WriteTraceList(THTMLBuffer& page);
  void WritePreparedList(THTMLBuffer& page, bool editing);
  void WriteGraph(THTMLBuffer& page);
  void WriteGraphObjectPage(THTMLBuffer& page, uint8_t mode);
  void WriteTraceGraphPage(THTMLBuffer& page, std::string_view serial);
  // Applies the posted trace numbers ("C_" + a block's serial number in 8 digits).
  void ApplyPostedIds(THTMLBuffer& page);

  bool orvo_graph_x_ = false;
  int32_t grapher_entry_ = 0;  // the menu entry of code 1, 0 when none
};

// The trace list: every trace block below the resource registry, filtered by the search text on its title
// and its resource's label; columns from the folder's preference.
class THTMLGridGraphFolder : public THTMLGrid {
 public:
  THTMLGridGraphFolder(TNodGraphFolder* folder, TActorCall* call);
  void FillItems() override;
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  void AddColumnById(int32_t column) override;

 private:
  void WriteGraphLinkCell(TNodFnctTrace& block);
  bool numbering_;
};

// The prepared graphs to choose one (a link and the label) or to edit them (moves, link, edit link, label,
// name, duplicate, delete); filtered by the search text on the label (and the name when editing).
class THTMLGridGrphPrep : public THTMLGrid {
 public:
  THTMLGridGrphPrep(TNodGraphFolder* folder, bool editing);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  bool editing_;
};

// The OBJECT tag of a browser control of kind 1 (browser graph control) or 3 (desktop graph tool), width
// and height in pixels (negative: percent, 0: none), left open (no ">") when asked.
void WriteGraphObject(THTMLBuffer& page, int kind, int32_t width, int32_t height, bool keep_open,
                      std::string_view extra_attributes, bool force_update);
// The host parameter of a control kind for the current request.
std::string GraphObjectHost(const THTMLBuffer& page, int kind);

ORVO_NOD_CLASS(TNodPropGridPrefGraph);
ORVO_NOD_CLASS(TNodGraphFolder);

// The graph folder while it exists.
TNodGraphFolder* GraphFolder();
