// The pages of the remote-unit records and of the reflection points: their status tabs (page 10) with the
// command section of a reflection ("Télécommande": the command state and the buttons 38 "Envoyer" and 39
// "Annuler"). Every text from a unit (titles, labels, software names) is written escaped by the rows.
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/flash_file_picker.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/node_class.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "services/data_center/planning_reflection.h"
#include "services/data_center/reflections.h"
#include "services/data_center/remote_units.h"
#include "services/schedules/day_schedules.h"
#include "services/schedules/day_table.h"
#include "services/schedules/schedule.h"

namespace {

enum : uint32_t {
  kTextDcStateRow = 992720,
  kTextDcCommandSection = 992721,
  kTextDcCommandStatus = 992722,
  kTextDcSend = 992723,
  kTextDcCancel = 992724,
  // cmd_state_ is added to this id, so state 2 shows text 992727. The six texts must stay
  // consecutive and in state order; 992731 already belongs to another row.
  kTextDcCommandStateFirst = 992725,  // "Aucune" .. "# Erreur #", states 0..5
  kTextDcValueToSend = 992731,
  kTextDcCurrentValue = 992732,
  kTextDcLastExchange = 992740,
  kTextDcExchanges = 992741,
  kTextDcSoftName = 992742,
  kTextDcSoftVersion = 992743,
  kTextDcSoftDate = 992744,
  kTextDcUrl = 992745,
  kTextDcGmtOffset = 992746,
  kTextDcSummerTime = 992747,
  kTextDcNextCall = 992748,
  kTextDcLastStart = 992749,
  kTextDcNo = 992750,
  kTextDcYes = 992751,
  kTextDcParameters = 992760,
  kTextDcZid = 992761,
  kTextDcWDDelay = 992762,
  kTextDcSave = 992763,
  kTextDcSaveWaiting = 992764,
  kTextDcRebuild = 992765,
  kTextDcRebuildWaiting = 992766,
  kTextDcUpload = 992767,
  kTextDcUploadButton = 992768,
  kTextDcRunning = 992769,
  kTextDcUploaded = 992770,
  kTextDcClear = 992771,
  kTextDcFetch = 992772,
  kTextDcFetched = 992773,
  kTextDcDeleteDisabled = 992774,
  kTextDcErrorWord = 992713,
  kTextDcLocalSection = 992733,
  kTextDcLocalLabels = 992734,
  kTextDcPulseSection = 992780,
  kTextDcPulseCommandLabel = 992781,
  kTextDcPulseButtonLabel = 992782,
  kTextDcTwoStateSection = 992783,
  kTextDcLabelFalse = 992784,
  kTextDcLabelTrue = 992785,
  kTextDcUnit = 992786,
  kTextDcMaximum = 992787,
  kTextDcMinimum = 992788,
  kTextDcDecimals = 992789,
  kTextDcWink = 992790,
  kTextDcShow = 992791,
  kTextDcPlanCurrent = 992792,
  kTextDcPlanCopy = 992793,
  kTextDcPlanToSend = 992794,
  kTextDcPlanModes = 992861,
  kTextDcSpriteWidthKey = 992862,
  kTextDcSpriteHeightKey = 992863,
  kTextDcSpriteWindow = 992864,
  kTextDcSpriteWidth = 992865,
  kTextDcSpriteHeight = 992866,
  kTextDcSpriteModifiable = 992867,
  kTextDcSpriteModifyKey = 992868,
};
// The record's parameters tab and its actions.
enum : int32_t { kPtsServicePopup = 37, kUtlServiceParameters = 13, kUtlServiceUploadedFile = 1042 };
// The control of the parameters tab's "Wink" check box (field 1).
constexpr int32_t kUtlFieldWink = 1;
constexpr int kUploadedFileFontSize = 12;
// Codes 37 to 39 are also used by the reflection pages below: 38 clears a fetch on a unit record
// but sends the command on a reflection. The class that receives the form field decides the
// meaning.
enum : int {
  kUtlActionDeleteDisabled = 32,
  kUtlActionRebuild = 33,
  kUtlActionUpload = 34,
  kUtlActionClearUpload = 35,
  kUtlActionAbortUpload = 36,
  kUtlActionFetch = 37,
  kUtlActionClearFetch = 38,
  kUtlActionAbortFetch = 39,
  kUtlActionSave = 40,
};
// The file kinds a unit may fetch: 5 "Q9PAR", 9 "Q9HEX", 11 "QV31HEX".
constexpr uint32_t kUtlFetchKinds = (1u << 5) | (1u << 9) | (1u << 11);
// Reload period of the parameters tab while a request or transfer is under way.
constexpr uint16_t kUtlRefreshSeconds = 3;
// Posted actions of the reflection pages.
enum : int {
  // Two actions may share 37 because the planning reflection tests only the first and the digital
  // one only the second. A class that needed both would need separate codes.
  kDcActionCopyProgram = 37,
  kDcActionPulse = 37,
  kDcActionSendCommand = 38,
  kDcActionCancelCommand = 39
};
constexpr uint16_t kDcCommandRefreshSeconds = 5;

std::string LocalDate(int32_t utc) {
  // Zero stands for no date and gives an empty cell instead of a date in 1970.
  return utc == 0 ? std::string() : FormatSecsOrEmpty(UtcToLocal(utc), 0);
}

std::string GmtOffsetText(int32_t secs) {
  // The sign is taken off before dividing and put back as text, so hours and minutes are both
  // formatted from a positive number: -12600 s is 210 minutes and gives "-03:30". Seconds beyond a
  // full minute are dropped.
  const int32_t minutes = (secs < 0 ? -secs : secs) / 60;
  return std::string(secs < 0 ? "-" : "") + TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

bool IsReflectionService(int32_t service) {
  // The state tab, the parameters tab (13) and the pop-up window (37) are the places where the
  // command buttons are recognised.
  return service == kRessServiceState || service == 13 || service == 37;
}

}  // namespace

// ---- reflection points

bool TNodRessPTS::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                 std::string_view value) {
  // Below user level 2, or on another service, the buttons are not recognised here and the field
  // goes on to the base class.
  if (IsReflectionService(service) && page.UserLevel >= 2) {
    if (name == page.ButtonName(kDcActionSendCommand)) {
      // Sending only marks the command as waiting; nothing is transmitted while the form is
      // handled.
      SetExchangeState(kCmdWaiting);
      return false;
    }
    if (name == page.ButtonName(kDcActionCancelCommand)) {
      // Cancelling puts the command back to modified and leaves the entered value untouched, so it
      // can be sent again.
      SetExchangeState(kCmdModified);
      return false;
    }
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessPTS::WriteCommandSection(THTMLBuffer& page, bool shown) {
  // The caller's condition and the command class must both agree, otherwise not even the heading
  // appears.
  if (!shown || !CommandClassAllows()) return;
  page.WriteSubtitleRow(GetText(kTextDcCommandSection));
  page.WriteLabelNoteRow(GetText(kTextDcCommandStatus), GetText(kTextDcCommandStateFirst + cmd_state_));
  // In these two states the page reloads every 5 seconds, so that the state row follows the
  // exchange without the user's help.
  if (cmd_state_ == kCmdWaiting || cmd_state_ == kCmdSent) page.RefreshPeriod = kDcCommandRefreshSeconds;
  // The state row above stays readable for everybody who gets the section; the buttons need edit
  // rights and level 2. A command already sent offers neither button.
  if (!PageMayEdit(page) || page.UserLevel < 2 || cmd_state_ == kCmdSent) return;
  page.BeginLabelRow("");
  // A single button is shown: cancel while the command waits, send in the remaining states.
  if (cmd_state_ == kCmdWaiting)
    page.WriteSubmitButton(kDcActionCancelCommand, GetText(kTextDcCancel));
  else
    page.WriteSubmitButton(kDcActionSendCommand, GetText(kTextDcSend));
  page.EndLabelRow();
}

void TNodRessPTS::WritePageBody(THTMLBuffer& page, int32_t service) {
  // With a lower level this test fails and the request falls through to the base class, as for a
  // tab this class does not know.
  if (service == kUtlServiceParameters && page.UserLevel >= 3) {
    page.BeginTableRightCol(250, 23);
    // The rows can be edited only if the user may install and local parameters are switched on for
    // this reflection; otherwise they are displayed read-only.
    WriteParameterRows(page, PageMayInstall(page) && par_local_);
    page.EndTable();
    return;
  }
  if (service != kRessServiceState) {
    TNodRess::WritePageBody(page, service);
    // The identity tab keeps its base content and gains the check box for local labels, which is
    // the kPtsParLocal child.
    if (service == kRessServiceIdentity) {
      page.BeginTableRightCol(250, 23);
      page.WriteSubtitleRow(GetText(kTextDcLocalSection));
      page.WriteLabelCheckBoxRow(GetText(kTextDcLocalLabels), PageMayInstall(page), ChildById(kPtsParLocal));
      page.EndTable();
    }
    return;
  }
  page.BeginTableRightCol(200, 23);
  page.WriteLabelNoteRow(GetText(kTextDcStateRow), GetStatusText());
  // The rows between state and command section depend on the kind of reflection and come from the
  // override of its class.
  WriteKindRows(page);
  WriteCommandSection(page, Commandable() && OffersCommandEntry());
  page.EndTable();
}

// A plain reflection has no rows of its own; the digital, analog and planning reflections define
// theirs.
void TNodRessPTS::WriteKindRows(THTMLBuffer& page) {
  (void)page;
}

void TNodRessPTS::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // The level matches the one WritePageBody demands, so the tab is not offered to users who could
  // not open it.
  if (page.UserLevel >= 3) page.WriteTabById(kTextDcParameters, this, kUtlServiceParameters, "", 0);
}

// Empty by default, which leaves the pop-up with its state row; the planning reflection fills it
// in.
void TNodRessPTS::WritePopupBody(THTMLBuffer& page) {
  (void)page;
}

void TNodRessPTS::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  // Only the visible pop-up page is handled here. A missing page buffer, another page code or a
  // hidden node goes to the base class.
  if (p == nullptr || p->PageCode != kPtsServicePopup || !IsVisibleToSession(*p)) {
    TNodRess::WritePage();
    return;
  }
  std::string value;
  int code = 0;
  const bool editable = PageMayEdit(*p);
  // Posted actions are applied before the page is written, so the answer already shows their
  // effect, for instance the cancel button right after a send.
  p->BeginPostedActions();
  // The loop consumes the posted actions even for a user without edit rights; they are then
  // dropped without effect.
  while (p->NextPostedAction(value, code))
    if (editable) ApplyFormField(*p, kPtsServicePopup, p->ButtonName(code), value);
  p->Clear(false);
  // The title falls back to the label when it is empty.
  p->BeginHeaderForm(Title().empty() ? GetLabel() : Title(), static_cast<int32_t>(GetInfo().Icon), this,
                     kPtsServicePopup, HeaderButtons({kActionRefresh}), true);
  p->BeginTableRightCol(200, 23);
  p->WriteLabelNoteRow(GetText(kTextDcStateRow), GetStatusText());
  WritePopupBody(*p);
  p->EndTable();
}

void TNodRessPTS::WriteParameterRows(THTMLBuffer& page, bool editable) {
  (void)page, (void)editable;
}

void TNodRessPTS::WriteParameterRow(THTMLBuffer& page, uint32_t label, int32_t child_id, int16_t size,
                                    bool editable) {
  TNod* child = ChildById(child_id);
  // A reflection without this child gets no row, rather than an empty label.
  if (child == nullptr) return;
  page.BeginLabelRow(GetText(label));
  page.WriteNodeValueEditor(child, editable, size);
  page.EndLabelRow();
}

void TNodRessPTS_Digital::WriteParameterRows(THTMLBuffer& page, bool editable) {
  // Both command types use the same two text children under different labels. For a pulse command,
  // kPtsTextFalse is edited as the command's label and kPtsTextTrue as the button's caption; for a
  // two-state command they name the states 0 and 1.
  const bool pulse = PulseCommand();
  page.WriteSubtitleRow(GetText(pulse ? kTextDcPulseSection : kTextDcTwoStateSection));
  WriteParameterRow(page, pulse ? kTextDcPulseCommandLabel : kTextDcLabelFalse, kPtsTextFalse, 30, editable);
  WriteParameterRow(page, pulse ? kTextDcPulseButtonLabel : kTextDcLabelTrue, kPtsTextTrue, 30, editable);
}

void TNodRessPTS_Analog::WriteParameterRows(THTMLBuffer& page, bool editable) {
  WriteParameterRow(page, kTextDcUnit, kPtsUnit, 10, editable);
  WriteParameterRow(page, kTextDcMaximum, kPtsLimitMax, 10, editable);
  WriteParameterRow(page, kTextDcMinimum, kPtsLimitMin, 10, editable);
  WriteParameterRow(page, kTextDcDecimals, kPtsLimitDecimal, 4, editable);
}

bool TNodRessPTS_Digital::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                         std::string_view value) {
  // The pulse button is recognised on the state tab only, from level 2, and only for a pulse
  // command. In other cases the field follows the common path of the reflections.
  if (service == kRessServiceState && page.UserLevel >= 2 && PulseCommand() &&
      name == page.ButtonName(kDcActionPulse)) {
    // Pressing the button only sets this flag, which WritePulseEntry then shows in the caption.
    pulse_pending_ = true;
    return false;
  }
  return TNodRessPTS::ApplyFormField(page, service, name, value);
}

void TNodRessPTS_Digital::WritePulseEntry(THTMLBuffer& page, bool editable) {
  if (!editable) return;
  page.BeginLabelRow("");
  // A pending pulse is shown by dots around the caption: "Open" becomes "...Open...".
  page.WriteSubmitButton(kDcActionPulse, pulse_pending_ ? "..." + TextTrue() + "..." : TextTrue());
  page.EndLabelRow();
}

void TNodRessPTS_Digital::WriteKindRows(THTMLBuffer& page) {
  if (!Commandable()) return;
  // When the command value is linked to another node, it is not offered for entry, because the
  // link supplies it.
  const bool editable = CommandClassAllows() && PageMayEdit(page) && !PinLinked(kPtsValueCmd);
  // A pulse has no lasting value to choose, so it gets a button in place of the value row.
  if (PulseCommand()) {
    WritePulseEntry(page, editable);
    return;
  }
  const bool on = GetChildBoolean(*this, kPtsValueCmd);
  if (editable) {
    // The "#" marks the current choice. With the texts Off and On, a true value gives
    // "0=Off|#1=On" and a false one "#0=Off|1=On".
    const std::string choices =
        std::string(on ? "" : "#") + "0=" + TextFalse() + "|" + (on ? "#" : "") + "1=" + TextTrue();
    page.WriteChildChoiceRow(GetText(kTextDcValueToSend), kPtsValueCmd, choices, 150);
  } else {
    page.WriteLabelNoteRow(GetText(kTextDcValueToSend), on ? TextTrue() : TextFalse());
  }
}

void TNodRessPTS_Analog::WriteKindRows(THTMLBuffer& page) {
  if (!Commandable()) return;
  // The blank is added together with the unit, so a value without a unit has no trailing space.
  page.WriteLabelNoteRow(GetText(kTextDcCurrentValue),
                         ValueText() + (UnitText().empty() ? "" : " " + UnitText()));
  // The same conditions as for a digital value decide between an input field and a read-only
  // number.
  if (CommandClassAllows() && PageMayEdit(page) && !PinLinked(kPtsValueCmd))
    page.WriteChildTextInputRow(GetText(kTextDcValueToSend), kPtsValueCmd, 10);
  else
    page.WriteLabelNoteRow(GetText(kTextDcValueToSend), FloatToStr(GetChildDouble(*this, kPtsValueCmd)));
}

// ---- remote-unit records

void TNodRessZEPUTL::WritePageBody(THTMLBuffer& page, int32_t service) {
  // Below level 3 the test fails and the request reaches the base class through the next branch.
  if (service == kUtlServiceParameters && page.UserLevel >= 3) {
    WriteParametersBody(page);
    return;
  }
  if (service != kRessServiceState) {
    TNodRess::WritePageBody(page, service);
    return;
  }
  page.BeginTableRightCol(250, 23);
  page.WriteLabelNoteRow(GetText(kTextDcStateRow), GetStatusText());
  // A date still at 0 leaves its cell empty here and in the rows below.
  page.WriteLabelNoteRow(GetText(kTextDcLastExchange), LocalDate(date_exchange_));
  page.WriteLabelNoteRow(GetText(kTextDcExchanges), IntToStr(count_exchange_));
  page.WriteLabelNoteRow(GetText(kTextDcSoftName), soft_name_);
  page.WriteLabelNoteRow(GetText(kTextDcSoftVersion), soft_version_);
  page.WriteLabelNoteRow(GetText(kTextDcSoftDate), LocalDate(soft_date_));
  page.WriteLabelNoteRow(GetText(kTextDcUrl), url_);
  page.WriteLabelNoteRow(GetText(kTextDcGmtOffset), GmtOffsetText(gmt_offset_));
  page.WriteLabelNoteRow(GetText(kTextDcSummerTime), GetText(win_sum_ ? kTextDcYes : kTextDcNo));
  page.WriteLabelNoteRow(GetText(kTextDcNextCall), LocalDate(next_call_));
  page.WriteLabelNoteRow(GetText(kTextDcLastStart), LocalDate(start_date_));
  page.EndTable();
}

void TNodRessZEPUTL::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextDcParameters, this, kUtlServiceParameters, "", 0);
}

bool TNodRessZEPUTL::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                    std::string_view value) {
  // The posted name is decoded into an action code once; the tests below work on the code.
  const int code = THTMLBuffer::PostedActionCode(name);
  // The Wink check box is not a button: it arrives as a field action and is identified by page
  // code and field index. Both must equal the values WriteParametersBody passes when it draws the
  // box.
  if (page.UserLevel >= 3 && service == kUtlServiceParameters && code == kActionField &&
      page.PostedPageCode == kUtlServiceParameters && page.PostedIndex == kUtlFieldWink) {
    SetWink(StrToBool(value));
    return false;
  }
  // Deleting the disabled reflections is accepted from any service of the record, the other
  // actions only from the parameters tab. All of them need level 3.
  if (page.UserLevel >= 3 && (code == kUtlActionDeleteDisabled || service == kUtlServiceParameters)) {
    switch (code) {
      case kUtlActionDeleteDisabled:
        DeleteDisabledReflections();
        return false;
      // As with the actions below, the form only triggers the request; the waiting or running
      // state that follows is what WriteParametersBody displays.
      case kUtlActionRebuild:
        RequestSchema();
        return false;
      case kUtlActionUpload:
        RequestUpload();
        return false;
      case kUtlActionClearUpload:
        ClearUpload();
        return false;
      case kUtlActionAbortUpload:
        AbortUpload();
        return false;
      case kUtlActionFetch:
        RequestFetch();
        return false;
      case kUtlActionClearFetch:
        ClearFetch();
        return false;
      case kUtlActionAbortFetch:
        AbortFetch();
        return false;
      case kUtlActionSave:
        RequestSave();
        return false;
      // A code not listed here leaves the switch and is offered to the base class.
      default:
        break;
    }
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessZEPUTL::WriteParametersBody(THTMLBuffer& page) {
  // Without installation rights the states stay readable, but the buttons are left out.
  const bool may = PageMayInstall(page);
  page.BeginTableRightCol(250, 23);
  page.WriteChildTextInputRow(GetText(kTextDcZid), kUtlZID, 15);
  page.WriteChildTextInputRow(GetText(kTextDcWDDelay), kUtlWDDelay, 8);
  page.WriteCheckBoxRowById(static_cast<int32_t>(kTextDcWink), kUtlServiceParameters, kUtlFieldWink, wink_,
                            may);
  // Writes one row of label, optional text and optional button. Code 0 means no button, which is
  // how a request that is already waiting is shown.
  const auto button_row = [&](uint32_t label, const std::string& text, int code, uint32_t caption) {
    page.BeginLabelRow(GetText(label));
    if (!text.empty()) page.WriteEscaped(text + " ");
    if (may && code != 0) page.WriteSubmitButton(code, GetText(caption));
    page.EndLabelRow();
  };
  // While a save is waiting, its button is replaced by a text, so the form does not offer it a
  // second time.
  if (save_requested_)
    button_row(kTextDcSave, GetText(kTextDcSaveWaiting), 0, 0);
  else
    button_row(kTextDcSave, "", kUtlActionSave, kTextDcSend);
  if (schema_requested_)
    button_row(kTextDcRebuild, GetText(kTextDcRebuildWaiting), 0, 0);
  else
    button_row(kTextDcRebuild, "", kUtlActionRebuild, kTextDcSend);
  // Each upload state offers the one action that leads out of it: start when idle, cancel when
  // asked, abort when running, clear when finished or in error.
  switch (upload_state_) {
    case kTransferIdle:
      button_row(kTextDcUpload, "", kUtlActionUpload, kTextDcUploadButton);
      break;
    case kTransferAsked:
      button_row(kTextDcUpload, "", kUtlActionClearUpload, kTextDcCancel);
      break;
    case kTransferRunning:
      // Progress is written as size so far, slash, total size and file name, for example
      // "2048/8192 name".
      button_row(kTextDcUpload,
                 GetText(kTextDcRunning) + " " + IntToStr(static_cast<int32_t>(upload_.Size())) + "/" +
                     IntToStr(static_cast<int32_t>(upload_size_)) + " " + upload_name_,
                 kUtlActionAbortUpload, kTextDcCancel);
      break;
    case kTransferDone:
      // This row is written by hand because it needs a link between text and button, which
      // button_row cannot place. The link opens the page that WritePage serves for
      // kUtlServiceUploadedFile.
      page.BeginLabelRow(GetText(kTextDcUpload));
      page.WriteEscaped(GetText(kTextDcUploaded) + " " + upload_name_ + " ");
      page.WriteNodePopupLink(this, kUtlServiceUploadedFile, "", GetText(kTextDcShow), true, true, 600, 400,
                              0, 0, 0, "UTLParam");
      page.Write(" ");
      if (may) page.WriteSubmitButton(kUtlActionClearUpload, GetText(kTextDcClear));
      page.EndLabelRow();
      break;
    // A state other than the four above is shown as an error that can be cleared.
    default:
      button_row(kTextDcUpload, GetText(kTextDcErrorWord), kUtlActionClearUpload, kTextDcClear);
      break;
  }
  // The file picker appears only when no fetch is under way. After a finished fetch it stays
  // visible but disabled until the result is cleared.
  if (fetch_state_ == kTransferIdle || fetch_state_ == kTransferDone) {
    TFlashFilePicker picker;
    picker.StartCaption = GetText(kTextDcSend);
    picker.Action = kUtlActionFetch;
    picker.Enabled = may && fetch_state_ == kTransferIdle;
    picker.Kinds = kUtlFetchKinds;
    picker.Current = gfile_name_;
    picker.Bound = ChildById(kUtlGFileName);
    WriteFlashFilePicker(page, GetText(kTextDcFetch), picker);
  }
  // Idle has no case because the picker alone makes up its row. A finished fetch adds its result
  // row below the picker.
  switch (fetch_state_) {
    case kTransferAsked:
      button_row(kTextDcFetch, gfile_name_, kUtlActionClearFetch, kTextDcCancel);
      break;
    case kTransferRunning:
      button_row(kTextDcFetch,
                 GetText(kTextDcRunning) + " " + IntToStr(static_cast<int32_t>(fetch_offset_)) + "/" +
                     IntToStr(static_cast<int32_t>(fetch_size_)) + " " + gfile_name_,
                 kUtlActionAbortFetch, kTextDcCancel);
      break;
    case kTransferDone:
      button_row(kTextDcFetch, GetText(kTextDcFetched) + " " + gfile_name_, kUtlActionClearFetch,
                 kTextDcClear);
      break;
    case kTransferError:
      button_row(kTextDcFetch, GetText(kTextDcErrorWord), kUtlActionClearFetch, kTextDcClear);
      break;
    default:
      break;
  }
  page.BeginLabelRow("");
  if (may) page.WriteSubmitButton(kUtlActionDeleteDisabled, GetText(kTextDcDeleteDisabled));
  page.EndLabelRow();
  page.EndTable();
  // Finished and failed transfers are not counted, so the page stops reloading once nothing can
  // change by itself. For example, a running upload next to a finished fetch still reloads every 3
  // seconds.
  const bool pending = save_requested_ || schema_requested_ || upload_state_ == kTransferAsked ||
                       upload_state_ == kTransferRunning || fetch_state_ == kTransferAsked ||
                       fetch_state_ == kTransferRunning;
  if (pending) page.RefreshPeriod = kUtlRefreshSeconds;
}

void TNodRessZEPUTL::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  // The uploaded-file page needs the same level 3 as the tab that links to it. A request that
  // fails one of these tests goes to the base class.
  if (page == nullptr || page->PageCode != kUtlServiceUploadedFile || !IsVisibleToSession(*page) ||
      page->UserLevel < 3) {
    TNodRess::WritePage();
    return;
  }
  page->Clear(false);
  page->BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetInfo().Icon), this, kUtlServiceUploadedFile,
                        HeaderButtons({kActionRefresh}), true);
  // Before the upload is complete, or after it has been cleared, the window shows only its header.
  if (upload_state_ == kTransferDone) {
    // The converted table is owned here and freed after it has been written; a null result adds
    // nothing to the page.
    const std::unique_ptr<TBuffer> table = upload_.TabTextToHtml(kUploadedFileFontSize);
    if (table != nullptr) page->Write(table->View());
  }
  page->EndTable();
}

// ---- the daily planning reflection

void TNodRessPTS_PlanningQ::CopyReceivedProgram() {
  TNodPlanningDay* plan = DayCmd();
  // The program received from the unit overwrites the one to send. Nothing is transmitted by this:
  // the user must still press send. Without a plan or a day the copy does nothing.
  if (plan != nullptr && plan->Day() != nullptr) plan->Day()->SetTable(PlanningDayFromText(day_));
}

bool TNodRessPTS_PlanningQ::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                           std::string_view value) {
  TNodPlanningDay* plan = DayCmd();
  // Editing the program is possible on the state tab and in the pop-up window (37), from level 2
  // and with edit rights.
  const bool mine =
      (service == kRessServiceState || service == 37) && page.UserLevel >= 2 && PageMayEdit(page);
  // Send and cancel are left to the common reflection code, which changes the exchange state. They
  // must be sorted out here, before the editor call below takes every remaining field.
  if (!mine || plan == nullptr || name == page.ButtonName(kDcActionSendCommand) ||
      name == page.ButtonName(kDcActionCancelCommand))
    return TNodRessPTS::ApplyFormField(page, service, name, value);
  if (name == page.ButtonName(kDcActionCopyProgram)) {
    CopyReceivedProgram();
    return false;
  }
  // Whatever remains is treated as a command of the day editor and does not reach the base class,
  // even if the editor has no use for it. Without a user, the serial number passed is 0.
  plan->HandleEditorCommand(THTMLBuffer::PostedActionCode(name), page.PostedPageCode, page.PostedIndex, value,
                            page.User != nullptr ? page.User->Serial() : 0);
  return false;
}

// A day drawing is wider than the pop-up window: its row scrolls sideways rather than cut the evening off.
constexpr const char* kPlanDrawingBegin =
    "<tr><td colspan=2><div style=\"overflow-x:auto;max-width:calc(100vw - 12px)\">";
// Closes the div, the cell and the row that kPlanDrawingBegin opens; the two strings must be
// written as a pair.
constexpr const char* kPlanDrawingEnd = "</div></td></tr>";

void TNodRessPTS_PlanningQ::WriteReceivedProgram(THTMLBuffer& page, TActorCall* call) {
  TNodPlanningDay* plan = DayCmd();
  if (plan == nullptr || plan->Day() == nullptr) return;
  (void)page;
  // Drawn by the program to send for the time of the drawing.
  const TDayTable kept = plan->Day()->Table();
  // The plan node holds the program to send, and its table is replaced only while drawing. The
  // earlier table is kept as a copy, since a reference would change along with this call.
  plan->Day()->SetTable(PlanningDayFromText(day_));
  // The drawing of the received program is read-only, whatever rights the user has. Outside a
  // synoptic page there is no call, and the actor number is 0.
  WriteEditorInFrame(*plan, call, false, "", call != nullptr ? call->ActorNumber : 0);
  // This must be reached after each drawing; leaving earlier would turn the received program into
  // the one to send.
  plan->Day()->SetTable(kept);
}

void TNodRessPTS_PlanningQ::WriteKindRows(THTMLBuffer& page) {
  TNodPlanningDay* plan = DayCmd();
  if (plan == nullptr || plan->Day() == nullptr) return;
  const uint8_t state = CommandState();
  // While a command is waiting or sent, copying and editing are withheld, so the displayed program
  // stays the one being sent.
  const bool may = PageMayEdit(page) && page.UserLevel >= 2 && state != kCmdWaiting && state != kCmdSent;
  // The date of the received program is added only once one is known.
  page.WriteSubtitleRow(GetText(kTextDcPlanCurrent) + (day_date_ != 0 ? ": " + LocalDate(day_date_) : ""));
  // Both drawings leave out the schedule's forcing rows: only the day's program and the mode index travel
  // to the unit.
  page.Write(kPlanDrawingBegin);
  WriteReceivedProgram(page, nullptr);
  page.Write(kPlanDrawingEnd);
  if (may) {
    page.BeginLabelRow("");
    page.WriteSubmitButton(kDcActionCopyProgram, GetText(kTextDcPlanCopy));
    page.EndLabelRow();
  }
  page.WriteSubtitleRow(GetText(kTextDcPlanToSend));
  page.Write(kPlanDrawingBegin);
  // The same drawing routine as above, now on the program to send itself, and editable if the
  // state and the rights allow it.
  WriteEditorInFrame(*plan, nullptr, may && page.WritePermission, "", 0);
  page.Write(kPlanDrawingEnd);
}

void TNodRessPTS_PlanningQ::WriteParameterRows(THTMLBuffer& page, bool editable) {
  WriteParameterRow(page, kTextDcPlanModes, kPlanIndexText, 60, editable);
}

// Shows the same two drawings as the state tab. The command section depends here on Commandable()
// alone, without the OffersCommandEntry() test of that tab.
void TNodRessPTS_PlanningQ::WritePopupBody(THTMLBuffer& page) {
  WriteKindRows(page);
  WriteCommandSection(page, Commandable());
}

// ---- the daily planning reflection on a synoptic page

namespace dc_plan_sprite {

// Width and height are children of the call's parameter node, the modify flag is a child of the
// actor itself. The ids therefore belong to two different parents.
enum : int32_t { kParamWidth = 1, kParamHeight = 2, kActorModify = 15 };
constexpr int16_t kDefaultWidth = 650;
constexpr int16_t kDefaultHeight = 300;

void Declare(TNod* holder, int32_t id, const TNodClass& cls, uint32_t name, std::string_view value) {
  // An existing child is left alone, so a repeated create call does not reset a stored setting to
  // its default.
  if (holder == nullptr || holder->ChildById(id) != nullptr) return;
  if (TNod* n = holder->DeclareProperty(id, cls, kNodDeclared, name)) SetAsText(*n, value);
}

// A size setting; one not above 0 reads as the default.
int Size(const TActorCall& call, int32_t id, int16_t fallback) {
  TNod* n = call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
  const int v = n != nullptr ? GetAsShort(*n) : 0;
  // A missing node reads as 0 and takes the same path: with the width's fallback of 650, both 0
  // and -5 give 650, while 400 stays 400.
  return v > 0 ? v : fallback;
}

bool IsResourceActor(const TActorCall& call) {
  // The class is recognised by its name, derived classes included, so the string must match the
  // registered class name exactly.
  return call.Actor != nullptr && NodClassInheritsNamed(&call.Actor->Class(), "TNodWebActRess");
}

void WriteRow(THTMLBuffer& page, uint32_t label, TNod* holder, int32_t id) {
  TNod* n = holder != nullptr ? holder->ChildById(id) : nullptr;
  // If the holder or the setting is missing, the row is left out.
  if (n == nullptr) return;
  page.BeginLabelRow(GetText(label));
  page.WriteNodeValueEditor(n, true, 6);
  page.EndLabelRow();
}

}  // namespace dc_plan_sprite

void TNodRessPTS_PlanningQ::AnswerActorCall(TActorCall& call) {
  using namespace dc_plan_sprite;
  THTMLBuffer* page = CurrentPageBuffer;
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh:
      // For a session that may not see the node, the sprite stays empty and no error text is
      // written.
      if (page == nullptr || !IsVisibleToSession(*page)) return;
      // Set before drawing, because the same call object is handed on to the editor.
      call.Target = this;
      // The drawing scrolls inside a box of fixed size; with the default settings the style reads
      // "width:650px;height:300px".
      page->Write("<div style=\"overflow:auto;width:" + IntToStr(Size(call, kParamWidth, kDefaultWidth)) +
                  "px;height:" + IntToStr(Size(call, kParamHeight, kDefaultHeight)) + "px\">");
      WriteReceivedProgram(*page, &call);
      page->Write("</div>");
      return;
    case kActCallCreate:
      // Only a resource actor gets the modify flag, initially off; the window size is declared for
      // each actor that has a parameter node.
      if (IsResourceActor(call))
        Declare(call.Actor, kActorModify, ClassTNodPropBoolean, kTextDcSpriteModifyKey, "0");
      Declare(call.Params, kParamWidth, ClassTNodPropShort, kTextDcSpriteWidthKey, IntToStr(kDefaultWidth));
      Declare(call.Params, kParamHeight, ClassTNodPropShort, kTextDcSpriteHeightKey,
              IntToStr(kDefaultHeight));
      return;
    case kActCallParamPage:
      if (page == nullptr) return;
      // Mirrors the creation case: the check box appears only where the flag was declared, and the
      // lookup also copes with an actor that lacks it.
      if (IsResourceActor(call)) {
        if (TNod* modify = call.Actor->ChildById(kActorModify))
          page->WriteLabelCheckBoxRow(GetText(kTextDcSpriteModifiable), true, modify);
      }
      page->WriteSubtitleRow(GetText(kTextDcSpriteWindow));
      WriteRow(*page, kTextDcSpriteWidth, call.Params, kParamWidth);
      WriteRow(*page, kTextDcSpriteHeight, call.Params, kParamHeight);
      return;
    // Other kinds of call get the answer common to all reflections.
    default:
      TNodRessPTS::AnswerActorCall(call);
      return;
  }
}
