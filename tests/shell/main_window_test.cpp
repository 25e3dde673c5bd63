// The main window's tick, tree (re)build, close and fault handling against a scripted kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/form.h"
#include "kernel/fault.h"
#include "shell/kernel_link.h"
#include "shell/main_window.h"

namespace {

// Drives the main window with test doubles in place of the kernel, the host and the question
// boxes. The fake kernel logs the main calls it receives, and the tests compare that log exactly,
// so the order of the steps counts as much as the steps themselves. Its flags script a case, such
// as a failing build or a write still pending. Callbacks run code inside a cycle or while a
// question is open, which is how nested ticks and faults are produced. The host double counts
// closes and collects browser addresses.
class TFakeKernel : public TKernelLink {
 public:
  using TKernelLink::TKernelLink;
  uint8_t KernelTick() override {
    Calls.push_back("tick");
    // The state is taken before the restart is requested, so this tick still reports the old state
    // and the window meets the restart on the next one.
    uint8_t s = State;
    if (RestartInTick) {
      RestartInTick = false;
      State = kStateRestart;
    }
    return s;
  }
  void SetKernelRunning() override {
    Calls.push_back("running");
    State = kStateRunning;
  }
  void RequestRestart() override { State = kStateRestart; }
  void ResetKernelCounters() override { Calls.push_back("reset"); }
  bool BuildRootTree() override {
    Calls.push_back("build");
    if (FailBuild) return false;
    root_ = true;
    return true;
  }
  void FreeRootTree() override {
    // Logged only when a tree exists, so "free" in a log means that a tree was really given up;
    // the first build shows none.
    if (root_) Calls.push_back("free");
    root_ = false;
  }
  void RunCycle() override {
    Calls.push_back("cycle");
    if (DuringCycle) DuringCycle();
  }
  bool SaveConfiguration() override {
    Calls.push_back("save");
    return true;
  }
  bool WritePending() override { return PendingWrite; }
  bool HasHardwareNode() const override { return Hardware; }
  void SetHttpPort(uint16_t port) override { Calls.push_back("port " + std::to_string(port)); }
  std::optional<std::string> RunningNodePath() override { return Running; }
  std::string IdentityNumberText() override { return Identity; }
  bool HasTcpIpLayer() const override { return Tcpip; }
  std::optional<uint16_t> HttpServerPort() override { return HttpServer; }
  bool IsOnline() override { return Online; }

  void Clear() { Calls.clear(); }
  uint8_t State = kStateRestart;
  bool RestartInTick = false, FailBuild = false, PendingWrite = false, Hardware = true, Tcpip = false,
       Online = false;
  std::optional<std::string> Running;
  std::optional<uint16_t> HttpServer;
  std::string Identity = "1234-5678";
  std::function<void()> DuringCycle;
  std::vector<std::string> Calls;
};

class TFakeHost : public TMainHost {
 public:
  void MainWindowClosed() override { ++Closed; }
  bool OpenBrowser(const std::string& url) override {
    Urls.push_back(url);
    return true;
  }
  int Closed = 0;
  std::vector<std::string> Urls;
};

class TAnswers : public TFormBackend {
 public:
  // OnAsk runs before the answer is returned, so its code acts while the box is still open.
  bool Confirm(const std::string& text, bool, TQuestion) override {
    Asked.push_back(text);
    if (OnAsk) OnAsk();
    return Answer;
  }
  void ShowError(const std::string&) override {}
  bool IsDesktop() const override { return false; }
  bool Answer = true;
  std::vector<std::string> Asked;
  std::function<void()> OnAsk;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : kernel_({{"COM", "HTTPDefPort", "8080"}}) {}
  void SetUp() override { SetFormBackend(&answers_); }
  // The backend is set for the whole process and answers_ dies with the fixture, so the pointer
  // must be taken back here.
  void TearDown() override { SetFormBackend(nullptr); }
  std::unique_ptr<TMainFiche> Show() {
    auto m = std::make_unique<TMainFiche>(kernel_, nullptr, host_);
    m->FormCreate();
    // The first build happens in FormShow; the log of the first test shows no "tick" before it.
    m->FormShow();
    return m;
  }
  TFakeKernel kernel_;
  TFakeHost host_;
  TAnswers answers_;
};

TEST_F(MainWindowTest, ShowBuildsTheTreeAndSetsTheLabels) {
  auto m = Show();
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"reset", "build", "port 8080", "running"}));
  EXPECT_EQ(m->VersionText(1), "v9.8.1");
  EXPECT_EQ(m->VersionText(2), "05/11/2018");
  EXPECT_EQ(m->VersionText(3), " ZID:1234-5678");
  EXPECT_TRUE(m->LogoVisible());
  EXPECT_FALSE(m->RebuildPending());
  EXPECT_EQ(m->Caption(), "orvo-Data-PC");
  EXPECT_EQ(MainFiche(), m.get());
  kernel_.Identity = "123456789012345678901234";
  // The 24 characters given above are cut to 20.
  EXPECT_EQ(m->IdentityText().size(), 20u);
}

TEST_F(MainWindowTest, HttpPortIsClampedAndWrittenBackOnClose) {
  struct Case {
    const char* Stored;
    int32_t Expect;
  };
  // Numbers are held to the range 0 to 65535: 70000 gives 65535 and -5 gives 0. Text that is no
  // number, and a missing setting, give 0.
  for (Case c : {Case{nullptr, 0}, Case{"70000", 65535}, Case{"-5", 0}, Case{"81", 81}, Case{"abc", 0}}) {
    SCOPED_TRACE(c.Stored ? c.Stored : "missing");
    std::vector<TSettingWrite> settings;
    if (c.Stored) settings.push_back({"COM", "HTTPDefPort", c.Stored});
    TFakeKernel k(settings);
    {
      // The inner block ends the window's life before the setting is read, because the destructor
      // writes the port back. The default -1 below would show that nothing was written.
      TMainFiche m(k, nullptr, host_);
      m.FormShow();
      EXPECT_EQ(m.HttpPort(), c.Expect);
    }
    EXPECT_EQ(k.ConfigReadInt("COM", "HTTPDefPort", -1), c.Expect);
  }
}

TEST_F(MainWindowTest, TickRunsPassAndWindowTickOnlyWhenRunningAndNotPaused) {
  auto m = Show();
  kernel_.Clear();
  m->DoTimer();
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"tick", "cycle"}));
  // A fault box open (paused): only the kernel tick, also for ticks that arrive while the box waits.
  kernel_.Clear();
  answers_.Answer = false;
  // This tick arrives while the fault box waits. It adds one more "tick" to the log but no
  // "cycle".
  answers_.OnAsk = [&] { m->DoTimer(); };
  kernel_.DuringCycle = [] { throw EKernelFault("Integer overflow"); };
  m->DoTimer();
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"tick", "cycle", "tick"}));
  ASSERT_EQ(answers_.Asked.size(), 1u);
  EXPECT_NE(answers_.Asked[0].find("Object:?\r\nInteger overflow\r\n"), std::string::npos);
  // The busy mark must be cleared even when a cycle throws; left set, it would make the window
  // drop every later tick.
  EXPECT_FALSE(m->Busy());
  EXPECT_FALSE(m->Paused());
  // Answered No: the loop resumes.
  kernel_.DuringCycle = nullptr;
  kernel_.Clear();
  m->DoTimer();
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"tick", "cycle"}));
}

TEST_F(MainWindowTest, BusyGuardDropsNestedTicks) {
  auto m = Show();
  kernel_.Clear();
  // A tick from inside a cycle is dropped whole, without even the kernel tick. This differs from a
  // tick during the fault box, which still reaches the kernel.
  kernel_.DuringCycle = [&] { m->DoTimer(); };
  m->DoTimer();
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"tick", "cycle"}));
  EXPECT_FALSE(m->Busy());
}

TEST_F(MainWindowTest, RestartRebuildsOnTheNextTickEvenWhilePaused) {
  auto m = Show();
  kernel_.Clear();
  kernel_.RestartInTick = true;  // the hardware tick of this tick requests the restart
  m->DoTimer();
  // The request came during this tick, so its cycle still runs and the old tree stays until the
  // next tick.
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"tick", "cycle"}));
  kernel_.Clear();
  m->DoTimer();
  EXPECT_EQ(kernel_.Calls,
            (std::vector<std::string>{"tick", "free", "reset", "build", "port 8080", "running"}));

  // Restart while the fault box is open: the rebuild still runs.
  kernel_.Clear();
  answers_.Answer = false;
  answers_.OnAsk = [&] {
    kernel_.RequestRestart();
    m->DoTimer();
  };
  // An ordinary standard exception opens the fault box too, not just EKernelFault.
  kernel_.DuringCycle = [] { throw std::runtime_error("x"); };
  m->DoTimer();
  // The second "tick" is the nested one. It frees and rebuilds the tree while the box is still
  // open.
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"tick", "cycle", "tick", "free", "reset", "build",
                                                     "port 8080", "running"}));
}

TEST_F(MainWindowTest, FailedBuildIsRetriedEveryTick) {
  kernel_.FailBuild = true;
  kernel_.Hardware = false;
  auto m = Show();
  EXPECT_TRUE(m->RebuildPending());
  for (int i = 0; i < 3; ++i) m->DoTimer();
  // One build from Show and one from each of the three ticks make 4.
  EXPECT_EQ(std::count(kernel_.Calls.begin(), kernel_.Calls.end(), "build"), 4);
  // The kernel is set running only after a good build. Until then its state stays at restart,
  // which leads to the next try.
  EXPECT_EQ(std::count(kernel_.Calls.begin(), kernel_.Calls.end(), "running"), 0);
  kernel_.FailBuild = false;
  m->DoTimer();
  EXPECT_FALSE(m->RebuildPending());
  EXPECT_EQ(kernel_.KernelTick(), TKernelLink::kStateRunning);
}

TEST_F(MainWindowTest, SaveKeepsTheWindowUntilStorageIsIdle) {
  auto m = Show();
  kernel_.PendingWrite = true;
  answers_.Answer = true;  // quit yes, save yes
  m->CloseButton();
  EXPECT_TRUE(m->ClosePending());
  EXPECT_FALSE(m->Closed());
  EXPECT_NE(std::find(kernel_.Calls.begin(), kernel_.Calls.end(), "save"), kernel_.Calls.end());
  // While a write is pending, ticks go on but the window must not close.
  for (int i = 0; i < 5; ++i) m->DoTimer();
  EXPECT_FALSE(m->Closed());
  kernel_.PendingWrite = false;
  m->DoTimer();
  EXPECT_TRUE(m->Closed());
  EXPECT_EQ(host_.Closed, 1);
  // Quit and save were asked once each; the close that follows later asks nothing more.
  EXPECT_EQ(answers_.Asked.size(), 2u);
}

TEST_F(MainWindowTest, SecondCloseWhilePendingClosesWithoutAsking) {
  auto m = Show();
  kernel_.PendingWrite = true;
  m->CloseButton();
  ASSERT_TRUE(m->ClosePending());
  // The second press does not wait for the pending write: it closes at once, and the number of
  // questions stays at 2.
  m->CloseButton();
  EXPECT_TRUE(m->Closed());
  EXPECT_EQ(answers_.Asked.size(), 2u);
  m->CloseNow();  // already closed: nothing more
  EXPECT_EQ(host_.Closed, 1);
}

TEST_F(MainWindowTest, DestroyWritesPortAndFreesTree) {
  auto m = Show();
  kernel_.Clear();
  m.reset();
  // The port goes into the settings, not to the running server, so no "port" entry appears in the
  // log.
  EXPECT_EQ(kernel_.Calls, (std::vector<std::string>{"free"}));
  EXPECT_EQ(kernel_.ConfigReadInt("COM", "HTTPDefPort", -1), 8080);
  EXPECT_EQ(MainFiche(), nullptr);
  EXPECT_EQ(RegisteredFormCount(), 0);
}

TEST_F(MainWindowTest, RunningObjectPathAndBrowserAddress) {
  auto m = Show();
  EXPECT_EQ(m->RunningObjectPath(), "Object:?");
  kernel_.Running = ":Net.IP.Conn";
  // The path is "Object:" followed by the node path, which here begins with a colon itself, hence
  // the two colons.
  EXPECT_EQ(m->RunningObjectPath(), "Object::Net.IP.Conn");
  kernel_.Running = std::string(200, 'a');
  // "Object:" and 200 characters make 207, cut to 127.
  EXPECT_EQ(m->RunningObjectPath().size(), 127u);

  m->LanceIE();  // no TCP/IP layer: nothing
  EXPECT_TRUE(host_.Urls.empty());
  kernel_.Tcpip = true;
  // With the layer present but no server port known, the address carries no port. The stored
  // default of 8080 is not used for it.
  m->LanceIE();
  kernel_.HttpServer = 8088;
  m->LanceIE();
  EXPECT_EQ(host_.Urls, (std::vector<std::string>{"http://127.0.0.1", "http://127.0.0.1:8088"}));
}

TEST_F(MainWindowTest, FaultBoxYesEndsTheProgram) {
  auto m = Show();
  // Yes ends the program; the earlier fault tests answer No, after which the loop goes on.
  answers_.Answer = true;
  kernel_.DuringCycle = [] { throw EKernelFault("Index out of range"); };
  m->DoTimer();
  EXPECT_TRUE(m->TerminateRequested());
  EXPECT_EQ(host_.Closed, 1);
}

}  // namespace
