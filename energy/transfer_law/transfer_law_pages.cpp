// The pages of the transfer law: the status, coordinates, graph and parameters tabs, the witness rows and
// the posted edits of the coordinate table and of the graph.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

#include "energy/transfer_law/transfer_law.h"
#include "energy/transfer_law/transfer_law_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/graph.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/small_screen.h"
#include "resources/pins.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"

// The band's limits and hysteresis go ahead of the resource's own delay rows because they decide
// when the alarm state arises. WriteStateBody writes the same three rows, so a change to one list
// normally belongs in both.
void TNodRessLT::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  WriteChildInputRow(page, *this, kTextLawThresholdMin, kLawWMin, editable);
  WriteChildInputRow(page, *this, kTextLawMaximum, kLawWMax, editable);
  WriteChildInputRow(page, *this, kTextLawHysteresis, kLawWHysteresis, editable);
  TNodRess::WriteWitnessDelayRows(page, editable);
}

bool TNodRessLT::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                std::string_view value) {
  // The resource takes its own fields first, and a true result ends the handling here. Whatever it
  // leaves is tried as a curve edit, which needs user level 2.
  if (TNodRess::ApplyFormField(page, service, name, value)) return true;
  if (page.UserLevel < 2) return false;
  // The two halves of a control's name swap roles between the tabs. X of point 4 in the table
  // arrives as high 1, low 3 + 256 x 4 + 2 = 1029; the same point dragged on the graph arrives as
  // high 3 + 4 = 7, low 1. The test on service keeps the two readings apart.
  const int32_t high = page.PostedPageCode;
  const int32_t low = page.PostedIndex;
  // The table's controls are named by page code 1 and field index; the graph names each point by its
  // cell (3 + point) and the curve's row, 1.
  if (service == kLawServiceCoordinates && high == 1) ApplyCoordinateField(low, value);
  if (service == kLawServiceGraph && low == 1) ApplyGraphPoint(high, value);
  return false;
}

void TNodRessLT::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // WritePageBody repeats this level test, so hiding the tab is not what protects the parameters;
  // keep the two levels equal.
  if (page.UserLevel >= 3) page.WriteTabById(kTextLawParamsTab, this, kLawServiceParams, "", 0);
}

namespace {

// A colour as it may stand in a style: "#" and 3 or 6 hexadecimal digits, or a colour name of letters only;
// anything else (a style or markup smuggled into the setting) gives the fallback.
std::string LawCssColor(std::string_view colour, std::string_view fallback) {
  // The cast matters: the ctype functions are undefined for a negative char, which a byte above
  // 127 can be where char is signed.
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // The sizes count the "#", so "#0F0" and "#00FF00" pass while "#00FF0" takes the fallback. The
  // test for empty has to come first, since colour[0] is read next.
  if (!colour.empty() && colour[0] == '#' && (colour.size() == 4 || colour.size() == 7) &&
      std::all_of(colour.begin() + 1, colour.end(), hex))
    return std::string(colour);
  // With letters alone, no quote, semicolon or bracket can end the style attribute the colour is
  // written into.
  if (!colour.empty() && colour.size() <= 20 && std::all_of(colour.begin(), colour.end(), alpha))
    return std::string(colour);
  return std::string(fallback);
}

// One absolutely placed line of the graph: width x height at left, top.
void LawLine(THTMLBuffer& page, int width, int height, int left, int top, int z, std::string_view style) {
  // The style text is written as it is, without escaping. The callers build it from fixed text and
  // colours that went through LawCssColor, and a new caller has to do the same.
  page.Write("<div style=\"position:absolute;overflow:hidden;width:" + IntToStr(width) +
             "px;height:" + IntToStr(height) + "px;left:" + IntToStr(left) + "px;top:" + IntToStr(top) +
             "px;z-index:" + IntToStr(z) + ";" + std::string(style) + "\"></div>");
}

void LawLabel(THTMLBuffer& page, int left, int top, int z, std::string_view colour, double v) {
  page.Write("<div style=\"position:absolute;font-size:10px;height:10px;left:" + IntToStr(left) + "px;top:" +
             IntToStr(top) + "px;z-index:" + IntToStr(z) + ";color:" + std::string(colour) + ";\">");
  page.WriteEscaped(LawNumberText(v));
  page.Write("</div>");
}

// The grid values every step inside lo..hi: upwards from step (or the first multiple above lo), then
// downwards from -step (or the first multiple below hi). A step not above 0 gives none, and so does a step
// that would draw more lines than the drawing has pixels (pixels: its size along that direction).
std::vector<double> LawGridValues(double lo, double hi, double step, int pixels) {
  // For -10..20 with step 5 the result is 5, 10, 15, 20, -5, -10. Zero is left out because
  // WriteGraphAxes draws it as an axis. The order, positive values first and then negative ones
  // moving away from zero, is what WriteGraphGrid relies on to space its labels.
  std::vector<double> values;
  // Written as !(step > 0) rather than step <= 0 so that a NaN step is refused too.
  if (!(step > 0) || !std::isfinite(step) || (hi - lo) / step > pixels) return values;
  // The cap ends the loops even when v is so large that adding step no longer changes it; v <= hi
  // alone would then hold for ever.
  const int most = pixels + 2;
  // When zero lies below the range, the start jumps to the first multiple inside it: lo 12 with
  // step 5 gives ceil(2.4) x 5 = 15. The downward loop then starts at -5, already under lo, and
  // adds nothing.
  double v = lo > step ? std::ceil(lo / step) * step : step;
  for (int i = 0; v <= hi && i < most; ++i, v += step) values.push_back(v);
  // The mirror case: hi -12 with step 5 gives floor(-2.4) x 5 = -15, and the upward loop has added
  // nothing.
  v = hi < -step ? std::floor(hi / step) * step : -step;
  for (int i = 0; v >= lo && i < most; ++i, v -= step) values.push_back(v);
  return values;
}

int Px(double x) {
  return FloatToInt(x);
}

}  // namespace

// The resource writes its part first, then the law adds the body of its own tab. The levels are
// tested again here because the service code chooses the body: 1 for coordinates and graph, 3 for
// parameters. Whether the controls can be changed is a separate question, put to PageMayEdit or
// PageMayInstall.
void TNodRessLT::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  switch (service) {
    case kRessServiceState:
      WriteStateBody(page);
      return;
    case kLawServiceCoordinates:
      if (page.UserLevel < 1) return;
      WriteCoordinateTable(page, PageMayEdit(page), PaletteColor(22), PaletteColor(23), false);
      return;
    case kLawServiceGraph:
      if (page.UserLevel < 1) return;
      page.Write("<table><tr><td style=\"padding:5px;\">");
      WriteGraph(page, PageMayEdit(page), OwnGraphStyle(PaletteColor(23)));
      page.Write("</td></tr></table>");
      return;
    case kLawServiceParams:
      if (page.UserLevel >= 3) WriteParamsBody(page);
      return;
    default:
      return;
  }
}

void TNodRessLT::WriteStateBody(THTMLBuffer& page) {
  const bool editable = PageMayEdit(page);
  page.BeginTableRightColWide();
  page.WriteLabelNoteRow(GetText(kTextLawStatus), GetStatusText());
  page.WriteHrRow();
  page.BeginLabelRow(GetText(kTextLawAutoManual));
  TNod* manual = ChildById(kLawManual);
  if (editable && manual != nullptr) {
    // The "#" marks the current choice, so automatic mode gives "#0=...|1=..." and forced mode
    // "0=...|#1=...".
    page.WriteNodeChoiceSelect(std::string(manual_ == 0 ? "#" : "") + "0=" + GetText(kTextLawAutomatic) +
                                   "|" + (manual_ != 0 ? "#" : "") + "1=" + GetText(kTextLawForced),
                               0, manual);
  } else {
    page.WriteEscaped(GetText(manual_ == 0 ? kTextLawAutomatic : kTextLawForced));
  }
  // The forced value is shown just while the law is forced, as it has no effect on Y in automatic
  // mode. It is an input if the page may be edited and the child exists, plain text otherwise.
  if (manual_ != 0) {
    page.WriteNbsp(2);
    if (TNod* value = ChildById(kLawManualVal); editable && value != nullptr) {
      page.WriteNodeTextInput(10, false, value, "", "", false, "");
    } else {
      page.WriteEscaped(LawNumberText(manual_val_));
    }
  }
  page.EndLabelRow();
  WriteChildInputRow(page, *this, kTextLawThresholdMin, kLawWMin, editable);
  WriteChildInputRow(page, *this, kTextLawMaximum, kLawWMax, editable);
  WriteChildInputRow(page, *this, kTextLawHysteresis, kLawWHysteresis, editable);
  page.EndTable();
}

void TNodRessLT::WriteParamsBody(THTMLBuffer& page) {
  const bool installer = PageMayInstall(page);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextLawInputTitle);
  WriteChildInputRow(page, *this, kTextLawUnit, kLawUniteX, installer);
  page.WriteSubtitleRowById(kTextLawOutputTitle);
  WriteChildInputRow(page, *this, kTextLawLimits, kLawMinLimit, installer);
  WriteChildInputRow(page, *this, kTextLawMaximum, kLawMaxLimit, installer);
  WriteChildInputRow(page, *this, kTextLawUnit, kLawUniteY, installer);
  WriteChildInputRow(page, *this, kTextLawIntegers, kLawInteger, installer);
  WriteChildInputRow(page, *this, kTextLawDecimals, kLawDecimal, installer);
  page.WriteSubtitleRowById(kTextLawGraphTitle);
  // The editable row is found by id with no node passed, so it depends on page.CurrentNode being
  // the law; WriteActorParamRows has to switch that node before it makes the same call. The
  // read-only row asks the law directly through GetChildValue.
  const auto colour_row = [&](int32_t id, uint32_t label) {
    if (installer) {
      page.WriteChildColorRowById(id, static_cast<int32_t>(label), true, true, 0, true);
    } else {
      TZODValue v;
      GetChildValue(id, v);
      page.WriteLabelNoteRow(GetText(label), ValueAsStr(v));
    }
  };
  colour_row(kLawColorCurve, kTextLawCurveColor);
  colour_row(kLawColorValue, kTextLawValueColor);
  WriteChildInputRow(page, *this, kTextLawStepX, kLawStepX, installer);
  WriteChildInputRow(page, *this, kTextLawStepY, kLawStepY, installer);
  colour_row(kLawColorGridX, kTextLawGridXColor);
  colour_row(kLawColorGridY, kTextLawGridYColor);
  WriteChildInputRow(page, *this, kTextLawShowMin, kLawShowMinLevel, installer);
  WriteChildInputRow(page, *this, kTextLawMaximum, kLawShowMaxLevel, installer);
  // The level colour is used for the two threshold lines alone, so its row appears once at least
  // one of them is shown.
  if (show_min_level_ || show_max_level_) colour_row(kLawColorLevel, kTextLawLevelColor);
  page.EndTable();
}

// Two points share a row: five columns each (point, X lock, X, Y lock, Y) with a 20 pixel gap
// between, so ten points fill five rows. The page and the synoptic actor share this layout and
// differ in how the controls are named, which decides the way a posted value comes back to
// ApplyCoordinateField.
void TNodRessLT::WriteCoordinateTable(THTMLBuffer& page, bool editable, std::string_view border,
                                      std::string_view background, bool transparent, const TActorCall* call) {
  std::string cell = "border:1px solid " + LawCssColor(border, "#CCCCCC") + ";";
  if (!transparent) cell += "background-color:" + LawCssColor(background, "#FFFFFF") + ";";
  // The tag is left open so that each cell can add its own colspan or align before the closing
  // bracket.
  const std::string td = "<td style=\"" + cell + "\"";
  const auto name = [call](int n, int column) {
    // X of point 2 is 3 + 512 + 2 = 517. The stride of 256 leaves the five column numbers clear of
    // the next point's.
    const int32_t index = kLawFieldBase + 256 * n + column;
    return call != nullptr ? ActorElementId(*call, index) : MakeControlName(1, index);
  };
  page.Write(
      "<table class=\"law-coordinates\" style=\"width:800px;table-layout:fixed;border-collapse:collapse;"
      "text-align:center;\"><tr>" +
      td + "></td>" + td + " colspan=\"2\">X</td>" + td +
      " colspan=\"2\">Y</td><td style=\"width:20px;\"></td>" + td + "></td>" + td + " colspan=\"2\">X</td>" +
      td + " colspan=\"2\">Y</td></tr>");
  const auto lock = [&](int n, int column, bool locked) {
    page.Write(td + ">");
    page.WriteCheckBox(name(n, column), "", locked, editable);
    page.WriteLibImage(kPicLawLock, "width:12px;height:13px;vertical-align:middle;");
    page.Write("</td>");
  };
  // A locked coordinate is plain text even on an editable page: its lock box has to be cleared
  // before an input appears.
  const auto number = [&](int n, int column, double v, bool locked) {
    page.Write(td + " align=\"right\">");
    if (editable && !locked) {
      page.WriteReadOnlyInput(10, false, false, "", name(n, column), LawNumberText(v));
    } else {
      page.WriteEscaped(LawNumberText(v));
    }
    page.Write("</td>");
  };
  for (int n = 1; n <= kLawPoints; ++n) {
    const TLawPoint& p = curve_[n - 1];
    // Odd points open a row and even ones add the gap cell and close it below, so the table is
    // well formed as long as kLawPoints is even.
    page.Write(n % 2 == 1 ? "<tr>" : "<td></td>");
    page.Write(td + " align=\"left\">");
    // The boxes of points 1 and 10 cannot be changed, because both ends must stay defined: the
    // graph takes its X range from them.
    page.WriteCheckBox(name(n, kLawColumnDefined), GetText(kTextLawPoint) + " " + IntToStr(n), p.Defined,
                       editable && n > 1 && n < kLawPoints);
    page.Write("</td>");
    if (p.Defined) {
      lock(n, kLawColumnXLock, p.XLocked);
      number(n, kLawColumnX, p.X, p.XLocked);
      lock(n, kLawColumnYLock, p.YLocked);
      number(n, kLawColumnY, p.Y, p.YLocked);
    } else {
      // One cell across four columns replaces the two locks and two numbers, which keeps the
      // second half of the row aligned.
      page.Write(td + " colspan=\"4\"></td>");
    }
    if (n % 2 == 0) page.Write("</tr>");
  }
  page.Write("</table>");
}

// The axes, the current-value marks and the threshold lines of the graph.
void TNodRessLT::WriteGraphAxes(THTMLBuffer& page, const TLawGraphStyle& s, const TLawGraphScale& k) {
  // Pixels count from the top left corner: left = (X - x1) x C, top = (MaxLimit - Y) x D. On a 600
  // x 200 graph with X -10..30 and Y -10..20, C is 15 and D about 6.67, so the axes cross at left
  // 150, top 133, and the point X = 10, Y = 5 lies at left 300, top 100.
  const int w = s.Width;
  const int h = s.Height;
  const double x1 = curve_[0].X;
  const double x10 = curve_[9].X;
  const double x = k.X;
  const int axis_top = Px(max_limit_ * k.D);
  if (min_limit_ <= 0 && 0 <= max_limit_) {
    LawLine(page, w, 2, 0, axis_top, 7, "border-top:2px solid " + k.GridX);
    if (x >= x1 && x <= x10) {
      int top = 0;
      int height = 0;
      // The vertical mark joins the current point to the X axis. With those numbers Y = 5 gives
      // top 100 and height 33, ending on the axis at 133. The max and min clip a Y above MaxLimit:
      // Y = 30 gives top 0 and height 133.
      if (y_ > 0) {
        top = std::max(0, Px(k.D * (max_limit_ - y_)));
        height = std::min(Px(k.D * y_), axis_top);
      } else {
        // Below the axis the mark starts 2 pixels lower to clear the axis line, and is cut at the
        // bottom edge. Y = 0 gives a negative height, and the test below then draws nothing.
        top = axis_top + 2;
        height = std::min(Px(-k.D * y_ - 2), h - axis_top - 2);
      }
      if (height > 0)
        LawLine(page, 2, height, Px((x - x1) * k.C), top, 9, "border-left:2px dotted " + k.Value);
    }
  }
  // A threshold outside MinLimit..MaxLimit is skipped, as its line would fall outside the drawing.
  if (show_min_level_ && w_min_ >= min_limit_ && w_min_ <= max_limit_)
    LawLine(page, w, 1, 0, Px((max_limit_ - w_min_) * k.D), 4, "border-top:1px dotted " + k.Level);
  if (show_max_level_ && w_max_ >= min_limit_ && w_max_ <= max_limit_)
    LawLine(page, w, 1, 0, Px((max_limit_ - w_max_) * k.D), 4, "border-top:1px dotted " + k.Level);
  if (x1 <= 0 && 0 <= x10) {
    const int axis_left = Px(-x1 * k.C);
    LawLine(page, 2, h, axis_left, 0, 6, "border-left:2px solid " + k.GridY);
    if (y_ >= min_limit_ && y_ <= max_limit_) {
      int left = 0;
      int width = 0;
      // The horizontal mark joins the Y axis to the current point. X = 10 gives left 152 and width
      // 148, ending at 300 where the vertical mark stands. The input may lie beyond the curve: X =
      // 50 would need 748 pixels and is cut to the 448 left of the drawing.
      if (x > 0) {
        left = axis_left + 2;
        width = std::min(Px(k.C * x - 2), w - left);
      } else {
        // Left of the axis X = -5 gives left 75 and width 75; X = -20 is clipped to left 0 and
        // width 150.
        left = std::max(0, Px(k.C * (x - x1)));
        width = std::min(Px(-k.C * x), axis_left);
      }
      if (width > 0)
        LawLine(page, width, 2, left, Px((max_limit_ - y_) * k.D), 9, "border-top:2px dotted " + k.Value);
    }
  }
}

// The dotted grid lines with their ticks and labels on the axes.
void TNodRessLT::WriteGraphGrid(THTMLBuffer& page, const TLawGraphStyle& s, const TLawGraphScale& k) {
  // Colours follow the quantity, not the direction of the line: GridY paints the horizontal lines
  // at Y values and the Y axis, GridX the vertical lines and the X axis. Each value gets its
  // dotted line, while ticks and labels need a visible axis to stand on and enough room.
  const double x1 = curve_[0].X;
  const double x10 = curve_[9].X;
  const bool y_axis = x1 <= 0 && 0 <= x10;
  const bool x_axis = min_limit_ <= 0 && 0 <= max_limit_;
  const int axis_left = Px(-x1 * k.C);
  const int axis_top = Px(max_limit_ * k.D);
  int last = axis_top;
  for (double v : LawGridValues(min_limit_, max_limit_, s.StepY, s.Height)) {
    const int top = Px((max_limit_ - v) * k.D);
    LawLine(page, s.Width, 1, 0, top, 3, "border-top:1px dotted " + k.GridY);
    if (v < 0 && last < axis_top) last = axis_top;  // the labels below the axis count from it again
    // Labels are 10 pixels high, so closer ones would overlap. With D 6.67 and step 1, Y = 1 is
    // about 7 pixels from the axis and gets no label, Y = 2 is 13 away and gets one, and so on for
    // every second value.
    if (!y_axis || std::abs(top - last) < 10) continue;
    last = top;
    LawLine(page, 5, 2, axis_left - 3, top, 7, "border-top:2px solid " + k.GridY);
    LawLabel(page, axis_left + 3, top - 7, 5, k.GridY, v);
  }
  last = axis_left;
  for (double v : LawGridValues(x1, x10, s.StepX, s.Width)) {
    const int left = Px((v - x1) * k.C);
    LawLine(page, 1, s.Height, left, 0, 2, "border-left:1px dotted " + k.GridX);
    // The same restart as for Y, mirrored: positive values moved last to the right of the axis, so
    // the first negative one measures from the axis again.
    if (v < 0 && last > axis_left) last = axis_left;
    // Labels run along this direction, so they need 20 pixels here instead of 10.
    if (!x_axis || std::abs(left - last) < 20) continue;
    last = left;
    LawLine(page, 2, 5, left, axis_top - 3, 6, "border-left:2px solid " + k.GridX);
    LawLabel(page, left - (v < 0 ? 8 : 5), axis_top, 4, k.GridX, v);
  }
}

void TNodRessLT::WriteGraph(THTMLBuffer& page, bool editable, const TLawGraphStyle& s) {
  const double x1 = curve_[0].X;
  const double x10 = curve_[9].X;
  TLawGraphScale k;
  // The floor of 1e-9 avoids a division by zero when the range is empty.
  k.C = s.Width / std::max(x10 - x1, 1e-9);
  k.D = s.Height / std::max(max_limit_ - min_limit_, 1e-9);
  auto* input = dynamic_cast<TNodPropIOInAnalog*>(ChildById(kLawX));
  k.X = input != nullptr ? SanitizeFloat(input->GetValue()) : 0;
  // The colours are checked once here, because the axes and the grid write those of the scale
  // straight into style attributes.
  k.Level = LawCssColor(s.Level, "#666666");
  k.GridY = LawCssColor(s.GridY, "#FF0000");
  k.GridX = LawCssColor(s.GridX, "#00FF00");
  k.Value = LawCssColor(s.Value, "#666666");
  // An actor's points are named by its number (cell row), those of the page by the curve's row 1.
  const int16_t row = s.Call != nullptr ? static_cast<int16_t>(s.Call->ActorNumber) : 1;
  // Serial and actor number together keep the name distinct when several actors on one page show
  // the same law; the style rule below selects by this name.
  const std::string name = "LawGraph" + IntToStr(static_cast<int32_t>(Serial())) +
                           (s.Call != nullptr ? "_" + IntToStr(s.Call->ActorNumber) : std::string());
  // The graph control is drawn over the lines, its own background let through.
  page.Write("<style>#" + name + " svg{background:transparent !important;}</style>");
  // The 4 extra pixels are a 2 pixel border on each side, matching kLawActGraphMargin in the
  // actor's size. The z-index values of the lines count inside the inner container, which itself
  // has z-index 1, so the graph control at 20 stays above them all and receives the mouse.
  page.Write("<div style=\"position:relative;width:" + IntToStr(s.Width + 4) +
             "px;height:" + IntToStr(s.Height + 4) +
             "px;\"><div class=\"no-select\" style=\"position:relative;left:2px;top:2px;"
             "z-index:1;\">");
  LawLine(page, s.Width, s.Height, 0, 0, 1,
          s.Transparent ? "" : "background-color:" + LawCssColor(s.Background, "#FFFFFF") + ";");
  WriteGraphAxes(page, s, k);
  WriteGraphGrid(page, s, k);
  page.Write("</div><div style=\"position:absolute;left:2px;top:2px;z-index:20;\">");
  // The control gets the same size and ranges that C and D were computed from; otherwise the curve
  // would not lie on the axes and grid drawn beneath it.
  auto* graph =
      new THTMLGraph(this, nullptr, name, 0, 12, 0, s.Width, s.Height, 0, 0, static_cast<int16_t>(s.Width),
                     static_cast<int16_t>(s.Height), x1, x10, min_limit_, max_limit_, 1, 1, "X", "Y",
                     unite_x_, unite_y_, 0);  // owned by the page
  THTMLGraphCurve* curve =
      graph->AddCurve(GetText(kTextLawCurveName), 0, row, LawCssColor(s.Curve, "#FF0000"), 2,
                      editable ? kGraphEditXY : kGraphEditNone);
  for (int n = 1; n <= kLawPoints; ++n) {
    const TLawPoint& p = curve_[n - 1];
    if (!p.Defined) continue;
    uint8_t flags = kPointFixed;
    // End points are not dragged along X, since x1 and x10 set the scale of the whole drawing.
    // They move along Y unless Y is locked; an inner point moves along each axis that is not
    // locked.
    if (editable && (n == 1 || n == kLawPoints || p.XLocked)) {
      flags = p.YLocked ? kPointFixed : kPointMoveY;
    } else if (editable) {
      flags = p.YLocked ? static_cast<uint8_t>(kPointMoveX) : static_cast<uint8_t>(kPointMoveX | kPointMoveY);
    }
    // The cell number 3 + n is what ApplyGraphPoint later receives as its index, so both sides
    // must keep the same base.
    curve->AddPoint(flags, kLawFieldBase + n, p.X, p.Y);
  }
  graph->Render();
  page.Write("</div></div>");
}
// Width, height, Transparent and Call keep their defaults: 600 x 200, opaque, no actor. The steps
// are passed on without ActorStep's bounds; LawGridValues drops a grid that is too dense.
TLawGraphStyle TNodRessLT::OwnGraphStyle(std::string_view background) const {
  TLawGraphStyle s;
  s.StepX = step_x_;
  s.StepY = step_y_;
  s.Background = std::string(background);
  s.Level = color_level_;
  s.GridY = color_grid_y_;
  s.GridX = color_grid_x_;
  s.Value = color_value_;
  s.Curve = color_curve_;
  return s;
}

// ======== the small-screen rows

void TNodRessLT::WriteSmallScreenRows(THTMLBuffer& page) {
  TNodRess::WriteSmallScreenRows(page);
  // Mode and forced value are passed together as one field, unlike the status tab, which adds the
  // value just when the law is forced.
  PPCWriteNodeField(ChildById(kLawManual), ChildById(kLawManualVal), kTextLawAutoManual);
  // The upper threshold comes first here, the reverse of the status tab, and has a caption of its
  // own.
  for (const auto& [caption, id] :
       {std::pair{kTextLawThresholdMax, kLawWMax}, std::pair{kTextLawThresholdMin, kLawWMin},
        std::pair{kTextLawHysteresisLong, kLawWHysteresis}}) {
    PPCEmitLastCellRow();
    PPCWriteNodeFieldById(ChildById(id), static_cast<int32_t>(caption), page.WritePermission, 10);
  }
}
