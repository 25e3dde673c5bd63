// Browser end-to-end tests: the built program started in a temporary folder of its own, serving HTTP on a
// free loopback port with a known password for Admin, and a page script of tests/ run by node in headless
// Chromium (the scripts share tests/e2e/browser.mjs). A script prints what a person sees as lines that start
// with a key ("STEP status ...", "FAIL ..."); the test reads them with LineOf. Screenshots go to the test's
// own folder (ScreenshotFolder, testing/run_folder.h).
//
//   TEST(StatusGridE2E, ...) {
//     if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
//     TTestProgram program("status");
//     ASSERT_TRUE(program.Start(kPassword)) << program.Output();
//     const fs::path out = ScreenshotFolder("look/status", {"status.png"});
//     TCaptured run = RunPageScript("tests/e2e/look/status_grid.mjs", {program.Url(), kPassword, out});
//     EXPECT_EQ(program.Stop(), 0) << program.Output();
//     ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
//     EXPECT_NE(LineOf(run.Out, "STEP status").find("Tous les états (3)"), std::string::npos);
//   }
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock_control.h"
#include "testing/process.h"

// Whether the browser tests can run: node, Chromium (its headless shell, else the browser) and the web
// assets' playwright-core below the source folder (`make deps` installs them); a test skips with
// kBrowserToolsMissing otherwise.
bool BrowserToolsPresent();
inline constexpr const char* kBrowserToolsMissing =
    "node, chromium or playwright-core missing (make deps installs them)";

// The built program in a temporary folder "/tmp/orvo-<tag>-XXXXXX" made for it: the test's own files go
// into Dir(), the program's data folder is DataDir() ("data" inside it). The folder is removed and a
// program still running is killed when the object goes.
class TTestProgram {
 public:
  explicit TTestProgram(const std::string& tag);
  ~TTestProgram();
  TTestProgram(const TTestProgram&) = delete;
  TTestProgram& operator=(const TTestProgram&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path DataDir() const { return dir_ / "data"; }

  // Starts the program on the data folder, serving HTTP on a free port of 127.0.0.1 (--listen 127.0.0.1),
  // Admin's password given, nothing saved on exit, then the `more` arguments (a later option overrides an
  // earlier one: "--save-on-exit", "yes"); true once it logs that HTTP listens on that port.
  bool Start(const std::string& password, const std::vector<std::string>& more = {});
  // Starts the program on the data folder without a web server until it is ready, then closes it: the data
  // folder holds a saved application file that the test may change before Start.
  bool StartAndClose(const std::string& password);

  // The next Start gives the program a clock control (--clock-control-fd, a pipe whose write end this object
  // holds), so that SkipClock can move its clock.
  void AllowClockSkips() { clock_skips_ = true; }
  // Moves the running program's clock forward by `ms` (its wall clock and its uptime alike, as time passing
  // does), `step_ms` before each tick (at most kClockSkipStepMaxMs; a longer step passes a long wait in
  // fewer ticks), and waits until the program logs the whole skip applied; false when it was not started
  // with AllowClockSkips or did not log it. Skip only while no exchange with a peer is in flight: the
  // peers' clocks do not move.
  bool SkipClock(int64_t ms, int64_t step_ms = kClockSkipStepMs);

  // Reads the program's output until it holds `text` (another server's "listening" line).
  bool WaitFor(const std::string& text, double seconds = 20);
  // Closes the program as its window's close button does and waits for the exit: its exit status.
  int Stop();
  // Kills the program (SIGKILL, as a power cut ends it) and waits for the end: 128 + SIGKILL.
  int Kill();
  // The output of the program started last.
  std::string Output() const;

  uint16_t HttpPort() const { return http_port_; }
  // The loopback address the next Start listens on and starts its client connections from (--listen);
  // 127.0.0.1 unless set.
  void SetAddress(std::string_view address) { address_ = address; }
  // "http://<address>:<port>" followed by the path.
  std::string Url(std::string_view path = "") const;

 private:
  std::filesystem::path dir_;
  // A new process on the data folder with the given arguments (and the clock control when allowed).
  bool Spawn(std::vector<std::string> args);
  void CloseClockControl();

  uint16_t http_port_ = 0;
  std::string address_ = "127.0.0.1";
  std::unique_ptr<TProcess> process_;
  bool clock_skips_ = false;
  int clock_fd_ = -1;          // the write end of the program's clock control
  int64_t clock_skipped_ = 0;  // the sum of the skips asked of the program started last
};

// Runs the page script (a path below the source folder) with node and the arguments; killed after
// `seconds`, scaled by the test time factor (generous by default: a long script on two cores shared with a
// build takes minutes). The script's own waits scale with the same factor (tests/e2e/browser.mjs). Its
// screenshots go to a folder of the test's own (ScreenshotFolder, testing/run_folder.h). `serve` is
// called between reads while it runs (a test's own loop serving its pages).
TCaptured RunPageScript(std::string_view script, const std::vector<std::string>& args, double seconds = 300,
                        const std::function<void()>& serve = nullptr);

// The rest of the first line of the script's output that starts with the key and a blank; empty when no
// line does.
std::string LineOf(const std::string& out, std::string_view key);
