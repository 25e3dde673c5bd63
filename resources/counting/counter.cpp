/*
 * Turns readings of one input into a running total once per Process call, and shows that total on
 * pages, in a sprite and as short texts. Process first asks Increment for the cycle's raw step,
 * then applies clear, preset or the scaled step, stores the result, takes the snapshot if asked
 * and ends with the alarm state. Increment depends on the reading kept from the call before, and
 * first_done_ tells whether there is one. RebuildInputPin replaces the input when the counting
 * kind needs another pin class, and clears that flag. The number reading and storing helpers at
 * the top also serve other counting kinds.
 */
#include "resources/counting/counter.h"

#include <cmath>
#include <cstdlib>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/counting/counting_texts.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "resources/sprite_counter.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodRessCptDcpt, TNodRess, NodInfo(kKindBoolean, 307, kIconRess, kTextCptClass));

namespace {

// A count kept in 0 .. kCptMax: NaN gives 0, an infinity the nearest bound.
double ClampCount(double x) {
  // NaN fails both comparisons of the next line and would pass through unchanged, so it is caught
  // first.
  if (std::isnan(x)) return 0;
  return x < 0 ? 0 : (x > kCptMax ? kCptMax : x);
}

// Rounded as the fixed-point text of 14 significant digits and 8 decimals reads back.
double RoundCount(double x) {
  // Stops binary residue from building up over many additions: 0.2 + 0.1 gives 0.30000000000000004
  // and comes back as 0.3.
  return StrToFloat(FloatToText(x, 14, 8, false));
}

// Indexed by id - kCptIn, so the order must follow the child ids: kCptValue is 41, 41 - 35 = 6,
// "Value". A new id needs its name at the same place.
constexpr const char* kCptNames[] = {"In",    "Countdown", "Inhibition", "Clear", "Set",      "Rise",
                                     "Value", "Delta",     "Shot",       "Coef",  "SetPoint", "Fall",
                                     "Unit",  "Integer",   "Decimal",    "Kind"};

}  // namespace

bool StoreCountingDouble(TNod& owner, int32_t id, const TZODValue& value, double& field, double min,
                         double max) {
  // The result tells the caller that nothing was stored. SetChildValue ignores it and still
  // returns true, since the id was its own even when the number was refused.
  if (std::isnan(ValueAsDouble(value))) return false;
  return StoreChildDoubleClamped(owner, id, value, field, min, max);
}

bool ReadCountingNumber(std::string_view text, double& x) {
  std::string s;
  // The copy gives strtod the terminated string it needs, which a string_view does not promise.
  // "12,5" becomes "12.5", while "1,234.5" becomes "1.234.5", which stops at the second dot and is
  // refused below.
  for (char c : text) s += c == ',' ? '.' : c;
  const char* begin = s.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // No character was converted, as for an empty text or "abc". Leading blanks need no code because
  // strtod skips them.
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything left after the number refuses the whole text, so "12 m" is not read as 12. The finite
  // test is needed because strtod accepts "inf" and "nan", and returns an infinity on overflow.
  if (*end != '\0' || !std::isfinite(v)) return false;
  x = v;
  return true;
}

void TNodRessCptDcpt::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    // Checks the class of In again, against the Fall in force by now. A pin that already has the
    // right class stays, with its link and the previous reading.
    RebuildInputPin();
    return;
  }
  if (stage != kNodStageCreate) return;
  ActivationText = kTextCptActivation;
  RebuildInputPin();
  GetOrCreateIOPin(*this, kCptCountdown, ClassTNodPropIOInBoolean, 9, true, false, "Countdown");
  GetOrCreateIOPin(*this, kCptInhibition, ClassTNodPropIOInBoolean, 3, true, false, "Inhibition");
  GetOrCreateIOPin(*this, kCptClear, ClassTNodPropIOInBoolean, 15, true, false, "Clear");
  GetOrCreateIOPin(*this, kCptSet, ClassTNodPropIOInBoolean, 12, true, false, "Set");
  GetOrCreateIOPin(*this, kCptRise, ClassTNodPropIOInBoolean, 18, true, false, "Rise");
  GetOrCreateIOPin(*this, kCptValue, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "Value");
  GetOrCreateIOPin(*this, kCptDelta, ClassTNodPropIOOutVirtualAnalog, 9, true, false, "Delta");
  GetOrCreateIOPin(*this, kCptShot, ClassTNodPropIOOutVirtualAnalog, 12, true, false, "Shot");
  DeclareProperty(kCptCoef, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kCptSetPoint, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kCptFall, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kCptUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kCptInteger, ClassTNodPropIntegerCount, kNodDeclared, 0);
  if (TNod* decimals = DeclareProperty(kCptDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0))
    SetAsSmall(*decimals, 1);
  DeclareProperty(kCptKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessCptDcpt::GetChildName(int32_t id) const {
  if (id >= kCptIn && id <= kCptKind) return kCptNames[id - kCptIn];
  return TNodRess::GetChildName(id);
}

bool TNodRessCptDcpt::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kCptValue:
      ValueFromDouble(value, value_);
      return true;
    case kCptDelta:
      ValueFromDouble(value, delta_);
      return true;
    case kCptShot:
      ValueFromDouble(value, shot_);
      return true;
    case kCptCoef:
      ValueFromDouble(value, coef_);
      return true;
    case kCptSetPoint:
      ValueFromDouble(value, set_point_);
      return true;
    case kCptFall:
      ValueFromSmall(value, fall_);
      return true;
    case kCptUnit:
      ValueFromStr(value, unit_);
      return true;
    case kCptKind:
      ValueFromSmall(value, kind_);
      return true;
    default:
      // The input pins and the Integer and Decimal counts have no field in this class, so the base
      // class answers for them.
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessCptDcpt::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kCptValue:
      StoreCountingDouble(*this, id, value, value_, 0, kCptMax);
      return true;
    case kCptDelta:
      // A negative delta (the count went down between two snapshots) comes back as it was saved.
      StoreCountingDouble(*this, id, value, delta_, -kCptMax, kCptMax);
      return true;
    case kCptShot:
      StoreCountingDouble(*this, id, value, shot_, 0, kCptMax);
      return true;
    case kCptCoef:
      StoreCountingDouble(*this, id, value, coef_, 0, kCptMax);
      return true;
    case kCptSetPoint:
      StoreCountingDouble(*this, id, value, set_point_, 0, kCptMax);
      return true;
    case kCptFall:
      StoreChildSmallClamped(*this, id, value, fall_, kCptFallRising, kCptFallAnalog);
      return true;
    case kCptUnit:
      StoreChildTruncated(*this, id, value, unit_, kCptUnitMax);
      return true;
    case kCptKind:
      StoreChildSmallClamped(*this, id, value, kind_, 0, 3);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessCptDcpt::NodeChanged(TNod* node) {
  // The class of In depends on Fall, so the pin is replaced before the base class handles the
  // change.
  if (IsOwnChild(this, node, kCptFall)) RebuildInputPin();
  TNodRess::NodeChanged(node);
}

void TNodRessCptDcpt::RebuildInputPin() {
  const TNodClass& wanted = fall_ == kCptFallAnalog ? ClassTNodPropIOInAnalog : ClassTNodPropIOInBoolean;
  std::string target;
  bool published = true;
  if (auto* pin = static_cast<TNodPropIOIn*>(ChildByIdOfClass(kCptIn, ClassTNodPropIOIn))) {
    // The link target is kept as text because the pin, and its link with it, is deleted below. The
    // published mark is carried over in the same way.
    if (pin->Link() != nullptr) target = GetAsText(*pin->Link());
    published = (pin->Flags() & kNodMarked) != 0;
    // Going from rising to falling edges needs the same digital class, so the pin and the previous
    // state stay. Only a change to or from the analog kind goes further.
    if (&pin->Class() == &wanted) return;
    pin->Disconnect();
    DeleteChild(pin);
  }
  auto* pin = static_cast<TNodPropIOIn*>(GetOrCreateIOPin(*this, kCptIn, wanted, 6, true, published, "In"));
  if (pin != nullptr && pin->Link() != nullptr && !target.empty()) SetAsText(*pin->Link(), target);
  first_done_ = false;  // the new pin's value is taken as the previous one, not counted
}

double TNodRessCptDcpt::Increment() {
  TNod* in = ChildById(kCptIn);
  if (in == nullptr) return 0;
  if (fall_ == kCptFallAnalog) {
    const double x = GetAsDouble(*in);
    // Returning before previous_value_ is written means that a gap loses nothing: with readings
    // 100, NaN, 104 the last one gives 4.
    if (std::isnan(x)) return 0;  // keeps the last good value as the previous one
    const double step = first_done_ ? x - previous_value_ : 0;
    previous_value_ = x;
    // A drop counts as 0, yet the lower reading is already the new reference: 103, 0, 2 gives 0
    // and then 2. An index that starts again from 0 therefore does not pull the total down.
    return ClampCount(step);
  }
  const bool state = GetAsBoolean(*in);
  // The last comparison picks the direction: for rising edges it is true when state is on, for
  // falling edges when it is off. Without first_done_, an input already on at the first cycle
  // would count as a rising edge.
  const bool edge = first_done_ && state != previous_state_ && state == (fall_ == kCptFallRising);
  previous_state_ = state;
  return edge ? 1 : 0;
}

void TNodRessCptDcpt::Process() {
  // Read on each cycle, even when Clear, Set or Inhibition makes the step unused. The previous
  // reading thus keeps moving, and what happened meanwhile is not counted once they go off.
  const double increment = Increment();
  // Set only after Increment, which must still see false on its first call.
  first_done_ = true;
  double next = value_;
  if (GetChildBoolean(*this, kCptClear)) {
    next = 0;
  } else if (GetChildBoolean(*this, kCptSet)) {
    next = set_point_;
  } else if (!GetChildBoolean(*this, kCptInhibition) && increment != 0) {
    const double step = coef_ * increment;
    // Clamped before rounding: counting down from 3 with Coef 5 gives -2, stored as 0. With Coef
    // 0.5 and an analog step of 4, a Value of 10 becomes 12.
    next = RoundCount(ClampCount(GetChildBoolean(*this, kCptCountdown) ? value_ - step : value_ + step));
  }
  // Done before the snapshot and the alarm test, as both read value_ and must see this cycle's
  // count.
  UpdateDoubleField(*this, kCptValue, next, value_);
  const bool rise = GetChildBoolean(*this, kCptRise);
  if (rise && !previous_rise_) {
    // The old Shot is needed for Delta and the next line overwrites it. With Shot 120 and Value
    // 150, Shot becomes 150 and Delta 30; after a clear the next snapshot gives Shot 0 and Delta
    // -150.
    const double before = shot_;
    UpdateDoubleField(*this, kCptShot, value_, shot_);
    UpdateDoubleField(*this, kCptDelta, shot_ - before, delta_);
  }
  previous_rise_ = rise;
  // Value never goes below 0, so with SetPoint at 0, its default, the condition holds at any
  // count.
  SetRawState(value_ >= set_point_);
}

std::string TNodRessCptDcpt::ValueText() const {
  return FloatToStrFixed(value_, GetChildSmall(*this, kCptInteger), GetChildSmall(*this, kCptDecimal));
}

std::string TNodRessCptDcpt::GetStateText() {
  return ValueText() + unit_;
}

std::string TNodRessCptDcpt::GetShortStatus() {
  int i = GetChildSmall(*this, kCptInteger);
  int d = GetChildSmall(*this, kCptDecimal);
  i = i > 10 ? 10 : i;
  d = d > 8 ? 8 : d;
  // Rounded before the size test, because rounding can add a digit: with no decimals, 9999999999.9
  // becomes 10000000000, which no longer fits in 10 characters.
  const double x = RoundTo(value_, d);
  std::string text;
  if (std::fabs(x) <= 9999999999.0) {
    // Nine digits and a separator already fill the 10 characters, so 123456789.5 would be cut to
    // "123456789." with nothing after the point. Without decimals the number stays whole.
    if (IntPartDigits(x) == 9 || i == 9) d = 0;
    text = PadLeft(CutText(FloatToStrFixed(x, i, d), 10), 10, ' ');
  } else {
    text = FloatToText(x, 6, 2, true);
    // A length of 11 is accepted because the loop below drops any '+', which brings such a text
    // down to 10. A longer one is written again with one digit less.
    if (text.size() > 11) text = FloatToText(x, 5, 2, true);
    std::string plain;
    for (char c : text)
      if (c != '+') plain += c;
    text = plain;
  }
  // Fixed columns: 5 for the unit, one for the colon, 10 for the number. Unit "m3" at 12.5 gives
  // "m3", three blanks, the colon, then 12.5 aligned to the right.
  return CutText(PadRight(CutText(StripAccents(unit_), 5), 5) + ":" + text, 16);
}

char TNodRessCptDcpt::GetStateChar() {
  return GetChildBoolean(*this, kCptIn) ? 'C' : 'c';
}

std::string TNodRessCptDcpt::GetRemoteStateText(bool long_form) {
  if (long_form) return TNodRess::GetRemoteStateText(true);
  // The short form matches what SetFromRemoteText accepts: "A" sent back keeps the counter active,
  // and "I" inhibits it.
  return GetChildBoolean(*this, kCptInhibition) ? "I" : "A";
}

void TNodRessCptDcpt::SetFromRemoteText(std::string_view text) {
  auto* pin = static_cast<TNodPropIOIn*>(ChildByIdOfClass(kCptInhibition, ClassTNodPropIOIn));
  if (pin == nullptr || pin->IsLinked()) return;
  // The sense is reversed, as the pin holds the inhibition and the command asks for activity: "1"
  // writes false. An empty text writes true and so stops the counting.
  const bool on = !(text.starts_with('1') || text.starts_with('A') || text.starts_with('a'));
  SetAsBoolean(*pin, on);
}

void TNodRessCptDcpt::SetValueFromText(std::string_view text) {
  double x = 0;
  if (ReadCountingNumber(text, x)) SetChildDouble(*this, kCptValue, x);
}

bool TNodRessCptDcpt::GetTraceSource(TTraceSource& source) {
  source.Label = GetLabel();
  source.Kind = 2;
  TNod* value = ChildById(kCptValue);
  source.Path = value != nullptr ? value->GetPath() : std::string();
  source.Period = 9;  // each new hour
  return true;
}

// ---- sprite and kind

const TNodClass* TNodRessCptDcpt::GetSpriteClass() const {
  return &ClassTNodSpriteCpt;
}

void TNodRessCptDcpt::WriteSprite(THTMLBuffer& page) {
  auto* sprite = static_cast<TNodSpriteCpt*>(Sprite());
  // The cast above is relied on only once this test has confirmed the class of the sprite.
  if (sprite == nullptr || !NodClassInherits(&sprite->Class(), ClassTNodSpriteCpt)) return;
  TCounterSpriteState state;
  state.CountingDown = GetChildBoolean(*this, kCptCountdown);
  state.Clear = GetChildBoolean(*this, kCptClear);
  state.Set = GetChildBoolean(*this, kCptSet);
  state.Inhibited = GetChildBoolean(*this, kCptInhibition);
  state.Shot = shot_;
  state.Delta = delta_;
  RenderCounterSprite(page, *sprite, ValueText(), unit_, state);
}

void TNodRessCptDcpt::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextCountingCategory;
}

// ---- pages

void TNodRessCptDcpt::AddPageTabs(THTMLBuffer& page, int32_t service) {
  if (page.UserLevel >= 3) {
    page.WriteTabById(kTextCountingParameters, this, kCptServiceParameters, "", 0);
    page.WriteTabById(kTextCptInitTab, this, kCptServiceInit, "", 0);
  }
  TNodRess::AddPageTabs(page, service);
}

void TNodRessCptDcpt::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayInstall(page);
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextCountingState), GetStatusText());
      page.WriteHrRow();
      page.EndTable();
      return;
    case kCptServiceParameters:
      // The level is tested here as well as in AddPageTabs, because the service number alone does
      // not show that the tab was offered.
      if (page.UserLevel >= 3) WriteParametersTab(page, editable);
      return;
    case kCptServiceInit:
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextCptInitTitle);
      WriteChildInputRow(page, *this, kTextCptValue, kCptValue, editable);
      page.EndTable();
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessCptDcpt::WriteParametersTab(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  WriteChildInputRow(page, *this, kTextCptCoef, kCptCoef, editable);
  WriteChildInputRow(page, *this, kTextCptSetValue, kCptSetPoint, editable);
  std::string choices;
  const uint32_t texts[] = {kTextCptRising, kTextCptFalling, kTextCptAnalog};
  for (int k = 0; k < 3; ++k) {
    if (!choices.empty()) choices += '|';
    // '#' marks the current choice and '|' separates them: with Fall at 1 the list has the form
    // 0=..|#1=..|2=..
    if (k == fall_) choices += '#';
    choices += IntToStr(k) + "=" + GetText(texts[k]);
  }
  page.BeginLabelRow(GetText(kTextCptFallKind));
  if (editable) {
    page.WriteNodeChoiceSelect(choices, 0, ChildById(kCptFall));
  } else {
    page.WriteEscaped(GetText(texts[fall_ < 0 || fall_ > 2 ? 0 : fall_]));
  }
  page.EndLabelRow();
  WriteChildInputRow(page, *this, kTextCountingUnit, kCptUnit, editable);
  WriteChildInputRow(page, *this, kTextCountingIntegers, kCptInteger, editable);
  WriteChildInputRow(page, *this, kTextCountingDecimals, kCptDecimal, editable);
  page.EndTable();
}
