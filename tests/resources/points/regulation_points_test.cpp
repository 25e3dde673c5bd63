// The regulation outputs in the resource rig on the manual clock: the PID resource's steps, forced modes,
// witness band and texts, the analog output byte, the regulated valve's run commands and local pulses, the
// pilot-wire orders and the intrusion alarm's state machine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kernel/zod.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/intrusion.h"
#include "resources/points/pilot_wire.h"
#include "resources/points/regulation_points.h"
#include "testing/resources.h"
#include "testing/values.h"
#include "tree/attributes/alarm_zones.h"

namespace regulation_points_test {

// The abstract bases as a module kind derives them.
class TTestAV : public TNodRessXXX_AV {
 public:
  const TNodClass& Class() const override;
};
// A regulated valve that records the run commands it is given.
class TTestValve : public TNodRess_PID_SVAxxx {
 public:
  const TNodClass& Class() const override;
  // Records first, then passes the command on to the base, so the valve still acts on it and
  // CommandPending() can be checked.
  void SetModuleCommand(int32_t command) override {
    Sent.emplace_back(GetUptime(), command);
    TNodRess_PID_SVAxxx::SetModuleCommand(command);
  }
  // Commands are run times in tenths of a second, positive to open and negative to close. Tests
  // clear the list just before the stretch they measure, so settings made earlier leave no entries
  // in it.
  std::vector<std::pair<int32_t, int32_t>> Sent;  // uptime, command
};
class TTestFP : public TNodRessBasic_FP {
 public:
  const TNodClass& Class() const override;
};

ORVO_NOD_CLASS_DEFINE(TTestAV, TNodRessXXX_AV, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TTestValve, TNodRess_PID_SVAxxx, NodInfoDefault(kKindBoolean, 62));
ORVO_NOD_CLASS_DEFINE(TTestFP, TNodRessBasic_FP, NodInfoDefault(kKindBoolean, 62));

// Ordered comparisons with NaN are false, so a limit written with plain < and > lets it through;
// that is why it appears among the inputs of the clamping tests.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class RegulationPointsTest : public ::testing::Test {
 protected:
  template <class T>
  T* Add(const TNodClass& cls, std::string_view name) {
    // The cast is unchecked, so T has to be the C++ type that cls creates; a mismatched pair
    // compiles and is undefined behaviour.
    return static_cast<T*>(rig_.Add(cls, name));
  }
  // Overloaded on double and bool only: an int argument would be ambiguous, hence the 49.0 and
  // 20.0 in the calls and the separate PinInt.
  static void Pin(TNod& owner, int32_t id, double x) { SetAsDouble(*owner.ChildById(id), x); }
  static void Pin(TNod& owner, int32_t id, bool x) { SetAsBoolean(*owner.ChildById(id), x); }
  static void PinInt(TNod& owner, int32_t id, int32_t x) { SetAsLong(*owner.ChildById(id), x); }
  // A PID in automatic mode regulating from 49 towards 50: the output rises a little at each step.
  template <class T = TNodRessPID>
  T* Regulating(const TNodClass& cls, std::string_view name) {
    T* p = Add<T>(cls, name);
    SetChildSmall(*p, kPIDManual, kPIDAutomatic);
    Pin(*p, kPIDMeasure, 49.0);
    Pin(*p, kPIDSetPoint, 50.0);
    return p;
  }
  // Runs to the next whole second of uptime plus the milliseconds given.
  void RunToSecond(int64_t plus_ms) { rig_.RunMs(1000 - rig_.UptimeMs() % 1000 + plus_ms); }
  TResourceRig rig_;
};

// ======== PID

TEST_F(RegulationPointsTest, PIDStepsOncePerLoopTime) {
  TNodRessPID* p = Regulating(ClassTNodRessPID, "P");
  EXPECT_EQ(GetChildShort(*p, kPIDLoopTime), 10);
  rig_.RunSeconds(3.5);  // the first step comes with the first cycle
  rig_.Watch(*p->ChildById(kPIDOutput));
  rig_.RunSeconds(60);
  const std::vector<TTraceSample>& trace = rig_.Trace(*p->ChildById(kPIDOutput));
  // One sample at the start plus at least five steps in 60 s at 10 s each. The loop starts at 2
  // because sample 0 is taken when the watch begins, not at a step, so the first gap may be short.
  // 9990 leaves 10 ms of slack.
  ASSERT_GE(trace.size(), 6u);
  // The first sample is the value when the watch starts; every later one is a step.
  for (size_t i = 2; i < trace.size(); ++i) EXPECT_GE(trace[i].UptimeMs - trace[i - 1].UptimeMs, 9990) << i;
  EXPECT_GT(p->Output(), 0);
  EXPECT_LE(p->Output(), 100);
}

TEST_F(RegulationPointsTest, ForcedModesAndTheOutputLimits) {
  struct Case {
    int8_t Manual;
    bool SetMax, SetMin;
    int8_t Maximum, Minimum;
    double Output;
  };
  const Case cases[] = {
      {kPIDForcedOpen, false, false, 80, 0, 80},      // forced open: the output maximum, not 100
      {kPIDForcedClosed, false, false, 100, 10, 10},  // forced closed: the output minimum
      {kPIDAutomatic, true, true, 90, 0, 90},         // SetMax beats SetMin
      {kPIDAutomatic, false, true, 100, 5, 5},
      {kPIDForcedClosed, true, false, 100, 0, 100},  // SetMax beats forced closed
  };
  int n = 0;
  for (const Case& c : cases) {
    auto* p = Regulating<TTestAV>(ClassTTestAV, "AV" + std::to_string(n++));
    SetChildSmall(*p, kAVMaximum, c.Maximum);
    SetChildSmall(*p, kAVMinimum, c.Minimum);
    SetChildSmall(*p, kPIDManual, c.Manual);
    Pin(*p, kPIDSetMax, c.SetMax);
    Pin(*p, kPIDSetMin, c.SetMin);
  }
  rig_.RunSeconds(3.2);
  n = 0;
  for (const Case& c : cases) {
    auto* p = static_cast<TTestAV*>(rig_.Registry().FindChildByName("AV" + std::to_string(n++)));
    EXPECT_DOUBLE_EQ(p->Output(), c.Output) << n;
    EXPECT_EQ(p->OutputByte(), TNodRessXXX_AV::PercentToByte(c.Output)) << n;
    // The digital state tells forced from automatic and ignores the pins: the row with SetMax in
    // automatic mode expects false though the output is at its maximum.
    EXPECT_EQ(p->GetDigitalState(), c.Manual != kPIDAutomatic) << n;
  }
}

TEST_F(RegulationPointsTest, OutputByteIsTruncated) {
  // The byte is x * 255 / 100, cut down: 50 gives 127.5 and so 127, 0.39 gives 0.99 and so 0, 0.4
  // gives 1.02 and so 1. Values outside 0 to 100 have to be limited before the conversion, as
  // casting 1e300 to an integer is undefined in C++; NaN ends at 0.
  const std::pair<double, int> cases[] = {{100, 255}, {50, 127}, {0, 0},   {99.9, 254},  {120, 255}, {-5, 0},
                                          {kNaN, 0},  {0.39, 0}, {0.4, 1}, {1e300, 255}, {-1e300, 0}};
  for (auto [x, byte] : cases) EXPECT_EQ(TNodRessXXX_AV::PercentToByte(x), byte) << x;
}

TEST_F(RegulationPointsTest, WitnessBandWithHysteresis) {
  TNodRessPID* p = Add<TNodRessPID>(ClassTNodRessPID, "P");
  rig_.RunSeconds(3.2);
  struct Step {
    double Measure;
    char State;
    bool Witness;
  };
  // WMin 20, WMax 80, WHysteresis 2 by default.
  const Step steps[] = {{50, '=', false},  {80, '=', false},  {80.5, '+', true}, {79, '+', true},
                        {78.1, '+', true}, {78, '=', false},  {19, '-', true},   {21, '-', true},
                        {22, '=', false},  {kNaN, '=', false}};
  // One controller takes all the steps, so each state depends on the one before. Above 80 the
  // state becomes '+' and holds until 80 - 2 = 78, which itself releases: 78.1 is still '+', 78 is
  // not. The low side mirrors this: 19 is below 20, 21 holds, 22 releases. NaN reads as neither.
  for (const Step& s : steps) {
    Pin(*p, kPIDMeasure, s.Measure);
    rig_.RunMs(200);
    EXPECT_EQ(p->GetStateChar(), s.State) << s.Measure;
    EXPECT_EQ(p->Witness(), s.Witness) << s.Measure;
    EXPECT_EQ(p->GetShortStatus().size(), 16u);
  }
}

TEST_F(RegulationPointsTest, ResetRestartsTheController) {
  TNodRessPID* p = Regulating(ClassTNodRessPID, "P");
  rig_.RunSeconds(25);
  const double before = p->Output();
  ASSERT_GT(before, 0);
  Pin(*p, kPIDReset, true);
  EXPECT_EQ(p->Record().Output, 0);  // cleared on the rising edge
  rig_.RunMs(100);                   // and the next cycle steps at once, from 0
  EXPECT_LT(p->Output(), before);
  const double after = p->Output();
  Pin(*p, kPIDReset, false);  // the falling edge does nothing
  // No regular step is due within 100 ms of the restart, so a changed output could only come from
  // the falling edge.
  rig_.RunMs(100);
  EXPECT_EQ(p->Output(), after);
}

TEST_F(RegulationPointsTest, NaNMeasureHoldsTheOutputAndTheRunningState) {
  TNodRessPID* p = Regulating(ClassTNodRessPID, "P");
  rig_.RunSeconds(25);
  const double output = p->Output();
  const double integral = p->Record().Integral;
  Pin(*p, kPIDMeasure, kNaN);
  rig_.RunSeconds(40);
  EXPECT_EQ(p->Output(), output);
  EXPECT_EQ(p->Record().Integral, integral);
  // Arithmetic on NaN yields NaN, so one stored here would reach the output at the first valid
  // step.
  EXPECT_FALSE(std::isnan(p->Record().PreviousError));
  Pin(*p, kPIDMeasure, 49.0);
  rig_.RunSeconds(11);
  EXPECT_GT(p->Output(), output);
  EXPECT_FALSE(std::isnan(p->Output()));
}

TEST_F(RegulationPointsTest, SettingsAreClamped) {
  TNodRessPID* p = Add<TNodRessPID>(ClassTNodRessPID, "P");
  struct Case {
    int32_t Id;
    double Written, Stored;
  };
  const Case cases[] = {
      {kPIDLoopTime, 0, 1},
      {kPIDLoopTime, 9999, 3600},
      {kPIDLoopTime, -5, 1},
      {kPIDCoefP, 1e-10, 1e-10},
      {kPIDCoefP, 0, 1e-10},
      {kPIDCoefI, kNaN, 1e-10},
      {kPIDCoefD, 1e20, 99999999999999.0},
      {kPIDManual, 7, 2},
      {kPIDKindId, 9, 5},
      {kPIDOutput, 140, 100},
      {kPIDOutput, kNaN, 0},
      {kPIDWHysteresis, kNaN, 0},
  };
  // The rows write to one controller and read back with no run between, so the limit is applied by
  // the write itself. Loop time is held to 1 to 3600, and coefficients to at least 1e-10, which is
  // where 0 and NaN land too; an Output above 100 is cut to 100.
  for (const Case& c : cases) {
    SetAsDouble(*p->ChildById(c.Id), c.Written);
    EXPECT_DOUBLE_EQ(GetChildDouble(*p, c.Id), c.Stored) << c.Id << " " << c.Written;
  }
  SetChildText(*p, kPIDUnit, "a unit far longer than fifteen");
  EXPECT_EQ(GetChildText(*p, kPIDUnit), "a unit far long");
  // Once running, the band keeps its order.
  rig_.RunSeconds(3.2);
  // WMax is still at its default 80, so a low limit of 90 stops there.
  SetChildDouble(*p, kPIDWMin, 90);
  EXPECT_EQ(GetChildDouble(*p, kPIDWMin), 80);
}

TEST_F(RegulationPointsTest, TinyCoefficientsKeepTheOutputFinite) {
  for (int kind = 0; kind < kPIDKindCount; ++kind) {
    TNodRessPID* p = Regulating(ClassTNodRessPID, "K" + std::to_string(kind));
    SetChildSmall(*p, kPIDKindId, static_cast<int8_t>(kind));
    // 1e-10 is the smallest coefficient a write can leave, so this is the extreme for terms that
    // multiply with one or divide by it.
    for (int32_t id : {kPIDCoefP, kPIDCoefI, kPIDCoefD}) SetChildDouble(*p, id, 1e-10);
    SetChildShort(*p, kPIDLoopTime, 1);
  }
  rig_.RunSeconds(30);
  for (int kind = 0; kind < kPIDKindCount; ++kind) {
    auto* p = static_cast<TNodRessPID*>(rig_.Registry().FindChildByName("K" + std::to_string(kind)));
    EXPECT_TRUE(std::isfinite(p->Output())) << kind;
    EXPECT_GE(p->Output(), 0) << kind;
    EXPECT_LE(p->Output(), 100) << kind;
    EXPECT_TRUE(std::isfinite(p->Record().Integral)) << kind;
  }
}

TEST_F(RegulationPointsTest, StatusTexts) {
  TNodRessPID* p = Add<TNodRessPID>(ClassTNodRessPID, "P");
  SetAsSmall(*p->ChildById(kPIDDecimal), 1);
  SetChildText(*p, kPIDUnit, "C");
  Pin(*p, kPIDMeasure, 21.46);
  Pin(*p, kPIDSetPoint, 20.0);
  const std::pair<int8_t, const char*> cases[] = {{kPIDForcedClosed, "Forced closed M=21,5C"},
                                                  {kPIDAutomatic, "Automatic M/SP=21,5/20,0C"},
                                                  {kPIDForcedOpen, "Forced open M=21,5C"}};
  // The texts are right without a run after the mode is written. 21.46 shows as 21,5 with one
  // decimal and a decimal comma, and the set point appears only in automatic mode.
  for (auto [manual, text] : cases) {
    SetChildSmall(*p, kPIDManual, manual);
    EXPECT_EQ(p->GetStateText(), text);
  }
  rig_.RunSeconds(3.2);
  // The last row left the mode at forced open, hence 100,0; the '=' is there because 21.46 lies
  // within the default band of 20 to 80.
  EXPECT_EQ(p->GetShortStatus(), "= %  :     100,0");
}

TEST_F(RegulationPointsTest, SettingsComeBackFromTheApplicationFile) {
  TNodRessPID* p = Add<TNodRessPID>(ClassTNodRessPID, "P");
  auto* v = Add<TNodRess_PID_SVA>(ClassTNodRess_PID_SVA, "V");
  auto* a = Add<TNodRessAlarm>(ClassTNodRessAlarm, "A");
  rig_.RunSeconds(3.2);
  // A band above the default one: its high limit is raised first, then its low limit.
  SetChildDouble(*p, kPIDWMax, 120);
  SetChildDouble(*p, kPIDWMin, 90);
  SetChildSmall(*p, kPIDManual, kPIDForcedOpen);
  SetChildShort(*p, kPIDLoopTime, 30);
  SetChildDouble(*p, kPIDCoefP, 5);
  SetChildText(*p, kPIDUnit, "bar");
  SetChildShort(*v, kPIDSvaRangeDelay, 240);
  SetChildShort(*a, kAlarmInDelay, 45);
  SetChildSmall(*a, kAlarmAlarmMode, 1);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(3.2);
  // The pointers from before the reload are not used again: the points are looked up by name and
  // checked before reading.
  p = static_cast<TNodRessPID*>(rig_.Registry().FindChildByName("P"));
  v = static_cast<TNodRess_PID_SVA*>(rig_.Registry().FindChildByName("V"));
  a = static_cast<TNodRessAlarm*>(rig_.Registry().FindChildByName("A"));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(p->Band().Low, 90);
  EXPECT_EQ(p->Band().High, 120);
  EXPECT_EQ(p->Manual(), kPIDForcedOpen);
  EXPECT_EQ(p->Record().Period, 30);
  EXPECT_EQ(p->Record().P, 5);
  EXPECT_EQ(GetChildText(*p, kPIDUnit), "bar");
  EXPECT_EQ(p->Output(), 100);
  EXPECT_EQ(v->RangeDelay(), 240);
  EXPECT_EQ(GetChildShort(*a, kAlarmInDelay), 45);
  EXPECT_EQ(GetChildSmall(*a, kAlarmAlarmMode), 1);
}

// ======== regulated valves

TEST_F(RegulationPointsTest, IncrementToRunCommand) {
  struct Case {
    double Increment;
    int32_t RangeDelay, LoopTime, Command;
  };
  // The command is Increment percent of the stroke time, in tenths of a second: 5% of 120 s is 6
  // s, so 60. It is capped at two loop times, 2 x 10 s = 200, which is where 50% (600) ends.
  // Fractions are cut, 2.5 to 2, but a non-zero increment gives at least one tenth in its
  // direction: 0.01% of 120 s is 0.12 tenths and becomes 1. NaN gives no movement.
  const Case cases[] = {
      {5, 120, 10, 60},           {50, 120, 10, 200}, {-0.05, 120, 10, -1}, {-50, 120, 10, -200},
      {0.01, 120, 10, 1},         {0, 120, 10, 0},    {kNaN, 120, 10, 0},   {100, 3600, 3600, 36000},
      {-100, 3600, 3600, -36000}, {2.5, 10, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TNodRess_PID_SVAxxx::IncrementCommand(c.Increment, c.RangeDelay, c.LoopTime), c.Command)
        << c.Increment << " " << c.RangeDelay << " " << c.LoopTime;
}

TEST_F(RegulationPointsTest, ManualModesDriveTheWholeStroke) {
  auto* v = Add<TTestValve>(ClassTTestValve, "V");
  SetChildShort(*v, kPIDSvaRangeDelay, 120);
  v->Sent.clear();
  const std::pair<int8_t, int32_t> cases[] = {
      {kPIDForcedOpen, 1200}, {kPIDAutomatic, 0}, {kPIDForcedClosed, -1200}};
  for (auto [manual, command] : cases) {
    // Writing the mode sends the command at once, without a cycle: 120 s of stroke is 1200 tenths
    // one way or the other, and automatic sends 0 to stop the run.
    SetChildSmall(*v, kPIDManual, manual);
    ASSERT_FALSE(v->Sent.empty());
    EXPECT_EQ(v->Sent.back().second, command) << int{manual};
    EXPECT_TRUE(v->CommandPending());
  }
  // At each step a forced mode keeps driving: a full two-loop pulse in its direction.
  SetChildSmall(*v, kPIDManual, kPIDForcedOpen);
  // Drops the 1200 that the mode change has just sent, leaving only what the steps send: 2 x 10 s
  // = 200.
  v->Sent.clear();
  rig_.RunSeconds(3.2);
  ASSERT_FALSE(v->Sent.empty());
  EXPECT_EQ(v->Sent.back().second, 200);
  EXPECT_EQ(GetChildShort(*v, kPIDSvaRangeDelay), 120);
  SetChildShort(*v, kPIDSvaRangeDelay, 5);
  EXPECT_EQ(v->RangeDelay(), 10);
}

TEST_F(RegulationPointsTest, StopClosesOneLoopAStepForTwiceTheStroke) {
  auto* v = Add<TTestValve>(ClassTTestValve, "V");
  SetChildSmall(*v, kPIDManual, kPIDAutomatic);
  // Measure equals set point, so the controller itself asks for no movement and what follows comes
  // from Stop.
  Pin(*v, kPIDMeasure, 20.0);
  Pin(*v, kPIDSetPoint, 20.0);
  rig_.RunSeconds(4);
  v->Sent.clear();
  const int32_t start = GetUptime();
  Pin(*v, kPIDSvaStop, true);
  // 300 s is longer than the 240 s during which Stop closes, so a command sent too late would show
  // up. One command per 10 s loop makes 24, give or take one for where the stop falls between
  // steps.
  rig_.RunSeconds(300);
  ASSERT_FALSE(v->Sent.empty());
  for (auto [at, command] : v->Sent) {
    EXPECT_EQ(command, -100) << at;
    EXPECT_LT(at, start + 240) << at;
  }
  EXPECT_GE(v->Sent.size(), 23u);
  EXPECT_LE(v->Sent.size(), 25u);
  // Dropping Stop lets the controller drive again.
  Pin(*v, kPIDSvaStop, false);
  Pin(*v, kPIDMeasure, 10.0);
  v->Sent.clear();
  rig_.RunSeconds(11);
  ASSERT_FALSE(v->Sent.empty());
  EXPECT_GT(v->Sent.back().second, 0);
}

TEST_F(RegulationPointsTest, LocalValveMakesItsOwnPulses) {
  auto* v = Add<TNodRess_PID_SVA>(ClassTNodRess_PID_SVA, "V");
  EXPECT_FALSE(ShowIOPinRefresh(*v, kPIDOutput, false));  // the percentage is not shown
  EXPECT_TRUE(IsPinPublished(*v->ChildById(kPIDSvaOpen)));
  SetChildSmall(*v, kPIDManual, kPIDAutomatic);
  Pin(*v, kPIDMeasure, 20.0);
  Pin(*v, kPIDSetPoint, 20.0);
  rig_.RunSeconds(4);
  EXPECT_FALSE(v->Open());
  EXPECT_FALSE(v->Close());
  // Uptime is counted in whole seconds, so the pulse starts at a fixed point, 20 ms past one. The
  // last regular step came at about 3 s and the next is due some ten seconds later, leaving the
  // pulses undisturbed.
  RunToSecond(20);
  v->SetModuleCommand(15);
  rig_.RunMs(100);
  EXPECT_TRUE(v->Open());
  EXPECT_FALSE(v->Close());
  EXPECT_EQ(v->GetStateText().rfind("Automatic", 0), 0u);
  rig_.RunMs(700);
  EXPECT_TRUE(v->Open());
  // 100 + 700 + 400 = 1200 ms after the command 15, Open is off again; at 800 ms it was still on.
  rig_.RunMs(400);
  EXPECT_FALSE(v->Open());
  v->SetModuleCommand(-25);
  rig_.RunMs(100);
  EXPECT_TRUE(v->Close());
  rig_.RunSeconds(2.5);
  EXPECT_FALSE(v->Close());
}

// ======== pilot wire

TEST_F(RegulationPointsTest, PilotWireOrderTable) {
  using TIn = TNodRessBasic_FP::TOrderInputs;
  // Stop wins while Run is on. With Run off, OutFreez gives OutFreezing and its absence gives
  // Stop; Reduced and load shedding no longer count, as the last row shows. With Run on, Reduced
  // comes before shedding, and shedding needs Six.
  struct Case {
    TIn In;
    int8_t Order;
  };
  // Run, OutFreez, Reduced, Stop, Six, Load, LoadLimit1, LoadLimit2
  const Case cases[] = {
      {{true, false, true, false, true, 9, 3, 5}, kFPReduced},    // Reduced beats load shedding
      {{true, false, false, false, true, 5, 3, 5}, kFPComfort1},  // Load must exceed LoadLimit2
      {{true, false, false, false, true, 6, 3, 5}, kFPComfort2},
      {{true, false, false, false, true, 3, 3, 5}, kFPComfort},
      {{true, false, false, false, false, 9, 3, 5}, kFPComfort},  // no shedding without six orders
      {{true, true, false, true, false, 0, 0, 0}, kFPStopOrder},  // Stop wins
      {{false, false, false, false, false, 0, 0, 0}, kFPStopOrder},
      {{false, true, false, false, false, 0, 0, 0}, kFPOutFreezing},
      {{false, true, true, false, true, 9, 0, 0}, kFPOutFreezing},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(TNodRessBasic_FP::AutomaticOrder(c.In), c.Order) << n++;
}

TEST_F(RegulationPointsTest, PilotWireFromPinsAndTimedManual) {
  auto* fp = Add<TTestFP>(ClassTTestFP, "FP");
  EXPECT_FALSE(fp->InService());
  EXPECT_FALSE(static_cast<TNodPropIO*>(fp->ChildById(kFPLoad))->Shown());
  fp->SetValue(Bool(true));
  SetChildBoolean(*fp, kFPSix, true);
  EXPECT_TRUE(static_cast<TNodPropIO*>(fp->ChildById(kFPLoad))->Shown());
  Pin(*fp, kFPRun, true);
  PinInt(*fp, kFPLoad, 5);
  PinInt(*fp, kFPLoadLimit1, 3);
  PinInt(*fp, kFPLoadLimit2, 5);
  rig_.RunSeconds(3.2);
  // Load 5 is above LoadLimit1 = 3 but only equal to LoadLimit2 = 5, so the order is Comfort1 and
  // not Comfort2.
  EXPECT_EQ(fp->Mode(), kFPComfort1);
  EXPECT_EQ(GetChildLong(*fp, kFPMode), kFPComfort1);
  EXPECT_TRUE(fp->Witness());

  SetChildLong(*fp, kFPManualDelay, 60);
  SetChildSmall(*fp, kFPManual, kFPReduced);
  rig_.RunMs(200);
  EXPECT_EQ(fp->Mode(), kFPReduced);
  // Split in two literals because a hex escape takes in every hex digit that follows it: written
  // as one, the d of "duit" would become part of the escape. E9 is é in Windows-1252.
  EXPECT_EQ(fp->GetStateText(),
            "R\xE9"
            "duit (Manuel)");
  // 0.2 + 58 = 58.2 s is still within the 60 s delay, and 3 s more make 61.2. Manual itself then
  // returns to automatic, so the pins decide again.
  rig_.RunSeconds(58);
  EXPECT_EQ(fp->Mode(), kFPReduced);
  rig_.RunSeconds(3);
  EXPECT_EQ(fp->Manual(), kFPAutomatic);
  EXPECT_EQ(fp->Mode(), kFPComfort1);
  EXPECT_EQ(fp->GetStateText(), "Confort-1");

  // Without a delay a forced order stays; six orders off still forces a stored order 4.
  SetChildLong(*fp, kFPManualDelay, 0);
  SetChildBoolean(*fp, kFPSix, false);
  SetChildSmall(*fp, kFPManual, kFPComfort1);
  rig_.RunSeconds(120);
  EXPECT_EQ(fp->Mode(), kFPComfort1);
  EXPECT_FALSE(static_cast<TNodPropIO*>(fp->ChildById(kFPLoad))->Shown());
  // Stop is set before the forcing ends, so leaving manual goes straight to the Stop order
  // although Run is still on.
  Pin(*fp, kFPStop, true);
  SetChildSmall(*fp, kFPManual, kFPAutomatic);
  rig_.RunMs(200);
  EXPECT_EQ(fp->Mode(), kFPStopOrder);
  EXPECT_FALSE(fp->RawState());
}

TEST_F(RegulationPointsTest, PilotWireJournalsTheChangesAsked) {
  auto* fp = Add<TTestFP>(ClassTTestFP, "FP");
  fp->SetValue(Bool(true));
  SetChildSmall(*fp, kRessJrnl, kJrnlAppearance);
  SetChildBoolean(*fp, kFPEvModeChange, false);
  SetChildBoolean(*fp, kFPEvWitnessUp, true);
  rig_.RunSeconds(3.2);
  ASSERT_EQ(fp->Mode(), kFPStopOrder);
  const size_t before = rig_.Events().size();
  Pin(*fp, kFPRun, true);  // 3 -> 0: leaves Stop
  rig_.RunMs(200);
  ASSERT_EQ(rig_.Events().size(), before + 1);
  EXPECT_EQ(rig_.Events().back().Kind, kJrnlPulse);
  EXPECT_EQ(std::string(rig_.Events().back().State.View()), "Confort");
  Pin(*fp, kFPReducedPin, true);  // 0 -> 1: no event asked for
  rig_.RunMs(200);
  EXPECT_EQ(rig_.Events().size(), before + 1);
  SetChildBoolean(*fp, kFPEvModeChange, true);
  Pin(*fp, kFPReducedPin, false);
  rig_.RunMs(200);
  EXPECT_EQ(rig_.Events().size(), before + 2);
}

// ======== intrusion alarm

class IntrusionTest : public RegulationPointsTest {
 protected:
  void SetUp() override {
    TNod* zones = rig_.Add(ClassTNodFolderAttribZone, "Zones", &rig_.Root());
    zone_ = static_cast<TNodAttribZone*>(rig_.Add(ClassTNodAttribZone, "Z1", zones));
    SetAsBoolean(*zone_, false);
  }
  TNodRessAlarm* Detector(std::string_view name, int16_t out_delay, int16_t in_delay) {
    auto* a = Add<TNodRessAlarm>(ClassTNodRessAlarm, name);
    SetChildText(*a, kRessZone, zone_->GetPath());
    SetChildShort(*a, kAlarmOutDelay, out_delay);
    SetChildShort(*a, kAlarmInDelay, in_delay);
    return a;
  }
  // Arms the zone at a whole second and answers that second of uptime.
  int32_t Arm() {
    // RunToSecond(0) moves on a full second even when uptime is already on a whole one (1000 - 0).
    // Arming there makes the returned second exact, so the delays can be counted from it.
    RunToSecond(0);
    SetAsBoolean(*zone_, true);
    return GetUptime();
  }
  // The state at each of the seconds (from the arming second) given.
  std::vector<int> StatesAt(TNodRessAlarm* a, int32_t armed, const std::vector<int>& seconds) {
    std::vector<int> states;
    for (int s : seconds) {
      // Runs to 50 ms past the wanted second, measured from arming and not from the last call, so
      // errors do not add up: armed at 5, second 12 means 17050 ms. The seconds must ascend and
      // lie ahead, otherwise the run time turns negative. LL makes the product 64-bit.
      rig_.RunMs((armed + s) * 1000LL + 50 - rig_.UptimeMs());
      states.push_back(a->AlarmID());
    }
    return states;
  }
  TNodAttribZone* zone_ = nullptr;
};

TEST_F(IntrusionTest, ExitThenEntryDelayThenAlarm) {
  TNodRessAlarm* a = Detector("A", 30, 15);
  rig_.RunSeconds(4);
  EXPECT_EQ(a->AlarmID(), kAlarmRest);
  const int32_t armed = Arm();
  rig_.RunSeconds(10);
  Pin(*a, kAlarmInLink, true);
  // State 7 is the exit delay, 8 the entry delay and 1 the alarm. The input rises at 10 s, inside
  // the 30 s exit delay, and has no effect until that ends; entry then runs from 30 to 45, so 44
  // still shows 8 and 46 shows 1.
  EXPECT_EQ(StatesAt(a, armed, {12, 29, 31, 44, 46}), (std::vector<int>{7, 7, 8, 8, 1}));
  EXPECT_EQ(a->AlarmCount(), 1);
  EXPECT_TRUE(a->Alarm());
  EXPECT_TRUE(GetChildBoolean(*a, kAlarmAlarm));
  EXPECT_EQ(a->GetStateText(), "Alarme (1!)");
  // The alarm stays while the input stays active, then the detector sleeps.
  EXPECT_EQ(StatesAt(a, armed, {60}), (std::vector<int>{1}));
  Pin(*a, kAlarmInLink, false);
  EXPECT_EQ(StatesAt(a, armed, {61}), (std::vector<int>{0}));
  // Disarmed: an active detector is a fault of the disarmed zone, not an alarm.
  SetAsBoolean(*zone_, false);
  Pin(*a, kAlarmInLink, true);
  rig_.RunMs(200);
  EXPECT_EQ(a->AlarmID(), kAlarmFault);
  EXPECT_TRUE(a->IsActiveFlag());
  EXPECT_FALSE(a->Alarm());
}

TEST_F(IntrusionTest, AnIntrusionThatEndsDuringTheEntryDelayStillAlarmsOnce) {
  TNodRessAlarm* a = Detector("A", 30, 15);
  rig_.RunSeconds(4);
  const int32_t armed = Arm();
  rig_.RunSeconds(10);
  Pin(*a, kAlarmInLink, true);
  // Called only to advance time; 34 is four seconds into the entry delay.
  StatesAt(a, armed, {34});
  Pin(*a, kAlarmInLink, false);
  // The alarm lasts a single cycle here, which samples taken seconds apart would miss, so the
  // trace records the changes.
  rig_.Watch(*a->ChildById(kAlarmAlarmID));
  EXPECT_EQ(StatesAt(a, armed, {35, 44, 50}), (std::vector<int>{8, 8, 0}));
  std::vector<std::string> seen;
  for (const TTraceSample& s : rig_.Trace(*a->ChildById(kAlarmAlarmID))) seen.push_back(s.Value);
  EXPECT_EQ(seen, (std::vector<std::string>{"8", "1", "0"}));  // state 1 for one cycle
  EXPECT_EQ(a->AlarmCount(), 1);
}

TEST_F(IntrusionTest, AlarmMaxInhibitsUntilArmedAgainOrAlarmIDWritten) {
  TNodRessAlarm* a = Detector("A", 0, 0);
  SetChildShort(*a, kAlarmAlarmMax, 2);
  rig_.RunSeconds(4);
  Arm();
  rig_.RunSeconds(1);
  for (int i = 0; i < 2; ++i) {
    Pin(*a, kAlarmInLink, true);
    rig_.RunMs(200);
    EXPECT_EQ(a->AlarmID(), kAlarmIntrusion) << i;
    Pin(*a, kAlarmInLink, false);
    rig_.RunMs(200);
  }
  Pin(*a, kAlarmInLink, true);
  rig_.RunMs(200);
  EXPECT_EQ(a->AlarmID(), kAlarmMaxInhibition);
  EXPECT_EQ(a->AlarmCount(), 2);
  Pin(*a, kAlarmInLink, false);
  rig_.RunSeconds(5);
  EXPECT_EQ(a->AlarmID(), kAlarmMaxInhibition);  // stays
  // Writing AlarmID moves the machine: the detector at rest sleeps again (the count stays).
  SetAsLong(*a->ChildById(kAlarmAlarmID), kAlarmSleep);
  rig_.RunMs(200);
  EXPECT_EQ(a->AlarmID(), kAlarmSleep);
  // The count is still 2, so the next activation goes straight back to inhibition.
  Pin(*a, kAlarmInLink, true);
  rig_.RunMs(200);
  EXPECT_EQ(a->AlarmID(), kAlarmMaxInhibition);
  // Arming again clears the count and starts the exit delay.
  SetAsBoolean(*zone_, false);
  rig_.RunMs(200);
  // Set while the zone is disarmed, so that the new arming shows the exit state; with a delay of 0
  // there would be none to see.
  SetChildShort(*a, kAlarmOutDelay, 30);
  SetAsBoolean(*zone_, true);
  rig_.RunMs(200);
  EXPECT_EQ(a->AlarmID(), kAlarmExit);
  EXPECT_EQ(a->AlarmCount(), 0);
  EXPECT_TRUE(GetChildBoolean(*a, kAlarmOutDelayOn));
}

TEST_F(IntrusionTest, H24TamperInhibitionAndNot) {
  TNodRessAlarm* h24 = Detector("H", 0, 5);
  SetChildSmall(*h24, kAlarmAlarmMode, 1);
  TNodRessAlarm* tamper = Detector("T", 0, 0);
  TNodRessAlarm* inhibited = Detector("I", 0, 0);
  TNodRessAlarm* inverted = Detector("N", 0, 0);
  SetChildBoolean(*inverted, kAlarmNot, true);
  rig_.RunSeconds(4);
  // H24 with the zone disarmed: the entry delay, then the alarm (never a fault).
  Pin(*h24, kAlarmInLink, true);
  rig_.RunMs(200);
  EXPECT_EQ(h24->AlarmID(), kAlarmEntry);
  EXPECT_TRUE(GetChildBoolean(*h24, kAlarmInDelayOn));
  rig_.RunSeconds(5.2);
  EXPECT_EQ(h24->AlarmID(), kAlarmIntrusion);
  // Tamper: counted once on its rise, state 4 while it stays, whatever the zone.
  Pin(*tamper, kAlarmAutoProtect, true);
  rig_.RunSeconds(2);
  EXPECT_EQ(tamper->AlarmID(), kAlarmTamper);
  EXPECT_EQ(tamper->AlarmCount(), 1);
  EXPECT_TRUE(tamper->Alarm());
  // Inhibition: state 5 whatever the inputs; the tamper edge meanwhile is never counted.
  Pin(*inhibited, kAlarmInhibition, true);
  Pin(*inhibited, kAlarmAutoProtect, true);
  Pin(*inhibited, kAlarmInLink, true);
  rig_.RunMs(200);
  EXPECT_EQ(inhibited->AlarmID(), kAlarmForcedInhibition);
  // Tamper is still on, so its state follows, but its rise happened under inhibition and was used
  // up there: the count stays 0.
  Pin(*inhibited, kAlarmInhibition, false);
  rig_.RunMs(200);
  EXPECT_EQ(inhibited->AlarmID(), kAlarmTamper);
  EXPECT_EQ(inhibited->AlarmCount(), 0);
  // Not: a detector input false is the active condition.
  EXPECT_EQ(inverted->AlarmID(), kAlarmFault);
  Pin(*inverted, kAlarmInLink, true);
  rig_.RunMs(200);
  EXPECT_EQ(inverted->AlarmID(), kAlarmRest);
}

TEST_F(IntrusionTest, NoZoneIsAConfigurationError) {
  auto* a = Add<TNodRessAlarm>(ClassTNodRessAlarm, "A");
  // Both inputs are made active on purpose: the configuration error must win over tamper and
  // intrusion and count nothing.
  Pin(*a, kAlarmAutoProtect, true);
  Pin(*a, kAlarmInLink, true);
  rig_.RunSeconds(4);
  EXPECT_EQ(a->AlarmID(), kAlarmConfigError);
  EXPECT_TRUE(a->Fault());
  EXPECT_FALSE(a->Alarm());
  EXPECT_EQ(a->AlarmCount(), 0);
  EXPECT_EQ(TNodRessAlarm::StateText(a->AlarmID()), "Erreur de configuration");
}

TEST_F(IntrusionTest, AZoneArmedAtStartGivesAFullExitDelay) {
  // Armed before the detector's first cycle, so there is no later arming edge for it to see.
  SetAsBoolean(*zone_, true);
  TNodRessAlarm* a = Detector("A", 20, 0);
  rig_.RunSeconds(3.2);
  EXPECT_EQ(a->AlarmID(), kAlarmExit);
  // 3.2 + 21 = 24.2 s covers the start-up and the whole 20 s delay.
  rig_.RunSeconds(21);
  EXPECT_EQ(a->AlarmID(), kAlarmSleep);
}

}  // namespace regulation_points_test
