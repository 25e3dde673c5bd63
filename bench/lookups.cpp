// Look-ups by name and serial number on a large tree: a child by name in a folder of 5,000 children (the
// last one, asked in another case), the same child by path from the top, a node by serial number among
// 100,000, and importing a set's CSV text of N lines (N = 1,000 and 4,000: linear when the time per line
// stays), and a child by id among 40 children. Anchors in the same run: one look-up of the same key in a
// std::unordered_map, and splitting the same CSV text into its lines and fields.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/tree.h"
#include "tree/sets/node_sets.h"

namespace {

constexpr int kChildren = 5000;

struct TBigFolder {
  TNod* Top = TNod::Create(ClassTTreeTop, ":", nullptr);
  TNod* Folder = TNod::Create(ClassTNodFolder, "Plant", Top);
  std::unordered_map<std::string, TNod*> Map;
  TBigFolder() {
    for (int i = 0; i < kChildren; ++i) {
      std::string name = "Pump" + std::to_string(i);
      Map[name] = TNod::Create(ClassTNodFolder, name, Folder);
    }
  }
  ~TBigFolder() { Top->Destroy(); }
};

void BmChildByName(benchmark::State& state) {
  TBigFolder tree;
  for (auto _ : state) benchmark::DoNotOptimize(tree.Folder->FindChildByName("PUMP4999"));
  state.SetLabel("5,000 children");
}
BENCHMARK(BmChildByName);

void BmChildByPath(benchmark::State& state) {
  TBigFolder tree;
  for (auto _ : state) benchmark::DoNotOptimize(FindByPath(tree.Top, ":Plant.Pump4999"));
  state.SetLabel("5,000 children");
}
BENCHMARK(BmChildByPath);

// A child by id among 40 children numbered in child order (as declared properties are): id 30.
void BmChildById(benchmark::State& state) {
  TNod* top = TNod::Create(ClassTTreeTop, ":", nullptr);
  TNod* owner = TNod::Create(ClassTNodFolder, "Owner", top);
  for (int i = 1; i <= 40; ++i) TNod::Create(ClassTNodFolder, "P" + std::to_string(i), owner)->SetId(i);
  for (auto _ : state) benchmark::DoNotOptimize(owner->ChildById(30));
  state.SetLabel("id 30 of 40 children");
  top->Destroy();
}
BENCHMARK(BmChildById);

void BmAnchorHashMapFind(benchmark::State& state) {
  TBigFolder tree;
  const std::string key = "Pump4999";
  for (auto _ : state) benchmark::DoNotOptimize(tree.Map.find(key));
  state.SetLabel("anchor: unordered_map find");
}
BENCHMARK(BmAnchorHashMapFind);

void BmFindBySerial(benchmark::State& state) {
  TNod* top = TNod::Create(ClassTTreeTop, ":", nullptr);
  static_cast<TTreeTop*>(top)->NextSerial = 2;
  std::unordered_map<int32_t, TNod*> map;
  for (int f = 0; f < 1000; ++f) {
    TNod* folder = TNod::Create(ClassTNodFolder, "F" + std::to_string(f), top);
    for (int p = 0; p < 99; ++p) {
      TNod* n = TNod::Create(ClassTNodFolder, "N" + std::to_string(p), folder);
      map[n->Serial()] = n;
    }
  }
  const int32_t serial = static_cast<TTreeTop*>(top)->NextSerial - 1;
  const bool anchor = state.range(0) == 1;
  for (auto _ : state) {
    if (anchor) {
      benchmark::DoNotOptimize(map.find(serial));
    } else {
      benchmark::DoNotOptimize(FindBySerial(top, serial));
    }
  }
  state.SetLabel(anchor ? "anchor: unordered_map find" : "100,000 nodes");
  top->Destroy();
}
BENCHMARK(BmFindBySerial)->Arg(0)->Arg(1);

// A set and n string variables with serial numbers; the CSV text sets every variable's value.
void BmSetCsvImport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool anchor = state.range(1) == 1;
  TNod* top = TNod::Create(ClassTTreeTop, ":", nullptr);
  static_cast<TTreeTop*>(top)->NextSerial = 2;
  top->RunStage(kNodStageStart);
  auto* set = static_cast<TNodSet*>(top->FindOrCreateChild(&ClassTNodSet, "S", true));
  TNod* plant = TNod::Create(ClassTNodFolder, "Plant", top);
  std::string text = "NodId;.;\r";
  for (int i = 0; i < n; ++i) {
    TNod* v = plant->FindOrCreateChild(&ClassTNodVarString, "V" + std::to_string(i), true);
    text += std::to_string(v->Serial()) + ";value " + std::to_string(i) + "\r";
  }
  for (auto _ : state) {
    if (anchor) {
      size_t fields = 0;
      for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\r', start);
        std::string_view line(text.data() + start, end - start);
        for (char c : line) fields += c == ';';
        start = end + 1;
      }
      benchmark::DoNotOptimize(fields);
    } else {
      benchmark::DoNotOptimize(set->ImportCsv(text, true, 4));
    }
  }
  state.counters["per_line"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(anchor ? "anchor: split the text" : "import");
  top->Destroy();
}
BENCHMARK(BmSetCsvImport)
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Unit(benchmark::kMicrosecond);

void BmSetCsvExport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TNod* top = TNod::Create(ClassTTreeTop, ":", nullptr);
  static_cast<TTreeTop*>(top)->NextSerial = 2;
  top->RunStage(kNodStageStart);
  auto* set = static_cast<TNodSet*>(top->FindOrCreateChild(&ClassTNodSet, "S", true));
  TNod* plant = TNod::Create(ClassTNodFolder, "Plant", top);
  for (int i = 0; i < n; ++i) {
    TNod* v = plant->FindOrCreateChild(&ClassTNodVarString, "V" + std::to_string(i), true);
    // A few value children per member, under names that vary, so the header has many fields.
    for (int k = 0; k < 3; ++k) {
      TNod* p = v->FindOrCreateChild(&ClassTNodVarLong, "P" + std::to_string((i + k) % 50), true);
      p->SetFlags(0xB7);
    }
    v->SetFlags(0xB7);
    set->AddMember(v);
  }
  TBuffer out;
  for (auto _ : state) set->ExportCsv(out);
  state.counters["per_member"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  top->Destroy();
}
BENCHMARK(BmSetCsvExport)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
