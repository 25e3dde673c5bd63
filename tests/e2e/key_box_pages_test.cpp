// The key box in the running program: keys made and edited through its pages as a person posts them, the
// confirmation code kept out of every page, and the frame set, key page, key list and administration page
// shown in headless Chromium.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace key_box_e2e {

// Posts form fields to the key pages, then looks for exact pieces of text in the HTML, the text
// export and the page script's output. Both tests use one fixture, which supplies the running
// program and the Get and Post calls. Order matters: a key has to be made on EKey-1 before EKey-9
// can edit it by ID. The first test needs the browser only for its second half, while the second
// one stops and starts the program itself.
constexpr const char* kPassword = "Key-Box-Pw1";

class KeyBoxPages : public TProgramPagesFixture {
 protected:
  KeyBoxPages() : TProgramPagesFixture("key-box", kPassword) {}
};

TEST_F(KeyBoxPages, KeysAreMadeOnTheirPagesAndShownWithoutTheirConfirmationCode) {
  Post("/orvo/EKey-1", {"BP_13=1"});
  // The code goes in as 12ab and is expected back as 12AB, so the checks below also cover the
  // change to upper case.
  Post("/orvo/EKey-9?ID=1", {"C_00010003=12ab", "C_00010002=Hall", "C_00010004=Pin-4711", "C_00010001=2"});
  // This second key is never edited, so the frames must count 2 keys in all: 1 valid and 1 new.
  Post("/orvo/EKey-1", {"BP_13=1"});
  const std::string key = Get("/orvo/EKey-9?ID=1");
  EXPECT_NE(key.find("value=\"12AB\""), std::string::npos) << key;
  EXPECT_EQ(key.find("Pin-4711"), std::string::npos) << key;
  // The export is a separate way out for the key's data, so the confirmation code is looked for
  // here too.
  const std::string file = Post("/orvo/EKey-7", {"BP_25=1"});
  EXPECT_NE(file.find("[12AB]\tHall\t\t20000101000000\t20000101000000\t0\t0\tEnabled\tInd"),
            std::string::npos)
      << file;
  EXPECT_EQ(file.find("Pin-4711"), std::string::npos) << file;

  // Skipping returns from the test at this point, but the page and export checks above have
  // already run and their failures still count.
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out = ScreenshotFolder(
      "look/key_box", {"key_box_frames.png", "key_box_key.png", "key_box_new.png", "key_box_admin.png"});
  const TCaptured look =
      RunPageScript("tests/e2e/look/key_box_pages.mjs", {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  ExpectPageSteps(
      look.Out, {{"key_box_frames",
                  {"Boite à clés (2/50000)", "Clés valides (1)", "Clés nouvelles (1)", "Administration",
                   "Liste des clés", "Hall", "[12AB]"}},
                 {"key_box_key",
                  {"ID: 00001", "Statut", "Libellé", "Code de confirmation", "Type", "Clé de duplication",
                   "Gestion de passage", "Début de validité", "Nombre d'usage maximum", "Groupes de la clé"}},
                 {"key_box_new", {"Clés nouvelles (1)", "Clé 2"}},
                 {"key_box_admin",
                  {"Import/Export", "Exporter toutes les clés", "Exporter (txt)", "Exporter (csv)",
                   "Supprimer les clés obsolétes (0)", "Nombre de caractères significatifs",
                   "Affichage des codes des clés en décimal"}}});
  EXPECT_EQ(LineOf(look.Out, "PASSWORD"), "") << look.Out;
}

TEST_F(KeyBoxPages, TheKeysOutliveARestart) {
  // The program is already running here, so it must stop before it can start again with saving on
  // exit turned on.
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  ASSERT_TRUE(program_.Start(kPassword, {"--save-on-exit", "yes"})) << program_.Output();
  Post("/orvo/EKey-1", {"BP_13=1"});
  Post("/orvo/EKey-9?ID=1", {"C_00010003=77EE", "C_00010002=Gate", "C_00010001=2"});
  ASSERT_EQ(program_.Stop(), 0) << program_.Output();
  // The key is read only after this new start, so the list must come from what the previous run
  // saved.
  ASSERT_TRUE(program_.Start(kPassword)) << program_.Output();
  const std::string list = Get("/orvo/EKey-1");
  EXPECT_NE(list.find("(1/50000)"), std::string::npos) << list;
  EXPECT_NE(list.find("[77EE]"), std::string::npos) << list;
  EXPECT_NE(list.find("Gate"), std::string::npos) << list;
}

}  // namespace key_box_e2e
