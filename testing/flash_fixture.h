// Test fixture of the flash disk tests: the flash rig, its application folder made afresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/flash.h"

class FlashTest : public ::testing::Test, protected TFlashRig {
 protected:
  FlashTest() : TFlashRig("orvo-flash-") {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenFiles(error)) << error;
  }
  void TearDown() override { Close(); }
};
