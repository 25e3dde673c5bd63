/*
 * Keeps a heating zone's values in step with the records exchanged with a remote unit. An incoming
 * item goes to ApplyItem, which finds its row in the concrete kind's table and hands the value to
 * StoreField to be clamped, rounded and notified. AppendValue builds the outgoing record from the
 * kind's command table. The shared class asks the virtual Items, Commands, FieldKind and
 * FieldRange for what differs between kinds, so a new child needs matching entries in all of them.
 * Reported values live in fields_ at child id minus 41, but the four shared commands live in their
 * input pins, where NodeChanged keeps them in range.
 */
#include "services/data_center/zone_reflections.h"

#include <algorithm>
#include <cmath>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/pins.h"
#include "resources/point_codes.h"

// Only the two kinds below can be instantiated, because the shared class leaves Items and Commands
// pure virtual.
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_ZoneDT, TNodRessPTS, NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0),
                      nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_ZoneDTFP, TNodRessPTS_ZoneDT,
                      NodInfoSystemOnly(kKindBoolean, 707, kIconRess, 992714));
ORVO_NOD_CLASS_DEFINE(TNodRessPTS_ZoneDTTOR, TNodRessPTS_ZoneDT,
                      NodInfoSystemOnly(kKindBoolean, 710, kIconRess, 992714));

namespace {

// "Confort|Réduit|Hors-Gel|Arrêt|Confort-1|Confort-2" in the program's code page.
constexpr const char* kZoneFPModesDefault =
    "Confort|R\xe9"
    "duit|Hors-Gel|Arr\xea"
    "t|Confort-1|Confort-2";

// Indexed by child id minus 41, so the order must follow ids 41 to 54: _SetPoint is entry 7 for id
// 48.
constexpr const char* kZoneNames[] = {"_ConfortSP",    "_ConfortSPDate", "_ReducedSP",    "_ReducedSPDate",
                                      "_ShiftCoef",    "_ShiftCoefDate", "_TAmb",         "_SetPoint",
                                      "_EcoSP",        "_EcoSPDate",     "_ConfortSPCmd", "_ReducedSPCmd",
                                      "_ShiftCoefCmd", "_EcoSPCmd"};
// Indexed by child id minus 55. GetChildName reads it from id 56 on, but _BackValue has to stay as
// entry 0 to keep the others aligned.
constexpr const char* kZoneTorNames[] = {"_BackValue", "_Hyst",         "_HystDate",    "_HystCmd",
                                         "_HystMode",  "_HystModeDate", "_HystModeCmd", "_Cycle",
                                         "_CycleDate", "_CycleCmd",     "_InvDO",       "_InvDOInv"};

// Rows such as {8, 51, 0} pass only the unit and attribute to a command pin. The value received in
// that item is not stored, so it can't overwrite the set-point waiting to be sent.
constexpr TZoneItem kZoneFPItems[] = {{6, 41, 41},  {7, 42, 42},  {8, 51, 0},   {9, 43, 43},  {10, 44, 44},
                                      {11, 52, 0},  {12, 45, 45}, {13, 46, 46}, {14, 53, 0},  {15, 47, 47},
                                      {16, 48, 48}, {17, 55, 55}, {18, 49, 49}, {19, 50, 50}, {20, 54, 0}};
// Here items 17 to 19 carry the economy set-point, which the pilot-wire table has at 18 to 20, so
// the two tables can't be merged. Rows with pin 0 only store a value.
constexpr TZoneItem kZoneTorItems[] = {{6, 41, 41},  {7, 42, 42},  {8, 51, 0},   {9, 43, 43}, {10, 44, 44},
                                       {11, 52, 0},  {12, 45, 45}, {13, 46, 46}, {14, 53, 0}, {15, 47, 47},
                                       {16, 48, 48}, {17, 49, 49}, {18, 50, 50}, {19, 54, 0}, {20, 0, 56},
                                       {21, 58, 0},  {22, 0, 59},  {23, 61, 0},  {24, 0, 62}, {25, 64, 0},
                                       {26, 0, 65},  {27, 66, 0},  {28, 55, 55}};
// AppendValue walks this table forwards only, so the item numbers must rise.
constexpr TZoneItem kZoneFPCommands[] = {{8, 0, 51}, {11, 0, 52}, {14, 0, 53}, {20, 0, 54}};
// The last row has child 0: it sends an empty item 28, so the record still reaches that item
// although nothing is commanded there.
constexpr TZoneItem kZoneTorCommands[] = {{8, 0, 51},  {11, 0, 52}, {14, 0, 53}, {19, 0, 54}, {21, 0, 58},
                                          {23, 0, 61}, {25, 0, 64}, {27, 0, 66}, {28, 0, 0}};

// Accepts a decimal comma as well as a point, so "20,5" gives 20.5. An infinite or NaN result
// becomes 0, because a NaN in the table would differ from itself and make StoreField notify on
// every call.
double ZoneWireNumber(std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), ',', '.');
  const double x = StrToFloat(t);
  return std::isfinite(x) ? x : 0;
}

}  // namespace

// ---- shared part

void TNodRessPTS_ZoneDT::HandleStage(uint8_t stage) {
  // The parent handles the stage first, since the pins are added to the node it sets up. Later
  // stages create nothing here.
  TNodRessPTS::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (int32_t id = kZoneConfortSP; id <= kZoneEcoSPDate; ++id) {
    const bool time = FieldKind(id) == 't';
    // The position is the id minus 36, so ids 41 to 54 take 5 to 18 and the derived kinds continue
    // at 19.
    GetOrCreateIOPin(*this, id, time ? ClassTNodPropIOOutVirtualString : ClassTNodPropIOOutVirtualAnalog,
                     static_cast<int16_t>(id - 36), true, false, kZoneNames[id - 41]);
  }
  // In the order of the command ids: comfort 21, reduced 19, shift coefficient 1, economy 17. Each
  // lies inside its FieldRange, so NodeChanged leaves it alone.
  const double defaults[] = {21, 19, 1, 17};
  for (int32_t id = kZoneConfortSPCmd; id <= kZoneEcoSPCmd; ++id) {
    GetOrCreateIOPin(*this, id, ClassTNodPropIOInAnalog, static_cast<int16_t>(id - 36), true, false,
                     kZoneNames[id - 41]);
    SetChildDouble(*this, id, defaults[id - kZoneConfortSPCmd]);
  }
}

std::string TNodRessPTS_ZoneDT::GetChildName(int32_t id) const {
  return TNodRessPTS::GetChildName(id);
}

// Dates are picked out first, and what remains of 41 to 54 is analog. A 0 makes the value
// accessors fall back to the parent class.
char TNodRessPTS_ZoneDT::FieldKind(int32_t id) const {
  switch (id) {
    case kZoneConfortSPDate:
    case kZoneReducedSPDate:
    case kZoneShiftCoefDate:
    case kZoneEcoSPDate:
      return 't';
    default:
      return id >= kZoneConfortSP && id <= kZoneEcoSPCmd ? 'a' : 0;
  }
}

// Only the commands have bounds here. Reported set-points are stored as the unit sends them, even
// outside 13 to 28.
bool TNodRessPTS_ZoneDT::FieldRange(int32_t id, double& lo, double& hi) const {
  if (id == kZoneConfortSPCmd || id == kZoneReducedSPCmd || id == kZoneEcoSPCmd) {
    lo = 13, hi = 28;
    return true;
  }
  if (id == kZoneShiftCoefCmd) {
    lo = 0.1, hi = 3;
    return true;
  }
  return false;
}

void TNodRessPTS_ZoneDT::StoreField(int32_t id, double x) {
  if (id < 41 || id > kZoneLastId) return;
  double lo = 0, hi = 0;
  // Clamping comes before rounding and comparing, so a value that ends up equal to the stored one
  // raises no notification. With 20.0 stored, a reported 19.96 rounds to 20.0 and stops at the
  // comparison. The table starts at zero, so a first report of 0 is silent too.
  if (FieldRange(id, lo, hi)) x = std::clamp(x, lo, hi);
  if (FieldKind(id) == 'a') x = RoundTo(x, 1);
  if (fields_[id - 41] == x) return;
  fields_[id - 41] = x;
  ChildChanged(id);
}

bool TNodRessPTS_ZoneDT::GetChildValue(int32_t id, TZODValue& value) {
  const char kind = FieldKind(id);
  // The shared commands are real input pins that hold their own value, so their slots in fields_
  // are not used and the parent answers for them.
  if (kind == 0 || (id >= kZoneConfortSPCmd && id <= kZoneEcoSPCmd))
    return TNodRessPTS::GetChildValue(id, value);
  const double x = Field(id);
  switch (kind) {
    case 't':
      ValueFromStr(value, TimeToShortText(static_cast<int32_t>(x)));
      break;
    case 'b':
      ValueFromBool(value, x != 0);
      break;
    case 'i':
      ValueFromLong(value, static_cast<int32_t>(x));
      break;
    default:
      ValueFromDouble(value, x);
      break;
  }
  return true;
}

bool TNodRessPTS_ZoneDT::SetChildValue(int32_t id, const TZODValue& value) {
  const char kind = FieldKind(id);
  // Text children have no number to store, so a kind that has them must handle them before calling
  // this method, as the pilot-wire zone does.
  if (kind == 0 || kind == 's' || (id >= kZoneConfortSPCmd && id <= kZoneEcoSPCmd))
    return TNodRessPTS::SetChildValue(id, value);
  if (kind == 't')
    StoreField(id, ShortTextToTime(ValueAsStr(value)));
  else if (kind == 'b')
    StoreField(id, ValueAsBool(value) ? 1 : 0);
  else
    StoreField(id, ValueAsDouble(value));
  return true;
}

void TNodRessPTS_ZoneDT::NodeChanged(TNod* node) {
  TNodRessPTS::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() < kZoneConfortSPCmd ||
      node->Id() > kZoneEcoSPCmd)
    return;
  // A set-point to send outside its range is brought back to the nearest bound.
  double lo = 0, hi = 0;
  const double x = GetChildDouble(*this, node->Id());
  // Writing the pin may bring the change back here, but the clamped value then lies within the
  // bounds and the second pass writes nothing. A comfort command of 35 becomes 28.
  if (FieldRange(node->Id(), lo, hi) && (x < lo || x > hi))
    SetChildDouble(*this, node->Id(), std::clamp(x, lo, hi));
}

// Unit and value are applied independently, so an item without a value can still update its pin's
// attributes. For item 6 with "20,5", pin 41 takes the attributes and child 41 stores 20.5. The
// result says whether the item belongs to this kind, not whether something changed.
bool TNodRessPTS_ZoneDT::ApplyItem(int n, const TPtsItem& item) {
  size_t count = 0;
  const TZoneItem* items = Items(count);
  for (size_t i = 0; i < count; ++i) {
    if (items[i].Item != n) continue;
    if (items[i].Pin != 0) ApplyItemAttributes(item, items[i].Pin);
    if (items[i].Value != 0 && item.Value) {
      const char kind = FieldKind(items[i].Value);
      StoreField(items[i].Value, kind == 't'   ? ShortTextToTime(*item.Value)
                                 : kind == 'b' ? (StrToBool(*item.Value) ? 1 : 0)
                                               : ZoneWireNumber(*item.Value));
    }
    return true;
  }
  return false;
}

bool TNodRessPTS_ZoneDT::AppendValue(std::string& data, int32_t& time) {
  time = 0;
  size_t count = 0;
  const TZoneItem* commands = Commands(count);
  // Zone items start at 6, and each number missing from the command table is sent as an empty
  // field to keep the positions right. For the pilot-wire zone, 6 and 7 are empty, 8 holds the
  // comfort command, 9 and 10 are empty, and 11 holds the reduced one.
  int item = 6;
  for (size_t i = 0; i < count; ++i) {
    for (; item < commands[i].Item; ++item) AppendRecordEmpty(data);
    const int32_t id = commands[i].Value;
    const char kind = FieldKind(id);
    if (id == 0) {
      AppendRecordEmpty(data);
    } else if (id >= kZoneConfortSPCmd && id <= kZoneEcoSPCmd) {
      // Shared commands are read from their pins with one decimal and a point, whereas the on/off
      // zone's own commands below come from fields_.
      AppendRecordField(data, FloatToTextSep(GetChildDouble(*this, id), 1, '.', false));
    } else if (kind == 'b') {
      AppendRecordField(data, Field(id) != 0 ? "1" : "0");
    } else {
      AppendRecordField(data, IntToStr(static_cast<int32_t>(Field(id))));
    }
    item = commands[i].Item + 1;
  }
  return true;
}

std::string TNodRessPTS_ZoneDT::ValueText() {
  // The literal is split because C is a hexadecimal digit: written together, the escape would
  // swallow it.
  return FloatToStrDec(Field(kZoneTAmb), 1) +
         "\xb0"
         "C";
}

void TNodRessPTS_ZoneDT::UpdateStatus() {
  TNodRessPTS::UpdateStatus();
  // The command pins are shown only while the point can be commanded.
  for (int32_t id = kZoneConfortSPCmd; id <= kZoneEcoSPCmd; ++id) ShowIOPin(*this, id, Commandable());
}

// ---- pilot-wire zone

void TNodRessPTS_ZoneDTFP::HandleStage(uint8_t stage) {
  TNodRessPTS_ZoneDT::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  SetInfoWord(kPointPilotWireZone);
  // The six default names match the mode range 0 to 5.
  mode_text_ = kZoneFPModesDefault;
  GetOrCreateIOPin(*this, kZoneFPMode, ClassTNodPropIOOutVirtualInteger, 19, true, false, "_FPMode");
  GetOrCreateIOPin(*this, kZoneFPModeStatus, ClassTNodPropIOOutVirtualString, 20, true, false,
                   "_FPModeStatus");
  DeclareProperty(kZoneFPModeText, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodRessPTS_ZoneDTFP::GetChildName(int32_t id) const {
  return id == kZoneFPModeText ? std::string("_FPMode_Text") : TNodRessPTS_ZoneDT::GetChildName(id);
}

// Ids 55 and up mean different things in the two kinds: 56 is a text here but the integer
// hysteresis in the on/off zone. Each kind therefore has to settle them before asking the shared
// class.
char TNodRessPTS_ZoneDTFP::FieldKind(int32_t id) const {
  if (id == kZoneFPMode) return 'i';
  if (id == kZoneFPModeStatus || id == kZoneFPModeText) return 's';
  return TNodRessPTS_ZoneDT::FieldKind(id);
}

bool TNodRessPTS_ZoneDTFP::FieldRange(int32_t id, double& lo, double& hi) const {
  if (id == kZoneFPMode) {
    lo = 0, hi = 5;
    return true;
  }
  return TNodRessPTS_ZoneDT::FieldRange(id, lo, hi);
}

std::string TNodRessPTS_ZoneDTFP::ModeName() const {
  // Modes count from 0 and fields from 1, so mode 0 gives the first name, "Confort" by default.
  return GetField(mode_text_, static_cast<int>(Field(kZoneFPMode)) + 1, '|');
}

bool TNodRessPTS_ZoneDTFP::GetChildValue(int32_t id, TZODValue& value) {
  // The status is worked out from the mode and the name list on each read, and nothing is stored
  // for it.
  if (id == kZoneFPModeStatus) {
    ValueFromStr(value, ModeName());
    return true;
  }
  if (id == kZoneFPModeText) {
    ValueFromStr(value, mode_text_);
    return true;
  }
  return TNodRessPTS_ZoneDT::GetChildValue(id, value);
}

bool TNodRessPTS_ZoneDTFP::SetChildValue(int32_t id, const TZODValue& value) {
  // A write to the derived status is accepted and ignored.
  if (id == kZoneFPModeStatus) return true;
  if (id == kZoneFPModeText) {
    // New names can change the status text while the mode stays the same, hence the extra
    // notification.
    if (UpdateTruncatedField(*this, id, ValueAsStr(value), mode_text_, 255)) ChildChanged(kZoneFPModeStatus);
    return true;
  }
  const bool mode = id == kZoneFPMode;
  // Comparing after the write takes clamping into account: at mode 5, writing 9 gives 5 again and
  // the status is not notified.
  const double before = Field(kZoneFPMode);
  const bool result = TNodRessPTS_ZoneDT::SetChildValue(id, value);
  if (mode && Field(kZoneFPMode) != before) ChildChanged(kZoneFPModeStatus);
  return result;
}

std::string TNodRessPTS_ZoneDTFP::ValueText() {
  std::string text = TNodRessPTS_ZoneDT::ValueText();
  if (!mode_text_.empty()) text += " (" + ModeName() + ")";
  return text;
}

const TZoneItem* TNodRessPTS_ZoneDTFP::Items(size_t& count) const {
  count = std::size(kZoneFPItems);
  return kZoneFPItems;
}

const TZoneItem* TNodRessPTS_ZoneDTFP::Commands(size_t& count) const {
  count = std::size(kZoneFPCommands);
  return kZoneFPCommands;
}

// ---- on/off zone

void TNodRessPTS_ZoneDTTOR::HandleStage(uint8_t stage) {
  TNodRessPTS_ZoneDT::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  SetInfoWord(kPointOnOffZone);
  GetOrCreateIOPin(*this, kZoneBackValue, ClassTNodPropIOOutVirtualDigital, 19, true, false, "_BackValue");
  // Ids 56 to 66 become declared properties instead of pins, typed by FieldKind. Their values stay
  // in fields_.
  for (int32_t id = kZoneHyst; id <= kZoneInvDOInv; ++id) {
    const char kind = FieldKind(id);
    DeclareProperty(id,
                    kind == 't'   ? ClassTNodPropVirtualString
                    : kind == 'b' ? ClassTNodPropVirtualBoolean
                                  : ClassTNodPropVirtualLong,
                    kNodDeclared, 0);
  }
  // Written straight into the table, so creation raises no change notification. StoreField's
  // clamping is bypassed as well, so these defaults must lie within FieldRange (1 to 10 and 10 to
  // 3600).
  fields_[kZoneHystCmd - 41] = 2;
  fields_[kZoneCycleCmd - 41] = 60;
}

std::string TNodRessPTS_ZoneDTTOR::GetChildName(int32_t id) const {
  if (id >= kZoneHyst && id <= kZoneInvDOInv) return kZoneTorNames[id - kZoneBackValue];
  return TNodRessPTS_ZoneDT::GetChildName(id);
}

char TNodRessPTS_ZoneDTTOR::FieldKind(int32_t id) const {
  switch (id) {
    case kZoneBackValue:
    case kZoneInvDO:
    case kZoneInvDOInv:
      return 'b';
    case kZoneHystDate:
    case kZoneHystModeDate:
    case kZoneCycleDate:
      return 't';
    case kZoneHyst:
    case kZoneHystCmd:
    case kZoneHystMode:
    case kZoneHystModeCmd:
    case kZoneCycle:
    case kZoneCycleCmd:
      return 'i';
    default:
      return TNodRessPTS_ZoneDT::FieldKind(id);
  }
}

// The bounds cover the reported value as well as the command, unlike the shared set-points: a
// reported cycle of 5 is stored as 10.
bool TNodRessPTS_ZoneDTTOR::FieldRange(int32_t id, double& lo, double& hi) const {
  switch (id) {
    case kZoneHyst:
    case kZoneHystCmd:
      lo = 1, hi = 10;
      return true;
    case kZoneHystMode:
    case kZoneHystModeCmd:
      lo = 0, hi = 3;
      return true;
    case kZoneCycle:
    case kZoneCycleCmd:
      lo = 10, hi = 3600;
      return true;
    default:
      return TNodRessPTS_ZoneDT::FieldRange(id, lo, hi);
  }
}

const TZoneItem* TNodRessPTS_ZoneDTTOR::Items(size_t& count) const {
  count = std::size(kZoneTorItems);
  return kZoneTorItems;
}

const TZoneItem* TNodRessPTS_ZoneDTTOR::Commands(size_t& count) const {
  count = std::size(kZoneTorCommands);
  return kZoneTorCommands;
}
