/*
 * Implements connection nodes: boolean variables that, while true, may hold a session on a network
 * node. `SetStatus` is the hub: opening or open leads to `Open`, which finds the network and asks
 * it for a circuit, and closed leads to `CloseWithReason`. Both set the status again, and the
 * recursion ends at the test for an unchanged status and at `open_guard_`. Socket events feed the
 * real state back, and `Tick` repeats failed attempts when AutoStart is on. The settings live in
 * member fields and in `record_`, which the child properties read and write through the
 * connection; aliases can claim its session events with a callback.
 */
#include "net/core/connection.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/version.h"
#include "net/core/ip_network.h"
#include "net/core/page_hooks.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"

ORVO_NOD_CLASS_DEFINE(TNodConnexion, TNodVarBoolean, NodInfoDefault(1, 0));
ORVO_NOD_CLASS_DEFINE(TNodConnexionAbstract, TNodConnexion, NodInfoDefault(1, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodConnexionTCP, TNodConnexionAbstract,
                      NodInfo(1, 107, kNodDefaultIcon, kTextCnxTCPCaption));
ORVO_NOD_CLASS_DEFINE(TNodConnexionCOM, TNodConnexionAbstract,
                      NodInfo(1, 104, kNodDefaultIcon, kTextCnxCOMCaption));
ORVO_NOD_CLASS_DEFINE(TNodPropNetCnxMode, TNodPropVirtualSmall, NodInfoDefault(2, 110));
ORVO_NOD_CLASS_DEFINE(TNodPropNetProtocol, TNodPropVirtualSmall, NodInfoDefault(2, 111));

// Stored as the plain virtual string property it stands for (class id 190, text icon).
ORVO_NOD_CLASS_DEFINE(TNodPropCnxPassword, TNodPropVirtualString, NodInfo(kKindString, 190, 307, 0));

// Stored as the plain alias it extends (class id 48), so that a record no owner declares reads back as one.
ORVO_NOD_CLASS_DEFINE(TNodAliasConnexion, TNodAlias, NodInfo(kKindString, 48, 4436, kTextAlias));

namespace {

// Compared with a difference of `GetUptime` values in `Tick`, so it is in the same unit.
constexpr int32_t kCustomerOpenLimit = 120;
constexpr uint32_t kClassIdNetCom = 96;

struct TPropRow {
  int32_t Id;
  const TNodClass* Cls;
  uint8_t Flags;
  uint32_t Name;
};

// The values of these properties live in the connection, so a new row also needs a case in
// `GetChildValue` and `SetChildValue` of `TNodConnexionAbstract`, or it falls through to the base
// class. `kCnxDomain` is the exception: an alias, read through `AliasTarget`.
constexpr TPropRow kAbstractProps[] = {
    {kNetStatus, &ClassTNodPropVirtualNetStatus, kNodDeclared, kTextNetStatus},
    {kNetError, &ClassTNodPropVirtualNetError, kNodDeclared, kTextNetError},
    {kNetTitle, &ClassTNodPropVirtualString, kNodDeclared, kTextNetTitle},
    {kCnxMonitor, &ClassTNodPropVirtualBoolean, kNodDeclared, kTextNetMonitor},
    {kCnxAutoStart, &ClassTNodPropVirtualBoolean, kNodDeclared, kTextCnxAutoStart},
    {kCnxTentaTempo, &ClassTNodPropVirtualLong, kNodDeclaredCarried, kTextCnxTentaTempo},
    {kCnxTentaTimer, &ClassTNodPropVirtualLong, kNodDeclaredCarriedValueNotSaved, kTextCnxTentaTimer},
    {kCnxWaitDelay, &ClassTNodPropVirtualLong, kNodDeclared, kTextCnxWaitDelay},
    {kCnxSYSAcces, &ClassTNodPropVirtualBoolean, kNodDeclared, kTextCnxSYSAcces},
    {kCnxParityEven, &ClassTNodPropVirtualBoolean, kNodDeclared, kTextCnxParityEven},
    {kCnxKind, &ClassTNodPropNetCnxMode, kNodDeclaredCarried, kTextCnxKind},
    {kCnxWDServer, &ClassTNodPropVirtualLong, kNodDeclared, kTextCnxWDServer},
    {kCnxProtocol, &ClassTNodPropNetProtocol, kNodDeclared, kTextCnxProtocol},
    {kCnxProtocolMode, &ClassTNodPropVirtualSmall, kNodDeclared, kTextCnxProtocolMode},
    {kCnxIdentity, &ClassTNodPropVirtualString, kNodDeclaredCarried, kTextCnxIdentity},
    {kCnxLogin, &ClassTNodPropVirtualString, kNodDeclaredCarried, kTextCnxLogin},
    {kCnxPSW, &ClassTNodPropCnxPassword, kNodDeclaredCarried, kTextCnxPSW},
    {kCnxLogOn, &ClassTNodPropVirtualString, kNodDeclaredCarried, kTextCnxLogOn},
    {kCnxDomain, &ClassTNodAlias, kNodDeclared, kTextCnxDomain},
};

// A value out of range is moved to the nearest bound and not refused: 0 with a lower bound of 1
// gives 1.
int32_t ClampLong(const TZODValue& v, int32_t lo, int32_t hi) {
  return std::clamp(ValueAsLong(v), lo, hi);
}

// Stores a field and tells whether it changed.
template <class T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// The target of an alias child, or nil.
TNod* AliasTarget(const TNod* node, int32_t id) {
  auto* alias = dynamic_cast<TNodAlias*>(node->ChildById(id));
  return alias != nullptr ? alias->GetTarget() : nullptr;
}

void SetAliasPath(TNod* node, int32_t id, std::string_view path) {
  if (auto* alias = dynamic_cast<TNodAlias*>(node->ChildById(id))) alias->SetPath(CutText(path, 255));
}

// On failure `out` is left untouched, so the caller's initial value serves as the default for a
// missing property.
bool ReadLongChild(const TNod* node, int32_t id, int32_t& out) {
  TNod* child = node->ChildById(id);
  TZODValue v;
  if (child == nullptr || !child->GetValue(v)) return false;
  out = ValueAsLong(v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TNodConnexion

TNodConnexion::~TNodConnexion() {
  // Sessions that still name this connection run on without it.
  for (TNetSocket* s : sessions_) s->ForgetConnexion();
  attached_ = nullptr;
}

// `SetStatus` and `SetError` do nothing while this is true, so a tree being loaded opens no
// session through them.
bool TNodConnexion::Loading() const {
  TNodTreeState* tree = TreeState();
  return tree != nullptr && tree->Loading;
}

void TNodConnexion::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      status_ = 0;
      error_ = 0;
      auto_start_ = false;
      tenta_tempo_ = 2;
      // The class id comes from the virtual `GetNetClass`, so the record of a TCP connection names
      // the IP network class without further work in the derived class.
      InitCallRequest(static_cast<int32_t>(NodClassIdOf(GetNetClass())), kProtocolDorix, "", "", "", "",
                      kCnxKindCustomer, 0, record_);
      next_attempt_ = 0;
      break;
    case kNodStageStart:
      // The first attempt after a start is not immediate: it waits one `tenta_tempo_`. Scheduling
      // also makes the node cyclic, and `Tick` then decides whether there is anything to repeat.
      ResetRetry();
      ScheduleRetry();
      UpdateMonitor(monitor_);
      break;
    case kNodStageRun:
      // `Open` clears the flag before it tries, so the repetition goes on only if the flag is set
      // again during the attempt. An error other than "Wait" ends it here.
      if (waiting_for_name_) {
        if (error_ == kResultWait)
          Open();
        else
          waiting_for_name_ = false;
      }
      Tick();
      break;
    case kNodStageStop:
      CloseWithReason(kResultOk);
      UpdateMonitor(false);
      break;
    default:
      break;
  }
}

void TNodConnexion::NotifySetting(int32_t id) {
  (void)id;
  Changed();
}

// The new status is stored before acting on it, because `Open` and `CloseWithReason` call back
// into this method. From closed, setting opening runs `Open`; on success that sets open, whose own
// call of `Open` returns at the guard. The stamp is what `Tick` measures the opening time from.
void TNodConnexion::SetStatus(uint8_t state) {
  if (state == status_ || Loading()) return;
  status_stamp_ = GetUptime();
  status_ = state;
  if (state == kCnxClosed)
    CloseWithReason(error_);
  else
    Open();
  NotifySetting(kNetStatus);
}

void TNodConnexion::SetError(uint8_t code) {
  if (code == error_ || Loading()) return;
  error_ = code;
  NotifySetting(kNetError);
}

void TNodConnexion::SetProtocol(uint8_t number) {
  uint8_t old = record_.Protocol();
  record_.SetProtocol(number);
  // A protocol that never starts by itself turns AutoStart off when the connection takes it.
  if (auto_start_ && !ProtocolAllowsAutoStart()) SetAutoStart(false);
  // Unchanged, also while a tree loads: the protocol's properties exist since the connection took it, and
  // the second pass of a load must not free them again after they took their stored values.
  if (old == number) return;
  // Only connections of the abstract branch have the protocol as a child property and carry the
  // properties of a protocol.
  if (dynamic_cast<TNodConnexionAbstract*>(this) == nullptr) return;
  ChildChanged(kCnxProtocol);
  // The old protocol's properties are removed before the new protocol adds its own, as both use
  // the same range of ids. The sibling is read first because `DeleteChild` takes the child away.
  for (TNod* child = FirstChild(); child != nullptr;) {
    TNod* next = child->NextSibling();
    if (child->Id() >= kCnxProtocolFirst && child->Id() <= kCnxProtocolLast) DeleteChild(child);
    child = next;
  }
  ProtocolClassOf(number).InitConnexion(this);
}

bool TNodConnexion::ProtocolAllowsAutoStart() const {
  return (ProtocolClassOf(record_.Protocol()).GetConnexionFlags() & kCnxFlagNoAutoStart) == 0;
}

// Asking for AutoStart under a protocol that forbids it counts as switching it off. The node is
// made cyclic even without a change, so that `Tick` runs once and stops the cycle itself when
// there is nothing to do.
void TNodConnexion::SetAutoStart(bool on) {
  if (on && !ProtocolAllowsAutoStart()) on = false;
  if (on != auto_start_) {
    auto_start_ = on;
    if (dynamic_cast<TNodConnexionAbstract*>(this) != nullptr) ChildChanged(kCnxAutoStart);
  }
  SetCyclic(true);
}

void TNodConnexion::Configure(bool auto_start, int32_t tenta_tempo, std::string_view domain_path,
                              std::string_view net_path, std::string_view logon, uint8_t protocol,
                              uint8_t kind) {
  if (dynamic_cast<TNodConnexionAbstract*>(this) != nullptr) {
    SetAliasPath(this, kCnxNet, net_path);
    SetAliasPath(this, kCnxDomain, domain_path);
  }
  // AutoStart is checked here against the protocol held so far; `SetProtocol` below withdraws it
  // when the new protocol does not allow it.
  SetAutoStart(auto_start);
  tenta_tempo_ = std::clamp(tenta_tempo, 1, kCnxTentaTempoMax);
  record_.SetKind(std::min<uint8_t>(kind, kCnxKindServerAgent));
  SetProtocol(protocol);
  SetLogOn(logon);
}

// Makes a single call with a foreign record, provided the connection's value is true. Switching
// the value off first ends a session that still uses the old record; switching it on again clears
// the retry time and the error. With AutoStart off, `Tick` does not repeat the call.
void TNodConnexion::OpenWithRecord(int32_t tenta_tempo, const TConnectionRecord& record) {
  if (!Value()) return;
  TZODValue v;
  ValueFromBool(v, false);
  SetValue(v);
  auto_start_ = false;
  tenta_tempo_ = std::clamp(tenta_tempo, 1, kCnxTentaTempoMax);
  record_ = record;
  ValueFromBool(v, true);
  SetValue(v);
  SetStatus(kCnxOpening);
}

bool TNodConnexion::SetValue(const TZODValue& value) {
  bool was = Value();
  TNodVarBoolean::SetValue(value);
  // The stored value is compared before and after, so writing the same state again neither closes
  // a session nor clears an error.
  if (Value() != was) {
    if (Value()) {
      // A zero time means no waiting: with AutoStart on, the next `Tick` tries at once.
      next_attempt_ = 0;
      SetError(kResultOk);
    } else {
      CloseWithReason(error_);
    }
  }
  SetCyclic(true);
  return true;
}

bool TNodConnexion::GetRecord(TConnectionRecord& out) {
  out = record_;
  return true;
}

// The network alias has priority over the place in the tree. If it leads to a node of the wrong
// class the answer is nil, and the ancestors are not tried.
TNodNet* TNodConnexion::FindNet() const {
  const TNodClass& cls = GetNetClass();
  if (TNod* target = AliasTarget(this, kCnxNet))
    return target->IsOfClass(cls) ? dynamic_cast<TNodNet*>(target) : nullptr;
  for (TNod* p = Parent(); p != nullptr; p = p->Parent())
    if (p->IsOfClass(cls)) return dynamic_cast<TNodNet*>(p);
  return nullptr;
}

// Does not open again while a session is attached. The guard stops re-entry through `SetStatus`,
// which this method calls itself.
void TNodConnexion::Open() {
  if (open_guard_) return;
  open_guard_ = true;
  waiting_for_name_ = false;
  if (attached_ == nullptr) {
    // The result starts as the reason for not getting further: "Disabled" while the value is
    // false, then "Error Param" when there is no network or `GetRecord` refuses the settings.
    uint8_t result = kResultDisabled;
    if (Value()) {
      result = kResultErrorParam;
      TNodNet* net = FindNet();
      TConnectionRecord record;
      if (net != nullptr && GetRecord(record)) result = net->OpenCv(this, record);
    }
    // The error is stored before the status, because setting the status to closed passes `error_`
    // on as the close reason.
    SetError(result);
    if (result == kResultOk) {
      // Both steps are made so that the notification for opening comes before the one for open; a
      // step already reached does nothing.
      SetStatus(kCnxOpening);
      SetStatus(kCnxOpen);
    } else if (result == kResultWait) {
      SetStatus(kCnxOpening);
    } else {
      SetStatus(kCnxClosed);
    }
  }
  // Keeps the run stage coming, which calls `Open` again until the name is there.
  if (waiting_for_name_) SetCyclic(true);
  open_guard_ = false;
}

// `sessions_` holds each socket that names this connection, while `attached_` is the one that
// drives the status. On a server connection a second socket therefore joins the list but changes
// neither status nor error when it runs or closes. The owner is called last, when the fields
// already show the new state.
void TNodConnexion::OnSocketEvent(TNetSocket* socket, uint8_t kind, TSocketExchange& exchange) {
  if (kind == kSockAttached && std::find(sessions_.begin(), sessions_.end(), socket) == sessions_.end())
    sessions_.push_back(socket);
  if (kind == kSockClosed)
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), socket), sessions_.end());
  switch (kind) {
    case kSockAttached:
      if (attached_ == nullptr) {
        attached_ = socket;
        if (status_ != kCnxOpen) SetStatus(kCnxOpening);
      }
      break;
    case kSockRuns:
      if (socket == attached_) SetStatus(kCnxOpen);
      break;
    case kSockClosed:
      if (socket == attached_) {
        // Cleared before the status changes, otherwise `CloseWithReason` would close the same
        // socket again.
        attached_ = nullptr;
        OnClosed();
        SetStatus(kCnxClosed);
        // Set after the status, because closing stores the previous error once more; the socket's
        // own result has to be the one that remains.
        SetError(exchange.Result);
      }
      break;
    default:
      break;
  }
  if (owner_callback_)
    owner_callback_(this, socket, exchange, kind);
  else
    exchange.Part[0] = 0;
}

// Walks the class ancestry of the direct parent, not the tree: a modem network further up does not
// count.
bool TNodConnexion::IsOnModemNetwork() const {
  for (const TNodClass* c = Parent() != nullptr ? &Parent()->Class() : nullptr; c != nullptr; c = c->Parent)
    if (NodClassIdOf(*c) == kClassIdModemNetwork) return true;
  return false;
}

void TNodConnexion::OnClosed() {
  if (auto_start_ && State() == kNodStateRunning) ScheduleRetry();
}

// Runs only while the node is cyclic. With a delay of 30, a failure at 1000 sets the next attempt
// to 1030 and the ticks until then return early. A client that entered opening at 500 is given up
// at 621, the first moment more than 120 later.
void TNodConnexion::Tick() {
  if (Value() && auto_start_) {
    if (status_ == kCnxClosed) {
      if (GetRetryRemaining() > 0) return;
      SetError(kResultOk);
      SetStatus(kCnxOpening);
      // `SetStatus` has run `Open` to its end, so the status already tells how the attempt went:
      // closed means failure and a new delay.
      if (status_ == kCnxClosed)
        ScheduleRetry();
      else
        ResetRetry();
    } else if (status_ == kCnxOpening) {
      // Servers may wait for their peer without limit; a client that never finishes opening is timed out.
      if (record_.Kind() == kCnxKindCustomer && GetUptime() - status_stamp_ > kCustomerOpenLimit) {
        // Set before the status, which hands this code on as the reason for closing the socket.
        SetError(kResultTimeOut);
        SetStatus(kCnxClosed);
        ScheduleRetry();
      }
    }
  } else {
    // Without AutoStart or with the value false there is nothing to repeat, so the cycle is
    // stopped, except while a name is awaited.
    if (!waiting_for_name_) SetCyclic(false);
    ResetRetry();
  }
}

const TNodClass& TNodConnexion::GetNetClass() const {
  return ClassTNodNet;
}

uint8_t TNodConnexion::GetMediaKind() const {
  TNodNet* net = FindNet();
  return net != nullptr ? net->GetMediaKind() : 0;
}

void TNodConnexion::CloseWithReason(uint8_t reason) {
  // The socket is detached before it is closed, so its closed event no longer meets `attached_`
  // and does not run the status change a second time.
  if (TNetSocket* s = attached_) {
    attached_ = nullptr;
    s->Close(reason);
  }
  // If the status was not closed yet, this enters the method once more with the old error. That
  // inner pass finds no socket, and the `SetError` below then puts the wanted reason in place.
  SetStatus(kCnxClosed);
  SetError(reason);
  link_path_.clear();
}

// 0 stands both for no attempt scheduled and for an attempt that is due. A next attempt at 1030
// gives 18 at time 1012 and 0 at 1040, never a negative number.
int32_t TNodConnexion::GetRetryRemaining() const {
  if (next_attempt_ == 0) return 0;
  return std::max(0, next_attempt_ - GetUptime());
}

void TNodConnexion::ScheduleRetry() {
  next_attempt_ = GetUptime() + tenta_tempo_;
  SetCyclic(true);
}

// An existing ring is kept when the monitor is switched on again. Switching it off, or having
// tracing disabled, drops the ring together with its lines.
void TNodConnexion::UpdateMonitor(bool on) {
  if (on && TraceEnabled && MakeTraceRing) {
    if (!ring_) ring_ = MakeTraceRing(this);
  } else {
    ring_.reset();
  }
}

void TNodConnexion::TraceToRing(uint8_t kind, std::string_view text) {
  if (ring_) ring_->Add(kind, text);
}

// A path stored for the session wins over the domain alias; if it no longer leads to a node, the
// alias is used. `CloseWithReason` clears the path, so it does not outlast the session.
TNod* TNodConnexion::GetLinkTarget() const {
  if (!link_path_.empty()) {
    if (TNod* target = FindByPath(this, link_path_)) return target;
  }
  return AliasTarget(this, kCnxDomain);
}

// The callback is removed only if its method is the given one, so an owner that has since been
// replaced cannot take away its successor's claim.
bool TNodConnexion::ReleaseClaim(TMethod::Code code) {
  if (!owner_callback_ || owner_callback_.Method().CodeAddress() != code) return false;
  owner_callback_ = TCnxOwnerCallback();
  return true;
}

// A title "Call" under a network labelled "Net" gives "Net.Call". Without a title the label is the
// path, which is not cut to 63 characters here.
std::string TNodConnexion::GetLabel() const {
  if (title_.empty()) return GetPath();
  TNodNet* net = FindNet();
  std::string label = net != nullptr ? net->GetLabel() + "." + title_ : title_;
  return CutText(label, 63);
}

TNod* TNodConnexion::GetLinkedNode() const {
  return ChildById(kNetTitle);
}

bool TNodConnexion::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kNetTitle) {
    ValueFromStr(value, title_);
    return true;
  }
  return TNodVarBoolean::GetChildValue(id, value);
}

// ---------------------------------------------------------------------------------------------------------
// TNodConnexionAbstract

void TNodConnexionAbstract::HandleStage(uint8_t stage) {
  // The base stage comes first because it fills `record_`, whose protocol decides below which
  // protocol properties are added.
  TNodConnexion::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (const TPropRow& row : kAbstractProps) DeclareProperty(row.Id, *row.Cls, row.Flags, row.Name);
  ProtocolClassOf(record_.Protocol()).InitConnexion(this);
  title_ = CutText(GetName(), 31);
  // A connection below a network node opens there; one elsewhere names its network by a link.
  if (FindAncestorOfClass(this, ClassTNodNet) == nullptr)
    DeclareProperty(kCnxNet, ClassTNodAlias, kNodDeclared, kTextCnxNet);
}

bool TNodConnexionAbstract::GetChildValue(int32_t id, TZODValue& v) {
  switch (id) {
    case kNetStatus:
      ValueFromSmall(v, static_cast<int8_t>(status_));
      return true;
    case kNetError:
      ValueFromSmall(v, static_cast<int8_t>(error_));
      return true;
    case kNetTitle:
      ValueFromStr(v, title_);
      return true;
    case kCnxMonitor:
      ValueFromBool(v, monitor_);
      return true;
    case kCnxAutoStart:
      ValueFromBool(v, auto_start_);
      return true;
    case kCnxTentaTempo:
      ValueFromLong(v, tenta_tempo_);
      return true;
    case kCnxTentaTimer:
      // Worked out at each read from the scheduled time, so there is no stored value; writing it
      // is accepted and ignored.
      ValueFromLong(v, GetRetryRemaining());
      return true;
    case kCnxWaitDelay:
      ValueFromLong(v, static_cast<int32_t>(wait_delay_));
      return true;
    case kCnxSYSAcces:
      ValueFromBool(v, sys_acces_);
      return true;
    case kCnxParityEven:
      ValueFromBool(v, parity_even_);
      return true;
    case kCnxKind:
      ValueFromSmall(v, static_cast<int8_t>(record_.Kind()));
      return true;
    case kCnxWDServer:
      ValueFromLong(v, record_.WDServer());
      return true;
    case kCnxProtocol:
      ValueFromSmall(v, static_cast<int8_t>(record_.Protocol()));
      return true;
    case kCnxProtocolMode:
      ValueFromSmall(v, static_cast<int8_t>(record_.ProtocolMode()));
      return true;
    case kCnxIdentity:
      ValueFromStr(v, record_.Identity());
      return true;
    case kCnxLogin:
      ValueFromStr(v, record_.Login());
      return true;
    case kCnxPSW:
      ValueFromStr(v, record_.PSW());
      return true;
    case kCnxLogOn:
      ValueFromStr(v, record_.LogOn());
      return true;
    default:
      return TNodConnexion::GetChildValue(id, v);
  }
}

bool TNodConnexionAbstract::GetChildRange(int32_t id, TChildRange& range) const {
  // These limits repeat the ones `SetChildValue` clamps to, and the two have to be changed
  // together.
  static constexpr TChildRangeRow kRanges[] = {
      {kCnxTentaTempo, 1, kCnxTentaTempoMax},
      {kCnxWaitDelay, 0, kCnxWaitDelayMax},
      {kCnxWDServer, 0, kCnxWDServerMax},
  };
  return FindChildRange(kRanges, id, range) || TNodConnexion::GetChildRange(id, range);
}

// Cases that break out report the change through `ChildChanged`, and only if the value differs.
// Those that return directly have either left the notification to the setter they call or have
// nothing to report.
bool TNodConnexionAbstract::SetChildValue(int32_t id, const TZODValue& v) {
  bool changed = false;
  switch (id) {
    case kNetStatus:
      // Writing the status opens or closes the session, so it takes effect only in a running node.
      // At other times the value is accepted and dropped.
      if (State() == kNodStateRunning) SetStatus(static_cast<uint8_t>(ClampLong(v, kCnxClosed, kCnxOpen)));
      return true;
    case kNetError:
      if (State() == kNodStateRunning)
        SetError(static_cast<uint8_t>(ClampLong(v, kResultOk, kResultPinRequested)));
      return true;
    case kNetTitle:
      changed = Store(title_, CutText(ValueAsStr(v), 31));
      break;
    case kCnxMonitor:
      changed = Store(monitor_, ValueAsBool(v));
      // The field alone does nothing; the trace ring has to be made or dropped along with it.
      if (changed) UpdateMonitor(monitor_);
      break;
    case kCnxAutoStart:
      SetAutoStart(ValueAsBool(v));
      return true;
    case kCnxTentaTempo:
      changed = Store(tenta_tempo_, ClampLong(v, 1, kCnxTentaTempoMax));
      break;
    case kCnxTentaTimer:
      return true;  // read only
    case kCnxWaitDelay:
      changed = Store(wait_delay_, static_cast<uint32_t>(ClampLong(v, 0, kCnxWaitDelayMax)));
      break;
    case kCnxSYSAcces:
      changed = Store(sys_acces_, ValueAsBool(v));
      break;
    case kCnxParityEven:
      changed = Store(parity_even_, ValueAsBool(v));
      break;
    case kCnxKind: {
      auto kind = static_cast<uint8_t>(ClampLong(v, 0, 4));
      changed = kind != record_.Kind();
      record_.SetKind(kind);
      break;
    }
    case kCnxWDServer: {
      int32_t wd = ClampLong(v, 0, kCnxWDServerMax);
      changed = wd != record_.WDServer();
      record_.SetWDServer(wd);
      break;
    }
    case kCnxProtocol: {
      int32_t n = ValueAsLong(v);
      // A number outside the table becomes `kProtocolNone` and is not clamped, since the nearest
      // bound would be some unrelated protocol.
      SetProtocol(static_cast<uint8_t>(n >= 0 && n < kProtocolCount ? n : kProtocolNone));
      return true;
    }
    case kCnxProtocolMode: {
      auto mode = static_cast<uint8_t>(ClampLong(v, 0, 2));
      changed = mode != record_.ProtocolMode();
      record_.SetProtocolMode(mode);
      break;
    }
    case kCnxIdentity: {
      std::string s = ValueAsStr(v);
      // The new text is cut to the record's limit before comparing, so a longer text that begins
      // with a full stored one is not reported as a change. The next three texts follow the same
      // rule.
      changed = s.substr(0, TConnectionRecord::kMaxIdentity) != record_.Identity();
      record_.SetIdentity(s);
      break;
    }
    case kCnxLogin: {
      std::string s = ValueAsStr(v);
      changed = s.substr(0, TConnectionRecord::kMaxLogin) != record_.Login();
      record_.SetLogin(s);
      break;
    }
    case kCnxPSW: {
      std::string s = ValueAsStr(v);
      changed = s.substr(0, TConnectionRecord::kMaxPSW) != record_.PSW();
      record_.SetPSW(s);
      break;
    }
    case kCnxLogOn: {
      std::string s = ValueAsStr(v);
      changed = s.substr(0, TConnectionRecord::kMaxLogOn) != record_.LogOn();
      record_.SetLogOn(s);
      break;
    }
    default:
      return TNodConnexion::SetChildValue(id, v);
  }
  if (changed) ChildChanged(id);
  return true;
}

void TNodConnexionAbstract::NodeChanged(TNod* node) {
  TNodConnexion::NodeChanged(node);
}

// ---------------------------------------------------------------------------------------------------------
// TNodAliasConnexion

void TNodAliasConnexion::TargetEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded) {
    // The base handles the new binding first, and `target_` is read after that.
    TNodAlias::TargetEvent(node, kind);
    if (auto* cnx = dynamic_cast<TNodConnexion*>(target_); cnx != nullptr && callback_)
      cnx->SetOwnerCallback(callback_);
    return;
  }
  // Only the end of the binding lets the connection go; a change of the connection is passed on as for
  // every alias, and the owner keeps hearing its sessions.
  if (kind == kNodListenerGone && callback_) {
    // The claim is given back before the base handles the end of the binding, while `target_` can
    // still name the connection.
    if (auto* cnx = dynamic_cast<TNodConnexion*>(target_))
      cnx->ReleaseClaim(callback_.Method().CodeAddress());
  }
  TNodAlias::TargetEvent(node, kind);
}

// The old claim is released before `callback_` is overwritten, because its method address is
// needed to find it. Without a target the callback is just kept, and `TargetEvent` makes the claim
// when a connection is bound. An empty callback only lets go.
void TNodAliasConnexion::SetCallback(const TCnxOwnerCallback& cb) {
  auto* cnx = dynamic_cast<TNodConnexion*>(target_);
  if (cnx != nullptr && callback_) cnx->ReleaseClaim(callback_.Method().CodeAddress());
  callback_ = cb;
  if (cnx != nullptr && callback_) cnx->SetOwnerCallback(callback_);
}

// ---------------------------------------------------------------------------------------------------------
// TNodConnexionTCP and TNodConnexionCOM

void TNodConnexionTCP::HandleStage(uint8_t stage) {
  TNodConnexionAbstract::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kCnxHotePort, ClassTNodPropLong, kNodDeclared, kTextCnxHotePort);
  DeclareProperty(kCnxDestPort, ClassTNodPropLong, kNodDeclared, kTextCnxDestPort);
  // The address property (address or host name) belongs to the IP networks; it is declared once built.
  const TNodClass& dest_ip = NodClassById(15);
  if (!dest_ip.Placeholder) DeclareProperty(kCnxDestIP, dest_ip, kNodDeclared, kTextCnxDestIP);
  DeclareProperty(kCnxUDP, ClassTNodPropBoolean, kNodDeclared, kTextCnxUDP);
}

const TNodClass& TNodConnexionTCP::GetNetClass() const {
  return ClassTNodNetIP;
}
const TNodClass& TNodConnexionCOM::GetNetClass() const {
  // The COM network class comes with the protocol folder of the host's ports, above the framework: the
  // factory answers it by its stored class id.
  return NodClassById(kClassIdNetCom);
}

// 0 covers a missing property, an unreadable value and a host name, so callers cannot tell these
// apart from the result.
uint32_t TNodConnexionTCP::GetDestAddress() const {
  TNod* dest = ChildById(kCnxDestIP);
  TZODValue v;
  if (dest == nullptr || !dest->GetValue(v)) return 0;
  std::string text = ValueAsStr(v);
  if (HasLetter(text)) return 0;  // a host name: the IP network resolves it
  return StrToIp(text);
}

// Fills a copy of the stored record, leaving `record_` itself unchanged; ports without a property
// count as 0. A port of 70000 cut to 16 bits would become 4464 and reach another service, so the
// method returns false and `Open` ends with "Error Param".
bool TNodConnexionTCP::GetRecord(TConnectionRecord& out) {
  TNodConnexionAbstract::GetRecord(out);
  out.SetTransport(kTransportIP);
  int32_t host = 0;
  int32_t dest = 0;
  ReadLongChild(this, kCnxHotePort, host);
  ReadLongChild(this, kCnxDestPort, dest);
  // Ports are 16-bit in the record: a value that does not fit is refused, never cut.
  if (host < 0 || host > 65535 || dest < 0 || dest > 65535) return false;
  out.SetHostPort(static_cast<uint16_t>(host));
  out.SetDestPort(static_cast<uint16_t>(dest));
  out.SetAddress(GetDestAddress());
  uint16_t flags = ProtocolClassOf(out.Protocol()).GetConnexionFlags();
  bool udp = false;
  // The UDP property counts only for protocols that let the user choose; for the others the
  // protocol's own flag decides and the property is ignored. A missing property means no UDP.
  if (flags & kCnxFlagUdpSelectable) {
    int32_t u = 0;
    ReadLongChild(this, kCnxUDP, u);
    udp = u != 0;
  } else {
    udp = (flags & kCnxFlagUdpForced) != 0;
  }
  out.SetUDP(udp);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Choice lists

std::string KindChoiceText(uint8_t current_kind) {
  std::string text;
  // Each kind becomes one entry of number, equals sign, text and a closing bar; the "#" in front
  // marks the current one.
  for (uint8_t k = kCnxKindCustomer; k <= kCnxKindMonoServer; ++k) {
    if (k == current_kind) text += "#";
    text += IntToStr(k) + "=" + ConnectionKindText(k) + "|";
  }
  return CutText(text, 255);
}

// An empty set means no restriction, and every protocol with a name is offered. With a set, a
// number must be in it and have a name, except `kProtocolNone`, which may be offered without one.
bool ProtocolChoiceOffers(const TSet48& protocols, int number, bool named) {
  if (SetIsEmpty(protocols)) return named;
  return SetHas(protocols, number) && (named || number == kProtocolNone);
}

std::vector<std::pair<int, std::string>> ProtocolChoiceList(const TSet48& protocols) {
  std::vector<std::pair<int, std::string>> list;
  for (int n = 0; n < kProtocolCount; ++n) {
    std::string name = ProtocolName(n);
    // The name "..." is taken as the sign of a number without a protocol.
    if (ProtocolChoiceOffers(protocols, n, name != "...")) list.emplace_back(n, std::move(name));
  }
  return list;
}

std::vector<std::pair<int, std::string>> RoleChoiceList() {
  return {{0, RoleText(0)}, {1, RoleText(1)}, {2, RoleText(2)}};
}

namespace {
// Goes through the tree depth first, testing children and never the starting node itself. A
// connection counts only directly below a network node, but the search continues beneath every
// child, listed or not. A null `kinds` admits all kinds.
void CollectConnexions(TNod* node, const TSet48& protocols, const TNodClass& cls, const TSet48* kinds,
                       bool skip_listened, const TNod* current, std::vector<TNodConnexion*>& out) {
  for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    TNodConnexion* cnx = AsConnexion(child);
    if (cnx != nullptr && child->IsOfClass(cls) && node->IsOfClass(ClassTNodNet)) {
      const TConnectionRecord& r = cnx->StoredRecord();
      bool keep = SetIsEmpty(protocols) || SetHas(protocols, r.Protocol());
      if (kinds != nullptr && !SetHas(*kinds, r.Kind())) keep = false;
      // A connection something already listens to is left out, unless it is the current choice,
      // which must stay visible in its own list.
      if (skip_listened && child != current && child->ListenerCount() > 0) keep = false;
      if (keep) out.push_back(cnx);
    }
    CollectConnexions(child, protocols, cls, kinds, skip_listened, current, out);
  }
}
}  // namespace

// Null roots are skipped, and the result follows the order of the roots. A root lying inside
// another one would bring its connections in twice. The pointers are borrowed from the tree and
// hold only as long as the nodes do.
std::vector<TNodConnexion*> ConnexionChoiceList(const std::vector<TNod*>& roots, const TSet48& protocols,
                                                const TNodClass& cls, const TSet48* kinds, bool skip_listened,
                                                const TNod* current) {
  std::vector<TNodConnexion*> out;
  for (TNod* root : roots)
    if (root != nullptr) CollectConnexions(root, protocols, cls, kinds, skip_listened, current, out);
  return out;
}

// ---- the connection form, from the framework's pages

TNetMonitor* TNodConnexion::Monitor() const {
  // Nil both when there is no ring and when the ring is of another class, so callers have to test
  // the result.
  return dynamic_cast<TNetMonitor*>(ring_.get());
}
void TNodConnexion::WritePage() {
  // The page methods from here on only forward to `NetPageHooks`, so the form's content is decided
  // by the functions set there.
  NetPageHooks.WriteConnexionPage(*this);
}
void TNodConnexion::WriteConfigRows(uint16_t flags) {
  NetPageHooks.WriteConnexionForm(*this, flags);
}
void TNodConnexionAbstract::WriteSettingsRows(uint16_t flags) {
  NetPageHooks.WriteAbstractSettingsRows(*this, flags);
}
void TNodConnexionAbstract::WriteProtocolRows() {
  NetPageHooks.WriteProtocolRows(*this);
}
bool TNodConnexionAbstract::HandlePost(int field, int action) {
  return NetPageHooks.HandleFormPost(*this, field, action);
}
void TNodConnexionTCP::WriteSettingsRows(uint16_t flags) {
  // The abstract version is not called here, so the TCP hook alone decides which settings rows
  // appear.
  NetPageHooks.WriteTcpSettingsRows(*this, flags);
}
