// A node page served over a kept-alive HTTP connection, in process: request bytes in, answer bytes out.
#include <benchmark/benchmark.h>

#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/loopback.h"
#include "testing/tree.h"
#include "testing/web_client.h"
#include "web/http_server.h"

namespace {

void ServeFolderAndValuePages(benchmark::State& state) {
  auto* top = static_cast<TTreeTop*>(TNod::Create(ClassTTreeTop, ":", nullptr));
  top->SetReadLevel(0);
  TNod* folder = TNod::Create(ClassTNodFolder, "Plant", top);
  for (int i = 0; i < 8; ++i)
    SetAsText(*TNod::Create(ClassTNodVarString, "Value" + std::to_string(i), folder), "some value");
  {
    webtest::TSiteCnx cnx(top);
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
