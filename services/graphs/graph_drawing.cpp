// The drawing script of a trend graph: the statements of the page's drawing library (DrawGraph.js) that
// draw the time axis and each track. Coordinates are pixels from the top left corner of the plot; numbers
// are written in decimal, texts between double quotes (escaped for a script string), and every statement
// ends with ";" and a carriage return:
//   jg.dL(x1,y1,x2,y2);                   a line
//   jg.dS("text",x,y,"background");      a text, its top left at x, y ("" : no background)
//   jg.Tw("colour",thickness,new Array(x1,y1,x2,y2,...));   lines, four numbers each
//   jg.fillRect(x,y,width,height);        a filled rectangle
//   jg.setColor("colour"); jg.setStroke(thickness);
// The page is a hot path: numbers are written straight into the page buffer.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "services/graphs/graph_cache.h"
#include "services/graphs/graph_control.h"

namespace {

// A text counts 10 px per character.
constexpr int32_t kGraphCharWidth = 10;
constexpr char kGraphAxisColor[] = "#000000";

class TGraphStatements {
 public:
  explicit TGraphStatements(TBuffer& out) : out_(out) {}

  void Number(int64_t n) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out_.Append(digits, static_cast<uint32_t>(r.ptr - digits));
  }
  void Text(std::string_view text) {
    out_.AppendByte('"');
    out_.AppendStr(Escape(text, kEscapeScriptString));
    out_.AppendByte('"');
  }
  void Comma() { out_.AppendByte(','); }
  void End() { out_.AppendStr(");\r"); }

  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    out_.AppendStr("jg.dL(");
    Four(x1, y1, x2, y2);
    End();
  }
  void String(std::string_view text, int32_t x, int32_t y, std::string_view background) {
    out_.AppendStr("jg.dS(");
    Text(text);
    Comma();
    Number(x);
    Comma();
    Number(y);
    Comma();
    Text(background);
    End();
  }
  void FillRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    out_.AppendStr("jg.fillRect(");
    Four(x, y, width, height);
    End();
  }
  void SetColor(std::string_view colour) {
    out_.AppendStr("jg.setColor(");
    Text(colour);
    End();
  }
  void SetStroke(int32_t thickness) {
    out_.AppendStr("jg.setStroke(");
    Number(thickness);
    End();
  }
  // jg.Tw: the lines follow one Segment each, then EndLines.
  void BeginLines(std::string_view colour, int32_t thickness) {
    out_.AppendStr("jg.Tw(");
    Text(colour);
    Comma();
    Number(thickness);
    out_.AppendStr(",new Array(");
    first_ = true;
  }
  void Segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!first_) Comma();
    first_ = false;
    Four(x1, y1, x2, y2);
  }
  void EndLines() { out_.AppendStr("));\r"); }

 private:
  void Four(int32_t a, int32_t b, int32_t c, int32_t d) {
    Number(a);
    Comma();
    Number(b);
    Comma();
    Number(c);
    Comma();
    Number(d);
  }

  TBuffer& out_;
  bool first_ = true;
};

// Ticks and labels of the time axis per period kind.
struct TGraphAxisKind {
  int32_t Ticks;       // N
  int32_t LabelEvery;  // a label at every k-th tick
  int32_t LabelStep;   // seconds between two labels
};
constexpr TGraphAxisKind kGraphAxis[kGrphKindMax + 1] = {
    {60, 10, 10},  {60, 4, 60},      {60, 10, 600},  {48, 4, 3600},
    {96, 4, 3600}, {168, 24, 86400}, {62, 2, 86400}, {12, 1, 0},
};
// The vertical lines of a grid track: N and every k-th tick.
constexpr int32_t kGraphGridEvery[kGrphKindMax + 1] = {10, 4, 10, 4, 4, 24, 2, 1};

int32_t GraphTickLength(int kind, int32_t i) {
  switch (kind) {
    case 0:
      return i % 10 == 0 ? 10 : 5;
    case 2:
      return i % 10 == 0 ? 10 : i % 5 == 0 ? 7 : 5;
    case 5:
      return i % 24 == 0 ? 20 : i % 6 == 0 ? 10 : 5;
    case 6:
      return i % 2 == 0 ? 10 : 5;
    case 7:
      return 10;
    default:  // 1, 3, 4
      return i % 4 == 0 ? 10 : i % 2 == 0 ? 7 : 5;
  }
}

int32_t GraphTextWidth(std::string_view text) {
  return static_cast<int32_t>(text.size()) * kGraphCharWidth;
}

// A value of a grid line: one decimal when it has decimals, else a whole number.
std::string GraphGridValueText(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<int64_t>(v));
  return FloatToStrDec(v, 1);
}

std::string GraphColourText(int32_t colour) {
  return ColorToText(colour);
}

// The y of a value on a scale (minimum below maximum): h minus the nearest whole pixel, kept on the plot.
int32_t GraphYOf(double v, double minimum, double maximum, int32_t h) {
  const double pixels = (v - minimum) * h / (maximum - minimum);
  if (!std::isfinite(pixels)) return pixels > 0 ? 0 : h;
  return h - static_cast<int32_t>(std::clamp(std::round(pixels), 0.0, static_cast<double>(h)));
}

}  // namespace

void THTMLCtrlGrphHTML::WriteAxis(TBuffer& out) {
  --width_;
  const int32_t w = width_;
  const int32_t h = height_;
  const TGraphAxisKind& axis = kGraphAxis[kind_];
  TGraphStatements s(out);
  s.BeginLines(kGraphAxisColor, 1);
  s.Segment(0, h, w, h);
  for (int32_t i = 0; i <= axis.Ticks; ++i) {
    const int32_t x = i * w / axis.Ticks;
    s.Segment(x, h, x, h + GraphTickLength(kind_, i));
  }
  s.EndLines();
  const int32_t y = h + 10;
  if (kind_ == 5 || kind_ == 6 || kind_ == kGrphKindMax) {
    // Labels centred in a day's (a month's) width, at every labelled tick but the last.
    const int32_t days = kind_ == 5 ? 7 : kind_ == 6 ? 31 : 12;
    const int32_t c = w / days;
    TDateRecord month = SecsToDateRecord(start_);
    for (int32_t i = 0; i < axis.Ticks; i += axis.LabelEvery) {
      const int32_t x = i * w / axis.Ticks;
      std::string text;
      const int32_t label = i / axis.LabelEvery;
      if (kind_ == kGrphKindMax) {
        text = MonthName((month.Month - 1 + label) % 12 + 1);
        if (w < 400 && text.size() > 3) text = text.substr(0, 3) + ".";
      } else {
        const int32_t t = start_ + label * axis.LabelStep;
        const TDateRecord r = SecsToDateRecord(t);
        text = kind_ == 5 ? DayName(DayOfWeek(t)) + " " + TwoDigits(r.Day) : std::to_string(r.Day);
      }
      s.String(text, x + (c - GraphTextWidth(text)) / 2, y, "");
    }
    return;
  }
  for (int32_t i = 0; i <= axis.Ticks; i += axis.LabelEvery) {
    const int32_t x = i * w / axis.Ticks;
    const TDateRecord r = SecsToDateRecord(start_ + (i / axis.LabelEvery) * axis.LabelStep);
    const int n = kind_ == 0 ? r.Second : kind_ <= 2 ? r.Minute : r.Hour;
    const std::string text = std::to_string(n);
    s.String(text, x - GraphTextWidth(text) / 2 + 4, y, "");
  }
}

void THTMLCtrlGrphHTML::DrawTrack(TBuffer& out, THCGTrace& cache, bool highlighted, int index,
                                  std::string_view background) {
  TGrphTrack& t = cache.Track();
  const int32_t w = width_;
  const int32_t h = height_;
  TGraphStatements s(out);
  // Automatic scale: the values with a margin of a tenth of their range, at least 1.
  if (t.Maximum == t.Minimum) {
    const double d = std::max((cache.Maximum() - cache.Minimum()) / 10, 1.0);
    t.Maximum = RoundToDigits(cache.Maximum() + d, 5);
    t.Minimum = RoundToDigits(cache.Minimum() - d, 5);
  }
  // A flat or upside-down scale never divides by zero.
  if (!(t.Maximum > t.Minimum)) t.Maximum = t.Minimum + 1;
  const double lo = t.Minimum, hi = t.Maximum;
  auto y = [&](double v) { return GraphYOf(v, lo, hi, h); };
  const std::string colour = GraphColourText(t.Color);
  const std::string unit = t.Unit;

  if (t.Kind == kGrphTrackThreshold) {
    const int32_t yv = y(t.Value);
    s.BeginLines(colour, t.Thickness);
    s.Segment(0, yv, w, yv);
    s.EndLines();
    s.String(" " + FloatToStr(t.Value) + " " + unit + " ", 35, yv - 15, background);
    return;
  }
  if (t.Kind == kGrphTrackGrid) {
    const int32_t ticks = kGraphAxis[kind_].Ticks;
    s.BeginLines(colour, t.Thickness);
    for (int32_t i = 0; i <= ticks; i += kGraphGridEvery[kind_]) {
      const int32_t x = i * w / ticks;
      if (x > 5 && x < w - 5) s.Segment(x, h, x, 0);
    }
    s.EndLines();
    if (t.Value > 0) {
      // The first line always, further ones while below the maximum; at most one per pixel row.
      for (int32_t n = 1; n <= h + 1; ++n) {
        const double v = lo + n * t.Value;
        if (n > 1 && !(v < hi)) break;
        const int32_t yv = y(v);
        s.BeginLines(colour, t.Thickness);
        s.Segment(0, yv, w, yv);
        s.EndLines();
        s.String(" " + GraphGridValueText(v) + " " + unit + " ", 0, yv - 10, background);
      }
    }
    return;
  }
  if (highlighted) {
    s.String(FloatToStr(hi) + unit, 2, 0, "");
    s.String(FloatToStr(lo) + unit, 2, h - 14, "");
  }
  const std::vector<TGrphPoint>& points = cache.Points();
  if (points.empty()) return;
  if (points.size() == 1) {
    const TGrphPoint& p = points.front();
    s.BeginLines(colour, t.Thickness);
    const double values[] = {p.First, p.Largest, p.Smallest, p.Last};
    for (size_t k = 0; k < 4; ++k) {
      if (std::find(values, values + k, values[k]) != values + k) continue;
      const int32_t yv = y(values[k]);
      s.Segment(p.X - 2, yv, p.X + 3, yv);
      s.Segment(p.X, yv - 2, p.X, yv + 3);
    }
    s.EndLines();
    return;
  }
  if (t.Kind == kGrphTrackSteps && cache.Block() != nullptr) {
    s.SetColor(colour);
    s.SetStroke(t.Thickness);
    const int32_t a = h / 20;
    const int32_t low = h - index * a;
    const int32_t high = low - a / 2;
    s.Line(0, low - 1, w, low - 1);
    bool low_run = false;
    int32_t run_start = 0;
    for (size_t k = 1; k < points.size(); ++k) {
      const TGrphPoint& prev = points[k - 1];
      const TGrphPoint& p = points[k];
      if (p.X == prev.X) continue;
      if (prev.First > 0) {
        s.FillRect(prev.X, high, p.X - prev.X, low - high);
        continue;
      }
      if (!low_run) {
        low_run = true;
        run_start = prev.X;
      }
      if (p.First > 0) {
        s.Line(run_start, low - 1, p.X, low - 1);
        low_run = false;
      }
    }
    // A low run that reaches the last point.
    if (low_run) s.Line(run_start, low - 1, points.back().X, low - 1);
    return;
  }
  s.BeginLines(colour, t.Thickness);
  for (size_t k = 0; k < points.size(); ++k) {
    const TGrphPoint& p = points[k];
    if (k > 0) s.Segment(points[k - 1].X, y(points[k - 1].Last), p.X, y(p.First));
    if (p.Largest != p.Smallest) s.Segment(p.X, y(p.Largest), p.X, y(p.Smallest));
  }
  s.EndLines();
}

void THTMLCtrlGrphHTML::WriteDrawing(TBuffer& out) {
  WriteAxis(out);
  for (int i = 0; i < TrackCount(); ++i)
    DrawTrack(out, Cache(i), i + 1 == HighlightedTrack, i + 1, background_text_);
}
