// The fuzz smoke: every fuzz target of fuzz/ runs over its kept corpus in the ordinary build, so that an
// input a fuzzer once found (and every seed) keeps passing the target's checks whenever the suite runs. A
// check that fails aborts the test's process, which names the target; the input is printed first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
  if (target.Init != nullptr) {
    int argc = 0;
    char** argv = nullptr;
    target.Init(&argc, &argv);
  }
  for (const std::filesystem::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Said before the run: a failing check ends the process without a word of which input it was.
    std::fprintf(stderr, "%s\n", path.filename().c_str());
    target.One(bytes.data(), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzSmoke, CorpusReplay, ::testing::ValuesIn(Targets),
                         [](const ::testing::TestParamInfo<TTarget>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace fuzz_smoke
