// The link chooser of the process root's link folder, driven through the HTTP server: which tab it opens,
// how candidates group, and that a choice sets the link node only for a user allowed to write it.
#include <gtest/gtest.h>

#include "kit/page_kit.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "testing/clock.h"
#include "testing/patterns.h"
#include "testing/text.h"
#include "testing/web_client.h"
#include "tree/process/link_chooser.h"
#include "tree/process/process_root.h"

namespace {

// A point with a label of its own (labels decide the chooser's groups).
class TLabelledPoint : public TNodVarLong {
 public:
  const TNodClass& Class() const override;
  std::string GetLabel() const override { return Label; }
  std::string Label;
};
ORVO_NOD_CLASS_DEFINE(TLabelledPoint, TNodVarLong, NodInfoDefault(4, 0));

// A device page holding the editor of its link child.
class TLinkOwner : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    p->Clear(true);
    p->BeginPlainForm(GetName(), this, p->PageCode, 0, false, false);
    WriteLinkChooserEntry(FindChildByName("Link"), "Pick <a> point", 0, 0, 0);
  }
};
ORVO_NOD_CLASS_DEFINE(TLinkOwner, TNodFolder, NodInfoDefault(0, 0));

std::string Unescaped(std::string s) {
  for (size_t at = s.find("&amp;"); at != std::string::npos; at = s.find("&amp;", at + 1))
    s.replace(at, 5, "&");
  return s;
}

class LinkChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CreateNodRoot();
    root_->SetReadLevel(0);
    root_->SetWriteLevel(3);
    root_->RunStage(kNodStageStart);
    CreateProcessRoot(*root_);
    plant_ = TNod::Create(ClassTNodFolder, "Plant", root_);
    Point("Temp", "Boiler.Temp");
    Point("Press", "boiler.Press");
    Point("Out", "Outside");
    owner_ = TNod::Create(ClassTLinkOwner, "Dev", root_);
    link_ = TNod::Create(ClassTNodVarString, "Link", owner_);
    client_ = std::make_unique<webtest::TWebClient>(root_);
  }
  void TearDown() override {
    client_.reset();
    root_->Destroy();
  }
  TNod* Point(const char* name, const char* label) {
    auto* n = static_cast<TLabelledPoint*>(TNod::Create(ClassTLabelledPoint, name, plant_));
    n->Label = label;
    n->SetFlags(n->Flags() | kNodMarked | kNodValueReadable);
    return n;
  }
  std::string Chooser(const std::string& code_and_query, int level = 3) {
    return client_->Get("/orvo/LINK" + code_and_query, level).Body;
  }

  TManualClock clock_;
  TNodRoot* root_ = nullptr;
  TNod* plant_ = nullptr;
  TNod* owner_ = nullptr;
  TNod* link_ = nullptr;
  std::unique_ptr<webtest::TWebClient> client_;
};

TEST_F(LinkChooser, DottedLabelsGroupUnderTheirFirstFieldAndExpandOnRequest) {
  std::string collapsed = Chooser("-5?LinkKind=8&BACK=/Dev&LINK=/Dev/Link&");
  EXPECT_EQ(Occurrences(collapsed, "<tr height=\"18px\">"), 1);  // the group header
  EXPECT_EQ(Occurrences(collapsed, "<tr height=\"16px\">"), 2);  // Outside and the data-center client
  EXPECT_EQ(collapsed.find("Press"), std::string::npos);
  for (const char* exp : {"Boiler", "BOILER"}) {
    SCOPED_TRACE(exp);
    std::string expanded = Chooser(std::string("-5?LinkKind=8&EXP=") + exp + "&LINK=/Dev/Link&");
    EXPECT_EQ(Occurrences(expanded, "<tr height=\"18px\">"), 1);
    EXPECT_EQ(Occurrences(expanded, "<tr height=\"16px\">"), 4);  // head, member, Outside, the client
    EXPECT_LT(expanded.find("Boiler.Temp"), expanded.find("boiler.Press"));
    EXPECT_LT(expanded.find("boiler.Press"), expanded.find("Outside"));
  }
}

TEST_F(LinkChooser, OpensTheTabOfTheTargetsKindUnlessFunctionBlocksAreAllowed) {
  TNod* flag = TNod::Create(ClassTNodVarBoolean, "Flag", plant_);
  flag->SetFlags(flag->Flags() | kNodMarked | kNodValueReadable);
  SetAsText(*link_, ":Plant.Flag");
  struct Case {
    std::string Request;
    int Page;  // the page shown: its code ends the form's action path
  } cases[] = {
      {"?LinkKind=8&LINK=/Dev/Link&", 4},  // the target's kind, even outside the mask
      {"?LinkKind=9&LINK=/Dev/Link&", 1},
      {"-3?LinkKind=4&LINK=/Dev/Link&", 3},  // a requested page is kept
      {"-6?LinkKind=0&LINK=/Dev/Link&", 4},  // no tab allowed: the target's kind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Request);
    std::string page = Chooser(c.Request);
    EXPECT_NE(page.find("action=\"/WSID0000000003/orvo/LINK-" + std::to_string(c.Page) + "?"),
              std::string::npos);
    // The Boolean point is offered on the digital page only.
    EXPECT_EQ(page.find("Plant%2EFlag") != std::string::npos, c.Page == 4);
  }
  // No allowed tab and no target: straight back to the return page.
  SetAsText(*link_, "");
  std::string back = Chooser("?LinkKind=0&BACK=/Dev&LINK=/Dev/Link&");
  EXPECT_NE(back.find("ZEL.H.setUrl(window,\"\\/WSID0000000003\\/Dev?"), std::string::npos) << back;
}

TEST_F(LinkChooser, AChoiceSetsTheLinkOnlyForAWriterAndTheBackTextNeverReachesALink) {
  std::string page = Chooser("-5?LinkKind=8&EXP=boiler&BACK=javascript:alert(1)&LINK=/Dev/Link&");
  // The text travels on only inside the page's own query, never as the start of a link or an action.
  EXPECT_EQ(page.find("\"javascript:"), std::string::npos);
  EXPECT_EQ(page.find("'javascript:"), std::string::npos);
  page = Chooser("-5?LinkKind=8&EXP=boiler&BACK=/Dev&LINK=/Dev/Link&");
  const std::vector<std::string> m =
      FirstMatch(page, "href=\"(/WSID0000000003/Dev\\?[^\"]*Plant%2EPress[^\"]*)\"");
  ASSERT_FALSE(m.empty()) << page;
  std::string choice = Unescaped(m[1]);
  choice = choice.substr(std::string("/WSID0000000003").size());
  client_->Get(choice, 2);
  EXPECT_EQ(GetAsText(*link_), "");
  client_->Get(choice, 3);
  EXPECT_EQ(GetAsText(*link_), ":Plant.Press");
  // The current target is marked with the clear link and named in the footer.
  page = Chooser("-5?LinkKind=8&EXP=boiler&BACK=/Dev&LINK=/Dev/Link&");
  EXPECT_NE(page.find("<i>boiler.Press</i>"), std::string::npos);
  // Readers below level 3 get an empty page.
  EXPECT_EQ(Chooser("-5?LinkKind=8&LINK=/Dev/Link&", 2).find("Plant"), std::string::npos);
}

TEST_F(LinkChooser, LinkEditorsOpenTheChooserWithTheirParametersInOrder) {
  SetAsText(*link_, ":Plant.Out");
  std::string page = client_->Get("/Dev", 3).Body;
  EXPECT_NE(Unescaped(page).find(
                "<i><a href=\"/WSID0000000003/orvo/LINK?BACK=%2FWSID0000000003%2FDev&"
                "PROMPT=Pick%20&lt;a&gt;%20point&LinkKind=31&NodClass=0&SET=0&LINK=%2FDev%2FLink&\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("Outside&nbsp;(0)</a></i>"), std::string::npos);
}

}  // namespace
