/*
 * Draws a table of a store's data fields. The constructor copies the field list and declares the
 * columns, FillItems queues the field numbers from 4 on, and WriteItemCells turns a number back
 * into its field and writes the cells in column order.
 */
#include "resources/store/zca_report_grid.h"

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "resources/store/data_storage.h"

THMLGridZCAFieldsReport::THMLGridZCAFieldsReport(TNod* node, const TZCAFieldList& fields, TNodRess* values)
    : THTMLGrid(node, nullptr, 0, true, 0, 0), fields_(fields), values_(values) {
  GroupFilterEnabled = false;
  ShowTitleBar = false;
  AddColumn(-5, kAlignRight, "ID", false, false, 0);
  AddColumn(0, kAlignLeft, "", false, false, 0);
  for (int32_t caption : {kTextFluxName, kTextFluxLabel, kTextFluxUnit, kTextFluxFormat})
    AddColumn(0, kAlignLeft, GetText(caption), false, false, 0);
  // Tied to the same condition as the value cell in WriteItemCells; both must change together or
  // cells and headings no longer line up.
  if (values_ != nullptr) AddColumn(0, kAlignLeft, GetText(kTextFluxValue), false, false, 0);
}

void THMLGridZCAFieldsReport::FillItems() {
  for (int n = kZCAStepFieldCount + 1; n <= static_cast<int>(fields_.size()); ++n) AddItem(GridNumberItem(n));
}

void THMLGridZCAFieldsReport::WriteItemCells(TObjQueue* item, int32_t, bool) {
  const int n = GridItemNumber(item);
  // Leaving before BeginStyledRow avoids an opened row without its closing tag.
  if (n <= kZCAStepFieldCount || n > static_cast<int>(fields_.size())) return;
  const TZCAFieldDescriptor& f = fields_[static_cast<size_t>(n - 1)];
  THTMLBuffer& p = *PageBuffer();
  BeginStyledRow();
  p.WriteAlignedTextCell(IntToZeroFilled(n, 3), kAlignRight, true);
  p.WriteTextCell(GetText(kTextFluxDatum) + ": " + f.Name, true);
  p.WriteTextCell(f.Name, true);
  p.WriteTextCell(f.Label, true);
  p.WriteTextCell(ZCAFieldUnitText(fields_, n, true), true);
  p.WriteTextCell(ZCATypeName(f.Type), true);
  if (values_ != nullptr) {
    TZODValue value;
    int32_t code = 2;
    // Asked by field name while the row is drawn, so values_ must outlive the grid.
    values_->GetZCAInputValue(f.Name, value, code);
    p.WriteTextCell(ValueAsStr(value), true);
  }
  p.Write("</tr>");
}
