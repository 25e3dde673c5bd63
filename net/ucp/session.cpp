/*
 * Delivers one journal event per session as a short message over EMI/UCP. The messagerie handles
 * bytes and frames: it cuts received frames out of rx_, hands their text to its first socket and
 * keeps an unsent frame in tx_. The socket is a step machine driven by ticks: it waits for the
 * link, fetches and formats the next event for its user, sends it and waits for the result.
 * Receive and Fail only change the step; the outcome is reported to the action and the session
 * closed on a later tick.
 */
#include "net/ucp/session.h"

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/modem_link.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/remote_action.h"
#include "net/ucp/frames.h"
#include "nodes/journal_event.h"
#include "nodes/node.h"
#include "nodes/users.h"
#include "nodes/values.h"

namespace {
TProtocolRegistration UcpRegistration{MessagerieClassOf<TMessagerieEMI_UCP>()};

// The template of an action without agent.
constexpr const char* kUcpNoTemplate = "???";
constexpr const char* kUcpErrorPrefix = "## Error ";
}  // namespace

void TMessagerieEMI_UCP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("EMI/UCP", kProtocolEmiUcp, &SocketClassOf<TSocketEMI_UCP>, out);
}

void TMessagerieEMI_UCP::Event(uint8_t kind) {
  TMessagerieMono::Event(kind);
  if (kind == kTeleEventStart || kind == kTeleEventStop) {
    // Half a frame from an earlier connection must not be joined to the bytes of the next one, nor
    // an unsent frame go out on it.
    rx_.clear();
    tx_.clear();
  }
}

uint8_t TMessagerieEMI_UCP::Receive(TBuffer& buffer) {
  rx_.append(buffer.View());
  buffer.Reset();
  std::string text;
  // One buffer may bring several frames, or just the end of one; what follows the last ETX stays
  // in rx_ for the next call.
  for (;;) {
    const TUcpCut cut = UcpCutFrame(rx_, text);
    if (cut == TUcpCut::kNone) break;
    auto* s = dynamic_cast<TSocketEMI_UCP*>(FirstSocket());
    // Without a session the frame is already out of rx_ and is discarded; the loop goes on to
    // empty the rest.
    if (s == nullptr) continue;
    if (cut == TUcpCut::kBadChecksum) {
      s->Log(kTraceError, "## Error CheckSum \"" + UcpTraceText(text) + "\"");
    } else if (cut == TUcpCut::kFrame) {
      TBuffer one(static_cast<uint32_t>(text.size()), 16);
      one.AppendStr(text);
      s->Receive(one);
    }
  }
  return kResultOk;
}

uint8_t TMessagerieEMI_UCP::SendOperation(const std::string& fields) {
  // While tx_ still holds a frame that was not taken, that same frame goes again and `fields` is
  // not used; only kResultOk, a start or a stop empties it.
  if (tx_.empty()) tx_ = UcpFrame(fields);
  TBuffer out(static_cast<uint32_t>(tx_.size()), 16);
  out.AppendStr(tx_);
  const bool trace = TraceEnabled;
  TraceEnabled = false;  // the session traces the frame as text
  const uint8_t result = Send(out);
  TraceEnabled = trace;
  if (result == kResultOk) tx_.clear();
  return result;
}

// ---- the session

void TSocketEMI_UCP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      has_buffer_ = true;
      send_count_ = 0;
      error_.clear();
      message_.clear();
      // Failure is the default and only a user account turns it into kStepLink; without one, the
      // first tick with an action reports state 4 and closes.
      step_ = kStepFailed;
      if (TUserAccount* user = AsUserAccount(GetUser())) {
        groups_ = user->DiffusionGroups();
        last_id_ = user->LastEventIdTx();
        step_ = kStepLink;
      }
      break;
    case kTeleEventStop:
      has_buffer_ = false;
      break;
    case kTeleEventTick:
      if (TRemoteAction* action = GetAction(); action != nullptr && has_buffer_)
        Tick(*action);
      else
        Close(kResultErrorMemory);
      break;
    default:
      break;
  }
}

void TSocketEMI_UCP::Tick(TRemoteAction& action) {
  switch (step_) {
    case kStepLink:
      // Nothing is fetched until the action's exchange state has left 0.
      if (action.RemoteExchangeState() != 0) step_ = kStepFetch;
      break;
    case kStepFetch:
      Fetch(action);
      break;
    case kStepSend:
      SendMessage(action);
      break;
    case kStepWait:
      if (SecTimerExpired(deadline_)) {
        Log(kTraceError, "## Error Time-Out");
        // The message is sent again on the next tick; SendMessage counts the attempts and gives up
        // at the limit.
        step_ = kStepSend;
      }
      break;
    case kStepDone:
      // Reached after a positive result and also when there was no event to send, so an empty
      // journal ends as a success.
      action.SetRemoteExchangeState(3);
      step_ = kStepLink;
      Close(kResultOk);
      break;
    case kStepFailed:
      Log(kTraceError, kUcpErrorPrefix + error_);
      action.SetRemoteExchangeState(4);
      step_ = kStepLink;
      Close(kResultEnd);
      break;
    default:
      break;
  }
}

void TSocketEMI_UCP::Fetch(TRemoteAction& action) {
  TJournal* journal = RunningJournal();
  TJrnlEvent event;
  // The search continues from last_id_, read from the user at the start, and is limited to the
  // user's diffusion groups.
  if (journal == nullptr || !journal->NextEventForGroups(groups_, last_id_, event, true, 0)) {
    step_ = kStepDone;
    return;
  }
  current_id_ = event.ID;
  std::string text;
  if (!action.RemoteMessageTemplate(text)) text = kUcpNoTemplate;
  message_ = CutText(journal->FormatEventText(event, text), kMessageMax);
  action.SetRemoteExchangeState(2);
  // The count belongs to one message: repeats of it add up, a newly fetched event starts from 0.
  send_count_ = 0;
  step_ = kStepSend;
}

void TSocketEMI_UCP::SendMessage(TRemoteAction& action) {
  // Counting comes first, so kSendLimit attempts go out and the call after them fails.
  if (++send_count_ > kSendLimit) {
    Fail("End-Tenta");
    return;
  }
  const std::string recipient = action.RemoteRecipient();
  // Checked before any frame is made, because a "/" in the recipient would shift the fields behind
  // it.
  if (!UcpAddressValid(recipient)) {
    Fail("Bad-Address");
    return;
  }
  // Over a modem the originator is the modem's own number.
  bool modem = false;
  std::string originator;
  if (dynamic_cast<TModemLinkHost*>(GetNet()) != nullptr) {
    modem = true;
    // The originator stays empty when the net is not a node.
    if (auto* net = dynamic_cast<TNod*>(GetNet())) originator = GetChildText(*net, kModemNetModemNumber);
  }
  const std::string fields = UcpSubmitFields(recipient, modem, originator, message_);
  if (TraceWanted()) Log(kTraceTx, UcpTraceText(UcpFrame(fields)));
  if (auto* messagerie = dynamic_cast<TMessagerieEMI_UCP*>(GetMessagerie()))
    messagerie->SendOperation(fields);
  // The deadline runs whatever SendOperation returned, so a refused send is retried through the
  // same time-out as a missing answer.
  SecTimerArm(deadline_, kAnswerSeconds);
  step_ = kStepWait;
}

void TSocketEMI_UCP::Fail(std::string text) {
  // The text is kept for the tick that handles kStepFailed, which logs it behind the error prefix.
  error_ = CutText(text, kErrorMax);
  step_ = kStepFailed;
}

uint8_t TSocketEMI_UCP::Receive(TBuffer& buffer) {
  const std::string text(buffer.View());
  buffer.Reset();
  if (TraceWanted()) Log(kTraceRx, UcpTraceText(text));
  // An answer outside the wait, such as one that comes after the time-out and before the repeat,
  // is traced but changes nothing.
  if (step_ != kStepWait) return kResultOk;
  const char ack = UcpResultAck(text);
  // A frame that is no result leaves the wait and its deadline as they are.
  if (ack == '\0') return kResultOk;
  if (ack == 'A') {
    Log(kTraceRx, "Rx=Ack");
    // Only a positive result marks the event sent; after "N" or an unknown character the user's
    // mark stays as it was.
    if (TUserAccount* user = AsUserAccount(GetUser())) user->MarkEventSent(current_id_);
    last_id_ = current_id_;
    step_ = kStepDone;
  } else if (ack == 'N') {
    Fail("Rx=Nak");
  } else {
    Fail(std::string("Rx=?? \"") + ack + "\"");
  }
  return kResultOk;
}
