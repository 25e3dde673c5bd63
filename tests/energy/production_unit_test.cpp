// The production unit on the manual clock: its step machine (pulses, preheat, retries, faults and their
// acknowledgement), the power set-point, a restart while working, its record store and the command popups
// posted over HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "energy/production/production_unit.h"
#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/commands/exchange.h"
#include "resources/pins.h"
#include "resources/store/zca_store.h"
#include "testing/process.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/units/units.h"

namespace production_unit_test {

class ProductionUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    up_ = dynamic_cast<TNodRessUP*>(rig_.AddResource("Unit", nullptr, ClassTNodRessUP));
    ASSERT_NE(up_, nullptr);
  }
  // Runs whole seconds until the state is reached (at most the limit); the seconds it took.
  int RunUntil(int8_t state, int limit = 120) {
    for (int s = 0; s < limit; ++s) {
      if (up_->StepState() == state) return s;
      rig_.RunSeconds(1);
    }
    return up_->StepState() == state ? limit : -1;
  }
  // The states the unit goes through, second by second, until it rests in the last one.
  std::vector<int> Walk(int8_t last, int limit = 200) {
    std::vector<int> seen{up_->StepState()};
    for (int s = 0; s < limit && up_->StepState() != last; ++s) {
      rig_.RunSeconds(1);
      if (up_->StepState() != seen.back()) seen.push_back(up_->StepState());
    }
    return seen;
  }
  TNod* LinkInput(int32_t id, const std::string& name) {
    TNod* source = rig_.Add(ClassTNodVarBoolean, name, &rig_.Root());
    auto* pin = static_cast<TNodPropIOIn*>(up_->ChildById(id));
    SetAsText(*pin->Link(), source->GetPath());
    EXPECT_TRUE(pin->IsLinked());
    return source;
  }
  void Plan(const std::string& text) { ASSERT_TRUE(up_->Cmd()->MergeText(text, 0)); }
  void WorkForAnHour() { up_->Cmd()->WorkFor(3600, kUPModeSleep); }

  TResourceRig rig_;
  TNodRessUP* up_ = nullptr;
};

TEST_F(ProductionUnit, UnlinkedWorkWalksThroughPreheatAndATenSecondRunPulse) {
  SetChildLong(*up_, kUPDelayPreheat, 5);
  SetChildLong(*up_, kUPReturnRun, 3);
  // From boot the unit stops the engine once (nothing tells it the engine is stopped) and rests in 0.
  EXPECT_EQ(Walk(kUPStateStopped), (std::vector<int>{-30, -10, 10, 20, 30, 0}));
  EXPECT_FALSE(up_->StopOut());
  WorkForAnHour();
  int run_seconds = 0;
  std::vector<int> seen{up_->StepState()};
  for (int s = 0; s < 60 && up_->StepState() != kUPStateRunning; ++s) {
    rig_.RunSeconds(1);
    run_seconds += up_->RunOut() ? 1 : 0;
    if (up_->StepState() != seen.back()) seen.push_back(up_->StepState());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(run_seconds, kUPPulseSeconds);
  EXPECT_TRUE(up_->CanPreheat());
  rig_.RunSeconds(30);
  EXPECT_EQ(up_->Phase(), kUPPhaseWork);
  EXPECT_GE(up_->RunTime(), 29);
  EXPECT_EQ(up_->TotalRunTime(), up_->RunTime());
  EXPECT_NE(AnsiToUtf8(up_->GetStateText()).find("Unité de production en marche"), std::string::npos);
  // The Work order's end: Sleep, so a stop pulse and then preheat and sleep again.
  up_->Cmd()->SetSleepNow(true);
  EXPECT_EQ(Walk(kUPStateSleep), (std::vector<int>{100, 10, 20, 30, 40, 50, 60}));
  rig_.RunSeconds(1);
  EXPECT_EQ(up_->Phase(), kUPPhaseSleep);
}

TEST_F(ProductionUnit, MissingRunningConfirmationRetriesThenFaultsAndAckRestarts) {
  struct TCase {
    int8_t RetryMax;
    int RunPulses;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.RetryMax);
    TResourceRig rig;
    auto* up = dynamic_cast<TNodRessUP*>(rig.AddResource("U", nullptr, ClassTNodRessUP));
    TNod* ret = rig.Add(ClassTNodVarBoolean, "Ret", &rig.Root());
    TNod* ack = rig.Add(ClassTNodVarBoolean, "Ack", &rig.Root());
    SetAsText(*static_cast<TNodPropIOIn*>(up->ChildById(kUPReturn))->Link(), ret->GetPath());
    SetAsText(*static_cast<TNodPropIOIn*>(up->ChildById(kUPAck))->Link(), ack->GetPath());
    SetChildSmall(*up, kUPRetryMax, c.RetryMax);
    SetChildLong(*up, kUPReturnRun, 5);
    up->Cmd()->WorkFor(3600, kUPModeStop);
    int pulses = 0;
    bool was_on = false;
    for (int s = 0; s < 200 && up->StepState() != kUPStateFaultWaitAck; ++s) {
      rig.RunSeconds(1);
      pulses += up->RunOut() && !was_on ? 1 : 0;
      was_on = up->RunOut();
    }
    ASSERT_EQ(up->StepState(), kUPStateFaultWaitAck);
    EXPECT_EQ(pulses, c.RunPulses);
    EXPECT_EQ(up->FaultKind(), kUPFaultDiscordance);
    EXPECT_TRUE(up->Fault());
    EXPECT_NE(up->GetStateText().find("Discordance : Attente du retour de marche du moteur"),
              std::string::npos)
        << up->GetStateText();
    SetAsBoolean(*ack, true);
    rig.RunSeconds(3);
    EXPECT_FALSE(up->Fault());
    EXPECT_EQ(up->FaultKind(), kUPFaultNone);
    EXPECT_GE(up->StepState(), kUPStatePreheat);
  }
}

TEST_F(ProductionUnit, AReturnOnWhileStoppedIsADiscordanceWithAStopPulseAndAckNeedsAbortOff) {
  TNod* ret = LinkInput(kUPReturn, "Ret");
  TNod* abort = LinkInput(kUPAbort, "Abort");
  TNod* ack = LinkInput(kUPAck, "Ack");
  ASSERT_GE(RunUntil(kUPStateStopped), 0);
  SetAsBoolean(*ret, true);
  int stop_seconds = 0;
  for (int s = 0; s < 30 && up_->StepState() != kUPStateFaultWaitAck; ++s) {
    rig_.RunSeconds(1);
    stop_seconds += up_->StopOut() ? 1 : 0;
  }
  EXPECT_EQ(up_->StepState(), kUPStateFaultWaitAck);
  EXPECT_EQ(up_->FaultState(), kUPStateStopped);
  EXPECT_EQ(stop_seconds, kUPPulseSeconds);
  // An acknowledgement while Abort is on is lost.
  SetAsBoolean(*ret, false);
  SetAsBoolean(*abort, true);
  SetAsBoolean(*ack, true);
  rig_.RunSeconds(3);
  EXPECT_EQ(up_->StepState(), kUPStateFaultWaitAck);
  SetAsBoolean(*abort, false);
  rig_.RunSeconds(3);
  EXPECT_EQ(up_->StepState(), kUPStateFaultWaitAck);
  // Given again once Abort is off, it restarts the unit from the initialisation.
  SetAsBoolean(*ack, false);
  SetAsBoolean(*ack, true);
  rig_.RunSeconds(3);
  EXPECT_FALSE(up_->Fault());
  EXPECT_EQ(up_->StepState(), kUPStateStopped);
}

TEST_F(ProductionUnit, PowerSetPointIsLimitedByTheCapacityAndCapacityZeroDividesNothing) {
  struct TCase {
    double Capacity, Wanted, Instant, PowerSP, Ratio;
  } cases[] = {
      {10, 12, 5, 10, 50},
      {10, -3, 2.5, 0, 25},
      {0, 12, 5, 0, 0},
      {20, 12, 30, 12, 150},
  };
  for (const TCase& c : cases) {
    SetChildDouble(*up_, kUPPowerCapacity, c.Capacity);
    TZODValue v;
    ValueFromDouble(v, c.Wanted);
    up_->ChildById(kUPPowerWanted)->SetValue(v);
    ValueFromDouble(v, c.Instant);
    up_->ChildById(kUPInstantPower)->SetValue(v);
    rig_.RunSeconds(0.2);
    EXPECT_DOUBLE_EQ(up_->PowerSP(), c.PowerSP) << c.Capacity;
    EXPECT_DOUBLE_EQ(up_->PerfRatio(), c.Ratio) << c.Capacity;
  }
}

TEST_F(ProductionUnit, ARestartNeverResumesWork) {
  ASSERT_GE(RunUntil(kUPStateStopped), 0);
  WorkForAnHour();
  ASSERT_GE(RunUntil(kUPStateRunning), 0);
  rig_.RunSeconds(20);
  const int32_t total = up_->TotalRunTime();
  ASSERT_GE(total, 19);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  auto* up = dynamic_cast<TNodRessUP*>(rig_.Registry().FindChildByName("Unit"));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Cmd()->CurrentMode(), kUPModeSleep);
  EXPECT_EQ(up->Cmd()->Sequence().Count(), 1);
  EXPECT_EQ(up->TotalRunTime(), total) << "the total survives the restart";
  rig_.RunSeconds(12);
  // Not linked, the engine counts as running at start: it is given a stop pulse.
  EXPECT_TRUE(up->StopOut() || up->StepState() >= kUPStateStopPulse);
  EXPECT_FALSE(up->RunOut());
}

TEST_F(ProductionUnit, TheRecordStoreIsOfClassNineteenAndRecordsChanges) {
  SetChildBoolean(*up_, kRessZCAEnabled, true);
  auto* store = dynamic_cast<TNodZCA*>(up_->ChildById(kRessZCA));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->RecordClass(), 19);
  EXPECT_EQ(store->Capacity(), 50);
  ASSERT_GE(RunUntil(kUPStateStopped), 0);
  rig_.RunSeconds(2);
  EXPECT_GT(store->TopCount(), 0);
  TZODValue v;
  int32_t code = 0;
  ASSERT_TRUE(up_->GetZCAInputValue("RunID", v, code));
  EXPECT_EQ(ValueAsLong(v), kUPStateStopped);
  ASSERT_TRUE(up_->GetZCAInputValue("Return", v, code));
  EXPECT_FALSE(ValueAsBool(v));  // the simulated return after the stop pulse
  EXPECT_FALSE(up_->GetZCAInputValue("Nothing", v, code));
  EXPECT_EQ(code, 2);
}

// A linked Unavailable decides the availability, also when the unit starts with the input already on.
TEST_F(ProductionUnit, ALinkedUnavailableDecidesTheAvailabilityFromTheStart) {
  TNod* off = LinkInput(kUPUnavailable, "Off");
  TZODValue v;
  ValueFromBool(v, true);
  ASSERT_TRUE(off->SetValue(v));
  rig_.RunSeconds(1);
  EXPECT_FALSE(up_->Available());
  // Saved as available although the input is on: the restarted unit reads the input.
  SetChildBoolean(*up_, kUPAvailability, true);
  ASSERT_TRUE(up_->Available());
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  up_ = dynamic_cast<TNodRessUP*>(rig_.Registry().FindChildByName("Unit"));
  ASSERT_NE(up_, nullptr);
  // Unavailable from its boot on: it never initialises.
  EXPECT_EQ(Walk(kUPStateUnavailable, 30), (std::vector<int>{kUPStateBoot, kUPStateUnavailable}));
  EXPECT_FALSE(up_->Available());
  // The input off: available again, and the unit comes back to its stopped state.
  off = rig_.Root().FindChildByName("Off");
  ASSERT_NE(off, nullptr);
  ValueFromBool(v, false);
  ASSERT_TRUE(off->SetValue(v));
  rig_.RunSeconds(1);
  EXPECT_TRUE(up_->Available());
  EXPECT_GE(RunUntil(kUPStateStopped, 60), 0) << int{up_->StepState()};
}

// The store's settings tab names the fields whose change makes a reading and the two reading kinds, also
// for a store read back from the saved tree.
TEST_F(ProductionUnit, TheStoreTabNamesTheAutomaticReadingFields) {
  SetChildBoolean(*up_, kRessZCAEnabled, true);
  const char* const shown[] = {"Relevé automatique sur changement des données",
                               "RunID, Return, Ready, Abort, Warning, Coupling, Run, Stop, CanPreheat",
                               "Relevé périodique pendant la production"};
  for (int round = 0; round < 2; ++round) {
    {
      webtest::TWebClient client(&rig_.Root());
      const std::string page = AsRead(client.Get(GetUrlPath(up_) + "-14", 3).Body);
      for (const char* text : shown)
        EXPECT_NE(page.find(Utf8ToAnsi(text)), std::string::npos) << round << text;
    }
    // The client is gone before the tree it served is replaced.
    TZOD stream;
    ASSERT_TRUE(rig_.Save(stream));
    ASSERT_TRUE(rig_.Reload(stream));
    up_ = dynamic_cast<TNodRessUP*>(rig_.Registry().FindChildByName("Unit"));
    ASSERT_NE(up_, nullptr);
    ASSERT_NE(up_->ChildById(kRessZCA), nullptr);
  }
}

// ---- the popups, posted over HTTP

class ProductionUnitPages : public ProductionUnit {
 protected:
  void SetUp() override {
    ProductionUnit::SetUp();
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    ASSERT_GE(RunUntil(kUPStateStopped), 0);
    url_ = GetUrlPath(up_);
  }
  void TearDown() override { client_.reset(); }
  std::unique_ptr<webtest::TWebClient> client_;
  std::string url_;
};

TEST_F(ProductionUnitPages, WorkForSixtySecondsTakesTheMinimumRunningTime) {
  const std::string form = AsRead(client_->Get(url_ + "-1044", 3).Body);
  EXPECT_NE(form.find("Quelle commande souhaitez-vous faire?"), std::string::npos) << form;
  EXPECT_NE(form.find("(Minimum: 900 s)"), std::string::npos) << form;
  EXPECT_NE(form.find("disabled"), std::string::npos);  // no planned entry 2
  const int32_t now = NowUtc();
  const std::string done =
      client_->Post(url_ + "-1044", "C_00020002=True&C_00020003=60&C_00020004=true&BP_1=", 3).Body;
  EXPECT_NE(done.find("ZEL.H.reload(parent);"), std::string::npos) << done;
  EXPECT_EQ(up_->PopupWorkDuration(), 900);
  const TUPSequence& seq = up_->Cmd()->Sequence();
  ASSERT_EQ(seq.Count(), 2);
  EXPECT_EQ(seq.Entry(1).Mode, kUPModeWork);
  EXPECT_EQ(seq.Entry(2).Mode, kUPModeSleep);
  EXPECT_EQ(static_cast<int32_t>(seq.Entry(2).Time), static_cast<int32_t>(seq.Entry(1).Time) + 900);
  EXPECT_LE(std::abs(static_cast<int32_t>(seq.Entry(1).Time) - now), 1);
}

TEST_F(ProductionUnitPages, ForgedAndUnavailablePostsChangeNothing) {
  const std::string before = up_->Cmd()->ToText();
  EXPECT_NE(AsRead(client_->Get(url_ + "-11", 3).Body).find(Utf8ToAnsi("Commande immédiate")),
            std::string::npos);
  // Not definitive without an entry 2: nothing to work until.
  client_->Post(url_ + "-1044", "C_00020002=false&BP_1=", 3);
  EXPECT_EQ(up_->Cmd()->ToText(), before);
  // A user who may not change the resource.
  client_->Post(url_ + "-1044", "C_00020002=True&BP_1=", 1);
  EXPECT_EQ(up_->Cmd()->ToText(), before);
  EXPECT_EQ(client_->Get(url_ + "-1044", 1).Body.find("Quelle commande"), std::string::npos);
  // Unavailable: no command buttons and an OK changes nothing.
  SetChildBoolean(*up_, kUPAvailability, false);
  rig_.RunSeconds(2);
  ASSERT_EQ(up_->StepState(), kUPStateUnavailable);
  EXPECT_EQ(AsRead(client_->Get(url_ + "-11", 3).Body).find(Utf8ToAnsi("Commande immédiate")),
            std::string::npos);
  client_->Post(url_ + "-1044", "C_00020002=True&BP_1=", 3);
  EXPECT_EQ(up_->Cmd()->ToText(), before);
  // The acknowledge action outside -50.
  client_->Post(url_ + "-11", "BP_2=", 3);
  EXPECT_FALSE(up_->AckPending());
}

TEST_F(ProductionUnitPages, ThePowerUnitFollowsTheSelectorUntilTheDataCenterKnowsTheUnit) {
  SetChildBoolean(*up_, kRessZCAEnabled, true);
  auto* store = dynamic_cast<TNodZCA*>(up_->ChildById(kRessZCA));
  ASSERT_NE(store, nullptr);
  struct TCase {
    const char* Posted;
    uint32_t Key;
  } cases[] = {{"135", 135}, {"138", 135}, {"x", 135}, {"137", 137}};
  for (const TCase& c : cases) {
    client_->Post(url_ + "-13", std::string("C_00010001=") + c.Posted, 3);
    EXPECT_EQ(up_->PowerUnitKey(), c.Key) << c.Posted;
    for (int32_t id : {kUPPowerWanted, kUPInstantPower, kUPPowerSP})
      EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(up_->ChildById(id)->Unit())).Key, c.Key) << id;
    EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(store->FieldList()[8].UnitCode)).Key, c.Key);
    EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(store->FieldList()[13].UnitCode)).Key, c.Key);
  }
  EXPECT_NE(client_->Get(url_ + "-13", 3).Body.find("name=\"C_00010001\""), std::string::npos);
  // With the planned-command companion the unit is text and a post changes nothing.
  SetChildLong(*up_, kRessPTClass, 726);
  ASSERT_NE(up_->PTCompanion(), nullptr);
  EXPECT_EQ(client_->Get(url_ + "-13", 3).Body.find("name=\"C_00010001\""), std::string::npos);
  client_->Post(url_ + "-13", "C_00010001=134", 3);
  EXPECT_EQ(up_->PowerUnitKey(), 137u);
}

}  // namespace production_unit_test
