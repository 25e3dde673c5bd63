/*
 * Delivers the pager calls of a remote action one after another over a single session. For each
 * call the session sends a line bid, waits for ACK, sends the record, waits for ACK again and
 * closes the exchange with EOT. Ticks do the sending and watch the deadline, while received pieces
 * only change the step, so the reaction to an answer goes out on the next tick. The protocol
 * object sits between line and session: it deframes incoming bytes and frames outgoing records.
 */
#include "net/espa/session.h"

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/remote_action.h"

namespace {
TProtocolRegistration EspaRegistration{MessagerieClassOf<TMessagerieESPA>()};

// The record as the trace shows it: its control characters as spaces.
std::string EspaRecordTrace(std::string_view content) {
  return ReplaceControlChars(content, ' ');
}
}  // namespace

// ---- the protocol object

void TMessagerieESPA::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("ESPA", kProtocolEspa, &SocketClassOf<TSocketESPA>, out);
}

void TMessagerieESPA::Event(uint8_t kind) {
  TMessagerieMono::Event(kind);
  // Clearing on both start and stop keeps a half-received record or an unsent frame from reaching
  // the next connection.
  if (kind == kTeleEventStart || kind == kTeleEventStop) {
    rx_.Clear();
    pending_.clear();
  }
}

uint8_t TMessagerieESPA::Receive(TBuffer& buffer) {
  if (buffer.Size() == 0) return kResultOk;
  rx_.Push(buffer.Data(), buffer.Size());
  auto* s = dynamic_cast<TSocketESPA*>(FirstSocket());
  // Traced before the reset below, which empties the buffer this line reads.
  if (s != nullptr && s->TraceWanted()) s->Log(kTraceRx, "Mess:" + StrToHex(buffer.View(), false));
  buffer.Reset();
  if (s == nullptr) return kResultOk;
  // Done once per batch of bytes, before the pieces are handled, even when no complete piece comes
  // out of it.
  s->ExtendWait();
  for (TEspaPiece piece = rx_.Next(); piece.What != TEspaPiece::kNone; piece = rx_.Next()) {
    TBuffer one(static_cast<uint32_t>(piece.Text.size()), 16);
    one.AppendStr(piece.Text);
    s->Receive(one);
    // The session may have ended on that piece.
    if (FirstSocket() != s) break;
  }
  return kResultOk;
}

uint8_t TMessagerieESPA::SendRecord(std::string_view content) {
  // A frame is built only when none is pending. Any result other than kResultOk or kResultNo keeps
  // it, so the next call sends the same bytes again.
  if (pending_.empty()) pending_ = EspaFrame(content);
  TBuffer out(static_cast<uint32_t>(pending_.size()), 16);
  out.AppendStr(pending_);
  const uint8_t result = Send(out);
  if (result == kResultOk || result == kResultNo) pending_.clear();
  return result;
}

// ---- the session

bool TSocketESPA::FetchCall(TRemoteAction& action, TEspaCall& call) {
  call = TEspaCall();
  // Fetched first because it also tells whether there is a call at all; on false the tick closes
  // the session.
  if (!action.RemoteNextMessage(call.Fields[1])) return false;
  call.Fields[0] = action.RemoteRecipient();
  int i = 2;
  // The order of this list sets the field: index 2 beep, 3 call type, 4 send count, 5 priority.
  // Reordering it would put values under the wrong field number.
  for (int32_t id : {kEspaSettingBeep, kEspaSettingCall, kEspaSettingSendCount, kEspaSettingPriority})
    call.Fields[i++] = IntToStr(action.RemoteAgentSetting(id));
  return true;
}

void TSocketESPA::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      step_ = kStepStart;
      failures_ = 0;
      call_ = TEspaCall();
      break;
    case kTeleEventTick:
      Tick();
      break;
    default:
      break;
  }
}

void TSocketESPA::ExtendWait() {
  // Adds to the running deadline instead of restarting it from now, so two batches of bytes extend
  // the wait by twice kRxExtensionSeconds.
  deadline_ += kRxExtensionSeconds;
}

void TSocketESPA::SendControl(std::string_view bytes, std::string_view trace) {
  if (TraceWanted()) Log(kTraceTx, trace);
  TMessagerie* messagerie = GetMessagerie();
  if (messagerie == nullptr) return;
  TBuffer out(static_cast<uint32_t>(bytes.size()), 16);
  out.AppendStr(bytes);
  messagerie->Send(out);
}

void TSocketESPA::SendBid(TRemoteAction& action) {
  SendControl(EspaLineBid(), "1<ENQ>2<ENQ>");
  action.SetRemoteExchangeState(2);
  SecTimerArm(deadline_, kWaitSeconds);
  step_ = kStepWaitBid;
}

void TSocketESPA::Failed(TRemoteAction* action, uint8_t result) {
  // The count restarts here even without an action, so the next call gets its full number of
  // tries.
  failures_ = 0;
  if (action == nullptr) return;
  action->SetRemoteExchangeState(4);
  action->RemoteActionFail(result);
}

void TSocketESPA::Tick() {
  TRemoteAction* action = GetAction();
  switch (step_) {
    case kStepStart:
      step_ = kStepBid;
      [[fallthrough]];
    case kStepBid:
      // The call is fetched on every pass, also when a bid is repeated. It then stays in call_ so
      // that the record step can build, and if needed rebuild, the record from it.
      call_ = TEspaCall();
      if (action != nullptr && FetchCall(*action, call_)) {
        SendBid(*action);
      } else {
        // No action or no further message: the session has finished its work.
        step_ = 0;
        Close(kResultEnd);
      }
      break;
    case kStepEnd:
      SendControl(std::string_view("\x04", 1), "<Eot>");
      // The next tick bids for the following call, or closes the session if there is none.
      step_ = kStepBid;
      break;
    case kStepRecord: {
      const std::string content = EspaRecordContent(call_);
      if (TraceWanted()) Log(kTraceTx, EspaRecordTrace(content));
      if (auto* messagerie = dynamic_cast<TMessagerieESPA*>(GetMessagerie())) {
        const bool trace = TraceEnabled;
        TraceEnabled = false;  // traced above, as text
        messagerie->SendRecord(content);
        TraceEnabled = trace;
      }
      // Armed whatever SendRecord returned: a record that did not go out is handled like a missing
      // answer, by the timeout below.
      SecTimerArm(deadline_, kWaitSeconds);
      step_ = kStepWaitRecord;
      break;
    }
    case kStepWaitBid:
    case kStepWaitRecord:
      if (!SecTimerExpired(deadline_)) break;
      Log(kTraceError, "Rx " + ResultCodeText(kResultTimeOut));
      // Timeouts and NAKs share this counter. With a limit of 3, the first two failures repeat the
      // bid or the record and the third gives the call up, sending EOT on the next tick.
      if (++failures_ < kFailureLimit) {
        step_ = step_ == kStepWaitRecord ? kStepRecord : kStepBid;
      } else {
        step_ = kStepEnd;
        Failed(action, kResultTimeOut);
      }
      break;
    default:
      break;
  }
}

uint8_t TSocketESPA::Receive(TBuffer& buffer) {
  const std::string piece(buffer.View());
  buffer.Reset();
  if (piece.empty()) return kResultOk;
  // A NAK can come alone or behind one reason digit, as in "2" NAK, so both of the first two bytes
  // are checked.
  const bool nak = static_cast<uint8_t>(piece[0]) == kEspaNak ||
                   (piece.size() > 1 && static_cast<uint8_t>(piece[1]) == kEspaNak);
  // Any other piece proves the peer is talking and clears the count, even when no answer is
  // awaited.
  if (!nak) failures_ = 0;
  // Outside the two waiting steps an answer belongs to nothing in progress and must not move the
  // step.
  if (step_ != kStepWaitBid && step_ != kStepWaitRecord) return kResultOk;
  if (static_cast<uint8_t>(piece[0]) == kEspaAck) {
    Log(kTraceRx, "<Ack>");
    // The same ACK means two things: after the record the message is reported as transmitted,
    // after the bid the record may go out.
    if (step_ == kStepWaitRecord) {
      failures_ = 0;
      step_ = kStepEnd;
      if (TRemoteAction* action = GetAction()) action->RemoteMessageTransmitted();
    } else {
      step_ = kStepRecord;
    }
    return kResultOk;
  }
  // Other pieces leave the step as it is, and the deadline decides.
  if (!nak) return kResultOk;
  std::string trace = "<Nak>";
  if (static_cast<uint8_t>(piece[0]) != kEspaNak) {
    const std::string_view reason = EspaNakReason(piece[0]);
    if (!reason.empty()) trace.append(" ").append(reason);
  }
  Log(kTraceRx, trace);
  if (++failures_ < kFailureLimit) {
    step_ = step_ == kStepWaitRecord ? kStepRecord : kStepBid;
  } else {
    // Unlike the timeout path, giving up after a NAK goes straight to the next bid without an EOT.
    step_ = kStepBid;
    Failed(GetAction(), kResultErrorParam);
  }
  return kResultOk;
}
