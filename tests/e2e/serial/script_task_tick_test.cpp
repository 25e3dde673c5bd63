// Endless scripts run by the real program: a task's 10 ms slice ends each pass, so the program keeps its tick
// and serves its pages; a routine stops at its 5000 ms budget. They measure the program's timing, so they run
// alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "testing/flash_image.h"
#include "testing/process.h"
#include "testing/tcp_client.h"
#include "tree/process/process_root.h"

namespace fs = std::filesystem;

namespace {

// A first start writes the program's image, which the test then fills.
void StartAndClose(const fs::path& data) {
  TProcess run;
  ASSERT_TRUE(run.Start({ORVO_BINARY, "--data-dir", data.string(), "--http-port", std::to_string(FreePort()),
                         "--listen", "127.0.0.1"}));
  ASSERT_TRUE(run.WaitFor("\nready\n")) << run.Output();
  run.Signal(SIGTERM);
  ASSERT_EQ(run.Wait(), 0) << run.Output();
}

// Opens the stored tree of the data folder's image, lets edit change it under the process root, and stores it
// back sealed.
void EditStoredTree(const fs::path& data, const std::function<void(TNod& process)>& edit) {
  const fs::path image_file = data / "param" / "orvo-Data-PC.Flash";
  TImage image(image_file);
  TTree tree(image.File("Structure.ZQ7"));
  ASSERT_TRUE(tree.Loaded());
  edit(*tree.Process());
  const std::string config = tree.Sealed();
  ASSERT_FALSE(config.empty());
  ASSERT_TRUE(image.Write("Structure.ZQ7", config));
  image.SaveTo(image_file);
}

// Starts the program on the data folder, serving on a free loopback port; the port (0 when it did not serve).
uint16_t StartServing(TProcess& program, const fs::path& data) {
  const uint16_t port = FreePort();
  if (!program.Start({ORVO_BINARY, "--data-dir", data.string(), "--http-port", std::to_string(port),
                      "--listen", "127.0.0.1", "--save-on-exit", "no"}) ||
      !program.WaitFor("HTTP listening on 127.0.0.1:" + std::to_string(port) + "\n"))
    return 0;
  return port;
}

// The seconds one request of the page takes, as curl measures it.
double PageSeconds(const std::string& url) {
  TCaptured r = RunCurl({"-s", "-o", "-", "-w", "\n%{time_total}", url});
  EXPECT_EQ(r.Status, 0) << r.Err;
  const size_t cut = r.Out.rfind('\n');
  return cut == std::string::npos ? 0 : std::stod(r.Out.substr(cut + 1));
}

// Adds to the registry a script resource named name whose task runs source.
void AddScriptResource(TNod& process, const char* name, const char* source) {
  TNod* registry = process.ChildById(kProcessRESS);
  ASSERT_NE(registry, nullptr);
  auto* resource =
      static_cast<TNodRessScript*>(registry->FindOrCreateChild(&ClassTNodRessScript, name, true));
  ASSERT_TRUE(resource != nullptr && resource->Task() != nullptr);
  SetAsText(*resource->Task()->ChildById(kScriptSource), source);
}

TEST(ScriptResourceE2E, AnEndlessTaskKeepsTheProgramTicking) {
  char tmpl[] = "/tmp/orvo-script-task-e2e-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path data = dir / "data";
  StartAndClose(data);
  EditStoredTree(data, [](TNod& process) {
    AddScriptResource(process, "R00002",
                      "var Analog N\r.InStatus = 'looping'\r.InWitness = 1\rwhile 1 do\rMyN = MyN + 1\rend");
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  TProcess program;
  const uint16_t port = StartServing(program, data);
  ASSERT_NE(port, 0) << program.Output();
  // The task starts at 5 s of uptime; from then on it loops in every resource cycle.
  ::sleep(10);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/orvo/RESS/R00002";
  double worst = 0;
  for (int i = 0; i < 10; ++i) worst = std::max(worst, PageSeconds(url));
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  // "main loop: N ticks in T s": the ticks per second while the task looped.
  const std::string out = program.Output();
  const size_t at = out.rfind("main loop: ");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream line(out.substr(at + 11));
  double ticks = 0, seconds = 0;
  std::string word;
  line >> ticks >> word >> word >> seconds;
  ASSERT_GT(seconds, 0) << out;
  std::cout << "ticks per second with an endless task: " << ticks / seconds << ", slowest page "
            << worst * 1000 << " ms\n";
  EXPECT_GE(ticks / seconds, 80) << out;
  EXPECT_LT(worst, 0.5);
  fs::remove_all(dir);
}

// A routine that loops for ever, called once by a task: the routine's 5000 ms budget is the longest the
// program stalls (a routine must finish within the request or expression that needs its result). The worst
// page latency seen from outside while it runs is that stall.
TEST(ScriptResourceE2E, AnEndlessRoutineStallsTheProgramForItsBudgetOnly) {
  char tmpl[] = "/tmp/orvo-script-routine-e2e-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path data = dir / "data";
  StartAndClose(data);
  EditStoredTree(data, [](TNod& process) {
    TNod* library = process.ChildById(kProcessLIB);
    ASSERT_NE(library, nullptr);
    TNod* routine = library->FindOrCreateChild(&ClassTNodScriptRoutine, "Spin", true);
    ASSERT_NE(routine, nullptr);
    SetAsText(*routine->ChildById(kScriptSource), "var Analog N\rwhile 1 do\rMyN = MyN + 1\rend");
    AddScriptResource(process, "R00003", "if OnInit() then\rSpin()\rend");
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  TProcess program;
  const uint16_t port = StartServing(program, data);
  ASSERT_NE(port, 0) << program.Output();
  // The task calls the routine once, at 5 s of uptime; requests sent meanwhile wait for the routine's end.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/orvo/RESS/R00003";
  double worst = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(14);
  while (std::chrono::steady_clock::now() < until) {
    worst = std::max(worst, PageSeconds(url));
    ::usleep(100000);
  }
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  std::cout << "worst stall of an endless routine (page latency): " << worst * 1000 << " ms\n";
  EXPECT_GT(worst, 4.0);  // the routine ran while a request waited
  EXPECT_LT(worst, 5.5);  // and was cut at its budget
  fs::remove_all(dir);
}

}  // namespace
