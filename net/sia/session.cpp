/*
 * Runs one report to an alarm receiver as a step machine driven by timer ticks. The messagerie
 * gathers received bytes into a line and hands it to its first socket, whose Receive merely turns
 * the answer into a new step_. The next tick acts on that step: it sends again, closes the session
 * or updates the action that opened it. The start event has to come before the ticks, because it
 * allocates the message buffer, reads the connection's settings and puts step_ at kStepFetch.
 */
#include "net/sia/session.h"

#include <random>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/remote_action.h"
#include "net/sia/texts.h"
#include "nodes/properties.h"
#include "nodes/values.h"

namespace {
TProtocolRegistration SiaRegistration{MessagerieClassOf<TMessagerieSIA>()};

// The key of enciphered messages: a machine setting, never shown on a page nor traced.
constexpr const char* kKeySection = "SIA";
constexpr const char* kKeyName = "CryptKey";

// Fresh pad bytes for an enciphered message.
std::string PadBytes() {
  // Seeded once and kept between calls, so each message continues the same random sequence instead
  // of starting it again.
  static std::mt19937 generator{std::random_device{}()};
  std::string pad(16, '\0');
  for (char& c : pad) c = static_cast<char>(generator() & 0xFF);
  return pad;
}
}  // namespace

void TMessagerieSIA::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("SIA", kProtocolSia, &SocketClassOf<TSocketSIA>, out);
}

void TMessagerieSIA::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  // The default "0" goes in only when the property was declared and its text is empty, so a number
  // already set is kept.
  if (TNod* p = cnx->DeclareProperty(kAccNumber, ClassTNodPropString, kNodDeclared, kTextSiaAccNumber))
    if (GetAsText(*p).empty()) SetAsText(*p, "0");
  cnx->DeclareProperty(kAccPrefix, ClassTNodPropString, kNodDeclared, kTextSiaAccPrefix);
  cnx->DeclareProperty(kCryptEn, ClassTNodPropBoolean, kNodDeclared, kTextSiaCryptEn);
}

void TMessagerieSIA::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  page->WriteChildTextInputRowById(kTextSiaAccNumberRow, kAccNumber, 15);
  page->WriteChildTextInputRowById(kTextSiaAccPrefixRow, kAccPrefix, 15);
  page->CurrentNode = saved;
}

bool TMessagerieSIA::HandlePost(TNodConnexion*, int) {
  return false;
}

void TMessagerieSIA::Event(uint8_t kind) {
  TMessagerieMono::Event(kind);
  // A half line left from one connection would otherwise be joined to the first answer of the
  // next.
  if (kind == kTeleEventStart || kind == kTeleEventStop) lines_.Clear();
}

uint8_t TMessagerieSIA::Receive(TBuffer& buffer) {
  std::string line;
  const bool complete = lines_.Push(buffer.Data(), buffer.Size(), line);
  buffer.Reset();
  auto* s = dynamic_cast<TSocketSIA*>(FirstSocket());
  if (!complete || s == nullptr) return kResultOk;
  if (s->TraceWanted()) s->Log(kTraceRx, ReplaceControlChars(line, ' '));
  TBuffer one(static_cast<uint32_t>(line.size()), 16);
  one.AppendStr(line);
  return s->Receive(one);
}

// ---- the session

TSiaTransmission* TSocketSIA::Transmission() const {
  return dynamic_cast<TSiaTransmission*>(GetAction());
}

void TSocketSIA::ReadConnexion() {
  account_.clear();
  prefix_.clear();
  encrypted_ = false;
  key_.clear();
  if (auto* cnx = dynamic_cast<TNodConnexion*>(GetConnexion())) {
    account_ = CutText(GetChildText(*cnx, TMessagerieSIA::kAccNumber), kFieldMax);
    prefix_ = CutText(GetChildText(*cnx, TMessagerieSIA::kAccPrefix), kFieldMax);
    encrypted_ = GetChildBoolean(*cnx, TMessagerieSIA::kCryptEn);
  }
  // The result needs no test: text that is not 32, 48 or 64 hex digits leaves key_ empty, and an
  // empty key_ is what Send and Receive check.
  if (encrypted_ && Hard() != nullptr) SiaKeyFromHex(Hard()->ConfigReadStr(kKeySection, kKeyName, ""), key_);
}

void TSocketSIA::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      message_ = std::make_unique<TBuffer>(1000, 256);
      ReadConnexion();
      send_count_ = 0;
      step_ = kStepFetch;
      break;
    case kTeleEventStop:
      message_.reset();
      // Overwrites the key bytes in place; clear() would set the size to 0 and leave them in
      // memory.
      key_.assign(key_.size(), 0);
      break;
    case kTeleEventTick:
      if (TSiaTransmission* action = Transmission()) Tick(*action);
      break;
    default:
      break;
  }
}

void TSocketSIA::Tick(TSiaTransmission& action) {
  switch (step_) {
    case kStepFetch:
      has_event_ = false;
      event_ = TJrnlEvent();
      // Outside the initialization phase has_event_ stays false and Send builds a supervision
      // message.
      if (action.SiaInitializing()) {
        action.SiaSetStepFlag(2);
        action.SiaAttemptNow();
        has_event_ = action.SiaNextEvent(event_);
      }
      step_ = kStepSend;
      // The first message leaves in the same tick; a repeat comes back at kStepSend, so it carries
      // the same event without fetching again.
      [[fallthrough]];
    case kStepSend:
      Send(action);
      break;
    case kStepWait:
      if (SecTimerExpired(deadline_)) {
        Log(kTraceError, "Rx " + ResultCodeText(kResultTimeOut));
        FailedSend();
      }
      break;
    case kStepAcknowledged:
      // The sequence number is advanced only after an acknowledgement, so this session does not
      // move it between repeats.
      action.SiaAdvanceSequence();
      action.SiaSetStepFlag(3);
      step_ = kStepDone;
      Close(kResultOk);
      break;
    case kStepNegative:
      FailedSend();
      break;
    case kStepRefused:
      action.SiaSetStepFlag(4);
      step_ = kStepDone;
      Close(kResultEnd);
      break;
    default:
      break;
  }
}

void TSocketSIA::Send(TSiaTransmission& action) {
  if (message_ == nullptr) {
    Close(kResultErrorMemory);
    return;
  }
  TSiaMessage m;
  m.Event = has_event_;
  m.Sequence = sent_sequence_ = action.SiaSequence();
  m.Prefix = prefix_;
  m.Account = account_;
  m.Utc = NowUtc();
  if (has_event_) {
    action.SiaCodeOf(event_, m.Code, m.Reference);
    m.Label = event_.Caption.View();
    m.State = event_.State.View();
    sent_event_id_ = event_.ID;
  }
  if (encrypted_ && key_.empty()) Log(kTraceError, GetText(kTextSiaNoKey));
  const std::string frame = SiaFrame(SiaBody(m, key_, key_.empty() ? std::string() : PadBytes()));
  if (TraceWanted()) Log(kTraceTx, ReplaceControlChars(frame, ' '));
  message_->Reset();
  message_->AppendStr(frame);
  if (TMessagerie* messagerie = GetMessagerie()) {
    const bool trace = TraceEnabled;
    TraceEnabled = false;  // traced above, as text
    messagerie->Send(*message_);
    TraceEnabled = trace;
  }
  action.SiaRearmSupervision();
  SecTimerArm(deadline_, kAnswerSeconds);
  step_ = kStepWait;
}

void TSocketSIA::FailedSend() {
  // With kMaxSends at 3, the first and second failures give 1 and 2 and lead to another send on
  // the next tick; the third gives 3 and closes.
  if (++send_count_ >= kMaxSends) {
    step_ = kStepDone;
    Close(kResultEndTenta);
    return;
  }
  step_ = kStepSend;
}

uint8_t TSocketSIA::Receive(TBuffer& buffer) {
  const std::string line(buffer.View());
  buffer.Reset();
  // An answer that comes while no send is waiting, such as a second one before the next tick, is
  // dropped.
  if (step_ != kStepWait) return kResultOk;
  // The test is on the key and not on encrypted_, because without a usable key the message went
  // out in clear.
  const TSiaAnswer answer = SiaReadAnswer(line, sent_sequence_, !key_.empty());
  switch (answer) {
    case TSiaAnswer::kLengthError:
    case TSiaAnswer::kCrcError:
      Log(kTraceRx, SiaAnswerErrorText(answer));
      step_ = kStepNegative;
      break;
    case TSiaAnswer::kAck:
      if (TSiaTransmission* action = Transmission())
        if (has_event_) action->SiaMarkSent(sent_event_id_);
      step_ = kStepAcknowledged;
      break;
    case TSiaAnswer::kNak:
      step_ = kStepNegative;
      break;
    case TSiaAnswer::kDuh:
      step_ = kStepRefused;
      break;
    // Ignored answers leave step_ and the deadline alone, so the 10 seconds keep running.
    default:
      break;
  }
  return kResultOk;
}
