/*
 * Checks a set of process-control helpers: a fixed-width number formatter, a word-to-bits
 * splitter, a two-threshold switch, an on/off delay, a five-sample filter and a PID controller.
 * The stateful helpers keep their memory in a record owned by the caller, so a test builds a
 * record, feeds it a sequence and compares the results or the fields left behind. The delay and
 * the PID also depend on time, which their fixtures advance by hand in milliseconds, so the place
 * of a tick between two calls is part of what is tested. Many rows pin the handling of NaN,
 * infinities, zero divisors and reversed limits.
 */
#include "resources/points/regulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testing/clock_fixture.h"
#include "testing/values.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Regulation, FormatAnalogTextTable) {
  struct Case {
    int Decimals;
    double X;
    const char* Expected;
  };
  // The decimal separator is a comma. Cutting is not rounding: 1234567.891 with 3 decimals gives
  // 1234567,891, whose first 9 characters end in ,8, whereas rounding to one decimal would end in
  // ,9.
  const Case cases[] = {
      {2, 3.14159, "      3,14"},      {2, -3.14159, "     -3,14"},
      {0, 2.5, "         3"},           // halves away from zero
      {9, 1.5, " 1,5000000"},           // more than 7 decimals are taken as 7
      {-3, 1.25, "         1"},         // negative decimals as 0
      {3, 1234567.891, " 1234567,8"},   // cut to 9 characters
      {3, -1234567.891, "-1234567,8"},  // a negative value keeps 10
      {2, 12345678.9, "  12345679"},    // more than 7 integer digits: no decimals
      {0, 999999999, " 999999999"},    {0, 1234567890, " 1,2346E09"},  // exponent form without a plus sign
      {0, -1234567890, " -1,235E09"},                                  // "-1,2346E+09" is too long
      {0, -1.7e308, "-1,700E308"},                               // 4 significant digits when 5 would not fit
      {2, kNaN, "      0,00"},         {0, kInf, " 1,0000E14"},  // the kernel's finite stand-in, never "inf"
  };
  for (const Case& c : cases) {
    const std::string text = FormatAnalogText(c.Decimals, c.X);
    EXPECT_EQ(text, c.Expected) << c.Decimals << ", " << c.X;
    // Short values are padded on the left, so the width is 10 for each row, the exponent forms
    // included.
    EXPECT_EQ(text.size(), 10u);
  }
}

TEST(Regulation, WordToBitArrayWritesFifteenBits) {
  uint8_t bits[15];
  // The filler 7 is neither 0 nor 1, so a byte the function fails to write shows up in the
  // comparison.
  std::fill(std::begin(bits), std::end(bits), 7);
  WordToBitArray(0x8005, bits);  // bit 15 has no byte
  // Byte i holds bit i, lowest first: 0x8005 has bits 0, 2 and 15 set, which leaves ones at
  // indexes 0 and 2.
  const uint8_t expected[15] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(bits), std::end(bits), std::begin(expected)));
  WordToBitArray(0x7FFF, bits);
  EXPECT_TRUE(std::all_of(std::begin(bits), std::end(bits), [](uint8_t b) { return b == 1; }));
}

TEST(Regulation, HysteresisSequences) {
  struct Step {
    double X;
    uint8_t State;
  };
  struct Case {
    const char* Name;
    double Low, High, Hysteresis;
    std::vector<Step> Steps;
  };
  // A state is entered by passing a threshold but left only after coming back by the hysteresis.
  // With 10, 20 and 1, the value 21 gives above, 19.5 keeps it, and 19 = 20 - 1 ends it; from
  // below, 10.5 is kept and 11 = 10 + 1 returns inside. In the last row both thresholds become 10,
  // so 9 leaves above and lands directly in below.
  const Case cases[] = {
      {"return band",
       10,
       20,
       1,
       {{21, kHysteresisAbove},
        {19.5, kHysteresisAbove},
        {19, kHysteresisInside},
        {9, kHysteresisBelow},
        {10.5, kHysteresisBelow},
        {11, kHysteresisInside}}},
      {"jumps across the band",
       10,
       20,
       1,
       {{25, kHysteresisAbove}, {5, kHysteresisBelow}, {30, kHysteresisAbove}}},
      {"thresholds themselves are inside", 10, 20, 0, {{20, kHysteresisInside}, {10, kHysteresisInside}}},
      {"NaN keeps the state",
       10,
       20,
       1,
       {{21, kHysteresisAbove}, {kNaN, kHysteresisAbove}, {15, kHysteresisInside}}},
      {"infinities compare as huge values",
       10,
       20,
       1,
       {{kInf, kHysteresisAbove}, {-kInf, kHysteresisBelow}, {15, kHysteresisInside}}},
      {"high below low is set to low",
       10,
       5,
       1,
       {{10.5, kHysteresisAbove}, {9.5, kHysteresisAbove}, {9, kHysteresisBelow}}},
  };
  for (const Case& c : cases) {
    THysteresis record{c.Low, c.High, c.Hysteresis, kHysteresisInside};
    for (const Step& s : c.Steps) {
      // The return value only says whether the value is outside the band; the side must be read
      // from State.
      EXPECT_EQ(HysteresisUpdate(record, s.X), s.State != kHysteresisInside) << c.Name << " at " << s.X;
      EXPECT_EQ(record.State, s.State) << c.Name << " at " << s.X;
    }
    // Reversed thresholds are corrected in the record itself, not just for the one call.
    EXPECT_GE(record.High, record.Low) << c.Name;
  }
}

class OnOffDelayTest : public ManualClockTest {
 protected:
  // Calls the delay once a second with the input of each character ('1' true) and answers the outputs.
  std::string Run(TOnOffDelay& record, std::string_view inputs) {
    std::string outputs;
    bool output = false;
    for (char c : inputs) {
      output = OnOffDelay(c == '1', output, record);
      outputs += output ? '1' : '0';
      Tick(1000);
    }
    return outputs;
  }
};

TEST_F(OnOffDelayTest, Sequences) {
  struct Case {
    const char* Name;
    uint32_t Up, Down, MinOn, MaxOn;
    const char* Inputs;
    const char* Outputs;
  };
  // Delays are in seconds. With an up delay of 5 the last false input is at position 0, so the
  // output rises at position 5; with a down delay of 3 the last true input is at 3, so it falls at
  // 6. A maximum of 10 turns an output that rose at 1 off at 11. In the last row, 4294967295 s
  // times 1000 would wrap in 32 bits to a value 1000 ms short of zero, a deadline already past.
  const Case cases[] = {
      {"a 3 s input stays under the up delay", 5, 0, 0, 0, "0011100000", "0000000000"},
      {"the up delay runs from the last false input", 5, 0, 0, 0, "0111111111", "0000011111"},
      {"a change at the very first call is taken at once", 5, 0, 0, 0, "1111", "1111"},
      {"down delay", 0, 3, 0, 0, "1111000000", "1111110000"},
      {"maximum on ends the output until the input rises again", 0, 0, 0, 10, "0111111111111110011100",
       "0111111111100000011100"},
      {"minimum on stretches a 1 s pulse to 20 s", 0, 0, 20, 0, "0100000000000000000000000",
       "0111111111111111111110000"},
      {"a maximum below the minimum is raised to it", 0, 0, 5, 3, "11111111", "11111000"},
      {"a huge up delay never wraps to an early deadline", 0xFFFFFFFFu, 0, 0, 0, "0111111", "0000000"},
  };
  for (const Case& c : cases) {
    // A fresh record per case matters because the first call is special: a true input there
    // switches on without the up delay. Rows that test the delay start with 0 for that reason.
    TOnOffDelay record;
    record.UpDelay = c.Up;
    record.DownDelay = c.Down;
    record.MinimumOn = c.MinOn;
    record.MaximumOn = c.MaxOn;
    EXPECT_EQ(Run(record, c.Inputs), c.Outputs) << c.Name;
  }
}

TEST_F(OnOffDelayTest, MaximumRaisedToMinimumIsStored) {
  TOnOffDelay record;
  record.MinimumOn = 5;
  record.MaximumOn = 3;
  // A single call is enough to store the raised maximum.
  Run(record, "1");
  EXPECT_EQ(record.MaximumOn, 5u);
}

TEST(Regulation, Filter5Table) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    const char* Name;
    std::vector<int32_t> Samples;
    int32_t Expected;
  };
  // The result is the mean of the five stored samples without one smallest and one largest. After
  // 1 to 6 the store holds 2 to 6, and (3 + 4 + 5) / 3 = 4. In the last row the sum is
  // -2147483649, one below the 32-bit minimum, so it needs a wider type.
  const Case cases[] = {
      {"the first sample fills the filter", {42}, 42},
      {"one spike is dropped", {10, 10, 10, 10, 100}, 10},
      {"the middle three of 1..5", {1, 2, 3, 4, 5}, 3},
      {"the sixth sample replaces the first", {1, 2, 3, 4, 5, 6}, 4},
      {"negative values", {-1, -2, -3, -4, -5}, -3},
      {"integer division truncates toward zero", {0, 0, -1, -1, 0}, 0},
      {"extreme samples do not overflow", {kMax, kMax, kMax, kMax, kMax}, kMax},
      {"extremes of both signs", {kMin, kMax, kMax, kMin, kMin}, -715827883},  // (2 kMin + kMax) / 3
  };
  for (const Case& c : cases) {
    TFilter5 record;
    int32_t result = 0;
    for (int32_t s : c.Samples) result = Filter5Update(s, record);
    EXPECT_EQ(result, c.Expected) << c.Name;
  }
}

TEST(Regulation, Filter5ResetEmptiesTheFilter) {
  TFilter5 record;
  for (int32_t s : {100, 200, 300}) Filter5Update(s, record);
  Filter5Reset(record);
  EXPECT_EQ(Filter5Update(7, record), 7);
  // The 7 has filled the emptied filter, so 1000 is a lone extreme and is dropped. Had 100, 200
  // and 300 survived, the previous call would already have answered 133.
  EXPECT_EQ(Filter5Update(1000, record), 7);
}

TEST(Regulation, PIDModeTexts) {
  const std::pair<int, const char*> cases[] = {
      {0, "P (Gain)"},
      {1, "PI (Gain)"},
      {2, "PID (Gain)"},
      {3, "P (Bande proportionnelle)"},
      {4, "PI (Bande proportionnelle)"},
      {5, "PID (Bande proportionnelle)"},
      {-1, "P (Gain)"},
      {9, "PID (Bande proportionnelle)"},
  };
  // Kinds outside 0 to 5 take the text of the nearest end: -1 reads as 0 and 9 as 5.
  for (const auto& [kind, text] : cases) EXPECT_EQ(PIDModeText(kind), text) << kind;
}

class PIDTest : public ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    PIDInit(pid_);
  }
  void Seconds(int n) { Tick(1000 * n); }
  // A gain controller of the given kind that steps every second.
  void UseGain(uint8_t kind, double p) {
    pid_.Kind = kind;
    pid_.P = p;
    pid_.Period = 1;
  }
  TPID pid_;
};

TEST_F(PIDTest, DefaultsAreABandPIEveryTenSeconds) {
  EXPECT_EQ(pid_.Kind, kPIDBandPI);
  EXPECT_EQ(pid_.P, 20);
  EXPECT_EQ(pid_.Ti, 120);
  EXPECT_EQ(pid_.Td, 1);
  EXPECT_EQ(pid_.Period, 10);
  EXPECT_EQ(pid_.OutMax, 100);
  EXPECT_EQ(pid_.OutMin, 0);
  EXPECT_EQ(pid_.Output, 0);
}

TEST_F(PIDTest, StepsOncePerPeriodWithBandAndIntegral) {
  // Error 2 in a band of 20 %: command 10; the integral adds 10 / (120 / 10) per step.
  EXPECT_TRUE(PIDStep(pid_, 18, 20));
  EXPECT_NEAR(pid_.Output, 10 + 10.0 / 12, 1e-9);
  Seconds(5);
  EXPECT_FALSE(PIDStep(pid_, 0, 20));  // within the period: nothing computed
  EXPECT_NEAR(pid_.Output, 10 + 10.0 / 12, 1e-9);
  Seconds(5);
  EXPECT_TRUE(PIDStep(pid_, 18, 20));
  EXPECT_NEAR(pid_.Output, 10 + 20.0 / 12, 1e-9);
  EXPECT_NEAR(pid_.LastChange, 10.0 / 12, 1e-9);
  PIDReset(pid_);
  // No time has passed since the previous step, so only the reset can explain this one.
  EXPECT_TRUE(PIDStep(pid_, 18, 20));  // a reset steps at once
}

TEST_F(PIDTest, ReverseActionAndDerivative) {
  UseGain(kPIDGainPID, 2);
  pid_.Reverse = 1;
  pid_.Td = 3;
  PIDSetOutput(pid_, 50);
  ASSERT_TRUE(PIDStep(pid_, 21, 20));
  // Error +1 (measure above set-point when reverse): P 2, integral 2 / 120, derivative (1 - 0) x 3.
  EXPECT_NEAR(pid_.Output, 50 + 2 + 2.0 / 120 + 3, 1e-9);
}

TEST_F(PIDTest, OutputStaysWithinItsLimits) {
  UseGain(kPIDGainP, 1000);
  for (int i = 0; i < 5; ++i) {
    // The command is 1000 x 100 = 100000, yet one step may move the output by at most 100.
    PIDStep(pid_, 0, 100);
    EXPECT_LE(pid_.Output, 100);
    EXPECT_LE(pid_.LastChange, 100);
    Seconds(1);
  }
  EXPECT_EQ(pid_.Output, 100);
  for (int i = 0; i < 5; ++i) {
    PIDStep(pid_, 1e9, 0);
    Seconds(1);
  }
  EXPECT_EQ(pid_.Output, 0);
  EXPECT_GE(pid_.PreviousCommand, -kPIDTermLimit);
}

TEST_F(PIDTest, TinyChangesAreDropped) {
  UseGain(kPIDGainP, 1);
  PIDSetOutput(pid_, 50);
  ASSERT_TRUE(PIDStep(pid_, 0, 0.005));
  EXPECT_EQ(pid_.Output, 50);
  EXPECT_EQ(pid_.LastChange, 0);
  Seconds(1);
  ASSERT_TRUE(PIDStep(pid_, 0, 0.02));  // the command moved 0.015 since the last step
  // The dropped 0.005 is not made up later, otherwise this would be 50.02. The command is
  // remembered even when its change is too small to apply.
  EXPECT_NEAR(pid_.Output, 50.015, 1e-12);
}

TEST_F(PIDTest, CommandHeldAtItsLimitKeepsPushing) {
  UseGain(kPIDGainP, 1e6);
  PIDSetOutput(pid_, 50);
  PIDStep(pid_, 0, 1);
  Seconds(1);
  PIDStep(pid_, 0, 1);  // the command sits at +1e6 and does not move
  EXPECT_EQ(pid_.PreviousCommand, kPIDTermLimit);
  // The command did not change, so a plain difference would be 0; a command held at its limit adds
  // 0.1 in its direction instead. LastChange reports this although the output already stands at
  // 100.
  EXPECT_DOUBLE_EQ(pid_.LastChange, 0.1);
  Seconds(1);
  PIDStep(pid_, 2, 0);  // from +1e6 to -2e6: the change is limited, the command held at -1e6
  EXPECT_EQ(pid_.LastChange, -100);
  Seconds(1);
  PIDStep(pid_, 1, 0);
  EXPECT_DOUBLE_EQ(pid_.LastChange, -0.1);
}

TEST_F(PIDTest, SetOutputTable) {
  struct Case {
    double X;
    double Output;
    double LastChange;
  };
  // LastChange is not the distance moved but the position in the output range, mapped to -100 to
  // 100: 75 gives 2 x 75 - 100 = 50. NaN falls to the low limit.
  const Case cases[] = {{75, 75, 50}, {150, 100, 100}, {-20, 0, -100}, {kNaN, 0, -100}, {kInf, 100, 100}};
  for (const Case& c : cases) {
    // Non-zero leftovers prove that setting the output clears both, so the next step starts from a
    // zero command.
    pid_.Integral = 3;
    pid_.PreviousCommand = 4;
    PIDSetOutput(pid_, c.X);
    EXPECT_EQ(pid_.Output, c.Output) << c.X;
    EXPECT_EQ(pid_.LastChange, c.LastChange) << c.X;
    EXPECT_EQ(pid_.Integral, 0);
    EXPECT_EQ(pid_.PreviousCommand, 0);
  }
}

// Parameters that would divide by zero or carry NaN and infinities: every step stays finite and within the
// output limits.
TEST_F(PIDTest, DegenerateParametersStayDefined) {
  struct Case {
    const char* Name;
    uint8_t Kind;
    double P, Ti, Td;
    double Measure;
    double ExpectedOutput;  // after one step from 50, set-point 20
  };
  // The error is 20 - 10 = 10 in the finite rows. A gain of 1 adds 10 and gives 60; a band of 50
  // adds 10 x 100 / 50 = 20 and gives 70.
  const Case cases[] = {
      {"PI with Ti 0: proportional only", kPIDGainPI, 1, 0, 1, 10, 60},
      {"band PI with Ti 0", kPIDBandPI, 50, 0, 1, 10, 70},
      {"band of 0: no action", kPIDBandPID, 0, 120, 0, 10, 50},
      {"gain of 0: no action", kPIDGainPI, 0, 120, 0, 10, 50},
      {"NaN gain: no action", kPIDGainPI, kNaN, 120, 0, 10, 50},
      {"infinite measure", kPIDBandPID, 20, 120, kInf, -kInf, 100},
      {"NaN integral time", kPIDGainPI, 1, kNaN, 1, 10, 60},
  };
  for (const Case& c : cases) {
    PIDInit(pid_);
    pid_.Kind = c.Kind;
    pid_.P = c.P;
    pid_.Ti = c.Ti;
    pid_.Td = c.Td;
    pid_.Period = 0;  // taken as 1
    PIDSetOutput(pid_, 50);
    // One step is not enough: a NaN or infinity stored in the integral or the previous error could
    // spoil only the steps that follow.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(PIDStep(pid_, c.Measure, 20)) << c.Name;
      if (i == 0) {
        EXPECT_NEAR(pid_.Output, c.ExpectedOutput, 1e-9) << c.Name;
      }
      for (double v : {pid_.Output, pid_.Integral, pid_.PreviousCommand, pid_.PreviousError, pid_.LastChange})
        EXPECT_TRUE(std::isfinite(v)) << c.Name;
      EXPECT_GE(pid_.Output, 0) << c.Name;
      EXPECT_LE(pid_.Output, 100) << c.Name;
      Seconds(1);
    }
    // The corrected period is written back to the record.
    EXPECT_EQ(pid_.Period, 1) << c.Name;
  }
}

TEST_F(PIDTest, NaNReadingComputesNothing) {
  PIDSetOutput(pid_, 40);
  // A NaN on either side is refused without starting a period, which is why the valid reading
  // below can step with no time passing.
  EXPECT_FALSE(PIDStep(pid_, kNaN, 20));
  EXPECT_FALSE(PIDStep(pid_, 20, kNaN));
  EXPECT_EQ(pid_.Output, 40);
  EXPECT_TRUE(PIDStep(pid_, 20, 20));  // the next valid reading steps at once
}

TEST_F(PIDTest, HighLimitBelowLowIsSetToLow) {
  pid_.OutMin = 50;
  pid_.OutMax = 20;
  PIDSetOutput(pid_, 0);
  EXPECT_EQ(pid_.OutMax, 50);
  EXPECT_EQ(pid_.Output, 50);
  // Lowered again after the first correction, so that the step has to restore the limit by itself.
  pid_.OutMax = 10;
  PIDStep(pid_, 0, 100);
  EXPECT_EQ(pid_.OutMax, 50);
  EXPECT_EQ(pid_.Output, 50);
}
