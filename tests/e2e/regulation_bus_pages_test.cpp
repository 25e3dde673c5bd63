// The extension bus master of the running program on one end of a socat pseudo-terminal pair, the module
// simulator (tests/fieldbus/halvobus/module_sim.py) with a valve module and a pilot-wire module on the
// other, in headless Chromium: the regulated valve's status and regulation tabs, a pilot wire's status and
// parameters tabs, and the double output that a second valve module's valve becomes with its site's option
// bit (screenshots in build/look/regulation_bus/), looked at once the bus is back from its restart after the
// start.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"
#include "testing/pty_pair.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace regulation_bus_pages_e2e {

constexpr const char* kRegulationBusPassword = "Regul-Bus-Pw1";

// A line of the script with the no-break blanks of option captions read as blanks.
std::string WithPlainBlanks(std::string text) {
  for (size_t at = text.find("\xC2\xA0"); at != std::string::npos; at = text.find("\xC2\xA0", at))
    text.replace(at, 2, " ");
  return text;
}

TEST(RegulationBusPages, AValveAndAPilotWireOfModulesAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TPtyPair pair;
  ASSERT_TRUE(pair.Ready());
  TProcess sim;
  ASSERT_TRUE(sim.Start(
      {"/usr/bin/python3", std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/halvobus/module_sim.py",
       pair.Far(), "--quiet", "14:0x00070014:0x21", "38:0x00070026", "14:0x00070015:0x21"}));
  ASSERT_TRUE(sim.WaitFor("READY")) << sim.Output();
  TTestProgram program("regulation-bus-e2e");
  program.AllowClockSkips();
  ASSERT_TRUE(program.Start(kRegulationBusPassword, {"--set", "SERIAL.COM1=" + pair.Near()}))
      << program.Output();
  const std::vector<std::string> shots = {"valve_status.png",    "valve_regulation.png", "wire_status.png",
                                          "wire_parameters.png", "double_status.png",    "double_do1.png"};
  const fs::path out = ScreenshotFolder("look/regulation_bus", shots);
  // The bus is on when the program starts: it is switched off 5 s later and on again 5 s after that (the
  // bus pages' test tells the whole dance); the pages are looked at once the second opening has begun.
  ASSERT_TRUE(sim.WaitFor("INIT 3", 30)) << sim.Output();
  ASSERT_TRUE(program.SkipClock(6000)) << program.Output();
  ASSERT_TRUE(program.SkipClock(6000)) << program.Output();
  const fs::path restarted = program.Dir() / "bus-restarted";
  bool back = false;
  bool optioned = false;
  double next_try = 0;
  // Once the bus is back, the third module's site gets option bit 3 (its valve's slot): the valve becomes a
  // double output. Tried every half second until the site is there to take it.
  const auto set_option = [&] {
    if (optioned || Now() < next_try) return;
    next_try = Now() + 0.5;
    const std::string site = "/orvo/RESS/HalvoBUS/EXT003";
    if (AdminGet(program.Url(site + "/SV1-10"), kRegulationBusPassword).find("DO1:") != std::string::npos) {
      optioned = true;
      return;
    }
    AdminPost(program.Url(site + "-1"), kRegulationBusPassword, {"orvo.RESS.HalvoBUS.EXT003.Option=4"});
  };
  TCaptured run = RunPageScript(
      "tests/e2e/look/regulation_bus_pages.mjs",
      {program.Url(""), "admin", kRegulationBusPassword, out, restarted.string(),
       "orvo/RESS/HalvoBUS/EXT001/SV1", "orvo/RESS/HalvoBUS/EXT002/FP1", "orvo/RESS/HalvoBUS/EXT003/SV1"},
      120, [&] {
        if (back) {
          set_option();
          poll(nullptr, 0, 20);
        } else if (sim.WaitFor("INIT 4", 0.02)) {
          back = true;
          std::ofstream(restarted) << "INIT 4\n";
        }
      });
  EXPECT_TRUE(back) << sim.Output();
  EXPECT_TRUE(optioned);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const struct {
    const char* Step;
    std::vector<const char*> Shows;
  } expects[] = {
      // A new valve starts forced closed.
      {"STEP valve_status", {"Etat:", "Forced closed M=0,0"}},
      {"STEP valve_regulation", {"Automatique/Manuel", "Type of Control", "Duration of valve stroke (s)"}},
      {"CHOICES valve_regulation", {"Forced closed", "PI (Bande proportionnelle)"}},
      // A new pilot wire is out of service, at Stop, in automatic mode, with four orders.
      {"STEP wire_status", {"Etat:", "Arrêt", "Automatique/Manuel"}},
      {"CHOICES wire_status", {"Automatic"}},
      {"STEP wire_parameters",
       {"Configuration", "6 modes", "Return time delay to automatic mode (s)", "Safety mode", "Mode value",
        "0:Comfort, 1:Reduced, 2:OutFreezing, 3:Stop"}},
      {"CHOICES wire_parameters", {"Hors-Gel"}},
      // The double output follows its pins (none linked): both off, in automatic mode.
      {"STEP double_status", {"Etat:", "DO1:OFF, DO2:OFF"}},
      {"STEP double_do1", {"Automatique/Manuel", "True Legend", "False Legend", "Safety output value"}},
      {"CHOICES double_do1", {"Automatique"}},
  };
  for (const auto& e : expects) {
    const std::string line = WithPlainBlanks(LineOf(run.Out, e.Step));
    for (const char* shows : e.Shows)
      EXPECT_NE(line.find(shows), std::string::npos) << e.Step << ": " << shows << "\n" << line;
  }
  EXPECT_EQ(WithPlainBlanks(LineOf(run.Out, "STEP wire_parameters")).find("Délestage"), std::string::npos);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace regulation_bus_pages_e2e
