/*
 * Turns journal events into mail: the agent holds the templates and the connection link, and an
 * action carries one TMail from its creation to a final result. Create fixes sender, recipient and
 * subject, StepInitialize opens the connection under the action's id, and the SMTP client then
 * calls GetMail, which writes the body. Action and client share the message and its Status: the
 * client puts its verdict there and StepSending turns it into a phase and a result. Status must
 * therefore be reset before the connection opens, and the message must not be freed while a
 * session still sends it.
 */
#include "services/alarms/mail_agent.h"

#include <vector>

#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/alarms/alarm_texts.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal.h"
#include "services/users/user.h"
#include "tree/system/system_node.h"

ORVO_NOD_CLASS_DEFINE(TNodAgentTeleAlarmWEB, TNodAgentTeleAlarm, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodAgentTeleAlarmMail, TNodAgentTeleAlarmWEB,
                      NodInfo(kKindBoolean, TNodAgentTeleAlarmMail::kClassId, kPicMailAgent,
                              kTextMailAgentClass));

namespace {

// FillBody appends one expansion after another with nothing in between, so the ^R at the end is
// what separates two gathered events.
constexpr const char* kDefaultLineTemplate = "^1^T^2^T^3^T^4^T^5^T^6^R";
constexpr const char* kUnknownSender = "MAIL FROM:\"???\"";
constexpr const char* kUnknownRecipient = "MAIL TO:\"???\"";

// The event with its texts on one line each: a line break inside a label or a status must not start a line
// of the message (a header, a part boundary) of its own. The templates' own ^R, ^L and ^T stay.
TJrnlEvent OneLineTexts(const TJrnlEvent& event) {
  TJrnlEvent copy = event;
  copy.URL.Set(ReplaceControlChars(event.URL.View(), ' '));
  copy.Site.Set(ReplaceControlChars(event.Site.View(), ' '));
  copy.Caption.Set(ReplaceControlChars(event.Caption.View(), ' '));
  copy.State.Set(ReplaceControlChars(event.State.View(), ' '));
  return copy;
}

std::string ExpandEvent(const TJrnlEvent& event, std::string_view text) {
  // Without a running journal the result is empty; in Create that gives a mail with an empty
  // subject.
  TJournal* journal = RunningJournal();
  return journal != nullptr ? journal->FormatEventText(OneLineTexts(event), text) : std::string();
}

}  // namespace

// The state is added to the first text id, so the texts need consecutive ids in the order of the
// states: state 2 takes kTextMailStateFirst + 2.
std::string MailStateText(uint8_t state) {
  return state <= TMail::kMailStorageFull ? GetText(kTextMailStateFirst + state) : std::string();
}

// ---- the agent sending through a connection

void TNodAgentTeleAlarmWEB::HandleStage(uint8_t stage) {
  TNodAgentTeleAlarm::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kCnx, ClassTNodAliasConnexion, kNodDeclared, 0);
}

std::string TNodAgentTeleAlarmWEB::GetChildName(int32_t id) const {
  return id == kCnx ? std::string("Cnx") : TNodAgentTeleAlarm::GetChildName(id);
}

// The link is resolved anew at each call, so the steps of a mail follow a changed link and must
// expect nullptr even after an earlier step found a connection.
TNod* TNodAgentTeleAlarmWEB::Connection() const {
  return ResolveAlias(ChildById(kCnx));
}

void TNodAgentTeleAlarmWEB::WriteTabContent(THTMLBuffer& page) {
  TNodAgentTeleAlarm::WriteTabContent(page);
  if (page.PageCode != kPageParameters) return;
  page.BeginTitledSection(kTextAgentConnection, 0);
  // GetProtocolSet is virtual, so the choice offered here depends on the derived agent; the mail
  // agent narrows it to SMTP.
  WriteConnexionChoice(GetText(kTextAgentConnection), ChildById(kCnx), GetProtocolSet(), ClassTNodConnexion,
                       nullptr, false);
  page.EndTitledSection();
}

// ---- the e-mail agent

void TNodAgentTeleAlarmMail::HandleStage(uint8_t stage) {
  TNodAgentTeleAlarmWEB::HandleStage(stage);
  // The flags of Gather are derived from the subject, so they are worked out at start as well as
  // when the subject changes.
  if (stage == kNodStageStart) UpdateGatherFlags();
  if (stage != kNodStageCreate) return;
  TargetCaption = kTextAgentUser;
  DeclareProperty(kGather, ClassTNodPropBoolean, kNodDeclared, 0);
  if (TNod* subject = DeclareProperty(kHyperObject, ClassTNodPropString, kNodDeclared, 0))
    SetAsText(*subject, GetText(kTextNotificationFrom) + " \"^8\"");
  if (TNod* line = DeclareProperty(kHyperText, ClassTNodPropString, kNodDeclared, 0))
    SetAsText(*line, kDefaultLineTemplate);
}

std::string TNodAgentTeleAlarmMail::GetChildName(int32_t id) const {
  switch (id) {
    case kGather:
      return "Gather";
    case kHyperObject:
      return "HyperObject";
    case kHyperText:
      return "HyperText";
    default:
      return TNodAgentTeleAlarmWEB::GetChildName(id);
  }
}

void TNodAgentTeleAlarmMail::NodeChanged(TNod* node) {
  // A change of the subject is handled here and not passed on to the base class; other changes go
  // to the base class.
  if (node != nullptr && node->Parent() == this && node->Id() == kHyperObject) {
    UpdateGatherFlags();
    return;
  }
  TNodAgentTeleAlarmWEB::NodeChanged(node);
}

// A plain substring search, so "^1" is found anywhere in the subject. The default subject holds
// just ^8, which is not in the list, so gathering stays possible with it; "Fault ^3" would block
// it.
bool TNodAgentTeleAlarmMail::SubjectNamesOneEvent() const {
  const std::string subject = SubjectTemplate();
  for (const char* tag : {"^1", "^2", "^3", "^4", "^5"})
    if (subject.find(tag) != std::string::npos) return true;
  return false;
}

void TNodAgentTeleAlarmMail::UpdateGatherFlags() {
  TNod* gather = ChildById(kGather);
  if (gather == nullptr) return;
  if (SubjectNamesOneEvent()) {
    // Clearing the value matters as much as the flags: Gather() reads the value alone, so a true
    // left here would still gather events under a subject that names one of them.
    SetAsBoolean(*gather, false);
    gather->SetFlags(kGatherBlockedFlags);
  } else {
    // Only the flags come back. The value cleared by an earlier blocking subject stays false until
    // it is set again.
    gather->SetFlags(kNodDeclared);
  }
}

bool TNodAgentTeleAlarmMail::Gather() const {
  return GetChildBoolean(*this, kGather);
}

std::string TNodAgentTeleAlarmMail::SubjectTemplate() const {
  return GetChildText(*this, kHyperObject);
}

std::string TNodAgentTeleAlarmMail::LineTemplate() const {
  return GetChildText(*this, kHyperText);
}

TSet48 TNodAgentTeleAlarmMail::GetProtocolSet() const {
  TSet48 set{};
  SetAdd(set, kProtocolSmtp);
  return set;
}

TATAction* TNodAgentTeleAlarmMail::CreateEventAction(TNodUser& user, TNodPropUserDiffArg& diff_arg,
                                                     const TJrnlEvent& event) {
  auto* action = new TATActionTeleAlarmMail();
  action->Create(this, event, &diff_arg, &user);
  return action;
}

void TNodAgentTeleAlarmMail::WriteExtraTabs(THTMLBuffer& page) {
  page.WriteTabById(kTextFormatTab, this, kPageFormat, "", 0);
}

void TNodAgentTeleAlarmMail::WriteTabContent(THTMLBuffer& page) {
  // Written before the tab is chosen, so the warning heads the format tab as well as those of the
  // base classes.
  WriteSenderWarning(page);
  if (page.PageCode == kPageFormat) {
    WriteFormatTab(page);
    return;
  }
  TNodAgentTeleAlarmWEB::WriteTabContent(page);
}

namespace {
// A row of the note (text id) followed by the link to the System page, where the site's settings are set.
void WriteSystemSettingNote(THTMLBuffer& page, std::string_view label, int32_t text) {
  page.BeginLabelRow(label);
  page.WriteSpanText(GetText(text) + " ", false, true);
  page.WriteNodeLink(SystemNode(), kPageDefault, 0, 0, "", GetText(kTextOpenSystemPage), "");
  page.EndLabelRow();
}

// The note under an example while the site has no Identity and its template names it (^8).
void WriteEmptyIdentityNote(THTMLBuffer& page, std::string_view text) {
  if (SiteSettings().Identity.empty() && ContainsText("^8", text))
    WriteSystemSettingNote(page, "", kTextNoSiteIdentity);
}
}  // namespace

void TNodAgentTeleAlarmMail::WriteSenderWarning(THTMLBuffer& page) {
  if (!SiteSettings().Mail.empty()) return;
  page.BeginTitledSection(kTextMailSender, 0);
  // The label is the same text that Create stores as the error of a mail without a sender, so page
  // and action status show the same words.
  WriteSystemSettingNote(page, kUnknownSender, kTextNoSiteMail);
  page.EndTitledSection();
}

void TNodAgentTeleAlarmMail::WriteFormatTab(THTMLBuffer& page) {
  page.BeginTitledSection(kTextMailFormat, 0);
  page.BeginLabelRow(GetText(kTextGather));
  page.WriteNodeCheckBox(page.WritePermission, ChildById(kGather));
  // UpdateGatherFlags sets exactly this value when it blocks the option, so comparing for equality
  // is enough to explain the blocked check box.
  if (ChildById(kGather) != nullptr && ChildById(kGather)->Flags() == kGatherBlockedFlags)
    page.WriteEscaped(" (" + GetText(kTextSubjectNotCompatible) + ")");
  page.EndLabelRow();
  page.WriteChildTextInputRowById(kTextMailSubject, kHyperObject, 70);
  page.WriteLabelNoteRow(GetText(kTextExampleOfResult), FormatSampleEventText(SubjectTemplate()));
  WriteEmptyIdentityNote(page, SubjectTemplate());
  page.WriteChildTextInputRowById(kTextMailCore, kHyperText, 70);
  page.WriteLabelNoteRow(GetText(kTextExampleOfResult), FormatSampleEventText(LineTemplate()));
  WriteEmptyIdentityNote(page, LineTemplate());
  page.WriteSubtitleRowById(kTextAvailableTags);
  WriteEventTagHelp();
  page.EndTitledSection();
}

// ---- one mail

TATActionTeleAlarmMail::TATActionTeleAlarmMail() = default;

TATActionTeleAlarmMail::~TATActionTeleAlarmMail() {
  // Without a message StepInitialize gives up before it subscribes to a connection, so there is
  // nothing to close or release.
  if (message_ == nullptr) return;
  // A session still sending this message ends with it; what the message reached ends the action.
  if (auto* cnx = dynamic_cast<TNodConnexion*>(cnx_)) {
    TNetSocket* session = cnx->AttachedSocket();
    // The connection may meanwhile serve another transmission; the action id that StepInitialize
    // put into the record tells whether the session is this action's own.
    if (session != nullptr && session->Record().ActionId() == static_cast<uint32_t>(Id))
      cnx->CloseWithReason(kResultAbort);
  }
  ReleaseConnexion();
  if (!IsFinished()) {
    // The client may have written its verdict after the last step. A mail that is already
    // kMailSent thus ends as a success, while one still at kMailSending ends as aborted.
    switch (message_->Status) {
      case TMail::kMailNone:
      case TMail::kMailReady:
      case TMail::kMailSending:
        FinishWithError(kResultAbort, "");
        break;
      case TMail::kMailSent:
        FinishOk();
        break;
      case TMail::kMailDeferred:
        FinishWithError(kResultTimeOut, "");
        break;
      case TMail::kMailRefused:
        FinishWithError(kResultErrorParam, "");
        break;
      case TMail::kMailStorageFull:
        FinishWithError(kResultFull, "");
        break;
      default:
        FinishWithError(kResultErrorUnknown, "");
        break;
    }
  }
  // Freed last: the status was read just above, and GetMail gave the client a raw pointer to this
  // message, so its session has to be closed first.
  message_.reset();
}

void TATActionTeleAlarmMail::ConnexionEvent(TNod* node, int kind) {
  // cnx_ is set by the notification of the subscription, not by the code that subscribes, and it
  // is cleared when the node goes, so that ReleaseConnexion does not touch a deleted node.
  if (kind == kNodListenerAdded) cnx_ = node;
  if (kind == kNodListenerGone) cnx_ = nullptr;
}

void TATActionTeleAlarmMail::ReleaseConnexion() {
  if (cnx_ != nullptr) cnx_->Unsubscribe(TNodListener::Bind<&TATActionTeleAlarmMail::ConnexionEvent>(this));
  cnx_ = nullptr;
}

void TATActionTeleAlarmMail::OnPhaseChanged() {
  // StepInitialize subscribes while the action is still waiting; the change to kActionInitializing
  // that follows must keep that subscription, and a change to another phase drops it.
  if (Phase != kActionInitializing) ReleaseConnexion();
}

TNodAgentTeleAlarmMail* TATActionTeleAlarmMail::MailAgent() const {
  return dynamic_cast<TNodAgentTeleAlarmMail*>(Agent);
}

void TATActionTeleAlarmMail::Create(TNodAgentTeleAlarmMail* agent, const TJrnlEvent& event,
                                    TNodPropUserDiffArg* diff_arg, TNodUser* user) {
  TATAction::Create(agent, diff_arg, user);
  if (DiffArg == nullptr) return;
  const std::string from = SiteSettings().Mail;
  std::string to = GetRecipientAddress();
  // The address in the argument takes precedence; the user's own Mail is the fallback.
  if (to.empty() && user != nullptr) to = user->Mail();
  if (from.empty()) {
    error_text_ = kUnknownSender;
  } else if (to.empty()) {
    error_text_ = kUnknownRecipient;
  } else {
    std::string subject;
    // An event with id 0 has no texts to expand, so the subject then names the target's site
    // instead.
    if (event.ID != 0 && agent != nullptr)
      subject = ExpandEvent(event, agent->SubjectTemplate());
    else
      subject = GetText(kTextNotificationFrom) + " \"" + GetTargetSiteName() + "\"";
    message_ = std::make_unique<TMail>();
    message_->Create(from, true, subject, to, NowUtc());
  }
  if (message_ != nullptr)
    SetPending();
  else
    FinishWithError(kResultErrorParam, error_text_);
  // The body is written when the client asks for it, not here. Events that enter the journal
  // during these 10 seconds can therefore still go into the same mail.
  if (agent != nullptr && agent->Gather()) SetNextAttemptIn(kStepWait);
}

void TATActionTeleAlarmMail::ExecuteStep() {
  if (Target == nullptr) {
    FinishWithError(kResultErrorUnknown, "");
    return;
  }
  switch (Phase) {
    case kActionWaiting:
    case kActionRetryWait:
      StepInitialize();
      break;
    case kActionInitializing:
      StepSending();
      break;
    case kActionTransmitted:
      SetStepFlag(0, kStepDone);
      FinishOk();
      // One call covers a gathered mail, with the id of its last event: 45 after the events 41, 42
      // and 45. The id is still 0 when FillBody found no event.
      if (auto* user = dynamic_cast<TNodUser*>(Target)) user->MarkEventSent(last_event_id_);
      break;
    case kActionFailed:
      // A result that is not retryable leaves the action in its failed phase.
      if (IsRetryableResult(Result)) Retry();
      break;
    default:
      break;
  }
}

void TATActionTeleAlarmMail::StepInitialize() {
  // Set before the checks, so that the early return for a busy connection below comes back in 10
  // seconds without further code.
  SetNextAttemptIn(kStepWait);
  // Without a sender or a recipient there is nothing to send: the attempt fails at once.
  if (message_ == nullptr) {
    FinishWithError(kResultErrorParam, error_text_);
    return;
  }
  TNodAgentTeleAlarmMail* agent = MailAgent();
  TNod* node = agent != nullptr ? agent->Connection() : nullptr;
  if (node == nullptr) {
    FinishWithError(kResultNoConnexion, "");
    return;
  }
  auto* cnx = dynamic_cast<TNodConnexion*>(node);
  // Another transmission holds the connection: the next step looks again.
  if (cnx == nullptr || cnx->Status() != kCnxClosed) return;
  // The record is a local copy, so the action id goes into this opening and not into the
  // connection's stored settings. The client uses the id to find this action, and the destructor
  // uses it to recognise its session.
  TConnectionRecord record = cnx->StoredRecord();
  record.SetActionId(static_cast<uint32_t>(Id));
  // An earlier attempt may have left a subscription; releasing it first keeps the action from
  // being subscribed twice.
  ReleaseConnexion();
  cnx->Subscribe(TNodListener::Bind<&TATActionTeleAlarmMail::ConnexionEvent>(this));
  // A retry sends the same message again.
  message_->Status = body_filled_ ? TMail::kMailReady : TMail::kMailNone;
  message_->RecipientResult = 0;
  cnx->OpenWithRecord(0, record);
  // Success is judged by the connection's status after the call: if it is still closed, the
  // attempt has failed.
  if (cnx->Status() != kCnxClosed) {
    SetInitializing();
  } else {
    FinishWithError(kResultNoConnexion, "");
    ReleaseConnexion();
  }
}

void TATActionTeleAlarmMail::StepSending() {
  TNodAgentTeleAlarmMail* agent = MailAgent();
  TNod* node = agent != nullptr ? agent->Connection() : nullptr;
  auto* cnx = dynamic_cast<TNodConnexion*>(node);
  // A connection that closed without an error is no failure here; the message's status decides.
  // There is no return after the failure either, so a verdict the client has already written is
  // still applied by the switch below.
  if (node == nullptr || (cnx != nullptr && cnx->Status() == kCnxClosed && cnx->Error() != kResultOk))
    FinishWithError(kResultNoConnexion, "");
  if (message_ == nullptr) return;
  const uint8_t state = message_->Status;
  switch (state) {
    case TMail::kMailSent:
      SetTransmitted();
      break;
    case TMail::kMailDeferred:
    case TMail::kMailStorageFull:
      // The reason goes into error_text_ for GetStatusText, and the result code tells a full
      // mailbox (kResultFull) from a postponed delivery (kResultTimeOut).
      error_text_ = MailStateText(state);
      FinishWithError(state == TMail::kMailStorageFull ? kResultFull : kResultTimeOut, "");
      SetStepFlag(0, kStepFailed);
      break;
    case TMail::kMailUnknown:
    case TMail::kMailRefused:
      // A refused recipient is named in the text, other failures get the text of their state. The
      // words around the address take 10 of the 63 characters, so an address of up to 53 fits
      // whole.
      error_text_ = message_->RecipientResult == TMail::kRecipientRefused
                        ? CutText("MAIL TO:\"" + message_->Recipient + "\"", kErrorTextMax)
                        : MailStateText(state);
      SetStepFlag(0, kStepFailed);
      FinishWithError(kResultErrorParam, error_text_);
      break;
    default:
      break;
  }
}

// The first call while the action is initializing writes the body and replaces the 10 second wait
// by an immediate next step. Later calls return the same message unchanged.
TMail* TATActionTeleAlarmMail::GetMail() {
  if (Phase == kActionInitializing && !body_filled_) {
    SetStepFlag(0, kStepRunning);
    SetNextAttemptIn(0);
    auto* user = dynamic_cast<TNodUser*>(Target);
    // FillBody uses the user, the agent, the journal and the message without testing them, so all
    // four are checked here.
    if (message_ == nullptr || user == nullptr || RunningJournal() == nullptr || MailAgent() == nullptr) {
      FinishWithError(kResultErrorParam, "");
      return nullptr;
    }
    FillBody(*user);
  }
  return message_.get();
}

void TATActionTeleAlarmMail::FillBody(TNodUser& user) {
  // Set before the search, so the body counts as filled even when no event is found, and a retry
  // does not search again.
  body_filled_ = true;
  TNodAgentTeleAlarmMail* agent = MailAgent();
  const uint32_t before = message_->Size();
  TJrnlEvent event;
  // The event is looked up now and not taken over from Create, which used its event for the
  // subject only.
  if (user.NextEventToSend(event, agent->OldOfEvent())) {
    std::vector<int32_t> events = {event.ID};
    message_->AddPart(TMail::kPartText, "");
    // The lines are encoded together, so that the encoding's line lengths run across the events.
    std::string text = ExpandEvent(event, agent->LineTemplate());
    last_event_id_ = event.ID;
    if (agent->Gather()) {
      TJournal* journal = RunningJournal();
      // The search goes on from the last id found and reuses the same event variable: after 41 it
      // finds 42, after 42 it finds 45, then nothing, which leaves 41, 42 and 45 in the list.
      const TAttribSet groups = user.GetDiffusionGroups();
      int32_t after = last_event_id_;
      while (journal->NextEventForGroups(groups, after, event, true, agent->OldOfEvent())) {
        text += ExpandEvent(event, agent->LineTemplate());
        last_event_id_ = after = event.ID;
        events.push_back(event.ID);
      }
    }
    text += "\r\n";
    message_->AppendText(text);
    // Files follow once the text part is complete, in the order of the events. The loop sets
    // last_event_id_ again and ends on the same last event.
    for (int32_t id : events) {
      AppendJointFiles(id);
      last_event_id_ = id;
    }
    message_->Close();
  }
  // A subject alone is enough to send the mail. With neither a subject nor anything added, the
  // status stays kMailNone.
  if (message_->Size() != before || !message_->Subject.empty()) message_->Status = TMail::kMailReady;
}

void TATActionTeleAlarmMail::AppendJointFiles(int32_t event_id) {
  TNodJrnl* journal = Jrnl();
  if (journal == nullptr) return;
  const TBuffer* data = nullptr;
  std::string name;
  uint8_t kind = 0;
  // Files are numbered from 1 and the first number without a file ends the loop. A file without
  // data still gets its part, with the name and no content.
  for (int32_t n = 1; journal->GetJointFile(event_id, n, data, name, kind); ++n) {
    message_->AddPart(TMail::kPartFile, name);
    if (data != nullptr) message_->AppendEncoded(*data);
  }
}

std::string TATActionTeleAlarmMail::GetStatusText() {
  std::string text = TATAction::GetStatusText();
  // A retry does not clear error_text_, so the reason of the last failure stays visible while the
  // next attempt waits.
  if (!error_text_.empty()) text += " (" + error_text_ + ")";
  return CutText(text, 255);
}
