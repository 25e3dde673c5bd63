// The backup transmission agent between two running programs. Program A publishes a value to program B
// over a ZOP connection of its LAN that A's backup agent watches; A's GSM modem is the AT-modem simulator on
// a socat pseudo-terminal pair. B's listening connection switched off drops A's link: once, and A opens it
// again when B listens again; twice in a row, and A places the backup call through the modem, steers its
// publication (through the agent's CnxOnUse) to the call and its status resource shows "InSecours". B
// listening again brings the link back over the LAN: the publication follows it, the call ends.
//
// The agent opens a lost link again 30 s later, and no clock of the running program moves from outside: the
// test observes each step (never sleeps) with generous deadlines, about a minute and a half in all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/pty_pair.h"

namespace fs = std::filesystem;

namespace backup_link_e2e {

constexpr const char* kPassword = "Backup-Link-Pw1";
// The agent's retry wait is 30 s: a reconnection is awaited this long at the most.
constexpr double kReconnectSeconds = 75;

bool Shows(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BackupLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready());
    control_ = fs::temp_directory_path() / ("backup-link-" + std::to_string(getpid()));
    fs::create_directories(control_);
    ASSERT_TRUE(sim_.Start({"/usr/bin/python3", ORVO_TEST_SOURCE_DIR "/tests/net/modem/at_modem_sim.py",
                            pair_.Far(), control_.string(), "--silent-after-connect"}));
    ASSERT_TRUE(sim_.WaitFor("ready", 10)) << sim_.Output();
  }
  void TearDown() override {
    sim_.Stop(5);
    fs::remove_all(control_);
  }

  std::string Get(TTestProgram& program, const std::string& path) {
    return AsRead(AdminGet(program.Url(path), kPassword));
  }
  void Post(TTestProgram& program, const std::string& path, const std::vector<std::string>& fields) {
    AdminPost(program.Url(path), kPassword, fields);
  }
  // The page once it shows every text (or the last one read after `seconds`).
  std::string PageShowing(TTestProgram& program, const std::string& path,
                          const std::vector<std::string>& parts, double seconds) {
    std::string page;
    for (const double end = Now() + seconds; Now() < end;) {
      page = Get(program, path);
      bool all = true;
      for (const std::string& part : parts) all = all && Shows(page, part);
      if (all) break;
      program.WaitFor("__never__", 0.3);
    }
    return page;
  }
  // What the modem simulator printed so far.
  std::string Said() {
    sim_.WaitFor("\x01", 0.1);
    return sim_.Output();
  }
  // How many times B logged that its ZOP connection listens on the port.
  size_t ListeningCount(TTestProgram& b, uint16_t port) {
    const std::string mark = "ZOP listening on 127.0.0.1:" + std::to_string(port) + "\n";
    const std::string out = b.Output();
    size_t n = 0;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) ++n;
    return n;
  }
  // B's listening connection switched off, or on again on the same port.
  void SwitchB(TTestProgram& b, uint16_t port, bool on) {
    if (!on) {
      Post(b, "/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1=0"});
      return;
    }
    const size_t before = ListeningCount(b, port);
    Post(b, "/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.HotePort=" + std::to_string(port), "Net.LAN.Cnx_1=1"});
    for (const double end = Now() + 20; ListeningCount(b, port) == before && Now() < end;)
      b.WaitFor("__never__", 0.2);
    ASSERT_GT(ListeningCount(b, port), before) << b.Output();
  }

  TPtyPair pair_;
  TProcess sim_;
  fs::path control_;
};

TEST_F(BackupLink, TwoLossesCallTheBackupAndTheLanBackReroutes) {
  // B: a ZOP server connection of its LAN on a port of its choice.
  TTestProgram b("backup-link-b");
  ASSERT_TRUE(b.Start(kPassword)) << b.Output();
  Post(b, "/Net/LAN", {"BP_13="});
  Post(b, "/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=3"});
  Post(b, "/Net/LAN/Cnx_1",
       {"Net.LAN.Cnx_1.Kind=2", "Net.LAN.Cnx_1.HotePort=0",
        "Net.LAN.Cnx_1.Domain=:", "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  uint16_t port = 0;
  const std::string mark = "ZOP listening on 127.0.0.1:";
  for (const double end = Now() + 20; port == 0 && Now() < end;) {
    const std::string out = b.Output();
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
      const int p = std::stoi(out.substr(at + mark.size()));
      // The LAN's default ZOP server listens on a port of its own (81 as root, else 8181).
      if (p != 81 && p != 8181) port = static_cast<uint16_t>(p);
    }
    if (port == 0) b.WaitFor("__never__", 0.2);
  }
  ASSERT_NE(port, 0) << b.Output();

  // A: the ZOP client connection to B, the GSM modem on the simulator (no auto-configuration, no PPP: the
  // call carries the link's protocol as it stands), the backup agent T001 watching the connection, a
  // digital variable R00001, the publication R00002 to the agent's CnxOnUse and the agent's status
  // resource R00003.
  TTestProgram a("backup-link-a");
  ASSERT_TRUE(a.Start(kPassword, {"--set", "SERIAL.COM9=" + pair_.Near()})) << a.Output();
  Post(a, "/Net/LAN", {"BP_13="});
  Post(a, "/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=3"});
  Post(a, "/Net/LAN/Cnx_1",
       {"Net.LAN.Cnx_1.Kind=1", "Net.LAN.Cnx_1.DestIP=127.0.0.1",
        "Net.LAN.Cnx_1.DestPort=" + std::to_string(port), "Net.LAN.Cnx_1=1"});
  Post(a, "/Net", {"C_00000001=523"});
  Post(a, "/Net/Net_1", {"Net.Net_1.Format=COM9|9600|N|8|1", "Net.Net_1.AutoConf=0", "Net.Net_1.PPP=0"});
  Post(a, "/Net/Net_1", {"Net.Net_1=1"});
  Post(a, "/orvo/Telegestion-2?ZIRClass=115", {});
  const std::string agent = "orvo.Telegestion.T001.";
  Post(a, "/orvo/Telegestion/T001-3", {agent + "PhoneNumber=0457", agent + "User=backup"});
  for (int cls : {558, 345, 352}) AdminGet(a.Url("/orvo/RESS-36?ZODClass=" + std::to_string(cls)), kPassword);
  const std::string pub = "orvo.RESS.R00002.";
  Post(a, "/orvo/RESS/R00002-13",
       {pub + "PushCnx=:" + agent + "CnxOnUse", pub + "PushIdentity=PUB-A", "orvo.RESS.R00002=1"});
  Post(a, "/orvo/RESS/R00002-13", {pub + "ItemAdd=:orvo.RESS.R00001.Manual"});
  Post(a, "/orvo/RESS/R00003-13", {"orvo.RESS.R00003.Agent=:orvo.Telegestion.T001", "orvo.RESS.R00003=1"});
  Post(a, "/orvo/Telegestion/T001-3", {agent + "Cnx=:Net.LAN.Cnx_1"});
  Post(a, "/orvo/Telegestion/T001-3", {"orvo.Telegestion.T001=1"});

  // The agent opened the link itself: B receives A's publication over the LAN.
  std::string list = PageShowing(b, "/orvo/ZOPImport-1", {"PUB-A", ":orvo.RESS.R00001.Manual"}, 30);
  ASSERT_TRUE(Shows(list, ":orvo.RESS.R00001.Manual")) << list << a.Output();
  std::string status = PageShowing(a, "/orvo/RESS/R00003", {"En surveillance"}, 10);
  EXPECT_TRUE(Shows(status, "En surveillance")) << status;

  // First loss: no backup call. A change made meanwhile reaches B once A opened the link again (30 s
  // later) and B listens again.
  SwitchB(b, port, false);
  Post(a, "/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Manual=1"});
  SwitchB(b, port, true);
  list = PageShowing(b, "/orvo/ZOPImport-1", {">1<"}, kReconnectSeconds);
  ASSERT_TRUE(Shows(list, ">1<")) << list << a.Output();
  EXPECT_FALSE(Shows(Said(), "ATD")) << Said();

  // Second loss without traffic in between: the backup call. The agent's status resource is "In backup"
  // and its CnxOnUse names the modem's dial connection, where the publication's session now runs.
  SwitchB(b, port, false);
  for (const double end = Now() + 30; !Shows(Said(), "cmd ATD0457") && Now() < end;)
    a.WaitFor("__never__", 0.2);
  ASSERT_TRUE(Shows(Said(), "cmd ATD0457")) << Said() << a.Output();
  status = PageShowing(a, "/orvo/RESS/R00003", {"En secours"}, 15);
  EXPECT_TRUE(Shows(status, "En secours")) << status;
  std::string in_use = PageShowing(a, "/orvo/Telegestion/T001/CnxOnUse", {"CnxAT"}, 10);
  EXPECT_TRUE(Shows(in_use, ":Net.Net_1.CnxAT")) << in_use;
  Post(a, "/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Manual=0"});

  // B listens again: A's link comes back over the LAN, CnxOnUse names it, the change made during the backup
  // reaches B and the call ends.
  SwitchB(b, port, true);
  status = PageShowing(a, "/orvo/RESS/R00003", {"En surveillance"}, kReconnectSeconds);
  EXPECT_TRUE(Shows(status, "En surveillance")) << status << a.Output();
  in_use = PageShowing(a, "/orvo/Telegestion/T001/CnxOnUse", {":Net.LAN.Cnx_1"}, 10);
  EXPECT_TRUE(Shows(in_use, ":Net.LAN.Cnx_1")) << in_use;
  list = PageShowing(b, "/orvo/ZOPImport-1", {">0<"}, 20);
  EXPECT_TRUE(Shows(list, ">0<")) << list;

  EXPECT_EQ(a.Stop(), 0) << a.Output();
  EXPECT_EQ(b.Stop(), 0) << b.Output();
}

}  // namespace backup_link_e2e
