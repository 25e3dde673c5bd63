// The administration resource's status text and its two tabs: the status and the commands (the immediate
// commands and the companion's planned-command grid).
#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/hard_node.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "services/remote_admin/admin_companion.h"
#include "services/remote_admin/admin_resource.h"

// Reads as idle while RunID is 0, so a command that was submitted but has not reported yet does
// not show. Sizes are added only once the companion holds data: received bytes in step 11, sent
// bytes in step 30, each against the expected total.
std::string TNodRessAdmin::GetStateText() {
  if (run_id_ == 0) return GetText(kTextAdminIdle);
  std::string text = GetText(kTextAdminCommand) + ": " + AdminCommandName(running_.Number);
  TNodPTC_Admin* ptc = GetAdminPTC();
  if (step_ == 11 && ptc != nullptr && ptc->HasData()) {
    text += " (" + SizeKbText(ptc->Data().Size()) + " / " + SizeKbText(ptc->ExpectedTotal()) + ")";
  } else if (step_ == 30 && ptc != nullptr && ptc->HasData()) {
    text += " (" + SizeKbText(ptc->SentBytes()) + " / " + SizeKbText(ptc->ExpectedTotal()) + ")";
  } else if (step_ == 35) {
    text += " (" + AdminReportText(kAdminReportStored) + ")";
  }
  return CutText(text, 255);
}

bool TNodRessAdmin::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                   std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  // The base class gets the field first. The buttons count only on the Commands tab, for user
  // level 3 or more with the right to edit; otherwise the field is returned as not handled.
  if (service != kRessServiceCommands || page.UserLevel < 3 || !PageMayEdit(page)) return false;
  const int code = THTMLBuffer::PostedActionCode(name);
  TAdminCommand c;
  // Any CmdTrack value is forced to 0 or 1: 7 becomes 1 and -2 becomes 0.
  c.Track = static_cast<uint8_t>(std::clamp(GetChildLong(*this, kAdminCmdTrack), 0, 1));
  switch (code) {
    case kAdminFieldSendProject: {
      TNodHard* node = GlobalHardNode();
      c.Number = kAdminSendProject;
      c.Source = c.Destination = SettingOf(kAdminFileZQ7, node != nullptr ? node->AppFileName() : "");
      Submit(c);
      break;
    }
    case kAdminFieldSendSettings:
      c.Number = kAdminSendSettings;
      c.Source = c.Destination = kAdminSettingsFile;
      Submit(c);
      break;
    case kAdminFieldCancel:
      // Only raises the flag; NextStep turns it into the abort step. While idle it must stay down,
      // since nothing clears it before the next command, which would then abort at its first
      // NextStep.
      if (step_ != 0) abort_ = true;
      break;
    default:
      return false;
  }
  page.RefreshPeriod = 3;
  return true;
}

void TNodRessAdmin::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service == kRessServiceState) {
    page.BeginTableRightCol(300, 23);
    page.WriteLabelNoteRow(GetText(kTextAdminState), GetStatusText());
    page.WriteHrRow();
    page.EndTable();
    return;
  }
  if (service != kRessServiceCommands) return TNodRess::WritePageBody(page, service);
  page.BeginTableRightCol(300, 23);
  if (PageMayEdit(page) && GetChildLong(*this, kAdminCmdScript) <= kAdminLastCommand) {
    page.BeginLabelRow(GetText(kTextAdminImmediate));
    // A running command offers only Cancel, as a new request would just wait in pending_.
    if (step_ != 0) {
      page.WriteSubmitButton(kAdminFieldCancel, GetText(kTextAdminCancel));
    } else {
      page.WriteSubmitButton(kAdminFieldSendProject, GetText(kTextAdminSaveProject));
      page.WriteSubmitButton(kAdminFieldSendSettings, GetText(kTextAdminSaveSettings));
    }
    page.EndLabelRow();
  }
  page.EndTable();
  if (PTCompanion() != nullptr) WritePTCommandGrid(page);
}
