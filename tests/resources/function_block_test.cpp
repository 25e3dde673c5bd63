// Function blocks: the dynamic inputs, the cycle computing the blocks of a resource, the view child, the
// block page (I/O table, buttons, link inversion, commands on child blocks) and a save/load round trip.
#include "resources/function_block.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/zod.h"
#include "kit/emit.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "resources/view.h"
#include "testing/resources.h"
#include "testing/web_fixture.h"

namespace {

// An AND of its Boolean inputs (child ids 4..11), output 3 "Out"; counts its computations.
class TTestAnd : public TNodFnctDynIO {
 public:
  enum : int32_t { kOut = 3, kFirstIn = 4 };
  const TNodClass& Class() const override;
  // The pins are built at the create stage, after the base class has handled it; later stages end
  // at the early return. The layout is set before the count, because it gives the first child id
  // and the pin class for the inputs that SetInputCount then makes.
  void HandleStage(uint8_t stage) override {
    TNodFnctDynIO::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    SetInputLayout(kFirstIn, ClassTNodPropIOInBoolean);
    // Compute dereferences this pointer without a check, so the output pin must exist before the
    // block is first computed.
    out_ = static_cast<TNodPropIOOutDigital*>(
        CreateIOPin(*this, kOut, ClassTNodPropIOOutDigital, 1, true, false, kTextPinOut));
    SetInputCount(MinimumInputs());
  }
  void Compute() override {
    // Counted before anything else, so the tests can tell whether a block was computed at all,
    // even when its output stays the same.
    ++Computations;
    bool all = true;
    // Inputs are numbered from 1, as InputPin(0) is null. The && stops reading pins after the
    // first false one, and since the count never falls below two, the AND is never taken over
    // nothing.
    for (int n = 1; n <= InputCount(); ++n)
      all = all && static_cast<TNodPropIOInBoolean*>(InputPin(n))->GetValue();
    SetAsBoolean(*out_, all);
  }
  int Computations = 0;

 private:
  TNodPropIOOutDigital* out_ = nullptr;
};

}  // namespace

// The class is registered with the text of the empty block, which is why the page tests look for
// "Fonction Nil" in the header of a TTestAnd.
ORVO_NOD_CLASS_DEFINE(TTestAnd, TNodFnctDynIO, NodInfo(kKindNil, 63, kIconFnct, kTextFnctNil));

namespace {

// Joins the names of the input pins in sibling order, so a comparison checks their order as well
// as their presence. The output and the other children are skipped by class.
std::string InputNames(const TNod& block) {
  std::string names;
  for (TNod* c = block.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodPropIOIn)) names += (names.empty() ? "" : ",") + c->GetName();
  }
  return names;
}

TEST(FunctionBlock, InputCountClampsAndRemovedInputsComeBackFreshAndUnlinked) {
  TResourceRig rig;
  auto* block = static_cast<TTestAnd*>(rig.Add(ClassTTestAnd, "F0001", &rig.Root()));
  TNod* source = rig.Add(ClassTNodVarBoolean, "Src", &rig.Root());
  EXPECT_EQ(InputNames(*block), "In1,In2");
  // The cases run in sequence on the same block, so the count both grows and shrinks: 12 stops at
  // 8, 3 then removes five pins, -5 stops at 2, and 5 adds three again.
  struct {
    int32_t Set;
    int Count;
    const char* Names;
  } const cases[] = {{0, 2, "In1,In2"},
                     {12, 8, "In1,In2,In3,In4,In5,In6,In7,In8"},
                     {3, 3, "In1,In2,In3"},
                     {-5, 2, "In1,In2"},
                     {5, 5, "In1,In2,In3,In4,In5"}};
  for (const auto& c : cases) {
    SetChildLong(*block, kFnctInCount, c.Set);
    EXPECT_EQ(block->InputCount(), c.Count) << c.Set;
    // The property itself must hold the clamped count, not the number written: after setting 12 it
    // reads 8.
    EXPECT_EQ(GetChildLong(*block, kFnctInCount), c.Count) << c.Set;
    EXPECT_EQ(InputNames(*block), c.Names) << c.Set;
  }
  // The last case left five inputs. In5 therefore has id 4 + 4 = 8, while 6 is past the end and 0
  // before the start, and both of those give null.
  EXPECT_EQ(block->InputPin(5)->Id(), TTestAnd::kFirstIn + 4);
  EXPECT_EQ(block->InputPin(6), nullptr);
  EXPECT_EQ(block->InputPin(0), nullptr);
  EXPECT_EQ(block->InputPin(5)->DrawPosition(), 2 + 2 * 4);
  auto* fifth = static_cast<TNodPropIOIn*>(block->InputPin(5));
  SetAsText(*fifth->Link(), source->GetPath());
  ASSERT_TRUE(fifth->IsLinked());
  EXPECT_EQ(source->ListenerCount(), 1u);
  // Going down to four inputs frees In5, so fifth dangles from here on and the pin has to be
  // looked up again once the count is back at five.
  SetChildLong(*block, kFnctInCount, 4);
  EXPECT_EQ(source->ListenerCount(), 0u);  // the freed pin's link let its source go
  SetChildLong(*block, kFnctInCount, 5);
  auto* again = static_cast<TNodPropIOIn*>(block->InputPin(5));
  EXPECT_EQ(again->GetName(), "In5");
  EXPECT_FALSE(again->IsLinked());
  // A pin's label is the block's name, a dot and the pin's name, whether asked of the block by
  // child id or of the pin itself.
  EXPECT_EQ(block->GetChildLabel(TTestAnd::kFirstIn), "F0001.In1");
  EXPECT_EQ(again->GetLabel(), "F0001.In5");
}

TEST(FunctionBlock, TheCycleComputesTheBlocksOfItsResourceAndLinksPropagate) {
  TResourceRig rig;
  TNodRess* r = rig.AddResource("Pump");
  TNod* fnct = r->FnctFolder();
  auto* a = static_cast<TTestAnd*>(rig.Add(ClassTTestAnd, "F0001", fnct));
  auto* b = static_cast<TTestAnd*>(rig.Add(ClassTTestAnd, "F0002", fnct));
  auto* nil = static_cast<TNodFnctNil*>(rig.Add(ClassTNodFnctNil, "F0003", fnct));
  EXPECT_EQ(a->Computations, 1);  // once when started
  // b.In1 <- a.Out, b.In2 <- a.Out inverted.
  auto* b1 = static_cast<TNodPropIOIn*>(b->InputPin(1));
  auto* b2 = static_cast<TNodPropIOIn*>(b->InputPin(2));
  SetAsText(*b1->Link(), a->ChildById(TTestAnd::kOut)->GetPath());
  SetAsText(*b2->Link(), a->ChildById(TTestAnd::kOut)->GetPath());
  // Both inputs of b now follow the same output with opposite senses, so b stays false whatever a
  // gives until the inversion is removed.
  SetChildBoolean(*b2->Link(), kLinkNot, true);
  SetAsBoolean(*a->InputPin(1), true);
  SetAsBoolean(*a->InputPin(2), true);
  rig.RunSeconds(2.9);
  EXPECT_EQ(a->Computations, 1);  // nothing before 3 s
  rig.RunSeconds(1.1);
  // The run has now reached 4.0 s. Cycles of 100 ms starting at 3 s make about ten computations,
  // and with the one at start about eleven; the bounds of 9 and 12 leave room for where the first
  // and last cycles fall.
  int after_start = a->Computations;
  EXPECT_GE(after_start, 9);
  EXPECT_LE(after_start, 12);
  EXPECT_TRUE(GetChildBoolean(*a, TTestAnd::kOut));
  EXPECT_TRUE(static_cast<TNodPropIOInBoolean*>(b1)->GetValue());
  EXPECT_FALSE(static_cast<TNodPropIOInBoolean*>(b2)->GetValue());  // Not inverts
  EXPECT_FALSE(GetChildBoolean(*b, TTestAnd::kOut));
  // With the inversion gone both inputs of b read true. The output follows at b's next
  // computation, hence the run of one cycle before the check.
  SetChildBoolean(*b2->Link(), kLinkNot, false);
  rig.RunMs(100);
  EXPECT_TRUE(GetChildBoolean(*b, TTestAnd::kOut));
  EXPECT_EQ(a->Computations - after_start, 1);  // one computation per 100 ms cycle
  // The empty block copies its text, at most 255 characters, to its output.
  SetAsText(*nil->ChildById(TNodFnctNil::kIn), std::string(300, 'x'));
  rig.RunMs(100);
  EXPECT_EQ(GetChildText(*nil, TNodFnctNil::kOut), std::string(255, 'x'));
  // Blocks in sibling order: moving b before a still settles, a cycle later.
  EXPECT_TRUE(MoveBefore(b, a));
  EXPECT_EQ(fnct->FirstChild(), b);
}

TEST(FunctionBlock, ViewKeepsItsCellAndGivesTheKindRecord) {
  TResourceRig rig;
  TNodRess* r = rig.AddResource("Pump");
  auto* nil = static_cast<TNodFnctNil*>(rig.Add(ClassTNodFnctNil, "F0001", r->FnctFolder()));
  TNodView* view = nil->View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetName(), "View");
  EXPECT_EQ(view->GetClassId(), kViewClassId);
  EXPECT_EQ(view->Kind(), TNodView::kViewBlock);
  EXPECT_EQ(view->GetLabel(), "F0001");
  // Each half of the text is read by itself: 70000 is clamped to 65535 rather than wrapped, -3
  // becomes 0, and a half that is no number, or is absent, gives 0 without spoiling the other.
  struct {
    const char* Set;
    const char* Get;
  } const cells[] = {{"12|34", "12|34"}, {"12|abc", "12|0"}, {"70000|-3", "65535|0"}, {"", "0|0"}};
  for (const auto& c : cells) {
    SetAsText(*view, c.Set);
    EXPECT_EQ(GetAsText(*view), c.Get) << c.Set;
  }
  TKindRecord record;
  view->GetKindRecord(record);
  // This is the same class id that the list page test posts to create an empty block.
  EXPECT_EQ(record.ClassId, 321u);
  EXPECT_EQ(record.GridWidth, 4);
  EXPECT_EQ(record.GridHeight, 3);
  EXPECT_EQ(record.NameText, kTextFnctNil);
  EXPECT_EQ(record.CategoryText, kTextCategoryOthers);
  EXPECT_EQ(record.FramePicture2, kPicFnctBody);
  ASSERT_NE(r->View(), nullptr);
  EXPECT_EQ(r->View()->Kind(), TNodView::kViewResource);
  // The record is reused, so the class id and width checked below must have been overwritten by
  // this second call.
  r->View()->GetKindRecord(record);
  EXPECT_EQ(record.ClassId, 62u);
  EXPECT_EQ(record.GridWidth, 20);
}

TEST(FunctionBlock, SaveAndLoadKeepInputsLinksAndViews) {
  TResourceRig rig;
  TNodRess* r = rig.AddResource("Pump");
  TNod* src = rig.Add(ClassTNodVarBoolean, "Src", &rig.Root());
  auto* a = static_cast<TTestAnd*>(rig.Add(ClassTTestAnd, "F0001", r->FnctFolder()));
  // Five inputs instead of the initial two: loading has to bring back In3 to In5 before the link
  // of In5 has a pin to belong to.
  SetChildLong(*a, kFnctInCount, 5);
  auto* in5 = static_cast<TNodPropIOIn*>(a->InputPin(5));
  SetAsText(*in5->Link(), src->GetPath());
  SetChildBoolean(*in5->Link(), kLinkNot, true);
  SetAsText(*a->View(), "7|9");
  // The paths are copied as strings because the checks after the reload work on another tree,
  // where a, in5 and src no longer stand for its nodes.
  const std::string block_path = a->GetPath();
  const std::string src_path = src->GetPath();
  TZOD stream;
  ASSERT_TRUE(rig.Save(stream));
  // The test's block class is not in the factory: the reloaded tree holds one to be found by name.
  ASSERT_TRUE(rig.Reload(stream, [](TResourceRig& fresh) {
    // The block prepared here has its initial two inputs and no links, so the five inputs, the
    // link and the view cell found below can come from the stream alone.
    TNodRess* pump = fresh.AddResource("Pump");
    fresh.Add(ClassTTestAnd, "F0001", pump->FnctFolder());
  }));
  TNod* block = FindByPath(&rig.Root(), block_path);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(block->IsOfClass(ClassTTestAnd));
  auto* loaded = static_cast<TTestAnd*>(block);
  EXPECT_EQ(loaded->InputCount(), 5);
  auto* pin = static_cast<TNodPropIOIn*>(loaded->InputPin(5));
  ASSERT_NE(pin, nullptr);
  // The link must be resolved to a node of the reloaded tree, not just keep its text; that node is
  // then compared by path.
  ASSERT_NE(pin->Link()->GetTarget(), nullptr);
  EXPECT_EQ(pin->Link()->GetTarget()->GetPath(), src_path);
  EXPECT_TRUE(GetChildBoolean(*pin->Link(), kLinkNot));
  EXPECT_EQ(GetAsText(*loaded->View()), "7|9");
  // Saving the loaded tree must give the same stream again, which also covers state that the
  // checks above do not look at.
  TZOD again;
  ASSERT_TRUE(rig.Save(again));
  EXPECT_EQ(std::string(again.View()), std::string(stream.View()));
}

// ---- the block page

class BlockPage : public WebPageTest {
 protected:
  // The base SetUp comes first because top_ is used as the parent right after it. Both nodes exist
  // before the start stage is run on top_, so they are started with the tree.
  void SetUp() override {
    WebPageTest::SetUp();
    block_ = static_cast<TTestAnd*>(TNod::Create(ClassTTestAnd, "F0001", top_));
    source_ = TNod::Create(ClassTNodVarBoolean, "Src", top_);
    top_->RunStage(kNodStageStart);
    Client();
  }
  TTestAnd* block_ = nullptr;
  TNod* source_ = nullptr;
};

// Overlapping matches count, since the search resumes one character after each hit: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(BlockPage, ShowsTheIOTableWithEditableUnlinkedAndReadOnlyLinkedInputs) {
  auto* in2 = static_cast<TNodPropIOIn*>(block_->InputPin(2));
  SetAsText(*in2->Link(), source_->GetPath());
  SetAsBoolean(*source_, true);
  std::string page = Client().Get("/F0001", 3).Body;
  EXPECT_NE(page.find("F0001:&nbsp;Fonction&nbsp;Nil"), std::string::npos) << page;
  EXPECT_NE(page.find("background-color:#FAD278"), std::string::npos);
  // In1 unlinked: an editable check box named by its path; In2 linked: its value read-only.
  const std::string in1 = Escape(block_->InputPin(1)->GetPath(), kEscapeHtmlAttribute);
  // An editable input is recognised by a form field named with its path, escaped for an attribute
  // just as the page writes it. The linked In2 must have no such field, or a post could set it.
  EXPECT_NE(page.find("name=\"" + in1 + "\""), std::string::npos);
  EXPECT_EQ(page.find("name=\"" + Escape(in2->GetPath(), kEscapeHtmlAttribute) + "\""), std::string::npos);
  // The linked input shows its source's label and the inversion switch with its Not child's path.
  EXPECT_NE(page.find(">:.Src</td>"), std::string::npos);
  EXPECT_NE(page.find("INV="), std::string::npos);
  EXPECT_NE(page.find("title=\"Cliquer&nbsp;pour&nbsp;inverser\""), std::string::npos);
  // Outputs in both forms; the remove button is faded at the minimum count, the add button live.
  EXPECT_NE(page.find("<b>Out</b>"), std::string::npos);
  // Exactly one faded button: at two inputs removing is barred while adding is still possible.
  EXPECT_EQ(Count(page, "opacity: 0.2"), 1u);
  EXPECT_NE(page.find("BP_25"), std::string::npos);
  EXPECT_EQ(page.find("BP_26"), std::string::npos);
  // A user below level 3 gets the header without the table.
  std::string reader = Client().Get("/F0001", 2).Body;
  EXPECT_NE(reader.find("F0001:&nbsp;Fonction&nbsp;Nil"), std::string::npos);
  // The table's background colour serves as the sign that the table was written.
  EXPECT_EQ(reader.find("#FAD278"), std::string::npos);
}

TEST_F(BlockPage, ButtonsAddAndRemoveInputsWithinTheirBounds) {
  // The .x and .y pair is what a browser sends for a click on an image button. From two inputs six
  // clicks reach eight, and the seventh must change nothing.
  for (int i = 0; i < 7; ++i) Client().Post("/F0001", "BP_25.x=1&BP_25.y=1", 3);
  EXPECT_EQ(block_->InputCount(), 8);
  std::string page = Client().Get("/F0001", 3).Body;
  EXPECT_EQ(page.find("BP_25"), std::string::npos);  // faded at 8 inputs
  EXPECT_NE(page.find("BP_26"), std::string::npos);
  // Six of the nine clicks bring the count from eight back to two; the other three must leave it
  // there.
  for (int i = 0; i < 9; ++i) Client().Post("/F0001", "BP_26.x=1&BP_26.y=1", 3);
  EXPECT_EQ(block_->InputCount(), 2);
}

TEST_F(BlockPage, InversionSwitchTogglesNotOnlyForAWriter) {
  auto* in1 = static_cast<TNodPropIOIn*>(block_->InputPin(1));
  SetAsText(*in1->Link(), source_->GetPath());
  // The query names the Not child of the link itself, so the node to toggle comes from the request
  // and has to be checked against the block.
  const std::string query = "?" + AppendUrlParamNodeName("INV", in1->Link()->ChildById(kLinkNot));
  Client().Get("/F0001" + query, 2);
  EXPECT_FALSE(GetChildBoolean(*in1->Link(), kLinkNot));
  Client().Get("/F0001" + query, 3);
  EXPECT_TRUE(GetChildBoolean(*in1->Link(), kLinkNot));
  // A node outside the block is never touched, nor killed.
  Client().Get("/F0001?" + AppendUrlParamNodeName("INV", source_), 3);
  // Had the switch been applied to Src, its false would have turned to true.
  EXPECT_FALSE(GetAsBoolean(*source_));
  Client().Post("/F0001?" + AppendUrlParamNodeName("KILL", source_), "", 3);
  EXPECT_NE(top_->FindChildByName("Src"), nullptr);
}

TEST_F(BlockPage, ThePageRecomputesTheBlockBeforeShowingValues) {
  int before = block_->Computations;
  SetAsBoolean(*block_->InputPin(1), true);
  SetAsBoolean(*block_->InputPin(2), true);
  // No cycle runs in this test, so setting the inputs leaves the output at its old value until the
  // page is requested.
  EXPECT_FALSE(GetChildBoolean(*block_, TTestAnd::kOut));
  Client().Get("/F0001", 3);
  EXPECT_EQ(block_->Computations, before + 1);
  EXPECT_TRUE(GetChildBoolean(*block_, TTestAnd::kOut));
}

TEST_F(BlockPage, ChildBlocksAreCreatedByClassMovedDuplicatedAndFreed) {
  // Creation by class id on the list page: a block class only.
  Client().Post("/F0001-4", "C_00000001=321", 3);
  // Class 2 is not a block class and the next post comes from a user of level 2, so of the three
  // posts just the first creates a block.
  Client().Post("/F0001-4", "C_00000001=2", 3);
  Client().Post("/F0001-4", "C_00000001=321", 2);
  TNod* first = block_->FindChildByName("F0001");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsOfClass(ClassTNodFnctNil));
  EXPECT_EQ(CountInTreeOfClass(block_, ClassTNodFnctNil), 1);
  EXPECT_EQ(block_->FindChildByName("F0002"), nullptr);
  // The child has the same name as its parent block, F0001, so it is designated by its node rather
  // than by name alone. The query is built once and serves the requests up to the freeing of the
  // child.
  const std::string item = "?" + AppendUrlParamNodeName("ITEM", first);
  Client().Get("/F0001-7" + item, 3);  // copying and freeing are posted: a GET changes nothing
  EXPECT_EQ(block_->FindChildByName("F0002"), nullptr);
  Client().Post("/F0001-7" + item, "", 3);
  TNod* copy = block_->FindChildByName("F0002");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsOfClass(ClassTNodFnctNil));
  EXPECT_EQ(first->NextSibling(), copy);
  // Moving, unlike copying and freeing, does act on a GET: the child goes one place down, past its
  // copy, and the order becomes F0002, F0001.
  Client().Get("/F0001-6" + item, 3);
  EXPECT_EQ(copy->NextSibling(), first);
  Client().Post("/F0001-8" + item, "", 2);  // a reader frees nothing
  EXPECT_NE(block_->FindChildByName("F0001"), nullptr);
  Client().Get("/F0001-8" + item, 3);
  EXPECT_NE(block_->FindChildByName("F0001"), nullptr);
  // From here on first is freed and must not be used; the checks look the children up by name
  // instead.
  Client().Post("/F0001-8" + item, "", 3);
  EXPECT_EQ(block_->FindChildByName("F0001"), nullptr);
  // Without a valid item nothing happens.
  Client().Post("/F0001-8?ITEM=nowhere", "", 3);
  EXPECT_NE(block_->FindChildByName("F0002"), nullptr);
}

TEST_F(BlockPage, BackRedirectsToTheParentAndTimeUnitsSelect) {
  // The answer to the back button is a script that sends the browser elsewhere, so the block's
  // table must be absent from it.
  std::string answer = Client().Post("/F0001", "BP_19.x=1&BP_19.y=1", 3).Body;
  EXPECT_NE(answer.find("setUrl"), std::string::npos);
  EXPECT_EQ(answer.find("#FAD278"), std::string::npos);
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  TNod* unit = TNod::Create(ClassTNodVarLong, "Unit", top_);
  SetAsLong(*unit, 7);  // clamped to 2
  WriteTimeUnitSelector(page, *unit, true);
  std::string html(page.View());
  EXPECT_NE(html.find("<option value=\"2\" selected>Par&nbsp;heure</option>"), std::string::npos) << html;
  EXPECT_NE(html.find("onChange=\"this.form.submit()\""), std::string::npos);
}

}  // namespace
