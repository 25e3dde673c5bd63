// The variables tab shared by the meter sites that keep one import variable per ticked entry of their own
// small catalogue (the Euridis bus site, the tele-information client site): a heading with the site's icon,
// one check box per entry in four columns of 200 pixels, and the clearing of every import/export variable
// that "Unselect all" asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class THTMLBuffer;
class TNod;

// The check box of entry i is named MakeControlName(field_code, i), labelled caption(i), ticked when
// ticked(i).
void WriteEntryGrid(THTMLBuffer& page, TNod& site, std::string_view heading, int entries,
                    const std::function<std::string(int)>& caption, const std::function<bool(int)>& ticked,
                    int32_t field_code, bool editable);
bool HasImportExportVariables(const TNod& site);
void FreeImportExportVariables(TNod& site);
