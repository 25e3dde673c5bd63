// A crowd of DORIX logins against the real program: it measures how long each guess waits, so it runs
// alone, with no other test beside it taking the cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/dorix_fixture.h"

namespace dorix_e2e_test {

// A budget of checks per second far above what the helper can check, for the bound of waiting alone to
// hold the checks taken.
class DorixLoginCrowdE2E : public DorixE2E {
 protected:
  DorixLoginCrowdE2E() { start_options_ = {"--set", "COM.LoginChecksPerSecond=1000"}; }
};

// 150 addresses guessing logins at once, each trying again 0.2 s after a busy answer until its guess
// was checked: every guess is answered, refused (132) within the bound of waiting for a check plus its own
// check and a margin, or busy (002) at once when the checks ahead would make it wait longer; the
// administrator then logs in.
TEST_F(DorixLoginCrowdE2E, EveryLoginOfACrowdIsAnsweredWithinTheBound) {
  const uint16_t port = MakeServer();
  ASSERT_NE(port, 0) << program_.Output();
  constexpr int kClients = 150;
  const std::vector<std::string> lines =
      Lines(Client(port, {"crowd", std::to_string(kClients), "1", "Admin"}, 480));
  struct TTally {
    int Count = 0;
    double Longest = 0;
  };
  std::map<std::string, TTally> tallies;  // by status code
  for (const std::string& line : lines) {
    char address[32], code[16];
    int round = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "ATTEMPT %31s %d %15s %lf", address, &round, code, &seconds), 4)
        << line;
    TTally& t = tallies[code];
    ++t.Count;
    t.Longest = std::max(t.Longest, seconds);
  }
  std::string figures;
  for (const auto& [code, t] : tallies)
    figures +=
        code + ": " + std::to_string(t.Count) + " answered within " + std::to_string(t.Longest) + " s; ";
  std::cout << "logins of the crowd: " << figures << std::endl;
  // Every guess checked once, the others answered busy; nothing silent or closed. Without the bound of
  // waiting the last guess would be answered after 150 checks (some 10 s here).
  EXPECT_EQ(tallies["132"].Count, kClients) << figures;
  EXPECT_EQ(tallies["132"].Count + tallies["002"].Count, static_cast<int>(lines.size())) << figures;
  EXPECT_GT(tallies["002"].Count, 0) << figures;
  // About 2 s of checks ahead and its own; more while the checks grow dearer behind the average.
  EXPECT_LT(tallies["132"].Longest, Scaled(6)) << figures;
  // A busy answer comes at once: nothing waits for it.
  EXPECT_LT(tallies["002"].Longest, Scaled(0.5)) << figures;
  // The administrator's login is taken.
  std::string out;
  for (const double end = Deadline(20); Now() < end && !Has(out, "ANSWER STATUT|000");
       program_.WaitFor("__never__", 0.2))
    out = Client(port, {"send", std::string("ACCES|Admin:") + kPassword});
  EXPECT_TRUE(Has(out, "ANSWER STATUT|000|Ok")) << out;
}

}  // namespace dorix_e2e_test
