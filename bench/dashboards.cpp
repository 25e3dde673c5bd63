// The distribution dashboard's page at its working size: five series of a year of hourly readings (8,760
// readings) drawn by month, with the pie and the statistics of the newest month, written by the dashboard
// into a page buffer (the page's bytes are the counter "bytes"). Beside it, the anchor: the same figures
// from plain arrays (twelve monthly consumptions per series found by halving the times, the month's daily
// minimum, average and maximum, the pie's totals), written as bare numbers with std::to_chars: no store,
// no page kit and no markup.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "energy/dashboards/dashboard_store.h"
#include "energy/dashboards/distribution.h"
#include "kernel/clock.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/store/zca_ring.h"
#include "resources/store/zca_store.h"
#include "testing/resources.h"

namespace {

constexpr int kSeries = 5;
constexpr int kReadings = 8760;
constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;
// 2026-12-19 12:00:00 UTC.
constexpr int32_t kNow = 851428800;

class TYearMeters : public TZCAValueSource {
 public:
  void FieldValue(std::string_view, int index, TZODValue& value, uint8_t& quality) override {
    ValueFromDouble(value, Index * (index - 2));
    quality = 0;
  }
  double Index = 0;
};

struct TDashboardRig {
  TDashboardRig() : Rig(kNow) {
    Board = dynamic_cast<TNodRessTDB_Rep*>(Rig.AddResource("REP", nullptr, ClassTNodRessTDB_Rep));
    TNodZCADashboard* store = Board->Store();
    TZCAFieldList list = store->FieldList();
    for (int i = static_cast<int>(list.size()) - kZCAStepFieldCount; i < kSeries; ++i) {
      TZCAFieldDescriptor f = list.back();
      f.Name = "Serie00" + std::to_string(i + 1);
      f.Label = "Serie " + std::to_string(i + 1);
      list.push_back(f);
    }
    store->ApplyFieldList(list);
    Board->UpdateZCACompanion();
    TZODValue period;
    ValueFromLong(period, 13);  // 1 hour
    store->SetChildValue(kZCATopPeriodProp, period);
    TZCARing ring(*store->Buffer(), store->FieldList(), store->Capacity());
    ring.Prepare(true);
    TYearMeters meters;
    const int32_t first = kNow / kHour * kHour - kHour * kReadings;
    for (int k = 0; k < kReadings; ++k) {
      const int32_t t = first + kHour * k;
      meters.Index += (t / kHour) % 24 >= 7 && (t / kHour) % 24 < 21 ? 2 : 1;
      ring.Add(kZCAPeriodic, t, meters);
      Times.push_back(t);
      for (int s = 0; s < kSeries; ++s) Values[s].push_back(meters.Index * (s + 2));
    }
  }
  TResourceRig Rig;
  TNodRessTDB_Rep* Board = nullptr;
  std::vector<int32_t> Times;
  std::vector<double> Values[kSeries];
};

TDashboardRig& Rig() {
  static TDashboardRig rig;
  return rig;
}

void BmDistributionDashboardPage(benchmark::State& state) {
  TDashboardRig& r = Rig();
  THTMLBuffer page;
  page.CurrentNode = r.Board;
  uint32_t bytes = 0;
  for (auto _ : state) {
    page.Clear(true);
    TCurrentPageScope scope(&page);
    r.Board->WriteDashboard(page);
    bytes = page.Size();
  }
  state.counters["bytes"] = bytes;
  // The months without a consumption (the year's first, whose month began before the oldest reading).
  const std::string text(reinterpret_cast<const char*>(page.Data()), page.Size());
  int nulls = 0;
  for (size_t at = text.find("null"); at != std::string::npos; at = text.find("null", at + 4)) ++nulls;
  state.counters["nulls"] = nulls;
  state.SetItemsProcessed(state.iterations() * int64_t{kSeries});
}
BENCHMARK(BmDistributionDashboardPage)->Unit(benchmark::kMillisecond);

// The value of series s at the newest reading at or before t (false before the first).
bool ValueAt(const TDashboardRig& r, int s, int32_t t, double& value) {
  auto it = std::upper_bound(r.Times.begin(), r.Times.end(), t);
  if (it == r.Times.begin()) return false;
  value = r.Values[s][static_cast<size_t>(it - r.Times.begin() - 1)];
  return true;
}

bool Delta(const TDashboardRig& r, int s, int32_t from, int32_t to, double& delta) {
  double a = 0, b = 0;
  if (!ValueAt(r, s, from, a) || !ValueAt(r, s, to, b)) return false;
  delta = b - a;
  return true;
}

void AppendNumber(std::string& out, double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
  out += ',';
}

// The anchor: the same figures from plain arrays, as bare numbers.
void BmPlainArraysSameFigures(benchmark::State& state) {
  TDashboardRig& r = Rig();
  std::string out;
  const TDateRecord now = SecsToDateRecord(kNow);
  for (auto _ : state) {
    out.clear();
    for (int s = 0; s < kSeries; ++s) {
      for (int m = 1; m <= 12; ++m) {
        const int32_t from = EncodeDateTime(2000 + now.Year, m, 1, 0, 0, 59);
        const int32_t to = m == 12 ? EncodeDateTime(2001 + now.Year, 1, 1, 0, 0, 59)
                                   : EncodeDateTime(2000 + now.Year, m + 1, 1, 0, 0, 59);
        double d = 0;
        if (Delta(r, s, from, to, d)) AppendNumber(out, d);
      }
      const int32_t month = EncodeDateTime(2000 + now.Year, now.Month, 1, 0, 0, 59);
      const int32_t end = now.Month == 12 ? EncodeDateTime(2001 + now.Year, 1, 1, 0, 0, 59)
                                          : EncodeDateTime(2000 + now.Year, now.Month + 1, 1, 0, 0, 59);
      double low = 0, high = 0, sum = 0;
      int count = 0;
      for (int32_t t = month; t < end; t += kDay) {
        double d = 0;
        if (!Delta(r, s, t, t + kDay, d)) continue;
        low = count == 0 ? d : std::min(low, d);
        high = count == 0 ? d : std::max(high, d);
        sum += d;
        ++count;
      }
      AppendNumber(out, low);
      AppendNumber(out, count > 0 ? sum / count : 0);
      AppendNumber(out, high);
      double total = 0;
      if (Delta(r, s, month, end, total)) AppendNumber(out, total);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations() * int64_t{kSeries});
}
BENCHMARK(BmPlainArraysSameFigures)->Unit(benchmark::kMillisecond);

}  // namespace
