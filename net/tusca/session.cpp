/*
 * Runs both ends of the Tusca event transfer as one step machine. Ticks move the steps that depend
 * on time (choosing the role, polling, time-outs, closing), while Receive collects bytes in rx_,
 * cuts frames out with TuscaScan and passes them to OnServerFrame or OnClientFrame by the current
 * step. The server reports one event per poll and marks it sent only when the receipt comes; the
 * client records an event before it confirms it. Both roles share deadline_, which SendFrame makes
 * due at once when a send fails, so it has to be armed before sending.
 */
#include "net/tusca/session.h"

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/remote_action.h"
#include "nodes/journal_event.h"
#include "nodes/node.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "resources/resource.h"
#include "resources/resource_pages.h"

// constinit makes the hooks constant-initialized, so they exist before the dynamic initializers of
// other files run and may install into them.
constinit TTuscaClientHooks TuscaClientHooks;

namespace {
TProtocolRegistration TuscaRegistration{MessagerieClassOf<TMessagerieTusca>()};

// "Rights of user SYSTEM" (the row the DORIX connections show for the same property).
constexpr int32_t kTextTuscaSysAcces = 998006;

// The number of the first of the attribute groups 0..15 that the event belongs to, as a character.
char TuscaGroupOf(const TJrnlEvent& event) {
  // Groups 10 to 15 continue in ASCII after "9": group 10 gives ":" and group 15 gives "?". An
  // event in none of the groups gives "0", the same as group 0.
  for (int16_t n = 0; n < 16; ++n)
    if (AttribSetHas(event.Groups, n)) return static_cast<char>('0' + n);
  return '0';
}

// The report of a journal event: the resource named by its source address gives the number and class.
TTuscaReport TuscaReportOf(const TJrnlEvent& event, TNod* root) {
  TTuscaReport r;
  r.Id = event.ID;
  r.DateOrg = event.DateOrg;
  r.Type = TuscaTypeOfKind(event.Kind);
  r.Group = TuscaGroupOf(event);
  TNodRess* resource = nullptr;
  std::string label;
  // Only the resource and its number are used from the reference; the label of the report is the
  // event's own caption.
  ParseResourceReference(root, event.URL.View(), resource, r.Reference, label);
  r.ClassName = resource != nullptr ? std::string(resource->Class().Name) : std::string("???");
  r.Status = event.State.Str();
  r.Label = event.Caption.Str();
  return r;
}
}  // namespace

void TMessagerieTusca::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("Tusca", kProtocolTusca, &SocketClassOf<TSocketTusca>, out);
}

void TMessagerieTusca::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  if (GetChildLong(*cnx, kCnxKind) == kCnxKindCustomer) return;
  // The page is pointed at the connection just for this row and set back afterwards, so that rows
  // written later still refer to the caller's node.
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  page->WriteChildRowById(kTextTuscaSysAcces, kCnxSYSAcces);
  page->CurrentNode = saved;
}

// ---- the session

void TSocketTusca::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  if (kind == kTeleEventStart) {
    step_ = kStepStart;
    poll_count_ = 0;
    last_sent_id_ = 0;
    rx_.clear();
  } else if (kind == kTeleEventTick) {
    Tick();
  }
}

void TSocketTusca::Tick() {
  switch (step_) {
    case kStepStart: {
      const uint8_t k = Record().Kind();
      const bool server = k == kCnxKindMultiServer || k == kCnxKindMonoServer || k == kCnxKindServerAgent;
      // The role is settled once, on the first tick after the start; the client's deadline is
      // armed again when it polls.
      step_ = server ? kStepServer : kStepPoll;
      SecTimerArm(deadline_, kServerSeconds);
      break;
    }
    case kStepServer:
      if (SecTimerExpired(deadline_)) Close(kResultTimeOut);
      break;
    case kStepPoll:
      // Each poll counts until a report sets the count back to 0: polls go out at counts 0, 1 and
      // 2, and at 3 the session ends.
      if (poll_count_ >= kPollLimit) {
        Close(kResultEndTenta);
        break;
      }
      // Armed before SendFrame, which on failure sets the deadline to 0 seconds; arming afterwards
      // would hide the failure and wait the full time.
      SecTimerArm(deadline_, kPollSeconds);
      step_ = kStepWait;
      ++poll_count_;
      SendFrame(TuscaPoll());
      break;
    case kStepWait:
      // An expired wait does not close by itself; it leads back to the poll step, where the limit
      // is checked.
      if (SecTimerExpired(deadline_)) step_ = kStepPoll;
      break;
    case kStepClose:
      SecTimerArm(deadline_, kClosingSeconds);
      step_ = kStepClosing;
      SendFrame(TuscaClosing());
      break;
    case kStepClosing:
      if (SecTimerExpired(deadline_)) Close(kResultEnd);
      break;
    default:
      break;
  }
}

// `bytes` must be complete, with check character and CR where the frame has them; only parity is
// added here.
void TSocketTusca::SendFrame(std::string_view bytes) {
  TMessagerie* messagerie = GetMessagerie();
  TBuffer out(static_cast<uint32_t>(bytes.size()), 16);
  out.AppendStr(TuscaWithParity(bytes));
  const bool trace = TraceEnabled;
  TraceEnabled = false;  // traced below, as text
  const uint8_t result =
      messagerie != nullptr ? messagerie->Send(out) : static_cast<uint8_t>(kResultErrorMemory);
  TraceEnabled = trace;
  // kResultWait counts as accepted, so the normal deadline keeps running.
  if (result != kResultOk && result != kResultWait) {
    SecTimerArm(deadline_, 0);
    return;
  }
  if (TraceWanted()) Log(kTraceTx, ReplaceControlChars(bytes, ' '));
}

uint8_t TSocketTusca::Receive(TBuffer& buffer) {
  // Bytes that come in any other step are thrown away, along with what was pending, so a later
  // wait does not begin with stale data.
  if (step_ != kStepServer && step_ != kStepWait) {
    buffer.Reset();
    rx_.clear();
    return kResultOk;
  }
  rx_.append(buffer.View());
  buffer.Reset();
  if (TRemoteAction* action = GetAction()) action->RemoteExchangeSeen();
  std::string frame;
  for (;;) {
    const TTuscaScan scan = TuscaScan(rx_, frame);
    if (scan == TTuscaScan::kBadCheck) {
      Log(kTraceError, "## Error Check");
      break;
    }
    if (scan != TTuscaScan::kFrame) break;
    if (TraceWanted()) Log(kTraceRx, ReplaceControlChars(frame, ' '));
    // The step is looked at again for each frame because a handler may change it: after a report
    // has moved the client to polling or closing, a further whole frame in the same bytes is taken
    // out of rx_ and dropped.
    if (step_ == kStepServer)
      OnServerFrame(frame);
    else if (step_ == kStepWait)
      OnClientFrame(frame);
    else
      break;
  }
  // Without this limit, bytes that never make up a frame would pile up in rx_ for the whole
  // session.
  if (rx_.size() > kPendingMax) rx_.clear();
  return kResultOk;
}

TNod* TSocketTusca::SessionUser() const {
  if (TNod* user = GetUser()) return user;
  auto* cnx = dynamic_cast<TNodConnexion*>(GetConnexion());
  if (cnx == nullptr || !GetChildBoolean(*cnx, kCnxSYSAcces)) return nullptr;
  TNod* system = UserServices.SystemUser();
  return AsUserAccount(system) != nullptr ? system : nullptr;
}

void TSocketTusca::OnServerFrame(const std::string& frame) {
  // Every checked frame keeps the server session alive, even one of a type that gets no answer.
  SecTimerArm(deadline_, kServerSeconds);
  const char type = frame[2];
  if (type == 'P') {
    AnswerPoll();
  } else if (type == 'R' || type == 'X') {
    if (TUserAccount* user = AsUserAccount(SessionUser())) {
      // The event is marked here and not when it is reported, so a report whose receipt never came
      // is not recorded as sent.
      user->MarkEventSent(last_sent_id_);
      SendFrame(std::string_view(&kTuscaAck, 1));
    }
  }
}

void TSocketTusca::AnswerPoll() {
  TRemoteAction* action = GetAction();
  TNod* user_node = SessionUser();
  TUserAccount* user = AsUserAccount(user_node);
  TJournal* journal = RunningJournal();
  TJrnlEvent event;
  bool found = false;
  if (user != nullptr && journal != nullptr) {
    int32_t last_id = user->LastEventIdTx();
    found = journal->NextEventForGroups(user->DiffusionGroups(), last_id, event, true, 0);
  }
  std::string frame;
  if (found) {
    // `found` implies a user account, which was taken from user_node, so the node is not null
    // here.
    const TTuscaReport report = TuscaReportOf(event, user_node->Root());
    frame = TuscaReportFrame(&report);
    // The full ID is kept for the receipt, since the frame carries only its last four digits.
    last_sent_id_ = event.ID;
    if (action != nullptr) action->SetRemoteExchangeState(2);
  } else {
    frame = TuscaReportFrame(nullptr);
    if (action != nullptr) {
      action->SetRemoteExchangeState(3);
      action->RemoteActionConfirm();
    }
  }
  // TuscaReportFrame ends with the check character, so the CR is added here.
  frame.push_back('\r');
  SendFrame(frame);
}

void TSocketTusca::OnClientFrame(const std::string& frame) {
  const char type = frame[2];
  if (type == kTuscaAck) {
    step_ = kStepPoll;
    return;
  }
  if (type != 'Q') return;
  poll_count_ = 0;
  const TTuscaReceived report = TuscaReadReport(frame);
  TNod* site = FindLinkedNode(ClassTNodRessIESite);
  // Recording comes before the receipt: if the event cannot be stored, no receipt goes out and the
  // transmitter does not mark it sent. An empty report leads to the same orderly close.
  if (report.Empty || site == nullptr || !TuscaClientHooks.RecordEvent(site, report)) {
    step_ = kStepClose;
    return;
  }
  step_ = kStepPoll;
  SendFrame(TuscaReceipt());
}
