// Histories in the real program: a trace file placed in the flash image fills the block's ring at start,
// the web service answers its samples to curl, the registry's back-up writes the file again (its header
// and check value checked by Python's zlib, outside this project's code), and a node's value reads as Base64.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/histories/trace_blocks.h"
#include "testing/browser.h"
#include "testing/clock.h"
#include "testing/flash_image.h"
#include "testing/run_folder.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHistoriesPassword = "Hist0ryPass!";
constexpr const char* kTraceFile = "Traces&R00001_FNCT_F1.BIN";
constexpr int kSamples = 8000;
constexpr int32_t kFirstTime = 790000000;  // local seconds; one sample a minute from here

// The trace file as its format says, with nothing of this project: the check value is the bitwise NOT of
// zlib's crc32 over the file with its first four bytes zeroed, byte 4 is 1, then kind, capacity, record
// size, ring size, write index, fill count, last time. Prints those fields.
constexpr const char* kHistoriesPythonCheck =
    "import sys, zlib, struct\n"
    "b = bytearray(open(sys.argv[1], 'rb').read())\n"
    "stored = struct.unpack('<I', bytes(b[0:4]))[0]\n"
    "b[0:4] = b'\\0\\0\\0\\0'\n"
    "want = (~zlib.crc32(bytes(b))) & 0xFFFFFFFF\n"
    "assert stored == want, ('check value', hex(stored), hex(want))\n"
    "assert b[4] == 1, ('format byte', b[4])\n"
    "kind, cap, size, ring, wi, fill, last = struct.unpack('<BIIIIIi', bytes(b[5:30]))\n"
    "assert ring == cap * size and len(b) == 256 + ring, ('sizes', ring, len(b))\n"
    "assert all(x == 0 for x in b[30:256]), 'header padding'\n"
    "print('ok', kind, cap, size, wi, fill, last)\n";

class Histories : public ::testing::Test {
 protected:
  fs::path Image() const { return program_.DataDir() / "param" / "orvo-Data-PC.Flash"; }

  // Puts into the image an application file with resource R00001 holding the analog trace block F1 of
  // capacity 10000, and its trace file of kSamples samples (value = index).
  void Place() {
    ASSERT_TRUE(program_.StartAndClose(kHistoriesPassword)) << program_.Output();
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    ASSERT_TRUE(tree.Loaded());
    TNodFolderRessource* registry = ResourceRegistry();
    ASSERT_NE(registry, nullptr);
    auto* resource = dynamic_cast<TNodRess*>(registry->CreateChild(ClassTNodRess, registry, "R00001"));
    ASSERT_NE(resource, nullptr);
    TNod* made = resource->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceAnalog, "F1", false);
    auto* block = dynamic_cast<TNodFnctTrace*>(made);
    ASSERT_NE(block, nullptr);
    TZODValue step;
    ValueFromLong(step, 10000);
    block->SetChildValue(kTraceStep, step);
    block->RunStage(kNodStageStart);
    ASSERT_EQ(block->GetFileName(), kTraceFile);
    TManualClock clock(800000000);
    clock.Init();
    clock.Tick(60000);
    auto* ring = dynamic_cast<TTraceAnalog*>(block->Trace());
    ASSERT_NE(ring, nullptr);
    for (int i = 1; i <= kSamples; ++i) ring->Append({kTraceSampleFlag, kFirstTime + 60 * i, double(i)});
    std::unique_ptr<TBuffer> file = ring->SaveToBuffer();
    ASSERT_NE(file, nullptr);
    const std::string config = tree.Sealed();
    ASSERT_FALSE(config.empty());
    ASSERT_TRUE(image.Write("Structure.ZQ7", config));
    ASSERT_TRUE(image.Write(kTraceFile, std::string(file->View())));
    image.SaveTo(Image());
  }

  // A web service request with the credentials given (Admin by default).
  std::string Service(const std::string& query,
                      std::vector<std::string> more = {"-u", "Admin:Hist0ryPass!"}) {
    std::vector<std::string> args = more;
    args.push_back(program_.Url("/WEB/WebService?" + query));
    TCaptured r = RunCurl(args);
    return r.Out;
  }

  std::string PythonCheck(const std::string& content) {
    const fs::path file = program_.Dir() / "trace.bin";
    std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    TCaptured run = RunCaptured({"/usr/bin/python3", "-c", kHistoriesPythonCheck, file.string()});
    return run.Status == 0 ? run.Out : "python: " + run.Err;
  }

  TTestProgram program_{"e2e-histories"};
};

// The lines of the DATA element.
std::vector<std::string> DataLines(const std::string& answer) {
  std::vector<std::string> lines;
  const size_t begin = answer.find("<DATA>\r\n");
  const size_t end = answer.find("</DATA>\r\n");
  if (begin == std::string::npos || end == std::string::npos) return lines;
  size_t at = begin + 8;
  while (at < end) {
    const size_t eol = answer.find("\r\n", at);
    lines.push_back(answer.substr(at, eol - at));
    at = eol + 2;
  }
  return lines;
}

std::string Stamp(int i) {
  return FormatSecs(kFirstTime + 60 * i, 8);
}

TEST_F(Histories, TheWebServiceAnswersTheRestoredRing) {
  Place();
  // Saved on exit: the back-up below is read from the image afterwards.
  program_.AllowClockSkips();
  ASSERT_TRUE(program_.Start(kHistoriesPassword, {"--save-on-exit", "yes"})) << program_.Output();
  ASSERT_TRUE(program_.WaitFor("\nready\n")) << program_.Output();
  const std::string path = "TRACE=/orvo/RESS/R00001/FNCT/F1";

  // No dates, no header: from the oldest, at most 6000; SEEK_DATE and DATE_END the first and last sent.
  std::string a = Service(path + "&INFO");
  ASSERT_EQ(a.rfind("<ZEL_ASCII>\r\n<SYSTEM>\r\n<!Libelle\t", 0), 0u) << a;
  auto lines = DataLines(a);
  ASSERT_EQ(lines.size(), 6000u) << a.substr(0, 400);
  EXPECT_EQ(lines.front(), Stamp(1) + "\t1");
  EXPECT_EQ(lines.back(), Stamp(6000) + "\t6000");
  EXPECT_NE(a.find("<INFO>\r\n<!CMD\tGET>\r\n<!SEEK_DATE\t" + Stamp(1) + ">\r\n<!DATE_END\t" + Stamp(6000) +
                   ">\r\n<!NB_PAS\t6000>\r\n</INFO>\r\n</TRACE>\r\n</ZEL_ASCII>\r\n"),
            std::string::npos)
      << a.substr(a.size() - 300);

  struct TCase {
    const char* Name;
    std::string Query;
    size_t Count;
    int First, Last;
  };
  const TCase cases[] = {
      {"seek end, 10 steps: the newest 10", "&SEEK_END&NB_PAS=10", 10, 7991, 8000},
      {"seek end without a count: the oldest 6000", "&SEEK_END", 6000, 1, 6000},
      {"a count above 6000 is cut to 6000", "&NB_PAS=7000", 6000, 1, 6000},
      {"a window with its boundary samples", "&DATE_START=" + Stamp(100) + "&DATE_END=" + Stamp(104), 5, 100,
       104},
      {"paging from the last DATE_END", "&DATE_START=" + Stamp(6000), 2001, 6000, 8000},
      {"a start that is no date reads as none", "&DATE_START=yesterday&NB_PAS=3", 3, 1, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    lines = DataLines(Service(path + c.Query));
    ASSERT_EQ(lines.size(), c.Count);
    EXPECT_EQ(lines.front(), Stamp(c.First) + "\t" + std::to_string(c.First));
    EXPECT_EQ(lines.back(), Stamp(c.Last) + "\t" + std::to_string(c.Last));
  }

  // An alias answers the TRACEALIAS field only (after the header), whatever the dates.
  a = Service(path + "&HEADER&INFO&TRACEALIAS=nothere&DATE_START=" + Stamp(1) + "&DATE_END=" + Stamp(9));
  EXPECT_NE(
      a.find("<TRACE>\r\n<HEADER>\r\n<!TYPE\tReal>\r\n<!NAME\tF1>\r\n<!CAPTION\tFNCT.F1>\r\n</HEADER>\r\n"
             "<!TRACEALIAS\t/orvo/RESS/R00001/FNCT/F1>\r\n</TRACE>\r\n"),
      std::string::npos)
      << a;
  EXPECT_EQ(a.find("<DATA>"), std::string::npos);
  EXPECT_EQ(a.find("<INFO>"), std::string::npos);

  // The listing names the trace with its size.
  a = Service("TRACE&LIST");
  EXPECT_NE(
      a.find("<LIST>\r\n<TRACE>\r\n/orvo/RESS/R00001/FNCT/F1\t8000\tFNCT.F1\r\n</TRACE>\r\n</LIST>\r\n"),
      std::string::npos)
      << a;

  // A node value as Base64.
  a = Service("BIN=/System/Identity");
  EXPECT_NE(a.find("<BIN>\r\n<DATA64>\r\n"), std::string::npos) << a;

  // The export page as a person sees it: the newest 2000 of 8000 samples, and the text download of all.
  const std::string block_url = program_.Url("/orvo/RESS/R00001/FNCT/F1/Export");
  if (BrowserToolsPresent()) {
    const fs::path out = ScreenshotFolder("look", {"trace-export.png"});
    TCaptured look =
        RunPageScript("tests/e2e/look/trace_export.mjs",
                      {block_url, "Admin", kHistoriesPassword, (out / "trace-export.png").string()}, 90);
    ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
    EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
    for (const std::string& shows :
         {std::string("TEXT Trace \"FNCT.F1\" (2000/8000)"), std::string("BUTTON Exporter"),
          "FIRST " + FormatSecs(kFirstTime + 60 * 6001, 2) + "\t6001\n",
          "LAST " + FormatSecs(kFirstTime + 60 * 8000, 2) + "\t8000\n", std::string("LINES 2000\n")})
      EXPECT_NE(look.Out.find(shows), std::string::npos) << shows << "\n" << look.Out.substr(0, 600);
  }
  TCaptured download = RunCurl({"-u", "Admin:Hist0ryPass!", "-D", "-", "-d", "BP_25=1", block_url});
  EXPECT_NE(download.Out.find("Trace_FNCT.F1.Txt"), std::string::npos) << download.Out.substr(0, 400);
  EXPECT_NE(download.Out.find("\r\n\r\n" + FormatSecs(kFirstTime + 60, 2) + "\t1\r\n"), std::string::npos)
      << download.Out.substr(0, 400);
  EXPECT_NE(download.Out.find(FormatSecs(kFirstTime + 60 * 8000, 2) + "\t8000\r\n"), std::string::npos);

  // The back-up writes the file again through the registry's walk; Python checks it.
  TCaptured set = RunCurl({"-u", "Admin:Hist0ryPass!", program_.Url("/orvo/RESS?TraceBackUp=1")});
  ASSERT_EQ(set.Status, 0) << set.Err;
  // The walk saves one block per registry cycle: the program's clock passes five seconds of its cycles.
  ASSERT_TRUE(program_.SkipClock(5000)) << program_.Output();
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  TImage image(Image());
  EXPECT_EQ(PythonCheck(image.File(kTraceFile)),
            "ok 2 10000 13 8000 8000 " + std::to_string(kFirstTime + 60 * kSamples) + "\n");
}

}  // namespace
