// The ZGP link codec: one UDP datagram carries one display packet of the graphic panel exactly as
// kit/panel/display.h lays it out (kind, sequence number, acknowledged number, data length, data), nothing
// around it; an acknowledgement-only frame is the 5-byte header with length 0. Free of nodes; the transmit
// ring is a fixed array of 800 packet slots that refuses a packet when it is full.
//
//   TZgpHeader h;
//   if (ParseZgpHeader(datagram, h) && h.Sequence != last_received) ...
//   ring.Push(packet);                     // false when 800 packets wait already
//   TPanelPacket& next = ring.Front();  ring.Pop();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kit/panel/display.h"

inline constexpr uint16_t kZgpRingSlots = 800;
// Repeats: a packet is sent at most this many times; the delays in seconds.
inline constexpr uint8_t kZgpMaxSends = 10;
inline constexpr int32_t kZgpRepeatSecs = 5;
inline constexpr int32_t kZgpUploadHeaderSecs = 10;
inline constexpr uint32_t kZgpTransmitCapacity = 1408;
// Bytes of a frame shown in a trace line.
inline constexpr size_t kZgpTraceBytes = 255;

struct TZgpHeader {
  uint8_t Kind = 0;
  uint8_t Sequence = 0;
  uint8_t Ack = 0;
  uint16_t Length = 0;
};

// The header of a datagram; false when it is shorter than 5 bytes.
bool ParseZgpHeader(std::span<const uint8_t> datagram, TZgpHeader& out);
// The 5 + data length bytes of a packet that go on the wire (the length capped at the packet's room).
std::span<const uint8_t> ZgpWireBytes(const TPanelPacket& packet);
// An acknowledgement-only frame: 0, own sequence number, acknowledged number, length 0.
std::array<uint8_t, kPanelHeaderSize> ZgpAckFrame(uint8_t sequence, uint8_t ack);
// Whether the packet is the header chunk of an application file upload (data length 46, first byte 33):
// the panel is given longer to answer it.
bool ZgpIsUploadHeader(const TPanelPacket& packet);
// The trace text of a frame: its first 255 bytes in hexadecimal with "|" between them, cut at 255
// characters.
std::string ZgpTraceText(std::span<const uint8_t> frame);

// The ring of packets waiting to be sent, in order, the one on its way included (it leaves the ring once
// the panel acknowledged it, so that nothing queued meanwhile can overwrite what may be repeated); nothing
// is allocated per packet.
class TZgpRing {
 public:
  TZgpRing();
  // Copies the packet in; false (nothing changed) when the ring is full.
  bool Push(const TPanelPacket& packet);
  bool Empty() const { return count_ == 0; }
  uint16_t Count() const { return count_; }
  uint16_t Room() const { return kZgpRingSlots - count_; }
  // The oldest packet; only while not empty.
  TPanelPacket& Front() { return (*slots_)[read_]; }
  // Drops the oldest packet; nothing when empty.
  void Pop();
  void Clear();

 private:
  std::unique_ptr<std::array<TPanelPacket, kZgpRingSlots>> slots_;
  uint16_t write_ = 0;
  uint16_t read_ = 0;
  uint16_t count_ = 0;
};
