// The PC hardware object on the host file system.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "shell/host/options.h"
#include "shell/pc/hard_win.h"

namespace fs = std::filesystem;

namespace {

// Runs the PC hardware object through its public calls against a real folder made afresh under
// /tmp for each fixture test. The fixture sets the program options before it creates the global
// object, because the object opens its files from them, and takes things down with the object
// first, then the options, then the folder. The tests compare the object's answers with what was
// written or lies on disk. The last test stands outside the fixture because it needs a folder that
// cannot be opened.
class HardWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable and cannot be a
    // pointer to a literal.
    char tmpl[] = "/tmp/orvo-hard-XXXXXX";
    base = mkdtemp(tmpl);
    TProgramOptions o;
    o.dataDir = (base / "data").string();
    SetProgramOptions(o);
    THard::Create<THard_Win>();
    hard = HardWin();
    ASSERT_NE(hard, nullptr);
    ASSERT_TRUE(hard->FilesReady()) << hard->OpenError();
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so the object may not exist here.
    if (Hard()) Hard()->Destroy();
    SetProgramOptions(TProgramOptions());
    fs::remove_all(base);
  }
  // Rewinds the buffer first; a failed read ends the loop too, so a cut last entry cannot make it
  // spin.
  static std::vector<std::string> PStrings(TBuffer& b) {
    std::vector<std::string> out;
    b.Seek(0);
    std::string s;
    while (b.Position() < b.Size() && b.ReadPStr(s, 255)) out.push_back(s);
    return out;
  }
  fs::path base;
  THard_Win* hard = nullptr;
};

TEST_F(HardWinTest, FoldersAndFiles) {
  EXPECT_EQ(hard->GetAppDir(), fs::canonical(base / "data").string() + "/");
  EXPECT_EQ(hard->GetParamDir(), hard->GetAppDir() + "param/");
  EXPECT_EQ(hard->GetDataDir(), hard->GetParamDir());
  EXPECT_TRUE(hard->StorageReady());
  EXPECT_FALSE(hard->GetAppName().empty());
  EXPECT_LE(hard->GetAppName().size(), 63u);

  TBuffer b;
  b.AppendStr("hello");
  ASSERT_TRUE(hard->WriteFile("param\\a.txt", b));
  TBuffer r;
  // The old bytes prove that ReadFile replaces the buffer instead of appending to it.
  r.AppendStr("old content");
  ASSERT_TRUE(hard->ReadFile(hard->GetParamDir() + "a.txt", r));
  EXPECT_EQ(r.Position(), 0u);
  std::string s;
  r.GetAsStr(s);
  EXPECT_EQ(s, "hello");
  EXPECT_FALSE(hard->ReadFile("../a.txt", r));
  // A refused read leaves the buffer empty, so the earlier "hello" cannot pass for its result.
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_TRUE(hard->AppendFile("param/a.txt", b));
  EXPECT_EQ(hard->FileSize("param/a.txt"), 10u);
  EXPECT_TRUE(hard->CopyFile("param/a.txt", "b.txt", false));
  EXPECT_EQ(hard->FileSize("b.txt"), 10u);

  TBuffer list;
  hard->ListDirectory("param\\", list, true, false, "A.TXT");
  EXPECT_EQ(PStrings(list), (std::vector<std::string>{"param/a.txt"}));
}

TEST_F(HardWinTest, ProfileSettingsAndEnumeration) {
  EXPECT_EQ(hard->ConfigReadInt("S", "N", 42), 42);
  EXPECT_TRUE(hard->ConfigReadBool("S", "B", true));
  EXPECT_EQ(hard->ConfigReadStr("S", "T", "def"), "def");
  hard->ConfigWriteInt("S", "A", 1);
  hard->ConfigWriteInt("S", "B", 2);
  hard->ConfigWriteBool("S2", "On", true);
  hard->ConfigWriteStr("S2", "Long", std::string(300, 'x'));
  EXPECT_EQ(hard->ConfigReadInt("s", "a", 0), 1);
  EXPECT_TRUE(hard->ConfigReadBool("S2", "On", false));
  // 300 characters were written; a read gives back at most 255.
  EXPECT_EQ(hard->ConfigReadStr("S2", "Long", "").size(), 255u);

  hard->ConfigRewind();
  std::string entry;
  // The object keeps the position between calls, so entries come one by one until ConfigRewind
  // starts over.
  ASSERT_TRUE(hard->ConfigNextKey("S", entry, 255));
  EXPECT_EQ(entry, "A=1");
  ASSERT_TRUE(hard->ConfigNextKey("S", entry, 255));
  EXPECT_EQ(entry, "B=2");
  EXPECT_FALSE(hard->ConfigNextKey("S", entry, 255));
  EXPECT_FALSE(hard->ConfigNextKey("S", entry, 255));  // over until the next rewind
  hard->ConfigRewind();
  // The limit counts the whole "key=value" text: "A=1" cut to 2 characters is "A=".
  ASSERT_TRUE(hard->ConfigNextKey("S", entry, 2));
  EXPECT_EQ(entry, "A=");

  EXPECT_TRUE(hard->ConfigDeleteKey("S", "A"));
  EXPECT_TRUE(hard->ConfigDeleteKey("S", "A"));  // a missing key is no failure
  EXPECT_EQ(hard->ConfigReadInt("S", "A", -1), -1);
  std::ifstream in(base / "data/param/orvo-Data-PC.INI", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[S]\r\nB=2\r\n"), std::string::npos) << text;
}

TEST_F(HardWinTest, RestartRequestsARebuild) {
  SetKernelRunning();
  hard->Restart();
  EXPECT_EQ(KernelRunState(), kKernelNotRunning);
}

TEST_F(HardWinTest, DebugLogWritesIntoParam) {
  // A line logged before DebugLogStart must not produce a file; only one file is expected below.
  hard->DebugLogLine("before", "start", 0);
  hard->DebugLogFlush(true);
  hard->DebugLogStart();
  hard->DebugLogLine("one", "two", 0);
  hard->DebugLogFlush(true);
  std::vector<std::string> logs;
  for (auto& e : fs::directory_iterator(base / "data/param"))
    if (e.path().filename().string().find("_DebugMonitor.txt") != std::string::npos)
      logs.push_back(e.path().filename().string());
  ASSERT_EQ(logs.size(), 1u);
  // The 18 characters are a stamp such as 20240131120001.500: 14 digits, a dot and 3 digits of
  // milliseconds.
  EXPECT_EQ(logs[0].size(), 18 + std::string("_DebugMonitor.txt").size());
}

TEST(HardWinOpen, UnusableFolderIsReported) {
  TProgramOptions o;
  // Nothing can be created under /proc, not even by root.
  o.dataDir = "/proc/orvo-none";
  SetProgramOptions(o);
  THard::Create<THard_Win>();
  ASSERT_NE(HardWin(), nullptr);
  EXPECT_FALSE(HardWin()->FilesReady());
  EXPECT_FALSE(HardWin()->OpenError().empty());
  EXPECT_EQ(HardWin()->Profile(), nullptr);
  Hard()->Destroy();
  SetProgramOptions(TProgramOptions());
}

}  // namespace
