// The fixture of the DORIX server tests: the real program with a DORIX server connection on a port of its
// choice, and the client of our own in python (tests/net/dorix/dorix_client.py) that drives it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/browser.h"
#include "testing/deadline.h"
#include "testing/process.h"

namespace dorix_e2e_test {

constexpr const char* kPassword = "Dorix-Admin-Pw1";
constexpr const char* kGuestPassword = "Guest-Pw-22";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  return lines;
}

class DorixE2E : public ::testing::Test {
 protected:
  // The waits of the program's own clock (the resources' start, the traces' warm-up) are skipped.
  DorixE2E() { program_.AllowClockSkips(); }
  void SetUp() override { ASSERT_TRUE(program_.Start(kPassword, start_options_)) << program_.Output(); }
  void TearDown() override { EXPECT_EQ(program_.Stop(), 0) << program_.Output(); }

  std::string Post(const std::string& path, const std::vector<std::string>& fields) {
    return AdminPost(program_.Url(path), kPassword, fields);
  }
  // A DORIX server connection Cnx_1 of the LAN (with its monitor on); its port once it listens.
  uint16_t MakeServer() {
    Post("/Net/LAN", {"BP_13="});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Protocol=2"});
    Post("/Net/LAN/Cnx_1", {"Net.LAN.Cnx_1.Kind=2", "Net.LAN.Cnx_1.HotePort=0", "Net.LAN.Cnx_1.Monitor=1",
                            "Net.LAN.Cnx_1.AutoStart=1", "Net.LAN.Cnx_1=1"});
    const std::string mark = "DORIX listening on 127.0.0.1:";
    for (const double end = Deadline(20); Now() < end;) {
      const std::string out = program_.Output();
      const size_t at = out.find(mark);
      if (at != std::string::npos) return static_cast<uint16_t>(std::stoi(out.substr(at + mark.size())));
      program_.WaitFor(mark, 0.2);
    }
    return 0;
  }
  // A user "Visitor" of the kind given (1 guest, 3 installer).
  void MakeVisitor(int kind) {
    Post("/System/User", {"BP_13="});
    Post("/System/User/U00001-1", {"C_00010001=Visitor", std::string("C_00010002=") + kGuestPassword,
                                   "C_00010004=" + std::to_string(kind), "C_00010005=1"});
  }
  // The client's run gives up after `seconds` (scaled): a crowd waits for every guess to be checked, one
  // check after another, which takes minutes on two loaded cores.
  std::string Client(uint16_t port, const std::vector<std::string>& steps, double seconds = 120) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(ORVO_TEST_SOURCE_DIR) + "/tests/net/dorix/dorix_client.py",
                                     std::to_string(port)};
    args.insert(args.end(), steps.begin(), steps.end());
    const TCaptured run = RunCaptured(args, nullptr, seconds);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    return run.Out;
  }
  // Runs the steps and compares each answer with the start expected.
  void Expect(uint16_t port, const std::vector<std::pair<std::vector<std::string>, std::string>>& steps) {
    std::vector<std::string> args;
    for (const auto& s : steps) args.insert(args.end(), s.first.begin(), s.first.end());
    const std::vector<std::string> lines = Lines(Client(port, args));
    ASSERT_EQ(lines.size(), steps.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(steps[i].second, 0), 0u)
          << i << " " << steps[i].first.back() << ": " << lines[i];
  }

  TTestProgram program_{"dorix-e2e"};
  std::vector<std::string> start_options_;  // more options of the program's start
};

}  // namespace dorix_e2e_test
