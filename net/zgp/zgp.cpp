/*
 * Runs a send-and-wait link to a panel: packets the display builds land in a ring through Enqueue,
 * and each tick decides whether the front packet may leave, must be repeated or is finished.
 * Receive does no sending; it records what arrived in last_ack_, last_received_ and ack_owed_, and
 * Tick acts on those fields later. The start event has to come first, because it creates the
 * display and the transmit buffer.
 */
#include "net/zgp/zgp.h"

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"

constinit TZgpHooks ZgpHooks;

namespace {
TProtocolRegistration ZgpRegistration{MessagerieClassOf<TMessagerieZGP_IP>()};
}  // namespace

void TMessagerieZGP_IP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("ZGP_IP", kProtocolZgpIp, &SocketClassOf<TSocketZGP>, out);
}

// =========================================================================================================
// TSocketZGP

TSocketZGP::TSocketZGP(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketZGP::~TSocketZGP() = default;

void TSocketZGP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      ring_.Clear();
      in_flight_ = false;
      own_sequence_ = 0;
      repeats_ = 0;
      transmit_ = std::make_unique<TBuffer>(kZgpTransmitCapacity, kZgpTransmitCapacity);
      display_ = std::make_unique<TZUIDisplaySender>(kPanelWidth, kPanelHeight);
      // Both callbacks lead back into this session, which owns the display and drops it at the
      // stop event, so the display cannot call a session that is gone.
      display_->SetSendCallback(TPanelSendCallback::Bind<&TSocketZGP::Enqueue>(this));
      display_->SetRoomCallback(TPanelRoomCallback::Bind<&TSocketZGP::RingRoom>(this));
      return;
    case kTeleEventTick:
      if (Tick()) NotifyConnexion(kSockProtocolEvent);
      return;
    case kTeleEventStop:
      transmit_.reset();
      display_.reset();
      return;
    default:
      return;
  }
}

void TSocketZGP::Enqueue(const TPanelPacket& packet) {
  if (ring_.Push(packet)) return;
  ++dropped_;
  if (TraceWanted()) Log(kTraceError, "## ring full: " + ZgpTraceText(ZgpWireBytes(packet)));
}

bool TSocketZGP::Tick() {
  if (display_ == nullptr || transmit_ == nullptr) {
    Close(kResultErrorMedia);
    return false;
  }
  if (last_ack_ == own_sequence_ || repeats_ >= kZgpMaxSends) {
    // The link is free: what was on its way is acknowledged (or was an acknowledgement alone).
    transmit_->Reset();
    // The front stays in the ring until now so that it could be repeated. in_flight_ keeps an
    // acknowledgement sent alone, which has no ring slot, from popping a packet that was never
    // sent.
    if (in_flight_) ring_.Pop();
    in_flight_ = false;
    // Runs after the pop, so an upload can use the slot just freed, and before the empty test, so
    // what it queues can leave in this same tick.
    PanelUploadPump(*display_);
    if (ring_.Empty()) {
      if (display_->UploadStatus() == kPanelUploadQueued) display_->SetUploadStatus(kPanelUploadDone);
      if (ack_owed_) {
        ack_owed_ = false;
        ++own_sequence_;
        const auto frame = ZgpAckFrame(own_sequence_, last_received_);
        SendFrame(frame, "ACK= ");
        repeats_ = kZgpMaxSends;  // nothing is awaited for it
      }
    } else {
      ++own_sequence_;
      SendFront(false);
      SecTimerArm(deadline_, ZgpIsUploadHeader(ring_.Front()) ? kZgpUploadHeaderSecs : kZgpRepeatSecs);
      // SendFront wrote last_received_ into the packet, so no separate acknowledgement is needed.
      ack_owed_ = false;
      repeats_ = 0;
    }
  } else if (SecTimerExpired(deadline_)) {
    // The first transmission leaves repeats_ at 0 and each expiry adds one: with a limit of 10
    // there are nine repeats, and the tenth expiry closes the session.
    if (++repeats_ >= kZgpMaxSends) {
      Close(kResultEndTenta);
      return false;
    }
    SendFront(true);
    SecTimerArm(deadline_, kZgpRepeatSecs);
  }
  return true;
}

void TSocketZGP::SendFront(bool repeat) {
  TPanelPacket& p = ring_.Front();
  // Stamped into the ring slot at each send: a repeat keeps its sequence number but carries the
  // newest acknowledgement.
  p[kPanelSequenceAt] = own_sequence_;
  p[kPanelAckAt] = last_received_;
  in_flight_ = true;
  if (!repeat) {
    SendFrame(ZgpWireBytes(p), "SEND= ");
    return;
  }
  const std::string label = "REPEAT(" + IntToStr(repeats_) + ")= ";
  SendFrame(ZgpWireBytes(p), label.c_str());
}

void TSocketZGP::SendFrame(std::span<const uint8_t> frame, const char* label) {
  transmit_->Reset();
  transmit_->Append(frame.data(), static_cast<uint32_t>(frame.size()));
  if (TraceWanted()) Log(kTraceTx, label + ZgpTraceText(frame));
  if (GetMessagerie() != nullptr) GetMessagerie()->Send(*transmit_);
}

bool TSocketZGP::FromPeer() {
  if (Record().Kind() == kCnxKindCustomer) return true;  // the circuit is bound to the panel's address
  auto* ip = dynamic_cast<TCvIP*>(GetCv());
  if (ip == nullptr) return true;
  const TIpEndpoint& e = ip->Endpoints();
  // Receive makes this test last, so a datagram whose header does not parse never becomes the
  // peer.
  if (!have_peer_) {
    have_peer_ = true;
    peer_address_ = e.PeerAddress;
    peer_port_ = e.PeerPort;
  }
  return e.PeerAddress == peer_address_ && e.PeerPort == peer_port_;
}

uint8_t TSocketZGP::Receive(TBuffer& buffer) {
  std::span<const uint8_t> datagram(buffer.Data(), buffer.Size());
  TZgpHeader h;
  if (display_ == nullptr || !ParseZgpHeader(datagram, h) || !FromPeer()) {
    buffer.Reset();
    return kResultOk;
  }
  if (TraceWanted()) Log(kTraceRx, ZgpTraceText(datagram));
  if (h.Length > kPanelDataMax || h.Length > datagram.size() - kPanelHeaderSize) {
    // A frame whose length its datagram does not hold is refused whole.
    if (TraceWanted()) Log(kTraceError, "## bad length " + IntToStr(h.Length));
    buffer.Reset();
    return kResultOk;
  }
  last_ack_ = h.Ack;
  // The acknowledgement above counts even in a repeated packet, but data under a number already
  // recorded does not reach the display twice.
  if (h.Sequence != last_received_) {
    last_received_ = h.Sequence;
    // A packet without data earns no acknowledgement; otherwise two bare acknowledgements could
    // answer each other endlessly.
    if (h.Length > 0) {
      ack_owed_ = true;
      display_->Flush(datagram);
      last_data_time_ = GetUptime();
      std::array<uint8_t, kPanelRadioFrameSize> frame;
      if (PanelTakeTelegram(frame, *display_)) ZgpHooks.RadioTelegram(*this, frame);
    }
  }
  buffer.Reset();
  return kResultOk;
}
