/*
 * Answers the text commands of a Dorix session: Serve finds the keyword in one table, keeps
 * keyword and line in members, and calls the handler, which appends either a reply or a status to
 * the answer. Event drives what is not tied to a line: start chooses the user, ticks carry on a
 * pending login, a delayed close and the modem prompt, and stop lets go of user and transfer.
 * Rights come from the current user's level and groups, and are narrower while the system user
 * stands in without a login. Journal positions are kept in the user's node and so outlast the
 * session, while a file transfer lives in memory from one line to the next and is checked by CRC
 * before it is written.
 */
#include "net/dorix/server.h"

#include <algorithm>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/version.h"
#include "net/core/connection.h"
#include "nodes/class_factory.h"
#include "nodes/hard_node.h"
#include "nodes/journal_event.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"
#include "tree/console/monitor.h"
#include "tree/process/process_root.h"

// Being constinit, the hook tables are initialised before any dynamic initialiser runs, so code
// that fills them at start-up does not depend on the order of the translation units.
constinit TDorixTraceHooks DorixTraceHooks;
constinit TDorixPublicationHooks DorixPublicationHooks;
constinit TDorixModemHooks DorixModemHooks;
constinit TDorixKeyBoxHooks DorixKeyBoxHooks;

namespace {

using dorix::kAnswerAcces;
using dorix::kAnswerBusy;
using dorix::kAnswerChecksum;
using dorix::kAnswerEnd;
using dorix::kAnswerOk;
using dorix::kAnswerParameter;
using dorix::kAnswerProtocol;
using dorix::kAnswerSyntax;
using dorix::kAnswerToken;

// Failed logins per address: from the fourth the address waits longer and longer.
TLoginBackoff& DorixLoginBackoff() {
  // One instance serves all sessions and is built at the first call, so what it has recorded for
  // an address stays when the session that failed is gone.
  static TLoginBackoff backoff;
  return backoff;
}

constexpr const char* kVersion = "9.8.1";
// Highest label number served. It bounds both the lookups and the loops over resources, and it
// still fits the three digits the answers use.
constexpr int32_t kLabelMax = 999;
// Most bytes of a file given in one "FLOAD?" RUN answer; they travel as hex, so the text is longer
// than that.
constexpr size_t kFileReadChunk = 10240;

// Pads with zeros on the left: 7 gives "007".
std::string ThreeDigits(int32_t n) {
  return PadLeft(IntToStr(n), 3, '0');
}

std::string FourDigits(int32_t n) {
  return PadLeft(IntToStr(n), 4, '0');
}

// Texts on the line: a leading part up to and including a double quote is skipped.
std::string_view AfterQuote(std::string_view text) {
  // Only the first quote counts: x"12:30 gives 12:30. A text without a quote is returned whole,
  // and a closing quote is not removed.
  const size_t q = text.find('"');
  return q == std::string_view::npos ? text : text.substr(q + 1);
}

// A node that holds a secret: a connection's password, or a property named like one.
bool HoldsSecret(TNod* node) {
  // The name is upper-cased first, so case plays no part. The longer words match anywhere in the
  // name, but PWD and PIN only as the whole name, so that a name like SPINDLE is not taken for a
  // secret.
  const std::string name = UpperCase(node->GetName());
  return name.find("PSW") != std::string::npos || name.find("PASSWORD") != std::string::npos ||
         name.find("PASSWD") != std::string::npos || name == "PWD" || name == "PIN";
}

// Gives null for a missing registry, a number outside 0 to 999 or a label nobody uses, so callers
// can pass a number from the line unchecked and test only the result.
TNodRess* ResourceAt(int32_t n) {
  TNodFolderRessource* registry = ResourceRegistry();
  return registry != nullptr && n >= 0 && n <= kLabelMax ? registry->FindByLabelIndex(n) : nullptr;
}

// The user's journal cursors (children of the user node): LastEventId and LastEventIdTx.
enum : int32_t { kUserCursorChild = 18, kUserCursorTxChild = 19 };

// The kind is used as the index into the letters, so each kind up to kJrnlSystem must have its
// letter at the same position; kinds above it give '?'.
char TypeChar(const TJrnlEvent& e) {
  static constexpr char kLetters[] = {'?', '.', 'A', 'D', '#'};
  return e.Kind <= kJrnlSystem ? kLetters[e.Kind] : '?';
}

// 0 stands both for label 0 and for an event whose source is no resource or has no label; the
// reader of the line cannot tell them apart.
int32_t SourceLabelNumber(const TJrnlEvent& e) {
  auto* r = dynamic_cast<TNodRess*>(e.SourceNode);
  return r != nullptr && r->LabelIndex() >= 0 ? r->LabelIndex() : 0;
}

// Keeps the class to one digit: 12 is sent as 9, and -3 as 0.
int32_t ClassDigit(const TJrnlEvent& e) {
  return std::clamp<int32_t>(e.Class, 0, 9);
}

// Control characters go before the cut, so a tab in the site name can neither shift the following
// fields nor use up one of the 15 places.
std::string SiteLabel15(const TJrnlEvent& e) {
  return PadRight(CutText(RemoveControlChars(e.Site.View()), 15), 15);
}

// Writes one event as a run of fields that starts and ends with a tab, so further events can be
// appended directly. Event 42 of class 3 and kind 2 begins with "\t#42" and ends with
// "\tC3|ZA|EA\t".
void AppendEventJ(std::string& a, const TJrnlEvent& e) {
  a += "\t#" + IntToStr(e.ID);
  a += '\t' + FormatSecs(e.DateOrg, 8);
  a += "\t0000\t" + SiteLabel15(e);
  a += '\t' + ThreeDigits(SourceLabelNumber(e));
  a += '\t' + e.Caption.Str();
  a += '\t';
  a += TypeChar(e);
  a += '\t' + e.State.Str();
  a += "\tC" + IntToStr(ClassDigit(e)) + "|ZA|E";
  a += TypeChar(e);
  a += '\t';
}

// The journal moves the id it is given over the events it passes, so a copy is handed in and the
// caller's position stays where it was.
bool NextForGroups(TJournal& journal, const TAttribSet& groups, int32_t after_id, TJrnlEvent& e) {
  int32_t id = after_id;
  return journal.NextEventForGroups(groups, id, e, false, 0);
}

// The cursors only move forward, each on its own: with 40 and 55 stored, an id of 50 makes them 50
// and 55. A null user is ignored.
void RaiseCursors(TNod* user, int32_t id) {
  if (user == nullptr) return;
  if (GetChildLong(*user, kUserCursorChild) < id) SetChildLong(*user, kUserCursorChild, id);
  if (GetChildLong(*user, kUserCursorTxChild) < id) SetChildLong(*user, kUserCursorTxChild, id);
}

}  // namespace

// The command table, in the order it is searched and listed by "HELP?".
const TItemDorixServeur::TCommand TItemDorixServeur::CommandTable[] = {
    {"ACCES", &TItemDorixServeur::OnAcces},
    {"IDENT?", &TItemDorixServeur::OnIdent},
    {"SERIE?", &TItemDorixServeur::OnSerie},
    {"MEMOIRE!", &TItemDorixServeur::OnMemoire},
    {"DIRAPP?", &TItemDorixServeur::OnDirApp},
    {"D?", &TItemDorixServeur::OnClockRead},
    {"DATE?", &TItemDorixServeur::OnClockRead},
    {"TIME?", &TItemDorixServeur::OnClockRead},
    {"D!", &TItemDorixServeur::OnClockSet},
    {"DATE!", &TItemDorixServeur::OnClockSet},
    {"TIME!", &TItemDorixServeur::OnClockSet},
    {"HELP?", &TItemDorixServeur::OnHelp},
    {"RESS?", &TItemDorixServeur::OnRess},
    {"ETAT?", &TItemDorixServeur::OnEtat},
    {"ACTIF?", &TItemDorixServeur::OnActif},
    {"ACTIF!", &TItemDorixServeur::OnActif},
    {"ETAT!", &TItemDorixServeur::OnActif},
    {"T?", &TItemDorixServeur::OnTrace},
    {"TP?", &TItemDorixServeur::OnTraceList},
    {"?", &TItemDorixServeur::OnVar},
    {"!", &TItemDorixServeur::OnVar},
    {"VAR?", &TItemDorixServeur::OnVar},
    {"VAR!", &TItemDorixServeur::OnVar},
    {"GET?", &TItemDorixServeur::OnGet},
    {"J?", &TItemDorixServeur::OnJournal},
    {"JRNL?", &TItemDorixServeur::OnJrnl},
    {"EVEN?", &TItemDorixServeur::OnEven},
    {"EVEN!", &TItemDorixServeur::OnEven},
    {"MODEM?", &TItemDorixServeur::OnModem},
    {"MODEM!", &TItemDorixServeur::OnModem},
    {"APPLIC?", &TItemDorixServeur::OnApplic},
    {"APPLIC!", &TItemDorixServeur::OnApplic},
    {"BDG?", &TItemDorixServeur::OnBadge},
    {"BDG!", &TItemDorixServeur::OnBadge},
    {"eRESSL?", &TItemDorixServeur::OnResourceList},
    {"eRESS?", &TItemDorixServeur::OnResourceProps},
    {"eRESS!", &TItemDorixServeur::OnResourceProps},
    {"eRESS!?", &TItemDorixServeur::OnResourceProps},
    {"FSAVE!", &TItemDorixServeur::OnFileSave},
    {"FLOAD?", &TItemDorixServeur::OnFileLoad},
    {"BDG+?", &TItemDorixServeur::OnBadge},
    {"BDG+!", &TItemDorixServeur::OnBadge},
    {"GROUPE?", &TItemDorixServeur::OnGroupe},
    {"GROUPE!", &TItemDorixServeur::OnGroupe},
    {"KEYLOCK!", &TItemDorixServeur::OnKeyLock},
};

// The names come in table order. The array is static and belongs to this function; each call fills
// it with the same pointers.
const char* const* TItemDorixServeur::Keywords(size_t& count) {
  static const char* names[std::size(CommandTable)];
  for (size_t i = 0; i < std::size(CommandTable); ++i) names[i] = CommandTable[i].Keyword;
  count = std::size(CommandTable);
  return names;
}

TItemDorixServeur::TItemDorixServeur(TSocketDorix& session, int32_t parameter)
    : TDorixItem(session, parameter) {}

TItemDorixServeur::~TItemDorixServeur() {
  // Ends the subscription, so that the user node does not call back into an object that no longer
  // exists.
  SetUser(nullptr);
  login_password_.assign(login_password_.size(), '\0');
}

// ======== user and rights

void TItemDorixServeur::SetUser(TNod* user) {
  // user_ is not set here for a new user: Subscribe reports kNodListenerAdded to UserEvent, which
  // takes the node while pending_user_ names it. If that event does not come, the session stays
  // without a user and the rights tests refuse.
  if (user_ != user && user_ != nullptr)
    user_->Unsubscribe(TNodListener::Bind<&TItemDorixServeur::UserEvent>(this));
  if (user_ != user) {
    user_ = nullptr;
    if (user != nullptr) {
      pending_user_ = user;
      user->Subscribe(TNodListener::Bind<&TItemDorixServeur::UserEvent>(this));
      pending_user_ = nullptr;
    }
  }
  // This also runs when the user is unchanged, and so reloads his groups and his sending position.
  // Without a user the filter is filled with all groups and last_journal_id_ is left alone.
  if (user_ != nullptr) {
    journal_filter_ = UserSet(kUserGroupDiff);
    last_journal_id_ = GetChildLong(*user_, kUserCursorTxChild);
  } else {
    AttribSetFill(journal_filter_);
  }
}

// An added event counts only for the node SetUser is just subscribing to. When the current user's
// node goes, user_ becomes null at once, so no stale pointer is kept and the session loses its
// rights.
void TItemDorixServeur::UserEvent(TNod* node, int kind) {
  if (kind == kNodListenerAdded && node == pending_user_) user_ = node;
  if (kind == kNodListenerGone && node == user_) user_ = nullptr;
}

// 0, the lowest level, stands for no user and for a user node that is not an account.
uint8_t TItemDorixServeur::UserLevel() const {
  TUserAccount* account = user_ != nullptr ? AsUserAccount(user_) : nullptr;
  return account != nullptr ? account->Level() : 0;
}

// An empty set comes back when there is no user, no such child or a child of another type; it has
// no group in common with anything.
TAttribSet TItemDorixServeur::UserSet(int32_t id) const {
  TAttribSet set{};
  auto* prop = user_ != nullptr ? dynamic_cast<TNodPropAttribSet*>(user_->ChildById(id)) : nullptr;
  if (prop != nullptr) set = prop->GetSet();
  return set;
}

// Needs a level of at least 2. A session that got the system user by default may read with his
// groups but does not write until it has logged in.
bool TItemDorixServeur::MayWrite() const {
  return user_ != nullptr && !system_by_default_ && UserLevel() > 1;
}

// Level 3 is enough, and the system user passes whatever his level, but only after a real login:
// the default case is refused first.
bool TItemDorixServeur::MayInstall() const {
  if (user_ == nullptr || system_by_default_) return false;
  return UserLevel() >= 3 || user_ == UserServices.SystemUser();
}

// The user and the resource must share at least one group of the user's view set. A null node, or
// one that is not a resource, is refused by the cast.
bool TItemDorixServeur::MayRead(TNod* resource) const {
  auto* ress = dynamic_cast<TNodRess*>(resource);
  TGroupHolder* holder = user_ != nullptr ? AsGroupHolder(user_) : nullptr;
  return ress != nullptr && holder != nullptr &&
         AttribSetIntersects(holder->ViewGroupSet(), ress->GetGroupSet());
}

// Same test as MayRead but on the command groups, and closed to the default system user. It does
// not look at the level; OnActif asks MayWrite for that.
bool TItemDorixServeur::MayCommand(TNod* resource) const {
  auto* ress = dynamic_cast<TNodRess*>(resource);
  TGroupHolder* holder = user_ != nullptr ? AsGroupHolder(user_) : nullptr;
  return ress != nullptr && holder != nullptr && !system_by_default_ &&
         AttribSetIntersects(holder->CommandGroupSet(), ress->GetGroupSet());
}

// ======== events and serving

void TItemDorixServeur::Event(uint8_t kind) {
  switch (kind) {
    case kTeleEventStart: {
      // The session's own user comes first. Without one, a connection with kCnxSYSAcces set gets
      // the system user, and system_by_default_ marks him as not logged in.
      TNod* user = Session().GetUser();
      system_by_default_ = false;
      if (user == nullptr) {
        TNodConnexion* cnx = GetConnexion();
        if (cnx != nullptr && GetChildBoolean(*cnx, kCnxSYSAcces)) {
          user = UserServices.SystemUser();
          system_by_default_ = user != nullptr;
        }
      }
      SetUser(user);
      // A new session has seen no publication yet, so its first "GET?" asks for the full state
      // rather than for changes.
      publication_polled_ = false;
      call_prompt_ = true;
      prompt_at_ = GetUptime() + kCallPromptSeconds;
      break;
    }
    case kTeleEventStop:
      SetUser(nullptr);
      DropTransfer();
      break;
    case kTeleEventTick:
      // Set when a refusal was returned as the line's own answer; waiting for the tick keeps the
      // close out of the handling of that line. The flag is cleared first so the close is asked
      // for once.
      if (close_pending_) {
        close_pending_ = false;
        Session().Trace(kTraceError, "## Error login refused " + IntToStr(login_failures_) + " times");
        Session().RequestClose(kResultRefused);
        return;
      }
      if (login_pending_) LoginStep();
      PromptStep();
      break;
    default:
      break;
  }
}

// Returns false, with the answer untouched, when the keyword is not in the table.
bool TItemDorixServeur::Serve(std::string_view keyword, int32_t flag, std::string& answer,
                              std::string_view line) {
  (void)flag;
  for (const TCommand& c : CommandTable) {
    if (!SameText(keyword, c.Keyword)) continue;
    // The table's spelling is kept, not the peer's, because the handlers compare keyword_ exactly
    // to tell apart the commands they share.
    keyword_ = c.Keyword;
    // The line is copied before it is split, so the fields rest on a member and not on the
    // caller's buffer; OnBadge also passes the whole line on.
    line_ = std::string(line);
    ArmActionWatchdog();
    const dorix::TFields fields(line_);
    (this->*c.Handler)(fields, answer);
    return true;
  }
  return false;
}

// The prompt of an alarm call on a modem line: a supervisor that waits for it before it speaks gets an ENQ
// every 2 s until it logs in; any other call needs none.
void TItemDorixServeur::PromptStep() {
  // Once call_prompt_ is false no prompt goes out until the next start event. A connection that is
  // not on the modem network leaves the flag set and is simply looked at again at a later tick.
  if (!call_prompt_ || GetUptime() < prompt_at_) return;
  TNodConnexion* cnx = GetConnexion();
  if (cnx == nullptr || !cnx->IsOnModemNetwork()) return;
  prompt_at_ = GetUptime() + kCallPromptSeconds;
  if (Session().GetAction() != nullptr && DorixActionHooks.PromptedCall(Session()))
    Session().SendRaw(std::string_view("\x05", 1));
  else
    call_prompt_ = false;
}

// "FSAVE!" and "FLOAD?" share this one transfer, so a START of either ends the other. A null
// transfer_ means that none is running.
void TItemDorixServeur::DropTransfer() {
  transfer_.reset();
  transfer_name_.clear();
  transfer_position_ = 0;
}

// ======== ACCES

void TItemDorixServeur::OnAcces(const dorix::TFields& f, std::string& a) {
  // Any ACCES line shows that the peer is speaking, so the prompting ends even if the login is
  // then refused.
  call_prompt_ = false;
  const std::string_view credentials = f.Field(2);
  if (credentials.empty()) {
    // Accepted as the session stands: its user does not change.
    RefreshCollection();
    return Status(a, kAnswerOk);
  }
  // Three forms are read. "OPER:1234" names the user and the password; "1234" alone is the
  // password of the session's user if he has an account, and otherwise that of SYSTEM.
  TNod* action_user = Session().GetUser();
  const size_t colon = credentials.find(':');
  if (colon != std::string_view::npos) {
    login_identity_ = std::string(credentials.substr(0, colon));
    login_password_ = GetField(credentials.substr(colon + 1), 1, ':');
  } else if (TUserAccount* account = action_user != nullptr ? AsUserAccount(action_user) : nullptr) {
    login_identity_ = account->Identity();
    login_password_ = std::string(credentials);
  } else {
    login_identity_ = "SYSTEM";
    login_password_ = std::string(credentials);
  }
  // While the address has to wait, the password is not checked at all. The attempt still counts as
  // a failure, both for the address and for this session, so insisting leads to the close.
  if (DorixLoginBackoff().WaitMs(Session().PeerAddress(), ReadMonotonicMsNow()) > 0) {
    login_password_.assign(login_password_.size(), '\0');
    login_password_.clear();
    DorixLoginBackoff().Failed(Session().PeerAddress(), ReadMonotonicMsNow());
    close_pending_ = ++login_failures_ >= kLoginFailuresMax;
    return Status(a, kAnswerAcces);
  }
  // Checked off the loop: the answer goes once the verdict is in, and the session reads nothing meanwhile.
  login_pending_ = true;
  // Valid only during this call, since the answer belongs to the caller. If the verdict is still
  // pending, the pointer is cleared, the line gets no text now, and LoginDone sends the answer
  // itself later.
  sync_answer_ = &a;
  LoginStep();
  sync_answer_ = nullptr;
}

// Called once by OnAcces and then at each tick while login_pending_ holds. Identity and password
// must stay as they are until the verdict is no longer pending, because each call hands them over
// again.
void TItemDorixServeur::LoginStep() {
  const TLoginAnswer answer =
      UserServices.CheckLogin(login_identity_, login_password_, Session().PeerAddress());
  if (answer.Verdict == TLoginVerdict::kPending) return;
  // The verdict is in, so the password is no longer needed. It is overwritten at its full length
  // before clear, which by itself only shortens the string.
  login_password_.assign(login_password_.size(), '\0');
  login_password_.clear();
  std::string a;
  if (answer.Verdict == TLoginVerdict::kBusy) {
    // Nothing was checked: no failure of the address; the peer may try again.
    Status(a, kAnswerBusy);
    return LoginDone(std::move(a));
  }
  TNod* action_user = Session().GetUser();
  TNod* found = answer.Verdict == TLoginVerdict::kAccepted ? answer.User : nullptr;
  TUserAccount* account = found != nullptr ? AsUserAccount(found) : nullptr;
  // An accepted password is not enough: the user must be an enabled account and, when the session
  // was opened for a given user, that same user. Each of these cases gives the same answer, so the
  // peer does not learn which one applied.
  if (account == nullptr || !account->Enabled() || (action_user != nullptr && found != action_user)) {
    DorixLoginBackoff().Failed(Session().PeerAddress(), ReadMonotonicMsNow());
    ++login_failures_;
    Session().Trace(kTraceError, "ACCES " + login_identity_ + " refused");
    Status(a, kAnswerAcces);
    LoginDone(std::move(a));
    return;
  }
  DorixLoginBackoff().Succeeded(Session().PeerAddress());
  login_failures_ = 0;
  // Cleared because the user has now proved who he is; while it is true, MayWrite, MayInstall and
  // MayCommand refuse him even after SetUser.
  system_by_default_ = false;
  SetUser(found);
  RefreshCollection();
  Status(a, kAnswerOk);
  LoginDone(std::move(a));
}

// Common end of a login, whatever the verdict. An accepted one has set login_failures_ to 0 and so
// does not close; a busy one leaves the count as it was.
void TItemDorixServeur::LoginDone(std::string answer) {
  login_pending_ = false;
  TSocketDorix& session = Session();
  const bool close = login_failures_ >= kLoginFailuresMax;
  if (sync_answer_ != nullptr) {
    // Decided at once: the line's own answer; a session to close closes at its next tick.
    *sync_answer_ = std::move(answer);
    close_pending_ = close;
    return;
  }
  // The verdict came at a later tick, so no line is waiting to carry the answer. It is sent before
  // the close is requested, so that the peer is told why.
  session.SendAnswer(std::move(answer));
  if (close) {
    session.Trace(kTraceError, "## Error login refused " + IntToStr(login_failures_) + " times");
    session.RequestClose(kResultRefused);
  }
}

// ======== identity, memory, clock, help

void TItemDorixServeur::OnIdent(const dorix::TFields&, std::string& a) {
  TNodHard* hard = GlobalHardNode();
  // The identity takes exactly 15 characters, cut or padded, so the version always begins at the
  // same place.
  a += "IDENT=\t" + PadRight(CutText(SiteSettings().Identity, 15), 15);
  a += "\t";
  a += kVersion;
  a += "\t" + (hard != nullptr ? hard->GetHardVersion() : std::string("??"));
}

void TItemDorixServeur::OnSerie(const dorix::TFields&, std::string& a) {
  a += "SERIE=\t" + IdToText(CurrentIdentity().Id);
}

void TItemDorixServeur::OnMemoire(const dorix::TFields&, std::string& a) {
  if (!MayWrite()) return Status(a, kAnswerAcces);
  TNodFolderRessource* registry = ResourceRegistry();
  auto* root = registry != nullptr ? dynamic_cast<TNodRoot*>(registry->Root()) : nullptr;
  if (root != nullptr) SaveConfiguration(root);
  Status(a, kAnswerOk);
}

void TItemDorixServeur::OnDirApp(const dorix::TFields&, std::string& a) {
  if (!DorixModemHooks.Exists()) return Status(a, kAnswerEnd);
  a += "DIRAPP=\t1";
}

void TItemDorixServeur::OnClockRead(const dorix::TFields&, std::string& a) {
  // The clock is read once, so the date and the time in the "D?" answer belong to the same second
  // even around midnight.
  const int32_t now = NowLocal();
  if (keyword_ == "D?")
    a += "D=\t" + FormatSecs(now, 4) + "\t" + FormatSecs(now, 6);
  else if (keyword_ == "DATE?")
    a += "DATE=\t" + FormatSecs(now, 3);
  else
    a += "TIME=\t" + FormatSecs(now, 6);
}

void TItemDorixServeur::OnClockSet(const dorix::TFields& f, std::string& a) {
  if (!MayWrite()) return Status(a, kAnswerAcces);
  const int32_t now = NowLocal();
  // The part the command does not give is filled from the present clock: "DATE!" keeps the time,
  // "TIME!" keeps the date, and "D!" takes both from fields 2 and 3. All three then go through one
  // parser.
  std::string text;
  if (keyword_ == "D!")
    text = std::string(AfterQuote(f.Field(2))) + " " + std::string(AfterQuote(f.Field(3)));
  else if (keyword_ == "DATE!")
    text = std::string(AfterQuote(f.Field(2))) + " " + FormatSecs(now, 6);
  else
    text = FormatSecs(now, 4) + " " + std::string(AfterQuote(f.Field(2)));
  const TDateRecord date = ParseDateRecord(text, 4);
  // The clock is adjusted through the connection, so without one nothing is set.
  if (TNodConnexion* cnx = GetConnexion()) AdjustClockFromDateTime(*cnx, date, 0);
  Status(a, kAnswerOk);
}

void TItemDorixServeur::OnHelp(const dorix::TFields&, std::string& a) {
  a += "HELP=\t1";
  for (const TCommand& c : CommandTable) {
    a += '\t';
    a += c.Keyword;
  }
}

// ======== resources

void TItemDorixServeur::OnRess(const dorix::TFields& f, std::string& a) {
  if (user_ == nullptr) return Status(a, kAnswerAcces);
  if (ResourceRegistry() == nullptr) return Status(a, kAnswerEnd);
  const int32_t first = f.Int(2);
  if (first > kLabelMax || first < 0) return Status(a, kAnswerParameter);
  // A missing or zero count gives one resource. The loop also stops at label 999: a start of 998
  // with a count of 5 gives two entries.
  const int32_t count = std::clamp(f.Int(3), 1, kLabelMax);
  a += "RESS=\t" + ThreeDigits(first);
  for (int32_t n = first; n < first + count && n <= kLabelMax; ++n) {
    TNodRess* r = ResourceAt(n);
    if (r != nullptr && MayRead(r)) {
      a += '\t' + NodClassLabel(r->Class()) + "\tA\t0\t" + StripAccents(r->GetLabel());
    } else {
      // Has as many tabs as a used entry, so the reader can find the nth resource by counting
      // fields. A resource the user may not read looks the same as an unused label.
      a += "\tRessource Non Utilisee...\t\t\t";
    }
  }
}

void TItemDorixServeur::OnEtat(const dorix::TFields& f, std::string& a) {
  if (user_ == nullptr) return Status(a, kAnswerAcces);
  if (ResourceRegistry() == nullptr) return Status(a, kAnswerParameter);
  // Milder than "RESS?": a negative start counts as 0, and a start of 1000 gives the heading alone
  // instead of a parameter error.
  const int32_t first = std::max(f.Int(2), 0);
  const int32_t count = std::max(f.Int(3), 1);
  a += "ETAT=\t" + ThreeDigits(first);
  for (int32_t n = first; n < first + count && n <= kLabelMax; ++n) {
    TNodRess* r = ResourceAt(n);
    if (r != nullptr && MayRead(r))
      a += '\t' + r->GetRemoteStateText(true);
    else
      a += "\t\t";
  }
}

void TItemDorixServeur::OnActif(const dorix::TFields& f, std::string& a) {
  if (user_ == nullptr) return Status(a, kAnswerAcces);
  const int32_t n = f.Int(2);
  TNodRess* r = ResourceAt(n);
  if (r == nullptr) return Status(a, kAnswerParameter);
  // A resource that exists but may not be read is answered with its number and no state.
  if (keyword_ == "ACTIF?") {
    a += "ACTIF=\t" + ThreeDigits(n);
    if (MayRead(r)) a += '\t' + r->GetRemoteStateText(false);
    return;
  }
  // "ACTIF!" and "ETAT!" both end here. The user needs a command group in common with the resource
  // as well as the level to write.
  if (!MayCommand(r) || !MayWrite()) return Status(a, kAnswerAcces);
  r->SetFromRemoteText(f.Field(3));
  Status(a, kAnswerOk);
}

void TItemDorixServeur::OnResourceList(const dorix::TFields& f, std::string& a) {
  if (ResourceRegistry() == nullptr) return Status(a, kAnswerEnd);
  const int32_t first = std::clamp(f.Int(2), 0, kLabelMax);
  int32_t count = std::clamp(f.Int(3), 0, kLabelMax);
  // A count of 0, or none, asks for the longest list. The count limits the entries listed, not the
  // labels passed over: from 10 with a count of 2, readable labels 10, 14 and 20 give 10 and 14.
  if (count == 0) count = kLabelMax;
  const TNodClass* cls = &ClassTNodRess;
  if (!f.Field(4).empty()) {
    const int32_t id = f.Int(4);
    // The id is checked against the listed classes before NodClassById is asked for it.
    if (id <= 0 || !NodClassIdListed(static_cast<uint32_t>(id))) return Status(a, kAnswerParameter);
    cls = &NodClassById(static_cast<uint32_t>(id));
  }
  a += "eRESSL=";
  int32_t listed = 0;
  for (int32_t n = first; n <= kLabelMax && listed < count; ++n) {
    TNodRess* r = ResourceAt(n);
    if (r == nullptr || !r->IsOfClass(*cls) || !MayRead(r)) continue;
    a += '\t' + IntToStr(n) + "|" + IntToStr(static_cast<int32_t>(NodClassIdOf(r->Class())));
    ++listed;
  }
  // The heading is already in the answer and must go before the status. A session without a user
  // ends here too, since MayRead refuses each resource.
  if (listed == 0) {
    a.clear();
    Status(a, kAnswerEnd);
  }
}

void TItemDorixServeur::OnResourceProps(const dorix::TFields& f, std::string& a) {
  // One handler for three keywords: "eRESS?" reads, "eRESS!" writes and answers with a status
  // only, and "eRESS!?" writes and then gives the values back.
  const bool write = keyword_ != "eRESS?";
  if (write && !MayWrite()) return Status(a, kAnswerAcces);
  const int32_t n = f.Int(2);
  TNodRess* r = ResourceAt(n);
  if (r == nullptr || !MayRead(r)) return Status(a, kAnswerParameter);
  const bool read_back = keyword_ != "eRESS!";
  const uint8_t level = UserLevel();
  bool all_taken = true;
  std::string out = "eRESS=\t" + IntToStr(n);
  // The list of properties ends at the first empty field. A property that fails does not stop the
  // others, and those already written stay written.
  for (int i = 3; i <= f.Count() && !f.Field(i).empty(); ++i) {
    const std::string_view field = f.Field(i);
    const size_t eq = field.find('=');
    // Without '=' the position is npos and the whole field is the name.
    const std::string_view name = field.substr(0, eq);
    TNod* prop = FindByPath(r, "." + std::string(name));
    // A property that is missing, secret or above the user's level gives the same "?" below, so
    // the answer does not show which it was.
    const bool readable = prop != nullptr && !HoldsSecret(prop) && level >= prop->GetReadLevel();
    if (write) {
      // Writing requires the right to read as well, and an '='; "Gain=" is therefore a write of an
      // empty text, while "Gain" alone counts as not taken.
      const bool taken = readable && eq != std::string_view::npos && level >= prop->GetWriteLevel() &&
                         SetAsText(*prop, field.substr(eq + 1));
      if (!taken) all_taken = false;
    }
    out += '\t';
    // When writing, only the name is repeated; the value after it is read from the property, so
    // the peer sees what it now holds rather than what was sent.
    out += write ? name : field;
    if (readable) {
      TBuffer value;
      value.AppendEscaped(GetAsText(*prop));
      out += "=";
      out += value.View();
    } else {
      out += "?";
    }
  }
  if (read_back) {
    a += out;
  } else {
    // One property not taken is enough for the parameter status, even if the rest were written.
    Status(a, all_taken ? kAnswerOk : kAnswerParameter);
  }
}

// ======== nodes by path

void TItemDorixServeur::OnVar(const dorix::TFields& f, std::string& a) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr || user_ == nullptr) return Status(a, kAnswerAcces);
  const bool write = keyword_ == "!" || keyword_ == "VAR!";
  if (write && !MayWrite()) return Status(a, kAnswerAcces);
  // Paths longer than 255 characters are cut there, and the cut path is what is looked up and sent
  // back.
  const std::string path(f.Field(2).substr(0, 255));
  TNod* node = path.empty() ? nullptr : FindByPath(registry->Root(), path);
  if (node == nullptr) return Status(a, kAnswerParameter);
  // As the web server: the node's read level for reading, its write level for writing; secrets never.
  const uint8_t level = UserLevel();
  // This test comes before the write too, so a node the user may not read cannot be written
  // either.
  if (level < node->GetReadLevel() || HoldsSecret(node)) return Status(a, kAnswerAcces);
  if (write) {
    if (level < node->GetWriteLevel()) return Status(a, kAnswerAcces);
    SetAsText(*node, f.Field(3));
  }
  // The short keywords "?" and "!" are answered with "=", the long ones with "VAR=". After a
  // write, the value that follows is read again from the node.
  a += keyword_.size() > 1 ? "VAR=" : "=";
  a += "\t" + path + "\t";
  TBuffer value;
  value.AppendEscaped(GetAsText(*node));
  a += value.View();
}

// ======== traces, publication, journal

void TItemDorixServeur::OnTrace(const dorix::TFields& f, std::string& a) {
  if (user_ == nullptr) return Status(a, kAnswerAcces);
  int32_t start = 0;
  const std::string_view date = f.Field(4);
  // A date counts only if its first four characters give a year from 2000 on; otherwise the start
  // stays 0. The start handed over is one less than the parsed date.
  if (!date.empty() && StrToInt(date.substr(0, 4)) >= 2000) start = ParseDateTime(date, 8) - 1;
  const uint8_t r =
      DorixTraceHooks.ReadSamples(f.Int(2), f.Int(3), start, TSocketDorix::kTraceAnswerLimit, a);
  // The hook may have written part of an answer before it failed; that text is dropped so the
  // status stands alone.
  if (r != 0) {
    a.clear();
    Status(a, r);
  }
}

void TItemDorixServeur::OnTraceList(const dorix::TFields& f, std::string& a) {
  if (user_ == nullptr) return Status(a, kAnswerAcces);
  const uint8_t r = DorixTraceHooks.ListTraces(f.Int(2), a);
  // An empty list is answered with the end status, because an empty answer would say nothing to
  // the peer.
  if (r != 0 || a.empty()) {
    a.clear();
    Status(a, r != 0 ? r : static_cast<uint8_t>(kAnswerEnd));
  }
}

void TItemDorixServeur::OnGet(const dorix::TFields& f, std::string& a) {
  // The publication shows the system's changes: a user must have logged in.
  if (user_ == nullptr || system_by_default_) return Status(a, kAnswerAcces);
  const bool full = !publication_polled_;
  const uint8_t r = DorixPublicationHooks.ReadChanges(GetConnexion(), full, f.Field(2), f.Int(3), a);
  // With the hook set, this counts as the first poll whatever status came back, so later calls ask
  // for changes only. Without it, the next call asks for the full state again.
  if (DorixPublicationHooks.ReadChanges) publication_polled_ = true;
  if (r != 0) {
    a.clear();
    Status(a, r);
  }
}

void TItemDorixServeur::OnJournal(const dorix::TFields& f, std::string& a) {
  TJournal* journal = RunningJournal();
  if (journal == nullptr || user_ == nullptr) return Status(a, kAnswerAcces);
  // There are three ways to start. "#120" goes on after event 120, "D*" in field 3 during an
  // action goes on after the last event sent, and anything else is a date, with 0 when it is
  // missing or cannot be read.
  const std::string_view from = f.Field(2);
  TJrnlEvent e;
  bool found = false;
  const bool by_id = !from.empty() && from[0] == '#';
  if (by_id) {
    found = NextForGroups(*journal, journal_filter_, StrToInt(from.substr(1)), e);
  } else if (Session().GetAction() != nullptr && f.Field(3) == "D*") {
    found = NextForGroups(*journal, journal_filter_, last_journal_id_, e);
  } else {
    const int32_t date = from.empty() ? 0 : std::max(ParseDateTime(from, 8), 0);
    found = journal->FindFirstEventOfNode(nullptr, date, 0);
    if (found) e = journal->CurrentEvent();
  }
  if (found) {
    // Between 1 and 100 events go in one answer; a missing count gives one.
    const int32_t count = std::clamp(f.Int(4), 1, 100);
    a += "J=";
    for (int32_t i = 0; i < count && found; ++i) {
      AppendEventJ(a, e);
      // The position follows each event written and the next search starts after it, so a later
      // "D*" goes on exactly where this answer ended. It is not yet stored in the user's node.
      last_journal_id_ = e.ID;
      journal_filter_ = UserSet(kUserGroupDiff);
      found = NextForGroups(*journal, journal_filter_, last_journal_id_, e);
    }
    SetCollectionState(kCollectJournal, 2);
    return;
  }
  // The stored cursors move only when the peer asks again and nothing is left. If the line drops
  // before that, the next session starts from the old mark and sends the events again.
  RaiseCursors(user_, last_journal_id_);
  SetCollectionState(kCollectJournal, 3);
  // An id the journal does not hold is told apart from one that is merely the last, so that the
  // peer can notice that its position is no longer known.
  const bool unknown = by_id && !journal->HasEvent(StrToInt(from.substr(1)));
  Status(a, unknown ? kAnswerToken : kAnswerEnd);
}

void TItemDorixServeur::OnJrnl(const dorix::TFields& f, std::string& a) {
  TJournal* journal = RunningJournal();
  if (journal == nullptr || user_ == nullptr) return Status(a, kAnswerAcces);
  // Without a direction, and for any letter not handled below, the event at the cursor is given
  // again.
  const char direction = f.Field(2).empty() ? '=' : f.Field(2)[0];
  journal_filter_ = UserSet(kUserGroupDiff);
  const int32_t cursor = GetChildLong(*user_, kUserCursorChild);
  TJrnlEvent e;
  bool found = false;
  switch (direction) {
    case '+':
      found = NextForGroups(*journal, journal_filter_, cursor, e);
      break;
    case '-':
      // The nearest earlier event the user follows (a bounded walk down the ids).
      for (int32_t id = cursor - 1; id >= 1 && id >= cursor - 10000 && !found; --id)
        found = journal->ReadEvent(e, id) && AttribSetIntersects(e.Groups, journal_filter_);
      break;
    case '<':
    case '>':
      found = direction == '<' ? journal->FindFirstEventOfNode(nullptr, 0, 0)
                               : journal->FindLastEventOfNode(nullptr, 0, 0);
      if (found) e = journal->CurrentEvent();
      break;
    default:
      // After a move that found nothing, a plain repeat answers the end status as well, until a
      // move in some direction finds an event and clears journal_restart_.
      found = !journal_restart_ && cursor > 0 && journal->ReadEvent(e, cursor);
      break;
  }
  if (!found) {
    journal_restart_ = true;
    return Status(a, kAnswerEnd);
  }
  journal_restart_ = false;
  // Only the reading cursor moves, and it may move backwards here. The sending cursor used by
  // "EVEN?" is left alone.
  SetChildLong(*user_, kUserCursorChild, e.ID);
  a += "JRNL=\t";
  a += direction;
  // The id is given twice: here with the date of recording, and further on with the date of
  // origin.
  a += '\t' + FourDigits(e.ID) + '\t' + FormatSecs(e.DateRec, 3) + '\t' + FormatSecs(e.DateRec, 6);
  a += "\t?\t" + SiteLabel15(e) + "\tx\tEvenement\t";
  a += FourDigits(e.ID) + '\t' + FormatSecs(e.DateOrg, 3) + '\t' + FormatSecs(e.DateOrg, 6);
  a += '\t' + ThreeDigits(SourceLabelNumber(e)) + '\t' + IntToStr(ClassDigit(e)) + '\t';
  a += TypeChar(e);
  a += '\t' + e.State.Str() + '\t' + e.Caption.Str() + "\t?";
}

void TItemDorixServeur::OnEven(const dorix::TFields&, std::string& a) {
  if (user_ == nullptr) return Status(a, kAnswerAcces);
  TJournal* journal = RunningJournal();
  TJrnlEvent e;
  bool found = false;
  if (journal != nullptr) {
    // The user's next event to send: after his LastEventIdTx, of his diffusion groups; the mark moves
    // over the events passed by.
    int32_t mark = GetChildLong(*user_, kUserCursorTxChild);
    found = journal->NextEventForGroups(UserSet(kUserGroupDiff), mark, e, true, 0);
    // Stored even when no event was found, so that the next search does not pass over the same
    // ones again. The comparison spares a write when the mark has not moved.
    if (mark > GetChildLong(*user_, kUserCursorTxChild)) SetChildLong(*user_, kUserCursorTxChild, mark);
  }
  if (!found) {
    SetCollectionState(kCollectJournal, 3);
    return Status(a, kAnswerEnd);
  }
  // The acknowledgement: it finds the event by the same search as "EVEN?" and raises both cursors
  // to it, so that the next "EVEN?" gives the one after.
  if (keyword_ == "EVEN!") {
    last_journal_id_ = e.ID;
    RaiseCursors(user_, e.ID);
    return Status(a, kAnswerOk);
  }
  a += "EVEN=\t" + FourDigits(e.ID) + '\t' + FormatSecs(e.DateOrg, 3) + ' ' + FormatSecs(e.DateOrg, 6);
  a += '\t' + ThreeDigits(SourceLabelNumber(e)) + '\t';
  a += TypeChar(e);
  a += '\t' + e.Caption.Str();
  SetCollectionState(kCollectJournal, 2);
}

// ======== modem and relay

void TItemDorixServeur::OnModem(const dorix::TFields& f, std::string& a) {
  if (keyword_ == "MODEM!" && !MayInstall()) return Status(a, kAnswerAcces);
  if (!DorixModemHooks.Exists()) return Status(a, kAnswerProtocol);
  if (keyword_ == "MODEM?") {
    const char letter = DorixModemHooks.LineLetter();
    a += "MODEM=\t";
    a += letter;
    a += '\t';
    // Counts the polls in a row that see the line at 'C': the first and second give "00", the
    // third and later ones "05". Any other letter starts the count again.
    if (letter == 'C') {
      ++modem_connected_count_;
      a += modem_connected_count_ >= 3 ? "05" : "00";
    } else {
      modem_connected_count_ = 0;
      if (letter == 'R')
        a += '.';
      else
        a += DorixModemHooks.DeviceLetter();
    }
    a += '\t';
    return;
  }
  const std::string_view action = f.Field(2);
  // The action must be exactly one letter, in either case; a longer word is refused rather than
  // read by its first letter.
  if (action.size() != 1) return Status(a, kAnswerParameter);
  switch (UpCaseChar(action[0])) {
    case 'A': {
      // What follows a '*' is cut off before the rest is reduced to characters that can be
      // dialled. If none remain the modem is not touched; otherwise the status of Dial is passed
      // on as it is.
      const std::string number = dorix::DialCharacters(StrBeforeChar(f.Field(3), '*'));
      if (number.empty()) return Status(a, kAnswerParameter);
      return Status(a, DorixModemHooks.Dial(number));
    }
    case 'C':
      return Status(a, kAnswerOk);
    case 'V':
      DorixModemHooks.HangUp();
      return Status(a, kAnswerOk);
    default:
      return Status(a, kAnswerParameter);
  }
}

void TItemDorixServeur::OnApplic(const dorix::TFields&, std::string& a) {
  if (keyword_ == "APPLIC!" && !MayInstall()) return Status(a, kAnswerAcces);
  if (!DorixModemHooks.Exists()) return Status(a, kAnswerProtocol);
  if (keyword_ == "APPLIC?") {
    a += "APPLIC=\tX\t05\t";
    return;
  }
  TMessagerieDorix* m = Session().Dorix();
  // The relay needs both the session's Dorix object and a line at 'C'; without either it is
  // refused.
  if (m == nullptr || DorixModemHooks.LineLetter() != 'C') return Status(a, kAnswerAcces);
  // Installed before the text is queued, so that the relay is in place when the wake-up sequence
  // is taken from the queue. The sequence is a carriage return, five spaces, an escape and "W06".
  DorixModemHooks.InstallRelay(*m);
  std::string wake = "\r     ";
  wake += static_cast<char>(dorix::kEsc);
  wake += "W06";
  m->QueueRelayText(wake);
  Status(a, kAnswerOk);
}

// ======== key box and groups

void TItemDorixServeur::OnBadge(const dorix::TFields&, std::string& a) {
  // Reading badges needs the right to install just as writing does. The hook gets the keyword and
  // the whole line, as it separates the four commands itself.
  if (!MayInstall()) return Status(a, kAnswerAcces);
  const uint8_t r = DorixKeyBoxHooks.ServeBadge(keyword_, line_, a);
  if (r != 0) {
    a.clear();
    Status(a, r);
  }
}

void TItemDorixServeur::OnGroupe(const dorix::TFields& f, std::string& a) {
  TNodAttribFolder* folder = GroupFolder();
  if (keyword_ == "GROUPE!") {
    if (!MayInstall()) return Status(a, kAnswerAcces);
    for (int i = 2; i < f.Count(); ++i) {
      const std::string_view field = f.Field(i);
      const size_t eq = field.find('=');
      // A field that is not of the form number=text is passed over, and the others are still
      // applied; the answer does not tell how many were.
      if (eq == std::string_view::npos || folder == nullptr) continue;
      const std::string_view number = field.substr(0, eq);
      if (!IsDigits(number) || number.size() > 4) continue;
      TNod* item = folder->ItemById(StrToInt(number));
      // Child 1 holds the label that "GROUPE?" reads back. "12=Night" gives item 12 the label
      // Night, without control characters and cut to 63.
      TNod* label = item != nullptr ? item->ChildById(1) : nullptr;
      if (label != nullptr) SetAsText(*label, CutText(RemoveControlChars(field.substr(eq + 1)), 63));
    }
    return Status(a, kAnswerOk);
  }
  const std::string_view selector = f.Field(2);
  TAttribSet groups{};
  if (selector == "#KEY#") {
    DorixKeyBoxHooks.KeyReaderGroups(groups);
  } else if (selector == "#ALL#") {
    AttribSetFill(groups);
  } else {
    return;  // nothing written: the session answers status 9
  }
  a += "GROUPE=\t";
  a += selector;
  a += '\t';
  const int count = folder != nullptr ? folder->GetCount() : 0;
  // n serves both as the group's number in the set and as the id of its item; numbers without an
  // item are left out, so the list may have gaps.
  for (int n = 0; n < count; ++n) {
    if (!AttribSetHas(groups, static_cast<int16_t>(n))) continue;
    TNod* item = folder->ItemById(n);
    if (item == nullptr) continue;
    TNod* label = item->ChildById(1);
    a += IntToStr(n) + "=" + (label != nullptr ? GetAsText(*label) : item->GetLabel()) + "\t";
  }
}

void TItemDorixServeur::OnKeyLock(const dorix::TFields& f, std::string& a) {
  if (!MayInstall()) return Status(a, kAnswerAcces);
  TNodProcess* process = ProcessRoot();
  if (process == nullptr) return Status(a, kAnswerParameter);
  // The lock belongs to the process and not to the session, so it stays after the session ends.
  SetChildBoolean(*process, kProcessLockKeyBox, StrToBool(f.Field(2)));
  Status(a, kAnswerOk);
}

// ======== files

void TItemDorixServeur::OnFileSave(const dorix::TFields& f, std::string& a) {
  THard* hard = Hard();
  // Tested at each step, not only at START: if the user or his level is lost midway, the bytes
  // received so far are dropped.
  if (hard == nullptr || !MayInstall()) {
    DropTransfer();
    return Status(a, kAnswerAcces);
  }
  const std::string_view step = f.Field(2);
  if (step == "START") {
    DropTransfer();
    if (!dorix::IsBaseFileName(f.Field(3))) return Status(a, kAnswerParameter);
    // An empty string, not null, means a transfer has begun; RUN and END refuse without it.
    transfer_ = std::make_unique<std::string>();
    transfer_name_ = std::string(f.Field(3));
    return Status(a, kAnswerOk);
  }
  if (step == "RUN") {
    if (transfer_ == nullptr) return Status(a, kAnswerProtocol);
    std::string bytes;
    // The offset must equal the number of bytes already held: after 2048 bytes the next block must
    // say 2048. A lost or repeated block therefore ends the transfer. The digit test keeps a text
    // that is no number from passing as offset 0.
    if (f.Int(3) != static_cast<int32_t>(transfer_->size()) || !IsDigits(f.Field(3))) {
      DropTransfer();
      return Status(a, kAnswerChecksum);
    }
    // The limit is tested before the bytes are added, so the buffer does not grow past it. The
    // checksum sent at the end counts towards it.
    if (!dorix::DecodeHexPairs(f.Field(4), bytes) || transfer_->size() + bytes.size() > dorix::kTransferMax) {
      DropTransfer();
      return Status(a, kAnswerParameter);
    }
    *transfer_ += bytes;
    return Status(a, kAnswerOk);
  }
  if (step == "END" || step == "ENDS" || step == "ENDSR") {
    if (transfer_ == nullptr) return Status(a, kAnswerProtocol);
    TBuffer content;
    content.AppendStr(*transfer_);
    // Copied because DropTransfer clears the name. The transfer is dropped before the checks, so
    // an END that fails cannot be repeated and the peer must begin again at START.
    const std::string name = transfer_name_;
    DropTransfer();
    // Nothing reaches the disk unless the checksum agrees and the content is not empty.
    if (!content.CheckCRC32() || content.Size() == 0) return Status(a, kAnswerChecksum);
    if (!hard->WriteFile(name, content)) return Status(a, dorix::kAnswerCmd);
    // END only writes the file. ENDS also enters it in the configuration according to its
    // extension, and ENDSR restarts as well, with a delay because the status still has to be sent.
    if (step != "END") {
      if (!hard->FileExists(name, false)) return Status(a, dorix::kAnswerCmd);
      if (ContainsText(".Q7APP", name))
        hard->ConfigWriteStr("SYSTEM", "APP_START", name);
      else if (ContainsText(".ZQ7", name))
        hard->ConfigWriteStr("SYSTEM", "FILE_ZQ7", name);
      hard->ConfigSave();
      if (step == "ENDSR") hard->RestartIn(5);
    }
    return Status(a, kAnswerOk);
  }
  if (step == "ABORT") {
    DropTransfer();
    return Status(a, kAnswerOk);
  }
  if (step == "KILL") {
    // A KILL ends a running transfer even when the file turns out not to exist or cannot be
    // deleted.
    DropTransfer();
    const std::string_view name = f.Field(3);
    const bool killed = dorix::IsBaseFileName(name) && hard->FileExists(std::string(name), false) &&
                        hard->DeleteFile(std::string(name));
    return Status(a, killed ? kAnswerOk : kAnswerParameter);
  }
  DropTransfer();
  Status(a, kAnswerSyntax);
}

void TItemDorixServeur::OnFileLoad(const dorix::TFields& f, std::string& a) {
  THard* hard = Hard();
  if (hard == nullptr || !MayInstall()) {
    DropTransfer();
    return Status(a, kAnswerAcces);
  }
  const std::string_view step = f.Field(2);
  // The two name questions read what ENDS stored and leave a running transfer as it is.
  if (step == "PARAMNAME") {
    a += "FLOAD=\tPARAMNAME\t" + hard->ConfigReadStr("SYSTEM", "FILE_ZQ7", "");
    return;
  }
  if (step == "APPNAME") {
    a += "FLOAD=\tAPPNAME\t" + hard->ConfigReadStr("SYSTEM", "APP_START", "");
    return;
  }
  if (step == "START") {
    DropTransfer();
    const std::string name(f.Field(3));
    if (!dorix::IsBaseFileName(name) || !hard->FileExists(name, false)) return Status(a, kAnswerEnd);
    // The size is asked before the file is read, so one that is too large is not loaded into
    // memory.
    if (hard->FileSize(name) > dorix::kTransferMax) return Status(a, kAnswerParameter);
    TBuffer content;
    if (!hard->ReadFile(name, content) || content.Size() == 0) return Status(a, kAnswerEnd);
    // The size announced is that of the file alone, since the checksum is added afterwards. The
    // peer must read on past it until the end status to get the checksum.
    a += "FLOAD=\tSTART\t" + name + "\t" + IntToStr(static_cast<int32_t>(content.Size()));
    content.AppendCRC32();
    transfer_ = std::make_unique<std::string>(content.View());
    transfer_name_ = name;
    transfer_position_ = 0;
    return;
  }
  if (step == "RUN") {
    if (transfer_ == nullptr) return Status(a, kAnswerProtocol);
    // The peer names the offset each time, so it can ask for a block again or in another order. A
    // length outside 1 to 10240 becomes 10240: with 25000 bytes held, offset 20480 gives the last
    // 4520.
    const int32_t offset = std::max(f.Int(3), 0);
    int32_t length = f.Int(4);
    if (length < 1 || length > static_cast<int32_t>(kFileReadChunk))
      length = static_cast<int32_t>(kFileReadChunk);
    transfer_position_ = std::min(static_cast<size_t>(offset), transfer_->size());
    // The end does not drop the transfer; the copy is kept for rereading until an ABORT, an
    // unknown step, a new START or the end of the session.
    if (transfer_position_ >= transfer_->size()) return Status(a, kAnswerEnd);
    a += "FLOAD=\tRUN\t" + IntToStr(static_cast<int32_t>(transfer_position_)) + "\t";
    const size_t end = std::min(transfer_->size(), transfer_position_ + static_cast<size_t>(length));
    for (size_t i = transfer_position_; i < end; ++i) a += ByteToHex(static_cast<uint8_t>((*transfer_)[i]));
    transfer_position_ = end;
    return;
  }
  // ABORT and an unknown step both drop the transfer; only the status differs.
  DropTransfer();
  Status(a, step == "ABORT" ? kAnswerOk : kAnswerSyntax);
}
