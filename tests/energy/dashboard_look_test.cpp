// The dashboards' page in the real program, in headless Chromium: a multi-energy dashboard holding a year of
// hourly readings of water and electricity draws its charts without a script error, and the page's forms
// change the time scale, the date and the zoom (a zoom out of range is pulled back into the month).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "energy/dashboards/dashboard_store.h"
#include "energy/dashboards/distribution.h"
#include "energy/dashboards/multi_energy.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "resources/store/zca_ring.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace dashboard_look_test {

constexpr const char* kPassword = "Tdb-Pw-1";

// Water rises by 0.5 m3 an hour, electricity by 2 kWh by day and 1 kWh by night.
class TMeters : public TZCAValueSource {
 public:
  void FieldValue(std::string_view name, int, TZODValue& value, uint8_t& quality) override {
    ValueFromDouble(value, name == "Water" || name == "Serie001" ? Water : name == "Serie002" ? 7 : Elec);
    quality = 0;
  }
  double Water = 0, Elec = 0;
};

// A year of hourly readings up to the hour before now.
void FillAYear(TNodZCADashboard& store) {
  TZCARing ring(*store.Buffer(), store.FieldList(), store.Capacity());
  ring.Prepare(true);
  TMeters meters;
  const int32_t last = NowUtc() / 3600 * 3600 - 3600;
  for (int32_t t = last - 365 * 86400; t <= last; t += 3600) {
    const int hour = (t / 3600) % 24;
    meters.Water += 0.5;
    meters.Elec += hour >= 7 && hour < 21 ? 2 : 1;
    ring.Add(kZCAPeriodic, t, meters);
  }
}

TEST(DashboardLook, AYearOfReadingsAsAPersonSeesIt) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("dashboard");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    auto* board =
        dynamic_cast<TNodRessTDB_ME*>(registry->FindOrCreateChild(&ClassTNodRessTDB_ME, "ME", true));
    ASSERT_NE(board, nullptr);
    TZODValue on;
    ValueFromBool(on, true);
    board->SetChildValue(kRessZCAEnabled, on);
    board->UpdateZCACompanion();
    TNodZCADashboard* store = board->Store();
    ASSERT_NE(store, nullptr);
    TZCAFieldList list = store->FieldList();
    ASSERT_GE(list.size(), 6u);
    list.erase(list.begin() + 4);  // Water, Elec
    store->ApplyFieldList(list);
    TZODValue period;
    ValueFromLong(period, 13);  // 1 hour
    store->SetChildValue(kZCATopPeriodProp, period);
    FillAYear(*store);
    // A distribution dashboard of five series: Serie002 stays, the others change.
    auto* rep =
        dynamic_cast<TNodRessTDB_Rep*>(registry->FindOrCreateChild(&ClassTNodRessTDB_Rep, "REP", true));
    ASSERT_NE(rep, nullptr);
    rep->SetChildValue(kRessZCAEnabled, on);
    rep->UpdateZCACompanion();
    ASSERT_NE(rep->Store(), nullptr);
    TZCAFieldList series = rep->Store()->FieldList();
    for (const char* name : {"Serie004", "Serie005"}) {
      TZCAFieldDescriptor f = series.back();
      f.Name = name;
      f.Label = std::string("Serie ") + name[7];
      series.push_back(f);
    }
    rep->Store()->ApplyFieldList(series);
    rep->UpdateZCACompanion();
    rep->Store()->SetChildValue(kZCATopPeriodProp, period);
    FillAYear(*rep->Store());
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  const std::vector<std::string> shots = {"year.png",         "month.png",    "zoom.png",   "day.png",
                                          "distribution.png", "settings.png", "editor.png", "menu.png"};
  const fs::path out = ScreenshotFolder("look/dashboard", shots);
  TCaptured run =
      RunPageScript("tests/energy/look/dashboard_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // Two charts (water, electricity); the water chart has a column for each of the 12 months that hold
  // readings (the oldest month's first reading has no older one before it: 12 or 13 months show).
  const std::string charts = LineOf(run.Out, "CHARTS");
  EXPECT_EQ(charts.substr(0, 2), "2 ") << charts;
  EXPECT_GE(std::stoi(charts.substr(2)), 12) << charts;
  EXPECT_EQ(LineOf(run.Out, "KEYFIGURES"),
            "rgb(255, 255, 255)/rgb(51, 164, 255) rgb(255, 255, 255)/rgb(255, 172, 51)")
      << run.Out;
  ExpectPageSteps(
      run.Out, {{"year",
                 {"Annuel par mois", "Consommation", "Détail", "Eau", "Electricité", "Décembre", "Minimum",
                  "Moyenne", "Maximum", "m³", "kWh"}},
                {"month", {"Mensuel par jour"}},
                {"zoom", {"Mars 2026", "Détail 31 Mar. "}},
                {"day", {"Journalier par heure", "31 Mar. 2026", "Détail 0:00"}},
                {"distribution", {"REP", "Répartition", "Serie 1", "Serie 2", "Serie 5", "Annuel par mois"}},
                {"settings",
                 {"Paramètres du flux", "Serie 1, Serie 2, Serie 3, Serie 4, Serie 5", "Relevé périodique",
                  "(119 Semaines, 8 Heures)", "Mise en page du tableau de bord",
                  "Echelle de temps par défaut", "Couleurs des séries :"}},
                {"editor", {"Structure du flux", "Energies désirées :", "Eau", "Gaz", "Electricité"}}});
  // The pie of the distribution dashboard: Serie002 never changes, its slice is empty and not drawn.
  EXPECT_EQ(LineOf(run.Out, "PIE"), "4") << run.Out;
  // Opened inside the main interface, the dashboards' side menu starts with the entry of a window of their
  // own.
  EXPECT_EQ(LineOf(run.Out, "MENU"), "sidebar-newwindow Ouvrir dans une nouvelle fenêtre") << run.Out;
  EXPECT_EQ(LineOf(run.Out, "ICONS"), "20 20") << "ME and REP with their kinds' icons";
  std::printf("browser: page and charts of a year %s ms, the five series' redraw %s ms\n",
              LineOf(run.Out, "DRAWMS").c_str(), LineOf(run.Out, "REDRAWMS").c_str());
  EXPECT_EQ(LineOf(run.Out, "STEP distribution").find("Indéfini"), std::string::npos)
      << "series without a unit";
  // A NodId that names no dashboard leaves the selection as it was.
  EXPECT_EQ(LineOf(run.Out, "FOREIGN"), "REP") << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace dashboard_look_test
