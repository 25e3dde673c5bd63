// A node page served over a kept-alive HTTP connection, in process: request bytes in, answer bytes out.
// Beside it, its anchor: the same request and answer bytes only copied (what serving costs at the least).
// Counters per request: blocks from the kernel's memory hooks (page storage) and operator new calls.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "kernel/hooks.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/allocations.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace {

uint64_t HookBlocks = 0;
TMemAllocHook PlainAlloc = nullptr;
void* CountingAlloc(uint32_t n) {
  ++HookBlocks;
  return PlainAlloc(n);
}

std::string RequestFor(int64_t page) {
  return page == 0 ? "GET /Plant/Value3 HTTP/1.1\r\nHost: b\r\nConnection: keep-alive\r\n\r\n"
                   : "GET /Plant HTTP/1.1\r\nHost: b\r\nConnection: keep-alive\r\n\r\n";
}

struct TPlantSite {
  TPlantSite() {
    Top = static_cast<TTreeTop*>(TNod::Create(ClassTTreeTop, ":", nullptr));
    Top->SetReadLevel(0);
    TNod* folder = TNod::Create(ClassTNodFolder, "Plant", Top);
    for (int i = 0; i < 8; ++i)
      SetAsText(*TNod::Create(ClassTNodVarString, "Value" + std::to_string(i), folder), "some value");
  }
  ~TPlantSite() { Top->Destroy(); }
  TTreeTop* Top;
};

void ServeFolderAndValuePages(benchmark::State& state) {
  TPlantSite site;
  {
    webtest::TSiteCnx cnx(site.Top);
    loopback::TTestNet net;
    net.OpenCv(&cnx, loopback::Record(kProtocolHttp));
    auto* cv = static_cast<loopback::TCvLoop*>(net.FirstCv());
    const std::string request = RequestFor(state.range(0));
    // The first requests of the connection size its storage.
    for (int i = 0; i < 3; ++i) {
      cv->Deliver(request);
      cv->Wire.clear();
    }
    PlainAlloc = KernelHooks.MemAllocHook;
    KernelHooks.MemAllocHook = &CountingAlloc;
    HookBlocks = 0;
    const uint64_t news = AllocationCount();
    size_t bytes = 0;
    for (auto _ : state) {
      cv->Deliver(request);
      bytes += cv->Wire.size();
      cv->Wire.clear();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["hook_blocks_per_req"] = static_cast<double>(HookBlocks) / n;
    state.counters["news_per_req"] = static_cast<double>(AllocationCount() - news) / n;
    KernelHooks.MemAllocHook = PlainAlloc;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    net.CloseAll(17);
  }
}
BENCHMARK(ServeFolderAndValuePages)->Arg(0)->Arg(1);

// Anchor: the request bytes copied in and the answer bytes of the same page copied out, per request.
void AnchorCopyRequestAndAnswer(benchmark::State& state) {
  std::string answer;
  {
    TPlantSite site;
    webtest::TSiteCnx cnx(site.Top);
    loopback::TTestNet net;
    net.OpenCv(&cnx, loopback::Record(kProtocolHttp));
    auto* cv = static_cast<loopback::TCvLoop*>(net.FirstCv());
    cv->Deliver(RequestFor(state.range(0)));
    answer = cv->Wire;
    net.CloseAll(17);
  }
  const std::string request = RequestFor(state.range(0));
  std::string in;
  std::string wire;
  size_t bytes = 0;
  for (auto _ : state) {
    in.assign(request);
    benchmark::DoNotOptimize(in.data());
    wire.assign(answer);
    benchmark::DoNotOptimize(wire.data());
    bytes += wire.size();
    wire.clear();
  }
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(AnchorCopyRequestAndAnswer)->Arg(0)->Arg(1);

}  // namespace
