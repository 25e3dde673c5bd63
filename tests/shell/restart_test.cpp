// The running program's restart: the main window over the real tree link and the PC edition's hardware
// object (flash disk in a temporary folder, manual clock). A restart request, immediate or after a delay in
// seconds of uptime, frees the tree and builds it again from the application file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/form.h"
#include "host/options.h"
#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/identity.h"
#include "nodes/root.h"
#include "shell/main_window.h"
#include "shell/pc/application_file.h"
#include "shell/pc/hard_nodes.h"
#include "shell/tree_link.h"
#include "testing/pc.h"
#include "testing/process_state.h"

namespace fs = std::filesystem;

namespace {

class TNoHost : public TMainHost {
 public:
  void MainWindowClosed() override {}
  bool OpenBrowser(const std::string&) override { return false; }
};

class TYes : public TFormBackend {
 public:
  bool Confirm(const std::string&, bool, TQuestion) override { return true; }
  void ShowError(const std::string&) override {}
  bool IsDesktop() const override { return false; }
};

class RestartTest : public ::testing::Test {
 protected:
  // A hardware node sets the monitor switch, a system node the local-time rule: they come back after the
  // test.
  TKeptProcessState kept_;
  void SetUp() override {
    SetClockSource(&clock_);
    dir_ = fs::temp_directory_path() / ("orvo-restart-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    TProgramOptions o;
    o.DataDir = dir_.string();
    SetProgramOptions(o);
    SetFormBackend(&yes_);
    THard::Create<THard_DM250>();
    pc_.UseSmallFlash();
    InitClock();
    UpdateClock();
    main_ = std::make_unique<TMainFiche>(link_, nullptr, host_);
    main_->FormShow();  // builds the first tree
  }
  void TearDown() override {
    main_.reset();
    link_.FreeRootTree();
    if (Hard()) Hard()->Destroy();
    SetFormBackend(nullptr);
    SetProgramOptions(TProgramOptions());
    pc_.Restore();
    fs::remove_all(dir_);
    SetClockSource(nullptr);
  }
  // Main-loop ticks, 10 ms of clock each.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock_.AdvanceMs(10);
      main_->DoTimer();
    }
  }
  TNod* Process() { return link_.Root() != nullptr ? link_.Root()->ChildById(4) : nullptr; }
  void AddFolder(const std::string& name) {
    ASSERT_NE(Process(), nullptr);
    ASSERT_NE(Process()->FindOrCreateChild(&ClassTNodFolder, name, true), nullptr);
  }
  bool Has(const std::string& name) {
    return Process() != nullptr && Process()->FindChildByName(name) != nullptr;
  }
  // Saves the tree and runs the ticks until the flash has written it.
  void Save() {
    ASSERT_TRUE(link_.SaveConfiguration());
    for (int i = 0; i < 1000 && link_.WritePending(); ++i) Tick();
    ASSERT_FALSE(link_.WritePending());
  }

  TManualClockSource clock_;
  TPcSettings pc_;
  fs::path dir_;
  TYes yes_;
  TNoHost host_;
  TTreeKernelLink link_;
  std::unique_ptr<TMainFiche> main_;
};

}  // namespace

TEST_F(RestartTest, ARestartRequestRebuildsTheTreeFromTheApplicationFile) {
  ASSERT_NE(link_.Root(), nullptr);
  AddFolder("Saved");
  Save();
  AddFolder("NotSaved");
  Hard()->Restart();
  Tick();
  EXPECT_EQ(KernelRunState(), kKernelRunning);
  EXPECT_TRUE(Has("Saved"));
  EXPECT_FALSE(Has("NotSaved"));
  EXPECT_EQ(GlobalHardNode(), link_.Root()->ChildById(1));
}

TEST_F(RestartTest, ADelayedRestartFiresOnceTheUptimeHasPassedItsDeadline) {
  AddFolder("Saved");
  Save();
  AddFolder("NotSaved");
  int32_t start = GetUptime();
  Hard()->RestartIn(2);
  // Up to the second in which the uptime reaches the deadline nothing happens.
  while (GetUptime() <= start + 2) {
    Tick();
    ASSERT_TRUE(Has("NotSaved")) << "uptime " << GetUptime();
  }
  Tick(2);  // the hardware tick that sees the deadline passed asks; the next tick rebuilds
  EXPECT_TRUE(Has("Saved"));
  EXPECT_FALSE(Has("NotSaved"));
  // The deadline fired once: the new tree keeps running.
  AddFolder("Later");
  Tick(500);
  EXPECT_TRUE(Has("Later"));
}
