/*
 * Gives answered EnOcean devices a sender number that is unique among their siblings, and turns
 * the battery valve actuator's telegrams into pin values and its pins and settings into the
 * answer. A received telegram is decoded into the output pins, and the import is reported once
 * they are set; the answer is then built from the current inputs. Changes to the inputs the answer
 * depends on mark the exported value as changed. Summer mode swaps the watch dog time and keeps
 * the former one in a property. The start stage seeds the remembered summer and battery states, so
 * later notifications and processing react only to real changes.
 */
#include "fieldbus/enocean/answered.h"

#include <cmath>

#include "fieldbus/enocean/site.h"
#include "fieldbus/enocean/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_TxXXX, TNodRessIEEOM, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SAB05, TNodRessIEEOM_TxXXX,
                      NodInfo(kKindBoolean, kClassIdEomSAB05, kIconRess, kTextEoClassFirst + 15));

namespace {

// Pictures of the actuator: position set point, temperature set point.
constexpr uint32_t kPicValvePosition = 4525;
constexpr uint32_t kPicValveTemperature = 20470;

// Accepts null. A true result is what makes the cast in NumberTaken valid.
bool IsAnswered(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessIEEOM_TxXXX);
}

// The low 8 bits of the value, clamped to 0..255 first (a byte on the air).
uint8_t ClampByte(int64_t x) {
  // 300 gives 255 and -5 gives 0, so an out-of-range value never wraps around.
  return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// x truncated to an integer; NaN counts as 0.
int64_t Truncated(double x) {
  // NaN fails both comparisons below and would reach the cast, where its conversion to an integer
  // is undefined.
  if (std::isnan(x)) return 0;
  // The two limits keep the cast in range; callers clamp to a byte afterwards, so the cut-off does
  // not change what is sent.
  if (x > 1e9) return 1000000000;
  if (x < -1e9) return -1000000000;
  return static_cast<int64_t>(x);
}

}  // namespace

// ======== answered devices

void TNodRessIEEOM_TxXXX::HandleStage(uint8_t stage) {
  TNodRessIEEOM::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kTxNumId, ClassTNodPropVirtualShort, kNodDeclared, 0);
  if (stage != kNodStageStart) return;
  // A number another answered sibling holds, or a device outside a site, is not paired.
  const TNod* parent = Parent();
  // Numbers are unique only among the children of one site, so a device elsewhere cannot keep one.
  // When two siblings hold the same number, the one checked first gives it up, and the other then
  // finds it free and keeps it.
  if (parent == nullptr || !parent->IsOfClass(ClassTNodRessIE_OSENet)) {
    UpdateShortField(*this, kTxNumId, kTxNotPaired, num_id_);
  } else if (num_id_ != kTxNotPaired && NumberTaken(num_id_)) {
    UpdateShortField(*this, kTxNumId, kTxNotPaired, num_id_);
  }
  // The device must both import its telegrams and export its answers, so any other stored kind is
  // replaced at each start.
  if (Kind() != kIEBoth) SetChildSmall(*this, kIEKind, kIEBoth);
  ExportValueChanged();
}

std::string TNodRessIEEOM_TxXXX::GetChildName(int32_t id) const {
  return id == kTxNumId ? "NumID" : TNodRessIEEOM::GetChildName(id);
}

bool TNodRessIEEOM_TxXXX::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kTxNumId) return TNodRessIEEOM::GetChildValue(id, value);
  ValueFromShort(value, num_id_);
  return true;
}

bool TNodRessIEEOM_TxXXX::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kTxNumId) return TNodRessIEEOM::SetChildValue(id, value);
  // The upper bound is 128 rather than 127 because the unpaired marker must be storable too.
  StoreChildShortClamped(*this, id, value, num_id_, 0, kTxNotPaired);
  return true;
}

std::string TNodRessIEEOM_TxXXX::GetStateText() {
  std::string text = TNodRessIEEOM::GetStateText();
  if (num_id_ == kTxNotPaired) text += " (" + GetText(kTextEoUnpaired) + ")";
  return text;
}

// Callers must not ask about 128: every unpaired sibling holds it, so it would count as taken.
// That is why both of them test for the unpaired marker first.
bool TNodRessIEEOM_TxXXX::NumberTaken(int16_t number) const {
  const TNod* parent = Parent();
  if (parent == nullptr) return false;
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c != this && IsAnswered(c) && static_cast<TNodRessIEEOM_TxXXX*>(c)->num_id_ == number) return true;
  return false;
}

void TNodRessIEEOM_TxXXX::AllocateNumId() {
  // Teaching in a device again keeps its number, so the sender address it already knows stays
  // valid.
  if (num_id_ != kTxNotPaired && !NumberTaken(num_id_)) return;
  // The unpaired marker doubles as "nothing found yet" and ends the search at the first free
  // number. With siblings on 0, 1 and 3 the result is 2; with all 128 numbers taken, 128 is stored
  // and the device stays unpaired.
  int16_t found = kTxNotPaired;
  for (int16_t n = 0; n < kTxNotPaired && found == kTxNotPaired; ++n)
    if (!NumberTaken(n)) found = n;
  UpdateShortField(*this, kTxNumId, found, num_id_);
}

// ======== the battery valve actuator

void TNodRessIEEOM_SAB05::HandleStage(uint8_t stage) {
  // Set ahead of the inherited creation step, which therefore already runs with the 600 default.
  if (stage == kNodStageCreate) SetDefaultWatchDog(kValveWatchDogDefault);
  TNodRessIEEOM_TxXXX::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The Measure pin is left out here because it depends on SPKind; UpdateMeasurePin handles it.
    GetOrCreateIOPin(*this, kValveSetPoint, ClassTNodPropIOInAnalog, 8, true, false, "SetPoint");
    GetOrCreateIOPin(*this, kValveSummerMode, ClassTNodPropIOInBoolean, 10, true, false, "SummerMode");
    GetOrCreateIOPin(*this, kValveChangeOver, ClassTNodPropIOInBoolean, 12, true, false, "ChangeOver");
    GetOrCreateIOPin(*this, kValveTemp, ClassTNodPropIOOutAnalog, 12, true, false, "Temp");
    GetOrCreateIOPin(*this, kValveValve, ClassTNodPropIOOutAnalog, 14, true, false, "Valve");
    GetOrCreateIOPin(*this, kValveLowBatt, ClassTNodPropIOOutDigital, 16, true, false, "LowBatt");
    GetOrCreateIOPin(*this, kValveWindowOpen, ClassTNodPropIOOutDigital, 18, true, false, "WindowOpen");
    GetOrCreateIOPin(*this, kValveValveFault, ClassTNodPropIOOutDigital, 20, true, false, "ValveFault");
    GetOrCreateIOPin(*this, kValveTempFault, ClassTNodPropIOOutDigital, 22, true, false, "TempFault");
    DeclareProperty(kValveSPKind, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kValveManuPos, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kValveOneShotLowBatt, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kValveSaveWatchDog, ClassTNodPropVirtualLong, kNodDeclared, 0);
    ConfigureIOPin(*this, kRessFault, false, true, 6);
    ConfigureIOPin(*this, kEomRxDate, false, true, 8);
    ConfigureIOPin(*this, kEomRxCount, false, true, 10);
    SetChildText(*this, kIEHyperStatus, "^5% ^4 ^1 ^2");
    ActivationText = kTextEoIfUnconnected;
  } else if (stage == kNodStageStart) {
    ConfigureIOPin(*this, kRessFault, false, true, 6);
    // Brings the pin into line with the SPKind value held at start, since changes made before the
    // start only store the value.
    UpdateMeasurePin();
    // Taking the present states as the starting point means a battery already low posts no journal
    // event, and a summer mode already on does not save the long summer time as the time to
    // restore.
    summer_ = InputBoolean(kValveSummerMode);
    TNod* low = ChildById(kValveLowBatt);
    last_low_batt_ = low != nullptr && GetAsBoolean(*low);
  }
}

std::string TNodRessIEEOM_SAB05::GetChildName(int32_t id) const {
  switch (id) {
    case kValveMeasure:
      return "Measure";
    case kValveSPKind:
      return "SPKind";
    case kValveManuPos:
      return "ManuPos";
    case kValveOneShotLowBatt:
      return "OneShotLowBatt";
    case kValveSaveWatchDog:
      return "SaveWatchDog";
    default:
      return TNodRessIEEOM_TxXXX::GetChildName(id);
  }
}

bool TNodRessIEEOM_SAB05::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kValveSPKind:
      ValueFromBool(value, sp_kind_);
      return true;
    case kValveManuPos:
      ValueFromSmall(value, manu_pos_);
      return true;
    case kValveOneShotLowBatt:
      ValueFromBool(value, one_shot_low_batt_);
      return true;
    case kValveSaveWatchDog:
      ValueFromLong(value, save_watch_dog_);
      return true;
    default:
      return TNodRessIEEOM_TxXXX::GetChildValue(id, value);
  }
}

bool TNodRessIEEOM_SAB05::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kValveSPKind:
      if (StoreChildBoolean(*this, id, value, sp_kind_) && HasStarted()) UpdateMeasurePin();
      return true;
    case kValveManuPos:
      if (StoreChildSmallClamped(*this, id, value, manu_pos_, 0, 2) && HasStarted()) ExportValueChanged();
      return true;
    case kValveOneShotLowBatt:
      StoreChildBoolean(*this, id, value, one_shot_low_batt_);
      return true;
    case kValveSaveWatchDog:
      StoreChildLongClamped(*this, id, value, save_watch_dog_, kEomWatchDogMin, kEomWatchDogMax);
      return true;
    default:
      return TNodRessIEEOM_TxXXX::SetChildValue(id, value);
  }
}

bool TNodRessIEEOM_SAB05::InputBoolean(int32_t id) const {
  // A missing pin, or one of another class, reads as false.
  auto* pin = static_cast<TNodPropIOInBoolean*>(ChildByIdOfClass(id, ClassTNodPropIOInBoolean));
  return pin != nullptr && pin->GetValue();
}

// Can be called at any time: nothing happens when the pin's presence already matches SPKind.
void TNodRessIEEOM_SAB05::UpdateMeasurePin() {
  TNod* pin = ChildById(kValveMeasure);
  if (sp_kind_ && pin == nullptr) {
    GetOrCreateIOPin(*this, kValveMeasure, ClassTNodPropIOInAnalog, 6, true, false, "Measure");
  } else if (!sp_kind_ && pin != nullptr) {
    // The link is cut before the pin is handed over for freeing.
    if (pin->IsOfClass(ClassTNodPropIO)) static_cast<TNodPropIO*>(pin)->Disconnect();
    pin->FreeLater(true);
  }
}

void TNodRessIEEOM_SAB05::NodeChanged(TNod* node) {
  TNodRessIEEOM_TxXXX::NodeChanged(node);
  // Only direct children count, and only after the start, when the remembered states are valid.
  if (node == nullptr || node->Parent() != this || !HasStarted()) return;
  switch (node->Id()) {
    case kValveSetPoint:
    case kValveMeasure:
    case kValveChangeOver:
      ExportValueChanged();
      break;
    case kValveSummerMode: {
      const bool on = InputBoolean(kValveSummerMode);
      // A repeated notification must stop here. A second "on" would save 3900 over the user's
      // time, and leaving summer mode could no longer restore it.
      if (on == summer_) break;
      summer_ = on;
      if (on) {
        // The save has to precede the change: with a watch dog of 600, 600 is saved, 3900 applied,
        // and 600 comes back when summer mode ends.
        UpdateLongField(*this, kValveSaveWatchDog, WatchDog(), save_watch_dog_);
        SetWatchDogValue(kValveWatchDogSummer);
      } else {
        SetWatchDogValue(save_watch_dog_);
      }
      ExportValueChanged();
      break;
    }
    default:
      break;
  }
}

void TNodRessIEEOM_SAB05::Process() {
  TNodRessIEEOM_TxXXX::Process();
  TNod* low = ChildById(kValveLowBatt);
  const bool low_batt = low != nullptr && GetAsBoolean(*low);
  // Works on the edge: the event is posted once when the battery becomes low, not on each pass.
  // The state is remembered on both edges, so a recovery followed by another drop posts again.
  if (low_batt != last_low_batt_) {
    if (one_shot_low_batt_ && low_batt) {
      const uint8_t jrnl = Jrnl();
      PostJournalEvent(kJrnlPulse, GetText(kTextEoBatteryLow), nullptr, jrnl == 2 || jrnl == 4 || jrnl == 5);
    }
    last_low_batt_ = low_batt;
  }
  SetRawState(Fault());
}

bool TNodRessIEEOM_SAB05::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  TNod& self = *this;
  // Both helpers skip missing pins and write only a differing value, so a repeated telegram leaves
  // the pins untouched.
  auto set = [&self](int32_t id, bool on) {
    if (TNod* pin = self.ChildById(id))
      if (GetAsBoolean(*pin) != on) SetAsBoolean(*pin, on);
  };
  auto set_double = [&self](int32_t id, double x) {
    if (TNod* pin = self.ChildById(id))
      if (GetAsDouble(*pin) != x) SetAsDouble(*pin, x);
  };
  // Valve position in percent; raw values above 100 are held at 100.
  set_double(kValveValve, t.Db3 > 100 ? 100 : t.Db3);
  // This bit is inverted compared with the other flags: cleared means the battery is low.
  const bool low = (t.Db2 & 0x10) == 0;
  SetLowBattery(low);
  set(kValveLowBatt, low);
  set(kValveWindowOpen, (t.Db2 & 0x02) != 0);
  set(kValveValveFault, (t.Db2 & 0x01) != 0);
  set(kValveTempFault, (t.Db2 & 0x04) != 0);
  set_double(kValveTemp, RoundTenth(ScaleRaw(0, 40, false, t.Db1, 255)));
  uint16_t number = 0;
  GetPendingImport(number);
  // Comes after all pin writes, so the import is reported with the new values in place.
  ImportReceived(number);
  return true;
}

uint16_t TNodRessIEEOM_SAB05::BuildAnswer(bool teach_in, uint8_t type_code, std::array<uint8_t, 5>& data) {
  // The number is allocated before the answer leaves, because the answer is sent under it. The
  // three middle bytes pack 6 bits of FUNC, 7 of TYPE and 11 of manufacturer: 100000 0000001
  // 00000000010 reads as 80 08 02.
  if (teach_in) {
    AllocateNumId();
    // FUNC 0x20, TYPE 0x01, manufacturer 0x002; DB0: profile supported, sender stored, answer.
    data = {type_code, 0x80, 0x08, 0x02, 0xF0};
    return ExportNo();
  }
  auto* set_point =
      static_cast<TNodPropIOInAnalog*>(ChildByIdOfClass(kValveSetPoint, ClassTNodPropIOInAnalog));
  const double sp = set_point != nullptr ? set_point->GetValue() : 0;
  // A temperature is scaled from 0..40 to 0..255 and rounded, so 21 gives 134.375 and is sent as
  // 134. A position is sent as it is, without its decimals: 55.9 becomes 55.
  const uint8_t db3 = ClampByte(sp_kind_ ? Truncated(sp * 255 / 40 + 0.5) : Truncated(sp));
  // Bit 2 tells the actuator which kind of set point DB3 carries. The two manual positions share
  // bit 0 and differ in bits 5 and 4. A temperature set point with ManuPos 1 and summer mode gives
  // 0x04 + 0x21 + 0x08 = 0x2D.
  uint8_t db1 = sp_kind_ ? 0x04 : 0x00;
  if (manu_pos_ == 1) db1 |= 0x21;
  if (manu_pos_ == 2) db1 |= 0x11;
  if (InputBoolean(kValveSummerMode)) db1 |= 0x08;
  if (InputBoolean(kValveChangeOver)) db1 |= 0x02;
  // The measured temperature runs backwards: 0 is sent as 255, and 21 as 255 - 134 = 121. Without
  // a Measure pin the byte therefore stays at the value for 0.
  uint8_t db2 = 255;
  if (auto* measure =
          static_cast<TNodPropIOInAnalog*>(ChildByIdOfClass(kValveMeasure, ClassTNodPropIOInAnalog)))
    db2 = ClampByte(255 - Truncated(measure->GetValue() * 255 / 40 + 0.5));
  // Bit 3 of the last byte marks a data telegram; it is clear in the teach-in answer above.
  data = {type_code, db3, db2, db1, 0x08};
  return ExportNo();
}

// The low battery and manual entries are written only when they apply; otherwise they keep what
// the caller put there. The valve position is cut to a whole number.
void TNodRessIEEOM_SAB05::FillStatusTags(TTemplateArgs& args) {
  TNod* low = ChildById(kValveLowBatt);
  if (low != nullptr && GetAsBoolean(*low)) args[1] = "#" + GetText(kTextEoLowBattery) + "#";
  args[2] = FloatToStrDec(GetChildDouble(*this, kValveTemp), 1);
  if (manu_pos_ != 0) args[3] = " (" + GetText(kTextEoManual) + ")";
  args[4] = IntToStr(static_cast<int32_t>(GetChildDouble(*this, kValveValve)));
}

uint32_t TNodRessIEEOM_SAB05::GetCurrentPicture() {
  return sp_kind_ ? kPicValveTemperature : kPicValvePosition;
}
