// The root and its scheduler pass, driven by the manual clock: one pass per simulated 10 ms tick.
#include "nodes/root.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/allocations.h"
#include "testing/clock_fixture.h"
#include "testing/tree.h"

namespace {

// A node that registers as cyclic when it starts and records the monotonic time of each of its runs.
// With a period it re-arms its cycle timer in every run; a callback lets a test act from inside a run.
class TRunner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    // The time is recorded before OnRun is called, so a callback that moves the clock or throws
    // still leaves its own run in Runs with the time at which it began.
    TNodFolder::HandleStage(stage);
    if (stage == kNodStageStart && Cyclic) SetCyclic(true);
    if (stage == kNodStageRun) {
      Runs.push_back(CurrentClockSource().ReadMonotonicMs());
      // The timer is armed before the callback, so time that OnRun adds to the clock counts
      // towards the period.
      if (Period > 0) SetCyclePeriod(*this, Period);
      if (OnRun) OnRun(*this);
    }
    // Names are appended at the free stage, which makes the list show the order in which nodes go.
    if (stage == kNodStageFree && Freed != nullptr) Freed->push_back(GetName());
  }
  // Read only in the start stage. Clearing it after the node has started changes nothing; from
  // then on SetCyclic must be called.
  bool Cyclic = true;
  // In milliseconds; 0 arms no timer, and the node then runs in every pass.
  uint16_t Period = 0;
  std::vector<int64_t> Runs;
  std::function<void(TRunner&)> OnRun;
  // Not owned. The vector must outlive the node, because the free stage still writes to it;
  // nullptr turns the recording off.
  std::vector<std::string>* Freed = nullptr;
};
ORVO_NOD_CLASS_DEFINE(TRunner, TNodFolder, NodInfoDefault(0, 0));

class TRootTest : public ManualClockTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the root is created, since a new root already takes its
    // LocalTime from the clock. TearDown goes the other way round.
    ManualClockTest::SetUp();
    root_ = CreateNodRoot();
    ASSERT_NE(root_, nullptr);
  }
  void TearDown() override {
    // A test that destroys the root itself must set root_ to nullptr, or the root would be
    // destroyed twice here.
    if (root_ != nullptr) root_->Destroy();
    ManualClockTest::TearDown();
  }
  // Without a parent the node goes directly under the root. Period and Freed are set after Create
  // but before the node is started, so a test may still change them, or Cyclic, until the next
  // pass or start stage.
  TRunner* Add(const char* name, TNod* parent = nullptr, uint16_t period = 0) {
    auto* node = static_cast<TRunner*>(TNod::Create(ClassTRunner, name, parent != nullptr ? parent : root_));
    node->Period = period;
    node->Freed = &freed_;
    return node;
  }
  // One main-loop tick: the clock moves on by 10 ms, then one scheduler pass.
  void Pass() {
    // The clock moves first, so the first pass of a test sees 10 ms and the second 20 ms.
    Tick(10);
    root_->RunCycle();
  }

  TNodRoot* root_ = nullptr;
  std::vector<std::string> freed_;
};

TEST_F(TRootTest, ANewRootIsNamedColonAndCountsItself) {
  EXPECT_EQ(root_->GetName(), ":");
  EXPECT_EQ(root_->GetClassId(), 1u);
  EXPECT_EQ(root_->Root(), root_);
  EXPECT_EQ(root_->Tree(), root_);
  // The root is included in the count: 1 alone, 3 with A and B, and 1 again once A has taken B
  // with it.
  EXPECT_EQ(root_->LiveNodeCount, 1u);
  EXPECT_EQ(root_->NextSerial, 1);
  EXPECT_EQ(root_->CyclicCount(), 0u);
  EXPECT_EQ(root_->LocalTime, static_cast<uint32_t>(NowLocal()));
  TNod* a = Add("A");
  Add("B", a);
  EXPECT_EQ(root_->LiveNodeCount, 3u);
  // Destroying A frees two nodes, and the change counter goes up once for each of them.
  const uint32_t changes = root_->TreeChangeCount;
  a->Destroy();
  EXPECT_EQ(root_->LiveNodeCount, 1u);
  EXPECT_EQ(root_->TreeChangeCount, changes + 2);
}

TEST_F(TRootTest, TheFirstPassOnlyStartsTheTreeAndTheSecondRunsIt) {
  TRunner* a = Add("A");
  TRunner* b = Add("B", a);
  EXPECT_EQ(a->State(), kNodStateCreated);
  Pass();
  EXPECT_TRUE(root_->Started());
  EXPECT_EQ(a->State(), kNodStateRunning);
  EXPECT_EQ(b->State(), kNodStateRunning);
  // Both nodes entered the task list from their start stage during this pass, yet neither is run
  // before the next one.
  EXPECT_EQ(root_->CyclicCount(), 2u);
  EXPECT_TRUE(a->Runs.empty());
  EXPECT_TRUE(b->Runs.empty());
  Pass();
  EXPECT_EQ(a->Runs.size(), 1u);
  EXPECT_EQ(b->Runs.size(), 1u);
}

TEST_F(TRootTest, NodesKeepTheirPeriodsOverASimulatedMinute) {
  struct Case {
    const char* Name;
    uint16_t Period;
    int64_t Spacing;  // expected ms between runs
  };
  // A period of 0 means every pass, here 10 ms. The last row asks for 45,000 ms and gets 40,000,
  // the longest delay a cycle timer takes.
  const Case cases[] = {{"Every", 0, 10},
                        {"Fast", 30, 30},
                        {"Tenth", 100, 100},
                        {"Second", 1000, 1000},
                        {"Long", 45000, 40000}};
  std::vector<TRunner*> nodes;
  for (const Case& c : cases) nodes.push_back(Add(c.Name, nullptr, c.Period));
  TRunner* idle = Add("Idle");
  // This takes effect because the node is not started before the first pass.
  idle->Cyclic = false;
  for (int i = 0; i < 6000; ++i) Pass();  // one minute of 10 ms ticks

  for (size_t k = 0; k < nodes.size(); ++k) {
    SCOPED_TRACE(cases[k].Name);
    const std::vector<int64_t>& runs = nodes[k]->Runs;
    // Fewer than two runs would leave the spacing loop below with nothing to check.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front(), 20) << "first run in the second pass";
    for (size_t i = 1; i < runs.size(); ++i) ASSERT_EQ(runs[i] - runs[i - 1], cases[k].Spacing) << i;
    // Runs fall between 20 ms and 60,000 ms, both included. Period 30 gives 59980 / 30 + 1 = 2000
    // runs, and the 40,000 ms spacing gives 1 + 1 = 2.
    EXPECT_EQ(static_cast<int64_t>(runs.size()), (60000 - 20) / cases[k].Spacing + 1);
    // Run counts were cleared by the statistics reset of the second pass.
    EXPECT_EQ(nodes[k]->RunCount, runs.size() - 1);
  }
  EXPECT_TRUE(idle->Runs.empty());
  // 1000 passes per 10-second window: mean spacing 10 ms; the clock does not move inside a pass.
  EXPECT_EQ(root_->MeanSpacingMs(), 10);
  EXPECT_EQ(root_->ShortestPassMs(), 0);
  EXPECT_EQ(root_->LongestPassMs(), 0);
}

TEST_F(TRootTest, PassTimesFollowTheClockAndAResetStartsThemAgain) {
  TRunner* slow = Add("Slow");
  Pass();
  Pass();
  // Advancing the clock from inside the run is what gives the pass a length: it starts and ends 25
  // ms apart.
  slow->OnRun = [this](TRunner&) { source_.AdvanceMs(25); };
  Pass();
  EXPECT_EQ(root_->LastPassMs(), 25);
  EXPECT_EQ(root_->LongestPassMs(), 25);
  slow->OnRun = nullptr;
  Pass();
  EXPECT_EQ(root_->LastPassMs(), 0);
  EXPECT_EQ(root_->ShortestPassMs(), 0);
  EXPECT_EQ(root_->LongestPassMs(), 25);
  EXPECT_GT(slow->RunCount, 0u);

  // The request is carried out by the next pass after its nodes have run. Slow runs in that pass,
  // and its RunCount still reads 0 afterwards.
  root_->RequestStatsReset();
  Pass();
  EXPECT_EQ(slow->RunCount, 0u);
  EXPECT_EQ(slow->LongestRun, 0u);
  // The minimum starts again from a high value, so that the first measured pass can lower it; the
  // next pass brings it to 0.
  EXPECT_EQ(root_->ShortestPassMs(), 10000);
  EXPECT_EQ(root_->LongestPassMs(), 0);
  EXPECT_EQ(root_->PassCount(), 0);
  EXPECT_EQ(root_->MeanSpacingMs(), 0);
  Pass();
  EXPECT_EQ(slow->RunCount, 1u);
  EXPECT_EQ(root_->PassCount(), 1);
  EXPECT_EQ(root_->ShortestPassMs(), 0);
}

// A pass visits only the entries that were in the list when it began. InList already has an entry
// behind Marker, so this pass reaches it after the mark is set. Outside has none; FreeLater
// appends one, which has to wait for the next pass.
TEST_F(TRootTest, FreeLaterFreesOnTheNextPassOrWhenThePassReachesTheEntry) {
  TRunner* marker = Add("Marker");
  TRunner* later_in_list = Add("InList");
  TRunner* outside = Add("Outside");
  outside->Cyclic = false;
  Pass();
  Pass();
  marker->OnRun = [&](TRunner& self) {
    later_in_list->FreeLater(true);
    outside->FreeLater(true);
    // The callback must act only once, because InList no longer exists when the next pass runs
    // Marker.
    self.OnRun = nullptr;
  };
  Pass();  // pass k
  EXPECT_EQ(freed_, std::vector<std::string>{"InList"}) << "an entry later in the list goes in the same pass";
  EXPECT_EQ(root_->FindChildByName("Outside"), outside) << "appended beyond the snapshot of pass k";
  // Three slots: Marker, the emptied slot of InList, and the entry appended for Outside.
  EXPECT_EQ(root_->CyclicCount(), 3u);
  Pass();  // pass k + 1
  EXPECT_EQ(freed_, (std::vector<std::string>{"InList", "Outside"}));
  EXPECT_EQ(root_->FindChildByName("Outside"), nullptr);
  // The root and Marker are left.
  EXPECT_EQ(root_->LiveNodeCount, 2u);
  // Marker was started in the first pass and has run in each of the three since.
  EXPECT_EQ(marker->Runs.size(), 3u);

  // FreeLater(false) takes the mark back.
  TRunner* kept = Add("Kept");
  kept->FreeLater(true);
  kept->FreeLater(false);
  Pass();
  EXPECT_EQ(root_->FindChildByName("Kept"), kept);
}

// Moving entries during a pass could make it skip a node or visit one twice. A removed entry is
// therefore only emptied, and the list closes up later, when the statistics window ends.
TEST_F(TRootTest, FreedEntriesAreEmptiedInPlaceAndPackedAtTheEndOfTheWindow) {
  std::vector<TRunner*> nodes;
  for (int i = 0; i < 6; ++i) nodes.push_back(Add(("N" + std::to_string(i)).c_str()));
  Pass();
  Pass();
  nodes[1]->Destroy();
  nodes[3]->SetCyclic(false);
  // Two of the six entries are already empty, but the count is of slots and stays until the
  // packing.
  EXPECT_EQ(root_->CyclicCount(), 6u);
  EXPECT_TRUE(root_->TaskList()->PackPending());
  Pass();
  EXPECT_EQ(nodes[3]->Runs.size(), 1u) << "out of the task list";
  EXPECT_EQ(nodes[4]->Runs.size(), 2u) << "no entry skipped";
  // 1000 passes of 10 ms cover one 10-second window, so the packing falls somewhere inside this
  // loop.
  for (int i = 0; i < 1000; ++i) Pass();
  EXPECT_EQ(root_->CyclicCount(), 4u);
  EXPECT_FALSE(root_->TaskList()->PackPending());
  // One run in the second pass, one in the third and 1000 in the loop make 1002.
  EXPECT_EQ(nodes[5]->Runs.size(), 1002u) << "no entry visited twice";
}

// RunningNode is left pointing at the node whose run threw, so whoever catches the exception can
// name it by its path. The next pass that completes sets it back to nullptr.
TEST_F(TRootTest, AThrowingRunAbortsThePassAndNamesTheNodeThenTheNextPassRunsNormally) {
  TRunner* first = Add("First");
  TRunner* folder = Add("Plant");
  folder->Cyclic = false;
  TRunner* faulty = Add("Pump", folder);
  TRunner* after = Add("After");
  Pass();
  faulty->OnRun = [](TRunner& self) {
    // Cleared before the throw, so that the following pass finds a node that runs normally.
    self.OnRun = nullptr;
    throw std::runtime_error("division by zero");
  };
  Tick(10);
  EXPECT_THROW(root_->RunCycle(), std::runtime_error);
  ASSERT_EQ(RunningNode(), faulty);
  EXPECT_EQ(RunningNode()->GetPath(), ":Plant.Pump");
  EXPECT_EQ(first->Runs.size(), 1u);
  EXPECT_EQ(after->Runs.size(), 0u) << "the pass was left at once";

  Pass();
  EXPECT_EQ(RunningNode(), nullptr);
  EXPECT_EQ(first->Runs.size(), 2u);
  // The run that threw counts as well, since its time was recorded before the callback.
  EXPECT_EQ(faulty->Runs.size(), 2u);
  EXPECT_EQ(after->Runs.size(), 1u);
}

// A plain global, because the hook is given a function without any state of its own.
int IdleCalls = 0;
void CountIdle() {
  ++IdleCalls;
}

TEST_F(TRootTest, APassCallsTheIdleHookEverySixteenEntriesAndTakesNoMemory) {
  for (int i = 0; i < 40; ++i) Add(("N" + std::to_string(i)).c_str());
  // The first pass starts the nodes and the second runs them once, so that neither affects the
  // counts taken below.
  Pass();
  Pass();
  IdleCalls = 0;
  const int32_t blocks = MemBlockCount();
  const int32_t bytes = MemByteCount();
  {
    TScopedHook idle(IdleHook, &CountIdle);
    for (int i = 0; i < 100; ++i) Pass();
  }
  EXPECT_EQ(IdleCalls, 3 * 100) << "entries 1, 17 and 33 of 40";
  EXPECT_EQ(MemBlockCount(), blocks);
  EXPECT_EQ(MemByteCount(), bytes);
}

// An entry in the task list is not enough to be run: the pass skips a node that has not been
// started, and a stopped node cannot register again.
TEST_F(TRootTest, NodesRunOnlyWhileRunning) {
  TRunner* a = Add("A");
  Pass();
  TRunner* late = Add("Late");  // created under a running parent: state 1 until started
  late->SetCyclic(true);
  Pass();
  EXPECT_EQ(a->Runs.size(), 1u);
  EXPECT_TRUE(late->Runs.empty());
  // The start stage registers the node a second time, as Cyclic is still true. The single run
  // afterwards shows that this gives no second entry.
  late->RunStage(kNodStageStart);
  Pass();
  EXPECT_EQ(late->Runs.size(), 1u);
  late->RunStage(kNodStageStop);
  late->SetCyclic(true);  // refused for a stopped node
  Pass();
  EXPECT_EQ(late->Runs.size(), 1u);
}

// Serials stay 0 until NumberUnnumbered is called once; from then on a node gets its number when
// it is created. Later numbers follow creation and not position: C sits under A1, before B in
// pre-order, but gets 4.
TEST_F(TRootTest, SerialNumbersAreGivenInPreOrderThenToEveryNewNode) {
  TNod* a = Add("A");
  TNod* a1 = Add("A1", a);
  TNod* b = Add("B");
  EXPECT_EQ(a->Serial(), 0);
  EXPECT_EQ(root_->NumberUnnumbered(), 3u);
  EXPECT_EQ(a->Serial(), 1);
  EXPECT_EQ(a1->Serial(), 2);
  EXPECT_EQ(b->Serial(), 3);
  EXPECT_EQ(root_->Serial(), 0);
  TNod* c = Add("C", a1);
  EXPECT_EQ(c->Serial(), 4);
  EXPECT_EQ(root_->NumberUnnumbered(), 0u);
  EXPECT_EQ(FindBySerial(root_, 2), a1);
  // The search covers only the subtree of the given node, and A1 is not below B.
  EXPECT_EQ(FindBySerial(b, 2), nullptr);
  // 0 stands for "no number" and finds nothing, although the root's own serial is 0.
  EXPECT_EQ(FindBySerial(root_, 0), nullptr);
}

TEST_F(TRootTest, RootClockFollowsTheKernelClockInLocalTime) {
  // Two hours ahead of UTC, 22:30:05 on the 15th becomes 00:30:05 on the 16th, so the day has to
  // roll over too.
  SetTimeZoneHours(2);
  source_.SetUtcSecs(EncodeDateTime(2024, 1, 15, 22, 30, 5));
  // The kernel clock is refreshed first, and the root then takes its time from it.
  UpdateClock();
  root_->UpdateClock();
  EXPECT_EQ(root_->ClockSeconds(), NowUtc());
  EXPECT_EQ(root_->LocalTime, static_cast<uint32_t>(EncodeDateTime(2024, 1, 16, 0, 30, 5)));
  const TNodLocalDate& d = root_->LocalDate();
  // The year is held as an offset from 2000.
  EXPECT_EQ(d.Year, 24);
  EXPECT_EQ(d.Month, 1);
  EXPECT_EQ(d.Day, 16);
  EXPECT_EQ(d.Hour, 0);
  EXPECT_EQ(d.Minute, 30);
  EXPECT_EQ(d.Second, 5);
  // A node created now is stamped with the root's local time.
  EXPECT_EQ(Add("Stamped")->ChangeStamp(), root_->LocalTime);
}

// Writes each event as "code name value", so that a whole sequence can be compared as text.
struct TEventLog {
  std::vector<std::string> Lines;
  void Hear(const TNodEvent& e) {
    Lines.push_back(std::to_string(e.Code) + " " + e.Node->GetName() + " " + std::to_string(e.Value));
  }
};

TEST(TRootEvents, ModelNodesReportChangesAndMarksToTheEventCallback) {
  TEventLog log;
  // The callback keeps the address of log, which must therefore outlive the root; the root is
  // destroyed at the end of the test.
  TNodRoot* root = CreateNodRoot(nullptr, 0, TNodEventCallback::Bind<&TEventLog::Hear>(&log));
  TNod* model = TNod::Create(ClassTNodFolder, "Model", root);
  TNod* part = TNod::Create(ClassTNodFolder, "Part", model);
  root->RunStage(kNodStageStart);
  model->RunStage(kNodStageModel);
  ASSERT_EQ(part->State(), kNodStateModel);
  EXPECT_TRUE(part->Changed());
  EXPECT_TRUE(SetFlagged(*part, true));
  EXPECT_TRUE(SetFlagged(*part, false));
  EXPECT_EQ(part->Flags() & kNodMarked, 0);
  // One line per step above: 9 for the change, 17 for setting the mark and 18 for taking it away.
  // Starting the tree and entering the model state added none.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"9 Part 0", "17 Part 0", "18 Part 0"}));
  EXPECT_FALSE(root->PostFlagEvent(nullptr, true));
  root->Destroy();
}

// The last argument gives the direction: false reads the node into v, true writes v to the node.
// Paths are found without regard to case.
TEST_F(TRootTest, ValuesByPathRespectTheStoredAndPersistentFlags) {
  auto* value = static_cast<TLongNode*>(TNod::Create(ClassTLongNode, "Level", Add("Tank")));
  value->Value = 42;
  TZODValue v;
  ASSERT_TRUE(root_->GetOrSetValueByPath(":Tank.Level", v, false));
  EXPECT_EQ(ValueAsLong(v), 42);
  ValueFromLong(v, 7);
  EXPECT_TRUE(root_->GetOrSetValueByPath(":TANK.LEVEL", v, true));
  EXPECT_EQ(value->Value, 7);
  EXPECT_FALSE(root_->GetOrSetValueByPath(":Tank.Nothing", v, false));

  value->SetFlags(value->Flags() & ~kNodValuePersistent);
  ValueFromLong(v, 9);
  // The refused write leaves 7 in the node, not the 9 held in v.
  EXPECT_FALSE(root_->GetOrSetValueByPath(":Tank.Level", v, true));
  EXPECT_EQ(value->Value, 7);
  value->SetFlags(value->Flags() & ~kNodValueReadable);
  EXPECT_FALSE(root_->GetOrSetValueByPath(":Tank.Level", v, false));
}

TEST_F(TRootTest, FreeingTheRootStopsAndFreesEveryNode) {
  TRunner* a = Add("A");
  Add("A1", a);
  Pass();
  Pass();
  root_->Destroy();
  root_ = nullptr;
  // Children are freed before their parent.
  EXPECT_EQ(freed_, (std::vector<std::string>{"A1", "A"}));
}

}  // namespace

// Four nodes run in the same pass, each moving the clock by its own amount, so a figure that
// included a neighbour's time would show. The result has 16 bits: 39,999 ms is stored as it is,
// while 45,000 ms is recorded as 0xFFFF.
TEST_F(TRootTest, TheLongestRunIsTimedOnTheMonotonicClockAroundEachRun) {
  struct Case {
    const char* Name;
    int64_t RunMs;  // time each run takes
    uint16_t Longest;
  };
  const Case cases[] = {{"Quick", 0, 0}, {"Seven", 7, 7}, {"Long", 39999, 39999}, {"TooLong", 45000, 0xFFFF}};
  std::vector<TRunner*> nodes;
  for (const Case& c : cases) {
    TRunner* node = Add(c.Name);
    node->OnRun = [this, ms = c.RunMs](TRunner&) { source_.AdvanceMs(ms); };
    nodes.push_back(node);
  }
  Pass();
  Pass();  // runs, then the statistics reset clears the figures
  for (TRunner* n : nodes) EXPECT_EQ(n->LongestRun, 0u) << n->GetName();
  Pass();
  for (size_t k = 0; k < nodes.size(); ++k)
    EXPECT_EQ(nodes[k]->LongestRun, cases[k].Longest) << cases[k].Name;
  // A shorter run keeps the longest one.
  nodes[1]->OnRun = [this](TRunner&) { source_.AdvanceMs(3); };
  Pass();
  EXPECT_EQ(nodes[1]->LongestRun, 7u);
}

TEST_F(TRootTest, TimersArmedForTheLongestDelayReadAsExpiredWhileTheStampHasNotMoved) {
  TRunner* node = Add("Long", nullptr, 40000);
  Pass();
  Pass();  // runs and arms 40,000 ms
  ASSERT_EQ(node->Runs.size(), 1u);
  root_->RunCycle();  // same stamp: the stamp timer reads 40,000 ms left, which counts as expired
  EXPECT_EQ(node->Runs.size(), 2u);
  Pass();
  EXPECT_EQ(node->Runs.size(), 2u) << "armed again, 10 ms later it waits";
  // With the pass above this makes 4000 ticks of 10 ms, exactly the 40,000 ms of the timer.
  for (int i = 0; i < 3999; ++i) Pass();
  EXPECT_EQ(node->Runs.size(), 3u);
}

// The task list keeps each node's slot: adding, removing and freeing cost a bounded number of steps per
// entry whatever the length of the list (the old list searched it for every removal).
TEST_F(TRootTest, TaskListStepsFollowTheEntriesTouchedNotTheListLength) {
  // The same bounds must hold for a list sixteen times as long; a search through the list would
  // exceed them.
  for (const int stays : {1000, 16000}) {
    SCOPED_TRACE(stays);
    TRunner* keep = Add(("Keep" + std::to_string(stays)).c_str());
    keep->Cyclic = false;
    // SetCyclic enters a node in the list before it has been started, so this test needs no pass
    // at all.
    for (int i = 0; i < stays; ++i) Add(("K" + std::to_string(i)).c_str(), keep)->SetCyclic(true);
    TRunner* goes = Add(("Goes" + std::to_string(stays)).c_str());
    goes->Cyclic = false;
    const uint64_t before_add = root_->TaskList()->Steps();
    for (int i = 0; i < 2000; ++i) Add(("G" + std::to_string(i)).c_str(), goes)->SetCyclic(true);
    EXPECT_LE(root_->TaskList()->Steps() - before_add, 2000u);
    const uint64_t before_free = root_->TaskList()->Steps();
    goes->Destroy();
    // At most one step for each of the 2000 children and one for their parent.
    EXPECT_LE(root_->TaskList()->Steps() - before_free, 2001u);
    keep->Destroy();
  }
}

// One simulated minute of a busy tree: periodic nodes, nodes joining and leaving the task list, FreeLater,
// six statistics windows with their packing. Not one allocation inside a pass.
TEST_F(TRootTest, PassesAllocateNothingOverASimulatedMinute) {
  TRunner* churn = Add("Churn");
  churn->Cyclic = false;
  std::vector<TRunner*> nodes;
  // Shared out by i % 6, which gives 100 nodes for each period.
  const uint16_t periods[] = {0, 10, 30, 100, 1000, 40000};
  for (int i = 0; i < 600; ++i)
    nodes.push_back(Add(("N" + std::to_string(i)).c_str(), nullptr, periods[i % 6]));
  for (int i = 0; i < 64; ++i) Add(("C" + std::to_string(i)).c_str(), churn)->Cyclic = false;
  // The runners record their runs in vectors of their own: room made beforehand.
  for (TNod* x = NodNextInTree(root_, root_, false); x != nullptr; x = NodNextInTree(x, root_, false)) {
    static_cast<TRunner*>(x)->Runs.reserve(7000);
  }
  Pass();
  Pass();
  uint64_t in_passes = 0;
  int k = 0;
  for (int i = 0; i < 6000; ++i) {
    // Between passes: a node leaves or joins the list, now and then one is made and marked for freeing.
    int n = 0;
    for (TNod* x = churn->FirstChild(); x != nullptr; x = x->NextSibling(), ++n) {
      if (n == k % 64) {
        x->SetCyclic(i % 2 == 0);
        break;
      }
    }
    ++k;
    if (i % 50 == 0) {
      TRunner* victim = Add(("F" + std::to_string(i)).c_str(), churn);
      // Otherwise the free stage would append the name to freed_ inside the pass, and that
      // allocation would be counted against the scheduler.
      victim->Freed = nullptr;
      victim->FreeLater(true);
    }
    Tick(10);
    // Only RunCycle lies between the two readings; creating nodes and moving the clock may
    // allocate.
    const uint64_t before = AllocationCount();
    root_->RunCycle();
    in_passes += AllocationCount() - before;
  }
  EXPECT_EQ(in_passes, 0u);
  // Makes sure that the passes did real work: this node has period 0 and runs in each of them.
  EXPECT_GT(nodes[0]->Runs.size(), 5000u);
}
