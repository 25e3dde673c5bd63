// The built program driven from outside: started in a temporary data folder, watched through its log on the
// standard error stream and stopped with signals.
//
// Readiness: the program logs the line "ready" once its web server listens (each test gives a free port, and
// starts the program again on another when another program took it first); the tests wait for that line
// (with a time limit) before they act.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/tcp_client.h"
#include "testing/x_display.h"

namespace fs = std::filesystem;

namespace {

// A listening TCP socket of this test on 127.0.0.1:port (0: a port the system picks), not inherited by the
// programs it starts; -1 when the port is taken.
int HoldLoopbackPort(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in sa = LoopbackAddress(port);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvo-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    data_ = dir_ / "data";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The program on the data folder, then `more`.
  std::vector<std::string> Args(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args{ORVO_BINARY, "--data-dir", data_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Starts the program in `p` with `more` (and the extra environment entries), its web server on a free port
  // of 127.0.0.1; false when it did not listen there.
  bool Start(TProcess& p, const std::vector<std::string>& more = {},
             const std::vector<std::string>& env = {}) {
    return StartOnFreeHttpPort(
               p,
               [&](uint16_t port) {
                 std::vector<std::string> args = Args(more);
                 args.insert(args.end(), {"--http-port", std::to_string(port), "--listen", "127.0.0.1"});
                 return args;
               },
               env) != 0;
  }

  fs::path dir_, data_;
};

TEST_F(ProgramTest, StartsAndClosesOnSigtermAfterTheQuitAndSaveQuestions) {
  struct Case {
    const char* SaveOption;
    const char* SaveAnswer;
    bool PositionsSaved;
  };
  for (Case c : {Case{"yes", "Would you like to save changes ? -> Yes", true},
                 Case{"no", "Would you like to save changes ? -> No", false}}) {
    SCOPED_TRACE(c.SaveOption);
    fs::remove_all(data_);
    TProcess p;
    ASSERT_TRUE(Start(p, {"--save-on-exit", c.SaveOption})) << p.Output();
    ASSERT_TRUE(p.WaitFor("\nready\n")) << p.Output();
    EXPECT_EQ(p.Output().rfind("orvo-Data-PC v9.8.1 05/11/2018\n", 0), 0u) << p.Output();
    EXPECT_NE(p.Output().find("display: headless"), std::string::npos);
    EXPECT_NE(p.Output().find("\nidentity: ZID:#####-#####\n"), std::string::npos) << p.Output();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0) << p.Output();
    const std::string& out = p.Output();
    size_t quit = out.find("question: Do you really want to quit orvo-Data-PC ? -> Yes");
    size_t save = out.find("question: " + std::string(c.SaveAnswer));
    ASSERT_NE(quit, std::string::npos) << out;
    ASSERT_NE(save, std::string::npos) << out;
    EXPECT_LT(quit, save);
    EXPECT_NE(out.find("\nclosed\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("again"), std::string::npos);
    std::string profile = FileBytes(data_ / "param/orvo-Data-PC.INI");
    if (c.PositionsSaved) {
      EXPECT_EQ(profile, "[WINDOW_POS]\r\nMain=0|0|293|199|1\r\n");
    } else {
      EXPECT_EQ(profile, "");
    }
  }
}

TEST_F(ProgramTest, ASecondProgramOnTheSameDataFolderIsRefused) {
  TProcess first;
  ASSERT_TRUE(Start(first)) << first.Output();
  ASSERT_TRUE(first.WaitFor("\nready\n")) << first.Output();
  // Refused before any server opens: no port of its own.
  TProcess second;
  ASSERT_TRUE(second.Start(Args()));
  EXPECT_EQ(second.Wait(), 2) << second.Output();
  EXPECT_NE(second.Output().find("is in use by another orvo (process " + std::to_string(first.Pid()) + ")"),
            std::string::npos)
      << second.Output();
  EXPECT_EQ(second.Output().find("ready"), std::string::npos);
  EXPECT_EQ(first.Stop(), 0) << first.Output();
  // Once the first has ended the folder is free again.
  TProcess third;
  ASSERT_TRUE(Start(third)) << third.Output();
  ASSERT_TRUE(third.WaitFor("\nready\n")) << third.Output();
  EXPECT_EQ(third.Stop(), 0) << third.Output();
}

TEST_F(ProgramTest, TheLogSaysWhereTheTreeCameFrom) {
  TProcess first;
  ASSERT_TRUE(Start(first)) << first.Output();
  ASSERT_TRUE(first.WaitFor("\nready\n")) << first.Output();
  EXPECT_NE(first.Output().find("tree: created new ("), std::string::npos) << first.Output();
  EXPECT_EQ(first.Stop(), 0) << first.Output();
  TProcess second;
  ASSERT_TRUE(Start(second)) << second.Output();
  ASSERT_TRUE(second.WaitFor("\nready\n")) << second.Output();
  std::string out = second.Output();
  const std::vector<std::string> m =
      FirstMatch(out, "tree: loaded from the application file Structure.ZQ7 \\(([0-9]+) nodes\\)");
  ASSERT_FALSE(m.empty()) << out;
  EXPECT_GT(std::stoi(m[1]), 100);
  EXPECT_EQ(second.Stop(), 0) << second.Output();
}

// "ready" comes only once the web server listens: while its port is taken the log says so clearly instead,
// and the server keeps trying until the port is free.
TEST_F(ProgramTest, ReadyOnlyOnceTheWebServerListens) {
  // The system picks the port of the holder: no other program can have it.
  const int holder = HoldLoopbackPort(0);
  ASSERT_GE(holder, 0);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const uint16_t port = ntohs(sa.sin_port);
  TProcess p;
  ASSERT_TRUE(p.Start(Args({"--http-port", std::to_string(port), "--listen", "127.0.0.1"})));
  const std::string failed =
      "orvo: not ready: the web server cannot listen on 127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(p.WaitFor(failed)) << p.Output();
  EXPECT_EQ(p.Output().find("\nready\n"), std::string::npos) << p.Output();
  close(holder);
  ASSERT_TRUE(p.WaitFor("\nready\n", 30)) << p.Output();
  EXPECT_LT(p.Output().find(failed), p.Output().find("HTTP listening on 127.0.0.1:" + std::to_string(port)));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
}

// The harness's start on free ports (testing/program_ports.h): when another program takes the port of one
// of the servers between the pick and the program's bind, that start is killed and the program starts
// again on other ports; the ports answered are the ones its servers listen on.
TEST_F(ProgramTest, AStartWhoseServerPortWasTakenBeforeTheBindIsMadeAgainOnOtherPorts) {
  const std::vector<std::string> servers = {"HTTP", "TELNET", "FTP"};
  for (size_t victim = 0; victim < servers.size(); ++victim) {
    SCOPED_TRACE(servers[victim]);
    fs::remove_all(data_);
    std::vector<std::vector<uint16_t>> given;
    int taken = -1;
    TProcess p;
    const std::vector<uint16_t> ports = StartOnFreePorts(servers, [&](const std::vector<uint16_t>& free) {
      given.push_back(free);
      if (given.size() == 1) taken = HoldLoopbackPort(free[victim]);
      return p.Start(Args({"--http-port", std::to_string(free[0]), "--set",
                           "COM.TELNETDefPort=" + std::to_string(free[1]), "--set",
                           "COM.FTPDefPort=" + std::to_string(free[2]), "--listen", "127.0.0.1",
                           "--save-on-exit", "no"}))
                 ? &p
                 : nullptr;
    });
    ASSERT_GE(taken, 0);
    // Another program of a loaded machine may take a port of a later pick too: each such start is made
    // again, and the last one's ports are the answer.
    ASSERT_GE(given.size(), 2u) << p.Output();
    EXPECT_EQ(ports, given.back());
    EXPECT_NE(given.back()[victim], given[0][victim]);
    // The first start said why it was given up; the second listens on every port it was given.
    const size_t refused =
        p.Output().find(servers[victim] + " cannot listen on 127.0.0.1:" + std::to_string(given[0][victim]) +
                        ": Address already in use");
    ASSERT_NE(refused, std::string::npos) << p.Output();
    for (size_t i = 0; i < servers.size(); ++i)
      EXPECT_NE(
          p.Output().find(servers[i] + " listening on 127.0.0.1:" + std::to_string(given.back()[i]) + "\n",
                          refused),
          std::string::npos)
          << servers[i] << "\n"
          << p.Output();
    EXPECT_TRUE(p.WaitFor("\nready\n")) << p.Output();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(), 0) << p.Output();
    close(taken);
  }
}

// A program that ends before it listens, or never listens in time, is not started again: the start fails.
TEST_F(ProgramTest, AStartThatEndsOrNeverListensIsNotMadeAgain) {
  const struct Case {
    const char* Name;
    std::vector<std::string> Args;
    double Seconds;
  } cases[] = {
      {"a bad command line", {ORVO_BINARY, "--bogus"}, 60},
      {"silent", {"/bin/sleep", "600"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int starts = 0;
    TProcess p;
    const double start = Now();
    const std::vector<uint16_t> ports = StartOnFreePorts(
        {"HTTP"},
        [&](const std::vector<uint16_t>&) {
          ++starts;
          return p.Start(c.Args) ? &p : nullptr;
        },
        c.Seconds);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(starts, 1);
    // An end is seen at once, not at the time limit.
    if (c.Seconds > 30) {
      EXPECT_LT(Now() - start, 30) << p.Output();
    }
  }
}

// Not run as root, the servers of a new tree take ports anyone may open, and the log says which.
TEST_F(ProgramTest, NotRunAsRootTheStandardServerPortsMoveAboveTheReservedOnes) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms::all);
  TProcess p;
  ASSERT_TRUE(p.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ORVO_BINARY,
                       "--data-dir", data_.string(), "--listen", "127.0.0.1", "--save-on-exit", "no"}));
  for (const char* line : {"HTTP: not run as root: port 80 is taken as 8080",
                           "TELNET: not run as root: port 23 is taken as 2323",
                           "FTP: not run as root: port 21 is taken as 2121"})
    EXPECT_TRUE(p.WaitFor(line)) << line << "\n" << p.Output();
  EXPECT_EQ(p.Output().find(":80: Permission denied"), std::string::npos) << p.Output();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
}

TEST_F(ProgramTest, SigintClosesLikeSigterm) {
  TProcess p;
  ASSERT_TRUE(Start(p)) << p.Output();
  ASSERT_TRUE(p.WaitFor("\nready\n")) << p.Output();
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_NE(p.Output().find("SIGINT: closing the main window"), std::string::npos) << p.Output();
}

TEST_F(ProgramTest, SecondSignalClosesAtOnce) {
  TProcess p;
  ASSERT_TRUE(Start(p)) << p.Output();
  ASSERT_TRUE(p.WaitFor("\nready\n")) << p.Output();
  // Both signals pending when the program next runs: the first starts the close sequence (the save keeps
  // the window until the storage is idle), the second closes at once.
  p.Signal(SIGSTOP);
  p.Signal(SIGTERM);
  p.Signal(SIGINT);
  p.Signal(SIGCONT);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  const std::string& out = p.Output();
  EXPECT_NE(out.find("closing the main window"), std::string::npos) << out;
  EXPECT_NE(out.find("again: closing at once"), std::string::npos) << out;
  size_t first = out.find("Do you really want to quit");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.find("Do you really want to quit", first + 1), std::string::npos) << "asked twice:\n" << out;
}

TEST_F(ProgramTest, TraceOptionSetsUpTheTraceMonitorHeadless) {
  TProcess p;
  ASSERT_TRUE(Start(p, {"--trace-save"})) << p.Output();
  ASSERT_TRUE(p.WaitFor("\nready\n")) << p.Output();
  EXPECT_NE(p.Output().find("trace monitor: frames go to this log\n"), std::string::npos) << p.Output();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
}

TEST_F(ProgramTest, BadCommandLinesExitWithStatus2) {
  for (std::vector<std::string> bad : {std::vector<std::string>{"--bogus"},
                                       {"--http-port", "70000"},
                                       {"--save-on-exit", "maybe"},
                                       {"--set", "novalue"},
                                       {"--data-dir"}}) {
    SCOPED_TRACE(bad[0]);
    TProcess p;
    std::vector<std::string> args{ORVO_BINARY};
    args.insert(args.end(), bad.begin(), bad.end());
    ASSERT_TRUE(p.Start(args));
    EXPECT_EQ(p.Wait(), 2);
    EXPECT_NE(p.Output().find("usage: orvo"), std::string::npos) << p.Output();
  }
}

TEST_F(ProgramTest, VersionAndHelp) {
  TProcess v;
  ASSERT_TRUE(v.Start({ORVO_BINARY, "--version"}));
  EXPECT_EQ(v.Wait(), 0);
  EXPECT_EQ(v.Output(), "orvo-Data-PC v9.8.1 05/11/2018\n");
  TProcess h;
  ASSERT_TRUE(h.Start({ORVO_BINARY, "--help"}));
  EXPECT_EQ(h.Wait(), 0);
  EXPECT_EQ(h.Output().rfind("usage: orvo", 0), 0u);
}

TEST_F(ProgramTest, DataFolderThatCannotBeUsedFailsClearly) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "plain") << "x";
  struct Case {
    std::string Folder;
    const char* Message;
  };
  for (const Case& c : {Case{(dir_ / "plain" / "data").string(), "cannot create the data folder"},
                        Case{"/proc", "is not writable"}}) {
    SCOPED_TRACE(c.Folder);
    TProcess p;
    ASSERT_TRUE(p.Start({ORVO_BINARY, "--data-dir", c.Folder}));
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_NE(p.Output().find(c.Message), std::string::npos) << p.Output();
    EXPECT_EQ(p.Output().find("ready"), std::string::npos);
  }
}

TEST_F(ProgramTest, DamagedProfileFileIsIgnored) {
  fs::create_directories(data_ / "param");
  std::ofstream(data_ / "param/orvo-Data-PC.INI", std::ios::binary) << std::string("\x00\x01garbage\xff", 10);
  TProcess p;
  ASSERT_TRUE(Start(p)) << p.Output();
  ASSERT_TRUE(p.WaitFor("\nready\n")) << p.Output();
  EXPECT_NE(p.Output().find("profile file param/orvo-Data-PC.INI is damaged"), std::string::npos)
      << p.Output();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(FileBytes(data_ / "param/orvo-Data-PC.INI"), "[WINDOW_POS]\r\nMain=0|0|293|199|1\r\n");
}

TEST_F(ProgramTest, TickRateIsOneHundredPerSecond) {
  // Ticks counted by the program between "ready" and the close request, over 3 s. A machine busy with other
  // work (parallel tests) can starve the program: where allowed the program gets a real-time priority for
  // the measurement, and the measurement is taken up to three times.
  double rate = 0;
  std::string last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::remove_all(data_);
    TProcess p;
    ASSERT_TRUE(Start(p)) << p.Output();
    struct sched_param param {};
    param.sched_priority = 1;
    if (sched_setscheduler(p.Pid(), SCHED_FIFO, &param) != 0) setpriority(PRIO_PROCESS, p.Pid(), -10);
    ASSERT_TRUE(p.WaitFor("\nready\n")) << p.Output();
    usleep(3000000);
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(), 0) << p.Output();
    size_t at = p.Output().find("main loop: ");
    ASSERT_NE(at, std::string::npos) << p.Output();
    unsigned long ticks = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(p.Output().c_str() + at, "main loop: %lu ticks in %lf s", &ticks, &seconds), 2);
    ASSERT_GT(seconds, 2.9);
    rate = static_cast<double>(ticks) / seconds;
    last = std::to_string(ticks) + " ticks in " + std::to_string(seconds) + " s";
    if (rate >= 95.0 && rate <= 105.0) break;
  }
  EXPECT_NEAR(rate, 100.0, 5.0) << last;
}

// ---- the desktop window under a virtual X server

TEST_F(ProgramTest, DesktopWindowUnderXvfb) {
#ifndef ORVO_HAVE_FLTK
  GTEST_SKIP() << "the program is built without the desktop window";
#else
  const char* xvfb_path = "/usr/bin/Xvfb";
  const char* xwd_path = "/usr/bin/xwd";
  ASSERT_TRUE(fs::exists(xvfb_path)) << "install the Debian package xvfb";
  ASSERT_TRUE(fs::exists(xwd_path)) << "install the Debian package x11-apps";
  fs::create_directories(dir_);

  // The X server picks a free display number and tells it when it is ready.
  TVirtualDisplay xvfb(xvfb_path, "640x480x24");
  ASSERT_TRUE(xvfb.Started());
  ASSERT_NE(xvfb.Name(), "") << "the X server did not start";
  const std::string display = xvfb.Name();

  // In a sanitizer build, the font library keeps its caches until the process ends: not our leak.
  const fs::path suppressions = dir_ / "lsan.supp";
  std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
  TProcess orvo;
  ASSERT_TRUE(
      Start(orvo, {"--gui"}, {"DISPLAY=" + display, "LSAN_OPTIONS=suppressions=" + suppressions.string()}))
      << orvo.Output();
  ASSERT_TRUE(orvo.WaitFor("\nready\n")) << orvo.Output();
  EXPECT_NE(orvo.Output().find("display: desktop window"), std::string::npos) << orvo.Output();

  // Screenshot of the main window, found by its caption; the window maps shortly after "ready", and is
  // pictured again until it shows its drawing (the white client area and the version labels) or the time is
  // up.
  const fs::path shot = dir_ / "main.xwd";
  TXwdImage xwd;
  uint32_t r = 0, g = 0, b = 0;
  int dark = 0;  // the version labels: grey text in the top right corner
  const auto drawn = [&] {
    xwd.Rgb(285, 190, r, g, b);  // the white client area
    dark = 0;
    uint32_t lr, lg, lb;
    for (uint32_t y = 5; y < 65; ++y)
      for (uint32_t x = 150; x < 271; ++x) {
        xwd.Rgb(x, y, lr, lg, lb);
        if (lr + lg + lb < 400) ++dark;
      }
    return r + g + b > 700u && dark > 30;
  };
  int rc = -1;
  for (const double end = Deadline(20); Now() < end; usleep(100000)) {
    rc = RunOnDisplay({xwd_path, "-silent", "-name", "orvo-Data-PC", "-out", shot.string()}, display);
    if (rc == 0 && xwd.Parse(FileBytes(shot)) && xwd.Width == 293u && xwd.Height == 199u && drawn()) break;
  }
  ASSERT_EQ(rc, 0) << "no window named orvo-Data-PC";
  ASSERT_TRUE(xwd.Parse(FileBytes(shot)));
  ASSERT_EQ(xwd.Width, 293u);  // the pixels read below lie inside
  ASSERT_EQ(xwd.Height, 199u);
  drawn();
  EXPECT_GT(r + g + b, 700u) << r << "," << g << "," << b;
  EXPECT_GT(dark, 30);

  orvo.Signal(SIGTERM);
  EXPECT_EQ(orvo.Wait(), 0) << orvo.Output();
  EXPECT_NE(orvo.Output().find("question: Do you really want to quit orvo-Data-PC ? -> Yes"),
            std::string::npos)
      << orvo.Output();
#endif
}

}  // namespace
