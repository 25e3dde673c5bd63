/*
 * Draws the check-box grid from which a meter site's variables are chosen, and finds or destroys
 * the import/export children of a site. WriteEntryGrid first gathers the entries to show, then
 * lays them out in rows and leaves it to the page buffer to say which rows are on view.
 */
#include "fieldbus/meters/entry_grid.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"
#include "resources/points/import_export.h"

namespace {

constexpr uint16_t kEntryGridRowsPerPage = 8;

}  // namespace

void WriteEntryGrid(THTMLBuffer& page, TNod& site, std::string_view heading, int entries,
                    const std::function<std::string(int)>& caption, const std::function<bool(int)>& ticked,
                    int32_t field_code, bool editable, const TEntryGridLayout& layout,
                    const std::function<bool(int)>& shown) {
  const int columns = std::max(layout.Columns, 1);
  std::vector<int> cells;
  cells.reserve(static_cast<size_t>(std::max(entries, 0)));
  for (int i = 0; i < entries; ++i)
    if (!shown || shown(i)) cells.push_back(i);
  // Rounded up: 10 cells in 4 columns give (10 + 3) / 4 = 3 rows, the last with two cells. The
  // minimum of one column above prevents a division by zero.
  const size_t rows = (cells.size() + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns);
  page.BeginTable(23, 0, -100, "");
  page.Write("<tr><td colspan=\"" + std::to_string(columns) + "\">");
  page.WriteLibImage(static_cast<int32_t>(site.GetInfo().Icon), "");
  page.Write(" <b>");
  page.WriteEscaped(heading);
  page.Write("</b></td></tr>");
  page.BeginPaging(static_cast<uint16_t>(std::min<size_t>(rows, 65535)), kEntryGridRowsPerPage);
  const std::string cell_open = "<td style=\"width:" + std::string(layout.CellWidth) + "\">";
  for (size_t row = 0; row < rows; ++row) {
    if (!page.NextRowInPage()) continue;
    page.Write("<tr>");
    const size_t end = std::min(cells.size(), (row + 1) * static_cast<size_t>(columns));
    for (size_t k = row * static_cast<size_t>(columns); k < end; ++k) {
      page.Write(cell_open);
      // The name uses the entry number, not the cell position, so hidden entries do not shift the
      // others.
      page.WriteCheckBox(MakeControlName(field_code, cells[k]), caption(cells[k]), ticked(cells[k]),
                         editable);
      page.Write("</td>");
    }
    page.Write("</tr>");
  }
  page.WritePagerRow();
  page.EndTable();
}

bool HasImportExportVariables(const TNod& site) {
  for (TNod* c = site.FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessImportExport_)) return true;
  return false;
}

void FreeImportExportVariables(TNod& site) {
  for (TNod* c = site.FirstChild(); c != nullptr;) {
    // Fetched first, because the child cannot be asked for its sibling once destroyed.
    TNod* next = c->NextSibling();
    if (c->IsOfClass(ClassTNodRessImportExport_)) c->Destroy();
    c = next;
  }
}
