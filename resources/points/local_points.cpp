/*
 * Runs the cycle of digital, analog and text points, both the local variables and the common base
 * of hardware points. In each family Process first calls ReadHardwareInput to store the source
 * value, then applies the manual choice, updates the output and calls UpdateHardwareOutput. The
 * local variables and the output bases take their source from the InLink pin. Two paths change a
 * value from outside: SetValueFromText changes the manual setting and can run a cycle at once,
 * while SetFromRemoteText writes to an unlinked InLink pin. Computed values can be written just
 * until the start, so that stored values can be restored.
 */
#include "resources/points/local_points.h"

#include <algorithm>
#include <cmath>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/local_texts.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodRessBasic, TNodRess, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessBasicDigital_, TNodRessBasic, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessBasicAnalog_, TNodRessBasic, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessBasicString_, TNodRessBasic, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessDI_, TNodRessBasicDigital_, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessDO_, TNodRessBasicDigital_, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessAI_, TNodRessBasicAnalog_, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessAO_, TNodRessBasicAnalog_, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
// These three are the classes with an id and a class text of their own. The eight above are bases,
// registered as system-only with id 0.
ORVO_NOD_CLASS_DEFINE(TNodRessDigital, TNodRessBasicDigital_,
                      NodInfo(kKindBoolean, 558, kIconRess, kTextLocalDigitalClass));
ORVO_NOD_CLASS_DEFINE(TNodRessAnalog, TNodRessBasicAnalog_,
                      NodInfo(kKindBoolean, 559, kIconRess, kTextLocalAnalogClass));
ORVO_NOD_CLASS_DEFINE(TNodRessString, TNodRessBasicString_,
                      NodInfo(kKindBoolean, 560, kIconRess, kTextLocalStringClass));

namespace {

std::string ManualSuffix(int8_t manual) {
  // The suffix brings its own leading space and is empty in automatic mode, so callers can append
  // it without a test.
  return manual != 0 ? " (" + GetText(kTextLocalManual) + ")" : std::string();
}

// The value of the owner's input pin with the id; false or 0 without it.
bool PinBoolean(const TNod& owner, int32_t id) {
  TNod* pin = owner.ChildByIdOfClass(id, ClassTNodPropIOInBoolean);
  return pin != nullptr && static_cast<TNodPropIOInBoolean*>(pin)->GetValue();
}
double PinDouble(const TNod& owner, int32_t id) {
  TNod* pin = owner.ChildByIdOfClass(id, ClassTNodPropIOInAnalog);
  return pin != nullptr ? static_cast<TNodPropIOInAnalog*>(pin)->GetValue() : 0.0;
}

// A double property: NaN and infinities never reach the field.
void StoreFiniteNumber(TNod& owner, int32_t id, const TZODValue& value, double& field) {
  UpdateDoubleField(owner, id, SanitizeFloat(ValueAsDouble(value)), field);
}

}  // namespace

// ======== TNodRessBasic

void TNodRessBasic::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextLocalCategory;
}

void TNodRessBasic::WriteInputSettings(THTMLBuffer&, bool) {}
void TNodRessBasic::WriteOutputSettings(THTMLBuffer&, bool) {}
// Empty defaults for points without hardware. The Process methods call the first before the manual
// choice and the second once the output holds its new value, so an override of the second can read
// the finished output.
void TNodRessBasic::ReadHardwareInput() {}
void TNodRessBasic::UpdateHardwareOutput() {}

// Finds the input pin a remote command may write to. A pin that is linked already gets its value
// from the link, so it gives null, as does a missing pin, and the callers then drop the command.
TNodPropIOIn* TNodRessBasic::FreeCommandPin(int32_t id) const {
  TNod* pin = ChildByIdOfClass(id, ClassTNodPropIOIn);
  if (pin == nullptr || static_cast<TNodPropIOIn*>(pin)->IsLinked()) return nullptr;
  return static_cast<TNodPropIOIn*>(pin);
}

// ======== digital base

void TNodRessBasicDigital_::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kCommandable);
  TNodRessBasic::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextLocalDigitalActivation;
  // The three computed values are output pins, which other nodes can be linked to, while the
  // settings below are plain properties. The InLink pin is left to the derived classes, because
  // not every digital point has one.
  GetOrCreateIOPin(*this, kBasicDigInput, ClassTNodPropIOOutVirtualDigital, 13, true, false, "Input");
  GetOrCreateIOPin(*this, kBasicDigValue, ClassTNodPropIOOutVirtualDigital, 10, true, false, "Value");
  GetOrCreateIOPin(*this, kBasicDigOutput, ClassTNodPropIOOutVirtualDigital, 6, true, true, "Output");
  DeclareProperty(kBasicDigManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kBasicDigTrueStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kBasicDigFalseStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  for (int32_t id : {kBasicDigOutUpDelay, kBasicDigOutDownDelay, kBasicDigOutMinDelay, kBasicDigOutMaxDelay})
    DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessBasicDigital_::GetChildName(int32_t id) const {
  // The index is the id minus kBasicDigInput, so the names must keep the order of the ids. InLink
  // is named here although derived classes create the pin.
  static constexpr const char* kNames[] = {"Input",       "Value",       "Output",     "Manual",
                                           "TrueStr",     "FalseStr",    "OutUpDelay", "OutDownDelay",
                                           "OutMinDelay", "OutMaxDelay", "InLink"};
  if (id >= kBasicDigInput && id <= kBasicDigInLink) return kNames[id - kBasicDigInput];
  return TNodRessBasic::GetChildName(id);
}

bool TNodRessBasicDigital_::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kBasicDigInput:
      ValueFromBool(value, input_);
      return true;
    case kBasicDigValue:
      // operating_ is the value after the manual choice but before the delays; output_ is the
      // value after them.
      ValueFromBool(value, operating_);
      return true;
    case kBasicDigOutput:
      ValueFromBool(value, output_);
      return true;
    case kBasicDigManual:
      ValueFromSmall(value, manual_);
      return true;
    case kBasicDigTrueStr:
      ValueFromStr(value, true_str_);
      return true;
    case kBasicDigFalseStr:
      ValueFromStr(value, false_str_);
      return true;
    case kBasicDigOutUpDelay:
      ValueFromLong(value, up_delay_);
      return true;
    case kBasicDigOutDownDelay:
      ValueFromLong(value, down_delay_);
      return true;
    case kBasicDigOutMinDelay:
      ValueFromLong(value, min_delay_);
      return true;
    case kBasicDigOutMaxDelay:
      ValueFromLong(value, max_delay_);
      return true;
    default:
      return TNodRessBasic::GetChildValue(id, value);
  }
}

namespace {

// The same bounds are used as clamps in SetChildValue, so the two places must stay equal.
constexpr TChildRangeRow kBasicDigitalRanges[] = {
    {kBasicDigOutUpDelay, 0, kRessDelayMax},
    {kBasicDigOutDownDelay, 0, kRessDelayMax},
    {kBasicDigOutMinDelay, 0, kRessDelayMax},
    {kBasicDigOutMaxDelay, 0, kRessDelayMax},
};

}  // namespace

bool TNodRessBasicDigital_::GetChildRange(int32_t id, TChildRange& range) const {
  return FindChildRange(kBasicDigitalRanges, id, range) || TNodRessBasic::GetChildRange(id, range);
}

bool TNodRessBasicDigital_::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kBasicDigInput:
    case kBasicDigValue:
    case kBasicDigOutput: {
      // Computed by the cycle: once started a write is not taken (the caller is told so); the stored values
      // come back with the configuration before the start.
      if (HasStarted()) return false;
      // Before the start the field is set directly, without the update functions that the cycle
      // uses.
      bool& field = id == kBasicDigInput ? input_ : id == kBasicDigValue ? operating_ : output_;
      field = ValueAsBool(value);
      return true;
    }
    case kBasicDigManual:
      // The values are 0 for automatic, 1 for forced true and 2 for forced false. Process and
      // GetValueText rely on this order.
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kBasicDigTrueStr:
      StoreChildTruncated(*this, id, value, true_str_, 31);
      return true;
    case kBasicDigFalseStr:
      StoreChildTruncated(*this, id, value, false_str_, 31);
      return true;
    case kBasicDigOutUpDelay:
      StoreChildLongClamped(*this, id, value, up_delay_, 0, kRessDelayMax);
      return true;
    case kBasicDigOutDownDelay:
      StoreChildLongClamped(*this, id, value, down_delay_, 0, kRessDelayMax);
      return true;
    case kBasicDigOutMinDelay:
      StoreChildLongClamped(*this, id, value, min_delay_, 0, kRessDelayMax);
      return true;
    case kBasicDigOutMaxDelay:
      StoreChildLongClamped(*this, id, value, max_delay_, 0, kRessDelayMax);
      return true;
    default:
      return TNodRessBasic::SetChildValue(id, value);
  }
}

void TNodRessBasicDigital_::NodeChanged(TNod* node) {
  TNodRessBasic::NodeChanged(node);
  // Reacts to the two state texts, and just as direct children of this point. The parent is
  // compared because a node further down could carry the same id.
  if (node != nullptr && node != this && node->Parent() == this &&
      (node->Id() == kBasicDigTrueStr || node->Id() == kBasicDigFalseStr))
    InitPTC();
}

void TNodRessBasicDigital_::StoreInput(bool on) {
  UpdateByteField(*this, kBasicDigInput, on, input_);
}

void TNodRessBasicDigital_::Process() {
  // The source is read even in manual mode, so Input goes on showing the real value while Value
  // shows the forced one.
  ReadHardwareInput();
  // Mode 1 gives true and mode 2 gives false. Going back to 0 takes up the input that was read in
  // this very cycle.
  const bool value = manual_ == 0 ? input_ : manual_ == 1;
  UpdateByteField(*this, kBasicDigValue, value, operating_);
  // The settings are copied in each cycle, so a changed delay takes effect at the next one without
  // restarting the point.
  delay_.UpDelay = static_cast<uint32_t>(up_delay_);
  delay_.DownDelay = static_cast<uint32_t>(down_delay_);
  delay_.MinimumOn = static_cast<uint32_t>(min_delay_);
  delay_.MaximumOn = static_cast<uint32_t>(max_delay_);
  // Takes the wanted value and the present output and returns the new output, so output_ may lag
  // behind operating_ while a delay runs.
  UpdateByteField(*this, kBasicDigOutput, OnOffDelay(operating_, output_, delay_), output_);
  // The raw state follows the value before the delays. A point can therefore report its new state
  // while its output still waits.
  SetRawState(operating_);
  UpdateHardwareOutput();
}

std::string TNodRessBasicDigital_::GetStateText() {
  return (operating_ ? true_str_ : false_str_) + ManualSuffix(manual_);
}

bool TNodRessBasicDigital_::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

bool TNodRessBasicDigital_::GetValueText(std::string& text, size_t max_length, uint8_t& kind) {
  // The captions stand in the order of the manual values. In mode 1 with the texts On and Off the
  // result has the form "0=...|#1=On|2=Off", where # marks the current choice.
  const std::string captions[3] = {GetText(kTextLocalAutomatic), true_str_, false_str_};
  text.clear();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) text += '|';
    if (i == manual_) text += '#';
    text += IntToStr(i) + "=" + captions[i];
  }
  text = CutText(text, max_length);
  kind = 1;
  return true;
}

void TNodRessBasicDigital_::SetValueFromText(std::string_view text) {
  // Takes the number of one of the choices from GetValueText; a number outside 0 to 2 is moved to
  // the nearest of them. The cycle then runs at once, so that Value and Output follow without
  // waiting for the next regular cycle.
  SetChildSmall(*this, kBasicDigManual, static_cast<int8_t>(std::clamp(StrToInt(text), 0, 2)));
  if (InService()) RunCycle();
}

bool TNodRessBasicDigital_::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  // The flag is set whether or not the class is accepted, so the caller has to look at the result
  // as well.
  commandable = HasOption(kCommandable);
  return class_id == kPTClassDigital;
}

bool TNodRessBasicDigital_::GetTraceSource(TTraceSource& source) {
  TNod* output = ChildById(kBasicDigOutput);
  // The trace refers to the Output child by its path, so without that child there is no source to
  // give.
  if (output == nullptr) return false;
  source = TTraceSource{GetLabel(), 1, output->GetPath(), 1, 0, 1000};
  return true;
}

// ======== analog base

void TNodRessBasicAnalog_::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kCommandable);
  TNodRessBasic::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ActivationText = kTextLocalAnalogActivation;
  GetOrCreateIOPin(*this, kBasicAnaInput, ClassTNodPropIOOutVirtualAnalog, 17, true, false, "Input");
  GetOrCreateIOPin(*this, kBasicAnaValue, ClassTNodPropIOOutVirtualAnalog, 11, true, false, "Value");
  GetOrCreateIOPin(*this, kBasicAnaOutput, ClassTNodPropIOOutVirtualAnalog, 6, true, true, "Output");
  for (int32_t id : {kBasicAnaInFA, kBasicAnaInFB})
    DeclareProperty(id, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kBasicAnaManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kBasicAnaManualVal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kBasicAnaHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kBasicAnaUnit, ClassTNodPropVirtualString, kNodDeclared, 0);
  // Unlike the other settings, Integer, Decimal and FArgs have no case in GetChildValue or
  // SetChildValue of this class. Decimals and IntegerDigits read the first two from the child
  // nodes.
  DeclareProperty(kBasicAnaInteger, ClassTNodPropIntegerCount, kNodDeclared, 0);
  DeclareProperty(kBasicAnaDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0);
  DeclareProperty(kBasicAnaMinLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kBasicAnaMinLevel, ClassTNodPropIOOutVirtualDigital, 15, true, false, "MinLevel");
  DeclareProperty(kBasicAnaMaxLimit, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kBasicAnaMaxLevel, ClassTNodPropIOOutVirtualDigital, 13, true, false, "MaxLevel");
  for (int32_t id : {kBasicAnaWMin, kBasicAnaWMax, kBasicAnaWHysteresis, kBasicAnaOutFA, kBasicAnaOutFB})
    DeclareProperty(id, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kBasicAnaFArgs, ClassTNodPropStr63, kNodDeclared, 0);
}

std::string TNodRessBasicAnalog_::GetChildName(int32_t id) const {
  // The order must match the ids from kBasicAnaInput to kBasicAnaInLink, just as in the digital
  // class.
  static constexpr const char* kNames[] = {
      "Input", "Value",       "Output",  "InFA",     "InFB",     "Manual",   "ManualVal", "Hysteresis",
      "Unit",  "Integer",     "Decimal", "MinLimit", "MinLevel", "MaxLimit", "MaxLevel",  "WMin",
      "WMax",  "WHysteresis", "OutFA",   "OutFB",    "FArgs",    "InLink"};
  if (id >= kBasicAnaInput && id <= kBasicAnaInLink) return kNames[id - kBasicAnaInput];
  return TNodRessBasic::GetChildName(id);
}

bool TNodRessBasicAnalog_::GetChildValue(int32_t id, TZODValue& value) {
  // One slot for each id from Input to OutFB, in id order: Hysteresis, for example, is slot 7. A
  // null slot marks a child that is not a double; the switch below or the base class answers for
  // it. Inserting an id means inserting a slot here and a name in GetChildName.
  const double* fields[] = {
      &input_,      &operating_,  &output_, &in_fa_,          &in_fb_,           nullptr,
      &manual_val_, &hysteresis_, nullptr,  nullptr,          nullptr,           &min_limit_,
      nullptr,      &max_limit_,  nullptr,  &thresholds_.Low, &thresholds_.High, &thresholds_.Hysteresis,
      &out_fa_,     &out_fb_};
  if (id >= kBasicAnaInput && id <= kBasicAnaOutFB && fields[id - kBasicAnaInput] != nullptr) {
    ValueFromDouble(value, *fields[id - kBasicAnaInput]);
    return true;
  }
  switch (id) {
    case kBasicAnaManual:
      ValueFromSmall(value, manual_);
      return true;
    case kBasicAnaUnit:
      ValueFromStr(value, unit_);
      return true;
    case kBasicAnaMinLevel:
      ValueFromBool(value, min_level_);
      return true;
    case kBasicAnaMaxLevel:
      ValueFromBool(value, max_level_);
      return true;
    default:
      return TNodRessBasic::GetChildValue(id, value);
  }
}

bool TNodRessBasicAnalog_::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kBasicAnaInput:
    case kBasicAnaValue:
    case kBasicAnaOutput:
    case kBasicAnaMinLevel:
    case kBasicAnaMaxLevel:
      // Computed by the cycle, as for the digital points.
      if (HasStarted()) return false;
      if (id == kBasicAnaMinLevel || id == kBasicAnaMaxLevel) {
        (id == kBasicAnaMinLevel ? min_level_ : max_level_) = ValueAsBool(value);
      } else {
        double& field = id == kBasicAnaInput ? input_ : id == kBasicAnaValue ? operating_ : output_;
        // Restored numbers are freed of NaN and infinities too, since Process compares the next
        // value with the stored one.
        field = SanitizeFloat(ValueAsDouble(value));
      }
      return true;
    case kBasicAnaInFA:
      StoreFiniteNumber(*this, id, value, in_fa_);
      return true;
    case kBasicAnaInFB:
      StoreFiniteNumber(*this, id, value, in_fb_);
      return true;
    case kBasicAnaManual:
      // The range is that of the digital points, but Process merely asks whether the mode is zero,
      // so 1 and 2 both select the manual value.
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kBasicAnaManualVal:
      StoreFiniteNumber(*this, id, value, manual_val_);
      return true;
    case kBasicAnaHysteresis:
      StoreFiniteNumber(*this, id, value, hysteresis_);
      return true;
    case kBasicAnaUnit:
      StoreChildTruncated(*this, id, value, unit_, 15);
      return true;
    case kBasicAnaMinLimit:
      StoreFiniteNumber(*this, id, value, min_limit_);
      return true;
    case kBasicAnaMaxLimit:
      StoreFiniteNumber(*this, id, value, max_limit_);
      return true;
    case kBasicAnaWMin:
      StoreFiniteNumber(*this, id, value, thresholds_.Low);
      return true;
    case kBasicAnaWMax:
      StoreFiniteNumber(*this, id, value, thresholds_.High);
      return true;
    case kBasicAnaWHysteresis:
      StoreFiniteNumber(*this, id, value, thresholds_.Hysteresis);
      return true;
    case kBasicAnaOutFA:
      StoreFiniteNumber(*this, id, value, out_fa_);
      return true;
    case kBasicAnaOutFB:
      StoreFiniteNumber(*this, id, value, out_fb_);
      return true;
    default:
      return TNodRessBasic::SetChildValue(id, value);
  }
}

void TNodRessBasicAnalog_::NodeChanged(TNod* node) {
  TNodRessBasic::NodeChanged(node);
  if (node == nullptr || node == this || node->Parent() != this) return;
  const int32_t id = node->Id();
  // The unit, the number of decimals and the two limits trigger InitPTC; changes to other
  // children, such as the conversion factors, do not.
  if (id == kBasicAnaUnit || id == kBasicAnaDecimal || id == kBasicAnaMinLimit || id == kBasicAnaMaxLimit)
    InitPTC();
}

int8_t TNodRessBasicAnalog_::Decimals() const {
  // 9 means automatic: no rounding, and as many decimals as the text conversion keeps.
  TNod* child = ChildById(kBasicAnaDecimal);
  // A missing child gives 1 decimal. The result stays within 0 to 9, and GetStateText switches to
  // the free format above 8.
  return child != nullptr ? static_cast<int8_t>(std::clamp<int>(GetAsSmall(*child), 0, 9)) : 1;
}

int8_t TNodRessBasicAnalog_::IntegerDigits() const {
  TNod* child = ChildById(kBasicAnaInteger);
  // A missing child gives 0, and larger settings are held at 14.
  return child != nullptr ? static_cast<int8_t>(std::clamp<int>(GetAsSmall(*child), 0, 14)) : 0;
}

void TNodRessBasicAnalog_::StoreInput(double x) {
  UpdateDoubleField(*this, kBasicAnaInput, SanitizeFloat(x), input_);
}

void TNodRessBasicAnalog_::Process() {
  ReadHardwareInput();
  // The input conversion applies to the source alone: with an input of 200, InFA 0.1 and InFB -10
  // the value is 10. A manual value is taken as it stands, without factor or offset.
  double x = manual_ != 0 ? manual_val_ : SanitizeFloat(input_ * in_fa_ + in_fb_);
  // Rounding comes before the dead band and the limits, so both of them work with the value as it
  // will be shown.
  x = RoundTo(x, Decimals());
  // Dead band of half the hysteresis on either side of the last value. With Value 20 and
  // hysteresis 1, a new 20.5 is ignored and 20.6 is taken. With hysteresis 0 just an equal value
  // falls in the band. A manual value passes through it as well.
  if (std::fabs(x - operating_) <= hysteresis_ / 2) x = operating_;
  // Raises the maximum to the minimum when they are the wrong way round: minimum 10 and maximum 5
  // become 10 and 10. The clamp below needs this, because std::clamp is undefined when the lower
  // bound exceeds the upper one.
  if (max_limit_ < min_limit_) UpdateDoubleField(*this, kBasicAnaMaxLimit, min_limit_, max_limit_);
  bool below = false;
  bool above = false;
  // Both limits at 0 switch the limit check off, so such a point never reports a level or a limit
  // fault.
  if (min_limit_ != 0 || max_limit_ != 0) {
    below = !(x >= min_limit_);
    above = x > max_limit_;
  }
  if (below || above) {
    // A value outside the limits is held at the limit and reported as a fault. With limits 0 and
    // 100, a value of 120 gives Value 100, MaxLevel on and the fault set. Back inside, the fault
    // depends on input_fault_ alone.
    x = std::clamp(x, min_limit_, max_limit_);
    SetFault(true);
  } else {
    SetFault(input_fault_);
  }
  UpdateDoubleField(*this, kBasicAnaValue, x, operating_);
  // The output conversion starts from the limited value, so the limits are in units of Value and
  // not of Output.
  double out = SanitizeFloat(operating_ * out_fa_ + out_fb_);
  // The clamp applies when the low bound is really below the high one; equal bounds leave the
  // output free. TNodRessAO_ sets the range to 0 to 100 when it is created.
  if (range_low_ < range_high_) out = std::clamp(out, range_low_, range_high_);
  UpdateDoubleField(*this, kBasicAnaOutput, out, output_);
  // The threshold update must stay on the left of the operator. On the right it would be skipped
  // during an input fault, and thresholds_, whose State the status texts read, would not follow
  // the value.
  SetRawState(HysteresisUpdate(thresholds_, operating_) || input_fault_);
  UpdateHardwareOutput();
  // The level pins show the comparison made before the clamp, since the clamped value itself no
  // longer exceeds a limit.
  UpdateByteField(*this, kBasicAnaMinLevel, below, min_level_);
  UpdateByteField(*this, kBasicAnaMaxLevel, above, max_level_);
}

std::string TNodRessBasicAnalog_::GetStateText() {
  // A setting of 9 decimals uses the free conversion; 0 to 8 use the fixed format with the set
  // number of integer digits.
  std::string text =
      Decimals() > 8 ? FloatToStr(operating_) : FloatToStrFixed(operating_, IntegerDigits(), Decimals());
  if (!unit_.empty()) text += " " + unit_;
  if (thresholds_.State == kHysteresisAbove) text += " " + GetText(kTextLocalMaxAlarm);
  if (thresholds_.State == kHysteresisBelow) text += " " + GetText(kTextLocalMinAlarm);
  return text + ManualSuffix(manual_);
}

bool TNodRessBasicAnalog_::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

bool TNodRessBasicAnalog_::GetValueText(std::string& text, size_t max_length, uint8_t& kind) {
  // Gives the manual value and not the current one. The # in front tells that it is in force:
  // "#21.5" is forced, and "21.5" is merely stored. SetValueFromText reads the same form.
  text = CutText((manual_ != 0 ? "#" : "") + FloatToStr(manual_val_), max_length);
  kind = 2;
  return true;
}

void TNodRessBasicAnalog_::SetValueFromText(std::string_view text) {
  // An empty text changes nothing. The test must come first, because front() on an empty view is
  // undefined.
  if (text.empty()) return;
  const bool forced = text.front() == '#';
  if (forced) text.remove_prefix(1);
  // "#21.5" switches to manual with 21.5, while "21.5" returns to automatic and keeps 21.5 as the
  // stored manual value. Both children are written before the cycle runs, so it does not see a new
  // mode with an old value.
  SetChildSmall(*this, kBasicAnaManual, forced ? 1 : 0);
  SetChildDouble(*this, kBasicAnaManualVal, SanitizeFloat(StrToFloat(text)));
  if (InService()) RunCycle();
}

char TNodRessBasicAnalog_::GetStateChar() {
  // The character is renewed only while the raw state and the witness agree. While they differ the
  // last one is kept, so this getter also changes state_char_.
  if (RawState() == Witness())
    state_char_ = thresholds_.State == kHysteresisAbove   ? '+'
                  : thresholds_.State == kHysteresisBelow ? '-'
                                                          : '=';
  return state_char_;
}

std::string TNodRessBasicAnalog_::GetShortStatus() {
  // The unit is brought to exactly three characters, so the colon stands in the same column for
  // each point.
  const std::string unit = PadRight(CutText(StripAccents(unit_), 3), 3);
  // The state character, a space, the unit and the colon take 6 of the 16 characters, which leaves
  // 10 for the number; a longer one is cut at the end.
  return CutText(std::string(1, GetStateChar()) + " " + unit + ":" + FormatAnalogText(Decimals(), operating_),
                 16);
}

bool TNodRessBasicAnalog_::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  commandable = HasOption(kCommandable);
  return class_id == kPTClassAnalog;
}

bool TNodRessBasicAnalog_::GetTraceSource(TTraceSource& source) {
  TNod* output = ChildById(kBasicAnaOutput);
  if (output == nullptr) return false;
  source = TTraceSource{GetLabel(), 2, output->GetPath(), 0, 6, 5000};
  return true;
}

// ======== text base

void TNodRessBasicString_::HandleStage(uint8_t stage) {
  // These options are set before the base class handles the create stage, and kCommandable is
  // added after it. Process writes the journal entry of this type itself when the text changes.
  if (stage == kNodStageCreate) AddKindOptions(kNoCycleJournal | kSingleEventJournal | kNoDelays);
  TNodRessBasic::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  AddKindOptions(kCommandable);
  ActivationText = kTextLocalStringActivation;
  GetOrCreateIOPin(*this, kBasicStrOutput, ClassTNodPropIOOutVirtualString, 6, true, true, "Output");
  DeclareProperty(kBasicStrManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kBasicStrTrueStr, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessBasicString_::GetChildName(int32_t id) const {
  switch (id) {
    case kBasicStrOutput:
      return "Output";
    case kBasicStrManual:
      return "Manual";
    case kBasicStrTrueStr:
      return "TrueStr";
    // The name is known here, but the pin is created by the derived class, as for the other point
    // types.
    case kBasicStrInLink:
      return "InLink";
    default:
      return TNodRessBasic::GetChildName(id);
  }
}

bool TNodRessBasicString_::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kBasicStrOutput:
      ValueFromStr(value, output_);
      return true;
    case kBasicStrManual:
      ValueFromSmall(value, manual_);
      return true;
    // In this class the TrueStr child holds the forced text, which Process uses in manual mode.
    case kBasicStrTrueStr:
      ValueFromStr(value, forced_);
      return true;
    default:
      return TNodRessBasic::GetChildValue(id, value);
  }
}

bool TNodRessBasicString_::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kBasicStrOutput:
      // Computed by the cycle, as for the digital points.
      if (HasStarted()) return false;
      // The length limit of 255 is the same as in Process, so a restored text compares equal to
      // the one the cycle computes from the same source.
      output_ = CutText(ValueAsStr(value), 255);
      return true;
    case kBasicStrManual:
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kBasicStrTrueStr:
      StoreChildTruncated(*this, id, value, forced_, 255);
      return true;
    default:
      return TNodRessBasic::SetChildValue(id, value);
  }
}

void TNodRessBasicString_::Process() {
  ReadHardwareInput();
  // The journal entry is tied to the result of the update, so an unchanged text writes nothing.
  // The entry is made after output_ has been updated, so the status text in it already belongs to
  // the new value.
  if (UpdateStringField(*this, kBasicStrOutput, manual_ != 0 ? forced_ : input_, output_, 255))
    WriteJournalEvent(kJrnlAppearance, Jrnl(), false, 0, GetStatusText());
  // A text point counts as on while its text is not empty.
  SetRawState(!output_.empty());
  UpdateHardwareOutput();
}

std::string TNodRessBasicString_::GetStateText() {
  return output_ + ManualSuffix(manual_);
}

bool TNodRessBasicString_::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

// ======== hardware bases

uint8_t TNodRessDI_::GetPTCQuality() {
  // A forced point reports 10, here and in the other classes; otherwise the hardware bases report
  // 3 and the local variables 1.
  return Manual() != 0 ? 10 : 3;
}

void TNodRessDO_::HandleStage(uint8_t stage) {
  TNodRessBasicDigital_::HandleStage(stage);
  // The lines below change pins that the digital base has just created, so its create stage must
  // run first, and they must not run at other stages.
  if (stage != kNodStageCreate) return;
  TNodVarBoolean::value_ = false;  // an output starts disabled until the user enables it
  ConfigureIOPin(*this, kBasicDigOutput, false, true, 11);
  ConfigureIOPin(*this, kBasicDigValue, false, true, 14);
  ConfigureIOPin(*this, kBasicDigInput, false, true, 17);
  // An output point gets its input from this pin: ReadHardwareInput copies it into Input, and from
  // there it takes the normal way through manual mode and delays.
  GetOrCreateIOPin(*this, kBasicDigInLink, ClassTNodPropIOInBoolean, 8, true, true, "InLink");
}

void TNodRessDO_::ReadHardwareInput() {
  StoreInput(PinBoolean(*this, kBasicDigInLink));
}

uint8_t TNodRessDO_::GetPTCQuality() {
  return Manual() != 0 ? 10 : 3;
}

void TNodRessDO_::SetFromRemoteText(std::string_view text) {
  // The command acts like a value on the input: it waits for the next reading of InLink and has no
  // effect on the output while the point is in manual mode. If the pin is linked, the command is
  // dropped.
  if (TNodPropIOIn* pin = FreeCommandPin(kBasicDigInLink)) SetAsBoolean(*pin, StrToBool(text));
}

uint8_t TNodRessAI_::GetPTCQuality() {
  return Manual() != 0 ? 10 : 3;
}

void TNodRessAO_::HandleStage(uint8_t stage) {
  TNodRessBasicAnalog_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  TNodVarBoolean::value_ = false;
  // Turns on the clamp in Process, so a conversion result of 130 leaves the point as 100.
  SetOutputRange(0, 100);
  ConfigureIOPin(*this, kBasicAnaOutput, false, true, 9);
  ConfigureIOPin(*this, kBasicAnaValue, false, true, 11);
  GetOrCreateIOPin(*this, kBasicAnaInLink, ClassTNodPropIOInAnalog, 6, true, true, "InLink");
}

void TNodRessAO_::ReadHardwareInput() {
  // Without the pin the input is 0, and the conversion factors still apply to it.
  StoreInput(PinDouble(*this, kBasicAnaInLink));
}

uint8_t TNodRessAO_::GetPTCQuality() {
  return Manual() != 0 ? 10 : 3;
}

void TNodRessAO_::SetFromRemoteText(std::string_view text) {
  // The number is freed of NaN and infinities before it reaches the pin, as with values entered
  // through the children.
  if (TNodPropIOIn* pin = FreeCommandPin(kBasicAnaInLink)) SetAsDouble(*pin, SanitizeFloat(StrToFloat(text)));
}

// ======== local variables

void TNodRessDigital::HandleStage(uint8_t stage) {
  TNodRessBasicDigital_::HandleStage(stage);
  // The base creates the computed pins at the same stage, and this class adds the source that
  // ReadHardwareInput reads.
  if (stage == kNodStageCreate)
    GetOrCreateIOPin(*this, kBasicDigInLink, ClassTNodPropIOInBoolean, 6, true, true, "InLink");
}

void TNodRessDigital::ReadHardwareInput() {
  StoreInput(PinBoolean(*this, kBasicDigInLink));
}

uint8_t TNodRessDigital::GetPTCQuality() {
  return Manual() != 0 ? 10 : 1;
}

void TNodRessDigital::SetFromRemoteText(std::string_view text) {
  if (TNodPropIOIn* pin = FreeCommandPin(kBasicDigInLink)) SetAsBoolean(*pin, StrToBool(text));
}

void TNodRessDigital::GetKindRecord(TKindRecord& record) {
  // The base fills the record first, and the picture is set afterwards so that the base cannot
  // overwrite it.
  TNodRessBasicDigital_::GetKindRecord(record);
  record.Picture = kPicLocalDigital;
}

void TNodRessAnalog::HandleStage(uint8_t stage) {
  TNodRessBasicAnalog_::HandleStage(stage);
  if (stage == kNodStageCreate)
    GetOrCreateIOPin(*this, kBasicAnaInLink, ClassTNodPropIOInAnalog, 6, true, true, "InLink");
}

void TNodRessAnalog::ReadHardwareInput() {
  // StoreInput keeps the unconverted number; the factor and offset are applied later in Process,
  // so Input shows what the link delivers.
  StoreInput(PinDouble(*this, kBasicAnaInLink));
}

uint8_t TNodRessAnalog::GetPTCQuality() {
  return Manual() != 0 ? 10 : 1;
}

void TNodRessAnalog::SetFromRemoteText(std::string_view text) {
  // As for the digital variable, the value is taken up at the next cycle, unlike SetValueFromText,
  // which can run one at once.
  if (TNodPropIOIn* pin = FreeCommandPin(kBasicAnaInLink)) SetAsDouble(*pin, SanitizeFloat(StrToFloat(text)));
}

void TNodRessAnalog::GetKindRecord(TKindRecord& record) {
  TNodRessBasicAnalog_::GetKindRecord(record);
  record.Picture = kPicLocalAnalog;
}

void TNodRessString::HandleStage(uint8_t stage) {
  TNodRessBasicString_::HandleStage(stage);
  if (stage == kNodStageCreate)
    GetOrCreateIOPin(*this, kBasicStrInLink, ClassTNodPropIOInString, 6, true, true, "InLink");
}

void TNodRessString::ReadHardwareInput() {
  TNod* pin = ChildByIdOfClass(kBasicStrInLink, ClassTNodPropIOInString);
  // A missing pin gives an empty text, which in automatic mode empties the output and turns the
  // raw state off.
  StoreInput(pin != nullptr ? static_cast<TNodPropIOInString*>(pin)->GetValue() : std::string());
}

uint8_t TNodRessString::GetPTCQuality() {
  bool manual = false;
  // GetManualState sets the flag for a nonzero mode, so both manual modes count as forced here.
  GetManualState(manual);
  return manual ? 10 : 1;
}

bool TNodRessString::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  commandable = HasOption(kCommandable);
  return class_id == kPTClassText;
}

void TNodRessString::SetFromRemoteText(std::string_view text) {
  // The text goes to the pin at full length; Process limits it to 255 characters when it becomes
  // the output.
  if (TNodPropIOIn* pin = FreeCommandPin(kBasicStrInLink)) SetAsText(*pin, text);
}

void TNodRessString::GetKindRecord(TKindRecord& record) {
  TNodRessBasicString_::GetKindRecord(record);
  record.Picture = kPicLocalString;
}
