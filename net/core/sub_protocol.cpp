/*
 * Runs one protocol of a serial line as a switchable node. Begin arms it with the line's two
 * procedures, Tick steps it while its value is true, and Halt disarms it; subclasses do the work
 * in Start, Step and Stop. The incoming-call mark and the interface number come from the parent,
 * when that is a TSubProtocolHost.
 */
#include "net/core/sub_protocol.h"

#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/page_hooks.h"
#include "net/core/tele.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodSubProtocol, TNodPropBoolean, NodInfoDefault(1, 0), nullptr);

void TNodSubProtocol::HandleStage(uint8_t stage) {
  TNodPropBoolean::HandleStage(stage);
  if (stage == kNodStageCreate) {
    ResultCode = kResultEnd;
    DeclareProperty(kSubProtocolPhase, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved,
                    kTextSubProtocolPhase);
  }
  if (stage == kNodStageCreate || stage == kNodStageStop) Halt();
}

bool TNodSubProtocol::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kSubProtocolPhase) return TNodPropBoolean::GetChildValue(id, value);
  ValueFromStr(value, GetStatusText());
  return true;
}

void TNodSubProtocol::Begin(bool trace, const TSubProtocolRoom& room, const TSubProtocolWrite& write) {
  Halt();
  ResultCode = kResultEnd;
  trace_ = trace;
  RoomProc = room;
  WriteProc = write;
  // Switched off, it keeps the procedures but stays idle with End, so Tick does nothing.
  if (!Value()) return;
  running_ = true;
  Start();
}

void TNodSubProtocol::Tick() {
  if (!running_) return;
  if (Value())
    Step();
  else
    Halt();
}

void TNodSubProtocol::Halt() {
  // Stop comes first, while both procedures are still bound, so a subclass can still write to the
  // line. Halt also runs when nothing was started, so Stop must bear that.
  Stop();
  running_ = false;
  WriteProc = TSubProtocolWrite();
  RoomProc = TSubProtocolRoom();
}

void TNodSubProtocol::WriteStatusPage() {
  NetPageHooks.WriteSubProtocolStatus(*this);
}

TSubProtocolHost* TNodSubProtocol::Host() const {
  return dynamic_cast<TSubProtocolHost*>(Parent());
}

bool TNodSubProtocol::IsIncomingCall() const {
  TSubProtocolHost* host = Host();
  return host != nullptr && host->IsIncomingCall();
}

void TNodSubProtocol::SetIncomingCall(bool incoming) {
  if (TSubProtocolHost* host = Host()) host->SetIncomingCall(incoming);
}

uint8_t TNodSubProtocol::GetInterfaceIndex() const {
  TSubProtocolHost* host = Host();
  return host != nullptr ? host->GetInterfaceIndex() : 0;
}

void TNodSubProtocol::Trace(uint8_t kind, std::string_view text) {
  if (!TraceEnabled || !trace_) return;
  if (auto* net = dynamic_cast<TNetHost*>(Parent())) net->Log(kind, text, nullptr, 1);
}
