// THTMLGraph: an x/y chart with editable curves drawn by the browser's graph script. The server writes an
// empty table and the calls WGraphCreate, WGraphAddCurve (one per curve, with its points) and WGraphStart
// into the load script. Every point of an editable curve comes back as a posted control
// "C_" + (cell base + index, or + its 1-based position for index 0) in 4 digits + cell row in 4 digits with
// the value "x|y" (ParseValuePair).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/html_control.h"

// Edit modes of a curve and flags of a point (the browser script's values).
enum : uint8_t { kGraphEditNone = 0, kGraphEditX = 1, kGraphEditY = 2, kGraphEditXY = 3 };
enum : uint8_t {
  kPointWithCurve = 0,
  kPointFixed = 1,
  kPointMoveX = 2,
  kPointMoveY = 4,
  kPointMoveXBeyond = 8,
};

class THTMLGraph;

struct TGraphPoint {
  double X = 0, Y = 0;
  int32_t Index = 0;
  uint8_t Flags = 0;
};

class THTMLGraphCurve {
 public:
  virtual ~THTMLGraphCurve() = default;
  void AddPoint(uint8_t flags, int32_t index, double x, double y);
  // The x and y shift of a curve drawn with depth; 0 for a plain curve.
  virtual uint8_t ShiftX() const { return 0; }
  virtual uint8_t ShiftY() const { return 0; }

  std::vector<TGraphPoint> Points;
  std::string CurveName;  // at most 127
  int16_t CellBase = 0, CellRow = 0;
  std::string Color;  // at most 31, as the browser takes it ("#rrggbb")
  uint8_t LineBold = 1;
  uint8_t EditMode = kGraphEditNone;
  THTMLGraph* Owner = nullptr;
  // A second, not editable curve through the same points shifted by the offsets (empty name: none).
  struct {
    std::string Name;
    std::string Color;
    uint8_t LineBold = 0;
    double OffsetX = 0, OffsetY = 0;
  } Linked;
};

class THTMLGraphCurve3D : public THTMLGraphCurve {
 public:
  uint8_t ShiftX() const override { return DepthX; }
  uint8_t ShiftY() const override { return DepthY; }
  uint8_t DepthX = 0, DepthY = 0;
};

class THTMLGraph : public THTMLControl {
 public:
  THTMLGraph(TNod* node, TActorCall* call, std::string_view name, int32_t point_picture, int16_t point_size,
             int32_t background_picture, int32_t width, int32_t height, int16_t area_x, int16_t area_y,
             int16_t area_width, int16_t area_height, double x_start, double x_end, double y_start,
             double y_end, double v_step, double h_step, std::string_view x_legend, std::string_view y_legend,
             std::string_view x_unit, std::string_view y_unit, uint8_t precision);

  THTMLGraphCurve* AddCurve(std::string_view name, int16_t cell_base, int16_t cell_row,
                            std::string_view colour, uint8_t line_bold, uint8_t edit_mode);
  THTMLGraphCurve3D* AddCurve3D(std::string_view name, int16_t cell_base, int16_t cell_row,
                                std::string_view colour, uint8_t line_bold, uint8_t edit_mode);
  void Render() override;
  // The load-script lines the graph writes (one per call).
  std::vector<std::string> ScriptLines() const;

  std::string Name;
  int32_t BackgroundPicture, PointPicture, Width, Height;
  int16_t PointSize;
  int16_t AreaX, AreaY, AreaWidth, AreaHeight;
  double XStart, XEnd, YStart, YEnd;
  double VStep, HStep;
  std::vector<std::unique_ptr<THTMLGraphCurve>> Curves;
  std::string XLegend, YLegend, XUnit, YUnit;
  uint8_t Precision;

 private:
  std::string CurveLine(const THTMLGraphCurve& curve) const;
  // Fills a new curve of either kind, adds it to the graph and answers it.
  template <class TCurve>
  TCurve* Add(std::string_view name, int16_t cell_base, int16_t cell_row, std::string_view colour,
              uint8_t line_bold, uint8_t edit_mode);
};

// "a|b" read as two numbers (a comma or a dot as decimal separator); false and 0, 0 for an empty text.
bool ParseValuePair(std::string_view text, double& a, double& b);
