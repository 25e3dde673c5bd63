/*
 * Runs a network node from its on/off value. A change of the value is only noted when it is
 * reported; the next run stage applies it by closing or starting the network and publishing status
 * and error as child properties. The same run stage polls, serves the circuits and carries out a
 * delayed restart, so the node has to stay cyclic while any of these has work. A derived class
 * supplies the real start and stop through ApplyRunState.
 */
#include "net/core/network.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/page_hooks.h"

TTraceRingFactory MakeTraceRing{&MakeNetMonitor};

ORVO_NOD_CLASS_DEFINE(TNodNet, TNodVarBoolean, NodInfoDefault(1, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualNetStatus, TNodPropVirtualSmall, NodInfoDefault(2, 102));
ORVO_NOD_CLASS_DEFINE(TNodPropVirtualNetError, TNodPropVirtualSmall, NodInfoDefault(2, 103));

namespace {
// Waited twice in a restart: once before switching off and once more before switching on again.
constexpr int32_t kRestartDelay = 5;
}  // namespace

void TNodNet::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      status_ = 0;
      error_ = 0;
      DeclareProperty(kNetStatus, ClassTNodPropVirtualNetStatus, kNodDeclared, kTextNetStatus);
      DeclareProperty(kNetError, ClassTNodPropVirtualNetError, kNodDeclared, kTextNetError);
      DeclareProperty(kNetTitle, ClassTNodPropVirtualString, kNodDeclared, kTextNetTitle);
      DeclareProperty(kNetInfo, ClassTNodPropVirtualString, kNodDeclaredCarriedValueNotSaved, kTextNetInfo);
      DeclareProperty(kNetReport, ClassTNodPropVirtualDataGrid, kNodDeclaredCarriedValueNotSaved,
                      kTextNetReport);
      DeclareProperty(kNetMonitor, ClassTNodPropVirtualBoolean, kNodDeclared, kTextNetMonitor);
      DeclareProperty(kNetMonitorExport, ClassTNodPropVirtualBLOB, kNodDeclaredCarriedValueNotSaved,
                      kTextNetMonitorExport);
      break;
    case kNodStageStart:
      SetRunning(Value());
      break;
    case kNodStageRun:
      Poll();
      RunCircuits();
      if (reapply_) {
        // Cleared before the value is applied, so a change reported during SetRunning is kept for
        // the next run.
        reapply_ = false;
        SetRunning(Value());
      }
      RestartStep();
      // Cycling ends here and not in SetRunning, which turns it on even for a stop. A network held
      // off by a restart must keep running this stage, or it would never be switched on again.
      if (!RestartPending() && !Value()) SetCyclic(false);
      break;
    case kNodStageStop:
      ring_.reset();
      SetRunning(false);
      break;
    default:
      break;
  }
}

// Status and error start as stopped and Ok, and ApplyRunState replaces them; a class that does not
// override it therefore reports "stopped" even when run is true. Circuits are closed before the
// new state is applied. Every call also replaces the trace ring, so earlier lines are lost.
void TNodNet::SetRunning(bool run) {
  SetCyclic(true);
  if (!run) CloseAll(kResultDisabled);
  uint8_t status = kRunStop;
  uint8_t error = kResultOk;
  RebuildMonitor();
  ApplyRunState(run, status, error);
  SetStatus(status);
  SetError(error);
}

void TNodNet::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  (void)run, (void)status, (void)error;
}

void TNodNet::RebuildMonitor() {
  ring_.reset();
  if (monitor_) ring_ = MakeTraceRing(this);
}

// False tells the caller that this network keeps no ring and the line was not stored.
bool TNodNet::AddToRing(uint8_t kind, std::string_view line) {
  if (!ring_) return false;
  ring_->Add(kind, line);
  return true;
}

// Goes through the child property rather than the field, so that the range limit and the change
// notice there apply to the network's own reports as well.
void TNodNet::SetStatus(uint8_t status) {
  TZODValue v;
  ValueFromSmall(v, static_cast<int8_t>(status));
  SetChildValue(kNetStatus, v);
}

void TNodNet::SetError(uint8_t code) {
  TZODValue v;
  ValueFromSmall(v, static_cast<int8_t>(code));
  SetChildValue(kNetError, v);
}

bool TNodNet::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kNetStatus:
      ValueFromSmall(value, static_cast<int8_t>(status_));
      return true;
    case kNetError:
      ValueFromSmall(value, static_cast<int8_t>(error_));
      return true;
    case kNetTitle:
      ValueFromStr(value, title_);
      return true;
    case kNetInfo:
      ValueFromStr(value, GetInfoText());
      return true;
    case kNetReport: {
      ResetScratchBuffer();
      TBuffer* b = ScratchBuffer();
      b->AppendStr(ReportText());
      ValueFromBlob(value, b);
      return true;
    }
    case kNetMonitor:
      ValueFromBool(value, monitor_);
      return true;
    case kNetMonitorExport: {
      ResetScratchBuffer();
      TBuffer* b = ScratchBuffer();
      // Without a monitor nothing is appended, and the read still succeeds.
      if (TNetMonitor* m = Monitor()) m->ExportText(*b);
      ValueFromBlob(value, b);
      return true;
    }
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodNet::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kNetStatus: {
      // A value out of range is moved to the nearest end, and only a real change is announced, so
      // the same status can be reported repeatedly without notices.
      auto s = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), kRunStop, kRunRun));
      if (s != status_) {
        status_ = s;
        ChildChanged(kNetStatus);
      }
      return true;
    }
    case kNetError: {
      auto e = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), kResultOk, kResultPinRequested));
      if (e != error_) {
        error_ = e;
        ChildChanged(kNetError);
      }
      return true;
    }
    case kNetTitle: {
      std::string t = CutText(ValueAsStr(value), 31);
      // The comparison comes after the cut: two titles that differ only beyond 31 characters count
      // as the same.
      if (t != title_) {
        title_ = t;
        ChildChanged(kNetTitle);
      }
      return true;
    }
    case kNetMonitor: {
      bool m = ValueAsBool(value);
      if (m != monitor_) {
        // Only the flag changes here; the ring is made or dropped when NodeChanged is told of this
        // child.
        monitor_ = m;
        ChildChanged(kNetMonitor);
      }
      return true;
    }
    case kNetInfo:
    case kNetReport:
    case kNetMonitorExport:
      return false;  // read only: a write is refused, not reported as done
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

void TNodNet::NodeChanged(TNod* node) {
  if (node == this) {
    // Applying the value is left to the next run stage, so several changes before it are applied
    // once. Cycling has to be turned on because a stopped network has ended it.
    reapply_ = true;
    SetCyclic(true);
  } else if (node != nullptr && node->Parent() == this && node->Id() == kNetMonitor) {
    RebuildMonitor();
  } else if (node != nullptr && node->Parent() == this &&
             (node->Id() == kNetStatus || node->Id() == kNetError)) {
    // Status and Error changes are reports, nothing to apply.
  } else {
    TNodVarBoolean::NodeChanged(node);
  }
}

std::string TNodNet::GetLabel() const {
  return CutText(title_.empty() ? GetName() : title_, 63);
}

std::string TNodNet::GetStatusText() const {
  return RunStateText(status_) + ", " + ResultCodeText(error_);
}

TNodConnexion* TNodNet::GetOrCreateConnexion(std::string_view name) {
  // A connection class of plain ClassTNod stands for a network that makes no connections.
  if (cnx_class_ == &ClassTNod) return nullptr;
  std::string n = CutText(name, 19);
  if (n.empty()) {
    // The first free number is taken: with Cnx_1 and Cnx_3 present the name becomes Cnx_2.
    for (int i = 1;; ++i) {
      n = "Cnx_" + IntToStr(i);
      if (FindChildByName(n) == nullptr) break;
    }
  }
  // A child that already has the name is returned as it is; if it is not a connection node, the
  // cast makes the answer null.
  return dynamic_cast<TNodConnexion*>(FindOrCreateChild(cnx_class_, n, true));
}

void TNodNet::ScheduleRestart() {
  // Only a network that is on gets a restart, since a restart ends by switching it on.
  restart_ = Value() ? TRestartPhase::kOffSoon : TRestartPhase::kNone;
  restart_time_ = GetUptime() + kRestartDelay;
  SetCyclic(true);
}

bool TNodNet::GetValue(TZODValue& value) {
  const TNodTreeState* tree = TreeState();
  // A tree saved during the off phase of a restart would record the network as off, and it would
  // stay off after loading. While saving, the value therefore reads as on.
  if (restart_ == TRestartPhase::kHeldOff && tree != nullptr && tree->Saving) {
    ValueFromBool(value, true);
    return true;
  }
  return TNodVarBoolean::GetValue(value);
}

// Scheduled at uptime 100, the restart acts on the first run after 105. If that run comes at 106,
// the network goes off then and on again at the first run after 111.
void TNodNet::RestartStep() {
  if (restart_ == TRestartPhase::kNone || GetUptime() <= restart_time_) return;
  TZODValue v;
  if (restart_ == TRestartPhase::kOffSoon && Value()) {
    ValueFromBool(v, false);
    SetValue(v);
    restart_ = TRestartPhase::kHeldOff;
    restart_time_ = GetUptime() + kRestartDelay;
  } else if (restart_ == TRestartPhase::kHeldOff) {
    restart_ = TRestartPhase::kNone;
    ValueFromBool(v, true);
    SetValue(v);
  } else {
    // Switched off by hand before the restart did it: the network stays off.
    restart_ = TRestartPhase::kNone;
  }
}

// ---- the page, from the framework's pages

void TNodNet::WritePage() {
  // Pages are written by functions of the NetPageHooks table, which keeps page code out of this
  // class.
  NetPageHooks.WriteNetPage(*this);
}
void TNodNet::WriteConnexionsPage() {
  NetPageHooks.WriteConnexionsTab(*this);
}
void TNodNet::WriteReport() {
  NetPageHooks.WriteCircuitReport(*this);
}
bool TNodNet::IsWebNet() const {
  return NetPageHooks.IsRequestNet(*this);
}
