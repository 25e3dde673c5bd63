// The schedules' worst tick: 500 week schedules with anticipation on (60 minutes before the start of level
// 1, 30 minutes before its end; in a second case a whole day each way), each planning level 1 from 08:00 to
// 18:00 on weekdays. All evaluate in the first pass of a new minute, each scanning its windows. One iteration
// is one second of 10 ms passes starting at a minute boundary between 07:00 and 09:00 (the windows see the
// start and the end); reported: the longest pass of that second (manual time). Anchors in the same run: an
// ordinary second of the same tree (the schedules run and find their minute evaluated already), and the same
// passes without schedules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "kernel/clock.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/schedules/day_schedules.h"
#include "testing/clock.h"

namespace {

constexpr int kSchedules = 500;

class TScheduleTree {
 public:
  TScheduleTree(int schedules, int32_t start_minutes, int32_t stop_minutes)
      : clock_(EncodeDateTime(2024, 5, 6, 6, 0, 0)) {
    SetTimeZoneHours(0);
    SetSummerTime(false);
    clock_.Init();
    root_ = CreateNodRoot();
    root_->RunStage(kNodStageStart);
    TNod* folder = TNod::Create(ClassTNodFolder, "Plans", root_);
    folder->RunStage(kNodStageStart);
    TDayTable weekday{};
    FillDaySlots(weekday, 1, 33, 72);
    for (int i = 0; i < schedules; ++i) {
      auto* w = static_cast<TNodPlanningWeek*>(
          folder->FindOrCreateChild(&ClassTNodPlanningWeek, "W" + std::to_string(i), true));
      for (int d = 1; d <= 5; ++d) w->Weekday(d)->SetTable(weekday);
      SetChildLong(*w, kPlanningAdvTimeStart, start_minutes);
      SetChildLong(*w, kPlanningAdvTimeStop, stop_minutes);
      SetChildBoolean(*w, kPlanningAdvance, true);
    }
    RunMs(6000);  // past the first evaluation
  }
  ~TScheduleTree() { root_->Destroy(); }

  // Passes of 10 ms; the longest one in seconds.
  double RunMs(int ms) {
    double longest = 0;
    for (int done = 0; done < ms; done += 10) {
      clock_.Tick(10);
      const auto start = std::chrono::steady_clock::now();
      root_->RunCycle();
      longest =
          std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return longest;
  }
  // Every schedule starts its anticipation afresh (as after a clock change), so that its next evaluation
  // scans both windows instead of holding a level found earlier.
  void RestartAnticipation() { root_->RunStage(kNodStageClockChanged); }
  // Puts the wall clock on a local time (no zone).
  void SetLocal(int32_t local) { clock_.SetUtcSecs(local); }

 private:
  TManualClock clock_;
  TNodRoot* root_ = nullptr;
};

// Each iteration starts at the next minute boundary with the anticipation started afresh (new_minute: the
// worst case, every schedule scans its windows), or at the same second in the middle of one minute (the
// schedules run and find their minute evaluated already).
void Run(benchmark::State& state, int schedules, bool new_minute, int32_t start = 60, int32_t stop = 30) {
  TScheduleTree tree(schedules, start, stop);
  const int32_t base = EncodeDateTime(2024, 5, 6, 7, 0, 0);
  int minute = 0;
  for (auto _ : state) {
    if (new_minute) tree.RestartAnticipation();
    tree.SetLocal(new_minute ? base + 60 * (minute++ % 120) : base + 30);
    state.SetIterationTime(tree.RunMs(1000));
  }
}

void BmWorstTickAtMinuteBoundary500Anticipating(benchmark::State& state) {
  Run(state, kSchedules, true);
}
// The longest windows (a whole day each way): every scan walks the day.
void BmWorstTickAtMinuteBoundary500AnticipatingWholeDay(benchmark::State& state) {
  Run(state, kSchedules, true, 1440, 1440);
}
void BmWorstTickMidMinute500Anticipating(benchmark::State& state) {
  Run(state, kSchedules, false);
}
void BmWorstTickNoSchedules(benchmark::State& state) {
  Run(state, 0, true);
}

}  // namespace

BENCHMARK(BmWorstTickAtMinuteBoundary500Anticipating)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BmWorstTickAtMinuteBoundary500AnticipatingWholeDay)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BmWorstTickMidMinute500Anticipating)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BmWorstTickNoSchedules)->UseManualTime()->Unit(benchmark::kMicrosecond);
