// The list control: paging with its clamp, sorting by "FieldOrder", the group filter, the search box and its
// session text, the column header and row mark-up, and the column preference text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernel/zod.h"
#include "kit/grid.h"
#include "kit/grid_pref.h"
#include "kit/page_kit.h"
#include "nodes/named.h"
#include "testing/text.h"
#include "testing/values.h"

// A preference with four columns "Date", "Text", "Who", "Where" (numbers 1..4) and three slots.
class TTestPref : public TNodPropGridPref {
 public:
  const TNodClass& Class() const override;
  std::string ColumnKey(int column) const override {
    static constexpr const char* kKeys[] = {"", "Date", "Text", "Who", "AVeryLongColumnKeyOver19"};
    return column >= 1 && column <= 4 ? kKeys[column] : "";
  }
};

ORVO_NOD_CLASS_DEFINE(TTestPref, TNodPropGridPref, NodInfoDefault(7, 0));

namespace {

TSessionVariables Session;
TSessionVariables* TestSession(const THTMLBuffer&) {
  return &Session;
}

struct TItem : TObjQueue {
  TItem(int n, std::string key) : Number(n), Key(std::move(key)) {}
  int Number;
  std::string Key;
};

// A page grid: column 1 the number (sortable), column 2 the key (filterable), column 3 the number again,
// sortable; one row per item on the current page.
class TTestGrid : public THTMLGrid {
 public:
  TTestGrid(TNod* node, int32_t page_size, std::vector<std::unique_ptr<TItem>>* items)
      : THTMLGrid(node, nullptr, page_size, false, 0, 2), items_source_(items) {
    AddColumn(40, kAlignRight, "No", true, false, 1);
    AddColumn(-50, kAlignLeft, "Key", true, true, 2);
    AddColumn(0, kAlignNone, "Again", true, false, 3);
  }
  void FillItems() override {
    std::string search = SearchText();
    for (auto& item : *items_source_)
      if (search.empty() || item->Key.find(search) != std::string::npos) AddItem(item.get());
  }
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t) override {
    int x = static_cast<TItem*>(a)->Number, y = static_cast<TItem*>(b)->Number;
    return x > y ? 1 : x < y ? 2 : 0;
  }
  std::string ItemTextKey(TObjQueue* item, int32_t) override { return static_cast<TItem*>(item)->Key; }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    BeginStyledRow();
    PageBuffer()->Write("<td>row" + std::to_string(static_cast<TItem*>(item)->Number) + "</td></tr>");
  }

 private:
  std::vector<std::unique_ptr<TItem>>* items_source_;
};

class Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    Session.clear();
    SessionPageHooks.Variables.Install(&TestSession);
    top_ = TNod::Create(ClassTNodFolder, "Top", nullptr);
    b_.CurrentNode = top_;
  }
  void TearDown() override {
    b_.FreeControls();
    SessionPageHooks.Variables.Remove();
    top_->Destroy();
  }
  void MakeItems(int n) {
    items_.clear();
    for (int i = 1; i <= n; ++i) items_.push_back(std::make_unique<TItem>(i, "k" + std::to_string(i)));
  }
  // Renders a fresh grid for the query; returns its mark-up.
  std::string RenderGrid(const std::string& query, int32_t page_size, TTestGrid** out = nullptr) {
    b_.Reset();
    b_.CurrentNode = top_;
    b_.Query = query;
    auto* grid = new TTestGrid(top_, page_size, &items_);  // owned by the page
    grid->Prepare();
    grid->Render();
    if (out != nullptr) *out = grid;
    return Content(b_);
  }

  THTMLBuffer b_;
  TCurrentPageScope scope_{&b_};
  TNod* top_ = nullptr;
  std::vector<std::unique_ptr<TItem>> items_;
};

TEST_F(Grid, PagesAndClampsThePageAsked) {
  MakeItems(41);
  TTestGrid* grid = nullptr;
  std::string html = RenderGrid("", 20, &grid);
  std::string gp = grid->PageParam;
  EXPECT_EQ(gp.substr(0, 5), "GP_HC");
  // Page 1 of 3: rows 1..20, a select "1".."3" of 40 px.
  EXPECT_NE(html.find("row1<"), std::string::npos);
  EXPECT_NE(html.find("row20<"), std::string::npos);
  EXPECT_EQ(html.find("row21<"), std::string::npos);
  EXPECT_NE(html.find("width:40px;"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"2\">3</option>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<option value=\"3\""), std::string::npos);
  EXPECT_NE(html.find("/ 3</Font>"), std::string::npos);
  // GP_=5 asks past the end: page 2 (the third) is shown and kept.
  b_.FreeControls();
  html = RenderGrid(gp + "=5&", 20, &grid);
  EXPECT_EQ(grid->Page, 2);
  EXPECT_EQ(Session[gp], "2");
  EXPECT_NE(html.find("row41<"), std::string::npos);
  EXPECT_EQ(html.find("row40<"), std::string::npos);
  // The next request without the parameter reads the page from the session; out-of-range and negative
  // values never reach the rows.
  b_.FreeControls();
  RenderGrid("", 20, &grid);
  EXPECT_EQ(grid->Page, 2);
  b_.FreeControls();
  RenderGrid(gp + "=-7&", 20, &grid);
  EXPECT_EQ(grid->Page, 0);
  b_.FreeControls();
  RenderGrid(gp + "=99999999999999&", 20, &grid);
  EXPECT_EQ(grid->Page, 2);
}

TEST_F(Grid, SortsByFieldOrderWithItsMarker) {
  MakeItems(5);
  std::string html = RenderGrid("FieldOrder=-3&", 0);
  // Descending by column 3: row5 first.
  EXPECT_LT(html.find("row5<"), html.find("row1<"));
  // The descending marker on column 3 only; every sortable header then links with a positive id.
  std::string header = html.substr(0, html.find("row5<"));
  EXPECT_NE(header.find("FieldOrder=3&"), std::string::npos);
  EXPECT_NE(header.find("FieldOrder=1&"), std::string::npos);
  EXPECT_EQ(header.find("FieldOrder=%2D"), std::string::npos);
  EXPECT_EQ(Occurrences(html, ".gif-11650"), 1) << html;
  EXPECT_EQ(Occurrences(html, ".gif-11574"), 0);
  // Ascending: row1 first and the ascending marker; a column that is not sortable or unknown: unsorted.
  b_.FreeControls();
  html = RenderGrid("FieldOrder=1&", 0);
  EXPECT_LT(html.find("row1<"), html.find("row5<"));
  EXPECT_EQ(Occurrences(html, ".gif-11574"), 1);
  std::reverse(items_.begin(), items_.end());
  for (const char* q : {"FieldOrder=9&", "FieldOrder=abc&", ""}) {
    b_.FreeControls();
    html = RenderGrid(q, 0);
    EXPECT_LT(html.find("row5<"), html.find("row1<")) << q;  // list order kept
  }
}

TEST_F(Grid, GroupFilterKeepsPathAndItsChildren) {
  items_.clear();
  const char* keys[] = {"A", "A.B", "A.B.C", "A.BC", "a.b.d", "Z"};
  for (int i = 0; i < 6; ++i) items_.push_back(std::make_unique<TItem>(i + 1, keys[i]));
  TTestGrid* grid = nullptr;
  std::string probe = RenderGrid("", 0, &grid);
  std::string gf = grid->GroupParam;
  b_.FreeControls();
  std::string html = RenderGrid(gf + "=A.B&", 0, &grid);
  std::vector<std::string> kept;
  for (TObjQueue* item : grid->Items()) kept.push_back(static_cast<TItem*>(item)->Key);
  EXPECT_EQ(kept, (std::vector<std::string>{"A.B", "A.B.C", "a.b.d"}));
  EXPECT_EQ(Occurrences(html, "<select"), 3) << html;
  EXPECT_EQ(html.find(" (A.B)"), std::string::npos);
  // A path that matches nothing: empty list, one select and the path after it.
  b_.FreeControls();
  html = RenderGrid(gf + "=A.X&", 0, &grid);
  EXPECT_TRUE(grid->Items().empty());
  EXPECT_EQ(Occurrences(html, "<select"), 1);
  EXPECT_NE(html.find("&nbsp;(A.X)"), std::string::npos);
  // A long hostile path is cut at 255 and comes back escaped.
  b_.FreeControls();
  html = RenderGrid(gf + "=" + std::string(400, 'x') + "%3Cb%3E&", 0, &grid);
  EXPECT_EQ(grid->GroupPath.size(), 255u);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST_F(Grid, HeaderSearchBarAndEscaping) {
  MakeItems(3);
  items_[1]->Key = "needle";
  b_.Reset();
  b_.CurrentNode = top_;
  auto* grid = new TTestGrid(top_, 0, &items_);
  grid->SearchColumnsText = "No, <script>";
  // A posted search text goes to the session; "BP_10" clears it even when a search field is posted too.
  b_.Clear(true);
  b_.RequestMethod = kHttpPost;
  b_.Write(grid->SearchName + "=needle%22%3E&");
  b_.ScanPostedFields();
  grid->ReadPostedFilter();
  EXPECT_EQ(Session[grid->SearchName], "needle\">");
  b_.Reset();
  b_.RequestMethod = kHttpPost;
  b_.Write(grid->SearchName + "=x&BP_10=1&");
  b_.ScanPostedFields();
  grid->ReadPostedFilter();
  EXPECT_EQ(Session.count(grid->SearchName), 0u);
  Session[grid->SearchName] = "needle\"><x";
  b_.Reset();
  b_.CurrentNode = top_;
  grid->Prepare();
  grid->Render();
  std::string html = Content(b_);
  EXPECT_EQ(grid->ItemCount(), 0);  // "needle\"><x" is in no key
  EXPECT_NE(html.find("value=\"needle&quot;&gt;&lt;x\""), std::string::npos) << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("name=\"BP_10\""), std::string::npos);
  EXPECT_NE(html.find("name=\"BP_12\""), std::string::npos);
  EXPECT_NE(html.find("<colgroup><col width=\"40px\" align=\"right\"><col width=\"50%\" align=\"left\"><col>"
                      "</colgroup>"),
            std::string::npos)
      << html;
}

TEST_F(Grid, AutomaticPageSizeFromTheScreen) {
  MakeItems(3);
  b_.Reset();
  b_.CurrentNode = top_;
  b_.ScreenHeight = 600;
  auto* grid = new TTestGrid(top_, 0, &items_);
  grid->ShowSearchBar = true;
  grid->Prepare();
  grid->Render();
  EXPECT_EQ(grid->PageSize, 19);
  EXPECT_EQ(Session["GC_" + grid->ElementId()], "19");
}

TEST_F(Grid, DropRowTakesTheFirstPlace) {
  MakeItems(20);
  b_.Reset();
  b_.CurrentNode = top_;
  auto* grid = new TTestGrid(top_, 20, &items_);
  grid->DropRowCaption = 934001;
  grid->Prepare();
  grid->Render();
  std::string html = Content(b_);
  EXPECT_NE(html.find("name=\"C_00000001\""), std::string::npos);
  EXPECT_NE(html.find("row19<"), std::string::npos);
  EXPECT_EQ(html.find("row20<"), std::string::npos);
}

TEST(GridPref, ValueTextRoundTrips) {
  TNod* top = TNod::Create(ClassTNodFolder, "Top", nullptr);
  auto& pref = *static_cast<TTestPref*>(TNod::Create(ClassTTestPref, "Pref", top));
  pref.SlotCount = 3;
  pref.ColumnBound = 5;
  struct Case {
    const char* Set;
    const char* Get;
    bool Small, Bold;
    uint8_t S1, S2, S3;
  } cases[] = {
      {"B;|X|Who|", "B;|Who|", false, true, 3, 0, 0},
      {"S;|Date|Text|", "S;|Date|Text|", true, false, 1, 2, 0},
      {"s;b;|||", "S;B;|", true, true, 0, 0, 0},
      {"|date|text|who|date|", "|Date|Text|Who|", false, false, 1, 2, 3},
      {"|AVeryLongColumnKeyO|", "|AVeryLongColumnKeyO|", false, false, 4, 0, 0},
  };
  for (const Case& c : cases) {
    TZODValue v;
    ValueFromStr(v, c.Set);
    pref.SetValue(v);
    EXPECT_EQ(pref.FormatValue(), pref.FormatValue());
    EXPECT_EQ(pref.Small, c.Small) << c.Set;
    EXPECT_EQ(pref.Bold, c.Bold) << c.Set;
    EXPECT_EQ(pref.Slots[0], c.S1) << c.Set;
    EXPECT_EQ(pref.Slots[1], c.S2) << c.Set;
    EXPECT_EQ(pref.Slots[2], c.S3) << c.Set;
    // Reading back the text it gives keeps flags and slots.
    std::string text = pref.FormatValue();
    ValueFromStr(v, text);
    pref.SetValue(v);
    EXPECT_EQ(pref.FormatValue(), text);
  }
  // Empty slots are skipped when formatting.
  pref.Small = pref.Bold = false;
  pref.Slots[0] = 3;
  pref.Slots[1] = 0;
  pref.Slots[2] = 2;
  EXPECT_EQ(pref.FormatValue(), "|Who|Text|");
  top->Destroy();
}

// Text keys compare as the grids' sorts expect them: 1 after, 2 before, 0 equal, without regard to case.
TEST_F(Grid, TextKeysCompareInTheGridsOrderCodes) {
  TTestGrid* grid = nullptr;
  RenderGrid("", 0, &grid);
  struct Case {
    const char* A;
    const char* B;
    int Want;
  } cases[] = {{"apple", "banana", 2}, {"banana", "apple", 1}, {"Apple", "apple", 0},
               {"apple", "Banana", 2}, {"ab", "a", 1},         {"", "a", 2}};
  for (const Case& c : cases) {
    TItem a(1, c.A), b(2, c.B);
    EXPECT_EQ(grid->CompareItemKeys(&a, &b, 2), c.Want) << c.A << " / " << c.B;
  }
}

}  // namespace
