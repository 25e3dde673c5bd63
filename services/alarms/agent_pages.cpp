// The agent's page: a header with the agent's label, a section with its enabled switch, legend and status,
// then the tabs "Parameters", the clients (for agents that serve nodes of a class), "Running actions"
// while actions are queued, and the tabs of its class.
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "services/alarms/agent.h"
#include "services/alarms/agent_grids.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/alarm_texts.h"

void TNodAgentTelegestion::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  // Walking the posted actions applies the posted fields (the node-path fields of the form).
  const int command = p.LastPostedAction();
  if (command == kActionBack) {
    p.RedirectToNode(Parent(), kPageDefault, "");
    return;
  }
  // Deleting is offered while the agent is disabled; its actions go with it.
  if (command == kActionDelete && !value_ && AgentCommandAllowed(p) && UserMayDelete(this)) {
    FreeLater(true);
    p.RedirectToNode(Parent(), kPageDefault, "");
    return;
  }
  HandlePageCommand(p, command);
  p.Clear(false);
  p.MarkGridPresent();
  PreparePage(p);
  uint64_t buttons = HeaderButtons({kActionRefresh, kActionEnable, kActionBack});
  if (IsAvailable()) buttons |= HeaderButtons({kActionDelete});
  p.BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetIconPos()), this, p.PageCode, buttons, true);
  p.BeginImageSideLayout(PagePicture);
  p.BeginTitledSection(static_cast<int32_t>(GetInfo().NameText), static_cast<int32_t>(GetIconPos()));
  p.WriteLabelCheckBoxRow(GetText(kTextAgentEnabled), p.WritePermission, this);
  p.WriteChildTextInputRowById(kTextAgentLegend, kTitle, 60);
  p.WriteLabelNoteRow(GetText(kTextActionStatus), StatusText());
  p.EndTitledSection();
  p.EndImageSideLayout();
  p.BeginTabBar();
  p.WriteTabById(kTextAgentParameters, this, kPageParameters, "", 0);
  if (TargetClass != nullptr) p.WriteTabById(static_cast<int32_t>(TargetCaption), this, kPageClients, "", 0);
  if (CountActions() > 0) p.WriteTabById(kTextRunningActions, this, kPageActions, "", 0);
  WriteExtraTabs(p);
  p.EndTabBar();
  WriteTabContent(p);
}

void TNodAgentTelegestion::WriteTabContent(THTMLBuffer& p) {
  switch (p.PageCode) {
    case kPageParameters: {
      p.BeginTitledSection(kTextAgentLimits, 0);
      p.Write("<tr><td colspan=\"2\"><table width=\"100%\"><tr><td valign=\"top\" width=\"50%\">");
      p.BeginTableRightCol(250, 22);
      p.WriteChildTextInputRowById(kTextDelayOk, kDelayOk, 10);
      p.WriteChildTextInputRowById(kTextDelayError, kDelayError, 10);
      p.WriteChildTextInputRowById(kTextDelayTenta, kDelayTenta, 10);
      p.EndTable();
      p.Write("</td><td valign=\"top\" width=\"50%\">");
      p.BeginTableRightCol(250, 22);
      p.WriteChildTextInputRowById(kTextMaxTenta, kMaxTenta, 10);
      p.WriteChildTextInputRowById(kTextDelayDisabled, kDelayDisabled, 10);
      // Each action copies the delays when it is made: a change holds for the actions made after it.
      p.WriteLabelNoteRow("", GetText(kTextDelayDisabledNote));
      WriteParameterRows(p);
      p.EndTable();
      p.Write("</td></tr></table></td></tr>");
      p.EndTitledSection();
      p.BeginTitledSection(kTextControlLinks, 0);
      p.WriteChildPropertiesRow(kTextAbortLink, kAbort, 40, true);
      p.WriteChildPropertiesRow(kTextResetLink, kReset, 40, true);
      if (ChildById(kModemSet) != nullptr) p.WriteChildPropertiesRow(kTextModemSet, kModemSet, 40, true);
      p.EndTitledSection();
      break;
    }
    case kPageClients:
      if (TargetClass != nullptr) {
        auto* grid = new THTMLGridATClient(this, TargetClass);  // owned by the page
        grid->Prepare();
        grid->Render();
      }
      break;
    case kPageActions:
      WriteActionGrid(p, this, nullptr, p.UserLevel >= 3);
      break;
    default:
      break;
  }
}
