// Start of the real program to serving, with the tree a first start makes and with 100,000 more nodes (5,000
// folders of 20 variables of every value kind under the process root) in its application file. The data
// folder is made once: the program starts and stops in it, then the application file in its flash image gets
// the folders and a start of the program saves it with the administrator's password. Each round starts the
// program pinned to the server core (side_by_side.h) and measures the time from the spawn to the first answer
// of its web server, and to the first page a logged-in user gets (a request with the administrator's Basic
// credentials answered 200 with the page of the login's session, which waits for the password check), then
// stops it. The anchor is a peer's start measured the same way in the same run: nginx (one worker, pinned to
// the same core) from its spawn to its first 200. A plain read of the 64 MiB image file into fresh memory is
// reported beside them.
//
// Counters: the median time to the logged-in 200 ("start_ms"), to the first answer ("first_answer_ms"),
// nginx's ("nginx_ms") and the ratio ("x_nginx"), the image read ("read_ms") and its ratio ("x_read"), and
// the number of nodes added.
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

#include "bench/side_by_side.h"
#include "nodes/variables.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "testing/value_folders.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 5000;
constexpr int kRounds = 7;
const std::string ProgramCore = side_by_side::ServerCoreList();
// The administrator's password, set by the first start; its Basic credentials.
constexpr const char* kPassword = "Bench-Start-1";
constexpr std::string_view kCredentials = "QWRtaW46QmVuY2gtU3RhcnQtMQ==";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Fills the process root of the loaded tree with the folders.
bool AddFolders(TNod* process, int folders) {
  TNod* top = process->FindOrCreateChild(&ClassTNodFolder, "Big", true);
  if (top == nullptr) return false;
  AddValueFolders(top, folders);
  return true;
}

// The data folder with its large application file, for the life of the object.
class TDataFolder {
 public:
  // With `folders` 0 the data folder keeps the tree a first start makes.
  explicit TDataFolder(int folders) {
    char tmpl[] = "/tmp/orvo-bench-startup-XXXXXX";
    dir_ = mkdtemp(tmpl);
    port_ = std::to_string(FreePort());
    if (!StartAndSave()) {
      Error = "the first start failed:\n" + Error;
      return;
    }
    if (folders == 0) return;
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    if (!tree.Loaded() || !AddFolders(tree.Process(), folders)) {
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
    // The file sealed in this process carries no password hash (secrets are written by the program's own
    // saves only): a start that sets the password and saves at its stop gives Admin it back, as a program
    // that made the large tree itself has it. Without it every round would make a new password on the loop.
    if (!StartAndSave()) Error = "the start that sets the password of the large tree failed:\n" + Error;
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
  // A start that sets the administrator's password and saves the application file at its stop; false
  // (with the program's output in Error) when it failed.
  bool StartAndSave() {
    std::vector<std::string> args = Args();
    args.resize(args.size() - 2);
    args.insert(args.end(), {"--admin-password", kPassword});
    TProcess start;
    if (start.Start(args) && start.WaitFor("\nready\n") && start.Stop() == 0) return true;
    Error = start.Output();
    return false;
  }

  fs::path dir_;
  std::string port_;
};

// What the web server answers to the request on the port: up to the end of the status line, or with
// `whole` up to the close of the connection (empty when it does not answer within the wait: a second for a
// page, more for one that waits for the password check).
std::string AnswerOf(uint16_t port, std::string_view request, int wait_ms, bool whole) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address = LoopbackAddress(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string got;
  while (ok && (whole || got.find("\r\n") == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    char chunk[512];
    ssize_t n = poll(&p, 1, wait_ms) == 1 ? recv(fd, chunk, sizeof chunk, 0) : 0;
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return whole ? got : got.substr(0, got.find("\r\n"));
}

bool Answers(uint16_t port) {
  return !AnswerOf(port, "GET / HTTP/1.0\r\n\r\n", 1000, false).empty();
}

enum class TLogin { kNoAnswer, kLoggedIn, kRefused };

// The page of a request with the administrator's credentials: a logged-in page is bound to the login's
// session (its form posts to the session's "/WSID..." path); a refused login gets the 200 of the page that
// sends the browser to the login form.
TLogin LoggedInAnswer(uint16_t port) {
  const std::string request = "GET /System HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                              std::string(kCredentials) + "\r\nConnection: close\r\n\r\n";
  const std::string answer = AnswerOf(port, request, 10000, true);
  if (answer.rfind("HTTP/1.1 200", 0) != 0) return TLogin::kNoAnswer;
  return answer.find("action=\"/WSID") != std::string::npos ? TLogin::kLoggedIn : TLogin::kRefused;
}

// Milliseconds from the spawn to the logged-in 200 (0 when the program never gave it); `first` gets those to
// the first answer.
double StartToServing(TDataFolder& data, double& first, std::string& output) {
  std::vector<std::string> args = {"taskset", "-c", ProgramCore};
  for (const std::string& a : data.Args()) args.push_back(a);
  TProcess program;
  const double t0 = Now();
  if (!program.Start(args)) return 0;
  double ms = 0;
  first = 0;
  while (Now() - t0 < 30) {
    if (Answers(data.Port())) {
      first = (Now() - t0) * 1000;
      break;
    }
    usleep(500);
  }
  TLogin login = TLogin::kNoAnswer;
  while (first > 0 && Now() - t0 < 30 && login == TLogin::kNoAnswer) {
    login = LoggedInAnswer(data.Port());
    if (login == TLogin::kLoggedIn) ms = (Now() - t0) * 1000;
    if (login == TLogin::kNoAnswer) usleep(500);
  }
  if (ms == 0 || program.Stop() != 0) {
    output = (login == TLogin::kRefused ? "the administrator's login was refused\n" : "") + program.Output();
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
          .Start({"taskset", "-c", ProgramCore, "nginx", "-p", dir.string(), "-e",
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
  const int folders = static_cast<int>(state.range(0));
  TDataFolder data(folders);
  if (!data.Error.empty()) {
    state.SkipWithError(data.Error.c_str());
    return;
  }
  std::vector<double> starts, firsts, nginx;
  double read_ms = 0;
  char tmpl[] = "/tmp/orvo-bench-nginx-XXXXXX";
  const fs::path nginx_dir = mkdtemp(tmpl);
  for (auto _ : state) {
    // The program and the anchor in turn, so that a change of the machine's load shows in both.
    for (int i = 0; i < kRounds; ++i) {
      std::string output;
      double first = 0;
      double ms = StartToServing(data, first, output);
      if (ms == 0) {
        state.SkipWithError(("the program did not serve:\n" + output).c_str());
        fs::remove_all(nginx_dir);
        return;
      }
      starts.push_back(ms);
      firsts.push_back(first);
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
  state.counters["first_answer_ms"] = Median(firsts);
  state.counters["nginx_ms"] = Median(nginx);
  state.counters["x_nginx"] = Median(nginx) > 0 ? Median(starts) / Median(nginx) : 0;
  state.counters["read_ms"] = read_ms;
  state.counters["x_read"] = read_ms > 0 ? Median(starts) / read_ms : 0;
  state.counters["nodes"] = folders * (kValueFolderWidth + 1);
  state.counters["app_file_bytes"] = static_cast<double>(data.Bytes);
}
// The tree a first start makes, and the one with the 100,000 more nodes.
BENCHMARK(BmStartToServing)->Arg(0)->Arg(kFolders)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
