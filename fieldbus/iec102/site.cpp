/*
 * Keeps the readings of one electricity meter and offers them as output pins of a tree node. The
 * text profil_ decides everything: character i tells whether value i is chosen, so both pin
 * creation and the storing of readings consult it through Chosen. A reading enters through
 * StoreValue, is narrowed to its storage width, kept in values_ and signalled only when it
 * differs; GetChildValue later serves it from there. Settings travel the other way through
 * SetChildValue, which clamps them, and a new choice text rebuilds the pins at once.
 */
#include "fieldbus/iec102/site.h"

#include <algorithm>
#include <cmath>

#include "fieldbus/iec102/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIESiteIEC102, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdIec102Site, kIconRess, kTextIec102Site));

// The row index ties several things together: child id kIec102FirstPin + index, character index of
// ProfilChoice and slot of values_. CosPhi is row 19, so its id is 52 + 19 = 71. Moving a row
// would make existing choice texts select other values; a new row also needs kIec102Values raised.
// Position leaves gaps, such as 8 and 13, where the group changes.
const TIec102Value Iec102Values[kIec102Values] = {
    {"kWh_Total_c", kIec102Int32, kTextIec102Caption0 + 0, 0, 6},
    {"kWh_Total_i", kIec102Int32, kTextIec102Caption0 + 1, 0, 7},
    {"kvarh_TotalQ1", kIec102Int32, kTextIec102Caption0 + 2, 1, 9},
    {"kvarh_TotalQ2", kIec102Int32, kTextIec102Caption0 + 3, 1, 10},
    {"kvarh_TotalQ3", kIec102Int32, kTextIec102Caption0 + 4, 1, 11},
    {"kvarh_TotalQ4", kIec102Int32, kTextIec102Caption0 + 5, 1, 12},
    {"W_Sense", kIec102Int8, kTextIec102Caption0 + 6, 2, 14},
    {"kW_Total", kIec102Int32, kTextIec102Caption0 + 7, 2, 15},
    {"var_Sense", kIec102Int8, kTextIec102Caption0 + 8, 2, 17},
    {"kvar_Total", kIec102Int32, kTextIec102Caption0 + 9, 2, 18},
    {"V_L1", kIec102Double, kTextIec102Caption0 + 10, 3, 20},
    {"V_L2", kIec102Double, kTextIec102Caption0 + 11, 3, 21},
    {"V_L3", kIec102Double, kTextIec102Caption0 + 12, 3, 22},
    {"A_L1", kIec102Double, kTextIec102Caption0 + 13, 4, 24},
    {"A_L2", kIec102Double, kTextIec102Caption0 + 14, 4, 25},
    {"A_L3", kIec102Double, kTextIec102Caption0 + 15, 4, 26},
    {"CosPhi_L1", kIec102Double, kTextIec102Caption0 + 16, 5, 28},
    {"CosPhi_L2", kIec102Double, kTextIec102Caption0 + 17, 5, 29},
    {"CosPhi_L3", kIec102Double, kTextIec102Caption0 + 18, 5, 30},
    {"CosPhi", kIec102Double, kTextIec102Caption0 + 19, 5, 31},
    {"Tarif_C1", kIec102Int16, kTextIec102Caption0 + 20, 6, 33},
    {"Tarif_C2", kIec102Int16, kTextIec102Caption0 + 21, 6, 34},
    {"Tarif_C3", kIec102Int16, kTextIec102Caption0 + 22, 6, 35},
    {"V_L1_OK", kIec102Bool, kTextIec102Caption0 + 23, 7, 37},
    {"V_L2_OK", kIec102Bool, kTextIec102Caption0 + 24, 7, 38},
    {"V_L3_OK", kIec102Bool, kTextIec102Caption0 + 25, 7, 39},
    {"CriticalAlarm", kIec102Bool, kTextIec102Caption0 + 26, 8, 41},
    {"Alarm", kIec102Bool, kTextIec102Caption0 + 27, 8, 42},
};

namespace {

// The three integer widths share one pin class through the default case; their differing ranges
// are enforced by InWidth, not by the pin.
const TNodClass& PinClass(TIec102Storage s) {
  switch (s) {
    case kIec102Bool:
      return ClassTNodPropIOOutVirtualDigital;
    case kIec102Double:
      return ClassTNodPropIOOutVirtualAnalog;
    default:
      return ClassTNodPropIOOutVirtualInteger;
  }
}

// The value in the width it is kept in.
double InWidth(TIec102Storage s, double v) {
  // Must come before the casts: clamp lets NaN through, and converting NaN to an integer is
  // undefined. It also keeps NaN out of values_, where it would never compare equal and would
  // signal a change on every store.
  if (!std::isfinite(v)) v = 0;
  switch (s) {
    case kIec102Int32:
      return static_cast<double>(static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
    case kIec102Int8:
      // Both narrow widths are unsigned, and the cast drops the fraction after clamping: 300
      // becomes 255, -5 becomes 0 and 12.7 becomes 12.
      return static_cast<double>(static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)));
    case kIec102Int16:
      return static_cast<double>(static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0)));
    case kIec102Bool:
      return v != 0 ? 1 : 0;
    default:
      return v;
  }
}

}  // namespace

TNodRessIESiteIEC102* Iec102SiteOf(TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessIESiteIEC102)
             ? static_cast<TNodRessIESiteIEC102*>(node)
             : nullptr;
}

void TNodRessIESiteIEC102::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  // Declarations and pins belong to the create stage alone; other stages get just the base
  // handling.
  if (stage != kNodStageCreate) return;
  DeclareProperty(kIec102AdrLink, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kIec102Address, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kIec102Code, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kIec102CycleRd, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kIec102ProfilChoice, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kIec102BatLoad, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
  ShowIOPin(*this, kRessFault, false);
  ShowIOPin(*this, kRessSynchro, false);
  ConfigureIOPin(*this, kIESiteConnected, false, true, 44);
  ConfigureIOPin(*this, kIESiteDateExchange, false, true, 45);
  ConfigureIOPin(*this, kIESiteCountExchange, false, true, 46);
  // Runs with the choice text as it stands at creation. The initial text is all '1', so a new site
  // gets a pin for each of the 28 values.
  RebuildPins();
}

std::string TNodRessIESiteIEC102::GetChildName(int32_t id) const {
  switch (id) {
    case kIec102AdrLink:
      return "AdrLink";
    case kIec102Address:
      return "Address";
    case kIec102Code:
      return "Code";
    case kIec102CycleRd:
      return "CycleRd";
    case kIec102ProfilChoice:
      return "ProfilChoice";
    case kIec102BatLoad:
      return "BatLoad";
    default:
      // Ids 52 to 79 take their names from the table, the same names by which RebuildPins and
      // SetValuePin look pins up.
      if (id >= kIec102FirstPin && id < kIec102FirstPin + kIec102Values)
        return Iec102Values[id - kIec102FirstPin].Pin;
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIESiteIEC102::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kIec102AdrLink:
      ValueFromLong(value, adr_link_);
      return true;
    case kIec102Address:
      ValueFromLong(value, address_);
      return true;
    case kIec102Code:
      ValueFromDouble(value, code_);
      return true;
    case kIec102CycleRd:
      ValueFromLong(value, cycle_rd_);
      return true;
    case kIec102ProfilChoice:
      ValueFromStr(value, profil_);
      return true;
    case kIec102BatLoad:
      ValueFromSmall(value, static_cast<int8_t>(bat_load_));
      return true;
    default:
      break;
  }
  if (id >= kIec102FirstPin && id < kIec102FirstPin + kIec102Values) {
    const int i = id - kIec102FirstPin;
    switch (Iec102Values[i].Storage) {
      case kIec102Bool:
        ValueFromBool(value, values_[i] != 0);
        break;
      case kIec102Double:
        ValueFromDouble(value, values_[i]);
        break;
      default:
        // The cast cannot overflow, because StoreValue has already brought integer values into a
        // range that fits 32 bits.
        ValueFromLong(value, static_cast<int32_t>(values_[i]));
        break;
    }
    return true;
  }
  return TNodRessIESite::GetChildValue(id, value);
}

bool TNodRessIESiteIEC102::GetChildRange(int32_t id, TChildRange& range) const {
  // These limits repeat the clamps in SetChildValue, so change both together. An id without a row
  // here falls through to the base class.
  static constexpr TChildRangeRow kRanges[] = {
      {kIec102AdrLink, 0, kIec102AddressMax},
      {kIec102Address, 0, kIec102AddressMax},
      {kIec102CycleRd, 0, kIec102CycleMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessIESite::GetChildRange(id, range);
}

bool TNodRessIESiteIEC102::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kIec102AdrLink:
      StoreChildLongClamped(*this, id, value, adr_link_, 0, kIec102AddressMax);
      return true;
    case kIec102Address:
      StoreChildLongClamped(*this, id, value, address_, 0, kIec102AddressMax);
      return true;
    case kIec102Code: {
      // A whole number 0..4294967295: clamped, then its fraction dropped.
      double code = code_;
      StoreChildDoubleClamped(*this, id, value, code, 0, kIec102CodeMax);
      // Works on a local copy so that code_ receives only a finite whole number, which Code() can
      // convert to uint32_t: 1234.9 is kept as 1234.
      code_ = std::floor(std::isfinite(code) ? code : 0);
      return true;
    }
    case kIec102CycleRd:
      StoreChildLongClamped(*this, id, value, cycle_rd_, 0, kIec102CycleMax);
      return true;
    case kIec102ProfilChoice:
      StoreChildString(*this, id, value, profil_, kIec102ProfilMax);
      // Pins follow the text, so they are rebuilt after it is stored; before that, Chosen would
      // still answer from the old choice.
      RebuildPins();
      return true;
    case kIec102BatLoad: {
      int16_t load = bat_load_;
      StoreChildShortClamped(*this, id, value, load, 0, 255);
      bat_load_ = load;
      return true;
    }
    default:
      break;
  }
  // Reports the write as handled without touching values_, so readings change only through
  // StoreValue and the base class is not asked about these ids.
  if (id >= kIec102FirstPin && id < kIec102FirstPin + kIec102Values) return true;  // read-only values
  return TNodRessIESite::SetChildValue(id, value);
}

void TNodRessIESiteIEC102::Process() {
  TNodRessIESite::Process();
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kIESiteConnexion));
  // A site without a connection alias, or whose alias has an empty path, cannot stay connected.
  // The cast gives null both for a missing child and for one of another class.
  if (Connected() && (alias == nullptr || alias->GetPath().empty())) MarkDisconnected(*this);
}

void TNodRessIESiteIEC102::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
  record.CategoryText = kTextIec102SmartMeter;
}

// A text shorter than the index counts as not chosen, as does any character other than '1'. With
// "101", values 0 and 2 are chosen and value 3 onwards are not.
bool TNodRessIESiteIEC102::Chosen(int index) const {
  return index >= 0 && static_cast<size_t>(index) < profil_.size() &&
         profil_[static_cast<size_t>(index)] == '1';
}

void TNodRessIESiteIEC102::StoreValue(int index, double value) {
  // Both tests are needed: the choice text may hold up to 63 characters, so Chosen can accept an
  // index beyond the 28 slots of values_. A value not chosen is dropped and its slot keeps the
  // former reading.
  if (!Chosen(index) || index >= kIec102Values) return;
  const double v = InWidth(Iec102Values[index].Storage, value);
  // Compares after narrowing, so a change lost in the width is not signalled: an integer going
  // from 12.2 to 12.7 stays 12.
  if (v == values_[index]) return;
  values_[index] = v;
  ChildChanged(kIec102FirstPin + index);
}

void TNodRessIESiteIEC102::SetBatteryLoad(int percent) {
  const auto load = static_cast<int16_t>(std::clamp(percent, 0, 255));
  if (load == bat_load_) return;
  bat_load_ = load;
  ChildChanged(kIec102BatLoad);
}

// Can be run repeatedly: each value is looked up by pin name, and a pin that already fits the
// choice is kept rather than recreated.
void TNodRessIESiteIEC102::RebuildPins() {
  for (int i = 0; i < kIec102Values; ++i) {
    const TIec102Value& v = Iec102Values[i];
    TNod* pin = FindChildByName(v.Pin);
    if (!Chosen(i)) {
      if (pin != nullptr) pin->Destroy();
      continue;
    }
    // An existing pin is put back at its table position while its published state is passed on
    // unchanged, so a rebuild does not reset it.
    if (auto* io = dynamic_cast<TNodPropIO*>(pin))
      ConfigureIOPin(*this, io->Id(), IsPinPublished(*io), true, v.Position);
    else
      GetOrCreateIOPin(*this, kIec102FirstPin + i, PinClass(v.Storage), v.Position, true, false, v.Pin);
  }
}

// Changes one pin and its character directly, without a full RebuildPins, so the other pins are
// left alone.
void TNodRessIESiteIEC102::SetValuePin(int index, bool remove) {
  if (index < 0 || index >= kIec102Values) return;
  // Pads a short text with '0' so the character at index exists before it is written; the added
  // values stay unchosen, as Chosen already treated them.
  if (profil_.size() < static_cast<size_t>(kIec102Values)) profil_.resize(kIec102Values, '0');
  const TIec102Value& v = Iec102Values[index];
  if (remove) {
    if (TNod* pin = FindChildByName(v.Pin)) pin->Destroy();
    profil_[static_cast<size_t>(index)] = '0';
  } else {
    if (FindChildByName(v.Pin) == nullptr)
      GetOrCreateIOPin(*this, kIec102FirstPin + index, PinClass(v.Storage), v.Position, true, false, v.Pin);
    profil_[static_cast<size_t>(index)] = '1';
  }
  // The text was edited in place, bypassing SetChildValue, so the change is signalled here.
  ChildChanged(kIec102ProfilChoice);
}
