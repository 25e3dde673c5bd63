// A PID regulation, a regulated three-point valve and an intrusion alarm made and set on their pages in the
// real program, then shown in headless Chromium (build/look/regulation/*.png): the forced mode chosen on the
// regulation tab shows in the status with the measure, the regulation tabs offer the controller's rows and
// the valve's stroke time, and an alarm without a zone reads as a configuration error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace regulation_pages_e2e {

// A line of the script with the no-break blanks of option captions read as blanks.
std::string WithPlainBlanks(std::string text) {
  for (size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", at))
    text.replace(at, 2, " ");
  return text;
}

constexpr const char* kRegulationPagesPassword = "Regul-Pages-Pw1";

TEST(RegulationPages, ThePagesShowTheModeTheRowsAndTheState) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("regulation-e2e");
  ASSERT_TRUE(program.Start(kRegulationPagesPassword)) << program.Output();
  const std::string pass = kRegulationPagesPassword;
  auto get = [&](const std::string& path) { return AdminGet(program.Url(path), pass); };
  auto post = [&](const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program.Url(path), pass, fields);
  };
  // A PID regulation (509), a regulated valve (676) and an intrusion alarm (347): R00001..R00003.
  for (const char* cls : {"509", "676", "347"}) get(std::string("/orvo/RESS-36?ZODClass=") + cls);
  post("/orvo/RESS/R00001-38",
       {"orvo.RESS.R00001.Manual=2", "orvo.RESS.R00001.Unit=%", "orvo.RESS.R00001.LoopTime=0"});
  post("/orvo/RESS/R00002-38", {"orvo.RESS.R00002.RangeDelay=90"});
  post("/orvo/RESS/R00003-13", {"orvo.RESS.R00003.OutDelay=30"});
  // The resources run their first cycle 3 s after the start: the alarm then knows it has no zone (the page
  // writes its blanks escaped, as read here). The page is read again every tenth of a second until then.
  for (const double end = Deadline(30); Now() < end; program.WaitFor("__never__", 0.1))
    if (AsRead(get("/orvo/RESS/R00003-10")).find("Erreur de configuration") != std::string::npos) break;

  const fs::path out =
      ScreenshotFolder("look/regulation", {"pid_status.png", "pid_regulation.png", "valve_regulation.png",
                                           "alarm_status.png", "alarm_parameters.png"});
  TCaptured run = RunPageScript("tests/e2e/look/regulation_pages.mjs",
                                {program.Url(), "admin", pass, out.string(), "orvo/RESS/R00001",
                                 "orvo/RESS/R00002", "orvo/RESS/R00003"},
                                120);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // What a person reads: the forced mode and the measure with its unit.
  EXPECT_NE(LineOf(run.Out, "STEP pid_status").find("Etat: Forced open M=0,0%"), std::string::npos)
      << run.Out;
  const std::string regulation = LineOf(run.Out, "STEP pid_regulation");
  for (const char* shows :
       {"Automatique/Manuel", "Measurement limits for the Witness", "Regulation parameters",
        "Type of Control", "Proportional band", "Integral (s)", "Temps de cycle (s)"})
    EXPECT_NE(regulation.find(shows), std::string::npos) << shows << "\n" << regulation;
  EXPECT_NE(WithPlainBlanks(LineOf(run.Out, "CHOICES pid_regulation")).find("Forced open"), std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP valve_regulation").find("Duration of valve stroke (s)"), std::string::npos)
      << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP alarm_status").find("Erreur de configuration"), std::string::npos)
      << run.Out;
  const std::string parameters = LineOf(run.Out, "STEP alarm_parameters");
  for (const char* shows :
       {"Mise en service", "Output delay (s)", "Nb of alarms before inhibition", "Etat au repos"})
    EXPECT_NE(parameters.find(shows), std::string::npos) << shows << "\n" << parameters;
  EXPECT_NE(WithPlainBlanks(LineOf(run.Out, "CHOICES alarm_parameters")).find("by the area ???"),
            std::string::npos)
      << run.Out;
  for (const fs::path& png : {out / "pid_regulation.png", out / "alarm_parameters.png"})
    EXPECT_TRUE(fs::exists(png));

  EXPECT_EQ(program.Stop(), 0) << program.Output();
}

}  // namespace regulation_pages_e2e
