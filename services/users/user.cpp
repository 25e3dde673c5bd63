/*
 * Holds the user accounts of the node tree: credentials, rights, the session log and the choice of
 * the link through which a user's events are diffused. Values come in by child id through
 * SetChildValue, are clamped or refused there, and go out through GetChildValue; stages create the
 * children, start the node and release it. A change that decides a login (identity, password,
 * kind, enabling) makes the parent folder forget its verified logins. For diffusion, a link
 * reports its state to its user, which may walk on to another link, and UpdateActiveDiffLink then
 * marks the one that is active. Two event ids record how far the journal has been handled for the
 * user.
 */
#include "services/users/user.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/journal_event.h"
#include "nodes/values.h"
#include "services/users/passwords.h"
#include "services/users/user_folder.h"
#include "services/users/user_hooks.h"
#include "services/users/user_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodPropUserKind, TNodPropVirtualSmall, NodInfo(kKindSmall, 185, 4201, 0));
ORVO_NOD_CLASS_DEFINE(TNodPropUserDiffArg, TNodPropStr31, NodInfo(kKindString, 178, 4201, 0));
ORVO_NOD_CLASS_DEFINE(TNodUser, TNodVarBoolean, NodInfo(kKindBoolean, 10, 4201, kTextUserClass));

namespace {

constexpr uint8_t kSessionCountFlags = 0xD7;
constexpr uint32_t kIdWeekSchedule = 163;
// Limit in bytes of one session log held in memory; LogLine leaves out a line that would pass it.
constexpr size_t kSessionLogMax = 64 * 1024;
constexpr int kStateOk = 0;
constexpr int kStateNo = 1;
constexpr int kStateErrorParam = 8;

// The user's diffusion link i (1..10) as a child id, and back.
constexpr int32_t DiffChildId(int i) {
  return kUserDiffFirst + i - 1;
}

// Gives 0 while no journal runs, so a caller that would overwrite a stored event id has to test
// for the journal first.
int32_t JournalLastId() {
  TJournal* journal = RunningJournal();
  return journal != nullptr ? journal->LastId() : 0;
}

// Null when the user has no parent or sits under another kind of node, so callers test the result
// before using it.
TNodFolderUser* FolderOf(const TNod& node) {
  return dynamic_cast<TNodFolderUser*>(node.Parent());
}

// Control characters of a value text become "_" in a log line.
std::string LogSafe(std::string text) {
  // Tabs and carriage returns separate the fields and lines of the log, so one inside a value
  // would break the layout. The cast matters where char is signed: bytes from 0x80 up would
  // compare as negative and be replaced too.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return text;
}

}  // namespace

// ---- kinds

std::string UserKindName(int kind) {
  // Outside the known kinds the sum would point at some unrelated text, so the name is empty
  // instead.
  if (kind < kUserKindAnonymous || kind > kUserKindAdministrator) return std::string();
  return GetText(kTextKindFirst + kind);
}

// Builds a choice list with "#" before the current kind: current 2, low 1, high 3 gives
// "1=...|#2=...|3=...". The bounds are cut to 0..4, and a low above the high gives an empty text.
std::string WriteUserKindChoices(int current, int low, int high) {
  std::string out;
  for (int k = std::max(low, 0); k <= std::min(high, 4); ++k) {
    if (!out.empty()) out += '|';
    if (k == current) out += '#';
    out += std::to_string(k);
    out += '=';
    out += UserKindName(k);
  }
  return out;
}

// A node that is no user gets an empty set, the same answer as a user without groups.
TAttribSet UserJournalGroups(TNod* node) {
  auto* user = AsUser(node);
  return user != nullptr ? user->GetJournalGroups() : TAttribSet();
}

// A link counts only while its user is enabled as well. With hold_on_error, a link whose last
// state is a parameter error is treated as inactive until its state changes.
bool DiffArgIsActive(TNodPropUserDiffArg& link, bool hold_on_error) {
  auto* user = AsUser(link.Parent());
  if (!link.Active() || user == nullptr || !user->Enabled()) return false;
  return !(hold_on_error && link.State() == kStateErrorParam);
}

// ---- diffusion links

void TNodPropUserDiffArg::HandleStage(uint8_t stage) {
  TNodPropStr31::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The agent link: the class by which an agent finds the links that name it.
  DeclareProperty(kAgent, ClassTNodAliasTeleAgent, kNodDeclared, 0);
  DeclareProperty(kParam, ClassTNodPropStr63, kNodDeclared, 0);
  DeclareProperty(kError, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
  // A fresh link has reported nothing yet; starting at kStateNo keeps it from passing for one that
  // works.
  state_ = kStateNo;
}

std::string TNodPropUserDiffArg::GetChildName(int32_t id) const {
  switch (id) {
    case kAgent:
      return "Agent";
    case kParam:
      return "Param";
    case kError:
      return "Error";
    default:
      return TNodPropStr31::GetChildName(id);
  }
}

bool TNodPropUserDiffArg::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kError) return TNodPropStr31::GetChildValue(id, value);
  // The state lives in state_, not in the Error child, so a read is answered here and the base
  // class is not asked.
  ValueFromSmall(value, static_cast<int8_t>(state_));
  return true;
}

bool TNodPropUserDiffArg::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kError) return TNodPropStr31::SetChildValue(id, value);
  // Writing Error has the full effect of a state report: the date is stamped, the text emptied,
  // and the user may switch to another link.
  SetState(ValueAsSmall(value), "");
  return true;
}

// The fields are set before anyone is told, because DiffArgChanged reads State() of this link to
// decide whether to move on. An unchanged state is reported again too, so a repeated failure of
// the active link moves the choice once more.
void TNodPropUserDiffArg::SetState(int state, std::string_view text) {
  state_ = state;
  state_text_ = CutText(text, 127);
  state_date_ = NowLocal();
  ChildChanged(kError);
  if (auto* user = AsUser(Parent())) user->DiffArgChanged(*this, false);
}

// The old state was earned by the previous agent, so a new agent on a running link starts again at
// kStateNo. The reset comes before the call to the user, and the agent_changed flag makes the user
// search from link 1 whatever the state is.
void TNodPropUserDiffArg::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this && node->Id() == kAgent && State() == kNodStateRunning) {
    state_ = kStateNo;
    state_text_.clear();
    if (auto* user = AsUser(Parent())) user->DiffArgChanged(*this, true);
    return;
  }
  TNodPropStr31::NodeChanged(node);
}

// Null when the alias child is absent or points at nothing; NextDiffLink passes over such a link.
TNod* TNodPropUserDiffArg::Agent() const {
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kAgent));
  return alias != nullptr ? alias->GetTarget() : nullptr;
}

// ---- the user

TNodUser::~TNodUser() = default;

// The base class handles each stage first. Create sets defaults and declares the children, Start
// brings loaded values into step, Run does one pass of migration, and Free detaches the user from
// its folder and sessions.
void TNodUser::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      value_ = true;
      identity_ = CutText(GetName(), kUserIdentityMax);
      // No usable password until one is set: a new account cannot be entered with a known default.
      password_hash_.clear();
      // Starting at the end of the journal spares a new user the events recorded before it
      // existed.
      last_event_id_ = JournalLastId();
      DeclareProperty(kUserData, ClassTNodPropVirtualBLOB, kNodDeclaredCarried, 0);
      DeclareProperty(kUserIdentity, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUserPSW, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUserKind, ClassTNodPropUserKind, kNodDeclared, 0);
      DeclareProperty(kUserMail, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUserExpert, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kUserAckNoDiff, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kUserLogRecord, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kUserSessionCount, ClassTNodPropVirtualLong, kSessionCountFlags, 0);
      DeclareProperty(kUserSessionTL, ClassTNodPropVirtualShort, kNodDeclared, 0);
      DeclareProperty(kUserCode, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kUserURLPref, ClassTNodPropString, kNodDeclared, 0);
      // The loop needs the group set ids to form one unbroken range from kUserGroupView to
      // kUserGroupDiff.
      for (int32_t id = kUserGroupView; id <= kUserGroupDiff; ++id) {
        // A new user sees no group until it is given some.
        if (auto* set = dynamic_cast<TNodPropAttribSet*>(
                DeclareProperty(id, ClassTNodPropAttribSetGroupe, kNodDeclared, 0))) {
          TAttribSet none;
          set->SetSet(none);
        }
      }
      DeclareProperty(kUserLastEventId, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kUserLastEventIdTx, ClassTNodPropVirtualLong, kNodDeclared, 0);
      // The week schedule class belongs to the schedules, built after the users: the factory gives it by
      // its class id.
      DeclareProperty(kUserDiffPlanning, NodClassById(kIdWeekSchedule), kNodDeclared, 0);
      DeclareProperty(kUserDiffCount, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kUserDiffType, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kUserPath, ClassTNodAlias, kNodDeclared, 0);
      DeclareProperty(kUserDiffID, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kUserVisual2Ena, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      DeclareProperty(kUserTruncJrnl, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      // Identity, password, kind, group sets and the key package: administrators only, whatever the page.
      for (int32_t id :
           std::initializer_list<int32_t>{kUserData, kUserIdentity, kUserPSW, kUserKind, kUserGroupView,
                                          kUserGroupCmd, kUserGroupJrnl, kUserGroupDiff})
        if (TNod* child = ChildById(id)) child->SetWriteLevel(kUserKindAdministrator);
      // The diffusion links are declared before a stored user loads, so that their stored agent, address
      // and label are taken into them (a stored count above one declares the others as it loads).
      RebuildDiffLinks();
      break;
    }
    case kNodStageStart:
      SetFlags(Flags() | 0x80 | kNodMarked);
      // Repeated after loading, so that the links agree with the loaded DiffCount and those left
      // without a text get their default one.
      RebuildDiffLinks();
      // The sending mark takes up again at the last event id, whatever value it held before the
      // start.
      last_event_id_tx_ = last_event_id_;
      // Asks for the cyclic call that brings the Run stage, which switches it off again after its
      // single pass.
      SetCyclic(true);
      break;
    case kNodStageRun:
      // First cycle: the older numeric panel code moves to the panel settings, then the property goes.
      if (code_ != "0" && !code_.empty()) visual2_ena_ = true;
      if (ChildById(kUserCode) != nullptr) DeleteChildById(kUserCode, ClassTNodPropVirtualString);
      SetCyclic(false);
      break;
    case kNodStageFree:
      // The log is dropped rather than delivered. Closing it before CloseSessionsOf means that a
      // SessionClosed call coming from there finds no open log and appends nothing.
      log_.clear();
      log_open_ = false;
      if (TNodFolderUser* folder = FolderOf(*this)) folder->ForgetUser(*this);
      UserSessionServices.CloseSessionsOf(this);
      break;
    default:
      break;
  }
}

uint32_t TNodUser::GetIconPos() const {
  return 4201;
}

uint32_t TNodUser::GetTypeTextPos() const {
  // The role is used as an offset, so the role texts must follow kTextRoleFirst in the order of
  // the role numbers.
  return static_cast<uint32_t>(kTextRoleFirst + role_);
}

std::string TNodUser::GetLabel() const {
  // The path stands in for an empty identity, so lists and log lines still name the user.
  return identity_.empty() ? GetPath() : identity_;
}

TNod* TNodUser::GetLinkedNode() const {
  return ChildById(kUserIdentity);
}

std::string TNodUser::GetChildName(int32_t id) const {
  if (id >= kUserDiffFirst && id <= kUserDiffFirst + kUserDiffMax) {
    std::string name = "DIFF";
    // Two digits are written for each link: link 3 becomes "DIFF03" and link 10 "DIFF10".
    const int n = id - kUserDiffFirst + 1;
    name += static_cast<char>('0' + n / 10);
    name += static_cast<char>('0' + n % 10);
    return name;
  }
  switch (id) {
    case kUserData:
      return "UserData";
    case kUserIdentity:
      return "Identity";
    case kUserPSW:
      return "PSW";
    case kUserKind:
      return "Kind";
    case kUserMail:
      return "Mail";
    case kUserExpert:
      return "Expert";
    case kUserAckNoDiff:
      return "AckNoDiff";
    case kUserLogRecord:
      return "LogRecord";
    case kUserSessionCount:
      return "SessionCount";
    case kUserSessionTL:
      return "SessionTL";
    case kUserCode:
      return "Code";
    case kUserURLPref:
      return "URLPref";
    case kUserGroupView:
      return "GroupView";
    case kUserGroupCmd:
      return "GroupCmd";
    case kUserGroupJrnl:
      return "GroupJrnl";
    case kUserGroupDiff:
      return "GroupDiff";
    case kUserLastEventId:
      return "LastEventId";
    case kUserLastEventIdTx:
      return "LastEventIdTx";
    case kUserDiffPlanning:
      return "DiffPlanning";
    case kUserDiffCount:
      return "DiffCount";
    case kUserDiffType:
      return "DiffType";
    case kUserPath:
      return "Path";
    case kUserDiffID:
      return "DiffID";
    case kUserVisual2Ena:
      return "Visual2Ena";
    case kUserVisual2:
      return "VISUAL2";
    case kUserTruncJrnl:
      return "TruncJrnl";
    default:
      return TNodVarBoolean::GetChildName(id);
  }
}

std::string TNodUser::GetChildLabel(int32_t id) const {
  // Carries the user's own label, so that the counters of several users can be told apart where
  // they are shown together. The text is cut to 63.
  if (id == kUserSessionCount) return CutText(GetLabel() + ".SessionCount", 63);
  return TNodVarBoolean::GetChildLabel(id);
}

// Answers for the children whose values are held in members of the user; groups, aliases, links
// and the schedule hold their own values and fall through to the base class.
bool TNodUser::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kUserIdentity:
      ValueFromStr(value, identity_);
      return true;
    case kUserPSW: {
      // The hash goes into the application file and nowhere else: pages, exports and traces read empty.
      TNodTreeState* tree = TreeState();
      ValueFromStr(value, tree != nullptr && tree->Saving ? std::string_view(password_hash_) : "");
      return true;
    }
    case kUserKind:
      ValueFromSmall(value, static_cast<int8_t>(kind_));
      return true;
    case kUserMail:
      ValueFromStr(value, mail_);
      return true;
    case kUserExpert:
      ValueFromBool(value, expert_);
      return true;
    case kUserAckNoDiff:
      ValueFromBool(value, ack_no_diff_);
      return true;
    case kUserLogRecord:
      ValueFromBool(value, log_record_);
      return true;
    case kUserSessionCount:
      ValueFromLong(value, session_count_);
      return true;
    case kUserSessionTL:
      ValueFromShort(value, static_cast<int16_t>(session_tl_));
      return true;
    case kUserCode:
      ValueFromStr(value, code_);
      return true;
    case kUserLastEventId:
      ValueFromLong(value, last_event_id_);
      return true;
    case kUserLastEventIdTx:
      ValueFromLong(value, last_event_id_tx_);
      return true;
    case kUserDiffCount:
      ValueFromSmall(value, static_cast<int8_t>(diff_count_));
      return true;
    case kUserDiffType:
      ValueFromSmall(value, static_cast<int8_t>(diff_type_));
      return true;
    case kUserDiffID:
      ValueFromSmall(value, static_cast<int8_t>(diff_id_));
      return true;
    case kUserVisual2Ena:
      ValueFromBool(value, visual2_ena_);
      return true;
    case kUserTruncJrnl:
      ValueFromBool(value, trunc_jrnl_);
      return true;
    case kUserData:
      // The data package can only be written; there is nothing to give back.
      return false;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

namespace {

// Has to stay within 32767, because GetChildValue hands the value out as an int16_t.
constexpr int32_t kUserSessionTLMax = 30000;  // minutes

}  // namespace

bool TNodUser::GetChildRange(int32_t id, TChildRange& range) const {
  static constexpr TChildRangeRow kRanges[] = {
      {kUserSessionTL, 0, kUserSessionTLMax},
      {kUserDiffCount, 1, kUserDiffMax},
  };
  // The rows of this class are looked up first, and the base class is asked only for ids they do
  // not list.
  return FindChildRange(kRanges, id, range) || TNodVarBoolean::GetChildRange(id, range);
}

// True means that the id was dealt with, not that the value changed: a refused identity or
// demotion also returns true and leaves the old value. Numbers out of range are clamped instead of
// rejected.
bool TNodUser::SetChildValue(int32_t id, const TZODValue& value) {
  // Writing the value a flag already has reports no change, so repeated writes of the same
  // settings stay silent.
  auto set_flag = [&](bool& field) {
    const bool x = ValueAsBool(value);
    if (x == field) return;
    field = x;
    ChildChanged(id);
  };
  switch (id) {
    case kUserIdentity:
      SetIdentity(ValueAsStr(value));
      return true;
    case kUserPSW: {
      const std::string text = ValueAsStr(value);
      if (IsPasswordHash(text)) {
        // A stored hash (the application file, a node file) is taken as it is.
        if (text != password_hash_) {
          password_hash_ = text;
          if (TNodFolderUser* folder = FolderOf(*this)) folder->ForgetVerifiedLogins();
        }
      } else if (!text.empty()) {
        // A clear password (an older file, a settings write) is hashed at once; the clear text is not kept.
        SetPassword(text);
      }
      // An empty text leaves the password as it is: a blank field means "unchanged".
      return true;
    }
    case kUserKind: {
      // Clamped before the comparison, so 7 is taken as 4 and -1 as 0.
      const auto kind = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 4));
      // The main account and the last enabled administrator are not demoted.
      const bool loading = TreeState() != nullptr && TreeState()->Loading;
      // Only a lowering is refused; raising the kind passes. During a load the stored kind is
      // taken as it comes, since the last-administrator test counts users in a folder that is
      // still being filled.
      if (kind < kind_ && !loading && (role_ == kUserRoleMain || IsLastAdministrator())) return true;
      if (kind != kind_) {
        kind_ = kind;
        // Remembered verdicts were reached under the old kind, so the next request has to be
        // checked afresh.
        if (TNodFolderUser* folder = FolderOf(*this)) folder->ForgetVerifiedLogins();
        ChildChanged(id);
      }
      return true;
    }
    case kUserMail: {
      std::string mail = CutText(ValueAsStr(value), kUserMailMax);
      if (mail != mail_) {
        mail_ = std::move(mail);
        ChildChanged(id);
      }
      return true;
    }
    case kUserExpert:
      set_flag(expert_);
      return true;
    case kUserAckNoDiff:
      set_flag(ack_no_diff_);
      return true;
    case kUserLogRecord:
      set_flag(log_record_);
      return true;
    case kUserTruncJrnl:
      set_flag(trunc_jrnl_);
      return true;
    case kUserVisual2Ena:
      set_flag(visual2_ena_);
      // Called on every write, even when the flag did not change, and after the field is set so
      // that the hook gets the new value.
      UserPanelProfileHook(*this, visual2_ena_);
      return true;
    case kUserSessionCount:
      return true;  // counted by the sessions, not written
    case kUserSessionTL:
      session_tl_ = std::clamp<int32_t>(ValueAsLong(value), 0, kUserSessionTLMax);
      return true;
    case kUserCode:
      code_ = CutText(ValueAsStr(value), 255);
      return true;
    case kUserLastEventId:
      last_event_id_ = ValueAsLong(value);
      return true;
    case kUserLastEventIdTx:
      last_event_id_tx_ = ValueAsLong(value);
      return true;
    case kUserDiffCount: {
      // There is always at least one link; 0 is raised to 1.
      const int n = std::clamp<int32_t>(ValueAsLong(value), 1, kUserDiffMax);
      if (n != diff_count_) {
        diff_count_ = n;
        // Links past the new count are deleted before the choice is tested. Going from 5 to 2 with
        // link 4 chosen removes links 3 to 5, and as 4 is above 2 the search starts over from link
        // 1.
        RebuildDiffLinks();
        if (diff_type_ == kDiffByPriority && diff_id_ > diff_count_) NextDiffLink(true);
      }
      return true;
    }
    case kUserDiffType: {
      const auto type = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, 2));
      if (type != diff_type_) {
        diff_type_ = type;
        // Priority order begins with the first usable link. Before the node runs there is nothing
        // to choose yet, so only the type is stored.
        if (type == kDiffByPriority && State() == kNodStateRunning) NextDiffLink(true);
      }
      return true;
    }
    case kUserDiffID:
      diff_id_ = std::clamp<int32_t>(ValueAsLong(value), 1, kUserDiffMax);
      return true;
    case kUserData:
      // A user data package: format 1 carries key records for the key box; the user stores nothing.
      if (TBuffer* package = ValueAsBuffer(value); package != nullptr && package->Size() >= 84) {
        const uint8_t* bytes = package->Data();
        // The format number is stored low byte first: bytes 01 00 give 1. The size test before it
        // guarantees that the 84 header bytes can be read.
        const int format = bytes[0] | (bytes[1] << 8);
        if (format == 1 && KeyBoxImportHook) {
          TBuffer records;
          // Everything after the 84-byte header goes to the hook as records; a package of exactly
          // 84 bytes passes an empty buffer. The hook's answer becomes the result of the write.
          records.Append(bytes + 84, package->Size() - 84);
          return KeyBoxImportHook(records);
        }
      }
      return true;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
}

// Returns false when the identity is taken, which includes writing the user's present identity
// again. The text is cut before the lookup, so two long identities that differ only past
// kUserIdentityMax count as the same.
bool TNodUser::SetIdentity(std::string_view identity) {
  std::string text = CutText(identity, kUserIdentityMax);
  TNodTreeState* tree = TreeState();
  if (tree != nullptr && tree->Loading) {
    // The application file is taken as it stands (an older file may hold the same identity twice: the
    // first user in the folder answers its logins).
    identity_ = std::move(text);
    return true;
  }
  if (TNodFolderUser* folder = FolderOf(*this)) {
    if (folder->FindByIdentity(text) != nullptr) return false;  // another user (or this one) has it
  } else if (SameTextPadded(TrimRight(text), TrimRight(identity_))) {
    return false;
  }
  identity_ = std::move(text);
  if (TNodFolderUser* folder = FolderOf(*this)) folder->ForgetVerifiedLogins();
  ChildChanged(kUserIdentity);
  return true;
}

// An empty password clears the hash, and an empty hash matches nothing, so the account cannot be
// entered by password until a new one is set. When hashing fails for lack of memory, the old
// password stays valid and false is returned.
bool TNodUser::SetPassword(std::string_view password) {
  if (password.empty()) {
    password_hash_.clear();
  } else {
    std::string hash = HashPassword(CutText(password, kUserPasswordMax));
    if (hash.empty()) return false;
    password_hash_ = std::move(hash);
  }
  if (TNodFolderUser* folder = FolderOf(*this)) folder->ForgetVerifiedLogins();
  return true;
}

// Runs the full hash on the calling thread. The upgrade waits for a match because only then is the
// clear text known to be the right password; if it fails, the old hash is kept and the login still
// succeeds. The password itself does not change, so remembered logins need not be forgotten.
bool TNodUser::CheckPassword(std::string_view password) {
  if (!VerifyPassword(password_hash_, password)) return false;
  if (PasswordNeedsRehash(password_hash_)) {
    std::string hash = HashPassword(password);
    if (!hash.empty()) password_hash_ = std::move(hash);
  }
  return true;
}

void TNodUser::UpgradeHash(std::string hash) {
  // An empty text, which TVerdict::NewHash holds when no upgrade was needed, fails the test and
  // leaves the stored hash alone.
  if (IsPasswordHash(hash)) password_hash_ = std::move(hash);
}

std::string TNodUser::HomeUrl() const {
  TNod* url = ChildById(kUserURLPref);
  return url != nullptr ? GetAsText(*url) : std::string();
}

namespace {
// A missing set reads as an empty one, so the user gets no group rather than an error.
TAttribSet SetOf(const TNod& user, int32_t id) {
  auto* set = dynamic_cast<TNodPropAttribSet*>(user.ChildById(id));
  return set != nullptr ? set->GetSet() : TAttribSet();
}
}  // namespace

TAttribSet TNodUser::GetViewGroups() const {
  return SetOf(*this, kUserGroupView);
}
TAttribSet TNodUser::GetCommandGroups() const {
  return SetOf(*this, kUserGroupCmd);
}
TAttribSet TNodUser::GetJournalGroups() const {
  return SetOf(*this, kUserGroupJrnl);
}
TAttribSet TNodUser::GetDiffusionGroups() const {
  return SetOf(*this, kUserGroupDiff);
}

// The marks only rise here: with both at 120, reporting event 115 leaves them at 120, so a late
// report cannot cause events to be sent twice.
void TNodUser::MarkEventSent(int32_t id) {
  last_event_id_tx_ = std::max(last_event_id_tx_, id);
  last_event_id_ = std::max(last_event_id_, id);
}

bool TNodUser::NextEventToSend(TJrnlEvent& event, int32_t max_age) {
  TJournal* journal = RunningJournal();
  if (journal == nullptr) {
    // The event is reset so that a caller does not go on with the contents of an earlier one.
    event = TJrnlEvent();
    return false;
  }
  // The journal moves the mark over the events it passes by (not past the one it returns), and back down
  // when it was cleared and counts again from below the mark.
  return journal->NextEventForGroups(GetDiffusionGroups(), last_event_id_tx_, event, true, max_age);
}

void TNodUser::SetEventIdsToJournal() {
  // Without a journal the last id would read as 0, and both marks would fall back to the start of
  // the journal.
  if (RunningJournal() == nullptr) return;
  last_event_id_ = last_event_id_tx_ = JournalLastId();
  ChildChanged(kUserLastEventId);
  ChildChanged(kUserLastEventIdTx);
}

void TNodUser::AfterDuplicate(TNod* source) {
  TNodVarBoolean::AfterDuplicate(source);
  // The copy is an ordinary user named after its new name and the user it was copied from; it has no
  // password of its own until one is set.
  role_ = kUserRoleOrdinary;
  password_hash_.clear();
  std::string identity = GetName() + " (" + (source != nullptr ? source->GetLabel() : std::string()) + ")";
  // The copy still carries the identity of its source. For node "User5" copied from "Office" the
  // new identity is "User5 (Office)"; if that is taken, the plain node name is used without a
  // further test.
  identity_.clear();
  if (!SetIdentity(identity)) identity_ = CutText(GetName(), kUserIdentityMax);
}

// A change of the node itself means the user was enabled or disabled, which decides logins. When a
// running user is enabled, its marks jump to the end of the journal, so that events from its
// disabled time are not sent.
void TNodUser::NodeChanged(TNod* node) {
  if (node == this) {
    if (TNodFolderUser* folder = FolderOf(*this)) folder->ForgetVerifiedLogins();
    if (value_ && State() == kNodStateRunning) SetEventIdsToJournal();
    return;
  }
  TNodVarBoolean::NodeChanged(node);
}

bool TNodUser::SetValue(const TZODValue& value) {
  // The main account and the last enabled administrator stay enabled.
  const bool loading = TreeState() != nullptr && TreeState()->Loading;
  // Only disabling can be refused. The main account is protected even during a load, the last
  // administrator only after it, as other administrators may not have been read yet.
  if (!ValueAsBool(value) && (role_ == kUserRoleMain || (!loading && IsLastAdministrator()))) return true;
  return TNodVarBoolean::SetValue(value);
}

bool TNodUser::IsLastAdministrator() const {
  TNodFolderUser* folder = FolderOf(*this);
  // A disabled user, one of a lower kind or one without a folder is never the last administrator;
  // otherwise the folder must find no other enabled one.
  return folder != nullptr && value_ && kind_ == kUserKindAdministrator &&
         folder->EnabledAdministrators(this) == 0;
}

// The built-in accounts and the last enabled administrator keep their own value and their place; the main
// account's settings and the last administrator's (diffusion, preferences) are edited as any user's, at the
// level of the user's kind. The anonymous and system accounts have no such tabs: nothing of theirs is edited
// through generic posts.
int8_t TNodUser::GetWriteLevel() const {
  if (role_ != kUserRoleOrdinary || IsLastAdministrator()) return kUserLevelNobody;
  return GetChildWriteLevel();
}

int8_t TNodUser::GetChildWriteLevel() const {
  if (role_ == kUserRoleAnonymous || role_ == kUserRoleSystem) return kUserLevelNobody;
  // The higher of the two levels applies: base level 2 and kind 4 give 4, so a lower user cannot
  // edit the settings of a higher one. The base version is called by name because this class's
  // GetWriteLevel calls this method and would recurse without end.
  return std::max<int8_t>(TNodVarBoolean::GetWriteLevel(), static_cast<int8_t>(kind_));
}

// ---- sessions and the session log

void TNodUser::LogLine(std::string_view text) {
  // A line is left out whole, never cut. With 65,500 bytes held, a line of 50 is dropped (65,550
  // is above 65,536), while a later one of 30 still fits.
  if (log_.size() + text.size() > kSessionLogMax) return;
  log_ += text;
}

void TNodUser::SessionOpened() {
  ++session_count_;
  ChildChanged(kUserSessionCount);
  // The log belongs to the user and not to one session: a further session opening while it is open
  // adds to the count but does not restart it.
  if (log_record_ && !log_open_) {
    log_open_ = true;
    log_.clear();
    log_.reserve(1024);
    // Written in the five columns LogNodeAction uses (time, action, label, value, path), with the
    // value column left empty.
    LogLine(FormatSecs(NowLocal(), 8) + "\t" + GetText(kTextLogConnect) + "\t" + GetLabel() + "\t\t" +
            GetPath() + "\r");
  }
}

void TNodUser::SessionClosed() {
  // The count stops at 0, so a close without a matching open cannot make it negative.
  if (session_count_ > 0) {
    --session_count_;
    ChildChanged(kUserSessionCount);
  }
  if (!log_open_) return;
  LogLine(FormatSecs(NowLocal(), 8) + "\t" + GetText(kTextLogDisconnect) + "\r");
  UserSessionServices.AppendSessionLog(log_);
  log_.clear();
  // clear() keeps the capacity, so this asks for the memory, up to 64 KiB per user, to be given
  // back.
  log_.shrink_to_fit();
  log_open_ = false;
}

void TNodUser::LogNodeAction(TNod& node, int action) {
  if (!log_open_) return;
  std::string line = FormatSecs(NowLocal(), 8);
  switch (action) {
    case kNodLogCreate:
      line += "\t" + GetText(kTextLogCreate);
      break;
    case kNodLogDelete:
      line += "\t" + GetText(kTextLogDelete);
      break;
    case kNodLogModify:
      line += "\t" + GetText(kTextLogModify);
      break;
    default:
      // An unknown action still writes its tabs, which keeps the label and the path in their
      // columns.
      line += "\t";
      break;
  }
  line += "\t" + node.GetLabel();
  if (action == kNodLogCreate || action == kNodLogDelete) {
    line += "\t" + NodClassLabel(node.Class());
  } else if (action == kNodLogModify) {
    // A password is never written into the log.
    const bool secret = node.Parent() != nullptr && AsUser(node.Parent()) != nullptr && node.Id() == kUserPSW;
    line += "\t" + (secret ? std::string() : LogSafe(GetAsText(node)));
  } else {
    line += "\t";
  }
  line += "\t" + node.GetPath() + "\r";
  LogLine(line);
}

// ---- diffusion

TNodPropUserDiffArg* TNodUser::DiffLink(int i) const {
  // Null for a number outside the range and for a link past DiffCount, which is not declared;
  // callers rely on both.
  if (i < 1 || i > kUserDiffMax) return nullptr;
  return dynamic_cast<TNodPropUserDiffArg*>(ChildById(DiffChildId(i)));
}

// Can be repeated freely: links that exist are kept, missing ones are declared, and those past the
// count are deleted.
void TNodUser::RebuildDiffLinks() {
  for (int i = 1; i <= kUserDiffMax; ++i) {
    TNod* link = ChildById(DiffChildId(i));
    if (i > diff_count_) {
      if (link != nullptr) DeleteChild(link);
      continue;
    }
    if (link == nullptr) link = DeclareProperty(DiffChildId(i), ClassTNodPropUserDiffArg, kNodDeclared, 0);
    // Only an empty text gets the default, such as "Diff.3 ?", so a stored label survives.
    if (link != nullptr && GetAsText(*link).empty()) SetAsText(*link, "Diff." + std::to_string(i) + " ?");
  }
  if (State() == kNodStateRunning) UpdateActiveDiffLink();
}

// The diffusion type gives a level: 1 to 10 names the link to activate, 0 means none. The schedule
// and the target behind the path alias are read anew at every call.
void TNodUser::UpdateActiveDiffLink() {
  int level = 0;
  switch (diff_type_) {
    case kDiffBySchedule:
      if (auto* schedule = dynamic_cast<TDiffusionSchedule*>(ChildById(kUserDiffPlanning)))
        level = schedule->CurrentLevel();
      break;
    case kDiffByPriority:
      level = diff_id_;
      break;
    default: {
      auto* alias = dynamic_cast<TNodAlias*>(ChildById(kUserPath));
      TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
      if (target != nullptr) {
        TZODValue v;
        if (target->GetValue(v)) level = ValueAsSmall(v);
      }
      // The target's value is free, so anything that names no link counts as none: 3 selects link
      // 3, while 12 or -1 give 0.
      if (level < 0 || level > kUserDiffMax) level = 0;
      break;
    }
  }
  // Each existing link is told, so the previous one is switched off in the same pass. With no link
  // active and AckNoDiff set, the marks then move to the end of the journal, and those events are
  // not sent once a link becomes active again.
  for (int i = 1; i <= kUserDiffMax; ++i)
    if (TNodPropUserDiffArg* link = DiffLink(i)) link->SetActive(i == level);
  if (level == 0 && ack_no_diff_ && RunningJournal() != nullptr)
    last_event_id_ = last_event_id_tx_ = JournalLastId();
}

// Searches the links in a ring for the first whose agent is enabled, visiting each at most once. A
// restart begins behind the last link and so meets link 1 first; otherwise the search begins after
// the present link and comes back to it last.
void TNodUser::NextDiffLink(bool restart) {
  const int start = restart ? kUserDiffMax : std::clamp(diff_id_, 1, kUserDiffMax);
  int chosen = 0;
  for (int step = 1; step <= kUserDiffMax && chosen == 0; ++step) {
    // With ten links, start 3 gives 4 at step 1 and 3 again at step 10; start 10 gives 1 at step
    // 1.
    const int i = (start + step - 1) % kUserDiffMax + 1;
    TNodPropUserDiffArg* link = DiffLink(i);
    if (link == nullptr) continue;  // beyond DiffCount: the walk goes on at link 1
    TNod* agent = link->Agent();
    if (agent != nullptr && UserAgentHooks.IsEnabledAlarmAgent(agent)) chosen = i;
  }
  // When no agent is usable, link 1 is chosen all the same, so that diff_id_ names an existing
  // link.
  if (chosen == 0 || chosen > diff_count_) chosen = 1;
  if (chosen != diff_id_) {
    diff_id_ = chosen;
    ChildChanged(kUserDiffID);
  }
  // Done even when the choice is unchanged, because the links may have been rebuilt or the type
  // switched since the last call.
  if (State() == kNodStateRunning) UpdateActiveDiffLink();
}

// Matters in priority order only. A link that reports success, or gets a new agent, restarts the
// search at link 1, so a link earlier in the order takes over again once its agent is usable. A
// state above 2 moves on only from the active link; states 1 and 2, and failures of inactive
// links, change nothing.
void TNodUser::DiffArgChanged(TNodPropUserDiffArg& link, bool agent_changed) {
  if (diff_type_ != kDiffByPriority) return;
  if (agent_changed || link.State() == kStateOk) {
    NextDiffLink(true);
  } else if (link.Active() && link.State() > 2) {
    NextDiffLink(false);
  }
}

// Reads the level from the schedule; without a schedule, at level 0 or at a level past DiffCount
// the text is "...".
std::string TNodUser::GetActiveDiffArgText() const {
  auto* schedule = dynamic_cast<TDiffusionSchedule*>(ChildById(kUserDiffPlanning));
  const int level = schedule != nullptr ? schedule->CurrentLevel() : 0;
  TNodPropUserDiffArg* link = level >= 1 && level <= diff_count_ ? DiffLink(level) : nullptr;
  if (link == nullptr) return "...";
  return GetAsText(*link);
}
