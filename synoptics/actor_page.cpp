// The web actor on the live page (outer div), in the hidden refresh page (refresh span) and its own property
// window.
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "synoptics/actor_texts.h"
#include "synoptics/web_actor.h"
#include "web/styles/web_styles.h"

namespace {

// Blink codes 6, 7 and 8 also get a dotted border on the live page; 5 and 9 do not.
bool IsDottedBlink(uint8_t blink) {
  return blink >= 6 && blink <= 8;
}

// The pop-up help of a node-bound actor: the node's two status texts, the first one replaced by the hint,
// then the identity, when empty.
void WriteHelpAttribute(THTMLBuffer& p, TNodWebActeur& actor) {
  // Writes nothing when PopUpLink is off or the node gives no status texts. Each text is cut to
  // 255 before it is escaped, so the cut cannot fall inside an escape sequence.
  std::string first, second;
  if (!actor.PopUpLink || !actor.GetStatusTexts(first, second)) return;
  if (first.empty()) first = !actor.Hint.empty() ? actor.Hint : actor.Identity;
  p.Write(" onMouseOver=\"return WHelp('" + ScriptAttributeText(CutText(first, 255)) + "','" +
          ScriptAttributeText(CutText(second, 255)) + "',event);\"");
}

// The edit context menu and the property window opener of modes 1 and 2.
void WriteEditHandlers(THTMLBuffer& p, TNodWebActeur& actor) {
  // The URL lands in a script string inside a double-quoted attribute, hence the script-attribute
  // escaping. Both menu entries open this same page and differ only in the ending, >0 for edit and
  // >1 for delete.
  const std::string url = ScriptAttributeText(NodePageUrl(&actor, 0));
  p.Write(" oncontextmenu=\"WDivInfo(_GetPosRef(this),_GetPosX(this)+32,_GetPosY(this)+16,'|a>" + url + ">" +
          ScriptAttributeText(GetText(kTextActEdit)) + ">0|a>" + url + ">" +
          ScriptAttributeText(GetText(kTextActDelete)) + ">1');return false;\" ");
  // Opens with the same width and height that WritePage passes to ResizeWindowOnLoad; change both
  // through the shared constants.
  p.Write(" ondblclick=\"window.open('" + url + "','" + ScriptAttributeText(GetText(kTextActWindowName)) +
          "','width=" + IntToStr(kActWindowWidth) + ",height=" + IntToStr(kActWindowHeight) +
          ",dependent=yes,scrollbars=yes,resizable=yes');\"");
}

}  // namespace

void TNodWebActeur::WriteOuterDiv(uint8_t mode, const TTextStyle& page_style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || !Visible()) return;
  THTMLBuffer& p = *page;
  p.Write("\r");
  TTextStyle style;
  uint8_t blink = 0;
  ResolveStyle(page_style, style, blink);
  p.RequireScripts(1u << kScriptGui);
  p.Write("<div " + ElementIdAttribute(kActRoleDiv));
  // An actor with kActNoSize gets no width, height or background, and layout mode treats it
  // separately below.
  const bool sized = (Options & kActNoSize) == 0;
  if (mode == kActModeView) WriteHelpAttribute(p, *this);
  if (mode == kActModeEdit || mode == kActModeLayout) WriteEditHandlers(p, *this);
  if (mode == kActModeView) {
    // Both branches leave the style attribute open. Everything up to the closing quote after the
    // background colour must therefore be plain CSS.
    p.Write(" data-wflash=\"F" + IntToStr(blink) + "\" data-wflashrun=\"Fx\" style=\"");
    if (IsDottedBlink(blink)) p.Write("border-style:dotted;border-width:2px;");
  } else {
    p.Write(" style=\"");
    if (mode == kActModeLayout && sized) p.Write("border-style:dotted;border-width:1px; cursor: move;");
  }
  // Number is the stacking order as well as the displayed ID, so an actor with a higher number
  // covers one with a lower number.
  p.Write("position:absolute;z-index:" + IntToStr(Number) + ";top:" + IntToStr(Top) +
          "px;left:" + IntToStr(Left) + "px;");
  if (sized) {
    // Layout forces the fixed size, so the div matches the Width by Height click zone written
    // further down, even for an actor that otherwise grows with its content. Elsewhere 2 is fixed,
    // 1 is a minimum size and any other value fits the content.
    const uint8_t size_mode = mode == kActModeLayout ? 2 : SizeMode();
    if (size_mode == 2) {
      p.Write("width:" + IntToStr(Width) + "px;height:" + IntToStr(Height) + "px;");
    } else if (size_mode == 1) {
      p.Write("min-width:" + IntToStr(Width) + "px;min-height:" + IntToStr(Height) + "px;");
    } else {
      p.Write("display: inline-block; width: auto; height: auto;");
    }
  }
  if (mode != kActModeLayout && (Options & kActNoBackground) == 0 && sized)
    p.Write(ColorStyle(BackgroundColor(style), true));
  p.Write("\"");
  if (!Hint.empty()) {
    p.Write(" title=\"");
    EscapeOnto(p, Hint, kEscapeHtmlAttribute);
    p.Write("\"");
  }
  p.Write(">\r");
  if (mode != kActModeView) WriteOverlay();
  if (mode == kActModeLayout) {
    if (!sized) {
      // With no size there is no rectangle for a click zone, so the real content is drawn and the
      // placeholder picture is laid over its top left corner.
      WriteContent(mode, style);
      p.Write("\r <img border=\"0\" style=\"position:absolute;top:0;left:0;\" src=\"");
      p.Write(LibFileUrlOfKind(kPicActPlaceholder, 2));
      p.Write("\">");
    } else {
      WriteEditClickZone(p, Number, Width, Height, "", "");
    }
    // The label sits 10 pixels above the div's top edge, so it names the actor in layout without
    // covering it.
    p.Write("\r <font style=\"font-family:'Terminal';font-size:8px;position:absolute;top:-10px;left:0;\">");
    p.WriteEscaped(GetLabel());
    p.Write("</font>\r <input" + ElementIdAttribute(kActRoleEditInput) + " type=\"hidden\">");
  } else {
    WriteContent(mode, style);
  }
  p.Write("\r</div>\r");
}

// Updates an actor that is already on the live page: the span holds scripts, not a second copy of
// the markup. Position, size and blink code are patched between OpenPatchScript and
// ClosePatchScript, then WriteRefreshScript handles the content. An actor that is not visible
// sends no patch.
void TNodWebActeur::WriteRefreshSpan(const TTextStyle& page_style) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || !Visible()) return;
  THTMLBuffer& p = *page;
  p.Write("\r<span " + ElementIdAttribute(kActRoleDiv) + ">");
  TTextStyle style;
  uint8_t blink = 0;
  ResolveStyle(page_style, style, blink);
  OpenPatchScript(kActRoleDiv);
  // The line names no element, so it works only inside the open patch script, which supplies the
  // target.
  p.AddLoadScriptLine("style.top=\"" + IntToStr(Top) + "px\";");
  p.AddLoadScriptLine("style.left=\"" + IntToStr(Left) + "px\";");
  if ((Options & kActNoSize) == 0) {
    // Follows the size rules of WriteOuterDiv in view mode; a change to one must be made in the
    // other, or a refresh would resize the actor.
    const uint8_t size_mode = SizeMode();
    p.AddLoadScriptLine("style.display=\"inline-block\";");
    if (size_mode == 2) {
      p.AddLoadScriptLine("style.width=\"" + IntToStr(Width) + "px\";");
      p.AddLoadScriptLine("style.height=\"" + IntToStr(Height) + "px\";");
    } else if (size_mode == 1) {
      p.AddLoadScriptLine("style.minWidth=\"" + IntToStr(Width) + "px\";");
      p.AddLoadScriptLine("style.minHeight=\"" + IntToStr(Height) + "px\";");
    } else {
      p.AddLoadScriptLine("style.width=\"auto\";");
      p.AddLoadScriptLine("style.height=\"auto\";");
    }
  }
  p.AddLoadScriptLine("setAttribute(\"data-wflash\",\"F" + IntToStr(blink) + "\");");
  ClosePatchScript();
  WriteRefreshScript(style);
  p.Write("\r</span>\r");
}

// ---------------------------------------------------------------------------------------------------------
// The property window

namespace {

// Enter does the same as the validate button: it submits the form and then reloads the opener. The
// try block lets the submit stand when there is no reachable opener. WritePage adds each entry as
// one script line.
constexpr const char* kWindowScript[] = {
    "window.focus();\rwindow.onkeydown=checkKeycode;",
    "function checkKeycode(e) { ",
    "var event = window.getEvent(e);",
    "if((event.key != null && event.key === \"Enter\") || (e.keyCode != null && event.keyCode === 13)) {",
    "ValidPage();  event.preventDefault(); return false;",
    "} }",
    "function ValidPage(){",
    "document.WFORM.submit();",
    "try {window.opener.location.href=window.opener.location.href;}catch(e){}}",
};

}  // namespace

void TNodWebActeur::WriteStateRows(THTMLBuffer& p) {
  if ((Options & kActNoStates) != 0) return;
  // The results are dropped; the calls are made for their effect, and for all three states before
  // the first row is written.
  for (int32_t i = 0; i < 3; ++i) LinkedState(i);
  const int32_t labels[] = {kTextActAlarm, kTextActFault, kTextActSyncro};
  // The child id is counted up from kActAlarm, so the alarm, fault and syncro ids must stay
  // consecutive and in the order of the labels.
  for (int32_t i = 0; i < 3; ++i) p.WriteChildPropertiesRow(labels[i], kActAlarm + i, 30, true);
}

void TNodWebActeur::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // The posted action and AfterPage come before Clear, ahead of anything this method writes to the
  // page.
  p.LastPostedAction();
  AfterPage();
  p.Clear(false);
  p.ResizeWindowOnLoad(kActWindowWidth, kActWindowHeight);
  SetSessionVarNode(p, kActLastParamVar, this);
  p.MarkGridPresent();
  for (const char* line : kWindowScript) p.AddScriptLine(0, line);
  p.AddHeaderButton(kPicEnable, GetText(kTextActValidate), "ValidPage();");
  const std::string title = GetText(kTextActActor) + " " + NodClassLabel(Class()) + " \"" + GetLabel() + "\"";
  p.BeginHeaderForm(title, static_cast<int32_t>(GetIconPos()), this, p.PageCode, 0, true);
  p.BeginTableRightCol(150, 23);
  TNod* saved = p.CurrentNode;
  // The child rows below receive only an id and look it up on CurrentNode, so it must be this
  // actor until the last row; the earlier node is put back afterwards.
  p.CurrentNode = this;
  p.WriteLabelNoteRow("ID", IntToStr(Number) + " (" + GetName() + ")");
  p.WriteChildTextInputRow(GetText(kTextActLegend), kActIdentity, 63);
  if ((Options & kActNoHint) == 0) p.WriteChildTextInputRow(GetText(kTextActHint), kActHint, 50);
  p.WriteSubtitleRow(GetText(kTextActAttribute));
  p.WriteChildRow(GetText(kTextActVisible), 0);
  p.WriteChildRow(GetText(kTextActEnabled), kActEnabled);
  // The row appears only for classes descending from TNodWebActNOD, tested by class name.
  if (NodClassInheritsNamed(&Class(), "TNodWebActNOD"))
    p.WriteChildRow(GetText(kTextActPopUpLink), kActPopUpLink);
  p.WriteSubtitleRow(GetText(kTextActPosition));
  p.WriteChildRow(GetText(kTextActLeft), kActLeft);
  p.WriteChildRow(GetText(kTextActTop), kActTop);
  if ((Options & kActNoSize) == 0) {
    p.WriteChildRow(GetText(kTextActWidth), kActWidth);
    p.WriteChildRow(GetText(kTextActHeight), kActHeight);
  }
  if ((Options & kActNoStyle) == 0) WriteStyleSelectRow(kTextActStyle, ChildById(kActStyle));
  if ((Options & (kActNoLibAlign | kActNoLibAlignRow)) == 0)
    WriteLabelPositionRow(kTextActLegend, ChildById(kActLibAlign), true);
  WriteStateRows(p);
  // Derived classes add their own rows here, so the call must stay before CurrentNode is restored
  // and before the table ends.
  PreparePage();
  p.CurrentNode = saved;
  p.EndTable();
}
