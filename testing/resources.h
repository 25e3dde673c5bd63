// The headless resource rig for tests and benchmarks: a started root with its process root (and so the
// resource registry), the kernel clock on a manual source, and a journal that keeps the events resources
// record. A test builds a small tree (or loads one), runs N simulated seconds of scheduler passes on the
// manual clock, then reads values, journal events and the traces of the nodes it watches. Nothing sleeps.
//
//   TResourceRig rig;
//   TNodRess* r = rig.AddResource("Pump");
//   rig.RunSeconds(4);                       // the cycle starts at 3 s of uptime
//   r->SetRawState(true);
//   rig.RunMs(100);
//   EXPECT_EQ(rig.Events.back().Kind, kJrnlApparition);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/zod.h"
#include "nodes/journal_event.h"
#include "nodes/root.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "testing/clock.h"
#include "tree/process/process_root.h"

// A journal that keeps what resources record, in the order they record it; ids count from 1.
class TRecordingJournal : public TJournal {
 public:
  bool RejectEvents = false;  // RecordEvent answers 0 and keeps nothing
  std::vector<TJrnlEvent> Events;
  std::vector<TNod*> DeletedSources;
  std::vector<int32_t> DeletedIds;  // the events DeleteEvent took out (they stay in Events)

  bool IsLoaded() const override { return true; }
  int32_t LastId() const override { return static_cast<int32_t>(Events.size()); }
  bool TakesOldEvents() const override { return false; }
  int32_t RecordEvent(TNod* node, TJrnlEvent& event) override;
  bool ReadEvent(TJrnlEvent& event, int32_t id) override;
  bool WriteEvent(const TJrnlEvent&, int32_t) override { return false; }
  bool HasEvent(int32_t id) override { return id >= 1 && id <= LastId(); }
  bool DeleteEvent(int32_t id) override;
  bool DeleteEventsOfNode(TNod* node) override;
  void ClearAll() override { Events.clear(); }
  const TJrnlEvent& CurrentEvent() const override { return current_; }
  // The oldest event of the node whose origin date lies in from..to becomes the current event.
  bool FindFirstEventOfNode(TNod* node, int32_t from, int32_t to) override;
  bool FindLastEventOfNode(TNod*, int32_t, int32_t) override { return false; }
  bool FindBefore(TNod*, int32_t, int32_t, int32_t) override { return false; }
  bool FindAfter(TNod*, int32_t, int32_t, int32_t) override { return false; }
  bool SelectEvent(TNod*, int32_t) override { return false; }
  void SetGroupFilter(const TAttribSet&) override {}
  void ResetFilter() override {}
  bool NextEventForGroups(const TAttribSet&, int32_t&, TJrnlEvent&, bool, int32_t) override { return false; }
  bool AttachFile(int32_t, std::string_view, const TBuffer&) override { return false; }
  bool DeleteJointFiles(int32_t) override { return false; }
  int32_t CountJointFiles(int32_t) override { return 0; }
  std::string FormatEventText(const TJrnlEvent&, std::string_view text) override { return std::string(text); }

 private:
  TJrnlEvent current_;
};

// One sample of a watched node: the uptime in milliseconds and the value as text.
struct TTraceSample {
  int64_t UptimeMs = 0;
  std::string Value;
};

class TResourceRig {
 public:
  // The clock starts at the given UTC time (seconds since 2000) with an uptime of 0.
  explicit TResourceRig(int32_t utc_secs = 800000000);
  ~TResourceRig();
  TResourceRig(const TResourceRig&) = delete;
  TResourceRig& operator=(const TResourceRig&) = delete;

  TNodRoot& Root() const { return *root_; }
  TNodProcess& Process() const { return *process_; }
  TNodFolderRessource& Registry() const { return *ResourceRegistry(); }
  TManualClock& Clock() { return clock_; }

  // Creates and starts a node of the class under the parent (default: the registry).
  TNod* Add(const TNodClass& cls, std::string_view name, TNod* parent = nullptr);
  // A resource of the class (default: the base class), created and started under the parent.
  TNodRess* AddResource(std::string_view name, TNod* parent = nullptr, const TNodClass& cls = ClassTNodRess);

  // Adds the attribute folders (groups, classes, equipments, zones) under the system node, made when the
  // tree has none, and starts them: GroupFolder() and ZoneFolder() answer them afterwards.
  void AddAttributeFolders();

  // What the registry's answer to an actor call of the kind writes into a page of the user (nullptr: nobody),
  // at level 2 with write permission, for the request's query.
  std::string AnswerActorCall(TActorCall& call, uint8_t kind, TNod* user, const std::string& query = "");

  // Scheduler passes of 10 ms each for the time given; watched nodes are sampled after each pass.
  void RunMs(int64_t ms);
  void RunSeconds(double seconds) { RunMs(static_cast<int64_t>(seconds * 1000)); }
  int64_t UptimeMs() const { return uptime_ms_; }

  // The persistent tree as a stream, and a fresh tree loaded from one (as the application file is loaded:
  // the loading flag is set meanwhile). The old tree is freed; watched nodes are forgotten.
  bool Save(TZOD& stream) const;
  // prepare runs on the fresh tree before the load (to make nodes of classes the factory does not know).
  bool Reload(TZOD& stream, const std::function<void(TResourceRig&)>& prepare = {});
  // The tree saved into an application-file container and loaded back from it into a fresh tree, as the
  // program loads its application file when it starts (the old tree is freed, as by Reload).
  bool ReloadFromAppFile(const std::function<void(TResourceRig&)>& prepare = {});

  // The journal the resources record their events in (the running journal while present).
  TRecordingJournal& Journal() { return journal_; }
  const std::vector<TJrnlEvent>& Events() const { return journal_.Events; }
  // With false the program has no journal.
  void SetJournalPresent(bool present);

  // Traces: the node's value is sampled after every pass in which it changed.
  void Watch(TNod& node);
  const std::vector<TTraceSample>& Trace(TNod& node) { return traces_[&node]; }

 private:
  // Frees the tree and makes a fresh one with its process root; prepare runs on it.
  void FreshTree(const std::function<void(TResourceRig&)>& prepare);
  void Build();
  void Sample();

  TManualClock clock_;
  TNodRoot* root_ = nullptr;
  TNodProcess* process_ = nullptr;
  int64_t uptime_ms_ = 0;
  std::map<TNod*, std::vector<TTraceSample>> traces_;
  TRecordingJournal journal_;
  bool journal_present_ = true;
  TJournal* saved_journal_ = nullptr;
};
