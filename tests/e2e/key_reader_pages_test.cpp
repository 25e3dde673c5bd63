// The key reader of a key-reader bus module in the real program, in headless Chromium: the module's site and
// its reader placed in the application file, two keys of one code made on the key box's pages; the reader's
// Parameters, Status Format, New keys, fallback keys and duplicate keys tabs as a person sees them
// (screenshots in build/look/key_reader/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/key_reader_point.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "services/access/key_reader.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/attributes/attributes.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace key_reader_pages_e2e_test {

constexpr const char* kPassword = "Reader-Pw-3";

void PlaceReader(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* folder = registry->FindOrCreateChild(&ClassTNodRessHalvoBusFolder, kHlbFolderName, true);
    ASSERT_NE(folder, nullptr);
    TNod* site = folder->FindOrCreateChild(&ClassTNodRessHalvoBusSite, "EXT001", true);
    ASSERT_NE(site, nullptr);
    std::string format;
    for (uint8_t b : halvobus::DescriptorFromKind(kHlbKindKeyReader, 0x00200001)) format += ByteToHex(b);
    SetChildText(*site, kHlbSiteFormat, format);
    TNod* reader = site->FindOrCreateChild(&ClassTNodRessEBKeyReader, "KeyReader", true);
    ASSERT_NE(reader, nullptr);
    // Door management for group 1 at an entry door.
    TAttribSet groups;
    AttribSetSingle(1, groups);
    static_cast<TNodPropAttribSet*>(reader->ChildById(kReaderDoorGroup))->SetSet(groups);
    SetChildSmall(*reader, kReaderDoorKind, kDoorEntry);
    SetChildSmall(*reader, kReaderDoorTempo, 2);
  });
}

TEST(KeyReaderPagesE2E, TheReaderTabsAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("key-reader-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceReader(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("\nready\n")) << program.Output();
  // Two enabled keys of one code: duplicates; a third one stays New.
  for (int id = 1; id <= 3; ++id) {
    AdminPost(program.Url("/orvo/EKey-1"), kPassword, {"BP_13=1"});
    if (id < 3)
      AdminPost(program.Url("/orvo/EKey-9?ID=" + std::to_string(id)), kPassword,
                {"C_00010003=12ab", "C_00010002=Hall " + std::to_string(id), "C_00010001=2"});
  }
  const std::vector<std::string> shots = {"reader_parameters.png", "reader_status_format.png",
                                          "reader_new_keys.png", "reader_fallback.png",
                                          "reader_duplicates.png"};
  const fs::path out = ScreenshotFolder("look/key_reader", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/key_reader_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"reader_parameters",
       {"Parameters", "Format de l'état", "New keys", "Clés de repli", "Clés doublons", "Reader",
        "Code de confirmation requis", "Management of Output", "Output management groups",
        "Passing management", "Passing management groups", "Area management", "Area management groups"},
       {"The DI commands the opening", "Toutes sorties autorisées"}},
      {"reader_status_format",
       {"For an allowed key", "For a refused key", "Key Tags", "^3", "Indicateur APB", "Reader tags", "^7",
        "Validation counter"},
       {}},
      {"reader_new_keys", {"Clé 3"}, {"Hall 1"}},
      {"reader_fallback", {"ID", "Code", "Legend", "Status"}, {}},
      {"reader_duplicates", {"Hall 1", "Hall 2"}, {"Clé 3"}},
  };
  ExpectPageSteps(run.Out, expects);
  // The selectors of the Part's choices show the reader's settings by name.
  const size_t parameters = run.Out.find("STEP reader_parameters ");
  ASSERT_NE(parameters, std::string::npos);
  const std::string selected = run.Out.substr(parameters, run.Out.find('\n', parameters) - parameters);
  for (const char* choice : {"SELECTED --- |", "Entry Anti-Passback", "1 Second"})
    EXPECT_NE(selected.find(choice), std::string::npos) << choice << "\n" << selected;
  // The empty fallback table keeps its column header under the tabs.
  const size_t top = run.Out.find("HEADERTOP reader_fallback ");
  ASSERT_NE(top, std::string::npos) << run.Out;
  const int y = std::stoi(run.Out.substr(top + 26));
  EXPECT_GT(y, 0);
  EXPECT_LT(y, 120) << "the header is drawn at " << y;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace key_reader_pages_e2e_test
