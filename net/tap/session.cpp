/*
 * Runs a paging call as a step machine driven from two sides. Tick sends, arms the deadlines and
 * counts time-outs; Receive interprets the centre's answers and sends nothing itself, so a step it
 * sets takes effect at the next Tick. TMessagerieTAP sits between the session and the line: it
 * cuts received bytes into lines using the session's parity mode and keeps a block that could not
 * be sent. The start event loads the user's groups, last event id and pager id, and Tick closes
 * the session once the step is done or refused.
 */
#include "net/tap/session.h"

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/emit_rows.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/remote_action.h"
#include "net/tap/texts.h"
#include "nodes/journal_event.h"
#include "nodes/users.h"

namespace {
TProtocolRegistration TapRegistration{MessagerieClassOf<TMessagerieTAP>()};

// The serial parities offered on the connection page: none, odd, even, mark, space.
constexpr int kTapParityChoices = 5;
}  // namespace

// ---- the protocol object

void TMessagerieTAP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("TAP", kProtocolTap, &SocketClassOf<TSocketTAP>, out);
}

void TMessagerieTAP::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  // The connection keeps its serial parity as a number in the LogOn text; clamping to 0..4 means
  // that one choice is always marked below.
  const int32_t stored = StrToIntClamped(cnx->StoredRecord().LogOn(), 0, kTapParityChoices - 1);
  std::string choices;
  for (int p = 0; p < kTapParityChoices; ++p) {
    if (!choices.empty()) choices += '|';
    // The stored choice gets a leading '#': with 2 stored the list has the form
    // 0=..|1=..|#2=..|3=..|4=.. .
    choices += (p == stored ? "#" : "") + std::to_string(p) + "=" + ParityText(p, true);
  }
  page->BeginLabelRow(GetText(kTextTapParity));
  page->WriteChoiceSelect(choices, 200, MakeControlName(page->PageCode, kPostParity));
  page->EndLabelRow();
  page->BeginLabelRow("");
  EmitControlButton(page->PageCode, kPostAcquireAll, kTextTapAcquireAll, 200);
  page->EndLabelRow();
}

bool TMessagerieTAP::HandlePost(TNodConnexion* cnx, int field) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return false;
  if (field == kPostParity) {
    std::string text;
    if (page->FindPostedControl(page->PostedPageCode, field, text, 8))
      cnx->SetLogOn(std::to_string(StrToIntClamped(text, 0, kTapParityChoices - 1)));
  } else if (field == kPostAcquireAll) {
    UserServices.MarkAllEventsSeen();
  }
  return false;
}

void TMessagerieTAP::Event(uint8_t kind) {
  TMessagerieMono::Event(kind);
  // Clearing at both ends of a call keeps half a line or an unsent block from reaching the next
  // one.
  if (kind == kTeleEventStart || kind == kTeleEventStop) {
    lines_.Clear();
    pending_.clear();
  }
}

uint8_t TMessagerieTAP::Receive(TBuffer& buffer) {
  auto* s = dynamic_cast<TSocketTAP*>(FirstSocket());
  // Without a session the bytes are still collected, unmasked, but no line is taken out until
  // there is one or the next start or stop clears them.
  lines_.Push(buffer.Data(), buffer.Size(),
              s != nullptr ? s->ParityMode() : static_cast<uint8_t>(kTapParityNone));
  buffer.Reset();
  std::string line;
  while (s != nullptr && lines_.Next(line)) {
    TBuffer one(static_cast<uint32_t>(line.size()), 16);
    one.AppendStr(line);
    s->Receive(one);
    if (FirstSocket() != s) break;  // the session ended on that line
  }
  return kResultOk;
}

uint8_t TMessagerieTAP::SendBlock(std::string_view text, uint8_t parity) {
  // pending_ holds the finished bytes, checksum and parity included. While it is not empty the
  // text argument is ignored, and it is emptied only when Send reports success.
  if (pending_.empty()) {
    pending_ = TapBlock(text);
    TapApplyParity(pending_, parity);
  }
  TBuffer out(static_cast<uint32_t>(pending_.size()), 16);
  out.AppendStr(pending_);
  const uint8_t result = Send(out);
  if (result == kResultOk) pending_.clear();
  return result;
}

// ---- the session

TRemoteAction* TSocketTAP::Transmission() const {
  return GetUser() != nullptr ? GetAction() : nullptr;
}

void TSocketTAP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      failures_ = 0;
      parity_ = kTapParityNone;
      // Refused is the starting assumption: a start without a user or a call action leaves it in
      // place, and the next Tick closes the session.
      step_ = kStepRefused;
      if (TRemoteAction* action = Transmission()) {
        TUserAccount* user = AsUserAccount(GetUser());
        groups_ = user->DiffusionGroups();
        last_id_ = user->LastEventIdTx();
        pager_id_ = action->RemoteRecipient();
        step_ = kStepLinkUp;
      }
      break;
    case kTeleEventTick:
      Tick();
      break;
    default:
      break;
  }
}

// The bytes come by value because parity is applied to them in place; the caller's trace text is
// logged instead of them.
void TSocketTAP::SendControl(std::string bytes, std::string_view trace) {
  if (TraceWanted()) Log(kTraceTx, trace);
  TMessagerie* messagerie = GetMessagerie();
  if (messagerie == nullptr) return;
  TapApplyParity(bytes, parity_);
  TBuffer out(static_cast<uint32_t>(bytes.size()), 16);
  out.AppendStr(bytes);
  // The login holds the password: no trace of the bytes below the line above.
  const bool trace_on = TraceEnabled;
  TraceEnabled = false;
  messagerie->Send(out);
  TraceEnabled = trace_on;
}

void TSocketTAP::CountFailure(uint8_t back_to, bool time_out) {
  if (time_out) Log(kTraceError, "## Error Time Out");
  // The count runs on through hello and login, since only the start, NextEvent and the limit
  // itself reset it: two missed prompts and one refused login already make three and end the call.
  if (++failures_ >= kFailureLimit) {
    failures_ = 0;
    step_ = kStepRefused;
    return;
  }
  step_ = back_to;
}

void TSocketTAP::NextEvent(TRemoteAction& action) {
  failures_ = 0;
  TJournal* journal = RunningJournal();
  TJrnlEvent event;
  int32_t after = last_id_;
  // The search starts after the last acknowledged event and is limited to the user's groups; an ID
  // of 0 counts as no event.
  if (journal != nullptr && journal->NextEventForGroups(groups_, after, event, true, 0) && event.ID != 0) {
    current_id_ = event.ID;
    std::string text;
    action.RemoteMessageTemplate(text);
    // This first cut is to 255 characters; TapBlockText shortens the message again to what the
    // pager id leaves free.
    message_ = CutText(journal->FormatEventText(event, text), 255);
    action.SetRemoteExchangeState(2);
    step_ = kStepBlock;
    return;
  }
  // The timer still runs from the login or the last block, so with nothing left to send the
  // session stays on for the rest of those 12 seconds and sends any matching event that arrives
  // meanwhile.
  if (!SecTimerExpired(deadline_)) return;
  SendControl("\x04\r", "<EOT><CR>");
  step_ = kStepDone;
}

void TSocketTAP::Tick() {
  TRemoteAction* action = Transmission();
  // Forcing this step also keeps the switch away from the cases that dereference action; the
  // endings below test it for null again.
  if (action == nullptr) step_ = kStepRefused;  // the call or its user is gone
  switch (step_) {
    case kStepLinkUp:
      // Nothing is sent while the exchange state is 0. Once it changes, the parity mode is fixed
      // for the session and the first CR leaves in the same tick.
      if (action->RemoteExchangeState() == 0) break;
      parity_ = action->RemoteAgentSetting(kTapSettingEightBits) != 0 ? kTapParityNone : kTapParityEven;
      step_ = kStepHello;
      [[fallthrough]];
    case kStepHello:
      SendControl("\r", "<CR>");
      SecTimerArm(deadline_, kIdSeconds);
      step_ = kStepWaitId;
      break;
    case kStepWaitId:
      if (SecTimerExpired(deadline_)) CountFailure(kStepHello, true);
      break;
    case kStepLogin:
      SendControl(TapLogin(action->RemoteAgentPassword()), "<ESC><PG1>****<CR>");
      SecTimerArm(deadline_, kWaitSeconds);
      step_ = kStepWaitGo;
      break;
    case kStepWaitGo:
      if (SecTimerExpired(deadline_)) CountFailure(kStepLogin, true);
      break;
    case kStepNext:
      NextEvent(*action);
      break;
    case kStepBlock: {
      // The block is rebuilt from message_ on every try, so a repeat after a time-out or a refusal
      // carries the same text.
      const std::string text = TapBlockText(pager_id_, message_);
      if (TraceWanted()) Log(kTraceTx, ReplaceControlChars(text, ' '));
      if (auto* messagerie = dynamic_cast<TMessagerieTAP*>(GetMessagerie()))
        messagerie->SendBlock(text, parity_);
      SecTimerArm(deadline_, kWaitSeconds);
      step_ = kStepWaitAck;
      break;
    }
    case kStepWaitAck:
      if (SecTimerExpired(deadline_)) CountFailure(kStepBlock, true);
      break;
    default:
      break;
  }
  // The ends, also when reached just above.
  if (step_ == kStepDone) {
    if (action != nullptr) action->SetRemoteExchangeState(3);
    Close(kResultOk);
  } else if (step_ == kStepRefused) {
    if (action != nullptr) action->SetRemoteExchangeState(4);
    Close(kResultEnd);
  }
}

uint8_t TSocketTAP::Receive(TBuffer& buffer) {
  const std::string line(buffer.View());
  buffer.Reset();
  if (TraceWanted()) Log(kTraceRx, StrToHex(line, false));
  const TTapReply reply = TapReadReply(line);
  // While the prompt is awaited, other lines are ignored and not counted as failures; only the
  // deadline does that.
  if (step_ == kStepWaitId) {
    if (reply == TTapReply::kIdPrompt) step_ = kStepLogin;
    return kResultOk;
  }
  if (step_ != kStepWaitGo && step_ != kStepWaitAck) return kResultOk;
  switch (reply) {
    case TTapReply::kAck:
      Log(kTraceRx, "<ACK>");
      if (step_ == kStepWaitAck) {
        // The event is marked and last_id_ moves only on the acknowledgement, so an event whose
        // block was refused three times is not marked as sent.
        if (TUserAccount* user = AsUserAccount(GetUser())) user->MarkEventSent(current_id_);
        last_id_ = current_id_;
        step_ = kStepNext;
      }
      break;
    case TTapReply::kNegative:
      Log(kTraceRx, "<NACK>");
      // Going back to a sending step makes the next Tick repeat the login or the same block,
      // unless this was the third failure.
      CountFailure(step_ == kStepWaitGo ? kStepLogin : kStepBlock, false);
      break;
    case TTapReply::kGoAhead:
      if (step_ == kStepWaitGo) {
        Log(kTraceRx, "<ESC>[p<CR>");
        step_ = kStepNext;
      }
      break;
    case TTapReply::kDisconnect:
      Log(kTraceRx, "Deconnexion du Serveur");
      step_ = kStepRefused;
      break;
    default:
      break;
  }
  return kResultOk;
}
