// The built program keeps its settings file and its application file on the flash disk image in its data
// folder. These tests start it in a temporary folder, close it with signals (the close saves), kill it, give
// it damaged image files and a full disk, and read what it left with the program's own flash and container
// code, in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "kernel/zq7.h"
#include "nodes/named.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/variables.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/flash_journal.h"
#include "shell/tree_link.h"
#include "testing/files.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/program_ports.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr size_t kImageSize = 67108864;  // 512 sectors of 128 KiB

// True when the file holds exactly the bytes (read a piece at a time).
bool FileHolds(const fs::path& p, std::string_view bytes) {
  std::ifstream in(p, std::ios::binary);
  std::string piece(1 << 20, '\0');
  size_t at = 0;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    size_t n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    if (at + n > bytes.size() || bytes.compare(at, n, std::string_view(piece.data(), n)) != 0) return false;
    at += n;
  }
  return at == bytes.size();
}
void Spill(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class FlashFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvo-e2e-flash-XXXXXX";
    dir_ = mkdtemp(tmpl);
    data_ = dir_ / "data";
  }
  void TearDown() override {
    if (mounted_) umount2(data_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }
  fs::path Image() const { return data_ / "param" / "orvo-Data-PC.Flash"; }
  // Starts the program in `run` with `more`, its web server on a free port of 127.0.0.1 (kept in port_;
  // "ready" waits for the web server), or on the port its settings keep while own_port_ is false. A start on
  // a port that another program took first is made again on another: `prepare`, when given, runs before
  // each start, to put back what a start changes in the data folder. False when it did not start (or did not
  // listen on a free port).
  bool Start(TProcess& run, const std::vector<std::string>& more = {},
             const std::function<void()>& prepare = nullptr) {
    const auto args = [&](std::vector<std::string> port) {
      if (prepare) prepare();
      std::vector<std::string> all = {ORVO_BINARY, "--data-dir", data_.string()};
      all.insert(all.end(), more.begin(), more.end());
      all.insert(all.end(), port.begin(), port.end());
      return all;
    };
    if (!own_port_) return run.Start(args({}));
    port_ = StartOnFreeHttpPort(run, [&](uint16_t port) {
      return args({"--http-port", std::to_string(port), "--listen", "127.0.0.1"});
    });
    return port_ != 0;
  }
  // Starts the program, closes it with SIGTERM once it is ready (the close saves) and waits for its end.
  int StartAndClose(const std::vector<std::string>& more, std::string& log, double* close_seconds = nullptr,
                    const std::function<void()>& prepare = nullptr) {
    TProcess run;
    if (!Start(run, more, prepare)) {
      log = run.Output();
      return -1;
    }
    EXPECT_TRUE(run.WaitFor("\nready\n")) << run.Output();
    double t0 = Now();
    run.Signal(SIGTERM);
    int rc = run.Wait();
    if (close_seconds) *close_seconds = Now() - t0;
    log = run.Output();
    return rc;
  }
  // Replaces the application file of the image with the saved tree plus a marker folder (and a blob).
  std::string PlaceMarkedTree(const std::string& marker, size_t blob) {
    std::string placed;
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    EXPECT_TRUE(tree.Loaded());
    EXPECT_TRUE(tree.Mark(marker, blob));
    placed = tree.Sealed();
    EXPECT_FALSE(placed.empty());
    EXPECT_TRUE(image.Write("Structure.ZQ7", placed));
    image.SaveTo(Image());
    return placed;
  }

  fs::path dir_, data_;
  bool mounted_ = false;
  bool own_port_ = true;
  uint16_t port_ = 0;  // the web server's port at the last start on a free one
};

// Where a round kills the program while it saves at close, from the signal to the end of the save. The save
// writes the image to a temporary file beside it, then renames that over the image file.
enum class TImageSaveStep {
  kAtTheSignal,
  kTemporaryImageCreated,
  kTemporaryImageHalf,
  kTemporaryImageWhole,
  kImageRenamed
};

// Watches the image folder (inotify) and tells when the save at close reached a kill point; the program is
// killed as soon as it did, so it may have gone a little further. A save of the whole image writes a
// temporary image file and renames it over the image file; a save of the changed blocks writes them to a
// temporary journal, renames it to the journal, writes the blocks into the image file and removes the
// journal. The points of the two forms: the temporary file created; the image half written or the journal
// whole; the image whole or the blocks written into it; the rename or the removal of the journal.
class TImageSaveWatch {
 public:
  explicit TImageSaveWatch(const fs::path& folder)
      : folder_(folder), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE);
  }
  ~TImageSaveWatch() {
    if (fd_ >= 0) close(fd_);
  }
  TImageSaveWatch(const TImageSaveWatch&) = delete;
  TImageSaveWatch& operator=(const TImageSaveWatch&) = delete;

  // Waits until the save reached `point`; false after `seconds`.
  bool WaitFor(TImageSaveStep point, double seconds = 60) {
    const double end = Deadline(seconds);
    while (!Reached(point)) {
      const double left = end - Now();
      if (left <= 0) return false;
      struct pollfd pfd = {fd_, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      alignas(struct inotify_event) char events[4096];
      for (ssize_t n = read(fd_, events, sizeof events); n > 0; n = read(fd_, events, sizeof events)) {
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
          const std::string name = event->len > 0 ? event->name : "";
          if (name == kTemporary || name == kTemporaryJournal) temporary_seen_ = true;
          if (name == kImage && (event->mask & IN_MOVED_TO)) renamed_ = true;
          if (name == kJournal && (event->mask & IN_MOVED_TO)) journal_whole_ = true;
          if (name == kImage && (event->mask & IN_MODIFY) && journal_whole_) written_in_place_ = true;
          if (name == kJournal && (event->mask & IN_DELETE)) renamed_ = true;
          at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
      }
    }
    return true;
  }

 private:
  static constexpr const char* kTemporary = ".orvo-tmp-orvo-Data-PC.Flash";
  static constexpr const char* kImage = "orvo-Data-PC.Flash";
  static constexpr const char* kTemporaryJournal = ".orvo-tmp-orvo-Data-PC.Flash.changes";
  static constexpr const char* kJournal = "orvo-Data-PC.Flash.changes";

  bool Reached(TImageSaveStep point) const {
    std::error_code error;
    const uintmax_t written = temporary_seen_ ? fs::file_size(folder_ / kTemporary, error) : 0;
    switch (point) {
      case TImageSaveStep::kAtTheSignal:
        return true;
      case TImageSaveStep::kTemporaryImageCreated:
        return temporary_seen_ || renamed_;
      case TImageSaveStep::kTemporaryImageHalf:
        return renamed_ || journal_whole_ || (!error && written >= kImageSize / 2);
      case TImageSaveStep::kTemporaryImageWhole:
        return renamed_ || written_in_place_ || (!error && written == kImageSize);
      case TImageSaveStep::kImageRenamed:
        return renamed_;
    }
    return false;
  }

  fs::path folder_;
  int fd_;
  bool temporary_seen_ = false;
  bool renamed_ = false;
  bool journal_whole_ = false;
  bool written_in_place_ = false;
};

}  // namespace

TEST_F(FlashFiles, FirstStartCreatesTheImageAndTwoSavesLeaveTheFileAndItsBackup) {
  std::string log1;
  ASSERT_EQ(StartAndClose({"--set", "SYSTEM.LABEL=a=b"}, log1), 0) << log1;
  const std::string port = std::to_string(port_);
  ASSERT_TRUE(fs::exists(Image())) << log1;
  EXPECT_EQ(fs::file_size(Image()), kImageSize);
  std::string first;
  {
    TImage image(Image());
    std::string config = image.File("Config.ini");
    EXPECT_NE(config.find("COM.HTTPDefPort=" + port + "\r"), std::string::npos) << config;
    EXPECT_NE(config.find("SYSTEM.LABEL=a_b\r"), std::string::npos) << config;
    first = image.File("Structure.ZQ7");
    EXPECT_TRUE(TTree(first).Loaded());
    EXPECT_EQ(image.File("Structure.BAK"), "<none>");
  }

  std::string log2;
  own_port_ = false;  // the web server on the port the settings keep
  ASSERT_EQ(StartAndClose({}, log2), 0) << log2;
  own_port_ = true;
  {
    TImage image(Image());
    // The settings written from the command line survive a start without them.
    EXPECT_NE(image.File("Config.ini").find("COM.HTTPDefPort=" + port + "\r"), std::string::npos);
    TTree second(image.File("Structure.ZQ7"));
    EXPECT_TRUE(second.Loaded());
    EXPECT_NE(second.Process(), nullptr);
    EXPECT_TRUE(image.File("Structure.BAK") == first);
  }
  EXPECT_EQ(log2.find("flash disk:"), std::string::npos) << log2;
  EXPECT_EQ(log2.find("application file:"), std::string::npos) << log2;
}

// A start whose settings options the stored settings already hold, closed without saving its tree, leaves
// the image file as it was; a new value is saved.
TEST_F(FlashFiles, AStartThatRepeatsItsSettingsLeavesTheImageFileAsItWas) {
  std::string log;
  ASSERT_EQ(StartAndClose({"--set", "SYSTEM.LABEL=same"}, log), 0) << log;
  own_port_ =
      false;  // the web server on the port the settings keep: the starts below change no setting but theirs
  struct Case {
    const char* Label;
    bool Changed;
  } cases[] = {{"same", false}, {"other", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string before = FileBytes(Image());
    ASSERT_EQ(StartAndClose({"--set", std::string("SYSTEM.LABEL=") + c.Label, "--save-on-exit", "no"}, log),
              0)
        << log;
    EXPECT_EQ(FileBytes(Image()) != before, c.Changed);
  }
  own_port_ = true;
}

// The next start loads the saved tree (a folder the program knows only from the file comes back in what it
// saves); a close waits for the write of a large application file, also when a second signal asks to close
// at once.
TEST_F(FlashFiles, TheNextStartReloadsTheTreeAndTheCloseWaitsForItsWrite) {
  std::string log;
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  constexpr size_t kBlob = 3 << 20;  // about 25 sectors: the write takes over a hundred cycles
  for (int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " signal(s)");
    const std::string marker = "Marker" + std::to_string(signals);
    const std::string placed = PlaceMarkedTree(marker, kBlob);
    TProcess run;
    ASSERT_TRUE(Start(run)) << run.Output();
    ASSERT_TRUE(run.WaitFor("\nready\n")) << run.Output();
    double t0 = Now();
    run.Signal(SIGTERM);
    if (signals == 2) {
      ASSERT_TRUE(run.WaitFor("Would you like to save changes ? -> Yes")) << run.Output();
      run.Signal(SIGTERM);
    }
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    double close = Now() - t0;
    std::printf("close with a %zu-byte application file, %d signal(s): %.3f s\n", placed.size(), signals,
                close);
    TImage image(Image());
    TTree saved(image.File("Structure.ZQ7"));
    ASSERT_TRUE(saved.Loaded());
    EXPECT_TRUE(saved.Has(marker));
    EXPECT_EQ(saved.BlobSize(), kBlob);
    EXPECT_TRUE(image.File("Structure.BAK") == placed);
  }
}

// The program is killed at each step of its save at close; every start after that loads a complete
// configuration: the image file is never set aside, the application file or its backup holds the tree, and
// what the next close saves holds it too.
TEST_F(FlashFiles, KilledWhileSavingEveryStartLoadsACompleteConfiguration) {
  std::string log;
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  PlaceMarkedTree("Kept", 1 << 20);
  const struct {
    TImageSaveStep Point;
    const char* What;
  } rounds[] = {
      {TImageSaveStep::kAtTheSignal, "at the signal"},
      {TImageSaveStep::kTemporaryImageCreated, "the temporary file created"},
      {TImageSaveStep::kTemporaryImageHalf, "half of the temporary image file written, or the journal whole"},
      {TImageSaveStep::kTemporaryImageWhole, "the temporary image file whole, or the blocks in the image"},
      {TImageSaveStep::kImageRenamed,
       "the temporary image file renamed over the image file, or the journal gone"},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(std::string("killed at ") + round.What);
    TProcess run;
    ASSERT_TRUE(Start(run)) << run.Output();
    ASSERT_TRUE(run.WaitFor("\nready\n")) << run.Output();
    EXPECT_EQ(run.Output().find("flash disk:"), std::string::npos) << run.Output();
    EXPECT_EQ(run.Output().find("application file:"), std::string::npos) << run.Output();
    TImageSaveWatch watch(Image().parent_path());
    run.Signal(SIGTERM);
    EXPECT_TRUE(watch.WaitFor(round.Point));
    run.Signal(SIGKILL);
    run.Wait();
    // What the next start reads: the image completed by a journal that the cut save left, if any.
    THostFiles files;
    std::string error, report;
    ASSERT_TRUE(files.Open(data_.string(), error)) << error;
    ASSERT_TRUE(RecoverFlashImage(files, kImageSize, report)) << report;
    TImage image(Image());
    ASSERT_EQ(image.FileSize(), kImageSize);
    TTree file(image.File("Structure.ZQ7"));
    TTree backup(image.File("Structure.BAK"));
    EXPECT_TRUE((file.Loaded() && file.Has("Kept")) || (backup.Loaded() && backup.Has("Kept"))) << report;
  }
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  EXPECT_EQ(log.find("application file:"), std::string::npos) << log;
  TImage image(Image());
  TTree saved(image.File("Structure.ZQ7"));
  EXPECT_TRUE(saved.Loaded() && saved.Has("Kept"));
  for (const auto& entry : fs::directory_iterator(data_ / "param"))
    EXPECT_EQ(entry.path().filename().string().rfind(".orvo-tmp", 0), std::string::npos) << entry.path();
}

// A short, truncated or foreign image file is set aside under another name and reported; the program runs
// on with what could be used, and writes a new image file of the right size.
TEST_F(FlashFiles, BadImageFilesAreSetAsideAndReported) {
  std::string log;
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  PlaceMarkedTree("Usable", 0);
  const std::string good = FileBytes(Image());
  ASSERT_EQ(good.size(), kImageSize);
  std::string foreign(kImageSize, '\0');
  uint64_t x = 88172645463325252u;
  for (size_t i = 0; i + 8 <= foreign.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(foreign.data() + i, &x, 8);
  }
  struct Case {
    const char* What;
    std::string_view Bytes;
    const char* Why;
    bool TreeKept;
  } cases[] = {
      {"short", std::string_view(good).substr(0, 1000), "its size is 1000 bytes", false},
      {"truncated", std::string_view(good).substr(0, kImageSize / 2), "its size is 33554432 bytes", true},
      {"foreign", foreign, "do not hold flash data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Put in again for every start: a start that is made again found the file set aside.
    const auto place = [&] {
      Spill(Image(), c.Bytes);
      fs::remove(Image().string() + ".damaged-1");
    };
    ASSERT_EQ(StartAndClose({}, log, nullptr, place), 0) << log;
    const std::string port = std::to_string(port_);
    EXPECT_NE(log.find("flash disk: the image file param/orvo-Data-PC.Flash was set aside as "
                       "param/orvo-Data-PC.Flash.damaged-1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.Why), std::string::npos) << log;
    // The command line's settings still hold: the web server listens on the given port and address only.
    EXPECT_NE(log.find("HTTP listening on 127.0.0.1:" + port + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("listening on 0.0.0.0"), std::string::npos) << log;
    EXPECT_TRUE(FileHolds(Image().string() + ".damaged-1", c.Bytes));
    ASSERT_EQ(fs::file_size(Image()), kImageSize);
    TImage image(Image());
    TTree saved(image.File("Structure.ZQ7"));
    EXPECT_TRUE(saved.Loaded());
    EXPECT_EQ(saved.Has("Usable"), c.TreeKept);
    // The new image keeps the command line's settings.
    EXPECT_NE(image.File("Config.ini").find("COM.HTTPDefPort=" + port + "\r"), std::string::npos);
  }
}

// An application file whose sector chain is broken: the start reports it and loads the backup; the close
// saves the loaded tree and keeps the backup (the broken file is never rotated into it).
TEST_F(FlashFiles, ABrokenApplicationFileLoadsTheBackupWhichStays) {
  std::string log;
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  std::string backup;
  {
    TImage image(Image());
    backup = image.File("Structure.BAK");
    ASSERT_TRUE(TTree(backup).Loaded());
  }
  PlaceMarkedTree("Broken", 1 << 20);  // about nine sectors
  {
    TImage image(Image());
    ASSERT_TRUE(image.BreakChain("Structure.ZQ7", 3));
    image.SaveTo(Image());
  }
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  EXPECT_NE(log.find("application file: Structure.ZQ7 cannot be read (it is incomplete); its backup "
                     "Structure.BAK was loaded instead"),
            std::string::npos)
      << log;
  TImage image(Image());
  TTree saved(image.File("Structure.ZQ7"));
  EXPECT_TRUE(saved.Loaded());
  EXPECT_FALSE(saved.Has("Broken"));
  EXPECT_TRUE(image.File("Structure.BAK") == backup);
}

// A full disk: the save of the image at close fails, is reported, and the previous image file stays whole;
// with room again the next close saves. The disk is a small tmpfs mounted in a mount namespace of this
// test (root only); without that, a file-size limit on the program stands in for it.
TEST_F(FlashFiles, AFullDiskKeepsThePreviousImageFile) {
  fs::create_directories(data_);
  bool tmpfs = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=140m") == 0;
  mounted_ = tmpfs;
  std::printf("full disk through %s\n", tmpfs ? "a 140 MiB tmpfs" : "RLIMIT_FSIZE");
  std::string log;
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  const std::string placed = PlaceMarkedTree("BeforeFull", 0);
  const std::string before = FileBytes(Image());  // compared piece by piece below

  // Fill the disk up to 32 KiB (or forbid files above 32 KiB): less than one block of a save. Run, change
  // nothing but the save at close.
  fs::path filler = data_ / "filler";
  struct rlimit saved_limit {};
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  if (tmpfs) {
    struct statvfs vs {};
    ASSERT_EQ(statvfs(data_.c_str(), &vs), 0);
    uint64_t free_bytes = uint64_t{vs.f_bavail} * vs.f_frsize;
    ASSERT_GT(free_bytes, uint64_t{1} << 15);
    Spill(filler, std::string(free_bytes - (uint64_t{1} << 15), 'f'));
  } else {
    struct rlimit limit = saved_limit;
    limit.rlim_cur = 1 << 15;
    signal(SIGXFSZ, SIG_IGN);  // inherited: the program's write fails instead of killing it
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  int rc = StartAndClose({}, log);
  if (!tmpfs) {
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, SIG_DFL);
  }
  EXPECT_EQ(rc, 1) << log;  // the save at stop failed: the exit status says so
  EXPECT_NE(log.find("flash disk: the image file could not be saved at stop"), std::string::npos) << log;
  EXPECT_NE(log.find("flash disk: the image file param/orvo-Data-PC.Flash could not be saved"),
            std::string::npos)
      << log;
  EXPECT_TRUE(FileHolds(Image(), before));
  for (const auto& entry : fs::directory_iterator(data_ / "param"))
    EXPECT_EQ(entry.path().filename().string().rfind(".orvo-tmp", 0), std::string::npos) << entry.path();

  // Room again: the tree is loaded from the kept image and saved.
  fs::remove(filler);
  ASSERT_EQ(StartAndClose({}, log), 0) << log;
  EXPECT_EQ(log.find("flash disk:"), std::string::npos) << log;
  TImage image(Image());
  TTree saved(image.File("Structure.ZQ7"));
  EXPECT_TRUE(saved.Loaded() && saved.Has("BeforeFull"));
  EXPECT_TRUE(image.File("Structure.BAK") == placed);
}
