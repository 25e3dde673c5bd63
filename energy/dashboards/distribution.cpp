/*
 * Builds the page that shows how a quantity is shared among the series of a record store, and
 * keeps one colour for each series. When a store is bound, its field list decides how many series
 * there are; pins and colour properties are adjusted to that number. Writing the page then runs in
 * two passes, first the markup with its legends, empty chart holders and statistics, then the
 * scripts that fill the holders. The two passes are tied by the panel ids GraphRep and GraphPie,
 * which must be the same in both.
 */
#include "energy/dashboards/distribution.h"

#include <algorithm>

#include "energy/dashboards/dashboard_store.h"
#include "energy/dashboards/dashboard_texts.h"
#include "energy/dashboards/multi_energy.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "tree/units/units.h"

ORVO_NOD_CLASS_DEFINE(TNodRessTDB_Rep, TNodRessTDB,
                      NodInfo(kKindBoolean, 698, kIconTDBDistribution, kTextTDBDistributionClass));

namespace {

constexpr int kDistributionRecordClass = 21;
constexpr const char* kSeriesColours[kTDBRepSeriesMax] = {"#FF3433", "#FFAC33", "#FFE533", "#33FF77",
                                                          "#33A4FF", "#6333FF", "#FF33B7"};
constexpr int16_t kSeriesPinStep = 2;

std::string SeriesClass(int series) {
  return "ColorSerie" + std::to_string(series);
}

std::string SeriesIcon(int series) {
  return "glyphicon glyphicon-asterisk " + SeriesClass(series);
}

// Pads with zeros to three characters: 7 gives "007". The min keeps the unsigned subtraction from
// wrapping when the number is longer, so 1234 stays "1234".
std::string ThreeDigits(int n) {
  std::string text = std::to_string(n);
  return std::string(3 - std::min<size_t>(3, text.size()), '0') + text;
}

}  // namespace

void TNodRessTDB_Rep::HandleStage(uint8_t stage) {
  // The option is added before the base class runs, at whatever stage is being handled.
  AddKindOptions(kZCAAutoFlux);
  TNodRessTDB::HandleStage(stage);
}

std::string TNodRessTDB_Rep::GetChildName(int32_t id) const {
  if (id >= kTDBRepFirstColourProp && id < kTDBRepFirstColourProp + kTDBRepSeriesMax)
    return "Color" + ThreeDigits(id - kTDBRepFirstColourProp + 1);
  return TNodRessTDB::GetChildName(id);
}

bool TNodRessTDB_Rep::GetChildValue(int32_t id, TZODValue& value) {
  // Ids 37 to 43 map to colours_[0] to colours_[6]; the same range test guards the name, the read
  // and the write, so the three must change together.
  if (id >= kTDBRepFirstColourProp && id < kTDBRepFirstColourProp + kTDBRepSeriesMax) {
    ValueFromStr(value, colours_[id - kTDBRepFirstColourProp]);
    return true;
  }
  return TNodRessTDB::GetChildValue(id, value);
}

bool TNodRessTDB_Rep::SetChildValue(int32_t id, const TZODValue& value) {
  if (id >= kTDBRepFirstColourProp && id < kTDBRepFirstColourProp + kTDBRepSeriesMax) {
    // The text is kept as entered, cut to 255 characters. Its form is not checked here but in
    // SeriesColour, so an odd value can be read back in the parameters while the page shows the
    // default.
    colours_[id - kTDBRepFirstColourProp] = CutText(ValueAsStr(value), 255);
    ChildChanged(id);
    return true;
  }
  return TNodRessTDB::SetChildValue(id, value);
}

int32_t TNodRessTDB_Rep::GetZCARecordKind() {
  return kDistributionRecordClass;
}

int TNodRessTDB_Rep::SeriesCount() const {
  TNodZCADashboard* store = Store();
  if (store == nullptr) return 0;
  // The step fields at the head of the list are not series. The clamp gives 0 for a list shorter
  // than those, and stops at 7 because colours_ and kSeriesColours have no further entries.
  return std::clamp(static_cast<int>(store->FieldList().size()) - kZCAStepFieldCount, 0, kTDBRepSeriesMax);
}

std::string TNodRessTDB_Rep::SeriesColour(int series) const {
  // The series number starts at 1 and is not checked, so callers must stay within 1 to 7.
  return SafeColour(colours_[series - 1], kSeriesColours[series - 1]);
}

std::string TNodRessTDB_Rep::GetStateText() {
  const int n = SeriesCount();
  if (n == 0) return {};
  // Store() cannot be null here, since SeriesCount returns 0 without a store.
  const TZCAFieldList& list = Store()->FieldList();
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += ", ";
    // Series i stands at list[i + 2] counting from 0, so series 1 is list[3]. The label helpers
    // return UTF-8, and this text is wanted in the ANSI character set.
    text += Utf8ToAnsi(DashboardFieldLabel(list[i + 2]));
  }
  return text + " (" + Utf8ToAnsi(DashboardFieldUnit(list[3])) + ")";
}

void TNodRessTDB_Rep::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextTDBCategory;
  record.Picture = kPictureTDBDistribution;
}

void TNodRessTDB_Rep::DescribeZCARecord(TNod& companion) {
  TNodRessTDB::DescribeZCARecord(companion);
  auto* store = dynamic_cast<TNodZCA*>(&companion);
  if (store == nullptr) return;
  // From one to seven series, all in the unit of the first.
  store->SetNewFieldDefaults("Serie", kZCADouble, static_cast<int32_t>(MakeUnitCode(1, 0, 0, 0, false)));
  // At least one series is required, and seven is also the size of the colour arrays.
  store->SetFieldCountLimits(1, kTDBRepSeriesMax);
  TZCACommonUnitParts common;
  common.Key = true;
  store->SetCommonUnitParts(common);
}

void TNodRessTDB_Rep::WriteKindParameterRows(THTMLBuffer& page) {
  const int n = SeriesCount();
  if (n == 0) return;
  const TZCAFieldList& list = Store()->FieldList();
  TNod* current = page.CurrentNode;
  // The page works on its current node, so this dashboard takes that place while its rows are
  // written and the former node is put back at the end.
  page.CurrentNode = this;
  page.BeginEditRow(GetText(kTextTDBSeriesColours));
  for (int i = 1; i <= n; ++i)
    page.WriteChildColorRow(kTDBRepFirstColourProp + i - 1, ZCAFieldLabel(list, i + kZCAStepFieldCount),
                            false, false, 0, true);
  page.EndEditRow();
  page.CurrentNode = current;
}

// Brings pins and colours in line with the store's field list, and can be run again after the list
// changes. With 3 series, properties 37 to 39 exist afterwards and 40 to 43 are removed.
void TNodRessTDB_Rep::BindZCAInputs(TNod& companion) {
  auto* store = dynamic_cast<TNodZCA*>(&companion);
  if (store == nullptr) return;
  DescribeZCARecord(*store);  // a store read from the saved tree gets the rules too
  const TZCAFieldList& list = store->FieldList();
  BindSeriesPins(list, kTDBRepFirstInput, kSeriesPinStep);
  const int n = static_cast<int>(list.size()) - kZCAStepFieldCount;
  for (int i = 1; i <= kTDBRepSeriesMax; ++i) {
    const int32_t id = kTDBRepFirstColourProp + i - 1;
    if (i > n) {
      if (TNod* colour = ChildById(id); colour != nullptr) colour->Destroy();
      // The stored text goes with the property, so a series added later in this place starts again
      // from its default colour.
      colours_[i - 1].clear();
    } else if (ChildById(id) == nullptr) {
      DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
      // A colour that already holds text, such as one set before its property was declared, is
      // kept.
      if (colours_[i - 1].empty()) colours_[i - 1] = kSeriesColours[i - 1];
    }
  }
}

std::vector<TPieSlice> TNodRessTDB_Rep::PieSlices() const {
  std::vector<TPieSlice> slices;
  TNodZCADashboard* store = Store();
  if (store == nullptr) return slices;
  TZCARing ring = store->Ring();
  for (int i = 1; i <= SeriesCount(); ++i) {
    double total = 0;
    // A series whose total cannot be computed gets no slice, so the pie can have fewer slices than
    // the legend has entries. The colour goes with the slice and still matches.
    if (!DashboardZoomTotal(ring, i + kZCAStepFieldCount, View(), total)) continue;
    // The value ends up in a script, hence the decimal point whatever the local number format. A
    // total of 12.345678 is written as 12.35.
    slices.push_back(
        {FloatToStrDot(RoundTo(total, 2)), DashboardFieldLabel(store->FieldList()[i + 2]), SeriesColour(i)});
  }
  return slices;
}

// Needs a store with at least one series, which WriteDashboard checks first: the unit is read from
// list[3] without a test.
void TNodRessTDB_Rep::WriteContent(THTMLBuffer& page) {
  TNodZCADashboard* store = Store();
  const TZCAFieldList& list = store->FieldList();
  const bool has_readings = store->Ring().Count() > 0;
  const TDashboardView& view = View();
  const int n = SeriesCount();
  // Shared by the column and pie panels, so both show the same series in the same order.
  auto legend = [&]() {
    OpenLegend(page);
    for (int i = 1; i <= n; ++i) WriteLegendItem(page, DashboardFieldLabel(list[i + 2]), SeriesIcon(i));
    CloseDiv(page);
  };
  page.Write("\r<style>");
  // These rules give the ColorSerie classes their colours; the icons of the legends and of the
  // table refer to them by name.
  for (int i = 1; i <= n; ++i) WriteColorRule(page, SeriesClass(i), SeriesColour(i));
  page.Write("\r</style>\r<div class=\"row\">");
  WriteScaleOrCallout(page);
  page.Write("\r<!-- Section Repartition -->\r<section class=\"col-xs-12\">");
  WriteSectionHeader(page, "Répartition", view.DatePicker, kDashboardDateField, "glyphicon-stats", view.Date,
                     has_readings);
  OpenPanel(page, "GraphRep");
  legend();
  WriteChartHolder(page);
  CloseDiv(page);
  page.Write(
      "\r</section>\r<!-- /Section Repartition -->\r<!-- Section Détails -->\r<section class=\"col-xs-12\">");
  WriteSectionHeader(page, "Détail", view.ZoomPicker, kDashboardZoomField, "glyphicon-search", view.Date,
                     has_readings);
  page.Write("\r<div class=\"row\">\r<!-- Camembert -->\r<div class=\"col-lg-5 col-md-6\">");
  OpenPanel(page, "GraphPie");
  legend();
  WriteChartHolder(page);
  CloseDiv(page);
  page.Write("\r</div>\r<!-- /Camembert -->\r<!-- Statistiques -->\r<div class=\"col-lg-7 col-md-6\">");
  OpenPanel(page, "");
  OpenStatsTable(page);
  for (int i = 1; i <= n; ++i)
    WriteStatsRow(page, DashboardFieldLabel(list[i + 2]), DashboardFieldUnit(list[3]), SeriesIcon(i),
                  ComputeFieldStats(store->Ring(), i + kZCAStepFieldCount, view, store->PeriodChoice()));
  CloseStatsTable(page);
  CloseDiv(page);
  page.Write("\r</div>\r<!-- /Statistiques -->\r</div>\r</section>\r<!-- /Section Détails -->\r</div>");
}

// Shares the window height between the two charts. From 768 pixels of width both must fit
// together: with a height of 1000 and 300 taken by bars, headers and legends, 700 remain. From 992
// pixels the footer is taken off too; if it is 60 high, each chart gets 640 / 2 = 320.
void TNodRessTDB_Rep::WriteResizeScript(THTMLBuffer& page) {
  page.Write("\r$(window).resize(function() {\rvar MyNav = $(\"nav\").outerHeight(true);");
  page.Write("\rvar MySectMess = $(\"#CallOutMess\").outerHeight(true);");
  page.Write("\rvar MySectTScale = $(\"#TimeScale\").outerHeight(true);");
  page.Write(
      "\rvar MySectRep = $(\"#FormTDBPicker > .section-header\").outerHeight(true)+ "
      "($(\"#GraphRep\").outerHeight(true) "
      "- $(\"#GraphRep\").height())+ $(\"#GraphRep > .panel-legend\").outerHeight(true);");
  page.Write(
      "\rvar MySectZoom = $(\"#FormZoomPicker > .section-header\").outerHeight(true)+ "
      "($(\"#GraphPie\").outerHeight(true) "
      "- $(\"#GraphPie\").height())+ $(\"#GraphPie > .panel-legend\").outerHeight(true);");
  page.Write("\rvar MyChartHeight;\rif ((window.matchMedia(\"(min-width: 768px)\")).matches) {");
  page.Write(
      "\rMyChartHeight = $(window).height() - MyNav - MySectMess - MySectTScale - MySectRep - MySectZoom;");
  page.Write(
      "\rif ((window.matchMedia(\"(min-width: 992px)\")).matches){MyChartHeight = MyChartHeight - "
      "$(\"footer\").outerHeight(true);};");
  page.Write("\rMyChartHeight = Math.round(MyChartHeight/2);");
  page.Write(
      "\r$(\"#GraphRep > .panel-wchart\").height(MyChartHeight);\r$(\"#GraphPie > "
      ".panel-wchart\").height(MyChartHeight);");
  page.Write("\r} else {");
  // On a narrow screen the sections are scrolled, so each chart may fill the window alone, less
  // the navigation bar and its own section's header and legend.
  page.Write(
      "\r$(\"#GraphRep > .panel-wchart\").height(Math.round($(window).height() - MyNav - MySectRep));");
  page.Write(
      "\r$(\"#GraphPie > .panel-wchart\").height(Math.round($(window).height() - MyNav - MySectZoom));");
  // Fires the handler once at load, so the holders have their heights before the chart scripts
  // that follow are run.
  page.Write("\r}});\r$(window).trigger(\"resize\");");
}

void TNodRessTDB_Rep::WriteDashboard(THTMLBuffer& page) {
  TNodRessTDB::WriteDashboard(page);
  // Without a store or a series the main area stays empty, scripts included.
  if (Store() == nullptr || SeriesCount() == 0) return;
  WriteContent(page);
  const TZCAFieldList& list = Store()->FieldList();
  const TDashboardView& view = View();
  WriteDashboardScripts(page);
  OpenReadyScript(page);
  if (Store()->Ring().Count() > 0) WriteTimeScaleScript(page);
  WritePickerScript(page, view.DatePicker);
  WritePickerScript(page, view.ZoomPicker);
  WriteResizeScript(page);
  // Passed by reference through both chart writers, then handed to the refresh script as the
  // number of charts.
  int counter = 0;
  BeginChartScript(page, counter, "GraphRep", true, view.Scale, false);
  TZCARing ring = Store()->Ring();
  for (int i = 1; i <= SeriesCount(); ++i)
    WriteColumnSeries(page, DashboardFieldLabel(list[i + 2]), DashboardFieldUnit(list[3]), SeriesColour(i),
                      i == 1, BuildSeriesValues(ring, i + kZCAStepFieldCount, view), "Glyphicons Halflings",
                      "\\u002a");
  EndChartScript(page);
  WritePieChartScript(page, counter, "GraphPie", DashboardFieldUnit(list[3]), PieSlices());
  WriteChartRefreshScript(page, counter);
  CloseReadyScript(page);
}
