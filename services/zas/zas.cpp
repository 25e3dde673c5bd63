/*
 * Calls an update service over HTTP, stores the files it sends back and relays single requests for
 * other code. A cyclic state machine goes from start to idle, connect and exchange, and holds one
 * conversation at a time. Callers leave a reason or a relay text, Connect opens the connection,
 * and the connection's events then write the request and hand over the answer. The reason of the
 * current call is fixed before connecting, because both the request body and the handling of the
 * answer depend on it. A relay's answer waits in the node until its caller collects it or its
 * deadline passes.
 */
#include "services/zas/zas.h"

#include <algorithm>
#include <cctype>

#include "fieldbus/gateway/firmware_update.h"
#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/http_client/http_client.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "services/zep_client/zep_client.h"

ORVO_NOD_CLASS_DEFINE(TNodZAS, TNodPropBoolean, NodInfoDefault(kKindBoolean, 0));

namespace zas_client {

constexpr uint16_t kCyclePeriodMs = 1000;
constexpr int32_t kStartUptime = 4;
constexpr size_t kLogTextMax = 127;
constexpr size_t kRelayTextMax = 255;
constexpr size_t kAppPackageExtLength = 6;  // ".Q7APP"

// The instance that UpdateServiceClient hands out, or null. The first node created takes the
// place, and the start stage may pass it to a node of another tree.
TNodZAS* TheClient = nullptr;

// The hardware node builds its child 3 of this class.
const TNodClass* ZasClass() {
  return &ClassTNodZAS;
}

// The constructor of this global object installs the hook during static initialisation, so no
// explicit registration call is needed.
struct TZasClassHook {
  TZasClassHook() { HardZasClassHook.Install(&ZasClass); }
} ZasClassHook;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts are needed because tolower is undefined for negative char values, which
           // bytes above 127 can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsAppPackageName(std::string_view name) {
  // The strict comparison demands at least one character before the extension: ".Q7APP" alone is
  // refused, while "Pump.q7app" passes.
  return name.size() > kAppPackageExtLength &&
         SameName(name.substr(name.size() - kAppPackageExtLength), ".Q7APP");
}

}  // namespace zas_client

TNodZAS* UpdateServiceClient() {
  return zas_client::TheClient;
}

bool ZasItemNameAllowed(std::string_view name) {
  // The service may not replace the settings file, the application file named by the hardware
  // node, or the one set as APP_START. Letter case is ignored, so "config.INI" is refused too. The
  // last two tests are skipped when there is no hardware node or hardware object to ask.
  if (!IsFlatFileName(name) || name.size() > 127 || zas_client::SameName(name, "Config.ini")) return false;
  if (TNodHard* hard = GlobalHardNode(); hard != nullptr && zas_client::SameName(name, hard->AppFileName()))
    return false;
  if (THard* hard = Hard()) {
    const std::string start = hard->ConfigReadStr("SYSTEM", "APP_START", "");
    if (!start.empty() && zas_client::SameName(name, start)) return false;
  }
  return true;
}

// ======== the node

void TNodZAS::HandleStage(uint8_t stage) {
  TNodPropBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kZasConnexion, ClassTNodConnexionTCP, kNodDeclared, 0);
      DeclareProperty(kZasRegPhase, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZasAddIP, ClassTNodPropAddIP, kNodDeclared, 0);
      DeclareProperty(kZasZAC, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kZasPort, ClassTNodPropVirtualShort, kNodDeclared, 0);
      if (zas_client::TheClient == nullptr) zas_client::TheClient = this;
      state_ = kZasStateStart;
      break;
    case kNodStageStart: {
      // The create stage registers only the first node. Here a client under a different root takes
      // over, so the client of the tree started last is the one handed out.
      if (zas_client::TheClient == nullptr || zas_client::TheClient->Root() != Root())
        zas_client::TheClient = this;
      TNodConnexion* cnx = Connection();
      TNodHard* hard = GlobalHardNode();
      if (cnx != nullptr && hard != nullptr && hard->LAN() != nullptr) {
        // The connection is the client's own: an HTTP customer on the unit's network, opened on demand.
        cnx->Configure(false, 0, "", hard->LAN()->GetPath(), "", kProtocolHttpCustomer, kCnxKindCustomer);
        // Connect refuses a connection whose value is off, so it is switched on here once; opening
        // it remains the work of Connect.
        TZODValue on;
        ValueFromBool(on, true);
        cnx->SetValue(on);
      }
      SetCyclic(true);
      break;
    }
    case kNodStageRun:
      Step();
      SetCyclePeriod(*this, zas_client::kCyclePeriodMs);
      break;
    case kNodStageFree:
      // A node that lost its registration to another must not clear that one's pointer.
      if (zas_client::TheClient == this) zas_client::TheClient = nullptr;
      break;
    default:
      break;
  }
}

std::string TNodZAS::GetLabel() const {
  return GetText(kTextZasLabel);
}

std::string TNodZAS::GetChildName(int32_t id) const {
  switch (id) {
    case kZasConnexion:
      return "Connexion";
    case kZasRegPhase:
      return "RegPhase";
    case kZasAddIP:
      return "ZASAddIP";
    case kZasZAC:
      return "ZAC";
    case kZasPort:
      return "ZASPort";
    default:
      return TNodPropBoolean::GetChildName(id);
  }
}

bool TNodZAS::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kZasRegPhase:
      ValueFromSmall(value, static_cast<int8_t>(state_));
      return true;
    case kZasZAC: {
      TNodZEPCustomerRess* zep = ZepClient();
      // The code is not stored in this node but derived from the account of the ZEP client, with
      // account 0 standing in when there is no such client. Writing it goes to the same client.
      ValueFromStr(value, AccessCodeText(zep != nullptr ? zep->Account() : 0));
      return true;
    }
    case kZasPort:
      ValueFromShort(value, static_cast<int16_t>(port_));
      return true;
    default:
      return TNodPropBoolean::GetChildValue(id, value);
  }
}

bool TNodZAS::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kZasRegPhase:
      return true;  // read only
    case kZasZAC:
      if (TNodZEPCustomerRess* zep = ZepClient()) zep->SetAccountText(ValueAsStr(value));
      return true;
    case kZasPort: {
      // The clamp has to come before the narrowing cast: 70000 becomes 65535, where the cast alone
      // would wrap it to 4464. Zero and negative values become 1.
      const auto port = static_cast<uint16_t>(std::clamp<int32_t>(ValueAsLong(value), 1, 65535));
      if (port != port_) {
        port_ = port;
        ChildChanged(kZasPort);
      }
      return true;
    }
    default:
      return TNodPropBoolean::SetChildValue(id, value);
  }
}

TNodConnexion* TNodZAS::Connection() const {
  return dynamic_cast<TNodConnexion*>(ChildById(kZasConnexion));
}

// ======== the cycle

bool TNodZAS::IsBusy() const {
  // The start state counts as busy as well, so no relay is accepted until the first steps have
  // brought the node to idle.
  return page_reason_ != kZasReasonNone || report_reason_ != kZasReasonNone || awaiting_ ||
         state_ != kZasStateIdle;
}

void TNodZAS::RequestCall(uint8_t reason) {
  // One page reason is held, so a second request before it is picked up replaces the first. When
  // idle, the step at once only selects the call; the connection is opened by the next step.
  page_reason_ = reason;
  Step();
}

bool TNodZAS::StartRelay(int32_t number, std::string_view text, std::string_view extra) {
  // A relay keeps its slot until its answer is taken or it expires, so a second one is refused
  // meanwhile even if the exchange itself has ended.
  if (relay_number_ != 0 || number == 0 || text.empty() || IsBusy()) return false;
  relay_number_ = number;
  relay_text_ = CutText(text, zas_client::kRelayTextMax);
  relay_extra_ = CutText(extra, zas_client::kLogTextMax);
  relay_answer_.clear();
  relay_answered_ = false;
  relay_deadline_ = GetUptime() + kZasRelaySeconds;
  // The idle step is bypassed, since it would overwrite this reason with a pending one or none.
  // That is sound because IsBusy has just shown the node idle with nothing waiting.
  current_reason_ = kZasReasonRelay;
  state_ = kZasStateConnect;
  return true;
}

bool TNodZAS::TakeRelayAnswer(int32_t number, std::string& answer) {
  answer.clear();
  if (number == 0 || number != relay_number_ || !relay_answered_) return false;
  answer = relay_answer_;
  // Taking the answer frees the slot, so it can be collected once and the next relay may start.
  ResetRelay();
  return true;
}

bool TNodZAS::RelayPending(int32_t number) const {
  // Zero marks a free slot and is never pending. A relay whose answer has arrived but was not
  // taken still counts.
  return number != 0 && number == relay_number_;
}

void TNodZAS::ResetRelay() {
  relay_number_ = 0;
  relay_text_.clear();
  relay_extra_.clear();
  relay_answer_.clear();
  relay_answered_ = false;
  relay_deadline_ = 0;
}

void TNodZAS::Step() {
  switch (state_) {
    case kZasStateStart:
      if (GetUptime() < zas_client::kStartUptime) return;
      ResetRelay();
      state_ = kZasStateIdle;
      return;
    case kZasStateIdle:
      // Expiry is tested only when idle, so a running exchange is not cut off by it. This also
      // clears an answer that nobody collected.
      if (relay_number_ != 0 && GetUptime() > relay_deadline_) ResetRelay();
      // A report goes ahead of a page request, which stays pending for a later idle step. The
      // chosen reason is cleared as it is taken, so it leads to one call.
      if (report_reason_ != kZasReasonNone) {
        current_reason_ = report_reason_;
        report_reason_ = kZasReasonNone;
      } else {
        current_reason_ = page_reason_;
        page_reason_ = kZasReasonNone;
      }
      if (current_reason_ != kZasReasonNone) state_ = kZasStateConnect;
      return;
    case kZasStateConnect:
      if (Connect()) {
        state_ = kZasStateExchange;
        received_ = total_ = 0;
      } else {
        // The reason has already been consumed, so a failed attempt is not repeated until someone
        // asks again.
        state_ = kZasStateIdle;
      }
      return;
    case kZasStateExchange:
      // The exchange ends with the closing of the connection, not with the answer, so a new call
      // cannot meet a connection still open.
      if (TNodConnexion* cnx = Connection(); cnx == nullptr || cnx->Status() == kCnxClosed)
        state_ = kZasStateIdle;
      return;
    default:
      state_ = kZasStateIdle;
      return;
  }
}

bool TNodZAS::Connect() {
  // The service is called only at a stated address and for a unit with an identity.
  auto* address = dynamic_cast<TNodPropAddIP*>(ChildById(kZasAddIP));
  const uint32_t ip = address != nullptr ? address->Address() : 0;
  const int32_t zid = CurrentIdentity().Id;
  const std::string where = GetText(kTextZasAddress) + ":" + IpToStr(ip);
  TNodConnexion* cnx = Connection();
  // Ids 0 and -1 both count as no identity. A connection that is not closed is refused too,
  // because its address and port are about to be set.
  if (ip == 0 || zid == 0 || zid == -1 || cnx == nullptr || cnx->Status() != kCnxClosed || !cnx->Value() ||
      cnx->FindNet() == nullptr) {
    Log(kZasLogNoConnection, where);
    if (current_reason_ == kZasReasonRelay) {
      // The waiting caller gets a failure answer now instead of staying pending until the
      // deadline.
      relay_answer_ = std::string(kZasRelayFailed);
      relay_answered_ = true;
    }
    return false;
  }
  TZODValue v;
  ValueFromStr(v, IpToStr(ip));
  if (TNod* dest = cnx->ChildById(kCnxDestIP)) dest->SetValue(v);
  ValueFromLong(v, port_);
  if (TNod* port = cnx->ChildById(kCnxDestPort)) port->SetValue(v);
  // The callback is bound before the status changes, so that events raised while opening already
  // reach this node.
  cnx->SetOwnerCallback(TCnxOwnerCallback::Bind<&TNodZAS::ConnectionEvent>(this));
  cnx->SetStatus(kCnxOpening);
  // The status is read back because opening can fail at once, which shows as a connection that is
  // closed again.
  if (cnx->Status() != kCnxClosed) return true;
  Log(kZasLogNoConnection, where);
  return false;
}

// ======== the exchange

void TNodZAS::ConnectionEvent(TNodConnexion*, TNetSocket*, TSocketExchange& exchange, uint8_t kind) {
  switch (kind) {
    case kSockAttached:
      awaiting_ = true;
      return;
    case kSockClosed:
      // A close counts as an error only while an answer is outstanding. TakeAnswer clears the
      // flag, so the normal close after a reply logs nothing.
      if (awaiting_) {
        if (relay_number_ != 0 && current_reason_ == kZasReasonRelay) {
          relay_answer_ = std::string(kZasRelayFailed);
          relay_answered_ = true;
          Log(kZasLogRelayError, relay_extra_);
        } else {
          Log(kZasLogConnectError, "");
        }
      }
      awaiting_ = false;
      return;
    case kSockProtocolEvent:
      break;
    default:
      return;
  }
  THttpExchange http = ReadHttpExchange(exchange);
  switch (http.EventCode) {
    case THttpExchange::kEventRequest:
      if (http.RequestHeader != nullptr)
        http.RequestHeader->AppendStr("GET " + std::string(kZasPath) + " HTTP/1.1\r\n");
      return;
    case THttpExchange::kEventBody:
      received_ = total_ = 0;
      if (http.RequestBody != nullptr) WriteBody(*http.RequestBody);
      return;
    case THttpExchange::kEventProgress:
      received_ = http.Received;
      total_ = http.ContentLength;
      return;
    case THttpExchange::kEventComplete:
      TakeAnswer(http);
      http.Phase = THttpExchange::kPhaseEnd;
      // The exchange was read into a local copy, so the end phase takes effect only when it is
      // written back.
      WriteHttpExchange(exchange, http);
      return;
    default:
      return;
  }
}

void TNodZAS::WriteBody(TBuffer& body) const {
  // The unit, its project account and the reason; a relay adds the panel's request.
  body.AppendStr("ZID=" + IntToStr(CurrentIdentity().Id) + "\r\n");
  TNodZEPCustomerRess* zep = ZepClient();
  body.AppendStr("ZAC=" + AccessCodeText(zep != nullptr ? zep->Account() : 0) + "\r\n");
  body.AppendStr("REASON=" + IntToStr(current_reason_) + "\r\n");
  if (current_reason_ == kZasReasonRelay && relay_number_ != 0) {
    body.AppendStr("RELAY=" + IntToStr(relay_number_) + "\r\n");
    // The request travels as hex so that line breaks inside it cannot be taken for further fields:
    // "AB" is sent as "4142".
    body.AppendStr("REQUEST=" + StrToHex(relay_text_, false) + "\r\n");
  }
}

void TNodZAS::TakeAnswer(THttpExchange& http) {
  awaiting_ = false;
  TBuffer* body = http.ResponseBody;
  std::string id;
  std::string argument;
  int32_t reference = 0;
  if (body != nullptr) body->Seek(0);
  // A valid answer has status 200 and starts with the element "BP". Its argument carries the hex
  // text of a relay's answer; for other calls the items follow it.
  if (body == nullptr || http.Status != 200 || !body->ParseZasElement(id, reference, nullptr, argument) ||
      id != "BP") {
    Log(kZasLogCommError, "");
    if (relay_number_ != 0 && current_reason_ == kZasReasonRelay) {
      relay_answer_ = std::string(kZasRelayFailed);
      relay_answered_ = true;
    }
    return;
  }
  if (relay_number_ != 0 && current_reason_ == kZasReasonRelay) {
    relay_answer_ = HexToStr(argument);
    relay_answered_ = true;
    Log(kZasLogRelayAnswer, relay_extra_);
    return;
  }
  Log(kZasLogSynchronised, "");
  // Parsing BP has moved the read position past it, so the items are read from there without
  // another Seek.
  TakeItems(*body);
}

void TNodZAS::TakeItems(TBuffer& body) {
  std::string id;
  std::string name;
  int32_t reference = 0;
  TBuffer data;
  THard* hard = Hard();
  // The loop stops at the end or at the first element that does not parse; files stored before
  // that point stay. An item that fails a check is passed over and the next one is still tried.
  while (body.Position() < body.Size() && body.ParseZasElement(id, reference, &data, name)) {
    if (id == "UpBios" || id == "UpBoot") {
      // The system block holds the unit's identity record and the boot image the platform's own: neither
      // is written from the service.
      Log(id == "UpBios" ? kZasLogBiosSkipped : kZasLogBootSkipped, GetText(kTextZasSkipped));
    } else if (id == "UpApplic") {
      // A package is stored only when it is one; it is not made the start application.
      if (hard == nullptr || !ZasItemNameAllowed(name) || !zas_client::IsAppPackageName(name) ||
          !AppPackageValid(&data) || !StoreAdmits(THard::TStoreUse::kFile, data.Size()) ||
          !hard->WriteFile(name, data))
        continue;
      Log(kZasLogApplication, name);
      // The next idle step calls the service again with this reason, ahead of any page request.
      report_reason_ = kZasReasonApplication;
      update_installed_ = true;
    } else if (id == "File") {
      // A package name is refused here, so a package can only arrive as "UpApplic", where its
      // content is validated.
      if (hard == nullptr || !ZasItemNameAllowed(name) || zas_client::IsAppPackageName(name) ||
          !StoreAdmits(THard::TStoreUse::kFile, data.Size()) || !hard->WriteFile(name, data))
        continue;
      Log(kZasLogFile, name);
    }
  }
}

// ======== the log

void TNodZAS::Log(uint16_t code, std::string_view text) {
  // The log is a ring in which log_next_ is the slot to fill next; once all slots are used, that
  // is the oldest entry.
  log_[log_next_] = TZasLogEntry{code, NowUtc(), CutText(text, zas_client::kLogTextMax)};
  log_next_ = (log_next_ + 1) % kZasLogSize;
}

std::array<TZasLogEntry, kZasLogSize> TNodZAS::LogNewestFirst() const {
  std::array<TZasLogEntry, kZasLogSize> out{};
  // Adding kZasLogSize keeps the unsigned index from dropping below zero. With a size of 8 and
  // log_next_ at 2, the slots are read in the order 1, 0, 7 and so on.
  for (size_t i = 0; i < kZasLogSize; ++i) out[i] = log_[(log_next_ + kZasLogSize - 1 - i) % kZasLogSize];
  return out;
}

std::string TNodZAS::StatusText() const {
  switch (state_) {
    case kZasStateStart:
      return GetText(kTextZasInit);
    case kZasStateConnect:
      return GetText(kTextZasConnectRequest);
    case kZasStateExchange: {
      std::string text = GetText(kTextZasConnecting);
      // The progress is left out while the total length is unknown or zero; with 512 of 2048 bytes
      // received it reads " (512/2048)...".
      if (total_ > 0) text += " (" + IntToStr(received_) + "/" + IntToStr(total_) + ")";
      return text + "...";
    }
    default:
      return "---";
  }
}
