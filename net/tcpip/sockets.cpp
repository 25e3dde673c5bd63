// The socket base of the own stack, UDP sockets and the UDP datagram paths.
#include <algorithm>
#include <cstring>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "net/tcpip/stack.h"

namespace {

constexpr uint32_t kSocketCeiling = 4000000000u;
constexpr int32_t kReleaseLinger = 120;

// Adds without wrapping and stops at the ceiling: 3999999990 plus 20 leaves room for 10, so the
// result is 4000000000. The second test covers a counter already past the ceiling, where the
// subtraction would wrap.
uint32_t AddCapped(uint32_t counter, uint32_t n) {
  return n >= kSocketCeiling - counter || counter >= kSocketCeiling ? kSocketCeiling : counter + n;
}

}  // namespace

TTCPIPSocket::TTCPIPSocket(TIpLayer& layer, uint8_t slot, const TIpEndpoint& endpoints, uint8_t protocol,
                           bool active, TSocketCallback callback)
    : TTCPIPItem(layer, slot),
      callback_(callback),
      active_(active),
      protocol_(protocol),
      endpoints_(endpoints) {
  layer.LinkItem(layer.SocketList(), this);
  rx_ = std::make_unique<TBuffer>(layer.RxBufferSize, layer.RxBufferSize);
  tx_ = std::make_unique<TBuffer>(layer.TxBufferSize, layer.TxBufferSize);
}

// Kept apart from the constructor so that the owner's first notice carries a fully built UDP or
// TCP socket. If the interface is already up, a state change can follow at once.
void TTCPIPSocket::Start() {
  max_payload_ = GetMaxPayload();
  Notify(kSocketCreated);
  CheckInterface();
}

TTCPIPSocket::~TTCPIPSocket() {
  // The owner hears of the end while the buffers still exist and the socket is still listed.
  Notify(kSocketDestroyed);
  rx_.reset();
  tx_.reset();
  DropPendingDatagrams();
  layer_.UnlinkItem(layer_.SocketList(), this);
}

void TTCPIPSocket::CheckInterface() {
  // State 0 means waiting for the interface. Once it is up, an active socket enters state 4 and a
  // passive one state 1, where it listens.
  if (state_ == 0 && layer_.IsInterfaceUp(slot_)) SetState(active_ ? 4 : 1);
}

uint32_t TTCPIPSocket::GetMaxPayload() const {
  // An MTU of 1500 gives 1480; an MTU of 20 or less gives 0 instead of a wrapped, huge unsigned
  // value.
  return layer_.Mtu > 20 ? static_cast<uint32_t>(layer_.Mtu - 20) : 0u;
}

void TTCPIPSocket::SetState(uint8_t state) {
  if (state == state_) return;
  // The new state is stored before EnterState and the notice, so both see it when they ask the
  // socket.
  state_ = state;
  EnterState(state);
  Notify(kSocketStateChanged);
}

void TTCPIPSocket::Notify(uint8_t kind) {
  if (callback_) callback_(this, kind);
}

void TTCPIPSocket::Release() {
  // The live flag makes the released notice a one-time event. The object then lingers for 120 on
  // the uptime clock until TIpLayer::Pass deletes it, or sooner if too many dead sockets pile up.
  if (!live_) return;
  Notify(kSocketReleased);
  live_ = false;
  release_time_ = GetUptime() + kReleaseLinger;
}

void TTCPIPSocket::CountBytes(uint32_t received, uint32_t sent) {
  bytes_rx_ = AddCapped(bytes_rx_, received);
  bytes_tx_ = AddCapped(bytes_tx_, sent);
  layer_.CountBytes(received, sent);
}

bool TTCPIPSocket::HasNoPendingDatagram() const {
  for (TObjQueue* q = layer_.TxHead(); q != nullptr; q = q->Next()) {
    auto* d = static_cast<TIPDatagramTx*>(q);
    if (d->Live() && d->Socket() == this) return false;
  }
  return true;
}

void TTCPIPSocket::DropPendingDatagrams() {
  for (TObjQueue* q = layer_.TxHead(); q != nullptr; q = q->Next()) {
    auto* d = static_cast<TIPDatagramTx*>(q);
    // The datagrams stay queued and can still be sent; they just lose their pointer to a socket
    // that is about to vanish.
    if (d->Socket() == this) d->ForgetSocket();
  }
}

uint32_t TTCPIPSocket::InitialSequence() const {
  return static_cast<uint32_t>(GetUptime()) * 256u;
}

std::string TTCPIPSocket::WriteTrace() const {
  if (!live_) return "Freeing...";
  std::string t = protocol_ == kSocketUdp ? "UDP  " : protocol_ == kSocketTcp ? "TCP  " : "???  ";
  std::string state = state_ == 1 ? "LISTEN:" + IntToStr(endpoints_.Port) : TcpStateName(state_);
  state.resize(state.size() < 12 ? 12 : state.size(), ' ');
  t += state;
  t += active_ ? "  Actif " : "  Passif";
  t += "  DeadTime=" + FormatDateTime(SecsToDateRecord(release_time_), 6);
  t += "  Rx/Tx=" + IntToZeroFilled(bytes_rx_, 9) + "/" + IntToZeroFilled(bytes_tx_, 9);
  t += "  Buf.Rx/Tx=" + IntToZeroFilled(rx_ ? rx_->Size() : 0, 5) + "/" +
       IntToZeroFilled(tx_ ? tx_->Size() : 0, 5);
  t += "  Hote=" + IpToStr(endpoints_.Address) + ":" + IntToStr(endpoints_.Port);
  t += "  Dest=" + IpToStr(endpoints_.PeerAddress) + ":" + IntToStr(endpoints_.PeerPort);
  return t;
}

void PushToSocket(TTCPIPSocket* socket, TBuffer* buffer) {
  if (socket == nullptr || socket->TxBuffer() == nullptr || buffer == nullptr) return;
  const uint32_t unread = buffer->Size() - buffer->Position();
  if (unread == 0) return;
  TBuffer* tx = socket->TxBuffer();
  const uint32_t room = tx->Capacity() > tx->Size() ? tx->Capacity() - tx->Size() : 0;
  // Waits for a useful amount of space rather than moving crumbs. With a capacity of 4096, a fill
  // of 3900 leaves 196 and nothing moves; a fill of 3000 leaves 1096, and that much of a longer
  // text is taken.
  if (room < 256) return;
  const uint32_t n = room < unread ? room : unread;
  // On failure the read position is untouched, so the same bytes are offered again next time.
  if (!tx->Append(buffer->Data() + buffer->Position(), n)) return;
  buffer->Seek(buffer->Position() + n);
  if (buffer->Position() >= buffer->Size()) buffer->Clear();
}

// ---------------------------------------------------------------------------------------------------------
// UDP

bool TUDPSocket::Run() {
  if (!live_) return false;
  if (!rx_ || !tx_) {
    AbortNow();
    return false;
  }
  CheckInterface();
  if (state_ != 4) return false;
  // An empty buffer is the cue to ask the owner for data. What it writes now leaves on a later
  // run.
  if (tx_->Size() == 0) {
    Notify(kSocketTxReady);
    return false;
  }
  // What the owner wrote leaves as one datagram, however long: the IP layer cuts it into fragments that
  // the receiver puts together again, so a message is never split into several datagrams.
  const uint32_t n = std::min<uint32_t>(tx_->Size(), kUdpMaxData);
  TUdpDatagram d;
  d.Source = endpoints_.Address;
  d.SourcePort = endpoints_.Port;
  d.Destination = endpoints_.PeerAddress;
  d.DestinationPort = endpoints_.PeerPort;
  d.DataLength = n;
  // A refused send leaves tx_ as it was, because bytes are removed from it just before the
  // datagram is queued; the next run tries again.
  if (!SendUdpDatagram(layer_, d, this, tx_.get(), true, nullptr)) return false;
  CountBytes(0, n);
  return true;
}

void TUDPSocket::Receive(const TUdpDatagram& d, const uint8_t* data) {
  if (state_ == 1) {
    Notify(kSocketPeerAsks);
    SetState(4);
  }
  // Replies go to the latest sender. A broadcast does not change the peer, whereas an empty
  // datagram does, since the length is tested afterwards.
  if (!IsBroadcastIp(d.Destination)) {
    endpoints_.PeerAddress = d.Source;
    endpoints_.PeerPort = d.SourcePort;
  }
  if (d.DataLength == 0) return;
  if (!rx_ || !rx_->Append(data, d.DataLength)) {
    AbortNow();
    return;
  }
  Notify(kSocketDataIn);
  CountBytes(d.DataLength, 0);
}

bool SendUdpDatagram(TIpLayer& layer, const TUdpDatagram& datagram, TTCPIPSocket* socket, TBuffer* buffer,
                     bool route_by_destination, const uint8_t* data) {
  TUdpDatagram d = datagram;
  // A socket's own slot wins; without one the slot is found by address, and 0 means no interface
  // matches.
  const uint8_t slot = socket != nullptr && socket->Slot() != 0
                           ? socket->Slot()
                           : layer.RouteTo(route_by_destination ? d.Destination : d.Source);
  // A zero source takes the address of the outgoing interface. Forwarding relies on this, as
  // ApplyNat sets the source to 0 on the way in.
  if (d.Source == 0) d.Source = layer.GetInterfaceAddress(slot);
  if (d.Source == 0 || slot == 0) return false;
  if (d.DataLength > kUdpMaxData) return false;
  const uint8_t* bytes = data;
  if (bytes == nullptr) {
    if (buffer == nullptr || buffer->Size() < d.DataLength) return false;
    bytes = buffer->Data();
  }
  auto payload = std::make_unique<TBuffer>(8 + d.DataLength, 0);
  if (!payload->SetSize(8 + d.DataLength)) return false;
  WriteUdpDatagram(payload->Data(), d, bytes);
  if (data == nullptr) buffer->DeleteRange(0, d.DataLength, false);
  // The constructor links the datagram into the layer's send list, which owns it from here on, so
  // the pointer is not kept.
  new TIPDatagramTx(layer, slot, std::move(payload), kIpCodeUdp, 0, socket, d.Destination, d.Source);
  return true;
}

void DeliverUdp(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length) {
  TUdpDatagram d;
  if (!ParseUdp(data, length, ip, d)) {
    ++layer.Drops.BadChecksum;
    return;
  }
  if (d.NonFirstFragment) return;
  if (d.Destination != layer.GetInterfaceAddress(ip.Slot) && !IsBroadcastIp(d.Destination)) return;
  const uint8_t* payload = data + 8;
  TIpFlow flow{d.Source, d.SourcePort, d.Destination, d.DestinationPort};
  bool changed = false;
  // When NAT claims the datagram it never reaches a local socket: unchanged means no usable
  // session, and it is dropped; changed means it is sent on with the new addresses.
  if (layer.ApplyNat(flow, changed, 2)) {
    if (!changed) return;
    TUdpDatagram out = d;
    PutFlow(flow, out);
    SendUdpDatagram(layer, out, nullptr, nullptr, true, payload);
    return;
  }
  const TIpEndpoint key{d.Destination, d.DestinationPort, d.Source, d.SourcePort};
  // A socket tied to this very peer takes precedence; listeners are tried second.
  TTCPIPSocket* socket = layer.FindSocket(ip.Slot, key, kSocketUdp, false);
  if (socket == nullptr) socket = layer.FindSocket(ip.Slot, key, kSocketUdp, true);
  if (auto* udp = dynamic_cast<TUDPSocket*>(socket)) udp->Receive(d, payload);
}
