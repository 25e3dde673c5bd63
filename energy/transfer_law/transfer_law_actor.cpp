// The transfer law on a synoptic page: the answer to the resource's value actor whose path is the law. The
// actor shows the graph (its own size, steps and colours, an empty colour taking the law's) or the table of
// coordinates (its frame and background colours), takes the posted points or coordinates while it may
// change the law, declares its parameters and writes their rows on its property window.
#include <algorithm>
#include <cmath>

#include "energy/transfer_law/transfer_law.h"
#include "energy/transfer_law/transfer_law_texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/properties.h"
#include "nodes/values.h"

namespace {

struct TLawActParam {
  int32_t Id;
  const TNodClass* Class;
  uint32_t Name;
  const char* Default;  // nullptr: the law's own value (colours 4..8, steps)
};

constexpr TLawActParam kLawActParams[] = {
    {kLawActBackColor, &ClassTNodPropString, kTextLawActKeyBackColor, "#FFFFFF"},
    {kLawActTransparent, &ClassTNodPropBoolean, kTextLawActKeyTransparent, "0"},
    {kLawActFrameColor, &ClassTNodPropString, kTextLawActKeyFrameColor, "#CCCCCC"},
    {kLawActColorCurve, &ClassTNodPropString, kTextLawActKeyColorCurve, nullptr},
    {kLawActColorValue, &ClassTNodPropString, kTextLawActKeyColorValue, nullptr},
    {kLawActColorGridX, &ClassTNodPropString, kTextLawActKeyColorGridX, nullptr},
    {kLawActColorGridY, &ClassTNodPropString, kTextLawActKeyColorGridY, nullptr},
    {kLawActColorLevel, &ClassTNodPropString, kTextLawActKeyColorLevel, nullptr},
    {kLawActGraphWidth, &ClassTNodPropShort, kTextLawActKeyGraphWidth, "600"},
    {kLawActGraphHeight, &ClassTNodPropShort, kTextLawActKeyGraphHeight, "200"},
    {kLawActStepX, &ClassTNodPropDouble, kTextLawActKeyStepX, nullptr},
    {kLawActStepY, &ClassTNodPropDouble, kTextLawActKeyStepY, nullptr},
    {kLawActReduced, &ClassTNodPropBoolean, kTextLawActKeyReduced, "0"},
};

constexpr int kLawActDefaultWidth = 600;
constexpr int kLawActDefaultHeight = 200;
// The table of coordinates is 800 pixels wide; its height is about that of the page's table.
constexpr int16_t kLawActTableWidth = 800;
constexpr int16_t kLawActTableHeight = 150;
// The graph's container adds 2 pixels on each side.
constexpr int kLawActGraphMargin = 4;

TNod* Param(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}

std::string ParamText(const TActorCall& call, int32_t id, std::string_view fallback) {
  TNod* n = Param(call, id);
  std::string text = n != nullptr ? GetAsText(*n) : std::string();
  return text.empty() ? std::string(fallback) : text;
}

bool ParamBool(const TActorCall& call, int32_t id) {
  TNod* n = Param(call, id);
  return n != nullptr && GetAsBoolean(*n);
}

// A graph size below 1 becomes the default and is stored in the actor.
int ParamSize(const TActorCall& call, int32_t id, int fallback) {
  TNod* n = Param(call, id);
  if (n == nullptr) return fallback;
  const int v = GetAsShort(*n);
  if (v >= 1) return v;
  SetAsShort(*n, static_cast<int16_t>(fallback));
  return fallback;
}

// The actor's step bounded for the drawing; a corrected step is stored in the actor.
double ParamStep(const TActorCall& call, int32_t id, double own, double span, int pixels) {
  TNod* n = Param(call, id);
  const double step = n != nullptr ? GetAsDouble(*n) : own;
  const double bounded = TNodRessLT::ActorStep(step, span, pixels);
  if (n != nullptr && bounded != step) SetAsDouble(*n, bounded);
  return bounded;
}

}  // namespace

double TNodRessLT::ActorStep(double step, double span, int pixels) {
  if (!std::isfinite(step)) step = 0;
  const double lowest = pixels > 0 ? 6.0 / pixels * span : 0;
  if (lowest > 0 && step < lowest) step = lowest;
  if (span > 0 && step > span) step = span;
  return step;
}

void TNodRessLT::AnswerActorCall(TActorCall& call) {
  if (call.TargetIsResource == 0 || call.Target != this) {
    TNodRess::AnswerActorCall(call);
    return;
  }
  THTMLBuffer* page = CurrentPageBuffer;
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh:
      if (page == nullptr || !IsVisibleToSession(*page)) return;
      if (!IsPageEditable(*page)) call.Modify = 0;
      // The graph's points are handled by the browser's graph script, which a copy from the refresh frame
      // would drop: the graph is drawn with the page, and only a table that cannot be edited is refreshed.
      if (call.Kind == kActCallRefresh && (!ParamBool(call, kLawActReduced) || call.Modify != 0)) return;
      WriteActorContent(*page, call);
      if (call.Kind == kActCallRefresh)
        if (auto* actor = dynamic_cast<TWebActor*>(call.Actor)) actor->WriteFrameCopyScript(*page);
      return;
    case kActCallSetParam:
      // The actor's caller lets this through only for users who reach the law's write level.
      if (call.Modify == 0) return;
      if (ParamBool(call, kLawActReduced))
        ApplyCoordinateField(call.Code, call.Value);
      else
        ApplyGraphPoint(call.Code, call.Value);
      return;
    case kActCallSizeMode:
      call.AnswerByte = 2;  // fixed width and height
      return;
    case kActCallCreate:
      DeclareActorParams(call);
      return;
    case kActCallParamPage:
      if (page != nullptr) WriteActorParamRows(*page, call);
      return;
    case kActCallAfterPage:
      // The actor takes the size of what it shows.
      if (auto* actor = dynamic_cast<TWebActor*>(call.Actor)) {
        if (ParamBool(call, kLawActReduced)) {
          actor->SetActorSize(kLawActTableWidth, kLawActTableHeight);
        } else {
          actor->SetActorSize(static_cast<int16_t>(ParamSize(call, kLawActGraphWidth, kLawActDefaultWidth) +
                                                   kLawActGraphMargin),
                              static_cast<int16_t>(ParamSize(call, kLawActGraphHeight, kLawActDefaultHeight) +
                                                   kLawActGraphMargin));
        }
      }
      return;
    default:
      return;
  }
}

void TNodRessLT::DeclareActorParams(TActorCall& call) {
  if (call.Params == nullptr) return;
  const std::string own[] = {color_curve_, color_value_, color_grid_x_, color_grid_y_, color_level_};
  bool created = false;
  for (const TLawActParam& a : kLawActParams) {
    if (!ActCallParamMissing(call, a.Id)) continue;
    TNod* n = call.Params->DeclareProperty(a.Id, *a.Class, kNodDeclared, a.Name);
    if (n == nullptr) continue;
    created = true;
    if (a.Default != nullptr) {
      SetAsText(*n, a.Default);
    } else if (a.Id == kLawActStepX || a.Id == kLawActStepY) {
      SetAsDouble(*n, a.Id == kLawActStepX ? step_x_ : step_y_);
    } else {
      SetAsText(*n, own[a.Id - kLawActColorCurve]);
    }
  }
  if (created)
    if (auto* actor = dynamic_cast<TWebActor*>(call.Actor))
      actor->SetActorSize(kLawActDefaultWidth + kLawActGraphMargin,
                          kLawActDefaultHeight + kLawActGraphMargin);
}

void TNodRessLT::WriteActorContent(THTMLBuffer& page, TActorCall& call) {
  const bool editable = call.Modify != 0;
  if (ParamBool(call, kLawActReduced)) {
    WriteCoordinateTable(page, editable, ParamText(call, kLawActFrameColor, "#CCCCCC"),
                         ParamText(call, kLawActBackColor, "#FFFFFF"), ParamBool(call, kLawActTransparent),
                         &call);
    return;
  }
  TLawGraphStyle s;
  s.Width = ParamSize(call, kLawActGraphWidth, kLawActDefaultWidth);
  s.Height = ParamSize(call, kLawActGraphHeight, kLawActDefaultHeight);
  s.StepX = ParamStep(call, kLawActStepX, step_x_, curve_[kLawPoints - 1].X - curve_[0].X, s.Width);
  double y_low = 0;
  double y_high = 0;
  bool any = false;
  for (const TLawPoint& p : curve_) {
    if (!p.Defined) continue;
    y_low = any ? std::min(y_low, p.Y) : p.Y;
    y_high = any ? std::max(y_high, p.Y) : p.Y;
    any = true;
  }
  s.StepY = ParamStep(call, kLawActStepY, step_y_, y_high - y_low, s.Height);
  s.Background = ParamText(call, kLawActBackColor, "#FFFFFF");
  s.Transparent = ParamBool(call, kLawActTransparent);
  s.Curve = ParamText(call, kLawActColorCurve, color_curve_);
  s.Value = ParamText(call, kLawActColorValue, color_value_);
  s.GridX = ParamText(call, kLawActColorGridX, color_grid_x_);
  s.GridY = ParamText(call, kLawActColorGridY, color_grid_y_);
  s.Level = ParamText(call, kLawActColorLevel, color_level_);
  s.Call = &call;
  WriteGraph(page, editable, s);
}

void TNodRessLT::WriteActorParamRows(THTMLBuffer& page, TActorCall& call) {
  if (call.Params == nullptr) return;
  TNod* saved = page.CurrentNode;
  if (call.Actor != nullptr) {
    page.CurrentNode = call.Actor;
    page.WriteChildRowById(static_cast<int32_t>(kTextLawActModify), kLawActModify);
  }
  page.CurrentNode = call.Params;
  const bool reduced = ParamBool(call, kLawActReduced);
  if (TNod* n = Param(call, kLawActReduced)) {
    page.BeginLabelRow(GetText(kTextLawActView));
    page.WriteNodeChoiceSelect(std::string(reduced ? "" : "#") + "0=" + GetText(kTextLawGraphTitle) + "|" +
                                   (reduced ? "#" : "") + "1=" + GetText(kTextLawActCoordinates),
                               0, n);
    page.EndLabelRow();
  }
  const auto colour_row = [&](int32_t id, uint32_t label) {
    page.WriteChildColorRowById(id, static_cast<int32_t>(label), true, true, 0, true);
  };
  if (reduced) {
    colour_row(kLawActBackColor, kTextLawActBackColor);
    page.WriteChildRowById(static_cast<int32_t>(kTextLawActTransparent), kLawActTransparent);
    colour_row(kLawActFrameColor, kTextLawActFrameColor);
  } else {
    page.WriteChildRowById(static_cast<int32_t>(kTextLawActGraphWidth), kLawActGraphWidth);
    page.WriteChildRowById(static_cast<int32_t>(kTextLawActHeight), kLawActGraphHeight);
    page.WriteChildRowById(static_cast<int32_t>(kTextLawStepX), kLawActStepX);
    page.WriteChildRowById(static_cast<int32_t>(kTextLawStepY), kLawActStepY);
    colour_row(kLawActColorCurve, kTextLawCurveColor);
    colour_row(kLawActColorValue, kTextLawValueColor);
    colour_row(kLawActColorGridX, kTextLawGridXColor);
    colour_row(kLawActColorGridY, kTextLawGridYColor);
    colour_row(kLawActBackColor, kTextLawActBackColor);
    page.WriteChildRowById(static_cast<int32_t>(kTextLawActTransparent), kLawActTransparent);
  }
  page.CurrentNode = saved;
}
