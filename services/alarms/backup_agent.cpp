/*
 * Watches one connection for silence or loss and replaces it with a modem backup call when there
 * is something to send. Session events and the run stage keep a silence deadline and a failure
 * count; the cyclic work closes a link whose deadline has passed, then starts a backup action or
 * opens the link again. The CnxOnUse alias names the connection that carries the traffic, so its
 * users follow the switch in both directions. A publication can enable or idle the agent, and a
 * primary agent keeps it idle until that primary has given up. Witness pins of resources in the
 * chosen groups raise the backup request when LOnlyOnChange or ROnlyOnChange restricts backup to
 * changes.
 */
#include "services/alarms/backup_agent.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "net/core/circuit.h"
#include "net/core/connection.h"
#include "net/core/ip_network.h"
#include "net/core/protocols.h"
#include "net/core/socket.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/backup_texts.h"
#include "services/zop/publication.h"
#include "tree/attributes/attributes.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTeleSecours, TNodAgentTelegestion,
                      NodInfo(kKindBoolean, TNodAgentTeleSecours::kClassId, kPicAgentPage,
                              kTextBackupAgentClass));

namespace {

// The tree's count of creations and destructions (moves when nodes are made or freed).
uint32_t BackupTreeStamp(const TNod& node) {
  TNodTreeState* tree = node.TreeState();
  return tree != nullptr ? tree->TreeChangeCount : 0;
}

// A deadline equal to the present uptime has passed, and so has one of 0. OnSessionEvent relies on
// this when it zeroes the silence deadline to make the next cycle act at once.
bool BackupDeadlinePassed(int32_t deadline) {
  return GetUptime() >= deadline;
}

}  // namespace

// Everything that holds a callback bound to this agent is released while the members still exist.
// The action is told to forget the agent rather than deleted, since it can outlive it.
TNodAgentTeleSecours::~TNodAgentTeleSecours() {
  StopDiscriminantWatch();
  for (TNod* g : watched_groups_)
    g->Unsubscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnGroupSetEvent>(this));
  watched_groups_.clear();
  ListenToPublication(nullptr);
  ReleaseConnexion();
  if (action_ != nullptr) action_->ForgetAgent();
  action_ = nullptr;
}

// ======== properties

void TNodAgentTeleSecours::HandleStage(uint8_t stage) {
  TNodAgentTelegestion::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      phone_.clear();
      dest_ip_.clear();
      dest_port_ = 0;
      user_.clear();
      password_.clear();
      line_off_delay_ = kLineOffDefault;
      l_only_on_change_ = r_only_on_change_ = false;
      delay_discr_ = kDelayDiscrDefault;
      for (int32_t id : {kPhoneNumber, kDestIP, kUser, kPSW})
        DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kDestPort, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kCnx, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kLineOffDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kGroup, ClassTNodPropAttribSetGroupe, kNodDeclared, 0);
      DeclareProperty(kLOnlyOnChange, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kROnlyOnChange, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kCnxOnUse, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kASupervise, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kDelayDiscr, ClassTNodPropVirtualShort, kNodDeclared, 0);
      // No discriminant group until one is chosen.
      if (auto* groups = dynamic_cast<TNodPropAttribSet*>(ChildById(kGroup))) groups->SetSet(TAttribSet{});
      break;
    case kNodStageStart:
      RebuildGroupWords();
      // Binding comes before opening, because OpenMonitoredLink does nothing without a bound
      // connection.
      BindConnexion(dynamic_cast<TNodConnexion*>(ResolveAlias(ChildById(kCnx))));
      ResolvePrimary();
      OpenMonitoredLink(true);
      break;
    case kNodStageRun:
      if (!value_) break;
      if (session_open_ && cnx_ != nullptr) {
        // With LOnlyOnChange a starting session sets this deadline. If a session is open when it
        // passes, the monitored link is taken as good, the request is withdrawn and the backup
        // ends. 0 means no deadline is set.
        if (lan_discr_deadline_ != 0 && BackupDeadlinePassed(lan_discr_deadline_)) {
          lan_discr_deadline_ = 0;
          backup_request_ = false;
          FinishCurrentActionOk();
        }
        TNetSocket* session = cnx_->AttachedSocket();
        TCv* circuit = session != nullptr ? session->GetCv() : nullptr;
        const int32_t last = circuit != nullptr ? circuit->LastReceive : 0;
        // Comparing with the stored deadline detects new traffic without a second field. With a
        // delay of 60, a last reception at 500 gives 560; one at 520 gives 580, which differs, so
        // the deadline moves and the failures are forgotten. A last reception of 0 means nothing
        // has arrived yet.
        if (last != 0 && last + line_off_delay_ != silence_deadline_) {
          // Traffic was seen: the link works.
          FinishCurrentActionOk();
          silence_deadline_ = last + line_off_delay_;
          backup_request_ = false;
          failure_count_ = 0;
        }
      }
      if (primary_ != nullptr) {
        TakeOverPrimaryPublication();
        TNodConnexion* theirs = primary_->MonitoredConnexion();
        // While the primary's connection is open its request is copied, so this agent already
        // knows whether there is something to send when it has to take over.
        if (theirs != nullptr && theirs->Status() == kCnxOpen) backup_request_ = primary_->NeedsBackup();
        // The primary's own link works again, so this agent's call is no longer needed.
        if (primary_->SessionOpen() && action_ != nullptr && action_->Phase != kActionConfirmed)
          FinishCurrentActionOk();
      } else if (r_only_on_change_ && publication_ != nullptr && publication_->GetPendingCount() == 0) {
        // Without a primary, an empty publication queue means that nothing is left to send, so
        // both the request and the call end.
        backup_request_ = false;
        FinishCurrentActionOk();
      }
      break;
    case kNodStageStop:
      // The claim is identified by the code address of the callback given to SetOwnerCallback, so
      // both places must name the same method.
      if (cnx_ != nullptr)
        cnx_->ReleaseClaim(
            TCnxOwnerCallback::Bind<&TNodAgentTeleSecours::OnSessionEvent>(this).Method().CodeAddress());
      UpdateDiscriminantWatch(false);
      break;
    default:
      break;
  }
}

std::string TNodAgentTeleSecours::GetChildName(int32_t id) const {
  switch (id) {
    case kPhoneNumber:
      return "PhoneNumber";
    case kDestIP:
      return "DestIP";
    case kDestPort:
      return "DestPort";
    case kUser:
      return "User";
    case kPSW:
      return "PSW";
    case kCnx:
      return "Cnx";
    case kLineOffDelay:
      return "LineOffDelay";
    case kGroup:
      return "Group";
    case kLOnlyOnChange:
      return "LOnlyOnChange";
    case kROnlyOnChange:
      return "ROnlyOnChange";
    case kCnxOnUse:
      return "CnxOnUse";
    case kASupervise:
      return "ASupervise";
    case kDelayDiscr:
      return "DelayDiscr";
    default:
      return TNodAgentTelegestion::GetChildName(id);
  }
}

bool TNodAgentTeleSecours::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kPhoneNumber:
      ValueFromStr(value, phone_);
      return true;
    case kDestIP:
      ValueFromStr(value, dest_ip_);
      return true;
    case kDestPort:
      ValueFromLong(value, dest_port_);
      return true;
    case kUser:
      ValueFromStr(value, user_);
      return true;
    case kPSW:
      ValueFromStr(value, password_);
      return true;
    case kLineOffDelay:
      ValueFromLong(value, line_off_delay_);
      return true;
    case kLOnlyOnChange:
      ValueFromBool(value, l_only_on_change_);
      return true;
    case kROnlyOnChange:
      ValueFromBool(value, r_only_on_change_);
      return true;
    case kDelayDiscr:
      ValueFromShort(value, delay_discr_);
      return true;
    default:
      return TNodAgentTelegestion::GetChildValue(id, value);
  }
}

namespace {

constexpr int32_t kDestPortMax = 65535;

}  // namespace

bool TNodAgentTeleSecours::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kDestPort, 0, kDestPortMax},
      {kDelayDiscr, kDelayDiscrMin, kDelayDiscrMax},
  };
  // The table gives the limits of two children and leaves the rest to the base class.
  // SetChildValue passes the same constants when it stores them; the two must stay equal.
  return FindChildRange(kRanges, id, range) || TNodAgentTelegestion::GetChildRange(id, range);
}

bool TNodAgentTeleSecours::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kPhoneNumber:
      StoreChildTruncated(*this, id, value, phone_, kPhoneMax);
      return true;
    case kDestIP: {
      // Only a dotted IPv4 address (or nothing) is kept: the call record carries the address as a number.
      const std::string text = ValueAsStr(value);
      // A field out of range is refused rather than clamped: the text must read back as it was written.
      uint32_t address = 0;
      if (!text.empty() &&
          (text.size() > kDestIPMax || !ParseDottedIp(text, address) || IpToStr(address) != text))
        return false;
      UpdateStringField(*this, id, text, dest_ip_, kDestIPMax);
      return true;
    }
    case kDestPort: {
      // The value is limited in a 32-bit copy before it is narrowed to 16 bits: 70000 becomes
      // 65535, where a plain cast would give 4464.
      int32_t port = dest_port_;
      StoreChildLongClamped(*this, id, value, port, 0, kDestPortMax);
      dest_port_ = static_cast<uint16_t>(port);
      return true;
    }
    case kUser:
      StoreChildTruncated(*this, id, value, user_, kUserMax);
      return true;
    case kPSW:
      StoreChildTruncated(*this, id, value, password_, kPSWMax);
      return true;
    case kLineOffDelay:
      StoreChildLongClamped(*this, id, value, line_off_delay_, kLineOffMin, 0x7FFFFFFF);
      return true;
    case kLOnlyOnChange:
      StoreChildBoolean(*this, id, value, l_only_on_change_);
      return true;
    case kROnlyOnChange:
      StoreChildBoolean(*this, id, value, r_only_on_change_);
      // Turning ROnlyOnChange off takes LOnlyOnChange with it. That second change was not asked
      // for by the writer, so it is announced separately.
      if (!r_only_on_change_ && l_only_on_change_) {
        l_only_on_change_ = false;
        ChildChanged(kLOnlyOnChange);
      }
      return true;
    case kDelayDiscr:
      StoreChildShortClamped(*this, id, value, delay_discr_, kDelayDiscrMin, kDelayDiscrMax);
      return true;
    default:
      return TNodAgentTelegestion::SetChildValue(id, value);
  }
}

// Holds at most one protocol, that of the monitored connection, and is empty when there is no
// connection or its protocol is 0.
TSet48 TNodAgentTeleSecours::GetProtocolSet() const {
  TSet48 set{};
  if (const uint8_t p = MonitoredProtocol(); p != 0) SetAdd(set, p);
  return set;
}

uint8_t TNodAgentTeleSecours::MonitoredProtocol() const {
  return cnx_ != nullptr ? cnx_->StoredRecord().Protocol() : 0;
}

TNodAlias* TNodAgentTeleSecours::CnxOnUseAlias() const {
  return dynamic_cast<TNodAlias*>(ChildById(kCnxOnUse));
}

TNod* TNodAgentTeleSecours::ConnexionInUse() const {
  return ResolveAlias(ChildById(kCnxOnUse));
}

void TNodAgentTeleSecours::PointConnexionInUse(TNod* target) {
  TNodAlias* alias = CnxOnUseAlias();
  // A null target leaves the alias where it points, and an unchanged target does not write the
  // path again, which spares the alias's listeners a needless change.
  if (alias == nullptr || target == nullptr || alias->GetTarget() == target) return;
  alias->SetPath(target->GetPath());
}

// ======== changes

void TNodAgentTeleSecours::NodeChanged(TNod* node) {
  if (node == this) {
    // Disabling the agent withdraws the request, sends the traffic back to the monitored
    // connection and ends the running action.
    if (!value_) {
      backup_request_ = false;
      failure_count_ = 0;
      PointConnexionInUse(cnx_);
      if (TATActionTeleSecours* action = action_) {
        // Cleared before the action is finished: its phase handler then no longer finds itself
        // current and does not retry the call.
        action_ = nullptr;
        action->FinishWithError(kResultEnd, "");
        action->Result = kResultEnd;
      }
    }
    if (r_only_on_change_) UpdateDiscriminantWatch(value_);
    TNodAgentTelegestion::NodeChanged(node);
    return;
  }
  if (node != nullptr && node->Parent() == this) {
    switch (node->Id()) {
      case kCnx: {
        auto* target = dynamic_cast<TNodConnexion*>(ResolveAlias(node));
        // An alias rewritten to the same connection leaves the link alone; a new target is bound
        // and opened at once.
        if (target != cnx_) {
          BindConnexion(target);
          OpenMonitoredLink(true);
        }
        return;
      }
      case kGroup:
        // The old watch was chosen by the old groups. It is dropped here, and the cyclic work
        // builds a new one from the new words while ROnlyOnChange is set.
        UpdateDiscriminantWatch(false);
        RebuildGroupWords();
        return;
      case kASupervise: {
        ResolvePrimary();
        // A primary that is named but cannot be resolved yet also idles this agent, so it does not
        // start calling before the primary appears.
        SetIdle(primary_ != nullptr || PrimaryNamed());
        return;
      }
      default:
        break;
    }
  }
  TNodAgentTelegestion::NodeChanged(node);
}

// ======== the monitored connection

void TNodAgentTeleSecours::BindConnexion(TNodConnexion* cnx) {
  // Binding the same connection again keeps its claim and session. A null connection just releases
  // the old one.
  if (cnx == cnx_) return;
  ReleaseConnexion();
  if (cnx != nullptr) cnx->Subscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnConnectionGone>(this));
  cnx_ = cnx;
}

void TNodAgentTeleSecours::ReleaseConnexion() {
  TNodConnexion* old = cnx_;
  // Cleared before the claim and the subscription are released, so that events caused by the
  // release fail the cnx_ tests in the handlers and are ignored.
  cnx_ = nullptr;
  session_open_ = false;
  if (old == nullptr) return;
  old->ReleaseClaim(
      TCnxOwnerCallback::Bind<&TNodAgentTeleSecours::OnSessionEvent>(this).Method().CodeAddress());
  old->Unsubscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnConnectionGone>(this));
}

void TNodAgentTeleSecours::OnConnectionGone(TNod* node, int kind) {
  // Reacts to the end of the subscription on the current connection. A deliberate release has
  // already cleared cnx_ and does not pass this test.
  if (kind != kNodListenerGone || node != cnx_) return;
  cnx_->ReleaseClaim(
      TCnxOwnerCallback::Bind<&TNodAgentTeleSecours::OnSessionEvent>(this).Method().CodeAddress());
  cnx_ = nullptr;
  session_open_ = false;
}

void TNodAgentTeleSecours::CloseMonitoredLink() {
  if (cnx_ == nullptr) return;
  // A connection that the primary monitors as well stays open, since closing it here would cut the
  // primary's link.
  if (primary_ != nullptr && primary_->MonitoredConnexion() == cnx_) return;
  cnx_->SetStatus(kCnxClosed);
  session_open_ = false;
}

// Finds the publication by walking the aliases that listen to a node and taking the first whose
// parent is a publication. It looks for one pointing at CnxOnUse first, then, for the ZOP
// protocol, for one pointing straight at the monitored connection.
TNodRessZOPExport* TNodAgentTeleSecours::FindPublication() {
  auto publication_of = [](TNod* watched) -> TNodRessZOPExport* {
    if (watched == nullptr) return nullptr;
    // The listener cursor belongs to the node, not to this walk. It is put back afterwards so that
    // an outer walk over the same listeners can go on.
    const uint32_t saved = watched->ListenerCursor();
    watched->ResetListenerCursor();
    TNodRessZOPExport* found = nullptr;
    TNod* alias = nullptr;
    while (found == nullptr && watched->NextListenerOfClass(ClassTNodAlias, alias))
      found = alias->Parent() != nullptr ? dynamic_cast<TNodRessZOPExport*>(alias->Parent()) : nullptr;
    watched->SetListenerCursor(saved);
    return found;
  };
  TNodRessZOPExport* found = publication_of(ChildById(kCnxOnUse));
  if (found == nullptr && MonitoredProtocol() == kProtocolZop) found = publication_of(cnx_);
  return found;
}

void TNodAgentTeleSecours::OpenMonitoredLink(bool forced) {
  if (cnx_ == nullptr) return;
  // An unforced call opens only a closed link whose retry wait is over; a forced one restarts the
  // link whatever its state.
  if (!forced && (cnx_->Status() != kCnxClosed || !BackupDeadlinePassed(retry_wait_))) return;
  if (TNodRessZOPExport* publication = FindPublication()) {
    ListenToPublication(publication);
    // The publication's watchdog replaces the configured delay, with a margin of half its value
    // but at least 10. A watchdog of 60 gives 90, one of 20 gives 30 and one of 0 gives 10.
    line_off_delay_ = std::max<int32_t>(0, GetChildLong(*publication, TNodRessZOPExport::kPushWatchDog));
    const int32_t half = line_off_delay_ / 2;
    line_off_delay_ += half < 11 ? 10 : half;
    ChildChanged(kLineOffDelay);
  }
  // The agent decides when the link opens, so automatic starting is turned off, and it claims the
  // connection before changing the status so that it receives the session's events.
  cnx_->SetAutoStart(false);
  cnx_->SetOwnerCallback(TCnxOwnerCallback::Bind<&TNodAgentTeleSecours::OnSessionEvent>(this));
  // Closed and opened again.
  cnx_->SetStatus(kCnxClosed);
  session_open_ = false;
  // The old error is cleared so that the test after opening sees only what this attempt produced.
  cnx_->SetError(kResultOk);
  cnx_->SetStatus(kCnxOpening);
  // An attempt that fails at once needs its retry wait set here; otherwise the next cycle could
  // try again immediately.
  if (cnx_->Status() == kCnxClosed && cnx_->Error() != kResultOk) retry_wait_ = GetUptime() + kRetryWait;
}

void TNodAgentTeleSecours::OnSessionEvent(TNodConnexion* connection, TNetSocket* session,
                                          TSocketExchange& exchange, uint8_t event) {
  (void)session, (void)exchange;
  if (connection != cnx_) return;
  switch (event) {
    case kSockAttached:
      retry_wait_ = GetUptime() + kRetryWait;
      // The silence is counted from the attachment, so a session that receives nothing at all also
      // runs into the deadline.
      silence_deadline_ = GetUptime() + line_off_delay_;
      break;
    case kSockRuns:
      if (l_only_on_change_) lan_discr_deadline_ = GetUptime() + kLanDiscrimination;
      PointConnexionInUse(cnx_);
      session_open_ = true;
      break;
    case kSockClosed:
      session_open_ = false;
      // Without ROnlyOnChange every loss asks for a backup. With it, a loss keeps an earlier
      // request but does not make one.
      backup_request_ = NeedsBackup() || !r_only_on_change_;
      discrimination_pending_ = false;
      retry_wait_ = GetUptime() + kRetryWait;
      silence_deadline_ = 0;
      // The count stops at 255 instead of wrapping to 0, which would read as no failures.
      if (failure_count_ < 255) ++failure_count_;
      break;
    default:
      break;
  }
}

// ======== the cyclic work

void TNodAgentTeleSecours::CyclicWork() {
  SetCyclePeriod(*this, kPeriodMs);
  if (r_only_on_change_) UpdateDiscriminantWatch(true);
  if (IsIdle()) return;
  // With LOnlyOnChange the link is not even opened until something has to be sent.
  if (l_only_on_change_ && !NeedsBackup()) return;
  if (cnx_ == nullptr || !BackupDeadlinePassed(silence_deadline_)) return;
  CloseMonitoredLink();
  // With ROnlyOnChange the monitored link stays closed once the action has left its waiting phase.
  // Without it the link is tried during the call as well, so its recovery can end the backup.
  if (action_ != nullptr && action_->Phase != kActionWaiting && r_only_on_change_) return;
  // Backup comes first; if it is not due yet or not allowed, the monitored link gets another try.
  if (NeedsBackup() && StartBackup()) return;
  OpenMonitoredLink(false);
}

bool TNodAgentTeleSecours::StartBackup() {
  // One failure is not enough: after the first the link is reopened, after the second the call
  // starts. A pending discrimination also holds the call back until the session has closed, so the
  // monitored link is tried first.
  if (failure_count_ <= 1 || discrimination_pending_) return false;
  // Only a confirmed action is replaced. One that is still running, or a failed one the agent
  // still holds, blocks a new call.
  if (action_ != nullptr && action_->Phase != kActionConfirmed) return false;
  failure_count_ = 0;
  if (TATActionTeleSecours* finished = action_) {
    action_ = nullptr;
    delete finished;  // it leaves the queue itself
  }
  auto* action = new TATActionTeleSecours();
  // Create registers the action through SetCurrentAction, which is why the pointer is not stored
  // here.
  action->Create(this);
  return true;
}

void TNodAgentTeleSecours::FinishCurrentActionOk() {
  if (action_ != nullptr && action_->Phase != kActionConfirmed) action_->FinishOk();
}

// ======== idle state and the primary agent

void TNodAgentTeleSecours::ResolvePrimary() {
  TNod* target = ResolveAlias(ChildById(kASupervise));
  auto* primary = dynamic_cast<TNodAgentTeleSecours*>(target);
  // An agent that names itself has no primary; otherwise IsIdle would call itself without end.
  primary_ = primary != this ? primary : nullptr;
}

bool TNodAgentTeleSecours::PrimaryNamed() const {
  const auto* alias = dynamic_cast<const TNodAlias*>(ChildById(kASupervise));
  // A path that is still pending counts as a name, so this can be true while primary_ is null.
  return alias != nullptr && (alias->Target() != nullptr || !alias->PendingPath().empty());
}

void TNodAgentTeleSecours::TakeOverPrimaryPublication() {
  if (primary_ != nullptr && publication_ == nullptr && primary_->Publication() != nullptr)
    ListenToPublication(primary_->Publication());
}

bool TNodAgentTeleSecours::IsIdle() {
  bool idle = primary_ != nullptr || PrimaryNamed();
  // The publication's value overrides the idling by a primary's name: an enabled publication makes
  // the agent a candidate, a disabled one idles it.
  if (publication_ != nullptr) idle = !publication_->Value();
  if (primary_ != nullptr) {
    const TATActionTeleSecours* theirs = primary_->CurrentAction();
    // The primary has given up when it is active itself, its action has used up its attempts and
    // it has counted more than two failures. With a primary, this agent works only if that holds
    // and its publication is enabled; with no publication it stays idle.
    const bool primary_gave_up = !primary_->IsIdle() && theirs != nullptr && theirs->IsAttemptsExhausted() &&
                                 primary_->FailureCount() > 2;
    idle = !(idle == false && primary_gave_up);
  }
  if (idle != idle_) SetIdle(idle);
  return idle;
}

void TNodAgentTeleSecours::SetIdle(bool idle) {
  if (idle == idle_) return;
  if (idle) {
    // A call that is already carrying data is left to finish; one that has not got that far is
    // ended now.
    if (action_ != nullptr && !action_->DataPhase()) FinishCurrentActionOk();
    CloseMonitoredLink();
  } else if (primary_ != nullptr) {
    // The primary's users follow this agent's route.
    primary_->PointConnexionInUse(ChildById(kCnxOnUse));
  }
  // Written last, after the link or the route has been dealt with. The test at the top keeps
  // repeated calls from doing that work again.
  idle_ = idle;
}

// ======== the publication

void TNodAgentTeleSecours::ListenToPublication(TNodRessZOPExport* publication) {
  // The same listener serves the publication and its PushCnx link, and OnPublicationEvent tells
  // them apart by the node.
  if (publication == publication_) return;
  const TNodListener listener = TNodListener::Bind<&TNodAgentTeleSecours::OnPublicationEvent>(this);
  // Forgotten first, so that letting them go is not taken for their disappearance.
  TNod* old_publication = publication_;
  TNod* old_link = publication_link_;
  publication_ = nullptr;
  publication_link_ = nullptr;
  if (old_publication != nullptr) old_publication->Unsubscribe(listener);
  if (old_link != nullptr) old_link->Unsubscribe(listener);
  publication_ = publication;
  publication_link_ = publication != nullptr ? publication->ChildById(TNodRessZOPExport::kPushCnx) : nullptr;
  if (publication_ != nullptr) publication_->Subscribe(listener);
  if (publication_link_ != nullptr) publication_link_->Subscribe(listener);
}

void TNodAgentTeleSecours::OnPublicationEvent(TNod* node, int kind) {
  if (node == nullptr) return;
  if (node == publication_) {
    if (kind == kNodListenerGone) {
      // The link is released together with its publication, and the agent becomes active, since no
      // publication is left to hold it idle.
      if (publication_link_ != nullptr)
        publication_link_->Unsubscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnPublicationEvent>(this));
      publication_ = nullptr;
      publication_link_ = nullptr;
      SetIdle(false);
    } else if (kind == kNodChanged) {
      SetIdle(!publication_->Value());
    }
    return;
  }
  if (node == publication_link_) {
    if (kind == kNodListenerGone) {
      publication_link_ = nullptr;
    } else if (kind == kNodChanged) {
      // A publication pointed elsewhere than at CnxOnUse: the link is opened again for it.
      const auto* alias = dynamic_cast<const TNodAlias*>(node);
      if (alias != nullptr && alias->Target() != ChildById(kCnxOnUse)) OpenMonitoredLink(true);
    }
  }
}

// ======== discrimination

void TNodAgentTeleSecours::RebuildGroupWords() {
  // Keeps the numbers, counted from 1, of the words that have a group set, so that IsDiscriminant
  // need not scan them all. If Words[0] and Words[3] are not zero, the list is 1, 4. It must be
  // rebuilt whenever the group set changes.
  group_words_.clear();
  const auto* set = dynamic_cast<const TNodPropAttribSet*>(ChildById(kGroup));
  if (set == nullptr) return;
  const TAttribSet& groups = set->StoredSet();
  for (int i = 0; i < kGroupWordsMax; ++i)
    if (groups.Words[static_cast<size_t>(i)] != 0) group_words_.push_back(static_cast<uint8_t>(i + 1));
}

bool TNodAgentTeleSecours::IsDiscriminant(TNod* node) const {
  auto* resource = dynamic_cast<TNodRess*>(node);
  const auto* set = dynamic_cast<const TNodPropAttribSet*>(ChildById(kGroup));
  if (resource == nullptr || set == nullptr || !resource->InService()) return false;
  const TAttribSet own = resource->GetGroupSet();
  for (uint8_t word : group_words_) {
    const size_t w = static_cast<size_t>(word - 1);
    // One shared group is enough: 0110 in the resource and 0100 in the agent give 0100, a match.
    // With no group chosen the list is empty and no resource matches.
    if ((own.Words[w] & set->StoredSet().Words[w]) != 0) return true;
  }
  return false;
}

void TNodAgentTeleSecours::WatchResource(TNod* resource) {
  if (!IsDiscriminant(resource)) return;
  TNod* pin = resource->ChildById(kRessWitness);
  // The pin enters watched_pins_ through OnWitnessEvent when the subscription is reported. The
  // search avoids a second subscription when several publication items lead to the same resource.
  if (pin != nullptr && std::find(watched_pins_.begin(), watched_pins_.end(), pin) == watched_pins_.end())
    pin->Subscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnWitnessEvent>(this));
}

void TNodAgentTeleSecours::UpdateDiscriminantWatch(bool on) {
  if (!on) {
    StopDiscriminantWatch();
    return;
  }
  const uint32_t stamp = BackupTreeStamp(*this);
  // The scan is repeated only when nodes were made or freed, or when the watch was dropped, so
  // calling this every cycle costs little.
  if (watch_built_ && stamp == scan_stamp_) return;
  const bool grown = stamp != scan_stamp_;
  // Stopped before the new stamp is stored, because StopDiscriminantWatch compares the tree's
  // stamp with the old one.
  StopDiscriminantWatch();
  watch_built_ = true;
  scan_stamp_ = stamp;
  TakeOverPrimaryPublication();
  TNodFolderRessource* registry = ResourceRegistry();
  if (publication_ != nullptr) {
    for (TNod* item : publication_->Items()) {
      // A publication can list a resource or one of its children; both lead to the resource's
      // witness pin. Without a publication, the registered resources are examined instead.
      if (dynamic_cast<TNodRess*>(item) != nullptr)
        WatchResource(item);
      else if (item->Parent() != nullptr && dynamic_cast<TNodRess*>(item->Parent()) != nullptr)
        WatchResource(item->Parent());
    }
  } else if (registry != nullptr) {
    for (TNod* resource : registry->RegisteredNodes()) WatchResource(resource);
  }
  // Group properties need a new search only after the tree has changed. Resources outside the
  // chosen groups are included, since a change of their groups can bring them in.
  if (grown && registry != nullptr) {
    for (TNod* resource : registry->RegisteredNodes()) {
      TNod* groups = resource->ChildById(kRessGroup);
      if (groups != nullptr &&
          std::find(watched_groups_.begin(), watched_groups_.end(), groups) == watched_groups_.end())
        groups->Subscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnGroupSetEvent>(this));
    }
  }
}

void TNodAgentTeleSecours::StopDiscriminantWatch() {
  // Works on a copy, because OnWitnessEvent erases pins from the member list when a subscription
  // ends.
  const std::vector<TNod*> pins = watched_pins_;
  for (TNod* pin : pins) pin->Unsubscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnWitnessEvent>(this));
  watched_pins_.clear();
  watch_built_ = false;
  // A running agent keeps its group subscriptions, as it needs them to learn that the watch must
  // be rebuilt.
  if (State() != kNodStateRunning && BackupTreeStamp(*this) != scan_stamp_) {
    const std::vector<TNod*> groups = watched_groups_;
    for (TNod* g : groups) g->Unsubscribe(TNodListener::Bind<&TNodAgentTeleSecours::OnGroupSetEvent>(this));
    watched_groups_.clear();
  }
}

void TNodAgentTeleSecours::OnWitnessEvent(TNod* node, int kind) {
  switch (kind) {
    case kNodListenerAdded:
      watched_pins_.push_back(node);
      break;
    case kNodListenerGone:
      watched_pins_.erase(std::remove(watched_pins_.begin(), watched_pins_.end(), node), watched_pins_.end());
      break;
    case kNodChanged:
      // A change of a watched pin is what asks for a backup. With LOnlyOnChange it also marks the
      // discrimination as pending, which StartBackup respects until the session closes.
      backup_request_ = true;
      discrimination_pending_ = l_only_on_change_;
      break;
    default:
      break;
  }
}

void TNodAgentTeleSecours::OnGroupSetEvent(TNod* node, int kind) {
  switch (kind) {
    case kNodListenerAdded:
      watched_groups_.push_back(node);
      break;
    case kNodListenerGone:
      watched_groups_.erase(std::remove(watched_groups_.begin(), watched_groups_.end(), node),
                            watched_groups_.end());
      break;
    case kNodChanged:
      // Rebuilt at the next tick.
      StopDiscriminantWatch();
      break;
    default:
      break;
  }
}

void TNodAgentTeleSecours::ForgetAction(const TATActionTeleSecours* action) {
  // An action other than the current one changes nothing, so a late call from an old action leaves
  // its successor in place.
  if (action_ == action) action_ = nullptr;
}
