// Check values and enciphering of large and small buffers: CRC-32 and AES over a 25 MiB payload (the
// size of a large application file), beside a plain memcpy of the same bytes, and CRC-16 over 256-byte
// frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/aes.h"
#include "kernel/buffer.h"
#include "kernel/checksums.h"

namespace {

constexpr uint32_t kPayload = 25u << 20;

std::vector<uint8_t> Payload(uint32_t size) {
  std::vector<uint8_t> data(size);
  uint32_t seed = 2024;
  for (auto& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return data;
}

void BmMemcpy25MiB(benchmark::State& state) {
  const auto source = Payload(kPayload);
  std::vector<uint8_t> target(kPayload);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kPayload);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload);
}

void BmCrc3225MiB(benchmark::State& state) {
  TBuffer buffer;
  const auto data = Payload(kPayload);
  buffer.Append(data.data(), kPayload);
  for (auto _ : state) benchmark::DoNotOptimize(buffer.CRC32());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload);
}

// TBuffer.Encipher in place: the content is padded once (one block more), then every block is
// enciphered; the measured loop reciphers the same blocks so that the size stays the same.
void BmAesEncipher25MiB(benchmark::State& state) {
  const auto data = Payload(kPayload);
  TBuffer buffer;
  buffer.Append(data.data(), kPayload);
  const uint32_t padded = CipherSize(kPayload);
  buffer.Resize(padded, false);
  for (auto _ : state) {
    AesEncipherBytes(buffer.Data(), kPayload, padded, nullptr, "a pass phrase of 24 char");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload);
}

void BmAesDecipher25MiB(benchmark::State& state) {
  const auto data = Payload(kPayload);
  TBuffer buffer;
  buffer.Append(data.data(), kPayload);
  const uint32_t padded = CipherSize(kPayload);
  buffer.Resize(padded, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(AesDecipherBytes(buffer.Data(), padded, "a pass phrase of 24 char", nullptr));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload);
}

// The whole buffer operation, padding included: encipher then decipher back.
void BmBufferEncipherDecipher25MiB(benchmark::State& state) {
  const auto data = Payload(kPayload);
  TBuffer buffer;
  buffer.Append(data.data(), kPayload);
  for (auto _ : state) {
    buffer.Encipher("phrase", nullptr);
    buffer.Decipher("phrase", nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPayload * 2);
}

void BmCrc16Frames256(benchmark::State& state) {
  const auto data = Payload(256 * 1024);
  TBuffer frame;
  uint32_t offset = 0;
  for (auto _ : state) {
    frame.Reset();
    frame.Append(data.data() + offset, 256);
    frame.AppendCRC16(false);
    benchmark::DoNotOptimize(frame.CheckCRC16(false));
    offset = (offset + 256) % (256 * 1023);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 2);
}

}  // namespace

BENCHMARK(BmMemcpy25MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BmCrc3225MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BmAesEncipher25MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BmAesDecipher25MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BmBufferEncipherDecipher25MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BmCrc16Frames256);
