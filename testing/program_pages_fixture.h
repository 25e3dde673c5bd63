// A fixture for the end-to-end tests of pages: the built program started for each test (a TTestProgram
// with the Admin password given) and stopped after it, and its pages read and posted as the administrator,
// as a person reads them (AsRead).
//
//   class MyPages : public TProgramPagesFixture {
//    protected:
//     MyPages() : TProgramPagesFixture("my-pages", "My-Pages-Pw1") {}
//   };
//   TEST_F(MyPages, X) {
//     Post("/orvo/Telegestion-2?ZIRClass=122");
//     EXPECT_NE(Get("/orvo/Telegestion").find("ESPA"), std::string::npos);
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/browser.h"
#include "testing/process.h"

class TProgramPagesFixture : public ::testing::Test {
 protected:
  // The tag names the program's temporary folder ("/tmp/orvo-<tag>-XXXXXX").
  TProgramPagesFixture(const std::string& tag, std::string password)
      : password_(std::move(password)), program_(tag) {}

  void SetUp() override { ASSERT_TRUE(program_.Start(password_)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }
  // The page at the path, and the answer to the fields posted there ("name=value"), as a person reads them.
  std::string Get(const std::string& path) { return AsRead(AdminGet(program_.Url(path), password_)); }
  std::string Post(const std::string& path, const std::vector<std::string>& fields = {}) {
    return AsRead(AdminPost(program_.Url(path), password_, fields));
  }

  const std::string password_;
  TTestProgram program_;
};
