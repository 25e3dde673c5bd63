// The registry's status list of 1,000 analog points on one page, with their sprites (a third each as a bar
// graph, a tank and a meter) and, for comparison, with the sprites switched off (the status text only):
// the time to build the page and its size.
#include <benchmark/benchmark.h>

#include <string>

#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/points/local_points.h"
#include "resources/resource_grids.h"
#include "resources/sprite_analog.h"
#include "testing/resources.h"

namespace {

constexpr int kPoints = 1000;

// 1,000 analog points 0..100 with thresholds 30 and 70, forced to values across the scale.
struct TSpriteGrid {
  explicit TSpriteGrid(bool sprites) {
    Rig.RunSeconds(4);
    const int8_t kinds[] = {kSpriteAnaBargraph, kSpriteAnaTank, kSpriteAnaMeter};
    for (int i = 0; i < kPoints; ++i) {
      TNodRess* r = Rig.AddResource("A" + std::to_string(i), nullptr, ClassTNodRessAnalog);
      SetChildDouble(*r, kBasicAnaMaxLimit, 100);
      SetChildDouble(*r, kBasicAnaWMin, 30);
      SetChildDouble(*r, kBasicAnaWMax, 70);
      SetChildDouble(*r, kBasicAnaManualVal, i % 101);
      SetChildSmall(*r, kBasicAnaManual, 1);
      if (sprites) {
        SetChildSmall(*r->Sprite(), kSpriteVAnaValue, kinds[i % 3]);
      } else {
        SetChildBoolean(*r, kRessSpriteEnabled, false);
      }
    }
    Rig.RunSeconds(1);
  }
  TResourceRig Rig;
};

void RenderGrid(benchmark::State& state, bool sprites) {
  TSpriteGrid grid_tree(sprites);
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  TRessListOptions options;
  options.IncludeFaulty = true;
  AttribSetFill(options.ViewGroups);
  size_t bytes = 0;
  for (auto _ : state) {
    page.Clear(true);
    THTMLGridRessource grid(&grid_tree.Rig.Registry(), nullptr, kPoints, options);
    grid.Prepare();
    grid.Render();
    bytes = page.Size();
    benchmark::DoNotOptimize(page.Data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_row"] = static_cast<double>(bytes) / kPoints;
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BmResourceGrid1000Sprites(benchmark::State& state) {
  RenderGrid(state, true);
}
BENCHMARK(BmResourceGrid1000Sprites)->Unit(benchmark::kMillisecond);

void BmResourceGrid1000StatusTexts(benchmark::State& state) {
  RenderGrid(state, false);
}
BENCHMARK(BmResourceGrid1000StatusTexts)->Unit(benchmark::kMillisecond);

}  // namespace
