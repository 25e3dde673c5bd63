// The schematic diagram of a resource of 60 blocks with 39 inputs and 39 outputs each, every block's
// inputs linked to the previous block's outputs: writing the editor page (all object calls with their pin
// records) and applying the post of the whole diagram as the browser sends it (every block moved by one
// cell, every link kept). Reported: time per page and per post.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/function_block.h"
#include "resources/pins.h"
#include "resources/view.h"
#include "testing/resources.h"

namespace {

constexpr int kBlocks = 60;
constexpr int kPins = 39;
constexpr uint32_t kClassAnd = 588;
constexpr uint32_t kClassLocalDigital = 558;

struct TDiagramRig {
  TResourceRig Rig;
  TNodRess* Resource = nullptr;
  TDiagramRig() {
    Resource = static_cast<TNodRess*>(Rig.Add(NodClassById(kClassLocalDigital), "R1"));
    TNod* previous = nullptr;
    for (int b = 0; b < kBlocks; ++b) {
      TNod* block = Rig.Add(NodClassById(kClassAnd), "F" + std::to_string(1000 + b), Resource->FnctFolder());
      for (int p = 0; p < kPins; ++p) {
        GetOrCreateIOPin(*block, 0, ClassTNodPropIOInBoolean, -1, true, false, "I" + std::to_string(p));
        GetOrCreateIOPin(*block, 0, ClassTNodPropIOOutDigital, -1, true, false, "O" + std::to_string(p));
      }
      if (previous != nullptr) {
        for (int p = 0; p < kPins; ++p) {
          auto* in = static_cast<TNodPropIOIn*>(FindByPath(block, ".I" + std::to_string(p)));
          SetAsText(*in->Link(), FindByPath(previous, ".O" + std::to_string(p))->GetPath());
        }
      }
      previous = block;
    }
  }
  TNodViewRess& Diagram() { return *static_cast<TNodViewRess*>(Resource->View()); }
  // The post the browser would send for the diagram, every object one cell further right.
  std::string Post() {
    std::string post;
    for (TNodView* view : Diagram().DiagramViews()) {
      TKindRecord record;
      view->GetKindRecord(record);
      post += "<OBJ>\n<!OHD" + Diagram().PathOf(view->Viewed()) + "," + std::to_string(view->X() + 1) + "," +
              std::to_string(view->Y()) + "," + std::to_string(record.ClassId) + ">\n<IO>";
      std::string pins;
      for (const TViewPin& p : view->PinRecords(Diagram())) {
        if (!pins.empty()) pins += ',';
        pins += p.Id + "," + std::to_string(p.Position) + "," + std::to_string(p.Type) + "," + p.DestObject +
                "," + p.DestPin + "," + (p.Published ? "1" : "0") + ",";
      }
      post += pins + "</IO>\n<PARAMS></PARAMS>\n</OBJ>\n";
    }
    return post;
  }
};

void BmSchematicEditorPage(benchmark::State& state) {
  TDiagramRig rig;
  size_t bytes = 0;
  for (auto _ : state) {
    THTMLBuffer page;
    page.PageCode = kViewPageEditor;
    page.WritePermission = true;
    page.UserLevel = 4;
    TCurrentPageScope scope(&page);
    rig.Diagram().WritePage();
    bytes = 0;
    for (int s = 0; s < kScriptSectionCount; ++s) bytes += ScriptSection(s).Size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["script_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BmSchematicEditorPage)->Unit(benchmark::kMillisecond);

void BmSchematicApplyPost(benchmark::State& state) {
  TDiagramRig rig;
  const std::string post = rig.Post();
  for (auto _ : state) {
    THTMLBuffer page;
    page.UserLevel = 4;
    TCurrentPageScope scope(&page);
    std::string selected;
    benchmark::DoNotOptimize(rig.Diagram().ApplySchema(post, selected));
  }
  state.counters["post_bytes"] = static_cast<double>(post.size());
}
BENCHMARK(BmSchematicApplyPost)->Unit(benchmark::kMillisecond);

}  // namespace
