// The pages of the session folder: log-off, the login form, the list of open sessions with the day
// records, and the variables of one session.
#include "kernel/binding.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/users.h"
#include "nodes/variables.h"
#include "web/frameset/frameset.h"
#include "web/sessions/sessions.h"
#include "web/skins/skins.h"

namespace {

constexpr int32_t kIconSession = 25172;
constexpr int32_t kPictureLoginFoot = 8464;
constexpr int32_t kPictureLoginCorner = 73231;
constexpr int32_t kPictureVersionCorner = 124209;
constexpr int32_t kPictureDelete = 13896;
constexpr int32_t kPictureExport = 20470;
constexpr int32_t kTextSession = 64385;
constexpr int32_t kTextIdentity = 6660;
constexpr int32_t kTextPassword = 7355;
constexpr int32_t kTextIdentificationRequest = 64819;
constexpr int32_t kTextStatus = 8102;
constexpr int32_t kTextNoService = 65000;
constexpr int32_t kTextOldBrowser = 64432;
constexpr int32_t kTextCompatibility = 64593;
constexpr int32_t kTextList = 21339;
constexpr int32_t kTextRecording = 21406;
constexpr int32_t kTextRemoveRecordings = 65226;
constexpr int32_t kTextCancelSessions = 65095;
constexpr int32_t kTextSeeVariables = 65575;
constexpr int32_t kTextUser = 7944;
constexpr int32_t kTextBegin = 916;
constexpr int32_t kTextLastRequest = 65411;
constexpr int32_t kTextUserAction = 65490;
constexpr int32_t kTextDuration = 22872;
constexpr int32_t kTextTemporizing = 16343;
constexpr int32_t kTextRecordDate = 985;
constexpr int32_t kTextRecordFile = 19459;
constexpr int32_t kTextRecordSize = 2781;
constexpr int32_t kTextVariablesExport = 21970;
constexpr int32_t kTextLoginBusy = 973000;
constexpr int32_t kTextNoRoomForSession = 973001;
constexpr int32_t kTextEndSessionQuestion = 972020;
constexpr int32_t kTextRemoveRecordingsQuestion = 972021;
constexpr int32_t kTextCancelSessionsQuestion = 972022;
constexpr int32_t kTextLoginRefused = 972100;  // wrong identity or password
constexpr int32_t kTextPageRefused = 972101;   // the page asks for another user (level or session)
constexpr char kVersionLabel[] = "v9.8.1";

std::string QuotedForScript(std::string_view text) {
  return "\"" + Escape(text, kEscapeScriptString) + "\"";
}

void WriteInputRow(int32_t label, int32_t field, int16_t size, int kind) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write("<TR><TD>");
  p.WriteEscaped(GetText(label));
  p.Write("</TD>");
  EmitInputCell(kSessionPageLogin, field, "", size, kind);
  p.Write("</TR>");
}

// The line that says why the form is shown again (none for 0).
void WriteMessageRow(int32_t message) {
  if (message == 0) return;
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write("<TR><TD colspan=2 align=center id=\"LoginMessage\" role=\"alert\" style=\"color:#C00000;\">");
  p.WriteEscaped(GetText(message));
  p.Write("</TD></TR>");
}

void WriteSubmitRow(int16_t width) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write("<TR><TD></TD><TD><INPUT type=\"submit\" name=\"BP_" + std::to_string(kSessionActionLogin) +
          "\" value=\"");
  p.WriteEscaped(GetText(kTextEnable));
  p.Write("\" style=\"width:" + std::to_string(width) + "px;\"></TD></TR>");
}

// Whether the form is shown for a page that was refused ("LINK" names it). "/" (or a bookmark of an old
// session's "/WSID..." prefix) names no page of its own: that is a first visit, and the form says nothing.
bool PageWasRefused(const THTMLBuffer& p) {
  std::string link;
  return p.GetParam("LINK", link) && !link.empty() && link != "/";
}

}  // namespace

void TNodSessionFolder::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  switch (p->PageCode) {
    case kSessionPageLogOff:
      WriteLogOffPage();
      break;
    case kSessionPageLogin:
      WriteLoginPage();
      break;
    case kSessionPageList:
    case kSessionPageRecords:
      WriteListPage();
      break;
    case kSessionPageVariables:
      WriteVariablesPage();
      break;
    default:
      break;
  }
}

// Code 0: the session ends and the whole window goes to the login form, with the query (which names the
// refused page in "LINK").
void TNodSessionFolder::WriteLogOffPage() {
  THTMLBuffer& p = CurrentHtmlPage();
  CloseSession(p.SessionId);
  SetPageUser(p, nullptr);
  p.Clear(true);
  if (p.SmallScreen) {
    WriteLoginForm(PageWasRefused(p) ? kTextPageRefused : 0);
    return;
  }
  p.BeginPage("", 0, false, 3);
  p.AddLoadScript("open(" + QuotedForScript(p.NodeUrlWithParams(this, kSessionPageLogin, p.Query)) + "," +
                  QuotedForScript("_top") + ");");
}

// Code 1: any bound session ends; right credentials open a new session and send the browser to the user's
// home page under the new session's prefix; otherwise the form again, saying that the identity or the
// password is wrong (never which), or, after a refused page ("LINK"), that the page needs another user.
void TNodSessionFolder::WriteLoginPage() {
  THTMLBuffer& p = CurrentHtmlPage();
  SetPageUser(p, nullptr);
  std::string identity, password;
  TLoginAnswer answer;
  const bool asked = ReadPostedLogin(p, identity, password);
  if (asked) answer = CheckLogin(identity, password, p.RemoteAddress);
  TNod* user = answer.User;
  if (answer.Verdict != TLoginVerdict::kAccepted || !SetPageUser(p, user)) {
    // The form again with the reason: a login that could not be checked now, one that found no room for its
    // session, wrong credentials (never saying which), or a page that asked for another user.
    int32_t message = 0;
    if (answer.Verdict == TLoginVerdict::kBusy || answer.Verdict == TLoginVerdict::kPending)
      message = kTextLoginBusy;
    else if (answer.Verdict == TLoginVerdict::kAccepted)
      message = kTextNoRoomForSession;
    else if (asked)
      message = kTextLoginRefused;
    else if (PageWasRefused(p))
      message = kTextPageRefused;
    WriteLoginForm(message);
    return;
  }
  p.Clear(true);
  if (p.SmallScreen && SmallScreenHome != nullptr) {
    p.RenderNodePage(SmallScreenHome, 0);
    return;
  }
  if (p.SmallScreen) {
    p.BeginHeaderForm(SiteSettings().Identity, kIconSession, this, kSessionPageLogOff, 0, false);
    p.Write("<table><tr><td><b>");
    p.WriteEscaped(GetText(kTextStatus));
    p.Write("</b></td><td>");
    p.WriteEscaped(GetText(kTextNoService));
    p.Write("</td></tr></table><br>");
    p.WriteLibImage(kPictureLoginFoot, "");
    return;
  }
  TUserAccount* account = AsUserAccount(user);
  std::string home = account != nullptr ? account->HomeUrl() : std::string();
  if (home.empty() || home[0] != '/') home = DefaultHomePath();
  p.BeginPage("", 0, false, 3);
  p.AddLoadScript("window.location.href=" + QuotedForScript(SessionPrefixOf(p.SessionId) + home) + ";");
}

void TNodSessionFolder::WriteLoginForm(int32_t message) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Clear(true);
  const std::string& site = SiteSettings().Identity;
  if (p.SmallScreen) {
    p.BeginHeaderForm(site, kIconSession, this, kSessionPageLogin, 0, false);
    p.Write("<table>");
    WriteMessageRow(message);
    WriteInputRow(kTextIdentity, kSessionFieldIdentity, 20, 0);
    WriteInputRow(kTextPassword, kSessionFieldPassword, 16, 1);
    WriteSubmitRow(100);
    p.Write("</table>");
    p.WriteLibImage(kPictureLoginFoot, "");
    return;
  }
  p.BeginPage(site, 0, false, 3);
  p.MarkGridPresent();
  p.Write("<FORM height=100% METHOD=\"post\" action=\"");
  p.WriteEscaped(p.NodeUrlWithParams(this, p.PageCode, p.Query));
  p.Write("\" style=\"overflow:hidden;\">");
  if (p.TouchScreen) {
    p.AddScriptFeature(13);
    p.WriteDivOpen("keyboard", "", "", "", "", "");
    p.Write("</div>");
  }
  p.Write("<!--[if lt IE 10]> <script type=\"text/javascript\">alert(\"");
  p.Write(Escape(GetText(kTextOldBrowser) + "\n" + GetText(kTextCompatibility), kEscapeScriptString));
  p.Write("\"); </script> <![endif]-->");
  // The title strip of the frameset (the skin's title over its background) and the logo banner.
  p.Write("<div style=\"position:relative;width:100%;height:70px;\">");
  p.Write("<div style=\"position:absolute;left:0;top:0;bottom:0;right:" + std::to_string(SkinHeaderHeight()) +
          "px;");
  WriteTitleStripBody();
  p.Write("</div>");
  WriteLogoBanner();
  p.Write("</div>");
  p.Write(
      "<table border=0 cellspacing=0 cellpadding=0 width=\"100%\"><tr><TD colspan=2 valign=\"middle\" "
      "style=\"background:");
  p.WriteEscaped(SkinValueText(4));
  p.Write(";\">");
  p.Write(
      "<TABLE style=\"font-family:Arial;font-size:12px;font-weight:bold;color:#000000; margin: 0 auto;\">");
  p.Write("<TR><TD colspan=2 align=center>");
  p.WriteLibImage(kIconSession, "");
  p.WriteEscaped(GetText(kTextIdentificationRequest));
  p.Write("</TD></TR>");
  WriteMessageRow(message);
  WriteInputRow(kTextIdentity, kSessionFieldIdentity, 64, 0);
  FocusControl(kSessionPageLogin, kSessionFieldIdentity);
  WriteInputRow(kTextPassword, kSessionFieldPassword, 16, 1);
  WriteSubmitRow(410);
  p.Write("<TR><TD colspan=2 align=right>");
  p.WriteLibImage(kPictureLoginCorner, "");
  p.Write("</TD></TR>");
  p.Write("</TABLE></BR></FORM></TD></tr></TABLE>");
  p.Write(std::string("<div title=\"") + kVersionLabel +
          "\" style=\"position:absolute;right:0px;bottom:0px;width:315px;height:280px;background:url(");
  p.WriteEscaped(LibFileUrl(kPictureVersionCorner));
  p.Write(
      ") no-repeat right bottom;\"><span style=\"font-size:12px;color:#333333;font-family:Arial;"
      "font-weight:bold;top:220px;left:45px;position:relative;\">");
  p.Write(kVersionLabel);
  p.Write("</span></div>");
}

namespace {

constexpr int32_t kSessionRowsPerPage = 20;

// The open sessions, 20 a page: row number, the variables' window, user and client, times, time-out and,
// for administrators, the picture that ends a session other than the current one.
class THMLGridSessionList : public THTMLGrid {
 public:
  explicit THMLGridSessionList(TNodSessionFolder* folder)
      : THTMLGrid(folder, nullptr, kSessionRowsPerPage, true, 0, 0), folder_(folder) {
    AddColumn(20, kAlignRight, "", false, false, 1);
    AddColumn(20, kAlignCenter, "", false, false, 2);
    for (int32_t c :
         {kTextUser, kTextBegin, kTextLastRequest, kTextUserAction, kTextDuration, kTextTemporizing})
      AddColumn(0, kAlignLeft, GetText(c), false, false, c);
    if (UserLevelAtLeast(3)) AddColumn(20, kAlignCenter, "", false, false, 3);
  }
  void FillItems() override {
    // Numbered from 1: the number rides as the item pointer, which is never null.
    for (size_t i = 1; i <= folder_->Sessions().size(); ++i) AddItem(GridNumberItem(static_cast<int32_t>(i)));
  }
  void WriteItemCells(TObjQueue* item, int32_t index, bool) override {
    const auto& sessions = folder_->Sessions();
    const size_t at = static_cast<size_t>(GridItemNumber(item));
    if (at == 0 || at > sessions.size()) return;
    const TSessionItem& s = *sessions[at - 1];
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    p.WriteTextCell(std::to_string(index), false);
    p.Write("<td style=\"background:#C0C0C0;cursor:pointer\" title=\"");
    p.WriteEscaped(GetText(kTextSeeVariables));
    p.Write("\" onclick=\"");
    p.WriteEscaped(
        "window.open('" +
        Escape(p.NodeUrlWithParams(folder_, kSessionPageVariables, "ID=" + std::to_string(s.Id) + "&"),
               kEscapeScriptString) +
        "','TGridSession','width=420,height=670,resizable=no,top=150,left=100').focus();");
    p.Write("\">");
    p.WriteLibImage(kIconSession, "");
    p.Write("</td>");
    std::string who = s.User != nullptr ? s.User->GetLabel() : std::string();
    if (s.ClientAddress != 0) who += " (" + IpToStr(s.ClientAddress) + ")";
    p.WriteTextCell(who, false);
    for (int32_t t : {s.Created, s.LastRequest, s.LastActivity}) p.WriteTextCell(FormatSecs(t, 2), false);
    p.WriteTextCell(FormatSecs(NowLocal() - s.Created, 12), false);
    p.WriteTextCell(s.Timeout <= 0 ? std::string("---") : std::to_string(s.Timeout / 60) + "min.", false);
    if (ColumnCount > 8) {
      // Ending a session is a confirmed POST; the current session has no such picture.
      if (s.Id == p.SessionId)
        p.Write("<td></td>");
      else
        p.WriteToolConfirmCell(kPictureDelete,
                               PostUrlScript(p.NodeUrlWithParams(folder_, kSessionPageList,
                                                                 "SessKill=" + std::to_string(s.Id) + "&")),
                               GetText(kTextEndSessionQuestion), GetText(kTextDelete));
    }
    p.Write("</tr>");
  }

 private:
  TNodSessionFolder* folder_;
};

// The day records of closed sessions, 20 a page: date, the record's page, size, the delete picture.
class THMLGridSessionRecord : public THTMLGrid {
 public:
  explicit THMLGridSessionRecord(TNodSessionFolder* folder)
      : THTMLGrid(folder, nullptr, kSessionRowsPerPage, true, 0, 0), folder_(folder) {
    AddColumn(0, kAlignLeft, GetText(kTextRecordDate), false, false, 1);
    AddColumn(0, kAlignLeft, GetText(kTextRecordFile), false, false, 2);
    AddColumn(0, kAlignRight, GetText(kTextRecordSize), false, false, 3);
    if (UserLevelAtLeast(kUserLevelAdministrator)) AddColumn(20, kAlignCenter, "", false, false, 4);
    AddColumn(20, kAlignCenter, "", false, false, 5);
  }
  void FillItems() override {
    for (TNod* child = folder_->FirstChild(); child != nullptr; child = child->NextSibling())
      if (dynamic_cast<TNodVarBLOBText*>(child) != nullptr) AddItem(child);
  }
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* child = static_cast<TNod*>(item);
    auto* blob = dynamic_cast<TNodVarBLOBText*>(child);
    if (blob == nullptr) return;
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    p.WriteTextCell(RecordDate(child->GetName()), false);
    p.Write("<td style=\"background:#C0C0C0\"><a target=\"_blank\" href=\"");
    p.WriteEscaped(NodePageUrl(child, 0));
    p.Write("\">");
    p.WriteEscaped(child->GetLabel());
    p.Write("</a></td>");
    p.WriteAlignedTextCell(std::to_string((blob->GetSize() + 1023) / 1024) + " KB", kAlignRight, false);
    if (UserLevelAtLeast(kUserLevelAdministrator))
      p.WriteToolConfirmCell(kPictureDelete, PostThenReloadScript(NodePageUrl(child, kPageDelete)),
                             ActionQuestion(kTextWouldYouDelete, child->GetLabel()), GetText(kTextDelete));
    p.Write("<td></td></tr>");
  }

 private:
  // "SR" + YYYYMMDD shown as DD/MM/YYYY; empty when the name holds no date.
  static std::string RecordDate(const std::string& name) {
    if (name.size() < 10 || !SameText(name.substr(0, 2), "SR")) return std::string();
    for (size_t i = 2; i < 10; ++i)
      if (name[i] < '0' || name[i] > '9') return std::string();
    return name.substr(8, 2) + "/" + name.substr(6, 2) + "/" + name.substr(2, 4);
  }
  TNodSessionFolder* folder_;
};

}  // namespace

// Codes 2 and 3: the open sessions (or the day records) for administrators; "SessKill" ends one session,
// the posted actions delete the records or end every session but the current one.
void TNodSessionFolder::WriteListPage() {
  THTMLBuffer& p = CurrentHtmlPage();
  if (!UserLevelAtLeast(kUserLevelAdministrator)) {
    WriteLoginForm(kTextPageRefused);
    return;
  }
  // A session ends, and the records go, only by the confirmed POST of their pictures and buttons.
  std::string kill;
  if (p.GetParam("SessKill", kill)) {
    if (RequestMayAct()) CloseSession(StrToInt(kill));
    p.RemoveParam("SessKill");
  }
  switch (RequestMayAct() ? p.LastPostedAction() : 0) {
    case kSessionActionDeleteRecords:
      DeleteSessionRecords();
      break;
    case kSessionActionCloseOthers:
      CloseAllSessionsExcept(p.SessionId);
      break;
    default:
      break;
  }
  const bool records = p.PageCode == kSessionPageRecords;
  THTMLGrid* grid = records ? static_cast<THTMLGrid*>(new THMLGridSessionRecord(this))
                            : static_cast<THTMLGrid*>(new THMLGridSessionList(this));  // owned by the page
  p.Clear(true);
  p.MarkGridPresent();
  grid->Prepare();
  if (records)
    p.AddHeaderButton(kPictureDelete, GetText(kTextRemoveRecordings),
                      "if (confirm('" + Escape(GetText(kTextRemoveRecordingsQuestion), kEscapeScriptString) +
                          "')==true){" +
                          PostUrlScript(p.NodeUrlWithParams(this, kSessionPageRecords, ""),
                                        p.ButtonName(kSessionActionDeleteRecords)) +
                          "}");
  p.BeginHeaderForm(GetText(kTextSession) + " (" + std::to_string(sessions_.size()) + ")", kIconSession, this,
                    p.PageCode, HeaderButtons({8, 12}), true);
  p.BeginTabBar();
  p.WriteTabById(kTextList, this, kSessionPageList, "", 0);
  p.WriteTabById(kTextRecording, this, kSessionPageRecords, "", 0);
  p.EndTabBar();
  if (!records) p.RefreshPeriod = 10;
  grid->FitHeight = false;  // the button follows the list
  grid->Render();
  if (!records && UserLevelAtLeast(3)) {
    p.Write("<br><INPUT type=\"submit\" name=\"BP_" + std::to_string(kSessionActionCloseOthers) +
            "\" onclick=\"");
    p.Write(
        Escape("return confirm('" + Escape(GetText(kTextCancelSessionsQuestion), kEscapeScriptString) + "');",
               kEscapeHtmlAttribute));
    p.Write("\" value=\"");
    p.WriteEscaped(GetText(kTextCancelSessions));
    p.Write("\" style=\"width:200px;\">");
  }
}

// Code 5: the variables of the session named by "ID", as text, or as a download.
void TNodSessionFolder::WriteVariablesPage() {
  THTMLBuffer& p = CurrentHtmlPage();
  if (!UserLevelAtLeast(kUserLevelAdministrator)) {
    WriteLoginForm(kTextPageRefused);
    return;
  }
  std::string id_text;
  p.GetParam("ID", id_text);
  TSessionItem* s = FindSession(StrToInt(id_text), nullptr);
  if (StrToInt(id_text) == 0) s = nullptr;
  TUserAccount* account = s != nullptr ? AsUserAccount(s->User) : nullptr;
  const std::string identity = account != nullptr ? account->Identity() : std::string();
  std::string text;
  if (s != nullptr)
    for (const auto& [name, value] : s->Variables) {
      text += name + "=";
      for (char c : value) text.push_back(static_cast<unsigned char>(c) < 32 ? '_' : c);
      text += "\r";
    }
  if (p.LastPostedAction() == kSessionActionExport) {
    p.Clear(true);
    p.SetDownload(2, GetText(kTextSession) + "_" + identity, true, "Txt");
    p.Write(text);
    return;
  }
  p.Clear(true);
  p.MarkGridPresent();
  p.AddHeaderSubmitButton(kPictureExport, GetText(kTextVariablesExport), kSessionActionExport);
  p.BeginHeaderFormScrollXY(GetText(kTextSession) + " \"" + identity + "\"", kIconSession, this,
                            kSessionPageVariables, HeaderButtons({8}), 0);
  p.Write("<textarea cols=\"50\" rows=\"40\" style=\"background-color:transparent\" readonly>");
  p.Write(Escape(text, kEscapeHtmlTextArea));
  p.Write("</textarea>");
}
