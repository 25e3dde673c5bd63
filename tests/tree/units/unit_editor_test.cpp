// The unit editor and summary on a node page: the selectors a browser gets, and the code a post leaves on
// the node when the browser posts the whole form back as it would after a click on one list item.
#include <gtest/gtest.h>

#include <map>

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/named.h"
#include "testing/patterns.h"
#include "testing/web_fixture.h"
#include "tree/units/units.h"

namespace {

constexpr int32_t kControl = 9;

TSessionVariables UnitSession;
TSessionVariables* UnitTestSession(const THTMLBuffer&) {
  return &UnitSession;
}

// A node whose page edits its own unit code.
class TUnitNode : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override {
    THTMLBuffer* p = CurrentPageBuffer;
    ApplyPostedUnitChoices(*this, kControl);
    p->Clear(true);
    p->BeginHeaderForm(GetName(), 0, this, p->PageCode, 0, true);
    WriteUnitSummary(static_cast<uint32_t>(Unit()));
    WriteUnitTable(7, static_cast<uint32_t>(Unit()), kControl, p->WritePermission ? 0x01010101u : 0, true,
                   false);
  }
};
ORVO_NOD_CLASS_DEFINE(TUnitNode, TNodFolder, NodInfoDefault(0, 0));

std::string Render(const std::function<void()>& write) {
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  write();
  return std::string(b.View());
}

class UnitEditor : public WebPageTest {
 protected:
  void SetUp() override {
    WebPageTest::SetUp();
    UnitSession.clear();
    SessionPageHooks.Variables.Install(&UnitTestSession);
    node_ = TNod::Create(ClassTUnitNode, "Meter", top_);
    Client();
  }
  void TearDown() override {
    WebPageTest::TearDown();
    SessionPageHooks.Variables.Remove();
  }
  // Loads the page, then posts every hidden input of the form with one field changed (a click on an item).
  std::string Choose(int field, int value, int level = 3) {
    std::string page = client_->Get("/Meter", level).Body;
    std::string body;
    std::string target = MakeControlName(kControl, field);
    for (const auto& m : AllMatches(
             page, "<input type=\"hidden\" id=\"ZUMValue\\w+\" name=\"(C_\\d{8})\" value=\"(\\d+)\">")) {
      const std::string& name = m[1];
      const std::string& v = m[2];
      body += name + "=" + (name == target ? std::to_string(value) : v) + "&";
    }
    return client_->Post("/Meter", body, level).Body;
  }
  uint16_t Key() const { return UnpackUnitCode(static_cast<uint32_t>(node_->Unit())).Key; }

  TNod* node_ = nullptr;
};

TEST_F(UnitEditor, SummaryShowsNamesAsTitleAndSymbolsAsText) {
  uint32_t code = MakeUnitCode(1, 0, 105, 10, false);
  std::string html = Render([&] { WriteUnitSummary(code); });
  EXPECT_EQ(html.rfind("<table style=\"font-size:13px;border-collapse:collapse;\"><tr><td><img", 0), 0u);
  EXPECT_NE(html.find("-3587220\""), std::string::npos);
  EXPECT_NE(html.find("title=\"" + Escape(CutText(UnitDescription(code, true, false), 255), kEscapeHtmlText) +
                      "\""),
            std::string::npos);
  EXPECT_NE(html.find("<td>" + Escape(CutText(UnitDescription(code, false, true), 255), kEscapeHtmlText) +
                      "</td></tr></table>"),
            std::string::npos);
}

TEST_F(UnitEditor, SelectorsCarryControlNamesValuesAndListClasses) {
  node_->SetUnit(static_cast<int32_t>(MakeUnitCode(1, 4, 105, 10, false)));
  std::string page = client_->Get("/Meter", 3).Body;
  struct Case {
    int Field;
    int Value;
  } cases[] = {{kUnitFieldType, 1},   {kUnitFieldFunction, 4},  {kUnitFieldMaterial, 10},
               {kUnitFieldFamily, 0}, {kUnitFieldMagnitude, 4}, {kUnitFieldGroup, 33},
               {kUnitFieldMulti, 105}};
  for (const Case& c : cases) {
    SCOPED_TRACE(UnitFieldWord(c.Field));
    std::string word = UnitFieldWord(c.Field);
    EXPECT_NE(page.find("<div id=\"ZUMSelect" + word + "\" class=\"Selector\" onclick="), std::string::npos);
    EXPECT_NE(page.find("<input type=\"hidden\" id=\"ZUMValue" + word + "\" name=\"" +
                        MakeControlName(kControl, c.Field) + "\" value=\"" + std::to_string(c.Value) + "\">"),
              std::string::npos);
  }
  // Neutral items of the family list, the current one marked, long lists big, the style sheet linked.
  EXPECT_NE(page.find("<li value=\"0\" class=\"Init\""), std::string::npos);
  EXPECT_NE(page.find("<li value=\"105\" class=\"Selected\""), std::string::npos);
  EXPECT_NE(page.find("<ul id=\"ZUMListGrd\" class=\"BigDropDown\">"), std::string::npos);
  EXPECT_NE(page.find("<ul id=\"ZUMListType\">"), std::string::npos);
  EXPECT_NE(page.find("-3584765"), std::string::npos);
  EXPECT_NE(page.find("<table id=\"ZUM\""), std::string::npos);
  // A reader gets the same rows read-only: no inputs, no lists.
  std::string reader = client_->Get("/Meter", 1).Body;
  EXPECT_EQ(reader.find("ZUMValue"), std::string::npos);
  EXPECT_NE(reader.find("<div id=\"ZUMSelectMulti\" class=\"Selector\"><p class=\"Disable\""),
            std::string::npos);
  EXPECT_NE(reader.find("kWh</p>"), std::string::npos);
  // Row ids and a read-only row chosen by the mask.
  std::string rows =
      Render([&] { WriteUnitTable(1, MakeUnitCode(0, 0, 22, 0, false), 3, 0x00010000u, false, true); });
  EXPECT_NE(rows.find("<tr id=\"ZUMRowFunction\">"), std::string::npos);
  EXPECT_NE(rows.find("<div id=\"ZUMSelectType\" class=\"Selector\"><p class=\"Disable\">"),
            std::string::npos);
  EXPECT_NE(rows.find("ZUMValueGrd"), std::string::npos);
  EXPECT_EQ(rows.find("ZUMValueMaterial"), std::string::npos);
}

TEST_F(UnitEditor, PostedChoicesChangeTheNodesCodeAsTheEditorPromises) {
  Choose(kUnitFieldMagnitude, 11);
  EXPECT_EQ(Key(), 22);  // Pressure: the first unit of factor 1, Pa
  Choose(kUnitFieldGroup, 7);
  EXPECT_EQ(Key(), 21);  // bar
  Choose(kUnitFieldMulti, 20);
  EXPECT_EQ(Key(), 20);  // mbar
  Choose(kUnitFieldMulti, 999);
  EXPECT_EQ(Key(), 20);  // no such unit: unchanged
  Choose(kUnitFieldType, 6);
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(node_->Unit())).Type, 0);
  Choose(kUnitFieldType, 5);
  EXPECT_EQ(UnpackUnitCode(static_cast<uint32_t>(node_->Unit())).Type, 5);

  // A family that does not hold the unit empties it, and the session keeps the filter for the next pages.
  node_->SetUnit(static_cast<int32_t>(MakeUnitCode(0, 0, 105, 0, false)));
  std::string page = Choose(kUnitFieldFamily, 7);
  EXPECT_EQ(Key(), 0);
  EXPECT_EQ(UnitSession["ZUM_Familly"], "7");
  EXPECT_NE(
      page.find(Escape(CutText(GetText(static_cast<int32_t>(kTextFilter)) + ": " + UnitFamilyName(7), 255),
                       kEscapeHtmlText)),
      std::string::npos);
  Choose(kUnitFieldMagnitude, 32);
  EXPECT_EQ(Key(), 65);  // the first currency unit of factor 1 in the finance family: the euro
}

TEST_F(UnitEditor, UsersBelowTheWriteLevelCannotChangeTheCode) {
  uint32_t code = MakeUnitCode(0, 0, 105, 10, false);
  node_->SetUnit(static_cast<int32_t>(code));
  // A post crafted by hand at level 2 (the page offered no editor).
  client_->Post("/Meter", MakeControlName(kControl, kUnitFieldMagnitude) + "=11&", 2);
  EXPECT_EQ(static_cast<uint32_t>(node_->Unit()), code);
  client_->Post("/Meter", MakeControlName(kControl, kUnitFieldMagnitude) + "=11&", 3);
  EXPECT_EQ(Key(), 22);
}

}  // namespace
