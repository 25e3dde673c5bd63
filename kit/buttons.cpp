// Pictures, picture buttons, push buttons, the button bar, upload and pop-up buttons and pop-up links.
//
// A push button never submits by itself: its script adds a hidden input named "BP_" + code (or a control
// name) to the page's one form and submits it; the server reads the name back as the action code.
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "nodes/node.h"

namespace {

// Leaves the new element in the script variable MyIn, which the submit buttons use afterwards to
// take it out of the form again. The name stands in a quoted script string, so it is escaped for
// one.
std::string HiddenInputScript(std::string_view name) {
  return "var MyIn=document.createElement('input');MyIn.type='hidden';MyIn.name='" +
         Escape(name, kEscapeScriptQuotes) + "';document.forms[0].appendChild(MyIn);";
}

// The three global lines that define HideAllBp for the upload buttons (once per page).
void AddHideAllBp(THTMLBuffer& b) {
  // Section 0 is searched for the function's first line, so a page with several upload buttons
  // defines it once. The search text must keep the same wording as the script added below.
  if (b.ScriptSectionHas(0, "function HideAllBp()")) return;
  b.AddGlobalScript(
      "\rfunction HideAllBp()\r{\rvar x = document.getElementsByTagName('table');var "
      "y=document.getElementsByTagName('input')\rfor (var i=0;i<x.length;i++)\r{\rif (x[i].WClass == "
      "'WBP')\rx[i].style.display = 'none';\r}");
  // This piece opens a loop and an if that the next piece closes together with the function
  // itself, so the three calls must stay in this order.
  b.AddGlobalScript("for (var i=0;i<y.length;i++)\r{\rif (y[i].type == 'file'){\r");
  // The busy picture goes into a new cell at the end of the element two levels above each file
  // input, which is the table row when the input stands directly in a cell.
  b.AddGlobalScript("MyImg=document.createElement(\"img\");MyImg.src=\"" +
                    CutText(Escape(MakePageUrl(LibFileUrlOfKind(kPicBusy, 2)), kEscapeScriptString), 255) +
                    "\";MyCell=document.createElement(\"TD\");MyCell.appendChild(MyImg);y[i].parentNode."
                    "parentNode.appendChild(MyCell);\r}}\rreturn true;}");
}

// The script climbs from the button to the enclosing FORM and adds the hidden input there, not to
// the page's first form. Kinds 0 and 1 then hide the buttons and submit, 2 resets, 3 submits and
// closes the window, and another kind only adds the input.
std::string UploadScript(std::string_view button, int kind, bool own_form) {
  std::string s = "var Ip=document.createElement('input');Ip.type='hidden';Ip.name='" +
                  Escape(button, kEscapeScriptQuotes) + "';" +
                  (own_form ? "var Fm=this.parentNode;" : "var Fm=parentNode;") +
                  "while(Fm.tagName!='FORM')Fm=Fm.parentNode;Fm.appendChild(Ip);";
  switch (kind) {
    case 0:
    case 1:
      s += "HideAllBp();Fm.submit();";
      break;
    case 2:
      s += "reset();";
      break;
    case 3:
      s += "HideAllBp();Fm.submit();WThisWinDoClose();";
      break;
    default:
      break;
  }
  return s;
}

// A question opens an if block that the caller has to close after its own script. Without a
// question there is no block, so callers test the same text again before they write the closing
// brace.
std::string ConfirmOpen(std::string_view confirm) {
  return confirm.empty()
             ? std::string()
             : "if (confirm('" + CutText(Escape(confirm, kEscapeScriptString), 255) + "')==true){";
}

}  // namespace

// A section number out of range counts as not holding the text, and no section is read for it.
bool THTMLBuffer::ScriptSectionHas(int section, std::string_view text) const {
  if (section < 0 || section >= kScriptSectionCount) return false;
  return ScriptSection(section).View().find(text) != std::string_view::npos;
}

// ---- pictures

void THTMLBuffer::BeginImageTag(std::string_view url) {
  // The tag is left open after a trailing space so that callers can add style, title or script
  // attributes before they close it.
  Write("<img align=\"middle\" src=\"");
  AppendPageUrl(*this, url, kEscapeHtmlAttribute);
  Write("\" Border=\"0\" ");
}

// File id 0 is not caught here: LibFileUrl gives an empty address for it and the image would get
// an empty src, so callers with a variable id test for 0 first.
void THTMLBuffer::BeginLibImage(int32_t file_id) {
  BeginImageTag(LibFileUrl(file_id));
}

void THTMLBuffer::WriteLibImageTitleText(int32_t file_id, std::string_view title) {
  if (file_id == 0) return;
  BeginLibImage(file_id);
  if (!title.empty() && !SmallScreen) {
    // EmitAttribute writes to CurrentPageBuffer, so this page has to be the current one while it
    // runs.
    TCurrentPageScope scope(this);
    EmitAttribute("title", title);
  }
  CloseTag();
}

void THTMLBuffer::WriteImageUrl(std::string_view url) {
  BeginImageTag(url);
  CloseTag();
}

namespace {
// A button's name: this and its code (at most 14 characters, within the 15 a name may have).
constexpr std::string_view kButtonNamePrefix = "BP_";
}  // namespace

std::string THTMLBuffer::ButtonName(int code) const {
  std::string n = std::string(kButtonNamePrefix) + std::to_string(code);
  return CutText(n, 15);
}

// ---- picture buttons

void THTMLBuffer::WriteImageButton(std::string_view script, int code, std::string_view src,
                                   std::string_view title, bool enabled, bool sized,
                                   std::string_view extra_style) {
  // One method writes three forms: a disabled button is a faded image without a handler, one with
  // a script is an image that runs it on a click, and one without a script is an image input that
  // the browser submits itself. The shared attributes follow, so each branch must leave its tag
  // open.
  TCurrentPageScope scope(this);
  std::string style;
  if (!enabled) {
    Write("\r<img");
    style = "opacity: 0.2;";
  } else if (!script.empty()) {
    Write("\r<img onclick=\"");
    EscapeOnto(*this, script, kEscapeHtmlAttribute);
    Write("\"");
    style = "cursor:pointer;";
  } else {
    // Kind 7 is "image" in EmitInputOpen's table. Browsers send such an input as name.x and name.y
    // with the click position, not under the plain name.
    EmitInputOpen(7);
  }
  Write(" src=\"");
  AppendPageUrl(*this, src, kEscapeHtmlAttribute);
  Write("\"");
  // The name ButtonName gives, written in place.
  Write(" name=\"");
  Write(kButtonNamePrefix);
  WriteInt(code);
  Write("\" align=\"middle\"");
  // Size and title belong to enabled buttons only, so sized has no effect on a disabled picture.
  if (enabled) {
    if (sized) Write(" width=\"20\" height=\"20\"");
    if (!title.empty()) EmitAttribute("title", title);
  }
  // The caller's style comes last in the one style attribute, so it wins where it sets the same
  // property as the cursor or opacity above.
  style += extra_style;
  if (!style.empty()) {
    Write(" style=\"");
    EscapeOnto(*this, style, kEscapeHtmlAttribute);
    Write("\"");
  }
  Write(">");
}

void THTMLBuffer::WriteLibImageButton(std::string_view script, int code, int32_t picture, int32_t title_id,
                                      bool enabled) {
  // Kind 2 sets the .gif ending directly, without the look at the file's first bytes that kind 1
  // would need.
  WriteImageButton(script, code, LibFileUrlOfKind(picture, 2), title_id != 0 ? GetText(title_id) : "",
                   enabled, true, "");
}

void THTMLBuffer::WriteImageSubmit(int code, int32_t picture, int32_t title_id, bool enabled) {
  TCurrentPageScope scope(this);
  const std::string url = MakePageUrl(LibFileUrlOfKind(picture, 2));
  // The enabled form submits without any script, under the name from ButtonName. The disabled one
  // is a bare image with no name or title, so it sends nothing.
  if (enabled) {
    EmitInputOpen(7);
    Write(" src=\"");
    EscapeOnto(*this, url, kEscapeHtmlAttribute);
    Write("\"");
    EmitNameAttribute(ButtonName(code));
    if (title_id != 0) EmitAttribute("title", GetText(title_id));
    Write(">");
  } else {
    Write("<img src=\"");
    EscapeOnto(*this, url, kEscapeHtmlAttribute);
    Write("\" style=\"opacity: 0.2;\">");
  }
}

void THTMLBuffer::WriteConfirmImageLink(int32_t picture, std::string_view script, std::string_view confirm,
                                        std::string_view title) {
  // Without a picture there is nothing to click, so not even the script is written.
  if (picture == 0) return;
  TCurrentPageScope scope(this);
  BeginLibImage(picture);
  Write("style=\"cursor:pointer;\"");
  if (!title.empty()) EmitAttribute("title", title);
  Write(" OnClick=\"");
  // ConfirmOpen has already escaped the question for its script string. The second escape is for
  // the attribute, because the browser undoes the attribute's escaping before it runs the script.
  EscapeOnto(*this, ConfirmOpen(confirm), kEscapeHtmlAttribute);
  EscapeOnto(*this, script, kEscapeHtmlAttribute);
  // Closes the block that ConfirmOpen opened, so it depends on the same test for an empty
  // question.
  if (!confirm.empty()) Write("}");
  Write("\">");
}

void THTMLBuffer::WriteConfirmSubmitImage(int code, int32_t picture, std::string_view confirm,
                                          std::string_view title) {
  // An empty question writes nothing here, whereas WriteConfirmImageLink then runs its script
  // without asking.
  if (picture == 0 || confirm.empty()) return;
  TCurrentPageScope scope(this);
  BeginLibImage(picture);
  Write("style=\"cursor:pointer;\"");
  if (!title.empty()) EmitAttribute("title", title);
  Write("\r OnClick=\"if (confirm('");
  EscapeOnto(*this, CutText(Escape(confirm, kEscapeScriptString), 255), kEscapeHtmlAttribute);
  // ButtonName yields only letters, an underscore, digits and perhaps a minus sign, so the name
  // needs no escaping in the script string. The input is created after the user agrees, so a
  // refusal leaves the form unchanged.
  Write("')==true)\r{var Ip=document.createElement('input')\r Ip.type='hidden';\r Ip.name='" +
        ButtonName(code) + "';\r var Fm=this.getForm();\r Fm.appendChild(Ip);\r Fm.submit();\r}\r\">");
}

// ---- push buttons

namespace {

// The frame both push buttons share: a one-row table whose row runs the script (after the confirmation
// when one is asked), a left edge picture and the caption cell on a stretched background picture; the
// caption cell is left open for the caller. Inside an open button bar the button takes its own cell.
void OpenButtonFrame(THTMLBuffer& page, std::string_view script, int16_t width, std::string_view confirm,
                     int32_t left_edge, int32_t background) {
  // A width of 0 asks for the usual 110 pixels, and other values below 20, negative ones included,
  // are raised to 20: 15 becomes 20, while 150 stays 150.
  int w = width == 0 ? 110 : width < 20 ? 20 : width;
  // CloseButtonFrame tests ButtonBarOpen again to close this cell, so the bar must not be begun or
  // ended between the two calls.
  if (page.ButtonBarOpen) page.Write("<TD align=\"center\">");
  // HideAllBp looks for tables by the WClass value WBP, so the value here and the one in that
  // script must stay the same.
  page.Write("<TABLE WClass=\"WBP\" cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" width=\"" +
             std::to_string(w) + "\"><TR OnClick=\"");
  EscapeOnto(page, ConfirmOpen(confirm), kEscapeHtmlAttribute);
  EscapeOnto(page, script, kEscapeHtmlAttribute);
  if (!confirm.empty()) page.Write("};");
  page.Write("\" style=\"font-size:10px;cursor:pointer;\"><TD width=\"4\">");
  page.WriteLibImage(left_edge, "");
  page.Write("</td><TH style=\"white-space:nowrap;background-image:url(");
  EscapeOnto(page, MakePageUrl(LibFileUrlOfKind(background, 2)), kEscapeHtmlAttribute);
  page.Write(");\">");
}

// Closes the caption cell, draws the right edge picture and closes the frame.
void CloseButtonFrame(THTMLBuffer& page, int32_t right_edge) {
  page.Write("</TH><TD width=\"4\">");
  page.WriteLibImage(right_edge, "");
  page.Write("</TD></TR></TABLE>");
  if (page.ButtonBarOpen) page.Write("</TD>");
}

}  // namespace

// A confirmation wraps the whole script, so nothing in it runs before the user agrees. An empty
// caption is written as one space.
void THTMLBuffer::WriteScriptButton(std::string_view script, std::string_view caption, int16_t width,
                                    std::string_view confirm) {
  OpenButtonFrame(*this, script, width, confirm, 42462, 42594);
  WriteEscaped(caption.empty() ? std::string_view(" ") : caption);
  CloseButtonFrame(*this, 42779);
}

// Shares the frame with WriteScriptButton but uses its own edge and background pictures. The
// picture stands before the caption in the same cell.
void THTMLBuffer::WriteImageScriptButton(std::string_view script, std::string_view caption, int16_t width,
                                         int32_t picture, std::string_view confirm) {
  OpenButtonFrame(*this, script, width, confirm, 42912, 43049);
  WriteLibImage(picture, "");
  Write("<span style=\"margin-left:3px; vertical-align:middle;\">");
  WriteEscaped(caption.empty() ? std::string_view(" ") : caption);
  Write("</span>");
  CloseButtonFrame(*this, 43152);
}

void THTMLBuffer::WriteSubmitButton(int code, std::string_view caption) {
  // The form is sent with MyIn in it and the input is removed right after. If the page stays open,
  // the next button pressed would otherwise send this code as well.
  WriteScriptButton(HiddenInputScript(ButtonName(code)) +
                        " event.getTarget().getForm().submit();document.forms[0].removeChild(MyIn);",
                    caption, 0, "");
}

void WriteConfirmTextSubmitButton(THTMLBuffer& page, int code, std::string_view caption,
                                  std::string_view question) {
  // Adding, submitting and removing all stand inside the confirmation's block, so a refused
  // question leaves no hidden input behind.
  page.WriteScriptButton(HiddenInputScript(page.ButtonName(code)) +
                             " event.getTarget().getForm().submit();document.forms[0].removeChild(MyIn);",
                         caption, 0, question);
}

// The input is named by MakeControlName, so code 12 and field 7 arrive as C_00120007, which
// ParseControlName can split again. Kinds 0 and 1 submit, 2 resets, and another kind only adds the
// input.
void THTMLBuffer::WriteControlSubmitButton(int32_t code, int32_t field, std::string_view caption, int kind,
                                           int16_t width) {
  std::string script = HiddenInputScript(MakeControlName(code, field));
  if (kind == 0 || kind == 1) script += "event.getTarget().getForm().submit();";
  if (kind == 2) script += "reset();";
  WriteScriptButton(script, caption, width, "");
}

void THTMLBuffer::WriteUploadButton(int code, std::string_view caption, int kind, int16_t width,
                                    std::string_view confirm) {
  // The scripts of the submitting kinds call HideAllBp, so the page needs that function whenever
  // it has an upload button.
  AddHideAllBp(*this);
  WriteScriptButton(UploadScript(ButtonName(code), kind, true), caption, width, confirm);
}

void THTMLBuffer::WriteUploadImageButton(int code, std::string_view caption, int kind, int16_t width,
                                         int32_t picture, std::string_view confirm) {
  // With false the script says parentNode instead of this.parentNode. In an inline handler the
  // browser looks such a bare name up on the element itself, so the climb to the form starts at
  // the same place.
  AddHideAllBp(*this);
  WriteImageScriptButton(UploadScript(ButtonName(code), kind, false), caption, width, picture, confirm);
}

void THTMLBuffer::WriteUploadButtonById(int code, int32_t caption_id, int kind, int16_t width) {
  WriteUploadButton(code, GetText(caption_id), kind, width, "");
}

std::string THTMLBuffer::BuildPopupScript(const TNod* node, int32_t code, std::string_view parameters,
                                          std::string_view window_name, int16_t width, int16_t height,
                                          bool resizable) const {
  // Callers that put the result into a button should test the node themselves, as WritePopupButton
  // does, or they get a button that does nothing.
  if (node == nullptr) return std::string();
  std::string s = "window.open('" + Escape(NodeUrlWithParams(node, code, parameters), kEscapeScriptQuotes) +
                  "','" + Escape(window_name, kEscapeScriptQuotes) + "'";
  // With both sizes 0 the whole features argument is left out, and resizable then has no effect.
  // Width 400, height 0 and resizable false give 'width=400,resizable=no,top=300,left=400'.
  if (width != 0 || height != 0) {
    s += ",'";
    if (width != 0) s += "width=" + std::to_string(width);
    if (width != 0 && height != 0) s += ",";
    if (height != 0) s += "height=" + std::to_string(height);
    s += resizable ? ",resizable=yes,scrollbars=yes" : ",resizable=no";
    s += ",top=300,left=400'";
  }
  s += ").focus();";
  return s;
}

// The sizes width and height belong to the window that opens, while button_width is the size of
// the button on the page, with the limits of OpenButtonFrame.
void THTMLBuffer::WritePopupButton(TNod* node, int32_t code, std::string_view parameters,
                                   std::string_view window_name, std::string_view caption, int16_t width,
                                   int16_t height, int16_t button_width) {
  if (node == nullptr) return;
  WriteScriptButton(BuildPopupScript(node, code, parameters, window_name, width, height, false), caption,
                    button_width, "");
}

// ---- button bar

void THTMLBuffer::BeginButtonBar() {
  // Bars do not nest: a second begin is ignored, and the first end closes the bar.
  if (ButtonBarOpen) return;
  // While this flag is set, OpenButtonFrame and CloseButtonFrame put each push button into a cell
  // of the bar's current row.
  ButtonBarOpen = true;
  Write("<Table cellSpacing=\"2\" cellPadding=\"2\" border=\"0\" ><TR>");
}

void THTMLBuffer::NextButtonBarRow() {
  if (ButtonBarOpen) Write("</TR><TR>");
}

void THTMLBuffer::EndButtonBar() {
  if (!ButtonBarOpen) return;
  ButtonBarOpen = false;
  Write("</TR></Table>");
}

// ---- pop-up and picture links

void THTMLBuffer::WritePopupLink(std::string_view url, std::string_view text, bool resizable, bool scrollbars,
                                 int16_t height, int16_t width, int colour, int32_t title_id, int32_t picture,
                                 std::string_view window_name) {
  // Height comes before width in this parameter list, the reverse of BuildPopupScript, and since
  // both are int16_t a swapped call still compiles. Negative sizes become 0.
  std::string script = "window.open(\"" + Escape(url, kEscapeScriptQuotes) + "\",\"" +
                       Escape(window_name, kEscapeScriptQuotes) +
                       "\",\"height=" + std::to_string(height < 0 ? 0 : height) +
                       ",width=" + std::to_string(width < 0 ? 0 : width) +
                       ",dependent=yes,scrollbars=" + (scrollbars ? "yes" : "no") +
                       ",resizable=" + (resizable ? "yes" : "no") + "\").focus()";
  // The script is quoted as an attribute value so that it stays one attribute.
  Write("<A href=\"#\" OnClick=\"");
  EscapeOnto(*this, script, kEscapeHtmlAttribute);
  Write("\" OnMouseOut=\"this.color='");
  // Leaving the link sets palette entry 1, whatever colour was passed for hovering.
  Write(PaletteColor(1));
  Write("'\" OnMouseOver=\"this.color='");
  Write(PaletteColor(colour));
  Write("'\">");
  WriteLibImageTitled(picture, title_id);
  if (!text.empty()) {
    // The fixed space only separates a picture from a text, so a link with just one of them gets
    // none.
    if (picture != 0) Write("&nbsp;");
    WriteEscaped(text);
  }
  Write("</A>");
}

void THTMLBuffer::WriteNodePopupLink(const TNod* node, int32_t code, std::string_view parameters,
                                     std::string_view text, bool resizable, bool scrollbars, int16_t height,
                                     int16_t width, int colour, int32_t title_id, int32_t picture,
                                     std::string_view window_name) {
  WritePopupLink(NodeUrlWithParams(node, code, parameters), text, resizable, scrollbars, height, width,
                 colour, title_id, picture, window_name);
}

void THTMLBuffer::WritePictureLink(std::string_view href, std::string_view title, int32_t picture,
                                   std::string_view target) {
  if (picture == 0) return;
  BeginLink(href, target, "", true, title);
  WriteLibImage(picture, "");
  EndLink();
}
