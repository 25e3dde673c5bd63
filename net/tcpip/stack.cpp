/*
 * Carries datagrams between the interfaces and the sockets. ReceiveDatagram checks the header,
 * gathers fragments in the receive list and passes whole payloads to the UDP, TCP or ICMP handler.
 * Outgoing datagrams wait in the send list until a link asks for its slot's next frame, and
 * WriteFrame cuts them to the MTU. Sockets, reassemblies and datagrams link themselves into the
 * layer's lists when built and unlink when destroyed; Pass must be called regularly to run them
 * and free the dead. Port forwarding rewrites flows through a table of short sessions.
 */
#include "net/tcpip/stack.h"

#include <cstring>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/version.h"

namespace {

constexpr uint32_t kCounterCeiling = 4000000000u;
constexpr int32_t kTxLifetime = 120;
constexpr int32_t kSocketLinger = 120;
constexpr int32_t kNatSessionTime = 30;

uint32_t AddSaturating(uint32_t counter, uint32_t n) {
  return n >= kCounterCeiling - counter || counter >= kCounterCeiling ? kCounterCeiling : counter + n;
}

// A slot number above the table stands for every interface; Flush is where this counts.
bool OnAllSlots(uint8_t slot) {
  return slot > TIpLayer::kSlots;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Reassembly

bool TFragmentBuffer::AddPiece(const uint8_t* data, uint32_t length, uint32_t offset) {
  if (data == nullptr || length == 0) return true;
  const uint32_t end = offset + length;
  // Pieces that would reach beyond the largest IP datagram are refused before the buffer grows.
  if (end > kIpMaxDatagram) return false;
  // The buffer grows to the furthest end seen and does not shrink, so a late early piece lands in
  // its gap. Where pieces overlap, the later arrival overwrites the bytes.
  if (Size() < end && !SetSize(end)) return false;
  std::memcpy(Data() + offset, data, length);
  return ranges_.Add(offset, end);
}

TIPDatagramRx::TIPDatagramRx(TIpLayer& layer, uint8_t slot, const TIpHeader& header)
    : TIPDatagram(layer, slot) {
  Header = header;
  layer.LinkItem(layer.RxList(), this);
}

TIPDatagramRx::~TIPDatagramRx() {
  layer_.UnlinkItem(layer_.RxList(), this);
}

bool TIPDatagramRx::Run() {
  // A release time of 0 means no deadline is set yet. An expired reassembly is just marked dead
  // and counted; Pass deletes it.
  if (live_ && release_time_ != 0 && GetUptime() >= release_time_) {
    live_ = false;
    ++layer_.Drops.Reassembly;
  }
  return false;
}

void TIPDatagramRx::AddPiece(const uint8_t* payload, const TIpHeader& header) {
  if (!header.IsFragment()) {
    Deliver(payload, header.DataLength);
    live_ = false;
    return;
  }
  // Remembered because pieces may arrive in any order: until the final one is seen the total
  // length is unknown, and a gapless run of bytes could still be incomplete.
  if (!header.MoreFragments) last_seen_ = true;
  if (!fragments_) {
    const uint32_t step = layer_.Mtu > 0 ? static_cast<uint32_t>(layer_.Mtu) : 1500u;
    fragments_ = std::make_unique<TFragmentBuffer>(header.FragmentOffset + header.DataLength, step);
  }
  if (!fragments_->AddPiece(payload, header.DataLength, header.FragmentOffset)) {
    live_ = false;
    ++layer_.Drops.Reassembly;
    return;
  }
  if (last_seen_ && fragments_->Complete()) {
    // The whole datagram is delivered, whichever piece came first.
    Header.MoreFragments = false;
    // Header was copied from whichever piece came first. With its old offset left in place,
    // DeliverIcmp would take a reassembled echo request for a later fragment and ignore it.
    Header.FragmentOffset = 0;
    Deliver(fragments_->Data(), fragments_->Size());
    live_ = false;
    return;
  }
  // The deadline can move later but not earlier. A piece at uptime 1000 with a time to live of 64
  // sets 1064; another at 1010 with 30 would give 1040, so 1064 stands.
  const int32_t until = GetUptime() + header.TimeToLive;
  if (until > release_time_) release_time_ = until;
}

void TIPDatagramRx::Deliver(const uint8_t* data, uint32_t length) {
  DeliverPayload(layer_, Header, data, length);
}

void DeliverPayload(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length) {
  switch (ip.Protocol) {
    case kIpCodeUdp:
      DeliverUdp(layer, ip, data, length);
      break;
    case kIpCodeTcp:
      DeliverTcp(layer, ip, data, length);
      break;
    case kIpCodeIcmp:
      DeliverIcmp(layer, ip, data, length);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Datagrams to send

TIPDatagramTx::TIPDatagramTx(TIpLayer& layer, uint8_t slot, std::unique_ptr<TBuffer> payload,
                             uint8_t protocol, uint8_t precedence, TTCPIPSocket* socket, uint32_t destination,
                             uint32_t source)
    : TIPDatagram(layer, slot), payload_(std::move(payload)), socket_(socket) {
  Header.Slot = slot;
  Header.Protocol = protocol;
  Header.Precedence = precedence;
  Header.Destination = destination;
  Header.Source = source;
  // Drawn once per datagram, so that its fragments share the number by which the receiver groups
  // them.
  Header.Identification = layer.NextIpIdentification();
  Header.TimeToLive = layer.TimeToLive;
  // The read position doubles as the fragment offset in WriteFrame, so it has to start at 0.
  payload_->Seek(0);
  release_time_ = GetUptime() + kTxLifetime;
  layer.LinkItem(layer.TxList(), this);
}

TIPDatagramTx::~TIPDatagramTx() {
  layer_.UnlinkItem(layer_.TxList(), this);
}

bool TIPDatagramTx::Run() {
  // Bounds how long a datagram waits for a link that takes no frames.
  if (live_ && release_time_ != 0 && GetUptime() >= release_time_) live_ = false;
  return false;
}

size_t TIPDatagramTx::WriteFrame(uint8_t* out) {
  // Dead unless a remainder is found below. A fragmented datagram thus stays queued until its last
  // piece is written, then Pass removes it.
  live_ = false;
  TIpHeader h = Header;
  h.FragmentOffset = payload_->Position();
  uint32_t piece = payload_->Size() - payload_->Position();
  const int32_t mtu = layer_.Mtu < 100 ? 100 : layer_.Mtu;
  // IP counts fragment offsets in units of 8 bytes, so pieces before the last must be multiples of
  // 8. An MTU of 576 leaves 556, rounded down to 552; with 1500, a payload of 4000 leaves as 1480,
  // 1480 and 1040.
  const uint32_t largest = static_cast<uint32_t>(mtu - 20) / 8 * 8;
  h.MoreFragments = false;
  h.DontFragment = false;
  if (piece > largest) {
    piece = largest;
    h.MoreFragments = true;
    live_ = true;
  }
  if (piece > 0 && !payload_->Read(out + kIpHeaderSize, piece)) {
    live_ = false;
    return 0;
  }
  WriteIpHeader(out, h, static_cast<uint16_t>(piece));
  return kIpHeaderSize + piece;
}

// ---------------------------------------------------------------------------------------------------------
// ICMP echo

void DeliverIcmp(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length) {
  if (ip.FragmentOffset != 0 || length < 4) return;
  // The checksum covers the whole message, so it cannot be tested on a first fragment. Summing a
  // correct message with its checksum included gives 0.
  if (!ip.MoreFragments && InternetChecksum(data, length, 0) != 0) {
    ++layer.Drops.BadChecksum;
    return;
  }
  if (data[0] != 8) return;
  auto reply = TBuffer::CreateFromBytes(data, length);
  if (!reply) return;
  uint8_t* r = reply->Data();
  r[0] = 0;
  // The checksum is computed with its own field at zero, so the request's value must be cleared
  // first.
  r[2] = r[3] = 0;
  PutU16BE(r + 2, InternetChecksum(r, length, 0));
  // Source and destination change places, and the reply leaves through the interface the request
  // came in on.
  new TIPDatagramTx(layer, ip.Slot, std::move(reply), kIpCodeIcmp, ip.Precedence, nullptr, ip.Source,
                    ip.Destination);
}

// ---------------------------------------------------------------------------------------------------------
// The IP layer

TIpLayer::TIpLayer() = default;

TIpLayer::~TIpLayer() {
  // The interfaces may be gone already: only the layer's own items are freed.
  while (sockets_ != nullptr) delete sockets_;
  while (rx_ != nullptr) delete rx_;
  while (tx_ != nullptr) delete tx_;
}

void TIpLayer::LinkItem(TObjQueue*& list, TTCPIPItem* item) {
  if (&list == &tx_) {
    // A link that cannot send lets the oldest datagrams go rather than memory run out.
    while (tx_count_ >= kMaxTxDatagrams && tx_ != nullptr) {
      // Deleting the head runs its destructor, which calls UnlinkItem; that moves tx_ on and
      // lowers tx_count_, so the loop ends.
      delete tx_;
      ++Drops.Unsent;
    }
    ++tx_count_;
  }
  list = item->Link(list, true);
}

void TIpLayer::UnlinkItem(TObjQueue*& list, TTCPIPItem* item) {
  list = item->Unlink(list);
  // The send list is recognised by the address of its head variable, so callers must pass the
  // member itself and not a copy of the pointer.
  if (&list == &tx_) --tx_count_;
}

uint8_t TIpLayer::AttachInterface(TIpInterface* net) {
  if (net == nullptr) return 0;
  // Slots count from 1, which leaves 0 free to mean no interface.
  for (uint8_t slot = 1; slot <= kSlots; ++slot) {
    if (slots_[slot] == nullptr) {
      slots_[slot] = net;
      return slot;
    }
  }
  return 0;
}

void TIpLayer::DetachInterface(TIpInterface* net) {
  for (uint8_t slot = 1; slot <= kSlots; ++slot) {
    if (net != nullptr && slots_[slot] == net) {
      // The slot's sockets and datagrams are freed on the next Pass. The entry is cleared right
      // now, so that the flush does not call InterfaceDown on a network that has gone.
      RequestFlush(slot, true);
      slots_[slot] = nullptr;
      return;
    }
  }
}

TIpInterface* TIpLayer::GetInterface(uint8_t slot) const {
  // Slot 0 and numbers beyond the table give null, so the lookups built on this answer address 0
  // or not up without a check of their own.
  return slot >= 1 && slot <= kSlots ? slots_[slot] : nullptr;
}

uint32_t TIpLayer::GetInterfaceAddress(uint8_t slot) const {
  const TIpInterface* net = GetInterface(slot);
  return net != nullptr ? net->InterfaceAddress() : 0;
}

bool TIpLayer::IsInterfaceUp(uint8_t slot) const {
  const TIpInterface* net = GetInterface(slot);
  return net != nullptr && net->InterfaceUp();
}

uint8_t TIpLayer::RouteTo(uint32_t address) const {
  for (uint8_t slot = 1; slot <= kSlots; ++slot) {
    const TIpInterface* net = slots_[slot];
    if (net == nullptr) continue;
    const uint32_t own = net->InterfaceAddress();
    // An interface without an address cannot be matched yet. A missing mask is replaced by the
    // default for the address; the first subnet that fits wins, and there is no fallback route.
    if (own == 0) continue;
    const uint32_t mask = net->InterfaceMask() != 0 ? net->InterfaceMask() : DefaultNetMask(own);
    if (SameSubnet(own, address, mask)) return slot;
  }
  return 0;
}

void TIpLayer::SetInterfaceLocalAddress(uint32_t address, uint8_t slot) {
  for (TObjQueue* q = sockets_; q != nullptr; q = q->Next()) {
    auto* socket = static_cast<TTCPIPSocket*>(q);
    if (socket->Slot() == slot) socket->SetLocalAddress(address);
  }
}

uint16_t TIpLayer::NextIpIdentification() {
  // Counts datagrams, not frames: one sent in three fragments adds 1.
  ++DatagramsCreated;
  return ident_++;
}

void TIpLayer::CountBytes(uint32_t received, uint32_t sent) {
  BytesReceived = AddSaturating(BytesReceived, received);
  BytesSent = AddSaturating(BytesSent, sent);
}

void TIpLayer::EvictOldestReassembly() {
  // Finished and dropped reassemblies are freed here at once, so that a storm of fragments between two passes
  // holds no more buffers than the bound; past the bound the oldest gives way.
  int live = 0;
  for (TObjQueue* q = rx_; q != nullptr;) {
    TObjQueue* next = q->Next();
    if (static_cast<TTCPIPItem*>(q)->Live()) {
      ++live;
    } else {
      delete q;
    }
    q = next;
  }
  // The dead ones are gone, so what remains in the list matches the count. Stopping below the
  // bound leaves room for the record the caller is about to add.
  while (live >= kMaxReassemblies && rx_ != nullptr) {
    delete rx_;
    ++Drops.Reassembly;
    --live;
  }
}

uint32_t TIpLayer::ReceiveDatagram(const uint8_t* data, size_t length, uint8_t slot) {
  TIpHeader h;
  TIpRefusal why = TIpRefusal::kNone;
  const TIpInterface* net = GetInterface(slot);
  // When the slot or the data is missing, the reason stays kNone and no drop counter moves.
  if (net == nullptr || data == nullptr || !ParseIpHeader(data, length, h, &why)) {
    if (why == TIpRefusal::kShort || why == TIpRefusal::kVersion) ++Drops.Short;
    if (why == TIpRefusal::kChecksum) ++Drops.BadChecksum;
    if (why == TIpRefusal::kLength) ++Drops.BadLength;
    last_source_ = 0;
    return 0;
  }
  h.Slot = slot;
  last_source_ = h.Source;
  // With NAT on, datagrams for other addresses pass this point, and the protocol handlers decide
  // about them.
  if (!NatEnabled && h.Destination != net->InterfaceAddress() && !IsBroadcastIp(h.Destination)) {
    ++Drops.NotForUs;
    return 0;
  }
  ++DatagramsReceived;
  const uint8_t* payload = data + h.HeaderLength;
  if (h.IsFragment()) {
    for (TObjQueue* q = rx_; q != nullptr; q = q->Next()) {
      auto* rx = static_cast<TIPDatagramRx*>(q);
      const TIpHeader& k = rx->Header;
      // Identification, protocol, source and destination together name one fragmented datagram;
      // the number alone may be in use by several senders.
      if (rx->Live() && rx->Slot() == slot && k.Identification == h.Identification &&
          k.Protocol == h.Protocol && k.Source == h.Source && k.Destination == h.Destination) {
        // The piece may complete or spoil the reassembly, but the record is only marked dead here
        // and is deleted later.
        rx->AddPiece(payload, h);
        return h.Source;
      }
    }
  }
  if (h.Protocol == kIpCodeUnknown) {
    ++Drops.Unknown;
    return h.Source;
  }
  if (!h.IsFragment()) {
    // A whole datagram is delivered at once; it needs no reassembly record.
    DeliverPayload(*this, h, payload, h.DataLength);
    return h.Source;
  }
  EvictOldestReassembly();
  // The record links itself into the receive list, which owns it.
  auto* rx = new TIPDatagramRx(*this, slot, h);
  rx->AddPiece(payload, h);
  return h.Source;
}

bool TIpLayer::HasFrame(uint8_t slot) const {
  for (TObjQueue* q = tx_; q != nullptr; q = q->Next()) {
    auto* d = static_cast<TIPDatagramTx*>(q);
    if (d->Live() && d->Slot() == slot) return true;
  }
  return false;
}

size_t TIpLayer::TakeFrame(uint8_t slot, uint8_t* out) {
  for (TObjQueue* q = tx_; q != nullptr; q = q->Next()) {
    auto* d = static_cast<TIPDatagramTx*>(q);
    // The oldest live datagram of the slot is served first and keeps its place while pieces
    // remain, so its fragments leave in a row. The buffer needs room for the MTU, or for 100 bytes
    // if the MTU is smaller.
    if (d->Live() && d->Slot() == slot) return d->WriteFrame(out);
  }
  return 0;
}

void TIpLayer::RequestFlush(uint8_t slot, bool with_sockets) {
  // Nothing is freed during the call, so a caller may still be using its sockets. Pass does the
  // flush before it walks the lists.
  flush_pending_ = true;
  flush_slot_ = slot;
  flush_sockets_ = with_sockets;
}

void TIpLayer::Flush(uint8_t slot, bool with_sockets) {
  // Freed sockets notify their owners and InterfaceDown calls out to the networks; the flag stops
  // a nested flush from walking the same lists.
  if (flushing_) return;
  flushing_ = true;
  const bool all = OnAllSlots(slot);
  auto free_items = [&](TObjQueue*& list) {
    for (TObjQueue* q = list; q != nullptr;) {
      TObjQueue* next = q->Next();
      if (all || static_cast<TTCPIPItem*>(q)->Slot() == slot) delete q;
      q = next;
    }
  };
  if (with_sockets) {
    free_items(sockets_);
    // The traffic counters belong to the whole layer and restart with a flush that includes
    // sockets, even for a single slot.
    DatagramsReceived = DatagramsCreated = 0;
    BytesReceived = BytesSent = 0;
  }
  free_items(rx_);
  free_items(tx_);
  for (uint8_t s = 1; s <= kSlots; ++s) {
    if ((all || s == slot) && slots_[s] != nullptr) slots_[s]->InterfaceDown();
  }
  flushing_ = false;
}

void TIpLayer::LimitDeadSockets() {
  int dead = 0;
  for (TObjQueue* q = sockets_; q != nullptr; q = q->Next())
    dead += static_cast<TTCPIPItem*>(q)->Live() ? 0 : 1;
  // Dead sockets normally linger until their release time. Beyond the bound they are freed early,
  // starting at the head of the list.
  for (TObjQueue* q = sockets_; q != nullptr && dead > kMaxDeadSockets;) {
    TObjQueue* next = q->Next();
    if (!static_cast<TTCPIPItem*>(q)->Live()) {
      delete q;
      --dead;
    }
    q = next;
  }
}

void TIpLayer::Pass() {
  if (flush_pending_) {
    Flush(flush_slot_, flush_sockets_);
    flush_pending_ = false;
  }
  const int32_t now = GetUptime();
  for (TObjQueue* q = sockets_; q != nullptr;) {
    // The successor is read first, since the item may be deleted before the loop moves on.
    TObjQueue* next = q->Next();
    auto* item = static_cast<TTCPIPItem*>(q);
    if (item->Live()) {
      item->Run();
    } else if (now >= item->ReleaseTime()) {
      delete item;
    }
    q = next;
  }
  LimitDeadSockets();
  for (TObjQueue** list : {&rx_, &tx_}) {
    for (TObjQueue* q = *list; q != nullptr;) {
      TObjQueue* next = q->Next();
      auto* item = static_cast<TTCPIPItem*>(q);
      if (item->Live()) item->Run();
      // Tested again after Run, which may just have expired the item. Datagrams have no linger,
      // unlike sockets, and go in the same pass.
      if (!item->Live()) delete item;
      q = next;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Socket table

TTCPIPSocket* TIpLayer::FindSocket(uint8_t slot, const TIpEndpoint& key, uint8_t protocol,
                                   bool wildcard) const {
  for (TObjQueue* q = sockets_; q != nullptr; q = q->Next()) {
    auto* s = static_cast<TTCPIPSocket*>(q);
    const TIpEndpoint& e = s->Endpoints();
    if (!s->Live() || s->Slot() != slot || s->Protocol() != protocol || e.Port != key.Port) continue;
    // A datagram sent to a broadcast address matches sockets whatever their local address.
    if (e.Address != key.Address && !IsBroadcastIp(key.Address)) continue;
    const bool exact = e.PeerAddress == key.PeerAddress && e.PeerPort == key.PeerPort;
    // A passive UDP socket answers the last sender: it stays open to every sender.
    const bool listener =
        wildcard && ((e.PeerAddress == 0 && e.PeerPort == 0) || (protocol == kSocketUdp && !s->Active()));
    if (exact || listener) return s;
  }
  return nullptr;
}

uint16_t TIpLayer::AllocatePort(uint32_t local_address, uint8_t protocol) {
  auto taken = [&](uint32_t port) {
    for (TObjQueue* q = sockets_; q != nullptr; q = q->Next()) {
      auto* s = static_cast<TTCPIPSocket*>(q);
      // Dead sockets are counted too, so a port stays taken until its old socket has been deleted.
      if (s->Protocol() == protocol && s->Endpoints().Address == local_address &&
          s->Endpoints().Port == port) {
        return true;
      }
    }
    return false;
  };
  // The second round covers ports below the starting point. With next_port_ at 65000 and nothing
  // free up to 65434, the search restarts at 10000; a round that began there has seen the whole
  // range, so it gives up with 0.
  for (int round = 0; round < 2; ++round) {
    const uint32_t from = next_port_ < 10000 ? 10000u : next_port_;
    for (uint32_t port = from; port <= 65434; ++port) {
      if (!taken(port)) {
        next_port_ = port >= 65434 ? 10000 : static_cast<uint16_t>(port + 1);
        return static_cast<uint16_t>(port);
      }
    }
    if (from <= 10000) return 0;
    next_port_ = 10000;
  }
  return 0;
}

int32_t TIpLayer::SocketCount() const {
  int32_t n = 0;
  for (TObjQueue* q = sockets_; q != nullptr; q = q->Next()) ++n;
  return n;
}

bool TIpLayer::MakeRoomForSocket() {
  int live = 0;
  TTCPIPSocket* oldest_half_open = nullptr;
  for (TObjQueue* q = sockets_; q != nullptr; q = q->Next()) {
    auto* s = static_cast<TTCPIPSocket*>(q);
    if (!s->Live()) continue;
    ++live;
    // The list is walked from its head, so the first half-open TCP connection found is the oldest.
    // Established connections are not sacrificed: with no half-open one, the new socket is
    // refused.
    if (oldest_half_open == nullptr && s->Protocol() == kSocketTcp && s->State() == kTcpSynReceived) {
      oldest_half_open = s;
    }
  }
  if (live < kMaxLiveSockets) return true;
  if (oldest_half_open == nullptr) return false;
  oldest_half_open->Abort();
  return true;
}

uint8_t TIpLayer::OpenSocket(uint8_t slot, const TIpEndpoint& endpoints, TTCPIPSocket*& out,
                             TSocketCallback callback, bool passive, uint8_t protocol) {
  out = nullptr;
  TIpEndpoint e = endpoints;
  // Without a full peer there is nobody to call, so the socket listens even if the caller asked
  // for an active one.
  passive = passive || e.PeerPort == 0 || e.PeerAddress == 0;
  if (passive) {
    e.PeerAddress = 0;
    e.PeerPort = 0;
  } else if (e.Port == 0) {
    e.Port = AllocatePort(e.Address, protocol);
  }
  // An active socket gets here with 0 when no port is free, a passive one when the caller named
  // none; a listener is not given a port.
  if (e.Port == 0) return kResultErrorParam;
  if (protocol != kSocketUdp && protocol != kSocketTcp) return kResultErrorParam;
  // Compares the peer as well, so a second listener on the same port is refused while a listener
  // and its connected sockets can coexist.
  if (FindSocket(slot, e, protocol, false) != nullptr) return kResultBusy;
  if (Hard() != nullptr && Hard()->StatPercent() <= 20 && SocketCount() >= 200) return kResultErrorMemory;
  // A SYN flood fills the table with half-open connections: the oldest of them gives way.
  if (!MakeRoomForSocket()) return kResultErrorMemory;
  TTCPIPSocket* socket = nullptr;
  if (protocol == kSocketUdp) {
    socket = new TUDPSocket(*this, slot, e, kSocketUdp, !passive, callback);
  } else {
    socket = new TTCPSocket(*this, slot, e, !passive, callback);
  }
  // Set before Start, whose notices reach the owner before this function returns.
  out = socket;
  socket->Start();
  return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// NAT

bool TIpLayer::ApplyNat(TIpFlow& flow, bool& changed, uint8_t protocol) {
  changed = false;
  if (!NatEnabled) return false;
  const int32_t now = GetUptime();
  // A port in this range is a session number in disguise, so the packet is an answer from a
  // forwarding target. It must come from that target within the session's life; otherwise it is
  // claimed but left unchanged.
  if (flow.DestinationPort >= kFirstNatPort && flow.DestinationPort < 65535) {
    const TNatSession& s = NatSessions[flow.DestinationPort - kFirstNatPort];
    if (now < s.Expiry && s.TargetAddress == flow.Source && s.TargetPort == flow.SourcePort &&
        s.Protocol == protocol) {
      flow.Destination = s.SourceAddress;
      flow.DestinationPort = s.SourcePort;
      flow.Source = s.DestinationAddress;
      flow.SourcePort = s.DestinationPort;
      changed = true;
    }
    return true;
  }
  bool handled = false;
  for (const TNatRule& rule : NatRules) {
    // Rules are kept packed at the front, so the first one without a public port ends the table.
    if (rule.PublicPort == 0) break;
    if (!rule.Enabled || rule.PublicPort != flow.DestinationPort) continue;
    if (rule.Protocol != 0 && rule.Protocol != protocol) continue;
    handled = true;
    TNatSession* found = nullptr;
    TNatSession* free_session = nullptr;
    for (TNatSession& s : NatSessions) {
      const bool live = now < s.Expiry;
      if (live && s.SourceAddress == flow.Source && s.SourcePort == flow.SourcePort &&
          s.DestinationAddress == flow.Destination && s.DestinationPort == flow.DestinationPort &&
          s.Protocol == protocol) {
        found = &s;
        break;
      }
      // The first expired entry is remembered while the search goes on, because a live session for
      // this flow may sit further down and must be preferred.
      if (!live && free_session == nullptr) free_session = &s;
    }
    if (found == nullptr && free_session != nullptr) {
      found = free_session;
      *found = TNatSession{flow.Source,        flow.SourcePort, flow.Destination, flow.DestinationPort,
                           rule.TargetAddress, rule.TargetPort, protocol,         0};
    }
    // The session table is full. The flow still counts as handled, so the UDP path drops the
    // datagram instead of offering it to a local socket.
    if (found == nullptr) {
      changed = false;
      continue;
    }
    flow.Destination = found->TargetAddress;
    flow.DestinationPort = found->TargetPort;
    flow.Source = 0;
    // The source port carries the session index: entry 5 sends from kFirstNatPort + 5, and the
    // answer to that port leads back to entry 5 by subtraction.
    flow.SourcePort = static_cast<uint16_t>(kFirstNatPort + (found - NatSessions));
    // Set on each forwarded packet, so a session stays alive while its client keeps sending. A new
    // session starts with 0 and gets its first term here.
    found->Expiry = now + kNatSessionTime;
    changed = true;
  }
  return handled;
}

void TIpLayer::CompactNatRules() {
  int filled = 0;
  for (int i = 0; i < kNatRules; ++i) {
    TNatRule rule = NatRules[i];
    // The slot is emptied after its rule has been copied out. The write index cannot overtake the
    // read index, so no unread rule is lost: public ports 80, 0, 443 become 80, 443, 0.
    NatRules[i] = TNatRule{};
    if (rule.PublicPort == 0) continue;
    rule.Enabled = rule.TargetAddress != 0 && rule.TargetPort != 0;
    NatRules[filled++] = rule;
  }
}

std::string TIpLayer::NatRulesText() const {
  std::string text;
  for (const TNatRule& r : NatRules) {
    if (r.PublicPort == 0) break;
    // One rule gives five fields, each closed by a bar, and a carriage return ends the line;
    // SetNatRulesText reads the same layout.
    text += IntToStr(r.PublicPort) + "|" + IpToStr(r.TargetAddress) + "|" + IntToStr(r.TargetPort) + "|" +
            (r.Enabled ? "True" : "False") + "|" + IntToStr(r.Protocol) + "|\r";
  }
  return text;
}

void TIpLayer::SetNatRulesText(std::string_view text) {
  for (TNatRule& r : NatRules) r = TNatRule{};
  auto clamp = [](int64_t v, int64_t high) { return v < 0 ? 0 : v > high ? high : v; };
  for (int i = 0; i < kNatRules && !text.empty(); ++i) {
    const size_t cr = text.find('\r');
    // A last line without its carriage return is ignored.
    if (cr == std::string_view::npos) break;
    const std::string_view line = text.substr(0, cr);
    text.remove_prefix(cr + 1);
    TNatRule& r = NatRules[i];
    // Clamped before narrowing: 70000 becomes 65535, where a bare cast to 16 bits would give 4464.
    // A negative number becomes 0, which ends the reading.
    r.PublicPort = static_cast<uint16_t>(clamp(StrToInt(GetField(line, 1, '|')), 65535));
    if (r.PublicPort == 0) break;
    r.TargetAddress = StrToIp(std::string_view(GetField(line, 2, '|')).substr(0, 16));
    r.TargetPort = static_cast<uint16_t>(clamp(StrToInt(GetField(line, 3, '|')), 65535));
    r.Enabled = StrToBool(GetField(line, 4, '|'));
    r.Protocol = static_cast<uint8_t>(clamp(StrToInt(GetField(line, 5, '|')), 2));
  }
  CompactNatRules();
}

std::string TIpLayer::GetInfoText(std::string_view label) const {
  auto pair = [](uint32_t a, uint32_t b) { return IntToZeroFilled(a, 9) + " / " + IntToZeroFilled(b, 9); };
  auto count = [](const TObjQueue* head) {
    int32_t n = 0;
    for (const TObjQueue* q = head; q != nullptr; q = q->Next()) ++n;
    return n == 0 ? std::string("---") : IntToZeroFilled(n, 3);
  };
  std::string t(label);
  t += "\tIPLifeTime=" + IntToStr(TimeToLive) + "\tMaxTrame=" + IntToStr(Mtu);
  t += "\tNbByte.Rx/Tx=" + pair(BytesReceived, BytesSent);
  t += "\tNbTrame.Rx/Tx=" +
       pair(static_cast<uint32_t>(DatagramsReceived), static_cast<uint32_t>(DatagramsCreated));
  t += "\tIPList.Rx/Tx=" + count(rx_) + " / " + count(tx_);
  t += "\tNbSocket=" + IntToStr(SocketCount());
  // The text is cut at 255 characters, so a long label costs the fields at the end.
  if (t.size() > 255) t.resize(255);
  return t;
}
