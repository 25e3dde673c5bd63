// Conversion of raw analog readings into physical values. TNodPropConvert is the property by which an analog
// input chooses how its raw reading n (a signed 32-bit count) becomes a value: unchanged, a voltage, a
// current, a resistance, or a temperature from a resistive sensor (NTC, Pt100, Pt1000, Ni1000). The
// property holds the choice 0..9; Convert applies it.
//
// Out-of-range readings are not refused: they give marker values that callers show or test as they are
// (kConvertBelowRange, kConvertAboveRange for the segment tables, kInterpolBelow and kInterpolAbove for
// the interpolation tables).
#pragma once

#include <cstdint>
#include <string>

#include "nodes/properties.h"

constexpr double kConvertBelowRange = 2.9E-39;
constexpr double kConvertAboveRange = 1.7E+38;
constexpr double kInterpolBelow = -99999999999999.0;
constexpr double kInterpolAbove = 99999999999999.0;

// Text id of the label of kind 0 ("Non" / "No").
constexpr uint32_t kTextConvertNo = 913000;

// Conversion kinds.
enum : int8_t {
  kConvertNone = 0,
  kConvertCtn = 1,
  kConvertNi10005000 = 2,
  kConvertPt100 = 3,
  kConvertVolt = 4,
  kConvertAmpere = 5,
  kConvertPt1000 = 6,
  kConvertOhms = 7,
  kConvertNi10006180 = 8,
  kConvertSilicium = 9,
};

class TNodPropConvert : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // A Small record with the kind.
  bool GetValue(TZODValue& value) override;
  // The record read as a Small, clamped to 0..9, stored and announced when it differs.
  bool SetValue(const TZODValue& value) override;

  int8_t Kind() const { return kind_; }
  // The value of the raw reading for the property's kind.
  double Convert(int32_t n) const { return ConvertReading(kind_, n); }
  // "0=No|1=CTN|...|9=Silicium|" with "#" before the entry of the current kind; 255 characters.
  std::string ChoiceList() const;
  // True for the kinds read as a resistance (1, 2, 3, 6, 7, 8).
  bool IsResistive() const { return KindIsResistive(kind_); }

  // The conversion of one kind (any kind outside 1..9 leaves n unchanged).
  static double ConvertReading(int kind, int32_t n);
  // The kind's label; the label of kind 0 for any kind outside 1..9.
  static std::string KindLabel(int kind);
  static bool KindIsResistive(int kind);

 private:
  int8_t kind_ = 0;
};

ORVO_NOD_CLASS(TNodPropConvert);

// Ni1000 temperature (degrees Celsius) of the resistance r: the 5000 ppm/K table when table5000 is set,
// else the 6180 ppm/K table.
double NiTemperature(bool table5000, double r);
// Platinum temperature of the resistance r: Pt1000 (100-ohm step) when pt1000 is set, else Pt100 (10 ohms).
double PtTemperature(bool pt1000, double r);
