/*
 * Exchanges unit lists, attribute tables and key states between the units of a domain, in both
 * directions over HTTP POST. To send, Process runs at most once a second, chooses a mode and walks
 * the unit table one unit at a time; a unit's next state is asked for in its Requested field and
 * entered on a later pass. The share resource lends its connection to one domain at a time, and
 * the connection's events return to that domain. To receive, the service property hands the posted
 * body to the share, which finds the domain by account and name and lets it import and answer.
 */
#include "services/sharing/domain_sharing.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/exchange_elements.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/host/host_sockets.h"
#include "net/host/lan_ethernet.h"
#include "net/http_client/http_client.h"
#include "nodes/aliases.h"
#include "nodes/journal_event.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/system_resource.h"
#include "resources/zep_records.h"
#include "services/access/key_folder.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"

ORVO_NOD_CLASS_DEFINE(TNodPropQJService, TNodProperty,
                      NodInfoSystemOnly(kKindBoolean, 0, kNodDefaultIcon, kTextQJServiceClass));
ORVO_NOD_CLASS_DEFINE(TNodRessPlexar, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, 66, kIconRess, kTextQJPlexarClass));
ORVO_NOD_CLASS_DEFINE(TNodRessPlexarDomain, TNodRess,
                      NodInfo(kKindBoolean, 79, kIconRess, kTextQJDomainClass));

namespace {

// Resource flags of the two kinds.
constexpr uint16_t kQJDomainOptions = kLabelReadOnly | kNoCycleJournal | kNoDelays;
constexpr uint16_t kQJShareOptions = kNoWitness | kNoCycleJournal | kNoJournal | 0x0100;
constexpr int kQJDomainsMax = 2;
// The date of a software text: day, month and year ("05/11/2018").
constexpr int kQJDateFormat = 4;
constexpr size_t kQJUnitTextMax = 63;
constexpr size_t kQJDomainNameMax = 19;
// The domain name travels in ST after the 14-digit time: ST holds kZepStatusMax characters.
constexpr size_t kQJDomainOnWire = kZepStatusMax - 16;

// Two callbacks bound to the same domain compare equal, which is how the release code recognises
// whether the connection still reports to that domain.
TCnxOwnerCallback QJOwnCallback(TNodRessPlexarDomain* domain) {
  return TCnxOwnerCallback::Bind<&TNodRessPlexarDomain::ConnectionEvent>(domain);
}

// Stops at kQJCounterMax instead of wrapping, so a long-running unit does not fall back to zero.
uint32_t QJCapCount(uint32_t n) {
  return n < kQJCounterMax ? n + 1 : kQJCounterMax;
}

// The unit's description of itself, as its requests and answers carry it.
TUnitDescription QJOwnDescription(bool reference, int32_t next_call, bool with_next_call) {
  TUnitDescription d;
  d.SoftName = kQJSoftName;
  d.SoftVersion = kQJSoftVersion;
  d.SoftDate = QJSoftDate();
  d.Identity = CutText(SiteSettings().Identity, 127);
  d.DomainLevel = reference ? 2 : 1;
  // Requests carry the time of the next promised call; answers leave the field out, since an
  // answering unit promises nothing.
  if (with_next_call) d.NextCall = next_call;
  return d;
}

std::string QJSoftwareText(const TUnitDescription& d) {
  std::string text;
  if (d.SoftName) text = *d.SoftName;
  if (d.SoftVersion) text += " " + *d.SoftVersion;
  if (d.SoftDate) text += " " + FormatSecs(*d.SoftDate, kQJDateFormat);
  return CutText(text, kQJUnitTextMax);
}

bool QJEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
  return true;
}

// "a.b.c.d[:port]": false for a text that is no address.
bool QJParseAddressPort(std::string_view text, uint32_t& address, uint16_t& port) {
  const size_t colon = text.find(':');
  const std::string_view ip = text.substr(0, colon);
  address = StrToIp(ip);
  port = 80;
  if (address == 0 && ip != "0.0.0.0" && !ip.empty()) return false;
  if (colon != std::string_view::npos) {
    const std::string_view p = text.substr(colon + 1);
    // At most five digits are let through, which keeps the conversion far from overflow.
    // "a.b.c.d:8080" gives port 8080, a missing port or ":0" gives 80, and ":70000" is refused by
    // the range check below.
    if (p.empty() || p.size() > 5 || !IsDigits(p)) return false;
    const int32_t n = StrToInt(p);
    if (n < 0 || n > 65535) return false;
    port = n == 0 ? 80 : static_cast<uint16_t>(n);
  }
  return true;
}

// The local HTTP server port of this unit: the LAN network's HTTP server connection.
uint16_t QJOwnHttpPort(const TNod& from) {
  TNod* root = from.Root();
  if (root == nullptr) return 80;
  TNod* lan = NextInTreeOfClass(root, root, ClassTNodNetTCPEthernet);
  TNodConnexionTCP* http = lan != nullptr ? FindServerConnexion(lan, kProtocolHttp) : nullptr;
  if (http == nullptr) return 80;
  // A stored port outside 1 to 65535 falls back to 80, the same default as when no network or HTTP
  // server connection is found.
  const int32_t port = GetChildLong(*http, kCnxHotePort);
  return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 80;
}

TNod* QJZoneContext(TNodRess& ress) {
  return ress.GetZone();
}

}  // namespace

int32_t QJSoftDate() {
  return EncodeDateTime(2018, 11, 5, 0, 0, 0);
}

// ============================================================ the share resource

void TNodRessPlexar::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kQJShareOptions);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageCreate) {
    SetName("plexar");
    DeclareProperty(kPlexarService, ClassTNodPropQJService, kNodDeclared, 0);
    DeclareProperty(kPlexarCnx, ClassTNodAlias, kNodDeclared, 0);
  } else if (stage == kNodStageStop || stage == kNodStageFree) {
    // holder_ is a plain pointer to a domain, so it must not outlive the stop or the release of
    // this resource.
    holder_ = nullptr;
  }
}

std::string TNodRessPlexar::GetChildName(int32_t id) const {
  if (id == kPlexarService) return "Service";
  if (id == kPlexarCnx) return "Cnx";
  return TNodRess::GetChildName(id);
}

TNodConnexion* TNodRessPlexar::GetConnection() const {
  // The alias is resolved again at each call, so a changed target takes effect at once. Callers
  // must expect null: the alias may be empty or point to something other than a TCP connection.
  TNod* target = ResolveAlias(ChildById(kPlexarCnx));
  return target != nullptr && target->IsOfClass(ClassTNodConnexionTCP) ? static_cast<TNodConnexion*>(target)
                                                                       : nullptr;
}

// True when no other domain holds the connection and it is closed. If the alias no longer leads to
// a connection, the holder is forgotten too, so that a domain cannot keep a claim on nothing.
bool TNodRessPlexar::IsConnectionFree(TNodRessPlexarDomain* domain) {
  if (holder_ != nullptr && holder_ != domain) return false;
  TNodConnexion* cnx = GetConnection();
  if (cnx == nullptr) {
    holder_ = nullptr;
    return false;
  }
  return cnx->Status() == kCnxClosed;
}

// Makes the domain the holder and routes the connection's events to it. The connection's status is
// not looked at here: StartUnit asks IsConnectionFree first. Claiming again by the present holder
// is allowed.
bool TNodRessPlexar::ClaimConnection(TNodRessPlexarDomain* domain) {
  if (holder_ != nullptr && holder_ != domain) return false;
  TNodConnexion* cnx = GetConnection();
  if (cnx == nullptr) {
    holder_ = nullptr;
    return false;
  }
  holder_ = domain;
  cnx->SetOwnerCallback(QJOwnCallback(domain));
  return true;
}

void TNodRessPlexar::ReleaseConnection(TNodRessPlexarDomain* domain) {
  // A domain that does not hold the connection changes nothing here, so any domain may call this
  // without disturbing the one that is exchanging.
  if (holder_ != domain || domain == nullptr) return;
  if (TNodConnexion* cnx = GetConnection()) {
    if (cnx->Status() != kCnxClosed) cnx->SetStatus(kCnxClosed);
    // The callback is removed only while it is still this domain's; one that has been set for
    // someone else stays in place.
    if (cnx->OwnerCallback() == QJOwnCallback(domain)) cnx->SetOwnerCallback(TCnxOwnerCallback());
  }
  holder_ = nullptr;
}

std::string TNodRessPlexar::ServicePath() const {
  TNod* service = ChildById(kPlexarService);
  std::string out;
  // Spaces are written as %20 because this path goes into the POST line, where a bare space would
  // end the target. Without a service property the path is "/". ConnectionEvent asks the remote
  // unit for this same path.
  for (char c : service != nullptr ? GetUrlPath(service) : std::string("/")) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

std::string TNodRessPlexar::GetStateText() {
  TNodConnexion* cnx = GetConnection();
  if (cnx == nullptr) return TNodRess::GetStateText();
  std::string text = GetText(cnx->Status() == kCnxOpening ? kTextQJCnxWaiting
                             : cnx->Status() == kCnxOpen  ? kTextQJCnxOn
                                                          : kTextQJDisconnected);
  if (holder_ != nullptr) text += " (" + holder_->GetLabel() + ")";
  return text;
}

void TNodRessPlexar::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextSystemCategory;
  record.GridWidth = 36;
  record.GridHeight = 26;
}

// Accepts a request only if its first element is a birth element with a valid unit identity and a
// non-zero account. The read position then stands on the next element, and AnswerRequest goes on
// from there with the same buffer.
bool TNodRessPlexar::HandleRequest(const TBuffer& request, uint32_t remote, TBuffer& answer) {
  answer.Reset();
  if (!InService() || request.Size() > kZepDataMax) return false;
  TBuffer body;
  body.Append(request.Data(), request.Size());
  body.Seek(0);
  TBuffer data;
  TZepCommand birth;
  birth.Data = &data;
  if (!body.ParseZepCmd(birth) || birth.Command != kZepZID) return false;
  TZepIdentity identity;
  if (!ParseZepIdentity(birth.Argument, identity) || !IsUnitZID(identity.ZID) || identity.Account == 0)
    return false;
  const std::string name = MakeNodeName(GetField(birth.Status, 2, '|'));
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodRessPlexarDomain)) continue;
    auto* domain = static_cast<TNodRessPlexarDomain*>(c);
    // The sender shortens its domain name to kQJDomainOnWire, so the local name is cut to the same
    // length before the comparison; a longer name would otherwise never match.
    const std::string own = CutText(domain->Domain(), kQJDomainOnWire);
    if (domain->Account() != identity.Account || !QJEqualNoCase(own, name)) continue;
    // The first domain with this account and name decides. If it refuses, whatever it had already
    // written is discarded and no other domain is tried.
    if (domain->AnswerRequest(body, birth, remote, answer)) return true;
    answer.Reset();
    return false;
  }
  return false;
}

// ============================================================ the service property

void TNodPropQJService::WritePage() {
  THTMLBuffer& page = *CurrentPageBuffer;
  TBuffer body;
  // The request body is copied out first, because the same page buffer is then restarted to carry
  // the answer.
  body.Append(page.View().data(), page.Size());
  TBuffer answer;
  auto* share = dynamic_cast<TNodRessPlexar*>(Parent());
  const bool answered = page.RequestMethod == kHttpPost && share != nullptr &&
                        share->HandleRequest(body, page.RemoteAddress, answer);
  page.BeginRawAnswer();
  page.ContentKind = kContentOctets;
  page.ExpiresStamp = 1;
  // A request by another method, or one that was refused, gets an empty body, without any reason
  // given to the caller.
  if (answered) page.Append(answer.View().data(), answer.Size());
}

// ============================================================ the domain resource

TNodRessPlexarDomain::~TNodRessPlexarDomain() {
  // The share keeps a plain pointer to its holder, so it has to forget this domain before the
  // object goes away.
  if (share_ != nullptr) share_->DropHolder(this);
}

uint32_t TNodRessPlexarDomain::OwnAddress() {
  // A configured listen address wins over the host's address. The result is used to leave this
  // unit out of received lists and to avoid calling itself, and may be 0 when no address is known.
  const uint32_t listen = DefaultListenAddress();
  return listen != 0 ? listen : HostAddress();
}

void TNodRessPlexarDomain::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kQJDomainOptions);
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      ActivationText = kTextQJWitness;
      ShowIOPin(*this, kRessFault, false);
      GetOrCreateIOPin(*this, kQJSyncUTL, ClassTNodPropIOInBoolean, 8, true, false, "SyncUTL");
      GetOrCreateIOPin(*this, kQJConnected, ClassTNodPropIOOutVirtualDigital, 8, true, false, "Connected");
      DeclareProperty(kQJWatchDog, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kQJMinSleep, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kQJTenta, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kQJDomain, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kQJAccount, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kQJSchemaLocked, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kQJSaveSync, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kQJUTLList, ClassTNodPropVirtualBLOB, kNodDeclared, 0);
      DeclareProperty(kQJRefUTL, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kQJShareUTL, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kQJShareGCEZ, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kQJShareEKey, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      break;
    case kNodStageStart: {
      TNod* share = Parent();
      while (share != nullptr && !share->IsOfClass(ClassTNodRessPlexar)) share = share->Parent();
      // The registry's share resource, made on the first need (a tree without domains has none).
      if (share == nullptr && ResourceRegistry() != nullptr) {
        share = ResourceRegistry()->FindChildByName("plexar");
        if (share == nullptr && (TreeState() == nullptr || !TreeState()->Loading))
          share = ResourceRegistry()->CreateChild(ClassTNodRessPlexar, nullptr, "plexar");
      }
      if (share != nullptr && share->IsOfClass(ClassTNodRessPlexar)) {
        share_ = static_cast<TNodRessPlexar*>(share);
        // The domain is moved directly below the share, because HandleRequest searches only the
        // share's own children for the domain of a request.
        if (Parent() != share_) Reparent(this, share_, false, GetName());
      }
      if (watchdog_ > 0) watchdog_at_ = GetUptime() + watchdog_;
      auto* sync = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kQJSyncUTL));
      // The input's present level is taken as the starting point, so an input that is already on
      // at start does not count as a new synchronisation request.
      last_sync_ = sync != nullptr && sync->GetValue();
      break;
    }
    case kNodStageStop:
      if (current_ != 0 && MutableUnit(current_).State != kQJUnitIdle) MutableUnit(current_).Requested = 1;
      ReleaseConnection();
      elements_.reset();
      sent_keys_.Clear();
      break;
    case kNodStageFree:
      if (share_ != nullptr) share_->DropHolder(this);
      share_ = nullptr;
      break;
    default:
      break;
  }
}

std::string TNodRessPlexarDomain::GetLabel() const {
  return GetText(kTextQJDomain) + " " + domain_;
}

std::string TNodRessPlexarDomain::GetChildName(int32_t id) const {
  // The names are indexed by id - kQJSyncUTL, so their order must follow the ids from kQJSyncUTL
  // to kQJShareEKey without a gap.
  static constexpr const char* kNames[] = {"SyncUTL", "Connected", "WatchDog",     "MinSleep", "Tenta",
                                           "Domain",  "Account",   "SchemaLocked", "SaveSync", "QJUTLList",
                                           "RefUTL",  "QJUTL",     "QJGCEZ",       "QJEKey"};
  if (id >= kQJSyncUTL && id <= kQJShareEKey) return kNames[id - kQJSyncUTL];
  return TNodRess::GetChildName(id);
}

bool TNodRessPlexarDomain::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kQJConnected:
      ValueFromBool(value, connected_);
      return true;
    case kQJWatchDog:
      ValueFromLong(value, watchdog_);
      return true;
    case kQJMinSleep:
      ValueFromLong(value, min_sleep_);
      return true;
    case kQJTenta:
      ValueFromSmall(value, static_cast<int8_t>(tenta_));
      return true;
    case kQJDomain:
      ValueFromStr(value, domain_);
      return true;
    case kQJAccount:
      ValueFromLong(value, account_);
      return true;
    case kQJSchemaLocked:
      ValueFromBool(value, schema_locked_);
      return true;
    case kQJSaveSync:
      ValueFromBool(value, save_sync_);
      return true;
    case kQJUTLList: {
      // The unit list is not stored as a blob: each read exports the table anew into the scratch
      // buffer, with this unit's own line at the end.
      TBuffer* blob = ScratchBuffer();
      blob->Reset();
      ExportUnits(*blob);
      ValueFromBlob(value, blob);
      return true;
    }
    case kQJRefUTL:
      ValueFromBool(value, ref_utl_);
      return true;
    case kQJShareUTL:
      ValueFromBool(value, share_utl_);
      return true;
    case kQJShareGCEZ:
      ValueFromBool(value, share_gcez_);
      return true;
    case kQJShareEKey:
      ValueFromBool(value, share_ekey_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessPlexarDomain::SetChildValue(int32_t id, const TZODValue& value) {
  auto set_bool = [&](bool& field) {
    field = ValueAsBool(value);
    ChildChanged(id);
    return true;
  };
  switch (id) {
    case kQJWatchDog: {
      const int32_t n = ValueAsLong(value);
      // Zero or less switches the watchdog off; any other value is held between 30 and 3600
      // seconds, so 5 becomes 30. The deadline is then counted afresh from now.
      watchdog_ = n <= 0 ? 0 : std::clamp(n, 30, 3600);
      watchdog_at_ = watchdog_ > 0 ? GetUptime() + watchdog_ : 0;
      ChildChanged(id);
      return true;
    }
    case kQJMinSleep:
      min_sleep_ = std::clamp(ValueAsLong(value), 10, 3600);
      ChildChanged(id);
      return true;
    case kQJTenta:
      // At least one try is kept, since NextUnit and Alarms compare a unit's tries with this
      // limit.
      tenta_ = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 1, 10));
      ChildChanged(id);
      return true;
    case kQJDomain:
      domain_ = SanitizeName(ValueAsStr(value), kQJDomainNameMax, false);
      ChildChanged(id);
      return true;
    case kQJAccount:
      // Negative values become 0, which Process treats as having no domain code and therefore as
      // no broadcast.
      account_ = std::max(0, ValueAsLong(value));
      ChildChanged(id);
      return true;
    case kQJSchemaLocked:
      return set_bool(schema_locked_);
    case kQJSaveSync:
      return set_bool(save_sync_);
    case kQJUTLList: {
      const TBuffer* blob = ValueAsBuffer(value);
      // A list written through the property is a forced import: it passes the schema lock and the
      // sharing switch, and units start with fresh counters. The write is reported as handled even
      // when the list is too large or holds no usable unit.
      if (blob != nullptr && blob->Size() <= kQJListMax) ImportUnits(kZepQJSch, blob->View(), true);
      return true;
    }
    case kQJRefUTL:
      return set_bool(ref_utl_);
    case kQJShareUTL:
      return set_bool(share_utl_);
    case kQJShareGCEZ:
      return set_bool(share_gcez_);
    case kQJShareEKey:
      return set_bool(share_ekey_);
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessPlexarDomain::NodeChanged(TNod* node) {
  TNodRess::NodeChanged(node);
  if (node == nullptr || node->Parent() != this || node->Id() != kQJSyncUTL) return;
  auto* sync = dynamic_cast<TNodPropIOInBoolean*>(node);
  const bool on = sync != nullptr && sync->GetValue();
  // Only the change from off to on counts. The request is just noted here, and Process turns it
  // into a key synchronisation on its next pass.
  if (on && !last_sync_) sync_request_ = true;
  last_sync_ = on;
}

void TNodRessPlexarDomain::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextSystemCategory;
  record.GridWidth = 36;
  record.GridHeight = 18;
}

bool TNodRessPlexarDomain::CanCreate() {
  TNod* parent = Parent();
  if (parent == nullptr) return true;
  int count = 0;
  for (TNod* c = parent->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessPlexarDomain)) ++count;
  return count <= kQJDomainsMax;
}

TNodRessPlexar* TNodRessPlexarDomain::Share() const {
  return share_;
}

// Gives the connection back and clears the exchange flags. The Connected output is reported as
// changed only if it was on, so repeated calls cause no extra notifications.
void TNodRessPlexarDomain::ReleaseConnection() {
  if (share_ != nullptr) share_->ReleaseConnection(this);
  by_callback_ = false;
  if (connected_) {
    connected_ = false;
    ChildChanged(kQJConnected);
  }
}

// Bit i stands for unit i and bit 0 stays unused: units 1 and 3 give 2 + 8 = 10. It must be
// rebuilt whenever an address in the table changes, because broadcasts choose their targets from
// it.
void TNodRessPlexarDomain::RebuildUnitSet() {
  unit_set_ = 0;
  for (int i = 1; i <= kQJUnitCount; ++i)
    if (Unit(i).Address != 0) unit_set_ |= static_cast<uint16_t>(1u << i);
}

void TNodRessPlexarDomain::StopBroadcast() {
  // With the last start at 0, the wait counted from it no longer holds back the next look for
  // pending key events.
  last_start_ = 0;
  ReleaseConnection();
  // With the timer at 0, a close event that arrives later is taken as the end of a finished
  // exchange and no longer marks the unit as failed.
  cnx_timer_ = 0;
  if (current_ != 0) {
    TQJUnit& unit = MutableUnit(current_);
    // The unit is not reset here. The request makes the next pass of Process enter the idle state,
    // which also clears current_.
    if (unit.State != kQJUnitIdle) unit.Requested = kQJUnitIdle;
    if (current_mode_ == kQJModeAllData || current_mode_ == kQJModeChangedData)
      if (TNodEKeyFolder* box = KeyBoxNode()) box->ClearPendingPeers(static_cast<uint16_t>(1u << current_));
  }
  requested_mode_ = 0;
  current_mode_ = 0;
}

// Returns true only when the entry really changed. A bad index, the unit being exchanged with at
// the moment, an unreadable text and an unchanged address and port all give false.
bool TNodRessPlexarDomain::SetUnitAddress(int index, std::string_view text) {
  if (index < 1 || index > kQJUnitCount) return false;
  if (connected_ && index == current_) return false;
  uint32_t address = 0;
  uint16_t port = 80;
  if (!QJParseAddressPort(text, address, port)) return false;
  TQJUnit& unit = MutableUnit(index);
  if (unit.Address == address && unit.Port == port) return false;
  // Another address or port means another unit, so name, software, counters and alarm flags start
  // from nothing, and the key events still pending for this position are dropped with them.
  unit = TQJUnit{};
  unit.Address = address;
  unit.Port = port;
  unit.State = kQJUnitIdle;
  if (address != 0) unit.Requested = kQJUnitIdle;
  if (TNodEKeyFolder* box = KeyBoxNode()) box->ClearPendingPeers(static_cast<uint16_t>(1u << index));
  RebuildUnitSet();
  return true;
}

void TNodRessPlexarDomain::ResetStatistics() {
  for (TQJUnit& u : units_) {
    u.LastSuccess = u.LastFailure = u.LastReception = 0;
    u.Successes = u.Failures = u.Receptions = 0;
    u.LastStatus = 0;
    u.Failed = u.SilenceFlagged = u.FailureFlagged = false;
    u.CallDeadline = 0;
    if (u.State != kQJUnitWaiting && u.State != kQJUnitSending) u.State = kQJUnitIdle;
    u.Requested = kQJUnitNone;
    u.Display = kQJDisplayNone;
  }
  current_ = 0;
}

// ---- lists

void TNodRessPlexarDomain::ExportUnits(TBuffer& out) const {
  // Each unit becomes one line of four fields, each closed by a tab, and a carriage return:
  // address and port, name, software, reference flag. ImportUnits reads the fields in this order.
  auto field = [&](std::string_view text) {
    out.AppendStr(text);
    out.AppendByte('\t');
  };
  for (const TQJUnit& u : units_) {
    if (u.Address == 0) continue;
    field(IpToStr(u.Address) + ":" + IntToStr(u.Port));
    field(u.Name);
    field(u.Software);
    field(u.Reference ? "1" : "0");
    out.AppendByte('\r');
  }
  const uint32_t own = OwnAddress();
  if (own == 0) return;
  // This unit adds itself last, so that receivers learn about it too; ImportUnits on the same unit
  // skips that line again.
  field(IpToStr(own) + ":" + IntToStr(QJOwnHttpPort(*this)));
  field(CutText(SiteSettings().Identity, kQJUnitTextMax));
  field(std::string(kQJSoftName) + " v" + kQJSoftVersion + " " + FormatSecs(QJSoftDate(), kQJDateFormat));
  field(ref_utl_ ? "1" : "0");
  out.AppendByte('\r');
}

bool TNodRessPlexarDomain::ImportUnits(uint8_t command, std::string_view list, bool forced) {
  if (command != kZepQJSch) return false;
  // A list from another unit needs an unlocked schema and unit sharing switched on; a forced one,
  // written through the property, needs neither.
  if (!forced && (schema_locked_ || !share_utl_)) return false;
  std::array<TQJUnit, kQJUnitCount> table{};
  int count = 0;
  const uint32_t own = OwnAddress();
  size_t at = 0;
  // The new table is built aside from units_. Skipped lines take no place, so reading goes on
  // until the table is full or the text ends.
  while (count < kQJUnitCount && at < list.size()) {
    size_t end = list.find('\r', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = list.substr(at, end - at);
    at = end + 1;
    uint32_t address = 0;
    uint16_t port = 80;
    // A line with an unreadable or zero address is skipped, and so is this unit's own line, which
    // would make it call itself.
    if (!QJParseAddressPort(FieldView(line, 1, '\t'), address, port) || address == 0 || address == own)
      continue;
    bool duplicate = false;
    // When an address appears twice, the first line wins, even if the ports differ.
    for (int i = 0; i < count; ++i) duplicate = duplicate || table[static_cast<size_t>(i)].Address == address;
    if (duplicate) continue;
    TQJUnit u;
    if (!forced)
      for (const TQJUnit& old : units_)
        if (old.Address == address) u = old;
    u.Address = address;
    u.Port = port;
    u.Name = CutText(FieldView(line, 2, '\t'), kQJUnitTextMax);
    u.Software = CutText(FieldView(line, 3, '\t'), kQJUnitTextMax);
    u.Reference = StrToBool(FieldView(line, 4, '\t'));
    u.Requested = kQJUnitIdle;
    table[static_cast<size_t>(count++)] = u;
  }
  // A list without a single usable line leaves the present table alone, so an empty or garbled
  // text cannot wipe it.
  if (count == 0) return false;
  // The running broadcast must stop before the table is replaced, because current_ is still an
  // index into the old one.
  StopBroadcast();
  units_ = table;
  current_ = shown_ = 0;
  RebuildUnitSet();
  return true;
}

// Hands received keys to the key folder's import queue, working on a copy so that the caller's
// buffer stays as it was. Structure lists are queued for the domain itself; zone data and
// synchronisation answers are queued for its zone, or for the domain if it has none.
void TNodRessPlexarDomain::ImportKeys(uint8_t command, const TBuffer& data) {
  TNodEKeyFolder* box = KeyBoxNode();
  if (!share_ekey_ || box == nullptr || data.Size() > kQJListMax) return;
  TBuffer copy;
  copy.Append(data.Data(), data.Size());
  if (command == kZepQJSch)
    box->QueueImport(this, &copy, save_sync_, false);
  else if (command == kZepQJData || command == kZepQJDSyn)
    box->QueueImport(QJZoneContext(*this) != nullptr ? QJZoneContext(*this) : this, &copy, false, true);
}

// ---- the body of a broadcast

void TNodRessPlexarDomain::MemoryError(bool on) {
  // Journals only the change, so a body that overflows on every pass gives one event at the start
  // and one at the end.
  if (on == memory_error_) return;
  memory_error_ = on;
  WriteJournalEvent(kJrnlSystem, Jrnl(), false, 0, GetText(on ? kTextQJMemory : kTextQJMemoryEnd));
}

bool TNodRessPlexarDomain::AppendList(int& id, std::string_view name, uint8_t mode, const TBuffer& list) {
  TBuffer data;
  data.Append(list.Data(), list.Size());
  TZepCommand element;
  // The number goes up with each element, and the prefix tells structures from data: the first two
  // lists of a structure broadcast become IDS2 and IDS3.
  element.ID = std::string(mode == kQJModeStructures ? "IDS" : "IDD") + IntToStr(id++);
  element.Command = mode == kQJModeStructures ? kZepQJSch : mode == kQJModeKeySync ? kZepQJDSyn : kZepQJData;
  element.Argument = std::string(name) + "|";
  element.Encoding = kZepDataBase64;
  element.Data = &data;
  TBuffer one;
  // The element is finished in a buffer of its own and appended only if it fits whole, so
  // elements_ never holds a truncated element.
  if (!one.AppendZepCmd(element) || elements_->Size() + one.Size() > kQJBufferSize) return false;
  return elements_->Append(one.Data(), one.Size());
}

// Fills elements_ with the lists for one mode. Returns false when there is nothing to send or when
// the lists together do not fit; the second case also raises the memory error. Index 0 is used for
// a body that is the same for all units.
bool TNodRessPlexarDomain::BuildBody(uint8_t mode, int index) {
  if (!elements_) elements_ = std::make_unique<TBuffer>();
  elements_->Reset();
  sent_keys_.Reset();
  int id = 2;
  bool ok = true;
  TBuffer work;
  auto add = [&](std::string_view name, bool exported, bool even_empty) {
    // After the first list that does not fit, the following ones are skipped as well. An empty
    // export is left out unless the caller wants the bare element.
    if (!ok || !exported || (work.Size() == 0 && !even_empty)) return;
    if (work.Size() > kQJBufferSize) return;  // an export that does not fit is left out
    ok = AppendList(id, name, mode, work);
  };
  // Structures go out only from the unit marked as reference. On any other unit this mode produces
  // no elements, so the broadcast is given up.
  const bool structures = mode == kQJModeStructures && ref_utl_;
  if (structures && share_utl_) {
    work.Reset();
    ExportUnits(work);
    add("QJUTL", true, false);
  }
  if (structures && share_gcez_) {
    work.Reset();
    add("QJGroups", GroupFolder() != nullptr && ExportAttribItems(*GroupFolder(), work), false);
    work.Reset();
    add("QJZones", ZoneFolder() != nullptr && ExportZones(QJZoneContext(*this), *ZoneFolder(), work), false);
    work.Reset();
    add("QJClass", ClassFolder() != nullptr && ExportAttribItems(*ClassFolder(), work), false);
    work.Reset();
    add("QJEquips", EquipmentFolder() != nullptr && ExportAttribItems(*EquipmentFolder(), work), false);
  }
  TNodEKeyFolder* box = KeyBoxNode();
  if (share_ekey_ && box != nullptr) {
    work.Reset();
    if (structures) {
      add("QJEKey", box->ExportKeys(&work), false);
    } else if ((mode == kQJModeAllData || mode == kQJModeChangedData) && index >= 1) {
      // Pending events differ from unit to unit, hence the index. The export also records in
      // sent_keys_ which events went out, for ClearSentKeys to tick off after a good answer.
      add("QJEKey", box->ExportPendingZoneEvents(QJZoneContext(*this), &work, index, &sent_keys_), false);
    } else if (mode == kQJModeKeySync) {
      // The element is sent empty on purpose: it is the question, and the other unit answers it
      // with its own key states.
      add("QJEKey", true, true);
    }
  }
  if (!ok) {
    MemoryError(true);
    return false;
  }
  MemoryError(false);
  // A watchdog call may go without elements, since the birth element written by WriteBirth is the
  // whole message.
  return mode == kQJModeWatchdog || elements_->Size() > 0;
}

void TNodRessPlexarDomain::ClearSentKeys(int index) {
  TNodEKeyFolder* box = KeyBoxNode();
  if (box == nullptr || box->Box() == nullptr) return;
  const uint8_t* p = sent_keys_.Data();
  // Each record takes 8 bytes: the key number, then the time of the event that was sent, both
  // little-endian. A cut-off tail shorter than 8 bytes is not read.
  for (uint32_t at = 0; at + 8 <= sent_keys_.Size(); at += 8) {
    const uint32_t number = GetU32LE(p + at);
    const int32_t time = static_cast<int32_t>(GetU32LE(p + at + 4));
    // The unit's bit is cleared only if the key still has the time that was sent. A key that moved
    // during the exchange has a newer time and stays pending for the next request.
    if (TEKeyRec* key = box->Box()->GetKey(number); key != nullptr && key->ZoneTime == time)
      key->PeerMask &= static_cast<uint16_t>(~(1u << index));
  }
}

// ---- the request to a unit

void TNodRessPlexarDomain::WriteBirth(TBuffer& body) {
  counter_ = NextZepRequestCounter(counter_);
  // Promises when the next call will come at the latest: with a watchdog of 60 seconds, now + 60 +
  // kQJWatchDogMargin. The receiver raises an alarm after that time; 0 makes no promise.
  const int32_t next_call = watchdog_ >= 1 ? NowUtc() + watchdog_ + kQJWatchDogMargin : 0;
  // Any request is itself a sign of life, so the next watchdog call is counted from here.
  if (watchdog_ >= 1) watchdog_at_ = GetUptime() + watchdog_;
  const TUnitDescription description = QJOwnDescription(ref_utl_, next_call, true);
  TZepBirth birth;
  birth.Time = NowUtc();
  birth.SID = CutText(domain_, kQJDomainOnWire);
  birth.Identity = {CurrentIdentity().Id, account_, counter_};
  birth.Description = &description;
  AppendZepBirth(body, birth);
  // The birth element has to come first, because the receiver identifies the domain and the sender
  // from it before it reads any other element.
  if (elements_) body.Append(elements_->Data(), elements_->Size());
}

void TNodRessPlexarDomain::ConnectionEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange,
                                           uint8_t kind) {
  (void)socket;
  if (kind == kSockClosed) {
    // A running timer means that the answer is still outstanding, so this close counts as a failed
    // try. TakeAnswer sets the timer to 0, and a close after it changes nothing for the unit.
    if (cnx_timer_ != 0) {
      cnx_timer_ = GetUptime() + kQJClosedSeconds;
      if (current_ != 0) MutableUnit(current_).Requested = kQJUnitFailed;
    }
    by_callback_ = false;
    if (cnx != nullptr && cnx->OwnerCallback() == QJOwnCallback(this))
      cnx->SetOwnerCallback(TCnxOwnerCallback());
    return;
  }
  if (kind != kSockProtocolEvent) return;
  THttpExchange http = ReadHttpExchange(exchange);
  switch (http.EventCode) {
    case THttpExchange::kEventRequest:
      // The first request event marks the link as established and replaces the opening deadline
      // with the one for the exchange; a repeated event does not extend it.
      if (!connected_) {
        connected_ = true;
        by_callback_ = true;
        cnx_timer_ = GetUptime() + kQJExchangeSeconds;
        ChildChanged(kQJConnected);
      }
      if (http.RequestHeader != nullptr) {
        http.RequestHeader->AppendStr(
            "POST " + (share_ != nullptr ? share_->ServicePath() : std::string("/")) + " HTTP/1.1\r\n");
        http.RequestHeader->AppendStr("Accept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n");
      }
      break;
    case THttpExchange::kEventBody:
      // The body is written when the connection asks for it, so its counter and times belong to
      // the moment of sending, while the lists were prepared earlier by BuildBody.
      if (http.RequestBody != nullptr) WriteBirth(*http.RequestBody);
      break;
    case THttpExchange::kEventComplete:
      TakeAnswer(http.ResponseBody);
      http.Phase = THttpExchange::kPhaseEnd;
      WriteHttpExchange(exchange, http);
      break;
    default:
      break;
  }
}

void TNodRessPlexarDomain::TakeAnswer(const TBuffer* answer) {
  // Stopped first, so that the close that follows the answer is not taken for a failure.
  cnx_timer_ = 0;
  // The exchange is over: the next pass sees the unit's new state, not a connection still held.
  by_callback_ = false;
  if (connected_) {
    connected_ = false;
    ChildChanged(kQJConnected);
  }
  if (current_ == 0) return;
  TQJUnit& unit = MutableUnit(current_);
  bool good = false;
  if (answer != nullptr && answer->Size() <= kZepDataMax) {
    TBuffer body;
    body.Append(answer->Data(), answer->Size());
    body.Seek(0);
    TBuffer data;
    TZepCommand element;
    element.Data = &data;
    while (body.ParseZepCmd(element)) {
      if (element.Command == kZepZID) {
        // Status 1 is the acceptance. Anything else ends the reading and fails the try, and a
        // value above 1 also makes Process report a fault. The clamp keeps the number within the
        // one-byte field.
        unit.LastStatus = static_cast<uint8_t>(std::clamp(GetFieldInt(element.Status, 1, 0, 0), 0, 255));
        if (unit.LastStatus != 1) break;
        // Key states are taken only after this point, so an answer that does not begin by
        // accepting the request cannot import anything.
        good = true;
        TUnitDescription d;
        ReadUnitDescription(data.View(), d);
        if (d.SoftName || d.SoftVersion || d.SoftDate) unit.Software = QJSoftwareText(d);
        if (d.Identity) unit.Name = CutText(*d.Identity, kQJUnitTextMax);
      } else if (good && element.Command == kZepQJDSyn && FieldView(element.Argument, 1, '|') == "QJEKey") {
        ImportKeys(kZepQJDSyn, data);
      }
    }
  }
  // A missing, oversized or unreadable answer ends here as a failure too. The state itself changes
  // on the next pass of Process, not inside the connection's event.
  unit.Requested = good ? kQJUnitOk : kQJUnitFailed;
}

// ---- the broadcast

void TNodRessPlexarDomain::StartUnit(TQJUnit& unit) {
  if (share_ == nullptr || !share_->IsConnectionFree(this)) return;  // the next pass fails the try
  // A table entry with this unit's own address is passed over as idle and does not count as a
  // failure.
  if (unit.Address == OwnAddress()) {
    unit.Requested = kQJUnitIdle;
    return;
  }
  // Key events are collected per unit, so this body is built here for each try. The other modes
  // send one common body, which NoCurrentUnit has already built.
  if ((current_mode_ == kQJModeAllData || current_mode_ == kQJModeChangedData) &&
      !BuildBody(current_mode_, current_)) {
    unit.State = kQJUnitIdle;
    NextUnit();
    return;
  }
  // Counted before the address check, so that an entry without an address also uses up its tries
  // and the broadcast moves on.
  ++unit.Tries;
  if (unit.Address == 0) {
    unit.Requested = kQJUnitFailed;
    return;
  }
  if (!share_->ClaimConnection(this)) return;
  TNodConnexion* cnx = share_->GetConnection();
  if (unit.Port == 0) unit.Port = 80;
  // Port and address must be in place before the connection is set to opening, which is what
  // starts the call.
  SetChildLong(*cnx, kCnxDestPort, unit.Port);
  SetChildText(*cnx, kCnxDestIP, IpToStr(unit.Address));
  cnx->SetStatus(kCnxOpening);
  if (cnx->Status() == kCnxOpening || cnx->Status() == kCnxOpen) {
    // From here the unit has kQJOpenSeconds to get its request through; Process fails the try when
    // the time runs out.
    cnx_timer_ = GetUptime() + kQJOpenSeconds;
    unit.Requested = kQJUnitSending;
  } else {
    ReleaseConnection();
    unit.Requested = kQJUnitFailed;
  }
}

// Enters a state and performs its work. Follow-up states are mostly set in Requested, so Process
// takes one step per pass instead of calling itself in a chain.
void TNodRessPlexarDomain::EnterUnitState(TQJUnit& unit, uint8_t state) {
  unit.State = state;
  switch (state) {
    case kQJUnitIdle:
      unit.Tries = 0;
      cnx_timer_ = 0;
      current_ = 0;
      ReleaseConnection();
      NextUnit();
      break;
    case kQJUnitWaiting:
      StartUnit(unit);
      break;
    case kQJUnitSending:
      if (TNodConnexion* cnx = share_ != nullptr ? share_->GetConnection() : nullptr;
          cnx == nullptr || cnx->Status() == kCnxClosed) {
        ReleaseConnection();
        unit.Requested = kQJUnitIdle;
      }
      break;
    case kQJUnitOk: {
      ReleaseConnection();
      unit.Successes = QJCapCount(unit.Successes);
      unit.LastSuccess = NowUtc();
      unit.Display = kQJDisplayOk;
      unit.SilenceFlagged = unit.FailureFlagged = false;
      // A request filled up to kQJKeysPerRequest records suggests that more are waiting. This must
      // be worked out before sent_keys_ is emptied below.
      const bool more = sent_keys_.Size() / 8 > static_cast<uint32_t>(kQJKeysPerRequest - 1);
      ClearSentKeys(current_);
      sent_keys_.Reset();
      if (more) {
        // The same unit is asked for again with its tries back at 0, and the next body holds the
        // events that are still pending.
        unit.Requested = kQJUnitWaiting;
        unit.Tries = 0;
      } else {
        NextUnit();
      }
      break;
    }
    case kQJUnitFailed:
      ReleaseConnection();
      unit.LastFailure = NowUtc();
      // Process has already cleared the request, so it is set again: NextUnit reads it to decide
      // between another try and giving up.
      unit.Requested = kQJUnitFailed;
      NextUnit();
      break;
    default:
      break;
  }
}

// Chooses the next unit in a circle that starts after the current one, and ends the broadcast when
// it comes back to a unit with nothing left to do.
void TNodRessPlexarDomain::NextUnit() {
  if (current_mode_ == kQJModeNone) return;
  int index = current_;
  // Two rounds are enough: the first may turn the current unit's failure back into a waiting
  // request, and the second finds it.
  for (int visited = 0; visited <= 2 * kQJUnitCount + 1; ++visited) {
    ++index;
    if (index > kQJUnitCount) {
      // Without a current unit the search starts at 1 and makes a single pass; if nothing is
      // waiting, it ends with current_ still 0.
      if (current_ == 0) return;
      index = 1;
    }
    TQJUnit& unit = MutableUnit(index);
    if (index == current_ && unit.Requested != kQJUnitWaiting && unit.Requested != kQJUnitFailed) {
      current_mode_ = kQJModeNone;
      current_ = 0;
      // The pause after a broadcast runs from its end, and NoCurrentUnit applies it to changed
      // data.
      next_earliest_ = GetUptime() + min_sleep_;
      return;
    }
    if (unit.Requested == kQJUnitWaiting || unit.Requested == kQJUnitSending) {
      current_ = shown_ = index;
      return;
    }
    // With a limit of 3, a unit that failed its first or second try is put back to waiting, and
    // after the third it is given up. The walk goes on after that, so other waiting units get
    // their turn before the repeat.
    if (unit.Requested == kQJUnitFailed && unit.Tries < tenta_) {
      current_ = shown_ = index;
      unit.Requested = kQJUnitWaiting;
    } else if (unit.Requested == kQJUnitFailed) {
      current_ = index;
      unit.Failed = true;
      unit.Display = kQJDisplayError;
      unit.Failures = QJCapCount(unit.Failures);
      unit.Requested = kQJUnitNone;
    }
  }
}

void TNodRessPlexarDomain::NoCurrentUnit() {
  // A unit may still be waiting from the running broadcast; a new one is considered only if none
  // is found.
  NextUnit();
  if (current_ != 0) return;
  const int32_t uptime = GetUptime();
  if (requested_mode_ == kQJModeNone) {
    // The key folder is asked for pending events no more often than the minimum pause allows.
    // Finding none also restarts that pause, and in between the watchdog gets its turn.
    if (uptime - last_start_ > min_sleep_) {
      TNodEKeyFolder* box = KeyBoxNode();
      reported_set_ = box != nullptr && share_ekey_ ? box->PendingPeers(unit_set_) : 0;
      if (reported_set_ != 0)
        RequestMode(kQJModeChangedData);
      else
        last_start_ = uptime;
    } else if (watchdog_at_ != 0 && uptime >= watchdog_at_) {
      RequestMode(kQJModeWatchdog);
      watchdog_at_ = watchdog_ > 0 ? uptime + watchdog_ : 0;
    }
    if (requested_mode_ == kQJModeNone) return;
  }
  // Changed data waits for the pause after the last broadcast, with its request kept. The other
  // modes start at once.
  if (requested_mode_ == kQJModeChangedData && next_earliest_ != 0 && uptime < next_earliest_) return;
  last_start_ = uptime;
  current_mode_ = requested_mode_;
  requested_mode_ = 0;
  if ((current_mode_ == kQJModeStructures || current_mode_ == kQJModeKeySync ||
       current_mode_ == kQJModeWatchdog) &&
      !BuildBody(current_mode_, 0)) {
    // The request has already been taken, so a body that cannot be built is dropped and not tried
    // again on each pass.
    current_mode_ = kQJModeNone;
    return;
  }
  current_ = 0;
  next_earliest_ = 0;
  // Changed data goes just to the units that were reported as having pending events; the other
  // modes address every unit in the table.
  const uint16_t targets =
      current_mode_ == kQJModeChangedData && reported_set_ != 0 ? reported_set_ : unit_set_;
  for (int i = 1; i <= kQJUnitCount; ++i) {
    TQJUnit& unit = MutableUnit(i);
    if ((targets & (1u << i)) == 0 || unit.Address == 0) continue;
    // All targets are marked first with fresh tries, and NextUnit then picks the first of them.
    unit.Requested = kQJUnitWaiting;
    unit.Tries = 0;
    unit.Failed = false;
  }
  reported_set_ = 0;
  NextUnit();
}

void TNodRessPlexarDomain::Alarms() {
  const int32_t now = NowUtc();
  bool any = false;
  for (TQJUnit& unit : units_) {
    if (unit.Address == 0) continue;
    // A deadline of 0 means that the unit promised no call, so its silence is no alarm.
    const bool late = unit.CallDeadline != 0 && now > unit.CallDeadline;
    const bool failing = unit.Failed && unit.Tries >= tenta_;
    if (late) unit.Display = kQJDisplayError;
    any = any || late || failing;
    // Silence and failed calls have separate flags, with silence going first if both apply. A flag
    // stays set until a good exchange or a received request, so each cause is journaled once and
    // not every second.
    bool& flagged = late ? unit.SilenceFlagged : unit.FailureFlagged;
    if ((!late && !failing) || flagged) continue;
    flagged = true;
    // The resource has one alarm for all units: its start is journaled with the first unit in
    // trouble, its end when no unit is late or failing any more.
    if (!RawState()) {
      WriteJournalEvent(kJrnlApparition, Jrnl(), false, 0, GetText(kTextQJNoCom));
      SetRawState(true);
    }
    WriteJournalEvent(kJrnlPulse, Jrnl(), false, 0,
                      GetText(late ? kTextQJNoCall : kTextQJFailure) + " (" + unit.Name + ")");
  }
  if (!any && RawState()) {
    WriteJournalEvent(kJrnlDisappearance, Jrnl(), false, 0, GetText(kTextQJRestored));
    SetRawState(false);
  }
}

void TNodRessPlexarDomain::Process() {
  const int32_t uptime = GetUptime();
  // Several calls within the same second do the work once, so every timer and step here counts in
  // whole seconds.
  if (uptime == last_second_ || uptime < kQJFirstUptime) return;
  last_second_ = uptime;
  if (sync_request_) {
    RequestMode(kQJModeKeySync);
    // The request is kept until RequestMode has really taken it, so an input pulse during another
    // request is not lost.
    if (requested_mode_ == kQJModeKeySync) sync_request_ = false;
  }
  // Out of service, or without a domain code (0, the default): no broadcast.
  if (!InService() || account_ == 0) {
    if (current_mode_ != kQJModeNone || connected_) StopBroadcast();
    requested_mode_ = current_mode_ = 0;
    // A domain in service but without a code still goes on to the alarms below; one out of service
    // clears its alarm and fault and frees the send buffer.
    if (!InService()) {
      SetRawState(false);
      SetFault(false);
      elements_.reset();
      return;
    }
  }
  if (connected_) {
    // The flag says that the connected state came from a connection event. Without it the state is
    // stale and is simply cleared.
    if (!by_callback_) {
      connected_ = false;
      ChildChanged(kQJConnected);
    } else if (share_ == nullptr || share_->Holder() != this || cnx_timer_ == 0 || current_ == 0) {
      StopBroadcast();
    } else if (TNodConnexion* cnx = share_->GetConnection();
               uptime >= cnx_timer_ || cnx == nullptr || cnx->Status() == kCnxClosed) {
      // The deadline has passed or the connection is gone, so the try is marked as failed before
      // the connection is given back.
      if (MutableUnit(current_).State == kQJUnitSending) MutableUnit(current_).Requested = kQJUnitFailed;
      ReleaseConnection();
    }
  }
  if (current_ != 0) {
    TQJUnit& unit = MutableUnit(current_);
    const uint8_t requested = unit.Requested;
    // Taken and cleared before the state is entered, because entering it may already leave the
    // request for the next pass.
    unit.Requested = kQJUnitNone;
    if (requested != kQJUnitNone && requested != unit.State) {
      EnterUnitState(unit, requested);
    } else {
      if (requested != kQJUnitNone) unit.Requested = requested;
      // A timer at 0 also fails the try. That is how a unit that StartUnit could not start,
      // because the connection was busy, uses the pass and comes up for a repeat.
      if ((unit.State == kQJUnitWaiting || unit.State == kQJUnitSending) &&
          (cnx_timer_ == 0 || uptime >= cnx_timer_))
        unit.Requested = kQJUnitFailed;
      else if (unit.Address == 0)
        NextUnit();
    }
  }
  if (current_ == 0 && account_ != 0) NoCurrentUnit();
  Alarms();
  bool fault = memory_error_;
  // A last status of 0 is no answer yet and 1 an accepted one, so a fault comes from refusals with
  // a higher number or from a body that did not fit.
  for (const TQJUnit& unit : units_) fault = fault || unit.LastStatus > 1;
  SetFault(fault);
}

std::string TNodRessPlexarDomain::GetStateText() {
  if (memory_error_) return GetText(kTextQJMemory);
  // shown_ keeps its unit after the broadcast has ended, so the last result stays readable; it is
  // 0 after a new table.
  if (shown_ < 1 || shown_ > kQJUnitCount) return GetText(kTextQJDisconnected);
  const TQJUnit& unit = Unit(shown_);
  // The four texts are indexed by the state minus kQJUnitWaiting, so they must stay in the order
  // of the states from waiting to failed.
  static constexpr uint32_t kStateTexts[] = {kTextQJWaiting, kTextQJSending, kTextQJLastOk,
                                             kTextQJLastFailed};
  if (unit.State < kQJUnitWaiting || unit.State > kQJUnitFailed) return GetText(kTextQJDisconnected);
  std::string text = GetText(kStateTexts[unit.State - kQJUnitWaiting]) + " ";
  text += unit.Name.empty() ? " [ID" + IntToStr(shown_) + "]" : unit.Name;
  text += " (" + GetText(kTextQJTries) + ":" + IntToStr(std::max<int>(1, unit.Tries));
  if (unit.State == kQJUnitOk && unit.LastSuccess != 0)
    text += ", " + FormatSecs(UtcToLocal(unit.LastSuccess), GetDefaultDateFormat());
  if (unit.State == kQJUnitFailed && unit.LastFailure != 0)
    text += ", " + FormatSecs(UtcToLocal(unit.LastFailure), GetDefaultDateFormat());
  return text + ")";
}

// ---- the receiving side

bool TNodRessPlexarDomain::AnswerRequest(TBuffer& body, const TZepCommand& birth, uint32_t remote,
                                         TBuffer& answer) {
  if (account_ == 0) return false;
  // Only a unit of the domain's table is answered, and only the reference's structures are applied.
  int sender = 0;
  for (int i = 1; i <= kQJUnitCount && sender == 0; ++i)
    if (Unit(i).Address != 0 && Unit(i).Address == remote) sender = i;
  if (sender == 0) return false;
  // Read once before the elements are handled, because a unit list in the same request may rewrite
  // the table.
  const bool from_reference = Unit(sender).Reference;
  TBuffer answers;
  TBuffer data;
  TZepCommand element;
  element.Data = &data;
  std::string birth_id = birth.ID;
  TUnitDescription description;
  ReadUnitDescription(birth.Data != nullptr ? birth.Data->View() : std::string_view(), description);
  while (body.ParseZepCmd(element)) {
    const std::string_view list = FieldView(element.Argument, 1, '|');
    // An element whose data is too large is skipped, but the request as a whole is still answered
    // as accepted.
    const bool fits = data.Size() <= kQJListMax;
    if ((element.Command == kZepQJSch || element.Command == kZepQJData) && fits) {
      // Three conditions for structures: the structure command, a sender marked as reference, and
      // an unlocked schema. Key data does not need them and may come from any unit in the table.
      const bool structures = element.Command == kZepQJSch && from_reference && !schema_locked_;
      if (list == "QJUTL") {
        if (structures) {
          // The reference stays the one the installer marked: a received list neither drops it nor
          // makes another unit the reference.
          const TQJUnit reference = Unit(sender);
          if (ImportUnits(element.Command, data.View(), false)) {
            int kept = 0;
            for (int i = 1; i <= kQJUnitCount; ++i) {
              // The flags from the list are overwritten: the unit at the sender's address is the
              // reference, and no other.
              MutableUnit(i).Reference = Unit(i).Address == remote;
              if (Unit(i).Address == remote) kept = i;
            }
            if (kept == 0) {
              int free = kQJUnitCount;
              // Walking down leaves the lowest empty place in the variable. If the table is full,
              // the last place is used, so the reference replaces the unit there.
              for (int i = kQJUnitCount; i >= 1; --i)
                if (Unit(i).Address == 0) free = i;
              MutableUnit(free) = reference;
              RebuildUnitSet();
            }
          }
        }
      } else if (list == "QJEKey") {
        if (element.Command == kZepQJData || structures) ImportKeys(element.Command, data);
      } else if (structures && share_gcez_) {
        if (list == "QJGroups" && GroupFolder() != nullptr) ImportAttribItems(*GroupFolder(), data);
        if (list == "QJZones" && ZoneFolder() != nullptr)
          ImportZones(QJZoneContext(*this), *ZoneFolder(), data);
        if (list == "QJClass" && ClassFolder() != nullptr) ImportAttribItems(*ClassFolder(), data);
        if (list == "QJEquips" && EquipmentFolder() != nullptr) ImportAttribItems(*EquipmentFolder(), data);
      }
    } else if (element.Command == kZepQJDSyn && list == "QJEKey") {
      TBuffer keys;
      if (TNodEKeyFolder* box = KeyBoxNode(); box != nullptr && share_ekey_)
        box->ExportAllZoneStates(QJZoneContext(*this), &keys);
      TZepCommand reply;
      reply.ID = element.ID;
      reply.Command = kZepQJDSyn;
      reply.Argument = "QJEKey|";
      reply.Encoding = kZepDataBase64;
      reply.Data = &keys;
      answers.AppendZepCmd(reply);
    }
  }
  // The sender may have been replaced by a unit list it sent: look it up again.
  for (int i = 1; i <= kQJUnitCount; ++i) {
    TQJUnit& unit = MutableUnit(i);
    if (unit.Address == 0 || unit.Address != remote) continue;
    std::string software = QJSoftwareText(description);
    if (description.SoftName || description.SoftVersion || description.SoftDate) unit.Software = software;
    if (description.Identity) unit.Name = CutText(*description.Identity, kQJUnitTextMax);
    // A request without a promised next call sets 0, which also ends an earlier deadline.
    unit.CallDeadline = description.NextCall.value_or(0);
    unit.LastReception = NowUtc();
    unit.Receptions = QJCapCount(unit.Receptions);
    unit.Display = kQJDisplayOk;
    // Hearing from the unit is enough to end its alarms, even if this unit's own calls to it had
    // failed.
    unit.SilenceFlagged = unit.FailureFlagged = false;
    unit.Failed = false;
  }
  TBuffer own;
  AppendUnitDescription(own, QJOwnDescription(ref_utl_, 0, false));
  TZepCommand reply;
  reply.ID = birth_id;
  reply.Command = kZepZID;
  reply.Status = "1|";
  reply.Encoding = kZepDataBase64;
  reply.Data = &own;
  // The acceptance with status 1 goes out before the key states, because the asking unit ignores
  // key elements until it has read it.
  return answer.AppendZepCmd(reply) && answer.Append(answers.Data(), answers.Size());
}
