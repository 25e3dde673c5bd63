// The tele-information reader's hot path beside its anchor: a historic frame of 30 groups cut out of the
// stream in 7-byte receptions and checked group by group, and that frame applied to a meter site with 30
// variables, against the kernel's CRC-16 over the same bytes (the cost of touching every byte once).
#include <benchmark/benchmark.h>

#include <string>

#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/decode.h"
#include "fieldbus/meters/frames.h"
#include "fieldbus/meters/site.h"
#include "kernel/buffer.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace {

std::string Group(const std::string& label, const std::string& data) {
  const std::string covered = label + " " + data;
  return "\n" + covered + " " + meters::TicChecksum(covered) + "\r";
}

// ICE-2Q labels 0..29 with a 9-digit value each.
std::string Frame() {
  std::string f = "\x02";
  for (int i = 0; i < 30; ++i) f += Group(meters::CatalogueEntry(4, i)->Label, "0001234" + std::to_string(10 + i));
  return f + "\x03";
}

void BmTicAnchorCrc16(benchmark::State& state) {
  const std::string frame = Frame();
  TBuffer buffer;
  for (auto _ : state) {
    buffer.Reset();
    buffer.Append(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()));
    buffer.AppendCRC16(false);
    benchmark::DoNotOptimize(buffer.CheckCRC16(false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}

void BmTicCutAndCheck(benchmark::State& state) {
  const std::string frame = Frame();
  std::string accumulated;
  size_t search = 0;
  meters::TTicGroup group;
  for (auto _ : state) {
    for (size_t at = 0; at < frame.size(); at += 7) {
      if (!meters::ExtractTicFrame(std::string_view(frame).substr(at, 7), accumulated, search)) continue;
      const std::string cut = meters::CutTicFrame(accumulated);
      std::string_view rest = std::string_view(cut).substr(1, cut.size() - 2);
      int good = 0;
      while (meters::NextTicGroup(rest, group, false)) good += group.Valid ? 1 : 0;
      benchmark::DoNotOptimize(good);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}

void BmTicDecodeIntoSite(benchmark::State& state) {
  TResourceRig rig;
  auto* site = static_cast<TNodRessIEEuridisXXX*>(rig.Add(ClassTNodRessIECptEuridisTIC, "M"));
  site->SetChildValue(kMeterEKind, Long(4));
  for (int i = 0; i < 30; ++i) site->SetCatalogueVariable(i, false);
  const std::string frame = Frame();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeTicFrame(site, frame));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
}

}  // namespace

BENCHMARK(BmTicAnchorCrc16);
BENCHMARK(BmTicCutAndCheck);
BENCHMARK(BmTicDecodeIntoSite);
