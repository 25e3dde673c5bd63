/*
 * Runs the calls of the unit to its data center, on a main side A and an optional backup side B
 * with up to two connections each. It is a state machine: code that wants a change sets
 * requested_, and the next Process enters that state; SecondStep adds the timing, the opening of
 * connections and the timeouts. OnCnxEvent is driven by the connection and writes requests and
 * reads answers through the HTTP exchange. The subscribed senders supply the items of a body and
 * get their replies by sender number. The reason of the call, the selected senders and the session
 * id tie these parts together.
 */
#include "services/zep_client/zep_client.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/exchange_elements.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/http_client/http_client.h"
#include "nodes/aliases.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/zep_records.h"
#include "tree/system/system_node.h"

ORVO_NOD_CLASS_DEFINE(TNodZEPCustomerRess, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, 78, kIconRess, kTextZepClass));

namespace {

// The one client that makes calls. A client created while this is set marks itself with free_me_
// and is removed later by the active one.
TNodZEPCustomerRess* TheClient = nullptr;

constexpr uint32_t kBodyCapacity = 16384;
constexpr size_t kLinesCapacity = 4096;
constexpr int32_t kFirstCallUptime = 10;
constexpr int32_t kSoftDate = 596160000;  // 2018-11-05 00:00 UTC
constexpr uint32_t kPicZepClientOne = 992870;
constexpr uint32_t kPicZepClientBackup = 992871;
constexpr const char* kMediaNames[] = {"Undef", "COM", "RTC", "GSM", "SMS", "LAN", "GPRS", "3G", "4G"};

// The connection alias of a call state; 0 for the states without one.
int32_t StateAlias(uint8_t state) {
  // Each connection owns four consecutive states: opening, exchanging, done and failed. State 9 is
  // thus CnxA2 exchanging and state 15 CnxB1 done. The preparing states 3 and 12 belong to no
  // connection and give 0.
  if (state >= 4 && state <= 7) return kZepCnxA1;
  if (state >= 8 && state <= 11) return kZepCnxA2;
  if (state >= 13 && state <= 16) return kZepCnxB1;
  if (state >= 17 && state <= 20) return kZepCnxB2;
  return 0;
}
// The first state of a connection's stage (opening): 4, 8, 13 or 17.
uint8_t StageBase(uint8_t state) {
  // The other states of a connection are offsets from this one: +1 exchanging, +2 done, +3 failed.
  if (state >= 4 && state <= 7) return 4;
  if (state >= 8 && state <= 11) return 8;
  if (state >= 13 && state <= 16) return 13;
  if (state >= 17 && state <= 20) return 17;
  return 0;
}

// Built afresh at each use; ReleaseConnections compares it with a connection's callback to tell
// whether the connection is still claimed by this client.
TCnxOwnerCallback OwnCallback(TNodZEPCustomerRess* client) {
  return TCnxOwnerCallback::Bind<&TNodZEPCustomerRess::OnCnxEvent>(client);
}

}  // namespace

TNodZEPCustomerRess* ZepClient() {
  return TheClient;
}

TNodZEPCustomerRess::~TNodZEPCustomerRess() {
  if (TheClient == this) {
    TheClient = nullptr;
    // The kernel's running client is cleared only if it is still this one, so a client that has
    // taken over keeps its registration.
    if (RunningExchangeClient() == this) SetRunningExchangeClient(nullptr);
  }
}

void TNodZEPCustomerRess::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kNoDelays);
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      ActivationText = kTextZepActivation;
      GetOrCreateIOPin(*this, kZepCall, ClassTNodPropIOInBoolean, 1, true, false, "Call");
      GetOrCreateIOPin(*this, kZepConnected, ClassTNodPropIOOutVirtualDigital, 11, true, false, "Connected");
      GetOrCreateIOPin(*this, kZepDateExchange, ClassTNodPropIOOutVirtualString, 12, true, false,
                       "GMTDateExchange");
      GetOrCreateIOPin(*this, kZepNextCall, ClassTNodPropIOOutVirtualString, 13, true, false, "GMTNextCall");
      GetOrCreateIOPin(*this, kZepDCAExchange, ClassTNodPropIOOutVirtualAnalog, 14, true, false,
                       "DCAExchange");
      GetOrCreateIOPin(*this, kZepDCAError, ClassTNodPropIOOutVirtualAnalog, 15, true, false, "DCAError");
      GetOrCreateIOPin(*this, kZepDCAStatus, ClassTNodPropIOOutVirtualInteger, 16, true, false, "DCAStatus");
      GetOrCreateIOPin(*this, kZepDCBExchange, ClassTNodPropIOOutVirtualAnalog, 17, true, false,
                       "DCBExchange");
      GetOrCreateIOPin(*this, kZepDCBError, ClassTNodPropIOOutVirtualAnalog, 18, true, false, "DCBError");
      GetOrCreateIOPin(*this, kZepDCBStatus, ClassTNodPropIOOutVirtualInteger, 19, true, false, "DCBStatus");
      // The client reports its failures through its statuses and witness, not a Fault pin.
      ShowIOPin(*this, kRessFault, false);
      // The loop needs the four alias ids to be consecutive, as do ReleaseConnections and the
      // "first + 1" in EnterPrepare.
      for (int32_t id = kZepCnxA1; id <= kZepCnxB2; ++id)
        DeclareProperty(id, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kZepDCMode, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZepTentaA, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZepTentaB, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZepDelayCnxMax, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kZepTopPeriod, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kZepTopGMT, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kZepTopOffset, ClassTNodPropVirtualLong, kNodDeclared, 0);
      // The account code is shown and set from level 3 on.
      if (TNod* account = DeclareProperty(kZepAccount, ClassTNodPropVirtualString, kNodDeclared, 0))
        account->SetWriteLevel(3);
      if (TheClient == nullptr) {
        TheClient = this;
        SetRunningExchangeClient(this);
      } else {
        free_me_ = true;
      }
      exchange_status_ = kExchangeStatusEnd;
      // State 1 is only requested here; it is entered by the first Process.
      requested_ = 1;
      TZODValue title;
      ValueFromStr(title, GetText(kTextZepTitle));
      TNodRess::SetChildValue(kRessTitle, title);
      // The client calls only once it is switched on.
      TZODValue off;
      ValueFromBool(off, false);
      SetValue(off);
      break;
    }
    case kNodStageStart: {
      // A client of another tree (one being replaced by a load) gives way to this one.
      if (TheClient != this && (TheClient == nullptr || TheClient->Root() != Root())) {
        TheClient = this;
        free_me_ = false;
        SetRunningExchangeClient(this);
      }
      auto* call = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kZepCall));
      // The input's present value becomes the starting point for edge detection, so a Call input
      // that is already on at start does not trigger a call.
      last_call_ = call != nullptr && call->GetValue();
      ShowIOPin(*this, kZepDCBExchange, dc_mode_ != kZepSideAOnly);
      ShowIOPin(*this, kZepDCBError, dc_mode_ != kZepSideAOnly);
      ShowIOPin(*this, kZepDCBStatus, dc_mode_ != kZepSideAOnly);
      break;
    }
    case kNodStageStop:
      // Entered directly and not through requested_, so the connections are released before the
      // stage ends.
      EnterState(1);
      selected_.clear();
      cancel_.clear();
      store_lines_.clear();
      point_lines_.clear();
      break;
    case kNodStageFree:
      if (TheClient == this) {
        TheClient = nullptr;
        if (RunningExchangeClient() == this) SetRunningExchangeClient(nullptr);
      }
      senders_.clear();
      break;
    default:
      break;
  }
}

std::string TNodZEPCustomerRess::GetChildName(int32_t id) const {
  // The names stand in the order of the ids from kZepCall to kZepAccount, which must stay without
  // gaps. The id kZepCall + 10 gives "CnxA1". A new id needs its name at the same position.
  static constexpr const char* kNames[] = {
      "Call",      "Connected",   "GMTDateExchange", "GMTNextCall", "DCAExchange", "DCAError",
      "DCAStatus", "DCBExchange", "DCBError",        "DCBStatus",   "CnxA1",       "CnxA2",
      "CnxB1",     "CnxB2",       "DCMode",          "TentaA",      "TentaB",      "DelayCnxMax",
      "TopPeriod", "TopGMT",      "TopOffset",       "ZAC"};
  if (id >= kZepCall && id <= kZepAccount) return kNames[id - kZepCall];
  return TNodRess::GetChildName(id);
}

int32_t TNodZEPCustomerRess::Counter(int32_t id) const {
  switch (id) {
    case kZepDCAExchange:
      return dca_exchange_;
    case kZepDCAError:
      return dca_error_;
    case kZepDCAStatus:
      return dca_status_;
    case kZepDCBExchange:
      return dcb_exchange_;
    case kZepDCBError:
      return dcb_error_;
    case kZepDCBStatus:
      return dcb_status_;
    default:
      return 0;
  }
}

bool TNodZEPCustomerRess::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kZepConnected:
      ValueFromBool(value, connected_);
      return true;
    case kZepDateExchange:
      ValueFromStr(value, TimeToShortText(date_exchange_));
      return true;
    case kZepNextCall:
      ValueFromStr(value, TimeToShortText(next_call_));
      return true;
    case kZepDCAExchange:
    case kZepDCAError:
    case kZepDCBExchange:
    case kZepDCBError:
      ValueFromDouble(value, Counter(id));
      return true;
    case kZepDCAStatus:
    case kZepDCBStatus:
      ValueFromLong(value, Counter(id));
      return true;
    case kZepDCMode:
      ValueFromSmall(value, static_cast<int8_t>(dc_mode_));
      return true;
    case kZepTentaA:
      ValueFromSmall(value, static_cast<int8_t>(tenta_a_));
      return true;
    case kZepTentaB:
      ValueFromSmall(value, static_cast<int8_t>(tenta_b_));
      return true;
    case kZepDelayCnxMax:
      ValueFromLong(value, delay_cnx_max_);
      return true;
    case kZepTopPeriod:
      ValueFromSmall(value, static_cast<int8_t>(top_period_));
      return true;
    case kZepTopGMT:
      ValueFromBool(value, top_gmt_);
      return true;
    case kZepTopOffset:
      ValueFromLong(value, top_offset_);
      return true;
    case kZepAccount:
      ValueFromStr(value, AccessCodeText(account_));
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodZEPCustomerRess::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kZepDateExchange:
      date_exchange_ = ShortTextToTime(ValueAsStr(value));
      ChildChanged(id);
      return true;
    case kZepDCMode: {
      // Clamped before the comparison, so a written 7 counts as 2 and changes nothing if the mode
      // is already 2.
      const uint8_t mode = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 2));
      // Writing the same mode again must return here, or it would wipe the error flags and
      // statuses of both sides.
      if (mode == dc_mode_) return true;
      dc_mode_ = mode;
      error_a_ = error_b_ = false;
      dca_status_ = dcb_status_ = 0;
      for (int32_t pin : {kZepDCBExchange, kZepDCBError, kZepDCBStatus})
        ShowIOPin(*this, pin, dc_mode_ != kZepSideAOnly);
      ChildChanged(id);
      return true;
    }
    case kZepTentaA:
      tenta_a_ = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 1, 10));
      ChildChanged(id);
      return true;
    case kZepTentaB:
      tenta_b_ = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 1, 10));
      ChildChanged(id);
      return true;
    case kZepDelayCnxMax:
      delay_cnx_max_ = std::clamp(ValueAsLong(value), 10, 7200);
      ChildChanged(id);
      return true;
    case kZepTopPeriod:
      top_period_ = static_cast<uint8_t>(ClampPeriodChoice(ValueAsLong(value)));
      ChildChanged(id);
      return true;
    case kZepTopGMT:
      top_gmt_ = ValueAsBool(value);
      ChildChanged(id);
      return true;
    case kZepTopOffset:
      // The limit is seven days in seconds, either way.
      top_offset_ = std::clamp(ValueAsLong(value), -604800, 604800);
      ChildChanged(id);
      return true;
    case kZepAccount:
      SetAccountText(ValueAsStr(value));
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodZEPCustomerRess::SetAccountText(std::string_view text) {
  // A text under 15 characters is not parsed and gives account 0, so an empty entry clears the
  // account.
  const int32_t account = text.size() >= 15 ? ParseAccessCode(text) : 0;
  if (account == account_) return;
  account_ = account;
  ChildChanged(kZepAccount);
}

void TNodZEPCustomerRess::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.Picture = GetCurrentPicture();
  AdjustPictureSize(record);
}

void TNodZEPCustomerRess::AdjustPictureSize(TKindRecord& record) {
  record.GridWidth = 27;
  record.GridHeight = dc_mode_ == kZepSideAOnly ? 20 : 26;
}

uint32_t TNodZEPCustomerRess::GetCurrentPicture() {
  return dc_mode_ == kZepSideAOnly ? kPicZepClientOne : kPicZepClientBackup;
}

// The preparing and opening states are tested first, because states 4, 8, 13 and 17 also fall in
// the ranges used for "on main" and "on backup". In state 9 with tries_ at 2, the text is the main
// one followed by " A2" and two dots.
std::string TNodZEPCustomerRess::GetStateText() {
  const bool two = dc_mode_ != kZepSideAOnly;
  std::string text;
  if (state_ <= 2) {
    text = GetText(error_a_ || error_b_ ? kTextZepFault : kTextZepIdle);
  } else if (state_ == 3 || state_ == 4 || state_ == 8) {
    text = GetText(kTextZepPreparing) + (two ? " A" : "");
  } else if (state_ == 12 || state_ == 13 || state_ == 17) {
    text = GetText(kTextZepPreparing) + (two ? " B" : "");
  } else if (state_ <= 11) {
    text = GetText(kTextZepOnMain) + (state_ <= 7 ? " A1" : " A2");
  } else {
    text = GetText(kTextZepOnBackup) + (state_ <= 16 ? " B1" : " B2");
  }
  if (state_ == 5 || state_ == 9 || state_ == 14 || state_ == 18) text.append(tries_, '.');
  std::string summary;
  if (!two) {
    if (dca_status_ == 1) summary = GetText(kTextZepLastOk);
    if (dca_status_ == 2) summary = GetText(kTextZepBothFailed);
  } else {
    auto side = [](const char* name, uint8_t status) -> std::string {
      if (status == 0) return {};
      return std::string(name) + (status == 1 ? "Ok" : GetText(kTextZepInError));
    };
    const std::string a = side("A: ", dca_status_);
    const std::string b = side("B: ", dcb_status_);
    // The comma is set only when both sides have a status; with one of them empty, a + b is just
    // the other.
    summary = a.empty() || b.empty() ? a + b : a + ", " + b;
  }
  if (!summary.empty()) text += " (" + summary + ")";
  if (CanResend()) text += " (Retry:" + IntToStr(send_count_) + ")";
  return text;
}

// ---- senders

void TNodZEPCustomerRess::Subscribe(bool subscribe, TExchangeHandler& handler) {
  // A handler is held once however often it subscribes. Its number is its position from 1 in order
  // of subscription, and that number appears in the item ids sent to the data center.
  const auto found = std::find(senders_.begin(), senders_.end(), &handler);
  if (subscribe && found == senders_.end()) senders_.push_back(&handler);
  if (!subscribe && found != senders_.end()) {
    const size_t number = static_cast<size_t>(found - senders_.begin()) + 1;
    senders_.erase(found);
    // The selection names senders by number: the ones after the gone one move down.
    std::vector<size_t> kept;
    for (size_t n : selected_) {
      if (n == number) continue;
      // With senders 1, 2 and 4 selected and number 2 leaving, the selection becomes 1 and 3,
      // which still names the same handlers.
      kept.push_back(n > number ? n - 1 : n);
    }
    resume_ = std::min(resume_, kept.size());
    selected_ = kept;
  }
}

void TNodZEPCustomerRess::Request(int32_t time) {
  // A time already past is ignored. A later one never pushes back a call that is already set; 0 in
  // next_call_ means that none is set.
  if (time < NowUtc()) return;
  if (next_call_ == 0 || next_call_ > time) SetNextCall(time);
}

TExchangeHandler* TNodZEPCustomerRess::NextSender(uint8_t mode) {
  // The cursor counts from 1, and 0 means no walk is under way, so the loop does nothing until the
  // cursor has been set. It is moved on before the sender is asked, and goes back to 0 at the end
  // of the list.
  while (cursor_ >= 1 && cursor_ <= senders_.size()) {
    TExchangeHandler* sender = senders_[cursor_ - 1];
    ++cursor_;
    TExchangeEvent event;
    event.Kind = kExchangeQuery;
    event.Status = kExchangeModeAsk;
    sender->HandleExchangeEvent(event);
    // A mode of "ask" accepts any sender; otherwise the sender's own answer must match.
    if (mode == kExchangeModeAsk || event.Status == mode) return sender;
  }
  cursor_ = 0;
  return nullptr;
}

void TNodZEPCustomerRess::CancelCustomer(int32_t customer) {
  if (customer == 0 || customer == -1) return;
  // Each customer is queued once. The entry goes out with every body until an answer names it, and
  // only ApplyAnswer takes it off the list.
  if (std::find(cancel_.begin(), cancel_.end(), customer) == cancel_.end()) cancel_.push_back(customer);
}

bool TNodZEPCustomerRess::SendTo(size_t number, uint8_t kind, TExchangeItem* item) {
  // This range check matters because the number may come from an answer's item id, not only from
  // the selection.
  if (number < 1 || number > senders_.size()) return false;
  TExchangeEvent event;
  event.Kind = kind;
  event.Status = kExchangeModeAsk;
  event.Server = static_cast<uint8_t>(Side());
  event.Item = item;
  return senders_[number - 1]->HandleExchangeEvent(event);
}

bool TNodZEPCustomerRess::SelectSenders(uint8_t reason, bool again) {
  // A new selection always starts from the first sender, so resume_ is reset along with the list.
  selected_.clear();
  resume_ = 0;
  if (reason == kZepReasonSync) {
    store_lines_.clear();
    point_lines_.clear();
    store_lines_.reserve(kLinesCapacity);
    point_lines_.reserve(kLinesCapacity);
  }
  for (size_t n = 1; n <= senders_.size(); ++n) {
    if (reason == kZepReasonPlanned) {
      // For a planned call only the senders that say they have something are selected. With
      // "again" they are asked whether more is left, which lets one call go on over several
      // bodies.
      if (SendTo(n, again ? kExchangeMore : kExchangeBegin, nullptr)) selected_.push_back(n);
      continue;
    }
    selected_.push_back(n);
    if (reason != kZepReasonSync) continue;
    TExchangeItem item;
    TExchangeEvent event;
    event.Kind = kExchangeInventory;
    event.Status = kExchangeModeAsk;
    event.Server = 0;
    event.Item = &item;
    // A sender without an inventory stays selected but adds no line. The lines gathered here go
    // out with the first body, ahead of the items.
    if (!senders_[n - 1]->HandleExchangeEvent(event)) continue;
    if (event.Status == kExchangeModeStore) store_lines_ += item.Header + '\r';
    if (event.Status == kExchangeModePoint) point_lines_ += item.Header + '\r';
  }
  return !selected_.empty();
}

void TNodZEPCustomerRess::FailSenders() {
  for (size_t n : selected_) SendTo(n, kExchangeEnd, nullptr);
}

// ---- the states

TNodConnexion* TNodZEPCustomerRess::Connection(int32_t alias_id) const {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(alias_id));
  // Gives nullptr both when the alias is missing or has no target and when its target is not a
  // connection. The callers use this to tell which connections are set up.
  return alias != nullptr ? dynamic_cast<TNodConnexion*>(alias->GetTarget()) : nullptr;
}

TNodConnexion* TNodZEPCustomerRess::StateConnection() const {
  const int32_t alias = StateAlias(state_);
  return alias != 0 ? Connection(alias) : nullptr;
}

int TNodZEPCustomerRess::Side() const {
  // Only the connection states 13 to 20 count as side B, and only while a backup is configured;
  // everything else, including state 12, counts as side A.
  return state_ >= 13 && state_ <= 20 && dc_mode_ != kZepSideAOnly ? 1 : 0;
}

void TNodZEPCustomerRess::ReleaseConnections() {
  for (int32_t id = kZepCnxA1; id <= kZepCnxB2; ++id) {
    TNodConnexion* cnx = Connection(id);
    if (dynamic_cast<TNodConnexionTCP*>(cnx) == nullptr) continue;
    // Two clients may share a connection through their aliases, so only one that still carries
    // this client's callback is closed and released.
    if (cnx->OwnerCallback() == OwnCallback(this)) {
      cnx->SetStatus(kCnxClosed);
      cnx->ReleaseClaim(OwnCallback(this).Method().CodeAddress());
    }
  }
}

// Ends the current connection's part in the call and records how it ended. Clearing the deadline
// tells the close handling and SecondStep that no exchange is being timed any more.
void TNodZEPCustomerRess::CloseConnection(uint8_t status) {
  TNodConnexion* cnx = StateConnection();
  if (cnx != nullptr && cnx->Status() != kCnxClosed) cnx->SetStatus(kCnxClosed);
  exchange_status_ = status;
  deadline_ = 0;
  if (connected_) {
    connected_ = false;
    ChildChanged(kZepConnected);
  }
}

void TNodZEPCustomerRess::SetCounter(int32_t& counter, int32_t value, int32_t id) {
  // The counter stops at its maximum and does not wrap.
  counter = std::min(value, kZepCounterMax);
  ChildChanged(id);
}

void TNodZEPCustomerRess::SetNextCall(int32_t time) {
  if (time == next_call_) return;
  next_call_ = time;
  ChildChanged(kZepNextCall);
}

bool TNodZEPCustomerRess::CanResend() const {
  // A resend needs the kept body, a number of sends within the limit and a session id from an
  // earlier answer; without the id the body is built anew.
  return saved_ != nullptr && send_count_ >= 1 && send_count_ <= kZepSendsMax && !sid_.empty();
}

void TNodZEPCustomerRess::DropSaved() {
  saved_.reset();
  send_count_ = 0;
}

// Runs what a state does on entry. States not listed, such as opening and exchanging, do nothing
// here and are advanced by SecondStep. An entry action names its successor in requested_, so a
// call moves on by one state per Process.
void TNodZEPCustomerRess::EnterState(uint8_t state) {
  state_ = state;
  switch (state) {
    case 1:
      tries_ = 1;
      deadline_ = 0;
      ReleaseConnections();
      break;
    case 2:
      ReleaseConnections();
      // Every call starts with the main side; the backup is reached only from state 3 or from the
      // end of side A.
      requested_ = 3;
      break;
    case 3:
      EnterPrepare(0);
      break;
    case 12:
      EnterPrepare(1);
      break;
    case 6:
    case 10:
    case 15:
    case 19:
      EnterDone(state);
      break;
    case 7:
    case 11:
    case 16:
    case 20:
      EnterFailed(state);
      break;
    default:
      break;
  }
}

void TNodZEPCustomerRess::EnterPrepare(uint8_t side) {
  // The journal gets one entry when the backup comes into use, not one per call. The flag is
  // cleared by the next success on side A.
  if (side == 1 && !backup_in_use_) {
    backup_in_use_ = true;
    PostJournalEventEx(kJrnlPulse, GetText(kTextZepBackupUsed), 0, 0);
  }
  ReleaseConnections();
  tries_ = 1;
  if (!IsUnitZID(CurrentIdentity().Id)) {
    // Without a ZID the data center cannot tell the unit: no call.
    exchange_status_ = kExchangeStatusDisabled;
    // Noted once until an identity is found, since each further call would otherwise add the same
    // entry.
    if (!no_zid_noted_) PostJournalEventEx(kJrnlSystem, GetText(kTextZepNoIdentity), 0, 0);
    no_zid_noted_ = true;
    requested_ = 1;
    return;
  }
  no_zid_noted_ = false;
  // The selection is made again for each side, so a call that moves on to the backup offers its
  // senders from the start.
  SelectSenders(call_reason_, false);
  const int32_t first = side == 0 ? kZepCnxA1 : kZepCnxB1;
  // The side's first connection is preferred and the second is the fallback. Side A without any
  // connection goes on to the backup if there is one; otherwise the client returns to rest.
  if (Connection(first) != nullptr) {
    requested_ = side == 0 ? 4 : 13;
  } else if (Connection(first + 1) != nullptr) {
    requested_ = side == 0 ? 8 : 17;
  } else if (side == 0 && dc_mode_ != kZepSideAOnly) {
    requested_ = 12;
  } else {
    requested_ = 1;
  }
}

void TNodZEPCustomerRess::EnterDone(uint8_t state) {
  if (state == 6 || state == 10) {
    if (backup_in_use_) {
      backup_in_use_ = false;
      PostJournalEventEx(kJrnlPulse, GetText(kTextZepMainBack), 0, 0);
    }
    CloseConnection(kExchangeStatusOk);
    dca_status_ = 1;
    ChildChanged(kZepDCAStatus);
    // With both sides in use, a success on A is followed by a call to B. In the other modes the
    // call ends here.
    requested_ = dc_mode_ == kZepBothSides && Connection(kZepCnxB1) != nullptr ? 12 : 1;
    return;
  }
  CloseConnection(kExchangeStatusOk);
  dcb_status_ = 1;
  ChildChanged(kZepDCBStatus);
  requested_ = 1;
}

void TNodZEPCustomerRess::EnterFailed(uint8_t state) {
  // Only the failed states 7, 11, 16 and 20 come here, so 16 is enough to separate the sides.
  const bool side_b = state >= 16;
  CloseConnection(kExchangeStatusWaiting);
  if (side_b) {
    SetCounter(dcb_error_, dcb_error_ + 1, kZepDCBError);
  } else {
    SetCounter(dca_error_, dca_error_ + 1, kZepDCAError);
  }
  // F is the failed connection, O the other one of the side; their opening states.
  const uint8_t f_open = StageBase(state);
  // The partner of the failed connection on the same side: 4 pairs with 8 and 13 with 17.
  const uint8_t o_open = f_open == 4 ? 8 : f_open == 8 ? 4 : f_open == 13 ? 17 : 13;
  const uint8_t tenta = side_b ? tenta_b_ : tenta_a_;
  // A kept body is sent again over the same connection first. This does not use up one of the
  // side's tries.
  if (CanResend()) {
    requested_ = f_open;
    return;
  }
  DropSaved();
  // With tenta at 2, the first failure raises tries_ to 2 and moves to the other connection if it
  // exists, else back to the same one. The second failure finds 2 < 2 false and marks the side as
  // in error.
  if (tries_ < tenta) {
    ++tries_;
    if (Connection(StateAlias(o_open)) != nullptr) {
      requested_ = o_open;
      return;
    }
    if (Connection(StateAlias(f_open)) != nullptr) {
      requested_ = f_open;
      return;
    }
  } else if (side_b) {
    error_b_ = true;
  } else {
    error_a_ = true;
  }
  exchange_status_ = kExchangeStatusError;
  if (side_b) {
    dcb_status_ = 2;
    ChildChanged(kZepDCBStatus);
    requested_ = 1;
    return;
  }
  dca_status_ = 2;
  ChildChanged(kZepDCAStatus);
  // When side A gives up, the backup is tried in either mode that has one, provided its first
  // connection is set up.
  requested_ = dc_mode_ != kZepSideAOnly && Connection(kZepCnxB1) != nullptr ? 12 : 1;
}

void TNodZEPCustomerRess::RequestFailure() {
  const uint8_t base = StageBase(state_);
  // From state 9 the base is 8, so failure asks for state 11. Outside a connection's states
  // nothing is requested.
  if (base != 0) requested_ = base + 3;
}

void TNodZEPCustomerRess::RequestSuccess() {
  const uint8_t base = StageBase(state_);
  if (base != 0) requested_ = base + 2;
}

// Drops the call without counting an error or trying again: both sides' flags and statuses are
// cleared and the kept body is discarded.
void TNodZEPCustomerRess::Abort() {
  CloseConnection(kExchangeStatusAbort);
  requested_ = 1;
  error_a_ = error_b_ = false;
  dca_status_ = dcb_status_ = 0;
  ChildChanged(kZepDCAStatus);
  ChildChanged(kZepDCBStatus);
  DropSaved();
}

void TNodZEPCustomerRess::ResetStatistics() {
  SetCounter(dca_exchange_, 0, kZepDCAExchange);
  SetCounter(dca_error_, 0, kZepDCAError);
  SetCounter(dcb_exchange_, 0, kZepDCBExchange);
  SetCounter(dcb_error_, 0, kZepDCBError);
}

// ---- the cycle

void TNodZEPCustomerRess::FreeOtherClients() {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return;
  for (TNod* node : registry->RegisteredNodes()) {
    auto* other = dynamic_cast<TNodZEPCustomerRess*>(node);
    if (other != nullptr && other != this && other->free_me_) {
      // The mark is cleared before the removal is asked for, so the next Process does not ask for
      // it again.
      other->free_me_ = false;
      other->FreeLater(true);
    }
  }
}

// Each pass either enters one requested state or does the step of the second, never both. A client
// marked for removal does nothing at all.
void TNodZEPCustomerRess::Process() {
  if (free_me_) return;
  FreeOtherClients();
  bool entered = false;
  if (requested_ != 0) {
    const uint8_t state = requested_;
    // Cleared before EnterState, because entering a state often sets the next request; clearing it
    // afterwards would stop the call there.
    requested_ = 0;
    EnterState(state);
    entered = true;
  }
  const int32_t uptime = GetUptime();
  // Process may run many times a second; comparing with the last uptime lets the step run at most
  // once for each second, and not before the unit has been up for ten.
  if (!entered && uptime != last_second_ && uptime >= kFirstCallUptime) {
    last_second_ = uptime;
    SecondStep(uptime);
  }
  if (state_ == 1) SetRawState(error_a_ || error_b_);
  // A disabled, aborted, timed-out or failed exchange raises the fault. Waiting does not, so a
  // failure that is still being retried raises none.
  SetFault(exchange_status_ != kExchangeStatusNone && exchange_status_ != kExchangeStatusOk &&
           exchange_status_ != kExchangeStatusWaiting && exchange_status_ != kExchangeStatusEnd);
}

void TNodZEPCustomerRess::ServiceChanged() {
  if (InService() || free_me_) return;
  if (state_ != 1) {
    CloseConnection(kExchangeStatusDisabled);
    requested_ = 0;
    // The state is entered at once and any request is dropped, so taking the client out of service
    // also releases its connections immediately.
    EnterState(1);
  }
  exchange_status_ = kExchangeStatusDisabled;
}

void TNodZEPCustomerRess::SecondStep(int32_t uptime) {
  (void)uptime;
  auto* call = dynamic_cast<TNodPropIOInBoolean*>(ChildById(kZepCall));
  const bool call_now = call != nullptr && call->GetValue();
  // Only the change from off to on asks for a call, and that call covers all senders. Holding the
  // input on does not repeat it.
  if (call_now != last_call_) {
    last_call_ = call_now;
    if (call_now) RaiseReason(kZepReasonAll);
  }
  period_.GMT = top_gmt_;
  period_.Offset = top_offset_;
  if (PeriodBoundaryDue(top_period_, period_, *clock_)) {
    const int32_t next = period_.Next + top_offset_;
    // The period's next call is taken only if it is earlier than the one already set.
    if (next_call_ == 0 || next < next_call_) SetNextCall(next);
    RaiseReason(kZepReasonPlanned);
  }
  // Once a request has been started, only the deadline and the connection's status are watched.
  // The early return holds back the call times and the state steps until the connection is over.
  if (connected_) {
    TNodConnexion* cnx = StateConnection();
    if (cnx == nullptr || deadline_ == 0) {
      Abort();
    } else if (GetUptime() >= deadline_) {
      CloseConnection(kExchangeStatusTimeOut);
      // A timeout inside a connection's states counts as a failure and follows the retry rules.
      if (StageBase(state_) != 0) {
        RequestFailure();
      } else {
        requested_ = 1;
        RaiseReason(kZepReasonPlanned);
      }
    } else if (cnx->Status() == kCnxClosed) {
      Abort();
    }
    return;
  }
  // The time the data center asked for counts only while it lies after the last exchange, so a
  // time already served does not come back.
  if (server_next_call_ > date_exchange_ && (next_call_ == 0 || server_next_call_ < next_call_))
    SetNextCall(server_next_call_);
  if (next_call_ != 0 && NowUtc() >= next_call_) {
    // Cleared before the reason is raised, so one due time gives one call.
    SetNextCall(0);
    RaiseReason(kZepReasonPlanned);
  }
  switch (state_) {
    case 4:
    case 8:
    case 13:
    case 17:
      OpeningStep();
      break;
    case 5:
    case 9:
    case 14:
    case 18:
      ExchangingStep();
      break;
    case 1:
      // A reason that arrives during a call waits here until the client is back in state 1.
      if (pending_reason_ != kZepReasonNone) {
        call_reason_ = pending_reason_;
        pending_reason_ = kZepReasonNone;
        requested_ = 2;
      }
      break;
    default:
      break;
  }
}

void TNodZEPCustomerRess::OpeningStep() {
  TNodConnexion* cnx = StateConnection();
  if (cnx == nullptr) {
    RequestFailure();
    return;
  }
  // The state stays as it is, with no deadline running, so the opening is tried again each second
  // until the other owner is done.
  if (cnx->Status() != kCnxClosed) return;  // busy with another owner
  // The claim comes before the opening, so that events of the connection reach OnCnxEvent from the
  // start.
  cnx->SetOwnerCallback(OwnCallback(this));
  resume_ = 0;
  cnx->SetStatus(kCnxOpening);
  // An opening that fails at once shows only in the status, so it is read back after being set.
  if (cnx->Status() != kCnxOpening && cnx->Status() != kCnxOpen) {
    RequestFailure();
    return;
  }
  deadline_ = GetUptime() + kZepOpenSeconds;
  exchange_status_ = kExchangeStatusWaiting;
  requested_ = static_cast<uint8_t>(state_ + 1);
}

void TNodZEPCustomerRess::ExchangingStep() {
  TNodConnexion* cnx = StateConnection();
  // Covers the time between the opening and the first request header. From then on connected_ is
  // set and SecondStep watches the deadline itself.
  const bool waiting = cnx != nullptr && cnx->Status() != kCnxClosed &&
                       (cnx->Error() == kResultOk || cnx->Error() == kResultWait) && GetUptime() < deadline_;
  if (!waiting) RequestFailure();
}

// ---- the connection's events

void TNodZEPCustomerRess::OnCnxEvent(TNodConnexion* cnx, TNetSocket* socket, TSocketExchange& exchange,
                                     uint8_t kind) {
  (void)socket;
  switch (kind) {
    case kSockAttached:
      // Each new connection sends the unit's description again. The session id survives only when
      // a kept body is to be resent.
      send_description_ = true;
      in_flight_ = false;
      if (!CanResend()) {
        DropSaved();
        sid_.clear();
      }
      return;
    case kSockClosed:
      // A body that was sent but not answered is kept for a resend. If nothing was under way, the
      // kept body and the session id are both given up.
      if (in_flight_ && sent_ != nullptr) {
        saved_ = std::move(sent_);
      } else {
        DropSaved();
        sid_.clear();
      }
      in_flight_ = false;
      // A deadline still running means that the connection closed in the middle of a call.
      // TakeAnswer clears it before a regular end, so a normal close is not taken for a failure.
      if (deadline_ != 0) {
        FailSenders();
        RequestFailure();
      }
      deadline_ = 0;
      if (connected_) {
        connected_ = false;
        ChildChanged(kZepConnected);
      }
      if (cnx != nullptr) cnx->ReleaseClaim(OwnCallback(this).Method().CodeAddress());
      return;
    case kSockProtocolEvent:
      break;
    default:
      return;
  }
  THttpExchange http = ReadHttpExchange(exchange);
  switch (http.EventCode) {
    case THttpExchange::kEventRequest:
      WriteHeader(http);
      break;
    case THttpExchange::kEventBody:
      WriteBody(http);
      break;
    case THttpExchange::kEventProgress:
      // An answer over 1 MB is refused as soon as it says so or grows past it.
      if (in_flight_ && static_cast<uint32_t>(std::max(http.ContentLength, http.Received)) > kZepAnswerMax)
        TakeAnswer(http, exchange);
      break;
    case THttpExchange::kEventComplete:
      // An answer already refused for its size has cleared in_flight_, so it is not handled a
      // second time when it completes.
      if (in_flight_) TakeAnswer(http, exchange);
      break;
    default:
      break;
  }
}

void TNodZEPCustomerRess::WriteHeader(THttpExchange& http) {
  if (!connected_) {
    connected_ = true;
    // The first request replaces the opening deadline by the limit for the whole connection.
    // Further requests on it do not extend that limit.
    deadline_ = GetUptime() + delay_cnx_max_;
    ChildChanged(kZepConnected);
  }
  if (http.RequestHeader != nullptr) http.RequestHeader->AppendStr(ZepRequestHeader(kZepServerPath, true));
}

void TNodZEPCustomerRess::WriteBody(THttpExchange& http) {
  if (http.RequestBody == nullptr) return;
  // Counted before the test, so CanResend judges the send about to be made. A body sent once and
  // kept goes out again as number 2; if it may not be resent, a new body starts at 1.
  ++send_count_;
  if (CanResend()) {
    http.RequestBody->Append(saved_->Data(), saved_->Size());
    // The body moves between saved_ and sent_, so it is either waiting for a resend or under way.
    // If the connection closes without an answer it moves back.
    sent_ = std::move(saved_);
  } else {
    saved_.reset();
    send_count_ = 1;
    sent_ = std::make_unique<TBuffer>(kBodyCapacity, kBodyCapacity);
    BuildBody(*sent_);
    http.RequestBody->Append(sent_->Data(), sent_->Size());
  }
  in_flight_ = true;
  body_time_ = GetUptime();
}

void TNodZEPCustomerRess::BuildBody(TBuffer& body) {
  TUnitDescription description;
  if (send_description_) {
    const TSiteSettings& site = SiteSettings();
    description.SoftName = "orvo-Data-PC";
    description.SoftVersion = "9.8.1";
    description.SoftDate = kSoftDate;
    description.Identity = CutText(site.Identity, 127);
    description.Label = CutText(site.Label, 31);
    description.URL = CutText(site.Url, 127);
    // The offset is local time minus UTC in seconds, for example 3600 when local time is one hour
    // ahead.
    description.GMTOffset = UtcToLocal(NowUtc()) - NowUtc();
    description.WinSum = GetSummerTime();
    description.StartDate = GetKernelStartTime();
    description.NextCall = period_.Next != 0 ? period_.Next : 0;
    // Reports the error flag of the side being called: 2 when that side had failed, otherwise 1.
    description.LastComStatus = (Side() == 0 ? error_a_ : error_b_) ? 2 : 1;
    if (TNodConnexion* cnx = StateConnection()) {
      // A medium outside the table is reported with its first name, so an unexpected value cannot
      // read past the end.
      const uint8_t media = cnx->GetMediaKind();
      description.LastComMedia = media < std::size(kMediaNames) ? kMediaNames[media] : kMediaNames[0];
    }
  }
  TZepBirth birth;
  birth.Time = NowUtc();
  birth.SID = sid_;
  birth.Identity = {CurrentIdentity().Id, account_, request_counter_};
  // Moved on before the element is appended, so a counter value is not used for two bodies even if
  // the append fails.
  request_counter_ = NextZepRequestCounter(request_counter_);
  birth.Description = send_description_ ? &description : nullptr;
  if (!AppendZepBirth(body, birth)) return;
  TBuffer data;
  TZepCommand cmd;
  cmd.Data = &data;
  int id = 1;
  for (int32_t customer : cancel_) {
    cmd = TZepCommand{"ID" + IntToStr(++id),      kZepZCACancel,  "",
                      CustomerCodeText(customer), kZepDataBase64, &data};
    body.AppendZepCmd(cmd);
  }
  auto append_lines = [&](uint8_t command, std::string& lines) {
    if (lines.empty()) return;
    data.Reset();
    data.AppendStr(lines);
    cmd = TZepCommand{"ID" + IntToStr(++id), command, "", "", kZepDataBase64, &data};
    body.AppendZepCmd(cmd);
    // Cleared once written, so the inventory goes out in one body only and not in the later ones
    // of the same call.
    lines.clear();
  };
  append_lines(kZepZCASyn, store_lines_);
  append_lines(kZepPTSyn, point_lines_);
  // The limit is tested before each item, so the last one may take the body past it. Senders not
  // reached stay behind resume_, and TakeAnswer asks for another request to carry them.
  while (body.Size() < kZepBodySoftMax && resume_ < selected_.size()) {
    const size_t number = selected_[resume_++];
    TExchangeItem item;
    SendTo(number, kExchangeBuild, &item);
    if (item.Kind == kZepNone) continue;
    // The sender's number is part of the id: sender 7 sends "IDS7", and an answer under that id is
    // passed back to it.
    cmd = TZepCommand{"IDS" + IntToStr(static_cast<int32_t>(number)),
                      item.Kind,
                      item.Status,
                      item.Header,
                      kZepDataBase64,
                      &item.Body};
    if (!body.AppendZepCmd(cmd)) break;
  }
}

void TNodZEPCustomerRess::TakeAnswer(THttpExchange& http, TSocketExchange& exchange) {
  exchange_status_ = kExchangeStatusOk;
  send_description_ = false;
  in_flight_ = false;
  sent_.reset();
  const bool oversize =
      http.ResponseBody != nullptr && (http.ResponseBody->Size() > kZepAnswerMax ||
                                       static_cast<uint32_t>(http.ContentLength) > kZepAnswerMax);
  const bool accepted = !oversize && ApplyAnswer(http.ResponseBody);
  // The call goes on over the same connection while selected senders are left. When they are
  // through, a planned call asks them for more and ends once none has any.
  if (accepted && resume_ < selected_.size()) {
    http.Phase = THttpExchange::kPhasePrepare;
  } else if (accepted && call_reason_ == kZepReasonPlanned && SelectSenders(kZepReasonPlanned, true)) {
    http.Phase = THttpExchange::kPhasePrepare;
  } else {
    // Cleared before the exchange ends, so that the following close is not counted as a broken
    // call.
    deadline_ = 0;
    http.Phase = THttpExchange::kPhaseEnd;
    if (accepted) {
      RequestSuccess();
    } else {
      exchange_status_ = kExchangeStatusError;
      FailSenders();
      RequestFailure();
    }
  }
  // The phase was changed on a local view, so it must be written back to take effect on the
  // connection.
  WriteHttpExchange(exchange, http);
}

bool TNodZEPCustomerRess::ApplyAnswer(const TBuffer* answer) {
  // Date and counter are updated for any answer that arrives, even one that is then found empty or
  // not accepted.
  date_exchange_ = NowUtc();
  ChildChanged(kZepDateExchange);
  if (Side() == 0) {
    SetCounter(dca_exchange_, dca_exchange_ + 1, kZepDCAExchange);
  } else {
    SetCounter(dcb_exchange_, dcb_exchange_ + 1, kZepDCBExchange);
  }
  if (answer == nullptr || answer->Size() == 0) return false;
  TBuffer body;
  // Parsing moves through the buffer, so it works on a copy rewound to the start and leaves the
  // answer itself untouched.
  body.Append(answer->Data(), answer->Size());
  body.Seek(0);
  TBuffer data;
  TZepCommand cmd;
  cmd.Data = &data;
  bool accepted = false;
  while (body.ParseZepCmd(cmd)) {
    if (cmd.ID.size() >= 3 && SameText(cmd.ID.substr(0, 3), "IDS")) {
      // A data center answers its closing element first: an item answer before an accepted one is no
      // acknowledgement (the senders would drop data of a failed try).
      if (!accepted) continue;
      TExchangeItem item;
      item.Kind = cmd.Command;
      item.Status = cmd.Status;
      item.Header = cmd.Argument;
      item.Body.Append(data.Data(), data.Size());
      // "IDS7" gives number 7. A negative number becomes 0, which SendTo refuses.
      SendTo(static_cast<size_t>(std::max(0, StrToInt(cmd.ID.substr(3)))), kExchangeReply, &item);
      continue;
    }
    if (cmd.Command == kZepZID) {
      TZepClosing closing;
      // A closing element that cannot be read, or whose status is not ok, ends the parsing, so the
      // items after it are not passed to the senders.
      if (!ReadZepClosing(cmd, closing) || closing.Status != kExchangeStatusOk) break;
      accepted = true;
      // With both sides in use each keeps its own error flag. In the other modes one accepted
      // answer from either side clears both.
      if (dc_mode_ == kZepBothSides) {
        (Side() == 0 ? error_a_ : error_b_) = false;
      } else {
        error_a_ = error_b_ = false;
      }
      // The data center's time is used only when the answer came soon after the body was sent, as
      // a slow answer carries an outdated time.
      if (closing.Time != 0 && GetUptime() - body_time_ < kZepClockWindow)
        AdjustClock(*this, closing.Time, kZepClockWindow);
      sid_ = CutText(closing.SID, 31);
      server_stamp_ = closing.StampTime;
      // The flags are read only when the closing element carried data, so an element without any
      // does not reset the wink.
      if (data.Size() > 0) {
        if (TNodSystem* system = SystemNode()) {
          TZODValue wink;
          ValueFromBool(wink, closing.Flags.Wink);
          system->SetChildValue(kSysWink, wink);
        }
        if (closing.Flags.SavePar) SaveConfiguration(dynamic_cast<TNodRoot*>(Root()));
        if (closing.Flags.NextCall != 0) server_next_call_ = closing.Flags.NextCall;
      }
      continue;
    }
    if (cmd.Command == kZepZCACancel) {
      const int32_t customer = ParseCustomerCode(GetField(cmd.Argument, 1, '|'));
      // The answer confirms the cancellation, so this customer is no longer sent with later
      // bodies.
      cancel_.erase(std::remove(cancel_.begin(), cancel_.end(), customer), cancel_.end());
    }
  }
  return accepted;
}
