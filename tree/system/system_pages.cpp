// The web pages of the system node: the site page, the clock-setting page, the maintenance page, the import
// form and the export of the whole tree as a node file. State changes (posted buttons, the import of an
// uploaded file) are checked here against the user's level, whatever the page offered.
#include <memory>
#include <string>
#include <string_view>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/hard_node.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/system/display_preferences.h"
#include "tree/system/system_node.h"

THook<bool()> ClearJournalHook;

namespace {

// Texts of the pages.
enum : int32_t {
  kTextMaintenance = 914002,
  kTextSite = 914003,
  kTextIdentity = 914004,
  kTextSiteLabel = 914005,
  kTextIdentityUse = 914047,  // mails, messages and peers name the site by its Identity
  kTextLabelBlanks = 978360,  // beside the label: its blanks are stored as "_"
  kTextUrl = 914006,
  kTextMailAddress = 914007,
  kTextMailPassword = 914008,
  kTextLocalization = 914009,
  kTextUtcTime = 914010,
  kTextClockRow = 914011,
  kTextWinterSummer = 914012,
  kTextTimeZone = 914013,
  kTextLanguage = 914014,
  kTextDynamic = 914015,
  kTextRiaServer = 914016,
  kTextRiaAddress = 914017,
  kTextInformation = 914018,
  kTextInitDate = 914019,
  kTextSyncWithPc = 914020,
  kTextSaveAndExport = 914021,
  kTextParametersSave = 914022,
  kTextSaveConfiguration = 914023,
  kTextSave = 914024,
  kTextRestartSystem = 914025,
  kTextRestart = 914026,
  kTextLocate = 914027,
  kTextStop = 914028,
  kTextStart = 914029,
  kTextFtpAccess = 914030,
  kTextFtpServer = 914031,
  kTextServerPresence = 914032,
  kTextOperatingData = 914033,
  kTextEraseJournal = 914034,
  kTextEmpty = 914035,
  kTextSaveToFile = 914036,
  kTextSystemExport = 914037,
  kTextNeedRestart = 914038,
  kTextError = 914039,
  kTextIncompatibleFile = 914040,
  kTextLaterVersion = 914041,
  kTextPossibleIncompatibility = 914042,
  kTextLoadFromFile = 914043,
  kTextSystemImport = 914044,
  kTextWriteFailed = 914045,
  kTextRiaPlaceholder = 914046,
  kTextNoRoomForFile = 914048,
  kTextIdNotSet = 972050,
};

// Pictures of the pages (embedded pictures of the resource store).
constexpr int32_t kPicSystem = 4201;
constexpr int32_t kPicError = 8464;
constexpr int32_t kPicWink = kPicBusy;

constexpr uint32_t kMaxUploadName = 255;
constexpr uint32_t kMaxBoundary = 200;

// The file of a multipart/form-data body: the content of the first part that names a file. The body's first
// line is the boundary; everything is bounded by the body itself. nullptr when the body is no such upload.
std::unique_ptr<TBuffer> UploadedFile(const TBuffer& body, std::string& name) {
  const std::string_view data(reinterpret_cast<const char*>(body.Data()), body.Size());
  if (!data.starts_with("--")) return nullptr;
  const size_t line_end = data.find("\r\n");
  if (line_end == std::string_view::npos || line_end < 3 || line_end > kMaxBoundary) return nullptr;
  const std::string delimiter = "\r\n" + std::string(data.substr(0, line_end));
  size_t part = line_end + 2;
  while (part < data.size()) {
    const size_t head_end = data.find("\r\n\r\n", part);
    if (head_end == std::string_view::npos) return nullptr;
    const std::string_view head = data.substr(part, head_end - part);
    const size_t content = head_end + 4;
    const size_t next = data.find(delimiter, content);
    if (next == std::string_view::npos) return nullptr;
    const size_t file_key = head.find("filename=\"");
    if (file_key != std::string_view::npos) {
      const size_t start = file_key + 10;
      const size_t quote = head.find('"', start);
      if (quote == std::string_view::npos) return nullptr;
      name.assign(head.substr(start, std::min<size_t>(quote - start, kMaxUploadName)));
      auto file = std::make_unique<TBuffer>(next - content + 1, 4096);
      if (next > content && !file->Append(reinterpret_cast<const uint8_t*>(data.data() + content),
                                          static_cast<uint32_t>(next - content)))
        return nullptr;
      return file;
    }
    part = next + delimiter.size();
    if (data.substr(part, 2) == "--") return nullptr;  // closing delimiter: no file in the body
    part += 2;                                         // the line end after the delimiter
  }
  return nullptr;
}

// The status text of the application file ("Ok", "Busy" ...).
std::string FileStatusText() {
  THard* hard = Hard();
  return ResultCodeText(hard != nullptr ? hard->GetFileStatus() : uint8_t{kResultOk});
}

uint8_t FileStatus() {
  THard* hard = Hard();
  return hard != nullptr ? hard->GetFileStatus() : uint8_t{kResultOk};
}

// Date of the application file; 0 when there is none.
int32_t AppFileDate() {
  THard* hard = Hard();
  TNodHard* node = GlobalHardNode();
  return hard != nullptr && node != nullptr ? hard->FileDate(node->AppFileName()) : 0;
}

int32_t SidePicture() {
  TNodHard* hard = GlobalHardNode();
  const uint32_t picture = hard != nullptr ? hard->GetSidePicture() : 0;
  return picture != 0 ? static_cast<int32_t>(picture) : kPicSystem;
}

// The choice list of the languages present, "index=name" joined by "|", the chosen one (the system's
// language) marked with "#".
std::string LanguageChoices(int chosen) {
  std::string list;
  for (int slot = 0; slot <= 6; ++slot) {
    const std::string name = LanguageName(slot);
    if (name.empty()) continue;
    if (!list.empty()) list += "|";
    if (slot == chosen) list += "#";
    list += std::to_string(slot) + "=" + name;
  }
  return list;
}

// Export of the whole tree from the root as a downloadable node file named after the site identity.
bool ExportTree(THTMLBuffer& p, TNod& from) {
  TNod* top = from.Root();
  std::unique_ptr<TZQ7> container = CreateZQ7(nullptr);
  TNodRoot* root = dynamic_cast<TNodRoot*>(top);
  if (!container || !SaveToContainer(top, container.get(), true)) {
    if (root != nullptr) root->AppFileSize = 0;
    return false;
  }
  const std::string& identity = SiteSettings().Identity;
  p.Clear(true);
  p.Append(container->Data(), container->Size());
  p.SetDownload(1, identity.empty() ? ProductNameText(19) : identity, false,
                FileKindExt(kFileKindApplication));
  return true;
}

}  // namespace

void TNodSystem::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Changes need the node's write level and, as the maintenance page says, level 3 at least.
  const bool may_change = UserLevelAtLeast(GetWriteLevel()) && UserLevelAtLeast(3);

  std::string upload_name;
  std::unique_ptr<TBuffer> upload = UploadedFile(p, upload_name);
  if (upload) {
    upload_status_ = kUploadAccepted;
    if (may_change) ImportAppFile(upload.get());
    p.PageCode = kSysPageMaintenance;
    p.Clear(true);
  } else if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      if (!may_change) continue;
      switch (code) {
        case kSysButtonClearJournal:
          ClearJournalHook();
          break;
        case kSysButtonSave: {
          const uint8_t status = FileStatus();
          TNodRoot* root = TreeRoot();
          if (Hard() != nullptr && status != kResultBusy && status != kResultWait && root != nullptr)
            SaveConfiguration(root);
          break;
        }
        case kSysButtonRestart:
          if (THard* hard = Hard()) hard->Restart();
          break;
        case kSysButtonExport:
          p.PageCode = kSysPageExport;
          break;
        case kSysButtonWink:
          SetChildBoolean(*this, kSysWink, !GetChildBoolean(*this, kSysWink));
          break;
        default:
          break;
      }
    }
    p.Clear(true);
  }

  const int32_t code = p.PageCode;
  if (code == kSysPageExport) {
    if (!ExportTree(p, *this)) {
      p.Clear(true);
      p.PageCode = kSysPageMaintenance;
      WriteMaintenancePage(p);
    }
    return;
  }
  if (code == kSysPageImportForm) {
    WriteImportForm(p);
  } else if (code == kSysPageClock) {
    WriteClockPage(p);
  } else if (code == kSysPageMaintenance) {
    WriteMaintenancePage(p);
  } else {
    WriteSitePage(p, code > 6 || code == 5 ? kSysPageSiteRefresh : code);
  }
  upload_status_ = kUploadAccepted;
}

void TNodSystem::WriteSitePage(THTMLBuffer& p, int32_t code) {
  p.PageCode = code;
  if (p.HasParam("Refr")) {
    p.RemoveParam("Refr");
    p.RedirectToNode(this, code, p.Query);
    return;
  }
  if (code == kSysPageSiteRefresh && FileStatus() == kResultBusy) p.RefreshPeriod = 3;
  const bool edit = p.WritePermission && UserLevelAtLeast(GetWriteLevel());
  p.BeginHeaderForm(GetText(kTextSystem) + " " + GetProductVersion(), static_cast<int32_t>(GetIconPos()),
                    this, code, EditHeaderButtons(edit), true);
  p.BeginImageSideLayout(SidePicture());
  // The browser's automatic filling of user name and password lands here and not in the e-mail fields.
  p.Write(
      "<div id=\"PreventChromeAutoToRemove\" style=\"display:none;\"><input type=\"text\" "
      "name=\"PreventChromeAutocompleteUserName\"><input type=\"password\" "
      "name=\"PreventChromeAutocompletePassword\"></div>");
  p.AddLoadScriptLine(
      "var WF=document.forms['WFORM']||document.forms[0];if(WF)WF.addEventListener('submit',function(){var "
      "e=document.getElementById('PreventChromeAutoToRemove');if(e)e.parentNode.removeChild(e);});");

  p.BeginTitledSection(kTextSite, 0);
  p.WriteLabelTextInputRow(GetText(kTextIdentity), 50, false, edit, ChildById(kSysIdentity), "", "", "",
                           false, "");
  p.WriteLabelNoteRow("", GetText(kTextIdentityUse));
  p.WriteLabelTextInputRow(GetText(kTextSiteLabel), 30, false, edit, ChildById(kSysLabel),
                           GetText(kTextLabelBlanks), "", "", false, "");
  p.WriteLabelTextInputRow(GetText(kTextUrl), 50, false, edit, ChildById(kSysURL), "", "", "", false, "");
  p.WriteLabelTextInputRow(GetText(kTextMailAddress), 50, false, edit, ChildById(kSysMail), "", "", "off",
                           false, "");
  p.WriteLabelTextInputRow(GetText(kTextMailPassword), 50, true, edit, ChildById(kSysMailPSWD), "", "", "off",
                           false, "");
  // A machine without an identity shows that it has none, not the identifier's empty form.
  const int32_t id = CurrentIdentity().Id;
  p.WriteLabelNoteRow(GetChildName(kSysId), IsValidId(id) ? IdToText(id) : GetText(kTextIdNotSet));
  p.EndTitledSection();

  p.BeginTitledSection(kTextLocalization, 0);
  p.WriteLabelItalicRow(GetText(kTextUtcTime), FormatSecs(NowUtc(), 2));
  TNod* clock = ChildById(kSysClock);
  p.WriteLabelItalicRow(GetText(kTextClockRow), clock != nullptr ? GetAsText(*clock) : std::string());
  if (clock != nullptr) {
    p.WriteLabelCheckBoxRow(GetText(kTextWinterSummer), edit, clock->ChildById(kClockWinSum));
    std::string zones;
    ZoneChoiceList(zones);
    // The list offers -13..+12; a stored zone of +13 or +14 is added so that it shows selected and a
    // posted page keeps it instead of taking the first entry.
    const int zone = GetTimeZoneHours();
    if (zone > 12) {
      const size_t first_end = zones.find('|');
      const char letter = first_end != std::string::npos && first_end > 0 ? zones[first_end - 1] : 'H';
      zones += "|#" + std::to_string(zone) + "=+" + std::to_string(zone) + letter;
    }
    p.WriteLabelChoiceRow(GetText(kTextTimeZone), zones, 0, clock->ChildById(kClockGMT));
  }
  {
    // The language names are written in the language of the request; the language chosen is the system's
    // (the browser's own language marked would be posted back with the page and switch the system to it).
    // The system's language is read before the switch: while the request's is current, `Language` reads
    // that one.
    const int saved = CurrentLanguage();
    SetLanguage(p.RequestLanguage);
    const std::string languages = LanguageChoices(saved);
    SetLanguage(saved);
    p.WriteLabelChoiceRow(GetText(kTextLanguage), languages, 0, ChildById(kSysLanguage));
  }
  p.WriteLabelCheckBoxRow(GetText(kTextDynamic), edit, ChildById(kSysAutoLanguage));
  p.EndTitledSection();

  p.BeginTitledSection(kTextRiaServer, 0);
  p.WriteLabelTextInputRow(GetText(kTextRiaAddress), 50, false, edit, ChildById(kSysRootPath), "", "", "",
                           SiteSettings().OnPremises, GetText(kTextRiaPlaceholder));
  p.EndTitledSection();

  p.BeginTitledSection(kTextInformation, 0);
  p.WriteLabelItalicRow(GetText(kTextInitDate), FormatSecs(UtcToLocal(GetKernelStartTime()), 2));
  p.EndTitledSection();
  p.EndImageSideLayout();
}

void TNodSystem::WriteClockPage(THTMLBuffer& p) {
  p.PageCode = kSysPageClock;
  // Closing the window sends its opener back to the site page, which then reloads itself without "Refr".
  p.SetCloseButtonUrl(NodePageUrl(this, kSysPageSite) + "?Refr=1");
  p.BeginHeaderForm(
      "", 0, this, kSysPageClock,
      p.WritePermission && UserLevelAtLeast(GetWriteLevel()) ? HeaderButtons({kActionEnable}) : 0, false);
  TNod* clock = ChildById(kSysClock);
  const int32_t local = NowLocal();
  p.Write("<input type=\"hidden\" id=\"DDHH\"");
  EmitNameAttribute(clock != nullptr ? clock->GetPath() : std::string());
  p.Write(">");
  p.Write("<table><tr><td id=\"DDCELL\">");
  p.WriteCalendarInput("DD", local, false, false);
  p.Write("</td><td><input type=\"text\" id=\"HH\" name=\"HH\" size=\"10\" maxlength=\"10\"");
  EmitValueAttribute(FormatSecs(local, 6));
  p.Write("></td></tr></table>");
  p.WriteScriptButton(
      "var d=new Date();function P2(n){return (n<10?'0':'')+n;}"
      "document.getElementsByName('DD')[0].value=P2(d.getDate())+'/'+P2(d.getMonth()+1)+'/'+d.getFullYear();"
      "document.getElementById('HH').value=P2(d.getHours())+':'+P2(d.getMinutes())+':'+P2(d.getSeconds());",
      GetText(kTextSyncWithPc), 250, "");
  p.AddScript(7,
              "document.getElementById('DDHH').value=document.getElementsByName('DD')[0].value+' '+"
              "document.getElementById('HH').value;");
}

void TNodSystem::WriteMaintenancePage(THTMLBuffer& p) {
  p.PageCode = kSysPageMaintenance;
  const bool edit = UserLevelAtLeast(3) && UserLevelAtLeast(GetWriteLevel());
  const uint8_t status = FileStatus();
  if (status == kResultBusy) p.RefreshPeriod = 3;
  p.BeginHeaderForm(GetText(kTextMaintenance), static_cast<int32_t>(GetIconPos()), this, kSysPageMaintenance,
                    EditHeaderButtons(edit), true);
  p.BeginImageSideLayout(SidePicture());
  if (status == kResultBusy) {
    p.BeginTitledSection(kTextSaveAndExport, 0);
    p.BeginLabelRow(GetText(kTextParametersSave) + " : " + FileStatusText());
    p.EndLabelRow();
    p.EndTitledSection();
    p.EndImageSideLayout();
    return;
  }
  p.BeginTitledSection(kTextSystem, 0);
  p.BeginLabelRow(GetText(kTextSaveConfiguration));
  if (edit) p.WriteSubmitButton(kSysButtonSave, GetText(kTextSave));
  if (const int32_t date = AppFileDate(); date != 0)
    // The flash disk dates its files in local time already.
    p.WriteSpanText(FormatSecs(date, 2) + " (" + FileStatusText() + ")", false, true);
  p.EndLabelRow();

  p.BeginLabelRow(GetText(kTextRestartSystem));
  if (edit) p.WriteUploadButton(kSysButtonRestart, GetText(kTextRestart), 1, 0, GetText(kTextRestartSystem));
  p.WriteSpanText(FormatSecs(UtcToLocal(GetKernelStartTime()), 2), false, true);
  p.EndLabelRow();

  p.BeginLabelRow(GetText(kTextLocate));
  if (GetChildBoolean(*this, kSysWink)) {
    if (edit) p.WriteSubmitButton(kSysButtonWink, GetText(kTextStop));
    p.WriteLibImage(kPicWink, "");
  } else if (edit) {
    p.WriteSubmitButton(kSysButtonWink, GetText(kTextStart));
  }
  p.EndLabelRow();

  p.BeginLabelRow(GetText(kTextFtpAccess));
  p.WriteScriptButton(
      "window.open('ftp://" + CutText(Escape(p.HostText, kEscapeScriptString), 255) + "','_blank');",
      GetText(kTextFtpServer), 0, "");
  p.EndLabelRow();

  TNod* pref = ChildById(kSysPref);
  if (TNod* ping = pref != nullptr ? pref->ChildById(kPrefPing) : nullptr)
    p.WriteLabelCheckBoxRow(GetText(kTextServerPresence), edit, ping);
  p.EndTitledSection();

  p.BeginTitledSection(kTextOperatingData, 0);
  p.BeginLabelRow(GetText(kTextEraseJournal));
  if (edit)
    p.WriteUploadButton(kSysButtonClearJournal, GetText(kTextEmpty), 1, 0, GetText(kTextEraseJournal));
  p.EndLabelRow();
  p.BeginLabelRow(GetText(kTextSaveToFile));
  if (edit) p.WriteSubmitButton(kSysButtonExport, GetText(kTextSystemExport));
  p.EndLabelRow();
  p.EndTitledSection();

  if (edit) {
    p.WriteIFrameRow(this, kSysPageImportForm, 0, "", 500);
    switch (upload_status_) {
      case kUploadIncompatible:
        p.WriteImageNote(kPicError, GetText(kTextError) + ":" + GetText(kTextIncompatibleFile));
        break;
      case kUploadLaterVersion:
        p.WriteImageNote(kPicError, GetText(kTextError) + ":" + GetText(kTextLaterVersion) + " (" +
                                        GetText(kTextPossibleIncompatibility) + ")");
        break;
      case kUploadNoRoom:
        p.WriteImageNote(kPicError, GetText(kTextError) + ":" + GetText(kTextNoRoomForFile));
        break;
      case kUploadWriteFailed:
        p.WriteImageNote(
            kPicError, GetText(kTextError) + ":" + GetText(kTextWriteFailed) + " (" + FileStatusText() + ")");
        break;
      default:
        p.WriteSpanText(GetText(kTextNeedRestart), false, true);
        break;
    }
  }
  p.EndImageSideLayout();
}

void TNodSystem::WriteImportForm(THTMLBuffer& p) {
  p.PageCode = kSysPageImportForm;
  p.BeginPage(GetText(kTextLoadFromFile), 0, false, 3);
  if (!(UserLevelAtLeast(3) && UserLevelAtLeast(GetWriteLevel()))) return;
  p.Write("<form method=\"post\" enctype=\"multipart/form-data\" target=\"_parent\"");
  EmitAttribute("action", NodePageUrl(this, kSysPageMaintenance));
  p.Write("><table><tr><td>");
  p.WriteSpanText(GetText(kTextLoadFromFile), true, false);
  p.Write("</td><td><input type=\"file\" name=\"File\"></td><td>");
  p.WriteUploadButton(kSysPageImportForm, GetText(kTextSystemImport), 1, 0, "");
  p.Write("</td></tr></table></form>");
}
