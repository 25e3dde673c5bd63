/*
 * Drives a modem line from the serial port up to circuits. Poll ticks the sub-protocols and then
 * StepLink, which moves link_step_ from Init through Begin to the modem driver, the
 * auto-configuration and PPP, and back to Init when one ends or fails. OpenCv dials on demand and
 * makes the circuit, leaving the login that BeginSub later hands to PPP. The slots hold plain
 * pointers that the sub-protocols claim and release themselves. Resets and reopenings asked for
 * elsewhere are only noted, and are carried out at the run stage.
 */
#include "net/dialup/modem_network.h"

#include <algorithm>

#include "host/com_port.h"
#include "kernel/conversions.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/connection_record.h"
#include "net/core/line_host.h"
#include "net/core/messagerie.h"
#include "net/core/tele.h"
#include "net/dialup/modem_connection.h"
#include "net/modem/autoconf.h"
#include "net/modem/hayes.h"
#include "net/pages/modem_pages.h"
#include "net/tcpip/ip_node.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodNetU, TNodNetIPZel, NodInfo(1, 514, kNodDefaultIcon, kTextNetUCaption));
ORVO_NOD_CLASS_DEFINE(TNodNetModemEmbedded, TNodNetU,
                      NodInfo(1, 522, kNodDefaultIcon, kTextNetEmbeddedCaption));
ORVO_NOD_CLASS_DEFINE(TNodNetModemGSM, TNodNetU, NodInfo(1, 523, kNodDefaultIcon, kTextNetGsmCaption));

namespace {

constexpr const char* kDefaultFormat = "-|9600|N|8|1";
constexpr const char* kInternalFormat = "COM2|115200|N|8|1";
// HandleStage creates the dial connection under this name and DialConnexion finds it again by the
// same name, so both depend on this one constant.
constexpr const char* kDialConnexionName = "CnxAT";
// The two procedures are not saved with the tree.
constexpr uint8_t kProcedureFlags = 0xA7;
constexpr size_t kNumberMax = 47;
constexpr size_t kPinMax = 4;
// Below this signal level a GPRS call is not tried.
constexpr uint8_t kGprsSignalMin = 31;

// Only these two kinds make the network place a call; OpenCv answers the others with Ok without
// dialling.
bool IsCaller(uint8_t kind) {
  return kind == kCnxKindCustomer || kind == kCnxKindMonoServer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Stages and properties

TNodNetU::~TNodNetU() {
  // The port's notification is bound to this object, so the port goes first, while the members
  // OnSerialData reads still exist.
  FreePort();
}

void TNodNetU::HandleStage(uint8_t stage) {
  // Noted requests are served before the inherited run stage, the reset ahead of the reopening.
  // Each flag is cleared before its action, so a request raised during the action is kept for a
  // later run stage.
  if (stage == kNodStageRun) {
    if (reset_request_) {
      reset_request_ = false;
      NetTrace(kTraceEvent, "Reset Hayes requested !");
      CloseLink(reset_reason_);
    }
    if (reopen_request_) {
      reopen_request_ = false;
      OpenPort(true);
    }
  }
  TNodNetIPZel::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      cnx_class_ = &ClassTNodConnexionTCPNetU;
      kind_selectable_ = true;
      kind_ = DefaultKind();
      dial_enabled_ = true;
      // The dial connection is made again at every set-up: it is not saved (its class has no stored id).
      if (auto* dial = dynamic_cast<TNodConnexion*>(
              FindOrCreateChild(&ClassTNodConnexion, kDialConnexionName, true))) {
        dial->SetParityEven(true);
        dial->SetTitle(kDialConnexionName);
        dial->SetFlags(static_cast<uint8_t>(dial->Flags() & ~kNodPersistent));
      }
      DeclareProperty(kModemNetHoteIP, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kModemNetKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kModemNetFormat, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kModemNetPhoneNumber, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kModemNetModemNumber, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kModemNetCall, ClassTNodPropProcedure, kProcedureFlags, 0);
      DeclareProperty(kModemNetReset, ClassTNodPropProcedure, kProcedureFlags, 0);
      DeclareProperty(kModemNetEnabledDial, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kModemNetHayes, ClassTNodProtocolHayes, kNodDeclared, 0);
      DeclareProperty(kModemNetAutoConf, ClassTNodProtocolAutoConf, kNodDeclared, 0);
      DeclareProperty(kModemNetPpp, ClassTNodProtocolPPP, kNodDeclared, 0);
      DeclareProperty(kModemNetGsmPin, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kModemNetGsmServer, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kModemNetSmsTxEnabled, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kModemNetSmsRxCount, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kModemNetSmsTxCount, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kModemNetRadioLevel, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      // Needs kind_ to be set already: an internal modem starts on COM2 at 115200 baud, the other
      // kinds at 9600.
      ParseSerialSettings(IsInternalModemKind(kind_) ? kInternalFormat : kDefaultFormat, settings_);
      break;
    }
    case kNodStageStart:
      // The dial connection is not saved, so its value is switched on again at every start.
      if (TNodConnexion* dial = DialConnexion()) SetAsBoolean(*dial, true);
      ScheduleRestart();
      break;
    case kNodStageStop:
      sms_.FreeStack();
      FreePort();
      break;
    default:
      break;
  }
}

std::string TNodNetU::GetChildName(int32_t id) const {
  switch (id) {
    case kModemNetHoteIP:
      return "HoteIP";
    case kModemNetKind:
      return "Kind";
    case kModemNetFormat:
      return "Format";
    case kModemNetPhoneNumber:
      return "PhoneNumber";
    case kModemNetModemNumber:
      return "ModemNumber";
    case kModemNetCall:
      return "Call";
    case kModemNetReset:
      return "Reset";
    case kModemNetEnabledDial:
      return "EnabledDial";
    case kModemNetHayes:
      return "Hayes";
    case kModemNetAutoConf:
      return "AutoConf";
    case kModemNetPpp:
      return "PPP";
    case kModemNetGsmPin:
      return "GSMPin";
    case kModemNetGsmServer:
      return "GSMServer";
    case kModemNetSmsTxEnabled:
      return "SMSTxEnabled";
    case kModemNetSmsRxCount:
      return "SMSRxCount";
    case kModemNetSmsTxCount:
      return "SMSTxCount";
    case kModemNetRadioLevel:
      return "RadioLevel";
    default:
      return TNodNetIPZel::GetChildName(id);
  }
}

bool TNodNetU::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kModemNetHoteIP:
      ValueFromStr(value, IpToStr(Address));
      return true;
    case kModemNetKind:
      ValueFromSmall(value, static_cast<int8_t>(kind_));
      return true;
    case kModemNetFormat:
      ValueFromStr(value, SerialSettingsText(settings_));
      return true;
    case kModemNetPhoneNumber:
      ValueFromStr(value, phone_);
      return true;
    case kModemNetModemNumber:
      ValueFromStr(value, modem_number_);
      return true;
    case kModemNetEnabledDial:
      ValueFromBool(value, dial_enabled_);
      return true;
    case kModemNetGsmPin: {
      // The PIN goes out only to the saved file; pages and exports read it blank.
      TNodTreeState* tree = TreeState();
      // A node without a tree state also reads as blank.
      ValueFromStr(value, tree != nullptr && tree->Saving ? std::string_view(pin_) : std::string_view());
      return true;
    }
    case kModemNetGsmServer:
      ValueFromStr(value, server_);
      return true;
    case kModemNetSmsTxEnabled:
      ValueFromBool(value, sms_.TxEnabled());
      return true;
    case kModemNetSmsRxCount:
      ValueFromLong(value, static_cast<int32_t>(sms_.RxCount()));
      return true;
    case kModemNetSmsTxCount:
      ValueFromLong(value, static_cast<int32_t>(sms_.TxCount()));
      return true;
    case kModemNetRadioLevel:
      ValueFromSmall(value, static_cast<int8_t>(radio_level_));
      return true;
    default:
      return TNodNetIPZel::GetChildValue(id, value);
  }
}

bool TNodNetU::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kModemNetHoteIP:
      SetAddressText(ValueAsStr(value));
      return true;
    case kModemNetKind:
      // Clamped before it is narrowed to a byte: 300 becomes 255, which SetModemKind can judge,
      // where a plain cast would turn it into kind 44.
      SetModemKind(static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 255)));
      return true;
    case kModemNetFormat: {
      // Parsing into a copy of the current settings lets the comparison below tell a real change
      // from a repeated post, and only a real change is signalled. The line itself takes the new
      // settings at the next OpenPort.
      TLineSettings parsed = settings_;
      ParseSerialSettings(ValueAsStr(value), parsed);
      if (!(parsed == settings_)) {
        settings_ = parsed;
        ChildChanged(kModemNetFormat);
      }
      return true;
    }
    case kModemNetPhoneNumber:
      phone_ = CutText(ValueAsStr(value), kNumberMax);
      return true;
    case kModemNetModemNumber:
      modem_number_ = CutText(ValueAsStr(value), kNumberMax);
      return true;
    case kModemNetGsmServer:
      server_ = CutText(ValueAsStr(value), kNumberMax);
      return true;
    case kModemNetGsmPin: {
      // A blank post keeps the PIN (the page never shows it).
      const std::string pin = CutText(ValueAsStr(value), kPinMax);
      if (!pin.empty()) pin_ = pin;
      return true;
    }
    case kModemNetEnabledDial:
      dial_enabled_ = ValueAsBool(value);
      return true;
    case kModemNetSmsTxEnabled:
      sms_.SetTxEnabled(ValueAsBool(value));
      return true;
    case kModemNetSmsRxCount:
      // SetCounts takes both counters, so the other one is passed back unchanged; a negative value
      // becomes 0.
      sms_.SetCounts(static_cast<uint32_t>(std::max<int32_t>(ValueAsLong(value), 0)), sms_.TxCount());
      return true;
    case kModemNetSmsTxCount:
      sms_.SetCounts(sms_.RxCount(), static_cast<uint32_t>(std::max<int32_t>(ValueAsLong(value), 0)));
      return true;
    case kModemNetRadioLevel:
      radio_level_ = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 100));
      return true;
    default:
      return TNodNetIPZel::SetChildValue(id, value);
  }
}

void TNodNetU::SetAddressText(std::string_view text) {
  uint32_t address = 0;
  ParseDottedIp(text, address);
  if (address == Address) return;
  Address = address;
  // Traffic tied to the old address is stale, so the IP layer is asked to flush this interface;
  // slot 0 is treated as having no interface.
  if (TIpLayer* layer = IpLayer(); layer != nullptr && InterfaceSlot != 0)
    layer->RequestFlush(InterfaceSlot, false);
}

void TNodNetU::SetModemKind(uint8_t kind) {
  // The internal kinds are accepted only on an embedded modem network. A refused kind or the
  // present one changes nothing and causes no reset.
  const bool allowed = kind == kModemPstnExternal || kind == kModemGsmExternal ||
                       kind == kModemTetraTeltronic || kind == kModemTetraMotorola ||
                       (Embedded() && IsInternalModemKind(kind));
  if (!allowed || kind == kind_) return;
  kind_ = kind;
  ChildChanged(kModemNetKind);
  // The link is not closed here but at the next run stage, with the reason left by the last
  // request.
  RequestState(reset_reason_);
}

void TNodNetU::NodeChanged(TNod* node) {
  // Child ids count only under their own parent, so a deeper node with the same id must not dial
  // or reset the line.
  if (node != nullptr && node->Parent() == this) {
    if (node->Id() == kModemNetCall && GetAsBoolean(*node)) {
      // The empty number makes Dial use the PhoneNumber property.
      Dial("");
      return;
    }
    if (node->Id() == kModemNetReset && GetAsBoolean(*node)) {
      CloseLink(kResultEnd);
      return;
    }
  }
  TNodNetIPZel::NodeChanged(node);
}

void TNodNetU::RebuildMonitor() {
  TNodNetIPZel::RebuildMonitor();
  // Begin hands over the trace switch only once, so a Monitor change has to be passed on to
  // sub-protocols that are already running.
  for (TNodSubProtocol* sub : {HayesSlot(), autoconf_, static_cast<TNodSubProtocol*>(ppp_)})
    if (sub != nullptr) sub->SetTracing(MonitorOn());
}

// ---------------------------------------------------------------------------------------------------------
// The port

void TNodNetU::NetTrace(uint8_t kind, std::string_view text) {
  if (TraceEnabled) Log(kind, text, nullptr, 1);
}

void TNodNetU::FreePort() {
  port_.reset();
}

// Frees the present port before anything else, so the same COM port is never held twice. With open
// false that is all it does, and it returns true. With open true it makes a port from settings_
// and returns whether it opened.
bool TNodNetU::OpenPort(bool open) {
  const std::string text = SerialSettingsText(settings_);
  const bool replaced = port_ != nullptr;
  if (replaced) {
    FreePort();
    if (!open) NetTrace(kTraceEvent, "=> Close R\xE9seau (" + text + ")");
  }
  if (!open) return true;
  const TSerialNotify notify = TSerialNotify::Bind<&TNodNetU::OnSerialData>(this);
  // A model never opens a line.
  if (!IsInModel(this)) {
    // The host hook can supply the port in place of a COM port; both get the same notification, so
    // received bytes reach OnSerialData either way.
    if (LineHostHooks.CarriesLine(*this))
      port_ = LineHostHooks.MakePort(*this, notify);
    else
      port_ = TSerial::Create<TCom>(settings_.PortName, notify, kRingSize, kRingSize, ComSettings(settings_));
  }
  // A null port and a failed opening end alike: nothing stays in port_ and the answer is false. A
  // model, which makes no port, takes that path too.
  if (port_ != nullptr && port_->OpenResult() == kResultOk) {
    NetTrace(kTraceEvent, (replaced ? "=> Reset R\xE9seau (" : "=> Open  R\xE9seau (") + text + ")");
    return true;
  }
  FreePort();
  NetTrace(kTraceError, "## Error When Open R\xE9seau (" + text + ")");
  return false;
}

void TNodNetU::OnSerialData(TSerial* port) {
  if (TNodSubProtocol* sub = RunningSubProtocol()) {
    sub->ReceiveSerial(port);
    return;
  }
  // With no sub-protocol to read them, the bytes are dropped. If the link step is Hayes or later
  // its slot must be empty, so the link starts over. The comparison relies on the order of the
  // step values.
  port->ClearRx();
  if (link_step_ >= kLinkHayes) link_step_ = kLinkInit;
}

void TNodNetU::WriteLine(const uint8_t* data, uint16_t n) {
  if (port_ != nullptr) port_->PutBytes(data, n);
}

uint16_t TNodNetU::LineRoom() {
  // Capped before narrowing: a room of 65536 would otherwise wrap to 0 and look like a full queue.
  // Without a port the room is 0, so a sender that asks first holds back.
  return port_ != nullptr ? static_cast<uint16_t>(std::min<uint32_t>(port_->TxRoom(), 65535)) : 0;
}

void TNodNetU::ClearLineQueues() {
  if (port_ != nullptr) port_->ClearRx(), port_->ClearTx();
}

uint32_t TNodNetU::LineTxPending() const {
  return port_ != nullptr ? port_->TxPending() : 0;
}

uint32_t TNodNetU::LineTraffic() const {
  // Sum of both directions cut to 32 bits, so it can wrap; it serves to notice a change rather
  // than as a total.
  return port_ != nullptr ? static_cast<uint32_t>(port_->ReceivedCount() + port_->TransmittedCount()) : 0;
}

// ---------------------------------------------------------------------------------------------------------
// The link

void TNodNetU::ApplyRunState(bool run, uint8_t& status, uint8_t& error) {
  TNodNetIPZel::ApplyRunState(run, status, error);
  // The link stops before the port is touched, because Halt calls each sub-protocol's Stop while
  // it can still write to the old port.
  StopLink();
  link_step_ = kLinkInit;
  if (run) {
    pin_refused_ = false;
    // Only the start status opens the line. With any other status OpenPort gets false, closes the
    // port and reports success, so no media error is set.
    if (!OpenPort(status == kRunStart)) error = kResultErrorMedia;
    Poll();
  } else {
    OpenPort(false);
    // A network switched off by a refused PIN keeps saying why until it runs again.
    if (pin_refused_) error = kResultPinError;
  }
}

// Undoes what a call set up without touching link_step_, which the callers set themselves. Only
// direct circuits are closed here; CloseLink closes all circuits beforehand, while a restart
// through Init leaves the IP ones in place.
void TNodNetU::StopLink() {
  LineHostHooks.LinkAddress(*this, "");
  if (TIpLayer* layer = IpLayer(); layer != nullptr && InterfaceSlot != 0)
    layer->RequestFlush(InterfaceSlot, false);
  for (TCv* cv = FirstCv(); cv != nullptr;) {
    // The next circuit is taken first, because Close may free the current one.
    auto* next = static_cast<TCv*>(cv->Next());
    if (dynamic_cast<TCvComDirect*>(cv) != nullptr) cv->Close(kResultEnd);
    cv = next;
  }
  for (TNodSubProtocol* sub : {HayesSlot(), autoconf_, static_cast<TNodSubProtocol*>(ppp_)})
    if (sub != nullptr) sub->Halt();
  // An empty dialled_ lets OpenCv accept any number again; while it is set, only the same number
  // is served.
  dialled_.clear();
}

void TNodNetU::CloseLink(uint8_t reason) {
  CloseAll(reason);
  // A dial-only call has no circuit to carry its outcome, so the reason goes to the dial
  // connection. An incoming call is not its business, even if dial_mode_ still holds the last
  // outgoing mode.
  if (!incoming_ && dial_mode_ == kDialOnly)
    if (TNodConnexion* dial = DialConnexion()) dial->SetError(reason);
  StopLink();
  link_step_ = kLinkInit;
  SetError(reason);
  if (reason == kResultPinError) {
    // Must be set before the value goes false: ApplyRunState reads it when the network stops and
    // so keeps the PIN error on show.
    pin_refused_ = true;
    SetAsBoolean(*this, false);
  }
}

void TNodNetU::RequestState(uint8_t reason) {
  // CloseLink halts the sub-protocols, so a caller running inside one only leaves a note here and
  // is not stopped halfway. A second request before the run stage replaces the reason.
  reset_request_ = true;
  reset_reason_ = reason;
  SetCyclic(true);
}

void TNodNetU::RequestReopen() {
  reopen_request_ = true;
  SetCyclic(true);
}

TNodSubProtocol* TNodNetU::RunningSubProtocol() const {
  // Chosen by the link step and not by the running marks, since the driver can go on running while
  // a later sub-protocol owns the line.
  switch (link_step_) {
    case kLinkHayes:
      return HayesSlot();
    case kLinkAutoConf:
      return autoconf_;
    case kLinkPpp:
      return ppp_;
    default:
      return nullptr;
  }
}

void TNodNetU::BeginSub(TNodSubProtocol* sub, uint8_t step) {
  if (sub == ppp_ && ppp_ != nullptr) {
    // The login of the call when one was given, else the provider's.
    const TNodTCPIP* ip = IpLayerNode();
    // A login or a password alone is enough for the call's own pair to be used; the provider's
    // pair needs both to be empty.
    if (ppp_login_.empty() && ppp_password_.empty() && ip != nullptr)
      ppp_->SetCredentials(ip->IspLogon(), ip->IspPassword());
    else
      ppp_->SetCredentials(ppp_login_, ppp_password_);
  }
  sub->Begin(MonitorOn(), TSubProtocolRoom::Bind<&TNodNetU::LineRoom>(this),
             TSubProtocolWrite::Bind<&TNodNetU::WriteLine>(this));
  // The step moves after Begin returns, so while Start runs, RunningSubProtocol still answers for
  // the previous step.
  link_step_ = step;
}

void TNodNetU::Poll() {
  // Carrier is checked only for the internal telephone modem and only in the steps after the call
  // was made, since a line still in the Hayes step may have none yet. CloseLink leaves the step at
  // Init, so the StepLink at the end of this same Poll can already begin again.
  if (kind_ == kModemPstnInternal && (link_step_ == kLinkAutoConf || link_step_ == kLinkPpp)) {
    TNodHard* hard = GlobalHardNode();
    if (hard != nullptr && !hard->ModemCarrier()) {
      NetTrace(kTraceError, "MODEM:Carrier Lost");
      CloseLink(kResultErrorMedia);
    }
  }
  if (port_ != nullptr) port_->Poll();
  for (TNodSubProtocol* sub : {HayesSlot(), autoconf_, static_cast<TNodSubProtocol*>(ppp_)})
    if (sub != nullptr) sub->Tick();
  // Last in the cycle, so that it judges the result codes left by the ticks just made.
  StepLink();
}

// Makes at most one move per call. With all three sub-protocols usable, successive moves go Init,
// Begin, Hayes, AutoConf, PPP, each of the last three waiting for the result code of the one
// before.
void TNodNetU::StepLink() {
  if (!Value() || NetStatus() == kRunStop) return;
  TNodSubProtocol* hayes = HayesSlot();
  switch (link_step_) {
    case kLinkInit:
      NetTrace(kTraceEvent, "Init R\xE9seau");
      SetLinkDown();
      // This address and the DNS address below belong to the last PPP session; PppLinkUp fills
      // them again once a new one is up.
      Address = 0;
      StopLink();
      if (TNodTCPIP* ip = IpLayerNode()) ip->DnsWanAddress = 0;
      link_step_ = kLinkBegin;
      if (TNodConnexion* dial = DialConnexion()) dial->UpdateMonitor(MonitorOn());
      break;
    case kLinkBegin:
      // The first usable one in this order takes the line. With none usable the step stays at
      // Begin and the choice is tried again on every cycle.
      if (Usable(hayes))
        BeginSub(hayes, kLinkHayes);
      else if (Usable(autoconf_))
        BeginSub(autoconf_, kLinkAutoConf);
      else if (Usable(ppp_))
        BeginSub(ppp_, kLinkPpp);
      break;
    case kLinkHayes: {
      if (!Usable(hayes)) {
        link_step_ = kLinkInit;
        break;
      }
      // The network counts as running only while the modem is connected; between calls it shows
      // start.
      SetStatus(driver_->IsConnected() ? kRunRun : kRunStart);
      const uint8_t result = hayes->ResultCode;
      if (result == kResultOk && dial_mode_ == kDialOnly && !incoming_) {
        // A dial-only call (tones sent, the modem back in command mode) is over: the link starts again,
        // which hangs the line up; no exchange follows on it.
        NetTrace(kTraceEvent, "MODEM:Dial Only End");
        CloseLink(kResultOk);
      } else if (result == kResultOk) {
        // With neither successor usable, the step stays at Hayes and the driver keeps receiving
        // the bytes. On a hand-over the driver is not halted, so Poll goes on ticking it beside
        // its successor.
        if (Usable(autoconf_))
          BeginSub(autoconf_, kLinkAutoConf);
        else if (Usable(ppp_))
          BeginSub(ppp_, kLinkPpp);
      } else if (result == kResultNo) {
        link_step_ = kLinkInit;
      } else if (result != kResultWait && result != kResultEnd) {
        // Wait and End have kept the step and No has restarted it quietly; what arrives here is a
        // failure code, which CloseLink stores as the network's error.
        NetTrace(kTraceError, "Hayes Error ! (Reset Dialog)");
        CloseLink(result);
      }
      break;
    }
    case kLinkAutoConf: {
      if (!Usable(autoconf_)) {
        link_step_ = kLinkInit;
        break;
      }
      const uint8_t result = autoconf_->ResultCode;
      if (result == kResultOk || result == kResultWait) break;
      // Only this code passes the line on to PPP. The remaining ones, End included, start the link
      // over.
      if (result == kResultErrorUnknown) {
        // Poll ticks every slot whatever the link step, so an auto-configuration left running
        // would keep stepping while PPP uses the line.
        autoconf_->Halt();
        if (Usable(ppp_))
          BeginSub(ppp_, kLinkPpp);
        else
          link_step_ = kLinkInit;
      } else {
        link_step_ = kLinkInit;
      }
      break;
    }
    case kLinkPpp: {
      if (!Usable(ppp_)) {
        link_step_ = kLinkInit;
        break;
      }
      const uint8_t result = ppp_->ResultCode;
      // Ok is the lasting state of a working PPP link, so it keeps the step. End or a failure goes
      // back to Init without CloseLink, so no error is stored and the next cycle takes the link
      // down.
      if (result == kResultOk || result == kResultWait) break;
      NetTrace(kTraceError, "PPP Error ! (" + ResultCodeText(result) + ")");
      link_step_ = kLinkInit;
      break;
    }
    default:
      link_step_ = kLinkInit;
      break;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Calls and circuits

bool TNodNetU::Dial(const std::string& number) {
  if (!dial_enabled_ || driver_ == nullptr || NetStatus() == kRunStop) return false;
  const std::string n = number.empty() ? phone_ : number;
  if (!driver_->Dial(n)) return false;
  // Noted only once the driver has accepted the number, since OpenCv takes a filled dialled_ as a
  // call in hand.
  dialled_ = n;
  return true;
}

bool TNodNetU::IsModemReady() const {
  return dial_enabled_ && Value() && driver_ != nullptr && driver_->IsModemIdle();
}

bool TNodNetU::IsConnected() const {
  return driver_ != nullptr && driver_->IsConnected();
}

// Answers a connection that wants to open, dialling if needed. No means not now: the modem is
// busy, the signal is weak, or a call without an address only raises the link. With Ok a circuit
// is found or made, and its own answer is returned.
uint8_t TNodNetU::OpenCv(TCnxPort* cnx, const TConnectionRecord& given) {
  if (!NetEnabled() || NetStatus() == kRunStop) return kResultDisabled;
  if (NetError() != kResultOk) return NetError();
  // A working copy, so the number and login filled in below do not alter the caller's record.
  TConnectionRecord record = given;
  RunCircuits();
  uint8_t result = kResultNo;
  const uint8_t transport = record.Transport();
  const uint8_t kind = record.Kind();
  if (driver_ != nullptr) {
    const uint8_t gprs = driver_->GPRSEnabled();
    // Setting 2 sends every IP connection without a number over GPRS, setting 1 only those of the
    // customer kind.
    if ((gprs == 2 || (gprs == 1 && kind == kCnxKindCustomer)) && record.PhoneNumber().empty() &&
        transport == kDialIp) {
      // The modem connection turns this No into Wait and tries again, so a weak signal delays the
      // opening and does not fail it.
      if (driver_->Signal() < kGprsSignalMin) return kResultNo;
      record.SetPhoneNumber(driver_->GprsNumber());
    }
  }
  // Still no number, so the provider's number and login from the IP node are used. A number set by
  // the GPRS branch keeps them out.
  if (record.PhoneNumber().empty() && ppp_ != nullptr) {
    if (const TNodTCPIP* ip = IpLayerNode()) {
      record.SetPhoneNumber(ip->IspPhone());
      record.SetLogin(ip->IspLogon());
      record.SetPSW(ip->IspPassword());
    }
  }
  const std::string number = record.PhoneNumber();
  // An IP Customer without an address only brings the link up: the call serves, no circuit opens.
  const bool bare_ip =
      transport == kDialIp && ppp_ != nullptr && kind == kCnxKindCustomer && record.Address() == 0;
  // Without a number there is nothing to dial, and an incoming call already holds the line, so the
  // circuit opens on the line as it is.
  if (number.empty() || incoming_) {
    result = kResultOk;
  } else if (IsCaller(kind)) {
    // A direct or dial-only call needs an idle modem. An IP call may also join a connected one, so
    // several IP connections share a call to the same number, while a record with another number
    // gets No until dialled_ is cleared.
    if (driver_ != nullptr && (dialled_.empty() || dialled_ == number) &&
        (driver_->IsModemIdle() || (transport == kDialIp && driver_->IsConnected())) &&
        (transport == kDialDirect || transport == kDialDirect2 || transport == kDialOnly ||
         (transport == kDialIp && ppp_ != nullptr))) {
      // StepLink and CloseLink read this later to tell a dial-only call from one that carries
      // data.
      dial_mode_ = transport;
      if (driver_->IsConnected()) {
        result = bare_ip ? kResultNo : kResultOk;
      } else if (Dial(number)) {
        // An accepted dial counts as Ok at once, so the circuit is made while the call is still
        // coming up.
        result = bare_ip ? kResultNo : kResultOk;
        if (transport == kDialIp && ppp_ != nullptr) {
          // Kept for BeginSub, which runs only when the call has been answered. A GSM modem with
          // GPRS on uses the driver's pair; otherwise the record's login serves, or its identity
          // when the login is empty.
          if (IsGsmModemKind(kind_) && (driver_->GPRSEnabled() == 1 || driver_->GPRSEnabled() == 2))
            SetPppLogin(driver_->GprsLogOn(), driver_->GprsPassword());
          else
            SetPppLogin(record.Login().empty() ? record.Identity() : record.Login(), record.PSW());
        }
      }
    }
  } else {
    result = kResultOk;
  }
  // For a dial-only call, Ok just means that the number was accepted; no circuit follows.
  if (transport == kDialOnly || result != kResultOk) return result;
  TCv* cv = FindOrCreateCv(record);
  return cv != nullptr ? cv->Open(cnx, record) : static_cast<uint8_t>(kResultErrorMedia);
}

TCv* TNodNetU::CreateCv(const TConnectionRecord& record) {
  uint8_t transport = record.Transport();
  // The request holds for one circuit: the next one made is direct whatever its record says, and
  // the mark is cleared at once.
  if (direct_request_) {
    direct_request_ = false;
    transport = kDialDirect;
  }
  if (transport == kDialDirect || transport == kDialDirect2) return TCv::Create<TCvComDirect>(record, this);
  if (transport == kDialIp) return TNodNetIPZel::CreateCv(record);
  // Any other transport has no circuit here, which OpenCv reports as a media error.
  return nullptr;
}

uint8_t TNodNetU::GetMediaKind() const {
  if (IsGsmModemKind(kind_)) return ppp_ != nullptr && ppp_->Value() ? 6 : 3;
  return 2;
}

std::string TNodNetU::GetInfoText() const {
  std::string text = TNodNetIPZel::GetInfoText();
  if (port_ == nullptr) return text;
  text += "\tComTx/Rx:" + IntToStr(port_->TransmittedCount()) + "/" + IntToStr(port_->ReceivedCount()) + "\t";
  if (TNodSubProtocol* sub = RunningSubProtocol()) text += sub->GetStatusText();
  return text;
}

// ---------------------------------------------------------------------------------------------------------
// The sub-protocols' host

void TNodNetU::SetPppLogin(const std::string& login, const std::string& password) {
  ppp_login_ = login;
  ppp_password_ = password;
}

void TNodNetU::SetRadioLevel(uint8_t level) {
  level = std::min<uint8_t>(level, 100);
  // The host hears every reading, even a repeated one; the property signals only a changed level.
  LineHostHooks.RadioLevel(*this, level);
  if (level == radio_level_) return;
  radio_level_ = level;
  ChildChanged(kModemNetRadioLevel);
}

TNodConnexion* TNodNetU::DialConnexion() {
  return dynamic_cast<TNodConnexion*>(FindChildByName(kDialConnexionName));
}

TModemExchange* TNodNetU::ExchangeCircuit() {
  for (TCv* cv = FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next())) {
    auto* direct = dynamic_cast<TCvComDirect*>(cv);
    // A direct circuit in the start state is passed over; the first one in stop or run is taken.
    if (direct != nullptr && (cv->State() == kRunStop || cv->State() == kRunRun)) return direct;
  }
  return nullptr;
}

bool TNodNetU::ClaimModemSlot(TModemDriver* driver) {
  // First come, first served: a second driver is refused and must not act as the owner. The two
  // other slots follow the same rule.
  if (driver_ != nullptr) return false;
  driver_ = driver;
  sms_.SetDriver(driver);
  return true;
}

void TNodNetU::ReleaseModemSlot(TModemDriver* driver) {
  // A driver that was refused the slot may still call this, and must not evict the one that holds
  // it.
  if (driver_ != driver) return;
  // The link step must not point at an empty slot, so the link starts over. The SMS part drops its
  // pointer too, as the driver may be about to go.
  if (link_step_ == kLinkHayes) link_step_ = kLinkInit;
  driver_ = nullptr;
  sms_.SetDriver(nullptr);
}

bool TNodNetU::ClaimAutoConfSlot(TNodSubProtocol* autoconf) {
  if (autoconf_ != nullptr) return false;
  autoconf_ = autoconf;
  return true;
}

void TNodNetU::ReleaseAutoConfSlot(TNodSubProtocol* autoconf) {
  if (autoconf_ != autoconf) return;
  // Later steps are left alone: PPP keeps running when the auto-configuration goes after handing
  // over.
  if (link_step_ == kLinkAutoConf) link_step_ = kLinkInit;
  autoconf_ = nullptr;
}

bool TNodNetU::ClaimPppSlot(TNodProtocolPPP* ppp) {
  if (ppp_ != nullptr) return false;
  ppp_ = ppp;
  return true;
}

void TNodNetU::ReleasePppSlot(TNodProtocolPPP* ppp) {
  if (ppp_ != ppp) return;
  if (link_step_ == kLinkPpp) link_step_ = kLinkInit;
  ppp_ = nullptr;
}

TIpLayer* TNodNetU::PppIpLayer() {
  return IpLayer();
}

void TNodNetU::PppLinkUp(uint32_t own_address, uint32_t dns_address) {
  // Set before SetLinkUp, so whatever reacts to the link coming up already finds the address.
  Address = own_address;
  LineHostHooks.LinkAddress(*this, IpToStr(own_address));
  SetLinkUp();
  // Zero means that PPP named no server; the stored address is then left alone. DNS connections
  // read it when they build their record.
  if (TNodTCPIP* ip = IpLayerNode(); ip != nullptr && dns_address != 0) ip->DnsWanAddress = dns_address;
  NetTrace(kTraceEvent, "PPP IP " + IpToStr(own_address));
}

// ---------------------------------------------------------------------------------------------------------
// Pages

template <class F>
void TNodNetU::WithView(F write) {
  // The view is a temporary holding the slots of this moment, so the function given must not keep
  // it after returning.
  write(TModemPageView{*this, *this, HayesSlot(), autoconf_, ppp_, RunningSubProtocol(), kind_selectable_,
                       Embedded()});
}

void TNodNetU::WritePageExtra() {
  TNodNetIPZel::WritePageExtra();
  WithView([](const TModemPageView& v) { WriteModemPageExtra(v); });
}

void TNodNetU::WriteConnexionsPage() {
  TNodNetIPZel::WriteConnexionsPage();
  WithView([](const TModemPageView& v) { WriteModemConnexionTabs(v); });
}

bool TNodNetU::HandlePostField(int field, int action) {
  if (TNodNetIPZel::HandlePostField(field, action)) return true;
  THTMLBuffer* p = CurrentPageBuffer;
  // On the PPP page the answer is final: an action PPP does not know is not offered to the modem
  // fields.
  if (p != nullptr && p->PageCode == kModemPagePpp) return Usable(ppp_) && ppp_->HandlePost(action);
  bool handled = false;
  WithView([&](const TModemPageView& v) { handled = HandleModemPostField(v, field, action); });
  return handled;
}

void TNodNetU::WriteConfigPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // The settings page writes these rows inside its own section; the tabs of the sub-protocols that write
  // rows (the driver, the auto-configuration) and the call test get a table of their own. PPP's tab writes
  // its own sections.
  const bool table = p->PageCode != kPageDefault && p->PageCode != kModemPagePpp;
  if (table) p->BeginPlainTable(0, "");
  WithView([](const TModemPageView& v) { WriteModemConfigPage(v); });
  if (table) p->EndTable();
}

void TNodNetU::WriteLinkPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  // With no sub-protocol on the line there are no rows, so no empty table is written.
  if (p == nullptr || RunningSubProtocol() == nullptr) return;
  // The monitor page writes the link's rows straight after its header: they get a table of their own.
  p->BeginPlainTable(0, "");
  WithView([](const TModemPageView& v) { WriteModemLinkPage(v); });
  p->EndTable();
}

// ---------------------------------------------------------------------------------------------------------
// TCvComDirect

TCvComDirect::TCvComDirect(const TConnectionRecord& record, TNetHost* net)
    : TCv(record, net), rx_(kRxCapacity, kRxCapacity) {
  // Read once at construction: a mark changed later does not alter a circuit already made.
  if (TNodNetU* node = Node()) IncomingFlag = node->IsIncomingCall() ? 1 : 0;
}

TNodNetU* TCvComDirect::Node() const {
  return dynamic_cast<TNodNetU*>(GetNet());
}

void TCvComDirect::Event(uint8_t kind) {
  TCv::Event(kind);
  // SetState sends the same tick just before a running circuit stops, so the exchange gets a last
  // turn there.
  if (kind == kTeleEventTick) TickLineMessagerie();
}

uint8_t TCvComDirect::Open(TCnxPort* cnx, const TConnectionRecord& record) {
  return OpenLineMessagerie(cnx, record);
}

uint8_t TCvComDirect::Send(TBuffer& buffer, TMessagerie* messagerie) {
  (void)messagerie;
  // Until StartData the modem may still be in its command dialogue, so the buffer is left
  // untouched for a later try.
  if (!data_ready_) return kResultWait;
  TNodNetU* net = Node();
  if (net == nullptr || net->Port() == nullptr) {
    // Without a port the data can never leave, so it is dropped and not kept for a retry.
    buffer.Reset();
    return kResultNo;
  }
  LastSend = GetUptime();
  return net->Port()->PutBuffer(&buffer);
}

void TCvComDirect::Flush() {
  TCv::Flush();
  if (TNodNetU* net = Node(); net != nullptr && net->Port() != nullptr) {
    // The queues belong to the shared line, so bytes waiting there for a sub-protocol are cleared
    // as well.
    net->Port()->ClearTx();
    net->Port()->ClearRx();
  }
  rx_.Reset();
  rx_.Shrink(true);
}

void TCvComDirect::PushByte(uint8_t byte) {
  TNodNetU* net = Node();
  if (net == nullptr || net->Port() == nullptr || FirstMessagerie() == nullptr) return;
  // When the buffer is full the new byte is dropped and the older ones are kept.
  if (rx_.Size() < kRxCapacity) rx_.Append(&byte, 1);
}

bool TCvComDirect::StartData() {
  // Set before the bytes are delivered, so that a reply sent from inside Receive is not told to
  // wait. It stays set even when the method returns false.
  data_ready_ = true;
  TNodNetU* net = Node();
  TMessagerie* m = FirstMessagerie();
  if (net == nullptr || net->Port() == nullptr || m == nullptr) return false;
  // Bytes gathered by PushByte before the data phase are handed over first, then the tick lets the
  // exchange act without waiting for the next cycle.
  if (rx_.Size() > 0) {
    LastReceive = GetUptime();
    m->Receive(rx_);
  }
  m->Event(kTeleEventTick);
  return true;
}

uint8_t TCvComDirect::ExchangeProtocol() const {
  return Record().Protocol();
}

TNodConnexion* TCvComDirect::ExchangeConnexion() const {
  return dynamic_cast<TNodConnexion*>(GetConnexion());
}

// ---------------------------------------------------------------------------------------------------------

TNodNetU* FindModem(TNod* root, std::string_view path) {
  if (root == nullptr) return nullptr;
  // An empty path searches the whole tree from the root. A path that finds nothing gives a null
  // top, so the loop is skipped and the answer is null. The top node itself can be the match.
  TNod* top = path.empty() ? root : FindByPath(root, path);
  for (TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false))
    if (auto* net = dynamic_cast<TNodNetU*>(n)) return net;
  return nullptr;
}
