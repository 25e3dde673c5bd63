/*
 * Implements two clickable actors of the synoptic page, a general button and an agenda button
 * built on it. Their settings are plain fields reached as child properties by id: HandleStage
 * declares them at creation, the get and set methods move the values, and ids they do not know go
 * to the base class. When drawn, WriteContent puts the script from ActionScript into the click
 * handler. GetParam separately builds the script that opens Url in the chosen frame or window. The
 * agenda button rewrites Url from its selection each time it is drawn, so GetParam then works from
 * that address.
 */
#include "synoptics/button_actors.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "synoptics/frame_actors.h"
#include "synoptics/more_actor_texts.h"
#include "synoptics/synoptic_page.h"
#include "synoptics/synoptic_texts.h"
#include "web/styles/web_styles.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActBouton, TNodWebActTxtStat_,
                      NodInfo(kKindBoolean, 536, kNodDefaultIcon, kTextActButton));
ORVO_NOD_CLASS_DEFINE(TNodWebActBtnAgenda, TNodWebActBouton,
                      NodInfo(kKindBoolean, 571, kNodDefaultIcon, kTextActAgenda));

namespace {

constexpr const char* kAgendaUrl = "/orvo/RIA/Agenda";
// Ends in a question mark so that a parameter can be appended directly, as the agenda button's
// SetChildValue does.
constexpr const char* kAgendaWeekUrl = "/orvo/RIA/Agenda?#/calendar/week?";

// The cell variant of a style: without the actor's own background.
std::string ButtonCellStyle(const TTextStyle& style) {
  // Changes a copy, because the caller goes on using its style for the label and the value cell.
  TTextStyle s = style;
  s.FrameColor = -1;
  return BuildTextStyle(s, false);
}

// Maps the ids of the text properties to their fields for both reading and writing. Null means the
// id is not one of them, and the caller passes it to the base class. A new text property needs a
// case here, a declaration in HandleStage and a name in GetChildName.
std::string* ButtonText(TNodWebActBouton& b, int32_t id) {
  switch (id) {
    case kActButtonIcon:
      return &b.Icon;
    case kActButtonRollOver:
      return &b.RollOver;
    case kActButtonUrl:
      return &b.Url;
    case kActButtonFrame:
      return &b.Frame;
    case kActButtonWinHeight:
      return &b.WinHeight;
    case kActButtonWinWidth:
      return &b.WinWidth;
    default:
      return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The button

void TNodWebActBouton::HandleStage(uint8_t stage) {
  // The base class goes first, so the size set at the end replaces whatever it chose. Only the
  // create stage does more; running the rest at a later stage would reset the size.
  TNodWebActTxtStat_::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActButtonAction, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kActButtonNoCadre, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  DeclareProperty(kActButtonIcon, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActButtonRollOver, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActButtonUrl, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActButtonFrame, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActButtonWinHeight, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActButtonWinWidth, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActButtonWinToolBar, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  Width = 200;
  Height = 25;
}

std::string TNodWebActBouton::GetChildName(int32_t id) const {
  switch (id) {
    case kActButtonAction:
      return "Action";
    case kActButtonNoCadre:
      return "NoCadre";
    case kActButtonIcon:
      return "Icon";
    case kActButtonRollOver:
      return "RollOver";
    case kActButtonUrl:
      return "URL";
    case kActButtonFrame:
      return "Frame";
    case kActButtonWinHeight:
      return "WinHeight";
    case kActButtonWinWidth:
      return "WinWidth";
    case kActButtonWinToolBar:
      return "WinToolBar";
    default:
      return TNodWebActTxtStat_::GetChildName(id);
  }
}

bool TNodWebActBouton::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kActButtonAction) {
    ValueFromSmall(value, static_cast<int8_t>(Action));
    return true;
  }
  if (id == kActButtonNoCadre || id == kActButtonWinToolBar) {
    ValueFromBool(value, id == kActButtonNoCadre ? NoCadre : WinToolBar);
    return true;
  }
  if (std::string* text = ButtonText(*this, id)) {
    ValueFromStr(value, *text);
    return true;
  }
  return TNodWebActTxtStat_::GetChildValue(id, value);
}

bool TNodWebActBouton::SetChildValue(int32_t id, const TZODValue& value) {
  if (id == kActButtonAction) {
    // Out-of-range input is clamped, not refused: -3 is stored as 0 and 12 as 7. ChildChanged is
    // called only when the stored value differs, but the id counts as handled either way.
    const auto v = static_cast<uint8_t>(std::clamp(ValueAsLong(value), 0, 7));
    if (v != Action) {
      Action = v;
      ChildChanged(id);
    }
    return true;
  }
  if (id == kActButtonNoCadre) return StoreActorBool(*this, id, value, NoCadre);
  if (id == kActButtonWinToolBar) return StoreActorBool(*this, id, value, WinToolBar);
  // The frame name has its own length limit; the other texts, including the window height and
  // width, share the URL limit.
  if (std::string* text = ButtonText(*this, id))
    return StoreActorText(*this, id, value, *text, id == kActButtonFrame ? kActFrameNameMax : kActUrlMax);
  return TNodWebActTxtStat_::SetChildValue(id, value);
}

// Adds the button's rows below those of the base class. It relies on WritePage having opened the
// table and made this actor the current node, since the rows are given by child id alone.
void TNodWebActBouton::PreparePage() {
  TNodWebActTxtStat_::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if ((Options & kActNoActionRow) == 0)
    WriteButtonActionRow(GetText(kTextActActionType), ChildById(kActButtonAction));
  p->WriteChildRow(GetText(kTextActNoBoard), kActButtonNoCadre);
  for (const auto& row :
       {std::pair{kTextActIconUrl2, kActButtonIcon}, std::pair{kTextActRollOver, kActButtonRollOver}}) {
    p->BeginLabelRow(GetText(row.first));
    EmitPicturePickField(ChildById(row.second), 35);
    p->EndLabelRow();
  }
  if ((Options & kActNoUrlRow) == 0) EmitUrlPickRow(kTextActUrlRow, kActButtonUrl);
  WriteTargetSelectRow(kTextActFrame, this, kActButtonFrame);
  // The window's height, width and tool bar matter only to a new window, as in GetParam, so their
  // rows are left out for other targets.
  if (Frame != "_blank") return;
  p->WriteChildTextInputRow(GetText(kTextActWinHeight), kActButtonWinHeight, 10);
  p->WriteChildTextInputRow(GetText(kTextActWinWidth), kActButtonWinWidth, 10);
  if ((Options & kActNoToolBarRow) == 0) p->WriteChildRow(GetText(kTextActToolBar), kActButtonWinToolBar);
}

// Builds the script that opens the button's Url in its target. The text is cleared first, so a
// disabled button or a role other than the main one gives an empty script. An empty frame name
// counts as _self.
void TNodWebActBouton::GetParam(int32_t role, std::string& text) {
  text.clear();
  if (!Enabled || role != kActRoleMain) return;
  const std::string url = MakePageUrl(Url);
  const std::string u = ScriptArgument(url);
  if (Frame == "_blank") {
    // NewWindowScript is handed the plain URL, while the other branches insert the escaped one
    // into a quoted script string.
    text = NewWindowScript(url, WinHeight, WinWidth, WinToolBar);
  } else if (Frame == "_top") {
    text = "ZEL.H.setUrl(top,'" + u + "');";
  } else if (Frame.empty() || Frame == "_self") {
    text = "ZEL.H.setUrl(document,'" + u + "');";
  } else if (Frame == "_parent") {
    text = "ZEL.H.setUrl(parent,'" + u + "');";
  } else {
    // Any other name is looked up in the browser: a Frame of menu gives
    // ZEL.H.setUrl(WFrameSearch('menu'),'...').
    text = "ZEL.H.setUrl(WFrameSearch('" + ScriptArgument(Frame) + "'),'" + u + "');";
  }
}

// Returns plain script without HTML escaping; WriteContent escapes it when it writes the click
// attribute. Url and Frame play no part here, they are used by GetParam.
std::string TNodWebActBouton::ActionScript() {
  TNod* view = ViewNode();
  const std::string p5 = ScriptArgument(NodePageUrl(view, kSynPageLive));
  switch (Action) {
    case kActButtonSubmit:
      // Runs inside the click handler, so this.id is the id of the clicked element, and the form
      // is posted to the live page with that id as ITEM.
      return "document.WFORM.action='" + p5 + "?ITEM='+this.id; document.WFORM.submit();";
    case kActButtonReset:
      return "reset()";
    case kActButtonReload:
      return "ZEL.H.setUrl(self, '" + p5 + "');";
    case kActButtonBack:
      return "history.back()";
    case kActButtonForward:
      return "history.forward()";
    case kActButtonUp: {
      // The search starts at the view's parent, so the view itself is never the result. Nodes that
      // are not a TNodSynoptique are skipped, and when none is found the script is empty and a
      // click does nothing.
      TNod* outer = view != nullptr ? view->Parent() : nullptr;
      while (outer != nullptr && dynamic_cast<TNodSynoptique*>(outer) == nullptr) outer = outer->Parent();
      if (outer == nullptr) return std::string();
      return "ZEL.H.setUrl(parent,'" + ScriptArgument(NodePageUrl(outer, -1)) + "');";
    }
    case kActButtonPrint:
      return "window.print();";
    default:
      // Every action without a case of its own ends here: the browser asks the view's activation
      // page for this button, named by its main element id.
      return "ZEL.H.setUrl(self,'" +
             ScriptArgument(NodePageUrl(view, kSynPageActivate) + "?" +
                            AppendUrlParam("ITEM", ElementId(kActRoleMain))) +
             "')";
  }
}

// Draws either a real button or, with NoCadre, a div in its place; the closing tag at the end
// tests NoCadre again and must agree with the opening one. The click handler is written only in
// view mode for an enabled button, so a click in edit or layout mode cannot run the action.
void TNodWebActBouton::WriteContent(uint8_t mode, const TTextStyle& style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  const std::string label = GetLabel();
  WriteActorLabelOpen(label, this, style);
  p.Write(std::string(NoCadre ? "<div" : "<button type=\"button\"") + ElementIdAttribute(kActRoleMain));
  std::string prefix;
  if (mode == kActModeLayout) {
    prefix = "cursor:move;";
  } else if (mode == kActModeView && Enabled) {
    p.Write(" onClick=\"");
    // The script contains characters that are special in HTML, such as the ampersand of a URL, so
    // it is escaped as a whole for the attribute.
    EscapeOnto(p, ActionScript(), kEscapeHtmlAttribute);
    p.Write("\"");
    prefix = "cursor:pointer;";
  }
  if (mode != kActModeView || !Enabled) p.Write(" disabled ");
  p.Write(" style=\"" + prefix + "width:" + IntToStr(Width) + "px;height:" + IntToStr(Height) + "px;" +
          ButtonCellStyle(style) +
          (NoCadre ? "display: table-cell;" : "overflow: hidden; padding: 1px 0.5px;") + "\">");
  if (!Icon.empty()) {
    // With a centred label, the label and the icon are two layers at the same corner: the label
    // has z-index 1 and the icon's table 0, so the text stays readable over the picture.
    const bool centre = LibAlign == kLibAlignCentre;
    if (centre) {
      p.Write("<div style=\"position:absolute;left:0;top:0;z-index:1;\">");
      p.WriteEscaped(label);
      p.Write("</div><div style=\"position:absolute;left:0;top:0;z-index:0;\">");
    }
    p.Write("<table style=\"display: inline-table;\"><tbody><tr><td><img border=\"0\" src=\"");
    EscapeOnto(p, MakePageUrl(Icon), kEscapeHtmlAttribute);
    p.Write("\"");
    if (!RollOver.empty()) {
      p.Write(" onmouseover=\"");
      // Escaped twice, from the inside out: first as a script string, then as an HTML attribute.
      // Leaving with the mouse puts the normal icon back.
      EscapeOnto(p, "this.src='" + ScriptArgument(MakePageUrl(RollOver)) + "'", kEscapeHtmlAttribute);
      p.Write("\" onmouseout=\"");
      EscapeOnto(p, "this.src='" + ScriptArgument(MakePageUrl(Icon)) + "'", kEscapeHtmlAttribute);
      p.Write("\"");
    }
    p.Write("></td>");
    // Beside an icon the value gets its own styled cell; without an icon it is written straight
    // into the button.
    if (!Value.empty()) {
      p.Write("<td " + TextStyleAttribute(style, true) + ">");
      p.WriteEscaped(Value);
      p.Write("</td>");
    }
    p.Write("</tr></tbody></table>");
    if (centre) p.Write("</div>");
  } else if (!Value.empty()) {
    p.WriteEscaped(Value);
  }
  p.Write(NoCadre ? "</div>" : "</button>");
  WriteActorLabelClose(label, this, style);
}

// ---------------------------------------------------------------------------------------------------------
// The agenda button

void TNodWebActBtnAgenda::HandleStage(uint8_t stage) {
  // The base class must run first, because it sets the size to 200 by 25; only the width is
  // changed here, so a new agenda button is 90 by 25. The _blank frame makes GetParam open a new
  // window, 800 wide and 600 high.
  TNodWebActBouton::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kActAgendaSelect, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kActAgendaValue, ClassTNodPropVirtualString, kNodDeclared, 0);
  Value = GetText(kTextActAgenda);
  Url = kAgendaWeekUrl;
  Frame = "_blank";
  WinHeight = "600";
  WinWidth = "800";
  Icon.clear();
  Width = 90;
}

std::string TNodWebActBtnAgenda::GetChildName(int32_t id) const {
  if (id == kActAgendaSelect) return "RessSelect";
  if (id == kActAgendaValue) return "SelectValue";
  return TNodWebActBouton::GetChildName(id);
}

bool TNodWebActBtnAgenda::GetChildValue(int32_t id, TZODValue& value) {
  if (id == kActAgendaSelect || id == kActAgendaValue) {
    ValueFromStr(value, id == kActAgendaSelect ? RessSelect : SelectValue);
    return true;
  }
  return TNodWebActBouton::GetChildValue(id, value);
}

bool TNodWebActBtnAgenda::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kActAgendaSelect:
      return StoreActorText(*this, id, value, RessSelect, kActUrlMax);
    case kActAgendaValue:
      return StoreActorText(*this, id, value, SelectValue, kActUrlMax);
    case kActButtonUrl: {
      // Whatever is posted: the week view, of the selected resource for a one-resource selection.
      TZODValue url;
      // With RessSelect 1 and SelectValue abc the stored address is
      // /orvo/RIA/Agenda?#/calendar/week?r=abc; any other selection gives the week address alone.
      ValueFromStr(url, StrToInt(RessSelect) == 1 ? std::string(kAgendaWeekUrl) + "r=" + SelectValue
                                                  : std::string(kAgendaWeekUrl));
      return TNodWebActBouton::SetChildValue(id, url);
    }
    default:
      return TNodWebActBouton::SetChildValue(id, value);
  }
}

// Turns the selection into an address through the serial number of the node that SelectValue
// names. For serial 42, kind 1 gives ?resourceFilter=42&resourceId=42 and a higher kind only
// ?resourceFilter=42. With no selection kind, an empty path or a node that is not found, the plain
// agenda address is returned.
std::string TNodWebActBtnAgenda::AgendaUrl() const {
  TNod* node = SelectValue.empty() ? nullptr : FindByPath(this, SelectValue);
  const int32_t serial = node != nullptr ? node->Serial() : 0;
  const int32_t kind = StrToInt(RessSelect);
  if (kind <= 0 || serial <= 0) return kAgendaUrl;
  const std::string s = IntToStr(serial);
  if (kind == 1) return std::string(kAgendaUrl) + "?resourceFilter=" + s + "&resourceId=" + s;
  return std::string(kAgendaUrl) + "?resourceFilter=" + s;
}

void TNodWebActBtnAgenda::PreparePage() {
  TNodWebActBouton::PreparePage();
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* select = ChildById(kActAgendaSelect);
  if (p == nullptr || select == nullptr) return;
  p->WriteSubtitleRow(GetText(kTextActBasicSelection));
  p->BeginLabelRow(GetText(kTextActSelectionType));
  p->Write("<select name=\"");
  // The field is named after the property's path, which ties the chosen option to RessSelect.
  EscapeOnto(*p, select->GetPath(), kEscapeHtmlAttribute);
  p->Write("\">");
  const int32_t current = StrToInt(RessSelect);
  for (int32_t i = 0; i < 4; ++i) {
    p->Write("<option value=\"" + IntToStr(i) + "\"" + (i == current ? " selected" : "") + ">");
    // The option texts are found by counting up from kTextActSelectAll, so the four text ids must
    // stay consecutive and in option order.
    p->WriteEscaped(GetText(kTextActSelectAll + i));
    p->Write("</option>");
  }
  p->Write("</select>");
  p->EndLabelRow();
  // Kind 0 needs no value, so it has no input row. The range test also protects the caption index:
  // kind 2 takes captions[1], the folder text.
  if (current >= 1 && current <= 3) {
    static const int32_t captions[] = {kTextActSelResource, kTextActSelFolder, kTextActSelSet};
    p->WriteChildTextInputRow(GetText(captions[current - 1]), kActAgendaValue, 40);
  }
}

void TNodWebActBtnAgenda::WriteContent(uint8_t mode, const TTextStyle& style) {
  if (CurrentPageBuffer == nullptr) return;
  TZODValue url;
  ValueFromStr(url, AgendaUrl());
  // Calls the base class's setter on purpose: this class's own setter ignores the value it is
  // given and would store the week address instead. Drawing the button therefore updates its Url
  // property, which GetParam reads later.
  TNodWebActBouton::SetChildValue(kActButtonUrl, url);
  TNodWebActBouton::WriteContent(mode, style);
}
