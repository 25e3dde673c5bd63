// Date texts and the local-time conversion: the web server writes an HTTP date into every answer and
// NowLocal is read from over a hundred places.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/lists.h"

static void BmAppendHttpDate(benchmark::State& state) {
  // Seconds count from 2000-01-01: 5483 days and 37230 s give 5 January 2015 10:20:30, the moment
  // the parsing cases below read as text.
  TDateRecord r = SecsToDateRecord(473768430);
  std::string out;
  // Reserved once, so the loop times the formatting and not an allocation.
  out.reserve(64);
  for (auto _ : state) {
    out.clear();
    AppendDateTime(out, r, 10);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BmAppendHttpDate);

static void BmParseHttpDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDateTime("Mon, 05 Jan 2015 10:20:30 GMT", 10));
}
BENCHMARK(BmParseHttpDate);

static void BmParseDisplayDate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseDateTime("05/01/2015 10:20:30", 2));
}
BENCHMARK(BmParseDisplayDate);

static void BmUtcToLocalSummer(benchmark::State& state) {
  SetTimeZoneHours(1);
  SetSummerTime(true);
  int32_t t = 473768430;
  // The step of an hour and 7 s puts each call in another hour than the one before.
  for (auto _ : state) benchmark::DoNotOptimize(UtcToLocal(t += 3607));
  // Zone and summer time outlive this function, so they are put back for the cases that run after
  // it.
  SetSummerTime(false);
  SetTimeZoneHours(0);
}
BENCHMARK(BmUtcToLocalSummer);

static void BmNowLocalCached(benchmark::State& state) {
  UpdateClock();
  for (auto _ : state) benchmark::DoNotOptimize(NowLocal());
}
BENCHMARK(BmNowLocalCached);

static void BmMethodeListNotify(benchmark::State& state) {
  struct TSink {
    int Hits = 0;
    void Changed(int n) { Hits += n; }
  };
  // Sized before binding and never grown: the list's methods point at these elements.
  std::vector<TSink> sinks(static_cast<size_t>(state.range(0)));
  TMethodeList list;
  for (auto& s : sinks) list.Add(TMethodOf<void(int)>::Bind<&TSink::Changed>(&s));
  TMethod m;
  for (auto _ : state) {
    // Restarts the walk that Next advances; without it only the first iteration would notify the
    // sinks.
    list.First();
    while (list.Next(m)) TMethodOf<void(int)>{m}(1);
  }
  benchmark::DoNotOptimize(sinks[0].Hits);
}
BENCHMARK(BmMethodeListNotify)->Arg(1)->Arg(8)->Arg(64);
