// Remote administration between two programs: A, a unit with an administration resource whose ZEP client
// calls B, a data center. Commands are given on A through the resource's pins (posted as an operator's
// form fields); the files travel in A's calls: A's settings file goes up to B, whose record shows it
// escaped in its window 1042, and a file B's operator offers comes down to A in 16 KB chunks. Names that
// leave the flash disk and unknown commands are refused.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/deadline.h"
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

class RemoteAdmin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dc = std::make_unique<TTestProgram>("admin-dc");
    Unit = std::make_unique<TTestProgram>("admin-unit");
    DcFtp = StartServing(*Dc, kPassword, "FTP", "COM.FTPDefPort");
    ASSERT_NE(DcFtp, 0) << Dc->Output();
    AdminGet(Dc->Url("/orvo?ZDCServer=1"), kPassword);
    // The file B's operator offers: 40,000 bytes.
    const fs::path boot = Dc->Dir() / "boot.q9par";
    std::string content(40000, 'x');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    std::ofstream(boot, std::ios::binary) << content;
    std::ofstream(Dc->Dir() / "old.BAK", std::ios::binary) << "backup";
    for (const char* name : {"boot.q9par", "old.BAK"}) {
      const TCaptured put =
          RunCurl({"-s", "-u", std::string("admin:") + kPassword, "-T", (Dc->Dir() / name).string(),
                   "ftp://127.0.0.1:" + std::to_string(DcFtp) + "/Net/FlashDisk/" + name});
      ASSERT_EQ(put.Status, 0) << put.Err;
    }

    const uint16_t telnet = StartServing(*Unit, kPassword, "TELNET", "COM.TELNETDefPort",
                                         {"--set", "SYSTEM.LABEL=Site <b>Nord</b>"});
    ASSERT_NE(telnet, 0) << Unit->Output();
    ASSERT_NE(TypeLine(telnet, "INFO ID 12345-00007").find("ID"), std::string::npos);
    const std::string cnx = "Net.LAN.Cnx_1";
    UnitPost("/Net/LAN", {"BP_13="});
    UnitPost("/Net/LAN/Cnx_1", {cnx + ".Protocol=28"});
    UnitPost("/Net/LAN/Cnx_1", {cnx + ".Kind=1", cnx + ".DestIP=127.0.0.1",
                                cnx + ".DestPort=" + std::to_string(Dc->HttpPort()), cnx + "=1"});
    const std::string client = "orvo.RESS.RZEPCust.";
    UnitPost("/orvo/RESS/RZEPCust-13", {client + "TopPeriod=0", client + "DelayCnxMax=10",
                                        client + "DCMode=0", client + "CnxA1=:Net.LAN.Cnx_1"});
    UnitPost("/orvo/RESS/RZEPCust-13", {"orvo.RESS.RZEPCust=1"});
    UnitPost("/orvo/RESS-36?ZODClass=169", {});
    UnitPost("/orvo/RESS/R00001-13", {"orvo.RESS.R00001=1"});
  }
  static void TearDownTestSuite() {
    if (Unit && Unit->HttpPort() != 0) {
      EXPECT_EQ(Unit->Stop(), 0) << Unit->Output();
    }
    if (Dc && Dc->HttpPort() != 0) {
      EXPECT_EQ(Dc->Stop(), 0) << Dc->Output();
    }
    Unit.reset();
    Dc.reset();
  }
  static std::string UnitPost(const std::string& path, const std::vector<std::string>& fields) {
    return AsRead(AdminPost(Unit->Url(path), kPassword, fields));
  }
  static std::string DcGet(const std::string& path) { return AsRead(AdminGet(Dc->Url(path), kPassword)); }
  // Gives a command through the resource's pins.
  static void Command(int number, const std::string& source = "", const std::string& destination = "") {
    UnitPost("/orvo/RESS/R00001-10", {AdminKey + "URLSrc=" + source, AdminKey + "URLDest=" + destination,
                                      AdminKey + "CmdScript=" + std::to_string(number)});
    UnitPost("/orvo/RESS/R00001-10", {AdminKey + "Start=1"});
  }
  // The resource's journal once it holds the text (or the last one read), then the resource at rest.
  static std::string JournalHolding(const std::string& text, double seconds = 60) {
    std::string page;
    const double end = Deadline(seconds);
    while (Now() < end) {
      page = AsRead(AdminGet(Unit->Url("/orvo/RESS/R00001-6"), kPassword));
      if (page.find(text) != std::string::npos) break;
      Unit->WaitFor("__never__", 0.2);
    }
    while (Now() < end &&
           AsRead(AdminGet(Unit->Url("/orvo/RESS/R00001-10"), kPassword)).find("Repos") == std::string::npos)
      Unit->WaitFor("__never__", 0.2);
    return page;
  }
  // B's page of the unit's record once it shows `text`.
  static std::string RecordShowing(const std::string& path, const std::string& text, double seconds = 60) {
    std::string page;
    for (const double end = Deadline(seconds); Now() < end;) {
      page = DcGet(path);
      if (page.find(text) != std::string::npos) break;
      Dc->WaitFor("__never__", 0.3);
    }
    return page;
  }
  static inline std::unique_ptr<TTestProgram> Dc, Unit;
  static inline uint16_t DcFtp = 0;
};

TEST_F(RemoteAdmin, CommandsSendTheSettingsFetchAFileAndCleanTheFlashDisk) {
  // Command 11: the local save.
  Command(11);
  std::string journal = JournalHolding("Commande termin");
  EXPECT_NE(journal.find("Sauvegarde locale du param"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Sauvegarde du param"), std::string::npos) << journal;

  // Command 6: Config.ini goes up to B, whose record shows it as text in its window 1042.
  Command(6);
  journal = JournalHolding("UTL (Config.ini)");
  ASSERT_NE(journal.find("UTL (Config.ini)"), std::string::npos) << journal;
  const std::string record = "/orvo/RESS/R00001/R00002";
  const std::string parameters = RecordShowing(record + "-13", "Afficher");
  EXPECT_NE(parameters.find("Config.ini"), std::string::npos) << parameters;
  const std::string view = DcGet(record + "-1042");
  EXPECT_NE(view.find("LABEL=Site &lt;b&gt;Nord&lt;/b&gt;"), std::string::npos) << view;
  EXPECT_EQ(view.find("<b>Nord"), std::string::npos) << view;
  EXPECT_EQ(view.find(kPassword), std::string::npos) << view;  // no secret leaves the unit
  if (BrowserToolsPresent()) {
    // What a person reads in the window: the line with its tags as text.
    const fs::path out = ScreenshotFolder("look/remote_admin", {"upload_view.png"});
    const TCaptured shot =
        RunPageScript("tests/e2e/look/disk_page.mjs",
                      {Dc->Url(record + "-1042"), "admin", kPassword, (out / "upload_view.png").string()});
    ASSERT_EQ(shot.Status, 0) << shot.Out << shot.Err;
    EXPECT_EQ(LineOf(shot.Out, "FAIL"), "") << shot.Out;
    EXPECT_NE(LineOf(shot.Out, "TEXT").find("LABEL=Site <b>Nord</b>"), std::string::npos) << shot.Out;
  }

  // B's operator offers boot.q9par; the next call announces it; command 4 fetches it in three requests.
  AsRead(AdminPost(Dc->Url(record + "-13"), kPassword,
                   {"orvo.RESS.R00001.R00002.GFileName=boot.q9par", "BP_37=1"}));
  UnitPost("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
  RecordShowing(record + "-13", "En cours");
  Command(4, "boot.q9par");
  journal = JournalHolding("flash (boot.q9par)");
  ASSERT_NE(journal.find("flash (boot.q9par)"), std::string::npos) << journal;
  // The data center saw the last request ask for the bytes from 32768 of 40000.
  EXPECT_NE(DcGet(record + "-13").find("32768/40000 boot.q9par"), std::string::npos);
  const std::string disk = AsRead(AdminGet(Unit->Url("/Net/FlashDisk-1"), kPassword));
  EXPECT_NE(disk.find("boot.q9par"), std::string::npos) << disk;

  // A backup comes down the same way; "*.BAK" deletes it and spares the settings file.
  AsRead(AdminPost(Dc->Url(record + "-13"), kPassword, {"BP_39=1"}));
  AsRead(AdminPost(Dc->Url(record + "-13"), kPassword, {"BP_38=1"}));
  AsRead(AdminPost(Dc->Url(record + "-13"), kPassword,
                   {"orvo.RESS.R00001.R00002.GFileName=old.BAK", "BP_37=1"}));
  UnitPost("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
  RecordShowing(record + "-13", "old.BAK");
  Command(4, "old.BAK");
  JournalHolding("flash (old.BAK)");
  ASSERT_NE(AsRead(AdminGet(Unit->Url("/Net/FlashDisk-1"), kPassword)).find("old.BAK"), std::string::npos);
  Command(10, "*.BAK");
  journal = JournalHolding("Suppression du fichier old.BAK");
  EXPECT_NE(journal.find("Suppression du fichier old.BAK"), std::string::npos) << journal;
  const std::string cleaned = AsRead(AdminGet(Unit->Url("/Net/FlashDisk-1"), kPassword));
  EXPECT_EQ(cleaned.find("old.BAK"), std::string::npos) << cleaned;
  EXPECT_NE(cleaned.find("Config.ini"), std::string::npos) << cleaned;

  // A name that leaves the flash disk (the other forms are the unit tests'), and an unknown command.
  Command(4, "boot.q9par", "/etc/passwd");
  journal = JournalHolding("inconnu /etc/passwd<");
  EXPECT_NE(journal.find("inconnu /etc/passwd<"), std::string::npos) << journal;
  Command(15);
  journal = JournalHolding("Commande inconnue (15)");
  EXPECT_NE(journal.find("Commande inconnue (15)"), std::string::npos) << journal;

  // Planned commands come from a data center of our own (B has no reflection for this point kind): the
  // unit calls it instead of B, and its answers carry command numbers out of range.
  const fs::path control = Unit->Dir() / "dc";
  fs::create_directories(control);
  TProcess fake;
  ASSERT_TRUE(fake.Start({"/usr/bin/python3", "-u", ORVO_TEST_SOURCE_DIR "/tests/e2e/zep_dc_fake.py",
                          "--control", control.string()}));
  ASSERT_TRUE(fake.WaitFor("\n")) << fake.Output();
  const std::string port = fake.Output().substr(fake.Output().find("PORTS ") + 6);
  // The unit's connection now leads to it.
  const std::string cnx = "Net.LAN.Cnx_1";
  UnitPost("/Net/LAN/Cnx_1", {cnx + "=0"});
  UnitPost("/Net/LAN/Cnx_1", {cnx + ".DestPort=" + port.substr(0, port.find('\n')), cnx + "=1"});
  struct TCase {
    std::string Number;
    std::string Seen;
  };
  for (const TCase& k : std::vector<TCase>{{"20", "Commande non support"}, {"-3", "Commande inconnue (0)"}}) {
    std::ofstream(control / "mode1") << "admin" << k.Number;
    const double end = Deadline(60);
    while (Now() < end && journal.find(k.Seen) == std::string::npos) {
      UnitPost("/orvo/RESS/RZEPCust-10", {"BP_27=1"});
      journal = JournalHolding(k.Seen, 3);
    }
    EXPECT_NE(journal.find(k.Seen), std::string::npos) << k.Number << journal << fake.Output();
  }
  // 20 was taken as 14, the last command number.
  EXPECT_NE(journal.find("du logiciel syst"), std::string::npos) << journal;
  std::ofstream(control / "mode1") << "ok";
}

}  // namespace remote_admin_e2e
