// The built program started on an empty data folder builds the attribute folders with their default
// groups, classes and equipments, and saves them in its application file when it closes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/zod.h"
#include "kernel/zq7.h"
#include "nodes/named.h"
#include "shell/flash_disk.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// Runs the program until it logs "ready", then closes it with SIGTERM (which saves); the exit status.
int RunUntilReady(const std::vector<std::string>& args, std::string& log) {
  int p[2];
  if (pipe(p) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 2);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  std::vector<std::string> own = args;
  own.insert(own.begin(), ORVO_BINARY);
  std::vector<char*> argv;
  for (std::string& a : own) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  if (rc != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool signalled = false;
  char chunk[4096];
  for (;;) {
    if (!signalled && log.find("ready") != std::string::npos) {
      kill(pid, SIGTERM);
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd pfd = {p[0], POLLIN, 0};
    if (poll(&pfd, 1, 200) <= 0) continue;
    ssize_t n = read(p[0], chunk, sizeof chunk);
    if (n <= 0) break;
    log.append(chunk, static_cast<size_t>(n));
  }
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The records of the application file in the flash image: "name=value" in stream order.
std::vector<std::string> SavedRecords(const fs::path& image) {
  std::ifstream in(image, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TNod* top = TNod::Create(ClassTNodFolder, "Net", nullptr);
  TNodFlashDisk* disk = CreateFlashDisk(top, 5, "FlashDisk", 512, 131072, nullptr);
  std::vector<std::string> records;
  if (bytes.size() == disk->ImageSize()) std::memcpy(disk->Image(), bytes.data(), bytes.size());
  top->RunStage(kNodStageStart);
  auto zq7 = CreateZQ7(nullptr);
  if (disk->ReadFile("Structure.ZQ7", *zq7) && zq7->Open()) {
    zq7->Seek(0);
    TZODValue v;
    while (zq7->GetValue(v)) records.push_back(std::string(v.Name()) + "=" + ValueAsStr(v));
  }
  top->Destroy();
  return records;
}

// Position of the first record at or after from that equals the text; npos when none.
size_t Find(const std::vector<std::string>& records, const std::string& text, size_t from) {
  for (size_t i = from; i < records.size(); ++i)
    if (records[i] == text) return i;
  return std::string::npos;
}

}  // namespace

TEST(AttributeTree, FreshStartSavesTheDefaultGroupsClassesAndEquipments) {
  fs::path dir = fs::temp_directory_path() / ("orvo-e2e-attributes-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string log;
  ASSERT_EQ(RunUntilReady({"--data-dir", dir.string(), "--http-port", "0"}, log), 0) << log;
  std::vector<std::string> records = SavedRecords(dir / "param" / "orvo-Data-PC.Flash");
  ASSERT_FALSE(records.empty()) << log;

  // In stream order: the folder set, the group folder with its count and twenty groups (their default
  // titles; the class groups 10..19 have none), the ten classes with their colours, no equipment.
  size_t at = Find(records, "Attribute=", 0);
  ASSERT_NE(at, std::string::npos);
  const std::vector<std::string> expected = {
      "Group=20",         "G000=True",
      "Title=Groupe 0",   "G009=True",
      "Title=Groupe 9",   "G010=True",
      "Title=",           "G019=True",
      "Class=10",         "C000=False",
      "Title=Classe 0",   "ColorBegin=#FF8080",
      "ColorEnd=#80FF80", "ColorOneShot=#FFFF00",
      "C009=False",       "Title=Classe 9",
      "Equipment=0",
  };
  for (const std::string& e : expected) {
    size_t next = Find(records, e, at);
    ASSERT_NE(next, std::string::npos) << e << " after record " << at;
    at = next;
  }
  EXPECT_EQ(Find(records, "E000=True", 0), std::string::npos);
  fs::remove_all(dir);
}
