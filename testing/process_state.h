// Process-wide state that a test must leave as it found it: the local-time rule, the language, the site
// settings, the trace switches, the clock source and the hooks and service pointers every layer declares.
//
// The tests' main (tests/test_main.cpp) checks every test against it. It takes a snapshot of each
// kept item before every test and compares after it: a test that leaves one changed fails, naming the item,
// and the item is put back, so that the next test starts from the same state whatever ran before it (a test
// program passes run whole, one suite at a time or shuffled). A fixture that changes such state restores it
// in its TearDown or holds it in a scoped object (TScopedHook, TPlainLocalTime, TKeptProcessState below).
//
//   TEST(Clock, SummerHour) {
//     TKeptProcessState kept;    // what the test changes comes back at the end of the scope
//     SetSummerTime(true);
//     ...
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace process_state {
struct TItem {
  std::string Name;
  std::function<std::shared_ptr<void>()> Take;
  std::function<bool(const void*)> Same;
  std::function<void(const void*)> Restore;
};
}  // namespace process_state

// A snapshot of every kept item; Changed() names those that differ now, Restore() puts them all back.
class TProcessStateSnapshot {
 public:
  TProcessStateSnapshot();
  ~TProcessStateSnapshot();
  TProcessStateSnapshot(const TProcessStateSnapshot&) = delete;
  TProcessStateSnapshot& operator=(const TProcessStateSnapshot&) = delete;
  std::vector<std::string> Changed() const;
  void Restore() const;

 private:
  std::vector<process_state::TItem> items_;
  std::vector<std::shared_ptr<void>> kept_;
};

// Puts back at the end of its scope every kept item the scope changed.
class TKeptProcessState {
 public:
  TKeptProcessState() = default;
  ~TKeptProcessState() { snapshot_.Restore(); }
  TKeptProcessState(const TKeptProcessState&) = delete;
  TKeptProcessState& operator=(const TKeptProcessState&) = delete;

 private:
  TProcessStateSnapshot snapshot_;
};
