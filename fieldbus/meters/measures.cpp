/*
 * Turns raw meter readings into displayed values with alarms. SetImportedValue stores a reading
 * unscaled; at each cycle the base Process takes Raw, divides it by the weight, reduces it to the
 * decimals kept and publishes value_, unless a manual value stands in for it. Derived classes run
 * that step first, then set the raw alarm state: instantaneous measures test the new value against
 * their thresholds, cumulative ones test the consumption between two Top pulses. Children are made
 * at the create stage, while most of their values live in fields reached through GetChildValue and
 * SetChildValue.
 */
#include "fieldbus/meters/measures.h"

#include <algorithm>

#include "fieldbus/meters/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "tree/properties/count_properties.h"

ORVO_NOD_CLASS_DEFINE(TNodRessImportMesure, TNodRess, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessImportMC, TNodRessImportMesure, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessImportMI, TNodRessImportMesure, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessImportMIP, TNodRessImportMI, NodInfoDefault(kKindBoolean, 0), nullptr);

// Defines a concrete measure class and its HandleStage, which sets the kind once the parent's
// create stage is done. The same kind offsets the class information and the name text, so 3 gives
// 384 + 3 = 387 and kTextMeasure0 + 3; renumbering the kinds would shift both.
#define ORVO_MEASURE_DEFINE(T, Parent, kind)                                                                 \
  ORVO_NOD_CLASS_DEFINE(                                                                                     \
      T, Parent, NodInfoSystemOnly(kKindBoolean, 384u + (kind), kIconRess, kTextMeasure0 + uint32_t{kind})); \
  void T::HandleStage(uint8_t stage) {                                                                       \
    Parent::HandleStage(stage);                                                                              \
    if (stage == kNodStageCreate) SetMeasureKind(kind);                                                      \
  }

// Energies derive from the cumulative class and powers from TNodRessImportMIP, which adds the
// integer digits; current, voltage, cos phi and frequency derive directly from the instantaneous
// class.
ORVO_MEASURE_DEFINE(TNodRessImportMCEA, TNodRessImportMC, kMeasureEnergyActive)
ORVO_MEASURE_DEFINE(TNodRessImportMCER, TNodRessImportMC, kMeasureEnergyReactive)
ORVO_MEASURE_DEFINE(TNodRessImportMCEAp, TNodRessImportMC, kMeasureEnergyApparent)
ORVO_MEASURE_DEFINE(TNodRessImportMIPA, TNodRessImportMIP, kMeasurePowerActive)
ORVO_MEASURE_DEFINE(TNodRessImportMIPR, TNodRessImportMIP, kMeasurePowerReactive)
ORVO_MEASURE_DEFINE(TNodRessImportMIPAp, TNodRessImportMIP, kMeasurePowerApparent)
ORVO_MEASURE_DEFINE(TNodRessImportMICourant, TNodRessImportMI, kMeasureCurrent)
ORVO_MEASURE_DEFINE(TNodRessImportMITension, TNodRessImportMI, kMeasureVoltage)
ORVO_MEASURE_DEFINE(TNodRessImportMICosPhi, TNodRessImportMI, kMeasureCosPhi)
ORVO_MEASURE_DEFINE(TNodRessImportMIFreq, TNodRessImportMI, kMeasureFrequency)
#undef ORVO_MEASURE_DEFINE

namespace {

// The row is the measure kind and the column the weight. The columns must stay in step with
// Divisor: 1, 1000 and 1000000.
constexpr const char* kUnits[10][3] = {
    {"Wh", "kWh", "MWh"},
    {"varh", "kvarh", "Mvarh"},
    {"VAh", "kVAh", "MVAh"},
    {"W", "kW", "MW"},
    {"var", "kvar", "Mvar"},
    {"VA", "kVA", "MVA"},
    {"A", "", ""},
    {"V", "", ""},
    {"", "", ""},
    {"Hz", "", ""},
};

double ClampLimit(double x) {
  // Sanitizing comes before clamping because a NaN fails every comparison, so a range test alone
  // would not catch it.
  return ClampFloat(SanitizeFloat(x), -kMeasureLimit, kMeasureLimit);
}

}  // namespace

const char* MeasureUnit(uint8_t kind, int weight) {
  // A kind or weight outside the table gives an empty unit instead of a read past the array;
  // `kind` is unsigned and needs only the upper test.
  if (kind > 9 || weight < 0 || weight > 2) return "";
  return kUnits[kind][weight];
}

// ======== every measure

void TNodRessImportMesure::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kMeasureValue, ClassTNodPropIOOutVirtualAnalog, 0, true, true, "Value");
  DeclareProperty(kMeasureWeight, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  // One decimal is the starting value, the same as Decimals answers when this child is missing.
  if (TNod* decimal = DeclareProperty(kMeasureDecimal, ClassTNodPropDecimalCount, kNodDeclared, 0))
    SetAsSmall(*decimal, 1);
  DeclareProperty(kMeasureManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kMeasureManualVal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodRessImportMesure::GetChildName(int32_t id) const {
  switch (id) {
    case kMeasureValue:
      return "Value";
    case kMeasureWeight:
      return "Weight";
    case kMeasureDecimal:
      return "Decimal";
    case kMeasureInteger:
      return "Integer";
    case kMeasureManual:
      return "Manual";
    case kMeasureManualVal:
      return "ManualVal";
    default:
      return TNodRess::GetChildName(id);
  }
}

// Decimal and Integer have no case here because no field backs them: IntegerDigits and Decimals
// read those child nodes directly.
bool TNodRessImportMesure::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMeasureValue:
      ValueFromDouble(value, value_);
      return true;
    case kMeasureWeight:
      ValueFromSmall(value, static_cast<int8_t>(weight_));
      return true;
    case kMeasureManual:
      ValueFromSmall(value, static_cast<int8_t>(manual_));
      return true;
    case kMeasureManualVal:
      ValueFromDouble(value, manual_val_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessImportMesure::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMeasureValue:
      StoreChildDouble(*this, id, value, value_);
      return true;
    case kMeasureWeight:
      // The range 0 to 2 matches the cases of Divisor and the columns of the unit table.
      StoreChildLongClamped(*this, id, value, weight_, 0, 2);
      return true;
    case kMeasureManual:
      // Any value other than 0 counts as manual wherever this class tests it.
      StoreChildLongClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kMeasureManualVal:
      StoreChildDouble(*this, id, value, manual_val_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// The base class drops the reading; the cumulative and instantaneous classes override this to
// store it, each in its own field.
void TNodRessImportMesure::SetImportedValue(double) {}

double TNodRessImportMesure::Divisor() const {
  // With weight 1, a reading of 1234500 Wh becomes 1234.5 kWh.
  return weight_ == 2 ? 1000000.0 : weight_ == 1 ? 1000.0 : 1.0;
}

int TNodRessImportMesure::IntegerDigits() const {
  TNod* integer = ChildById(kMeasureInteger);
  // A measure without an Integer child answers 0, and a stored count outside 0 to 14 is brought
  // into range here, at each use.
  return integer != nullptr ? std::clamp<int>(GetAsSmall(*integer), 0, 14) : 0;
}

int TNodRessImportMesure::Decimals() const {
  TNod* decimal = ChildById(kMeasureDecimal);
  return decimal != nullptr ? std::clamp<int>(GetAsSmall(*decimal), 0, 9) : 1;
}

std::string TNodRessImportMesure::FixedText(double x) const {
  return FloatToStrFixed(x, IntegerDigits(), Decimals());
}

void TNodRessImportMesure::Process() {
  TNodRess::Process();
  // The manual value is not divided, so it has to be given in the unit shown: with weight 1 an
  // active energy is entered in kWh, not in Wh.
  const double x = manual_ != 0 ? manual_val_ : Raw() / Divisor();
  // The value carries exactly the decimals kept; a value that does not fit its integer digits reads 0.
  const std::string text = FixedText(x);
  // A leading '#' marks the text of a number that did not fit, and it must be caught before
  // StrToFloat sees it. Going through the text keeps value_ in agreement with what the pages
  // print, and the alarms use that reduced value too.
  const double v = !text.empty() && text[0] == '#' ? 0.0 : StrToFloat(text);
  UpdateDoubleField(*this, kMeasureValue, v, value_);
}

bool TNodRessImportMesure::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

void TNodRessImportMesure::GetKindRecord(TKindRecord& record) {
  TNodRess::GetKindRecord(record);
}

std::string TNodRessImportMesure::ManualSuffix() const {
  return manual_ != 0 ? " (" + GetText(kTextManual) + ")" : std::string();
}

// ======== cumulative measures

void TNodRessImportMC::HandleStage(uint8_t stage) {
  // The option is set before the base stages run, so that they already find it in place.
  if (stage == kNodStageCreate) SetKindOptions(KindOptions() | kNoDelays);
  TNodRessImportMesure::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kMeasureInteger, ClassTNodPropIntegerCount, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kMeasureTop, ClassTNodPropIOInBoolean, 1, true, false, "Top");
    GetOrCreateIOPin(*this, kMeasureDelta, ClassTNodPropIOOutVirtualAnalog, 2, true, false, "Delta");
    GetOrCreateIOPin(*this, kMeasureIndex, ClassTNodPropIOOutVirtualAnalog, 3, true, false, "Index");
    DeclareProperty(kMeasureHyperStatus, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kMeasureThreshold, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    // Counting starts from the value held at start, so the first Top gives the consumption since
    // then rather than the whole index.
    reference_ = value_;
  }
}

std::string TNodRessImportMC::GetChildName(int32_t id) const {
  switch (id) {
    case kMeasureTop:
      return "Top";
    case kMeasureDelta:
      return "Delta";
    case kMeasureIndex:
      return "Index";
    case kMeasureHyperStatus:
      return "HyperStatus";
    case kMeasureThreshold:
      return "Threshold";
    default:
      return TNodRessImportMesure::GetChildName(id);
  }
}

bool TNodRessImportMC::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMeasureDelta:
      ValueFromDouble(value, delta_);
      return true;
    case kMeasureIndex:
      ValueFromDouble(value, index_);
      return true;
    case kMeasureHyperStatus:
      ValueFromSmall(value, static_cast<int8_t>(hyper_status_));
      return true;
    case kMeasureThreshold:
      ValueFromDouble(value, threshold_);
      return true;
    default:
      return TNodRessImportMesure::GetChildValue(id, value);
  }
}

bool TNodRessImportMC::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMeasureDelta:
      StoreChildDouble(*this, id, value, delta_);
      return true;
    case kMeasureIndex:
      StoreChildDouble(*this, id, value, index_);
      return true;
    case kMeasureHyperStatus:
      StoreChildLongClamped(*this, id, value, hyper_status_, 0, 1);
      return true;
    case kMeasureThreshold:
      StoreChildDouble(*this, id, value, threshold_);
      return true;
    default:
      return TNodRessImportMesure::SetChildValue(id, value);
  }
}

void TNodRessImportMC::SetImportedValue(double value) {
  // The reading is kept unscaled and, unlike an instantaneous one, is not limited to
  // kMeasureLimit.
  UpdateDoubleField(*this, kMeasureIndex, SanitizeFloat(value), index_);
}

void TNodRessImportMC::NodeChanged(TNod* node) {
  TNodRessImportMesure::NodeChanged(node);
  // Only this measure's own Top going true closes a period; its return to false and changes of
  // other nodes are ignored.
  if (node == nullptr || node->Parent() != this || node->Id() != kMeasureTop || !GetAsBoolean(*node)) return;
  // Delta must be taken before the reference moves, or it would come out as 0. With a reference of
  // 100 and a value of 112.5, Top gives a delta of 12.5; a next Top at 120 gives 7.5.
  UpdateDoubleField(*this, kMeasureDelta, value_ - reference_, delta_);
  reference_ = value_;
}

void TNodRessImportMC::Process() {
  TNodRessImportMesure::Process();
  // The comparison uses the delta of the last closed period, so an alarm lasts until the delta or
  // the threshold changes. A delta equal to the threshold raises none.
  SetRawState(delta_ > threshold_);
}

std::string TNodRessImportMC::GetStateText() {
  std::string text = GetText(kTextCumulatedEnergy) + " = " + FixedText(value_) + " " + Unit();
  // The partial consumption is added only when HyperStatus is 1, but the overrun alarm below
  // appears either way.
  if (hyper_status_ == 1) text += ", " + GetText(kTextPartial) + " = " + FixedText(delta_) + " " + Unit();
  if (RawState()) text += " " + GetText(kTextOverrunAlarm);
  return text + ManualSuffix();
}

std::string TNodRessImportMC::GetShortStatus() {
  // The unit takes five characters and the colon one, as in "kWh  :", which leaves 10 of the 16
  // for the value.
  return CutText(PadRight(CutText(Unit(), 5), 5) + ":" + FormatAnalogText(Decimals(), value_), 16);
}

// ======== instantaneous measures

void TNodRessImportMI::HandleStage(uint8_t stage) {
  TNodRessImportMesure::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kMeasureMeasure, ClassTNodPropIOOutVirtualAnalog, 1, true, false, "Measure");
  DeclareProperty(kMeasureWMin, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kMeasureWMax, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kMeasureWHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodRessImportMI::GetChildName(int32_t id) const {
  switch (id) {
    case kMeasureMeasure:
      return "Measure";
    case kMeasureWMin:
      return "WMin";
    case kMeasureWMax:
      return "WMax";
    case kMeasureWHysteresis:
      return "WHysteresis";
    default:
      return TNodRessImportMesure::GetChildName(id);
  }
}

bool TNodRessImportMI::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMeasureMeasure:
      ValueFromDouble(value, measure_);
      return true;
    case kMeasureWMin:
      ValueFromDouble(value, threshold_.Low);
      return true;
    case kMeasureWMax:
      ValueFromDouble(value, threshold_.High);
      return true;
    case kMeasureWHysteresis:
      ValueFromDouble(value, threshold_.Hysteresis);
      return true;
    default:
      return TNodRessImportMesure::GetChildValue(id, value);
  }
}

bool TNodRessImportMI::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMeasureMeasure:
      StoreChildDouble(*this, id, value, measure_);
      return true;
    case kMeasureWMin:
      StoreChildDoubleClamped(*this, id, value, threshold_.Low, -kMeasureLimit, kMeasureLimit);
      return true;
    case kMeasureWMax:
      StoreChildDoubleClamped(*this, id, value, threshold_.High, -kMeasureLimit, kMeasureLimit);
      return true;
    case kMeasureWHysteresis:
      StoreChildDoubleClamped(*this, id, value, threshold_.Hysteresis, -kMeasureLimit, kMeasureLimit);
      return true;
    default:
      return TNodRessImportMesure::SetChildValue(id, value);
  }
}

void TNodRessImportMI::SetImportedValue(double value) {
  // The limit applies to the unscaled reading, before Process divides it by the weight.
  UpdateDoubleField(*this, kMeasureMeasure, ClampLimit(value), measure_);
}

void TNodRessImportMI::Process() {
  TNodRessImportMesure::Process();
  // HysteresisUpdate works on the threshold structure in place and can alter High. That bypasses
  // SetChildValue, so the change of WMax has to be announced here. The thresholds are compared
  // with value_, hence in the weighted unit, and the base Process must have refreshed it first.
  const double high = threshold_.High;
  HysteresisUpdate(threshold_, value_);
  if (threshold_.High != high) ChildChanged(kMeasureWMax);
  SetRawState(threshold_.State != kHysteresisInside);
}

std::string TNodRessImportMI::GetStateText() {
  std::string text = FixedText(value_) + " " + Unit();
  if (threshold_.State == kHysteresisAbove) text += " " + GetText(kTextMaxAlarm);
  if (threshold_.State == kHysteresisBelow) text += " " + GetText(kTextMinAlarm);
  return text + ManualSuffix();
}

char TNodRessImportMI::GetStateChar() {
  // While the debounce runs, the character shown last stays.
  if (Witness() != RawState()) return state_char_;
  // Above and below both make the raw state true, so the sign comes from the threshold state. A
  // swing straight from above to below leaves the raw state as it was, and '+' can turn into '-'
  // without waiting.
  state_char_ = threshold_.State == kHysteresisAbove ? '+' : threshold_.State == kHysteresisBelow ? '-' : '=';
  return state_char_;
}

std::string TNodRessImportMI::GetShortStatus() {
  // The state character, a blank, three characters of unit and the colon take six places, leaving
  // 10 of the 16 for the value.
  return CutText(std::string(1, GetStateChar()) + " " + PadRight(CutText(Unit(), 3), 3) + ":" +
                     FormatAnalogText(Decimals(), value_),
                 16);
}

// ======== power measures

void TNodRessImportMIP::HandleStage(uint8_t stage) {
  TNodRessImportMI::HandleStage(stage);
  // Powers get an Integer child here, as cumulative measures do in their own create stage. The
  // other instantaneous classes declare none, so IntegerDigits answers 0 for them unless such a
  // child is added elsewhere.
  if (stage == kNodStageCreate) DeclareProperty(kMeasureInteger, ClassTNodPropIntegerCount, kNodDeclared, 0);
}
