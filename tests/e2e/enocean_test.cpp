// The EnOcean radio network in the real program: a site on a TCP connection of a network receiver (our
// python sender, tests/fieldbus/enocean/esp_sender.py, connecting on the port the program chose), devices
// made on the site's children tab, telegrams heard, then the pages in headless Chromium: the parameters
// tab, the learn tab with the candidate's profile (a device is made by its button), the device list with
// its signal colours, and a device's state tab.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace enocean_e2e_test {

constexpr const char* kPassword = "EnOcean-Pw-1";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class EnOceanE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(program_.Start(kPassword)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Get(const std::string& path) { return AdminGet(program_.Url(path), kPassword); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPassword, fields);
  }
  // A device of the class under the site, with its address.
  void AddDevice(const std::string& name, int class_id, const std::string& address) {
    Post("/orvo/RESS/R00001-7", {"C_00000000=" + std::to_string(class_id)});
    Post("/orvo/RESS/R00001/" + name + "-41", {"orvo.RESS.R00001." + name + ".Address=" + address});
  }

  TTestProgram program_{"enocean-e2e"};
};

TEST_F(EnOceanE2E, SitePagesLearnAndTheDeviceList) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  // The network receiver's connection: a TCP server on a port the program chooses, ESP3.
  Post("/Net/LAN", {"BP_13="});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=36"});
  Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=3", "Net.LAN.Cnx_1.HotePort=0", "Net.LAN.Cnx_1.ProtocESP3=1",
                          "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
  Get("/Net/LAN/Cnx_1");
  const std::string mark = "EnOcean listening on 127.0.0.1:";
  ASSERT_TRUE(program_.WaitFor(mark)) << program_.Output();
  const std::string out = program_.Output();
  const int port = std::stoi(out.substr(out.rfind(mark) + mark.size()));

  // The site, its connection and the search for any unknown sender.
  Get("/orvo/RESS-36?ZODClass=367");
  Post("/orvo/RESS/R00001-13",
       {"orvo.RESS.R00001.Connexion=:Net.LAN.Cnx_1", "orvo.RESS.R00001.SearchMode=2"});
  AddDevice("R00002", 362, "0180AA01");  // a room temperature sensor
  AddDevice("R00003", 360, "FEFB1234");  // a rocker switch
  AddDevice("R00004", 363, "0180DD04");  // a far temperature sensor
  AddDevice("R00005", 365, "01000099");  // a light sensor never heard

  // The receiver hears them (signal -72, -78 and -85 dBm), then the teach-in of an unknown Thermokon sensor.
  const std::string sender = std::string(ORVO_TEST_SOURCE_DIR) + "/tests/fieldbus/enocean/esp_sender.py";
  TCaptured sent =
      RunCaptured({"/usr/bin/python3", sender, "--tcp", "127.0.0.1:" + std::to_string(port), "--gap", "0.05",
                   "--listen", "0.5", "esp3:4bs:0180AA01:00008008:00:72", "esp3:rps:FEFB1234:30:30:78",
                   "esp3:4bs:0180DD04:00004008:00:85", "esp3:4bs:0180CC03:08280280:00:70"});
  ASSERT_EQ(sent.Status, 0) << sent.Err;
  // The telegrams are taken in the loop turn they arrive; the list shows them at the latest a few requests
  // on.
  std::string list;
  for (const double end = Deadline(20); Now() < end && !Has(list, "-85&nbsp;dBm");)
    list = Get("/orvo/RESS/R00001-39");
  ASSERT_TRUE(Has(list, "-85&nbsp;dBm")) << list << program_.Output();

  const std::vector<std::string> shots = {"enocean_site_parameters.png", "enocean_learn.png",
                                          "enocean_device_list.png", "enocean_device_state.png"};
  const fs::path shot_dir = ScreenshotFolder("look/enocean", shots);
  TCaptured run =
      RunPageScript("tests/e2e/look/enocean_pages.mjs", {program_.Url(""), "admin", kPassword, shot_dir});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"parameters", {"Connexion", "Cnx_1", "Recherche de nouveaux capteurs", "Inconnu"}, {}},
      {"learn",
       {"Nouveau capteur, Adresse=0180CC03", "Fabricant: Thermokon", "Type: Temperature Sensor", "Annuler",
        "(A5-02-05) Sonde de température 0...40°C", "(A5-20-01) Actionneur alimenté par pile"},
       {"Interrupteur à bascule", "(D5-00-01)"}},
      {"learned", {"Attente d'un capteur inconnu"}, {"Nouveau capteur"}},
      {"device_list",
       {"Libellé", "Valeur", "Adresse", "RxDate", "RxCount", "RSSI", "0180AA01", "FEFB1234", "01000099",
        "Capteur ID=0180CC03", "-72 dBm=rgb(0, 255, 0)", "-78 dBm=rgb(213, 213, 0)", "-85 dBm=rgb(255, 0, 0)",
        "(F6-02-03) Interrupteur à bascule"},
       {}},
      {"device_state", {"Réception radio", "Niveau de réception", "-72 dBm", "19,9"}, {}},
  };
  ExpectPageSteps(run.Out, expects);
  // The never-heard light sensor's row: no date, no count, no signal.
  const std::string rows = LineOf(run.Out, "ROW 01000099");
  EXPECT_TRUE(Has(rows, "|  |  |  |")) << rows;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(shot_dir / shot)) << shot;
}

}  // namespace enocean_e2e_test
