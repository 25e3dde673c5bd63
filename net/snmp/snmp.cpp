/*
 * Runs SNMP v1 and v2c over a message connection, in one of two roles that the connection kind
 * decides. As manager, ticks drive a state machine with one request outstanding: pick a due site,
 * send for one pending point, wait for the answer, retry or move on. As agent, received requests
 * are answered from a list of objects built for that request out of the site's points and the
 * system group. Both roles share the watched site pointer and the encoding buffer, which is filled
 * by an encode call and emptied by the send that follows.
 */
#include "net/snmp/snmp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "net/snmp/snmp_sites.h"
#include "net/snmp/snmp_texts.h"
#include "nodes/properties.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/local_points.h"
#include "resources/registry.h"

namespace {

TProtocolRegistration SnmpRegistration{MessagerieClassOf<TMessagerieSNMP>()};

// The system group (RFC 3418) that every manager reads first; sysServices 72: end-to-end and application
// services.
constexpr const char* kOidSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kOidSysObjectId = "1.3.6.1.2.1.1.2.0";
constexpr const char* kOidSysContact = "1.3.6.1.2.1.1.4.0";
constexpr const char* kOidSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kOidSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char* kOidSysServices = "1.3.6.1.2.1.1.7.0";
constexpr int32_t kSysServices = 72;

// The time since the start in hundredths of a second (TimeTicks).
uint32_t UptimeTicks() {
  // The sum is unsigned 32-bit arithmetic and wraps at 2^32 hundredths, after about 497 days. With
  // an uptime of 12 and a clock of 340 ms the result is 1234.
  return static_cast<uint32_t>(GetUptime()) * 100u + GetClockMs() / 10u;
}

// One object the agent answers: a point of its site, or an object of the system group (no point).
struct TAgentObject {
  // The same identifier is held twice: the arcs give the numeric order for sorting and GetNext,
  // the text serves the exact match of a Get and is sent back in the answer.
  std::vector<uint32_t> Arcs;
  std::string Oid;
  // Not owned. The list lives only while one request is handled, so the pointer is not kept beyond
  // it.
  TNodRessImportExport_* Point = nullptr;
  uint8_t Tag = 0;
  // Sent as it stands for a system object; for a point it stays empty and the value is read when
  // the binding is built.
  std::string Content;
};

// The first object after the identifier in the ordered list; nil past the last.
const TAgentObject* NextObject(const std::vector<TAgentObject>& objects, const std::vector<uint32_t>& arcs) {
  // The search needs the list sorted by CompareOid. It finds a strictly greater identifier: asked
  // for 1.3.6.1.2.1.1.1 it can give 1.3.6.1.2.1.1.1.0, and asked for that one it gives a later
  // one, never the same, so a manager's walk moves forward.
  auto it = std::upper_bound(
      objects.begin(), objects.end(), arcs,
      [](const std::vector<uint32_t>& a, const TAgentObject& o) { return CompareOid(a, o.Arcs) < 0; });
  return it == objects.end() ? nullptr : &*it;
}

// Calls fn on every import/export point of the subtree in pre-order.
template <class F>
void WalkPoints(TNod& top, F&& fn) {
  // The top node itself is not passed to fn. The next sibling is read after fn and the recursion
  // return, so fn must not remove the node it is given.
  for (TNod* c = top.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodRessImportExport_)) fn(*static_cast<TNodRessImportExport_*>(c));
    WalkPoints(*c, fn);
  }
}

// Null when the point has no address property or one of another protocol's type, so a caller tests
// the result unless an earlier step has already done so.
TNodPropIEAddressSnmp* AddressOf(TNodRessImportExport_& point) {
  return dynamic_cast<TNodPropIEAddressSnmp*>(point.AddressProp());
}

bool IsIntegerTag(uint8_t tag) {
  return tag == kBerInteger || tag == kBerCounter32 || tag == kBerGauge32 || tag == kBerTimeTicks ||
         tag == kBerUInteger32;
}

// An integer binding's text into a point: within the signed 32-bit range as an integer, beyond it (an
// unsigned Counter32, Gauge32, TimeTicks or UInteger32 of 2^31 or more) as a number, which a real point
// keeps whole and an integer point limits to its range.
void ImportIntegerText(TNodRessImportExport_& point, std::string_view text, uint16_t number) {
  // Read as 64 bits first, because 4294967295 would not fit the signed integer import; it takes
  // the ImportDouble branch, while 2147483647 still goes in as an integer.
  const int64_t n = StrToInt64(text);
  if (n >= INT32_MIN && n <= INT32_MAX)
    point.ImportBLOB(static_cast<int32_t>(n), number);
  else
    point.ImportDouble(static_cast<double>(n), number);
}

// The tag a point's kind travels under; 0 for a table (no value of its own).
uint8_t ValueTagOfKind(uint8_t kind) {
  // Used for writing, for checking the tag of an answer and for the agent's list, so a point is
  // read and written under one and the same tag.
  return kind == kSnmpKindUInteger32 ? static_cast<uint8_t>(kBerUInteger32) : SnmpTagOfKind(kind);
}

// Seven date octets (year high, year low, month, day, hour, minute, second) as "YYYY-MM-DD hh:mm:ss".
std::string DateOctetsText(std::string_view v) {
  // Shorter content gives an empty text; octets after the seventh are ignored. The octets 7, 232,
  // 2, 29, 13, 5, 9 give the year 7 * 256 + 232 = 2024 and so "2024-02-29 13:05:09". The cast to
  // uint8_t keeps 232 from being read as a negative char.
  if (v.size() < 7) return std::string();
  auto b = [&](size_t i) { return static_cast<uint8_t>(v[i]); };
  return IntToStrPad(b(0) * 256 + b(1), 4) + "-" + TwoDigits(b(2)) + "-" + TwoDigits(b(3)) + " " +
         TwoDigits(b(4)) + ":" + TwoDigits(b(5)) + ":" + TwoDigits(b(6));
}

// The content of an integer tag for a value: signed 32 bits for INTEGER, unsigned 32 bits for the others.
std::string IntegerContent(uint8_t tag, double value) {
  // NaN passes both range comparisons as false and has no defined conversion to an integer, so it
  // becomes 0, as do the infinities.
  if (!std::isfinite(value)) value = 0;
  double lo = tag == kBerInteger ? -2147483648.0 : 0.0;
  double hi = tag == kBerInteger ? 2147483647.0 : 4294967295.0;
  // Limiting comes before rounding, and as the limits are whole numbers the rounded value stays
  // within them. For a Gauge32, -5 gives 0 and 70000.6 gives 70001.
  value = std::round(value < lo ? lo : (value > hi ? hi : value));
  return BerIntegerContent(static_cast<int64_t>(value));
}

// The four numbers of a dotted IPv4 text as four bytes (0.0.0.0 for a text that is not one).
std::string IpContent(std::string_view text) {
  std::string out;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.', pos);
    std::string_view part =
        text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    int32_t n = StrToIntClamped(part, 0, 255);
    out.push_back(static_cast<char>(n));
    if (dot == std::string_view::npos) {
      out.resize(4, '\0');
      // No further dot: the text is complete only if this was the fourth part. "10.0.1" ends at i
      // = 2 and gives four zero bytes.
      return i == 3 ? out : std::string(4, '\0');
    }
    pos = dot + 1;
  }
  return out;
}

// A point's value under the tag of its kind, as the agent answers it and a SetRequest writes it.
bool PointValue(TNodRessImportExport_& point, uint8_t tag, std::string& content) {
  // The export number filled in by the getters is dropped here; SendRequest keeps the one it needs
  // from ExportNo. The result is false only for tag 0, and a Null tag succeeds with empty content.
  uint16_t number = 0;
  const bool digital = point.IsOfClass(ClassTNodRessIEDigital);
  content.clear();
  if (tag == 0) return false;
  if (IsIntegerTag(tag)) {
    double value = 0;
    // A digital point has no number to export, so its state is sent as 1 or 0 under an integer
    // tag.
    if (digital) {
      bool b = false;
      point.GetExportBoolean(b, number);
      value = b ? 1 : 0;
    } else {
      point.GetExportDouble(value, number);
    }
    content = IntegerContent(tag, value);
    return true;
  }
  if (tag == kBerNull) return true;
  std::string text;
  point.GetExportString(text, kBerTextMax, number);
  // Whatever text a digital point exports is reduced to a single digit, so that the other side
  // does not depend on its wording.
  if (digital) text = std::string(1, BoolToDigit(StrToBool(text)));
  content = tag == kBerIpAddress ? IpContent(text) : text;
  return true;
}

// The binding of an object as the agent answers it.
TSnmpBinding ObjectBinding(const TAgentObject& object) {
  TSnmpBinding out{object.Oid, object.Tag, object.Content};
  // The point is read here, at answering time, and only for the objects that are really sent.
  if (object.Point != nullptr) PointValue(*object.Point, object.Tag, out.Content);
  return out;
}

// The objects of the agent in identifier order: the system group, then the points of the site with an
// identifier (a point with the identifier of a system object answers in its place).
std::vector<TAgentObject> AgentObjects(TNodRessIESiteSnmp& site) {
  std::vector<TAgentObject> objects;
  WalkPoints(site, [&](TNodRessImportExport_& p) {
    TNodPropIEAddressSnmp* a = AddressOf(p);
    if (a == nullptr) return;
    TAgentObject o;
    o.Point = &p;
    o.Tag = ValueTagOfKind(a->Kind());
    // A table has tag 0 and is left out, as is a point whose identifier does not parse. Arcs and
    // Oid are both filled within this condition, so a listed point has the two forms.
    if (o.Tag != 0 && ParseOid(a->Oid(), o.Arcs) && NormalizeOid(a->Oid(), o.Oid))
      objects.push_back(std::move(o));
  });
  std::string object_id;
  OidTextToBytes(kSnmpEnterpriseOid, object_id);
  const struct {
    const char* Oid;
    uint8_t Tag;
    std::string Content;
  } system[] = {
      {kOidSysDescr, kBerOctetString, CutText(GetProductVersion(), kBerTextMax)},
      {kOidSysObjectId, kBerOid, object_id},
      {kSnmpOidSysUpTime, kBerTimeTicks, BerUnsignedContent(UptimeTicks())},
      {kOidSysContact, kBerOctetString, ""},
      {kOidSysName, kBerOctetString, CutText(SiteSettings().Identity, kBerTextMax)},
      {kOidSysLocation, kBerOctetString, CutText(SiteSettings().Label, kBerTextMax)},
      {kOidSysServices, kBerInteger, BerIntegerContent(kSysServices)},
  };
  for (const auto& e : system) {
    TAgentObject o;
    ParseOid(e.Oid, o.Arcs);
    o.Oid = e.Oid;
    o.Tag = e.Tag;
    o.Content = e.Content;
    objects.push_back(std::move(o));
  }
  // Points first among equals, so that the first of each identifier is the one kept.
  std::stable_sort(objects.begin(), objects.end(), [](const TAgentObject& a, const TAgentObject& b) {
    return CompareOid(a.Arcs, b.Arcs) < 0;
  });
  // unique removes only neighbours, so it relies on the sort just above. Of two points with one
  // identifier, the first met in the walk of the site answers.
  objects.erase(std::unique(objects.begin(), objects.end(),
                            [](const TAgentObject& a, const TAgentObject& b) { return a.Arcs == b.Arcs; }),
                objects.end());
  return objects;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The messagerie

void TMessagerieSNMP::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo("SNMP", kProtocolSnmp, &SocketClassOf<TSocketSNMP>, out);
}

void TMessagerieSNMP::InitConnexion(TNodConnexion* cnx) {
  if (cnx == nullptr) return;
  // BuildConfigPage writes the rows of these two flags by the same ids, so a change of id has to
  // be made in both places.
  cnx->DeclareProperty(kSnmpCnxAutoCreate, ClassTNodPropBoolean, kNodDeclared, kTextSnmpAutoCreate);
  cnx->DeclareProperty(kSnmpCnxStruct, ClassTNodPropBoolean, kNodDeclared, kTextSnmpStruct);
}

void TMessagerieSNMP::BuildConfigPage(TNodConnexion* cnx) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return;
  // A connection switched on by a post that gives no AutoStart of its own starts by itself; an AutoStart
  // posted, and the page read again later, keep what is stored.
  if (cnx->Value() && page->Posted(cnx) && !page->Posted(cnx->ChildById(kCnxAutoStart)))
    cnx->SetAutoStart(true);
  // The AutoStart rule above holds for connections of every kind; only the two server kinds get
  // the rows below.
  const uint8_t kind = cnx->StoredRecord().Kind();
  if (kind != kCnxKindMultiServer && kind != kCnxKindMonoServer) return;
  // The page is shared with the caller, so its current node is put back once the rows are written.
  TNod* saved = page->CurrentNode;
  page->CurrentNode = cnx;
  page->WriteChildRowById(kTextSnmpWaitDelay, kCnxWaitDelay);
  page->WriteChildRowById(kTextSnmpAutoCreateLabel, kSnmpCnxAutoCreate);
  page->WriteChildRowById(kTextSnmpStructLabel, kSnmpCnxStruct);
  page->CurrentNode = saved;
}

bool TMessagerieSNMP::HandlePost(TNodConnexion* cnx, int field) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (cnx == nullptr || page == nullptr) return false;
  if (field == kSnmpPostLogOn) {
    std::string text;
    // The log setting changes only when the posted control is found. The method returns false on
    // every path, also after it has handled a field.
    if (page->FindPostedControl(page->PostedPageCode, field, text, 255)) cnx->SetLogOn(text);
  } else if (field == kSnmpPostEventsSeen) {
    UserServices.MarkAllEventsSeen();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// The session

TSocketSNMP::TSocketSNMP(const TConnectionRecord& record) : TSocketMono(record) {}

// Unsubscribes from both nodes; otherwise they would go on calling a listener bound to a destroyed
// session.
TSocketSNMP::~TSocketSNMP() {
  SetSite(nullptr);
  SetVariable(nullptr);
}

// Decides the role everywhere: whether Start takes a site at once, whether Tick polls, and whether
// a received message is treated as a request or as an answer.
bool TSocketSNMP::IsServer() const {
  const uint8_t kind = Record().Kind();
  return kind == kCnxKindMultiServer || kind == kCnxKindMonoServer || kind == kCnxKindServerAgent;
}

void TSocketSNMP::SetSite(TNodRessIESiteSnmp* site) {
  // Setting the same site again must not subscribe a second time. The listener is not stored but
  // rebuilt from the same method and object for the unsubscription.
  if (site == site_) return;
  auto listener = TNodListener::Bind<&TSocketSNMP::OnSiteEvent>(this);
  if (site_ != nullptr) site_->Unsubscribe(listener);
  site_ = site;
  if (site_ != nullptr) site_->Subscribe(listener);
}

// The variable is the point last asked for. Null also has a meaning for Idle: begin at the first
// child of the site.
void TSocketSNMP::SetVariable(TNod* variable) {
  if (variable == variable_) return;
  auto listener = TNodListener::Bind<&TSocketSNMP::OnVariableEvent>(this);
  if (variable_ != nullptr) variable_->Unsubscribe(listener);
  variable_ = variable;
  if (variable_ != nullptr) variable_->Subscribe(listener);
}

void TSocketSNMP::OnSiteEvent(TNod* node, int kind) {
  if (kind == kNodListenerGone && node == site_) {
    // The pointer is cleared directly, not through SetSite, which would call Unsubscribe on the
    // node that is going away. The state returns to idle because no answer can be matched without
    // a site.
    site_ = nullptr;
    if (state_ != kSnmpIdle) state_ = kSnmpIdle;
  }
}

void TSocketSNMP::OnVariableEvent(TNod* node, int kind) {
  // A wait in progress is left running: the answer is then accepted without a point to store it
  // in, or the deadline passes and the retry finds no point and goes to the next site.
  if (kind == kNodListenerGone && node == variable_) variable_ = nullptr;
}

void TSocketSNMP::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      started_ = true;
      state_ = kSnmpIdle;
      attempts_ = 0;
      site_cursor_ = 0;
      // An agent holds its site from the start; a manager chooses one at its first idle tick.
      if (IsServer()) SetSite(AgentSite());
      break;
    case kTeleEventStop:
      started_ = false;
      SetSite(nullptr);
      SetVariable(nullptr);
      break;
    case kTeleEventTick:
      if (started_) Tick();
      break;
    default:
      break;
  }
}

void TSocketSNMP::Close(uint8_t reason) {
  // The site has to be marked before SetSite drops the pointer to it.
  if (site_ != nullptr) MarkDisconnected(*site_);
  SetSite(nullptr);
  SetVariable(nullptr);
  TSocketMono::Close(reason);
}

void TSocketSNMP::Tick() {
  // A server answers requests as they come; it polls nobody.
  if (IsServer()) return;
  switch (state_) {
    case kSnmpIdle:
      Idle();
      break;
    case kSnmpRetry: {
      // Set before the send, since a successful SendRequest replaces it with a waiting state.
      // After a failed one the next tick goes on from Idle.
      state_ = kSnmpIdle;
      auto* point = dynamic_cast<TNodRessImportExport_*>(variable_);
      if (site_ != nullptr && point != nullptr) {
        if (!SendRequest(*point)) state_ = kSnmpIdle;
      } else {
        attempts_ = 0;
        NextSite();
      }
      break;
    }
    case kSnmpWaitGet:
    case kSnmpWaitGetNext:
    case kSnmpWaitSet: {
      // The comparison is strict: a request sent at uptime 100 with a deadline of 100 +
      // kSnmpAnswerSeconds fails only once the uptime is past that sum, so the agent gets at least
      // the full delay.
      if (GetUptime() <= deadline_) break;
      Log(kTraceError, "## Error Time Out");
      ++attempts_;
      auto* point = dynamic_cast<TNodRessImportExport_*>(variable_);
      // SendRequest sends only for a pending import or export, so the work is requested again
      // before the retry, and it also stays requested if the attempts run out.
      if (point != nullptr) {
        if (state_ == kSnmpWaitSet)
          point->RequestExport();
        else
          point->RequestImport();
      }
      // Timeouts are counted in a row, as an accepted answer sets the count to 0. At the limit the
      // site is marked disconnected and its remaining points are left, so that a silent agent does
      // not hold up the other sites.
      if (attempts_ < kSnmpAttempts) {
        state_ = kSnmpRetry;
      } else {
        state_ = kSnmpIdle;
        attempts_ = 0;
        if (site_ != nullptr) MarkDisconnected(*site_);
        SetVariable(nullptr);
        NextSite();
      }
      break;
    }
    default:
      state_ = kSnmpIdle;
      break;
  }
}

void TSocketSNMP::Idle() {
  if (site_ == nullptr) {
    NextSite();
    return;
  }
  if (site_->IsTrapSite()) {
    // At most one event is sent per visit, then the turn passes to the next site. A trap has no
    // answer, so the state stays idle.
    if (static_cast<TNodRessIESiteTrapSnmp*>(site_)->EventReady() && SendTrap()) site_->MarkExchangeDone();
    NextSite();
    return;
  }
  // The scan resumes after the point asked last. During a table walk it resumes at that same
  // point, so that the next GetNext step is sent before its siblings are served. Only direct
  // children of the site are polled.
  TNod* start =
      variable_ == nullptr ? site_->FirstChild() : (walk_continues_ ? variable_ : variable_->NextSibling());
  walk_continues_ = false;
  for (TNod* c = start; c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodRessImportExport_)) continue;
    auto& point = *static_cast<TNodRessImportExport_*>(c);
    uint16_t number = 0;
    if (!point.InService() || !(point.GetPendingImport(number) || point.HasPendingExport())) continue;
    // Set before the send, because the answer, the retry and the timeout all find their point
    // through variable_. If the send fails, the loop goes on to the next point.
    SetVariable(c);
    if (SendRequest(point)) return;
  }
  SetVariable(nullptr);
  NextSite();
}

void TSocketSNMP::NextSite() {
  SetSite(nullptr);
  SetVariable(nullptr);
  while (true) {
    TNod* node = FindLinkedNodeAt(ClassTNodRessIESiteSnmp, site_cursor_);
    if (node == nullptr) {
      // The end of the list stops the search with no site chosen, and the next idle tick starts
      // again from the first. Without the return the loop would spin while no site is due.
      site_cursor_ = 0;
      return;
    }
    // Advanced before the test, so the next call begins after this site whether or not it was
    // chosen.
    ++site_cursor_;
    auto* site = static_cast<TNodRessIESiteSnmp*>(node);
    if (site->PollDue() && site->InService()) {
      // Cleared on selection, so the site is not taken again until its next poll falls due.
      site->ClearPollDue();
      SetSite(site);
      return;
    }
  }
}

bool TSocketSNMP::SendMessage(const TSnmpMessage& message) {
  return EncodeSnmpMessage(message, message_) && SendEncoded();
}

// Sends what an encode call has just left in message_. It is separate from SendMessage so that the
// agent can tell an answer that does not encode from a send that fails.
bool TSocketSNMP::SendEncoded() {
  if (GetMessagerie() == nullptr) return false;
  TBuffer out(static_cast<uint32_t>(message_.size()), 512);
  out.AppendStr(message_);
  message_.clear();
  return GetMessagerie()->Send(out) == kResultOk;
}

// Sends one request with one binding, a pending import before a pending export. False means that
// nothing is awaited and the caller may try another point.
bool TSocketSNMP::SendRequest(TNodRessImportExport_& point) {
  TNodPropIEAddressSnmp* address = AddressOf(point);
  if (address == nullptr || site_ == nullptr) return false;
  TSnmpMessage m;
  m.Version = site_->Version() == 0 ? kSnmpVersion1 : kSnmpVersion2c;
  // Identifiers run from 1 to 0x7FFFFFFF and then from 1 again, which keeps them positive in a
  // signed 32-bit integer. A new one for each send, retries included, lets HandleAnswer ignore a
  // late answer to an earlier attempt.
  request_id_ = request_id_ >= 0x7FFFFFFF ? 1 : request_id_ + 1;
  m.RequestId = request_id_;
  TSnmpBinding b;
  uint16_t number = 0;
  uint8_t next_state = kSnmpIdle;
  const uint8_t tag = ValueTagOfKind(address->Kind());
  if (point.GetPendingImport(number)) {
    // Kept until the answer comes, which is then imported under this number.
    import_number_ = number;
    const bool walk = address->Kind() == kSnmpKindTable;
    m.Pdu = walk ? kSnmpGetNextRequest : kSnmpGetRequest;
    m.Community = site_->CommunityR();
    // A walk starts from the table's own identifier and goes on from the last row received, held
    // in NextOid.
    b.Oid = walk && !address->NextOid().empty() ? address->NextOid() : address->Oid();
    next_state = walk ? kSnmpWaitGetNext : kSnmpWaitGet;
  } else if (point.HasPendingExport() && tag != 0) {
    // Noted at sending, so that ExportDone confirms the export that was sent.
    export_number_ = point.ExportNo();
    m.Pdu = kSnmpSetRequest;
    m.Community = site_->CommunityW();
    b.Oid = address->Oid();
    b.Tag = tag;
    PointValue(point, tag, b.Content);
    next_state = kSnmpWaitSet;
  } else {
    return false;
  }
  m.Bindings.push_back(std::move(b));
  if (!SendMessage(m)) {
    // An identifier that does not parse (or a refused send): the point stays pending and shows it.
    Log(kTraceError, "## Error OID " + CutText(address->Oid(), 64));
    if (next_state == kSnmpWaitSet)
      point.RequestExport();
    else
      point.RequestImport();
    return false;
  }
  // The wait begins only after a successful send; a failed one leaves the state as it was.
  state_ = next_state;
  deadline_ = GetUptime() + kSnmpAnswerSeconds;
  return true;
}

// Requires site_ to be a trap site, which Idle checks before the call, as the cast does not.
bool TSocketSNMP::SendTrap() {
  auto* trap = static_cast<TNodRessIESiteTrapSnmp*>(site_);
  TNod* resource = trap->TakeEvent();
  const uint32_t position = trap->PositionOf(resource);
  // The position selects both the notification identifier and the identifier of the value; 0 means
  // the site has none for this resource, and nothing is sent.
  if (resource == nullptr || position == 0) return false;
  TSnmpMessage m;
  // The SNMPv2 trap PDU exists only in SNMPv2 messages.
  m.Version = kSnmpVersion2c;
  m.Community = site_->CommunityR();
  m.Pdu = kSnmpTrapV2;
  request_id_ = request_id_ >= 0x7FFFFFFF ? 1 : request_id_ + 1;
  m.RequestId = request_id_;
  // snmpTrapOID.0 names the notification; the resource's object follows under its own identifier.
  if (!MakeSnmpV2TrapBindings(UptimeTicks(), trap->NotificationOid(position), m.Bindings)) return false;
  // Starts as an empty octet string, which is what is sent if none of the branches below applies.
  TSnmpBinding value{trap->TrapOid(position), kBerOctetString, ""};
  TZODValue v;
  if (resource->IsOfClass(ClassTNodRessBasicDigital_)) {
    value.Tag = kBerInteger;
    resource->GetChildValue(kBasicDigOutput, v);
    value.Content = BerIntegerContent(ValueAsBool(v) ? 1 : 0);
  } else if (resource->IsOfClass(ClassTNodRessBasicAnalog_)) {
    value.Tag = kBerInteger;
    resource->GetChildValue(kBasicAnaOutput, v);
    // The analog value is sent as a whole number: 21.5 becomes 22.
    value.Content = IntegerContent(kBerInteger, ValueAsDouble(v));
  } else if (resource->IsOfClass(ClassTNodRessBasicString_)) {
    resource->GetChildValue(kBasicStrOutput, v);
    value.Content = CutText(ValueAsStr(v), kBerTextMax);
  } else if (auto* ress = dynamic_cast<TNodRess*>(resource)) {
    value.Content = CutText(ress->GetStatusText(), kBerTextMax);
  }
  m.Bindings.push_back(std::move(value));
  return SendMessage(m);
}

uint8_t TSocketSNMP::Receive(TBuffer& buffer) {
  TSnmpMessage m;
  const bool ok = DecodeSnmpMessage(buffer.View(), m);
  buffer.Reset();
  // An unreadable message or another version is dropped without an answer, and the result is still
  // kResultOk.
  if (!ok || (m.Version != kSnmpVersion1 && m.Version != kSnmpVersion2c)) return kResultOk;
  if (IsServer())
    HandleRequest(m);
  else
    HandleAnswer(m);
  return kResultOk;
}

// ---- manager side

void TSocketSNMP::HandleAnswer(const TSnmpMessage& m) {
  // A message that fails these tests is ignored and the state stays as it is, so the deadline of
  // the real request keeps running.
  if (m.Pdu != kSnmpGetResponse || m.RequestId != request_id_ || site_ == nullptr) return;
  if (state_ != kSnmpWaitGet && state_ != kSnmpWaitGetNext && state_ != kSnmpWaitSet) return;
  if (m.Community.empty() || (m.Community != site_->CommunityR() && m.Community != site_->CommunityW()))
    return;
  auto* point = dynamic_cast<TNodRessImportExport_*>(variable_);
  if (point != nullptr) {
    if (state_ == kSnmpWaitSet) {
      if (m.ErrorStatus == kSnmpNoError) {
        point->ExportDone(export_number_);
      } else {
        // The refused export is requested again. As the state becomes idle, it waits for a later
        // visit of the site instead of being repeated at once.
        point->RequestExport();
      }
    } else if (m.ErrorStatus == kSnmpNoError && !m.Bindings.empty()) {
      HandleBinding(*point, m.Bindings.front());
    } else if (state_ == kSnmpWaitGetNext) {
      // The agent refused the step (the end of its MIB in SNMPv1): the walk is over.
      if (TNodPropIEAddressSnmp* address = AddressOf(*point)) address->SetNextOid("");
      // Closes the import without a new value; with NextOid empty, the next walk begins at the top
      // of the table.
      point->ImportReceived(import_number_);
    }
  }
  // An answer with an error status counts too: it shows that the site is reachable.
  site_->MarkExchangeDone();
  state_ = kSnmpIdle;
  attempts_ = 0;
}

void TSocketSNMP::HandleBinding(TNodRessImportExport_& point, const TSnmpBinding& b) {
  TNodPropIEAddressSnmp* address = AddressOf(point);
  if (address == nullptr) return;
  std::string own;
  // The point's identifier may be written in another form than the decoded one, so it is
  // normalised before the two texts are compared.
  NormalizeOid(address->Oid(), own);
  if (state_ == kSnmpWaitGetNext && address->Kind() == kSnmpKindTable) {
    HandleTableRow(point, b);
    return;
  }
  address->SetNextOid("");
  if (b.Oid != own || !point.Imports()) return;
  const uint8_t want = ValueTagOfKind(address->Kind());
  // The tag must match the point's kind exactly: a Gauge32 answered for an INTEGER point is not
  // imported, nor is an SNMPv2 exception such as noSuchObject.
  if (b.Tag != want) return;
  const std::string v = b.Text();
  if (IsIntegerTag(b.Tag)) {
    ImportIntegerText(point, v, import_number_);
  } else if (b.Tag == kBerBitString) {
    point.ImportBoolean(StrToBool(v), import_number_);
  } else if (b.Tag == kBerOctetString && address->TextConvention() == kSnmpConventionDateTime) {
    // The date is made from the raw octets, not from the text form used by the other branches.
    point.ImportString(DateOctetsText(b.Content), import_number_);
  } else if (b.Tag == kBerOctetString || b.Tag == kBerIpAddress) {
    point.ImportString(v, import_number_);
  }
}

// Takes one step of a table walk: it checks that the row lies inside the table and further on,
// stores it in a child point, and notes where the next step starts. HandleBinding has already
// checked the address.
void TSocketSNMP::HandleTableRow(TNodRessImportExport_& point, const TSnmpBinding& b) {
  TNodPropIEAddressSnmp* address = AddressOf(point);
  std::vector<uint32_t> table, row, last;
  ParseOid(address->Oid(), table);
  const bool parsed = ParseOid(b.Oid, row);
  // Compared arc by arc, not as text: for the table 1.3.6.1.2.1.2.2 the row 1.3.6.1.2.1.2.2.1.1.1
  // is inside, whereas 1.3.6.1.2.1.2.20.1 is not, although its text begins alike.
  bool inside = parsed && row.size() > table.size() && std::equal(table.begin(), table.end(), row.begin());
  // The walk must move forward: an agent answering the same or an earlier identifier ends it.
  if (inside && !address->NextOid().empty() && ParseOid(address->NextOid(), last) &&
      CompareOid(row, last) <= 0)
    inside = false;
  // The three SNMPv2 exceptions have consecutive tags, so one range test covers them; they carry
  // no value and end the walk.
  if (b.Tag >= kSnmpNoSuchObject && b.Tag <= kSnmpEndOfMibView) inside = false;
  if (!inside) {
    address->SetNextOid("");
    // The table's import is reported as received only here, at the end of the walk, not after each
    // row.
    point.ImportReceived(import_number_);
    return;
  }
  TNodRessImportExport_* found = nullptr;
  int rows = 0;
  for (TNod* c = point.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (!c->IsOfClass(ClassTNodRessImportExport_)) continue;
    ++rows;
    auto* p = static_cast<TNodRessImportExport_*>(c);
    std::string oid;
    if (TNodPropIEAddressSnmp* a = AddressOf(*p);
        a != nullptr && NormalizeOid(a->Oid(), oid) && oid == b.Oid) {
      found = p;
      break;
    }
  }
  const std::string v = b.Text();
  // The limit applies to new children only; a row that already has its point is still updated.
  // Beyond the limit, or for a tag without a class below, the row is passed over and the walk goes
  // on.
  if (found == nullptr && rows < kSnmpTableRowMax) {
    const TNodClass* cls = nullptr;
    if (b.Tag == kBerInteger || b.Tag == kBerCounter32 || b.Tag == kBerUInteger32)
      cls = &ClassTNodRessIEInteger;
    else if (b.Tag == kBerOctetString || b.Tag == kBerIpAddress)
      cls = &ClassTNodRessIEString;
    if (cls != nullptr) {
      found = dynamic_cast<TNodRessImportExport_*>(
          point.FindOrCreateChild(cls, point.MakeNumberedName("child"), true));
      if (found != nullptr) {
        if (TNodPropIEAddressSnmp* a = AddressOf(*found)) {
          // With its identifier set, the new child is found by the search above on the next walk
          // instead of being created again.
          a->SetAddressText(b.Oid);
          a->SetKind(SnmpKindOfTag(b.Tag));
        }
      }
    }
  }
  if (found != nullptr) {
    // The row is imported under its own number; import_number_ belongs to the table's walk.
    uint16_t number = found->ImportNo();
    found->GetPendingImport(number);
    if (found->IsOfClass(ClassTNodRessIEDigital))
      found->ImportBoolean(StrToBool(v), number);
    else if (found->IsOfClass(ClassTNodRessIEString))
      found->ImportString(v, number);
    else
      ImportIntegerText(*found, v, number);
  }
  address->SetNextOid(b.Oid);
  // Makes the next Idle come back to this table instead of its next sibling.
  walk_continues_ = true;
}

// ---- agent side

TNodRessIESiteSnmp* TSocketSNMP::AgentSite() {
  // Linked sites come first, in link order; only if none of them answers requests are the direct
  // children of the registry searched. Trap sites are passed over in both, as they only send.
  for (int i = 0;; ++i) {
    TNod* node = FindLinkedNodeAt(ClassTNodRessIESiteSnmp, i);
    if (node == nullptr) break;
    if (!static_cast<TNodRessIESiteSnmp*>(node)->IsTrapSite()) return static_cast<TNodRessIESiteSnmp*>(node);
  }
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  for (TNod* c = registry->FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessIESiteSnmp) && !static_cast<TNodRessIESiteSnmp*>(c)->IsTrapSite())
      return static_cast<TNodRessIESiteSnmp*>(c);
  return nullptr;
}

void TSocketSNMP::HandleRequest(const TSnmpMessage& m) {
  // Covers a site that was missing at the start or has gone since.
  if (site_ == nullptr) SetSite(AgentSite());
  TNodRessIESiteSnmp* site = site_;
  if (site == nullptr || m.Community.empty()) return;
  const bool read = m.Community == site->CommunityR();
  const bool write = m.Community == site->CommunityW();
  const bool v1 = m.Version == kSnmpVersion1;
  TSnmpMessage answer;
  answer.Version = m.Version;
  answer.Community = m.Community;
  answer.Pdu = kSnmpGetResponse;
  answer.RequestId = m.RequestId;
  const bool served =
      m.Pdu == kSnmpGetRequest || m.Pdu == kSnmpGetNextRequest || (m.Pdu == kSnmpGetBulkRequest && !v1);
  // Sent only to a manager whose community would have got an answer; with an unknown community the
  // request stays unanswered, as in the branches below.
  if (m.TooManyBindings && ((served && read) || (m.Pdu == kSnmpSetRequest && (read || write)))) {
    // More bindings than an answer may hold: the request is refused whole, as too big.
    AnswerTooBig(m, *site);
    return;
  }
  if (m.Pdu == kSnmpSetRequest) {
    // Read-only agent: the standard refusal to a manager that knows a community of the site.
    if (!read && !write) return;
    answer.ErrorStatus = v1 ? kSnmpNoSuchName : kSnmpNotWritable;
    // The index counts from 1 and points at the first binding, or is 0 when the request has none.
    answer.ErrorIndex = m.Bindings.empty() ? 0 : 1;
    answer.Bindings = m.Bindings;
  } else if (m.Pdu == kSnmpGetRequest || m.Pdu == kSnmpGetNextRequest) {
    if (!read) return;
    // Built once per request, so that the bindings of one request are answered from the same list.
    const std::vector<TAgentObject> objects = AgentObjects(*site);
    std::vector<uint32_t> asked;
    for (size_t i = 0; i < m.Bindings.size(); ++i) {
      const TSnmpBinding& b = m.Bindings[i];
      const TAgentObject* hit = nullptr;
      ParseOid(b.Oid, asked);
      if (m.Pdu == kSnmpGetNextRequest) {
        hit = NextObject(objects, asked);
      } else {
        for (const TAgentObject& o : objects)
          if (o.Oid == b.Oid) {
            hit = &o;
            break;
          }
      }
      if (hit != nullptr) {
        answer.Bindings.push_back(ObjectBinding(*hit));
      } else if (v1) {
        // SNMPv1 has no error per binding, so one miss replaces the whole answer. If the second of
        // three is unknown, the status is noSuchName, the index 2, and the three bindings go back
        // as they were asked, without the value already found for the first.
        answer.ErrorStatus = kSnmpNoSuchName;
        answer.ErrorIndex = static_cast<int32_t>(i + 1);
        answer.Bindings = m.Bindings;
        break;
      } else {
        answer.Bindings.push_back(
            {b.Oid, static_cast<uint8_t>(m.Pdu == kSnmpGetRequest ? kSnmpNoSuchObject : kSnmpEndOfMibView),
             ""});
      }
    }
  } else if (m.Pdu == kSnmpGetBulkRequest && !v1) {
    if (!read) return;
    const std::vector<TAgentObject> objects = AgentObjects(*site);
    // The first NonRepeaters bindings are answered once, the others once per repetition: with 1, 2
    // repeaters and 3 repetitions there are at most 1 + 2 * 3 = 7 bindings.
    const TSnmpBulkPlan plan = PlanSnmpBulk(m);
    std::vector<uint32_t> asked;
    // A binding answered with the next object, or with endOfMibView and its own identifier past the last.
    auto next = [&](const std::string& oid, std::vector<uint32_t>& arcs) {
      const TAgentObject* hit = NextObject(objects, arcs);
      if (hit == nullptr) {
        answer.Bindings.push_back({oid, kSnmpEndOfMibView, ""});
        return false;
      }
      answer.Bindings.push_back(ObjectBinding(*hit));
      // Moves the caller's cursor to the object just answered. On a miss it stays, so a finished
      // column gives endOfMibView in each further row and the columns stay aligned.
      arcs = hit->Arcs;
      return true;
    };
    for (size_t i = 0; i < plan.NonRepeaters; ++i) {
      ParseOid(m.Bindings[i].Oid, asked);
      next(m.Bindings[i].Oid, asked);
    }
    // Each repeater has its own cursor in arcs for the search, and its last identifier as text to
    // send with endOfMibView.
    std::vector<std::vector<uint32_t>> cursors(plan.Repeaters);
    std::vector<std::string> last(plan.Repeaters);
    for (size_t j = 0; j < plan.Repeaters; ++j) {
      last[j] = m.Bindings[plan.NonRepeaters + j].Oid;
      ParseOid(last[j], cursors[j]);
    }
    for (size_t r = 0; r < plan.Repetitions; ++r) {
      bool any = false;
      for (size_t j = 0; j < plan.Repeaters; ++j) {
        if (next(last[j], cursors[j])) {
          any = true;
          last[j] = answer.Bindings.back().Oid;
        }
      }
      // A row of nothing but endOfMibView ends the answer.
      if (!any) break;
    }
    std::string bytes;
    // bytes only takes the trial encoding; SendMessage encodes again into message_. If even the
    // required bindings do not fit, control goes on to the encoding at the end and, if that fails
    // too, to AnswerTooBig.
    if (EncodeSnmpMessageFitting(answer, plan.NonRepeaters + std::min<size_t>(plan.Repeaters, 1), bytes)) {
      if (SendMessage(answer)) site->MarkExchangeDone();
      return;
    }
  } else {
    return;  // responses, traps, informs, reports and a GetBulk in an SNMPv1 message are not served
  }
  // Encoded here, not by SendMessage, so that only an answer that fails to encode is replaced by
  // tooBig; a failed send is not followed by a second message.
  if (!EncodeSnmpMessage(answer, message_)) {
    AnswerTooBig(m, *site);
    return;
  }
  if (SendEncoded()) site->MarkExchangeDone();
}

void TSocketSNMP::AnswerTooBig(const TSnmpMessage& request, TNodRessIESiteSnmp& site) {
  // Built from the request, not from the answer that did not fit.
  if (EncodeSnmpTooBig(request, message_) && SendEncoded()) site.MarkExchangeDone();
}
