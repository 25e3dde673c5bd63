// The fuzz smoke: every fuzz target of fuzz/ runs over its kept corpus in the ordinary build, so that an
// input a fuzzer once found (and every seed) keeps passing the target's checks whenever the suite runs. Each
// target runs in a child process: a check that fails (an abort, a trap, a sanitizer's report in a sanitizer
// build) ends only that child, and the test of that target fails naming the input it was on, while the
// other targets still run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each target's entry points, renamed by the build (tests/CMakeLists.txt) so that all of them live in this
// one program; a target without an initialisation leaves its weak name empty.
#define ORVO_FUZZ_TARGET(name)                                         \
  extern "C" int OrvoFuzzOne_##name(const uint8_t* data, size_t size); \
  extern "C" int OrvoFuzzInit_##name(int* argc, char*** argv) __attribute__((weak));
#include "fuzz_targets.h"
#undef ORVO_FUZZ_TARGET

namespace fuzz_smoke {

struct TTarget {
  const char* Name;
  int (*One)(const uint8_t*, size_t);
  int (*Init)(int*, char***);
};

#define ORVO_FUZZ_TARGET(name) TTarget{#name, &OrvoFuzzOne_##name, &OrvoFuzzInit_##name},
const TTarget Targets[] = {
#include "fuzz_targets.h"
};
#undef ORVO_FUZZ_TARGET

// How a target's run over its inputs ended: the child's status and the last input it began.
struct TReplayOutcome {
  bool Passed = false;
  std::string Ending;     // "exit status N" or "signal N (name)"
  std::string LastInput;  // the input being run when it ended
};

// Runs the target over the inputs in a child process; the child says each input's name down a pipe before
// running it, so that the parent knows which one a fault ended on.
TReplayOutcome ReplayInChild(const TTarget& target, const std::vector<std::filesystem::path>& inputs) {
  TReplayOutcome outcome;
  int names[2];
  if (pipe(names) != 0) {
    outcome.Ending = "no pipe";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(names[0]);
    if (target.Init != nullptr) {
      int argc = 0;
      char** argv = nullptr;
      target.Init(&argc, &argv);
    }
    for (const std::filesystem::path& path : inputs) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      const std::string line = path.filename().string() + "\n";
      if (write(names[1], line.data(), line.size()) < 0) _exit(3);
      target.One(bytes.data(), bytes.size());
    }
    _exit(0);
  }
  close(names[1]);
  std::string said;
  char chunk[512];
  for (ssize_t n; (n = read(names[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    said.append(chunk, static_cast<size_t>(n));
  }
  close(names[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    outcome.Ending = "no child process";
    return outcome;
  }
  if (!said.empty()) {
    said.pop_back();
    outcome.LastInput = said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
  }
  if (WIFSIGNALED(status)) {
    outcome.Ending = "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  } else {
    outcome.Ending = "exit status " + std::to_string(WEXITSTATUS(status));
    outcome.Passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return outcome;
}

class CorpusReplay : public ::testing::TestWithParam<TTarget> {};

TEST_P(CorpusReplay, EveryKeptInputPassesTheTargetsChecks) {
  const TTarget& target = GetParam();
  const std::filesystem::path folder =
      std::filesystem::path(ORVO_TEST_SOURCE_DIR) / "fuzz/corpus" / target.Name;
  std::vector<std::filesystem::path> inputs;
  if (std::filesystem::is_directory(folder))
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no kept inputs in " << folder;
  const TReplayOutcome outcome = ReplayInChild(target, inputs);
  EXPECT_TRUE(outcome.Passed) << "fuzz target " << target.Name << " ended with " << outcome.Ending
                              << " on its input " << (folder / outcome.LastInput).string();
}

INSTANTIATE_TEST_SUITE_P(FuzzSmoke, CorpusReplay, ::testing::ValuesIn(Targets),
                         [](const ::testing::TestParamInfo<TTarget>& info) {
                           return std::string(info.param.Name);
                         });

// The smoke itself: a target that aborts on one of its inputs fails, named with that input, and the run
// goes on (the test process lives); a target that passes them all passes.
int PlantedTargetInputs = 0;
extern "C" int PlantedAbortOnSecond(const uint8_t*, size_t) {
  if (++PlantedTargetInputs == 2) std::abort();
  return 0;
}
extern "C" int PlantedPass(const uint8_t*, size_t) {
  return 0;
}

TEST(FuzzSmokeReplay, ATargetThatAbortsFailsNamingItsInput) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "fuzz_smoke_planted";
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> inputs;
  for (const char* name : {"first", "second", "third"}) {
    inputs.push_back(folder / name);
    std::ofstream(inputs.back()) << name;
  }
  const TReplayOutcome aborted = ReplayInChild(TTarget{"planted", &PlantedAbortOnSecond, nullptr}, inputs);
  EXPECT_FALSE(aborted.Passed);
  EXPECT_EQ(aborted.LastInput, "second");
  EXPECT_EQ(aborted.Ending, "signal " + std::to_string(SIGABRT) + " (" + strsignal(SIGABRT) + ")");
  EXPECT_EQ(PlantedTargetInputs, 0);  // the inputs ran in the child
  const TReplayOutcome passed = ReplayInChild(TTarget{"planted", &PlantedPass, nullptr}, inputs);
  EXPECT_TRUE(passed.Passed) << passed.Ending;
  EXPECT_EQ(passed.LastInput, "third");
  std::filesystem::remove_all(folder);
}

}  // namespace fuzz_smoke
