/*
 * Carries DORIX lines between a connection and the step machines of its sessions, as server or as
 * client. Received bytes pass the line reader and go by station address to a session: a server
 * session offers the line to its items until one serves it, a client session takes it as the
 * answer to the request at the head of its queue. The tick drives the rest: it lets items queue
 * requests, sends one at a time and ends waits that last too long. Sessions of one connection
 * share the medium, the answer deadlines and the frame buffer, so a finished exchange must release
 * the medium.
 */
#include "net/dorix/session.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/circuit.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/dorix/server.h"
#include "nodes/node.h"
#include "nodes/values.h"
#include "resources/points/ie_site.h"
#include "tree/process/process_root.h"

constinit TDorixClientHooks DorixClientHooks;
constinit TDorixActionHooks DorixActionHooks;

namespace {

TProtocolRegistration DorixRegistration{MessagerieClassOf<TMessagerieDorix>()};
TProtocolRegistration DorixPlusRegistration{MessagerieClassOf<TMessagerieDorixPlus>()};

// Names of the connection properties 30..33 and the rows of the connection page.
constexpr uint32_t kTextJrnlCycle = 998000;   // "JrnlCycle"
constexpr uint32_t kTextEtatCycle = 998001;   // "EtatCycle"
constexpr uint32_t kTextTraceCycle = 998002;  // "TraceCycle"
constexpr uint32_t kTextCycleWD = 998003;     // "CycleWD"
constexpr int32_t kTextDorixProtocolMode = 998004;
constexpr int32_t kTextDorixEvenParity = 998005;
constexpr int32_t kTextDorixSysAcces = 998006;
constexpr int32_t kTextDorixCycle = 998007;
constexpr int32_t kTextDorixWaitDelay = 998008;
constexpr int32_t kTextDorixCycleStatus = 998009;
constexpr int32_t kTextDorixCycleHistorical = 998010;
constexpr int32_t kTextDorixCycleLog = 998011;

// Lines taken per receive or tick; the rest wait for the next tick.
constexpr int kLinesPerTurn = 64;
// The answer guard after each request, the push of the answer wait while an answer flows.
constexpr int32_t kAnswerGuardS = 300;
constexpr int32_t kAnswerFlowS = 12;
// The relay buffers hold at most this much.
constexpr size_t kRelayMax = 1000000;

bool LineFeedWanted() {
  TNodProcess* process = ProcessRoot();
  return process != nullptr && process->ZNDorixLF();
}

// A received line as the trace shows it: the credentials of a login never appear.
std::string TraceText(std::string_view line) {
  // The keyword is sought in the first three fields because an address and a frame number may
  // stand before it. With tabs between the fields, "#00012 ACCES bob:secret" is shown as "#00012
  // ACCES bob:****"; without a colon the whole credentials field becomes "****". Whatever follows
  // the credentials is left out.
  const dorix::TFields fields(line);
  for (int i = 1; i <= std::min(fields.Count(), 3); ++i) {
    if (!SameText(fields.Field(i), "ACCES")) continue;
    const size_t at = static_cast<size_t>(fields.Field(i).data() - line.data());
    const std::string_view credentials = fields.Field(i + 1);
    const size_t colon = credentials.find(':');
    std::string out(line.substr(0, at));
    out += "ACCES\t";
    if (colon != std::string_view::npos) out += credentials.substr(0, colon + 1);
    out += "****";
    return out;
  }
  return std::string(line);
}

std::string FiveDigits(int32_t n) {
  return PadLeft(IntToStr(n), 5, '0');
}

}  // namespace

// ======== protocol object

TMessagerieDorix::~TMessagerieDorix() {
  DorixModemHooks.DropRelay(*this);
}

void TMessagerieDorix::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("DORIX", kProtocolDorix, &SocketClassOf<TSocketDorix>, out);
}

// Both protocols use the same session class. The protocol number is what IsPlus tests, and it
// makes SendLine number the frames even when the session has no number yet.
void TMessagerieDorixPlus::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("DORIX+", kProtocolDorixPlus, &SocketClassOf<TSocketDorix>, out);
}

bool TMessagerieDorix::IsPlus() const {
  return Record().Protocol() == kProtocolDorixPlus;
}

void TMessagerieDorix::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  struct TProp {
    int32_t Id;
    uint32_t Text;
    int32_t Default;
  };
  static constexpr TProp kProps[] = {
      {kCnxDorixJrnlCycle, kTextJrnlCycle, 10},
      {kCnxDorixEtatCycle, kTextEtatCycle, 10},
      {kCnxDorixTraceCycle, kTextTraceCycle, 10},
      {kCnxDorixCycleWD, kTextCycleWD, 0},
  };
  const TNodTreeState* tree = cnx->TreeState();
  const bool loading = tree != nullptr && tree->Loading;
  for (const TProp& p : kProps) {
    const bool existed = cnx->ChildById(p.Id) != nullptr;
    TNod* node = cnx->DeclareProperty(p.Id, ClassTNodPropLong, kNodDeclared, p.Text);
    // The default goes only into a property this call has just created, and not while the tree is
    // loading, so calling again leaves a configured value alone.
    if (node != nullptr && !existed && !loading) SetAsLong(*node, p.Default);
  }
}

void TMessagerieDorix::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  TNod* saved = page->CurrentNode;
  // The rows are written relative to the page's current node, so it points at the connection for
  // the time of the rows and is put back at the end.
  page->CurrentNode = cnx;
  page->WriteChildRowById(kTextDorixProtocolMode, kCnxProtocolMode);
  page->WriteChildRowById(kTextDorixEvenParity, kCnxParityEven);
  const uint8_t mode = static_cast<uint8_t>(GetChildLong(*cnx, kCnxProtocolMode));
  const uint8_t kind = static_cast<uint8_t>(GetChildLong(*cnx, kCnxKind));
  if (mode == 2 || (mode == 0 && kind != 1)) {
    page->WriteChildRowById(kTextDorixSysAcces, kCnxSYSAcces);
    page->WriteChildRowById(kTextDorixCycle, kCnxDorixCycleWD);
  } else {
    page->WriteChildRowById(kTextDorixWaitDelay, kCnxWaitDelay);
    page->WriteChildRowById(kTextDorixCycleStatus, kCnxDorixEtatCycle);
    page->WriteChildRowById(kTextDorixCycleHistorical, kCnxDorixTraceCycle);
    page->WriteChildRowById(kTextDorixCycleLog, kCnxDorixJrnlCycle);
  }
  page->CurrentNode = saved;
}

void TMessagerieDorix::Event(uint8_t kind) {
  TMessagerie::Event(kind);
  switch (kind) {
    case kTeleEventStart: {
      const TConnectionRecord& r = Record();
      const uint8_t mode = r.ProtocolMode();
      const uint8_t cnx_kind = r.Kind();
      // The role is fixed here until the next start. Mode 2 is always server; mode 0 is server for
      // kinds 2, 3 and 4 or when the logon text holds "ProtServ"; any other mode is client. So
      // mode 0 with kind 1 and an ordinary logon gives a client.
      server_ = mode == 2 || (mode == 0 && (cnx_kind == 2 || cnx_kind == 3 || cnx_kind == 4 ||
                                            ContainsText("ProtServ", r.LogOn())));
      end_ = dorix::kCr;
      holder_ = nullptr;
      // Addressed mode starts off and comes on when a session with an identity is accepted in
      // TSocketDorix::Start.
      addressed_ = false;
      break;
    }
    case kTeleEventStop:
      FreeRelayBuffers();
      break;
    case kTeleEventTick:
      if (state_ != kRunRun) break;
      RelayTick();
      // Takes up the lines that an earlier receive left in the reader, either past its limit per
      // turn or behind a login still being decided.
      ProcessLines();
      for (TNetSocket* s = FirstSocket(); s != nullptr;) {
        // The successor is read first because a session can close during its own tick, and its
        // link may then be gone.
        auto* next = static_cast<TNetSocket*>(s->Next());
        s->Event(kTeleEventTick);
        s = next;
      }
      break;
    default:
      break;
  }
}

// Another connection record can share this object only in addressed mode, where the station
// address tells whose line it is.
bool TMessagerieDorix::Matches(const TConnectionRecord& record) const {
  return TMessagerie::Matches(record) && addressed_;
}

// A server carries one session. A client also carries one, until addressed mode lets several
// stations share the line.
uint8_t TMessagerieDorix::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  if (cnx == nullptr) return kResultErrorParam;
  if (!server_ && !addressed_ && FirstSocket() != nullptr) return kResultBusy;
  if (server_ && FirstSocket() != nullptr) return kResultBusy;
  return CreateSocket(Info().SocketClass, record, cnx);
}

TSocketDorix* TMessagerieDorix::FirstSession() const {
  return dynamic_cast<TSocketDorix*>(FirstSocket());
}

uint8_t TMessagerieDorix::Receive(TBuffer& buffer) {
  const bool arrived = buffer.Size() > 0;
  reader_.Feed(buffer.Data(), buffer.Size());
  buffer.Reset();
  const uint8_t result = ProcessLines();
  TSocketDorix* first = FirstSession();
  // Bytes of a flowing answer move the deadline to 12 seconds from now. A request sent at 100 with
  // a wait of 15 expires at 115; bytes at 110 move that to 122. The guard set by SendRequest does
  // not move, so the exchange ends at 400 at the latest.
  if (arrived && first != nullptr && first->LoggedIn()) answer_wait_ = GetUptime() + kAnswerFlowS;
  return result;
}

// Gives 2 when no line was handled, 1 when the last one handled was addressed to another station,
// and 0 otherwise.
uint8_t TMessagerieDorix::ProcessLines() {
  uint8_t result = 2;
  for (int i = 0; i < kLinesPerTurn; ++i) {
    // The session is looked up again for each line because the previous line may have closed it.
    // While an answer is pending the lines stay in the reader, so answers leave in the order of
    // their commands.
    TSocketDorix* first = FirstSession();
    if (first == nullptr || first->Blocked()) break;
    const dorix::TLineStep step = reader_.Next();
    if (step == dorix::TLineStep::kIdle) break;
    if (step == dorix::TLineStep::kRefused) {
      if (first->TraceWanted())
        first->Trace(kTraceError, "Rx " + ResultCodeText(kResultCrcError) + ":" + TraceText(reader_.Line()));
      continue;
    }
    std::string line = reader_.Line();
    if (server_) {
      // The answer will end with the same byte the peer used to end its own line.
      end_ = reader_.EndByte();
      result = HandleServerLine(line);
    } else {
      end_ = dorix::kCr;
      HandleClientLine(line);
      result = 0;
    }
  }
  reader_.TakeError();
  return result;
}

// ProcessLines has already checked that there is a first session; this method relies on it.
uint8_t TMessagerieDorix::HandleServerLine(std::string& line) {
  TSocketDorix* first = FirstSession();
  if (first->TraceWanted()) first->Trace(kTraceRx, TraceText(line));
  TBuffer work;
  work.AppendStr(line);
  const std::string station = SiteSettings().Identity;
  std::string address = work.TakeAddressField(station);
  address = StripEnclosingChar(address, '"');
  if (address.empty()) {
    TNodConnexion* cnx = first->ConnexionNode();
    // A line without address gets an answer without address, unless the connection record itself
    // names an identity, which then stays in use.
    if (cnx == nullptr || cnx->StoredRecord().Identity().empty()) first->SetIdentity("");
  } else {
    first->SetIdentity(address);
  }
  if (address == "*") {
    // A broadcast: kept for the modem relay when one listens; never served.
    if (relay_receive_ != nullptr && relay_receive_->size() < kRelayMax) {
      dorix::ReframeLine(work.View(), end_, LineFeedWanted(), frame_);
      *relay_receive_ += static_cast<char>(dorix::kCr);
      *relay_receive_ += frame_;
      // Broadcasts kept for the relay count as activity, so the session is not closed as idle
      // during the next 120 seconds.
      first->SetServerIdle(120);
    }
    return 0;
  }
  // Only the first 15 characters of the station's identity take part in the comparison, so a
  // station with a 20 character identity is reached by its first 15. A line without address is
  // served too.
  if (!address.empty() && !SameText(address, CutText(station, 15))) return 1;
  first->ReceiveLine(work.View());
  return 0;
}

void TMessagerieDorix::HandleClientLine(std::string& line) {
  TBuffer work;
  work.AppendStr(line);
  const std::string address = StripEnclosingChar(work.TakeAddressField(""), '"');
  TSocketDorix* target = nullptr;
  // With several stations on the line the address must name one of the sessions. A lone session
  // also accepts a line without address. A line that fits no session is dropped and the wait for
  // an answer goes on.
  if (addressed_) {
    for (TNetSocket* s = FirstSocket(); s != nullptr && target == nullptr;
         s = static_cast<TNetSocket*>(s->Next())) {
      auto* d = dynamic_cast<TSocketDorix*>(s);
      if (d != nullptr && SameText(d->Identity(), address)) target = d;
    }
  } else {
    TSocketDorix* first = FirstSession();
    if (first != nullptr && (address.empty() || SameText(address, first->Identity()))) target = first;
  }
  if (target == nullptr) return;
  if (target->TraceWanted()) target->Trace(kTraceRx, TraceText(line));
  target->ReceiveLine(work.View());
}

uint8_t TMessagerieDorix::SendLine(TSocketDorix& session, std::string_view fields) {
  Flush();
  const uint8_t kind = Record().Kind();
  dorix::TFrame frame;
  frame.Identity = session.Identity();
  // The address is left out on kind 3 connections and when serving on a kind 1 connection, even if
  // the session has an identity.
  frame.Addressed = !session.Identity().empty() && kind != 3 && !(kind == 1 && server_);
  // A server repeats the number of the command it answers. A client counts up before sending: from
  // -1 the first frame carries 0, the next 1, and after kFrameNumberMax comes 0 again. Plain DORIX
  // sends no number while the session's number is negative.
  if (session.FrameNumber() >= 0 || IsPlus()) {
    if (server_) {
      frame.Number = std::max(session.FrameNumber(), 0);
    } else {
      const int32_t n = session.FrameNumber();
      session.SetFrameNumber(n < dorix::kFrameNumberMax ? n + 1 : 0);
      frame.Number = session.FrameNumber();
    }
  }
  frame.LeadingCr = !server_;
  frame.End = server_ ? end_ : dorix::kCr;
  frame.LineFeed = LineFeedWanted();
  dorix::FrameLine(fields, frame, frame_);
  return SendRaw(frame_, &session);
}

uint8_t TMessagerieDorix::SendRaw(std::string bytes, TSocketDorix* session) {
  if (session != nullptr && session->TraceWanted()) {
    // The trace works on a copy without the framing characters at either end; the bytes to send
    // stay whole.
    std::string shown = bytes;
    while (!shown.empty() && static_cast<uint8_t>(shown.back()) < 32) shown.pop_back();
    if (!shown.empty() && shown.front() == static_cast<char>(dorix::kCr)) shown.erase(0, 1);
    session->Trace(kTraceTx, TraceText(shown));
  }
  // Parity is applied after the trace, which would otherwise show characters with their top bit
  // changed.
  if (even_parity_) dorix::ApplyEvenParity(bytes);
  TBuffer out;
  out.AppendStr(bytes);
  return Send(out);
}

// The session should hold the medium when it calls this. Two deadlines start here: the answer
// wait, which arriving bytes can move, and the guard, which stays fixed. Step gives up at
// whichever comes first.
bool TMessagerieDorix::SendRequest(TSocketDorix& session, std::string_view fields, int32_t wait_s) {
  if (MediumTaken(session)) return false;
  if (SendLine(session, fields) != kResultOk) return false;
  answer_wait_ = GetUptime() + wait_s;
  answer_guard_ = GetUptime() + kAnswerGuardS;
  return true;
}

// Does nothing unless this session is the holder, so the many exit paths can call it without
// checking first.
void TMessagerieDorix::ReleaseMedium(TSocketDorix& session) {
  if (holder_ == &session) holder_ = nullptr;
}

void TMessagerieDorix::QueueRelayText(std::string_view text) {
  // Once this buffer exists, HandleServerLine starts to keep broadcasts in it, so even an empty
  // text turns that on until the buffers are freed.
  if (relay_receive_ == nullptr) relay_receive_ = std::make_unique<std::string>();
  // Text that does not fit is dropped whole, so no half line enters the buffer.
  if (relay_receive_->size() + text.size() <= kRelayMax) *relay_receive_ += text;
}

void TMessagerieDorix::QueueRelaySend(std::string_view text) {
  if (relay_send_ == nullptr) relay_send_ = std::make_unique<std::string>();
  if (relay_send_->size() + text.size() <= kRelayMax) *relay_send_ += text;
}

std::string TMessagerieDorix::TakeRelayText(size_t n) {
  if (relay_receive_ == nullptr) return {};
  const size_t take = std::min(n, relay_receive_->size());
  std::string out = relay_receive_->substr(0, take);
  relay_receive_->erase(0, take);
  return out;
}

void TMessagerieDorix::FreeRelayBuffers() {
  relay_send_.reset();
  relay_receive_.reset();
}

void TMessagerieDorix::RelayTick() {
  if (relay_send_ == nullptr || relay_send_->empty()) return;
  // Clears the parity bit of everything queued. Bytes that wait for several ticks are masked again
  // without effect.
  for (char& c : *relay_send_) c = static_cast<char>(c & 0x7F);
  const size_t cr = relay_send_->find(static_cast<char>(dorix::kCr));
  if (cr == std::string::npos) {
    // Text that never brings a carriage return is thrown away once it exceeds the receive limit,
    // so a noisy line cannot block the relay.
    if (relay_send_->size() > dorix::kReceiveMax) relay_send_->clear();
    return;
  }
  TBuffer piece;
  piece.AppendStr(std::string_view(*relay_send_).substr(0, cr + 1));
  relay_send_->erase(0, cr + 1);
  // The piece has left the queue by now, so a short one or one with a wrong check character is
  // simply lost and the next tick goes on with the following line.
  if (piece.Size() <= 3 || !piece.CheckLineCheckChar()) return;
  TSocketDorix* first = FirstSession();
  if (first == nullptr) return;
  dorix::ReframeLine(piece.View(), end_, LineFeedWanted(), frame_);
  SendRaw(frame_, first);
}

// ======== step machines

TDorixItem::TDorixItem(TSocketDorix& session, int32_t parameter) : session_(session), parameter_(parameter) {}

TDorixItem::~TDorixItem() {
  // The request queue holds plain pointers to items, so a dying item has to take its requests out.
  // The session's destructor frees its items itself, while the queue still exists.
  session_.RemoveRequestsOf(*this);
}

std::string TDorixItem::StepName(int32_t step) const {
  return IntToStr(step);
}

void TDorixItem::Enqueue(int32_t step, bool urgent) {
  session_.QueueRequest(*this, step, urgent);
  if (session_.TraceWanted()) session_.Trace(kTraceEvent, session_.Identity() + "=>" + StepName(step));
  Queued();
}

TNod* TDorixItem::GetSite() const {
  return session_.Site();
}

TNodConnexion* TDorixItem::GetConnexion() const {
  return session_.ConnexionNode();
}

TNod* TDorixItem::GetUser() const {
  return session_.GetUser();
}

void TDorixItem::RaiseInactivity(int32_t cycle) {
  // The time is only ever raised, and cycles of 14 seconds or less are ignored. From 25 seconds, a
  // cycle of 60 raises it to 60 and a cycle of 20 changes nothing.
  if (session_.InactivityTime() < cycle && cycle > 14) session_.SetInactivityTime(cycle);
}

void TDorixItem::RefreshCollection() {
  session_.LoadCollectionFlags();
}

void TDorixItem::SetCollectionState(uint8_t index, uint8_t state) {
  // A byte of 0 means this part is not collected, and no state change can switch it on. States 1
  // and 2 also give the item a fresh error count.
  if (index >= kCollectionBytes || session_.Collection()[index] == 0) return;
  session_.Collection()[index] = state;
  if (state == 1 || state == 2) Errors = 0;
  DorixClientHooks.ActionStepFlag(session_, index, state);
}

bool TDorixItem::CollectionDone(uint8_t index) {
  if (index >= kCollectionBytes) return true;
  uint8_t& byte = session_.Collection()[index];
  // More than two errors end a part in progress: with Errors at 3 and the byte at 2, the byte
  // becomes 4 and a retry is put off by 120 seconds.
  if (Errors > 2 && byte >= 1 && byte <= 3) {
    byte = 4;
    RetryDeadline = GetUptime() + 120;
  }
  // The result is taken before the restart below, so the call that restarts the collection still
  // answers true and the next one answers false.
  const bool done = byte == 4;
  if (done && GetUptime() >= RetryDeadline && session_.GetAction() == nullptr) {
    // A permanent link starts the collection again once its retry time passed.
    byte = 1;
    Errors = 0;
  }
  return done;
}

void TDorixItem::ArmActionWatchdog() {
  if (session_.GetAction() != nullptr) DorixActionHooks.ArmWatchdog(session_);
}

void TDorixItem::SendWake(int n) {
  session_.SendWake(n);
}

// ======== session

TSocketDorix::TSocketDorix(const TConnectionRecord& record) : TNetSocket(record) {}

TSocketDorix::~TSocketDorix() {
  // Items go first, while the site is still bound for their stop event. Dropping the subscription
  // then keeps the node from calling a session that no longer exists.
  FreeItems();
  BindSite(nullptr);
}

void TSocketDorix::BindSite(TNod* site) {
  if (site == site_) return;
  if (site_ != nullptr) site_->Unsubscribe(TNodListener::Bind<&TSocketDorix::SiteEvent>(this));
  site_ = nullptr;
  // The pointer is set by SiteEvent when the node confirms the listener. Start reads site_ right
  // after binding, so it relies on that confirmation coming before Subscribe returns.
  if (site != nullptr) site->Subscribe(TNodListener::Bind<&TSocketDorix::SiteEvent>(this));
}

void TSocketDorix::SiteEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded) site_ = node;
  if (kind == kNodListenerGone && site_ == node) site_ = nullptr;
}

TDorixItem* TSocketDorix::FindItem(int32_t parameter) const {
  for (const auto& item : items_)
    if (item->Parameter() == parameter) return item.get();
  return nullptr;
}

void TSocketDorix::CreateCollectionItems() {
  LoadCollectionFlags();
  static constexpr std::pair<uint8_t, int32_t> kMachines[] = {
      {kCollectBuild, 2}, {kCollectStates, 3}, {kCollectJournal, 4}, {kCollectTraces, 5}};
  for (const auto& [index, parameter] : kMachines) {
    // Machines that exist already are skipped, so this can be called again whenever the collection
    // flags change.
    if (collection_[index] == 0 || FindItem(parameter) != nullptr) continue;
    // An item created now has missed the start broadcast, so it gets its start event here.
    if (TDorixItem* item = DorixClientHooks.CreateItem(*this, parameter))
      AddItem(std::unique_ptr<TDorixItem>(item))->Event(kTeleEventStart);
  }
}

TMessagerieDorix* TSocketDorix::Dorix() const {
  return dynamic_cast<TMessagerieDorix*>(GetMessagerie());
}

TNodConnexion* TSocketDorix::ConnexionNode() const {
  return dynamic_cast<TNodConnexion*>(GetConnexion());
}

uint32_t TSocketDorix::PeerAddress() const {
  auto* ip = dynamic_cast<TCvIP*>(GetCv());
  return ip != nullptr ? ip->GetEndpoints().PeerAddress : 0;
}

void TSocketDorix::Trace(uint8_t kind, std::string_view text) {
  if (TraceWanted()) Log(kind, text);
}

void TSocketDorix::SetServerIdle(int32_t seconds) {
  server_idle_ = GetUptime() + seconds;
}

void TSocketDorix::Event(uint8_t kind) {
  TNetSocket::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      Start();
      break;
    case kTeleEventStop:
      if (Dorix() != nullptr) Dorix()->ReleaseMedium(*this);
      FreeItems();
      break;
    case kTeleEventTick: {
      bool closed = false;
      // Close sets this local flag through the pointer. After that the session may be gone, so
      // none of its members may be touched; each later step tests the flag first.
      closed_flag_ = &closed;
      NotifyConnexion(kSockProtocolEvent);
      if (!closed) Step();
      if (!closed && close_reason_ != 0) Close(close_reason_);
      if (!closed) closed_flag_ = nullptr;
      break;
    }
    default:
      break;
  }
}

void TSocketDorix::Close(uint8_t reason) {
  if (closed_flag_ != nullptr) *closed_flag_ = true;
  closed_flag_ = nullptr;
  if (Dorix() != nullptr) Dorix()->ReleaseMedium(*this);
  // The site is marked before the unbinding, which clears site_. The base class Close comes last
  // because the session may not outlive it.
  if (auto* site = dynamic_cast<TNodRessIESite*>(site_)) MarkDisconnected(*site);
  BindSite(nullptr);
  TNetSocket::Close(reason);
}

void TSocketDorix::Start() {
  TMessagerieDorix* m = Dorix();
  accepted_ = true;
  frame_number_ = -1;
  identity_.clear();
  TNodConnexion* cnx = ConnexionNode();
  // Only a client is tied to a site; a server session learns its identity from the address of the
  // lines it receives.
  if (m != nullptr && !m->ServerRole()) {
    BindSite(FindLinkedNode(ClassTNodRessIESite));
    SetIdentity(DorixClientHooks.SiteAddress(site_));
  }
  if (m != nullptr) m->SetEvenParity(cnx != nullptr && GetChildBoolean(*cnx, kCnxParityEven));
  if (m != nullptr) {
    // True only when this is the sole session of the protocol object.
    const bool first = m->FirstSocket() == this && Next() == nullptr;
    if (!identity_.empty()) {
      // A session with an identity joins others in addressed mode, or turns that mode on when it
      // is alone. One without identity must be alone on a line that is not addressed. A session
      // not accepted is closed by its first Step.
      accepted_ = m->AddressedMode() || first;
      if (accepted_) m->SetAddressedMode();
    } else {
      accepted_ = !m->AddressedMode() && first;
    }
  }
  sent_ = answers_ = errors_ = 0;
  queue_.clear();
  step_timer_ = GetUptime();
  auto cycle = [&](int32_t id) {
    return cnx != nullptr ? std::clamp(GetChildLong(*cnx, id), 0, kSecondsMax) : 10;
  };
  cycles_[0] = cycle(kCnxDorixJrnlCycle);
  cycles_[1] = cycle(kCnxDorixEtatCycle);
  cycles_[2] = cycle(kCnxDorixTraceCycle);
  const int32_t wd = cnx != nullptr ? GetChildLong(*cnx, kCnxDorixCycleWD) : 0;
  // The server's idle limit after an answer: CycleWD plus 60 seconds, never under 60. A value of
  // 30 gives 90 and -100 gives 60. The sum is made in 64 bits because a very large setting would
  // overflow 32.
  watchdog_ = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(wd) + 60, 60, kSecondsMax));
  // Starts from the shortest of the three cycles: 30, 5 and 60 give 20 seconds.
  inactivity_time_ = *std::min_element(cycles_, cycles_ + 3) + 15;
  inactivity_timer_ = GetUptime() + inactivity_time_;
  logged_in_ = false;
  session_state_ = kDorixStarting;
  FreeItems();
  buffer_.reserve(1024);
}

bool TSocketDorix::Blocked() const {
  for (const auto& item : items_)
    if (item->AnswerPending()) return true;
  return false;
}

void TSocketDorix::Finish() {
  DorixClientHooks.ActionFinishOk(*this);
  Close(kResultEnd);
}

// Called both by Step and by ServeLine, so a command that arrives before the session has settled
// still finds its machine. Once the state is kDorixServer further calls do nothing.
void TSocketDorix::EnsureServerMachine() {
  if (session_state_ == kDorixServer) return;
  FreeItems();
  AddItem(std::make_unique<TItemDorixServeur>(*this, 1));
  SetServerIdle(60);
  session_state_ = kDorixServer;
  BroadcastEvent(kTeleEventStart);
}

void TSocketDorix::Step() {
  TMessagerieDorix* m = Dorix();
  if (m == nullptr) return;
  if (!accepted_) return Close(kResultEnd);
  const int32_t now = GetUptime();
  switch (session_state_) {
    case kDorixStarting:
      FreeItems();
      queue_.clear();
      sent_ = answers_ = 0;
      if (m->MediumTaken(*this)) return;
      errors_ = 0;
      buffer_.clear();
      session_state_ = kDorixSettling;
      step_timer_ = now;
      // SendWake moves step_timer_ two seconds ahead, so it has to come after the assignment
      // above. A server sends no wake and leaves the settling state on its next tick.
      if (!m->ServerRole()) SendWake(6);
      return;
    case kDorixSettling:
      if (now < step_timer_) return;
      if (m->ServerRole()) return EnsureServerMachine();
      if (TDorixItem* item = DorixClientHooks.CreateItem(*this, 1))
        AddItem(std::unique_ptr<TDorixItem>(item));
      session_state_ = kDorixReady;
      BroadcastEvent(kTeleEventStart);
      return;
    case kDorixReady: {
      BroadcastEvent(kTeleEventTick);
      if (now < step_timer_ || m->MediumTaken(*this)) return;
      buffer_.clear();
      if (errors_ >= kErrorLimit) {
        queue_.clear();
        errors_ = 0;
        session_state_ = kDorixTooManyErrors;
        return;
      }
      // Gives the items another chance to queue work before an empty queue counts as inactivity.
      if (queue_.empty()) BroadcastEvent(kTeleEventTick);
      // The deadline moves on as long as requests are queued; it can only pass when the items have
      // had nothing to ask for the whole inactivity time.
      if (!queue_.empty()) inactivity_timer_ = now + inactivity_time_ + 1;
      if (now >= inactivity_timer_) {
        m->ReleaseMedium(*this);
        FreeItems();
        return Finish();
      }
      if (TakeNextRequest()) {
        dorix::RemoveAccents(buffer_);
        // The medium is taken before sending and kept until the answer, the timeout or a failed
        // send, so sessions on a shared line do not interrupt each other's exchange.
        m->TakeMedium(*this);
        TNodConnexion* cnx = ConnexionNode();
        int32_t wait = cnx != nullptr ? GetChildLong(*cnx, kCnxWaitDelay) : 0;
        if (wait < 1) wait = 15;
        if (m->SendRequest(*this, buffer_, wait)) {
          session_state_ = kDorixWaiting;
          ++sent_;
        } else {
          m->ReleaseMedium(*this);
        }
        return;
      }
      if (!items_.empty()) return;
      m->ReleaseMedium(*this);
      return Finish();
    }
    case kDorixWaiting:
      BroadcastEvent(kTeleEventTick);
      if (now < m->AnswerWait() && now < m->AnswerGuard()) return;
      step_timer_ = now;
      Trace(kTraceError, "Rx " + ResultCodeText(kResultTimeOut));
      // A timeout reaches the item as an empty answer with retry set. Unless the item declines,
      // the request stays at the head of the queue and is sent again, until errors_ reaches
      // kErrorLimit.
      if (awaiting_) {
        ++errors_;
        DeliverAnswer("", "", true, dorix::kAnswerNone);
      }
      m->ReleaseMedium(*this);
      session_state_ = kDorixReady;
      return;
    case kDorixTooManyErrors:
      m->ReleaseMedium(*this);
      return Close(kResultEndTenta);
    case kDorixServer:
      if (now >= server_idle_) return Close(kResultTimeOut);
      BroadcastEvent(kTeleEventTick);
      return;
    default:
      return;
  }
}

void TSocketDorix::ReceiveLine(std::string_view line) {
  TMessagerieDorix* m = Dorix();
  if (m == nullptr) return;
  std::string rest(line);
  if (!rest.empty() && rest[0] == '#') {
    const size_t tab = rest.find('\t');
    const std::string number = rest.substr(1, tab == std::string::npos ? std::string::npos : tab - 1);
    // A number that is not all digits, or has more than five, counts as 0. "#00012", a tab and
    // "T?" give 12 and leave "T?" as the line.
    const int32_t n = IsDigits(number) && number.size() <= 5 ? StrToInt(number) : 0;
    // An answer must carry the number of the last request. A late answer to an earlier one is
    // dropped here, and the wait for the right one continues.
    if (!m->ServerRole() && n != frame_number_) {
      Trace(kTraceError, "Rx ID #" + FiveDigits(n) + "<>#" + FiveDigits(std::max(frame_number_, 0)));
      return;
    }
    frame_number_ = n;
    rest.erase(0, tab == std::string::npos ? rest.size() : tab + 1);
  } else {
    // For a DORIX+ client this also restarts the count: its next request carries 0.
    frame_number_ = -1;
  }
  const dorix::TFields fields(rest);
  const std::string_view keyword = fields.Field(1);
  if (m->ServerRole()) {
    // A status line is never answered, so two ends cannot keep sending each other statuses.
    if (SameText(keyword, "STATUT")) return;
    return ServeLine(rest, keyword);
  }
  // A line other than a status is taken as data only while a request waits for its answer;
  // otherwise it is not delivered to any item.
  uint8_t kind = SameText(keyword, "STATUT")
                     ? dorix::AnswerKindOfCode(fields.Field(2))
                     : static_cast<uint8_t>(awaiting_ ? dorix::kAnswerData : dorix::kAnswerNone);
  if (kind != dorix::kAnswerNone) {
    bool closed = false;
    bool* outer = closed_flag_;
    // Delivering an answer can close the session. Close reports only to the flag set last, so the
    // result is passed on to the caller's flag, and the members are left alone from then on.
    closed_flag_ = &closed;
    DeliverAnswer(keyword, rest, false, kind);
    if (!closed) TakeAnswer(kind);
    if (closed) {
      if (outer != nullptr) *outer = true;
      return;
    }
    closed_flag_ = outer;
  }
  // A line that comes in during the start or settling phase must not cut that phase short.
  if (session_state_ > kDorixSettling) {
    session_state_ = kDorixReady;
    step_timer_ = GetUptime();
  }
  m->ReleaseMedium(*this);
}

void TSocketDorix::ServeLine(std::string_view line, std::string_view keyword) {
  EnsureServerMachine();
  buffer_.clear();
  bool served = false;
  for (size_t i = 0; i < items_.size() && !served; ++i) {
    served = items_[i]->Serve(keyword, 0, buffer_, line);
    if (served && items_[i]->AnswerPending()) return;  // answered once ready (SendAnswer)
  }
  introduced_ = true;
  SendAnswer(std::move(buffer_));
  // After the move the string's content is unspecified, so it is cleared before its next use.
  buffer_.clear();
}

void TSocketDorix::SendAnswer(std::string answer) {
  TMessagerieDorix* m = Dorix();
  if (m == nullptr) return;
  dorix::RemoveAccents(answer);
  // When no item served the keyword, or the one that did wrote nothing, the peer still gets a
  // status instead of waiting in vain.
  if (answer.empty()) dorix::AppendStatus(answer, dorix::kAnswerParameter);
  SetServerIdle(watchdog_);
  m->SendLine(*this, answer);
}

void TSocketDorix::DeliverAnswer(std::string_view keyword, std::string_view line, bool timeout,
                                 uint8_t kind) {
  if (!awaiting_ || queue_.empty()) return;
  TDorixItem* item = queue_.front().Item;
  bool retry = timeout;
  // Answer kinds above 3 count as errors of this item, and the third one ends its retries.
  if (kind > 3) {
    ++item->Errors;
    if (item->Errors > 2) retry = false;
  }
  int32_t step = queue_.front().Step;
  item->TakeAnswer(keyword, step, retry, kind, line);
  // The item may have removed its requests meanwhile, so the new step is stored only if the head
  // of the queue is still its own. With retry left set, that step is what gets built next.
  if (!queue_.empty() && queue_.front().Item == item) queue_.front().Step = step;
  awaiting_ = false;
  // Erasing the item destroys it, and its destructor removes its requests. Going on to
  // RemoveRequest(1) would then take away a request of another item.
  if (item->FreeMe) {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  if (!retry && !queue_.empty()) RemoveRequest(1);
}

void TSocketDorix::TakeAnswer(uint8_t kind) {
  if (kind == dorix::kAnswerChecksum) {
    ++errors_;
  } else if (kind == dorix::kAnswerAcces) {
    ++errors_;
    // errors_ adds up timeouts, checksum errors and access refusals; any other answer sets it back
    // to 0. Below three, a refusal before login makes the start machine, created if needed, log in
    // again.
    if (errors_ >= 3) {
      if (Dorix() != nullptr) Dorix()->ReleaseMedium(*this);
      Close(kResultRefused);
    } else if (!logged_in_) {
      if (TDorixItem* start = FindItem(1)) {
        start->QueueLogin();
      } else if (TDorixItem* item = DorixClientHooks.CreateItem(*this, 1)) {
        AddItem(std::unique_ptr<TDorixItem>(item))->Event(kTeleEventStart);
      }
    }
  } else {
    ++answers_;
    errors_ = 0;
    if (auto* site = dynamic_cast<TNodRessIESite*>(site_)) site->MarkExchangeDone();
  }
}

bool TSocketDorix::TakeNextRequest() {
  if (awaiting_ || queue_.empty()) return false;
  TDorixItem* item = queue_.front().Item;
  buffer_.clear();
  int32_t weight = 1;
  item->BuildRequest(queue_.front().Step, buffer_, weight);
  // An item can decline a step by writing nothing or setting the weight to 0; the request is then
  // dropped without being sent.
  const bool send = !buffer_.empty() && weight > 0;
  if (send) {
    awaiting_ = true;
  } else {
    buffer_.clear();
    RemoveRequest(1);
  }
  if (item->FreeMe) {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return false;
  }
  return send;
}

void TSocketDorix::QueueRequest(TDorixItem& item, int32_t step, bool urgent) {
  // A request to a full queue is dropped without notice to the item.
  if (queue_.size() >= kQueueMax) return;
  if (urgent) {
    // The head must stay the request whose answer is awaited, because DeliverAnswer matches
    // answers to it. With A waiting and B queued, an urgent C gives A, C, B.
    const size_t at = awaiting_ && !queue_.empty() ? 1 : 0;
    queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(at), TRequest{&item, step});
  } else {
    queue_.push_back(TRequest{&item, step});
    if (queue_.size() == 1) awaiting_ = false;
  }
}

void TSocketDorix::RemoveRequest(size_t n) {
  // Positions count from 1. Removing the first also ends the wait for its answer.
  if (n < 1 || n > queue_.size()) return;
  if (n == 1) awaiting_ = false;
  queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(n - 1));
}

void TSocketDorix::RemoveRequestsOf(const TDorixItem& item) {
  // Runs from the back so that an erased entry does not shift those still to be checked.
  for (size_t i = queue_.size(); i-- > 0;)
    if (queue_[i].Item == &item) RemoveRequest(i + 1);
}

TDorixItem* TSocketDorix::AddItem(std::unique_ptr<TDorixItem> item) {
  items_.push_back(std::move(item));
  // The pointer stays good when the list grows, since the list moves only the owning pointers and
  // not the items.
  return items_.back().get();
}

void TSocketDorix::BroadcastEvent(uint8_t kind) {
  // The size is read again on each round because an item may add others while it handles the
  // event.
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->Event(kind);
}

void TSocketDorix::FreeItems() {
  while (!items_.empty()) {
    // Each item leaves the list before its stop event, newest first, so nothing called from there
    // finds it in the list. The queue is emptied afterwards, which also drops what a stopping item
    // may have queued.
    std::unique_ptr<TDorixItem> item = std::move(items_.back());
    items_.pop_back();
    item->Event(kTeleEventStop);
  }
  queue_.clear();
  awaiting_ = false;
}

void TSocketDorix::SendWake(int n) {
  SendRaw(dorix::WakeSequence(n));
  // Gives the other side two seconds after the wake bytes before the next step that looks at the
  // timer.
  step_timer_ = GetUptime() + 2;
}

void TSocketDorix::SendRaw(std::string_view text) {
  if (Dorix() != nullptr) Dorix()->SendRaw(std::string(text), this);
}

void TSocketDorix::LoadCollectionFlags() {
  // Cleared first, so a part the hook does not set counts as not collected.
  std::fill(collection_, collection_ + kCollectionBytes, 0);
  DorixClientHooks.SiteCollection(*this, collection_);
}
