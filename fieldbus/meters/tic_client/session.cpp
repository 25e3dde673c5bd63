/*
 * Runs the question-and-answer loop with the decoding module over one connection. Clock ticks move
 * a small state machine that walks the site's variables, sends the group byte of one with a
 * pending import and waits for the reply. Received bytes reach the session only as whole answers
 * and only while it waits; the answer's status then decides whether the value is imported, the
 * question repeated or the next variable taken. State, variable index, try count and the late flag
 * are shared by the tick path and the receive path.
 */
#include "fieldbus/meters/tic_client/session.h"

#include "fieldbus/meters/hex_trace.h"
#include "fieldbus/meters/tic_client/site.h"
#include "kernel/buffer.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "resources/points/import_export.h"

namespace {

// Registers the protocol during static initialisation; no other code here refers to the object.
TProtocolRegistration TeleInfoClientRegistration{MessagerieClassOf<TMessagerieEuridisTeleInfo>()};

}  // namespace

// ======== messagerie

void TMessagerieEuridisTeleInfo::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("Tele-Info Client", kProtocolTeleInfoClient, &SocketClassOf<TSocketEuridisTeleInfo>, out);
}

// An answer may arrive in several pieces, so the bytes are gathered in answers_ and the incoming
// buffer is emptied on every call.
uint8_t TMessagerieEuridisTeleInfo::Receive(TBuffer& buffer) {
  auto* s = dynamic_cast<TSocketEuridisTeleInfo*>(FirstSocket());
  if (s != nullptr && buffer.Size() > 0 &&
      answers_.Append(std::span<const uint8_t>(buffer.Data(), buffer.Size()))) {
    if (s->state_ == kTicClientStateWait) {
      if (s->TraceWanted())
        s->Log(kTraceRx, std::string(s->late_ ? "#Rejected# " : "") + HexPairs(answers_.Answer()));
      // Answer() is a view into the gathering buffer, so the text is copied before Clear() takes
      // it away.
      const std::string answer(answers_.Answer());
      answers_.Clear();
      s->TakeAnswer(answer);
    }
    // Bytes after the answer, and an answer nobody waits for, are dropped.
    answers_.Clear();
  }
  buffer.Clear();
  return kResultOk;
}

// ======== session

TSocketEuridisTeleInfo::TSocketEuridisTeleInfo(const TConnectionRecord& record) : TSocketMono(record) {}

// A start puts the session back to the first variable with no tries and no late answer expected;
// each tick makes one step.
void TSocketEuridisTeleInfo::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStart) {
    state_ = kTicClientStateConfigure;
    index_ = 1;
    tries_ = 0;
    late_ = false;
  } else if (kind == kTeleEventTick) {
    Step();
  }
}

TNodRessIESiteEuridisTeleInfo* TSocketEuridisTeleInfo::Site() const {
  return dynamic_cast<TNodRessIESiteEuridisTeleInfo*>(FindLinkedNode(ClassTNodRessIESiteEuridisTeleInfo));
}

// Counts import/export children from 1 and skips other children. The walk is repeated at each use
// and no pointer is kept between ticks, so variables may be made or freed meanwhile.
TNodRessImportExport_* TSocketEuridisTeleInfo::Variable(TNodRessIESiteEuridisTeleInfo& site,
                                                        int32_t index) const {
  int32_t n = 0;
  for (TNod* c = site.FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessImportExport_) && ++n == index)
      return static_cast<TNodRessImportExport_*>(c);
  return nullptr;
}

void TSocketEuridisTeleInfo::Ask(TNodRessImportExport_& variable) {
  auto* address = dynamic_cast<TNodPropIEAddressEuridisTeleInfo*>(variable.AddressProp());
  const uint8_t group = address != nullptr ? address->Group() : 0;
  // Armed before the send and whatever its result, so a failed send runs into the time-out and
  // counts as a try.
  SecTimerArm(deadline_, kTicClientAnswerSeconds);
  if (TraceWanted()) Log(kTraceTx, HexPairs(std::span<const uint8_t>(&group, 1)));
  if (TMessagerie* m = GetMessagerie()) {
    TBuffer buffer(1, 0);
    // The length is given explicitly because group 0 is a zero byte, which would read as an empty
    // C string.
    buffer.AppendStr(std::string_view(reinterpret_cast<const char*>(&group), 1));
    const uint8_t result = m->Send(buffer);
    if (result != kResultOk && TraceWanted()) Log(kTraceError, "## Error Send " + std::to_string(result));
  }
  state_ = kTicClientStateWait;
}

// Makes at most one state change per tick. A served variable goes Ask, Wait, Next and Ask again,
// the answer itself causing the step from Wait to Next.
void TSocketEuridisTeleInfo::Step() {
  TNodRessIESiteEuridisTeleInfo* site = Site();
  if (site == nullptr) {
    Close(kResultErrorMemory);
    return;
  }
  switch (state_) {
    case kTicClientStateConfigure:
      // A module serial port of the extension bus would be configured here (tele-information mode, the
      // meter code of the kind); a plain serial port needs nothing.
      tries_ = 0;
      state_ = kTicClientStateRestart;
      break;
    case kTicClientStateRestart:
      tries_ = 0;
      index_ = 1;
      // A site without variables stays in this state and is looked at again on the next tick.
      if (Variable(*site, 1) != nullptr) {
        MsTimerArm(pacing_, kTicClientPacingMs);
        state_ = kTicClientStateAsk;
      }
      break;
    case kTicClientStatePause:
      if (MsTimerExpired(pacing_)) {
        // Apart from a start, this is the only place that clears the flag, so the module gets a
        // quiet time before answers count again.
        late_ = false;
        state_ = kTicClientStateAsk;
      }
      break;
    case kTicClientStateNext:
      if (Variable(*site, index_ + 1) != nullptr) {
        ++index_;
        tries_ = 0;
        MsTimerArm(pacing_, kTicClientPacingMs);
        state_ = kTicClientStateAsk;
      } else {
        state_ = kTicClientStateRestart;
      }
      break;
    case kTicClientStateAsk: {
      TNodRessImportExport_* v = Variable(*site, index_);
      if (v == nullptr) {
        state_ = kTicClientStateRestart;
        break;
      }
      // Without a pending import a new request is made and the loop moves on without sending; the
      // variable gets its turn in a later round. The number obtained here is handed back with the
      // imported value.
      if (!v->GetPendingImport(pending_number_)) {
        v->NewImportRequest();
        state_ = kTicClientStateNext;
      } else if (MsTimerExpired(pacing_)) {
        Ask(*v);
      }
      break;
    }
    case kTicClientStateWait:
      if (SecTimerExpired(deadline_)) {
        // From now on an answer may belong to the earlier question, so the next one is discarded
        // whichever variable is being asked for.
        late_ = true;
        if (TraceWanted()) Log(kTraceError, "## Error Time Out");
        // Time-outs 1 and 2 ask again; the third gives up with fault code 6 and goes on, so a
        // silent group does not hold up the others.
        if (++tries_ < kTicClientTries) {
          state_ = kTicClientStateAsk;
        } else if (TNodRessImportExport_* v = Variable(*site, index_)) {
          v->RequestImport();
          v->SetImportFaultCode(6);
          state_ = kTicClientStateNext;
        } else {
          state_ = kTicClientStateNext;
        }
      }
      break;
    default:
      state_ = kTicClientStateRestart;
      break;
  }
}

uint8_t TSocketEuridisTeleInfo::TakeAnswer(std::string_view answer) {
  TNodRessIESiteEuridisTeleInfo* site = Site();
  if (answer.empty() || site == nullptr) return kResultErrorParam;
  // Comes before the status is looked at. The late answer is dropped, and after a 2 s pause the
  // current variable is asked for again.
  if (late_) {
    MsTimerArm(pacing_, kTicClientLatePauseMs);
    state_ = kTicClientStatePause;
    return kResultOk;
  }
  TNodRessImportExport_* v = Variable(*site, index_);
  if (state_ != kTicClientStateWait || v == nullptr) return kResultOk;
  const auto status = static_cast<uint8_t>(answer[0]);
  // Tested first and as a mask, since the low bits may be set too. The walk then starts over from
  // the first variable.
  if ((status & ticclient::kStatusNotConfigured) != 0) {
    state_ = kTicClientStateConfigure;
  } else if (status == ticclient::kStatusValue) {
    site->MarkExchangeDone();
    tries_ = 0;
    // Set before the value is read, so the loop goes on whether or not the variable takes it.
    state_ = kTicClientStateNext;
    auto* address = dynamic_cast<TNodPropIEAddressEuridisTeleInfo*>(v->AddressProp());
    double number = 0;
    std::string text;
    const bool numeric =
        ticclient::ReadValue(answer, address != nullptr ? address->Field() : 0, number, text);
    if (v->InService()) {
      // An accepted import serves the request (import status 0).
      if (numeric)
        v->ImportDouble(number, pending_number_);
      else
        v->ImportString(text, pending_number_);
    }
  } else if (status == ticclient::kStatusNotReady) {
    site->MarkExchangeDone();
    // The index and the try count stay as they are: the same variable is asked for again after one
    // second, and not-ready answers do not use up tries.
    SecTimerArm(deadline_, kTicClientAnswerSeconds);
    MsTimerArm(pacing_, kTicClientPacingMs);
    state_ = kTicClientStateAsk;
  } else if (status == ticclient::kStatusNotAvailable) {
    site->MarkExchangeDone();
    tries_ = 0;
    v->RequestImport();
    // Code 3 marks a value the module reports as not available, as opposed to 6 for no answer.
    v->SetImportFaultCode(3);
    state_ = kTicClientStateNext;
  } else {
    state_ = kTicClientStateNext;
  }
  return kResultOk;
}
