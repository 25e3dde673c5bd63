// The administration resource and its companion on the manual clock: commands given through the pins run
// one step a second and report their codes on RunID and in the journal; files come from and go to a test
// exchange client as the data-center client carries them ("GF" and "PF" elements); the flash disk is a
// test hardware object that keeps its files and settings in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "functions/formula/function_hooks.h"
#include "kernel/exchange_elements.h"
#include "kernel/hard.h"
#include "kernel/version.h"
#include "nodes/values.h"
#include "nodes/web_files.h"
#include "resources/commands/exchange.h"
#include "services/remote_admin/admin_companion.h"
#include "services/remote_admin/admin_resource.h"
#include "testing/exchange_client.h"
#include "testing/hard.h"
#include "testing/resources.h"

namespace admin_resource_test {

// Files, settings and free room of a flash disk in memory.
class TAdminHard : public TMemHard {
 public:
  bool FileExists(const std::string& name, bool) override { return Files.count(name) != 0; }
  uint32_t FileSize(const std::string& name) override {
    return Files.count(name) != 0 ? static_cast<uint32_t>(Files[name].size()) : 0;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    if (Files.count(from) == 0 || Files.count(to) != 0) return false;
    Files[to] = Files[from];
    Files.erase(from);
    return true;
  }
  uint64_t DiskFree() override { return Free; }
  void ConfigWriteStr(const std::string& section, const std::string& key, const std::string& value) override {
    Settings[section + "." + key] = value;
  }
  bool ConfigSave() override {
    ++Saves;
    return true;
  }
  bool ConfigReload() override { return true; }
  // The save is written at once (a platform's save reports its own status once its write ended).
  bool WriteAppFile(TBuffer& buffer) override {
    const bool ok = TMemHard::WriteAppFile(buffer);
    SetFileStatus(ok ? kResultOk : kResultErrorUnknown);
    return ok;
  }
  uint64_t Free = 64u << 20;
  int Saves = 0;
};

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 1);
  return v;
}

// A package of the edition (name "ORVO") with its checksum right, or one off.
std::vector<uint8_t> Package(const std::string& name, bool good) {
  std::vector<uint8_t> p = Bytes(2000);
  p[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), p.begin() + 1);
  for (int i = 0; i < 4; ++i) p[72 + i] = static_cast<uint8_t>(2000u >> (8 * i));
  const uint32_t sum = AdminPackageChecksum(p.data(), p.size()) + (good ? 0 : 1);
  for (int i = 0; i < 4; ++i) p[80 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return p;
}

class AdminResource : public ::testing::Test {
 protected:
  AdminResource() : hard_(static_cast<TAdminHard*>(THard::Create<TAdminHard>())) {}
  ~AdminResource() override { hard_->Destroy(); }
  void SetUp() override {
    admin_ = dynamic_cast<TNodRessAdmin*>(rig_.AddResource("Admin", nullptr, ClassTNodRessAdmin));
    ASSERT_NE(admin_, nullptr);
    ptc_ = admin_->GetAdminPTC();
    ASSERT_NE(ptc_, nullptr);
    rig_.RunSeconds(4);
  }
  // Starts a command from the pins.
  void Start(int32_t number, const std::string& source = "", const std::string& destination = "",
             const std::string& option = "", int32_t track = 1) {
    SetChildText(*admin_, kAdminURLSrc, source);
    SetChildText(*admin_, kAdminURLDest, destination);
    SetChildText(*admin_, kAdminOption, option);
    SetChildLong(*admin_, kAdminCmdTrack, track);
    SetChildLong(*admin_, kAdminCmdScript, number);
    SetChildBoolean(*admin_, kAdminStart, true);
  }
  // Runs seconds until the command ended (RunID 0 after it was not) or the limit: the codes RunID showed.
  std::vector<int> RunCommand(int seconds = 40) {
    std::vector<int> codes;
    bool began = false;
    for (int i = 0; i < seconds * 10; ++i) {
      rig_.RunMs(100);
      const int code = admin_->RunID();
      if (code != 0 && (codes.empty() || codes.back() != code)) codes.push_back(code);
      if (code != 0 || admin_->Step() != 0) began = true;
      if (began && code == 0 && admin_->Step() == 0) break;
    }
    return codes;
  }
  // Runs until the companion asks for an exchange (a transfer runs), at most the seconds given.
  bool RunUntilTransfer(uint8_t state, int seconds = 10) {
    for (int i = 0; i < seconds * 10 && ptc_->TransferState() != state; ++i) rig_.RunMs(100);
    return ptc_->TransferState() == state;
  }
  // One "GF" request of the client and the data center's answer with the bytes from the offset asked.
  std::string ServeChunk(const std::vector<uint8_t>& file, const std::string& name,
                         const std::string& status = "1|", uint32_t total = 0) {
    EXPECT_TRUE(client_.Begin(*ptc_, 0));
    TExchangeItem item;
    client_.Build(*ptc_, 0, item);
    EXPECT_EQ(item.Kind, kZepGF);
    const std::string arg = item.Header;
    const size_t offset = static_cast<size_t>(std::stoul(arg.substr(arg.find('|') + 1)));
    const size_t n = std::min<size_t>(16384, file.size() - std::min(offset, file.size()));
    const std::string body(reinterpret_cast<const char*>(file.data()) + offset, n);
    client_.Reply(
        *ptc_, 0, item, status,
        name + "|" + std::to_string(total != 0 ? total : file.size()) + "|" + std::to_string(offset) + "|",
        body);
    return arg;
  }
  // Serves the whole file as the data center does: the offsets the unit asked for.
  std::vector<std::string> ServeFile(const std::vector<uint8_t>& file, const std::string& name) {
    std::vector<std::string> args;
    EXPECT_TRUE(RunUntilTransfer(kAdminDownloadRunning));
    while (ptc_->TransferState() == kAdminDownloadRunning && args.size() < 10)
      args.push_back(ServeChunk(file, name));
    return args;
  }
  std::vector<int> JournalCodes() const {
    std::vector<int> codes;
    for (const TJrnlEvent& e : rig_.Events()) codes.push_back(e.Code);
    return codes;
  }

  TAdminHard* hard_;
  TResourceRig rig_{800000000};
  TTestExchangeClient client_;
  TNodRessAdmin* admin_ = nullptr;
  TNodPTC_Admin* ptc_ = nullptr;
};

TEST_F(AdminResource, ALocalSaveReportsItsStepsAndReturnsToRest) {
  Start(kAdminSaveLocal);
  EXPECT_EQ(RunCommand(), (std::vector<int>{11, 204, 100}));
  EXPECT_EQ(admin_->RunID(), 0);
  EXPECT_EQ(GetChildLong(*admin_, kAdminLastCmdScript), 11);
  EXPECT_EQ(JournalCodes(), (std::vector<int>{11, 204, 100}));
  EXPECT_EQ(admin_->GetStateText(), "Repos");

  // Without tracking only codes below 200 are journaled; RunID still shows 204.
  Start(kAdminSaveLocal, "", "", "", 0);
  EXPECT_EQ(RunCommand(), (std::vector<int>{11, 204, 100}));
  EXPECT_EQ(JournalCodes(), (std::vector<int>{11, 204, 100, 11, 100}));
}

// The unit's start is journaled once, by the first pass after the application file was loaded; a resource
// made while the unit runs, or a tree loaded from a plain stream (an import), says nothing.
TEST_F(AdminResource, TheFirstPassAfterTheApplicationFileLoadedJournalsTheUnitsStart) {
  EXPECT_EQ(JournalCodes(), std::vector<int>{}) << "made while the unit runs";
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(3);
  EXPECT_EQ(JournalCodes(), std::vector<int>{}) << "loaded from a stream";

  ASSERT_TRUE(rig_.ReloadFromAppFile());
  rig_.RunSeconds(3);
  ASSERT_EQ(JournalCodes(), std::vector<int>{214});
  EXPECT_EQ(rig_.Events()[0].Kind, kJrnlPulse);
  EXPECT_EQ(rig_.Events()[0].State.Str(), "D\xE9marrage de l'UTL");
}

TEST_F(AdminResource, UnknownAndUnsupportedCommandsAreRefused) {
  struct TCase {
    int32_t Number;
    std::vector<int> Codes;
  };
  for (const TCase& k : std::vector<TCase>{{15, {111}}, {-2, {111}}, {12, {12, 112}}, {14, {14, 112}}}) {
    Start(k.Number);
    // Code 0 comes first for an unknown number: RunID shows only what is not 0.
    EXPECT_EQ(RunCommand(), k.Codes) << k.Number;
    EXPECT_EQ(GetChildLong(*admin_, kAdminLastCmdScript), k.Number);
  }
  EXPECT_EQ(rig_.Events()[0].Code, 0);
  EXPECT_NE(std::string(rig_.Events()[0].State.View())
                .find("Ex\xe9"
                      "cution de la commande: 15"),
            std::string::npos);
  EXPECT_NE(std::string(rig_.Events()[1].State.View()).find("Commande inconnue (15)"), std::string::npos);
  // Start with command 0 submits nothing and still falls back.
  SetChildLong(*admin_, kAdminCmdScript, 0);
  SetChildBoolean(*admin_, kAdminStart, true);
  EXPECT_FALSE(GetChildBoolean(*admin_, kAdminStart));
  rig_.RunSeconds(3);
  EXPECT_EQ(admin_->Step(), 0);
}

TEST_F(AdminResource, AFileComesInThreeChunksAndIsStored) {
  const std::vector<uint8_t> file = Bytes(40000);
  Start(kAdminLoadFile, "boot.q9par");
  const std::vector<std::string> args = ServeFile(file, "boot.q9par");
  EXPECT_EQ(args, (std::vector<std::string>{"boot.q9par|0|16384|", "boot.q9par|16384|16384|",
                                            "boot.q9par|32768|16384|"}));
  EXPECT_EQ(ptc_->TransferResult(), kExchangeStatusEnd);
  EXPECT_EQ(RunCommand(), (std::vector<int>{200, 201, 202, 100}));
  EXPECT_EQ(hard_->Files["boot.q9par"], file);
}

TEST_F(AdminResource, AStoredFileIsReplacedOnlyOnceTheNewOneIsWhole) {
  hard_->Files["notes.txt"] = {'o', 'l', 'd'};
  const std::vector<uint8_t> file = Bytes(100);
  Start(kAdminLoadFile, "notes.txt");
  ServeFile(file, "notes.txt");
  // While the write is pending the old file is there under its name, the new one beside it.
  hard_->Pending = true;
  rig_.RunSeconds(4);
  EXPECT_EQ(hard_->Files["notes.txt"], (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(hard_->Files[AdminTemporaryName("notes.txt")], file);
  hard_->Pending = false;
  RunCommand();
  EXPECT_EQ(hard_->Files["notes.txt"], file);
  EXPECT_EQ(hard_->Files.size(), 1u);
}

TEST_F(AdminResource, AConfigurationTakesTheStartFilesPlaceWithOrWithoutARestart) {
  // A sealed configuration: the tree's own save.
  Start(kAdminSaveLocal);
  RunCommand();
  const std::vector<uint8_t> project = hard_->File;
  ASSERT_GT(project.size(), 100u);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  hard_->Files["Projet.ZQ7"] = old;
  hard_->Files["Config.ini"] = {'k'};
  hard_->Settings["SYSTEM.FILE_ZQ7"] = "Projet.ZQ7";

  // Without "Restart" the running start file takes its backup name and stays the start file.
  Start(kAdminLoadProject, "Projet.ZQ7");
  ServeFile(project, "Projet.ZQ7");
  EXPECT_EQ(RunCommand().back(), 100);
  EXPECT_EQ(hard_->Files["Projet_.ZQ7"], old);
  EXPECT_EQ(hard_->Files["Projet.ZQ7"], project);
  EXPECT_EQ(hard_->Settings["SYSTEM.FILE_ZQ7"], "Projet_.ZQ7");
  EXPECT_EQ(hard_->RestartDeadline(), 0);

  // With "Restart" the new file becomes the start file and the unit restarts without saving.
  const int saves = hard_->Writes;
  Start(kAdminLoadProject, "Projet.ZQ7", "", "Restart");
  ServeFile(project, "Projet.ZQ7");
  const std::vector<int> codes = RunCommand();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 206), 1);
  EXPECT_EQ(codes.back(), 100);
  EXPECT_EQ(hard_->Settings["SYSTEM.FILE_ZQ7"], "Projet.ZQ7");
  EXPECT_NE(hard_->RestartDeadline(), 0);
  EXPECT_EQ(hard_->Writes, saves);
  EXPECT_EQ(hard_->Files.count(AdminTemporaryName("Projet.ZQ7")), 0u);

  // A container that does not open is refused before anything is written.
  Start(kAdminLoadProject, "Autre.ZQ7");
  ServeFile(Bytes(500), "Autre.ZQ7");
  EXPECT_EQ(RunCommand().back(), 116);
  EXPECT_EQ(hard_->Files.count("Autre.ZQ7"), 0u);
}

// A settings file loaded with "Apply" has its system settings applied by the configuration node (through
// the machine-settings hook); with no configuration node the command fails with 113.
int AdminApplyCalls = 0;
bool CountAdminApply(int16_t function) {
  if (function != 1) return false;
  ++AdminApplyCalls;
  return true;
}

TEST_F(AdminResource, ApplyLoadsTheReceivedSystemSettingsIntoTheRunningSystem) {
  struct TCase {
    bool Configuration;
    std::vector<int> Codes;
    int Calls;
  };
  // The codes from the download on (the command ran its first steps while the file was served).
  const std::vector<uint8_t> settings = {'[', 'S', 'Y', 'S', 'T', 'E', 'M', ']', '\r', '\n'};
  for (const TCase& k :
       std::vector<TCase>{{true, {200, 201, 202, 207, 100}, 1}, {false, {200, 201, 202, 113}, 0}}) {
    AdminApplyCalls = 0;
    if (k.Configuration) FlashFileConfigHook.Install(&CountAdminApply);
    Start(kAdminLoadSettings, "Config.ini", "", "Apply");
    ServeFile(settings, "Config.ini");
    const std::vector<int> codes = RunCommand();
    FlashFileConfigHook.Install(nullptr);
    EXPECT_EQ(codes, k.Codes) << k.Configuration;
    EXPECT_EQ(AdminApplyCalls, k.Calls) << k.Configuration;
    EXPECT_EQ(hard_->Files["Config.ini"], settings);
  }
}

TEST_F(AdminResource, NamesOutsideTheFlashDiskAndBadDataAreRefused) {
  hard_->Settings["SYSTEM.FILE_ZQ7"] = "Projet.ZQ7";
  struct TCase {
    const char* What;
    int32_t Number;
    std::string Source, Destination;
    int Code;
  };
  for (const TCase& k : std::vector<TCase>{
           {"a folder", 4, "boot.q9par", "/", 106},
           {"climbing", 4, "boot.q9par", "../boot.q9par", 106},
           {"absolute", 4, "/etc/passwd", "", 106},
           {"a drive", 4, "boot.q9par", "C:boot.q9par", 106},
           {"the settings file by another command", 4, "Config.ini", "", 103},
           {"the start configuration by another command", 4, "Projet.ZQ7", "", 103},
           {"a package of another kind", 1, "x.ZQ7", "", 103},
           {"an unknown file to send", 9, "nothere.txt", "", 109},
           {"a climbing file to send", 9, "../x", "", 109},
       }) {
    Start(k.Number, k.Source, k.Destination);
    const std::vector<int> codes = RunCommand();
    ASSERT_FALSE(codes.empty()) << k.What;
    EXPECT_EQ(codes.back(), k.Code) << k.What;
  }
  EXPECT_TRUE(hard_->Files.empty());
}

TEST_F(AdminResource, PackagesAreCheckedBeforeTheyAreStored) {
  struct TCase {
    std::string Name;
    bool Good;
    int Code;
  };
  for (const TCase& k :
       std::vector<TCase>{{"OTHER.1", true, 103}, {"ORVO.1", false, 116}, {"ORVO.1", true, 100}}) {
    hard_->Files.clear();
    Start(kAdminLoadSoftware, "new.Q7APP");
    ServeFile(Package(k.Name, k.Good), "new.Q7APP");
    const std::vector<int> codes = RunCommand();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), k.Code) << k.Name;
    EXPECT_EQ(hard_->Files.count("new.Q7APP"), k.Code == 100 ? 1u : 0u) << k.Name;
  }
  // Without "Restart" the new package does not become the start file.
  EXPECT_EQ(hard_->Settings.count("SYSTEM.APP_START"), 0u);
}

TEST_F(AdminResource, ADownloadOverTwentyFiveMegabytesIsRefused) {
  Start(kAdminLoadFile, "big.bin");
  ASSERT_TRUE(RunUntilTransfer(kAdminDownloadRunning));
  ServeChunk(Bytes(100), "big.bin", "1|", 26214401);
  EXPECT_EQ(ptc_->TransferResult(), kAdminSizeError);
  EXPECT_FALSE(ptc_->HasData());
  const std::vector<int> codes = RunCommand();
  EXPECT_EQ(codes.back(), 102);
}

TEST_F(AdminResource, ACutDownloadResumesWithTheDataKeptAndAnAbortEndsIt) {
  const std::vector<uint8_t> file = Bytes(40000);
  Start(kAdminLoadFile, "boot.q9par");
  ASSERT_TRUE(RunUntilTransfer(kAdminDownloadRunning));
  ServeChunk(file, "boot.q9par");
  // The call fails: the companion ends with Abort and the resource asks again from 16384.
  client_.Send(*ptc_, kExchangeEnd, 0);
  EXPECT_EQ(ptc_->TransferResult(), kExchangeStatusAbort);
  rig_.RunSeconds(3);
  ASSERT_EQ(ptc_->TransferState(), kAdminDownloadRunning);
  EXPECT_EQ(ServeChunk(file, "boot.q9par"), "boot.q9par|16384|16384|");
  EXPECT_NE(admin_->GetStateText().find(" / "), std::string::npos) << admin_->GetStateText();
  SetChildBoolean(*admin_, kAdminAbort, true);
  EXPECT_FALSE(GetChildBoolean(*admin_, kAdminAbort));
  const std::vector<int> codes = RunCommand();
  EXPECT_EQ(codes.back(), 117);
  EXPECT_EQ(hard_->Files.count("boot.q9par"), 0u);
}

TEST_F(AdminResource, TheSettingsFileGoesUpInChunksOfTheDataCenter) {
  hard_->Files["Config.ini"] = std::vector<uint8_t>(20000, 'k');
  Start(kAdminSendSettings);
  ASSERT_TRUE(RunUntilTransfer(kAdminUploadRunning));
  std::vector<std::string> sent;
  while (ptc_->TransferState() == kAdminUploadRunning && sent.size() < 5) {
    ASSERT_TRUE(client_.Begin(*ptc_, 0));
    TExchangeItem item;
    client_.Build(*ptc_, 0, item);
    ASSERT_EQ(item.Kind, kZepPF);
    sent.push_back(item.Status + item.Header + std::to_string(item.Body.Size()));
    const bool last = item.Status == "4|";
    client_.Reply(*ptc_, 0, item, last ? "4|" : "1|", "Config.ini|0|102400|", "");
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"1|Config.ini|20000|0|16384", "4|Config.ini|20000|16384|3616"}));
  RunCommand();
  EXPECT_EQ(JournalCodes(), (std::vector<int>{6, 212, 209, 100}));
}

TEST_F(AdminResource, APartialConfigurationGoesUpAndComesBackIntoItsFolder) {
  TNodRess* pump = rig_.AddResource("Pump");
  SetChildText(*pump, kRessTitle, "P1");
  rig_.RunSeconds(1);
  Start(kAdminSendPartial, pump->GetPath(), "pump.zod");
  ASSERT_TRUE(RunUntilTransfer(kAdminUploadRunning));
  std::string sent;
  while (ptc_->TransferState() == kAdminUploadRunning && sent.size() < 1000000) {
    ASSERT_TRUE(client_.Begin(*ptc_, 0));
    TExchangeItem item;
    client_.Build(*ptc_, 0, item);
    ASSERT_EQ(item.Kind, kZepPF);
    sent += std::string(item.Body.View());
    client_.Reply(*ptc_, 0, item, item.Status == "4|" ? "4|" : "1|", "pump.zod|0|102400|", "");
  }
  RunCommand();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(JournalCodes().back(), 100);

  SetChildText(*pump, kRessTitle, "P2");
  Start(kAdminLoadPartial, "pump.zod", rig_.Registry().GetPath());
  ServeFile(std::vector<uint8_t>(sent.begin(), sent.end()), "pump.zod");
  const std::vector<int> codes = RunCommand();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 210), 1);
  EXPECT_EQ(codes.back(), 100);
  TNod* back = rig_.Registry().FindChildByName("Pump");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(GetChildText(*back, kRessTitle), "P1");
}

// A destination or source beginning with ":" names a folder of the tree: a file comes down into it as a
// web file of its own, and goes up again from there; names that are not there are refused.
TEST_F(AdminResource, AFileComesIntoANodeFolderAndGoesUpFromIt) {
  TNod& folder = rig_.Registry();
  const std::string at = ":" + folder.GetPath();
  const std::vector<uint8_t> file = Bytes(20000);
  Start(kAdminLoadFile, "notes.txt", at);
  ServeFile(file, "notes.txt");
  std::vector<int> codes = RunCommand();
  EXPECT_NE(std::find(codes.begin(), codes.end(), AdminReportCode(kAdminReportFileAdded)), codes.end());
  EXPECT_EQ(codes.back(), 100);
  TNod* stored = WebFileHooks.Find(folder, "notes.txt");
  ASSERT_NE(stored, nullptr);
  TBuffer* content = GetAsBuffer(*stored);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(content->Data(), content->Data() + content->Size()), file);
  EXPECT_EQ(hard_->Files.count("notes.txt"), 0u);  // nothing on the flash disk

  Start(kAdminSendFile, at + ".notes.txt");
  ASSERT_TRUE(RunUntilTransfer(kAdminUploadRunning));
  std::string sent;
  while (ptc_->TransferState() == kAdminUploadRunning && sent.size() < 1000000) {
    ASSERT_TRUE(client_.Begin(*ptc_, 0));
    TExchangeItem item;
    client_.Build(*ptc_, 0, item);
    ASSERT_EQ(item.Kind, kZepPF);
    EXPECT_EQ(item.Header.substr(0, 10), "notes.txt|");
    sent += std::string(item.Body.View());
    client_.Reply(*ptc_, 0, item, sent.size() >= file.size() ? "4|" : "1|", "notes.txt|0|16384|", "");
  }
  EXPECT_EQ(RunCommand().back(), 100);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.end()), file);

  struct TCase {
    int32_t Number;
    std::string Source;
    std::string Destination;
    int Code;
  };
  for (const TCase& k : std::vector<TCase>{{kAdminSendFile, at + ".missing.txt", "", 109},
                                           {kAdminSendFile, ":nowhere.notes.txt", "", 106},
                                           {kAdminLoadFile, "notes.txt", ":nowhere", 106}}) {
    Start(k.Number, k.Source, k.Destination);
    EXPECT_EQ(RunCommand().back(), k.Code) << k.Source << k.Destination;
  }
}

TEST_F(AdminResource, PlannedCommandsAreClampedAndTakenWhenIdle) {
  const auto body = [](const std::string& number, const std::string& size = "12ab") {
    std::string b = "\x18\x18\x18\x18\x18\x18";
    for (const std::string& f : {number, std::string("1"), std::string("src.bin"), std::string("dst.bin"),
                                 size, std::string("Restart")})
      b += f + "\t";
    return b + "\r";
  };
  struct TCase {
    std::string Number;
    int32_t Stored;
  };
  int32_t time = NowUtc() + 600;
  for (const TCase& k : std::vector<TCase>{{"20", 14}, {"-3", 0}, {"4", 4}}) {
    ASSERT_EQ(ptc_->ApplyCommand(++time, 7, body(k.Number)), kPTCPlanned) << k.Number;
    const int entry = ptc_->FindCommandByTime(time);
    ASSERT_NE(entry, 0);
    EXPECT_EQ(ptc_->CommandValueText(entry).empty(), false);
  }
  EXPECT_EQ(ptc_->ApplyCommand(++time, 8, "\x18\x18\x18\x18\x18\x18\x18\x18\r"), kPTCRefused);
  // The immediate command falls due at the next poll (every 10 s) while the resource is idle.
  ASSERT_EQ(ptc_->ApplyCommand(0, 9, body("15")), kPTCPlanned);
  for (int i = 0; i < 120 && GetChildLong(*admin_, kAdminLastCmdScript) != 14; ++i) rig_.RunMs(100);
  EXPECT_EQ(GetChildLong(*admin_, kAdminLastCmdScript), 14);
  EXPECT_EQ(GetChildLong(*admin_, kAdminLastCmdId), 9);
  RunCommand();
  // A planned load names the room it needs: the flash disk must keep 5 MB beyond it.
  ASSERT_EQ(ptc_->ApplyCommand(0, 10, body("4", "62000000")), kPTCPlanned);
  for (int i = 0; i < 120 && admin_->RunID() == 0; ++i) rig_.RunMs(100);
  EXPECT_EQ(RunCommand(), (std::vector<int>{4, 101}));
}

}  // namespace admin_resource_test
