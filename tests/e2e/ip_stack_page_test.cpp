// The own IP stack's page in the running program (the hardware node's child TCPIP): the provider's
// password is taken but never shown, the NAT tabs come with the NAT switch, a NAT rule is edited in its
// grid, the DNS servers come from the settings file's SYSTEM keys; every tab as a person sees it in
// headless Chromium. The LAN's page shows its address rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/browser.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace ip_stack_page_test {

constexpr const char* kPassword = "Ip-Stack-Pw1";
constexpr const char* kIspSecret = "Prov1der-S3cret";

class IpStackPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        program_.Start(kPassword, {"--set", "SYSTEM.IP_DNS1=10.9.8.7", "--set", "SYSTEM.IP_DNS2=10.9.8.6"}))
        << program_.Output();
  }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  std::string Curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"-s", "-u", std::string("admin:") + kPassword});
    return AsRead(RunCurl(std::move(args)).Out);
  }
  std::string Get(const std::string& path) { return Curl({program_.Url(path)}); }
  std::string Post(const std::string& path, const std::string& body) {
    return Curl({"--data-raw", body, program_.Url(path)});
  }

  TTestProgram program_{"ipstack-e2e"};
};

TEST_F(IpStackPage, TabsSecretsNatRulesAndDnsServers) {
  std::string page = Get("/Net/TCPIP");
  // The page is in the program's code page: the accented texts are checked in the browser below.
  for (const char* shows : {"TCP/IP Mixte", "DNS", "Internet", "Identifiant de connexion",
                            "Mot de passe de connexion", "type=\"password\" name=\"*:Net.TCPIP.ISPPSW\""})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;
  EXPECT_EQ(page.find("NAT en cours"), std::string::npos) << "NAT tabs while NAT is off";

  // The password is taken from its blank field and never comes back; a blank post keeps it.
  Post("/Net/TCPIP", std::string("Net.TCPIP.ISPPhone=0123456789&%2ANet.TCPIP.ISPPSW=") + kIspSecret +
                         "&Net.TCPIP.NATEnabled=1");
  page = Get("/Net/TCPIP");
  EXPECT_NE(page.find("value=\"0123456789\""), std::string::npos) << page;
  EXPECT_EQ(page.find(kIspSecret), std::string::npos) << page;
  EXPECT_NE(page.find("NAT en cours"), std::string::npos) << page;
  EXPECT_EQ(Get("/Net/TCPIP.ISPPSW").find(kIspSecret), std::string::npos);

  // A rule posted cell by cell; the grid then offers the next empty row.
  Post("/Net/TCPIP-2", "C_00010002=8080&C_00010003=192.168.0.5&C_00010004=80&C_00010005=1");
  page = Get("/Net/TCPIP-2");
  EXPECT_NE(page.find("value=\"8080\""), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"192.168.0.5\""), std::string::npos) << page;
  EXPECT_NE(page.find("C_00020002"), std::string::npos) << "no empty row after the rule\n" << page;
  EXPECT_EQ(page.find("C_00030002"), std::string::npos) << "only one empty row\n" << page;
  // Out-of-range cells are clamped, not refused: port 70000 is 65535, protocol 9 is 2 (UDP).
  Post("/Net/TCPIP-2", "C_00020002=70000&C_00020005=9");
  page = Get("/Net/TCPIP-2");
  EXPECT_NE(page.find("value=\"65535\""), std::string::npos) << page;
  EXPECT_NE(Get("/Net/TCPIP-3").find("<META HTTP-EQUIV=\"Refresh\" CONTENT=\"10;"), std::string::npos);

  // The LAN's page shows the host's address, mask and gateway, read-only.
  page = Get("/Net/LAN");
  for (const char* shows : {"Adresse IP", "Masque de sous-r", "Passerelle par d"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;

  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  const std::vector<std::string> shots = {"ip_parameters.png", "ip_networks.png", "ip_nat.png",
                                          "ip_nat_run.png", "ip_dns.png"};
  const fs::path out = ScreenshotFolder("look/ip_stack", shots);
  TCaptured run = RunPageScript("tests/e2e/look/ip_stack_pages.mjs",
                                {program_.Url(), "admin", kPassword, out.string()}, 90);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(kIspSecret), std::string::npos) << run.Out;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;

  const std::string parameters = LineOf(run.Out, "STEP parameters");
  for (const char* shows :
       {"Internet", "Téléphone fournisseur", "Identifiant de connexion", "Mot de passe de connexion",
        "NAT en cours", "text::Net.TCPIP.ISPPhone=0123456789", "password:*:Net.TCPIP.ISPPSW="})
    EXPECT_NE(parameters.find(shows), std::string::npos) << shows << "\n" << parameters;
  const std::string nat = LineOf(run.Out, "STEP nat");
  for (const char* shows : {"Port d'entrée", "Adresse serveur", "Port serveur", "Protocole", "=8080",
                            "=192.168.0.5", "=80 ", "=65535"})
    EXPECT_NE(nat.find(shows), std::string::npos) << shows << "\n" << nat;
  EXPECT_NE(LineOf(run.Out, "STEP nat_run").find("Temporisation"), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP networks").find("Liste des réseaux"), std::string::npos) << run.Out;
  const std::string dns = LineOf(run.Out, "STEP dns");
  for (const char* shows : {"Serveur DNS", "Adresse DNS primaire", "Adresse DNS WAN 0.0.0.0",
                            "Nombre de résolutions DNS", "=3600", "=60 ", "=10.9.8.7", "=10.9.8.6"})
    EXPECT_NE(dns.find(shows), std::string::npos) << shows << "\n" << dns;
}

}  // namespace ip_stack_page_test
