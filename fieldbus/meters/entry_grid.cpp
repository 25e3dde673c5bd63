#include "fieldbus/meters/entry_grid.h"

#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"
#include "resources/points/import_export.h"

namespace {

constexpr int kGridColumns = 4;

}  // namespace

void WriteEntryGrid(THTMLBuffer& page, TNod& site, std::string_view heading, int entries,
                    const std::function<std::string(int)>& caption, const std::function<bool(int)>& ticked,
                    int32_t field_code, bool editable) {
  page.BeginTable(23, 0, -100, "");
  page.Write("<tr><td colspan=\"4\">");
  page.WriteLibImage(static_cast<int32_t>(site.GetInfo().Icon), "");
  page.Write(" <b>");
  page.WriteEscaped(heading);
  page.Write("</b></td></tr>");
  for (int i = 0; i < entries; ++i) {
    if (i % kGridColumns == 0) page.Write("<tr>");
    page.Write("<td style=\"width:200px\">");
    page.WriteCheckBox(MakeControlName(field_code, i), caption(i), ticked(i), editable);
    page.Write("</td>");
    if (i % kGridColumns == kGridColumns - 1 || i == entries - 1) page.Write("</tr>");
  }
  page.EndTable();
}

bool HasImportExportVariables(const TNod& site) {
  for (TNod* c = site.FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRessImportExport_)) return true;
  return false;
}

void FreeImportExportVariables(TNod& site) {
  for (TNod* c = site.FirstChild(); c != nullptr;) {
    TNod* next = c->NextSibling();
    if (c->IsOfClass(ClassTNodRessImportExport_)) c->Destroy();
    c = next;
  }
}
