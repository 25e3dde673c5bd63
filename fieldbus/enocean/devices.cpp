#include "fieldbus/enocean/devices.h"

#include <cmath>
#include <limits>
#include <utility>

#include "fieldbus/enocean/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/zod.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/pins.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM, TNodRessImportExport_, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_RezeClick, TNodRessIEEOM,
                      NodInfo(kKindBoolean, kClassIdEomRocker, kIconRess, kTextEoClassFirst + 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SDIxx, TNodRessIEEOM, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SRW01, TNodRessIEEOM_SDIxx,
                      NodInfo(kKindBoolean, kClassIdEomSRW01, kIconRess, kTextEoClassFirst + 1));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR65DI, TNodRessIEEOM_SDIxx,
                      NodInfo(kKindBoolean, kClassIdEomSR65DI, kIconRess, kTextEoClassFirst + 6));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SRMDS, TNodRessIEEOM_SDIxx,
                      NodInfo(kKindBoolean, kClassIdEomSRMDS, kIconRess, kTextEoClassFirst + 10));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR_Txx, TNodRessIEEOM, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR04, TNodRessIEEOM_SR_Txx,
                      NodInfo(kKindBoolean, kClassIdEomSR04, kIconRess, kTextEoClassFirst + 2));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR65, TNodRessIEEOM_SR_Txx,
                      NodInfo(kKindBoolean, kClassIdEomSR65, kIconRess, kTextEoClassFirst + 3));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR65VFG, TNodRessIEEOM_SR_Txx,
                      NodInfo(kKindBoolean, kClassIdEomSR65VFG, kIconRess, kTextEoClassFirst + 4));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR04rh, TNodRessIEEOM_SR04,
                      NodInfo(kKindBoolean, kClassIdEomSR04rh, kIconRess, kTextEoClassFirst + 8));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR04P, TNodRessIEEOM_SR04,
                      NodInfo(kKindBoolean, kClassIdEomSR04P, kIconRess, kTextEoClassFirst + 9));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR04CO2, TNodRessIEEOM_SR04,
                      NodInfo(kKindBoolean, kClassIdEomSR04CO2, kIconRess, kTextEoClassFirst + 13));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR04CO2rH, TNodRessIEEOM_SR04CO2,
                      NodInfo(kKindBoolean, kClassIdEomSR04CO2rH, kIconRess, kTextEoClassFirst + 14));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEOM_SR65LI, TNodRessIEEOM,
                      NodInfo(kKindBoolean, kClassIdEomSR65LI, kIconRess, kTextEoClassFirst + 5));

namespace {

constexpr double kThresholdLimit = 99999999999999.0;
// Pictures of the devices' state (drawn from the shared set).
constexpr uint32_t kPicEomIdle = 4525;
constexpr uint32_t kPicEomActive = 20470;

std::string Tag(uint32_t text) {
  return "#" + GetText(text) + "#";
}

std::string ManualTag() {
  return " (" + GetText(kTextEoManual) + ")";
}

// Sets the output pin's value (its listeners see the change).
void SetPinDouble(TNod& owner, int32_t id, double x) {
  if (TNod* pin = owner.ChildById(id)) {
    if (GetAsDouble(*pin) != x) SetAsDouble(*pin, x);
  }
}
void SetPinBoolean(TNod& owner, int32_t id, bool x) {
  if (TNod* pin = owner.ChildById(id)) {
    if (GetAsBoolean(*pin) != x) SetAsBoolean(*pin, x);
  }
}
TNodPropIOInAnalog* LinkedAnalogInput(const TNod& owner, int32_t id) {
  TNod* pin = owner.ChildByIdOfClass(id, ClassTNodPropIOInAnalog);
  auto* in = static_cast<TNodPropIOInAnalog*>(pin);
  return in != nullptr && in->IsLinked() ? in : nullptr;
}

// The tags of a measure with a forced value and thresholds: ^3 the value, ^4 " (Manuel)" while forced, ^5
// the threshold alarm of the state.
void FillMeasureTags(TTemplateArgs& args, std::string value, bool forced, uint8_t threshold) {
  args[2] = std::move(value);
  if (forced) args[3] = ManualTag();
  if (threshold != kHysteresisInside)
    args[4] = GetText(threshold == kHysteresisAbove ? kTextEoAlarmMax : kTextEoAlarmMin);
}

int32_t SaturatedRound(double x) {
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::lround(x));
}

}  // namespace

double ScaleRaw(double minimum, double maximum, bool inverted, double raw, double range) {
  if (range == 0) return minimum;
  const double step = (maximum - minimum) / range;
  return minimum + step * (inverted ? range - raw : raw);
}

uint8_t TelegramTypeCode(uint8_t type) {
  switch (type) {
    case kRorg4bs:
      return kOrg4bs;
    case kRorg1bs:
      return kOrg1bs;
    case kRorgRps:
      return kOrgRps;
    default:
      return type;
  }
}

uint8_t ProfileCodeOfClass(const TNodClass& cls) {
  if (NodClassInherits(&cls, ClassTNodRessIEEOM_RezeClick)) return kEomCodeRps;
  if (NodClassInherits(&cls, ClassTNodRessIEEOM_SRW01)) return kEomCode1bs;
  if (NodClassInherits(&cls, ClassTNodRessIEEOM) && cls.Creator != nullptr) return kEomCode4bs;
  return 0;
}

double RoundTenth(double x) {
  return std::round(x * 10.0) / 10.0;
}

// ======== base

void TNodRessIEEOM::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddIEOptions(kIENoOperationalMode);
  TNodRessImportExport_::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      GetOrCreateIOPin(*this, kEomRxDate, ClassTNodPropIOOutVirtualString, 0, false, false, "RxDate");
      GetOrCreateIOPin(*this, kEomRxCount, ClassTNodPropIOOutVirtualInteger, 0, false, false, "RxCount");
      DeclareProperty(kEomWatchDog, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kEomTProfile, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kEomTType, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kEomTManufacturer, ClassTNodPropVirtualLong, kNodDeclared, 0);
      watch_dog_ = default_watch_dog_;
      ConfigureIOPin(*this, kRessFault, false, true, 5);
      ShowIOPin(*this, kRessSynchro, false);
      break;
    case kNodStageStart:
      // Import only; the answered devices make it import and export.
      if (Kind() != kIEImportOnly) SetChildSmall(*this, kIEKind, kIEImportOnly);
      ConfigureIOPin(*this, kRessFault, false, true, 5);
      ShowIOPin(*this, kRessSynchro, false);
      rssi_ = kEomRssiUnknown;
      received_ = false;
      break;
    default:
      break;
  }
}

std::string TNodRessIEEOM::GetChildName(int32_t id) const {
  switch (id) {
    case kEomRxDate:
      return "RxDate";
    case kEomRxCount:
      return "RxCount";
    case kEomWatchDog:
      return "WatchDog";
    case kEomTProfile:
      return "TProfile";
    case kEomTType:
      return "TType";
    case kEomTManufacturer:
      return "TManufacturer";
    default:
      return TNodRessImportExport_::GetChildName(id);
  }
}

bool TNodRessIEEOM::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kEomRxDate:
      ValueFromStr(value, rx_date_);
      return true;
    case kEomRxCount:
      ValueFromLong(value, rx_count_);
      return true;
    case kEomWatchDog:
      ValueFromLong(value, watch_dog_);
      return true;
    case kEomTProfile:
      ValueFromLong(value, t_profile_);
      return true;
    case kEomTType:
      ValueFromLong(value, t_type_);
      return true;
    case kEomTManufacturer:
      ValueFromLong(value, t_manufacturer_);
      return true;
    default:
      return TNodRessImportExport_::GetChildValue(id, value);
  }
}

bool TNodRessIEEOM::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kEomWatchDog, kEomWatchDogMin, kEomWatchDogMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessImportExport_::GetChildRange(id, range);
}

bool TNodRessIEEOM::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kEomRxDate: {
      const std::string text = CutText(ValueAsStr(value), 14);
      if (text != rx_date_) {
        rx_date_ = text;
        ChildChanged(id);
      }
      // The last reception time follows a stored date (local time of the text).
      rx_time_ = text.empty() ? 0 : LocalToUtc(ParseDateTime(text, 8));
      return true;
    }
    case kEomRxCount:
      StoreChildLongClamped(*this, id, value, rx_count_, 0, std::numeric_limits<int32_t>::max());
      return true;
    case kEomWatchDog:
      SetWatchDogValue(ValueAsLong(value));
      return true;
    case kEomTProfile:
      StoreChildLongClamped(*this, id, value, t_profile_, 0, 255);
      return true;
    case kEomTType:
      StoreChildLongClamped(*this, id, value, t_type_, 0, 255);
      return true;
    case kEomTManufacturer:
      StoreChildLongClamped(*this, id, value, t_manufacturer_, 0, 2047);
      return true;
    default:
      return TNodRessImportExport_::SetChildValue(id, value);
  }
}

void TNodRessIEEOM::SetWatchDogValue(int32_t seconds) {
  const int32_t clamped = seconds < kEomWatchDogMin   ? kEomWatchDogMin
                          : seconds > kEomWatchDogMax ? kEomWatchDogMax
                                                      : seconds;
  UpdateLongField(*this, kEomWatchDog, clamped, watch_dog_);
}

void TNodRessIEEOM::Process() {
  watchdog_expired_ = static_cast<int64_t>(rx_time_) + watch_dog_ < NowUtc();
  SetFault(ErrorFlag() || ImportFault() || ExportFault());
  uint16_t number = 0;
  SetSynchro(HasPendingExport() || GetPendingImport(number));
  SetRawState(ErrorFlag());
}

std::string TNodRessIEEOM::GetStateText() {
  TTemplateArgs args;
  ClearTemplateArgs(args);
  if (watchdog_expired_) args[0] = Tag(kTextEoDisconnected);
  if (has_battery_ && low_battery_) args[1] = Tag(kTextEoLowBattery);
  FillStatusTags(args);
  return ExpandTemplate(HyperStatus(), args);
}

void TNodRessIEEOM::GetKindRecord(TKindRecord& record) {
  TNodRessImportExport_::GetKindRecord(record);
  record.CategoryText = kTextEoCategory;
  record.Picture = kPicEomIdle;
}

void TNodRessIEEOM::FillStatusTags(TTemplateArgs&) {}

void TNodRessIEEOM::ResetImportCount() {
  TNodRessImportExport_::ResetImportCount();
  if (rx_count_ != 0) {
    rx_count_ = 0;
    ChildChanged(kEomRxCount);
  }
}

bool TNodRessIEEOM::DecodeTelegram(const TEnOceanTelegram& t) {
  rssi_ = t.Rssi;
  return true;
}

uint8_t TNodRessIEEOM::GetProfileCode() const {
  return ProfileCodeOfClass(Class());
}

uint16_t TNodRessIEEOM::BuildAnswer(bool, uint8_t, std::array<uint8_t, 5>& data) {
  data = {};
  return ExportNo();
}

void TNodRessIEEOM::MarkReceived(int32_t utc) {
  received_ = true;
  rx_time_ = utc;
  const std::string date = FormatSecs(UtcToLocal(utc), 8);
  if (date != rx_date_) {
    rx_date_ = date;
    ChildChanged(kEomRxDate);
  }
  if (rx_count_ < std::numeric_limits<int32_t>::max()) ++rx_count_;
  ChildChanged(kEomRxCount);
  watchdog_expired_ = false;
}

void TNodRessIEEOM::StoreTeachIn(int32_t func, int32_t type, int32_t manufacturer) {
  UpdateLongField(*this, kEomTProfile, func & 0xFF, t_profile_);
  UpdateLongField(*this, kEomTType, type & 0xFF, t_type_);
  UpdateLongField(*this, kEomTManufacturer, manufacturer & 0x7FF, t_manufacturer_);
}

// ======== rocker switch

void TNodRessIEEOM_RezeClick::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) SetDefaultWatchDog(kEomWatchDogMax);
  TNodRessIEEOM::HandleStage(stage);
  if (stage == kNodStageCreate) {
    static constexpr const char* kNames[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i)
      GetOrCreateIOPin(*this, kRockerA + i, ClassTNodPropIOOutDigital, static_cast<int16_t>(11 + 2 * i), true,
                       false, kNames[i]);
    DeclareProperty(kRockerSwitchMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    SetChildText(*this, kIEHyperStatus, "^3^4^5^6^1");
    ActivationText = kTextEoIfButton;
  }
  if (stage == kNodStageStart)
    for (uint16_t& pulse : pulse_) MsTimerStop(pulse);
}

std::string TNodRessIEEOM_RezeClick::GetChildName(int32_t id) const {
  return id == kRockerSwitchMode ? "SwitchMode" : TNodRessIEEOM::GetChildName(id);
}

bool TNodRessIEEOM_RezeClick::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kRockerSwitchMode) return TNodRessIEEOM::GetChildValue(id, value);
  ValueFromSmall(value, switch_mode_);
  return true;
}

bool TNodRessIEEOM_RezeClick::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kRockerSwitchMode) return TNodRessIEEOM::SetChildValue(id, value);
  if (StoreChildSmallClamped(*this, id, value, switch_mode_, 0, 3) && HasStarted()) {
    for (int i = 0; i < 4; ++i) SetButton(i, false);
  }
  return true;
}

bool TNodRessIEEOM_RezeClick::Button(int i) const {
  TNod* pin = ChildById(kRockerA + i);
  return pin != nullptr && GetAsBoolean(*pin);
}

void TNodRessIEEOM_RezeClick::SetButton(int i, bool on) {
  if (!on) MsTimerStop(pulse_[static_cast<size_t>(i)]);
  SetPinBoolean(*this, kRockerA + i, on);
}

bool TNodRessIEEOM_RezeClick::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  if ((t.Status & 0x30) != 0x30) return true;
  int button = -1;
  switch (t.Db3) {
    case 0x30:
      button = 0;
      break;
    case 0x10:
      button = 1;
      break;
    case 0x70:
      button = 2;
      break;
    case 0x50:
      button = 3;
      break;
    default:
      return true;
  }
  journal_flag_ = true;
  const size_t b = static_cast<size_t>(button);
  switch (switch_mode_) {
    case 0:
    case 1:
      SetButton(button, true);
      // A pulse of 2 s (mode 0) or 6 s (mode 1).
      MsTimerArm(pulse_[b], switch_mode_ == 0 ? 2000 : 6000);
      break;
    case 2:
      for (int i = 0; i < 4; ++i)
        if (i != button) SetButton(i, false);
      MsTimerStop(pulse_[b]);
      SetButton(button, true);
      break;
    default:
      SetButton(button ^ 1, false);
      MsTimerStop(pulse_[b]);
      SetButton(button, true);
      break;
  }
  return true;
}

void TNodRessIEEOM_RezeClick::Process() {
  TNodRessIEEOM::Process();
  if (WatchDogExpired() && !was_expired_) journal_flag_ = true;
  was_expired_ = WatchDogExpired();
  if (journal_flag_) {
    journal_flag_ = false;
    WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0, "");
  }
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const size_t b = static_cast<size_t>(i);
    if (pulse_[b] != kMsTimerStopped && MsTimerExpired(pulse_[b])) SetButton(i, false);
    any = any || Button(i);
  }
  SetRawState(any);
}

void TNodRessIEEOM_RezeClick::FillStatusTags(TTemplateArgs& args) {
  static constexpr const char* kNames[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i)
    if (Button(i)) args[static_cast<size_t>(2 + i)] = kNames[i];
}

uint32_t TNodRessIEEOM_RezeClick::GetCurrentPicture() {
  return RawState() ? kPicEomActive : kPicEomIdle;
}

// ======== contact inputs

void TNodRessIEEOM_SDIxx::HandleStage(uint8_t stage) {
  TNodRessIEEOM::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSdiOpen, ClassTNodPropIOOutDigital, 11, true, false, "Open");
  DeclareProperty(kSdiNot, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kSdiManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kSdiTrueStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSdiFalseStr, ClassTNodPropVirtualString, kNodDeclared, 0);
  true_str_ = CutText(GetText(kTextEoOpen), 31);
  false_str_ = CutText(GetText(kTextEoClosed), 31);
  SetChildText(*this, kIEHyperStatus, "^3 ^4 ^1");
  ActivationText = kTextEoIfOpen;
}

std::string TNodRessIEEOM_SDIxx::GetChildName(int32_t id) const {
  switch (id) {
    case kSdiNot:
      return "Not";
    case kSdiManual:
      return "Manual";
    case kSdiTrueStr:
      return "TrueStr";
    case kSdiFalseStr:
      return "FalseStr";
    default:
      return TNodRessIEEOM::GetChildName(id);
  }
}

bool TNodRessIEEOM_SDIxx::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSdiNot:
      ValueFromBool(value, not_);
      return true;
    case kSdiManual:
      ValueFromSmall(value, manual_);
      return true;
    case kSdiTrueStr:
      ValueFromStr(value, true_str_);
      return true;
    case kSdiFalseStr:
      ValueFromStr(value, false_str_);
      return true;
    default:
      return TNodRessIEEOM::GetChildValue(id, value);
  }
}

bool TNodRessIEEOM_SDIxx::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSdiNot:
      StoreChildBoolean(*this, id, value, not_);
      return true;
    case kSdiManual:
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kSdiTrueStr:
      StoreChildTruncated(*this, id, value, true_str_, 31);
      return true;
    case kSdiFalseStr:
      StoreChildTruncated(*this, id, value, false_str_, 31);
      return true;
    default:
      return TNodRessIEEOM::SetChildValue(id, value);
  }
}

void TNodRessIEEOM_SDIxx::Process() {
  TNodRessIEEOM::Process();
  const bool value = manual_ == 1 ? true : manual_ == 2 ? false : contact_open_ != not_;
  if (Received() || manual_ != 0) SetPinBoolean(*this, kSdiOpen, value);
  TNod* open = ChildById(kSdiOpen);
  SetRawState((open != nullptr && GetAsBoolean(*open)) || WatchDogExpired());
}

void TNodRessIEEOM_SDIxx::FillStatusTags(TTemplateArgs& args) {
  TNod* open = ChildById(kSdiOpen);
  args[2] = open != nullptr && GetAsBoolean(*open) ? true_str_ : false_str_;
  if (manual_ != 0) args[3] = ManualTag();
}

bool TNodRessIEEOM_SDIxx::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

uint32_t TNodRessIEEOM_SDIxx::GetCurrentPicture() {
  TNod* open = ChildById(kSdiOpen);
  return open != nullptr && GetAsBoolean(*open) ? kPicEomActive : kPicEomIdle;
}

bool TNodRessIEEOM_SRW01::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  SetContactOpen((t.Db3 & 0x01) == 0);
  return true;
}

void TNodRessIEEOM_SR65DI::HandleStage(uint8_t stage) {
  TNodRessIEEOM_SDIxx::HandleStage(stage);
  if (stage == kNodStageCreate) SetHasBattery(true);
}

bool TNodRessIEEOM_SR65DI::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  // Dead bands keep the last state: 120 for the battery, 195 and 196 for the contact.
  if (t.Db2 > 120) SetLowBattery(false);
  if (t.Db2 < 120) SetLowBattery(true);
  if (t.Db1 > 196) SetContactOpen(true);
  if (t.Db1 < 195) SetContactOpen(false);
  return true;
}

void TNodRessIEEOM_SRMDS::HandleStage(uint8_t stage) {
  TNodRessIEEOM_SDIxx::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSdiBrightness, ClassTNodPropIOOutAnalog, 13, true, false, "Brightness");
  GetOrCreateIOPin(*this, kSdiSupplyVolt, ClassTNodPropIOOutAnalog, 15, true, false, "SupplyVolt");
  ActivationText = kTextEoIfMovement;
}

std::string TNodRessIEEOM_SRMDS::GetChildName(int32_t id) const {
  return TNodRessIEEOM_SDIxx::GetChildName(id);
}

bool TNodRessIEEOM_SRMDS::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  SetContactOpen((t.Db0 & 0x02) == 0);
  SetPinDouble(*this, kSdiBrightness, RoundTenth(ScaleRaw(0, 512, false, t.Db2, 255)));
  SetPinDouble(*this, kSdiSupplyVolt, RoundTenth(ScaleRaw(0, 512, false, t.Db3, 255) / 100));
  return true;
}

void TNodRessIEEOM_SRMDS::FillStatusTags(TTemplateArgs& args) {
  TNodRessIEEOM_SDIxx::FillStatusTags(args);
  args[4] = FloatToStrDec(GetChildDouble(*this, kSdiBrightness), 1);
  args[5] = FloatToStrDec(GetChildDouble(*this, kSdiSupplyVolt), 1);
}

// ======== temperature sensors

void TNodRessIEEOM_SR_Txx::HandleStage(uint8_t stage) {
  TNodRessIEEOM::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kTxxTemp, ClassTNodPropIOOutAnalog, 11, true, false, "Temp");
  DeclareProperty(kTxxOffset, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kTxxManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kTxxManualVal, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kTxxTempFault, ClassTNodPropIOInAnalog, 1, true, false, "TempFault");
  DeclareProperty(kTxxWMax, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kTxxWMin, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kTxxWHysteresis, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  SetChildText(*this, kIEHyperStatus,
               "^3\xB0"
               "C ^4 ^5^1");
  ActivationText = kTextEoIfThreshold;
}

std::string TNodRessIEEOM_SR_Txx::GetChildName(int32_t id) const {
  switch (id) {
    case kTxxOffset:
      return "Offset";
    case kTxxManual:
      return "Manual";
    case kTxxManualVal:
      return "ManualVal";
    case kTxxWMax:
      return "WMax";
    case kTxxWMin:
      return "WMin";
    case kTxxWHysteresis:
      return "WHysteresis";
    default:
      return TNodRessIEEOM::GetChildName(id);
  }
}

bool TNodRessIEEOM_SR_Txx::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTxxOffset:
      ValueFromDouble(value, offset_);
      return true;
    case kTxxManual:
      ValueFromSmall(value, manual_);
      return true;
    case kTxxManualVal:
      ValueFromDouble(value, manual_val_);
      return true;
    case kTxxWMax:
      ValueFromDouble(value, threshold_.High);
      return true;
    case kTxxWMin:
      ValueFromDouble(value, threshold_.Low);
      return true;
    case kTxxWHysteresis:
      ValueFromDouble(value, threshold_.Hysteresis);
      return true;
    default:
      return TNodRessIEEOM::GetChildValue(id, value);
  }
}

bool TNodRessIEEOM_SR_Txx::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTxxOffset:
      StoreChildDouble(*this, id, value, offset_);
      return true;
    case kTxxManual:
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kTxxManualVal:
      StoreChildDouble(*this, id, value, manual_val_);
      return true;
    case kTxxWMax:
      StoreChildDoubleClamped(*this, id, value, threshold_.High, -kThresholdLimit, kThresholdLimit);
      return true;
    case kTxxWMin:
      StoreChildDoubleClamped(*this, id, value, threshold_.Low, -kThresholdLimit, kThresholdLimit);
      return true;
    case kTxxWHysteresis:
      UpdateDoubleField(*this, id, std::fabs(ValueAsDouble(value)), threshold_.Hysteresis);
      return true;
    default:
      return TNodRessIEEOM::SetChildValue(id, value);
  }
}

TNodPropIOInAnalog* TNodRessIEEOM_SR_Txx::LinkedInput(int32_t id) const {
  return LinkedAnalogInput(*this, id);
}

void TNodRessIEEOM_SR_Txx::Process() {
  TNodRessIEEOM::Process();
  double value = decoded_temp_ + offset_;
  bool fresh = Received();
  if (manual_ != 0) {
    value = manual_val_;
    fresh = true;
  } else if (TNodPropIOInAnalog* fallback = WatchDogExpired() ? LinkedInput(kTxxTempFault) : nullptr) {
    value = fallback->GetValue();
    fresh = true;
  }
  if (fresh) SetPinDouble(*this, kTxxTemp, RoundTenth(value));
  HysteresisUpdate(threshold_, GetChildDouble(*this, kTxxTemp));
  SetRawState(ErrorFlag() || threshold_.State != kHysteresisInside);
}

void TNodRessIEEOM_SR_Txx::FillStatusTags(TTemplateArgs& args) {
  FillMeasureTags(args, FloatToStrDec(GetChildDouble(*this, kTxxTemp), 1), manual_ != 0,
                  ErrorFlag() ? uint8_t{kHysteresisInside} : threshold_.State);
}

bool TNodRessIEEOM_SR_Txx::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

uint32_t TNodRessIEEOM_SR_Txx::GetCurrentPicture() {
  return RawState() ? kPicEomActive : kPicEomIdle;
}

// ---- 0..40 degree room sensors and the humidity machinery

std::string TNodRessIEEOM_SR04::GetChildName(int32_t id) const {
  if (id == kSr04RH) return "rH";
  if (id == rh_fallback_id_ && id != 0) return "rHFault";
  return TNodRessIEEOM_SR_Txx::GetChildName(id);
}

void TNodRessIEEOM_SR04::CreateHumidityPins(int32_t fallback_id) {
  rh_fallback_id_ = fallback_id;
  GetOrCreateIOPin(*this, kSr04RH, ClassTNodPropIOOutAnalog, 13, true, false, "rH");
  GetOrCreateIOPin(*this, fallback_id, ClassTNodPropIOInAnalog, 3, true, false, "rHFault");
}

bool TNodRessIEEOM_SR04::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  SetDecodedTemp(ScaleRaw(0, 40, true, t.Db1, 255));
  return true;
}

void TNodRessIEEOM_SR04::Process() {
  TNodRessIEEOM_SR_Txx::Process();
  if (rh_fallback_id_ == 0) return;
  if (TNodPropIOInAnalog* fallback = WatchDogExpired() ? LinkedInput(rh_fallback_id_) : nullptr) {
    SetPinDouble(*this, kSr04RH, RoundTenth(fallback->GetValue()));
  } else if (Received()) {
    SetPinDouble(*this, kSr04RH, RoundTenth(decoded_rh_));
  }
}

void TNodRessIEEOM_SR04::FillStatusTags(TTemplateArgs& args) {
  TNodRessIEEOM_SR_Txx::FillStatusTags(args);
  if (rh_fallback_id_ != 0) args[5] = FloatToStrDec(GetChildDouble(*this, kSr04RH), 1);
}

bool TNodRessIEEOM_SR65::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  SetDecodedTemp(ScaleRaw(-20, 60, true, t.Db1, 255));
  return true;
}

bool TNodRessIEEOM_SR65VFG::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  SetDecodedTemp(ScaleRaw(10, 90, true, t.Db1, 255));
  return true;
}

void TNodRessIEEOM_SR04rh::HandleStage(uint8_t stage) {
  TNodRessIEEOM_SR04::HandleStage(stage);
  if (stage == kNodStageCreate) CreateHumidityPins(kSr04RHFault);
}

bool TNodRessIEEOM_SR04rh::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  SetDecodedRH(ScaleRaw(0, 100, false, t.Db2, 250));
  SetDecodedTemp(ScaleRaw(0, 40, false, t.Db1, 250));
  return true;
}

// ---- temperature and set point

void TNodRessIEEOM_SR04P::HandleStage(uint8_t stage) {
  TNodRessIEEOM_SR04::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSr04SetPoint, ClassTNodPropIOOutAnalog, 17, true, false, "SetPoint");
  GetOrCreateIOPin(*this, kSr04SPFault, ClassTNodPropIOInAnalog, 5, true, false, "SPFault");
  DeclareProperty(kSr04SPMax, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kSr04SPMin, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodRessIEEOM_SR04P::GetChildName(int32_t id) const {
  if (id == kSr04SPMax) return "SPMax";
  if (id == kSr04SPMin) return "SPMin";
  return TNodRessIEEOM_SR04::GetChildName(id);
}

bool TNodRessIEEOM_SR04P::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kSr04SPMax || id == kSr04SPMin) {
    ValueFromDouble(value, id == kSr04SPMax ? sp_max_ : sp_min_);
    return true;
  }
  return TNodRessIEEOM_SR04::GetChildValue(id, value);
}

bool TNodRessIEEOM_SR04P::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kSr04SPMax && id != kSr04SPMin) return TNodRessIEEOM_SR04::SetChildValue(id, value);
  StoreChildDouble(*this, id, value, id == kSr04SPMax ? sp_max_ : sp_min_);
  // The maximum never stays below the minimum (not while a stored tree loads: its order is the children's).
  if (HasStarted() && sp_max_ < sp_min_) UpdateDoubleField(*this, kSr04SPMax, sp_min_, sp_max_);
  return true;
}

bool TNodRessIEEOM_SR04P::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM_SR04::DecodeTelegram(t);
  SetPinDouble(*this, kSr04SetPoint, sp_min_ + (sp_max_ - sp_min_) * t.Db2 / 255.0);
  return true;
}

void TNodRessIEEOM_SR04P::Process() {
  TNodRessIEEOM_SR04::Process();
  if (TNodPropIOInAnalog* fallback = WatchDogExpired() ? LinkedInput(kSr04SPFault) : nullptr)
    SetPinDouble(*this, kSr04SetPoint, RoundTenth(fallback->GetValue()));
}

// ---- temperature and CO2

void TNodRessIEEOM_SR04CO2::HandleStage(uint8_t stage) {
  TNodRessIEEOM_SR04::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSr04CO2, ClassTNodPropIOOutAnalog, 15, true, false, "CO2");
  GetOrCreateIOPin(*this, kSr04CO2Fault, ClassTNodPropIOInAnalog, 15, true, false, "CO2Fault");
}

std::string TNodRessIEEOM_SR04CO2::GetChildName(int32_t id) const {
  return TNodRessIEEOM_SR04::GetChildName(id);
}

bool TNodRessIEEOM_SR04CO2::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  decoded_co2_ = SaturatedRound(ScaleRaw(0, 2550, false, t.Db2, 255));
  SetDecodedTemp(ScaleRaw(0, 51, false, t.Db1, 255));
  return true;
}

void TNodRessIEEOM_SR04CO2::Process() {
  TNodRessIEEOM_SR04::Process();
  if (TNodPropIOInAnalog* fallback = WatchDogExpired() ? LinkedInput(kSr04CO2Fault) : nullptr) {
    SetPinDouble(*this, kSr04CO2, SaturatedRound(fallback->GetValue()) & 0xFFFF);
  } else if (Received()) {
    SetPinDouble(*this, kSr04CO2, decoded_co2_);
  }
}

void TNodRessIEEOM_SR04CO2::FillStatusTags(TTemplateArgs& args) {
  TNodRessIEEOM_SR04::FillStatusTags(args);
  args[6] = IntToStr(SaturatedRound(GetChildDouble(*this, kSr04CO2)));
}

void TNodRessIEEOM_SR04CO2rH::HandleStage(uint8_t stage) {
  TNodRessIEEOM_SR04CO2::HandleStage(stage);
  if (stage == kNodStageCreate) CreateHumidityPins(kSr04CO2RHFault);
}

bool TNodRessIEEOM_SR04CO2rH::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM_SR04CO2::DecodeTelegram(t);
  SetDecodedRH(ScaleRaw(0, 100, false, t.Db3, 200));
  return true;
}

// ======== illuminance

void TNodRessIEEOM_SR65LI::HandleStage(uint8_t stage) {
  TNodRessIEEOM::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kLiBrightness, ClassTNodPropIOOutAnalog, 11, true, false, "Brightness");
  DeclareProperty(kLiManual, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kLiManualVal, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kLiWMax, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kLiWMin, ClassTNodPropVirtualDouble, kNodDeclared, 0);
  DeclareProperty(kLiWHysteresis, ClassTNodPropVirtualLong, kNodDeclared, 0);
  SetChildText(*this, kIEHyperStatus, "^3 Lux ^4 ^5^1");
  ActivationText = kTextEoIfThreshold;
}

std::string TNodRessIEEOM_SR65LI::GetChildName(int32_t id) const {
  switch (id) {
    case kLiManual:
      return "Manual";
    case kLiManualVal:
      return "ManualVal";
    case kLiWMax:
      return "WMax";
    case kLiWMin:
      return "WMin";
    case kLiWHysteresis:
      return "WHysteresis";
    default:
      return TNodRessIEEOM::GetChildName(id);
  }
}

bool TNodRessIEEOM_SR65LI::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kLiManual:
      ValueFromSmall(value, manual_);
      return true;
    case kLiManualVal:
      ValueFromLong(value, manual_val_);
      return true;
    case kLiWMax:
      ValueFromDouble(value, threshold_.High);
      return true;
    case kLiWMin:
      ValueFromDouble(value, threshold_.Low);
      return true;
    case kLiWHysteresis:
      ValueFromLong(value, static_cast<int32_t>(threshold_.Hysteresis));
      return true;
    default:
      return TNodRessIEEOM::GetChildValue(id, value);
  }
}

bool TNodRessIEEOM_SR65LI::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kLiManual:
      StoreChildSmallClamped(*this, id, value, manual_, 0, 2);
      return true;
    case kLiManualVal:
      StoreChildLong(*this, id, value, manual_val_);
      return true;
    case kLiWMax:
      StoreChildDoubleClamped(*this, id, value, threshold_.High, -kThresholdLimit, kThresholdLimit);
      return true;
    case kLiWMin:
      StoreChildDoubleClamped(*this, id, value, threshold_.Low, -kThresholdLimit, kThresholdLimit);
      return true;
    case kLiWHysteresis: {
      const int64_t v = ValueAsLong(value);
      UpdateDoubleField(*this, id, static_cast<double>(v < 0 ? -v : v), threshold_.Hysteresis);
      return true;
    }
    default:
      return TNodRessIEEOM::SetChildValue(id, value);
  }
}

bool TNodRessIEEOM_SR65LI::DecodeTelegram(const TEnOceanTelegram& t) {
  TNodRessIEEOM::DecodeTelegram(t);
  decoded_lux_ =
      t.Db1 != 0 ? ScaleRaw(600, 60000, false, t.Db1, 255) : ScaleRaw(300, 30000, false, t.Db2, 255);
  return true;
}

void TNodRessIEEOM_SR65LI::Process() {
  TNodRessIEEOM::Process();
  const int32_t value = manual_ != 0 ? manual_val_ : SaturatedRound(decoded_lux_);
  if (Received() || manual_ != 0) SetPinDouble(*this, kLiBrightness, value);
  HysteresisUpdate(threshold_, GetChildDouble(*this, kLiBrightness));
  SetRawState(ErrorFlag() || threshold_.State != kHysteresisInside);
}

void TNodRessIEEOM_SR65LI::FillStatusTags(TTemplateArgs& args) {
  FillMeasureTags(args, IntToStr(SaturatedRound(GetChildDouble(*this, kLiBrightness))), manual_ != 0,
                  ErrorFlag() ? uint8_t{kHysteresisInside} : threshold_.State);
}

bool TNodRessIEEOM_SR65LI::GetManualState(bool& manual) {
  manual = manual_ != 0;
  return true;
}

uint32_t TNodRessIEEOM_SR65LI::GetCurrentPicture() {
  return RawState() ? kPicEomActive : kPicEomIdle;
}
