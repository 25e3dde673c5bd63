// 1 MB through a TCP connection of the own IPv4 stack, two stacks joined in the process (every pass moves
// the frames across), beside the same megabyte through a TCP connection of Linux over loopback (the
// anchor), both driven from one thread. Counters: MB/s of wall time and CPU milliseconds per MB.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "net/tcpip/stack.h"
#include "testing/clock.h"
#include "testing/ip_links.h"

namespace {

// Sends one megabyte one way over an already established TCP connection, first between two
// in-process stacks, then between two Linux sockets. Both benchmarks build their connection anew
// in each iteration, alternate writing and reading in a single loop, and add up wall and CPU time
// of the transfer alone. Report turns these sums into the counters, which therefore leave out the
// connection setup that the benchmark's own time includes.
constexpr size_t kMegabyte = 1 << 20;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes totals in seconds over all iterations: 20 megabytes in 0.1 s of wall and 0.05 s of CPU
// time give 200 MB/s and 2.5 ms per MB.
void Report(benchmark::State& state, double wall, double cpu, size_t megabytes) {
  state.counters["MB/s"] = static_cast<double>(megabytes) / wall;
  state.counters["cpu_ms/MB"] = cpu * 1000.0 / static_cast<double>(megabytes);
}

struct Reader {
  size_t Got = 0;
  // Counts what has arrived and then empties the buffer, so the next event doesn't count the same
  // bytes again.
  void OnEvent(TTCPIPSocket* socket, uint8_t kind) {
    if (kind == kSocketPeerAsks || kind == kSocketDataIn) {
      if (socket->RxBuffer() != nullptr) {
        Got += socket->RxBuffer()->Size();
        socket->RxBuffer()->Clear();
      }
    }
  }
};

void OwnStackMegabyte(benchmark::State& state) {
  TManualClock clock;
  clock.Init();
  const std::string block(8192, 'x');
  double wall = 0, cpu = 0;
  size_t megabytes = 0;
  for (auto _ : state) {
    TIpLayer a, b;
    TTestInterface net_a(0x0A000001, 0xFFFFFF00), net_b(0x0A000002, 0xFFFFFF00);
    const uint8_t sa = a.AttachInterface(&net_a), sb = b.AttachInterface(&net_b);
    TIpWire wire(a, sa, b, sb);
    Reader reader;
    TSocketProbe client;
    TTCPIPSocket *listener = nullptr, *socket = nullptr;
    b.OpenSocket(sb, TIpEndpoint{0x0A000002, 80, 0, 0}, listener,
                 TSocketCallback::Bind<&Reader::OnEvent>(&reader), true, kSocketTcp);
    a.OpenSocket(sa, TIpEndpoint{0x0A000001, 0, 0x0A000002, 80}, socket, client.Callback(), false,
                 kSocketTcp);
    // The handshake finishes before the clocks are read.
    wire.RunUntil([&] { return socket->State() == kTcpEstablished; }, 50);
    const double w0 = WallSeconds(), c0 = CpuSeconds();
    size_t written = 0;
    while (reader.Got < kMegabyte) {
      // Tops up by one block only while under 16384 bytes are queued, so the send buffer never
      // holds more than 24575. The megabyte is exactly 128 blocks.
      if (written < kMegabyte && socket->TxBuffer()->Size() < 16384) {
        socket->TxBuffer()->Append(block.data(), static_cast<uint32_t>(block.size()));
        written += block.size();
      }
      wire.Round();
    }
    wall += WallSeconds() - w0;
    cpu += CpuSeconds() - c0;
    ++megabytes;
  }
  Report(state, wall, cpu, megabytes);
}
BENCHMARK(OwnStackMegabyte)->Unit(benchmark::kMillisecond)->Iterations(20);

void LinuxLoopbackMegabyte(benchmark::State& state) {
  const std::string block(8192, 'x');
  char sink[65536];
  double wall = 0, cpu = 0;
  size_t megabytes = 0;
  for (auto _ : state) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; getsockname reads it back for
    // the connect.
    bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    listen(server, 1);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int peer = accept(server, nullptr, nullptr);
    // Set only after connect and accept, which may block. From here one thread serves both ends,
    // and a send blocking on full buffers would never reach the recv that drains them.
    fcntl(client, F_SETFL, O_NONBLOCK);
    fcntl(peer, F_SETFL, O_NONBLOCK);
    const double w0 = WallSeconds(), c0 = CpuSeconds();
    size_t written = 0, got = 0;
    while (got < kMegabyte) {
      if (written < kMegabyte) {
        const ssize_t n = send(client, block.data(), block.size(), MSG_NOSIGNAL);
        // A send may take part of a block or, with full buffers, nothing; only accepted bytes
        // count.
        if (n > 0) written += static_cast<size_t>(n);
      }
      const ssize_t n = recv(peer, sink, sizeof sink, 0);
      if (n > 0) got += static_cast<size_t>(n);
    }
    wall += WallSeconds() - w0;
    cpu += CpuSeconds() - c0;
    ++megabytes;
    close(client);
    close(peer);
    close(server);
  }
  Report(state, wall, cpu, megabytes);
}
BENCHMARK(LinuxLoopbackMegabyte)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
