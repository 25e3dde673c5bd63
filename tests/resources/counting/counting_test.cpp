// The counter and the flow meter in the resource rig on the manual clock: the counter's priorities, edges
// and analog increases, snapshot, alarm, texts, text-protocol commands and restart; the flow meter's
// clock-aligned periods, the partial period after a restart, limits, thresholds and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/counting/chronometer.h"
#include "resources/counting/counter.h"
#include "resources/counting/flow_meter.h"
#include "resources/pins.h"
#include "resources/sprite_counter.h"
#include "testing/clock.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace counting_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class CountingTest : public ::testing::Test {
 protected:
  TNodRessCptDcpt* Counter(std::string_view name) {
    return static_cast<TNodRessCptDcpt*>(rig_.Add(ClassTNodRessCptDcpt, name));
  }
  // The child must exist, as it is used without a check. Writing a pin runs no cycle, so a counter
  // or chronometer needs time to run before its value can show the change.
  static void Pin(TNod& owner, int32_t id, bool x) { SetAsBoolean(*owner.ChildById(id), x); }
  static void PinD(TNod& owner, int32_t id, double x) { SetAsDouble(*owner.ChildById(id), x); }
  // One resource cycle after a change of the inputs.
  void Cycle() { rig_.RunMs(100); }
  // A cycle is run at each level so that the counter meets the input both on and off. Without the
  // one in the middle, the input would be back to false before any cycle had seen it.
  void Pulse(TNod& owner, int32_t id) {
    Pin(owner, id, true);
    Cycle();
    Pin(owner, id, false);
    Cycle();
  }
  // Declared before the rig, so it is in place while the rig is built and is destroyed after it.
  TPlainLocalTime local_time_;  // local time is UTC in the tests
  // The start is six seconds before 10:40:00, the moment at which the flow meter begins measuring,
  // so the flow tests get round period lengths.
  TResourceRig rig_{EncodeDateTime(2025, 3, 10, 10, 39, 54)};
};

// ======== counter

TEST_F(CountingTest, CounterPrioritiesEdgesAndCoefficients) {
  struct Case {
    const char* Name;
    int8_t Fall;
    double Start, Coef, SetPoint;
    bool Countdown, Inhibition, Clear, Set;
    double Expected;
  };
  // Three pulses are applied to every row. Rising with coefficient 2 gives 3 x 2 = 6, and counting
  // down from 10 by 1.5 gives 10 - 4.5 = 5.5, while 0.5 less 1 stops at 0. Clear and Set are held
  // on throughout, so they outweigh the pulses: Set alone keeps 7, and with both on Clear wins.
  const Case cases[] = {
      {"rising", kCptFallRising, 0, 2, 0, false, false, false, false, 6},
      {"falling", kCptFallFalling, 0, 1, 0, false, false, false, false, 3},
      {"down floored", kCptFallRising, 0.5, 1, 0, true, false, false, false, 0},
      {"down", kCptFallRising, 10, 1.5, 0, true, false, false, false, 5.5},
      {"inhibited", kCptFallRising, 4, 1, 0, false, true, false, false, 4},
      {"coef 0", kCptFallRising, 4, 0, 0, false, false, false, false, 4},
      {"clear beats set", kCptFallRising, 4, 1, 7, false, false, true, true, 0},
      {"set", kCptFallRising, 4, 1, 7, false, false, false, true, 7},
  };
  std::vector<TNodRessCptDcpt*> counters;
  for (const Case& c : cases) {
    TNodRessCptDcpt* k = Counter(c.Name);
    SetChildSmall(*k, kCptFall, c.Fall);
    SetChildDouble(*k, kCptValue, c.Start);
    SetChildDouble(*k, kCptCoef, c.Coef);
    SetChildDouble(*k, kCptSetPoint, c.SetPoint);
    Pin(*k, kCptCountdown, c.Countdown);
    Pin(*k, kCptInhibition, c.Inhibition);
    Pin(*k, kCptClear, c.Clear);
    Pin(*k, kCptSet, c.Set);
    counters.push_back(k);
  }
  // Resources run no cycle during the first 3 seconds, so this gets past them and lets the
  // counters see the input off before the first pulse.
  rig_.RunSeconds(3.5);
  for (int i = 0; i < 3; ++i) {
    // All counters receive the pulse before the cycle runs, so one pass of the loop serves the
    // whole table.
    for (TNodRessCptDcpt* k : counters) Pin(*k, kCptIn, true);
    Cycle();
    for (TNodRessCptDcpt* k : counters) Pin(*k, kCptIn, false);
    Cycle();
  }
  for (size_t i = 0; i < counters.size(); ++i)
    EXPECT_DOUBLE_EQ(counters[i]->Value(), cases[i].Expected) << cases[i].Name;
}

TEST_F(CountingTest, AnalogIncreasesSkipDecreasesAndBadNumbers) {
  TNodRessCptDcpt* k = Counter("A");
  SetChildSmall(*k, kCptFall, kCptFallAnalog);
  // Choosing the analog mode changes the class of the input node, which is why the mode is set
  // before the pin is written.
  ASSERT_TRUE(k->ChildById(kCptIn)->IsOfClass(ClassTNodPropIOInAnalog));
  PinD(*k, kCptIn, 100);
  rig_.RunSeconds(3.5);
  EXPECT_EQ(k->Value(), 0);  // the first cycle takes the input as the previous value
  // The drop from 100 to 90 counts nothing but becomes the new reference. Otherwise 95 would still
  // be below 100 and would add nothing either.
  const double steps[] = {90, 95, kNaN, 97, kInf, 98};
  for (double x : steps) {
    PinD(*k, kCptIn, x);
    Cycle();
  }
  // 90 -> 95 adds 5; the NaN keeps 95 as the previous value so 97 adds 2; +inf counts the bound at most.
  // (98 then becomes the previous value.)
  EXPECT_DOUBLE_EQ(k->Value(), kCptMax);
  // Takes the count off its bound, where a further increase could not be seen.
  SetChildDouble(*k, kCptValue, 0);
  PinD(*k, kCptIn, 99);
  Cycle();
  EXPECT_DOUBLE_EQ(k->Value(), 1);  // +inf down to 98 counted nothing, 98 to 99 counts 1
}

TEST_F(CountingTest, AnalogIncreaseAfterANaNIsCounted) {
  TNodRessCptDcpt* k = Counter("A");
  SetChildSmall(*k, kCptFall, kCptFallAnalog);
  PinD(*k, kCptIn, 100);
  rig_.RunSeconds(3.5);
  // The same run without an infinity, so the bound does not hide the sum: 90 to 95 adds 5, the NaN
  // is passed over, and 95 to 97 adds 2, which makes 7.
  for (double x : {90.0, 95.0, kNaN, 97.0}) {
    PinD(*k, kCptIn, x);
    Cycle();
  }
  EXPECT_DOUBLE_EQ(k->Value(), 7);
}

TEST_F(CountingTest, FallChangeKeepsTheLinkAndBadSettingsAreClamped) {
  TNod* source = rig_.Add(ClassTNodVarDouble, "Src", &rig_.Root());
  TNodRessCptDcpt* k = Counter("K");
  auto* in = static_cast<TNodPropIOIn*>(k->ChildById(kCptIn));
  // The link is given as a path while the input is still of the first class, so that the change of
  // mode below has something to carry over.
  SetAsText(*in->Link(), source->GetPath());
  // Out of range on purpose: 5 is brought back to the analog mode, the highest accepted.
  SetChildSmall(*k, kCptFall, 5);
  EXPECT_EQ(k->Fall(), kCptFallAnalog);
  in = static_cast<TNodPropIOIn*>(k->ChildById(kCptIn));
  // The input was looked up again because the mode change gives it another class; the earlier
  // pointer must not be relied on after that.
  ASSERT_TRUE(in->IsOfClass(ClassTNodPropIOInAnalog));
  ASSERT_NE(in->Link()->GetTarget(), nullptr);
  EXPECT_EQ(in->Link()->GetTarget(), source);
  SetChildDouble(*k, kCptCoef, -3);
  // A negative coefficient becomes 0, so a count can never run backwards through its coefficient.
  EXPECT_EQ(GetChildDouble(*k, kCptCoef), 0);
  SetChildDouble(*k, kCptValue, kNaN);
  // A NaN must not reach the stored value, since every later sum would be NaN as well; an infinity
  // is held at the bound instead.
  EXPECT_FALSE(std::isnan(k->Value()));
  SetChildDouble(*k, kCptValue, kInf);
  EXPECT_EQ(k->Value(), kCptMax);
  SetChildText(*k, kCptUnit, "kilowatt-hours-and-more");
  // The unit is cut to 15 characters, here right after the second hyphen.
  EXPECT_EQ(GetChildText(*k, kCptUnit), "kilowatt-hours-");
}

TEST_F(CountingTest, SnapshotDeltaAlarmAndRestart) {
  TNodRessCptDcpt* k = Counter("K");
  SetChildDouble(*k, kCptSetPoint, 3);
  rig_.RunSeconds(3.5);
  Pulse(*k, kCptIn);
  Pulse(*k, kCptIn);
  Pulse(*k, kCptRise);
  // The rising edge on kCptRise copies the value, 2, into the snapshot; the delta is the new
  // snapshot less the previous one, 2 - 0.
  EXPECT_EQ(k->Shot(), 2);
  EXPECT_EQ(k->Delta(), 2);
  EXPECT_FALSE(k->RawState());
  Pulse(*k, kCptIn);
  EXPECT_TRUE(k->RawState());  // 3 >= 3
  Pin(*k, kCptClear, true);
  Cycle();
  // Released without a cycle of its own, as the pulse that follows runs one before anything is
  // checked.
  Pin(*k, kCptClear, false);
  Pulse(*k, kCptRise);
  EXPECT_EQ(k->Shot(), 0);
  // The value was cleared to 0 before this snapshot, so the delta is 0 - 2.
  EXPECT_EQ(k->Delta(), -2);
  Pulse(*k, kCptIn);
  // The value is 1 and the snapshot 0 when saved, so a reload that mixed up the two would show.
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  // The resource is looked up again by name, because k belongs to the tree as it was before the
  // reload.
  auto* loaded = static_cast<TNodRessCptDcpt*>(rig_.Registry().FindChildByName("K"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Value(), 1);
  EXPECT_EQ(loaded->Shot(), 0);
  EXPECT_EQ(loaded->Delta(), -2);  // a negative delta comes back as it was
  EXPECT_EQ(GetChildDouble(*loaded, kCptSetPoint), 3);
}

TEST_F(CountingTest, TextsAndTextProtocolCommands) {
  TNodRessCptDcpt* k = Counter("K");
  SetChildText(*k, kCptUnit, "kWh");
  SetChildSmall(*k, kCptInteger, 4);
  SetChildSmall(*k, kCptDecimal, 2);
  SetChildDouble(*k, kCptValue, 12.5);
  EXPECT_EQ(k->GetStateText(), "0012,50kWh");
  EXPECT_EQ(GetText(k->ActivationText), "Quand \"Value\" >= \"SetPoint\"");
  // The unit is padded to five characters and the number is set to the right in a field of ten
  // after the colon.
  EXPECT_EQ(k->GetShortStatus(), "kWh  :   0012,50");
  // A pin linked to Value sees each change: the command notifies as a page write does.
  TNodRessCptDcpt* follower = Counter("L");
  SetChildSmall(*follower, kCptFall, kCptFallAnalog);
  auto* in = static_cast<TNodPropIOIn*>(follower->ChildById(kCptIn));
  SetAsText(*in->Link(), k->ChildById(kCptValue)->GetPath());
  struct Case {
    const char* Text;
    double Value;
  };
  // Each text starts from the value the one before left, so the order matters: "abc" and the empty
  // text keep the 12.5 set above. A comma or a point marks the decimals, spaces around the number
  // are ignored, 1e20 is held at the bound and -4 is raised to 0.
  const Case cases[] = {{"abc", 12.5},     {"", 12.5}, {"7,25", 7.25}, {" 8.5 ", 8.5},
                        {"1e20", kCptMax}, {"-4", 0},  {"1e999", 0},   {"nan", 0}};
  for (const Case& c : cases) {
    k->SetValueFromText(c.Text);
    EXPECT_DOUBLE_EQ(k->Value(), c.Value) << c.Text;
    // No cycle runs between the command and this read, so the linked input has to follow the write
    // itself.
    EXPECT_DOUBLE_EQ(GetAsDouble(*in), c.Value) << c.Text;
  }
  SetChildSmall(*k, kCptInteger, 0);
  SetChildSmall(*k, kCptDecimal, 2);
  SetChildDouble(*k, kCptValue, 12345678901);
  // The eleven digits do not fit the field of ten, so the number is shown with an exponent, which
  // fills it exactly.
  EXPECT_EQ(k->GetShortStatus(), "kWh  :1,23457E10");
  k->SetFromRemoteText("0");
  EXPECT_EQ(k->GetRemoteStateText(false), "I");
  // A small letter is accepted, and the state is always given back as a capital.
  k->SetFromRemoteText("a");
  EXPECT_EQ(k->GetRemoteStateText(false), "A");
  k->SetFromRemoteText("");
  EXPECT_EQ(k->GetRemoteStateText(false), "I");
}

// ======== flow meter

class FlowTest : public CountingTest {
 protected:
  TNodRessFlow* Flow(std::string_view name) {
    return static_cast<TNodRessFlow*>(rig_.Add(ClassTNodRessFlow, name));
  }
  // Runs until the local time reads hh:mm:ss.
  void RunTo(int hour, int minute, int second) {
    // The date is the rig's own start date, and the clock moves on in steps of one second. A time
    // already passed returns at once, so a test must ask for its times in rising order.
    const int32_t target = EncodeDateTime(2025, 3, 10, hour, minute, second);
    while (NowLocal() < target) rig_.RunMs(1000);
  }
};

TEST_F(FlowTest, RestartAt1040DividesThe1100FlowBy1200) {
  TNodRessFlow* f = Flow("F");
  SetChildSmall(*f, kFlowPeriod, kFlowHour);
  SetChildDouble(*f, kFlowWMax, 1e9);
  PinD(*f, kFlowIn, 1000);
  RunTo(10, 40, 1);  // the measurement starts at 6 s of uptime, 10:40:00
  // These writes follow each other with no time run between them, and the flow meter still takes
  // in every one. The increases are 1000 to 1100, 1040 to 1140 and 1140 to 1150, that is 100 + 100
  // + 10 = 210.
  PinD(*f, kFlowIn, 1100);
  PinD(*f, kFlowIn, 1040);  // an index set back adds nothing
  PinD(*f, kFlowIn, 1140);
  PinD(*f, kFlowIn, kNaN);  // nor does a NaN, and the next increase still counts
  PinD(*f, kFlowIn, 1150);
  RunTo(10, 59, 59);
  // A second before the hour the quantity is already in, but a flow is only published when its
  // period ends.
  EXPECT_EQ(f->Flow(), 0);
  RunTo(11, 0, 1);
  // The first period is partial: 210 over the 1200 s from 10:40 to 11:00 is scaled to an hour,
  // which gives 630.
  EXPECT_DOUBLE_EQ(f->Flow(), 210.0 / 1200 * 3600);
  // From 1150 this adds 360, over a full hour this time.
  PinD(*f, kFlowIn, 1510);
  RunTo(12, 0, 1);
  EXPECT_DOUBLE_EQ(f->Flow(), 360.0);
  SetChildSmall(*f, kFlowTimeUnit, kFlowPerMinute);
  // The flow of 360 per hour is 360 / 60 = 6 per minute, without waiting for the next period.
  EXPECT_DOUBLE_EQ(f->Flow(), 6.0);  // republished at once
  EXPECT_EQ(f->GetStateText(), "6,0 m3/min");
}

TEST_F(FlowTest, LimitsThresholdsAndBadSettings) {
  TNodRessFlow* f = Flow("F");
  SetChildDouble(*f, kFlowMinLimit, 5);
  // Raising the minimum above the maximum takes the maximum up with it, so the two limits stay in
  // order.
  EXPECT_EQ(GetChildDouble(*f, kFlowMaxLimit), 5);
  EXPECT_EQ(f->Flow(), 5);
  // The maximum has just followed the minimum to 5 and must be raised again, or it would stand in
  // the way of the flows up to 51 below.
  SetChildDouble(*f, kFlowMaxLimit, 1000);
  SetChildDouble(*f, kFlowWMin, 10);
  struct Case {
    double Flow;
    bool Alarm;
  };
  // With WMin 10, WMax 50, WHysteresis 1 (Flow = MinLimit while nothing flows).
  const Case cases[] = {{51, true}, {49.5, true}, {49, false}, {9, true}, {10.5, true}, {11, false}};
  for (const Case& c : cases) {
    SetChildDouble(*f, kFlowMinLimit, c.Flow);
    EXPECT_EQ(f->Flow(), c.Flow);
    EXPECT_EQ(f->RawState(), c.Alarm) << c.Flow;
  }
  SetChildDouble(*f, kFlowCoef, 0);
  // A coefficient of 0 is replaced by 1 and a NaN leaves that 1 in place, while a negative one is
  // accepted, unlike the counter's.
  EXPECT_EQ(GetChildDouble(*f, kFlowCoef), 1);
  SetChildDouble(*f, kFlowCoef, kNaN);
  EXPECT_EQ(GetChildDouble(*f, kFlowCoef), 1);
  SetChildDouble(*f, kFlowCoef, -2);
  EXPECT_EQ(GetChildDouble(*f, kFlowCoef), -2);
  SetChildSmall(*f, kFlowPeriod, 9);
  EXPECT_EQ(GetChildSmall(*f, kFlowPeriod), kFlowDay);
  SetChildDouble(*f, kFlowFlow, 77);
  // The 11 is the minimum limit left by the last case, which an idle meter shows; the 77 written
  // to the flow is not kept.
  EXPECT_EQ(f->Flow(), 11);  // computed only
}

TEST_F(FlowTest, ResetSuspendsAndItsReleaseRestartsWithAPartialPeriod) {
  TNodRessFlow* f = Flow("F");
  SetChildSmall(*f, kFlowPeriod, kFlowMinute);
  SetChildSmall(*f, kFlowTimeUnit, kFlowPerSecond);
  PinD(*f, kFlowIn, 0);
  RunTo(10, 40, 1);
  PinD(*f, kFlowIn, 60);
  RunTo(10, 41, 1);
  EXPECT_DOUBLE_EQ(f->Flow(), 1.0);
  Pin(*f, kFlowReset, true);
  // Reset takes effect on the write, before any cycle has run.
  EXPECT_EQ(f->Flow(), 0);
  // This rise of 540 arrives while the meter is suspended and must not appear in a later flow. The
  // measurement restarts from 600, so the 630 below counts as 30.
  PinD(*f, kFlowIn, 600);
  RunTo(10, 42, 1);
  EXPECT_EQ(f->Flow(), 0);  // suspended
  RunTo(10, 42, 30);
  Pin(*f, kFlowReset, false);
  rig_.RunMs(100);  // restarted at 10:42:30
  PinD(*f, kFlowIn, 630);
  RunTo(10, 43, 1);
  EXPECT_DOUBLE_EQ(f->Flow(), 1.0);  // 30 over the 30 s of the partial period
}

TEST_F(FlowTest, TheConfirmationPageRestartsTheMeasurement) {
  rig_.Root().SetReadLevel(0);
  webtest::TWebClient client(&rig_.Root());
  TNodRessFlow* f = Flow("F");
  SetChildSmall(*f, kFlowPeriod, kFlowMinute);
  SetChildSmall(*f, kFlowTimeUnit, kFlowPerSecond);
  PinD(*f, kFlowIn, 0);
  RunTo(10, 40, 1);
  const std::string url = GetUrlPath(f);
  EXPECT_NE(client.Get(url + "-10", 3).Body.find("Initialiser"), std::string::npos);
  // One address serves both steps: a Get shows the question, and the Post with BP_1 further down
  // confirms it.
  const std::string question = AsRead(client.Get(url + "-38", 3).Body);
  EXPECT_NE(question.find("Initialiser le calcul ?"), std::string::npos) << question;
  EXPECT_NE(question.find("WThisWinDoClose();"), std::string::npos) << question;
  RunTo(10, 40, 30);
  PinD(*f, kFlowIn, 30);  // counted before the restart, lost with it
  const std::string done = client.Post(url + "-38", "BP_1=", 3).Body;
  EXPECT_NE(done.find("ZEL.H.reload(parent);"), std::string::npos) << done;
  rig_.RunMs(100);  // restarted at 10:40:30
  // The index stood at 30 when the measurement restarted, so this adds 60.
  PinD(*f, kFlowIn, 90);
  RunTo(10, 41, 1);
  EXPECT_DOUBLE_EQ(f->Flow(), 2.0);  // 60 over the 30 s since the restart (not 90 over 60 s)
}

TEST_F(FlowTest, SpriteRefusesTheThermometer) {
  TNod* sprite = rig_.Add(ClassTNodSpriteFlow, "S", &rig_.Root());
  // The gauge is set first so that the refused write has a known value to leave behind.
  SetChildSmall(*sprite, kSpriteVAnaValue, kSpriteAnaGauge);
  SetChildSmall(*sprite, kSpriteVAnaValue, kSpriteAnaThermometer);
  EXPECT_EQ(GetChildSmall(*sprite, kSpriteVAnaValue), kSpriteAnaGauge);
}

// ======== chronometer

class ChronoTest : public CountingTest {
 protected:
  TNodRessChrono* Chrono(std::string_view name) {
    return static_cast<TNodRessChrono*>(rig_.Add(ClassTNodRessChrono, name));
  }
};

TEST_F(ChronoTest, CountsWhileOnAndFormatsTheCount) {
  TNodRessChrono* c = Chrono("C");
  rig_.RunSeconds(3.5);
  Pin(*c, kChronoInput, true);
  rig_.RunSeconds(3723);
  // 3723 s is 3600 + 2 x 60 + 3, shown as 01:02'03" after a four-digit field that is still zero.
  EXPECT_EQ(c->Value(), 3723);
  EXPECT_EQ(c->Output(), "0000.01:02'03\"");
  EXPECT_EQ(c->GetStateText(), "CHRONO ON 0000.01:02'03\"");
  EXPECT_EQ(c->GetShortStatus(), "Sec. :0000003723");
  Pin(*c, kChronoInput, false);
  rig_.RunSeconds(10);
  Pin(*c, kChronoInput, true);
  rig_.RunSeconds(1.05);
  EXPECT_EQ(c->Value(), 3724);  // the stopped time is not counted
  Pin(*c, kChronoHold, true);
  rig_.RunSeconds(2);
  // Hold freezes the output only: the count goes on from 3724 to 3726 while the text stays at 04,
  // and the release lets the text catch up at 07.
  EXPECT_EQ(c->Value(), 3726);
  EXPECT_EQ(c->Output(), "0000.01:02'04\"");
  Pin(*c, kChronoHold, false);
  rig_.RunSeconds(1);
  EXPECT_EQ(c->Output(), "0000.01:02'07\"");
  SetChildSmall(*c, kChronoTimeMode, 13);
  rig_.RunSeconds(1);
  EXPECT_EQ(c->Output(), "3 728\"");
}

TEST_F(ChronoTest, ModuloPulsesOnceAndCountdownStopsAtZero) {
  TNodRessChrono* up = Chrono("Up");
  SetChildLong(*up, kChronoSetPoint, 59);
  // With the modulo on, the set point is the last value before the count starts again, so 59 gives
  // a cycle of sixty values, 0 to 59.
  SetChildBoolean(*up, kChronoModulo, true);
  SetChildDouble(*up, kChronoValue, 57);
  TNodRessChrono* down = Chrono("Down");
  SetChildLong(*down, kChronoSetPoint, 100);
  SetChildDouble(*down, kChronoValue, 2);
  Pin(*down, kChronoCountdown, true);
  // Gets past the 3 seconds without cycles while both inputs are still off, so neither chronometer
  // has counted when the loop starts.
  rig_.RunSeconds(3.05);
  Pin(*up, kChronoInput, true);
  Pin(*down, kChronoInput, true);
  std::vector<std::pair<int32_t, bool>> seen;  // value, raw state at each cycle
  // Forty cycles of 100 ms make 4 seconds: enough for 57 to pass 59 and reach 1, and for the
  // countdown from 2 to reach 0 and stay there.
  for (int i = 0; i < 40; ++i) {
    rig_.RunMs(100);
    // Only changes are kept, so a state that lasts ten cycles and one that lasts a single cycle
    // each take one entry.
    if (seen.empty() || seen.back().first != up->Value() || seen.back().second != up->RawState())
      seen.emplace_back(up->Value(), up->RawState());
  }
  // 59 is followed by 0, and the wrap raises the alarm state for that one cycle.
  const std::vector<std::pair<int32_t, bool>> expected = {{57, false}, {58, false}, {59, true},
                                                          {0, true},   {0, false},  {1, false}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(down->Value(), 0);  // no modulo: stays at 0
  SetChildBoolean(*down, kChronoModulo, true);
  SetChildLong(*down, kChronoSetPoint, 59);
  rig_.RunSeconds(1);
  EXPECT_EQ(down->Value(), 59);  // counting down from 0 gives SetPoint
}

TEST_F(ChronoTest, ClearSetAndBadInput) {
  TNodRessChrono* c = Chrono("C");
  SetChildLong(*c, kChronoSetPoint, 30);
  Pin(*c, kChronoSet, true);
  rig_.RunSeconds(3.5);
  EXPECT_EQ(c->Value(), 30);
  // The state is on as soon as the value equals the set point, 30 against 30.
  EXPECT_TRUE(c->RawState());
  // Set is still held on here, which makes this a test of which of the two wins.
  Pin(*c, kChronoClear, true);
  rig_.RunMs(100);
  EXPECT_EQ(c->Value(), 0);  // Clear beats Set
  Pin(*c, kChronoClear, false);
  Pin(*c, kChronoSet, false);
  SetChildLong(*c, kChronoSetPoint, 2000000000);
  EXPECT_EQ(GetChildLong(*c, kChronoSetPoint), kChronoMax);
  struct Case {
    const char* Text;
    int32_t Value;
  };
  // A text that is no number keeps the last value, here the 0 left by Clear. Too large a number is
  // held at the bound, a negative one becomes 0, and decimals are dropped, so "7,9" gives 7.
  const Case cases[] = {{"abc", 0}, {"12", 12}, {"1e12", kChronoMax}, {"-5", 0}, {"inf", 0}, {"7,9", 7}};
  for (const Case& k : cases) {
    c->SetValueFromText(k.Text);
    EXPECT_EQ(c->Value(), k.Value) << k.Text;
  }
  SetChildDouble(*c, kChronoValue, kNaN);
  // The NaN is ignored and the 7 from the last text stays.
  EXPECT_EQ(c->Value(), 7);
  c->SetFromRemoteText("A");
  EXPECT_TRUE(GetChildBoolean(*c, kChronoInput));
  // Any text tried here other than "A" switches the input off.
  c->SetFromRemoteText("x");
  EXPECT_FALSE(GetChildBoolean(*c, kChronoInput));
}

// ======== sprites

// The sprite's cells as text: the digits of the digit cells run together.
std::string SpriteOf(TNodRess& r) {
  THTMLBuffer page;
  r.WriteSprite(page);
  std::string text;
  bool in_tag = false;
  for (char c : page.View()) {
    // The opening mark is tested before the character is added and the closing one after, so
    // neither gets into the text. Entities are not decoded, so a quote stays in its escaped form.
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  return text;
}

TEST_F(ChronoTest, EachKindHasItsSpriteAndShowsItsValue) {
  TNodRessCptDcpt* k = Counter("K");
  SetChildSmall(*k, kCptInteger, 4);
  SetChildSmall(*k, kCptDecimal, 1);
  SetChildDouble(*k, kCptValue, 12.5);
  TNodRessChrono* c = Chrono("C");
  SetChildDouble(*c, kChronoValue, 3723);
  TNodRessFlow* f = static_cast<TNodRessFlow*>(rig_.Add(ClassTNodRessFlow, "F"));
  SetChildDouble(*f, kFlowMinLimit, 7);
  // The sprites are asked for only after they are enabled here.
  for (TNodRess* r : std::initializer_list<TNodRess*>{k, c, f}) SetChildBoolean(*r, kRessSpriteEnabled, true);
  ASSERT_NE(k->Sprite(), nullptr);
  ASSERT_NE(c->Sprite(), nullptr);
  ASSERT_NE(f->Sprite(), nullptr);
  EXPECT_TRUE(k->Sprite()->IsOfClass(ClassTNodSpriteCpt));
  EXPECT_TRUE(c->Sprite()->IsOfClass(ClassTNodSpriteChrono));
  EXPECT_TRUE(f->Sprite()->IsOfClass(ClassTNodSpriteFlow));
  EXPECT_NE(SpriteOf(*k).find("0012,5"), std::string::npos) << SpriteOf(*k);
  struct Case {
    int8_t Kind;
    const char* Shows;
  };
  // 3723 s in four forms: five-digit seconds, the full time with its quotes escaped for the page,
  // the one whole hour on six digits, and hours, minutes and seconds.
  const Case cases[] = {{0, "03723Secondes"}, {7, "0000.01:02&#39;03&quot;"}, {2, "000001"}, {5, "01:02:03"}};
  SetChildSmall(*c->Sprite(), kSpriteChronoInteger, 5);
  for (const Case& k : cases) {
    SetChildSmall(*c->Sprite(), kSpriteChronoValue, k.Kind);
    EXPECT_NE(SpriteOf(*c).find(k.Shows), std::string::npos) << int(k.Kind) << "\n" << SpriteOf(*c);
  }
  // The seven-segment kinds draw pictures, not characters.
  SetChildSmall(*c->Sprite(), kSpriteChronoValue, 14);
  EXPECT_EQ(SpriteOf(*c).find("01"), std::string::npos) << SpriteOf(*c);
  // Nothing flows, so the sprite shows the minimum limit of 7 set above.
  EXPECT_NE(SpriteOf(*f).find("7,0"), std::string::npos) << SpriteOf(*f);
}

}  // namespace counting_test
