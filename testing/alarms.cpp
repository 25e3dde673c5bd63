/*
 * Builds a small node tree on a settable clock and memory hardware, so that alarm diffusion can be
 * run without a real mail server. Mail agents are pointed at a loopback connection, which notes
 * each ready mail and closes with the outcome the test has chosen. A test adds agents and users,
 * links them, posts events to the journal, then advances time with RunMs. Reload replaces the
 * whole tree, so the rig looks up its own node pointers again, and those a test obtained earlier
 * must be fetched anew.
 */
#include "testing/alarms.h"

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/version.h"
#include "net/core/protocols.h"
#include "net/smtp/smtp_client.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/mail_agent.h"
#include "services/journal/journal_ram.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/hard.h"
#include "tree/attributes/attributes.h"
#include "tree/process/process_root.h"

ORVO_NOD_CLASS_DEFINE(TLoopbackMailConnexion, TNodConnexion, NodInfoDefault(kKindBoolean, 0));

namespace {

constexpr uint32_t kClassIdSystem = 80;

}  // namespace

// ---- the connection

void TLoopbackMailConnexion::HandleStage(uint8_t stage) {
  TNodConnexion::HandleStage(stage);
  if (stage == kNodStageCreate) StoredRecord().SetProtocol(kProtocolSmtp);
}

void TLoopbackMailConnexion::Open() {
  // A refused opening fails at once and leaves no entry in ActionIds, so that list counts accepted
  // openings only.
  if (!Value() || Refuse) {
    error_ = kResultNoConnexion;
    status_ = kCnxClosed;
    return;
  }
  ActionIds.push_back(record_.ActionId());
  status_ = kCnxOpen;
  // The outcome is held back until Tick, so the caller first sees an open connection, as with a
  // real exchange.
  pending_ = true;
  SetCyclic(true);
}

void TLoopbackMailConnexion::Tick() {
  // The node stays cyclic after closing; this flag limits each opening to a single outcome.
  if (!pending_) return;
  pending_ = false;
  TMail* mail = SmtpActionMailHook(record_.ActionId());
  // Without a ready mail for this action the connection still closes, with the plain end result,
  // and Sent is unchanged.
  uint8_t result = kResultEnd;
  if (mail != nullptr && mail->Status == TMail::kMailReady) {
    Sent.emplace_back(mail->View());
    mail->Status = OutcomeStatus;
    mail->RecipientResult = OutcomeRecipient;
    result = CloseResult;
  }
  error_ = result;
  status_ = kCnxClosed;
}

// ---- the rig

TAlarmRig::TAlarmRig(int32_t utc_secs) : clock_(utc_secs) {
  clock_.SetMonotonicMs(0);
  clock_.Init();
  hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
  // The site settings are global, so they are reset before use and again in the destructor to keep
  // one test from affecting the next.
  SiteSettings() = TSiteSettings();
  SiteSettings().Identity = "Plant";
  SiteSettings().Mail = "alarm@plant.test";
  root_ = CreateNodRoot();
  Build();
  root_->RunStage(kNodStageStart);
  Started();
}

// Used by both the constructor and Reload, so the fixed nodes exist before a saved tree is loaded
// over them.
void TAlarmRig::Build() {
  root_->DeclareNamedChild(kRootSystem, NodClassById(kClassIdSystem), 0xB7, "System");
  CreateProcessRoot(*root_);
}

void TAlarmRig::Started() {
  journal_ = dynamic_cast<TNodJrnlRAM*>(ProcessRoot()->Journal());
  // The test's own nodes are not saved with the tree.
  source_ = NewEventSource(ProcessRoot(), "Pump");
  source_->MakeTransient();
  if (journal_ != nullptr) journal_->LoadNow();
  users_ = GlobalUserFolder();
  mailer_ = static_cast<TLoopbackMailConnexion*>(
      ProcessRoot()->FindOrCreateChild(&ClassTLoopbackMailConnexion, "Mailer", true));
  mailer_->MakeTransient();
  // Open refuses while the connection's value is false.
  SetAsBoolean(*mailer_, true);
}

bool TAlarmRig::Save(TZOD& stream) const {
  return SaveToStream(root_, &stream, true);
}

bool TAlarmRig::Reload(TZOD& stream) {
  root_->Destroy();
  root_ = CreateNodRoot();
  Build();
  // Saving leaves the stream at its end, so it is rewound before loading.
  stream.Seek(0);
  // Raised only around LoadTree and lowered before the start stage runs.
  root_->Loading = true;
  const bool loaded = LoadTree(root_, &stream);
  root_->Loading = false;
  root_->RunStage(kNodStageStart);
  // Runs even after a failed load, so the rig's pointers refer to the new tree; the caller learns
  // of the failure from the result.
  Started();
  return loaded;
}

TAlarmRig::~TAlarmRig() {
  root_->Destroy();
  hard_->Destroy();
  SiteSettings() = TSiteSettings();
}

TNodFolderTelegestion& TAlarmRig::Folder() const {
  return *AgentsFolder();
}

TNodAgentTeleAlarmMail* TAlarmRig::AddMailAgent() {
  auto* agent = dynamic_cast<TNodAgentTeleAlarmMail*>(Folder().CreateAgent(TNodAgentTeleAlarmMail::kClassId));
  if (agent == nullptr) return nullptr;
  // The agent finds its connection by path, so the mailer must already exist.
  SetAsText(*agent->ChildById(TNodAgentTeleAlarmMail::kCnx), mailer_->GetPath());
  SetAsBoolean(*agent, true);
  return agent;
}

TNodUser* TAlarmRig::AddUser(const std::string& identity, const std::string& mail) {
  auto* folder = dynamic_cast<TNodFolderUser*>(users_);
  TNodUser* user = folder != nullptr ? folder->CreateUser(identity, 2, false) : nullptr;
  if (user == nullptr) return nullptr;
  SetAsText(*user->ChildById(kUserMail), mail);
  TAttribSet groups{};
  // Group 0 is also the one Post puts on its events, which lets the two match.
  AttribSetInclude(groups, 0, true);
  static_cast<TNodPropAttribSet*>(user->ChildById(kUserGroupDiff))->SetSet(groups);
  // The first diffusion link is the active one.
  SetAsLong(*user->ChildById(kUserDiffType), kDiffByPriority);
  return user;
}

TNodPropUserDiffArg* TAlarmRig::Link(TNodUser& user, TNod& agent, const std::string& param, int n) {
  // The count is only ever raised, so linking a lower n keeps the higher links. Links are numbered
  // from 1.
  if (user.DiffCount() < n) SetAsLong(*user.ChildById(kUserDiffCount), n);
  TNodPropUserDiffArg* link = user.DiffLink(n);
  if (link == nullptr) return nullptr;
  SetAsText(*link->ChildById(TNodPropUserDiffArg::kAgent), agent.GetPath());
  SetAsText(*link->ChildById(TNodPropUserDiffArg::kParam), param);
  SetAsLong(*user.ChildById(kUserDiffID), n);
  user.UpdateActiveDiffLink();
  return link;
}

int32_t TAlarmRig::Post(const std::string& state, int32_t age) {
  TJrnlEvent event;
  event.Kind = kJrnlApparition;
  event.State.Set(state);
  event.Caption.Set("Pump");
  event.Diffusion = 1;
  AttribSetInclude(event.Groups, 0, true);
  // The age is in seconds: 60 dates the event one minute back.
  event.DateOrg = NowLocal() - age;
  return journal_ != nullptr ? journal_->RecordEvent(source_, event) : 0;
}

void TAlarmRig::RunMs(int64_t ms) {
  // Time moves in whole steps of 10 ms, so 25 runs three cycles and advances 30 ms. The clock
  // ticks first, so each cycle sees the new time.
  for (int64_t done = 0; done < ms; done += 10) {
    clock_.Tick(10);
    root_->RunCycle();
  }
}
