// The main window's tick, tree (re)build, close and fault handling against a scripted kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/fault.h"
#include "shell/host/form.h"
#include "shell/kernel_link.h"
#include "shell/main_window.h"

namespace {

class TFakeKernel : public TKernelLink {
 public:
  using TKernelLink::TKernelLink;
  uint8_t KernelTick() override {
    calls.push_back("tick");
    uint8_t s = state;
    if (restartInTick) {
      restartInTick = false;
      state = kStateRestart;
    }
    return s;
  }
  void SetKernelRunning() override {
    calls.push_back("running");
    state = kStateRunning;
  }
  void RequestRestart() override { state = kStateRestart; }
  void ResetKernelCounters() override { calls.push_back("reset"); }
  bool BuildRootTree() override {
    calls.push_back("build");
    if (failBuild) return false;
    root_ = true;
    return true;
  }
  void FreeRootTree() override {
    if (root_) calls.push_back("free");
    root_ = false;
  }
  void RunCycle() override {
    calls.push_back("cycle");
    if (duringCycle) duringCycle();
  }
  bool SaveConfiguration() override {
    calls.push_back("save");
    return true;
  }
  bool WritePending() override { return writePending; }
  bool HasHardwareNode() const override { return hardware; }
  void SetHttpPort(uint16_t port) override { calls.push_back("port " + std::to_string(port)); }
  std::optional<std::string> RunningNodePath() override { return running; }
  std::string IdentityNumberText() override { return identity; }
  bool HasTcpIpLayer() const override { return tcpip; }
  std::optional<uint16_t> HttpServerPort() override { return httpServer; }
  bool IsOnline() override { return online; }

  void Clear() { calls.clear(); }
  uint8_t state = kStateRestart;
  bool restartInTick = false, failBuild = false, writePending = false, hardware = true, tcpip = false,
       online = false;
  std::optional<std::string> running;
  std::optional<uint16_t> httpServer;
  std::string identity = "1234-5678";
  std::function<void()> duringCycle;
  std::vector<std::string> calls;
};

class TFakeHost : public TMainHost {
 public:
  void MainWindowClosed() override { ++closed; }
  bool OpenBrowser(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
  int closed = 0;
  std::vector<std::string> urls;
};

class TAnswers : public TFormBackend {
 public:
  bool Confirm(const std::string& text, bool, TQuestion) override {
    asked.push_back(text);
    if (onAsk) onAsk();
    return answer;
  }
  void ShowError(const std::string&) override {}
  bool IsDesktop() const override { return false; }
  bool answer = true;
  std::vector<std::string> asked;
  std::function<void()> onAsk;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : kernel({{"COM", "HTTPDefPort", "8080"}}) {}
  void SetUp() override { SetFormBackend(&answers); }
  void TearDown() override { SetFormBackend(nullptr); }
  std::unique_ptr<TMainFiche> Show() {
    auto m = std::make_unique<TMainFiche>(kernel, nullptr, host);
    m->FormCreate();
    m->FormShow();
    return m;
  }
  TFakeKernel kernel;
  TFakeHost host;
  TAnswers answers;
};

TEST_F(MainWindowTest, ShowBuildsTheTreeAndSetsTheLabels) {
  auto m = Show();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"reset", "build", "port 8080", "running"}));
  EXPECT_EQ(m->VersionText(1), "v9.8.1");
  EXPECT_EQ(m->VersionText(2), "05/11/2018");
  EXPECT_EQ(m->VersionText(3), " ZID:1234-5678");
  EXPECT_TRUE(m->LogoVisible());
  EXPECT_FALSE(m->RebuildPending());
  EXPECT_EQ(m->Caption(), "orvo-Data-PC");
  EXPECT_EQ(MainFiche(), m.get());
  kernel.identity = "123456789012345678901234";
  EXPECT_EQ(m->IdentityText().size(), 20u);
}

TEST_F(MainWindowTest, HttpPortIsClampedAndWrittenBackOnClose) {
  struct Case {
    const char* stored;
    int32_t expect;
  };
  for (Case c : {Case{nullptr, 0}, Case{"70000", 65535}, Case{"-5", 0}, Case{"81", 81}, Case{"abc", 0}}) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    std::vector<TSettingWrite> settings;
    if (c.stored) settings.push_back({"COM", "HTTPDefPort", c.stored});
    TFakeKernel k(settings);
    {
      TMainFiche m(k, nullptr, host);
      m.FormShow();
      EXPECT_EQ(m.HttpPort(), c.expect);
    }
    EXPECT_EQ(k.ConfigReadInt("COM", "HTTPDefPort", -1), c.expect);
  }
}

TEST_F(MainWindowTest, TickRunsPassAndWindowTickOnlyWhenRunningAndNotPaused) {
  auto m = Show();
  kernel.Clear();
  m->DoTimer();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"tick", "cycle"}));
  // A fault box open (paused): only the kernel tick, also for ticks that arrive while the box waits.
  kernel.Clear();
  answers.answer = false;
  answers.onAsk = [&] { m->DoTimer(); };
  kernel.duringCycle = [] { throw EKernelFault("Integer overflow"); };
  m->DoTimer();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"tick", "cycle", "tick"}));
  ASSERT_EQ(answers.asked.size(), 1u);
  EXPECT_NE(answers.asked[0].find("Object:?\r\nInteger overflow\r\n"), std::string::npos);
  EXPECT_FALSE(m->Busy());
  EXPECT_FALSE(m->Paused());
  // Answered No: the loop resumes.
  kernel.duringCycle = nullptr;
  kernel.Clear();
  m->DoTimer();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"tick", "cycle"}));
}

TEST_F(MainWindowTest, BusyGuardDropsNestedTicks) {
  auto m = Show();
  kernel.Clear();
  kernel.duringCycle = [&] { m->DoTimer(); };
  m->DoTimer();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"tick", "cycle"}));
  EXPECT_FALSE(m->Busy());
}

TEST_F(MainWindowTest, RestartRebuildsOnTheNextTickEvenWhilePaused) {
  auto m = Show();
  kernel.Clear();
  kernel.restartInTick = true;  // the hardware tick of this tick requests the restart
  m->DoTimer();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"tick", "cycle"}));
  kernel.Clear();
  m->DoTimer();
  EXPECT_EQ(kernel.calls,
            (std::vector<std::string>{"tick", "free", "reset", "build", "port 8080", "running"}));

  // Restart while the fault box is open: the rebuild still runs.
  kernel.Clear();
  answers.answer = false;
  answers.onAsk = [&] {
    kernel.RequestRestart();
    m->DoTimer();
  };
  kernel.duringCycle = [] { throw std::runtime_error("x"); };
  m->DoTimer();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"tick", "cycle", "tick", "free", "reset", "build",
                                                    "port 8080", "running"}));
}

TEST_F(MainWindowTest, FailedBuildIsRetriedEveryTick) {
  kernel.failBuild = true;
  kernel.hardware = false;
  auto m = Show();
  EXPECT_TRUE(m->RebuildPending());
  for (int i = 0; i < 3; ++i) m->DoTimer();
  EXPECT_EQ(std::count(kernel.calls.begin(), kernel.calls.end(), "build"), 4);
  EXPECT_EQ(std::count(kernel.calls.begin(), kernel.calls.end(), "running"), 0);
  kernel.failBuild = false;
  m->DoTimer();
  EXPECT_FALSE(m->RebuildPending());
  EXPECT_EQ(kernel.KernelTick(), TKernelLink::kStateRunning);
}

TEST_F(MainWindowTest, SaveKeepsTheWindowUntilStorageIsIdle) {
  auto m = Show();
  kernel.writePending = true;
  answers.answer = true;  // quit yes, save yes
  m->CloseButton();
  EXPECT_TRUE(m->ClosePending());
  EXPECT_FALSE(m->Closed());
  EXPECT_NE(std::find(kernel.calls.begin(), kernel.calls.end(), "save"), kernel.calls.end());
  for (int i = 0; i < 5; ++i) m->DoTimer();
  EXPECT_FALSE(m->Closed());
  kernel.writePending = false;
  m->DoTimer();
  EXPECT_TRUE(m->Closed());
  EXPECT_EQ(host.closed, 1);
  EXPECT_EQ(answers.asked.size(), 2u);
}

TEST_F(MainWindowTest, SecondCloseWhilePendingClosesWithoutAsking) {
  auto m = Show();
  kernel.writePending = true;
  m->CloseButton();
  ASSERT_TRUE(m->ClosePending());
  m->CloseButton();
  EXPECT_TRUE(m->Closed());
  EXPECT_EQ(answers.asked.size(), 2u);
  m->CloseNow();  // already closed: nothing more
  EXPECT_EQ(host.closed, 1);
}

TEST_F(MainWindowTest, DestroyWritesPortAndFreesTree) {
  auto m = Show();
  kernel.Clear();
  m.reset();
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"free"}));
  EXPECT_EQ(kernel.ConfigReadInt("COM", "HTTPDefPort", -1), 8080);
  EXPECT_EQ(MainFiche(), nullptr);
  EXPECT_EQ(RegisteredFormCount(), 0);
}

TEST_F(MainWindowTest, RunningObjectPathAndBrowserAddress) {
  auto m = Show();
  EXPECT_EQ(m->RunningObjectPath(), "Object:?");
  kernel.running = ":Net.IP.Conn";
  EXPECT_EQ(m->RunningObjectPath(), "Object::Net.IP.Conn");
  kernel.running = std::string(200, 'a');
  EXPECT_EQ(m->RunningObjectPath().size(), 127u);

  m->LanceIE();  // no TCP/IP layer: nothing
  EXPECT_TRUE(host.urls.empty());
  kernel.tcpip = true;
  m->LanceIE();
  kernel.httpServer = 8088;
  m->LanceIE();
  EXPECT_EQ(host.urls, (std::vector<std::string>{"http://127.0.0.1", "http://127.0.0.1:8088"}));
}

TEST_F(MainWindowTest, FaultBoxYesEndsTheProgram) {
  auto m = Show();
  answers.answer = true;
  kernel.duringCycle = [] { throw EKernelFault("Index out of range"); };
  m->DoTimer();
  EXPECT_TRUE(m->TerminateRequested());
  EXPECT_EQ(host.closed, 1);
}

}  // namespace
