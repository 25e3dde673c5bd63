// The pages of a user and of the users list.
//
// Rights are checked here, whatever the page offered: only an administrator (level 4) changes another
// user's identity, password, kind, state and group sets; a user changes its own password by giving the
// current one; built-in accounts and the last enabled administrator are neither deleted nor demoted. A
// password never goes to the browser: its field starts blank and a blank field leaves it as it is.
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "services/users/user_hooks.h"
#include "services/users/user_texts.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"

namespace {

constexpr int32_t kPicUser = 4201;
constexpr int kPaletteActiveLink = 8;
constexpr int kPaletteLink = 23;
constexpr int32_t kSessionFolderListPage = 2;
constexpr int16_t kSlidePanelWidth = -100;
constexpr int16_t kSlidePanelHeight = -100;

// The level of the session, which the checks below compare with the kind stored on the user; the
// two need not be equal.
uint8_t SessionLevel(const THTMLBuffer& p) {
  return p.UserLevel;
}

// Compares with >=, so a session above the administrator level would pass as well.
bool IsAdministratorRequest(const THTMLBuffer& p) {
  return SessionLevel(p) >= kUserKindAdministrator;
}

}  // namespace

// ---- the user page

// Applies the posted edits of the account section and the tabs; answers false when the page went
// elsewhere (deleted, back).
bool TNodUser::ApplyPostedEdits(std::string& refused_identity, bool& password_refused) {
  // Runs through the posted actions once. Most take effect at once, but the two password fields
  // are only gathered and judged after the loop. False tells WritePage that a redirect has been
  // set and that it must write nothing more.
  THTMLBuffer* p = CurrentPageBuffer;
  const bool admin = IsAdministratorRequest(*p);
  const bool self = p->User == this;
  // A user may edit its own page only while the session level reaches its kind: a user of kind 3
  // in a session of level 2 can read the page but not change it.
  const bool writable = admin || (self && SessionLevel(*p) >= kind_);
  std::string old_password, new_password;
  std::string value;
  int code = 0;
  while (p->NextPostedAction(value, code)) {
    if (code == kActionDelete) {
      // EnabledAdministrators leaves this user out of the count. With two enabled administrators
      // it answers 1 and the delete may go on; for the only one it answers 0 and last_admin is
      // set. Outside a user folder the cast gives nullptr and last_admin stays false.
      TNodFolderUser* folder = dynamic_cast<TNodFolderUser*>(Parent());
      const bool last_admin = kind_ == kUserKindAdministrator && Enabled() && folder != nullptr &&
                              folder->EnabledAdministrators(this) == 0;
      // The built-in accounts fail the role test whoever asks. The level test stops a session from
      // deleting a user of a higher kind than its own level.
      if (admin && role_ == kUserRoleOrdinary && !last_admin && SessionLevel(*p) >= kind_) {
        FreeLater(true);
        p->RedirectToNode(Parent(), kPageDefault, "");
        return false;
      }
      // The refusal travels as a page parameter: WriteAccountSection looks for it and shows the
      // red row. The loop goes on, so the other posted fields still count.
      p->SetParam("REFUSED", "1");
      continue;
    }
    if (code == kActionBack) {
      p->RedirectBack(this, kPageDefault, "");
      return false;
    }
    // On the planning tab the plan's own fields go to the week schedule.
    if (code == kActionField && p->PageCode == kUserPagePlanning && p->PostedPageCode >= 100) {
      // The cast gives nullptr when the child is missing or is no schedule. The field is then
      // dropped, as it is without the right to write, and never reaches the account switch below.
      // Serial 0 stands for a request without a user.
      auto* schedule = dynamic_cast<TDiffusionSchedule*>(ChildById(kUserDiffPlanning));
      if (writable && schedule != nullptr)
        schedule->ApplyPlanField(p->PostedPageCode, p->PostedIndex, value,
                                 p->User != nullptr ? p->User->Serial() : 0);
      continue;
    }
    // Past this point only the fields of the account section count; their index picks the case.
    if (code != kActionField || p->PostedPageCode != kUserPageAccount) continue;
    switch (p->PostedIndex) {
      case kUserFieldIdentity:
        // An identity posted back unchanged is skipped, so SetIdentity judges real changes only.
        // When it refuses, the text is kept, cut to the identity's maximum length, for the red
        // message.
        if (admin && role_ != kUserRoleAnonymous && value != identity_ && !SetIdentity(value))
          refused_identity = CutText(value, kUserIdentityMax);
        break;
      case kUserFieldPassword:
        // Only remembered here: the old and the new password are separate fields, and the check
        // after the loop needs both, in whatever order they were posted.
        new_password = value;
        break;
      case kUserFieldOldPassword:
        old_password = value;
        break;
      case kUserFieldMail:
        if (writable && role_ != kUserRoleSystem)
          if (TNod* mail = ChildById(kUserMail)) SetAsText(*mail, value);
        break;
      case kUserFieldKind:
        if (admin && role_ != kUserRoleMain) {
          // The posted kind is forced into the range from Guest to the session's own level, so
          // nobody hands out more than they hold: with level 4, a posted 9 becomes 4.
          const int kind = StrToIntClamped(value, kUserKindGuest, SessionLevel(*p));
          if (TNod* k = ChildById(kUserKind)) SetAsLong(*k, kind);
        }
        break;
      case kUserFieldEnabled:
        // The enabled state is the boolean value of the user node itself, not of a child. The main
        // account is left out, so it cannot be switched off from this page.
        if (admin && role_ != kUserRoleMain) SetAsBoolean(*this, StrToBool(value));
        break;
      default:
        break;
    }
  }
  if (!new_password.empty()) {
    // An administrator sets any password; a user changes its own by giving the current one.
    if (admin && !self) {
      // This branch is for somebody else's password. An administrator changing its own goes
      // through the next branch and must give the current one.
      SetPassword(new_password);
    } else if (self && (!HasPassword() ? admin : CheckPassword(old_password))) {
      // Reached when the current password matched, or when the account has none yet and its owner
      // is an administrator. Any other user without a password is refused here, since there is
      // nothing to check the request against.
      SetPassword(new_password);
    } else {
      password_refused = true;
    }
  }
  return true;
}

// Draws the part of the page that stands above the tabs. The flags here only decide which controls
// appear or are read-only; ApplyPostedEdits makes the same tests again on what comes back, so a
// rule changed in one place must be changed in the other.
void TNodUser::WriteAccountSection(bool writable, const std::string& refused_identity,
                                   bool password_refused) {
  THTMLBuffer* p = CurrentPageBuffer;
  const bool admin = IsAdministratorRequest(*p);
  const bool self = p->User == this;
  p->BeginImageSideLayout(kPicUser);
  p->BeginTable(kPaletteLink, 0, -100, "");
  if (!refused_identity.empty()) {
    p->BeginLabelRow("");
    p->WriteColoredSpanText(GetText(kTextIdentityUsed) + ": \"" + refused_identity + "\"", "red", true,
                            false);
    p->EndLabelRow();
  }
  if (password_refused) {
    p->BeginLabelRow("");
    p->WriteColoredSpanText(GetText(kTextPasswordRefused), "red", true, false);
    p->EndLabelRow();
  }
  if (p->HasParam("REFUSED")) {
    p->BeginLabelRow("");
    p->WriteColoredSpanText(GetText(kTextDeleteRefused), "red", true, false);
    p->EndLabelRow();
  }
  p->WriteCheckBoxRowById(kTextUserEnabled, kUserPageAccount, kUserFieldEnabled, Enabled(),
                          admin && role_ != kUserRoleMain);
  p->BeginLabelRow(GetText(kTextAuthorization));
  // The choice list ends at the session's level, the same upper bound that ApplyPostedEdits puts
  // on the posted kind. Others, and everyone on the main account, see the kind as plain text.
  if (admin && role_ != kUserRoleMain)
    p->WriteChoiceSelect(WriteUserKindChoices(kind_, kUserKindGuest, SessionLevel(*p)), 150,
                         MakeControlName(kUserPageAccount, kUserFieldKind));
  else
    p->WriteSpanText(UserKindName(kind_), false, false);
  p->EndLabelRow();
  // The anonymous account stops at its kind: it gets no identity, password or mail row.
  if (role_ != kUserRoleAnonymous) {
    p->BeginLabelRow(GetText(kTextUserIdentity));
    p->WriteReadOnlyInput(40, false, !admin, "", MakeControlName(kUserPageAccount, kUserFieldIdentity),
                          identity_);
    p->EndLabelRow();
    if (admin || self) {
      // The current password is asked for only when users change their own and have one, which is
      // the case where ApplyPostedEdits checks it.
      if (self && HasPassword() && !(admin && !self)) {
        p->BeginLabelRow(GetText(kTextOldPassword));
        p->WriteReadOnlyInput(15, true, false, "", MakeControlName(kUserPageAccount, kUserFieldOldPassword),
                              "");
        p->EndLabelRow();
      }
      p->BeginLabelRow(GetText(self ? kTextNewPassword : kTextUserPassword));
      // Written out by hand with a constant empty value. The autocomplete value asks the browser
      // not to fill in a stored password, which would otherwise be posted as a new one. The limit
      // of 15 characters is applied by the browser.
      p->Write("<input type=\"password\" autocomplete=\"new-password\" maxlength=\"15\" size=\"15\" name=\"");
      p->Write(MakeControlName(kUserPageAccount, kUserFieldPassword));
      p->Write("\" value=\"\">");
      p->EndLabelRow();
    }
    if (!HasPassword()) p->WriteLabelNoteRow("", GetText(kTextNoPassword));
    // The system account has no mail row, matching the role test made on the posted mail field.
    if (role_ != kUserRoleSystem) {
      p->BeginLabelRow(GetText(kTextUserMail));
      p->WriteReadOnlyInput(65, false, !writable, "", MakeControlName(kUserPageAccount, kUserFieldMail),
                            mail_);
      p->EndLabelRow();
    }
  }
  p->EndTable();
  p->EndImageSideLayout();
}

// Draws the rows bound to the user's child nodes. WritePermission is set on the page first,
// because the child rows take no flag of their own, while the check box rows are handed the same
// right as an argument.
void TNodUser::WritePreferencesTab(bool writable) {
  THTMLBuffer* p = CurrentPageBuffer;
  p->WritePermission = writable;
  p->BeginTable(kPaletteLink, 0, -100, "");
  p->WriteChildTextInputRowById(kTextHomeUrl, kUserURLPref, 80);
  p->WriteChildTextInputRowById(kTextSessionTimeout, kUserSessionTL, 6);
  if (kind_ == kUserKindAdministrator)
    p->WriteLabelCheckBoxRow(GetText(kTextExpertMode), writable, ChildById(kUserExpert));
  // The option is left out when links are chosen by priority.
  if (diff_type_ != kDiffByPriority)
    p->WriteLabelCheckBoxRow(GetText(kTextAckNoDiff), writable, ChildById(kUserAckNoDiff));
  p->WriteLabelCheckBoxRow(GetText(kTextLogRecord), writable, ChildById(kUserLogRecord));
  p->WriteLabelCheckBoxRow(GetText(kTextUserPanel), writable, ChildById(kUserVisual2Ena));
  // The panel block is optional: without that child, or with one that is no page block, the cast
  // gives nullptr and the row is skipped.
  if (auto* block = dynamic_cast<TUserPageBlock*>(ChildById(kUserVisual2)))
    block->WriteUserBlock(*p, writable);
  p->WriteLabelCheckBoxRow(GetText(kTextTruncJrnl), writable, ChildById(kUserTruncJrnl));
  p->WriteSubtitleRowById(kTextTabDiffusion);
  // Builds the choice text, entries parted by a bar and the current one marked with #. With
  // diff_type_ 1 it reads "0=first|#1=second|2=third", where the words come from three consecutive
  // texts starting at kTextDiffTypeFirst.
  std::string choices;
  for (int t = 0; t <= 2; ++t) {
    if (!choices.empty()) choices += '|';
    if (t == diff_type_) choices += '#';
    choices += std::to_string(t) + "=" + GetText(kTextDiffTypeFirst + t);
  }
  p->WriteChildChoiceRow(GetText(kTextDiffMode), kUserDiffType, choices, 200);
  // When a variable picks the link, the page shows its path and the link it picks now, such as "3
  // : " and the label of link 3. If no link has that number, the part after the colon stays empty.
  if (diff_type_ == kDiffByVariable) {
    p->WriteChildPropertiesRow(0, kUserPath, 40, true);
    TNodPropUserDiffArg* link = DiffLink(diff_id_);
    p->WriteLabelNoteRow(GetText(kTextActiveDiff), std::to_string(diff_id_) + " : " +
                                                       (link != nullptr ? GetAsText(*link) : std::string()));
  }
  p->EndTable();
}

// Writes one row per diffusion link: its label, its agent, the recipient where needed, and the
// result of the last action. The agent parts come through UserAgentHooks, so this code does not
// depend on the agents' classes.
void TNodUser::WriteDiffusionTab(bool writable) {
  THTMLBuffer* p = CurrentPageBuffer;
  p->WritePermission = writable;
  p->BeginTable(kPaletteLink, 0, -100, "");
  // Without a diffusion group no event of the journal reaches the user's links.
  if (AttribSetIsEmpty(GetDiffusionGroups())) {
    p->BeginLabelRow("");
    p->WriteColoredSpanText(GetText(kTextNoDiffusionGroup), "red", true, false);
    p->EndLabelRow();
  }
  p->WriteChildTextInputRowById(kTextDiffCount, kUserDiffCount, 4);
  // Links are numbered from 1 up to diff_count_. A number without a link is skipped and the later
  // rows keep their own numbers.
  for (int i = 1; i <= diff_count_; ++i) {
    TNodPropUserDiffArg* link = DiffLink(i);
    if (link == nullptr) continue;
    p->BeginRow(0, link->Active() ? kPaletteActiveLink : kPaletteLink);
    p->WriteTextCell(std::to_string(i), true);
    p->Write("<td>");
    p->WriteNodeTextInput(31, false, link, "", "", false, "");
    p->Write(" ");
    // The agent, and the recipient's address when its medium needs one.
    if (TNod* agent_link = link->ChildById(TNodPropUserDiffArg::kAgent))
      UserAgentHooks.WriteAgentChoice(*p, *agent_link);
    if (UserAgentHooks.NeedsRecipientAddress(link->Agent())) {
      p->Write(" ");
      p->WriteNodeTextInput(40, false, link->ChildById(TNodPropUserDiffArg::kParam), "", "", false, "");
    }
    p->Write("</td><td>");
    // State, date and hold text are shown only for a link that has an agent; otherwise the cell
    // stays empty.
    if (link->Agent() != nullptr) {
      p->WriteEscaped(ResultCodeText(link->State()));
      // In state 1 the result text stands alone; in other states the link's own explanation
      // follows it, if there is one.
      if (link->State() != 1 && !link->StateText().empty()) {
        p->WriteEscaped(", ");
        p->WriteEscaped(link->StateText());
      }
      p->WriteEscaped(" (" + FormatSecs(link->StateDate(), 3) + ")");
      if (const std::string held = UserAgentHooks.HeldUntilText(link->Agent(), *this); !held.empty()) {
        p->Write("<br>");
        p->WriteEscaped(held);
      }
    }
    p->Write("</td></tr>");
  }
  p->EndTable();
}

// The week schedule with its levels named after the links: level 0 "...", level n the label of link n.
void TNodUser::WritePlanningTab() {
  auto* schedule = dynamic_cast<TDiffusionSchedule*>(ChildById(kUserDiffPlanning));
  if (schedule == nullptr) return;
  std::vector<std::string> texts = {"..."};
  for (int i = 1; i <= diff_count_; ++i) {
    // A missing link still adds an empty text, because the position in the list is the level. With
    // three links and the second missing, the list is "...", label 1, empty, label 3; leaving the
    // gap out would put label 3 on level 2.
    TNodPropUserDiffArg* link = DiffLink(i);
    texts.push_back(link != nullptr ? GetAsText(*link) : std::string());
  }
  // The levels are named before the plan is written, so the plan shows the current count and
  // labels of the links.
  schedule->NameLevels(texts);
  schedule->WritePlan();
}

// Offers the tabs that fit the account. The anonymous and system accounts get only the two group
// tabs and the journal, in line with the page change made in WritePage; the planning tab appears
// only while the schedule chooses the link.
void TNodUser::WriteTabs(int32_t page) {
  THTMLBuffer* p = CurrentPageBuffer;
  p->BeginTabBar();
  if (role_ == kUserRoleOrdinary || role_ == kUserRoleMain) {
    p->WriteTabById(kTextTabPreferences, this, kUserPagePreferences, "", 0);
    p->WriteTabById(kTextTabDiffusion, this, kUserPageDiffusion, "", 0);
    if (diff_type_ == kDiffBySchedule) p->WriteTabById(kTextUserPlanning, this, kUserPagePlanning, "", 0);
    p->WriteTabById(kTextTabMessages, this, kUserPageMessages, "", 0);
  }
  p->WriteTabById(kTextTabGroups, this, kUserPageGroups, "", 0);
  p->WriteTabById(kTextTabJournalGroups, this, kUserPageJournalGroups, "", 0);
  p->WriteTabById(kTextTabJournal, this, kUserPageJournal, "", 0);
  p->EndTabBar();
  (void)page;
}

// Works in two halves. First the request is applied: journal deletions, group forms, duplication,
// then the account edits. Only then is the page cleared and drawn from the values now stored, so
// the answer shows the result of the edits. Code that changes the user belongs before the
// clearing.
void TNodUser::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  int32_t page = p->PageCode;
  const bool admin = IsAdministratorRequest(*p);
  const bool self = p->User == this;
  const bool writable = admin || (self && SessionLevel(*p) >= kind_);
  // Deletions are handled before the journal grid is written further down, so the grid no longer
  // lists those events.
  if (page == kUserPageJournal) UserJournalHooks.HandleEventKillFields(*p);
  if (page == kUserPageGroups && admin)
    ApplyUserGroupsForm(this, dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupView)),
                        dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupCmd)));
  if (page == kUserPageJournalGroups && admin)
    ApplyUserGroupsForm(this, dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupJrnl)),
                        dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupDiff)));
  // Duplicating creates a user, so RequestMayAct has to agree as well as the administrator test.
  // CreateUser answers nullptr when no name is free; the code then falls through to this user's
  // own page instead of redirecting.
  if (page == kUserPageDuplicate && admin && RequestMayAct()) {
    auto* folder = dynamic_cast<TNodFolderUser*>(Parent());
    if (TNodUser* copy = folder != nullptr ? folder->CreateUser("", kind_, false) : nullptr) {
      copy->AfterDuplicate(this);
      p->RedirectToNode(copy, kUserPagePreferences, "");
      return;
    }
  }
  std::string refused_identity;
  bool password_refused = false;
  // On the two group tabs the posted form is handled by ApplyUserGroupsForm above, so the account
  // edits are not read there. A false answer means a redirect is set, and writing on would put a
  // page behind it.
  if (page != kUserPageGroups && page != kUserPageJournalGroups && p->BeginPostedActions() &&
      !ApplyPostedEdits(refused_identity, password_refused))
    return;
  // These two accounts have no preferences, diffusion, planning or messages tab. A request for a
  // page below the groups page, other than the journal, is turned to the groups tab.
  if (role_ == kUserRoleAnonymous || role_ == kUserRoleSystem)
    if (page < kUserPageGroups && page != kUserPageJournal) page = kUserPageGroups;

  std::string title = GetText(GetTypeTextPos());
  if (role_ != kUserRoleAnonymous) title += " \"" + identity_ + "\"";
  // The page code may just have changed; storing it back keeps the buffer in step with the tab
  // drawn below.
  p->PageCode = page;
  // The posted body has been read: the page starts afresh, its header buttons collected before the header
  // form, which writes them (the edits are posted with "Enable").
  p->Clear(true);
  // Deleting asks first, then posts the delete action (the page applies it with the rights checked).
  if (admin && role_ == kUserRoleOrdinary)
    p->AddHeaderButton(kPicUser, GetText(kTextLogDelete),
                       "if (confirm('" + Escape(GetText(kTextLogDelete) + " ?", kEscapeScriptString) +
                           "')==true){var I=document.createElement('input');I.type='hidden';I.name='" +
                           p->ButtonName(kActionDelete) +
                           "';document.forms[0].appendChild(I);document.forms[0].submit();}");
  // Without the right to write, the header gets no buttons at all.
  p->BeginHeaderForm(title, kPicUser, this, page,
                     writable ? HeaderButtons({kActionEnable, kActionCancel, kActionRefresh}) : 0, true);
  WriteAccountSection(writable, refused_identity, password_refused);
  WriteTabs(page);
  // A page code without a case here gets the account section and the tab bar, with nothing beneath
  // them.
  switch (page) {
    case kUserPagePreferences:
      WritePreferencesTab(writable);
      break;
    case kUserPageDiffusion:
      WriteDiffusionTab(writable);
      break;
    case kUserPagePlanning:
      WritePlanningTab();
      break;
    case kUserPageMessages:
      UserAgentHooks.WriteQueuedActions(*p, *this);
      break;
    case kUserPageJournal:
      // Shows ten lines of events in the user's diffusion groups, starting after
      // last_event_id_tx_.
      UserJournalHooks.WriteUserEvents(*p, GetDiffusionGroups(), last_event_id_tx_, 10);
      break;
    case kUserPageGroups:
      // Group sets are for administrators only, so the wider right that lets users edit their own
      // page is not used here.
      p->WritePermission = admin;
      WriteUserGroupsEditor(GroupFolder(), dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupView)),
                            dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupCmd)), kTextUserCommand,
                            kTextUserView, 0, 0);
      break;
    case kUserPageJournalGroups:
      p->WritePermission = admin;
      WriteUserGroupsEditor(GroupFolder(), dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupJrnl)),
                            dynamic_cast<TNodPropAttribSet*>(ChildById(kUserGroupDiff)), kTextTabDiffusion,
                            kTextUserShow, 0, 0);
      break;
    default:
      break;
  }
}

// ---- the users list

namespace {

constexpr int32_t kUserRowsPerPage = 20;
constexpr int32_t kPicUserDuplicate = 15827;

// What the list shows of a user: its identity ("<Anonyme>" for the anonymous account), kind and the label
// of the diffusion link its schedule selects.
std::string UserListLabel(const TNodUser& user) {
  // The grid filters, sorts and displays through this one function, so a search finds exactly the
  // text that the row shows.
  if (user.Role() == kUserRoleAnonymous) return "<" + UserKindName(kUserKindAnonymous) + ">";
  return user.Identity();
}

// The users with the quick filter on label, kind and link; for administrators the duplicate and delete
// cells of the ordinary users.
class THTMLGridUser : public THTMLGrid {
 public:
  // These ids tie each AddColumn call to its case in CompareItems. The cells themselves carry no
  // id: WriteItemCells has to write them in the order in which the constructor adds the columns.
  enum : int32_t {
    kColLink = 1,
    kColLabel = 2,
    kColKind = 3,
    kColPlanning = 4,
    kColDuplicate = 5,
    kColDelete = 6
  };

  THTMLGridUser(TNodFolderUser* folder, bool admin)
      : THTMLGrid(folder, nullptr, kUserRowsPerPage, false, 0, 0), folder_(folder), admin_(admin) {
    GroupFilterEnabled = false;
    // Names for the reader the three columns that FillItems searches; change both together.
    SearchColumnsText =
        GetText(kTextUserLabel) + ", " + GetText(kTextAuthorization) + ", " + GetText(kTextUserPlanning);
    AddColumn(20, kAlignCenter, "", false, false, kColLink);
    AddColumn(-40, kAlignLeft, GetText(kTextUserLabel), true, false, kColLabel);
    AddColumn(-30, kAlignLeft, GetText(kTextAuthorization), true, false, kColKind);
    AddColumn(-30, kAlignLeft, GetText(kTextUserPlanning), true, false, kColPlanning);
    // The two extra columns depend on the same flag that WriteItemCells tests for its last two
    // cells.
    if (admin_) {
      AddColumn(20, kAlignCenter, "", false, false, kColDuplicate);
      AddColumn(20, kAlignCenter, "", false, false, kColDelete);
    }
  }

  // Walks the children of the folder and passes over those that are not users. A user stays if the
  // filter text is found in its label, its kind or its active link; one match is enough, so typing
  // the name of a kind lists all users of that kind.
  void FillItems() override {
    const std::string filter = SearchText();
    for (TNod* n = folder_->FirstChild(); n != nullptr; n = n->NextSibling()) {
      auto* user = AsUser(n);
      if (user == nullptr) continue;
      if (!filter.empty() && !ContainsText(filter, UserListLabel(*user)) &&
          !ContainsText(filter, UserKindName(user->Kind())) &&
          !ContainsText(filter, user->GetActiveDiffArgText()))
        continue;
      AddItem(user);
    }
  }

  // The casts hold because FillItems adds nothing but users. Kinds are compared by number, which
  // sorts them by rank and not by name; any column without a case sorts by label.
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override {
    auto* x = static_cast<TNodUser*>(a);
    auto* y = static_cast<TNodUser*>(b);
    switch (column_id) {
      case kColKind:
        return CompareInt(x->Kind(), y->Kind());
      case kColPlanning:
        return CompareTextLocale(x->GetActiveDiffArgText(), y->GetActiveDiffArgText());
      default:
        return CompareTextLocale(UserListLabel(*x), UserListLabel(*y));
    }
  }

  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* user = static_cast<TNodUser*>(item);
    THTMLBuffer& p = *PageBuffer();
    // The anonymous and system accounts have no diffusion tab, so their link opens the groups page
    // instead.
    const bool special = user->Role() == kUserRoleAnonymous || user->Role() == kUserRoleSystem;
    BeginStyledRow();
    p.WriteToolLinkCell(user, special ? kUserPageGroups : kUserPageDiffusion, "",
                        static_cast<int32_t>(user->GetIconPos()),
                        static_cast<int32_t>(user->GetTypeTextPos()), "");
    p.WriteTextCell(UserListLabel(*user), true);
    p.WriteTextCell(UserKindName(user->Kind()), true);
    p.WriteTextCell(user->GetActiveDiffArgText(), true);
    if (admin_) {
      if (user->Role() == kUserRoleOrdinary) {
        // The confirmed question posts to the user's duplicate page, where TNodUser::WritePage
        // checks the rights again and makes the copy.
        WriteConfirmPostCell(p, user, kUserPageDuplicate, "ID=" + std::to_string(user->Serial()) + "&",
                             kPicUserDuplicate, GetText(kTextWouldYouDuplicate),
                             ActionQuestion(kTextWouldYouDuplicate, user->GetLabel()));
        p.WriteDeleteNodeCell(user);
      } else {
        // Built-in accounts can be neither copied nor deleted from the list. Two empty cells keep
        // the row as wide as the header.
        p.Write("<td></td><td></td>");
      }
    }
    p.Write("</tr>");
  }

 private:
  TNodFolderUser* folder_;
  bool admin_;
};

}  // namespace

void TNodFolderUser::WriteListPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  const bool admin = IsAdministratorRequest(*p);
  auto* grid = new THTMLGridUser(this, admin);  // owned by the page
  // The posted filter is read before the page is cleared, and before Prepare, so that it applies
  // to the rows collected.
  grid->ReadPostedFilter();
  // The page starts afresh, its header buttons collected before the header form, which writes them.
  p->Clear(true);
  p->MarkGridPresent();
  grid->Prepare();
  // The buttons post the action codes that WritePage below looks for; it tests for an
  // administrator again when they arrive.
  if (admin) {
    p->AddHeaderSubmitButton(4201, GetText(kTextExportTxt), kUsersActionExportTxt);
    p->AddHeaderSubmitButton(4201, GetText(kTextExportCsv), kUsersActionExportCsv);
    p->AddHeaderSubmitButton(4201, GetText(kTextUserClass), kUsersActionNewUser);
  }
  p->BeginHeaderForm(GetText(kTextUsers), 4201, this, kPageDefault, 0, true);
  grid->Render();
}

// Answers in one of three ways: an export as a download, a redirect to a newly created user, or
// the list. An export or creation asked for without administrator rights simply ends in the list.
void TNodFolderUser::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  // Only the last posted action counts here, as each header button stands for one whole request.
  const int action = p->BeginPostedActions() ? p->LastPostedAction() : kActionNone;
  const bool admin = IsAdministratorRequest(*p);
  if ((action == kUsersActionExportTxt || action == kUsersActionExportCsv) && admin) {
    const bool csv = action == kUsersActionExportCsv;
    // Clears the page so the download holds nothing but the exported text: fields parted by
    // semicolons for csv, by tabs for txt.
    p->Clear(true);
    p->Write(ExportList(csv ? ';' : '\t'));
    const std::string stamp = FormatSecs(NowLocal(), 8);  // YYYYMMDDhhmmss
    // Ten characters from position 2 drop the century and the seconds, turning YYYYMMDDhhmmss into
    // YYMMDDhhmm. Two exports within the same minute therefore get the same name.
    p->SetDownload(2, GetText(kTextUsers) + "-" + stamp.substr(2, 10), false, csv ? "csv" : "txt");
    return;
  }
  if (action == kUsersActionNewUser && admin) {
    // The new user starts as a guest without an identity, and the redirect leads to its page to
    // fill in the rest. With no free name there is no user and the list is shown again.
    if (TNodUser* user = CreateUser("", kUserKindGuest, false)) {
      p->RedirectToNode(user, kUserPagePreferences, "");
      return;
    }
  }
  WriteListPage();
}

std::string TNodFolderUser::GetMenuScript() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return std::string();
  TNod* selected = p->GetItemNode(ClassTNodUser);
  // The item must be a direct child of this folder; a user from elsewhere counts as no selection,
  // because the tree below could not mark it.
  if (selected != nullptr && selected->Parent() != this) selected = nullptr;
  p->BeginSlideGroup(kSlidePanelWidth, kSlidePanelHeight, 0);
  p->BeginSlidePanel(kTextUsers, kPicUser, true, 0, false);
  if (IsAdministratorRequest(*p)) {
    // The session tree is left out when the path leads to no node.
    if (TNod* sessions = FindByPath(this, ":System.Session")) {
      auto* tree = new THTMLTree(this, nullptr, "Sess1", false, false, "WMain");
      tree->AddItem(nullptr, sessions->GetName(), NodePageUrl(sessions, kSessionFolderListPage),
                    THTMLTree::ItemImage(sessions), false, false, "", 0);
      tree->Render();
    }
  }
  // One root for the list with the users beneath it. The root is marked as selected only when no
  // user is, so one entry is highlighted at a time.
  auto* tree = new THTMLTree(this, nullptr, "Usr1", false, false, "WMain");
  TTreeItem* root = tree->AddItem(nullptr, GetLabel(), NodePageUrl(this, kPageDefault), kPicUser, false,
                                  selected == nullptr, "", 0);
  for (TNod* n = FirstChild(); n != nullptr; n = n->NextSibling()) {
    auto* user = AsUser(n);
    if (user == nullptr) continue;
    std::string caption = user->Identity();
    if (user->Role() == kUserRoleAnonymous) caption = "<" + UserKindName(kUserKindAnonymous) + ">";
    // Follows the same split as the grid, but ordinary users open on their preferences here and on
    // their diffusion tab there.
    const bool special = user->Role() == kUserRoleAnonymous || user->Role() == kUserRoleSystem;
    tree->AddItem(root, caption, NodePageUrl(user, special ? kUserPageGroups : kUserPagePreferences),
                  THTMLTree::ItemImage(user), user == selected, false, "", 0);
  }
  tree->Render();
  p->EndSlidePanel();
  p->EndSlideGroup();
  // The answer depends on the checked selection, so an item that is not a user of this folder
  // gives the empty script.
  return selected != nullptr ? "#" : std::string();
}
