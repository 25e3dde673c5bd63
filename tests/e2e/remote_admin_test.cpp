// Remote administration between two programs: A, a unit with an administration resource whose ZEP client
// calls B, a data center. Commands are given on A through the resource's pins (posted as an operator's
// form fields); the files travel in A's calls: A's settings file goes up to B, whose record shows it
// escaped in its window 1042, and a file B's operator offers comes down to A in 16 KB chunks. Names that
// leave the flash disk and unknown commands are refused. A configuration B offers, loaded with "Restart",
// becomes the one A runs; a kill while it replaces the running start file leaves a program that starts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shell/pc/flash_disk.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace remote_admin_e2e {

constexpr const char* kPassword = "Rem-Admin-Pw1";
const std::string AdminKey = "orvo.RESS.R00001.";

// Logs in at the TELNET console and types the line: what the console printed up to its next prompt.
std::string TypeLine(uint16_t port, const std::string& line) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "no connection";
  std::string got;
  const auto wait_for = [&](const std::string& text, size_t from) {
    for (const double end = Deadline(60); got.find(text, from) == std::string::npos && Now() < end;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  };
  const std::vector<std::string> lines = {"admin", kPassword, line};
  const char* waits[] = {"Login: ", "Password: ", ">>"};
  for (size_t i = 0; i < lines.size(); ++i) {
    wait_for(waits[i], 0);
    const std::string typed = lines[i] + "\r";
    send(fd, typed.data(), typed.size(), MSG_NOSIGNAL);
  }
  wait_for(">>", got.rfind(">>") + 2);
  close(fd);
  return got;
}

// B, a data center offering two files (40,000 bytes and a backup), and A, a unit whose ZEP client calls B
// and which has an administration resource.
class TAdminSites {
 public:
  TAdminSites() : Dc("admin-dc"), Unit("admin-unit") {}

  // Starts both and links A to B; false (with what went wrong in `why`) when a step failed. B (with the files
  // it offers) and A (with its unit number) start side by side.
  bool Start(std::string& why, bool offered_files = true) {
    std::string unit_why;
    std::future<bool> unit_started = std::async(std::launch::async, [&] { return StartUnit(unit_why); });
    const bool dc_started = StartDc(why, offered_files);
    if (!unit_started.get()) return why += unit_why, false;
    if (!dc_started) return false;
    const std::string cnx = "Net.LAN.Cnx_1";
    UnitPost("/Net/LAN", {"BP_13="});
    UnitPost("/Net/LAN/Cnx_1", {cnx + ".Protocol=28"});
    UnitPost("/Net/LAN/Cnx_1", {cnx + ".Kind=1", cnx + ".DestIP=127.0.0.1",
                                cnx + ".DestPort=" + std::to_string(Dc.HttpPort()), cnx + "=1"});
    const std::string client = "orvo.RESS.RZEPCust.";
    UnitPost("/orvo/RESS/RZEPCust-13", {client + "TopPeriod=0", client + "DelayCnxMax=10",
                                        client + "DCMode=0", client + "CnxA1=:Net.LAN.Cnx_1"});
    UnitPost("/orvo/RESS/RZEPCust-13", {"orvo.RESS.RZEPCust=1"});
    UnitPost("/orvo/RESS-36?ZODClass=169", {});
    UnitPost("/orvo/RESS/R00001-13", {"orvo.RESS.R00001=1"});
    // The client makes no call in the unit's first 10 s of uptime: they pass on its clock (nothing is in
    // flight yet).
    if (!Unit.SkipClock(kClientQuietMs)) return why = "no clock skip", false;
    // B has A's record once A called.
    UnitPost("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
    if (RecordShowing("-13", "ZID de l").find("ZID de l") == std::string::npos)
      return why = "no record", false;
    return true;
  }
  // B as a data center with its FTP server, and the files it offers; false (why says it) when a step failed.
  bool StartDc(std::string& why, bool offered_files) {
    const uint16_t ftp = StartServing(Dc, kPassword, "FTP", "COM.FTPDefPort");
    if (ftp == 0) return why = Dc.Output(), false;
    DcFtp = ftp;
    AdminGet(Dc.Url("/orvo?ZDCServer=1"), kPassword);
    std::string content(40000, 'x');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    return !offered_files || (PutOnDc("boot.q9par", content, why) && PutOnDc("old.BAK", "backup", why));
  }
  // A with its TELNET server and its unit number typed there; false (why says it) when a step failed.
  bool StartUnit(std::string& why) {
    Unit.AllowClockSkips();
    const uint16_t telnet = StartServing(Unit, kPassword, "TELNET", "COM.TELNETDefPort",
                                         {"--set", "SYSTEM.LABEL=Site <b>Nord</b>"});
    if (telnet == 0) return why = Unit.Output(), false;
    if (TypeLine(telnet, "INFO ID 12345-00007").find("ID") == std::string::npos) return why = "no ID", false;
    return true;
  }
  void Stop() {
    if (Unit.HttpPort() != 0) {
      EXPECT_EQ(Unit.Stop(), 0) << Unit.Output();
    }
    if (Dc.HttpPort() != 0) {
      EXPECT_EQ(Dc.Stop(), 0) << Dc.Output();
    }
  }
  // Puts a file on B's flash disk through its FTP server.
  bool PutOnDc(const std::string& name, const std::string& content, std::string& why) {
    const fs::path file = Dc.Dir() / name;
    std::ofstream(file, std::ios::binary) << content;
    const TCaptured put = RunCurl({"-s", "-u", std::string("admin:") + kPassword, "-T", file.string(),
                                   "ftp://127.0.0.1:" + std::to_string(DcFtp) + "/Net/FlashDisk/" + name});
    if (put.Status != 0) why = put.Err;
    return put.Status == 0;
  }
  std::string UnitPost(const std::string& path, const std::vector<std::string>& fields) {
    return AsRead(AdminPost(Unit.Url(path), kPassword, fields));
  }
  std::string UnitGet(const std::string& path) { return AsRead(AdminGet(Unit.Url(path), kPassword)); }
  std::string DcGet(const std::string& path) { return AsRead(AdminGet(Dc.Url(path), kPassword)); }
  std::string DcPost(const std::vector<std::string>& fields) {
    return AsRead(AdminPost(Dc.Url(kRecord + std::string("-13")), kPassword, fields));
  }
  // Gives a command through the resource's pins.
  void Command(int number, const std::string& source = "", const std::string& destination = "",
               const std::string& option = "") {
    UnitPost("/orvo/RESS/R00001-10",
             {AdminKey + "URLSrc=" + source, AdminKey + "URLDest=" + destination,
              AdminKey + "Option=" + option, AdminKey + "CmdScript=" + std::to_string(number)});
    UnitPost("/orvo/RESS/R00001-10", {AdminKey + "Start=1"});
  }
  // The resource's journal once it holds the text (or the last one read), then the resource at rest.
  std::string JournalHolding(const std::string& text, double seconds = 60) {
    std::string page;
    const double end = Deadline(seconds);
    while (Now() < end) {
      page = UnitGet("/orvo/RESS/R00001-6");
      if (page.find(text) != std::string::npos) break;
      WaitAStep();
    }
    if (page.find(text) == std::string::npos) return page;
    while (Now() < end && UnitGet("/orvo/RESS/R00001-10").find("Repos") == std::string::npos) WaitAStep();
    // What the command reported up to its end.
    return UnitGet("/orvo/RESS/R00001-6");
  }
  // The command runs a step a second. With SkipSteps, the second passes on the unit's clock while its client
  // is at rest (no call in flight: a call keeps its real time); otherwise, or while a call lasts, a moment
  // passes in real time.
  void WaitAStep() {
    if (SkipSteps && UnitGet("/orvo/RESS/RZEPCust-10").find("Repos") != std::string::npos) {
      EXPECT_TRUE(Unit.SkipClock(1000)) << Unit.Output();
      return;
    }
    Unit.WaitFor("__never__", 0.2);
  }
  // B's page of the unit's record once it shows `text`.
  std::string RecordShowing(const std::string& page_suffix, const std::string& text, double seconds = 60) {
    std::string page;
    for (const double end = Deadline(seconds); Now() < end;) {
      page = DcGet(kRecord + page_suffix);
      if (page.find(text) != std::string::npos) break;
      Dc.WaitFor("__never__", 0.3);
    }
    return page;
  }
  // B's operator offers the file (after clearing an earlier offer); A's next call announces it.
  void Offer(const std::string& name) {
    DcPost({"BP_39=1"});
    DcPost({"BP_38=1"});
    DcPost({"orvo.RESS.R00001.R00002.GFileName=" + name, "BP_37=1"});
    UnitPost("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
    RecordShowing("-13", "En cours");
  }
  // A's first configuration (the one a start on an empty data folder saves) with a folder `marker` added,
  // as a sealed container: made before Start. Empty when a step failed.
  std::string FirstTreeMarked(const std::string& marker) {
    if (!Unit.StartAndClose(kPassword)) return std::string();
    TImage image(Unit.DataDir() / kFlashImageFileName);
    TTree tree(image.File("Structure.ZQ7"));
    return tree.Loaded() && tree.Mark(marker, 0) ? tree.Sealed() : std::string();
  }

  static constexpr const char* kRecord = "/orvo/RESS/R00001/R00002";
  // The client makes no call in the unit's first 10 s of uptime.
  static constexpr int64_t kClientQuietMs = 10000;
  TTestProgram Dc, Unit;
  uint16_t DcFtp = 0;
  bool SkipSteps = false;  // WaitAStep moves the unit's clock while its client is at rest
};

// The tests that share one pair: each leaves the pair as the others need it.
class RemoteAdmin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sites = std::make_unique<TAdminSites>();
    Sites->SkipSteps = true;
    std::string why;
    Started = Sites->Start(why);
    ASSERT_TRUE(Started) << why;
  }
  static void TearDownTestSuite() {
    Sites->Stop();
    Sites.reset();
  }
  void SetUp() override { ASSERT_TRUE(Started); }
  static inline std::unique_ptr<TAdminSites> Sites;
  static inline bool Started = false;
};

TEST_F(RemoteAdmin, TheSettingsAreSavedAndSentUpShownEscaped) {
  TAdminSites& s = *Sites;
  // Command 11: the local save.
  s.Command(11);
  std::string journal = s.JournalHolding("Sauvegarde locale du param");
  EXPECT_NE(journal.find("Sauvegarde locale du param"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Sauvegarde du param"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Commande termin"), std::string::npos) << journal;

  // Command 6: Config.ini goes up to B, whose record shows it as text in its window 1042.
  s.Command(6);
  journal = s.JournalHolding("UTL (Config.ini)");
  ASSERT_NE(journal.find("UTL (Config.ini)"), std::string::npos) << journal;
  const std::string parameters = s.RecordShowing("-13", "Afficher");
  EXPECT_NE(parameters.find("Config.ini"), std::string::npos) << parameters;
  const std::string view = s.DcGet(TAdminSites::kRecord + std::string("-1042"));
  EXPECT_NE(view.find("LABEL=Site &lt;b&gt;Nord&lt;/b&gt;"), std::string::npos) << view;
  EXPECT_EQ(view.find("<b>Nord"), std::string::npos) << view;
  EXPECT_EQ(view.find(kPassword), std::string::npos) << view;  // no secret leaves the unit
  if (BrowserToolsPresent()) {
    // What a person reads in the window: the line with its tags as text.
    const fs::path out = ScreenshotFolder("look/remote_admin", {"upload_view.png"});
    const TCaptured shot = RunPageScript("tests/e2e/look/disk_page.mjs",
                                         {s.Dc.Url(TAdminSites::kRecord + std::string("-1042")), "admin",
                                          kPassword, (out / "upload_view.png").string()});
    ASSERT_EQ(shot.Status, 0) << shot.Out << shot.Err;
    EXPECT_EQ(LineOf(shot.Out, "FAIL"), "") << shot.Out;
    EXPECT_NE(LineOf(shot.Out, "TEXT").find("LABEL=Site <b>Nord</b>"), std::string::npos) << shot.Out;
  }
}

TEST_F(RemoteAdmin, AnOfferedFileComesDownAndTheRecordShowsItSent) {
  TAdminSites& s = *Sites;
  // B's operator offers boot.q9par; the next call announces it; command 4 fetches it (in three requests:
  // the unit tests count them).
  s.Offer("boot.q9par");
  s.Command(4, "boot.q9par");
  const std::string journal = s.JournalHolding("flash (boot.q9par)");
  ASSERT_NE(journal.find("flash (boot.q9par)"), std::string::npos) << journal;
  // B's record shows the whole file sent.
  const std::string record = s.RecordShowing("-13", "Fichier envoy");
  const size_t sent = record.find("Fichier envoy");
  ASSERT_NE(sent, std::string::npos) << record;
  EXPECT_NE(record.find("boot.q9par", sent), std::string::npos) << record;
  EXPECT_EQ(record.find("En cours"), std::string::npos) << record;
  const std::string disk = s.UnitGet("/Net/FlashDisk-1");
  EXPECT_NE(disk.find("boot.q9par"), std::string::npos) << disk;
}

TEST_F(RemoteAdmin, CleaningBackupsSparesTheSettingsFile) {
  TAdminSites& s = *Sites;
  // A backup comes down the same way; "*.BAK" deletes it and spares the settings file.
  s.Offer("old.BAK");
  s.Command(4, "old.BAK");
  s.JournalHolding("flash (old.BAK)");
  ASSERT_NE(s.UnitGet("/Net/FlashDisk-1").find("old.BAK"), std::string::npos);
  s.Command(10, "*.BAK");
  const std::string journal = s.JournalHolding("Suppression du fichier old.BAK");
  EXPECT_NE(journal.find("Suppression du fichier old.BAK"), std::string::npos) << journal;
  const std::string cleaned = s.UnitGet("/Net/FlashDisk-1");
  EXPECT_EQ(cleaned.find("old.BAK"), std::string::npos) << cleaned;
  EXPECT_NE(cleaned.find("Config.ini"), std::string::npos) << cleaned;
}

TEST_F(RemoteAdmin, NamesOffTheFlashDiskAndUnknownCommandsAreRefused) {
  TAdminSites& s = *Sites;
  // A name that leaves the flash disk (the other forms are the unit tests'), and an unknown command.
  s.Command(4, "boot.q9par", "/etc/passwd");
  std::string journal = s.JournalHolding("inconnu /etc/passwd<");
  EXPECT_NE(journal.find("inconnu /etc/passwd<"), std::string::npos) << journal;
  s.Command(15);
  journal = s.JournalHolding("Commande inconnue (15)");
  EXPECT_NE(journal.find("Commande inconnue (15)"), std::string::npos) << journal;
}

TEST_F(RemoteAdmin, PlannedCommandNumbersOutOfRangeAreClamped) {
  TAdminSites& s = *Sites;
  // Planned commands come from a data center of our own (B has no reflection for this point kind): the
  // unit calls it instead of B, and its answers carry command numbers out of range.
  const fs::path control = s.Unit.Dir() / "dc";
  fs::create_directories(control);
  TProcess fake;
  ASSERT_TRUE(fake.Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/e2e/zep_dc_fake.py",
                          "--control", control.string()}));
  ASSERT_TRUE(fake.WaitFor("\n")) << fake.Output();
  const std::string port = fake.Output().substr(fake.Output().find("PORTS ") + 6);
  // The unit's connection leads to it for this test, and back to B at its end.
  const std::string cnx = "Net.LAN.Cnx_1";
  const auto lead_to = [&](const std::string& to) {
    s.UnitPost("/Net/LAN/Cnx_1", {cnx + "=0"});
    s.UnitPost("/Net/LAN/Cnx_1", {cnx + ".DestPort=" + to, cnx + "=1"});
  };
  lead_to(port.substr(0, port.find('\n')));
  struct TCase {
    std::string Number;
    std::string Seen;
  };
  std::string journal;
  for (const TCase& k : std::vector<TCase>{{"20", "Commande non support"}, {"-3", "Commande inconnue (0)"}}) {
    std::ofstream(control / "mode1") << "admin" << k.Number;
    const double end = Deadline(50);
    while (Now() < end && journal.find(k.Seen) == std::string::npos) {
      s.UnitPost("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
      journal = s.JournalHolding(k.Seen, 3);
    }
    EXPECT_NE(journal.find(k.Seen), std::string::npos) << k.Number << journal << fake.Output();
  }
  // 20 was taken as 14, the last command number.
  EXPECT_NE(journal.find("du logiciel syst"), std::string::npos) << journal;
  std::ofstream(control / "mode1") << "ok";
  lead_to(std::to_string(s.Dc.HttpPort()));
}

// The tests whose unit restarts or is killed: a pair of their own each.
class RemoteAdminStart : public ::testing::Test {
 protected:
  // The command's steps pass on the unit's clock while its client is at rest, as for the shared pair.
  RemoteAdminStart() { sites_.SkipSteps = true; }
  // Both started, B offering A's first configuration with the marker under the name.
  void StartOffering(const std::string& marker, const std::string& name) {
    const std::string sealed = sites_.FirstTreeMarked(marker);
    ASSERT_FALSE(sealed.empty()) << sites_.Unit.Output();
    std::string why;
    ASSERT_TRUE(sites_.Start(why, false)) << why;
    ASSERT_TRUE(sites_.PutOnDc(name, sealed, why)) << why;
    sites_.Offer(name);
  }
  void TearDown() override { sites_.Stop(); }
  TAdminSites sites_;
};

TEST_F(RemoteAdminStart, ALoadedConfigurationWithRestartIsTheOneTheUnitRunsThen) {
  TAdminSites& s = sites_;
  s.Unit.AllowClockSkips();
  ASSERT_NO_FATAL_FAILURE(StartOffering("NewTree", "new.ZQ7"));
  ASSERT_EQ(s.UnitGet("/orvo").find("NewTree"), std::string::npos);
  s.Command(2, "new.ZQ7", "", "Restart");
  std::string journal = s.JournalHolding("marrage UTL dans 15");
  EXPECT_NE(journal.find("flash (new.ZQ7)"), std::string::npos) << journal;
  // A starts again on the new file 15 s after the command (its clock is moved past them): its tree holds
  // the marker.
  ASSERT_TRUE(s.Unit.SkipClock(15000)) << s.Unit.Output();
  std::string tree;
  for (const double end = Deadline(60); Now() < end;) {
    tree = s.UnitGet("/orvo");
    if (tree.find("NewTree") != std::string::npos) break;
    s.Unit.WaitFor("__never__", 0.5);
  }
  EXPECT_NE(tree.find("NewTree"), std::string::npos) << tree << s.Unit.Output();
}

TEST_F(RemoteAdminStart, AKillWhileTheStartFileIsReplacedLeavesAProgramThatStarts) {
  TAdminSites& s = sites_;
  // The new configuration under the running start file's own name.
  ASSERT_NO_FATAL_FAILURE(StartOffering("Swapped", "Structure.ZQ7"));
  s.Command(2, "Structure.ZQ7", "", "Restart");
  // The command's steps up to the replacement pass on the unit's clock while its client is at rest.
  const std::string replaced = "remote administration: Structure.ZQ7 is replaced";
  for (const double end = Deadline(60); Now() < end && !s.Unit.WaitFor(replaced, 0.05);) s.WaitAStep();
  ASSERT_TRUE(s.Unit.WaitFor(replaced, 1)) << s.Unit.Output();
  s.Unit.Kill();
  // The program starts again on a whole start file, the old one or the new one: it says nothing of a
  // missing, incomplete or invalid application file (nor of a backup loaded instead).
  ASSERT_TRUE(s.Unit.Start(kPassword)) << s.Unit.Output();
  const std::string log = s.Unit.Output();
  EXPECT_EQ(log.find("application file:"), std::string::npos) << log;
  EXPECT_NE(s.UnitGet("/orvo/RESS").find("RESS"), std::string::npos);
}

}  // namespace remote_admin_e2e
