/*
 * Models one meter on the Euridis bus as a node with its kind, address, reading interval, error
 * pin and error counter. Process and the Refresh pin raise a reading request that the bus session
 * takes, and the session reports failures through RaiseError. SetEntryVariable turns a catalogue
 * entry into a child variable, whose address holds the offset and byte count that the session uses
 * to find the value in an answer.
 */
#include "fieldbus/meters/euridis/site.h"

#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/entry_grid.h"
#include "fieldbus/meters/link_texts.h"
#include "fieldbus/meters/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressEuridisBUS, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteEuridisBUS, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdEuridisSite, kIconRess, kTextEuridisSite));

namespace {

// EntryVariable finds the variable of a catalogue entry by this name alone: entry 7 is the child
// EUR7. A renamed child no longer counts as that entry's variable.
std::string EuridisVariableName(int32_t index) {
  return "EUR" + IntToStr(index);
}

TNodRessIESiteEuridisBUS* EuridisSiteAbove(TNod* node) {
  for (TNod* n = node; n != nullptr; n = n->Parent())
    if (n->IsOfClass(ClassTNodRessIESiteEuridisBUS)) return static_cast<TNodRessIESiteEuridisBUS*>(n);
  return nullptr;
}

}  // namespace

// A site listens to its connection through a child alias with the id kIESiteConnexion, so the site
// is that alias's parent. Other aliases on the connection give nullptr.
TNodRessIESiteEuridisBUS* EuridisSiteOfListener(TNod* alias) {
  TNod* site = alias != nullptr && alias->Id() == kIESiteConnexion ? alias->Parent() : nullptr;
  return site != nullptr && site->IsOfClass(ClassTNodRessIESiteEuridisBUS)
             ? static_cast<TNodRessIESiteEuridisBUS*>(site)
             : nullptr;
}

// ======== address

std::string TNodPropIEAddressEuridisBUS::GetAddressText() {
  return IntToStr(index_);
}

void TNodPropIEAddressEuridisBUS::SetAddressText(std::string_view text) {
  SetEntryIndex(StrToInt(text));
}

void TNodPropIEAddressEuridisBUS::SetEntryIndex(int32_t index) {
  TNodRessIESiteEuridisBUS* site = EuridisSiteAbove(Parent());
  // The kind of the site above chooses the catalogue; with no such site, kind 0 is used.
  const int type = kEuridisFirstType + (site != nullptr ? site->EKind() : 0);
  const int last = meters::MeterType(type).Entries - 1;
  // Held between the first and last entry: with 12 entries, 20 becomes 11 and -3 becomes 0. The
  // offset and count are then copied from the catalogue, so the session needs no lookup.
  index_ = index < 0 ? 0 : index > last ? last : index;
  const meters::TCatalogueEntry* e = meters::CatalogueEntry(type, index_);
  if (e == nullptr) return;
  offset_ = e->Offset;
  octet_ = e->Count;
  description_ = CutText(e->Description, kEuridisDescriptionMax);
}

// ======== site

void TNodRessIESiteEuridisBUS::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kEuridisEKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kEuridisAddress, ClassTNodPropVirtualString, kNodDeclared, 0);
  // Not saved, because timer_ is a moment on the uptime clock and means nothing after a restart.
  DeclareProperty(kEuridisTimer, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
  DeclareProperty(kEuridisFrequence, ClassTNodPropVirtualLong, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kEuridisRefresh, ClassTNodPropIOInBoolean, 14, true, false, "Refresh");
  GetOrCreateIOPin(*this, kEuridisError, ClassTNodPropIOOutVirtualDigital, 15, true, false, "Error");
  GetOrCreateIOPin(*this, kEuridisCountError, ClassTNodPropIOOutVirtualInteger, 16, true, false,
                   "CountError");
  ConfigureIOPin(*this, kRessFault, false, true, 10);
  ConfigureIOPin(*this, kRessSynchro, false, true, 12);
}

std::string TNodRessIESiteEuridisBUS::GetChildName(int32_t id) const {
  switch (id) {
    case kEuridisEKind:
      return "EKind";
    case kEuridisAddress:
      return "Address";
    case kEuridisTimer:
      return "Timer";
    case kEuridisFrequence:
      return "Frequence";
    default:
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIESiteEuridisBUS::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kEuridisEKind:
      ValueFromSmall(value, static_cast<int8_t>(ekind_));
      return true;
    case kEuridisAddress:
      ValueFromStr(value, address_);
      return true;
    case kEuridisTimer:
      ValueFromLong(value, timer_);
      return true;
    case kEuridisFrequence:
      ValueFromLong(value, frequence_);
      return true;
    case kEuridisCountError:
      ValueFromLong(value, count_error_);
      return true;
    case kEuridisError:
      ValueFromBool(value, error_);
      return true;
    default:
      return TNodRessIESite::GetChildValue(id, value);
  }
}

bool TNodRessIESiteEuridisBUS::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kEuridisEKind:
      // The clamp keeps ekind_ inside the range of kinds that is added to kEuridisFirstType for
      // catalogue lookups.
      StoreChildLongClamped(*this, id, value, ekind_, 0, kEuridisKindLast);
      return true;
    case kEuridisAddress:
      StoreChildString(*this, id, value, address_, kEuridisAddressMax);
      return true;
    case kEuridisTimer:
      StoreChildLong(*this, id, value, timer_);
      return true;
    case kEuridisFrequence:
      StoreChildLong(*this, id, value, frequence_);
      return true;
    case kEuridisCountError:
      StoreChildLongClamped(*this, id, value, count_error_, 0, kEuridisCountErrorMax);
      return true;
    case kEuridisError:
      StoreChildBoolean(*this, id, value, error_);
      return true;
    default:
      return TNodRessIESite::SetChildValue(id, value);
  }
}

void TNodRessIESiteEuridisBUS::NodeChanged(TNod* node) {
  // The parent test leaves out nodes with the same id deeper down. Two changes before a reading
  // leave the request as it was.
  TNodRessIESite::NodeChanged(node);
  // Each change of Refresh, whichever its new value, inverts the reading request.
  if (node != nullptr && node->Parent() == this && node->Id() == kEuridisRefresh)
    read_request_ = !read_request_;
}

void TNodRessIESiteEuridisBUS::Process() {
  TNodRessIESite::Process();
  const int32_t uptime = static_cast<int32_t>(GetUptime());
  // With uptime 100 and frequence_ 60 the next deadline is 160, and the request returns from 161
  // on because the test is strict. It is set, not inverted, so a request still waiting stays a
  // single one.
  if (timer_ < uptime) {
    read_request_ = true;
    UpdateLongField(*this, kEuridisTimer, uptime + frequence_, timer_);
  }
  // The error is a pulse: RaiseError sets it, and this pass counts it once and clears it, however
  // often it was raised in between. At the ceiling the counter stays but the error is still
  // cleared.
  if (error_) {
    if (count_error_ < kEuridisCountErrorMax)
      UpdateLongField(*this, kEuridisCountError, count_error_ + 1, count_error_);
    UpdateByteField(*this, kEuridisError, false, error_);
  }
}

void TNodRessIESiteEuridisBUS::RaiseError() {
  UpdateByteField(*this, kEuridisError, true, error_);
}

void TNodRessIESiteEuridisBUS::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
  record.CategoryText = kTextSmartMeter;
}

const TNodClass& TNodRessIESiteEuridisBUS::GetAddressClass() const {
  return ClassTNodPropIEAddressEuridisBUS;
}

int TNodRessIESiteEuridisBUS::EntryCount() const {
  return meters::MeterType(kEuridisFirstType + ekind_).Entries;
}

TNodRessImportExport_* TNodRessIESiteEuridisBUS::EntryVariable(int32_t index) const {
  return dynamic_cast<TNodRessImportExport_*>(FindChildByName(EuridisVariableName(index)));
}

bool TNodRessIESiteEuridisBUS::HasVariables() const {
  return HasImportExportVariables(*this);
}

void TNodRessIESiteEuridisBUS::SetEntryVariable(int32_t index, bool remove) {
  TNodRessImportExport_* v = EntryVariable(index);
  if (remove) {
    if (v != nullptr) v->Destroy();
    return;
  }
  const meters::TCatalogueEntry* e = meters::CatalogueEntry(kEuridisFirstType + ekind_, index);
  // Adding a variable that exists changes nothing, so a title or address edited later is kept.
  if (v != nullptr || e == nullptr) return;
  auto* made = dynamic_cast<TNodRessImportExport_*>(
      FindOrCreateChild(&ClassTNodRessIEInteger, EuridisVariableName(index), true));
  if (made == nullptr) return;
  // Done after the child is in the tree, since SetEntryIndex climbs the parents to find the site's
  // kind.
  if (auto* address = dynamic_cast<TNodPropIEAddressEuridisBUS*>(made->AddressProp()))
    address->SetEntryIndex(index);
  // Import only: the bus session reads values from the meter and sends it none.
  SetChildLong(*made, kIEKind, kIEImportOnly);
  if (TNod* title = made->ChildById(kRessTitle))
    SetAsText(*title, CutText(e->Description, kEuridisDescriptionMax));
}
