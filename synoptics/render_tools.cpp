/*
 * Draws the controls with which actors show and change a node's value, and answers the other actor
 * calls for them. At start-up the hook object at the end installs RenderActorTarget and
 * RenderDateInput. RenderActorTarget picks a renderer by display kind, and that renderer switches
 * on the call kind to write markup, change the target, create parameters or write property rows.
 * Markup goes to the current page buffer, while other answers go into the call record or the
 * actor's options. OpenCallLabelTable and CloseCallLabelTable must be used as a pair around a
 * control.
 */
#include "synoptics/render_tools.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/page_hooks.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "synoptics/actor_texts.h"
#include "synoptics/node_actor.h"
#include "web/styles/web_styles.h"

namespace {

// Parameter ids of the kinds.
enum : int32_t {
  // The numbers overlap between kinds: id 1 is the picture of a push button, the direction of a
  // gauge and the border of a value control. An id means something only together with the display
  // kind.
  kParIcon = 1,  // push button; icon: IconTrue
  kParIconFalse = 2,
  kParHorizontal = 1,  // gauges
  kParOpen = 2,
  kParMaximum = 3,
  kParThresholdMax = 4,
  kParThresholdMin = 5,
  kParMinimum = 6,
  kParBorder = 1,  // value controls
  kParLibWith = 2,
  kParEditWith = 3,
  kParInputType = 4,
  kParIconShow = 5,
  kParInfoIcon = 6,
};

// Page code of the synoptic page that takes a check box's or an icon's click.
constexpr int32_t kViewClickPage = 5;
// Page code of a resource's Info child page.
constexpr int32_t kInfoPage = 10;
// Script features of the entry kinds.
constexpr uint32_t kNeedCalendar = 8, kNeedDuration = 1024, kNeedColour = 4096;
// The duration helper's caption and title, and the unit letters of day, hour, minute and second.
constexpr int32_t kTextDurationHelp = 40989;
constexpr int32_t kTextDurationTitle = 41141;
constexpr int32_t kTextDurationUnits[] = {1535, 1526, 1517, 1510};
// The colour picker's caption and its close picture.
constexpr int32_t kTextChooseColor = 41669;
constexpr int32_t kPicPickerClose = 43290;
// Palette entries of recommended and other kinds.
constexpr int kPaletteRecommended = 1, kPaletteOther = 15;

// The array order is the order of the chooser's options. A kind that is not listed here is never
// offered, even when the allowed mask contains it.
constexpr uint8_t kChooserOrder[] = {13, 5, 11, 0, 6, 1, 7, 9, 8, 2, 10, 3, 4, 12};

// Packs kind numbers into a mask, one bit each: {0, 1, 5} gives 1 + 2 + 32 = 35. Kinds must stay
// below 32 to fit.
constexpr uint32_t Bits(std::initializer_list<int> kinds) {
  uint32_t set = 0;
  for (int k : kinds) set |= 1u << k;
  return set;
}

THTMLBuffer* Page() {
  return CurrentPageBuffer;
}

// Null when the call comes from an actor that is not node-bound, so callers test the result before
// they use it.
TNodWebActNOD* ActorOf(const TActorCall& call) {
  return dynamic_cast<TNodWebActNOD*>(call.Actor);
}

uint8_t LibAlignOf(const TActorCall& call) {
  const TNodWebActNOD* actor = ActorOf(call);
  return actor != nullptr ? actor->LibAlign : 0;
}

// A range test, so it depends on the left, right, top and bottom constants being adjacent, with
// left lowest and bottom highest.
bool Framed(uint8_t lib_align) {
  return lib_align >= kLibAlignLeft && lib_align <= kLibAlignBottom;
}

// A parameter may be absent, because each kind creates only its own. The typed readers below then
// fall back to an empty text, 0 or false instead of failing.
TNod* Par(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}
std::string ParText(const TActorCall& call, int32_t id) {
  TNod* n = Par(call, id);
  return n != nullptr ? GetAsText(*n) : std::string();
}
double ParDouble(const TActorCall& call, int32_t id) {
  TNod* n = Par(call, id);
  return n != nullptr ? GetAsDouble(*n) : 0.0;
}
int32_t ParLong(const TActorCall& call, int32_t id) {
  TNod* n = Par(call, id);
  return n != nullptr ? GetAsLong(*n) : 0;
}
bool ParBool(const TActorCall& call, int32_t id) {
  TNod* n = Par(call, id);
  return n != nullptr && GetAsBoolean(*n);
}

// One blank becomes one tab, so the length of the text does not change.
std::string BlanksToTabs(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '\t');
  return text;
}

// The flag and the class must both agree. CallTarget clears the flag on each call, so a resource
// is treated as a plain node unless the flag is set again before the renderer runs.
TNodRess* ResourceOf(const TActorCall& call) {
  return call.TargetIsResource != 0 ? dynamic_cast<TNodRess*>(call.Target) : nullptr;
}

// A resource shows its status text, another node its own value. The blank replacement applies only
// to the kinds numbered from text to label text, and only when the actor has ReturnAutoLine on.
std::string TargetValueText(const TActorCall& call, uint8_t kind) {
  std::string text;
  if (TNodRess* r = ResourceOf(call)) {
    text = r->GetStatusText();
  } else if (call.Target != nullptr) {
    text = GetAsText(*call.Target);
  }
  const TNodWebActNOD* actor = ActorOf(call);
  if (kind >= kActKindText && kind <= kActKindLabelText && actor != nullptr && actor->ReturnAutoLine)
    text = BlanksToTabs(std::move(text));
  return text;
}

bool TargetBool(const TActorCall& call) {
  if (TNodRess* r = ResourceOf(call)) return StrToBool(r->GetStatusText());
  return call.Target != nullptr && GetAsBoolean(*call.Target);
}

// The single gate for text written by the value controls: the call must allow changes and the
// target must not be a resource. Otherwise the posted text is dropped silently.
void SetTargetText(const TActorCall& call, std::string_view text) {
  if (call.Modify != 0 && call.TargetIsResource == 0 && call.Target != nullptr) SetAsText(*call.Target, text);
}

void WriteFrameCopy(const TActorCall& call) {
  TNodWebActNOD* actor = ActorOf(call);
  // Content and refresh calls share one drawing path, so renderers call this after both. It acts
  // on a refresh only, and must come after the control's closing markup.
  if (call.Kind == kActCallRefresh && actor != nullptr && Page() != nullptr)
    actor->WriteFrameCopyScript(*Page());
}

std::string ViewClickUrl(const TActorCall& call) {
  return call.View != nullptr ? NodePageUrl(call.View, kViewClickPage) : std::string();
}

// The Modify row of the actor (with the actor as the current node) when the target's value is saved.
void WriteModifyRow(const TActorCall& call) {
  THTMLBuffer* p = Page();
  if (p == nullptr || call.Actor == nullptr || call.Target == nullptr) return;
  if ((call.Target->Flags() & kNodValuePersistent) == 0) return;
  // The row is looked up by id under the current node. During a parameter page that node is Param,
  // while Modify belongs to the actor, hence the swap and the restore.
  TNod* saved = p->CurrentNode;
  p->CurrentNode = call.Actor;
  p->WriteChildRow(GetText(kTextActModify), kActNodModify);
  p->CurrentNode = saved;
}

void WriteParRow(const TActorCall& call, int32_t id, int32_t label) {
  THTMLBuffer* p = Page();
  // A missing parameter simply has no row, so one list of rows can serve kinds and moments where
  // some parameters do not exist.
  if (TNod* n = Par(call, id)) p->WriteNodeRow(GetText(label), n, false);
}

void WriteParExplorerRow(const TActorCall& call, int32_t id, int32_t label) {
  THTMLBuffer* p = Page();
  if (p == nullptr || call.Params == nullptr) return;
  // This row is found by id under the current node, so Param is made current for the write and the
  // former node is put back.
  TNod* saved = p->CurrentNode;
  p->CurrentNode = call.Params;
  WriteChildExplorerRow(*p, label, id, 40);
  p->CurrentNode = saved;
}

// The background colour answer of the kinds that draw the label around the control.
void AnswerLabelColour(TActorCall& call, bool cell) {
  // An unframed control leaves Colour at the caller's preset. Value controls pass cell as true and
  // answer the style's BackColor; the other kinds answer its FrameColor.
  if (Framed(LibAlignOf(call))) call.Colour = cell ? call.Style.BackColor : call.Style.FrameColor;
}

// Clearing comes last, so a bit named in both masks ends up off. With options 1, set 2 and clear 1
// the result is (1 | 2) & ~1 = 2.
void SetOptions(const TActorCall& call, uint16_t set, uint16_t clear) {
  if (TNodWebActNOD* actor = ActorOf(call))
    actor->Options = static_cast<uint16_t>((actor->Options | set) & ~clear);
}

// ---- check-box pair, shared by the check-box kind and the digital entries

void WriteCheckBoxPair(const TActorCall& call, bool value, bool submit) {
  THTMLBuffer* p = Page();
  TNodWebActNOD* actor = ActorOf(call);
  if (p == nullptr || actor == nullptr) return;
  // Both conditions are needed: Interactive says that this drawing mode takes input, Modify that
  // the user and the target allow a change.
  const bool editable = call.Interactive != 0 && call.Modify != 0;
  EmitInputOpen(3);
  if (value) p->Write(" checked");
  // A browser posts nothing for an unchecked box. The click therefore sets a hidden twin to the
  // opposite state, so that one of the two is checked and its role tells true from false.
  if (editable) {
    p->Write(actor->ElementIdAttribute(kActRoleMain) + " value=\"1\" onclick=\"" +
             actor->ElementId(kActRoleSecond) + ".checked=!" + actor->ElementId(kActRoleMain) + ".checked;");
    if (submit) {
      p->Write("document.WFORM.action='");
      // The address sits in a script string inside an HTML attribute. Quotes are escaped for the
      // script first and then for the attribute, because the browser undoes them in the reverse
      // order.
      EscapeOnto(*p, Escape(ViewClickUrl(call), kEscapeScriptQuotes), kEscapeHtmlAttribute);
      p->Write("?ITEM='+this.id; document.WFORM.submit();");
    }
    p->Write("\"");
  } else {
    p->Write(" disabled");
  }
  const std::string style = CurrentInputStyle(3);
  if (!style.empty()) p->Write(" style=\"" + style + "\"");
  p->Write(">");
  // A disabled box is not posted, so it needs no twin.
  if (!editable) return;
  // The twin starts as the opposite of the value and stays invisible. It carries the second role,
  // which the set-parameter answers read as false.
  EmitInputOpen(3);
  p->Write(actor->ElementIdAttribute(kActRoleSecond));
  if (!value) p->Write(" checked");
  p->Write(" value=\"0\" style=\"" + style + "display:none;\">");
}

// ---- the kinds

void RenderPushButton(TActorCall& call) {
  THTMLBuffer* p = Page();
  TNodWebActNOD* actor = ActorOf(call);
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh: {
      if (p == nullptr || actor == nullptr) return;
      // With a framed label the text stands in the table beside the button, so the button gets no
      // caption. Otherwise the label becomes the caption itself.
      const bool framed = Framed(actor->LibAlign);
      if (framed) OpenCallLabelTable(call, 0, "");
      const std::string caption = framed ? std::string() : ActorLabelText(call, "");
      actor->WriteButton(call.Code, call.Interactive != 0 && call.Modify != 0, call.Style,
                         ParText(call, kParIcon), caption);
      if (framed) CloseCallLabelTable(call, "");
      WriteFrameCopy(call);
      return;
    }
    case kActCallGetParam:
      if (call.Modify != 0 && call.Target != nullptr) {
        // A press is a pulse: the target goes to true and straight back to false, so it rests at
        // false and what matters is the change.
        SetAsBoolean(*call.Target, true);
        SetAsBoolean(*call.Target, false);
      }
      return;
    case kActCallBackground:
      AnswerLabelColour(call, false);
      return;
    case kActCallSizeMode:
      call.AnswerByte = 1;
      return;
    case kActCallCreate:
      // No test for a missing parameter is needed here: ActCallParamCreate keeps the text of a
      // child that already has this id and name.
      ActCallParamCreate(call, kParIcon, ClassTNodPropString, "", "Icon");
      // Other kinds switch these options on, the icon for the size and the value controls for the
      // label position. They are cleared here so that a change of kind gives both settings back.
      SetOptions(call, 0, kActNoSize | kActNoLibAlign);
      return;
    case kActCallParamPage:
      WriteModifyRow(call);
      WriteParExplorerRow(call, kParIcon, kTextActIconUrl);
      return;
    default:
      return;
  }
}

void RenderCheckBox(TActorCall& call) {
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh: {
      const bool value = TargetBool(call);
      // The value text is passed to the opening and the closing call, because the label may stand
      // on either side and its template can contain the value.
      OpenCallLabelTable(call, 0, BoolToStr(value));
      WriteCheckBoxPair(call, value, true);
      CloseCallLabelTable(call, BoolToStr(value));
      WriteFrameCopy(call);
      return;
    }
    case kActCallSetParam:
      // The posted role carries the value: the visible box means true, its hidden twin false.
      if (call.Modify != 0 && call.Target != nullptr) SetAsBoolean(*call.Target, call.Code == kActRoleMain);
      return;
    case kActCallBackground:
      AnswerLabelColour(call, false);
      return;
    case kActCallSizeMode:
      call.AnswerByte = 1;
      return;
    case kActCallCreate:
      SetOptions(call, 0, kActNoLibAlign);
      return;
    case kActCallParamPage:
      WriteModifyRow(call);
      return;
    default:
      return;
  }
}

void WriteIconImage(const TActorCall& call, TNodWebActNOD& actor, bool value, bool clickable) {
  THTMLBuffer& p = *Page();
  // Each state has its own picture. When the one for the present state is not set, nothing is
  // drawn, and with it goes the click area.
  const std::string icon = ParText(call, value ? kParIcon : kParIconFalse);
  if (icon.empty()) return;
  p.Write("<img" + actor.ElementIdAttribute(kActRoleMain) + " src=\"");
  EscapeOnto(p, MakePageUrl(icon), kEscapeHtmlAttribute);
  p.Write("\" style=\"" + BuildTextStyle(call.Style, false) + "border:none;\"");
  if (clickable) {
    p.Write(" onclick=\"document.WFORM.action='");
    EscapeOnto(p, Escape(ViewClickUrl(call), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    // The click posts the opposite of the value shown when the page was drawn, in a hidden input
    // named after the picture's id. A picture drawn as true therefore posts the text for false.
    p.Write(
        "?ITEM=' + this.id;var input=this.querySelector('input')||this.parentNode.appendChild("
        "document.createElement('input')); input.setAttribute('type','hidden'); "
        "input.setAttribute('name',this.id); input.setAttribute('value','" +
        BoolToStr(!value) + "');document.WFORM.submit();\"");
  }
  p.Write(">");
}

void RenderIcon(TActorCall& call) {
  THTMLBuffer* p = Page();
  TNodWebActNOD* actor = ActorOf(call);
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh: {
      if (p == nullptr || actor == nullptr) return;
      const bool value = TargetBool(call);
      OpenCallLabelTable(call, 0, BoolToStr(value));
      const bool editable = call.Interactive != 0 && call.Modify != 0;
      const bool view = call.Mode == kActModeView;
      if (editable && view) actor->WriteItemLink(kActRoleMain);
      // Only a control the user may change takes clicks.
      WriteIconImage(call, *actor, value, editable && view);
      if (editable) p->EndLink();
      CloseCallLabelTable(call, BoolToStr(value));
      WriteFrameCopy(call);
      return;
    }
    case kActCallGetParam:
      // The new value is worked out from the target's state at the time of the call, not from what
      // the page showed.
      if (call.Modify != 0 && call.Target != nullptr) SetAsBoolean(*call.Target, !GetAsBoolean(*call.Target));
      return;
    case kActCallBackground:
      AnswerLabelColour(call, false);
      return;
    case kActCallSizeMode:
      call.AnswerByte = 1;
      return;
    case kActCallCreate:
      // The two pictures are made as a set, and the first one stands for both in the test.
      if (ActCallParamMissing(call, kParIcon)) {
        ActCallParamCreate(call, kParIcon, ClassTNodPropString, "", "IconTrue");
        ActCallParamCreate(call, kParIconFalse, ClassTNodPropString, "", "IconFalse");
      }
      // The icon has no size setting but keeps the label position, which another kind may have
      // switched off.
      SetOptions(call, kActNoSize, kActNoLibAlign);
      return;
    case kActCallParamPage:
      WriteModifyRow(call);
      WriteParExplorerRow(call, kParIcon, kTextActIconTrue);
      WriteParExplorerRow(call, kParIconFalse, kTextActIconFalse);
      return;
    default:
      return;
  }
}

// Places x on the scale from min to max as a whole percentage, limited to 0 to 100. With min 0 and
// max 200, 30 gives 15 and 250 gives 100. An empty or reversed scale gives 50, which also avoids a
// division by zero.
int32_t Percent(double x, double min, double max) {
  if (min >= max) return 50;
  return std::clamp(FloatToInt((x - min) * 100.0 / (max - min)), 0, 100);
}

void RenderGaugeContent(TActorCall& call, bool tank) {
  TNodWebActNOD* actor = ActorOf(call);
  if (Page() == nullptr || actor == nullptr) return;
  const double value = ResourceOf(call) != nullptr ? StrToFloat(ResourceOf(call)->GetStatusText())
                       : call.Target != nullptr    ? GetAsDouble(*call.Target)
                                                   : 0.0;
  const std::string value_text = FloatToStr(value);
  const double max = ParDouble(call, kParMaximum), th_max = ParDouble(call, kParThresholdMax);
  const double th_min = ParDouble(call, kParThresholdMin), min = ParDouble(call, kParMinimum);
  // The text colour becomes the fill and the frame colour the border of the gauge. Both are taken
  // out of the style before the label table opens, since that table is written with the same
  // style.
  const int32_t text_colour = call.Style.TextColor, element_colour = call.Style.FrameColor;
  call.Style.TextColor = -1;
  call.Style.FrameColor = -1;
  OpenCallLabelTable(call, 0, value_text);
  TGaugeTable g;
  g.Width = actor->Width;
  g.Height = actor->Height;
  g.Horizontal = ParBool(call, kParHorizontal);
  // Compares the raw value, not the percentage, and the limits themselves are in range: with the
  // default upper threshold of 90, 90 keeps the fill colour and 90.5 takes the alarm colour.
  g.OutOfRange = value < th_min || value > th_max;
  g.AlarmColour = call.Style.ShadowColor;
  g.EmptyColour = call.Style.BackColor;
  g.FillColour = text_colour;
  g.Tank = tank;
  g.BorderColour = element_colour;
  // Despite its name this parameter holds the border width in pixels, and the property window
  // labels it as the border.
  g.Border = ParLong(call, kParOpen);
  g.ValuePct = Percent(value, min, max);
  g.MinPct = Percent(th_min, min, max);
  g.MaxPct = Percent(th_max, min, max);
  WriteGaugeTable(g);
  CloseCallLabelTable(call, value_text);
  WriteFrameCopy(call);
}

void RenderGauge(TActorCall& call, bool tank) {
  THTMLBuffer* p = Page();
  TNodWebActNOD* actor = ActorOf(call);
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh:
      RenderGaugeContent(call, tank);
      return;
    case kActCallBackground:
      // Answers no colour whether the label is framed or not, unlike the kinds that go through
      // AnswerLabelColour.
      call.Colour = -1;
      return;
    case kActCallSizeMode:
      call.AnswerByte = 1;
      return;
    case kActCallCreate:
      // Maximum stands for the whole set. When it exists nothing is created, so the limits the
      // user has entered survive later create calls.
      if (!ActCallParamMissing(call, kParMaximum)) return;
      SetOptions(call, kActNoLibAlignRow, 0);
      ActCallParamCreate(call, kParHorizontal, ClassTNodPropBoolean, "0", "Horizontal");
      ActCallParamCreate(call, kParOpen, ClassTNodPropSmall, "0", "Open");
      ActCallParamCreate(call, kParMaximum, ClassTNodPropDouble, "100", "Maximum");
      ActCallParamCreate(call, kParThresholdMax, ClassTNodPropDouble, "90", "ThresholdMax");
      ActCallParamCreate(call, kParThresholdMin, ClassTNodPropDouble, "10", "ThresholdMin");
      ActCallParamCreate(call, kParMinimum, ClassTNodPropDouble, "0", "Minimum");
      return;
    case kActCallParamPage: {
      if (p == nullptr || actor == nullptr) return;
      // The create call returns early when the parameters exist and then does not set this option,
      // so it is set again before the rows are written.
      SetOptions(call, kActNoLibAlignRow, 0);
      const int32_t labels[] = {kTextActHorizontal,   kTextActBorder,       kTextActMaximum,
                                kTextActThresholdMax, kTextActThresholdMin, kTextActMinimum};
      // The labels follow the parameter ids: labels[0] belongs to id 1, Horizontal, and labels[5]
      // to id 6, Minimum. A new parameter must keep the two in step.
      for (int32_t i = 0; i < 6; ++i) WriteParRow(call, i + 1, labels[i]);
      WriteLabelPositionRow(kTextActLibAlignValue, actor->ChildById(kActLibAlign), false);
      if (actor->LibAlign != 0) p->WriteLabelNoteRow(GetText(kTextActValueLabel), "^1");
      return;
    }
    default:
      return;
  }
}

// The information button of a value control: it opens the page of the resource's Info child.
void WriteInfoButton(const TActorCall& call, bool padded) {
  THTMLBuffer& p = *Page();
  TNodWebActNOD* actor = ActorOf(call);
  TNod* target = call.Target;
  TNodRess* resource = dynamic_cast<TNodRess*>(target);
  // The target need not be a resource itself. The search climbs through its parents to the nearest
  // resource and ends without a button when it reaches the top.
  for (TNod* n = target != nullptr ? target->Parent() : nullptr; resource == nullptr && n != nullptr;
       n = n->Parent())
    resource = dynamic_cast<TNodRess*>(n);
  if (resource == nullptr || actor == nullptr) return;
  std::string picture = ParText(call, kParInfoIcon);
  if (picture.empty()) picture = "/ZIL" + IntToZeroFilled(kPicActInfo, 4);
  p.Write(padded ? "<td width=1 class=\"nobr\" style=\"padding: 1px 0;\">" : "<td width=1 class=\"nobr\">");
  TNod* info = resource->ChildById(kRessInfo);
  const std::string script = BuildOpenSubWindowScript(
      NodePageUrl(info != nullptr ? info : resource, kInfoPage), "WMain", 0, 0, false, false);
  p.WriteImageButton(script, 0, MakePageUrl(picture), actor->Hint, call.Mode == kActModeView, false,
                     "vertical-align: middle;");
  p.Write("</td>");
}

void WriteEntryField(const TActorCall& call, uint8_t kind) {
  THTMLBuffer& p = *Page();
  TNodWebActNOD& actor = *ActorOf(call);
  // Limits a stored number to the five known entry types, so that an odd value still gives a
  // usable field.
  const int32_t input_type = std::clamp(ParLong(call, kParInputType), 0, 4);
  if (input_type == kActInputDate) p.RequireScripts(kNeedCalendar);
  if (input_type == kActInputDuration) p.RequireScripts(kNeedDuration);
  if (input_type == kActInputColour) p.RequireScripts(kNeedColour);
  const int32_t width = ParLong(call, kParEditWith);
  // A width below 1 means no field at all, and no helper picture either.
  if (width < 1) return;
  const std::string value = TargetValueText(call, kind);
  p.Write("<input" + actor.ElementIdAttribute(kActRoleMain) +
          (input_type == kActInputPassword ? " type=\"password\" size=\"" : " type=\"text\" size=\"") +
          IntToStr(width) + "\" ");
  // The stored password is not written into the page, so the field appears empty even when a value
  // exists.
  if (input_type != kActInputPassword) {
    p.Write(" value=\"");
    EscapeOnto(p, value, kEscapeHtmlAttribute);
    p.Write("\"");
  }
  if (call.Interactive == 0 || call.Modify == 0) p.Write(" disabled");
  TTextStyle style = call.Style;
  // Works on a copy, so that only the input is filled with the shadow colour and the caller's
  // style keeps its own background.
  style.BackColor = style.ShadowColor;
  if (input_type == kActInputDate)
    p.Write(" onfocus=\"WCalendar(this," + IntToStr(kPicActCalendar) +
            ");\" onchange=\"WCalendarDoClose(); \"");
  std::string css = BuildTextStyle(style, false);
  if (input_type == kActInputColour) {
    // The field is painted in the colour its text names, with -1 as the result for text that is no
    // colour. A dark colour gets a different text colour to stay readable.
    const int32_t colour = ColorFromText(value, -1);
    css += ColorStyle(colour, true) + (IsDarkColor(colour) ? "color:" + PaletteColor(22) + ";" : "");
  }
  if (!css.empty()) p.Write(" style=\"" + css + "\"");
  p.Write(">");
  const std::string id = actor.ElementId(kActRoleMain);
  if (input_type == kActInputDuration) {
    p.BeginLibImage(kPicHelper);
    p.Write(" alt=\"");
    p.WriteEscaped(GetText(kTextDurationHelp));
    p.Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WFctTimeToSec(event, this," + id +
            ",'");
    EscapeOnto(p, Escape(MakePageUrl(LibFileUrlOfKind(kPicActCalendar, 2)), kEscapeScriptQuotes),
               kEscapeHtmlAttribute);
    p.Write("','");
    EscapeOnto(p, Escape(GetText(kTextDurationTitle), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    // Each pass closes the previous quoted argument and opens the next, which adds the four unit
    // letters in array order. The write after the loop closes the last one.
    for (int32_t unit : kTextDurationUnits) {
      p.Write("','");
      EscapeOnto(p, Escape(GetText(unit), kEscapeScriptQuotes), kEscapeHtmlAttribute);
    }
    p.Write("');\">");
  } else if (input_type == kActInputColour) {
    const std::string caption = GetText(kTextChooseColor);
    p.BeginLibImage(kPicHelper);
    p.Write(" alt=\"");
    p.WriteEscaped(caption);
    p.Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WColorPicker(this," + id + ",'");
    EscapeOnto(p, Escape(caption, kEscapeScriptQuotes), kEscapeHtmlAttribute);
    p.Write("','");
    EscapeOnto(p, Escape(MakePageUrl(LibFileUrlOfKind(kPicPickerClose, 2)), kEscapeScriptQuotes),
               kEscapeHtmlAttribute);
    p.Write("','middle');\">");
  }
}

// The page and the actor are used here without a test, so the caller must have checked both, as
// RenderValueContent does.
void WriteValueControlCell(const TActorCall& call, uint8_t kind) {
  THTMLBuffer& p = *Page();
  TNodWebActNOD& actor = *ActorOf(call);
  switch (kind) {
    case kActKindTextEntry:
    case kActKindLabelTextEntry:
      WriteEntryField(call, kind);
      return;
    case kActKindDigitalEntry:
    case kActKindLabelDigitalEntry:
      // No immediate submit, unlike the check-box kind: the state is posted together with the rest
      // of the form.
      WriteCheckBoxPair(call, TargetBool(call), false);
      return;
    case kActKindText:
    case kActKindLabelText:
      p.Write("<span class=\"nobr\">");
      p.WriteEscaped(TargetValueText(call, kind));
      p.Write("</span>");
      return;
    case kActKindLabelHyperText: {
      // The actor's Identity is the template and the target's value its first argument, so the
      // whole text, not just the value, comes from the actor's setting.
      TTemplateArgs args;
      ClearTemplateArgs(args);
      args[0] = TargetValueText(call, kind);
      std::string text = ExpandTemplate(actor.Identity, args);
      if (actor.ReturnAutoLine) text = BlanksToTabs(std::move(text));
      p.WriteEscaped(text);
      return;
    }
    default:
      return;
  }
}

void RenderValueContent(TActorCall& call, uint8_t kind) {
  THTMLBuffer* page = Page();
  TNodWebActNOD* actor = ActorOf(call);
  if (page == nullptr || actor == nullptr) return;
  THTMLBuffer& p = *page;
  // The border is limited to 100 pixels, and 0 leaves out the border styles. A negative frame
  // colour means none was set, and a light grey is used instead.
  const int32_t border = std::clamp(ParLong(call, kParBorder), 0, 100);
  std::string table_style = WidthStyle(actor->Width) + HeightStyle(actor->Height);
  if (border > 0) {
    table_style += "border-width:" + IntToStr(border) + "px;border-style:solid;";
    table_style += call.Style.FrameColor < 0
                       ? std::string("border-color:#EEE;")
                       : "border-color:#" + IntToHex(static_cast<uint32_t>(call.Style.FrameColor), 6) + ";";
  }
  p.Write("<table cellspacing=0 cellpadding=0  style=\"" + BuildTextStyle(call.Style, false) + table_style +
          "\"><tr>");
  if (call.Target != nullptr && kind != kActKindInfoIcon && ParBool(call, kParIconShow))
    WriteInfoButton(call, true);
  if (kind == kActKindLabelText || kind == kActKindLabelTextEntry || kind == kActKindLabelDigitalEntry) {
    // A width of 0 writes no width style and leaves the label cell to the browser's layout.
    const int32_t width = ParLong(call, kParLibWith);
    p.Write("<td" +
            (width != 0 ? " style=\"" + WidthStyle(static_cast<int16_t>(width)) + "\"" : std::string()) +
            ">");
    const std::string label = ActorLabelText(call, TargetValueText(call, kind));
    if (actor->ReturnAutoLine) {
      p.WriteEscaped(label);
    } else {
      p.Write("<span class=\"nobr\">");
      p.WriteEscaped(label);
      p.Write("</span>");
    }
    p.Write("</td>");
  }
  if (kind == kActKindInfoIcon) {
    // Here the icon is the whole control, so the option to show one beside a value is switched
    // off. Drawing this kind therefore changes a parameter.
    if (TNod* show = Par(call, kParIconShow)) SetAsBoolean(*show, false);
    WriteInfoButton(call, false);
  } else {
    p.Write("<td style=\"padding: 1px 0;\">");
    WriteValueControlCell(call, kind);
    p.Write("</td>");
  }
  p.Write("</tr></TABLE>");
  WriteFrameCopy(call);
}

void WriteValueParamRows(TActorCall& call, uint8_t kind) {
  THTMLBuffer* p = Page();
  if (p == nullptr) return;
  SetOptions(call, kActNoLibAlign, 0);
  const bool entry = kind == kActKindTextEntry || kind == kActKindLabelTextEntry;
  // The Modify row is offered only where a posted value can be stored: entry kinds on a target
  // that is not a resource, in line with SetTargetText.
  if ((entry || kind == kActKindDigitalEntry || kind == kActKindLabelDigitalEntry) &&
      call.TargetIsResource == 0)
    WriteModifyRow(call);
  // Another range test on kind numbers: the labelled text and entry kinds must stay next to each
  // other.
  if (kind >= kActKindLabelText && kind <= kActKindLabelDigitalEntry)
    WriteParRow(call, kParLibWith, kTextActLabelWidth);
  if (kind == kActKindLabelHyperText) p->WriteLabelNoteRow(GetText(kTextActValueLabel), "^1");
  if (entry) {
    WriteParRow(call, kParEditWith, kTextActEditWidth);
    WriteInputTypeRow(Par(call, kParInputType));
  }
  if (kind != kActKindInfoIcon)
    WriteParRow(call, kParIconShow, kTextActKindFirst + static_cast<int32_t>(kActKindInfoIcon));
  WriteParExplorerRow(call, kParInfoIcon, kTextActIconUrl);
  WriteParRow(call, kParBorder, kTextActFrameWidth);
}

void RenderValueControl(TActorCall& call, uint8_t kind) {
  switch (call.Kind) {
    case kActCallContent:
    case kActCallRefresh:
      RenderValueContent(call, kind);
      return;
    case kActCallSetParam:
      // Text entries store the posted text and digital entries derive it from the role. For the
      // remaining value kinds a set-parameter call changes nothing.
      if (kind == kActKindTextEntry || kind == kActKindLabelTextEntry) SetTargetText(call, call.Value);
      if (kind == kActKindDigitalEntry || kind == kActKindLabelDigitalEntry)
        SetTargetText(call, BoolToStr(call.Code == kActRoleMain));
      return;
    case kActCallBackground:
      AnswerLabelColour(call, true);
      return;
    case kActCallSizeMode:
      call.AnswerByte = 1;
      return;
    case kActCallCreate:
      // Border stands for the whole set, which is the same for each value kind. A switch between a
      // text and an entry kind therefore keeps widths and icon settings.
      if (!ActCallParamMissing(call, kParBorder)) return;
      if (kind == kActKindText || kind == kActKindLabelHyperText || kind == kActKindLabelText ||
          kind == kActKindInfoIcon)
        call.Modify = 0;
      SetOptions(call, kind == kActKindInfoIcon ? kActNoLibAlign | kActNoSize : kActNoLibAlign, 0);
      ActCallParamCreate(call, kParBorder, ClassTNodPropSmall, "", "Border");
      ActCallParamCreate(call, kParLibWith, ClassTNodPropShort, "100", "LibWith");
      ActCallParamCreate(call, kParEditWith, ClassTNodPropSmall, "20", "EditWith");
      ActCallParamCreate(call, kParInputType, ClassTNodPropSmall, "0", "InputType");
      ActCallParamCreate(call, kParIconShow, ClassTNodPropBoolean, "", "IconShow");
      ActCallParamCreate(call, kParInfoIcon, ClassTNodPropString, "", "Icon");
      return;
    case kActCallParamPage:
      WriteValueParamRows(call, kind);
      return;
    default:
      return;
  }
}

// The representation row of the property window: the kind chooser, recommended kinds first in black.
void WriteKindChooserRow(const TActorCall& call) {
  THTMLBuffer* p = Page();
  if (p == nullptr || call.Params == nullptr || call.Target == nullptr) return;
  const bool resource = call.TargetIsResource != 0;
  const uint32_t recommended = RecommendedDisplayKinds(call.Target->GetInfo().ValueKind, resource);
  p->BeginLabelImageRow(GetText(kTextActRepresentation), 0);
  // (1u << n) - 1 sets the n lowest bits, so 4 kinds would give 15: each kind is allowed. The
  // recommended mask changes only the colour of an option, not whether it can be chosen.
  WriteDisplayKindSelect(call.Params, (1u << kActKindCount) - 1, recommended, resource);
  p->EndLabelImageRow();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

uint8_t ClampDisplayKind(uint8_t param_kind) {
  // Kinds out of range, including the unset value 255, are treated as the check box. Renderers and
  // chooser share this rule, so the option shown as selected matches what is drawn.
  return param_kind < kActKindCount ? param_kind : static_cast<uint8_t>(kActKindCheckBox);
}

// Maps the target's value kind to a mask of suitable displays; a boolean gives bits 0, 1, 5, 6 and
// 12, which is 4195. The number test relies on the order of the kind constants. A value kind not
// handled here gives 0, and then the resource graph is not added either.
uint32_t RecommendedDisplayKinds(uint8_t value_kind, bool resource) {
  uint32_t set = 0;
  if (value_kind == kKindBoolean) {
    set = Bits({0, 1, 5, 6, 12});
  } else if (value_kind >= kKindSmall && value_kind <= kKindDouble) {
    set = Bits({2, 3, 4, 7, 8, 9, 10, 11, 12});
  } else if (value_kind == kKindString || value_kind == kKindBlob) {
    set = Bits({2, 7, 8, 9, 10, 11, 12});
  }
  if (resource && set != 0) set |= 1u << kActKindResourceGraph;
  return set;
}

void WritePositionedFrame(std::string_view url, int32_t z, int32_t top, int32_t left, int16_t width,
                          int16_t height) {
  THTMLBuffer* p = Page();
  if (p == nullptr || url.empty()) return;
  p->Write("<span style=\"z-index:" + IntToStr(z) + ";position:absolute;top:" + IntToStr(top) +
           "px;left:" + IntToStr(left) + "px;\">");
  EmitIFrame("", "", url, width, height, 0, false, false);
  p->Write("</span>");
}

// Height comes before width in the parameters, the reverse of WritePositionedFrame. The size is
// written only when sized is true.
void WriteBackgroundImage(std::string_view url, int32_t z, bool sized, int16_t height, int16_t width,
                          bool drop_target) {
  THTMLBuffer* p = Page();
  if (p == nullptr || url.empty()) return;
  p->Write("<img src=\"");
  EscapeOnto(*p, MakePageUrl(url), kEscapeHtmlAttribute);
  // The open attribute is closed by the quote that starts the next write. That is the src
  // attribute without a drop target and onMouseOut with one, so this text must end without a
  // quote.
  if (drop_target)
    p->Write(
        "\" class=\"WDDDropNewAct\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\" "
        "onMouseOver=\"parent.WChoiceShowHide(0);\" onMouseOut=\"parent.WChoiceShowHide(1);");
  p->Write("\" style=\"z-index:" + IntToStr(z) + ";top:0px;left:0px;");
  if (sized) p->Write(WidthStyle(width) + HeightStyle(height));
  p->Write("\">");
}

void WriteDottedBox(std::string_view text) {
  THTMLBuffer* p = Page();
  if (p == nullptr) return;
  p->Write(
      "<table cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" style=\"font-size:10px;font-color:#0000FF;"
      "border-style:dotted;border-width:1px;border-color:#000000;\"><tr><td>");
  p->WriteEscaped(text);
  p->Write("</td></tr></table>");
}

void WriteMarkerLine(int32_t top, int32_t left, int32_t width, int32_t height) {
  THTMLBuffer* p = Page();
  if (p == nullptr) return;
  // Relative positioning shifts the line on the screen but leaves its place in the page flow
  // occupied. WriteGaugeTable counts on this when it lays marks over the finished bar.
  p->Write("<span style=\"position:relative;top:" + IntToStr(top) + "px;left:" + IntToStr(left) +
           "px;\"><table cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"" +
           ColorStyle(static_cast<int32_t>(PaletteEntry(1)), true) + WidthStyle(static_cast<int16_t>(width)) +
           "height:" + IntToStr(height) + "px;)\"></td></tr></table></span>");
}

// Builds the bar from a filled and an empty cell, then lays the threshold marks over it. A
// vertical gauge 200 high with a border of 2 has 196 pixels inside, so 50 percent fills 98 and
// leaves 98 empty. The percentages are expected to be limited already, as Percent does.
void WriteGaugeTable(const TGaugeTable& g) {
  THTMLBuffer* p = Page();
  if (p == nullptr) return;
  int32_t length = g.Horizontal ? g.Width : g.Height;
  const int32_t b = g.Border;
  p->Write("<table width=\"" + IntToStr(g.Width) + "\" height=\"" + IntToStr(g.Height) +
           "\" cellspacing=\"0\" cellpadding=\"0\"");
  if (b > 0) {
    const std::string x = IntToStr(b) + "px solid " + ColorToText(g.BorderColour) + ";";
    // A tank is open at the end towards which it fills: the top when vertical, the right when
    // horizontal. Only one border then takes length away, so a height of 200 with a border of 2
    // leaves 198, against 196 for a closed bar.
    if (g.Tank) {
      p->Write(" style=\"border-left:" + x + " border-bottom:" + x +
               (g.Horizontal ? "border-top:" + x : "border-right:" + x));
      length -= b;
    } else {
      p->Write(" style=\"border:" + x);
      length -= 2 * b;
    }
    p->Write("\" ");
  }
  p->Write(">");
  // Borders wider than the gauge would give a negative length; at 0 neither cell nor mark is
  // written.
  length = std::max(length, 0);
  const int32_t fill = std::max(g.ValuePct * length / 100, 0);
  // Whole-number division rounds down: 10 percent of 196 gives 19.
  const int32_t mark1 = g.MinPct * length / 100, mark2 = g.MaxPct * length / 100;
  const std::string dim = g.Horizontal ? "width" : "height";
  std::string filled, empty;
  // A part without extent gets no cell, so 0 percent writes only the empty cell and 100 percent
  // only the filled one.
  if (fill >= 1)
    filled = "<td style=\"background:" + ColorToText(g.OutOfRange ? g.AlarmColour : g.FillColour) + ";" +
             dim + ":" + IntToStr(fill) + ";\"></td>";
  if (fill < length)
    empty = g.EmptyColour < 0 ? std::string("<td></td>")
                              : "<td style=\"background:" + ColorToText(g.EmptyColour) + ";" + dim + ":" +
                                    IntToStr(length - fill) + ";\"></td>";
  p->Write("<tr>");
  if (g.Horizontal) {
    p->Write(filled + empty);
  } else {
    // The empty part comes first, as the upper row, so that the fill rises from the bottom.
    p->Write(empty);
    if (!empty.empty() && !filled.empty()) p->Write("</tr><tr>");
    p->Write(filled);
  }
  p->Write("</tr></table>");
  // A threshold at either end of the scale gets no mark, since it would only cover the edge.
  const bool first = mark1 >= 1 && mark1 < length;
  const bool second = mark2 >= 1 && mark2 < length;
  if (g.Horizontal) {
    if (first) WriteMarkerLine(-g.Height, b + mark1, 1, g.Height);
    // The first mark still occupies its own height in the page flow, so the second has to move up
    // by two gauge heights to land on the bar.
    if (second) WriteMarkerLine(first ? -2 * g.Height : -g.Height, b + mark2, 1, g.Height);
  } else {
    // The mark starts below the table and moves up over the bottom border and the threshold's
    // share of the length: with border 2 and mark 19 its top is -21.
    if (first) WriteMarkerLine(-b - mark1, 0, g.Width, 1);
    if (second) WriteMarkerLine(-b - mark2, 0, g.Width, 1);
  }
}

void WriteDisplayKindSelect(TNod* param, uint32_t allowed, uint32_t recommended, bool with_graph) {
  THTMLBuffer* p = Page();
  if (p == nullptr || param == nullptr) return;
  const uint8_t current = ClampDisplayKind(static_cast<uint8_t>(GetAsSmall(*param)));
  p->BeginSelect(1, 0, param->GetPath(), true, "", false);
  for (uint8_t kind : kChooserOrder) {
    // The graph needs a resource, so it is left out for other targets even when the mask allows
    // it.
    if (kind == kActKindResourceGraph && !with_graph) continue;
    if ((allowed & (1u << kind)) == 0) continue;
    const bool good = (recommended & (1u << kind)) != 0;
    p->AddOptionColored(IntToStr(kind), GetText(kTextActKindFirst + kind), kind == current,
                        good ? kPaletteRecommended : kPaletteOther, false, "");
  }
  p->EndSelect();
}

std::string ActorLabelText(const TActorCall& call, std::string_view value_text) {
  const TNodWebActNOD* actor = ActorOf(call);
  // Labels belong to the call kinds numbered below set-parameter, so this depends on the order of
  // those constants. Position 0 means that the actor has no label.
  if (actor == nullptr || call.Kind >= kActCallSetParam || actor->LibAlign == 0) return std::string();
  TTemplateArgs args;
  ClearTemplateArgs(args);
  args[0] = std::string(value_text);
  std::string text = ExpandTemplate(actor->Identity, args);
  return actor->ReturnAutoLine ? BlanksToTabs(std::move(text)) : text;
}

void OpenCallLabelTable(const TActorCall& call, int32_t role, std::string_view value_text) {
  THTMLBuffer* p = Page();
  const TNodWebActNOD* actor = ActorOf(call);
  // The closing function makes the same test, so a table is either opened and closed or left out
  // altogether. LibAlign must not change between the two calls.
  if (p == nullptr || actor == nullptr || !Framed(actor->LibAlign)) return;
  p->Write("<table cellspacing=\"0\" cellpadding=\"0\" " + TextStyleAttribute(call.Style, true) + "><tr><td");
  // Left and top put the label before the control: left in the same row, top in a row of its own.
  // The control's cell tag stays open so that the element id can be added.
  if (actor->LibAlign == kLibAlignLeft || actor->LibAlign == kLibAlignTop) {
    p->Write(">");
    p->WriteEscaped(ActorLabelText(call, value_text));
    p->Write(actor->LibAlign == kLibAlignLeft ? "</td><td" : "</td></tr><tr><td");
  }
  if (role > 0) p->Write(actor->ElementIdAttribute(role));
  p->Write(">");
}

void CloseCallLabelTable(const TActorCall& call, std::string_view value_text) {
  THTMLBuffer* p = Page();
  const TNodWebActNOD* actor = ActorOf(call);
  if (p == nullptr || actor == nullptr || !Framed(actor->LibAlign)) return;
  // Right and bottom labels follow the control, so they are written here, after its markup.
  if (actor->LibAlign == kLibAlignRight || actor->LibAlign == kLibAlignBottom) {
    p->Write(actor->LibAlign == kLibAlignRight ? "</td><td>" : "</td></tr><tr><td>");
    p->WriteEscaped(ActorLabelText(call, value_text));
  }
  p->Write("</td></tr></table>");
}

void RenderActorTarget(TNod& node, TActorCall& call) {
  (void)node;
  if (call.Target == nullptr) return;
  // This answer decides by itself whether a Modify row is shown, through WriteModifyRow. The
  // switch keeps the actor's PreparePage from writing a second one.
  if (TNodWebActNOD* actor = ActorOf(call)) actor->NoModify = true;
  // A target whose value is not saved becomes read-only for the whole call: entries are drawn
  // disabled, and presses and posted values have no effect.
  if ((call.Target->GetRecordFlags() & kNodValuePersistent) == 0) call.Modify = 0;
  // The chooser comes before the kind's own rows, so it heads the list whichever kind is active.
  if (call.Kind == kActCallParamPage && call.Params != nullptr) WriteKindChooserRow(call);
  const uint8_t kind = ClampDisplayKind(call.ParamKind);
  switch (kind) {
    case kActKindCheckBox:
      // An unset kind ends up here as the check box, so a procedure gets a push button by default,
      // without any choice by the user.
      if (call.Target->IsOfClass(ClassTNodPropProcedure))
        RenderPushButton(call);
      else
        RenderCheckBox(call);
      return;
    case kActKindIcon:
      RenderIcon(call);
      return;
    case kActKindBar:
    case kActKindTank:
      RenderGauge(call, kind == kActKindTank);
      return;
    case kActKindPushButton:
      RenderPushButton(call);
      return;
    case kActKindResourceGraph:
      if (auto* r = dynamic_cast<TNodRess*>(call.Target); r != nullptr && call.TargetIsResource != 0) {
        if (THTMLBuffer* p = Page()) {
          TRessPageService service;
          r->OnPageService(*p, service);
        }
      }
      return;
    default:
      RenderValueControl(call, kind);
      return;
  }
}

void RenderDateInput(TNod& node, TActorCall& call) {
  THTMLBuffer* p = Page();
  TNodWebActNOD* actor = ActorOf(call);
  // Lets the renderer work when the call names no target: the answering node takes that place, and
  // a posted date is stored in it.
  if (call.Target == nullptr) call.Target = &node;
  switch (call.Kind) {
    case kActCallContent: {
      if (p == nullptr || actor == nullptr) return;
      p->RequireScripts(kNeedCalendar);
      OpenCallLabelTable(call, 0, "");
      // The actor's number goes into the names of the popup variable and its container, so several
      // date inputs on one page do not collide.
      const std::string n = IntToStr(actor->Number);
      // The element ids count from the call's code: with code 0 the input gets role 1 and the link
      // role 2.
      const int32_t r = call.Code;
      const std::string input = actor->ElementId(r + 1), link = actor->ElementId(r + 2);
      p->Write("<INPUT TYPE=\"text\"" + actor->ElementIdAttribute(r + 1) + " VALUE=\"\" SIZE=\"25\">\r");
      p->Write("<A HREF=\"#\"" + actor->ElementIdAttribute(r + 2) + " onClick=\"var POP_" + n +
               " = new CalendarPopup('DIV_" + n + "');POP_" + n + ".showNavigationDropdowns();POP_" + n +
               ".select(document.getElementById('" + input + "'),'" + link +
               "','MM/dd/yyyy'); return false;\">");
      p->WriteEscaped(GetText(kTextActCalendar));
      p->Write("</A>\r<DIV ID=\"DIV_" + n +
               "\" STYLE=\"position:absolute;top:10px;left:10px;visibility:hidden;background-color:red;"
               "layer-background-color:blue;\"></DIV>\r");
      CloseCallLabelTable(call, "");
      return;
    }
    case kActCallSetParam:
      if (call.Modify != 0) SetAsText(*call.Target, call.Value);
      return;
    case kActCallBackground:
      AnswerLabelColour(call, false);
      return;
    default:
      return;
  }
}

namespace {

// The constructor of the single object below runs during static initialisation, so both answers
// are installed without an explicit set-up call. NodPageHooks must be usable by then.
struct TRenderToolHooks {
  TRenderToolHooks() {
    NodPageHooks.ActorAnswer.Install(&RenderActorTarget);
    NodPageHooks.DateActorAnswer.Install(&RenderDateInput);
  }
} RenderToolHooks;

}  // namespace
