/*
 * Builds the dashboard for water, gas and electricity, and the controls by which a user picks the
 * energies its store records. The controls add or delete named fields in the store's editor;
 * binding the store looks those names up and keeps each energy's field number in fields_, with 0
 * for an energy that has none. The page writers go through the table of energies and skip the
 * unbound ones. The markup is written first and the scripts after it, and both number the charts
 * in the same order, so a panel and its script meet under the same id.
 */
#include "energy/dashboards/multi_energy.h"

#include <algorithm>
#include <vector>

#include "energy/dashboards/dashboard_kit.h"
#include "energy/dashboards/dashboard_store.h"
#include "energy/dashboards/dashboard_texts.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "resources/store/data_storage.h"
#include "tree/units/units.h"

ORVO_NOD_CLASS_DEFINE(TNodRessTDB_ME, TNodRessTDB,
                      NodInfo(kKindBoolean, 697, kIconTDBMultiEnergy, kTextTDBMultiEnergyClass));
ORVO_NOD_CLASS_DEFINE(TNodZCA_TDB_ME, TNodZCADashboard, NodInfoSystemOnly(kKindBlob, 0, kIconBlob, 0));

namespace {

constexpr int kMultiEnergyRecordClass = 20;
constexpr double kAreaMax = 99999999999999.0;
// These two are positions in kEnergies and must follow any change in the order of that table.
constexpr int kOnPeak = 3;
constexpr int kOffPeak = 4;
constexpr int kChartedEnergies = 4;  // the off-peak series is drawn in the on-peak chart
constexpr int16_t kPinPositionStep = 3;

struct TEnergy {
  const char* Field;
  const char* ColourKey;
  const char* DefaultColour;
  const char* IconClass;
  const char* IconCode;
  const char* ColourClass;
};
// The position of a row is the energy's number everywhere: in fields_, in colours_ and in the ids
// of the colour properties. Field must equal the name ApplyEnergyControl gives the store field, or
// the energy is never bound. ColourKey names the property and ColourClass the style class; they
// differ for the two peak rows.
constexpr TEnergy kEnergies[kTDBMEEnergies] = {
    {"Water", "ColorWater", "#33A4FF", "glyphicon glyphicon-tint", "\\ue064", "ColorWater"},
    {"Gas", "ColorGas", "#33FF77", "glyphicon glyphicon-fire", "\\ue104", "ColorGas"},
    {"Elec", "ColorElec", "#FFAC33", "glyphicon glyphicon-flash", "\\ue162", "ColorElec"},
    {"ElecOnPeak", "ColorEOnPeak", "#FFAC33", "glyphicon glyphicon-flash", "\\ue162", "ColorElecOn"},
    {"ElecOffPeak", "ColorEOffPeak", "#FFE533", "glyphicon glyphicon-flash", "\\ue162", "ColorElecOff"},
};

std::string IconClassOf(int energy) {
  return std::string(kEnergies[energy].IconClass) + " " + kEnergies[energy].ColourClass;
}

}  // namespace

// Falls back to the field's name when no label was entered. The result is UTF-8 for the page, so
// callers that write in the ANSI character set convert it back.
std::string DashboardFieldLabel(const TZCAFieldDescriptor& field) {
  return AnsiToUtf8(field.Label.empty() ? field.Name : field.Label);
}

std::string DashboardFieldUnit(const TZCAFieldDescriptor& field) {
  // A negative code means that there is no unit, and it must be caught before the cast to unsigned
  // turns it into a large number.
  if (field.UnitCode < 0) return {};
  const TUnitParts parts = UnpackUnitCode(static_cast<uint32_t>(field.UnitCode));
  if (parts.NoUnit || parts.Key == 0) return {};  // key 0: no unit
  return AnsiToUtf8(UnitSymbolByKey(parts.Key, true));
}

void TNodRessTDB_ME::HandleStage(uint8_t stage) {
  TNodRessTDB::HandleStage(stage);
  // Runs at creation only, so that later stages do not wipe the area and the bindings.
  if (stage != kNodStageCreate) return;
  fields_.fill(0);
  area_ = 0;
  DeclareProperty(kTDBMEAreaProp, ClassTNodPropVirtualDouble, kNodDeclared, 0);
}

std::string TNodRessTDB_ME::GetChildName(int32_t id) const {
  if (id == kTDBMEAreaProp) return "Area";
  if (id >= kTDBMEFirstColourProp && id < kTDBMEFirstColourProp + kTDBMEEnergies)
    return kEnergies[id - kTDBMEFirstColourProp].ColourKey;
  return TNodRessTDB::GetChildName(id);
}

bool TNodRessTDB_ME::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kTDBMEAreaProp) {
    ValueFromDouble(value, area_);
    return true;
  }
  if (id >= kTDBMEFirstColourProp && id < kTDBMEFirstColourProp + kTDBMEEnergies) {
    ValueFromStr(value, colours_[id - kTDBMEFirstColourProp]);
    return true;
  }
  return TNodRessTDB::GetChildValue(id, value);
}

bool TNodRessTDB_ME::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kTDBMEAreaProp) {
    // Negative areas become 0, and 0 means that no figure per area is shown.
    area_ = std::clamp(ValueAsDouble(value), 0.0, kAreaMax);
    ChildChanged(id);
    return true;
  }
  if (id >= kTDBMEFirstColourProp && id < kTDBMEFirstColourProp + kTDBMEEnergies) {
    colours_[id - kTDBMEFirstColourProp] = CutText(ValueAsStr(value), 255);
    ChildChanged(id);
    return true;
  }
  return TNodRessTDB::SetChildValue(id, value);
}

int32_t TNodRessTDB_ME::GetZCARecordKind() {
  return kMultiEnergyRecordClass;
}

std::string TNodRessTDB_ME::GetStateText() {
  TNodZCADashboard* store = Store();
  if (store == nullptr) return {};
  std::string text;
  const TZCAFieldList& list = store->FieldList();
  // Lists the store's own fields and not the bound energies, so a field that matches no energy
  // name appears too.
  for (size_t i = kZCAStepFieldCount; i < list.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += Utf8ToAnsi(DashboardFieldLabel(list[i])) + " (" + Utf8ToAnsi(DashboardFieldUnit(list[i])) + ")";
  }
  return text;
}

void TNodRessTDB_ME::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.CategoryText = kTextTDBCategory;
  record.Picture = kPictureTDBMultiEnergy;
}

// The companion store is of the derived class, because that one adds the energy controls to the
// structure editor.
const TNodClass& TNodRessTDB_ME::ZCACompanionClass() const {
  return ClassTNodZCA_TDB_ME;
}

void TNodRessTDB_ME::DescribeZCARecord(TNod& companion) {
  TNodRessTDB::DescribeZCARecord(companion);
  // The step fields and up to the four energies' fields.
  if (auto* store = dynamic_cast<TNodZCA*>(&companion)) store->SetFieldCountLimits(0, 4);
}

void TNodRessTDB_ME::WriteKindParameterRows(THTMLBuffer& page) {
  TNod* current = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginEditRow(GetText(kTextTDBSeriesColours));
  bool any = false;
  for (int e = 0; e < kTDBMEEnergies; ++e) {
    if (!Bound(e)) continue;
    // Label returns UTF-8, whereas this row takes text in the page's ANSI character set.
    page.WriteChildColorRow(kTDBMEFirstColourProp + e, Utf8ToAnsi(Label(e)), false, false, 0, true);
    any = true;
  }
  // The row needs a cell even when no energy is bound.
  if (!any) page.Write("<td>---</td>");
  page.EndEditRow();
  if (TNod* area = ChildById(kTDBMEAreaProp)) {
    page.BeginLabelRow(GetText(kTextTDBArea));
    page.WriteNodeTextInput(12, false, area, "", "", !PageMayEdit(page), "");
    // A single byte, the superscript two of the ANSI character set: this text is not UTF-8.
    page.WriteEscaped(" m\xb2");
    page.EndLabelRow();
  }
  page.CurrentNode = current;
}

// Run it again whenever the field list changes, since fields_ holds positions and not names. If
// Water and Elec directly follow the step fields, they get kZCAStepFieldCount + 1 and + 2, and the
// other three energies get 0.
void TNodRessTDB_ME::BindZCAInputs(TNod& companion) {
  auto* store = dynamic_cast<TNodZCA*>(&companion);
  if (store == nullptr) return;
  DescribeZCARecord(*store);  // a store read from the saved tree gets the rules too
  const TZCAFieldList& list = store->FieldList();
  BindSeriesPins(list, kTDBMEFirstInput, kPinPositionStep);
  // Each energy binds to the store field of its name; its colour exists while it is bound.
  for (int e = 0; e < kTDBMEEnergies; ++e) {
    // Numbers start at 1, so that 0 can stand for "not found". The search does not stop at a
    // match: if two fields matched, the later one would count.
    int index = 0;
    for (size_t i = kZCAStepFieldCount; i < list.size(); ++i)
      if (SameText(list[i].Name, kEnergies[e].Field)) index = static_cast<int>(i) + 1;
    fields_[e] = static_cast<uint8_t>(index);
    const int32_t id = kTDBMEFirstColourProp + e;
    if (index == 0) {
      // Only the property goes; the text in colours_ stays, so an energy that is removed and added
      // again comes back with the colour the user chose.
      if (TNod* colour = ChildById(id); colour != nullptr) colour->Destroy();
      continue;
    }
    if (ChildById(id) == nullptr) {
      DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
      if (colours_[e].empty()) colours_[e] = kEnergies[e].DefaultColour;
    }
  }
}

// Only for a bound energy, since fields_ is used as an index without a test. When the total cannot
// be computed, both figures stay empty.
void TNodRessTDB_ME::WriteKeyFigureOf(THTMLBuffer& page, int energy) {
  TNodZCADashboard* store = Store();
  const TZCAFieldDescriptor& field = store->FieldList()[fields_[energy] - 1];
  double total = 0;
  std::string value;
  std::string per_area;
  if (DashboardZoomTotal(store->Ring(), fields_[energy], View(), total)) {
    value = FloatToStr(RoundTo(total, 2));
    // Worked out from the unrounded total: 1234.567 over an area of 100 shows 1234.57 and 12.35.
    // The test also avoids a division by zero.
    if (area_ > 0) per_area = FloatToStr(RoundTo(total / area_, 2));
  }
  page.Write("\r<div class=\"col-sm-6 col-md-12\">");
  WriteKeyFigure(page, DashboardFieldLabel(field), DashboardFieldUnit(field), kEnergies[energy].IconClass,
                 value, per_area, kEnergies[energy].ColourClass);
  page.Write("\r</div>");
}

// Needs at least one chart, because the height is divided by their number. With a window 900 high,
// 150 taken by the bars and the section header and two panels with 45 each of border and legend,
// 660 remain and each chart gets 330.
void TNodRessTDB_ME::WriteResizeScript(THTMLBuffer& page, int charts) {
  page.Write("\r$(window).resize(function() {\rvar MyNav = $(\"nav\").outerHeight(true);");
  page.Write("\rvar MySectMess = $(\"#CallOutMess\").outerHeight(true);");
  page.Write("\rvar MySectTScale = $(\"#TimeScale\").outerHeight(true);");
  page.Write("\rvar MySectHeader = $(\"#FormTDBPicker > .section-header\").outerHeight(true);");
  for (int k = 1; k <= charts; ++k) {
    const std::string g = "Graph" + std::to_string(k);
    page.Write("\rvar MyPanel" + std::to_string(k) + " = ($(\"#" + g + "\").outerHeight(true) - $(\"#" + g +
               "\").height())+ $(\"#" + g + " > .panel-legend\").outerHeight(true);");
  }
  page.Write("\rvar MyChartHeight;\rif ((window.matchMedia(\"(min-width: 768px)\")).matches) {");
  // The statement is left open here: the loop appends one "- MyPanel" term for each chart, and the
  // next write begins with the closing semicolon.
  page.Write("\rMyChartHeight = $(window).height() - MyNav - MySectMess - MySectTScale - MySectHeader");
  for (int k = 1; k <= charts; ++k) page.Write("- MyPanel" + std::to_string(k));
  page.Write(
      ";\rif ((window.matchMedia(\"(min-width: 992px)\")).matches){MyChartHeight = MyChartHeight - "
      "$(\"footer\").outerHeight(true);};");
  page.Write("\rMyChartHeight = Math.round(MyChartHeight/" + std::to_string(charts) + ");");
  for (int k = 1; k <= charts; ++k)
    page.Write("\r$(\"#Graph" + std::to_string(k) + " > .panel-wchart\").height(MyChartHeight);");
  page.Write("\r} else {");
  // On a narrow screen the charts are scrolled one by one, so each takes the window less the
  // navigation bar, the section header and its own panel's border and legend.
  for (int k = 1; k <= charts; ++k)
    page.Write("\r$(\"#Graph" + std::to_string(k) +
               " > .panel-wchart\").height(Math.round($(window).height() - MyNav - MySectHeader - MyPanel" +
               std::to_string(k) + "));");
  page.Write("\r}});\r$(window).trigger(\"resize\");");
}

bool TNodRessTDB_ME::Bound(int energy) const {
  TNodZCADashboard* store = Store();
  // Tested against the list as it is now, because it may have become shorter since the binding. An
  // unbound energy holds 0 and fails the first comparison. Label, Unit and the page writers rely
  // on this test having passed.
  return store != nullptr && fields_[energy] > kZCAStepFieldCount &&
         fields_[energy] <= store->FieldList().size();
}

std::string TNodRessTDB_ME::Label(int energy) const {
  return DashboardFieldLabel(Store()->FieldList()[fields_[energy] - 1]);
}

std::string TNodRessTDB_ME::Unit(int energy) const {
  return DashboardFieldUnit(Store()->FieldList()[fields_[energy] - 1]);
}

// Returns the number of chart panels, which WriteDashboard passes on to the resize script. Needs a
// store, which the caller has checked.
int TNodRessTDB_ME::WriteContent(THTMLBuffer& page) {
  TNodZCADashboard* store = Store();
  const bool has_readings = store->Ring().Count() > 0;
  const TDashboardView& view = View();
  int charts = 0;
  page.Write("\r<style>");
  for (int e = 0; e < kTDBMEEnergies; ++e)
    if (Bound(e))
      WriteColorRule(page, kEnergies[e].ColourClass, SafeColour(colours_[e], kEnergies[e].DefaultColour));
  page.Write("\r</style>\r<div class=\"row\">");
  WriteScaleOrCallout(page);
  page.Write("\r<!-- Section Consommation -->\r<section class=\"col-xs-12 col-sm-12 col-md-7 col-lg-7\">");
  WriteSectionHeader(page, "Consommation", view.DatePicker, kDashboardDateField, "glyphicon-stats", view.Date,
                     has_readings);
  for (int e = 0; e < kChartedEnergies; ++e) {
    if (!Bound(e)) continue;
    // Panels are numbered without gaps: with water and the two peak fields bound, water is Graph1
    // and the peaks share Graph2. WriteCharts must skip the same energies, or a script would look
    // for a panel that is not there.
    OpenPanel(page, "Graph" + std::to_string(++charts));
    OpenLegend(page);
    WriteLegendItem(page, Label(e), IconClassOf(e));
    // Off-peak has no panel of its own, so its legend entry goes into the on-peak one.
    if (e == kOnPeak && Bound(kOffPeak)) WriteLegendItem(page, Label(kOffPeak), IconClassOf(kOffPeak));
    CloseDiv(page);
    WriteChartHolder(page);
    CloseDiv(page);
  }
  page.Write("\r</section>\r<!-- /Section Consommation -->");
  page.Write("\r<!-- Section Détails -->\r<section class=\"col-xs-12 col-sm-12 col-md-5 col-lg-5\">");
  WriteSectionHeader(page, "Détail", view.ZoomPicker, kDashboardZoomField, "glyphicon-search", view.Date,
                     has_readings);
  page.Write("\r<div class=\"row\">\r<!-- Chiffres clés -->");
  // Here all five energies count, off-peak included, unlike in the chart loop above.
  for (int e = 0; e < kTDBMEEnergies; ++e)
    if (Bound(e)) WriteKeyFigureOf(page, e);
  page.Write("\r<!-- /Chiffres clés -->\r</div>");
  page.Write("\r<div class=\"row\">\r<!-- Statistiques -->\r<div class=\"col-lg-12\">");
  OpenPanel(page, "");
  OpenStatsTable(page);
  for (int e = 0; e < kTDBMEEnergies; ++e)
    if (Bound(e))
      WriteStatsRow(page, Label(e), Unit(e), IconClassOf(e),
                    ComputeFieldStats(store->Ring(), fields_[e], view, store->PeriodChoice()));
  CloseStatsTable(page);
  CloseDiv(page);
  page.Write("\r</div>\r<!-- /Statistiques -->\r</div>\r</section>\r<!-- /Section Détails -->\r</div>");
  return charts;
}

void TNodRessTDB_ME::WriteCharts(THTMLBuffer& page, int& counter) {
  TZCARing ring = Store()->Ring();
  const TDashboardView& view = View();
  auto colour = [&](int e) { return SafeColour(colours_[e], kEnergies[e].DefaultColour); };
  for (int e = 0; e < kChartedEnergies; ++e) {
    if (!Bound(e)) continue;
    // The id is built from the counter before the call, so it relies on BeginChartScript advancing
    // the counter by one for each chart.
    BeginChartScript(page, counter, "Graph" + std::to_string(counter + 1), true, view.Scale, false);
    WriteColumnSeries(page, Label(e), Unit(e), colour(e), true, BuildSeriesValues(ring, fields_[e], view),
                      "Glyphicons Halflings", kEnergies[e].IconCode);
    // The off-peak series joins the open chart, which is why it is flagged as not being the first
    // and comes before the chart is ended.
    if (e == kOnPeak && Bound(kOffPeak))
      WriteColumnSeries(page, Label(kOffPeak), Unit(kOffPeak), colour(kOffPeak), false,
                        BuildSeriesValues(ring, fields_[kOffPeak], view), "Glyphicons Halflings",
                        kEnergies[kOffPeak].IconCode);
    EndChartScript(page);
  }
}

void TNodRessTDB_ME::WriteDashboard(THTMLBuffer& page) {
  TNodRessTDB::WriteDashboard(page);
  TNodZCADashboard* store = Store();
  if (store == nullptr) return;
  // A store holding nothing but its step fields gets a message in place of the sections. The
  // scripts are still loaded, but nothing is written for pickers or charts.
  const bool has_fields = store->FieldList().size() > static_cast<size_t>(kZCAStepFieldCount);
  int charts = 0;
  if (has_fields) {
    charts = WriteContent(page);
  } else {
    page.Write("\r<div class=\"row\">");
    WriteCallout(page, "Aucune série n'a été créée pour ce tableau de bord");
    page.Write("\r</div>");
  }
  WriteDashboardScripts(page);
  OpenReadyScript(page);
  int counter = 0;
  if (has_fields) {
    if (store->Ring().Count() > 0) WriteTimeScaleScript(page);
    WritePickerScript(page, View().DatePicker);
    WritePickerScript(page, View().ZoomPicker);
    // Fields that match no energy name, or off-peak alone, leave the page without charts, and the
    // script must not divide by 0.
    if (charts > 0) WriteResizeScript(page, charts);
    // Comes after the resize script, which sets the holders' heights as it is run.
    WriteCharts(page, counter);
  }
  WriteChartRefreshScript(page, counter);
  CloseReadyScript(page);
}

// ---- the energy controls of the store's structure editor

namespace {

constexpr int32_t kEnergyControlCode = 9;
constexpr uint32_t kEnergyFieldFlags = 6;
constexpr uint32_t kCumulatedUnit = 1;
constexpr uint32_t kCubicMetre = 43;
constexpr uint32_t kKilowattHour = 105;
constexpr uint32_t kWater = 1;
constexpr uint32_t kGas = 8;
constexpr uint32_t kElectricity = 10;
constexpr int kElecNone = 0;
constexpr int kElecOne = 1;
constexpr int kElecPeaks = 2;

int32_t EnergyUnit(uint32_t key, uint32_t material) {
  return static_cast<int32_t>(MakeUnitCode(kCumulatedUnit, 0, key, material, false));
}

bool AddEnergyField(TZCAFieldsEdite& edit, int after, const char* name, int32_t label, uint32_t key,
                    uint32_t material) {
  int n = after;
  return edit.AddNamedField(n, name, GetText(label), EnergyUnit(key, material), kEnergyFieldFlags);
}

// The last value the post carries for the control (empty when none).
std::string PostedControl(THTMLBuffer& page, int control) {
  const std::string wanted = MakeControlName(kEnergyControlCode, control);
  std::string name, value, last;
  page.Seek(0);
  while (page.NextPostedField(name, value, 15))
    if (name == wanted) last = value;
  // Rewinds again, so that the next reader of the post starts at its beginning.
  page.Seek(0);
  return last;
}

}  // namespace

int EnergyControlValue(const TZCAFieldList& list, int control) {
  switch (control) {
    case kTDBMEWaterControl:
      return ZCAFieldListHasName(list, "Water") ? 1 : 0;
    case kTDBMEGasControl:
      return ZCAFieldListHasName(list, "Gas") ? 1 : 0;
    default:
      // The off-peak field alone tells that the peak pair is in use; it is looked for before the
      // single field.
      return ZCAFieldListHasName(list, "ElecOffPeak") ? kElecPeaks
             : ZCAFieldListHasName(list, "Elec")      ? kElecOne
                                                      : kElecNone;
  }
}

bool ApplyEnergyControl(TZCAFieldsEdite& edit, int control, int value) {
  // The form posts the state of each control every time. Leaving early when nothing differs keeps
  // existing fields, and what the user changed in them, untouched.
  if (EnergyControlValue(edit.Fields(), control) == value) return false;
  switch (control) {
    case kTDBMEWaterControl:
      return value != 0
                 ? AddEnergyField(edit, kZCAStepFieldCount, "Water", kTextTDBWater, kCubicMetre, kWater)
                 : edit.DeleteNamedField("Water");
    case kTDBMEGasControl: {
      // Gas goes right after water, or in water's place behind the step fields when there is none;
      // an index of 0 means that water is absent.
      const int water = ZCAFieldIndex(edit.Fields(), "Water", kZCANone);
      return value != 0 ? AddEnergyField(edit, water != 0 ? water : kZCAStepFieldCount, "Gas", kTextTDBGas,
                                         kCubicMetre, kGas)
                        : edit.DeleteNamedField("Gas");
    }
    case kTDBMEElecControl: {
      bool changed = false;
      // Fields that no longer fit are deleted before new ones are added. Going from water, gas and
      // Elec to the peak pair thus passes through two fields and ends at four, never above the
      // limit set in DescribeZCARecord.
      if (value != kElecPeaks) {
        // The single | evaluates both sides, so the call is made even when something has already
        // changed; writing changed || first would skip it.
        changed = edit.DeleteNamedField("ElecOnPeak") | changed;
        changed = edit.DeleteNamedField("ElecOffPeak") | changed;
      }
      if (value != kElecOne) changed = edit.DeleteNamedField("Elec") | changed;
      if (value == kElecOne)
        changed =
            AddEnergyField(edit, edit.Count(), "Elec", kTextTDBElec, kKilowattHour, kElectricity) | changed;
      if (value == kElecPeaks) {
        changed = AddEnergyField(edit, edit.Count(), "ElecOnPeak", kTextTDBElecOnPeak, kKilowattHour,
                                 kElectricity) |
                  changed;
        changed = AddEnergyField(edit, edit.Count(), "ElecOffPeak", kTextTDBElecOffPeak, kKilowattHour,
                                 kElectricity) |
                  changed;
      }
      return changed;
    }
    default:
      return false;
  }
}

void TNodZCA_TDB_ME::WriteEditorExtraRows(THTMLBuffer& page) {
  TZCAFieldsEdite* edit = Editor();
  if (edit == nullptr) return;
  const TZCAFieldList& list = edit->Fields();
  // Must stay the same condition as in ApplyEditorControls, so that the controls a user can
  // operate are the ones that take effect.
  const bool may_change = page.WritePermission && page.UserLevel >= 3;
  page.BeginTableRightColWide();
  page.WriteSubtitleRow(GetText(kTextFluxTabStructure));
  page.BeginLabelRow(GetText(kTextTDBEnergies));
  // Each control posts the editor's form as it changes: a hidden 0 before a check box that sends 1.
  for (const auto& [control, text] :
       {std::pair{kTDBMEWaterControl, kTextTDBWater}, std::pair{kTDBMEGasControl, kTextTDBGas}}) {
    const std::string name = MakeControlName(kEnergyControlCode, control);
    page.Write("<input type=\"hidden\" name=\"" + name + "\" value=\"0\"><input type=\"checkbox\" name=\"" +
               name + "\" value=\"1\" onclick=\"this.form.submit()\"");
    if (EnergyControlValue(list, control) != 0) page.Write(" checked");
    if (!may_change) page.Write(" disabled");
    page.Write(">");
    page.WriteSpanText(GetText(text), false, false);
    page.Write(" ");
  }
  page.WriteSpanText(GetText(kTextTDBElec) + " ", false, false);
  // The option values are the states that EnergyControlValue returns: 0 for none, 1 for the single
  // field and 2 for the peak pair.
  page.BeginSelect(0, 0, MakeControlName(kEnergyControlCode, kTDBMEElecControl), true, "", !may_change);
  const int elec = EnergyControlValue(list, kTDBMEElecControl);
  page.AddOption("0", "---", elec == kElecNone, "");
  page.AddOption("1", GetText(kTextTDBElecStandard), elec == kElecOne, "");
  page.AddOption("2", GetText(kTextTDBElecPeaks), elec == kElecPeaks, "");
  page.EndSelect();
  page.EndLabelRow();
  page.EndTable();
}

bool TNodZCA_TDB_ME::ApplyEditorControls(THTMLBuffer& page) {
  TZCAFieldsEdite* edit = Editor();
  // The permission is tested again because the page alone does not decide it: a disabled check box
  // is not posted but its hidden 0 is, and would otherwise read as a request to delete the field.
  if (edit == nullptr || !page.WritePermission || page.UserLevel < 3) return false;
  bool changed = false;
  for (int control : {kTDBMEWaterControl, kTDBMEGasControl, kTDBMEElecControl}) {
    const std::string value = PostedControl(page, control);
    // An empty value means that the control was not in the post, and its fields are left alone.
    // The call stands before || so that a change by one control does not keep the next from being
    // applied.
    if (!value.empty()) changed = ApplyEnergyControl(*edit, control, StrToIntClamped(value, 0, 2)) || changed;
  }
  return changed;
}
