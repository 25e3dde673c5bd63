// The field report of a record store (its owner's structure tab): one row per data field with its index,
// name, label, unit, type and, when a value source is bound, the value the owner gives it now.
//
//   auto* grid = new THMLGridZCAFieldsReport(owner, store.FieldList(), owner);   // owned by the page
//   grid->Prepare();
//   grid->Render();
#pragma once

#include <cstdint>
#include <string>

#include "kit/grid.h"
#include "resources/store/zca_fields.h"

class TNodRess;

class THMLGridZCAFieldsReport : public THTMLGrid {
 public:
  // values: the resource asked for each field's current value; nullptr: no value column.
  THMLGridZCAFieldsReport(TNod* node, const TZCAFieldList& fields, TNodRess* values);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TZCAFieldList fields_;
  TNodRess* values_;
};
