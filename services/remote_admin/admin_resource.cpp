/*
 * Executes numbered administration commands as a state machine that Process advances at most once
 * per clock second. Requests from the Start pin and the page wait in pending_, while GetPTCPeriod
 * puts a companion command straight into running_ and sets the start step. StartCommand then loads
 * the command's step list, RunStep carries out the step held in step_, and NextStep picks the
 * following one from the list. Transfer steps start work in the companion and poll it on later
 * passes. Success, failure and abort all end in Finish, which clears the shared state so that the
 * next command can start.
 */
#include "services/remote_admin/admin_resource.h"

#include <algorithm>

#include "functions/formula/function_hooks.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/commands/exchange.h"
#include "resources/pins.h"
#include "services/remote_admin/admin_companion.h"

ORVO_NOD_CLASS_DEFINE(TNodRessAdmin, TNodRess, NodInfo(kKindBoolean, 169, kIconRess, kTextAdminClass));

namespace {

// Steps of the executor.
enum : uint8_t {
  // Steps without a name here appear as plain numbers in the cases of RunStep, so a new step must
  // avoid both sets.
  kAdminStepIdle = 0,
  kAdminStepStart = 1,
  kAdminStepDownload = 10,
  kAdminStepFollowDownload = 11,
  kAdminStepWritePlain = 16,
  kAdminStepSave = 22,
  kAdminStepFollowUpload = 30,
  kAdminStepFlashIdle = 34,
  kAdminStepStoredFile = 35,
  kAdminStepAppFile = 36,
  kAdminStepSuccess = 38,
  kAdminStepFinish = 39,
  kAdminStepAbort = 40,
  kAdminStepNotSupported = 41,
  kAdminStepFinished = 42,
};
// Where StartSend takes its content from; origin_ keeps the choice so that a failed upload can
// return to the step that built it.
enum : uint8_t { kAdminOriginFile = 0, kAdminOriginPartial = 1, kAdminOriginNode = 2 };
// The machine-settings operation that loads the system settings into the running system.
constexpr int16_t kAdminApplySettings = 1;
// Two repeats are allowed: ++retries_ gives 1 and 2 for them, and the third counted failure, 3 >
// 2, ends the command.
constexpr uint8_t kAdminRetries = 2;

}  // namespace

// ---- node

void TNodRessAdmin::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) SetKindOptions(kNoWitness | kNoDelays | kNoDebounce);
  TNodRess::HandleStage(stage);
  if (stage == kNodStageStart) {
    auto* root = dynamic_cast<TNodRoot*>(Root());
    // Only noted here; the first pass of Process posts the journal event.
    if (root != nullptr && root->CurrentContainer != nullptr) start_event_ = true;
    return;
  }
  if (stage != kNodStageCreate) return;
  GetOrCreateIOPin(*this, kAdminCmdScript, ClassTNodPropIOInInteger, 6, true, false, "CmdScript");
  GetOrCreateIOPin(*this, kAdminURLSrc, ClassTNodPropIOInString, 8, true, false, "URLSrc");
  GetOrCreateIOPin(*this, kAdminURLDest, ClassTNodPropIOInString, 10, true, false, "URLDest");
  GetOrCreateIOPin(*this, kAdminOption, ClassTNodPropIOInString, 12, true, false, "Option");
  GetOrCreateIOPin(*this, kAdminCmdTrack, ClassTNodPropIOInInteger, 14, true, false, "CmdTrack");
  GetOrCreateIOPin(*this, kAdminStart, ClassTNodPropIOInBoolean, 16, true, false, "Start");
  GetOrCreateIOPin(*this, kAdminAbort, ClassTNodPropIOInBoolean, 18, true, false, "Abort");
  GetOrCreateIOPin(*this, kAdminRunID, ClassTNodPropIOOutVirtualInteger, 8, true, false, "RunID");
  GetOrCreateIOPin(*this, kAdminLastCmdScript, ClassTNodPropIOOutVirtualInteger, 10, true, false,
                   "LastCmdScript");
  DeclareProperty(kAdminLastCmdId, ClassTNodPropVirtualLong, kNodDeclared, 0);
  SetChildLong(*this, kAdminCmdScript, 1);
  SetChildLong(*this, kAdminCmdTrack, 1);
  SetPTClass(kPTClassAdmin);
  if (TNod* companion = PTCompanion()) SetAsBoolean(*companion, true);
}

std::string TNodRessAdmin::GetChildName(int32_t id) const {
  switch (id) {
    case kAdminCmdScript:
      return "CmdScript";
    case kAdminURLSrc:
      return "URLSrc";
    case kAdminURLDest:
      return "URLDest";
    case kAdminOption:
      return "Option";
    case kAdminCmdTrack:
      return "CmdTrack";
    case kAdminStart:
      return "Start";
    case kAdminAbort:
      return "Abort";
    case kAdminRunID:
      return "RunID";
    case kAdminLastCmdScript:
      return "LastCmdScript";
    case kAdminLastCmdId:
      return "LastCmdId";
    default:
      return TNodRess::GetChildName(id);
  }
}

// These three children are served from members, not from stored values, so the executor calls
// ChildChanged itself when it alters run_id_ or last_cmd_script_.
bool TNodRessAdmin::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kAdminRunID:
      ValueFromShort(value, run_id_);
      return true;
    case kAdminLastCmdScript:
      ValueFromLong(value, last_cmd_script_);
      return true;
    case kAdminLastCmdId:
      ValueFromLong(value, last_cmd_id_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

// RunID has no case: it mirrors the executor, so a write to it goes to the base class and leaves
// run_id_ alone.
bool TNodRessAdmin::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kAdminLastCmdScript:
      last_cmd_script_ = ValueAsLong(value);
      return true;
    case kAdminLastCmdId:
      last_cmd_id_ = ValueAsLong(value);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

void TNodRessAdmin::NodeChanged(TNod* node) {
  // Only direct children count. Another node that happens to have id 40 gives 0 here and is not
  // taken for Start; a null node gives 0 too, so node is valid after the next check.
  const int32_t id = node != nullptr && node->Parent() == this ? node->Id() : 0;
  if (id != kAdminStart && id != kAdminAbort) return TNodRess::NodeChanged(node);
  if (!GetAsBoolean(*node)) return;
  if (id == kAdminStart) {
    const int32_t number = GetChildLong(*this, kAdminCmdScript);
    // Number 0 marks an empty pending_ slot in RunStep, so it cannot be submitted as a command.
    if (number != 0) {
      TAdminCommand c;
      c.Number = number;
      c.Track = static_cast<uint8_t>(std::clamp(GetChildLong(*this, kAdminCmdTrack), 0, 1));
      c.Source = CutText(GetChildText(*this, kAdminURLSrc), 255);
      c.Destination = CutText(GetChildText(*this, kAdminURLDest), 255);
      c.Option = CutText(GetChildText(*this, kAdminOption), 255);
      Submit(c);
    }
  } else if (step_ != kAdminStepIdle) {
    abort_ = true;
  }
  auto* pin = dynamic_cast<TNodPropIOIn*>(node);
  // An unlinked pin falls back to false, so it acts as a push button and can be set again. A
  // linked pin keeps the value its link gives it. Should the write bring another NodeChanged, the
  // test for true above ends it.
  if (pin == nullptr || !pin->IsLinked()) SetAsBoolean(*node, false);
}

void TNodRessAdmin::Submit(const TAdminCommand& command) {
  // A newer request replaces one that was not taken yet; it waits while a command runs.
  pending_ = command;
}

// ---- companion

TNodPTC_Admin* TNodRessAdmin::GetAdminPTC() const {
  return dynamic_cast<TNodPTC_Admin*>(PTCompanion());
}

void TNodRessAdmin::PTCInit(TNod& companion) {
  if (auto* admin = dynamic_cast<TNodPTC_Admin*>(&companion)) admin->SetDescription("");
}

// Besides giving the period, this is where planned commands enter. The companion is told whether
// RunID is 0, and a command it hands over in the idle step goes directly into running_ with its
// id, without passing through pending_.
int32_t TNodRessAdmin::GetPTCPeriod() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr) return 10;
  int32_t id = 0;
  TAdminCommand c;
  if (ptc->SyncAndTakeCommand(GetPTCQuality(), last_cmd_script_, run_id_ == 0, id, c, last_cmd_id_) &&
      step_ == kAdminStepIdle) {
    running_ = c;
    running_id_ = id;
    step_ = kAdminStepStart;
  }
  return 10;
}

bool TNodRessAdmin::AcceptsPTClass(uint32_t class_id, bool& commandable) {
  commandable = true;
  return class_id == kPTClassAdmin;
}

bool TNodRessAdmin::HasPTCommands() {
  return PTCompanion() != nullptr;
}

void TNodRessAdmin::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextAdminCategory;
  AdjustPictureSize(record);
}

void TNodRessAdmin::AdjustPictureSize(TKindRecord& record) {
  record.GridWidth = 36;
  record.GridHeight = 22;
}

void TNodRessAdmin::GetPopupSize(int32_t& width, int32_t& height) {
  TNodRess::GetPopupSize(width, height);
  width = 835;
}

// ---- reports

void TNodRessAdmin::ReportStep(int index, std::string_view suffix) {
  const int16_t code = AdminReportCode(index);
  // Codes below 200 are journalled even with tracking off, so the start and end of a command stay
  // visible; codes from 200 up need Track.
  if (running_.Track != 0 || code < 200) {
    // The code picks the event kind: 4 (a command starting) is an apparition, 100 (its end) a
    // disappearance, and 201 (a step in between) a pulse.
    const uint8_t kind = code < 100 ? kJrnlApparition : code < 200 ? kJrnlDisappearance : kJrnlPulse;
    PostJournalEventEx(kind, CutText(AdminReportText(index) + std::string(suffix), 255), running_id_, code);
  }
  // RunID follows the code even when nothing was journalled, and ChildChanged is called only on a
  // real change.
  if (code != run_id_) {
    run_id_ = code;
    ChildChanged(kAdminRunID);
  }
}

// Skips the rest of the list and the success report. Finish runs on the next pass, so the failure
// code stays on RunID until then.
void TNodRessAdmin::Fail(int index, std::string_view suffix) {
  ReportStep(index, suffix);
  step_ = kAdminStepFinish;
}

void TNodRessAdmin::LoadScript(int32_t number) {
  list_ = AdminScript(number);
  // The first entry becomes the current step at once, hence index_ starts at 2: it is the 1-based
  // position of the entry that NextStep takes next.
  step_ = list_[0];
  index_ = 2;
  retries_ = 0;
}

void TNodRessAdmin::NextStep() {
  // An abort takes effect here, between steps, so a step that does not look at abort_ itself is
  // completed first.
  if (abort_) {
    step_ = kAdminStepAbort;
    return;
  }
  // With index_ 2 the step becomes list_[1] and index_ moves to 3. A zero entry ends the list and
  // is turned into the success step.
  step_ = index_ >= 1 && index_ <= 10 ? list_[index_ - 1] : uint8_t{kAdminStepSuccess};
  if (step_ == kAdminStepSuccess) return;
  if (step_ == 0) {
    step_ = kAdminStepSuccess;
    return;
  }
  if (++index_ > 10) step_ = kAdminStepSuccess;
}

// Common end of every command. pending_ is left alone, so a request made during the run starts on
// a following pass. abort_ must be cleared here, because starting a command does not do it.
void TNodRessAdmin::Finish() {
  send_.Clear();
  resume_ = progress_ = false;
  if (TNodPTC_Admin* ptc = GetAdminPTC()) ptc->ResetTransfer(false);
  step_ = kAdminStepIdle;
  running_id_ = 0;
  abort_ = false;
  swap_from_.clear();
  node_file_ = nullptr;
  if (run_id_ != 0) {
    run_id_ = 0;
    ChildChanged(kAdminRunID);
  }
  // The data center learns the end of the command at once.
  ExchangeClientRequest(NowUtc());
}

std::string TNodRessAdmin::SettingOf(const char* key, const std::string& fallback) const {
  THard* hard = Hard();
  return hard != nullptr ? hard->ConfigReadStr(kAdminSection, key, fallback) : fallback;
}

// ---- the executor

void TNodRessAdmin::Process() {
  const int32_t second = NowLocal();
  // Compares for difference, not for order, so the executor goes on when the clock is set back.
  // Several calls within one second run a single step.
  if (second == last_second_) return;
  last_second_ = second;
  if (start_event_) {
    start_event_ = false;
    PostJournalEventEx(kJrnlPulse, AdminReportText(kAdminReportStart), 0, AdminReportCode(kAdminReportStart));
  }
  RunStep();
}

void TNodRessAdmin::StartCommand() {
  // The number and id are recorded before the command is checked, so an unknown command leaves its
  // trace too. Commands from the pin or the page carry id 0, as Finish resets running_id_.
  if (running_.Number != last_cmd_script_) {
    last_cmd_script_ = running_.Number;
    ChildChanged(kAdminLastCmdScript);
  }
  last_cmd_id_ = running_id_;
  if (!IsKnownCommand()) {
    ReportStep(kAdminReportNone, GetText(kTextAdminRunning) + ": " + IntToStr(running_.Number));
    step_ = kAdminStepNotSupported;
    return;
  }
  // The command number serves as the report index as well. The first listed step runs on the next
  // pass, not here.
  ReportStep(running_.Number);
  LoadScript(running_.Number);
}

// Runs one case per call. A case that leaves step_ unchanged is waiting and is entered again on
// the next pass; the others set step_ themselves or through NextStep or Fail.
void TNodRessAdmin::RunStep() {
  THard* hard = Hard();
  switch (step_) {
    case kAdminStepIdle:
      if (pending_.Number == 0) return;
      running_ = pending_;
      // Emptied as soon as it is taken, or the same command would start again after Finish.
      pending_ = TAdminCommand{};
      step_ = kAdminStepStart;
      return;
    case kAdminStepStart:
      return StartCommand();
    case 2:
      if (PrepareTarget("Q7APP")) NextStep();
      return;
    case 4:
      if (PrepareTarget("ZQ7")) NextStep();
      return;
    case 6:
      if (running_.Destination.empty()) running_.Destination = kAdminSettingsFile;
      if (PrepareTarget("")) NextStep();
      return;
    case 7:
      if (PrepareTarget("")) NextStep();
      return;
    case 8:
      return FindDestinationNode();
    case 9:
      // A destination starting with ":" names a node. Any other goes on as step 7 on the next
      // pass; index_ is not moved, so the list continues after this entry as if step 7 had stood
      // in it.
      if (!running_.Destination.empty() && running_.Destination[0] == ':') return FindDestinationNode();
      step_ = 7;
      return;
    case kAdminStepDownload:
      return StartDownloadStep();
    case kAdminStepFollowDownload:
      return FollowDownload();
    case 12:
      return InstallPackage(kAdminAppStart);
    case 13:
      return InstallPackage(kAdminFileZQ7);
    case 14:
      return ImportPartial();
    case 15:
      return StoreOtherFile();
    case kAdminStepWritePlain:
      return WritePlainFile();
    case 18:
      if (hard == nullptr) return Fail(kAdminReportMemory);
      // The reload must come before the options are looked at, because Apply works on the settings
      // just read.
      hard->ConfigReload();
      if (AdminOptionIs(running_.Option, "Apply")) {
        step_ = 21;
      } else if (AdminOptionIs(running_.Option, "Restart")) {
        // Replaces the rest of the list. With index_ 1 the run is 22 (save), 36 and 34 (wait for
        // the write), then list_[0] = 23 (restart) and list_[1] = success, so the configuration is
        // on the flash disk before the restart is requested.
        list_ = {23, kAdminStepSuccess};
        index_ = 1;
        step_ = kAdminStepSave;
      } else {
        NextStep();
      }
      return;
    case 19:
      return ApplyStartFile(kAdminAppStart);
    case 20:
      return ApplyStartFile(kAdminFileZQ7);
    case 21:
      // The system settings of the file just reloaded are applied to the running system by the
      // configuration node; without one (or a hardware object) nothing is applied.
      if (hard == nullptr || !FlashFileConfigHook(kAdminApplySettings)) return Fail(kAdminReportMemory);
      ReportStep(kAdminReportPreferences);
      return NextStep();
    case kAdminStepSave:
      return SaveStep();
    case 23:
      if (hard == nullptr) return Fail(kAdminReportMemory);
      ReportStep(kAdminReportRestart);
      hard->RestartIn(15);
      return NextStep();
    case 24:
      running_.Source = kAdminSettingsFile;
      return NextStep();
    case 25:
    case 37: {
      TNodHard* node = GlobalHardNode();
      // The configured name wins, then the application file name of the hardware node; with
      // neither, Source becomes empty.
      running_.Source = SettingOf(kAdminFileZQ7, node != nullptr ? node->AppFileName() : std::string());
      return NextStep();
    }
    case 26:
      return CheckSendSource();
    case 27:
      return ChooseSendSource();
    case 28:
      return StartSend(kAdminOriginNode);
    case 29:
      return StartSend(kAdminOriginFile);
    case kAdminStepFollowUpload:
      return FollowUpload();
    case 31:
      return StartSend(kAdminOriginPartial);
    case 32:
    case 33:
      return CleanFlash(step_ == 32);
    case kAdminStepFlashIdle:
      return WaitFlashIdle();
    case kAdminStepStoredFile:
      return WaitStoredFile();
    case kAdminStepAppFile: {
      if (hard == nullptr) return Fail(kAdminReportMemory);
      // Polls the save begun by SaveStep: wait and busy leave the step as it is, success goes on
      // to the flash wait, and any other status fails the command.
      const uint8_t status = hard->GetFileStatus();
      if (status == kResultOk)
        step_ = kAdminStepFlashIdle;
      else if (status != kResultWait && status != kResultBusy)
        Fail(kAdminReportFlashWrite, " (" + ResultCodeText(status) + ")");
      return;
    }
    case kAdminStepSuccess:
      ReportStep(kAdminReportDone);
      // Finish waits for the next pass, so the closing code can be read on RunID before it returns
      // to 0. The abort and not-supported steps do the same.
      step_ = kAdminStepFinished;
      return;
    case kAdminStepFinish:
    case kAdminStepFinished:
      return Finish();
    case kAdminStepAbort:
      ReportStep(kAdminReportAborted, ": " + AdminCommandName(running_.Number));
      step_ = kAdminStepFinished;
      return;
    case kAdminStepNotSupported:
      // StartCommand sends unknown numbers here, while a known command arrives only from its own
      // steps; the report tells the two apart.
      if (IsKnownCommand())
        ReportStep(kAdminReportNotSupported, ": " + AdminCommandName(running_.Number));
      else
        ReportStep(kAdminReportUnknownCommand, " (" + IntToStr(running_.Number) + ")");
      step_ = kAdminStepFinished;
      return;
    default:
      return;
  }
}

void TNodRessAdmin::SaveStep() {
  THard* hard = Hard();
  if (hard == nullptr) return Fail(kAdminReportMemory);
  const uint8_t status = hard->GetFileStatus();
  // Waits until an earlier file operation is over, since step 36 judges the save by this same
  // status. An abort is not looked at until the save has reached the flash wait.
  if (status == kResultWait || status == kResultBusy) return;
  ReportStep(kAdminReportSaving);
  SaveConfiguration(dynamic_cast<TNodRoot*>(Root()));
  step_ = kAdminStepAppFile;
}

void TNodRessAdmin::WaitFlashIdle() {
  THard* hard = Hard();
  if (hard == nullptr) return Fail(kAdminReportMemory);
  // An abort ends the wait early, and NextStep then selects the abort step.
  if (!hard->WritePending() || abort_) NextStep();
}

// ---- transfers

void TNodRessAdmin::StartDownloadStep() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr) return Fail(kAdminReportNoCompanion);
  // resume_ is false on the first attempt and set by FollowDownload before a repeat. The reset and
  // the start must get the same value, so that both treat the transfer as new or as continued.
  ptc->ResetTransfer(resume_);
  const int r = ptc->StartDownload(running_.Source, resume_);
  // A start that is refused fails the command at once; only transfers that were started are
  // repeated.
  if (r != kExchangeStatusOk) return Fail(kAdminReportProtocol, ": " + ExchangeStatusText(r));
  if (resume_)
    ReportStep(kAdminReportDownloading, " " + GetText(kTextAdminResume) + " (" + label_ + ")");
  else
    ReportStep(kAdminReportDownloading, " (" + label_ + ")");
  step_ = kAdminStepFollowDownload;
}

void TNodRessAdmin::FollowDownload() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr) return Fail(kAdminReportNoCompanion);
  // While the transfer runs, its result is not read and OK stands for "still under way"; the
  // result counts only after it has stopped.
  const uint8_t r =
      ptc->TransferState() == kAdminDownloadRunning ? uint8_t{kExchangeStatusOk} : ptc->TransferResult();
  switch (r) {
    case kExchangeStatusOk:
      progress_ = true;
      if (abort_) NextStep();
      return;
    case kExchangeStatusEnd:
      ReportStep(kAdminReportDownloaded);
      return NextStep();
    case kExchangeStatusTimeOut:
    case kExchangeStatusAbort:
      // An attempt that was seen running on at least one poll is resumed without using up a retry.
      // Only attempts that stop before any such poll are counted, so a long download over a poor
      // link can be interrupted many times.
      if (progress_) {
        progress_ = false;
      } else if (++retries_ > kAdminRetries) {
        return Fail(kAdminReportDownload, " (" + ExchangeStatusText(r) + ")");
      }
      resume_ = true;
      // Goes back to the start step without moving index_, so the list continues at the same entry
      // once the download succeeds.
      step_ = kAdminStepDownload;
      return;
    default:
      return Fail(kAdminReportDownload, " (" + ExchangeStatusText(r) + ")");
  }
}

// Collects the content in send_ from one of three origins, then hands it to the companion;
// FollowUpload polls the result. Origin and step are set only after the start was accepted.
void TNodRessAdmin::StartSend(uint8_t origin) {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr) return Fail(kAdminReportNoCompanion);
  THard* hard = Hard();
  send_.Clear();
  if (origin == kAdminOriginFile) {
    if (hard == nullptr) return Fail(kAdminReportMemory);
    // The name is checked to be flat before the disk is asked, so a source with a folder or drive
    // is reported as an unknown file.
    if (!IsAdminFlatName(running_.Source) || !hard->FileExists(running_.Source, false))
      return Fail(kAdminReportUnknownFile, ": " + running_.Source);
    // Config.ini is read without its secrets (the hardware layer leaves them out of a file read).
    if (!hard->ReadFile(running_.Source, send_)) return Fail(kAdminReportFileAccess, ": " + running_.Source);
  } else if (origin == kAdminOriginNode) {
    TBuffer* content = node_file_ != nullptr ? GetAsBuffer(*node_file_) : nullptr;
    // A missing or empty node content is no error: send_ stays empty and an empty upload is
    // started.
    if (content != nullptr && content->Size() > 0 && !send_.Append(content->Data(), content->Size()))
      return Fail(kAdminReportMemory);
  } else {
    // The partial origin serializes the node that Source names; an empty path is refused instead
    // of being searched for.
    TNod* node = running_.Source.empty() ? nullptr : FindByPath(this, running_.Source);
    if (node == nullptr) return Fail(kAdminReportUnknownFile, ": " + running_.Source);
    TZOD stream;
    if (!SaveToStream(node, &stream, true) || !send_.Append(stream.Data(), stream.Size()))
      return Fail(kAdminReportMemory);
  }
  // Written back into running_, so that a repeat and the final report use the same destination.
  if (running_.Destination.empty()) running_.Destination = running_.Source;
  ptc->ResetTransfer(false);
  const int r = ptc->StartUpload(running_.Destination, send_);
  // The content is not kept for a retry; the send step builds it again from its source.
  send_.Clear();
  if (r != kExchangeStatusOk) return Fail(kAdminReportProtocol, ": " + ExchangeStatusText(r));
  ReportStep(kAdminReportSending, " (" + running_.Source + ")");
  origin_ = origin;
  step_ = kAdminStepFollowUpload;
}

void TNodRessAdmin::FollowUpload() {
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (ptc == nullptr) return Fail(kAdminReportNoCompanion);
  const uint8_t r =
      ptc->TransferState() == kAdminUploadRunning ? uint8_t{kExchangeStatusOk} : ptc->TransferResult();
  switch (r) {
    case kExchangeStatusOk:
      if (abort_) NextStep();
      return;
    case kExchangeStatusEnd:
      ReportStep(kAdminReportSent, " (" + running_.Destination + ")");
      return NextStep();
    // Only this status is repeated. A timeout falls to the default case and fails at once, unlike
    // in FollowDownload.
    case kExchangeStatusAbort:
      if (++retries_ > kAdminRetries) return Fail(kAdminReportSendFailed, " (" + ExchangeStatusText(r) + ")");
      ptc->ResetTransfer(false);
      // Returns to the step matching origin_, which reads the content anew. retries_ is set to 0
      // only by LoadScript, so the limit holds for the whole command and not for each file.
      step_ = origin_ == kAdminOriginFile ? 29 : origin_ == kAdminOriginPartial ? 31 : 28;
      return;
    default:
      return Fail(kAdminReportSendFailed, " (" + ExchangeStatusText(r) + ")");
  }
}
