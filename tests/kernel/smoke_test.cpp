/*
 * Checks that the linked build reports a non-empty version string.
 */
#include <gtest/gtest.h>

#include <cstring>

const char* OrvoBuildVersion();

TEST(Build, VersionIsSet) {
  EXPECT_GT(std::strlen(OrvoBuildVersion()), 0u);
}
