/*
 * Supplies the shared behaviour of the actors on a synoptic page: their common properties, states,
 * style, element ids and the HTML and script pieces their controls are built from. The create
 * stage declares the property children that Options lets through. Reads and writes by property id
 * then go to plain fields, and a write reports a change only when the stored value differs. On a
 * page, ResolveStyle turns style and states into a text style and a blinking code, and the writers
 * append to the shared CurrentPageBuffer. The patch and label writers come in open and close
 * halves that have to be called as a pair.
 */
#include "synoptics/web_actor.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "synoptics/actor_texts.h"
#include "web/styles/web_styles.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActeur, TNodVarBoolean,
                      NodInfoSystemOnly(kKindBoolean, 525, kNodDefaultIcon, kTextActActor));

namespace {

// One row per base property: the id, the node class of its child and its name. HandleStage
// declares children from it and GetChildName looks names up in it, so a new common property needs
// a row here as well as cases in GetChildValue and SetChildValue.
struct TActorProperty {
  int32_t Id;
  const TNodClass* Cls;
  const char* Name;
};

constexpr TActorProperty kActorProperties[] = {
    {kActIdentity, &ClassTNodPropVirtualString, "Identity"},
    {kActHint, &ClassTNodPropVirtualString, "Hint"},
    {kActEnabled, &ClassTNodPropVirtualBoolean, "Enabled"},
    {kActPopUpLink, &ClassTNodPropVirtualBoolean, "PopUpLink"},
    {kActLeft, &ClassTNodPropVirtualShort, "Left"},
    {kActTop, &ClassTNodPropVirtualShort, "Top"},
    {kActWidth, &ClassTNodPropVirtualShort, "Width"},
    {kActHeight, &ClassTNodPropVirtualShort, "Height"},
    {kActStyle, &ClassTNodAlias, "Style"},
    {kActLibAlign, &ClassTNodPropVirtualSmall, "LibAlign"},
    {kActAlarm, &ClassTNodPropVirtualBoolean, "Alarm"},
    {kActFault, &ClassTNodPropVirtualBoolean, "Fault"},
    {kActSyncro, &ClassTNodPropVirtualBoolean, "Syncro"},
};

// Whether the base declares the property under the options.
bool Declared(int32_t id, uint16_t options) {
  // Properties without a case here, such as Identity, Enabled, Left and Top, exist whatever the
  // options say. One bit covers Width and Height together, and another covers all three states.
  switch (id) {
    case kActHint:
      return (options & kActNoHint) == 0;
    case kActWidth:
    case kActHeight:
      return (options & kActNoSize) == 0;
    case kActStyle:
      return (options & kActNoStyle) == 0;
    case kActLibAlign:
      return (options & kActNoLibAlign) == 0;
    case kActAlarm:
    case kActFault:
    case kActSyncro:
      return (options & kActNoStates) == 0;
    default:
      return true;
  }
}

// Clamps before narrowing, so an out-of-range number stops at the limit instead of wrapping: 40000
// gives 32767, not -25536.
int16_t ShortOf(const TZODValue& value) {
  return static_cast<int16_t>(std::clamp(ValueAsLong(value), -32768, 32767));
}

void AddPatchLine(THTMLBuffer& p, const std::string& line) {
  p.AddLoadScriptLine(line);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Node operations

void TNodWebActeur::HandleStage(uint8_t stage) {
  // The base class runs first for every stage; the rest is set-up for the create stage alone.
  // Options is read here, so bits set after this stage no longer change which children exist.
  TNodVarBoolean::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  for (const TActorProperty& p : kActorProperties) {
    if (!Declared(p.Id, Options)) continue;
    TNod* property = DeclareProperty(p.Id, *p.Cls, kNodDeclared, 0);
    // The state properties hold the highest ids of the table (11 to 13), which is why one
    // comparison picks them out. A property added with a higher id would receive a Link child too.
    if (property != nullptr && p.Id >= kActAlarm && (Options & kActNoStateLinks) == 0)
      property->DeclareNamedChild(kActStateLink, ClassTNodLinkR, kNodDeclared, "Link");
  }
  // A new actor starts visible, since value_ is what Visible() answers. The assignments below
  // overwrite sizes set in a constructor, so a subclass wanting other defaults must set them after
  // calling this method.
  value_ = true;
  Left = 20;
  Top = 20;
  Width = 30;
  Height = 30;
}

std::string TNodWebActeur::GetLabel() const {
  return CutText(Identity.empty() ? GetName() : Identity, kActIdentityMax);
}

TNod* TNodWebActeur::GetLinkedNode() const {
  return ChildById(kActIdentity);
}

std::string TNodWebActeur::GetChildName(int32_t id) const {
  // The lookup ignores Options, so a property the actor doesn't declare still has its name. Ids
  // outside the table go to the base class.
  for (const TActorProperty& p : kActorProperties)
    if (p.Id == id) return p.Name;
  return TNodVarBoolean::GetChildName(id);
}

bool TNodWebActeur::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActIdentity:
      ValueFromStr(value, Identity);
      return true;
    case kActHint:
      ValueFromStr(value, Hint);
      return true;
    case kActEnabled:
      ValueFromBool(value, Enabled);
      return true;
    case kActPopUpLink:
      ValueFromBool(value, PopUpLink);
      return true;
    case kActLeft:
      ValueFromShort(value, Left);
      return true;
    case kActTop:
      ValueFromShort(value, Top);
      return true;
    case kActWidth:
      ValueFromShort(value, Width);
      return true;
    case kActHeight:
      ValueFromShort(value, Height);
      return true;
    case kActLibAlign:
      ValueFromSmall(value, static_cast<int8_t>(LibAlign));
      return true;
    // Reading a state isn't passive: LinkedState may store a new value in States before answering
    // it. The subtraction maps ids 11, 12 and 13 to indexes 0, 1 and 2.
    case kActAlarm:
    case kActFault:
    case kActSyncro:
      ValueFromBool(value, LinkedState(id - kActAlarm));
      return true;
    default:
      return TNodVarBoolean::GetChildValue(id, value);
  }
}

bool TNodWebActeur::SetChildValue(int32_t id, const TZODValue& value) {
  bool changed = false;
  // The text is cut before the comparison, so a longer text whose kept part equals the stored one
  // counts as no change. The bool and short versions below likewise compare the converted value.
  auto store_text = [&](std::string& field, size_t max) {
    std::string v = CutText(ValueAsStr(value), max);
    changed = v != field;
    field = std::move(v);
  };
  auto store_bool = [&](bool& field) {
    bool v = ValueAsBool(value);
    changed = v != field;
    field = v;
  };
  auto store_short = [&](int16_t& field) {
    int16_t v = ShortOf(value);
    changed = v != field;
    field = v;
  };
  switch (id) {
    case kActIdentity:
      store_text(Identity, kActIdentityMax);
      break;
    case kActHint:
      store_text(Hint, kActHintMax);
      break;
    case kActEnabled:
      store_bool(Enabled);
      break;
    case kActPopUpLink:
      store_bool(PopUpLink);
      break;
    case kActLeft:
      store_short(Left);
      break;
    case kActTop:
      store_short(Top);
      break;
    case kActWidth:
      store_short(Width);
      break;
    case kActHeight:
      store_short(Height);
      break;
    case kActLibAlign: {
      // Values outside the label positions are pulled to the nearest one, so 9 is stored as 5 and
      // -1 as 0.
      auto v = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 5));
      changed = v != LibAlign;
      LibAlign = v;
      break;
    }
    case kActAlarm:
    case kActFault:
    case kActSyncro:
      store_bool(States[id - kActAlarm]);
      break;
    default:
      return TNodVarBoolean::SetChildValue(id, value);
  }
  // Runs after the field is stored, so whatever reacts to the change reads the new value. Writing
  // an equal value is still answered with true, only without the notification.
  if (changed) ChildChanged(id);
  return true;
}

void TNodWebActeur::SetActorSize(int16_t width, int16_t height) {
  Width = width;
  Height = height;
}

// ---------------------------------------------------------------------------------------------------------
// The hooks' base behaviour

int32_t TNodWebActeur::BackgroundColor(const TTextStyle& style) {
  // Folds every negative colour into -1, so callers have a single value to test for "none".
  return style.FrameColor < 0 ? -1 : style.FrameColor;
}

bool TNodWebActeur::StateFlag(int32_t state) {
  // The range check comes first and keeps a bad index from reading outside the three-element
  // array.
  return state >= 0 && state < 3 && States[state];
}

uint8_t TNodWebActeur::SizeMode() {
  return (Options & kActNoSize) != 0 ? 0 : 2;
}

void TNodWebActeur::WriteRefreshScript(const TTextStyle&) {}

void TNodWebActeur::WriteOverlay() {
  if (THTMLBuffer* p = CurrentPageBuffer)
    p->Write("<div style=\"position: absolute; left: 0; top: 0; right:0; bottom:0;\"></div>");
}

void TNodWebActeur::PreparePage() {}
void TNodWebActeur::AfterPage() {}

void TNodWebActeur::WriteContent(uint8_t, const TTextStyle&) {
  if (THTMLBuffer* p = CurrentPageBuffer) p->Write("?");
}

void TNodWebActeur::SetParam(int32_t, std::string_view) {}

void TNodWebActeur::GetParam(int32_t, std::string& text) {
  // Empties the caller's string, so text left over from an earlier call can't pass for an answer.
  text.clear();
}

void TNodWebActeur::WriteDownload() {}

// ---------------------------------------------------------------------------------------------------------
// Styles and states

TNod* TNodWebActeur::StyleNode() {
  // Each cast passes a null on, so a missing Style child, an alias without a target and a target
  // that isn't a web style all end as nullptr.
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kActStyle));
  TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
  return dynamic_cast<TNodWebStyle*>(target);
}

TNod* TNodWebActeur::ViewNode() const {
  return Parent();
}

bool TNodWebActeur::LinkedState(int32_t state) {
  if (state < 0 || state > 2) return false;
  TNod* property = ChildById(kActAlarm + state);
  TNod* target = nullptr;
  if (property != nullptr && (property->RunFlags() & kNodRunNotifying) == 0) {
    auto* link = dynamic_cast<TNodAlias*>(property->ChildById(kActStateLink));
    target = link != nullptr ? link->GetTarget() : nullptr;
  }
  // Without a target the answer of StateFlag is stored as the state. The base StateFlag returns
  // the stored flag, so a value written through SetChildValue survives, while an override replaces
  // it on each such read.
  if (target == nullptr) States[state] = StateFlag(state);
  return States[state];
}

void TNodWebActeur::ResolveStyle(const TTextStyle& page_style, TTextStyle& style, uint8_t& blink) {
  style = MergeWebStyle(StyleNode(), page_style);
  // Synchronisation outranks fault and fault outranks alarm. A state whose effect is 0 in the
  // style is passed over even when set: with SyncEffect 0, FaultEffect 2 and both states on, blink
  // becomes 2.
  if (style.SyncEffect != 0 && LinkedState(2)) {
    blink = style.SyncEffect;
  } else if (style.FaultEffect != 0 && LinkedState(1)) {
    blink = style.FaultEffect;
  } else if (style.AlarmEffect != 0 && LinkedState(0)) {
    blink = style.AlarmEffect;
  } else {
    blink = 0;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Element ids, links and buttons

std::string TNodWebActeur::ElementIdAttribute(int32_t role) const {
  const std::string id = ElementId(role);
  return " id=\"" + id + "\" name=\"" + id + "\"";
}

std::string TNodWebActeur::ItemUrl(int32_t role) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return std::string();
  // This changes the page's own query: ITEM stays set after the call, and the other parameters in
  // Query travel along in the URL. Without a view the result is only "?" and the query.
  p->SetParam("ITEM", ElementId(role));
  TNod* view = ViewNode();
  return (view != nullptr ? NodePageUrl(view, kActorViewPage) : std::string()) + "?" + p->Query;
}

void TNodWebActeur::WriteItemLink(int32_t role) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p != nullptr) p->BeginLink(ItemUrl(role), "", "", false, "");
}

void TNodWebActeur::WriteButton(int32_t role, bool enabled, const TTextStyle& style,
                                std::string_view icon_url, std::string_view text) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<button type=\"button\"" + ElementIdAttribute(role));
  if (enabled) {
    TNod* view = ViewNode();
    const std::string url = (view != nullptr ? NodePageUrl(view, kActorViewPage) : std::string()) + "?" +
                            AppendUrlParam("ITEM", ElementId(role));
    p->Write(" onClick=\"ZEL.H.setUrl(self,'");
    // The URL sits in a script string inside an HTML attribute. The browser undoes the HTML layer
    // first, so the script escaping must be applied first and the HTML escaping around it.
    EscapeOnto(*p, Escape(url, kEscapeScriptQuotes), kEscapeHtmlAttribute);
    p->Write("')\"");
  } else {
    p->Write(" disabled ");
  }
  p->Write(" style=\"");
  if (enabled) p->Write("cursor:pointer;");
  p->Write("width:" + IntToStr(Width) + "px;height:" + IntToStr(Height) + "px;");
  p->Write(BuildTextStyle(style, false));
  p->Write("overflow: hidden;padding:1 0.5;\">");
  // An icon takes the place of the text; the text is written only when no icon URL is given.
  if (!icon_url.empty()) {
    p->Write("<table><tr><th><td><img border=\"0\" src=\"");
    EscapeOnto(*p, MakePageUrl(icon_url), kEscapeHtmlAttribute);
    p->Write("\"></td></tr></table>");
  } else {
    p->WriteEscaped(text);
  }
  p->Write("</button>");
}

void TNodWebActeur::WriteFrameCopyScript(THTMLBuffer& p) {
  // The same id is looked up in the parent document and in this one, so the copy relies on both
  // pages numbering the actor alike. If either element is absent, nothing is copied.
  const std::string id = ElementId(kActRoleDiv);
  p.AddLoadScript("MyD=parent.document.getElementById(\"" + id + "\");\r");
  p.AddLoadScript("MyS=document.getElementById(\"" + id + "\");\r");
  p.AddLoadScript("if ((MyD!=null)&(MyS!=null)){MyD.innerHTML=MyS.innerHTML;};\r");
}

// Leaves a "with" block open, so the lines added next can name the live element's properties
// directly. ClosePatchScript must follow, or the braces of the load script don't balance. When the
// parent page lacks the element, the whole block is skipped.
void TNodWebActeur::OpenPatchScript(int32_t role) {
  if (THTMLBuffer* p = CurrentPageBuffer)
    AddPatchLine(*p, "MyNod=parent.document.getElementById(\"" + ElementId(role) +
                         "\");\rif (MyNod!=null) with(MyNod){");
}

void TNodWebActeur::ClosePatchScript() {
  if (THTMLBuffer* p = CurrentPageBuffer) AddPatchLine(*p, "};");
}

// ---------------------------------------------------------------------------------------------------------
// Free helpers

void SplitItemIndex(int32_t n, int32_t& column, int32_t& row) {
  // Columns count from 1 and rows from 0, ten items to a row: n = 23 gives column 4, row 2.
  column = n % 10 + 1;
  row = n / 10;
}

void WriteEditClickZone(THTMLBuffer& p, int32_t number, int16_t width, int16_t height,
                        std::string_view target, std::string_view href) {
  const std::string n = IntToStr(number);
  // The map name carries the actor's number, and the image's usemap below repeats it. Numbers must
  // therefore differ within a page, or a click zone would pick up another actor's link.
  p.Write("<map name=\"map_" + n + "\"><area shape=\"rect\" coords=\"0,0," + IntToStr(width) + "," +
          IntToStr(height) + "\"");
  if (!href.empty()) {
    p.Write(" href=\"");
    EscapeOnto(p, href, kEscapeHtmlAttribute);
    p.Write("\"");
  }
  if (!target.empty()) {
    p.Write(" target=\"");
    EscapeOnto(p, target, kEscapeHtmlAttribute);
    p.Write("\"");
  }
  // The spacer image takes the main control's id, so scripts that look for that element find the
  // click zone.
  const std::string id = ActorElementId(kActRoleMain, number);
  p.Write("></map>\r <img id=\"" + id + "\" name=\"" + id + "\" src=\"");
  p.Write(LibFileUrlOfKind(kPicTransparentSpacer, 2));
  p.Write("\" border=\"0\"draggable=\"false\" " + WidthAttribute(width) + HeightAttribute(height) +
          " usemap=\"#map_" + n + "\" style=\"position:absolute; opacity:0.50;background-color:#808080;" +
          "user-select: none;-ms-user-select:none;-moz-user-select:none;-webkit-user-select:none;\">");
}

std::string LabelLineBreaks(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '^', '\r');
  return out;
}

void WriteActorLabelOpen(std::string_view label, const TNodWebActeur* actor, const TTextStyle& style) {
  THTMLBuffer* p = CurrentPageBuffer;
  // WriteActorLabelClose makes the same test. The two must stay alike and get the same label and
  // actor, or the table is opened without being closed, or the reverse.
  if (p == nullptr || actor == nullptr || label.empty() || actor->LibAlign < kLibAlignLeft ||
      actor->LibAlign > kLibAlignBottom)
    return;
  p->Write("<table style=\"" + BuildTextStyle(style, true) +
           ";display: inline-table;\"><tr><td class=\"nobr\">");
  // For left and top the label fills the first cell and a second is opened for the content. For
  // right and bottom nothing is added here: the content goes into the first cell and the closing
  // half appends the label.
  if (actor->LibAlign == kLibAlignLeft) {
    p->WriteEscaped(LabelLineBreaks(label));
    p->Write("</td><td>");
  } else if (actor->LibAlign == kLibAlignTop) {
    p->WriteEscaped(LabelLineBreaks(label));
    p->Write("</td></tr><tr><td>");
  }
}

void WriteActorLabelClose(std::string_view label, const TNodWebActeur* actor, const TTextStyle&) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || actor == nullptr || label.empty() || actor->LibAlign < kLibAlignLeft ||
      actor->LibAlign > kLibAlignBottom)
    return;
  if (actor->LibAlign == kLibAlignRight) {
    p->Write("</td><td class=\"nobr\">");
    p->WriteEscaped(LabelLineBreaks(label));
  } else if (actor->LibAlign == kLibAlignBottom) {
    p->Write("</td></tr><tr><td class=\"nobr\">");
    p->WriteEscaped(LabelLineBreaks(label));
  }
  p->Write("</td></tr></table>");
}

std::string InputTypeCaption(int32_t input_type) {
  // The captions must have consecutive text ids in the order of the types; a type outside 0 to 4
  // gets the nearest caption, so 7 shows that of 4.
  return GetText(kTextActInputNormal + std::clamp(input_type, 0, 4));
}

namespace {

void WriteChoiceRow(THTMLBuffer& p, std::string_view label, TNod* node, int32_t first_text, int32_t count) {
  // A stored value outside the choices selects the nearest one, so the select has a current
  // option: 9 with a count of 5 selects option 4. The count must be at least 1 for the clamp to be
  // valid.
  const int32_t current = std::clamp(GetAsLong(*node), 0, count - 1);
  p.BeginLabelRow(label);
  p.BeginSelect(1, 0, node->GetPath(), false, "", false);
  for (int32_t i = 0; i < count; ++i) p.AddOption(IntToStr(i), GetText(first_text + i), i == current, "");
  p.EndSelect();
  p.EndLabelRow();
}

}  // namespace

void WriteInputTypeRow(TNod* node) {
  if (CurrentPageBuffer != nullptr && node != nullptr)
    WriteChoiceRow(*CurrentPageBuffer, GetText(kTextActType), node, kTextActInputNormal, 5);
}

void WriteButtonActionRow(std::string_view label, TNod* node) {
  // The eight action texts must follow one another from kTextActButtonLink, because the option
  // value is added to that id to find its text.
  if (CurrentPageBuffer != nullptr && node != nullptr)
    WriteChoiceRow(*CurrentPageBuffer, label, node, kTextActButtonLink, 8);
}

std::string ScriptAttributeText(std::string_view text) {
  // The inner escaping serves the script and the outer one the attribute, matching the reverse
  // order in which the browser undoes them. Swapped, an apostrophe already turned into an HTML
  // entity would miss the script escaping and, once decoded, end the string early.
  return Escape(Escape(text, kEscapeScriptQuotes), kEscapeHtmlAttribute);
}
