/*
 * Keeps the list of circuits a network node owns and carries each circuit from its start to its
 * close. An open request is matched against the circuits already listed, and a new one is made
 * when none fits; received bytes go to the circuit's first messagerie. The periodic walk ticks the
 * circuits, and a tick closes messageries without sockets, so that a circuit left empty is closed
 * when the walk next meets it. Host and circuit share `circuits_`, `last_circuit_` and `listed_`,
 * which have to change together: `Start` sets them and `Unlist` undoes them.
 */
#include "net/core/circuit.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/registry.h"
#include "net/core/socket.h"

TNetTraceHook NetTraceHook;

namespace {

std::string ZeroPad3(int n) {
  // Pads to at least three digits and cuts nothing: 7 gives "007", 1234 stays "1234".
  std::string s = std::to_string(n);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TNetHost

TNetHost::~TNetHost() {
  // The circuits cannot outlive their network node. The node's own class has gone already (its overrides
  // cannot be called any more), so each circuit is taken out of the list and closed without a network.
  last_circuit_ = nullptr;
  // With `listed_` and `net_` cleared first, `Unlist` inside this circuit's `Close` leaves the
  // list alone; the head has already been moved on here.
  while (TCv* cv = circuits_) {
    circuits_ = static_cast<TCv*>(cv->Unlink(circuits_));
    cv->listed_ = false;
    cv->net_ = nullptr;
    cv->Close(kResultAbort);
  }
}

uint8_t TNetHost::OpenCv(TCnxPort* cnx, const TConnectionRecord& record) {
  if (!NetEnabled() || NetStatus() == kRunStop) return kResultDisabled;
  if (NetError() != kResultOk) return NetError();
  // Circuits that have become empty are closed before the lookup, and the others get an extra
  // tick.
  RunCircuits();
  TCv* cv = FindOrCreateCv(record);
  if (cv == nullptr) return kResultErrorMedia;
  return cv->Open(cnx, record);
}

void TNetHost::CloseAll(uint8_t reason) {
  // The loop below ends because `Close` unlinks the circuit from `circuits_`. An override of
  // `Close` that does not reach `TCv::Close` would make it run for ever.
  if (reason == kResultOk || reason == kResultEnd) reason = kResultAbort;
  while (circuits_ != nullptr) circuits_->Close(reason);
}

void TNetHost::RunCircuits() {
  TCv* cv = circuits_;
  while (cv != nullptr) {
    // Read before the tick, because the event may close `cv`.
    auto* next = static_cast<TCv*>(cv->Next());
    walking_ = true;
    if (cv->IsEmpty()) {
      cv->Close(kResultOk);
      // Closing a circuit closes its agents too, and the remembered next one may be among them, so
      // the walk starts again from the head. Circuits ticked before that are ticked again.
      cv = circuits_;
      continue;
    }
    cv->Event(kTeleEventTick);
    // A nested walk ran during the call (it clears the flag when it ends): the remembered next circuit may
    // be gone, so start again from the first.
    cv = walking_ ? next : circuits_;
  }
  walking_ = false;
}

TCv* TNetHost::FindCv(const TConnectionRecord& record) const {
  for (TCv* cv = circuits_; cv != nullptr; cv = static_cast<TCv*>(cv->Next()))
    if (cv->Matches(record)) return cv;
  return nullptr;
}

TCv* TNetHost::FindOrCreateCv(const TConnectionRecord& record) {
  TCv* cv = FindCv(record);
  return cv != nullptr ? cv : CreateCv(record);
}

int TNetHost::CvCount() const {
  return circuits_ != nullptr ? circuits_->Count() : 0;
}

// Walks the list, so the number shifts when an earlier circuit closes; it is a display position
// and no lasting identifier.
int TNetHost::CvPosition(const TCv* cv) const {
  int pos = 1;
  for (TCv* c = circuits_; c != nullptr; c = static_cast<TCv*>(c->Next()), ++pos)
    if (c == cv) return pos;
  return 0;
}

void TNetHost::Log(uint8_t kind, std::string_view text, TCnxPort* cnx, int position) {
  if (!TraceEnabled || !MonitorOn()) return;
  std::string prefix;
  // Position 2 gives "CV:002 ", followed by the protocol name when a connection is known. Position
  // 1, and 0 for a circuit not in the list, get no prefix at all, even with a connection.
  if (position >= 2) {
    prefix = "CV:" + ZeroPad3(position) + " ";
    if (cnx != nullptr) prefix += ProtocolName(cnx->CnxProtocol()) + " ";
  }
  std::string line = CutText(prefix, 63);
  line += text;
  AddToRing(kind, CutText(line, 255));
  // The hook receives the bare, uncut text, with position and connection beside it; the prefix and
  // the limit of 255 apply to the ring line.
  NetTraceHook(this, kind, cnx, position, text);
}

std::string TNetHost::ReportText() const {
  std::string out = "ID\tCV\tPROTOCOL\tSOCKET\r\n";
  int pos = 1;
  for (TCv* cv = circuits_; cv != nullptr; cv = static_cast<TCv*>(cv->Next()), ++pos)
    out += std::to_string(pos) + "\t" + cv->GetStatusLine() + "\r\n";
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// TCv

TCv::TCv(const TConnectionRecord& record, TNetHost* net) : TObjTele(record), net_(net) {}

// `Create` calls this after the constructor has finished, so that the virtual `ClassName` and
// `Event` reach the derived class.
void TCv::Start() {
  if (net_ != nullptr) {
    // Appended after the last circuit the network knows, without a walk of the list.
    if (net_->last_circuit_ != nullptr)
      LinkAfter(net_->last_circuit_);
    else
      net_->circuits_ = static_cast<TCv*>(Link(net_->circuits_, true));
    net_->last_circuit_ = this;
    listed_ = true;
    if (TraceEnabled && net_->MonitorOn())
      Log(kTraceEvent, std::string("=> Open  Cv (") + ClassName() + ")", nullptr);
  }
  Event(kTeleEventStart);
}

TCv::~TCv() {
  // Freed by another road than Close: the agents go with 17 "Abort", the messageries with 3 "End".
  while (!agents_.empty()) agents_.back()->Close(kResultAbort);
  if (parent_ != nullptr) RemoveAgent(parent_, this);
  CloseMessageries(kResultEnd);
  Unlist();
}

// `Prev()` has to be read before `Unlink` takes the circuit out of the chain. Clearing `listed_`
// makes a second call harmless, as when the destructor runs after `Close`.
void TCv::Unlist() {
  if (listed_ && net_ != nullptr) {
    if (net_->last_circuit_ == this) net_->last_circuit_ = static_cast<TCv*>(Prev());
    net_->circuits_ = static_cast<TCv*>(Unlink(net_->circuits_));
  }
  listed_ = false;
}

// The agents go first, and the loop relies on each agent's `Close` removing it from `agents_`
// through `RemoveAgent`. The trace line is written while the circuit is still listed, since `Log`
// looks up its position. The base `Close` comes last and nothing of the circuit is used after it.
void TCv::Close(uint8_t reason) {
  while (!agents_.empty()) agents_.back()->Close(kResultAbort);
  if (parent_ != nullptr) RemoveAgent(parent_, this);
  CloseMessageries(reason);
  Event(kTeleEventStop);
  if (TraceEnabled && net_ != nullptr && net_->MonitorOn())
    Log(kTraceEvent, "=> Close Cv " + ResultCodeText(reason) + " (" + ClassName() + ")", nullptr);
  Unlist();
  TObjTele::Close(reason);
}

void TCv::Event(uint8_t kind) {
  TObjTele::Event(kind);
  if (kind == kTeleEventStart) {
    // Both stamps start at the present time; left at 0 they would look like a long silence to
    // `CheckInactivity`.
    LastSend = LastReceive = GetUptime();
  } else if (kind == kTeleEventTick) {
    for (TMessagerie* m = messageries_; m != nullptr;) {
      auto* next = static_cast<TMessagerie*>(m->Next());
      if (m->FirstSocket() == nullptr) m->Close(kResultOk);
      m = next;
    }
    CheckInactivity();
  }
}

// A limit below 1 switches the watch off. With a limit of 30, a last send at 100 and a last
// receive at 120, the circuit survives time 150 and times out at 151. The sums are made in 64 bits
// so that a large limit cannot overflow. Just the messageries are closed here; the emptied circuit
// goes in a later `RunCircuits`.
void TCv::CheckInactivity() {
  int32_t limit = record_.WDServer();
  if (limit < 1) return;
  uint8_t kind = record_.Kind();
  bool watched =
      (kind == kCnxKindMonoServer && messageries_ != nullptr && messageries_->State() == kRunRun) ||
      kind == kCnxKindServerAgent;
  if (!watched) return;
  int32_t now = GetUptime();
  // Timed out only when both directions have been idle for more than the limit.
  if (static_cast<int64_t>(LastSend) + limit >= now) return;
  if (static_cast<int64_t>(LastReceive) + limit < now) CloseMessageries(kResultTimeOut);
}

void TCv::StateChanged() {
  SetStateAll(state_);
  // A mono server is watched only while it runs, so its idle time counts from the moment it enters
  // that state.
  if (state_ == kRunRun && record_.Kind() == kCnxKindMonoServer) LastSend = LastReceive = GetUptime();
}

// A circuit without messageries matches nothing, even when kind, transport and network class
// agree.
bool TCv::Matches(const TConnectionRecord& record) const {
  if (record.Kind() != record_.Kind() || record.Transport() != record_.Transport() ||
      record.NetClassId() != record_.NetClassId())
    return false;
  for (TMessagerie* m = messageries_; m != nullptr; m = static_cast<TMessagerie*>(m->Next()))
    if (m->Matches(record)) return true;
  return false;
}

uint8_t TCv::Open(TCnxPort* cnx, const TConnectionRecord& record) {
  (void)cnx, (void)record;
  return kResultNo;
}

uint8_t TCv::Receive(TBuffer& buffer) {
  if (messageries_ == nullptr) return kResultErrorMemory;
  // An empty buffer is passed on but does not count as activity.
  if (buffer.Size() > 0) LastReceive = GetUptime();
  return messageries_->Receive(buffer);
}

// The base has no medium: the bytes are dropped and the call reports an error.
uint8_t TCv::Send(TBuffer& buffer, TMessagerie* messagerie) {
  (void)messagerie;
  buffer.Reset();
  return kResultErrorMedia;
}

// Parts of 4, 0 and 10 bytes become one frame of 14 bytes in the first buffer. When an append
// fails, the parts joined so far stay in the first buffer and the rest stay where they were.
uint8_t TCv::SendParts(std::span<TBuffer* const> parts, TMessagerie* messagerie) {
  if (parts.empty()) return kResultOk;
  TBuffer& first = *parts[0];
  for (TBuffer* part : parts.subspan(1)) {
    if (part->Size() == 0) continue;
    if (!first.Append(part->Data(), part->Size())) return kResultErrorMemory;
    part->TBuffer::Reset();  // the bytes only: a derived buffer keeps its other state
  }
  return Send(first, messagerie);
}

uint8_t TCv::OpenLineMessagerie(TCnxPort* cnx, const TConnectionRecord& record) {
  if (FirstMessagerie() == nullptr && CreateMessagerieFor(record, this) == nullptr) return kResultErrorParam;
  TMessagerie* m = FirstMessagerie();
  if (m->Record().Protocol() != record.Protocol()) return kResultBusy;
  const uint8_t result = m->OpenSocket(cnx, record);
  // Another result, "Wait" included, leaves the run state as it was.
  if (result == kResultOk) SetState(kRunRun);
  return result;
}

void TCv::TickLineMessagerie() {
  if (TMessagerie* m = FirstMessagerie(); m != nullptr && m->Hold == 0) m->Event(kTeleEventTick);
}

std::string TCv::GetStatusLine() const {
  static constexpr const char* kStates[] = {"<Stop> ", "<Start>", "<Run>  "};
  std::string line = state_ <= kRunRun ? kStates[state_] : "";
  switch (record_.Kind()) {
    case kCnxKindCustomer:
      line += IncomingFlag != 0 ? " Customer In" : " Customer Out";
      break;
    case kCnxKindMultiServer:
    case kCnxKindMonoServer:
      line += " Server, Nb.Cv:" + std::to_string(agents_.size());
      break;
    case kCnxKindServerAgent:
      line += " Cv of Server ID:";
      if (parent_ != nullptr && net_ != nullptr) line += ZeroPad3(net_->CvPosition(parent_));
      break;
    default:
      break;
  }
  // The count is padded on the right to keep the columns aligned: 2 becomes "2" and two spaces.
  std::string count = std::to_string(MessagerieCount());
  while (count.size() < 3) count += ' ';
  line += " Nb.Mess:" + count + "\t";
  if (messageries_ != nullptr) line += ProtocolName(messageries_->Record().Protocol());
  return CutText(line, 255);
}

void TCv::Log(uint8_t kind, std::string_view text, TCnxPort* cnx) {
  // The position is a walk of the circuits: made only for a trace that goes somewhere.
  if (TraceEnabled && net_ != nullptr && net_->MonitorOn())
    net_->Log(kind, text, cnx, net_->CvPosition(this));
}

TCnxPort* TCv::GetConnexion() const {
  return messageries_ != nullptr ? messageries_->GetConnexion() : nullptr;
}

int TCv::MessagerieCount() const {
  return messageries_ != nullptr ? messageries_->Count() : 0;
}

void TCv::AddAgent(TCv* server, TCv* agent) {
  if (server == nullptr || agent == nullptr) return;
  server->agents_.push_back(agent);
  agent->parent_ = server;
}

// Both directions of the link are undone together. The parent is cleared only if it still is this
// server, so an agent that has moved to another one keeps its new parent.
void TCv::RemoveAgent(TCv* server, TCv* agent) {
  if (server == nullptr || agent == nullptr) return;
  auto& list = server->agents_;
  list.erase(std::remove(list.begin(), list.end(), agent), list.end());
  if (list.empty()) list.shrink_to_fit();
  if (agent->parent_ == server) agent->parent_ = nullptr;
}

void TCv::CloseMessageries(uint8_t reason) {
  while (messageries_ != nullptr) messageries_->Close(reason);
}

void TCv::SetStateAll(uint8_t state) {
  for (TMessagerie* m = messageries_; m != nullptr;) {
    // Read first, so that the walk survives a messagerie leaving the list during `SetState`.
    auto* next = static_cast<TMessagerie*>(m->Next());
    m->SetState(state);
    m = next;
  }
}
