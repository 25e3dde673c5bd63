/*
 * Opens a table from two comma-separated texts, first the column group with widths and alignments,
 * then the header row, and leaves the table open for the caller's rows.
 */
#include "kit/columns_table.h"

#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"

void BeginColumnsTableFromText(THTMLBuffer& page, int count, std::string_view widths,
                               std::string_view captions) {
  page.BeginTable(20, 1, -100, "");
  page.Write("<colgroup>");
  for (int i = 0; i < count; ++i) {
    // Fields count from 1. The last character of a field is its alignment letter, so "80R" gives
    // width 80, aligned right.
    const std::string field = GetField(widths, i + 1, ',');
    auto width = static_cast<int16_t>(StrToInt(field));
    page.Write("<col " + WidthAttribute(width) +
               AlignAttribute(field.empty() ? 0 : AlignCodeOf(field.back())) + ">");
  }
  page.Write("</colgroup>");
  // The header's font call changes these two page fields, so they are saved here and put back
  // after the row; otherwise later cells would inherit the header font.
  std::string kept_declarations = page.FontStyleDeclarations, kept_attribute = page.FontStyleAttribute;
  page.WriteFontStyleAttribute(14, 1, true, false, false);
  page.BeginRow(20, 19);
  for (int i = 0; i < count; ++i) page.WriteHeaderCell(GetField(captions, i + 1, ','));
  page.Write("</tr>");
  page.FontStyleDeclarations = kept_declarations;
  page.FontStyleAttribute = kept_attribute;
}
