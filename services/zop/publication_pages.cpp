// The pages of the publication (its parameter and status tabs) and of the publication folder: a frame set of
// the list of one publication's items (with the last changes and the commands that add, remove and order
// items) and of the tree of variables whose items are dragged onto the list to publish them.
//
// Commands change the tree: they are taken only from a POST of a bound session by a user of installer
// level.
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/frame_columns.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "kit/picture_buttons.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"
#include "services/zop/publication.h"
#include "services/zop/push_text.h"
#include "services/zop/zop_texts.h"
#include "web/explorer/explorer.h"

namespace {

// Page codes of the folder page: the frame set, its two frames, and the commands (answered by the list).
enum : int32_t {
  kFolderPageFrames = 0,
  kFolderPageItems = 1,
  kFolderBuild = 2,
  kFolderClear = 3,
  kFolderUp = 4,
  kFolderDown = 5,
  kFolderPagePicker = 6,
};
// Upper limit of rows in the change table; the loop in WritePage also ends at the first unused
// ring record, so a young ring shows fewer.
constexpr int kLastChanges = 50;
// The session variable that keeps the publication the folder page works on.
constexpr const char* kPublicationSessionVar = "ZOPExport";
// Width of the variables tree beside the list.
constexpr int16_t kPublicationPickerWidth = 300;
// The variables tree: resources, their folders and public pins.
constexpr uint32_t kPublicationPickerFlags = kExploreResources | kExploreResourceFolders | kExplorePublicPins;

// Evaluated once per request in WritePage. A request that fails a condition, a GET for instance,
// still gets the list drawn, but its command parameters are ignored.
bool CommandAllowed(const THTMLBuffer& page) {
  return page.RequestMethod == kHttpPost && page.SessionId != 0 && page.UserLevel >= 3 &&
         page.WritePermission;
}

// Index 0 and types above 7 give an empty name. The bound must follow the table: its last index is
// 7, so a larger type byte must not reach the array.
const char* TypeName(uint8_t type) {
  static constexpr const char* kNames[] = {"",     "Boolean", "Small",  "Short",
                                           "Long", "Single",  "Double", "String"};
  return type <= 7 ? kNames[type] : "";
}

std::string Tick(bool on) {
  return on ? "X" : "";
}

// A cell whose picture posts the page code with the item named in "NODE" (moving it up or down).
void WriteMoveCell(THTMLBuffer& p, TNod& folder, TNod& item, int32_t code, int32_t picture, uint32_t title) {
  // The image tag is left open by BeginLibImage, so the title, the style and the click script
  // written next become its attributes and the final ">" closes it.
  p.Write("<td>");
  p.BeginLibImage(picture);
  // The item travels as its path in "NODE", which WritePage resolves again with FindByPath when
  // the post arrives. The script is escaped as an attribute below because its quotes would
  // otherwise end the onclick text early.
  const std::string script =
      PostUrlScript(NodePageUrl(&folder, code) + "?" + AppendUrlParamNodeName("NODE", &item));
  p.Write("title=\"" + Escape(GetText(title), kEscapeHtmlAttribute) +
          "\" style=\"cursor:pointer;\" onclick=\"" + Escape(script, kEscapeHtmlAttribute) + "\"></td>");
}

}  // namespace

void TNodRessZOPExport::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // Leaving the tab out does not stop a request that names the service number, so WritePageBody
  // tests the level again.
  if (page.UserLevel >= 3) page.WriteTabById(kTextPublicationTab, this, kServicePublication, "", 0);
}

void TNodRessZOPExport::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The page's current node is switched to the publication while the body is written and put back
  // at the end. Cases must therefore leave by break; a return would leave the page pointing at
  // this node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightCol(200, 23);
      page.WriteLabelNoteRowById(kTextStatusColon,
                                 GetText(push_connected_ ? kTextConnected : kTextUnconnected));
      page.WriteLabelNoteRowById(kTextItems, IntToStr(static_cast<int32_t>(items_.size())));
      page.BeginLabelRow("");
      // The link hands the publication's path over in "ITEM", so the folder page opens on this
      // publication and not on the first one. Without a folder the row stays empty.
      if (TNodZOPExport* folder = PublicationFolder())
        page.WriteNodeLink(folder, kFolderPageFrames, 0, 0, "", GetText(kTextLinksList), "ITEM=" + GetPath());
      page.EndLabelRow();
      page.EndTable();
      break;
    case kServicePublication:
      if (!UserLevelAtLeast(3)) break;
      WriteParameters(page);
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessZOPExport::WriteParameters(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  // The choice is given a set that holds just the ZOP protocol, because the connection picked here
  // is the one whose session fetches the messages.
  TSet48 zop{};
  SetAdd(zop, kProtocolZop);
  WriteConnexionChoice(GetText(kTextConnection), ChildById(kPushCnx), zop, ClassTNodConnexion, nullptr,
                       false);
  page.WriteChildRowById(kTextPushAutoStart, kPushAutoStart);
  page.WriteChildTextInputRowById(kTextWatchDog, kPushWatchDog, 10);
  page.WriteChildRowById(kTextPushJrnl, kPushJrnl);
  page.WriteChildRowById(kTextPushRoute, kPushRoute);
  page.WriteChildRowById(kTextPushOnCnx, kPushOnCnx);
  page.WriteChildRowById(kTextPushLast, kPushLast);
  page.WriteChildRowById(kTextTraceIdentExt, kTraceIdentExt);
  page.WriteSubtitleRowById(kTextPublicationIdentity);
  page.WriteChildTextInputRowById(kTextForceIdentity, kPushIdentity, 40);
  // Shows the result of GetIdentity and not the field above, so the user sees which name is sent
  // when no identity is forced.
  page.WriteLabelNoteRowById(kTextIdentityPublished, GetIdentity());
  page.EndTable();
}

bool TNodRessZOPExport::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                       std::string_view value) {
  return TNodRess::ApplyFormField(page, service, name, value);
}

// ======== the folder page

void TNodZOPExport::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  // The publication named by "ITEM" is kept for the frames and the commands; without it, the kept one, else
  // the first.
  std::string item;
  // The kept path is stored before the page code is looked at. The frame set request carries
  // "ITEM", and the requests of its frames and commands then find the same publication through the
  // session.
  if (p.GetParam("ITEM", item, 127) && !item.empty())
    p.SetSessionVar(kPublicationSessionVar, item);
  else
    item = p.GetSessionVarStr(kPublicationSessionVar, "");
  std::vector<TNodRessZOPExport*> publications = Publications();
  // A kept path that no longer matches, for example after the publication was deleted, falls back
  // to the first publication; with no publication at all the pointer stays null.
  TNodRessZOPExport* publication = publications.empty() ? nullptr : publications.front();
  for (TNodRessZOPExport* candidate : publications)
    if (SameText(candidate->GetPath(), item)) {
      publication = candidate;
      break;
    }
  // Frame set and tree return here, before the command block, so commands are carried out just by
  // requests that are answered with the list.
  if (p.PageCode == kFolderPageFrames) {
    WriteFrames(p);
    return;
  }
  if (p.PageCode == kFolderPagePicker) {
    WritePicker(p);
    return;
  }
  // Commands.
  const bool allowed = CommandAllowed(p);
  // Commands run before anything is written, so the item count in the header and the rows below
  // already show their effect.
  if (publication != nullptr && allowed) {
    std::string path;
    if (p.GetParam("KILL", path, 127)) publication->RemoveItem(FindByPath(this, path));
    if (p.GetParam("NOD", path, 127)) {
      TNod* node = FindByPath(this, path);
      // A path that finds no node gives type 0 and is ignored like a node without a value. The
      // accepted range 1 to 7 is also the one a push reader takes; it skips records with another
      // type digit.
      const uint8_t type = node != nullptr ? node->GetInfo().ValueKind : 0;
      if (type >= 1 && type <= 7) publication->AddItem(node);
    }
    std::string node_param;
    p.GetParam("NODE", node_param, 127);
    if (p.PageCode == kFolderBuild) publication->RequestFullBuild();
    if (p.PageCode == kFolderClear) publication->RemoveAllItems();
    if (p.PageCode == kFolderUp) publication->MoveItemUp(FindByPath(this, node_param));
    if (p.PageCode == kFolderDown) publication->MoveItemDown(FindByPath(this, node_param));
  }
  // The parameters are spent once the commands have run; removing them keeps the code that writes
  // the page from finding them in the request again.
  for (const char* name : {"KILL", "NOD", "NODE"}) p.RemoveParam(name);
  p.Clear(false);
  // Command codes 2 to 5 are replaced by the list's own code, so the page is written as the plain
  // list and not as the command that led to it.
  p.PageCode = kFolderPageItems;
  const int32_t count = publication != nullptr ? static_cast<int32_t>(publication->Items().size()) : 0;
  p.MarkGridPresent();
  // The header's own buttons go before the form that writes them.
  if (publication != nullptr && UserLevelAtLeast(3)) {
    // Both buttons ask for confirmation and then come back with a command code: a full build sends
    // every item again, and the other empties the list.
    p.AddHeaderConfirmButton(kPicRefresh, GetText(kTextExciteLinks), GetText(kTextExciteLinks) + " ?", "",
                             kFolderBuild, this);
    p.AddHeaderConfirmButton(kPicDelete, GetText(kTextRemoveAll), GetText(kTextRemoveAll) + " ?", "",
                             kFolderClear, this);
  }
  p.BeginHeaderForm(GetText(kTextLinksList) + " (" + IntToStr(count) + ")", kNodDefaultIcon, this,
                    kFolderPageItems, HeaderButtons({kActionRefresh}), true);
  // Everything below uses the publication without a test, so this return has to stay ahead of it.
  if (publication == nullptr) return;
  p.BeginTable(0, 1, -100, "");
  p.BeginRow(0, 0);
  for (uint32_t id : {kTextColDate, kTextColSite, kTextColAddress, kTextColLegend, kTextColValue,
                      kTextColKind, kTextColW, kTextColR})
    p.WriteHeaderCellById(static_cast<int32_t>(id));
  // The spanned cell stands over the move-up, move-down and delete cells. Each row thus has 8 + 3
  // = 11 cells, and a new column needs both a heading and a cell.
  p.Write("<td colspan=\"3\"></td></tr>");
  TNodFolderRessource* registry = ResourceRegistry();
  for (TNod* node : publication->Items()) {
    TNodRess* ress = NearestResourceOf(node);
    p.BeginRow(0, 0);
    // The time belongs to the nearest resource of the item, since the item may be a pin inside it.
    // It is held in UTC and shown in local time; no resource or a zero time gives "---".
    p.WriteTextCell(ress != nullptr && ress->RawChangeTime() != 0
                        ? FormatSecs(UtcToLocal(static_cast<int32_t>(ress->RawChangeTime())), 2)
                        : "---",
                    false);
    p.WriteTextCell(registry != nullptr ? registry->GetSiteLabelOf(node) : std::string(), false);
    p.WriteTextCell(node->GetPath(), false);
    p.WriteTextCell(node->GetLabel(), false);
    p.WriteTextCell(GetAsText(*node), false);
    p.WriteTextCell(TypeName(node->GetInfo().ValueKind), false);
    // Flag 0x20 fills the W column and 0x10 the R column, in the order of the headings.
    p.WriteTextCell(Tick((node->Flags() & 0x20) != 0), false);
    p.WriteTextCell(Tick((node->Flags() & 0x10) != 0), false);
    WriteMoveCell(p, *this, *node, kFolderUp, kPicPrevious, kTextMoveUp);
    WriteMoveCell(p, *this, *node, kFolderDown, kPicNext, kTextMoveDown);
    p.WriteDeleteItemCell(node, this, kFolderPageItems);
    p.Write("</tr>");
  }
  // Variables of the tree beside are dropped here to be published.
  if (UserLevelAtLeast(3)) EmitDropZoneRow(this, kFolderPageItems, "NOD", true);
  p.EndTable();
  // The newest records first.
  p.BeginTable(0, 1, -100, "");
  p.BeginRow(0, 0);
  // Eight columns follow: date, path, label, value, type, W, R and F.
  p.Write("<td colspan=\"8\">");
  p.WriteEscaped(GetText(kTextLast50Changes));
  p.Write("</td></tr>");
  if (TExportIOJrnl* ring = publication->Ring()) {
    // The walk steps back before it reads, so it starts at the record just before the write
    // position, the newest one.
    uint32_t index = ring->Write;
    for (int n = 0; n < kLastChanges; ++n) {
      index = ring->Prev(index);
      const TExportRecord& record = ring->At(index);
      // An unused record means the ring has not been filled this far back, so nothing older
      // exists.
      if (record.Used == 0) break;
      const std::string line = publication->FormatPushLine(index);
      std::vector<std::string_view> fields;
      // The condition includes the end of the line, so an empty field after a last TAB still
      // counts: "a", TAB, "b", TAB gives three fields. The views point into the line, which must
      // live as long as they are used.
      for (size_t at = 0; at <= line.size();) {
        const size_t tab = std::min(line.find('\t', at), line.size());
        fields.push_back(std::string_view(line).substr(at, tab - at));
        at = tab + 1;
      }
      // Missing fields are filled up as empty ones, because indexes 1 to 4 are read below without
      // a test.
      fields.resize(std::max<size_t>(fields.size(), 5));
      TPushCode code;
      // The result can be ignored: a code field that is too short leaves the fresh structure as it
      // is, and W, R and F stay blank.
      ParsePushCode(fields[3], code);
      p.BeginRow(0, 0);
      p.WriteTextCell(record.Time != 0 ? FormatSecs(UtcToLocal(record.Time), 2) : "---", false);
      p.WriteTextCell(fields[1], false);
      p.WriteTextCell(fields[2], false);
      p.WriteTextCell(fields[4], true);
      p.WriteTextCell(TypeName(record.Type), false);
      p.WriteTextCell(Tick(code.W), false);
      p.WriteTextCell(Tick(code.R), false);
      p.WriteTextCell(Tick(code.F), false);
      p.Write("</tr>");
    }
  }
  p.EndTable();
}

void TNodZOPExport::WriteFrames(THTMLBuffer& p) {
  // The list takes the remaining width and the tree a fixed 300. Each frame loads this same folder
  // page under its own page code.
  const TFrameColumn frames[] = {{"FrZOPExportMenu", kFolderPageItems, true},
                                 {"FrZOPExportSlide", kFolderPagePicker, true}};
  WriteFrameColumns(p, *this, GetText(kTextLinksList), "FrZOPExport",
                    "*," + IntToStr(kPublicationPickerWidth), frames);
}

void TNodZOPExport::WritePicker(THTMLBuffer& p) {
  p.Clear(false);
  p.BeginPage(GetText(kTextVariablesList), 0, false, 0);
  p.BeginSlideGroup(-100, -100, 0);
  p.BeginSlidePanel(static_cast<int32_t>(kTextVariablesList), kPicExplorer, true, 23, true);
  // Below level 3 the panel stays empty, which matches the list, where the drop zone is also
  // written from level 3 on.
  if (UserLevelAtLeast(3)) {
    auto* tree = new THTMLPublicVarTree(this, 0, kPublicationPickerFlags, nullptr);  // owned by the page
    tree->Render();
  }
  p.EndSlidePanel();
  p.EndSlideGroup();
  p.EndPage();
}
