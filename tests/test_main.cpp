// The main of every test program: GoogleTest's, with the check that no test leaves process-wide state
// changed (testing/process_state.h). A test that leaves an item changed is named, the item is put back
// for the next test, and the program fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "testing/process_state.h"

namespace {

class TProcessStateListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    snapshot_ = std::make_unique<TProcessStateSnapshot>();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (snapshot_ == nullptr) return;
    std::string names;
    for (const std::string& name : snapshot_->Changed()) names += (names.empty() ? "" : ", ") + name;
    if (!names.empty()) {
      // The test's own result is final here: the leak is reported beside it and fails the program.
      std::fprintf(stderr, "%s.%s left process-wide state changed: %s (put back for the next test)\n",
                   info.test_suite_name(), info.name(), names.c_str());
      ++leaks_;
      snapshot_->Restore();
    }
    snapshot_.reset();
  }
  int Leaks() const { return leaks_; }

 private:
  std::unique_ptr<TProcessStateSnapshot> snapshot_;
  int leaks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* listener = new TProcessStateListener;  // the listener list owns it
  ::testing::UnitTest::GetInstance()->listeners().Append(listener);
  int status = RUN_ALL_TESTS();
  if (listener->Leaks() > 0) {
    std::fprintf(stderr, "%d test(s) left process-wide state changed (see above)\n", listener->Leaks());
    if (status == 0) status = 1;
  }
  return status;
}
