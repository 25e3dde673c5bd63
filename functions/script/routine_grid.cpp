/*
 * Shows the script routines of the process library as a table of twenty rows per page. The
 * constructor lays out the columns, FillItems collects the nodes, CompareItems orders two of them
 * by column id and WriteItemCells writes one row. The last two cast their items without a test,
 * which holds because FillItems admits routines only.
 */
#include "functions/script/routine_grid.h"

#include "functions/script/script_nodes.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "tree/process/process_root.h"

namespace {

constexpr int32_t kRoutineRowsPerPage = 20;

// Sorting and display both use this, so they agree that a routine without a script has run 0
// times.
int64_t RunCount(const TNodScriptRoutine& routine) {
  return routine.Script() != nullptr ? static_cast<int64_t>(routine.Script()->RunCount()) : 0;
}

}  // namespace

THTMLGridScriptRoutine::THTMLGridScriptRoutine(TNod* node)
    : THTMLGrid(node, nullptr, kRoutineRowsPerPage, false, kColFamily, 0) {
  // WriteItemCells writes its cells in this same order, down to the empty last one; a column added
  // or moved here must be changed there too.
  AddColumn(20, kAlignCenter, "", false, false, kColIcon);
  AddColumn(-30, kAlignLeft, GetText(kTextScriptLabel), true, false, kColLabel);
  AddColumn(-20, kAlignLeft, GetText(kTextScriptFamily), true, false, kColFamily);
  AddColumn(-35, kAlignLeft, GetText(kTextScriptLastResult), true, false, kColResult);
  AddColumn(-15, kAlignRight, GetText(kTextScriptRunCount), true, false, kColCount);
  AddColumn(20, kAlignCenter, "", false, false, kColEnd);
}

void THTMLGridScriptRoutine::FillItems() {
  TNodProcess* process = ProcessRoot();
  TNod* library = process != nullptr ? process->LibraryFolder() : nullptr;
  if (library == nullptr) return;
  // Only direct children are looked at, so a routine deeper in the library is not listed.
  for (TNod* child = library->FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->IsOfClass(ClassTNodScriptRoutine)) AddItem(child);
}

int THTMLGridScriptRoutine::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  auto* x = static_cast<TNodScriptRoutine*>(a);
  auto* y = static_cast<TNodScriptRoutine*>(b);
  switch (column_id) {
    case kColFamily:
      return CompareTextLocale(x->Library(), y->Library());
    case kColResult:
      return CompareTextLocale(x->GetLastResult(), y->GetLastResult());
    case kColCount:
      // Compared as numbers, so 9 comes before 10; as text it would come after.
      return CompareInt(RunCount(*x), RunCount(*y));
    default:
      return CompareTextLocale(x->GetLabel(), y->GetLabel());
  }
}

void THTMLGridScriptRoutine::WriteItemCells(TObjQueue* item, int32_t, bool) {
  auto* routine = static_cast<TNodScriptRoutine*>(item);
  THTMLBuffer& p = *PageBuffer();
  const std::string open =
      p.BuildPopupScript(routine, kScriptPageFrames, "", "WF" + routine->GetName(), 1000, 700, true);
  // The picture and the label open the editor.
  BeginStyledRow();
  p.Write("<td style=\"text-align:center\">");
  p.WriteLibImageButton(open, 0, static_cast<int32_t>(routine->GetInfo().Icon), kTextScriptEdition, true);
  // The script text sits inside a quoted attribute, so it is escaped; a double quote in it would
  // otherwise end the attribute early.
  p.Write("</td><td class=\"nobr\" style=\"cursor:pointer\" onclick=\"" + Escape(open, kEscapeHtmlAttribute) +
          "\">");
  p.WriteEscaped(routine->GetLabel());
  p.Write("</td>");
  p.WriteTextCell(routine->Library(), false);
  p.WriteTextCell(routine->GetLastResult(), false);
  p.WriteAlignedTextCell(IntToStr(RunCount(*routine)), kAlignRight, false);
  p.Write("<td></td></tr>");
}
