/*
 * Turns a date, a scale and a zoom into the periods a dashboard shows, and reads a store's ring
 * over those periods for its series, statistics and totals. The view holds local time, while the
 * spans derived from it are UTC, the time the ring is asked in. The free functions work from a
 * view and a ring alone; the resource adds the store, the default scale and the choices kept in
 * the page session. WriteDashboard rebuilds view_ from those choices, and WriteScaleOrCallout
 * reads it afterwards, so the view must be prepared first. The rest writes the settings tab, where
 * the default scale is checked against the store's recording period.
 */
#include "energy/dashboards/dashboard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "energy/dashboards/dashboard_kit.h"
#include "energy/dashboards/dashboard_store.h"
#include "energy/dashboards/dashboard_texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/resource_pages.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"

ORVO_NOD_CLASS_DEFINE(TNodRessTDB, TNodRess, NodInfoDefault(kKindBoolean, 0), nullptr);

namespace {

// Period choices are compared by order as well as by equality, so the tests below rely on a larger
// number meaning a longer period.
constexpr int kPeriodChoiceTenMinutes = 10;
constexpr int kPeriodChoiceHour = 13;
constexpr int kPeriodChoiceDay = 19;
constexpr int kPeriodChoiceWeek = 21;
constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;
constexpr int32_t kDefaultStatsStep = 600;
constexpr int kBoundSecond = 59;
constexpr int kHourMinuteFormat = 5;  // hh:mm
constexpr int kDayTimeFormat = 1;     // dd/mm/yy hh:mm
constexpr int kDayFormat = 3;         // dd/mm/yy
// Enough for the longest series, the days of a 31-day month.
constexpr size_t kSeriesItemsMax = 31;
constexpr int16_t kFirstSeriesPinPosition = 3;

// The first three characters of a month name (the kernel's texts are one byte a character).
std::string MonthAbbreviation(int month) {
  return MonthName(month).substr(0, 3);
}

std::string DateExpression(const TDateRecord& r) {
  // JavaScript counts months from 0, hence the minus one: year 26, month 3, day 5 gives new
  // Date(2026,2,5,...). The record's year counts from 2000.
  return "new Date(" + std::to_string(2000 + r.Year) + "," + std::to_string(r.Month - 1) + "," +
         std::to_string(r.Day) + "," + std::to_string(r.Hour) + ",0,0)";
}

std::string DateExpression(int year, int month, int day, int hour) {
  return "new Date(" + std::to_string(year) + "," + std::to_string(month - 1) + "," + std::to_string(day) +
         "," + std::to_string(hour) + ",0,0)";
}

// A local bound at minute 0, second 59 of the hour, in UTC.
int32_t Bound(int year, int month, int day, int hour) {
  return LocalToUtc(EncodeDateTime(year, month, day, hour, 0, kBoundSecond));
}

int Year(const TDashboardView& view) {
  return 2000 + view.Date.Year;
}

}  // namespace

// Every value other than day or month is read as year. Callers can therefore hold an unknown
// scale, and the default branch of each switch below is the year case.
int DashboardScale(int value) {
  return value == kTDBScaleDay || value == kTDBScaleMonth ? value : kTDBScaleYear;
}

std::string DashboardScaleName(int scale) {
  switch (DashboardScale(scale)) {
    case kTDBScaleDay:
      return "Journalier par heure";
    case kTDBScaleMonth:
      return "Mensuel par jour";
    default:
      return "Annuel par mois";
  }
}

// A scale is usable when the store records at least as finely as one of its sub-periods. Hourly
// recording (13) serves all three scales, daily (19) only month and year, weekly (21) only year;
// choices below 10 or above 21 serve none.
bool DashboardScaleAvailable(int scale, int period_choice) {
  if (period_choice < kPeriodChoiceTenMinutes) return false;
  switch (DashboardScale(scale)) {
    case kTDBScaleDay:
      return period_choice <= kPeriodChoiceHour;
    case kTDBScaleMonth:
      return period_choice <= kPeriodChoiceDay;
    default:
      return period_choice <= kPeriodChoiceWeek;
  }
}

// Builds the view in two steps: the asked date is brought into the recorded range, then the zoom
// picks one sub-period of that day, month or year and is written back into the date. Both bounds
// and the asked date are local seconds. Missing choices fall back to the newest record, the
// default scale and the date's own hour, day or month.
TDashboardView PrepareDashboardView(int32_t oldest_local, int32_t newest_local,
                                    const TDashboardChoices& asked, int default_scale) {
  TDashboardView view;
  // std::clamp requires its upper bound not to be below the lower one, which the max guarantees
  // even when newest precedes oldest. With an empty ring both are 0, so the date becomes 0
  // whatever was asked.
  const int32_t date =
      std::clamp(asked.Date.value_or(newest_local), oldest_local, std::max(oldest_local, newest_local));
  view.Date = SecsToDateRecord(date);
  view.Date.Minute = view.Date.Second = 0;
  view.Date.Ms = 0;
  TDashboardPicker& picker = view.DatePicker;
  picker.Name = "TDBPicker";
  picker.Format = "\"yyyy-mm-ddThh:ii:ssZ\"";
  picker.MaxView = "4";
  picker.StartDate = DateExpression(SecsToDateRecord(oldest_local));
  picker.EndDate = DateExpression(SecsToDateRecord(newest_local));
  TDashboardPicker& zoom = view.ZoomPicker;
  zoom.Name = "ZoomPicker";
  // The raw value is kept, known or not; readers pass it through DashboardScale.
  view.Scale = asked.Scale.value_or(default_scale);
  const int year = Year(view);
  const int month = view.Date.Month;
  switch (DashboardScale(view.Scale)) {
    case kTDBScaleDay:
      picker.StartView = picker.MinView = "2";
      picker.Caption =
          std::to_string(view.Date.Day) + " " + MonthAbbreviation(month) + ". " + std::to_string(year);
      picker.TodayButton = true;
      // Hours are the only zoom counted from 0, so a zoom of 0 is a real choice here, meaning
      // midnight.
      view.Zoom = std::clamp(asked.Zoom.value_or(view.Date.Hour), 0, 23);
      view.Date.Hour = static_cast<uint8_t>(view.Zoom);
      zoom.Format = "\"h\"";
      zoom.StartDate = DateExpression(year, month, view.Date.Day, 0);
      zoom.EndDate = DateExpression(year, month, view.Date.Day, 23);
      zoom.StartView = zoom.MinView = zoom.MaxView = "1";
      zoom.Caption = std::to_string(view.Zoom) + ":00";
      break;
    case kTDBScaleMonth: {
      const int days = DaysInMonth(year, month);
      picker.StartView = picker.MinView = "3";
      picker.Caption = MonthName(month) + " " + std::to_string(year);
      // The month may have changed since the zoom was chosen: a kept zoom of 31 becomes 28 in a
      // February of 28 days.
      view.Zoom = std::clamp(asked.Zoom.value_or(view.Date.Day), 1, days);
      view.Date.Day = static_cast<uint8_t>(view.Zoom);
      view.Date.Hour = 0;
      zoom.Format = "\"d\"";
      zoom.StartDate = DateExpression(year, month, 1, 0);
      zoom.EndDate = DateExpression(year, month, days, 0);
      zoom.StartView = zoom.MinView = zoom.MaxView = "2";
      zoom.Caption = std::to_string(view.Zoom) + " " + MonthAbbreviation(month) + ". ";
      break;
    }
    default:
      picker.StartView = picker.MinView = "4";
      picker.Caption = std::to_string(year);
      view.Zoom = std::clamp(asked.Zoom.value_or(month), 1, 12);
      view.Date.Month = static_cast<uint8_t>(view.Zoom);
      // The day must drop to 1 with the month change: 31 March with zoom 2 would otherwise give 31
      // February.
      view.Date.Day = 1;
      view.Date.Hour = 0;
      zoom.Format = "\"m\"";
      zoom.StartDate = DateExpression(year, 1, 1, 0);
      zoom.EndDate = DateExpression(year, 12, 1, 0);
      zoom.StartView = zoom.MinView = zoom.MaxView = "3";
      zoom.Caption = MonthName(view.Zoom);
      break;
  }
  // Taken after the zoom is folded in, so it can precede the oldest record. With records from 15
  // March and a yearly scale, a view of 20 March stores 1 March 00:00; the next preparation clamps
  // that back to 15 March.
  view.StoredDate = DateRecordToSecs(view.Date);
  return view;
}

TDashboardSpan DashboardZoomWindow(const TDashboardView& view) {
  const TDateRecord& d = view.Date;
  TDashboardSpan span;
  // The date already points at the start of the zoomed sub-period, because PrepareDashboardView
  // cleared the hour on the month scale and also set the day to 1 on the year scale.
  span.Start = Bound(Year(view), d.Month, d.Day, d.Hour);
  switch (DashboardScale(view.Scale)) {
    case kTDBScaleDay:
      span.End = span.Start + kHour;
      break;
    case kTDBScaleMonth:
      span.End = span.Start + kDay;
      break;
    default:
      // The end is the first of the next month, so month lengths need no table; December rolls
      // over to January of the next year.
      span.End = d.Month == 12 ? Bound(Year(view) + 1, 1, 1, 0) : Bound(Year(view), d.Month + 1, 1, 0);
      break;
  }
  return span;
}

// Gives sub-period i of the whole view, counted from 1 up to DashboardSubPeriodCount, regardless
// of the zoom.
TDashboardSpan DashboardSubPeriod(const TDashboardView& view, int i) {
  const TDateRecord& d = view.Date;
  TDashboardSpan span;
  switch (DashboardScale(view.Scale)) {
    case kTDBScaleDay:
      // Hours start at 0 while i starts at 1: i = 1 runs from 00:00:59 to 01:00:59, and i = 24
      // starts at 23:00:59.
      span.Start = Bound(Year(view), d.Month, d.Day, i - 1);
      span.End = span.Start + kHour;
      break;
    case kTDBScaleMonth:
      span.Start = Bound(Year(view), d.Month, i, 0);
      span.End = span.Start + kDay;
      break;
    default:
      span.Start = Bound(Year(view), i, 1, 0);
      span.End = i >= 12 ? Bound(Year(view) + 1, 1, 1, 0) : Bound(Year(view), i + 1, 1, 0);
      break;
  }
  return span;
}

int DashboardSubPeriodCount(const TDashboardView& view) {
  switch (DashboardScale(view.Scale)) {
    case kTDBScaleDay:
      return 24;
    case kTDBScaleMonth:
      return DaysInMonth(Year(view), view.Date.Month);
    default:
      return 12;
  }
}

// Makes one item per sub-period, in time order, each holding how much the field moved over that
// span. Field numbers start at 1 and the first kZCAStepFieldCount belong to the step itself, so
// they yield no value.
std::vector<TSeriesItem> BuildSeriesValues(const TZCARing& ring, int field, const TDashboardView& view) {
  std::vector<TSeriesItem> items;
  const int count = std::min<int>(DashboardSubPeriodCount(view), kSeriesItemsMax);
  items.reserve(count);
  for (int i = 1; i <= count; ++i) {
    const TDashboardSpan span = DashboardSubPeriod(view, i);
    double delta = 0;
    TSeriesItem item;
    // A span without a reading still gets its item, as the JavaScript literal null, so values and
    // labels stay aligned by index. The range test comes first and keeps step fields away from the
    // ring.
    item.Value = field >= kZCAStepFieldCount + 1 && ring.FieldDelta(span.Start, span.End, field, delta)
                     ? FloatToStrDot(RoundTo(delta, 2))
                     : "null";
    // The quotes are part of the text, since the joined labels are meant to stand as string
    // literals in a script.
    item.Label = "\"" + FormatSecs(span.Start, kDashboardIsoFormat) + "\"";
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

template <class Part>
std::string Join(const std::vector<TSeriesItem>& items, Part part) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += part(items[i]);
  }
  return out;
}

// The step the statistics walk the zoom period by.
int32_t StatsStep(int scale, int period_choice) {
  // Only choices from 10 to 21 are converted to seconds; others use 600. The floors below then
  // keep the walk coarse on long periods: with 10-minute recording, the day scale cuts its hour
  // into 6 steps, the month scale cuts its day into 24 hours, and the year scale goes day by day.
  int32_t step = period_choice >= kPeriodChoiceTenMinutes && period_choice <= kPeriodChoiceWeek
                     ? PeriodSeconds(period_choice)
                     : kDefaultStatsStep;
  if (scale == kTDBScaleMonth) step = std::max(step, kHour);
  if (scale == kTDBScaleYear) step = std::max(step, kDay);
  return step;
}

std::string StepText(int32_t start, int32_t end, int scale) {
  const int format = scale == kTDBScaleDay     ? kHourMinuteFormat
                     : scale == kTDBScaleMonth ? kDayTimeFormat
                                               : kDayFormat;
  return FormatSecs(UtcToLocal(start), format) + " - " + FormatSecs(UtcToLocal(end), format);
}

}  // namespace

std::string JoinSeriesValues(const std::vector<TSeriesItem>& items) {
  return Join(items, [](const TSeriesItem& item) { return item.Value; });
}

std::string JoinSeriesLabels(const std::vector<TSeriesItem>& items) {
  return Join(items, [](const TSeriesItem& item) { return item.Label; });
}

// Walks the zoom period step by step and keeps the smallest, largest and mean change of the field.
// Only the zoomed hour, day or month is covered, not the whole view. When no step has a value,
// Count is 0 and the other figures keep their initial state.
TFieldStats ComputeFieldStats(const TZCARing& ring, int field, const TDashboardView& view,
                              int period_choice) {
  TFieldStats stats;
  const int scale = DashboardScale(view.Scale);
  const int32_t step = StatsStep(scale, period_choice);
  const TDashboardSpan zoom = DashboardZoomWindow(view);
  double sum = 0;
  int count = 0;
  for (int32_t t = zoom.Start; t < zoom.End; t += step) {
    double v = 0;
    // A step without data is left out altogether rather than counted as 0, so gaps do not pull
    // down the minimum or the average.
    if (field <= kZCAStepFieldCount || !ring.FieldDelta(t, t + step, field, v)) continue;
    // The first value found seeds both extremes, whatever the record held initially. The
    // comparisons are strict, so of equal steps the earliest gives its period.
    if (count == 0 || v < stats.Minimum) {
      stats.Minimum = v;
      stats.MinimumPeriod = StepText(t, t + step, scale);
    }
    if (count == 0 || v > stats.Maximum) {
      stats.Maximum = v;
      stats.MaximumPeriod = StepText(t, t + step, scale);
    }
    sum += v;
    ++count;
  }
  // A month of 10-minute steps counts 4,464: the signed 8-bit count of the record saturates.
  stats.Count = static_cast<int8_t>(std::min(count, 127));
  // Divides by the full count, not by the saturated one stored in the record.
  if (count > 0) stats.Average = sum / count;
  return stats;
}

// Returns false for a step field without asking the ring, leaving total as the caller set it.
bool DashboardZoomTotal(const TZCARing& ring, int field, const TDashboardView& view, double& total) {
  const TDashboardSpan zoom = DashboardZoomWindow(view);
  return field > kZCAStepFieldCount && ring.FieldDelta(zoom.Start, zoom.End, field, total);
}

// ---- the resource

void TNodRessTDB::HandleStage(uint8_t stage) {
  // The options are added at every stage and before the base class handles it, so the base already
  // sees them.
  AddKindOptions(kNoWitness | kNoJournal | kZCACapable | kHideZCATabs);
  if (stage == kNodStageStart) {
    TZODValue on;
    ValueFromBool(on, true);
    // The store is switched on before the base class runs its start stage, so a dashboard starts
    // with its store enabled whatever the setting was.
    TNodRess::SetChildValue(kRessZCAEnabled, on);
  }
  TNodRess::HandleStage(stage);
  // What follows belongs to creation only and needs the base class's creation done first.
  if (stage != kNodStageCreate) return;
  DeclareProperty(kTDBPeriodProp, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  period_ = kTDBScaleYear;
  view_ = TDashboardView();
  // Until the first PrepareView the view holds the current date, with no zoom chosen.
  view_.Date = NowDateRecord();
}

std::string TNodRessTDB::GetChildName(int32_t id) const {
  return id == kTDBPeriodProp ? "Period" : TNodRess::GetChildName(id);
}

bool TNodRessTDB::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kTDBPeriodProp) return TNodRess::GetChildValue(id, value);
  ValueFromSmall(value, static_cast<int8_t>(period_));
  return true;
}

bool TNodRessTDB::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kTDBPeriodProp) return TNodRess::SetChildValue(id, value);
  // The value is narrowed to 8 bits, matching the small value GetChildValue returns. It is not
  // checked against the known scales, since DashboardScale reads an unknown one as year.
  const int16_t period = static_cast<int8_t>(ValueAsLong(value));
  if (period == period_) return true;
  period_ = period;
  ChildChanged(kTDBPeriodProp);
  // The session that changed the default scale sees it: its own scale and zoom go.
  if (CurrentPageBuffer != nullptr) {
    CurrentPageBuffer->DeleteSessionVar(SessionScaleName());
    CurrentPageBuffer->DeleteSessionVar(SessionZoomName());
  }
  return true;
}

const TNodClass& TNodRessTDB::ZCACompanionClass() const {
  return ClassTNodZCADashboard;
}

// Null when the child is absent or is of another class, so callers test the result before use.
TNodZCADashboard* TNodRessTDB::Store() const {
  return dynamic_cast<TNodZCADashboard*>(ChildById(kRessZCA));
}

void TNodRessTDB::Process() {
  TNodZCADashboard* store = Store();
  if (store == nullptr) return;
  const int32_t second = NowUtc();
  // However often Process is called, the store is checked at most once per clock second.
  if (second == last_second_) return;
  last_second_ = second;
  store->CheckStep(false, false);
}

// The returned reference is to view_ itself, which the next call overwrites. Without a store, or
// with an empty ring, the range is 0 to 0.
const TDashboardView& TNodRessTDB::PrepareView(const TDashboardChoices& asked) {
  int32_t oldest = 0;
  int32_t newest = 0;
  if (TNodZCADashboard* store = Store(); store != nullptr) {
    TZCARing ring = store->Ring();
    if (ring.Count() > 0) {
      oldest = UtcToLocal(ring.OldestRecordTime());
      newest = UtcToLocal(ring.NewestTime());
    }
  }
  view_ = PrepareDashboardView(oldest, newest, asked, period_);
  return view_;
}

std::string TNodRessTDB::SessionDateName() const {
  // The serial in the name keeps the choices of several dashboards apart within one session.
  return "TDB_Date" + std::to_string(Serial());
}
std::string TNodRessTDB::SessionScaleName() const {
  return "TDB_TScale" + std::to_string(Serial());
}
std::string TNodRessTDB::SessionZoomName() const {
  return "TDB_Zoom" + std::to_string(Serial());
}

void TNodRessTDB::WriteDashboard(THTMLBuffer& page) {
  if (Store() == nullptr) return;
  TDashboardChoices asked;
  // Presence is tested separately because 0 is a valid zoom: an absent choice must stay unset for
  // the view to apply its own default.
  if (page.HasSessionVar(SessionDateName())) asked.Date = page.GetSessionVarInt(SessionDateName(), 0);
  if (page.HasSessionVar(SessionScaleName())) asked.Scale = page.GetSessionVarInt(SessionScaleName(), 0);
  if (page.HasSessionVar(SessionZoomName())) asked.Zoom = page.GetSessionVarInt(SessionZoomName(), 0);
  PrepareView(asked);
  // Only the date is written back, with the clamping and the zoom applied; the scale and zoom stay
  // as the session had them.
  page.SetSessionVarInt(SessionDateName(), view_.StoredDate);
}

void TNodRessTDB::BindSeriesPins(const TZCAFieldList& list, int32_t first_id, int16_t position_step) {
  BuildZCAInputPins(*this, list,
                    {kFirstSeriesPinPosition, position_step, first_id, &ClassTNodPropIOInAnalog});
}

void TNodRessTDB::WriteScaleOrCallout(THTMLBuffer& page) {
  TNodZCADashboard* store = Store();
  // Uses view_ as last prepared, so WriteDashboard or PrepareView has to come first on the page.
  if (store != nullptr && store->Ring().Count() > 0) {
    WriteTimeScaleSection(page, view_.Scale, store->PeriodChoice());
  } else {
    WriteCallout(page, "Il n'y a pas encore de relevé en mémoire pour ce tableau de bord");
  }
}

// ---- the resource's pages

namespace {
constexpr int kRecordsWindowWidth = 1000;
constexpr int kRecordsWindowHeight = 700;
constexpr int kEditorWindowWidth = 1300;
constexpr int kEditorWindowHeight = 680;
}  // namespace

void TNodRessTDB::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  TNodZCADashboard* store = Store();
  if (service == kTDBSettingsTab && page.UserLevel >= 3 && store != nullptr)
    page.AddHeaderPopupButton(kPicChoices, kTextFluxSeeRecords, "",
                              "Frame_" + std::to_string(store->Serial()), kRecordsWindowWidth,
                              kRecordsWindowHeight, true, store, 0);
  AddExchangeClientButton(page);
}

void TNodRessTDB::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextTDBSettingsTab, this, kTDBSettingsTab, "", 0);
}

void TNodRessTDB::WritePageBody(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextTDBState), GetStateText());
      page.EndTable();
      return;
    case kTDBSettingsTab:
      // The level is tested again here, since hiding the tab does not stop its service from being
      // asked for. The store test is what lets WriteParametersTab use the store without checking.
      if (page.UserLevel >= 3 && Store() != nullptr) WriteParametersTab(page);
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

// Called at the end of the layout section, inside the open table; this class has no rows to add.
void TNodRessTDB::WriteKindParameterRows(THTMLBuffer&) {}

std::string TNodRessTDB::SeriesLabels() const {
  TNodZCADashboard* store = Store();
  if (store == nullptr) return {};
  const TZCAFieldList& list = store->FieldList();
  std::string text;
  // Field numbers are 1-based, so the loop includes list.size() itself and starts just after the
  // step fields.
  for (int n = kZCAStepFieldCount + 1; n <= static_cast<int>(list.size()); ++n)
    text += (text.empty() ? "" : ", ") + ZCAFieldLabel(list, n);
  return text;
}

// Requires a store: it and WriteScaleSelector use the pointer unchecked, and WritePageBody makes
// sure of it.
void TNodRessTDB::WriteParametersTab(THTMLBuffer& page) {
  TNodZCADashboard* store = Store();
  page.BeginTableRightCol(300, 23);
  page.WriteSubtitleRow(GetText(kTextFluxTabSettings));
  page.BeginLabelRow(GetText(kTextTDBSeriesLabels));
  const std::string labels = SeriesLabels();
  page.WriteSpanText(labels.empty() ? "---" : labels, false, false);
  page.Write(" ");
  page.WriteScriptButton(page.BuildPopupScript(this, kZCATabEditor, AppendBackParam(this, kTDBSettingsTab),
                                               "frSCH" + std::to_string(Serial()), kEditorWindowWidth,
                                               kEditorWindowHeight, true),
                         GetText(kTextTDBEdit), 0, "");
  page.EndLabelRow();
  store->WriteSection(page, true);
  page.WriteSubtitleRow(GetText(kTextTDBLayout));
  WriteScaleSelector(page);
  WriteKindParameterRows(page);
  page.EndTable();
}

void TNodRessTDB::WriteScaleSelector(THTMLBuffer& page) {
  const int choice = Store()->PeriodChoice();
  TNod* period = ChildById(kTDBPeriodProp);
  page.BeginLabelRow(GetText(kTextTDBDefaultScale));
  if (period != nullptr && PageMayEdit(page)) {
    page.BeginSelect(0, 0, period->GetPath(), false, "", false);
    // Scales that the recording period cannot serve stay in the list, marked by the last argument.
    // The selected one goes through DashboardScale, so an unknown stored value shows as year.
    for (int scale = kTDBScaleDay; scale < kTDBScaleCount; ++scale)
      WriteScaleOption(page, scale, DashboardScaleName(scale), scale == DashboardScale(period_),
                       !DashboardScaleAvailable(scale, choice));
    page.EndSelect();
  } else {
    page.WriteSpanText(DashboardScaleName(period_), false, false);
  }
  page.EndLabelRow();
  // The note appears only when the default scale does not fit the recording period. A choice of 0
  // never fits, being below 10, and gets the same text without the red.
  if (DashboardScaleAvailable(period_, choice)) return;
  page.BeginLabelRow("");
  if (choice != 0)
    page.WriteColoredSpanText(GetText(kTextTDBScaleMismatch), "#FF0000", false, false);
  else
    page.WriteSpanText(GetText(kTextTDBScaleMismatch), false, false);
  page.EndLabelRow();
}
