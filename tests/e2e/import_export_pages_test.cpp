// The pages of a protocol site and of an import/export point in headless Chromium, in the real program:
// what a person reads on the state, statistics, parameters, status format and diagram tabs, and that a
// manual value typed on the state tab reaches the point's Output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/tcp_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "IE-Pages-Pw1";

std::string LineOf(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return std::string();
}

}  // namespace

TEST(ImportExportPagesE2E, SiteAndPointTabsInTheBrowser) {
  const fs::path script = fs::path(ORVO_TEST_SOURCE_DIR) / "tests/e2e/look/import_export_pages.mjs";
  if (!BrowserToolsPresent(ORVO_TEST_SOURCE_DIR)) GTEST_SKIP() << kBrowserToolsMissing;
  char tmpl[] = "/tmp/orvo-ie-e2e-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const uint16_t port = FreePort();
  TProcess program;
  ASSERT_TRUE(
      program.Start({ORVO_BINARY, "--data-dir", (dir / "data").string(), "--http-port", std::to_string(port),
                     "--listen", "127.0.0.1", "--admin-password", kPassword, "--save-on-exit", "no"}));
  ASSERT_TRUE(program.WaitFor("HTTP listening on 127.0.0.1:" + std::to_string(port) + "\n"))
      << program.Output();
  const fs::path out = fs::path(ORVO_TEST_BINARY_DIR) / "look" / "import_export";
  fs::create_directories(out);
  TCaptured run = RunCaptured({"/usr/bin/node", script.string(), "http://127.0.0.1:" + std::to_string(port),
                               "admin", kPassword, out.string()},
                              nullptr, 120);
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  fs::remove_all(dir);
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;

  struct Expect {
    const char* Step;
    std::vector<const char*> Shows;
  };
  const Expect expects[] = {
      {"created", {"R00002", "Import/Export réel"}},
      // The import side forced to 12,5: the Output shows through the template "^3 ^7" with the unit.
      {"state",
       {"Etat : 12,5 kW", "Export", "Import", "Automatique/Manuel", "Valeur", "Seuil maximum",
        "Seuil minimum", "Hystérésis des seuils"}},
      {"statistics",
       {"Statistiques d'export", "Nombre d'exports", "Statistiques d'import", "Nombre d'imports",
        "Nombre d'erreurs"}},
      {"parameters", {"Mode opératoire", "Type", "Valeur d'exploitation", "Unité", "Nombre de décimales"}},
      {"format",
       {"Format d'état", "HyperTexte d'état", "Balises disponibles", "^1 Valeur de synthèse",
        "^7 Valeur de l'unité"}},
      {"diagram",
       {"Préparation de la procédure d'export", "Traitement de la demande d'export", "Limite haute"}},
      {"site", {"Etat :", "Non connecté"}},
  };
  for (const Expect& e : expects) {
    const std::string line = LineOf(run.Out, std::string("STEP ") + e.Step);
    for (const char* shows : e.Shows)
      EXPECT_NE(line.find(shows), std::string::npos) << e.Step << ": " << shows << "\n" << line;
  }
  for (const char* shot : {"ie_state.png", "ie_parameters.png", "ie_diagram.png", "ie_site.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}
