// Counted tables and rows, the table that fits the window height, cells, tool and delete cells, two-column
// layouts, tab bars, sliding panels and column tables.
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/kept_markup.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "nodes/paths.h"

namespace {

// The URL of a skin picture, written into an attribute.
void WriteSkinUrl(THTMLBuffer& page, int32_t property) {
  EscapeOnto(page, SkinValueText(property), kEscapeHtmlAttribute);
}

// The URL of a library picture, written into an attribute.
void WriteGifUrl(THTMLBuffer& page, int32_t picture) {
  page.Write(LibFileUrlText(picture, 2).View());
}

// The column of right-aligned labels a table starts with.
void WriteRightColumn(THTMLBuffer& page, int16_t width) {
  // A col element has no closing tag and must stand before the first row, so this is called
  // directly after the table has been opened.
  page.Write("<col");
  page.Write(WidthAttribute(width));
  page.Write(" align=\"right\">");
}

// The markup of a tab cell before its link and after it: the cell's pictures, those of the current tab or
// of the others. They are library pictures, which never change: formed once, by the writers of pictures.
struct TTabCellEnds {
  std::string Front, Back;
};
TTabCellEnds MakeTabCellEnds(bool current) {
  THTMLBuffer b;
  // A tab is a small table of three cells: left picture, caption over a background picture, right
  // picture. The extra header cell at the end is the gap to the next tab, so each tab takes two
  // columns of the bar.
  b.Write("<TH width=\"1%\"><TABLE style=\"font-weight:bold;\" cellpadding=\"0\" cellspacing=\"0\"><TR><TD>");
  b.WriteLibImage(current ? 6048 : 6543, "");
  b.Write("</TD><TD style=\"font-size:12px;font-weight:Bold;background-image:url(");
  WriteGifUrl(b, current ? 6388 : 6763);
  b.Write(current ? ");white-space:nowrap;\">" : ");white-space:nowrap\">");
  // What is written up to here ends inside the open caption cell and becomes Front. The rest
  // starts by closing that cell and becomes Back, so a caller has to write both, with the link in
  // between.
  const size_t front = b.Size();
  b.Write("</TD><TD>");
  b.WriteLibImage(current ? 6218 : 6653, "");
  b.Write("</TD></TR></TABLE></TH><TH>&nbsp;</TH>");
  return {std::string(b.View().substr(0, front)), std::string(b.View().substr(front))};
}
// The first call forms both variants, whichever is asked for; later calls only choose between
// them, and the reference stays valid until the program ends.
const TTabCellEnds& TabCellEnds(bool current) {
  static const TTabCellEnds others = MakeTabCellEnds(false), the_current = MakeTabCellEnds(true);
  return current ? the_current : others;
}

// BgColorAttribute written into the page: " bgcolor=#RRGGBB", nothing for index 0.
void WriteBgColorAttribute(THTMLBuffer& page, int index) {
  if (index == 0) return;
  page.Write(" bgcolor=");
  AppendPaletteColor(page, index);
}

}  // namespace

// ---- tables and rows

void THTMLBuffer::BeginTable(int palette_index, int16_t border, int16_t width, std::string_view style) {
  Write("<table ");
  if (border != 0) Write(" border=\"" + std::to_string(border) + "\"");
  Write(WidthAttribute(width));
  WriteBgColorAttribute(*this, palette_index);
  Write(" cellpadding=\"1\" cellspacing=\"0\" style=\"");
  Write(FontStyleDeclarations);
  // Another declaration follows directly, so the caller's style must be empty or end with a
  // semicolon. The same holds for FontStyleDeclarations before it, which goes in unescaped.
  EscapeOnto(*this, style, kEscapeHtmlAttribute);
  Write("border-collapse:collapse;\">");
  ++TableDepth;
}

// Unlike BeginTable it takes over no font style, and an empty style leaves the attribute out. It
// counts in TableDepth too, so EndTable closes it.
void THTMLBuffer::BeginPlainTable(int palette_index, std::string_view style) {
  Write("\r<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" ");
  WriteBgColorAttribute(*this, palette_index);
  if (!style.empty()) {
    Write("style=\"");
    EscapeOnto(*this, style, kEscapeHtmlAttribute);
    Write("\"");
  }
  Write(">");
  ++TableDepth;
}

void THTMLBuffer::EndTable() {
  // A surplus call writes no stray closing tag and cannot take the count below 0.
  if (TableDepth == 0) return;
  Write("</table>");
  --TableDepth;
}

// The filler row takes the height left over in a table of set height, which keeps the rows before
// it at the top. When another fit-height table is nested in such a table, the load script of
// BeginFitHeightArea removes these rows again.
void THTMLBuffer::WriteFillerRowAndEndTable() {
  Write("<tr height=\"100%\"><td>&nbsp;</td></tr>");
  EndTable();
}

// The row stays open: the caller writes its cells and the closing tag, as BeginColumnsTable does.
void THTMLBuffer::BeginRow(int16_t height, int palette_index) {
  Write("<tr");
  Write(HeightAttribute(height));
  Write(BgColorAttribute(palette_index));
  Write(FontStyleAttribute);
  Write(">");
}

// The counter is raised before it is read, so no number repeats on a page as long as nothing
// resets it; the element ids of the areas depend on that.
std::string THTMLBuffer::NextAreaNumber() {
  ++AreaCounter;
  return std::to_string(AreaCounter);
}

// Writes a table that starts out hidden, together with a load script that measures where it
// begins, stretches it to the bottom of the window, shows it and removes the loader element. The
// table counts in TableDepth and is closed by EndTable.
void THTMLBuffer::BeginFitHeightArea(int palette_index, int16_t border, bool fixed_layout,
                                     std::string_view style) {
  // The prefix is part of the logic: the load script recognises an enclosing fit-height table by
  // an id that starts with RHLimit.
  std::string id = "RHLimit_" + NextAreaNumber();
  AddScriptFeature(kScriptTools);
  // The lines added from here on form one block whose brace is closed only by the line that makes
  // the table visible, so their order matters and nothing may come between them. With a client
  // height of 700 and a table that begins at 120, MyH is 580.
  AddLoadScriptLine("var MyRHL=document.getElementById(\"" + id +
                    "\");\rif(MyRHL){\rMyH=(document.body.clientHeight-_GetPosY(MyRHL));\r");
  AddLoadScriptLine(
      "window.addEventListener(\"optimizedResize\", function() { var "
      "newH=(document.body.clientHeight-_GetPosY(MyRHL)); MyRHL.style.height=newH;})");
  // Climbs from the table to the root of the document and looks for rows that belong to another
  // fit-height table. A row may hang on the table itself or on a table body in between, hence the
  // two alternatives in the condition.
  AddLoadScriptLine("var rhlParent = MyRHL.parentNode; while(rhlParent != null) {  \r");
  AddLoadScriptLine(
      "if(rhlParent.tagName != null && rhlParent.tagName.toLowerCase()===\"tr\" && "
      "((rhlParent.parentNode.tagName.toLowerCase()===\"table\" && "
      "rhlParent.parentNode.id.startsWith(\"RHLimit\"))");
  AddLoadScriptLine(
      "||(rhlParent.parentNode.parentNode.tagName.toLowerCase()==\"table\" && "
      "rhlParent.parentNode.parentNode.id.startsWith(\"RHLimit\"))");
  AddLoadScriptLine(")) { ");
  // Filler rows beside the enclosing row would compete with it for the height. The enclosing row
  // is spared even if it has a height of 100% itself, since removing it would take this table
  // along.
  AddLoadScriptLine(
      "rhlParent.parentNode.querySelectorAll(\"tr[height='100%']\").forEach(function(fhTr){ if(fhTr != null "
      "&& "
      "fhTr != rhlParent) { try{ fhTr.parentNode.removeChild(fhTr); }catch(e){} } }); }\r");
  AddLoadScriptLine("try { rhlParent = rhlParent.parentNode; } catch(e){ rhlParent = null; } } \r");
  // A table that begins below the window gives a negative number, for example 600 - 650 = -50, and
  // then keeps the height from its markup.
  AddLoadScriptLine("if(MyH>=0){ MyRHL.style.height=MyH; }");
  AddLoadScriptLine("MyRHL.style.opacity = 1; MyRHL.style.visibility = \"visible\";  \r}");
  // This part stands outside the block above, so the loader goes away even if the table is not
  // found. It is looked up by the table's id plus _Loader, which must match the element written
  // below.
  AddLoadScriptLine("var rhlLoader=document.getElementById(\"" + id +
                    "_Loader\"); if(rhlLoader){rhlLoader.style.display = \"none\"; if(rhlLoader.parentNode){ "
                    "rhlLoader.parentNode.removeChild(rhlLoader);} }");
  Write("<div class=\"ajaxloader\" id=\"" + id +
        "_Loader\" style=\"display:block; left: 50%; top: 15%; position: absolute;\"></div>");
  Write("<table id=\"" + id + "\" class=\"fsgrid\" ");
  if (border != 0) Write(" border=\"" + std::to_string(border) + "\"");
  Write(BgColorAttribute(palette_index));
  Write(" cellpadding=\"0\" cellspacing=\"0\" style=\"border-collapse:collapse;");
  if (!style.empty()) {
    EscapeOnto(*this, style, kEscapeHtmlAttribute);
    Write(";");
  }
  Write(FontStyleDeclarations);
  Write("visibility:hidden;opacity: 0;height:");
  // This height holds until the load script sets the measured one. In an open form a ScreenHeight
  // of 768 gives 743px; at 25 or less nothing would remain, so 100% is used.
  if (FormOpen && ScreenHeight > 25)
    Write(std::to_string(ScreenHeight - 25) + "px");
  else
    Write("100%");
  // The height was written without a semicolon, so each declaration from here on begins with one.
  if (fixed_layout) Write(";table-layout: fixed");
  Write(";width:100%;\">");
  ++TableDepth;
}

// ---- cells

void THTMLBuffer::WriteEmptyCell() {
  Write("<td></td>");
}

void THTMLBuffer::WriteTextCell(std::string_view text, bool plain) {
  Write(plain ? "<td>" : "<td class=\"nobr\">");
  WriteEscaped(text);
  Write("</td>");
}

void THTMLBuffer::WriteAlignedTextCell(std::string_view text, int alignment, bool plain) {
  Write("<td");
  std::string a = AlignStyle(alignment);
  if (!a.empty()) Write(" style=\"" + a + "\"");
  if (!plain) Write(" class=\"nobr\"");
  Write(">");
  WriteEscaped(text);
  Write("</td>");
}

void THTMLBuffer::WriteSpanTextCell(std::string_view text, bool bold, bool italic) {
  Write("<td>");
  WriteSpanText(text, bold, italic);
  Write("</td>");
}

void THTMLBuffer::WriteAlignedImageCell(int32_t picture, int32_t title_id, int alignment) {
  Write("<td");
  std::string a = AlignStyle(alignment);
  if (!a.empty()) Write(" style=\"" + a + "\"");
  Write(">");
  WriteLibImageTitled(picture, title_id);
  Write("</td>");
}

void THTMLBuffer::WriteImageTextTableCell(int32_t picture, std::string_view title, std::string_view text) {
  // EmitTextCell is given no page, so this buffer has to be the current one while the cell is
  // written.
  TCurrentPageScope scope(this);
  Write("<td><table><tr><td>");
  WriteLibImageTitleText(picture, title);
  Write("</td>");
  EmitTextCell(text);
  Write("</tr></table></td>");
}

void THTMLBuffer::WriteHeaderCell(std::string_view text) {
  Write("<TD style=\"background-image:url(");
  WriteSkinUrl(*this, 26);
  Write(");");
  // The legend and label headings go without side padding. They are recognised by their text and
  // not by an id, so any caption that reads the same is treated alike.
  if (text != GetText(kTextLegend) && text != GetText(kTextLabel)) Write("padding:0 5px;");
  Write("\">");
  WriteEscaped(text);
  Write("</td>");
}

// Id 0 still writes a cell, an empty one, so the header keeps as many cells as the table has
// columns.
void THTMLBuffer::WriteHeaderCellById(int32_t text_id) {
  WriteHeaderCell(text_id != 0 ? GetText(text_id) : std::string());
}

void THTMLBuffer::WriteToolLinkCell(TNod* node, int32_t code, std::string_view parameters, int32_t picture,
                                    int32_t title_id, std::string_view style) {
  Write("<td style=\"background-color:#D0D0D0; text-align: center; width: 1%;");
  // The caller's style stands between two declarations, so it must be empty or end with a
  // semicolon; otherwise the padding would become part of its last value.
  EscapeOnto(*this, style, kEscapeHtmlAttribute);
  Write("padding:0 5px;\">");
  WriteNodeLink(node, code, title_id, picture, "", "", parameters);
  Write("</td>");
}

void THTMLBuffer::WriteToolIconCell(TNod* node, int32_t code, std::string_view parameters, int32_t picture,
                                    std::string_view title) {
  Write("<td style=\"background-color:#D0D0D0;width: 1%;padding:0 5px;\">");
  BeginLink(NodeUrlWithParams(node, code, parameters), "", "", false, "");
  WriteLibImageTitleText(picture, title);
  Write("</a>");
  // The closing tag was written by hand, so the flag is cleared by hand as well. Left set, it
  // would make WriteTabCell form its links in place instead of using the kept ones.
  LinkOpen = false;
  Write("</td>");
}

void THTMLBuffer::WriteToolTextLinkCell(TNod* node, int32_t code, std::string_view parameters,
                                        std::string_view caption) {
  Write("<td style=\"background-color:#D0D0D0;width: 1%;padding:0 5px;\">");
  WriteLink(NodeUrlWithParams(node, code, parameters), caption, 0, false, 0, 0, "_Blank");
  Write("</td>");
}

void THTMLBuffer::WriteToolConfirmCell(int32_t picture, std::string_view script, std::string_view confirm,
                                       std::string_view title) {
  Write("<td style=\"background-color:#D0D0D0;\">");
  WriteConfirmImageLink(picture, script, confirm, title);
  Write("</td>");
}

void THTMLBuffer::WriteImageButtonCell(std::string_view script, int code, std::string_view src,
                                       std::string_view title, bool enabled) {
  Write("<td style=\"background-color:#D0D0D0; text-align:center;\">");
  WriteImageButton(script, code, src, title, enabled, true, "");
  Write("</td>");
}

void THTMLBuffer::WriteLibImageButtonCell(std::string_view script, int code, int32_t picture,
                                          int32_t title_id, bool enabled) {
  WriteImageButtonCell(script, code, LibFileUrlOfKind(picture, 2), title_id != 0 ? GetText(title_id) : "",
                       enabled);
}

// The cell deletes nothing by itself: a click opens a sub-window on the node's page with the
// KillConf parameter. WriteDeleteItemCell, in contrast, asks in place and then posts.
void THTMLBuffer::WriteDeleteNodeCell(TNod* node) {
  TCurrentPageScope scope(this);
  AddScriptFeature(kScriptGui);
  Write("<td style=\"background-color:#D0D0D0;width: 1%;padding:0 5px;\">");
  // The image tag is still open after this call, so the title, the style and the click script can
  // be added; the last Write of the method ends the tag.
  BeginLibImage(kPicDelete);
  if (!SmallScreen) {
    Write(" title=\"");
    WriteEscaped(GetText(kTextDelete) + ": " + (node != nullptr ? node->GetLabel() : std::string()));
    Write("\"");
  }
  Write("style=\"cursor:pointer;\" onclick=\"");
  EscapeOnto(*this,
             BuildOpenSubWindowScript(NodeUrlWithParams(node, PageCode, "KillConf&Refr"), "WMain", 400, 140,
                                      false, false),
             kEscapeHtmlAttribute);
  Write("\"></td>");
}

void THTMLBuffer::WriteDeleteItemCell(TNod* item, TNod* owner, int32_t code) {
  // The empty cell keeps the columns in line for a row that has nothing to delete.
  if (item == nullptr) {
    Write("<td></td>");
    return;
  }
  Write("<td style=\"background-color:#D0D0D0;\">");
  BeginLibImage(kPicDelete);
  // The cut comes after the escaping, so the 255 characters include the escape characters.
  std::string q =
      CutText(Escape(GetText(kTextWouldYouDelete) + " " + item->GetLabel(), kEscapeScriptString), 255);
  // The item travels as the KILL parameter to the owner's page, and the post runs only if the user
  // confirms.
  std::string script = "if (confirm('" + q + "')==true){ " +
                       PostUrlScript(NodePageUrl(owner, code) + "?" + AppendUrlParamNodeName("KILL", item)) +
                       "}";
  Write("style=\"cursor:pointer;\" onclick=\"");
  // This is the second layer of escaping: the question is already escaped for its script string,
  // and now the whole script is escaped for the quoted attribute.
  EscapeOnto(*this, script, kEscapeHtmlAttribute);
  Write("\"></td>");
}

// ---- two-column layouts

void THTMLBuffer::BeginTableRightCol(int16_t width, int palette_index) {
  BeginTable(palette_index, 0, -100, "");
  WriteRightColumn(*this, width);
}

void THTMLBuffer::BeginFitHeightAreaRightCol(int16_t width, int palette_index) {
  BeginFitHeightArea(palette_index, 0, false, "");
  WriteRightColumn(*this, width);
}

// The second cell is left open for the content until EndImageSideLayout. The table is not counted
// in TableDepth, so EndTable is not the call that closes it.
void THTMLBuffer::BeginImageSideLayout(int32_t picture) {
  Write(
      "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td width=\"150px\" "
      "valign=\"top\" align=\"center\">");
  WriteLibImage(picture, "");
  Write("</td><td>");
}

void THTMLBuffer::EndImageSideLayout() {
  Write("</td></tr></table>");
}

// Leaves two levels open: the title bar's markup with a cell spanning two columns, and in it a
// table with a right-aligned label column. The section's rows go into the inner table, and
// EndTitledSection closes both levels.
void THTMLBuffer::BeginTitledSection(int32_t title_id, int32_t picture) {
  constexpr int kPalette = 22;
  // The head is the same for the same title, picture, language, font style and colour: formed once for
  // them. Its table stays open, as the one formed would.
  static TKeptMarkups kept;
  // Whatever shapes the markup has to be part of the key. An input left out would bring back a
  // head formed for another value, such as a title in the wrong language.
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, title_id);
  AppendKeyPart(key, picture);
  AppendKeyPart(key, CurrentLanguage());
  AppendKeyPart(key, PaletteEntry(kPalette));
  AppendKeyPart(key, FontStyleDeclarations);
  // The function passed to kept.Write raises TableDepth only when it runs, which it does not need
  // to do when the markup is already kept. Setting the count from the saved value gives the same
  // result both ways: 2 becomes 3.
  const uint8_t depth = TableDepth;
  kept.Write(*this, [&] {
    if (title_id != 0 || picture != 0) Write("<br>");
    WriteTitleBar(title_id != 0 ? TextView(title_id) : std::string_view(), picture);
    Write("<td colspan=\"2\">");
    BeginTableRightCol(200, kPalette);
  });
  TableDepth = static_cast<uint8_t>(depth + 1);
}

// Only the inner table was counted, so EndTable closes that one and the outer level is closed by
// hand. Tables begun inside the section must have been ended before.
void THTMLBuffer::EndTitledSection() {
  EndTable();
  Write("</td><td></td></tr></table>");
}

// ---- tab bars

void THTMLBuffer::BeginTabBar() {
  Write("<Table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">");
  ++TableDepth;
  // The bar is counted twice, as a table and as a bar, because EndTabBar needs to know whether a
  // bar is open and not just some table.
  ++OpenTabBars;
  // The row stays open for the tab cells, and EndTabBar closes it.
  BeginRow(1, 0);
}

void THTMLBuffer::WriteTabCell(std::string_view caption, std::string_view url, std::string_view parameters,
                               int32_t picture, bool current) {
  const TTabCellEnds& ends = TabCellEnds(current);
  Write(ends.Front);
  const std::string back = BackParams(parameters);
  const std::string href = back.empty() ? std::string() : std::string(url) + back;
  // The link is only a view of url or of href, so href has to be a named local that lives until
  // the link is written; a temporary string would leave the view dangling.
  const std::string_view link = back.empty() ? url : std::string_view(href);
  // A tab's link is the same for the same address, caption, picture and state: formed once for them (a link
  // left open would take the caption into it, so it is formed in place then).
  static TKeptMarkups kept;
  const auto write_link = [&] { WriteLink(link, caption, current ? 7 : 1, false, 0, picture, ""); };
  if (LinkOpen) {
    write_link();
  } else {
    TKeptKey& key = kept.NewKey();
    AppendKeyPart(key, picture);
    AppendKeyPart(key, current ? 1 : 0);
    AppendKeyPart(key, link);
    AppendKeyPart(key, caption);
    kept.Write(*this, write_link);
  }
  Write(ends.Back);
}

void THTMLBuffer::WriteTab(std::string_view caption, TNod* node, int32_t code, std::string_view parameters,
                           int32_t picture) {
  // A tab counts as current by its page code alone; the node is not compared.
  WriteTabCell(caption, NodePageUrl(node, code), parameters, picture, code == PageCode);
}

void THTMLBuffer::WriteTabById(int32_t caption_id, TNod* node, int32_t code, std::string_view parameters,
                               int32_t picture) {
  WriteTab(TextView(caption_id), node, code, parameters, picture);
}

void THTMLBuffer::EndTabBar() {
  // Without an open bar nothing is written, so EndTabBarBeginTable can also be called where there
  // was no bar and then simply begins its table.
  if (OpenTabBars == 0) return;
  // The wide last cell takes up the remaining width and so presses the tabs to the left. The row
  // under it draws a thin line: with two columns for each tab and one for this cell, 24 tabs make
  // 49 columns, which the span of 50 covers.
  Write("<TH WIDTH=\"99%\"></TH></tr><tr><td  bgcolor=#C0C0C0 colspan=\"50\" height=\"1\"></TD></TR>");
  EndTable();
  --OpenTabBars;
}

void THTMLBuffer::EndTabBarBeginTable(int16_t width) {
  EndTabBar();
  BeginTableRightCol(width, 23);
}

// ---- sliding panels

void THTMLBuffer::BeginSlideGroup(int16_t width, int16_t height, int16_t border) {
  AddScriptFeature(kScriptGui);
  Write("<DIV" + WidthAttribute(width) + HeightAttribute(height) + "border=\"" + std::to_string(border) +
        "\" WClass=\"WSlide\">");
  // The container and this table stay open for the panels until EndSlideGroup. The table is not
  // counted in TableDepth.
  Write("<TABLE width=\"100%\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" iOp=\"");
  // The pictures in iOp and iCl are the ones BeginSlidePanel writes for an opened and a closed
  // panel, so a change here has to be made there too.
  WriteGifUrl(*this, 12520);
  Write("\" iCl=\"");
  WriteGifUrl(*this, 12700);
  Write("\" iRm=\"");
  WriteGifUrl(*this, 16962);
  Write("\" iDe=\"");
  WriteGifUrl(*this, 20752);
  Write("\">");
}

// Writes a clickable title row and then a body row whose container stays open for the content.
// EndSlidePanel must follow before the next panel begins.
void THTMLBuffer::BeginSlidePanel(int32_t title_id, int32_t picture, bool opened, int palette_index,
                                  bool scroll_both) {
  Write("<TR onclick=\"WMSlideOnClickHandler(event);\" WOpened=");
  Write(opened ? "1" : "0");
  Write(" WPersist=1 style=\"cursor:pointer;\">");
  Write(
      "<TD height=\"27\" "
      "style=\"font-size:11px;font-weight:bold;color:#FFFFFF;white-space:nowrap;text-overflow:"
      "ellipsis;line-height:27px;background-image:url(");
  WriteSkinUrl(*this, 28);
  Write(");\">");
  WriteLibImage(picture, "vertical-align: middle;");
  Write("&nbsp;");
  WriteEscaped(GetText(title_id));
  Write("</td><TD style=\"background-image:url(");
  WriteSkinUrl(*this, 28);
  Write(");text-align:right;\">");
  WriteLibImage(opened ? 12520 : 12700, "");
  Write("</td></tr><tr><TD colspan=\"2\"><DIV style=\"");
  Write(scroll_both ? "overflow:auto;" : "overflow:hidden; overflow-y:auto;");
  // A closed panel still gets its whole content, only hidden. This has to agree with the WOpened
  // value and the picture in the title row, which come from the same flag.
  if (!opened) Write("display:none;");
  // Each branch writes the last declaration and also ends the attribute and the tag. Palette index
  // 0 stands for the skin's background picture instead of a colour.
  if (palette_index != 0) {
    Write("background-color:" + PaletteColor(palette_index) + ";\">");
  } else {
    Write("background-image:url(");
    WriteSkinUrl(*this, 29);
    Write(");\">");
  }
}

void THTMLBuffer::EndSlidePanel() {
  Write("</DIV></td></tr>");
}

void THTMLBuffer::WriteSlidePanelFrame(int32_t title_id, int32_t picture, bool opened, std::string_view url) {
  BeginSlidePanel(title_id, picture, opened, 22, true);
  // EmitIFrame is given no page either, so the frame reaches this buffer only while it is the
  // current one.
  TCurrentPageScope scope(this);
  EmitIFrame("", "", url, -100, -100, 0, false, false);
  EndSlidePanel();
}

void THTMLBuffer::EndSlideGroup() {
  Write(
      "<TR><TD id=\"SlideEnd\" colspan=\"2\" "
      "style=\"border-width:1px;border-color:#7477bb;border-style:solid;height:24px;background-image:url(");
  WriteSkinUrl(*this, 28);
  Write(");\">&nbsp</TD></TR></TABLE></DIV>");
}

// The cell stays open after the title, so a caller can add more to the strip before EndTitleStrip.
void THTMLBuffer::BeginTitleStrip(std::string_view title, std::string_view image_url) {
  Write(
      "<TABLE width=\"100%\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><TR><TD height=27 "
      "style=\"font-size:11px;font-weight:bold;color:#FFFFFF;background-image:url(");
  WriteSkinUrl(*this, 28);
  Write(");\">");
  if (!image_url.empty()) WriteImageUrl(image_url);
  Write("&nbsp;");
  WriteEscaped(title);
}

void THTMLBuffer::EndTitleStrip() {
  Write("</tr><tr></TABLE>");
}

// ---- column tables

void THTMLBuffer::BeginColumnsTable(const TColumn* columns, size_t count, int header_colour,
                                    int header_background, int table_background, bool fit_height) {
  // Both branches raise TableDepth by one, so the caller ends the table with EndTable whichever
  // was chosen.
  if (fit_height)
    BeginFitHeightArea(table_background, 1, false, "");
  else
    BeginTable(table_background, 1, -100, "");
  Write("<colgroup>");
  // One caption is enough for a header row, and the columns without one then get an empty cell:
  // caption ids 0, 0 and 15 give three cells, the first two empty. With no caption at all the row
  // is left out.
  bool captions = false;
  for (size_t i = 0; i < count; ++i) {
    Write("<col " + WidthAttribute(columns[i].Width) + AlignAttribute(columns[i].Align) + ">");
    captions = captions || columns[i].Caption != 0;
  }
  Write("</colgroup>\r");
  if (!captions) return;
  // The header has a font style of its own, while both fields also serve the rows written later,
  // so they are saved here and put back after the row. The new style must be set before BeginRow,
  // which writes FontStyleAttribute into the row's tag.
  std::string kept_declarations = FontStyleDeclarations, kept_attribute = FontStyleAttribute;
  WriteFontStyleAttribute(14, header_colour, true, false, false);
  BeginRow(20, header_background);
  for (size_t i = 0; i < count; ++i) WriteHeaderCellById(columns[i].Caption);
  Write("</tr>\r");
  FontStyleDeclarations = kept_declarations;
  FontStyleAttribute = kept_attribute;
}
