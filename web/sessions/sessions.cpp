/*
 * Keeps the list of open web sessions: it opens them on accepted logins, binds page requests to
 * them and closes them. The HTTP server, the page kit and the user accounts reach it through
 * hooks, which the first session folder created installs and the same folder removes when it goes.
 * A login passes the wait set for its client address, then the password check of the user
 * services; its verdict is counted before a session is found or opened. Later requests bind by
 * session id and client address together. Sessions leave the list before they are freed, and a
 * sweep ends those unused for too long.
 */
#include "web/sessions/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "host/log.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/session_nodes.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "nodes/variables.h"
#include "web/http_server.h"

ORVO_NOD_CLASS_DEFINE(TNodSessionFolder, TNodFolder, NodInfo(kKindLong, 557, 25172, 64385));

namespace {

// The folder all the hooks work on. It is null before the first create stage and after that folder
// is freed; a second folder does not replace it.
TNodSessionFolder* TheFolder = nullptr;

constexpr size_t kMaxBackOffEntries = 4096;
// Failures up to this number cost no wait; the fifth is the first that does.
constexpr uint32_t kBackOffFreeFailures = 4;
constexpr int32_t kBackOffMaxSeconds = 900;
constexpr int32_t kBackOffForgetSeconds = 3600;

// The session bound to the page, when its record is still open.
TSessionItem* PageSession(const THTMLBuffer& page) {
  // Id 0 has to stop here: FindSession reads 0 as "any session" and would hand back the first one
  // in the list.
  if (TheFolder == nullptr || page.SessionId == 0) return nullptr;
  return TheFolder->FindSession(page.SessionId, nullptr);
}

void ClearPageUser(THTMLBuffer& page) {
  page.SessionId = 0;
  page.User = nullptr;
  page.Activity = false;
  page.UserLevel = 0;
  page.ExpertUser = false;
}

// ---- the hooks the HTTP server and the page kit call

void BindHook(THTMLBuffer& page, int32_t id) {
  BindPageSession(page, id);
}
void LogOffHook(THTMLBuffer& page) {
  SetPageUser(page, nullptr);
}
// The credentials of the request and of a posted login form: their checks start, and the request waits
// while one runs. A header login whose check cannot start (the budget is spent) makes the request busy; the
// form says so itself when it is served. Once every verdict is in, the head's credentials log in on the
// verdicts just given. BASIC credentials whose login the connection keeps, while it holds, log in on it
// without being asked again.
TLoginsState LoginsReadyHook(THTMLBuffer& page, TNod* node, std::string_view wlog, std::string_view basic,
                             TLoginSessions& sessions) {
  if (TheFolder == nullptr) return TLoginsState::kReady;
  // Only a request with BASIC credentials alone, and not a POST, may use the kept login; a POST
  // has its credentials asked again.
  if (!basic.empty() && wlog.empty() && page.RequestMethod != kHttpPost) {
    if (TSessionItem* s = TheFolder->KeptLogin(sessions.KeptBasic, page.RemoteAddress)) {
      sessions.Basic = s->Id;
      return TLoginsState::kReady;
    }
  }
  // Dropped before the new check, so a refused, busy or pending one leaves no kept login behind.
  // It is set again at the end, on an accepted verdict only.
  sessions.KeptBasic = TKeptLogin();
  bool wait = false, busy = false;
  auto ask = [&](std::string_view identity, std::string_view password, bool header) {
    const TLoginAnswer answer = TheFolder->AskLogin(identity, password, page.RemoteAddress);
    wait = wait || answer.Verdict == TLoginVerdict::kPending;
    busy = busy || (header && answer.Verdict == TLoginVerdict::kBusy);
    return answer;
  };
  // Entry 0 is the Wlog login and entry 1 the BASIC one; the credentials array and the use of
  // head[1] below depend on this order.
  struct THeadLogin {
    std::string_view Identity;
    TLoginAnswer Answer;
    int32_t* Session;
    bool Given = false;
  } head[] = {{{}, {}, &sessions.Wlog}, {{}, {}, &sessions.Basic}};
  const std::string_view credentials[] = {wlog, basic};
  for (size_t i = 0; i < 2; ++i) {
    // Cut at the first colon, so the password may hold colons: "ann:a:b" gives the identity "ann"
    // and the password "a:b". Text without a colon is no login.
    const size_t colon = credentials[i].find(':');
    if (colon == std::string_view::npos) continue;
    head[i].Identity = credentials[i].substr(0, colon);
    head[i].Answer = ask(head[i].Identity, credentials[i].substr(colon + 1), true);
    head[i].Given = true;
  }
  std::string identity, password;
  // The answer is not used here. Asking starts the check and lets the request wait for it;
  // WriteLoginPage asks again when the form is served.
  if (node == TheFolder && page.RequestMethod == kHttpPost && page.PageCode == kSessionPageLogin &&
      ReadPostedLogin(page, identity, password))
    ask(identity, password, false);
  // Waiting goes before busy, and both return before any verdict is counted. The hook can
  // therefore run again for the same request without counting one failure twice.
  if (wait) return TLoginsState::kWait;
  if (busy) return TLoginsState::kBusy;
  for (const THeadLogin& login : head) {
    if (!login.Given) continue;
    TSessionItem* s = TheFolder->LoginWithVerdict(login.Identity, login.Answer, page.RemoteAddress);
    *login.Session = s != nullptr ? s->Id : 0;
  }
  const TLoginAnswer& answer = head[1].Answer;
  // The kept login carries the stamp of the logins and the end of the verdict's validity;
  // KeptLogin compares both before it trusts the session id again.
  if (sessions.Basic != 0 && answer.Verdict == TLoginVerdict::kAccepted)
    sessions.KeptBasic = {sessions.Basic, UserServices.LoginsStamp(), answer.HoldsUntil};
  return TLoginsState::kReady;
}
// The list of allowed nodes belongs to a session, so a page without one is not limited by this
// hook.
bool MayAccessHook(THTMLBuffer& page, TNod* node) {
  TSessionItem* s = PageSession(page);
  return s == nullptr || s->MayAccess(node);
}
TNod* FolderHook() {
  return TheFolder;
}
void TouchHook(THTMLBuffer& page, uint32_t) {
  if (TSessionItem* s = PageSession(page)) s->Touch(page.Activity);
}
// The pointer leads into the session itself and is good only while that session stays open.
TSessionVariables* VariablesHook(const THTMLBuffer& page) {
  TSessionItem* s = PageSession(page);
  return s != nullptr ? &s->Variables : nullptr;
}
int32_t StartTimeHook(const THTMLBuffer& page) {
  TSessionItem* s = PageSession(page);
  return s != nullptr ? s->Created : 0;
}
void CloseSessionsOfHook(TNod* user) {
  if (TheFolder != nullptr) TheFolder->CloseSessionsOfUser(user);
}
void AppendLogHook(std::string_view log) {
  if (TheFolder != nullptr) TheFolder->StoreSessionRecord(log);
}

void InstallHooks() {
  // A test's stand-in for the sessions, put in before the tree was built, stays.
  if (WebSessionHooks.BindSession) return;
  // BindSession stands for the whole set in the test above, so the hooks are installed together or
  // not at all.
  WebSessionHooks.BindSession.Install(&BindHook);
  WebSessionHooks.LoginsReady.Install(&LoginsReadyHook);
  WebSessionHooks.LogOff.Install(&LogOffHook);
  WebSessionHooks.MayAccess.Install(&MayAccessHook);
  WebSessionHooks.SessionFolder.Install(&FolderHook);
  WebSessionHooks.Touch.Install(&TouchHook);
  SessionPageHooks.Variables.Install(&VariablesHook);
  SessionPageHooks.StartTime.Install(&StartTimeHook);
  UserSessionServices.CloseSessionsOf.Install(&CloseSessionsOfHook);
  UserSessionServices.AppendSessionLog.Install(&AppendLogHook);
}

void RemoveHooks() {
  // Only the hooks that still hold this layer's functions: a test may have put its own in meanwhile.
  if (WebSessionHooks.BindSession.Holds(&BindHook)) WebSessionHooks.BindSession.Remove();
  if (WebSessionHooks.LoginsReady.Holds(&LoginsReadyHook)) WebSessionHooks.LoginsReady.Remove();
  if (WebSessionHooks.LogOff.Holds(&LogOffHook)) WebSessionHooks.LogOff.Remove();
  if (WebSessionHooks.MayAccess.Holds(&MayAccessHook)) WebSessionHooks.MayAccess.Remove();
  if (WebSessionHooks.SessionFolder.Holds(&FolderHook)) WebSessionHooks.SessionFolder.Remove();
  if (WebSessionHooks.Touch.Holds(&TouchHook)) WebSessionHooks.Touch.Remove();
  if (SessionPageHooks.Variables.Holds(&VariablesHook)) SessionPageHooks.Variables.Remove();
  if (SessionPageHooks.StartTime.Holds(&StartTimeHook)) SessionPageHooks.StartTime.Remove();
  if (UserSessionServices.CloseSessionsOf.Holds(&CloseSessionsOfHook))
    UserSessionServices.CloseSessionsOf.Remove();
  if (UserSessionServices.AppendSessionLog.Holds(&AppendLogHook))
    UserSessionServices.AppendSessionLog.Remove();
}

// A user that may use the web: a user node (its account), enabled, and not the System account.
TUserAccount* WebUser(TNod* user, TUserAccount* account) {
  if (account == nullptr || !account->Enabled() || user == UserServices.SystemUser()) return nullptr;
  return account;
}
// This form looks the account up from the node; the other one takes the account a session already
// holds.
TUserAccount* WebUser(TNod* user) {
  return WebUser(user, AsUserAccount(user));
}

}  // namespace

TNodSessionFolder* GlobalSessionFolder() {
  return TheFolder;
}

// ---- one session

TSessionItem::TSessionItem(TNodSessionFolder& folder, TNod* user, int32_t id, uint32_t client_address)
    : Id(id),
      User(user),
      Account(AsUserAccount(user)),
      Folder(&folder),
      Created(NowLocal()),
      ClientAddress(client_address) {
  // Account must be set by now, as Touch reads the time limit from it. Both times start at the
  // present, so a new session is not swept at once.
  Touch(true);
  if (Account != nullptr) Account->SessionOpened();
}

// Balances the SessionOpened call of the constructor, so the account's count follows the life of
// the object, whichever path closes the session.
TSessionItem::~TSessionItem() {
  if (Account != nullptr) Account->SessionClosed();
}

void TSessionItem::Touch(bool activity) {
  // The limit is in minutes, the field in seconds: 15 becomes 900. It is read anew at each touch,
  // so a changed limit holds from the next request. A result of 0 keeps the session out of the
  // sweep.
  Timeout = Account != nullptr ? Account->SessionTimeLimit() * 60 : 0;
  LastRequest = NowLocal();
  if (activity) LastActivity = LastRequest;
}

bool TSessionItem::MayAccess(const TNod* node) const {
  // An empty list means no restriction, not that nothing is allowed.
  if (node == nullptr || AllowedNodes.empty()) return true;
  for (const TAllowed& a : AllowedNodes)
    if (a.Node == node || (a.Subtree && IsInside(node, a.Node))) return true;
  return false;
}

// ---- failed logins

bool TLoginBackOff::MayTry(uint32_t address, int32_t now) const {
  // The time is the uptime in seconds, not the local clock, so setting the clock neither shortens
  // nor lengthens a wait.
  auto it = entries_.find(address);
  return it == entries_.end() || now >= it->second.NotBefore;
}

void TLoginBackOff::Failed(uint32_t address, int32_t now) {
  // Only a new address can make the table grow. When it is full, entries without a failure for an
  // hour go first; if none are that old, the first entry of the map goes, so the size stays within
  // the limit.
  if (entries_.size() >= kMaxBackOffEntries && entries_.find(address) == entries_.end()) {
    std::erase_if(entries_, [now](const auto& e) { return now - e.second.Last > kBackOffForgetSeconds; });
    if (entries_.size() >= kMaxBackOffEntries) entries_.erase(entries_.begin());
  }
  TEntry& e = entries_[address];
  // After an hour without a failure the count starts again from nothing, and this failure becomes
  // the first.
  if (e.Failures > 0 && now - e.Last > kBackOffForgetSeconds) e = TEntry();
  ++e.Failures;
  e.Last = now;
  if (e.Failures > kBackOffFreeFailures) {
    // The fifth failure gives doubling 0 and a wait of 1 s, the sixth 2 s, the tenth 32 s. From
    // the fifteenth on, doubling stays at 10, and 1024 s is cut to 900. The cap also keeps the
    // shift within the integer.
    uint32_t doubling = std::min<uint32_t>(e.Failures - kBackOffFreeFailures - 1, 10);
    int32_t wait = std::min<int32_t>(int32_t{1} << doubling, kBackOffMaxSeconds);
    e.NotBefore = now + wait;
    // A count that is a power of two has a single bit set, so the log gets a line at failure 5,
    // then at 8, 16, 32 and so on, not at each one.
    if ((e.Failures & (e.Failures - 1)) == 0 || e.Failures == kBackOffFreeFailures + 1)
      ShellLog("web: " + std::to_string(e.Failures) + " failed logins from " + IpToStr(address) +
               "; the next check waits " + std::to_string(wait) + " s");
  }
}

// ---- the session folder

TNodSessionFolder::~TNodSessionFolder() {
  if (TheFolder == this) {
    // The hooks go before the sessions are cleared, so no hook leads to this folder while its
    // sessions are being freed.
    RemoveHooks();
    TheFolder = nullptr;
  }
  sessions_.clear();
}

void TNodSessionFolder::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // A further folder neither takes over the hooks nor becomes the one they use.
      if (TheFolder != nullptr) break;
      TheFolder = this;
      InstallHooks();
      break;
    case kNodStageStart:
      SetCyclic(true);
      SetCyclePeriod(*this, kSessionSweepPeriodMs);
      break;
    case kNodStageRun:
      SetCyclePeriod(*this, kSessionSweepPeriodMs);
      // However often this stage runs, the sweep happens at most once in a clock minute.
      if (NowLocal() / 60 != last_sweep_minute_) {
        last_sweep_minute_ = NowLocal() / 60;
        Sweep(NowLocal());
      }
      break;
    case kNodStageStop:
      // No session has id 0, so "all except 0" closes every one.
      CloseAllSessionsExcept(0);
      break;
    case kNodStageFree:
      // The destructor makes the same test, so the hooks are removed once, by whichever of the two
      // comes first.
      if (TheFolder == this) {
        RemoveHooks();
        TheFolder = nullptr;
      }
      break;
    default:
      break;
  }
}

bool TNodSessionFolder::GetValue(TZODValue& value) {
  ValueFromLong(value, static_cast<int32_t>(sessions_.size()));
  return true;
}

int32_t TNodSessionFolder::NewSessionId() const {
  // Runs once for the process. sodium_init gives 0 on success and 1 when it was already
  // initialised, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
  for (;;) {
    uint32_t r = 0;
    randombytes_buf(&r, sizeof r);
    // The sign bit is masked off, so ids are positive. 0 is drawn again because it means "no
    // session" on a page, and so is an id already in use.
    auto id = static_cast<int32_t>(r & 0x7FFFFFFF);
    if (id != 0 && FindSession(id, nullptr) == nullptr) return id;
  }
}

// Makes sure one more session fits among those the predicate counts, closing at most one. The
// user's own least recently used session goes first, even if it is active; otherwise another
// user's longest idle one, provided it has been idle for kSessionActiveSeconds. With neither, the
// answer is false and nothing is closed.
template <class TPredicate>
bool TNodSessionFolder::MakeRoom(const TNod* user, size_t limit, TPredicate counted) {
  size_t n = 0;
  TSessionItem* own = nullptr;
  TSessionItem* idle = nullptr;
  const int32_t now = NowLocal();
  for (const auto& s : sessions_) {
    if (!counted(*s)) continue;
    ++n;
    if (s->User == user) {
      if (own == nullptr || s->LastRequest < own->LastRequest) own = s.get();
    } else if (now - s->LastRequest >= kSessionActiveSeconds &&
               (idle == nullptr || s->LastRequest < idle->LastRequest)) {
      idle = s.get();
    }
  }
  if (n < limit) return true;
  TSessionItem* gone = own != nullptr ? own : idle;
  if (gone == nullptr) return false;
  CloseSession(gone->Id);
  return true;
}

TSessionItem* TNodSessionFolder::OpenSession(TNod* user, uint32_t client_address) {
  TUserAccount* account = WebUser(user);
  if (account == nullptr) return nullptr;
  // The limits are tried in turn: per user, per address, in total. A session closed for an earlier
  // limit stays closed even if a later one refuses the login.
  const bool room =
      MakeRoom(user, kMaxSessionsPerUser, [user](const TSessionItem& s) { return s.User == user; }) &&
      MakeRoom(user, kMaxSessionsPerAddress,
               [client_address](const TSessionItem& s) { return s.ClientAddress == client_address; }) &&
      MakeRoom(user, kMaxSessions, [](const TSessionItem&) { return true; });
  if (!room) {
    static TLogGate gate(60);
    gate.Log("web: no room for a session of " + CutText(account->Identity(), 63) + " from " +
             IpToStr(client_address) + ": the other users' sessions there are in use (" +
             std::to_string(sessions_.size()) + " open); the login is refused");
    return nullptr;
  }
  // The list holds owning pointers, so the returned address stays good when the vector grows,
  // until the session is closed.
  sessions_.push_back(std::make_unique<TSessionItem>(*this, user, NewSessionId(), client_address));
  Changed();
  return sessions_.back().get();
}

// An id of 0 or a null user matches anything. Callers that mean one particular session must rule
// out 0 first.
TSessionItem* TNodSessionFolder::FindSession(int32_t id, const TNod* user) const {
  for (const auto& s : sessions_)
    if ((id == 0 || s->Id == id) && (user == nullptr || s->User == user)) return s.get();
  return nullptr;
}

TSessionItem* TNodSessionFolder::FindSessionFrom(const TNod* user, uint32_t client_address) const {
  for (const auto& s : sessions_)
    if (s->User == user && s->ClientAddress == client_address) return s.get();
  return nullptr;
}

bool TNodSessionFolder::CloseSession(int32_t id) {
  if (id == 0) return false;
  auto it = std::find_if(sessions_.begin(), sessions_.end(), [id](const auto& s) { return s->Id == id; });
  if (it == sessions_.end()) return false;
  // Out of the list first: the user's closing step may look at the list.
  std::unique_ptr<TSessionItem> gone = std::move(*it);
  sessions_.erase(it);
  gone.reset();
  Changed();
  return true;
}

void TNodSessionFolder::CloseAllSessionsExcept(int32_t id) {
  std::vector<std::unique_ptr<TSessionItem>> gone;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if ((*it)->Id != id) {
      gone.push_back(std::move(*it));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  gone.clear();
  // Called even when no session was closed, unlike in CloseSessionsWhere.
  Changed();
}

template <class TPredicate>
void TNodSessionFolder::CloseSessionsWhere(TPredicate gone_when) {
  // The sessions leave the list first and are freed after, so nothing they free sees a half-cut list.
  std::vector<std::unique_ptr<TSessionItem>> gone;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // The predicate sees each session before it is moved out; afterwards the list entry would be
    // null.
    if (gone_when(**it)) {
      gone.push_back(std::move(*it));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  if (gone.empty()) return;
  gone.clear();
  Changed();
}

void TNodSessionFolder::CloseSessionsOfUser(TNod* user) {
  CloseSessionsWhere([user](const TSessionItem& s) { return s.User == user; });
}

void TNodSessionFolder::Sweep(int32_t now) {
  CloseSessionsWhere([now](const TSessionItem& s) {
    // Two limits apply: one on the last request of any kind, one on the last request that counted
    // as activity. Pages that refresh without activity satisfy only the first. With a Timeout of
    // 900, a session goes at 901 s without activity, not at 900. A Timeout of 0 exempts it from
    // both.
    return s.Timeout != 0 && (now - s.LastRequest > kSessionIdleLimit || now - s.LastActivity > s.Timeout);
  });
}

// Asks for a verdict without counting it, so it may be called repeatedly while a check is pending;
// CountVerdict is the callers' step.
TLoginAnswer TNodSessionFolder::AskLogin(std::string_view identity, std::string_view password,
                                         uint32_t client_address) {
  if (identity.empty() || !back_off_.MayTry(client_address, GetUptime())) return TLoginAnswer();
  TLoginAnswer answer = UserServices.CheckLogin(identity, password, client_address);
  // A right password is not enough: a disabled account or the System account gets the same default
  // answer as an empty identity.
  if (answer.Verdict == TLoginVerdict::kAccepted && WebUser(answer.User) == nullptr) return TLoginAnswer();
  return answer;
}

// Pending and busy verdicts say nothing about the password and change no count.
void TNodSessionFolder::CountVerdict(const TLoginAnswer& answer, uint32_t client_address, int32_t now) {
  if (answer.Verdict == TLoginVerdict::kAccepted)
    back_off_.Succeeded(client_address);
  else if (answer.Verdict == TLoginVerdict::kRefused)
    back_off_.Failed(client_address, now);
}

TSessionItem* TNodSessionFolder::SessionOf(const TLoginAnswer& answer, uint32_t client_address) {
  if (answer.Verdict != TLoginVerdict::kAccepted) return nullptr;
  // A repeated login of the same user from the same address shares the open session, so a client
  // that sends credentials with each request does not fill the list.
  if (TSessionItem* s = FindSessionFrom(answer.User, client_address)) return s;
  return OpenSession(answer.User, client_address);
}

TSessionItem* TNodSessionFolder::KeptLogin(const TKeptLogin& kept, uint32_t client_address) {
  const int32_t now = GetUptime();
  // The stored verdict holds only until its time, in uptime seconds, and while the stamp of the
  // logins is unchanged; an address that has to wait gets no shortcut either.
  if (kept.Session == 0 || now >= kept.Until || kept.Stamp != UserServices.LoginsStamp() ||
      !back_off_.MayTry(client_address, now))
    return nullptr;
  TSessionItem* s = FindSessionRecord(kept.Session, client_address);
  // The account is tested again, since it must still be enabled at the moment of use.
  if (s == nullptr || WebUser(s->User, s->Account) == nullptr) return nullptr;
  back_off_.Succeeded(client_address);
  return s;
}

TLoginAnswer TNodSessionFolder::CheckLogin(std::string_view identity, std::string_view password,
                                           uint32_t client_address) {
  const int32_t now = GetUptime();
  // AskLogin makes the same test, but returning here also skips CountVerdict, so an attempt during
  // the wait does not lengthen it.
  if (identity.empty() || !back_off_.MayTry(client_address, now)) return TLoginAnswer();
  const TLoginAnswer answer = AskLogin(identity, password, client_address);
  CountVerdict(answer, client_address, now);
  return answer;
}

TSessionItem* TNodSessionFolder::LoginFromUser(std::string_view identity, std::string_view password,
                                               uint32_t client_address, TLoginVerdict* verdict) {
  const TLoginAnswer answer = AskLogin(identity, password, client_address);
  // A null session alone does not tell a refusal from a busy or pending check; the optional
  // verdict does.
  if (verdict != nullptr) *verdict = answer.Verdict;
  return LoginWithVerdict(identity, answer, client_address);
}

TSessionItem* TNodSessionFolder::LoginWithVerdict(std::string_view identity, const TLoginAnswer& answer,
                                                  uint32_t client_address) {
  const int32_t now = GetUptime();
  // Tested again because a failure counted since the verdict was asked, such as that of the other
  // credentials in the same request, may have started a wait.
  if (identity.empty() || !back_off_.MayTry(client_address, now)) return nullptr;
  CountVerdict(answer, client_address, now);
  return SessionOf(answer, client_address);
}

TSessionItem* TNodSessionFolder::LoginFromCredentials(std::string_view text, uint32_t client_address) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string_view password = text.substr(colon + 1);
  // The password ends at a second colon, if there is one: "ann:pw:x" logs in "ann" with "pw".
  password = password.substr(0, password.find(':'));
  return LoginFromUser(text.substr(0, colon), password, client_address);
}

void TNodSessionFolder::StoreSessionRecord(std::string_view log) {
  if (log.empty()) return;
  // One record a day: logs of 5 March 2024 go to "SR20240305~txt", whose date the records page
  // reads back from the name. Later logs of that day are appended.
  const std::string name = "SR" + FormatSecs(NowLocal(), 8).substr(0, 8) + "~txt";
  TNod* record = FindChildByName(name);
  if (record == nullptr) record = TNod::Create(ClassTNodVarBLOBText, name, this);
  auto* blob = dynamic_cast<TNodVarBLOB*>(record);
  // A child that has the name but is not a blob stays as it is, and the log is dropped.
  if (blob == nullptr) return;
  TBuffer text(0, 256);
  text.AppendStr("\r");
  text.AppendStr(log);
  blob->AppendBuffer(&text);
}

void TNodSessionFolder::DeleteSessionRecords() {
  // The loop reads NextSibling after FreeLater, so it relies on the node still being there at that
  // point.
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->IsOfClass(ClassTNodVarBLOBText)) child->FreeLater(true);
}

// ---- the login form's fields

bool ReadPostedLogin(THTMLBuffer& page, std::string& identity, std::string& password) {
  // The position is put back at the end, because the login hook reads the form before the page
  // itself does.
  const uint32_t position = page.Position();
  page.Seek(0);
  bool asked = false;
  std::string name, value;
  while (page.NextPostedField(name, value, 255)) {
    const int code = THTMLBuffer::PostedActionCode(name);
    int32_t page_code = 0, field = 0;
    if (code == kSessionActionLogin) {
      // Only the login button makes this a login. Without it the result is false, even if identity
      // and password were filled in.
      asked = true;
    } else if (code == kActionField && ParseControlName(name, page_code, field) &&
               page_code == kSessionPageLogin) {
      // Should a field come twice, the last value counts.
      if (field == kSessionFieldIdentity) identity = value;
      if (field == kSessionFieldPassword) password = value;
    }
  }
  page.Seek(position);
  return asked;
}

// ---- binding a request

TSessionItem* FindSessionRecord(int32_t id, uint32_t client_address) {
  if (TheFolder == nullptr || id == 0) return nullptr;
  TSessionItem* s = TheFolder->FindSession(id, nullptr);
  // The right id from another address is treated like an unknown one, so the id alone does not
  // give access to a session.
  return s != nullptr && s->ClientAddress == client_address ? s : nullptr;
}

bool BindPageSession(THTMLBuffer& page, int32_t id) {
  TSessionItem* s = FindSessionRecord(id, page.RemoteAddress);
  TUserAccount* account = s != nullptr ? WebUser(s->User, s->Account) : nullptr;
  if (account == nullptr) {
    // A session of this client whose user may no longer use the web goes; another client's id is only
    // ignored (it cannot end someone else's session).
    if (s != nullptr) TheFolder->CloseSession(s->Id);
    ClearPageUser(page);
    return false;
  }
  page.SessionId = s->Id;
  page.User = s->User;
  page.Activity = true;
  // Level and expert flag come from the account at each binding, so changed rights apply from the
  // next request on.
  page.UserLevel = account->Level();
  page.ExpertUser = account->Expert();
  // A session once used from a small screen stays one: its pages' own links carry no "PPCScreen".
  if (page.SmallScreen)
    s->SmallScreen = true;
  else if (s->SmallScreen)
    page.SmallScreen = true;
  return true;
}

// Logs a user in or out. A user with an account gets a new session, without a search for an
// existing one; the result is false when none could be opened, and the page then keeps its earlier
// binding. Null, or a node without an account, ends the page's session and also returns false, so
// only a login gives true.
bool SetPageUser(THTMLBuffer& page, TNod* user) {
  if (user != nullptr && AsUserAccount(user) != nullptr) {
    TSessionItem* s = TheFolder != nullptr ? TheFolder->OpenSession(user, page.RemoteAddress) : nullptr;
    if (s == nullptr) return false;
    BindPageSession(page, s->Id);
    return true;
  }
  if (TheFolder != nullptr && FindSessionRecord(page.SessionId, page.RemoteAddress) != nullptr)
    TheFolder->CloseSession(page.SessionId);
  ClearPageUser(page);
  // SmallScreen is left as it is: the log-off page reads it afterwards to choose its form.
  page.TouchScreen = page.SecondScreen = page.NoMenu = false;
  return false;
}
