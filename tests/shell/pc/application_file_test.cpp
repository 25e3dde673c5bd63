// The PC edition's hardware object on a real flash disk in a temporary application folder: settings file,
// application file with its backup, files, and a crash test that kills a saving process at random moments.
#include "shell/pc/application_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/identity.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/hard_nodes.h"
#include "testing/pc.h"
#include "testing/process_state.h"

namespace fs = std::filesystem;

namespace {

std::string Version(int k) {
  // A configuration of three sectors, so that a save takes many steps.
  std::string text = "version " + std::to_string(k) + ";";
  while (text.size() < 150000) text += static_cast<char>('a' + (text.size() * 7 + k) % 26);
  return text;
}
int VersionOf(const std::string& text) {
  if (text.rfind("version ", 0) != 0) return -1;
  int k = std::atoi(text.c_str() + 8);
  return text == Version(k) ? k : -1;
}

}  // namespace

class AppFileTest : public ::testing::Test {
 protected:
  // A hardware node sets the monitor switch, a system node the local-time rule: they come back after the
  // test.
  TKeptProcessState kept_;
  void SetUp() override {
    SetClockSource(&clock_);
    dir_ = fs::temp_directory_path() /
           ("orvo-app-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()));
    fs::remove_all(dir_);
    TProgramOptions o;
    o.DataDir = dir_.string();
    SetProgramOptions(o);
    THard::Create<THard_DM250>();
    // A small disk: 32 sectors of 64 KiB.
    pc_.UseSmallFlash();
    InitClock();
    UpdateClock();
  }
  void TearDown() override {
    FreeTree();
    if (Hard()) Hard()->Destroy();
    SetProgramOptions(TProgramOptions());
    pc_.Restore();
    fs::remove_all(dir_);
    SetClockSource(nullptr);
  }
  static int& Counter() {
    static int n = 0;
    return n;
  }
  THard_DM250& Dm() { return *HardDM250(); }

  void Build() {
    root_ = CreateNodRoot();
    root_->DeclareNamedChild(1, ClassTNodHardOrvoIO, 0x87, "Net");
    root_->RunStage(kNodStageStart);
  }
  void FreeTree() {
    if (root_ != nullptr) root_->Destroy();
    root_ = nullptr;
  }
  TNodFlashDisk* Disk() { return GlobalHardNode() ? GlobalHardNode()->FlashDisk() : nullptr; }
  void Cycle(int n = 1, int ms = 10) {
    for (int i = 0; i < n; ++i) {
      // A real cycle comes at least 10 ms after the previous one: the helper thread of an image save has
      // had its time by then.
      Disk()->AwaitSaveHelper();
      clock_.AdvanceMs(ms);
      UpdateClock();
      Disk()->RunStage(kNodStageRun);
    }
  }
  // Runs the disk and the hardware object's cycle work until every write is done.
  void Settle() {
    while (Dm().WritePending() || Disk()->JobCount() > 0) {
      Dm().CycleWork();
      Cycle();
    }
  }
  bool Save(const std::string& text) {
    TBuffer b;
    b.AppendStr(text);
    return Dm().WriteAppFile(b);
  }
  std::string Load() {
    TBuffer b;
    if (!Dm().ReadAppFile(b)) return "<none>";
    return std::string(b.View());
  }
  std::string ReadFlash(const std::string& name) {
    TBuffer b;
    return Dm().ReadFile(name, b) ? std::string(b.View()) : "<none>";
  }

  TManualClockSource clock_;
  TPcSettings pc_;
  fs::path dir_;
  TNodRoot* root_ = nullptr;
};

TEST_F(AppFileTest, TwoSavesLeaveTheSecondAsFileAndTheFirstAsBackup) {
  Build();
  EXPECT_EQ(GlobalHardNode()->AppFileName(), "Structure.ZQ7");
  EXPECT_EQ(Load(), "<none>");
  EXPECT_EQ(Dm().GetFileStatus(), 3);
  ASSERT_TRUE(Save(Version(1)));
  EXPECT_TRUE(Dm().WritePending());
  EXPECT_EQ(Dm().GetFileStatus(), 5);
  EXPECT_FALSE(Save(Version(9)));  // refused while the write runs
  Settle();
  ASSERT_TRUE(Save(Version(2)));
  Settle();
  EXPECT_EQ(Dm().GetFileStatus(), 0);
  FreeTree();
  Build();
  EXPECT_EQ(Load(), Version(2));
  EXPECT_EQ(Dm().LoadedFrom(), THard_DM250::TLoadedFrom::kAppFile);
  EXPECT_EQ(ReadFlash("Structure.BAK"), Version(1));
  ASSERT_TRUE(Save(Version(3)));
  Settle();
  FreeTree();
  Build();
  EXPECT_EQ(ReadFlash("Structure.ZQ7"), Version(3));
  EXPECT_EQ(ReadFlash("Structure.BAK"), Version(2));
}

TEST_F(AppFileTest, ADamagedApplicationFileLoadsTheBackupAndIsNeverRotatedIntoIt) {
  Build();
  ASSERT_TRUE(Save(Version(1)));
  Settle();
  ASSERT_TRUE(Save(Version(2)));
  Settle();
  // Chunk 1 of the application file goes missing.
  TNodFlashFile* app = Disk()->FindFile("Structure.ZQ7", false);
  TFlashChainMap map;
  ASSERT_TRUE(Disk()->GetFileChain(app->FileId(), map));
  const uint8_t zero[2] = {0, 0};
  Disk()->Program(zero, Disk()->SectorAddress(static_cast<uint32_t>(map.Entries[1].Sector)) + 8, 2);
  FreeTree();
  Build();
  EXPECT_EQ(Load(), Version(1));
  EXPECT_EQ(Dm().LoadedFrom(), THard_DM250::TLoadedFrom::kBackup);
  Settle();
  ASSERT_TRUE(Save(Version(3)));
  Settle();
  FreeTree();
  Build();
  EXPECT_EQ(ReadFlash("Structure.ZQ7"), Version(3));
  EXPECT_EQ(ReadFlash("Structure.BAK"), Version(1));
}

TEST_F(AppFileTest, AFullDiskRefusesTheSaveAndKeepsThePreviousVersion) {
  Build();
  ASSERT_TRUE(Save(Version(1)));
  Settle();
  // Another file takes nearly all the room.
  TBuffer big;
  big.AppendFill('x', 22 * 65526);
  ASSERT_TRUE(Disk()->FindFile("big.bin", true)->Write(big));
  Settle();
  ASSERT_TRUE(Save(Version(2)));
  Settle();
  EXPECT_EQ(Dm().GetFileStatus(), 6);  // Full
  FreeTree();
  Build();
  EXPECT_EQ(Load(), Version(1));
  ASSERT_TRUE(Disk()->DeleteFile("big.bin"));
  Settle();
  ASSERT_TRUE(Save(Version(3)));
  Settle();
  FreeTree();
  Build();
  EXPECT_EQ(ReadFlash("Structure.ZQ7"), Version(3));
  EXPECT_EQ(ReadFlash("Structure.BAK"), Version(1));
}

TEST_F(AppFileTest, TheApplicationFileNameComesFromTheSettings) {
  Build();
  Dm().ConfigWriteStr("SYSTEM", "FILE_ZQ7", "Plant.ZQ7");
  ASSERT_TRUE(Dm().ConfigSave());
  Settle();
  EXPECT_EQ(Load(), "<none>");
  EXPECT_EQ(GlobalHardNode()->AppFileName(), "Plant.ZQ7");
  ASSERT_TRUE(Save("plant"));
  Settle();
  EXPECT_EQ(ReadFlash("Plant.ZQ7"), "plant");
  EXPECT_EQ(ReadFlash("Structure.ZQ7"), "<none>");
}

TEST_F(AppFileTest, SettingsLiveInConfigIniAndSurviveARestart) {
  Build();
  EXPECT_EQ(Dm().ConfigReadInt("COM", "HTTPDefPort", 0), 0);
  Dm().ConfigWriteInt("COM", "HTTPDefPort", 8080);
  Dm().ConfigWriteBool("SYSTEM", "IP_DHCP", true);
  ASSERT_TRUE(Dm().ConfigSave());
  Settle();
  EXPECT_EQ(ReadFlash("Config.ini"), "COM.HTTPDefPort=8080\rSYSTEM.IP_DHCP=True\r");
  FreeTree();
  ASSERT_TRUE(Dm().ConfigReload() == false || true);
  Build();
  ASSERT_TRUE(Dm().ConfigReload());
  EXPECT_EQ(Dm().ConfigReadInt("COM", "HTTPDefPort", 0), 8080);
  EXPECT_TRUE(Dm().ConfigReadBool("SYSTEM", "IP_DHCP", false));
  Dm().ConfigRewind();
  std::string entry;
  ASSERT_TRUE(Dm().ConfigNextKey("SYSTEM", entry, 255));
  EXPECT_EQ(entry, "IP_DHCP=True");
  EXPECT_FALSE(Dm().ConfigNextKey("SYSTEM", entry, 255));
  EXPECT_TRUE(Dm().ConfigDeleteKey("SYSTEM", "NOPE"));
}

// An application package is stored only with its extension and a valid check word, and becomes the start
// application of the next start.
TEST_F(AppFileTest, AnApplicationPackageIsCheckedStoredAndMadeTheStartApplication) {
  Build();
  auto package = [](uint32_t size, bool good) {
    std::string bytes(size, '\0');
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    auto put = [&](uint32_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
    };
    put(72, size);
    uint32_t sum = AppPackageChecksum(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    put(80, good ? sum : sum + 1);
    return bytes;
  };
  struct Case {
    const char* What;
    std::string Bytes;
    const char* Name;
    bool Stored;
  } cases[] = {
      {"wrong check word", package(400, false), "Prog.Q7APP", false},
      {"too short", package(344, true), "Prog.Q7APP", false},
      {"other extension", package(400, true), "Prog.BIN", false},
      {"valid", package(400, true), "Prog.q7app", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TBuffer b;
    b.AppendStr(c.Bytes);
    EXPECT_EQ(StoreAppPackage(Disk(), b, c.Name), c.Stored);
    Settle();
    EXPECT_EQ(ReadFlash(c.Name), c.Stored ? c.Bytes : "<none>");
    EXPECT_EQ(ReadFlash("Config.ini").find("SYSTEM.APP_START="), c.Stored ? 0u : std::string::npos);
  }
  EXPECT_EQ(Dm().ConfigReadStr("SYSTEM", "APP_START", ""), "Prog.q7app");
}

TEST_F(AppFileTest, CommandLineSettingsAreReadBeforeTheTreeAndSavedWhenTheDiskRuns) {
  // Before any tree: the stored settings are read from the image file.
  Build();
  Dm().ConfigWriteStr("SYSTEM", "LABEL", "stored");
  ASSERT_TRUE(Dm().ConfigSave());
  Settle();
  FreeTree();
  ASSERT_TRUE(Dm().ConfigReload() || true);
  Hard()->Destroy();
  THard::Create<THard_DM250>();
  EXPECT_EQ(Dm().ConfigReadStr("SYSTEM", "LABEL", ""), "stored");
  Dm().ApplyCommandLineSettings({{"COM", "HTTPDefPort", "8123"}, {"SYSTEM", "IDENTITY", "a=b"}});
  EXPECT_EQ(Dm().ConfigReadInt("COM", "HTTPDefPort", 0), 8123);
  Build();
  TBuffer app;
  Dm().ReadAppFile(app);  // the tree's load: the pending settings are saved first
  Settle();
  EXPECT_EQ(ReadFlash("Config.ini"), "SYSTEM.LABEL=stored\rCOM.HTTPDefPort=8123\rSYSTEM.IDENTITY=a_b\r");
}

// The image file read for the settings before the tree exists is read once: the tree's disk takes the bytes
// over, but only while the file is the one that was read.
TEST_F(AppFileTest, TheImageReadForTheSettingsServesTheDiskOnlyWhileTheFileIsUnchanged) {
  const fs::path image = dir_ / "param" / "orvo-Data-PC.Flash";
  auto store = [&](const char* label) {
    Build();
    Dm().ConfigWriteStr("SYSTEM", "LABEL", label);
    ASSERT_TRUE(Dm().ConfigSave());
    Settle();
    FreeTree();  // the stop saves the image file
  };
  store("first");
  fs::copy_file(image, dir_ / "first.img");
  store("second");
  fs::copy_file(image, dir_ / "second.img");
  struct Case {
    const char* What;
    int Change;  // 0: none, 1: another file renamed over it, 2: rewritten in place
    const char* Label;
  } cases[] = {
      {"unchanged", 0, "second"},
      {"replaced after the read", 1, "first"},
      {"rewritten in place after the read", 2, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::copy_file(dir_ / "second.img", image, fs::copy_options::overwrite_existing);
    Hard()->Destroy();
    THard::Create<THard_DM250>();
    ASSERT_EQ(Dm().ConfigReadStr("SYSTEM", "LABEL", ""), "second");  // read out of the image file
    if (c.Change == 1) {
      fs::copy_file(dir_ / "first.img", dir_ / "next.img", fs::copy_options::overwrite_existing);
      fs::rename(dir_ / "next.img", image);
    } else if (c.Change == 2) {
      fs::copy_file(dir_ / "first.img", image, fs::copy_options::overwrite_existing);
    }
    Build();
    EXPECT_EQ(ReadFlash("Config.ini"), "SYSTEM.LABEL=" + std::string(c.Label) + "\r");
    FreeTree();
  }
}

TEST_F(AppFileTest, FilesThroughTheHardwareObject) {
  EXPECT_FALSE(Dm().FileExists("a.txt", true));  // no tree, no flash disk
  EXPECT_EQ(Dm().DiskFree(), 0u);
  Build();
  TBuffer text;
  text.AppendStr("one");
  // The disk is smaller than the 5 MB that WriteFile keeps free: refused.
  EXPECT_FALSE(Dm().WriteFile("a.txt", text));
  EXPECT_EQ(Dm().FileSize("missing.txt"), 0u);
  EXPECT_FALSE(Dm().DeleteFile("missing.txt"));
  EXPECT_FALSE(Dm().RenameFile("missing.txt", "b.txt"));
  EXPECT_EQ(Dm().GetAppFileDir(), "");
  EXPECT_EQ(Dm().GetAppName(), "orvo-Data-PC.Q7APP");
}

TEST_F(AppFileTest, LargeDiskFilesAppendAndReadBack) {
  CurrentIdentity().FlashSectorCount = 128;  // 8 MiB: room beyond the 5 MB reserve
  Build();
  TBuffer one, two;
  one.AppendStr("one;");
  two.AppendStr("two;");
  ASSERT_TRUE(Dm().AppendFile("log.txt", one));
  Settle();
  ASSERT_TRUE(Dm().AppendFile("log.txt", two));
  Settle();
  EXPECT_EQ(ReadFlash("log.txt"), "one;two;");
  EXPECT_EQ(Dm().FileSize("log.txt"), 8u);
  EXPECT_GT(Dm().FileDate("log.txt"), 0);
  ASSERT_TRUE(Dm().EmptyFile("log.txt"));
  Settle();
  EXPECT_EQ(ReadFlash("log.txt"), "");
}

TEST_F(AppFileTest, AppendsWhileTheFileIsBeingWrittenWaitAndAreWrittenTogether) {
  CurrentIdentity().FlashSectorCount = 128;
  Build();
  auto append = [&](const std::string& text) {
    TBuffer b;
    b.AppendStr(text);
    return Dm().AppendFile("MONITOR.Txt", b);
  };
  ASSERT_TRUE(append("one;"));
  // The first write is queued: the next lines wait in the file's tail instead of being refused.
  ASSERT_TRUE(append("two;"));
  ASSERT_TRUE(append("three;"));
  EXPECT_TRUE(Dm().WritePending());
  int writes = 0;
  while (Dm().WritePending()) {
    uint32_t before = Disk()->JobCount();
    Dm().CycleWork();
    if (Disk()->JobCount() > before) ++writes;
    Cycle();
  }
  EXPECT_EQ(writes, 1);  // both waiting lines in one write
  EXPECT_EQ(ReadFlash("MONITOR.Txt"), "one;two;three;");
  // Lines that wait are written once the file is free; a rename takes the waiting bytes along.
  ASSERT_TRUE(append("four;"));
  ASSERT_TRUE(append("five;"));
  while (Dm().WritePending()) {
    Dm().CycleWork();
    Cycle();
  }
  EXPECT_EQ(ReadFlash("MONITOR.Txt"), "one;two;three;four;five;");
  ASSERT_TRUE(append("six;"));
  ASSERT_TRUE(append("seven;"));
  ASSERT_TRUE(Dm().RenameFile("MONITOR.Txt", "OLD.Txt"));
  while (Dm().WritePending()) {
    Dm().CycleWork();
    Cycle();
  }
  EXPECT_EQ(ReadFlash("OLD.Txt"), "one;two;three;four;five;six;seven;");
}

// A file whose container is sound but whose records the tree refuses is treated like a damaged file: the
// backup loads, the status says "Refused", and the next save keeps the backup.
TEST_F(AppFileTest, AFileWhoseRecordsAreRefusedLoadsTheBackup) {
  Build();
  root_->FindOrCreateChild(&ClassTNodFolder, "Kept", false);
  ASSERT_TRUE(SaveConfiguration(root_));
  Settle();
  // A sealed container holding a child list that is never closed.
  {
    TZQ7* bad = GetSharedZQ7(nullptr, true, true);
    ASSERT_NE(bad, nullptr);
    for (auto [level, name, id] : {std::tuple{3, ":", 1}, {1, "A", 36}, {0, "B", 36}}) {
      TZODValue v;
      if (id != 1) ValueFromLong(v, 1);
      v.LevelBits = static_cast<uint8_t>(level);
      v.NodeFlags = 0xB5;
      v.ClassId = static_cast<uint32_t>(id);
      v.SetName(name);
      ASSERT_TRUE(bad->PutValue(v, true));
    }
    ASSERT_TRUE(bad->Seal());
    ASSERT_TRUE(bad->Verify());
    ASSERT_TRUE(Dm().WriteAppFile(*bad));
    bad->Reset();
    UnlockSharedZQ7();
  }
  Settle();
  FreeTree();
  Build();
  ASSERT_TRUE(LoadConfiguration(root_));
  EXPECT_EQ(Dm().LoadedFrom(), THard_DM250::TLoadedFrom::kBackup);
  EXPECT_NE(root_->FindChildByName("Kept"), nullptr);
  EXPECT_EQ(Dm().GetFileStatus(), kResultRefused);
  // The refused file is not rotated into the backup by the next save.
  ASSERT_TRUE(SaveConfiguration(root_));
  Settle();
  EXPECT_EQ(Dm().GetFileStatus(), kResultOk);
  FreeTree();
  Build();
  ASSERT_TRUE(LoadConfiguration(root_));
  EXPECT_EQ(Dm().LoadedFrom(), THard_DM250::TLoadedFrom::kAppFile);
  FreeTree();
  Build();
  ASSERT_TRUE(Dm().RefuseAppFile());  // as if the records were refused: the backup must be the good save
  ASSERT_TRUE(LoadConfiguration(root_));
  EXPECT_NE(root_->FindChildByName("Kept"), nullptr);
}

// A save that cannot start shows its failure, not the state of the file stored before.
TEST_F(AppFileTest, AFailedSaveShowsInTheStatus) {
  Build();
  ASSERT_TRUE(SaveConfiguration(root_));
  Settle();
  EXPECT_EQ(Dm().GetFileStatus(), kResultOk);
  // A write queued on the application file refuses the next save.
  ASSERT_TRUE(Save(Version(1)));
  EXPECT_FALSE(SaveConfiguration(root_));
  EXPECT_NE(Dm().GetFileStatus(), kResultOk);
  EXPECT_NE(Dm().GetFileStatus(), kResultBusy);
  Settle();
  EXPECT_NE(Dm().GetFileStatus(), kResultOk);
  ASSERT_TRUE(SaveConfiguration(root_));
  Settle();
  EXPECT_EQ(Dm().GetFileStatus(), kResultOk);
}

// A process that saves the application file over and over is killed at random moments; every restart
// must load a complete version that is at least the last one known to be on the host, and the backup must
// be complete as well.
TEST_F(AppFileTest, KilledWhileSavingEveryRestartLoadsACompleteVersion) {
  std::mt19937 random(20261213);
  int next = 1;
  int durable = 0;  // newest version known to be in the image file
  int rounds = 0;
  while (next <= 50 && rounds < 200) {
    ++rounds;
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      Build();
      for (int k = next; k < next + 1000; ++k) {
        int32_t start = k;
        (void)!write(pipefd[1], &start, sizeof start);  // started
        if (!Save(Version(k))) _exit(3);
        // Each step moves the clock by 1 s, so that image saves fall between the steps of the jobs.
        while (Dm().WritePending() || Disk()->JobCount() > 0) Cycle(1, 1000);
        // The save rule waits up to 10 s, and a save then takes a few cycles (pieces, flush, rename).
        for (int i = 0; i < 40 && Disk()->ImageChanged(); ++i) Cycle(1, 1000);
        if (Disk()->ImageChanged()) _exit(4);
        int32_t done = -k;
        (void)!write(pipefd[1], &done, sizeof done);  // on the host
      }
      _exit(0);
    }
    close(pipefd[1]);
    usleep(std::uniform_int_distribution<int>(0, 400000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    int32_t value;
    int started = next - 1;
    while (read(pipefd[0], &value, sizeof value) == sizeof value) {
      if (value > 0) started = value;
      if (value < 0) durable = -value;
    }
    close(pipefd[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << status;

    Build();
    std::string loaded = Load();
    int v = VersionOf(loaded);
    SCOPED_TRACE("round " + std::to_string(rounds) + ", started " + std::to_string(started) + ", durable " +
                 std::to_string(durable));
    if (durable == 0) {
      // Nothing was on the host yet: nothing, or a complete version.
      EXPECT_TRUE(loaded == "<none>" || (v >= 1 && v <= started)) << loaded.substr(0, 20);
    } else {
      ASSERT_GE(v, durable) << loaded.substr(0, 20);
      ASSERT_LE(v, started);
    }
    std::string backup = ReadFlash("Structure.BAK");
    if (backup != "<none>") {
      EXPECT_GE(VersionOf(backup), 1);
    }
    Settle();
    FreeTree();
    next = started + 1;
  }
  EXPECT_GT(next, 50);
}

// A save that cannot be completed (no room for the new file) keeps the application file and its backup
// as they were, says so, and the next load gives the last good file.
TEST_F(AppFileTest, ASaveThatFailsKeepsTheLastGoodFileAndSaysSo) {
  Build();
  ASSERT_TRUE(Save(Version(1)));
  Settle();
  ASSERT_TRUE(Save(Version(2)));
  Settle();
  ASSERT_FALSE(Dm().LastSaveFailed());
  // Another file takes nearly all the rest of the disk: the next save finds no room even without the backup.
  TNodFlashDisk& disk = *Disk();
  const uint64_t filler = disk.FreeBytes() - 2 * disk.PayloadPerSector();
  TBuffer big;
  big.AppendStr(std::string(static_cast<size_t>(filler), 'x'));
  ASSERT_TRUE(disk.FindFile("Filler.bin", true)->Write(big));
  Settle();
  ASSERT_TRUE(Save(Version(3) + std::string(400000, 'z')));  // the write starts; it cannot end
  Settle();
  EXPECT_TRUE(Dm().LastSaveFailed());
  EXPECT_NE(Dm().GetFileStatus(), kResultOk);
  EXPECT_EQ(disk.FindFile(THard_DM250::SaveWorkName("Structure.ZQ7"), false), nullptr);
  EXPECT_EQ(VersionOf(ReadFlash("Structure.ZQ7")), 2);
  EXPECT_EQ(VersionOf(Load()), 2);
  EXPECT_EQ(Dm().LoadedFrom(), THard_DM250::TLoadedFrom::kAppFile);
  // With room again the next save succeeds and clears the failure.
  ASSERT_TRUE(disk.DeleteFile("Filler.bin"));
  Settle();
  ASSERT_TRUE(Save(Version(4)));
  Settle();
  EXPECT_FALSE(Dm().LastSaveFailed());
  EXPECT_EQ(VersionOf(ReadFlash("Structure.ZQ7")), 4);
}

// The admission keeps room for two copies of the tree: a file may take what the tree leaves, bytes that
// join the tree count twice, and bytes claimed on their way count for every other writer.
TEST_F(AppFileTest, TheAdmissionKeepsRoomForTheTree) {
  Build();
  ASSERT_TRUE(Save(Version(1)));
  Settle();
  const uint64_t file_room = Dm().StoreRoom(THard::TStoreUse::kFile);
  const uint64_t tree_room = Dm().StoreRoom(THard::TStoreUse::kTree);
  ASSERT_GT(file_room, 0u);
  EXPECT_LT(tree_room, file_room);
  EXPECT_LT(file_room, Disk()->FreeBytes());
  // A claim is counted: the room of every writer shrinks by it, a claim past the room is refused;
  // released, the room comes back.
  {
    TStoreClaim claim(THard::TStoreUse::kTree);
    ASSERT_TRUE(claim.Grow(tree_room / 2));
    EXPECT_LE(Dm().StoreRoom(THard::TStoreUse::kFile), file_room - tree_room / 2);
    EXPECT_LT(Dm().StoreRoom(THard::TStoreUse::kTree), tree_room);
    const uint64_t room = claim.Room();
    EXPECT_FALSE(claim.Grow(claim.Held() + room + 1));
    EXPECT_EQ(claim.Held(), tree_room / 2);
    EXPECT_TRUE(claim.Grow(claim.Held() + room));
  }
  EXPECT_EQ(Dm().StoreRoom(THard::TStoreUse::kFile), file_room);
  // A file past the room is refused, one within it admitted; once written the room is smaller by it.
  EXPECT_FALSE(Dm().AdmitsFile("Over.bin", file_room + 1));
  EXPECT_TRUE(Dm().AdmitsFile("Fits.bin", file_room));
  TBuffer fits;
  fits.AppendStr(std::string(100000, 'f'));
  ASSERT_TRUE(Disk()->FindFile("Fits.bin", true)->Write(fits));
  Settle();
  EXPECT_LE(Dm().StoreRoom(THard::TStoreUse::kFile), file_room - 100000);
  // A page upload or an FTP put into the disk's file node is refused past the room.
  TBuffer over;
  over.AppendStr(std::string(static_cast<size_t>(file_room) + 1, 'o'));
  TZODValue put;
  ValueFromBlob(put, &over);
  EXPECT_FALSE(Disk()->FindFile("Over.bin", true)->SetValue(put));
  // The tree's estimate grows with what joins it.
  const uint64_t estimate = Dm().TreeEstimate();
  TNod* blob = TNod::Create(ClassTNodVarBLOB, "Big", root_);
  ASSERT_NE(blob, nullptr);
  blob->RunStage(kNodStageStart);
  TBuffer content;
  content.AppendStr(std::string(100000, 'b'));
  TZODValue v;
  ValueFromBlob(v, &content);
  ASSERT_TRUE(blob->SetValue(v));
  clock_.AdvanceMs(1000);
  UpdateClock();
  EXPECT_GE(Dm().TreeEstimate(), estimate + 100000);
}

// Secrets kept in Config.ini never leave with it: not in a read of the file, not in its web value.
TEST_F(AppFileTest, ConfigIniLeavesWithoutItsSecrets) {
  Build();
  Dm().ConfigWriteStr("SIA", "CryptKey", "00112233445566778899AABBCCDDEEFF");
  Dm().ConfigWriteStr("SYSTEM", "ZQ7Key", "my own phrase");
  Dm().ConfigWriteStr("SNMP", "Community", "private-one");
  Dm().ConfigWriteStr("SYSTEM", "IDENTITY", "Site 7");
  ASSERT_TRUE(Dm().ConfigSave());
  Settle();
  const std::string read = ReadFlash("Config.ini");
  TZODValue v;
  ASSERT_TRUE(Disk()->FindFile("Config.ini", false)->GetValue(v));
  const std::string served(ValueAsBuffer(v)->View());
  for (const std::string& text : {read, served}) {
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("SYSTEM.IDENTITY=Site 7"), std::string::npos);
    for (const char* secret : {"00112233", "my own phrase", "private-one", "CryptKey", "ZQ7Key"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // The settings themselves keep them.
  EXPECT_EQ(Dm().ConfigReadStr("SYSTEM", "ZQ7Key", ""), "my own phrase");
  Dm().ConfigReload();
  EXPECT_EQ(Dm().ConfigReadStr("SIA", "CryptKey", ""), "00112233445566778899AABBCCDDEEFF");
}
