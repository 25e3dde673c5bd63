/*
 * Keeps the state of electricity meter sites and builds their import variables from the meter
 * catalogue. A stored type or option passes through StoreOption, which keeps the pair valid and
 * lets the PME-PMI site refresh its tariff periods. SetCatalogueVariable turns an entry index into
 * a named child, whose address property then finds its site through MeterSiteAbove and copies the
 * entry's fields. Runs of refused frames raise the error counter, and an accepted frame ends the
 * run. Subclasses set family and type before the base create stage, because that stage picks the
 * default option from the type.
 */
#include "fieldbus/meters/site.h"

#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/periods.h"
#include "fieldbus/meters/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/resource_folder.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressEuridisXXX, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressCptEuridisTIC, TNodPropIEAddressEuridisXXX,
                      NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIEEuridisXXX, TNodRessIESite, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIECptEuridisTIC, TNodRessIEEuridisXXX,
                      NodInfoSystemOnly(kKindBoolean, kClassIdMeterTic, kIconRess, kTextSiteTic));
ORVO_NOD_CLASS_DEFINE(TNodRessIECptPmePmi, TNodRessIECptEuridisTIC,
                      NodInfo(kKindBoolean, kClassIdMeterPmePmi, kIconRess, kTextSitePmePmi));
ORVO_NOD_CLASS_DEFINE(TNodRessIECptEuridisBUS, TNodRessIEEuridisXXX,
                      NodInfo(kKindBoolean, kClassIdMeterBus, kIconRess, kTextSiteBus));

// Sized by the same kPmePmiSlots as Present and Values in TPmePmiRecord. A slot added without a
// label here would get a null pointer.
const char* const PmePmiSlotLabels[kPmePmiSlots] = {"EAP_s",  "ER+P_s", "ER-P_s", "EAP_i",
                                                    "ER+P_i", "ER-P_i", "PS"};

namespace {

// The name is the only link between an entry and its variable: index 7 gives "VAR007", and
// CatalogueVariable looks that name up again. Changing the format would detach the variables
// already made.
std::string VariableName(int32_t index) {
  return "VAR" + IntToZeroFilled(index, 3);
}

}  // namespace

TNodRessIEEuridisXXX* MeterSiteAbove(TNod* node) {
  for (TNod* n = node; n != nullptr; n = n->Parent())
    if (n->IsOfClass(ClassTNodRessIEEuridisXXX)) return static_cast<TNodRessIEEuridisXXX*>(n);
  return nullptr;
}

// ======== address

std::string TNodPropIEAddressEuridisXXX::GetAddressText() {
  return IntToStr(label_index_);
}

void TNodPropIEAddressEuridisXXX::SetAddressText(std::string_view text) {
  SetLabelIndex(StrToInt(text));
}

void TNodPropIEAddressEuridisXXX::SetLabelIndex(int32_t index) {
  // The search needs the variable to hang under its site already. With no site above, the index is
  // read against type 0.
  TNodRessIEEuridisXXX* site = MeterSiteAbove(Parent());
  const int type = site != nullptr ? site->EKind() : 0;
  const int last = meters::MeterType(type).Entries - 1;
  // For a type with 10 entries, last is 9: index 12 becomes 9 and index -3 becomes 0.
  label_index_ = index < 0 ? 0 : index > last ? last : index;
  const meters::TCatalogueEntry* e = meters::CatalogueEntry(type, label_index_);
  // Without an entry, the fields below keep their earlier values although label_index_ has already
  // changed.
  if (e == nullptr) return;
  offset_ = e->Offset;
  count_ = e->Count;
  kind_ = e->Kind;
  unit_ = e->Unit;
  label_ = e->Label;
  description_ = e->Description;
  stamped_ = (e->Mask & meters::kMaskStamped) != 0;
}

void TNodPropIEAddressEuridisXXX::SetStamp(std::string_view stamp) {
  stamp_ = CutText(stamp, kMeterStampMax);
}

// ======== meter site

void TNodRessIEEuridisXXX::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // Reads ekind_, so a subclass that calls SetFamily after this stage would start with the
    // option of another type.
    opt_tarif_ = meters::MeterType(ekind_).DefaultOption;
    DeclareProperty(kMeterEKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    DeclareProperty(kMeterOptTarif, ClassTNodPropVirtualSmall, kNodDeclared, 0);
    GetOrCreateIOPin(*this, kMeterError, ClassTNodPropIOOutVirtualInteger, 8, true, false, "Error");
    GetOrCreateIOPin(*this, kMeterClearError, ClassTNodPropIOInBoolean, 9, true, false, "ClearError");
  } else if (stage == kNodStageStart) {
    // The error count restarts from 0 at each start stage.
    UpdateLongField(*this, kMeterError, 0, error_);
  }
}

std::string TNodRessIEEuridisXXX::GetChildName(int32_t id) const {
  switch (id) {
    case kMeterEKind:
      return "EKind";
    case kMeterOptTarif:
      return "OptTarif";
    default:
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIEEuridisXXX::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMeterEKind:
      ValueFromSmall(value, static_cast<int8_t>(ekind_));
      return true;
    case kMeterOptTarif:
      ValueFromSmall(value, static_cast<int8_t>(opt_tarif_));
      return true;
    case kMeterError:
      ValueFromLong(value, error_);
      return true;
    default:
      return TNodRessIESite::GetChildValue(id, value);
  }
}

bool TNodRessIEEuridisXXX::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMeterEKind: {
      int32_t type = ekind_;
      StoreChildLongClamped(*this, id, value, type, 0, meters::kTypeLast);
      ekind_ = type;
      // The current option may not exist for the new type, so it is checked again once ekind_
      // holds that type. The other order would validate against the old type.
      StoreOption(opt_tarif_);
      return true;
    }
    case kMeterOptTarif: {
      int32_t option = opt_tarif_;
      StoreChildLong(*this, id, value, option);
      StoreOption(option);
      return true;
    }
    case kMeterError:
      StoreChildLongClamped(*this, id, value, error_, 0, kMeterErrorMax);
      return true;
    default:
      return TNodRessIESite::SetChildValue(id, value);
  }
}

// Single path for option changes. ValidOption may replace the requested value by one the type
// accepts, and only that result is stored.
void TNodRessIEEuridisXXX::StoreOption(int32_t option) {
  const int32_t valid = meters::ValidOption(ekind_, option);
  const int32_t before = opt_tarif_;
  opt_tarif_ = valid;
  // Also announced when the request was corrected back to the old value. If 5 is asked, 2 is
  // stored and 2 was there before, the field still needs refreshing, but OptionChanged is not
  // called because nothing really changed.
  if (valid != option || valid != before) ChildChanged(kMeterOptTarif);
  if (valid != before) OptionChanged();
}

void TNodRessIEEuridisXXX::NodeChanged(TNod* node) {
  TNodRessIESite::NodeChanged(node);
  // Reacts only to this site's own ClearError pin, and only when it turns true; the return to
  // false leaves the counter alone.
  if (node != nullptr && node->Parent() == this && node->Id() == kMeterClearError && GetAsBoolean(*node))
    UpdateLongField(*this, kMeterError, 0, error_);
}

const TNodClass& TNodRessIEEuridisXXX::GetAddressClass() const {
  return ClassTNodPropIEAddressEuridisXXX;
}

bool TNodRessIEEuridisXXX::IsEntryAvailable(int32_t index) const {
  return meters::IsEntryAvailable(ekind_, opt_tarif_, index);
}

TNodRessImportExport_* TNodRessIEEuridisXXX::CatalogueVariable(int32_t index) const {
  // The cast yields nullptr both when the name is absent and when a child of another class bears
  // it.
  return dynamic_cast<TNodRessImportExport_*>(FindChildByName(VariableName(index)));
}

bool TNodRessIEEuridisXXX::HasCatalogueVariables() const {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessImportExport_)) return true;
  return false;
}

void TNodRessIEEuridisXXX::SetCatalogueVariable(int32_t index, bool remove) {
  TNodRessImportExport_* v = CatalogueVariable(index);
  if (remove) {
    if (v != nullptr) v->Destroy();
    return;
  }
  // An existing variable is kept untouched, so selecting an entry twice does not lose a title or
  // unit edited since.
  if (v != nullptr) return;
  const meters::TCatalogueEntry* e = meters::CatalogueEntry(ekind_, index);
  if (e == nullptr) return;
  const TNodClass* cls = nullptr;
  // The entry's kind decides the variable class: text and dates become strings, and both integer
  // kinds share one class. An unknown kind makes nothing.
  switch (e->Kind) {
    case meters::kKindText:
    case meters::kKindDate:
      cls = &ClassTNodRessIEString;
      break;
    case meters::kKindReal:
      cls = &ClassTNodRessIEReal;
      break;
    case meters::kKindInteger:
    case meters::kKindIntegerUnit:
      cls = &ClassTNodRessIEInteger;
      break;
    default:
      return;
  }
  auto* made = dynamic_cast<TNodRessImportExport_*>(FindOrCreateChild(cls, VariableName(index), true));
  if (made == nullptr) return;
  // Done after the variable is attached, since SetLabelIndex climbs from the address to this site
  // to learn the meter type.
  if (auto* address = dynamic_cast<TNodPropIEAddressEuridisXXX*>(made->AddressProp()))
    address->SetLabelIndex(index);
  SetChildLong(*made, kIEKind, kIEImportOnly);
  if (TNod* title = made->ChildById(kRessTitle)) SetAsText(*title, CutText(e->Description, 63));
  // String variables have no use for a unit, so only the numeric classes receive the entry's unit,
  // cut to 15 characters.
  if (cls != &ClassTNodRessIEString)
    if (TNod* unit = made->ChildById(kIEAnaUnit)) SetAsText(*unit, CutText(e->Unit, 15));
}

void TNodRessIEEuridisXXX::CountFrame() {
  // Stops at 2000000000, which leaves error_ + 1 within the int32_t range.
  if (error_ < kMeterErrorMax) UpdateLongField(*this, kMeterError, error_ + 1, error_);
}

void TNodRessIEEuridisXXX::FrameFailed() {
  // With a limit of 2, the first two refusals only count; the third gives 3 > 2, adds one error
  // and starts a new run. Six refusals in a row therefore add two errors.
  if (++failures_ > kMeterFailuresLimit) {
    CountFrame();
    failures_ = 0;
  }
}

void TNodRessIEEuridisXXX::FrameDecoded() {
  failures_ = 0;
  MarkExchangeDone();
}

// ======== tele-information meter

void TNodRessIECptEuridisTIC::HandleStage(uint8_t stage) {
  // The condition leaves alone a family already set by a derived class. TNodRessIECptPmePmi sets
  // its own first, and without the test its type would be overwritten with 0.
  if (stage == kNodStageCreate && Family() == meters::kFamilyTic) SetFamily(meters::kFamilyTic, 0);
  TNodRessIEEuridisXXX::HandleStage(stage);
  if (stage == kNodStageCreate) ShowIOPin(*this, kRessSynchro, false);
}

const TNodClass& TNodRessIECptEuridisTIC::GetAddressClass() const {
  return ClassTNodPropIEAddressCptEuridisTIC;
}

// ======== PME-PMI meter

void TNodRessIECptPmePmi::HandleStage(uint8_t stage) {
  // Must come before the parent stage, which tests the family and then takes the default option
  // from the type.
  if (stage == kNodStageCreate) SetFamily(meters::kFamilyPmePmi, meters::kTypePmePmi);
  TNodRessIECptEuridisTIC::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The pins are adjusted after the parent stage because the error pin is created there.
    ConfigureIOPin(*this, kMeterError, false, true, 8);
    ConfigureIOPin(*this, kRessFault, false, true, 10);
  }
}

void TNodRessIECptPmePmi::GetKindRecord(TKindRecord& record) {
  TNodRessIECptEuridisTIC::GetKindRecord(record);
  record.CategoryText = kTextSmartMeter;
}

void TNodRessIECptPmePmi::NodeChanged(TNod* node) {
  TNodRessIECptEuridisTIC::NodeChanged(node);
}

TNod* TNodRessIECptPmePmi::PeriodFolder() const {
  return FindChildByNameOfClass(kPeriodFolderName, ClassTNodRessFolder);
}

TNodRessPTarifaire* TNodRessIECptPmePmi::PeriodResource(int32_t number) const {
  TNod* folder = PeriodFolder();
  if (folder == nullptr) return nullptr;
  return dynamic_cast<TNodRessPTarifaire*>(
      folder->FindChildByNameOfClass(std::string("Tariff") + PeriodCode(number), ClassTNodRessPTarifaire));
}

void TNodRessIECptPmePmi::SetPeriodResource(int32_t number, bool remove) {
  if (number < 1 || number > kPeriodLast) return;
  TNod* folder = PeriodFolder();
  if (remove) {
    // The period goes first; the folder is then scanned and destroyed only if no other period is
    // left in it. PeriodResource copes with an absent folder, so the null test can follow.
    if (TNodRessPTarifaire* p = PeriodResource(number)) p->Destroy();
    if (folder == nullptr) return;
    for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->IsOfClass(ClassTNodRessPTarifaire)) return;
    folder->Destroy();
    return;
  }
  if (folder == nullptr) {
    folder = FindOrCreateChild(&ClassTNodRessFolder, kPeriodFolderName, true);
    if (folder == nullptr) return;
    if (TNod* title = folder->ChildById(kRessTitle)) SetAsText(*title, GetText(kTextPeriods));
    SetAsText(*folder, GetText(kTextPeriods));
    MoveAmongSiblings(folder, kMoveFirst);
  }
  if (PeriodResource(number) != nullptr) return;
  TNod* made = TNod::Create(ClassTNodRessPTarifaire, std::string("Tariff") + PeriodCode(number), folder);
  if (made == nullptr) return;
  // Number and title are set before the start stage runs, so the period starts with its final
  // kind.
  SetChildLong(*made, kPeriodKind, number);
  if (TNod* title = made->ChildById(kRessTitle))
    SetAsText(*title, GetText(kTextPeriodName0 + static_cast<uint32_t>(number) - 1));
  made->RunStage(kNodStageStart);
}

void TNodRessIECptPmePmi::ApplyPreset(int32_t preset) {
  // Bit n stands for period n, and bit 0 is unused since periods start at 1. Preset 1 holds
  // periods 2, 3, 6 and 7; 0x1FE has bits 1 to 8 set, so preset 6 holds periods 1 to 8. Preset 0
  // is empty and removes them all.
  static constexpr uint16_t kPresets[] = {0,
                                          1u << 2 | 1u << 3 | 1u << 6 | 1u << 7,
                                          1u << 2 | 1u << 3 | 1u << 6 | 1u << 7,
                                          1u << 1 | 1u << 2 | 1u << 3 | 1u << 6 | 1u << 7,
                                          1u << 6 | 1u << 7 | 1u << 9 | 1u << 10,
                                          1u << 1 | 1u << 2 | 1u << 3 | 1u << 6 | 1u << 7,
                                          0x1FE};
  if (preset < 0 || preset > 6) return;
  // Periods are handled in rising order, so the folder may be destroyed and made again on the way.
  // With period 1 alone, preset 1 removes it and the folder, then period 2 creates a new folder.
  for (int32_t n = 1; n <= kPeriodLast; ++n) SetPeriodResource(n, (kPresets[preset] & (1u << n)) == 0);
}

// Called by StoreOption once opt_tarif_ holds the new option, so the periods can read it while
// updating their pins.
void TNodRessIECptPmePmi::OptionChanged() {
  TNod* folder = PeriodFolder();
  if (folder == nullptr) return;
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* p = dynamic_cast<TNodRessPTarifaire*>(c)) p->UpdateOutputPins();
}

// ======== Euridis bus meter

void TNodRessIECptEuridisBUS::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    SetFamily(meters::kFamilyBus, 6);
    // Adds the import pin flag to the options already set, ahead of the parent stage so that the
    // base classes see it.
    SetSiteOptions(static_cast<uint16_t>(SiteOptions() | kIESiteDoImportPin));
  }
  TNodRessIEEuridisXXX::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kMeterAddress, ClassTNodPropVirtualString, kNodDeclared, 0);
    DeclareProperty(kMeterFrequence, ClassTNodPropVirtualLong, kNodDeclared, 0);
  }
}

std::string TNodRessIECptEuridisBUS::GetChildName(int32_t id) const {
  switch (id) {
    case kMeterAddress:
      return "Address";
    case kMeterFrequence:
      return "Frequence";
    default:
      return TNodRessIEEuridisXXX::GetChildName(id);
  }
}

bool TNodRessIECptEuridisBUS::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMeterAddress:
      ValueFromStr(value, address_);
      return true;
    case kMeterFrequence:
      ValueFromLong(value, frequence_);
      return true;
    default:
      return TNodRessIEEuridisXXX::GetChildValue(id, value);
  }
}

bool TNodRessIECptEuridisBUS::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMeterAddress:
      StoreChildString(*this, id, value, address_, kMeterBusAddressMax);
      return true;
    case kMeterFrequence:
      StoreChildLong(*this, id, value, frequence_);
      // Restarts the wait from now, so a shorter frequency takes effect at once instead of after
      // the old deadline.
      deadline_ = GetUptime() + frequence_;
      return true;
    default:
      return TNodRessIEEuridisXXX::SetChildValue(id, value);
  }
}

void TNodRessIECptEuridisBUS::GetKindRecord(TKindRecord& record) {
  TNodRessIEEuridisXXX::GetKindRecord(record);
  record.CategoryText = kTextSmartMeter;
}

void TNodRessIECptEuridisBUS::Process() {
  TNodRessIEEuridisXXX::Process();
  // Zero or a negative frequency turns the timed reading off.
  if (frequence_ <= 0) return;
  const int32_t now = GetUptime();
  // With a frequency of 60 stored at uptime 1000, the deadline is 1060: at 1059 the difference is
  // -1 and nothing happens, at 1060 the import runs.
  if (now - deadline_ < 0) return;
  ImportAll();
  // Counted from now and not from the old deadline, so a late pass causes one reading and no burst
  // to catch up.
  deadline_ = now + frequence_;
}
