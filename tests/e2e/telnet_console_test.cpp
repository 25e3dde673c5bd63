// The maintenance console over TELNET, driven from outside: the program runs in a temporary data folder with
// its TELNET server on a free loopback port, and plain TCP clients (and Debian's telnet under expect) type
// at it. The tests check the option negotiation (a terminal goes to character mode and shows no password),
// the login, the commands' exact answers, the flash disk device and the bad input a peer can send.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAdminPassword = "Console-Pw1";
const std::string PromptText = "\r\n\n>>";
// What the server sends first: it offers to echo and to suppress go-ahead.
const std::string OfferText = "\xff\xfb\x01\xff\xfb\x03";

// A TELNET peer: a TCP connection, everything it received so far, and what it waits for.
class TPeer {
 public:
  explicit TPeer(uint16_t port) : fd_(ConnectLoopback(port)) {}
  ~TPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  void Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Reads until the text arrived after the mark (the end of what was read before the last Type); false
  // after the time limit or when the connection closed.
  bool WaitFor(const std::string& text, double seconds = 10) {
    const double end = Deadline(seconds);
    while (got_.find(text, mark_) == std::string::npos) {
      if (Now() > end || !ReadSome(50)) return false;
    }
    return true;
  }
  // Types a line (CR) and waits for the prompt that ends its answer; the answer (after the echo) is
  // returned.
  std::string Command(const std::string& line, double seconds = 10) {
    mark_ = got_.size();
    Send(line + "\r");
    WaitFor(PromptText, seconds);
    std::string answer = got_.substr(mark_);
    if (answer.rfind(line, 0) == 0) answer.erase(0, line.size());
    return answer;
  }
  // Reads for a while (nothing expected); false once the peer closed.
  bool Drain(int ms) {
    double end = Now() + ms / 1000.0;
    while (Now() < end)
      if (!ReadSome(20)) return !closed_;
    return !closed_;
  }
  bool Login(const std::string& name, const std::string& password) {
    if (!WaitFor("Login: ")) return false;
    mark_ = got_.size();
    Send(name + "\r");
    if (!WaitFor("Password: ")) return false;
    mark_ = got_.size();
    Send(password + "\r");
    // The password check runs on a helper thread, which a loaded machine may hold up for seconds.
    return WaitFor(PromptText, 60);
  }
  void Mark() { mark_ = got_.size(); }
  const std::string& Got() const { return got_; }
  std::string SinceMark() const { return got_.substr(mark_); }
  bool Closed() const { return closed_; }

 private:
  // False when the connection closed; true otherwise (with or without new bytes).
  bool ReadSome(int ms) {
    if (closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string got_;
  size_t mark_ = 0;
  bool closed_ = false;
};

size_t Occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// One program per test: its TELNET server on a free loopback port, Admin with a known password. The console
// greets a peer once the program has run for 2 s: the program's clock is moved over that wait (no peer is
// connected yet), so that the banner comes at once.
class TelnetConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.AllowClockSkips();
    port_ = StartServing(program_, kAdminPassword, "TELNET", "COM.TELNETDefPort");
    ASSERT_NE(port_, 0) << program_.Output();
    ASSERT_TRUE(program_.SkipClock(2000)) << program_.Output();
  }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  // The start of an expect script: Debian's telnet connects and logs in as Admin up to the prompt.
  std::string TelnetLoginScript() const {
    return "set timeout 10\nspawn telnet 127.0.0.1 " + std::to_string(port_) +
           "\nexpect \"Login: \"\nsend \"admin\\r\"\nexpect \"Password: \"\nsend \"" + kAdminPassword +
           "\\r\"\nexpect -timeout 60 \">>\"\n";
  }
  std::unique_ptr<TPeer> Admin() {
    auto peer = std::make_unique<TPeer>(port_);
    EXPECT_TRUE(peer->Connected());
    EXPECT_TRUE(peer->Login("admin", kAdminPassword)) << peer->Got();
    return peer;
  }

  uint16_t port_ = 0;
  TTestProgram program_{"telnet-e2e"};
};

TEST_F(TelnetConsole, TheBannerAskedForTheLoginAndAnAdministratorGetsThePrompt) {
  TPeer peer(port_);
  ASSERT_TRUE(peer.Connected());
  ASSERT_TRUE(peer.WaitFor("Login: ")) << peer.Got();
  EXPECT_EQ(peer.Got().rfind(OfferText + "\fMONITOR v3.1.1\r\nAPPLIC orvo-Data-PC v9.8.1 05/11/2018\r\n", 0),
            0u)
      << peer.Got();
  peer.Mark();
  peer.Send("admin\r");
  ASSERT_TRUE(peer.WaitFor("\r\nPassword: "));
  peer.Mark();
  peer.Send(std::string(kAdminPassword) + "\r");
  ASSERT_TRUE(peer.WaitFor(PromptText, 60));  // after the password check
  // The password is echoed as stars only.
  EXPECT_EQ(peer.SinceMark(), std::string(std::string(kAdminPassword).size(), '*') + PromptText);
  EXPECT_EQ(peer.Got().find(kAdminPassword), std::string::npos);
}

TEST_F(TelnetConsole, AWrongPasswordOrAnUnknownUserIsAskedAgain) {
  TPeer peer(port_);
  ASSERT_TRUE(peer.WaitFor("Login: "));
  for (const char* name : {"admin", "nobody"}) {
    peer.Mark();
    peer.Send(std::string(name) + "\rwrong\r");
    // The refusal follows the password check, which a loaded machine may hold up for seconds.
    EXPECT_TRUE(peer.WaitFor("\r\nLogin: ", 60)) << name << ": " << peer.Got();
    EXPECT_EQ(peer.SinceMark().find(">>"), std::string::npos);
  }
}

TEST_F(TelnetConsole, CommandsAnswerTheirExactTexts) {
  auto peer = Admin();
  struct TRow {
    const char* Line;
    std::string Answer;  // the whole answer after the echo, the prompt included
  } rows[] = {
      {"HEXA", "\r\nMode HEXA !" + PromptText},
      {"decimal", "\r\nMode DECIMAL !" + PromptText},
      {"MF W", "\r\nMemory Format:Word ($0..$FFFF)\r\n\x06 OK" + PromptText},
      {"MF x", "\r\nMemory Format:Byte ($0..$FF)\r\n\x06 OK" + PromptText},
      {"MW", "\r\n!!! Syntaxe= MW Address Val1 [Val2...ValX]" + PromptText},
      {"MW 100 256", "\r\n\x15### ERROR Range 0..255" + PromptText},
      {"MW 100 255", "\r\n\x15### ERROR Memory Window" + PromptText},
      {"MC 100", "\r\n!!! Syntaxe= MC Address Len [Val]" + PromptText},
      {"MC 100 4 1", "\r\n\x15### ERROR Memory Window" + PromptText},
      {"MR 0 16", "\r\n\x15### ERROR Memory Window" + PromptText},
      {"HB", "\r\n??? HB" + PromptText},
      {"DATE 01/01/2020 10:00:00", "\r\n\x15### ERROR Date" + PromptText},
      {"MON", "\r\nFile Monitor Stop." + PromptText},
      {"MON", "\r\nFile Monitor Run." + PromptText},
      {"MONP", "\r\n   No Monitored Procedure..." + PromptText},
      {"DEVICE", "\r\n Devices\r\n " + std::string(78, '-') + "\r\n 1/Windows\r\n 2/FlashDisk" + PromptText},
      {"DEVICE 7", "\r\nDEVICE 7/?" + PromptText},
      {"DEVICE flashdisk", "\r\nDEVICE 2/FlashDisk" + PromptText},
      {"D XYZ",
       "\r\n FlashDisk > XYZ \r\n\x15### ERROR  ? -> INFO,DIR,MAP,REN,DEL,CHK,SC,AC,WF" + PromptText},
      {"DEVICE 1", "\r\nDEVICE 1/Windows" + PromptText},
      {"D ANY", "\r\n Windows > ANY \r\n\x15### ERROR  ? -> ..." + PromptText},
      {"DownLoad SIZE=0", "\r\nDownLoad ???" + PromptText},
      {"DownLoad SIZE=999999999", "\r\nDownLoad ???" + PromptText},
      {"FF", "\f>>"},
  };
  for (const TRow& r : rows) {
    std::string answer = r.Line == std::string("FF") ? (peer->Mark(), peer->Send("FF\r"),
                                                        peer->WaitFor("\f>>"), peer->SinceMark().substr(2))
                                                     : peer->Command(r.Line);
    EXPECT_EQ(answer, r.Answer) << r.Line;
  }
}

TEST_F(TelnetConsole, HelpInfoAndReportsPrintTheirForms) {
  auto peer = Admin();
  std::string help = peer->Command("?");
  EXPECT_EQ(help.rfind(" MONITOR v3.1.1\r\n==> ACTION <==                ==> COMMAND <==\r\nHelp Command", 0),
            0u)
      << help;
  EXPECT_NE(help.find("\r\nMemory Write                  MW Address Val1 [Val2...ValX]\r\n"),
            std::string::npos);
  EXPECT_NE(help.find("\r\nMonitor Procedure             MONP [ON|OFF]" + PromptText), std::string::npos);
  EXPECT_EQ(Occurrences(help, "\r\n"), 29u);

  std::string info = peer->Command("INFO");
  for (const char* part : {"\r\n System Information\r\n ---", "\r\n HARD:\r\n  ID       = #####-#####",
                           "\r\n  MAC      = 025E10-FFFFFF", "\r\n SOFT:\r\n  SVERSION = orvo-Data-PC v9.8.1",
                           "\r\n DATES:\r\n  RESET    = ", "\r\n  NOW!     = "})
    EXPECT_NE(info.find(part), std::string::npos) << part << "\n" << info;
  // A changed identity value is kept in the flash disk's system area and reads back.
  EXPECT_EQ(peer->Command("INFO HKIND 70000"), "\r\n  HKIND    = 65535" + PromptText);
  EXPECT_EQ(peer->Command("INFO HKIND"), "\r\n  HKIND    = 65535" + PromptText);
  std::string header = peer->Command("Q7HH");
  EXPECT_NE(header.find("\r\n HKIND   = $0000FFFF\r\n"), std::string::npos) << header;
  EXPECT_NE(header.find("\r\n FLASH S.Count = $00000200\r\n"), std::string::npos) << header;

  std::string mst = peer->Command("MST");
  for (const char* label :
       {"\r\n==> Info Memory Windows\r\n Length             = $00000040 =         64",
        "\r\n TotalPhys          = $", "\r\n==> Info Heap Native\r\n TotalAddrSpace     = $",
        "\r\n==> Info TBuffer Statistics\r\n TBuf Count         = "})
    EXPECT_NE(mst.find(label), std::string::npos) << label << "\n" << mst;
}

TEST_F(TelnetConsole, TaskListStatisticsAndHistory) {
  auto peer = Admin();
  std::string tasks = peer->Command("NODTSK");
  EXPECT_EQ(tasks.rfind("\r\n Nod Task List (", 0), 0u) << tasks;
  EXPECT_NE(tasks.find(")\r\n  ID   Ms.Max       Cycle  PATH\r\n " + std::string(78, '-') + "\r\n 00001  "),
            std::string::npos)
      << tasks;

  // NODST prints a line a second until a key stops it: the next line comes after the whole of the first
  // (order, not a measured gap: a loaded machine may deliver two lines close together).
  peer->Mark();
  peer->Send("NODST\r");
  ASSERT_TRUE(peer->WaitFor("\r\n Nod Statistics\r\nNod.Count:"));
  ASSERT_TRUE(peer->WaitFor(" Tsk.Ms.Min/Moy/Max:"));
  peer->Mark();
  ASSERT_TRUE(peer->WaitFor("\r\nNod.Count:", 20));
  peer->Mark();
  peer->Send("x");
  ASSERT_TRUE(peer->WaitFor("\r\nAborte..." + PromptText));
  // CR on an empty line repeats the last command; after an unknown word it does nothing.
  peer->Mark();
  peer->Send("\r");
  ASSERT_TRUE(peer->WaitFor("\r\n Nod Statistics"));
  peer->Send("q");
  ASSERT_TRUE(peer->WaitFor("Aborte..." + PromptText));
  EXPECT_EQ(peer->Command("BOGUS"), "\r\n??? BOGUS" + PromptText);
  peer->Mark();
  peer->Send("\r");
  EXPECT_TRUE(peer->Drain(300));
  EXPECT_EQ(peer->SinceMark(), "");
  // VT recalls the newest history entry onto the line.
  peer->Mark();
  peer->Send("\x0b");
  ASSERT_TRUE(peer->WaitFor(">>BOGUS"));
  EXPECT_EQ(peer->SinceMark(), "\r" + std::string(79, ' ') + "\r>>BOGUS");
}

TEST_F(TelnetConsole, NodeCommandsReportsAndSwitches) {
  auto peer = Admin();
  struct TRow {
    const char* Line;
    std::string Starts;  // the start of the answer after the echo
  } rows[] = {
      {"NOD :Net.LAN", "\r\nRead OK! =\r\n"},
      {"NOD :No.Such.Node", "\r\nRead ??" + PromptText},
      {"NOD :No.Such.Node 1", "\r\nWrite ??\r\nRead ??" + PromptText},
      {"NODLAST", "\r\nNod Last Create\r\nID:"},
      {"NODSTC", "\r\n Nod Statistics Clear" + PromptText},
      {"DEBUG", "\r\nDebug = \r\nDelta.Counter = 0" + PromptText},
      {"MONP ON", "\r\n==> Monitor Procedure ON\r\nVersion:;orvo-Data-PC v9.8.1 05/11/2018;\r\nDate Start:;"},
      {"MONP OFF", "\r\n==> Monitor Procedure Off\r\n"},
      {"DHIF", "\r\nOK !" + PromptText},
  };
  for (const TRow& r : rows) {
    std::string answer = peer->Command(r.Line);
    EXPECT_EQ(answer.rfind(r.Starts, 0), 0u) << r.Line << "\n" << answer;
    EXPECT_EQ(answer.substr(answer.size() - PromptText.size()), PromptText) << r.Line;
  }
  EXPECT_NE(peer->Command("MONP").find("\r\n30;;;;;" + PromptText), std::string::npos);
  // The heap report went to the flash disk.
  peer->Command("DEVICE 2");
  std::string dir;
  for (const double end = Deadline(20); Now() < end && dir.find("WDHeapList.txt") == std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dir = peer->Command("D DIR");
  }
  EXPECT_NE(dir.find("  WDHeapList.txt  "), std::string::npos) << dir;
}

// A write the point's rule keeps from taking answers "??": a local point's value is computed by its cycle
// from its input or its forcing, which the console may set.
TEST_F(TelnetConsole, AWriteThePointKeepsFromTakingAnswersQuestionMarks) {
  AdminGet(program_.Url("/orvo/RESS-36?ZODClass=558"), kAdminPassword);
  auto peer = Admin();
  struct TRow {
    const char* Line;
    std::string Starts;
  } rows[] = {
      {"NOD :orvo.RESS.R00001.Manual 1", "\r\nWrite OK!\r\nRead OK! =\r\n1\r\n"},
      {"NOD :orvo.RESS.R00001.Value 0", "\r\nWrite ??\r\nRead OK! =\r\n"},
      {"NOD :orvo.RESS.R00001.Output 0", "\r\nWrite ??\r\nRead OK! =\r\n"},
      {"NOD :orvo.RESS.R00001.Manual 0", "\r\nWrite OK!\r\nRead OK! =\r\n0\r\n"},
  };
  for (const TRow& r : rows) {
    const std::string answer = peer->Command(r.Line);
    EXPECT_EQ(answer.rfind(r.Starts, 0), 0u) << r.Line << "\n" << answer;
  }
}

TEST_F(TelnetConsole, FlashDiskDeviceListsMapsAndChecks) {
  auto peer = Admin();
  ASSERT_EQ(peer->Command("DEVICE 2"), "\r\nDEVICE 2/FlashDisk" + PromptText);
  std::string dir = peer->Command("D DIR");
  EXPECT_EQ(
      dir.rfind("\r\n FlashDisk > DIR (File List)\r\n " + std::string(78, '-') +
                    "\r\n ID   Name                               Date                  Size     Statut",
                0),
      0u)
      << dir;
  EXPECT_NE(dir.find("  Config.ini                         "), std::string::npos) << dir;

  std::string map = peer->Command("D MAP");
  const std::string legend =
      "\r\n FlashDisk > MAP (@=Protected, !=InWrite, #=Target, *=Used, -=Trash, .=Virgin)";
  ASSERT_EQ(map.rfind(legend, 0), 0u) << map;
  std::string grid = map.substr(map.find(std::string(78, '-')) + 78);
  grid = grid.substr(0, grid.size() - PromptText.size());
  std::vector<std::string> lines;
  for (size_t at = 0; (at = grid.find("\r\n", at)) != std::string::npos; at += 2)
    lines.push_back(grid.substr(at + 2, grid.find("\r\n", at + 2) - at - 2));
  ASSERT_EQ(lines.size(), 16u) << map;
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 64u) << line;
  EXPECT_EQ(lines[0][0], '@');
  EXPECT_EQ(lines[0][14], '@');
  EXPECT_EQ(lines[15][62], '@');
  EXPECT_EQ(lines[0][2], '*') << lines[0];  // the settings file's first sector

  std::string chk = peer->Command("D CHK");
  EXPECT_EQ(chk, "\r\n FlashDisk > CHK \r\n " + std::string(78, '-') + "\r\n\x06 OK" + PromptText);
  std::string info = peer->Command("D INFO");
  EXPECT_NE(info.find("\r\n Sector Count :512\r\n Sector Size  :131072\r\n"), std::string::npos) << info;
  EXPECT_EQ(peer->Command("d wf $FFFFFFFF 1"), "\r\n FlashDisk > WF (Write Value)\r\n " +
                                                   std::string(78, '-') + "\r\n\x15### ERROR Write Address" +
                                                   PromptText);
  EXPECT_EQ(peer->Command("D REN 999 X.TXT"), "\r\n FlashDisk > REN (+ ID File + New Name)\r\n " +
                                                  std::string(78, '-') + "\r\n\x15### ERROR File not found" +
                                                  PromptText);
}

TEST_F(TelnetConsole, TwoSessionsAreIndependent) {
  auto a = Admin();
  auto b = Admin();
  EXPECT_EQ(a->Command("DEVICE 2"), "\r\nDEVICE 2/FlashDisk" + PromptText);
  EXPECT_EQ(b->Command("D"), "\r\nDEVICE 1/Windows" + PromptText);
  EXPECT_EQ(a->Command("D"), "\r\nDEVICE 2/FlashDisk" + PromptText);
  EXPECT_EQ(b->Command("QUIT"), "");
  EXPECT_FALSE(b->Drain(1000));
  EXPECT_EQ(a->Command("HEXA"), "\r\nMode HEXA !" + PromptText);
}

TEST_F(TelnetConsole, BadInputLeavesTheConsoleAndTheLoopWorking) {
  auto peer = Admin();
  // Negotiation sequences are taken out; a doubled IAC and other binary bytes never reach a command.
  peer->Mark();
  peer->Send(std::string("\xff\xfb\x01\xff\xfd\x03HE\xff\xfa\x18\x01\xff\xf0XA\x01\x80\xff\xff\r\0", 22));
  ASSERT_TRUE(peer->WaitFor(PromptText));
  EXPECT_NE(peer->SinceMark().find("\r\nMode HEXA !"), std::string::npos) << peer->SinceMark();
  // A line of 100 KB keeps its first 255 characters.
  std::string answer = peer->Command(std::string(100000, 'A'));
  EXPECT_NE(answer.find("\r\n??? " + std::string(255, 'A') + PromptText), std::string::npos);

  // A peer that drops in the middle of a line, and one that never reads.
  {
    TPeer dropped(port_);
    ASSERT_TRUE(dropped.Login("admin", kAdminPassword));
    dropped.Send("NODT");
  }
  TPeer deaf(port_);
  ASSERT_TRUE(deaf.Login("admin", kAdminPassword));
  for (int i = 0; i < 200; ++i) deaf.Send("?\r");
  EXPECT_EQ(peer->Command("DECIMAL"), "\r\nMode DECIMAL !" + PromptText);
}

TEST_F(TelnetConsole, ManyFailedLoginsBackOffWithoutHoldingTheLoop) {
  auto admin = Admin();
  TPeer attacker(port_);
  ASSERT_TRUE(attacker.WaitFor("Login: "));
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += "admin\rwrong" + std::to_string(i) + "\r";
  double start = Now();
  attacker.Send(burst);
  // The logged-in session answers at once while the attempts arrive.
  EXPECT_EQ(admin->Command("HEXA"), "\r\nMode HEXA !" + PromptText);
  EXPECT_LT(Now() - start, 2.0);
  attacker.Drain(1500);
  // Only the first attempts are checked; the rest wait for the back-off and are dropped.
  EXPECT_LE(Occurrences(attacker.Got(), "Login: "), 6u) << attacker.Got().size();
}

TEST_F(TelnetConsole, SwitchingTheNetworkOffClosesEverySession) {
  auto a = Admin();
  auto b = Admin();
  a->Mark();
  a->Send("NOD :Net.LAN 0\r");
  EXPECT_FALSE(a->Drain(3000)) << a->SinceMark();
  EXPECT_FALSE(b->Drain(500)) << b->Got();
}

TEST_F(TelnetConsole, DebianTelnetUnderExpectLogsInAndRunsACommand) {
  if (access("/usr/bin/expect", X_OK) != 0 || access("/usr/bin/telnet", X_OK) != 0)
    GTEST_SKIP() << "no telnet/expect";
  std::string script = TelnetLoginScript() +
                       "send \"DEVICE\\r\"\n"
                       "expect \"2/FlashDisk\"\nexpect \">>\"\nsend \"QUIT\\r\"\n"
                       "expect eof\nputs \"\\nEXPECT-DONE\"\n";
  std::ofstream(program_.Dir() / "session.exp") << script;
  TCaptured run = RunCaptured({"/usr/bin/expect", (program_.Dir() / "session.exp").string()}, nullptr, 30);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("1/Windows"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("EXPECT-DONE"), std::string::npos) << run.Out;
}

// Debian's telnet takes the server's offer: it goes to character mode and leaves the echo to the console,
// so the password shows as stars only, and a long answer pauses and stops on a single key, without Enter.
TEST_F(TelnetConsole, DebianTelnetShowsNoPasswordAndPausesAndStopsOnOneKey) {
  if (access("/usr/bin/expect", X_OK) != 0 || access("/usr/bin/telnet", X_OK) != 0)
    GTEST_SKIP() << "no telnet/expect";
  const std::string stars(std::string(kAdminPassword).size(), '*');
  std::string script =
      TelnetLoginScript() +
      "send \"NODST\\r\"\nexpect \"Nod.Count:\"\n"
      // One blank pauses the report at once: no new line comes for 3 s.
      "send \" \"\nsleep 1.5\nexpect *\n"
      "expect -timeout 3 \"Nod.Count:\" {puts \"\\nNOT-PAUSED\"} timeout {puts \"\\nPAUSED\"}\n"
      // Another blank goes on; any other key stops it.
      "send \" \"\nexpect \"Nod.Count:\"\n"
      "send \"q\"\nexpect -timeout 5 \"Aborte...\" {puts \"\\nSTOPPED\"} timeout {puts \"\\nNOT-STOPPED\"}\n"
      "expect \">>\"\nsend \"QUIT\\r\"\n"
      "expect eof\nputs \"\\nEXPECT-DONE\"\n";
  std::ofstream(program_.Dir() / "keys.exp") << script;
  TCaptured run = RunCaptured({"/usr/bin/expect", (program_.Dir() / "keys.exp").string()}, nullptr, 40);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("Password: " + stars), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(kAdminPassword), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\nPAUSED"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\nSTOPPED"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("EXPECT-DONE"), std::string::npos) << run.Out;
}

TEST_F(TelnetConsole, SocatSessionLogsInRunsACommandAndQuits) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "no socat";
  // socat joins the connection to a shell: what the shell prints is typed, what the console answers is kept
  // in a file until the console ends the session. The shell types each line once the file shows what it
  // waits for (the login prompt, then the prompt after each answer), and gives up after a minute (scaled) at
  // each: the prompt after the login waits for the password check, which a loaded machine holds up for
  // seconds. The session's bound leaves the shell its three waits.
  const int step_seconds = static_cast<int>(Scaled(60));
  const fs::path got = program_.Dir() / "socat.txt";
  const fs::path script = program_.Dir() / "typing.sh";
  std::ofstream(script)
      << "upto() { end=$(($(date +%s) + " << step_seconds << ")); until [ \"$(grep -a -c -e \"$1\" "
      << got.string() << " 2>/dev/null)\" -ge \"$2\" ] || [ $(date +%s) -ge $end ]; do sleep 0.05; done; }\n"
      << "(upto 'Login: ' 1; printf 'admin\\r" << kAdminPassword
      << "\\r'; upto '>>' 1; printf 'DEVICE\\r'; upto '>>' 2; printf 'QUIT\\r') &\ncat > " << got.string()
      << "\nwait\n";
  TCaptured run = RunCaptured(
      {"/usr/bin/socat", "TCP:127.0.0.1:" + std::to_string(port_), "EXEC:/bin/sh " + script.string()},
      nullptr, 3 * 60 + 30);
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::ifstream in(got, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\r\nLogin: admin\r\nPassword: "), std::string::npos) << text;
  EXPECT_NE(text.find("DEVICE\r\n Devices\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n 1/Windows\r\n 2/FlashDisk" + PromptText + "QUIT"), std::string::npos) << text;
}

}  // namespace
