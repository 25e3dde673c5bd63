// Links for the own IPv4 stack in tests and benchmarks: an interface with an address, a wire joining two
// stacks in the process (with a hook that may drop or change frames), frame builders for a scripted peer,
// and a TUN device that joins a stack to the Linux kernel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/tcpip/stack.h"

using TFrame = std::vector<uint8_t>;

class TTestInterface : public TIpInterface {
 public:
  TTestInterface(uint32_t address, uint32_t mask) : address_(address), mask_(mask) {}
  uint32_t InterfaceAddress() const override { return address_; }
  uint32_t InterfaceMask() const override { return mask_; }
  bool InterfaceUp() const override { return up_; }
  void InterfaceDown() override { ++downs_; }
  void SetUp(bool up) { up_ = up; }
  void SetAddress(uint32_t address) { address_ = address; }
  int Downs() const { return downs_; }

 private:
  uint32_t address_;
  uint32_t mask_;
  bool up_ = true;
  int downs_ = 0;
};

// All frames a stack has for a slot, taken now.
std::vector<TFrame> TakeFrames(TIpLayer& layer, uint8_t slot);
// Two interfaces of one stack joined back to back: every frame waiting on either slot is received on the
// other. Answers the number of frames moved.
int CrossSlots(TIpLayer& layer, uint8_t a, uint8_t b);

// Two stacks joined in the process. Each round passes both layers and moves every frame across; the hook
// sees each frame (from_a tells the direction) and returns false to drop it.
class TIpWire {
 public:
  TIpWire(TIpLayer& a, uint8_t slot_a, TIpLayer& b, uint8_t slot_b)
      : a_(a), b_(b), slot_a_(slot_a), slot_b_(slot_b) {}
  // One round; returns the number of frames moved.
  int Round();
  // Rounds until `done` holds or `max_rounds` ran; returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, int max_rounds);
  std::function<bool(TFrame& frame, bool from_a)> Hook;
  uint64_t Moved = 0;

 private:
  TIpLayer& a_;
  TIpLayer& b_;
  uint8_t slot_a_;
  uint8_t slot_b_;
};

// Frames of a scripted peer.
TFrame IpFrame(uint32_t source, uint32_t destination, uint8_t protocol_code, const TFrame& payload,
               uint16_t identification = 1, uint32_t offset = 0, bool more = false, uint8_t ttl = 64);
TFrame TcpFrame(const TTcpSegment& segment, const TFrame& data = {});
TFrame UdpFrame(uint32_t source, uint16_t source_port, uint32_t destination, uint16_t destination_port,
                const TFrame& data);
// The IP pieces of a frame cut at an MTU, as a sending host would.
std::vector<TFrame> Fragment(const TFrame& datagram, int mtu);

// A socket owner that keeps what arrives and counts the notices.
struct TSocketProbe {
  TTCPIPSocket* Socket = nullptr;
  std::string Received;
  int Notices[7] = {};
  bool ReadAll = true;
  void OnEvent(TTCPIPSocket* socket, uint8_t kind);
  TSocketCallback Callback() { return TSocketCallback::Bind<&TSocketProbe::OnEvent>(this); }
};

// A TUN device (no packet information) joined to a stack's slot: Poll moves every frame both ways.
class TTunLink {
 public:
  // Opens the device; on failure Error() says why.
  explicit TTunLink(const std::string& name);
  ~TTunLink();
  bool Open() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  void Attach(TIpLayer& layer, uint8_t slot) {
    layer_ = &layer;
    slot_ = slot;
  }
  // Moves frames both ways; returns how many.
  int Poll();
  // What the stack sent, kept for the test to look at; frames read in one poll handed over reversed.
  std::vector<TFrame> Tap;
  bool Reverse = false;

 private:
  int fd_ = -1;
  std::string error_;
  TIpLayer* layer_ = nullptr;
  uint8_t slot_ = 0;
};
