/*
 * Keeps the user accounts as children of one folder and answers the rest of the program through
 * hooks that reach the first folder created. A login with CheckLogin takes several calls: the
 * first starts a password check and answers pending, CollectVerdicts moves the finished result
 * into the login memory, and a repeated call reads it there. FindUserByLogin shares that memory
 * and the budget of checks but decides within one call. The memory holds plain user pointers, so
 * ForgetUser has to run before a user goes. The cyclic run also refreshes the diffusion link of
 * one user at a time, and SetUpAdminPassword gives the main account its password at start.
 */
#include "services/users/user_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/log.h"
#include "host/options.h"
#include "kernel/clock.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/menu_entries.h"
#include "nodes/journal_event.h"
#include "nodes/root.h"
#include "nodes/users.h"
#include "nodes/values.h"
#include "services/journal/journal.h"
#include "services/users/user.h"
#include "services/users/user_hooks.h"
#include "services/users/user_texts.h"
#include "tree/attributes/attributes.h"

ORVO_NOD_CLASS_DEFINE(TNodFolderUser, TNodFolder, NodInfo(kKindNil, 9, 4201, kTextUsers));

namespace {

constexpr int32_t kTextMenuUser = 962011;

// The folder behind the hooks, which are plain functions without an object of their own. It is nil
// before the first folder's create stage and after that folder's destructor, so the hooks that use
// it test it first.
TNodFolderUser* TheUserFolder = nullptr;

// One user is serviced per period, so the time between two updates of the same user grows with
// their number: with 40 users, each one's active link is recomputed about every 40 seconds.
constexpr uint16_t kServicePeriodMs = 1000;
constexpr int kMaxUserNumber = 9999;
// Equal to kUserPasswordMax, so SetPassword, which cuts at that length, takes a generated password
// whole and the file shows exactly what was hashed.
constexpr size_t kAdminPasswordLength = 15;
// The command line refuses an Admin password longer than an account's password can be.
static_assert(kAdminPasswordMax == kUserPasswordMax);

// Identities are compared without letter case and without trailing blanks.
bool SameIdentity(std::string_view a, std::string_view b) {
  // Only trailing blanks are dropped: "admin  " equals "Admin", while " admin" does not.
  return SameText(TrimRight(a), TrimRight(b));
}

// A login refused unchecked because the checks of this second are spent or those queued would make it wait
// too long (once a minute at most).
void LogBudgetSpent() {
  static TLogGate gate(60);
  gate.Log("users: password checks are busy (at most " + std::to_string(TPasswordChecks::Budget()) +
           " a second, COM.LoginChecksPerSecond, and " + std::to_string(TCheckWaitRule::kWaitBoundMs) +
           " ms of waiting at " + std::to_string(TPasswordChecks::MeanCheckMs()) +
           " ms a check): logins are answered busy, unchecked");
}

TLoginAnswer CheckLoginHook(std::string_view identity, std::string_view password, uint32_t address) {
  return TheUserFolder != nullptr ? TheUserFolder->CheckLogin(identity, password, address) : TLoginAnswer();
}
uint64_t LoginsStampHook() {
  return TLoginMemory::Clears();
}
TNod* SystemUserHook() {
  return TheUserFolder != nullptr ? TheUserFolder->GetSystemUser() : nullptr;
}
void SetActingUserHook(TNod* user) {
  if (TheUserFolder != nullptr) TheUserFolder->SetActingUser(user);
}
// Actions count as logged only while an acting user is set and that user's log is open.
bool LogActiveHook() {
  return TheUserFolder != nullptr && TheUserFolder->ActingUser() != nullptr &&
         TheUserFolder->ActingUser()->LogOpen();
}
void MarkAllSeenHook() {
  if (TheUserFolder != nullptr) TheUserFolder->MarkAllEventsSeen();
}
void LogActionHook(TNod& node, int action) {
  if (TheUserFolder != nullptr && TheUserFolder->ActingUser() != nullptr)
    TheUserFolder->ActingUser()->LogNodeAction(node, action);
}

}  // namespace

TNodFolderUser* GlobalUserFolder() {
  return TheUserFolder;
}

TNodFolderUser::~TNodFolderUser() {
  // A folder that found another one registered at its creation installed nothing, so it must not
  // remove the hooks of the one still in service.
  if (TheUserFolder == this) {
    TheUserFolder = nullptr;
    UserServices.CheckLogin.Remove();
    UserServices.LoginsStamp.Remove();
    UserServices.SystemUser.Remove();
    UserServices.SetActingUser.Remove();
    NodChangeLogHooks.Active.Remove();
    NodChangeLogHooks.LogAction.Remove();
    UserServices.MarkAllEventsSeen.Remove();
  }
}

void TNodFolderUser::HandleStage(uint8_t stage) {
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // Only the first folder becomes the global one. A later folder gets neither the hooks nor
      // the built-in accounts.
      if (TheUserFolder != nullptr) break;
      // Set before the hooks are installed and the accounts created, so a hook called in the
      // meantime already finds the folder.
      TheUserFolder = this;
      UserServices.CheckLogin.Install(&CheckLoginHook);
      UserServices.LoginsStamp.Install(&LoginsStampHook);
      UserServices.SystemUser.Install(&SystemUserHook);
      UserServices.SetActingUser.Install(&SetActingUserHook);
      NodChangeLogHooks.Active.Install(&LogActiveHook);
      NodChangeLogHooks.LogAction.Install(&LogActionHook);
      UserServices.MarkAllEventsSeen.Install(&MarkAllSeenHook);
      CreateBuiltInAccounts();
      break;
    case kNodStageStart:
      SetCyclic(true);
      SetCyclePeriod(*this, kServicePeriodMs);
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupConfiguration, 4, 0, 0, kTextMenuUser));
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      break;
    case kNodStageRun:
      SetCyclePeriod(*this, kServicePeriodMs);
      CollectVerdicts();  // those of checks whose asker went away
      if (TNodUser* user = ServiceNextUser()) user->UpdateActiveDiffLink();
      break;
    case kNodStageFree:
      UserAgentHooks.DeleteActionsOf(*this);
      // The hooks stay installed until the destructor. Without an acting user LogActiveHook
      // answers false and LogActionHook does nothing, so no change is logged to a user while the
      // tree is being freed.
      acting_ = nullptr;
      break;
    default:
      break;
  }
}

// Declares the built-in accounts, brings their fields to the values of the table and keeps a
// pointer to each by its role. No password is set here, so an account without a stored hash is no
// login candidate even when it is enabled.
void TNodFolderUser::CreateBuiltInAccounts() {
  struct TAccount {
    int32_t Id;
    const char* Name;
    const char* Identity;
    bool Enabled;
    uint8_t Kind;
    bool Expert;
    uint8_t Role;
    bool AllGroups;
  };
  static constexpr TAccount kAccounts[] = {
      {1, "Anonymous", "Anonymous", false, kUserKindGuest, false, kUserRoleAnonymous, false},
      {2, "System", "SYSTEM", false, kUserKindUser, false, kUserRoleSystem, true},
      {2, "Admin", "Admin", true, kUserKindAdministrator, true, kUserRoleMain, true},
  };
  for (const TAccount& a : kAccounts) {
    auto* user = AsUser(DeclareNamedChild(a.Id, ClassTNodUser, kNodDeclared, a.Name));
    if (user == nullptr) continue;
    user->SetRole(a.Role);
    if (a.Role != kUserRoleMain) SetAsBoolean(*user, a.Enabled);  // the main account is always enabled
    // Stored directly, without the test for duplicates that SetIdentity makes.
    user->SetBuiltInIdentity(a.Identity);
    if (TNod* kind = user->ChildById(kUserKind)) SetAsLong(*kind, a.Kind);
    if (TNod* expert = user->ChildById(kUserExpert)) SetAsBoolean(*expert, a.Expert);
    // Runs over the view, command, journal and diffusion groups. The set starts empty, so an
    // account without AllGroups has its groups cleared rather than left as they were.
    for (int32_t id = kUserGroupView; id <= kUserGroupDiff; ++id) {
      auto* set = dynamic_cast<TNodPropAttribSet*>(user->ChildById(id));
      if (set == nullptr) continue;
      TAttribSet groups;
      if (a.AllGroups) AttribSetFill(groups);
      set->SetSet(groups);
    }
    if (a.Role == kUserRoleAnonymous) anonymous_ = user;
    if (a.Role == kUserRoleSystem) system_ = user;
    if (a.Role == kUserRoleMain) admin_ = user;
  }
}

std::string TNodFolderUser::GetLabel() const {
  return GetText(kTextUsers);
}

// The users a password may be checked against: enabled, with a hash, and with this identity. A
// blank identity gives none, as it would otherwise match users that have no identity yet.
std::vector<TNodUser*> TNodFolderUser::LoginCandidates(std::string_view identity) const {
  std::vector<TNodUser*> out;
  if (TrimRight(identity).empty()) return out;
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* user = AsUser(n);
    if (user != nullptr && user->Enabled() && user->HasPassword() && SameIdentity(user->Identity(), identity))
      out.push_back(user);
  }
  return out;
}

TNodUser* TNodFolderUser::StillAccepted(const void* known, std::string_view identity) const {
  // The remembered user, when it is still a child of this folder and still a login candidate for the
  // identity (only that child is examined: this runs for every request that carries credentials).
  // The remembered pointer is a user's: its node part is found by address among the children before it
  // is used (a user that went is never followed).
  if (known == nullptr || TrimRight(identity).empty()) return nullptr;
  // The memory holds the address of the TNodUser, so it must be cast back to that type first. The
  // class has several bases, and only the conversion from TNodUser to TNod gives an address
  // comparable with the children.
  const TNod* known_node = static_cast<const TNodUser*>(known);
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    if (n != known_node) continue;
    auto* user = AsUser(n);
    return user != nullptr && user->Enabled() && user->HasPassword() &&
                   SameIdentity(user->Identity(), identity)
               ? user
               : nullptr;
  }
  return nullptr;
}

// Moves finished checks into the login memory. Both login paths call it first, so that they see
// the newest verdicts, and the cyclic run calls it as well.
void TNodFolderUser::CollectVerdicts() {
  const int32_t now = GetUptime();
  logins_.ForEachPending([&](TLoginMemory::TEntry& entry) {
    TPasswordChecks::TVerdict verdict;
    // Not finished yet: the entry stays pending and is looked at again on the next call.
    if (!TPasswordChecks::Collect(entry.Ticket, verdict)) return;
    TNodUser* user = nullptr;
    // Match is the position of the matching hash in the list given to Start. A negative or too
    // large one leaves the user nil, and the entry is decided without a user.
    if (verdict.Match >= 0 && static_cast<size_t>(verdict.Match) < entry.Askers.size()) {
      // The users checked are the folder's own: the memory is cleared whenever one goes or changes.
      user = static_cast<TNodUser*>(const_cast<void*>(entry.Askers[static_cast<size_t>(verdict.Match)]));
    }
    logins_.Decide(entry, user, now);
    if (user != nullptr && !verdict.NewHash.empty()) user->UpgradeHash(std::move(verdict.NewHash));
  });
}

// Never waits for a password check. The caller repeats the same address, identity and password
// while the answer is pending. Busy means that no check was started and nothing was remembered, so
// a later call tries afresh.
TLoginAnswer TNodFolderUser::CheckLogin(std::string_view identity, std::string_view password,
                                        uint32_t client_address) {
  CollectVerdicts();
  const int32_t now = GetUptime();
  if (TLoginMemory::TEntry* known = logins_.Find(client_address, identity, password, now)) {
    switch (known->State) {
      case TLoginMemory::TState::kPending:
        return {TLoginVerdict::kPending, nullptr};
      case TLoginMemory::TState::kAccepted:
        // The user may have been disabled, renamed or left without a password since the check, so
        // the remembered acceptance is tested again. The answer also carries the time at which it
        // ends.
        if (TNodUser* user = StillAccepted(known->User, identity))
          return {TLoginVerdict::kAccepted, user, known->Stamp + TLoginMemory::kAcceptedLifetime};
        break;  // the user changed meanwhile: checked again
      default:
        return {TLoginVerdict::kRefused, nullptr};
    }
  }
  const std::vector<TNodUser*> candidates = LoginCandidates(identity);
  std::vector<std::string> hashes;
  std::vector<const void*> askers;
  // Both lists are filled in the same order, because the verdict gives only a position: Match 1
  // means the second hash and so the second asker. The hashes are copies, so the check does not
  // read the user nodes.
  for (TNodUser* user : candidates) {
    hashes.push_back(user->PasswordHash());
    askers.push_back(user);
  }
  // An unknown identity costs a check too (against a stand-in): the answer time does not tell which exist.
  const uint64_t ticket = TPasswordChecks::Start(std::move(hashes), password);
  // Ticket 0 means the check was not taken on.
  if (ticket == 0) {
    LogBudgetSpent();
    return {TLoginVerdict::kBusy, nullptr};
  }
  logins_.RememberPending(client_address, identity, password, ticket, std::move(askers), now);
  return {TLoginVerdict::kPending, nullptr};
}

// The login for callers that need the result at once: the password is checked on the calling
// thread. Nil stands for a refusal and for a spent budget alike. An entry still pending does not
// help here, and the password is checked again.
TNodUser* TNodFolderUser::FindUserByLogin(std::string_view identity, std::string_view password,
                                          uint32_t client_address) {
  CollectVerdicts();
  const int32_t now = GetUptime();
  if (TLoginMemory::TEntry* known = logins_.Find(client_address, identity, password, now)) {
    if (known->State == TLoginMemory::TState::kRefused) return nullptr;
    if (known->State == TLoginMemory::TState::kAccepted)
      if (TNodUser* user = StillAccepted(known->User, identity)) return user;
  }
  // Taken before the candidates are looked up, so an unknown identity uses the budget like a known
  // one. Remembered answers above cost nothing.
  if (!TPasswordChecks::TakeBudget()) {
    LogBudgetSpent();
    return nullptr;
  }
  const std::vector<TNodUser*> candidates = LoginCandidates(identity);
  TNodUser* found = nullptr;
  for (TNodUser* user : candidates)
    if (user->CheckPassword(password)) {
      found = user;
      break;
    }
  // An unknown identity costs as much as a wrong password: the answer time does not tell which exist.
  if (candidates.empty()) VerifyNoPassword(password);
  // A failure is remembered too, with a nil user, so repeating the same wrong password need not
  // cost another check.
  logins_.Remember(client_address, identity, password, found, now);
  return found;
}

size_t TNodFolderUser::RememberedLogins() const {
  return logins_.Count(GetUptime());
}

// Unlike LoginCandidates, this also finds disabled users and those without a password.
TNodUser* TNodFolderUser::FindByIdentity(std::string_view identity) const {
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* user = AsUser(n);
    if (user != nullptr && SameIdentity(user->Identity(), identity)) return user;
  }
  return nullptr;
}

// Finds the user with this identity, or gives the identity to a user that has none. With several
// such users the last child is taken. Nil when there is none or the identity is empty.
TNodUser* TNodFolderUser::FindOrAdoptUserByIdentity(std::string_view identity) {
  if (identity.empty()) return nullptr;
  if (TNodUser* user = FindByIdentity(identity)) return user;
  if (busy_) return nullptr;
  TNodUser* adopted = nullptr;
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* user = AsUser(n);
    if (user != nullptr && user->Identity().empty()) adopted = user;
  }
  if (adopted == nullptr) return nullptr;
  // While SetIdentity runs, a nested call may still find users but adopts none, so one adoption
  // cannot set off another.
  busy_ = true;
  adopted->SetIdentity(identity);
  busy_ = false;
  return adopted;
}

// The lowest free number gives the name, so gaps are used again: with U00001 and U00003 present
// the result is U00002. Empty when all numbers up to kMaxUserNumber are taken.
std::string TNodFolderUser::MakeUserName() const {
  for (int n = 1; n <= kMaxUserNumber; ++n) {
    std::string name = "U";
    const std::string digits = std::to_string(n);
    // Pads to five digits: 42 gets three zeros and becomes U00042. The subtraction cannot wrap,
    // since kMaxUserNumber has four digits.
    name.append(5 - digits.size(), '0');
    name += digits;
    if (FindChildByName(name) == nullptr) return name;
  }
  return std::string();
}

TNodUser* TNodFolderUser::CreateUser(std::string_view identity, uint8_t kind, bool tagged) {
  // A user found or adopted is returned as it is: the kind asked for is not applied, nor is the
  // user enabled. With an empty identity this finds nobody, and a new user without identity is
  // made.
  if (TNodUser* user = FindOrAdoptUserByIdentity(identity)) return user;
  const std::string name = MakeUserName();
  if (name.empty()) return nullptr;
  TNod* node = tagged ? FindOrCreateChildTagged(&ClassTNodUser, name, true, 1)
                      : FindOrCreateChild(&ClassTNodUser, name, true);
  auto* user = AsUser(node);
  if (user == nullptr) return nullptr;
  SetAsBoolean(*user, true);
  if (TNod* k = user->ChildById(kUserKind)) SetAsLong(*k, kind);
  user->SetRole(kUserRoleOrdinary);
  if (!identity.empty()) user->SetIdentity(identity);
  return user;
}

// The system account is created disabled, so this answers nil until it is enabled.
TNodUser* TNodFolderUser::GetSystemUser() const {
  return system_ != nullptr && system_->Enabled() ? system_ : nullptr;
}

void TNodFolderUser::MarkAllEventsSeen() {
  if (RunningJournal() == nullptr) return;
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling())
    if (auto* user = AsUser(n)) user->SetEventIdsToJournal();
}

// Counts by kind, so ordinary users of administrator level count like the main account. Leaving
// out a user and getting 0 means that no other enabled administrator remains.
int TNodFolderUser::EnabledAdministrators(const TNodUser* except) const {
  int count = 0;
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* user = AsUser(n);
    if (user != nullptr && user != except && user->Enabled() && user->Kind() == kUserKindAdministrator)
      ++count;
  }
  return count;
}

void TNodFolderUser::SetActingUser(TNod* user) {
  // A node that is not a user clears the acting user, as nil does.
  acting_ = AsUser(user);
}

// Drops every pointer the folder holds to the user. The rotation then starts again at the first
// child, and the whole login memory is cleared because its entries hold user addresses.
void TNodFolderUser::ForgetUser(TNodUser& user) {
  if (next_to_service_ == &user) next_to_service_ = nullptr;
  if (acting_ == &user) acting_ = nullptr;
  if (anonymous_ == &user) anonymous_ = nullptr;
  if (system_ == &user) system_ = nullptr;
  if (admin_ == &user) admin_ = nullptr;
  logins_.Clear();
}

// Takes the users in turn, passing over other children. Despite its name, next_to_service_ holds
// the user served last, and the search starts at the sibling after it.
TNodUser* TNodFolderUser::ServiceNextUser() {
  TNod* from = next_to_service_ != nullptr ? next_to_service_->NextSibling() : FirstChild();
  // The second turn starts again at the first child. With a single user the first turn finds
  // nothing after it and the second returns that same user. Nil only when the folder has no user.
  for (int turn = 0; turn < 2; ++turn) {
    for (TNod* n = from; n != nullptr; n = n->NextSibling()) {
      if (auto* user = AsUser(n)) {
        next_to_service_ = user;
        return user;
      }
    }
    from = FirstChild();
  }
  next_to_service_ = nullptr;
  return nullptr;
}

// One heading line, then one line per user with identity, kind and active diffusion link, each
// ended by a carriage return.
std::string TNodFolderUser::ExportList(char separator) const {
  std::string out = GetText(kTextUserLabel);
  out += separator;
  out += GetText(kTextAuthorization);
  out += separator;
  out += GetText(kTextUserPlanning);
  out += '\r';
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* user = AsUser(n);
    if (user == nullptr) continue;
    // A field never carries the separator or a line end of its own, nor runs as a spreadsheet formula.
    auto field = [separator](std::string text) {
      for (char& c : text)
        if (c == separator) c = ' ';
      return ExportCell(text);
    };
    // The anonymous account is listed under the translated name of the anonymous kind instead of
    // its fixed identity.
    out += field(user->Role() == kUserRoleAnonymous ? UserKindName(kUserKindAnonymous) : user->Identity());
    out += separator;
    out += field(UserKindName(user->Kind()));
    out += separator;
    out += field(user->GetActiveDiffArgText());
    out += '\r';
  }
  return out;
}

// ---- the start-up password of the main account

namespace {

// Writes the text to a new file readable by its owner only (an older file is replaced).
bool WriteSecretFile(const std::string& path, std::string_view text, std::string& error) {
  // Written beside the target and renamed at the end, so a failed write leaves an older file
  // untouched and no reader finds half a password.
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  // O_EXCL demands a new file, which is why a leftover one is removed first. The 0600 mode applies
  // from creation, so the text is at no moment readable by others.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::string content(text);
  content += '\n';
  const ssize_t written = ::write(fd, content.data(), content.size());
  // A short write counts as a failure, and fsync comes before the rename so that the new name does
  // not appear ahead of its content.
  const bool ok = written == static_cast<ssize_t>(content.size()) && ::fsync(fd) == 0;
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

// Returns a message on what was done, or an empty text when there was nothing to do. A given
// password wins over a stored one. Otherwise one is generated at the first start, and at later
// starts only if the account has no hash.
std::string SetUpAdminPassword(TNodFolderUser& folder, std::string_view password, bool first_start,
                               const std::string& file_path) {
  TNodUser* admin = folder.Admin();
  if (admin == nullptr) return std::string();
  if (!password.empty()) {
    if (!admin->SetPassword(password)) return "the password of Admin could not be set";
    // A password given on the command line replaces any earlier generated one.
    ::unlink(file_path.c_str());
    return "the password of Admin was set from the command line";
  }
  if (!first_start && admin->HasPassword()) return std::string();
  const std::string generated = RandomPassword(kAdminPasswordLength);
  std::string error;
  // The file comes before the hash: if it cannot be written, the account does not get a password
  // that nobody could read.
  if (!WriteSecretFile(file_path, generated, error))
    return "the first password of Admin could not be written to " + file_path + ": " + error +
           "; Admin has no usable password (start with --admin-password)";
  if (!admin->SetPassword(generated)) return "the password of Admin could not be set";
  return "the first password of Admin is in " + file_path + " (readable by this account only)";
}
