// The pages of the Murex sensors: the identity rows (identifier, release, wink, firmware update), the status
// text, the ring sensor's parameters (measure period, network, range) and maintenance tabs (statistics, their
// reset, replacement of the device), its event settings, and the tool bar's exchange counter reset.
#include "fieldbus/murex/sensor.h"
#include "fieldbus/murex/slots.h"
#include "fieldbus/murex/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/flash_file_picker.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

namespace {

// Used only for the tool bar button written by WriteTabToolbar.
constexpr int32_t kPicMurexButton = 4525;
// The flash disk's kind of the sensors' firmware files.
constexpr int kMurexFirmwareFileKind = 11;

}  // namespace

// ======== every sensor

void TNodRessMurexBasic::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
}

// Writes nothing until the sensor has a valid identifier. After that the rows depend on its state:
// firmware_only_ hides the release and the wink, and a missing connection hides the wink and the
// firmware picker. A sensor running firmware only can therefore still be given a new file.
void TNodRessMurexBasic::WriteIdentityRows(THTMLBuffer& page, bool editable) {
  if (!IsValidId(zid_)) return;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMurexRelease);
  page.WriteLabelNoteRowById(kTextMurexZID, IdToText(zid_));
  if (!firmware_only_) {
    page.WriteLabelNoteRowById(kTextMurexRelease,
                               FirmwareVersionText(version_) + " (" +
                                   GetText(static_cast<int32_t>(SensorKindName(expected_kind_))) + ")");
    if (connected_) page.WriteLabelCheckBoxRow(GetText(kTextMurexWink), editable, ChildById(kMurexWink));
  }
  if (connected_) {
    // The firmware files of the flash disk (kind 11), the chosen one held by FileUpd.
    TFlashFilePicker picker;
    picker.StartCaption = GetText(kTextMurexStart);
    picker.RunningCaption = GetText(kTextMurexCancel);
    picker.Action = kMurexActionUpdate;
    // Start and cancel share one action code. The picker only changes its caption with
    // update_requested_, and ApplyFormField inverts that same flag when the button is posted.
    picker.Running = update_requested_;
    picker.Enabled = editable;
    // Kinds is a bit mask with one bit for each file kind, so kind 11 gives 1 << 11 = 0x800 and no
    // other kind is offered.
    picker.Kinds = 1u << kMurexFirmwareFileKind;
    picker.Current = file_upd_;
    picker.Bound = ChildById(kMurexFileUpd);
    WriteFlashFilePicker(page, GetText(kTextMurexUpdate), picker);
  }
  page.EndTable();
}

// The state page is written here alone and skips the base body; every other service gets the base
// body first, and the identity page then adds its own table below it. Editing needs level 3 on top
// of PageMayEdit.
void TNodRessMurexBasic::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page) && page.UserLevel >= 3;
  // The page's current node is this sensor while the rows are written and is put back at the end.
  // A return added in between would leave the caller with the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextMurexStatus, GetStateText());
    page.EndTable();
  } else {
    TNodRess::WritePageBody(page, service);
    if (service == kRessServiceIdentity) WriteIdentityRows(page, editable);
  }
  page.CurrentNode = saved;
}

void TNodRessMurexBasic::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (PageMayEdit(page))
    page.AddHeaderSubmitButton(kPicMurexButton, GetText(kTextResetStatistics), kMurexActionResetCount);
}

// Takes the action code from the posted field's name, handles the codes of this class and passes
// the rest to the base. The counter reset is accepted whatever the service, because
// WriteTabToolbar puts its button on the tool bar without looking at the service.
bool TNodRessMurexBasic::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                        std::string_view value) {
  const int action = THTMLBuffer::PostedActionCode(name);
  if (action == kMurexActionResetCount) {
    count_exchange_ = 0;
    // The counter is set directly in the field, so the change has to be announced separately under
    // its child id.
    ChildChanged(kMurexCountExchange);
    return true;
  }
  if (service == kRessServiceIdentity && action == kMurexActionUpdate && page.UserLevel >= 3) {
    // A post while an update is requested cancels it, otherwise it starts one with the file
    // currently held in file_upd_.
    RequestUpdate(!update_requested_, file_upd_);
    return true;
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

// ======== the ring sensor

void TNodRessJYSensor::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessMurexBasic::AddPageTabs(page, service);
  // Users below level 3 see neither tab. WritePageBody repeats the test, since a service can be
  // asked for without its tab.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextMurexParameters, this, kMurexServiceParameters, "", 0);
  page.WriteTabById(kTextMurexMaintenance, this, kMurexServiceMaintenance, "", 0);
}

// The two services of this class never reach the base class. Below level 3 they leave the body
// empty instead of falling back to another page.
void TNodRessJYSensor::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page);
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kMurexServiceParameters) {
    if (page.UserLevel >= 3) WriteParameters(page, editable);
  } else if (service == kMurexServiceMaintenance) {
    if (page.UserLevel >= 3) WriteMaintenance(page, editable);
  } else {
    TNodRessMurexBasic::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

void TNodRessJYSensor::WriteParameters(THTMLBuffer& page, bool editable) {
  (void)editable;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMurexMeasure);
  // The captions of consecutive values have consecutive text ids, so kTextCycle1 + 1 and + 2 are
  // 983077 and 983078. A text inserted between them would shift the captions.
  page.WriteChildChoiceRow(
      GetText(kTextCycle), kMurexCycleKind,
      TextChoices(cycle_kind_, {{1, kTextCycle1}, {2, kTextCycle1 + 1}, {3, kTextCycle1 + 2}}), 200);
  page.WriteSubtitleRowById(kTextMurexNetwork);
  page.WriteChildChoiceRow(GetText(kTextSectorKind), kJYSectorType,
                           TextChoices(sector_type_, {{0, kTextThreePhase}, {1, kTextSinglePhase}}), 200);
  // The sector type decides which row follows: single-phase (1) asks for the number of phases,
  // three-phase (0) for the mode. The hidden setting keeps its value.
  if (sector_type_ == 1) {
    std::string counts;
    // Builds the same "value=caption|" form as TextChoices, with the number as its own caption.
    // With phase_count_ 2 the text is "1= 1 |#2= 2 |3= 3 |".
    for (int n = 1; n <= 3; ++n)
      counts += (n == phase_count_ ? "#" : "") + IntToStr(n) + "= " + IntToStr(n) + " |";
    page.WriteChildChoiceRow(GetText(kTextPhaseCount), kJYPhaseCount, counts, 200);
  } else {
    page.WriteChildChoiceRow(GetText(kTextMurexMode), kJYMode,
                             TextChoices(mode_, {{0, kTextMode0}, {1, kTextMode0 + 1}}), 200);
  }
  // The measuring range is offered for sensors of kind 4 only.
  if (expected_kind_ == 4)
    page.WriteChildChoiceRow(
        GetText(kTextRange), kJYRange,
        TextChoices(range_,
                    {{1, kTextRange1}, {2, kTextRange1 + 1}, {3, kTextRange1 + 2}, {4, kTextRange1 + 3}}),
        200);
  page.EndTable();
}

void TNodRessJYSensor::WriteMaintenance(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextSystemIndicators);
  // The seven captions are the ids 983039..983045. The next id, 983046, already belongs to the
  // qualities, so an eighth counter would need a caption elsewhere.
  for (int n = 0; n < 7; ++n) page.WriteLabelNoteRowById(kTextStatistic1 + n, UIntToStr(stats_[n]));
  // ApplyFormField tests the connection and the version 0x0130 again before it acts; change both
  // places together.
  if (editable && connected_ && version_ >= 0x0130) {
    page.BeginLabelRow("");
    page.WriteSubmitButton(kMurexActionResetStats, GetText(kTextMurexInitialize));
    page.Write("</td></tr>");
  }
  // Replacement is offered only while the sensor is not connected. In replace mode the row shows
  // the waiting text and the button turns into cancel.
  if (!firmware_only_ && !connected_) {
    page.WriteSubtitleRowById(kTextReplace);
    page.BeginLabelRow(replace_mode_ ? GetText(kTextWaitingNew) : "");
    if (editable)
      page.WriteSubmitButton(kMurexActionReplace,
                             GetText(replace_mode_ ? kTextMurexCancel : kTextMurexEnable));
    page.Write("</td></tr>");
  }
  page.EndTable();
}

// Handles the two maintenance buttons on their own service from level 3 and leaves everything else
// to the base class.
bool TNodRessJYSensor::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  const int action = THTMLBuffer::PostedActionCode(name);
  if (service == kMurexServiceMaintenance && page.UserLevel >= 3) {
    if (action == kMurexActionResetStats) {
      // Only raises a request flag; stats_ is not cleared here. The post counts as handled even
      // when the sensor has disconnected since the page was written, and then nothing changes.
      if (connected_ && version_ >= 0x0130) stats_reset_ = true;
      return true;
    }
    if (action == kMurexActionReplace) {
      // One button switches the mode on and off, matching the caption chosen in WriteMaintenance.
      if (!connected_ && !firmware_only_) replace_mode_ = !replace_mode_;
      return true;
    }
  }
  return TNodRessMurexBasic::ApplyFormField(page, service, name, value);
}

// The base settings come first, then a separate table with two check boxes, each bound to a child
// of this sensor.
void TNodRessJYSensor::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  TNodRessMurexBasic::WriteEventSettings(page, service, editable);
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextOtherEvents);
  page.WriteLabelCheckBoxRow(GetText(kTextEvQuality), editable, ChildById(kJYEvStepState));
  page.WriteLabelCheckBoxRow(GetText(kTextEvStatistics), editable, ChildById(kJYEvCptError));
  page.EndTable();
  page.CurrentNode = saved;
}
