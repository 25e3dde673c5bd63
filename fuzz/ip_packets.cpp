// Feeds arbitrary bytes to the own IPv4 stack as received frames: the input is cut into frames at its
// 0xC0 0xFF pairs (or taken whole), each handed to a layer with a TCP listener, a UDP socket and a NAT rule,
// with passes between them. With bit 1 of the second byte set, each frame's IP, TCP and UDP checksums are
// made right first, so that mutated frames reach the protocols behind the checks. Nothing may crash or read
// outside a frame, the reassembly and socket tables stay within their bounds, and every frame the stack sends
// back is a well-formed datagram within the MTU.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/net_text.h"
#include "net/tcpip/stack.h"
#include "testing/ip_links.h"

namespace {

void MendChecksums(std::vector<uint8_t>& f) {
  if (f.size() < kIpHeaderSize) return;
  const size_t header = static_cast<size_t>(f[0] & 0x0F) * 4;
  if (header < kIpHeaderSize || header > f.size()) return;
  f[10] = f[11] = 0;
  PutU16BE(f.data() + 10, InternetChecksum(f.data(), header, 0));
  const size_t total = std::min<size_t>(GetU16BE(f.data() + 2), f.size());
  if (total <= header) return;
  const size_t length = total - header;
  const uint8_t code = IpProtocolCode(f[9]);
  const size_t at = code == kIpCodeTcp ? 16 : code == kIpCodeUdp ? 6 : 2;
  if (length < at + 2) return;
  uint8_t* p = f.data() + header;
  p[at] = p[at + 1] = 0;
  const uint32_t start = code == kIpCodeIcmp
                             ? 0
                             : PseudoHeaderSum(GetU32BE(f.data() + 12), GetU32BE(f.data() + 16), code,
                                               static_cast<uint16_t>(length));
  PutU16BE(p + at, InternetChecksum(p, length, start));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The interfaces and probes outlive the layer: its end closes the sockets, which tells their probes.
  TTestInterface wan(0x0A000001, 0xFFFFFF00);
  TTestInterface lan(0xC0A80001, 0xFFFFFF00);
  TSocketProbe tcp_probe;
  TSocketProbe udp_probe;
  TIpLayer layer;
  const uint8_t slot = layer.AttachInterface(&wan);
  const uint8_t lan_slot = layer.AttachInterface(&lan);
  layer.Mtu = size > 0 && (data[0] & 1) != 0 ? 100 : 1500;
  layer.NatEnabled = size > 1 && (data[1] & 1) != 0;
  layer.SetNatRulesText("8080|192.168.0.5|80|True|0|\r");
  TTCPIPSocket* socket = nullptr;
  layer.OpenSocket(slot, TIpEndpoint{0x0A000001, 80, 0, 0}, socket, tcp_probe.Callback(), true, kSocketTcp);
  layer.OpenSocket(slot, TIpEndpoint{0x0A000001, 53, 0, 0}, socket, udp_probe.Callback(), true, kSocketUdp);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    const bool cut = i + 1 < size && data[i] == 0xC0 && data[i + 1] == 0xFF;
    if (!cut && i != size) continue;
    std::vector<uint8_t> frame(data + start, data + i);
    if (size > 1 && (data[1] & 2) != 0) MendChecksums(frame);
    layer.ReceiveDatagram(frame.data(), frame.size(), slot);
    layer.Pass();
    for (uint8_t s : {slot, lan_slot}) {
      for (const TFrame& frame : TakeFrames(layer, s)) {
        TIpHeader h;
        if (frame.size() > static_cast<size_t>(layer.Mtu) || !ParseIpHeader(frame.data(), frame.size(), h)) {
          std::abort();
        }
      }
    }
    start = i + 2;
    ++i;
  }
  int held = 0;
  for (TObjQueue* q = layer.RxHead(); q != nullptr; q = q->Next()) ++held;
  if (held > TIpLayer::kMaxReassemblies) std::abort();
  return 0;
}
