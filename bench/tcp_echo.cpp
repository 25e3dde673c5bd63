// TCP echo on a Multi-Server connection of the LAN network (host sockets) driven by 50 concurrent loopback
// clients, beside the same clients against a small epoll echo server in its own process (the anchor) and
// against `socat TCP-LISTEN:...,fork EXEC:cat`. Both servers run pinned to the same core, the clients on
// the others; the program and the anchor alternate, five rounds of a second each, and the report gives
// each round, the medians and their ratio (bench/side_by_side.h). Each client sends a 64-byte message and
// waits for its whole echo before the next one; the figure is round trips per second of all clients
// together. Like the anchor, the network node runs in a process of its own: on the main loop of the host
// layer (one epoll set, the 10 ms tick running the network's stage), as in the program.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "host/event_loop.h"
#include "net/core/connection.h"
#include "net/host/host_sockets.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/tree.h"
#include "testing/values.h"

using namespace loopback;

namespace {

constexpr int kClients = 50;
constexpr int kMessage = 64;
constexpr int kRounds = 5;
constexpr double kRoundSeconds = 1.0;

int Connect(uint16_t port, const std::function<void()>& pump) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa = LoopbackAddress(port);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r == 0 || errno == EINPROGRESS) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    close(fd);
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// Runs the clients for a round; the round trips per second of all of them together.
double DriveClients(uint16_t port, const std::function<void()>& pump) {
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) fds.push_back(Connect(port, pump));
  int ep = epoll_create1(0);
  std::vector<int> got(kClients, 0);
  char msg[kMessage];
  std::fill(std::begin(msg), std::end(msg), 'e');
  for (int i = 0; i < kClients; ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, fds[static_cast<size_t>(i)], &ev);
  }
  // Every client waits for its connection, then sends.
  for (int fd : fds) {
    while (send(fd, msg, kMessage, MSG_NOSIGNAL) != kMessage) pump();
  }
  int64_t trips = 0;
  auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(kRoundSeconds);
  for (int turn = 0;; ++turn) {
    if ((turn & 255) == 0 && std::chrono::steady_clock::now() >= end) break;
    {
      pump();
      epoll_event evs[64];
      int n = epoll_wait(ep, evs, 64, 1);
      for (int k = 0; k < n; ++k) {
        int i = static_cast<int>(evs[k].data.u32);
        char buf[4096];
        ssize_t r = recv(fds[static_cast<size_t>(i)], buf, sizeof buf, 0);
        if (r <= 0) continue;
        got[static_cast<size_t>(i)] += static_cast<int>(r);
        if (got[static_cast<size_t>(i)] >= kMessage) {
          got[static_cast<size_t>(i)] -= kMessage;
          send(fds[static_cast<size_t>(i)], msg, kMessage, MSG_NOSIGNAL);
          ++trips;
        }
      }
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int fd : fds) close(fd);
  close(ep);
  return static_cast<double>(trips) / secs;
}

// The server process: the loop's tick runs the network's stage, as the program's scheduler does.
class TEchoLoopClient : public TLoopClient {
 public:
  explicit TEchoLoopClient(TNod* net) : net_(net) {}
  void LoopTick() override { net_->RunStage(kNodStageRun); }
  void LoopSignal(int) override { _exit(0); }
  void LoopFault(const char*) override { _exit(1); }

 private:
  TNod* net_;
};

[[noreturn]] void RunProgramEcho(uint16_t port) {
  Registered registered;  // the loopback protocol echoes every frame it receives
  TraceEnabled = false;
  SetTestUptime(100);
  auto* top = static_cast<TFolderTop*>(TNod::Create(ClassTFolderTop, "Top", nullptr));
  auto* net = static_cast<TNodNetIPWindows*>(TNod::Create(ClassTNodNetIPWindows, "LAN", top));
  TEchoLoopClient client(net);
  TEventLoop loop;
  if (!loop.Open(&client)) _exit(1);
  SetHostSocketLoop(&loop);
  TZODValue on = Bool(true);
  net->SetValue(on);
  top->RunStage(kNodStageStart);
  auto* cnx = static_cast<TNodConnexionTCP*>(net->GetOrCreateConnexion("Echo"));
  SetChildLong(*cnx, 13, kLoopProtocol);
  SetChildLong(*cnx, 11, kCnxKindMultiServer);
  SetChildLong(*cnx, 21, port);
  cnx->SetValue(on);
  cnx->SetStatus(kCnxOpening);
  loop.Run();
  _exit(0);
}

// One round against the program's echo server in a process of its own on the server core; 0 on failure.
double OrvoRound() {
  uint16_t port = FreePort();
  pid_t pid = fork();
  if (pid == 0) {
    side_by_side::PinToServerCore();
    RunProgramEcho(port);
  }
  if (pid < 0) return 0;
  for (int i = 0; i < 500 && !Listening(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double rate = DriveClients(port, [] {});
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return rate;
}

// The anchor: one process, one epoll loop, non-blocking sockets, each read written straight back.
[[noreturn]] void RunEpollEcho(int listener) {
  int ep = epoll_create1(0);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  for (;;) {
    epoll_event evs[64];
    int n = epoll_wait(ep, evs, 64, -1);
    for (int k = 0; k < n; ++k) {
      int fd = evs[k].data.fd;
      if (fd == listener) {
        int c;
        while ((c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
          int one = 1;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        }
        continue;
      }
      char buf[4096];
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) {
        close(fd);
        continue;
      }
      for (ssize_t sent = 0; sent < r;) {
        ssize_t w = send(fd, buf + sent, static_cast<size_t>(r - sent), MSG_NOSIGNAL);
        if (w > 0) sent += w;
      }
    }
  }
}

// One round against the anchor in a process of its own on the server core; 0 on failure.
double EpollRound() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  uint16_t port = FreePort();
  sockaddr_in sa = LoopbackAddress(port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 128) != 0) {
    close(listener);
    return 0;
  }
  pid_t pid = fork();
  if (pid == 0) {
    side_by_side::PinToServerCore();
    RunEpollEcho(listener);
  }
  close(listener);
  if (pid < 0) return 0;
  const double rate = DriveClients(port, [] {});
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return rate;
}

void EchoBesideEpollProcess(benchmark::State& state) {
  side_by_side::PinToClientCores();
  side_by_side::TRounds rounds;
  for (auto _ : state) rounds.Interleave(kRounds, OrvoRound, EpollRound);
  rounds.Report(state, "round_trips_per_s");
  state.counters["clients"] = kClients;
  for (double r : rounds.Ours)
    if (r == 0) state.SkipWithError("a server did not answer");
  for (double r : rounds.Anchor)
    if (r == 0) state.SkipWithError("a server did not answer");
}

void SocatFork(benchmark::State& state) {
  side_by_side::PinToClientCores();
  uint16_t port = FreePort();
  std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,nodelay";
  pid_t pid = TSpawn().Start({"taskset", "-c", side_by_side::ServerCoreList(), "socat", listen, "EXEC:cat"});
  if (pid < 0) {
    state.SkipWithError("socat cannot be started");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double rate = 0;
  for (auto _ : state) rate = DriveClients(port, [] {});
  state.counters["round_trips_per_s"] = rate;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

BENCHMARK(EchoBesideEpollProcess)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SocatFork)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
