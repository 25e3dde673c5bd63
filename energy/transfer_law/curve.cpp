/*
 * Turns the text of a ten-point curve into points and back, and computes y for a given x.
 * ParseLawCurve sets up what the other functions rely on: points 1 and 10 defined, x10 above x1,
 * and x strictly rising over the defined points between. Callers that edit a curve directly must
 * keep these rules. Point numbers run from 1 to 10, so each array access subtracts one.
 */
#include "energy/transfer_law/curve.h"

#include <algorithm>
#include <vector>

#include "kernel/conversions.h"

namespace {

// Answers at least one part and at most max_parts; the last keeps any further separators, so
// "a|b|c" in two parts gives "a" and "b|c". The parts are views into text, which must outlive
// them.
std::vector<std::string_view> SplitLawText(std::string_view text, char separator, size_t max_parts) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (parts.size() + 1 < max_parts) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool EndsWithLock(std::string_view s) {
  return !s.empty() && (s.back() == 'L' || s.back() == 'l');
}

// A number of the text with "," or "." as separator and an optional lock mark.
double ReadLawNumber(std::string_view s) {
  if (EndsWithLock(s)) s.remove_suffix(1);
  return SanitizeFloat(StrToFloat(s));
}

// A field is usable when it is longer than 2 characters and its x is not empty.
bool ReadLawField(std::string_view field, double min_y, double max_y, TLawPoint& point) {
  if (field.size() <= 2) return false;
  const std::vector<std::string_view> sub = SplitLawText(field, ';', 3);
  if (sub[0].empty()) return false;
  point.Defined = true;
  point.X = ReadLawNumber(sub[0]);
  point.XLocked = EndsWithLock(sub[0]);
  const std::string_view y = sub.size() > 1 ? sub[1] : std::string_view();
  if (y.empty()) {
    point.Y = (max_y - min_y) / 2;
    point.YLocked = false;
  } else {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; reversed limits give min_y.
    point.Y = std::clamp(ReadLawNumber(y), min_y, std::max(min_y, max_y));
    point.YLocked = EndsWithLock(y);
  }
  return true;
}

TLawPoint ReadEndPoint(std::string_view field, std::string_view fallback, double min_y, double max_y) {
  TLawPoint point;
  if (!ReadLawField(field, min_y, max_y, point)) ReadLawField(fallback, min_y, max_y, point);
  return point;
}

std::string LawPointText(const TLawPoint& p) {
  if (!p.Defined) return {};
  return LawNumberText(p.X) + (p.XLocked ? "L" : "") + ";" + LawNumberText(p.Y) + (p.YLocked ? "L" : "");
}

}  // namespace

std::string LawNumberText(double x) {
  return FloatToTextSep(x, 8, ',', true);
}

TLawCurve ParseLawCurve(std::string_view text, double min_y, double max_y) {
  const std::vector<std::string_view> defaults = SplitLawText(kLawDefaultCurve, '|', kLawPoints);
  std::vector<std::string_view> fields = SplitLawText(text, '|', kLawPoints);
  // Missing fields become empty views, so the text "5;1" leaves points 2 to 9 undefined and takes
  // point 10 from the default text.
  fields.resize(kLawPoints);
  TLawCurve curve{};
  curve[0] = ReadEndPoint(fields[0], defaults[0], min_y, max_y);
  curve[9] = ReadEndPoint(fields[9], defaults[9], min_y, max_y);
  if (!(curve[9].X > curve[0].X)) curve[9].X = curve[0].X + 1;
  double last_x = curve[0].X;
  for (int i = 1; i < kLawPoints - 1; ++i) {
    TLawPoint point;
    if (!ReadLawField(fields[i], min_y, max_y, point)) continue;
    // The comparison is with the last point accepted, so a dropped point does not hinder the next:
    // between x 0 and 10, the sequence 4, 2, 6 keeps 4 and 6.
    if (!(point.X > last_x) || !(point.X < curve[9].X)) continue;
    curve[i] = point;
    last_x = point.X;
  }
  return curve;
}

std::string LawCurveToText(const TLawCurve& curve) {
  std::string text;
  for (int i = 0; i < kLawPoints; ++i) {
    if (i > 0) text += '|';
    text += LawPointText(curve[i]);
  }
  return text;
}

int LawPrevDefined(const TLawCurve& curve, int n) {
  // The min keeps the index inside the array for an n above 11; for n = 1 the loop does not run
  // and 1 is answered.
  for (int i = std::min(n, kLawPoints + 1) - 1; i >= 1; --i)
    if (curve[i - 1].Defined) return i;
  return 1;
}

int LawNextDefined(const TLawCurve& curve, int n) {
  for (int i = std::max(n, 0) + 1; i <= kLawPoints; ++i)
    if (curve[i - 1].Defined) return i;
  return kLawPoints;
}

// Searches the defined points for the last one at or below x and the first one above it. With
// points (0, 0) and (10, 20), x = 4 gives 0 + 4 * 20 / 10 = 8.
double LawInterpolate(const TLawCurve& curve, double x, double previous) {
  int lower = 1;
  int upper = kLawPoints;
  if (x < curve[0].X) {
    // Both bounds become the same point, so the flat part is answered by the lower == upper test
    // below.
    x = curve[0].X;
    upper = 1;
  } else if (x > curve[9].X) {
    x = curve[9].X;
    lower = kLawPoints;
  } else {
    for (int i = 1; i <= kLawPoints; ++i) {
      const TLawPoint& p = curve[i - 1];
      if (!p.Defined) continue;
      if (x >= p.X) {
        lower = i;
      } else {
        upper = i;
        break;
      }
    }
  }
  const TLawPoint& lo = curve[lower - 1];
  const TLawPoint& hi = curve[upper - 1];
  if (lower == upper) return lo.Y;
  if (lo.X == hi.X) return previous;
  return lo.Y + (x - lo.X) * (hi.Y - lo.Y) / (hi.X - lo.X);
}

// The y locks are not consulted: the limits win over a locked coordinate.
bool LawClampToLimits(TLawCurve& curve, double min_y, double max_y) {
  bool changed = false;
  for (TLawPoint& p : curve) {
    if (!p.Defined) continue;
    const double y = std::clamp(p.Y, min_y, std::max(min_y, max_y));
    if (y != p.Y) {
      p.Y = y;
      changed = true;
    }
  }
  return changed;
}
