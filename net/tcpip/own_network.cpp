/*
 * Joins circuits to the sockets of the own stack. The network holds a slot in the IP layer's table
 * from its create stage to its stop stage, and a circuit opens its socket through that slot, so
 * opening fails while the slot is 0. From then on the stack drives the circuit: notices reach
 * OnSocketEvent and become state changes, accepted peers, received data or requests for data to
 * send. The central state is socket_, a pointer to a socket the layer owns; closing paths clear
 * its callback before closing or aborting it, so no late notice comes back.
 */
#include "net/tcpip/own_network.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/version.h"
#include "net/core/connection_record.h"
#include "net/core/monitor.h"
#include "net/core/tele.h"
#include "net/tcpip/ip_node.h"

ORVO_NOD_CLASS_DEFINE(TNodNetIPZel, TNodNetIP, NodInfoDefault(1, 0));

namespace {

constexpr size_t kTraceBytes = 255;

bool Tracing(const TCv* cv) {
  return TraceEnabled && cv->GetNet() != nullptr && cv->GetNet()->MonitorOn();
}

// Up to 255 bytes of received data for a trace line, credentials masked, every control character shown
// as "_".
std::string ReceivedText(const TBuffer& buffer) {
  const size_t n = std::min<size_t>(buffer.Size(), kTraceBytes);
  std::string text = MaskSecrets(std::string_view(reinterpret_cast<const char*>(buffer.Data()), n));
  // The cast matters where char is signed: byte 0xE9 would compare as -23 and be replaced, while
  // as unsigned it is 233 and stays.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = '_';
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TNodNetIPZel

void TNodNetIPZel::HandleStage(uint8_t stage) {
  if (stage == kNodStageStop) {
    // The layer keeps a raw pointer to this network, so the pointer must leave the slot table at
    // stop. Slot 0 means the network was never attached.
    if (TIpLayer* layer = IpLayer(); layer != nullptr && InterfaceSlot != 0) layer->DetachInterface(this);
  }
  TNodNetIP::HandleStage(stage);
  if (stage == kNodStageCreate) {
    TIpLayer* layer = IpLayer();
    InterfaceSlot = layer != nullptr ? layer->AttachInterface(this) : 0;
  }
}

void TNodNetIPZel::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  TNodNetIP::ApplyRunState(run, status, error);
  if (!run) {
    // A stopped network reports status 0 but keeps whatever error the base class set; a missing IP
    // layer is reported as a memory error.
    status = 0;
  } else if (IpLayer() != nullptr) {
    status = 1;
  } else {
    status = 0;
    error = kResultErrorMemory;
  }
}

TCv* TNodNetIPZel::CreateCv(const TConnectionRecord& record) {
  return TCv::Create<TCvTCPZel>(record, this);
}

std::string TNodNetIPZel::GetInfoText() const {
  const TNodTCPIP* node = IpLayerNode();
  return node != nullptr ? node->GetInfoText() : std::string();
}

// ---------------------------------------------------------------------------------------------------------
// TCvTCPZel

TCvTCPZel::TCvTCPZel(const TConnectionRecord& record, TNetHost* net) : TCvIP(record, net) {}

TCvTCPZel::~TCvTCPZel() {
  // The socket must not call a circuit that is gone; the layer frees it.
  if (TTCPIPSocket* socket = socket_) {
    Detach();
    if (IpLayer() != nullptr) socket->Close();
  }
}

uint8_t TCvTCPZel::Slot() const {
  const auto* net = dynamic_cast<const TNodNetIP*>(GetNet());
  return net != nullptr ? net->InterfaceSlot : 0;
}

void TCvTCPZel::Detach() {
  if (socket_ != nullptr) socket_->SetCallback(TSocketCallback());
  socket_ = nullptr;
}

void TCvTCPZel::Close(uint8_t reason) {
  // An ordinary end drains first: while data is pending the call returns with nothing closed and
  // has to be repeated. Other reasons skip the wait and go straight to the base close.
  if ((reason == kResultOk || reason == kResultEnd) && socket_ != nullptr) {
    // The close waits until the data the circuit still holds has moved into the socket; the socket's
    // orderly close then sends its FIN after that data.
    if (TxPending() > 0) return;
    // Detach clears socket_, hence the local copy. The base close is not reached on this call; a
    // later Close finds socket_ null and falls through to it.
    TTCPIPSocket* socket = socket_;
    Detach();
    socket->Close();
    return;
  }
  TCvIP::Close(reason);
}

void TCvTCPZel::Event(uint8_t kind) {
  TCvIP::Event(kind);
  if (kind == kTeleEventStop) {
    // A stop event does not wait for pending data as Close does; the socket is closed at once.
    if (TTCPIPSocket* socket = socket_) {
      Detach();
      socket->Close();
    }
  } else if (kind == kTeleEventStart) {
    socket_ = nullptr;
  }
}

bool TCvTCPZel::IsBusy() const {
  // This is more than a query: Run does a step of the socket's work, which for UDP may ask the
  // circuit for data or send a datagram.
  return socket_ != nullptr && socket_->Run();
}

bool TCvTCPZel::IsEmpty() const {
  return FirstMessagerie() == nullptr && !(socket_ != nullptr && TxPending() > 0);
}

std::string TCvTCPZel::GetStatusLine() const {
  return TCvIP::GetStatusLine() + "\t" + (socket_ != nullptr ? socket_->WriteTrace() : std::string());
}

int TCvTCPZel::GetMaxFrame() const {
  return socket_ != nullptr ? static_cast<int>(socket_->GetMaxPayload()) : 0;
}

uint8_t TCvTCPZel::OpenLink(uint8_t kind, uint32_t address, bool udp, uint16_t host_port,
                            uint16_t dest_port) {
  (void)kind;
  udp_ = udp;
  uint8_t result = kResultOk;
  // Calling again with a socket already open is harmless: the result stays ok and the endpoints
  // are refreshed.
  if (socket_ == nullptr) {
    TIpLayer* layer = IpLayer();
    const uint8_t slot = Slot();
    if (layer == nullptr) {
      result = kResultErrorMedia;
    } else if (slot == 0) {
      // The network has no interface slot (the layer's table was full): nothing can be opened on it.
      result = kResultErrorParam;
    } else {
      TIpEndpoint e;
      e.Address = layer->GetInterfaceAddress(slot);
      e.Port = host_port;
      e.PeerAddress = address;
      e.PeerPort = dest_port;
      TTCPIPSocket* socket = nullptr;
      // Kinds other than customer open passively. OpenSocket starts the socket before it returns,
      // so OnSocketEvent has already run with kSocketCreated, and perhaps with a state change, by
      // the time the result is known.
      result = layer->OpenSocket(slot, e, socket, Callback(), record_.Kind() != kCnxKindCustomer,
                                 udp ? kSocketUdp : kSocketTcp);
      if (result == kResultOk) socket_ = socket;
    }
  }
  if (result == kResultOk || result == kResultWait) {
    RefreshEndpoints();
  } else if (Tracing(this)) {
    Log(kTraceError, "## Error OpenConnexion, " + ResultCodeText(result), nullptr);
  }
  return result;
}

void TCvTCPZel::OnLinkClosed(uint8_t reason) {
  TCvIP::OnLinkClosed(reason);
  // Unlike Close, this aborts and gives up unsent data. Detaching first keeps the abort's own
  // notices from re-entering the circuit.
  if (TTCPIPSocket* socket = socket_) {
    Detach();
    socket->Abort();
  }
}

TIpEndpoint TCvTCPZel::GetEndpoints() const {
  return socket_ != nullptr ? socket_->Endpoints() : TIpEndpoint{};
}

void TCvTCPZel::OnSocketEvent(TTCPIPSocket* socket, uint8_t kind) {
  if (IpLayer() == nullptr || socket == nullptr) return;
  switch (kind) {
    case kSocketCreated:
      socket_ = socket;
      break;
    case kSocketStateChanged:
      if (Tracing(this)) Log(kTraceEvent, "Socket TCP/IP = " + TcpStateName(socket->State()), nullptr);
      if (socket->State() == kTcpEstablished) SetState(kRunRun);
      break;
    case kSocketPeerAsks:
      // A notice counts just for the socket the circuit currently holds; after a handover the old
      // one may no longer feed this circuit.
      if (socket == socket_) OnAccept();
      break;
    case kSocketDataIn:
      if (socket == socket_) OnData();
      break;
    case kSocketTxReady:
      if (socket == socket_) OnTxReady();
      break;
    case kSocketReleased:
    case kSocketDestroyed:
      SetState(kRunStop);
      CloseMessageries(kResultEnd);
      // The current socket is forgotten here because the layer will free it. Another socket merely
      // loses its callback, so socket_ keeps pointing at the current one.
      if (socket == socket_)
        Detach();
      else
        socket->SetCallback(TSocketCallback());
      break;
    default:
      break;
  }
}

void TCvTCPZel::OnAccept() {
  TIpLayer* layer = IpLayer();
  TCvTCPZel* agent = this;
  if (record_.Kind() == kCnxKindMultiServer) {
    RefreshEndpoints();
    TConnectionRecord rec = record_;
    rec.SetKind(kCnxKindServerAgent);
    auto* created = TCv::Create<TCvTCPZelAgent>(rec, GetNet());
    if (created == nullptr) {
      OnLinkClosed(kResultErrorMemory);
      return;
    }
    created->InitAgent(this);
    created->IncomingFlag = 1;
    // The connected socket goes to the agent; a fresh passive socket keeps listening on the same address,
    // port and protocol.
    TTCPIPSocket* connected = socket_;
    // Emptied so that the new listener can take its place: the kSocketCreated notice sent from
    // within OpenSocket stores the listener in socket_.
    socket_ = nullptr;
    endpoints_.PeerAddress = 0;
    endpoints_.PeerPort = 0;
    TIpEndpoint e;
    e.Address = connected->Endpoints().Address;
    e.Port = connected->Endpoints().Port;
    TTCPIPSocket* listener = nullptr;
    const uint8_t opened =
        layer->OpenSocket(connected->Slot(), e, listener, Callback(), true, connected->Protocol());
    if (opened != kResultOk || listener == nullptr) {
      created->Close(kResultErrorMemory);
      // The connected socket is put back before OnLinkClosed, which aborts whatever socket_ holds;
      // otherwise the accepted peer would be left without an owner.
      socket_ = connected;
      OnLinkClosed(kResultErrorMemory);
      return;
    }
    socket_ = listener;
    RefreshEndpoints();
    connected->Accepted = true;
    // The callback moves to the agent first, then the created notice is replayed by hand, since
    // the socket sent its real one long ago. That call sets the agent's socket_.
    connected->SetCallback(created->Callback());
    created->OnSocketEvent(connected, kSocketCreated);
    agent = created;
  }
  uint8_t result = kResultOk;
  // A Mono-Server goes straight to the run state. For the other kinds the connexion must open
  // first; an agent ignores the record it is passed, so an empty one will do.
  if (record_.Kind() != kCnxKindMonoServer) {
    if (TCnxPort* cnx = GetConnexion()) {
      TConnectionRecord cleared;
      result = agent->Open(cnx, cleared);
    } else {
      result = kResultErrorParam;
    }
  }
  if (result == kResultOk || result == kResultWait)
    agent->SetState(kRunRun);
  else
    agent->Close(result);
}

void TCvTCPZel::OnData() {
  TBuffer* rx = socket_->GetRxBuffer();
  if (rx == nullptr) return;
  if (Tracing(this))
    Log(kTraceRx, "(L:" + IntToStr(static_cast<int32_t>(rx->Size())) + ")\t" + ReceivedText(*rx), nullptr);
  Receive(*rx);
}

void TCvTCPZel::OnTxReady() {
  // Without a transmit buffer the circuit cannot go on, so the link is closed as a memory failure.
  if (!tx_) {
    OnLinkClosed(kResultErrorMemory);
    return;
  }
  PushToSocket(socket_, tx_.get());
}
