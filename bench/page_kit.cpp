// Building a node property page with the page kit: a header form, a two-column table of 100 child rows
// (text inputs and italic values), a tab bar and the page end, rendered into one page buffer per iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/fields.h"
#include "kit/grid.h"
#include "kit/page_kit.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"

namespace {

void BmPropertyPage100Rows(benchmark::State& state) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* dev = TNod::Create(ClassTNodFolder, "Device", top);
  for (int i = 1; i <= 100; ++i) {
    TNod* n = TNod::Create(i % 2 ? ClassTNodVarString : ClassTNodVarLong, "P" + std::to_string(i), dev);
    n->SetId(i);
    n->SetFlags(i % 3 ? 0xB7 : 0x97);
    SetAsText(*n, "value <" + std::to_string(i) + ">");
  }
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  size_t bytes = 0;
  for (auto _ : state) {
    page.Clear(true);
    page.CurrentNode = dev;
    page.WritePermission = true;
    page.BeginHeaderForm("Device", 4201, dev, 0, HeaderButtons({8, 13, 15, 19}), true);
    page.BeginTabBar();
    page.WriteTab("General", dev, 0, "", 0);
    page.WriteTab("Network", dev, 1, "", 0);
    page.EndTabBarBeginTable(200);
    for (int i = 1; i <= 100; ++i) page.WriteChildRow("Property " + std::to_string(i), i);
    page.EndTable();
    page.EndPage();
    bytes = page.Size();
    benchmark::DoNotOptimize(page.Data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 100);
  top->Destroy();
}
BENCHMARK(BmPropertyPage100Rows);

// A list page of 1,000 child nodes: the grid collects them, sorts them by name descending ("FieldOrder=-1")
// and writes one page of 20 rows with the pager.
class TBenchGrid : public THTMLGrid {
 public:
  explicit TBenchGrid(TNod* node) : THTMLGrid(node, nullptr, 20, false, 0, 0) {
    AddColumn(-60, 1, "Name", true, false, 1);
    AddColumn(-40, 1, "Value", true, false, 2);
  }
  void FillItems() override {
    SetCapacity(1000);
    for (TNod* n = Node()->FirstChild(); n != nullptr; n = n->NextSibling()) AddItem(n);
  }
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t) override {
    return CompareTextLocale(static_cast<TNod*>(a)->GetName(), static_cast<TNod*>(b)->GetName());
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* n = static_cast<TNod*>(item);
    BeginStyledRow();
    PageBuffer()->WriteTextCell(n->GetName(), false);
    PageBuffer()->WriteTextCell(GetAsText(*n), false);
    PageBuffer()->Write("</tr>");
  }
};

void BmGridPage1000Items(benchmark::State& state) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  TNod* list = TNod::Create(ClassTNodFolder, "List", top);
  for (int i = 1; i <= 1000; ++i) {
    TNod* n = TNod::Create(ClassTNodVarString, "Item" + std::to_string((i * 7919) % 1000), list);
    SetAsText(*n, "value " + std::to_string(i));
  }
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  size_t bytes = 0;
  for (auto _ : state) {
    page.Clear(true);
    page.CurrentNode = list;
    page.Query = "FieldOrder=-1&";
    auto* grid = new TBenchGrid(list);  // freed by the page end
    grid->Prepare();
    page.BeginHeaderForm("List", 4201, list, 0, HeaderButtons({8}), true);
    grid->Render();
    page.EndPage();
    bytes = page.Size();
    benchmark::DoNotOptimize(page.Data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 1000);
  top->Destroy();
}
BENCHMARK(BmGridPage1000Items);

}  // namespace
