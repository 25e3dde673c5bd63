// Building a node property page with the page kit: a header form, a two-column table of 100 child rows
// (text inputs and italic values), a tab bar and the page end, rendered into one page buffer per iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "web/kit/page_kit.h"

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

}  // namespace
