// The pages of the telemetry site: the status tab with the call and stop buttons and the last collection,
// the parameters tab (identity, what is collected, diffusion and clock setting) and the communication tab
// (agent and telephone number, local connection); and the address editor of the ZOP address.
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/pages/choice_rows.h"
#include "resources/resource_pages.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"
#include "services/alarms/tele_site.h"
#include "services/alarms/tele_site_texts.h"

namespace {

constexpr int kAgentStepLocalZop = 3;  // bit of the step-kind set: the local connection is a ZOP one

}  // namespace

// The base tabs come first; the two configuration tabs are added only from user level 3.
// WritePageBody applies the same level test to their service numbers, so the two tests have to
// change together.
void TNodRessIESiteTele::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (!UserLevelAtLeast(3)) return;
  page.WriteTabById(kTextTeleParameters, this, kServiceParameters, "", 0);
  page.WriteTabById(kTextTeleCommunication, this, kServiceCommunication, "", 0);
}

void TNodRessIESiteTele::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The row writers below take only a child id, such as kIdentity, and no node, so the page must
  // point at this site while its body is written. No branch of the switch returns early, so the
  // caller's node is put back at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceState:
      WriteStatusTab(page);
      break;
    case kServiceParameters:
      // Below level 3 this service yields an empty body; it does not fall back to the base page.
      if (UserLevelAtLeast(3)) WriteParametersTab(page);
      break;
    case kServiceCommunication:
      if (UserLevelAtLeast(3)) WriteCommunicationTab(page);
      break;
    default:
      TNodRessIESite::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessIESiteTele::WriteStatusTab(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextTeleStatusRow, GetStatusText());
  // The button row needs a telephone number, an agents folder and edit rights. HasRunningAction
  // then decides which button is offered, so Call and Stop never appear together.
  if (!phone_.empty() && AgentsFolder() != nullptr && PageMayEdit(page)) {
    page.BeginLabelRow(GetText(kTextCallTheSite));
    if (HasRunningAction())
      page.WriteUploadButton(kCommandStop, GetText(kTextTeleStop), 1, 100, "");
    else
      page.WriteUploadButton(kCommandCall, GetText(kTextTeleCall), 1, 100, "");
    page.EndLabelRow();
  }
  page.WriteSubtitleRowById(kTextLastCollection);
  page.WriteLabelNoteRowById(kTextAgentStatusRow, agent_status_);
  page.WriteLabelNoteRowById(kTextAttempt, IntToStr(agent_tenta_));
  // A call date of 0 hides both date rows, including the status date, whatever value that one
  // holds.
  if (agent_call_date_ != 0) {
    page.WriteLabelNoteRowById(kTextStartingDate, FormatSecs(agent_call_date_, 2));
    page.WriteLabelNoteRowById(kTextTeleStatusDate, FormatSecs(agent_status_date_, 2));
  }
  page.EndTable();
}

void TNodRessIESiteTele::WriteParametersTab(THTMLBuffer& page) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextTeleSiteSection);
  page.WriteChildTextInputRowById(kTextTeleIdentity, kIdentity, 40);
  if (HasSiteOption(kIESiteLogIn)) {
    page.WriteChildTextInputRowById(kTextTeleLogIn, kLogin, 40);
    // The station's password never goes into the page: the field starts blank and a blank field keeps it.
    page.WriteLabelTextInputRowById(kTextTelePassword, 15, true, editable, ChildById(kPSW), false, 0,
                                    "new-password");
  }
  if (!HasSiteOption(kIESiteNoBuildRow)) page.WriteChildRowById(kTextSelfConfiguration, kIESiteBuild);
  if (HasSiteOption(kIESiteHasBuildBySrc)) page.WriteChildRowById(kTextRebuildBySite, kIESiteBuildBySrc);
  page.WriteSubtitleRowById(kTextCollected);
  page.WriteChildRowById(kTextCollectLog, kRecordJrnl);
  page.WriteChildRowById(kTextCollectStatus, kRecordStatus);
  page.WriteChildRowById(kTextCollectHistorical, kRecordLine);
  page.WriteSubtitleRowById(kTextPreferences);
  // diff_zn_ serves as the index into the choice text, so its entries must keep the order of
  // kDiffNone (0), kDiffAppearance (1) and kDiffBoth (2).
  page.WriteChildChoiceRow(GetText(kTextSiteLogTransmission), kDiffZN,
                           IndexedChoiceText(GetText(kTextDiffZNChoices), diff_zn_), 300);
  page.WriteChildRowById(kTextAutoSynchronize, kDateSyncro);
  // Child 77 is declared by the ZOP-import subclass, beyond this class's last id, 76. Looking it
  // up by id lets the base write the row without a cast; a subclass that gave 77 another meaning
  // would get this row too. The wait only matters while DateSyncro is on, so the row is hidden
  // otherwise.
  if (date_syncro_ && ChildById(TNodRessIESiteTeleZOPImport::kDateSynchroMaxWait) != nullptr)
    page.WriteChildTextInputRowById(kTextClockCheckWait, TNodRessIESiteTeleZOPImport::kDateSynchroMaxWait,
                                    10);
  page.EndTable();
}

void TNodRessIESiteTele::WriteCommunicationTab(THTMLBuffer& page) {
  TNodFolderTelegestion* folder = AgentsFolder();
  page.BeginTableRightColWide();
  // Options 0x02 leave this section in, while 0x03 contains kTeleNoPstn and drops it. The local
  // connection below is written either way.
  if ((site_class_options_ & kTeleNoPstn) == 0 && folder != nullptr) {
    page.WriteSubtitleRowById(kTextPstnConnexion);
    page.BeginLabelRow(GetText(kTextTeleAgent));
    // agent_class_ starts as nullptr and is dereferenced here, so a subclass that shows this
    // section must have called SetAgentClass first.
    if (TNod* agent = ChildById(kAgent)) folder->WriteAgentChoice(*agent, *agent_class_, agent_step_kinds_);
    page.EndLabelRow();
    page.WriteChildTextInputRowById(kTextTelephoneNumber, kPhoneNumber, 20);
    page.WriteChildRowById(kTextTeleAutoStart, kAutoStart);
  }
  page.WriteSubtitleRowById(kTextLocalConnexion);
  // The bit changes only the row's label; the connection child and the class offered are the same
  // in both cases.
  const bool zop = SetHas(agent_step_kinds_, kAgentStepLocalZop);
  WriteConnexionChoice(GetText(zop ? kTextZopConnexion : kTextDorixConnexion), ChildById(kIESiteConnexion),
                       TSet48{}, ClassTNodConnexion, nullptr, false);
  page.EndTable();
}

bool TNodRessIESiteTele::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                        std::string_view value) {
  // The base gets each field first, and the buttons are compared only when it has not taken it.
  if (TNodRessIESite::ApplyFormField(page, service, name, value)) return true;
  // The edit right is tested again on submission, independently of whether the status tab showed a
  // button.
  if (service != kRessServiceState || !PageMayEdit(page)) return false;
  if (name == page.ButtonName(kCommandCall)) {
    // This only places a request; the call starts once an agent collects it through
    // TakeCallRequest.
    RequestCall();
    return true;
  }
  if (name == page.ButtonName(kCommandStop)) {
    StopCall();
    return true;
  }
  return false;
}

void TNodPropIEAddressZOP::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  // kAddress is 1, an id relative to this address node, so the page must point here and not at the
  // node being written around it.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.WriteSubtitleRowById(kTextVariableAddress);
  page.WriteChildTextInputRowById(kTextZopAddress, kAddress, 50);
  page.CurrentNode = saved;
}
