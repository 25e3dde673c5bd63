// Test fixture of node pages served by the HTTP server: the top ":" of a stand-alone tree that anyone may
// read and level 3 may write, the uptime at 100 s, and a web client on the top, made on first use.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "nodes/named.h"
#include "testing/clock.h"
#include "testing/web_client.h"

class WebPageTest : public ::testing::Test {
 protected:
  // The class of the top: a folder unless the fixture says otherwise.
  virtual const TNodClass& TopClass() const { return ClassTNodFolder; }

  void SetUp() override {
    SetTestUptime(100);
    top_ = TNod::Create(TopClass(), ":", nullptr);
    top_->SetReadLevel(0);
    top_->SetWriteLevel(3);
  }
  void TearDown() override {
    client_.reset();
    top_->Destroy();
  }
  webtest::TWebClient& Client() {
    if (!client_) client_ = std::make_unique<webtest::TWebClient>(top_);
    return *client_;
  }

  TNod* top_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};
