/*
 * Runs a socket's life between its messagerie, which links it, and its connection port, which
 * hears its events. Create ties them together, notifies the port and starts the socket; Close
 * tells the port, stops the socket and then drops the messagerie. Circuit and network are reached
 * through the messagerie, so both are out of reach once that pointer is nil. A socket opened
 * through another keeps it as parent and traces to the parent's connection. The lookups start from
 * the queued action or the connection's aliases.
 */
#include "net/core/socket.h"

#include <new>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/messagerie.h"
#include "net/core/node_glue.h"
#include "net/core/remote_action.h"
#include "nodes/aliases.h"
#include "nodes/users.h"

namespace {

// Aliases that name aliases are followed this deep at most (a loop of aliases ends there).
constexpr int kLinkedAliasDepth = 8;

TNod* AncestorOfClass(TNod* node, const TNodClass& cls) {
  for (TNod* p = node->Parent(); p != nullptr; p = p->Parent())
    if (p->IsOfClass(cls)) return p;
  return nullptr;
}

// The index is shared by the whole recursion and counts down at each match: with index 1 and two
// aliases under matching nodes, the first lowers it to 0 and the second's ancestor is returned.
// Depths 0 to 8 are searched; a deeper call answers nil.
TNod* FindThroughAliases(TNod* node, const TNodClass& cls, int& index, int depth) {
  if (node == nullptr || depth > kLinkedAliasDepth) return nullptr;
  // The aliases are taken first: the search below walks other nodes' listener cursors.
  std::vector<TNod*> aliases;
  TNod* alias = nullptr;
  node->ResetListenerCursor();
  while (node->NextListenerOfClass(ClassTNodAlias, alias)) aliases.push_back(alias);
  for (TNod* a : aliases) {
    if (TNod* owner = AncestorOfClass(a, cls)) {
      if (index-- == 0) return owner;
      continue;
    }
    if (TNod* found = FindThroughAliases(a, cls, index, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

constinit TRemoteActionHooks RemoteActionHooks;

TNetSocket::TNetSocket(const TConnectionRecord& record)
    : TObjTele(record), open_time_(static_cast<uint32_t>(NowLocal())) {}

TNetSocket::~TNetSocket() {
  // Freed by another road than Close: leave the lists and references that still name this socket.
  ForgetAsParent();
  // Close has already set the messagerie to nil, so after it this clean-up finds no network and
  // does nothing.
  if (messagerie_ != nullptr) messagerie_->UnlinkSocket(this);
  if (TNetHost* net = GetNet()) {
    if (net->LastCreatedSocket == this) net->LastCreatedSocket = nullptr;
    if (net->OpeningSocket == this) net->OpeningSocket = nullptr;
  }
}

TNetSocket* TNetSocket::Create(TSocketClass socket_class, const TConnectionRecord& record, TCnxPort* cnx,
                               TMessagerie* messagerie) {
  if (socket_class == nullptr || messagerie == nullptr) return nullptr;
  TNetSocket* s = nullptr;
  try {
    s = socket_class(record);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (s == nullptr) return nullptr;
  s->cnx_ = cnx;
  s->messagerie_ = messagerie;
  TNetHost* net = messagerie->GetNet();
  // OpenSubConnexion sets OpeningSocket around its OpenCv call, so a socket made during that call
  // gets its parent here. The mark on the parent lets ForgetAsParent skip its walk for sockets
  // that never opened another.
  s->parent_ = net != nullptr ? net->OpeningSocket : nullptr;
  if (s->parent_ != nullptr) s->parent_->is_parent_ = true;
  messagerie->LinkSocket(s);
  if (TraceEnabled) {
    std::string label = cnx != nullptr ? CutText(cnx->CnxLabel(), 63) : std::string();
    s->Log(kTraceEvent, "=> Open  Socket (" + label + ":" + s->ProtocolNameOf() + ")");
  }
  // The exchange record is filled before the notification because that call hands it to the
  // connection, which hears of the attachment before the start event runs.
  s->exchange_.Result = kResultOk;
  s->exchange_.Protocol = record.Protocol();
  s->NotifyConnexion(kSockAttached);
  s->Event(kTeleEventStart);
  if (net != nullptr) net->LastCreatedSocket = s;
  return s;
}

std::string TNetSocket::ProtocolNameOf() const {
  return messagerie_ != nullptr ? messagerie_->ProtocolNameOf() : std::string("...");
}

void TNetSocket::Close(uint8_t reason) {
  if (TraceEnabled) {
    std::string line = "=> Close Socket " + ResultCodeText(reason) + " (";
    if (cnx_ != nullptr) line += CutText(cnx_->CnxLabel(), 63) + ":";
    line += ProtocolNameOf() + ")";
    Log(kTraceEvent, CutText(line, 127));
  }
  if (TNetHost* net = GetNet(); net != nullptr && net->LastCreatedSocket == this)
    net->LastCreatedSocket = nullptr;
  // The reason goes in before the notification, which passes the record to the connection. The
  // port is dropped right after, so the stop event can no longer notify it.
  exchange_.Result = reason;
  NotifyConnexion(kSockClosed);
  cnx_ = nullptr;
  Event(kTeleEventStop);
  // Must run while the messagerie is still set: without it GetNet is nil and child sockets would
  // keep pointing at this one.
  ForgetAsParent();
  if (messagerie_ != nullptr) messagerie_->UnlinkSocket(this);
  messagerie_ = nullptr;
  TObjTele::Close(reason);
}

void TNetSocket::ForgetAsParent() {
  // Sockets opened through this one keep it as their parent; the parent may close first. Only a socket that
  // ever opened one walks the network's sockets (a server with a thousand peers closes one at a time).
  TNetHost* net = GetNet();
  if (net == nullptr || !is_parent_) return;
  for (TCv* cv = net->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next()))
    for (TMessagerie* m = cv->FirstMessagerie(); m != nullptr; m = static_cast<TMessagerie*>(m->Next()))
      for (TNetSocket* s = m->FirstSocket(); s != nullptr; s = static_cast<TNetSocket*>(s->Next()))
        if (s->parent_ == this) s->parent_ = nullptr;
}

void TNetSocket::NotifyConnexion(uint8_t event) {
  if (cnx_ != nullptr) cnx_->OnSocketEvent(this, event, exchange_);
}

bool TNetSocket::TraceReaches() const {
  if (messagerie_ == nullptr) return false;
  // A child socket is judged by its parent's connection; its own counts only when it has no
  // parent. LogLine picks its target the same way.
  const TCnxPort* target = parent_ != nullptr ? parent_->cnx_ : cnx_;
  if (target != nullptr && target->TraceRingOn()) return true;
  const TNetHost* net = GetNet();
  return net != nullptr && net->MonitorOn();
}

void TNetSocket::LogLine(uint8_t kind, std::string_view text) {
  // This also guards the messagerie pointer used below, as TraceReaches is false without one.
  if (!TraceReaches()) return;
  std::string label = CutText(NodeLabel(GetLinkNode()), 127);
  std::string line = label.empty() ? std::string(text) : label + ":" + std::string(text);
  TCnxPort* target = parent_ != nullptr ? parent_->cnx_ : cnx_;
  messagerie_->Log(kind, CutText(line, 127), target);
}

TCv* TNetSocket::GetCv() const {
  return messagerie_ != nullptr ? messagerie_->GetCv() : nullptr;
}

TNetHost* TNetSocket::GetNet() const {
  TCv* cv = GetCv();
  return cv != nullptr ? cv->GetNet() : nullptr;
}

TNod* TNetSocket::GetLinkNode() const {
  TNetHost* net = GetNet();
  if (net == nullptr) return nullptr;
  if (cnx_ != nullptr) return cnx_->GetLinkTarget();
  return net->RootNode();
}

TNod* TNetSocket::FindLinkedPath(std::string_view path) const {
  TNod* link = GetLinkNode();
  return link != nullptr ? NodeAtPath(link, path) : nullptr;
}

TRemoteAction* TNetSocket::GetAction() const {
  const uint32_t id = record_.ActionId();
  return id != 0 ? RemoteActionHooks.FindById(id) : nullptr;
}

TNod* TNetSocket::GetUser() const {
  TRemoteAction* action = GetAction();
  TNod* target = action != nullptr ? action->RemoteActionTarget() : nullptr;
  // AsUserAccount serves only as the test; the node itself is returned.
  return AsUserAccount(target) != nullptr ? target : nullptr;
}

TNod* TNetSocket::FindLinkedNodeAt(const TNodClass& cls, int index) const {
  if (TRemoteAction* action = GetAction()) {
    TNod* target = action->RemoteActionTarget();
    if (target != nullptr && target->IsOfClass(cls)) return target;
  }
  // Cross-cast from the port interface to the node behind it; nil without a connection or when the
  // port is no node.
  auto* cnx = dynamic_cast<TNod*>(cnx_);
  if (cnx == nullptr || index < 0) return nullptr;
  return FindThroughAliases(cnx, cls, index, 0);
}

uint8_t TNetSocket::OpenSubConnexion(const TConnectionRecord& record) {
  TNetHost* net = GetNet();
  if (net == nullptr) return kResultNo;
  // One opening at a time per network: a nested call would overwrite the mark and give later
  // sockets the wrong parent.
  if (net->OpeningSocket != nullptr) return kResultErrorUnknown;
  net->OpeningSocket = this;
  uint8_t result = net->OpenCv(nullptr, record);
  net->OpeningSocket = nullptr;
  return result;
}

void TNetSocket::SwitchProtocol(uint8_t protocol, bool whole_connection) {
  // Circuit, port and record are taken into locals first, because closing the messagerie frees
  // this socket and no member may be read afterwards.
  TCv* cv = GetCv();
  TCnxPort* cnx = cnx_;
  if (cnx != nullptr && whole_connection) cnx->SetCnxProtocol(protocol);
  TConnectionRecord copy = record_;
  if (messagerie_ != nullptr) messagerie_->Close(kResultEnd);  // closes and frees this socket too
  copy.SetProtocol(protocol);
  if (cv == nullptr) return;
  cv->Open(cnx, copy);
  if (TMessagerie* m = cv->FirstMessagerie()) m->SetState(cv->State());
}

uint8_t TSocketMono::Receive(TBuffer& buffer) {
  buffer.Reset();
  return kResultNo;
}
