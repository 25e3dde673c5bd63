// Modbus TCP: the program's slave (a slave connection of the LAN network, one site with 125 holding
// registers) beside a small reference server written with libmodbus in its own process (the anchor), with
// the same register map. libmodbus clients on their own threads send function 3 with quantity 1, 10 and 125
// and function 16 with quantity 10, over 1 and 10 connections, for one second per run; the figures are
// requests per second of all clients together and the 50th and 99th percentile of the round trip. Like the
// anchor, the program's slave runs in a process of its own, its network on that process's loop as the
// program's one loop would run it: with the slave on the clients' process, a busy machine left its thread
// waiting runnable for up to a second at a time while the clients timed out. The slave and the anchor run
// pinned to the same core, the clients on the others; the program and the anchor alternate, three rounds
// each, and the report gives each round, the medians and their ratio (bench/side_by_side.h). The master's
// polling rate is measured by bench/modbus_master.cpp.
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/site.h"
#include "nodes/values.h"
#include "testing/modbus_lan.h"
#include "testing/tcp_client.h"
#include "testing/values.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRegisters = 125;
constexpr int kRounds = 3;

// The anchor: a libmodbus server on the port, serving any number of clients with select(), 125 holding
// registers holding their address.
pid_t StartAnchor(uint16_t port) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  side_by_side::PinToServerCore();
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

// The program's slave on this thread's loop: one site, 125 holding registers holding their address.
class TSlave {
 public:
  explicit TSlave(uint16_t port) {
    TNodRessIESiteModBus* site = lan_.Site(lan_.Slave(port), "PLC", 1);
    // 125 registers in two word ranges of 64 and 61 (the largest word range holds 64 variables).
    for (int r = 0; r < 2; ++r) {
      TNodRessIEModBusAddRange* range =
          lan_.Range(site, r == 0 ? "W0" : "W1", 2, r == 0 ? "0000" : "0040", r == 0 ? 64 : 61);
      for (int i = 1; i <= range->Count(); ++i) {
        TNodRessImportExport_* v = range->Variable(i);
        v->SetChildValue(kIEKind, Long(kIEBoth));
        SetAsDouble(*v->ChildById(kIEInLink), r * 64 + i - 1);
      }
    }
    lan_.Rig.RunSeconds(4);
    lan_.RunUntil([&] { return lan_.Listening(); }, 5000);
  }
  TEventLoop& Loop() { return lan_.Loop; }

 private:
  TModbusLan lan_;
};

// The program's slave in a process of its own, as the anchor has: the tree is built on the clients' cores,
// then the process moves to the server core and serves until SIGTERM ends it. Answers the process once the
// slave listens (-1 on failure).
pid_t StartSlave(uint16_t port) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ready[0]);
    close(ready[1]);
    return -1;
  }
  if (pid == 0) {
    close(ready[0]);
    side_by_side::PinToClientCores();
    TSlave slave(port);
    side_by_side::PinToServerCore();
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    close(ready[1]);
    slave.Loop().Run();  // until SIGTERM: the process ends as a profiler run needs it to
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

struct TRunResult {
  double PerSecond = 0;
  double P50 = 0;
  double P99 = 0;
  int Failed = 0;  // connections refused and requests without their answer
};

// Clients on their own threads for one second; `serve` runs on this thread meanwhile and goes on serving
// until every client has ended (a client waits for the answer to its last request). Only the requests
// answered within the second count.
TRunResult RunClients(uint16_t port, int connections, int function, int quantity,
                      const std::function<void()>& serve) {
  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  std::atomic<int> failed{0};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  const auto window_end = start + std::chrono::seconds(1);
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      side_by_side::PinToClientCores();
      modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
      modbus_set_slave(ctx, 1);
      modbus_set_response_timeout(ctx, 2, 0);
      const bool connected = modbus_connect(ctx) == 0;
      if (!connected) ++failed;
      uint16_t regs[kRegisters] = {};
      std::vector<double>& mine = latencies[static_cast<size_t>(c)];
      mine.reserve(200000);
      while (connected && !stop) {
        const auto t0 = Clock::now();
        const int rc = function == 3 ? modbus_read_registers(ctx, 0, quantity, regs)
                                     : modbus_write_registers(ctx, 0, quantity, regs);
        const auto t1 = Clock::now();
        if (rc != quantity) {
          ++failed;
          break;
        }
        if (t1 <= window_end) mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
      modbus_close(ctx);
      modbus_free(ctx);
      ++ended;
    });
  }
  while (Clock::now() < window_end) serve();
  stop = true;
  while (ended < connections) serve();
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  TRunResult r;
  r.PerSecond = static_cast<double>(all.size());
  r.Failed = failed;
  if (!all.empty()) {
    r.P50 = all[all.size() / 2];
    r.P99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return r;
}

void ModbusTcpRequests(benchmark::State& state) {
  const int function = static_cast<int>(state.range(0));
  const int quantity = static_cast<int>(state.range(1));
  const int connections = static_cast<int>(state.range(2));
  side_by_side::PinToServerCore();
  side_by_side::TRounds rounds;
  std::vector<double> p50_ours, p50_anchor, p99_ours, p99_anchor;
  int failed = 0;
  for (auto _ : state) {
    rounds.Interleave(
        kRounds,
        [&] {
          const uint16_t port = FreePort();
          const pid_t pid = StartSlave(port);
          if (pid < 0) return 0.0;
          TRunResult r = RunClients(port, connections, function, quantity, [] { usleep(1000); });
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
          failed += r.Failed;
          p50_ours.push_back(r.P50);
          p99_ours.push_back(r.P99);
          return r.PerSecond;
        },
        [&] {
          const uint16_t port = FreePort();
          const pid_t pid = StartAnchor(port);
          WaitListening(port);
          TRunResult r = RunClients(port, connections, function, quantity, [] { usleep(1000); });
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
          failed += r.Failed;
          p50_anchor.push_back(r.P50);
          p99_anchor.push_back(r.P99);
          return r.PerSecond;
        });
    state.SetIterationTime(2.0 * kRounds);
  }
  rounds.Report(state, "req_per_s");
  state.counters["ours_p50_us"] = side_by_side::Median(p50_ours);
  state.counters["anchor_p50_us"] = side_by_side::Median(p50_anchor);
  state.counters["ours_p99_us"] = side_by_side::Median(p99_ours);
  state.counters["anchor_p99_us"] = side_by_side::Median(p99_anchor);
  if (failed > 0) state.SkipWithError("requests failed");
}

void ModbusArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"function", "quantity", "connections"});
  for (int connections : {1, 10})
    for (auto [function, quantity] : {std::pair{3, 1}, {3, 10}, {3, 125}, {16, 10}})
      b->Args({function, quantity, connections});
}

BENCHMARK(ModbusTcpRequests)->Apply(ModbusArgs)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
