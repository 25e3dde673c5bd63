/*
 * Turns stored URLs, frame names, pictures and sounds into the HTML and script of an inline frame,
 * a clickable rectangle and a two-state lamp. The actors declare their properties at the create
 * stage; later edits of texts and flags come in through SetChildValue, which cuts the texts and
 * reports changes. WriteContent builds the whole element in CurrentPageBuffer, while
 * WriteRefreshScript patches just what follows a live Boolean: the zone's colour, or the lamp's
 * picture and sound. The pointers to those Boolean nodes are null until the create stage has run,
 * so readers test them first.
 */
#include "synoptics/frame_actors.h"

#include <cctype>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "synoptics/actor_texts.h"
#include "synoptics/more_actor_texts.h"
#include "synoptics/synoptic_texts.h"
#include "web/styles/web_styles.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActFrame, TNodWebActeur,
                      NodInfo(kKindBoolean, 533, kNodDefaultIcon, kTextActFrameClass));
ORVO_NOD_CLASS_DEFINE(TNodWebActZoneLink, TNodWebActeur,
                      NodInfo(kKindBoolean, 534, kNodDefaultIcon, kTextActZoneLink));
ORVO_NOD_CLASS_DEFINE(TNodWebActSignal, TNodWebActeur,
                      NodInfo(kKindBoolean, 535, kNodDefaultIcon, kTextActSignal));

namespace {

// The URL of a page to open: trimmed, with the session prefix unless it is a library or "//" address.
std::string OpenedUrl(std::string_view url) {
  return MakePageUrl(Trim(url));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Shared helpers

std::string ScriptArgument(std::string_view text) {
  // Escaping comes before the "<" replacement; in the other order the backslash of "\x3C" would
  // itself be escaped and the script would show the code instead of the character. The search
  // resumes four characters on, the length of the replacement: "a<b" has its "<" at 1, becomes
  // "a\x3Cb", and the next search starts at 5, on the "b".
  std::string out = Escape(text, kEscapeScriptQuotes);
  // A "<" as "\x3C": the text may be written inside a script element, which "</script>" would end.
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 4))
    out.replace(at, 1, "\\x3C");
  return out;
}

// Walks the text once, with start true while the next character would open a name. A dot needs a
// finished name before it, so ".a" and "a..b" fail in the loop, and "a." fails at the end because
// start is true again. "a1.b" passes and "1a" does not. A "$" is refused although script allows
// it; such a name takes the WFrameSearch route.
bool IsScriptIdentifierPath(std::string_view text) {
  if (text.empty()) return false;
  bool start = true;
  for (char c : text) {
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    // The cast to unsigned char is needed because isalpha and isdigit are undefined for negative
    // values, which a plain char holds for bytes above 127 where char is signed.
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!letter && !(digit && !start)) return false;
    start = false;
  }
  return !start;
}

std::string FrameExpression(std::string_view frame) {
  if (IsScriptIdentifierPath(frame)) return std::string(frame);
  return "WFrameSearch('" + ScriptArgument(frame) + "')";
}

// All three texts are escaped here, so callers pass them raw. Heights and widths are free text and
// are not checked for being numbers: "320", "700" and false give
// "height=320,width=700,toolbar=No".
std::string NewWindowScript(std::string_view url, std::string_view height, std::string_view width,
                            bool toolbar) {
  return "window.open('" + ScriptArgument(url) + "','','height=" + ScriptArgument(height) +
         ",width=" + ScriptArgument(width) + ",toolbar=" + (toolbar ? "Yes" : "No") + "');";
}

// The text is cut before it is compared, so an overlong text whose first max characters equal the
// stored ones counts as unchanged. An unchanged text still gives true, meaning the value was
// accepted, but ChildChanged is not called; callers cannot tell a change from the result.
bool StoreActorText(TNod& owner, int32_t id, const TZODValue& value, std::string& field, size_t max) {
  std::string v = CutText(ValueAsStr(value), max);
  if (v == field) return true;
  field = std::move(v);
  owner.ChildChanged(id);
  return true;
}

// Works like StoreActorText: an equal value is accepted with true and no ChildChanged, and a new
// one is stored before the owner is told, so whoever reacts to the call reads the new state.
bool StoreActorBool(TNod& owner, int32_t id, const TZODValue& value, bool& field) {
  const bool v = ValueAsBool(value);
  if (v == field) return true;
  field = v;
  owner.ChildChanged(id);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// The inline frame

void TNodWebActFrame::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  // Later stages stop here, so the properties are declared once and the default size does not
  // overwrite one set after creation.
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActFrameUrl, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActFrameName, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActFrameScrolling, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kActFrameBorder, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  Width = Height = 200;
}

std::string TNodWebActFrame::GetChildName(int32_t id) const {
  switch (id) {
    case kActFrameUrl:
      return "URL";
    case kActFrameName:
      return "Frame";
    case kActFrameScrolling:
      return "Scrolling";
    case kActFrameBorder:
      return "Border";
    default:
      return TNodWebActeur::GetChildName(id);
  }
}

bool TNodWebActFrame::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActFrameUrl:
      ValueFromStr(value, Url);
      return true;
    case kActFrameName:
      ValueFromStr(value, FrameName);
      return true;
    case kActFrameScrolling:
      ValueFromBool(value, Scrolling);
      return true;
    case kActFrameBorder:
      ValueFromBool(value, Border);
      return true;
    default:
      return TNodWebActeur::GetChildValue(id, value);
  }
}

// Texts and flags end in the shared store helpers with a limit for each text; any other id is
// passed on, so the base keeps handling its own properties such as the size.
bool TNodWebActFrame::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActFrameUrl:
      return StoreActorText(*this, id, value, Url, kActUrlMax);
    case kActFrameName:
      return StoreActorText(*this, id, value, FrameName, kActFrameNameMax);
    case kActFrameScrolling:
      return StoreActorBool(*this, id, value, Scrolling);
    case kActFrameBorder:
      return StoreActorBool(*this, id, value, Border);
    default:
      return TNodWebActeur::SetChildValue(id, value);
  }
}

void TNodWebActFrame::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  EmitUrlPickRow(kTextActUrlRow, kActFrameUrl);
  p->WriteChildTextInputRow(GetText(kTextActFrameName), kActFrameName, 31);
  p->WriteChildRow(GetText(kTextActScrollings), kActFrameScrolling);
  p->WriteChildRow(GetText(kTextActBoard), kActFrameBorder);
}

// Layout mode writes a plain caption instead of the element, so the framed page is not loaded
// while the synoptic is being arranged. The style parameter is ignored: apart from the size, the
// look depends on Border alone.
void TNodWebActFrame::WriteContent(uint8_t mode, const TTextStyle&) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  if (mode == kActModeLayout) {
    p.WriteEscaped("IFrame \"" + GetName() + "\"");
    return;
  }
  p.Write("\r<IFRAME marginwidth=\"0\" marginheight=\"0\"  id=\"" + ElementId(kActRoleMain) + "\" name=\"");
  EscapeOnto(p, FrameName, kEscapeHtmlAttribute);
  p.Write("\"");
  // An empty Url leaves the src attribute out altogether. A browser then shows a blank frame,
  // whereas an address made from an empty text might load some page.
  if (!Url.empty()) {
    p.Write(" src=\"");
    EscapeOnto(p, MakePageUrl(Url), kEscapeHtmlAttribute);
    p.Write("\"");
  }
  p.Write(" allowtransparency=\"true\"");
  if (!Scrolling) p.Write(" scrolling=\"no\"");
  p.Write(std::string(" frameborder=\"") + (Border ? "1" : "0") +
          "\" style=\"pointer-events: all;width:" + IntToStr(Width) + "px;height:" + IntToStr(Height) +
          "px;" + (Border ? "border:1px solid #CCC;" : "") + "\">\r</IFRAME>");
}

// ---------------------------------------------------------------------------------------------------------
// The zone link

void TNodWebActZoneLink::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActZoneUrl, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActZoneFrame, ClassTNodPropVirtualString, kNodDeclared, 0);
  // The alias node is kept because ColorCmd() reads it at each rendering. It has no case in
  // GetChildValue or SetChildValue here; the base receives that id.
  color_cmd_ = DeclareProperty(kActZoneColorCmd, ClassTNodAliasBoolean, kNodDeclared, 0);
  Width = Height = 50;
}

std::string TNodWebActZoneLink::GetChildName(int32_t id) const {
  switch (id) {
    case kActZoneUrl:
      return "URL";
    case kActZoneFrame:
      return "Frame";
    case kActZoneColorCmd:
      return "ColorCmd";
    default:
      return TNodWebActeur::GetChildName(id);
  }
}

bool TNodWebActZoneLink::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kActZoneUrl:
      ValueFromStr(value, Url);
      return true;
    case kActZoneFrame:
      ValueFromStr(value, Frame);
      return true;
    default:
      return TNodWebActeur::GetChildValue(id, value);
  }
}

bool TNodWebActZoneLink::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActZoneUrl:
      return StoreActorText(*this, id, value, Url, kActUrlMax);
    case kActZoneFrame:
      return StoreActorText(*this, id, value, Frame, kActFrameNameMax);
    default:
      return TNodWebActeur::SetChildValue(id, value);
  }
}

bool TNodWebActZoneLink::ColorCmd() const {
  return color_cmd_ != nullptr && GetAsBoolean(*color_cmd_);
}

// A negative colour in the style means none, and every such value becomes -1. WriteRefreshScript
// relies on this sign when it clears the background instead of setting one.
int32_t TNodWebActZoneLink::BackgroundColor(const TTextStyle& style) {
  const int32_t c = ColorCmd() ? style.BackColor : style.FrameColor;
  return c < 0 ? -1 : c;
}

void TNodWebActZoneLink::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  EmitUrlPickRow(kTextActUrlRow, kActZoneUrl);
  WriteTargetSelectRow(kTextActFrame, this, kActZoneFrame);
  if (color_cmd_ == nullptr) return;
  p->BeginLabelRow(GetText(kTextActColorCmd));
  p->WriteNodeValueWithLink(color_cmd_, 10, true);
  p->EndLabelRow();
}

void TNodWebActZoneLink::WriteContent(uint8_t mode, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // The map's name carries the actor's Number, which ties the image to its own map when a page
  // holds several zones. The rectangle covers the whole image: a width and height of 50 give
  // coords "0,0,50,50".
  const std::string n = IntToStr(Number);
  const std::string w = IntToStr(Width), h = IntToStr(Height);
  p.Write("<map name=\"map_" + n + "\"><area shape=\"rect\" coords=\"0,0," + w + "," + h + "\"");
  // Outside view mode, or while the actor is disabled, the area gets no href and a click on it
  // opens nothing; the image, its colour and the hint are still written.
  if (mode == kActModeView && Enabled) {
    p.Write(" href=\"");
    EscapeOnto(p, OpenedUrl(Url), kEscapeHtmlAttribute);
    p.Write("\" target=\"");
    EscapeOnto(p, Frame, kEscapeHtmlAttribute);
    p.Write("\"");
  }
  if (!Hint.empty()) {
    p.Write(" title=\"");
    EscapeOnto(p, Hint, kEscapeHtmlAttribute);
    p.Write("\"");
  }
  p.Write("></map>\r <img" + ElementIdAttribute(kActRoleMain) + " src=\"" +
          LibFileUrl(kPicTransparentSpacer) + "\" border=0 width=\"" + w + "px\" height=\"" + h +
          "px\" usemap=\"#map_" + n + "\"");
  // Later declarations win within a style attribute, so the border and the background colour come
  // after the general text style and override whatever it says about them.
  p.Write(" style=\"" + BuildTextStyle(style, true) + "border:none;" +
          ColorStyle(BackgroundColor(style), true) + "\">");
}

void TNodWebActZoneLink::WriteRefreshScript(const TTextStyle& style) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const int32_t c = BackgroundColor(style);
  OpenPatchScript(kActRoleMain);
  // Assigning an empty string removes the inline colour. Without that branch a zone whose colour
  // went from a set value to -1 would keep the old one until the page is loaded again.
  p->AddLoadScriptLine(c < 0 ? std::string("style.backgroundColor=\"\";")
                             : "style.backgroundColor=\"" + ColorToText(c) + "\";");
  ClosePatchScript();
}

// ---------------------------------------------------------------------------------------------------------
// The signal

void TNodWebActSignal::HandleStage(uint8_t stage) {
  TNodWebActeur::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  value_node_ = DeclareProperty(kActSignalValue, ClassTNodAliasBoolean, kNodDeclared, 0);
  // The loop covers ids 15 to 22, all of them texts, and depends on these ids staying contiguous
  // in the header. Value before it and WinToolBar after it are declared apart because their
  // property classes differ.
  for (int32_t id = kActSignalIconTrue; id <= kActSignalWinWidth; ++id)
    DeclareProperty(id, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActSignalWinToolBar, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
}

std::string TNodWebActSignal::GetChildName(int32_t id) const {
  // The names stand in the order of the property ids and are indexed by the distance from
  // kActSignalValue: id 20 gives 20 - 14 = 6, "Frame". A new id within the range needs its name at
  // the same position.
  static const char* const names[] = {"Value", "IconTrue", "IconFalse", "SoundTrue", "SoundFalse",
                                      "URL",   "Frame",    "WinHeight", "WinWidth",  "WinToolBar"};
  if (id >= kActSignalValue && id <= kActSignalWinToolBar) return names[id - kActSignalValue];
  return TNodWebActeur::GetChildName(id);
}

namespace {

// Gives the member behind a text property, so that reading and writing share one mapping. Null
// means the id is not a text of the signal, and the callers then turn to the base; Value and
// WinToolBar take that null too.
std::string* SignalText(TNodWebActSignal& s, int32_t id) {
  switch (id) {
    case kActSignalIconTrue:
      return &s.IconTrue;
    case kActSignalIconFalse:
      return &s.IconFalse;
    case kActSignalSoundTrue:
      return &s.SoundTrue;
    case kActSignalSoundFalse:
      return &s.SoundFalse;
    case kActSignalUrl:
      return &s.Url;
    case kActSignalFrame:
      return &s.Frame;
    case kActSignalWinHeight:
      return &s.WinHeight;
    case kActSignalWinWidth:
      return &s.WinWidth;
    default:
      return nullptr;
  }
}

}  // namespace

bool TNodWebActSignal::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kActSignalWinToolBar) {
    ValueFromBool(value, WinToolBar);
    return true;
  }
  if (std::string* text = SignalText(*this, id)) {
    ValueFromStr(value, *text);
    return true;
  }
  return TNodWebActeur::GetChildValue(id, value);
}

bool TNodWebActSignal::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kActSignalWinToolBar) return StoreActorBool(*this, id, value, WinToolBar);
  // Just the target frame has the short limit of 31 characters; pictures, sounds, the URL and even
  // the window's height and width may take up to 255.
  if (std::string* text = SignalText(*this, id))
    return StoreActorText(*this, id, value, *text, id == kActSignalFrame ? kActFrameNameMax : kActUrlMax);
  return TNodWebActeur::SetChildValue(id, value);
}

bool TNodWebActSignal::Value() const {
  return value_node_ != nullptr && GetAsBoolean(*value_node_);
}

void TNodWebActSignal::GetParam(int32_t role, std::string& text) {
  text.clear();
  // Without the alias node, while disabled, or for another role the call changes nothing and
  // reports nothing; the caller gets the same empty text as after a toggle.
  if (Enabled && role == kActRoleMain && value_node_ != nullptr) SetAsBoolean(*value_node_, !Value());
}

void TNodWebActSignal::PreparePage() {
  TNodWebActeur::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if (value_node_ != nullptr) {
    p->BeginLabelRow(GetText(kTextActActivity));
    p->WriteNodeValueWithLink(value_node_, 10, true);
    p->EndLabelRow();
  }
  const int32_t picture_rows[][2] = {{kTextActIconOn, kActSignalIconTrue},
                                     {kTextActIconOff, kActSignalIconFalse},
                                     {kTextActSoundOn, kActSignalSoundTrue},
                                     {kTextActSoundOff, kActSignalSoundFalse}};
  // Each pair joins a row's caption text with the property it edits, and the pick field works on
  // the child node of that id. These children exist once the create stage has run.
  for (const auto& row : picture_rows) {
    p->BeginLabelRow(GetText(row[0]));
    EmitPicturePickField(ChildById(row[1]), 35);
    p->EndLabelRow();
  }
  EmitUrlPickRow(kTextActUrlRow, kActSignalUrl);
  WriteTargetSelectRow(kTextActFrame, this, kActSignalFrame);
  // Height, width and toolbar are used by NewWindowScript alone, which OpenerScript calls for
  // "_blank" alone, so their rows are left out for other targets.
  if (Frame != "_blank") return;
  p->WriteChildTextInputRow(GetText(kTextActWinHeight), kActSignalWinHeight, 10);
  p->WriteChildTextInputRow(GetText(kTextActWinWidth), kActSignalWinWidth, 10);
  p->WriteChildRow(GetText(kTextActToolBar), kActSignalWinToolBar);
}

// Picks the script by target, with the reserved names tested first: "_top" and "_parent" are valid
// identifier paths and would otherwise be written as variables of that name. The result still
// needs HTML escaping before it goes into an attribute.
std::string TNodWebActSignal::OpenerScript() const {
  const std::string u = ScriptArgument(OpenedUrl(Url));
  // NewWindowScript escapes its arguments itself, so it gets the raw address; passing u would
  // escape it twice and change any address holding a quote or a backslash.
  if (Frame == "_blank") return NewWindowScript(OpenedUrl(Url), WinHeight, WinWidth, WinToolBar);
  if (Frame == "_top") return "ZEL.H.setUrl(top,'" + u + "');";
  if (Frame.empty() || Frame == "_self") return "document.location.href='" + u + "';";
  if (Frame == "_parent") return "ZEL.H.setUrl(parent,'" + u + "');";
  std::string lower = Frame;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A frame name reaches the script as code only when it is an identifier path.
  if (!IsScriptIdentifierPath(Frame)) return "ZEL.H.setUrl(" + FrameExpression(Frame) + ",'" + u + "');";
  // A path through a parent window is used directly, without a test for its existence. The
  // lower-case copy serves the search alone: "Parent.Main" matches too and is written with its own
  // capitals, since script names are case-sensitive.
  if (lower.find("parent") != std::string::npos) return "ZEL.H.setUrl(" + Frame + ",'" + u + "');";
  // Other identifier names are tried as a frame of this document when the script runs, with
  // WFrameSearch as the fallback. "Main" gives a test of document.Main, then setUrl(Main,MyLink)
  // or setUrl(WFrameSearch('Main'), MyLink). Frame can stand between quotes unescaped because the
  // identifier check has already ruled out quotes and "<".
  return "var MyLink='" + u + "';if (document." + Frame + ") { ZEL.H.setUrl(" + Frame +
         ",MyLink);}else {ZEL.H.setUrl(WFrameSearch('" + Frame + "'), MyLink);}";
}

void TNodWebActSignal::WriteContent(uint8_t mode, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const bool interactive = mode == kActModeView && Enabled;
  const bool on = Value();
  const std::string& picture = on ? IconTrue : IconFalse;
  const std::string& sound = on ? SoundTrue : SoundFalse;
  const bool side_label = LibAlign >= kLibAlignLeft && LibAlign <= kLibAlignBottom;
  if (interactive) {
    if (!Url.empty()) {
      // The script is escaped for the attribute on top of its own script escaping, since the
      // browser decodes the attribute before running it. The final "return false" keeps the click
      // from following the "#" link, which would scroll the page to its top.
      p.Write("<a href=# onClick=\"");
      EscapeOnto(p, OpenerScript(), kEscapeHtmlAttribute);
      p.Write("return false;\" style=\"cursor:pointer;\">");
    } else if (!side_label) {
      WriteItemLink(kActRoleMain);
    }
  }
  const std::string label = GetLabel();
  WriteActorLabelOpen(label, this, style);
  if (LibAlign == kLibAlignCentre)
    p.Write("<div style=\"position: absolute; left: 0px; top: 0px; z-index:0;\">");
  // The audio element is written just when the current state has a sound, and the load script
  // starts it, so opening the page plays the sound of the state found then.
  if (!sound.empty()) {
    p.Write("<audio " + ElementIdAttribute(kActRoleSecond) + " src=\"");
    EscapeOnto(p, PrefixSessionToUrl(sound), kEscapeHtmlAttribute);
    p.Write("\" ></audio>");
    p.AddLoadScriptLine("document.getElementById('" + ElementId(kActRoleSecond) + "').play();");
  }
  if (side_label) WriteItemLink(kActRoleMain);
  p.Write("<img" + ElementIdAttribute(kActRoleMain));
  if (!picture.empty()) {
    p.Write(" src=\"");
    EscapeOnto(p, MakePageUrl(picture), kEscapeHtmlAttribute);
    p.Write("\"");
  } else {
    p.Write(" alt=\"\" ");
  }
  p.Write(" style=\"" + BuildTextStyle(style, true) + "border:none;\">");
  if (side_label) p.EndLink();
  if (LibAlign == kLibAlignCentre) {
    // With centred alignment the label lies over the picture: both boxes are positioned
    // absolutely, the picture at z-index 0 and the label at 1. The label's top left corner, not
    // its middle, sits at the centre.
    p.Write("</div><div  style=\"position: absolute; left: 50%; top: 50%; z-index:1;" +
            BuildTextStyle(style, true) + "\">");
    p.WriteEscaped(label);
    p.Write("</div>");
  }
  WriteActorLabelClose(label, this, style);
  if (interactive) {
    if (!Url.empty()) {
      p.Write("</a>");
    } else {
      p.EndLink();
    }
  }
}

void TNodWebActSignal::WriteRefreshScript(const TTextStyle&) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool on = Value();
  const std::string& picture = on ? IconTrue : IconFalse;
  const std::string& sound = on ? SoundTrue : SoundFalse;
  // The picture is patched first and on its own, because a state without a sound ends the method
  // right after it. The addresses go into double-quoted script strings here, hence another escape
  // mode than ScriptArgument uses.
  OpenPatchScript(kActRoleMain);
  p->AddLoadScriptLine("src=\"" + Escape(MakePageUrl(picture), kEscapeScriptString) + "\";");
  ClosePatchScript();
  if (sound.empty()) return;
  OpenPatchScript(kActRoleSecond);
  // The new source is assigned before play(), so the sound heard belongs to the state just reached
  // and not to the previous one.
  p->AddLoadScriptLine("src=\"" + Escape(PrefixSessionToUrl(sound), kEscapeScriptString) + "\";");
  p->AddLoadScriptLine("play();");
  ClosePatchScript();
}
