/*
 * Keeps what is known of a remote station as node properties and lets the exchange code create,
 * find and update such sites. Values enter through SetChildValue or the typed setters, which bound
 * them, and leave through GetChildValue; an id a class does not own falls through to its base.
 * Properties are declared in the create stage, so that stage must have run before a child is set
 * by id. The free functions at the end work on the shared resource folder: one creates and fills a
 * site, the others search by identity or by resource number.
 */
#include "services/dorix/dorix_site.h"

#include <algorithm>
#include <initializer_list>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "services/dorix/dorix_points.h"
#include "services/dorix/dorix_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressZN, TNodPropIEAddress, NodInfoDefault(kKindString, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteZN, TNodRessIESiteTele,
                      NodInfo(kKindBoolean, 622, kIconRess, kTextDorixSite));
ORVO_NOD_CLASS_DEFINE(TNodRessIEBRIKDumo, TNodRessIESiteZN,
                      NodInfoSystemOnly(kKindBoolean, 667, kIconRess, kTextDorixBrik));
// This class adds nothing but its own entry, so its sites run the ZEL-NET code unchanged unless a
// caller tests the class.
ORVO_NOD_CLASS_DEFINE(TNodRessIEETusca, TNodRessIESiteZN,
                      NodInfo(kKindBoolean, 685, kIconRess, kTextDorixTusca));

namespace {

constexpr int16_t kDorixSiteConnectedPosition = 16;
constexpr int16_t kDorixSiteDatePosition = 17;
constexpr size_t kDorixSiteTitleMax = 63;
constexpr size_t kDorixPasswordMax = 15;
// The JrnlDir input row in WritePageBody repeats this 15 as a literal, so the two change together.
constexpr size_t kJrnlDirMax = 15;

TSet48 DorixSiteKinds(std::initializer_list<int> kinds) {
  TSet48 set{};
  for (int k : kinds) SetAdd(set, k);
  return set;
}

}  // namespace

// ======== the address

void TNodPropIEAddressZN::HandleStage(uint8_t stage) {
  // The base handles every stage; the two properties are declared in the create stage alone.
  TNodPropIEAddress::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kAddress, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kCmdActif, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodPropIEAddressZN::GetChildName(int32_t id) const {
  if (id == kAddress) return "Address";
  if (id == kCmdActif) return "CmdActif";
  return TNodPropIEAddress::GetChildName(id);
}

bool TNodPropIEAddressZN::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kAddress) {
    ValueFromShort(value, address_);
    return true;
  }
  if (id == kCmdActif) {
    ValueFromBool(value, cmd_actif_);
    return true;
  }
  return TNodPropIEAddress::GetChildValue(id, value);
}

// The bounds given here are the ones SetChildValue and SetAddress apply; an id without a row is
// left to the base.
bool TNodPropIEAddressZN::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kAddress, 0, kAddressMax},
  };
  return FindChildRange(kRanges, id, range) || TNodPropIEAddress::GetChildRange(id, range);
}

bool TNodPropIEAddressZN::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kAddress) return StoreChildShortClamped(*this, id, value, address_, 0, kAddressMax);
  if (id == kCmdActif) return StoreChildBoolean(*this, id, value, cmd_actif_);
  return TNodPropIEAddress::SetChildValue(id, value);
}

std::string TNodPropIEAddressZN::GetAddressText() {
  return IntToStr(address_);
}

void TNodPropIEAddressZN::SetAddressText(std::string_view text) {
  SetAddress(StrToInt(text));
}

void TNodPropIEAddressZN::SetAddress(int32_t n) {
  // The clamp comes before the narrowing to 16 bits. 70000 is stored as 999 and -5 as 0; narrowed
  // first, 65541 would wrap to 5 and point at another resource.
  UpdateShortField(*this, kAddress, static_cast<int16_t>(std::clamp<int32_t>(n, 0, kAddressMax)), address_);
}

void TNodPropIEAddressZN::SetCmdActif(bool on) {
  UpdateByteField(*this, kCmdActif, on, cmd_actif_);
}

void TNodPropIEAddressZN::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  TNod* saved = page.CurrentNode;
  // Rows find their child by id on the page's current node, so the address stands in for the
  // variable while its rows are written. The caller's node is put back at the end, or the rows
  // after these would read the wrong node.
  page.CurrentNode = this;
  page.WriteSubtitleRowById(kTextDorixSiteVariable);
  if (editable) {
    page.WriteChildTextInputRowById(kTextDorixResourceNumber, kAddress, 5);
    page.WriteChildRowById(kTextDorixCmdActif, kCmdActif);
  } else {
    page.WriteChildValueRow(kTextDorixResourceNumber, kAddress);
  }
  page.CurrentNode = saved;
}

// ======== the ZEL-NET site

void TNodRessIESiteZN::HandleStage(uint8_t stage) {
  // These options and kinds are set ahead of the base call, so the base already finds them when it
  // handles the create stage. Pins and properties follow after it.
  if (stage == kNodStageCreate) {
    SetSiteClassOptions(static_cast<uint8_t>(SiteClassOptions() | kTeleHasClassOutputs));
    SetSiteOptions(static_cast<uint16_t>(SiteOptions() | kIESiteDoExportPin | kIESiteDoImportPin));
    SetStationKinds(DorixSiteKinds({4, 5, 6, 7, 9, 14}));
    SetAgentStepKinds(DorixSiteKinds({2, 29}));
  }
  TNodRessIESiteTele::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ShowIOPin(*this, kRessFault, false);
  ShowIOPin(*this, kRessSynchro, false);
  ConfigureIOPin(*this, kIESiteConnected, true, true, kDorixSiteConnectedPosition);
  ConfigureIOPin(*this, kIESiteDateExchange, true, true, kDorixSiteDatePosition);
  // Building is on by default; AutoCreateDorixSite overwrites it with its caller's choice once the
  // site exists.
  SetChildBoolean(*this, kIESiteBuild, true);
  DeclareProperty(kReference, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kJrnlDir, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kMultiM, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kMaxReadRess, ClassTNodPropVirtualShort, kNodDeclared, 0);
  DeclareProperty(kCorrelation, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kLastEventDate, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kKeyboardType, ClassTNodPropVirtualShort, kNodDeclared, 0);
}

std::string TNodRessIESiteZN::GetChildName(int32_t id) const {
  // Indexed by id - kReference, so the order must follow the enum without gaps: kMaxReadRess is
  // 83, 83 - 80 = 3, "MaxReadRess". A new id needs its name at the same place and the upper bound
  // of the test moved.
  static constexpr const char* kNames[] = {"Reference",   "JrnlDir",       "MultiM",      "MaxReadRess",
                                           "Correlation", "LastEventDate", "KeyboardType"};
  if (id >= kReference && id <= kKeyboardType) return kNames[id - kReference];
  return TNodRessIESiteTele::GetChildName(id);
}

bool TNodRessIESiteZN::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kReference:
      ValueFromStr(value, reference_);
      return true;
    case kJrnlDir:
      ValueFromStr(value, jrnl_dir_);
      return true;
    case kMultiM:
      ValueFromBool(value, multi_m_);
      return true;
    case kMaxReadRess:
      ValueFromShort(value, max_read_ress_);
      return true;
    case kCorrelation:
      ValueFromBool(value, correlation_);
      return true;
    case kLastEventDate:
      // Held as seconds but shown as text; SetChildValue takes text back for this id, and
      // SetLastEventDate writes the same format.
      ValueFromStr(value, FormatSecs(last_event_date_, 8));
      return true;
    case kKeyboardType:
      ValueFromShort(value, keyboard_type_);
      return true;
    default:
      return TNodRessIESiteTele::GetChildValue(id, value);
  }
}

bool TNodRessIESiteZN::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kMaxReadRess, 1, kMaxReadRessMax},
  };
  return FindChildRange(kRanges, id, range) || TNodRessIESiteTele::GetChildRange(id, range);
}

bool TNodRessIESiteZN::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kReference:
      return StoreChildTruncated(*this, id, value, reference_, kReferenceMax);
    case kJrnlDir:
      return StoreChildTruncated(*this, id, value, jrnl_dir_, kJrnlDirMax);
    case kMultiM:
      return StoreChildBoolean(*this, id, value, multi_m_);
    case kMaxReadRess:
      return StoreChildShortClamped(*this, id, value, max_read_ress_, 1, kMaxReadRessMax);
    case kCorrelation:
      return StoreChildBoolean(*this, id, value, correlation_);
    case kLastEventDate:
      return UpdateTimeField(*this, id, ValueAsStr(value), last_event_date_);
    case kKeyboardType:
      return StoreChildShortClamped(*this, id, value, keyboard_type_, 0, kKeyboardTypeMax);
    default:
      return TNodRessIESiteTele::SetChildValue(id, value);
  }
}

void TNodRessIESiteZN::GetKindRecord(TKindRecord& record) {
  TNodRessIESiteTele::GetKindRecord(record);
  record.CategoryText = kTextDorixCategory;
}

const TNodClass& TNodRessIESiteZN::GetAddressClass() const {
  // FindDorixVariable searches for this very class, so variables with another address class are
  // not found by number.
  return ClassTNodPropIEAddressZN;
}

void TNodRessIESiteZN::StoreIdentity(std::string_view text) {
  // Trimming first keeps leading blanks from using up the 15 characters: two blanks and a
  // 15-character name keep the whole name.
  TNodRessIESiteTele::StoreIdentity(CutText(Trim(text), kIdentityMax));
}

void TNodRessIESiteZN::SetReference(std::string_view text) {
  UpdateStringField(*this, kReference, CutText(text, kReferenceMax), reference_, kReferenceMax);
}

void TNodRessIESiteZN::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessIESiteTele::WritePageBody(page, service);
  // Below user level 3 the page ends with what the base wrote.
  if (!UserLevelAtLeast(3)) return;
  if (service == kServiceParameters) {
    page.BeginTableRightColWide();
    page.WriteChildRowById(kTextDorixCorrelation, kCorrelation);
    // The terminal's own site is a subclass and shares this method, so it is excluded by a type
    // test and shows none of these three rows.
    page.EndTable();
  } else if (service == kServiceCommunication && dynamic_cast<TNodRessIEBRIKDumo*>(this) == nullptr) {
    page.BeginTableRightColWide();
    page.WriteChildRowById(kTextDorixMultiM, kMultiM);
    page.WriteChildTextInputRowById(kTextDorixJrnlDir, kJrnlDir, 15);
    page.WriteChildTextInputRowById(kTextDorixMaxReadRess, kMaxReadRess, 5);
    page.EndTable();
  }
}

// ======== the terminal's site

void TNodRessIEBRIKDumo::HandleStage(uint8_t stage) {
  TNodRessIESiteZN::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  ShowIOPin(*this, kCall, false);
  // Set after the base stage, which assigns the wider ZEL-NET lists in the same stage and would
  // otherwise overwrite these.
  SetStationKinds(DorixSiteKinds({7}));
  SetAgentStepKinds(DorixSiteKinds({2}));
  // The terminal's serial ports and its LAN bridge (TCP 2001, without login) belong to the terminal
  // hardware only: a "BRIK" site loaded from a file on any other machine opens nothing.
  if (HardKind() != kHardKindTerminal) return;
  // The bus module serial ports the wiring goes through are not part of this system yet: nothing to wire.
}

void TNodRessIEBRIKDumo::GetKindRecord(TKindRecord& record) {
  TNodRessIESiteZN::GetKindRecord(record);
  record.NameText = kTextDorixBrik;
}

// ======== operations

TNodRessIESiteZN* AutoCreateDorixSite(std::string_view identity, std::string_view password, int8_t kind,
                                      bool build) {
  const std::string psw = CutText(password, kDorixPasswordMax);
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  TNodRessIESiteZN* site = nullptr;
  if (HardKind() == kHardKindTerminal)
    site = dynamic_cast<TNodRessIESiteZN*>(registry->CreateChild(ClassTNodRessIEBRIKDumo, registry, "BRIK"));
  else
    site = dynamic_cast<TNodRessIESiteZN*>(registry->CreateResource(ClassTNodRessIESiteZN, registry));
  // Reached with null when creation fails or yields another class; nothing has been stored by
  // then.
  if (site == nullptr) return nullptr;
  site->StoreIdentity(identity);
  // The title is read back from the site, so it shows the identity as stored, trimmed and cut, and
  // this must follow StoreIdentity.
  SetChildText(*site, kRessTitle, CutText(site->Identity(), kDorixSiteTitleMax));
  site->SetPassword(psw);
  SetChildLong(*site, TNodRessIESiteTele::kKind, kind);
  SetChildBoolean(*site, kIESiteBuild, build);
  return site;
}

// Walks the address properties below the site and returns the parent of the first match in tree
// order, so with a duplicate number the later variable is not reached.
TNodRessImportExport_* FindDorixVariable(TNod* site, int32_t number) {
  if (site == nullptr) return nullptr;
  for (TNod* n = NextInTreeOfClass(site, site, ClassTNodPropIEAddressZN); n != nullptr;
       n = NextInTreeOfClass(n, site, ClassTNodPropIEAddressZN)) {
    if (static_cast<TNodPropIEAddressZN*>(n)->Address() != number) continue;
    auto* owner = dynamic_cast<TNodRessImportExport_*>(n->Parent());
    // A raw command holding the same number does not end the search: with a command and a variable
    // both at 12, the variable is returned whichever comes first.
    if (owner != nullptr && dynamic_cast<TNodRessCmdDorix*>(owner) == nullptr) return owner;
  }
  return nullptr;
}

TNodRessIESiteZN* FindDorixSite(std::string_view identity) {
  TNodFolderRessource* registry = ResourceRegistry();
  // An empty identity is refused, otherwise it would match a site whose identity is still empty.
  if (registry == nullptr || identity.empty()) return nullptr;
  for (TNod* n = NextInTreeOfClass(registry, registry, ClassTNodRessIESiteZN); n != nullptr;
       n = NextInTreeOfClass(n, registry, ClassTNodRessIESiteZN)) {
    auto* site = static_cast<TNodRessIESiteZN*>(n);
    // The comparison is exact, case included, against the stored form, which StoreIdentity trims
    // and cuts to 15 characters.
    if (site->Identity() == identity) return site;
  }
  return nullptr;
}

void SetLastEventDate(TNodRessIESiteZN& site, int32_t time) {
  // Goes through the child by id rather than the field, so the time takes the same text path as a
  // value set from elsewhere.
  SetChildText(site, TNodRessIESiteZN::kLastEventDate, FormatSecs(time, 8));
}
