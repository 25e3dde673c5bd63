// The web applications' JSON services in the real program, driven with curl: the cross-origin answer to
// OPTIONS, the agenda service's errors, the grapher's preparations made, read, changed and deleted by the
// administrator (and refused to an anonymous request), its item list and the 5,000 oldest of a history's
// 6,000 samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/histories/trace_blocks.h"
#include "services/webapps/grapher_data.h"
#include "testing/browser.h"
#include "testing/clock.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/run_folder.h"

namespace fs = std::filesystem;

namespace web_apps_test {

constexpr const char* kPassword = "WebApp5Pass!";
// Must stay above kGrapherPointsMax and above 5,000: the points test expects value 4999 to close
// the answer and value 5000 to be cut off.
constexpr int kSamples = 6000;
constexpr int32_t kFirstLocal = 790000000;  // one sample a minute from here (local time)

struct TReply {
  std::string Head, Body;
};

// The suite shares one program, prepared in two runs: the first leaves a flash image on disk, the
// test edits that image while the program is closed, and the second serves the requests of the
// tests. The tests then talk to it through curl alone.
class WebApps : public ::testing::Test {
 protected:
  // The program with resource R00001 holding the analog history F1 of 6,000 samples.
  static void SetUpTestSuite() {
    Program = new TTestProgram("e2e-webapps");
    // This run has to be over before the image is opened below, since the program and the test
    // both write the same flash file.
    ASSERT_TRUE(Program->StartAndClose(kPassword)) << Program->Output();
    {
      TImage image(Program->DataDir() / "param" / "orvo-Data-PC.Flash");
      TTree tree(image.File("Structure.ZQ7"));
      ASSERT_TRUE(tree.Loaded());
      TNodFolderRessource* registry = ResourceRegistry();
      auto* r = dynamic_cast<TNodRess*>(registry->CreateChild(ClassTNodRess, registry, "R00001"));
      auto* block = dynamic_cast<TNodFnctTrace*>(
          r->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceAnalog, "F1", false));
      TZODValue step;
      ValueFromLong(step, 10000);
      block->SetChildValue(kTraceStep, step);
      block->RunStage(kNodStageStart);
      // The clock stands later than every sample: the last one is at 790000000 + 60 * 5999 =
      // 790359940.
      TManualClock clock(800000000);
      clock.Init();
      clock.Tick(60000);
      auto* ring = dynamic_cast<TTraceAnalog*>(block->Trace());
      // Each value equals its sample's index, so a value in an answer tells which sample it is:
      // value 4999 belongs to local time 790000000 + 60 * 4999 = 790299940.
      for (int i = 0; i < kSamples; ++i) ring->Append({kTraceSampleFlag, kFirstLocal + 60 * i, double(i)});
      std::unique_ptr<TBuffer> file = ring->SaveToBuffer();
      ASSERT_NE(file, nullptr);
      const std::string config = tree.Sealed();
      // The samples go under the name the block itself gives, next to the configuration that
      // declares the block; the restarted program needs both to find the history. SaveTo then puts
      // the edited image back where it was read.
      ASSERT_TRUE(image.Write(block->GetFileName(), std::string(file->View())));
      ASSERT_TRUE(image.Write("Structure.ZQ7", config));
      image.SaveTo(Program->DataDir() / "param" / "orvo-Data-PC.Flash");
    }
    Program->AllowClockSkips();
    ASSERT_TRUE(Program->Start(kPassword)) << Program->Output();
    ASSERT_TRUE(Program->WaitFor("\nready\n")) << Program->Output();
  }
  static void TearDownTestSuite() {
    delete Program;
    Program = nullptr;
  }

  // curl -i with the arguments, the administrator's credentials unless anonymous.
  static TReply Curl(const std::string& path, std::vector<std::string> args = {}, bool admin = true) {
    // With -i curl prints the header lines before the body, which the split below depends on.
    args.insert(args.begin(), "-i");
    if (admin) args.insert(args.end(), {"-u", std::string("Admin:") + kPassword});
    args.push_back(Program->Url(path));
    const std::string out = RunCurl(args).Out;
    // The first blank line ends the headers; the 4 skipped characters are that separator, and
    // later blank lines stay in the body. Output without one becomes the Head with an empty Body,
    // so a failed request shows up in the messages of the checks.
    const size_t split = out.find("\r\n\r\n");
    if (split == std::string::npos) return {out, ""};
    return {out.substr(0, split), out.substr(split + 4)};
  }
  // Giving curl data makes the request a POST, and --data-binary sends it unaltered, so callers
  // percent-encode the field values themselves.
  static TReply Post(const std::string& path, const std::string& body, bool admin = true) {
    return Curl(path, {"--data-binary", body}, admin);
  }

  static TTestProgram* Program;
};

TTestProgram* WebApps::Program = nullptr;

TEST_F(WebApps, AgendaErrorsAndTheCrossOriginAnswer) {
  TReply r = Curl("/orvo/RIA/Agenda/ressourceCPInfos");
  EXPECT_NE(r.Head.find(" 500"), std::string::npos) << r.Head;
  EXPECT_NE(r.Head.find("application/json"), std::string::npos) << r.Head;
  // rfind from position 0 matches only at the start, so this pins the code and leaves the rest of
  // the message free.
  EXPECT_EQ(r.Body.rfind("{\"code\":102,", 0), 0u) << r.Body;
  for (const char* id : {"0", "abc"}) {
    r = Curl(std::string("/orvo/RIA/Agenda/periods?resourceId=") + id);
    EXPECT_EQ(r.Body.rfind("{\"code\":101,", 0), 0u) << id << r.Body;
  }
  r = Curl("/orvo/RIA/Agenda/periods", {"-X", "OPTIONS", "-H", "Origin: http://apps.example"});
  EXPECT_NE(r.Head.find("Access-Control-Allow-Methods:"), std::string::npos) << r.Head;
  EXPECT_EQ(r.Body, "");
}

TEST_F(WebApps, PreparationsRoundTrip) {
  TReply r = Post("/orvo/RIA/Grph/NewPrep", "Name=Boiler&ConfigurationParameters=%7B%22a%22%3A1%7D");
  const size_t at = r.Body.find("\"id\":");
  ASSERT_NE(at, std::string::npos) << r.Head << r.Body;
  // Skips the 5 characters of "id": and reads the digits up to the next other character. The
  // number is not assumed, because the program picks it; the later requests reuse it.
  const std::string id = std::to_string(std::stoi(r.Body.substr(at + 5)));
  // The encoded parameter decodes to {"a":1} and must come back as JSON, not as a quoted string.
  // The whole text is compared, so the order of the keys counts too.
  EXPECT_EQ(r.Body, "{\"ro\":false,\"p\":[{\"configurationParameter\":{\"a\":1},\"id\":" + id +
                        ",\"name\":\"Boiler\",\"dataParameter\":{}}]}");
  EXPECT_NE(Curl("/orvo/RIA/Grph/GetPreps").Body.find("\"id\":" + id + ","), std::string::npos);
  r = Post("/orvo/RIA/Grph/SavePrep", "PreparationID=" + id + "&Name=B2&ConfigurationParameters=%5B%5D");
  EXPECT_NE(r.Body.find("\"configurationParameter\":[],\"id\":" + id + ",\"name\":\"B2\""), std::string::npos)
      << r.Body;
  EXPECT_NE(Curl("/orvo/RIA/Grph/GetPrep?preparationID=" + id).Body.find("\"name\":\"B2\""),
            std::string::npos);
  // Not JSON: nothing is made.
  EXPECT_EQ(Post("/orvo/RIA/Grph/NewPrep", "ConfigurationParameters=%3Cb%3E").Body,
            "{\"ro\":false,\"p\":[{}]}");
  // Anonymous requests change nothing.
  r = Post("/orvo/RIA/Grph/NewPrep", "ConfigurationParameters=%7B%7D", false);
  // An answer carrying an id would mean that a preparation was made.
  EXPECT_EQ(r.Body.find("\"id\":"), std::string::npos) << r.Head << r.Body;
  // The first deletion answers the id it removed; the second finds nothing left and answers 0.
  EXPECT_EQ(Curl("/orvo/RIA/Grph/KillPrep?preparationID=" + id).Body, "{\"p\":[{\"id\":" + id + "}]}");
  EXPECT_EQ(Curl("/orvo/RIA/Grph/KillPrep?preparationID=" + id).Body, "{\"p\":[{\"id\":0}]}");
}

TEST_F(WebApps, ItemsAndTheOldestFiveThousandPoints) {
  // The path names the resource and the block added in SetUpTestSuite; renaming either there
  // breaks this id.
  const std::string trace = "TRA_:orvo.RESS.R00001.FNCT.F1";
  TReply r = Curl("/orvo/RIA/Grph/GetItemSchemas");
  EXPECT_NE(r.Body.find("{\"id\":\"" + trace + "\""), std::string::npos) << r.Body.substr(0, 400);
  // From lies before the first sample and To is left out, so all 6,000 samples qualify and only
  // the limit shortens the answer.
  r = Curl("/orvo/RIA/Grph/GetData?DataIDs=" + trace + "&From=2000-01-01T00:00:00Z");
  ASSERT_EQ(r.Body.rfind("{\"points\":[{\"T\":\"", 0), 0u) << r.Head << r.Body.substr(0, 200);
  size_t points = 0;
  // Counts the points by their opening key; at + 1 moves past the last hit so that the search
  // advances.
  for (size_t at = r.Body.find("{\"T\""); at != std::string::npos; at = r.Body.find("{\"T\"", at + 1))
    ++points;
  EXPECT_EQ(points, static_cast<size_t>(kGrapherPointsMax));
  EXPECT_NE(r.Body.find("\"V\":0}"), std::string::npos);
  // The closing brackets show that 4999 is the last point of the list, so the samples dropped are
  // the newest 1,000.
  EXPECT_NE(r.Body.find("\"V\":4999}]}"), std::string::npos);
  EXPECT_EQ(r.Body.find("\"V\":5000}"), std::string::npos);
  // From after To, and an unknown trace: no points.
  EXPECT_EQ(
      Curl("/orvo/RIA/Grph/GetData?DataIDs=" + trace + "&From=2030-01-01T00:00:00Z&To=2020-01-01T00:00:00Z")
          .Body,
      "{\"points\":[]}");
  EXPECT_EQ(Curl("/orvo/RIA/Grph/GetData?DataIDs=TRA_:orvo.Unknown").Body, "{\"points\":[]}");
}

}  // namespace web_apps_test
