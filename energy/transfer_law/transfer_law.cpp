/*
 * Computes an output Y from an input X through a curve, or takes a manual value instead, and
 * compares the result with a low and a high threshold to set the state and the two level outputs.
 * Settings arrive through SetChildValue, while page edits go through TakeX, TakeY and
 * SetPointDefined, which change the curve in place and raise curve_edited_; the next Process
 * announces the change. The limits bound the curve's y values and StepY, and the x span bounds
 * StepX, so a change of one is followed by a clamp of the others. These clamps wait for the start
 * stage, when the stored values have been read.
 */
#include "energy/transfer_law/transfer_law.h"

#include <algorithm>
#include <cmath>

#include "energy/transfer_law/transfer_law_texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/sprite_analog.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodRessLT, TNodRess, NodInfo(kKindBoolean, 318, kIconRess, kTextLawClass));

namespace {

struct TLawChild {
  int32_t Id;
  const char* Name;
};

// GetChildName searches this table; an id without an entry is left to the base class.
constexpr TLawChild kLawChildren[] = {
    {kLawModel, "Model"},
    {kLawUniteX, "UniteX"},
    {kLawStepX, "StepX"},
    {kLawMinLimit, "MinLimit"},
    {kLawMaxLimit, "MaxLimit"},
    {kLawWMin, "WMin"},
    {kLawWMax, "WMax"},
    {kLawWHysteresis, "WHysteresis"},
    {kLawManual, "Manual"},
    {kLawManualVal, "ManualVal"},
    {kLawShowMinLevel, "ShowMinLevel"},
    {kLawShowMaxLevel, "ShowMaxLevel"},
    {kLawColorCurve, "ColorCurve"},
    {kLawColorValue, "ColorValue"},
    {kLawColorGridX, "ColorGridX"},
    {kLawColorGridY, "ColorGridY"},
    {kLawColorLevel, "ColorLevel"},
    {kLawUniteY, "UniteY"},
    {kLawStepY, "StepY"},
    {kLawCurve, "Curve"},
    {kLawX, "X"},
    {kLawY, "Y"},
    {kLawMinLevel, "MinLevel"},
    {kLawMaxLevel, "MaxLevel"},
    {kLawInteger, "Integer"},
    {kLawDecimal, "Decimal"},
};

// A step held to lo_share..100 % of the span (the span taken as 1 when it is not above 0).
double ClampedStep(double step, double span, double lo_share) {
  if (!(span > 0)) span = 1;
  // With a span of 40 and a share of 0.01, a step of 0 becomes 0.4 and a step of 100 becomes 40.
  return std::clamp(SanitizeFloat(step), span * lo_share, span);
}

}  // namespace

// Options and texts are set before the base class handles the create stage, and the children are
// declared after it. The start stage mends the stored values instead.
void TNodRessLT::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    AddKindOptions(kSmallScreenRows);
    ActivationText = kTextLawWitness;
    ExtraTabText1 = kTextLawCoordinatesTab;
    ExtraTabText2 = kTextLawGraphTab;
  }
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    // A stored pair of limits that breaks the order is mended once the whole record is read.
    if (!(max_limit_ > min_limit_)) UpdateDoubleField(*this, kLawMaxLimit, min_limit_ + 1, max_limit_);
    // Must follow the repair of the limits, because both the y values and StepY are clamped to
    // their span.
    ClampCurveToLimits();
    ClampStepX();
    return;
  }
  if (stage != kNodStageCreate) return;
  DeclareProperty(kLawModel, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kLawUniteX, ClassTNodPropVirtualString, kNodDeclared, 0);
  // Declares every id of this range as a double, so an id of another type must not be numbered
  // inside it.
  for (int32_t id = kLawStepX; id <= kLawWHysteresis; ++id)
    DeclareProperty(id, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kLawManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kLawManualVal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kLawShowMinLevel, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kLawShowMaxLevel, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  // The same holds here for strings, from the curve colour to the unit of Y.
  for (int32_t id = kLawColorCurve; id <= kLawUniteY; ++id)
    DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kLawStepY, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kLawCurve, ClassTNodPropVirtualString, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kLawX, ClassTNodPropIOInAnalog, 15, true, true, "X");
  GetOrCreateIOPin(*this, kLawY, ClassTNodPropIOOutVirtualAnalog, 9, true, true, "Y");
  GetOrCreateIOPin(*this, kLawMinLevel, ClassTNodPropIOOutVirtualDigital, 15, true, false, "MinLevel");
  GetOrCreateIOPin(*this, kLawMaxLevel, ClassTNodPropIOOutVirtualDigital, 12, true, false, "MaxLevel");
  DeclareProperty(kLawInteger, ClassTNodPropIntegerCount, kNodDeclared, 0);
  // The new Decimal child starts at 1, the value Decimals also answers when the child is missing.
  if (TNod* d = DeclareProperty(kLawDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0)) SetAsSmall(*d, 1);
}

std::string TNodRessLT::GetChildName(int32_t id) const {
  for (const TLawChild& c : kLawChildren)
    if (c.Id == id) return c.Name;
  return TNodRess::GetChildName(id);
}

bool TNodRessLT::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kLawModel:
      ValueFromSmall(value, model_);
      return true;
    case kLawUniteX:
      ValueFromStr(value, unite_x_);
      return true;
    case kLawUniteY:
      ValueFromStr(value, unite_y_);
      return true;
    case kLawStepX:
      ValueFromDouble(value, step_x_);
      return true;
    case kLawStepY:
      ValueFromDouble(value, step_y_);
      return true;
    case kLawMinLimit:
      ValueFromDouble(value, min_limit_);
      return true;
    case kLawMaxLimit:
      ValueFromDouble(value, max_limit_);
      return true;
    case kLawWMin:
      ValueFromDouble(value, w_min_);
      return true;
    case kLawWMax:
      ValueFromDouble(value, w_max_);
      return true;
    case kLawWHysteresis:
      ValueFromDouble(value, w_hysteresis_);
      return true;
    case kLawManual:
      ValueFromSmall(value, manual_);
      return true;
    case kLawManualVal:
      ValueFromDouble(value, manual_val_);
      return true;
    case kLawShowMinLevel:
      ValueFromBool(value, show_min_level_);
      return true;
    case kLawShowMaxLevel:
      ValueFromBool(value, show_max_level_);
      return true;
    case kLawColorCurve:
      ValueFromStr(value, color_curve_);
      return true;
    case kLawColorValue:
      ValueFromStr(value, color_value_);
      return true;
    case kLawColorGridX:
      ValueFromStr(value, color_grid_x_);
      return true;
    case kLawColorGridY:
      ValueFromStr(value, color_grid_y_);
      return true;
    case kLawColorLevel:
      ValueFromStr(value, color_level_);
      return true;
    case kLawCurve:
      // The text is built from the points at each read; no copy of it is stored, so it cannot
      // differ from the curve in use.
      ValueFromStr(value, LawCurveToText(curve_));
      return true;
    case kLawY:
      ValueFromDouble(value, y_);
      return true;
    case kLawMinLevel:
      ValueFromBool(value, min_level_);
      return true;
    case kLawMaxLevel:
      ValueFromBool(value, max_level_);
      return true;
    // X, Integer and Decimal have no case here or in SetChildValue; the base class handles them.
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessLT::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kLawModel:
      StoreChildSmallClamped(*this, id, value, model_, 0, 2);
      return true;
    case kLawUniteX:
      StoreChildTruncated(*this, id, value, unite_x_, kLawUnitMax);
      return true;
    case kLawUniteY:
      StoreChildTruncated(*this, id, value, unite_y_, kLawUnitMax);
      return true;
    case kLawStepX:
      // Before the start the curve may not be read yet: the stored step is checked at the start.
      if (!HasStarted()) return StoreChildDouble(*this, id, value, step_x_), true;
      // The step is held to 1..100 % of the x span: a curve from -10 to 30 allows 0.4 to 40.
      StoreChildDoubleClamped(*this, id, value, step_x_, 0.01 * (curve_[9].X - curve_[0].X),
                              curve_[9].X - curve_[0].X);
      return true;
    case kLawStepY:
      if (!HasStarted()) return StoreChildDouble(*this, id, value, step_y_), true;
      // The step is held to 3..100 % of the limits' span: limits of -10 and 20 allow 0.9 to 30.
      StoreChildDoubleClamped(*this, id, value, step_y_, 0.03 * (max_limit_ - min_limit_),
                              max_limit_ - min_limit_);
      return true;
    case kLawMinLimit:
      // Neither limit is checked against the other when stored. The order is restored by
      // NodeChanged once started, and by the start stage before that, so the two can be loaded in
      // either order.
      StoreChildDouble(*this, id, value, min_limit_);
      return true;
    case kLawMaxLimit:
      StoreChildDouble(*this, id, value, max_limit_);
      return true;
    case kLawWMin:
      StoreChildDoubleClamped(*this, id, value, w_min_, -kLawThresholdMax, kLawThresholdMax);
      return true;
    case kLawWMax:
      StoreChildDoubleClamped(*this, id, value, w_max_, -kLawThresholdMax, kLawThresholdMax);
      return true;
    case kLawWHysteresis:
      StoreChildDoubleClamped(*this, id, value, w_hysteresis_, 0, kLawThresholdMax);
      return true;
    case kLawManual:
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kLawManualVal:
      StoreChildDouble(*this, id, value, manual_val_);
      return true;
    case kLawShowMinLevel:
      StoreChildBoolean(*this, id, value, show_min_level_);
      return true;
    case kLawShowMaxLevel:
      StoreChildBoolean(*this, id, value, show_max_level_);
      return true;
    case kLawColorCurve:
      StoreChildTruncated(*this, id, value, color_curve_, kLawColorMax);
      return true;
    case kLawColorValue:
      StoreChildTruncated(*this, id, value, color_value_, kLawColorMax);
      return true;
    case kLawColorGridX:
      StoreChildTruncated(*this, id, value, color_grid_x_, kLawColorMax);
      return true;
    case kLawColorGridY:
      StoreChildTruncated(*this, id, value, color_grid_y_, kLawColorMax);
      return true;
    case kLawColorLevel:
      StoreChildTruncated(*this, id, value, color_level_, kLawColorMax);
      return true;
    case kLawCurve: {
      // The y values are clamped to the current limits during parsing, so the stored curve can
      // differ from the text given.
      const TLawCurve parsed = ParseLawCurve(ValueAsStr(value), min_limit_, max_limit_);
      // The comparison includes the locks, so a text that changes only a lock still counts as a
      // change.
      if (parsed == curve_) return true;
      curve_ = parsed;
      ChildChanged(kLawCurve);
      if (HasStarted()) ClampStepX();
      return true;
    }
    case kLawY:
      StoreChildDouble(*this, id, value, y_);
      return true;
    case kLawMinLevel:
      StoreChildBoolean(*this, id, value, min_level_);
      return true;
    case kLawMaxLevel:
      StoreChildBoolean(*this, id, value, max_level_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessLT::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || !HasStarted()) return;
  // Only the two limits have consequences for other fields here.
  if (node->Id() != kLawMinLimit && node->Id() != kLawMaxLimit) return;
  // The maximum always gives way: a minimum raised to 50 over a maximum of 20 moves the maximum to
  // 51, and a maximum set below the minimum ends at the minimum + 1.
  if (!(max_limit_ > min_limit_)) UpdateDoubleField(*this, kLawMaxLimit, min_limit_ + 1, max_limit_);
  ClampCurveToLimits();
}

// Announces the curve only when a y really moved. StepY is checked in any case, since its bounds
// are shares of the same span.
void TNodRessLT::ClampCurveToLimits() {
  if (LawClampToLimits(curve_, min_limit_, max_limit_)) ChildChanged(kLawCurve);
  ClampStepY();
}

// Needed after a move of point 1 or 10, as the span is the distance between their x values.
void TNodRessLT::ClampStepX() {
  UpdateDoubleField(*this, kLawStepX, ClampedStep(step_x_, curve_[9].X - curve_[0].X, 0.01), step_x_);
}

void TNodRessLT::ClampStepY() {
  UpdateDoubleField(*this, kLawStepY, ClampedStep(step_y_, max_limit_ - min_limit_, 0.03), step_y_);
}

// Moves a point's x or refuses; it never adjusts the value. Between neighbours at 2 and 6, 5.9 is
// taken and 6 is refused, which keeps x strictly rising. The caller must pass n within 1..10, as
// the index is not checked. False also means that the value was already there.
bool TNodRessLT::TakeX(int n, double x, bool clamp_step) {
  TLawPoint& p = curve_[n - 1];
  if (!p.Defined || p.XLocked || !std::isfinite(x)) return false;
  // Point 1 is exempt because LawPrevDefined answers 1 for it, and the point would be compared
  // with itself; the next line exempts point 10 for the same reason.
  if (n > 1 && !(x > curve_[LawPrevDefined(curve_, n) - 1].X)) return false;
  if (n < kLawPoints && !(x < curve_[LawNextDefined(curve_, n) - 1].X)) return false;
  if (x == p.X) return false;
  p.X = x;
  // Only a flag is set, so several fields edited between two runs of Process lead to a single
  // announcement of the curve.
  curve_edited_ = true;
  // Inner points do not alter the span, so only the two ends can push StepX out of its bounds.
  if (clamp_step && (n == 1 || n == kLawPoints)) ClampStepX();
  return true;
}

bool TNodRessLT::TakeY(int n, double y) {
  TLawPoint& p = curve_[n - 1];
  if (!p.Defined || p.YLocked || !std::isfinite(y)) return false;
  // A value outside the limits is refused, not clamped, unlike a y that comes in through the curve
  // text.
  if (y < min_limit_ || y > max_limit_ || y == p.Y) return false;
  p.Y = y;
  curve_edited_ = true;
  return true;
}

void TNodRessLT::SetPointDefined(int n, bool on) {
  // Points 1 and 10 must stay defined, as the interpolation and the x span read them without a
  // test.
  if (n <= 1 || n >= kLawPoints) return;
  TLawPoint& p = curve_[n - 1];
  if (on) {
    const TLawPoint& lo = curve_[LawPrevDefined(curve_, n) - 1];
    const TLawPoint& hi = curve_[LawNextDefined(curve_, n) - 1];
    // A new point starts unlocked halfway between its defined neighbours: (0, 0) and (10, 20) give
    // (5, 10). This lies on the existing line, so the curve keeps its shape, and x stays strictly
    // rising.
    p = TLawPoint{true, (lo.X + hi.X) / 2, (lo.Y + hi.Y) / 2, false, false};
  } else {
    p.Defined = false;
  }
  curve_edited_ = true;
}

// The field index packs two numbers above kLawFieldBase: the point in the bits from 8 up and the
// column in the low 8 bits. An offset of 770 is point 3, column 2, since 3 * 256 + 2 = 770.
void TNodRessLT::ApplyCoordinateField(int32_t index, std::string_view value) {
  const int32_t code = index - kLawFieldBase;
  const int n = code >> 8;
  const int column = code & 0xFF;
  // An index below the base gives a negative n and is dropped here too. The reference to the point
  // may be formed only after this test.
  if (n < 1 || n > kLawPoints) return;
  TLawPoint& p = curve_[n - 1];
  // An empty value and "0" mean off; any other text means on.
  const bool checked = !value.empty() && value != "0";
  switch (column) {
    case kLawColumnDefined:
      // Acts only on a real change: defining a point again would throw away its coordinates and
      // put it back halfway between its neighbours.
      if (n > 1 && n < kLawPoints && checked != p.Defined) SetPointDefined(n, checked);
      return;
    case kLawColumnX:
      TakeX(n, SanitizeFloat(StrToFloat(value)), true);
      return;
    case kLawColumnY:
      TakeY(n, SanitizeFloat(StrToFloat(value)));
      return;
    case kLawColumnXLock:
    case kLawColumnYLock: {
      bool& lock = column == kLawColumnXLock ? p.XLocked : p.YLocked;
      // An undefined point takes no lock. The flag is raised only when the lock changes, so
      // resending the same form announces nothing.
      if (p.Defined && lock != checked) {
        lock = checked;
        curve_edited_ = true;
      }
      return;
    }
    default:
      return;
  }
}

// The value holds "x|y". An index out of range is moved to the nearest point, so an offset of 12
// edits point 10. The coordinates are taken one by one: a refused x does not stop the y. StepX is
// left as it is, even when an end point moves.
void TNodRessLT::ApplyGraphPoint(int32_t index, std::string_view value) {
  const int n = std::clamp(index - kLawFieldBase, 1, kLawPoints);
  const size_t bar = value.find('|');
  if (bar == std::string_view::npos) return;
  TakeX(n, SanitizeFloat(StrToFloat(value.substr(0, bar))), false);
  TakeY(n, SanitizeFloat(StrToFloat(value.substr(bar + 1))));
}

// Copies the bounds only. State stays as it was, because the hysteresis depends on the result of
// the previous comparison.
void TNodRessLT::ReadThresholds() {
  thresholds_.Low = w_min_;
  thresholds_.High = w_max_;
  thresholds_.Hysteresis = w_hysteresis_;
}

void TNodRessLT::Process() {
  if (curve_edited_) {
    // The flag is cleared before the announcement, so an edit made while it is handled is kept for
    // the next run.
    curve_edited_ = false;
    ChildChanged(kLawCurve);
  }
  double y = y_;
  if (manual_ != 0) {
    // Any mode other than 0 bypasses the curve, and the manual value is not clamped to the limits.
    y = manual_val_;
  } else {
    auto* x = dynamic_cast<TNodPropIOInAnalog*>(ChildById(kLawX));
    // A missing X pin counts as 0. The previous y_ is passed for the case of two bracketing points
    // with the same x, where no slope exists.
    y = LawInterpolate(curve_, x != nullptr ? SanitizeFloat(x->GetValue()) : 0, y_);
  }
  ReadThresholds();
  // The thresholds are applied to the new y before anything is published, so the state, Y and both
  // level outputs belong to the same value.
  SetRawState(HysteresisUpdate(thresholds_, y));
  UpdateDoubleField(*this, kLawY, y, y_);
  // State holds one value at a time, so the two level outputs are never on together.
  UpdateByteField(*this, kLawMinLevel, thresholds_.State == kHysteresisBelow, min_level_);
  UpdateByteField(*this, kLawMaxLevel, thresholds_.State == kHysteresisAbove, max_level_);
}

int TNodRessLT::IntegerDigits() const {
  TNod* child = ChildById(kLawInteger);
  return child != nullptr ? GetAsSmall(*child) : 0;
}

int TNodRessLT::Decimals() const {
  TNod* child = ChildById(kLawDecimal);
  return child != nullptr ? GetAsSmall(*child) : 1;
}

std::string TNodRessLT::GetStateText() {
  // Decimal 9 is automatic: as many decimals as the value has, up to 8.
  const int decimals = Decimals();
  std::string text =
      (decimals > 8 ? FloatToStr(y_) : FloatToStrFixed(y_, IntegerDigits(), std::max(decimals, 0))) +
      unite_y_;
  // The alarm texts follow the state of the last threshold comparison, made by Process or
  // WriteSprite; they do not compare y_ again.
  if (thresholds_.State == kHysteresisAbove) text += " " + GetText(kTextLawAlarmMax);
  if (thresholds_.State == kHysteresisBelow) text += " " + GetText(kTextLawAlarmMin);
  if (manual_ != 0) text += GetText(kTextLawManualSuffix);
  return text;
}

char TNodRessLT::GetStateChar() {
  // While the raw state and the witness differ, the last character is repeated, so the sign does
  // not run ahead of the witness.
  if (RawState() != Witness()) return last_state_char_;
  switch (thresholds_.State) {
    case kHysteresisAbove:
      last_state_char_ = '+';
      break;
    case kHysteresisBelow:
      last_state_char_ = '-';
      break;
    default:
      last_state_char_ = '=';
  }
  return last_state_char_;
}

std::string TNodRessLT::GetShortStatus() {
  // Accents go first, then the unit is cut and padded to exactly 3 characters ("V" becomes "V" and
  // two spaces). The colon thus stays in one column, and 10 of the 16 characters remain for the
  // value.
  const std::string unit = PadRight(CutText(StripAccents(unite_y_), 3), 3);
  return CutText(std::string(1, GetStateChar()) + " " + unit + ":" + FormatAnalogText(2, y_), 16);
}

// WriteSprite casts the sprite to the matching type and draws nothing for another, so the two must
// change together.
const TNodClass* TNodRessLT::GetSpriteClass() const {
  return &ClassTNodSpriteVAna;
}

void TNodRessLT::WriteSprite(THTMLBuffer& page) {
  auto* sprite = dynamic_cast<TNodSpriteVAna*>(Sprite());
  if (sprite == nullptr) return;
  // The bounds are read again so that a threshold changed since the last Process already counts in
  // the drawing.
  ReadThresholds();
  TAnalogSpriteValue v;
  v.IntegerDigits = IntegerDigits();
  v.Decimals = Decimals();
  v.Alarm = HysteresisUpdate(thresholds_, y_);
  v.Unit = unite_y_;
  // Copied after HysteresisUpdate, so the sprite receives the state that belongs to y_.
  v.Thresholds = thresholds_;
  v.Minimum = min_limit_;
  v.Maximum = max_limit_;
  v.Value = y_;
  RenderAnalogValueSprite(page, *sprite, v, manual_ != 0);
}

void TNodRessLT::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextLawCategory;
}

void TNodRessLT::GetPopupSize(int32_t& width, int32_t& height) {
  TNodRess::GetPopupSize(width, height);
  // Only the width is replaced; the height stays as the base class gave it.
  width = 835;
}

bool TNodRessLT::GetManualState(bool& manual) {
  // Modes 1 and 2 both count as manual, as in Process.
  manual = manual_ != 0;
  return true;
}
