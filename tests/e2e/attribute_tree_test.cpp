// The built program started on an empty data folder builds the attribute folders with their default
// groups, classes and equipments, and saves them in its application file when it closes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/zod.h"
#include "kernel/zq7.h"
#include "nodes/named.h"
#include "shell/pc/flash_disk.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/program_ports.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with the arguments, its web server on a free port of 127.0.0.1, until it logs "ready",
// then closes it with SIGTERM (which saves); the exit status.
int RunUntilReady(const std::vector<std::string>& args, std::string& log) {
  TProcess run;
  const bool listening =
      StartOnFreeHttpPort(run, [&](uint16_t port) {
        std::vector<std::string> own = {ORVO_BINARY};
        own.insert(own.end(), args.begin(), args.end());
        own.insert(own.end(), {"--http-port", std::to_string(port), "--listen", "127.0.0.1"});
        return own;
      }) != 0;
  run.Signal(listening && run.WaitFor("\nready\n", 60) ? SIGTERM : SIGKILL);
  int rc = run.Wait(60);
  log = run.Output();
  return rc;
}

// The records of the application file in the flash image: "name=value" in stream order.
std::vector<std::string> SavedRecords(const fs::path& image) {
  const std::string bytes = FileBytes(image);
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
  ASSERT_EQ(RunUntilReady({"--data-dir", dir.string()}, log), 0) << log;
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
