// The root and its scheduler pass, driven by the manual clock: one pass per simulated 10 ms tick.
#include "nodes/root.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/clock_fixture.h"
#include "kernel/hooks.h"
#include "nodes/paths.h"
#include "nodes/values.h"

namespace {

// A node that registers as cyclic when it starts and records the monotonic time of each of its runs.
// With a period it re-arms its cycle timer in every run; a callback lets a test act from inside a run.
class TRunner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodFolder::HandleStage(stage);
    if (stage == kNodStageStart && cyclic) SetCyclic(true);
    if (stage == kNodStageRun) {
      runs.push_back(CurrentClockSource().ReadMonotonicMs());
      if (period > 0) SetCyclePeriod(*this, period);
      if (on_run) on_run(*this);
    }
    if (stage == kNodStageFree && freed != nullptr) freed->push_back(GetName());
  }
  bool cyclic = true;
  uint16_t period = 0;
  std::vector<int64_t> runs;
  std::function<void(TRunner&)> on_run;
  std::vector<std::string>* freed = nullptr;
};
constexpr TNodClass kRunnerClass = {"TRunner", &ClassTNodFolder, NodInfoDefault(0, 0), &NodNew<TRunner>};
const TNodClass& TRunner::Class() const {
  return kRunnerClass;
}

// A Long value kept by the node itself.
class TLongValue : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& v) override {
    ValueFromLong(v, value);
    return true;
  }
  bool SetValue(const TZODValue& v) override {
    value = ValueAsLong(v);
    return true;
  }
  int32_t value = 0;
};
constexpr TNodClass kLongValueClass = {"TLongValue", &ClassTNodFolder, NodInfoDefault(4, 0), &NodNew<TLongValue>};
const TNodClass& TLongValue::Class() const {
  return kLongValueClass;
}

class TRootTest : public ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    root = CreateNodRoot();
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    if (root != nullptr) root->Destroy();
    ManualClockTest::TearDown();
  }
  TRunner* Add(const char* name, TNod* parent = nullptr, uint16_t period = 0) {
    auto* node = static_cast<TRunner*>(TNod::Create(kRunnerClass, name, parent != nullptr ? parent : root));
    node->period = period;
    node->freed = &freed;
    return node;
  }
  // One main-loop tick: the clock moves on by 10 ms, then one scheduler pass.
  void Pass() {
    Tick(10);
    root->RunCycle();
  }

  TNodRoot* root = nullptr;
  std::vector<std::string> freed;
};

TEST_F(TRootTest, ANewRootIsNamedColonAndCountsItself) {
  EXPECT_EQ(root->GetName(), ":");
  EXPECT_EQ(root->GetClassId(), 1u);
  EXPECT_EQ(root->Root(), root);
  EXPECT_EQ(root->Tree(), root);
  EXPECT_EQ(root->LiveNodeCount, 1u);
  EXPECT_EQ(root->NextSerial, 1);
  EXPECT_EQ(root->CyclicCount(), 0u);
  EXPECT_EQ(root->LocalTime, static_cast<uint32_t>(NowLocal()));
  TNod* a = Add("A");
  Add("B", a);
  EXPECT_EQ(root->LiveNodeCount, 3u);
  const uint32_t changes = root->TreeChangeCount;
  a->Destroy();
  EXPECT_EQ(root->LiveNodeCount, 1u);
  EXPECT_EQ(root->TreeChangeCount, changes + 2);
}

TEST_F(TRootTest, TheFirstPassOnlyStartsTheTreeAndTheSecondRunsIt) {
  TRunner* a = Add("A");
  TRunner* b = Add("B", a);
  EXPECT_EQ(a->State(), kNodStateCreated);
  Pass();
  EXPECT_TRUE(root->Started());
  EXPECT_EQ(a->State(), kNodStateRunning);
  EXPECT_EQ(b->State(), kNodStateRunning);
  EXPECT_EQ(root->CyclicCount(), 2u);
  EXPECT_TRUE(a->runs.empty());
  EXPECT_TRUE(b->runs.empty());
  Pass();
  EXPECT_EQ(a->runs.size(), 1u);
  EXPECT_EQ(b->runs.size(), 1u);
}

TEST_F(TRootTest, NodesKeepTheirPeriodsOverASimulatedMinute) {
  struct Case {
    const char* name;
    uint16_t period;
    int64_t spacing;  // expected ms between runs
  };
  const Case cases[] = {{"Every", 0, 10},
                        {"Fast", 30, 30},
                        {"Tenth", 100, 100},
                        {"Second", 1000, 1000},
                        {"Long", 45000, 40000}};
  std::vector<TRunner*> nodes;
  for (const Case& c : cases) nodes.push_back(Add(c.name, nullptr, c.period));
  TRunner* idle = Add("Idle");
  idle->cyclic = false;
  for (int i = 0; i < 6000; ++i) Pass();  // one minute of 10 ms ticks

  for (size_t k = 0; k < nodes.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const std::vector<int64_t>& runs = nodes[k]->runs;
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs.front(), 20) << "first run in the second pass";
    for (size_t i = 1; i < runs.size(); ++i) ASSERT_EQ(runs[i] - runs[i - 1], cases[k].spacing) << i;
    EXPECT_EQ(static_cast<int64_t>(runs.size()), (60000 - 20) / cases[k].spacing + 1);
    // Run counts were cleared by the statistics reset of the second pass.
    EXPECT_EQ(nodes[k]->RunCount, runs.size() - 1);
  }
  EXPECT_TRUE(idle->runs.empty());
  // 1000 passes per 10-second window: mean spacing 10 ms; the clock does not move inside a pass.
  EXPECT_EQ(root->MeanSpacingMs(), 10);
  EXPECT_EQ(root->ShortestPassMs(), 0);
  EXPECT_EQ(root->LongestPassMs(), 0);
}

TEST_F(TRootTest, PassTimesFollowTheClockAndAResetStartsThemAgain) {
  TRunner* slow = Add("Slow");
  Pass();
  Pass();
  slow->on_run = [this](TRunner&) { source.AdvanceMs(25); };
  Pass();
  EXPECT_EQ(root->LastPassMs(), 25);
  EXPECT_EQ(root->LongestPassMs(), 25);
  slow->on_run = nullptr;
  Pass();
  EXPECT_EQ(root->LastPassMs(), 0);
  EXPECT_EQ(root->ShortestPassMs(), 0);
  EXPECT_EQ(root->LongestPassMs(), 25);
  EXPECT_GT(slow->RunCount, 0u);

  root->RequestStatsReset();
  Pass();
  EXPECT_EQ(slow->RunCount, 0u);
  EXPECT_EQ(slow->LongestRun, 0u);
  EXPECT_EQ(root->ShortestPassMs(), 10000);
  EXPECT_EQ(root->LongestPassMs(), 0);
  EXPECT_EQ(root->PassCount(), 0);
  EXPECT_EQ(root->MeanSpacingMs(), 0);
  Pass();
  EXPECT_EQ(slow->RunCount, 1u);
  EXPECT_EQ(root->PassCount(), 1);
  EXPECT_EQ(root->ShortestPassMs(), 0);
}

TEST_F(TRootTest, FreeLaterFreesOnTheNextPassOrWhenThePassReachesTheEntry) {
  TRunner* marker = Add("Marker");
  TRunner* later_in_list = Add("InList");
  TRunner* outside = Add("Outside");
  outside->cyclic = false;
  Pass();
  Pass();
  marker->on_run = [&](TRunner& self) {
    later_in_list->FreeLater(true);
    outside->FreeLater(true);
    self.on_run = nullptr;
  };
  Pass();  // pass k
  EXPECT_EQ(freed, std::vector<std::string>{"InList"}) << "an entry later in the list goes in the same pass";
  EXPECT_EQ(root->FindChildByName("Outside"), outside) << "appended beyond the snapshot of pass k";
  EXPECT_EQ(root->CyclicCount(), 3u);
  Pass();  // pass k + 1
  EXPECT_EQ(freed, (std::vector<std::string>{"InList", "Outside"}));
  EXPECT_EQ(root->FindChildByName("Outside"), nullptr);
  EXPECT_EQ(root->LiveNodeCount, 2u);
  EXPECT_EQ(marker->runs.size(), 3u);

  // FreeLater(false) takes the mark back.
  TRunner* kept = Add("Kept");
  kept->FreeLater(true);
  kept->FreeLater(false);
  Pass();
  EXPECT_EQ(root->FindChildByName("Kept"), kept);
}

TEST_F(TRootTest, FreedEntriesAreEmptiedInPlaceAndPackedAtTheEndOfTheWindow) {
  std::vector<TRunner*> nodes;
  for (int i = 0; i < 6; ++i) nodes.push_back(Add(("N" + std::to_string(i)).c_str()));
  Pass();
  Pass();
  nodes[1]->Destroy();
  nodes[3]->SetCyclic(false);
  EXPECT_EQ(root->CyclicCount(), 6u);
  EXPECT_TRUE(root->TaskList()->PackPending());
  Pass();
  EXPECT_EQ(nodes[3]->runs.size(), 1u) << "out of the task list";
  EXPECT_EQ(nodes[4]->runs.size(), 2u) << "no entry skipped";
  for (int i = 0; i < 1000; ++i) Pass();
  EXPECT_EQ(root->CyclicCount(), 4u);
  EXPECT_FALSE(root->TaskList()->PackPending());
  EXPECT_EQ(nodes[5]->runs.size(), 1002u) << "no entry visited twice";
}

TEST_F(TRootTest, AThrowingRunAbortsThePassAndNamesTheNodeThenTheNextPassRunsNormally) {
  TRunner* first = Add("First");
  TRunner* folder = Add("Plant");
  folder->cyclic = false;
  TRunner* faulty = Add("Pump", folder);
  TRunner* after = Add("After");
  Pass();
  faulty->on_run = [](TRunner& self) {
    self.on_run = nullptr;
    throw std::runtime_error("division by zero");
  };
  Tick(10);
  EXPECT_THROW(root->RunCycle(), std::runtime_error);
  ASSERT_EQ(RunningNode(), faulty);
  EXPECT_EQ(RunningNode()->GetPath(), ":Plant.Pump");
  EXPECT_EQ(first->runs.size(), 1u);
  EXPECT_EQ(after->runs.size(), 0u) << "the pass was left at once";

  Pass();
  EXPECT_EQ(RunningNode(), nullptr);
  EXPECT_EQ(first->runs.size(), 2u);
  EXPECT_EQ(faulty->runs.size(), 2u);
  EXPECT_EQ(after->runs.size(), 1u);
}

int IdleCalls = 0;
void CountIdle() {
  ++IdleCalls;
}

TEST_F(TRootTest, APassCallsTheIdleHookEverySixteenEntriesAndTakesNoMemory) {
  for (int i = 0; i < 40; ++i) Add(("N" + std::to_string(i)).c_str());
  Pass();
  Pass();
  const TIdleHook saved = IdleHook;
  IdleHook = &CountIdle;
  IdleCalls = 0;
  const int32_t blocks = MemBlockCount();
  const int32_t bytes = MemByteCount();
  for (int i = 0; i < 100; ++i) Pass();
  IdleHook = saved;
  EXPECT_EQ(IdleCalls, 3 * 100) << "entries 1, 17 and 33 of 40";
  EXPECT_EQ(MemBlockCount(), blocks);
  EXPECT_EQ(MemByteCount(), bytes);
}

TEST_F(TRootTest, NodesRunOnlyWhileRunning) {
  TRunner* a = Add("A");
  Pass();
  TRunner* late = Add("Late");  // created under a running parent: state 1 until started
  late->SetCyclic(true);
  Pass();
  EXPECT_EQ(a->runs.size(), 1u);
  EXPECT_TRUE(late->runs.empty());
  late->RunStage(kNodStageStart);
  Pass();
  EXPECT_EQ(late->runs.size(), 1u);
  late->RunStage(kNodStageStop);
  late->SetCyclic(true);  // refused for a stopped node
  Pass();
  EXPECT_EQ(late->runs.size(), 1u);
}

TEST_F(TRootTest, SerialNumbersAreGivenInPreOrderThenToEveryNewNode) {
  TNod* a = Add("A");
  TNod* a1 = Add("A1", a);
  TNod* b = Add("B");
  EXPECT_EQ(a->Serial(), 0);
  EXPECT_EQ(root->NumberUnnumbered(), 3u);
  EXPECT_EQ(a->Serial(), 1);
  EXPECT_EQ(a1->Serial(), 2);
  EXPECT_EQ(b->Serial(), 3);
  EXPECT_EQ(root->Serial(), 0);
  TNod* c = Add("C", a1);
  EXPECT_EQ(c->Serial(), 4);
  EXPECT_EQ(root->NumberUnnumbered(), 0u);
  EXPECT_EQ(FindBySerial(root, 2), a1);
  EXPECT_EQ(FindBySerial(b, 2), nullptr);
  EXPECT_EQ(FindBySerial(root, 0), nullptr);
}

TEST_F(TRootTest, RootClockFollowsTheKernelClockInLocalTime) {
  SetTimeZoneHours(2);
  source.SetUtcSecs(EncodeDateTime(2024, 1, 15, 22, 30, 5));
  UpdateClock();
  root->UpdateClock();
  EXPECT_EQ(root->ClockSeconds(), NowUtc());
  EXPECT_EQ(root->LocalTime, static_cast<uint32_t>(EncodeDateTime(2024, 1, 16, 0, 30, 5)));
  const TNodLocalDate& d = root->LocalDate();
  EXPECT_EQ(d.Year, 24);
  EXPECT_EQ(d.Month, 1);
  EXPECT_EQ(d.Day, 16);
  EXPECT_EQ(d.Hour, 0);
  EXPECT_EQ(d.Minute, 30);
  EXPECT_EQ(d.Second, 5);
  // A node created now is stamped with the root's local time.
  EXPECT_EQ(Add("Stamped")->ChangeStamp(), root->LocalTime);
}

struct TEventLog {
  std::vector<std::string> lines;
  void Hear(const TNodEvent& e) {
    lines.push_back(std::to_string(e.Code) + " " + e.Node->GetName() + " " + std::to_string(e.Value));
  }
};

TEST(TRootEvents, ModelNodesReportChangesAndMarksToTheEventCallback) {
  TEventLog log;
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
  EXPECT_EQ(log.lines, (std::vector<std::string>{"9 Part 0", "17 Part 0", "18 Part 0"}));
  EXPECT_FALSE(root->PostFlagEvent(nullptr, true));
  root->Destroy();
}

TEST_F(TRootTest, ValuesByPathRespectTheStoredAndPersistentFlags) {
  auto* value = static_cast<TLongValue*>(TNod::Create(kLongValueClass, "Level", Add("Tank")));
  value->value = 42;
  TZODValue v;
  ASSERT_TRUE(root->GetOrSetValueByPath(":Tank.Level", v, false));
  EXPECT_EQ(ValueAsLong(v), 42);
  ValueFromLong(v, 7);
  EXPECT_TRUE(root->GetOrSetValueByPath(":TANK.LEVEL", v, true));
  EXPECT_EQ(value->value, 7);
  EXPECT_FALSE(root->GetOrSetValueByPath(":Tank.Nothing", v, false));

  value->SetFlags(value->Flags() & ~kNodValuePersistent);
  ValueFromLong(v, 9);
  EXPECT_FALSE(root->GetOrSetValueByPath(":Tank.Level", v, true));
  EXPECT_EQ(value->value, 7);
  value->SetFlags(value->Flags() & ~kNodValueReadable);
  EXPECT_FALSE(root->GetOrSetValueByPath(":Tank.Level", v, false));
}

TEST_F(TRootTest, FreeingTheRootStopsAndFreesEveryNode) {
  TRunner* a = Add("A");
  Add("A1", a);
  Pass();
  Pass();
  root->Destroy();
  root = nullptr;
  EXPECT_EQ(freed, (std::vector<std::string>{"A1", "A"}));
}

}  // namespace
