/*
 * Carries IP frames between layers under test, or between a layer and the system's TUN device, and
 * builds frames by hand. Frames leave a layer through TakeFrame and enter one through
 * ReceiveDatagram, so tests can count, drop or reorder them on the way. The TCP and UDP builders
 * write their segment first and wrap it with IpFrame; Fragment cuts a finished datagram into
 * several. Nothing moves by itself: a test has to keep calling CrossSlots, Round or Poll.
 */
#include "testing/ip_links.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/net_text.h"

std::vector<TFrame> TakeFrames(TIpLayer& layer, uint8_t slot) {
  std::vector<TFrame> frames;
  TFrame buffer(static_cast<size_t>(layer.Mtu) + 64);
  while (size_t n = layer.TakeFrame(slot, buffer.data()))
    frames.emplace_back(buffer.begin(), buffer.begin() + n);
  return frames;
}

int CrossSlots(TIpLayer& layer, uint8_t a, uint8_t b) {
  int moved = 0;
  // Slot b is drained after it has received the frames of a, so answers it queues at once cross in
  // the same call; those of a wait for the next one.
  for (int side = 0; side < 2; ++side)
    for (TFrame& frame : TakeFrames(layer, side == 0 ? a : b)) {
      ++moved;
      layer.ReceiveDatagram(frame.data(), frame.size(), side == 0 ? b : a);
    }
  return moved;
}

int TIpWire::Round() {
  a_.Pass();
  b_.Pass();
  int moved = 0;
  for (int side = 0; side < 2; ++side) {
    TIpLayer& from = side == 0 ? a_ : b_;
    TIpLayer& to = side == 0 ? b_ : a_;
    for (TFrame& frame : TakeFrames(from, side == 0 ? slot_a_ : slot_b_)) {
      ++moved;
      // A frame the hook rejects is lost on the wire but still counts as moved.
      if (Hook && !Hook(frame, side == 0)) continue;
      to.ReceiveDatagram(frame.data(), frame.size(), side == 0 ? slot_b_ : slot_a_);
    }
  }
  Moved += static_cast<uint64_t>(moved);
  return moved;
}

bool TIpWire::RunUntil(const std::function<bool()>& done, int max_rounds) {
  for (int i = 0; i < max_rounds; ++i) {
    if (done()) return true;
    Round();
  }
  // The condition is tested once more after the last round, so even max_rounds 0 tests it once.
  return done();
}

TFrame IpFrame(uint32_t source, uint32_t destination, uint8_t protocol_code, const TFrame& payload,
               uint16_t identification, uint32_t offset, bool more, uint8_t ttl) {
  TFrame frame(kIpHeaderSize + payload.size());
  TIpHeader h;
  h.Identification = identification;
  h.FragmentOffset = offset;
  h.MoreFragments = more;
  h.TimeToLive = ttl;
  h.Protocol = protocol_code;
  h.Source = source;
  h.Destination = destination;
  WriteIpHeader(frame.data(), h, static_cast<uint16_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), frame.begin() + kIpHeaderSize);
  return frame;
}

TFrame TcpFrame(const TTcpSegment& segment, const TFrame& data) {
  TFrame tcp(TcpHeaderLengthFor(segment.Flags) + data.size());
  WriteTcpSegment(tcp.data(), segment, 1460, data.data(), static_cast<uint32_t>(data.size()));
  return IpFrame(segment.Source, segment.Destination, kIpCodeTcp, tcp);
}

TFrame UdpFrame(uint32_t source, uint16_t source_port, uint32_t destination, uint16_t destination_port,
                const TFrame& data) {
  TUdpDatagram d;
  d.Source = source;
  d.SourcePort = source_port;
  d.Destination = destination;
  d.DestinationPort = destination_port;
  d.DataLength = static_cast<uint32_t>(data.size());
  TFrame udp(8 + data.size());
  WriteUdpDatagram(udp.data(), d, data.data());
  return IpFrame(source, destination, kIpCodeUdp, udp);
}

// Takes a whole datagram: offsets are counted from 0 and the input's own fragment offset is not
// carried over. A header that does not parse gives no pieces.
std::vector<TFrame> Fragment(const TFrame& datagram, int mtu) {
  TIpHeader h;
  std::vector<TFrame> pieces;
  if (!ParseIpHeader(datagram.data(), datagram.size(), h)) return pieces;
  // Fragment offsets are in units of 8 bytes, so the data of a piece is rounded down to a multiple
  // of 8. An mtu of 576 leaves 556, hence 552: 1000 bytes become 552 at offset 0 and 448 at offset
  // 552, the last without the more flag. The mtu must be at least 28 for the loop to advance.
  const size_t largest = static_cast<size_t>(mtu - 20) / 8 * 8;
  const size_t data = h.DataLength;
  // A datagram without data still gives one piece, a bare header.
  for (size_t at = 0; at < data || (data == 0 && pieces.empty()); at += largest) {
    const size_t n = std::min(largest, data - at);
    TFrame piece(datagram.begin() + h.HeaderLength + static_cast<long>(at),
                 datagram.begin() + h.HeaderLength + static_cast<long>(at + n));
    pieces.push_back(IpFrame(h.Source, h.Destination, h.Protocol, piece, h.Identification,
                             static_cast<uint32_t>(at), at + n < data, h.TimeToLive));
    if (data == 0) break;
  }
  return pieces;
}

void TSocketProbe::OnEvent(TTCPIPSocket* socket, uint8_t kind) {
  if (kind < 7) ++Notices[kind];
  if (kind == kSocketCreated) Socket = socket;
  if (kind == kSocketDataIn && ReadAll && socket->RxBuffer() != nullptr) {
    Received.append(socket->RxBuffer()->View());
    socket->RxBuffer()->Clear();
  }
  if (kind == kSocketReleased || kind == kSocketDestroyed) {
    // A release keeps the pointer, since the socket object still exists; only its destruction
    // clears it.
    if (Socket == socket && kind == kSocketDestroyed) Socket = nullptr;
  }
}

TTunLink::TTunLink(const std::string& name) {
  // Without O_NONBLOCK the read loop in Poll would block once the device is drained instead of
  // ending.
  fd_ = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
    return;
  }
  ifreq request{};
  // IFF_NO_PI leaves out the packet information prefix, so each read or write starts directly with
  // the IP header.
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd_, TUNSETIFF, &request) < 0) {
    error_ = std::string("TUNSETIFF refused: ") + std::strerror(errno);
    close(fd_);
    fd_ = -1;
  }
}

TTunLink::~TTunLink() {
  if (fd_ >= 0) close(fd_);
}

int TTunLink::Poll() {
  if (fd_ < 0 || layer_ == nullptr) return 0;
  int moved = 0;
  std::vector<TFrame> batch;
  uint8_t frame[65536];
  for (;;) {
    const ssize_t n = read(fd_, frame, sizeof frame);
    if (n <= 0) break;
    batch.emplace_back(frame, frame + n);
  }
  // The device is drained before anything is delivered, because only a complete batch can be
  // turned round.
  if (Reverse) std::reverse(batch.begin(), batch.end());
  for (const TFrame& f : batch) layer_->ReceiveDatagram(f.data(), f.size(), slot_);
  moved += static_cast<int>(batch.size());
  while (size_t n = layer_->TakeFrame(slot_, frame)) {
    Tap.emplace_back(frame, frame + n);
    // At 4097 frames the oldest 2048 go, leaving the latest 2049.
    if (Tap.size() > 4096) Tap.erase(Tap.begin(), Tap.begin() + 2048);
    if (write(fd_, frame, n) < 0) break;
    ++moved;
  }
  return moved;
}
