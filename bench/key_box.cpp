// The key box: FindKey of the last key among 10,000 and 50,000 (what a reader does for every badge it is
// shown: a scan over the slots in use), a code that is not there (the scan runs to the end), and the key
// file of 10,000 keys written and read back into an empty box (what every save and load of the application
// file does). Anchor in the same run: one look-up of the same code in a std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "kernel/buffer.h"
#include "services/access/key_box.h"

namespace {

std::string BenchKeyCode(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", 0x10000000u + static_cast<unsigned>(i) * 7919u);
  return text;
}

void FillBox(TEKeyBox& box, int keys) {
  for (int i = 0; i < keys; ++i) {
    TEKeyRec* key = box.AddKey(BenchKeyCode(i), kKeyKindWiegand, false);
    key->KeyStatus = kKeyEnabled;
    key->Label.Set("Badge " + std::to_string(i));
    AttribSetInclude(key->Groups, i % 100, true);
  }
}

void BmFindLastKey(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  TEKeyBox box(TEKeyBox::kCapacity);
  FillBox(box, keys);
  const std::string last = BenchKeyCode(keys - 1);
  for (auto _ : state) benchmark::DoNotOptimize(box.FindKey(last, true, kKeyKindWiegand));
  state.SetLabel(std::to_string(keys) + " keys, the last one");
}
BENCHMARK(BmFindLastKey)->Arg(10000)->Arg(50000);

void BmFindMissingKey(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  TEKeyBox box(TEKeyBox::kCapacity);
  FillBox(box, keys);
  for (auto _ : state) benchmark::DoNotOptimize(box.FindKey("FFFFFFFFFF", true, kKeyKindWiegand));
  state.SetLabel(std::to_string(keys) + " keys, none matches");
}
BENCHMARK(BmFindMissingKey)->Arg(10000)->Arg(50000);

void BmMapAnchor(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < 50000; ++i) map[BenchKeyCode(i)] = i;
  const std::string last = BenchKeyCode(49999);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(last));
  state.SetLabel("anchor: unordered_map of 50,000 codes");
}
BENCHMARK(BmMapAnchor);

void BmExportKeys(benchmark::State& state) {
  TEKeyBox box(TEKeyBox::kCapacity);
  FillBox(box, 10000);
  TBuffer file;
  for (auto _ : state) {
    box.WriteKeyFile(false, &file, false, true);
    benchmark::DoNotOptimize(file.Size());
  }
  state.SetLabel("10,000 keys, txt");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.Size());
}
BENCHMARK(BmExportKeys)->Unit(benchmark::kMillisecond);

void BmImportKeys(benchmark::State& state) {
  TEKeyBox source(TEKeyBox::kCapacity);
  FillBox(source, 10000);
  TBuffer file;
  source.WriteKeyFile(false, &file, false, true);
  for (auto _ : state) {
    state.PauseTiming();
    TEKeyBox box(TEKeyBox::kCapacity);
    state.ResumeTiming();
    box.ReadKeyFile(&file, false);
    benchmark::DoNotOptimize(box.Count());
  }
  state.SetLabel("10,000 keys into an empty box, txt");
}
BENCHMARK(BmImportKeys)->Unit(benchmark::kMillisecond);

}  // namespace
