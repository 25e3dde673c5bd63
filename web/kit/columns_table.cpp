/*
 * Opens a table from two comma-separated lists, one giving each column's width and alignment, the
 * other its caption, and writes the column group and the header row. The data rows and the table's
 * end are left to the caller.
 */
#include "web/kit/columns_table.h"

#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "web/kit/emit.h"
#include "web/kit/page_buffer.h"

namespace {

// The n-th (0-based) comma-separated field of a text; empty past the last one.
std::string_view FieldAt(std::string_view text, int n) {
  // For n = 1 in "a,b,c" one pass cuts off "a," and the result is "b".
  for (int i = 0; i < n; ++i) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return {};
    text.remove_prefix(comma + 1);
  }
  return text.substr(0, text.find(','));
}

}  // namespace

void BeginColumnsTableFromSpec(THTMLBuffer& page, int count, std::string_view spec,
                               std::string_view captions) {
  page.BeginTable(20, 1, -100, "");
  page.Write("<colgroup>");
  for (int i = 0; i < count; ++i) {
    std::string_view field = FieldAt(spec, i);
    auto width = static_cast<int16_t>(StrToInt(field));
    // The field's last character chooses the alignment; an empty field has none to read and takes
    // code 0.
    page.Write("<col " + WidthAttribute(width) +
               AlignAttribute(field.empty() ? 0 : AlignCodeOf(field.back())) + ">");
  }
  page.Write("</colgroup>");
  // Kept so that the header's font does not stay the current one for the rows that follow.
  std::string kept_declarations = page.FontStyleDeclarations, kept_attribute = page.FontStyleAttribute;
  page.WriteFontStyleAttribute(14, 1, true, false, false);
  page.BeginRow(20, 19);
  for (int i = 0; i < count; ++i) page.WriteHeaderCell(FieldAt(captions, i));
  page.Write("</tr>");
  page.FontStyleDeclarations = kept_declarations;
  page.FontStyleAttribute = kept_attribute;
}
