// The data center under load: 200 units of 100 digital points each call every 10 s (one call every 50 ms of
// simulated time, each a birth with its session's SID and the 100 points' values) against one server whose
// records and reflections were made by the units' descriptions beforehand. Reported per call: the latency
// (p50, p99), the longest scheduler pass of the run, the live sessions and the growth of the resident memory
// over the run. Unit, session and point look-ups are hash probes, so a call costs the same for the first
// unit and the 200th.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/zep_records.h"
#include "services/data_center/remote_units.h"
#include "services/data_center/zdc_server.h"
#include "testing/resources.h"

namespace {

constexpr int kUnits = 200;
constexpr int kPoints = 100;
constexpr int kCallEveryMs = 10000 / kUnits;

std::string PointName(int p) {
  char name[16];
  std::snprintf(name, sizeof name, "ZPT_%08X", p + 1);
  return name;
}

void AddItem(TBuffer& body, uint8_t command, const std::string& id, const std::string& argument,
             const std::string& data) {
  TBuffer d;
  d.AppendStr(data);
  TZepCommand c;
  c.ID = id;
  c.Command = command;
  c.Argument = argument;
  c.Encoding = kZepDataBase64;
  c.Data = &d;
  body.AppendZepCmd(c);
}

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

struct TDataCenterRig {
  TDataCenterRig() {
    Front = static_cast<TNodZDC_ZEPFrontal*>(Rig.Process().ChildById(kProcessZEPServer));
    TNod* server = Rig.Process().ChildById(kProcessZDCServer);
    SetAsBoolean(*server, true);
    Rig.RunSeconds(4);
    Sids.resize(kUnits);
    for (int u = 0; u < kUnits; ++u) {
      // Units are made at a bounded pace: a minute of simulated time for each batch.
      if (u % (kZdcNewUnitsPerMinute - 1) == 0) Rig.RunSeconds(61);
      TBuffer body;
      Birth(body, u);
      for (int p = 0; p < kPoints; ++p)
        AddItem(body, kZepPTPAR, "IDS" + std::to_string(p), PointName(p) + "|16777217|K|",
                "Point " + std::to_string(p) + "\r\r0\rTrue\r1\r0\t\x18\x18OFF|ON|\t\r");
      Send(body, u);
    }
  }
  void Birth(TBuffer& body, int u) {
    TZepBirth birth;
    birth.Time = NowUtc();
    birth.SID = Sids[u];
    birth.Identity = {1000 + u, 77, 1};
    AppendZepBirth(body, birth);
  }
  void Send(TBuffer& body, int u) {
    TBuffer answer;
    Front->ProcessBody(body, answer);
    answer.Seek(0);
    TBuffer data;
    TZepCommand closing;
    closing.Data = &data;
    if (answer.ParseZepCmd(closing)) Sids[u] = GetField(closing.Status, 3, '|');
  }
  // One call of unit u: its birth and the values of its points.
  void Call(int u, int round) {
    TBuffer body;
    Birth(body, u);
    const std::string values = std::string("1\t") + ((round + u) % 2 != 0 ? "1" : "0") + "\t\r";
    for (int p = 0; p < kPoints; ++p)
      AddItem(body, kZepPTVAL, "IDS" + std::to_string(p), PointName(p) + "|K||1|", values);
    Send(body, u);
  }

  TResourceRig Rig;
  TNodZDC_ZEPFrontal* Front = nullptr;
  std::vector<std::string> Sids;
};

void DataCenterCalls(benchmark::State& state) {
  TDataCenterRig rig;
  std::vector<double> latencies;
  double longest_pass = 0;
  const long resident_before = ResidentKb();
  int call = 0;
  for (auto _ : state) {
    const int u = call % kUnits;
    const auto start = std::chrono::steady_clock::now();
    rig.Call(u, call / kUnits);
    latencies.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    for (int pass = 0; pass < kCallEveryMs / 10; ++pass) {
      const auto pass_start = std::chrono::steady_clock::now();
      rig.Rig.RunMs(10);
      longest_pass = std::max(
          longest_pass,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pass_start).count());
    }
    ++call;
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty() ? 0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["longest_pass_ms"] = longest_pass;
  state.counters["sessions"] =
      static_cast<double>(GlobalZdcServer() != nullptr ? GlobalZdcServer()->SessionCount() : 0);
  state.counters["rss_growth_kb"] = static_cast<double>(ResidentKb() - resident_before);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(DataCenterCalls)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
