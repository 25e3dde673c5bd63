// The production unit's command sequence: its text form, the merge of a received text, the upkeep rules
// (past entries, repeated modes, no open-ended Work) and the operator's commands.
#include <gtest/gtest.h>

#include <string>

#include "energy/production/sequence.h"
#include "kernel/clock.h"
#include "resources/commands/exchange.h"

namespace production_sequence_test {

int32_t At(int hour, int minute = 0, int second = 0) {
  return EncodeDateTime(2024, 5, 6, hour, minute, second);
}
std::string T(int hour, int minute = 0) {
  return TimeToShortText(At(hour, minute));
}

// A sequence made from a text merged into a cleared sequence that starts at the given time.
TUPSequence Made(int32_t start, const std::string& text, int32_t now) {
  TUPSequence s;
  s.Clear(start);
  s.MergeText(text, now);
  return s;
}

TEST(UPSequence, TextFormListsTheEntriesInOrder) {
  TUPSequence s;
  s.Clear(At(11));
  EXPECT_TRUE(s.MergeText(T(12) + "=2|" + T(16, 30) + "=0|", At(11, 30)));
  EXPECT_EQ(s.ToText(), T(11) + "=0|20240506120000=2|20240506163000=0|");
  EXPECT_EQ(s.Count(), 3);
}

TEST(UPSequence, MergeCases) {
  struct TCase {
    const char* Name;
    int32_t Start;       // the cleared sequence's Stop
    std::string Before;  // merged first (at Start)
    std::string Text;    // then merged at Now
    int32_t Now;
    bool Changed;
    std::string After;
  } cases[] = {
      {"single Work still to come is removed", At(10), "", T(12) + "=2|", At(11), false, T(10) + "=0|"},
      {"single Work already come: Stop now", At(10), "", T(12) + "=2|", At(12, 5), true, T(12, 5) + "=0|"},
      {"repeated Work merges into the first", At(10), "", T(12) + "=2|" + T(13) + "=2|" + T(14) + "=0|",
       At(11), true, T(10) + "=0|" + T(12) + "=2|" + T(14) + "=0|"},
      {"mode 3 is skipped", At(10), "", T(12) + "=3|", At(11), false, T(10) + "=0|"},
      {"a time that is no date is skipped", At(10), "", "20241345120000=1|", At(11), false, T(10) + "=0|"},
      {"a short time is skipped", At(10), "", "2024050612=1|", At(11), false, T(10) + "=0|"},
      {"an item without = is skipped", At(10), "", T(12) + "1|", At(11), false, T(10) + "=0|"},
      {"an item before entry 1 is skipped", At(10), "", T(9) + "=1|" + T(12) + "=1|", At(11), true,
       T(10) + "=0|" + T(12) + "=1|"},
      {"an empty item ends the text", At(10), "", T(12) + "=1||" + T(13) + "=0|", At(11), true,
       T(10) + "=0|" + T(12) + "=1|"},
      {"a later Stop replaces the planned one", At(10), "=1|" + T(15) + "=2|" + T(17) + "=0|", T(16) + "=0|",
       At(11), true, T(10) + "=1|" + T(15) + "=2|" + T(16) + "=0|"},
      {"the same plan again changes nothing", At(10), "", T(12) + "=1|", At(11), false,
       T(10) + "=0|" + T(12) + "=1|"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUPSequence s;
    s.Clear(c.Start);
    if (!c.Before.empty()) {
      // "=mode|..." means: entry 1 takes that mode at Start first.
      const std::string before = c.Before[0] == '=' ? TimeToShortText(c.Start) + c.Before : c.Before;
      s.MergeText(before, c.Start);
    }
    if (std::string(c.Name) == "the same plan again changes nothing") s.MergeText(c.Text, c.Now);
    EXPECT_EQ(s.MergeText(c.Text, c.Now), c.Changed);
    EXPECT_EQ(s.ToText(), c.After);
  }
}

TEST(UPSequence, PastEntriesGoOnceTheirSuccessorStarts) {
  TUPSequence s = Made(At(14), TimeToShortText(At(14)) + "=1|" + T(15) + "=2|" + T(17) + "=0|", At(14));
  EXPECT_FALSE(s.DropPast(At(14, 59, 59)));
  EXPECT_TRUE(s.DropPast(At(15)));
  EXPECT_EQ(s.Entry(1).Mode, kUPModeWork);
  EXPECT_EQ(s.Entry(1).Time, static_cast<uint32_t>(At(15)));
  EXPECT_EQ(s.ToText(), T(15) + "=2|" + T(17) + "=0|");
}

TEST(UPSequence, OperatorCommands) {
  const int32_t now = At(12);
  // Sleep now without reset keeps the plan; with reset it goes.
  TUPSequence s = Made(At(10), T(13) + "=2|" + T(14) + "=0|", At(11));
  TUPSequence kept = s;
  kept.SetModeNow(kUPModeSleep, false, now);
  EXPECT_EQ(kept.ToText(), T(12) + "=1|" + T(13) + "=2|" + T(14) + "=0|");
  TUPSequence reset = s;
  reset.SetModeNow(kUPModeSleep, true, now);
  EXPECT_EQ(reset.ToText(), T(12) + "=1|");
  // Work until the next entry: only with an entry 2.
  TUPSequence next = Made(At(10), T(14) + "=1|", At(11));
  EXPECT_TRUE(next.WorkUntilNext(now));
  EXPECT_EQ(next.ToText(), T(12) + "=2|" + T(14) + "=1|");
  TUPSequence single;
  single.Clear(At(10));
  EXPECT_FALSE(single.WorkUntilNext(now));
  EXPECT_EQ(single.ToText(), T(10) + "=0|");
  // Work for a duration, then the return mode.
  TUPSequence work = s;
  work.WorkFor(900, kUPModeSleep, now);
  EXPECT_EQ(work.ToText(), T(12) + "=2|" + T(12, 15) + "=1|");
}

TEST(UPSequence, AStartNeverResumesWork) {
  const int32_t now = At(20);
  TUPSequence empty;
  EXPECT_TRUE(empty.Start(now));
  EXPECT_EQ(empty.ToText(), T(20) + "=0|");
  // Working when the program stopped, Sleep planned later: Sleep from now.
  TUPSequence working;
  working.MergeText(T(10) + "=2|" + T(22) + "=1|", At(10));
  ASSERT_EQ(working.Entry(1).Mode, kUPModeWork);
  EXPECT_TRUE(working.Start(now));
  EXPECT_EQ(working.ToText(), T(20) + "=1|");
  TUPSequence sleeping = Made(At(10), TimeToShortText(At(10)) + "=1|", At(10));
  EXPECT_FALSE(sleeping.Start(now));
  EXPECT_EQ(sleeping.Entry(1).Mode, kUPModeSleep);
}

TEST(UPSequence, LoadingTakesEveryEntryOfTheSavedText) {
  // A new node's sequence is empty: the saved text's entries are all taken, whatever their dates.
  TUPSequence s;
  EXPECT_TRUE(s.MergeText(T(8) + "=1|" + T(22) + "=0|", At(12)));
  EXPECT_EQ(s.ToText(), T(8) + "=1|" + T(22) + "=0|");
}

TEST(UPSequence, FifteenEntriesAtMost) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += T(1 + i) + (i % 2 == 0 ? "=1|" : "=0|");
  TUPSequence s;
  s.MergeText(text, At(0));
  EXPECT_EQ(s.Count(), kUPSequenceEntries);
  EXPECT_EQ(s.Entry(kUPSequenceEntries).Time, static_cast<uint32_t>(At(15)));
}

}  // namespace production_sequence_test
