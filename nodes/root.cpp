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

TNodRoot* CreateNodRoot(TNodProgressCallback progress, uint8_t options, TNodEventCallback event_callback) {
  IdleHook();
  TNod* node = TNod::Create(ClassTNodRoot, ":", nullptr);
  auto* root = static_cast<TNodRoot*>(node);
  root->LiveNodeCount = 1;
  root->tasks_ = new TObjList();
  root->tasks_->SetCapacity(TNodRoot::kTaskListReserve);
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
      if (tasks_ != nullptr) tasks_->Reset();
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

uint32_t TNodRoot::CyclicCount() const {
  return tasks_ != nullptr ? tasks_->Count() : 0;
}

void TNodRoot::AddTask(TNod& node) {
  if (tasks_ != nullptr) tasks_->AddUnique(&node);
}

void TNodRoot::RemoveTask(TNod& node) {
  if (tasks_ != nullptr) tasks_->Remove(&node);
}

void SetCyclePeriod(TNod& node, uint16_t ms) {
  if (ms == 0) {
    MsTimerStop(node.CycleTimer);
  } else {
    MsTimerArm(node.CycleTimer, ms);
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
    // Runs are timed on the monotonic clock read now (the stamp of the tick does not move during a pass):
    // the reading after one run starts the next one; the idle hook and a freeing read it again.
    TClockSource& clock_source = CurrentClockSource();
    int64_t mark_ms = clock_source.ReadMonotonicMs();
    for (uint32_t i = 1; i <= count; ++i) {
      if ((i & 15u) == 1u && !IdleHook.IsEmpty()) {
        IdleHook();
        mark_ms = clock_source.ReadMonotonicMs();
      }
      TNod* node = static_cast<TNod*>(tasks_->Items(i));
      if (node == nullptr) continue;
      TheRunningNode = node;
      if (node->PendingFree) {
        node->Destroy();  // its destructor empties its slot
        mark_ms = clock_source.ReadMonotonicMs();
      } else {
        if (node->State() == kNodStateRunning && MsTimerExpired(node->CycleTimer)) {
          node->HandleStage(kNodStageRun);
          if (node->RunCount < kMaxRunCount) ++node->RunCount;
          const int64_t now_ms = clock_source.ReadMonotonicMs();
          const int64_t elapsed = now_ms - mark_ms;
          mark_ms = now_ms;
          // As a stamp timer reads it: 65535 from 40,000 ms on.
          const uint16_t run_ms = elapsed >= kMsTimerMaxDelay
                                      ? uint16_t{0xFFFF}
                                      : static_cast<uint16_t>(elapsed < 0 ? 0 : elapsed);
          if (run_ms > node->LongestRun) node->LongestRun = run_ms;
        }
        if (reset_stats_) {
          node->LongestRun = 0;
          node->RunCount = 0;
        }
      }
      TheRunningNode = nullptr;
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
