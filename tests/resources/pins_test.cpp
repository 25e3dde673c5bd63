/*
 * Exercises input and output pins on a small node tree: a pin is obtained through
 * GetOrCreateIOPin, linked by writing a node's path into its Link, and read back through GetValue.
 * The fixture gives each test a new rig holding a folder that owns the pins and a Double variable
 * that serves as source. The tests change the source, the Not option, the visibility or the path
 * form, then check what the pin holds or shows. Paths come from GetPath on nodes already added to
 * the tree, so nodes are created before the links that name them.
 */
#include "resources/pins.h"

#include <gtest/gtest.h>

#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/resource.h"
#include "testing/resources.h"

namespace {

// A Long variable read on demand (flag 0x08) that counts its reads.
class TPulledLong : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
  bool GetValue(TZODValue& value) override {
    // Counts before delegating, so a read is counted whatever the base class answers.
    ++Reads;
    return TNodVarLong::GetValue(value);
  }
  int Reads = 0;
};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TPulledLong, TNodVarLong, NodInfoDefault(kKindLong, 0));

namespace {

class PinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = rig_.Add(ClassTNodFolder, "Owner", &rig_.Root());
    source_ = rig_.Add(ClassTNodVarDouble, "Source", &rig_.Root());
  }
  // The cast is unchecked, so cls must be an input pin class. A refused creation comes back as
  // null and stays null through the cast, which the test with the name "Taken" relies on.
  TNodPropIOIn* Input(const TNodClass& cls, const char* name, int32_t id = 0) {
    return static_cast<TNodPropIOIn*>(GetOrCreateIOPin(*owner_, id, cls, 1, true, false, name));
  }
  TResourceRig rig_;
  TNod* owner_ = nullptr;
  TNod* source_ = nullptr;
};

TEST_F(PinsTest, InputsFollowTheirSourceAndNotComplements) {
  auto* in = static_cast<TNodPropIOInAnalog*>(Input(ClassTNodPropIOInAnalog, "In", 5));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Id(), 5);
  EXPECT_EQ(in->GetClassId(), 22u);
  EXPECT_EQ(PinDrawCode(*in), kPinDrawInput);
  // Unlinked: the value is a stored constant.
  EXPECT_TRUE(in->Flags() & kNodValuePersistent);
  SetAsDouble(*in, 4.5);
  EXPECT_EQ(in->GetValue(), 4.5);
  SetAsText(*in->Link(), source_->GetPath());
  EXPECT_TRUE(in->IsLinked());
  EXPECT_FALSE(in->Flags() & kNodValuePersistent);
  SetAsDouble(*source_, 12.25);
  EXPECT_EQ(in->GetValue(), 12.25);
  // On an analog input Not changes the sign: 12.25 becomes -12.25, and the next source value 2
  // arrives as -2.
  SetChildBoolean(*in->Link(), kLinkNot, true);
  EXPECT_EQ(in->GetValue(), -12.25);
  EXPECT_EQ(PinDrawCode(*in), kPinDrawInputNot);
  SetAsDouble(*source_, 2);
  EXPECT_EQ(in->GetValue(), -2);
  // A Boolean input inverts.
  auto* b = static_cast<TNodPropIOInBoolean*>(Input(ClassTNodPropIOInBoolean, "B"));
  SetAsText(*b->Link(), source_->GetPath());
  // The source still holds 2 here, which a Boolean input takes as true, so Not gives false.
  // Writing 0 to the source then gives true.
  SetChildBoolean(*b->Link(), kLinkNot, true);
  EXPECT_FALSE(b->GetValue());
  SetAsDouble(*source_, 0);
  EXPECT_TRUE(b->GetValue());
  // A missing source leaves the cache as it was.
  source_->Destroy();
  EXPECT_FALSE(b->IsLinked());
  EXPECT_TRUE(b->GetValue());
}

TEST_F(PinsTest, APulledInputReadsItsSourceAtEveryRead) {
  auto* pulled = static_cast<TPulledLong*>(rig_.Add(ClassTPulledLong, "Pulled", &rig_.Root()));
  // Only this flag separates the pulled case from "Counted" below, which is of the same class but
  // keeps its default flags.
  pulled->SetFlags(pulled->Flags() | kNodCarried8);
  auto* in = static_cast<TNodPropIOInInteger*>(Input(ClassTNodPropIOInInteger, "P"));
  SetAsText(*in->Link(), pulled->GetPath());
  SetAsLong(*pulled, 7);
  // The baseline is taken after linking and writing, so reads caused by those steps don't enter
  // the difference.
  int before = pulled->Reads;
  EXPECT_EQ(in->GetValue(), 7);
  EXPECT_EQ(in->GetValue(), 7);
  EXPECT_EQ(pulled->Reads - before, 2);
  // A plain source is read once per change, never by a read of the pin.
  auto* plain = static_cast<TNodPropIOInAnalog*>(Input(ClassTNodPropIOInAnalog, "Q"));
  SetAsText(*plain->Link(), source_->GetPath());
  SetAsDouble(*source_, 3);
  auto* counted = static_cast<TPulledLong*>(rig_.Add(ClassTPulledLong, "Counted", &rig_.Root()));
  auto* in2 = static_cast<TNodPropIOInInteger*>(Input(ClassTNodPropIOInInteger, "R"));
  SetAsText(*in2->Link(), counted->GetPath());
  before = counted->Reads;
  (void)in2->GetValue();
  (void)in2->GetValue();
  EXPECT_EQ(counted->Reads, before);
}

TEST_F(PinsTest, CreationRefusesANameOfAnotherClassAndConfiguresExistingPins) {
  rig_.Add(ClassTNodVarLong, "Taken", owner_);
  // The name is already used by a Long variable. Creation answers null and leaves that variable in
  // place instead of replacing it.
  EXPECT_EQ(Input(ClassTNodPropIOInBoolean, "Taken"), nullptr);
  EXPECT_EQ(owner_->FindChildByName("Taken")->GetClassId(), NodClassIdOf(ClassTNodVarLong));
  // Found again by name, published once it is asked (never cleared by creation).
  TNodPropIO* out = GetOrCreateIOPin(*owner_, 7, ClassTNodPropIOOutDigital, 3, true, true, "Out");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(IsPinPublished(*out));
  // The same id and name return the same object. The new draw position 5 and the hidden state are
  // applied, but the false for publication doesn't withdraw it.
  EXPECT_EQ(GetOrCreateIOPin(*owner_, 7, ClassTNodPropIOOutDigital, 5, false, false, "Out"), out);
  EXPECT_TRUE(IsPinPublished(*out));
  EXPECT_EQ(out->DrawPosition(), 5);
  EXPECT_EQ(PinDrawCode(*out), kPinDrawHidden);
  // An id with no pin creates nothing: the pointer forms answer null and the refresh form answers
  // false.
  EXPECT_EQ(ConfigureIOPin(*owner_, 99, true, true, 1), nullptr);
  EXPECT_EQ(ShowIOPin(*owner_, 99, true), nullptr);
  EXPECT_FALSE(ShowIOPinRefresh(*owner_, 99, true));
  // Unlike creation, configuring does withdraw publication. It also shows the pin again, so the
  // draw code goes from hidden to output.
  EXPECT_EQ(ConfigureIOPin(*owner_, 7, false, true, 9), out);
  EXPECT_FALSE(IsPinPublished(*out));
  EXPECT_EQ(PinDrawCode(*out), kPinDrawOutput);
  // A pin made after its owner started is started at once.
  EXPECT_EQ(out->State(), kNodStateRunning);
}

TEST_F(PinsTest, TitlesAndPublicationOfResourceInputs) {
  TNodRess* r = rig_.AddResource("R1");
  TNod* own = rig_.Add(ClassTNodVarBoolean, "Own", r);
  auto* in =
      static_cast<TNodPropIOIn*>(GetOrCreateIOPin(*r, 40, ClassTNodPropIOInBoolean, 1, true, false, "In"));
  SetAsText(*in->Link(), own->GetPath());
  // Wired to a node of its own resource: never offered in the library.
  EXPECT_FALSE(PinMayBePublished(*in, *r));
  // Asking for publication isn't enough: the request passes without an error and the pin stays
  // unpublished until its link leads outside the resource.
  ConfigureIOPin(*r, 40, true, true, 1);
  EXPECT_FALSE(IsPinPublished(*in));
  SetAsText(*in->Link(), source_->GetPath());
  ConfigureIOPin(*r, 40, true, true, 1);
  EXPECT_TRUE(IsPinPublished(*in));
  EXPECT_EQ(in->GetLabel(), "R1.In");
  // The label is built from the resource's title when there is one, otherwise from its name, so
  // "R1.In" turns into "Pump.In".
  SetAsText(*r->ChildById(kRessTitle), "Pump");
  EXPECT_EQ(in->GetLabel(), "Pump.In");
  // A pin's own title replaces the whole label, while GetPinLabel keeps giving the part made from
  // the pin's name.
  SetPinTitle(*in, true, "Pump demand");
  EXPECT_EQ(GetPinTitle(*in), "Pump demand");
  EXPECT_EQ(in->GetLabel(), "Pump demand");
  EXPECT_EQ(in->GetPinLabel(), ".In");
  // An empty title deletes the Title child rather than storing an empty text, and doesn't touch
  // publication.
  SetPinTitle(*in, true, "");
  EXPECT_EQ(in->FindChildByName("Title"), nullptr);
  EXPECT_TRUE(IsPinPublished(*in));
  // Gives ClearPinTitles a title to remove, since the previous step left none.
  SetPinTitle(*in, true, "Again");
  ClearPinTitles(rig_.Registry());
  EXPECT_EQ(GetPinTitle(*in), "");
}

TEST_F(PinsTest, HidingAnOutputCutsItsLinksWhichKeepTheirPathsAndBindAgain) {
  auto* out = static_cast<TNodPropIOOutAnalog*>(
      GetOrCreateIOPin(*owner_, 3, ClassTNodPropIOOutAnalog, 1, true, false, "Out"));
  TNod* other = rig_.Add(ClassTNodFolder, "Other", &rig_.Root());
  auto* in = static_cast<TNodPropIOInAnalog*>(
      GetOrCreateIOPin(*other, 2, ClassTNodPropIOInAnalog, 1, true, false, "In"));
  SetAsText(*in->Link(), out->GetPath());
  SetAsDouble(*out, 8);
  EXPECT_EQ(in->GetValue(), 8);
  // False here reports the hidden state; the same answer is given for an unknown id.
  EXPECT_FALSE(ShowIOPinRefresh(*owner_, 3, false));
  EXPECT_EQ(in->Link()->Target(), nullptr);
  // The cut link remembers the path it had, and that is what lets it bind again when the pin is
  // shown.
  EXPECT_EQ(in->Link()->PendingPath(), out->GetPath());
  EXPECT_TRUE(ShowIOPinRefresh(*owner_, 3, true));
  EXPECT_EQ(in->Link()->GetTarget(), out);
  SetAsDouble(*out, 9);
  EXPECT_EQ(in->GetValue(), 9);
}

TEST_F(PinsTest, ALinkLoopSettlesWithoutRecursion) {
  auto* a = static_cast<TNodPropIOInBoolean*>(Input(ClassTNodPropIOInBoolean, "A"));
  auto* b = static_cast<TNodPropIOInBoolean*>(Input(ClassTNodPropIOInBoolean, "B"));
  SetAsText(*a->Link(), b->GetPath());
  SetAsText(*b->Link(), a->GetPath());
  // With one Not in the ring the two pins can't agree: A copies B while B inverts A.
  SetChildBoolean(*b->Link(), kLinkNot, true);
  SetAsBoolean(*a, true);
  rig_.RunSeconds(1);
  // Each pin holds a value; nothing loops for ever.
  EXPECT_NE(a->GetValue(), b->GetValue());
  // The smallest ring, a pin that inverts itself. No value is expected of it; the check is that
  // the run returns.
  auto* self = static_cast<TNodPropIOInBoolean*>(Input(ClassTNodPropIOInBoolean, "Self"));
  SetAsText(*self->Link(), self->GetPath());
  SetChildBoolean(*self->Link(), kLinkNot, true);
  SetAsBoolean(*self, true);
  rig_.RunSeconds(1);
  SUCCEED();
}

TEST_F(PinsTest, PublishedInputPathsToggleBetweenRelativeAndAbsolute) {
  auto* in =
      static_cast<TNodPropIOIn*>(GetOrCreateIOPin(*owner_, 2, ClassTNodPropIOInAnalog, 1, true, true, "In"));
  SetAsText(*in->Link(), source_->GetPath());
  EXPECT_FALSE(in->Link()->IsRelative());
  TogglePublishedInputPaths(*owner_);
  EXPECT_TRUE(in->Link()->IsRelative());
  // Only the written form of the path changes; the link must still lead to the same node.
  EXPECT_EQ(in->Link()->GetTarget(), source_);
  TogglePublishedInputPaths(*owner_);
  EXPECT_FALSE(in->Link()->IsRelative());
  EXPECT_EQ(in->Link()->GetPath(), source_->GetPath());
}

}  // namespace
