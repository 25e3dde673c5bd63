// The backup transmission agent between two running programs. Program A publishes a value to program B
// over a ZOP connection of its LAN that A's backup agent watches; A's GSM modem is the AT-modem simulator on
// a socat pseudo-terminal pair. B's listening connection switched off ends A's session (the first loss, no
// backup call); 30 s later A opens the link again and B refuses it (the second loss in a row): A places the
// backup call through the modem, steers its publication (through the agent's CnxOnUse) to the call and its
// status resource shows "InSecours". B listening again brings the link back over the LAN at A's next
// attempt: the publication follows it with the change made meanwhile, the call ends.
//
// The agent opens a lost link again 30 s later: A runs with a clock control, and the test observes each
// step (never sleeps) with generous deadlines, then moves A's clock over what remains of the wait while no
// exchange is in flight (B and the simulator keep their own clocks).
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
// The agent's retry wait, passed by moving A's clock.
constexpr int64_t kRetryWaitMs = 30000;
// A reconnection once the wait is passed is awaited this long at the most.
constexpr double kReconnectSeconds = 30;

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
    ASSERT_TRUE(sim_.WaitFor("ready")) << sim_.Output();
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
    for (const double end = Deadline(seconds); Now() < end;) {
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
    for (const double end = Deadline(20); ListeningCount(b, port) == before && Now() < end;)
      b.WaitFor("__never__", 0.2);
    ASSERT_GT(ListeningCount(b, port), before) << b.Output();
  }

  // The state of A's connection to B as its page shows it: "Run" while the session runs, "Stop, End",
  // "Stop, Refused"... once it ended.
  std::string LinkState(TTestProgram& a) {
    std::string text;
    bool in_tag = false;
    for (char c : Get(a, "/Net/LAN/Cnx_1")) {
      // A tag reads as a blank, blanks in a row as one.
      if (c == '<') in_tag = true;
      const char shown = in_tag ? ' ' : c;
      if (shown != ' ' || (!text.empty() && text.back() != ' ')) text += shown;
      if (c == '>') in_tag = false;
    }
    const std::string mark = "Etat ";
    const size_t at = text.find(mark);
    if (at == std::string::npos) return std::string();
    const std::string state = text.substr(at + mark.size(), 30);
    if (state.rfind("Run", 0) == 0) return "Run";
    const size_t comma = state.find(", ");
    const size_t end =
        comma == std::string::npos
            ? 0
            : state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-", comma + 2);
    return state.substr(0, end);
  }
  // The state text of the agent's status resource R00003 on A's resource list.
  std::string AgentStatus(TTestProgram& a) {
    const std::string list = Get(a, "/orvo/RESS");
    const size_t row = list.find(">R00003<");
    const std::string cells = row == std::string::npos ? std::string() : list.substr(row, 400);
    for (const char* text : {"En secours", "En surveillance", "En erreur", "Inactif"})
      if (Shows(cells, std::string(text))) return text;
    return std::string();
  }
  // Moves A's clock over what remains of the agent's retry wait, which began when the loss was seen (or a
  // little before: the page is read every 0.3 s).
  void PassRetryWait(TTestProgram& a, double loss_seen) {
    const int64_t elapsed_ms = static_cast<int64_t>((Now() - loss_seen) * 1000);
    if (elapsed_ms < kRetryWaitMs) {
      ASSERT_TRUE(a.SkipClock(kRetryWaitMs - elapsed_ms)) << a.Output();
    }
  }
  // The first of the states that `read` gives within `seconds`, else the last one read.
  template <class F>
  std::string StateWhen(TTestProgram& program, F read, const std::vector<std::string>& states,
                        double seconds) {
    std::string state;
    for (const double end = Deadline(seconds); Now() < end;) {
      state = read();
      for (const std::string& s : states)
        if (state == s) return state;
      program.WaitFor("__never__", 0.3);
    }
    return state;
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
  for (const double end = Deadline(20); port == 0 && Now() < end;) {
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
  a.AllowClockSkips();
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
  Post(a, "/orvo/RESS/R00002-13", {pub + "PushAll=1"});
  Post(a, "/orvo/RESS/R00003-13", {"orvo.RESS.R00003.Agent=:orvo.Telegestion.T001", "orvo.RESS.R00003=1"});
  Post(a, "/orvo/Telegestion/T001-3", {agent + "Cnx=:Net.LAN.Cnx_1"});
  Post(a, "/orvo/Telegestion/T001-3", {"orvo.Telegestion.T001=1"});

  // The agent opened the link itself: B receives A's publication over the LAN.
  const std::string manual = "R00001.Manual</a></td><td class=\"nobr\">";
  std::string list = PageShowing(b, "/orvo/ZOPImport-1", {"PUB-A", manual + "0<"}, 30);
  ASSERT_TRUE(Shows(list, manual + "0<")) << list << a.Output();
  EXPECT_EQ(AgentStatus(a), "En surveillance");
  EXPECT_EQ(LinkState(a), "Run");

  // B stops listening. The first loss: no backup call; the agent opens the link again 30 s later and B
  // refuses it: the second loss in a row gives the backup call. The agent's status resource is "In
  // backup" and its CnxOnUse names the modem's dial connection.
  SwitchB(b, port, false);
  EXPECT_EQ(StateWhen(
                a, [&] { return LinkState(a); }, {"Stop, End"}, 10),
            "Stop, End");
  const double first_loss = Now();
  EXPECT_FALSE(Shows(Said(), "ATD")) << Said();
  EXPECT_EQ(AgentStatus(a), "En surveillance");
  // Nothing is in flight: the link is closed and no call is placed.
  PassRetryWait(a, first_loss);
  EXPECT_EQ(StateWhen(
                a, [&] { return LinkState(a); }, {"Stop, Refused"}, kReconnectSeconds),
            "Stop, Refused");
  const double second_loss = Now();
  for (const double end = Deadline(20); !Shows(Said(), "cmd ATD0457") && Now() < end;)
    a.WaitFor("__never__", 0.2);
  ASSERT_TRUE(Shows(Said(), "cmd ATD0457")) << Said() << a.Output();
  EXPECT_EQ(StateWhen(
                a, [&] { return AgentStatus(a); }, {"En secours"}, 15),
            "En secours");
  std::string in_use = PageShowing(a, "/orvo/Telegestion/T001/CnxOnUse", {":Net.Net_1.CnxAT"}, 10);
  EXPECT_TRUE(Shows(in_use, ":Net.Net_1.CnxAT")) << in_use;
  // A change made during the backup.
  Post(a, "/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Manual=1"});

  // B listens again: at its next attempt the agent's link comes back over the LAN, CnxOnUse names it, the
  // change reaches B and the call ends.
  SwitchB(b, port, true);
  // The call is up and the change went over it; the LAN link waits for the agent's next attempt.
  PassRetryWait(a, second_loss);
  EXPECT_EQ(StateWhen(
                a, [&] { return AgentStatus(a); }, {"En surveillance"}, kReconnectSeconds),
            "En surveillance")
      << a.Output();
  in_use = PageShowing(a, "/orvo/Telegestion/T001/CnxOnUse", {":Net.LAN.Cnx_1"}, 10);
  EXPECT_TRUE(Shows(in_use, ":Net.LAN.Cnx_1")) << in_use;
  list = PageShowing(b, "/orvo/ZOPImport-1", {manual + "1<"}, 20);
  EXPECT_TRUE(Shows(list, manual + "1<")) << list;
  auto hung_up = [&] {
    const std::string said = Said();
    const size_t dial = said.find("cmd ATD0457");
    return dial != std::string::npos && said.find("cmd ATH", dial) != std::string::npos;
  };
  for (const double end = Deadline(20); !hung_up() && Now() < end;) a.WaitFor("__never__", 0.2);
  EXPECT_TRUE(hung_up()) << Said();
  EXPECT_EQ(LinkState(a), "Run");

  EXPECT_EQ(a.Stop(), 0) << a.Output();
  EXPECT_EQ(b.Stop(), 0) << b.Output();
}

}  // namespace backup_link_e2e
