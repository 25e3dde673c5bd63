// The degree-days calculator and the thermal energy integrator: the methods and the water coefficient as
// tables, then both resources in the resource rig on the manual clock (cycle change at the start time,
// totals, journal events, meter exchange and measures that are not numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "energy/hvac.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace hvac_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DegreeDaysTest, MethodsByTable) {
  struct Case {
    int8_t Mode, Type;
    double Reference, Min, Max;
    double Sum;
    int32_t Samples;
    double Expected;
  };
  const Case cases[] = {
      {kDJUMean, kDJUHeating, 18, 2, 10, 0, 0, 12},             // 18 - (2 + 10) / 2
      {kDJUMean, kDJUHeating, 18, 20, 30, 0, 0, 0},             // a negative difference is 0
      {kDJUMean, kDJUCooling, 18, 20, 30, 0, 0, 7},             // 25 - 18
      {kDJUProfessional, kDJUHeating, 18, 12, 20, 0, 0, 2.37},  // 6 x (0.08 + 0.42 x 6 / 8)
      {kDJUProfessional, kDJUHeating, 18, 19, 25, 0, 0, 0},     // R <= Tmin
      {kDJUProfessional, kDJUCooling, 18, 19, 25, 0, 0, 4},     // R <= Tmin: 22 - 18
      {kDJUProfessional, kDJUHeating, 18, 2, 10, 0, 0, 12},     // R > Tmax: R - Tm
      {kDJUProfessional, kDJUCooling, 18, 2, 10, 0, 0, 0},      // R > Tmax
      {kDJUProfessional, kDJUCooling, 18, 12, 20, 0, 0, 0.37},  // 2 x (0.08 + 0.42 x 2 / 8)
      {kDJUProfessional, kDJUHeating, 18, 18, 18, 0, 0, 0},     // Tmin = R = Tmax: no division by 0
      {kDJUIntegral, kDJUHeating, 18, 15, 15, 9, 3, 3},         // the mean positive difference
      {kDJUIntegral, kDJUHeating, 18, 0, 0, 0, 0, 0},           // no sample yet
  };
  for (const Case& c : cases) {
    TDegreeDayInputs in;
    in.Mode = c.Mode;
    in.Type = c.Type;
    in.Reference = c.Reference;
    in.Min = c.Min;
    in.Max = c.Max;
    in.Sum = c.Sum;
    in.Samples = c.Samples;
    const double d = DegreeDays(in);
    EXPECT_FALSE(std::isnan(d));
    EXPECT_DOUBLE_EQ(RoundTo(d, 2), c.Expected)
        << int(c.Mode) << " " << int(c.Type) << " " << c.Min << ".." << c.Max;
  }
}

TEST(DegreeDaysTest, TimeOfDayTexts) {
  struct Case {
    const char* Text;
    bool Ok;
    int32_t Seconds;
  };
  const Case cases[] = {{"08:00", true, 28800}, {"23:59", true, 86340}, {"0:30", true, 1800},
                        {"25:99", false, 0},    {"24:00", false, 0},    {"12:60", false, 0},
                        {"ab:cd", false, 0},    {"", false, 0},         {"0800", false, 0},
                        {"08:0", false, 0},     {"-1:00", false, 0}};
  for (const Case& c : cases) {
    int32_t seconds = 0;
    EXPECT_EQ(ParseTimeOfDay(c.Text, seconds), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(seconds, c.Seconds) << c.Text;
    }
  }
  EXPECT_EQ(TimeOfDayText(28800), "08:00");
}

TEST(HeatIntegratorTest, WaterCoefficientAndStepEnergy) {
  EXPECT_NEAR(WaterCoefficient(20), 996.948, 0.001);
  EXPECT_NEAR(WaterCoefficient(0), 1007.512, 0.001);
  EXPECT_NEAR(WaterCoefficient(-20), 0.1354188 * 20 + 999.6565, 0.001);  // the row of |dT|, dT with its sign
  EXPECT_NEAR(WaterCoefficient(75), 19.73652 * 75, 0.01);                // beyond 50 K: row 50
  EXPECT_NEAR(StepEnergyWh(20, 100), 2318.9, 0.05);
  EXPECT_LT(StepEnergyWh(-20, 100), 0);  // a return warmer than the supply gives negative energy
  EXPECT_EQ(EnergyUnitDivisor(kIETUnitMWh), 1000000.0);
  EXPECT_EQ(EnergyUnitName(kIETUnitKWh), "kWh");
}

// The rig starts at a local time a few seconds after a whole minute.
class HVACRigTest : public ::testing::Test {
 protected:
  HVACRigTest() : rig_(EncodeDateTime(2026, 12, 19, 6, 0, 5)) {}
  static void Pin(TNod& owner, int32_t id, double x) { SetAsDouble(*owner.ChildById(id), x); }
  // Seconds until the local time of day reaches the time given.
  static int32_t SecondsUntil(int32_t time_of_day) { return time_of_day - TimeOf(NowLocal()); }
  // The "hh:mm" of the local time of day now plus the minutes.
  static std::string TopIn(int minutes) { return TimeOfDayText((TimeOf(NowLocal()) / 60 + minutes) * 60); }
  TResourceRig rig_;
};

TEST_F(HVACRigTest, DegreeDaysCloseTheCycleAtTheStartTime) {
  auto* r = static_cast<TNodRessHVAC_DJU*>(rig_.Add(ClassTNodRessHVAC_DJU, "DJU"));
  SetChildSmall(*r, kDJUEventTop, kJrnlAppearance);
  Pin(*r, kDJUOutDoorTemp, 15.0);
  ASSERT_TRUE(SetAsText(*r->ChildById(kDJUTop), TopIn(3)));
  rig_.RunSeconds(4);
  EXPECT_DOUBLE_EQ(r->Value(), 3);  // the integral method with a constant 15 gives 3 from the first minute
  rig_.RunSeconds(SecondsUntil(r->Top()) + 1);
  EXPECT_DOUBLE_EQ(r->OldValue(), 3);
  EXPECT_EQ(r->Total(), 3);
  EXPECT_EQ(r->Count(), 3);
  EXPECT_DOUBLE_EQ(r->FullTotal(), 3);
  ASSERT_FALSE(rig_.Events().empty());
  EXPECT_EQ(rig_.Events().back().State.Str(),
            "Aujourd'hui= 3 DJU ; Totalisateur= 0 DJU");  // before the change
  // One change a day: the next minutes add nothing.
  rig_.RunSeconds(180);
  EXPECT_EQ(r->Total(), 3);
  EXPECT_EQ(r->LastCycleDate(), StartOfDay(NowLocal()));
}

TEST_F(HVACRigTest, DegreeDaysProfessionalExampleAndExtremes) {
  auto* r = static_cast<TNodRessHVAC_DJU*>(rig_.Add(ClassTNodRessHVAC_DJU, "DJU"));
  SetChildSmall(*r, kDJUMode, kDJUProfessional);
  Pin(*r, kDJUOutDoorTemp, 12.0);
  rig_.RunSeconds(4);
  Pin(*r, kDJUOutDoorTemp, 20.0);
  rig_.RunSeconds(60);
  EXPECT_DOUBLE_EQ(r->Minimum(), 12);
  EXPECT_DOUBLE_EQ(r->Maximum(), 20);
  EXPECT_DOUBLE_EQ(r->Value(), 2.37);
}

TEST_F(HVACRigTest, DegreeDaysBadInputIsRefusedOrHeld) {
  auto* r = static_cast<TNodRessHVAC_DJU*>(rig_.Add(ClassTNodRessHVAC_DJU, "DJU"));
  // A start time that is not a time of day is refused.
  EXPECT_EQ(GetChildText(*r, kDJUTop), "08:00");
  SetAsText(*r->ChildById(kDJUTop), "25:99");
  EXPECT_EQ(GetChildText(*r, kDJUTop), "08:00");
  EXPECT_EQ(r->Top(), kDJUTopDefault);
  // A temperature that is not a number holds the value and raises the fault until a number comes.
  Pin(*r, kDJUOutDoorTemp, 15.0);
  rig_.RunSeconds(64);  // the initialisation and one sample
  EXPECT_DOUBLE_EQ(r->Value(), 3);
  Pin(*r, kDJUOutDoorTemp, kNaN);
  rig_.RunSeconds(60);
  EXPECT_TRUE(r->Fault());
  EXPECT_DOUBLE_EQ(r->Value(), 3);
  EXPECT_FALSE(std::isnan(r->Maximum()));
  Pin(*r, kDJUOutDoorTemp, 16.0);
  rig_.RunSeconds(60);
  EXPECT_FALSE(r->Fault());
  EXPECT_DOUBLE_EQ(r->Value(), 2.5);  // (3 + 2) / 2: the missing minute is not a sample
}

TEST_F(HVACRigTest, DegreeDaysTotalSetByTheUserAndTheShortStatus) {
  auto* r = static_cast<TNodRessHVAC_DJU*>(rig_.Add(ClassTNodRessHVAC_DJU, "DJU"));
  SetChildSmall(*r, kDJUEventInitTotal, kJrnlAppearance);
  rig_.RunSeconds(4);
  SetChildLong(*r, kDJUTotal, 500);
  EXPECT_DOUBLE_EQ(r->FullTotal(), 500);
  ASSERT_FALSE(rig_.Events().empty());
  EXPECT_EQ(rig_.Events().back().State.Str(), "Initialisation du totalisateur: Totalisateur= 500 DJU");
  r->SetFromRemoteText("-7");  // the text command clamps to 0
  EXPECT_EQ(r->Total(), 0);
  SetChildSmall(*r, kDJUStateKind, kDJUStateValue);
  SetChildDouble(*r, kDJUValue, 12.5);
  const std::string number = FloatToStr(12.5);
  EXPECT_EQ(r->GetShortStatus(), "DJU R:" + std::string(10 - number.size(), ' ') + number);
  EXPECT_EQ(r->GetShortStatus().size(), 16u);
}

class HeatIntegratorRigTest : public HVACRigTest {
 protected:
  TNodRessHVAC_IET* Integrator() {
    auto* r = static_cast<TNodRessHVAC_IET*>(rig_.Add(ClassTNodRessHVAC_IET, "IET"));
    SetChildSmall(*r, kIETPeriod, kIETPeriodMinute);
    SetChildSmall(*r, kIETUnit, kIETUnitKWh);
    Pin(*r, kIETTempOut, 70.0);
    Pin(*r, kIETTempIn, 50.0);
    SetAsLong(*r->ChildById(kIETVolume), 1000);
    rig_.RunSeconds(4);  // the first pass takes the index and makes the first (empty) step
    return r;
  }
  void NextStep(TNodRessHVAC_IET& r, int32_t volume) {
    SetAsLong(*r.ChildById(kIETVolume), volume);
    rig_.RunSeconds(60);
  }
};

TEST_F(HeatIntegratorRigTest, AStepOfOneMinute) {
  TNodRessHVAC_IET* r = Integrator();
  NextStep(*r, 1100);
  EXPECT_NEAR(r->CountEnergyRaw(), 2318.9, 0.05);
  EXPECT_NEAR(r->TotalEnergyRaw(), 2318.9, 0.05);
  EXPECT_EQ(r->Flow(), 6000);
  EXPECT_NEAR(r->EnergyRaw(), 139134, 1);
  EXPECT_EQ(r->Energy(), 139);
  EXPECT_EQ(r->TotalEnergy(), 2);
  EXPECT_EQ(r->Delta(), 20);
  EXPECT_EQ(r->TotalVolume(), 100);
  EXPECT_EQ(r->GetStateText(),
            "Energie = 139 kWh ; D\xe9"
            "bit = 6000 L/h");
  // No volume: the rates drop, the difference stays.
  NextStep(*r, 1100);
  EXPECT_EQ(r->Flow(), 0);
  EXPECT_EQ(r->Energy(), 0);
  EXPECT_EQ(r->Delta(), 20);
  EXPECT_NEAR(r->TotalEnergyRaw(), 2318.9, 0.05);
}

TEST_F(HeatIntegratorRigTest, MeterExchangeAndMeasuresThatAreNotNumbers) {
  TNodRessHVAC_IET* r = Integrator();
  NextStep(*r, 1100);
  const double total = r->TotalEnergyRaw();
  const size_t events = rig_.Events().size();
  NextStep(*r, 200);  // the index went back: journaled, not counted
  EXPECT_DOUBLE_EQ(r->TotalEnergyRaw(), total);
  EXPECT_EQ(r->TotalVolume(), 100);
  ASSERT_EQ(rig_.Events().size(), events + 1);
  EXPECT_NE(rig_.Events().back().State.Str().find("1100 > 200"), std::string::npos);
  NextStep(*r, 300);  // counting goes on from the new index
  EXPECT_EQ(r->TotalVolume(), 200);
  Pin(*r, kIETTempOut, kNaN);
  const double before = r->TotalEnergyRaw();
  NextStep(*r, 400);
  EXPECT_TRUE(r->Fault());
  EXPECT_DOUBLE_EQ(r->TotalEnergyRaw(), before);
  EXPECT_FALSE(std::isnan(r->CountEnergyRaw()));
  Pin(*r, kIETTempOut, 40.0);  // the return warmer than the supply: negative energy lowers the totals
  NextStep(*r, 500);
  EXPECT_FALSE(r->Fault());
  EXPECT_LT(r->TotalEnergyRaw(), before);
}

TEST_F(HeatIntegratorRigTest, TotalsSetByTheUser) {
  TNodRessHVAC_IET* r = Integrator();
  SetChildSmall(*r, kIETEventInitTEnergy, kJrnlAppearance);
  SetChildSmall(*r, kIETUnit, kIETUnitMWh);
  SetChildLong(*r, kIETTotalEnergy, 50);
  EXPECT_DOUBLE_EQ(r->TotalEnergyRaw(), 50000000);
  ASSERT_FALSE(rig_.Events().empty());
  EXPECT_EQ(rig_.Events().back().State.Str(),
            "Initialisation: Totalisateur d'\xe9"
            "nergie = 50 MWh");
  SetChildLong(*r, kIETTotalVolume, -5);
  EXPECT_EQ(r->TotalVolume(), 0);
}

}  // namespace hvac_test
