// The diagram pages of a resource's view: frame, display, editor, live overlay and catalogue trees. The
// browser draws the diagram with the scripts route.js (link routing) and Ressource.js (objects, pins,
// links, selection, moves, packing the post), from the object calls the page writes into its load script.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/function_block.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_models.h"
#include "resources/view.h"
#include "tree/system/system_node.h"

namespace {

constexpr size_t kBlobMax = 1u << 20;  // the posted diagram: 60 blocks of 78 pins fit many times
// BlockKindTable stops scanning once it holds this many records. Ids are scanned in ascending
// order, so classes with higher ids would be the ones left out.
constexpr size_t kKindTableMax = 100;
constexpr uint32_t kClassIdLast = 1024;

// Pictures of the page: the header buttons and the folder icon of the catalogue groups.
constexpr int32_t kPicButtonDesign = 4525;
constexpr int32_t kPicButtonTrace = 4606;
constexpr int32_t kPicButtonPath = 4436;
constexpr int32_t kPicViewGroup = kPicTreeClosed;
// The pictures written for the route codes: cells and links are drawn by the script itself over a
// transparent cell picture.
constexpr int32_t kPicCell = 5844;

// The position in this list is the field index handed to the script: gIOId=0, gIOPos=1, up to
// gIOLibelle=6. ReadSchemaPins reads the posted fields in the same order, so a change here must be
// made there too.
constexpr const char* const kViewPinFieldNames[] = {"gIOId",     "gIOPos",    "gIOType",   "gIOObjDest",
                                                    "gIdIoDest", "gIOPublic", "gIOLibelle"};
// WriteDiagram turns each code into a case of the script function WImageRefToQ7, which answers
// with the cell picture. A reference not listed here comes back from that function unchanged.
constexpr const char* const kViewRouteCodes[] = {
    "0",  "1",  "2",  "3",  "4",  "5",  "6",    "7",    "8",    "9",     "10",    "11",
    "12", "13", "14", "15", "16", "64", "4098", "4104", "8192", "32776", "65536", "Select"};

// For text placed inside a quoted script literal. Callers use it within single and double quotes
// alike, and they write the quotes themselves.
std::string ScriptText(std::string_view text) {
  return Escape(text, kEscapeScriptString);
}

// The upper bound meets the catalogue codes, which WritePage takes from 0x300 to 0x3FF: 0x2FF is
// still an editor page, 0x300 is not.
bool IsEditorCode(int32_t code) {
  return code >= kViewPageEditor && code <= 0x2FF;
}

// The kind table of the block catalogue, built on first use: every block class of the factory, sorted by
// family, then by name.
const std::vector<TKindRecord>& BlockKindTable() {
  static std::vector<TKindRecord> table;
  static bool built = false;
  if (built) return table;
  // Set before the scan, so a call made while samples are being created returns the table as
  // filled so far instead of starting a second scan.
  built = true;
  for (uint32_t id = 1; id <= kClassIdLast && table.size() < kKindTableMax; ++id) {
    const TNodClass& cls = NodClassById(id);
    // The same conditions as IsCreatableBlockClass, which ApplySchema checks before it creates a
    // posted object. If the two differ, the catalogue offers blocks that the post then ignores.
    if (cls.Placeholder || cls.Creator == nullptr || &cls == &ClassTNodFnct ||
        !NodClassInherits(&cls, ClassTNodFnct))
      continue;
    TNodInfo info = cls.Info;
    TKindRecord record;
    // Defaults from the class information, a frame of 4 by 3 cells and the family "others". They
    // stand wherever the sample below cannot be created or does not set its own values.
    record.Picture = info.Icon;
    record.FramePicture1 = kPicFnctFrame;
    record.FramePicture2 = kPicFnctBody;
    record.Icon = info.Icon;
    record.GridWidth = 4;
    record.GridHeight = 3;
    record.NameText = info.NameText;
    record.ClassId = id;
    record.CategoryText = kTextCategoryOthers;
    // GetKindRecord needs an instance, so a temporary block without a parent is created, asked and
    // destroyed at once. It never becomes part of a resource's folder.
    if (TNod* sample = TNod::Create(cls, "K", nullptr)) {
      if (sample->IsOfClass(ClassTNodFnct)) static_cast<TNodFnct*>(sample)->GetKindRecord(record);
      sample->Destroy();
    }
    table.push_back(record);
  }
  // WriteCatalogue opens a group whenever the family changes, so the records of a family must
  // stand together. Text ids are compared first and the texts only when ids differ. Records that
  // compare equal keep their class id order. The order is set at first use and kept from then on.
  std::stable_sort(table.begin(), table.end(), [](const TKindRecord& a, const TKindRecord& b) {
    if (a.CategoryText != b.CategoryText)
      return CompareTextLocale(GetText(a.CategoryText), GetText(b.CategoryText)) < 0;
    return CompareTextLocale(GetText(a.NameText), GetText(b.NameText)) < 0;
  });
  return table;
}

std::string CodeUrl(THTMLBuffer& page, TNod* node, int32_t code) {
  return page.NodeUrlWithParams(node, code, "");
}

}  // namespace

// The resource's own view comes first, then the first view of each child in the function folder,
// in folder order. Children without a view are skipped. Without a folder the list holds just this
// view, and for another kind of view it is empty. WriteDiagram and WriteOverlay both walk this
// list, so diagram and labels cover the same objects.
std::vector<TNodView*> TNodViewRess::DiagramViews() {
  std::vector<TNodView*> views;
  if (Kind() != kViewResource) return views;
  views.push_back(this);
  auto* resource = static_cast<TNodRess*>(Viewed());
  TNodFolder* folder = resource->FnctFolder();
  for (TNod* c = folder != nullptr ? folder->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
    if (auto* view = static_cast<TNodView*>(FirstChildOfClass(c, ClassTNodView))) views.push_back(view);
  }
  return views;
}

// Settles the page code first, then lets the code's range choose the writer. Codes that match no
// range get the frame page, which loads the display page into its inner frame.
void TNodViewRess::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& page = *pb;
  if (Kind() != kViewResource) {
    TNodView::WritePage();
    return;
  }
  auto* resource = static_cast<TNodRess*>(Viewed());
  int32_t code = page.PageCode;
  if (code == kViewPageAddTrace) {
    // A state change: only a POST of a user who may write.
    if (page.WritePermission && RequestMayAct()) CreateTraceForResource(*resource);
    // The editor follows whether or not a trace block was created, so a refused request simply
    // shows the diagram as it is.
    code = kViewPageEditor;
  }
  // This must come after the trace code has become an editor code, so that a user without write
  // permission ends on the display page in that case too.
  if (IsEditorCode(code) && !page.WritePermission) code = kViewPageDisplay;
  // Written back because WriteEditorPage and WriteDisplayPage read the code from the page, for the
  // header form and the choice of tree.
  page.PageCode = code;
  if (code >= kViewPageDisplay && code <= 0x1FF) {
    // True means the handler has already replaced the answer with a redirect or a refresh. Writing
    // the diagram as well would spoil it.
    if (!HandleDisplayNavigation(page, code)) WriteDisplayPage(page);
  } else if (IsEditorCode(code)) {
    // The resource itself is selected by default. ApplySchema overwrites this with the path of a
    // block it creates, and the last one created wins, so the new block is selected when the
    // editor is drawn again.
    std::string selected = PathOf(Viewed());
    // The post is applied before anything is drawn, so the page shows the stored diagram and not
    // the one posted.
    if (HandleEditorPost(page, selected)) {
      page.PageCode = kViewPageDisplay;
      WriteDisplayPage(page);
    } else {
      WriteEditorPage(page, selected);
    }
  } else if (code >= 0x300 && code <= 0x3FF) {
    WriteCatalogue(page, code);
  } else if (code == kViewPageOverlay) {
    WriteOverlay(page);
  } else {
    WriteFramePage(page);
  }
}

// Applies the posted diagram, then the header buttons. Returns true when the user should go on to
// the display page, false to stay in the editor. A request that is not a permitted POST changes
// nothing and returns false.
bool TNodViewRess::HandleEditorPost(THTMLBuffer& page, std::string& selected) {
  if (page.RequestMethod != kHttpPost || !RequestMayAct()) return false;
  std::string blob;
  if (page.FindPostedField("Blob", blob, kBlobMax)) {
    size_t position = 0;
    std::string_view scv;
    // ApplySchema deletes the blocks a post does not list, so a missing, unclosed or empty section
    // must not reach it: "<SCV></SCV>" leaves the diagram untouched.
    if (TakeSchemaSection(blob, "SCV", position, scv) && !scv.empty()) {
      std::string notes = ApplySchema(scv, selected);
      if (!notes.empty()) page.AddPostNote(notes);
    }
  }
  bool display = false;
  // Handled after the diagram is stored, so the path mode button works on the links and
  // publications just posted and not on the earlier ones.
  if (page.BeginPostedActions()) {
    std::string value;
    int action = 0;
    while (page.NextPostedAction(value, action)) {
      if (action == kViewActionPathMode) {
        TogglePublishedInputPaths(*Viewed());
        display = true;
      } else if (action == kViewActionDisplay) {
        display = true;
      }
    }
  }
  return display;
}

// Handles the back and paging buttons of the display page. Returns true once the answer is a
// refresh or redirect, false when the caller still has to write the diagram.
bool TNodViewRess::HandleDisplayNavigation(THTMLBuffer& page, int32_t code) {
  if (!page.BeginPostedActions()) return false;
  std::string value;
  int action = 0;
  TNod* resource = Viewed();
  while (page.NextPostedAction(value, action)) {
    if (action == kActionBack) {
      page.Clear(false);
      page.BeginPage("", 0, false, 3);
      page.RefreshChoiceFrame("", "", "", true);
      return true;
    }
    TNod* sibling = nullptr;
    if (action == kActionFirstPage) sibling = FirstSiblingOfClass(resource, ClassTNodRess);
    if (action == kActionPreviousPage) sibling = PrevSiblingOfClass(resource, ClassTNodRess);
    if (action == kActionNextPage) sibling = NextSiblingOfClass(resource, ClassTNodRess);
    if (action == kActionLastPage) sibling = LastSiblingOfClass(resource, ClassTNodRess);
    // At either end there is no neighbour, and "first" on the first resource finds the resource
    // itself. In both cases the action is passed over and the current diagram is shown.
    if (sibling == nullptr || sibling == resource) continue;
    TNodView* view = static_cast<TNodRess*>(sibling)->View();
    if (view == nullptr) continue;
    page.Clear(false);
    // The redirect keeps the page code, so paging stays on the same kind of page.
    page.RedirectToNode(view, code, "");
    return true;
  }
  return false;
}

void TNodViewRess::WriteEditorPage(THTMLBuffer& page, const std::string& selected) {
  auto* resource = static_cast<TNodRess*>(Viewed());
  const int32_t code = page.PageCode;
  page.Clear(false);
  // The mask ignores the middle digit: 0x202 and 0x212 both give 0x202 and count as the resource
  // choice, while 0x203 does not. The blocks code is excepted for the tree below, but not for the
  // title.
  const bool resources_choice = (code & 0xF0F) == 0x202;
  const int32_t tree =
      resources_choice && code != kViewPageEditorBlocks ? kViewPageResourceTree : kViewPageBlockTree;
  uint64_t buttons = HeaderButtons({8, 10, 12});
  const std::string title_text = GetText(resources_choice ? kTextViewResources : kTextViewFunctions);
  if (!resources_choice) {
    page.AddHeaderSubmitButton(kPicButtonPath, GetText(kTextViewPathMode), kViewActionPathMode);
    // System resources get neither the extra header button nor the popup for making a model. The
    // popup further needs both the models node and the registry, since the resource's path is sent
    // relative to the registry.
    if (!resource->IsSystemOwned()) {
      page.SetPageOwner(resource);
      buttons |= HeaderButtons({15});
      TNod* models = SystemRModel();
      if (models != nullptr && ResourceRegistry() != nullptr)
        page.AddHeaderPopupButton(kPicParameters, static_cast<int32_t>(kTextViewMakeModel),
                                  "NOD=" + GetPathFrom(resource, ResourceRegistry(), false) + "&", "WMain",
                                  750, 150, true, models, kModelPageCreateForm);
    }
  }
  page.AddLoadScriptLine("if(WAbsMainFrame().WChoice){WAbsMainFrame().WChoice.WMSlideAddGroup('" +
                         ScriptText(title_text) + "','','" + ScriptText(CodeUrl(page, this, tree)) +
                         "',true);}");
  page.AddScript(7, "WPackSyn();");
  TKindRecord record;
  GetKindRecord(record);
  page.BeginHeaderForm(GetText(record.NameText) + " \"" + resource->GetLabel() + "\"",
                       static_cast<int32_t>(resource->GetIconPos()), this, code, buttons, false);
  // The field the script packs the diagram into. Its name must match the gNodDest value set in
  // WriteDiagram and the name HandleEditorPost looks for. It starts empty, and a post that leaves
  // it so changes no block.
  page.Write("<input type=\"hidden\" name=\"Blob\" value=\"\">");
  WriteDiagram(page, true, selected);
}

void TNodViewRess::WriteDisplayPage(THTMLBuffer& page) {
  auto* resource = static_cast<TNodRess*>(Viewed());
  page.Clear(false);
  // Offered only with write permission, as WritePage would turn the editor codes back into the
  // display page otherwise.
  if (page.WritePermission) {
    page.AddHeaderButton(kPicButtonDesign, GetText(kTextViewDesign),
                         "ZEL.H.setUrl(top.WMain.IFViewSchema.document,'" +
                             ScriptText(CodeUrl(page, this, kViewPageEditorDesign)) + "');");
    TTraceSource source;
    if (resource->GetTraceSource(source)) {
      // Adding a block changes the tree: the button posts.
      page.AddHeaderButton(source.Kind == 1 || source.Kind == 2 ? kPicButtonTrace : kPicButtonDesign,
                           GetText(kTextViewAddTrace),
                           "ZEL.H.post(top.WMain.IFViewSchema.document,'" +
                               ScriptText(CodeUrl(page, this, kViewPageAddTrace)) + "');");
    }
  }
  page.AddLoadScriptLine("if(WAbsMainFrame().WChoice){WAbsMainFrame().WChoice.WGUISlideOpen('" +
                         ScriptText(GetText(kTextViewResourceList)) + "','');}");
  TKindRecord record;
  GetKindRecord(record);
  page.BeginHeaderForm(GetText(record.NameText) + " \"" + resource->GetLabel() + "\"",
                       static_cast<int32_t>(resource->GetIconPos()), this, page.PageCode,
                       HeaderButtons({8, 19, 20, 21, 23, 24}), false);
  WriteDiagram(page, false, PathOf(Viewed()));
}

// Draws the grid and the objects for both the display and the editor page. They differ in the cell
// background, the gCanEdit flag and the selected object. The rest is the same script set-up, so a
// change here affects both pages.
void TNodViewRess::WriteDiagram(THTMLBuffer& page, bool editor, const std::string& selected) {
  const TViewGrid grid = ViewGrid();
  const std::string w = UIntToStr(grid.Width), h = UIntToStr(grid.Height);
  const std::string cell_url = LibFileUrl(kPicCell);
  page.Write(
      "<div id=\"DivTab\" ondragover=\"return fOnDragOver(event);\" "
      "style=\"top:30px;z-index:0;position:absolute\"></DIV>");
  std::string grid_script =
      "\rvar MyHTML='<table cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><TR><TD style=\"" +
      (editor ? "background-image:url(" + cell_url + ")" : std::string("background:#FFFFFF")) + ";\">';";
  // Ten pixels to a cell: a grid 80 cells wide gives a table of 800. The same ten is in gCellDim,
  // in the cell styles and in the label positions of WriteOverlayLabels, and they must change
  // together.
  grid_script += "MyHTML+='<table id=\"GrilleTab\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" width=" +
                 UIntToStr(grid.Width * 10u) + " height=" + UIntToStr(grid.Height * 10u) +
                 "  style=\"table-layout:fixed;\" OnDragOver=\"return fOnDragOver(event);\" "
                 "OnDrop=\"return fOnDrop(event);\"><colgroup>';";
  // The rows are built by a loop in the browser, so the page does not grow with the size of the
  // grid.
  grid_script += "for (MyR=0;MyR<" + h + ";MyR++){MyHTML+='<tr height=\"'+gCellDim+'px\">';";
  grid_script +=
      "MyHTML+='<TD onclick=\"OnSelectObjHandler(event);\" style=\"width:10px;background-image:url(" +
      cell_url + ");\"></TD>';";
  // The first and last cells are written separately, because they carry the click handler and
  // picture. The loop fills only those between: with a width of 80 it runs from 1 to 78, which
  // makes 80 cells in all.
  grid_script +=
      "for (MyC=1;MyC<" + UIntToStr(grid.Width - 1u) + ";MyC++){MyHTML+='<TD style=\"width: 10px;\"></TD>';}";
  grid_script += "MyHTML+='<TD onclick=\"OnSelectObjHandler(event);\" style=\"background-image:url(" +
                 cell_url + ");\"></TD>';";
  grid_script += "MyHTML+='</tr>';}\rMyHTML+='</table></TD></TR></TABLE>';";
  grid_script +=
      "MyDIV=document.getElementById(\"DivTab\");\rif(MyDIV!=null){MyDIV.insertAdjacentHTML(\"beforeend\", "
      "MyHTML); }\r";
  page.AddLoadScript(grid_script);
  page.AddScriptLink(kFileRouteJs);
  page.AddScriptLink(kFileRessourceJs);
  page.AddScriptFeature(kScriptTools);
  page.AddScriptFeature(kScriptDrag);
  page.AddGlobalScriptLine("gInBlocEdit=false;");
  page.AddGlobalScriptLine("gIFrameSchemaName=\"IFViewSchema\";");
  page.AddGlobalScriptLine("gIFrameParamName=\"IFViewParam\";");
  page.AddGlobalScriptLine("gCellDim=10;");
  page.AddGlobalScriptLine("gDataTabWidth=" + w + ";");
  page.AddGlobalScriptLine("gDataTabHeigh=" + h + ";");
  // The number of fields per pin, equal to the length of kViewPinFieldNames. The script and
  // ReadSchemaPins must agree on it, or the pin records shift against each other.
  page.AddGlobalScriptLine("gIORecordSize=7;");
  for (int i = 0; i < kViewPinFields; ++i)
    page.AddGlobalScriptLine(std::string(kViewPinFieldNames[i]) + "=" + IntToStr(i) + ";");
  page.AddGlobalScriptLine(editor ? "gCanEdit=true;" : "gCanEdit=false;");
  page.AddGlobalScriptLine("gOverlayUrl=\"" + ScriptText(CodeUrl(page, this, kViewPageOverlay)) + "\";");
  page.AddGlobalScriptLine("function WAttacheKeydown(){");
  page.AddGlobalScriptLine("if (gCanEdit) { document.onkeydown=OnKeyPressed;}");
  page.AddGlobalScriptLine("}");
  page.AddGlobalScriptLine("WAttacheKeydown();");
  page.AddGlobalScriptLine("gNodDest=\"Blob\";");
  page.AddGlobalScriptLine("gSelectedObjId=\"" + ScriptText(selected) + "\";");
  page.AddGlobalScriptLine("function WImageRefToQ7(TheImgRef){");
  page.AddGlobalScriptLine("switch(String(TheImgRef)){");
  for (const char* c : kViewRouteCodes)
    page.AddGlobalScriptLine(std::string("case \"") + c + "\":return \"" + cell_url + "\";");
  page.AddGlobalScriptLine("default:return TheImgRef;");
  page.AddGlobalScriptLine("}}");
  // The table exists only after the script above has inserted it, so this lookup has to come
  // later.
  page.AddLoadScriptLine("gGrilleTab=document.getElementById(\"GrilleTab\");");
  // One flat array with an entry per cell, height times width. The entries are set to empty
  // strings because a new script array holds undefined values.
  page.AddLoadScriptLine("gRouteTab=new Array(gDataTabHeigh*gDataTabWidth);");
  page.AddLoadScriptLine("for(MyPos=0;MyPos<gRouteTab.length;MyPos++) gRouteTab[MyPos]=\"\";");
  // The objects are written before the placing call that follows, which needs the cleared route
  // table and the complete set of objects.
  for (TNodView* view : DiagramViews()) view->WriteSchema(*this);
  page.AddLoadScriptLine("WInitPlaceAllObjOnStart(gGrilleTab,gRouteTab);");
}

void TNodViewRess::WriteOverlay(THTMLBuffer& page) {
  auto* resource = static_cast<TNodRess*>(Viewed());
  page.Clear(false);
  page.BeginPage("", 0, false, 3);
  // The overlay lies over the diagram: only its labels may hide it.
  page.AddHeadLine("<style>html,body{background:transparent !important;}</style>");
  // A top-level window is its own parent, so the addresses match when the overlay is opened
  // outside its frame, and it then empties itself.
  page.AddLoadScriptLine("if(self.document.URL==parent.document.URL){ZEL.H.setUrl(self,'');}");
  // A fault takes precedence over the normal status. With WAlarm set as well, the entry six places
  // further on is used.
  const int32_t entry =
      resource->Fault() ? kStatusFault + (resource->WAlarm() ? 6 : 0) : resource->StatusEntry();
  page.Write("\r<DIV style=\"cursor:none; font-size:10px; position:absolute; top:0; left:10px;\">");
  if (uint32_t picture = resource->GetStatusPicture(entry); picture != 0) {
    page.WriteLibImageTitled(static_cast<int32_t>(picture),
                             static_cast<int32_t>(resource->GetStatusTitleId(entry)));
  }
  page.WriteSpanText(" " + GetText(kTextViewState) + ": ", true, false);
  page.WriteSpanText(resource->GetStatusText(), false, false);
  page.Write("</DIV>");
  for (TNodView* view : DiagramViews()) {
    page.AddScriptFeature(kScriptTools);
    WriteOverlayLabels(page, *view);
  }
}

// Writes a label with the current value beside each pin of one object: left of the block for
// inputs, right of it for the others. The mouse-over shows a longer value and the link's
// destination.
void TNodViewRess::WriteOverlayLabels(THTMLBuffer& page, TNodView& view) {
  TKindRecord record;
  view.GetKindRecord(record);
  TNod* object = view.Viewed();
  for (const TViewPin& pin : view.PinRecords(*this)) {
    TNod* node = FindByPath(object, pin.Id);
    // Only a pin directly below this object counts, the same test ApplySchemaPins makes. A path
    // that leads elsewhere or finds nothing gets no label.
    if (node == nullptr || node->Parent() != object || !node->IsOfClass(ClassTNodPropIO)) continue;
    const std::string value = GetAsText(*node);
    const bool cut = value.size() > 10;
    const std::string shown = cut ? value.substr(0, 10) + "..." : value;
    const bool input = (pin.Type & kPinTypeInput) != 0;
    // An input label ends near the block's left edge, so its width is estimated at 5 pixels a
    // character plus 20. At X 20, "21.5" gives 200 - (20 + 20) = 160. A cut value has 13
    // characters with its dots and gives 200 - (65 + 20) + 10 = 125. An output of a block 4 cells
    // wide starts at 240 + 10 = 250.
    int32_t left = input ? view.X() * 10 - (static_cast<int32_t>(shown.size()) * 5 + 20) + (cut ? 10 : 0)
                         : (view.X() + record.GridWidth) * 10 + 10;
    // Raised by 7 pixels so that the text sits around the pin's line: Y 5 and position 2 give 70 -
    // 7 = 63.
    const int32_t top = (view.Y() + pin.Position) * 10 - 7;
    page.Write("\r<DIV style=\"cursor:none;font-size:10px;position:absolute;top:" + IntToStr(top) +
               "px;left:" + IntToStr(left) + "px;\"");
    std::string info = "t>" + std::string(StrAfterChar(pin.Id, '.')) + ":" + CutText(value, 63);
    if (!pin.DestObject.empty()) info += "|t>" + pin.DestObject + pin.DestPin + " ->";
    page.Write(
        " onMouseOver=\"var ifFrameSchema = WAbsMainFrame().WMain.IFViewSchema; "
        "ifFrameSchema.WDivInfo(ifFrameSchema.gDivTab,_GetPosX(this)+_GetWidth(this),_GetPosY(this)+_"
        "GetHeight(this),'");
    // The text is a script string inside an HTML attribute. The browser undoes the attribute
    // escaping first and then reads the script, so the script escaping must be applied first, on
    // the inside.
    page.Write(Escape(Escape(info, kEscapeScriptString), kEscapeHtmlAttribute));
    page.Write("');\"\r onMouseOut=\"WAbsMainFrame().WMain.IFViewSchema.WDivInfoClose();\">\r");
    page.WriteEscaped(shown);
    page.Write("</DIV>");
  }
  page.Write("\r");
}

void TNodViewRess::WriteCatalogue(THTMLBuffer& page, int32_t code) {
  page.Clear(false);
  page.BeginPage("", 0, false, 3);
  page.AddScriptFeature(kScriptDrag);
  auto* tree = new THTMLTree(this, nullptr, "Catalogue", false, false, "WMain");  // owned by the page
  if (code == kViewPageResourceTree) {
    TNod* folder = Viewed()->Parent();
    while (folder != nullptr && folder->Parent() != nullptr && folder->Parent()->IsOfClass(ClassTNodRess))
      folder = folder->Parent();
    for (TNod* c = folder != nullptr ? folder->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
      if (!c->IsOfClass(ClassTNodRess)) continue;
      // The last text has the form "RESS^", class id, "|", label. The block entries below use the
      // same form, so both trees hand over the same kind of key.
      tree->AddItem(nullptr, c->GetLabel(), "", static_cast<int32_t>(c->GetIconPos()), false, false,
                    "RESS^" + UIntToStr(c->GetClassId()) + "|" + c->GetLabel(), 0);
    }
  } else {
    TTreeItem* group = nullptr;
    uint32_t family = 0;
    for (const TKindRecord& kind : BlockKindTable()) {
      if (kind.ClassId == 0) break;
      // Relies on the table being sorted by family. A new family id closes the current group by
      // starting the next one.
      if (group == nullptr || kind.CategoryText != family) {
        family = kind.CategoryText;
        group = tree->AddItem(nullptr, GetText(family), "", kPicViewGroup, false, false, "", 0);
      }
      tree->AddItem(group, GetText(kind.NameText), "", static_cast<int32_t>(kind.Icon), false, false,
                    "RESS^" + UIntToStr(kind.ClassId) + "|" + GetText(kind.NameText), 0);
    }
  }
  tree->Render();
}

// The outer page with two frames. The names are fixed: the header buttons and labels reach the
// diagram as IFViewSchema, and WriteDiagram passes both names to the script. The parameter frame
// starts without an address.
void TNodViewRess::WriteFramePage(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPage("", 0, false, 3);
  page.Write("<TABLE width=100%  height=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\">");
  page.Write("<TR height=100% WPrint=\"H\"><TD>");
  page.Write("<IFRAME name=\"IFViewSchema\" id=\"IFViewSchema\" src=\"");
  page.Write(Escape(CodeUrl(page, this, kViewPageDisplay), kEscapeHtmlAttribute));
  page.Write(
      "\" width=\"100%\" height=\"100%\" marginwidth=\"0\" marginheight=\"0\" scrolling=\"no\" "
      "frameborder=\"0\"></IFRAME>");
  page.Write("</TD></TR><TR><TD>");
  page.Write(
      "<IFRAME name=\"IFViewParam\" id=\"IFViewParam\" width=\"100%\" height=\"300\" marginwidth=\"0\" "
      "marginheight=\"0\" scrolling=\"no\" frameborder=\"0\"></IFRAME>");
  page.Write("</TD></TR></TABLE>");
}
