#include "testing/browser.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "testing/program_ports.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

bool BrowserToolsPresent() {
  const std::string modules = std::string(ORVO_TEST_SOURCE_DIR) + "/assets/web/node_modules/playwright-core";
  // Chromium's headless shell, else the browser (launchOptions in tests/e2e/browser.mjs).
  const bool chromium =
      access("/usr/bin/chromium-headless-shell", X_OK) == 0 || access("/usr/bin/chromium", X_OK) == 0;
  return access("/usr/bin/node", X_OK) == 0 && chromium && access(modules.c_str(), F_OK) == 0;
}

// ---------------------------------------------------------------------------------------------------------
// TTestProgram

TTestProgram::TTestProgram(const std::string& tag) {
  std::string pattern = "/tmp/orvo-" + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

TTestProgram::~TTestProgram() {
  process_.reset();
  CloseClockControl();
  if (!dir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

bool TTestProgram::Start(const std::string& password, const std::vector<std::string>& more) {
  if (dir_.empty()) return false;
  // A start on a port that another program took first is made again on another; each start is a new
  // process, so Output holds what the start that listens said.
  return !StartOnFreePorts(
              {"HTTP"},
              [&](const std::vector<uint16_t>& ports) -> TProcess* {
                http_port_ = ports[0];
                std::vector<std::string> args = {
                    ORVO_BINARY, "--data-dir", DataDir().string(), "--http-port", std::to_string(http_port_),
                    "--listen",  address_,     "--admin-password", password,      "--save-on-exit",
                    "no"};
                args.insert(args.end(), more.begin(), more.end());
                return Spawn(args) ? process_.get() : nullptr;
              },
              60, address_)
              .empty();
}

bool TTestProgram::StartAndClose(const std::string& password) {
  if (dir_.empty()) return false;
  return Spawn({ORVO_BINARY, "--data-dir", DataDir().string(), "--http-port", std::to_string(FreePort()),
                "--listen", "127.0.0.1", "--admin-password", password}) &&
         process_->WaitFor("\nready\n") && process_->Stop() == 0;
}

bool TTestProgram::Spawn(std::vector<std::string> args) {
  process_ = std::make_unique<TProcess>();
  CloseClockControl();
  if (!clock_skips_) return process_->Start(args);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  // The child gets the read end as its descriptor 3 (moved above it here, so that the copy to 3 is a real
  // copy); this process keeps only the write end.
  const int read_end = fcntl(p[0], F_DUPFD_CLOEXEC, 10);
  close(p[0]);
  clock_fd_ = p[1];
  if (read_end < 0) return false;
  process_->PassToChild(read_end);
  args.insert(args.end(), {"--clock-control-fd", std::to_string(TProcess::kPassedFd)});
  const bool started = process_->Start(args);
  close(read_end);
  return started;
}

void TTestProgram::CloseClockControl() {
  if (clock_fd_ >= 0) close(clock_fd_);
  clock_fd_ = -1;
  clock_skipped_ = 0;
}

bool TTestProgram::SkipClock(int64_t ms, int64_t step_ms) {
  if (clock_fd_ < 0 || process_ == nullptr) return false;
  const std::string step = step_ms == kClockSkipStepMs ? "" : "/" + std::to_string(step_ms);
  const std::string line = "+" + std::to_string(ms) + step + "\n";
  // A program that has ended answers EPIPE, not a SIGPIPE that would end this test program.
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  const bool written = write(clock_fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (!written && errno == EPIPE) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!written) return false;
  clock_skipped_ += ms;
  // A second per tick: generous for a loaded machine.
  return process_->WaitFor("clock skipped " + std::to_string(clock_skipped_) + " ms in all\n",
                           30 + static_cast<double>(ms) / 100);
}

bool TTestProgram::WaitFor(const std::string& text, double seconds) {
  return process_ != nullptr && process_->WaitFor(text, seconds);
}

int TTestProgram::Stop() {
  return process_ != nullptr ? process_->Stop() : -1;
}

int TTestProgram::Kill() {
  if (process_ == nullptr) return -1;
  process_->Signal(SIGKILL);
  return process_->Wait();
}

std::string TTestProgram::Output() const {
  return process_ != nullptr ? process_->Output() : std::string();
}

std::string TTestProgram::Url(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(http_port_) + std::string(path);
}

// ---------------------------------------------------------------------------------------------------------
// Page scripts

namespace {

// One headless Chromium for the page scripts (tests/e2e/browser_server.mjs): each script connects to it and
// opens its pages in contexts of its own. Under ctest it is the browser of the whole test run, its address
// in the build folder (browser/address-<pid of the ctest run>, the parent of the test:
// tools/browser_fixture.sh); otherwise this test program starts one at its first script, which reads its
// standard input from a pipe that this process holds: when the program ends, however it ends, the pipe closes
// and the server closes the browser. A script that cannot reach the browser starts a Chromium of its own
// (launchChromium in tests/e2e/browser.mjs).
class TSharedBrowser {
 public:
  // The address the scripts connect to; "" when there is no browser to share.
  const std::string& Address() {
    if (!tried_) {
      tried_ = true;
      std::ifstream run(fs::path(ORVO_TEST_BINARY_DIR) / "browser" /
                        ("address-" + std::to_string(getppid())));
      if (!std::getline(run, address_) || address_.rfind("ws://", 0) != 0) {
        address_.clear();
        Start();
      }
    }
    return address_;
  }
  ~TSharedBrowser() {
    if (input_ >= 0) close(input_);  // the server closes the browser and ends
    if (pid_ > 0) {
      for (const double end = Deadline(5); Now() < end && waitpid(pid_, nullptr, WNOHANG) == 0;)
        usleep(50000);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

 private:
  void Start() {
    std::string pattern = "/tmp/orvo-browser-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const fs::path log = dir_ / "server.log";
    std::ofstream(log).close();
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    TSpawn spawn;
    spawn.Dup(input[0], 0).Open(1, log.c_str(), O_WRONLY | O_TRUNC).Dup(1, 2).UnblockSignals();
    pid_ = spawn.Start(
        {"/usr/bin/node", (fs::path(ORVO_TEST_SOURCE_DIR) / "tests/e2e/browser_server.mjs").string()});
    close(input[0]);
    input_ = input[1];
    if (pid_ <= 0) return;
    // Generous: on a loaded machine the browser may take long to start.
    for (const double end = Deadline(60); Now() < end && address_.empty();) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("BROWSER ", 0) == 0) address_ = line.substr(8);
      if (address_.empty()) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          return;
        }
        usleep(50000);
      }
    }
  }

  bool tried_ = false;
  pid_t pid_ = -1;
  int input_ = -1;
  fs::path dir_;
  std::string address_;
};

TSharedBrowser SharedBrowser;

}  // namespace

TCaptured RunPageScript(std::string_view script, const std::vector<std::string>& args, double seconds,
                        const std::function<void()>& serve) {
  // The scripts connect to the test program's one browser (launchChromium in tests/e2e/browser.mjs).
  if (const std::string& address = SharedBrowser.Address(); !address.empty())
    setenv("ORVO_BROWSER_WS", address.c_str(), 1);
  std::vector<std::string> command = {"/usr/bin/node", (fs::path(ORVO_TEST_SOURCE_DIR) / script).string()};
  command.insert(command.end(), args.begin(), args.end());
  return RunCaptured(command, serve, seconds);
}

std::string LineOf(const std::string& out, std::string_view key) {
  const std::string start = std::string(key) + " ";
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) return line.substr(start.size());
  return std::string();
}
