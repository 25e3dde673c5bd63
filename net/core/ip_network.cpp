/*
 * Turns destination texts into IPv4 addresses and carries the open, send and close steps shared by
 * IP circuits. TNodNetIP::OpenCv takes the address from the connection's destination property,
 * asking ResolveNameHook for a host name, and hands the base network a copy of the record holding
 * it. In a circuit, TCvIP::Open opens the link, gets a messagerie and opens its session, while
 * Send gathers bytes in tx_, which is made at the start event and dropped at the stop event. A
 * link that cannot open ends in OnLinkClosed, which closes the messageries too. The remaining
 * functions create connection nodes, or find a server connection and reopen it with new settings.
 */
#include "net/core/ip_network.h"

#include <algorithm>
#include <fstream>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/core/socket.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodNetIP, TNodNet, NodInfoDefault(1, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropAddIP, TNodProperty, NodInfoDefault(7, 27));
ORVO_NOD_CLASS_DEFINE(TNodPropAddIPDNS, TNodPropAddIP, NodInfoDefault(7, 15));

// ---------------------------------------------------------------------------------------------------------
// Name resolution

THook<TNameAnswer(std::string_view name, uint32_t& address), kNameFailed> ResolveNameHook{
    &ResolveFromHostsFile};

// Tries the cheapest source first: numeric text, then "localhost", then the host table, where the
// first matching line wins. It never answers kNamePending, and address stays 0 on failure.
TNameAnswer ResolveFromHostsFile(std::string_view name, uint32_t& address) {
  address = 0;
  if (ParseDottedIp(name, address)) return kNameResolved;
  if (name.empty() || name.size() > 253) return kNameFailed;
  if (SameText(name, "localhost")) {
    address = 0x7F000001u;
    return kNameResolved;
  }
  // The host table is a small local file: reading it does not hold the loop.
  std::ifstream hosts("/etc/hosts");
  std::string line;
  // If the file cannot be opened, the first getline fails and the name counts as not found.
  while (std::getline(hosts, line)) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::string fields[16];
    int n = 0;
    size_t i = 0;
    // Field 0 is the address, so at most 15 names of a line are looked at; later ones are ignored.
    while (i < line.size() && n < 16) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      // Trailing blanks leave i equal to start, so no empty field is stored.
      if (i > start) fields[n++] = line.substr(start, i - start);
    }
    uint32_t ip = 0;
    // Also drops blank and comment-only lines, which have no fields at all.
    if (n < 2 || !ParseDottedIp(fields[0], ip)) continue;  // IPv6 lines are skipped
    for (int k = 1; k < n; ++k)
      if (SameText(fields[k], name)) {
        address = ip;
        return kNameResolved;
      }
  }
  return kNameFailed;
}

// ---------------------------------------------------------------------------------------------------------
// Address properties

bool ParseDottedIp(std::string_view text, uint32_t& address) {
  address = 0;
  uint32_t result = 0;
  int fields = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // The cap keeps a long run of digits from overflowing: the largest intermediate value is
      // 1000 * 10 + 9. Anything above 255 is clamped below, so "300" counts as 255.
      value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - '0'), 1000);
      ++i;
    }
    // Each field needs a digit, which refuses an empty text, "1..2.3" and "1.2.3.".
    if (i == start) return false;
    result = (result << 8) | std::min<uint32_t>(value, 255);
    ++fields;
    if (i == text.size()) break;
    // A dot after the fourth field is refused here, so a fifth field is never shifted in.
    if (text[i] != '.' || fields == 4) return false;
    ++i;
  }
  if (fields != 4) return false;
  // Written only on full success; callers that ignore the answer rely on finding 0 otherwise.
  address = result;
  return true;
}

bool TNodPropAddIP::GetValue(TZODValue& value) {
  ValueFromStr(value, IpToStr(address_));
  return true;
}

bool TNodPropAddIP::SetValue(const TZODValue& value) {
  uint32_t a = 0;
  // The answer is not tested: a malformed text leaves a at 0, and that is what gets stored.
  ParseDottedIp(Trim(ValueAsStr(value)), a);
  if (a != address_) {
    address_ = a;
    Changed();
  }
  return true;
}

bool TNodPropAddIP::GetAddress(uint32_t& out) {
  out = address_;
  return true;
}

bool TNodPropAddIPDNS::GetValue(TZODValue& value) {
  ValueFromStr(value, text_);
  return true;
}

bool TNodPropAddIPDNS::SetValue(const TZODValue& value) {
  std::string text = CutText(Trim(ValueAsStr(value)), 255);
  uint32_t a = 0;
  if (!HasLetter(text)) {
    // A dotted address is kept in its canonical form; any other text is kept as typed with address 0,
    // which no Customer connection accepts.
    if (ParseDottedIp(text, a)) text = IpToStr(a);
  }
  address_ = a;
  // A failure belongs to the previous lookup and must not outlive a new setting.
  failed_ = false;
  // The address follows from the text, so comparing the texts is enough to detect a change.
  if (text != text_) {
    text_ = text;
    Changed();
  }
  return true;
}

// A resolved address goes to the caller but not into address_. The property therefore remains a
// host name, and the next call asks the resolver again.
bool TNodPropAddIPDNS::GetAddress(uint32_t& out) {
  out = address_;
  failed_ = false;
  // A text without letters is final, even with address 0; only host names go further.
  if (address_ != 0 || !HasLetter(text_)) return true;
  uint32_t a = 0;
  TNameAnswer answer = ResolveNameHook(text_, a);
  if (answer == kNameResolved && a != 0) {
    out = a;
    return true;
  }
  // An answer of kNameResolved with address 0 counts as a failure too. Only kNamePending leaves
  // failed_ false, which tells the caller to try again later.
  failed_ = answer != kNamePending;
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// TNodNetIP

void TNodNetIP::HandleStage(uint8_t stage) {
  TNodNet::HandleStage(stage);
  if (stage == kNodStageCreate) {
    cnx_class_ = &ClassTNodConnexionTCP;
  } else if (stage == kNodStageStop) {
    // No own IP layer yet: no interface slot to give back.
    InterfaceSlot = 0;
  }
}

void TNodNetIP::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  TNodNet::ApplyRunState(run, status, error);
  // Running does not raise the link by itself; that is left to SetLinkUp.
  if (!run) SetLinkDown();
}

void TNodNetIP::SetLinkDown() {
  link_up_ = false;
}

// Resolves the destination before the base network sees the record. A connection without a
// TNodPropAddIPDNS destination goes to the base unchanged.
uint8_t TNodNetIP::OpenCv(TCnxPort* cnx, const TConnectionRecord& record) {
  auto* tcp = dynamic_cast<TNodConnexionTCP*>(cnx);
  auto* dest = tcp != nullptr ? dynamic_cast<TNodPropAddIPDNS*>(tcp->ChildById(kCnxDestIP)) : nullptr;
  if (dest == nullptr) return TNodNet::OpenCv(cnx, record);
  // The address comes from the address property: a text that is not a well-formed dotted address gives
  // address 0, never a part of it.
  uint32_t a = 0;
  if (!dest->GetAddress(a)) {
    // LookupFailed speaks of the GetAddress call just made, so it has to be read before another
    // one.
    if (dest->LookupFailed()) {
      Log(kTraceError, "## Error DNS, " + dest->Text(), cnx, 1);
      return kResultDnsError;
    }
    // tcp cannot be null here, since dest was found through it.
    tcp->SetWaitingForName(true);
    return kResultWait;
  }
  // The caller's record is const and keeps its own address; only this copy carries the resolved
  // one.
  TConnectionRecord resolved = record;
  resolved.SetAddress(a);
  return TNodNet::OpenCv(cnx, resolved);
}

// ---------------------------------------------------------------------------------------------------------
// TCvIP

TCvIP::TCvIP(const TConnectionRecord& record, TNetHost* net) : TCv(record, net) {}

TCvIP::~TCvIP() = default;

void TCvIP::Event(uint8_t kind) {
  TCv::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      tx_ = std::make_unique<TBuffer>(4096, 4096);
      break;
    case kTeleEventStop:
      tx_.reset();
      break;
    case kTeleEventTick:
      // Only the first messagerie gets the tick, and not while its Hold is nonzero.
      if (TMessagerie* m = FirstMessagerie(); m != nullptr && m->Hold == 0) m->Event(kTeleEventTick);
      // A drained transmit buffer gives its room back; one already empty at its least room is left alone.
      if (tx_ && tx_->Size() < 256 && IsTxDrained() &&
          (tx_->Size() != 0 || tx_->Capacity() > tx_->MinCapacity())) {
        tx_->Reset();
        tx_->Shrink(true);
      }
      break;
    default:
      break;
  }
}

bool TCvIP::Matches(const TConnectionRecord& record) const {
  if (!TCv::Matches(record)) return false;
  // A Customer without a host port always gets a circuit of its own.
  if (record.Kind() == kCnxKindCustomer && record.HostPort() == 0) return false;
  // Both ports and the address must agree, so two Customers sharing a host port but not a target
  // get separate circuits.
  return record.HostPort() == record_.HostPort() && record.DestPort() == record_.DestPort() &&
         record.Address() == record_.Address();
}

// Can also run on a circuit that already has a messagerie: that one is then reused, provided
// protocol, kind and, for a Customer, the remote endpoint agree. Failures of the link or of making
// the messagerie go through OnLinkClosed; a mismatch or a refused session only returns its answer.
uint8_t TCvIP::Open(TCnxPort* cnx, const TConnectionRecord& record) {
  // A Multi-Server of a protocol that is not built would listen for peers it cannot serve.
  if (record.Kind() == kCnxKindMultiServer && !ProtocolExists(record.Protocol())) {
    OnLinkClosed(kResultErrorParam);
    return kResultErrorParam;
  }
  uint8_t result =
      OpenLink(record.Kind(), record.Address(), record.UDP(), record.HostPort(), record.DestPort());
  // kResultWait is no failure: the link may still be coming up, and the session is prepared
  // meanwhile.
  if (result != kResultOk && result != kResultWait) {
    OnLinkClosed(result);
    return result;
  }
  if (FirstMessagerie() == nullptr) {
    if (record_.Kind() == kCnxKindMultiServer)
      TMessagerie::Create(MessagerieClassOf<TMessagerieTCPServeur>(), record, this);
    else
      CreateMessagerieFor(record, this);
  }
  TMessagerie* m = FirstMessagerie();
  if (m == nullptr) {
    OnLinkClosed(kResultErrorParam);
    return kResultErrorParam;
  }
  // The link must be the one the record asks for. A Customer's remote endpoint is its connect target; a
  // server's remote endpoint stays empty, its record's address being the local bind address.
  bool same = m->Record().Protocol() == record.Protocol() && record.Kind() == record_.Kind();
  // OpenLink must have filled endpoints_ by now, even when it answered kResultWait; otherwise a
  // Customer is turned away with kResultBusy.
  if (same && record.Kind() == kCnxKindCustomer)
    same = record.DestPort() == endpoints_.PeerPort && record.Address() == endpoints_.PeerAddress;
  if (!same) return kResultBusy;
  uint8_t answer = m->OpenSocket(cnx, record);
  // A Multi-Server leaves here as well, because TMessagerieTCPServeur::OpenSocket reports success
  // as kResultWait.
  if (answer != kResultOk) return answer;
  // UDP has no connection to establish, so the circuit runs at once; otherwise it stays in
  // kRunStart and the caller waits.
  if (udp_) {
    SetState(kRunRun);
    return kResultOk;
  }
  SetState(kRunStart);
  return kResultWait;
}

// Takes the whole frame or nothing: on kResultWait the caller's buffer is untouched and can be
// offered again. An empty buffer adds no bytes but still reaches OnFrameQueued.
uint8_t TCvIP::Send(TBuffer& buffer, TMessagerie* messagerie) {
  (void)messagerie;
  if (!tx_) return kResultErrorMedia;
  // Tested before the append, so the limit can be passed by one frame: with 65535 bytes pending a
  // frame is still taken, with 65536 it is not.
  if (TxPending() >= kTxLimit) return kResultWait;
  // Bytes already sent are dropped from the front before the buffer grows.
  if (tx_->Position() > 0 && tx_->Position() == tx_->Size()) {
    tx_->Reset();
  } else if (tx_->Position() >= 4096) {
    // With 5000 of 6000 bytes sent, the first 5000 go and the 1000 unsent ones remain. Fewer than
    // 4096 sent bytes stay in front for now.
    uint32_t pos = tx_->Position();
    tx_->DeleteRange(0, pos, false);
  }
  if (buffer.Size() > 0 && !tx_->Append(buffer.Data(), buffer.Size())) return kResultWait;
  // The frame is in tx_ and the caller's buffer empty before OnFrameQueued runs, so an override
  // may start sending at once.
  buffer.Reset();
  OnFrameQueued();
  return kResultOk;
}

void TCvIP::ClearTx() {
  if (tx_) tx_->Reset();
}

uint8_t TCvIP::OpenLink(uint8_t kind, uint32_t address, bool udp, uint16_t host_port, uint16_t dest_port) {
  (void)kind, (void)address, (void)host_port, (void)dest_port;
  udp_ = udp;
  // Neither kResultOk nor kResultWait, so Open closes a circuit that does not override this
  // method.
  return kResultErrorUnknown;
}

void TCvIP::OnLinkClosed(uint8_t reason) {
  ClearEndpoints();
  if (TraceEnabled) Log(kTraceError, "## Error SocketClose, " + ResultCodeText(reason), nullptr);
  // Set before the messageries close, so that whatever their closing triggers finds the circuit
  // already stopped.
  SetState(kRunStop);
  CloseMessageries(reason);
}

// Call this before OpenAgent, which needs the parent through Server(). The values are copied
// before the agent joins the parent's list.
void TCvIP::InitAgent(TCvIP* parent) {
  endpoints_ = parent->endpoints_;
  udp_ = parent->udp_;
  record_.SetKind(kCnxKindServerAgent);
  TCv::AddAgent(parent, this);
}

uint8_t TCvIP::OpenAgent(TCnxPort* cnx) {
  auto* parent = dynamic_cast<TCvIP*>(Server());
  if (parent == nullptr) return kResultErrorMemory;
  // InitAgent has already listed this agent, so a size of 1 is this peer alone and 2 means another
  // one is present.
  if (parent->record_.Kind() == kCnxKindMonoServer && parent->Agents().size() >= 2) return kResultBusy;
  uint8_t answer = kResultBusy;
  if (FirstMessagerie() == nullptr && parent->FirstMessagerie() != nullptr) {
    if (TMessagerie* m = CreateMessagerieFor(record_, this)) {
      const TConnectionRecord& mr = m->Record();
      TConnectionRecord fresh;
      // The session record is built from the messagerie's own record, with the kind set to server
      // agent.
      InitCallRequest(mr.NetClassId(), mr.Protocol(), mr.Identity(), mr.Login(), mr.PSW(), mr.LogOn(),
                      kCnxKindServerAgent, mr.PeerKind(), fresh);
      answer = m->OpenSocket(cnx, fresh);
      if (answer == kResultOk) {
        SetState(kRunRun);
        return kResultOk;
      }
    }
  }
  // Without a messagerie the agent has nothing to serve and is closed here; otherwise a failed
  // session only returns its answer.
  if (FirstMessagerie() == nullptr) OnLinkClosed(kResultNo);
  return answer;
}

// ---------------------------------------------------------------------------------------------------------
// TMessagerieTCPServeur

void TMessagerieTCPServeur::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("TCP Server", kProtocolNone, &SocketClassOf<TNetSocket>, out);
}

uint8_t TMessagerieTCPServeur::OpenSocket(TCnxPort* cnx, const TConnectionRecord& record) {
  uint8_t r = CreateSocket(&SocketClassOf<TNetSocket>, record, cnx);
  return r == kResultOk ? static_cast<uint8_t>(kResultWait) : r;
}

// ---------------------------------------------------------------------------------------------------------
// Default connections

TNodConnexionTCP* CreateTcpConnexion(TNodNet* net, uint8_t protocol, std::string_view name, bool enabled,
                                     int32_t dest_port, int32_t host_port, uint8_t kind) {
  if (net == nullptr) return nullptr;
  // The cast also gives null for a node of another class under that name.
  auto* cnx = dynamic_cast<TNodConnexionTCP*>(
      net->FindOrCreateChild(&ClassTNodConnexionTCP, MakeNodeName(name), false));
  if (cnx == nullptr) return nullptr;
  cnx->Configure(kind != kCnxKindCustomer, 4, ":", net->GetPath(), "", protocol, kind);
  SetChildLong(*cnx, kCnxHotePort, host_port);
  SetChildLong(*cnx, kCnxDestPort, dest_port);
  TZODValue v;
  ValueFromBool(v, enabled);
  // The switch comes last, so a connection that is enabled already has its kind and ports.
  cnx->SetValue(v);
  return cnx;
}

void CreateDefaultConnexions(TNodNet* net, const TSet48& create, const TSet48& enable) {
  struct TRow {
    uint8_t Protocol;
    const char* Name;
    uint8_t Kind;
    int32_t HostPort;
    int32_t DestPort;
  };
  // HostPort stands before DestPort here, while CreateTcpConnexion takes dest_port first; keep the
  // call below in step. Servers have no target, hence DestPort 0.
  static constexpr TRow kRows[] = {
      {kProtocolFtp, "FTP", kCnxKindMultiServer, 21, 0},
      {kProtocolTelnet, "TELNET", kCnxKindMultiServer, 23, 0},
      {kProtocolHttp, "HTTP", kCnxKindMultiServer, 80, 0},
      {kProtocolZop, "ZOP", kCnxKindMultiServer, 81, 0},
      {kProtocolSmtp, "SMTP", kCnxKindCustomer, 25, 25},
      {kProtocolDns, "DNS", kCnxKindCustomer, 53, 53},
  };
  for (const TRow& row : kRows)
    if (SetHas(create, row.Protocol))
      CreateTcpConnexion(net, row.Protocol, row.Name, SetHas(enable, row.Protocol), row.DestPort,
                         row.HostPort, row.Kind);
}

// Depth first: a child is tested before its own descendants, and those before its next sibling.
// The starting node itself is not tested, and a null one gives null.
TNodConnexionTCP* FindServerConnexion(TNod* node, uint8_t protocol) {
  if (node == nullptr) return nullptr;
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (auto* cnx = dynamic_cast<TNodConnexionTCP*>(c)) {
      const TConnectionRecord& r = cnx->StoredRecord();
      if (r.Protocol() == protocol && r.Kind() == kCnxKindMultiServer) return cnx;
    }
    if (TNodConnexionTCP* found = FindServerConnexion(c, protocol)) return found;
  }
  return nullptr;
}

namespace {

// Switches the connection off, lets `change` set it up and switches it on again, opening at once.
template <class F>
void ReopenWith(TNodConnexionTCP& cnx, F change) {
  TZODValue v;
  ValueFromBool(v, false);
  // Switched off first, so the change never meets an open connection.
  cnx.SetValue(v);
  change();
  // The connection ends up switched on with automatic start, even if it was off before.
  cnx.SetAutoStart(true);
  ValueFromBool(v, true);
  cnx.SetValue(v);
  cnx.SetStatus(kCnxOpening);
}
}  // namespace

bool SetHttpPort(TNod* net, uint16_t port) {
  return SetServerPort(net, kProtocolHttp, port);
}

bool SetServerPort(TNod* net, uint8_t protocol, uint16_t port) {
  if (port == 0 || net == nullptr) return false;
  TNodConnexionTCP* cnx = FindServerConnexion(net, protocol);
  if (cnx == nullptr) return false;
  // The port is not compared with the present one, so setting the same port reopens the connection
  // too.
  ReopenWith(*cnx, [&] { SetChildLong(*cnx, kCnxHotePort, port); });
  return true;
}

bool SetHttpListenAddress(TNod* net, const std::string& address) {
  return SetServerListenAddress(net, kProtocolHttp, address);
}

bool SetServerListenAddress(TNod* net, uint8_t protocol, const std::string& address) {
  TNodConnexionTCP* cnx = net != nullptr ? FindServerConnexion(net, protocol) : nullptr;
  TNod* dest = cnx != nullptr ? cnx->ChildById(kCnxDestIP) : nullptr;
  if (dest == nullptr) return false;
  if (GetAsText(*dest) != address) ReopenWith(*cnx, [&] { SetAsText(*dest, address); });
  return GetAsText(*dest) == address;
}

bool SetServerEndpoint(TNod* net, uint8_t protocol, const std::string& address, uint16_t port) {
  TNodConnexionTCP* cnx = FindServerConnexion(net, protocol);
  TNod* dest = cnx != nullptr ? cnx->ChildById(kCnxDestIP) : nullptr;
  if (dest == nullptr) return false;
  // Decided before the reopening, because the lambda changes the text compared here.
  const bool new_address = !address.empty() && GetAsText(*dest) != address;
  // A nonzero port reopens even when it is unchanged; an address does so only when it differs.
  if (new_address || port != 0)
    ReopenWith(*cnx, [&] {
      if (new_address) SetAsText(*dest, address);
      if (port != 0) SetChildLong(*cnx, kCnxHotePort, port);
    });
  return address.empty() || GetAsText(*dest) == address;
}

uint32_t GetNetAddress(const TNod* node) {
  // The search starts at the parent, so a network node does not find its own address.
  for (const TNod* p = node != nullptr ? node->Parent() : nullptr; p != nullptr; p = p->Parent())
    if (auto* ip = dynamic_cast<const TNodNetIP*>(p)) return ip->Address;
  return 0;
}
