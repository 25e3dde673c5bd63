#include "resources/period_rows.h"

#include <algorithm>
#include <string>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"
#include "nodes/values.h"
#include "resources/period_clock.h"

namespace {

constexpr int32_t kTextClockOffset = 973530;  // "Offset à l'horloge (s)"
constexpr int32_t kTextGmtClock = 973531;     // "Horloge GMT"
// Choices above this one (1 hour) may be counted on UTC.
constexpr int kLastChoiceWithoutGmt = 13;
constexpr int16_t kPeriodSelectWidth = 120;
constexpr int16_t kOffsetEditorSize = 6;

int CurrentPeriodChoice(const TNod& node, int32_t child_id) {
  return ClampPeriodChoice(GetChildLong(node, child_id));
}

// "value=caption" entries joined by "|", the current one marked with "#".
void AddPeriodChoice(std::string& choices, int value, int current) {
  if (!choices.empty()) choices += '|';
  if (value == current) choices += '#';
  choices += IntToStr(value) + "=" + PeriodText(value, CurrentLanguage());
}

// Two blanks, the label and the editor of the child.
void WriteInlineEditor(THTMLBuffer& page, TNod& node, int32_t label_text, int32_t child_id) {
  TNod* child = node.ChildById(child_id);
  if (child == nullptr) return;
  page.Write("&nbsp;&nbsp;");
  page.WriteEscaped(GetText(label_text));
  page.Write("&nbsp;");
  page.WriteNodeValueEditor(child, true, kOffsetEditorSize);
}

}  // namespace

void WritePeriodSelect(THTMLBuffer& page, TNod& node, const TPeriodRowLayout& row) {
  const int first = std::max(row.FirstChoice, 1);
  const int last = ClampPeriodChoice(row.LastChoice);
  if (last <= first) return;
  const int current = CurrentPeriodChoice(node, row.PeriodChild);
  if (!page.WritePermission) {
    page.WriteEscaped(PeriodText(current, CurrentLanguage()));
    return;
  }
  // A stored period outside the row's choices (set by a peer or a file) is offered too, in its place, so
  // that a post of the page keeps it.
  std::string choices;
  AddPeriodChoice(choices, 0, current);
  if (current > 0 && current < first) AddPeriodChoice(choices, current, current);
  for (int choice = first; choice <= last; ++choice) AddPeriodChoice(choices, choice, current);
  if (current > last) AddPeriodChoice(choices, current, current);
  page.WriteNodeChoiceSelect(choices, kPeriodSelectWidth, node.ChildById(row.PeriodChild));
}

void WritePeriodRow(THTMLBuffer& page, TNod& node, const TPeriodRowLayout& row) {
  page.BeginLabelRow(GetText(row.LabelText));
  WritePeriodSelect(page, node, row);
  const int current = CurrentPeriodChoice(node, row.PeriodChild);
  if (current > 0) {
    WriteInlineEditor(page, node, kTextClockOffset, row.OffsetChild);
    if (current > kLastChoiceWithoutGmt) WriteInlineEditor(page, node, kTextGmtClock, row.GmtChild);
  } else if (row.NoPeriodText != 0) {
    page.Write("&nbsp;&nbsp;");
    page.WriteEscaped(GetText(row.NoPeriodText));
  }
  page.EndLabelRow();
}
