// The pieces of the dashboard pages: a stand-alone responsive document (Bootstrap 3 layout, jQuery, the
// date-time picker and the WChart component), written as UTF-8 text with single carriage returns. Labels,
// units and colours come from the user: labels and units are escaped for the place they are written in
// (page text, attribute or script string) and a colour that is not #RRGGBB is replaced by the default one.
//
//   WriteDashboardHead(page, "Tableau de bord");
//   ... WriteSectionHeader(page, "Détail", view.ZoomPicker, kDashboardZoomField, "glyphicon-search", ...)
//   BeginChartScript(page, counter, "Graph1", true, scale, false);  WriteColumnSeries(...);
//   EndChartScript(page); WriteDashboardEnd(page);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "energy/dashboards/dashboard.h"

class THTMLBuffer;

// The posted button fields of the dashboard forms: the date, the zoom and the time scale.
enum : int { kDashboardDateField = 25, kDashboardZoomField = 26, kDashboardScaleField = 27 };

// The colour as it stands when it is "#RRGGBB", else the fallback.
std::string SafeColour(std::string_view colour, std::string_view fallback);
// The language code of the pickers and charts: "fr", "en", "de", "it", "es" or "ca".
std::string DashboardLanguageCode();

// ---- the frame
void WriteDashboardHead(THTMLBuffer& page, std::string_view title);
void WriteDashboardEnd(THTMLBuffer& page);
void WriteDashboardScripts(THTMLBuffer& page);
void WriteDashboardInitScript(THTMLBuffer& page);

// One option of the default-scale selector of the parameters tab (text in the page's character set).
void WriteScaleOption(THTMLBuffer& page, int value, std::string_view text, bool selected, bool disabled);

// ---- content (labels and units in UTF-8)
void WriteColorRule(THTMLBuffer& page, std::string_view css_class, std::string_view colour);
void WriteCallout(THTMLBuffer& page, std::string_view text);
void WriteTimeScaleSection(THTMLBuffer& page, int current_scale, int period_choice);
void WriteSectionHeader(THTMLBuffer& page, std::string_view title, const TDashboardPicker& picker, int field,
                        std::string_view icon, const TDateRecord& date, bool has_readings);
void OpenPanel(THTMLBuffer& page, std::string_view id);
void OpenLegend(THTMLBuffer& page);
void CloseDiv(THTMLBuffer& page);
void WriteChartHolder(THTMLBuffer& page);
void WriteLegendItem(THTMLBuffer& page, std::string_view label, std::string_view css_class);
void OpenStatsTable(THTMLBuffer& page);
void CloseStatsTable(THTMLBuffer& page);
void WriteStatsRow(THTMLBuffer& page, std::string_view label, std::string_view unit,
                   std::string_view css_class, const TFieldStats& stats);
void WriteKeyFigure(THTMLBuffer& page, std::string_view label, std::string_view unit,
                    std::string_view icon_class, std::string_view value, std::string_view per_area,
                    std::string_view css_class);

// ---- scripts
void OpenReadyScript(THTMLBuffer& page);
void CloseReadyScript(THTMLBuffer& page);
void WriteTimeScaleScript(THTMLBuffer& page);
void WritePickerScript(THTMLBuffer& page, const TDashboardPicker& picker);
void WriteChartRefreshScript(THTMLBuffer& page, int charts);
void BeginChartScript(THTMLBuffer& page, int& counter, std::string_view panel, bool axes, int scale,
                      bool legend);
// One column series: label and unit in UTF-8, the joined items of BuildSeriesValues.
void WriteColumnSeries(THTMLBuffer& page, std::string_view label, std::string_view unit,
                       std::string_view colour, bool first, const std::vector<TSeriesItem>& items,
                       std::string_view icon_font, std::string_view icon);
void EndChartScript(THTMLBuffer& page);
struct TPieSlice {
  std::string Value, Label, Colour;
};
// The pie of up to 7 slices; with none or more the holder says "Aucune information disponible".
void WritePieChartScript(THTMLBuffer& page, int& counter, std::string_view panel, std::string_view unit,
                         const std::vector<TPieSlice>& slices);
