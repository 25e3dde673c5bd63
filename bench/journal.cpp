// The journal at its largest (10,000 events): recording one event into the full ring (the duplicate test
// scans every slot), a filtered newest-first walk over all events (one event in ten matches the group
// filter), the same walk unfiltered, and, as the anchor, a plain copy of the 10,000 records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/clock.h"
#include "nodes/root.h"
#include "services/journal/journal_ram.h"
#include "testing/clock.h"
#include "testing/event_source.h"
#include "tree/process/process_root.h"

namespace {

constexpr int32_t kEvents = kJrnlEventMaxHigh;

struct TFullJournal {
  TFullJournal() {
    Root = CreateNodRoot();
    CreateProcessRoot(*Root);
    Root->RunStage(kNodStageStart);
    Journal = dynamic_cast<TNodJrnlRAM*>(ProcessRoot()->Journal());
    TZODValue v;
    ValueFromLong(v, kEvents);
    Journal->SetChildValue(kJrnlEventMax, v);
    Source = NewEventSource(ProcessRoot(), "R1");
    Journal->LoadNow();
    for (int32_t i = 0; i < kEvents; ++i) Record();
  }
  ~TFullJournal() { Root->Destroy(); }
  int32_t Record() {
    TJrnlEvent e;
    e.Kind = kJrnlPulse;
    // Next goes up here, so the date and the group below use different values: the first event
    // gets 835000000 and group 1, the tenth 835000009 and group 0. No two events share a date,
    // though caption, state and URL repeat.
    e.DateOrg = 835000000 + Next++;
    e.Caption.Set("Boiler pump 12");
    e.State.Set("Fault");
    AttribSetInclude(e.Groups, Next % 10, true);
    e.URL.Set("/orvo/RESS/R1");
    return Journal->RecordEvent(Source, e);
  }

  // Declared ahead of the pointers, so it exists before the constructor body builds the tree and
  // still exists while the destructor destroys Root.
  TManualClock Clock;
  TNodRoot* Root = nullptr;
  TNodJrnlRAM* Journal = nullptr;
  TTestEventSource* Source = nullptr;
  int32_t Next = 0;
};

TFullJournal& Full() {
  // Built on the first call and shared by the benchmarks here, so the events that BmRecordEvent
  // adds are in the same journal the walks search.
  static TFullJournal full;
  return full;
}

void BmRecordEvent(benchmark::State& state) {
  TFullJournal& full = Full();
  for (auto _ : state) benchmark::DoNotOptimize(full.Record());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BmRecordEvent);

void Walk(benchmark::State& state, bool filtered) {
  TNodJrnlRAM& journal = *Full().Journal;
  TAttribSet group;
  AttribSetInclude(group, 3, true);
  int64_t matches = 0;
  for (auto _ : state) {
    // The journal is shared, so a group filter set by an earlier walk must be dropped or it would
    // narrow an unfiltered one.
    journal.ResetFilter();
    if (filtered) journal.SetGroupFilter(group);
    for (bool f = journal.FindFirst(false, nullptr, 0, 0, 0, kJrnlNewestFirst, 0); f; f = journal.FindNext())
      ++matches;
    journal.EndSearch();
  }
  // Counts the events held, not the matches, so the filtered and unfiltered rates compare
  // directly.
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["matches/walk"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

void BmFilteredWalkNewestFirst(benchmark::State& state) {
  Walk(state, true);
}
BENCHMARK(BmFilteredWalkNewestFirst);

void BmUnfilteredWalkNewestFirst(benchmark::State& state) {
  Walk(state, false);
}
BENCHMARK(BmUnfilteredWalkNewestFirst);

// The anchor: copying the 10,000 records once.
void BmPlainCopyOfTheRecords(benchmark::State& state) {
  TNodJrnlRAM& journal = *Full().Journal;
  std::vector<TJrnlEvent> records(static_cast<size_t>(kEvents));
  // Read before timing starts, newest first: i = 0 takes LastId(), i = 1 the id before it.
  for (int32_t i = 0; i < kEvents; ++i)
    journal.ReadEvent(records[static_cast<size_t>(i)], journal.LastId() - i);
  std::vector<TJrnlEvent> copy(records.size());
  for (auto _ : state) {
    // Both vectors have the same size, so the assignment reuses the storage of copy and times the
    // record copies, not a vector allocation.
    copy = records;
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BmPlainCopyOfTheRecords);

}  // namespace
