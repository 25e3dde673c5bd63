/*
 * Reads and builds the bytes of panel packets and keeps waiting packets in a ring. Two-byte
 * lengths are joined low byte first, whatever the machine's own order. The ring stores a count
 * beside its two positions, because equal positions occur both when it is empty and when it is
 * full.
 */
#include "net/zgp/frames.h"

#include <algorithm>
#include <string_view>

#include "kernel/encodings.h"

bool ParseZgpHeader(std::span<const uint8_t> datagram, TZgpHeader& out) {
  if (datagram.size() < kPanelHeaderSize) return false;
  out.Kind = datagram[kPanelKindAt];
  out.Sequence = datagram[kPanelSequenceAt];
  out.Ack = datagram[kPanelAckAt];
  // Bytes 0x2E, 0x01 give 302. This is the length as sent; it is not compared with the datagram's
  // size.
  out.Length = static_cast<uint16_t>(datagram[kPanelLengthAt] | datagram[kPanelLengthAt + 1] << 8);
  return true;
}

std::span<const uint8_t> ZgpWireBytes(const TPanelPacket& packet) {
  size_t n = packet[kPanelLengthAt] | packet[kPanelLengthAt + 1] << 8;
  // The span points into the packet, so it is valid only while the packet stays in place.
  return {packet.data(), kPanelHeaderSize + std::min<size_t>(n, kPanelDataMax)};
}

std::array<uint8_t, kPanelHeaderSize> ZgpAckFrame(uint8_t sequence, uint8_t ack) {
  return {0, sequence, ack, 0, 0};
}

bool ZgpIsUploadHeader(const TPanelPacket& packet) {
  constexpr uint16_t kHeaderChunkLength = 46;
  uint16_t n = static_cast<uint16_t>(packet[kPanelLengthAt] | packet[kPanelLengthAt + 1] << 8);
  return n == kHeaderChunkLength && packet[kPanelHeaderSize] == kPanelCmdUploadFile;
}

std::string ZgpTraceText(std::span<const uint8_t> frame) {
  std::string_view bytes(reinterpret_cast<const char*>(frame.data()), std::min(frame.size(), kZgpTraceBytes));
  std::string text = StrToHex(bytes, true);
  // At three characters a byte, separator included, the cut leaves 85 bytes visible.
  if (text.size() > kZgpTraceBytes) text.resize(kZgpTraceBytes);
  return text;
}

TZgpRing::TZgpRing() : slots_(std::make_unique<std::array<TPanelPacket, kZgpRingSlots>>()) {}

bool TZgpRing::Push(const TPanelPacket& packet) {
  if (count_ == kZgpRingSlots) return false;
  (*slots_)[write_] = packet;
  // Slot 799 is followed by slot 0.
  write_ = static_cast<uint16_t>((write_ + 1) % kZgpRingSlots);
  ++count_;
  return true;
}

void TZgpRing::Pop() {
  if (count_ == 0) return;
  // The slot's bytes remain until a later Push reaches it.
  read_ = static_cast<uint16_t>((read_ + 1) % kZgpRingSlots);
  --count_;
}

void TZgpRing::Clear() {
  write_ = read_ = count_ = 0;
}
