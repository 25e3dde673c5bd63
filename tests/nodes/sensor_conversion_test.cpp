/*
 * Checks how raw sensor readings become physical values. A kind number from 0 to 9 selects the
 * conversion, and ConvertReading applies it either with fixed formulas and line segments or
 * through the nickel interpolation, which is also tested directly along with the platinum one.
 * Readings outside a table give marker values instead of a temperature. The last test goes through
 * the property node, which stores the kind, clamps it and applies the same conversion.
 */
#include "nodes/sensor_conversion.h"

#include <gtest/gtest.h>

#include "kernel/texts.h"
#include "nodes/class_factory.h"
#include "nodes/root.h"
#include "nodes/values.h"

namespace {

// Expected values are written as slope * reading + offset, so that each row shows which segment
// must be chosen. Both sides of a threshold are listed: for kind 3, 11044 already uses the slope
// 0.1045 and 11043 still uses 0.0982. For kind 7, 10000 / 2.855 - 15 is about 3488 and is cut to
// 2250, while 0 gives -15 and is raised to 0.
TEST(SensorConversion, ReadingsOfEveryKind) {
  struct TCase {
    int Kind;
    int32_t N;
    double Expected;
  } cases[] = {
      {0, 1234, 1234.0},
      {4, 1000, 1.375},
      {5, 800, 1.0},
      {9, 7, 3.5},
      {42, 1234, 1234.0},  // unknown kinds leave the reading as it is
      {-1, -5, -5.0},
      {7, 2898, 2898 / 2.855 - 15},
      {7, 10000, 2250.0},  // resistance clamped to 0..2250
      {7, 0, 0.0},
      // Pt100: segments by falling thresholds; below the last one and above the top the marker.
      {3, 592, 0.0758 * 592 - 244.864},
      {3, 591, kConvertAboveRange},
      {3, 12480, 0.1045 * 12480 - 453.766},
      {3, 12481, kConvertAboveRange},
      {3, -1, kConvertBelowRange},
      {3, 11044, 0.1045 * 11044 - 453.766},
      {3, 11043, 0.0982 * 11043 - 384.405},
      // Pt1000.
      {6, 536, 0.0835 * 536 - 244.7},
      {6, 535, kConvertAboveRange},
      {6, 6052, 0.0989 * 6052 - 298.5},
      {6, 6053, kConvertAboveRange},
      {6, -1, kConvertBelowRange},
      // CTN: below the last threshold the sixth segment gives 0.
      {1, 959, 0.0},
      {1, 960, -0.02925 * 960 + 78.0},
      {1, 4720, -23.0},
      {1, 5000, -0.025 * 5000 + 95.0},
      {1, 5001, kConvertAboveRange},
      {1, -1, kConvertBelowRange},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.Kind) + " n " + std::to_string(c.N));
    EXPECT_DOUBLE_EQ(TNodPropConvert::ConvertReading(c.Kind, c.N), c.Expected);
  }
  // 3500 lies below 3524 and above 3480: the segment of threshold 3480.
  EXPECT_DOUBLE_EQ(TNodPropConvert::ConvertReading(6, 3500), 0.0909 * 3500 - 262.3);
}

TEST(SensorConversion, InterpolationTablesAndTheirMarkers) {
  struct TCase {
    bool Flag;
    double R;
    double Expected;
  } ni[] = {
      {true, 1000, 0.0},
      {false, 1000, 0.0},
      {true, 650, kInterpolBelow},
      {true, 750, kInterpolAbove},  // index 7 has no lower neighbour
      {true, 2050,
       180.4291 + 0.5 * ((194.8076 - 165.5453) / 2 + 0.5 * ((194.8076 + 165.5453) / 2 - 180.4291))},
      {true, 2150, kInterpolAbove},
      {true, -10, kInterpolBelow},
      {true, 800, -47.7008},
      {false, 2000, 151.704},
  };
  // The tables have a point every 100 ohms. 2050 ohms is x = 20.5, so the parabola runs through
  // points 19, 20 and 21 with t = 0.5; at 800 ohms t is 0 and the table value itself comes out.
  for (const TCase& c : ni) {
    SCOPED_TRACE("Ni " + std::to_string(c.R));
    EXPECT_DOUBLE_EQ(NiTemperature(c.Flag, c.R), c.Expected);
  }
  // The flag sets the scale: 100 ohms with false and 1000 ohms with true are the same point, 0
  // degrees. The third row's 0.0 is replaced below by the computed value.
  TCase pt[] = {
      {false, 100, 0.0},           {true, 1000, 0.0},           {false, 138.5, 0.0},
      {false, 15, kInterpolBelow}, {false, 25, kInterpolAbove}, {false, 200, kInterpolAbove},
      {true, 1900, 238.756},       {false, 30, -173.118},
  };
  // 138.5 ohms: x = 13.85, on the parabola through indexes 12, 13 and 14 (about 100 degrees).
  double t = 13.85 - 13;
  pt[2].Expected = 77.66 + t * ((103.958 - 51.571) / 2 + t * ((103.958 + 51.571) / 2 - 77.66));
  for (const TCase& c : pt) {
    SCOPED_TRACE("Pt " + std::to_string(c.R));
    EXPECT_NEAR(PtTemperature(c.Flag, c.R), c.Expected, 1e-9);
  }
  // Through the property's kinds: Ni1000 5000 ppm/K of the reading giving 1000 ohms.
  double n = (1000 + 15) * 2.855;
  EXPECT_NEAR(TNodPropConvert::ConvertReading(2, static_cast<int32_t>(n)),
              NiTemperature(true, static_cast<int32_t>(n) / 2.855 - 15), 1e-12);
  EXPECT_NEAR(TNodPropConvert::ConvertReading(8, 5000), NiTemperature(false, 5000 / 2.855 - 15), 1e-12);
}

TEST(SensorConversion, LabelsAndResistiveKinds) {
  // Entry 0 is empty because that label comes from the text table and not from a fixed string.
  const char* labels[] = {nullptr,  "CTN",         "Ni1000 (5000 ppm/K)", "Pt100",   "Volt", "Ampere",
                          "Pt1000", "0-2250 Ohms", "Ni1000 (6180 ppm/K)", "Silicium"};
  bool resistive[] = {false, true, true, true, false, false, true, true, true, false};
  for (int k = 0; k <= 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(TNodPropConvert::KindLabel(k), k == 0 ? GetText(kTextConvertNo) : labels[k]);
    EXPECT_EQ(TNodPropConvert::KindIsResistive(k), resistive[k]);
  }
  // Kinds outside 0..9 get the label of kind 0 and do not count as resistive.
  EXPECT_EQ(TNodPropConvert::KindLabel(10), GetText(kTextConvertNo));
  EXPECT_EQ(TNodPropConvert::KindLabel(-1), GetText(kTextConvertNo));
  EXPECT_FALSE(TNodPropConvert::KindIsResistive(10));
}

TEST(SensorConversion, PropertyClampsItsKindAndListsTheChoices) {
  TNodRoot* root = CreateNodRoot();
  TNod* owner = root->FindOrCreateChild(&ClassTNodFolder, "Input", false);
  auto* prop =
      static_cast<TNodPropConvert*>(owner->DeclareProperty(3, ClassTNodPropConvert, 0xB7, kTextConvertNo));
  root->RunCycle();
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(&NodClassById(29), &ClassTNodPropConvert);
  // The class declares a single-precision value, but reading the property returns its kind as a
  // small integer.
  EXPECT_EQ(prop->GetInfo().ValueKind, kKindSingle);
  EXPECT_EQ(prop->GetClassId(), 29u);
  TZODValue v;
  ASSERT_TRUE(prop->GetValue(v));
  EXPECT_EQ(v.Kind, kKindSmall);
  EXPECT_EQ(prop->Kind(), 0);

  // 1000 must give 9: cut to eight bits first it would be -24 and end up as 0, so the limit has to
  // apply to the full number.
  struct TWrite {
    int32_t Written;
    int8_t Stored;
  } writes[] = {{3, 3}, {12, 9}, {-3, 0}, {9, 9}, {1000, 9}, {6, 6}};
  for (const TWrite& w : writes) {
    SetAsLong(*prop, w.Written);
    EXPECT_EQ(prop->Kind(), w.Stored) << w.Written;
  }
  SetAsLong(*prop, 3);
  std::string no = GetText(kTextConvertNo);
  // The # marks the kind that is currently set, here 3, and every choice ends with a bar.
  EXPECT_EQ(prop->ChoiceList(), "0=" + no +
                                    "|1=CTN|2=Ni1000 (5000 ppm/K)|#3=Pt100|4=Volt|5=Ampere|6=Pt1000|"
                                    "7=0-2250 Ohms|8=Ni1000 (6180 ppm/K)|9=Silicium|");
  EXPECT_TRUE(prop->IsResistive());
  EXPECT_DOUBLE_EQ(prop->Convert(592), 0.0758 * 592 - 244.864);
  root->Destroy();
}

}  // namespace
