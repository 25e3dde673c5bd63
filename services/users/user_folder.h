// The user folder: the system node's child 18 "User", holding every user. The first folder created is the
// global one: it creates the three built-in accounts, finds the user of a login for every server
// (UserServices.CheckLogin), names and creates new users, services one user per second, knows the
// acting user of the web request in progress, and shows the users list with its export.
//
// Built-in accounts: "Anonymous" (child 1, off, Guest), "System" (child 2, off, User, identity "SYSTEM") and
// "Admin" (child 2, on, Administrator). None of them, and no new user, has a usable password until one is
// set (SetUpAdminPassword gives Admin its first one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/named.h"
#include "nodes/users.h"
#include "services/users/passwords.h"

class TNodUser;

// Page codes and posted actions of the users list.
enum : int {
  kUsersActionExportTxt = 1,
  kUsersActionExportCsv = 2,
  kUsersActionNewUser = 13,
};

class TNodFolderUser : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  ~TNodFolderUser() override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  void WritePage() override;
  // The users' panel of the menu frame: for administrators the session folder, then the users list and
  // the users (the one named by "ITEM" selected; then the main frame is left as it is: "#").
  std::string GetMenuScript() override;

  // The first enabled user whose identity equals the identity (letter case and trailing blanks ignored)
  // and whose password matches; nullptr when none (then one password check was spent all the same, unless
  // the budget of checks was spent). Credentials decided from the same client address shortly before are
  // answered from memory. The check runs on the calling thread.
  TNodUser* FindUserByLogin(std::string_view identity, std::string_view password, uint32_t client_address);
  // The same verdict without waiting (UserServices.CheckLogin): from memory, else the check starts on the
  // helper thread and the answer is pending until a later call collects its verdict.
  TLoginAnswer CheckLogin(std::string_view identity, std::string_view password, uint32_t client_address);
  // The first user whose identity equals the text (letter case and trailing blanks ignored).
  TNodUser* FindByIdentity(std::string_view identity) const;
  TNodUser* FindOrAdoptUserByIdentity(std::string_view identity);
  // The next free name "U" + five digits (U00001..U09999); empty when all are taken.
  std::string MakeUserName() const;
  // A new ordinary user (or the one found or adopted for the identity); nullptr when no name is free.
  TNodUser* CreateUser(std::string_view identity, uint8_t kind, bool tagged);
  TNodUser* GetSystemUser() const;
  TNodUser* Admin() const { return admin_; }
  TNodUser* Anonymous() const { return anonymous_; }
  // LastEventId and LastEventIdTx of every user := the journal's last id.
  void MarkAllEventsSeen();
  // Enabled administrators (kind 4) other than `except`.
  int EnabledAdministrators(const TNodUser* except) const;

  // The user of the web request being served (nullptr after it).
  void SetActingUser(TNod* user);
  TNodUser* ActingUser() const { return acting_; }

  // A user goes away, or something that decides a login changed.
  void ForgetUser(TNodUser& user);
  void ForgetVerifiedLogins() { logins_.Clear(); }
  // Verdicts remembered now (pending checks not counted).
  size_t RememberedLogins() const;

  // The users list as text: a title line, then one line per user, fields separated by `separator`, every
  // line ending in CR. No password or hash appears in it.
  std::string ExportList(char separator) const;

 private:
  void CreateBuiltInAccounts();
  TNodUser* ServiceNextUser();
  void WriteListPage();
  // The enabled users with a password whose identity is the identity, in child order.
  std::vector<TNodUser*> LoginCandidates(std::string_view identity) const;
  // The verdicts the helper gave since the last call go into the memory (a hash with older limits is
  // replaced by the one made with the password).
  void CollectVerdicts();
  // An accepted user still as it was when its verdict came: in the folder, enabled, with a password, with
  // this identity.
  TNodUser* StillAccepted(const void* user, std::string_view identity) const;

  TNodUser* anonymous_ = nullptr;
  TNodUser* system_ = nullptr;
  TNodUser* admin_ = nullptr;
  TNodUser* next_to_service_ = nullptr;
  TNodUser* acting_ = nullptr;
  bool busy_ = false;
  TLoginMemory logins_;
};

ORVO_NOD_CLASS(TNodFolderUser);

// The global user folder, nullptr while there is none.
TNodFolderUser* GlobalUserFolder();

// Gives Admin its password at start: `password` when one is given; else, on a first start (no application
// file was read) or while Admin has no usable password, a random one written to `file_path` (mode 0600).
// Answers what it did, for the log: empty when nothing was needed. The password itself is never in the
// answer.
std::string SetUpAdminPassword(TNodFolderUser& folder, std::string_view password, bool first_start,
                               const std::string& file_path);
