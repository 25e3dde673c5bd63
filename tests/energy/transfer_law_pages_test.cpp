// The transfer law's pages served by the HTTP server: the coordinate table and the graph with the points a
// person may move, the edits they post (taken only from a user allowed to change the resource), colours that
// cannot carry markup into the page and a graph whose grid steps are 0.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "energy/transfer_law/curve.h"
#include "energy/transfer_law/transfer_law.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/web_client.h"

namespace transfer_law_pages_test {

class TransferLawPages : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    rig_.RunSeconds(4);
    law_ = dynamic_cast<TNodRessLT*>(rig_.AddResource("Law", nullptr, ClassTNodRessLT));
    ASSERT_NE(law_, nullptr);
    rig_.RunSeconds(0.5);
    SetChildText(*law_, kLawCurve, "0;0|||||||||100;20");
  }
  void TearDown() override { client_.reset(); }
  std::string Url(int32_t code) { return GetUrlPath(law_) + "-" + std::to_string(code); }
  // The page with its non-breaking blanks read as blanks.
  std::string Get(int32_t code, int level) {
    std::string page = client_->Get(Url(code), level).Body;
    for (size_t at = page.find("&nbsp;"); at != std::string::npos; at = page.find("&nbsp;", at))
      page.replace(at, 6, " ");
    return page;
  }
  void Post(int32_t code, const std::string& body, int level) {
    client_->Post(Url(code), body, level);
    rig_.RunSeconds(0.2);
  }
  std::string CurveText() { return LawCurveToText(law_->Curve()); }

  TResourceRig rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  TNodRessLT* law_ = nullptr;
};

TEST_F(TransferLawPages, TheGraphPostsItsPointsOnlyForAUserWhoMayChangeTheResource) {
  // A point of the graph posts "x|y" under its cell (3 + point) and the curve's row 1.
  SetChildText(*law_, kLawCurve, "0;0||||50;10|||||100;20");
  struct TCase {
    int Level;
    const char* Expected;
  } cases[] = {
      {1, "0;0||||50;10|||||100;20"},
      {2, "0;0||||50;10|||||100;20"},
      {3, "0;0||||60;15|||||100;20"},
  };
  for (const TCase& c : cases) {
    Post(kLawServiceGraph, "C_00080001=60%7C15", c.Level);
    EXPECT_EQ(CurveText(), c.Expected) << c.Level;
  }
  // The page of an editor marks the end points as moving in Y only and the middle one in X and Y; a
  // reader's points are fixed.
  const std::string editor = Get(kLawServiceGraph, 3);
  EXPECT_NE(editor.find("WGraphCreate("), std::string::npos);
  EXPECT_NE(editor.find("\"4|0|0|4;6|60|15|8;4|100|20|13;\""), std::string::npos) << editor;
  const std::string reader = Get(kLawServiceGraph, 1);
  EXPECT_NE(reader.find("\"1|0|0|4;1|60|15|8;1|100|20|13;\""), std::string::npos);
}

TEST_F(TransferLawPages, TheCoordinateTableAddsAndLocksPoints) {
  // The defined box of point 5, its x lock, then an x typed for it: the lock holds it.
  Post(kLawServiceCoordinates, "C_00011284=1", 3);
  EXPECT_EQ(CurveText(), "0;0||||50;10|||||100;20");
  Post(kLawServiceCoordinates, "C_00011287=1&C_00011285=70", 3);
  EXPECT_EQ(CurveText(), "0;0||||50L;10|||||100;20");
  const std::string page = Get(kLawServiceCoordinates, 3);
  EXPECT_NE(page.find("Point 5"), std::string::npos);
  EXPECT_NE(page.find("name=\"C_00011286\""), std::string::npos);  // y of point 5 still an input
  EXPECT_EQ(page.find("name=\"C_00011285\" value"), std::string::npos);
  // A reader changes nothing.
  Post(kLawServiceCoordinates, "C_00011284=0", 1);
  EXPECT_TRUE(law_->Curve()[4].Defined);
}

TEST_F(TransferLawPages, ColoursCannotCarryMarkup) {
  SetChildText(*law_, kLawColorGridX, "red;}</style><script>alert(1)</script>");
  SetChildText(*law_, kLawColorCurve, "#00F\" onload=\"x");
  const std::string page = Get(kLawServiceGraph, 3);
  EXPECT_EQ(page.find("alert(1)"), std::string::npos);
  EXPECT_EQ(page.find("onload"), std::string::npos);
  EXPECT_NE(page.find("border-left:1px dotted #00FF00"), std::string::npos);
  const std::string params = Get(kLawServiceParams, 3);
  EXPECT_EQ(params.find("<script>alert"), std::string::npos);
}

TEST_F(TransferLawPages, AGraphWithoutGridStepsIsDrawnWithoutGridLines) {
  for (double step : {0.0, -1.0, 1e-300}) {
    THTMLBuffer page;
    TCurrentPageScope scope(&page);
    TLawGraphStyle style = law_->OwnGraphStyle("#FFFFFF");
    style.StepX = step;
    style.StepY = step;
    law_->WriteGraph(page, false, style);
    const std::string text(page.View());
    EXPECT_EQ(text.find("1px dotted #00FF00"), std::string::npos) << step;
    EXPECT_LT(text.size(), 200000u) << step;
  }
}

}  // namespace transfer_law_pages_test
