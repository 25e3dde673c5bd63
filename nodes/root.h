// The root of a node tree and its scheduler pass.
//
// TNodRoot holds what the nodes of one tree share: the task list of nodes that receive the run stage, the
// tree's clock (local time and date read once per pass), the node counters and serial numbers, the load and
// save state of the configuration and the loop statistics. RunCycle, called by the main loop every 10 ms,
// is the only place where nodes run: it walks the due entries of the task list once, in list order, gives
// the run stage to every running node whose cycle timer has elapsed, frees the nodes marked with FreeLater
// and keeps run counts, longest run times and loop statistics per 10-second window. The task list knows
// which entries are due (nodes/task_list.h), so a pass costs what its runs cost, not the length of the list.
// The pass makes no allocation.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/lists.h"
#include "kernel/method.h"
#include "kernel/zod.h"
#include "nodes/named.h"
#include "nodes/task_list.h"

class TZQ7;

// Child ids of the root: the hardware node "Net", the system node, the web folder and the process node.
enum : int32_t { kRootNet = 1, kRootSystem = 2, kRootWEB = 3, kRootProcess = 4 };

// Child ids of the process root (the root's child kRootProcess, tree/process/process_root.h): its settings
// and fixed children, the same in every tree.
enum : int32_t {
  kProcessZelNet = 1,
  kProcessZNProtocol = 2,
  kProcessZNDorixLF = 3,
  kProcessExplore = 4,
  kProcessLINK = 5,
  kProcessEKey = 6,
  kProcessRIA = 12,
  kProcessJRNL = 13,
  kProcessGRAPH = 14,
  kProcessRESS = 15,
  kProcessSet = 16,
  kProcessSYN = 17,
  kProcessDashboard = 18,
  kProcessZOPExport = 20,
  kProcessZOPImport = 21,
  kProcessTelegestion = 22,
  kProcessLIB = 25,
  kProcessZEPServer = 30,
  kProcessZDCServer = 31,
  kProcessLockKeyBox = 36,
  kProcessGUI = 38,
};
// The fixed child of the process root of the node's tree; nullptr without a process root or such a child.
TNod* ProcessChildOf(const TNod& node, int32_t id);
// What other features use of the resource registry (child RESS), whose class comes with the resources: its
// child 2, the Boolean "Number of resource into legend", and the page code of its resource status list.
enum : int32_t { kRessRegistryLegendNumber = 2, kRessRegistryPageStatus = 65 };

// Event record handed to a root's event callback.
enum : uint8_t {
  kNodEventModelChanged = 9,  // a node of a model subtree changed
  kNodEventMarkSet = 17,      // the mark of a model node is to be set
  kNodEventMarkCleared = 18,  // ... to be cleared
};
struct TNodEvent {
  uint8_t Code = 0;
  TNod* Node = nullptr;
  int32_t Value = 0;
  std::string Text;
};
using TNodEventCallback = TMethodOf<void(const TNodEvent&)>;
// Called while a configuration is loaded (node, typed value record, stage number).
using TNodProgressCallback = void (*)(TNod* node, TZODValue& value, int stage);

// Local date of the root clock: year since 2000, month, day, hour, minute, second.
struct TNodLocalDate {
  uint8_t Year = 0;
  uint8_t Month = 1;
  uint8_t Day = 1;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
};

class TNodRoot : public TNodFolder, public TNodTreeState {
 public:
  static constexpr uint32_t kTaskListReserve = 4096;
  static constexpr uint16_t kStatsWindowMs = 10000;
  static constexpr uint32_t kMaxRunCount = 4000000000u;

  const TNodClass& Class() const override;
  TNodTreeState* Tree() override { return this; }
  // A root is always named ":".
  std::string GetName() const override { return ":"; }
  void SetName(std::string_view) override {}
  void HandleStage(uint8_t stage) override;

  // One scheduler pass (see the file comment). The first pass only starts the tree. An exception raised by
  // a node's run handler leaves the pass at once; RunningNode() still names that node, and the next pass
  // starts again from the first entry.
  void RunCycle();
  // Refreshes the root clock from the kernel clock when its second changed.
  void UpdateClock();
  // Stamps every node of the tree with the local time now, read afresh. Called once the tree is built and
  // loaded: the stamps the build took may precede the time zone that the load set (they would show UTC as
  // local time), and a node unchanged since its load shows the time of the load.
  void StampLoadedTree();
  // Entries of the task list, emptied slots included.
  uint32_t CyclicCount() const;
  // Gives every node of the tree (the root excepted) whose serial number is 0 the next number, in pre-order;
  // returns how many were numbered.
  uint32_t NumberUnnumbered();
  // Event callback.
  void PostEvent(TNod* node, uint8_t code, int32_t value, const std::string& text);
  void PostChange(TNod& node) override;
  bool PostFlagEvent(TNod* node, bool on);
  // Reads or writes the value of the node at a path (the console's access): a write reaches only
  // value-persistent nodes, a read only nodes whose value is stored. False when no node is there.
  bool GetOrSetValueByPath(std::string_view path, TZODValue& value, bool write);

  // Task list (called by TNod::SetCyclic).
  void AddTask(TNod& node) override;
  void RemoveTask(TNod& node) override;
  void TaskTimerChanged(TNod& node) override;

  // Statistics and state read by the system node and the console.
  bool Started() const { return started_; }
  uint16_t LastPassMs() const { return last_pass_; }
  uint16_t ShortestPassMs() const { return shortest_pass_; }
  uint16_t MeanSpacingMs() const { return mean_spacing_; }
  uint16_t LongestPassMs() const { return longest_pass_; }
  void SetShortestPassMs(uint16_t ms) { shortest_pass_ = ms; }
  void SetMeanSpacingMs(uint16_t ms) { mean_spacing_ = ms; }
  void SetLongestPassMs(uint16_t ms) { longest_pass_ = ms; }
  int32_t PassCount() const { return pass_count_; }
  // Asks the next pass to clear every run count, longest run and loop figure.
  void RequestStatsReset() { reset_stats_ = true; }
  bool StatsResetPending() const { return reset_stats_; }
  int32_t ClockSeconds() const { return clock_seconds_; }
  const TNodLocalDate& LocalDate() const { return local_date_; }
  uint8_t OptionsByte() const { return options_byte_; }
  const TNodTaskList* TaskList() const { return tasks_; }

  // Configuration load and save state (the persistence of the tree fills these).
  uint32_t AppFileSize = 0;
  uint32_t LoadedFileDate = 0;
  uint32_t LoadedFileVersion = 0;
  std::string Description;  // up to 63 characters
  std::string Options;      // up to 255 characters
  TNodProgressCallback Progress = nullptr;
  TZQ7* CurrentContainer = nullptr;

 protected:
  ~TNodRoot() override;

 private:
  friend TNodRoot* CreateNodRoot(TNodProgressCallback, uint8_t, TNodEventCallback);
  void ResetStats();
  void RunDueEntries(uint32_t count);

  bool started_ = false;
  bool reset_stats_ = false;
  uint8_t options_byte_ = 0;
  TNodTaskList* tasks_ = nullptr;
  TNodEventCallback event_callback_;
  uint16_t stats_window_ = 0xFFFF;
  uint16_t pass_stamp_ = 0;
  int32_t pass_count_ = 0;
  uint16_t last_pass_ = 0;
  uint16_t shortest_pass_ = kStatsWindowMs;
  uint16_t mean_spacing_ = 0;
  uint16_t longest_pass_ = 0;
  int32_t clock_seconds_ = 0;
  TNodLocalDate local_date_;
};

ORVO_NOD_CLASS(TNodRoot);

// Creates a root named ":" without parent, with its task list, progress callback, options byte and event
// callback. Returns nullptr on failure.
TNodRoot* CreateNodRoot(TNodProgressCallback progress = nullptr, uint8_t options = 0,
                        TNodEventCallback event_callback = TNodEventCallback());

// The node whose run stage the scheduler is executing; nullptr between runs. After an exception left a
// pass it still names the node that raised it, until the next pass or until the tree is freed.
TNod* RunningNode();

// Cycle period of a node in the task list: 0 runs it at every pass; otherwise it runs once the period has
// elapsed (at most 40,000 ms), then at every pass until it arms the timer again. The longest run of a node
// (TNod::LongestRun, ms) is read from the monotonic clock around its runs.
void SetCyclePeriod(TNod& node, uint16_t ms);
