// The change journal of the flash image: its codec, the start that completes an image file from a journal
// left by a cut save, and saves killed at random moments.
#include "shell/pc/flash_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "kernel/checksums.h"
#include "testing/files.h"
#include "testing/flash_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kImage = 4 * kFlashJournalBlock;

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<uint8_t> ImageOf(uint8_t fill) {
  std::vector<uint8_t> image(kImage, fill);
  for (size_t i = 0; i < image.size(); i += 4099) image[i] = static_cast<uint8_t>(i);
  return image;
}

TEST(FlashJournal, DecodeListsTheBlocksOfAWholeJournalAndRefusesAnyOther) {
  const std::vector<uint8_t> image = ImageOf(0x5A);
  const std::vector<uint32_t> changed = {1, 3};
  const std::vector<uint8_t> whole = EncodeFlashJournal(image.data(), image.size(), changed);
  auto changed_at = [](std::vector<uint8_t> j, size_t at) {
    j[at] ^= 0x01;
    return j;
  };
  std::vector<uint8_t> out_of_range = whole;
  out_of_range[20] = 9;  // the first block's index, with a check value that fits
  const uint32_t crc = Crc32Update(0xFFFFFFFFu, out_of_range.data(), out_of_range.size() - 4);
  for (int i = 0; i < 4; ++i)
    out_of_range[out_of_range.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  struct Case {
    const char* What;
    std::vector<uint8_t> Journal;
    size_t ImageSize;
    size_t Blocks;  // 0: refused
  } cases[] = {
      {"whole", whole, kImage, 2},
      {"no block", EncodeFlashJournal(image.data(), image.size(), {}), kImage, 0},
      {"cut before its check value", std::vector<uint8_t>(whole.begin(), whole.end() - 1), kImage, 0},
      {"a changed byte", changed_at(whole, 30000), kImage, 0},
      {"another magic", changed_at(whole, 0), kImage, 0},
      {"for another image size", whole, kImage * 2, 0},
      {"a block outside the image", out_of_range, kImage, 0},
      {"empty", {}, kImage, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<TFlashJournalBlock> blocks;
    const bool ok = DecodeFlashJournal(c.Journal, c.ImageSize, blocks);
    EXPECT_EQ(ok, c.Blocks > 0 || std::string(c.What) == "no block");
    EXPECT_EQ(blocks.size(), c.Blocks);
  }
  std::vector<TFlashJournalBlock> blocks;
  ASSERT_TRUE(DecodeFlashJournal(whole, kImage, blocks));
  EXPECT_EQ(blocks[1].Index, 3u);
  EXPECT_EQ(std::memcmp(blocks[1].Bytes, image.data() + 3 * kFlashJournalBlock, kFlashJournalBlock), 0);
}

class FlashJournalStart : public FlashTest {};

// A journal that a cut save left completes the image file at the next start, and goes; one that does not
// check is removed and the image file stays as it was.
TEST_F(FlashJournalStart, AJournalLeftByACutSaveCompletesTheImageFileAtTheNextStart) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged journal" : "whole journal");
    ASSERT_NE(Start(), nullptr);
    ASSERT_TRUE(disk_->FindFile("a.txt", true)->Write(*BufferOf("old")));
    RunJobs();
    FreeTree();
    const std::string old_image = FileBytes(ImagePath());
    // The image the next save would have written: a.txt holds "new".
    ASSERT_NE(Start(), nullptr);
    ASSERT_TRUE(disk_->FindFile("a.txt", true)->Write(*BufferOf("new")));
    RunJobs();
    std::vector<uint32_t> changed;
    for (uint32_t b = 0; b < disk_->ImageSize() / kFlashJournalBlock; ++b)
      if (std::memcmp(disk_->Image() + size_t{b} * kFlashJournalBlock,
                      old_image.data() + size_t{b} * kFlashJournalBlock, kFlashJournalBlock) != 0)
        changed.push_back(b);
    ASSERT_FALSE(changed.empty());
    std::vector<uint8_t> journal = EncodeFlashJournal(disk_->Image(), disk_->ImageSize(), changed);
    if (damaged) journal[journal.size() / 2] ^= 0xFF;
    // Cut after the journal was complete and before it reached the image file: the image file is the old
    // one, beside the journal.
    FreeTree();
    WriteBytes(ImagePath(), old_image);
    WriteBytes(dir_ / kFlashJournalFileName, std::string(journal.begin(), journal.end()));
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(Read("a.txt"), damaged ? "old" : "new");
    EXPECT_FALSE(fs::exists(dir_ / kFlashJournalFileName));
    FreeTree();
    Close();
    std::string error;
    ASSERT_TRUE(OpenFiles(error)) << error;
  }
}

// Saves of a file that changes again and again, killed at random moments: every start after a kill finds
// a whole image whose file is a version the program had written, never older than the last one it had
// seen saved.
TEST_F(FlashJournalStart, KilledAtAnyMomentOfItsSavesTheImageIsTheOldOrTheNew) {
  std::mt19937 random(20261219);
  auto version = [](int k) {
    return "version " + std::to_string(k) + " " + Pattern(150000, static_cast<uint32_t>(k));
  };
  constexpr uint16_t kSectors = 1024;  // the program's 64 MiB image
  int next = 1, durable = 0, rounds = 0;
  while (rounds < 25) {
    ++rounds;
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      if (Start(kSectors) == nullptr) _exit(2);
      for (int k = next; k < next + 1000; ++k) {
        int32_t started = k;
        (void)!write(pipefd[1], &started, sizeof started);
        if (!disk_->FindFile("v.bin", true)->Write(*BufferOf(version(k)))) _exit(3);
        RunJobs();
        for (int i = 0; i < 3000 && disk_->ImageChanged(); ++i) Cycle();
        if (disk_->ImageChanged()) _exit(4);
        int32_t saved = -k;
        (void)!write(pipefd[1], &saved, sizeof saved);
      }
      _exit(0);
    }
    close(pipefd[1]);
    usleep(std::uniform_int_distribution<int>(0, 80000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    int started = next - 1;
    for (int32_t value; read(pipefd[0], &value, sizeof value) == sizeof value;) {
      if (value > 0) started = value;
      if (value < 0) durable = -value;
    }
    close(pipefd[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended with " << status;
    SCOPED_TRACE("round " + std::to_string(rounds) + ", started " + std::to_string(started) + ", saved " +
                 std::to_string(durable));
    ASSERT_NE(Start(kSectors), nullptr);
    const std::string found = Read("v.bin");
    int v = 0;
    if (found.rfind("version ", 0) == 0) v = std::atoi(found.c_str() + 8);
    if (durable == 0) {
      EXPECT_TRUE(found == "<unreadable>" || (v >= 1 && v <= started && found == version(v)))
          << found.substr(0, 20);
    } else {
      ASSERT_GE(v, durable) << found.substr(0, 20);
      ASSERT_LE(v, started);
      EXPECT_TRUE(found == version(v));
    }
    EXPECT_FALSE(fs::exists(dir_ / kFlashJournalFileName));
    FreeTree();
    next = started + 1;
  }
  EXPECT_GT(durable, 0) << "no save ended between the kills";
}

}  // namespace
