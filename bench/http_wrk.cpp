// wrk -t2 -c50 -d10s against a node page of the real program (started in a temporary data folder, its web
// server on a loopback port, requests authenticated as the administrator), beside nginx serving the same
// page's bytes as a static file. The page is the HTTP connection's own page (/Net/LAN/HTTP, about 13 KB): a
// node page as a person opens it, with the page kit's head, menus and a form of the node's properties, the
// kind of page every click of the web interface fetches. The program and nginx (one worker) are pinned to
// the same core; wrk runs on others. The two are measured alternately, three rounds, in one run, and wrk
// sends both the same header fields: the credentials, and "Connection: keep-alive" in the first benchmark,
// no Connection field in the second (an HTTP/1.1 connection then persists unless a side says "close").
//
// Counters: requests per second of each server in each round, their medians and the ratio (ours / nginx),
// the page size and the load average (bench/side_by_side.h). Two more runs set a small page (the clock's)
// beside nginx the same way, with and without the Connection field, so that the cost of serving shows apart
// from the cost of building a large page: four runs in all, each page with each way of keeping the
// connection.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_by_side.h"
#include "kernel/buffer.h"
#include "testing/process.h"
#include "testing/tcp_client.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWrkSeconds = "10";
constexpr const char* kWrkConnections = "50";
// The core the servers share, and the cores wrk may use.
const std::string ServerCores = side_by_side::ServerCoreList();
const std::string ClientCores = side_by_side::ClientCoreList();

// Starts a program with its standard output and error going to a pipe (read end returned).
pid_t Spawn(const std::vector<std::string>& args, int& out) {
  int p[2];
  out = -1;
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  pid_t pid = TSpawn().Dup(p[1], 1).Dup(p[1], 2).UnblockSignals().Start(args);
  close(p[1]);
  out = p[0];
  fcntl(out, F_SETFL, O_NONBLOCK);
  return pid;
}

// Runs wrk on the URL while `pump` serves; the requests per second it reports (0 on failure).
double RunWrk(const std::string& url, const std::vector<std::string>& headers,
              const std::function<void()>& pump, std::string& log) {
  std::string report;
  int out = -1;
  std::vector<std::string> args{"taskset", "-c", ClientCores,     "wrk", "-t",
                                "2",       "-c", kWrkConnections, "-d",  std::string(kWrkSeconds) + "s"};
  for (const std::string& header : headers) {
    args.push_back("-H");
    args.push_back(header);
  }
  args.push_back(url);
  pid_t pid = Spawn(args, out);
  if (pid < 0) return 0;
  int status = 0;
  for (;;) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    pump();
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(out, buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(out);
  log += report;
  std::smatch m;
  if (!std::regex_search(report, m, std::regex("Requests/sec:\\s*([0-9.]+)"))) return 0;
  if (std::regex_search(report, std::regex("Non-2xx or 3xx responses"))) return 0;
  return std::stod(m[1]);
}

// The program on its own data folder, pinned to the server core, for the life of the object.
class TProgram {
 public:
  explicit TProgram(const fs::path& dir) {
    Port = FreePort();
    started_ =
        process_.Start({"taskset", "-c", ServerCores, ORVO_BINARY, "--data-dir", (dir / "data").string(),
                        "--http-port", std::to_string(Port), "--save-on-exit", "no"}) &&
        process_.WaitFor("ready");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started_ && !Listening(Port) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(dir / "data" / "initial-admin-password");
    std::string password;
    std::getline(in, password);
    TBuffer credentials;
    credentials.AppendStr("Admin:" + password);
    credentials.Base64Encode();
    Authorization = "Authorization: Basic " + std::string(credentials.View());
  }
  ~TProgram() { process_.Stop(); }
  bool Started() const { return started_; }
  // Reads what the program writes, so that its output pipe never fills.
  void Drain() { process_.WaitFor("\x7f", 0.005); }
  const std::string& Output() const { return process_.Output(); }

  uint16_t Port = 0;
  std::string Authorization;

 private:
  TProcess process_;
  bool started_ = false;
};

// The body of one GET of the URL through curl ("" on failure).
std::string Fetch(const std::string& url, const std::string& header) {
  TCaptured r = RunCaptured({"curl", "-sS", "--noproxy", "*", "-H", header, url});
  return r.Status == 0 ? r.Out : std::string();
}

// nginx with one worker serving the folder's files on a loopback port, pinned to the server core, for the
// life of the object.
class TNginx {
 public:
  TNginx(const fs::path& dir, uint16_t port) {
    std::ofstream conf(dir / "nginx.conf");
    conf << "worker_processes 1;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
         << (dir / "error.log").string()
         << ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
         << "  keepalive_requests 1000000;\n  server {\n    listen 127.0.0.1:" << port << ";\n    root "
         << (dir / "www").string() << ";\n  }\n}\n";
    conf.close();
    pid_ = Spawn({"taskset", "-c", ServerCores, "nginx", "-p", dir.string(), "-e",
                  (dir / "error.log").string(), "-c", (dir / "nginx.conf").string(), "-g", "daemon off;"},
                 out_);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pid_ > 0 && !Listening(port) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TNginx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

void WrkProgramBesideNginx(benchmark::State& state, bool keep_alive_field, const char* page_path) {
  constexpr int kRounds = 3;
  const std::string path = page_path;
  side_by_side::TRounds rounds;
  std::vector<double>& ours = rounds.Ours;
  std::vector<double>& theirs = rounds.Anchor;
  size_t size = 0;
  for (auto _ : state) {
    std::string report;
    fs::path dir = fs::temp_directory_path() / ("orvo-bench-wrk-" + std::to_string(getpid()));
    fs::create_directories(dir / "www");
    {
      TProgram program(dir);
      if (!program.Started()) {
        state.SkipWithError(("the program did not start:\n" + program.Output()).c_str());
        break;
      }
      std::vector<std::string> headers{program.Authorization};
      if (keep_alive_field) headers.push_back("Connection: keep-alive");
      const std::string url = "http://127.0.0.1:" + std::to_string(program.Port) + path;
      std::string page = Fetch(url, program.Authorization);
      size = page.size();
      std::ofstream(dir / "www" / "page.html", std::ios::binary) << page;
      uint16_t port = FreePort();
      TNginx nginx(dir, port);
      const std::string nginx_url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
      for (int round = 0; round < kRounds && size > 0 && nginx.Started(); ++round) {
        ours.push_back(RunWrk(
            url, headers, [&] { program.Drain(); }, report));
        theirs.push_back(RunWrk(
            nginx_url, headers, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, report));
      }
    }
    fs::remove_all(dir);
    if (ours.size() != kRounds || side_by_side::Median(ours) == 0 || side_by_side::Median(theirs) == 0)
      state.SkipWithError(("wrk, the program or nginx failed:\n" + report).c_str());
  }
  rounds.Report(state, "requests_per_s");
  state.counters["page_bytes"] = static_cast<double>(size);
}
BENCHMARK_CAPTURE(WrkProgramBesideNginx, KeepAliveField, true, "/Net/LAN/HTTP")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(WrkProgramBesideNginx, NoConnectionField, false, "/Net/LAN/HTTP")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
// A small page the program builds (the clock's, about 50 bytes): what serving costs beside the page.
BENCHMARK_CAPTURE(WrkProgramBesideNginx, SmallPageKeepAliveField, true, "/System/Clock")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(WrkProgramBesideNginx, SmallPageNoConnectionField, false, "/System/Clock")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
