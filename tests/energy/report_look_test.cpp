// A report in the real program, in headless Chromium: its seven tabs and the page of its day table as a
// person sees them (build/look/report/*.png). The column's title and unit hold markup that the grid shows as
// text; a colour setting that is not #RRGGBB is refused on the Presentation tab; the table downloads as TXT
// and CSV with the same cells; the Sprite tab offers a check box for each kind the report makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "energy/reports/report.h"
#include "energy/reports/report_sprite.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/page_steps.h"
#include "testing/patterns.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"

namespace fs = std::filesystem;

namespace report_look_test {

constexpr const char* kPassword = "Report-Pw-1";

// The browser's text with its no-break spaces as blanks.
std::string WithPlainBlanks(std::string text) {
  for (size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", at))
    text.replace(at, 2, " ");
  return text;
}

TEST(ReportLook, TheTabsAndTheTableAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("report");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* report =
        static_cast<TNodRessBilan*>(registry->FindOrCreateChild(&ClassTNodRessBilan, "Boiler", true));
    ASSERT_NE(report, nullptr);
    SetChildLong(*report, kBilanTC01, kBilanPinAbsolute);
    SetChildLong(*report, kBilanTC01 + 1, kBilanPinIntegral);
    SetChildSmall(*report, kBilanEventDay, kBilanEventDiffused);
    // Days start at midnight: with the default 08:00, a program started before 08:00 writes its first
    // week row only at 08:00, and the week table the test chooses would not exist yet.
    SetChildSmall(*report, kBilanHour, 0);
    TNod* pin = report->Pin(1);
    ASSERT_NE(pin, nullptr);
    SetChildText(*pin, kBilanPinLibelle, "<b>Gas</b>");
    SetChildText(*pin, kBilanPinUnit, "m3<i>");
    SetChildDouble(*pin, kBilanPinMinLevel, 5);  // an input of 0 is below it
    // The sprite shows the day table only.
    SetChildBoolean(*report, kRessSpriteEnabled, true);
    ASSERT_NE(report->Sprite(), nullptr);
    SetChildBoolean(*report->Sprite(), kSpriteBilanDay + 1, false);
  });
  if (HasFatalFailure()) return;
  program.AllowClockSkips();
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), kPassword); };
  // The first rows are written 5 s after the start: they pass on the program's clock (nothing is in flight),
  // and the archive list is read again every tenth of a second until it names a day table.
  ASSERT_TRUE(program.SkipClock(5000)) << program.Output();
  std::string archives;
  std::vector<std::string> found;
  for (const double end = Deadline(30);
       Now() < end && (found = FirstMatch(archives, "D20[0-9]{6}\\.txt")).empty();
       program.WaitFor("__never__", 0.1))
    archives = get("/orvo/RESS/Boiler-11");
  ASSERT_FALSE(found.empty()) << archives;
  const std::string name = found[0];
  const std::string table = "orvo/RESS/Boiler/BilanDay/" + name.substr(0, 9) + "~txt";
  AdminPost(
      program.Url("/orvo/RESS/Boiler-40"), kPassword,
      {"orvo.RESS.Boiler.TextColor=red\" onmouseover=\"alert(1)", "orvo.RESS.Boiler.ColorLevelMin=#12AB34"});

  // The grid's cells: the title and unit as text, the cell below the minimum level in its colour.
  const std::string grid = AsRead(get("/" + table + "-1"));
  EXPECT_NE(grid.find("&lt;b&gt;Gas&lt;/b&gt;"), std::string::npos) << grid;
  EXPECT_NE(grid.find("m3&lt;i&gt;"), std::string::npos) << grid;
  EXPECT_EQ(grid.find("<b>Gas"), std::string::npos);
  EXPECT_EQ(grid.find("onmouseover=\"alert"), std::string::npos);
  EXPECT_NE(grid.find("color:#000000;background-color:#12AB34;\"><nobr>0,0 m3&lt;i&gt;"), std::string::npos)
      << grid;
  const std::string txt = AdminPost(program.Url("/" + table + "-1"), kPassword, {"BP_25=1"});
  std::string csv = AdminPost(program.Url("/" + table + "-1"), kPassword, {"BP_26=1"});
  EXPECT_EQ(txt.substr(0, txt.find('\r')), "\t<b>Gas</b>\tColonne 02");
  for (char& c : csv)
    if (c == ';') c = '\t';
  EXPECT_EQ(csv, txt);

  const std::vector<std::string> shots = {"status.png",    "archives.png", "parameters.png",
                                          "table_tab.png", "columns.png",  "presentation.png",
                                          "sprite.png",    "table.png"};
  const fs::path out = ScreenshotFolder("look/report", shots);
  TCaptured run =
      RunPageScript("tests/energy/look/report_pages.mjs",
                    {program.Url(""), "admin", kPassword, out.string(), "orvo/RESS/Boiler", table});
  // The Status tab's selector chooses the week; the Archives tab's "---" shows no grid.
  AdminPost(program.Url("/orvo/RESS/Boiler-10"), kPassword, {"C_00010001=2"});
  const std::string week_state = ReplaceAll(AsRead(get("/orvo/RESS/Boiler-10")), "<[^>]*>", " ");
  EXPECT_TRUE(HasMatch(week_state, "Etat: +Bilan hebdomadaire : Semaine [0-9]+")) << week_state;
  AdminPost(program.Url("/orvo/RESS/Boiler-11"), kPassword, {"C_00020001=0"});
  EXPECT_EQ(get("/orvo/RESS/Boiler-11").find("Visualiser"), std::string::npos);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  run.Out = WithPlainBlanks(run.Out);
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::string date = name.substr(7, 2) + "/" + name.substr(5, 2) + "/" + name.substr(1, 4);
  const std::string day_title = "Bilan quotidien : " + date;
  const std::string first_row =
      name.substr(7, 2) + "/" + name.substr(5, 2) + "/" + name.substr(3, 2) + " 00:00";
  ExpectPageSteps(
      run.Out,
      {{"status", {"Voir dans une plus grande fenêtre", "<b>Gas</b>", "Colonne 02", "0,0 m3<i>"}},
       {"archives", {"Date", "Visualiser", "Nom", "Supprimer", name.c_str()}},
       {"parameters",
        {"Création de bilan", "Nombre maximum de bilans", "Evènement sur clôture de bilan",
         "Joindre le bilan à l'évènement", "Heure de début d'une journée", "Jour de début d'une semaine"},
        {"Mois de début d'une année"}},
       {"table_tab", {"Colonne 01", "Colonne 20"}},
       {"columns", {"Configurer", "Type : Valeur de l'entrée", "Libellé", "Traitement d'entrée", "Unité"}},
       {"presentation", {"Mise en page", "Titres des colonnes", "Visualisation HTML", "Couleur du texte"}},
       {"sprite", {"Afficher l\u2019actuel bilan", "Quotidien", "Hebdomadaire"}, {"Mensuel", "Annuel par"}},
       {"table", {first_row.c_str(), name.c_str()}}});
  EXPECT_NE(LineOf(run.Out, "CHOICES status").find(day_title), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP table").find(day_title + " (" + name + ")"), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP status").find(first_row), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP status").find("Etat: " + day_title), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "CHOICES table_tab").substr(0, 50),
            std::string("Valeur de l'entrée | Moyenne de l'entrée | --- | ---").substr(0, 50));
  EXPECT_NE(LineOf(run.Out, "CHOICES parameters").find("Avec diffusion"), std::string::npos) << run.Out;
  // The Sprite tab: its preview shows the newest day table, and the boxes the day kind only.
  EXPECT_NE(LineOf(run.Out, "STEP sprite").find("Boiler " + date), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "CHECKS sprite"), "[x] Quotidien | [ ] Hebdomadaire") << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace report_look_test
