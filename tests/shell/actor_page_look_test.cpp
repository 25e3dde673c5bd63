// The property window of a node-bound web actor, seen as a person sees it: the program's own tree serves the
// actor's page on a loopback port to headless Chromium (tests/shell/look/actor_page.mjs), which reads the
// window, picks the bar gauge in the kind chooser (the form posts itself) and reads the gauge's rows. The
// stand-in session layer gives each request level 4. Screenshots under the build folder (look/actor/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/event_loop.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/host/host_sockets.h"
#include "nodes/named.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "shell/tree_link.h"
#include "synoptics/node_actor.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/pc.h"
#include "testing/process_state.h"
#include "testing/run_folder.h"
#include "testing/tcp_client.h"
#include "testing/values.h"
#include "web/http_server.h"

namespace fs = std::filesystem;

namespace actorpagelook {

void LevelFourSession(THTMLBuffer& page, int32_t id) {
  page.UserLevel = 4;
  page.SessionId = id;
}

class TActorLoop final : public TLoopClient {
 public:
  explicit TActorLoop(TTreeKernelLink& link) : link_(link) {}
  void LoopTick() override {
    link_.KernelTick();
    link_.RunCycle();
  }
  void LoopSignal(int) override {}
  void LoopFault(const char* message) override { ADD_FAILURE() << message; }

 private:
  TTreeKernelLink& link_;
};

TEST(ActorPageLook, ThePropertyWindowShowsTheActorsRowsAndTheKindChooserPicksAGauge) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TKeptProcessState kept;  // what the program's tree sets for the process (local time, monitor switch)
  TPcSettings settings;
  settings.UseMemoryFlash();
  TTreeKernelLink link;
  TActorLoop client(link);
  TEventLoop loop;
  ASSERT_TRUE(loop.Open(&client));
  SetHostSocketLoop(&loop);
  WebSessionHooks = TWebSessionHooks();
  WebSessionHooks.BindSession.Install(&LevelFourSession);
  link.SetKernelRunning();
  ASSERT_TRUE(link.BuildRootTree());
  TNod* root = link.Root();
  TNod* lan = root->ChildById(kRootNet)->FindChildByName("LAN");
  ASSERT_NE(lan, nullptr);
  for (TNod* c = lan->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* cnx = dynamic_cast<TNodConnexion*>(c);
    if (cnx != nullptr && cnx->GetName() != "HTTP") cnx->SetValue(Bool(false));
  }
  const uint16_t port = FreePort();
  link.SetHttpPort(port);
  for (const double end = Deadline(20); Now() < end && !Listening(port);) loop.RunOnce(10);

  // A view holding a boiler's switch and the actor bound to it.
  TNod* view = TNod::Create(ClassTNodFolder, "Vue", root);
  view->RunStage(kNodStageStart);
  TNod* boiler = TNod::Create(ClassTNodVarBoolean, "Chaudiere", view);
  boiler->RunStage(kNodStageStart);
  auto* actor = static_cast<TNodWebActNOD*>(TNod::Create(ClassTNodWebActNOD, "A1", view));
  actor->RunStage(kNodStageStart);
  actor->Number = 1;
  actor->SetTarget(boiler);
  actor->SetChildValue(kActIdentity, Str("Chaudi\xE8re ^1"));

  const fs::path out = ScreenshotFolder("look/actor", {"actor_page.png", "actor_gauge.png"});
  TCaptured run = RunPageScript("tests/shell/look/actor_page.mjs",
                                {"http://127.0.0.1:" + std::to_string(port), GetUrlPath(actor), out}, 300,
                                [&] { loop.RunOnce(2); });
  const uint8_t kind = static_cast<uint8_t>(GetAsSmall(*actor->Param()));
  TNod* maximum = actor->Param()->ChildById(3);
  const std::string maximum_text = maximum != nullptr ? GetAsText(*maximum) : "";

  WebSessionHooks = TWebSessionHooks();
  link.FreeRootTree();
  SetHostSocketLoop(nullptr);
  loop.Close();

  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  // What a person reads on the window: its title, the common rows, the node-bound rows and the chooser.
  const std::string page = LineOf(run.Out, "STEP actor_page");
  for (const char* shows :
       {"Acteur Objet \"Chaudière ^1\"", "ID 1 (A1)", "Libellé", "Bulle Info", "Visible", "Valide",
        "PopUp liaison", "Gauche", "Haut", "Largeur", "Hauteur", "Style", "Alarme", "Défaut", "Synchro.",
        "Adresse de l'objet", "Retour à la ligne auto.", "Représentation", "Modifiable"})
    EXPECT_NE(page.find(shows), std::string::npos) << shows << "\n" << page;
  // The chooser: the kinds of a Boolean first in black, the others in grey, check box chosen.
  const std::string options = LineOf(run.Out, "OPTIONS");
  for (const char* shows : {"Bouton CheckBox@rgb(0, 0, 0)@selected", "Saisie: valeur digital@rgb(0, 0, 0)",
                            "BarGraph@rgb(128, 128, 128)", "Icône Info@rgb(0, 0, 0)"})
    EXPECT_NE(options.find(shows), std::string::npos) << shows << "\n" << options;
  EXPECT_EQ(options.find("Graphique de la ressource"), std::string::npos) << options;
  EXPECT_NE(LineOf(run.Out, "SCRIPTS").find("menu=Editer+Supprimer help=Chaudière en marche"),
            std::string::npos)
      << run.Out;
  // Picking the bar gauge posted the form: the gauge's rows with their defaults, parameters made once.
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(maximum_text, "100");
  const std::string gauge = LineOf(run.Out, "STEP actor_gauge");
  for (const char* shows : {"Horizontal", "Bordure", "Valeur maximum", "Seuil maximum", "Seuil minimum",
                            "Valeur minimum", "Libellé et HyperText valeur"})
    EXPECT_NE(gauge.find(shows), std::string::npos) << shows << "\n" << gauge;
  EXPECT_TRUE(fs::exists(out / "actor_page.png"));
  EXPECT_TRUE(fs::exists(out / "actor_gauge.png"));
}

}  // namespace actorpagelook
