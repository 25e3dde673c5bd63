// The explore page of a node, its children grid and the node-file export and import.
#include "web/explorer/explore_page.h"

#include <string>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/node_download.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/named.h"
#include "nodes/node.h"
#include "nodes/node_files.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"

namespace {

// Pictures of the page (embedded GIF files).
constexpr int32_t kPicStructureExport = 356723;
constexpr int32_t kPicValueExport = 20470;
constexpr int32_t kPicRecordFlag = 21434;
constexpr int32_t kPicDuplicate = 15827;
constexpr int32_t kPicLinkAdd = 355557;
constexpr int32_t kPicLinkDelete = 356141;

constexpr int32_t kTextObjectExploration = 938100;
constexpr int32_t kTextStructureExport = 938101;
constexpr int32_t kTextValueExport = 938102;
constexpr int32_t kTextChildren = 938103;
constexpr int32_t kTextFile = 938104;
constexpr int32_t kTextReplace = 938105;
constexpr int32_t kTextError = 938106;
constexpr int32_t kTextDuplicate = 938107;
constexpr int32_t kTextKind = 938108;
constexpr int32_t kTextLegendCol = 938109;
constexpr int32_t kTextLabelCol = 938110;
constexpr int32_t kTextValue = 938111;
constexpr int32_t kTextPublic = 938112;
constexpr int32_t kTextByte = 938113;
constexpr int32_t kTextLink = 938114;
constexpr int32_t kTextExport = 938115;
constexpr int32_t kTextScrambledOnly = 938117;

constexpr uint32_t kLinkRClassId = 57;
// The name marks a link created by this page. The link tool removes links of this name and leaves
// links with another name alone.
constexpr const char* kLinkAddName = "LinkAdd";
// Longest node name in characters; a longer posted name is cut to it.
constexpr size_t kNodeNameField = 19;

// A node the tools may move, duplicate or delete.
bool Movable(const TNod* n) {
  return !n->IsSystemOwned() && (n->GetRecordFlags() & kNodBuiltIn) == 0;
}

// Tests the parent, not the node. For the site root itself the answer is therefore false, which
// keeps the back button, the redirect and the upload form from reaching above the site.
bool ParentInsideSite(const THTMLBuffer& p, const TNod* n) {
  return n->Parent() != nullptr && p.SiteRoot != nullptr && IsInside(n->Parent(), p.SiteRoot);
}

// A password: its value never leaves the program as text (the value export leaves it out).
bool IsExportSecret(const TNod& n) {
  if (n.IsOfClass(ClassTNodPropCnxPassword)) return true;
  // Besides the password class, the name decides, in any letter case: "DoorPassword" becomes
  // "DOORPASSWORD" and matches. A node holding a password under another name and class is not
  // recognised.
  const std::string name = UpperCase(n.GetName());
  return name.find("PSWD") != std::string::npos || name.find("PASSWORD") != std::string::npos;
}

TNod* FirstLinkR(const TNod* n) {
  return FirstChildOfClass(n, ClassTNodLinkR);
}

// Step 2 of the page: a tool applied to the child named by "ITEM".
void ApplyChildTool(THTMLBuffer& p, TNod* n, TNod* c) {
  // The level asked for is that of the child being changed, not that of the page's node.
  if (!p.WritePermission || !UserLevelAtLeast(c->GetWriteLevel())) return;
  const int32_t code = p.PageCode;
  if (code == kExplorePageLink) {
    // The link tool is a toggle with three cases: a first link named "LinkAdd" is removed, a child
    // without a link gets one, and a child whose first link has another name stays as it is. It
    // stands before the Movable test, so it also works on built-in children.
    TNod* link = FirstLinkR(c);
    // Removing the link, as deleting and copying below, comes only from a confirmed POST.
    if (link != nullptr && link->GetName() == kLinkAddName) {
      if (RequestMayAct()) link->Destroy();
    } else if (link == nullptr) {
      c->FindOrCreateChild(&NodClassById(kLinkRClassId), kLinkAddName, true);
    }
  } else if (Movable(c)) {
    switch (code) {
      case kExplorePageMoveUp:
        MoveAmongSiblings(c, kMoveUp);
        break;
      case kExplorePageMoveDown:
        MoveAmongSiblings(c, kMoveDown);
        break;
      case kExplorePageDuplicate:
        // The copy's name is made by the parent n, in whose list of children the name has to be
        // free.
        if (RequestMayAct()) Duplicate(c, n->MakeNumberedName("Nod_"));
        break;
      case kExplorePageDelete:
        // The grid offers the delete button under the same conditions, but they are tested again
        // here because a request can arrive without the button.
        if (c->IsAvailable() && RequestMayAct()) c->FreeLater(true);
        break;
      default:
        break;
    }
  }
  p.Clear(false);
}

// Step 3: the posted actions; true when the answer is complete (a download or a redirect).
bool ApplyPostedActions(THTMLBuffer& p, TNod* n) {
  // The page code named the child tool, which has been dealt with by now; it is cleared before the
  // posted actions are read.
  p.PageCode = 0;
  if (!p.BeginPostedActions()) return false;
  std::string value;
  int code = 0;
  while (p.NextPostedAction(value, code)) {
    switch (code) {
      // Both exports end the loop at once: the answer is now a file, so later posted actions are
      // not read and the page must not be written after it.
      case kExploreActionExportTree: {
        AnswerNodeFile(p, n, NodeFileSuffix(*n));
        return true;
      }
      case kExploreActionExportValue: {
        p.Clear(true);
        p.BeginRawAnswer();
        p.SetDownload(kContentText, "Nod_" + n->GetName(), true, "Txt");
        // A value that is unreadable or secret still gives a download, but an empty one.
        if ((n->Flags() & kNodValueReadable) != 0 && !IsExportSecret(*n))
          if (TBuffer* bytes = GetAsBuffer(*n)) p.AppendBuffer(bytes);
        p.EndRawAnswer();
        return true;
      }
      case kActionField:
        // The break leaves the switch, not the loop: a field of another control, or one posted
        // without write permission, is skipped and the next action is read.
        if (!p.WritePermission || p.PostedPageCode != kExploreControlCode) break;
        if (p.PostedIndex == kExploreFieldName) {
          // The name is cleaned and cut before it is compared, so the test sees the name that
          // would be stored. An empty result or a name already used under the parent is ignored.
          // Posting the unchanged name finds the node itself and so changes nothing. A node
          // without a parent cannot be renamed.
          std::string name = CutText(MakeNodeName(value), kNodeNameField);
          if (!name.empty() && n->Parent() != nullptr && n->Parent()->FindChildByName(name) == nullptr)
            n->SetName(name);
        } else if (p.PostedIndex == kExploreFieldPublic) {
          uint8_t flags = n->Flags();
          // Sets or clears the one mark bit and keeps the others as read just above.
          n->SetFlags(StrToBool(value) ? (flags | kNodMarked) : (flags & ~kNodMarked));
        }
        break;
      case kActionBack:
        if (ParentInsideSite(p, n)) {
          p.RedirectToNode(n->Parent(), 0, p.Query);
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// The form that uploads a node file, beside the page's own form (which ends here).
void WriteUploadForm(THTMLBuffer& p, uint8_t status, bool in_trailer) {
  // The upload posts back to the same path and query, so NodeExplorePage receives it for the same
  // node.
  const std::string action = PrefixSessionToUrl(p.UrlPath) + "?" + p.Query;
  TCurrentPageScope scope(&p);
  // HTML forms cannot nest, so the page's form has to end before this one starts. In the trailer
  // the caller has already closed it; otherwise it is closed here, in the first cell.
  if (in_trailer) {
    p.Write(
        " <form method=\"post\" name=\"upform\" style=\"line-height: 30px; height:30px; margin:0 10px;\"");
  } else {
    p.Write("<table><tr><td></Form></td><td>");
    p.Write("<form method=\"post\" name=\"upform\"style=\"margin: 0 auto;\"");
  }
  EmitAttribute("action", action);
  // A file's content is posted only with the multipart encoding; without it the browser sends just
  // the file's name.
  p.Write(" enctype=\"multipart/form-data\">");
  p.Write(in_trailer ? "<div style=\"float:left\";>" : "<div style=\"float:left\">");
  p.WriteEscaped(GetText(kTextFile) + " *." + kNodeFileExt + ":");
  p.Write("<input type=\"file\" size=\"30\" name=\"Import\">");
  p.Write("</div>");
  p.Write(in_trailer ? "<div style=\"float:left;\">" : "<div style=\"float:left\">");
  p.BeginButtonBar();
  p.WriteUploadButton(kExploreUploadAdd, GetText(kTextAdd), 1, 100, "");
  p.WriteUploadButton(kExploreUploadReplace, GetText(kTextReplace), 1, 100, "");
  if (status != 0) {
    // The refusal says why: nothing of the file was imported.
    p.Write("<span id=\"ImportError\" style=\"color:#C00000;font-weight:bold;\">");
    p.WriteEscaped(GetText(kTextError) + ": " + NodeFileStatusText(status));
    p.Write("</span>");
  }
  p.EndButtonBar();
  p.Write("</div>");
  // The trailer form also closes the cell that its caller opened, while the other form closes the
  // whole table it began itself.
  p.Write(in_trailer ? "</form></td>" : "</Form></tr></table>");
}

void WriteNodeRows(THTMLBuffer& p, TNod* n) {
  p.BeginTable(0, 0, 0, "");
  const std::string kind = GetText(static_cast<int32_t>(n->GetTypeTextPos()));
  if (!kind.empty()) p.WriteLabelItalicRow(GetText(kTextKind), kind);
  const std::string legend = n->GetLabel();
  // A label that merely repeats the node's path is left out.
  if (!legend.empty() && !SameText(legend, n->GetPath()))
    p.WriteLabelItalicRow(GetText(kTextLegendCol), "\"" + legend + "\"");
  p.BeginLabelRow(GetText(kTextLabelCol));
  // The name is an input only for nodes of this class that have a parent and a user with write
  // permission; otherwise it is plain text. The input carries the control code and field number
  // that ApplyPostedActions looks for.
  if (n->IsOfClass(ClassTNodMajor) && n->Parent() != nullptr && p.WritePermission) {
    TCurrentPageScope scope(&p);
    p.Write("<table cellspacing=0 cellpadding=0><tr>");
    EmitInputCell(kExploreControlCode, kExploreFieldName, n->GetName(), 19, 0);
    p.Write("</tr></table>");
  } else {
    p.WriteSpanText(n->GetName(), false, true);
  }
  p.EndLabelRow();
  TZODValue v;
  // A node without a value counts as kind 0 and falls outside 1 to 8, so neither the value row nor
  // the public check box is written.
  const uint8_t kind_code = n->GetValue(v) ? v.Kind : 0;
  if (kind_code >= 1 && kind_code <= 8) {
    p.BeginLabelRow(GetText(kTextValue));
    p.WriteNodeValueEditor(n, p.WritePermission, 40);
    p.EndLabelRow();
    if ((n->GetRecordFlags() & kNodCarried8) == 0)
      p.WriteCheckBoxRowById(kTextPublic, kExploreControlCode, kExploreFieldPublic,
                             (n->Flags() & kNodMarked) != 0, p.WritePermission);
  }
  p.EndTable();
}

}  // namespace

// Handles the request first and draws afterwards, so the page shows the node as it is after the
// change. An uploaded file is imported; otherwise a child tool and then the posted actions are
// applied. The import status, 0 for none or no error, is carried to whichever upload form is
// drawn.
void NodeExplorePage(TNod* n) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || n == nullptr) return;
  THTMLBuffer& p = *page;
  // Below user level 4 the page stays empty, and this comes before any import, tool or posted
  // action.
  if (!UserLevelAtLeast(4)) {
    p.Clear(true);
    return;
  }
  uint8_t status = 0;
  std::string file_name;
  std::unique_ptr<TBuffer> file = p.ExtractUploadedFile(file_name, 255);
  if (file) {
    // The pressed upload button shows only by its quoted name in the request's text, so this
    // search has to come before the Clear below.
    const bool replace = p.View().find("\"BP_2\"") != std::string_view::npos;
    // Without write permission nothing is imported and the status stays 0, so no error text
    // appears.
    if (p.WritePermission) status = ImportNodeFile(n, file->Data(), file->Size(), replace);
    file.reset();
    p.Clear(false);
  } else {
    // "ITEM" names the child by its URL path (the tool links) or by its name (the move arrows).
    TNod* c = p.GetItemNode(ClassTNod);
    std::string item;
    // The search by name also runs when the path led to a node that is not a child of n. The test
    // after it makes sure that the tools touch direct children only.
    if ((c == nullptr || c->Parent() != n) && p.GetParam("ITEM", item)) c = n->FindChildByName(item);
    if (c != nullptr && c->Parent() == n) ApplyChildTool(p, n, c);
    // True means that a download or a redirect is already the complete answer; anything written
    // after it would spoil it.
    if (ApplyPostedActions(p, n)) return;
  }
  p.Clear(false);
  // ITEM and the page code belong to the tool just applied, and are dropped before the new page is
  // drawn.
  p.RemoveParam("ITEM");
  p.PageCode = 0;
  const bool parent_inside = ParentInsideSite(p, n);
  uint64_t buttons = HeaderButtons({kActionRefresh, kActionCancel, kActionEnable});
  if (parent_inside) buttons |= HeaderButtons({kActionBack});
  // These two buttons post the action codes that ApplyPostedActions answers with a file. They are
  // added before BeginHeaderForm, which writes the header.
  p.AddHeaderSubmitButton(kPicStructureExport, GetText(kTextStructureExport), kExploreActionExportTree);
  p.AddHeaderSubmitButton(kPicValueExport, GetText(kTextValueExport), kExploreActionExportValue);
  p.BeginHeaderForm(GetText(kTextObjectExploration) + " \"" + n->GetPath() + "\"",
                    static_cast<int32_t>(n->GetIconPos()), n, 0, buttons, true);
  WriteNodeRows(p, n);
  p.Write("<div style=\"margin:4px 0;font-size:12px;font-style:italic;color:#606060;\">");
  p.WriteEscaped(GetText(kTextScrambledOnly));
  p.Write("</div>");
  // The upload form has two places: with children it is in the grid's trailer, which gets the
  // status through the constructor; without children it stands alone in a table. Either way it
  // needs a parent inside the site.
  const uint32_t children = n->ChildCount();
  if (children > 0) {
    p.Write("<Font style=\"font-size:20px;font-style:italic;color:#606060;\">");
    p.WriteEscaped(GetText(kTextChildren) + " (" + std::to_string(children) + ")");
    p.Write("</Font>");
    auto* grid = new THTMLGridNod(n, status, -1);
    grid->Prepare();
    grid->Render();
  } else if (parent_inside) {
    p.BeginTable(0, 0, 0, "");
    p.Write("<tr><TD Colspan=100>");
    WriteUploadForm(p, status, false);
    p.Write("</td></tr>");
    p.EndTable();
  }
}

// ---------------------------------------------------------------------------------------------------------
// The children grid

THTMLGridNod::THTMLGridNod(TNod* node, uint8_t import_status, int32_t page_size)
    : THTMLGrid(node, nullptr, page_size, true, 0, 0), ImportStatus(import_status) {
  // The sixteen columns have to stay in the order in which WriteItemCells writes its cells; a
  // column added, removed or moved here needs the same change there.
  AddColumn(-1, kAlignCenter, "", false, false, 1);
  AddColumn(-2, kAlignCenter, "", false, false, 2);
  AddColumn(-1, kAlignCenter, "", false, false, 3);
  AddColumn(-8, kAlignLeft, GetText(kTextLabelCol), false, false, 4);
  AddColumn(-33, kAlignLeft, GetText(kTextValue), false, false, 5);
  AddColumn(-33, kAlignLeft, GetText(kTextLegendCol), false, false, 6);
  AddColumn(-33, kAlignLeft, GetText(kTextKind), false, false, 7);
  AddColumn(-1, kAlignLeft, "ID", false, false, 8);
  AddColumn(-2, kAlignRight, GetText(kTextByte), false, false, 9);
  AddColumn(-2, kAlignCenter, "Rd", false, false, 10);
  AddColumn(-2, kAlignCenter, "Wr", false, false, 11);
  AddColumn(-2, kAlignCenter, "P.", false, false, 12);
  AddColumn(-1, kAlignCenter, "", false, false, 13);
  AddColumn(-1, kAlignCenter, GetText(kTextLink), false, false, 14);
  AddColumn(-1, kAlignCenter, "", false, false, 15);
  AddColumn(-1, kAlignCenter, "Child", false, false, 16);
}

// Items follow the sibling order, which is the order the move arrows change.
void THTMLGridNod::FillItems() {
  for (TNod* c = Node()->FirstChild(); c != nullptr; c = c->NextSibling()) AddItem(c);
}

void THTMLGridNod::WriteItemCells(TObjQueue* item, int32_t index, bool) {
  auto* c = static_cast<TNod*>(item);
  TNod* n = Node();
  THTMLBuffer& p = *PageBuffer();
  TCurrentPageScope scope(&p);
  const uint8_t f = c->GetRecordFlags();
  const bool movable = Movable(c);
  // Names this row's child in the ITEM parameter, which the tools read back. It has to be set
  // before the tool cells are written, or they would act on the child of the row before.
  p.SetParamNodeName("ITEM", c);
  BeginStyledRow();
  // The width follows the number of items, so that all row numbers take the same room: 9 items
  // give 1 digit, 10 give 2 and 100 give 3.
  const int digits = ItemCount() > 99 ? 3 : ItemCount() > 9 ? 2 : 1;
  p.Write("<td>" + IntToStrPad(index, digits) + "</td>");
  if (movable)
    EmitMoveArrowsCell(c, n, kExplorePageMoveUp, kExplorePageMoveDown);
  else
    p.Write("<td></td>");
  p.Write("<td style=\"background-color:#D0D0D0;\">");
  p.WriteActionLink("", static_cast<int32_t>(c->GetIconPos()), static_cast<int32_t>(c->GetTypeTextPos()), c,
                    0, "Explore&", "", c->GetPath());
  p.Write("</td><td>");
  p.WriteEscaped(c->GetName());
  p.Write("</td><td>");
  // A child with a link shows the link's picking field beside its value.
  if (p.WritePermission)
    p.WriteNodeValueWithLink(c, 20, true);
  else
    p.WriteNodeValueEditor(c, false, 20);
  p.Write("</td><td>");
  p.WriteEscaped(c->GetLabel());
  p.Write("</td>");
  p.WriteTextCell(GetText(static_cast<int32_t>(c->GetTypeTextPos())), false);
  p.Write("<td>" + UIntToStr10(static_cast<uint32_t>(c->Serial())) + "</td><td>");
  const uint32_t size = c->GetValueSize();
  if (size > 0) p.WriteEscaped(IntToStrGrouped(size));
  p.Write("</td>");
  // The order of the flags is that of the headings "Rd", "Wr" and "P.".
  for (uint8_t flag : {kNodValueReadable, kNodValuePersistent, kNodMarked}) {
    if ((f & flag) != 0)
      EmitImageCell(kPicRecordFlag);
    else
      p.Write("<td></td>");
  }
  // Duplicating, like deleting, goes through a confirmed POST, because ApplyChildTool ignores it
  // otherwise.
  if (movable)
    WriteConfirmPostCell(p, n, kExplorePageDuplicate, p.Query, kPicDuplicate, GetText(kTextDuplicate),
                         ActionQuestion(kTextWouldYouDuplicate, c->GetLabel()));
  else
    p.Write("<td></td>");
  // Mirrors the toggle in ApplyChildTool. Adding is a plain link, offered for persistent children
  // that are not aliases; removing this page's own link needs the confirmed POST. A link with
  // another name gets an empty cell.
  TNod* link = FirstLinkR(c);
  if (link == nullptr && !c->IsOfClass(ClassTNodAlias) && (f & kNodValuePersistent) != 0)
    p.WriteToolLinkCell(n, kExplorePageLink, p.Query, kPicLinkAdd, kTextAdd, "");
  else if (link != nullptr && link->GetName() == kLinkAddName)
    WriteConfirmPostCell(p, n, kExplorePageLink, p.Query, kPicLinkDelete, GetText(kTextDelete),
                         ActionQuestion(kTextWouldYouDelete, link->GetLabel()));
  else
    p.Write("<td></td>");
  if (movable && c->IsAvailable())
    WriteConfirmPostCell(p, n, kExplorePageDelete, p.Query, kPicDelete,
                         GetText(kTextDelete) + ": " + c->GetLabel(),
                         ActionQuestion(kTextWouldYouDelete, c->GetLabel()));
  else
    p.Write("<td></td>");
  const uint32_t grand = c->ChildCount();
  p.Write("<td>" + (grand != 0 ? std::to_string(grand) : std::string()) + "</td></tr>");
}

// Closes the grid with one wide row, which stays empty when the node's parent is outside the site.
// Otherwise it holds the export button and the upload form side by side.
void THTMLGridNod::WriteTrailer() {
  THTMLBuffer& p = *PageBuffer();
  TNod* n = Node();
  p.Write("<tr><TD Colspan=100>");
  if (UserLevelAtLeast(4) && ParentInsideSite(p, n)) {
    p.Write("<table style=\"margin:0 auto;\"><tr><td>");
    // Written before "</Form>", so the button still belongs to the page's form and posts the same
    // action as the structure export button in the header.
    p.WriteUploadButton(kExploreActionExportTree, GetText(kTextExport), 1, 150, "");
    p.Write("</Form>");
    p.Write("</td><td>");
    WriteUploadForm(p, ImportStatus, true);
    p.Write("</tr></table>");
  }
  p.Write("</td></tr>");
}
