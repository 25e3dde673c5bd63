// Kernel core hot paths beside the standard library: byte-buffer appends of page-sized pieces, integer and
// float texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/conversions.h"

namespace {

// Pieces of 10 to 50 bytes, as a page is built from tags, texts and attributes.
const std::vector<std::string>& Pieces() {
  // Built once, from a fixed seed, so each page benchmark appends the same pieces in the same
  // order.
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> v;
    uint32_t seed = 12345;
    for (int i = 0; i < 256; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The remainder is 0 to 40, hence lengths of 10 to 50. The first step gives seed 3554416254,
      // whose upper half is 54236; modulo 41 that is 34, so the first piece is 44 times 'a'.
      v.emplace_back(10 + (seed >> 16) % 41, static_cast<char>('a' + i % 26));
    }
    return v;
  }();
  return pieces;
}

constexpr int kPiecesPerPage = 2000;  // about 60 KB a page

void BmPageBuildTBuffer(benchmark::State& state) {
  const auto& pieces = Pieces();
  TBuffer page(4096, 16384);
  for (auto _ : state) {
    page.Reset();  // storage kept between requests
    // The mask wraps the index over the 256 pieces: 2000 appends are seven full rounds and 208
    // more.
    for (int i = 0; i < kPiecesPerPage; ++i) page.AppendStr(pieces[i & 255]);
    benchmark::DoNotOptimize(page.Data());
  }
  // Every iteration builds the same page, so the size left by the last one stands for all of them.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.Size());
}
BENCHMARK(BmPageBuildTBuffer);

void BmPageBuildStdString(benchmark::State& state) {
  const auto& pieces = Pieces();
  std::string page;
  page.reserve(4096);
  for (auto _ : state) {
    page.clear();  // capacity kept between requests
    for (int i = 0; i < kPiecesPerPage; ++i) page.append(pieces[i & 255]);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BmPageBuildStdString);

// A fresh buffer per page: the growth policy and the hooks in the measurement.
void BmPageBuildFreshTBuffer(benchmark::State& state) {
  const auto& pieces = Pieces();
  for (auto _ : state) {
    TBuffer page(4096, 16384);
    for (int i = 0; i < kPiecesPerPage; ++i) page.AppendStr(pieces[i & 255]);
    benchmark::DoNotOptimize(page.Data());
  }
}
BENCHMARK(BmPageBuildFreshTBuffer);

void BmPageBuildFreshStdString(benchmark::State& state) {
  const auto& pieces = Pieces();
  for (auto _ : state) {
    std::string page;
    // Repeated for every page, so growing from 4096 bytes to the full page is timed each time,
    // unlike in BmPageBuildStdString.
    page.reserve(4096);
    for (int i = 0; i < kPiecesPerPage; ++i) page.append(pieces[i & 255]);
    benchmark::DoNotOptimize(page.data());
  }
}
BENCHMARK(BmPageBuildFreshStdString);

std::vector<int32_t> Ints() {
  std::vector<int32_t> v;
  uint32_t seed = 777;
  for (int i = 0; i < 1024; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The shift is 0 to 23 bits and keeps the sign: at 0 the full 32-bit range remains, at 23 only
    // -256 to 255.
    v.push_back(static_cast<int32_t>(seed) >> (seed % 24));  // mixed lengths and signs
  }
  return v;
}

std::vector<double> Floats() {
  std::vector<double> v;
  uint32_t seed = 99;
  for (int i = 0; i < 1024; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // A shift of 19 leaves -4096 to 4095, so -4.096 to 4.095; without a shift the values reach
    // about 2147483 either way. None needs more than three decimals.
    v.push_back((static_cast<int32_t>(seed) >> (seed % 20)) / 1000.0);  // e.g. -1234.567, 12.5
  }
  return v;
}

void BmIntToStr(benchmark::State& state) {
  const auto ints = Ints();
  size_t i = 0;
  for (auto _ : state) {
    // The mask fits the 1024 values of Ints(); both must change together. The string is created
    // and destroyed inside the timed loop.
    std::string s = IntToStr(ints[i++ & 1023]);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BmIntToStr);

void BmIntToStringToChars(benchmark::State& state) {
  const auto ints = Ints();
  size_t i = 0;
  for (auto _ : state) {
    // The longest text, "-2147483648", has 11 characters, so the conversion cannot run out of
    // room.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, ints[i++ & 1023]);
    // to_chars writes no terminating zero, so r.ptr marks the end. Building a string gives the
    // same kind of result as IntToStr.
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BmIntToStringToChars);

void BmFloatToStr(benchmark::State& state) {
  const auto floats = Floats();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = FloatToStr(floats[i++ & 1023]);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BmFloatToStr);

// The nearest standard form: fixed with 8 decimals (no 14-digit limit, no trimming, no comma).
void BmFloatToStringToCharsFixed8(benchmark::State& state) {
  const auto floats = Floats();
  size_t i = 0;
  for (auto _ : state) {
    // The longest text here is about 17 characters: sign, seven digits, point and eight decimals.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, floats[i++ & 1023], std::chars_format::fixed, 8);
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BmFloatToStringToCharsFixed8);

// Shortest round-trip form.
void BmFloatToStringToCharsShortest(benchmark::State& state) {
  const auto floats = Floats();
  size_t i = 0;
  for (auto _ : state) {
    char buf[64];
    // Without a format or precision, to_chars writes just enough digits to read back the same
    // double, so 12.5 stays "12.5".
    auto r = std::to_chars(buf, buf + sizeof buf, floats[i++ & 1023]);
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BmFloatToStringToCharsShortest);

void BmStrToFloat(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are made before timing starts, so only the parsing is measured.
  for (double x : Floats()) texts.push_back(FloatToStr(x));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloat(texts[i++ & 1023]));
}
BENCHMARK(BmStrToFloat);

void BmStrToFloatFromChars(benchmark::State& state) {
  std::vector<std::string> texts;
  // from_chars accepts only a point as decimal separator; given "12,5" it would stop at the comma
  // and yield 12.
  for (double x : Floats()) texts.push_back(FloatToStrDot(x));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 1023];
    // from_chars leaves v untouched when nothing can be parsed, so the start value keeps the
    // result defined.
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BmStrToFloatFromChars);

}  // namespace
