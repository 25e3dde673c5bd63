// The Disk Management page driven with curl and in headless Chromium: an administrator uploads a file (its
// name made safe; in the browser through the upload frame), finds it in the grid, downloads it back unchanged
// and deletes it; a visitor who is not logged in can neither download nor delete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDiskPagePassword = "Disk-Page-Pw1";
// "Accès mémoire !" as the page sends it (windows-1252).
constexpr const char* kMemoryAccess = "Acc\xe8s m\xe9moire !";

class DiskPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kDiskPagePassword)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Url(const std::string& query) const { return program_.Url("/Net/FlashDisk-1" + query); }
  // curl as the administrator (or as a visitor); the answer's non-breaking blanks read as blanks.
  TCaptured Curl(std::vector<std::string> args, bool admin = true) {
    if (admin) args.insert(args.begin(), {"-u", std::string("admin:") + kDiskPagePassword});
    TCaptured r = RunCurl(std::move(args));
    r.Out = AsRead(std::move(r.Out));
    return r;
  }
  // The Files tab once it names `shows` and the disk has written what it was given (a file is listed while
  // it is still being written, and the page then says the memory is being accessed).
  std::string FilesPage(const std::string& shows) {
    std::string page;
    for (const double end = Deadline(20); Now() < end;) {
      page = Curl({Url("")}).Out;
      if (page.find(shows) != std::string::npos && page.find(kMemoryAccess) == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return page;
  }

  TTestProgram program_{"disk-e2e"};
  const fs::path& dir_ = program_.Dir();
};

TEST_F(DiskPage, UploadDownloadAndDeleteAFile) {
  const std::string content = "first line\r\nsecond line with bytes \x01\x02\xff\r\n";
  { std::ofstream(dir_ / "upload.bin", std::ios::binary) << content; }
  // A name with a blank and characters a file name cannot hold is stored with "_" in their place.
  TCaptured up = Curl({"-F", "UpLoad=@" + (dir_ / "upload.bin").string() + ";filename= My Notes?.txt ", "-F",
                       "BP_1=Record", Url("")});
  ASSERT_EQ(up.Status, 0) << up.Err;
  // Asked for at once, while the disk may still be writing it, a download gives the whole file or the page
  // saying the memory is being accessed, never an empty file.
  TCaptured early = Curl({Url("?EXP=My_Notes_~txt")});
  EXPECT_TRUE(early.Out == content || early.Out.find("<td>My_Notes_.txt</td>") != std::string::npos)
      << early.Out;
  std::string page = FilesPage("My_Notes_.txt");
  EXPECT_NE(page.find("<td>My_Notes_.txt</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>Config.ini</td>"), std::string::npos);

  // A visitor who is not logged in gets no content and deletes nothing.
  TCaptured anonymous = Curl({Url("?EXP=My_Notes_~txt")}, false);
  EXPECT_EQ(anonymous.Out.find("second line"), std::string::npos);
  Curl({Url("?KillFile=My_Notes_~txt")}, false);
  EXPECT_NE(FilesPage("My_Notes_.txt").find("My_Notes_.txt"), std::string::npos);

  // The administrator downloads it unchanged, under its name.
  TCaptured down = Curl({"-D", (dir_ / "head.txt").string(), Url("?EXP=My_Notes_~txt")});
  ASSERT_EQ(down.Status, 0) << down.Err;
  EXPECT_EQ(down.Out, content);
  std::ifstream head_file(dir_ / "head.txt");
  std::string head((std::istreambuf_iterator<char>(head_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(head.find("My_Notes_.txt"), std::string::npos) << head;

  // A GET of the delete address (a link followed) deletes nothing; the confirmed picture's POST deletes it,
  // and it leaves the grid.
  Curl({Url("?KillFile=My_Notes_~txt")});
  EXPECT_NE(FilesPage("My_Notes_.txt").find("My_Notes_.txt"), std::string::npos);
  Curl({"--data", "", Url("?KillFile=My_Notes_~txt")});
  for (const double end = Deadline(20); Now() < end && page.find("My_Notes_.txt") != std::string::npos;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page = Curl({Url("")}).Out;
  }
  EXPECT_EQ(page.find("My_Notes_.txt"), std::string::npos) << page;
}

TEST_F(DiskPage, TheConfigurationTabsListTheSettingsAndRefuseAForeignUpload) {
  std::string config = Curl({program_.Url("/Net/FlashDisk-3")}).Out;
  EXPECT_NE(config.find("Informations sur le fichier"), std::string::npos) << config;
  EXPECT_NE(config.find("Octets disponibles:"), std::string::npos) << config;
  { std::ofstream(dir_ / "fake.ZQ7", std::ios::binary) << "not a container"; }
  TCaptured up = Curl({"-F", "UpLoad=@" + (dir_ / "fake.ZQ7").string() + ";filename=fake.ZQ7", "-F",
                       "BP_1=Record", program_.Url("/Net/FlashDisk-3")});
  EXPECT_NE(up.Out.find("Erreur de donn"), std::string::npos) << up.Out;
  EXPECT_EQ(FilesPage("Config.ini").find("fake.ZQ7"), std::string::npos);
}

// What a person sees: the page in headless Chromium, kept as a screenshot (build/look/disk.png).
TEST_F(DiskPage, ThePageShowsTheTabsTheGridTheFilterAndTheUploadFrame) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  { std::ofstream(dir_ / "Notes.txt") << "the notes of the installer"; }
  Curl({"-F", "UpLoad=@" + (dir_ / "Notes.txt").string(), "-F", "BP_1=Record", Url("")});
  FilesPage("Notes.txt");
  const fs::path out = ScreenshotFolder("look", {"disk.png"});
  TCaptured run = RunPageScript("tests/e2e/look/disk_page.mjs",
                                {Url(""), "admin", kDiskPagePassword, (out / "disk.png").string()}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  for (const char* shows : {"Gestion du disque", "Paramétrage avancé", "Fichiers", "Nom", "Taille",
                            "Notes.txt", "Config.ini", "Types de fichier", "Tous (*.*)", "Export"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
  EXPECT_TRUE(fs::exists(out / "disk.png"));
}

// A person puts the data logger's description file on the disk through the Files tab in headless Chromium
// (the file chosen in the upload frame, "Enregistrer" pressed): the grid lists it with its kind, and the disk
// holds it byte for byte. The page's look is kept (build/look/disk_upload.png).
TEST_F(DiskPage, TheFilesTabPutsAFileOnTheDiskFromABrowser) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const std::string description = "; logger\n[DEVICE]\nID|SENS0500\nName|Box\n[CHANNEL]\nCh1|Analog\n";
  { std::ofstream(dir_ / "SMA.ZPF", std::ios::binary) << description; }
  const fs::path out = ScreenshotFolder("look", {"disk_upload.png"});
  TCaptured run = RunPageScript(
      "tests/e2e/look/disk_upload.mjs",
      {Url(""), "admin", kDiskPagePassword, (dir_ / "SMA.ZPF").string(), (out / "disk_upload.png").string()},
      120);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("UPLOADED "), std::string::npos) << run.Out;
  const std::string text = LineOf(run.Out, "TEXT");
  for (const char* shows : {"SMA.ZPF", "Profil", "Config.ini"})
    EXPECT_NE(text.find(shows), std::string::npos) << shows << "\n" << run.Out;
  EXPECT_EQ(Curl({Url("?EXP=SMA~ZPF")}).Out, description);
  EXPECT_TRUE(fs::exists(out / "disk_upload.png"));
}

// The "Config.ini" tab: the identity and a USER preset posted with "Enable" are kept in the settings file
// and, after a restart, the identity and the preset are applied at the first cycle. The page's look is kept
// (build/look/config.png).
TEST_F(DiskPage, TheConfigIniTabKeepsItsSettingsOverARestart) {
  const std::string config = program_.Url("/System/Config");
  auto control = [](int row, int column) {
    char name[16];
    std::snprintf(name, sizeof name, "C_%04d%04d", row, column);
    return std::string(name);
  };
  // Without "Enable" nothing changes.
  AdminPost(config, kDiskPagePassword, {control(0, 2) + "=1", control(0, 4) + "=Plant North"});
  EXPECT_EQ(Curl({config}).Out.find("Plant North"), std::string::npos);
  std::string page =
      AdminPost(config, kDiskPagePassword,
                {control(0, 2) + "=1", control(0, 4) + "=Plant North", control(0, 6) + "=:System.Label",
                 control(0, 7) + "=Preset_label", "BP_12=Valider"});
  EXPECT_NE(page.find("value=\"Plant&nbsp;North\""), std::string::npos) << page;
  EXPECT_NE(page.find("value=\":System.Label\""), std::string::npos) << page;
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();

  ASSERT_TRUE(program_.Start(kDiskPagePassword)) << program_.Output();
  const std::string again = program_.Url("/System/Config");
  page = Curl({again}).Out;
  EXPECT_NE(page.find("value=\"Plant North\""), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"Preset_label\""), std::string::npos) << page;
  // Applied at the first cycle: the identity and the preset label.
  const std::string system = Curl({program_.Url("/System")}).Out;
  EXPECT_NE(system.find("Plant North"), std::string::npos) << system;
  EXPECT_NE(system.find("Preset_label"), std::string::npos) << system;

  if (!BrowserToolsPresent()) return;
  const fs::path out = ScreenshotFolder("look", {"config.png"});
  TCaptured run = RunPageScript("tests/e2e/look/disk_page.mjs",
                                {again, "admin", kDiskPagePassword, (out / "config.png").string()}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  for (const char* shows :
       {"Gestion disque", "Paramétrage avancé", "Système", "IDENTITY", "HTTP_PORT", "Utilisateur",
        "Chemin d'accès", "Appliquer les préférences", "Supprimer les préférences", "Générer le Config.ini"})
    EXPECT_NE(run.Out.find(shows), std::string::npos) << shows << "\n" << run.Out;
}

}  // namespace
