/*
 * Runs trace blocks in a small resource tree on a simulated clock and checks when they store a
 * sample, what value goes in and which saved images a ring refuses. A test writes a block's inputs
 * by child id, lets the rig run whole seconds so that the block evaluates them, then reads the
 * block's counter, its number of samples or the ring itself. One fixture lets the first 10 s of
 * uptime pass before adding blocks; the other adds them at uptime 0, from a chosen date, so that
 * the start itself can be observed.
 */
#include "services/histories/trace_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace {

class TraceBlocks : public ::testing::Test {
 protected:
  TraceBlocks() {
    resource_ = rig_.AddResource("Pump");
    rig_.RunSeconds(12);  // past the first 10 s of uptime
  }
  template <class T>
  T* AddBlock(const char* name) {
    // Gives null when the created node is not of the type asked for, so the tests assert on the
    // result before using it.
    return dynamic_cast<T*>(rig_.Add(*ClassOf<T>(), name, resource_->FnctFolder()));
  }
  template <class T>
  static const TNodClass* ClassOf() {
    // Types other than the analog block get the digital class; for a type that matches neither,
    // the cast in AddBlock would then give null.
    if constexpr (std::is_same_v<T, TNodFnctTraceAnalog>) return &ClassTNodFnctTraceAnalog;
    return &ClassTNodFnctTraceDigital;
  }
  // Writes the value on the child itself and then again through the block. The child must already
  // exist, since the result of the lookup is used unchecked.
  static void Set(TNod& block, int32_t id, double x) {
    TZODValue v;
    ValueFromDouble(v, x);
    block.ChildById(id)->SetValue(v);
    block.SetChildValue(id, v);
  }

  TResourceRig rig_;
  TNodRess* resource_ = nullptr;
};

TEST_F(TraceBlocks, TopMinuteSamplesOnceAMinute) {
  auto* b = AddBlock<TNodFnctTraceAnalog>("F1");
  ASSERT_NE(b, nullptr);
  Set(*b, kTraceTop, 5);
  // 180 seconds cross three minute boundaries, hence at least 3 samples; the upper limit of 4
  // leaves room for one taken at the first evaluation.
  rig_.RunSeconds(180);
  EXPECT_GE(b->SampleCount(), 3u);
  EXPECT_LE(b->SampleCount(), 4u);
}

TEST_F(TraceBlocks, HysteresisCmdEdgeAndHold) {
  auto* b = AddBlock<TNodFnctTraceAnalog>("F2");
  ASSERT_NE(b, nullptr);
  Set(*b, kTraceChanged, 1);
  Set(*b, kTraceHysteresis, -0.5);  // stored as its absolute value
  EXPECT_EQ(GetChildDouble(*b, kTraceHysteresis), 0.5);
  // Later counts are compared with this one, so samples taken before the input moves do not
  // matter.
  const uint32_t before = b->SampleCount();
  Set(*b, kTraceIn, 0.5);
  rig_.RunSeconds(2);
  EXPECT_EQ(b->SampleCount(), before) << "a change of exactly 0.5 takes no sample";
  Set(*b, kTraceIn, 1.01);
  rig_.RunSeconds(2);
  EXPECT_EQ(b->SampleCount(), before + 1) << "0.51 does";

  auto* d = AddBlock<TNodFnctTraceDigital>("F3");
  ASSERT_NE(d, nullptr);
  Set(*d, kTraceCmd, 1);
  rig_.RunSeconds(3);
  EXPECT_EQ(d->Count(), 1) << "a command that stays true samples once";
  // The command has to be seen false for a while before it can trigger again. Without this step
  // the Hold check below would pass even if Hold did nothing.
  Set(*d, kTraceCmd, 0);
  rig_.RunSeconds(2);
  EXPECT_EQ(d->Count(), 1);
  Set(*d, kTraceHold, 1);
  Set(*d, kTraceCmd, 1);
  rig_.RunSeconds(2);
  EXPECT_EQ(d->Count(), 1) << "Hold stores nothing";
}

TEST_F(TraceBlocks, FileNamesAreCleanedAndAStepChangeRefusesTheOldFile) {
  EXPECT_EQ(TraceFileNameOf("R00012.F1"), "Traces&R00012_F1.BIN");
  // Each unwanted character becomes one underscore, without merging: the two dots give two, and
  // the control character at the end gives one.
  EXPECT_EQ(TraceFileNameOf("a/b\\c..d\x01"), "Traces&a_b_c__d_.BIN");
  auto* b = AddBlock<TNodFnctTraceAnalog>("F4");
  ASSERT_NE(b, nullptr);
  auto* ring = dynamic_cast<TTraceAnalog*>(b->Trace());
  ASSERT_NE(ring, nullptr);
  // The ring has 100 places, so of 150 samples the first 50 are overwritten and the oldest one
  // left is number 51, dated 1051.
  for (int i = 1; i <= 150; ++i) ring->Append({kTraceSampleFlag, 1000 + i, double(i)});
  std::unique_ptr<TBuffer> image = ring->SaveToBuffer();
  ASSERT_NE(image, nullptr);
  auto same = TTrace::Create(nullptr, 100, kTraceKindAnalog);
  ASSERT_TRUE(same->LoadFromBuffer(image.get()));
  EXPECT_EQ(same->OldestSampleTime(), 1051);
  auto bigger = TTrace::Create(nullptr, 200, kTraceKindAnalog);
  EXPECT_FALSE(bigger->LoadFromBuffer(image.get()));
  // A valid check value over indexes the ring could not have written is refused.
  image->Data()[18] = 0xFF;  // write index
  // The check value is computed with its own four bytes at zero and then stored low byte first. It
  // is made valid again here so that the refusal can come from the index and not from the check.
  image->Data()[0] = image->Data()[1] = image->Data()[2] = image->Data()[3] = 0;
  const uint32_t crc = image->CRC32();
  for (int k = 0; k < 4; ++k) image->Data()[k] = static_cast<uint8_t>(crc >> (8 * k));
  EXPECT_FALSE(same->LoadFromBuffer(image.get()));
  // Any flipped byte fails the check.
  std::unique_ptr<TBuffer> fresh = ring->SaveToBuffer();
  fresh->Data()[300] ^= 1;
  EXPECT_FALSE(same->LoadFromBuffer(fresh.get()));
}

}  // namespace

namespace {

// Blocks added at the program's start (uptime 0), on a clock that starts at a given local date.
class TraceBlocksFromStart : public ::testing::Test {
 protected:
  // The start date is a parameter because the midnight test depends on it: 30 January is followed
  // by a 31st and then by a change of month.
  explicit TraceBlocksFromStart(int32_t start = EncodeDateTime(2025, 1, 30, 12, 0, 0)) : rig_(start) {
    resource_ = rig_.AddResource("Boiler");
  }
  TNodFnctTrace* Add(const TNodClass& cls, const char* name) {
    return dynamic_cast<TNodFnctTrace*>(rig_.Add(cls, name, resource_->FnctFolder()));
  }
  static void Set(TNod& block, int32_t id, double x) {
    TZODValue v;
    ValueFromDouble(v, x);
    block.ChildById(id)->SetValue(v);
    block.SetChildValue(id, v);
  }
  // The values stored in the ring, oldest first.
  static std::vector<double> Values(TNodFnctTrace& b) {
    std::vector<double> out;
    TTrace* ring = b.Trace();
    if (ring == nullptr || !ring->SelectTimeWindow(0, kTraceOpenEnd, kTraceForward, kTraceWindowBounded))
      return out;
    TTraceAnalogRecord r;
    while (ring->ReadAnalogSample(r)) out.push_back(r.Value);
    return out;
  }

  TResourceRig rig_;
  TNodRess* resource_ = nullptr;
};

TEST_F(TraceBlocksFromStart, MidnightSamplesWhenTheDayOfTheMonthChanges) {
  TNodFnctTrace* b = Add(ClassTNodFnctTraceAnalog, "Daily");
  ASSERT_NE(b, nullptr);
  // With this setting the block samples when the day of the month differs from the one last seen.
  Set(*b, kTraceTop, 13);
  rig_.RunSeconds(15);
  // The first evaluation's tick (day 30 differs from 0) comes before 10 s of uptime: an analog block
  // takes no sample then.
  const int32_t first = b->Count();
  EXPECT_EQ(first, 0);
  rig_.RunSeconds(60);
  EXPECT_EQ(b->Count(), first) << "nothing more the same day";
  for (int day : {31, 1, 2}) {
    // Moves the clock to five seconds past midnight, in January for the 31st and in February for
    // the 1st and 2nd. The three seconds run afterwards let the block notice the change, and must
    // add one sample per day, not one per second.
    rig_.Clock().SetUtcSecs(EncodeDateTime(2025, day == 31 ? 1 : 2, day, 0, 0, 5));
    rig_.RunSeconds(3);
  }
  EXPECT_EQ(b->Count(), first + 3) << "31st, 1st and 2nd";
}

TEST_F(TraceBlocksFromStart, DeltaStoresTheIncreaseFromTheSecondTriggeredSample) {
  TNodFnctTrace* b = Add(ClassTNodFnctTraceAnalog, "Meter");
  ASSERT_NE(b, nullptr);
  Set(*b, kTraceDelta, 1);
  Set(*b, kTraceIn, 100);
  rig_.RunSeconds(12);
  // The first trigger only sets the reference and stores nothing. The next two store 107.5 - 100 =
  // 7.5 and 110 - 107.5 = 2.5.
  for (double in : {100.0, 107.5, 110.0}) {
    Set(*b, kTraceIn, in);
    Set(*b, kTraceCmd, 1);
    rig_.RunSeconds(1);
    // The command is lowered again so that the next pass gives a new rising edge; left true, it
    // would trigger once in the whole loop.
    Set(*b, kTraceCmd, 0);
    rig_.RunSeconds(1);
  }
  EXPECT_EQ(Values(*b), (std::vector<double>{7.5, 2.5}));
  EXPECT_EQ(b->Count(), 2);
}

TEST_F(TraceBlocksFromStart, TitleWithAnIdFieldAndImportedTitles) {
  struct TCase {
    const char* Title;
    const char* ExpectedTitle;
    int16_t ExpectedId;
  };
  // The text after the bar becomes the Id only when it is wholly a number. "7a" is not, so that
  // title stays whole and the Id stays 0.
  const TCase cases[] = {{"Boiler|7", "Boiler", 7}, {"Boiler|7a", "Boiler|7a", 0}, {"Plain", "Plain", 0}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // The block is created and started by hand because the number is taken from the title at the
    // start stage, so the title has to be set before that.
    TNod* made = resource_->FnctFolder()->FindOrCreateChild(&ClassTNodFnctTraceDigital,
                                                            "T" + std::to_string(n++), false);
    auto* b = dynamic_cast<TNodFnctTrace*>(made);
    ASSERT_NE(b, nullptr);
    TZODValue v;
    ValueFromStr(v, c.Title);
    b->SetChildValue(kTraceTitle, v);
    b->RunStage(kNodStageStart);
    EXPECT_EQ(b->Title(), c.ExpectedTitle);
    EXPECT_EQ(b->Id(), c.ExpectedId);
  }

  auto* imported = dynamic_cast<TNodFnctTraceIE*>(Add(ClassTNodFnctTraceIEAnalog, "I1"));
  ASSERT_NE(imported, nullptr);
  TZODValue address;
  ValueFromStr(address, "012");
  imported->SetChildValue(kTraceAddress, address);
  EXPECT_EQ(FindImportedTrace(resource_, "012xxxxx"), nullptr) << "the key is cut to 7 characters first";
  EXPECT_EQ(FindImportedTrace(resource_, "012"), imported);
  rig_.RunSeconds(12);
  // The value arrives as text with a decimal comma, so "21,5" is stored as 21.5.
  imported->ReceiveSample("21,5", "Outside temperature", NowLocal());
  EXPECT_EQ(imported->Title(), "Outside temperature") << "an empty title is adopted";
  TZODValue keep;
  ValueFromStr(keep, "Mine");
  imported->SetChildValue(kTraceTitle, keep);
  imported->ReceiveSample("22", "Other", NowLocal() + 1);
  EXPECT_EQ(imported->Title(), "Mine");
  // A title ending in "?" counts as provisional and is replaced by the received one, while plain
  // "Mine" above was kept.
  ValueFromStr(keep, "Mine?");
  imported->SetChildValue(kTraceTitle, keep);
  imported->ReceiveSample("23", "Other", NowLocal() + 2);
  EXPECT_EQ(imported->Title(), "Other");
  EXPECT_EQ(Values(*imported), (std::vector<double>{21.5, 22, 23}));
  imported->ReceiveSample("24", "", 0);  // no time: nothing stored
  EXPECT_EQ(imported->SampleCount(), 3u);
}

TEST_F(TraceBlocksFromStart, ResetClearAndAStepChange) {
  TNodFnctTrace* b = Add(ClassTNodFnctTraceDigital, "D1");
  ASSERT_NE(b, nullptr);
  Set(*b, kTraceTop, 1);
  rig_.RunSeconds(20);
  EXPECT_GT(b->SampleCount(), 5u);
  EXPECT_GE(b->Count(), static_cast<int32_t>(b->SampleCount()));
  // Sampling is stopped first; otherwise a new sample in the same second could raise the counter
  // again after the reset.
  Set(*b, kTraceTop, 0);
  Set(*b, kTraceReset, 1);
  rig_.RunSeconds(1);
  EXPECT_EQ(b->Count(), 0);
  // Reset and Clear act on different things: Reset sets the counter to 0, Clear empties the stored
  // samples.
  Set(*b, kTraceClear, 1);
  rig_.RunSeconds(1);
  EXPECT_EQ(b->SampleCount(), 0u);
  // Clear is released before sampling resumes, so that the ring holds something for the step
  // change to empty.
  Set(*b, kTraceClear, 0);
  Set(*b, kTraceTop, 1);
  rig_.RunSeconds(3);
  ASSERT_GT(b->SampleCount(), 0u);
  Set(*b, kTraceStep, 5);  // clamped to 10; a new capacity empties the history
  EXPECT_EQ(GetChildLong(*b, kTraceStep), 10);
  EXPECT_EQ(b->SampleCount(), 0u);
  EXPECT_EQ(b->Trace()->Capacity(), 10u);
}

}  // namespace
