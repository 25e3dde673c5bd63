// The journal file Jrnl.BIN: its layout byte by byte, saving and loading through the hardware object, the
// periodic backup, and a check of the file by a program outside this project (Python's zlib).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/checksums.h"
#include "testing/journal_fixture.h"
#include "testing/process.h"

namespace {

constexpr const char* kFile = "Jrnl.BIN";

// Reads a little-endian value. Each byte is widened before its shift, since a byte promotes to int
// and 0xFF << 24 would not fit there.
uint32_t U32At(const std::vector<uint8_t>& b, size_t off) {
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

// A text field is a length byte followed by its characters, so the length comes from off and the
// text from off + 1.
std::string TextAt(const std::vector<uint8_t>& b, size_t off) {
  return std::string(reinterpret_cast<const char*>(&b[off + 1]), b[off]);
}

}  // namespace

// Reads what the journal wrote from the Files map of the hardware object, so a test can inspect,
// damage or replace the image before Rebuild loads it into a new journal.
class JournalFileTest : public JournalTest {
 protected:
  // Indexing the map creates an empty entry when there is no file, so absence has to be tested
  // with HasFile, which counts instead.
  std::vector<uint8_t>& File() { return hard_->Files[kFile]; }
  bool HasFile() const { return hard_->Files.count(kFile) != 0; }
  // One journal cycle at the current uptime.
  void Cycle() { jrnl_->HandleStage(kNodStageRun); }
  void Advance(int seconds) {
    clock_.Tick(static_cast<int64_t>(seconds) * 1000);
    UpdateClock();
  }
  // The ids of the records of the file, in file order (empty records left out).
  std::vector<int32_t> FileIds() {
    std::vector<int32_t> ids;
    // A 256-byte header comes before records of 1954 bytes; the bound keeps a partial record at
    // the end from being read.
    for (size_t off = 256; off + 1954 <= File().size(); off += 1954)
      if (int32_t id = static_cast<int32_t>(U32At(File(), off))) ids.push_back(id);
    return ids;
  }
};

TEST_F(JournalFileTest, RecordsAreWrittenFieldByFieldAtTheirOffsets) {
  TTestEventSource* site = NewEventSource(ProcessRoot(), "Site1");
  site->Site = true;
  site->Title = "North";
  TTestEventSource* point = NewEventSource(site, "P1");
  TJrnlEvent e;
  e.Kind = kJrnlApparition;
  // Four different bytes, so that a wrong byte order in the file would show.
  e.DateOrg = 0x01020304;
  e.State.Set("ALARM");
  e.Caption.Set("Pump");
  e.Groups = TAttribSet();
  AttribSetInclude(e.Groups, 9, true);
  e.Family = -1;
  e.Zone.Set(":orvo.Zones.Z1");
  e.Class = 0x0506;
  e.Diffusion = 1;
  e.Consigne.Set("A");
  e.Arg = -2;
  e.Code = 0x11223344;
  e.Action.Set("URLOrg=/x|");
  // Recording fills in the record date and URL of e, which the checks below compare with the file;
  // the site label "North" comes from the title of the parent site, not from e.
  ASSERT_EQ(jrnl_->RecordEvent(point, e), 1);
  ASSERT_TRUE(jrnl_->Save());
  const std::vector<uint8_t>& f = File();
  // One event still gives a file of 1000 record slots, 1954256 bytes, with zeros after the first
  // record.
  ASSERT_EQ(f.size(), 256u + 1000u * 1954u);
  EXPECT_EQ(f[4], 1);
  EXPECT_EQ(f[5], 1) << "site flag";
  // Bytes 0 to 3 are left out because they hold the check value, which depends on the content.
  for (size_t i = 6; i < 256; ++i) ASSERT_EQ(f[i], 0) << i;
  const size_t r = 256;
  EXPECT_EQ(U32At(f, r + 0), 1u);
  EXPECT_EQ(U32At(f, r + 4), static_cast<uint32_t>(e.DateRec));
  EXPECT_EQ(U32At(f, r + 8), 0x01020304u);
  EXPECT_EQ(TextAt(f, r + 12), e.URL.Str());
  EXPECT_EQ(TextAt(f, r + 140), "North");
  EXPECT_EQ(TextAt(f, r + 204), "Pump");
  EXPECT_EQ(TextAt(f, r + 268), "ALARM");
  // The length is at 268 and the five letters of ALARM fill 269 to 273, so 274 is the first unused
  // character.
  EXPECT_EQ(f[r + 269 + 5], 0) << "unused characters are 0";
  EXPECT_EQ(f[r + 524], kJrnlApparition);
  EXPECT_EQ(f[r + 525 + 1], 0x02) << "group 9: bit 1 of byte 1";
  // Family is a 16-bit number, so -1 is stored as two bytes of 0xFF.
  EXPECT_EQ(f[r + 653], 0xFF);
  EXPECT_EQ(f[r + 654], 0xFF);
  EXPECT_EQ(TextAt(f, r + 655), ":orvo.Zones.Z1");
  EXPECT_EQ(f[r + 783], 0x06);
  EXPECT_EQ(f[r + 784], 0x05);
  EXPECT_EQ(f[r + 785], 1);
  EXPECT_EQ(TextAt(f, r + 786), "A");
  EXPECT_EQ(U32At(f, r + 1042), 0xFFFFFFFEu);
  EXPECT_EQ(U32At(f, r + 1046), 0x11223344u);
  EXPECT_EQ(TextAt(f, r + 1178), "");
  EXPECT_EQ(TextAt(f, r + 1434), "URLOrg=/x|");
  EXPECT_EQ(U32At(f, r + 1690), 0u) << "references are 0";
  EXPECT_EQ(U32At(f, r + 1694), 0u);
  // Two 128-byte path texts end the record, the site first and then the source: 1698 + 2 * 128 =
  // 1954.
  EXPECT_EQ(TextAt(f, r + 1698), ":orvo.Site1");
  EXPECT_EQ(TextAt(f, r + 1698 + 128), ":orvo.Site1.P1");
  for (size_t i = r + 1954; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << "padding at " << i;
}

TEST_F(JournalFileTest, SizeFollowsEventMaxUpToAThousandRecords) {
  struct Case {
    int32_t Max;
    int Events;
    int32_t Newest, OldestSaved;
  };
  // With EventMax 500 and 600 events, ids 600 down to 101 are saved. With 2000 the journal may
  // hold all 1500, but the file stops at the newest 1000, so 501 is the oldest saved.
  for (const Case c : {Case{10, 3, 3, 1}, Case{500, 600, 600, 101}, Case{1000, 1500, 1500, 501},
                       Case{2000, 1500, 1500, 501}}) {
    hard_->Files.clear();  // each case starts without a file
    Rebuild(c.Max);
    PostMany(c.Events);
    ASSERT_TRUE(jrnl_->Save());
    const size_t n = static_cast<size_t>(std::min(c.Max, 1000));
    EXPECT_EQ(File().size(), 256 + n * 1954) << "EventMax " << c.Max;
    EXPECT_EQ(FileIds(), Range(c.Newest, c.OldestSaved)) << "EventMax " << c.Max;
  }
}

TEST_F(JournalFileTest, ARestartRestoresTheEventsAndContinuesTheIds) {
  PostMany(1500);
  ASSERT_TRUE(jrnl_->Save());
  Rebuild();
  EXPECT_EQ(Walk(kJrnlNewestFirst), Range(1500, 501));
  EXPECT_EQ(jrnl_->LastId(), 1500);
  EXPECT_EQ(jrnl_->EventCount(), 1000);
  // Slots are one-based and ids wrap over the 1000 of them: id 1501 belongs to (1501 - 1) % 1000 +
  // 1 = 501. That slot holds id 501, which is why 501 can no longer be read after the next post.
  EXPECT_EQ(jrnl_->WritePosition(), 501);
  TJrnlEvent e;
  ASSERT_TRUE(jrnl_->ReadEvent(e, 777));
  // The saved node references are 0, so the load must have found the source again in the rebuilt
  // tree.
  EXPECT_EQ(e.SourceNode, ProcessRoot()->FindChildByName("R1"));
  EXPECT_EQ(e.State.Str(), "ON");
  EXPECT_EQ(Post(src_, kJrnlPulse, "next"), 1501);
  EXPECT_EQ(jrnl_->WritePosition(), 502) << "id 1501 went to slot 501";
  ASSERT_TRUE(jrnl_->ReadEvent(e, 1501));
  EXPECT_FALSE(jrnl_->ReadEvent(e, 501));
}

TEST_F(JournalFileTest, EventsOfNodesThatAreGoneAreDroppedAtLoad) {
  TTestEventSource* gone = NewEventSource(ProcessRoot(), "Gone");
  Post(src_, kJrnlPulse, "kept");
  Post(gone, kJrnlPulse, "dropped");
  Post(src_, kJrnlPulse, "kept too");
  ASSERT_TRUE(jrnl_->Save());
  root_->Destroy();
  root_ = nullptr;
  Build();  // a tree without "Gone"
  // The dropped event leaves a gap: the other events keep their ids, and the last id stays 3 so
  // that new events do not reuse one.
  EXPECT_EQ(Walk(kJrnlOldestFirst), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(jrnl_->LastId(), 3);
}

TEST_F(JournalFileTest, ADamagedFileLoadsNothingAndIsReported) {
  PostMany(5);
  ASSERT_TRUE(jrnl_->Save());
  const std::vector<uint8_t> good = File();
  // One byte in each region: the check value itself, the header, the first record (300 - 256 = 44
  // bytes in) and the zero padding at the end.
  for (size_t at : {size_t{0}, size_t{4}, size_t{300}, good.size() - 1}) {
    // Starts from the good image each time, so that exactly one bit differs; a CRC detects any
    // single-bit change.
    File() = good;
    File()[at] ^= 0x10;
    ::testing::internal::CaptureStderr();
    Rebuild();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Walk(kJrnlOldestFirst).empty()) << "byte " << at;
    EXPECT_EQ(jrnl_->LastId(), 0);
    EXPECT_NE(log.find("Jrnl.BIN fails its check"), std::string::npos) << log;
    EXPECT_TRUE(jrnl_->IsLoaded()) << "recording starts all the same";
  }
}

TEST_F(JournalFileTest, AValidFileShorterThanOneRecordIsAnEmptyJournal) {
  PostMany(1);
  std::unique_ptr<TBuffer> image = jrnl_->BuildFileImage(1000, false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Size(), 256u + 1954u) << "without padding, only the records written";
  // The check value alone, the header alone, and one byte less than header and record together:
  // 256 + 1954 - 1 = 2209.
  for (uint32_t size : {4u, 256u, 2209u}) {
    // The first bytes of a real image, sealed with their own check value.
    std::vector<uint8_t> shorter(image->Data(), image->Data() + size);
    // The check value is computed with its own four bytes at zero, so they must be cleared before
    // the calculation and filled in after it.
    shorter[0] = shorter[1] = shorter[2] = shorter[3] = 0;
    const uint32_t crc = Crc32Update(0xFFFFFFFFu, shorter.data(), shorter.size());
    for (int i = 0; i < 4; ++i) shorter[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    File() = shorter;
    ::testing::internal::CaptureStderr();
    Rebuild();
    // A file that is short but passes its check must load as empty without the damage message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << size;
    EXPECT_TRUE(Walk(kJrnlOldestFirst).empty()) << size;
    EXPECT_EQ(jrnl_->LastId(), 0) << size;
  }
  EXPECT_FALSE(jrnl_->LoadFileImage(nullptr));
}

TEST_F(JournalFileTest, EventsAreSavedWithinTheBackUpDelayAndOnRequest) {
  Cycle();
  EXPECT_FALSE(HasFile()) << "nothing to save";
  Post(src_, kJrnlPulse, "a");
  Cycle();
  EXPECT_FALSE(HasFile());
  // One second short of the delay nothing may be written; the two seconds added below take the
  // wait one second past it.
  Advance(TNodJrnlRAM::kBackUpDelay - 1);
  Cycle();
  EXPECT_FALSE(HasFile());
  hard_->Pending = true;  // the flash disk is busy: the save waits
  Advance(2);
  Cycle();
  EXPECT_FALSE(HasFile());
  hard_->Pending = false;
  // No time passes here: the save held back by the busy disk is still due and happens in the next
  // cycle.
  Cycle();
  ASSERT_TRUE(HasFile());
  EXPECT_EQ(FileIds(), std::vector<int32_t>{1});
  const int writes = hard_->FileWrites;
  Advance(60);
  Cycle();
  EXPECT_EQ(hard_->FileWrites, writes) << "no change, no write";

  // BackUp asks for a save at the next cycle.
  Post(src_, kJrnlPulse, "b");
  TZODValue v;
  ValueFromBool(v, true);
  // Setting the property just marks the request; the file is written by the following cycle,
  // without waiting for the delay.
  jrnl_->ChildById(kJrnlBackUp)->SetValue(v);
  EXPECT_TRUE(jrnl_->SaveRequested());
  Cycle();
  EXPECT_EQ(FileIds(), (std::vector<int32_t>{2, 1}));

  // The close saves what is left at once; with nothing left it writes nothing.
  Post(src_, kJrnlPulse, "c");
  EXPECT_TRUE(jrnl_->SaveNow());
  EXPECT_EQ(FileIds(), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_FALSE(jrnl_->SaveNow());

  // An emptied journal leaves no old file behind.
  jrnl_->ClearAll();
  // With no events left the file is removed rather than rewritten, so a restart cannot bring the
  // erased events back.
  jrnl_->SaveNow();
  EXPECT_FALSE(HasFile());
}

TEST_F(JournalFileTest, PythonsZlibAgreesWithTheCheckValue) {
  PostMany(3);
  ASSERT_TRUE(jrnl_->Save());
  // A writable array, because mkstemp replaces the X characters in place with the name it made.
  char path[] = "/tmp/orvo-jrnl-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, File().data(), File().size()), static_cast<ssize_t>(File().size()));
  close(fd);
  // CRC-32/JAMCRC: the bitwise NOT of zlib's crc32 over the file with its first four bytes zeroed.
  const char* script =
      "import sys, zlib, struct\n"
      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
      "stored = struct.unpack('<I', bytes(b[0:4]))[0]\n"
      "b[0:4] = b'\\0\\0\\0\\0'\n"
      "want = (~zlib.crc32(bytes(b))) & 0xFFFFFFFF\n"
      "assert stored == want, (hex(stored), hex(want))\n"
      "assert b[4] == 1\n"
      "assert (len(b) - 256) % 1954 == 0\n"
      "print('ok', (len(b) - 256) // 1954)\n";
  TCaptured run = RunCaptured({"/usr/bin/python3", "-c", script, path});
  std::remove(path);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // Three events were posted, but the script counts record slots, and the padding fills the file
  // to 1000.
  EXPECT_EQ(run.Out, "ok 1000\n");
}
