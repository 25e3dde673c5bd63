/*
 * Drives a resource kind that only reports the raw state it is told, and checks what the common
 * cycle makes of it: the delayed witness, the status, the journal events and the time stamps. The
 * main test is a table of settings and timed steps; for each case it builds a new rig, runs the
 * clock to each step, applies or checks it, and compares the journal at the end. Steps must be
 * listed in time order, as the clock only moves forward. Two further tests cover when the cycles
 * run and the stamp taken from the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/values.h"
#include "resources/resource.h"
#include "testing/resources.h"
#include "tree/attributes/alarm_zones.h"

namespace {

// A kind whose processing reports the raw state the test puts in Raw, and counts its cycles.
class TProbeRess : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void Process() override {
    ++Cycles;
    // With Drive off the raw state is left alone, so a state set between two cycles is still there
    // when the next one takes it over.
    if (Drive) SetRawState(Raw);
  }
  std::string GetStateText() override { return Witness() ? "On" : "Off"; }
  bool Drive = false;
  bool Raw = false;
  int Cycles = 0;
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TProbeRess, TNodRess, NodInfoDefault(kKindBoolean, 62));

namespace {

// One step of a scenario, applied when the uptime reaches At seconds:
//   'p' the kind's processing reports Arg   'r' SetRawState(Arg) between cycles   't' SetRawStateAt(1, Arg)
//   'a' Acknowledge   'e' enable Arg   'f' SetFault(Arg)   'z' zone in service Arg
//   'W' expect Witness == Arg   'S' expect StatusID == Arg   'L' expect LastOnTime == Arg
struct TStep {
  double At;
  char Op;
  // Wide enough for each meaning it has: a flag, a status number or a time stamp.
  int64_t Arg;
};

struct TCycleCase {
  const char* Name;
  // In seconds: how long the raw state must hold before the witness goes on, the same for going
  // off, and the anti-chatter time.
  int32_t Up, Down, Interf;
  bool Alarm;
  // Jrnl goes from 0, which records nothing, to 5, which records and diffuses both changes.
  // JrnlZone makes recording depend on the zone's state: 1 needs it in service, 2 out of service.
  int Jrnl, JrnlZone;
  bool WHZone;
  std::vector<TStep> Steps;
  // The journal events written, in order: the kind, "+" when diffused (e.g. "2+ 3").
  const char* Events;
};

constexpr int64_t kStamp = 800000100;  // a change time given with SetRawStateAt

// Cycles come every 100 ms, so a change at 4.0 is checked just after, at 4.11 or 4.2, and a delay
// is checked on both sides: 5 s from 4.0 gives off at 8.5 and on at 9.2. In the anti-chatter case
// the witness comes on again at 20, within 60 s of its first appearance at 4, so the raw state
// that drops at 30 only gets through at 80: still on at 79.5, off at 80.5.
const TCycleCase Cases[] = {
    {"no delay: a raw change by Process is taken over in the same cycle",
     0,
     0,
     0,
     false,
     3,
     0,
     false,
     {{4.0, 'p', 1}, {4.11, 'W', 1}, {5.0, 'p', 0}, {5.11, 'W', 0}},
     "2 3"},
    {"no delay: a raw change between cycles is taken at the next cycle",
     0,
     0,
     0,
     false,
     3,
     0,
     false,
     {{4.0, 'r', 1}, {4.0, 'W', 0}, {4.11, 'W', 1}},
     "2"},
    {"up delay 5 s: a 3 s pulse never reaches the witness",
     5,
     0,
     0,
     false,
     3,
     0,
     false,
     {{4.0, 'r', 1}, {7.0, 'r', 0}, {15.0, 'W', 0}},
     ""},
    {"up delay 5 s: a raw state held 5 s does, stamped with the given time",
     5,
     0,
     0,
     false,
     3,
     0,
     false,
     {{4.0, 't', kStamp}, {8.5, 'W', 0}, {9.2, 'W', 1}, {9.2, 'L', kStamp}},
     "2"},
    {"down delay 2 s delays the disappearance",
     0,
     2,
     0,
     false,
     3,
     0,
     false,
     {{4.0, 'r', 1}, {5.0, 'r', 0}, {6.5, 'W', 1}, {7.2, 'W', 0}},
     "2 3"},
    {"WAlarm clear: appearance sets WAck, status stays 0",
     0,
     0,
     0,
     false,
     0,
     0,
     false,
     {{4.0, 'S', 0}, {4.0, 'r', 1}, {4.2, 'W', 1}, {4.2, 'S', 0}},
     ""},
    {"WAlarm: appearance 1, acknowledgement 2, disappearance 0",
     0,
     0,
     0,
     true,
     0,
     0,
     false,
     {{4.0, 'r', 1}, {4.2, 'S', 1}, {4.5, 'a', 0}, {4.5, 'S', 2}, {5.0, 'r', 0}, {5.2, 'S', 0}},
     ""},
    {"WAlarm: disappearance before acknowledgement 3, then acknowledged 0",
     0,
     0,
     0,
     true,
     0,
     0,
     false,
     {{4.0, 'r', 1}, {5.0, 'r', 0}, {5.2, 'S', 3}, {5.5, 'a', 0}, {5.5, 'S', 0}},
     ""},
    {"disabled: status 4 and the cycle stops; enabled again it runs",
     0,
     0,
     0,
     true,
     3,
     0,
     false,
     {{4.0, 'e', 0},
      {4.0, 'S', 4},
      {4.0, 'r', 1},
      {6.0, 'W', 0},
      {6.0, 'e', 1},
      {6.2, 'W', 1},
      {6.2, 'S', 1}},
     "2"},
    {"fault in service: 5 whatever the witness",
     0,
     0,
     0,
     true,
     0,
     0,
     false,
     {{4.0, 'f', 1}, {4.0, 'S', 5}, {4.0, 'r', 1}, {4.2, 'S', 5}, {4.5, 'f', 0}, {4.5, 'S', 1}},
     ""},
    {"Jrnl 1: only the appearance, as kind 1",
     0,
     0,
     0,
     false,
     1,
     0,
     false,
     {{4.0, 'r', 1}, {5.0, 'r', 0}, {5.2, 'W', 0}},
     "1"},
    {"Jrnl 2: the appearance as kind 1, diffused",
     0,
     0,
     0,
     false,
     2,
     0,
     false,
     {{4.0, 'r', 1}, {5.0, 'r', 0}},
     "1+"},
    {"Jrnl 4: the appearance is diffused, the disappearance is not",
     0,
     0,
     0,
     false,
     4,
     0,
     false,
     {{4.0, 'r', 1}, {5.0, 'r', 0}},
     "2+ 3"},
    {"Jrnl 5: both diffused", 0, 0, 0, false, 5, 0, false, {{4.0, 'r', 1}, {5.0, 'r', 0}}, "2+ 3+"},
    {"JrnlZone 2 with the zone in service: nothing recorded, the witness still changes",
     0,
     0,
     0,
     false,
     3,
     2,
     false,
     {{4.0, 'r', 1}, {4.2, 'W', 1}},
     ""},
    {"JrnlZone 1 with the zone out of service: nothing; back in service: recorded",
     0,
     0,
     0,
     false,
     3,
     1,
     false,
     {{4.0, 'z', 0}, {4.0, 'r', 1}, {4.2, 'W', 1}, {5.0, 'z', 1}, {5.0, 'r', 0}},
     "3"},
    {"WHZone with the zone out of service: frozen until the zone returns",
     0,
     0,
     0,
     true,
     3,
     0,
     true,
     {{4.0, 'z', 0},
      {4.0, 'r', 1},
      {6.0, 'W', 0},
      {6.0, 'S', 0},
      {7.0, 'z', 1},
      {7.2, 'W', 1},
      {7.2, 'S', 1}},
     "2"},
    {"anti-chatter 60 s: on, off, on within a minute holds the next disappearance until 60 s after",
     0,
     0,
     60,
     false,
     3,
     0,
     false,
     {{4.0, 'r', 1},
      {10.0, 'r', 0},
      {10.2, 'W', 0},
      {20.0, 'r', 1},
      {20.2, 'W', 1},
      {30.0, 'r', 0},
      {79.5, 'W', 1},
      {80.5, 'W', 0}},
     "2 3 2 3"},
    {"during the first 3 s no witness changes",
     0,
     0,
     0,
     false,
     3,
     0,
     false,
     {{0.5, 'r', 1}, {2.9, 'W', 0}, {3.2, 'W', 1}},
     "2"},
};

std::string EventText(const std::vector<TJrnlEvent>& events) {
  std::string text;
  for (const TJrnlEvent& e : events) {
    if (!text.empty()) text += " ";
    text += std::to_string(e.Kind);
    // Any non-zero diffusion counts as diffused. With no events the text stays empty, which is
    // what a case with empty Events expects.
    if (e.Diffusion != 0) text += "+";
  }
  return text;
}

class ResourceCycleTest : public ::testing::Test {
 protected:
  TResourceRig rig_;
};

TEST_F(ResourceCycleTest, WitnessStatusAndJournalFollowTheTable) {
  for (const TCycleCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    // A rig for each case puts the uptime back to zero and starts with an empty journal, so no
    // case sees what another left.
    TResourceRig rig;
    TNod* zones = rig.Add(ClassTNodFolderAttribZone, "Zones", &rig.Root());
    auto* zone = static_cast<TNodAttribZone*>(rig.Add(ClassTNodAttribZone, "Z1", zones));
    ASSERT_NE(zone, nullptr);
    auto* r = static_cast<TProbeRess*>(rig.AddResource("Probe", nullptr, ClassTProbeRess));
    ASSERT_NE(r, nullptr);
    // The settings go in before any time has run, and so before the first cycle at 3 s.
    SetChildLong(*r, kRessWUpDelay, c.Up);
    SetChildLong(*r, kRessWDownDelay, c.Down);
    SetChildLong(*r, kRessWInterfDelay, c.Interf);
    SetChildBoolean(*r, kRessWAlarm, c.Alarm);
    SetChildSmall(*r, kRessJrnl, static_cast<int8_t>(c.Jrnl));
    SetChildSmall(*r, kRessJrnlZone, static_cast<int8_t>(c.JrnlZone));
    SetChildBoolean(*r, kRessWHZone, c.WHZone);
    // The zone is linked by its path and must therefore exist first; the assertion below stops the
    // test if the link did not resolve.
    SetAsText(*r->ChildById(kRessZone), zone->GetPath());
    ASSERT_EQ(r->GetZone(), zone);
    for (const TStep& s : c.Steps) {
      // The half rounds to the nearest millisecond, since 4.11 x 1000 may come out just under 4110
      // and would be cut to 4109.
      int64_t at = static_cast<int64_t>(s.At * 1000 + 0.5);
      // Steps with the same time run back to back with no cycle between them, which is how a case
      // checks that a raw change has not yet reached the witness.
      if (at > rig.UptimeMs()) rig.RunMs(at - rig.UptimeMs());
      std::string where = std::string(1, s.Op) + " at " + std::to_string(s.At);
      switch (s.Op) {
        case 'p':
          // Stays in force at every later cycle, until an 'r' or 't' step switches Drive off.
          r->Drive = true;
          r->Raw = s.Arg != 0;
          break;
        case 'r':
          // Switched off first, or the next Process would put the old Raw back over the state set
          // here.
          r->Drive = false;
          r->SetRawState(s.Arg != 0);
          break;
        case 't':
          r->Drive = false;
          // This step can only switch the state on; its argument is the change time.
          r->SetRawStateAt(true, static_cast<uint32_t>(s.Arg));
          break;
        case 'a':
          r->Acknowledge();
          break;
        case 'e':
          // Writing the resource node's own value enables or disables it; the zone is switched the
          // same way below.
          SetAsBoolean(*r, s.Arg != 0);
          break;
        case 'f':
          r->SetFault(s.Arg != 0);
          break;
        case 'z':
          SetAsBoolean(*zone, s.Arg != 0);
          break;
        case 'W':
          EXPECT_EQ(r->Witness(), s.Arg != 0) << where;
          break;
        case 'S':
          EXPECT_EQ(r->StatusID(), s.Arg) << where;
          // The status is also published as a child value, which must agree with the method at the
          // same moment.
          EXPECT_EQ(GetChildDouble(*r, kRessStatusID), static_cast<double>(s.Arg)) << where;
          break;
        case 'L':
          EXPECT_EQ(r->LastOnTime(), static_cast<uint32_t>(s.Arg)) << where;
          break;
        default:
          // A mistyped letter ends the whole test, not just the case, so it cannot pass unnoticed
          // as a step that does nothing.
          FAIL() << "unknown step " << s.Op;
      }
    }
    // Some cases end with a change of the raw state, and its event is only written by a cycle
    // still to come.
    rig.RunMs(500);
    EXPECT_EQ(EventText(rig.Events()), c.Events);
  }
}

TEST_F(ResourceCycleTest, NothingRunsBeforeThreeSecondsThenOneCycleEvery100Ms) {
  auto* r = static_cast<TProbeRess*>(rig_.AddResource("Probe", nullptr, ClassTProbeRess));
  ASSERT_NE(r, nullptr);
  rig_.RunMs(2990);
  // Ten milliseconds short of the start; the next run lands exactly on 3000 ms, where the first
  // cycle falls.
  EXPECT_EQ(r->Cycles, 0);
  rig_.RunMs(10);
  EXPECT_EQ(r->Cycles, 1);
  rig_.RunMs(1000);
  // The first cycle and ten more in the second that follows; ten further seconds add 100, which
  // gives 111.
  EXPECT_EQ(r->Cycles, 11);
  rig_.RunSeconds(10);
  EXPECT_EQ(r->Cycles, 111);
}

TEST_F(ResourceCycleTest, TakeOverWithoutAStampUsesTheClockAndLatches) {
  TNodRess* r = rig_.AddResource("R1");
  rig_.RunSeconds(4);
  r->SetRawState(true);
  rig_.RunMs(100);
  EXPECT_TRUE(r->Witness());
  // No time was given with the change, so the witness is stamped from the clock, and the raw
  // change time stays 0.
  EXPECT_EQ(r->LastOnTime(), static_cast<uint32_t>(NowUtc()));
  EXPECT_EQ(r->RawChangeTime(), 0u);
  EXPECT_TRUE(r->IsResourceActive());
  EXPECT_TRUE(r->TakeLatchedFlag());
  // Taking the flag clears it, so one appearance is reported once.
  EXPECT_FALSE(r->TakeLatchedFlag());
}

}  // namespace
