// The curve of a transfer law: ten points, linear between neighbouring defined points and flat beyond the
// first and the last. Points 1 and 10 are always defined, the x of the defined points strictly increases with
// their number and each coordinate may be locked against edits from the pages.
//
// Its text form is the ten points separated by "|" (always nine "|"); a defined point is x ";" y, each
// number with up to 8 decimals and trailing zeros removed, followed by "L" when that coordinate is locked;
// an undefined point is empty:
//   ParseLawCurve("5;1|||||||||3;2", -10, 20)  -> point 1 (5, 1), point 10 (6, 2): x10 is raised to x1 + 1
//   LawCurveToText(curve)                      -> "5;1|||||||||6;2"
#pragma once

#include <array>
#include <string>
#include <string_view>

struct TLawPoint {
  bool Defined = false;
  double X = 0;
  double Y = 0;
  bool XLocked = false;
  bool YLocked = false;
  bool operator==(const TLawPoint&) const = default;
};

constexpr int kLawPoints = 10;
// Points are numbered 1..10; index n - 1.
using TLawCurve = std::array<TLawPoint, kLawPoints>;

constexpr std::string_view kLawDefaultCurve = "-10;-10|||||||||30;20";

// Reads a curve text. A first or last field that is too short or has no x is replaced by the default
// text's; a middle field that is malformed or whose x is not between its defined neighbours stays
// undefined. Each y is limited to min_y..max_y; a missing y is (max_y - min_y) / 2.
TLawCurve ParseLawCurve(std::string_view text, double min_y, double max_y);
std::string LawCurveToText(const TLawCurve& curve);
// A number of the curve text: up to 8 decimals, trailing zeros removed, "," as separator.
std::string LawNumberText(double x);

// The highest defined point number below n (1 when none) and the lowest above n (10 when none).
int LawPrevDefined(const TLawCurve& curve, int n);
int LawNextDefined(const TLawCurve& curve, int n);

// Y for x: flat beyond points 1 and 10, linear between the bracketing defined points; when the two
// bracketing points have the same x, previous is answered.
double LawInterpolate(const TLawCurve& curve, double x, double previous);

// Every defined y held to min_y..max_y; true when a point changed.
bool LawClampToLimits(TLawCurve& curve, double min_y, double max_y);
