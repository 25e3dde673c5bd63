#include "shell/program.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <memory>

#include "host/event_loop.h"
#include "host/folder_lock.h"
#include "host/log.h"
#include "host/options.h"
#include "host/shell_texts.h"
#include "kernel/binding.h"
#include "net/ftp/ftp_server.h"
#include "net/host/host_sockets.h"
#include "services/small_screen/small_screen_page.h"
#include "shell/backends.h"
#include "shell/kernel_link.h"
#include "shell/main_window.h"
#include "shell/pc/application_file.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/hard_win.h"
#include "shell/trace_window.h"
#include "shell/tree_link.h"
#include "web/frameset/frameset.h"

namespace {

double MonotonicSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string FixedText(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The heap keeps freed blocks for the next requests (see the kernel's heap tuning); after a burst of
// connections far more lies free than the program will use again soon, and it goes back to the system.
constexpr uint64_t kHeapCheckTicks = 200;
constexpr size_t kHeapKeptFree = 16 << 20;

void ReleaseFreeHeap() {
  if (mallinfo2().fordblks > kHeapKeptFree) malloc_trim(kHeapKeptFree);
}

const char* SignalName(int signo) {
  return signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "signal";
}

// The running program: the loop's client and the main window's host.
class TProgram : public TLoopClient, public TMainHost {
 public:
  TProgram(TEventLoop& loop, TShellBackend& backend) : loop_(loop), backend_(backend) {}

  void SetMain(TMainFiche* main) { main_ = main; }
  // From now on each tick looks whether the web server listens, to say "ready" (once) when it does.
  void WatchReadiness(TKernelLink* kernel) { kernel_ = kernel; }

  // Notes the start of the loop: the tick rate is logged when a close is requested and when the loop ends.
  void StartCounting() {
    start_ = MonotonicSeconds();
    first_tick_ = loop_.TickCount();
  }
  void LogTickRate(const char* what) {
    ShellLog(std::string(what) + std::to_string(loop_.TickCount() - first_tick_) + " ticks in " +
             FixedText(MonotonicSeconds() - start_, 3) + " s");
  }

  void LoopTick() override {
    if (main_) main_->DoTimer();
    if (kernel_ != nullptr) ReportReadiness();
    backend_.Pump();
    if (++ticks_ % kHeapCheckTicks == 0) ReleaseFreeHeap();
  }

  void LoopSignal(int signo) override {
    if (!main_) return;
    if (++signals_ == 1) {
      LogTickRate("main loop: ");
      ShellLog(std::string(SignalName(signo)) + ": closing the main window");
      backend_.SetUnattended(true);
      main_->CloseButton();
      backend_.SetUnattended(false);
    } else {
      ShellLog(std::string(SignalName(signo)) + " again: closing at once");
      main_->CloseNow();
    }
  }

  void LoopFault(const char* message) override {
    if (main_) main_->HandleException(message);
  }

  void MainWindowClosed() override { loop_.Stop(); }
  bool OpenBrowser(const std::string& url) override { return backend_.OpenBrowser(url); }

 private:
  // "ready" once the web server listens (or when the program has none); while it cannot listen, one clear
  // error line instead (the socket layer's line before it gives the reason; the server keeps trying).
  void ReportReadiness() {
    std::string where;
    switch (kernel_->WebServerState(where)) {
      case TKernelLink::kWebServerListening:
        ShellLog("ready");
        kernel_ = nullptr;
        break;
      case TKernelLink::kWebServerNone:
        ShellLog("no web server (the LAN's HTTP connection is missing or switched off)");
        ShellLog("ready");
        kernel_ = nullptr;
        break;
      case TKernelLink::kWebServerFailed:
        if (!failure_said_)
          ShellLog("orvo: not ready: the web server cannot listen on " + where +
                   " (give a free port with --http-port; it keeps trying)");
        failure_said_ = true;
        break;
      default:
        break;
    }
  }

  TEventLoop& loop_;
  TShellBackend& backend_;
  TMainFiche* main_ = nullptr;
  TKernelLink* kernel_ = nullptr;
  bool failure_said_ = false;
  int signals_ = 0;
  uint64_t ticks_ = 0;
  double start_ = 0;
  uint64_t first_tick_ = 0;
};

// Every connection takes a descriptor: the soft limit goes up to the hard one (the servers' own connection
// limits keep the count below it).
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int RunProgram(int argc, const char* const* argv) {
  TProgramOptions options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "orvo: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  if (options.ShowHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.ShowVersion) {
    std::printf("%s\n", GetProductVersion().c_str());
    return 0;
  }
  SetProgramOptions(options);
  // Writes to a closed socket answer EPIPE instead of ending the process; a write past the file size limit
  // answers EFBIG and is reported like a full disk.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  RaiseDescriptorLimit();

  ShellLog(GetProductVersion());
  // One program per data folder, locked before anything in it is touched.
  TFolderLock lock;
  std::string lock_message;
  if (lock.Acquire(options.DataDir, lock_message) == TFolderLock::TResult::kInUse) {
    ShellLog("orvo: " + lock_message);
    return 2;
  }
  // The kernel with the PC hardware object, which opens the application folder.
  BindKernel(nullptr, nullptr, &THard::Create<THard_DM250>);
  THard_Win* hard = HardWin();
  if (!hard || !hard->FilesReady()) {
    ShellLog("orvo: " + (hard ? hard->OpenError() : std::string("no hardware object")));
    if (Hard()) Hard()->Destroy();
    return 1;
  }
  ShellLog("data folder: " + hard->GetAppDir());
  // The FTP server's disk mode serves the host files of the data folder.
  FtpDiskFilesHook.Install(
      []() -> THostFiles* { return HardWin() != nullptr ? &HardWin()->Files() : nullptr; });
  // The small-screen home page of the web GUI node.
  SmallScreenHomeClassHook.Install([]() -> const TNodClass* { return &ClassTNodPPC; });
  // Settings from the command line go into the settings file before the tree is built.
  if (THard_DM250* dm = HardDM250()) dm->ApplyCommandLineSettings(options.Settings);

  TEventLoop loop;
  std::unique_ptr<TShellBackend> backend;
  if (options.Gui) {
    std::string why;
    backend = CreateDesktopBackend(loop, options.SaveOnExit, why);
    if (!backend) ShellLog("no desktop window (" + why + "): running headless");
  }
  if (!backend) backend = std::make_unique<THeadlessBackend>(options.SaveOnExit);
  SetFormBackend(backend.get());

  TProgram program(loop, *backend);
  if (!loop.Open(&program)) {
    ShellLog("orvo: cannot start the main loop");
    SetFormBackend(nullptr);
    Hard()->Destroy();
    return 1;
  }
  if (options.ClockControlFd >= 0 && !loop.WatchClockControl(options.ClockControlFd)) {
    ShellLog("orvo: --clock-control-fd " + std::to_string(options.ClockControlFd) +
             " is not the read end of a pipe");
    loop.Close();
    SetFormBackend(nullptr);
    Hard()->Destroy();
    return 2;
  }
  ShellLog(backend->IsDesktop() ? "display: desktop window" : "display: headless");
  SetHostSocketLoop(&loop);  // the LAN networks watch their sockets on the main loop

  TTreeKernelLink kernel(options.Settings);
  auto main = std::make_unique<TMainFiche>(kernel, hard->Profile(), program);
  main->SetView(backend->CreateMainView(*main));
  program.SetMain(main.get());
  main->FormCreate();
  main->FormShow();
  if (options.Trace) {
    main->Monitor();
    if (options.TraceSave && kernel.TraceWindow()) kernel.TraceWindow()->BpMonitorSaveClick();
  }
  ShellLog("identity:" + main->VersionText(3));
  program.WatchReadiness(&kernel);

  program.StartCounting();
  loop.Run();
  program.LogTickRate("main loop ended: ");

  bool fault = main->TerminateRequested();
  program.SetMain(nullptr);
  main.reset();  // events 4 and 5: the settings are written back, a save under way ends, the tree is freed
  // Work that could not be saved makes the close a failure (the application file kept is the last good).
  const bool save_failed = HardDM250() != nullptr && HardDM250()->LastSaveFailed();
  SetHostSocketLoop(nullptr);
  loop.Close();
  SetFormBackend(nullptr);
  backend.reset();
  Hard()->Destroy();
  if (FlashStopSaveFailed()) {
    ShellLog("closed without saving the flash image");
    return 1;
  }
  if (save_failed) {
    ShellLog("closed without saving the application file");
    return 1;
  }
  ShellLog(fault ? "closed after a fault" : "closed");
  return fault ? 1 : 0;
}
