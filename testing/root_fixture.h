// Test fixture with a started root, the kernel clock on a manual source for the life of the test.
#pragma once

#include <gtest/gtest.h>

#include "nodes/root.h"
#include "testing/clock.h"

class StartedRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CreateNodRoot();
    ASSERT_NE(root_, nullptr);
    root_->RunStage(kNodStageStart);
  }
  void TearDown() override {
    if (root_) root_->Destroy();
  }

  TManualClock clock_;
  TNodRoot* root_ = nullptr;
};
