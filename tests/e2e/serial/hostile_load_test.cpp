// The running program under hostile load: slow heads, a client that sends requests and never reads the
// answers, and a flood of connections, while a normal client goes on asking for pages; idle and slow
// connections held on every server at once (TELNET, FTP and HTTP); one user logging in again and again;
// wrong logins from many addresses. Attackers come from their own loopback addresses (the whole 127/8 block
// is local), so the per-client limit meets them and not the normal client. Also: a program out of
// descriptors, and a file size limit met by a save.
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
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/encodings.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

// The normal client's p99 bound says it is not starved behind the attackers, who would hold it for seconds
// (a line a second from each slow head); it leaves room for a machine busy with other work (a full build
// beside this test measured 157 ms). Under the sanitizers the program runs slower and keeps freed memory in
// quarantine: the timing bound is wider and the memory bound is not checked there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
constexpr double kP99Bound = 1.0;
#else
constexpr bool kSanitized = false;
constexpr double kP99Bound = 0.4;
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
  uint16_t Port = 0;             // the web server's
  uint16_t Telnet = 0, Ftp = 0;  // the TELNET and FTP servers', when asked for
};

// Starts the program in a new data folder, behind `prefix` (a limits wrapper) when given, with `extra`
// arguments after its own. Its servers listen on 127.0.0.1: the web server, and the TELNET and FTP servers
// when asked, on free ports (a start on a port that another program took first is made again on others).
bool StartProgram(TStarted& s, const std::vector<std::string>& prefix = {},
                  const std::vector<std::string>& extra = {}, bool telnet_and_ftp = false) {
  char tmpl[] = "/tmp/orvo-hostile-e2e-XXXXXX";
  s.Dir = mkdtemp(tmpl);
  std::vector<std::string> servers = {"HTTP"};
  if (telnet_and_ftp) servers.insert(servers.end(), {"TELNET", "FTP"});
  const std::vector<uint16_t> ports = StartOnFreePorts(servers, [&](const std::vector<uint16_t>& free) {
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {ORVO_BINARY, "--data-dir", (s.Dir / "data").string(), "--http-port",
                             std::to_string(free[0]), "--listen", "127.0.0.1"});
    if (telnet_and_ftp)
      args.insert(args.end(), {"--set", "COM.TELNETDefPort=" + std::to_string(free[1]), "--set",
                               "COM.FTPDefPort=" + std::to_string(free[2])});
    args.insert(args.end(), extra.begin(), extra.end());
    return s.Program.Start(args) ? &s.Program : nullptr;
  });
  if (ports.empty()) return false;
  s.Port = ports[0];
  if (telnet_and_ftp) {
    s.Telnet = ports[1];
    s.Ftp = ports[2];
  }
  if (!s.Program.WaitFor("\nready\n")) return false;
  return WaitListening(s.Port);
}

constexpr char kAdminPassword[] = "Hostile-pass-9";

// The program with a known Admin password, and its TELNET and FTP servers when asked.
bool StartServers(TStarted& s, bool telnet_and_ftp = false) {
  return StartProgram(s, {}, {"--admin-password", kAdminPassword, "--save-on-exit", "no"}, telnet_and_ftp);
}

// Room for the descriptors of a test's thousands of connections (and the program's, which it inherits): the
// limit raised to `wanted` as far as the hard limit allows; the limit now.
rlim_t RaiseDescriptorLimit(rlim_t wanted) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < wanted) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, wanted);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur;
}

// One request from a loopback address on a connection of its own; the answer's bytes once whole (its
// Content-Length read), what came until the time limit otherwise.
std::string Exchange(uint16_t port, const std::string& request, uint32_t from = 0x7F000001,
                     double seconds = 20) {
  int fd = ConnectFrom(from, port, true);
  if (fd < 0) return std::string();
  std::string got;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[16384];
    for (double start = Now(); Now() - start < seconds && !WholeAnswer(got);) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return got;
}

std::string Post(const std::string& path, const std::string& body, const std::string& fields = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + fields +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string BasicAuth(const std::string& identity, const std::string& password) {
  return "Authorization: Basic " + Base64EncodeBytes(identity + ":" + password) + "\r\n";
}

// The posted login form.
std::string LoginForm(const std::string& identity, const std::string& password) {
  return Post("/System/Session-1", "C_00010001=" + identity + "&C_00010002=" + password + "&BP_12=Valider");
}

// The session a login answer sends the browser to; 0 when it sends it nowhere.
int32_t SessionOfLogin(const std::string& answer) {
  const std::vector<std::string> m = FirstMatch(answer, "window.location.href=\"\\\\/WSID([0-9]{10})\\\\/");
  return m.empty() ? 0 : std::stoi(m[1]);
}

// The p-th part (0..1) of the sorted times, in milliseconds.
double Percentile(std::vector<double> times, double part) {
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, static_cast<size_t>(static_cast<double>(times.size()) * part))] *
         1000;
}

constexpr uint32_t kSlowFrom = 0x7F000101;   // 127.0.1.1 and on: 50 slow heads each
constexpr uint32_t kPipeFrom = 0x7F000201;   // 127.0.2.1: the client that never reads
constexpr uint32_t kFloodFrom = 0x7F000301;  // 127.0.3.1: the flood
constexpr char kPage[] = "/ZIL0001";         // a picture of the library, open to anyone

// The normal client: one page on a connection of its own, then a pause of 20 ms.
struct TNormalClient {
  std::vector<double> Times;  // seconds until each whole answer
  int Failed = 0;
  void Ask(uint16_t port) {
    const double t = TimedGet(port, kPage);
    if (t < 0)
      ++Failed;
    else
      Times.push_back(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

TEST(HostileLoad, ANormalClientIsAnsweredInTimeAndMemoryComesBackAfterTheFlood) {
  ASSERT_GE(RaiseDescriptorLimit(4096), 1200u) << "too few descriptors for the test";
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
  TNormalClient normal;
  for (double end = Now() + 8; Now() < end;) normal.Ask(s.Port);
  std::vector<double>& times = normal.Times;
  const int failed = normal.Failed;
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

// 1,500 connections from 25 addresses held on the TELNET, FTP and HTTP servers at once (idle consoles and
// file sessions that never log in, heads that never end), each one made again as soon as the program lets
// it go: the other servers keep to their shares, so the web server has room for a normal client, which
// loses no request; a newcomer on a full server takes the place of a peer that never logged in.
TEST(HostileLoad, ConnectionsHeldOnEveryServerLeaveRoomForTheWebServerAndForNewcomers) {
  ASSERT_GE(RaiseDescriptorLimit(8192), 3200u) << "too few descriptors for the test";
  TStarted s;
  ASSERT_TRUE(StartServers(s, true)) << s.Program.Output();
  const uint16_t telnet = s.Telnet, ftp = s.Ftp;
  for (int i = 0; i < 20; ++i) ASSERT_GT(TimedGet(s.Port, kPage), 0) << s.Program.Output();
  const int start_fds = OpenDescriptors(s.Program.Pid());

  struct TPeer {
    int Fd = -1;
    uint32_t From = 0;
    uint16_t Port = 0;
    bool Http = false;
  };
  constexpr int kAddresses = 25, kPerAddress = 60;
  std::vector<TPeer> peers(kAddresses * kPerAddress);
  const uint16_t ports[3] = {telnet, ftp, s.Port};
  for (size_t i = 0; i < peers.size(); ++i) {
    TPeer& p = peers[i];
    p.From = 0x7F000501 + static_cast<uint32_t>(i / kPerAddress);
    p.Port = ports[(i % kPerAddress) / (kPerAddress / 3)];
    p.Http = p.Port == s.Port;
  }
  // (Re)connects a peer; a slow head sends its first line at once.
  auto connect = [&](TPeer& p) {
    p.Fd = ConnectFrom(p.From, p.Port, true);
    if (p.Fd < 0) return;
    fcntl(p.Fd, F_SETFL, O_NONBLOCK);
    if (p.Http) send(p.Fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  };
  for (TPeer& p : peers) connect(p);
  std::atomic<bool> stop{false};
  std::atomic<int> let_go{0};
  // A peer the program lets go is made again, 200 a second at most (each takes another's place).
  constexpr double kRemakeEvery = 1.0 / 200;
  std::thread attack([&] {
    double next_line = Now() + 1, next_remake = Now();
    std::vector<pollfd> polls(peers.size());
    char sink[4096];
    while (!stop) {
      for (size_t i = 0; i < peers.size(); ++i) polls[i] = pollfd{peers[i].Fd, POLLIN, 0};
      poll(polls.data(), polls.size(), 20);
      for (size_t i = 0; i < peers.size(); ++i) {
        TPeer& p = peers[i];
        bool gone = p.Fd < 0;
        if (!gone && (polls[i].revents & (POLLIN | POLLHUP | POLLERR))) {
          ssize_t n = recv(p.Fd, sink, sizeof sink, 0);  // banners and greetings are read and dropped
          gone = n == 0 || (n < 0 && errno != EAGAIN);
        }
        if (!gone) continue;
        if (p.Fd >= 0) {
          close(p.Fd);
          ++let_go;
        }
        p.Fd = -1;
        if (Now() >= next_remake) {
          connect(p);
          next_remake = std::max(next_remake + kRemakeEvery, Now() - 0.1);
        }
      }
      if (Now() >= next_line) {
        for (TPeer& p : peers)
          if (p.Http && p.Fd >= 0) send(p.Fd, "X-a: b\r\n", 8, MSG_NOSIGNAL);
        next_line += 1;
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // The normal client: one page every 20 ms for 8 seconds.
  TNormalClient normal;
  int most_fds = 0;
  const double cpu_before = CpuSeconds(s.Program.Pid()), made_before = let_go.load();
  for (double end = Now() + 8; Now() < end;) {
    normal.Ask(s.Port);
    most_fds = std::max(most_fds, OpenDescriptors(s.Program.Pid()));
  }
  const std::vector<double>& times = normal.Times;
  const int failed = normal.Failed;
  // Newcomers on the full TELNET and FTP servers are served: a console asks for the login, FTP greets.
  auto greeting = [&](uint16_t port, uint32_t from, const std::string& expected) {
    int fd = ConnectFrom(from, port, true);
    std::string got;
    char buf[1024];
    for (double start = Now(); fd >= 0 && Now() - start < 10 && got.find(expected) == std::string::npos;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    if (fd >= 0) close(fd);
    return got.find(expected) != std::string::npos;
  };
  const double cpu = CpuSeconds(s.Program.Pid()) - cpu_before, remade = let_go.load() - made_before;
  const bool console_asks = greeting(telnet, 0x7F000701, "Login: ");
  const bool ftp_greets = greeting(ftp, 0x7F000702, "220");
  stop = true;
  attack.join();
  for (TPeer& p : peers)
    if (p.Fd >= 0) close(p.Fd);

  ASSERT_GT(times.size(), 40u);
  std::printf(
      "normal client beside 1,500 held connections: p50 %.1f ms, p99 %.1f ms, max %.1f ms over %zu; "
      "%d failed; %d peers let go and made again (%.0f a second while measured); the program used %.0f %% "
      "of a core; descriptors %d at most (%d before)\n",
      Percentile(times, 0.5), Percentile(times, 0.99), Percentile(times, 1), times.size(), failed,
      let_go.load(), remade / 8, cpu / 8 * 100, most_fds, start_fds);
  EXPECT_EQ(failed, 0);
  EXPECT_LT(Percentile(times, 0.99), kP99Bound * 1000);
  EXPECT_TRUE(console_asks) << "a TELNET newcomer was not asked for its login";
  EXPECT_TRUE(ftp_greets) << "an FTP newcomer was not greeted";
  EXPECT_GT(let_go.load(), 0) << "the full servers never let a peer go";
  // The total holds: 1,024 connections, the normal client's and a little slack.
  EXPECT_LE(most_fds, start_fds + 1024 + 8);
  EXPECT_TRUE(s.Program.WaitFor("was let go for a newcomer", 5)) << s.Program.Output();
  EXPECT_GT(TimedGet(s.Port, kPage), 0);
  EXPECT_EQ(s.Program.Stop(), 0) << s.Program.Output();
  fs::remove_all(s.Dir);
}

// A level-1 user posts the login form 520 times: its own oldest sessions make room for its new ones, and
// the administrator's session lives on.
TEST(HostileLoad, TheAdministratorsSessionOutlivesHundredsOfLoginsOfAnotherUser) {
  TStarted s;
  ASSERT_TRUE(StartServers(s)) << s.Program.Output();
  const std::string admin = BasicAuth("Admin", kAdminPassword);
  // The administrator makes a guest (kind 1) with an identity and a password.
  ASSERT_NE(Exchange(s.Port, Post("/System/User", "BP_13=x", admin)).find("U00001"), std::string::npos);
  const std::string made = Exchange(
      s.Port, Post("/System/User/U00001", "C_00010001=Lecteur&C_00010002=Lect-pass-42&BP_12=x", admin));
  ASSERT_EQ(made.rfind("HTTP/1.1 200", 0), 0u) << made.substr(0, 200);
  const int32_t admin_session = SessionOfLogin(Exchange(s.Port, LoginForm("Admin", kAdminPassword)));
  ASSERT_NE(admin_session, 0);

  const double start = Now();
  int logged_in = 0;
  for (int i = 0; i < 520; ++i)
    logged_in += SessionOfLogin(Exchange(s.Port, LoginForm("Lecteur", "Lect-pass-42"))) != 0;
  const double took = Now() - start;
  EXPECT_EQ(logged_in, 520);

  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "/WSID%010d", admin_session);
  const std::string list = Exchange(s.Port, std::string("GET ") + prefix +
                                                "/System/Session-2 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Connection: close\r\n\r\n");
  size_t guest_rows = 0;
  for (size_t at = list.find("Lecteur&nbsp;("); at != std::string::npos;
       at = list.find("Lecteur&nbsp;(", at + 1))
    ++guest_rows;
  std::printf("520 logins of one user in %.1f s; the administrator's session %s; %zu sessions of the user\n",
              took, list.find("SessKill") != std::string::npos ? "lives" : "is gone", guest_rows);
  EXPECT_NE(list.find("SessKill"), std::string::npos) << list.substr(0, 400);  // the administrator's list
  EXPECT_EQ(guest_rows, 16u);
  EXPECT_EQ(s.Program.Stop(), 0) << s.Program.Output();
  fs::remove_all(s.Dir);
}

// 800 wrong logins from 200 addresses (four each: under the back-off of an address) while a normal client
// asks for a page every 20 ms: the password checks run on their own thread within their budget, so the
// normal client is served at its usual pace, and every guess gets its answer (refused, or busy).
TEST(HostileLoad, WrongLoginsFromManyAddressesLeaveANormalClientServedQuickly) {
  TStarted s;
  ASSERT_TRUE(StartServers(s)) << s.Program.Output();
  for (int i = 0; i < 20; ++i) ASSERT_GT(TimedGet(s.Port, kPage), 0) << s.Program.Output();
  TNormalClient quiet;
  for (int i = 0; i < 50; ++i) quiet.Ask(s.Port);

  std::atomic<int> guesses_left{200};
  std::mutex lock;
  std::map<std::string, int> answers;
  std::vector<std::thread> guessers;
  for (int t = 0; t < 20; ++t) {
    guessers.emplace_back([&] {
      for (int a; (a = --guesses_left) >= 0;) {
        const uint32_t from = 0x7F000801 + static_cast<uint32_t>(a);
        for (int k = 0; k < 4; ++k) {
          const std::string got = Exchange(
              s.Port,
              "GET /System HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                  BasicAuth("Admin", "guess-" + std::to_string(a) + "-" + std::to_string(k)) + "\r\n",
              from, 60);
          std::lock_guard<std::mutex> hold(lock);
          ++answers[got.substr(0, got.find("\r\n"))];
        }
      }
    });
  }
  TNormalClient normal;
  const double start = Now();
  while (guesses_left > 0 || Now() - start < 3) normal.Ask(s.Port);
  const std::vector<double>& times = normal.Times;
  const int failed = normal.Failed;
  for (std::thread& g : guessers) g.join();
  const double took = Now() - start;
  int answered = 0;
  std::string seen;
  for (const auto& [status, n] : answers) {
    answered += n;
    seen += " [" + status + "] x" + std::to_string(n);
  }
  std::printf(
      "normal client: p50 %.1f ms quiet, %.1f ms beside 800 wrong logins from 200 addresses (p99 %.1f ms "
      "over %zu); the guesses took %.1f s:%s\n",
      Percentile(quiet.Times, 0.5), Percentile(times, 0.5), Percentile(times, 0.99), times.size(), took,
      seen.c_str());
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(answered, 800);
  EXPECT_EQ(answers["HTTP/1.1 200 Ok"] + answers["HTTP/1.1 503 Service Unavailable"], 800) << seen;
  // Generous bounds for a loaded machine (the figures above are what counts).
  EXPECT_LT(Percentile(times, 0.5), 50);
  EXPECT_LT(Percentile(times, 0.99), kP99Bound * 1000 * 3);
  // The right password from another address gets in once the guessing is over.
  bool in = false;
  for (double until = Now() + 10; !in && Now() < until;) {
    const std::string got = Exchange(s.Port,
                                     "GET /System HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                         BasicAuth("Admin", kAdminPassword) + "\r\n",
                                     0x7F000901);
    in = got.find("Session-1?LINK=") == std::string::npos && got.rfind("HTTP/1.1 200", 0) == 0;
    if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(in);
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
