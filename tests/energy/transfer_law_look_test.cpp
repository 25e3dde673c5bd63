// The transfer law's graph and coordinate table in the real program, in headless Chromium: a law placed in
// the application file before the start shows its curve on the graph, a point dragged there and posted
// moves in the table, and the saved tree holds the new curve. A synoptic page placed beside it shows the law
// through its resource actor (the graph in the actor's steps) and, in a resource list, the sprites of the
// three Murex ambient sensors (no carrier: disconnected, one forced to its manual value).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "energy/transfer_law/curve.h"
#include "energy/transfer_law/transfer_law.h"
#include "fieldbus/murex/ambient.h"
#include "fieldbus/murex/ambient_sprites.h"
#include "kernel/conversions.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/sprite_analog.h"
#include "synoptics/list_actors.h"
#include "synoptics/synoptic_page.h"
#include "testing/browser.h"
#include "testing/flash_image.h"
#include "testing/page_steps.h"
#include "testing/process.h"
#include "testing/run_folder.h"
#include "testing/saved_tree.h"

namespace fs = std::filesystem;

namespace transfer_law_look_test {

constexpr const char* kPassword = "Law-Pw-1";

// A synoptic page "SYN_LAW" with the law's resource actor (the graph, StepX 0.5 on 600 px becomes 1) and a
// resource list, and the three sensors with their sprites shown.
void PlaceSynopticPage(TTree& tree, TNod& registry, TNod& law) {
  const std::pair<const TNodClass*, const char*> sensors[] = {{&ClassTNodRessMurex105, "AMB105"},
                                                              {&ClassTNodRessMurex106, "AMB106"},
                                                              {&ClassTNodRessMurex107, "AMB107"}};
  for (const auto& [cls, name] : sensors) {
    TNod* sensor = registry.FindOrCreateChild(cls, name, true);
    ASSERT_NE(sensor, nullptr) << name;
    SetChildBoolean(*sensor, kRessSpriteEnabled, true);
    auto* r = dynamic_cast<TNodRess*>(sensor);
    ASSERT_NE(r, nullptr);
    r->UpdateSpriteCompanion();
    ASSERT_NE(r->Sprite(), nullptr) << name;
    SetChildBoolean(*r->Sprite(), kSpriteVAnaManual, true);  // the forcing picture shown
  }
  TNod* forced = registry.FindChildByName("AMB106");
  SetChildSmall(*forced, kMurexManual, 1);
  SetChildDouble(*forced, kMurexManualVal, 30.0);  // above the band 10..25: in alarm
  TNod* folder = tree.Process()->ChildById(kProcessSYN);
  ASSERT_NE(folder, nullptr);
  auto* page =
      dynamic_cast<TNodSynoptique*>(folder->FindOrCreateChild(&ClassTNodSynoptique, "SYN_LAW", true));
  ASSERT_NE(page, nullptr);
  auto* graph = dynamic_cast<TNodWebActRess*>(page->FindOrCreateChild(&ClassTNodWebActRess, "ACT_1", true));
  auto* list = dynamic_cast<TNodWebActRessourceList*>(
      page->FindOrCreateChild(&ClassTNodWebActRessourceList, "ACT_2", true));
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(list, nullptr);
  page->RenumberActors();
  graph->SetTarget(&law);
  const std::pair<int32_t, int32_t> graph_place[] = {
      {kActLeft, 10}, {kActTop, 10}, {kActWidth, 604}, {kActHeight, 204}};
  const std::pair<int32_t, int32_t> list_place[] = {
      {kActLeft, 10}, {kActTop, 240}, {kActWidth, 760}, {kActHeight, 300}};
  for (const auto& [id, v] : graph_place) SetChildLong(*graph, id, v);
  for (const auto& [id, v] : list_place) SetChildLong(*list, id, v);
  // An actor is drawn while its value is on.
  SetAsBoolean(*graph, true);
  SetAsBoolean(*list, true);
  // The actors' parameters declared by their targets in this tree.
  TActorCall create;
  create.Kind = kActCallCreate;
  create.Actor = graph;
  create.Params = graph->Param();
  create.Target = &law;
  create.TargetIsResource = 1;
  law.AnswerActorCall(create);
  ASSERT_NE(graph->Param()->ChildById(kLawActStepX), nullptr);
  SetAsDouble(*graph->Param()->ChildById(kLawActStepX), 0.5);
}

TEST(TransferLawLook, TheGraphAndTheTableAsAPersonSeesThem) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  TTestProgram program("transfer-law");
  ASSERT_TRUE(program.StartAndClose(kPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
    TNod* registry = tree.Process()->ChildById(kProcessRESS);
    ASSERT_NE(registry, nullptr);
    TNod* law = registry->FindOrCreateChild(&ClassTNodRessLT, "LOI", true);
    ASSERT_NE(law, nullptr);
    SetChildText(*law, kLawCurve, "0;0||||50;10|||||100;20");
    SetChildText(*law, kLawUniteY, "C");
    PlaceSynopticPage(tree, *registry, *law);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(program.Start(kPassword, {"--save-on-exit", "yes"})) << program.Output();
  const std::vector<std::string> shots = {"graph.png", "dragged.png", "coordinates.png", "status.png",
                                          "synoptic.png"};
  const fs::path out = ScreenshotFolder("look/transfer_law", shots);
  TCaptured run = RunPageScript("tests/energy/look/transfer_law_pages.mjs",
                                {program.Url(""), "admin", kPassword, out, "/orvo/SYN/SYN_LAW"});
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "POINTS"), "3") << run.Out;
  // The axes' labels, the tabs and the table of the ten points.
  ExpectPageSteps(
      run.Out,
      {{"graph", {"Coordonnées", "Graphique", "Paramètres", "50", "10"}},
       {"coordinates", {"Point 1", "Point 5", "Point 10"}},
       {"status", {"Etat:", "Automatique/Manuel", "Automatique", "Seuil minimum", "Maximum", "Hystérésis"}}});
  const std::string moved = LineOf(run.Out, "MOVED");
  ASSERT_FALSE(moved.empty()) << run.Out;
  const double y = StrToFloat(moved);
  EXPECT_GT(y, 12) << moved;
  EXPECT_LE(y, 20) << moved;
  for (const std::string& shot : shots) EXPECT_TRUE(fs::exists(out / shot)) << shot;
  // The synoptic page: the law's graph with its three points; the sensors' sprites in the resource list, each
  // disconnected (no carrier) with its thermometer, all three out of the band 10..25 (0 and 30 degrees), the
  // 106 forced by hand, the 107 with its fan command.
  EXPECT_EQ(LineOf(run.Out, "ACTOR_POINTS"), "3") << run.Out;
  ExpectPageSteps(run.Out, {{"synoptic", {"AMB105", "AMB106", "AMB107", "30,0\u00b0C", "Auto."}}});
  EXPECT_EQ(LineOf(run.Out, "SPRITES"), "disconnected 3 thermometers 3 alarm 3 forced 1 fan 1") << run.Out;
  // Saved on exit: the curve text holds the dragged point.
  TImage image(program.DataDir() / "param" / "orvo-Data-PC.Flash");
  TTree tree(image.File("Structure.ZQ7"));
  ASSERT_TRUE(tree.Loaded());
  TNod* registry = tree.Process()->ChildById(kProcessRESS);
  auto* law = registry != nullptr ? dynamic_cast<TNodRessLT*>(registry->FindChildByName("LOI")) : nullptr;
  ASSERT_NE(law, nullptr);
  EXPECT_DOUBLE_EQ(law->Curve()[4].Y, y);
  EXPECT_DOUBLE_EQ(law->Curve()[4].X, 50);
  // The actor's StepX of 0.5 on its 600-pixel graph of x 0..100 was drawn and stored as 1.
  TNod* synoptic = tree.Process()->ChildById(kProcessSYN)->FindChildByName("SYN_LAW");
  auto* actor =
      synoptic != nullptr ? dynamic_cast<TNodWebActRess*>(synoptic->FindChildByName("ACT_1")) : nullptr;
  ASSERT_NE(actor, nullptr);
  ASSERT_NE(actor->Param(), nullptr);
  TNod* step = actor->Param()->ChildById(kLawActStepX);
  ASSERT_NE(step, nullptr);
  EXPECT_DOUBLE_EQ(GetAsDouble(*step), 1);
}

}  // namespace transfer_law_look_test
