/*
 * Writes the HTML and script fragments that dashboard pages are assembled from: head, pickers,
 * panels, tables, key figures and charts. Each function appends to the page buffer, so the order
 * of calls is the order in the document, and the opening functions need their closing
 * counterparts. The markup and the scripts meet through element ids: a picker's name links its
 * form to its script, and a panel's id links a chart to its holder. Chart functions share a
 * counter owned by the caller, which numbers the script variables that the refresh handler later
 * uses. Labels, units and titles are escaped for the place they land in, and colours are checked
 * before use.
 */
#include "energy/dashboards/dashboard_kit.h"

#include <cctype>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"

namespace {

// A pie with more slices than this is replaced by the "no information" text.
constexpr size_t kPieSlicesMax = 7;
// Both texts are written without escaping, this one inside a double-quoted attribute and the next
// one also inside a script string. They must stay free of double quotes, backslashes and markup.
constexpr std::string_view kNoReading = "Il n'y a pas encore de relevé en mémoire pour ce tableau de bord";
constexpr std::string_view kNoInformation = "Aucune information disponible";

// The served library files of the dashboard pages, in the order the head and the scripts name them.
constexpr const char* kStyleSheets[] = {"/lib/bootstrap/css/bootstrap.min.css",
                                        "/lib/datetimepicker/css/bootstrap-datetimepicker.min.css",
                                        "/styles/dashboard.css"};
// jQuery comes before Bootstrap and the date-time picker, which are built on it and fail if they
// load first.
constexpr const char* kScripts[] = {"/scripts/commontools.js",
                                    "/lib/jquery/jquery.min.js",
                                    "/lib/bootstrap/js/bootstrap.min.js",
                                    "/lib/moment/moment.min.js",
                                    "/lib/snapsvg/snap.svg-min.js",
                                    "/scripts/WChart.js",
                                    "/lib/datetimepicker/js/bootstrap-datetimepicker.min.js"};

// The URL kinds of the served library files (".js", ".css"; fonts go as plain bytes, ".cab").
enum : int { kUrlScript = 6, kUrlFont = 7, kUrlStyleSheet = 8 };

std::string FileUrl(std::string_view served, int kind) {
  return LibFileUrlOfKind(FindEmbeddedFile(served), kind);
}

// This helper and the next two each suit one destination: element content, a quoted attribute, or
// a quoted script string. They are not interchangeable, because the characters that end each
// context differ.
void Text(THTMLBuffer& page, std::string_view text) {
  EscapeOnto(page, text, kEscapeHtmlCell);
}
void Attribute(THTMLBuffer& page, std::string_view text) {
  EscapeOnto(page, text, kEscapeHtmlAttribute);
}
void ScriptString(THTMLBuffer& page, std::string_view text) {
  EscapeOnto(page, text, kEscapeScriptString);
}

// A CSS class or glyph name of the kit: letters, digits, '-', '_' and blanks only.
bool PlainClass(std::string_view text) {
  // The cast matters because isalnum is undefined for negative char values, which accented bytes
  // can be. An empty text passes.
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != ' ') return false;
  return true;
}

void WriteClockSpan(THTMLBuffer& page, std::string_view period) {
  page.Write(
      "<span class=\"glyphicon glyphicon-time clock\" data-toggle=\"tooltip\" data-placement=\"left\" "
      "title=\"");
  // The period text is still in the ANSI character set here, unlike the labels, which callers hand
  // over as UTF-8.
  Attribute(page, AnsiToUtf8(period));
  page.Write("\"></span>");
}

void WriteNumberWithUnit(THTMLBuffer& page, double value, std::string_view unit) {
  // Rounds before converting, so 3.14159 is shown as 3.14.
  page.Write(FloatToStr(RoundTo(value, 2)));
  page.Write("<sup>");
  Text(page, unit);
  page.Write("</sup>");
}

}  // namespace

// Accepts just '#' followed by six hexadecimal digits: "#1a2B3c" passes, while "red" and "#fff"
// give the fallback. The result can therefore go into CSS and script strings without escaping. The
// fallback itself is not checked, so it has to be a valid colour.
std::string SafeColour(std::string_view colour, std::string_view fallback) {
  // The size is tested first, so an empty view is never indexed.
  bool ok = colour.size() == 7 && colour[0] == '#';
  for (size_t i = 1; ok && i < colour.size(); ++i)
    ok = std::isxdigit(static_cast<unsigned char>(colour[i])) != 0;
  return std::string(ok ? colour : fallback);
}

// The code goes unescaped into script strings and a file name, so the fields of this list must
// remain plain letters.
std::string DashboardLanguageCode() {
  return GetLangField("fr|en|de|it|es|ca");
}

// Leaves the body element open; WriteDashboardEnd closes it after the content.
void WriteDashboardHead(THTMLBuffer& page, std::string_view title) {
  page.Write("<!DOCTYPE html>\r<html>\r<head>\r<meta charset=\"utf-8\">");
  page.Write("\r<meta content=\"IE=edge\" http-equiv=\"X-UA-Compatible\">");
  page.Write("\r<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1\">");
  page.Write("\r<title>");
  Text(page, title);
  page.Write("</title>");
  for (const char* sheet : kStyleSheets)
    page.Write("\r<link href=\"" + FileUrl(sheet, kUrlStyleSheet) + "\" rel=\"stylesheet\">");
  // The fonts of the pages, served as files of their own.
  page.Write("\r<style>");
  page.Write("\r@font-face{font-family:\"Raleway\";font-weight:400;src:url(\"" +
             FileUrl("/lib/raleway/raleway-latin-400-normal.woff", kUrlFont) + "\") format(\"woff\");}");
  page.Write("\r@font-face{font-family:\"Raleway\";font-weight:700;src:url(\"" +
             FileUrl("/lib/raleway/raleway-latin-700-normal.woff", kUrlFont) + "\") format(\"woff\");}");
  page.Write("\r@font-face{font-family:\"Glyphicons Halflings\";src:url(\"" +
             FileUrl("/lib/bootstrap/fonts/glyphicons-halflings-regular.woff", kUrlFont) +
             "\") format(\"woff\");}");
  page.Write("\r</style>\r</head>\r<body>");
}

void WriteDashboardEnd(THTMLBuffer& page) {
  page.Write("\r</body>\r</html>");
}

// Has to be written before any script that uses $ or WChart, since the browser runs these blocks
// in document order.
void WriteDashboardScripts(THTMLBuffer& page) {
  for (const char* script : kScripts)
    page.Write("\r<script src=\"" + FileUrl(script, kUrlScript) + "\"></script>");
  const std::string language = DashboardLanguageCode();
  // Only these four languages load a locale file for the picker; "en" and "ca" load none.
  if (language == "fr" || language == "de" || language == "it" || language == "es")
    page.Write(
        "\r<script src=\"" +
        FileUrl("/lib/datetimepicker/js/locales/bootstrap-datetimepicker." + language + ".js", kUrlScript) +
        "\"></script>");
}

// Expects the ids menu-toggle, wrapper and sidebar-wrapper in the page frame. The handler from
// WriteChartRefreshScript is bound to the same button, and jQuery keeps both.
void WriteDashboardInitScript(THTMLBuffer& page) {
  page.Write("\r<script>$(function() {");
  page.Write("\r$(\"[data-toggle='tooltip']\").tooltip();");
  page.Write("\r$(\"#menu-toggle\").click(function(e) {\re.preventDefault();");
  page.Write("\r$(\"#wrapper\").toggleClass(\"animation\").toggleClass(\"toggled\");");
  page.Write("\r$(\"#sidebar-wrapper\").toggleClass(\"animation\");\r});");
  page.Write("\r\r});</script>");
}

// The two flags are independent, so a current scale that is not available can still be shown as
// selected.
void WriteScaleOption(THTMLBuffer& page, int value, std::string_view text, bool selected, bool disabled) {
  page.Write("<option value=\"" + std::to_string(value) + "\"");
  if (selected) page.Write(" selected");
  if (disabled) page.Write(" disabled");
  page.Write(">");
  Text(page, text);
  page.Write("</option>\r");
}

// The class name is written into the style rule as it is, so a name with other characters produces
// no rule at all. An invalid colour does not drop the rule; it turns grey.
void WriteColorRule(THTMLBuffer& page, std::string_view css_class, std::string_view colour) {
  if (!PlainClass(css_class)) return;
  const std::string safe = SafeColour(colour, "#999999");
  page.Write("\r.");
  page.Write(css_class);
  // Text and background share the colour, so the element appears as a solid block.
  page.Write(" {color:" + safe + ";background-color:" + safe + ";}");
}

// The text must already be UTF-8; it is escaped here but not converted.
void WriteCallout(THTMLBuffer& page, std::string_view text) {
  page.Write("\r<section class=\"col-xs-12\" id=\"CallOutMess\">\r<div class=\"callout-info\">\r");
  Text(page, text);
  page.Write("\r</div>\r</section>");
}

// The list only marks up the choices. WriteTimeScaleScript has to be on the page too: it copies
// the clicked item's value into the hidden BP_27 field and submits this form.
void WriteTimeScaleSection(THTMLBuffer& page, int current_scale, int period_choice) {
  // Any value other than 0 and 1 becomes the annual scale, so a stored 7 still gets a caption and
  // an active item.
  const int current = DashboardScale(current_scale);
  page.Write("\r<!-- Echelle -->\r<section class=\"col-xs-12\" id=\"TimeScale\">");
  page.Write("\r<form method=\"post\" id=\"FormTimeScale\">\r<div class=\"dropdown\">");
  page.Write(
      "\r<button class=\"btn dropdown-toggle\" type=\"button\" id=\"DDTimeScale\" data-toggle=\"dropdown\" "
      "aria-haspopup=\"true\" aria-expanded=\"true\">");
  page.Write("\r" + DashboardScaleName(current));
  page.Write(
      "<span class=\"caret\"></span>\r</button>\r<ul class=\"dropdown-menu\" "
      "aria-labelledby=\"DDTimeScale\">");
  for (int scale = 0; scale < kTDBScaleCount; ++scale) {
    const std::string name = DashboardScaleName(scale);
    page.Write("<li");
    // The click script tests the "disabled" class to ignore the item. Availability is decided
    // first, so a current scale that is not available shows as disabled, not active.
    if (!DashboardScaleAvailable(scale, period_choice)) {
      page.Write(
          " class=\"disabled\" title=\"Cette échelle de temps n'est pas disponible pour ce tableau de "
          "bord\"");
    } else {
      if (scale == current) page.Write(" class=\"active\"");
      page.Write(" title=\"" + name + "\" value=\"" + std::to_string(scale) + "\"");
    }
    page.Write("><a href=\"#\">" + name + "</a></li>");
  }
  page.Write("\r</ul>\r<input type=\"hidden\" name=\"BP_27\">");
  page.Write("\r</div>\r</form>\r</section>\r<!-- /Echelle -->");
}

// The form's id is "Form" plus the picker's name, which WritePickerScript uses to submit it. The
// field number gives the posted name: 25 posts the date as BP_25. The icon is written unescaped
// and must be a plain glyph name.
void WriteSectionHeader(THTMLBuffer& page, std::string_view title, const TDashboardPicker& picker, int field,
                        std::string_view icon, const TDateRecord& date, bool has_readings) {
  page.Write("\r<form method=\"post\" id=\"Form" + picker.Name + "\">");
  page.Write("\r<div class=\"section-header\">\r<h3 class=\"section-title\">");
  page.Write("\r<span class=\"glyphicon ");
  page.Write(icon);
  page.Write("\" title=\"");
  Attribute(page, title);
  page.Write("\"></span>");
  Text(page, title);
  // Without readings neither the element with the picker's id nor the input is written, so this
  // form has nothing to pick or post.
  if (has_readings) {
    page.Write("<div class=\"input-group date DatePicker\" id=\"" + picker.Name + "\" data-date=\"" +
               FormatDateTime(date, kDashboardIsoFormat) + "\">");
    page.Write("<span class=\"input-group-addon\"><i class=\"glyphicon glyphicon-calendar\"></i>");
    // The caption comes in the ANSI character set and is converted here, whereas the title has to
    // arrive as UTF-8.
    Text(page, AnsiToUtf8(picker.Caption));
    page.Write("</span>");
    page.Write("<input type=\"hidden\" name=\"BP_" + std::to_string(field) + "\"></div>");
  } else {
    page.Write("<div class=\"DatePicker\" title=\"");
    page.Write(kNoReading);
    page.Write(
        "\"data-toggle=\"tooltip\" data-placement=\"bottom\"><span class=\"input-group-addon "
        "disabled\">---</span></div>");
  }
  page.Write("\r</h3>\r</div>\r</form>");
}

// Has to be closed with CloseDiv. The id is what the chart scripts select by, so a panel with a
// chart needs one that is unique in the page and written without characters that need escaping.
void OpenPanel(THTMLBuffer& page, std::string_view id) {
  page.Write("\r<div class=\"panel\"");
  if (!id.empty()) page.Write(" id=\"" + std::string(id) + "\"");
  page.Write(">");
}

// Also closed with CloseDiv, before the panel around it.
void OpenLegend(THTMLBuffer& page) {
  page.Write("\r<div class=\"panel-legend\">");
}

void CloseDiv(THTMLBuffer& page) {
  page.Write("\r</div>");
}

// The chart scripts select "#panel > .panel-wchart > div", so this must be a direct child of the
// panel, and the empty inner div is where the chart is drawn.
void WriteChartHolder(THTMLBuffer& page) {
  page.Write("\r<div class=\"panel-wchart\">\r<div></div>\r</div>");
}

// The icon takes its colour from the rule that WriteColorRule wrote for the same class.
void WriteLegendItem(THTMLBuffer& page, std::string_view label, std::string_view css_class) {
  page.Write("\r<span class=\"legend\"><span class=\"");
  Attribute(page, css_class);
  page.Write(" serie-icon\" data-toggle=\"tooltip\" title=\"");
  Attribute(page, label);
  page.Write("\"></span>");
  Text(page, label);
  page.Write("</span>");
}

void OpenStatsTable(THTMLBuffer& page) {
  page.Write(
      "\r<table class=\"table table-stats\">\r<thead>\r<tr>\r<th></th>\r<th>Minimum</th>\r<th>Moyenne</th>");
  page.Write("\r<th>Maximum</th>\r</tr>\r</thead>\r<tbody>");
}

void CloseStatsTable(THTMLBuffer& page) {
  page.Write("\r</tbody>\r</table>");
}

// Belongs between OpenStatsTable and CloseStatsTable; each row fills the title column and the
// three value columns.
void WriteStatsRow(THTMLBuffer& page, std::string_view label, std::string_view unit,
                   std::string_view css_class, const TFieldStats& stats) {
  page.Write("\r<tr>\r<td class=\"title\"><span class=\"");
  Attribute(page, css_class);
  page.Write(" serie-icon\" data-toggle=\"tooltip\" title=\"");
  Attribute(page, label);
  page.Write("\"></span>");
  Text(page, label);
  page.Write("</td>");
  // With no computed step the figures are still their initial zeros, so one cell spanning the
  // three value columns says so instead of showing 0.
  if (stats.Count < 1) {
    page.Write("\r<td colspan=\"3\" class=\"noinfo\">");
    page.Write(kNoInformation);
    page.Write("</td>\r</tr>");
    return;
  }
  page.Write("\r<td data-th=\"Minimum\">");
  WriteNumberWithUnit(page, stats.Minimum, unit);
  WriteClockSpan(page, stats.MinimumPeriod);
  page.Write("</td>\r<td data-th=\"Moyenne\">");
  // The average has no clock mark, because it belongs to no single period.
  WriteNumberWithUnit(page, stats.Average, unit);
  page.Write("</td>\r<td data-th=\"Maximum\">");
  WriteNumberWithUnit(page, stats.Maximum, unit);
  WriteClockSpan(page, stats.MaximumPeriod);
  page.Write("</td>\r</tr>");
}

// The figures arrive as formatted text, and an empty string means there is none. An empty value
// also suppresses the per-area figure, even when that one is given.
void WriteKeyFigure(THTMLBuffer& page, std::string_view label, std::string_view unit,
                    std::string_view icon_class, std::string_view value, std::string_view per_area,
                    std::string_view css_class) {
  page.Write("\r<div class=\"");
  Attribute(page, css_class);
  page.Write(" key-feature\">\r\r<div class=\"key-icon\"><span class=\"");
  Attribute(page, icon_class);
  page.Write("\" data-toggle=\"tooltip\" title=\"");
  Attribute(page, label);
  page.Write("\"></span></div>");
  if (value.empty()) {
    page.Write("\r<div class=\"key-noinfo\">");
    page.Write(kNoInformation);
    // Closes the outer block as well, since this path returns before the common ending.
    page.Write("</div>\r</div>");
    return;
  }
  page.Write("\r<div class=\"key-fact\">\r<div>");
  Text(page, value);
  page.Write("<sup>");
  Text(page, unit);
  page.Write("</sup></div>");
  // The same explanation is written twice for Bootstrap's screen sizes: an arrow with a tooltip
  // below the large width, the full sentence from that width up.
  if (!per_area.empty()) {
    page.Write(
        "\r<div>\r<span class=\"hidden-lg glyphicon glyphicon-circle-arrow-right\" data-toggle=\"tooltip\" "
        "title=\"Rapporté au mètre carré\"></span>");
    page.Write("\r<span class=\"visible-lg-inline\">Rapporté au mètre carré:</span>\r");
    Text(page, per_area);
    page.Write("<sup>");
    Text(page, unit);
    page.Write("/m²</sup>\r</div>");
  }
  page.Write("\r</div>\r</div>");
}

// The code up to CloseReadyScript runs once the document is ready. It shares one function scope,
// which the chart variables rely on.
void OpenReadyScript(THTMLBuffer& page) {
  page.Write("\r<script>$(function() {");
}

void CloseReadyScript(THTMLBuffer& page) {
  page.Write("\r});</script>");
}

void WriteTimeScaleScript(THTMLBuffer& page) {
  page.Write(
      "\r$(\"#FormTimeScale .dropdown li\").click(function() {\rif (!$(this).hasClass(\"disabled\")) {");
  // The value of a list item is the number in its value attribute, so a click on the monthly item
  // posts BP_27=1.
  page.Write("\rvar MyValue = $(this).val();\r$(\"#FormTimeScale .dropdown input\").val(MyValue);");
  page.Write("\r$(\"#FormTimeScale\").submit()\r};\r});");
}

// Format, dates and views are script expressions written without quotes, so a setting that is a
// string must bring its own. If the section header had no readings, the selector matches nothing
// and jQuery does nothing.
void WritePickerScript(THTMLBuffer& page, const TDashboardPicker& picker) {
  page.Write("\r$(\"#" + picker.Name + "\").datetimepicker({");
  page.Write("\rformat:" + picker.Format + ",");
  page.Write("\rstartDate:" + picker.StartDate + ",");
  page.Write("\rendDate:" + picker.EndDate + ",");
  page.Write("\rautoclose:true,");
  page.Write("\rstartView:" + picker.StartView + ",");
  page.Write("\rminView:" + picker.MinView + ",");
  page.Write("\rmaxView:" + picker.MaxView + ",");
  // Weeks start on Monday; 0 would be Sunday.
  page.Write("\rweekStart:1,");
  if (picker.TodayButton) page.Write("\rtodayBtn:true,");
  page.Write("\rtodayHighlight:true,\rkeyboardNavigation:false,");
  // Choosing a date fires the change event, which posts the form of the matching section header at
  // once.
  page.Write("\rlanguage:\"" + DashboardLanguageCode() + "\"}).change(function() {$(\"#Form" + picker.Name +
             "\").submit();});");
}

// Takes the final counter of the chart functions: 2 writes chart1.refresh() and chart2.refresh().
// It has to be in the same ready block as the charts, because their variables are local to that
// function.
void WriteChartRefreshScript(THTMLBuffer& page, int charts) {
  page.Write("\r$(\"#menu-toggle\").click(function(e) {");
  for (int k = 1; k <= charts; ++k) page.Write("\rchart" + std::to_string(k) + ".refresh();");
  page.Write("\r});");
}

void BeginChartScript(THTMLBuffer& page, int& counter, std::string_view panel, bool axes, int scale,
                      bool legend) {
  // Incremented before use, so a counter that starts at 0 names the first chart chart1 and ends as
  // the number of charts.
  ++counter;
  page.Write("\rvar chart" + std::to_string(counter) + " = new WChart(\"#" + std::string(panel) +
             " > .panel-wchart > div\", {fontFamilyName:\"Georgia\",showTitle:false,");
  page.Write(legend ? "legendFontSize:\"16px\"," : "showLegend:false,");
  // The axis unit is one step finer than the scale, like the sub-periods of the series: hours for
  // a day, days for a month, months for a year.
  switch (DashboardScale(scale)) {
    case kTDBScaleDay:
      page.Write("labelType: \"DATETIME\", labelPeriodType:\"HOUR\", timeLabelFormat:\"H\",");
      break;
    case kTDBScaleMonth:
      page.Write("labelType: \"DATETIME\", labelPeriodType:\"DAY\", timeLabelFormat:\"D\",");
      break;
    default:
      page.Write("labelType: \"DATETIME\", labelPeriodType:\"MONTH\", timeLabelFormat:\"MMM\",");
      break;
  }
  page.Write("labelFontSize: \"14px\",");
  if (axes) page.Write("axes : [{isVisible: true}],");
  // The series array stays open: WriteColumnSeries adds its entries and EndChartScript closes it.
  page.Write("series: [");
}

void WriteColumnSeries(THTMLBuffer& page, std::string_view label, std::string_view unit,
                       std::string_view colour, bool first, const std::vector<TSeriesItem>& items,
                       std::string_view icon_font, std::string_view icon) {
  // The caller passes true for the first series of each chart only; the comma separates the
  // entries of the array.
  if (!first) page.Write(", ");
  page.Write("{name:\"");
  ScriptString(page, label);
  // The unit starts with a blank so that it stands apart from the number it follows.
  page.Write("\", type:\"COLUMNS\", color:\"" + SafeColour(colour, "#999999") + "\",unit:\" ");
  ScriptString(page, unit);
  page.Write("\",");
  if (!icon.empty()) {
    page.Write("\ricon: \"");
    // Escaping would make the browser show the escape sequence as text instead of the glyph it
    // encodes.
    page.Write(icon);  // the kit's own six-character escapes
    page.Write("\", iconFont: \"");
    ScriptString(page, icon_font);
    page.Write("\", iconFontSize: \"24px\",");
  }
  // Values go in unquoted, as numbers or null, and the labels already carry their quotes.
  page.Write("values: [" + JoinSeriesValues(items) + "],");
  page.Write("timeCategories: [" + JoinSeriesLabels(items) + "]}");
}

// Closes the series array, the options object and the constructor call opened by BeginChartScript.
void EndChartScript(THTMLBuffer& page) {
  page.Write("]},\"" + DashboardLanguageCode() + "\");");
}

void WritePieChartScript(THTMLBuffer& page, int& counter, std::string_view panel, std::string_view unit,
                         const std::vector<TPieSlice>& slices) {
  const std::string holder = "#" + std::string(panel) + " > .panel-wchart > div";
  // Returns before the counter moves, so the numbering has no gap: with one chart drawn and eight
  // slices here, the counter stays 1 and the refresh script calls only chart1.
  if (slices.empty() || slices.size() > kPieSlicesMax) {
    page.Write("$(\"" + holder + "\").addClass(\"noinfo\").append(\"");
    page.Write(kNoInformation);
    page.Write("\");");
    return;
  }
  ++counter;
  page.Write("\rvar chart" + std::to_string(counter) + " = new WChart(\"" + holder + "\", {");
  page.Write("fontFamilyName:\"Georgia\",showTitle:false,showLegend:false,");
  page.Write("labelType: \"STRING\", labelFontSize: \"14px\",");
  page.Write("series: [{type:\"PIE\",unit:\" ");
  ScriptString(page, unit);
  page.Write("\",decimals:2,values: [");
  // Values, labels and colours are three parallel arrays matched by index, so all three loops must
  // run over the same slices in the same order. The values are unquoted and have to be valid
  // script numbers.
  for (size_t i = 0; i < slices.size(); ++i) page.Write((i ? "," : "") + slices[i].Value);
  page.Write("],labelCategories: [");
  for (size_t i = 0; i < slices.size(); ++i) {
    page.Write(i ? ",\"" : "\"");
    ScriptString(page, slices[i].Label);
    page.Write("\"");
  }
  page.Write("],colors: [");
  for (size_t i = 0; i < slices.size(); ++i)
    page.Write((i ? ",\"" : "\"") + SafeColour(slices[i].Colour, "#999999") + "\"");
  // Ends the colours and the single series object; the shared ending then closes the rest, as for
  // column charts.
  page.Write("]}");
  EndChartScript(page);
}
