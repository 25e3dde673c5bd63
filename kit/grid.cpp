// The list control: columns, sorting, group filter, paging, search box and the three rendering variants.
#include "kit/grid.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/grid_pref.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "nodes/node.h"

namespace {

constexpr int32_t kSkinVGris = 26;
constexpr int32_t kSkinGrisBack = 27;
constexpr size_t kGroupPathMax = 255;

// The result is already escaped for an HTML attribute, so callers write it without escaping it
// again.
std::string SkinPictureUrl(int32_t property) {
  return Escape(SkinValueText(property), kEscapeHtmlAttribute);
}

// An URL for a single-quoted script string inside a double-quoted attribute.
std::string ScriptUrlAttribute(std::string_view url) {
  // The order follows the browser, which undoes the attribute escaping first and then reads the
  // script string; the inner layer therefore has to be the script one.
  return Escape(Escape(url, kEscapeScriptQuotes), kEscapeHtmlAttribute);
}

}  // namespace

// ---- abstract list

void THTMLGridAbstract::Render() {
  if (THTMLBuffer* b = PageBuffer()) b->MarkGridPresent();
  WriteHeader();
  WriteRows(false);
  WriteTitleBar();
}

// The cast through uint32_t keeps the number to 32 bits without sign extension, so -1 travels as
// 0xFFFFFFFF and GridItemNumber gives -1 back. Number 0 becomes a null pointer, which AddItem
// leaves out.
TObjQueue* GridNumberItem(int32_t n) {
  return reinterpret_cast<TObjQueue*>(static_cast<uintptr_t>(static_cast<uint32_t>(n)));
}

int32_t GridItemNumber(const TObjQueue* item) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item)));
}

// The list is created on the first real item; a null item neither creates it nor is stored.
// has_items_ is set here as well, so an override of CreateItemList need not do it.
void THTMLGridAbstract::AddItem(TObjQueue* item) {
  if (item == nullptr) return;
  if (!has_items_) CreateItemList();
  has_items_ = true;
  items_.push_back(item);
}

void THTMLGridAbstract::AddItems(const std::vector<TObjQueue*>& items) {
  for (TObjQueue* item : items) AddItem(item);
}

// Only reserves memory: it does not create the list, so has_items_ stays as it was. A negative
// count is ignored.
void THTMLGridAbstract::SetCapacity(int32_t n) {
  if (n >= 0) items_.reserve(static_cast<size_t>(n));
}

// ---- construction

THTMLGrid::THTMLGrid(TNod* node, TActorCall* call, int32_t page_size, bool no_sort_links,
                     int32_t default_sort, int32_t group_column)
    : THTMLGridAbstract(node, call),
      PageSize(page_size),
      NoSortLinks(no_sort_links),
      GroupColumn(group_column) {
  InitTextStyle(Style);
  Style.TextColor = 0;
  Style.FrameColor = 0;
  Style.FontSize = 8;
  Style.BackColor = static_cast<int32_t>(PaletteEntry(23));
  Style.ShadowColor = static_cast<int32_t>(PaletteEntry(16));
  // Must follow InitTextStyle, which fills Style: the skin background is used only when the style
  // has no picture of its own.
  UseSkinBackground = Style.BackPicture == 0;
  std::string id = ElementId();
  std::string identity = id.size() > 2 ? id.substr(2) : id;
  SearchName = CutText("GS_" + identity, 31);
  PageParam = CutText("GP_" + id, 31);
  GroupParam = CutText("GF_" + id, 31);
  // Without a page buffer the constructor stops here, so Page and SortColumn stay 0 and
  // default_sort is not applied.
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr) return;
  std::string value;
  // A page number in the query is saved to the session and taken out of the query, so links built
  // later do not carry the old page along. A negative number becomes 0; the upper limit is applied
  // in WriteRows, once the row count is known.
  if (b->GetParam(PageParam, value)) {
    b->RemoveParam(PageParam);
    Page = std::max<int32_t>(0, StrToInt(value));
    b->SetSessionVarInt(PageParam, Page);
  } else {
    Page = std::max<int32_t>(0, b->GetSessionVarInt(PageParam, 0));
  }
  b->GetParam(GroupParam, GroupPath, kGroupPathMax);
  // The sign carries the direction: -3 sorts by column id 3 descending, 3 ascending. A missing or
  // zero value falls back to default_sort, which uses the same sign rule.
  int32_t order = b->GetParamInt("FieldOrder");
  if (order == 0) order = default_sort;
  SortDescending = order < 0;
  SortColumn = order < 0 ? -order : order;
}

bool THTMLGrid::ReadOnly() const {
  return ActorCall() != nullptr && ActorCall()->ReadOnly != 0;
}

// Columns beyond kGridMaxColumns are dropped silently. The id is stored without its sign, because
// the sort parameter uses the sign for the direction.
void THTMLGrid::AddColumn(int32_t width, uint8_t align, std::string_view caption, bool sortable,
                          bool filterable, int32_t id) {
  if (ColumnCount >= kGridMaxColumns) return;
  TGridColumn& c = Columns[ColumnCount++];
  c.Width = width;
  c.Align = align;
  c.Caption = CutText(caption, 31);
  c.Sortable = sortable;
  c.Filterable = filterable;
  c.Id = id < 0 ? -id : id;
}

// The index counts from 1. Outside the range, out is reset to an empty column, so the caller does
// not keep old values.
bool THTMLGrid::GetColumn(int index, TGridColumn& out) const {
  if (index < 1 || index > ColumnCount) {
    out = TGridColumn{};
    return false;
  }
  out = Columns[index - 1];
  return true;
}

// Answers a position from 1, not an id; 0 means that no sortable column has this id. SortItems
// uses it to turn down a sort id from the query that the grid does not offer.
int THTMLGrid::SortableColumnIndex(int32_t id) const {
  for (int i = 0; i < ColumnCount; ++i)
    if (Columns[i].Id == id && Columns[i].Sortable) return i + 1;
  return 0;
}

int THTMLGrid::FilterableColumnIndex(int32_t id) const {
  for (int i = 0; i < ColumnCount; ++i)
    if (Columns[i].Id == id && Columns[i].Filterable) return i + 1;
  return 0;
}

// Shows the search bar on every request, but changes the stored text only on a POST. It has to run
// before Prepare if FillItems is to see the new text through SearchText.
void THTMLGrid::ReadPostedFilter() {
  ShowSearchBar = true;
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr || b->RequestMethod != kHttpPost) return;
  std::string value;
  if (b->FindPostedField(SearchName, value, 255)) b->SetSessionVar(SearchName, value);
  // Checked after the text is stored, because the input field may be posted together with the
  // clear button; in this order the clearing wins.
  if (b->FindPostedField(b->ButtonName(kGridButtonClearSearch), value, 255)) b->DeleteSessionVar(SearchName);
}

std::string THTMLGrid::SearchText() const {
  THTMLBuffer* b = PageBuffer();
  return b == nullptr ? std::string() : b->GetSessionVarStr(SearchName, "");
}

// The slots are passed on in order, and the base AddColumnById does nothing, so a grid needs its
// own override to get columns from the preferences.
void THTMLGrid::ApplyColumnPrefs(const TNodPropGridPref& prefs) {
  SmallRows = prefs.Small;
  BoldRows = prefs.Bold;
  for (int n = 1; n <= prefs.SlotCount; ++n) AddColumnById(prefs.Slots[n - 1]);
}

// ---- items: fill, filter, sort

void THTMLGrid::Prepare() {
  FillItems();
  FilterItems();
  SortItems();
}

// With this default all items count as equal, so a grid with sortable columns overrides it to get
// a real order. It is separate from CompareItemKeys, which FilterItems uses to order the groups.
int THTMLGrid::CompareItems(TObjQueue*, TObjQueue*, int32_t) {
  return 0;
}

int THTMLGrid::CompareItemKeys(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  // The kernel comparison already answers 0 equal, 1 after, 2 before.
  return CompareTextLocale(ItemTextKey(a, column_id), ItemTextKey(b, column_id));
}

// The empty default key gives the group filter nothing to work with: a grid that filters by group
// overrides this and returns a path such as "A.B", split by GroupSeparator.
std::string THTMLGrid::ItemTextKey(TObjQueue*, int32_t) {
  return std::string();
}

void THTMLGrid::SortItems() {
  if (!has_items_ || SortColumn == 0 || SortableColumnIndex(SortColumn) == 0) return;
  // Heap sort, as the list may be long and the order of equal items does not matter.
  int want = SortDescending ? 1 : 2;
  auto before = [&](TObjQueue* a, TObjQueue* b) { return CompareItems(a, b, SortColumn) == want; };
  std::make_heap(items_.begin(), items_.end(), before);
  std::sort_heap(items_.begin(), items_.end(), before);
}

void THTMLGrid::FilterItems() {
  if (!GroupFilterEnabled || GroupColumn == 0 || !has_items_ || FilterableColumnIndex(GroupColumn) == 0)
    return;
  GroupEmpty = false;
  // The copy is taken before any item is removed, so the group bar can still offer the groups
  // outside the current path. It is sorted by group key because WriteGroupLevel expects equal
  // groups side by side.
  filtered_ = items_;
  has_filtered_ = true;
  auto before = [&](TObjQueue* a, TObjQueue* b) { return CompareItemKeys(a, b, GroupColumn) == 2; };
  std::make_heap(filtered_.begin(), filtered_.end(), before);
  std::sort_heap(filtered_.begin(), filtered_.end(), before);
  size_t l = GroupPath.size();
  // The item list keeps its order: items outside the path are taken out of it.
  std::erase_if(items_, [&](TObjQueue* item) {
    if (l == 0) return false;
    std::string key = ItemTextKey(item, GroupColumn);
    // The path must end where a level ends: "12.3" keeps "12.3" and "12.3.4" but not "12.34". A
    // path of the full 255 characters may have been cut in the middle of a level, so then the
    // start alone is enough.
    return !(key.size() >= l && SameText(std::string_view(key).substr(0, l), GroupPath) &&
             (key.size() == l || l == kGroupPathMax || key[l] == GroupSeparator));
  });
  GroupEmpty = items_.empty();
}

// ---- rendering

void THTMLGrid::Render() {
  RenderWith(0, nullptr, 0, "");
}

void THTMLGrid::RenderOutset() {
  RenderWith(1, nullptr, 0, "");
}

void THTMLGrid::RenderStyled(TNod* drop_node, int32_t page_code, std::string_view parameter) {
  RenderWith(2, drop_node, page_code, parameter);
}

// The steps depend on each other: WriteHeader settles PageSize, which WriteRows needs, and
// WriteRows corrects Page before the title bar shows it. WriteGroupedRows comes later since it
// removes the group path from the query, while the sort and pager links written before it still
// have to carry it.
void THTMLGrid::RenderWith(int variant, TNod* drop_node, int32_t page_code, std::string_view parameter) {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr) return;
  b->MarkGridPresent();
  // A small screen or an actor call gets a plain table written here; otherwise the buffer opens
  // the table. The same flag picks the matching end at the bottom, so it must not change in
  // between.
  bool bordered = b->SmallScreen || ActorCall() != nullptr;
  std::string frame =
      Style.FrameColor != -1 ? " border=\"1\" bordercolor=\"" + ColorToText(Style.FrameColor) + "\"" : "";
  std::string border =
      Style.ShadowColor == -1
          ? (variant == 2 ? "border-width: 0;" : "border-width:0px;")
          : "border-width:1px;border-style:solid;border-color:" + ColorToText(Style.ShadowColor) + ";";
  if (bordered) {
    if (variant == 0)
      b->Write("<table class=\"grid\" width=\"100%\"" + frame + " style=\"border-collapse:collapse;" +
               (FixedLayout ? "table-layout: fixed;" : "") + border + "\">");
    else if (variant == 1)
      b->Write("<table width=\"100%\"" + frame + " style=\"border-collapse:collapse;" + border + "\">");
    else
      b->Write("<table  width=\"100%\"" + frame + " style=\"border-collapse:collapse;" + border + ";\">");
  } else {
    std::string extra = variant == 1 ? "border:outset;border-left-color:white;border-top-color:white;"
                                       "border-right-color:#EEEEEE;border-bottom-color:#EEEEEE;"
                                     : "";
    if (FitHeight)
      b->BeginFitHeightArea(23, BorderWidth, false, extra);
    else
      b->BeginTable(23, BorderWidth, -100, extra);
  }
  WriteHeader();
  if (variant == 2) EmitDropZoneRow(drop_node, page_code, parameter, DropZonePosts);
  WriteRows(variant == 1);
  WriteTitleBar();
  WriteGroupedRows();
  WriteTrailer();
  if (bordered)
    b->Write("</table>");
  else
    b->EndTable();
}

void THTMLGrid::ResolvePageSize() {
  THTMLBuffer* b = PageBuffer();
  std::string gc = "GC_" + ElementId();
  // Example: a screen height of 800 with column header and title bar leaves 800 - 75 = 725, and at
  // row height 26 that is 27 rows, or 26 with the search bar. A negative PageSize lowers the
  // result: -3 gives 24 instead of 27. The result is kept in the session.
  if (PageSize < 1 && b->ScreenHeight > 0 && RowHeight != 0 && ActorCall() == nullptr) {
    int32_t room = b->ScreenHeight - (25 + 22 * ShowColumnHeader + 28 * ShowTitleBar);
    PageSize += std::clamp<int32_t>(room, 50, 5000) / RowHeight;
    if (ShowSearchBar && PageSize > 1) --PageSize;
    b->SetSessionVarInt(gc, PageSize);
  }
  // Used when the automatic size could not be worked out, for instance without a known screen
  // height: the last size from the session, or 20 rows.
  if (PageSize < 1) PageSize = b->GetSessionVarInt(gc, 20);
}

void THTMLGrid::WriteHeader() {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr) return;
  // Comes before the check for columns, because WriteRows relies on the page size even when no
  // header is written.
  ResolvePageSize();
  if (ColumnCount == 0 || Node() == nullptr) return;
  b->Write("<colgroup>");
  for (int i = 0; i < ColumnCount; ++i)
    b->Write("<col" + WidthAttribute(static_cast<int16_t>(Columns[i].Width)) +
             AlignAttribute(Columns[i].Align) + ">");
  b->Write("</colgroup>");
  if (ShowSearchBar) WriteSearchBar();
  if (ShowColumnHeader) WriteColumnHeaderRow();
}

void THTMLGrid::WriteSearchBar() {
  THTMLBuffer* b = PageBuffer();
  std::string text = SearchText();
  b->Write("<tr " + TextStyleAttribute(Style, false) + ">");
  b->Write("<TD colspan=\"" + std::to_string(ColumnCount) +
           "\" style=\"height:25px;line-height:25px;text-align:right;background:url('" +
           SkinPictureUrl(kSkinVGris) + "')\">");
  b->Write("<div style=\"width:160px;height:21px;margin:2px;padding:0;background:url('");
  EscapeOnto(*b, MakePageUrl(LibFileUrl(kPicSearchBox)), kEscapeHtmlAttribute);
  b->Write("') no-repeat;position:relative;float:right;\">");
  b->Write("\r<input type=\"text\" style=\"" + CurrentInputStyle(0) +
           "position:absolute;left:24px;top:1px;width:100px;height:19px;line-height:19px;outline:none;"
           "margin:0;padding:0;font-size:12px;color:#000000;background-color:transparent;border:0px;\"");
  b->Write(" name=\"");
  EscapeOnto(*b, SearchName, kEscapeHtmlAttribute);
  b->Write("\"");
  if (!text.empty()) {
    b->Write(" value=\"");
    EscapeOnto(*b, text, kEscapeHtmlAttribute);
    b->Write("\"");
  }
  b->Write("onkeypress=\"if(event.which == 13){ event.preventDefault(); this.getForm().submit(); }\">");
  // The clear button appears only while a search text is stored; the search button is there in
  // both cases.
  if (!text.empty())
    WriteLibImageButtonAt(*b, "", kGridButtonClearSearch, kPicSearchClear, kTextCancel, 125, 4, 13, 13);
  WriteLibImageButtonAt(*b, "", kGridButtonSearch, kPicSearchEnable, kTextEnable, 141, 4, 13, 13);
  b->Write("</div>");
  b->WriteEscaped(GetText(kTextSearchColumns) + ": " + SearchColumnsText);
  b->Write("</td></tr>");
}

void THTMLGrid::WriteColumnHeaderRow() {
  THTMLBuffer* b = PageBuffer();
  // Works on a copy, so the rows that follow keep their own style. The font grows by a third in
  // whole numbers: size 8 becomes 32 / 3 = 10.
  TTextStyle head = Style;
  if (head.FontSize != 0) head.FontSize = static_cast<int16_t>(head.FontSize * 4 / 3);
  head.FontStyle |= 1;
  head.BackColor = Style.ShadowColor;
  b->Write("<tr style=\"padding:0 2px;" + BuildTextStyle(head, false) + "\">");
  for (int i = 1; i <= ColumnCount; ++i) {
    b->Write("<TD style=\"");
    if (UseSkinBackground) b->Write("background-image:url(" + SkinPictureUrl(kSkinVGris) + ");");
    if (!AlignName(Columns[i - 1].Align).empty())
      b->Write("text-align:" + AlignName(Columns[i - 1].Align) + ";");
    b->Write("\">");
    WriteColumnHeader(i);
    b->Write("</td>");
  }
  b->Write("</tr>");
}

// Reads the current query, so callers put their parameter in before the call and restore the query
// afterwards. It needs a page buffer.
std::string THTMLGrid::PageUrl() const {
  THTMLBuffer* b = PageBuffer();
  return b->NodeUrlWithParams(Node(), b->PageCode, b->Query);
}

void THTMLGrid::WriteColumnHeader(int index) {
  THTMLBuffer* b = PageBuffer();
  const TGridColumn& c = Columns[index - 1];
  if (NoSortLinks || !c.Sortable || ReadOnly()) {
    if (!c.Caption.empty()) b->WriteEscaped(c.Caption);
    return;
  }
  std::string saved = b->Query;
  // The link turns the current direction round, for the other columns too: while the list is
  // sorted ascending by 3, the link of column 5 carries -5. The query is changed only for this one
  // link and put back below.
  b->SetParamInt("FieldOrder", SortDescending ? c.Id : -c.Id);
  int32_t marker = 0;
  if (c.Id == SortColumn) marker = SortDescending ? kPicSortDescending : kPicSortAscending;
  b->WriteLink(PageUrl(), c.Caption, 0, false, 0, marker, "");
  b->Query = saved;
}

// The drop row takes a place like an item, so 20 items with a drop row make 21 rows and need two
// pages of 20.
int32_t THTMLGrid::CountedRows() const {
  return ItemCount() + (DropRowCaption != 0 ? 1 : 0);
}

// Rows count from 1 and pages from 0: page 2 with 20 rows shows rows 41 to 60. Without a title bar
// there is no pager, so the first PageSize rows are shown whatever Page says; a size of 0 shows
// all rows.
bool THTMLGrid::RowOnPage(int32_t row) const {
  if (ShowTitleBar && PageSize > 0) {
    int32_t first = PageSize * Page + 1;
    return first <= row && row < first + PageSize;
  }
  return PageSize == 0 || row <= PageSize;
}

void THTMLGrid::WriteRows(bool flag) {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr || !has_items_) return;
  int32_t n = CountedRows();
  // The list may have become shorter since the page was stored. With 45 rows and a size of 20 the
  // last page is 44 / 20 = 2, so page 5 becomes 2 and is saved. The lower limit of 0 covers an
  // empty list with one row per page, where the division gives -1.
  if (PageSize != 0 && (n - 1) / PageSize < Page) {
    Page = std::max<int32_t>(0, (n - 1) / PageSize);
    b->SetSessionVarInt(PageParam, Page);
  }
  int32_t row = 0;
  if (DropRowCaption != 0) {
    // The drop row is written on the first page only but counted on every page; otherwise the
    // items on later pages would shift by one.
    row = 1;
    if (Page == 0) {
      b->Write("<tr bgcolor=");
      EscapeOnto(*b, SkinValueText(kSkinGrisBack), kEscapeHtmlAttribute);
      b->Write(b->FontStyleAttribute);
      b->Write(">");
      EmitPictureChooserRow(0, 1, Node(), DropRowCaption);
      b->Write("</tr>");
    }
  }
  int32_t index = 0;
  // row decides the page, while index numbers the items alone: after a drop row the first item has
  // row 2 and index 1. With CustomRows every item is handed over, so the override deals with
  // paging itself.
  for (TObjQueue* item : items_) {
    ++row;
    ++index;
    if (CustomRows)
      WriteItemRowCustom(item);
    else if (RowOnPage(row))
      WriteItemCells(item, index, flag);
  }
  if (!b->SmallScreen)
    b->Write("<tr style=\"height: 100%;\"><TD colspan=\"" + std::to_string(ColumnCount) + "\"></TD></tr>");
}

void THTMLGrid::WriteItemCells(TObjQueue*, int32_t, bool) {}

// Without an actor call the font size comes from SmallRows, not from Style. With one, Style is
// used unchanged and the colour is ignored. Only the opening tag is returned, so the code that
// writes the cells also closes the row.
std::string THTMLGrid::RowStyle(bool with_colour, int32_t colour) const {
  TTextStyle s = Style;
  if (ActorCall() == nullptr) {
    s.FontSize = SmallRows ? 10 : 12;
    if (BoldRows) s.FontStyle |= 1;
    if (with_colour) s.BackColor = colour;
  }
  return "\r<tr border=\"1\"  style=\"padding:0 2px;" + BuildTextStyle(s, false) + "\">";
}

void THTMLGrid::BeginStyledRow() {
  if (THTMLBuffer* b = PageBuffer()) b->Write(RowStyle(false, 0));
}

void THTMLGrid::BeginItemRow(int32_t colour) {
  if (THTMLBuffer* b = PageBuffer()) b->Write(RowStyle(true, colour));
}

// ---- title bar and pager

void THTMLGrid::WriteTitleBar() {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr || !ShowTitleBar || Node() == nullptr) return;
  TTextStyle bar = Style;
  bar.BackColor = Style.ShadowColor;
  b->Write("\r<tr WPrint=\"H\"><td align=\"center\" colspan=" + std::to_string(ColumnCount) +
           " height=\"5px\"" + TextStyleAttribute(bar, false));
  if (UseSkinBackground)
    b->Write(" background=\"" + SkinPictureUrl(kSkinVGris) + "\">\r");
  else
    b->Write(">\r");
  b->Write("<table><tr>");
  // Called inside an open table row, so an override has to write complete cells.
  WriteTitleExtras();
  int32_t n = CountedRows();
  if (!CustomRows && n > 0) {
    // This is the number of the last page, counted from 0: 40 rows of 20 give 39 / 20 = 1, so two
    // pages. With a single page or custom rows there is no pager.
    int32_t last = PageSize < 1 ? 0 : (n - 1) / PageSize;
    if (last > 0) WritePager(last);
  }
  b->Write("</tr></table></td></tr>");
}

// Page numbers count from 0 in the links and option values and from 1 in the shown text. The
// limits keep the target in range even for an inactive button: on page 0 the previous page works
// out as 0, not -1.
void THTMLGrid::WritePager(int32_t last) {
  THTMLBuffer* b = PageBuffer();
  const std::string font = "<Font style=\"color: #000000; font-size: 13px; font-weight:Bold;\">";
  WritePagerButton(kPicFirst, 0, Page > 0);
  WritePagerButton(kPicPrevious, std::clamp<int32_t>(Page - 1, 0, last), Page > 0);
  b->Write("<td>" + font);
  b->WriteEscaped(GetText(kTextPage));
  b->Write("</Font></td><td>");
  int16_t width = last <= 9 ? 40 : last <= 99 ? 50 : last <= 999 ? 55 : 60;
  WriteNavigationSelect(PageParam, width, !ReadOnly());
  for (int32_t p = 0; p <= last; ++p) b->AddOption(std::to_string(p), std::to_string(p + 1), p == Page, "");
  b->EndSelect();
  b->Write("</td><td>" + font + "/ " + std::to_string(last + 1) + "</Font></td>");
  WritePagerButton(kPicNext, std::clamp<int32_t>(Page + 1, 0, last), Page < last);
  WritePagerButton(kPicLast, last, Page < last);
}

// The page number is in the query only while the link is built. Removing it afterwards restores
// the state left by the constructor, so other links do not pick it up. An inactive button writes a
// blank picture in its cell.
void THTMLGrid::WritePagerButton(int32_t picture, int32_t page, bool active) {
  THTMLBuffer* b = PageBuffer();
  b->Write("<td>");
  b->SetParamInt(PageParam, page);
  if (active && !ReadOnly())
    b->WriteLink(PageUrl(), "", 0, false, 0, picture, "");
  else
    b->WriteLibImage(kPicBlank, "");
  b->Write("</td>");
  b->RemoveParam(PageParam);
}

// Only opens the select; the caller adds the options and calls EndSelect. A new choice loads the
// page again with the parameter set to the chosen value.
void THTMLGrid::WriteNavigationSelect(std::string_view parameter, int16_t width, bool enabled) {
  THTMLBuffer* b = PageBuffer();
  b->Write("<select");
  if (!enabled) b->Write(" disabled");
  // The font call is needed only for its declarations, so both font fields are saved and put back,
  // and the text after the select keeps the page's font.
  std::string saved_attribute = b->FontStyleAttribute, saved_declarations = b->FontStyleDeclarations;
  b->WriteFontStyleAttribute(9, 1, true, false, false);
  b->Write(" style=\"" + b->FontStyleDeclarations);
  b->FontStyleAttribute = saved_attribute;
  b->FontStyleDeclarations = saved_declarations;
  if (width != 0) b->Write("width:" + std::to_string(width) + "px;");
  b->Write("\" size=\"1\"");
  std::string kept;
  bool had = b->GetParam(parameter, kept);
  // The old value has to be out of the query before PageUrl is called, since the script adds the
  // parameter itself with the new value. It is put back below if it was there.
  b->RemoveParam(parameter);
  std::string url = PageUrl();
  if (b->Query.empty()) url += "?";
  b->Write(" onChange=\"self.location.href='" + ScriptUrlAttribute(url + std::string(parameter)) +
           "='+this.value;\"");
  if (had) b->SetParam(parameter, kept);
  b->Write(">");
}

// ---- group filter bar

bool THTMLGrid::WriteGroupLevel(int level, std::string& prefix, std::string& back, size_t& start,
                                size_t& end) {
  THTMLBuffer* b = PageBuffer();
  uint32_t mark = b->Size();
  WriteNavigationSelect(GroupParam, 0, true);
  // "..." leads back up by one level. For path "A.B" it carries an empty path in the first select
  // and "A" in the second; afterwards back becomes "A" and then "A.B".
  b->AddOption(back, "...", false, "");
  back = prefix;
  std::string wanted = GetField(GroupPath, level, GroupSeparator);
  std::string previous;
  bool any = false, selected_open = false;
  size_t new_start = start, new_end = end;
  for (size_t i = start; i <= end && i < filtered_.size(); ++i) {
    std::string key = ItemTextKey(filtered_[i], GroupColumn);
    std::string field = GetField(key, level, GroupSeparator);
    // Keys that end above this level have no field here and are skipped. Comparing with the
    // previous field alone removes the duplicates, because the items are sorted by group key.
    if (field.empty() || (any && SameText(field, previous))) continue;
    // The first different group ends the chosen one. With keys A.1, A.2, B.1 and C.1 and B chosen,
    // the range becomes 2 to 2; if the chosen group is the last, the old end stays.
    if (selected_open) {
      new_end = i - 1;
      selected_open = false;
    }
    bool selected = SameText(field, wanted);
    if (selected) {
      new_start = i;
      selected_open = true;
    }
    b->AddOption(prefix + field, field, selected, "");
    previous = field;
    any = true;
  }
  if (!any) {
    // No group was found at this level, so the select already begun is cut off the page buffer
    // again.
    b->SetSize(mark);
    return false;
  }
  b->EndSelect();
  start = new_start;
  end = new_end;
  back += wanted;
  return true;
}

void THTMLGrid::WriteGroupedRows() {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr) return;
  // Done even when no group bar follows, so that links written after the grid do not carry the
  // group path.
  b->RemoveParam(GroupParam);
  if (!GroupFilterEnabled || GroupColumn == 0 || !has_filtered_) return;
  b->Write("<tr><TD align=left colspan=" + std::to_string(ColumnCount) + ">");
  if (int i = FilterableColumnIndex(GroupColumn)) {
    b->WriteEscaped(Columns[i - 1].Caption);
    b->Write("&nbsp;&nbsp;&nbsp;&nbsp;");
  }
  int levels = GroupPath.empty() ? 0 : FieldCount(GroupPath, GroupSeparator) + 1;
  std::string prefix, back;
  size_t start = 0, end = filtered_.empty() ? 0 : filtered_.size() - 1;
  for (int k = 1; !filtered_.empty(); ++k) {
    // The level is written before the count is checked, so an empty path, with levels 0, still
    // gets its first select.
    if (!WriteGroupLevel(k, prefix, back, start, end) || k >= levels) break;
    prefix = back + GroupSeparator;
    // When the path matches no item, deeper levels would have nothing to offer; the loop stops and
    // the path is shown in brackets instead.
    if (GroupEmpty) break;
  }
  if (GroupEmpty) b->WriteEscaped(" (" + GroupPath + ")");
  b->Write("</td></tr>");
}
