// The variables tab shared by the meter sites that keep one import variable per ticked entry of their
// catalogue (the meter sites, the Euridis bus site, the tele-information client site): a heading with the
// site's icon, one check box per entry in rows of a few columns, eight rows a page, and the clearing of every
// import/export variable that "Unselect all" asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class THTMLBuffer;
class TNod;

// How the grid lays its cells out: so many a row, each of the given CSS width.
struct TEntryGridLayout {
  int Columns = 4;
  std::string_view CellWidth = "200px";
};

// The check box of entry i is named MakeControlName(field_code, i), labelled caption(i), ticked when
// ticked(i); an entry for which shown(i) is false takes no cell (every entry is shown without it). Only the
// check boxes of the page on view are posted, so those of other pages keep their variables.
void WriteEntryGrid(THTMLBuffer& page, TNod& site, std::string_view heading, int entries,
                    const std::function<std::string(int)>& caption, const std::function<bool(int)>& ticked,
                    int32_t field_code, bool editable, const TEntryGridLayout& layout = {},
                    const std::function<bool(int)>& shown = nullptr);
bool HasImportExportVariables(const TNod& site);
void FreeImportExportVariables(TNod& site);
