// The trend graph control: its period kinds, its navigation through the request and the web session, its
// sample caches read from real trace rings, and the drawing statements it writes for the page's drawing
// library (asserted as text).
#include "services/graphs/graph_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "services/graphs/graph_cache.h"
#include "services/histories/trace_blocks.h"
#include "testing/resources.h"

namespace graphtest {

// Each test plays a series of web requests against one graph control at a time, with samples
// written straight into the trace rings. Every request frees the previous control and builds a new
// one, so the window start and the period kind pass from one request to the next only through the
// session variables. This pointer carries the fixture's variables to the page hook, a plain
// function that cannot hold a fixture itself. Tracks are added after the control exists, which can
// still move its window, and the drawing is then written to a buffer and compared as text.
TSessionVariables* SessionVars = nullptr;
// Ignores the page it is asked about, so every page gets the same session; the result is null
// outside a fixture's lifetime.
TSessionVariables* VarsOf(const THTMLBuffer&) {
  return SessionVars;
}

// The search resumes one character after each hit, so overlapping matches count too.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The y of a value on a plot h high, scale lo..hi, as the drawing rounds it.
int32_t Y(double v, double lo, double hi, int32_t h) {
  // Screen rows grow downwards, so lo lands on row h and hi on row 0. On a scale of 0 to 20 and
  // 300 rows, 12 gives 300 - 180 = 120. The caller must pass hi different from lo.
  return h - static_cast<int32_t>(std::lround((v - lo) * h / (hi - lo)));
}

class GraphControl : public ::testing::Test {
 protected:
  // The clock starts at a fixed date, so every expected date and pixel is repeatable. The session
  // pointer is set before the hook that reads it is installed.
  GraphControl() : rig_(EncodeDateTime(2026, 3, 10, 12, 0, 0)) {
    resource_ = rig_.AddResource("Boiler");
    rig_.RunSeconds(12);  // past the first 10 s of uptime: the rings take samples
    SessionVars = &vars_;
    SessionPageHooks.Variables.Install(&VarsOf);
    analog_ = Block(ClassTNodFnctTraceAnalog, "F1");
    digital_ = Block(ClassTNodFnctTraceDigital, "F2");
    // Read after the clock has run, and the clock is not advanced again, so this stays the one
    // present moment for samples, windows and expectations.
    now_ = NowLocal();
  }
  // The controls are freed while the hook and the session variables are still in place, and the
  // hook is removed before the pointer it reads becomes null.
  ~GraphControl() override {
    page_.FreeControls();
    SessionPageHooks.Variables.Remove();
    SessionVars = nullptr;
  }
  // The cast result is used unchecked, so cls must be a trace block class. The block goes into the
  // resource's function folder, which is where the path given to a track leads.
  TNodFnctTrace* Block(const TNodClass& cls, const char* name) {
    auto* b = dynamic_cast<TNodFnctTrace*>(rig_.Add(cls, name, resource_->FnctFolder()));
    TZODValue step;
    ValueFromLong(step, 5000);
    b->SetChildValue(kTraceStep, step);
    return b;
  }
  // Bypasses the block's own sampling: the test chooses the time, which may lie before the block
  // existed. The cast relies on analog_ having been made from the analog class. Tests append
  // oldest first.
  void Analog(int32_t time, double v) {
    static_cast<TTraceAnalog*>(analog_->Trace())->Append({kTraceSampleFlag, time, v});
  }
  void Digital(int32_t time, bool v) {
    static_cast<TTraceDigital*>(digital_->Trace())->Append({kTraceSampleFlag, time, uint8_t(v ? 1 : 0)});
  }
  // One request: a fresh page with the query (the session is kept), a control made for it at now.
  THTMLCtrlGrphHTML* Request(const std::string& query, int kind = 1, int32_t width = 601,
                             int32_t height = 300, bool footer = true, bool legend = false) {
    // Frees the control of the previous request, so a pointer kept from it must not be used after
    // this call; tests that need the element id copy it first. The variables in vars_ are left
    // alone.
    page_.FreeControls();
    page_.Clear(true);
    page_.Query = query;
    page_.CurrentNode = resource_;
    // The page is the current one only while the constructor runs. A later step that needs a
    // current page, such as Render, has to open its own scope.
    TCurrentPageScope scope(&page_);
    return new THTMLCtrlGrphHTML(resource_, nullptr, nullptr, width, height, now_, kind, "#FFFFFF", 10,
                                 legend, footer);
  }
  // Leaving lo and hi both 0 asks for the automatic scale when the track is a line.
  static TGrphTrack History(const TNodFnctTrace& block, uint8_t kind, double lo = 0, double hi = 0) {
    TGrphTrack t;
    t.Kind = kind;
    t.Path = block.GetPath();
    t.Color = 0xFF0000;
    t.Minimum = lo;
    t.Maximum = hi;
    return t;
  }
  static std::string Drawing(THTMLCtrlGrphHTML& g) {
    TBuffer out(4096, 4096);
    g.WriteDrawing(out);
    return std::string(out.View());
  }
  // The statements of the tracks only (the axis is written first and ends with its last label).
  static std::string TrackStatements(THTMLCtrlGrphHTML& g) {
    // The axis goes into a buffer that is thrown away, which keeps the order of axis before tracks
    // while leaving only track statements in the result.
    TBuffer axis(4096, 4096);
    g.WriteAxis(axis);
    TBuffer out(4096, 4096);
    // The fourth argument is the track's number counted from 1; the row of a digital track depends
    // on it.
    for (int i = 0; i < g.TrackCount(); ++i) g.DrawTrack(out, g.Cache(i), false, i + 1, "#FFFFFF");
    return std::string(out.View());
  }

  // Declared first, so it is destroyed last and outlives the page and the node pointers below,
  // which point into its tree.
  TResourceRig rig_;
  TNodRess* resource_ = nullptr;
  TNodFnctTrace* analog_ = nullptr;
  TNodFnctTrace* digital_ = nullptr;
  int32_t now_ = 0;
  // Outlives the single requests. Clearing it makes the next request a first display again.
  TSessionVariables vars_;
  THTMLBuffer page_;
};

TEST(GraphPeriods, KindsStepsAndAlignment) {
  struct TCase {
    int Kind;
    int32_t Period, Step;
  };
  // Kinds 6 and 7 use the longest month and year: 31 days are 2678400 s and 366 days are 31622400
  // s. Kinds outside 0 to 7 get one day for both period and step.
  const TCase cases[] = {{0, 60, 10},        {1, 900, 60},       {2, 3600, 600},      {3, 43200, 3600},
                         {4, 86400, 3600},   {5, 604800, 86400}, {6, 2678400, 86400}, {7, 31622400, 2678400},
                         {-1, 86400, 86400}, {8, 86400, 86400}};
  for (const TCase& c : cases) {
    EXPECT_EQ(GraphPeriodSeconds(c.Kind), c.Period) << c.Kind;
    EXPECT_EQ(GraphGridStep(c.Kind), c.Step) << c.Kind;
  }
  // The time is cut down to a whole step, never rounded up: with the 10 s step of kind 0, 14:37:45
  // becomes 14:37:40.
  const int32_t t = EncodeDateTime(2025, 12, 17, 14, 37, 45);
  EXPECT_EQ(AlignGraphStart(t, 0), EncodeDateTime(2025, 12, 17, 14, 37, 40));
  EXPECT_EQ(AlignGraphStart(t, 1), EncodeDateTime(2025, 12, 17, 14, 37, 0));
  EXPECT_EQ(AlignGraphStart(t, 2), EncodeDateTime(2025, 12, 17, 14, 30, 0));
  EXPECT_EQ(AlignGraphStart(t, 3), EncodeDateTime(2025, 12, 17, 14, 0, 0));
  EXPECT_EQ(AlignGraphStart(t, 5), EncodeDateTime(2025, 12, 17, 0, 0, 0));
  EXPECT_EQ(AlignGraphStart(t, 7), EncodeDateTime(2025, 12, 1, 14, 37, 45)) << "day 1, same time of day";
  EXPECT_EQ(AddGraphMonths(t, 1), EncodeDateTime(2026, 1, 17, 14, 37, 45)) << "December to January";
  // The day is limited to the length of the month reached: 31 January less two months is 30
  // November.
  EXPECT_EQ(AddGraphMonths(EncodeDateTime(2026, 1, 31, 8, 0, 0), -2), EncodeDateTime(2025, 11, 30, 8, 0, 0));
}

TEST_F(GraphControl, TheFirstDisplayEndsOneStepAfterNowAndFollowsTheNewestSample) {
  THTMLCtrlGrphHTML* g = Request("", 1);
  EXPECT_TRUE(g->FollowsNewest());
  // With now at 12:00:12 the aligned minute is 12:00:00, the start 11:46:00 and the end 12:01:00,
  // so the present lies inside the last grid step.
  EXPECT_EQ(g->Start(), AlignGraphStart(now_, 1) - (900 - 60));
  EXPECT_EQ(vars_.at(g->ParamName("_GSTi")), std::to_string(g->Start()))
      << "the session keeps the window shown";
  g = Request("", 1);
  EXPECT_EQ(g->Start(), AlignGraphStart(now_, 1) - (900 - 60)) << "the next display shows the same window";
  // A track whose newest sample is older moves the window to it (and the session keeps the new start).
  Analog(now_ - 7200, 1);
  Analog(now_ - 3600, 2);
  // Without this the start kept by the requests above would count as a chosen window, and the new
  // track could not move it.
  vars_.clear();
  g = Request("", 1);
  ASSERT_TRUE(g->AddTrack(History(*analog_, kGrphTrackLine)));
  // The same rule as for now, applied to the newest sample: one at 11:00:12 less 840 s is
  // 10:46:12, aligned to 10:46:00, so the window ends at 11:01:00.
  EXPECT_EQ(g->Start(), AlignGraphStart(now_ - 3600 - (900 - 60), 1));
  EXPECT_EQ(vars_.at(g->ParamName("_GSTi")), std::to_string(g->Start()));
  g = Request("", 1);
  EXPECT_FALSE(g->FollowsNewest()) << "a later display keeps its window";
  // An empty ring moves nothing.
  vars_.clear();
  g = Request("", 1);
  ASSERT_TRUE(g->AddTrack(History(*digital_, kGrphTrackSteps)));
  EXPECT_EQ(g->Start(), AlignGraphStart(now_, 1) - (900 - 60));
}

TEST_F(GraphControl, NavigationParametersMoveTheWindowAndTheSessionKeepsIt) {
  THTMLCtrlGrphHTML* g = Request("", 2);
  const std::string id = g->ElementId();
  // The window is 3600 s and the step 600 s, so with now at 12:00:12 the start is 11:10:00.
  const int32_t s = AlignGraphStart(now_, 2) - (3600 - 600);  // the first display's window
  // Forward past now stops one step before now.
  g = Request(id + "_GBp=3600&", 2);
  // The start of 11:10:00 plus an hour would be 12:10:00, later than now, so it is held at now
  // less the distance asked for. This limit is not aligned to the grid.
  EXPECT_EQ(g->Start(), now_ - 3600);
  g = Request(id + "_GBp=7200&", 2);
  EXPECT_EQ(g->Start(), now_ - 7200);
  // Back one period, then one step: the session holds the start between requests.
  vars_.clear();
  // Puts the start s back into the emptied session, so that the moves below have a known origin.
  Request("", 2);
  g = Request(id + "_GBp=-3600&", 2);
  EXPECT_EQ(g->Start(), s - 3600);
  EXPECT_EQ(page_.Query.find("_GBp"), std::string::npos) << "taken out of the request";
  g = Request(id + "_GBp=-600&", 2);
  EXPECT_EQ(g->Start(), s - 4200);
  g = Request("", 2);
  EXPECT_EQ(g->Start(), s - 4200) << "the next display keeps the window";
  // The period kind: clamped, kept, the start aligned for it.
  g = Request(id + "_GSql=5&", 2);
  EXPECT_EQ(g->Kind(), 5);
  // Changing the kind keeps the place in time and only cuts the start down to the new kind's step,
  // here to midnight.
  EXPECT_EQ(g->Start(), AlignGraphStart(s - 4200, 5));
  EXPECT_EQ(vars_.at(id + "_GSql"), "5");
  g = Request(id + "_GSql=42&", 2);
  EXPECT_EQ(g->Kind(), 7);
  g = Request("", 2);
  // The kind passed to the constructor counts only while the session holds none.
  EXPECT_EQ(g->Kind(), 7) << "the session's kind wins over the default";
  // One calendar month back for the month kind's step.
  g = Request(id + "_GSql=6&", 2);
  const int32_t month_start = g->Start();
  g = Request(id + "_GBp=-2678400&", 6);
  // The step is sent as 31 days but applied as a calendar month: from 1 March it leads to 1
  // February, where 2678400 s would lead to 29 January.
  EXPECT_EQ(g->Start(), AddGraphMonths(month_start, -1));
  // Follow the oldest sample.
  Analog(EncodeDateTime(2026, 2, 1, 5, 30, 0), 1);
  g = Request(id + "_GBpl=0&", 6);
  EXPECT_TRUE(g->FollowsOldest());
  ASSERT_TRUE(g->AddTrack(History(*analog_, kGrphTrackLine)));
  // The month kind has a step of one day, so the oldest sample at 05:30 starts the window at
  // midnight.
  EXPECT_EQ(g->Start(), EncodeDateTime(2026, 2, 1, 0, 0, 0));
}

TEST_F(GraphControl, CtrlDoubleClickHalfWayAcrossAnHourGivesHalfADayAlignedToTheHour) {
  THTMLCtrlGrphHTML* g = Request("", 2);
  g = Request(g->ElementId() + "_GBp=-3600&", 2);
  // Half of the 3600 s window, the time lying under the middle of the plot.
  const int32_t clicked = g->Start() + 1800;
  // The value is the clicked offset in seconds, and its minus sign stands for Ctrl, which goes up
  // one kind. Unlike the navigation parameters it carries no element id.
  g = Request("GrScale=-1800&", 2);
  EXPECT_EQ(g->Kind(), 3);
  EXPECT_EQ(g->Start() % 3600, 0);
  // Half a day centred on the click is then aligned down to the hour, so the middle may miss the
  // click by less than 3600 s. A click at 10:40 gives a start of 04:40, cut to 04:00, and a middle
  // of 10:00.
  EXPECT_LT(std::abs(g->Start() + 43200 / 2 - clicked), 3600) << "its middle is near the clicked time";
  EXPECT_EQ(page_.Query.find("GrScale"), std::string::npos) << "a refresh does not zoom again";
  // Without Ctrl the kind goes down, at least 0.
  g = Request("GrScale=100&", 3);
  EXPECT_EQ(g->Kind(), 2);
  // The session holds kind 2 here, so the three requests give 1, 0 and 0 again; the third one
  // tests the lower limit.
  g = Request("GrScale=0&", 0);
  g = Request("GrScale=0&", 0);
  g = Request("GrScale=0&", 0);
  EXPECT_EQ(g->Kind(), 0);
}

TEST_F(GraphControl, NonNumericWidthsPeriodsAndStepsAreRefused) {
  THTMLCtrlGrphHTML* g = Request("", 2);
  const std::string id = g->ElementId();
  g = Request("", 2);
  const int32_t start = g->Start();
  // A value must be a whole number with at most one sign and nothing after it. A refused value
  // changes neither start nor kind, rather than counting as 0 or as its leading digits.
  const std::string refused[] = {id + "_GBp=abc&", id + "_GBp=12x&", id + "_GBp=&", id + "_GSql=x&",
                                 "GrScale=1e3&",   "GrScale=--5&",   "GrScale=&"};
  for (const std::string& q : refused) {
    g = Request(q, 2);
    EXPECT_EQ(g->Start(), start) << q;
    EXPECT_EQ(g->Kind(), 2) << q;
  }
  struct TSize {
    const char* Query;
    int32_t Width, Height;
  };
  // A valid size is reduced for the page's surroundings and then limited: 840 by 618 gives 800 by
  // 500, 10 gives the minimum of 50, and 99999 the maximum width of 2000. A value that is no
  // number, or too large for 32 bits, leaves the constructor's size.
  const TSize sizes[] = {{"GrWidth=840&GrHeight=618&", 800, 500},
                         {"GrWidth=800px&GrHeight=x&", 601, 300},
                         {"GrWidth=10&GrHeight=-5&", 50, 50},
                         {"GrWidth=99999&", 2000, 300},
                         {"GrWidth=99999999999&", 601, 300}};
  for (const TSize& s : sizes) {
    g = Request(s.Query, 2);
    EXPECT_EQ(g->Width(), s.Width) << s.Query;
    EXPECT_EQ(g->Height(), s.Height) << s.Query;
  }
}

TEST_F(GraphControl, TracksAreLimitedToTwentyAndNeedAKindAndAPath) {
  THTMLCtrlGrphHTML* g = Request("");
  TGrphTrack threshold;
  // A threshold takes its value from the track itself and needs no path, so it can fill the list
  // without any trace ring.
  threshold.Kind = kGrphTrackThreshold;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(g->AddTrack(threshold)) << i;
  EXPECT_FALSE(g->AddTrack(threshold)) << "a 21st track is refused";
  g = Request("");
  EXPECT_FALSE(g->AddTrack(TGrphTrack{}));
  TGrphTrack no_path;
  no_path.Kind = kGrphTrackLine;
  EXPECT_FALSE(g->AddTrack(no_path));
  // A path naming nothing is a track without samples: nothing drawn for it.
  TGrphTrack nothing = History(*analog_, kGrphTrackLine);
  nothing.Path = ":orvo.RESS.Boiler.FNCT.Nothing";
  ASSERT_TRUE(g->AddTrack(nothing));
  // The track is accepted and keeps its place in the list; only its cache stays empty.
  EXPECT_EQ(g->Cache(0).Count(), 0);
  EXPECT_EQ(TrackStatements(*g), "");
}

TEST_F(GraphControl, FiveHundredSamplesInOneColumnGiveOneBar) {
  // A week 601 columns wide: 1006.3 s a column. 500 samples two seconds apart in column 5, one more later.
  const int32_t day = DateOf(now_) - 2 * 86400;
  // Column 5 covers about 5031.6 to 6037.9 s, and the samples run from 5033 to 6031 s, so all 500
  // fall into it. The values cycle from 10 to 14.9, and the last one is 14.9.
  for (int i = 0; i < 500; ++i) Analog(day + 5033 + 2 * i, 10 + (i % 50) / 10.0);
  Analog(day + 50000, 12);
  THTMLCtrlGrphHTML* g = Request("", 5, 601, 300);
  const std::string id = g->ElementId();
  g = Request(id + "_GBpl=0&", 5, 601, 300);  // the window starts at the oldest sample's day
  ASSERT_TRUE(g->AddTrack(History(*analog_, kGrphTrackLine, 0, 20)));
  ASSERT_EQ(g->Start(), day);
  THCGTrace& c = g->Cache(0);
  ASSERT_EQ(c.Count(), 2);
  const TGrphPoint& bar = c.Points()[0];
  EXPECT_EQ(bar.X, 5);
  EXPECT_EQ(bar.Count, 500);
  EXPECT_EQ(bar.First, 10);
  EXPECT_DOUBLE_EQ(bar.Largest, 14.9);
  EXPECT_EQ(bar.Smallest, 10);
  // 50000 s divided by 1006.3 is 49.7, cut down to column 49.
  EXPECT_EQ(c.Points()[1].X, 49);
  const std::string s = TrackStatements(*g);
  // A column with several samples is drawn as largest, smallest, last, so the line leaves it at
  // its latest value; a single sample gives one point. On 300 rows the points are 5,76, 5,150,
  // 5,76 and 49,120.
  const std::string expected = "jg.Tw(\"#FF0000\",1,new Array(5," + std::to_string(Y(14.9, 0, 20, 300)) +
                               ",5," + std::to_string(Y(10, 0, 20, 300)) + ",5," +
                               std::to_string(Y(bar.Last, 0, 20, 300)) + ",49," +
                               std::to_string(Y(12, 0, 20, 300)) + "));\r";
  EXPECT_EQ(s, expected);
}

TEST_F(GraphControl, AutomaticScaleAndAFlatScale) {
  Analog(now_ - 300, 12.3);
  Analog(now_ - 200, 12.9);
  Analog(now_ - 100, 12.6);
  THTMLCtrlGrphHTML* g = Request("", 1);
  ASSERT_TRUE(g->AddTrack(History(*analog_, kGrphTrackLine)));
  TrackStatements(*g);
  // Without a given scale the samples' range gets a margin of 1 on each side: 12.3 to 12.9 becomes
  // 11.3 to 13.9.
  EXPECT_DOUBLE_EQ(g->Cache(0).Track().Maximum, 13.9);
  EXPECT_DOUBLE_EQ(g->Cache(0).Track().Minimum, 11.3);
  // A scale upside down or flat never divides by zero: the maximum becomes the minimum + 1.
  struct TCase {
    double Lo, Hi, Value;
    int32_t Y;
  };
  // With 100 to -100 the maximum becomes 101, so 100.5 lies half way up, at row 150; with 5 to 5
  // it becomes 6, so the value 6 reaches row 0. The case 0 to 0 expects the middle instead, which
  // fits the automatic margin around the value 0.
  const TCase cases[] = {{100, -100, 100.5, 150}, {0, 0, 0, 150}, {5, 5, 6, 0}};
  for (const TCase& k : cases) {
    g = Request("", 1);
    TGrphTrack t;
    t.Kind = kGrphTrackThreshold;
    t.Minimum = k.Lo;
    t.Maximum = k.Hi;
    t.Value = k.Value;
    ASSERT_TRUE(g->AddTrack(t));
    const std::string s = TrackStatements(*g);
    // Searching backwards from position 0 tests for a prefix, so the label statement after the
    // line may follow freely.
    EXPECT_EQ(s.rfind("jg.Tw(\"#000000\",1,new Array(0," + std::to_string(k.Y) + ",600," +
                          std::to_string(k.Y) + "));\r",
                      0),
              0u)
        << s;
  }
}

TEST_F(GraphControl, AWindowWithoutSamplesDrawsTheAxisOnly) {
  THTMLCtrlGrphHTML* g = Request("", 1);
  ASSERT_TRUE(g->AddTrack(History(*analog_, kGrphTrackLine)));
  std::string s = Drawing(*g);
  // The axis and all its ticks are one single polyline, so any second one would come from a track.
  EXPECT_EQ(Count(s, "jg.Tw("), 1) << s;
  EXPECT_EQ(
      s.rfind("jg.Tw(\"#000000\",1,new Array(0,300,600,300,0,300,0,310,10,300,10,305,20,300,20,307,", 0), 0u);
  // Ticks stand 10 pixels or 15 s apart, and four of them make the 60 s grid step. Labels at ticks
  // 0, 4 and so on to 60 make 16.
  EXPECT_EQ(Count(s, "jg.dS("), 16) << "a label at every 4th of 60 ticks";
  // Samples only after the window: the one boundary sample right of the plot is dropped.
  Analog(now_ + 7200, 5);
  const std::string id = g->ElementId();
  // A start already in the session keeps the window from following the newest sample. This one
  // ends at now - 6300, long before the only sample.
  vars_[id + "_GSTi"] = std::to_string(now_ - 7200);
  g = Request("", 1);
  ASSERT_TRUE(g->AddTrack(History(*analog_, kGrphTrackLine)));
  EXPECT_EQ(g->Cache(0).Count(), 0);
  EXPECT_EQ(TrackStatements(*g), "");
}

TEST_F(GraphControl, ADigitalTrackDrawsTheLowLineThenABlockFromTheOneToNow) {
  Digital(now_ - 40, false);
  Digital(now_ - 20, true);
  THTMLCtrlGrphHTML* g = Request("", 1, 301, 200);
  ASSERT_TRUE(g->AddTrack(History(*digital_, kGrphTrackSteps)));
  const std::string s = TrackStatements(*g);
  const int32_t w = 300, h = 200;
  const int32_t edge = 301;  // the control's width when the track was read: the right edge of its points
  // A digital track gets a band of a twentieth of the height, counted up from the bottom by track
  // number. For track 1 on 200 rows low is 190 and high 185.
  const int32_t low = h - 1 * (h / 20), high = low - (h / 20) / 2;
  const int32_t x0 = std::max(0, g->TimeToPixel(now_ - 40));
  const int32_t x1 = g->TimeToPixel(now_ - 20);
  const int32_t xn = std::min(edge, g->TimeToPixel(now_));
  // Both changes must fall into different columns, and now right of the second, or the expected
  // line and block would have no width.
  ASSERT_LT(x0, x1);
  ASSERT_LT(x1, xn);
  const auto n = [](int32_t v) { return std::to_string(v); };
  // The first line runs along the whole plot as the track's base. The state 0 follows it up to x1,
  // and the state 1 is a filled block, given as left, top, width and height, that lasts until now
  // because no later change ends it.
  EXPECT_EQ(s, "jg.setColor(\"#FF0000\");\rjg.setStroke(1);\rjg.dL(0," + n(low - 1) + "," + n(w) + "," +
                   n(low - 1) + ");\rjg.dL(" + n(x0) + "," + n(low - 1) + "," + n(x1) + "," + n(low - 1) +
                   ");\rjg.fillRect(" + n(x1) + "," + n(high) + "," + n(xn - x1) + "," + n(low - high) +
                   ");\r");
}

TEST_F(GraphControl, ABusyDigitalHistoryReachesNowInTwoPointsAColumn) {
  // 3000 changes, one every 20 s, on a day 301 columns wide (287 s a column): about 14 a column.
  const int32_t first = now_ - 3000 * 20 - 60;
  for (int i = 0; i < 3000; ++i) Digital(first + 20 * i, i % 2 == 1);
  THTMLCtrlGrphHTML* g = Request("", 4, 301, 200);
  ASSERT_TRUE(g->AddTrack(History(*digital_, kGrphTrackSteps)));
  const THCGTrace& c = g->Cache(0);
  // Two points for each of the 301 columns and a few for the edges; without folding there would be
  // 3000.
  EXPECT_LE(c.Count(), 2 * 301 + 6);
  EXPECT_GE(c.Points().back().X, g->TimeToPixel(first + 20 * 2999)) << "the last change is there";
  // Each column keeps its first sample and its latest one.
  for (int32_t i = 2; i < c.Count(); ++i)
    EXPECT_FALSE(c.Points()[i].X == c.Points()[i - 1].X && c.Points()[i - 1].X == c.Points()[i - 2].X) << i;
  const std::string s = TrackStatements(*g);
  EXPECT_LE(std::count(s.begin(), s.end(), '\r'), 2 * 301 + 6);
}

TEST_F(GraphControl, ThresholdAndGridStatements) {
  THTMLCtrlGrphHTML* g = Request("", 1);
  TGrphTrack threshold;
  threshold.Kind = kGrphTrackThreshold;
  // Row 150 on a scale of 0 to 100; its label stands 15 rows higher, at 135.
  threshold.Value = 50;
  threshold.Maximum = 100;
  threshold.Unit = "kW";
  threshold.Color = 0x00FF00;
  threshold.Thickness = 2;
  ASSERT_TRUE(g->AddTrack(threshold));
  TGrphTrack grid;
  grid.Kind = kGrphTrackGrid;
  // For a grid track the value is the distance between the horizontal lines, not a position.
  grid.Value = 25;
  grid.Maximum = 100;
  grid.Color = 0xC0C0C0;
  ASSERT_TRUE(g->AddTrack(grid));
  const std::string s = TrackStatements(*g);
  std::string want =
      "jg.Tw(\"#00FF00\",2,new Array(0,150,600,150));\rjg.dS(\" 50 kW \",35,135,\"#FFFFFF\");\r";
  want += "jg.Tw(\"#C0C0C0\",1,new Array(";
  // Vertical lines stand at every fourth axis tick, x 40 to 560; the plot's own edges get none.
  for (int i = 4; i < 60; i += 4)
    want += std::string(i > 4 ? "," : "") + std::to_string(i * 10) + ",300," + std::to_string(i * 10) + ",0";
  want += "));\r";
  // The lines at 0 and 100 are left out as well. Each label stands 10 rows above its line, and the
  // empty unit leaves two blanks after the number.
  for (int v : {25, 50, 75}) {
    const std::string y = std::to_string(300 - 3 * v);
    want += "jg.Tw(\"#C0C0C0\",1,new Array(0," + y + ",600," + y + "));\rjg.dS(\" " + std::to_string(v) +
            "  \",0," + std::to_string(300 - 3 * v - 10) + ",\"#FFFFFF\");\r";
  }
  EXPECT_EQ(s, want);
  // A step so small that the lines would outnumber the pixel rows stops at one per row.
  g = Request("", 1);
  // Taken literally this step would ask for a hundred thousand million lines, so the limit also
  // bounds the time spent and the size of the page.
  grid.Value = 1e-9;
  ASSERT_TRUE(g->AddTrack(grid));
  EXPECT_LE(Count(TrackStatements(*g), "jg.dS("), 301);
}

TEST_F(GraphControl, TheRenderedGraphAndItsEscapedTexts) {
  Analog(now_ - 100, 1);
  page_.SessionId = 7;
  THTMLCtrlGrphHTML* g = Request("MoTRA=5&", 1, 601, 300, true, true);
  g->ExtraParams = "MoTRA=5";
  TGrphTrack t = History(*analog_, kGrphTrackLine, 0, 10);
  // Holds both kinds of quote and a closing script tag, the characters that could end a script
  // string, an attribute or the script itself.
  t.Title = "a\"b'</script>";
  t.Unit = "</script>\"";
  ASSERT_TRUE(g->AddTrack(t));
  TGrphTrack threshold;
  threshold.Kind = kGrphTrackThreshold;
  threshold.Unit = t.Unit;
  ASSERT_TRUE(g->AddTrack(threshold));
  {
    // The scope opened in Request ended with that call, so the page must be made current again for
    // rendering.
    TCurrentPageScope scope(&page_);
    g->Render();
  }
  const std::string p(page_.View());
  const std::string id = g->ElementId();
  EXPECT_NE(
      p.find("<div style=\"position: relative; left:10px;top:0;border-width:1px;border-style:solid;z-index:1;"
             "background-color:#FFFFFF;height:300px;width:602px;\" id=\"" +
             id +
             "\">\r<script "
             "type=\"text/javascript\">\rfunction DrawFct(){\rvar jg = new jsGraphics(\"" +
             id +
             "\");\rjg.setFont(\"arial\",\"10px\",Font.PLAIN);jg.Tw(\"#000000\",1,new Array(0,300,600,300,"),
      std::string::npos)
      << p.substr(0, 1200);
  EXPECT_NE(p.find("jg.paint();\rjg.TextID='MyText_65537';\rjg.ValMinMaxID='MyValMinMax_65537';\r}\r"
                   "DrawFct();</script>\r</Div>"),
            std::string::npos);
  // The seconds the window covers, 900 for kind 1.
  EXPECT_NE(p.find("<Input type=hidden Id=\"MyTimeScale\" value=900>"), std::string::npos);
  EXPECT_NE(p.find("id=\"MyText_65537\" style=\"width:100%;color=#000000;background-color:#FFFFFF\">"
                   "<Input type=hidden Id=\"MyValMinMax_65537\">"),
            std::string::npos);
  EXPECT_NE(page_.ScriptFeatures & (1u << kScriptDrawGraph), 0u);
  // The titles and units never close the script: only the graph's own script ends in the page.
  EXPECT_EQ(Count(p, "</script>"), 1);
  EXPECT_NE(p.find("jg.dS(\" 0 <\\/script>\\\" \",35,"), std::string::npos)
      << "the unit escaped for a script string";
  // The title is escaped twice, first for the script string and then for the attribute around it:
  // the double quote first gets a backslash and then becomes an entity. The other order would let
  // the browser undo the entity before the script is read.
  EXPECT_NE(p.find("t.value='a\\&quot;b\\'&lt;\\/script&gt;'"), std::string::npos) << "the legend's click";
  // The navigation buttons carry the extra parameters, their step and the window size; the period list the
  // rest of the query.
  EXPECT_NE(
      p.find(
          "window.location.href='/WSID0000000007/orvo/RESS/Boiler?MoTRA=5&amp;" + id +
          "_GBp=-900&amp;GrWidth='+document.body.offsetWidth+'&amp;GrHeight='+document.body.offsetHeight;"),
      std::string::npos)
      << p.substr(p.find("MyTimeScale") - 2000, 2000);
  // The chosen kind is read from the list in the browser, so only the parameter's name is fixed
  // here; MoTRA=5 has to survive the change of period.
  EXPECT_NE(p.find("?MoTRA=5&amp;" + id + "_GSql='+" + id + "_.value+'&amp;GrWidth="), std::string::npos);
}

}  // namespace graphtest
