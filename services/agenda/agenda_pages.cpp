// Page parts of the set-point agenda: the state tab (forcing), the parameters tab (the set-point values and
// their captions), the status format tab and the instruction export.
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "services/agenda/agenda.h"
#include "services/agenda/agenda_texts.h"

// The export and the documents replace the page altogether. The range test relies on the document
// codes being consecutive. When the agenda is not visible to the session, these codes fall through
// to the base page.
void TNodRessSetPointsPlannedList::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page != nullptr && page->PageCode == kAgendaServiceExport && IsVisibleToSession(*page)) {
    WriteExport(*page);
    return;
  }
  if (page != nullptr && page->PageCode >= kAgendaServiceDocInfo &&
      page->PageCode <= kAgendaServiceDocInstructions && IsVisibleToSession(*page)) {
    AnswerDocument(*page);
    return;
  }
  TNodRessScheduling::WritePage();
}

void TNodRessSetPointsPlannedList::WriteExport(THTMLBuffer& page) {
  // The timeline without anticipation, one line a instruction: local date and time, value, caption.
  ComputeInstructions(false);
  std::string text;
  for (const TInstruction& i : timeline_) {
    // Columns are separated by tabs and each line ends with CR. A tab inside a caption would
    // therefore shift the columns of its line.
    text += FormatSecs(i.Time, 2) + "\t" + FloatToStr(i.Value) + "\t" + GetSetPointCaption(i.Number) + "\r";
  }
  // Whatever the buffer already held is dropped, so that the file contains only the exported
  // lines.
  page.Clear(true);
  page.Append(text.data(), text.size());
  page.SetDownload(kContentText, GetText(kTextAgendaInstructionsFile) + GetLabel(), true, "Txt");
}

// The base class has the first say, and a field it takes goes no further. The add and remove
// buttons arrive as an action code inside the field's name, and each changes the input count by
// one. They still return false, as an unknown field does.
bool TNodRessSetPointsPlannedList::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                                  std::string_view value) {
  if (TNodRessScheduling::ApplyFormField(page, service, name, value)) return true;
  // The resource's page calls this only for a user who may change the resource.
  const int code = THTMLBuffer::PostedActionCode(name);
  if (code == kAgendaAddInput) SetInputCount(count_val_ + 1);
  if (code == kAgendaRemoveInput) SetInputCount(count_val_ - 1);
  return false;
}

void TNodRessSetPointsPlannedList::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessScheduling::AddPageTabs(page, service);
  // Users below level 3 do not see these tabs. WritePageBody repeats the test, because a service
  // code can be requested without going through a tab.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextAgendaParams, this, kAgendaServiceParams, "", 0);
  page.WriteTabById(kTextAgendaFormatTab, this, kAgendaServiceFormat, "", 0);
}

void TNodRessSetPointsPlannedList::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessScheduling::WriteTabToolbar(page, service);
  if (page.UserLevel < 3) return;
  page.WriteToolTextLinkCell(this, kAgendaServiceExport, "",
                             GetText(kTextAgendaExport) + " " + GetText(kTextAgendaInstructions));
}

// Each service writes its own part, and an unknown one goes to the base class. editable decides
// throughout between a control bound to a child node and the same value as escaped text.
void TNodRessSetPointsPlannedList::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page);
  switch (service) {
    case kRessServiceState: {
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextAgendaStatus), GetStatusText());
      page.WriteHrRow();
      page.BeginLabelRow(GetText(kTextAgendaSetPoint));
      // Builds the choice text: entries separated by "|", each "number=caption", with "#" before
      // the current one. With two inputs and fv_ = 1 it has the form "0=...|#1=...|2=...". Number
      // 0 stands for automatic.
      std::string choices = std::string(fv_ == 0 ? "#" : "") + "0=" + GetText(kTextAgendaAutomatic);
      for (int i = 1; i <= count_val_; ++i) {
        double v = 0;
        GetSetPointValue(i, v);
        choices += "|" + std::string(fv_ == i ? "#" : "") + IntToStr(i) + "=" +
                   ReplaceChar(GetSetPointCaption(i) + " = " + FloatToStr(v), '|', '/');
      }
      if (editable) {
        // The selection is bound to the child kAgendaFV, so a posted choice reaches the agenda
        // through that node and not through ApplyFormField's action codes.
        page.WriteNodeChoiceSelect(choices, 0, ChildById(kAgendaFV));
      } else {
        page.WriteEscaped(fv_ == 0 ? GetText(kTextAgendaAutomatic) : SetPointText(fv_, 0));
      }
      page.EndLabelRow();
      page.BeginLabelRow(GetText(kTextAgendaAutoReturn));
      page.WriteNodeCheckBox(editable, ChildById(kAgendaFVPerm));
      page.WriteSpanText(GetText(kTextAgendaAutoReturnTitle), false, true);
      page.EndLabelRow();
      page.EndTable();
      return;
    }
    case kAgendaServiceFormat:
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextAgendaFormatTitle);
      page.BeginLabelRow(GetText(kTextAgendaFormatTitle));
      if (editable) {
        page.WriteNodeTextInput(100, false, ChildById(kAgendaKind), "", "", false, "");
      } else {
        page.WriteEscaped(kind_);
      }
      page.EndLabelRow();
      page.WriteSubtitleRowById(kTextAgendaTags);
      // The tags that the format text may contain, each with the set-point it stands for.
      page.WriteLabelNoteRow("^1", GetText(kTextAgendaCurrent));
      page.WriteLabelNoteRow("^2", GetText(kTextAgendaPrevious));
      page.WriteLabelNoteRow("^3", GetText(kTextAgendaNext));
      page.EndTable();
      return;
    case kAgendaServiceParams:
      if (page.UserLevel < 3) return;
      page.BeginTable(0, 0, 0, "");
      page.BeginRow(0, 0);
      page.Write("<td colspan=\"4\">");
      page.WriteSpanText(GetText(kTextAgendaModes), true, false);
      if (page.UserLevel >= 2 && editable) {
        // Adding depends on room below kAgendaMaxInputs, and removing on having more than two
        // inputs, so the buttons work between 2 and the maximum.
        page.WriteImageSubmit(kAgendaAddInput, kPicAdd, kTextAgendaAddInput, count_val_ < kAgendaMaxInputs);
        page.WriteImageSubmit(kAgendaRemoveInput, kPicDelete, kTextAgendaRemoveInput, count_val_ > 2);
      }
      page.Write("</td></tr>");
      page.BeginRow(0, 0);
      page.WriteEmptyCell();
      page.WriteHeaderCellById(static_cast<int32_t>(kTextAgendaValue));
      page.WriteHeaderCellById(static_cast<int32_t>(kTextAgendaLegend));
      page.WriteHeaderCellById(static_cast<int32_t>(kTextAgendaColor));
      page.Write("</tr>");
      for (int i = 1; i <= count_val_; ++i) {
        TNod* pin = ChildByIdOfClass(kAgendaFirstInput + i - 1, ClassTNodPropIO);
        // A number without its pin gets no row, and the rows after it keep their own numbers.
        if (pin == nullptr) continue;
        page.BeginRow(0, 0);
        page.WriteTextCell("In" + IntToStr(i), true);
        page.Write("<td>");
        page.WriteNodeValueEditor(pin, editable, 10);
        page.Write("</td><td>");
        // Caption and colour are children of the pin, found by name. The cell is written even when
        // the child is missing, so the columns stay aligned.
        if (TNod* caption = pin->FindChildByName("Caption")) {
          if (editable) {
            page.WriteNodeTextInput(30, false, caption, "", "", false, "");
          } else {
            page.WriteEscaped(GetAsText(*caption));
          }
        }
        page.Write("</td><td>");
        if (TNod* colour = pin->FindChildByName("Color")) {
          if (editable) {
            page.WriteNodeTextInput(8, false, colour, "", "", false, "");
          } else {
            page.WriteEscaped(GetAsText(*colour));
          }
        }
        page.Write("</td></tr>");
      }
      page.EndTable();
      WriteDefaultsAndAnticipation(page, editable);
      return;
    default:
      TNodRessScheduling::WritePageBody(page, service);
  }
}

// The lambdas share one pattern: a labelled row that holds a control when editable and otherwise
// plain text. Every control is bound to a child node by id.
void TNodRessSetPointsPlannedList::WriteDefaultsAndAnticipation(THTMLBuffer& page, bool editable) {
  // Lists the inputs as choices, with "#" before the current one. A zero_text of 0 leaves out the
  // choice 0, so the separator depends on whether anything was written yet: current 2 of three
  // inputs gives "1=a|#2=b|3=c".
  auto numbers = [&](int current, uint32_t zero_text) {
    std::string choices;
    if (zero_text != 0) choices = std::string(current == 0 ? "#" : "") + "0=" + GetText(zero_text);
    for (int i = 1; i <= count_val_; ++i)
      choices += std::string(choices.empty() ? "" : "|") + (current == i ? "#" : "") + IntToStr(i) + "=" +
                 ReplaceChar(GetSetPointCaption(i), '|', '/');
    return choices;
  };
  auto select_row = [&](uint32_t label, int32_t id, const std::string& choices, const std::string& shown) {
    page.BeginLabelRow(GetText(label));
    if (editable) {
      page.WriteNodeChoiceSelect(choices, 0, ChildById(id));
    } else {
      page.WriteEscaped(shown);
    }
    page.EndLabelRow();
  };
  auto check_row = [&](uint32_t label, int32_t id) {
    page.BeginLabelRow(GetText(label));
    page.WriteNodeCheckBox(editable, ChildById(id));
    page.EndLabelRow();
  };
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextAgendaDefaults);
  page.BeginLabelRow(GetText(kTextAgendaResourceColor));
  if (editable) {
    page.WriteNodeTextInput(8, false, ChildById(kAgendaColor), "", "", false, "");
  } else {
    page.WriteEscaped(ColorToText(color_));
  }
  page.EndLabelRow();
  // Here 0 is a real choice, shown as undefined, so the agenda can do without a default set-point.
  select_row(kTextAgendaDefaultSetPoint, kAgendaDefault, numbers(default_, kTextAgendaUndefined),
             default_ == 0 ? GetText(kTextAgendaUndefined) : GetSetPointCaption(default_));
  check_row(kTextAgendaShown, kAgendaHasToBeShown);
  page.WriteSubtitleRowById(kTextAgendaAnticipation);
  check_row(kTextAgendaAnticipationOn, kAgendaHasAnticipation);
  // The mode and the minutes appear only while anticipation is on, so turning it on shows them
  // from the next time the page is written.
  if (has_anticipation_) {
    // No zero text is passed, so one of the inputs has to be chosen and there is no undefined
    // mode.
    select_row(kTextAgendaAnticipatedMode, kAgendaAnticipationMode, numbers(anticipation_mode_, 0),
               GetSetPointCaption(anticipation_mode_));
    for (auto [label, id] : {std::pair{kTextAgendaStartMinutes, kAgendaAdvTimeStart},
                             std::pair{kTextAgendaStopMinutes, kAgendaAdvTimeStop}}) {
      // Both minutes are input pins that a link may drive, hence the cast to the pin class that
      // can answer IsLinked. A missing pin just leaves its row out.
      auto* pin = dynamic_cast<TNodPropIOIn*>(ChildByIdOfClass(id, ClassTNodPropIOIn));
      if (pin == nullptr) continue;
      // Editable only while no link drives the minutes (and the start is not fixed by the kind).
      const bool free = editable && page.UserLevel >= 2 && !pin->IsLinked() &&
                        (id != kAgendaAdvTimeStart || !IsAnticipationStartFixed());
      page.BeginLabelRow(GetText(label));
      page.WriteNodeValueEditor(pin, free, 6);
      page.EndLabelRow();
    }
  }
  page.EndTable();
}
