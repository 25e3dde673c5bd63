// Communication core hot paths: one received frame through circuit, messagerie and socket and its answer
// back to the medium; connection record copies; line settings parsing.
#include <benchmark/benchmark.h>

#include "kernel/net_text.h"
#include "testing/loopback.h"

using namespace loopback;

namespace {

// Sets up one connection outside the timed loop, then hands its receive buffer the same 64-byte
// frame on each iteration. The flag switches TraceEnabled and the network's Monitor together, so
// the gap between both variants is the cost of tracing. The record copy and settings benchmarks
// need no network.
void FrameRoundTrip(benchmark::State& state, bool trace) {
  Registered registered;
  TTestCnx cnx("Site");
  {
    TTestNet net;
    TraceEnabled = trace;
    net.Monitor = trace;
    net.OpenCv(&cnx, Record(kLoopProtocol));
    auto* cv = static_cast<TCvLoop*>(net.FirstCv());
    std::string frame(64, 'f');
    for (auto _ : state) {
      cv->Rx.Append(frame.data(), static_cast<uint32_t>(frame.size()));
      cv->Receive(cv->Rx);
      // Emptied on each pass, inside the timing, so output and ring entries don't pile up over the
      // iterations.
      cv->Wire.clear();
      net.Ring.clear();
      cnx.Ring.clear();
    }
    // TraceEnabled outlives this run, so it is left on whichever variant ran.
    TraceEnabled = true;
  }
}

void BmFrameRoundTripNoTrace(benchmark::State& state) {
  FrameRoundTrip(state, false);
}
void BmFrameRoundTripTraced(benchmark::State& state) {
  FrameRoundTrip(state, true);
}
BENCHMARK(BmFrameRoundTripNoTrace);
BENCHMARK(BmFrameRoundTripTraced);

void BmConnectionRecordCopy(benchmark::State& state) {
  TConnectionRecord r;
  r.SetIdentity("identity");
  r.SetLogOn("option|text");
  for (auto _ : state) {
    TConnectionRecord copy = r;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BmConnectionRecordCopy);

void BmParseSerialSettings(benchmark::State& state) {
  TLineSettings s;
  for (auto _ : state) {
    ParseSerialSettings("COM4|115200|E|7|2|RS485|RTS", s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BmParseSerialSettings);

}  // namespace
