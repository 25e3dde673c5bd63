// The running program under hostile load: slow heads, a client that sends requests and never reads the
// answers, and a flood of connections, while a normal client goes on asking for pages. Attackers come from
// their own loopback addresses (the whole 127/8 block is local), so the per-client limit meets them and not
// the normal client. Also: a program out of descriptors, and a file size limit met by a save.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

// Under the sanitizers the program runs slower and keeps freed memory in quarantine: the timing bound is
// wider and the memory bound is not checked there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
constexpr double kP99Bound = 0.3;
#else
constexpr bool kSanitized = false;
constexpr double kP99Bound = 0.1;
#endif

// Local ports of the attackers: below the range the system picks from, so that the thousands of
// connections of the attack never hold a port that a test running beside this one was just given.
std::atomic<uint32_t> NextLocalPort{10000 + static_cast<uint32_t>(getpid() % 20) * 1000};

// A connection from a given loopback address (host order) to the program's port; -1 when refused.
int ConnectFrom(uint32_t from, uint16_t port, bool blocking) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(from);
  local.sin_port = htons(static_cast<uint16_t>(10000 + NextLocalPort++ % 22000));
  sockaddr_in to = LoopbackAddress(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The resident memory of a process in KiB.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Descriptors a process has open.
int OpenDescriptors(pid_t pid) {
  std::error_code error;
  int n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error))
    ++n;
  return n;
}

// CPU seconds a process has used (user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (char c : stat.substr(at + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // Fields 14 and 15 of the file (utime, stime) are 12 and 13 after the state.
  return (std::stod(fields.at(11)) + std::stod(fields.at(12))) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// True once `got` holds a whole answer (its head and as many body bytes as its Content-Length says).
bool WholeAnswer(const std::string& got) {
  size_t end = got.find("\r\n\r\n");
  size_t at = got.find("\r\nContent-Length: ");
  if (end == std::string::npos || at == std::string::npos || at > end) return false;
  return got.size() >= end + 4 + std::stoul(got.substr(at + 18));
}

// One request on a new connection from 127.0.0.1; the seconds until the whole answer came, -1 on failure.
double TimedGet(uint16_t port, const std::string& path) {
  double start = Now();
  int fd = ConnectLoopback(port);
  if (fd < 0) return -1;
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  std::string got;
  char buf[16384];
  while (Now() - start < 5 && !WholeAnswer(got)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  double took = Now() - start;
  close(fd);
  if (got.rfind("HTTP/1.1 200", 0) != 0 || !WholeAnswer(got)) return -1;
  return took;
}

struct TStarted {
  TProcess Program;
  fs::path Dir;
  uint16_t Port = 0;
};

// Starts the program in a new data folder, behind `prefix` (a limits wrapper) when given.
bool StartProgram(TStarted& s, const std::vector<std::string>& prefix = {}) {
  char tmpl[] = "/tmp/orvo-hostile-e2e-XXXXXX";
  s.Dir = mkdtemp(tmpl);
  s.Port = FreePort();
  std::vector<std::string> args = prefix;
  for (const std::string& a : {std::string(ORVO_BINARY), std::string("--data-dir"), (s.Dir / "data").string(),
                               std::string("--http-port"), std::to_string(s.Port)})
    args.push_back(a);
  if (!s.Program.Start(args) || !s.Program.WaitFor("ready")) return false;
  return WaitListening(s.Port);
}

constexpr uint32_t kSlowFrom = 0x7F000101;   // 127.0.1.1 and on: 50 slow heads each
constexpr uint32_t kPipeFrom = 0x7F000201;   // 127.0.2.1: the client that never reads
constexpr uint32_t kFloodFrom = 0x7F000301;  // 127.0.3.1: the flood
constexpr char kPage[] = "/ZIL0001";         // a picture of the library, open to anyone

TEST(HostileLoad, ANormalClientIsAnsweredInTimeAndMemoryComesBackAfterTheFlood) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2048) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  ASSERT_GE(files.rlim_cur, 1200u) << "too few descriptors for the test";
  TStarted s;
  ASSERT_TRUE(StartProgram(s)) << s.Program.Output();
  for (int i = 0; i < 20; ++i) ASSERT_GT(TimedGet(s.Port, kPage), 0) << s.Program.Output();
  const long start_kib = ResidentKiB(s.Program.Pid());

  std::atomic<bool> stop{false};
  // The flood: connections from one address opened in bursts and held a moment; past the per-client limit
  // the program lets them go at once, so its descriptors never grow by more than the limit.
  const int start_fds = OpenDescriptors(s.Program.Pid());
  std::atomic<int> flood_made{0}, most_fds{0};
  std::thread flood([&] {
    while (!stop) {
      std::vector<int> fds;
      for (int i = 0; i < 100; ++i) {
        int fd = ConnectFrom(kFloodFrom, s.Port, false);
        if (fd >= 0) fds.push_back(fd);
      }
      flood_made += static_cast<int>(fds.size());
      for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        most_fds = std::max(most_fds.load(), OpenDescriptors(s.Program.Pid()));
      }
      for (int fd : fds) close(fd);
    }
  });
  // 500 slow heads, a line every second.
  std::vector<int> slow;
  for (int i = 0; i < 500; ++i) {
    int fd = ConnectFrom(kSlowFrom + static_cast<uint32_t>(i / 50), s.Port, true);
    ASSERT_GE(fd, 0);
    ASSERT_GT(send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
    slow.push_back(fd);
  }
  // The client that sends requests and never reads.
  int pipe = ConnectFrom(kPipeFrom, s.Port, true);
  ASSERT_GE(pipe, 0);
  fcntl(pipe, F_SETFL, O_NONBLOCK);
  const std::string pipelined = std::string("GET ") + kPage + " HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
  std::thread attack([&] {
    double next_line = Now() + 1;
    while (!stop) {
      for (int i = 0; i < 50; ++i) send(pipe, pipelined.data(), pipelined.size(), MSG_NOSIGNAL);
      if (Now() >= next_line) {
        for (int fd : slow) send(fd, "X-a: b\r\n", 8, MSG_NOSIGNAL);
        next_line += 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // The normal client: one page every 20 ms for 8 seconds.
  std::vector<double> times;
  int failed = 0;
  double end = Now() + 8;
  while (Now() < end) {
    double t = TimedGet(s.Port, kPage);
    if (t < 0)
      ++failed;
    else
      times.push_back(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const long loaded_kib = ResidentKiB(s.Program.Pid());
  stop = true;
  attack.join();
  flood.join();
  for (int fd : slow) close(fd);
  close(pipe);

  EXPECT_EQ(failed, 0);
  ASSERT_GT(times.size(), 40u);
  std::sort(times.begin(), times.end());
  const double p99 = times[times.size() * 99 / 100];
  std::printf(
      "normal client: p50 %.1f ms, p99 %.1f ms, max %.1f ms over %zu; RSS start %ld, loaded %ld KiB\n",
      times[times.size() / 2] * 1000, p99 * 1000, times.back() * 1000, times.size(), start_kib, loaded_kib);
  EXPECT_LT(p99, kP99Bound) << "p50 " << times[times.size() / 2] << " s, p99 " << p99 << " s over "
                            << times.size();
  EXPECT_GT(flood_made.load(), 100);
  // 500 slow heads, the pipeliner, at most 64 of the flood, the normal client and some slack.
  EXPECT_LE(most_fds.load(), start_fds + 500 + 1 + 64 + 8) << "connections from one address past the limit";

  // Memory comes back near where it started once the attackers are gone.
  long after_kib = 0;
  for (double until = Now() + 5; Now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    after_kib = ResidentKiB(s.Program.Pid());
    if (after_kib < start_kib + 16 * 1024) break;
  }
  if (!kSanitized) {
    EXPECT_LT(after_kib, start_kib + 16 * 1024)
        << "start " << start_kib << " KiB, loaded " << loaded_kib << " KiB";
  }
  EXPECT_GT(TimedGet(s.Port, kPage), 0);
  std::printf("RSS after the attack: %ld KiB\n", after_kib);
  EXPECT_EQ(s.Program.Stop(), 0) << s.Program.Output();
  fs::remove_all(s.Dir);
}

TEST(HostileLoad, OutOfDescriptorsTheProgramWaitsInsteadOfSpinning) {
  // The sanitizers' runtime probes memory through a pipe: with every descriptor taken its type checks fail
  // and report sound objects as broken, so this run belongs to the plain build.
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  TStarted s;
  ASSERT_TRUE(StartProgram(s, {"prlimit", "--nofile=64:64", "--"})) << s.Program.Output();
  // More peers than descriptors, all waiting in the listen queue.
  std::vector<int> peers;
  for (int i = 0; i < 120; ++i) {
    int fd = ConnectFrom(kSlowFrom + static_cast<uint32_t>(i / 40), s.Port, true);
    if (fd >= 0) peers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double cpu = CpuSeconds(s.Program.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double used = CpuSeconds(s.Program.Pid()) - cpu;
  EXPECT_LT(used, 0.6) << "CPU seconds in 2 s with the descriptors used up";
  for (int fd : peers) close(fd);
  double end = Now() + 5;
  double t = -1;
  while (t < 0 && Now() < end) t = TimedGet(s.Port, kPage);
  EXPECT_GT(t, 0) << "no answer once the descriptors are back";
  EXPECT_EQ(s.Program.Stop(), 0) << s.Program.Output();
  fs::remove_all(s.Dir);
}

TEST(HostileLoad, AFileSizeLimitMetBySavingEndsWithTheFailureLoggedAndStatus1) {
  TStarted s;
  ASSERT_TRUE(StartProgram(s, {"prlimit", "--fsize=65536", "--"})) << s.Program.Output();
  EXPECT_EQ(s.Program.Stop(), 1) << s.Program.Output();
  EXPECT_NE(s.Program.Output().find("could not be saved at stop"), std::string::npos) << s.Program.Output();
  fs::remove_all(s.Dir);
}

}  // namespace
