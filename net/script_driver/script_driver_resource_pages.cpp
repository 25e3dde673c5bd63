// The parameters tab of the script driver and e-mail resources: the connection, the buffer sizes and the
// reception screening, and for the e-mail resource the poll interval.
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/pages/choice_rows.h"
#include "net/script_driver/script_driver_resources.h"
#include "resources/resource_pages.h"

void TNodRessScriptDriver::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessScript::AddPageTabs(page, service);
  // The tab and the body test the same level, so a request for this service at a lower level gets
  // no parameter rows either.
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextParameters, this, kServiceParameters, "", 0);
}

void TNodRessScriptDriver::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessScript::WritePageBody(page, service);
  if (service != kServiceParameters || !UserLevelAtLeast(3)) return;
  // The page's current node is swapped for this one while the rows are written and put back at the
  // end, so that the caller goes on with the node it had.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  WriteParameterRows(page, page.WritePermission && IsPageEditable(page));
  page.EndTable();
  page.CurrentNode = saved;
}

void TNodRessScriptDriver::WriteParameterRows(THTMLBuffer& page, bool editable) {
  WriteConnexionChoice(GetText(kTextScriptConnexion), ChildById(kConnexion), TSet48{}, ClassTNodConnexion,
                       nullptr, false);
  page.WriteChildRowById(kTextRxBufferSize, kRxSize);
  page.WriteChildRowById(kTextTxBufferSize, kTxSize);
  // Any kind but text screening is shown as none.
  const uint32_t chosen = screening_ == kScreenText ? kTextRxScreeningText : kTextStateNone;
  if (!editable) {
    page.WriteLabelNoteRowById(kTextRxScreening, GetText(chosen));
    return;
  }
  std::string choices;
  // Builds "value=text" pairs joined by "|", with "#" before the current one: without screening
  // the list reads "#0=...|1=...". The values must stay within the range SetChildValue clamps
  // kRxStrip to.
  for (int8_t kind : {kScreenNone, kScreenText}) {
    if (!choices.empty()) choices += '|';
    choices += (kind == screening_ ? "#" : "") + IntToStr(kind) + "=" +
               GetText(kind == kScreenText ? kTextRxScreeningText : kTextStateNone);
  }
  page.BeginLabelRow(GetText(kTextRxScreening));
  page.WriteNodeChoiceSelect(choices, 0, ChildById(kRxStrip));
  page.EndLabelRow();
}

void TNodRessScriptPOP3::WriteParameterRows(THTMLBuffer& page, bool editable) {
  // The inherited rows come first; WritePageBody has already opened the table and closes it
  // afterwards.
  TNodRessScriptDriver::WriteParameterRows(page, editable);
  page.WriteChildRowById(kTextPollInterval, kTempo);
}
