// The journal file of the real program: it is read at start, written again within seconds of a change and
// at the close, survives a kill, and a damaged file is refused and reported. The file's check value and
// layout are checked by Python's zlib, outside this project's code.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/journal/journal_ram.h"
#include "testing/browser.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/program_ports.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kJournal = "Jrnl.BIN";
constexpr const char* kJournalAdminPassword = "Jrnl-Admin-Pw1";

// Checks a journal file as its format says, with nothing of this project: the check value is the bitwise
// NOT of zlib's crc32 over the file with its first four bytes zeroed (CRC-32/JAMCRC), byte 4 is 1, the size
// is 256 + n x 1954. Prints "ok", n and the ids of the records in file order.
constexpr const char* kJournalFilePythonCheck =
    "import sys, zlib, struct\n"
    "b = bytearray(open(sys.argv[1], 'rb').read())\n"
    "stored = struct.unpack('<I', bytes(b[0:4]))[0]\n"
    "b[0:4] = b'\\0\\0\\0\\0'\n"
    "want = (~zlib.crc32(bytes(b))) & 0xFFFFFFFF\n"
    "assert stored == want, ('check value', hex(stored), hex(want))\n"
    "assert b[4] == 1, ('format byte', b[4])\n"
    "assert len(b) >= 256 and (len(b) - 256) % 1954 == 0, ('size', len(b))\n"
    "n = (len(b) - 256) // 1954\n"
    "ids = [struct.unpack('<i', bytes(b[256 + i * 1954:260 + i * 1954]))[0] for i in range(n)]\n"
    "print('ok', n, ' '.join(str(i) for i in ids if i))\n";

class JournalFile : public ::testing::Test {
 protected:
  fs::path Image() const { return data_ / "param" / "orvo-Data-PC.Flash"; }
  // Starts the program (its web server on a free port: "ready" waits for it), waits until it is ready and
  // closes it with SIGTERM (the close saves).
  int StartAndClose(std::string& log) {
    TProcess run;
    if (StartOnFreeHttpPort(run, [&](uint16_t port) {
          return std::vector<std::string>{ORVO_BINARY,          "--data-dir", data_.string(), "--http-port",
                                          std::to_string(port), "--listen",   "127.0.0.1"};
        }) == 0) {
      log = run.Output();
      return -1;
    }
    EXPECT_TRUE(run.WaitFor("\nready\n")) << run.Output();
    run.Signal(SIGTERM);
    const int rc = run.Wait();
    log = run.Output();
    return rc;
  }

  // Puts into the image a journal file of `events` events of ":orvo.RESS" (ids 1..events, written by the
  // program's own journal in this process) and an application file whose journal keeps event_max events.
  void Place(int events, int32_t event_max) {
    std::string log;
    ASSERT_EQ(StartAndClose(log), 0) << log;  // the first start makes the image
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    ASSERT_TRUE(tree.Loaded());
    auto* journal = dynamic_cast<TNodJrnlRAM*>(Jrnl());
    ASSERT_NE(journal, nullptr);
    journal->LoadNow();
    TNod* source = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(source, nullptr);
    for (int i = 1; i <= events; ++i) {
      TJrnlEvent e;
      e.Kind = kJrnlPulse;
      e.DateOrg = 835000000 + i;
      e.State.Set("event " + std::to_string(i));
      ASSERT_EQ(journal->RecordEvent(source, e), i);
    }
    std::unique_ptr<TBuffer> file = journal->BuildFileImage(1000, true);
    ASSERT_NE(file, nullptr);
    TZODValue v;
    ValueFromLong(v, event_max);
    journal->SetChildValue(kJrnlEventMax, v);
    journal->ClearAll();  // nothing left for this tree to save when it goes
    const std::string config = tree.Sealed();
    ASSERT_FALSE(config.empty());
    ASSERT_TRUE(image.Write("Structure.ZQ7", config));
    ASSERT_TRUE(image.Write(kJournal, std::string(file->View())));
    image.SaveTo(Image());
  }

  // The journal file in the image, checked by Python: "ok <n> <ids>", or what went wrong.
  std::string PythonCheck() {
    std::string content;
    {
      TImage image(Image());
      content = image.File(kJournal);
    }
    if (content == "<none>") return "no journal file";
    const fs::path file = dir_ / "Jrnl.BIN";
    std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    TCaptured run = RunCaptured({"/usr/bin/python3", "-c", kJournalFilePythonCheck, file.string()});
    return run.Status == 0 ? run.Out : "python: " + run.Err;
  }

  // The program whose folder the test works in; started by itself where the test moves its clock.
  TTestProgram program_{"e2e-journal"};
  fs::path dir_ = program_.Dir(), data_ = program_.DataDir();
};

std::string Expected(int n, int newest, int oldest) {
  std::string out = "ok " + std::to_string(n) + " ";
  for (int id = newest; id >= oldest; --id) out += std::to_string(id) + (id > oldest ? " " : "\n");
  return out;
}

}  // namespace

TEST_F(JournalFile, TheProgramReadsItsJournalAndWritesItBackAtTheClose) {
  Place(20, 10);
  // The application file makes the journal keep 10 events: the newest ten of the file stay, and the close
  // writes the journal file of 10 records.
  std::string log;
  ASSERT_EQ(StartAndClose(log), 0) << log;
  EXPECT_EQ(PythonCheck(), Expected(10, 20, 11)) << log;
  EXPECT_EQ(log.find("journal:"), std::string::npos) << log;
}

TEST_F(JournalFile, AKillLosesNothingOnceTheBackUpDelayHasPassed) {
  Place(20, 10);
  program_.AllowClockSkips();
  ASSERT_TRUE(program_.Start(kJournalAdminPassword)) << program_.Output();
  ASSERT_TRUE(program_.WaitFor("\nready\n")) << program_.Output();
  // The journal is written within 10 s of the change and the flash image within 10 s more: the program's
  // clock moves on a second at a time until the image holds the journal (a minute at the most).
  std::string seen = PythonCheck();
  for (int second = 0; second < 60 && seen != Expected(10, 20, 11); ++second) {
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
    seen = PythonCheck();
  }
  EXPECT_EQ(seen, Expected(10, 20, 11)) << program_.Output();
  EXPECT_EQ(program_.Kill(), 128 + SIGKILL);
  EXPECT_EQ(PythonCheck(), Expected(10, 20, 11)) << program_.Output();
}

TEST_F(JournalFile, ADamagedJournalFileIsRefusedAndReported) {
  Place(5, 1000);
  {
    TImage image(Image());
    std::string file = image.File(kJournal);
    ASSERT_EQ(file.size(), 256u + 1000u * 1954u);
    file[300] ^= 0x01;
    ASSERT_TRUE(image.Write(kJournal, file));
    image.SaveTo(Image());
  }
  std::string log;
  ASSERT_EQ(StartAndClose(log), 0) << log;
  EXPECT_NE(log.find("journal: Jrnl.BIN fails its check and is not loaded"), std::string::npos) << log;
}
