// The hardware abstraction: safe defaults, creation, the hardware tick with its statistics reset and the
// delayed restart, and the file-name and file helpers built on the virtual operations.
#include "kernel/hard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "testing/clock_fixture.h"

namespace {

// A platform that records what the helpers ask of it and keeps files in memory.
class TRecordingHard : public THard {
 public:
  void Init() override { Calls.push_back("Init"); }
  void Done() override { Calls.push_back("Done"); }
  // The answer false does not stop creation, which calls this with mode 0.
  bool SetMode(uint8_t mode) override {
    Calls.push_back("SetMode" + std::to_string(mode));
    return false;
  }
  void Restart() override { ++Restarts; }
  void CycleWork() override { ++CycleWorkCalls; }
  // A missing file leaves the buffer untouched. For a known one the buffer is cleared first, so
  // the content replaces what was there and is not added to it.
  bool ReadFile(const std::string& name, TBuffer& buffer) override {
    auto it = Files.find(name);
    if (it == Files.end()) return false;
    buffer.Clear();
    return buffer.AppendStr(it->second);
  }
  bool WriteFile(const std::string& name, TBuffer& buffer) override {
    Calls.push_back("WriteFile " + name);
    Files[name] = std::string(buffer.View());
    return true;
  }
  bool AppendFile(const std::string& name, TBuffer& buffer) override {
    Calls.push_back("AppendFile " + name);
    // The map creates an empty entry for an unknown name, so appending to a missing file creates
    // it.
    Files[name] += std::string(buffer.View());
    return true;
  }
  // Lets a test move the statistics away from their reset values.
  void SpoilStats() {
    // A total of 50 lies below the 100 bytes that the percentage needs, and a disk size of 0 would
    // otherwise be a divisor.
    mem_total_ = 50;
    mem_free_ = 7;
    disk_size_ = 0;
    disk_free_ = 0;
  }

  std::vector<std::string> Calls;
  std::map<std::string, std::string> Files;
  int Restarts = 0;
  int CycleWorkCalls = 0;
};

// Fixture that removes the hardware object a test leaves behind. Just one may exist at a time, so
// a leftover would make the next test's Create throw. It goes before the base fixture is torn
// down.
class THardTest : public ManualClockTest {
 protected:
  void TearDown() override {
    if (Hard() != nullptr) Hard()->Destroy();
    ManualClockTest::TearDown();
  }
  // The downcast holds because Create is asked for exactly this type. The object is owned through
  // the global, so tests keep a reference and do not delete it.
  TRecordingHard& Make() { return *static_cast<TRecordingHard*>(THard::Create<TRecordingHard>()); }
  // Advances the clock to the next whole second of uptime and runs one hardware tick.
  void TickSeconds(int seconds) {
    // One second is 100 steps of 10 ms, with a hardware tick after each step, so CycleWork runs
    // 100 times per second.
    for (int i = 0; i < seconds * 100; ++i) {
      Tick(10);
      Hard()->Tick();
    }
  }
};

// Overrides nothing, so calls on it reach the base class answers.
class TBareHard : public THard {};

TEST_F(THardTest, BaseClassAnswersSafeDefaultsWhateverTheDefaultArgument) {
  THard& hard = *THard::Create<TBareHard>();
  TBuffer buffer;
  // The defaults passed here (true, 8080 and "default") are chosen to differ from the expected
  // answers, which shows that the base class ignores them.
  EXPECT_FALSE(hard.ConfigReadBool("COM", "X", true));
  EXPECT_EQ(hard.ConfigReadInt("COM", "HTTPDefPort", 8080), 0);
  EXPECT_EQ(hard.ConfigReadStr("COM", "Name", "default"), "");
  std::string entry = "untouched";
  hard.ConfigRewind();
  EXPECT_FALSE(hard.ConfigNextKey("COM", entry, 255));
  EXPECT_FALSE(hard.ConfigDeleteKey("COM", "X"));
  EXPECT_FALSE(hard.ConfigSave());
  EXPECT_FALSE(hard.ConfigReload());
  EXPECT_FALSE(hard.ReadAppFile(buffer));
  EXPECT_FALSE(hard.WriteAppFile(buffer));
  EXPECT_FALSE(hard.StorageReady());
  EXPECT_FALSE(hard.WritePending());
  EXPECT_EQ(hard.DiskFree(), 0u);
  EXPECT_FALSE(hard.FileExists("a.txt", true));
  EXPECT_EQ(hard.FileSize("a.txt"), 0u);
  EXPECT_FALSE(hard.WriteFile("a.txt", buffer));
  EXPECT_FALSE(hard.AppendFile("a.txt", buffer));
  EXPECT_FALSE(hard.ReadFile("a.txt", buffer));
  EXPECT_FALSE(hard.RenameFile("a.txt", "b.txt"));
  EXPECT_FALSE(hard.EmptyFile("a.txt"));
  EXPECT_FALSE(hard.DeleteFile("a.txt"));
  EXPECT_EQ(hard.FileDate("a.txt"), 0);
  EXPECT_FALSE(hard.DirectoryExists("param"));
  EXPECT_FALSE(hard.MakeDirectories("param"));
  EXPECT_FALSE(hard.DeleteDirectory("param"));
  EXPECT_EQ(hard.GetAppDir(), "");
  EXPECT_EQ(hard.GetDataDir(), "");
  EXPECT_EQ(hard.GetParamDir(), "");
  EXPECT_EQ(hard.GetAuxDir(), "");
  EXPECT_EQ(hard.GetAppName(), "");
  EXPECT_EQ(hard.GetAppFileDir(), "");
  EXPECT_FALSE(hard.SetMode(1));
  // The file helpers report the failure of the operations they are built on.
  EXPECT_FALSE(hard.CopyFile("a.txt", "b.txt", false));
  EXPECT_FALSE(hard.AppendTextToFile("a.txt", "x"));
  // The application-file status starts at 0 and is what the base GetFileStatus answers.
  EXPECT_EQ(hard.GetFileStatus(), 0);
  hard.SetFileStatus(7);
  EXPECT_EQ(hard.GetFileStatus(), 7);
}

TEST_F(THardTest, CreationInitialisesInOrderAndDestructionClearsTheGlobal) {
  SiteSettings().Identity = "Station";
  SiteSettings().Url = "http://x";
  SiteSettings().Label = "kept";
  TRecordingHard& hard = Make();
  EXPECT_EQ(Hard(), &hard);
  EXPECT_EQ(hard.LocateState(), 4);
  // Init comes before the first SetMode, so a platform can rely on its own set-up when the mode
  // arrives.
  EXPECT_EQ(hard.Calls, (std::vector<std::string>{"Init", "SetMode0"}));
  EXPECT_EQ(hard.MemTotal(), 1000000u);
  EXPECT_EQ(hard.DiskFreeFigure(), 10000000u);
  EXPECT_EQ(hard.FilesFree(), 10000u);
  // The kernel counters were reset: site identity and URL prefix emptied, the rest left alone.
  EXPECT_EQ(SiteSettings().Identity, "");
  EXPECT_EQ(SiteSettings().Url, "");
  EXPECT_EQ(SiteSettings().Label, "kept");
  // Site settings are global and creation does not reset the label, so it is cleared by hand to
  // keep it out of later tests.
  SiteSettings().Label.clear();
  // Only one hardware object lives at a time.
  EXPECT_THROW(THard::Create<TBareHard>(), EKernelFault);
  // The refused second creation must leave the first object in place.
  EXPECT_EQ(Hard(), &hard);

  hard.Destroy();
  EXPECT_EQ(Hard(), nullptr);
}

TEST_F(THardTest, TickRunsCycleWorkAndResetsStatisticsEveryTenSeconds) {
  TRecordingHard& hard = Make();
  hard.SpoilStats();
  EXPECT_EQ(hard.StatPercent(), 0);  // a total below 100 bytes gives 0
  EXPECT_EQ(hard.DiskFreePercent(), 0);
  hard.Tick();  // the deadline starts at 0: the first tick resets
  EXPECT_EQ(hard.CycleWorkCalls, 1);
  EXPECT_EQ(hard.StatPercent(), 100);
  EXPECT_EQ(hard.DiskFreePercent(), 100);
  // The first tick has set the next reset ten seconds ahead, so these values must survive nine
  // seconds and be gone after the tenth.
  hard.SpoilStats();
  TickSeconds(9);
  EXPECT_EQ(hard.MemTotal(), 50u) << "reset before ten seconds";
  TickSeconds(1);
  EXPECT_EQ(hard.MemTotal(), 1000000u);
  // One direct tick plus ten seconds of 100 ticks. CycleWork runs on each tick, whether or not the
  // statistics are reset.
  EXPECT_EQ(hard.CycleWorkCalls, 1 + 1000);
}

TEST_F(THardTest, RestartInZeroFiresOnceWhenTheUptimeHasPassedIt) {
  TRecordingHard& hard = Make();
  TickSeconds(3);  // uptime 3
  ASSERT_EQ(GetUptime(), 3);
  // The deadline is the current uptime plus the delay, here 3 + 0 = 3, and the restart needs an
  // uptime strictly above it. Even a delay of 0 therefore waits for the next whole second.
  hard.RestartIn(0);
  EXPECT_EQ(hard.RestartDeadline(), 3);
  hard.Tick();
  EXPECT_EQ(hard.Restarts, 0) << "uptime not yet above the deadline";
  // Ticks of 10 ms until the uptime moves to 4: exactly that tick restarts.
  int ticks = 0;
  // The limit of 200 ticks, two seconds, ends the loop if the restart does not come, so a failure
  // shows up in the checks below and not as a hang.
  while (hard.Restarts == 0 && ticks < 200) {
    Tick(10);
    hard.Tick();
    ++ticks;
  }
  EXPECT_EQ(hard.Restarts, 1);
  EXPECT_EQ(GetUptime(), 4);
  // A deadline of 0 means nothing is pending; resetting it is what keeps the restart from firing
  // again.
  EXPECT_EQ(hard.RestartDeadline(), 0);
  TickSeconds(5);
  EXPECT_EQ(hard.Restarts, 1) << "fires once";
}

TEST_F(THardTest, RestartInAgainMovesTheDeadlineAndZeroAtUptimeZeroSchedulesNothing) {
  TRecordingHard& hard = Make();
  ASSERT_EQ(GetUptime(), 0);
  // Uptime 0 plus delay 0 equals the value that stands for no deadline, so this call has no
  // effect.
  hard.RestartIn(0);  // deadline 0: nothing pending
  TickSeconds(3);
  EXPECT_EQ(hard.Restarts, 0);

  hard.RestartIn(2);  // deadline 5
  TickSeconds(1);
  // A second call replaces the first deadline: at uptime 4 the new one is 4 + 5 = 9, and the old
  // deadline 5 passes without a restart.
  hard.RestartIn(5);  // moved to 9
  TickSeconds(5);     // uptime 9
  EXPECT_EQ(hard.Restarts, 0);
  TickSeconds(1);  // uptime 10 > 9
  EXPECT_EQ(hard.Restarts, 1);
}

TEST_F(THardTest, FileNameHelpers) {
  struct Case {
    const char* Name;
    const char* Ext;
    const char* Stripped;
    const char* Bak;
    const char* Dir;
  };
  // The last dot decides, so "a.b.c" has the extension "c". Both slash kinds separate directories,
  // and the directory comes back without its trailing slash. A long extension is reported as its
  // first 15 characters, but stripping removes it whole.
  const Case cases[] = {
      {"Structure.ZQ7", "ZQ7", "Structure", "Structure.BAK", ""},
      {"Config", "", "Config", "Config.BAK", ""},
      {"param\\Config.ini", "ini", "param\\Config", "param\\Config.BAK", "param"},
      {"a.b.c", "c", "a.b", "a.b.BAK", ""},
      {"web/ria/x.html", "html", "web/ria/x", "web/ria/x.BAK", "web/ria"},
      {"file.abcdefghijklmnopqrst", "abcdefghijklmno", "file", "file.BAK", ""},
  };
  THard& hard = *THard::Create<TBareHard>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(THard::ExtractFileExt(c.Name), c.Ext);
    EXPECT_EQ(THard::StripFileExt(c.Name), c.Stripped);
    EXPECT_EQ(THard::ChangeFileExt(c.Name, "BAK"), c.Bak);
    EXPECT_EQ(hard.ExtractFileDir(c.Name), c.Dir);
  }
  // A new extension is cut to 15 characters too.
  EXPECT_EQ(THard::ChangeFileExt("a.txt", "0123456789abcdefXYZ"), "a.0123456789abcde");
}

TEST_F(THardTest, FileKindOfIgnoresCaseAndGivesZeroForUnknownExtensions) {
  THard& hard = *THard::Create<TBareHard>();
  EXPECT_EQ(hard.FileKindOf("Structure.zq7"), 1);
  EXPECT_EQ(hard.FileKindOf("Structure.ZQ7"), 1);
  // An unknown extension and a missing one give the same 0, so the result cannot tell them apart.
  EXPECT_EQ(hard.FileKindOf("notes.qqq"), 0);
  EXPECT_EQ(hard.FileKindOf("noextension"), 0);
}

TEST_F(THardTest, AppendTextAndCopyFileGoThroughTheVirtualFileOperations) {
  TRecordingHard& hard = Make();
  // Creation has already logged Init and SetMode0; clearing them leaves just file operations to
  // compare.
  hard.Calls.clear();
  EXPECT_FALSE(hard.AppendTextToFile("log.txt", ""));
  EXPECT_TRUE(hard.Calls.empty()) << "an empty text touches no file";
  EXPECT_TRUE(hard.AppendTextToFile("log.txt", "ab"));
  // The explicit length 3 carries the zero byte through, so the text must be handled by length and
  // not as a C string.
  EXPECT_TRUE(hard.AppendTextToFile("log.txt", std::string("c\0d", 3)));
  EXPECT_EQ(hard.Files["log.txt"], std::string("abc\0d", 5))
      << "exactly the bytes, no terminator or line end";

  // The last argument chooses between replacing and appending. The first copy writes 5 bytes and
  // the second adds the same 5, so the target holds the source twice.
  EXPECT_TRUE(hard.CopyFile("log.txt", "copy.txt", false));
  EXPECT_TRUE(hard.CopyFile("log.txt", "copy.txt", true));
  EXPECT_EQ(hard.Files["copy.txt"], hard.Files["log.txt"] + hard.Files["log.txt"]);
  // The source is read first, so a missing source ends the copy before the target is touched.
  EXPECT_FALSE(hard.CopyFile("missing.txt", "copy2.txt", false));
  // Uses count because indexing the map would create the very entry being checked for.
  EXPECT_EQ(hard.Files.count("copy2.txt"), 0u);
  // Reads are not logged, so the list shows just the writing side: one entry for each text append
  // and one for each copy that succeeded.
  EXPECT_EQ(hard.Calls, (std::vector<std::string>{"AppendFile log.txt", "AppendFile log.txt",
                                                  "WriteFile copy.txt", "AppendFile copy.txt"}));
}

TEST_F(THardTest, DebugTextAndLocateState) {
  THard& hard = *THard::Create<TBareHard>();
  // Debug text is limited to 255 bytes and a longer one is cut, not refused.
  hard.SetDebugText(std::string(300, 'x'));
  EXPECT_EQ(hard.GetDebugText().size(), 255u);
  hard.SetLocateState(6);
  EXPECT_EQ(hard.LocateState(), 6);
}

}  // namespace
