// The built program keeps its settings file and its application file on the flash disk image in its data
// folder: started with command-line settings, closed with SIGTERM (which saves), started again.
#include <fcntl.h>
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

#include "kernel/buffer.h"
#include "kernel/zq7.h"
#include "nodes/named.h"
#include "shell/flash_disk.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// Runs the program until it logs "ready", sends SIGTERM and waits for its end; the exit status and log.
int RunOnce(const std::vector<std::string>& args, std::string& log) {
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

// Reads the flash image file of a data folder with a memory-only disk of the default geometry.
class TImageReader {
 public:
  explicit TImageReader(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    top_ = TNod::Create(ClassTNodFolder, "Net", nullptr);
    disk_ = CreateFlashDisk(top_, 5, "FlashDisk", 512, 131072, nullptr);
    if (bytes_.size() == disk_->ImageSize()) std::memcpy(disk_->Image(), bytes_.data(), bytes_.size());
    top_->RunStage(kNodStageStart);
  }
  ~TImageReader() { top_->Destroy(); }
  size_t Size() const { return bytes_.size(); }
  bool Read(const std::string& name, TBuffer& out) { return disk_->ReadFile(name, out); }
  std::string Text(const std::string& name) {
    TBuffer b;
    return Read(name, b) ? std::string(b.View()) : "<none>";
  }
  // True when the file holds a sealed configuration container.
  bool ValidContainer(const std::string& name) {
    auto z = CreateZQ7(nullptr);
    return z && Read(name, *z) && z->Size() > 0 && z->Verify();
  }

 private:
  std::string bytes_;
  TNod* top_ = nullptr;
  TNodFlashDisk* disk_ = nullptr;
};

}  // namespace

TEST(FlashFiles, SettingsAndApplicationFileSurviveRestarts) {
  fs::path dir = fs::temp_directory_path() / ("orvo-e2e-flash-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::path image = dir / "param" / "orvo-Data-PC.Flash";

  std::string log1;
  ASSERT_EQ(RunOnce({"--data-dir", dir.string(), "--http-port", "8123", "--set", "SYSTEM.LABEL=a=b"}, log1),
            0)
      << log1;
  ASSERT_TRUE(fs::exists(image)) << log1;
  EXPECT_EQ(fs::file_size(image), 67108864u);
  {
    TImageReader reader(image);
    std::string config = reader.Text("Config.ini");
    EXPECT_NE(config.find("COM.HTTPDefPort=8123\r"), std::string::npos) << config;
    EXPECT_NE(config.find("SYSTEM.LABEL=a_b\r"), std::string::npos) << config;
    EXPECT_TRUE(reader.ValidContainer("Structure.ZQ7"));
    EXPECT_EQ(reader.Text("Structure.BAK"), "<none>");
  }

  std::string log2;
  ASSERT_EQ(RunOnce({"--data-dir", dir.string()}, log2), 0) << log2;
  {
    TImageReader reader(image);
    EXPECT_NE(reader.Text("Config.ini").find("COM.HTTPDefPort=8123\r"), std::string::npos);
    EXPECT_TRUE(reader.ValidContainer("Structure.ZQ7"));
    EXPECT_TRUE(reader.ValidContainer("Structure.BAK"));
  }
  EXPECT_EQ(log2.find("flash disk:"), std::string::npos) << log2;
  EXPECT_EQ(log2.find("application file:"), std::string::npos) << log2;
  fs::remove_all(dir);
}
