// The leading cells of list rows (move arrows, action link, edit link, caption), the draggable-off action
// link and the delete confirmation page.
#include <algorithm>

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit_rows.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "nodes/paths.h"

namespace {

// Writes the cells that stand in front of a list row's own columns, and the page that asks before
// a node is destroyed. The Emit functions take their page from CurrentPageBuffer and write nothing
// when it is null; the THTMLBuffer members and WriteConfirmPostLink make their own page current
// first, so that the Emit helpers they call write into it. EmitItemRowCells puts the cells of one
// row in order and gives the action link the parameters from BuildItemParams.
constexpr int32_t kPicUp = 11574, kPicDown = 11650, kPicEdit = 15622, kPicQuestion = 14080;
constexpr int32_t kTextEdit = 930010, kTextDeleteConfirmation = 930011, kTextWouldYouDestroy = 930012,
                  kTextYes = 930013, kTextNo = 930014;

// A link to the owner's page with the move code and the query, with the mouse-down hook after its href.
void MoveLink(THTMLBuffer& b, TNod* owner, int32_t code, int32_t picture) {
  // The query is read when the link is written, so EmitMoveArrowsCell has to set ITEM before it
  // calls this. The "&" signs between parameters are escaped below, with the whole href.
  std::string href = NodePageUrl(owner, code) + "?" + b.Query;
  b.Write("<a href=\"");
  EscapeOnto(b, href, kEscapeHtmlAttribute);
  b.Write(
      "\" OnMouseDown=\"javascript:return MoveUpDown(event, this);\" style=\"vertical-align: middle;\" >");
  b.WriteLibImage(picture, "");
  b.Write("</a>");
}

}  // namespace

std::string StripSessionFromUrl(std::string_view url) {
  // Only a URL longer than the bare prefix can be cut. "/WSID12/a/b" has its second slash at 7, so
  // the number is "12" and "/a/b" comes back; "/WSID12" has no second slash and gives "/".
  if (url.size() <= 5 || !url.starts_with("/WSID")) return std::string(url);
  size_t slash = url.find('/', 1);
  std::string_view number =
      url.substr(5, slash == std::string_view::npos ? std::string_view::npos : slash - 5);
  // Starts true, so an empty number as in "/WSID/a" counts as zero, and the URL comes back whole
  // like "/WSID00/a".
  bool zero = true;
  for (char c : number)
    if (c != '0') zero = false;
  if (zero) return std::string(url);
  return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

// The ITEM value is the same control name that EmitItemRowCells gives the action link as its id.
// SCD is carried over only when the current page has it.
std::string BuildItemParams(int32_t code, int32_t field) {
  std::string s = "ITEM=" + MakeControlName(code, field) + "&";
  THTMLBuffer* p = CurrentPageBuffer;
  std::string scd;
  if (p != nullptr && p->GetParam("SCD", scd)) s += AppendUrlParam("SCD", scd);
  return s;
}

void EmitMoveArrowsCell(TNod* node, TNod* owner, int32_t up_code, int32_t down_code) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr || owner == nullptr) return;
  WriteMoveUpDownScript(*p);
  // The parameter stays set on the page after this cell; a call for the next row replaces it with
  // its own node's name.
  p->SetParam("ITEM", node->GetName());
  p->Write("<td style=\"width:1%;padding:0 5px;\"><NoBR>");
  MoveLink(*p, owner, up_code, kPicUp);
  MoveLink(*p, owner, down_code, kPicDown);
  p->Write("</NoBR></td>");
}

void EmitItemRowCells(int32_t code, int32_t field, TNod* node, std::string_view caption, TNod* owner,
                      int32_t up_code, int32_t down_code, int32_t edit_code, int32_t link_code,
                      std::string_view target, bool link_to_owner) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  // One non-zero code is enough for the cell, and EmitMoveArrowsCell then writes both arrows.
  if (owner != nullptr && (up_code != 0 || down_code != 0))
    EmitMoveArrowsCell(node, owner, up_code, down_code);
  p->Write("<td style=\"background-color:#D0D0D0;width:1%;text-align:center;padding:0 5px;\">");
  // The link may open the owner's page, but picture, title and value still come from the node.
  // Without an owner it falls back to the node.
  TNod* linked = link_to_owner && owner != nullptr ? owner : node;
  p->WriteActionLink(MakeControlName(code, field), static_cast<int32_t>(node->GetIconPos()),
                     static_cast<int32_t>(node->GetTypeTextPos()), linked, link_code,
                     BuildItemParams(code, field), target, node->GetPath());
  p->Write("</td>");
  // A negative edit_code leaves the cell out, 0 writes an empty one so that the caption stays in
  // its column, and a positive one links to that page. Users below level 3 get no cell in any
  // case, so a heading row must make the same choice.
  if (UserLevelAtLeast(3) && edit_code >= 0) {
    if (edit_code > 0)
      p->WriteToolLinkCell(node, edit_code, "", kPicEdit, kTextEdit, "");
    else
      EmitEmptyTdStyled("");
  }
  p->Write("<td class=\"nobr\">");
  // Three spaces for each level below the owner, at most 20: a depth of 2 gives 6, a depth of 7
  // gives 20 instead of 21.
  if (owner != nullptr) p->WriteNbsp(std::min(3 * static_cast<int>(DepthBelow(node, owner)), 20));
  p->WriteEscaped(caption);
  p->Write("</td>");
}

void EmitItemLinkCell(TNod* node, TNod* owner, int32_t code, int32_t picture, int32_t title_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr || owner == nullptr) return;
  // The link opens the owner's page, and ITEM tells it the node by its URL path, where the move
  // arrows give the node's name.
  p->WriteToolLinkCell(owner, code, AppendUrlParam("ITEM", GetUrlPath(node)), picture, title_id, "");
}

// The label goes in unescaped, so the writer of the question must escape it, as
// WriteConfirmPostLink does.
std::string ActionQuestion(int32_t text_id, std::string_view label) {
  return GetText(text_id) + " \"" + std::string(label) + "\" ?";
}

void WriteConfirmPostCell(THTMLBuffer& page, const TNod* node, int32_t code, std::string_view parameters,
                          int32_t picture, std::string_view title, std::string_view question) {
  // WriteToolConfirmCell takes the question before the title, the reverse of the order here.
  page.WriteToolConfirmCell(picture, PostUrlScript(page.NodeUrlWithParams(node, code, parameters)), question,
                            title);
}

void WriteConfirmPostLink(THTMLBuffer& page, std::string_view url, std::string_view caption,
                          std::string_view title, std::string_view question) {
  TCurrentPageScope scope(&page);
  // The question is escaped for the script literal first; the finished script is then escaped as a
  // whole for the onclick attribute. Swapping the two would let a quote in the question end the
  // literal. "return false" keeps the browser from following "#" whatever the user answers.
  const std::string script = "if (confirm('" + CutText(Escape(question, kEscapeScriptString), 255) +
                             "')==true){" + PostUrlScript(url) + "}return false;";
  page.Write("<a href=\"#\" onclick=\"");
  EscapeOnto(page, script, kEscapeHtmlAttribute);
  page.Write("\"");
  if (!title.empty()) EmitAttribute("title", title);
  page.Write(">");
  page.WriteEscaped(caption);
  page.Write("</a>");
}

void THTMLBuffer::WriteActionLink(std::string_view id_name, int32_t picture, int32_t title_id,
                                  const TNod* node, int32_t code, std::string_view parameters,
                                  std::string_view target, std::string_view value) {
  // HTML allows no link inside another, so nothing is written while one is open.
  if (node == nullptr || LinkOpen) return;
  TCurrentPageScope scope(this);
  LinkOpen = true;
  // Browsers let links be dragged by default; the attribute turns that off for this one.
  Write("<a draggable=\"false\"");
  EmitIdAttribute(id_name);
  EmitNameAttribute(id_name);
  if (!target.empty()) EmitAttribute("target", target);
  EmitAttribute("value", value);
  Write(" href=\"");
  EscapeOnto(*this, NodeUrlWithParams(node, code, parameters), kEscapeHtmlAttribute);
  Write("\"");
  Write(DragDropAttributes());
  Write(">");
  // BeginLibImage leaves the img tag open for the attributes that follow. The picture repeats the
  // link's id, name and value because a mouse event hits the picture first, and its target then
  // names the item too.
  BeginLibImage(picture);
  EmitIdAttribute(id_name);
  EmitNameAttribute(id_name);
  EmitAttribute("value", value);
  if (title_id != 0 && !SmallScreen) EmitAttribute("title", GetText(title_id));
  Write(DragDropAttributes());
  Write(">");
  EndLink();
}

void THTMLBuffer::WriteDeleteConfirmPage(TNod* node) {
  Clear(true);
  SetCloseButton(0, "");
  BeginHeaderForm(GetText(kTextDeleteConfirmation), kPicDelete, node, kPageDelete, 0, true);
  BeginFitHeightArea(23, 0, false, "");
  // EmitTrOpen is given no page, so this one must be current before the first row opens.
  TCurrentPageScope scope(this);
  EmitTrOpen("");
  Write(
      "<td align=\"center\"><table cellSpacing=\"0\" cellPadding=\"1\" border=\"0\" "
      "style=\"font-size:14px;font-weight:bold;color:#000000;\"><tr><td valign=\"top\">");
  WriteLibImage(kPicQuestion, "");
  Write("</td><td>");
  WriteEscaped(GetText(kTextWouldYouDestroy) + " ?");
  Write("</td></tr><tr><td colspan=\"10\" align=\"center\">\"");
  WriteEscaped(node != nullptr ? node->GetLabel() : std::string());
  Write("\"</td></tr></table></td></tr>");
  EmitTrOpen("");
  Write(
      "<td align=\"center\">\r<table cellSpacing=\"0\" width=\"400\" cellPadding=\"0\" border=\"0\" "
      "style=\"font-size:12px;font-weight:bold;color:#000000;\"><tr>\r<td valign=\"top\" align=\"right\">");
  // Both branches below finish the callback opened here, so each must end with "});".
  std::string yes = "var MP=parent; event.getTarget().getForm().submitAjax(function(){";
  // With Refr, the script climbs from the parent frame to the first one that has an Opener, or to
  // the top, and reloads it without ITEM, which would name the deleted node. Otherwise the main
  // frame is told that the structure changed.
  if (HasParam("Refr"))
    yes +=
        "while((MP)&&(MP!=top)&&(!MP.Opener))MP=MP.parent;ZEL.H.setUrl(MP.document,_RemoveItemFromURL(MP."
        "document.URL,"
        "'ITEM'));MP.Opener=null; });";
  else
    yes += "WAbsMainFrame().WOnStructureChange(); });";
  WriteScriptButton(yes, GetText(kTextYes), 0, "");
  Write("</TD>\r<TD align=\"left\">");
  // Climbs the frames in the same way, then closes the sub-window through the Opener if that has
  // the function, else through the frame reached. Nothing is submitted.
  WriteScriptButton(
      "var MP=parent;while((MP)&&(MP!=top)&&(!MP.Opener))MP=MP.parent;if(MP.Opener&&typeof "
      "MP.Opener.WGUICloseSubWindow==='function'){MP.Opener.WGUICloseSubWindow();MP.Opener=null;}else{MP."
      "WGUICloseSubWindow();}",
      GetText(kTextNo), 0, "");
  Write("</td></tr></table></tr>");
  EndTable();
}

// Writes two cells without a row around them, so the caller opens and closes the tr. A caption_id
// of 0 leaves the second cell empty.
void EmitPictureChooserRow(int32_t code, int32_t field, TNod* node, int32_t caption_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  p->Write("<td>");
  p->BeginLibImage(4272);
  p->Write(ControlIdNameAttributes(code, field) + DragDropAttributes());
  EmitAttribute("value", node->GetPath());
  p->Write("></td><TD align=\"left\" colspan=100>");
  p->WriteEscaped(caption_id != 0 ? GetText(caption_id) : std::string());
  p->Write("</td>");
}
