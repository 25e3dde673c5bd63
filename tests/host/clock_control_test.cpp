// The clock control of the running program: lines written to a pipe move the clock forward through the
// real event loop, on a manual clock underneath so that every reading is exact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/clock_control.h"
#include "host/event_loop.h"
#include "kernel/clock.h"
#include "kernel/timers.h"
#include "testing/clock.h"

namespace clock_control_test {

class TTickCounter : public TLoopClient {
 public:
  void LoopTick() override { ++Ticks; }
  void LoopSignal(int) override {}
  void LoopFault(const char*) override {}
  int Ticks = 0;
};

// A loop with the control watching a pipe, over a manual clock (declared first: it outlives the loop).
class ClockControl : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Init();
    ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0);
    ASSERT_TRUE(loop_.Open(&client_));
    ASSERT_TRUE(loop_.WatchClockControl(pipe_[0]));
  }
  void TearDown() override {
    if (pipe_[1] >= 0) close(pipe_[1]);
  }

  void Write(const std::string& text) {
    ASSERT_EQ(write(pipe_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // How far the installed clock is ahead of the manual one, both clocks (they must agree).
  int64_t Skipped() {
    int64_t realtime = 0;
    EXPECT_TRUE(CurrentClockSource().ReadRealtimeMs(realtime));
    const int64_t monotonic = CurrentClockSource().ReadMonotonicMs() - clock_.ReadMonotonicMs();
    EXPECT_EQ(realtime - clock_.RealtimeMs(), monotonic);
    return monotonic;
  }
  // Runs the loop until the clock is `ms` ahead (false after a generous number of ticks).
  bool RunUntilSkipped(int64_t ms) {
    const int limit = client_.Ticks + 2000;
    while (Skipped() != ms && client_.Ticks < limit) loop_.RunOnce(100);
    return Skipped() == ms;
  }
  // Runs `n` more ticks.
  void RunTicks(int n) {
    const int until = client_.Ticks + n;
    while (client_.Ticks < until) loop_.RunOnce(100);
  }

  TManualClock clock_{473768430};
  TTickCounter client_;
  TEventLoop loop_;
  int pipe_[2] = {-1, -1};
};

TEST(ClockSkipLine, AcceptsForwardSkipsAndRefusesTheRest) {
  struct Case {
    const char* Line;
    std::optional<TClockSkip> Skip;
  };
  const Case cases[] = {
      {"+30000", TClockSkip{30000, 1000}},
      {"+1", TClockSkip{1, 1000}},
      {"+3600000", TClockSkip{3600000, 1000}},
      {"+0000010", TClockSkip{10, 1000}},
      {"+3600000/10000", TClockSkip{3600000, 10000}},
      {"+5000/1", TClockSkip{5000, 1}},
      {"+5000/00250", TClockSkip{5000, 250}},
      {"-5", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"+0", std::nullopt},
      {"+3600001", std::nullopt},
      {"+99999999999999999999", std::nullopt},
      {"30000", std::nullopt},
      {"+30 000", std::nullopt},
      {"+30000\r", std::nullopt},
      {"++5", std::nullopt},
      {"+5x", std::nullopt},
      {"+5000/", std::nullopt},
      {"/1000", std::nullopt},
      {"+/1000", std::nullopt},
      {"+5000/0", std::nullopt},
      {"+5000/10001", std::nullopt},
      {"+5000/100000", std::nullopt},
      {"+5000/-1", std::nullopt},
      {"+5000/1000/1000", std::nullopt},
      {"+5000/1x", std::nullopt},
      {"+0/1000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseClockSkipLine(c.Line), c.Skip) << "'" << c.Line << "'";
}

TEST_F(ClockControl, ASkipMovesBothClocksOneSecondPerTick) {
  const int32_t uptime = GetUptime();
  const int32_t utc = NowUtc();
  const uint16_t stamp = GetMsStamp();
  Write("+30000\n");
  const int ticks = client_.Ticks;
  ASSERT_TRUE(RunUntilSkipped(30000));
  // Spread over the ticks that follow, a second at each: 30 of them, not 3000.
  EXPECT_GE(client_.Ticks - ticks, 30);
  UpdateClock();
  EXPECT_EQ(GetUptime(), uptime + 30);
  EXPECT_EQ(NowUtc(), utc + 30);
  EXPECT_EQ(GetMsStamp(), (stamp + 30000) % 60000);
  // The clock otherwise runs at the pace of the one below, offset by the skip.
  clock_.AdvanceMs(1500);
  RunTicks(3);
  EXPECT_EQ(Skipped(), 30000);
  UpdateClock();
  EXPECT_EQ(GetUptime(), uptime + 31);
}

TEST_F(ClockControl, EachStepOfASkipIsSeenByATickWithinTheStampTimersReach) {
  // A stamp timer looked at more than 20 s after its time reads as running again. Each tick sees at most a
  // second more than the one before, so a 10 s timer armed before a 35 s skip reads as expired at the tick
  // that passes its time.
  uint16_t timer = 0;
  MsTimerArm(timer, 10000);
  Write("+35000\n");
  int64_t last = 0;
  bool looked = false;
  for (const int limit = client_.Ticks + 2000; Skipped() != 35000 && client_.Ticks < limit;) {
    loop_.RunOnce(100);
    const int64_t now = Skipped();
    EXPECT_LE(now - last, kClockSkipStepMs);
    last = now;
    UpdateClock();
    if (now >= 10000 && !looked) {
      looked = true;
      EXPECT_TRUE(MsTimerExpired(timer)) << now;
    }
  }
  EXPECT_EQ(Skipped(), 35000);
  EXPECT_TRUE(looked);
}

TEST_F(ClockControl, ALineMayAskForLongerStepsStillWithinTheStampTimersReach) {
  // Ten minutes at 10 s a tick: 60 ticks, each at most 10 s past the one before, so that a 15 s stamp timer
  // armed before it reads as expired at the tick that passes its time. A skip asked for next keeps its own
  // steps of a second.
  uint16_t timer = 0;
  MsTimerArm(timer, 15000);
  const int32_t uptime = GetUptime();
  Write("+600000/10000\n+3000\n");
  const int ticks = client_.Ticks;
  int64_t last = 0;
  bool looked = false;
  std::vector<int64_t> steps;
  for (const int limit = client_.Ticks + 2000; Skipped() != 603000 && client_.Ticks < limit;) {
    loop_.RunOnce(100);
    const int64_t now = Skipped();
    if (now != last) steps.push_back(now - last);
    last = now;
    UpdateClock();
    if (now >= 15000 && !looked) {
      looked = true;
      EXPECT_TRUE(MsTimerExpired(timer)) << now;
    }
  }
  ASSERT_EQ(Skipped(), 603000);
  EXPECT_TRUE(looked);
  EXPECT_GE(client_.Ticks - ticks, 63);
  ASSERT_EQ(steps.size(), 63u);
  EXPECT_EQ(std::count(steps.begin(), steps.begin() + 60, 10000), 60);
  EXPECT_EQ(std::count(steps.begin() + 60, steps.end(), 1000), 3);
  UpdateClock();
  EXPECT_EQ(GetUptime(), uptime + 603);
}

TEST_F(ClockControl, SplitLinesAddUpAndBadLinesAreRefusedAndLogged) {
  struct Case {
    std::vector<std::string> Writes;  // written one after the other, the loop running between them
    int64_t Ms;                       // the skip once all are read
    std::string Logged;               // a refusal in the log; empty: none
  };
  const Case cases[] = {
      {{"+300", "00\n"}, 30000, ""},
      {{"+1\n+2\n+3\n"}, 6, ""},
      {{"-5\n", "+1\n"}, 1, "refused '-5'"},
      {{"abc\n+1\n"}, 1, "refused 'abc'"},
      {{"+\n+1\n"}, 1, "refused '+'"},
      {{"+3600001\n+1\n"}, 1, "refused '+3600001'"},
      {{"+5000/20000\n+1\n"}, 1, "refused '+5000/20000'"},
      {{"+99999999999999999999\n+1\n"}, 1, "refused '+99999999999999999999'"},
      {{std::string(40, '+'), std::string(40, '1') + "\n+1\n"},
       1,
       "refused a line longer than 32 characters"},
  };
  int64_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Writes.front());
    testing::internal::CaptureStderr();
    for (const std::string& w : c.Writes) {
      Write(w);
      RunTicks(2);
    }
    total += c.Ms;
    ASSERT_TRUE(RunUntilSkipped(total));
    RunTicks(3);  // nothing more comes
    EXPECT_EQ(Skipped(), total);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.Logged.empty()) {
      EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("clock control: " + c.Logged), std::string::npos) << log;
    }
    EXPECT_NE(log.find("clock skipped " + std::to_string(total) + " ms in all"), std::string::npos) << log;
  }
}

TEST_F(ClockControl, TheClosedPipeLeavesTheClockAsItWas) {
  Write("+5000\n");
  ASSERT_TRUE(RunUntilSkipped(5000));
  testing::internal::CaptureStderr();
  Write("+7");  // an unfinished line, then the end
  close(pipe_[1]);
  pipe_[1] = -1;
  RunTicks(5);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("clock control: refused unfinished line '+7'"), std::string::npos) << log;
  EXPECT_NE(log.find("clock control closed"), std::string::npos) << log;
  // Still 5 s ahead, and running on at the pace of the clock below.
  EXPECT_EQ(Skipped(), 5000);
  clock_.AdvanceMs(2000);
  RunTicks(3);
  EXPECT_EQ(Skipped(), 5000);
}

TEST(ClockControlOpen, OnlyThePipeReadEndIsAccepted) {
  TManualClock clock;
  TTickCounter client;
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
  const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  // The write end, a socket, a file, a closed descriptor: nothing outside the parent can move the clock.
  for (int fd : {p[1], s[0], file, 9999}) {
    EXPECT_FALSE(loop.WatchClockControl(fd)) << fd;
    EXPECT_EQ(&CurrentClockSource(), &clock.Source()) << fd;
  }
  EXPECT_TRUE(loop.WatchClockControl(p[0]));
  EXPECT_NE(&CurrentClockSource(), &clock.Source());
  for (int fd : {p[1], s[0], s[1], file}) close(fd);
}

}  // namespace clock_control_test
