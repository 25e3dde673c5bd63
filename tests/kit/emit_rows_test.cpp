// The small row and cell writers, the texts pages build with them, the positioned child fields, the delete
// by "KILL" (only a POST of a user who may delete) and the page answered when memory runs out.
#include "kit/emit_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/values.h"

namespace {

// Writers such as EmitLabelCell take no page argument; they write to the page that scope_ makes
// current, so their output lands in b_. The tree is ":" over "Dev" over "Count", and Count has id
// 3 and value 2, the numbers the positioned-child tests look for.
class EmitRows : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = TNod::Create(ClassTNodFolder, ":", nullptr);
    node_ = TNod::Create(ClassTNodFolder, "Dev", top_);
    value_ = TNod::Create(ClassTNodVarLong, "Count", node_);
    value_->SetId(3);
    value_->SetFlags(0xB7);
    SetAsLong(*value_, 2);
  }
  void TearDown() override { top_->Destroy(); }
  // Reset runs before the writer, so the returned text holds one writer's output, and CurrentNode
  // is put back in between. A WritePermission set by a test ahead of this call has to outlast
  // Reset: the positioned-field test gets an input after true and plain text after false.
  std::string Out(const std::function<void()>& write) {
    b_.Reset();
    b_.CurrentNode = node_;
    write();
    return Content(b_);
  }

  THTMLBuffer b_;
  // Takes the address of b_, so it is declared after b_ and destroyed before it.
  TCurrentPageScope scope_{&b_};
  TNod* top_ = nullptr;
  TNod* node_ = nullptr;
  TNod* value_ = nullptr;
};

TEST_F(EmitRows, CellsAndRowsAsTheyAreWritten) {
  b_.WritePermission = true;
  const struct {
    std::function<void()> Write;
    const char* Holds;
  } cases[] = {
      {[] { EmitCheckBoxCell(3, 2, true); }, "<td>\r<input type=\"checkbox\" checked id="},
      {[] { EmitCheckBoxCell(3, 2, true); }, "name=\"C_00030002\""},
      {[] { EmitLabelCell("A<b"); }, "<tr><td align=left><span"},
      {[] { EmitLabelCell("A<b"); }, "A&lt;b</nobr></span></td>"},
      {[] { EmitLabelInputRow(1, 4, "L", "v\"", 8); }, "name=\"C_00010004\" value=\"v&quot;\" size=\"8\""},
      {[] { EmitLabelInputRow(1, 4, "L", "v", 8); }, "</td></tr>"},
      {[] { EmitPictureFrameCell("FF0000", -90); }, "border-color:#FF0000;width:90;height:72px\">"},
      {[] { EmitControlButton(2, 5, 987050, 80); }, "name=\"C_00020005\""},
      {[this] { EmitPositionedChildField(10, 20, 3, 6); }, "name=\":Dev.Count\""},
      {[this] { WriteRatioModeField(value_, 1, false); }, "70%/30%"},
      {[this] { WriteRatioModeField(value_, 3, true); }, "<option value=\"3\" selected"},
  };
  for (const auto& c : cases) {
    std::string out = Out(c.Write);
    EXPECT_NE(out.find(c.Holds), std::string::npos) << c.Holds << "\n" << out;
  }
  std::string right = Out([this] {
    // Set inside the writer so that it comes after the Reset in Out.
    b_.LabelsRight = true;
    EmitLabelCell("x");
  });
  EXPECT_EQ(right.rfind("<tr><td align=Right>", 0), 0u) << right;
}

TEST_F(EmitRows, PositionedChildrenFollowTheWriteRightAndTheSavedFlag) {
  b_.WritePermission = true;
  EXPECT_NE(Out([] { EmitPositionedChildField(10, 20, 3, 6); }).find("<input type=\"text\""),
            std::string::npos);
  b_.WritePermission = false;
  std::string read_only = Out([] { EmitPositionedChildField(10, 20, 3, 6); });
  EXPECT_EQ(read_only.find("<input"), std::string::npos);
  EXPECT_NE(read_only.find("<i>2</i>"), std::string::npos) << read_only;
  EXPECT_EQ(Out([] { EmitPositionedChildField(10, 20, 99, 6); }), "");
  uint8_t selected = 0;
  std::string select = Out([&] { selected = EmitPositionedChildSelect(5, 6, 3, 120, true); });
  // The select returns the child's current value, here Count's 2; for an id with no child, such as
  // 99 below, the result is 255.
  EXPECT_EQ(selected, 2);
  EXPECT_NE(select.find(" onChange=\"this.form.submit()\">"), std::string::npos) << select;
  EXPECT_EQ(EmitPositionedChildSelect(5, 6, 99, 120, false), 255);
}

TEST_F(EmitRows, TextsAndScripts) {
  EXPECT_EQ(EncodeSpacesInUrl("/a b/c  d"), "/a%20b/c%20%20d");
  // Bit n of the mask offers format n: bits 1 and 2 give the two entries, while bit 30 adds none.
  // The "#" stands before entry 2, the number passed as first argument.
  const std::string choices = DateFormatChoices(2, (1u << 1) | (1u << 2) | (1u << 30));
  EXPECT_EQ(choices, "1=" + DateFormatText(1) + "|#2=" + DateFormatText(2));
  THTMLBuffer page;
  WriteMoveUpDownScript(page);
  WriteMoveUpDownScript(page);
  EXPECT_TRUE(page.ScriptSectionHas(0, "UpDown=10&"));
  std::string out = Out([] { WriteOutOfResourcesPage(); });
  EXPECT_NE(out.find("<title>Erreur"), std::string::npos) << out;
  EXPECT_NE(out.find("Ressources&nbsp;syst"), std::string::npos) << out;
}

// The three refusals must leave the victim in place, because the last call deletes it by the same
// path. They are a GET with a good path, a POST with an unknown path, and a POST from user level 2
// against write level 3; level 4 then passes.
TEST_F(EmitRows, KillDeletesOnlyOnAPostOfAUserWhoMayDelete) {
  TNod* victim = TNod::Create(ClassTNodVarLong, "Victim", node_);
  b_.CurrentNode = node_;
  b_.SetParam("KILL", ":Dev.Victim");
  b_.RequestMethod = kHttpGet;
  EXPECT_FALSE(DeleteNodeFromKillParam());
  b_.RequestMethod = kHttpPost;
  b_.SetParam("KILL", ":Dev.Nobody");
  EXPECT_FALSE(DeleteNodeFromKillParam());
  b_.SetParam("KILL", ":Dev.Victim");
  victim->SetWriteLevel(3);
  node_->SetWriteLevel(3);
  b_.UserLevel = 2;
  EXPECT_FALSE(DeleteNodeFromKillParam());
  b_.UserLevel = 4;
  EXPECT_TRUE(DeleteNodeFromKillParam());
}

}  // namespace
