// Command line, main loop, headless answers and the document opener.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "host/options.h"
#include "host/shell_open.h"
#include "shell/backends.h"

namespace {

// Each case puts its arguments after a program name, as a real argv has them, and Check looks only
// at the fields that its case is about.
TEST(CommandLine, Accepted) {
  struct Case {
    std::vector<const char*> Args;
    std::function<void(const TProgramOptions&)> Check;
  };
  const Case cases[] = {
      {{},
       [](const TProgramOptions& o) {
         EXPECT_EQ(o.DataDir, "orvo-data");
         EXPECT_FALSE(o.Gui);
         EXPECT_TRUE(o.SaveOnExit);
         // -1 stands for "not given" here and in ClockControlFd, because 0 is a value that both
         // options accept in later cases.
         EXPECT_EQ(o.HttpPort, -1);
         EXPECT_TRUE(o.Settings.empty());
         EXPECT_EQ(o.ClockControlFd, -1);
       }},
      {{"--data-dir", "/x/y", "--gui", "--save-on-exit", "no"},
       [](const TProgramOptions& o) {
         EXPECT_EQ(o.DataDir, "/x/y");
         EXPECT_TRUE(o.Gui);
         EXPECT_FALSE(o.SaveOnExit);
       }},
      {{"--data-dir=d", "--save-on-exit=yes"},
       [](const TProgramOptions& o) {
         EXPECT_EQ(o.DataDir, "d");
         EXPECT_TRUE(o.SaveOnExit);
       }},
      {{"--set", "SYSTEM.LABEL=a=b", "--http-port", "8080", "--set=COM.X="},
       [](const TProgramOptions& o) {
         // Two --set options make three settings, because --http-port also adds COM.HTTPDefPort.
         // The entries keep the order of the command line, so the port lands between the two.
         ASSERT_EQ(o.Settings.size(), 3u);
         EXPECT_EQ(o.Settings[0].Section, "SYSTEM");
         EXPECT_EQ(o.Settings[0].Key, "LABEL");
         // Only the first "=" after the key splits the argument: "SYSTEM.LABEL=a=b" gives the key
         // LABEL and the value "a=b".
         EXPECT_EQ(o.Settings[0].Value, "a=b");
         EXPECT_EQ(o.Settings[1].Section, "COM");
         EXPECT_EQ(o.Settings[1].Key, "HTTPDefPort");
         EXPECT_EQ(o.Settings[1].Value, "8080");
         EXPECT_EQ(o.Settings[2].Value, "");
         EXPECT_EQ(o.HttpPort, 8080);
       }},
      {{"--http-port", "0"}, [](const TProgramOptions& o) { EXPECT_EQ(o.HttpPort, 0); }},
      {{"--listen", "127.0.0.1"},
       [](const TProgramOptions& o) {
         ASSERT_EQ(o.Settings.size(), 1u);
         EXPECT_EQ(o.Settings[0].Section, "COM");
         EXPECT_EQ(o.Settings[0].Key, "HTTPListen");
         EXPECT_EQ(o.Settings[0].Value, "127.0.0.1");
       }},
      {{"--admin-password", "0123456789abcde"},
       [](const TProgramOptions& o) {
         EXPECT_EQ(o.AdminPassword, "0123456789abcde");
         // Unlike --http-port and --listen, this option fills a field of its own and leaves no
         // entry in Settings.
         EXPECT_TRUE(o.Settings.empty());
       }},
      {{"--trace"},
       [](const TProgramOptions& o) {
         EXPECT_TRUE(o.Trace);
         EXPECT_FALSE(o.TraceSave);
       }},
      {{"--trace-save"},
       [](const TProgramOptions& o) {
         // Asking for the saved trace turns tracing on as well, while --trace alone leaves
         // TraceSave off.
         EXPECT_TRUE(o.Trace);
         EXPECT_TRUE(o.TraceSave);
       }},
      {{"--clock-control-fd", "3"}, [](const TProgramOptions& o) { EXPECT_EQ(o.ClockControlFd, 3); }},
      {{"--clock-control-fd=0"}, [](const TProgramOptions& o) { EXPECT_EQ(o.ClockControlFd, 0); }},
      {{"--version", "--help"},
       [](const TProgramOptions& o) {
         EXPECT_TRUE(o.ShowVersion);
         EXPECT_TRUE(o.ShowHelp);
       }},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"orvo"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    // A fresh object for each case, so that the defaults are in place and nothing is left from the
    // case before.
    TProgramOptions o;
    std::string error;
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    // A refused command line ends the test here, before Check would read half-filled options.
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
    c.Check(o);
  }
}

// Each list is a whole command line that must be refused with a message. Several sit just past a
// limit: 65536 is one more than the largest port, and the flags without a value refuse one given
// with "=".
TEST(CommandLine, Refused) {
  const std::vector<std::vector<const char*>> cases = {
      {"--bogus"},
      {"-x"},
      {"positional"},
      {"--data-dir"},
      {"--data-dir="},
      {"--gui=1"},
      {"--save-on-exit", "maybe"},
      {"--set", "NOSECTION=1"},
      {"--set", ".KEY=1"},
      {"--set", "S.=1"},
      {"--set", "S.K"},
      {"--http-port", "65536"},
      {"--http-port", "-1"},
      {"--http-port", "80a"},
      {"--http-port", ""},
      {"--listen", "localhost"},
      {"--listen", "1.2.3"},
      {"--listen"},
      {"--version=2"},
      {"--trace=1"},
      {"--clock-control-fd"},
      {"--clock-control-fd", "-1"},
      {"--clock-control-fd", "3x"},
      {"--clock-control-fd", "1234567890"},
      // Admin's password holds at most 15 characters: a longer one would be cut and never match.
      {"--admin-password", "0123456789abcdef"},
      {"--set", "USER.AdminPassword=0123456789abcdef"},
  };
  for (const auto& args : cases) {
    std::vector<const char*> argv{"orvo"};
    argv.insert(argv.end(), args.begin(), args.end());
    TProgramOptions o;
    std::string error;
    SCOPED_TRACE(args[0]);
    EXPECT_FALSE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error));
    EXPECT_FALSE(error.empty());
  }
}

// Seconds on the monotonic clock, which setting the system time does not move. The value has no
// meaning as a date; the tests use only the difference of two calls.
double WallSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Stands in for both sides that the loop calls, the client and the owner of descriptors. Each tick
// or readiness is recorded before its hook runs, so a hook that throws or enters the loop again
// has already been counted.
class TRecClient : public TLoopClient, public TFdOwner {
 public:
  void LoopTick() override {
    ++Ticks;
    if (OnTick) OnTick();
  }
  void LoopSignal(int signo) override { Signals.push_back(signo); }
  // The vector holds strings, so the text is copied and can still be read after the exception that
  // carried it is gone.
  void LoopFault(const char* message) override { Faults.push_back(message); }
  void FdReady(int fd, uint32_t events) override {
    // One entry for each delivery, not merged by descriptor, so a test can tell one delivery from
    // two.
    Ready.push_back({fd, events});
    if (OnReady) OnReady(fd);
  }
  int Ticks = 0;
  std::function<void()> OnTick;
  std::function<void(int)> OnReady;
  std::vector<int> Signals;
  std::vector<std::string> Faults;
  std::vector<std::pair<int, uint32_t>> Ready;
};

TEST(EventLoop, TicksEveryTenMsAndDoesNotQueueMissedTicks) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  double start = WallSeconds();
  while (WallSeconds() - start < 0.3) loop.RunOnce(50);
  // 30 expected; a loaded machine may delay some (the exact rate is measured on the program).
  EXPECT_GE(client.Ticks, 10);
  // At 10 ms a tick, 0.3 s holds 30 ticks; the bound leaves room for two more.
  EXPECT_LE(client.Ticks, 32);
  // A tick that blocks 100 ms: the next tick comes once, not ten times in a row.
  bool slow = true;
  // The flag is cleared after the first call, so a single tick blocks and those after it are
  // quick.
  client.OnTick = [&] {
    if (slow) usleep(100000);
    slow = false;
  };
  int before = client.Ticks;
  // The count of passes keeps a loop that has stopped ticking from hanging the test.
  for (int i = 0; i < 100 && client.Ticks == before; ++i) loop.RunOnce(50);
  int after_slow = client.Ticks;
  EXPECT_EQ(after_slow, before + 1);
  // These two passes do not wait. If the ten periods lost in the slow tick had been queued, they
  // would show up here; one tick that has fallen due is allowed.
  loop.RunOnce(0);
  loop.RunOnce(0);
  EXPECT_LE(client.Ticks, after_slow + 1);
  EXPECT_EQ(loop.TickCount(), static_cast<uint64_t>(client.Ticks));
}

TEST(EventLoop, WatchesDeliverReadAndWriteReadiness) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_TRUE(loop.Watch(p[0], kFdRead, &client));
  ASSERT_TRUE(loop.Watch(p[1], kFdWrite, &client));
  // Joins the events of all records for one descriptor, so the checks do not depend on how many
  // deliveries there were or in which order. 0 means that nothing came.
  auto ready_of = [&](int fd) {
    uint32_t e = 0;
    for (auto& r : client.Ready)
      if (r.first == fd) e |= r.second;
    return e;
  };
  // The pipe is empty: its read end has nothing to report, while its write end has room and is
  // ready at once.
  loop.RunOnce(0);
  EXPECT_EQ(ready_of(p[0]), 0u);
  EXPECT_EQ(ready_of(p[1]), kFdWrite);
  // With no events asked for, the write end stays watched but silent, although it still has room.
  // Only the byte written next may be reported.
  ASSERT_TRUE(loop.Modify(p[1], 0));
  ASSERT_EQ(write(p[1], "x", 1), 1);
  client.Ready.clear();
  loop.RunOnce(0);
  EXPECT_EQ(ready_of(p[0]), kFdRead);
  EXPECT_EQ(ready_of(p[1]), 0u);
  // Hang-up of the writer: read readiness with the error bit.
  char c;
  // The byte is taken out first, so that the read bit seen after the close comes from the hang-up
  // and not from data left in the pipe.
  ASSERT_EQ(read(p[0], &c, 1), 1);
  loop.Unwatch(p[1]);
  close(p[1]);
  client.Ready.clear();
  loop.RunOnce(0);
  EXPECT_EQ(ready_of(p[0]), kFdRead | kFdError);
  loop.Unwatch(p[0]);
  client.Ready.clear();
  // The hang-up lasts as long as the read end is open, so silence now can only be the work of
  // Unwatch.
  loop.RunOnce(0);
  EXPECT_EQ(ready_of(p[0]), 0u);
  close(p[0]);
  // Changing a descriptor that is no longer watched fails; it does not start a new watch.
  EXPECT_FALSE(loop.Modify(p[0], kFdRead));
}

TEST(EventLoop, ADescriptorClosedWithoutUnwatchIsWatchedAgainUnderItsNumber) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  int old_pipe[2];
  ASSERT_EQ(pipe2(old_pipe, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_TRUE(loop.Watch(old_pipe[0], kFdRead, &client));
  // Closing takes the descriptor out of the epoll set; the loop still has its watch.
  close(old_pipe[0]);
  close(old_pipe[1]);
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(p[0], old_pipe[0]);  // the lowest free number comes back
  // The loop still has an entry under this number, but the epoll set does not. Treating the call
  // as a change of the old entry would fail in epoll, so the descriptor has to be added anew.
  ASSERT_TRUE(loop.Watch(p[0], kFdRead, &client));
  ASSERT_EQ(write(p[1], "x", 1), 1);
  loop.RunOnce(0);
  // Exactly one record: the stale entry must not cause a second delivery for the same byte.
  ASSERT_EQ(client.Ready.size(), 1u);
  EXPECT_EQ(client.Ready[0].first, p[0]);
  EXPECT_EQ(client.Ready[0].second, kFdRead);
  close(p[0]);
  close(p[1]);
}

// The order matters to peers: if a late tick went first each time, slow ticks in a row could keep
// requests waiting. The test writes a byte inside a slow tick and records what the loop does next.
TEST(EventLoop, ReadinessThatArrivedDuringALongTickIsDeliveredBeforeTheNextTick) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_TRUE(loop.Watch(p[0], kFdRead, &client));
  std::vector<std::string> order;
  bool first = true;
  client.OnTick = [&] {
    order.push_back("tick");
    if (!first) return;
    first = false;
    // A request arrives while the tick is busy for longer than its period.
    ASSERT_EQ(write(p[1], "x", 1), 1);
    // 30 ms is three periods, so when this tick returns both the next tick and the byte are
    // waiting, and the loop has to choose between them.
    usleep(30000);
  };
  client.OnReady = [&](int) {
    order.push_back("ready");
    char c;
    // Reads until the non-blocking pipe is empty. A byte left inside would keep the descriptor
    // ready and add more "ready" entries.
    while (read(p[0], &c, 1) == 1) {
    }
  };
  for (int i = 0; i < 200 && order.size() < 3; ++i) loop.RunOnce(50);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "tick");
  EXPECT_EQ(order[1], "ready");
  EXPECT_EQ(order[2], "tick");
  loop.Unwatch(p[0]);
  close(p[0]);
  close(p[1]);
}

TEST(EventLoop, TicksKeepComingWhileMoreDescriptorsThanOneBatchStayReady) {
  // Busy peers: 100 descriptors (more than one wait takes) are readable all the time, as sockets whose
  // requests keep coming. The tick still runs, and every descriptor is served between ticks.
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  constexpr int kBusy = 100;
  std::vector<int> readers, writers;
  for (int i = 0; i < kBusy; ++i) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);  // never read: the descriptor stays ready
    ASSERT_TRUE(loop.Watch(p[0], kFdRead, &client));
    readers.push_back(p[0]);
    writers.push_back(p[1]);
  }
  std::vector<int> served_before_tick;  // per tick: how many descriptors were served since the last one
  // Indexed by descriptor number. The pipes take 200 numbers, and 16 more leave room for those
  // already open, such as the standard streams and the loop's own.
  std::vector<bool> served(static_cast<size_t>(kBusy * 2 + 16), false);
  client.OnReady = [&](int fd) { served[static_cast<size_t>(fd)] = true; };
  // Each tick counts the readers served since the tick before and then clears the marks, so every
  // number covers one interval only.
  client.OnTick = [&] {
    served_before_tick.push_back(static_cast<int>(std::count_if(
        readers.begin(), readers.end(), [&](int fd) { return served[static_cast<size_t>(fd)]; })));
    std::fill(served.begin(), served.end(), false);
  };
  const double start = WallSeconds();
  while (client.Ticks < 4 && WallSeconds() - start < 20) loop.RunOnce(-1);
  // Four ticks give at least three full intervals to compare, since the first is left out below.
  ASSERT_GE(client.Ticks, 4);
  // The first tick may come before a whole round; after it, each tick finds every descriptor served.
  for (size_t i = 1; i < served_before_tick.size(); ++i) EXPECT_EQ(served_before_tick[i], kBusy) << i;
  for (int fd : readers) loop.Unwatch(fd);
  for (int fd : readers) close(fd);
  for (int fd : writers) close(fd);
}

// An owner may drop another connection while the loop is still handing out the results of one
// wait. Readiness already fetched for that connection must then not reach its owner, which may be
// gone.
TEST(EventLoop, UnwatchInsideABatchDropsThePendingReadiness) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  int a[2], b[2];
  ASSERT_EQ(pipe2(a, O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(b, O_NONBLOCK), 0);
  ASSERT_TRUE(loop.Watch(a[0], kFdRead, &client));
  ASSERT_TRUE(loop.Watch(b[0], kFdRead, &client));
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "x", 1), 1);
  // Whichever comes first unwatches the other (as an owner that frees another connection would).
  client.OnReady = [&](int fd) { loop.Unwatch(fd == a[0] ? b[0] : a[0]); };
  // Both pipes hold a byte before this single pass, so both are ready when it starts. One record
  // afterwards means that the second was dropped.
  loop.RunOnce(0);
  EXPECT_EQ(client.Ready.size(), 1u);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

// An exception from a callback must not leave RunOnce: its text goes to LoopFault, and later
// passes tick as before.
TEST(EventLoop, ExceptionsReachTheFaultHandlerAndTheLoopGoesOn) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  client.OnTick = [] { throw std::runtime_error("tick fault"); };
  double start = WallSeconds();
  while (client.Faults.empty() && WallSeconds() - start < 1) loop.RunOnce(50);
  ASSERT_FALSE(client.Faults.empty());
  EXPECT_EQ(client.Faults[0], "tick fault");
  client.OnTick = nullptr;
  int ticks = client.Ticks;
  // The wait is longer than the 10 ms period, so this one pass is enough for a tick to fall due.
  loop.RunOnce(50);
  EXPECT_GT(client.Ticks, ticks);
}

TEST(EventLoop, SignalsArriveAsEventsAndStopEndsRun) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  // The loop must be open before this line, since the default action of both signals ends the
  // process, and the test with it.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  client.OnTick = [&] {
    // Stops once both signals are recorded. The limit of 100 ticks, about a second, ends Run if
    // one never comes.
    if (client.Signals.size() >= 2 || client.Ticks > 100) loop.Stop();
  };
  loop.Run();
  // Sorted before comparing, because two pending signals need not arrive in the order in which
  // they were sent.
  std::vector<int> sorted = client.Signals;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{SIGINT, SIGTERM}));
  loop.Close();
}

// A tick may run the loop itself, as a modal box does while it waits. The inner passes must go on
// ticking although the outer tick has not returned.
TEST(EventLoop, NestedRunOnceKeepsTicking) {
  TRecClient client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  int nested_ticks = 0;
  bool inside = false;
  // The same hook serves both levels. The flag tells them apart: a call made while the outer tick
  // waits is only counted and does not nest again.
  client.OnTick = [&] {
    if (inside) {
      ++nested_ticks;
      return;
    }
    inside = true;  // a modal box waiting 100 ms inside a tick
    double start = WallSeconds();
    while (WallSeconds() - start < 0.1) loop.RunOnce(20);
    inside = false;
  };
  loop.RunOnce(50);
  EXPECT_GE(nested_ticks, 3);  // about 10; fewer on a loaded machine
  EXPECT_LE(nested_ticks, 12);
}

// The clock of the headless backend in these tests. It moves only when a test sets it, so the
// quiet time passes without waiting.
uint64_t Ms = 0;
uint64_t FakeMs() {
  return Ms;
}

// No one is there to answer, so the kind of question decides: yes to quitting and going on line,
// no to a fault box. Saving follows the constructor's flag, and a general question gets the
// default passed in.
TEST(HeadlessBackend, AnswersByPolicy) {
  for (bool save : {true, false}) {
    THeadlessBackend b(save, &FakeMs);
    EXPECT_TRUE(b.Confirm("q", false, TQuestion::kQuit));
    EXPECT_TRUE(b.Confirm("q", false, TQuestion::kOnLine));
    // The default passed is true in both rounds, so the false answer in the second comes from the
    // policy.
    EXPECT_EQ(b.Confirm("q", true, TQuestion::kSave), save);
    EXPECT_FALSE(b.Confirm("q", false, TQuestion::kFault));
    EXPECT_TRUE(b.Confirm("q", true, TQuestion::kGeneral));
    EXPECT_FALSE(b.Confirm("q", false, TQuestion::kGeneral));
    EXPECT_FALSE(b.IsDesktop());
    EXPECT_FALSE(b.OpenBrowser("http://127.0.0.1"));
  }
}

TEST(HeadlessBackend, RepeatedFaultBoxesAreCountedNotLogged) {
  THeadlessBackend b(true, &FakeMs);
  Ms = 1000;
  b.Confirm("fault A", false, TQuestion::kFault);
  for (int i = 0; i < 50; ++i) b.Confirm("fault A", false, TQuestion::kFault);
  // The first box is not counted as suppressed; the 50 repeats are, as the fake clock stands
  // still.
  EXPECT_EQ(b.SuppressedFaults(), 50u);
  b.Confirm("fault B", false, TQuestion::kFault);  // another text is logged at once
  // A new text starts the count again from 0, so the count belongs to the latest text alone.
  EXPECT_EQ(b.SuppressedFaults(), 0u);
  b.Confirm("fault B", false, TQuestion::kFault);
  EXPECT_EQ(b.SuppressedFaults(), 1u);
  Ms += THeadlessBackend::kFaultRepeatMs;  // after the quiet time the same text is logged again
  b.Confirm("fault B", false, TQuestion::kFault);
  EXPECT_EQ(b.SuppressedFaults(), 0u);
}

TEST(ShellOpener, StartsTheOpenerWithOneArgumentAndNoShell) {
  char tmpl[] = "/tmp/orvo-open-XXXXXX";
  // mkdtemp writes the final name over the X characters, so the template must be an array that can
  // be changed, not a literal.
  std::filesystem::path dir = mkdtemp(tmpl);
  std::filesystem::path script = dir / "opener";
  std::filesystem::path out = dir / "args";
  {
    FILE* f = fopen(script.c_str(), "w");
    // The script writes each of its arguments on a line of its own, so the first line shows where
    // the first argument ended. The doubled percent sign leaves a single one for the script's
    // printf.
    fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > '%s'\n", out.c_str());
    // Closed before the start, because Linux refuses to execute a file that is still open for
    // writing.
    fclose(f);
  }
  chmod(script.c_str(), 0755);
  TShellOpener opener(script.string());
  // A shell given this text unquoted would split it at the space and run the part after ";" as a
  // command, which would create the file "pwned".
  const std::string target = "http://127.0.0.1:80/a b;touch " + (dir / "pwned").string();
  ASSERT_TRUE(opener.ShellOpen(target));
  // Waits up to 2 s (200 times 10 ms) for the script to end. Reap has to be called for Running to
  // fall.
  for (int i = 0; i < 200 && opener.Running() > 0; ++i) {
    usleep(10000);
    opener.Reap();
  }
  EXPECT_EQ(opener.Running(), 0u);
  FILE* f = fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[512] = {};
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  // The whole target on the first line shows that it arrived as one argument.
  EXPECT_EQ(std::string(line), target + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(opener.ShellOpen(""));
  TShellOpener missing("/nonexistent/opener");
  // An opener that does not exist is reported by the call itself, not later through Reap.
  EXPECT_FALSE(missing.ShellOpen("x"));
  std::filesystem::remove_all(dir);
}

}  // namespace
