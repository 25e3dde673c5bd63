// A user: an account that logs in to the web interface and the other servers with an identity and a
// password, has a level (its kind), sees and commands the objects of chosen groups, reads the journal events
// of chosen groups and receives those of its diffusion groups through up to ten diffusion links. Its
// Boolean value is the enabled state: only enabled users log in.
//
// The password is never kept in the clear: `PSW` holds an Argon2id hash (services/users/passwords.h). A
// written clear password is hashed at once; a stored hash (the form the application file carries) is taken
// as it is. The property reads empty everywhere except into the application file. A user without a hash
// has no usable password: nobody logs in as that user until a password is set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/users.h"
#include "nodes/variables.h"
#include "tree/attributes/attributes.h"

// Child ids of a user.
enum : int32_t {
  kUserData = 1,
  kUserIdentity = 2,
  kUserPSW = 3,
  kUserKind = 4,
  kUserMail = 5,
  kUserExpert = 6,
  kUserAckNoDiff = 8,
  kUserLogRecord = 9,
  kUserSessionCount = 10,
  kUserSessionTL = 11,
  kUserCode = 12,
  kUserURLPref = 13,
  kUserGroupViewId = kUserGroupView,  // 14..17, tree/attributes/attributes.h
  kUserLastEventId = 18,
  kUserLastEventIdTx = 19,
  kUserDiffPlanning = 20,
  kUserDiffCount = 21,
  kUserDiffFirst = 22,  // links 1..10 are children 22..31
  kUserDiffLast = 31,
  kUserDiffType = 33,
  kUserPath = 34,
  kUserDiffID = 35,
  kUserVisual2Ena = 37,
  kUserVisual2 = 38,
  kUserTruncJrnl = 39,
};

// Kinds (levels) of users.
enum : uint8_t {
  kUserKindAnonymous = 0,
  kUserKindGuest = 1,
  kUserKindUser = 2,
  kUserKindInstaller = 3,
  kUserKindAdministrator = 4,
};

// Built-in roles.
enum : uint8_t {
  kUserRoleOrdinary = 0,
  kUserRoleMain = 1,
  kUserRoleAnonymous = 2,
  kUserRoleSystem = 3,
};

// Diffusion types.
enum : uint8_t {
  kDiffByVariable = 0,
  kDiffBySchedule = 1,
  kDiffByPriority = 2,
};

constexpr size_t kUserIdentityMax = 63;
constexpr size_t kUserPasswordMax = 15;
constexpr size_t kUserMailMax = 63;
constexpr int kUserDiffMax = 10;
constexpr int8_t kUserLevelNobody = 5;  // a write level no user has

// Pages (tabs) of a user and its page services.
enum : int32_t {
  kUserPagePreferences = 0,
  kUserPageDiffusion = 1,
  kUserPagePlanning = 2,
  kUserPageMessages = 3,
  kUserPageJournal = 4,
  kUserPageGroups = 5,
  kUserPageJournalGroups = 6,
  kUserPageDuplicate = 9,
  kUserPageAccount = 1,  // the account fields' page code in control names
};
// Posted action codes of the user page beyond the kit's.
enum : int {
  kUserActionChangePassword = 30,
};
// Controls of the account section (page kUserPageAccount).
enum : int32_t {
  kUserFieldIdentity = 1,
  kUserFieldPassword = 2,
  kUserFieldMail = 3,
  kUserFieldKind = 4,
  kUserFieldEnabled = 5,
  kUserFieldOldPassword = 6,
};

// The kind property: a Small clamped to 0..4.
class TNodPropUserKind : public TNodPropVirtualSmall {
 public:
  const TNodClass& Class() const override;
};

// One diffusion link of a user (children 22..31): its value is the link's label (31 characters); child 1
// "Agent" names the alarm agent, child 2 "Param" the recipient address, child 3 "Error" the state of the
// last transmission (a result code; 1 at creation and after a reset).
class TNodPropUserDiffArg : public TNodPropStr31 {
 public:
  enum : int32_t { kAgent = 1, kParam = 2, kError = 3 };
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  // Records the result of a transmission: state, text (127 characters) and the local time.
  void SetState(int state, std::string_view text);
  int State() const { return state_; }
  const std::string& StateText() const { return state_text_; }
  int32_t StateDate() const { return state_date_; }
  bool Active() const { return active_; }
  void SetActive(bool on) { active_ = on; }
  // The alarm agent the link names, nullptr when none.
  TNod* Agent() const;

 private:
  int state_ = 1;
  std::string state_text_;
  int32_t state_date_ = 0;
  bool active_ = false;
};

class THTMLBuffer;

// A child of the user that adds its rows to the user's preferences tab (the panel profile).
class TUserPageBlock {
 public:
  virtual void WriteUserBlock(THTMLBuffer& page, bool editable) = 0;

 protected:
  ~TUserPageBlock() = default;
};

class TNodUser : public TNodVarBoolean, public TUserAccount, public TGroupHolder {
 public:
  const TNodClass& Class() const override;
  ~TNodUser() override;
  void HandleStage(uint8_t stage) override;
  uint32_t GetIconPos() const override;
  uint32_t GetTypeTextPos() const override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  std::string GetChildLabel(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  void AfterDuplicate(TNod* source) override;
  void NodeChanged(TNod* node) override;
  bool SetValue(const TZODValue& value) override;
  // Built-in accounts and the last enabled administrator answer a level nobody has: no generic edit or
  // delete reaches them (their page applies its own rules). Others: at least the user's own kind.
  int8_t GetWriteLevel() const override;
  // The settings of an ordinary user, the main account and the last administrator: at least the user's kind;
  // the anonymous and system accounts' settings: nobody.
  int8_t GetChildWriteLevel() const override;
  void WritePage() override;

  TUserAccount* UserAccount() override { return this; }

  // TUserAccount
  uint8_t Level() const override { return kind_; }
  bool Enabled() const override { return value_; }
  std::string Identity() const override { return identity_; }
  bool Expert() const override { return expert_; }
  int32_t SessionTimeLimit() const override { return session_tl_; }
  std::string HomeUrl() const override;
  void SessionOpened() override;
  void SessionClosed() override;

  uint8_t Role() const { return role_; }
  void SetRole(uint8_t role) { role_ = role; }
  uint8_t Kind() const { return kind_; }
  const std::string& Mail() const { return mail_; }
  // Identity: ignored when another user (or this one) already has it (letter case and trailing blanks
  // ignored); else stored cut to 63 characters. True when stored.
  bool SetIdentity(std::string_view identity);
  // The identity of a built-in account, as the folder gives it.
  void SetBuiltInIdentity(std::string_view identity) { identity_ = CutText(identity, kUserIdentityMax); }
  // Hashes and stores a new password (cut to 15 characters); an empty one leaves the user without a
  // usable password. False when no hash could be made.
  bool SetPassword(std::string_view password);
  // True when the password matches the stored hash (rehashed with the current limits when it was made with
  // lower ones). The check runs on the calling thread.
  bool CheckPassword(std::string_view password);
  // The hash made again with the current limits after a successful check of the helper thread.
  void UpgradeHash(std::string hash);
  bool HasPassword() const { return !password_hash_.empty(); }
  // The only enabled administrator of its folder.
  bool IsLastAdministrator() const;
  // The stored hash, for the application file only.
  const std::string& PasswordHash() const { return password_hash_; }

  TAttribSet GetViewGroups() const;
  TAttribSet GetCommandGroups() const;
  TAttribSet ViewGroupSet() const override { return GetViewGroups(); }
  TAttribSet CommandGroupSet() const override { return GetCommandGroups(); }
  TAttribSet GetJournalGroups() const;
  TAttribSet GetDiffusionGroups() const;
  TAttribSet DiffusionGroups() const override { return GetDiffusionGroups(); }

  // The next event of the diffusion groups to transmit to the user (after LastEventIdTx, diffusion flag,
  // at most `max_age` seconds old); an emptied record and false without a journal. LastEventIdTx moves
  // over the events passed by, never past the one returned.
  bool NextEventToSend(TJrnlEvent& event, int32_t max_age);
  // Raises LastEventIdTx and LastEventId to at least the id (no notification).
  void MarkEventSent(int32_t id) override;
  void SetEventIdsToJournal();
  int32_t LastEventId() const { return last_event_id_; }
  int32_t LastEventIdTx() const override { return last_event_id_tx_; }

  // Session log: creation (1), deletion (2) or change (9) of a node while a log is open.
  void LogNodeAction(TNod& node, int action);
  bool LogOpen() const { return log_open_; }
  int32_t SessionCount() const { return session_count_; }

  // Diffusion links.
  int DiffCount() const { return diff_count_; }
  uint8_t DiffType() const { return diff_type_; }
  int DiffID() const { return diff_id_; }
  TNodPropUserDiffArg* DiffLink(int i) const;
  void RebuildDiffLinks();
  // Recomputes the active link from the variable, the week schedule or the priority rotation.
  void UpdateActiveDiffLink();
  // Priority rotation (diffusion type 2): chooses the next usable link (from the start when restarting).
  void NextDiffLink(bool restart);
  // A link's agent or state changed.
  void DiffArgChanged(TNodPropUserDiffArg& link, bool agent_changed);
  // The label of the link the week schedule selects, "..." when none.
  std::string GetActiveDiffArgText() const;

 private:
  void WriteAccountSection(bool writable, const std::string& refused_identity, bool password_refused);
  void WritePreferencesTab(bool writable);
  void WritePlanningTab();
  void WriteDiffusionTab(bool writable);
  void WriteTabs(int32_t page);
  bool ApplyPostedEdits(std::string& refused_identity, bool& password_refused);
  void LogLine(std::string_view text);

  uint8_t role_ = kUserRoleOrdinary;
  uint8_t kind_ = kUserKindGuest;
  std::string identity_;
  std::string password_hash_;
  std::string mail_;
  std::string code_ = "0";
  bool expert_ = false;
  bool ack_no_diff_ = false;
  bool log_record_ = false;
  bool visual2_ena_ = false;
  bool trunc_jrnl_ = false;
  int32_t session_count_ = 0;
  int32_t session_tl_ = 30;
  int32_t last_event_id_ = 0;
  int32_t last_event_id_tx_ = 0;
  int diff_count_ = 1;
  uint8_t diff_type_ = kDiffBySchedule;
  int diff_id_ = 1;
  bool log_open_ = false;
  std::string log_;
};

ORVO_NOD_CLASS(TNodPropUserKind);
ORVO_NOD_CLASS(TNodPropUserDiffArg);
ORVO_NOD_CLASS(TNodUser);

// The node as a user when its class is the user class, else nil: a test of the class descriptors (which
// follow the classes) instead of a cast through the type information, for the look-ups that every request
// with credentials makes.
inline TNodUser* AsUser(TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodUser) ? static_cast<TNodUser*>(node) : nullptr;
}

// The kind's text ("Anonyme" / "Anonymous" .. "Administrateur" / "Administrator").
std::string UserKindName(int kind);
// The choice list of the kinds low..high: "n=text" entries joined by "|", the current one marked "#".
std::string WriteUserKindChoices(int current, int low, int high);
// The `GroupJrnl` set of a user; an empty set for anything that is not a user.
TAttribSet UserJournalGroups(TNod* node);
// Whether the link is active, its user enabled and (when the agent holds on error) its state not 8.
bool DiffArgIsActive(TNodPropUserDiffArg& link, bool hold_on_error);
