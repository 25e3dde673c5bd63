/*
 * Turns the answers of M-Bus meters, wired or radio, into child variables of a site node and keeps
 * the meter's identity beside them. DecodeAnswer reads the header, learns the identification,
 * decrypts radio data where needed and passes records one by one to Store, which creates a
 * variable or updates the one at that position. The flags build_, relearn_ and initialise_ carry
 * the state between answers, and the caller's counter carries the record position through a
 * readout. The session is found through the connection alias, and identity texts are converted by
 * FormatMBusIdent and ParseMBusIdent.
 */
#include "fieldbus/mbus/site.h"

#include <cmath>
#include <vector>

#include "fieldbus/mbus/session.h"
#include "fieldbus/mbus/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "net/core/connection.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressMBus, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteMBus, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdMBusSite, kIconRess, kTextMBusSite));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteMBusKeda, TNodRessIESiteMBus,
                      NodInfo(kKindBoolean, kClassIdMBusSiteKeda, kIconRess, kTextMBusSiteKeda));

namespace {

// Codes listed here are shown by name; ManufacturerName looks here first and spells the other
// codes as letters.
struct TKnownManufacturer {
  uint16_t Code;
  const char* Name;
};
constexpr TKnownManufacturer kManufacturers[] = {
    {0x05B4, "Sappel (AMT)"},  {0x15B5, "EMU Elektronik"}, {0x26EB, "Metra"},  {0x2C2D, "Kamstrup"},
    {0x4C30, "Sappel"},        {0x4D82, "Schlumberger"},   {0x4DEE, "Sontex"}, {0x4E18, "Sensus"},
    {0x5F6A, "Zenner Zahler"}, {0x6A5F, "Sappel Pallas"},
};

// Accepts null, so the result of a child lookup can be passed directly.
bool IsVariable(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessImportExport_);
}

// Returns null when the variable has no address property or one of another class, so callers must
// test the result before reading or writing the record position.
TNodPropIEAddressMBus* AddressOf(TNodRessImportExport_& v) {
  TNod* a = v.AddressProp();
  return a != nullptr && a->IsOfClass(ClassTNodPropIEAddressMBus) ? static_cast<TNodPropIEAddressMBus*>(a)
                                                                  : nullptr;
}

// The decimal number whose digits are the 8 hexadecimal digits of the identification (its printed form).
double BcdIdentAsNumber(uint32_t id) {
  // The hexadecimal print is read again as decimal: 0x12345678 becomes 12345678. ReceiverId does
  // the reverse for the digits form.
  return static_cast<double>(ParseUInt(IntToHex(id, 8)));
}

// The 48-bit number of version, medium and the four identification bytes (the letters form).
double LettersIdent(uint8_t version, uint8_t medium, uint32_t id) {
  // Version sits in bits 0 to 7, medium in bits 8 to 15 and the identification from bit 16, the
  // layout that ReceiverId takes apart. Version 0x80, medium 7 and id 1 give 0x10780, which is
  // 67456. A double holds 48-bit integers exactly, so nothing is lost.
  return static_cast<double>(static_cast<uint64_t>(version) | static_cast<uint64_t>(medium) << 8 |
                             static_cast<uint64_t>(id) << 16);
}

// Letters a text keeps by its count of digits.
int LettersAllowed(int digits) {
  // Indexed by the digit count: 3 digits leave room for 7 letters, 8 digits for 4. Without digits,
  // or with 13, no letter is kept.
  constexpr int kByDigits[] = {0, 8, 8, 7, 6, 6, 5, 4, 4, 3, 2, 2, 1, 0};
  return digits >= 0 && digits <= 13 ? kByDigits[digits] : 0;
}

}  // namespace

// ======== identity texts

std::string ManufacturerName(uint16_t code) {
  // Zero means that no manufacturer is known yet; the letter rule below would turn it into "@@@".
  if (code == 0) return GetText(kTextMBusUnknown);
  for (const TKnownManufacturer& m : kManufacturers)
    if (m.Code == code) return m.Name;
  std::string letters;
  // Three groups of five bits, highest first, where 1 stands for A: 0x0443 splits into 1, 2, 3 and
  // gives "ABC".
  for (int shift : {10, 5, 0}) letters.push_back(static_cast<char>(((code >> shift) & 0x1F) + 0x40));
  return letters;
}

std::string MediumText(uint16_t code) {
  // Codes 0 to 24 have consecutive text numbers starting at kTextMBusMedium0; a higher code is
  // shown as a plain number so that it does not pick an unrelated text.
  if (code > 24) return IntToStr(code);
  return GetText(kTextMBusMedium0 + code);
}

// Prints the stored number in the form that ParseMBusIdent reads. The digits form uses the low 32
// bits; the letters form reads five-bit letters from bit 43 downwards and the number from the low
// 27 bits.
std::string FormatMBusIdent(double ident, bool letters) {
  // The value is limited to 0 through 2^48 - 1 before the cast, because converting a negative or
  // too large double to an unsigned integer is undefined.
  const uint64_t n = ident <= 0                   ? 0
                     : ident >= 281474976710655.0 ? 0xFFFFFFFFFFFFull
                                                  : static_cast<uint64_t>(ident);
  if (!letters) {
    const std::string digits = UIntToStr(static_cast<uint32_t>(n));
    // A 32-bit value can have up to ten digits. Beyond eight, the mark and the last seven digits
    // keep the text eight characters long: 123456789 becomes "#3456789", while 1234 becomes
    // "00001234".
    if (digits.size() > 8) return "#" + digits.substr(digits.size() - 7);
    return IntToZeroFilled(static_cast<uint32_t>(n), 8);
  }
  const uint32_t number = static_cast<uint32_t>(n & 0x7FFFFFF);
  std::string found;
  // The groups start at bits 39, 34, 29 and so on down to 4, at most eight letters. A zero group
  // ends the letters, since A is coded as 1.
  for (int bit = 39; bit >= 4 && found.size() < 8; bit -= 5) {
    const int group = static_cast<int>((n >> bit) & 0x1F);
    if (group == 0) break;
    found.push_back(static_cast<char>(group + 0x40));
  }
  std::string digits = IntToZeroFilled(number % 100000000, 8);
  // Exactly three letters give the mixed form, with the first letter, two digits, the other two
  // letters and six digits: letters ABC with number 12345678 print as "A12BC345678". With another
  // count the digits stand alone.
  if (found.size() == 3)
    return std::string(1, found[0]) + digits.substr(0, 2) + found[1] + found[2] + digits.substr(2);
  return digits;
}

// Reads an identification while skipping separators and other foreign characters. In the digits
// form "12 34" gives 1234 and a text without digits gives 0; in the letters form the order between
// letters and digits does not matter, as they are collected apart.
double ParseMBusIdent(std::string_view text, bool letters) {
  if (!letters) {
    double value = 0;
    for (char c : text)
      if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    return value;
  }
  std::string digits, alpha;
  for (char c : text) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (u >= '0' && u <= '9') digits.push_back(u);
    if (u >= 'A' && u <= 'Z') alpha.push_back(u);
  }
  // When there is too much text, the rightmost characters win, first for the digits and then for
  // the letters that still fit beside them. Thirteen digits stay below 2^44, the room left when
  // there are no letters.
  if (digits.size() > 13) digits.erase(0, digits.size() - 13);
  const size_t keep = static_cast<size_t>(LettersAllowed(static_cast<int>(digits.size())));
  if (alpha.size() > keep) alpha.erase(0, alpha.size() - keep);
  uint64_t number = 0;
  for (char c : digits) number = number * 10 + static_cast<uint64_t>(c - '0');
  uint64_t value = 0;
  int bit = 39;
  // The first letter goes to bits 39 to 43 and each further one five bits lower. With at most
  // eight letters the last shift is 4, so the shift count does not go negative.
  for (char c : alpha) {
    value |= static_cast<uint64_t>(c - 0x40) << bit;
    bit -= 5;
  }
  // The number part stays below the letters it leaves room for (no carry into their bits).
  const int number_bits = bit + 5;
  value |= number & ((uint64_t{1} << number_bits) - 1);
  return static_cast<double>(value & 0xFFFFFFFFFFFFull);
}

// Finds the site from its connection alias: the alias must carry the id kIESiteConnexion and its
// parent must be an M-Bus site. Otherwise, and for null, the result is null.
TNodRessIESiteMBus* MBusSiteOfListener(TNod* alias) {
  TNod* site = alias != nullptr && alias->Id() == kIESiteConnexion ? alias->Parent() : nullptr;
  return site != nullptr && site->IsOfClass(ClassTNodRessIESiteMBus) ? static_cast<TNodRessIESiteMBus*>(site)
                                                                     : nullptr;
}

// ======== address property

void TNodPropIEAddressMBus::HandleStage(uint8_t stage) {
  TNodPropIEAddress::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The loop needs the ids from kMBusAddrMode to kMBusAddrUnit to be consecutive; an id inserted
  // between them would be declared as a long as well.
  for (int32_t id = kMBusAddrMode; id <= kMBusAddrUnit; ++id)
    DeclareProperty(id, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kMBusAddrVarNum, ClassTNodPropVirtualShort, kNodDeclared, 0);
}

std::string TNodPropIEAddressMBus::GetChildName(int32_t id) const {
  switch (id) {
    case kMBusAddrMode:
      return "Mode";
    case kMBusAddrTarif:
      return "Tarif";
    case kMBusAddrNumStock:
      return "NumStock";
    case kMBusAddrUnit:
      return "Unit";
    case kMBusAddrVarNum:
      return "VarNum";
    default:
      return TNodPropIEAddress::GetChildName(id);
  }
}

bool TNodPropIEAddressMBus::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMBusAddrMode:
      ValueFromLong(value, mode_);
      return true;
    case kMBusAddrTarif:
      ValueFromLong(value, tarif_);
      return true;
    case kMBusAddrNumStock:
      ValueFromLong(value, num_stock_);
      return true;
    case kMBusAddrUnit:
      ValueFromLong(value, unit_);
      return true;
    case kMBusAddrVarNum:
      ValueFromShort(value, var_num_);
      return true;
    default:
      return TNodPropIEAddress::GetChildValue(id, value);
  }
}

bool TNodPropIEAddressMBus::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMBusAddrMode:
      StoreChildLong(*this, id, value, mode_);
      return true;
    case kMBusAddrTarif:
      StoreChildLong(*this, id, value, tarif_);
      return true;
    case kMBusAddrNumStock:
      StoreChildLong(*this, id, value, num_stock_);
      return true;
    case kMBusAddrUnit:
      StoreChildLong(*this, id, value, unit_);
      return true;
    case kMBusAddrVarNum:
      // Zero is a valid entry and means that no position is assigned: VariableAtPosition then
      // counts children when the first variable holds it.
      StoreChildShortClamped(*this, id, value, var_num_, 0, 32767);
      return true;
    default:
      return TNodPropIEAddress::SetChildValue(id, value);
  }
}

std::string TNodPropIEAddressMBus::GetAddressText() {
  // The address is shown as the record position alone; mode, tariff, storage and unit are
  // available as separate properties.
  return IntToStr(var_num_);
}

// Notes which record feeds the variable. Store calls it on creation and on later updates, so these
// fields follow what the meter last sent.
void TNodPropIEAddressMBus::SetRecord(uint32_t mode, uint32_t tariff, uint32_t storage, uint32_t unit,
                                      int32_t position) {
  UpdateLongField(*this, kMBusAddrMode, static_cast<int32_t>(mode), mode_);
  UpdateLongField(*this, kMBusAddrTarif, static_cast<int32_t>(tariff), tarif_);
  UpdateLongField(*this, kMBusAddrNumStock, static_cast<int32_t>(storage), num_stock_);
  UpdateLongField(*this, kMBusAddrUnit, static_cast<int32_t>(unit), unit_);
  // The limit is applied before narrowing to 16 bits: position 40000 is stored as 32767, where a
  // bare cast would give -25536 and could no longer match.
  UpdateShortField(*this, kMBusAddrVarNum, static_cast<int16_t>(position > 32767 ? 32767 : position),
                   var_num_);
}

// ======== site

void TNodRessIESiteMBus::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kMBusPrimAddress, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kMBusSecAddress, ClassTNodPropVirtualString, kNodDeclared, 0);
    for (int32_t id : {kMBusManufacturer, kMBusMedium, kMBusVersion})
      DeclareProperty(id, ClassTNodPropVirtualShort, kNodDeclared, 0);
    // The status comes anew with each decoded answer, so unlike its neighbours it is declared with
    // its value not saved.
    DeclareProperty(kMBusStatusMB, ClassTNodPropVirtualShort, kNodDeclaredValueNotSaved, 0);
    for (int32_t id : {kMBusRadioConstr, kMBusRadioMedium, kMBusRadioVersion, kMBusCountAccess})
      DeclareProperty(id, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kMBusId, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kMBusReset, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMBusNewPrimAddress, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kMBusForceSecMode, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMBusTempo, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kMBusTimer, ClassTNodPropVirtualLong, kNodDeclared, 0);
    DeclareProperty(kMBusFrequence, ClassTNodPropVirtualLong, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kMBusRefresh, ClassTNodPropIOInBoolean, 18, true, false, "Refresh");
    DeclareProperty(kMBusPresetValues, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMBusIsRadio, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMBusReceiverAddr, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kMBusKeyEncode, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kMBusSendRst, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  } else if (stage == kNodStageStart) {
    // letters_ is not a property of its own but derived from the radio version, so it has to be
    // set again at start. From here on started_ also lets NodeChanged act on a switch of the radio
    // mode.
    letters_ = radio_version_ > 148;
    started_ = true;
  }
}

std::string TNodRessIESiteMBus::GetChildName(int32_t id) const {
  switch (id) {
    case kMBusPrimAddress:
      return "PrimAddress";
    case kMBusSecAddress:
      return "SecAddress";
    case kMBusManufacturer:
      return "Manufacturer";
    case kMBusMedium:
      return "Medium";
    case kMBusVersion:
      return "Version";
    case kMBusStatusMB:
      return "StatusMB";
    case kMBusRadioConstr:
      return "RadioConstr";
    case kMBusRadioMedium:
      return "RadioMedium";
    case kMBusRadioVersion:
      return "RadioVersion";
    case kMBusCountAccess:
      return "CountAccess";
    case kMBusId:
      return "Id";
    case kMBusReset:
      return "Reset";
    case kMBusNewPrimAddress:
      return "NewPrimAddress";
    case kMBusForceSecMode:
      return "ForceSecMode";
    case kMBusTempo:
      return "Tempo";
    case kMBusTimer:
      return "Timer";
    case kMBusFrequence:
      return "Frequence";
    case kMBusRefresh:
      return "Refresh";
    case kMBusPresetValues:
      return "PresetValues";
    case kMBusIsRadio:
      return "IsRadio";
    case kMBusReceiverAddr:
      return "ReceiverAddr";
    case kMBusKeyEncode:
      return "KeyEncode";
    case kMBusSendRst:
      return "SendRst";
    default:
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIESiteMBus::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMBusPrimAddress:
      ValueFromShort(value, prim_address_);
      return true;
    case kMBusSecAddress:
      ValueFromStr(value, IntToHex(sec_address_, 8));
      return true;
    case kMBusManufacturer:
      ValueFromShort(value, manufacturer_);
      return true;
    case kMBusMedium:
      ValueFromShort(value, medium_);
      return true;
    case kMBusVersion:
      ValueFromShort(value, version_);
      return true;
    case kMBusStatusMB:
      ValueFromShort(value, status_mb_);
      return true;
    case kMBusRadioConstr:
      ValueFromShort(value, radio_constr_);
      return true;
    case kMBusRadioMedium:
      ValueFromShort(value, radio_medium_);
      return true;
    case kMBusRadioVersion:
      ValueFromShort(value, radio_version_);
      return true;
    case kMBusCountAccess:
      ValueFromShort(value, count_access_);
      return true;
    case kMBusId:
      ValueFromLong(value, id_);
      return true;
    case kMBusReset:
      ValueFromBool(value, reset_);
      return true;
    case kMBusNewPrimAddress:
      ValueFromShort(value, new_prim_address_);
      return true;
    case kMBusForceSecMode:
      ValueFromBool(value, force_sec_mode_);
      return true;
    case kMBusTempo:
      ValueFromShort(value, tempo_);
      return true;
    case kMBusTimer:
      ValueFromLong(value, timer_);
      return true;
    case kMBusFrequence:
      ValueFromLong(value, frequence_);
      return true;
    case kMBusPresetValues:
      ValueFromBool(value, preset_values_);
      return true;
    case kMBusIsRadio:
      ValueFromBool(value, is_radio_);
      return true;
    case kMBusReceiverAddr:
      // Stored as a number and formatted on reading. The letters form needs both the radio version
      // above 148 and the matching manufacturer, the same test as in SetChildValue, so that a text
      // read here can be written back.
      ValueFromStr(value,
                   FormatMBusIdent(receiver_addr_, letters_ && Manufacturer() == kMBusManufacturerLetters));
      return true;
    case kMBusKeyEncode:
      ValueFromStr(value, key_encode_);
      return true;
    case kMBusSendRst:
      ValueFromBool(value, send_rst_);
      return true;
    default:
      return TNodRessIESite::GetChildValue(id, value);
  }
}

bool TNodRessIESiteMBus::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kMBusPrimAddress, 0, kMBusAddressByteMax},
      {kMBusTempo, 1, kMBusTempoMax},
      {kMBusFrequence, 1, kMBusFrequenceMax},
  };
  // The site's own rows are searched first and the base class answers for the ids they don't
  // contain.
  return FindChildRange(kRanges, id, range) || TNodRessIESite::GetChildRange(id, range);
}

bool TNodRessIESiteMBus::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMBusPrimAddress:
      StoreChildShortClamped(*this, id, value, prim_address_, 0, kMBusAddressByteMax);
      return true;
    case kMBusSecAddress: {
      std::string text;
      StoreChildString(*this, id, value, text, 16);
      std::string hex;
      // Keeps the hexadecimal digits and drops separators, then takes the last eight, since the
      // address has 32 bits: "12-34-56-78" is stored as 0x12345678.
      for (char c : text)
        if (DecodeHexDigit(c, kHexAnyCase) >= 0) hex.push_back(c);
      if (hex.size() > 8) hex.erase(0, hex.size() - 8);
      sec_address_ = HexToInt(hex);
      return true;
    }
    case kMBusManufacturer:
      StoreChildShort(*this, id, value, manufacturer_);
      return true;
    case kMBusMedium:
      StoreChildShortClamped(*this, id, value, medium_, 0, 255);
      return true;
    case kMBusVersion:
      StoreChildShortClamped(*this, id, value, version_, 0, 255);
      return true;
    case kMBusStatusMB:
      StoreChildShortClamped(*this, id, value, status_mb_, 0, 255);
      return true;
    case kMBusRadioConstr:
      StoreChildShort(*this, id, value, radio_constr_);
      return true;
    case kMBusRadioMedium:
      StoreChildShortClamped(*this, id, value, radio_medium_, 0, 255);
      return true;
    case kMBusRadioVersion:
      StoreChildShortClamped(*this, id, value, radio_version_, 0, 255);
      // The form of the receiver address depends on this flag, so it must follow the version at
      // once, before kMBusReceiverAddr is next read or written.
      letters_ = radio_version_ > 148;
      return true;
    case kMBusCountAccess:
      StoreChildShort(*this, id, value, count_access_);
      return true;
    case kMBusId:
      StoreChildLong(*this, id, value, id_);
      return true;
    case kMBusReset:
      StoreChildBoolean(*this, id, value, reset_);
      return true;
    case kMBusNewPrimAddress:
      StoreChildShortClamped(*this, id, value, new_prim_address_, 0, kMBusNoNewAddress);
      return true;
    case kMBusForceSecMode:
      StoreChildBoolean(*this, id, value, force_sec_mode_);
      return true;
    case kMBusTempo:
      StoreChildShortClamped(*this, id, value, tempo_, 1, kMBusTempoMax);
      return true;
    case kMBusTimer:
      StoreChildLong(*this, id, value, timer_);
      return true;
    case kMBusFrequence:
      StoreChildLongClamped(*this, id, value, frequence_, 1, kMBusFrequenceMax);
      return true;
    case kMBusPresetValues:
      StoreChildBoolean(*this, id, value, preset_values_);
      return true;
    case kMBusIsRadio:
      StoreChildBoolean(*this, id, value, is_radio_);
      return true;
    case kMBusReceiverAddr: {
      std::string text;
      StoreChildString(*this, id, value, text, 63);
      receiver_addr_ = ParseMBusIdent(text, letters_ && Manufacturer() == kMBusManufacturerLetters);
      return true;
    }
    case kMBusKeyEncode:
      StoreChildString(*this, id, value, key_encode_, kMBusKeyMax);
      return true;
    case kMBusSendRst:
      StoreChildBoolean(*this, id, value, send_rst_);
      return true;
    default:
      return TNodRessIESite::SetChildValue(id, value);
  }
}

// Reacts to changes of direct children; a change deeper in the tree, or null, is mapped to id 0.
// Changing an address sets relearn_, which makes the next decoded answer refresh the
// identification fields.
void TNodRessIESiteMBus::NodeChanged(TNod* node) {
  TNodRessIESite::NodeChanged(node);
  const int32_t id = node != nullptr && node->Parent() == this ? node->Id() : 0;
  switch (id) {
    case kMBusPrimAddress:
    case kMBusReceiverAddr:
      relearn_ = true;
      break;
    case kMBusSecAddress:
      relearn_ = true;
      // The radio manufacturer belonged to the previous address, so it is cleared until an answer
      // provides it again.
      UpdateShortField(*this, kMBusRadioConstr, 0, radio_constr_);
      break;
    case kMBusRadioVersion:
      letters_ = radio_version_ > 148;
      break;
    case kMBusRefresh:
      read_request_ = !read_request_;
      break;
    case kMBusIsRadio:
      // Before the start stage the change is ignored, so setting the property while the node is
      // being built does not delete its variables and identity.
      if (!started_) break;
      manufacturer_ = 0;
      letters_ = false;
      receiver_addr_ = 0;
      radio_constr_ = radio_medium_ = radio_version_ = 0;
      // With no variables left, DecodeAnswer finds none in the next answer, learns the identity
      // again and builds new variables.
      DeleteVariables();
      break;
    default:
      break;
  }
}

void TNodRessIESiteMBus::Process() {
  // Connected follows the exchanges of the session, not the base's time-out; a site without a connection
  // path is not connected.
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kIESiteConnexion));
  if (Connected() && (alias == nullptr || alias->GetPath().empty())) MarkDisconnected(*this);
  // The periodic read request.
  const int32_t uptime = static_cast<int32_t>(GetUptime());
  // timer_ holds the uptime after which the next read is due. With frequence_ 60 and a request
  // raised at uptime 100 it becomes 160, and as the comparison is strict the next request comes at
  // 161. Counting from the current uptime means that missed periods are not made up.
  if (uptime > timer_) {
    read_request_ = true;
    UpdateLongField(*this, kMBusTimer, uptime + frequence_, timer_);
  }
}

// Takes an address reported by the meter, as opposed to one entered by a user. An unchanged value
// causes no notification and leaves relearn_ as it was.
void TNodRessIESiteMBus::SetSecAddress(uint32_t value) {
  if (value == sec_address_) return;
  sec_address_ = value;
  ChildChanged(kMBusSecAddress);
  // Must come after the notification: NodeChanged sets relearn_ for this child, and an address
  // that was just learned must not cause another round of learning.
  relearn_ = false;
}

void TNodRessIESiteMBus::TraceRecord(std::string_view text) {
  // Without an attached M-Bus session the text is dropped.
  if (TSocketMBus* s = Session()) s->Trace(kTraceEvent, text);
}

void TNodRessIESiteMBus::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
  record.CategoryText = kTextMBusCategory;
}

const TNodClass& TNodRessIESiteMBus::GetAddressClass() const {
  return ClassTNodPropIEAddressMBus;
}

void TNodRessIESiteMBus::ClearReset() {
  UpdateByteField(*this, kMBusReset, false, reset_);
}

// Completes a change of the primary address. The new address must be copied before its field
// returns to kMBusNoNewAddress; in the other order that marker would become the meter's address.
void TNodRessIESiteMBus::ApplyNewPrimAddress() {
  UpdateShortField(*this, kMBusPrimAddress, new_prim_address_, prim_address_);
  UpdateShortField(*this, kMBusNewPrimAddress, kMBusNoNewAddress, new_prim_address_);
}

void TNodRessIESiteMBus::SetKeyEncode(std::string_view key) {
  UpdateStringField(*this, kMBusKeyEncode, key, key_encode_, kMBusKeyMax);
}

// Gives the receiver's identification in the form used on the bus. In the letters form it also
// writes version_ and medium_ from the low two bytes, so a caller that needs Version() or Medium()
// must call this first, as DecryptRadio does.
uint32_t TNodRessIESiteMBus::ReceiverId() {
  const uint64_t r = receiver_addr_ <= 0 ? 0 : static_cast<uint64_t>(receiver_addr_);
  if (letters_ && Manufacturer() == kMBusManufacturerLetters) {
    UpdateShortField(*this, kMBusVersion, static_cast<int16_t>(r & 0xFF), version_);
    UpdateShortField(*this, kMBusMedium, static_cast<int16_t>((r >> 8) & 0xFF), medium_);
    return static_cast<uint32_t>(r >> 16);
  }
  // The decimal digits are read as hexadecimal ones: 12345678 becomes 0x12345678, the reverse of
  // BcdIdentAsNumber.
  return HexToInt(UIntToStr(static_cast<uint32_t>(r)));
}

// Follows the alias to its connection and on to the attached socket at each call, so no pointer
// outlives a reconnect. The result is null when a link is absent or the socket is of another type.
TSocketMBus* TNodRessIESiteMBus::Session() const {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kIESiteConnexion));
  auto* cnx = alias != nullptr ? dynamic_cast<TNodConnexion*>(alias->GetTarget()) : nullptr;
  return cnx != nullptr ? dynamic_cast<TSocketMBus*>(cnx->AttachedSocket()) : nullptr;
}

void TNodRessIESiteMBus::DeleteVariables() {
  // The variables are collected first, because destroying a child while walking the list would
  // lose the way to its next sibling. Properties and pins are not variables and stay.
  std::vector<TNod*> variables;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (IsVariable(c)) variables.push_back(c);
  for (auto it = variables.rbegin(); it != variables.rend(); ++it) (*it)->Destroy();
}

// ---- decoding

void TNodRessIESiteMBus::TakeFixedAnswer(std::span<const uint8_t> data) {
  if (data.size() < 4) return;
  // The identification comes lowest byte first: 78 56 34 12 gives 0x12345678. The top byte is
  // widened to unsigned before the shift so that it does not reach the sign bit of an int.
  SetSecAddress(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
}

// Decodes one answer and returns true when the meter announces more records in a further answer.
// False means that the readout is over, whether by its regular end, a bad header or a failed
// decryption. The caller keeps counter between the answers of one readout, so positions go on: if
// the first answer holds records 1 to 20, the next begins at 21.
bool TNodRessIESiteMBus::DecodeAnswer(std::span<const uint8_t> data, uint8_t address, bool readout_start,
                                      int32_t& counter) {
  mbus::THeader header;
  if (!mbus::ReadHeader(data, header)) return false;
  // 1. Which meter answers: a radio meter's identification is the value of its first record.
  uint32_t meter_id = header.Identification;
  uint32_t receiver_id = 0;
  // In this case the header names the radio receiver and the meter's own number is in bytes 14 to
  // 17, lowest byte first; shorter data falls back to the header's identification.
  if (is_radio_ && receiver_addr_ != 0 && data.size() >= 18) {
    meter_id = data[14] | data[15] << 8 | data[16] << 16 | static_cast<uint32_t>(data[17]) << 24;
    receiver_id = header.Identification;
  }
  // 2. and 3.
  if (initialise_) {
    DeleteVariables();
    initialise_ = false;
  }
  if (readout_start) build_ = false;
  // 4. The identification fields.
  bool has_variables = false;
  for (TNod* c = FirstChild(); c != nullptr && !has_variables; c = c->NextSibling())
    has_variables = IsVariable(c);
  // Learning happens for a site without variables or after an address change. Otherwise the
  // identity fields keep their values and the records are just updated.
  if (!has_variables || relearn_) {
    relearn_ = false;
    // An unset address adopts the meter's. This must come before the radio fields are filled,
    // since a change of the address clears radio_constr_ in NodeChanged.
    if (sec_address_ == 0) SetSecAddress(meter_id);
    // If the site's address equals the header's identification, the header describes the radio
    // module and goes to the radio fields. Otherwise it describes the meter, and the receiver's
    // address is learned from it too.
    if (is_radio_ && sec_address_ == header.Identification) {
      UpdateShortField(*this, kMBusRadioConstr, static_cast<int16_t>(header.Manufacturer), radio_constr_);
      UpdateShortField(*this, kMBusRadioMedium, header.Medium, radio_medium_);
      UpdateShortField(*this, kMBusRadioVersion, header.Version, radio_version_);
      letters_ = radio_version_ > 148;
    } else {
      UpdateShortField(*this, kMBusManufacturer, static_cast<int16_t>(header.Manufacturer), manufacturer_);
      UpdateShortField(*this, kMBusVersion, header.Version, version_);
      UpdateShortField(*this, kMBusMedium, header.Medium, medium_);
      if (is_radio_) {
        // Manufacturer() already reflects the header here, because its field was updated just
        // above; moving this up would choose the form by the previous manufacturer.
        receiver_addr_ = letters_ && Manufacturer() == kMBusManufacturerLetters
                             ? LettersIdent(header.Version, header.Medium, receiver_id)
                             : BcdIdentAsNumber(receiver_id);
        ChildChanged(kMBusReceiverAddr);
        relearn_ = false;
      }
    }
    // Variables are created only when none existed at the start of this answer. In the following
    // answers of the same readout they do exist, but build_ stays set until the next readout
    // begins, so the later records get variables too.
    if (!has_variables) build_ = true;
  }
  // 5.
  answering_address_ = address;
  UpdateShortField(*this, kMBusCountAccess, header.Access, count_access_);
  UpdateShortField(*this, kMBusStatusMB, header.Status, status_mb_);
  // 6. and 7.
  if (readout_start) counter = 0;
  std::vector<uint8_t> plain;
  std::span<const uint8_t> records = data.subspan(mbus::kHeaderSize);
  const mbus::TRadioScheme scheme = is_radio_ ? mbus::RadioScheme(data) : mbus::kRadioSchemeNone;
  if (scheme == mbus::kRadioSchemeSignature) {
    // Decryption works on a copy of the whole answer, header included, as the input is read-only.
    // With a wrong key the existing variables keep their values.
    plain.assign(data.begin(), data.end());
    if (!mbus::SignatureDecrypt(plain, key_encode_)) {
      TraceRecord("#KEY# ");
      return false;
    }
    records = std::span<const uint8_t>(plain).subspan(mbus::kHeaderSize);
  }
  // 8. The records.
  std::vector<uint8_t> decrypted;
  mbus::TRecordReader reader(records, is_radio_ && letters_);
  mbus::TRecord record;
  // The reader may be replaced on the way: when it meets a manufacturer block, a new one goes on
  // inside that block and the same loop handles its records.
  for (;;) {
    const mbus::TStep step = reader.Next(record);
    if (step == mbus::kStepMoreRecords) return true;
    if (step == mbus::kStepEnd) return false;
    if (step == mbus::kStepManufacturer) {
      const std::span<const uint8_t> rest = reader.ManufacturerData();
      if (is_radio_) {
        decrypted.assign(rest.begin(), rest.end());
        const mbus::TPriosResult result = DecryptRadio(decrypted, header);
        if (result == mbus::kPriosFailed) TraceRecord("#KEY# ");
        if (result == mbus::kPriosFailed) {
          build_ = false;
          return false;
        }
        if (result == mbus::kPriosCompact) {
          ParseCompact(decrypted, counter);
          build_ = false;
          return false;
        }
        // The first five decrypted bytes are skipped. The start is limited to the size, since a
        // subspan beyond the end is undefined; shorter data leaves an empty reader.
        reader = mbus::TRecordReader(
            std::span<const uint8_t>(decrypted).subspan(decrypted.size() < 5 ? decrypted.size() : 5), false);
        continue;
      }
      // Data of this manufacturer has a fixed layout without record headers, so it ends the
      // readout here. Blocks of other wired meters are read as ordinary records.
      if (Manufacturer() == kMBusManufacturerFixed) {
        ParseFixedDevice(rest, counter);
        build_ = false;
        return false;
      }
      reader = mbus::TRecordReader(rest, false);
      continue;
    }
    TItem item;
    item.Value = mbus::DecodeValue(record);
    if (!item.Value.IsText && TraceEnabled) TraceRecord(mbus::ValueTrace(record, item.Value.Number));
    item.Kind = record.Kind;
    item.Name = mbus::RecordName(record);
    item.Unit = mbus::RecordUnit(record);
    item.Function = record.Function;
    item.Tariff = record.Tariff;
    item.Storage = record.Storage;
    item.SubUnit = record.SubUnit;
    // The counter advances even if Store creates no variable for the item, so a later record keeps
    // its own position.
    Store(item, ++counter);
  }
}

// Finds the variable for a 1-based record position. The first variable decides the method: with a
// nonzero VarNum the stored positions are compared, otherwise the variables are counted in child
// order. Comparing copes with gaps: if record 2 got no variable, the second one carries position
// 3.
TNodRessImportExport_* TNodRessIESiteMBus::VariableAtPosition(int32_t position) const {
  TNodRessImportExport_* first = nullptr;
  int32_t index = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!IsVariable(c)) continue;
    auto* v = static_cast<TNodRessImportExport_*>(c);
    if (first == nullptr) first = v;
    TNodPropIEAddressMBus* a = AddressOf(*first);
    if (a != nullptr && a->VarNum() != 0) {
      TNodPropIEAddressMBus* own = AddressOf(*v);
      if (own != nullptr && own->VarNum() == position) return v;
    } else if (++index == position) {
      return v;
    }
  }
  return nullptr;
}

// Writes one decoded item to its variable. While building, the variable is created with its unit
// and title; later it is looked up by position, and an item without a variable is skipped.
void TNodRessIESiteMBus::Store(const TItem& item, int32_t position) {
  TNodRessImportExport_* v = nullptr;
  if (build_) {
    v = CreateVariable(item.Kind, item.Name, item.Writable);
    if (v != nullptr) {
      // The unit text has a different target per class: the text for the true state of a digital
      // variable, the length of a string variable, and the unit proper of a numeric one.
      if (v->IsOfClass(ClassTNodRessIEDigital)) {
        if (TNod* p = v->ChildById(kIEDigTrueStr)) SetAsText(*p, item.Unit);
      } else if (v->IsOfClass(ClassTNodRessIEString)) {
        if (TNod* p = v->ChildById(kIEStrLen)) SetAsLong(*p, StrToInt(item.Unit));
      } else if (TNod* p = v->ChildById(kIEAnaUnit)) {
        SetAsText(*p, item.Unit);
      }
    }
  } else {
    v = VariableAtPosition(position);
  }
  if (v == nullptr) return;
  if (TNodPropIEAddressMBus* a = AddressOf(*v))
    a->SetRecord(mbus::FunctionLabel(item.Function), item.Tariff, item.Storage, item.SubUnit, position);
  uint16_t number = 0;
  if (item.Value.IsText) {
    v->ImportString(item.Value.Text, number);
  } else if (item.Boolean) {
    v->ImportBoolean(item.Value.Number > 0, number);
  } else {
    v->ImportDouble(item.Value.Number, number);
  }
}

void TNodRessIESiteMBus::ParseFixedDevice(std::span<const uint8_t> d, int32_t& counter) {
  // Bytes 2..12 are signed values, the first six written back by the export request; byte 13 holds four
  // alarms.
  for (int k = 0; k < 15; ++k) {
    // Items 0 to 10 read d[1] to d[11]; items 11 to 14 share d[12]. Short data ends the loop at
    // the first absent byte and keeps the items stored before it.
    const size_t at = k < 11 ? static_cast<size_t>(k) + 1 : 12;
    if (at >= d.size()) return;
    TItem item;
    item.Name = GetText(kTextMBusFixed0 + k);
    item.Writable = k < 6;
    if (k < 11) {
      // The cast makes the byte signed: 0xF6 is -10, not 246.
      item.Value.Number = static_cast<int8_t>(d[at]);
    } else {
      item.Kind = mbus::kKindDigital;
      item.Unit = "On";
      item.Boolean = true;
      // The alarms run from bit 3 for item 11 down to bit 0 for item 14, so a byte of 0x08 raises
      // just the first.
      item.Value.Number = (d[at] >> (14 - k)) & 1;
    }
    Store(item, ++counter);
  }
}

// Decrypts d in place with the configured key and then with the default keys. The two words x and
// y are built from the meter's identity, so a wrong manufacturer, version, medium or receiver
// address makes decryption fail even with the right key.
mbus::TPriosResult TNodRessIESiteMBus::DecryptRadio(std::span<uint8_t> d, const mbus::THeader& header) {
  (void)header;
  uint32_t x = 0, y = 0;
  const uint16_t m = Manufacturer();
  if (m == kMBusManufacturerLetters && Version() == 0x80 && Medium() == 7) {
    // This device type uses the receiver address as a plain binary number, lowest byte first,
    // instead of version, medium and identification. The number is limited to 32 bits before the
    // cast.
    const uint32_t r = receiver_addr_ <= 0              ? 0
                       : receiver_addr_ >= 4294967295.0 ? 0xFFFFFFFFu
                                                        : static_cast<uint32_t>(receiver_addr_);
    x = static_cast<uint32_t>(m & 0xFF) << 24 | static_cast<uint32_t>(m >> 8) << 16 | (r & 0xFF) << 8 |
        ((r >> 8) & 0xFF);
    y = ((r >> 16) & 0xFF) << 24 | ((r >> 24) & 0xFF) << 16;
  } else {
    // Called before x is formed, because in the letters form it refreshes the version and medium
    // read on the next line.
    const uint32_t i = ReceiverId();
    x = static_cast<uint32_t>(m & 0xFF) << 24 | static_cast<uint32_t>(m >> 8) << 16 | Version() << 8 |
        Medium();
    // The bytes are reversed: 0x12345678 gives 0x78563412. The manufacturer's two bytes are
    // swapped in x in the same way.
    y = (i & 0xFF) << 24 | ((i >> 8) & 0xFF) << 16 | ((i >> 16) & 0xFF) << 8 | (i >> 24);
  }
  // An attempt may change d, so each further key starts from these original bytes, and after a
  // complete failure the caller gets them back.
  const std::vector<uint8_t> saved(d.begin(), d.end());
  mbus::TPriosResult result = mbus::PriosDecrypt(d, x, y, key_encode_);
  if (result != mbus::kPriosFailed) return result;
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Setting bit 0x20 maps A to a and leaves digits as they are, so keys that differ in case
    // count as equal.
    for (size_t k = 0; k < a.size(); ++k)
      if ((a[k] | 0x20) != (b[k] | 0x20)) return false;
    return true;
  };
  std::vector<const char*> tries;
  // If the configured key is itself a default, it has just failed and is left out of the retries.
  if (same(key_encode_, kMBusDefaultKey1)) {
    tries = {kMBusDefaultKey2};
  } else if (same(key_encode_, kMBusDefaultKey2)) {
    tries = {kMBusDefaultKey1};
  } else {
    tries = {kMBusDefaultKey1, kMBusDefaultKey2};
  }
  for (const char* key : tries) {
    std::copy(saved.begin(), saved.end(), d.begin());
    result = mbus::PriosDecrypt(d, x, y, key);
    if (result != mbus::kPriosFailed) {
      // The key that worked replaces the configured one, so the next answer decrypts at the first
      // attempt.
      SetKeyEncode(key);
      return result;
    }
  }
  std::copy(saved.begin(), saved.end(), d.begin());
  return mbus::kPriosFailed;
}

// Reads the compact radio form, in which values stand at fixed offsets without headers. One byte
// gives the unit and scale shared by the values, and the first byte selects the table of fields.
void TNodRessIESiteMBus::ParseCompact(std::span<const uint8_t> d, int32_t& counter) {
  if (d.size() < 6) return;
  // The unit, scale and quantity of the VIF in D5.
  const uint8_t vif_record[] = {0x04, static_cast<uint8_t>(d[4] & 0x7F), 0, 0, 0, 0};
  mbus::TRecordReader reader(vif_record);
  mbus::TRecord quantity;
  if (reader.Next(quantity) != mbus::kStepRecord) return;
  const std::string unit = mbus::RecordUnit(quantity);
  for (const mbus::TCompactField& f : mbus::CompactFields(d[0])) {
    // Stops at the first field that does not fit completely; items stored before it remain.
    if (f.Offset + 4u > d.size()) return;
    TItem item;
    const std::span<const uint8_t> bytes = d.subspan(f.Offset, 4);
    if (f.Name == mbus::kCompactDate) {
      item.Kind = mbus::kKindText;
      item.Name = GetText(kTextMBusDate);
      item.Value.IsText = true;
      item.Value.Text = mbus::DecodeDate(bytes.first(2));
      Store(item, counter + 1);
      continue;
    }
    item.Unit = unit;
    // The raw integer is multiplied by the scale from the artificial record: 1234 with a scale of
    // 0.1 gives 123.4.
    item.Value.Number = mbus::DecodeInteger(bytes) * quantity.Scale;
    switch (f.Name) {
      case mbus::kCompactQuantity:
        item.Name = mbus::RecordName(quantity);
        break;
      case mbus::kCompactEnergy:
        item.Name = GetText(kTextMBusEnergy);
        break;
      case mbus::kCompactReturn:
        item.Name = GetText(kTextMBusReturn);
        break;
      case mbus::kCompactReturnTotal:
        item.Name = GetText(kTextMBusReturn) + " " + GetText(kTextMBusTotal);
        break;
      default: {
        const uint32_t what = f.Name == mbus::kCompactEndOfYear    ? kTextMBusEndOfYear
                              : f.Name == mbus::kCompactEndOfMonth ? kTextMBusEndOfMonth
                              : f.Name == mbus::kCompactEndOfWeek  ? kTextMBusEndOfWeek
                                                                   : kTextMBusEndOfDay;
        item.Name = GetText(kTextMBusValue) + " " + GetText(what);
        break;
      }
    }
    Store(item, ++counter);
  }
}

// Creates the variable for a record kind and returns null for kinds without a matching class,
// which Store takes as nothing to write.
TNodRessImportExport_* TNodRessIESiteMBus::CreateVariable(uint8_t kind, std::string_view name,
                                                          bool writable) {
  const TNodClass* cls = nullptr;
  const char* prefix = "";
  if (kind == mbus::kKindDigital) {
    cls = &ClassTNodRessIEDigital;
    prefix = "BIT";
  } else if (kind >= 2 && kind <= 4) {
    cls = &ClassTNodRessIEInteger;
    prefix = "LONG";
  } else if (kind == 5 || kind == 6) {
    cls = &ClassTNodRessIEReal;
    prefix = "FLOAT";
  } else if (kind == mbus::kKindText) {
    cls = &ClassTNodRessIEString;
    prefix = "STRING";
  } else {
    return nullptr;
  }
  int32_t count = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) count += IsVariable(c) ? 1 : 0;
  // The number counts variables of all classes together: after two existing ones, a digital
  // variable is named "BIT003", whatever the first two are.
  const std::string node_name = prefix + IntToZeroFilled(count + 1, 3);
  TNod* found = FindOrCreateChild(cls, node_name, true);
  auto* v = dynamic_cast<TNodRessImportExport_*>(found);
  if (v == nullptr) return nullptr;
  // Without an address property the record's position could not be stored, so such a node is
  // removed again.
  if (v->AddressProp() == nullptr) {
    v->Destroy();
    return nullptr;
  }
  // Writable items are set for import and export, the others for import alone, so that a reading
  // cannot be sent back to the meter.
  SetChildLong(*v, kIEKind, writable ? kIEBoth : kIEImportOnly);
  if (TNod* title = v->ChildById(kRessTitle)) SetAsText(*title, CutText(name, 63));
  return v;
}
