// The pages of the line printer: the status tab, the parameters tab (the printer's connection and the
// events printed) and the format tab (the template, its result on the sample event and the help of the
// tags), with the tool-bar button that prints the example.
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "resources/resource_pages.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal_printer.h"
#include "services/journal/journal_printer_texts.h"

namespace {

// Limits the choice of connections to the one protocol whose socket Printer() can use.
TSet48 PrinterProtocols() {
  TSet48 set{};
  SetAdd(set, kProtocolTextPrinter);
  return set;
}

}  // namespace

// The level asked for here is tested again in WritePageBody, because leaving out a tab does not
// stop its body from being requested by number. Change both together.
void TNodRessPrintJrnl::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (!UserLevelAtLeast(3)) return;
  page.WriteTabById(kTextPrinterParameters, this, kServiceParameters, "", 0);
  page.WriteTabById(kTextPrinterFormat, this, kServiceFormat, "", 0);
}

void TNodRessPrintJrnl::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The cases leave with break, not return, even when the level is too low, so that the page gets
  // its former node back at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightCol(200, 23);
      page.WriteLabelNoteRowById(kTextPrinterStatus, GetStatusText());
      page.EndTable();
      break;
    case kServiceParameters:
      if (!UserLevelAtLeast(3)) break;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextPrinterCommunication);
      WriteConnexionChoice(GetText(kTextPrinterConnexion), ChildById(kConnexion), PrinterProtocols(),
                           ClassTNodConnexion, nullptr, false);
      page.WriteSubtitleRowById(kTextPrintedEvents);
      page.WriteLabelNoteRowById(kTextPrinterGroup, GetText(kTextPrinterOwnGroups));
      // print_kind_ is the index into the choice text, so the entries of that text must stay in
      // the order of the print kinds 0 to 3.
      page.WriteChildChoiceRow(GetText(kTextPrinterKind), kPrintKind,
                               IndexedChoiceText(GetText(kTextPrintKinds), print_kind_), 200);
      page.WriteChildRowById(kTextPrinterIfDiffused, kToDiff);
      page.EndTable();
      break;
    case kServiceFormat:
      if (!UserLevelAtLeast(3)) break;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextEventFormat);
      page.WriteChildTextInputRow("", kHyperText, 80);
      page.WriteSubtitleRowById(kTextExampleResult);
      page.BeginLabelRow("");
      // The pre element keeps the line ends and tabs that HTML would otherwise collapse. The text
      // is escaped because the template is free text and may hold characters such as < or &.
      page.Write("<pre style=\"margin:0\">");
      page.WriteEscaped(ExampleText());
      page.Write("</pre>");
      page.EndLabelRow();
      page.WriteSubtitleRowById(kTextFormattingTags);
      page.WriteLabelNoteRowById(kTextCarriageReturn, "^R");
      page.WriteLabelNoteRowById(kTextLineFeed, "^L");
      page.WriteLabelNoteRowById(kTextTabulation, "^T");
      page.WriteSubtitleRowById(kTextEventTags);
      WriteEventTagHelp();
      page.EndTable();
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessPrintJrnl::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (service == kServiceFormat && PageMayInstall(page))
    page.AddHeaderSubmitButton(kPicLinePrinter, GetText(kTextPrintExample), kButtonPrintExample);
}

bool TNodRessPrintJrnl::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                       std::string_view value) {
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (service != kServiceFormat || name != page.ButtonName(kButtonPrintExample) || !PageMayInstall(page))
    return false;
  // Nothing is printed while the form is handled: Feed sends the example at a later turn, once the
  // printer is ready and the raw bytes are gone. As this is a flag and not a count, two requests
  // before that turn print one example.
  example_request_ = true;
  return true;
}
