// The period row of a node's page and the field-type select of the record-store editor.
#include "resources/period_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/encodings.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/store/zca_fields.h"
#include "resources/store/zca_type_select.h"
#include "testing/process.h"
#include "testing/process_state.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace period_rows_test {

constexpr int32_t kOwnerPeriod = 40;
constexpr int32_t kOwnerGmt = 41;
constexpr int32_t kOwnerOffset = 42;

// A resource with a period choice, a GMT switch and an offset.
class TPeriodOwner : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override {
    TNodRess::HandleStage(stage);
    if (stage != kNodStageCreate) return;
    // Named by three texts of the list ("Seconde", "Minute", "Jour").
    DeclareProperty(kOwnerPeriod, ClassTNodPropSmall, kNodDeclared, 973520);
    DeclareProperty(kOwnerGmt, ClassTNodPropBoolean, kNodDeclared, 973522);
    DeclareProperty(kOwnerOffset, ClassTNodPropLong, kNodDeclared, 973526);
  }
};
ORVO_NOD_CLASS_DEFINE(TPeriodOwner, TNodRess, NodInfoDefault(kKindBoolean, 62));

// Two texts of the list stand in for the label and the no-period text.
constexpr int32_t kTextLabel = 973524;     // "Heure"
constexpr int32_t kTextNoPeriod = 973528;  // "Semaine"

class PeriodRows : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    rig_ = std::make_unique<TResourceRig>();
    owner_ = rig_->AddResource("Store", nullptr, ClassTPeriodOwner);
  }
  void TearDown() override { rig_.reset(); }
  std::string Row(int choice, bool write) {
    SetAsSmall(*owner_->ChildById(kOwnerPeriod), static_cast<int8_t>(choice));
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    page.WritePermission = write;
    WritePeriodRow(page, *owner_, {kTextLabel, kTextNoPeriod, kOwnerPeriod, kOwnerOffset, kOwnerGmt, 4, 21});
    return std::string(page.View());
  }

  TKeptProcessState kept_;
  std::unique_ptr<TResourceRig> rig_;
  TNod* owner_ = nullptr;
};

// Whether the page (Windows-1252, blanks written as &nbsp;) shows the text.
bool Shows(const std::string& page, const std::string& utf8) {
  return AsRead(page).find(Utf8ToAnsi(utf8)) != std::string::npos;
}

TEST_F(PeriodRows, TheRowOffersTheChoicesAndTheEditorsThePeriodNeeds) {
  struct Case {
    int Choice;
    bool Offset;
    bool Gmt;
    bool NoPeriod;
  };
  const Case cases[] = {{0, false, false, true},
                        {11, true, false, false},
                        {13, true, false, false},
                        {14, true, true, false},
                        {21, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Choice);
    const std::string page = Row(c.Choice, true);
    EXPECT_TRUE(
        Shows(page, "<option value=\"0\"" + std::string(c.Choice == 0 ? " selected" : "") + ">---</option>"));
    EXPECT_FALSE(Shows(page, "<option value=\"3\""));  // below the first choice
    EXPECT_TRUE(Shows(page, "<option value=\"4\">10 Secondes</option>") || c.Choice == 4);
    EXPECT_TRUE(Shows(page, "<option value=\"21\"" + std::string(c.Choice == 21 ? " selected" : "") +
                                ">1 Semaine</option>"));
    if (c.Choice != 0) {
      EXPECT_TRUE(Shows(page, "<option value=\"" + std::to_string(c.Choice) + "\" selected>"));
    }
    EXPECT_EQ(Shows(page, "Offset à l&#39;horloge (s)"), c.Offset);  // the apostrophe as page text writes it
    EXPECT_EQ(Shows(page, "Horloge GMT"), c.Gmt);
    EXPECT_EQ(Shows(page, "</select>  Semaine"), c.NoPeriod);  // the no-period text after the select
    EXPECT_TRUE(Shows(page, "Heure"));                         // the label
  }
  // A stored choice outside 4..21 is offered in its place and selected, so that a post keeps it.
  for (int outside : {1, 3}) {
    const std::string page = Row(outside, true);
    const std::string kept =
        "<option value=\"0\">---</option>\r<option value=\"" + std::to_string(outside) + "\" selected>";
    EXPECT_NE(page.find(kept), std::string::npos) << page;
    EXPECT_FALSE(Shows(page, "<option value=\"2\""));
  }
  // Without write permission: the choice's text, no select.
  const std::string read_only = Row(11, false);
  EXPECT_FALSE(Shows(read_only, "<select"));
  EXPECT_TRUE(Shows(read_only, "15 Minutes"));
}

TEST_F(PeriodRows, TheTypeSelectOffersTheMaskedTypes) {
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  WriteZCATypeSelect(page, "T5", kZCAEditableTypes, kZCADouble, true);
  const std::string select(page.View());
  for (int type = 0; type < kZCATypeCount; ++type) {
    const bool offered = (kZCAEditableTypes >> type & 1) != 0;
    EXPECT_EQ(select.find("value=\"" + std::to_string(type) + "\"") != std::string::npos, offered) << type;
  }
  EXPECT_NE(select.find("<option value=\"4\" selected>Double</option>"), std::string::npos) << select;
  EXPECT_NE(select.find("name=\"T5\""), std::string::npos) << select;
  page.Reset();
  WriteZCATypeSelect(page, "T5", kZCAEditableTypes, kZCAStr255, false);
  EXPECT_EQ(Content(page), "Str255");
}

}  // namespace period_rows_test
