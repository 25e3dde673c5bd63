// Tables whose columns are described by a short text: "<width><align letter>" per column, separated by
// commas (a negative width is a percentage; the letters L, C, R and J align left, centre, right and
// justify), with the column captions in a second comma-separated text.
#pragma once

#include <string_view>

class THTMLBuffer;

// A bordered full-width table with its column group and a header row of the count captions (font 14 px,
// bold, on palette colour 19). The caller writes the rows and ends the table.
void BeginColumnsTableFromText(THTMLBuffer& page, int count, std::string_view widths,
                               std::string_view captions);
