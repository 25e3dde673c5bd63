/*
 * Drives two families of power supply modules behind the gateway. In both, BuildRequest turns
 * input pins into one control byte, and ParseReply decodes a reply of fixed length into fields
 * that GetChildValue then serves to the pins and properties. The second family also feeds its
 * reply back into its request, as a reported trip holds the output off until rearming. The
 * concrete classes share this code and differ by class id, with a few pin names and flags chosen
 * by comparing class objects.
 */
#include "fieldbus/gateway/power.h"

#include "fieldbus/gateway/texts.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDA508x, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKeda508xClass), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA508, TNodRessKEDA508x,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda508, kIconRess, kTextKeda508Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA508S, TNodRessKEDA508x,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda508S, kIconRess, kTextKeda508SClass));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA510, TNodRessKEDA508x,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda510, kIconRess, kTextKeda510Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDAPwr2, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKedaPwr2Class), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA522, TNodRessKEDAPwr2,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda522, kIconRess, kTextKeda522Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA523, TNodRessKEDAPwr2,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda523, kIconRess, kTextKeda523Class));

namespace {

constexpr uint8_t k508ReplyLength = 8;
constexpr uint8_t kPwr2ReplyLength = 16;
constexpr uint8_t k508ControlUserPower = 16;
constexpr uint8_t kPwr2ControlEnable = 1;

// Bit 0 is the lowest: for the byte 0x08 only n = 3 gives true.
bool Bit(uint8_t byte, int n) {
  return ((byte >> n) & 1) != 0;
}

// Low byte first: the bytes 0x34 0x12 read as 0x1234. The caller must have made sure that at + 1
// lies inside the entry.
uint16_t Word(std::span<const uint8_t> entry, size_t at) {
  return static_cast<uint16_t>(entry[at] | (entry[at + 1] << 8));
}

// An input pin created true: a fresh module switches its output on.
void CreateTrueInput(TNod& owner, int32_t id, int16_t position, const char* name) {
  // Has to be asked before the pin is created, as the child exists afterwards in any case. A pin
  // that was already there keeps its value, so a switched-off output is not turned on again.
  const bool fresh = owner.ChildById(id) == nullptr;
  TNodPropIO* pin = GetOrCreateIOPin(owner, id, ClassTNodPropIOInBoolean, position, true, false, name);
  if (fresh && pin != nullptr) {
    TZODValue on;
    ValueFromBool(on, true);
    pin->SetValue(on);
  }
}

// A missing pin or one of another class reads as false, which leads to a request with the output
// off.
bool InputTrue(const TNod& owner, int32_t id) {
  auto* pin = dynamic_cast<TNodPropIOInBoolean*>(owner.ChildById(id));
  return pin != nullptr && pin->GetValue();
}

}  // namespace

// ---- TNodRessKEDA508x

void TNodRessKEDA508x::HandleStage(uint8_t stage) {
  // The base class goes first because the connected and fault pins are only configured below, not
  // created. The pins are set up in the create stage alone.
  TNodRessKEDA::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The 508S passes false instead of true for its battery and 12 V pins; the pins exist all the
  // same and keep their ids.
  const bool secondary = &Class() == &ClassTNodRessKEDA508S;
  ConfigureIOPin(*this, kKedaConnected, false, true, 7);
  CreateTrueInput(*this, kKeda508UserPower, 3, "UserPower");
  GetOrCreateIOPin(*this, kKeda508UserPowerOn, ClassTNodPropIOOutVirtualAnalog, 9, true, false,
                   "UserPowerOn");
  GetOrCreateIOPin(*this, kKeda508BattVolt, ClassTNodPropIOOutVirtualAnalog, 11, !secondary, false,
                   "BattVolt");
  GetOrCreateIOPin(*this, kKeda508BattCharge, ClassTNodPropIOOutVirtualDigital, 13, !secondary, false,
                   "BattCharge");
  ConfigureIOPin(*this, kRessFault, false, true, 15);
  GetOrCreateIOPin(*this, kKeda508Batt, ClassTNodPropIOOutVirtualDigital, 16, !secondary, false, "Batt");
  GetOrCreateIOPin(*this, kKeda508Power12v, ClassTNodPropIOOutVirtualDigital, 17, !secondary, false,
                   "Power12v");
  GetOrCreateIOPin(*this, kKeda508PowerMains, ClassTNodPropIOOutVirtualDigital, 18, true, false,
                   GetChildName(kKeda508PowerMains));
}

std::string TNodRessKEDA508x::GetChildName(int32_t id) const {
  switch (id) {
    case kKeda508UserPower:
      return "UserPower";
    case kKeda508UserPowerOn:
      return "UserPowerOn";
    case kKeda508BattVolt:
      return "BattVolt";
    case kKeda508BattCharge:
      return "BattCharge";
    case kKeda508Batt:
      return "Batt";
    case kKeda508Power12v:
      return "Power12v";
    case kKeda508PowerMains:
      // The same reply bit stands behind both names; only the 510 calls it "Power230v".
      return &Class() == &ClassTNodRessKEDA510 ? "Power230v" : "Power24v";
    default:
      return TNodRessKEDA::GetChildName(id);
  }
}

bool TNodRessKEDA508x::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKeda508UserPowerOn:
      // This pin is of the analog class, so the flag goes out as the number 1 or 0 rather than as
      // a boolean.
      ValueFromDouble(value, user_power_on_ ? 1 : 0);
      return true;
    case kKeda508BattVolt:
      // The reply byte counts tenths: 137 is shown as 13.7.
      ValueFromDouble(value, battery_tenths_ / 10.0);
      return true;
    case kKeda508BattCharge:
      ValueFromBool(value, charging_);
      return true;
    case kKeda508Batt:
      ValueFromBool(value, battery_);
      return true;
    case kKeda508Power12v:
      ValueFromBool(value, power12v_);
      return true;
    case kKeda508PowerMains:
      ValueFromBool(value, mains_);
      return true;
    default:
      return TNodRessKEDA::GetChildValue(id, value);
  }
}

bool TNodRessKEDA508x::UserPowerWanted() const {
  return InputTrue(*this, kKeda508UserPower);
}

void TNodRessKEDA508x::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  (void)room;
  entry[0] = 3;
  entry[1] = kKedaCmdData;
  // The value 16 is bit 4, the same position in which ParseReply finds the state of the user power
  // in the status byte.
  entry[2] = UserPowerWanted() ? k508ControlUserPower : 0;
}

// Refuses a reply whose stated length is not exactly 8, or whose span is shorter, before any value
// is touched, so the last good values stay.
bool TNodRessKEDA508x::ParseReply(std::span<uint8_t> entry) {
  if (entry.size() < k508ReplyLength || entry[kKedaEntryLength] != k508ReplyLength) return false;
  // A status of 0x35 has bits 0, 2, 4 and 5 set: mains present, battery present, user power on and
  // charging, with no 12 V and no fault.
  const uint8_t status = entry[3];
  Store(kKeda508UserPowerOn, user_power_on_, Bit(status, 4));
  Store(kKeda508BattVolt, battery_tenths_, static_cast<int32_t>(entry[4]));
  Store(kKeda508BattCharge, charging_, Bit(status, 5));
  SetFault(Bit(status, 3));
  Store(kKeda508Batt, battery_, Bit(status, 2));
  Store(kKeda508Power12v, power12v_, Bit(status, 1));
  Store(kKeda508PowerMains, mains_, Bit(status, 0));
  return true;
}

// ---- TNodRessKEDAPwr2

void TNodRessKEDAPwr2::HandleStage(uint8_t stage) {
  // Sets up the pins in the create stage, after the base class. The output enable pin starts true
  // on a fresh module, while the rearm pin is created without a value being set.
  TNodRessKEDA::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ConfigureIOPin(*this, kKedaConnected, false, true, 8);
  CreateTrueInput(*this, kKedaPwr2OutEnable, 2, "OutEnable");
  GetOrCreateIOPin(*this, kKedaPwr2OutRearm, ClassTNodPropIOInBoolean, 4, true, false, "OutRearm");
  GetOrCreateIOPin(*this, kKedaPwr2FullPower, ClassTNodPropIOOutVirtualAnalog, 10, true, false, "FullPower");
  GetOrCreateIOPin(*this, kKedaPwr2Status, ClassTNodPropIOOutVirtualInteger, 12, true, false, "Status");
  GetOrCreateIOPin(*this, kKedaPwr2Out, ClassTNodPropIOOutVirtualDigital, 16, true, false, "Out");
  GetOrCreateIOPin(*this, kKedaPwr2OutStatus, ClassTNodPropIOOutVirtualInteger, 18, true, false, "OutStatus");
  GetOrCreateIOPin(*this, kKedaPwr2OutPower, ClassTNodPropIOOutVirtualAnalog, 20, true, false, "OutPower");
  GetOrCreateIOPin(*this, kKedaPwr2Batt, ClassTNodPropIOOutVirtualDigital, 24, true, false, "Batt");
  GetOrCreateIOPin(*this, kKedaPwr2BattStatus, ClassTNodPropIOOutVirtualInteger, 26, true, false,
                   "BattStatus");
  GetOrCreateIOPin(*this, kKedaPwr2BattVolt, ClassTNodPropIOOutVirtualAnalog, 28, true, false, "BattVolt");
  GetOrCreateIOPin(*this, kKedaPwr2In12v, ClassTNodPropIOOutVirtualDigital, 32, true, false, "In12v");
  GetOrCreateIOPin(*this, kKedaPwr2InMains, ClassTNodPropIOOutVirtualDigital, 34, true, false,
                   GetChildName(kKedaPwr2InMains));
  // These five measures are plain properties without a pin. Their values are not saved, since each
  // accepted reply brings them anew.
  DeclareProperty(kKedaPwr2V15, ClassTNodPropVirtualDouble, kNodDeclaredValueNotSaved, 0);
  DeclareProperty(kKedaPwr2IBatt, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
  DeclareProperty(kKedaPwr2IDCOut, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
  DeclareProperty(kKedaPwr2IDCOut2, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
  DeclareProperty(kKedaPwr2I5V, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
}

std::string TNodRessKEDAPwr2::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaPwr2OutEnable:
      return "OutEnable";
    case kKedaPwr2OutRearm:
      return "OutRearm";
    case kKedaPwr2FullPower:
      return "FullPower";
    case kKedaPwr2Status:
      return "Status";
    case kKedaPwr2Out:
      return "Out";
    case kKedaPwr2OutStatus:
      return "OutStatus";
    case kKedaPwr2OutPower:
      return "OutPower";
    case kKedaPwr2Batt:
      return "Batt";
    case kKedaPwr2BattStatus:
      return "BattStatus";
    case kKedaPwr2BattVolt:
      return "BattVolt";
    case kKedaPwr2In12v:
      return "In12v";
    case kKedaPwr2InMains:
      // Both names belong to the same input bit; the 522 alone uses the 230 V one.
      return &Class() == &ClassTNodRessKEDA522 ? "In230v" : "In24v";
    case kKedaPwr2V15:
      return "V_15V";
    case kKedaPwr2IBatt:
      return "I_Batt";
    case kKedaPwr2IDCOut:
      return "I_DCOut";
    case kKedaPwr2IDCOut2:
      return "I_DCOut2";
    case kKedaPwr2I5V:
      return "I_5V";
    default:
      return TNodRessKEDA::GetChildName(id);
  }
}

bool TNodRessKEDAPwr2::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaPwr2FullPower:
      ValueFromDouble(value, full_power_);
      return true;
    case kKedaPwr2Status:
      ValueFromLong(value, status_);
      return true;
    case kKedaPwr2Out:
      ValueFromBool(value, out_);
      return true;
    case kKedaPwr2OutStatus:
      ValueFromLong(value, out_status_);
      return true;
    case kKedaPwr2OutPower:
      ValueFromDouble(value, out_power_);
      return true;
    case kKedaPwr2Batt:
      ValueFromBool(value, batt_);
      return true;
    case kKedaPwr2BattStatus:
      ValueFromLong(value, batt_status_);
      return true;
    case kKedaPwr2BattVolt:
      // Tenths again, as with the 15 V measure further down: a stored 124 is shown as 12.4.
      ValueFromDouble(value, batt_tenths_ / 10.0);
      return true;
    case kKedaPwr2In12v:
      ValueFromBool(value, in12v_);
      return true;
    case kKedaPwr2InMains:
      ValueFromBool(value, mains_);
      return true;
    case kKedaPwr2V15:
      ValueFromDouble(value, v15_tenths_ / 10.0);
      return true;
    case kKedaPwr2IBatt:
      ValueFromLong(value, i_batt_);
      return true;
    case kKedaPwr2IDCOut:
      ValueFromLong(value, i_dcout_);
      return true;
    case kKedaPwr2IDCOut2:
      ValueFromLong(value, i_dcout2_);
      return true;
    case kKedaPwr2I5V:
      ValueFromLong(value, i_5v_);
      return true;
    default:
      return TNodRessKEDA::GetChildValue(id, value);
  }
}

bool TNodRessKEDAPwr2::SetChildValue(int32_t id, const TZODValue& value) {
  // The measures can be written (the next reply overwrites them), stored as integers.
  const int32_t n = FloatToInt(ValueAsDouble(value));
  // Only the five measures without a pin are taken here; for other ids the base class gets the
  // original value, not the rounded one.
  switch (id) {
    case kKedaPwr2V15:
      StoreCurrent(id, v15_tenths_, n);
      return true;
    case kKedaPwr2IBatt:
      StoreCurrent(id, i_batt_, n);
      return true;
    case kKedaPwr2IDCOut:
      StoreCurrent(id, i_dcout_, n);
      return true;
    case kKedaPwr2IDCOut2:
      StoreCurrent(id, i_dcout2_, n);
      return true;
    case kKedaPwr2I5V:
      StoreCurrent(id, i_5v_, n);
      return true;
    default:
      return TNodRessKEDA::SetChildValue(id, value);
  }
}

bool TNodRessKEDAPwr2::InputPin(int32_t id) const {
  return InputTrue(*this, id);
}

// Asks for the output when the enable pin is true and no trip is reported, or when the rearm pin
// is true as well. With out_status_ at 2 and rearm false the control byte is 0; setting rearm
// makes it 1. The decision uses the status from the last accepted reply.
void TNodRessKEDAPwr2::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  (void)room;
  const bool tripped = Bit(out_status_, 1);
  entry[0] = 3;
  entry[1] = kKedaCmdData;
  entry[2] =
      InputPin(kKedaPwr2OutEnable) && (!tripped || InputPin(kKedaPwr2OutRearm)) ? kPwr2ControlEnable : 0;
}

// Decodes three flag bytes, two single-byte measures and four words. The length test comes first
// because the last word reaches up to byte 15; a refused reply leaves all values as they were.
bool TNodRessKEDAPwr2::ParseReply(std::span<uint8_t> entry) {
  if (entry.size() < kPwr2ReplyLength || entry[kKedaEntryLength] != kPwr2ReplyLength) return false;
  const uint8_t a = entry[3];
  const uint8_t b = entry[4];
  const uint8_t c = entry[5];
  const uint32_t e = entry[7];
  const uint32_t w8 = Word(entry, 8);
  const uint32_t w10 = Word(entry, 10);
  const uint32_t w12 = Word(entry, 12);
  const uint32_t w14 = Word(entry, 14);
  // 32-bit integer products, floating-point divisions.
  const double full = RoundTo(static_cast<double>((w10 + w12 + w8 + w14) * e) / 10000.0 * 100.0 / 20.75, 1);
  Store(kKedaPwr2FullPower, full_power_, full);
  // The low two bits of a are one code, not two flags: 1 and 2 mean that the output is on, 0 and 3
  // that it is off.
  Store(kKedaPwr2Out, out_, (a & 3) == 1 || (a & 3) == 2);
  // Code 2 adds 8 and code 3 adds 4, then bits 2 and 3 add 1 and 2. For a = 0x0A the code is 2 and
  // bit 3 is set, which gives 8 + 2 = 10. The 2 in this result is the trip that BuildRequest
  // tests.
  uint8_t out_status = (a & 3) == 2 ? 8 : (a & 3) == 3 ? 4 : 0;
  if (Bit(a, 2)) out_status |= 1;
  if (Bit(a, 3)) out_status |= 2;
  Store(kKedaPwr2OutStatus, out_status_, out_status);
  // Here only the word at 10 counts, against 4.5: with e = 150 and a word of 200 it is 30000 /
  // 10000 * 100 / 4.5, about 66.7.
  Store(kKedaPwr2OutPower, out_power_, RoundTo(static_cast<double>(e * w10) / 10000.0 * 100.0 / 4.5, 1));
  // Bit 7 wins over bit 6 when both are set, so the low part is 2, 1 or 0. A byte b of 0xA0 gives
  // 2 from bit 7 and 8 from bit 5, in total 10.
  uint8_t status = Bit(b, 7) ? 2 : Bit(b, 6) ? 1 : 0;
  // Reads the field, not the local result, so the full power must have been stored before this
  // point; otherwise the overload flag would belong to the previous reply.
  if (full_power_ > 100) status |= 4;
  if (Bit(b, 5)) status |= 8;
  Store(kKedaPwr2Status, status_, status);
  Store(kKedaPwr2Batt, batt_, (b & 3) != 0);
  // Codes 0 and 1 both give 0 here, and only the "Batt" value tells them apart. For b = 0x16 the
  // code 2 gives 1, bit 2 adds 4 and bit 4 adds 16, in total 21.
  uint8_t batt_status = (b & 3) == 2 ? 1 : (b & 3) == 3 ? 2 : 0;
  if (Bit(b, 2)) batt_status |= 4;
  if (Bit(b, 3)) batt_status |= 8;
  if (Bit(b, 4)) batt_status |= 16;
  Store(kKedaPwr2BattStatus, batt_status_, batt_status);
  Store(kKedaPwr2BattVolt, batt_tenths_, static_cast<int32_t>(entry[6]));
  // The same byte that served as a factor in both power figures is kept as the 15 V measure, in
  // tenths.
  Store(kKedaPwr2V15, v15_tenths_, static_cast<int32_t>(e));
  Store(kKedaPwr2IBatt, i_batt_, static_cast<int32_t>(w8));
  Store(kKedaPwr2IDCOut, i_dcout_, static_cast<int32_t>(w10));
  Store(kKedaPwr2IDCOut2, i_dcout2_, static_cast<int32_t>(w12));
  Store(kKedaPwr2I5V, i_5v_, static_cast<int32_t>(w14));
  // In this third flag byte bit 1 is the 12 V input and bit 0 the mains input: a value of 1 means
  // mains without 12 V.
  Store(kKedaPwr2In12v, in12v_, Bit(c, 1));
  Store(kKedaPwr2InMains, mains_, Bit(c, 0));
  return true;
}

// Both the 522 and the 523 inherit this one size, as they do the pin list with positions up to 34.
void TNodRessKEDAPwr2::AdjustPictureSize(TKindRecord& record) {
  record.GridWidth = 20;
  record.GridHeight = 36;
}
