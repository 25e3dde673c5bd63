// The grapher's data command on a record store holding a year of 10-minute readings (52,560 readings of
// five Double fields): the 5,000 points of one field from the middle of the year, found in the ring and
// written as the answer's JSON points. Beside it, the anchor: the same 5,000 times and values taken from
// plain arrays and written by the JSON library (an array of {"T","V"} objects, the times formatted by the C
// library), on the same core in interleaved rounds. Reports the time of each side, the ratio and the bytes
// of the answer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "resources/point_codes.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "services/webapps/grapher_data.h"
#include "testing/resources.h"

namespace {

constexpr int kReadings = 52560;
constexpr int32_t kStep = 600;
constexpr int kFirstPoint = 20000;  // the reading the asked interval starts at
constexpr int kRounds = 9;
// Seconds from 1970 to 2000, the epoch of the program's times.
constexpr time_t kEpoch2000 = 946684800;

struct TYearOfReadings {
  TYearOfReadings() {
    Flux = static_cast<TNodRessZCA*>(Rig.AddResource("Meter", nullptr, ClassTNodRessZCA));
    TNodZCA* store = Flux->Store();
    TZCAFieldList list;
    InitZCABaseFields(list);
    for (const char* name : {"E1", "E2", "E3", "E4", "E5"}) {
      TZCAFieldDescriptor f;
      f.Name = name;
      f.Type = kZCADouble;
      list.push_back(f);
    }
    store->ApplyFieldList(list);
    TZODValue v;
    ValueFromLong(v, kReadings);
    store->SetChildValue(kZCACapacityProp, v);
    const int32_t first = EncodeDateTime(2026, 1, 1, 0, 0, 0);
    for (int k = 0; k < kReadings; ++k) {
      int e = 1;
      for (const char* pin : {"_E1", "_E2", "_E3", "_E4", "_E5"}) {
        ValueFromDouble(v, 0.25 * k + e++);
        Flux->FindChildByName(pin)->SetValue(v);
      }
      store->AddRecord(kZCAPeriodic, first + kStep * k);
    }
    Held = store->Ring().Count();
    Rig.Root().NumberUnnumbered();  // the program numbers its tree when it loads it
    From = first + kStep * kFirstPoint;
    Source.Kind = kSeriesStoreField;
    Source.StoreNumber = store->Serial();
    Source.FieldName = "E2";
    // The anchor's arrays: the same points.
    for (int k = kFirstPoint; k < kFirstPoint + kGrapherPointsMax; ++k) {
      Times.push_back(first + kStep * k);
      Values.push_back(0.25 * k + 2);
    }
  }
  TResourceRig Rig;
  TNodRessZCA* Flux = nullptr;
  int Held = 0;
  int32_t From = 0;
  TSeriesSource Source;
  std::vector<int32_t> Times;
  std::vector<double> Values;
};

TYearOfReadings& Year() {
  static TYearOfReadings year;
  return year;
}

int WriteOurPoints(TYearOfReadings& year, std::string& out) {
  out.clear();
  return WriteGrapherPoints(out, year.Rig.Root(), year.Source, year.From, kGrapherOpenEnd);
}

size_t WriteAnchorPoints(const TYearOfReadings& year, std::string& out) {
  nlohmann::json points = nlohmann::json::array();
  char date[32];
  for (size_t i = 0; i < year.Times.size(); ++i) {
    const time_t t = kEpoch2000 + year.Times[i];
    tm parts{};
    gmtime_r(&t, &parts);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &parts);
    points.push_back({{"T", date}, {"V", year.Values[i]}});
  }
  out = points.dump();
  return year.Times.size();
}

template <class TRun>
double Microseconds(TRun run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void BmGetDataOfAYear(benchmark::State& state) {
  TYearOfReadings& year = Year();
  std::string out;
  int points = 0;
  for (auto _ : state) {
    points = WriteOurPoints(year, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points"] = points;
  state.counters["bytes"] = static_cast<double>(out.size());
  state.counters["held"] = year.Held;
  if (points != kGrapherPointsMax || year.Held != kReadings)
    state.SkipWithError("the store does not hold a year, or the answer 5,000 points");
}
BENCHMARK(BmGetDataOfAYear)->Unit(benchmark::kMicrosecond);

// Ours and the anchor on the same core in interleaved rounds: microseconds per answer, medians and ratio.
void GetDataBesideTheJsonLibrary(benchmark::State& state) {
  side_by_side::PinToServerCore();
  TYearOfReadings& year = Year();
  std::string ours, anchor;
  side_by_side::TRounds rounds;
  for (auto _ : state)
    rounds.Interleave(
        kRounds, [&] { return Microseconds([&] { WriteOurPoints(year, ours); }); },
        [&] { return Microseconds([&] { WriteAnchorPoints(year, anchor); }); });
  rounds.Report(state, "us");
  state.counters["ours_bytes"] = static_cast<double>(ours.size());
  state.counters["anchor_bytes"] = static_cast<double>(anchor.size()) - 2;  // without the array's brackets
}
BENCHMARK(GetDataBesideTheJsonLibrary)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
