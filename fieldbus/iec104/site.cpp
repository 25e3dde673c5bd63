/*
 * Turns a site's address ranges into IEC 104 information objects: input pins become monitored
 * elements, and received commands become output pins. A table row per range type fixes element
 * size, object count and pin class, and the pins, the ring and the encoding all follow it. A
 * changed input passes a significance test and is stored, already encoded and timed, in a ring of
 * numbered records. Each reader keeps its own position in that numbering, so a record is freed
 * once the slowest reader has passed it or a full ring pushes it out. Commands go the other way,
 * through one output setter that reports only real changes.
 */
#include "fieldbus/iec104/site.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "fieldbus/iec104/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "nodes/attrib_set.h"
#include "nodes/journal_event.h"
#include "nodes/paths.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIESiteIEC104, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdIec104Site, kIconRess, kTextI4Site));
ORVO_NOD_CLASS_DEFINE(TNodRessIEC104AddRange, TNodRess,
                      NodInfo(kKindBoolean, kClassIdIec104Range, kIconRess, kTextI4Range));

namespace {

const TNodClass* InBoolean() {
  return &ClassTNodPropIOInBoolean;
}
const TNodClass* InInteger() {
  return &ClassTNodPropIOInInteger;
}
const TNodClass* InAnalog() {
  return &ClassTNodPropIOInAnalog;
}
const TNodClass* OutDigital() {
  return &ClassTNodPropIOOutVirtualDigital;
}
const TNodClass* OutInteger() {
  return &ClassTNodPropIOOutVirtualInteger;
}
const TNodClass* OutAnalog() {
  return &ClassTNodPropIOOutVirtualAnalog;
}
// Rows without a type still need a callable function, because ConfigurePins calls PinClass without
// a test. Their pin counts per object are zero, so the null class is never dereferenced.
const TNodClass* NoPin() {
  return nullptr;
}

// Columns after the text: octets per element, most objects in a range, inputs and outputs per
// object, pin class, and the ASDU type identifications without time tag, with CP24Time2a and with
// CP56Time2a. Type 2, for example, is a single 5-octet object fed by 32 inputs, while type 3 has
// up to 32 objects with one input each. Types 6 to 10 repeat one identification because they have
// no dated variants here.
constexpr TIec104Type kTypes[kIec104TypeMax] = {
    {kTextI4Type0 + 1, 1, 32, 1, 0, InBoolean, {1, 2, 30}},
    {kTextI4Type0 + 2, 5, 1, 32, 0, InBoolean, {7, 8, 33}},
    {kTextI4Type0 + 3, 3, 32, 1, 0, InInteger, {11, 12, 35}},
    {kTextI4Type0 + 4, 5, 32, 1, 0, InAnalog, {13, 14, 36}},
    {kTextI4Type0 + 5, 5, 32, 1, 0, InInteger, {15, 16, 37}},
    {kTextI4Type0 + 6, 5, 2, 16, 0, InBoolean, {20, 20, 20}},
    {kTextI4Type0 + 7, 1, 32, 0, 1, OutDigital, {45, 45, 45}},
    {kTextI4Type0 + 8, 3, 32, 0, 1, OutInteger, {49, 49, 49}},
    {kTextI4Type0 + 9, 5, 32, 0, 1, OutAnalog, {50, 50, 50}},
    {kTextI4Type0 + 10, 4, 1, 0, 32, OutDigital, {51, 51, 51}},
    {0, 0, 1, 0, 0, NoPin, {0, 0, 0}},
    {0, 0, 1, 0, 0, NoPin, {0, 0, 0}},
    {0, 0, 1, 0, 0, NoPin, {0, 0, 0}},
    {0, 0, 1, 0, 0, NoPin, {0, 0, 0}},
};

bool IsIec104Range(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessIEC104AddRange);
}

std::string PinName(const char* base, int n) {
  return std::string(base) + IntToStrPad(n, 2);
}

// Writes the low `size` octets, least significant first, and stops at the end of the span: 0x1234
// in two octets gives 34 12.
void PutLe(std::span<uint8_t> out, size_t at, uint32_t value, size_t size) {
  for (size_t i = 0; i < size && at + i < out.size(); ++i)
    out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Octets past the end of the span count as zero, so a short element gives a smaller value and no
// read outside it.
uint32_t GetLe(std::span<const uint8_t> in, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i) value = value << 8 | (at + i - 1 < in.size() ? in[at + i - 1] : 0);
  return value;
}

}  // namespace

// An out-of-range type gets the nearest row (0 gives the row of type 1), so callers can use the
// result without a check.
const TIec104Type& Iec104Type(int type) {
  return kTypes[std::clamp(type, 1, kIec104TypeMax) - 1];
}
bool Iec104MonitorType(int type) {
  return type >= 1 && type <= 6;
}
bool Iec104ReportedType(int type) {
  return type >= 1 && type <= 5;
}
bool Iec104CommandType(int type) {
  return type >= 7 && type <= 10;
}

// A site listens through its child kIESiteConnexion, so the site is the parent of the listener.
// Gives null for a null alias, another child or a site of another class.
TNodRessIESiteIEC104* Iec104SiteOfListener(TNod* alias) {
  TNod* site = alias != nullptr && alias->Id() == kIESiteConnexion ? alias->Parent() : nullptr;
  return site != nullptr && site->IsOfClass(ClassTNodRessIESiteIEC104)
             ? static_cast<TNodRessIESiteIEC104*>(site)
             : nullptr;
}

// ======== site

void TNodRessIESiteIEC104::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kIec104SiteAddress, ClassTNodPropVirtualLong, kNodDeclared, 0);
  ShowIOPin(*this, kRessFault, false);
  ShowIOPin(*this, kRessSynchro, false);
}

std::string TNodRessIESiteIEC104::GetChildName(int32_t id) const {
  return id == kIec104SiteAddress ? "Address" : TNodRessIESite::GetChildName(id);
}

bool TNodRessIESiteIEC104::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kIec104SiteAddress) return TNodRessIESite::GetChildValue(id, value);
  ValueFromLong(value, address_);
  return true;
}

bool TNodRessIESiteIEC104::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kIec104SiteAddress, 0, kIec104SiteAddressMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessIESite::GetChildRange(id, range);
}

bool TNodRessIESiteIEC104::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kIec104SiteAddress) return TNodRessIESite::SetChildValue(id, value);
  StoreChildLongClamped(*this, id, value, address_, 0, kIec104SiteAddressMax);
  return true;
}

// ======== range

void TNodRessIEC104AddRange::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kIec104RangeType, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kIec104RangeDate, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kIec104RangeAddress, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kIec104RangeCount, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kIec104RangeThreshold, ClassTNodPropVirtualSingle, kNodDeclared, 0);
      DeclareProperty(kIec104RangeRAMChgMax, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kIec104RangeChgCountMax, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kIec104RangeTopPeriod, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kIec104RangeChanged, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      ActivationText = kTextI4WitnessMonitor;
      ConfigurePins();
      break;
    case kNodStageStart: {
      // Must come before ResetRing, which gives a ring only to a started range.
      started_ = true;
      ActivationText = Iec104CommandType(type_) ? kTextI4WitnessCommand : kTextI4WitnessMonitor;
      ResetRing();
      const TNodTreeState* tree = TreeState();
      // While a tree loads the pins are left alone, since ConfigurePins would disconnect and
      // delete those that do not match the type and count.
      if (tree == nullptr || !tree->Loading) ConfigurePins();
      // The values at start become the reference for the threshold, so the first report needs a
      // real move away from them. This comes after ConfigurePins because it reads the pins; absent
      // pins give 0.
      for (int n = 1; n <= kIec104PinsMax; ++n)
        last_reported_[n - 1] = type_ == 4 ? InputAnalog(n) : static_cast<double>(InputInteger(n));
      // Starting from the current boundary puts the first periodic report at the next one, not in
      // the first Process.
      if (top_period_ > 0) last_boundary_ = Boundary();
      CheckOverlap();
      break;
    }
    case kNodStageStop:
      started_ = false;
      ring_.clear();
      ring_.shrink_to_fit();
      ring_head_ = ring_count_ = 0;
      // Has to go together with the storage: ForcedReport reaches InputChanged without testing
      // started_, and there has_ring_ alone decides whether a record is pushed.
      has_ring_ = false;
      break;
    default:
      break;
  }
}

std::string TNodRessIEC104AddRange::GetChildName(int32_t id) const {
  switch (id) {
    case kIec104RangeType:
      return "Type";
    case kIec104RangeDate:
      return "Date";
    case kIec104RangeAddress:
      return "Address";
    case kIec104RangeCount:
      return "Count";
    case kIec104RangeThreshold:
      return "Threshold";
    case kIec104RangeRAMChgMax:
      return "RAMChgMax";
    case kIec104RangeChgCountMax:
      return "ChgCountMax";
    case kIec104RangeTopPeriod:
      return "TopPeriod";
    case kIec104RangeChanged:
      return "Changed";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessIEC104AddRange::GetChildValue(int32_t id, TZODValue& value) {
  if (id >= kIec104RangeFirstOutput && id < kIec104RangeFirstOutput + kIec104PinsMax) {
    // Outputs of every type share one float array; the type only decides how the value is shown:
    // 16-bit integer for 8, single for 9, boolean otherwise.
    const float v = outputs_[static_cast<size_t>(id - kIec104RangeFirstOutput)];
    if (type_ == 8)
      ValueFromShort(value, static_cast<int16_t>(std::lround(v)));
    else if (type_ == 9)
      ValueFromSingle(value, v);
    else
      ValueFromBool(value, v != 0);
    return true;
  }
  switch (id) {
    case kIec104RangeType:
      ValueFromSmall(value, type_);
      return true;
    case kIec104RangeDate:
      ValueFromSmall(value, date_);
      return true;
    case kIec104RangeAddress:
      ValueFromLong(value, static_cast<int32_t>(address_));
      return true;
    case kIec104RangeCount:
      ValueFromSmall(value, count_);
      return true;
    case kIec104RangeThreshold:
      ValueFromSingle(value, threshold_);
      return true;
    case kIec104RangeRAMChgMax:
      ValueFromLong(value, ram_chg_max_);
      return true;
    case kIec104RangeChgCountMax:
      ValueFromLong(value, chg_count_max_);
      return true;
    case kIec104RangeTopPeriod:
      ValueFromSmall(value, top_period_);
      return true;
    case kIec104RangeChanged:
      ValueFromBool(value, changed_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessIEC104AddRange::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRangeRanges[] = {
      {kIec104RangeAddress, 0, kIec104AddressMax},
      {kIec104RangeThreshold, 0, kIec104ThresholdMax},
  };
  // The count follows the type's most objects, the changes kept follow the ring's size.
  if (id == kIec104RangeCount) {
    range = {1, static_cast<double>(Iec104Type(type_).Max)};
    return true;
  }
  if (id == kIec104RangeChgCountMax) {
    range = {1, static_cast<double>(ram_chg_max_)};
    return true;
  }
  return FindChildRange(kRangeRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessIEC104AddRange::SetChildValue(int32_t id, const TZODValue& value) {
  if (id >= kIec104RangeFirstOutput && id < kIec104RangeFirstOutput + kIec104PinsMax) {
    SetOutput(id - kIec104RangeFirstOutput + 1, ValueAsSingle(value));
    return true;
  }
  // The stores signal nothing while a tree loads: what follows a change compares the values itself.
  switch (id) {
    case kIec104RangeType: {
      const int8_t old = type_;
      StoreChildSmallClamped(*this, id, value, type_, 1, kIec104TypeMax);
      if (type_ != old) TypeChanged();
      return true;
    }
    case kIec104RangeDate: {
      int8_t wanted = static_cast<int8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 2));
      // Types above 5 have no dated variant in the table, so any date asked for them becomes 0.
      if (type_ > 5) wanted = 0;
      if (wanted != date_) {
        date_ = wanted;
        ChildChanged(id);
      }
      return true;
    }
    case kIec104RangeAddress: {
      const auto wanted =
          static_cast<uint32_t>(std::clamp<int64_t>(ValueAsLong(value), 0, kIec104AddressMax));
      if (wanted != address_) {
        address_ = wanted;
        ChildChanged(id);
        // Before the start no check is needed, as the start stage makes one itself.
        if (started_) CheckOverlap();
      }
      return true;
    }
    case kIec104RangeCount: {
      const int8_t old = count_;
      // The upper limit depends on the current type, which is why TypeChanged has to bring the
      // count down again when the type changes.
      StoreChildSmallClamped(*this, id, value, count_, 1, static_cast<int8_t>(Iec104Type(type_).Max));
      if (count_ != old) {
        ConfigurePins();
        if (started_) CheckOverlap();
      }
      return true;
    }
    case kIec104RangeThreshold:
      StoreChildSingleClamped(*this, id, value, threshold_, 0, kIec104ThresholdMax);
      return true;
    case kIec104RangeRAMChgMax:
      StoreChildLongClamped(*this, id, value, ram_chg_max_, 1, kIec104RAMChgMaxLimit);
      // The changes kept may not exceed this limit: lowering it from 1000 to 200 with a count of
      // 500 brings the count to 200. The property is set, not the field, because the ring is sized
      // from that count.
      if (chg_count_max_ > ram_chg_max_) SetChildLong(*this, kIec104RangeChgCountMax, ram_chg_max_);
      return true;
    case kIec104RangeChgCountMax: {
      const int32_t old = chg_count_max_;
      StoreChildLongClamped(*this, id, value, chg_count_max_, 1, ram_chg_max_);
      if (chg_count_max_ != old) ResizeRing();
      return true;
    }
    case kIec104RangeTopPeriod: {
      const int8_t old = top_period_;
      StoreChildSmallClamped(*this, id, value, top_period_, 0, kPeriodCodeMax);
      // A new period counts from its current boundary, so setting it does not cause a report at
      // once.
      if (top_period_ != old && top_period_ > 0) last_boundary_ = Boundary();
      return true;
    }
    case kIec104RangeChanged:
      StoreChildBoolean(*this, id, value, changed_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Brings everything that depends on the type back in line. Date and count come first because
// ConfigurePins multiplies the count: 20 objects of type 1 turned into type 10 become 1 object
// with 32 outputs. The ring is emptied last, since its records have the element size of the former
// type.
void TNodRessIEC104AddRange::TypeChanged() {
  if (type_ > 5 && date_ != 0) {
    date_ = 0;
    ChildChanged(kIec104RangeDate);
  }
  const int8_t max = static_cast<int8_t>(Iec104Type(type_).Max);
  if (count_ > max) {
    count_ = max;
    ChildChanged(kIec104RangeCount);
  }
  ConfigurePins();
  ActivationText = Iec104CommandType(type_) ? kTextI4WitnessCommand : kTextI4WitnessMonitor;
  if (started_) {
    ResetRing();
    CheckOverlap();
  }
}

// A type without an element has no objects whatever its count says, so such a range answers
// nothing and overlaps nothing.
uint32_t TNodRessIEC104AddRange::Objects() const {
  return Iec104Type(type_).Element == 0 ? 0 : static_cast<uint32_t>(count_);
}

// ---- pins

void TNodRessIEC104AddRange::ConfigurePins() {
  const TIec104Type& t = Iec104Type(type_);
  const TNodClass* cls = t.PinClass();
  const int inputs = count_ * t.InputsPer;
  const int outputs = count_ * t.OutputsPer;
  for (int n = 1; n <= kIec104PinsMax; ++n) {
    for (int side = 0; side < 2; ++side) {
      const bool input = side == 0;
      const int32_t id = (input ? kIec104RangeFirstInput : kIec104RangeFirstOutput) + n - 1;
      const bool wanted = n <= (input ? inputs : outputs);
      TNod* pin = ChildById(id);
      if (pin != nullptr && (!wanted || &pin->Class() != cls)) {
        if (auto* io = dynamic_cast<TNodPropIO*>(pin)) io->Disconnect();
        DeleteChild(pin);
        pin = nullptr;
      }
      if (!wanted || pin != nullptr) continue;
      // The stored value may come from another type and must fit before the pin exists: 3.7 left
      // by type 9 becomes 1 for type 7 and 4 for type 8.
      if (!input)
        outputs_[static_cast<size_t>(n - 1)] = NormalisedOutput(outputs_[static_cast<size_t>(n - 1)]);
      GetOrCreateIOPin(*this, id, *cls, static_cast<int16_t>(n + 2), true, false,
                       PinName(input ? "InLink" : "Output", n));
    }
  }
  bits_ = 0;
}

// A missing pin, or one of another class, reads as false here and as 0 in the two readers below.
// This lets callers run over all pin numbers whatever the type.
bool TNodRessIEC104AddRange::InputBoolean(int n) const {
  auto* pin = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kIec104RangeFirstInput + n - 1));
  return pin != nullptr && pin->GetValue();
}

int32_t TNodRessIEC104AddRange::InputInteger(int n) const {
  auto* pin = dynamic_cast<TNodPropIOInInteger*>(ChildById(kIec104RangeFirstInput + n - 1));
  return pin != nullptr ? pin->GetValue() : 0;
}

double TNodRessIEC104AddRange::InputAnalog(int n) const {
  auto* pin = dynamic_cast<TNodPropIOInAnalog*>(ChildById(kIec104RangeFirstInput + n - 1));
  return pin != nullptr ? pin->GetValue() : 0;
}

// Brings a value into the form the type can hold: 0 or 1 for types 7 and 10, a rounded and limited
// 16-bit integer for type 8 (40000 gives 32767), unchanged otherwise.
float TNodRessIEC104AddRange::NormalisedOutput(float value) const {
  if (type_ == 7 || type_ == 10) return value != 0 ? 1.0f : 0.0f;
  if (type_ == 8) return static_cast<float>(std::clamp<long>(std::lround(value), -32768, 32767));
  return value;
}

// Every write to an output passes here, from properties and commands alike. True means that the
// normalised value differs from the stored one; ApplyCommand relies on this to journal only real
// changes.
bool TNodRessIEC104AddRange::SetOutput(int n, float value) {
  if (n < 1 || n > kIec104PinsMax) return false;
  float& field = outputs_[static_cast<size_t>(n - 1)];
  const float wanted = NormalisedOutput(value);
  // Comparing the bits makes a repeated NaN count as unchanged; with != it would be signalled
  // every time.
  if (std::memcmp(&wanted, &field, sizeof wanted) == 0) return false;
  // Stored before the signal, so that whoever reacts to it reads the new value.
  field = wanted;
  ChildChanged(kIec104RangeFirstOutput + n - 1);
  return true;
}

// ---- monitor ranges: elements, significance, the change ring

void TNodRessIEC104AddRange::EncodeElement(int n, std::span<uint8_t> out) {
  // Octets that no case below writes stay zero. For types 2 to 5 that includes the last one, the
  // quality octet, which then has no flag set.
  std::fill(out.begin(), out.end(), uint8_t{0});
  switch (type_) {
    case 1:
      PutLe(out, 0, InputBoolean(n) ? 1 : 0, 1);
      break;
    case 2:
    case 6:
      // Types 2 and 6 send the collected bits whole, whichever input n is. For type 6 the low half
      // is the state and the high half the change flags, which are cleared once encoded; encoding
      // is thus not a pure read.
      PutLe(out, 0, bits_, 4);
      if (type_ == 6) bits_ &= 0xFFFF;
      break;
    case 3:
      // The low 16 bits in two's complement: -2 goes out as FE FF.
      PutLe(out, 0, static_cast<uint32_t>(InputInteger(n)) & 0xFFFF, 2);
      break;
    case 4:
      PutLe(out, 0, std::bit_cast<uint32_t>(static_cast<float>(InputAnalog(n))), 4);
      break;
    case 5:
      PutLe(out, 0, static_cast<uint32_t>(InputInteger(n)), 4);
      break;
    default:
      break;
  }
}

// Packs the elements of objects 1 to count without gaps and returns the octets written: 10 objects
// of type 4 give 50. An object that would not fit whole is left out, and a range without objects
// gives 0.
size_t TNodRessIEC104AddRange::FillCurrentValues(std::span<uint8_t> out) {
  const size_t size = ElementSize();
  size_t at = 0;
  for (uint32_t i = 1; i <= Objects() && at + size <= out.size(); ++i, at += size)
    EncodeElement(static_cast<int>(i), out.subspan(at, size));
  return at;
}

// Answers whether input n moved enough to report and, if so, makes the present value the new
// reference. Call it once per change, because a second call compares with the value just stored.
bool TNodRessIEC104AddRange::SignificantChange(int n) {
  if (type_ == 1 || type_ == 2) return true;
  if (type_ < 3 || type_ > 5 || n < 1 || n > kIec104PinsMax) return false;
  const double x = type_ == 4 ? InputAnalog(n) : static_cast<double>(InputInteger(n));
  double& last = last_reported_[static_cast<size_t>(n - 1)];
  // The threshold is a percentage of the last significant value. With 5 and a last value of 200,
  // 209 is ignored and 210 passes. Since ignored values do not move the reference, a slow drift
  // over 204 and 208 is still caught at 212. A last value or threshold of 0 lets everything
  // through.
  if (std::fabs(x - last) < std::fabs(last) * threshold_ / 100.0) return false;
  last = x;
  return true;
}

void TNodRessIEC104AddRange::InputChanged(int n) {
  // A forced report comes without a change of the input, so the bits stay as they are; otherwise
  // it would flip the change flags of type 6.
  if ((type_ == 2 || type_ == 6) && !forced_) {
    // Input 3, for example, sets or clears bit 2, and for type 6 also flips bit 18 in the upper
    // half.
    const uint32_t bit = 1u << (n - 1);
    bits_ = InputBoolean(n) ? bits_ | bit : bits_ & ~bit;
    if (type_ == 6 && n - 1 + 16 < 32) bits_ ^= 1u << (n - 1 + 16);
  }
  const bool significant = SignificantChange(n);
  // A forced report ignores both the threshold and the Changed setting, but nothing is stored
  // without a ring.
  if (((significant && changed_) || forced_) && has_ring_) PushChange(n);
}

void TNodRessIEC104AddRange::ResetRing() {
  ring_.clear();
  // The numbering goes on past the discarded records and never restarts. With first 100 and 20
  // records it becomes 120, and a reader still at 105 is moved to 120 at its next access.
  ring_first_ += ring_count_;
  ring_head_ = ring_count_ = 0;
  has_ring_ = started_ && Iec104ReportedType(type_);
  if (has_ring_) ring_.assign(RecordSize() * static_cast<size_t>(chg_count_max_), 0);
}

// Changes the capacity and keeps the newest records that fit. From 10 places with 8 records down
// to 5, the oldest 3 are lost and ring_first_ rises by 3, so the kept ones retain their numbers
// and readers their positions.
void TNodRessIEC104AddRange::ResizeRing() {
  if (!has_ring_) return;
  const size_t size = RecordSize();
  const auto capacity = static_cast<uint32_t>(chg_count_max_);
  const uint32_t keep = std::min(ring_count_, capacity);
  // Taken from the storage, because chg_count_max_ already holds the new size.
  const uint32_t old_capacity = static_cast<uint32_t>(ring_.size() / size);
  std::vector<uint8_t> packed(size * capacity, 0);
  // The newest `keep` records, oldest first.
  for (uint32_t i = 0; i < keep; ++i) {
    const uint32_t from = (ring_head_ + ring_count_ - keep + i) % old_capacity;
    std::memcpy(&packed[i * size], &ring_[from * size], size);
  }
  ring_.swap(packed);
  ring_head_ = 0;
  ring_first_ += ring_count_ - keep;
  ring_count_ = keep;
}

void TNodRessIEC104AddRange::PushChange(int n) {
  const size_t size = RecordSize();
  const auto capacity = static_cast<uint32_t>(ring_.size() / size);
  if (capacity == 0) return;
  // A full ring gives up its oldest record. Head, count and first number move together, so that
  // every remaining record keeps its number.
  if (ring_count_ >= capacity) {
    ring_head_ = (ring_head_ + 1) % capacity;
    --ring_count_;
    ++ring_first_;
  }
  const std::span<uint8_t> record(&ring_[((ring_head_ + ring_count_) % capacity) * size], size);
  // A record is the object index, the element and four octets of time. All 32 inputs of type 2
  // belong to one object, hence index 0.
  record[0] = static_cast<uint8_t>(type_ == 2 ? 0 : n - 1);
  EncodeElement(n, record.subspan(1, ElementSize()));
  // The time is taken when the change is stored, so waiting in the ring does not alter it.
  PutLe(record, 1 + ElementSize(), static_cast<uint32_t>(NowLocal()), 4);
  ++ring_count_;
}

// Finds record n by its distance from the oldest: with head 7, first 100 and capacity 10, record
// 105 lies in slot 2. The caller must make sure that n is held and the ring has storage, since an
// empty one would mean a division by zero.
void TNodRessIEC104AddRange::CopyChange(uint64_t n, TIec104Change& out) const {
  const size_t size = RecordSize();
  const auto capacity = static_cast<uint32_t>(ring_.size() / size);
  const auto slot = static_cast<uint32_t>((ring_head_ + (n - ring_first_)) % capacity);
  const std::span<const uint8_t> record(&ring_[slot * size], size);
  out.Index = record[0];
  out.Element.fill(0);
  std::copy_n(record.begin() + 1, ElementSize(), out.Element.begin());
  out.Time = GetLe(record, 1 + ElementSize(), 4);
}

// Takes the oldest record whatever the readers have seen; one that had not reached it is moved on
// by Reader.
bool TNodRessIEC104AddRange::PopChange(TIec104Change& out) {
  const auto capacity = static_cast<uint32_t>(ring_.size() / RecordSize());
  if (ring_count_ == 0 || capacity == 0) return false;
  CopyChange(ring_first_, out);
  ring_head_ = (ring_head_ + 1) % capacity;
  --ring_count_;
  ++ring_first_;
  return true;
}

TNodRessIEC104AddRange::TReader& TNodRessIEC104AddRange::Reader(uint32_t id) {
  for (TReader& r : readers_)
    if (r.Id == id) {
      // Records dropped while the buffer was full are passed over.
      r.Next = std::max(r.Next, ring_first_);
      return r;
    }
  // An unknown id is registered here, at the oldest record held, so a new reader also gets what is
  // already buffered. The returned reference is only good until readers_ changes again.
  readers_.push_back({id, ring_first_});
  return readers_.back();
}

// Also registers the reader if it is new. With first 100, 20 records and a position of 105, 15 are
// unread.
uint32_t TNodRessIEC104AddRange::UnreadChanges(uint32_t reader) {
  return static_cast<uint32_t>(ring_first_ + ring_count_ - Reader(reader).Next);
}

bool TNodRessIEC104AddRange::ReadChange(uint32_t reader, TIec104Change& out) {
  TReader& r = Reader(reader);
  if (ring_.empty() || r.Next >= ring_first_ + ring_count_) return false;
  // The position moves on before DropRead, so that the record just copied counts as read and can
  // be freed.
  CopyChange(r.Next++, out);
  DropRead();
  return true;
}

void TNodRessIEC104AddRange::DropReader(uint32_t reader) {
  std::erase_if(readers_, [reader](const TReader& r) { return r.Id == reader; });
  // The reader that leaves may have been the slowest, so records kept only for it are freed now.
  DropRead();
}

void TNodRessIEC104AddRange::DropRead() {
  // Without readers nothing is freed: the records wait for the next one, up to the ring's
  // capacity.
  if (readers_.empty() || ring_.empty()) return;
  // The slowest reader decides: with positions 105 and 112 and first 100, five records go.
  uint64_t read = readers_.front().Next;
  for (const TReader& r : readers_) read = std::min(read, r.Next);
  const auto capacity = static_cast<uint32_t>(ring_.size() / RecordSize());
  while (ring_count_ > 0 && ring_first_ < read) {
    ring_head_ = (ring_head_ + 1) % capacity;
    --ring_count_;
    ++ring_first_;
  }
}

int32_t TNodRessIEC104AddRange::Boundary() const {
  const int32_t period = PeriodSeconds(top_period_);
  const int32_t now = NowUtc();
  // Start of the running period in UTC: with 900 seconds, 10000 gives 9900. The value changes only
  // when a new period begins.
  return period > 0 ? now - now % period : now;
}

void TNodRessIEC104AddRange::ForcedReport() {
  forced_ = true;
  for (int32_t id = kIec104RangeFirstInput; id < kIec104RangeFirstInput + kIec104PinsMax; ++id) {
    // ConfigurePins leaves no gaps, so the first missing pin ends the inputs.
    if (ChildById(id) == nullptr) break;
    InputChanged(id - kIec104RangeFirstInput + 1);
  }
  // Left set, it would make later changes bypass the threshold and stop the bits of types 2 and 6
  // from following their inputs.
  forced_ = false;
}

void TNodRessIEC104AddRange::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  // Only the range's own children matter here, since ids have a meaning only under their parent.
  if (node == nullptr || node->Parent() != this) return;
  const int32_t id = node->Id();
  if (started_ && id >= kIec104RangeFirstInput && id < kIec104RangeFirstInput + kIec104PinsMax)
    InputChanged(id - kIec104RangeFirstInput + 1);
}

void TNodRessIEC104AddRange::Process() {
  TNodRess::Process();
  if (top_period_ > 0) {
    // A clock set back starts counting from its new boundary instead of waiting for the old one.
    const int32_t boundary = Boundary();
    if (boundary != last_boundary_) {
      const bool later = boundary > last_boundary_;
      last_boundary_ = boundary;
      if (later) ForcedReport();
    }
  }
  // The state is on while the ring is full, that is when the next change would push out the oldest
  // record.
  if (Iec104ReportedType(type_)) SetRawState(ring_count_ >= static_cast<uint32_t>(chg_count_max_));
}

bool TNodRessIEC104AddRange::InGroup(int group) const {
  // Group 0 stands for no particular group and takes in every range.
  return group == 0 || AttribSetHas(GetGroupSet(), static_cast<int16_t>(group));
}

// Recomputes the flag of every range of the site, not just this one, because moving one range can
// create or end an overlap for others.
void TNodRessIEC104AddRange::CheckOverlap() {
  TNod* site = Parent();
  if (site == nullptr) return;
  for (TNod* a = site->FirstChild(); a != nullptr; a = a->NextSibling()) {
    if (!IsIec104Range(a)) continue;
    auto* range = static_cast<TNodRessIEC104AddRange*>(a);
    bool overlap = false;
    for (TNod* b = site->FirstChild(); b != nullptr && !overlap; b = b->NextSibling()) {
      if (b == a || !IsIec104Range(b)) continue;
      auto* other = static_cast<TNodRessIEC104AddRange*>(b);
      if (other->Objects() == 0 || range->Objects() == 0) continue;
      // Ends are exclusive: a range of 10 objects at 100 overlaps one starting at 109 but not one
      // at 110.
      overlap = other->address_ < range->address_ + range->Objects() &&
                range->address_ < other->address_ + other->Objects();
    }
    range->overlap_ = overlap;
  }
}

// ---- command ranges

void TNodRessIEC104AddRange::ApplyCommand(uint32_t address, std::span<const uint8_t> element) {
  if (!Contains(address) || element.size() < ElementSize()) return;
  const int i = static_cast<int>(address - address_) + 1;
  bool changed = false;
  std::string value;
  switch (type_) {
    case 7: {
      // Bits 2 to 6 hold the qualifier, and only 0 (no additional definition) and 3 (persistent
      // output) are carried out. 0x0D has qualifier 3 and switches on; 0x05 has 1, a short pulse,
      // and changes nothing.
      const uint8_t qu = (element[0] >> 2) & 0x1F;
      if (qu != 0 && qu != 3) return;
      changed = SetOutput(i, static_cast<float>(element[0] & 1));
      value = BoolToStr((element[0] & 1) != 0);
      break;
    }
    case 8: {
      const auto v = static_cast<int16_t>(GetLe(element, 0, 2));
      changed = SetOutput(i, v);
      value = IntToStr(v);
      break;
    }
    case 9: {
      const float v = std::bit_cast<float>(GetLe(element, 0, 4));
      changed = SetOutput(i, v);
      value = FloatToStr(v);
      break;
    }
    case 10: {
      const uint32_t bits = GetLe(element, 0, 4);
      // SetOutput stands before the || so that it runs for every bit; the other way round, the
      // first change would keep the remaining outputs from being written.
      for (int n = 1; n <= kIec104PinsMax; ++n) changed = SetOutput(n, (bits >> (n - 1)) & 1) || changed;
      value = IntToBinary(bits, 32);
      break;
    }
    default:
      return;
  }
  // A command that repeats the present value leaves no journal event and does not replace the last
  // command shown.
  if (!changed) return;
  last_command_ = IntToStr(static_cast<int32_t>(address)) + " = " + value;
  WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, GetStatusText());
}

std::string TNodRessIEC104AddRange::GetStateText() {
  if (Iec104ReportedType(type_)) {
    std::string text = GetText(kTextI4ChangesInMemory) + ": " + IntToStr(static_cast<int32_t>(ring_count_));
    // The size covers the records held, not the storage reserved for the whole ring.
    if (ring_count_ > 0) text += " (" + SizeBytesText(static_cast<int64_t>(ring_count_) * RecordSize()) + ")";
    return text;
  }
  if (Iec104CommandType(type_))
    return last_command_.empty() ? GetText(kTextI4Waiting)
                                 : GetText(kTextI4LastAddress) + ": " + last_command_;
  return TNodRess::GetStateText();
}
