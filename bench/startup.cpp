// Start of the real program to serving with a configuration of 100,000 more nodes (5,000 folders of 20
// variables of every value kind under the process root) in its application file. The data folder is made
// once: the program starts and stops in it, then the application file in its flash image gets the folders.
// Each round starts the program pinned to one core and measures the time from the spawn to the first answer
// of its web server, then stops it. The anchor is a peer's start measured the same way in the same run:
// nginx (one worker, pinned to the same core) from its spawn to its first answer. A plain read of the 64 MiB
// image file into fresh memory is reported beside them.
//
// Counters: the median start time of the rounds ("start_ms"), nginx's ("nginx_ms") and their ratio
// ("x_nginx"), the image read ("read_ms") and its ratio ("x_read"), and the number of nodes added.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/variables.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/value_folders.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 5000;
constexpr int kRounds = 7;
constexpr const char* kProgramCore = "1";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Fills the process root of the loaded tree with the folders.
bool AddFolders(TNod* process) {
  TNod* top = process->FindOrCreateChild(&ClassTNodFolder, "Big", true);
  if (top == nullptr) return false;
  AddValueFolders(top, kFolders);
  return true;
}

// The data folder with its large application file, for the life of the object.
class TDataFolder {
 public:
  TDataFolder() {
    char tmpl[] = "/tmp/orvo-bench-startup-XXXXXX";
    dir_ = mkdtemp(tmpl);
    port_ = std::to_string(FreePort());
    {
      // This first start saves its application file at the stop.
      std::vector<std::string> args = Args();
      args.resize(args.size() - 2);
      TProcess first;
      if (!first.Start(args) || !first.WaitFor("\nready\n") || first.Stop() != 0) {
        Error = "the first start failed:\n" + first.Output();
        return;
      }
    }
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    if (!tree.Loaded() || !AddFolders(tree.Process())) {
      Error = "the application file did not load or grow";
      return;
    }
    const std::string config = tree.Sealed();
    if (config.empty() || !image.Write("Structure.ZQ7", config)) {
      Error = "the application file could not be written";
      return;
    }
    image.SaveTo(Image());
    Bytes = config.size();
  }
  ~TDataFolder() { fs::remove_all(dir_); }

  fs::path Image() const { return dir_ / "data" / "param" / "orvo-Data-PC.Flash"; }
  // The program's arguments; the last two keep the rounds from saving at their stop.
  std::vector<std::string> Args() const {
    return {ORVO_BINARY,      "--data-dir", (dir_ / "data").string(), "--http-port", port_,
            "--save-on-exit", "no"};
  }
  uint16_t Port() const { return static_cast<uint16_t>(std::stoi(port_)); }

  std::string Error;
  size_t Bytes = 0;

 private:
  fs::path dir_;
  std::string port_;
};

// True when the web server answers a request on the port within a few milliseconds.
bool Answers(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = LoopbackAddress(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const std::string_view request = "GET / HTTP/1.0\r\n\r\n";
  ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  if (ok) {
    pollfd p{fd, POLLIN, 0};
    char c;
    ok = poll(&p, 1, 1000) == 1 && recv(fd, &c, 1, 0) == 1;
  }
  close(fd);
  return ok;
}

// Milliseconds from the spawn to the first answer (0 when the program never answered).
double StartToServing(TDataFolder& data, std::string& output) {
  std::vector<std::string> args = {"taskset", "-c", kProgramCore};
  for (const std::string& a : data.Args()) args.push_back(a);
  TProcess program;
  const double t0 = Now();
  if (!program.Start(args)) return 0;
  double ms = 0;
  while (Now() - t0 < 30) {
    if (Answers(data.Port())) {
      ms = (Now() - t0) * 1000;
      break;
    }
    usleep(500);
  }
  if (ms == 0 || program.Stop() != 0) {
    output = program.Output();
    return 0;
  }
  return ms;
}

// Milliseconds from nginx's spawn to its first answer on a free port, serving a folder with an index page
// (0 when it never answered).
double NginxStartToServing(const fs::path& dir) {
  fs::create_directories(dir / "www");
  std::ofstream(dir / "www" / "index.html") << "<html><body>up</body></html>\n";
  const uint16_t port = FreePort();
  {
    std::ofstream conf(dir / "nginx.conf");
    conf << "worker_processes 1;\npid " << (dir / "nginx.pid").string() << ";\nerror_log "
         << (dir / "error.log").string()
         << ";\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << (dir / "www").string()
         << ";\n  }\n}\n";
  }
  const double t0 = Now();
  const pid_t pid =
      TSpawn()
          .Open(1, "/dev/null", O_WRONLY)
          .Open(2, "/dev/null", O_WRONLY)
          .UnblockSignals()
          .Start({"taskset", "-c", kProgramCore, "nginx", "-p", dir.string(), "-e",
                  (dir / "error.log").string(), "-c", (dir / "nginx.conf").string(), "-g", "daemon off;"});
  if (pid < 0) return 0;
  double ms = 0;
  while (Now() - t0 < 30) {
    if (Answers(port)) {
      ms = (Now() - t0) * 1000;
      break;
    }
    usleep(500);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return ms;
}

// Milliseconds of the best of a few plain reads of the file into fresh memory.
double PlainRead(const fs::path& file) {
  double best = 1e9;
  const size_t size = fs::file_size(file);
  for (int i = 0; i < 5; ++i) {
    const double t0 = Now();
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return 0;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    size_t got = 0;
    while (fd >= 0 && got < size) {
      ssize_t n = read(fd, static_cast<char*>(memory) + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
    munmap(memory, size);
    best = std::min(best, (Now() - t0) * 1000);
  }
  return best;
}

void BmStartToServing(benchmark::State& state) {
  TDataFolder data;
  if (!data.Error.empty()) {
    state.SkipWithError(data.Error.c_str());
    return;
  }
  std::vector<double> starts, nginx;
  double read_ms = 0;
  char tmpl[] = "/tmp/orvo-bench-nginx-XXXXXX";
  const fs::path nginx_dir = mkdtemp(tmpl);
  for (auto _ : state) {
    // The program and the anchor in turn, so that a change of the machine's load shows in both.
    for (int i = 0; i < kRounds; ++i) {
      std::string output;
      double ms = StartToServing(data, output);
      if (ms == 0) {
        state.SkipWithError(("the program did not serve:\n" + output).c_str());
        fs::remove_all(nginx_dir);
        return;
      }
      starts.push_back(ms);
      const double peer = NginxStartToServing(nginx_dir);
      if (peer == 0) {
        state.SkipWithError("nginx did not serve");
        fs::remove_all(nginx_dir);
        return;
      }
      nginx.push_back(peer);
    }
    read_ms = PlainRead(data.Image());
  }
  fs::remove_all(nginx_dir);
  state.counters["start_ms"] = Median(starts);
  state.counters["start_min_ms"] = *std::min_element(starts.begin(), starts.end());
  state.counters["nginx_ms"] = Median(nginx);
  state.counters["x_nginx"] = Median(nginx) > 0 ? Median(starts) / Median(nginx) : 0;
  state.counters["read_ms"] = read_ms;
  state.counters["x_read"] = read_ms > 0 ? Median(starts) / read_ms : 0;
  state.counters["nodes"] = kFolders * (kValueFolderWidth + 1);
  state.counters["app_file_bytes"] = static_cast<double>(data.Bytes);
}
BENCHMARK(BmStartToServing)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
