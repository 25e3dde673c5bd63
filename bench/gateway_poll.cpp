// The bus gateway's poll and reply beside their anchor: ten slot modules of seven channels each (a request
// record and a reply record of 5 bytes a channel, as the seven-input cards have), each normal poll built by
// BuildPoll under the 247-byte rule (six modules fit, the next poll carries the other four) and its reply
// read by ParseReply, which hands every module its entry. The anchor is the kernel's CRC-16 over the same
// request and reply bytes (the cost of touching every byte once). The figure is polls (built and answered)
// per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace {

constexpr int kChannels = 7;
constexpr uint8_t kRequestLength = 2 + 5 * kChannels;
constexpr uint8_t kReplyLength = 3 + 5 * kChannels;

// A seven-channel card: each channel's state goes out as a 5-byte record and comes back as one.
class TBenchKedaIO7 : public TNodRessKEDA {
 public:
  const TNodClass& Class() const override;
  void BuildRequest(std::span<uint8_t> entry, uint16_t room) override {
    (void)room;
    entry[0] = kRequestLength;
    entry[1] = kKedaCmdData;
    for (int c = 0; c < kChannels; ++c) {
      const size_t at = 2 + 5 * static_cast<size_t>(c);
      entry[at] = static_cast<uint8_t>(Inputs[c] & 1);
      for (size_t i = 1; i < 5; ++i) entry[at + i] = static_cast<uint8_t>(Inputs[c] >> (8 * (i - 1)));
    }
  }
  bool ParseReply(std::span<uint8_t> entry) override {
    if (entry.size() < kReplyLength || entry[0] != kReplyLength) return false;
    for (int c = 0; c < kChannels; ++c) {
      const size_t at = 3 + 5 * static_cast<size_t>(c);
      Inputs[c] = static_cast<uint32_t>(entry[at + 1]) | (static_cast<uint32_t>(entry[at + 2]) << 8) |
                  (static_cast<uint32_t>(entry[at + 3]) << 16) | (static_cast<uint32_t>(entry[at + 4]) << 24);
    }
    return true;
  }
  std::array<uint32_t, kChannels> Inputs{};
};
ORVO_NOD_CLASS_DEFINE(TBenchKedaIO7, TNodRessKEDA, NodInfoDefault(kKindBoolean, 0));

struct TScene {
  TResourceRig Rig;
  TNodRessKEDA507* Gateway = nullptr;
  // The replies to the two polls of a round: slots 1..6, then 7..10.
  std::array<std::vector<uint8_t>, 2> Replies;

  TScene() {
    Rig.RunSeconds(4);
    auto* folder = static_cast<TNodRessHalvoBusFolder*>(Rig.Add(ClassTNodRessHalvoBusFolder, "BUS"));
    Gateway =
        dynamic_cast<TNodRessKEDA507*>(folder->AddOrUpdateSite(halvobus::DescriptorFromKind(52, 0x00520001)));
    SetAsBoolean(*Gateway, false);
    for (int s = 1; s <= 10; ++s) {
      auto* m =
          static_cast<TNodRessKEDA*>(Rig.Add(ClassTBenchKedaIO7, "KEDA" + IntToZeroFilled(s, 2), Gateway));
      m->MarkPresent();
    }
    halvobus::TBusBytes request;
    Gateway->StartRequest(request, halvobus::kCmdPoll);
    Gateway->BuildPoll(request);  // the configuration poll
    Gateway->StartRequest(request, halvobus::kCmdPoll);
    Gateway->BuildPoll(request);  // the own entry and slot 10
    for (int r = 0; r < 2; ++r) {
      std::vector<uint8_t>& reply = Replies[static_cast<size_t>(r)];
      reply = {0x50, 0, 0x00, 0x52, 0x00, 0x01, 0, 6, 0, 1, 4 << 5, 150, 50};
      for (int s = r == 0 ? 1 : 7; s <= (r == 0 ? 6 : 10); ++s) {
        reply.push_back(static_cast<uint8_t>(s));
        reply.push_back(kReplyLength);
        reply.push_back(0);
        reply.push_back(4);
        for (int i = 0; i < 5 * kChannels; ++i) reply.push_back(static_cast<uint8_t>(s + i));
      }
      reply[1] = static_cast<uint8_t>(reply.size() - 2);
    }
  }
};

void BmGatewayAnchorCrc16(benchmark::State& state) {
  TScene scene;
  halvobus::TBusBytes request;
  scene.Gateway->StartRequest(request, halvobus::kCmdPoll);
  scene.Gateway->BuildPoll(request);
  int turn = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& reply = scene.Replies[static_cast<size_t>(turn)];
    uint16_t crc = Crc16Update(0xFFFF, request.Bytes.data(), request.Size);
    crc = Crc16Update(crc, reply.data(), reply.size());
    benchmark::DoNotOptimize(crc);
    turn ^= 1;
  }
  state.counters["polls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BmGatewayPollAndReply(benchmark::State& state) {
  TScene scene;
  halvobus::TBusBytes request;
  size_t carried = 0;
  for (auto _ : state) {
    const int turn = scene.Gateway->SlotCursor() == 1 ? 0 : 1;
    scene.Gateway->StartRequest(request, halvobus::kCmdPoll);
    scene.Gateway->BuildPoll(request);
    const std::vector<uint8_t>& reply = scene.Replies[static_cast<size_t>(turn)];
    size_t position = 6;
    scene.Gateway->ParseReply(reply, reply.size(), position);
    carried += request.Size;
  }
  benchmark::DoNotOptimize(carried);
  state.counters["polls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BmGatewayAnchorCrc16);
BENCHMARK(BmGatewayPollAndReply);

}  // namespace
