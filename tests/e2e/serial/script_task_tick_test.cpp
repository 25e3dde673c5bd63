// Endless scripts run by the real program: a task's 10 ms slice ends each pass, so the program keeps its tick
// and serves its pages; a routine stops at its 5000 ms budget. They measure the program's timing, so they run
// alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "functions/script/script_nodes.h"
#include "functions/script/script_resources.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

namespace {

constexpr const char* kScriptTickPassword = "Script-Tick-Pw1";

// A first start writes the program's image, edit fills it, then the program serves it.
void StartEdited(TTestProgram& program, const std::function<void(TNod& process)>& edit) {
  ASSERT_TRUE(program.StartAndClose(kScriptTickPassword)) << program.Output();
  PlaceInSavedTree(program.DataDir(), [&](TTree& tree) { edit(*tree.Process()); });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_TRUE(program.Start(kScriptTickPassword)) << program.Output();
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
  TTestProgram program("script-task-e2e");
  program.AllowClockSkips();
  StartEdited(program, [](TNod& process) {
    AddScriptResource(process, "R00002",
                      "var Analog N\r.InStatus = 'looping'\r.InWitness = 1\rwhile 1 do\rMyN = MyN + 1\rend");
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The task starts at 5 s of uptime: they pass on the program's clock, and the task's status shows it
  // looping. From then on it loops in every resource cycle; the program's pace in real time is what is
  // measured, so the 5 s that follow are not skipped.
  ASSERT_TRUE(program.SkipClock(5000)) << program.Output();
  const std::string url = program.Url("/orvo/RESS/R00002");
  std::string page;
  for (const double end = Deadline(20); Now() < end && page.find("looping") == std::string::npos;
       program.WaitFor("__never__", 0.1))
    page = AdminGet(program.Url("/orvo/RESS"), kScriptTickPassword);
  ASSERT_NE(page.find("looping"), std::string::npos) << page << program.Output();
  ::sleep(5);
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
}

// A routine that loops for ever, called once by a task: the routine's 5000 ms budget is the longest the
// program stalls (a routine must finish within the request or expression that needs its result). The worst
// page latency seen from outside while it runs is that stall.
TEST(ScriptResourceE2E, AnEndlessRoutineStallsTheProgramForItsBudgetOnly) {
  TTestProgram program("script-routine-e2e");
  program.AllowClockSkips();
  StartEdited(program, [](TNod& process) {
    TNod* library = process.ChildById(kProcessLIB);
    ASSERT_NE(library, nullptr);
    TNod* routine = library->FindOrCreateChild(&ClassTNodScriptRoutine, "Spin", true);
    ASSERT_NE(routine, nullptr);
    SetAsText(*routine->ChildById(kScriptSource), "var Analog N\rwhile 1 do\rMyN = MyN + 1\rend");
    AddScriptResource(process, "R00003", "if OnInit() then\rSpin()\rend");
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The task calls the routine once, past 5 s of uptime; requests sent meanwhile wait for the routine's end.
  // They are asked from now on, until one has waited behind the routine and one more came after it, while the
  // clock is moved to a second before the call (a slow start may already have taken it past: the requests
  // are coming either way when the routine starts).
  const std::string url = program.Url("/orvo/RESS/R00003");
  double worst = 0;
  std::thread requests([&] {
    int after_stall = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (after_stall < 2 && std::chrono::steady_clock::now() < until) {
      worst = std::max(worst, PageSeconds(url));
      if (worst > 4.0) ++after_stall;
      ::usleep(100000);
    }
  });
  EXPECT_TRUE(program.SkipClock(4000)) << program.Output();
  requests.join();
  EXPECT_EQ(program.Stop(), 0) << program.Output();
  std::cout << "worst stall of an endless routine (page latency): " << worst * 1000 << " ms\n";
  EXPECT_GT(worst, 4.0);  // the routine ran while a request waited
  EXPECT_LT(worst, 5.5);  // and was cut at its budget
}

}  // namespace
