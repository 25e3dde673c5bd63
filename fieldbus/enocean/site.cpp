/*
 * Assigns radio telegrams to the devices below the site by sender ID. ReceiveTelegram is the
 * entry: a teach-in updates the device's profile, another telegram is decoded by the device if its
 * type fits. With a search mode on, a telegram from an unknown sender is held as the single
 * candidate, which CreateLearnedDevice turns into a device node before running the same telegram
 * through ReceiveTelegram again. The name tables only serve the description of a profile; an entry
 * that is not there does not hinder reception.
 */
#include "fieldbus/enocean/site.h"

#include "fieldbus/enocean/devices.h"
#include "fieldbus/enocean/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/registry.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIEEnOceanAdd, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIE_OSENet, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdOseNet, kIconRess, kTextEoSite));

namespace {

struct TNamed {
  int32_t Id;
  const char* Name;
};

constexpr TNamed kManufacturers[] = {
    {1, "Peha"},
    {2, "Thermokon"},
    {3, "Servodan"},
    {4, "EchoFlex Solutions"},
    {5, "Omnio AG"},
    {6, "Hardmeier electronics"},
    {7, "Regulvar Inc."},
    {8, "Ad Hoc Electronics"},
    {9, "Distech Controls"},
    {98, "PMDM GmbH"},
    {109, "Nexelec"},
    {65535, "---"},
};

// The keys here and in the type tables are decimal, while profiles are usually written in
// hexadecimal: 16 is function 10 and 32 is function 20.
constexpr TNamed kFunctions[] = {
    {2, "Temperature Sensor"}, {4, "Temperature & Humidity Sensor"},
    {5, "Pressure Sensor"},    {6, "Light Sensor"},
    {7, "Occupancy Sensor"},   {8, "Light, Temperature & Occupancy Sensor"},
    {9, "Gas sensor"},         {16, "Room Operating Panel"},
    {32, "HVAC Components"},   {48, "Digital-Input"},
    {56, "Central Command"},   {63, "Universal"},
};

constexpr TNamed kGasTypes[] = {{1, "CO"}, {4, "CO2"}, {8, "O2"}, {12, "Propane"}};

constexpr TNamed kPanelTypes[] = {
    {1, "Temperature, Setpoint, Turn-switch, Pushbutton"},
    {2, "Temperature, Setpoint, Turn-switch, Slide-switch"},
    {3, "Temperature, Setpoint"},
    {4, "Temperature, Setpoint, Turn-switch"},
    {5, "Temperature, Setpoint, Pushbutton"},
    {6, "Temperature, Setpoint, Slide-switch"},
    {7, "Temperature, Turn-switch"},
    {8, "Temperature, Turn-switch, Pushbutton"},
    {9, "Temperature, Turn-switch, Slide-switch"},
    {16, "Temperature, Humidity, Setpoint, Pushbutton"},
    {17, "Temperature, Humidity, Setpoint, Slide-switch"},
    {18, "Temperature, Humidity, Setpoint"},
    {19, "Temperature, Humidity, Pushbutton"},
    {20, "Temperature, Humidity, Slide-switch"},
};

constexpr TNamed kHvacTypes[] = {{1, "Battery powered actuator (BI-DIR)"}};

// Returns null for an unlisted number, which DescribeProfile uses to leave that part out.
template <size_t N>
const char* FindName(const TNamed (&table)[N], int32_t id) {
  for (const TNamed& n : table)
    if (n.Id == id) return n.Name;
  return nullptr;
}

bool IsDevice(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessIEEOM);
}

// Searches depth first, so devices may sit in folders or below other devices. If two carry the
// same ID, the first in tree order gets the telegrams.
TNodRessIEEOM* FindIn(const TNod& top, uint32_t id) {
  for (TNod* c = top.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (IsDevice(c)) {
      auto* device = static_cast<TNodRessIEEOM*>(c);
      TNod* address = device->AddressProp();
      // The class is checked before the cast, because a device's address property may be missing
      // or of another kind.
      if (address != nullptr && address->IsOfClass(ClassTNodRessIEEnOceanAdd) &&
          static_cast<TNodRessIEEnOceanAdd*>(address)->SenderId() == id)
        return device;
    }
    if (TNodRessIEEOM* found = FindIn(*c, id)) return found;
  }
  return nullptr;
}

}  // namespace

// ======== profiles

bool DecodeTeachIn(const TEnOceanTelegram& t, TEnOceanProfile& profile) {
  if (t.Is4bs()) {
    // The low three bits are free: 80 to 87 pass, while 00 and 88 are refused and go on as
    // ordinary data.
    if ((t.Db0 & 0xF8) != 0x80) return false;
    profile.Rorg = kOrg4bs;
    // The three fields cross byte borders: 6 bits of function, 7 of type, 11 of manufacturer.
    // DB3..DB1 of 40 18 02 give function 16, type 3 and manufacturer 2, described as a Thermokon
    // room operating panel with temperature and setpoint.
    profile.Func = t.Db3 >> 2;
    profile.Type = (t.Db3 & 0x03) << 5 | t.Db2 >> 3;
    profile.Manufacturer = (t.Db2 & 0x07) << 8 | t.Db1;
    return true;
  }
  // Seven bytes are needed because the profile's RORG is read from index 6.
  if (t.Type == kRorgUte && t.VldLength >= 7) {
    // Low byte first, unlike the 4BS form: 6D 00 is 109.
    profile.Manufacturer = t.Vld[2] + 256 * t.Vld[3];
    profile.Type = t.Vld[4];
    profile.Func = t.Vld[5];
    profile.Rorg = t.Vld[6];
    return true;
  }
  return false;
}

// Unknown parts are left out: without a known function only the manufacturer remains, and with
// neither the text is empty. Function numbers are looked up per RORG, since VLD profiles number
// theirs separately.
std::string DescribeProfile(const TEnOceanProfile& profile) {
  std::string text;
  if (const char* maker = FindName(kManufacturers, profile.Manufacturer))
    text = GetText(kTextEoManufacturer) + ": " + maker;
  const char* function = nullptr;
  const char* type = nullptr;
  if (profile.Rorg == kRorgVld) {
    if (profile.Func == 20) {
      function = "Multi Function Sensors";
      if (profile.Type == 48)
        type = "Sensor for Smoke, Air quality, Hygrothermal comfort, Temperature and Humidity";
    }
  } else {
    function = FindName(kFunctions, profile.Func);
    if (profile.Func == 9) type = FindName(kGasTypes, profile.Type);
    if (profile.Func == 16) type = FindName(kPanelTypes, profile.Type);
    if (profile.Func == 32) type = FindName(kHvacTypes, profile.Type);
  }
  if (function == nullptr) return text;
  if (!text.empty()) text += ",  ";
  text += GetText(kTextEoType) + ": " + function + " " + (type != nullptr ? type : "");
  return text;
}

bool IsLearnCandidate(const TEnOceanTelegram& t, int8_t search_mode) {
  if (search_mode == kOseSearchAny) return true;
  if (search_mode != kOseSearchLearn) return false;
  switch (t.Type) {
    // These types have no learn bit to test, so in learn mode each such telegram qualifies, even
    // an ordinary button press.
    case kOrgRps:
    case kRorgRps:
    case kRorgVld:
    case kRorgUte:
      return true;
    case kOrg1bs:
    case kRorg1bs:
      // Bit 3 is the learn bit and is clear in a learn telegram: 00 qualifies, 09 does not.
      return (t.Db3 & 0x08) == 0;
    case kOrg4bs:
    case kRorg4bs:
      // Looser than DecodeTeachIn, which also wants bit 7: a DB0 of 00 makes a candidate although
      // it brings no profile.
      return (t.Db0 & 0x08) == 0;
    default:
      return false;
  }
}

// ======== address property

std::string TNodRessIEEnOceanAdd::GetAddressText() {
  return IntToHex(id_, 8);
}

void TNodRessIEEnOceanAdd::SetAddressText(std::string_view text) {
  // Cut before the check, so only the first eight characters count. If they are not hexadecimal
  // the ID becomes 0, and Changed runs only when the number really differs.
  const std::string digits = CutText(Trim(text), 8);
  const uint32_t id = IsHexText(digits) ? static_cast<uint32_t>(HexToInt(digits)) : 0;
  if (id == id_) return;
  id_ = id;
  Changed();
}

// ======== site

void TNodRessIE_OSENet::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  // The declarations below belong to creation; at other stages the base class does all the work.
  if (stage != kNodStageCreate) return;
  SetConnectTimeout(kOseConnectTimeout);
  ActivationText = kTextEoIfUnconnected;
  ConfigureIOPin(*this, kRessFault, false, true, 10);
  ShowIOPin(*this, kRessSynchro, false);
  DeclareProperty(kOseCnx2, ClassTNodAlias, kNodDeclared, 0);
  DeclareProperty(kOseCnx3, ClassTNodAlias, kNodDeclared, 0);
  DeclareProperty(kOseCnx4, ClassTNodAlias, kNodDeclared, 0);
  DeclareProperty(kOseSearchMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessIE_OSENet::GetChildName(int32_t id) const {
  switch (id) {
    case kOseCnx2:
      return "Cnx2";
    case kOseCnx3:
      return "Cnx3";
    case kOseCnx4:
      return "Cnx4";
    case kOseSearchMode:
      return "SearchMode";
    default:
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIE_OSENet::GetChildValue(int32_t id, TZODValue& value) {
  // The search mode lives in search_mode_, not in the property node, so reads and writes of that
  // child are redirected here and in SetChildValue.
  if (id != kOseSearchMode) return TNodRessIESite::GetChildValue(id, value);
  ValueFromSmall(value, search_mode_);
  return true;
}

bool TNodRessIE_OSENet::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kOseSearchMode) return TNodRessIESite::SetChildValue(id, value);
  StoreChildSmallClamped(*this, id, value, search_mode_, kOseSearchOff, kOseSearchAny);
  return true;
}

void TNodRessIE_OSENet::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
  record.CategoryText = kTextEoCategory;
}

// Has to stay the class FindIn tests for, or the site would no longer find its devices by sender
// ID.
const TNodClass& TNodRessIE_OSENet::GetAddressClass() const {
  return ClassTNodRessIEEnOceanAdd;
}

TNodRessIEEOM* TNodRessIE_OSENet::FindDevice(uint32_t id) const {
  return FindIn(*this, id);
}

bool TNodRessIE_OSENet::ReceiveTelegram(const TEnOceanTelegram& t, TEnOceanAnswerer*& device) {
  device = nullptr;
  // Comes before the lookup, so telegrams of unknown senders also count as an exchange.
  MarkExchangeDone();
  TNodRessIEEOM* found = FindDevice(t.SenderId);
  if (found == nullptr) {
    // The first candidate stays until it is dropped; later unknown senders do not replace it.
    // Sender 0 is refused because CreateLearnedDevice reads 0 as no candidate.
    if (!HasCandidate() && t.SenderId != 0 && IsLearnCandidate(t, search_mode_)) candidate_ = t;
    return false;
  }
  TEnOceanProfile profile;
  // Checked before the type comparison: a UTE telegram has its own type and could be refused there
  // although it is meant for this device.
  if (DecodeTeachIn(t, profile)) {
    found->StoreTeachIn(profile.Func, profile.Type, profile.Manufacturer);
    device = found;
    return true;
  }
  if (TelegramTypeCode(t.Type) != found->GetProfileCode()) return false;
  // Set before decoding, so a caller can see the device even when false comes back; the return
  // value alone tells whether the telegram was taken.
  device = found;
  if (!found->DecodeTelegram(t)) return false;
  // Reached only by decoded data; a teach-in returns earlier and leaves the reception time as it
  // was.
  found->MarkReceived(NowUtc());
  return true;
}

TNodRessIEEOM* TNodRessIE_OSENet::CreateLearnedDevice(uint32_t class_id) {
  // Copied because the drop gives up the stored telegram. Dropping it before the checks means a
  // failed attempt also uses up the candidate.
  const TEnOceanTelegram candidate = candidate_;
  DropCandidate();
  if (candidate.SenderId == 0 || class_id == 0) return nullptr;
  const TNodClass& cls = NodClassById(class_id);
  TNodFolderRessource* registry = ResourceRegistry();
  // The class ID comes from the caller, so it is checked before anything is created; the cast
  // below relies on a device class.
  if (registry == nullptr || !NodClassInherits(&cls, ClassTNodRessIEEOM)) return nullptr;
  TNod* made = registry->CreateResource(cls, this);
  if (made == nullptr || !IsDevice(made)) return nullptr;
  auto* device = static_cast<TNodRessIEEOM*>(made);
  SetChildText(*device, kRessTitle,
               CutText(GetText(kTextEoSensor) + " ID=" + IntToHex(candidate.SenderId, 8), kRessLabelMax));
  // Must precede the ReceiveTelegram call, which finds the new device by this address.
  if (TNod* address = device->AddressProp()) SetAsText(*address, IntToHex(candidate.SenderId, 8));
  TEnOceanAnswerer* taken = nullptr;
  // A teach-in stores its profile in the new device and a data telegram gives it first values. The
  // result is ignored: the device is returned even if it refuses the telegram.
  ReceiveTelegram(candidate, taken);
  return device;
}
