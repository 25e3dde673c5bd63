// Protocol 37 "ZGP_IP": the link to one graphic panel over UDP. The session owns the panel's display
// (kit/panel/display.h), queues every packet the pages build in a ring of 800 slots, sends one at a time
// with its own sequence number and the last number received from the panel, waits for the panel's
// acknowledgement, repeats every 5 s (10 s after the header chunk of an application file upload) and
// closes with 15 "End Tenta" after ten unanswered transmissions. Packets from the panel are acknowledged
// (in the next data packet, or alone once the ring is empty), taken apart into events, and radio
// telegrams the panel received are handed on through ZgpHooks.RadioTelegram.
//
// Only datagrams from the connection's peer count: a customer connection's circuit is bound to the
// panel's address; on a server connection the first sender becomes the peer and datagrams from any other
// address or port are dropped. An upload larger than the ring is fed into it as it drains; any other
// packet that finds the ring full is dropped (and traced).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "kernel/hook.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"
#include "net/zgp/frames.h"

// The radio relay: the session and the 14 bytes of a radio telegram frame the panel received. The radio
// network's owner installs it (it finds the radio site linked to the session's connection).
struct TZgpHooks {
  THook<void(TNetSocket& session, std::span<const uint8_t> frame)> RadioTelegram;
};
extern TZgpHooks ZgpHooks;

class TMessagerieZGP : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieZGP";
  static uint16_t GetConnexionFlags() { return kCnxFlagUdpForced; }
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TMessagerieZGP_IP : public TMessagerieZGP {
 public:
  using TMessagerieZGP::TMessagerieZGP;
  static constexpr const char* kClassName = "TMessagerieZGP_IP";
  static void GetInfo(TProtocolInfo& out);
};

class TSocketZGP : public TSocketMono {
 public:
  explicit TSocketZGP(const TConnectionRecord& record);
  ~TSocketZGP() override;
  void Event(uint8_t kind) override;
  uint8_t Receive(TBuffer& buffer) override;

  // The display's send callback: the packet joins the ring (dropped when the ring is full).
  void Enqueue(const TPanelPacket& packet);
  // Room left in the ring (the display's room callback).
  uint32_t RingRoom() const { return ring_.Room(); }

  TZUIDisplaySender* Display() const { return display_.get(); }
  uint8_t OwnSequence() const { return own_sequence_; }
  uint8_t LastAck() const { return last_ack_; }
  uint8_t LastReceived() const { return last_received_; }
  uint8_t RepeatCount() const { return repeats_; }
  bool AckOwed() const { return ack_owed_; }
  uint16_t Queued() const { return ring_.Count(); }
  uint32_t Dropped() const { return dropped_; }
  int32_t LastDataTime() const { return last_data_time_; }

 private:
  // Answers false when the session closed.
  bool Tick();
  void SendFront(bool repeat);
  void SendFrame(std::span<const uint8_t> frame, const char* label);
  // Whether a datagram comes from the connection's peer (see the header comment).
  bool FromPeer();

  std::unique_ptr<TBuffer> transmit_;
  std::unique_ptr<TZUIDisplaySender> display_;
  TZgpRing ring_;
  bool in_flight_ = false;  // the ring's front was sent and is not acknowledged yet
  int32_t last_data_time_ = 0;
  uint8_t own_sequence_ = 0;
  uint8_t last_ack_ = 0;
  uint8_t last_received_ = 0;
  bool ack_owed_ = false;
  uint8_t repeats_ = 0;
  int32_t deadline_ = 0;
  uint32_t dropped_ = 0;
  bool have_peer_ = false;
  uint32_t peer_address_ = 0;
  uint16_t peer_port_ = 0;
};
