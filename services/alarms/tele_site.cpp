/*
 * Holds what a telemetry site knows about its remote station and turns the station's reports into
 * local state and journal events. Call requests come from the Call pin, from a rising synchro or
 * from RequestCall, and wait in a flag until TakeCallRequest consumes them; the agent's progress
 * comes back through SetAgentStatus. Clock setting works the same way, with a request flag that is
 * taken once and a due time counted from the last synchronisation. The process-class points below
 * the site feed one bit per class, shown as the C outputs. The ZOP variant adds the
 * synchronisation interval, its own address type and trimmed identities.
 */
#include "services/alarms/tele_site.h"

#include <cstdlib>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "nodes/aliases.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/regulation.h"
#include "resources/resource_pages.h"
#include "services/alarms/action.h"
#include "services/alarms/agent.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/tele_site_texts.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/system/system_node.h"

// The telemetry sites are bases of the peer protocols' sites and are never made on their own.
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteTele, TNodRessIESite,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextTeleSite), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteTeleZOPImport, TNodRessIESiteTele,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextTeleSite), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressZOP, TNodPropIEAddress, NodInfoDefault(kKindString, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIEProcessClass, TNodRessImportExport_,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, 0));

namespace {

constexpr size_t kLoginMax = 63;
constexpr size_t kPasswordMax = 15;
constexpr size_t kPhoneMax = 47;
constexpr size_t kAgentStatusMax = 63;
constexpr size_t kActRunningMax = 255;
constexpr int16_t kCallPinPosition = 2;
constexpr int16_t kFirstClassPinPosition = 5;
// One bit per phase, so that a search with this mask passes over actions that have already ended.
constexpr uint8_t kUnfinishedPhases = 0x0F;  // phases 0 to 3
constexpr int kOptionRecordJrnl = 0;
constexpr int kOptionRecordLine = 2;
constexpr int kOptionRecordStatus = 4;
constexpr int kOptionBuild = 12;

// Calls f for every process-class point below the node (pre-order) until it answers false.
template <class F>
bool ForEachClassPoint(TNod* node, const F& f) {
  // False from f stops the whole walk, not just this branch: each level passes it up. The result
  // is therefore true only if no point was rejected.
  for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodRessIEProcessClass) && !f(*static_cast<TNodRessIEProcessClass*>(c)))
      return false;
    if (!ForEachClassPoint(c, f)) return false;
  }
  return true;
}

// Tells which children are plain on/off settings. It relies on the ids from kRecordJrnl to
// kDateSyncro having no gaps; kAutoStart lies outside that run and is tested by itself.
bool IsTeleBoolean(int32_t id) {
  return (id >= TNodRessIESiteTele::kRecordJrnl && id <= TNodRessIESiteTele::kDateSyncro) ||
         id == TNodRessIESiteTele::kAutoStart;
}

}  // namespace

// ======== the site

void TNodRessIESiteTele::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // A class already set is kept; the general agent class is only the fallback.
      if (agent_class_ == nullptr) agent_class_ = &ClassTNodAgentTelegestion;
      DeclareProperty(kIdentity, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kLogin, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kPSW, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kDiffZN, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      for (int32_t id = kRecordJrnl; id <= kDateSyncro; ++id)
        DeclareProperty(id, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kAgent, ClassTNodAliasTeleAgent, kNodDeclared, 0);
      DeclareProperty(kPhoneNumber, ClassTNodPropVirtualString, kNodDeclared, 0);
      GetOrCreateIOPin(*this, kCall, ClassTNodPropIOInBoolean, kCallPinPosition, true, false, "Call");
      DeclareProperty(kAutoStart, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      // The agent's status values are not saved: they describe the current run and are reset at
      // the start stage.
      DeclareProperty(kAgentStatus, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kAgentStatusId, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kAgentStatusDate, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kAgentCallDate, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kAgentTenta, ClassTNodPropVirtualShort, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kActRunning, ClassTNodPropVirtualString, kNodDeclared, 0);
      // The outputs exist only for sites whose options ask for them at creation. Their pins follow
      // one another from position 5, so C3 sits at position 8.
      if ((site_class_options_ & kTeleHasClassOutputs) != 0)
        for (int n = 0; n < kClassOutputs; ++n)
          GetOrCreateIOPin(*this, kC0 + n, ClassTNodPropIOOutVirtualDigital,
                           static_cast<int16_t>(kFirstClassPinPosition + n), true, false, "C" + IntToStr(n));
      break;
    case kNodStageStart: {
      // The identity is stored once more, so that a subclass normalises a loaded one.
      const std::string loaded = identity_;
      // Emptied first, because StoreIdentity returns early when the text equals the one already
      // held.
      identity_.clear();
      StoreIdentity(loaded);
      agent_status_ = "??";
      agent_tenta_ = 0;
      agent_call_date_ = agent_status_date_ = 0;
      agent_status_id_ = 0;
      break;
    }
    case kNodStageFree:
      // Actions that target this site must not outlive it.
      if (TNodFolderTelegestion* folder = AgentsFolder()) folder->DeleteActions(nullptr, this);
      break;
    default:
      break;
  }
}

std::string TNodRessIESiteTele::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {
      "Identity",      "Kind",         "Login",       "PSW",           "DiffZN",          "RecordJrnl",
      "RecordJrnlAll", "RecordStatus", "RecordLine",  "DateSyncro",    "Agent",           "PhoneNumber",
      "Call",          "AutoStart",    "AgentStatus", "AgentStatusId", "AgentStatusDate", "AgentCallDate",
      "AgentTenta"};
  // The table is indexed by id, so its order has to follow the ids from kIdentity on; an id
  // inserted in that range needs a name at the same place.
  if (id >= kIdentity && id <= kAgentTenta) return kNames[id - kIdentity];
  if (id >= kC0 && id < kC0 + kClassOutputs) return "C" + IntToStr(id - kC0);
  if (id == kActRunning) return "ActRunning";
  return TNodRessIESite::GetChildName(id);
}

bool TNodRessIESiteTele::GetChildValue(int32_t id, TZODValue& value) {
  if (id >= kC0 && id < kC0 + kClassOutputs) {
    // The outputs have no storage of their own: each is one bit of the class word.
    ValueFromBool(value, ClassBitOn(id - kC0));
    return true;
  }
  switch (id) {
    case kIdentity:
      ValueFromStr(value, identity_);
      return true;
    case kKind:
      ValueFromSmall(value, kind_);
      return true;
    case kLogin:
      ValueFromStr(value, login_);
      return true;
    case kPSW:
      ValueFromStr(value, password_);
      return true;
    case kDiffZN:
      ValueFromSmall(value, diff_zn_);
      return true;
    case kRecordJrnl:
      ValueFromBool(value, record_jrnl_);
      return true;
    case kRecordJrnlAll:
      ValueFromBool(value, record_jrnl_all_);
      return true;
    case kRecordStatus:
      ValueFromBool(value, record_status_);
      return true;
    case kRecordLine:
      ValueFromBool(value, record_line_);
      return true;
    case kDateSyncro:
      ValueFromBool(value, date_syncro_);
      return true;
    case kPhoneNumber:
      ValueFromStr(value, phone_);
      return true;
    case kAutoStart:
      ValueFromBool(value, auto_start_);
      return true;
    case kAgentStatus:
      ValueFromStr(value, agent_status_);
      return true;
    case kAgentStatusId:
      ValueFromSmall(value, static_cast<int8_t>(agent_status_id_));
      return true;
    case kAgentStatusDate:
      // Kept as a number of seconds but read as text, which is why the child is a string.
      ValueFromStr(value, FormatSecsOrEmpty(agent_status_date_, 8));
      return true;
    case kAgentCallDate:
      ValueFromStr(value, FormatSecsOrEmpty(agent_call_date_, 8));
      return true;
    case kAgentTenta:
      ValueFromShort(value, agent_tenta_);
      return true;
    case kActRunning:
      ValueFromStr(value, act_running_);
      return true;
    default:
      return TNodRessIESite::GetChildValue(id, value);
  }
}

bool TNodRessIESiteTele::SetChildValue(int32_t id, const TZODValue& value) {
  if (id >= kC0 && id < kC0 + kClassOutputs) return true;  // outputs of the process-class points
  // Same order as the ids from kRecordJrnl on, because the id minus kRecordJrnl is the index
  // below. A swap here would store one setting in another's field.
  bool* flags[] = {&record_jrnl_, &record_jrnl_all_, &record_status_, &record_line_, &date_syncro_};
  if (IsTeleBoolean(id)) {
    const bool changed =
        StoreChildBoolean(*this, id, value, id == kAutoStart ? auto_start_ : *flags[id - kRecordJrnl]);
    // The whole journal is collected only with the journal.
    if ((id == kRecordJrnl || id == kRecordJrnlAll) && !record_jrnl_ && record_jrnl_all_) {
      // Works in both directions: switching the journal off takes the whole-journal option with
      // it, and switching that option on without the journal is undone at once.
      record_jrnl_all_ = false;
      ChildChanged(kRecordJrnlAll);
    }
    // Reports on the value that was written, not on the correction above.
    return changed;
  }
  switch (id) {
    case kIdentity: {
      TZODValue copy = value;
      StoreIdentity(ValueAsStr(copy));
      return true;
    }
    case kKind:
      return StoreChildSmallClamped(*this, id, value, kind_, 0, 14);
    case kLogin:
      return StoreChildString(*this, id, value, login_, kLoginMax);
    case kPSW:
      return StoreChildString(*this, id, value, password_, kPasswordMax);
    case kDiffZN:
      return StoreChildSmallClamped(*this, id, value, diff_zn_, kDiffNone, kDiffBoth);
    case kPhoneNumber: {
      TZODValue copy = value;
      // The text is reduced to dialable characters before the cut, so dropped separators do not
      // use up the 47 places.
      return UpdateStringField(*this, id, CutText(DialCharacters(ValueAsStr(copy)), kPhoneMax), phone_,
                               kPhoneMax);
    }
    case kAgentStatus:
      return StoreChildString(*this, id, value, agent_status_, kAgentStatusMax);
    case kAgentTenta:
      return StoreChildShortClamped(*this, id, value, agent_tenta_, 0, 32767);
    case kActRunning:
      return StoreChildString(*this, id, value, act_running_, kActRunningMax);
    case kAgentStatusId:
    case kAgentStatusDate:
    case kAgentCallDate:
      return true;  // the agent's, set through SetAgentStatus
    default:
      return TNodRessIESite::SetChildValue(id, value);
  }
}

void TNodRessIESiteTele::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    // Only the pin going on asks for a call; going off withdraws nothing.
    if (node->Id() == kCall && GetAsBoolean(*node)) RequestCall();
    // The text of the running activity means nothing once the link is down.
    if (node->Id() == kIESiteConnected && !Connected())
      UpdateStringField(*this, kActRunning, "", act_running_, kActRunningMax);
  }
  TNodRessIESite::NodeChanged(node);
}

void TNodRessIESiteTele::SetSynchro(bool on) {
  // Taken before the base call, which changes what Synchro() answers; afterwards the rise could no
  // longer be seen.
  const bool rising = on && !Synchro();
  TNodRessIESite::SetSynchro(on);
  // A site that is already connected needs no call, so the rise is ignored there.
  if (rising && auto_start_ && !Connected()) RequestCall();
}

std::string TNodRessIESiteTele::WriteStatusExtra() {
  return act_running_.empty() ? std::string() : " " + act_running_;
}

void TNodRessIESiteTele::StoreIdentity(std::string_view text) {
  const std::string identity = CutText(text, kSiteIdentityMax);
  // An unchanged identity stops here, which keeps the trace history below from being cleared for
  // nothing.
  if (identity == identity_) return;
  identity_ = identity;
  ChildChanged(kIdentity);
  // The history of the station's first trace block belonged to the former identity.
  if (TNodFolder* fnct = FnctFolder())
    for (TNod* c = fnct->FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->IsOfClass(ClassTNodFnctTrace)) {
        if (TTrace* ring = static_cast<TNodFnctTrace*>(c)->Trace()) ring->Clear();
        // Only the first trace block found is concerned; the others keep their history.
        break;
      }
}

bool TNodRessIESiteTele::IsCallable() const {
  return InService() && !phone_.empty();
}

// Hands out a call request at most once per RequestCall. If the site is out of service or has no
// number the flag is left standing, so the request is honoured when the site becomes callable. A
// Call pin that stays on is not consumed and answers true each time.
bool TNodRessIESiteTele::TakeCallRequest() {
  if (!IsCallable() || !(call_request_ || GetChildBoolean(*this, kCall))) return false;
  call_request_ = false;
  return true;
}

void TNodRessIESiteTele::SetAgentStatus(std::string_view text, int32_t attempts, uint8_t code,
                                        int32_t status_date, int32_t call_date) {
  StorePeerLabel(text);
  UpdateStringField(*this, kAgentStatus, CutText(text, kAgentStatusMax), agent_status_, kAgentStatusMax);
  UpdateLongField(*this, kAgentStatusDate, status_date, agent_status_date_);
  UpdateByteField(*this, kAgentStatusId, code, agent_status_id_);
  UpdateLongField(*this, kAgentCallDate, call_date, agent_call_date_);
  // The count is limited before it is narrowed to 16 bits: 40000 attempts are shown as 32767 and
  // -1 as 0.
  UpdateShortField(*this, kAgentTenta,
                   static_cast<int16_t>(attempts < 0       ? 0
                                        : attempts > 32767 ? 32767
                                                           : attempts),
                   agent_tenta_);
}

// Handles the greeting of the remote station. The label may become the title, the announcement is
// shown as the peer label, and a clock too far off raises a sync request. The announcements
// "BuildBegin" and "BuildEnd" also frame a build: the first empties the pending list, the second
// closes the build with the given count.
void TNodRessIESiteTele::OnRemoteHello(std::string_view label, std::string_view announcement, int32_t count,
                                       int32_t remote_time) {
  // Only a title that is empty or holds a question mark is replaced; a name given by hand stays.
  if (Title().empty() || Title().find('?') != std::string::npos) SetChildText(*this, kRessTitle, label);
  StorePeerLabel(announcement);
  // Widened to 64 bits so that two distant times cannot overflow the difference. Drift counts in
  // either direction, and only when date synchronisation is on.
  if (date_syncro_ && std::llabs(static_cast<int64_t>(remote_time) - NowLocal()) >= kClockDriftMax)
    sync_request_ = true;
  if (announcement == "BuildBegin")
    ResetPendingList();
  else if (announcement == "BuildEnd")
    FinishBuild(count);
}

// Builds a journal event for something that happened at the remote station, as if it were the
// local resource's own. Zone, class, equipment and set-point character come from the resource;
// kind, state and label come from the station. Without a journal, for the kind "none" or with the
// site out of service, the report is dropped.
void TNodRessIESiteTele::PostRemoteEvent(std::string_view origin, std::string_view remote_label,
                                         const TAttribSet& groups, bool use_groups, TNodRess& resource,
                                         uint8_t kind, std::string_view status, int32_t time) {
  TJournal* journal = RunningJournal();
  if (journal == nullptr || kind == kJrnlKindNone || !InService()) return;
  TJrnlEvent event;
  ClearEvent(event);
  // A time of 0 means that the station gave none, and the local time stands in.
  event.DateOrg = time != 0 ? time : NowLocal();
  event.URL.Set(BuildNodeRequestUrl(&resource, resource.LabelIndex(), remote_label));
  // The site's title names the origin; its node name takes over when there is no title.
  event.Site.Set(CutText(Trim(Title().empty() ? GetName() : Title()), 63));
  event.Caption.Set(CutText(remote_label, 63));
  event.State.Set(status);
  event.Kind = kind;
  event.Groups = use_groups ? groups : resource.GetGroupSet();
  const TNodAttribFolderEquipment* equipments = EquipmentFolder();
  const int16_t equipment = resource.Equipment();
  // An index the folder does not know becomes -1: with 4 equipments, 0 to 3 are kept and 4 is not.
  event.Family =
      equipments != nullptr && equipment >= 0 && equipment < equipments->GetCount() ? equipment : -1;
  event.Zone.Set(CutText(resource.GetZonePath(), 127));
  event.Class = resource.ClassAttribute();
  // Two settings diffuse at all, and system events are left out in both. With kDiffAppearance a
  // disappearance is then taken out again, while kDiffBoth lets it through.
  bool diffuse = (diff_zn_ == kDiffAppearance || diff_zn_ == kDiffBoth) && kind != kJrnlSystem;
  if (kind == kJrnlDisappearance && diff_zn_ == kDiffAppearance) diffuse = false;
  event.Diffusion = diffuse ? 1 : 0;
  event.Consigne.Set(std::string(1, resource.GetStateChar()));
  event.Action.Set(CutText("URLOrg=" + std::string(origin) + "|", 255));
  journal->RecordEvent(&resource, event);
  // Stamped with the event's own date, which may be older than the moment of the report.
  resource.UpdatePTCStamp(static_cast<uint32_t>(event.DateOrg));
}

// Packs the site's recording options into the numbered flags. Journal and line give bits 0 and 2,
// a word of 5; with the build option, bit 12, it becomes 4101.
void TNodRessIESiteTele::GetOptionFlags(std::span<uint8_t, 15> flags) const {
  uint16_t word = 0;
  if (record_jrnl_) word |= 1u << kOptionRecordJrnl;
  if (record_line_) word |= 1u << kOptionRecordLine;
  if (record_status_) word |= 1u << kOptionRecordStatus;
  if (GetChildBoolean(*this, kIESiteBuild)) word |= 1u << kOptionBuild;
  WordToBitArray(word, flags);
}

void TNodRessIESiteTele::SetPassword(std::string_view text) {
  UpdateStringField(*this, kPSW, CutText(text, kPasswordMax), password_, kPasswordMax);
}

bool TNodRessIESiteTele::TakeSyncRequest() {
  // Read and cleared in one go, so each request is served once.
  const bool asked = sync_request_;
  sync_request_ = false;
  return asked;
}

void TNodRessIESiteTele::RequestSync() {
  // Without date synchronisation the request is dropped, not kept for later.
  if (date_syncro_) sync_request_ = true;
}

void TNodRessIESiteTele::MarkSynced() {
  // The new date restarts the interval of IsSyncDue, and clearing the flag drops a request that
  // this synchronisation has just met.
  last_sync_ = NowUtc();
  sync_request_ = false;
  // The value is held here, but the child that shows it is declared by the ZOP variant, hence the
  // id of the derived class.
  ChildChanged(TNodRessIESiteTeleZOPImport::kLastDateSynchro);
}

bool TNodRessIESiteTele::IsSyncDue() const {
  // Before the first synchronisation LastDateSynchro holds its far-future mark: the sum stays in 64 bits and
  // the check never falls due; a hello with a drifting clock asks for the setting meanwhile.
  if (!date_syncro_ || sync_max_wait_ < 1) return false;
  // The interval is in minutes and the dates in seconds: with a wait of 30 the check falls due
  // 1800 s after the last synchronisation. A wait of 0 switches it off above.
  return static_cast<int64_t>(NowUtc()) >= static_cast<int64_t>(last_sync_) + 60LL * sync_max_wait_;
}

// Flips the bit without looking at it. Callers must first have checked that the output really
// differs and that cls is within the outputs.
void TNodRessIESiteTele::ToggleClassBit(int cls) {
  class_bits_ ^= static_cast<uint16_t>(1u << cls);
  ChildChanged(kC0 + cls);
}

// Follows a single point that went on or off. Going on sets the output at once; going off needs a
// look at the other points, since one output stands for the whole class. A class outside the
// outputs and a bit that is already right are ignored.
void TNodRessIESiteTele::UpdateClassBit(bool state, int32_t cls) {
  if (cls < 0 || cls >= kClassOutputs || ClassBitOn(cls) == state) return;
  if (!state) {
    // Another point of the class that is still on keeps the output.
    const bool none_on = ForEachClassPoint(this, [cls](TNodRessIEProcessClass& point) {
      // The negation stops the walk at the first point of this class that is still on, so a false
      // result means that the output has to stay.
      return !(point.ClassAttribute() == cls && point.Witness());
    });
    if (!none_on) return;
  }
  ToggleClassBit(cls);
}

// Rebuilds the outputs from all the points, for changes where the former class of a point is no
// longer known. The wanted word is collected first and then compared, so only outputs that differ
// are toggled and announced.
void TNodRessIESiteTele::RecomputeClassBits() {
  uint16_t bits = 0;
  ForEachClassPoint(this, [&bits](TNodRessIEProcessClass& point) {
    const int16_t cls = point.ClassAttribute();
    // Points that are on in classes 0 and 3 give 1 | 8 = 9. Points without a class in range are
    // left out, which also keeps the shift valid.
    if (cls >= 0 && cls < kClassOutputs && point.Witness()) bits |= static_cast<uint16_t>(1u << cls);
    return true;
  });
  for (int cls = 0; cls < kClassOutputs; ++cls)
    if (((bits >> cls) & 1) != (ClassBitOn(cls) ? 1 : 0)) ToggleClassBit(cls);
}

void TNodRessIESiteTele::RequestCall() {
  call_request_ = true;
  // The label tells the user that the request is noted; the call begins only when the request has
  // been taken.
  StorePeerLabel(GetText(kTextWaitingForAgent));
}

void TNodRessIESiteTele::StopCall() {
  // Cleared before the action is aborted, so that the same request does not start a new call
  // afterwards.
  call_request_ = false;
  if (TNodFolderTelegestion* folder = AgentsFolder())
    if (TATAction* action = folder->FindAction(nullptr, this, kUnfinishedPhases))
      action->FinishWithError(kResultAbort, ResultCodeText(kResultAbort));
}

bool TNodRessIESiteTele::HasRunningAction() const {
  TNodFolderTelegestion* folder = AgentsFolder();
  return folder != nullptr && folder->FindAction(nullptr, this, kUnfinishedPhases) != nullptr;
}

// Climbs from the node itself upwards, so a site passed in is its own answer; nullptr when there
// is none up to the root.
TNodRessIESiteTele* NearestTeleSite(TNod* node) {
  for (; node != nullptr; node = node->Parent())
    if (node->IsOfClass(ClassTNodRessIESiteTele)) return static_cast<TNodRessIESiteTele*>(node);
  return nullptr;
}

// ======== the ZOP-import variant

void TNodRessIESiteTeleZOPImport::HandleStage(uint8_t stage) {
  // The options are added to those already set, and before the base class creates its children.
  if (stage == kNodStageCreate)
    SetSiteOptions(static_cast<uint16_t>(SiteOptions() | kIESiteNoBuildRow | kIESiteHasBuildBySrc));
  TNodRessIESiteTele::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kDateSynchroMaxWait, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kLastDateSynchro, ClassTNodPropVirtualLong, kNodDeclared, 0);
  // The build-by-source setting is a child, so it can be switched on only after the base stage has
  // run.
  SetChildBoolean(*this, kIESiteBuildBySrc, true);
}

std::string TNodRessIESiteTeleZOPImport::GetChildName(int32_t id) const {
  if (id == kDateSynchroMaxWait) return "DateSynchroMaxWait";
  if (id == kLastDateSynchro) return "LastDateSynchro";
  return TNodRessIESiteTele::GetChildName(id);
}

bool TNodRessIESiteTeleZOPImport::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kDateSynchroMaxWait) {
    ValueFromLong(value, sync_max_wait_);
    return true;
  }
  if (id == kLastDateSynchro) {
    ValueFromLong(value, last_sync_);
    return true;
  }
  return TNodRessIESiteTele::GetChildValue(id, value);
}

bool TNodRessIESiteTeleZOPImport::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kDateSynchroMaxWait)
    return StoreChildLongClamped(*this, id, value, sync_max_wait_, 0, 2147483647);
  // A date earlier than the present is raised to the present, so a written value never makes a
  // synchronisation overdue at once.
  if (id == kLastDateSynchro)
    return StoreChildLongClamped(*this, id, value, last_sync_, NowUtc(), 2147483647);
  return TNodRessIESiteTele::SetChildValue(id, value);
}

const TNodClass& TNodRessIESiteTeleZOPImport::GetAddressClass() const {
  return ClassTNodPropIEAddressZOP;
}

void TNodRessIESiteTeleZOPImport::StoreIdentity(std::string_view text) {
  // Trimmed before the cut, so surrounding blanks do not count towards the 63 characters; the base
  // then compares the cleaned text with the one held.
  TNodRessIESiteTele::StoreIdentity(CutText(Trim(text), 63));
}

void TNodRessIESiteTeleZOPImport::SetRemoteIdentity(std::string_view text) {
  // The name the remote side gives goes into the Login child; the site's own Identity is left as
  // it is.
  SetChildText(*this, kLogin, text);
}

// ======== the ZOP address

void TNodPropIEAddressZOP::HandleStage(uint8_t stage) {
  TNodPropIEAddress::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kAddress, ClassTNodPropVirtualString, kNodDeclared, 0);
}

std::string TNodPropIEAddressZOP::GetChildName(int32_t id) const {
  return id == kAddress ? std::string("Address") : TNodPropIEAddress::GetChildName(id);
}

bool TNodPropIEAddressZOP::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kAddress) return TNodPropIEAddress::GetChildValue(id, value);
  ValueFromStr(value, address_);
  return true;
}

bool TNodPropIEAddressZOP::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kAddress) return TNodPropIEAddress::SetChildValue(id, value);
  // Cut to kAddressMax, the same limit that SetAddressText applies, so both ways of setting the
  // address keep the field within it.
  return StoreChildString(*this, id, value, address_, kAddressMax);
}

void TNodPropIEAddressZOP::SetAddressText(std::string_view text) {
  UpdateStringField(*this, kAddress, CutText(text, kAddressMax), address_, kAddressMax);
}

// ======== the process-class point

void TNodRessIEProcessClass::NodeChanged(TNod* node) {
  TNodRessImportExport_::NodeChanged(node);
  // Changes from deeper nodes pass through here too; only the point's own children matter.
  if (node == nullptr || node->Parent() != this) return;
  if (node->Id() == kRessClass) {
    // The event does not say which class the point had before. Moving a lit point from class 2 to
    // 5 may have to clear C2 as well as set C5, so the whole word is rebuilt.
    if (TNodRessIESiteTele* site = NearestTeleSite(Parent())) site->RecomputeClassBits();
  } else if (node->Id() == kRessWitness) {
    // A change of the witness touches one class only, so the cheaper update is enough. The search
    // starts at the parent because the point itself is no site.
    if (TNodRessIESiteTele* site = NearestTeleSite(Parent()))
      site->UpdateClassBit(Witness(), ClassAttribute());
  }
}
