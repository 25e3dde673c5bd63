// The folder of a test's artefacts (screenshots, files left for a person to look at): one for each test and
// test process, <build folder>/test-runs/<Suite.Test>-<pid>, so that two runs in one build folder (two ctest
// runs, a test run side by side with itself) never write into each other's. The folder stays after the run;
// when a test makes its folder, the folders of earlier runs of that test whose process has ended are
// removed, so the build folder keeps each test's last run (and those still running). A test that fails
// after it made its folder prints where the folder is.
//
//   const fs::path out = ScreenshotFolder("look/status", {"status.png"});
//   TCaptured run = RunPageScript("tests/e2e/look/status_grid.mjs", {program.Url(), kPassword, out});
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace test_runs {

// Whether the process of the run named `entry` ("<name>-<pid>") has ended: its folder may go.
inline bool RunEnded(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() + 1 || entry.compare(0, name.size() + 1, name + "-") != 0) return false;
  const std::string pid_text = entry.substr(name.size() + 1);
  if (pid_text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
  return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The name of the running test ("Suite.Test", a parameter's '/' as '_'); the suite's outside a test (its
// SetUpTestSuite).
inline std::string RunningTestName() {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  std::string name =
      unit.current_test_info() != nullptr
          ? std::string(unit.current_test_info()->test_suite_name()) + "." + unit.current_test_info()->name()
      : unit.current_test_suite() != nullptr ? unit.current_test_suite()->name()
                                             : "outside";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

// The folders made in this process, by test name (the listener prints a failed test's).
inline std::set<std::string>& MadeFor() {
  static std::set<std::string> made;
  return made;
}

// Prints the folder of a failed test that made one.
class TFailedRunReport : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name)
      if (c == '/') c = '_';
    if (test.result()->Failed() && MadeFor().count(name) != 0)
      std::printf("The artefacts of %s: %s/test-runs/%s-%d\n", name.c_str(), ORVO_TEST_BINARY_DIR,
                  name.c_str(), static_cast<int>(::getpid()));
  }
};

// The listener, appended once for the test program before its tests run.
inline const bool ReportRegistered =
    (::testing::UnitTest::GetInstance()->listeners().Append(new TFailedRunReport), true);

}  // namespace test_runs

// The running test's folder, made at the first ask (see above).
inline std::filesystem::path TestRunFolder() {
  namespace fs = std::filesystem;
  const std::string name = test_runs::RunningTestName();
  const fs::path runs = fs::path(ORVO_TEST_BINARY_DIR) / "test-runs";
  const fs::path folder = runs / (name + "-" + std::to_string(::getpid()));
  if (test_runs::MadeFor().insert(name).second) {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(runs, ignored))
      if (test_runs::RunEnded(entry.path().filename().string(), name)) fs::remove_all(entry.path(), ignored);
  }
  fs::create_directories(folder);
  return folder;
}

// The folder below the running test's folder where its screenshots go (made when missing), without the named
// screenshots of an earlier run in this process, so that a test asserting that one exists sees the one made
// now.
inline std::filesystem::path ScreenshotFolder(std::string_view sub,
                                              const std::vector<std::string>& shots = {}) {
  const std::filesystem::path folder = TestRunFolder() / sub;
  std::filesystem::create_directories(folder);
  for (const std::string& shot : shots) std::filesystem::remove(folder / shot);
  return folder;
}
