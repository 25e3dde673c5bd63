/*
 * Turns the journal events waiting for a user into transmission actions and gives those actions
 * the code, sequence number and supervision deadline they send with. The agent first checks the
 * event's resource against its table: a member leads to an action, a stranger is marked sent. The
 * action then answers the session by calling back into the agent with its connection choice, which
 * picks one of two sequences and one of two deadlines. The records live in a map beside the node
 * set and are brought back in step with the members when the set changes.
 */
#include "services/alarms/sia_agent.h"

#include <vector>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/sia_texts.h"
#include "services/journal/journal.h"
#include "services/users/user.h"

// Stored as a set (class id 5): it is the agent's declared child, never made by the factory.
ORVO_NOD_CLASS_DEFINE(TNodSetSIA, TNodSet, NodInfo(kKindLong, 5, 4201, kTextSiaSetList));
ORVO_NOD_CLASS_DEFINE(TNodATTCPIPSIA, TNodATTCPIP,
                      NodInfo(kKindBoolean, TNodATTCPIPSIA::kClassId, kPicAgentPage, kTextSiaAgentClass));

namespace {

constexpr size_t kCodeWidth = 2;
constexpr size_t kCatalogueCodeMax = 7;
constexpr size_t kCatalogueLabelMax = 63;
constexpr const char* kCatalogueFile = "SIA.ZPF";

// Field n (from 1) of a tab-separated line; empty past the last.
std::string_view TabField(std::string_view line, int n) {
  // Each turn drops one field with its tab: for "a\tb\tc" and n = 3, two turns leave "c". The
  // final substr stops at the next tab or takes the rest.
  for (int i = 1; i < n; ++i) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

}  // namespace

TSiaCatalogueLine ReadSiaCatalogueLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  TSiaCatalogueLine out;
  out.Group = !line.empty() && line.front() == '>';
  // The leading '>' is not removed, so the Code of a group line still begins with it.
  out.Code = CutText(TabField(line, 1), kCatalogueCodeMax);
  out.Label = CutText(TabField(line, 2), kCatalogueLabelMax);
  return out;
}

// ---- the table

void TNodSetSIA::NodeChanged(TNod* node) {
  TNodSet::NodeChanged(node);
  if (node == this) SyncRecords();
}

void TNodSetSIA::SyncRecords() {
  // No increment in the loop header: erase already returns the next iterator.
  for (auto it = records_.begin(); it != records_.end();)
    it = Contains(it->first) ? std::next(it) : records_.erase(it);
  // Members count from 1. try_emplace leaves an existing record alone, so codes that were read or
  // edited survive a change of the set.
  for (uint32_t i = 1; i <= MemberCount(); ++i) records_.try_emplace(Member(i));
}

// Membership is tested first because operator[] inserts: a member without a record gets the
// defaults here, and a stranger never enters the map. The pointer stays good while other records
// are added, but not once its own is erased.
TSiaRecord* TNodSetSIA::RecordOf(const TNod* node) {
  if (node == nullptr || !Contains(node)) return nullptr;
  return &records_[node];
}

// Success needs the node to be in the set after AddMember, not just a true result. The assignment
// then overwrites any record the map already holds for it.
bool TNodSetSIA::AddWithDefaults(TNod* node) {
  if (node == nullptr || Contains(node) || !AddMember(node) || !Contains(node)) return false;
  records_[node] = TSiaRecord();
  return true;
}

void TNodSetSIA::WriteMemberLine(TNod* member, TBuffer& line) {
  const TSiaRecord* r = RecordOf(member);
  const TSiaRecord defaults;
  // A node without a record is written with the defaults, so its line still has all the fields
  // that ReadMemberLine looks for.
  if (r == nullptr) r = &defaults;
  line.AppendStr("\t" + r->Appearance + "\t" + r->Disappearance + "\t" + UIntToStr(r->Reference));
}

void TNodSetSIA::ReadMemberLine(TNod* member, std::string_view line) {
  if (member == nullptr) return;
  // The map entry is made without testing membership; the next SyncRecords drops it if the node is
  // not in the set. Field 1 is the path, so the codes start at field 2.
  TSiaRecord& r = records_[member];
  r.Selected = false;
  r.Appearance = CutText(TabField(line, 2), kCodeWidth);
  r.Disappearance = CutText(TabField(line, 3), kCodeWidth);
  r.Reference = static_cast<uint16_t>(StrToIntClamped(TabField(line, 4), 0, 65535));
}

// ---- the agent

TNodATTCPIPSIA::~TNodATTCPIPSIA() = default;

void TNodATTCPIPSIA::HandleStage(uint8_t stage) {
  TNodATTCPIP::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      TargetCaption = kTextAgentUser;
      wd_delay_ = kWDDelayDefault;
      delay_tenta_ = kDelayTentaAtCreation;
      sequences_ = {1, 1};
      catalogue_.reset();
      DeclareProperty(kWDDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kSetList, ClassTNodSetSIA, kNodDeclared, 0);
      break;
    case kNodStageStart:
      // Both deadlines start a full delay ahead, so no supervision message is due at the moment of
      // starting.
      RearmSupervision(0);
      RearmSupervision(1);
      break;
    case kNodStageStop:
      catalogue_.reset();
      break;
    default:
      break;
  }
}

std::string TNodATTCPIPSIA::GetChildName(int32_t id) const {
  switch (id) {
    case kWDDelay:
      return "WDDelay";
    case kSetList:
      return "SetList";
    default:
      return TNodATTCPIP::GetChildName(id);
  }
}

bool TNodATTCPIPSIA::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kWDDelay) return TNodATTCPIP::GetChildValue(id, value);
  ValueFromLong(value, wd_delay_);
  return true;
}

bool TNodATTCPIPSIA::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kWDDelay, kWDDelayMin, kWDDelayMax},
  };
  return FindChildRange(kRanges, id, range) || TNodATTCPIP::GetChildRange(id, range);
}

bool TNodATTCPIPSIA::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kWDDelay) return TNodATTCPIP::SetChildValue(id, value);
  StoreChildLongClamped(*this, id, value, wd_delay_, kWDDelayMin, kWDDelayMax);
  return true;
}

void TNodATTCPIPSIA::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kWDDelay) {
    // The running deadlines were set with the earlier delay; arming both again makes the new one
    // count from now.
    RearmSupervision(0);
    RearmSupervision(1);
  }
  TNodATTCPIP::NodeChanged(node);
}

TSet48 TNodATTCPIPSIA::GetProtocolSet() const {
  TSet48 set{};
  SetAdd(set, kProtocolSia);
  return set;
}

TNodSetSIA* TNodATTCPIPSIA::SetList() const {
  return dynamic_cast<TNodSetSIA*>(ChildById(kSetList));
}

void TNodATTCPIPSIA::AdvanceSequence(uint8_t choice) {
  uint16_t& n = sequences_[choice & 1];
  // Wraps past the maximum to 1, not 0: 9998, 9999, 1.
  n = n >= kSequenceMax ? 1 : static_cast<uint16_t>(n + 1);
}

void TNodATTCPIPSIA::RearmSupervision(uint8_t choice) {
  SecTimerArm(deadlines_[choice & 1], wd_delay_);
}

bool TNodATTCPIPSIA::SupervisionDue(uint8_t choice) const {
  return SecTimerExpired(deadlines_[choice & 1]);
}

// Starts from a default record, so an event without a known source, or from outside the table,
// gives "UA" or "UR" and reference 1. Every kind other than kJrnlDisappearance takes the
// appearance code.
void TNodATTCPIPSIA::CodeOf(const TJrnlEvent& event, std::string& code, uint16_t& reference) {
  TSiaRecord record;
  TNodSetSIA* set = SetList();
  const TNod* source = FindByPath(this, UrlToNodePath(event.URL.View()));
  if (const TSiaRecord* r = set != nullptr ? set->RecordOf(source) : nullptr) record = *r;
  code = event.Kind == kJrnlDisappearance ? record.Disappearance : record.Appearance;
  reference = record.Reference;
}

TATAction* TNodATTCPIPSIA::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                             const TJrnlEvent& event) {
  if (event.ID == 0) return nullptr;
  TNodSetSIA* set = SetList();
  const TNod* source = FindByPath(this, UrlToNodePath(event.URL.View()));
  if (set == nullptr || source == nullptr || !set->Contains(source)) {
    user.MarkEventSent(event.ID);  // not reported: no longer pending either
    return nullptr;
  }
  // The event itself is not handed over: the action asks the user for it again through
  // SiaNextEvent. Reporting starts on connection choice 0.
  auto* action = new TATActionTCPIPSIA();
  action->Create(this, &diff_arg, &user, 0);
  return action;
}

TATAction* TNodATTCPIPSIA::CreateIdleAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                            const TJrnlEvent&) {
  if (wd_delay_ == 0) return nullptr;
  // Returns at the first choice that is due and whose connection is on; if both are due, choice 1
  // waits for a later call. The deadline is not moved here but by SiaRearmSupervision.
  for (uint8_t choice = 0; choice < 2; ++choice) {
    TNodConnexion* cnx = ChoiceConnexion(choice);
    if (!SupervisionDue(choice) || cnx == nullptr || !GetAsBoolean(*cnx)) continue;
    auto* action = new TATActionTCPIPSIA();
    action->Create(this, &diff_arg, &user, choice);
    return action;
  }
  return nullptr;
}

std::string_view TNodATTCPIPSIA::Catalogue() {
  if (catalogue_ == nullptr) {
    // The string exists before the read, so a failed read leaves an empty catalogue that is not
    // tried again until it is freed. Returned views are invalid after that.
    catalogue_ = std::make_unique<std::string>();
    TBuffer file(1024, 1024);
    if (Hard() != nullptr && Hard()->ReadFile(Hard()->GetAuxDir() + kCatalogueFile, file))
      catalogue_->assign(file.View());
  }
  return *catalogue_;
}

// ---- the action

void TATActionTCPIPSIA::Create(TNodATTCPIPSIA* agent, TNod* diff_arg, TNod* user, uint8_t choice) {
  ConnexionChoice = choice;
  TATActionTCPIP::Create(agent, diff_arg, user);
}

TNodATTCPIPSIA* TATActionTCPIPSIA::SiaAgent() const {
  return dynamic_cast<TNodATTCPIPSIA*>(Agent);
}

bool TATActionTCPIPSIA::SiaNextEvent(TJrnlEvent& event) {
  // Cleared first, so that a missing user, journal or agent leaves a blank event behind the false
  // result.
  event = TJrnlEvent();
  auto* user = dynamic_cast<TNodUser*>(Target);
  if (user == nullptr || RunningJournal() == nullptr || Agent == nullptr) return false;
  return user->NextEventToSend(event, 0) && event.ID != 0;
}

void TATActionTCPIPSIA::SiaMarkSent(int32_t event_id) {
  if (auto* user = dynamic_cast<TNodUser*>(Target)) user->MarkEventSent(event_id);
}

uint16_t TATActionTCPIPSIA::SiaSequence() const {
  TNodATTCPIPSIA* agent = SiaAgent();
  return agent != nullptr ? agent->Sequence(ConnexionChoice) : 1;
}

void TATActionTCPIPSIA::SiaAdvanceSequence() {
  if (TNodATTCPIPSIA* agent = SiaAgent()) agent->AdvanceSequence(ConnexionChoice);
}

void TATActionTCPIPSIA::SiaRearmSupervision() {
  if (TNodATTCPIPSIA* agent = SiaAgent()) agent->RearmSupervision(ConnexionChoice);
}

void TATActionTCPIPSIA::SiaCodeOf(const TJrnlEvent& event, std::string& code, uint16_t& reference) {
  // Stands when the action's agent is not of this class; otherwise CodeOf overwrites both values.
  TSiaRecord defaults;
  code = event.Kind == kJrnlDisappearance ? defaults.Disappearance : defaults.Appearance;
  reference = defaults.Reference;
  if (TNodATTCPIPSIA* agent = SiaAgent()) agent->CodeOf(event, code, reference);
}
