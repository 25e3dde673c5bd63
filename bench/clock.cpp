// Date texts and the local-time conversion: the web server writes an HTTP date into every answer and
// NowLocal is read from over a hundred places.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/lists.h"

static void BM_AppendHttpDate(benchmark::State& state) {
  TDateRecord r = SecsToDateRecord(473768430);
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    out.clear();
    AppendDateTime(out, r, 10);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendHttpDate);

static void BM_ParseHttpDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDateTime("Mon, 05 Jan 2015 10:20:30 GMT", 10));
}
BENCHMARK(BM_ParseHttpDate);

static void BM_ParseDisplayDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDateTime("05/01/2015 10:20:30", 2));
}
BENCHMARK(BM_ParseDisplayDate);

static void BM_UtcToLocalSummer(benchmark::State& state) {
  SetTimeZoneHours(1);
  SetSummerTime(true);
  int32_t t = 473768430;
  for (auto _ : state) benchmark::DoNotOptimize(UtcToLocal(t += 3607));
  SetSummerTime(false);
  SetTimeZoneHours(0);
}
BENCHMARK(BM_UtcToLocalSummer);

static void BM_NowLocalCached(benchmark::State& state) {
  UpdateClock();
  for (auto _ : state) benchmark::DoNotOptimize(NowLocal());
}
BENCHMARK(BM_NowLocalCached);

static void BM_MethodeListNotify(benchmark::State& state) {
  struct TSink {
    int hits = 0;
    void Changed(int n) { hits += n; }
  };
  std::vector<TSink> sinks(static_cast<size_t>(state.range(0)));
  TMethodeList list;
  for (auto& s : sinks) list.Add(TMethodOf<void(int)>::Bind<&TSink::Changed>(&s));
  TMethod m;
  for (auto _ : state) {
    list.First();
    while (list.Next(m)) TMethodOf<void(int)>{m}(1);
  }
  benchmark::DoNotOptimize(sinks[0].hits);
}
BENCHMARK(BM_MethodeListNotify)->Arg(1)->Arg(8)->Arg(64);
