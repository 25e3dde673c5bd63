// A degree-days calculator and a thermal energy integrator made and set on their pages in the real program,
// then shown in headless Chromium (build/look/hvac/*.png): the status texts, the method and unit chosen on
// the parameters tabs, the initialisation rows and the sprites with the values they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace hvac_pages_e2e {

std::string WithPlainBlanks(std::string text) {
  for (size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", at))
    text.replace(at, 2, " ");
  return text;
}

constexpr const char* kHVACPagesPassword = "Hvac-Pages-Pw1";

TEST(HVACPages, TheCalculatorAndTheIntegratorAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("hvac-e2e");
  ASSERT_TRUE(program.Start(kHVACPagesPassword)) << program.Output();
  const std::string pass = kHVACPagesPassword;
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), pass); };
  auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program.Url(path), pass, fields);
  };
  // A degree-days calculator (555) and a heat integrator (556): R00001 and R00002, with their sprites.
  for (const char* cls : {"555", "556"}) get(std::string("/orvo/RESS-36?ZODClass=") + cls);
  // The cycle start moves later than its 08:00 default: a start moved earlier (07:30) makes a cycle change at
  // once when the program's local time lies between the two, and the totaliser would take today's value.
  post("/orvo/RESS/R00001-13", {"orvo.RESS.R00001.Mode=2", "orvo.RESS.R00001.Top=08:30"});
  post("/orvo/RESS/R00002-13", {"orvo.RESS.R00002.Unit=1", "orvo.RESS.R00002.Period=1"});
  post("/orvo/RESS/R00002-38", {"orvo.RESS.R00002.TotalEnergy=1234"});
  post("/orvo/RESS/R00001-1", {"orvo.RESS.R00001.SpriteEnabled=1"});
  post("/orvo/RESS/R00002-1", {"orvo.RESS.R00002.SpriteEnabled=1"});
  // The resources run their first cycle 3 s after the start: the status page is read again every tenth of
  // a second until it shows it.
  for (const double end = Deadline(30); Now() < end; program.WaitFor("__never__", 0.1))
    if (get("/orvo/RESS/R00001-10").find("Aujourd") != std::string::npos) break;

  const fs::path out = ScreenshotFolder(
      "look/hvac", {"dju_status.png", "dju_parameters.png", "dju_sprite.png", "iet_status.png",
                    "iet_parameters.png", "iet_initialisation.png", "iet_sprite.png"});
  TCaptured run = RunPageScript(
      "tests/e2e/look/hvac_pages.mjs",
      {program.Url(), "admin", pass, out.string(), "orvo/RESS/R00001", "orvo/RESS/R00002"}, 120);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // What a person reads.
  EXPECT_NE(LineOf(run.Out, "STEP dju_status").find("Etat: Aujourd'hui= 18 DJU ; Totalisateur= 0 DJU"),
            std::string::npos)
      << run.Out;
  const std::string parameters = LineOf(run.Out, "STEP dju_parameters");
  for (const char* shows : {"Seuil", "Heure de début d'un cycle", "Format de l'état", "Changement de cycle"})
    EXPECT_NE(parameters.find(shows), std::string::npos) << shows << "\n" << parameters;
  const std::string choices = WithPlainBlanks(LineOf(run.Out, "CHOICES dju_parameters"));
  EXPECT_NE(choices.find("Professionnel"), std::string::npos) << choices;
  EXPECT_NE(LineOf(run.Out, "STEP iet_status").find("Etat: Energie = 0 kWh ; Débit = 0 L/h"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(WithPlainBlanks(LineOf(run.Out, "CHOICES iet_parameters")).find("Minute | kWh"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP iet_initialisation").find("Totalisateur d'énergie"), std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP dju_sprite").find("Degré jour unifié actuel"), std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP iet_sprite").find("Energie consommée"), std::string::npos) << run.Out;
  for (const char* png : {"dju_parameters.png", "iet_sprite.png"}) EXPECT_TRUE(fs::exists(out / png));

  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace hvac_pages_e2e
