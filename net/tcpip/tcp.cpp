/*
 * Runs the TCP state machine of a socket and carries segments between it and the layer's
 * datagrams. DeliverTcp checks an arriving segment, lets NAT forward it or finds its socket, and
 * SegmentArrives handles it by state. Most replies do not leave at once: a handler sets
 * ack_pending_ or queues a segment, and a later Run sends it through Retransmit and
 * SendTcpSegment. SendData cuts new segments from the transmit buffer, and ProcessAcks drops
 * queued ones once snd_una_ has passed them. An owner notice can release the socket in the middle
 * of a step, so live_ is tested again before more is sent.
 */
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "net/tcpip/stack.h"

namespace {

// Bounds of rto_, in the units of GetUptime like the state times below.
constexpr int32_t kRtoMin = 5;
constexpr int32_t kRtoMax = 60;
constexpr int32_t kStateTime = 120;
constexpr int32_t kTimeWaitTime = 240;
// Serves both directions: a receive window below it makes Run repeat the data notice, and a
// transmit buffer below it makes SendData ask the owner for more.
constexpr uint32_t kLowWindow = 256;
// Upper limit of the window in segments that NAT forwards.
constexpr uint16_t kNatWindow = 4500;

// Takes 64 bits so that doubling a large rto_ set from outside cannot overflow before the clamp.
int32_t ClampRto(int64_t rto) {
  return static_cast<int32_t>(std::clamp<int64_t>(rto, kRtoMin, kRtoMax));
}

}  // namespace

// The signed difference keeps the order right across the wrap: a = 5 and b = 0xFFFFFFFB differ by
// 10, so a is after b. This holds while the two are less than 2^31 apart.
int SeqCompare(uint32_t a, uint32_t b) {
  const auto d = static_cast<int32_t>(a - b);
  return d == 0 ? 0 : d > 0 ? 1 : 2;
}

TTCPSegmentTx::TTCPSegmentTx(const TTcpSegment& segment, std::unique_ptr<TBuffer> data, bool ack_only)
    : Segment(segment), Data(std::move(data)), AckOnly(ack_only) {
  // The buffer decides the length, whatever the caller's description said, so SequenceLength
  // matches the bytes really queued.
  Segment.DataLength = Data ? Data->Size() : 0;
  // Due at once: the next Retransmit that reaches the segment may send it.
  FirstSend = NextSend = GetUptime();
  MaxTries = ack_only ? 1 : 4;
}

uint32_t TTCPSegmentTx::SequenceLength() const {
  return Segment.DataLength + (Segment.Has(kTcpSyn) ? 1u : 0u) + (Segment.Has(kTcpFin) ? 1u : 0u);
}

TTCPSocket::TTCPSocket(TIpLayer& layer, uint8_t slot, const TIpEndpoint& endpoints, bool active,
                       TSocketCallback callback)
    : TTCPIPSocket(layer, slot, endpoints, kSocketTcp, active, callback) {}

TTCPSocket::~TTCPSocket() {
  EmptyQueue();
}

// Leaves room for a 20-byte IP and a 20-byte TCP header: an MTU of 1500 gives 1460. An MTU of 40
// or less gives 0 instead of wrapping round.
uint32_t TTCPSocket::GetMaxPayload() const {
  return layer_.Mtu > 40 ? static_cast<uint32_t>(layer_.Mtu - 40) : 0u;
}

int32_t TTCPSocket::QueuedSegments() {
  return queue_ != nullptr ? queue_->Count() : 0;
}

void TTCPSocket::EmptyQueue() {
  while (queue_ != nullptr) {
    TObjQueue* first = queue_;
    queue_ = first->Unlink(queue_);
    delete first;
  }
}

// Takes the window as last computed, so UpdateWindow has to run before a segment whose window
// matters.
TTcpSegment TTCPSocket::Blank(uint32_t sequence, uint32_t ack, uint8_t flags) const {
  TTcpSegment s;
  s.Source = endpoints_.Address;
  s.SourcePort = endpoints_.Port;
  s.Destination = endpoints_.PeerAddress;
  s.DestinationPort = endpoints_.PeerPort;
  s.Sequence = sequence;
  s.Acknowledgement = ack;
  s.Flags = flags;
  s.Window = rcv_wnd_;
  return s;
}

// Takes ownership of data. The given number of tries replaces the constructor's default.
bool TTCPSocket::QueueSegment(const TTcpSegment& segment, std::unique_ptr<TBuffer> data, bool ack_only,
                              uint8_t tries) {
  auto* item = new TTCPSegmentTx(segment, std::move(data), ack_only);
  item->MaxTries = tries;
  queue_ = item->Link(queue_, true);
  return true;
}

void TTCPSocket::QueueControl(uint32_t sequence, uint32_t ack, uint8_t flags) {
  // A reset or a bare acknowledgement is never resent: nothing acknowledges it.
  const bool once = (flags & kTcpRst) != 0 || flags == kTcpAck;
  QueueSegment(Blank(sequence, ack, flags), nullptr, once, once ? 1 : 4);
}

void TTCPSocket::QueueAck() {
  // Callers entering TIME-WAIT must therefore queue their acknowledgement before they change the
  // state.
  if (state_ == kTcpTimeWait) return;
  QueueControl(snd_nxt_, rcv_nxt_, kTcpAck);
  ack_pending_ = false;
}

void TTCPSocket::UpdateWindow() {
  // Only unread bytes count against the window: 9800 unread leave 200, which is below kLowWindow
  // and sets low_window_. From 10000 unread on the window is 0.
  const uint32_t held = rx_ ? rx_->Size() - rx_->Position() : 0;
  rcv_wnd_ = static_cast<uint16_t>(held < kReceiveWindow ? kReceiveWindow - held : 0);
  if (rcv_wnd_ < kLowWindow) low_window_ = true;
}

// Acts only on a closed socket whose interface is up, so Run can call it on each pass and the
// socket opens as soon as the link does.
void TTCPSocket::CheckInterface() {
  if (state_ != kTcpClosed || !layer_.IsInterfaceUp(slot_)) return;
  if (!active_) {
    SetState(kTcpListen);
    return;
  }
  UpdateWindow();
  iss_ = InitialSequence();
  snd_una_ = iss_;
  // The SYN takes one sequence number, so the first data byte is iss_ + 1.
  snd_nxt_ = iss_ + 1;
  snd_wl2_ = iss_;
  fin_sent_ = fin_received_ = false;
  QueueSegment(Blank(iss_, 0, kTcpSyn), nullptr, false, 4);
  SetState(kTcpSynSent);
}

// Sets the deadline that Run checks. States without a case keep the earlier deadline; in
// ESTABLISHED, for example, it may pass, and Run's switch ignores it.
void TTCPSocket::EnterState(uint8_t state) {
  const int32_t now = GetUptime();
  switch (state) {
    case kTcpSynSent:
    case kTcpFinWait2:
    case kTcpClosing:
      release_time_ = now + kStateTime;
      break;
    case kTcpFinWait1:
      release_time_ = now + kStateTime;
      // Only a request: SendData adds the FIN once the transmit buffer has drained into segments.
      fin_requested_ = true;
      break;
    case kTcpCloseWait:
      // Here this state ends the socket: unacknowledged segments are given up, which is why Run
      // waits for FinHasLeft before entering it.
      EmptyQueue();
      release_time_ = now + kStateTime;
      ack_pending_ = true;
      Release();
      break;
    case kTcpLastAck:
      fin_requested_ = true;
      release_time_ = now + kStateTime;
      break;
    case kTcpTimeWait:
      release_time_ = now + kTimeWaitTime;
      break;
    default:
      break;
  }
}

bool TTCPSocket::Run() {
  if (!live_) return false;
  CheckInterface();
  // Repeats the data notice although nothing new arrived, so an owner that left bytes unread gets
  // another chance to read and reopen the window. UpdateWindow sets the flag again while the
  // window stays low.
  if (low_window_) {
    low_window_ = false;
    Notify(kSocketDataIn);
  }
  if (!live_) return false;
  // Still waiting for its interface; the socket stays in the list and tries again on the next
  // pass.
  if (state_ == kTcpClosed) return true;
  if (!rx_ || !tx_) {
    AbortNow();
    return false;
  }
  // Also clears bare acknowledgements already sent. Left in the queue, they would count towards
  // the limit in SendData.
  if (state_ == kTcpEstablished) ProcessAcks();
  // After the peer's FIN the socket closes once its own FIN has left (closing empties the queue).
  if (state_ == kTcpFinWait1 && fin_sent_ && fin_received_ && FinHasLeft()) SetState(kTcpCloseWait);
  if (!live_) return false;
  // Retransmit comes before SendData, so a segment cut in this pass is first sent in a later one,
  // with the acknowledgement and window current then.
  Retransmit();
  if (live_) SendData();
  // A first expiry leads to TIME-WAIT, whose entry sets a new deadline; the second one releases
  // the socket.
  if (live_ && release_time_ != 0 && GetUptime() >= release_time_) {
    switch (state_) {
      case kTcpSynSent:
      case kTcpFinWait1:
      case kTcpFinWait2:
      case kTcpCloseWait:
      case kTcpClosing:
        SetState(kTcpTimeWait);
        break;
      case kTcpLastAck:
      case kTcpTimeWait:
        Release();
        break;
      default:
        break;
    }
  }
  return live_;
}

// True when no queued FIN is still untried and no datagram is pending. A FIN already acknowledged
// is no longer queued and counts as gone.
bool TTCPSocket::FinHasLeft() const {
  for (const TObjQueue* q = queue_; q != nullptr; q = q->Next()) {
    const auto* seg = static_cast<const TTCPSegmentTx*>(q);
    if (seg->Segment.Has(kTcpFin) && seg->Tries == 0) return false;
  }
  return HasNoPendingDatagram();
}

void TTCPSocket::SendData() {
  // No more than three segments are queued from here, and none before the handshake is complete.
  if (state_ <= kTcpSynReceived || QueuedSegments() > 2) return;
  UpdateWindow();
  // A window the peer saw closed is announced once the owner has read enough for a full segment: the peer
  // waits for it.
  if (advertised_ < max_payload_ && rcv_wnd_ >= max_payload_) ack_pending_ = true;
  if (tx_->Size() < kLowWindow) Notify(kSocketTxReady);
  // The owner may have released the socket in the notice; otherwise the bytes it just wrote can go
  // into this segment.
  if (!live_) return;
  // Signed, because a peer may shrink its window below what is in flight: snd_una_ 1000, window
  // 500 and snd_nxt_ 1700 give -200, which counts as no room.
  const int32_t open = static_cast<int32_t>(snd_una_ + snd_wnd_ - snd_nxt_);
  uint32_t usable = open > 0 ? static_cast<uint32_t>(open) : 0;
  usable = std::min(usable, max_payload_);
  if (peer_mss_known_) usable = std::min<uint32_t>(usable, peer_mss_);
  // Nothing follows the own FIN.
  if (fin_sent_) usable = 0;
  bool fin = false;
  // The FIN goes only with the last bytes, and only if the window has room beyond them. With 100
  // bytes left and 1460 usable, one segment carries both; with exactly 1460 left, the FIN waits
  // for a later segment.
  if (tx_->Size() < usable) {
    usable = tx_->Size();
    fin = fin_requested_;
  }
  if (!ack_pending_ && !fin && usable == 0) return;
  std::unique_ptr<TBuffer> data;
  if (usable > 0) {
    data = TBuffer::CreateFromBytes(tx_->Data(), usable);
    if (!data) {
      AbortNow();
      return;
    }
    // From here the queued segment holds the only copy of these bytes, kept for sending again
    // until they are acknowledged.
    tx_->DeleteRange(0, usable, false);
  }
  uint8_t flags = kTcpAck;
  if (usable > 0 && tx_->Size() == 0) flags |= kTcpPsh;
  const bool ack_only = usable == 0 && !fin;
  ack_pending_ = false;
  TTcpSegment s = Blank(snd_nxt_, rcv_nxt_, flags);
  if (fin) {
    fin_requested_ = false;
    s.Flags |= kTcpFin;
    fin_sent_ = true;
    // The FIN's own sequence number, after the data; the peer has acknowledged the FIN once its
    // ack is beyond this value.
    fin_seq_ = snd_nxt_ + usable;
  }
  QueueSegment(s, std::move(data), ack_only, ack_only ? 1 : 4);
  snd_nxt_ += usable + (fin ? 1 : 0);
}

// Sends at most one segment per call. Once one is sent, those behind it become due again with
// fresh tries, so after a loss the rest of the queue follows in order, one per call.
void TTCPSocket::Retransmit() {
  if (!HasNoPendingDatagram()) return;
  const int32_t now = GetUptime();
  bool sent = false;
  for (TObjQueue* q = queue_; q != nullptr;) {
    TObjQueue* next = q->Next();
    auto* seg = static_cast<TTCPSegmentTx*>(q);
    if (sent) {
      seg->NextSend = now;
      seg->Tries = 0;
    } else if (now >= seg->NextSend) {
      if (seg->Tries < seg->MaxTries) {
        ++seg->Tries;
        if (state_ == kTcpTimeWait) seg->MaxTries = 1;
        // A segment sent again carries the current acknowledgement and window.
        if (seg->Segment.Has(kTcpAck) && !seg->Segment.Has(kTcpRst)) {
          seg->Segment.Acknowledgement = rcv_nxt_;
          seg->Segment.Window = rcv_wnd_;
        }
        // Remembered so that SendData can tell when the peer last saw a window too small for a
        // full segment.
        advertised_ = seg->Segment.Window;
        if (!SendTcpSegment(layer_, slot_, seg->Segment, this, true, nullptr, seg->Data.get())) {
          AbortNow();
          return;
        }
        if (seg->Tries > 1) rto_ = ClampRto(int64_t{rto_} * 2);
        // With rto_ at 15 the waits after the four tries are 30, 60, 120 and 120, as rto_ doubles
        // to 30 and 60 and then stays at kRtoMax. If the segment is still queued when the last
        // wait ends, the connection is aborted.
        seg->NextSend = now + 2 * rto_;
        sent = true;
      } else if (seg->AckOnly) {
        queue_ = seg->Unlink(queue_);
        delete seg;
      } else {
        AbortNow();
        return;
      }
    }
    q = next;
  }
}

// Drops what snd_una_ covers, so callers must advance snd_una_ first. It stops at the first
// segment not fully covered, which relies on the queue being in sequence order.
void TTCPSocket::ProcessAcks() {
  const int32_t now = GetUptime();
  int32_t largest = -1;
  for (TObjQueue* q = queue_; q != nullptr;) {
    TObjQueue* next = q->Next();
    auto* seg = static_cast<TTCPSegmentTx*>(q);
    // A segment without data that was never sent, such as a waiting acknowledgement, may already
    // lie at or below snd_una_; dropping it would lose it unsent.
    if (seg->Segment.DataLength == 0 && seg->Tries == 0) {
      q = next;
      continue;
    }
    if (SeqCompare(seg->Segment.Sequence + seg->SequenceLength(), snd_una_) == 1) break;
    // Only segments sent once give a time, since after a resend it is unclear which copy was
    // acknowledged.
    if (seg->Tries == 1) largest = std::max(largest, now - seg->FirstSend);
    queue_ = seg->Unlink(queue_);
    delete seg;
    q = next;
  }
  // Measurements only lower rto_, never below kRtoMin: a time of 3 against 15 gives 5. Raising it
  // is left to the doubling in Retransmit.
  if (largest >= 0 && largest < rto_) rto_ = ClampRto(largest);
}

// Refuses a segment without giving up the socket, so a listener keeps listening. The addresses
// come from the segment because a listener may have no peer set.
void TTCPSocket::SendReset(const TTcpSegment& segment) {
  EmptyQueue();
  TTcpSegment r = Blank(segment.Acknowledgement, 0, kTcpRst);
  r.Destination = segment.Source;
  r.DestinationPort = segment.SourcePort;
  r.Window = 0;
  SendTcpSegment(layer_, slot_, r, this, true, nullptr, nullptr);
}

void TTCPSocket::ResetAndRelease(uint32_t sequence) {
  TTcpSegment r = Blank(sequence, 0, kTcpRst);
  r.Window = 0;
  SendTcpSegment(layer_, slot_, r, this, true, nullptr, nullptr);
  Release();
}

// Data is not passed on in LISTEN and SYN-SENT. These states move rcv_nxt_ past the SYN alone, so
// bytes sent with it stay unacknowledged and the peer sends them again.
void TTCPSocket::SegmentArrives(const TTcpSegment& segment, const uint8_t* data) {
  switch (state_) {
    case kTcpClosed:
      return;
    case kTcpListen:
      ArrivesListen(segment);
      return;
    case kTcpSynSent:
      ArrivesSynSent(segment);
      return;
    default:
      ArrivesOther(segment, data);
      return;
  }
}

void TTCPSocket::ArrivesListen(const TTcpSegment& s) {
  ack_pending_ = false;
  fin_requested_ = false;
  if (s.Has(kTcpRst)) return;
  if (s.Has(kTcpAck)) {
    SendReset(s);
    return;
  }
  if (!s.Has(kTcpSyn)) return;
  // Set before the notice so that the owner can see who asks; it refuses by releasing the socket.
  endpoints_.PeerAddress = s.Source;
  endpoints_.PeerPort = s.SourcePort;
  Notify(kSocketPeerAsks);
  if (!live_) return;
  irs_ = s.Sequence;
  rcv_nxt_ = irs_ + 1;
  iss_ = InitialSequence();
  snd_una_ = iss_;
  snd_nxt_ = iss_ + 1;
  snd_wnd_ = s.Window;
  snd_wl1_ = s.Sequence;
  snd_wl2_ = iss_;
  fin_sent_ = fin_received_ = false;
  if (s.HasMss) {
    peer_mss_known_ = true;
    peer_mss_ = s.Mss;
  }
  // The queue is emptied and the window computed before the SYN and ACK segment is queued, as that
  // segment takes its window from rcv_wnd_.
  EmptyQueue();
  UpdateWindow();
  QueueControl(iss_, rcv_nxt_, kTcpSyn | kTcpAck);
  SetState(kTcpSynReceived);
}

void TTCPSocket::ArrivesSynSent(const TTcpSegment& s) {
  bool acceptable = false;
  if (s.Has(kTcpAck)) {
    // With iss_ 700 and snd_nxt_ 701, only an acknowledgement of 701 passes. Any other answers
    // something this SYN did not ask, and gets a reset unless it is one itself.
    if (SeqCompare(s.Acknowledgement, iss_) != 1 || SeqCompare(s.Acknowledgement, snd_nxt_) == 1) {
      if (!s.Has(kTcpRst)) QueueControl(s.Acknowledgement, 0, kTcpRst);
      return;
    }
    acceptable = SeqCompare(snd_una_, s.Acknowledgement) != 1 && SeqCompare(s.Acknowledgement, snd_nxt_) != 1;
  }
  if (s.Has(kTcpRst)) {
    // A reset counts only if it acknowledges the SYN; without that it may belong to an older
    // connection.
    if (acceptable) Release();
    return;
  }
  if (!s.Has(kTcpSyn) || (s.Has(kTcpAck) && !acceptable)) return;
  irs_ = s.Sequence;
  rcv_nxt_ = s.Sequence + 1;
  if (!s.Has(kTcpAck)) return;
  CountBytes(0, s.Acknowledgement - snd_una_);
  snd_una_ = s.Acknowledgement;
  if (s.HasMss) {
    peer_mss_known_ = true;
    peer_mss_ = s.Mss;
  }
  // Takes the acknowledged SYN off the queue so that it is not sent again.
  ProcessAcks();
  if (SeqCompare(snd_una_, iss_) == 1) {
    SetState(kTcpEstablished);
    snd_wnd_ = s.Window;
    snd_wl1_ = s.Sequence;
    snd_wl2_ = s.Acknowledgement;
    // SendData completes the handshake with this acknowledgement, carrying data if there is some.
    ack_pending_ = true;
  }
}

void TTCPSocket::TakeData(const TTcpSegment& s, const uint8_t* data, bool& all_taken) {
  all_taken = true;
  // Bytes already held at the front of the segment. With rcv_nxt_ 1000, sequence 900 and length
  // 300, 100 are skipped and 200 taken; a full duplicate adds nothing but is still acknowledged.
  const uint32_t skip = rcv_nxt_ - s.Sequence;
  if (skip < s.DataLength) {
    const uint32_t n = s.DataLength - skip;
    // The whole piece is taken while fewer than 10000 bytes are unread, even if it goes past that
    // mark; the window then becomes 0. If it is refused, rcv_nxt_ stays and the peer has to send
    // the bytes again.
    if (rx_->Size() - rx_->Position() < kReceiveWindow && rx_->Append(data + skip, n)) {
      CountBytes(n, 0);
      rcv_nxt_ += n;
      Notify(kSocketDataIn);
    } else {
      all_taken = false;
    }
  }
  UpdateWindow();
  ack_pending_ = true;
}

void TTCPSocket::ArrivesOther(const TTcpSegment& s, const uint8_t* data) {
  const uint32_t seq = s.Sequence;
  const uint32_t ack = s.Acknowledgement;
  // Only in-sequence data is taken: the segment must hold RCV.NXT (a bare segment must sit on it).
  const bool acceptable = SeqCompare(seq, rcv_nxt_) != 1 && SeqCompare(rcv_nxt_, seq + s.DataLength) != 1;
  if (!acceptable) {
    if (state_ == kTcpTimeWait && s.Has(kTcpFin)) {
      ResetAndRelease(ack);
    } else if (!s.Has(kTcpRst)) {
      QueueAck();
    }
    return;
  }
  if (s.Has(kTcpRst)) {
    EmptyQueue();
    // A passive socket not yet accepted forgets the peer and listens again, so a broken handshake
    // does not cost the owner its listener.
    if (state_ == kTcpSynReceived && !active_ && !Accepted) {
      endpoints_.PeerAddress = 0;
      endpoints_.PeerPort = 0;
      SetState(kTcpListen);
    } else {
      Release();
    }
    return;
  }
  if (s.Has(kTcpSyn)) {
    ResetAndRelease(ack);
    return;
  }
  if (!s.Has(kTcpAck)) return;
  if (state_ == kTcpSynReceived) {
    if (SeqCompare(snd_una_, ack) != 1 && SeqCompare(ack, snd_nxt_) != 1) {
      // Processing goes on below with the same segment: its acknowledgement removes the queued SYN
      // and ACK segment, and its data and window are used.
      SetState(kTcpEstablished);
      snd_wl1_ = seq;
    } else {
      QueueControl(ack, 0, kTcpRst);
      return;
    }
  }
  if (state_ >= kTcpEstablished && state_ <= kTcpClosing) {
    const bool within = SeqCompare(snd_una_, ack) != 1 && SeqCompare(ack, snd_nxt_) != 1;
    if (within && SeqCompare(snd_una_, ack) == 2) {
      CountBytes(0, ack - snd_una_);
      snd_una_ = ack;
      ProcessAcks();
    } else if (SeqCompare(ack, snd_una_) == 2) {
      return;
    } else if (SeqCompare(ack, snd_nxt_) == 1 && tx_->Size() == 0) {
      QueueAck();
      return;
    }
    // The window follows every acceptable acknowledgement, a bare window update included.
    if (within && (SeqCompare(snd_wl1_, seq) == 2 || (snd_wl1_ == seq && SeqCompare(snd_wl2_, ack) != 1))) {
      snd_wnd_ = s.Window;
      snd_wl1_ = seq;
      snd_wl2_ = ack;
    }
    const bool fin_acked = fin_sent_ && SeqCompare(ack, fin_seq_) == 1;
    if (state_ == kTcpFinWait1 && fin_acked) SetState(kTcpFinWait2);
    if (state_ == kTcpClosing) {
      if (!fin_acked) return;
      SetState(kTcpTimeWait);
    }
  }
  if (state_ == kTcpLastAck && fin_sent_ && SeqCompare(ack, fin_seq_) == 1) {
    Release();
    return;
  }
  bool all_taken = true;
  if (s.DataLength > 0 && (state_ == kTcpEstablished || state_ == kTcpFinWait1 || state_ == kTcpFinWait2)) {
    TakeData(s, data, all_taken);
  }
  // A FIN counts only once the data before it is taken.
  if (!s.Has(kTcpFin) || !all_taken || !live_) return;
  fin_received_ = true;
  ack_pending_ = true;
  // The FIN takes one sequence number after the data.
  rcv_nxt_ = seq + s.DataLength + 1;
  switch (state_) {
    case kTcpSynReceived:
    case kTcpEstablished:
      // The peer's FIN also closes this side: entering FIN-WAIT-1 requests the own FIN, SendData
      // sends what is still buffered ahead of it, and Run then ends the socket.
      SetState(fin_sent_ ? kTcpCloseWait : kTcpFinWait1);
      break;
    case kTcpFinWait1:
      SetState(fin_sent_ && SeqCompare(ack, fin_seq_) == 1 ? kTcpTimeWait : kTcpClosing);
      break;
    case kTcpFinWait2:
      // Queued before the change of state, because QueueAck does nothing in TIME-WAIT.
      QueueAck();
      SetState(kTcpTimeWait);
      break;
    case kTcpTimeWait:
      release_time_ = GetUptime() + kTimeWaitTime;
      break;
    default:
      break;
  }
}

// An orderly end: once the handshake has begun to be answered, bytes already in the transmit
// buffer still go out before the FIN. Earlier states have nothing to finish and release at once.
void TTCPSocket::Close() {
  switch (state_) {
    case kTcpClosed:
    case kTcpListen:
    case kTcpSynSent:
      Release();
      break;
    case kTcpSynReceived:
    case kTcpEstablished:
      SetState(kTcpFinWait1);
      break;
    case kTcpCloseWait:
      SetState(kTcpLastAck);
      break;
    default:
      break;
  }
}

void TTCPSocket::Abort() {
  switch (state_) {
    case kTcpClosed:
      break;
    case kTcpSynReceived:
    case kTcpEstablished:
    case kTcpFinWait1:
    case kTcpFinWait2:
    case kTcpCloseWait: {
      // Unlike Close, this throws away unread and unsent bytes.
      if (rx_) rx_->Clear();
      if (tx_) tx_->Clear();
      EmptyQueue();
      TTcpSegment r = Blank(snd_nxt_, 0, kTcpRst);
      r.Window = 0;
      // Sent directly and not through the queue, because Run does no more sending once the socket
      // is not live.
      SendTcpSegment(layer_, slot_, r, this, true, nullptr, nullptr);
      Release();
      break;
    }
    default:
      Release();
      break;
  }
}

std::string TTCPSocket::WriteTrace() const {
  std::string t = TTCPIPSocket::WriteTrace();
  if (!live_) return t;
  int32_t n = 0;
  // Counted by hand, as QueuedSegments is not const.
  for (const TObjQueue* q = queue_; q != nullptr; q = q->Next()) ++n;
  return t + " TM=" + IntToStr(rto_) + "  SegTx=" + IntToStr(n);
}

// ---------------------------------------------------------------------------------------------------------
// Segment paths

bool SendTcpSegment(TIpLayer& layer, uint8_t slot, const TTcpSegment& segment, TTCPIPSocket* socket,
                    bool route_by_destination, const uint8_t* data, const TBuffer* data_buffer) {
  TTcpSegment s = segment;
  // Without a slot the route chooses the interface, and a missing source address is then filled
  // from it. If either cannot be found, nothing is queued and the result is false.
  if (slot == 0) slot = layer.RouteTo(route_by_destination ? s.Destination : s.Source);
  if (s.Source == 0) s.Source = layer.GetInterfaceAddress(slot);
  if (s.Source == 0 || slot == 0) return false;
  const uint8_t* bytes = data;
  // Raw bytes take their length from the description, and a buffer brings its own. The buffer is
  // used only when data is null.
  uint32_t length = data != nullptr ? s.DataLength : 0;
  if (data == nullptr && data_buffer != nullptr) {
    bytes = data_buffer->Data();
    length = data_buffer->Size();
  }
  s.DataLength = length;
  const size_t header = TcpHeaderLengthFor(s.Flags);
  if (header + length > kIpMaxDatagram - kIpHeaderSize) return false;
  const auto mss =
      static_cast<uint16_t>(socket != nullptr ? socket->GetMaxPayload() : static_cast<uint32_t>(layer.Mtu));
  auto payload = std::make_unique<TBuffer>(static_cast<uint32_t>(header + length), 0);
  if (!payload->SetSize(static_cast<uint32_t>(header + length))) return false;
  WriteTcpSegment(payload->Data(), s, mss, bytes, length);
  // The datagram is not kept or freed here; it is given the layer it belongs to and, if there is
  // one, the socket it serves.
  new TIPDatagramTx(layer, slot, std::move(payload), kIpCodeTcp, 0, socket, s.Destination, s.Source);
  return true;
}

void DeliverTcp(TIpLayer& layer, const TIpHeader& ip, const uint8_t* data, uint32_t length) {
  TTcpSegment s;
  if (!ParseTcpSegment(data, length, ip, s)) {
    ++(length < 20 ? layer.Drops.Short : layer.Drops.BadChecksum);
    return;
  }
  if (s.NonFirstFragment) return;
  // Must come before the payload pointer is formed, as the header length is the sender's claim and
  // could point past the bytes received.
  if (s.HeaderLength < 20 || s.HeaderLength > length) {
    ++layer.Drops.Short;
    return;
  }
  if (s.Destination != layer.GetInterfaceAddress(ip.Slot)) return;
  const uint8_t* payload = data + s.HeaderLength;
  TIpFlow flow{s.Source, s.SourcePort, s.Destination, s.DestinationPort};
  bool changed = false;
  if (layer.ApplyNat(flow, changed, 1)) {
    // NAT handled the packet without finding a target, so it is dropped and no local socket sees
    // it.
    if (!changed) return;
    TTcpSegment out = s;
    PutFlow(flow, out);
    if (out.Window > kNatWindow) out.Window = kNatWindow;
    // Slot 0 because the new destination may lie behind another interface than the one the segment
    // came in by.
    SendTcpSegment(layer, 0, out, nullptr, true, payload, nullptr);
    return;
  }
  const TIpEndpoint key{s.Destination, s.DestinationPort, s.Source, s.SourcePort};
  TTCPIPSocket* socket = layer.FindSocket(ip.Slot, key, kSocketTcp, false);
  // The exact search comes first so that a connection gets its own segments ahead of a listener on
  // the same port.
  if (socket == nullptr) socket = layer.FindSocket(ip.Slot, key, kSocketTcp, true);
  if (auto* tcp = dynamic_cast<TTCPSocket*>(socket)) {
    tcp->SegmentArrives(s, payload);
    return;
  }
  // A reset is never answered with a reset, or two ends could go on answering each other.
  if (s.Has(kTcpRst)) return;
  TTcpSegment r;
  r.Source = s.Destination;
  r.SourcePort = s.DestinationPort;
  r.Destination = s.Source;
  r.DestinationPort = s.SourcePort;
  // The reset must look valid to the sender. If it sent an acknowledgement, that number becomes
  // the sequence; otherwise the reset acknowledges what arrived, so a bare SYN with sequence 5000
  // is answered with 5001.
  if (s.Has(kTcpAck)) {
    r.Sequence = s.Acknowledgement;
    r.Flags = kTcpRst;
  } else {
    r.Acknowledgement = s.Sequence + s.DataLength + (s.Has(kTcpSyn) ? 1 : 0);
    r.Flags = kTcpRst | kTcpAck;
  }
  SendTcpSegment(layer, ip.Slot, r, nullptr, true, nullptr, nullptr);
}
