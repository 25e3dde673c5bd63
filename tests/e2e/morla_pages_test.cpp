// The appointment-based stations in the running program: an appointment agent made on the agents list and a
// station site made on the resource list, their pages in headless Chromium (the agent's parameters and
// stations, the appointment's records, the site's credentials warning and its agent choice), and the
// installer's change of the station password that ends the warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/program_pages_fixture.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace morla_e2e {

constexpr const char* kPassword = "Morla-Pages-Pw1";

class MorlaPages : public TProgramPagesFixture {
 protected:
  MorlaPages() : TProgramPagesFixture("morla-pages", kPassword) {}
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(MorlaPages, TheAgentTheStationAndItsAppointmentShowTheirPages) {
  Post("/orvo/Telegestion-2?ZIRClass=125");
  AdminGet(program_.Url("/orvo/RESS-36?ZODClass=656"), kPassword);
  const std::string agent = Get("/orvo/Telegestion/T001");
  EXPECT_TRUE(Has(agent, "value=\"APT001\"")) << agent;  // "AP" and the agent's name
  EXPECT_TRUE(Has(agent, "Rendez-vous Morla")) << agent;
  // The station is made with its appointment; the delivered credentials are pointed out.
  const std::string appointment = Get("/orvo/RESS/R00001/Appoint-10");
  EXPECT_TRUE(Has(appointment, "Prochain Rendez-vous")) << appointment;
  EXPECT_TRUE(Has(Get("/orvo/RESS/R00001-13"), "SYSTEM et le mot de passe"));
  // The agent's label and interval are posted as a person types them; the interval is clamped.
  Post("/orvo/Telegestion/T001",
       {"orvo.Telegestion.T001.APTLabel=APnord", "orvo.Telegestion.T001.APTInterval=600"});
  const std::string posted = Get("/orvo/Telegestion/T001");
  EXPECT_TRUE(Has(posted, "value=\"APnord\"")) << posted;
  EXPECT_TRUE(Has(posted, "value=\"1800\"")) << posted;

  // The station linked to the agent; an agreed appointment taken by SMS, as a reload would restore it.
  Post("/orvo/RESS/R00001-38", {":orvo.RESS.R00001.APTAgent=:orvo.Telegestion.T001"});
  Post("/orvo/RESS/R00001/Appoint-10",
       {":orvo.RESS.R00001.Appoint.Schedule=20261216100000;1;00;APsud;0140000001;1;SMS;20261215080000"});

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const fs::path out =
      ScreenshotFolder("look/morla", {"agent_parameters.png", "agent_sites.png", "appointment_state.png",
                                      "site_parameters.png", "site_communication.png"});
  const TCaptured look =
      RunPageScript("tests/e2e/look/morla_pages.mjs", {program_.Url(), "admin", kPassword, out.string()});
  ASSERT_EQ(look.Status, 0) << look.Out << look.Err;
  EXPECT_EQ(look.Out.find("FAIL "), std::string::npos) << look.Out;
  ExpectPageSteps(
      look.Out,
      {{"agent_parameters",
        {"Libellé des Rendez-vous", "Date de début des cycles (UTC)", "Intervalle entre chaque cycle (s)",
         "Réinitialisation des Rendez-vous", "Modems recevant les appels des Rendez-vous", "Modem GSM"}},
       {"agent_sites", {"Morla", "R00001", "Perte des Rendez-vous", "Réussis/Perdus = 0/0"}},
       {"appointment_state",
        {"Horloge UTC", "Prochain Rendez-vous", "Schedule", "16/12/2026 10:00:00", "APsud", "0140000001",
         "01:Rendez-vous enregistré", "Rendez-vous pris par SMS", "Rendez-vous à prendre", "ToMake",
         "Les Rendez-vous du Morla", "APT0", "APT4", "Téléphone", "Réinitialiser les Rendez-vous"}},
       {"site_parameters", {"Ce site garde l'identifiant SYSTEM", "donnez-lui un mot de passe propre"}},
       {"site_communication", {"Rendez-vous", "Agent", "T001"}}});

  // The installer's reset of the appointments empties the records.
  Post("/orvo/RESS/R00001/Appoint-10", {"BP_39=1"});
  EXPECT_FALSE(Has(Get("/orvo/RESS/R00001/Appoint-10"), "APsud"));

  // The installer gives the station a password of its own: the warning goes.
  Post("/orvo/RESS/R00001-13", {":orvo.RESS.R00001.PSW=Station-Own-Pw7"});
  const std::string after = Get("/orvo/RESS/R00001-13");
  EXPECT_FALSE(Has(after, "SYSTEM et le mot de passe")) << after;
  EXPECT_FALSE(Has(after, "Station-Own-Pw7")) << after;
}

}  // namespace morla_e2e
