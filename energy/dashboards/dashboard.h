// The dashboard base: a resource whose readings of a few cumulative meter indexes live in its record store
// (TNodZCADashboard, child 28 "ZCA") and whose page shows them by day, month or year. It owns what the two
// dashboard kinds share: the default time scale `Period`, the per-session date, scale and zoom (clamped to
// the stored readings when a page is built), the windows derived from them and the three aggregations of
// index readings into consumptions.
//
//   TDashboardChoices asked;                       // what the session holds (none: the defaults)
//   asked.Zoom = 24;
//   TDashboardView view = PrepareDashboardView(oldest, newest, asked, 0);   // hour 23 of the newest day
//   TDashboardSpan zoom = DashboardZoomWindow(view);                         // UTC, bounds at :00:59
//   TFieldStats stats = ComputeFieldStats(ring, 4, view, period_choice);
//
// Each bound is a local time at minute 0 and second 59 of its hour, converted to UTC: a reading taken on the
// hour, or up to 59 seconds later, counts as the reading of that hour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "resources/resource.h"
#include "resources/store/zca_ring.h"

class THTMLBuffer;
class TNodZCADashboard;

enum : int32_t { kTDBPeriodProp = 36 };
// The dashboards' parameters tab.
inline constexpr int32_t kTDBSettingsTab = 13;
// Date format 20 of the kernel: the ISO 8601 form with a final Z (2019-03-05T10:00:59Z).
inline constexpr int kDashboardIsoFormat = 20;

// The time scales of the page.
enum : int { kTDBScaleDay = 0, kTDBScaleMonth = 1, kTDBScaleYear = 2, kTDBScaleCount = 3 };

// A scale the value stands for: 0 and 1 as they are, any other value the annual scale.
int DashboardScale(int value);
// The scale's name ("Journalier par heure", "Mensuel par jour", "Annuel par mois").
std::string DashboardScaleName(int scale);
// True when the store's reading period choice suits the scale: from 10 minutes (choice 10) up to 1 hour
// (13), 1 day (19) or 1 week (21).
bool DashboardScaleAvailable(int scale, int period_choice);

// The settings of one date-time picker of the page: script expressions copied into its settings, and the
// caption shown.
struct TDashboardPicker {
  std::string Name, Format, StartDate, EndDate, StartView, MinView, MaxView, Caption;
  bool TodayButton = false;
};

// What the web session holds for a dashboard (each may be missing).
struct TDashboardChoices {
  std::optional<int32_t> Date;  // local seconds since 2000
  std::optional<int32_t> Scale;
  std::optional<int32_t> Zoom;
};

// The page's view of a request: the scale as asked, the selected date (the zoom in it), both pickers.
struct TDashboardView {
  int Scale = kTDBScaleYear;  // as asked, not clamped: DashboardScale gives the one drawn
  TDateRecord Date;           // minutes, seconds and milliseconds 0
  int Zoom = 0;
  TDashboardPicker DatePicker, ZoomPicker;
  int32_t StoredDate = 0;  // local seconds of Date: the session's date afterwards
};

// The view from the oldest and newest stored readings (local seconds, 0 when the store is empty), the
// session's choices and the default scale.
TDashboardView PrepareDashboardView(int32_t oldest_local, int32_t newest_local,
                                    const TDashboardChoices& asked, int default_scale);

// An interval in UTC seconds.
struct TDashboardSpan {
  int32_t Start = 0, End = 0;
};
// The zoom period: the selected hour, day or month.
TDashboardSpan DashboardZoomWindow(const TDashboardView& view);
// Sub-period i (from 1) of the charts: the hours of the day, the days of the month or the months of the year.
TDashboardSpan DashboardSubPeriod(const TDashboardView& view, int i);
// 24, the days of the selected month, or 12.
int DashboardSubPeriodCount(const TDashboardView& view);

// One column of a chart series: the value ("null" when there is no consumption) and the quoted UTC start.
struct TSeriesItem {
  std::string Value, Label;
};
// The consumption of field f per sub-period (at most 31 items).
std::vector<TSeriesItem> BuildSeriesValues(const TZCARing& ring, int field, const TDashboardView& view);
// The items' values (or labels) joined by ", ": one array of a chart series.
std::string JoinSeriesValues(const std::vector<TSeriesItem>& items);
std::string JoinSeriesLabels(const std::vector<TSeriesItem>& items);

// Minimum, average and maximum of field f's consumption per reading step over the zoom period.
struct TFieldStats {
  int8_t Count = 0;
  double Minimum = 0;
  std::string MinimumPeriod;
  double Average = 0;
  double Maximum = 0;
  std::string MaximumPeriod;
};
TFieldStats ComputeFieldStats(const TZCARing& ring, int field, const TDashboardView& view, int period_choice);
// The consumption of field f over the zoom period; false when none can be computed.
bool DashboardZoomTotal(const TZCARing& ring, int field, const TDashboardView& view, double& total);

// The abstract base of the dashboard kinds (no class id of its own).
class TNodRessTDB : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void Process() override;
  const TNodClass& ZCACompanionClass() const override;
  // The parameters tab (page code 13) for users of level 3 and up, its toolbar button to the store's
  // readings, the button to the data-center client resource, and the state row (page code 10).
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;

  // Prepares the view from the request's session (its "TDB_Date<n>", "TDB_TScale<n>", "TDB_Zoom<n>") and
  // writes the clamped date back; the kinds write their content after it.
  virtual void WriteDashboard(THTMLBuffer& page);

  TNodZCADashboard* Store() const;
  int DefaultScale() const { return period_; }
  const TDashboardView& View() const { return view_; }
  // The view of the stored readings for the choices (the page's step before any content).
  const TDashboardView& PrepareView(const TDashboardChoices& asked);
  // The session variable names of this dashboard.
  std::string SessionDateName() const;
  std::string SessionScaleName() const;
  std::string SessionZoomName() const;

 protected:
  // The kind's rows at the end of the parameters tab (the store exists, the user is of level 3 or more).
  virtual void WriteKindParameterRows(THTMLBuffer& page);
  // The labels of the store's value fields joined by ", ", in the page's character set; empty without one.
  std::string SeriesLabels() const;
  // One analog input pin "_<field>" per value field of the list (the store's pins, BuildZCAInputPins), new
  // ones from first_id, at drawing positions 3, 3 + step ...; the pins of fields that went away are removed.
  void BindSeriesPins(const TZCAFieldList& list, int32_t first_id, int16_t position_step);
  // The time-scale section when the store holds readings, else the call-out that says there are none.
  void WriteScaleOrCallout(THTMLBuffer& page);

 private:
  void WriteParametersTab(THTMLBuffer& page);
  void WriteScaleSelector(THTMLBuffer& page);

  int16_t period_ = kTDBScaleYear;
  int32_t last_second_ = -1;
  TDashboardView view_;
};
ORVO_NOD_CLASS(TNodRessTDB);
