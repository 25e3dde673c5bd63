// The PC hardware object on the host file system.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/options.h"
#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "shell/pc/hard_win.h"

namespace fs = std::filesystem;

namespace {

class HardWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/orvo-hard-XXXXXX";
    base_ = mkdtemp(tmpl);
    TProgramOptions o;
    // The test never makes "data" itself; opening the hardware object has to, as fs::canonical in
    // the first test throws on a missing path.
    o.DataDir = (base_ / "data").string();
    SetProgramOptions(o);
    THard::Create<THard_Win>();
    hard_ = HardWin();
    ASSERT_NE(hard_, nullptr);
    ASSERT_TRUE(hard_->FilesReady()) << hard_->OpenError();
  }
  void TearDown() override {
    // The object goes before its folder is removed; the check covers a SetUp that failed to create
    // it.
    if (Hard()) Hard()->Destroy();
    SetProgramOptions(TProgramOptions());
    fs::remove_all(base_);
  }
  // Reads the buffer from its start as a run of length-prefixed strings, stopping at the end or at
  // the first one that cannot be read.
  static std::vector<std::string> PStrings(TBuffer& b) {
    std::vector<std::string> out;
    b.Seek(0);
    std::string s;
    while (b.Position() < b.Size() && b.ReadPStr(s, 255)) out.push_back(s);
    return out;
  }
  fs::path base_;
  THard_Win* hard_ = nullptr;
};

TEST_F(HardWinTest, FoldersAndFiles) {
  EXPECT_EQ(hard_->GetAppDir(), fs::canonical(base_ / "data").string() + "/");
  EXPECT_EQ(hard_->GetParamDir(), hard_->GetAppDir() + "param/");
  EXPECT_EQ(hard_->GetDataDir(), hard_->GetParamDir());
  EXPECT_TRUE(hard_->StorageReady());
  EXPECT_FALSE(hard_->GetAppName().empty());
  EXPECT_LE(hard_->GetAppName().size(), 63u);

  TBuffer b;
  b.AppendStr("hello");
  // One file is reached three ways below: with a backslash, by its absolute path and with a
  // forward slash.
  ASSERT_TRUE(hard_->WriteFile("param\\a.txt", b));
  TBuffer r;
  // Old content shows that a read replaces the buffer instead of adding to it, and leaves the
  // position at 0.
  r.AppendStr("old content");
  ASSERT_TRUE(hard_->ReadFile(hard_->GetParamDir() + "a.txt", r));
  EXPECT_EQ(r.Position(), 0u);
  std::string s;
  r.GetAsStr(s);
  EXPECT_EQ(s, "hello");
  // A path climbing out of the folder is refused, and the failed read leaves the buffer empty, not
  // with its earlier "hello".
  EXPECT_FALSE(hard_->ReadFile("../a.txt", r));
  EXPECT_EQ(r.Size(), 0u);
  // "hello" is 5 bytes, so appending it once more gives the 10 checked next.
  EXPECT_TRUE(hard_->AppendFile("param/a.txt", b));
  EXPECT_EQ(hard_->FileSize("param/a.txt"), 10u);
  EXPECT_TRUE(hard_->CopyFile("param/a.txt", "b.txt", false));
  EXPECT_EQ(hard_->FileSize("b.txt"), 10u);

  TBuffer list;
  // The name filter ignores case, and entries come back with the folder in front and a forward
  // slash.
  hard_->ListDirectory("param\\", list, true, false, "A.TXT");
  EXPECT_EQ(PStrings(list), (std::vector<std::string>{"param/a.txt"}));
}

TEST_F(HardWinTest, ProfileSettingsAndEnumeration) {
  EXPECT_EQ(hard_->ConfigReadInt("S", "N", 42), 42);
  EXPECT_TRUE(hard_->ConfigReadBool("S", "B", true));
  EXPECT_EQ(hard_->ConfigReadStr("S", "T", "def"), "def");
  hard_->ConfigWriteInt("S", "A", 1);
  hard_->ConfigWriteInt("S", "B", 2);
  hard_->ConfigWriteBool("S2", "On", true);
  hard_->ConfigWriteStr("S2", "Long", std::string(300, 'x'));
  // Section and key names match in any case: "s"/"a" finds what was written as "S"/"A".
  EXPECT_EQ(hard_->ConfigReadInt("s", "a", 0), 1);
  EXPECT_TRUE(hard_->ConfigReadBool("S2", "On", false));
  // The 300 characters written come back as 255.
  EXPECT_EQ(hard_->ConfigReadStr("S2", "Long", "").size(), 255u);

  hard_->ConfigRewind();
  std::string entry;
  ASSERT_TRUE(hard_->ConfigNextKey("S", entry, 255));
  EXPECT_EQ(entry, "A=1");
  ASSERT_TRUE(hard_->ConfigNextKey("S", entry, 255));
  EXPECT_EQ(entry, "B=2");
  EXPECT_FALSE(hard_->ConfigNextKey("S", entry, 255));
  EXPECT_FALSE(hard_->ConfigNextKey("S", entry, 255));  // over until the next rewind
  hard_->ConfigRewind();
  // The last argument limits the entry's length: "A=1" cut to 2 characters is "A=".
  ASSERT_TRUE(hard_->ConfigNextKey("S", entry, 2));
  EXPECT_EQ(entry, "A=");

  EXPECT_TRUE(hard_->ConfigDeleteKey("S", "A"));
  EXPECT_TRUE(hard_->ConfigDeleteKey("S", "A"));  // a missing key is no failure
  EXPECT_EQ(hard_->ConfigReadInt("S", "A", -1), -1);
  // Opened as binary to compare the raw bytes: lines end in CR LF, and B follows the section
  // header directly because A was deleted.
  std::ifstream in(base_ / "data/param/orvo-Data-PC.INI", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[S]\r\nB=2\r\n"), std::string::npos) << text;
}

TEST_F(HardWinTest, RestartRequestsARebuild) {
  // Set to running first, so the check below proves that Restart changed the state.
  SetKernelRunning();
  hard_->Restart();
  EXPECT_EQ(KernelRunState(), kKernelNotRunning);
}

TEST_F(HardWinTest, DebugLogWritesIntoParam) {
  // This line comes before DebugLogStart and must not leave a second file: exactly one log is
  // expected at the end.
  hard_->DebugLogLine("before", "start", 0);
  hard_->DebugLogFlush(true);
  hard_->DebugLogStart();
  hard_->DebugLogLine("one", "two", 0);
  hard_->DebugLogFlush(true);
  std::vector<std::string> logs;
  for (auto& e : fs::directory_iterator(base_ / "data/param"))
    if (e.path().filename().string().find("_DebugMonitor.txt") != std::string::npos)
      logs.push_back(e.path().filename().string());
  ASSERT_EQ(logs.size(), 1u);
  // The name is 18 characters followed by the fixed suffix; only the length of the first part is
  // checked.
  EXPECT_EQ(logs[0].size(), 18 + std::string("_DebugMonitor.txt").size());
}

TEST(HardWinOpen, UnusableFolderIsReported) {
  TProgramOptions o;
  // No folder can be made under /proc, so opening fails whatever rights the test runs with. The
  // object still exists, to report the error, but has no profile.
  o.DataDir = "/proc/orvo-none";
  SetProgramOptions(o);
  THard::Create<THard_Win>();
  ASSERT_NE(HardWin(), nullptr);
  EXPECT_FALSE(HardWin()->FilesReady());
  EXPECT_FALSE(HardWin()->OpenError().empty());
  EXPECT_EQ(HardWin()->Profile(), nullptr);
  // Without the fixture, the test has to destroy the object and reset the options itself.
  Hard()->Destroy();
  SetProgramOptions(TProgramOptions());
}

}  // namespace
