/*
 * Draws the web pages of the flash disk and carries out what visitors ask on them: download,
 * upload, delete, edit a configuration's texts, choose a file and restart. WritePage answers
 * downloads and upload frames first, then applies the upload, the query parameters and the posted
 * fields, and only then draws the view, so a page shows the state after its own actions. The
 * filter, the running mass delete and the pending restart live in the disk node and outlast a
 * request, while the selected file and its texts live in the visitor's session. A picker for other
 * pages and the raw answer of a single file complete it.
 */
#include "shell/pc/flash_pages.h"

#include <algorithm>
#include <memory>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "shell/pc/flash_disk.h"

// When the hook answers null, WriteTabs leaves the settings tab out.
THook<TNod*()> FlashSettingsPageHook;

namespace {

// Texts of the page (assets/texts/shell/pc.txt).
enum : int32_t {
  kFdTextDiskManagement = 942000,
  kFdTextFiles = 942001,
  kFdTextParametering = 942002,
  kFdTextAdvanced = 942003,
  kFdTextConfigIni = 942004,
  kFdTextNoFile = 942005,
  kFdTextFileTypes = 942006,
  kFdTextMemoryAccess = 942007,
  kFdTextBadFileName = 942008,
  kFdTextFilterAll = 942009,
  kFdTextApplication = 942010,
  // FlashFilterName reaches 942011 to 942014 by adding the filter number less 3, so these four ids
  // must stay consecutive.
  kFdTextUpdateFirst = 942011,  // four update texts
  kFdTextProfile = 942015,
  kFdTextFile = 942016,
  kFdTextName = 942017,
  kFdTextSize = 942018,
  kFdTextKind = 942019,
  kFdTextDate = 942020,
  kFdTextExport = 942021,
  kFdTextKillAllConfirm = 942022,
  kFdTextKillAllHint = 942023,
  kFdTextCurrentSetting = 942024,
  kFdTextConfigFile = 942025,
  kFdTextBootApplication = 942026,
  kFdTextKillConfirm = 942027,
  kFdTextNextStart = 942028,
  kFdTextNoConfig = 942029,
  kFdTextBytesAvailable = 942030,
  kFdTextFileInfo = 942031,
  kFdTextLegend = 942032,
  kFdTextComment = 942033,
  kFdTextRestartWith = 942034,
  kFdTextNotConfig = 942035,
  kFdTextDataError = 942036,
  kFdTextChecksumAbort = 942037,
  kFdTextSaving = 942038,
  kFdTextRestarting = 942039,
  kFdTextDelete = 942040,
  kFdTextNoRoom = 942042,
  kFdTextRestartConfirm = 942043,
};

constexpr int32_t kPicDisk = 4201;
constexpr int32_t kPicFile = 4201;
constexpr int32_t kPicWarning = 8464;
constexpr int32_t kPicExport = 11970;
constexpr int32_t kPicKill = 13896;
constexpr int kHighlight = 11;
constexpr int32_t kGridRows = 15;
// Both limits are applied when texts are read from a file and again when they are posted, so the
// session never holds a longer one.
constexpr size_t kLabelMax = 63;
constexpr size_t kCommentMax = 255;

// Holds the stored file name, not the node name that the query parameters carry. Without it the
// views fall back to the current setting's file.
constexpr const char* kVarSelected = "FD_FileZQ7InfoParam";
constexpr const char* kVarLabel = "FD_StrInfoLibelle";
constexpr const char* kVarComment = "FD_StrInfoComment";

// Filter number -> file kind (version.h's kinds).
constexpr int kFilterKinds[kFlashFilterCount] = {0, 1, 6, 8, 10, 9, 11, 16, 25, 24, 17};

// The file of this disk that a query parameter names by its node name.
TNodFlashFile* ParamFile(const THTMLBuffer& page, TNod& disk, std::string_view name) {
  std::string node_name;
  if (!page.GetParam(name, node_name, 255) || node_name.empty()) return nullptr;
  auto* file = dynamic_cast<TNodFlashFile*>(disk.FindChildByName(node_name));
  // A file already waiting for its destruction is still a child of the disk, but must not be acted
  // on again.
  return file != nullptr && !file->PendingFree ? file : nullptr;
}

// Callers compare the result with upper-case literals such as "ZQ7", so "setup.zq7" and
// "SETUP.ZQ7" are treated alike.
std::string Extension(const std::string& name) {
  return UpperCase(THard::ExtractFileExt(name));
}

// An uploaded name as stored: blanks at both ends removed, then every control character, blank and
// character a file name cannot hold replaced by "_".
std::string StoredUploadName(std::string_view name) {
  std::string out = Trim(name);
  // " my file?.zq7 " becomes "my_file_.zq7". The cast to an unsigned byte keeps bytes from 128 up,
  // as in UTF-8 letters, from counting as control characters where char is signed.
  for (char& c : out)
    if (static_cast<uint8_t>(c) <= 32 || std::string_view("\"*+/:<>?\\|").find(c) != std::string_view::npos)
      c = '_';
  return out;
}

// The label and comment of a configuration file (its container's header texts 4 and 1).
bool ReadInfoTexts(TNodFlashFile& file, std::string& label, std::string& comment) {
  // Both outputs are set only after the file was read and its container recognised; on false they
  // keep their old values.
  TBuffer content;
  if (!file.ReadInto(0, &content)) return false;
  std::unique_ptr<TZQ7> z = CreateZQ7(&content);
  if (z == nullptr) return false;
  label = CutText(z->GetHeaderText(kZQ7TextLabel), kLabelMax);
  comment = CutText(z->GetHeaderText(kZQ7TextComment), kCommentMax);
  return true;
}

}  // namespace

// Filter 5 gives kind 9. A number outside 0 to 10 gives kind 0, which FillItems and DeleteOneOfAll
// take as every file.
int FlashFilterKind(int filter) {
  return filter >= 0 && filter < kFlashFilterCount ? kFilterKinds[filter] : 0;
}

std::string FlashFilterName(int filter) {
  std::string name;
  if (filter == 0) name = GetText(kFdTextFilterAll);
  if (filter == 1) name = GetText(kFdTextParametering);
  if (filter == 2) name = GetText(kFdTextApplication);
  // Filter 5, for example, takes text 942011 + 2 = 942013.
  if (filter >= 3 && filter <= 6) name = GetText(kFdTextUpdateFirst + filter - 3);
  if (filter == 7) name = GetText(kFdTextProfile);
  if (filter >= 8 && filter <= 10) name = GetText(kFdTextFile) + " " + FileKindExt(kFilterKinds[filter]);
  return name + " (*." + FileKindExt(FlashFilterKind(filter)) + ")";
}

std::string CurrentAppFileName() {
  TNodHard* hard = GlobalHardNode();
  return hard != nullptr ? hard->AppFileName() : std::string();
}

// The application named in the settings for the start. Its file, like the current setting's, gets
// no delete picture in the grid and is passed over by DeleteOneOfAll.
std::string StartAppFileName() {
  return Hard() != nullptr ? Hard()->ConfigReadStr("SYSTEM", "APP_START", "") : std::string();
}

// ---------------------------------------------------------------------------------------------------------
// The file grid

THTMLGridFlashFile::THTMLGridFlashFile(TNodFlashDiskApp* disk, uint8_t filter, bool can_write)
    : THTMLGrid(disk, nullptr, kGridRows, false, 2, 0), disk_(disk), filter_(filter), can_write_(can_write) {
  // The last argument numbers the columns from 1 to 7. CompareItems picks its sort key by these
  // numbers, and WriteItemCells must write its seven cells in this same order.
  AddColumn(20, kAlignCenter, "", false, false, 1);
  AddColumn(300, kAlignLeft, GetText(kFdTextName), true, false, 2);
  AddColumn(60, kAlignRight, GetText(kFdTextSize), true, false, 3);
  AddColumn(100, kAlignLeft, GetText(kFdTextKind), true, false, 4);
  AddColumn(40, kAlignLeft, GetText(kFdTextDate), true, false, 5);
  AddColumn(20, kAlignCenter, GetText(kFdTextExport), false, false, 6);
  AddColumn(20, kAlignCenter, "", false, false, 7);
}

void THTMLGridFlashFile::FillItems() {
  const int kind = FlashFilterKind(filter_);
  for (TNod* c = disk_->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* file = dynamic_cast<TNodFlashFile*>(c);
    // A file to be freed leaves the list at once, although it stays a child of the disk until the
    // scheduler destroys it.
    if (file == nullptr || file->PendingFree) continue;
    if (kind == 0 || SameText(Extension(file->GetFileName()), FileKindExt(kind))) AddItem(file);
  }
}

// The casts hold because FillItems adds nothing but TNodFlashFile nodes. A column without a case
// of its own sorts by name.
int THTMLGridFlashFile::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  auto* x = static_cast<TNodFlashFile*>(a);
  auto* y = static_cast<TNodFlashFile*>(b);
  int r = 0;
  switch (column_id) {
    case 3:
      r = CompareInt(x->ContentSize(), y->ContentSize());
      break;
    case 4:
      r = CompareTextLocale(Extension(x->GetFileName()), Extension(y->GetFileName()));
      break;
    case 5:
      r = CompareInt(x->Date(), y->Date());
      break;
    default:
      r = CompareTextLocale(x->GetFileName(), y->GetFileName());
      break;
  }
  return r;  // both comparisons answer 0 equal, 1 after, 2 before
}

void THTMLGridFlashFile::WriteColumnHeader(int index) {
  if (index == 7 && can_write_) {
    // The delete column's header asks whether to delete every file of the list.
    THTMLBuffer& p = *PageBuffer();
    // The request goes to the files page because ApplyQueryActions accepts FileKillAll under that
    // code alone. It only sets a flag; DeleteOneOfAll then removes the files one at a time.
    p.WriteConfirmImageLink(kPicKill,
                            PostUrlScript(p.NodeUrlWithParams(disk_, kFlashPageFiles, "FileKillAll=1&")),
                            GetText(kFdTextKillAllConfirm), GetText(kFdTextKillAllHint));
    return;
  }
  THTMLGrid::WriteColumnHeader(index);
}

void THTMLGridFlashFile::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* file = static_cast<TNodFlashFile*>(item);
  THTMLBuffer& p = *PageBuffer();
  const std::string name = file->GetFileName();
  const std::string ext = Extension(name);
  const bool current = SameText(name, CurrentAppFileName());
  const bool start = SameText(name, StartAppFileName());
  BeginStyledRow();
  std::string hint;
  // Only a file in good state gets a hint by its kind, and other extensions leave the hint empty.
  // In any other state the warning picture carries the state's text instead.
  if (file->FileState() == kFileOk) {
    if (ext == "ZQ7") hint = GetText(current ? kFdTextCurrentSetting : kFdTextConfigFile);
    if (ext == "Q7APP") hint = GetText(start ? kFdTextBootApplication : kFdTextApplication);
    p.Write("<td>");
    p.WriteLibImageTitleText(kPicFile, hint);
    p.Write("</td>");
  } else {
    p.Write("<td>");
    p.WriteLibImageTitleText(kPicWarning, FlashFileStateText(file->FileState()));
    p.Write("</td>");
  }
  p.Write(current || start
              ? "<td class=\"WPal" + std::to_string(kHighlight) + "\" style=\"font-weight:bold\">"
              : "<td>");
  p.WriteEscaped(name);
  p.Write("</td><td align=\"right\">");
  p.WriteEscaped(SizeKbText(file->ContentSize()));
  p.Write("</td><td>");
  // The search starts at 1 because filter 0 stands for all files. The first filter with this
  // extension names the kind; without a match the cell stays empty.
  for (int f = 1; f < kFlashFilterCount; ++f)
    if (ext == FileKindExt(kFilterKinds[f])) {
      p.WriteEscaped(FlashFilterName(f));
      break;
    }
  p.Write("</td><td nowrap>");
  p.WriteEscaped(FormatSecs(static_cast<int32_t>(file->Date()), 1));
  p.Write("</td>");
  if (can_write_) {
    // The link carries the node name, which ParamFile looks up among the disk's children when
    // WritePage handles EXP.
    p.WriteToolIconCell(disk_, p.PageCode, "EXP=" + file->GetName() + "&", kPicExport,
                        GetText(kFdTextExport));
    // The running configuration and the start application get an empty cell instead of a delete
    // picture, which keeps the row at seven cells.
    if (!current && !start)
      p.WriteToolConfirmCell(
          kPicKill,
          PostUrlScript(p.NodeUrlWithParams(disk_, p.PageCode, "KillFile=" + file->GetName() + "&")),
          GetText(kFdTextKillConfirm), GetText(kFdTextDelete));
    else
      p.Write("<td></td>");
  } else {
    p.Write("<td></td><td></td>");
  }
  p.Write("</tr>");
}

// ---------------------------------------------------------------------------------------------------------
// The page

void TNodFlashDiskApp::KillFile(THTMLBuffer& page, TNodFlashFile& file) {
  const std::string name = file.GetFileName();
  // The session must not go on naming a file that is about to vanish; without the variable the
  // views show the current setting again.
  if (SameText(page.GetSessionVarStr(kVarSelected, ""), name)) page.DeleteSessionVar(kVarSelected);
  // If the file is the current setting, the hardware node forgets its name too, so
  // CurrentAppFileName answers empty from then on.
  if (TNodHard* hard = GlobalHardNode(); hard != nullptr && SameText(hard->AppFileName(), name))
    hard->SetAppFileName("");
  // Its destruction (at the scheduler's next pass) queues the delete job.
  file.FreeLater(true);
}

// Frees at most one file per call and only while the disk has no job, so the delete jobs do not
// pile up. With three matching files of which one is the current setting, two calls free a file
// each and a third finds nothing and ends the run. The names and the filter are read anew each
// time, so a change between calls counts.
void TNodFlashDiskApp::DeleteOneOfAll() {
  if (!IsIdle()) return;
  const std::string current = CurrentAppFileName(), start = StartAppFileName();
  const int kind = FlashFilterKind(filter_);
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* file = dynamic_cast<TNodFlashFile*>(c);
    if (file == nullptr || file->PendingFree) continue;
    const std::string name = file->GetFileName();
    if (SameText(name, current) || SameText(name, start)) continue;
    if (kind != 0 && !SameText(Extension(name), FileKindExt(kind))) continue;
    file->FreeLater(true);
    return;
  }
  // Reached only when no deletable file is left, which ends the run and the fast refresh of the
  // page.
  delete_all_ = false;
}

void TNodFlashDiskApp::ApplyQueryActions(THTMLBuffer& page, int32_t code) {
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  // Files are deleted only by the confirmed POST of the grid's delete pictures.
  if (TNodFlashFile* file = ParamFile(page, *this, "KillFile");
      file != nullptr && can_write && RequestMayAct())
    KillFile(page, *file);
  // The parameter goes whether or not it was obeyed, so nothing later in this request finds it.
  page.RemoveParam("KillFile");
  if (page.HasParam("FileKillAll") && code == kFlashPageFiles && can_write && RequestMayAct())
    delete_all_ = true;
  page.RemoveParam("FileKillAll");
  // Choosing a file changes only the visitor's session, so no write level is asked; the settings
  // are touched when the restart button is posted.
  if (TNodFlashFile* file = ParamFile(page, *this, "SET");
      file != nullptr && (code == kFlashPageConfig || code == kFlashPageConfigAdvanced)) {
    page.SetSessionVar(kVarSelected, file->GetFileName());
    std::string label, comment;
    if (ReadInfoTexts(*file, label, comment)) {
      page.SetSessionVar(kVarLabel, label);
      page.SetSessionVar(kVarComment, comment);
    } else {
      // When the new file gives no texts, the old ones must go, or the panel would show another
      // file's label and comment beside this name.
      page.DeleteSessionVar(kVarLabel);
      page.DeleteSessionVar(kVarComment);
    }
  }
  page.RemoveParam("SET");
}

// True means that the request carried an upload, even a refused one, and WritePage then skips the
// posted fields. Whether it was refused shows in `outcome`, which holds the message for the
// visitor.
bool TNodFlashDiskApp::ApplyUpload(THTMLBuffer& page, int32_t code, std::string& outcome) {
  if (page.RequestMethod != kHttpPost || (code != kFlashPageFiles && code != kFlashPageConfigAdvanced))
    return false;
  std::string name;
  std::unique_ptr<TBuffer> content = page.ExtractUploadedFile(name, 255);
  // A POST without a file is an ordinary form, so the answer false lets ApplyPostedActions handle
  // it.
  if (content == nullptr) return false;
  // Without the write level the content is dropped and no message is set.
  if (!UserLevelAtLeast(GetWriteLevel())) return true;
  name = StoredUploadName(name);
  // "." and ".." name no file (they would name the folder or its parent in a path).
  if (name == "." || name == "..") name.clear();
  // The advanced configuration page takes only a ZQ7 file whose content passes the check, while
  // the files page takes any kind. Both tests come before the disk is touched, so a damaged upload
  // cannot replace a stored file of the same name.
  if (code == kFlashPageConfigAdvanced) {
    if (Extension(name) != "ZQ7") {
      outcome = GetText(kFdTextNotConfig);
      return true;
    }
    if (!CheckZQ7Buffer(content.get(), 1)) {
      outcome = GetText(kFdTextDataError) + name + GetText(kFdTextChecksumAbort);
      return true;
    }
  }
  // The room is checked before FindFile and Write, so an upload that does not fit leaves the disk
  // as it was.
  if (!name.empty() && !FlashAdmitsFile(this, name, content->Size())) {
    outcome = GetText(kFdTextNoRoom);
    return true;
  }
  // An empty name, which "." and ".." have become by now, gives no file and ends in the same
  // message as a failed write.
  TNodFlashFile* file = name.empty() ? nullptr : FindFile(name, true);
  if (file == nullptr || !file->Write(*content)) outcome = GetText(kFdTextBadFileName);
  return true;
}

// Handles the posted fields in the order they arrive. `code` is also an output: it becomes the
// restart view after that button, or -1 after cancel, which makes WritePage draw the parent's
// page.
void TNodFlashDiskApp::ApplyPostedActions(THTMLBuffer& page, int32_t& code) {
  if (!page.BeginPostedActions()) return;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  std::string value;
  int posted = 0;
  while (page.NextPostedAction(value, posted)) {
    if (posted == kActionField && page.PostedPageCode == kFlashFieldFilter) {
      // The filter belongs to the disk node, so it holds for every visitor and also steers a
      // running mass delete. The clamp keeps it a valid index of the kinds: 99 becomes 10.
      filter_ = static_cast<uint8_t>(std::clamp(StrToInt(value), 0, kFlashFilterCount - 1));
    } else if (posted == kActionField && page.PostedPageCode == kFlashFieldInfo && page.PostedIndex == 1) {
      // The label is only kept in the session here. The comment's branch writes both into the
      // file, so the label field has to come before the comment in the form, as WriteInfoPanel
      // places them.
      page.SetSessionVar(kVarLabel, CutText(value, kLabelMax));
    } else if (posted == kActionField && page.PostedPageCode == kFlashFieldInfo && page.PostedIndex == 2 &&
               can_write) {
      // The comment and label go into the selected file's container header, and the file is written back.
      const std::string selected = page.GetSessionVarStr(kVarSelected, "");
      TNodFlashFile* file = FindFile(selected, false);
      TBuffer content;
      std::unique_ptr<TZQ7> z;
      // Each step needs the one before it: the file is read, its container recognised, then
      // opened. The first failure skips the header changes and the write.
      bool ok =
          file != nullptr && file->ReadInto(0, &content) && (z = CreateZQ7(&content)) != nullptr && z->Open();
      const std::string comment = CutText(value, kCommentMax);
      if (ok) {
        z->SetHeaderText(kZQ7TextLabel, page.GetSessionVarStr(kVarLabel, ""), false);
        z->SetHeaderText(kZQ7TextComment, comment, false);
        // The container is sealed after both texts are set and before it is written back; if
        // sealing fails, the stored file stays untouched.
        ok = z->Seal() && WriteFile(selected, *z);
      }
      if (ok) {
        page.SetSessionVar(kVarComment, comment);
      } else {
        // After a failure the typed texts are dropped from the session, so the page does not show
        // them as if they were stored.
        page.DeleteSessionVar(kVarLabel);
        page.DeleteSessionVar(kVarComment);
      }
    } else if (posted == kFlashButtonRestart && can_write && Hard() != nullptr &&
               (code == kFlashPageConfig || code == kFlashPageConfigAdvanced)) {
      // The chosen file is recorded in the settings for the next start. The program goes on with
      // its present configuration until RestartWhenWritten finds everything written.
      Hard()->ConfigWriteStr("SYSTEM", "FILE_ZQ7", page.GetSessionVarStr(kVarSelected, ""));
      Hard()->ConfigSave();
      // The restart comes once the disk has written the settings (the disk's cycle starts it); the
      // restart view only shows it.
      restart_pending_ = true;
      code = kFlashPageRestart;
    } else if (posted == kFlashButtonCancel) {
      code = -1;
    }
  }
}

void TNodFlashDiskApp::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  int32_t code = p->PageCode == kPageDefault ? kFlashPageFiles : p->PageCode;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());

  // A download of a file's content. A file being written has no content to give yet: the files page
  // (which says the memory is being accessed and refreshes) is answered instead of an empty download.
  TNodFlashFile* download = can_write ? ParamFile(*p, *this, "EXP") : nullptr;
  if (TBuffer* content = download != nullptr ? GetAsBuffer(*download) : nullptr) {
    // The node name is split at its first "~" into name and extension: "setup~zq7" is offered as
    // "setup" with the extension "zq7". Without a "~" the whole name is used and the extension is
    // empty.
    std::string node_name = download->GetName();
    size_t tilde = node_name.find('~');
    p->Clear(true);
    p->Append(content->Data(), content->Size());
    p->SetDownload(
        1, node_name.substr(0, tilde), false,
        tilde == std::string::npos ? std::string_view() : std::string_view(node_name).substr(tilde + 1));
    return;
  }
  p->RemoveParam("EXP");
  // The upload forms shown in the frames of codes 1 and 3.
  if (code == kFlashPageFileUpload || code == kFlashPageConfigUpload) {
    p->Clear(true);
    // The frame only shows the form and applies no action. The form posts to the page around it,
    // whose code is one of the two that ApplyUpload accepts.
    p->WriteUploadForm(0, this, code == kFlashPageFileUpload ? kFlashPageFiles : kFlashPageConfigAdvanced,
                       kFlashButtonUpload, 0, 0, 0, true, 0, "");
    p->EndPage();
    return;
  }
  std::string outcome;
  bool uploaded = ApplyUpload(*p, code, outcome);
  ApplyQueryActions(*p, code);
  // An upload has already used up the body of the request, so there are no posted fields to apply.
  if (!uploaded) ApplyPostedActions(*p, code);
  if (code < 0) {
    p->RenderNodePage(Parent(), 0);
    return;
  }
  // Runs before the grid is built, so the file just freed is missing from this page already. The
  // mass delete advances only when the files page is asked for, which the short refresh below
  // keeps up.
  if (delete_all_ && code == kFlashPageFiles) DeleteOneOfAll();

  p->Clear(false);
  p->PageCode = code;
  if (code == kFlashPageRestart) {
    WriteRestartView(*p);
    return;
  }
  if (uploaded && outcome.empty()) p->RefreshPeriod = 3;
  if (!IsIdle()) p->RefreshPeriod = 3;
  // Set last, so that the short period of a mass delete wins over the 3 set for a busy disk or a
  // new upload.
  if (delete_all_) p->RefreshPeriod = 1;
  // The advanced view's label and comment are posted with validate (Enter in a field presses it).
  const bool edits = code == kFlashPageConfigAdvanced && UserLevelAtLeast(GetWriteLevel());
  p->BeginHeaderForm(GetText(kFdTextDiskManagement), kPicDisk, this, code,
                     edits ? HeaderButtons({kActionEnable}) : 0, true);
  WriteTabs(*p, code);
  if (code == kFlashPageFiles)
    WriteFilesView(*p);
  else
    WriteConfigView(*p, code, outcome);
  // On the files page the upload's message gets a section of its own; on the advanced page
  // WriteConfigView shows it under the upload frame.
  if (!outcome.empty() && code == kFlashPageFiles) {
    p->BeginTitledSection(kFdTextFiles, kPicWarning);
    p->Write("<tr><td class=\"WError\">");
    p->WriteEscaped(outcome);
    p->Write("</td></tr>");
    p->EndTitledSection();
  }
}

void TNodFlashDiskApp::WriteTabs(THTMLBuffer& p, int32_t code) {
  p.BeginTabBar();
  p.WriteTabById(kFdTextParametering, this, kFlashPageConfig, "", 0);
  p.WriteTabById(kFdTextAdvanced, this, kFlashPageConfigAdvanced, "", 0);
  if (TNod* settings = FlashSettingsPageHook()) p.WriteTabById(kFdTextConfigIni, settings, 0, "", 0);
  p.WriteTabById(kFdTextFiles, this, kFlashPageFiles, "", 0);
  (void)code;
  p.EndTabBar();
}

void TNodFlashDiskApp::WriteFilesView(THTMLBuffer& p) {
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  auto* grid = new THTMLGridFlashFile(this, filter_, can_write);  // owned by the page
  grid->FitHeight = false;  // the filter and the upload frame follow the grid
  // The count is taken after Prepare; when the filter admits no file, a plain text replaces the
  // empty grid.
  grid->Prepare();
  if (grid->ItemCount() == 0) {
    p.Write("<table><tr><td><i>");
    p.WriteEscaped(GetText(kFdTextNoFile));
    p.Write("</i></td></tr></table>");
  } else {
    grid->Render();
  }
  // While a mass delete runs the filter cannot be chosen here, because DeleteOneOfAll reads it on
  // each pass and a change would alter which files go.
  if (!delete_all_) {
    p.Write("<table><tr><td>");
    p.WriteEscaped(GetText(kFdTextFileTypes));
    p.Write("</td><td>");
    p.BeginSelect(1, 0, MakeControlName(kFlashFieldFilter, 0), true, "", false);
    for (int f = 0; f < kFlashFilterCount; ++f)
      p.AddOption(std::to_string(f), FlashFilterName(f), f == filter_, "");
    p.EndSelect();
    p.Write("</td></tr></table>");
  }
  p.BeginTitledSection(kFdTextFiles, 0);
  if (!IsIdle()) {
    p.Write("<tr><td><b>");
    p.WriteEscaped(GetText(kFdTextMemoryAccess));
    p.Write("</b></td></tr>");
  }
  if (can_write) p.WriteIFrameRow(this, kFlashPageFileUpload, 0, "", 600);
  p.EndTitledSection();
}

void TNodFlashDiskApp::WriteConfigList(THTMLBuffer& p, int32_t code) {
  const bool advanced = code == kFlashPageConfigAdvanced;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  const std::string current = CurrentAppFileName();
  // Until the visitor has chosen a file, the current setting counts as the selected one.
  const std::string selected = p.GetSessionVarStr(kVarSelected, current);
  p.Write("<table class=\"WGrid\" cellspacing=\"0\" cellpadding=\"3\">");
  int rows = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* file = dynamic_cast<TNodFlashFile*>(c);
    if (file == nullptr || file->PendingFree) continue;
    const std::string name = file->GetFileName();
    const std::string ext = Extension(name);
    // Backups are listed in the advanced view only; both views list the ZQ7 files.
    if (ext != "ZQ7" && !(advanced && ext == "BAK")) continue;
    ++rows;
    const bool is_current = SameText(name, current), is_selected = SameText(name, selected);
    p.Write("<tr><td>");
    if (file->FileState() == kFileOk) {
      // A file that is both current and selected is called the current setting, so the text for
      // the next start appears only where the choice differs.
      if (is_current || is_selected)
        p.WriteSpanTextById(is_current ? kFdTextCurrentSetting : kFdTextNextStart, false, true);
      p.Write("</td>");
      // Only a file in good state can be chosen; any other gets a warning picture and an empty
      // cell in this place.
      p.WriteToolIconCell(this, code, "SET=" + file->GetName() + "&", kPicFile, GetText(kFdTextNextStart));
    } else {
      p.WriteLibImage(kPicWarning, "");
      p.Write("</td><td></td>");
    }
    p.Write(is_current || is_selected ? "<td class=\"WPal11\" style=\"font-weight:bold\">" : "<td>");
    p.WriteEscaped(name);
    p.Write("</td><td align=\"right\">");
    p.WriteEscaped(SizeKbText(file->ContentSize()));
    p.Write("</td><td>");
    p.WriteEscaped(FormatSecs(static_cast<int32_t>(file->Date()), 1));
    p.Write("</td>");
    if (advanced && can_write) {
      p.WriteToolIconCell(this, code, "EXP=" + file->GetName() + "&", kPicExport, GetText(kFdTextExport));
      if (!is_current)
        p.WriteToolConfirmCell(
            kPicKill, PostUrlScript(p.NodeUrlWithParams(this, code, "KillFile=" + file->GetName() + "&")),
            GetText(kFdTextKillConfirm), GetText(kFdTextDelete));
    }
    p.Write("</tr>");
  }
  if (rows == 0) {
    p.Write("<tr><td><i>");
    p.WriteEscaped(GetText(kFdTextNoConfig));
    p.Write("</i></td></tr>");
  }
  p.Write("<tr><td colspan=\"6\">");
  p.WriteEscaped(GetText(kFdTextBytesAvailable) + ":" + SizeKbText(static_cast<int64_t>(FreeBytes())));
  p.Write("</td></tr></table>");
}

void TNodFlashDiskApp::WriteInfoPanel(THTMLBuffer& p, int32_t code) {
  const bool advanced = code == kFlashPageConfigAdvanced;
  const bool editable = advanced && UserLevelAtLeast(GetWriteLevel());
  const std::string selected = p.GetSessionVarStr(kVarSelected, CurrentAppFileName());
  p.WriteTitleBar(GetText(kFdTextFileInfo) + " " + selected, 0);
  p.EndTitleBar();
  p.Write("<table>");
  // A backup chosen in the advanced view stays selected in the plain one, where its label and
  // comment rows are left out.
  if (advanced || Extension(selected) != "BAK") {
    // The indexes 1 for the label and 2 for the comment are what ApplyPostedActions tells the two
    // fields apart by.
    p.WriteLabelControlInputRow(kFdTextLegend, kFlashFieldInfo, 1, p.GetSessionVarStr(kVarLabel, ""),
                                editable, 40);
    p.BeginLabelRow(GetText(kFdTextComment));
    p.WriteControlTextArea(70, 7, static_cast<int>(kCommentMax), kFlashFieldInfo, 2,
                           p.GetSessionVarStr(kVarComment, ""), editable, "");
    p.EndLabelRow();
  }
  p.Write("<tr><td colspan=\"2\">");
  // The button stands in both configuration views, the two codes for which ApplyPostedActions
  // accepts it.
  if (UserLevelAtLeast(GetWriteLevel()))
    WriteConfirmTextSubmitButton(p, kFlashButtonRestart, GetText(kFdTextRestartWith),
                                 GetText(kFdTextRestartConfirm));
  p.Write("</td></tr></table>");
}

void TNodFlashDiskApp::WriteConfigView(THTMLBuffer& p, int32_t code, const std::string& outcome) {
  WriteConfigList(p, code);
  WriteInfoPanel(p, code);
  // Only the advanced view with the write level gets the upload frame. Upload messages of the
  // configuration pages arise under that same code, so the plain view has none to show.
  if (code != kFlashPageConfigAdvanced || !UserLevelAtLeast(GetWriteLevel())) return;
  p.BeginTitledSection(kFdTextParametering, 0);
  p.WriteIFrameRow(this, kFlashPageConfigUpload, 0, "", 600);
  if (!outcome.empty()) {
    p.Write("<tr><td class=\"WError\">");
    p.WriteEscaped(outcome);
    p.Write("</td></tr>");
  }
  p.EndTitledSection();
}

bool TNodFlashDiskApp::RestartWhenWritten() {
  // Waits until the disk has no job left and the settings are written, since a restart before that
  // could lose the file or the choice just saved.
  if (!restart_pending_ || !IsIdle() || Hard() == nullptr || Hard()->WritePending()) return false;
  // Cleared before the restart is asked for, so the disk's cycle and the restart view, which both
  // call this, start it only once.
  restart_pending_ = false;
  Hard()->RestartIn(2);
  return true;
}

void TNodFlashDiskApp::HandleStage(uint8_t stage) {
  TNodFlashDiskXXX::HandleStage(stage);
  if (stage == kNodStageRun) RestartWhenWritten();
}

void TNodFlashDiskApp::WriteRestartView(THTMLBuffer& p) {
  // A view only: the restart is started by the posted, confirmed button 5, never by asking for this page.
  RestartWhenWritten();
  // Worked out after the attempt above: once that has started the restart, the pending flag is
  // down and the page changes from saving to restarting, with a slower refresh.
  const bool busy = restart_pending_ || !IsIdle() || (Hard() != nullptr && Hard()->WritePending());
  p.RefreshPeriod = busy ? 3 : 20;
  p.BeginHeaderForm(GetText(kFdTextDiskManagement), kPicDisk, this, kFlashPageRestart, 0, true);
  p.Write("<table><tr><td><b>");
  p.WriteEscaped(busy ? GetText(kFdTextSaving) + "..." : GetText(kFdTextRestarting));
  p.Write("</b></td></tr></table>");
}

// ---------------------------------------------------------------------------------------------------------
// The file picker

void WriteFlashFileListPage(TNodFlashDisk* disk, std::string_view caption, int32_t field,
                            const TFlashFilePicker& picker) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || disk == nullptr) return;
  p->BeginLabelRow(caption);
  // A bound node gives the select its path as name, so the choice is posted to that node;
  // otherwise the name comes from the page code and the field number.
  const std::string name =
      picker.Bound != nullptr ? picker.Bound->GetPath() : MakeControlName(p->PageCode, field);
  p->BeginSelect(1, 0, name, false, "", !p->WritePermission);
  p->AddOption("", "---", picker.Current.empty(), "");
  bool exists = false;
  for (TNod* c = disk->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* file = dynamic_cast<TNodFlashFile*>(c);
    if (file == nullptr || file->PendingFree) continue;
    const std::string name = file->GetFileName();
    int kind = FileKindByExt(THard::ExtractFileExt(name));
    // Kinds is a bit mask over the file kinds, and 0 admits every file. With bits 1 and 6 set,
    // which is 66, kinds 1 and 6 are listed. The range test comes first, so the shift stays below
    // 32 bits.
    if (picker.Kinds != 0 && (kind < 1 || kind > 26 || (picker.Kinds & (1u << kind)) == 0)) continue;
    bool current = SameText(name, picker.Current);
    exists = exists || current;
    p->AddOption(name, name, current, "");
  }
  p->EndSelect();
  // The button appears only when the current file was really listed, so a deleted file, or one of
  // a kind not admitted, cannot be started from here.
  if (picker.Enabled && exists) {
    p->Write(" ");
    p->WriteSubmitButton(picker.Action, picker.Running ? picker.RunningCaption : picker.StartCaption);
  }
  p->EndLabelRow();
}

namespace {

// The picker of the pages below the flash disk lists the files of the hardware node's disk.
bool WriteHardDiskFilePicker(THTMLBuffer& page, std::string_view caption, int32_t field,
                             const TFlashFilePicker& picker) {
  TNodHard* hard = GlobalHardNode();
  TNodFlashDisk* disk = hard != nullptr ? hard->FlashDisk() : nullptr;
  // False tells the caller that nothing was written, because there is no hardware node or it has
  // no disk.
  if (disk == nullptr) return false;
  // The list function writes to CurrentPageBuffer, so the given page is made current for the
  // length of this call.
  TCurrentPageScope scope(&page);
  WriteFlashFileListPage(disk, caption, field, picker);
  return true;
}

// The constructor of this static object installs the picker during start-up, before main runs, so
// pages can reach it without depending on this code.
struct TFlashFilePickerInstaller {
  TFlashFilePickerInstaller() { FlashFilePickerHooks.Write.Install(&WriteHardDiskFilePicker); }
} FlashFilePickerInstaller;

}  // namespace

// ---- a file served under its path

void TNodFlashFile::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  constexpr uint16_t kStatusUnavailable = 503;  // a write of the file is still pending
  TBuffer* content = ResetScratchBuffer() ? ScratchBuffer() : nullptr;
  // A missing scratch buffer and a failed read are treated alike: the answer has an empty body,
  // content kind 0 and status 503.
  const bool read = content != nullptr && ReadInto(0, content);
  page->BeginRawAnswer();
  if (read) page->Append(content->Data(), content->Size());
  page->ContentKind = read ? WebFileContentKind(file_name_, content) : 0;
  page->CharsetKind = 0;
  page->EndRawAnswer();
  if (!read) page->StatusOverride = kStatusUnavailable;
  // The file's date is kept in local time while the stamp is in UTC. A date of 0 means unknown and
  // gives no stamp, as does a failed read.
  page->LastModifiedStamp = read && date_ != 0 ? LocalToUtc(static_cast<int32_t>(date_)) : 0;
}
