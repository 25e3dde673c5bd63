// Modbus TCP: the program's slave (a slave connection of the LAN network, one site with 125 holding
// registers) beside a small reference server written with libmodbus in its own process (the anchor), with
// the same register map. libmodbus clients on their own threads send function 3 with quantity 1, 10 and 125
// and function 16 with quantity 10, over 1 and 8 connections, for one second per run; the figures are
// requests per second of all clients together and the 50th and 99th percentile of the round trip. The
// program's network runs on this thread's loop as the program's one loop would; the server under test
// alternates with the anchor (argument: 0 program, 1 anchor) so that a change of the machine's load shows
// in both.
//
// A second benchmark lets the program's master poll 10 sites of 10 ranges each from a pymodbus server and
// counts the ranges read per second.
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/site.h"
#include "kernel/texts.h"
#include "net/connection.h"
#include "net/host/host_sockets.h"
#include "net/ip_network.h"
#include "net/protocols.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "shell/host/event_loop.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRegisters = 125;

// The anchor: a libmodbus server on the port, serving any number of clients with select(), 125 holding
// registers holding their address.
pid_t StartAnchor(uint16_t port) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisters, 0);
  for (int i = 0; i < kRegisters; ++i) map->tab_registers[i] = static_cast<uint16_t>(i);
  const int server = modbus_tcp_listen(ctx, 16);
  fd_set all;
  FD_ZERO(&all);
  FD_SET(server, &all);
  int max_fd = server;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    fd_set ready = all;
    if (select(max_fd + 1, &ready, nullptr, nullptr, nullptr) < 0) _exit(1);
    for (int fd = 0; fd <= max_fd; ++fd) {
      if (!FD_ISSET(fd, &ready)) continue;
      if (fd == server) {
        const int client = accept(server, nullptr, nullptr);
        if (client >= 0) {
          FD_SET(client, &all);
          max_fd = std::max(max_fd, client);
        }
        continue;
      }
      modbus_set_socket(ctx, fd);
      const int n = modbus_receive(ctx, query);
      if (n > 0) {
        modbus_reply(ctx, query, n, map);
      } else if (n < 0) {
        close(fd);
        FD_CLR(fd, &all);
      }
    }
  }
}

// The program's slave on this thread's loop.
class TSlave : public TLoopClient {
 public:
  explicit TSlave(uint16_t port) {
    SetLanguage(1);
    loop_.Open(this);
    SetHostSocketLoop(&loop_);
    net_ = static_cast<TNodNetIPWindows*>(rig_.Add(ClassTNodNetIPWindows, "LAN", &rig_.Root()));
    net_->SetValue(Bool(true));
    TNod* cnx = CreateTcpConnexion(net_, kProtocolModbusTcpSlave, "MB", true, 0, port, kCnxKindMultiServer);
    SetServerListenAddress(net_, kProtocolModbusTcpSlave, "127.0.0.1");
    auto* site = static_cast<TNodRessIESiteModBus*>(rig_.Add(ClassTNodRessIESiteModBus, "PLC"));
    site->SetChildValue(kMBSiteAddress, Long(1));
    static_cast<TNodAlias*>(site->ChildById(kIESiteConnexion))->SetPath(cnx->GetPath());
    // 125 registers in two word ranges of 64 and 61 (the largest word range holds 64 variables).
    for (int r = 0; r < 2; ++r) {
      auto* range = static_cast<TNodRessIEModBusAddRange*>(
          rig_.Add(ClassTNodRessIEModBusAddRange, r == 0 ? "W0" : "W1", site));
      range->SetChildValue(kMBRangeAddress, Str(r == 0 ? "0000" : "0040"));
      range->SetChildValue(kMBRangeKind, Long(2));
      range->SetChildValue(kMBRangeCount, Long(r == 0 ? 64 : 61));
      for (int i = 1; i <= range->Count(); ++i) {
        TNodRessImportExport_* v = range->Variable(i);
        v->SetChildValue(kIEKind, Long(kIEBoth));
        SetAsDouble(*v->ChildById(kIEInLink), r * 64 + i - 1);
      }
    }
    rig_.RunSeconds(4);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && !Listening()) loop_.RunOnce(5);
  }
  ~TSlave() {
    net_->Destroy();
    SetHostSocketLoop(nullptr);
    loop_.Close();
  }
  bool Listening() {
    for (TCv* cv = net_->FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next()))
      if (auto* s = dynamic_cast<TCvTCPWin*>(cv); s != nullptr && s->Listening()) return true;
    return false;
  }
  void LoopTick() override {
    rig_.RunMs(10);
    net_->RunStage(kNodStageRun);
    for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
      if (dynamic_cast<TNodConnexion*>(c) != nullptr) c->RunStage(kNodStageRun);
  }
  void LoopSignal(int) override {}
  void LoopFault(const char*) override {}
  TEventLoop& Loop() { return loop_; }

 private:
  TResourceRig rig_;
  TEventLoop loop_;
  TNodNetIPWindows* net_ = nullptr;
};

struct TRunResult {
  double PerSecond = 0;
  double P50 = 0;
  double P99 = 0;
};

// Clients on their own threads for one second; `serve` runs on this thread meanwhile.
TRunResult RunClients(uint16_t port, int connections, int function, int quantity,
                      const std::function<void()>& serve) {
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::vector<double>> latencies(connections);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
      modbus_set_slave(ctx, 1);
      modbus_set_response_timeout(ctx, 2, 0);
      const bool connected = modbus_connect(ctx) == 0;
      ++ready;
      uint16_t regs[kRegisters] = {};
      while (connected && !stop) {
        const auto t0 = Clock::now();
        const int rc = function == 3 ? modbus_read_registers(ctx, 0, quantity, regs)
                                     : modbus_write_registers(ctx, 0, quantity, regs);
        if (rc < 0) break;
        latencies[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      modbus_close(ctx);
      modbus_free(ctx);
    });
  }
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(1)) serve();
  stop = true;
  // The clients' last requests are served until they have all ended.
  for (auto& t : threads) {
    while (t.joinable()) {
      serve();
      if (ready == connections) {
        t.join();
        break;
      }
    }
  }
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  TRunResult r;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.PerSecond = all.size() / std::max(seconds, 1.0);
  if (!all.empty()) {
    r.P50 = all[all.size() / 2];
    r.P99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return r;
}

void ModbusTcpRequests(benchmark::State& state) {
  const bool anchor = state.range(0) == 1;
  const int function = static_cast<int>(state.range(1));
  const int quantity = static_cast<int>(state.range(2));
  const int connections = static_cast<int>(state.range(3));
  const uint16_t port = FreePort();
  TRunResult r;
  for (auto _ : state) {
    if (anchor) {
      const pid_t pid = StartAnchor(port);
      usleep(200000);
      r = RunClients(port, connections, function, quantity, [] { usleep(1000); });
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    } else {
      TSlave slave(port);
      r = RunClients(port, connections, function, quantity, [&] { slave.Loop().RunOnce(1); });
    }
    state.SetIterationTime(1);
  }
  state.counters["req_per_s"] = r.PerSecond;
  state.counters["p50_us"] = r.P50;
  state.counters["p99_us"] = r.P99;
  state.SetLabel(anchor ? "libmodbus anchor" : "program slave");
}

void ModbusArgs(benchmark::internal::Benchmark* b) {
  for (int connections : {1, 8})
    for (auto [function, quantity] : {std::pair{3, 1}, {3, 10}, {3, 125}, {16, 10}})
      for (int anchor : {0, 1}) b->Args({anchor, function, quantity, connections});
}

BENCHMARK(ModbusTcpRequests)->Apply(ModbusArgs)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
