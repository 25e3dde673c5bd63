// The Modbus master's polling rate: one Modbus TCP master connection polls 10 sites of 10 word ranges (10
// registers each) from a pymodbus server in its own process. Every range is asked for a new read as soon as
// its last read is in; the figure is the ranges read per second over ten seconds, with the round trip of a
// range read (request to applied reply) at the 50th and 99th percentile. The master waits its turnaround
// (100 ms) after each reply before the next request, which bounds the rate of one connection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/site.h"
#include "kernel/conversions.h"
#include "net/core/connection.h"
#include "nodes/values.h"
#include "testing/modbus_lan.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSites = 10;
constexpr int kRangesPerSite = 10;
constexpr int kWordsPerRange = 10;

void ModbusMasterPolling(benchmark::State& state) {
  const uint16_t port = FreePort();
  TProcess server;
  if (!server.Start({"/usr/bin/python3",
                     std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/modbus/pymodbus_server.py", "tcp",
                     std::to_string(port)}) ||
      !server.WaitFor("READY") || !WaitListening(port)) {
    state.SkipWithError("the pymodbus server did not start");
    return;
  }
  TModbusLan lan;
  TNodConnexionTCP* master = lan.Master(port);
  std::vector<TNodRessIEModBusAddRange*> ranges;
  for (int s = 0; s < kSites; ++s) {
    TNodRessIESiteModBus* site = lan.Site(master, "S" + std::to_string(s), s + 1);
    for (int r = 0; r < kRangesPerSite; ++r) {
      TNodRessIEModBusAddRange* range = lan.Range(site, "R" + std::to_string(r), 2,
                                                  IntToHex(static_cast<uint32_t>(16 * r), 4), kWordsPerRange);
      range->SetChildValue(kMBRangeImportDelay, Long(0));  // read only when asked below
      ranges.push_back(range);
    }
  }
  if (!lan.RunUntil([&] { return master->Status() == kCnxOpen; }, 10000)) {
    state.SkipWithError("the master did not connect");
    return;
  }
  std::vector<Clock::time_point> asked(ranges.size());
  std::vector<double> round_trips;
  auto pending = [](TNodRessIEModBusAddRange* range) {
    uint16_t number = 0;
    return range->Variable(1)->GetPendingImport(number);
  };
  for (size_t i = 0; i < ranges.size(); ++i) {
    ranges[i]->ImportAll();
    asked[i] = Clock::now();
  }
  int64_t read = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(10);
    while (Clock::now() < end) {
      lan.Loop.RunOnce(1);
      for (size_t i = 0; i < ranges.size(); ++i) {
        if (pending(ranges[i])) continue;
        const auto now = Clock::now();
        ++read;
        round_trips.push_back(std::chrono::duration<double, std::milli>(now - asked[i]).count());
        ranges[i]->ImportAll();
        asked[i] = now;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(round_trips.begin(), round_trips.end());
  state.counters["ranges_per_s"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kIsRate);
  if (!round_trips.empty()) {
    state.counters["p50_ms"] = round_trips[round_trips.size() / 2];
    state.counters["p99_ms"] = round_trips[std::min(round_trips.size() - 1, round_trips.size() * 99 / 100)];
  }
  if (read == 0 || lan.Faults > 0) state.SkipWithError("no range was read");
  server.Stop(5);
}

BENCHMARK(ModbusMasterPolling)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
