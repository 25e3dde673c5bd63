/*
 * Implements a site that adds two event switches and a credentials note to its base class, and an
 * event whose on/off state follows a letter received from the peer. Both answer for their own
 * child ids and pass other ids to the base. On the create stage each sets its option bits, runs
 * the base stage, then sets up its own properties and pins. Event lines enter through UpdateEvent,
 * which stores text, date and letter and sets the state; Process rebuilds that state from the
 * stored letter. AutoCreateZopSite makes a site and ties it to a connection and session.
 */
#include "services/zop/zop_site.h"

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/zop/session.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"
#include "services/zop/zop_texts.h"
#include "tree/system/system_node.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIESiteZOP, TNodRessIESiteTeleZOPImport,
                      NodInfo(kKindBoolean, 621, kIconRess, kTextZopSite));
ORVO_NOD_CLASS_DEFINE(TNodRessIEZOPEvent, TNodRessIEProcessClass,
                      NodInfo(kKindBoolean, 371, kIconRess, kTextZopEvent));

namespace {

constexpr int16_t kConnectedPosition = 16;
constexpr int16_t kDateExchangePosition = 17;

// Two letters mean on. Any other letter, including the initial '?', means off.
bool IsOnLetter(char letter) {
  return letter == '.' || letter == 'A';
}

}  // namespace

// ======== the site

void TNodRessIESiteZOP::HandleStage(uint8_t stage) {
  // Set ahead of the base stage so that the base class already finds these bits when it handles
  // creation. The OR keeps bits set earlier.
  if (stage == kNodStageCreate)
    SetSiteOptions(
        static_cast<uint16_t>(SiteOptions() | kIESiteDoExportPin | kIESiteDoImportPin | kIESiteLogIn));
  TNodRessIESiteTeleZOPImport::HandleStage(stage);
  // Later stages stop here, so the properties are declared and the pins configured once, at
  // creation.
  if (stage != kNodStageCreate) return;
  DeclareProperty(kZOPEvtEnable, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kZOPEvtGrpPropag, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  ConfigureIOPin(*this, kIESiteConnected, true, true, kConnectedPosition);
  ConfigureIOPin(*this, kIESiteDateExchange, true, true, kDateExchangePosition);
}

std::string TNodRessIESiteZOP::GetChildName(int32_t id) const {
  if (id == kZOPEvtEnable) return "ZOPEvtEnable";
  if (id == kZOPEvtGrpPropag) return "ZOPEvtGrpPropag";
  return TNodRessIESiteTeleZOPImport::GetChildName(id);
}

bool TNodRessIESiteZOP::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kZOPEvtEnable) {
    ValueFromBool(value, evt_enable_);
    return true;
  }
  if (id == kZOPEvtGrpPropag) {
    ValueFromBool(value, evt_grp_propag_);
    return true;
  }
  return TNodRessIESiteTeleZOPImport::GetChildValue(id, value);
}

bool TNodRessIESiteZOP::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kZOPEvtEnable) return StoreBoolean(*this, nullptr, value, evt_enable_);
  if (id == kZOPEvtGrpPropag) return StoreBoolean(*this, nullptr, value, evt_grp_propag_);
  return TNodRessIESiteTeleZOPImport::SetChildValue(id, value);
}

void TNodRessIESiteZOP::GetKindRecord(TKindRecord& record) {
  // The base fills the record first; called after the next line, it could overwrite the category.
  TNodRessIESiteTeleZOPImport::GetKindRecord(record);
  record.CategoryText = kTextZopCategory;
}

std::string TNodRessIESiteZOP::WriteStatusExtra() {
  std::string extra = TNodRessIESiteTeleZOPImport::WriteStatusExtra();
  // The leading space separates the note from whatever text the base class returned.
  if (credentials_adopted_) extra += " (" + GetText(kTextCredentialsAdopted) + ")";
  return extra;
}

void TNodRessIESiteZOP::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessIESiteTeleZOPImport::WritePageBody(page, service);
  // Other services show the base page alone; the switches appear only among the parameters.
  if (service != kServiceParameters) return;
  page.BeginTableRightColWide();
  page.WriteChildRowById(kTextZopEvtEnable, kZOPEvtEnable);
  page.WriteChildRowById(kTextZopEvtGrpPropag, kZOPEvtGrpPropag);
  // A site that took the first publisher's credentials says so, with the user part it took.
  if (credentials_adopted_) page.WriteLabelNoteRowById(kTextCredentialsAdopted, Login());
  page.EndTable();
}

// ======== the imported event

void TNodRessIEZOPEvent::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    // The witness follows the last event type and posts no journal events of its own.
    AddKindOptions(kNoJournal | kNoDelays);
    SetIEOptions(static_cast<uint16_t>(IEOptions() | kIENoOperationalMode | kIENoStatusFormatTab));
  }
  TNodRessIEProcessClass::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The pins are made after the base stage, under the same ids that GetChildValue and
  // SetChildValue answer for, so pin and field share one value.
  GetOrCreateIOPin(*this, kEventStatus, ClassTNodPropIOOutVirtualString, 6, true, true, "EventStatus");
  GetOrCreateIOPin(*this, kEventKind, ClassTNodPropIOOutVirtualString, 8, true, true, "EventKind");
  GetOrCreateIOPin(*this, kEventDate, ClassTNodPropIOOutVirtualString, 10, true, true, "EventDate");
  ShowIOPin(*this, kRessFault, false);
  ShowIOPin(*this, kRessSynchro, false);
}

std::string TNodRessIEZOPEvent::GetChildName(int32_t id) const {
  if (id == kEventKind) return "EventKind";
  if (id == kEventStatus) return "EventStatus";
  if (id == kEventDate) return "EventDate";
  return TNodRessIEProcessClass::GetChildName(id);
}

bool TNodRessIEZOPEvent::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kEventKind:
      // The letter goes out as a one-character string, "?" until a first letter is stored.
      ValueFromStr(value, std::string(1, kind_));
      return true;
    case kEventStatus:
      ValueFromStr(value, status_);
      return true;
    case kEventDate:
      // Zero stands for no date and reads as an empty string instead of a formatted time zero.
      ValueFromStr(value, date_ != 0 ? FormatSecs(date_, 8) : std::string());
      return true;
    default:
      return TNodRessIEProcessClass::GetChildValue(id, value);
  }
}

bool TNodRessIEZOPEvent::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kEventKind: {
      const std::string text = ValueAsStr(value);
      // Only the first character counts, and empty text leaves the letter alone: "A1" stores 'A'.
      // The state is not set here; Process derives it from the stored letter.
      if (!text.empty() && text[0] != kind_) {
        kind_ = text[0];
        ChildChanged(kEventKind);
      }
      return true;
    }
    case kEventStatus:
      UpdateTruncatedField(*this, kEventStatus, ValueAsStr(value), status_, kStatusMax);
      return true;
    case kEventDate: {
      // Format 8 matches the one GetChildValue writes, so a date read from this child can be
      // written back.
      const int32_t date = ParseDateTime(ValueAsStr(value), 8);
      if (date != date_) {
        date_ = date;
        ChildChanged(kEventDate);
      }
      return true;
    }
    default:
      return TNodRessIEProcessClass::SetChildValue(id, value);
  }
}

// Text and date are stored before the letter is compared, so GetStateText already returns the new
// text when the state changes. A repeated letter refreshes text and date only: '?' then 'A' sets
// the state on, a second 'A' with a later date leaves it untouched, and a letter such as 'X' sets
// it off.
void TNodRessIEZOPEvent::UpdateEvent(int32_t date, char letter, std::string_view state_text) {
  UpdateTruncatedField(*this, kEventStatus, state_text, status_, kStatusMax);
  if (date != date_) {
    date_ = date;
    ChildChanged(kEventDate);
  }
  if (letter != kind_) {
    kind_ = letter;
    ChildChanged(kEventKind);
    // The date arrives in local seconds while the state is stamped in UTC, hence the conversion.
    // The state takes the time of origin, not of arrival.
    SetRawStateAt(IsOnLetter(letter), static_cast<uint32_t>(LocalToUtc(date)));
  }
}

void TNodRessIEZOPEvent::Process() {
  // Uses the stored letter without a date, so it agrees with the state UpdateEvent last set.
  SetRawState(IsOnLetter(kind_));
}

std::string TNodRessIEZOPEvent::GetStateText() {
  return status_;
}

// ======== auto-creation

TNodRessIESiteZOP* AutoCreateZopSite(std::string_view identity, TNod* connection, TSocketZOP* session) {
  // No search for an existing site is made here, so a caller must first check that the identity is
  // unknown. Connection and session are both optional.
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  auto* site = dynamic_cast<TNodRessIESiteZOP*>(registry->CreateResource(ClassTNodRessIESiteZOP, registry));
  if (site == nullptr) return nullptr;
  // Trimming before cutting keeps leading blanks from using up the length limit. Identity, title
  // and session binding all take this one string, so they agree even when the identity received
  // was too long.
  const std::string trimmed = CutText(Trim(identity), kSiteIdentityMax);
  site->StoreIdentity(trimmed);
  SetChildText(*site, kRessTitle, trimmed);
  // The connection is recorded by its path, as text, not as a pointer.
  if (connection != nullptr) SetChildText(*site, kIESiteConnexion, connection->GetPath());
  if (session != nullptr) session->BindSite(trimmed, false);
  return site;
}
