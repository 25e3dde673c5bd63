/*
 * Runs the life cycle shared by the networks: it switches them on and off, publishes status and
 * error, and keeps the optional traffic monitor. A change of the node's own value is noted in
 * NodeChanged and applied by SetRunning in the next run stage. SetRunning calls ApplyRunState,
 * where a derived network does its own work and reports status and error back. A restart is an off
 * and on of the same value, spread over later run stages, so cyclic running must stay on until it
 * is done.
 */
#include "net/network.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/version.h"
#include "net/connection.h"

// RebuildMonitor creates its ring through this pointer, so another kind of trace ring can be put
// in its place without a change to the node.
TTraceRingFactory MakeTraceRing{&MakeNetMonitor};

extern const TNodClass ClassTNodNet = {"TNodNet", &ClassTNodVarBoolean, NodInfoDefault(1, 0), nullptr};
extern const TNodClass ClassTNodPropVirtualNetStatus = {"TNodPropVirtualNetStatus",
                                                        &ClassTNodPropVirtualSmall, NodInfoDefault(2, 102),
                                                        &NodNew<TNodPropVirtualNetStatus>};
extern const TNodClass ClassTNodPropVirtualNetError = {"TNodPropVirtualNetError", &ClassTNodPropVirtualSmall,
                                                       NodInfoDefault(2, 103),
                                                       &NodNew<TNodPropVirtualNetError>};

const TNodClass& TNodPropVirtualNetStatus::Class() const {
  return ClassTNodPropVirtualNetStatus;
}
const TNodClass& TNodPropVirtualNetError::Class() const {
  return ClassTNodPropVirtualNetError;
}
const TNodClass& TNodNet::Class() const {
  return ClassTNodNet;
}

namespace {
constexpr uint8_t kPropFlags = 0xB7;     // saved with its value
constexpr uint8_t kPropReadOnly = 0x9F;  // value not saved
constexpr int32_t kRestartDelay = 5;
}  // namespace

void TNodNet::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      status_ = 0;
      error_ = 0;
      DeclareProperty(1, ClassTNodPropVirtualNetStatus, kPropFlags, kTextNetStatus);
      DeclareProperty(2, ClassTNodPropVirtualNetError, kPropFlags, kTextNetError);
      DeclareProperty(3, ClassTNodPropVirtualString, kPropFlags, kTextNetTitle);
      DeclareProperty(4, ClassTNodPropVirtualString, kPropReadOnly, kTextNetInfo);
      DeclareProperty(5, ClassTNodPropVirtualDataGrid, kPropReadOnly, kTextNetReport);
      DeclareProperty(6, ClassTNodPropVirtualBoolean, kPropFlags, kTextNetMonitor);
      DeclareProperty(7, ClassTNodPropVirtualBLOB, kPropReadOnly, kTextNetMonitorExport);
      break;
    case kNodStageStart:
      SetRunning(Value());
      break;
    case kNodStageRun:
      Poll();
      RunCircuits();
      // The flag is cleared before the state is applied, so a change that arrives during
      // SetRunning is kept for the next pass.
      if (reapply_) {
        reapply_ = false;
        SetRunning(Value());
      }
      RestartStep();
      // A network that is off needs no more cycles, unless a restart is pending: its off phase has
      // to keep running to reach the moment of switching on again.
      if (!restart_pending_ && !Value()) SetCyclic(false);
      break;
    case kNodStageStop:
      ring_.reset();
      SetRunning(false);
      break;
    default:
      break;
  }
}

// Cyclic running is turned on even for a stop, and the run stage turns it off again when nothing
// is left to do. Connections are closed before ApplyRunState sees the stop. Status and error are 0
// unless the override sets them.
void TNodNet::SetRunning(bool run) {
  SetCyclic(true);
  if (!run) CloseAll(kResultDisabled);
  uint8_t status = 0;
  uint8_t error = 0;
  RebuildMonitor();
  ApplyRunState(run, status, error);
  SetStatus(status);
  SetError(error);
}

void TNodNet::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  (void)run, (void)status, (void)error;
}

// A new ring starts empty, so each switch of the network or of the monitor property discards the
// recorded lines.
void TNodNet::RebuildMonitor() {
  ring_.reset();
  if (monitor_) ring_ = MakeTraceRing(this);
}

bool TNodNet::AddToRing(uint8_t kind, std::string_view line) {
  if (!ring_) return false;
  ring_->Add(kind, line);
  return true;
}

// Going through SetChildValue gives internal updates the same clamping and change report as
// outside writes; a status of 5 is stored as 2.
void TNodNet::SetStatus(uint8_t status) {
  TZODValue v;
  ValueFromSmall(v, static_cast<int8_t>(status));
  SetChildValue(1, v);
}

void TNodNet::SetError(uint8_t code) {
  TZODValue v;
  ValueFromSmall(v, static_cast<int8_t>(code));
  SetChildValue(2, v);
}

bool TNodNet::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case 1:
      ValueFromSmall(value, static_cast<int8_t>(status_));
      return true;
    case 2:
      ValueFromSmall(value, static_cast<int8_t>(error_));
      return true;
    case 3:
      ValueFromStr(value, title_);
      return true;
    case 4:
      ValueFromStr(value, GetInfoText());
      return true;
    case 5: {
      ResetScratchBuffer();
      TBuffer* b = ScratchBuffer();
      b->AppendStr(ReportText());
      ValueFromBlob(value, b);
      return true;
    }
    case 6:
      ValueFromBool(value, monitor_);
      return true;
    case 7: {
      ResetScratchBuffer();
      TBuffer* b = ScratchBuffer();
      // With the monitor off the export is an empty blob, not a failure.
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
    case 1: {
      auto s = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 2));
      if (s != status_) {
        status_ = s;
        ChildChanged(1);
      }
      return true;
    }
    case 2: {
      auto e = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 24));
      if (e != error_) {
        error_ = e;
        ChildChanged(2);
      }
      return true;
    }
    case 3: {
      // The cut comes before the comparison, so a text that differs only after its first 31
      // characters is no change.
      std::string t = ValueAsStr(value).substr(0, 31);
      if (t != title_) {
        title_ = t;
        ChildChanged(3);
      }
      return true;
    }
    case 6: {
      bool m = ValueAsBool(value);
      if (m != monitor_) {
        monitor_ = m;
        ChildChanged(6);
      }
      return true;
    }
    case 4:
    case 5:
    case 7:
      return false;  // read only: a write is refused, not reported as done
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

void TNodNet::NodeChanged(TNod* node) {
  // The value is not applied on the spot; cyclic running is turned on because a network that was
  // off would otherwise get no run stage to do it in.
  if (node == this) {
    reapply_ = true;
    SetCyclic(true);
  } else if (node != nullptr && node->Parent() == this && node->Id() == 6) {
    RebuildMonitor();
  } else if (node != nullptr && node->Parent() == this && (node->Id() == 1 || node->Id() == 2)) {
    // Status and Error changes are reports, nothing to apply.
  } else {
    TNodVarBoolean::NodeChanged(node);
  }
}

std::string TNodNet::GetLabel() const {
  return (title_.empty() ? GetName() : title_).substr(0, 63);
}

std::string TNodNet::GetStatusText() const {
  return RunStateText(status_) + ", " + ResultCodeText(error_);
}

TNodConnexion* TNodNet::GetOrCreateConnexion(std::string_view name) {
  // The plain TNod class stands for a network that has no connections to create.
  if (cnx_class_ == &ClassTNod) return nullptr;
  std::string n(name.substr(0, 19));
  if (n.empty()) {
    // Takes the first free number: with Cnx_1 and Cnx_2 present, the new name is Cnx_3.
    for (int i = 1;; ++i) {
      n = "Cnx_" + IntToStr(i);
      if (FindChildByName(n) == nullptr) break;
    }
  }
  // The result is also null if the child found under that name is not a connection, so callers
  // must check it.
  return dynamic_cast<TNodConnexion*>(FindOrCreateChild(cnx_class_, n, true));
}

void TNodNet::ScheduleRestart() {
  restart_pending_ = Value();
  restart_time_ = GetUptime() + kRestartDelay;
  SetCyclic(true);
}

void TNodNet::RestartStep() {
  // Each phase waits until the uptime has passed restart_time_. Scheduled at uptime 100, the value
  // goes off at 106 at the earliest, which moves the time to 111, and comes on again from 112.
  // Both changes are made after the reapply check in the run stage, so they take effect in a later
  // pass.
  if (!restart_pending_ || GetUptime() <= restart_time_) return;
  TZODValue v;
  if (Value()) {
    ValueFromBool(v, false);
    SetValue(v);
    restart_time_ = GetUptime() + kRestartDelay;
  } else {
    restart_pending_ = false;
    ValueFromBool(v, true);
    SetValue(v);
  }
}
