// The file steps of the administration executor: the target of a download, the package and configuration
// checks, the start files moved aside or switched, the downloaded data stored (a file that exists is
// written under a temporary name first and takes its place only once written whole), the file to send, and
// the clean-up of the flash disk.
#include <algorithm>
#include <vector>

#include "host/log.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/zod.h"
#include "kernel/zq7.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "nodes/web_files.h"
#include "services/remote_admin/admin_companion.h"
#include "services/remote_admin/admin_resource.h"

namespace {

// Values of step_, the executor's current step. Other steps are written below as bare numbers (22,
// 26, 28, 33, 35), so a renumbering must cover both forms.
enum : uint8_t { kAdminFileStepWrite = 16, kAdminFileStepIdle = 34 };

// The flash disk: the hardware node's child that keeps its files itself.
TNod* AdminFlashDisk() {
  // Takes the first child that implements the file store interface; null without a hardware node
  // or such a child.
  TNodHard* hard = GlobalHardNode();
  if (hard == nullptr) return nullptr;
  for (TNod* child = hard->FirstChild(); child != nullptr; child = child->NextSibling())
    if (dynamic_cast<TWebFileStore*>(child) != nullptr) return child;
  return nullptr;
}

// Returns copies of the names, so CleanFlash can delete files without walking a child list that
// changes under it. Folders are left out.
std::vector<std::string> AdminFlashFileNames(TNod& disk) {
  std::vector<std::string> names;
  for (TNod* child = disk.FirstChild(); child != nullptr; child = child->NextSibling()) {
    TWebFile* file = AsWebFile(child);
    if (file != nullptr && !file->IsWebFolder()) names.push_back(file->GetFileName());
  }
  return names;
}

// A leading ':' marks a path in the node tree; other names mean a file on the flash disk.
bool IsAdminNodeName(std::string_view name) {
  return !name.empty() && name[0] == ':';
}

}  // namespace

void TNodRessAdmin::DeriveFileLabel() {
  DeriveAdminLabel(running_.Source, running_.Destination, label_);
}

// Fills in and checks the destination before anything is stored. False means Fail has already
// reported the reason, so the caller just stops. An empty extension accepts any file type.
bool TNodRessAdmin::PrepareTarget(std::string_view extension) {
  DeriveFileLabel();
  // Only the label is completed: label "plant" with extension "q9par" becomes "plant.q9par" and
  // serves as destination when none was given. A given destination without the extension is
  // refused below.
  if (!extension.empty() && AdminFileExt(label_).empty()) label_ += "." + std::string(extension);
  if (running_.Destination.empty()) running_.Destination = label_;
  const std::string& dest = running_.Destination;
  // A plain target is a flat name of the flash disk; a node target stays inside the tree.
  if (!IsAdminNodeName(dest) && !IsAdminFlatName(dest)) {
    Fail(kAdminReportUnknownPath, " " + dest);
    return false;
  }
  if (!extension.empty() && !SameText(AdminFileExt(dest), extension)) {
    Fail(kAdminReportIncompatible, ": " + dest);
    return false;
  }
  THard* hard = Hard();
  if (hard == nullptr) {
    Fail(kAdminReportMemory);
    return false;
  }
  // The settings file only by the command that loads it; the start files only by the loads of software and
  // configurations.
  const bool settings = SameText(dest, kAdminSettingsFile);
  // The comparison refuses both mismatches: the settings file named by another command, and
  // another file named by the settings command.
  if (settings != (running_.Number == kAdminLoadSettings) ||
      (running_.Number == kAdminLoadFile &&
       (SameText(dest, SettingOf(kAdminAppStart, "")) || SameText(dest, SettingOf(kAdminFileZQ7, ""))))) {
    Fail(kAdminReportIncompatible, ": " + dest);
    return false;
  }
  // A size of 0 means none was announced, so the test is left out here; InstallPackage checks
  // again with the bytes really received.
  if (running_.Size != 0 && hard->DiskFree() <= running_.Size + kAdminFlashMargin) {
    Fail(kAdminReportNoSpace, " (" + SizeKbText(static_cast<int64_t>(hard->DiskFree())) + ")");
    return false;
  }
  return true;
}

// Checks the downloaded data, then clears the way for it under the destination name. The key tells
// which start setting is concerned, software or configuration. All checks come before the first
// rename, so a bad package leaves the disk and the settings untouched.
void TNodRessAdmin::InstallPackage(const char* key) {
  TNodPTC_Admin* ptc = GetAdminPTC();
  THard* hard = Hard();
  if (ptc == nullptr || !ptc->HasData() || hard == nullptr) return Fail(kAdminReportMemory);
  const TBuffer& data = ptc->Data();
  if (hard->DiskFree() <= data.Size() + kAdminFlashMargin)
    return Fail(kAdminReportNoSpace, " (" + SizeKbText(static_cast<int64_t>(hard->DiskFree())) + ")");
  const bool software = std::string_view(key) == kAdminAppStart;
  bool valid = false;
  if (software) {
    if (!AdminPackageAccepted(AdminPackageName(data))) return Fail(kAdminReportIncompatible);
    valid = AdminPackageValid(data);
    running_.Destination = FitPackageDestination(running_.Destination);
  } else {
    // The check takes a pointer it may write through, so it gets a copy and the received data
    // stays as it came.
    TBuffer copy;
    valid = copy.Append(data.Data(), data.Size()) && CheckZQ7Buffer(&copy, 1);
  }
  if (!valid) return Fail(kAdminReportChecksum);
  // Read only now, because FitPackageDestination may have changed the name above.
  const std::string dest = running_.Destination;
  if (!hard->FileExists(dest, false)) return NextStep();
  if (SameText(SettingOf(key, ""), dest) && !AdminOptionIs(running_.Option, "Restart")) {
    // The running start file is not overwritten while in use: it takes its backup name.
    const std::string backup = BackupFileName(dest);
    // Frees the backup name for the rename.
    if (hard->FileExists(backup, false) && hard->DeleteFile(backup)) hard->NotifyFileDeleted(backup);
    if (!hard->RenameFile(dest, backup)) return Fail(kAdminReportFileAccess, ": " + dest);
    // Written only after the rename succeeded, so the setting keeps naming the file in use and a
    // start before the new one is applied still finds it.
    hard->ConfigWriteStr(kAdminSection, key, backup);
    hard->ConfigSave();
    if (!software) {
      if (TNodHard* node = GlobalHardNode()) {
        // The hardware node holds the configuration's file name too and must follow the rename;
        // the old name is read first for the notification.
        const std::string old = node->AppFileName();
        node->SetAppFileName(backup);
        hard->NotifyAppFileReplaced(old, backup);
      }
    }
    // last_stored_ is the file WaitStoredFile looks for: the backup after a rename, otherwise the
    // untouched destination.
    last_stored_ = backup;
  } else {
    last_stored_ = dest;
  }
  step_ = 35;
}

void TNodRessAdmin::ApplyStartFile(const char* key) {
  THard* hard = Hard();
  if (hard == nullptr) return Fail(kAdminReportMemory);
  // Without "Restart" the start setting stays as it is.
  if (!AdminOptionIs(running_.Option, "Restart")) return NextStep();
  // With "Restart" a new configuration is not overwritten by a save of the running one.
  if (std::string_view(key) == kAdminAppStart)
    list_ = {22, 23, 38};
  else
    list_ = {23, 38};
  index_ = 1;
  // Compared after the new step list is set, so the restart plan holds even when the setting
  // already names this file and nothing has to be saved.
  if (SameText(SettingOf(key, ""), running_.Destination)) return NextStep();
  hard->ConfigWriteStr(kAdminSection, key, running_.Destination);
  hard->ConfigSave();
  last_stored_ = kAdminSettingsFile;
  step_ = 35;
}

void TNodRessAdmin::FindDestinationNode() {
  DeriveFileLabel();
  // Only proves that the node exists. ImportPartial looks it up again instead of keeping the
  // pointer, so a node removed in between is reported, not followed.
  if (!running_.Destination.empty() && FindByPath(this, running_.Destination) != nullptr) return NextStep();
  Fail(kAdminReportUnknownPath, " " + running_.Destination);
}

void TNodRessAdmin::ImportPartial() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr || !ptc->HasData() || Hard() == nullptr) return Fail(kAdminReportMemory);
  TNod* node = FindByPath(this, running_.Destination);
  if (node == nullptr) return Fail(kAdminReportUnknownPath, " " + running_.Destination);
  TZOD stream;
  if (!stream.Append(ptc->Data().Data(), ptc->Data().Size())) return Fail(kAdminReportMemory);
  // Appending moves the stream's position, and the import has to read from the start.
  stream.Seek(0);
  if (ImportChildFromStream(node, &stream, "", 0, true) == nullptr) return Fail(kAdminReportIncompatible);
  ReportStep(kAdminReportPartialAdded, " (" + running_.Destination + ")");
  NextStep();
}

// Stores a file that is neither a package nor settings. A plain name is passed on to the write
// step; for a node path the destination is the folder and label_ the file in it, so ":docs" with
// "a.txt" is reported as ":docs.a.txt".
void TNodRessAdmin::StoreOtherFile() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr || !ptc->HasData() || Hard() == nullptr) return Fail(kAdminReportMemory);
  if (!IsAdminNodeName(running_.Destination)) {
    step_ = kAdminFileStepWrite;
    return;
  }
  TNod* folder = FindByPath(this, running_.Destination);
  if (folder == nullptr) return Fail(kAdminReportUnknownPath, " " + running_.Destination);
  if (!IsAdminFlatName(label_)) return Fail(kAdminReportUnknownPath, " " + label_);
  // Looks before creating, so a second download replaces the content of the same node instead of
  // adding a twin.
  TNod* child = WebFileHooks.Find(*folder, label_);
  if (child == nullptr) child = WebFileHooks.CreateFile(*folder, label_);
  TBuffer data;
  if (child == nullptr || !data.Append(ptc->Data().Data(), ptc->Data().Size()) || !SetAsBuffer(*child, &data))
    return Fail(kAdminReportMemory);
  // Only a missing file name is filled in; an existing one is kept.
  if (TWebFile* file = AsWebFile(child); file != nullptr && file->GetFileName().empty())
    file->SetFileName(label_);
  ReportStep(kAdminReportFileAdded, " (" + running_.Destination + "." + label_ + ")");
  // No flash file name was noted in last_stored_, so this path does not go through step 35.
  step_ = 22;
}

void TNodRessAdmin::WritePlainFile() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  THard* hard = Hard();
  if (ptc == nullptr || !ptc->HasData() || hard == nullptr) return Fail(kAdminReportMemory);
  const std::string dest = running_.Destination;
  if (!IsAdminFlatName(dest)) return Fail(kAdminReportUnknownPath, " " + dest);
  // An existing file (a start file among them) keeps its content until the new one is written whole.
  const bool replace = hard->FileExists(dest, false);
  const std::string target = replace ? AdminTemporaryName(dest) : dest;
  // Removes what an earlier unfinished attempt may have left under the temporary name.
  if (replace && hard->FileExists(target, false)) hard->DeleteFile(target);
  if (!hard->WriteFile(target, ptc->Data())) return Fail(kAdminReportFlashWrite);
  ReportStep(kAdminReportStored, " (" + dest + ")");
  // An empty swap_from_ tells WaitStoredFile that the file already has its final name and needs no
  // exchange.
  swap_from_ = replace ? target : std::string();
  last_stored_ = target;
  step_ = 35;
}

// Called pass after pass; returning with step_ unchanged means "look again next time". After an
// exchange it also stays for one more pass, so the writes caused by the renames are waited for
// before it goes idle.
void TNodRessAdmin::WaitStoredFile() {
  THard* hard = Hard();
  if (hard == nullptr) return Fail(kAdminReportMemory);
  if (!hard->FileExists(last_stored_, false)) return Fail(kAdminReportUnknownFile, ": " + last_stored_);
  // abort_ ends the waiting, and the method goes on at once.
  if (hard->WritePending() && !abort_) return;
  if (swap_from_.empty()) {
    step_ = kAdminFileStepIdle;
    return;
  }
  // The new file is whole: it takes the old one's name (the old one goes only once it has). Both renames
  // are made in this one pass, so the flash image, saved between passes, holds either file under the name.
  const std::string dest = running_.Destination;
  ShellLog("remote administration: " + dest + " is replaced by " + swap_from_);
  // The added "_" asks for a different temporary name than the one the new data was written under.
  const std::string old = AdminTemporaryName(dest + "_");
  if (hard->FileExists(old, false)) hard->DeleteFile(old);
  if (!hard->RenameFile(dest, old)) return Fail(kAdminReportFileAccess, ": " + dest);
  if (!hard->RenameFile(swap_from_, dest)) {
    // Puts the old file back, so the name is not left without a file when the second rename fails.
    hard->RenameFile(old, dest);
    return Fail(kAdminReportFileAccess, ": " + dest);
  }
  if (hard->DeleteFile(old)) hard->NotifyFileDeleted(old);
  swap_from_.clear();
  last_stored_ = dest;
}

void TNodRessAdmin::CheckSendSource() {
  THard* hard = Hard();
  if (hard == nullptr) return Fail(kAdminReportMemory);
  if (!IsAdminFlatName(running_.Source) || !hard->FileExists(running_.Source, false))
    return Fail(kAdminReportUnknownFile, ": " + running_.Source);
  // The file keeps its own name at the data center unless another was given.
  if (running_.Destination.empty()) running_.Destination = running_.Source;
  NextStep();
}

// Splits a path into the deepest existing node and the rest as file name, by testing ever longer
// prefixes. For ":a.b.x.txt", if ":a.b" exists and ":a.b.x" does not, the folder is ":a.b" and the
// file "x.txt". If every prefix is a node, the file comes back empty.
bool TNodRessAdmin::ResolveNodeFile(const std::string& path, TNod*& folder, std::string& file) {
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t dot = path.find('.', from);
    fields.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  std::string joined;
  TNod* previous = nullptr;
  for (size_t i = 0; i < fields.size(); ++i) {
    joined += (i == 0 ? "" : ".") + fields[i];
    TNod* node = FindByPath(this, joined);
    if (node != nullptr) {
      previous = node;
      continue;
    }
    if (i == 0) {
      // Not even the first part is a node, so the file is taken to lie under the root. ":x.txt"
      // splits into two parts and is accepted; ":x.y.txt" gives three and is refused as an unknown
      // path.
      folder = Root();
      file = path.substr(std::min(path.size(), path.find(':') + 1));
      return fields.size() <= 2;
    }
    folder = previous;
    file.clear();
    for (size_t k = i; k < fields.size(); ++k) file += (k == i ? "" : ".") + fields[k];
    return true;
  }
  folder = previous;
  file.clear();
  return true;
}

void TNodRessAdmin::ChooseSendSource() {
  if (!IsAdminNodeName(running_.Source)) {
    step_ = 26;
    return;
  }
  TNod* folder = nullptr;
  std::string file;
  if (!ResolveNodeFile(running_.Source, folder, file) || folder == nullptr)
    return Fail(kAdminReportUnknownPath, ": " + running_.Source);
  // An empty name means the path leads to a node, not to a file in it, and that cannot be sent.
  TNod* child = file.empty() ? nullptr : WebFileHooks.Find(*folder, file);
  if (child == nullptr) return Fail(kAdminReportUnknownFile, ": " + running_.Source);
  node_file_ = child;
  if (running_.Destination.empty()) running_.Destination = file;
  // The plain branch above sets only step_; this one has to move index_ on as well.
  ++index_;
  step_ = 28;
}

// Handles one file per call, so a long clean-up is spread over many passes. The first call stores
// the pattern and a snapshot of the names in members; later calls only move the cursor on.
void TNodRessAdmin::CleanFlash(bool first) {
  THard* hard = Hard();
  TNod* disk = AdminFlashDisk();
  if (hard == nullptr || disk == nullptr) return Fail(kAdminReportMemory);
  if (first) {
    clean_ = MakeCleanPattern(running_.Source);
    clean_files_ = AdminFlashFileNames(*disk);
    clean_cursor_ = 0;
  }
  if (clean_cursor_ >= clean_files_.size()) {
    step_ = kAdminFileStepIdle;
    return;
  }
  const std::string name = clean_files_[clean_cursor_++];
  // The start files, the settings file and the file the running configuration is saved to stay.
  TNodHard* node = GlobalHardNode();
  // The name held by the hardware node is compared beside the setting, because ApplyStartFile
  // changes the setting while the old configuration is still running.
  const bool kept = SameText(name, SettingOf(kAdminAppStart, "")) ||
                    SameText(name, SettingOf(kAdminFileZQ7, "")) || SameText(name, kAdminSettingsFile) ||
                    (node != nullptr && SameText(name, node->AppFileName()));
  const bool match = CleanPatternMatches(clean_, name);
  if (match && !kept) {
    ReportStep(kAdminReportDeleting, " " + name);
    if (hard->DeleteFile(name)) hard->NotifyFileDeleted(name);
  }
  // An exact pattern is finished at its first match, even when that file is kept; other patterns
  // go on with step 33 until the list is used up.
  step_ = clean_.Mode == kCleanExact && match ? kAdminFileStepIdle : 33;
}
