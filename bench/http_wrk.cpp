// wrk against a small node page served by the LAN's HTTP server on a loopback port (kept-alive connections),
// beside nginx serving a static file of the same size, in one run. The server and the program's main loop
// share this one thread, as in the program; nginx runs one worker process.
//
// Counters: requests per second of each server and their ratio (ours / nginx), and the page size.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/host/host_sockets.h"
#include "net/ip_network.h"
#include "net/tele.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "shell/host/event_loop.h"
#include "testing/live_lan.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "web/http_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWrkSeconds = "5";
constexpr const char* kWrkConnections = "20";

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
double RunWrk(const std::string& url, const std::function<void()>& pump, std::string& log) {
  std::string report;
  int out = -1;
  pid_t pid = Spawn({"wrk", "-t", "2", "-c", kWrkConnections, "-d", std::string(kWrkSeconds) + "s", "-H",
                     "Connection: keep-alive", url},
                    out);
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

class TServer {
 public:
  TServer() {
    Lan.Top->SetReadLevel(0);
    Lan.Top->SetWriteLevel(4);
    // The page: a folder listing a few values.
    TNod* plant = TNod::Create(ClassTNodFolder, "Plant", Lan.Top);
    for (int i = 0; i < 6; ++i)
      SetAsText(*TNod::Create(ClassTNodVarString, "Value" + std::to_string(i), plant), "some value");
    Lan.Top->RunStage(kNodStageStart);
    Port = FreePort();
    CreateTcpConnexion(Lan.Net, kProtocolHttp, "HTTP", true, 0, 80, kCnxKindMultiServer);
    SetHttpPort(Lan.Net, Port);
    Lan.RunUntil([&] { return Listening(Port); }, 5000, 5);
  }

  // The body of one GET of the path.
  std::string Fetch(const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa = LoopbackAddress(Port);
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: b\r\n\r\n";
    std::string got;
    bool sent = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      Lan.Loop.RunOnce(1);
      if (!sent)
        sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      if (n == 0) break;
    }
    close(fd);
    size_t head = got.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : got.substr(head + 4);
  }

  TLiveLan Lan{":"};
  uint16_t Port = 0;
};

// nginx with one worker serving the folder's files on a loopback port, for the life of the object.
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
    pid_ = Spawn({"nginx", "-p", dir.string(), "-e", (dir / "error.log").string(), "-c",
                  (dir / "nginx.conf").string(), "-g", "daemon off;"},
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

void WrkNodePageBesideNginx(benchmark::State& state) {
  TraceEnabled = false;
  double ours = 0, theirs = 0;
  size_t size = 0;
  for (auto _ : state) {
    std::string report;
    {
      TServer server;
      std::string page = server.Fetch("/Plant");
      size = page.size();
      ours = RunWrk(
          "http://127.0.0.1:" + std::to_string(server.Port) + "/Plant", [&] { server.Lan.Loop.RunOnce(1); },
          report);
    }
    fs::path dir = fs::temp_directory_path() / ("orvo-bench-nginx-" + std::to_string(getpid()));
    fs::create_directories(dir / "www");
    std::ofstream(dir / "www" / "page.html", std::ios::binary) << std::string(size, 'x');
    uint16_t port = FreePort();
    {
      TNginx nginx(dir, port);
      if (nginx.Started())
        theirs = RunWrk(
            "http://127.0.0.1:" + std::to_string(port) + "/page.html",
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, report);
    }
    fs::remove_all(dir);
    if (ours == 0 || theirs == 0) state.SkipWithError(("wrk or nginx failed:\n" + report).c_str());
  }
  state.counters["orvo_requests_per_s"] = ours;
  state.counters["nginx_requests_per_s"] = theirs;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["page_bytes"] = static_cast<double>(size);
  TraceEnabled = true;
}
BENCHMARK(WrkNodePageBesideNginx)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
