/*
 * Turns a grid's column choice and its small and bold flags into one short text and back, and lets
 * a user edit them on a page. FormatValue and ParseValue are the two halves of that text form,
 * which GetValue and SetValue expose as the node's value. WritePage runs ApplyPostedFields before
 * it draws the editor from the same fields, so the page shows what was just applied. Slots holds
 * column numbers, with 0 for an empty slot, while the text holds column keys, and ColumnByKey
 * leads from a key back to its number.
 */
#include "kit/grid_pref.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/page_kit.h"

ORVO_NOD_CLASS_DEFINE(TNodPropGridPref, TNodPropVirtualString, NodInfo(7, 85, kPicGridPref, kTextTableSetup));

std::string TNodPropGridPref::ColumnKey(int) const {
  return std::string();
}

int32_t TNodPropGridPref::ColumnCaptionId(int) const {
  return 0;
}

// With Small set and slots 3, 0, 5 this gives "S;|", the key of column 3, "|", the key of column 5
// and "|". The empty slot leaves no trace, so a later ParseValue closes the gap.
std::string TNodPropGridPref::FormatValue() const {
  std::string text;
  if (Small) text += "S;";
  if (Bold) text += "B;";
  text += "|";
  for (int n = 0; n < SlotCount && n < kGridPrefSlots; ++n)
    if (Slots[n] != 0) text += CutText(ColumnKey(Slots[n]), kGridPrefKeyMax) + "|";
  return CutText(text, 255);
}

int TNodPropGridPref::ColumnByKey(std::string_view key) const {
  // Numbers start at 1 because 0 means no column. Keys are cut here as in FormatValue, so a key
  // shortened on writing is still found.
  for (int c = 1; c < ColumnBound; ++c)
    if (SameText(CutText(ColumnKey(c), kGridPrefKeyMax), key)) return c;
  return 0;
}

void TNodPropGridPref::ParseValue(std::string_view text) {
  Small = Bold = false;
  size_t bar = text.find('|');
  std::string_view flags = text.substr(0, bar);
  while (!flags.empty()) {
    size_t semi = flags.find(';');
    std::string_view part = flags.substr(0, semi);
    if (SameText(part, "S")) Small = true;
    if (SameText(part, "B")) Bold = true;
    flags = semi == std::string_view::npos ? std::string_view() : flags.substr(semi + 1);
  }
  std::fill(std::begin(Slots), std::end(Slots), 0);
  int next = 0;
  // Text without a bar is read as flags alone and leaves the slots cleared.
  std::string_view rest = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
  while (!rest.empty()) {
    size_t at = rest.find('|');
    std::string_view field = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    if (field.empty()) continue;
    int c = ColumnByKey(field);
    // An unknown key takes no slot, so the columns after it move up.
    if (c == 0) continue;
    if (next >= SlotCount || next >= kGridPrefSlots) break;
    Slots[next++] = static_cast<uint8_t>(c);
  }
}

bool TNodPropGridPref::GetValue(TZODValue& value) {
  ValueFromStr(value, FormatValue());
  return true;
}

bool TNodPropGridPref::SetValue(const TZODValue& value) {
  std::string before = FormatValue();
  ParseValue(ValueAsStr(value));
  // Comparing the formatted text ignores differences it does not carry, such as an empty slot
  // between two columns.
  if (FormatValue() != before) Changed();
  return true;
}

void TNodPropGridPref::ApplyPostedFields() {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr || !b->WritePermission || !b->BeginPostedActions()) return;
  std::string name, value;
  std::string before = FormatValue();
  while (b->NextPostedField(name, value, 255)) {
    int32_t code = 0, field = 0;
    if (!ParseControlName(name, code, field)) continue;
    if (code == kGridPrefStyleCode && field == kGridPrefSmallField) Small = StrToBool(value);
    if (code == kGridPrefStyleCode && field == kGridPrefBoldField) Bold = StrToBool(value);
    // The posted field is the slot number, counted from 1. The clamp keeps the column number
    // within the byte that stores it, and 0 empties the slot.
    if (code == kGridPrefColumnCode && field >= 1 && field <= SlotCount && field <= kGridPrefSlots)
      Slots[field - 1] = static_cast<uint8_t>(StrToIntClamped(value, 0, 255));
  }
  if (FormatValue() != before) Changed();
}

void TNodPropGridPref::WriteColumnSelect(int slot) {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr || slot < 1 || slot > kGridPrefSlots) return;
  b->BeginSelect(1, 0, MakeControlName(kGridPrefColumnCode, slot), false, "", false);
  b->AddOption("0", "---", Slots[slot - 1] == 0, "");
  for (int c = 1; c < ColumnBound; ++c)
    b->AddOption(std::to_string(c), GetText(ColumnCaptionId(c)), Slots[slot - 1] == c, "");
  b->EndSelect();
}

void TNodPropGridPref::WriteEditor() {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr) return;
  if ((SectionFlags & 2) == 0) {
    b->WriteSubtitleRowById(kTextTextStyle);
    b->BeginLabelRow(GetText(kTextSmall));
    b->WriteCheckBox(MakeControlName(kGridPrefStyleCode, kGridPrefSmallField), "", Small, b->WritePermission);
    b->EndLabelRow();
    b->BeginLabelRow(GetText(kTextBold));
    b->WriteCheckBox(MakeControlName(kGridPrefStyleCode, kGridPrefBoldField), "", Bold, b->WritePermission);
    b->EndLabelRow();
  }
  if ((SectionFlags & 1) == 0) {
    b->WriteSubtitleRowById(kTextColumns);
    for (int n = 1; n <= SlotCount && n <= kGridPrefSlots; ++n) {
      b->BeginLabelRow(GetText(kTextColumn) + " " + std::to_string(n));
      WriteColumnSelect(n);
      b->EndLabelRow();
    }
  }
}

void TNodPropGridPref::WritePage() {
  THTMLBuffer* b = CurrentPageBuffer;
  if (b == nullptr) return;
  ApplyPostedFields();
  b->Clear(false);
  b->MarkGridPresent();
  b->LabelsRight = true;
  b->BeginHeaderForm(GetText(kTextTableSetup), static_cast<int32_t>(GetIconPos()), this, b->PageCode,
                     HeaderButtons({kActionEnable}), false);
  b->BeginFitHeightAreaRightCol(100, 23);
  WriteEditor();
  b->WriteFillerRowAndEndTable();
}
