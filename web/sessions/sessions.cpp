#include "web/sessions/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "host/log.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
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

TNodSessionFolder* TheFolder = nullptr;

constexpr size_t kMaxSessions = 500;
constexpr size_t kMaxBackOffEntries = 4096;
constexpr uint32_t kBackOffFreeFailures = 4;
constexpr int32_t kBackOffMaxSeconds = 900;
constexpr int32_t kBackOffForgetSeconds = 3600;

// The session bound to the page, when its record is still open.
TSessionItem* PageSession(const THTMLBuffer& page) {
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
int32_t LoginHook(std::string_view identity, std::string_view password, uint32_t address) {
  if (TheFolder == nullptr) return 0;
  TSessionItem* s = TheFolder->LoginFromUser(identity, password, address);
  return s != nullptr ? s->Id : 0;
}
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
  WebSessionHooks.BindSession.Install(&BindHook);
  WebSessionHooks.LogOff.Install(&LogOffHook);
  WebSessionHooks.Login.Install(&LoginHook);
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
  if (WebSessionHooks.LogOff.Holds(&LogOffHook)) WebSessionHooks.LogOff.Remove();
  if (WebSessionHooks.Login.Holds(&LoginHook)) WebSessionHooks.Login.Remove();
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

// A user that may use the web: a user node, enabled, and not the System account.
TUserAccount* WebUser(TNod* user) {
  TUserAccount* account = AsUserAccount(user);
  if (account == nullptr || !account->Enabled() || user == UserServices.SystemUser()) return nullptr;
  return account;
}

}  // namespace

TNodSessionFolder* GlobalSessionFolder() {
  return TheFolder;
}

// ---- one session

TSessionItem::TSessionItem(TNodSessionFolder& folder, TNod* user, int32_t id, uint32_t client_address)
    : Id(id), User(user), Folder(&folder), Created(NowLocal()), ClientAddress(client_address) {
  Touch(true);
  if (TUserAccount* account = AsUserAccount(User)) account->SessionOpened();
}

TSessionItem::~TSessionItem() {
  if (TUserAccount* account = AsUserAccount(User)) account->SessionClosed();
}

void TSessionItem::Touch(bool activity) {
  TUserAccount* account = AsUserAccount(User);
  Timeout = account != nullptr ? account->SessionTimeLimit() * 60 : 0;
  LastRequest = NowLocal();
  if (activity) LastActivity = LastRequest;
}

bool TSessionItem::MayAccess(const TNod* node) const {
  if (node == nullptr || AllowedNodes.empty()) return true;
  for (const TAllowed& a : AllowedNodes)
    if (a.Node == node || (a.Subtree && IsInside(node, a.Node))) return true;
  return false;
}

// ---- failed logins

bool TLoginBackOff::MayTry(uint32_t address, int32_t now) const {
  auto it = entries_.find(address);
  return it == entries_.end() || now >= it->second.NotBefore;
}

void TLoginBackOff::Failed(uint32_t address, int32_t now) {
  if (entries_.size() >= kMaxBackOffEntries && entries_.find(address) == entries_.end()) {
    std::erase_if(entries_, [now](const auto& e) { return now - e.second.Last > kBackOffForgetSeconds; });
    if (entries_.size() >= kMaxBackOffEntries) entries_.erase(entries_.begin());
  }
  TEntry& e = entries_[address];
  if (e.Failures > 0 && now - e.Last > kBackOffForgetSeconds) e = TEntry();
  ++e.Failures;
  e.Last = now;
  if (e.Failures > kBackOffFreeFailures) {
    uint32_t doubling = std::min<uint32_t>(e.Failures - kBackOffFreeFailures - 1, 10);
    int32_t wait = std::min<int32_t>(int32_t{1} << doubling, kBackOffMaxSeconds);
    e.NotBefore = now + wait;
    if ((e.Failures & (e.Failures - 1)) == 0 || e.Failures == kBackOffFreeFailures + 1)
      ShellLog("web: " + std::to_string(e.Failures) + " failed logins from " + IpToStr(address) +
               "; the next check waits " + std::to_string(wait) + " s");
  }
}

// ---- the session folder

TNodSessionFolder::~TNodSessionFolder() {
  if (TheFolder == this) {
    RemoveHooks();
    TheFolder = nullptr;
  }
  sessions_.clear();
}

void TNodSessionFolder::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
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
      if (NowLocal() / 60 != last_sweep_minute_) {
        last_sweep_minute_ = NowLocal() / 60;
        Sweep(NowLocal());
      }
      break;
    case kNodStageStop:
      CloseAllSessionsExcept(0);
      break;
    case kNodStageFree:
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
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
  for (;;) {
    uint32_t r = 0;
    randombytes_buf(&r, sizeof r);
    auto id = static_cast<int32_t>(r & 0x7FFFFFFF);
    if (id != 0 && FindSession(id, nullptr) == nullptr) return id;
  }
}

TSessionItem* TNodSessionFolder::OpenSession(TNod* user, uint32_t client_address) {
  if (WebUser(user) == nullptr) return nullptr;
  if (sessions_.size() >= kMaxSessions) {
    // The session idle the longest makes room.
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a->LastRequest < b->LastRequest;
    });
    sessions_.erase(oldest);
  }
  sessions_.push_back(std::make_unique<TSessionItem>(*this, user, NewSessionId(), client_address));
  Changed();
  return sessions_.back().get();
}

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
  Changed();
}

template <class TPredicate>
void TNodSessionFolder::CloseSessionsWhere(TPredicate gone_when) {
  // The sessions leave the list first and are freed after, so nothing they free sees a half-cut list.
  std::vector<std::unique_ptr<TSessionItem>> gone;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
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
    return s.Timeout != 0 && (now - s.LastRequest > kSessionIdleLimit || now - s.LastActivity > s.Timeout);
  });
}

TNod* TNodSessionFolder::CheckLogin(std::string_view identity, std::string_view password,
                                    uint32_t client_address) {
  if (identity.empty()) return nullptr;
  const int32_t now = GetUptime();
  if (!back_off_.MayTry(client_address, now)) return nullptr;
  TNod* user = UserServices.FindUserByLogin(identity, password, client_address);
  if (user == nullptr || WebUser(user) == nullptr) {
    back_off_.Failed(client_address, now);
    return nullptr;
  }
  back_off_.Succeeded(client_address);
  return user;
}

TSessionItem* TNodSessionFolder::LoginFromUser(std::string_view identity, std::string_view password,
                                               uint32_t client_address) {
  TNod* user = CheckLogin(identity, password, client_address);
  if (user == nullptr) return nullptr;
  if (TSessionItem* s = FindSessionFrom(user, client_address)) return s;
  return OpenSession(user, client_address);
}

TSessionItem* TNodSessionFolder::LoginFromCredentials(std::string_view text, uint32_t client_address) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return nullptr;
  std::string_view password = text.substr(colon + 1);
  password = password.substr(0, password.find(':'));
  return LoginFromUser(text.substr(0, colon), password, client_address);
}

void TNodSessionFolder::StoreSessionRecord(std::string_view log) {
  if (log.empty()) return;
  const std::string name = "SR" + FormatSecs(NowLocal(), 8).substr(0, 8) + "~txt";
  TNod* record = FindChildByName(name);
  if (record == nullptr) record = TNod::Create(ClassTNodVarBLOBText, name, this);
  auto* blob = dynamic_cast<TNodVarBLOB*>(record);
  if (blob == nullptr) return;
  TBuffer text(0, 256);
  text.AppendStr("\r");
  text.AppendStr(log);
  blob->AppendBuffer(&text);
}

void TNodSessionFolder::DeleteSessionRecords() {
  for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->IsOfClass(ClassTNodVarBLOBText)) child->FreeLater(true);
}

// ---- binding a request

TSessionItem* FindSessionRecord(int32_t id, uint32_t client_address) {
  if (TheFolder == nullptr || id == 0) return nullptr;
  TSessionItem* s = TheFolder->FindSession(id, nullptr);
  return s != nullptr && s->ClientAddress == client_address ? s : nullptr;
}

bool BindPageSession(THTMLBuffer& page, int32_t id) {
  TSessionItem* s = FindSessionRecord(id, page.RemoteAddress);
  TUserAccount* account = s != nullptr ? WebUser(s->User) : nullptr;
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
  page.UserLevel = account->Level();
  page.ExpertUser = account->Expert();
  return true;
}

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
  page.TouchScreen = page.SecondScreen = page.NoMenu = false;
  return false;
}
