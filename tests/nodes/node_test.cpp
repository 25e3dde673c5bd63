/*
 * Checks the life of a node in a tree: its defaults at creation, the stages that take it from
 * created to running to stopped, who is told when it changes, and what happens when it is freed.
 * Every test but the last builds its tree under a TTestTop held by the fixture. Several tests then
 * compare Journal() with an exact list of lines, so the order of handlers and listeners is part of
 * the result. Journal() is shared by nodes and listeners, and building, starting and subscribing
 * can write to it too, so it is cleared just before the step being measured. The last test uses a
 * plain folder as top, which has no tree state.
 */
#include "nodes/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/tree.h"

namespace {

using Lines = std::vector<std::string>;

// The top is made by MakeTop in the test body and not in SetUp, so that a test can install the
// change log hooks before the top itself is created.
class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override { Journal().clear(); }
  void TearDown() override {
    // This runs when the local listeners of the test body are already gone. Freeing a node
    // notifies its listeners, so a test must unsubscribe its local listeners, or free the node
    // they hear, before it returns.
    if (top_ != nullptr) top_->Destroy();
    NodChangeLogHooks.Active.Remove();
    NodChangeLogHooks.LogAction.Remove();
  }
  TTestTop* MakeTop() {
    top_ = static_cast<TTestTop*>(TNod::Create(ClassTTestTop, ":", nullptr));
    return top_;
  }
  TTestTop* top_ = nullptr;
};

}  // namespace

TEST_F(NodeTest, NewNodeHasTheDefaultsAndIsCountedByItsTree) {
  TTestTop* top = MakeTop();
  // Set before A is created, because a new node takes its change stamp from the clock of its tree.
  top->LocalTime = 777;
  EXPECT_EQ(top->LiveNodeCount, 1u);
  EXPECT_EQ(top->NextSerial, 1);
  TNod* a = TNod::Create(ClassTNodFolder, "A", top);
  EXPECT_EQ(a->Flags(), 0xB5);
  EXPECT_EQ(a->State(), kNodStateCreated);
  EXPECT_EQ(a->Id(), -1);
  EXPECT_EQ(a->ReadLevel(), -1);
  EXPECT_EQ(a->ChangeStamp(), 777u);
  EXPECT_EQ(a->Root(), top);
  EXPECT_EQ(a->Parent(), top);
  EXPECT_EQ(a->GetName(), "A");
  EXPECT_EQ(a->GetClassId(), 2u);
  EXPECT_EQ(a->GetRecordFlags(), 0xB5);
  // Clears bit 0 only: 0xB5 becomes 0xB4.
  a->MakeTransient();
  EXPECT_EQ(a->Flags(), 0xB4);
  EXPECT_EQ(top->LiveNodeCount, 2u);
  // Serial numbers are given only once the tree has numbered its nodes (next number above 1).
  EXPECT_EQ(a->Serial(), 0);
  // A next number above 1 turns numbering on: B takes 10 and the counter moves to 11.
  top->NextSerial = 10;
  TNod* b = TNod::Create(ClassTNodFolder, "B", top);
  EXPECT_EQ(b->Serial(), 10);
  // While the tree is loading, a new node gets no number and uses none up, so the counter still
  // reads 11 after C.
  top->Loading = true;
  TNod* c = TNod::Create(ClassTNodFolder, "C", top);
  EXPECT_EQ(c->Serial(), 0);
  EXPECT_EQ(top->NextSerial, 11);
  uint32_t changes = top->TreeChangeCount;
  c->Destroy();
  // Top, A and B remain of the four nodes; freeing C also counts as one change of the tree.
  EXPECT_EQ(top->LiveNodeCount, 3u);
  EXPECT_EQ(top->TreeChangeCount, changes + 1);
  EXPECT_EQ(top->GetPath(), ":");
  EXPECT_EQ(b->GetPath(), ":B");
  EXPECT_EQ(b->GetLabel(), ":B");
}

TEST_F(NodeTest, LevelsComeFromTheParentAndTheTopDefaultsTo4) {
  TTestTop* top = MakeTop();
  TNod* a = TNod::Create(ClassTNodFolder, "A", top);
  TNod* b = TNod::Create(ClassTNodFolder, "B", a);
  // Neither B nor A has a level of its own (a new node holds -1), so the question climbs to the
  // top, which answers 4.
  EXPECT_EQ(b->GetReadLevel(), 4);
  a->SetReadLevel(2);
  a->SetWriteLevel(3);
  EXPECT_EQ(b->GetReadLevel(), 2);
  EXPECT_EQ(b->GetWriteLevel(), 3);
  // A level set on the node itself goes before the one of its parent.
  b->SetReadLevel(1);
  EXPECT_EQ(b->GetReadLevel(), 1);
}

TEST_F(NodeTest, FreeingARunningSubtreeRunsTheStagesInOrder) {
  TTestTop* top = MakeTop();
  TNod* n = TNod::Create(ClassTRecFolder, "N", top);
  TNod* c1 = TNod::Create(ClassTRecFolder, "C1", n);
  TNod::Create(ClassTRecFolder, "G", c1);
  TNod::Create(ClassTRecFolder, "C2", n);
  top->RunStage(kNodStageStart);
  ASSERT_EQ(n->State(), kNodStateRunning);

  TRecListener own{"own"}, parents{"parent"};
  ASSERT_TRUE(n->Subscribe(own.Method()));
  ASSERT_TRUE(top->Subscribe(parents.Method()));
  Journal().clear();

  n->Destroy();
  // Stage 4 passes through the whole subtree before stage 5 begins, and in both passes children
  // come before their parent: G before C1, and N last. The node's own listener is told between the
  // two passes. The parent's listener hears a single notice for the four freed nodes; its line
  // "::4" is the top's name ":", then ":" and kind 4.
  EXPECT_EQ(Journal(), (Lines{
                           "G:stage4",
                           "C1:stage4",
                           "C2:stage4",
                           "N:stage4",
                           "own hears N:1",
                           "G:stage5",
                           "C1:stage5",
                           "C2:stage5",
                           "N:stage5",
                           "parent hears ::4",
                       }));
  EXPECT_EQ(top->FirstChild(), nullptr);
  EXPECT_EQ(top->LiveNodeCount, 1u);
  // The top outlives this local listener, so the listener has to leave before TearDown frees the
  // top.
  top->Unsubscribe(parents.Method());
}

TEST_F(NodeTest, StagesFollowTheStates) {
  TTestTop* top = MakeTop();
  top->RunStage(kNodStageStart);
  TNod* n = TNod::Create(ClassTRecFolder, "N", top);
  // A node created under a running parent waits in state 1 and tells nobody of its changes.
  TRecListener l{"l"};
  ASSERT_TRUE(n->Subscribe(l.Method()));
  Journal().clear();
  EXPECT_EQ(n->State(), kNodStateCreated);
  EXPECT_FALSE(n->Changed());
  n->RunStage(kNodStageRun);
  EXPECT_TRUE(Journal().empty());

  // Stage 2 twice runs the start handler once; a later stage 2 starts children added since.
  n->RunStage(kNodStageStart);
  n->RunStage(kNodStageStart);
  TNod* late = TNod::Create(ClassTRecFolder, "L", n);
  n->RunStage(kNodStageStart);
  EXPECT_EQ(late->State(), kNodStateRunning);
  n->RunStage(kNodStageRun);
  // N is already running, so neither the create stage nor a stage number that does not exist may
  // have an effect.
  n->RunStage(kNodStageCreate);
  n->RunStage(99);
  // Stage 2 was asked of N three times, yet N:stage2 appears once. The third call only starts L,
  // which was added after the first two.
  EXPECT_EQ(Journal(), (Lines{"N:stage2", "l hears N:3", "L:stage1", "L:stage2", "N:stage3"}));

  Journal().clear();
  top->RunStage(kNodStageStop);
  EXPECT_TRUE(top->Stopping);
  // Stopping goes from the bottom up, as in a free: L before its parent N.
  EXPECT_EQ(Journal(), (Lines{"L:stage4", "N:stage4"}));
  // A stopped node refuses new listeners.
  TRecListener other{"other"};
  EXPECT_FALSE(n->Subscribe(other.Method()));
  n->Unsubscribe(l.Method());
}

TEST_F(NodeTest, ModelStateAndClockStage) {
  TTestTop* top = MakeTop();
  TNod* m = TNod::Create(ClassTRecFolder, "M", top);
  TNod* child = TNod::Create(ClassTRecFolder, "K", m);
  top->RunStage(kNodStageStart);
  Journal().clear();
  top->RunStage(kNodStageClockChanged);
  // The clock stage goes from the top down, M before its child K, the opposite of stopping.
  EXPECT_EQ(Journal(), (Lines{"M:stage7", "K:stage7"}));

  TNod* model = TNod::Create(ClassTRecFolder, "Model", top);
  TNod* inner = TNod::Create(ClassTRecFolder, "Inner", model);
  model->RunStage(kNodStageModel);
  EXPECT_EQ(model->State(), kNodStateModel);
  EXPECT_EQ(inner->State(), kNodStateModel);
  // Model nodes report their changes to the tree instead of to themselves and their parent.
  Journal().clear();
  TRecListener l{"l"};
  ASSERT_TRUE(inner->Subscribe(l.Method()));
  EXPECT_TRUE(inner->Changed());
  // The change of a model node is handed to the top, so the journal has no "changed" line from
  // Inner or Model. Listeners still hear kind 2.
  EXPECT_EQ(top->Posted, (std::vector<TNod*>{inner}));
  EXPECT_EQ(Journal(), (Lines{"l hears Inner:0", "l hears Inner:2"}));
  inner->RunStage(kNodStageRun);
  // Stage 3 does nothing on a model node, so the two lines from before are still the only ones.
  EXPECT_EQ(Journal().size(), 2u);
  inner->Unsubscribe(l.Method());
  (void)child;
}

TEST_F(NodeTest, ChangeNotificationReachesNodeParentAndListeners) {
  TTestTop* top = MakeTop();
  TNod* parent = TNod::Create(ClassTRecFolder, "P", top);
  TNod* n = TNod::Create(ClassTRecFolder, "N", parent);
  n->SetId(7);
  top->RunStage(kNodStageStart);
  top->LocalTime = 4242;
  TRecListener a{"a"}, b{"b"};
  ASSERT_TRUE(n->Subscribe(a.Method()));
  ASSERT_TRUE(n->Subscribe(b.Method()));
  // A listener added twice is stored once and hears kind 0 once.
  EXPECT_FALSE(n->Subscribe(a.Method()));
  EXPECT_EQ(n->ListenerCount(), 2u);
  EXPECT_FALSE(n->Subscribe(TNodListener()));
  Journal().clear();

  EXPECT_TRUE(n->Changed());
  // The order is fixed: the node's own handler with id 0, the parent's handler with the id of the
  // child (7), then the listeners in the order they subscribed.
  EXPECT_EQ(Journal(), (Lines{"N:changed(N,id0)", "P:changed(N,id7)", "a hears N:2", "b hears N:2"}));
  EXPECT_EQ(n->ChangeStamp(), 4242u);
  EXPECT_EQ(n->Id(), 7);

  Journal().clear();
  n->SetNotifyMuted(true);
  EXPECT_FALSE(n->Changed());
  n->SetNotifyMuted(false);
  parent->ChildChanged(7);
  // The muted change wrote nothing. The four lines come from ChildChanged(7), which finds the
  // child with id 7 and notifies as fully as N's own Changed does.
  EXPECT_EQ(Journal().size(), 4u);

  Journal().clear();
  // Runs only the parent's handler, with the child that has this id; the listeners of N hear
  // nothing. Id 0 stands for the parent itself.
  parent->SimulateChildChange(7);
  parent->SimulateChildChange(0);
  EXPECT_EQ(Journal(), (Lines{"P:changed(N,id7)", "P:changed(P,id0)"}));

  Journal().clear();
  EXPECT_TRUE(n->Unsubscribe(a.Method()));
  EXPECT_FALSE(n->Unsubscribe(a.Method()));
  // The one who leaves is told with kind 1. The second attempt finds nobody, returns false and
  // tells nobody.
  EXPECT_EQ(Journal(), (Lines{"a hears N:1"}));
  // Places count from 1, and b has moved up into the place a left. A place past the end gives an
  // empty listener.
  EXPECT_EQ(n->GetListener(1), b.Method());
  EXPECT_TRUE(n->GetListener(2).IsEmpty());
  n->Unsubscribe(b.Method());
  EXPECT_EQ(n->ListenerCount(), 0u);
}

namespace {
// A listener that calls Changed or ForceChanged of the node it hears, once.
struct TReentrant {
  bool Force = false;
  int Calls = 0;
  // Starts as true so that a refused inner call shows as a change to false.
  bool Inner = true;
  void Hear(TNod* node, int kind) {
    if (kind != kNodChanged) return;
    // The count goes up before the inner call, so the second hearing that ForceChanged causes does
    // not start a third.
    if (++Calls == 1) Inner = Force ? node->ForceChanged() : node->Changed();
  }
};
}  // namespace

TEST_F(NodeTest, ChangedInsideAListenerIsDroppedButForceChangedNotifies) {
  TTestTop* top = MakeTop();
  TNod* n = TNod::Create(ClassTNodFolder, "N", top);
  top->RunStage(kNodStageStart);
  for (bool force : {false, true}) {
    TReentrant r;
    r.Force = force;
    auto m = TNodListener::Bind<&TReentrant::Hear>(&r);
    ASSERT_TRUE(n->Subscribe(m));
    EXPECT_TRUE(n->Changed());
    EXPECT_EQ(r.Inner, force);
    EXPECT_EQ(r.Calls, force ? 2 : 1);
    // The mark must be gone after the outer walk, also when a forced walk ran inside it, or later
    // calls of Changed would be dropped.
    EXPECT_EQ(n->RunFlags() & kNodRunNotifying, 0);
    n->Unsubscribe(m);
  }
}

TEST_F(NodeTest, ListenerThatUnsubscribesDuringNotificationDoesNotDisturbTheWalk) {
  TTestTop* top = MakeTop();
  TNod* n = TNod::Create(ClassTNodFolder, "N", top);
  top->RunStage(kNodStageStart);
  struct TLeaver {
    int Heard = 0;
    void Hear(TNod* node, int kind) {
      // Leaving sends kind 1 back to the same listener; without this test it would be counted as a
      // second hearing.
      if (kind != kNodChanged) return;
      ++Heard;
      node->Unsubscribe(TNodListener::Bind<&TLeaver::Hear>(this));
    }
  } first, second;
  TRecListener last{"last"};
  ASSERT_TRUE(n->Subscribe(TNodListener::Bind<&TLeaver::Hear>(&first)));
  ASSERT_TRUE(n->Subscribe(TNodListener::Bind<&TLeaver::Hear>(&second)));
  ASSERT_TRUE(n->Subscribe(last.Method()));
  Journal().clear();
  EXPECT_TRUE(n->Changed());
  EXPECT_EQ(first.Heard, 1);
  EXPECT_EQ(second.Heard, 1);
  // If the walk simply moved on to the next place after a removal, the listeners that had shifted
  // forward would be skipped. Both leavers and the last one are heard here.
  EXPECT_EQ(Journal(), (Lines{"last hears N:2"}));
  EXPECT_EQ(n->ListenerCount(), 1u);
  EXPECT_TRUE(n->Changed());
  EXPECT_EQ(first.Heard, 1);
  n->Unsubscribe(last.Method());
}

namespace {
// A node that can itself be a listener. It derives from TNodFolder, so a search for the base class
// finds it too.
class TWatcherNode : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void Hear(TNod*, int) {}
};
ORVO_NOD_CLASS_DEFINE(TWatcherNode, TNodFolder, NodInfoDefault(0, 0));

}  // namespace

TEST_F(NodeTest, ListenersThatAreNodesAreFoundByClass) {
  TTestTop* top = MakeTop();
  TNod* target = TNod::Create(ClassTNodFolder, "T", top);
  auto* w1 = static_cast<TWatcherNode*>(TNod::Create(ClassTWatcherNode, "W1", top));
  auto* w2 = static_cast<TWatcherNode*>(TNod::Create(ClassTWatcherNode, "W2", top));
  top->RunStage(kNodStageStart);
  TRecListener plain{"plain"};
  ASSERT_TRUE(target->Subscribe(TNod::NodeListener<&TWatcherNode::Hear>(w1)));
  // An ordinary object subscribed between the two nodes, which the search by class has to pass
  // over.
  ASSERT_TRUE(target->Subscribe(plain.Method()));
  ASSERT_TRUE(target->Subscribe(TNod::NodeListener<&TWatcherNode::Hear>(w2)));

  std::vector<TNod*> found;
  TNod* node = nullptr;
  // The position of the search is kept in the target node, so each new search begins with a reset.
  target->ResetListenerCursor();
  while (target->NextListenerOfClass(ClassTWatcherNode, node)) found.push_back(node);
  EXPECT_EQ(found, (std::vector<TNod*>{w1, w2}));
  target->ResetListenerCursor();
  EXPECT_TRUE(target->NextListenerOfClass(ClassTNodFolder, node));
  EXPECT_EQ(node, w1);
  target->ResetListenerCursor();
  EXPECT_FALSE(target->NextListenerOfClass(ClassTTestTop, node));
  // A search that finds nothing also sets the result to null, so the node found before does not
  // linger.
  EXPECT_EQ(node, nullptr);
  target->Unsubscribe(plain.Method());
}

TEST_F(NodeTest, ChangeLogHearsCreationDeletionAndModificationWhileActive) {
  // Static, so that the hooks can use them without a capture. The log is cleared because it keeps
  // its content if the test is run again.
  static std::vector<std::string> log;
  static bool active = true;
  log.clear();
  // Installed before the top is made, since the creation of the top (":1") is expected in the log.
  NodChangeLogHooks.Active.Install([] { return active; });
  NodChangeLogHooks.LogAction.Install(
      [](TNod& node, int action) { log.push_back(node.GetName() + std::to_string(action)); });
  TTestTop* top = MakeTop();
  TNod* a = TNod::Create(ClassTNodFolder, "A", top);
  TNod* sys = top->FindOrCreateChildTagged(&ClassTNodFolder, "Sys", false, 5);
  top->RunStage(kNodStageStart);
  a->Changed();
  active = false;
  a->Changed();
  active = true;
  a->Destroy();
  sys->Destroy();  // a node owned by the system (non-zero tag) is not logged
  // The digit is the action: 1 for creation, 9 for a change, 2 for deletion. A9 appears once, as
  // the second change fell while the log was inactive.
  EXPECT_EQ(log, (std::vector<std::string>{":1", "A1", "A9", "A2"}));
  EXPECT_TRUE(sys != nullptr);
}

TEST_F(NodeTest, FreeLaterGoesThroughTheTaskList) {
  TTestTop* top = MakeTop();
  TNod* a = TNod::Create(ClassTNodFolder, "A", top);
  top->RunStage(kNodStageStart);
  a->LongestRun = 9;
  a->FreeLater(true);
  EXPECT_TRUE(a->PendingFree);
  // The node is only put on the top's task list here; it stays alive, and FreeLater(false) can
  // still take the request back.
  EXPECT_EQ(top->Tasks, (std::vector<TNod*>{a}));
  EXPECT_EQ(a->LongestRun, 0);
  a->FreeLater(false);
  EXPECT_FALSE(a->PendingFree);
  a->Destroy();
  // Only the address is compared, as the node is already freed.
  EXPECT_EQ(top->Removed.back(), a);
}

TEST(NodeWithoutTreeState, BareFolderTopCreatesStartsAndFrees) {
  TNod* top = TNod::Create(ClassTNodFolder, "Top", nullptr);
  TNod* a = top->FindOrCreateChildTagged(&ClassTNodFolder, "A", false, 3);
  TNod* b = TNod::Create(ClassTNodFolder, "B", a);
  top->RunStage(kNodStageStart);
  EXPECT_EQ(b->State(), kNodStateRunning);
  EXPECT_EQ(a->CreationTag(), 3);
  EXPECT_TRUE(a->IsSystemOwned());
  // A top with an ordinary name is followed by a dot, unlike the top ":".
  EXPECT_EQ(b->GetPath(), "Top.A.B");
  EXPECT_EQ(top->TreeState(), nullptr);
  EXPECT_TRUE(b->Changed());
  // With no tree state there is no task list to join; the call must still be harmless, and the
  // node then goes with its top.
  a->FreeLater(true);
  top->Destroy();
}
