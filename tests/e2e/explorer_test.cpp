// The explore pages, node files and the object explorer of the running program in headless Chromium, as
// the administrator: a node file made here is imported, exported again, imported back beside the original
// (Nod_1) and over it (Replace); damaged, cut and foreign files import nothing and the page says why; an
// item dragged from the explorer window onto a link's picking field fills the field with the node's path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/zq7.h"
#include "nodes/node_files.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/browser.h"
#include "testing/run_folder.h"
#include "testing/values.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExplorerPassword = "Explore-Pw-38";

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The node file of a subtree Pump { Speed 1450, Note "north wing", Motor { Power 2.5 } }.
std::vector<uint8_t> PumpFile() {
  // The program's own identity, so that the file is one of this kind of system.
  BindKernel(nullptr, nullptr, nullptr);
  UpdateClock();
  TNodRoot* root = CreateNodRoot();
  TNod* pump = root->FindOrCreateChild(&ClassTNodFolder, "Pump", false);
  pump->FindOrCreateChild(&ClassTNodVarLong, "Speed", false)->SetValue(Long(1450));
  pump->FindOrCreateChild(&ClassTNodVarString, "Note", false)->SetValue(Str("north wing"));
  TNod* motor = pump->FindOrCreateChild(&ClassTNodFolder, "Motor", false);
  motor->FindOrCreateChild(&ClassTNodVarDouble, "Power", false)->SetValue(Dbl(2.5));
  root->NumberUnnumbered();
  std::unique_ptr<TZQ7> file = ExportNodeFile(pump);
  std::vector<uint8_t> bytes;
  if (file != nullptr) bytes.assign(file->Data(), file->Data() + file->Size());
  root->Destroy();
  return bytes;
}

TEST(ExplorerE2E, NodeFilesRoundTripBadFilesAndDragFromTheExplorer) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("explore-e2e");
  const fs::path& dir = program.Dir();
  const std::vector<uint8_t> pump = PumpFile();
  ASSERT_GT(pump.size(), 40u);
  std::vector<uint8_t> damaged = pump;
  damaged[damaged.size() / 2] ^= 0x21;
  const std::vector<uint8_t> cut(pump.begin(), pump.begin() + static_cast<long>(pump.size() / 2));
  const std::string text = "Speed;Note\r\n1450;north wing\r\nThis is a table, not a node file.\r\n";
  const std::vector<uint8_t> foreign(text.begin(), text.end());
  WriteFile(dir / "Pump.ZQ7", pump);
  WriteFile(dir / "Damaged.ZQ7", damaged);
  WriteFile(dir / "Cut.ZQ7", cut);
  WriteFile(dir / "Table.ZQ7", foreign);

  ASSERT_TRUE(program.Start(kExplorerPassword)) << program.Output();
  const fs::path out =
      ScreenshotFolder("look/explorer", {"explore.png", "refused.png", "explorer.png", "dropped.png"});
  TCaptured run = RunPageScript("tests/e2e/look/explorer.mjs",
                                {program.Url(), "admin", kExplorerPassword, out, dir.string()}, 300);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  // The file made here, imported under LIB: the grid lists Pump with its three children.
  std::string seeded = LineOf(run.Out, "STEP seeded");
  for (const char* shows : {"Exploration d'objet \":orvo.LIB\"", "Enfants (1)", "Pump"})
    EXPECT_NE(seeded.find(shows), std::string::npos) << shows << "\n" << seeded;
  // The export is a dated node file named after the site and the subtree's path.
  std::string exported = LineOf(run.Out, "EXPORT");
  EXPECT_NE(exported.find("orvo-Data-PC-orvo.LIB.Pump.ZQ7"), std::string::npos) << exported;
  // Imported back beside the original: Nod_1 with the same values.
  EXPECT_EQ(LineOf(run.Out, "VALUES Pump"), "1450|north wing|2,5") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "VALUES Nod_1"), "1450|north wing|2,5") << run.Out;
  // Replace reloads Pump in place: its changed value comes back, no child is added.
  EXPECT_EQ(LineOf(run.Out, "CHANGED"), "10");
  EXPECT_EQ(LineOf(run.Out, "REPLACED"), "1450 Enfants (2)") << run.Out;
  // Bad files: nothing imported, the reason beside the upload buttons.
  for (const char* bad : {"Damaged", "Cut", "Table"}) {
    std::string line = LineOf(run.Out, std::string("BAD ") + bad);
    EXPECT_NE(line.find("Erreur: "), std::string::npos) << bad << " " << line;
    EXPECT_NE(line.find("Enfants (2)"), std::string::npos) << bad << " " << line;
  }
  EXPECT_NE(LineOf(run.Out, "BAD Table").find("pas un fichier d'objets"), std::string::npos) << run.Out;
  // The explorer window: the public Speed of Nod_1 under "Autres"; dragged onto Pump.Speed's link field.
  EXPECT_NE(LineOf(run.Out, "STEP explorer").find("Speed"), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "DRAGGED"), ":orvo.LIB.Nod_1.Speed") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "DROPPED"), ":orvo.LIB.Nod_1.Speed") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "LINKED"), ":orvo.LIB.Nod_1.Speed") << run.Out;
  for (const char* shot : {"explore.png", "refused.png", "explorer.png", "dropped.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace
