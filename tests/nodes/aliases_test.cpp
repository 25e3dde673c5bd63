/*
 * Builds a small live tree for each test and drives alias nodes, which refer to another node by
 * its path, through binding, waiting, loss and reload. An alias either holds a target or keeps a
 * pending path, which its text shows in braces. Tests move it between these states by setting
 * paths, creating or destroying nodes under "Plant", and running root cycles, then check target,
 * text and announcement count. The later tests cover typed aliases, whose child link copies the
 * source's value into them, and the complement conversion. The order of steps matters throughout,
 * because some calls only report the target while others resolve it.
 */
#include "nodes/aliases.h"

#include <gtest/gtest.h>

#include <string>

#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "testing/values.h"

namespace {

// Counts the change announcements of one node.
struct TChangeCounter {
  int Changes = 0;
  void Hear(TNod*, int kind) {
    // Listeners hear other kinds of announcement too, so anything but a change is left out of the
    // tally.
    if (kind == kNodChanged) ++Changes;
  }
  // The listener holds this object's address, so a copy of the counter would not receive the
  // announcements.
  TNodListener Method() { return TNodListener::Bind<&TChangeCounter::Hear>(this); }
};

// Gives each test a fresh tree with a "Plant" folder that has already had its first cycle, so a
// later cycle shows only what the test itself caused.
class AliasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CreateNodRoot();
    plant_ = root_->FindOrCreateChild(&ClassTNodFolder, "Plant", false);
    root_->RunCycle();  // the first pass starts the tree
  }
  void TearDown() override {
    // Nodes that a test leaves behind go with the root. The save and load test swaps root_ for a
    // new tree, and this call then frees that one.
    if (root_ != nullptr) root_->Destroy();
  }
  TNod* Make(TNod* parent, const TNodClass& cls, const char* name) {
    return parent->FindOrCreateChild(&cls, name, true);
  }
  // The alias sits directly under the root. If the path already names a node, SetPath binds at
  // once; otherwise the alias waits. The cast is valid because ClassTNodAlias creates a TNodAlias.
  TNodAlias* Alias(const char* name, std::string_view path) {
    auto* alias = static_cast<TNodAlias*>(Make(root_, ClassTNodAlias, name));
    alias->SetPath(path);
    return alias;
  }
  // One pass is enough for a waiting alias to bind after its target has been created.
  void Cycle(int n = 1) {
    for (int i = 0; i < n; ++i) root_->RunCycle();
  }
  TNodRoot* root_ = nullptr;
  TNod* plant_ = nullptr;
};

TEST_F(AliasTest, ClassTableAndFactory) {
  struct TRow {
    const TNodClass* Cls;
    uint32_t Id;
    const TNodClass* Parent;
    uint8_t Kind;
    uint32_t Icon;
  } rows[] = {
      {&ClassTNodAlias, 48, &ClassTNodMajor, kKindString, 4436},
      {&ClassTNodLinkR, 57, &ClassTNodAlias, kKindString, 4525},
      {&ClassTNodLinkRCpl, 59, &ClassTNodLinkR, kKindString, 4606},
      {&ClassTNodLinkRCplDyn, 61, &ClassTNodLinkRCpl, kKindString, kNodDefaultIcon},
      {&ClassTNodAliasBoolean, 49, &ClassTNodVarBoolean, kKindBoolean, kNodDefaultIcon},
      {&ClassTNodAliasSmall, 50, &ClassTNodVarSmall, kKindSmall, kNodDefaultIcon},
      {&ClassTNodAliasShort, 51, &ClassTNodVarShort, kKindShort, kNodDefaultIcon},
      {&ClassTNodAliasLong, 52, &ClassTNodVarLong, kKindLong, kNodDefaultIcon},
      {&ClassTNodAliasSingle, 53, &ClassTNodVarSingle, kKindSingle, kNodDefaultIcon},
      {&ClassTNodAliasDouble, 54, &ClassTNodVarDouble, kKindDouble, kNodDefaultIcon},
      {&ClassTNodAliasString, 55, &ClassTNodVarString, kKindString, kNodDefaultIcon},
      {&ClassTNodAliasBLOB, 56, &ClassTNodVarBLOB, kKindBlob, kNodDefaultIcon},
      {&ClassTNodAliasBooleanCPL, 550, &ClassTNodVarBoolean, kKindBoolean, kNodDefaultIcon},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Cls->Name);
    // Class descriptors are compared by address, so the look-up by number must return the very
    // same object and not an equal copy.
    EXPECT_EQ(&NodClassById(r.Id), r.Cls);
    EXPECT_EQ(r.Cls->Parent, r.Parent);
    // Skipping four characters drops the "TNod" prefix: "TNodLinkRCplDyn" becomes the node name
    // "LinkRCplDyn", which is looked up after the loop.
    TNod* n = Make(plant_, *r.Cls, r.Cls->Name + 4);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetClassId(), r.Id);
    EXPECT_EQ(n->GetInfo().ValueKind, r.Kind);
    EXPECT_EQ(n->GetIconPos(), r.Icon);
    EXPECT_FALSE(n->GetInfo().SystemOnly);
    // The grandparent picks out the typed rows: the boolean alias derives from
    // ClassTNodVarBoolean, which derives from ClassTNodVar. The link classes descend from
    // ClassTNodMajor through ClassTNodAlias and are skipped.
    if (r.Cls->Parent->Parent == &ClassTNodVar) {
      // A typed alias declares its link as child 1 "Link".
      TNod* link = n->ChildById(1);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->GetName(), "Link");
      // Class 550 has the same value kind and parent as class 49; the kind of link is what sets it
      // apart, as its link can be switched to the complement.
      EXPECT_EQ(&link->Class(), r.Id == 550 ? &ClassTNodLinkRCplDyn : &ClassTNodLinkR);
      EXPECT_EQ(link->Flags(), 0xB7);
    }
  }
  TNod* dyn = plant_->FindChildByName("LinkRCplDyn");
  ASSERT_NE(dyn->ChildById(1), nullptr);
  EXPECT_EQ(dyn->ChildById(1)->GetName(), "Not");
  EXPECT_EQ(dyn->ChildById(1)->Flags(), 0xB7);
}

TEST_F(AliasTest, PendingWhileMissingBindsOnCreationAndWaitsAgainAfterDeletion) {
  TNodAlias* alias = Alias("A", ":Plant.Pump");
  TChangeCounter counter;
  alias->Subscribe(counter.Method());
  // Target() only reports the present binding and never tries to resolve, so it can be checked
  // here without disturbing the waiting state.
  EXPECT_EQ(alias->Target(), nullptr);
  EXPECT_EQ(GetAsText(*alias), "{:Plant.Pump}");

  // Creating any node moves the tree counter; the next cycle resolves.
  TNod* pump = Make(plant_, ClassTNodVarLong, "Pump");
  EXPECT_EQ(alias->Target(), nullptr);
  Cycle();
  EXPECT_EQ(alias->Target(), pump);
  EXPECT_EQ(GetAsText(*alias), ":Plant.Pump");
  // Going from waiting to bound is one announcement. Reading the text while the path was still
  // missing added none.
  EXPECT_EQ(counter.Changes, 1);

  // A bound alias stops cycling and passes its target's changes on.
  SetAsLong(*pump, 5);
  EXPECT_EQ(counter.Changes, 2);

  // The alias must let go of the freed node at once, without waiting for a cycle, and fall back to
  // the path it was given.
  pump->Destroy();
  EXPECT_EQ(alias->Target(), nullptr);
  EXPECT_EQ(alias->PendingPath(), ":Plant.Pump");
  EXPECT_EQ(GetAsText(*alias), "{:Plant.Pump}");

  TNod* again = Make(plant_, ClassTNodVarLong, "Pump");
  Cycle();
  EXPECT_EQ(alias->Target(), again);
  EXPECT_EQ(ResolveAlias(alias), again);
}

TEST_F(AliasTest, ReadingTheValueResolvesAtOnceAndRenamesAreFoundThatWay) {
  TNodAlias* alias = Alias("A", ":Plant.Valve");
  TNod* other = Make(plant_, ClassTNodVarLong, "Other");
  // This pass uses up the counter move caused by creating "Other". Without it, the pass after the
  // rename would resolve because of the creation, and the test would not show that a rename goes
  // unnoticed.
  Cycle();
  EXPECT_EQ(alias->Target(), nullptr);
  other->Rename("Valve");  // a rename does not move the tree counter
  Cycle();
  EXPECT_EQ(alias->Target(), nullptr);
  // Reading the text retries the pending path, so the Target() check has to come after it.
  EXPECT_EQ(GetAsText(*alias), ":Plant.Valve");
  EXPECT_EQ(alias->Target(), other);
}

TEST_F(AliasTest, SetPathAnnouncesOnlyWhenTheTargetChanges) {
  TNod* x = Make(plant_, ClassTNodVarLong, "X");
  TNod* y = Make(plant_, ClassTNodVarLong, "Y");
  // The steps run in order on one alias, so each expected count depends on the target the step
  // before left. For example ":PLANT.x" gives 0 because X is already bound, while "{:Plant.X}"
  // gives 1 because the alias was waiting.
  struct TStep {
    const char* Path;
    TNod* Target;
    const char* Shown;
    int Changes;  // announcements of this step
  } steps[] = {
      {":Plant.X", x, ":Plant.X", 1},
      {"---", x, ":Plant.X", 0},          // leaves the alias unchanged
      {":PLANT.x", x, ":Plant.X", 0},     // the same path in other letters
      {"  :Plant.Y!", y, ":Plant.Y", 1},  // reduced to a node path
      {":Plant.Nothing", nullptr, "{:Plant.Nothing}", 1},
      {":Plant.Other", nullptr, "{:Plant.Other}", 0},  // pending replaces pending: nothing to say
      {"{:Plant.X}", x, ":Plant.X", 1},                // a saved waiting value: the braces are dropped
      {"", nullptr, "", 1},                            // cleared
      {"", nullptr, "", 0},
  };
  auto* alias = static_cast<TNodAlias*>(Make(root_, ClassTNodAlias, "A"));
  TChangeCounter counter;
  alias->Subscribe(counter.Method());
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Path);
    int before = counter.Changes;
    SetAsText(*alias, s.Path);
    // The target is checked before the text, since reading the text may itself resolve a waiting
    // alias and would hide a SetPath that failed to bind.
    EXPECT_EQ(alias->Target(), s.Target);
    EXPECT_EQ(counter.Changes - before, s.Changes);
    EXPECT_EQ(GetAsText(*alias), s.Shown);
  }
}

TEST_F(AliasTest, RelativePathsStayRelative) {
  TNod* x = Make(plant_, ClassTNodVarLong, "X");
  auto* alias = static_cast<TNodAlias*>(Make(plant_, ClassTNodAlias, "A"));
  std::string relative = GetRelativePath(alias, x);
  ASSERT_FALSE(relative.empty());
  // A leading ":" marks a path from the root, so its absence shows that the path starts at the
  // alias. The check for an empty string must come first, because this one reads the first
  // character.
  ASSERT_NE(relative[0], ':');
  alias->SetPath(relative);
  EXPECT_EQ(alias->Target(), x);
  EXPECT_TRUE(alias->IsRelative());
  EXPECT_EQ(alias->GetPath(), relative);
  x->Destroy();
  // The path goes back to waiting in its relative form and is not rewritten as one from the root.
  EXPECT_EQ(alias->PendingPath(), relative);
  TNod* again = Make(plant_, ClassTNodVarLong, "X");
  Cycle();
  EXPECT_EQ(alias->Target(), again);
}

TEST_F(AliasTest, ResolveAliasFollowsChainsAndRefusesLoopsAndGaps) {
  TNod* var = Make(plant_, ClassTNodVarLong, "V");
  // "C1" is set before "C2" exists and no cycle runs in between, so ResolveAlias has to bind the
  // waiting alias itself while it follows the chain.
  Alias("C1", ":C2");
  Alias("C2", ":Plant.V");
  EXPECT_EQ(ResolveAlias(root_->FindChildByName("C1")), var);
  EXPECT_EQ(ResolveAlias(var), var);
  EXPECT_EQ(ResolveAlias(nullptr), nullptr);

  // The walk goes LA, LB, LC, LB: the loop does not include its starting point, so comparing each
  // step with the start alone would never end it.
  TNodAlias* a = Alias("LA", ":LB");
  Alias("LB", ":LC");
  Alias("LC", ":LB");
  EXPECT_EQ(ResolveAlias(a), nullptr);

  // The alias exists before its path is set, so it finds itself and binds at once.
  TNodAlias* self = Alias("Self", ":Self");
  EXPECT_EQ(self->Target(), self);
  EXPECT_EQ(ResolveAlias(self), nullptr);
  SetAsLong(*var, 3);  // a loop of aliases announcing each other must end
  self->Changed();

  // A chain that ends in a waiting alias gives null, not the last alias reached.
  EXPECT_EQ(ResolveAlias(Alias("D", ":Plant.Missing")), nullptr);
}

TEST_F(AliasTest, MutualAliasesAndTargetsThatContainTheirAlias) {
  // Two aliases naming each other: a change goes round once and stops.
  TNodAlias* a = Alias("MA", ":MB");
  TNodAlias* b = Alias("MB", ":MA");
  // "MB" did not exist when this path was set and no cycle has run. GetTarget resolves on demand,
  // where Target would still report null.
  EXPECT_EQ(a->GetTarget(), b);
  EXPECT_EQ(b->GetTarget(), a);
  TChangeCounter counter;
  // Subscribing after both aliases are bound keeps the binding announcements out of the count.
  a->Subscribe(counter.Method());
  EXPECT_TRUE(b->Changed());
  // The change at b makes a announce once; a's announcement comes back to b, where it must stop,
  // or the two would call each other without end.
  EXPECT_EQ(counter.Changes, 1);
  EXPECT_EQ(ResolveAlias(a), nullptr);
  a->Unsubscribe(counter.Method());

  // An alias inside the folder it names goes away with it; its neighbour outside waits.
  TNod* box = Make(plant_, ClassTNodFolder, "Box");
  auto* inner = static_cast<TNodAlias*>(Make(box, ClassTNodAlias, "In"));
  inner->SetPath(":Plant.Box");
  // The target is the alias "In" itself and not the folder it names: Target() stops at the first
  // step, and only ResolveAlias follows chains.
  TNodAlias* outer = Alias("Out", ":Plant.Box.In");
  EXPECT_EQ(inner->Target(), box);
  EXPECT_EQ(outer->Target(), inner);
  // This frees a target together with the alias bound to it, and also the target of "Out", so both
  // links must come apart while the subtree is being destroyed.
  box->Destroy();
  EXPECT_EQ(outer->Target(), nullptr);
  EXPECT_EQ(GetAsText(*outer), "{:Plant.Box.In}");
  Cycle(3);
  EXPECT_EQ(outer->Target(), nullptr);
}

TEST_F(AliasTest, TargetClassRestrictsResolution) {
  TNod* folder = Make(plant_, ClassTNodFolder, "F");
  TNodAlias* alias = Alias("A", ":Plant.F");
  EXPECT_EQ(alias->Target(), folder);
  // Narrowing the class drops a target that no longer fits straight away and turns its path back
  // into a pending one.
  alias->SetTargetClass(ClassTNodVar);
  EXPECT_EQ(alias->Target(), nullptr);
  EXPECT_EQ(alias->PendingPath(), ":Plant.F");
  // An unrelated new node moves the tree counter, so the next cycle really retries the path.
  // Without it, the null target would prove nothing about the class check.
  Make(plant_, ClassTNodFolder, "G");
  Cycle();
  EXPECT_EQ(alias->Target(), nullptr);
  folder->Destroy();
  // A ClassTNodVarLong node passes although the limit is ClassTNodVar, so derived classes are
  // accepted.
  TNod* var = Make(plant_, ClassTNodVarLong, "F");
  Cycle();
  EXPECT_EQ(alias->Target(), var);
}

TEST_F(AliasTest, TypedAliasFollowsItsTargetAndSavesItsValueOnlyWhileUnlinked) {
  TNod* source = Make(plant_, ClassTNodVarBoolean, "Src");
  TNod* alias = Make(plant_, ClassTNodAliasBoolean, "Mirror");
  TNod* link = alias->ChildById(1);
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(IsValuePersistent(*alias));
  SetAsText(*link, ":Plant.Src");
  // While linked, the value can be had again from the source, so it is not saved. Once the source
  // is gone the alias holds the last copy and becomes persistent again, even though the link keeps
  // its path.
  EXPECT_FALSE(IsValuePersistent(*alias));
  SetAsBoolean(*source, true);
  EXPECT_TRUE(GetAsBoolean(*alias));
  SetAsBoolean(*source, false);
  EXPECT_FALSE(GetAsBoolean(*alias));
  source->Destroy();
  EXPECT_TRUE(IsValuePersistent(*alias));
  EXPECT_EQ(GetAsText(*link), "{:Plant.Src}");
}

TEST_F(AliasTest, LinksCopyOnChangeOnlyAndBindPushesTheCurrentValue) {
  TNod* source = Make(plant_, ClassTNodVarDouble, "Src");
  SetAsDouble(*source, 2.5);
  // The same 2.5 is pushed into each kind: the integer kinds hold 2, while the others keep the
  // fraction, shown with a decimal comma.
  struct TCase {
    const TNodClass* Cls;
    const char* Expected;
  } cases[] = {
      {&ClassTNodAliasSmall, "2"},    {&ClassTNodAliasShort, "2"},    {&ClassTNodAliasLong, "2"},
      {&ClassTNodAliasSingle, "2,5"}, {&ClassTNodAliasDouble, "2,5"}, {&ClassTNodAliasString, "2,5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Cls->Name);
    TNod* alias = Make(plant_, *c.Cls, c.Cls->Name + 4);
    TChangeCounter counter;
    alias->Subscribe(counter.Method());
    SetAsText(*alias->ChildById(1), ":Plant.Src");
    EXPECT_EQ(GetAsText(*alias), c.Expected);
    // Binding the link and copying the value together make just one announcement on the typed
    // alias.
    EXPECT_EQ(counter.Changes, 1);
    SetAsDouble(*source, 2.5);  // unchanged: no push, no announcement
    EXPECT_EQ(counter.Changes, 1);
    // The counter ends with this iteration while the alias lives on in the tree, so the listener
    // is detached first.
    alias->Unsubscribe(counter.Method());
  }
}

TEST_F(AliasTest, SwitchableComplementFollowsNotAtOnce) {
  TNod* source = Make(plant_, ClassTNodVarBoolean, "Src");
  TNod* alias = Make(plant_, ClassTNodAliasBooleanCPL, "Inv");
  TNod* link = alias->ChildById(1);
  SetAsText(*link, ":Plant.Src");
  EXPECT_FALSE(GetAsBoolean(*alias));  // "Not" false: the plain value
  // Switching "Not" must recompute the alias by itself, since the source does not change here:
  // false becomes true. With the source then true the alias reads false, and switching back gives
  // true.
  SetChildBoolean(*link, 1, true);
  EXPECT_TRUE(GetAsBoolean(*alias));
  SetAsBoolean(*source, true);
  EXPECT_FALSE(GetAsBoolean(*alias));
  SetChildBoolean(*link, 1, false);
  EXPECT_TRUE(GetAsBoolean(*alias));
  EXPECT_TRUE(GetChildBoolean(*link, 1) == false);
}

TEST_F(AliasTest, ComplementTable) {
  // Booleans are inverted and numbers negated. Text is tried as a number, so "12.5" gives "-12,5",
  // then as a state word in any letter case; other text such as "Tru" passes through unchanged.
  struct TCase {
    TZODValue Source;
    uint8_t Kind;
    const char* Expected;
  } cases[] = {
      {Dbl(1), kKindBoolean, "False"},
      {Dbl(0), kKindBoolean, "True"},
      {Dbl(5), kKindSmall, "-5"},
      {Dbl(-300), kKindShort, "300"},
      {Dbl(7), kKindLong, "-7"},
      {Dbl(1.5), kKindSingle, "-1,5"},
      {Dbl(-2.25), kKindDouble, "2,25"},
      {Str("12.5"), kKindString, "-12,5"},
      {Str("-3"), kKindString, "3"},
      {Str("ActiVe"), kKindString, "False"},
      {Str("true"), kKindString, "False"},
      {Str("false"), kKindString, "True"},
      {Str("INACTIVE"), kKindString, "True"},
      {Str(""), kKindString, "True"},
      {Str("abc"), kKindString, "abc"},
      {Str("Tru"), kKindString, "Tru"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ValueAsStr(c.Source) + " kind " + std::to_string(c.Kind));
    TZODValue out;
    ComplementValue(c.Source, c.Kind, out);
    // The result has the kind asked for and not the kind of the source: the double 1 asked for as
    // a boolean comes out as a boolean.
    EXPECT_EQ(out.Kind, c.Kind);
    EXPECT_EQ(ValueAsStr(out), c.Expected);
  }
  TZODValue none;
  ComplementValue(Dbl(1), 0, none);
  EXPECT_EQ(none.Kind, 0);
}

TEST_F(AliasTest, AliasesSurviveSaveAndLoad) {
  TNod* x = Make(plant_, ClassTNodVarLong, "X");
  SetAsLong(*x, 42);
  Alias("Bound", ":Plant.X");
  Alias("Waiting", ":Plant.Later");
  TNod* mirror = Make(plant_, ClassTNodAliasLong, "Mirror");
  SetAsText(*mirror->ChildById(1), ":Plant.X");
  EXPECT_EQ(GetAsLong(*mirror), 42);

  TZOD stream(0, 4096);
  ASSERT_TRUE(SaveToStream(root_, &stream, true));
  // Every node pointer taken so far is dead after this, which is why the nodes are looked up again
  // in the loaded tree.
  root_->Destroy();
  root_ = CreateNodRoot();
  ASSERT_TRUE(LoadTree(root_, &stream));
  root_->RunCycle();

  TNod* bound = root_->FindChildByName("Bound");
  TNod* waiting = root_->FindChildByName("Waiting");
  ASSERT_NE(bound, nullptr);
  ASSERT_NE(waiting, nullptr);
  TNod* x2 = FindByPath(root_, ":Plant.X");
  EXPECT_EQ(static_cast<TNodAlias*>(bound)->GetTarget(), x2);
  EXPECT_EQ(GetAsText(*waiting), "{:Plant.Later}");
  TNod* mirror2 = FindByPath(root_, ":Plant.Mirror");
  ASSERT_NE(mirror2, nullptr);
  EXPECT_EQ(GetAsText(*mirror2->ChildById(1)), ":Plant.X");
  // A new value is needed here: 42 could have come from the saved data, but 43 can reach the
  // mirror only through a link that was bound again after loading.
  SetAsLong(*x2, 43);
  EXPECT_EQ(GetAsLong(*mirror2), 43);

  // The waiting path must still work after a reload and not merely be shown, so its target is
  // created now and found by the next cycle.
  TNod* later = FindByPath(root_, ":Plant")->FindOrCreateChild(&ClassTNodVarLong, "Later", true);
  root_->RunCycle();
  EXPECT_EQ(static_cast<TNodAlias*>(waiting)->Target(), later);
}

}  // namespace
