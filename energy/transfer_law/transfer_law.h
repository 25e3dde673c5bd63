// TNodRessLT: the transfer law (318). It maps the analog input X to the output Y through a curve of ten
// points (energy/transfer_law/curve.h), or forces Y to ManualVal; Y leaving the band WMin..WMax (with
// hysteresis) is the resource's alarm, and MinLevel / MaxLevel tell on which side. The curve is edited as
// a table of coordinates or by dragging points on a graph (transfer_law_pages.cpp); every edit keeps the
// curve's invariants: points 1 and 10 defined, x strictly increasing, y within MinLimit..MaxLimit.
//
//   r->SetChildValue(kLawCurve, text "-10;-10|||||||||30;20");  X = 10 -> Y = 5 at the next cycle
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "energy/transfer_law/curve.h"
#include "resources/points/regulation.h"
#include "resources/resource.h"

struct TActorCall;

// Child ids of the transfer law.
enum : int32_t {
  kLawModel = 35,
  kLawUniteX = 36,
  kLawStepX = 37,
  kLawMinLimit = 38,
  kLawMaxLimit = 39,
  kLawWMin = 40,
  kLawWMax = 41,
  kLawWHysteresis = 42,
  kLawManual = 43,
  kLawManualVal = 44,
  kLawShowMinLevel = 45,
  kLawShowMaxLevel = 46,
  kLawColorCurve = 47,
  kLawColorValue = 48,
  kLawColorGridX = 49,
  kLawColorGridY = 50,
  kLawColorLevel = 51,
  kLawUniteY = 52,
  kLawStepY = 53,
  kLawCurve = 54,
  kLawX = 55,
  kLawY = 56,
  kLawMinLevel = 57,
  kLawMaxLevel = 58,
  kLawInteger = 59,
  kLawDecimal = 60,
};

// Page codes (the status tab is kRessServiceState, 10).
enum : int32_t { kLawServiceCoordinates = 11, kLawServiceGraph = 12, kLawServiceParams = 13 };

// Field index of an editable control: coordinate table 3 + 256 x point + column, graph 3 + point.
enum : int32_t {
  kLawColumnDefined = 1,
  kLawColumnX = 2,
  kLawColumnY = 3,
  kLawColumnXLock = 4,
  kLawColumnYLock = 5,
  kLawFieldBase = 3,
};

// Parameters of a synoptic actor that shows the law (the resource's value actor whose path is the law), and
// the actor's own Modify property.
enum : int32_t {
  kLawActBackColor = 1,
  kLawActTransparent = 2,
  kLawActFrameColor = 3,
  kLawActColorCurve = 4,  // 4..8: curve, value, X grid, Y grid, threshold colours
  kLawActColorValue = 5,
  kLawActColorGridX = 6,
  kLawActColorGridY = 7,
  kLawActColorLevel = 8,
  kLawActGraphWidth = 9,
  kLawActGraphHeight = 10,
  kLawActStepX = 11,
  kLawActStepY = 12,
  kLawActReduced = 13,  // true: the coordinate table instead of the graph
  kLawActModify = 15,
};

constexpr uint32_t kPicLawLock = 974507;  // the padlock beside a lock box
constexpr size_t kLawUnitMax = 15;
constexpr size_t kLawColorMax = 255;
constexpr double kLawThresholdMax = 99999999999999.0;

// The colours and size of one drawing of the graph.
struct TLawGraphStyle {
  int Width = 600;
  int Height = 200;
  double StepX = 5;
  double StepY = 5;
  std::string Background;
  bool Transparent = false;
  std::string Level;
  std::string GridY;
  std::string GridX;
  std::string Value;
  std::string Curve;
  // The actor drawn for (its controls are named after it); nullptr on the resource's own page.
  const TActorCall* Call = nullptr;
};

// The pixel scale and the safe colours of one drawing: C pixels per X unit, D per Y unit, X the input.
struct TLawGraphScale {
  double C = 1;
  double D = 1;
  double X = 0;
  std::string Level;
  std::string GridY;
  std::string GridX;
  std::string Value;
};

class TNodRessLT : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  void WriteSmallScreenRows(THTMLBuffer& page) override;
  void WriteWitnessDelayRows(THTMLBuffer& page, bool editable) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  // Y with its digits and unit, the side of the band when out of it, " (Manuel)" when forced.
  std::string GetStateText() override;
  void Process() override;
  void WriteSprite(THTMLBuffer& page) override;
  const TNodClass* GetSpriteClass() const override;
  void GetKindRecord(TKindRecord& record) override;
  void GetPopupSize(int32_t& width, int32_t& height) override;
  bool GetManualState(bool& manual) override;
  // "+" above the band, "-" below, "=" inside; the last one while the witness has not followed yet.
  char GetStateChar() override;
  std::string GetShortStatus() override;
  // The answer to a synoptic actor that shows the law itself: the graph or the coordinate table with the
  // actor's colours, size and steps, the posted points, the actor's parameters and their rows; an actor
  // that shows one of the law's pins gets the resource's default answer.
  void AnswerActorCall(TActorCall& call) override;

  const TLawCurve& Curve() const { return curve_; }
  double Y() const { return y_; }
  double MinLimit() const { return min_limit_; }
  double MaxLimit() const { return max_limit_; }
  double StepX() const { return step_x_; }
  double StepY() const { return step_y_; }
  uint8_t ThresholdState() const { return thresholds_.State; }

  // Edits from the pages (refused values are ignored); each stored change notifies Curve at the next cycle.
  void ApplyCoordinateField(int32_t index, std::string_view value);
  void ApplyGraphPoint(int32_t index, std::string_view value);
  // Point n (2..9) added halfway between its defined neighbours, or removed.
  void SetPointDefined(int n, bool on);

  // The table of coordinates and the graph, into the page.
  void WriteCoordinateTable(THTMLBuffer& page, bool editable, std::string_view border,
                            std::string_view background, bool transparent, const TActorCall* call = nullptr);
  void WriteGraph(THTMLBuffer& page, bool editable, const TLawGraphStyle& style);
  // The resource's own colours and steps for a graph of the given size.
  TLawGraphStyle OwnGraphStyle(std::string_view background) const;
  // A grid step of an actor's graph of the given pixels along a span: raised to 6 pixels' worth of the span,
  // lowered to the span, each bound only when it is above 0.
  static double ActorStep(double step, double span, int pixels);

 private:
  void ClampCurveToLimits();
  void ClampStepX();
  void ClampStepY();
  bool TakeX(int n, double x, bool clamp_step);
  bool TakeY(int n, double y);
  void ReadThresholds();
  void WriteParamsBody(THTMLBuffer& page);
  void WriteGraphAxes(THTMLBuffer& page, const TLawGraphStyle& style, const TLawGraphScale& scale);
  void WriteGraphGrid(THTMLBuffer& page, const TLawGraphStyle& style, const TLawGraphScale& scale);
  void WriteStateBody(THTMLBuffer& page);
  void WriteActorContent(THTMLBuffer& page, TActorCall& call);
  void WriteActorParamRows(THTMLBuffer& page, TActorCall& call);
  void DeclareActorParams(TActorCall& call);
  int IntegerDigits() const;
  int Decimals() const;

  TLawCurve curve_ = ParseLawCurve(kLawDefaultCurve, -10, 20);
  int8_t model_ = 0;
  std::string unite_x_;
  std::string unite_y_;
  double step_x_ = 5;
  double step_y_ = 5;
  double min_limit_ = -10;
  double max_limit_ = 20;
  double w_min_ = -5;
  double w_max_ = 15;
  double w_hysteresis_ = 1;
  int8_t manual_ = 0;
  double manual_val_ = 0;
  bool show_min_level_ = false;
  bool show_max_level_ = false;
  std::string color_curve_ = "#FF0000";
  std::string color_value_ = "#666666";
  std::string color_grid_x_ = "#00FF00";
  std::string color_grid_y_ = "#FF0000";
  std::string color_level_ = "#666666";
  double y_ = 0;
  bool min_level_ = false;
  bool max_level_ = false;
  THysteresis thresholds_;
  bool curve_edited_ = false;
  char last_state_char_ = '=';
};

ORVO_NOD_CLASS(TNodRessLT);
