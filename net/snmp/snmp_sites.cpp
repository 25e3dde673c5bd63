/*
 * Holds the settings of the SNMP sites and of their points' addresses, and decides when a site has
 * work for the session. The values live in plain fields that the node tree reaches by child
 * identifier through GetChildValue and SetChildValue, which also limit what is stored. Process
 * runs in cycles: it refreshes the address shown, marks the site due and asks the points for an
 * import. A trap site also reads the journal forward from a cursor and keeps one event at a time;
 * TakeEvent empties that slot, and only then does the scan go on. A resource's position in the
 * trap list supplies the last arc of its identifiers.
 */
#include "net/snmp/snmp_sites.h"

#include <set>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/snmp/frames.h"
#include "net/snmp/snmp_texts.h"
#include "nodes/aliases.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/points/import_export.h"
#include "resources/points/local_points.h"
#include "tree/sets/node_sets.h"

// The address is stored as the plain text property, like every import/export address.
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressSnmp, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteSnmp, TNodRessIESite,
                      NodInfo(kKindBoolean, 510, kIconRess, kTextSnmpSite));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteTrapSnmp, TNodRessIESiteSnmp,
                      NodInfo(kKindBoolean, 512, kIconRess, kTextSnmpTrapSite));

namespace {

// Journal events examined per cycle at the most, so a long backlog never holds the loop.
constexpr int kTrapScanPerCycle = 200;

// Looks at direct children only, so points nested under another point are not visited. The next
// sibling is read after the call, which means fn must not remove the point it is given.
template <class F>
void ForEachDirectPoint(TNod& site, F&& fn) {
  for (TNod* c = site.FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessImportExport_)) fn(*static_cast<TNodRessImportExport_*>(c));
}

}  // namespace

// The table is indexed by kind, so its order has to follow the kind constants. A result of 0 means
// that the kind has no tag of its own: the last two entries give it, and so does a number out of
// range.
uint8_t SnmpTagOfKind(uint8_t kind) {
  static constexpr uint8_t kTags[kSnmpKindCount] = {
      kBerInteger,   kBerBitString, kBerOctetString, kBerNull, kBerIpAddress,
      kBerCounter32, kBerGauge32,   kBerTimeTicks,   0,        0};
  return kind < kSnmpKindCount ? kTags[kind] : 0;
}

// Not an exact inverse of SnmpTagOfKind: an object identifier shares the kind of an IP address, so
// converting back yields the IP address tag. A tag without a case of its own is treated as an
// octet string.
uint8_t SnmpKindOfTag(uint8_t tag) {
  switch (tag) {
    case kBerInteger:
      return kSnmpKindInteger;
    case kBerBitString:
      return kSnmpKindBitString;
    case kBerNull:
      return kSnmpKindNull;
    case kBerOid:
    case kBerIpAddress:
      return kSnmpKindIpAddress;
    case kBerCounter32:
      return kSnmpKindCounter;
    case kBerGauge32:
      return kSnmpKindGauge;
    case kBerTimeTicks:
      return kSnmpKindTimeTicks;
    case kBerUInteger32:
      return kSnmpKindUInteger32;
    default:
      return kSnmpKindOctetString;
  }
}

// ---- the address property

void TNodPropIEAddressSnmp::HandleStage(uint8_t stage) {
  TNodPropIEAddress::HandleStage(stage);
  // The base class sees every stage, but the children are declared at creation only.
  if (stage != kNodStageCreate) return;
  DeclareProperty(kSnmpAddrKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kSnmpAddrTextConvention, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kSnmpAddrOid, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodPropIEAddressSnmp::GetChildName(int32_t id) const {
  switch (id) {
    case kSnmpAddrKind:
      return "Kind";
    case kSnmpAddrTextConvention:
      return "TextConvention";
    case kSnmpAddrOid:
      return "OID";
    default:
      return TNodPropIEAddress::GetChildName(id);
  }
}

bool TNodPropIEAddressSnmp::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSnmpAddrKind:
      ValueFromSmall(value, static_cast<int8_t>(kind_));
      return true;
    case kSnmpAddrTextConvention:
      ValueFromSmall(value, static_cast<int8_t>(text_convention_));
      return true;
    case kSnmpAddrOid:
      ValueFromStr(value, oid_);
      return true;
    default:
      return TNodPropIEAddress::GetChildValue(id, value);
  }
}

bool TNodPropIEAddressSnmp::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSnmpAddrKind: {
      // The store helper works on a signed byte while the field is unsigned, hence the copy in and
      // out. The upper limit keeps the kind inside the table of SnmpTagOfKind.
      int8_t k = static_cast<int8_t>(kind_);
      StoreChildSmallClamped(*this, id, value, k, 0, kSnmpKindCount - 1);
      kind_ = static_cast<uint8_t>(k);
      return true;
    }
    case kSnmpAddrTextConvention: {
      int8_t c = static_cast<int8_t>(text_convention_);
      StoreChildSmallClamped(*this, id, value, c, 0, 1);
      text_convention_ = static_cast<uint8_t>(c);
      return true;
    }
    case kSnmpAddrOid:
      // next_oid_ belongs to the identifier held before; if it outlived the change, a walk would
      // carry on from the old place.
      if (StoreChildString(*this, id, value, oid_, kSnmpTextMax)) next_oid_.clear();
      return true;
    default:
      return TNodPropIEAddress::SetChildValue(id, value);
  }
}

// Goes through SetChildValue rather than writing the field, so that next_oid_ is reset here as
// well.
void TNodPropIEAddressSnmp::SetAddressText(std::string_view text) {
  TZODValue v;
  ValueFromStr(v, CutText(text, kSnmpTextMax));
  SetChildValue(kSnmpAddrOid, v);
}

// The range check is left to SetChildValue. The value passes through a signed byte first, so 200
// arrives there as -56 and is raised to 0.
void TNodPropIEAddressSnmp::SetKind(uint8_t kind) {
  TZODValue v;
  ValueFromSmall(v, static_cast<int8_t>(kind));
  SetChildValue(kSnmpAddrKind, v);
}

// ---- the SNMP site

const TNodClass& TNodRessIESiteSnmp::GetAddressClass() const {
  return ClassTNodPropIEAddressSnmp;
}

void TNodRessIESiteSnmp::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kSnmpSiteAddress, ClassTNodPropIOOutVirtualString, 6, true, false, "Address");
  DeclareProperty(kSnmpSiteCommunityR, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSnmpSiteCommunityW, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kSnmpSiteVersion, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  if (!IsTrapSite())
    GetOrCreateIOPin(*this, kSnmpSiteDoImport, ClassTNodPropIOInBoolean, 18, true, false, "DoImport");
  // Trap sites have the period too, because Process marks them due by it as well.
  DeclareProperty(kSnmpSitePooling, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodRessIESiteSnmp::GetChildName(int32_t id) const {
  switch (id) {
    case kSnmpSiteAddress:
      return "Address";
    case kSnmpSiteCommunityR:
      return "CommunityR";
    case kSnmpSiteCommunityW:
      return "CommunityW";
    case kSnmpSiteVersion:
      return "Version";
    case kSnmpSiteDoImport:
      return "DoImport";
    case kSnmpSitePooling:
      return "Pooling";
    default:
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIESiteSnmp::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSnmpSiteAddress:
      ValueFromStr(value, address_);
      return true;
    case kSnmpSiteCommunityR:
      ValueFromStr(value, community_r_);
      return true;
    case kSnmpSiteCommunityW:
      ValueFromStr(value, community_w_);
      return true;
    case kSnmpSiteVersion:
      ValueFromSmall(value, static_cast<int8_t>(version_));
      return true;
    case kSnmpSitePooling:
      ValueFromLong(value, pooling_);
      return true;
    default:
      return TNodRessIESite::GetChildValue(id, value);
  }
}

// These limits repeat the ones SetChildValue clamps to; change both together, or the range
// announced will differ from the one applied.
bool TNodRessIESiteSnmp::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kSnmpSitePooling, 1, kRessDelayMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessIESite::GetChildRange(id, range);
}

bool TNodRessIESiteSnmp::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSnmpSiteAddress:
      return true;  // follows the connection
    case kSnmpSiteCommunityR:
      StoreChildString(*this, id, value, community_r_, kSnmpTextMax);
      return true;
    case kSnmpSiteCommunityW:
      StoreChildString(*this, id, value, community_w_, kSnmpTextMax);
      return true;
    case kSnmpSiteVersion: {
      int8_t v = static_cast<int8_t>(version_);
      // Three versions, numbered 0 to 2; the parameters page uses the same number as the index of
      // the chosen caption.
      StoreChildSmallClamped(*this, id, value, v, 0, 2);
      version_ = static_cast<uint8_t>(v);
      return true;
    }
    case kSnmpSitePooling:
      // The minimum of 1 matters to Process: with 0 the next poll would already be due again at
      // the same uptime.
      StoreChildLongClamped(*this, id, value, pooling_, 1, kRessDelayMax);
      return true;
    default:
      return TNodRessIESite::SetChildValue(id, value);
  }
}

// Only a DoImport pin that has become true asks the points for an import; its return to false does
// nothing. Either way the base class is not told about this pin.
void TNodRessIESiteSnmp::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kSnmpSiteDoImport && !IsTrapSite()) {
    auto* pin = dynamic_cast<TNodPropIOInBoolean*>(node);
    if (pin != nullptr && pin->GetValue()) ForEachDirectPoint(*this, [](auto& p) { p.NewImportRequest(); });
    return;
  }
  TNodRessIESite::NodeChanged(node);
}

void TNodRessIESiteSnmp::Process() {
  TNodRessIESite::Process();
  // The address the connection sends to, for the Address pin.
  TNod* target = ResolveAlias(ChildById(kIESiteConnexion));
  // The alias is resolved in each cycle, so a newly chosen connection is picked up without further
  // notice. While there is no TCP connection behind it, the last address stays.
  if (target != nullptr && target->IsOfClass(ClassTNodConnexionTCP)) {
    std::string address;
    // Cut before the comparison below, because address_ holds the cut text: a longer address would
    // otherwise differ in every cycle and signal a change each time.
    if (TNod* dest = target->ChildById(kCnxDestIP)) address = CutText(GetAsText(*dest), kSnmpTextMax);
    if (address != address_) {
      address_ = address;
      ChildChanged(kSnmpSiteAddress);
    }
  }
  const int32_t now = GetUptime();
  // The next time is counted from now, not from the time missed, so a late cycle causes no burst:
  // with a period of 60, a poll due at 100 but run at 103 is followed by one at 163. A new period
  // takes effect once the current one has run out.
  if (now >= next_poll_) {
    poll_due_ = true;
    next_poll_ = now + pooling_;
    if (!IsTrapSite()) ForEachDirectPoint(*this, [](auto& p) { p.NewImportRequest(); });
  }
}

void TNodRessIESiteSnmp::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
  record.CategoryText = kTextSnmpCategory;
}

// ---- the trap site

void TNodRessIESiteTrapSnmp::HandleStage(uint8_t stage) {
  TNodRessIESiteSnmp::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ConfigureIOPin(*this, kRessFault, false, true, 10);
  ConfigureIOPin(*this, kRessSynchro, false, true, 12);
  GetOrCreateIOPin(*this, kSnmpTrapCountIndex, ClassTNodPropIOOutVirtualInteger, 8, true, false,
                   "CountIndex");
  GetOrCreateIOPin(*this, kSnmpTrapHold, ClassTNodPropIOInBoolean, 4, true, false, "Hold");
  // Kept as a pointer for the journal scan and the list page. It is null until this stage has run,
  // so its users test it first.
  set_list_ = dynamic_cast<TNodSet*>(DeclareProperty(kSnmpTrapSetList, ClassTNodSet, kNodDeclared, 0));
}

std::string TNodRessIESiteTrapSnmp::GetChildName(int32_t id) const {
  switch (id) {
    case kSnmpTrapSetList:
      return "SetList";
    case kSnmpTrapCountIndex:
      return "CountIndex";
    case kSnmpTrapHold:
      return "Hold";
    default:
      return TNodRessIESiteSnmp::GetChildName(id);
  }
}

bool TNodRessIESiteTrapSnmp::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kSnmpTrapCountIndex:
      ValueFromLong(value, count_index_);
      return true;
    case kSnmpTrapSiteId:
      ValueFromSmall(value, static_cast<int8_t>(site_id_));
      return true;
    default:
      return TNodRessIESiteSnmp::GetChildValue(id, value);
  }
}

bool TNodRessIESiteTrapSnmp::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kSnmpTrapCountIndex:
      StoreChildLong(*this, id, value, count_index_);
      return true;
    case kSnmpTrapSiteId: {
      // An arc of the trap identifiers: 0..127 keeps it one byte on the wire.
      int8_t v = static_cast<int8_t>(site_id_);
      StoreChildSmallClamped(*this, id, value, v, 0, 127);
      site_id_ = static_cast<uint8_t>(v);
      return true;
    }
    default:
      return TNodRessIESiteSnmp::SetChildValue(id, value);
  }
}

void TNodRessIESiteTrapSnmp::Process() {
  TNodRessIESiteSnmp::Process();
  auto* hold = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kSnmpTrapHold));
  // While held, the cursor stands still, so the events recorded meanwhile are read after the
  // release rather than lost. An event already kept remains ready for TakeEvent.
  if (hold != nullptr && hold->GetValue()) return;
  ScanJournal();
}

void TNodRessIESiteTrapSnmp::ScanJournal() {
  TJournal* journal = RunningJournal();
  if (journal == nullptr || !journal->IsLoaded() || set_list_ == nullptr) return;
  // Done at the first scan that finds the journal loaded. The cursor names the last event dealt
  // with and the loop steps before it reads, hence the minus one: if the first event since the
  // start has ID 40, the cursor is 39 and 40 is read first. With no such event, scanning begins
  // after the last one.
  if (!started_) {
    started_ = true;
    // Events recorded since the program started are still sent; older ones are not.
    cursor_ = journal->FindFirstEventOfNode(nullptr, GetKernelStartTime(), 0) ? journal->CurrentEvent().ID - 1
                                                                              : journal->LastId();
  }
  // There is room for a single event. Until TakeEvent clears it nothing more is read, and the
  // cursor keeps the place, so a later event cannot overwrite the one waiting.
  if (event_ready_) return;
  const int32_t last = journal->LastId();
  // With the cursor at 500 and a last ID of 3, it drops to 3 and event 4 is the next one read.
  // Left at 500, it would ignore new events until their IDs had passed that number.
  if (cursor_ > last) cursor_ = last;  // the journal was emptied
  TJrnlEvent event;
  // Each ID counts towards the limit, whether or not it can be read or its resource is in the
  // list. A backlog of 1000 events without a match therefore takes five cycles.
  for (int n = 0; n < kTrapScanPerCycle && cursor_ < last; ++n) {
    ++cursor_;
    if (!journal->ReadEvent(event, cursor_) || event.SourceNode == nullptr) continue;
    if (!set_list_->Contains(event.SourceNode)) continue;
    kept_resource_ = event.SourceNode;
    event_ready_ = true;
    // Set through the child rather than by raising the field, so the write takes the CountIndex
    // case of SetChildValue.
    SetChildLong(*this, kSnmpTrapCountIndex, count_index_ + 1);
    // The session visits the site at once rather than at the next polling period.
    RaisePollDue();
    break;
  }
}

// The slot is emptied whatever the outcome, which lets ScanJournal move on. The resource may have
// left the list since its event was kept; the caller then gets nullptr and has to expect it.
TNod* TNodRessIESiteTrapSnmp::TakeEvent() {
  event_ready_ = false;
  TNod* r = kept_resource_;
  kept_resource_ = nullptr;
  return set_list_ != nullptr && r != nullptr && set_list_->Contains(r) ? r : nullptr;
}

// Positions start at 1, and 0 means not in the list. They are worked out from the present order of
// the set, so a change in that order also changes the identifiers built from them and calls for a
// new MIB export.
uint32_t TNodRessIESiteTrapSnmp::PositionOf(const TNod* resource) const {
  if (set_list_ == nullptr || resource == nullptr) return 0;
  for (uint32_t i = 1; i <= set_list_->MemberCount(); ++i)
    if (set_list_->Member(i) == resource) return i;
  return 0;
}

// Site 4 and position 7 give the enterprise identifier followed by ".4.7". The position is not
// checked here, so a 0 from PositionOf must be caught by the caller.
std::string TNodRessIESiteTrapSnmp::TrapOid(uint32_t position) const {
  return std::string(kSnmpEnterpriseOid) + "." + UIntToStr(site_id_) + "." + UIntToStr(position);
}

// Differs from TrapOid by a zero arc before the position, the usual SMIv2 place for notifications:
// site 4 and position 7 end in ".4.0.7". As positions start at 1, no resource's own object falls
// under that arc.
std::string TNodRessIESiteTrapSnmp::NotificationOid(uint32_t position) const {
  return std::string(kSnmpEnterpriseOid) + "." + UIntToStr(site_id_) + ".0." + UIntToStr(position);
}

void TNodRessIESiteTrapSnmp::GetKindRecord(TKindRecord& record) {
  TNodRessIESiteSnmp::GetKindRecord(record);
}
