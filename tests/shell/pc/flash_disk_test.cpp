#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "kernel/identity.h"
#include "kernel/zod.h"
#include "testing/files.h"
#include "testing/flash_fixture.h"
#include "testing/values.h"
#include "web/files/user_files.h"

namespace fs = std::filesystem;

namespace {

void WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(FlashTest, FirstStartCreatesTheImageFileAndWritesTheHardwareHeader) {
  // Default geometry: 512 sectors of 128 KiB.
  ASSERT_NE(Start(512, 131072), nullptr);
  EXPECT_TRUE(disk_->ImageChanged());
  EXPECT_EQ(disk_->JobCount(), 1u);  // the hardware header
  EXPECT_EQ(disk_->MemberCount(), 6 + 503);
  EXPECT_TRUE(disk_->IsMember(1) && disk_->IsMember(6) && !disk_->IsMember(7) && disk_->IsMember(8) &&
              disk_->IsMember(510) && !disk_->IsMember(511) && !disk_->IsMember(0));
  RunJobs();
  uint8_t record[kIdentityRecordSize];
  IdentityRecordToBytes(CurrentIdentity(),
                        std::span<uint8_t, kIdentityRecordSize>(record, kIdentityRecordSize));
  EXPECT_EQ(std::memcmp(disk_->Image() + 0xF0000, record, sizeof record), 0);
  EXPECT_EQ(std::memcmp(disk_->Image() + 67108864 - 65536, record, sizeof record), 0);
  // Saved within about 10 s once the header job changed the image (a save takes a few cycles).
  Cycle(1200);
  std::string after = FileBytes(ImagePath());
  ASSERT_EQ(after.size(), 67108864u);
  EXPECT_EQ(std::memcmp(after.data() + 0xF0000, record, sizeof record), 0);
}

// A new identity record replaces the old one in the hardware header; the rest of the last sector is kept and
// the copy 1 MiB into the image matches it byte for byte (also where both are the same sector).
TEST_F(FlashTest, ANewHardwareHeaderReplacesTheRecordAndKeepsTheRestOfTheSector) {
  struct Case {
    uint16_t Count;
    uint32_t Size;
  } cases[] = {{512, 131072}, {64, 65536}, {8, 131072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + " sectors of " + std::to_string(c.Size));
    ASSERT_NE(Start(c.Count, c.Size, false), nullptr);
    RunJobs();
    uint8_t* last = disk_->Image() + size_t{c.Count - 1u} * c.Size;
    const uint8_t mark[4] = {0x12, 0x34, 0x56, 0x78};
    for (uint32_t at : {100u, c.Size - 65536 + 60, c.Size - 100})
      ASSERT_TRUE(disk_->Program(mark, last + at, sizeof mark));
    uint8_t record[kIdentityRecordSize];
    IdentityRecordToBytes(CurrentIdentity(),
                          std::span<uint8_t, kIdentityRecordSize>(record, kIdentityRecordSize));
    record[30] ^= 0x5A;
    SaveIdentityRecord(disk_, record);
    RunJobs();
    const uint8_t* first = disk_->Image() + (1048576 - c.Size);
    EXPECT_EQ(std::memcmp(first, last, c.Size), 0);
    EXPECT_EQ(std::memcmp(last + c.Size - 65536, record, sizeof record), 0);
    for (uint32_t at : {100u, c.Size - 65536 + 60, c.Size - 100})
      EXPECT_EQ(std::memcmp(last + at, mark, sizeof mark), 0) << at;
    FreeTree();
  }
}

TEST_F(FlashTest, MemberSetFollowsTheDeclaredSystemImageLength) {
  struct Case {
    uint32_t Declared;
    uint16_t First;
  } cases[] = {{0, 1}, {131071, 1}, {131072, 2}, {400000, 4}, {983040, 1}, {1000000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Declared);
    ASSERT_NE(Start(16, 131072, false), nullptr);
    for (int i = 0; i < 4; ++i) disk_->Image()[72 + i] = static_cast<uint8_t>(c.Declared >> (8 * i));
    TNodFlashDisk* fresh = CreateFlashDisk(top_, 6, "Other", 16, 131072, nullptr);
    ASSERT_NE(fresh, nullptr);
    std::memcpy(fresh->Image(), disk_->Image(), 16 * 131072);
    fresh->RebuildSectorSet();
    for (uint16_t s = 0; s < 16; ++s) {
      bool expected = (s >= c.First && s <= 6) || (s >= 8 && s <= 14);
      EXPECT_EQ(fresh->IsMember(s), expected) << "sector " << s;
    }
    FreeTree();
  }
}

TEST_F(FlashTest, FilesOfEverySizeReadBackAfterARestart) {
  // 64 KiB sectors: 65526 payload bytes, of which chunk 0 gives 132 to the file header.
  struct Case {
    size_t Size;
    uint16_t Chunks;
  } cases[] = {{0, 1}, {1, 1}, {65394, 1}, {65395, 2}, {200000, 4}};
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  int n = 0;
  for (const Case& c : cases) {
    auto content = BufferOf(Pattern(c.Size, static_cast<uint32_t>(c.Size)));
    ASSERT_TRUE(disk_->FindFile("f" + std::to_string(n++) + ".bin", true)->Write(*content));
    EXPECT_EQ(content->Size(), 0u);  // moved into the job
  }
  RunJobs();
  Restart();
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    std::string name = "f" + std::to_string(n++) + ".bin";
    TNodFlashFile* file = disk_->FindFile(name, false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->FileState(), kFileOk);
    EXPECT_EQ(file->Chunks(), c.Chunks);
    EXPECT_EQ(disk_->FileSize(name), static_cast<int64_t>(c.Size));
    EXPECT_EQ(Read(name), Pattern(c.Size, static_cast<uint32_t>(c.Size)));
  }
  // An empty file: one sector, used count 132, last-chunk flags.
  TFlashChainMap map;
  ASSERT_TRUE(disk_->GetFileChain(disk_->FindFile("f0.bin", false)->FileId(), map));
  TFlashSectorHeader h = disk_->SectorHeader(static_cast<uint32_t>(map.Entries[0].Sector));
  EXPECT_EQ(h.Used, 132u);
  EXPECT_EQ(h.Flags, kFlagsLast);
}

// A restart maps the image file instead of reading it whole into memory of its own: the process holds its
// own copy only of the pages it changed since (a small part of the 64 MiB); the files read back the same.
TEST_F(FlashTest, ARestartMapsTheImageFileAndCopiesOnlyThePagesItChanges) {
  constexpr uint16_t kSectors = 1024;  // 64 MiB
  ASSERT_NE(Start(kSectors), nullptr);
  RunJobs();
  const std::string content = Pattern(300000, 7);
  ASSERT_TRUE(disk_->FindFile("big.bin", true)->Write(*BufferOf(content)));
  RunJobs();
  Restart(kSectors);
  EXPECT_EQ(Read("big.bin"), content);
  // The mapping of the image file and the kilobytes of it copied into the process's own memory.
  const std::string image = ImagePath().string();
  std::ifstream smaps("/proc/self/smaps");
  long own_kb = -1;
  bool in_image = false;
  for (std::string line; std::getline(smaps, line);) {
    const std::string range = line.substr(0, line.find(' '));
    if (range.find('-') != std::string::npos &&
        range.find_first_not_of("0123456789abcdef-") == std::string::npos) {
      in_image =
          line.size() >= image.size() && line.compare(line.size() - image.size(), image.size(), image) == 0;
    } else if (in_image && line.rfind("Anonymous:", 0) == 0) {
      own_kb = std::stol(line.substr(10));
    }
  }
  ASSERT_GE(own_kb, 0) << "the image file is not mapped";
  EXPECT_LT(own_kb, 8 * 1024);
}

TEST_F(FlashTest, FileNamesAndNodeNames) {
  ASSERT_NE(Start(), nullptr);
  TNodFlashFile* config = disk_->FindFile("Config.ini", true);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetName(), "Config~ini");
  EXPECT_EQ(disk_->FindFile("CONFIG.INI", false), config);
  EXPECT_EQ(disk_->FindFile("12345.ZQ7", true), nullptr);
  EXPECT_EQ(disk_->FindFile("", true), nullptr);
  TNodFlashFile* app = disk_->FindFile("Structure.ZQ7", true);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->GetName(), "Structure~ZQ7");
  TNodFlashFile* longer = disk_->FindFile("a-rather-long-journal-name.journal", true);
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(longer->GetName(), "FILE0001~journal");
  // Two names that make the same node name get distinct nodes.
  TNodFlashFile* a = disk_->FindFile("a-b.txt", true);
  TNodFlashFile* b = disk_->FindFile("ab.txt", true);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->FileId(), b->FileId());
  auto content = BufferOf("x");
  ASSERT_TRUE(config->Write(*content));
  RunJobs();
  // Stored with "~" in the header.
  TFlashChainMap map;
  ASSERT_TRUE(disk_->GetFileChain(config->FileId(), map));
  const uint8_t* p = disk_->SectorAddress(static_cast<uint32_t>(map.Entries[0].Sector));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 11), p[10]), "Config~ini");
}

// The disk is the store of the web files put into it (by FTP, a page, a formula): such a file is one of its
// flash files, found by name and read through the disk once written, and kept over a restart. The disk
// holds no folders, and a folder left below it holds no files.
TEST_F(FlashTest, AWebFileMadeInTheDiskIsOneOfItsFiles) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNod* made = CreateWebFileNode("SMA.ZPF", disk_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made, disk_->FindFile("sma.zpf", false));
  EXPECT_EQ(made, CreateWebFileNode("SMA.ZPF", disk_));
  auto content = BufferOf("[DEVICE]\n");
  TZODValue value;
  ValueFromBlob(value, content.get());
  EXPECT_TRUE(made->SetValue(value));
  RunJobs();
  EXPECT_EQ(Read("SMA.ZPF"), "[DEVICE]\n");
  TNod* longer = CreateWebFileNode("a-rather-long-description-name.ZPF", disk_);
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(longer->GetName(), "FILE0001~ZPF");
  EXPECT_EQ(AsWebFile(longer)->GetFileName(), "a-rather-long-description-name.ZPF");
  EXPECT_EQ(CreateWebFileNode("12345.ZQ7", disk_), nullptr);
  EXPECT_EQ(CreateWebFolderNode("sub", disk_), nullptr);
  TNod* stray = disk_->FindOrCreateChild(&ClassTNodWEBFolder, "stray", true);
  ASSERT_NE(stray, nullptr);
  EXPECT_EQ(CreateWebFileNode("x.txt", stray), nullptr);
  Restart();
  EXPECT_EQ(Read("SMA.ZPF"), "[DEVICE]\n");
}

TEST_F(FlashTest, RewritingTheSameContentProgramsNothing) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  std::string text = Pattern(150000, 7);
  auto first = BufferOf(text);
  TNodFlashFile* file = disk_->FindFile("same.bin", true);
  ASSERT_TRUE(file->Write(*first));
  RunJobs();
  TFlashChainMap before;
  ASSERT_TRUE(disk_->GetFileChain(file->FileId(), before));
  uint32_t free_before = disk_->FreeSectorCount();
  auto again = BufferOf(text);
  ASSERT_TRUE(file->Write(*again));
  RunJobs();
  TFlashChainMap after;
  ASSERT_TRUE(disk_->GetFileChain(file->FileId(), after));
  ASSERT_EQ(after.Count, before.Count);
  for (uint16_t i = 0; i < after.Count; ++i) EXPECT_EQ(after.Entries[i].Sector, before.Entries[i].Sector);
  EXPECT_EQ(disk_->FreeSectorCount(), free_before);
  EXPECT_EQ(file->FileState(), kFileOk);
  EXPECT_EQ(file->ContentSize(), 150000u);
}

TEST_F(FlashTest, LongerAndShorterVersionsReplaceAndDiscardSectors) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("grow.bin", true);
  uint32_t free0 = disk_->FreeSectorCount();
  for (size_t size : {100000u, 300000u, 10u}) {
    SCOPED_TRACE(size);
    auto content = BufferOf(Pattern(size, static_cast<uint32_t>(size)));
    ASSERT_TRUE(file->Write(*content));
    RunJobs();
    EXPECT_EQ(file->FileState(), kFileOk);
    EXPECT_EQ(Read("grow.bin"), Pattern(size, static_cast<uint32_t>(size)));
    uint32_t chunks = static_cast<uint32_t>((size + 132 + 65525) / 65526);
    EXPECT_EQ(disk_->FreeSectorCount(), free0 - chunks);  // every replaced sector was erased again
  }
}

TEST_F(FlashTest, NoRoomEndsWithFullAndLeavesTheFlashAlone) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  uint32_t free = disk_->FreeSectorCount();  // 29
  // Needs exactly as many sectors as are free: refused.
  auto big = BufferOf(Pattern(free * 65526 - 132, 1));
  TNodFlashFile* file = disk_->FindFile("big.bin", true);
  ASSERT_TRUE(file->Write(*big));
  RunJobs();
  EXPECT_EQ(file->FileState(), kFileErrFul);
  EXPECT_EQ(file->GetState(), 6);
  EXPECT_EQ(disk_->FreeSectorCount(), free);
  // WriteFile keeps 5 MiB free, more than this small disk has.
  auto small = BufferOf("abc");
  EXPECT_FALSE(disk_->WriteFile("small.txt", *small));
}

TEST_F(FlashTest, AStoredVersionThatMakesTheRoomIsErasedFirst) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("room.bin", true);
  auto v1 = BufferOf(Pattern(20 * 65526 - 132, 1));
  ASSERT_TRUE(file->Write(*v1));
  RunJobs();
  ASSERT_EQ(file->FileState(), kFileOk);
  ASSERT_EQ(disk_->FreeSectorCount(), 9u);
  auto v2 = BufferOf(Pattern(15 * 65526 - 132, 2));
  ASSERT_TRUE(file->Write(*v2));
  RunJobs();
  EXPECT_EQ(file->FileState(), kFileOk);
  EXPECT_EQ(Read("room.bin"), Pattern(15 * 65526 - 132, 2));
}

TEST_F(FlashTest, ABrokenChainFailsToReadAndIsPurged) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  auto content = BufferOf(Pattern(4 * 65526 - 132, 3));  // chunks 0..3
  TNodFlashFile* file = disk_->FindFile("chain.bin", true);
  ASSERT_TRUE(file->Write(*content));
  RunJobs();
  uint32_t free = disk_->FreeSectorCount();
  TFlashChainMap map;
  ASSERT_TRUE(disk_->GetFileChain(file->FileId(), map));
  // Chunk 2 missing: its flags are programmed to "discarded" behind the disk's back.
  const uint8_t zero[2] = {0, 0};
  disk_->Program(zero, disk_->SectorAddress(static_cast<uint32_t>(map.Entries[2].Sector)) + 8, 2);
  TBuffer out;
  EXPECT_FALSE(file->ReadInto(0, &out));
  EXPECT_EQ(file->FileState(), kFileErrPLo);
  EXPECT_EQ(file->GetState(), 10);
  RunJobs();
  EXPECT_EQ(disk_->FreeSectorCount(), free + 4);
}

TEST_F(FlashTest, WritingAFileWhoseStoredChainIsBrokenKeepsTheNewVersion) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("mend.bin", true);
  auto v1 = BufferOf(Pattern(3 * 65526 - 132, 4));
  ASSERT_TRUE(file->Write(*v1));
  RunJobs();
  TFlashChainMap map;
  ASSERT_TRUE(disk_->GetFileChain(file->FileId(), map));
  const uint8_t zero[2] = {0, 0};
  disk_->Program(zero, disk_->SectorAddress(static_cast<uint32_t>(map.Entries[1].Sector)) + 8, 2);
  auto v2 = BufferOf(Pattern(2 * 65526 - 132, 5));
  ASSERT_TRUE(file->Write(*v2));
  RunJobs();
  EXPECT_EQ(file->FileState(), kFileOk);
  EXPECT_EQ(Read("mend.bin"), Pattern(2 * 65526 - 132, 5));
  Restart();
  EXPECT_EQ(Read("mend.bin"), Pattern(2 * 65526 - 132, 5));
}

TEST_F(FlashTest, ASecondChunkZeroOfOneFileIsErasedAtStart) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("dup.txt", true);
  auto content = BufferOf("original");
  ASSERT_TRUE(file->Write(*content));
  RunJobs();
  TFlashChainMap map;
  ASSERT_TRUE(disk_->GetFileChain(file->FileId(), map));
  uint16_t copy_sector;
  ASSERT_TRUE(disk_->FindFreeSector(copy_sector));
  ASSERT_GT(copy_sector, map.Entries[0].Sector);
  disk_->Program(disk_->SectorAddress(static_cast<uint32_t>(map.Entries[0].Sector)),
                 disk_->SectorAddress(copy_sector), kSize);
  Restart();
  EXPECT_EQ(Read("dup.txt"), "original");
  RunJobs();
  EXPECT_TRUE(disk_->IsErased(copy_sector));
}

TEST_F(FlashTest, RenameDeleteAndTheirFailures) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  auto content = BufferOf(Pattern(100000, 9));
  ASSERT_TRUE(disk_->FindFile("old.txt", true)->Write(*content));
  auto other = BufferOf("other");
  ASSERT_TRUE(disk_->FindFile("other.txt", true)->Write(*other));
  RunJobs();
  EXPECT_FALSE(disk_->RenameFile("missing.txt", "x.txt"));
  EXPECT_FALSE(disk_->RenameFile("old.txt", ""));
  EXPECT_FALSE(disk_->RenameFile("old.txt", "other.txt"));
  EXPECT_TRUE(disk_->RenameFile("old.txt", "new.txt"));
  EXPECT_EQ(disk_->FindFile("new.txt", false)->FileState(), kFileBusy);
  RunJobs();
  EXPECT_EQ(disk_->FindFile("new.txt", false)->FileState(), kFileOk);
  Restart();
  EXPECT_EQ(disk_->FindFile("old.txt", false), nullptr);
  EXPECT_EQ(Read("new.txt"), Pattern(100000, 9));
  uint32_t free = disk_->FreeSectorCount();
  EXPECT_FALSE(disk_->DeleteFile("missing.txt"));
  EXPECT_EQ(disk_->FileSize("missing.txt"), -1);
  EXPECT_TRUE(disk_->DeleteFile("new.txt"));
  RunJobs();
  EXPECT_EQ(disk_->FreeSectorCount(), free + 2);
  Restart();
  EXPECT_EQ(disk_->FindFile("new.txt", false), nullptr);
  EXPECT_EQ(Read("other.txt"), "other");
}

TEST_F(FlashTest, StopFinishesQueuedJobsBeforeSaving) {
  ASSERT_NE(Start(), nullptr);
  auto content = BufferOf(Pattern(300000, 11));
  ASSERT_TRUE(disk_->FindFile("late.bin", true)->Write(*content));
  EXPECT_GT(disk_->JobCount(), 0u);
  Restart();  // no cycle ran: the write is finished by the stop
  EXPECT_EQ(Read("late.bin"), Pattern(300000, 11));
}

TEST_F(FlashTest, TheImageIsSavedAtMostEvery10SecondsWhileItChanges) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  Cycle(1200);
  auto stamp = fs::last_write_time(ImagePath());
  std::string saved = FileBytes(ImagePath());
  auto content = BufferOf("tick");
  ASSERT_TRUE(disk_->FindFile("t.txt", true)->Write(*content));
  RunJobs();
  EXPECT_EQ(FileBytes(ImagePath()), saved);  // not yet
  Cycle(1200);
  EXPECT_NE(FileBytes(ImagePath()), saved);
  // Unchanged image: no more writes.
  stamp = fs::last_write_time(ImagePath());
  Cycle(1200);
  EXPECT_EQ(fs::last_write_time(ImagePath()), stamp);
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(dir_ / "param"))
    EXPECT_EQ(entry.path().filename().string().rfind(".orvo-tmp", 0), std::string::npos) << entry.path();
}

// A save runs over several cycles (a piece of the image per cycle, then the flush, then the rename). The
// image file it leaves is the image as it was when the save began, whatever changed meanwhile; the changes go
// to the host with the next save.
TEST_F(FlashTest, ASaveSpreadOverCyclesWritesTheImageAsItWasWhenItBegan) {
  // 96 sectors of 64 KiB: three pieces of 2 MiB.
  constexpr uint16_t kSectors = 96;
  constexpr size_t kPiece = kFlashSavePiece;
  static_assert(size_t{kSectors} * kSize == 3 * kFlashSavePiece);
  struct Case {
    const char* What;
    size_t Offset;  // image offset of the change
    size_t Length;
    int PiecesWritten;  // pieces already in the temporary file when the change comes
  } cases[] = {
      {"first piece, before any piece is written", 20 * kSize + 100, 16, 0},
      {"last piece, before any piece is written", 3 * kPiece - 5 * kSize, 64, 0},
      {"across two pieces", 2 * kPiece - 8, 16, 0},
      {"a piece not yet written after one was", kPiece + 3 * kSize, 8, 1},
      {"across two copied blocks of a piece", 2 * kPiece + 3 * kFlashSaveBlock - 6, 12, 1},
      {"a whole piece not yet written", kPiece, kPiece, 1},
      {"a piece already written", 40, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(dir_ / "param");
    std::filesystem::create_directories(dir_ / "param");
    ASSERT_NE(Start(kSectors, kSize), nullptr);
    RunJobs();
    for (int i = 0; i < 2000 && disk_->ImageChanged(); ++i) Cycle();
    ASSERT_FALSE(disk_->ImageChanged());
    const std::string before = FileBytes(ImagePath());
    ASSERT_EQ(before.size(), size_t{kSectors} * kSize);

    // Something changes, the save rule starts a save, and the image changes again while it runs.
    const uint8_t first[4] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_TRUE(disk_->Program(first, disk_->Image() + 17 * kSize + 20, sizeof first));
    while (!disk_->Saving()) Cycle();
    const std::string snapshot(reinterpret_cast<const char*>(disk_->Image()), disk_->ImageSize());
    Cycle(c.PiecesWritten);
    ASSERT_TRUE(disk_->Saving());
    std::vector<uint8_t> zeros(c.Length, 0);
    ASSERT_TRUE(disk_->Program(zeros.data(), disk_->Image() + c.Offset, static_cast<uint32_t>(c.Length)));
    while (disk_->Saving()) Cycle();
    EXPECT_TRUE(FileBytes(ImagePath()) == snapshot);
    EXPECT_TRUE(disk_->ImageChanged());  // the second change waits for the next save
    for (int i = 0; i < 2000 && disk_->ImageChanged(); ++i) Cycle();
    const std::string after = FileBytes(ImagePath());
    EXPECT_TRUE(after == std::string(reinterpret_cast<const char*>(disk_->Image()), disk_->ImageSize()));
    EXPECT_EQ(after.substr(c.Offset, c.Length), std::string(c.Length, '\0'));
    FreeTree();
  }
}

// The stop completes a save under way and writes the image again only when it changed since.
TEST_F(FlashTest, StopCompletesASaveUnderWayAndSkipsAnUnchangedImage) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  for (int i = 0; i < 2000 && disk_->ImageChanged(); ++i) Cycle();
  ASSERT_FALSE(disk_->ImageChanged());
  // Unchanged since the last save: the stop leaves the image file alone.
  const auto stamp = fs::last_write_time(ImagePath());
  const std::string saved = FileBytes(ImagePath());
  Restart();
  EXPECT_EQ(fs::last_write_time(ImagePath()), stamp);
  // A save cut by the stop after its first step is completed.
  auto content = BufferOf("during the save");
  ASSERT_TRUE(disk_->FindFile("s.txt", true)->Write(*content));
  RunJobs();
  while (!disk_->Saving()) Cycle();
  FreeTree();
  EXPECT_NE(FileBytes(ImagePath()), saved);
  EXPECT_FALSE(fs::exists(dir_ / kFlashJournalFileName));
  for (const auto& entry : fs::directory_iterator(dir_ / "param"))
    EXPECT_EQ(entry.path().filename().string().rfind(".orvo-tmp", 0), std::string::npos) << entry.path();
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(Read("s.txt"), "during the save");
}

// A temporary file left by a save that a crash cut short is removed at the next start.
TEST_F(FlashTest, ATemporaryFileLeftByACutSaveIsRemovedAtStart) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  FreeTree();
  const fs::path left = dir_ / "param" / ".orvo-tmp-orvo-Data-PC.Flash";
  WriteHostFile(left, std::string(1000, 'x'));
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(disk_->LoadReport(), "");
  EXPECT_FALSE(fs::exists(left));
}

TEST_F(FlashTest, BadImageFilesAreSetAsideAndWhatIsUsableIsKept) {
  // A disk with one small file in its first member sector and one large file further on.
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  auto small = BufferOf("keep me");
  ASSERT_TRUE(disk_->FindFile("small.txt", true)->Write(*small));
  RunJobs();
  auto large = BufferOf(Pattern(20 * 65526, 12));
  ASSERT_TRUE(disk_->FindFile("large.bin", true)->Write(*large));
  RunJobs();
  FreeTree();
  const std::string good = FileBytes(ImagePath());
  ASSERT_EQ(good.size(), size_t{kCount} * kSize);

  struct Case {
    const char* What;
    std::string Bytes;
    bool SmallKept;
  } cases[] = {
      {"truncated", good.substr(0, 12 * kSize + 5), true},
      {"too short for any file", good.substr(0, 1000), false},
      {"foreign", Pattern(good.size(), 99), false},
      {"longer", good + "tail", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteHostFile(ImagePath(), c.Bytes);
    fs::remove(ImagePath().string() + ".damaged-1");
    ASSERT_NE(Start(), nullptr);
    EXPECT_NE(disk_->LoadReport().find("set aside"), std::string::npos) << disk_->LoadReport();
    // The original is kept byte for byte; a new image file of the right size replaces it.
    EXPECT_TRUE(FileBytes(ImagePath().string() + ".damaged-1") == c.Bytes);
    EXPECT_EQ(fs::file_size(ImagePath()), size_t{kCount} * kSize);
    EXPECT_EQ(Read("small.txt"), c.SmallKept ? "keep me" : "<unreadable>");
    if (std::string(c.What) == "longer") {
      EXPECT_EQ(Read("large.bin"), Pattern(20 * 65526, 12));
    }
    FreeTree();
  }
  // A good image loads without a report.
  WriteHostFile(ImagePath(), good);
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(disk_->LoadReport(), "");
  EXPECT_EQ(Read("large.bin"), Pattern(20 * 65526, 12));
}

TEST_F(FlashTest, AnImageFileThatCannotBeReadIsNeverReplaced) {
  fs::create_directories(ImagePath() / "inside");  // a folder where the file should be
  ASSERT_NE(Start(), nullptr);
  EXPECT_NE(disk_->LoadReport().find("cannot be read"), std::string::npos) << disk_->LoadReport();
  EXPECT_NE(disk_->LoadReport().find("memory only"), std::string::npos) << disk_->LoadReport();
  auto content = BufferOf("kept in memory");
  ASSERT_TRUE(disk_->FindFile("m.txt", true)->Write(*content));
  RunJobs();
  Cycle(1200);
  FreeTree();
  EXPECT_TRUE(fs::is_directory(ImagePath() / "inside"));
}

TEST_F(FlashTest, AFailedSaveKeepsThePreviousImageAndIsRetried) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  Cycle(1200);
  const std::string saved = FileBytes(ImagePath());
  auto content = BufferOf("after the disk filled up");
  ASSERT_TRUE(disk_->FindFile("late.txt", true)->Write(*content));
  RunJobs();
  // The host refuses to write more than 32 KiB per file (less than one block of a save), as a full file
  // system refuses any more blocks.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  struct rlimit limit, saved_limit;
  getrlimit(RLIMIT_FSIZE, &saved_limit);
  limit = saved_limit;
  limit.rlim_cur = 1 << 15;
  setrlimit(RLIMIT_FSIZE, &limit);
  Cycle(1200);
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(FileBytes(ImagePath()), saved);
  EXPECT_TRUE(disk_->ImageChanged());
  Cycle(1200);  // room again: the next round saves
  EXPECT_FALSE(disk_->ImageChanged());
  Restart();
  EXPECT_EQ(Read("late.txt"), "after the disk filled up");
}

TEST_F(FlashTest, ASectorLeftBeingWrittenIsDiscardedAtStart) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("cut.bin", true);
  auto content = BufferOf(Pattern(60000, 13));
  ASSERT_TRUE(file->Write(*content));
  // Plan, stage, then the first of two slices: the sector is "being written".
  Cycle(3);
  uint16_t sector = 0;
  for (uint16_t s = 1; s < kCount && sector == 0; ++s)
    if (disk_->SectorHeader(s).State() == kSectorWriting) sector = s;
  ASSERT_NE(sector, 0);
  ASSERT_TRUE(disk_->SaveImage());  // what a crash at this moment leaves on the host
  const std::string snapshot = FileBytes(ImagePath());
  FreeTree();
  WriteHostFile(ImagePath(), snapshot);
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(disk_->FindFile("cut.bin", false), nullptr);
  RunJobs();
  EXPECT_TRUE(disk_->IsErased(sector));
}

TEST_F(FlashTest, SystemBlockAndSystemImageWrites) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  Cycle();
  ASSERT_EQ(disk_->DiskState(), kDiskIdle);
  TBuffer short_block;
  short_block.AppendFill(0x11, 65535);
  EXPECT_FALSE(disk_->WriteSystemBlock(short_block));
  EXPECT_EQ(disk_->Image()[0xF0000 + 60], 0xFF);
  TBuffer block;
  block.AppendFill(0x22, 65536);
  ASSERT_TRUE(disk_->WriteSystemBlock(block));
  EXPECT_EQ(disk_->Image()[0xF0000], 0x22);
  EXPECT_EQ(disk_->Image()[size_t{kCount} * kSize - 1], 0x22);
  // A system image of 200,000 bytes covers sectors 0..3 and moves the first member to sector 4.
  TBuffer image;
  image.AppendFill(0x33, 200000);
  for (int i = 0; i < 4; ++i) image.Data()[72 + i] = static_cast<uint8_t>(200000u >> (8 * i));
  uint16_t sectors = 0;
  ASSERT_TRUE(disk_->WriteSystemImage(image, sectors));
  EXPECT_EQ(sectors, 4);
  EXPECT_EQ(disk_->Image()[199999], 0x33);
  TBuffer too_small;
  too_small.AppendFill(0, 1000);
  EXPECT_FALSE(disk_->WriteSystemImage(too_small, sectors));
  EXPECT_EQ(sectors, 0);
}
