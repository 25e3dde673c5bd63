// The M-Bus site in the real program: a site made through the resource pages, its parameters posted, its
// pages shown in headless Chromium (the radio key never written into a page), and the choice of a radio meter
// posted to its page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace mbus_e2e_test {

constexpr const char* kPassword = "MBus-Pw-1";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MBusE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kPassword)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Get(const std::string& path) { return AdminGet(program_.Url(path), kPassword); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPassword, fields);
  }
  void Set(std::vector<std::string> fields) {
    for (auto& f : fields) f = "orvo.RESS.R00001." + f;
    Post("/orvo/RESS/R00001-13", fields);
  }

  TTestProgram program_{"mbus-e2e"};
};

TEST_F(MBusE2E, SitePagesShowTheMeterAndNeverTheKey) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=31"});
  Get("/orvo/RESS-36?ZODClass=654");
  Set({"PrimAddress=253", "SecAddress=12345678", "IsRadio=1", "Connexion=:Net.LAN.Cnx_1"});
  Set({"KeyEncode=0123456789ABCDEF", "ReceiverAddr=00001234", "Tempo=3"});
  // The key field is posted blank: the key stays.
  Set({"KeyEncode="});
  const std::string explored = Get("/orvo/RESS/R00001-13");
  EXPECT_FALSE(Has(explored, "0123456789ABCDEF"));
  EXPECT_FALSE(Has(explored, "C4F0275B91AE6D03"));

  // The choice of a radio meter, posted as the radio list's button posts it.
  Post("/orvo/RESS/R00001-1044", {"ID=305419896", "CSTR=11309", "VERS=2", "MED=7"});

  const std::vector<std::string> shots = {"mbus_site_information.png", "mbus_site_parameters.png",
                                          "mbus_change_primary.png", "mbus_device_list.png",
                                          "mbus_radio_list.png"};
  const fs::path out = ScreenshotFolder("look/mbus", shots);
  TCaptured run = RunPageScript("tests/e2e/look/mbus_pages.mjs", {program_.Url(""), "admin", kPassword, out});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"information",
       {"Constructeur", "Kamstrup", "Medium", "Eau", "Nombre d'accès", "Status M-Bus", "Récepteur radio"}},
      {"parameters",
       {"Adresse primaire", "Compteur radio", "Adresse Compteur radio", "Clé de décryptage",
        "Adresse secondaire", "Temporisation", "Forcer le dialogue en adresse secondaire",
        "Fréquence de lecture", "Connexion M-Bus", "text=12345678", "text=12345678", "password= ", "Cnx_1"}},
      {"change_primary", {"Adresse primaire actuelle", "253", "Nouvelle Adresse primaire"}},
      {"device_list",
       {"Liste des appareils MBus connectés", "Date du dernier scan", "Actif", "Adresse secondaire"}},
      {"radio_list", {"Liste des compteurs radio", "Constructeur"}},
  };
  ExpectPageSteps(run.Out, expects);
  // No step shows the key.
  for (const TPageStep& e : expects)
    EXPECT_FALSE(Has(LineOf(run.Out, std::string("STEP ") + e.Step), "0123456789ABCDEF")) << e.Step;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace mbus_e2e_test
