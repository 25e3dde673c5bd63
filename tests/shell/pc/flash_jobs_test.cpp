/*
 * Drives the flash disk's job queue through a fixture and checks each job's steps, order, trace
 * text and effect on the file. A write, rename or delete only queues a job; the work happens
 * later, one step per Cycle() or all of it in RunJobs(). Each test therefore starts a disk and
 * runs its first jobs to the end before queuing its own, so that its counts and the head of the
 * list belong to the test.
 */
#include "testing/flash_fixture.h"
#include "testing/values.h"

TEST_F(FlashTest, AWriteOfOneFullSectorTakesFourProgrammingSteps) {
  ASSERT_NE(Start(16, 131072, false), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("hundred.bin", true);
  auto content = BufferOf(Pattern(100000, 1));
  ASSERT_TRUE(file->Write(*content));
  auto* job = dynamic_cast<TFlashAgentWrite*>(disk_->Jobs());
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->TraceText(), "Write  File ID=001 \"hundred.bin\" (0/100 000) = 0%");
  std::vector<uint8_t> phases;
  std::vector<uint8_t> progress;
  // The phase is read before the step and the progress after it, and only while the job still
  // heads the list, since the last step removes it. Eight phases thus give seven progress values.
  while (disk_->Jobs() == job) {
    phases.push_back(job->Phase());
    Cycle();
    if (disk_->Jobs() == job) progress.push_back(job->Progress());
  }
  // plan, stage, 4 x program (32 KiB each), all staged, finish
  EXPECT_EQ(phases, (std::vector<uint8_t>{0, 2, 3, 3, 3, 3, 2, 4}));
  // The last value recorded comes from the step before the finishing one, so 100 is reached while
  // the job still exists.
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(file->FileState(), kFileOk);
  TFlashChainMap map;
  ASSERT_TRUE(disk_->GetFileChain(file->FileId(), map));
  ASSERT_EQ(map.Count, 1);
  // 132 bytes more than the content. 100132 / 32768 is just over 3, hence four programming steps,
  // and it still fits the one sector of 131072.
  EXPECT_EQ(disk_->SectorHeader(static_cast<uint32_t>(map.Entries[0].Sector)).Used, 100132u);
}

TEST_F(FlashTest, QueuedJobsRunOneAfterTheOther) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* a = disk_->FindFile("a.txt", true);
  TNodFlashFile* b = disk_->FindFile("b.txt", true);
  auto ca = BufferOf("first");
  auto cb = BufferOf("second");
  ASSERT_TRUE(a->Write(*ca));
  ASSERT_TRUE(b->Write(*cb));
  EXPECT_FALSE(a->Write(*cb));  // a write is pending for a
  // The refused write added no job.
  EXPECT_EQ(disk_->JobCount(), 2u);
  EXPECT_EQ(disk_->DiskState(), kDiskBusy);
  EXPECT_TRUE(disk_->AnyFileBusy());
  while (a->FileState() == kFileBusy) {
    EXPECT_EQ(b->FileState(), kFileBusy);
    Cycle();
  }
  EXPECT_EQ(disk_->JobCount(), 1u);  // b has not made a step yet
  RunJobs();
  EXPECT_EQ(b->FileState(), kFileOk);
  EXPECT_FALSE(disk_->AnyFileBusy());
  Cycle();
  EXPECT_TRUE(disk_->IsIdle());
}

TEST_F(FlashTest, TraceTextsOfTheJobKinds) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("Config.ini", true);
  auto content = BufferOf("x");
  ASSERT_TRUE(file->Write(*content));
  RunJobs();
  file->SetFileName("Other.ini");
  TFlashAgentClearSector clear(disk_, 12);
  TFlashAgentDelete gone(disk_, 77);
  TFlashAgentDelete known(disk_, file->FileId());
  TFlashAgent* first = disk_->Jobs();
  ASSERT_NE(first, nullptr);
  // The rename was queued before the stack-made jobs, so it stays at the head.
  EXPECT_EQ(first->TraceText(), "Rename File ID=001 to \"Other.ini\" 0%");
  EXPECT_EQ(clear.TraceText(), "Clear Sector ID=12 0%");
  EXPECT_EQ(gone.TraceText(), "Delete File ID=077 \"???\" 0%");
  // The new name shows here although the rename has not run yet.
  EXPECT_EQ(known.TraceText(), "Delete File ID=001 \"Other.ini\" 0%");
  std::string long_name(100, 'n');
  TNodFlashFile* wide = disk_->FindFile(long_name + ".txt", true);
  auto more = BufferOf("y");
  ASSERT_TRUE(wide->Write(*more));
  for (TFlashAgent* j = disk_->Jobs(); j != nullptr; j = j->NextJob()) EXPECT_LE(j->TraceText().size(), 63u);
  EXPECT_EQ(FlashGroupedNumber(1234567), "1 234 567");
  EXPECT_EQ(FlashGroupedNumber(999), "999");
  // The stack-made jobs unlink themselves when they go out of scope.
}

TEST_F(FlashTest, ADeleteOfAnUnknownIdFinishesInOneStep) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  uint32_t free = disk_->FreeSectorCount();
  // The constructor itself enters the job in the disk's list, so no pointer is kept.
  new TFlashAgentDelete(disk_, 4242);
  EXPECT_EQ(RunJobs(), 1);
  EXPECT_EQ(disk_->FreeSectorCount(), free);
}

TEST_F(FlashTest, ARenameToTheStoredNameLeavesTheFileOk) {
  ASSERT_NE(Start(), nullptr);
  RunJobs();
  TNodFlashFile* file = disk_->FindFile("same.txt", true);
  auto content = BufferOf("z");
  ASSERT_TRUE(file->Write(*content));
  RunJobs();
  file->SetFileName("SAME.txt");  // stored as "SAME~txt": a real rename
  file->SetFileName("same.txt");  // and back before the first job ran
  RunJobs();
  EXPECT_EQ(file->FileState(), kFileOk);
  Restart();
  EXPECT_EQ(disk_->FindFile("same.txt", false)->GetFileName(), "same.txt");
}
