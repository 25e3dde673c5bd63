// A data-storage resource in the running program: its store reads once a second, the store's records page
// shows the counts and the readings, newest first, and the resource's store tabs show its settings and its
// structure, in headless Chromium; the agenda application's launcher beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace record_store_e2e {

constexpr const char* kPassword = "Flux-Pw1";

class RecordStorePage : public TProgramPagesFixture {
 protected:
  RecordStorePage() : TProgramPagesFixture("record-store", kPassword) {}
  // The records page once it counts at least n readings in memory; empty when it never does.
  std::string PageWithReadings(int n) {
    const std::string row = "Nombre de relev";
    for (int i = 0; i < 600; ++i) {
      const std::string page = Get("/orvo/RESS/R00001/ZCA");
      const size_t at = page.find(row);
      if (at != std::string::npos) {
        // The count is the next cell's text.
        const size_t value = page.find("<nobr>", page.find("</nobr>", at));
        if (value != std::string::npos && std::atoi(page.c_str() + value + 6) >= n) return page;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
};

TEST_F(RecordStorePage, TheRecordsPageShowsTheReadings) {
  Post("/orvo/RESS-36?ZODClass=686");
  Post("/orvo/RESS/R00001/ZCA", {"orvo.RESS.R00001.ZCA.TopPeriod=1"});
  // A structure of two data fields (the field-list text: name, type and label per line).
  Post("/orvo/RESS/R00001/ZCA",
       {"orvo.RESS.R00001.ZCA.ZCAFields=#Energy\tDouble\tEnergie\r#Level\tByte\tNiveau\r"});
  const std::string page = PageWithReadings(3);
  ASSERT_FALSE(page.empty()) << Get("/orvo/RESS/R00001/ZCA");
  EXPECT_NE(page.find("Date (GMT)"), std::string::npos) << page;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out =
      ScreenshotFolder("look/record_store", {"record_store.png", "flux_settings.png", "flux_structure.png",
                                             "flux_editor.png", "flux_roundtrip.png", "agenda_launcher.png"});
  const TCaptured look = RunPageScript("tests/e2e/look/record_store_page.mjs",
                                       {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  ExpectPageSteps(
      look.Out, {{"record_store",
                  {"Relevés du flux", "Nombre de relevés en mémoire", "Nombre de relevés total", "Date (GMT)",
                   "Qualité", "Valeur normale"}},
                 {"flux_settings",
                  {"Paramètres du flux", "Classe du flux", "Nombre de relevés maximum en mémoire",
                   "Structure du flux (2 Données)", "Exporter la structure", "Importer une structure"}},
                 {"flux_structure", {"Donnée: Energy", "Niveau", "Double", "Byte", "Valeur"}},
                 {"flux_editor",
                  {"Editer la structure du flux: ", "Ajouter une donnée", "Annuler les changements",
                   "Donnée en édition", "Editer cette donnée", "Paramètres de la donnée: Energy",
                   "Supprimer: Level", "Source", "Unité", "Matière"}}});
  const int rows = std::stoi(LineOf(look.Out, "ROWS"));
  EXPECT_GE(rows, 3) << look.Out;
  // The clear asks, then empties the store (a reading a second comes back meanwhile).
  EXPECT_EQ(LineOf(look.Out, "CLEAR_QUESTION"),
            "Voulez-vous vraiment supprimer tous les relevés en mémoire ?");
  EXPECT_LT(std::stoi(LineOf(look.Out, "ROWS_AFTER_CLEAR")), rows) << look.Out;
  // The period of 1 s, outside the tab's choices, is shown and kept by the tab's posts.
  EXPECT_EQ(LineOf(look.Out, "PERIOD"), "1 Seconde");
  EXPECT_EQ(LineOf(look.Out, "PERIOD_AFTER_POSTS"), "1 Seconde");
  // The agenda launcher of a program that serves no application says so.
  EXPECT_EQ(LineOf(look.Out, "LAUNCHER"), "Application absente (agenda)") << look.Out;
}

}  // namespace record_store_e2e
