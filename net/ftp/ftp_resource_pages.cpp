// The pages of the FTP resources: the status tab with the job buttons and the parameters tab.
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/ftp/ftp_resources.h"
#include "net/ftp/ftp_texts.h"
#include "net/pages/choice_rows.h"
#include "resources/resource_pages.h"

// WritePageBody tests the same level before it writes the parameters page, so the two tests must
// change together.
void TNodRessFTP::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextFtpParameters, this, kFtpRessPageParameters, "", 0);
}

void TNodRessFTP::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  // The rows below name children by id alone, so the page must point at this resource while they
  // are written. The previous node is put back at the end; an early return in between would leave
  // the page on the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kFtpRessPageStatus) {
    page.BeginTableRightCol(300, 23);
    page.WriteLabelNoteRowById(kTextFtpStatusLabel, GetStatusText());
    page.WriteHrRow();
    if (UserLevelAtLeast(2)) {
      page.BeginLabelRow("");
      page.WriteUploadButton(kFtpRessButtonSend, GetText(kTextFtpSendFiles), 1, 150, "");
      // Reload is offered for a single resource only, not for a set.
      if (!IsSet()) page.WriteUploadButton(kFtpRessButtonReload, GetText(kTextFtpReloadFiles), 1, 150, "");
      page.WriteUploadButton(kFtpRessButtonStop, GetText(kTextFtpStop), 1, 150, "");
      page.EndLabelRow();
    }
    page.EndTable();
  } else if (service == kFtpRessPageParameters && UserLevelAtLeast(3)) {
    const bool editable = page.WritePermission && IsPageEditable(page);
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextFtpCommunication);
    WriteConnexionChoice(GetText(kTextFtpConnection), ChildById(kFtpRessConnexion), TSet48{},
                         ClassTNodConnexion, nullptr, false);
    page.WriteChildRowById(kTextFtpPasvDelayLabel, kFtpRessPASVDelay);
    page.WriteSubtitleRowById(kTextFtpAccessRights);
    page.WriteChildTextInputRowById(kTextFtpUser, kFtpRessLogin, 30);
    // The password is never written into the page: its field starts blank and a blank field keeps it.
    page.WriteLabelTextInputRowById(kTextFtpPassword, 30, true, editable, ChildById(kFtpRessPSW), false, 0,
                                    "new-password");
    page.WriteSubtitleRowById(kTextFtpData);
    // A set names one root inside the system, while a single resource names a folder and a file
    // name; the folder on the server applies to both.
    if (IsSet()) {
      page.WriteChildTextInputRowById(kTextFtpSetInSystem, kFtpRessHoteRoot, 40);
    } else {
      page.WriteChildTextInputRowById(kTextFtpFolderExplorer, kFtpRessHoteRootPath, 40);
      page.WriteChildTextInputRowById(kTextFtpFileNameLabel, kFtpRessFileName, 50);
    }
    page.WriteChildTextInputRowById(kTextFtpFolderInServer, kFtpRessPeerRoot, 50);
    page.WriteSubtitleRowById(kTextFtpEvent);
    page.WriteChildRowById(kTextFtpIfSuccess, kFtpRessEventOk);
    page.WriteChildRowById(kTextFtpIfFailure, kFtpRessEventError);
    page.EndTable();
  }
  page.CurrentNode = saved;
}

// The base class gets the field first, and a field it takes goes no further. Of the rest, only
// button names on the status page are handled: the name alone starts the action and the value is
// not read.
bool TNodRessFTP::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                 std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (service != kFtpRessPageStatus) return false;
  // Ties each button to the action given to StartAction. A new button needs a row here besides its
  // WriteUploadButton call, or pressing it returns false and starts nothing.
  static constexpr struct {
    int Button;
    uint8_t Action;
  } kButtons[] = {{kFtpRessButtonSend, kFtpSend},
                  {kFtpRessButtonReceive, kFtpReceive},
                  {kFtpRessButtonReload, kFtpReload},
                  {kFtpRessButtonStop, kFtpActionStop}};
  for (const auto& b : kButtons)
    if (name == page.ButtonName(b.Button)) {
      StartAction(b.Action);
      return true;
    }
  return false;
}
