/*
 * Runs the data side of three set-point resources, for a logical, a numeric and a text value, on
 * top of a shared base. A new value from a child write, a text protocol or a polled companion goes
 * to the kind's `Store`, which drops an unchanged value, moves the old one to `LastSetPoint` and
 * then writes `SetPoint`. The notification of that write reaches the base `NodeChanged`, which
 * arms the change pulse and records who made the change; the next `Process` turns the pulse into
 * the resource state. Until the resource has started, writes to `SetPoint` fill the field
 * directly, so loading neither shifts the history nor raises a pulse.
 */
#include "services/setpoints/setpoints.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/commands/planned_commands.h"
#include "resources/pins.h"
#include "resources/points/local_points.h"
#include "resources/points/regulation.h"
#include "services/setpoints/setpoint_texts.h"
#include "tree/properties/count_properties.h"
#include "tree/units/units.h"

ORVO_NOD_CLASS_DEFINE(TNodRessSetPoint_, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
// The value kinds are all registered as boolean, whatever type their value has: the raw state that
// `Process` sets is the change pulse, not the set-point itself.
ORVO_NOD_CLASS_DEFINE(TNodRessSetPointDigital, TNodRessSetPoint_,
                      NodInfo(kKindBoolean, 327, kIconRess, kTextSetPointDigitalClass));
ORVO_NOD_CLASS_DEFINE(TNodRessSetPointAnalog, TNodRessSetPoint_,
                      NodInfo(kKindBoolean, 328, kIconRess, kTextSetPointAnalogClass));
ORVO_NOD_CLASS_DEFINE(TNodRessSetPointString, TNodRessSetPoint_,
                      NodInfo(kKindBoolean, 329, kIconRess, kTextSetPointStringClass));

namespace {

// The unit code of the digital and text set-points handed to their companion.
uint32_t PlainValueUnit() {
  return MakeUnitCode(0, 1, 0, 0, true);
}

}  // namespace

// ======== the base

void TNodRessSetPoint_::HandleStage(uint8_t stage) {
  // The options are set before the call to the base, so they are already in place when TNodRess
  // handles the same create stage.
  if (stage == kNodStageCreate) SetKindOptions(kSingleEventJournal | kNoDelays | kSmallScreenCommands);
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextSetPointActivation;
  GetOrCreateIOPin(*this, kSetPointSet, ClassTNodPropIOInBoolean, 12, true, false, "Set");
  DeclareProperty(kSetPointKeyStrEtat, ClassTNodPropVirtualString, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kSetPointUserIdentity, ClassTNodPropIOOutVirtualString, 12, true, false,
                   "UserIdentity");
}

std::string TNodRessSetPoint_::GetChildName(int32_t id) const {
  switch (id) {
    case kSetPointSet:
      return "Set";
    case kSetPointKeyStrEtat:
      return "KeyStrEtat";
    case kSetPointUserIdentity:
      return "UserIdentity";
    case kSetPointValue:
      return "SetPoint";
    case kSetPointLast:
      return "LastSetPoint";
    case kSetPointPreset:
      return "SetPointSet";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessSetPoint_::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSetPointKeyStrEtat:
      ValueFromStr(value, key_str_etat_);
      return true;
    case kSetPointUserIdentity:
      ValueFromStr(value, identity_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessSetPoint_::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSetPointKeyStrEtat:
      // The template is cut to 127 characters on its way into the field.
      StoreChildTruncated(*this, id, value, key_str_etat_, kSetPointTemplateMax);
      return true;
    case kSetPointUserIdentity:
      // Loaded with the tree; afterwards only a change of the value names its author.
      if (!HasStarted()) identity_ = CutText(ValueAsStr(value), kSetPointIdentityMax);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

std::string TNodRessSetPoint_::ChangeIdentity() {
  if (CurrentPageBuffer != nullptr)
    if (TUserAccount* user = AsUserAccount(CurrentPageBuffer->User)) return user->Identity();
  return GetText(kTextSetPointExternalSource);
}

// The text is cut before the comparison because the stored identity is cut too. Otherwise an
// identity of 70 characters would differ from its own stored 63 characters at each call and be
// written again every time.
void TNodRessSetPoint_::SetUserIdentity(std::string_view identity) {
  const std::string text = CutText(identity, kSetPointIdentityMax);
  if (SameText(text, identity_)) return;
  UpdateStringField(*this, kSetPointUserIdentity, text, identity_, kSetPointIdentityMax);
}

void TNodRessSetPoint_::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  // Only direct children count, and only after the start. Without the `HasStarted` test, values
  // arriving during loading could raise a pulse and replace the loaded `UserIdentity`.
  if (node == nullptr || node == this || node->Parent() != this || !HasStarted()) return;
  switch (node->Id()) {
    case kSetPointValue:
      // The pulse is only armed here; it becomes visible at the next `Process`. The author written
      // here is the default one, which the panel helpers replace afterwards.
      pulse_ = true;
      SetUserIdentity(ChangeIdentity());
      return;
    case kSetPointSet: {
      const bool on = GetAsBoolean(*node);
      // Only a rising edge copies the preset. The sequence on, on, off, on copies it twice, at the
      // first and the last step; `set_input_` holds the previous level for this comparison.
      const bool rose = on && !set_input_;
      set_input_ = on;
      if (rose) {
        TZODValue preset;
        // Both calls are virtual, so the preset is read and written in the type of the kind and
        // passes through that kind's `Store`, including the limits of the analog one. When the
        // child gives no value, nothing is written.
        if (GetChildValue(kSetPointPreset, preset)) SetChildValue(kSetPointValue, preset);
      }
      return;
    }
    default:
      return;
  }
}

std::string TNodRessSetPoint_::GetStateText() {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  // Entry n of the array fills the tag numbered n + 1: `args[0]` is ^1, and the kinds fill ^2
  // onwards from `args[1]`.
  args[0] = identity_;
  FillStateArgs(args);
  return ExpandTemplate(key_str_etat_, args);
}

void TNodRessSetPoint_::FillStateArgs(TTemplateArgs&) {}

void TNodRessSetPoint_::Process() {
  // The pulse is cleared right after it is handed over, so the state is on for one cycle and drops
  // at the next unless another change came in between. Several changes before the same cycle merge
  // into one pulse.
  SetRawState(pulse_);
  pulse_ = false;
}

void TNodRessSetPoint_::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextSetPointCategory;
}

// ======== digital

void TNodRessSetPointDigital::HandleStage(uint8_t stage) {
  // The base runs first, so the shared children exist before those of the kind are added.
  TNodRessSetPoint_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSetPointValue, ClassTNodPropIOOutVirtualDigital, 6, true, true, "SetPoint");
  GetOrCreateIOPin(*this, kSetPointLast, ClassTNodPropIOOutVirtualDigital, 9, true, false, "LastSetPoint");
  DeclareProperty(kSetPointPreset, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSetPointTrueStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSetPointFalseStr, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessSetPointDigital::GetChildName(int32_t id) const {
  if (id == kSetPointTrueStr) return "TrueStr";
  if (id == kSetPointFalseStr) return "FalseStr";
  return TNodRessSetPoint_::GetChildName(id);
}

bool TNodRessSetPointDigital::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSetPointValue:
      ValueFromBool(value, value_);
      return true;
    case kSetPointLast:
      ValueFromBool(value, last_);
      return true;
    case kSetPointPreset:
      ValueFromBool(value, preset_);
      return true;
    case kSetPointTrueStr:
      ValueFromStr(value, true_str_);
      return true;
    case kSetPointFalseStr:
      ValueFromStr(value, false_str_);
      return true;
    default:
      return TNodRessSetPoint_::GetChildValue(id, value);
  }
}

// `LastSetPoint` is written before `SetPoint`, because the second update overwrites `value_`, and
// whoever is told of the new value then already finds the matching previous one. The two fields
// can be equal after `Toggle`, and in that case the first update is skipped.
void TNodRessSetPointDigital::Store(bool value) {
  if (value == value_) return;
  if (value_ != last_) UpdateByteField(*this, kSetPointLast, value_, last_);
  UpdateByteField(*this, kSetPointValue, value, value_);
}

bool TNodRessSetPointDigital::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSetPointValue:
      // During loading the field is set directly. Going through `Store` would overwrite the
      // `LastSetPoint` loaded from the tree.
      if (!HasStarted()) {
        value_ = ValueAsBool(value);
      } else {
        Store(ValueAsBool(value));
      }
      return true;
    case kSetPointLast:
      StoreChildBoolean(*this, id, value, last_);
      return true;
    case kSetPointPreset:
      StoreChildBoolean(*this, id, value, preset_);
      return true;
    case kSetPointTrueStr:
      StoreChildTruncated(*this, id, value, true_str_, kSetPointLabelMax);
      return true;
    case kSetPointFalseStr:
      StoreChildTruncated(*this, id, value, false_str_, kSetPointLabelMax);
      return true;
    default:
      return TNodRessSetPoint_::SetChildValue(id, value);
  }
}

void TNodRessSetPointDigital::NodeChanged(TNod* node) {
  TNodRessSetPoint_::NodeChanged(node);
  // `PTCInit` passes both labels to the companion, so a changed label calls for a new
  // initialisation.
  if (node != nullptr && node->Parent() == this &&
      (node->Id() == kSetPointTrueStr || node->Id() == kSetPointFalseStr))
    InitPTC();
}

void TNodRessSetPointDigital::Toggle() {
  // Writes the field without `Store`, which is why the previous value stays: with `SetPoint` off
  // and `LastSetPoint` on, a toggle leaves both on.
  UpdateByteField(*this, kSetPointValue, !value_, value_);
}

void TNodRessSetPointDigital::PTCInit(TNod& companion) {
  // A companion of another class is left as it is. The label for off goes before the label for on.
  if (auto* digital = dynamic_cast<TNodPTC_Digital*>(&companion))
    digital->Describe("", PlainValueUnit(), false, false_str_, true_str_);
}

int32_t TNodRessSetPointDigital::GetPTCPeriod() {
  auto* companion = dynamic_cast<TNodPTC_Digital*>(PTCompanion());
  bool value = value_;
  if (companion != nullptr && companion->Poll(GetPTCQuality(), value)) {
    // The pulse is armed before `Store`, so a polled command that repeats the current value still
    // shows as a pulse, although `Store` then changes no field.
    MarkChanged();
    Store(value);
  }
  return 10;
}

bool TNodRessSetPointDigital::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  // Set whatever class is asked about; only the return value tells whether the class fits.
  commandable = true;
  return class_id == kPTClassDigital;
}

bool TNodRessSetPointDigital::GetValueText(std::string& text, size_t max_length, uint8_t& kind) {
  // With the default labels the text is "#1=ON|0=OFF" when on and "1=ON|#0=OFF" when off. The cut
  // comes after the whole text is built, so long labels can shorten or remove the second choice.
  text = std::string(value_ ? "#" : "") + "1=" + true_str_ + "|" + (value_ ? "" : "#") + "0=" + false_str_;
  text = CutText(text, max_length);
  kind = 1;
  return true;
}

void TNodRessSetPointDigital::SetValueFromText(std::string_view text) {
  // Goes through `Store`, so unlike `Toggle` it keeps the replaced value in `LastSetPoint`.
  Store(StrToBool(text));
}

std::string TNodRessSetPointDigital::GetRemoteStateText(bool long_form) {
  if (!long_form) return value_ ? "A" : "I";
  return TNodRessSetPoint_::GetRemoteStateText(long_form);
}

void TNodRessSetPointDigital::SetFromRemoteText(std::string_view text) {
  Store(StrToBool(text));
}

void TNodRessSetPointDigital::FillStateArgs(TTemplateArgs& args) {
  args[1] = Label(value_);
  args[2] = Label(last_);
}

// ======== analog

void TNodRessSetPointAnalog::HandleStage(uint8_t stage) {
  TNodRessSetPoint_::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // By default the status shows the value (^2) followed by the unit (^4), where the other kinds
    // show the value alone.
    SetDefaultTemplate("^2 ^4");
    GetOrCreateIOPin(*this, kSetPointValue, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "SetPoint");
    GetOrCreateIOPin(*this, kSetPointLast, ClassTNodPropIOOutVirtualAnalog, 9, true, false, "LastSetPoint");
    DeclareProperty(kSetPointPreset, ClassTNodPropVirtualDouble, kNodDeclared, 0);
    DeclareProperty(kSetPointUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
    // `Decimal` has no field in this class; `Decimals` reads it from the child node each time.
    DeclareProperty(kSetPointDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0);
    DeclareProperty(kSetPointMinLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
    DeclareProperty(kSetPointMaxLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
    return;
  }
  if (stage == kNodStageStart) {
    // The stored code is rebuilt from its parts, so that an old or damaged code reads as a valid one.
    if (TNod* pin = ChildById(kSetPointValue))
      pin->SetUnit(static_cast<int32_t>(PackUnitCode(UnpackUnitCode(static_cast<uint32_t>(pin->Unit())))));
  }
}

std::string TNodRessSetPointAnalog::GetChildName(int32_t id) const {
  switch (id) {
    case kSetPointUnit:
      return "Unit";
    case kSetPointDecimal:
      return "Decimal";
    case kSetPointMinLimit:
      return "MinLimit";
    case kSetPointMaxLimit:
      return "MaxLimit";
    default:
      return TNodRessSetPoint_::GetChildName(id);
  }
}

int TNodRessSetPointAnalog::Decimals() const {
  TNod* child = ChildById(kSetPointDecimal);
  // The result stays within 0..9: a stored 12 gives 9, and a missing child also gives 9.
  // `FillStateArgs` takes 9 to mean no fixed number of decimals.
  return child != nullptr ? std::clamp<int>(GetAsSmall(*child), 0, 9) : 9;
}

double TNodRessSetPointAnalog::Rounded(double x) const {
  // Rounding happens on reading, while the fields keep the stored precision. A stored 21.456 reads
  // 21.5 with one decimal and 21.46 once `Decimal` is raised to 2.
  return RoundTo(x, Decimals());
}

double TNodRessSetPointAnalog::Limited(double x) const {
  // Both limits at 0 mean no limit. If only one is 0, it still counts: -10 and 0 hold the value to
  // -10..0.
  if (min_limit_ == 0 && max_limit_ == 0) return x;
  // `std::clamp` requires a lower bound no greater than the upper one, hence the `std::max`. With
  // a minimum of 10 and a maximum of 5, the range becomes 10..10 and the result is 10.
  return std::clamp(x, min_limit_, std::max(min_limit_, max_limit_));
}

bool TNodRessSetPointAnalog::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSetPointValue:
      ValueFromDouble(value, Value());
      return true;
    case kSetPointLast:
      ValueFromDouble(value, Last());
      return true;
    case kSetPointPreset:
      ValueFromDouble(value, Rounded(preset_));
      return true;
    case kSetPointUnit:
      ValueFromStr(value, unit_);
      return true;
    case kSetPointMinLimit:
      ValueFromDouble(value, MinLimit());
      return true;
    case kSetPointMaxLimit:
      ValueFromDouble(value, MaxLimit());
      return true;
    default:
      return TNodRessSetPoint_::GetChildValue(id, value);
  }
}

void TNodRessSetPointAnalog::Store(double value) {
  value = Limited(SanitizeFloat(value));
  // The comparison uses the unrounded numbers after limiting. With one decimal, going from 21.46
  // to 21.48 is a change although both read 21.5, while 150 under a maximum of 100 is none if the
  // value is already 100.
  if (value == value_) return;
  if (value_ != last_) UpdateDoubleField(*this, kSetPointLast, value_, last_);
  UpdateDoubleField(*this, kSetPointValue, value, value_);
}

bool TNodRessSetPointAnalog::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSetPointValue:
      if (!HasStarted()) {
        // The loaded value is cleaned but not limited, since the limits are children of their own
        // and may not be loaded yet.
        value_ = SanitizeFloat(ValueAsDouble(value));
      } else {
        Store(ValueAsDouble(value));
      }
      return true;
    case kSetPointLast:
      StoreChildDouble(*this, id, value, last_);
      return true;
    case kSetPointPreset: {
      TZODValue limited;
      ValueFromDouble(limited, Limited(SanitizeFloat(ValueAsDouble(value))));
      // Once started, the preset is held to the limits when it is written. Before that the
      // incoming value is stored as it is. A later change of the limits does not touch the preset,
      // but `Store` limits it again when `Set` copies it.
      StoreChildDouble(*this, id, HasStarted() ? limited : value, preset_);
      return true;
    }
    case kSetPointUnit:
      StoreChildTruncated(*this, id, value, unit_, kSetPointUnitMax);
      return true;
    case kSetPointMinLimit:
      StoreChildDouble(*this, id, value, min_limit_);
      return true;
    case kSetPointMaxLimit:
      StoreChildDouble(*this, id, value, max_limit_);
      return true;
    default:
      return TNodRessSetPoint_::SetChildValue(id, value);
  }
}

void TNodRessSetPointAnalog::NodeChanged(TNod* node) {
  TNodRessSetPoint_::NodeChanged(node);
  if (node == nullptr || node == this || node->Parent() != this || !HasStarted()) return;
  switch (node->Id()) {
    case kSetPointUnit:
    case kSetPointDecimal:
      InitPTC();
      return;
    case kSetPointMinLimit:
    case kSetPointMaxLimit:
      // A maximum below the minimum is raised to it: setting `MinLimit` to 20 while `MaxLimit` is
      // 0 makes both 20, which holds the value at 20 until the maximum is raised.
      if (max_limit_ < min_limit_) UpdateDoubleField(*this, kSetPointMaxLimit, min_limit_, max_limit_);
      // Applies the new limits to the current value. With a value of 50, lowering `MaxLimit` from
      // 100 to 30 gives `SetPoint` 30 and `LastSetPoint` 50; a value already within the limits
      // stays untouched.
      Store(value_);
      // Comes last, so the companion is described with the corrected limits.
      InitPTC();
      return;
    default:
      return;
  }
}

void TNodRessSetPointAnalog::PTCInit(TNod& companion) {
  auto* analog = dynamic_cast<TNodPTC_Analog*>(&companion);
  TNod* pin = ChildById(kSetPointValue);
  if (analog != nullptr)
    analog->Describe("", pin != nullptr ? static_cast<uint32_t>(pin->Unit()) : 0, unit_, Decimals(),
                     MaxLimit(), MinLimit());
}

int32_t TNodRessSetPointAnalog::GetPTCPeriod() {
  auto* companion = dynamic_cast<TNodPTC_Analog*>(PTCompanion());
  double value = Value();
  if (companion != nullptr && companion->Poll(GetPTCQuality(), value)) {
    MarkChanged();
    Store(value);
  }
  return 10;
}

bool TNodRessSetPointAnalog::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  commandable = true;
  return class_id == kPTClassAnalog;
}

bool TNodRessSetPointAnalog::GetValueText(std::string& text, size_t max_length, uint8_t& kind) {
  text = CutText(FloatToStr(Value()), max_length);
  kind = 2;
  return true;
}

void TNodRessSetPointAnalog::SetValueFromText(std::string_view text) {
  if (!text.empty()) Store(StrToFloat(text));
}

std::string TNodRessSetPointAnalog::GetShortStatus() {
  // Accents go before the cut and the padding, so the unit fills three places: "kW" gives "= kW
  // :". These six characters leave ten of the sixteen for the number.
  const std::string unit = PadRight(CutText(StripAccents(unit_), 3), 3);
  return CutText("= " + unit + ":" + FormatAnalogText(Decimals(), Value()), 16);
}

void TNodRessSetPointAnalog::SetFromRemoteText(std::string_view text) {
  Store(StrToFloat(text));
}

void TNodRessSetPointAnalog::FillStateArgs(TTemplateArgs& args) {
  const int decimals = Decimals();
  // With 9 decimals the general number format is used; from 0 to 8 the text has that fixed number
  // of decimals.
  args[1] = decimals > 8 ? FloatToStr(Value()) : FloatToStrDec(Value(), decimals);
  args[2] = decimals > 8 ? FloatToStr(Last()) : FloatToStrDec(Last(), decimals);
  args[3] = unit_;
}

// ======== text

void TNodRessSetPointString::HandleStage(uint8_t stage) {
  TNodRessSetPoint_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSetPointValue, ClassTNodPropIOOutVirtualString, 6, true, true, "SetPoint");
  GetOrCreateIOPin(*this, kSetPointLast, ClassTNodPropIOOutVirtualString, 9, true, false, "LastSetPoint");
  DeclareProperty(kSetPointPreset, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessSetPointString::GetChildName(int32_t id) const {
  return TNodRessSetPoint_::GetChildName(id);
}

bool TNodRessSetPointString::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSetPointValue:
      ValueFromStr(value, value_);
      return true;
    case kSetPointLast:
      ValueFromStr(value, last_);
      return true;
    case kSetPointPreset:
      ValueFromStr(value, preset_);
      return true;
    default:
      return TNodRessSetPoint_::GetChildValue(id, value);
  }
}

void TNodRessSetPointString::Store(std::string_view value) {
  // The text is cut before the comparison, so sending the same overlong text twice is one change.
  // The comparison respects case: "Open" after "open" is a change.
  const std::string text = CutText(value, kSetPointTextMax);
  if (text == value_) return;
  if (value_ != last_) UpdateStringField(*this, kSetPointLast, value_, last_, kSetPointTextMax);
  UpdateStringField(*this, kSetPointValue, text, value_, kSetPointTextMax);
}

bool TNodRessSetPointString::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSetPointValue:
      if (!HasStarted()) {
        value_ = CutText(ValueAsStr(value), kSetPointTextMax);
      } else {
        Store(ValueAsStr(value));
      }
      return true;
    case kSetPointLast:
      StoreChildTruncated(*this, id, value, last_, kSetPointTextMax);
      return true;
    case kSetPointPreset:
      StoreChildTruncated(*this, id, value, preset_, kSetPointTextMax);
      return true;
    default:
      return TNodRessSetPoint_::SetChildValue(id, value);
  }
}

void TNodRessSetPointString::PTCInit(TNod& companion) {
  if (auto* text = dynamic_cast<TNodPTC_Text*>(&companion))
    text->Describe("", PlainValueUnit(), static_cast<int>(kSetPointTextMax));
}

int32_t TNodRessSetPointString::GetPTCPeriod() {
  auto* companion = dynamic_cast<TNodPTC_Text*>(PTCompanion());
  std::string value = value_;
  // The companion gets the same limit of 255 characters here as in `PTCInit`, which is also the
  // length `Store` cuts to.
  if (companion != nullptr && companion->Poll(GetPTCQuality(), value, static_cast<int>(kSetPointTextMax))) {
    MarkChanged();
    Store(value);
  }
  return 10;
}

bool TNodRessSetPointString::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  commandable = true;
  return class_id == kPTClassText;
}

void TNodRessSetPointString::SetFromRemoteText(std::string_view text) {
  // An empty text is a valid value here and clears the set-point, whereas `SetSetPointFromText`
  // ignores it.
  Store(text);
}

void TNodRessSetPointString::FillStateArgs(TTemplateArgs& args) {
  args[1] = value_;
  args[2] = last_;
}

// ======== helpers of the operator panel

void ToggleDigitalSetPoint(TNodRessSetPointDigital& resource, std::string_view identity) {
  resource.Toggle();
  // Must follow the toggle: the notification of the new value makes `NodeChanged` write its own
  // author, which would replace an identity set earlier.
  resource.SetUserIdentity(identity);
}

void SetSetPointFromText(TNodRessSetPoint_& resource, std::string_view text, std::string_view identity) {
  if (text.empty() || SameText(text, GetChildText(resource, kSetPointValue))) return;
  // All kinds share this child id, so one helper serves them all through the base class. The
  // identity again comes after the value, for the same reason as in `ToggleDigitalSetPoint`.
  SetChildText(resource, kSetPointValue, text);
  resource.SetUserIdentity(identity);
}

std::string PanelUserIdentity(const TNod& panel, TNod* logged_user) {
  // A node that is not a user account counts as nobody logged in, and the panel's label is used.
  if (TUserAccount* user = AsUserAccount(logged_user)) return user->Identity();
  return panel.GetLabel();
}
