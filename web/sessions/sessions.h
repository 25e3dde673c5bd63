// Web sessions: the session folder (the system node's child 20 "Session") holds every open session and
// expires them; the HTTP server binds each request to its session through WebSessionHooks, which the
// first session folder installs while it exists.
//
// A session is named by a positive 31-bit id drawn from a cryptographic source and travels in page URLs as
// "/WSID" and ten digits (or as "#id" in a request's Authorization field). It is bound to the IPv4 address
// of the client that opened it: a request naming it from another address runs as the anonymous user.
// Logins with credentials (the login form, "WLOG", BASIC) from one client address that keep failing wait
// longer and longer before a password is checked again; attempts inside that wait are refused at once, so
// a guesser never holds up the loop or other clients. The password checks themselves run on the users'
// helper thread: a request with credentials waits (LoginsReady) until their verdict is in, then is served.
//
// The table of sessions is bounded three ways: per user, per client address and in all. A login that finds
// no room gives up its user's own oldest session first, else a session of another user that has been idle
// for a while (kSessionActiveSeconds); another user's active session is never taken, and without room the
// login is refused (the log and the login form say so).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/page_kit.h"
#include "nodes/named.h"
#include "nodes/users.h"

class THTMLBuffer;
class TNodSessionFolder;
struct TKeptLogin;

// Page codes of the session folder and its posted actions.
enum : int32_t {
  kSessionPageLogOff = 0,
  kSessionPageLogin = 1,
  kSessionPageList = 2,
  kSessionPageRecords = 3,
  kSessionPageVariables = 5,
  kSessionActionDeleteRecords = 2,
  kSessionActionLogin = 12,
  kSessionActionCloseOthers = 15,
  kSessionActionExport = 25,
  kSessionFieldIdentity = 1,
  kSessionFieldPassword = 2,
};

// Idle limits of the expiry sweep: a session without any request for this long goes, whatever its user's
// time limit; the sweep runs once a minute.
constexpr int32_t kSessionIdleLimit = 930;
constexpr uint16_t kSessionSweepPeriodMs = 59000;
// Bounds of the session table, and the time without a request after which another user's login may take a
// session (a browser showing the frameset asks every 50 s).
constexpr size_t kMaxSessions = 500;
constexpr size_t kMaxSessionsPerUser = 16;
constexpr size_t kMaxSessionsPerAddress = 64;
constexpr int32_t kSessionActiveSeconds = 120;

class TSessionItem {
 public:
  TSessionItem(TNodSessionFolder& folder, TNod* user, int32_t id, uint32_t client_address);
  ~TSessionItem();
  TSessionItem(const TSessionItem&) = delete;
  TSessionItem& operator=(const TSessionItem&) = delete;

  // A served request: the time-out follows the user's time limit, the last request is now, and with
  // activity the last activity too.
  void Touch(bool activity);
  // Whether the session may show the node: an empty allowed list allows every node.
  bool MayAccess(const TNod* node) const;

  int32_t Id = 0;
  TNod* User = nullptr;
  // The user's account, taken once when the session opens (the session closes before its user goes).
  TUserAccount* Account = nullptr;
  TNodSessionFolder* Folder = nullptr;
  int32_t Created = 0, LastRequest = 0, LastActivity = 0;  // local seconds since 2000
  int32_t Timeout = 0;                                     // seconds of allowed inactivity, 0 never
  bool SmallScreen = false, TouchScreen = false, SecondScreen = false;
  uint32_t ClientAddress = 0;  // IPv4 address of the client that opened the session
  TSessionVariables Variables;
  struct TAllowed {
    bool Subtree;
    TNod* Node;
  };
  std::vector<TAllowed> AllowedNodes;  // at most 100
};

// Failed logins per client address: from the fifth failure on, the next password check waits 1 s, then 2,
// 4, ... up to 15 minutes. A success forgets the address.
class TLoginBackOff {
 public:
  // Whether a password may be checked now for this address.
  bool MayTry(uint32_t address, int32_t now) const;
  void Failed(uint32_t address, int32_t now);
  void Succeeded(uint32_t address) { entries_.erase(address); }
  size_t Count() const { return entries_.size(); }

 private:
  struct TEntry {
    uint32_t Failures = 0;
    int32_t NotBefore = 0;  // uptime seconds
    int32_t Last = 0;
  };
  std::map<uint32_t, TEntry> entries_;
};

class TNodSessionFolder : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  ~TNodSessionFolder() override;
  void HandleStage(uint8_t stage) override;
  bool GetValue(TZODValue& value) override;
  void WritePage() override;

  // A new session of the user opened from that address; nullptr for a node that is not a user, for the
  // System user, or when no room can be made (see the top of this file).
  TSessionItem* OpenSession(TNod* user, uint32_t client_address);
  // The first open session matching the id (when not 0) and the user (when not nullptr).
  TSessionItem* FindSession(int32_t id, const TNod* user) const;
  // The open session of the user opened from the address (the reuse of BASIC and WLOG logins).
  TSessionItem* FindSessionFrom(const TNod* user, uint32_t client_address) const;
  bool CloseSession(int32_t id);
  void CloseAllSessionsExcept(int32_t id);
  void CloseSessionsOfUser(TNod* user);
  size_t Count() const { return sessions_.size(); }
  const std::vector<std::unique_ptr<TSessionItem>>& Sessions() const { return sessions_; }
  // Frees the sessions that have been idle too long (the once-a-minute sweep; `now` local seconds).
  void Sweep(int32_t now);

  // The verdict on the credentials from that address, never waiting and counting nothing: refused at once
  // for an empty identity or an address waiting after failures; otherwise the users' verdict (pending while
  // its check runs on the helper thread), an accepted user that may not use the web refused.
  TLoginAnswer AskLogin(std::string_view identity, std::string_view password, uint32_t client_address);
  // The same verdict for a login that is made now: a refusal that checked a password counts as a failure of
  // the address, an acceptance forgets its failures. Pending or busy: nothing counts (the request asked
  // before it was served, so its verdict is normally in).
  TLoginAnswer CheckLogin(std::string_view identity, std::string_view password, uint32_t client_address);
  // A session for the credentials: the user's open session from the same address, else a new one; nullptr
  // when refused (the verdict says why).
  TSessionItem* LoginFromUser(std::string_view identity, std::string_view password, uint32_t client_address,
                              TLoginVerdict* verdict = nullptr);
  // The same login for credentials whose verdict AskLogin gave a moment ago (the request's step that asked
  // for it): counted and answered as LoginFromUser does, without asking the users again.
  TSessionItem* LoginWithVerdict(std::string_view identity, const TLoginAnswer& answer,
                                 uint32_t client_address);
  // The session of a BASIC login a connection keeps (TKeptLogin) while it holds: nothing that decides a
  // login changed since its verdict, the verdict's time is not over, the address may log in, and the session
  // is still open, from the address, for a user that may use the web. Counted as a login. Else nullptr.
  TSessionItem* KeptLogin(const TKeptLogin& kept, uint32_t client_address);
  // "identity:password" (the part after a second ":" is ignored).
  TSessionItem* LoginFromCredentials(std::string_view text, uint32_t client_address);
  TLoginBackOff& BackOff() { return back_off_; }

  // Appends a closed session's log after a CR to the day's record blob "SR" + YYYYMMDD + "~txt".
  void StoreSessionRecord(std::string_view log);
  void DeleteSessionRecords();

  // The small-screen home page (the GUI node's "PPC"), shown after a small-screen login; nullptr without.
  TNod* SmallScreenHome = nullptr;

 private:
  int32_t NewSessionId() const;
  // A verdict counted for the address (CheckLogin), and the session of an accepted one (LoginFromUser).
  void CountVerdict(const TLoginAnswer& answer, uint32_t client_address, int32_t now);
  TSessionItem* SessionOf(const TLoginAnswer& answer, uint32_t client_address);
  void WriteLogOffPage();
  void WriteLoginPage();
  // The login form; `message` (a text id, 0 for none) says why it is shown again: wrong credentials, a
  // login that could not be checked now or found no room for its session, or a page that asked for another
  // user.
  void WriteLoginForm(int32_t message = 0);
  void WriteListPage();
  void WriteVariablesPage();

  // Removes, frees and announces the sessions the predicate names.
  template <class TPredicate>
  void CloseSessionsWhere(TPredicate gone_when);
  // Makes room for one more session among those the predicate names, whose bound is `limit`: the user's
  // own oldest session goes first, else the longest idle session of another user when it is no longer
  // active. False when there is no room to make.
  template <class TPredicate>
  bool MakeRoom(const TNod* user, size_t limit, TPredicate counted);

  std::vector<std::unique_ptr<TSessionItem>> sessions_;
  int32_t last_sweep_minute_ = -1;
  TLoginBackOff back_off_;
};

ORVO_NOD_CLASS(TNodSessionFolder);

// The global session folder, nullptr while there is none.
TNodSessionFolder* GlobalSessionFolder();

// The session of the id when it is open and was opened from the address; nullptr otherwise.
TSessionItem* FindSessionRecord(int32_t id, uint32_t client_address);

// The identity and password a login form posted (its fields of page code 1) and whether its button asked for
// the login; the page's reading position and state stay as they were.
bool ReadPostedLogin(THTMLBuffer& page, std::string& identity, std::string& password);

// Binds the page buffer to a session (Algorithm of the request's session step): the session must be open,
// come from the request's client address and belong to an enabled user other than System; otherwise a
// found session of a user gone is freed and the page's user fields are cleared. Answers whether it bound.
bool BindPageSession(THTMLBuffer& page, int32_t id);
// With a user: a new session for it bound to the page; with nullptr: the page's session is closed (log-off)
// and its user fields cleared.
bool SetPageUser(THTMLBuffer& page, TNod* user);
