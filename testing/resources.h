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
//   EXPECT_EQ(rig.Events.back().Kind, kEventAppearance);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/zod.h"
#include "nodes/process/process_root.h"
#include "nodes/root.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "testing/clock.h"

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

  // Scheduler passes of 10 ms each for the time given; watched nodes are sampled after each pass.
  void RunMs(int64_t ms);
  void RunSeconds(double seconds) { RunMs(static_cast<int64_t>(seconds * 1000)); }
  int64_t UptimeMs() const { return uptime_ms_; }

  // The persistent tree as a stream, and a fresh tree loaded from one (as the application file is loaded:
  // the loading flag is set meanwhile). The old tree is freed; watched nodes are forgotten.
  bool Save(TZOD& stream) const;
  // prepare runs on the fresh tree before the load (to make nodes of classes the factory does not know).
  bool Reload(TZOD& stream, const std::function<void(TResourceRig&)>& prepare = {});

  // Journal: whether there is one, and the events recorded (a rejected event is not kept).
  bool JournalPresent = true;
  bool RejectEvents = false;
  std::vector<TRessEventFields> Events;
  std::vector<TNod*> EventSources;
  std::vector<TNod*> DeletedEventSources;

  // Traces: the node's value is sampled after every pass in which it changed.
  void Watch(TNod& node);
  const std::vector<TTraceSample>& Trace(TNod& node) { return traces_[&node]; }

 private:
  void Build();
  void Sample();
  bool Present() { return JournalPresent; }
  TJrnlEvent* Record(TNod& source, const TRessEventFields& fields);
  void Delete(TNod& source);

  TManualClock clock_;
  TNodRoot* root_ = nullptr;
  TNodProcess* process_ = nullptr;
  int64_t uptime_ms_ = 0;
  std::map<TNod*, std::vector<TTraceSample>> traces_;
  decltype(JournalPresentHook) saved_present_;
  decltype(RecordEventHook) saved_record_;
  decltype(DeleteEventsOfNodeHook) saved_delete_;
};
