// A trend graph in the real program as a person sees it: an application file with a resource holding an
// analog and a digital history (both sampling every second while the program runs, their trace files
// holding the day before) and a prepared graph of the two; headless Chromium opens the graph's page, sees
// it drawn on its canvas without a script error, goes one period back and forward and zooms in with a
// double click; then the trace list, one history's graph opened from it and the prepared graph pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/graphs/graph_folder.h"
#include "services/graphs/prepared_graphs.h"
#include "services/histories/trace_blocks.h"
#include "testing/browser.h"
#include "testing/clock.h"
#include "testing/flash_image.h"
#include "testing/run_folder.h"
#include "tree/system/display_preferences.h"

namespace fs = std::filesystem;

namespace trendgraphe2e {

constexpr const char* kPassword = "Tr3ndGraph!";
constexpr int32_t kUnixTo2000 = 946684800;

class TrendGraph : public ::testing::Test {
 protected:
  fs::path Image() const { return program_.DataDir() / "param" / "orvo-Data-PC.Flash"; }

  TNodFnctTrace* Block(TNodRess* r, const TNodClass& cls, const char* name, const char* title) {
    auto* b = dynamic_cast<TNodFnctTrace*>(r->FnctFolder()->FindOrCreateChild(&cls, name, false));
    if (b == nullptr) return nullptr;
    TZODValue v;
    ValueFromLong(v, 5000);
    b->SetChildValue(kTraceStep, v);
    ValueFromSmall(v, 1);  // a sample every second
    b->SetChildValue(kTraceTop, v);
    SetChildText(*b, kTraceTitle, title);
    b->RunStage(kNodStageStart);
    return b;
  }

  // The application file with resource R00001, its histories F1 (analog) and F2 (digital) filled up to
  // ten minutes ago, and the prepared graph PREP1 of both over a day.
  void Place() {
    ASSERT_TRUE(program_.StartAndClose(kPassword)) << program_.Output();
    TImage image(Image());
    TTree tree(image.File("Structure.ZQ7"));
    ASSERT_TRUE(tree.Loaded());
    // The tree's clock settings are the program's: its local time now.
    const int32_t now = UtcToLocal(static_cast<int32_t>(std::time(nullptr)) - kUnixTo2000);
    TNodFolderRessource* registry = ResourceRegistry();
    ASSERT_NE(registry, nullptr);
    auto* r = dynamic_cast<TNodRess*>(registry->CreateChild(ClassTNodRess, registry, "R00001"));
    ASSERT_NE(r, nullptr);
    TNodFnctTrace* supply = Block(r, ClassTNodFnctTraceAnalog, "F1", "Supply temperature");
    TNodFnctTrace* burner = Block(r, ClassTNodFnctTraceDigital, "F2", "Burner");
    ASSERT_NE(supply, nullptr);
    ASSERT_NE(burner, nullptr);
    TManualClock clock(800000000);
    clock.Init();
    clock.Tick(60000);  // past the first 10 s of uptime: the rings take samples
    auto* analog = dynamic_cast<TTraceAnalog*>(supply->Trace());
    auto* digital = dynamic_cast<TTraceDigital*>(burner->Trace());
    ASSERT_NE(analog, nullptr);
    ASSERT_NE(digital, nullptr);
    const int32_t end = now - 600;
    for (int32_t t = end - 2 * 86400; t <= end; t += 120) {
      const double x = t / 5400.0;
      analog->Append({kTraceSampleFlag, t, 55 + 12 * std::sin(x) + 3 * std::sin(x * 7.3)});
    }
    for (int32_t t = end - 2 * 86400, on = 0; t <= end; t += 2820, on ^= 1)
      digital->Append({kTraceSampleFlag, t, static_cast<uint8_t>(on)});
    // While the program runs, the blocks go on sampling these.
    SetAsDouble(*supply->ChildById(kTraceIn), 52.5);
    SetAsBoolean(*burner->ChildById(kTraceIn), true);
    samples_ = static_cast<int>(supply->SampleCount());
    for (TNodFnctTrace* b : {supply, burner}) {
      std::unique_ptr<TBuffer> file = b->Trace()->SaveToBuffer();
      ASSERT_NE(file, nullptr);
      ASSERT_TRUE(image.Write(b->GetFileName(), std::string(file->View())));
    }
    // The graphs drawn in the page (mode 4), not by the grapher application.
    ASSERT_NE(SystemPreferences(), nullptr);
    SetChildShort(*SystemPreferences(), kPrefGraph, kGraphModeInPage);
    TNodGraphFolder* graphs = GraphFolder();
    ASSERT_NE(graphs, nullptr);
    TNodGrphPrep* prep = graphs->NewPrep("Boiler room");
    ASSERT_NE(prep, nullptr);
    SetChildLong(*prep, kPrepEchelle, 4);
    // The temperature on a scale of its own (the legend gives it to the pointer's readout), the burner
    // in steps.
    struct TTrack {
      TNodFnctTrace* Block;
      const char* Colour;
      double Minimum, Maximum;
    };
    const TTrack tracks[] = {{supply, "#C0392B", 30, 80}, {burner, "#2E86C1", 0, 1}};
    for (const TTrack& t : tracks) {
      TNodGrphTrack* track = prep->AddTrack(ClassTNodGrphTrackTrace);
      ASSERT_NE(track, nullptr);
      SetAsText(*track->ChildById(kTrackTracePath), t.Block->GetPath());
      SetChildText(*track, kTrackColor, t.Colour);
      SetChildLong(*track, kTrackThickness, 2);
      SetChildDouble(*track, kTrackMinimum, t.Minimum);
      SetChildDouble(*track, kTrackMaximum, t.Maximum);
    }
    const std::string config = tree.Sealed();
    ASSERT_FALSE(config.empty());
    ASSERT_TRUE(image.Write("Structure.ZQ7", config));
    image.SaveTo(Image());
  }

  // The analog history's sample count as the web service lists it (-1 when it is not listed).
  int ListedSamples() {
    TCaptured r =
        RunCurl({"-s", "-u", std::string("Admin:") + kPassword, program_.Url("/WEB/WebService?TRACE&LIST")});
    const std::string line = "/orvo/RESS/R00001/FNCT/F1\t";
    const size_t at = r.Out.find(line);
    return at == std::string::npos ? -1 : std::atoi(r.Out.c_str() + at + line.size());
  }

  TTestProgram program_{"e2e-graphs"};
  int samples_ = 0;
};

TEST_F(TrendGraph, APersonOpensPansAndZoomsAPreparedGraph) {
  if (!BrowserToolsPresent()) GTEST_SKIP() << kBrowserToolsMissing;
  Place();
  program_.AllowClockSkips();
  ASSERT_TRUE(program_.Start(kPassword)) << program_.Output();
  ASSERT_TRUE(program_.WaitFor("\nready\n")) << program_.Output();
  // The resource runs: its histories take a sample a second once the first 10 s of uptime are over, which
  // the program's clock passes at once.
  ASSERT_TRUE(program_.SkipClock(10000)) << program_.Output();
  // Each further second of the program's clock lets the histories take their next sample.
  int listed = ListedSamples();
  for (int i = 0; i < 30 && listed <= samples_; ++i) {
    ASSERT_TRUE(program_.SkipClock(1000)) << program_.Output();
    listed = ListedSamples();
  }
  ASSERT_GT(listed, samples_) << "the running resource samples";
  const fs::path out = ScreenshotFolder(
      "look", {"trend-graph.png", "trend-graph-zoomed.png", "trend-traces.png", "trend-trace-graph.png",
               "trend-prepared.png", "trend-prepared-threshold.png", "trend-prepared-list.png"});
  TCaptured run =
      RunPageScript("tests/e2e/look/trend_graph.mjs",
                    {program_.Url("/orvo/GRAPH/PREP1-7"), "Admin", kPassword,
                     (out / "trend-graph.png").string(), (out / "trend-graph-zoomed.png").string()},
                    120);
  EXPECT_EQ(program_.Stop(), 0) << program_.Output();
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_EQ(run.Out.find("FAIL "), std::string::npos) << run.Out;
  EXPECT_NE(LineOf(run.Out, "STEP sized").find("GrHeight="), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "STEP canvases"), "1");
  EXPECT_GT(std::stoi("0" + LineOf(run.Out, "STEP painted")), 2000) << "the axis and two tracks drawn";
  EXPECT_NE(LineOf(run.Out, "STEP pointer").find("Supply temperature: "), std::string::npos) << run.Out;
  // One day back, then forward again: the window moves and comes back.
  const std::string first = LineOf(run.Out, "STEP window");
  const std::string back = LineOf(run.Out, "STEP back");
  EXPECT_FALSE(first.empty());
  EXPECT_NE(back, first);
  EXPECT_NE(LineOf(run.Out, "STEP forward"), back);
  // The double click zooms in from a day to half a day.
  EXPECT_NE(LineOf(run.Out, "STEP zoomed").find("GrScale="), std::string::npos) << run.Out;
  EXPECT_EQ(LineOf(run.Out, "STEP period"), "3");
  // The trace list: both histories of the running resource, counted in its title.
  const std::string traces = LineOf(run.Out, "STEP traces");
  for (const char* seen : {"Traces (2)", "Supply temperature", "Burner", "R00001"})
    EXPECT_NE(traces.find(seen), std::string::npos) << seen << ": " << traces;
  // The graph of one history, opened from the list's picture: drawn, with its window in the footer.
  EXPECT_EQ(LineOf(run.Out, "STEP trace-canvases"), "1");
  EXPECT_GT(std::stoi("0" + LineOf(run.Out, "STEP trace-painted")), 1000) << run.Out;
  EXPECT_FALSE(LineOf(run.Out, "STEP trace-window").empty()) << run.Out;
  // The prepared graph's editing page lists its two tracks and offers the three kinds to add.
  const std::string prepared = LineOf(run.Out, "STEP prepared");
  for (const char* seen :
       {"\"Boiler room\"", "Supply temperature", "Burner", "Ajout Trace", "Ajout Seuil", "Ajout Grille"})
    EXPECT_NE(prepared.find(seen), std::string::npos) << seen << ": " << prepared;
  EXPECT_EQ(LineOf(run.Out, "STEP add-buttons"), "Ajout Trace,Ajout Seuil,Ajout Grille") << "in sight";
  // Added from its button, the threshold track is selected: its rows (with "Seuil") beside the list.
  const std::string threshold = LineOf(run.Out, "STEP threshold");
  for (const char* seen : {"TRKS1", "Seuil", "Supply temperature"})
    EXPECT_NE(threshold.find(seen), std::string::npos) << seen << ": " << threshold;
  const std::string list = LineOf(run.Out, "STEP prepared-list");
  for (const char* seen : {"Boiler room", "PREP1"})
    EXPECT_NE(list.find(seen), std::string::npos) << seen << ": " << list;
  for (const char* shot :
       {"trend-graph.png", "trend-graph-zoomed.png", "trend-traces.png", "trend-trace-graph.png",
        "trend-prepared.png", "trend-prepared-threshold.png", "trend-prepared-list.png"})
    EXPECT_TRUE(fs::exists(out / shot)) << shot;
}

}  // namespace trendgraphe2e
