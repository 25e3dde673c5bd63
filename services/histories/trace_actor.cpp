// A trace block answering the calls of a synoptic view's web actor: it draws itself as a one-track trend
// graph (a line over the last quarter of an hour) with the actor's colour, offset, unit, scale and the
// legend and footer switches as parameters.
#include <string>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "services/graphs/graph_control.h"
#include "services/histories/trace_blocks.h"

namespace {

// The parameters: id, class, name (its raw text), default value text, row caption.
struct TTraceActParam {
  int32_t Id;
  const TNodClass* Class;
  uint32_t Name;
  const char* Default;
  int32_t Caption;
};
// The colour entry must stay first, because the parameter page takes its caption from index 0. The
// defaults are texts whatever the class, since SetAsText writes them.
constexpr TTraceActParam kTraceActParams[] = {
    {kTraceActColor, &ClassTNodPropString, 977030, "#000000", 14514},
    {kTraceActOffset, &ClassTNodPropLong, 977031, "0", 43652},
    {kTraceActUnit, &ClassTNodPropString, 977032, "", 12227},
    {kTraceActMaximum, &ClassTNodPropLong, 977033, "100", 14404},
    {kTraceActMinimum, &ClassTNodPropLong, 977034, "-100", 14435},
    {kTraceActHeader, &ClassTNodPropBoolean, 977035, "0", 19042},
    {kTraceActFooter, &ClassTNodPropBoolean, 977036, "0", 19118},
};

// Null stands for both a call without parameters and a missing child. The readers below turn it
// into an empty text, 0 or false, not into the table's default: a missing maximum reads as 0, not
// 100.
TNod* TraceActParam(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}

std::string TraceActText(const TActorCall& call, int32_t id) {
  TNod* n = TraceActParam(call, id);
  return n != nullptr ? GetAsText(*n) : std::string();
}

int32_t TraceActLong(const TActorCall& call, int32_t id) {
  TNod* n = TraceActParam(call, id);
  return n != nullptr ? GetAsLong(*n) : 0;
}

bool TraceActBool(const TActorCall& call, int32_t id) {
  TNod* n = TraceActParam(call, id);
  return n != nullptr && GetAsBoolean(*n);
}

}  // namespace

// The answer goes to a different place for each kind of call: drawings and parameter rows to the
// page buffer, the size mode to AnswerByte, new parameters to the nodes under Params. Target is
// set before the switch, so a kind not handled here still names this block.
void TNodFnctTrace::AnswerActorCall(TActorCall& call) {
  call.Target = this;
  THTMLBuffer* page = CurrentPageBuffer;
  // Null when the call comes from something other than a web actor; the graph then takes the
  // default size, and the script and size steps are skipped.
  auto* actor = dynamic_cast<TWebActor*>(call.Actor);
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh: {
      // Checked before the control is allocated, since without a page nothing would own it.
      if (page == nullptr) return;
      const int32_t width = actor != nullptr ? actor->ActorWidth() : kTraceActorSize;
      const int32_t height = actor != nullptr ? actor->ActorHeight() : kTraceActorSize;
      // The control belongs to the page, which frees it.
      auto* graph = new THTMLCtrlGrphHTML(
          this, &call, nullptr, width, height, NowLocal(), kGrphKindQuarterHour, "#FFFFFF", 10,
          TraceActBool(call, kTraceActHeader), TraceActBool(call, kTraceActFooter));
      TGrphTrack track;
      track.Kind = kGrphTrackLine;
      track.Offset = TraceActLong(call, kTraceActOffset);
      track.Path = GetPath();
      track.Title = CutText(Title(), kGrphTitleMax);
      track.Unit = CutText(TraceActText(call, kTraceActUnit), kGrphUnitMax);
      track.Color = ColorFromText(TraceActText(call, kTraceActColor), kGrphDefaultColor);
      track.Thickness = 1;
      track.Maximum = TraceActLong(call, kTraceActMaximum);
      track.Minimum = TraceActLong(call, kTraceActMinimum);
      graph->AddTrack(track);
      graph->Render();
      // The script comes after the rendered graph, and only for a refresh; a first content call
      // writes the graph alone.
      if (call.Kind == kActCallRefresh && actor != nullptr) actor->WriteFrameCopyScript(*page);
      return;
    }
    case kActCallSizeMode:
      call.AnswerByte = 2;  // fixed width and height
      return;
    case kActCallCreate:
      // The colour parameter stands for the whole set: once it exists, another create call changes
      // neither the values nor the actor's size.
      if (call.Params == nullptr || !ActCallParamMissing(call, kTraceActColor)) return;
      for (const TTraceActParam& a : kTraceActParams) {
        TNod* n = call.Params->DeclareProperty(a.Id, *a.Class, kNodDeclared, a.Name);
        if (n != nullptr) SetAsText(*n, a.Default);
      }
      if (actor != nullptr) actor->SetActorSize(kTraceActorSize, kTraceActorSize);
      return;
    case kActCallParamPage: {
      if (page == nullptr || call.Params == nullptr) return;
      THTMLBuffer& p = *page;
      // The colour row finds its node by Id below CurrentNode, so that is switched to the
      // parameters for this one call and then restored for the rest of the page.
      TNod* saved = p.CurrentNode;
      p.CurrentNode = call.Params;
      p.WriteChildColorRowById(kTraceActColor, kTraceActParams[0].Caption, true, true, 0, true);
      p.CurrentNode = saved;
      // The other rows follow the table's order; the colour already has its row, and a parameter
      // that does not exist gets none.
      for (const TTraceActParam& a : kTraceActParams)
        if (a.Id != kTraceActColor)
          if (TNod* n = TraceActParam(call, a.Id)) p.WriteNodeRow(GetText(a.Caption), n, false);
      return;
    }
    default:
      return;
  }
}
