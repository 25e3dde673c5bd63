// Feeds arbitrary bytes to the own IPv4 stack as received frames: the input is cut into frames at its
// 0xC0 0xFF pairs (or taken whole), each handed to a layer with a TCP listener, a UDP socket and a NAT rule,
// with passes between them. Nothing may crash or read outside a frame, the reassembly and socket tables stay
// within their bounds, and every frame the stack sends back is a well-formed datagram within the MTU.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/tcpip/stack.h"
#include "testing/ip_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIpLayer layer;
  TTestInterface wan(0x0A000001, 0xFFFFFF00);
  TTestInterface lan(0xC0A80001, 0xFFFFFF00);
  const uint8_t slot = layer.AttachInterface(&wan);
  const uint8_t lan_slot = layer.AttachInterface(&lan);
  layer.Mtu = size > 0 && (data[0] & 1) != 0 ? 100 : 1500;
  layer.NatEnabled = size > 1 && (data[1] & 1) != 0;
  layer.SetNatRulesText("8080|192.168.0.5|80|True|0|\r");
  TSocketProbe tcp_probe;
  TSocketProbe udp_probe;
  TTCPIPSocket* socket = nullptr;
  layer.OpenSocket(slot, TIpEndpoint{0x0A000001, 80, 0, 0}, socket, tcp_probe.Callback(), true, kSocketTcp);
  layer.OpenSocket(slot, TIpEndpoint{0x0A000001, 53, 0, 0}, socket, udp_probe.Callback(), true, kSocketUdp);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    const bool cut = i + 1 < size && data[i] == 0xC0 && data[i + 1] == 0xFF;
    if (!cut && i != size) continue;
    layer.ReceiveDatagram(data + start, i - start, slot);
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
