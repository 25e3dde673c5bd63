// THTMLGridAbstract and THTMLGrid: the list controls of the web pages. A page grid derives from THTMLGrid,
// declares its columns in its constructor and overrides FillItems (the items, filtered by the search text)
// and WriteItemCells (one row per item); the base sorts, filters by group, pages and writes the header, the
// title bar with the pager and the group filter bar.
//
// The one calling order of every page (one request):
//   auto* grid = new TMyGrid(node, ...);   // Create + AddColumn per column; owned by the current page
//   grid->ReadPostedFilter();              // optional: the search bar
//   ... the page's own posted actions ...
//   page.Clear(false); grid->Prepare();    // FillItems, FilterItems, SortItems
//   page.BeginHeaderForm(...); grid->Render(); page.EndPage();   // the page frees the grid
//
// State between requests lives in the query and the session: "GP_<id>" page (parameter wins and is kept),
// "GF_<id>" group path, "GC_<id>" automatic page size, "FieldOrder" signed sort column, "GS_<id>" search
// text (posted, kept in the session; "BP_10" clears it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/object_queue.h"
#include "kit/html_control.h"
#include "kit/text_style.h"

class TBuffer;
class TNodPropGridPref;

// Pictures of the grid (embedded GIF files).
enum : int32_t {
  kPicSortDescending = 11650,
  kPicSortAscending = 11574,
  kPicSearchBox = 238669,
  kPicSearchClear = 239016,
  kPicSearchEnable = 239128,
  kPicBlank = 5844,
};

// Posted buttons of the search box.
constexpr int kGridButtonClearSearch = 10;
constexpr int kGridButtonSearch = 12;
constexpr int kGridMaxColumns = 30;

// Text of the search bar.
constexpr int32_t kTextSearchColumns = 934000;  // "La recherche s'effectue sur les colonnes"

// Column alignments.
enum : uint8_t { kAlignNone = 0, kAlignLeft = 1, kAlignCenter = 2, kAlignRight = 3, kAlignJustify = 4 };

// Items that are numbers rather than objects (journal event ids, table entries): the number rides as the
// item pointer, which the grid never follows.
TObjQueue* GridNumberItem(int32_t n);
int32_t GridItemNumber(const TObjQueue* item);

struct TGridColumn {
  int32_t Width = 0;  // n > 1 pixels, 1 or negative: percent, 0 none
  uint8_t Align = 0;
  std::string Caption;  // at most 31 characters
  bool Sortable = false;
  bool Filterable = false;
  int32_t Id = 0;
};

class THTMLGridAbstract : public THTMLControl {
 public:
  THTMLGridAbstract(TNod* node, TActorCall* call) : THTMLControl(node, call) {}

  void Render() override;
  virtual void WriteHeader() {}
  virtual void WriteRows(bool flag) { (void)flag; }
  virtual void WriteTitleBar() {}
  virtual void CreateItemList() { has_items_ = true; }
  virtual int32_t ItemCount() const { return static_cast<int32_t>(items_.size()); }
  virtual void Prepare() {}

  void AddItem(TObjQueue* item);
  void AddItems(const std::vector<TObjQueue*>& items);
  void SetCapacity(int32_t n);
  bool HasItemList() const { return has_items_; }
  const std::vector<TObjQueue*>& Items() const { return items_; }

 protected:
  std::vector<TObjQueue*> items_;
  bool has_items_ = false;
};

class THTMLGrid : public THTMLGridAbstract {
 public:
  THTMLGrid(TNod* node, TActorCall* call, int32_t page_size, bool no_sort_links, int32_t default_sort,
            int32_t group_column);

  // ---- the subclass contract (slots of the base, in their order)
  void Render() override;
  void WriteHeader() override;
  void WriteRows(bool flag) override;
  void WriteTitleBar() override;
  void Prepare() override;
  // 0 equal or unordered, 1 a after b, 2 a before b.
  virtual int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id);
  virtual int CompareItemKeys(TObjQueue* a, TObjQueue* b, int32_t column_id);
  virtual void FillItems() {}
  virtual void FilterItems();
  virtual void SortItems();
  virtual void WriteTitleExtras() {}
  virtual void WriteColumnHeader(int index);
  virtual void WriteItemCells(TObjQueue* item, int32_t index, bool flag);
  virtual void WriteItemRowCustom(TObjQueue* item) { (void)item; }
  virtual void WriteTrailer() {}
  virtual void BeginItemRow(int32_t colour);
  virtual std::string ItemTextKey(TObjQueue* item, int32_t column_id);
  virtual void AddColumnById(int32_t column) { (void)column; }
  virtual void ExportText(TBuffer& target) { (void)target; }

  // ---- building
  void AddColumn(int32_t width, uint8_t align, std::string_view caption, bool sortable, bool filterable,
                 int32_t id);
  bool GetColumn(int index, TGridColumn& out) const;
  int SortableColumnIndex(int32_t id) const;
  int FilterableColumnIndex(int32_t id) const;
  void ReadPostedFilter();
  void ApplyColumnPrefs(const TNodPropGridPref& prefs);
  void BeginStyledRow();
  void RenderOutset();
  void RenderStyled(TNod* drop_node, int32_t page_code, std::string_view parameter);
  // The search text kept for this grid (empty when none).
  std::string SearchText() const;
  bool RowOnPage(int32_t row) const;

  TTextStyle Style;
  bool UseSkinBackground = true;
  bool FixedLayout = false;
  bool ShowColumnHeader = true;
  bool ShowTitleBar = true;
  bool GroupFilterEnabled = true;
  bool ShowSearchBar = false;
  std::string SearchName;
  std::string ExtraText;
  std::string SearchColumnsText;  // names of the searched columns (shown escaped)
  int32_t PageSize = 0;
  int32_t DropRowCaption = 0;
  bool DropZonePosts = false;  // the drop zone of RenderStyled sends its drop by a POST
  int16_t RowHeight = 26;
  int16_t BorderWidth = 1;
  bool CustomRows = false;
  TGridColumn Columns[kGridMaxColumns];
  uint8_t ColumnCount = 0;
  int32_t Page = 0;
  std::string PageParam;
  std::string GroupParam;
  int32_t SortColumn = 0;
  bool SortDescending = false;
  bool NoSortLinks = false;
  int32_t GroupColumn = 0;
  char GroupSeparator = '.';
  std::string GroupPath;
  bool GroupEmpty = false;
  bool FitHeight = true;
  bool SmallRows = false, BoldRows = false;

 protected:
  // An actor-call record whose read-only byte is set: no sort, pager or item links.
  bool ReadOnly() const;
  void ResolvePageSize();
  void WriteSearchBar();
  void WriteColumnHeaderRow();
  void WritePager(int32_t last);
  void WritePagerButton(int32_t picture, int32_t page, bool active);
  void WriteNavigationSelect(std::string_view parameter, int16_t width, bool enabled);
  void WriteGroupedRows();
  bool WriteGroupLevel(int level, std::string& prefix, std::string& back, size_t& start, size_t& end);
  void RenderWith(int variant, TNod* drop_node, int32_t page_code, std::string_view parameter);
  int32_t CountedRows() const;
  std::string RowStyle(bool with_colour, int32_t colour) const;
  std::string PageUrl() const;

  std::vector<TObjQueue*> filtered_;
  bool has_filtered_ = false;
};
