/*
 * Turns raw counts into physical values and keeps the property that selects the conversion.
 * ConvertReading branches on the kind: CTN and Pt counts go straight through a piecewise-linear
 * table, Ni1000 counts are first turned into ohms and then interpolated, and the other kinds
 * scale, clamp or pass on the count. The tables are constants and the conversion functions keep no
 * state. What varies is each property's kind_, which SetValue holds within 0..9 for Convert and
 * ChoiceList.
 */
#include "nodes/sensor_conversion.h"

#include <array>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodPropConvert, TNodPropVirtualSmall, NodInfoDefault(kKindSingle, 29));

namespace {

// A piecewise-linear table: segments chosen by falling thresholds; segment k + 1 (no threshold reached)
// has its own slope and offset.
struct TSegmentTable {
  int32_t Top;
  int Count;
  // The first Count entries must fall, because Segmented takes the first one that n reaches; Slope
  // and Offset need Count + 1 entries.
  std::array<int32_t, 8> Threshold;
  std::array<double, 9> Slope;
  std::array<double, 9> Offset;
};

// Counts from 0 to 959 use the sixth segment, whose zero slope and offset give 0.0, not a marker.
constexpr TSegmentTable kCtn = {5000,
                                5,
                                {4720, 3680, 2400, 1440, 960},
                                {-0.025, -0.018, -0.016, -0.0205, -0.02925, 0.0},
                                {95.0, 62.16, 54.48, 65.04, 78.0, 0.0}};
constexpr TSegmentTable kPt100 = {
    12480,
    8,
    {11044, 9516, 7905, 6210, 4432, 3200, 2570, 592},
    {0.1045, 0.0982, 0.0931, 0.0885, 0.0844, 0.0812, 0.0794, 0.0758, 0.0},
    {-453.766, -384.405, -335.968, -299.566, -273.853, -259.74, -253.936, -244.864, kConvertAboveRange}};
constexpr TSegmentTable kPt1000 = {
    6052,
    8,
    {5365, 4701, 4043, 3524, 3480, 2883, 2033, 536},
    {0.0989, 0.0964, 0.0942, 0.0925, 0.0909, 0.0903, 0.0883, 0.0835, 0.0},
    {-298.5, -285.1, -274.8, -267.9, -262.3, -260.6, -254.3, -244.7, kConvertAboveRange}};

// For example, CTN count 3000 misses 4720 and 3680 but reaches 2400, so segment 2 gives 3000 *
// -0.016 + 54.48 = 6.48.
double Segmented(const TSegmentTable& t, int32_t n) {
  if (n < 0) return kConvertBelowRange;
  if (n > t.Top) return kConvertAboveRange;
  int segment = t.Count;  // the segment past the last threshold
  for (int i = 0; i < t.Count; ++i) {
    if (t.Threshold[i] <= n) {
      segment = i;
      break;
    }
  }
  // Past the last threshold the Pt tables answer the above-range marker (slope 0, offset = marker).
  return n * t.Slope[segment] + t.Offset[segment];
}

// Interpolation table: temperatures at whole multiples of the step, from index Low on.
struct TInterpolTable {
  // Values[0] belongs to the resistance Low * step, 700 ohms in the nickel tables.
  int Low;
  int Count;
  const double* Values;
};

constexpr double kNi5000[] = {-72.9109, -47.7008, -23.208, 0.0,     21.9843,  42.9227,  62.8348, 81.8348,
                              99.9982,  117.3778, 134.059, 150.099, 165.5453, 180.4291, 194.8076};
constexpr double kNi6180[] = {-58.9729, -38.2476, -18.654, 0.0,     17.8449, 34.9726, 51.4495, 67.3256,
                              82.6394,  97.4217,  111.698, 125.491, 138.82,  151.704, 164.161};
constexpr double kPlatinum[] = {-196.509, -173.118, -149.304, -125.122, -100.617, -75.827, -50.781,
                                -25.501,  0.0,      25.686,   51.571,   77.66,    103.958, 130.469,
                                157.198,  184.152,  211.336,  238.756,  266.419};

double Interpolate(const TInterpolTable& t, double step, double r) {
  double x = r / step;
  int32_t i = FloatToInt(x);
  if (i < t.Low) return kInterpolBelow;
  // Only indexes with both neighbours in the table are usable.
  if (i <= t.Low || i >= t.Low + t.Count - 1) return kInterpolAbove;
  double ym = t.Values[i - 1 - t.Low];
  double y0 = t.Values[i - t.Low];
  double yp = t.Values[i + 1 - t.Low];
  double d = x - i;
  // Parabola through the three neighbouring entries: d = 0 gives y0, d = 1 gives yp and d = -1
  // gives ym, so whole multiples of the step return the table entry itself.
  return y0 + d * ((yp - ym) / 2 + d * ((yp + ym) / 2 - y0));
}

// Negative below 43 counts (0 gives -15): the ohms kind clamps that to 0, and the nickel kinds
// answer kInterpolBelow.
double Resistance(int32_t n) {
  return n / 2.855 - 15;
}

constexpr const char* kLabels[10] = {
    nullptr,  "CTN",         "Ni1000 (5000 ppm/K)", "Pt100",   "Volt", "Ampere",
    "Pt1000", "0-2250 Ohms", "Ni1000 (6180 ppm/K)", "Silicium"};

}  // namespace

double NiTemperature(bool table5000, double r) {
  return Interpolate({7, 15, table5000 ? kNi5000 : kNi6180}, 100.0, r);
}

// Takes ohms, not a count. One table serves both sensors because only the step differs: 100 ohms
// on a Pt100 and 1000 on a Pt1000 both reach index 10, which is 0.0 degrees.
double PtTemperature(bool pt1000, double r) {
  return Interpolate({2, 19, kPlatinum}, pt1000 ? 100.0 : 10.0, r);
}

double TNodPropConvert::ConvertReading(int kind, int32_t n) {
  switch (kind) {
    case kConvertCtn:
      return Segmented(kCtn, n);
    case kConvertNi10005000:
      return NiTemperature(true, Resistance(n));
    case kConvertPt100:
      return Segmented(kPt100, n);
    case kConvertVolt:
      return n * 0.001375;
    case kConvertAmpere:
      return n * 0.00125;
    case kConvertPt1000:
      return Segmented(kPt1000, n);
    case kConvertOhms: {
      double r = Resistance(n);
      return r < 0 ? 0.0 : (r > 2250 ? 2250.0 : r);
    }
    case kConvertNi10006180:
      return NiTemperature(false, Resistance(n));
    case kConvertSilicium:
      return n / 2.0;
    default:
      return n;
  }
}

std::string TNodPropConvert::KindLabel(int kind) {
  // Also keeps the null entry 0 of kLabels from reaching the std::string constructor.
  if (kind < 1 || kind > 9) return GetText(kTextConvertNo);
  return kLabels[kind];
}

bool TNodPropConvert::KindIsResistive(int kind) {
  switch (kind) {
    case kConvertCtn:
    case kConvertNi10005000:
    case kConvertPt100:
    case kConvertPt1000:
    case kConvertOhms:
    case kConvertNi10006180:
      return true;
    default:
      return false;
  }
}

std::string TNodPropConvert::ChoiceList() const {
  std::string list;
  for (int kind = 0; kind <= 9; ++kind) {
    if (kind == kind_) list += '#';
    // One character per kind, so this numbering works only up to 9.
    list += static_cast<char>('0' + kind);
    list += '=';
    list += KindLabel(kind);
    list += '|';
  }
  return CutText(list, 255);
}

void TNodPropConvert::HandleStage(uint8_t stage) {
  TNodPropVirtualSmall::HandleStage(stage);
  if (stage == kNodStageCreate) kind_ = 0;
}

// Answers from kind_, not from the owner as the virtual base class does.
bool TNodPropConvert::GetValue(TZODValue& value) {
  ValueFromSmall(value, kind_);
  return true;
}

bool TNodPropConvert::SetValue(const TZODValue& value) {
  StoreSmallClamped(*this, nullptr, value, kind_, 0, 9);
  return true;
}
