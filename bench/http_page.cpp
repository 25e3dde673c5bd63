// A node page served over a kept-alive HTTP connection, in process: request bytes in, answer bytes out.
#include <benchmark/benchmark.h>

#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "tests/net/loopback.h"
#include "web/http_server.h"

namespace {

class TBenchTop : public TNodFolder, public TNodTreeState {
 public:
  const TNodClass& Class() const override;
  TNodTreeState* Tree() override { return this; }
};
ORVO_NOD_CLASS_DEFINE(TBenchTop, TNodFolder, NodInfoDefault(0, 0));

class TBenchCnx : public loopback::TTestCnx {
 public:
  explicit TBenchCnx(TNod* site) : TTestCnx("HTTP", kProtocolHttp), site_(site) {}
  TNod* GetLinkTarget() const override { return site_; }

 private:
  TNod* site_;
};

void ServeFolderAndValuePages(benchmark::State& state) {
  auto* top = static_cast<TBenchTop*>(TNod::Create(ClassTBenchTop, ":", nullptr));
  top->SetReadLevel(0);
  TNod* folder = TNod::Create(ClassTNodFolder, "Plant", top);
  for (int i = 0; i < 8; ++i)
    SetAsText(*TNod::Create(ClassTNodVarString, "Value" + std::to_string(i), folder), "some value");
  {
    TBenchCnx cnx(top);
    loopback::TTestNet net;
    net.OpenCv(&cnx, loopback::Record(kProtocolHttp));
    auto* cv = static_cast<loopback::TCvLoop*>(net.FirstCv());
    const std::string request =
        state.range(0) == 0 ? "GET /Plant/Value3 HTTP/1.1\r\nHost: b\r\nConnection: keep-alive\r\n\r\n"
                            : "GET /Plant HTTP/1.1\r\nHost: b\r\nConnection: keep-alive\r\n\r\n";
    size_t bytes = 0;
    for (auto _ : state) {
      cv->Deliver(request);
      bytes += cv->Wire.size();
      cv->Wire.clear();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    net.CloseAll(17);
  }
  top->Destroy();
}
BENCHMARK(ServeFolderAndValuePages)->Arg(0)->Arg(1);

}  // namespace
