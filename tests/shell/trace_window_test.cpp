// The trace window: frames traced by real network nodes reach it through the system trace hook, are filtered,
// listed, logged (headless) and appended to MONITOR.Txt; the desktop window draws them in their colours.
#include "shell/trace_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/event_loop.h"
#include "host/options.h"
#include "kernel/clock.h"
#include "kernel/identity.h"
#include "net/core/circuit.h"
#include "net/core/network.h"
#include "nodes/root.h"
#include "shell/backends.h"
#include "shell/kernel_link.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/hard_nodes.h"
#include "shell/pc/hard_win.h"
#include "testing/deadline.h"
#include "testing/pc.h"
#include "testing/process_state.h"
#include "testing/x_display.h"

// In a sanitizer build the font library behind the desktop window keeps its caches until the process ends:
// not a leak of ours.
// NOLINTNEXTLINE(readability-identifier-naming): the name the leak checker looks for
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
}

namespace fs = std::filesystem;

// A network node of its own class (the serial nets are not built yet); it traces like every network.
class TTraceTestNet : public TNodNet {
 public:
  const TNodClass& Class() const override;
};
ORVO_NOD_CLASS_DEFINE(TTraceTestNet, TNodNet, NodInfoDefault(1, 0));

namespace {

// A host whose node is any node of the tree: stands in for the LAN while its class is a placeholder.
class TNodeHost : public TNetHost {
 public:
  explicit TNodeHost(TNod* node) : node_(node) {}
  bool NetEnabled() const override { return true; }
  uint8_t NetStatus() const override { return 0; }
  uint8_t NetError() const override { return 0; }
  bool MonitorOn() const override { return true; }
  TNod* HostNode() override { return node_; }

 private:
  TNod* node_;
};

class TraceWindowTest : public ::testing::Test {
 protected:
  // A hardware node sets the monitor switch, a system node the local-time rule: they come back after the
  // test.
  TKeptProcessState kept_;
  void SetUp() override {
    SetClockSource(&clock_);
    InitClock();
    UpdateClock();
    dir_ = fs::temp_directory_path() / ("orvo-trace-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    TProgramOptions o;
    o.DataDir = dir_.string();
    SetProgramOptions(o);
    THard::Create<THard_Win>();
    pc_.UseMemoryFlash();
    pc_.UseSmallFlash();
    root_ = CreateNodRoot();
    hard_ = dynamic_cast<TNodHard*>(root_->DeclareNamedChild(1, ClassTNodHardOrvoIO, 0x87, "Net"));
    ASSERT_NE(hard_, nullptr);
    com_ = dynamic_cast<TNodNet*>(hard_->DeclareNamedChild(40, ClassTTraceTestNet, 0x87, "COM1"));
    ASSERT_NE(com_, nullptr);
    root_->RunStage(kNodStageStart);
    TZODValue on;
    ValueFromBool(on, true);
    ASSERT_TRUE(com_->SetChildValue(6, on));  // Monitor
    ASSERT_NE(hard_->LAN(), nullptr);
    lan_ = std::make_unique<TNodeHost>(hard_->LAN());
  }
  void TearDown() override {
    window_.reset();
    if (root_ != nullptr) root_->Destroy();
    pc_.Restore();
    if (Hard()) Hard()->Destroy();
    SetProgramOptions(TProgramOptions());
    fs::remove_all(dir_);
    SetClockSource(nullptr);
  }

  // A headless trace window set up as the main window does it.
  TWMonitor& Open() {
    window_ = std::make_unique<TWMonitor>();
    window_->FormEvent(TWForm::kEventCreate);
    return *window_;
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (size_t i = 0; i < window_->List()->Count(); ++i) items.push_back(window_->List()->Item(i));
    return items;
  }
  std::string TimeOfDay() { return FormatSecs(NowLocal(), 6); }
  std::string TraceFile() {
    std::ifstream in(dir_ / "MONITOR.Txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TManualClockSource clock_{473768430};
  fs::path dir_;
  TPcSettings pc_;
  TNodRoot* root_ = nullptr;
  TNodHard* hard_ = nullptr;
  TNodNet* com_ = nullptr;
  std::unique_ptr<TNodeHost> lan_;
  std::unique_ptr<TWMonitor> window_;
};

}  // namespace

TEST(TraceList, CleansTimesAndKeepsOneScreenful) {
  TWinScroll list;
  EXPECT_TRUE(list.TimeStamp);
  EXPECT_EQ(list.NbMaxLine(), 10);
  list.TimeStamp = false;
  struct Case {
    uint8_t Direction;
    std::string Text;
    std::string Item;
  } const cases[] = {
      {1, "ABC", "1|ABC"},
      {0, "a\tb", "0|a|b"},
      {2, "x\r\ny", "2|x\xAA\xAAy"},
      {7, std::string("\x01\x1F \xE9", 4), "7|__ \xE9"},
  };
  for (const Case& c : cases) {
    list.Clear();
    ASSERT_TRUE(list.AddLine(c.Direction, c.Text));
    EXPECT_EQ(list.Item(0), c.Item);
  }
  // 130 pixels of 13-pixel rows keep the last 10 lines; no height keeps one; VAsc keeps NbMaxLine.
  list.Clear();
  list.SetHeight(130);
  for (int i = 1; i <= 25; ++i) list.AddLine(0, std::to_string(i));
  ASSERT_EQ(list.Count(), 10u);
  EXPECT_EQ(list.Item(0), "0|16");
  EXPECT_EQ(list.Item(9), "0|25");
  list.SetHeight(0);
  list.AddLine(0, "one");
  EXPECT_EQ(list.Count(), 1u);
  list.VAsc = true;
  list.SetMaxLines(3);
  for (int i = 0; i < 5; ++i) list.AddLine(0, "v");
  EXPECT_EQ(list.Count(), 3u);
  list.Pause = true;
  EXPECT_FALSE(list.AddLine(0, "paused"));
  EXPECT_EQ(list.Count(), 3u);
  for (auto [set, got] : {std::pair{0, 1}, {-4, 1}, {32000, 32000}, {40000, 32000}, {77, 77}}) {
    list.SetMaxLines(set);
    EXPECT_EQ(list.NbMaxLine(), got) << set;
  }
}

TEST(TraceList, ColoursPrefixesAndFileLines) {
  struct Look {
    std::string Item;
    uint32_t Colour;
    std::string Text;
  } const looks[] = {{"012:00:00|a", 0xC0C0C0, "TX 12:00:00|a"},
                     {"1|b", 0x808080, "RX |b"},
                     {"2|c", 0xFF0000, "## |c"},
                     {"3|d", 0xFFFFFF, "   |d"}};
  for (const Look& l : looks) {
    EXPECT_EQ(TraceItemLook(l.Item).Background, l.Colour) << l.Item;
    EXPECT_EQ(TraceItemText(l.Item), l.Text);
  }
  EXPECT_EQ(TraceShownLine("ANameLongerThan19Characters", 1234, "t"), "(ANameLongerThan19Ch:234) t");
  EXPECT_EQ(TraceShownLine("COM1", 7, "ABC"), "(COM1:007) ABC");
  const int32_t at = EncodeDateTime(2024, 3, 5, 14, 7, 9);
  EXPECT_EQ(TraceFileLine(1, at, "(COM1:007) ABC"), "Rx> \t05/03/2024 14:07:09\t(COM1:007) ABC\r\n");
  EXPECT_EQ(TraceFileLine(0, at, "x").substr(0, 5), "<Tx \t");
  EXPECT_EQ(TraceFileLine(2, at, "x").substr(0, 5), "Err.\t");
  EXPECT_EQ(TraceFileLine(9, at, "x").substr(0, 5), "--- \t");
  // A long line keeps its line end within 255 characters.
  std::string long_line = TraceFileLine(1, at, std::string(400, 'z'));
  EXPECT_EQ(long_line.size(), 255u);
  EXPECT_EQ(long_line.substr(253), "\r\n");
}

TEST_F(TraceWindowTest, NetworkFramesAreListedAndSaved) {
  TWMonitor& w = Open();
  ASSERT_TRUE(w.HoldsHook());
  com_->Log(1, "ABC", nullptr, 7);
  EXPECT_EQ(Items(), std::vector<std::string>{"1" + TimeOfDay() + "|(COM1:007) ABC"});
  EXPECT_EQ(TraceItemLook(Items()[0]).Background, 0x808080u);  // gray row reading "RX "
  EXPECT_EQ(TraceFile(), "");                                  // not saving yet
  w.BpMonitorSaveClick();
  com_->Log(1, "ABC", nullptr, 7);
  com_->Log(2, "bad\tframe", nullptr, 3);
  const std::string when = FormatSecs(NowLocal(), 2);
  EXPECT_EQ(TraceFile(),
            "Rx> \t" + when + "\t(COM1:007) ABC\r\nErr.\t" + when + "\t(COM1:003) bad\tframe\r\n");
  EXPECT_EQ(Items().back(), "2" + TimeOfDay() + "|(COM1:003) bad|frame");
  w.BpMonitorSaveClick();
  com_->Log(0, "quiet", nullptr, 1);
  EXPECT_EQ(TraceFile().find("quiet"), std::string::npos);
  // Pause, then clear.
  w.BpMonitorStopClick();
  size_t count = w.List()->Count();
  com_->Log(0, "paused", nullptr, 1);
  EXPECT_EQ(w.List()->Count(), count);
  w.BpMonitorStopClick();
  w.BpMonitorClearClick();
  EXPECT_EQ(w.List()->Count(), 0u);
}

TEST_F(TraceWindowTest, FiltersByNetFamilyAndCircuit) {
  TWMonitor& w = Open();
  struct Case {
    bool LanOnly;
    const char* Filter;
    bool FromLan;
    int Circuit;
    bool Shown;
  } const cases[] = {
      {false, "", false, 3, true},   {false, "", true, 3, false},    {true, "", true, 3, true},
      {true, "", false, 3, false},   {false, "12", false, 12, true}, {false, "12", false, 3, false},
      {false, "x1", false, 3, true},  // not a number: no filter
      {false, "0", false, 5, true},
  };
  for (const Case& c : cases) {
    if (w.LanOnly() != c.LanOnly) w.BpMonitorTCPClick();
    w.SetCircuitFilterText(c.Filter);
    w.BpMonitorClearClick();
    if (c.FromLan) {
      lan_->Log(1, "frame", nullptr, c.Circuit);
    } else {
      com_->Log(1, "frame", nullptr, c.Circuit);
    }
    EXPECT_EQ(w.List()->Count(), c.Shown ? 1u : 0u)
        << c.LanOnly << " '" << c.Filter << "' " << c.FromLan << " " << c.Circuit;
  }
  // A frame without a network is never shown.
  w.BpMonitorClearClick();
  w.AddTraceLine(nullptr, 1, nullptr, 1, "x");
  EXPECT_EQ(w.List()->Count(), 0u);
}

TEST_F(TraceWindowTest, OneWindowHoldsTheHookAndFreeingDropsIt) {
  auto first = std::make_unique<TWMonitor>();
  first->FormEvent(TWForm::kEventCreate);
  auto second = std::make_unique<TWMonitor>();
  second->FormEvent(TWForm::kEventCreate);
  EXPECT_TRUE(first->HoldsHook());
  EXPECT_FALSE(second->HoldsHook());
  // The second one going away empties the hook, whoever had installed it.
  second->FormEvent(TWForm::kEventClose);
  EXPECT_FALSE(static_cast<bool>(NetTraceHook));
  // A freed window that had never been in the window list leaves no hook behind.
  first->FormEvent(TWForm::kEventCreate);
  ASSERT_TRUE(first->HoldsHook());
  first.reset();
  EXPECT_FALSE(static_cast<bool>(NetTraceHook));
  com_->Log(1, "after", nullptr, 1);  // nobody listens: nothing happens
}

TEST_F(TraceWindowTest, TheMainWindowLinkShowsItOnceAndFreesIt) {
  TKernelLink link;
  link.ShowMonitor();
  TWMonitor* w = link.TraceWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->HoldsHook());
  EXPECT_FALSE(w->Registered());  // set up directly, not put in the window list
  link.ShowMonitor();
  EXPECT_EQ(link.TraceWindow(), w);
  link.FreeMonitor();
  EXPECT_EQ(link.TraceWindow(), nullptr);
  EXPECT_FALSE(static_cast<bool>(NetTraceHook));
}

// ---- the desktop window under a virtual X server

#ifdef ORVO_HAVE_FLTK
namespace {

struct TLoopStub : TLoopClient {
  void LoopTick() override {}
  void LoopSignal(int) override {}
  void LoopFault(const char*) override {}
};

}  // namespace

TEST_F(TraceWindowTest, DesktopWindowDrawsRowsInTheirColours) {
  const std::string xvfb = "/usr/bin/Xvfb", xwd = "/usr/bin/xwd";
  ASSERT_TRUE(fs::exists(xvfb)) << "install the Debian package xvfb";
  ASSERT_TRUE(fs::exists(xwd)) << "install the Debian package x11-apps";
  TVirtualDisplay server(xvfb, "800x600x24");
  ASSERT_TRUE(server.Started());
  ASSERT_NE(server.Name(), "") << "the X server did not start";
  const std::string display = server.Name();

  const char* old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  setenv("DISPLAY", display.c_str(), 1);
  TEventLoop loop;
  std::string why;
  std::unique_ptr<TShellBackend> backend = CreateDesktopBackend(loop, true, why);
  if (saved.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", saved.c_str(), 1);
  }
  ASSERT_NE(backend, nullptr) << why;
  SetFormBackend(backend.get());
  window_ = CreateTraceWindow();
  SetFormBackend(nullptr);
  ASSERT_NE(window_->View(), nullptr);
  window_->FormEvent(TWForm::kEventCreate);
  window_->ShowWindow();
  for (int i = 0; i < 20; ++i) {
    backend->Pump();
    usleep(10000);
  }
  com_->Log(0, "sent", nullptr, 1);
  com_->Log(1, "received", nullptr, 2);
  com_->Log(2, "error", nullptr, 3);
  com_->Log(3, "event", nullptr, 4);
  ASSERT_EQ(window_->List()->Count(), 4u);

  const fs::path shot = dir_ / "monitor.xwd";
  fs::create_directories(dir_);
  // Rows of 13 pixels below the 43-pixel tool panel; the right end of each row shows its background. The
  // window is pictured until it shows them (it maps and draws a moment after it is shown) or the time is up.
  const uint32_t expected[] = {0xC0C0C0, 0x808080, 0xFF0000, 0xFFFFFF};
  TXwdImage image;
  const auto picture = [&] {
    std::ifstream in(shot, std::ios::binary);
    return image.Parse(std::string(std::istreambuf_iterator<char>(in), {})) &&
           image.Width == static_cast<uint32_t>(TWMonitor::kWidth) &&
           image.Height == static_cast<uint32_t>(TWMonitor::kHeight);
  };
  const auto rows_drawn = [&] {
    for (uint32_t row = 0; row < 4; ++row)
      if (image.Rgb(image.Width - 5, TWMonitor::kToolPanelHeight + row * TWinScroll::kItemHeight + 6) !=
          expected[row])
        return false;
    return true;
  };
  int rc = -1;
  for (const double end = Deadline(20); Now() < end;) {
    backend->Pump();
    usleep(50000);
    rc = RunOnDisplay({xwd, "-silent", "-name", "WMonitor", "-out", shot.string()}, display);
    if (rc == 0 && picture() && rows_drawn()) break;
  }
  ASSERT_EQ(rc, 0) << "no window named WMonitor";
  ASSERT_TRUE(picture()) << image.Width << " x " << image.Height;
  const uint32_t right = image.Width - 5;
  for (uint32_t row = 0; row < 4; ++row) {
    uint32_t y = TWMonitor::kToolPanelHeight + row * TWinScroll::kItemHeight + 6;
    EXPECT_EQ(image.Rgb(right, y), expected[row]) << "row " << row;
  }
  // Black text on the rows: dark pixels in the left part of the first row.
  int dark = 0;
  for (uint32_t y = TWMonitor::kToolPanelHeight; y < TWMonitor::kToolPanelHeight + 13; ++y)
    for (uint32_t x = 0; x < 200; ++x)
      if (image.Rgb(x, y) < 0x404040 && ((image.Rgb(x, y) >> 8) & 0xFF) < 0x40) ++dark;
  EXPECT_GT(dark, 20);
  window_.reset();
  backend.reset();
}
#endif
