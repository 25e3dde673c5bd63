/*
 * Collects curves and their points, then turns them into script calls that the browser runs to
 * draw the chart. Both kinds of curve are made by Add, which leaves the curve with the graph and
 * returns a pointer for the caller to fill with points. Render writes the empty table and passes
 * the lines of ScriptLines to the page's load script. The graph name ties the calls and the table
 * together. Points must be in place before Render, because the text is built at that moment.
 */
#include "kit/graph.h"

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kit/page_buffer.h"

namespace {

// Gives a quoted script argument; the escaping keeps a quote inside the text from ending the
// argument early.
std::string Str(std::string_view text) {
  return "\"" + Escape(text, kEscapeScriptString) + "\"";
}

// The decimal separator must be a dot here: "1,5" would reach the script as two arguments.
std::string Num(double x) {
  return FloatToStrDot(x);
}

}  // namespace

// Order of the calls matters: points are written in this order, and one with index 0 is identified
// by its position.
void THTMLGraphCurve::AddPoint(uint8_t flags, int32_t index, double x, double y) {
  Points.push_back(TGraphPoint{x, y, index, flags});
}

THTMLGraph::THTMLGraph(TNod* node, TActorCall* call, std::string_view name, int32_t point_picture,
                       int16_t point_size, int32_t background_picture, int32_t width, int32_t height,
                       int16_t area_x, int16_t area_y, int16_t area_width, int16_t area_height,
                       double x_start, double x_end, double y_start, double y_end, double v_step,
                       double h_step, std::string_view x_legend, std::string_view y_legend,
                       std::string_view x_unit, std::string_view y_unit, uint8_t precision)
    : THTMLControl(node, call),
      Name(CutText(name, 127)),
      BackgroundPicture(background_picture),
      PointPicture(point_picture),
      Width(width),
      Height(height),
      PointSize(point_size),
      AreaX(area_x),
      AreaY(area_y),
      AreaWidth(area_width),
      AreaHeight(area_height),
      XStart(x_start),
      XEnd(x_end),
      YStart(y_start),
      YEnd(y_end),
      VStep(v_step),
      HStep(h_step),
      XLegend(CutText(x_legend, 255)),
      YLegend(CutText(y_legend, 255)),
      XUnit(CutText(x_unit, 255)),
      YUnit(CutText(y_unit, 255)),
      Precision(precision) {}

// The raw pointer is taken before the move, as the unique_ptr is empty afterwards. It stays valid
// when Curves grows, since only the owning pointers move, and it must not outlive the graph.
template <class TCurve>
TCurve* THTMLGraph::Add(std::string_view name, int16_t cell_base, int16_t cell_row, std::string_view colour,
                        uint8_t line_bold, uint8_t edit_mode) {
  auto curve = std::make_unique<TCurve>();
  TCurve* raw = curve.get();
  curve->CurveName = CutText(name, 127);
  curve->CellBase = cell_base;
  curve->CellRow = cell_row;
  curve->Color = CutText(colour, 31);
  curve->LineBold = line_bold;
  curve->EditMode = edit_mode;
  curve->Owner = this;
  Curves.push_back(std::move(curve));
  return raw;
}

THTMLGraphCurve* THTMLGraph::AddCurve(std::string_view name, int16_t cell_base, int16_t cell_row,
                                      std::string_view colour, uint8_t line_bold, uint8_t edit_mode) {
  return Add<THTMLGraphCurve>(name, cell_base, cell_row, colour, line_bold, edit_mode);
}

// Both depths start at 0, so the caller sets DepthX and DepthY on the returned curve before
// rendering.
THTMLGraphCurve3D* THTMLGraph::AddCurve3D(std::string_view name, int16_t cell_base, int16_t cell_row,
                                          std::string_view colour, uint8_t line_bold, uint8_t edit_mode) {
  return Add<THTMLGraphCurve3D>(name, cell_base, cell_row, colour, line_bold, edit_mode);
}

std::string THTMLGraph::CurveLine(const THTMLGraphCurve& c) const {
  std::string line = "WGraphAddCurve(" + Str(Name) + "," + Str(c.CurveName) + "," +
                     std::to_string(c.CellBase) + "," + std::to_string(c.CellRow) + "," + Str(c.Color) + "," +
                     std::to_string(c.LineBold) + "," + std::to_string(c.EditMode) + ",";
  // The arguments go by position, so a curve without a linked one still writes five placeholders.
  if (!c.Linked.Name.empty())
    line += Str(c.Linked.Name) + "," + Str(c.Linked.Color) + "," + std::to_string(c.Linked.LineBold) + "," +
            Num(c.Linked.OffsetX) + "," + Num(c.Linked.OffsetY) + ",";
  else
    line += "\"\",\"\",0,0,0,";
  line += std::to_string(c.ShiftX()) + "," + std::to_string(c.ShiftY()) + ",\"";
  line.reserve(line.size() + c.Points.size() * 24);
  // A point with flags 6, x 1.5, y 2.5 and index 3 becomes "6|1.5|2.5|3;"; with index 0 the last
  // part is left out.
  for (const TGraphPoint& p : c.Points) {
    line += std::to_string(p.Flags) + "|" + Num(p.X) + "|" + Num(p.Y);
    if (p.Index != 0) line += "|" + std::to_string(p.Index);
    line += ";";
  }
  return line + "\");";
}

std::vector<std::string> THTMLGraph::ScriptLines() const {
  std::vector<std::string> lines;
  // Picture numbers are written unsigned, so -1 goes out as 4294967295. HStep comes before VStep
  // here, unlike in the constructor.
  lines.push_back("WGraphCreate(" + Str(Name) + "," + std::to_string(static_cast<uint32_t>(PointPicture)) +
                  "," + std::to_string(PointSize) + "," +
                  std::to_string(static_cast<uint32_t>(BackgroundPicture)) + "," + std::to_string(Width) +
                  "," + std::to_string(Height) + "," + std::to_string(AreaX) + "," + std::to_string(AreaY) +
                  "," + std::to_string(AreaWidth) + "," + std::to_string(AreaHeight) + "," + Num(XStart) +
                  "," + Num(XEnd) + "," + Num(YStart) + "," + Num(YEnd) + "," + Num(HStep) + "," +
                  Num(VStep) + "," + Str(XLegend) + "," + Str(YLegend) + "," + Str(XUnit) + "," + Str(YUnit) +
                  "," + std::to_string(Precision) + ");");
  for (const auto& curve : Curves) lines.push_back(CurveLine(*curve));
  lines.push_back("WGraphStart(" + Str(Name) + ");");
  return lines;
}

void THTMLGraph::Render() {
  THTMLBuffer* b = PageBuffer();
  if (b == nullptr) return;
  b->Write("<TABLE id=\"");
  EscapeOnto(*b, Name, kEscapeHtmlAttribute);
  b->Write("\" TableLeft=0 TableTop=0 class=\"no-select\"></TABLE>");
  b->AddScriptFeature(kScriptGraph);
  for (const std::string& line : ScriptLines()) b->AddLoadScriptLine(line);
}

// True only says that the text was not empty, not that both parts were valid numbers.
bool ParseValuePair(std::string_view text, double& a, double& b) {
  a = b = 0;
  if (text.empty()) return false;
  a = StrToFloat(GetField(text, 1, '|'));
  b = StrToFloat(GetField(text, 2, '|'));
  return true;
}
