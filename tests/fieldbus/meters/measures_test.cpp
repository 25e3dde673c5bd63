// Imported measures fed directly through SetImportedValue: the operating value in its unit, rounded and
// cut to its digits; the partial energy closed by Top and its threshold; the thresholds of an
// instantaneous measure with their hysteresis; the texts.
#include "fieldbus/meters/measures.h"

#include <gtest/gtest.h>

#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"

namespace meters_measures_test {

class Measures : public ::testing::Test {
 protected:
  template <class T>
  T* Add(const TNodClass& cls, const char* name) {
    auto* m = static_cast<T*>(rig_.Add(cls, name));
    rig_.RunSeconds(4);
    return m;
  }
  TResourceRig rig_;
};

TEST_F(Measures, IndexToValueInTheUnitWithItsDigits) {
  auto* m = Add<TNodRessImportMC>(ClassTNodRessImportMCEA, "EA");
  m->SetChildValue(kMeasureWeight, Long(1));
  m->SetImportedValue(1234567);
  struct {
    int Integer;
    double Value;
  } cases[] = {{0, 1234.6}, {3, 0}, {4, 1234.6}};
  for (const auto& c : cases) {
    SetAsSmall(*m->ChildById(kMeasureInteger), static_cast<int8_t>(c.Integer));
    rig_.RunMs(200);
    EXPECT_DOUBLE_EQ(m->Value(), c.Value) << c.Integer;
  }
  EXPECT_STREQ(m->Unit(), "kWh");
  SetAsSmall(*m->ChildById(kMeasureInteger), 0);
  rig_.RunMs(200);
  EXPECT_EQ(m->GetStateText(),
            "Energie cumul\xE9"
            "e = 1234,6 kWh");  // texts are Windows-1252
  // A negative forced value keeps its sign; the sign takes none of the integer digits.
  m->SetChildValue(kMeasureManual, Long(1));
  m->SetChildValue(kMeasureManualVal, Dbl(-123.45));
  SetAsSmall(*m->ChildById(kMeasureInteger), 3);
  rig_.RunMs(200);
  EXPECT_DOUBLE_EQ(m->Value(), -123.5);
  EXPECT_NE(m->GetStateText().find("(Manuel)"), std::string::npos);
  m->SetChildValue(kMeasureWeight, Long(7));
  EXPECT_STREQ(m->Unit(), "MWh");
}

TEST_F(Measures, TopClosesThePartialPeriodAndTheThresholdIsStrict) {
  auto* m = Add<TNodRessImportMC>(ClassTNodRessImportMCEA, "EA");
  SetAsSmall(*m->ChildById(kMeasureDecimal), 0);
  m->SetChildValue(kMeasureThreshold, Dbl(50));
  TNod* top = m->ChildById(kMeasureTop);
  m->SetImportedValue(100);
  rig_.RunMs(200);
  top->SetValue(Bool(true));  // Delta 100 - 0, the reference 100
  EXPECT_DOUBLE_EQ(m->Delta(), 100);
  m->SetImportedValue(150);
  rig_.RunMs(200);
  top->SetValue(Bool(false));
  EXPECT_DOUBLE_EQ(m->Delta(), 100);  // a falling edge changes nothing
  top->SetValue(Bool(true));
  EXPECT_DOUBLE_EQ(m->Delta(), 50);
  rig_.RunSeconds(2);
  EXPECT_FALSE(m->RawState());  // Delta = Threshold: no alarm
  m->SetImportedValue(201);
  rig_.RunMs(200);
  top->SetValue(Bool(false));
  top->SetValue(Bool(true));
  EXPECT_DOUBLE_EQ(m->Delta(), 51);
  rig_.RunMs(200);
  EXPECT_TRUE(m->RawState());
  EXPECT_NE(m->GetStateText().find("Alarme d\xE9"
                                   "passement"),
            std::string::npos);
  // Two rising edges without a change of index: Delta 0.
  top->SetValue(Bool(false));
  top->SetValue(Bool(true));
  EXPECT_DOUBLE_EQ(m->Delta(), 0);
}

TEST_F(Measures, InstantaneousThresholdsWithHysteresis) {
  auto* m = Add<TNodRessImportMI>(ClassTNodRessImportMIPA, "P");
  m->SetChildValue(kMeasureWMin, Dbl(10));
  m->SetChildValue(kMeasureWMax, Dbl(20));
  const struct {
    double Value;
    uint8_t State;
  } steps[] = {{21, 1}, {19.5, 1}, {19, 0}, {9, 2}, {10.5, 2}, {11, 0}};
  for (const auto& s : steps) {
    m->SetImportedValue(s.Value);
    rig_.RunMs(200);
    EXPECT_EQ(m->ThresholdState(), s.State) << s.Value;
  }
  m->SetImportedValue(25);
  rig_.RunMs(200);
  EXPECT_EQ(m->GetStateText(), "25,0 W Alarme Seuil Max.");
  // WMax below WMin is raised to WMin at the next cycle.
  m->SetChildValue(kMeasureWMax, Dbl(5));
  rig_.RunMs(200);
  EXPECT_DOUBLE_EQ(m->WMax(), 10);
}

TEST_F(Measures, CurrentKeepsItsUnitTextAndPowerFactorHasNone) {
  auto* i = Add<TNodRessImportMI>(ClassTNodRessImportMICourant, "I");
  i->SetChildValue(kMeasureWMax, Dbl(100));
  i->SetImportedValue(12.34);
  rig_.RunMs(200);
  EXPECT_DOUBLE_EQ(i->Value(), 12.3);
  EXPECT_EQ(i->GetShortStatus().substr(0, 6), "= A  :");
  EXPECT_EQ(i->ChildById(kMeasureInteger), nullptr);
  i->SetChildValue(kMeasureWeight, Long(1));
  EXPECT_STREQ(i->Unit(), "");
  auto* c = Add<TNodRessImportMI>(ClassTNodRessImportMICosPhi, "C");
  EXPECT_STREQ(c->Unit(), "");
  auto* e = Add<TNodRessImportMC>(ClassTNodRessImportMCER, "ER");
  EXPECT_EQ(e->GetShortStatus().substr(0, 6), "varh :");
}

TEST_F(Measures, ValuesSurviveASaveAndReload) {
  auto* m = Add<TNodRessImportMC>(ClassTNodRessImportMCEA, "EA");
  m->SetImportedValue(4200);
  rig_.RunMs(200);
  m->ChildById(kMeasureTop)->SetValue(Bool(true));
  TZOD stream;
  rig_.Save(stream);
  ASSERT_TRUE(rig_.Reload(stream));
  auto* again = dynamic_cast<TNodRessImportMC*>(rig_.Registry().FindChildByName("EA"));
  ASSERT_NE(again, nullptr);
  EXPECT_DOUBLE_EQ(again->Value(), 4200);
  EXPECT_DOUBLE_EQ(again->Reference(), 4200);
}

}  // namespace meters_measures_test
