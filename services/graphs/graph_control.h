// The trend graph control: up to 20 tracks drawn over one time window of a page. The server reads each
// history once per page into a sample cache (services/graphs/graph_cache.h) that keeps at most one point per
// pixel column, and writes the drawing as a short script of calls to the page's drawing library (the web
// file DrawGraph.js): the statements of graph_drawing.cpp. The control also writes the legend, the time
// axis and the footer with its navigation buttons.
//
// Navigation reloads the page with request parameters; the window start and the period kind are kept in
// the web session under names made from the control's element id, which is the same on every request of
// the same graph (the node and the control's place in the page):
//   id + "_GBp"   move the start by n seconds (+-2678400: one calendar month); removed from the request
//   id + "_GSql"  the period kind 0..7 (also a session variable); removed from the request
//   id + "_GBpl"  "0" follows the oldest sample, anything else the newest
//   id + "_GSTi"  (session only) the window start
//   GrScale       an offset in seconds from the window start, "-" in front to zoom out (the page script's
//                 double click); GrWidth, GrHeight: the window's body size
// A number that is not a whole number is refused: the parameter changes nothing.
//
// One control lives for the writing of one page: created, given its tracks, rendered, freed with the page
// (and its caches with it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/html_control.h"

class TBuffer;
class THCGTrace;
class TNodFnctTrace;

// Track kinds.
enum : uint8_t {
  kGrphTrackNone = 0,
  kGrphTrackThreshold = 1,
  kGrphTrackGrid = 2,
  kGrphTrackSteps = 3,
  kGrphTrackLine = 4,
};

constexpr int kGrphMaxTracks = 20;
constexpr int kGrphKindMax = 7;
constexpr int32_t kGrphSizeMin = 50;
constexpr int32_t kGrphSizeMax = 2000;
// Period kinds that the callers name.
enum : int { kGrphKindQuarterHour = 1, kGrphKindHalfDay = 3 };
// The signed step of _GBp that moves the start by one calendar month.
constexpr int32_t kGrphMonthStep = 2678400;
// Field lengths of the track record.
constexpr size_t kGrphPathMax = 127;
constexpr size_t kGrphTitleMax = 31;
constexpr size_t kGrphUnitMax = 15;
// The colour that a track without one gets: silver.
constexpr int32_t kGrphDefaultColor = 0xC0C0C0;

// Request parameters the control reads besides its own.
inline constexpr char kGrScale[] = "GrScale";
inline constexpr char kGrWidth[] = "GrWidth";
inline constexpr char kGrHeight[] = "GrHeight";
// What the page's width and height parameters keep free around the plot.
constexpr int32_t kGrWidthMargin = 40;
constexpr int32_t kGrHeightMargin = 118;

// Texts of the footer (assets/texts/services/graphs.txt).
enum : int32_t {
  kTextGrphMinute = 1060,
  kTextGrphHour = 1130,
  kTextGrphDay = 1200,
  kTextGrphWeek = 1261,
  kTextGrphMonth = 1354,
  kTextGrphYear = 1384,
  kTextGrphToOldest = 977010,    // the seven navigation buttons' titles: 977010..977015 (the period list has
  kTextGrphBackPeriod = 977011,  // none)
  kTextGrphBackStep = 977012,
  kTextGrphForwardStep = 977013,
  kTextGrphForwardPeriod = 977014,
  kTextGrphToNewest = 977015,
};
// Pictures of the navigation buttons.
enum : int32_t {
  kPicGrphToOldest = 11725,
  kPicGrphBackPeriod = 977101,
  kPicGrphBackStep = 11868,
  kPicGrphForwardStep = 11970,
  kPicGrphForwardPeriod = 977102,
  kPicGrphToNewest = 12078,
};

// One track: what the graph's users hand to the control.
struct TGrphTrack {
  uint8_t Kind = kGrphTrackNone;
  int32_t Offset = 0;  // seconds added to the window for this track
  std::string Path;    // absolute path of the trace block (127)
  std::string Title;   // legend text (31)
  std::string Unit;    // (15)
  int32_t Color = 0;   // 0xRRGGBB, -1 for none
  int32_t Thickness = 1;
  double Maximum = 0;
  double Minimum = 0;
  double Value = 0;  // threshold value, or step of the horizontal grid lines
};

// Period kinds 0..7: 1 min, 15 min, 1 h, 12 h, 1 day, 1 week, 31 days, 366 days; any other kind one day.
int32_t GraphPeriodSeconds(int kind);
// The grid step of a kind (alignment and navigation): 10 s, 1 min, 10 min, 1 h, 1 h, 1 day, 1 day, 31 days.
int32_t GraphGridStep(int kind);
// The time aligned for the kind: the remainder of the division by the grid step taken off (kind 7: the
// first day of the month at the same time of day).
int32_t AlignGraphStart(int32_t time, int kind);
// The time moved by whole calendar months (December to January of the next year and back), the day of the
// month kept within the new month's length.
int32_t AddGraphMonths(int32_t time, int months);
// The caption of a period kind in the footer's list.
std::string GraphPeriodCaption(int kind);
// The load script of a graph page that reloads it once with GrWidth and GrHeight set to the window's body
// size: url is the page's URL with its parameters, ending with "?" or "&".
std::string GraphPageSizeScript(std::string_view url);
// The box a graph page draws its graph in, below its header bar.
inline constexpr char kGraphPageBox[] = "<div style=\"position: absolute; left: 0px; top: 25px;\">";

class THTMLCtrlGrph : public THTMLControl {
 public:
  // node: the node whose page holds the graph; call: the synoptic actor drawing it (or none); prepared:
  // the prepared graph (or none). Applies the session and the request parameters (see the header).
  THTMLCtrlGrph(TNod* node, TActorCall* call, TNod* prepared, int32_t width, int32_t height, int32_t start,
                int default_kind, std::string_view background, int font_size, bool legend, bool footer);
  ~THTMLCtrlGrph() override;

  // The pixel column of a time (0 in the base).
  virtual int32_t TimeToPixel(int32_t time) const;
  virtual void WriteLegend();
  virtual void WriteFooter(int32_t top, int32_t left, bool dates, int32_t width);
  // False for a 21st track, kind 0, or a history track without a path; else the track is counted (and a
  // history track's cache loaded).
  virtual bool AddTrack(const TGrphTrack& track);

  TNod* Prepared() const { return prepared_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Start() const { return start_; }
  // The time the control was made for (its "now").
  int32_t Now() const { return now_; }
  int Kind() const { return kind_; }
  int32_t Period() const;
  double SecondsPerPixel() const { return seconds_per_pixel_; }
  int32_t PointsPerTrack() const { return points_per_track_; }
  int TrackCount() const { return static_cast<int>(caches_.size()); }
  THCGTrace& Cache(int index) const { return *caches_[static_cast<size_t>(index)]; }
  const std::string& BackgroundText() const { return background_text_; }
  bool FollowsOldest() const { return follow_oldest_; }
  bool FollowsNewest() const { return follow_newest_; }
  // The number n of the legend's element ids MyText_n and MyValMinMax_n.
  int32_t LegendNumber() const { return legend_number_; }
  std::string ParamName(std::string_view suffix) const { return ElementId() + std::string(suffix); }

  bool Legend = false;
  bool Footer = false;
  int FontSize = 10;
  int HighlightedTrack = 0;  // 1-based; 0 none
  std::string ExtraParams;   // extra request parameters of the navigation ("MoTRA=12"), without "&"

 protected:
  // Stores the start (and with it the kind) in the session.
  void StoreStart();
  // The start taken again from the session, aligned for the kind (creation step 2).
  void RestartFromSession(int32_t now);
  void ApplyNavigation(int32_t now);
  void SetStartFollowing(int32_t start);
  void WriteNavigationButton(int32_t picture, int32_t title, std::string_view name, std::string_view value);
  void WritePeriodSelect();
  std::string PageUrl() const;

  TNod* prepared_;
  int32_t width_;
  int32_t height_;
  int32_t now_;
  int32_t start_ = 0;
  int kind_ = 0;
  int32_t background_ = 0xFFFFFF;
  std::string background_text_;
  double seconds_per_pixel_ = 0;
  int32_t points_per_track_ = 0;
  int32_t legend_number_ = 0;
  bool follow_oldest_ = false;
  bool follow_newest_ = false;
  int32_t oldest_met_ = 0;  // 0: none met yet
  int32_t newest_met_ = 0;
  std::vector<std::unique_ptr<THCGTrace>> caches_;
};

// The variant that draws in the page with the drawing library's statements.
class THTMLCtrlGrphHTML : public THTMLCtrlGrph {
 public:
  THTMLCtrlGrphHTML(TNod* node, TActorCall* call, TNod* prepared, int32_t width, int32_t height,
                    int32_t start, int default_kind, std::string_view background, int font_size, bool legend,
                    bool footer);

  void Render() override;
  int32_t TimeToPixel(int32_t time) const override;

  // The drawing script of the plot (the time axis, then every track) appended to the target. The axis
  // lowers the control's width by one for everything written after it.
  void WriteAxis(TBuffer& out);
  void DrawTrack(TBuffer& out, THCGTrace& cache, bool highlighted, int index, std::string_view background);
  // The statements of Render's script between the font and "jg.paint();": the axis and the tracks.
  void WriteDrawing(TBuffer& out);
};
