// What a page script saw, checked step by step. Page scripts print one line per step ("STEP <name> <what a
// person reads>"); a test lists, per step, the texts the line must show and those it must not.
//
//   ExpectPageSteps(run.Out, {{"status", {"Connecté", "Tous les états (3)"}},
//                             {"variables", {"IRMS1"}, {"IRMS2"}}});
//
// A step the script never printed fails on each text it should show (its line reads empty).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/browser.h"

struct TPageStep {
  const char* Step;
  std::vector<const char*> Shows;
  std::vector<const char*> Hides = {};
};

inline void ExpectPageSteps(const std::string& out, const std::vector<TPageStep>& steps) {
  for (const TPageStep& step : steps) {
    const std::string line = LineOf(out, std::string("STEP ") + step.Step);
    for (const char* shows : step.Shows)
      EXPECT_NE(line.find(shows), std::string::npos) << step.Step << ": " << shows << "\n" << line;
    for (const char* hides : step.Hides)
      EXPECT_EQ(line.find(hides), std::string::npos) << step.Step << ": " << hides << "\n" << line;
  }
}
