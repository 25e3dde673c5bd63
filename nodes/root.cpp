#include "nodes/root.h"

#include "kernel/clock.h"
#include "kernel/fault.h"
#include "kernel/fields.h"
#include "kernel/hooks.h"
#include "kernel/timers.h"
#include "kernel/zq7.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodRoot, TNodFolder, NodInfoDefault(0, 1));

namespace {
TNod* TheRunningNode = nullptr;
}  // namespace

TNod* RunningNode() {
  return TheRunningNode;
}

TNod* ProcessChildOf(const TNod& node, int32_t id) {
  TNod* process = node.Root() != nullptr ? node.Root()->ChildById(kRootProcess) : nullptr;
  return process != nullptr ? process->ChildById(id) : nullptr;
}

TNodRoot* CreateNodRoot(TNodProgressCallback progress, uint8_t options, TNodEventCallback event_callback) {
  IdleHook();
  TNod* node = TNod::Create(ClassTNodRoot, ":", nullptr);
  auto* root = static_cast<TNodRoot*>(node);
  root->LiveNodeCount = 1;
  root->tasks_ = new TNodTaskList(TNodRoot::kTaskListReserve);
  root->Progress = progress;
  root->options_byte_ = options;
  root->event_callback_ = event_callback;
  // Each tree gets a new shared configuration container, which also ends any reservation of the old one.
  RenewSharedZQ7();
  return root;
}

TNodRoot::~TNodRoot() {
  delete tasks_;
  tasks_ = nullptr;
  // The running node, if any, belonged to this tree (or to no tree any more).
  TheRunningNode = nullptr;
  ForgetAppFileRefusal(this);
}

void TNodRoot::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      UpdateClock();
      break;
    case kNodStageStop:
      // The whole tree is stopped: nothing in it runs again. Emptying the task list here spares every node
      // freed from now on a search of its slot, and leaves no entry that could outlive its node.
      if (tasks_ != nullptr) tasks_->Clear();
      break;
    case kNodStageFree:
      delete tasks_;
      tasks_ = nullptr;
      break;
    default:
      break;
  }
}

void TNodRoot::UpdateClock() {
  const int32_t seconds = NowUtc();
  if (seconds == clock_seconds_) return;
  clock_seconds_ = seconds;
  LocalTime = static_cast<uint32_t>(UtcToLocal(seconds));
  const TDateRecord date = SecsToDateRecord(static_cast<int32_t>(LocalTime));
  local_date_ = TNodLocalDate{date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second};
}

void TNodRoot::StampLoadedTree() {
  // The zone may have changed within the second the clock was last read in.
  clock_seconds_ = NowUtc() - 1;
  UpdateClock();
  for (TNod* node = this; node != nullptr; node = NodNextInTree(node, this, false))
    node->SetChangeStamp(LocalTime);
}

uint32_t TNodRoot::CyclicCount() const {
  return tasks_ != nullptr ? tasks_->Count() : 0;
}

void TNodRoot::AddTask(TNod& node) {
  if (tasks_ != nullptr) tasks_->Add(node);
}

void TNodRoot::RemoveTask(TNod& node) {
  if (tasks_ != nullptr) tasks_->Remove(node);
}

void TNodRoot::TaskTimerChanged(TNod& node) {
  if (tasks_ != nullptr) tasks_->TimerChanged(node);
}

void SetCyclePeriod(TNod& node, uint16_t ms) {
  if (ms == 0) {
    MsTimerStop(node.CycleTimer);
  } else {
    MsTimerArm(node.CycleTimer, ms);
  }
  if (node.TaskSlot != 0) {
    if (TNodTreeState* tree = node.TreeState()) tree->TaskTimerChanged(node);
  }
}

void TNodRoot::ResetStats() {
  reset_stats_ = false;
  shortest_pass_ = kStatsWindowMs;
  longest_pass_ = 0;
  pass_count_ = 0;
  mean_spacing_ = 0;
  pass_stamp_ = GetMsStamp();
  MsTimerArm(stats_window_, kStatsWindowMs);
}

void TNodRoot::RunCycle() {
  if (!started_) {
    started_ = true;
    RunStage(kNodStageStart);
    reset_stats_ = true;
    return;
  }
  ResetScratchBuffer();
  if (tasks_ != nullptr) {
    UpdateClock();
    pass_stamp_ = GetMsStamp();
    // Entries added during the pass wait for the next one; slots are never shifted during a pass.
    const uint32_t count = tasks_->Count();
    tasks_->Advance(pass_stamp_);
    RunDueEntries(count);
    if (reset_stats_) {
      for (uint32_t slot = 1; slot <= count && slot <= tasks_->Count(); ++slot) {
        if (TNod* node = tasks_->At(slot)) {
          node->LongestRun = 0;
          node->RunCount = 0;
        }
      }
    }
    ::UpdateClock();
    if (!reset_stats_) {
      last_pass_ = MsTimerElapsed(pass_stamp_);
      if (last_pass_ < shortest_pass_) shortest_pass_ = last_pass_;
      if (last_pass_ > longest_pass_) longest_pass_ = last_pass_;
      if (pass_count_ == INT32_MAX) throw EKernelFault("pass count overflow");
      ++pass_count_;
      if (MsTimerExpired(stats_window_)) {
        if (tasks_->PackPending()) tasks_->Pack();
        mean_spacing_ = static_cast<uint16_t>(kStatsWindowMs / pass_count_);
        pass_count_ = 0;
        MsTimerArm(stats_window_, kStatsWindowMs);
      }
    }
  }
  if (reset_stats_) ResetStats();
}

// Runs the due entries among the first count slots, in slot order. The idle hook, when there is one, is
// called before entries 1, 17, 33... whether they are due or not. Each run is timed on the monotonic
// clock, read now (not the stamp of the tick, which does not move during a pass): the reading after one run
// starts the next one, and anything else that takes time (idle hook, freeing) reads it again.
void TNodRoot::RunDueEntries(uint32_t count) {
  const bool idle = !IdleHook.IsEmpty();
  uint32_t next_idle = 1;
  int64_t mark_ms = ReadMonotonicMsNow();
  uint32_t from = 1;
  for (;;) {
    uint32_t slot = tasks_->NextDue(from, count);
    // The idle hook may change the list: the next due entry is found again after each call.
    while (idle && next_idle <= (slot != 0 ? slot : count)) {
      IdleHook();
      next_idle += 16;
      mark_ms = ReadMonotonicMsNow();
      slot = tasks_->NextDue(from, count);
    }
    if (slot == 0) return;
    from = slot + 1;
    TNod* node = tasks_->At(slot);
    if (node == nullptr) continue;
    TheRunningNode = node;
    if (node->PendingFree) {
      node->Destroy();  // its destructor empties its slot
      mark_ms = ReadMonotonicMsNow();
    } else if (node->State() == kNodStateRunning) {
      node->HandleStage(kNodStageRun);
      if (node->RunCount < kMaxRunCount) ++node->RunCount;
      const int64_t now = ReadMonotonicMsNow();
      const int64_t elapsed = now - mark_ms;
      mark_ms = now;
      // As a stamp timer reads it: 65535 from 40,000 ms on.
      const uint16_t run_ms =
          elapsed >= kMsTimerMaxDelay ? uint16_t{0xFFFF} : static_cast<uint16_t>(elapsed < 0 ? 0 : elapsed);
      if (run_ms > node->LongestRun) node->LongestRun = run_ms;
    }
    TheRunningNode = nullptr;
  }
}

uint32_t TNodRoot::NumberUnnumbered() {
  uint32_t numbered = 0;
  for (TNod* node = NodNextInTree(this, this, false); node != nullptr;
       node = NodNextInTree(node, this, false)) {
    if (node->Serial() != 0) continue;
    if (NextSerial <= 0 || NextSerial == INT32_MAX) throw EKernelFault("serial number overflow");
    node->SetSerial(NextSerial++);
    ++numbered;
  }
  return numbered;
}

void TNodRoot::PostEvent(TNod* node, uint8_t code, int32_t value, const std::string& text) {
  if (event_callback_.IsEmpty() || node == nullptr) return;
  TNodEvent event;
  event.Code = code;
  event.Node = node;
  event.Value = value;
  event.Text = CutText(text, 255);
  event_callback_(event);
}

void TNodRoot::PostChange(TNod& node) {
  PostEvent(&node, kNodEventModelChanged, 0, std::string());
}

bool TNodRoot::PostFlagEvent(TNod* node, bool on) {
  if (node == nullptr) return false;
  PostEvent(node, on ? kNodEventMarkSet : kNodEventMarkCleared, 0, std::string());
  return true;
}

bool TNodRoot::GetOrSetValueByPath(std::string_view path, TZODValue& value, bool write) {
  TNod* node = FindByPath(this, path);
  if (node == nullptr) return false;
  return write ? SetValueIfPersistent(*node, value) : node->GetValueIfStored(value);
}
