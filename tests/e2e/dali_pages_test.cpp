// The DALI module's pages in the real program, in headless Chromium: a DALI module in slot 1 of a gateway of
// the module folder, with two sectors and three ballast records placed in the application file; its
// "Réseau DALI" tab, the ballast list and editing windows (an address typed over another ballast's address
// exchanges the two), the sector window and a sector's status and parameters tabs (screenshots in
// build/look/dali/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fieldbus/gateway/dali.h"
#include "fieldbus/gateway/gateway.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/browser.h"
#include "testing/page_steps.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace dali_pages_e2e_test {

constexpr const char* kPassword = "Dali-Pw-1";

void PlaceDali(const fs::path& data) {
  PlaceInSavedTree(data, [&](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* folder = registry->FindOrCreateChild(&ClassTNodRessHalvoBusFolder, kHlbFolderName, true);
    ASSERT_NE(folder, nullptr);
    TNod* gw = folder->FindOrCreateChild(&ClassTNodRessKEDA507, "EXT001", true);
    ASSERT_NE(gw, nullptr);
    std::string format;
    for (uint8_t b : halvobus::DescriptorFromKind(52, 0x00520001)) format += ByteToHex(b);
    SetChildText(*gw, kHlbSiteFormat, format);
    SetChildLong(*gw, kKeda507MotherKind, 4);
    auto* dali =
        dynamic_cast<TNodRessKEDADali*>(gw->FindOrCreateChild(&ClassTNodRessKEDADali, "KEDA01", true));
    ASSERT_NE(dali, nullptr);
    auto* hall = dynamic_cast<TNodRessSecteurDali*>(
        dali->FindOrCreateChild(&ClassTNodRessSecteurDali, "R00001", true));
    auto* desk = dynamic_cast<TNodRessSecteurDali*>(
        dali->FindOrCreateChild(&ClassTNodRessSecteurDali, "R00002", true));
    ASSERT_TRUE(hall != nullptr && desk != nullptr);
    SetChildText(*hall, kRessTitle, "Hall");
    SetChildText(*desk, kRessTitle, "Bureaux");
    struct Row {
      const char* Label;
      int Address;
      TNodRessSecteurDali* Sector;
    };
    for (const Row& r : {Row{"Entree", 3, hall}, Row{"Couloir", 5, desk}, Row{"Escalier", 5, hall}}) {
      TNodBallastDali* b = dali->AddBallast(static_cast<uint8_t>(r.Address));
      ASSERT_NE(b, nullptr);
      SetChildText(*b, kBallLibelle, r.Label);
      b->SetSectorLink(r.Sector);
    }
  });
}

TEST(DaliPagesE2E, TheDaliNetworkAsAPersonSeesIt) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("dali-e2e");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceDali(program.DataDir());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword)) << program.Output();
  ASSERT_TRUE(program.WaitFor("\nready\n")) << program.Output();
  const std::vector<std::string> shots = {"dali_network.png",     "dali_list.png",    "dali_edit.png",
                                          "dali_swapped.png",     "dali_sectors.png", "sector_status.png",
                                          "sector_parameters.png"};
  const fs::path out = ScreenshotFolder("look/dali", shots);
  TCaptured run = RunPageScript("tests/e2e/look/dali_pages.mjs", {program.Url(""), "admin", kPassword, out});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  const std::vector<TPageStep> expects = {
      {"dali_network",
       {"Réseau DALI", "Légende", "Adresse", "Secteur", "Min. physique", "Entree 3 Hall 0 % Déconnecté",
        "Voir dans une fenêtre plus grande | Modifier"},
       {"Démarrer le Wink"}},
      {"dali_list", {"Réseau DALI", "Couloir 5 Bureaux", "Escalier 5 Hall"}, {"VALUES Entree"}},
      // Editing: the labels and addresses are inputs, the sectors selects; the module is not on a bus, so
      // neither the search nor the rebuild is offered.
      {"dali_edit",
       {"Ballasts (3)", "Secteurs (2)", "VALUES Couloir | 5 | Entree | 3 | Escalier | 5",
        "SELECTED Bureaux | Hall | Hall", "Ajouter un ballast", "Valider"},
       {"Lancer la recherche des nouveaux ballasts", "Reconstruire le réseau DALI"}},
      // Entree took Couloir's address 5: the two exchanged their addresses and their sectors.
      {"dali_swapped",
       {"VALUES Couloir | 3 | Entree | 5 | Escalier | 5", "SELECTED Hall | Bureaux | Hall"},
       {}},
      // 64, "x", 255 and an empty field leave the addresses; -1 removes Escalier's.
      {"dali_typed", {"VALUES Couloir | 3 | Entree | 5 | Escalier | -1"}, {}},
      {"dali_sectors", {"Activé", "Légende", "VALUES Hall | Bureaux", "Ajouter un secteur"}, {"Synchrone"}},
      // The sector's two ballasts do not answer (no bus): its status says so.
      {"sector_status",
       {"État :",
        "D\xC3\xA9"
        "faut (0/2) (Pas de r\xC3\xA9"
        "ponse)",
        "Envoi de la consigne", "Automatique/Manuel", "Envoyer"},
       {}},
      {"sector_parameters",
       {"Niveau minimum (%)", "Maximum", "Temps de gradation", "Niveau à la mise sous tension (%)",
        "Niveau de repli (%)", "Secteur synchronisé", "SELECTED Aucun"},
       {}},
  };
  ExpectPageSteps(run.Out, expects);
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace dali_pages_e2e_test
