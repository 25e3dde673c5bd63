// The console on its own: a manual clock, a started root, two users behind the login service, and the
// console's output collected in a string.
#include "tree/console/monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "nodes/named.h"
#include "nodes/node_class.h"
#include "nodes/root.h"
#include "nodes/users.h"
#include "testing/clock.h"

// A user as the login service answers it.
class TConsoleTestUser : public TNodFolder, public TUserAccount {
 public:
  const TNodClass& Class() const override;
  TUserAccount* UserAccount() override { return this; }
  uint8_t Level() const override { return UserKind; }
  bool Enabled() const override { return true; }
  std::string Identity() const override { return GetName(); }
  bool Expert() const override { return false; }
  int32_t SessionTimeLimit() const override { return 0; }
  std::string HomeUrl() const override { return {}; }
  void SessionOpened() override {}
  void SessionClosed() override {}
  uint8_t UserKind = 0;
};
ORVO_NOD_CLASS_DEFINE(TConsoleTestUser, TNodFolder, NodInfoDefault(kKindNil, 0));

namespace {

const std::string PromptText = "\r\n\n>>";
TNod* Users = nullptr;
int Checks = 0;

// The users' verdicts: pending for the first PendingAsks asks of a login (as while the helper thread checks),
// busy while Busy is set, then the user named by the identity when the password is "pw".
int PendingAsks = 0;
bool Busy = false;
int Asks = 0;
TLoginAnswer CheckUser(std::string_view identity, std::string_view password, uint32_t) {
  if (Asks++ < PendingAsks) return {TLoginVerdict::kPending, nullptr};
  Asks = 0;
  if (Busy) return {TLoginVerdict::kBusy, nullptr};
  ++Checks;
  TNod* user = Users != nullptr ? Users->FindChildByName(std::string(identity)) : nullptr;
  if (user != nullptr && password == "pw") return {TLoginVerdict::kAccepted, user};
  return {TLoginVerdict::kRefused, nullptr};
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.Init();
    root_ = CreateNodRoot();
    root_->RunStage(kNodStageStart);
    Users = root_->FindOrCreateChild(&ClassTNodFolder, "Users", false);
    for (auto [name, level] : {std::pair{"admin", 4}, std::pair{"op", 3}}) {
      auto* u = static_cast<TConsoleTestUser*>(TNod::Create(ClassTConsoleTestUser, name, Users));
      u->UserKind = static_cast<uint8_t>(level);
    }
    UserServices.CheckLogin.Install(&CheckUser);
    ConsoleLoginBackoff().Clear();
    Checks = 0;
    PendingAsks = 0;
    Asks = 0;
    Busy = false;
    console_ = std::make_unique<TMonitor>(TMonitor::TOutput::Bind<&MonitorTest::Collect>(this));
    console_->SetRoot(root_);
  }
  void TearDown() override {
    console_.reset();
    UserServices.CheckLogin.Remove();
    Users = nullptr;
    root_->Destroy();
  }
  void Collect(std::string_view text) { out_ += text; }
  // A second session whose output goes where the first one's does.
  std::unique_ptr<TMonitor> NewConsole() {
    return std::make_unique<TMonitor>(TMonitor::TOutput::Bind<&MonitorTest::Collect>(this));
  }
  // Moves the clock on by ms in 10 ms ticks, polling the console at each.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 10) {
      clock_.Tick(10);
      console_->Poll();
    }
  }
  void Type(std::string_view bytes) {
    for (char c : bytes) console_->Feed(static_cast<uint8_t>(c));
  }
  std::string Take() {
    std::string s;
    s.swap(out_);
    return s;
  }
  void LogIn() {
    Run(2100);
    Type("admin\rpw\r");
    ASSERT_EQ(console_->UserLevel(), 4);
    Run(50);
    Take();
  }

  TManualClock clock_;
  TNodRoot* root_ = nullptr;
  std::unique_ptr<TMonitor> console_;
  std::string out_;
};

TEST_F(MonitorTest, TheLoginWaitsTwoSecondsAndTakesOnlyLevelFour) {
  Run(1500);
  EXPECT_EQ(Take(), "");
  Run(600);
  std::string banner = Take();
  EXPECT_EQ(banner.rfind("\fMONITOR v3.1.1\r\nAPPLIC ", 0), 0u) << banner;
  EXPECT_EQ(banner.substr(banner.size() - 9), "\r\nLogin: ");
  struct TRow {
    const char* Typed;
    uint8_t Level;
    const char* After;
  } rows[] = {
      {"op\rpw\r", 3, "op\r\nPassword: **\r\nLogin: "},
      {"admin\rbad\r", 0, "admin\r\nPassword: ***\r\nLogin: "},
      {"admin\rpw\r", 4, "admin\r\nPassword: **\r\n\n>>"},
  };
  for (const TRow& r : rows) {
    Type(r.Typed);
    Run(50);
    EXPECT_EQ(console_->UserLevel(), r.Level) << r.Typed;
    EXPECT_EQ(Take(), r.After) << r.Typed;
  }
  // Idle for 120 s: the next poll asks again; typing keeps a session alive.
  Run(100000);
  Type(" \b");
  Run(100000);
  EXPECT_EQ(console_->UserLevel(), 4);
  clock_.Tick(121000);
  console_->Poll();
  console_->Poll();
  EXPECT_EQ(console_->UserLevel(), 0);
  EXPECT_NE(Take().find("\r\nLogin: "), std::string::npos);
}

TEST_F(MonitorTest, FailedLoginsOfAnAddressBackOff) {
  console_->SetClientAddress(0x7F000001);
  Run(2100);
  for (int i = 0; i < 3; ++i) {
    Type("admin\rbad\r");
    Run(20);
  }
  EXPECT_EQ(Checks, 3);
  // The third failure makes the address wait 1 s: no question meanwhile, and what is typed is not checked.
  Take();
  Type("admin\rpw\r");
  Run(500);
  EXPECT_EQ(Checks, 3);
  EXPECT_EQ(Take().find("Login: "), std::string::npos);
  Run(600);
  EXPECT_EQ(Take(), "\r\nLogin: ");
  Type("admin\rpw\r");
  EXPECT_EQ(console_->UserLevel(), 4);
  EXPECT_EQ(ConsoleLoginBackoff().WaitMs(0x7F000001, ReadMonotonicMsNow()), 0);
}

// The password is checked off the loop: the session waits for the verdict over several ticks (what is typed
// meanwhile is kept for the session and runs once logged in), and a check that could not be made (busy) is
// no failure.
TEST_F(MonitorTest, TheLoginWaitsForTheVerdictOfItsCheck) {
  console_->SetClientAddress(0x7F000001);
  Run(2100);
  Take();
  PendingAsks = 5;
  Type("admin\rpw\r");
  EXPECT_EQ(console_->UserLevel(), 0);
  Run(20);
  Type("BOGUS\r");  // typed while the check runs
  EXPECT_EQ(console_->UserLevel(), 0);
  EXPECT_EQ(Checks, 0);
  EXPECT_EQ(Take().find("BOGUS"), std::string::npos);
  Run(50);
  EXPECT_EQ(console_->UserLevel(), 4);
  EXPECT_EQ(Checks, 1);
  EXPECT_NE(Take().find(PromptText + "BOGUS\r\n??? BOGUS" + PromptText), std::string::npos);

  auto other = NewConsole();
  other->SetClientAddress(0x7F000002);
  PendingAsks = 0;
  Busy = true;
  for (int i = 0; i < 5; ++i) {
    other->Poll();  // asks for the login
    for (char c : std::string("admin\rpw\r")) other->Feed(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(other->UserLevel(), 0);
  EXPECT_EQ(ConsoleLoginBackoff().WaitMs(0x7F000002, ReadMonotonicMsNow()), 0);
  Busy = false;
  other->Poll();
  for (char c : std::string("admin\rpw\r")) other->Feed(static_cast<uint8_t>(c));
  EXPECT_EQ(other->UserLevel(), 4);
}

TEST_F(MonitorTest, LineEditingEchoAndHistory) {
  LogIn();
  // BS on an empty line prints nothing; the 256th character is ignored.
  Type("\b");
  EXPECT_EQ(Take(), "");
  Type(std::string(300, 'x'));
  EXPECT_EQ(console_->Line().size(), 255u);
  Type("\r");
  Take();
  // With DC4 nothing is echoed, DC1 brings the echo back; a ':' line is never echoed.
  Type(
      "\x14"
      "ab\x11"
      "c");
  EXPECT_EQ(Take(), "c");
  Type("\r:0102");
  EXPECT_EQ(Take().find(":"), std::string::npos);
  Type("\r");
  // The same command twice is stored once; the eleventh distinct drops the oldest; ':' lines stay out.
  const int before = console_->HistoryCount();
  EXPECT_EQ(before, 2);  // the long line and "abc"
  Type("HEXA\rHEXA\r");
  EXPECT_EQ(console_->HistoryCount(), 3);
  for (int i = 0; i < 10; ++i) Type("C" + std::to_string(i) + "\r");
  EXPECT_EQ(console_->HistoryCount(), 10);
  EXPECT_EQ(console_->History(1), "C9");
  EXPECT_EQ(console_->History(10), "C0");
  Take();
  // VT goes to older entries, LF back to newer ones (only from the second entry on).
  Type("\n");
  EXPECT_EQ(Take(), "");
  Type("\x0b\x0b");
  EXPECT_EQ(console_->Line(), "C8");
  Type("\n");
  EXPECT_EQ(console_->Line(), "C9");
  EXPECT_EQ(Take(), "\r" + std::string(79, ' ') + "\r>>C9\r" + std::string(79, ' ') + "\r>>C8\r" +
                        std::string(79, ' ') + "\r>>C9");
}

TEST_F(MonitorTest, ContinuationsPauseWithABlankAndStopWithAKey) {
  LogIn();
  Type("NODST\r");
  Run(2500);
  std::string s = Take();
  EXPECT_EQ(s.rfind("NODST\r\n Nod Statistics\r\nNod.Count:", 0), 0u) << s;
  size_t lines = 0;
  for (size_t at = s.find("Nod.Count:"); at != std::string::npos; at = s.find("Nod.Count:", at + 1)) ++lines;
  EXPECT_GE(lines, 2u);
  EXPECT_LE(lines, 4u);
  Type(" ");
  Run(3000);
  EXPECT_EQ(Take(), "");
  Type(" ");
  Run(1100);
  EXPECT_NE(Take().find("Nod.Count:"), std::string::npos);
  Type("x");
  EXPECT_EQ(Take(), "\r\nAborte..." + PromptText);
  EXPECT_EQ(console_->ContinuationStep(), 0);
  // The task list ends by itself with the prompt.
  Type("NODTSK 0\r");
  Run(500);
  s = Take();
  EXPECT_EQ(s.substr(s.size() - PromptText.size()), PromptText) << s;
}

TEST_F(MonitorTest, NumbersFollowTheHexadecimalMode) {
  LogIn();
  struct TRow {
    const char* Mode;
    uint32_t Address;
    int32_t Value;
  } rows[] = {{"HEXA", 0x100, 0xFF}, {"DECIMAL", 100, 0}};
  for (const TRow& r : rows) {
    Type(std::string(r.Mode) + "\rMW 100 FF $FF\r");
    uint32_t address = 0;
    int32_t value = -1, dollar = -1;
    ASSERT_TRUE(console_->GetArgAddress(2, address));
    ASSERT_TRUE(console_->GetArgLong(3, value));
    ASSERT_TRUE(console_->GetArgLong(4, dollar));
    EXPECT_EQ(address, r.Address) << r.Mode;
    EXPECT_EQ(value, r.Value) << r.Mode;
    EXPECT_EQ(dollar, 0xFF) << r.Mode;
  }
  Take();
  // A byte value of 256 is refused by its range, a word value passes it (and meets the empty window).
  Type("HEXA\rMW 0 100\r");
  EXPECT_NE(Take().find("### ERROR Range 0..255"), std::string::npos);
  Type("MF W\rMW 0 100\r");
  EXPECT_NE(Take().find("### ERROR Memory Window"), std::string::npos);
}

TEST_F(MonitorTest, TransfersCheckTheirSizeAndSum) {
  LogIn();
  struct TRow {
    std::vector<std::string> Lines;
    std::string Last;
  } rows[] = {
      {{"DownLoad SIZE=3", ":010203", "EndLoad CS=6"},
       "\x06"
       "DownLoad Ok !"},
      {{"DownLoad SIZE=3", ":0102", "EndLoad CS=3"},
       "\x15"
       "DownLoad #### Erreur Size (2<>3)"},
      {{"DownLoad SIZE=3", ":010203", "EndLoad CS=7"},
       "\x15"
       "DownLoad #### Erreur CheckSum (7<>6)"},
  };
  for (const TRow& r : rows) {
    for (const std::string& l : r.Lines) Type(l + "\r");
    std::string s = Take();
    EXPECT_NE(s.find("\r\n" + r.Last + PromptText), std::string::npos) << s;
    EXPECT_TRUE(console_->Echo());
  }
  // A frame: STX, options 1 and size 3 (little-endian), the bytes (2 escaped by DLE), the sum, ETX.
  std::string frame = std::string("\x02") + std::string("\x01\0\0\0\x10\x83\0\0\0", 9) +
                      "\x10\x82"
                      "AB" +
                      std::string("\x85\0\0\0", 4) + "\x03";
  Type(frame);
  std::string s = Take();
  EXPECT_NE(s.find("\r\n\x06"
                   "DownLoad"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("### ERROR Version non Q7 !" + PromptText +
                   "\r\n\x06"
                   "DownLoad Ok !" +
                   PromptText),
            std::string::npos)
      << s;
  EXPECT_FALSE(console_->InBinaryTransfer());
  // A size above the cap is refused before anything is kept; the frame's end gives the line back.
  Type(std::string("\x02") + std::string("\0\0\0\0\xff\xff\xff\x7f", 8) +
       "\x03"
       "HEXA\r");
  s = Take();
  EXPECT_NE(s.find("\r\nDownLoad ???"), std::string::npos) << s;
  EXPECT_NE(s.find("Mode HEXA !"), std::string::npos) << s;
}

TEST_F(MonitorTest, TheDeviceTableHoldsTenAndForgetsAGoneDevice) {
  struct TDevice {
    std::string Name;
    bool Answer(TMonitor&, uint8_t mode, std::string& text) {
      if (mode == kDeviceName) text = Name;
      return mode == kDeviceName;
    }
  };
  std::vector<TDevice> devices(11);
  int registered = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].Name = "Dev" + std::to_string(i);
    registered += RegisterMonitorDevice(TMonitorDevice::Bind<&TDevice::Answer>(&devices[i])) ? 1 : 0;
  }
  int free_before = 0;
  for (int i = 1; i <= kMonitorDevices; ++i) free_before += MonitorDeviceAt(i).IsEmpty() ? 0 : 1;
  EXPECT_EQ(free_before, kMonitorDevices);
  EXPECT_LE(registered, kMonitorDevices);
  for (TDevice& d : devices) UnregisterMonitorDevice(TMonitorDevice::Bind<&TDevice::Answer>(&d));
  for (int i = 1; i <= kMonitorDevices; ++i) EXPECT_TRUE(MonitorDeviceAt(i).IsEmpty()) << i;
  TDevice one{"Probe"};
  ASSERT_TRUE(RegisterMonitorDevice(TMonitorDevice::Bind<&TDevice::Answer>(&one)));
  EXPECT_EQ(console_->DeviceByName("PROBE"), 1);
  EXPECT_EQ(console_->DeviceName(1), "Probe");
  UnregisterMonitorDevice(TMonitorDevice::Bind<&TDevice::Answer>(&one));
  EXPECT_EQ(console_->DeviceName(1), "?");
}

}  // namespace
