// The dashboards' record store and base: the store's defaults and limits, the record duration text, the
// scales a reading period allows, the session's date, scale and zoom clamped to the stored readings, the
// windows (bounds at :00:59 local) and the consumptions per sub-period and per reading step.
#include "energy/dashboards/dashboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "energy/dashboards/dashboard_kit.h"
#include "energy/dashboards/dashboard_store.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "testing/clock.h"
#include "testing/process_state.h"
#include "testing/resources.h"

// A dashboard kind of the tests: the base with the distribution record class.
class TNodTestDashboard : public TNodRessTDB {
 public:
  // Declared here and defined by the class macro below, which also provides the
  // ClassTNodTestDashboard that the fixtures pass to AddResource.
  const TNodClass& Class() const override;
  // The store takes its record class from this value; the resource test reads 21 back through
  // RecordClass().
  int32_t GetZCARecordKind() override { return 21; }
};
ORVO_NOD_CLASS_DEFINE(TNodTestDashboard, TNodRessTDB, NodInfoDefault(kKindBoolean, 0));

namespace dashboard_test {

// 2026-06-15 12:00:00 UTC.
constexpr int32_t kJune15 = 835012800;

// Seconds for a date and time on the local clock. The view functions take such values as they are,
// while the ring stores UTC, so Read() converts before adding.
int32_t Local(int y, int mo, int d, int h, int mi = 0, int s = 0) {
  return EncodeDateTime(y, mo, d, h, mi, s);
}

// A ring of one Double field "Index" fed by the test.
class TIndexSource : public TZCAValueSource {
 public:
  // Answers with Index whatever field is asked for, which is enough for a ring with a single
  // series.
  void FieldValue(std::string_view, int, TZODValue& value, uint8_t& quality) override {
    ValueFromDouble(value, Index);
    quality = 0;
  }
  double Index = 0;
};

// A ring in memory without any resource around it, so window bounds and consumptions can be
// checked against readings placed to the second.
class DashboardRing : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    // The base fields must come first: Index then follows them as field 4, the number the tests
    // pass, and lower numbers are step fields.
    InitZCABaseFields(fields_);
    TZCAFieldDescriptor f;
    f.Name = "Index";
    f.Type = kZCADouble;
    fields_.push_back(f);
    // The field list is complete before the ring is built on it. A capacity of 30000 leaves room
    // for the 8761 readings of the one-year test without any being overwritten.
    ring_ = std::make_unique<TZCARing>(buffer_, fields_, 30000);
    ring_->Prepare(true);
  }
  // A reading of the index at the local time.
  void Read(int32_t local, double index) {
    // Set before Add, because the ring fetches the value by calling back into the source.
    source_.Index = index;
    // A failed assertion here leaves only this helper; the calling test goes on with the reading
    // missing.
    ASSERT_TRUE(ring_->Add(kZCAPeriodic, LocalToUtc(local), source_));
  }
  // Builds a view over the ring's own time range. The ring's times are UTC and are converted,
  // since the view works in local time. The last argument is the default scale, which plays no
  // part here because a scale is always asked for.
  TDashboardView View(int scale, int32_t local_date, int zoom) {
    TDashboardChoices asked;
    asked.Scale = scale;
    asked.Date = local_date;
    asked.Zoom = zoom;
    return PrepareDashboardView(UtcToLocal(ring_->OldestRecordTime()), UtcToLocal(ring_->NewestTime()), asked,
                                kTDBScaleYear);
  }

  TKeptProcessState kept_;
  TLocalZone zone_{1, false};  // local = UTC + 1 h
  TBuffer buffer_;
  TZCAFieldList fields_;
  TIndexSource source_;
  // Declared after the buffer and the field list it is built on, so it is destroyed before them.
  std::unique_ptr<TZCARing> ring_;
};

// The duration is count times period, split from weeks down to minutes with empty units left out.
// 20000 readings of 600 s make 138 days, 21 hours and 20 minutes, and the 138 days are 19 weeks
// and 5 days. A zero count or period gives an empty text.
TEST(DashboardStore, RecordDurationInWeeksDaysHoursMinutes) {
  const struct {
    int32_t Count, Period;
    const char* Text;
  } cases[] = {
      {20000, 3600, "119 Semaines, 8 Heures"},
      {20000, 600, "19 Semaines, 5 Jours, 21 Heures, 20 Minutes"},
      {7, 604800, "7 Semaines"},
      {1, 86400, "1 Jour"},
      {2, 7200, "4 Heures"},
      {0, 3600, ""},
      {20000, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DashboardRecordDuration(c.Count, c.Period), c.Text) << c.Count << " " << c.Period;
}

// A scale needs a period neither too short nor too long for it: 5 minutes suits none, while the
// longest choices drop the day scale first, then the month and finally the year.
TEST(DashboardScales, ThePeriodOfTheStoreChoosesTheScales) {
  const struct {
    int Choice;
    bool Day, Month, Year;
  } cases[] = {
      {0, false, false, false}, {9, false, false, false},  // none, 5 minutes
      {10, true, true, true},   {13, true, true, true},    // 10 minutes, 1 hour
      {14, false, true, true},                             // 2 hours
      {19, false, true, true},  {20, false, false, true},  // 1 day, 2 days
      {21, false, false, true}, {22, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DashboardScaleAvailable(kTDBScaleDay, c.Choice), c.Day) << c.Choice;
    EXPECT_EQ(DashboardScaleAvailable(kTDBScaleMonth, c.Choice), c.Month) << c.Choice;
    EXPECT_EQ(DashboardScaleAvailable(kTDBScaleYear, c.Choice), c.Year) << c.Choice;
    EXPECT_EQ(DashboardScaleAvailable(7, c.Choice), c.Year) << "any other scale is the annual one";
  }
}

// The date is first pulled between the oldest and newest reading, then the zoom replaces its hour,
// day or month according to the scale, and the smaller parts fall back to their start. With no
// zoom asked, the clamped date supplies it: 2027-03-01 on the month scale becomes 20 September,
// zoom 20. The zoom is bounded by the calendar and not by the readings, so 99 on the year scale
// gives December although the newest reading is in September.
TEST(DashboardView, SessionChoicesAreClampedToTheReadings) {
  TKeptProcessState kept;
  SetLanguage(0);
  const int32_t oldest = Local(2026, 1, 10, 8);
  const int32_t newest = Local(2026, 9, 20, 17, 40);
  const struct {
    std::optional<int32_t> Date, Scale, Zoom;
    int Year, Month, Day, Hour, ZoomKept;
    int ScaleKept;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 2026, 9, 1, 0, 9, 2},  // defaults: newest, Period 2
      {Local(2027, 3, 1, 0), 1, std::nullopt, 2026, 9, 20, 0, 20, 1},   // after the newest
      {Local(2025, 3, 1, 0), 0, std::nullopt, 2026, 1, 10, 8, 8, 0},    // before the oldest
      {Local(2026, 9, 5, 9), 0, 24, 2026, 9, 5, 23, 23, 0},             // hour 24 gives 23
      {Local(2026, 9, 5, 9), 0, -3, 2026, 9, 5, 0, 0, 0},
      {Local(2026, 9, 5, 9), 1, 31, 2026, 9, 30, 0, 30, 1},  // September has 30 days
      {Local(2026, 2, 5, 9), 1, 0, 2026, 2, 1, 0, 1, 1},
      {Local(2026, 5, 5, 9), 2, 99, 2026, 12, 1, 0, 12, 2},  // zoom 99
      {Local(2026, 5, 5, 9), 9, 3, 2026, 3, 1, 0, 3, 9},     // scale 9: annual, kept as asked
      {-123456789, 2, std::nullopt, 2026, 1, 1, 0, 1, 2},    // a garbage date
  };
  for (const auto& c : cases) {
    // Filled by position: date, scale, zoom. An empty optional means that the session holds no
    // such choice.
    TDashboardChoices asked{c.Date, c.Scale, c.Zoom};
    const TDashboardView v = PrepareDashboardView(oldest, newest, asked, kTDBScaleYear);
    const std::string at = FormatDateTime(v.Date, 20);
    EXPECT_EQ(v.Date, EncodeDateRecord(c.Year, c.Month, c.Day, c.Hour, 0, 0, 0)) << at;
    EXPECT_EQ(v.Zoom, c.ZoomKept) << at;
    EXPECT_EQ(v.Scale, c.ScaleKept) << at;
    // The value to keep for the session is the date after clamping, not the one asked for.
    EXPECT_EQ(v.StoredDate, DateRecordToSecs(v.Date)) << at;
  }
}

// The limits are JavaScript dates, whose months count from 0: November is 10 and September 8.
// Minutes are cut, so a newest reading at 17:40 gives 17:00.
TEST(DashboardView, PickersOfEachScale) {
  TKeptProcessState kept;
  SetLanguage(0);
  const int32_t oldest = Local(2025, 11, 3, 6);
  const int32_t newest = Local(2026, 9, 20, 17, 40);
  // No date or zoom is ever set on these choices, so all three views fall on the newest reading
  // and differ by scale only.
  TDashboardChoices asked;
  asked.Scale = 0;
  TDashboardView day = PrepareDashboardView(oldest, newest, asked, kTDBScaleYear);
  EXPECT_EQ(day.DatePicker.StartDate, "new Date(2025,10,3,6,0,0)");
  EXPECT_EQ(day.DatePicker.EndDate, "new Date(2026,8,20,17,0,0)");
  EXPECT_EQ(day.DatePicker.Format, "\"yyyy-mm-ddThh:ii:ssZ\"");
  EXPECT_EQ(day.DatePicker.Caption, "20 " + MonthName(9).substr(0, 3) + ". 2026");
  EXPECT_TRUE(day.DatePicker.TodayButton);
  EXPECT_EQ(day.ZoomPicker.Caption, "17:00");
  EXPECT_EQ(day.ZoomPicker.StartDate, "new Date(2026,8,20,0,0,0)");
  // The zoom picker covers the whole day up to 23:00, even though the newest reading is from
  // 17:40.
  EXPECT_EQ(day.ZoomPicker.EndDate, "new Date(2026,8,20,23,0,0)");
  asked.Scale = 1;
  TDashboardView month = PrepareDashboardView(oldest, newest, asked, kTDBScaleYear);
  EXPECT_EQ(month.DatePicker.Caption, MonthName(9) + " 2026");
  // The last day offered is that of the chosen month, here 30 for September.
  EXPECT_EQ(month.ZoomPicker.EndDate, "new Date(2026,8,30,0,0,0)");
  EXPECT_EQ(month.ZoomPicker.Format, "\"d\"");
  asked.Scale = 2;
  TDashboardView year = PrepareDashboardView(oldest, newest, asked, kTDBScaleYear);
  EXPECT_EQ(year.DatePicker.Caption, "2026");
  EXPECT_EQ(year.ZoomPicker.Caption, MonthName(9));
  EXPECT_EQ(year.ZoomPicker.EndDate, "new Date(2026,11,1,0,0,0)");
  // An empty store: everything at 2000-01-01 00:00.
  TDashboardView empty = PrepareDashboardView(0, 0, TDashboardChoices{}, kTDBScaleDay);
  // Times of 0 stand for an empty store and convert to the start of 2000, so the pickers still get
  // valid dates.
  EXPECT_EQ(empty.Date, EncodeDateRecord(2000, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(empty.DatePicker.StartDate, "new Date(2000,0,1,0,0,0)");
}

TEST_F(DashboardRing, AReadingUpTo59SecondsPastTheHourCountsForThatHour) {
  Read(Local(2026, 3, 5, 8, 0, 30), 100);
  Read(Local(2026, 3, 5, 9, 0, 40), 110);   // the reading of 9 o'clock
  Read(Local(2026, 3, 5, 10, 1, 10), 125);  // after 10:00:59: not the reading of 10 o'clock
  Read(Local(2026, 3, 5, 11, 0, 0), 140);
  const TDashboardView v = View(kTDBScaleDay, Local(2026, 3, 5, 9), 9);
  // Each hour's value is the difference between the last readings at or before its two bounds. At
  // 8:00:59 that is 100 and at 9:00:59 it is 110, hence 10 for item 8. At 10:00:59 it is still the
  // 110 reading, so item 9 has nothing to show and item 10 takes 140 - 110 = 30.
  const std::vector<TSeriesItem> items = BuildSeriesValues(*ring_, 4, v);
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[8].Value, "10");    // 8:00:59 .. 9:00:59
  EXPECT_EQ(items[9].Value, "null");  // 9:00:59 .. 10:00:59: the 10:01:10 reading is too late for 10 o'clock
  EXPECT_EQ(items[10].Value, "30");   // 10:00:59 .. 11:00:59: from the 9:00:40 reading to the 11:00 one
  EXPECT_EQ(items[12].Value, "null");
  EXPECT_EQ(items[0].Value, "null");
  EXPECT_EQ(items[9].Label, "\"2026-03-05T08:00:59Z\"") << "UTC start of local 9:00:59";
  EXPECT_EQ(JoinSeriesValues({items[0], items[8]}), "null, 10");
  EXPECT_EQ(BuildSeriesValues(*ring_, 3, v)[8].Value, "null") << "step fields are no series";
  double total = 0;
  EXPECT_FALSE(DashboardZoomTotal(*ring_, 4, v, total)) << "the zoom is the 9 o'clock hour";
  // The same day with the zoom on 8 o'clock, an hour that has a consumption; the total equals that
  // hour's column.
  EXPECT_TRUE(DashboardZoomTotal(*ring_, 4, View(kTDBScaleDay, Local(2026, 3, 5, 9), 8), total));
  EXPECT_EQ(total, 10);
}

TEST_F(DashboardRing, AYearOfHourlyReadingsByMonthAndDay) {
  // An index rising by 1.5 an hour from 2026-01-01 00:00 local for a whole year.
  const int32_t start = Local(2026, 1, 1, 0);
  // The upper bound is included: the reading at midnight on the next 1 January closes December.
  // Without it the last month would miss one hour, 1.5 short of 1116.
  for (int h = 0; h <= 365 * 24; ++h) Read(start + h * 3600, 1.5 * h);
  TDashboardView year = View(kTDBScaleYear, Local(2026, 2, 10, 0), 2);
  std::vector<TSeriesItem> months = BuildSeriesValues(*ring_, 4, year);
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(months[0].Value, "1116");  // 31 x 24 x 1.5
  EXPECT_EQ(months[1].Value, "1008");
  EXPECT_EQ(months[11].Value, "1116");
  // The monthly zoom's statistics step by days with an hourly store (choice 13).
  TFieldStats stats = ComputeFieldStats(*ring_, 4, year, 13);
  EXPECT_EQ(stats.Count, 28);
  EXPECT_DOUBLE_EQ(stats.Minimum, 36);
  EXPECT_DOUBLE_EQ(stats.Average, 36);
  EXPECT_EQ(stats.MinimumPeriod, "01/02/26 - 02/02/26") << "ties keep the first step";
  // On the month scale the zoom is a day, here 10 February. The series still covers all 28 days of
  // the month, while the statistics and the total look at that day alone.
  TDashboardView month = View(kTDBScaleMonth, Local(2026, 2, 10, 0), 10);
  EXPECT_EQ(BuildSeriesValues(*ring_, 4, month).size(), 28u);
  stats = ComputeFieldStats(*ring_, 4, month, 13);
  // One step per hour of the zoomed day. All hours are equal at 1.5, so the maximum is reported
  // for the first of them.
  EXPECT_EQ(stats.Count, 24);
  EXPECT_EQ(stats.MaximumPeriod, "10/02/26 00:00 - 10/02/26 01:00");
  double total = 0;
  ASSERT_TRUE(DashboardZoomTotal(*ring_, 4, month, total));
  EXPECT_DOUBLE_EQ(total, 36);
  // Field 2 is a step field, so there is nothing to compute and the count stays 0.
  EXPECT_EQ(ComputeFieldStats(*ring_, 2, month, 13).Count, 0);
}

// The ring is prepared but holds no reading. Columns must then be null rather than 0, and the zoom
// total must report failure, so that no data is not taken for no consumption.
TEST_F(DashboardRing, AnEmptyStoreHasNoConsumption) {
  const TDashboardView v = PrepareDashboardView(0, 0, TDashboardChoices{}, kTDBScaleMonth);
  for (const TSeriesItem& item : BuildSeriesValues(*ring_, 4, v)) EXPECT_EQ(item.Value, "null");
  EXPECT_EQ(ComputeFieldStats(*ring_, 4, v, 13).Count, 0);
  double total = 0;
  EXPECT_FALSE(DashboardZoomTotal(*ring_, 4, v, total));
}

// A started dashboard resource with its own store, for what depends on properties, options and the
// passing of time rather than on a hand-filled ring.
class DashboardResource : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    rig_ = std::make_unique<TResourceRig>(kJune15);
    res_ = dynamic_cast<TNodRessTDB*>(rig_->AddResource("Board", nullptr, ClassTNodTestDashboard));
    ASSERT_NE(res_, nullptr);
  }
  void TearDown() override { rig_.reset(); }
  // Reads the capacity back through the store's property, so it shows the limited value and not
  // the one typed.
  int32_t Capacity() {
    TZODValue v;
    res_->Store()->GetChildValue(kZCACapacityProp, v);
    return ValueAsLong(v);
  }
  TKeptProcessState kept_;
  TPlainLocalTime plain_;
  std::unique_ptr<TResourceRig> rig_;
  TNodRessTDB* res_ = nullptr;
};

TEST_F(DashboardResource, KeepsADashboardStoreOf20000Readings) {
  ASSERT_NE(res_->Store(), nullptr) << "the store exists as soon as the resource starts";
  EXPECT_EQ(res_->Store()->Id(), kRessZCA);
  EXPECT_EQ(res_->Store()->GetName(), "ZCA");
  EXPECT_TRUE(res_->HasOption(kZCACapable) && res_->HasOption(kHideZCATabs) && res_->HasOption(kNoWitness) &&
              res_->HasOption(kNoJournal));
  EXPECT_EQ(res_->Store()->RecordClass(), 21);
  EXPECT_EQ(Capacity(), 20000);
  // Values outside 5 to 50000 are pulled to the nearer limit and others are kept. Only the first
  // pair is spelled out: it fixes the element type, and the bare braces convert to it.
  for (auto [typed, kept] : {std::pair{3, 5}, {60000, 50000}, {1200, 1200}}) {
    TZODValue v;
    ValueFromLong(v, typed);
    res_->Store()->SetChildValue(kZCACapacityProp, v);
    EXPECT_EQ(Capacity(), kept) << typed;
  }
  EXPECT_EQ(res_->DefaultScale(), kTDBScaleYear);
  TZODValue period;
  // 7 is no scale of its own. The property keeps it, and the scale functions treat an unknown
  // number as the annual scale.
  ValueFromLong(period, 7);
  res_->SetChildValue(kTDBPeriodProp, period);
  res_->GetChildValue(kTDBPeriodProp, period);
  EXPECT_EQ(ValueAsLong(period), 7) << "stored as given";
  EXPECT_EQ(res_->GetChildName(kTDBPeriodProp), "Period");
}

TEST_F(DashboardResource, ReadsAtEachPeriodOfTheStore) {
  TZODValue v;
  ValueFromLong(v, 10);  // 10 minutes
  res_->Store()->SetChildValue(kZCATopPeriodProp, v);
  // Any stretch of 1204 seconds crosses at least two ten-minute marks, so two readings are certain
  // wherever the run starts.
  rig_->RunSeconds(4 + 1200);
  EXPECT_GE(res_->Store()->Ring().Count(), 2);
  const TDashboardView& view = res_->PrepareView(TDashboardChoices{});
  EXPECT_EQ(view.StoredDate, DateRecordToSecs(view.Date));
  // The serial number in the name keeps the choices of several dashboards apart within one
  // session.
  EXPECT_EQ(res_->SessionZoomName(), "TDB_Zoom" + std::to_string(res_->Serial()));
}

}  // namespace dashboard_test

namespace dashboard_kit_test {

// Runs a writer on a fresh page and returns the text, so each check sees the output of that writer
// alone.
std::string Written(const std::function<void(THTMLBuffer&)>& write) {
  THTMLBuffer page;
  write(page);
  return std::string(page.View());
}

TEST(DashboardKit, LabelsUnitsAndColoursCannotLeaveTheirPlace) {
  // One label with a double quote, a closing script tag and an element with an attribute, used
  // both inside a script string and inside an HTML title, which need different escapes.
  const std::string label = "Bureau \"A\" </script><b onclick='x'>";
  const std::string series = Written([&](THTMLBuffer& page) {
    WriteColumnSeries(page, label, "m3\"", "red;}", true, {{"1", "\"2019-03-05T10:00:59Z\""}},
                      "Glyphicons Halflings", "\\ue064");
  });
  // In a script string the slash is written as "<\/": the string's value is the same, but the
  // browser no longer sees the end of the script element.
  EXPECT_EQ(series.find("</script>"), std::string::npos) << series;
  EXPECT_NE(series.find("{name:\"Bureau \\\"A\\\" <\\/script>"), std::string::npos) << series;
  EXPECT_NE(series.find("unit:\" m3\\\"\""), std::string::npos) << series;
  EXPECT_NE(series.find("color:\"#999999\""), std::string::npos) << series;
  EXPECT_NE(series.find("values: [1],timeCategories: [\"2019-03-05T10:00:59Z\"]}"), std::string::npos)
      << series;
  const std::string legend = Written([&](THTMLBuffer& page) { WriteLegendItem(page, label, "ColorWater"); });
  EXPECT_EQ(legend.find("<b"), std::string::npos) << legend;
  EXPECT_NE(legend.find("title=\"Bureau &quot;A&quot; &lt;/script&gt;"), std::string::npos) << legend;
  // Only "#" followed by hexadecimal digits passes, in either case and unchanged. A valid start is
  // not enough: "#33A4FF;}body{" falls back to #999999 as a whole, as does an empty colour.
  const struct {
    const char* Colour;
    const char* Kept;
  } colours[] = {{"#33A4FF", "#33A4FF"},        {"#33a4ff", "#33a4ff"}, {"red;}", "#999999"},
                 {"#33A4FF;}body{", "#999999"}, {"#GGGGGG", "#999999"}, {"", "#999999"}};
  for (const auto& c : colours) {
    EXPECT_EQ(SafeColour(c.Colour, "#999999"), c.Kept) << c.Colour;
    EXPECT_EQ(Written([&](THTMLBuffer& page) { WriteColorRule(page, "ColorSerie1", c.Colour); }),
              std::string("\r.ColorSerie1 {color:") + c.Kept + ";background-color:" + c.Kept + ";}");
  }
}

TEST(DashboardKit, APieOfNoneOrMoreThanSevenSlicesIsNotDrawn) {
  TKeptProcessState kept;
  SetLanguage(0);
  // Eight slices, one above the limit; the list is cut to two further down for the chart that is
  // drawn.
  std::vector<TPieSlice> slices(8, TPieSlice{"1", "S", "#FF3433"});
  int counter = 0;
  const std::string eight =
      Written([&](THTMLBuffer& page) { WritePieChartScript(page, counter, "GraphPie", "", slices); });
  EXPECT_EQ(eight,
            "$(\"#GraphPie > .panel-wchart > div\").addClass(\"noinfo\").append(\"Aucune information "
            "disponible\");");
  // The counter moves only when a chart is really written, so the message that replaces the pie
  // leaves it at 0.
  EXPECT_EQ(counter, 0);
  slices.resize(2);
  slices[1].Label = "\"</script>";
  const std::string two =
      Written([&](THTMLBuffer& page) { WritePieChartScript(page, counter, "GraphPie", "kWh", slices); });
  EXPECT_EQ(counter, 1);
  EXPECT_NE(two.find("values: [1,1],labelCategories: [\"S\",\"\\\"<\\/script>\"],colors: "
                     "[\"#FF3433\",\"#FF3433\"]}]},\"fr\");"),
            std::string::npos)
      << two;
}

}  // namespace dashboard_kit_test

namespace dashboard_session_test {

// Shared by the whole namespace because the hook below is a plain function and cannot reach a
// fixture's members.
TSessionVariables Session;
// Ignores the page it is given, so every page sees the same session.
TSessionVariables* SessionOf(const THTMLBuffer&) {
  return &Session;
}

class DashboardSession : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLanguage(0);
    // Without this hook the page has no variables to keep, and the session calls in the test would
    // have nothing to work on.
    SessionPageHooks.Variables.Install(&SessionOf);
    rig_ = std::make_unique<TResourceRig>(dashboard_test::kJune15);
    res_ = dynamic_cast<TNodRessTDB*>(rig_->AddResource("Board", nullptr, ClassTNodTestDashboard));
    ASSERT_NE(res_, nullptr);
  }
  // The rig goes first, while the hook is still in place. The session is global, so it is cleared
  // here to keep one test's choices out of the next.
  void TearDown() override {
    rig_.reset();
    Session.clear();
    SessionPageHooks.Variables.Remove();
  }
  TKeptProcessState kept_;
  TPlainLocalTime plain_;
  std::unique_ptr<TResourceRig> rig_;
  TNodRessTDB* res_ = nullptr;
  THTMLBuffer page_;
};

TEST_F(DashboardSession, TheDateIsClampedAndKeptAndAPeriodChangeResetsScaleAndZoom) {
  TZODValue period;
  ValueFromLong(period, 13);
  res_->Store()->SetChildValue(kZCATopPeriodProp, period);
  rig_->RunSeconds(4 + 3 * 3600);  // readings at each hour
  ASSERT_GE(res_->Store()->Ring().Count(), 3);
  // A UTC time, used below as if it were local. The expected date holds only because the fixture's
  // local time has no offset.
  const int32_t newest = res_->Store()->Ring().NewestTime();
  // Makes page_ the current page for the rest of the test. SetChildValue takes no page argument,
  // so the change of period further down has to reach the session through the current one.
  TCurrentPageScope scope(&page_);
  page_.SetSessionVarInt(res_->SessionDateName(), newest + 86400 * 40);  // after the newest reading
  page_.SetSessionVarInt(res_->SessionScaleName(), 0);
  page_.SetSessionVarInt(res_->SessionZoomName(), 99);
  res_->WriteDashboard(page_);
  // Scale 0 is the day, so the zoom is an hour and 99 is brought down to 23.
  EXPECT_EQ(res_->View().Zoom, 23);
  EXPECT_EQ(page_.GetSessionVarInt(res_->SessionDateName(), 0), StartOfDay(newest) + 23 * 3600)
      << "the newest day, at the zoom's hour";
  ValueFromLong(period, 1);
  res_->SetChildValue(kTDBPeriodProp, period);
  // The old scale and zoom are dropped so that the new default can take effect; a zoom of 23 as an
  // hour would mean nothing on another scale. The date remains valid and is kept.
  EXPECT_FALSE(page_.HasSessionVar(res_->SessionScaleName()));
  EXPECT_FALSE(page_.HasSessionVar(res_->SessionZoomName()));
  EXPECT_TRUE(page_.HasSessionVar(res_->SessionDateName()));
  res_->WriteDashboard(page_);
  EXPECT_EQ(res_->View().Scale, kTDBScaleMonth);
  // With no zoom left in the session, it comes from the kept date. That date, at 23:00, lies after
  // the newest reading, is clamped to it and so gives its day of the month.
  EXPECT_EQ(res_->View().Zoom, SecsToDateRecord(newest).Day);
}

}  // namespace dashboard_session_test
