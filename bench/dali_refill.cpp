// The DALI module's queue refill per request, the worst case: 64 sectors sharing 64 ballast records, so
// every sector walks the whole folder on each refill. The ballasts answer and have settled groups, the
// queue is emptied after each request (as if every item were answered at once), and one sector in turn
// gets a new set point. The figure is requests (refill and items) per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "fieldbus/gateway/dali.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace {

struct TScene {
  TResourceRig Rig;
  TNodRessKEDADali* Module = nullptr;
  std::vector<TNodRessSecteurDali*> Sectors;

  TScene() {
    Rig.RunSeconds(4);
    Module = static_cast<TNodRessKEDADali*>(Rig.Add(ClassTNodRessKEDADali, "KEDA01"));
    Sectors.push_back(Module->FirstSector());
    while (Sectors.size() < 64) Sectors.push_back(Module->AddSector());
    for (uint8_t a = 0; a < 64; ++a) Module->AddBallast(a)->SetSectorLink(Sectors[a]);
  }
};

void BmDaliRefill64x64(benchmark::State& state) {
  TScene scene;
  std::vector<uint8_t> entry(256);
  size_t turn = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    SetChildLong(*scene.Sectors[turn % 64], kSectSetPoint, static_cast<int32_t>(turn % 100));
    scene.Module->BuildRequest(entry, 64);
    bytes += entry[0];
    scene.Module->Queue().Clear();
    ++turn;
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BmDaliRefill64x64);

}  // namespace
