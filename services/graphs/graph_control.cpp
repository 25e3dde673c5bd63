/*
 * Works out the time window, size and tracks of a trend graph and writes its HTML: legend, plot
 * and navigation footer. The constructor restores the period kind and the start from the session,
 * applies one navigation parameter of the request and then fixes the time scale. AddTrack comes
 * after that, because it loads samples through this scale; it may still shift the window, which
 * reloads the tracks added before. Render comes last and writes the window and tracks as they then
 * stand. The footer's controls lead back to the constructor through request parameters, while the
 * session carries start and kind between displays.
 */
#include "services/graphs/graph_control.h"

#include <algorithm>
#include <charconv>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "services/graphs/graph_cache.h"
#include "services/histories/trace.h"
#include "services/histories/trace_blocks.h"

namespace {

// Window length in seconds by period kind; kinds 6 and 7 use the longest month (31 days) and the
// longest year (366 days), so a shorter one still fits.
constexpr int32_t kGraphPeriods[kGrphKindMax + 1] = {60, 900, 3600, 43200, 86400, 604800, 2678400, 31622400};
// Grid step in seconds by period kind, also the unit to which AlignGraphStart rounds and the size
// of the footer's small steps. Both tables are indexed by the same kind and must grow together.
constexpr int32_t kGraphGridSteps[kGrphKindMax + 1] = {10, 60, 600, 3600, 3600, 86400, 86400, 2678400};
constexpr int32_t kGraphDay = 86400;
// Legend numbers of graphs that no actor draws lie above the actors' 16-bit numbers.
constexpr int32_t kGraphOwnLegendNumbers = 65536;
// The footer's period list and its colour.
constexpr char kGraphSelectStyle[] = "background-color:#C0C0C0;";

// A whole number ("12", "-600", "+5"): false for anything else or beyond 32 bits.
bool ParseGraphWhole(std::string_view text, int32_t& out) {
  // from_chars takes a leading "-" but no "+", so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // Text left after the number fails here, yet out has already been written: for "12a" it holds
  // 12. Callers must test the result before they use out.
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

int32_t ClampGraphSize(int32_t n) {
  return std::clamp(n, kGrphSizeMin, kGrphSizeMax);
}

// A time moved by a signed count of seconds, kept within the clock's range.
int32_t ShiftedGraphTime(int32_t time, int64_t by) {
  // The sum is formed in 64 bits, so a large shift from a request cannot overflow before it is
  // clamped.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{time} + by, 0, kTraceOpenEnd));
}

// The text of the footer's dates: kinds 4..6 the day, kind 7 the first day of its month, else the day and
// the time.
std::string GraphFooterDate(int32_t time, int kind) {
  // The year's window starts in a month but keeps the day's time, so its date is brought to the
  // first of the month for display.
  if (kind == kGrphKindMax) return FormatSecs(StartOfMonth(time), 3);
  return FormatSecs(time, kind >= 4 && kind <= 6 ? 3 : 1);
}

}  // namespace

int32_t GraphPeriodSeconds(int kind) {
  return kind >= 0 && kind <= kGrphKindMax ? kGraphPeriods[kind] : kGraphDay;
}

int32_t GraphGridStep(int kind) {
  return kind >= 0 && kind <= kGrphKindMax ? kGraphGridSteps[kind] : kGraphDay;
}

// Rounds a time down to the grid of its kind, so that grid lines fall on round times: with kind 2
// (step 600) the time 1000 becomes 600.
int32_t AlignGraphStart(int32_t time, int kind) {
  if (kind == kGrphKindMax) {
    TDateRecord r = SecsToDateRecord(time);
    // Months differ in length, so the year goes back by whole days to the 1st instead of using the
    // 31-day step. The time of day stays.
    return time - (r.Day - 1) * kGraphDay;
  }
  const int32_t step = GraphGridStep(kind);
  int32_t rest = time % step;
  // The remainder of a negative time is negative in C++; without this the result would round up
  // instead of down.
  if (rest < 0) rest += step;
  return time - rest;
}

// Moves by calendar months and keeps the time of day. A day the target month lacks becomes its
// last one: 31 January plus one month gives 28 or 29 February.
int32_t AddGraphMonths(int32_t time, int months) {
  TDateRecord r = SecsToDateRecord(time);
  int month = r.Month - 1 + months;
  int year = r.Year + month / 12;
  month %= 12;
  // Division truncates toward zero, so going back from January leaves month -1 with the year
  // unchanged; this turns it into December (11) of the year before.
  if (month < 0) {
    month += 12;
    --year;
  }
  // The record's year is an unsigned byte; a negative one would wrap, so the time is returned
  // unmoved.
  if (year < 0) return time;
  r.Year = static_cast<uint8_t>(year);
  r.Month = static_cast<uint8_t>(month + 1);
  r.Day = static_cast<uint8_t>(std::min<int>(r.Day, DaysInMonth(year, month + 1)));
  return DateRecordToSecs(r);
}

std::string GraphPeriodCaption(int kind) {
  switch (kind) {
    case 0:
      return GetText(kTextGrphMinute);
    case 1:
      return "1/4 " + GetText(kTextGrphHour);
    case 2:
      return GetText(kTextGrphHour);
    case 3:
      return "1/2 " + GetText(kTextGrphDay);
    case 4:
      return GetText(kTextGrphDay);
    case 5:
      return GetText(kTextGrphWeek);
    case 6:
      return GetText(kTextGrphMonth);
    case 7:
      return GetText(kTextGrphYear);
    default:
      return std::string();
  }
}

// The script appends the width parameter straight to url, so url must already end in "?" or "&".
// The browser fills in the body's size when the script runs.
std::string GraphPageSizeScript(std::string_view url) {
  return "var MyWidth=document.body.offsetWidth;var MyHeight=document.body.offsetHeight; "
         "ZEL.H.setUrl(document,'" +
         Escape(url, kEscapeScriptString) + kGrWidth + "='+MyWidth+'&" + kGrHeight + "='+MyHeight);";
}

// ---- THTMLCtrlGrph

THTMLCtrlGrph::THTMLCtrlGrph(TNod* node, TActorCall* call, TNod* prepared, int32_t width, int32_t height,
                             int32_t start, int default_kind, std::string_view background, int font_size,
                             bool legend, bool footer)
    : THTMLControl(node, call),
      Legend(legend),
      Footer(footer),
      FontSize(font_size),
      prepared_(prepared),
      width_(ClampGraphSize(width)),
      height_(ClampGraphSize(height)),
      now_(start) {
  THTMLBuffer* page = PageBuffer();
  background_ = ColorFromText(background, 0xFFFFFF);
  background_text_ = background_ < 0 ? std::string("transparent") : ColorToText(background_);
  legend_number_ = call != nullptr ? call->ActorNumber
                                   : kGraphOwnLegendNumbers + (page != nullptr ? page->ControlCount() : 0);
  // The order matters from here on: the kind decides how the start is aligned, navigation may
  // change both, and the scale at the end needs the final kind and width.
  kind_ = default_kind;
  if (page != nullptr) kind_ = page->GetSessionVarInt(ParamName("_GSql"), default_kind);
  kind_ = std::clamp(kind_, 0, kGrphKindMax);
  RestartFromSession(now_);
  // Without a footer there are no buttons to move the window, so it follows the newest sample on
  // each display.
  if (!footer) follow_newest_ = true;
  if (page != nullptr) {
    ApplyNavigation(now_);
    std::string text;
    int32_t n = 0;
    // The browser's size counts just for a graph that no actor draws; an actor's graph keeps the
    // size passed in.
    if (call == nullptr && page->GetParam(kGrWidth, text) && ParseGraphWhole(text, n))
      width_ = ClampGraphSize(n - kGrWidthMargin);
    if (call == nullptr && page->GetParam(kGrHeight, text) && ParseGraphWhole(text, n))
      height_ = ClampGraphSize(n - kGrHeightMargin);
  }
  seconds_per_pixel_ = static_cast<double>(Period()) / width_;
}

// Defined here, where THCGTrace is a complete type: caches_ owns its elements through unique_ptr,
// which needs that to delete them.
THTMLCtrlGrph::~THTMLCtrlGrph() = default;

int32_t THTMLCtrlGrph::Period() const {
  return GraphPeriodSeconds(kind_);
}

void THTMLCtrlGrph::StoreStart() {
  THTMLBuffer* page = PageBuffer();
  if (page == nullptr) return;
  page->SetSessionVarInt(ParamName("_GSTi"), start_);
  page->SetSessionVarInt(ParamName("_GSql"), kind_);
}

void THTMLCtrlGrph::RestartFromSession(int32_t now) {
  THTMLBuffer* page = PageBuffer();
  const int32_t aligned_now = AlignGraphStart(now, kind_);
  const std::string key = ParamName("_GSTi");
  if (page != nullptr && page->HasSessionVar(key)) {
    // The stored start is aligned again because the kind may have changed since it was stored.
    start_ = AlignGraphStart(page->GetSessionVarInt(key, aligned_now), kind_);
    return;
  }
  // The first display ends one grid step after now and follows the newest sample. The session keeps the
  // start shown, so that the next display shows the same window.
  start_ = ShiftedGraphTime(aligned_now, -(int64_t{Period()} - GraphGridStep(kind_)));
  if (page != nullptr) page->SetSessionVarInt(key, start_);
  follow_newest_ = true;
}

// Needs a page buffer. One parameter is handled per request, in the order step, kind, follow,
// scale; a value that is no whole number leaves the window unchanged.
void THTMLCtrlGrph::ApplyNavigation(int32_t now) {
  THTMLBuffer& page = *PageBuffer();
  std::string value;
  int32_t n = 0;
  const std::string step = ParamName("_GBp");
  const std::string kind = ParamName("_GSql");
  const std::string follow = ParamName("_GBpl");
  if (page.GetParam(step, value)) {
    // The period list builds its URL from the page's query. A step left in there would be met
    // first on the next request, and the chosen period would be ignored.
    page.RemoveParam(step);
    if (!ParseGraphWhole(value, n)) return;
    // The month step goes by the calendar, and just its sign counts; other values are signed
    // seconds.
    if (n == kGrphMonthStep || n == -kGrphMonthStep)
      start_ = AddGraphMonths(start_, n > 0 ? 1 : -1);
    else
      start_ = ShiftedGraphTime(start_, n);
    // Forward past now stops one step before now.
    if (start_ >= now) start_ = ShiftedGraphTime(now, -std::abs(int64_t{n}));
    StoreStart();
  } else if (page.GetParam(kind, value)) {
    page.RemoveParam(kind);
    if (!ParseGraphWhole(value, n)) return;
    kind_ = std::clamp(n, 0, kGrphKindMax);
    page.SetSessionVarInt(kind, kind_);
    // The session already holds a start, so the new period begins at that start, aligned to the
    // new grid.
    RestartFromSession(now);
  } else if (page.GetParam(follow, value)) {
    // Just a flag is set here: the sample times are unknown until AddTrack meets the tracks, and
    // it moves the window then. There the oldest takes precedence over the newest.
    if (value == "0")
      follow_oldest_ = true;
    else
      follow_newest_ = true;
  } else if (page.GetParam(kGrScale, value)) {
    // Taken out, so that the page's automatic refresh does not zoom again.
    page.RemoveParam(kGrScale);
    // The offset: digits only, after the "-" that zooms out.
    const bool zoom_out = !value.empty() && value.front() == '-';
    const std::string_view offset = zoom_out ? std::string_view(value).substr(1) : std::string_view(value);
    // The digits test refuses a second sign, which ParseGraphWhole alone would accept.
    if (!IsDigits(offset) || !ParseGraphWhole(offset, n)) return;
    kind_ = zoom_out ? std::min(kind_ + 1, kGrphKindMax) : std::max(kind_ - 1, 0);
    // The offset counts seconds from the old start, while Period() is already that of the new
    // kind, so the chosen point lands in the middle. Zooming from a day at offset 43200 gives a
    // half day starting 43200 - 21600 = 21600 seconds later.
    start_ = ShiftedGraphTime(start_, int64_t{n} - Period() / 2);
    StoreStart();
    // Reads the start just stored back in and aligns it to the new grid.
    RestartFromSession(now);
  }
}

// The base class has no time scale and puts each time in column 0; THTMLCtrlGrphHTML supplies the
// real mapping.
int32_t THTMLCtrlGrph::TimeToPixel(int32_t) const {
  return 0;
}

void THTMLCtrlGrph::SetStartFollowing(int32_t start) {
  const bool moved = start != start_;
  start_ = start;
  StoreStart();
  // The tracks read before hold the old window: they are read again.
  if (moved)
    for (auto& cache : caches_) cache->Load(points_per_track_);
}

// Takes a track unless the list is full, it has no kind, or it lacks a path that its kind needs. A
// path that names no block is still accepted: the track keeps its legend cell but has no points.
bool THTMLCtrlGrph::AddTrack(const TGrphTrack& track) {
  if (TrackCount() >= kGrphMaxTracks || track.Kind == kGrphTrackNone) return false;
  if (track.Kind != kGrphTrackThreshold && track.Kind != kGrphTrackGrid && track.Path.empty()) return false;
  TGrphTrack copy = track;
  copy.Path = CutText(copy.Path, kGrphPathMax);
  copy.Title = CutText(copy.Title, kGrphTitleMax);
  copy.Unit = CutText(copy.Unit, kGrphUnitMax);
  // Drawn in steps, a track needs two points per column, and Load adds one for the present after
  // its reading loop. For 700 points per track, reading stops at 1402 and the cache has room for
  // 1406.
  auto cache = std::make_unique<THCGTrace>(*this, copy, 2 * points_per_track_ + 6);
  THCGTrace& added = *cache;
  if (copy.Path.empty()) {
    caches_.push_back(std::move(cache));
    return true;
  }
  // An empty ring moves nothing (its times are 0).
  TNodFnctTrace* block = added.Block();
  if (block != nullptr && block->SampleCount() > 0) {
    const int32_t step = GraphGridStep(kind_);
    if (follow_oldest_) {
      // Over several tracks the window settles on the earliest sample of them all; 0 means that
      // none has been met yet.
      const int32_t oldest = block->OldestSampleTime();
      if (oldest_met_ == 0 || oldest < oldest_met_) {
        oldest_met_ = oldest;
        SetStartFollowing(AlignGraphStart(oldest, kind_));
      }
    } else if (follow_newest_) {
      const int32_t newest = block->LastSampleTime();
      if (newest_met_ == 0 || newest > newest_met_) {
        newest_met_ = newest;
        // Leaves up to one grid step free after the newest sample. With kind 2 and a newest time
        // of 10000, 10000 - 3000 = 7000 aligns to 6600, so the window 6600..10200 contains it.
        SetStartFollowing(AlignGraphStart(ShiftedGraphTime(newest, -(int64_t{Period()} - step)), kind_));
      }
    }
  }
  // Added after the window has moved, so SetStartFollowing reloads just the earlier tracks and
  // this one is read once. The reference stays valid, as the move passes on the pointer and not
  // the object.
  caches_.push_back(std::move(cache));
  added.Load(points_per_track_);
  return true;
}

std::string THTMLCtrlGrph::PageUrl() const {
  const THTMLBuffer* page = PageBuffer();
  if (page == nullptr) return std::string();
  const TActorCall* call = ActorCall();
  if (call != nullptr)
    return NodePageUrl(call->View != nullptr ? call->View : page->CurrentNode, kActorViewPage);
  return NodePageUrl(page->CurrentNode, page->PageCode);
}

// Writes one coloured cell per track; a click copies the track's title and its limits into two
// fields. The limits are the track's own, not the extremes measured by its cache.
void THTMLCtrlGrph::WriteLegend() {
  THTMLBuffer* page = PageBuffer();
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string n = std::to_string(legend_number_);
  p.Write("<div style=\"position:relative;left:10px;top:0;width:" + std::to_string(width_ + 1) + "px;\">");
  p.Write("<table cellpadding=0 cellspacing=1  width=\"100%\"><tr>");
  for (const auto& cache : caches_) {
    const TGrphTrack& t = cache->Track();
    const std::string colour = t.Color < 0 ? std::string("transparent") : ColorToText(t.Color);
    const std::string script =
        "var t=document.getElementById('MyText_" + n + "');t.value='" + Escape(t.Title, kEscapeScriptString) +
        "';t.style.color='" + colour + "';document.getElementById('MyValMinMax_" + n + "').value='" +
        Escape(FloatToStrDot(t.Minimum) + "|" + FloatToStrDot(t.Maximum), kEscapeScriptString) + "';";
    // The script is escaped a second time as an attribute: the browser undoes that layer first and
    // then reads the script strings inside.
    p.Write("<td width=20 style=\"cursor:pointer;background-color:" + colour + ";\" onclick=\"" +
            Escape(script, kEscapeHtmlAttribute) + "\" title=\"" + Escape(t.Title, kEscapeHtmlAttribute) +
            "\">&nbsp;</td>");
  }
  p.Write("<td> <input type=\"text\" id=\"MyText_" + n +
          "\" style=\"width:100%;color=#000000;background-color:" + background_text_ + "\">");
  p.Write("<Input type=hidden Id=\"MyValMinMax_" + n + "\">");
  p.Write("</td></tr></table></div>");
}

void THTMLCtrlGrph::WriteNavigationButton(int32_t picture, int32_t title, std::string_view name,
                                          std::string_view value) {
  THTMLBuffer& p = *PageBuffer();
  std::string url;
  if (TActorCall* call = ActorCall()) {
    url = ActorActionUrl(p, *call, 3);
    if (!url.empty() && url.back() != '&' && url.back() != '?')
      url += url.find('?') == std::string::npos ? "?" : "&";
  } else {
    url = PageUrl() + "?";
    if (!ExtraParams.empty()) url += ExtraParams + "&";
  }
  // The trailing "&" lets the script append the browser's current size, so the next display can be
  // fitted to it.
  url += std::string(name) + "=" + std::string(value) + "&";
  const std::string script = "window.location.href='" + Escape(url, kEscapeScriptQuotes) + kGrWidth +
                             "='+document.body.offsetWidth+'&" + kGrHeight + "='+document.body.offsetHeight;";
  p.Write("<td><img src=\"" + Escape(LibFileUrl(picture), kEscapeHtmlAttribute) + "\" title=\"" +
          Escape(GetText(title), kEscapeHtmlAttribute) + "\" style=\"cursor:pointer;\" onclick=\"" +
          Escape(script, kEscapeHtmlAttribute) + "\"></td>");
}

void THTMLCtrlGrph::WritePeriodSelect() {
  THTMLBuffer& p = *PageBuffer();
  const std::string kind = ParamName("_GSql");
  // RemoveParam edits the page's own query, so it is saved and put back once the shortened copy is
  // taken. The removed parameters are those that the script adds again with new values.
  const std::string saved = p.Query;
  p.RemoveParam(kind);
  p.RemoveParam(kGrWidth);
  p.RemoveParam(kGrHeight);
  std::string query = p.Query;
  p.Query = saved;
  if (!query.empty() && query.back() != '&') query += '&';
  // The list is read through its element id, which browsers expose as a script variable.
  const std::string script = "window.location.href='" + Escape(PageUrl() + "?" + query, kEscapeScriptQuotes) +
                             kind + "='+" + ElementId() + "_.value+'&" + kGrWidth +
                             "='+document.body.offsetWidth+'&" + kGrHeight + "='+document.body.offsetHeight;";
  p.Write("<td><select id=\"" + ElementId() + "_\" style=\"" + kGraphSelectStyle + "\" onchange=\"" +
          Escape(script, kEscapeHtmlAttribute) + "\">");
  for (int k = 0; k <= kGrphKindMax; ++k)
    p.AddOption(std::to_string(k), GraphPeriodCaption(k), k == kind_, "");
  p.Write("</select></td>");
}

void THTMLCtrlGrph::WriteFooter(int32_t top, int32_t left, bool dates, int32_t width) {
  THTMLBuffer* page = PageBuffer();
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  p.Write("<div style=\"position:relative;top:" + std::to_string(top) + "px;left:" + std::to_string(left) +
          "px;width:" + std::to_string(width) + "px;\">");
  p.Write(
      "<table width=100% border=0 cellpadding=0 cellspacing=0><tr><td width=10% valign=top><table "
      "style=\"font-size:18px;color:#000000;\" cellpadding=0 cellspacing=0><tr>");
  // The blank after the dash ends its cell, where the browser drops it: the next cell keeps the gap.
  if (dates)
    p.Write("<td nowrap>" + Escape(GraphFooterDate(start_, kind_), kEscapeHtmlText) +
            " - </td><td nowrap style=\"padding-left:0.3em;\">" +
            Escape(GraphFooterDate(ShiftedGraphTime(start_, Period()), kind_), kEscapeHtmlText));
  p.Write("</td></tr></table><td>");
  p.Write("<table align=\"right\" border=0 cellpadding=0 cellspacing=0><tr>");
  // The step buttons send signed seconds that ApplyNavigation adds to the start: for kind 2 these
  // are -3600, -600, 600 and 3600.
  const std::string step = ParamName("_GBp");
  const std::string follow = ParamName("_GBpl");
  const int32_t period = Period();
  const int32_t grid = GraphGridStep(kind_);
  WriteNavigationButton(kPicGrphToOldest, kTextGrphToOldest, follow, "0");
  WriteNavigationButton(kPicGrphBackPeriod, kTextGrphBackPeriod, step, std::to_string(-period));
  WriteNavigationButton(kPicGrphBackStep, kTextGrphBackStep, step, std::to_string(-grid));
  WritePeriodSelect();
  WriteNavigationButton(kPicGrphForwardStep, kTextGrphForwardStep, step, std::to_string(grid));
  WriteNavigationButton(kPicGrphForwardPeriod, kTextGrphForwardPeriod, step, std::to_string(period));
  WriteNavigationButton(kPicGrphToNewest, kTextGrphToNewest, follow, "1");
  p.Write("<Input type=hidden Id=\"MyTimeScale\" value=" + std::to_string(period) + ">");
  p.Write("</tr></table></td></tr></table></div>");
}

// ---- THTMLCtrlGrphHTML

THTMLCtrlGrphHTML::THTMLCtrlGrphHTML(TNod* node, TActorCall* call, TNod* prepared, int32_t width,
                                     int32_t height, int32_t start, int default_kind,
                                     std::string_view background, int font_size, bool legend, bool footer)
    : THTMLCtrlGrph(node, call, prepared, width, height, start, default_kind, background, font_size, legend,
                    footer) {
  // Set in the body because the base constructor may still replace the width by the browser's; one
  // point per pixel column is enough.
  points_per_track_ = width_;
}

int32_t THTMLCtrlGrphHTML::TimeToPixel(int32_t time) const {
  if (seconds_per_pixel_ <= 0) return 0;
  const double x = (static_cast<double>(time) - start_) / seconds_per_pixel_;
  // Clamped before the cast, since converting a double beyond the integer's range is undefined.
  // The cast truncates toward zero, so a time less than one column before the start still lands in
  // column 0. With 6 seconds per pixel, 90 seconds after the start is column 15.
  return static_cast<int32_t>(std::clamp(x, -10000.0, 10000.0));
}

void THTMLCtrlGrphHTML::Render() {
  THTMLBuffer* page = PageBuffer();
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  p.AddScriptFeature(kScriptDrawGraph);
  if (Legend) WriteLegend();
  p.Write("<div style=\"position: relative; left:10px;top:0;border-width:1px;border-style:solid;z-index:1;");
  p.Write("background-color:" + background_text_ + ";");
  p.Write("height:" + std::to_string(height_) + "px;width:" + std::to_string(width_ + 1));
  // The element has to exist before the script below runs, because jsGraphics looks it up by this
  // id.
  p.Write("px;\" id=\"" + ElementId() + "\">\r");
  p.Write("<script type=\"text/javascript\">\rfunction DrawFct(){\r");
  p.Write("var jg = new jsGraphics(\"" + ElementId() + "\");\r");
  p.Write("jg.setFont(\"arial\",\"" + std::to_string(FontSize) + "px\",Font.PLAIN);");
  WriteDrawing(p);
  // jsGraphics collects the drawing calls and shows them at paint(), so this has to follow
  // WriteDrawing.
  p.Write("jg.paint();\r");
  const std::string n = std::to_string(legend_number_);
  // Ties the drawing to the fields that WriteLegend wrote; both must use the same legend number,
  // which keeps several graphs on a page apart.
  p.Write("jg.TextID='MyText_" + n + "';\r");
  p.Write("jg.ValMinMaxID='MyValMinMax_" + n + "';\r");
  p.Write("}\rDrawFct();</script>\r</Div>");
  if (Footer) WriteFooter(25, 10, true, width_);
}
