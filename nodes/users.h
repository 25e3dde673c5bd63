// The users of the system as the layers below the user folder see them. The servers that log users in (web
// sessions, the TELNET console, FTP, the peer protocols) and the pages that act for a user reach them here:
//
//   TLoginAnswer a = UserServices.CheckLogin(identity, password, client_address);  // never waits
//   if (a.Verdict == TLoginVerdict::kPending) ...ask again on a later tick...
//   if (TUserAccount* account = AsUserAccount(a.User)) level = account->Level();
//
// A server on the loop asks CheckLogin, which never checks a password itself (a check runs on a helper
// thread, and its verdict is answered to the next call with the same credentials).
//
// The user folder installs its services while it exists; without a user folder every login is refused and
// no node is a user. What the users ask of the web sessions goes the other way, through
// UserSessionServices, which the session folder fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "nodes/attrib_set.h"

class TNod;

// What a server or a page reads of a user, and what the web sessions tell it. The user class implements
// it.
class TUserAccount {
 public:
  // The user's level: its kind, 0 "Anonymous" .. 4 "Administrator".
  virtual uint8_t Level() const = 0;
  // Whether the user may log in now (it is enabled).
  virtual bool Enabled() const = 0;
  // The login identity.
  virtual std::string Identity() const = 0;
  // The expert mode of the web interface.
  virtual bool Expert() const = 0;
  // The inactive-session time-out in minutes (0..30000).
  virtual int32_t SessionTimeLimit() const = 0;
  // The home page after login; empty: the system's default home page.
  virtual std::string HomeUrl() const = 0;
  // A web session of the user started, or ended.
  virtual void SessionOpened() = 0;
  virtual void SessionClosed() = 0;
  // What the sessions that transmit journal events to the user read and tell: its diffusion groups, the id
  // of the last event transmitted to it, and an event transmitted (that id raised to at least `id`).
  virtual TAttribSet DiffusionGroups() const { return {}; }
  virtual int32_t LastEventIdTx() const { return 0; }
  virtual void MarkEventSent(int32_t id) { (void)id; }

 protected:
  ~TUserAccount() = default;
};

// The user behind a node, nullptr when the node is not a user: the node's own answer (TNod::UserAccount),
// which every class implementing TUserAccount gives as itself.
TUserAccount* AsUserAccount(TNod* node);

// The verdict on credentials.
enum class TLoginVerdict : uint8_t {
  kRefused,   // wrong credentials, or no user folder
  kAccepted,  // the user found
  kPending,   // a check runs: ask again on a later tick
  kBusy,  // the checks per second are spent or too many wait: nothing was checked, try again a moment later
};
struct TLoginAnswer {
  TLoginVerdict Verdict = TLoginVerdict::kRefused;
  TNod* User = nullptr;  // accepted: the user
  // Accepted: the uptime up to which the verdict holds without a new check, while LoginsStamp stays.
  int32_t HoldsUntil = 0;
};

struct TUserServices {
  // The first enabled user (in child order) whose identity equals `identity` (letter case and trailing
  // blanks ignored) and whose password is `password` (exactly). Each refused attempt costs one password
  // check, whether the identity exists or not. `client_address` (the IPv4 address of the client, 0 when
  // unknown) lets credentials decided shortly before from the same address be answered at once (a refusal
  // for a few seconds, an acceptance for a minute); otherwise their password check starts on the helper
  // thread and kPending is answered until its verdict is in. kBusy when the budget of checks per second is
  // spent or the checks waiting would keep this one from being done within a bound (about 2 s).
  THook<TLoginAnswer(std::string_view identity, std::string_view password, uint32_t client_address)>
      CheckLogin;
  // A number that changes whenever something that decides a login changes (a user's password, identity,
  // kind or state, a user going): a server that keeps an accepted verdict for a connection relies on it
  // only while this number stays the same.
  THook<uint64_t()> LoginsStamp;
  // The "System" account when it is enabled, else nullptr.
  THook<TNod*()> SystemUser;
  // The user of the web request being served (nullptr after it): node creations, deletions and changes
  // during the request are written into that user's session log.
  THook<void(TNod* user)> SetActingUser;
  // Marks every journal event as seen for every user (the journal's ClearAll, the SNMP agent's page).
  THook<void()> MarkAllEventsSeen;
};
extern TUserServices UserServices;

struct TUserSessionServices {
  // Closes every web session of the user (the user goes away).
  THook<void(TNod* user)> CloseSessionsOf;
  // Appends a closed session's log (lines ending in CR) to the day's session record.
  THook<void(std::string_view log)> AppendSessionLog;
};
extern TUserSessionServices UserSessionServices;
