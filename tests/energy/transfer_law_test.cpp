// The transfer law: the curve text (parsing, writing back, malformed fields), interpolation, manual mode,
// the threshold outputs and the rules of the edits posted from the coordinate table and the graph.
#include <gtest/gtest.h>

#include <string>

#include "energy/transfer_law/curve.h"
#include "energy/transfer_law/transfer_law.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace transfer_law_test {

TEST(LawCurveText, ParsesAndWritesBack) {
  struct TCase {
    const char* Text;
    double MaxY;
    const char* Expected;
  } cases[] = {
      {"-10;-10|||||||||30;20", 20, "-10;-10|||||||||30;20"},
      // x10 not above x1 becomes x1 + 1.
      {"5;1|||||||||3;2", 20, "5;1|||||||||6;2"},
      // A y above the limits is pulled to the maximum.
      {"-10;-10||0;50|||||||30;20", 20, "-10;-10||0;20|||||||30;20"},
      // A middle x not between its neighbours is dropped.
      {"0;0|20;1|10;2|||||||30;3", 20, "0;0|20;1||||||||30;3"},
      // An empty first or last field: the default curve's point.
      {"|||||||||30;20", 20, "-10;-10|||||||||30;20"},
      {"0;1|||||||||", 20, "0;1|||||||||30;20"},
      {"", 20, "-10;-10|||||||||30;20"},
      // A field that is not a number reads as 0, with the middle y; the curve stays valid.
      {"garbage", 20, "0;15|||||||||30;20"},
      {"a;b|c;d|e|||||||x;y", 20, "0;0|||||||||1;0"},
      // Locks, decimals with a comma or a dot, a missing y.
      {"5L;3L|||||||||9;4", 20, "5L;3L|||||||||9;4"},
      {"1.5;2,25|||||||||19;", 20, "1,5;2,25|||||||||19;15"},
      // A field of 2 characters is too short.
      {"0;0|||||||||9;", 20, "0;0|||||||||30;20"},
      // Too many fields: the tenth takes the rest and is not a number pair.
      {"0;0|1;1|2;2|3;3|4;4|5;5|6;6|7;7|8;8|9;9|10;10", 20, "0;0|1;1|2;2|3;3|4;4|5;5|6;6|7;7|8;8|9;9"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LawCurveToText(ParseLawCurve(c.Text, -10, c.MaxY)), c.Expected) << c.Text;
  }
}

TEST(LawCurveText, InterpolatesFlatBeyondTheEnds) {
  const TLawCurve curve = ParseLawCurve("-10;-10|||0;0||||||30;20", -10, 20);
  struct TCase {
    double X;
    double Y;
  } cases[] = {{-20, -10}, {-10, -10}, {-5, -5}, {0, 0}, {15, 10}, {30, 20}, {40, 20}};
  for (const TCase& c : cases) EXPECT_DOUBLE_EQ(LawInterpolate(curve, c.X, 99), c.Y) << c.X;
  EXPECT_DOUBLE_EQ(LawInterpolate(ParseLawCurve(kLawDefaultCurve, -10, 20), 10, 0), 5);
}

class TransferLaw : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.RunSeconds(4);
    law_ = dynamic_cast<TNodRessLT*>(rig_.AddResource("Law", nullptr, ClassTNodRessLT));
    ASSERT_NE(law_, nullptr);
    rig_.RunSeconds(0.5);
  }
  double YFor(double x) {
    SetChildDouble(*law_, kLawX, x);
    rig_.RunSeconds(0.3);
    return law_->Y();
  }
  std::string CurveText() { return LawCurveToText(law_->Curve()); }

  TResourceRig rig_;
  TNodRessLT* law_ = nullptr;
};

TEST_F(TransferLaw, DefaultCurveMapsXToY) {
  EXPECT_DOUBLE_EQ(YFor(10), 5);
  EXPECT_DOUBLE_EQ(YFor(-20), -10);
  EXPECT_DOUBLE_EQ(YFor(40), 20);
  SetChildText(*law_, kLawCurve, "5;1|||||||||3;2");
  EXPECT_DOUBLE_EQ(law_->Curve()[9].X, 6);
}

TEST_F(TransferLaw, ManualForcesYAndTheThresholdsFollow) {
  SetChildSmall(*law_, kLawManual, 1);
  SetChildDouble(*law_, kLawManualVal, 50);
  EXPECT_DOUBLE_EQ(YFor(0), 50);
  EXPECT_TRUE(GetChildBoolean(*law_, kLawMaxLevel));
  EXPECT_FALSE(GetChildBoolean(*law_, kLawMinLevel));
  const std::string state = law_->GetStateText();
  EXPECT_EQ(state.substr(state.size() - std::string(" Alarme Seuil Max. (Manuel)").size()),
            " Alarme Seuil Max. (Manuel)");
  EXPECT_EQ(law_->GetStateChar(), law_->RawState() == law_->Witness() ? '+' : '=');
  // Back to automatic: below the band, then inside again only past the hysteresis.
  SetChildSmall(*law_, kLawManual, 0);
  EXPECT_DOUBLE_EQ(YFor(-20), -10);
  EXPECT_TRUE(GetChildBoolean(*law_, kLawMinLevel));
  YFor(-3);  // Y -4.75: above WMin -5 but not by the hysteresis 1
  EXPECT_TRUE(GetChildBoolean(*law_, kLawMinLevel));
  YFor(-1);  // Y -3.25
  EXPECT_FALSE(GetChildBoolean(*law_, kLawMinLevel));
  EXPECT_EQ(law_->ThresholdState(), 0);
}

TEST_F(TransferLaw, LimitsKeepTheCurveInside) {
  SetChildDouble(*law_, kLawMaxLimit, -20);
  EXPECT_DOUBLE_EQ(law_->MaxLimit(), -9);
  EXPECT_EQ(CurveText(), "-10;-10|||||||||30;-9");
  // StepY is held to 3 % .. 100 % of the span.
  EXPECT_DOUBLE_EQ(law_->StepY(), 1);
  SetChildDouble(*law_, kLawStepX, 0.01);
  EXPECT_DOUBLE_EQ(law_->StepX(), 0.4);
}

TEST_F(TransferLaw, EditsKeepTheCurveOrderAndTheLocks) {
  SetChildText(*law_, kLawCurve, "0;0|||||||||100;20");
  auto field = [](int point, int column) { return kLawFieldBase + 256 * point + column; };
  // Point 5 added halfway, then dragged past point 10: its x stays, its y is taken.
  law_->ApplyCoordinateField(field(5, kLawColumnDefined), "1");
  EXPECT_EQ(CurveText(), "0;0||||50;10|||||100;20");
  law_->ApplyGraphPoint(kLawFieldBase + 5, "120|15");
  EXPECT_EQ(CurveText(), "0;0||||50;15|||||100;20");
  // The defined flag of the end points does not move.
  law_->ApplyCoordinateField(field(1, kLawColumnDefined), "0");
  law_->ApplyCoordinateField(field(10, kLawColumnDefined), "0");
  EXPECT_TRUE(law_->Curve()[0].Defined && law_->Curve()[9].Defined);
  // A y outside the limits is refused; a locked x stays, though the text may still change it.
  law_->ApplyCoordinateField(field(5, kLawColumnY), "25");
  law_->ApplyCoordinateField(field(5, kLawColumnXLock), "1");
  law_->ApplyCoordinateField(field(5, kLawColumnX), "40");
  law_->ApplyGraphPoint(kLawFieldBase + 5, "45|5");
  EXPECT_EQ(CurveText(), "0;0||||50L;5|||||100;20");
  SetChildText(*law_, kLawCurve, "0;0||||40L;5|||||100;20");
  EXPECT_EQ(CurveText(), "0;0||||40L;5|||||100;20");
  // Garbage in a posted field changes nothing.
  law_->ApplyGraphPoint(kLawFieldBase + 5, "nan");
  law_->ApplyCoordinateField(field(11, kLawColumnX), "3");
  law_->ApplyCoordinateField(-7, "3");
  EXPECT_EQ(CurveText(), "0;0||||40L;5|||||100;20");
}

TEST_F(TransferLaw, StepXTakesTheSpanOfTheCurve) {
  SetChildText(*law_, kLawCurve, "0;0|||||||||200;20");
  SetChildDouble(*law_, kLawStepX, 100);
  EXPECT_DOUBLE_EQ(law_->StepX(), 100);
  TZODValue v;
  ASSERT_TRUE(law_->GetChildValue(kLawCurve, v));
  EXPECT_EQ(ValueAsStr(v), "0;0|||||||||200;20");
}

TEST_F(TransferLaw, TheCurveAndItsStepsSurviveARestart) {
  SetChildText(*law_, kLawCurve, "0;0|10L;5||||||||200;20L");
  SetChildDouble(*law_, kLawStepX, 100);
  SetChildDouble(*law_, kLawMinLimit, -5);
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  auto* law = dynamic_cast<TNodRessLT*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Law"));
  ASSERT_NE(law, nullptr);
  EXPECT_EQ(LawCurveToText(law->Curve()), "0;0|10L;5||||||||200;20L");
  EXPECT_DOUBLE_EQ(law->StepX(), 100);
  EXPECT_DOUBLE_EQ(law->MinLimit(), -5);
}

}  // namespace transfer_law_test
