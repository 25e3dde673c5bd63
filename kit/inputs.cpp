// Text, inputs, text areas, selects, check boxes and the value editor of a node.
//
// Inputs of node values are named by the node's path, so the server applies the posted value to that node
// (after checking the user's write level on it); inputs of control fields are named by MakeControlName.
#include <charconv>
#include <iterator>

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/kept_form.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

namespace {

constexpr int kInputText = 0, kInputPassword = 1, kInputRadio = 2, kInputCheckBox = 3, kInputImage = 7;

// Several writers below combine this flag with WritePermission to choose between an editable input
// and a locked form of the value.
bool ValueSaved(const TNod& node) {
  return (node.Flags() & kNodValuePersistent) != 0;
}

// Writes the style as a complete attribute, so it suits inputs that need no further declarations.
// WriteButtonInput adds a background and a width and therefore builds the attribute itself.
void EmitCurrentStyle(int kind) {
  EmitStyleAttribute(CurrentInputStyle(kind));
}

}  // namespace

// The prefix keeps a password's field name apart from the bare path under which WriteNodeTextInput
// posts other values.
std::string PasswordFieldName(const TNod& node) {
  return kPasswordFieldPrefix + node.GetPath();
}

// ---- text

void THTMLBuffer::WriteSpanText(std::string_view text, bool bold, bool italic) {
  Write("<span style=\"font-size:12px;");
  if (bold) Write("font-weight:Bold;");
  if (italic) Write("font-style:italic;");
  // The nobr element keeps the text on one line however narrow its cell is.
  Write("\"><nobr>");
  WriteEscaped(text);
  Write("</nobr></span>");
}

void THTMLBuffer::WriteSpanTextById(int32_t text_id, bool bold, bool italic) {
  WriteSpanText(GetText(text_id), bold, italic);
}

void THTMLBuffer::WriteColoredSpanText(std::string_view text, std::string_view colour, bool bold,
                                       bool italic) {
  Write("<span style=\"font-size:12px;color:");
  // The colour lands inside the style attribute, hence the attribute escaping. The semicolon after
  // it is added here, so the caller passes the bare colour and the font declarations can follow.
  EscapeOnto(*this, colour, kEscapeHtmlAttribute);
  Write(";");
  if (bold) Write("font-weight:Bold;");
  if (italic) Write("font-style:italic;");
  Write("\"><nobr>");
  WriteEscaped(text);
  Write("</nobr></span>");
}

void THTMLBuffer::WriteNbsp(int count) {
  for (int i = 0; i < count; ++i) Write("&nbsp;");
}

void THTMLBuffer::WriteImageNote(int32_t picture, std::string_view text) {
  WriteLibImage(picture, "");
  Write("&nbsp;<font style=\"font-style:italic;font-size:12px;\">");
  WriteEscaped(text);
  Write("</font>");
}

// ---- text inputs

void THTMLBuffer::WriteNodeTextInput(int16_t size, bool password, TNod* node, std::string_view extra_style,
                                     std::string_view autocomplete, bool disabled,
                                     std::string_view placeholder) {
  if (node == nullptr) return;
  // Without write permission, or for a value that is not persistent, the value goes out as italic
  // text with no input, so the form has nothing to post for this node.
  if (!WritePermission || !ValueSaved(*node)) {
    if (password) {
      // A fixed run of eight characters stands for the password, so neither its text nor its
      // length shows.
      WriteSpanText(std::string(8, '\x95'), false, true);
    } else {
      // The hole lives in this block alone, so nothing but the value is written during its
      // lifetime.
      TKeptFormHole hole(*this, TFormHoleKind::kValueNote, node);
      WriteSpanText(GetAsText(*node), false, true);
    }
    return;
  }
  // The Emit functions take no buffer argument and write to the current page, so this buffer is
  // made current for the rest of the call.
  TCurrentPageScope scope(this);
  EmitInputOpen(password ? kInputPassword : kInputText);
  if (password) {
    // A password is never sent to the browser: the field starts blank, and a blank field leaves it unchanged.
    EmitNameAttribute(PasswordFieldName(*node));
  } else {
    TPathBlock path;
    EmitNameAttribute(node->PathView(path));
    TKeptFormHole hole(*this, TFormHoleKind::kValueAttribute, node);
    EmitValueAttribute(GetAsText(*node));
  }
  if (!autocomplete.empty()) {
    EmitAttribute("autocomplete", autocomplete);
    Write(" ");
  }
  if (disabled) Write("disabled=\"disabled\"");
  if (!placeholder.empty()) EmitAttribute("placeholder", placeholder);
  // NextInputSize overrides the caller's size for one input and is then reset. If it is 20 and
  // size is 5, this input gets 20 and the following one its own size again.
  int16_t n = NextInputSize != 0 ? NextInputSize : size;
  NextInputSize = 0;
  EmitSizeAttribute(n);
  // The font set by WriteFontStyleAttribute comes first, so extra_style wins where both declare
  // the same property.
  std::string style = FontStyleDeclarations + std::string(extra_style);
  if (!style.empty()) {
    Write(" style=\"");
    EscapeOnto(*this, style, kEscapeHtmlAttribute);
    Write("\"");
  }
  Write(">");
  // A field of its own row says the range its owner keeps the value in; a grid's cells do not.
  if (in_label_row_ && !password && !disabled) WriteChildRangeNote(*node);
}

void THTMLBuffer::WriteReadOnlyInput(int16_t size, bool password, bool read_only, std::string_view caption,
                                     std::string_view name, std::string_view value) {
  TCurrentPageScope scope(this);
  WriteEscaped(caption);
  EmitInputOpen(password ? kInputPassword : kInputText);
  EmitNameAttribute(name);
  // The read_only argument, not the method's name, decides whether the field is locked. A readonly
  // input is still submitted with its form, unlike a disabled one.
  if (read_only) Write(" readonly ");
  EmitValueAttribute(value);
  EmitSizeAttribute(size);
  EmitCurrentStyle(password ? kInputPassword : kInputText);
  Write(">");
}

// Writes a text input and then opens a select whose choices fill it in. The select is left open:
// the caller adds the options and ends it with EndSelect.
void THTMLBuffer::WriteNodeTextInputWithChoices(TNod* node, int16_t size) {
  if (node == nullptr) return;
  TCurrentPageScope scope(this);
  std::string id = NewElementId();
  EmitInputOpen(kInputText);
  EmitIdAttribute(id);
  EmitNameAttribute(node->GetPath());
  EmitValueAttribute(GetAsText(*node));
  EmitSizeAttribute(size);
  EmitCurrentStyle(kInputText);
  Write(">&nbsp;");
  WriteLibImage(kPicChoices, "");
  Write("&nbsp;<select");
  // The select's id is the input's id plus an underscore. Its script copies the chosen value into
  // the input, and an option with an empty value leaves the input as it is. The select has no
  // name, so only the input is posted.
  Write(FontStyleAttribute);
  Write(" id=\"" + id + "_\" size=\"1\" style=\"background-color:#C0C0C0;\" onchange=\"if(" + id +
        "_.value!=''){" + id + ".value=" + id + "_.value;}\">");
}

void THTMLBuffer::WriteCalendarInput(std::string_view name, int32_t time, bool with_time, bool allow_empty) {
  AddScriptFeature(kScriptCalendar);
  // A time of 0 gives a blank field only when allow_empty is set; otherwise it is formatted like
  // any other time. The with_time flag picks both this format and the field width below, so the
  // two must change together.
  std::string text = allow_empty && time == 0 ? std::string() : FormatSecs(time, with_time ? 2 : 4);
  Write("<Div><input type=\"text\" size=\"");
  Write(with_time ? "17" : "9");
  Write("\" name=\"");
  EscapeOnto(*this, name, kEscapeHtmlAttribute);
  Write("\" value=\"");
  EscapeOnto(*this, text, kEscapeHtmlAttribute);
  Write("\" onfocus=\"WCalendar(this,13444);\" onchange=\"WCalendarDoClose();\"></Div>");
}

void THTMLBuffer::WriteDurationField(std::string_view name, std::string_view value) {
  TCurrentPageScope scope(this);
  AddScriptFeature(kScriptTimeToSec);
  // The underscore is added after the cut, both in the input's id and in the script call, so the
  // two keep naming the same element.
  std::string id = CutText(NewElementId(), 15);
  Write("<table cellspacing=\"0\" cellpadding=\"0\"><tr><td>");
  EmitInputOpen(kInputText);
  Write(" id=\"" + id + "_\"");
  EmitNameAttribute(name);
  EmitValueAttribute(value);
  Write(" size=\"8\"");
  EmitCurrentStyle(kInputText);
  Write("></td><td>&nbsp;");
  BeginLibImage(kPicHelper);
  Write(" title=\"");
  WriteEscaped(GetText(40989));
  Write("\" style=\"cursor:pointer;position:relative;\" onclick=\"WFctTimeToSec(event, this," + id + "_,'");
  // Each argument is a script string inside an HTML attribute, so it is escaped for the script
  // quotes first and for the attribute second. The browser undoes the two in reverse order; with
  // the steps swapped, a quote in a text could end the script string early.
  EscapeOnto(*this, Escape(MakePageUrl(LibFileUrlOfKind(kPicEnable, 2)), kEscapeScriptQuotes),
             kEscapeHtmlAttribute);
  Write("','");
  EscapeOnto(*this, Escape(GetText(41141), kEscapeScriptQuotes), kEscapeHtmlAttribute);
  // Each turn closes the previous string argument and opens the next, so the last one is closed by
  // the text written after the loop.
  for (int32_t unit : {1535, 1526, 1517, 1510}) {
    Write("','");
    EscapeOnto(*this, Escape(GetText(unit), kEscapeScriptQuotes), kEscapeHtmlAttribute);
  }
  Write("');\"></td></tr></table>");
}

void THTMLBuffer::WriteButtonInput(std::string_view name, std::string_view value, int kind, int16_t width) {
  TCurrentPageScope scope(this);
  // Kinds 1 and 3 both map to input kind 5 and 2 maps to 6, while 0 and anything out of range give
  // 4.
  static const int kinds[] = {4, 5, 6, 5};
  int k = kind >= 0 && kind <= 3 ? kinds[kind] : 4;
  EmitInputOpen(k);
  EmitNameAttribute(name);
  EmitValueAttribute(value);
  Write(" style=\"");
  EscapeOnto(*this, CurrentInputStyle(k), kEscapeHtmlAttribute);
  Write("background-color:#ADADD1;" + WidthStyle(width) + "\">");
}

// ---- text areas

void THTMLBuffer::WriteReadOnlyTextArea(int cols, int rows, std::string_view text) {
  Write("<textarea cols=\"" + std::to_string(cols) + "\" rows=\"" + std::to_string(rows) +
        "\"  maxlength=\"255\" style=\"background-color:transparent;overflow:hidden;\" readonly>");
  EscapeOnto(*this, text, kEscapeHtmlTextArea);
  Write("</textarea>");
}

namespace {

// A maxlength of 0 means no limit was given. It becomes 255 when always_max is set; otherwise the
// attribute is left out, which is how the blob area avoids the default limit.
void AreaSizes(THTMLBuffer& b, int cols, int rows, int maxlength, bool always_max) {
  b.Write(" cols=\"" + std::to_string(cols) + "\" rows=\"" + std::to_string(rows) + "\"");
  if (maxlength != 0)
    b.Write(" maxlength=\"" + std::to_string(maxlength) + "\"");
  else if (always_max)
    b.Write(" maxlength=\"255\"");
}

// The semicolon argument matters only for an editable area. A locked one gets a transparent
// background and the readonly attribute, written after the style's closing quote, so the caller's
// closing bracket must follow.
void AreaStyle(THTMLBuffer& b, bool editable, std::string_view overflow, bool semicolon) {
  std::string o = Escape(overflow, kEscapeHtmlAttribute);
  if (editable)
    b.Write(" style=\"overflow:" + o + (semicolon ? ";\"" : "\""));
  else
    b.Write(" style=\"background-color:transparent;overflow:" + o + ";\" readonly");
}

}  // namespace

// The area is named by control code and field, with no node behind it, so the caller alone decides
// whether it is editable; WritePermission is not consulted here.
void THTMLBuffer::WriteControlTextArea(int cols, int rows, int maxlength, int32_t code, int32_t field,
                                       std::string_view text, bool editable, std::string_view overflow) {
  Write("<textarea" + ControlIdNameAttributes(code, field));
  AreaSizes(*this, cols, rows, maxlength, true);
  AreaStyle(*this, editable, overflow, true);
  Write(">");
  EscapeOnto(*this, text, kEscapeHtmlTextArea);
  Write("</textarea>");
}

void THTMLBuffer::WriteTextArea(int cols, int rows, int maxlength, TNod* node, bool editable,
                                std::string_view overflow) {
  if (node == nullptr) return;
  Write("<textarea name=\"");
  EscapeOnto(*this, node->GetPath(), kEscapeHtmlAttribute);
  Write("\"");
  AreaSizes(*this, cols, rows, maxlength, true);
  // The area accepts typing only if the caller asks for it, the page has write permission and the
  // value is persistent. Otherwise the same text appears in a readonly area.
  AreaStyle(*this, editable && WritePermission && ValueSaved(*node), overflow, true);
  Write(">");
  EscapeOnto(*this, GetAsText(*node), kEscapeHtmlTextArea);
  Write("</textarea>");
}

void THTMLBuffer::WriteNodeBlobTextArea(int cols, int rows, int maxlength, TNod* node, bool editable,
                                        std::string_view overflow) {
  if (node == nullptr) return;
  Write("<textarea name=\"");
  EscapeOnto(*this, node->GetPath(), kEscapeHtmlAttribute);
  Write("\"");
  AreaSizes(*this, cols, rows, maxlength, false);
  AreaStyle(*this, editable && WritePermission && ValueSaved(*node), overflow, false);
  Write(">");
  TZODValue v;
  // A failed read, a value of another kind or a null blob leaves the area empty, and the closing
  // tag still follows.
  if (node->GetValue(v) && v.Kind == kKindBlob && v.Value.Blob != nullptr)
    EscapeOnto(*this, v.Value.Blob->View(), kEscapeHtmlTextArea);
  Write("</textarea>");
}

// ---- selects

void THTMLBuffer::BeginSelect(int16_t size, int16_t width, std::string_view name, bool submit_on_change,
                              std::string_view style, bool disabled) {
  TCurrentPageScope scope(this);
  Write("<select");
  EmitNameAttribute(name);
  if (size != 0) Write(" size=\"" + std::to_string(size) + "\"");
  if (submit_on_change) Write(" onChange=\"this.form.submit()\"");
  if (disabled) Write(" disabled=\"true\" ");
  // The three parts are joined without separators, so a non-empty style has to end in a semicolon.
  // The declarations built by WriteFontStyleAttribute already do.
  Write(" style=\"");
  // The attribute's escaping takes one character at a time: its parts are escaped one after the other.
  EscapeOnto(*this, style, kEscapeHtmlAttribute);
  EscapeOnto(*this, FontStyleDeclarations, kEscapeHtmlAttribute);
  EscapeOnto(*this, WidthStyle(width), kEscapeHtmlAttribute);
  Write("\">");
}

void THTMLBuffer::AddOptionColored(std::string_view value, std::string_view caption, bool selected,
                                   int palette_index, bool as_background, std::string_view style) {
  TCurrentPageScope scope(this);
  Write("<option");
  if (!style.empty() || palette_index != 0) {
    Write(" style=\"");
    EscapeOnto(*this, style, kEscapeHtmlAttribute);
    // Palette index 0 means no colour. The colour follows the style directly, so a non-empty style
    // must end in a semicolon when both are given.
    if (palette_index != 0) {
      Write(as_background ? "background:" : "color:");
      EscapeOnto(*this, PaletteColor(palette_index), kEscapeHtmlAttribute);
    }
    Write("\"");
  }
  Write(" value=\"");
  WriteEscaped(value);
  Write("\"");
  if (selected) Write(" selected");
  Write(">");
  WriteEscaped(caption);
  Write("</option>\r");
}

void THTMLBuffer::AddOption(std::string_view value, std::string_view caption, bool selected,
                            std::string_view style) {
  AddOptionColored(value, caption, selected, 0, false, style);
}

void THTMLBuffer::EndSelect() {
  Write("</select>");
}

// Entries are split at "|", and value from caption at "="; a leading "#" marks the selected one.
// From "1=One|#2=Two|3" come value 1 captioned One, value 2 captioned Two and selected, and value
// 3 with an empty caption.
void THTMLBuffer::WriteChoiceSelect(std::string_view choices, int16_t width, std::string_view name) {
  BeginSelect(1, width, name, false, "", false);
  int count = 0;
  while (!choices.empty() && count < 254) {
    size_t bar = choices.find('|');
    std::string_view entry = choices.substr(0, bar);
    // An empty entry ends the list, so "1=One||2=Two" yields only the first option.
    if (entry.empty()) break;
    ++count;
    size_t eq = entry.find('=');
    std::string_view value = entry.substr(0, eq);
    std::string_view caption = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
    bool selected = !value.empty() && value[0] == '#';
    if (selected) value.remove_prefix(1);
    // The mark has been stripped by now, so an entry of just "#" has no value left and adds no
    // option, though it counts toward the limit of 254.
    if (!value.empty()) AddOption(value, caption, selected, "");
    if (bar == std::string_view::npos) break;
    choices.remove_prefix(bar + 1);
  }
  EndSelect();
}

void THTMLBuffer::WriteNodeChoiceSelect(std::string_view choices, int16_t width, TNod* node) {
  if (node == nullptr) return;
  TPathBlock path;
  WriteChoiceSelect(choices, width, node->PathView(path));
}

// ---- check boxes and radio buttons

namespace {

// The check box inputs, the name attribute written by `write_name` for the box and copied for its twin.
// Every settings row has a box and its twin: they are written from a few fixed texts around their id and
// name rather than attribute by attribute.
template <typename TWriteName>
void WriteCheckBoxInputs(THTMLBuffer& page, bool checked, bool enabled, TWriteName&& write_name) {
  // A browser submits only checked boxes, so an unticked box alone would post nothing. The visible
  // box therefore posts 1, and the hidden twin, which shares its name and starts in the opposite
  // state, posts 0. With checked true the form posts 1; one click unticks the box, ticks the twin,
  // and the form posts 0.
  page.Write(checked ? "\r<input type=\"checkbox\" checked" : "\r<input type=\"checkbox\"");
  // A disabled box gets no name, id or twin, so the form posts nothing for it.
  if (!enabled) {
    page.Write(" disabled>");
    return;
  }
  // The id NewElementId gives here ("wID" and the page's size now), formed once and written three times.
  char digits[16];
  // The buffer's size grows with each write, so a second reading would give another number and the
  // click script would miss the twin.
  const std::string_view id(
      digits, static_cast<size_t>(std::to_chars(digits, std::end(digits), page.Size()).ptr - digits));
  page.Write(" id=\"wID");
  page.Write(id);
  page.Write("\"");
  // The name attribute is written once; the hidden twin writes a copy of it.
  const uint32_t name_from = page.Size();
  write_name();
  // The two offsets bracket whatever write_name wrote, so nothing else may be written between them
  // or it would be copied into the twin too.
  const uint32_t name_to = page.Size();
  page.Write(" value=\"1\" onclick=\"var el=document.getElementById('wID");
  page.Write(id);
  page.Write("_'); if(el){el.checked=!el.checked;}\">\r<input type=\"checkbox\" id=\"wID");
  page.Write(id);
  page.Write("_\"");
  page.Write(page.View().substr(name_from, name_to - name_from));
  page.Write(checked ? " value=\"0\" style=\"display:none;\">"
                     : " checked value=\"0\" style=\"display:none;\">");
}

}  // namespace

// The attribute goes out exactly as given, so the caller passes it complete and already escaped.
void WriteNamedCheckBoxInputs(THTMLBuffer& page, std::string_view name_attribute, bool checked,
                              bool enabled) {
  TCurrentPageScope scope(&page);
  WriteCheckBoxInputs(page, checked, enabled, [&] { page.Write(name_attribute); });
}

void THTMLBuffer::WriteCheckBox(std::string_view name, std::string_view caption, bool checked, bool enabled) {
  TCurrentPageScope scope(this);
  WriteCheckBoxInputs(*this, checked, enabled, [&] { EmitNameAttribute(name); });
  // The caption is a plain span rather than a label, so clicking it does not toggle the box.
  if (!caption.empty()) WriteSpanText(caption, false, false);
}

void THTMLBuffer::WriteNodeCheckBox(bool enabled, TNod* node) {
  if (node == nullptr) return;
  TPathBlock path;
  const std::string_view name = node->PathView(path);
  TKeptFormHole hole(*this, TFormHoleKind::kCheckBox, node, enabled);
  // Making the scratch buffer current diverts EmitNameAttribute into it. The scope is declared
  // after the buffer and so ends before the buffer is destroyed, and both are gone when the real
  // box is written below.
  if (hole.Open()) {
    // A kept form copies the name attribute as written here.
    THTMLBuffer scratch;
    TCurrentPageScope scope(&scratch);
    EmitNameAttribute(name);
    hole.Keep(scratch.View());
  }
  WriteCheckBox(name, "", GetAsBoolean(*node), enabled);
}

void THTMLBuffer::WriteNodeCommandImage(bool enabled, TNod* node, int32_t picture) {
  if (node == nullptr) return;
  TCurrentPageScope scope(this);
  std::string id = CutText(NewElementId(), 31);
  EmitInputOpen(kInputImage);
  Write(" src=\"");
  EscapeOnto(*this, MakePageUrl(LibFileUrlOfKind(picture != 0 ? picture : kPicCommand, 2)),
             kEscapeHtmlAttribute);
  Write("\"");
  // The image itself has no name. The hidden box carries the node's path, and the click script
  // toggles it before submitting, so a ticked box posts 1. A disabled command is just a dimmed
  // image, with no box and nothing to post.
  if (enabled) {
    Write(" onclick=\"" + id + ".checked=!" + id + ".checked;event.getTarget().getForm().submit();\">");
    EmitInputOpen(kInputCheckBox);
    Write(" id=\"" + id + "\"");
    EmitNameAttribute(node->GetPath());
    Write(" value=\"1\" style=\"display:none;\">");
  } else {
    Write(" style=\"opacity: 0.2;\">");
  }
}

void THTMLBuffer::WriteBooleanRadios(std::string_view name, std::string_view true_caption,
                                     std::string_view false_caption, bool value) {
  TCurrentPageScope scope(this);
  // Both radios share one name, so the browser keeps a single choice, and exactly one starts
  // checked. The posted text is "False" or "True", unlike the 0 and 1 of the check boxes.
  EmitInputOpen(kInputRadio);
  EmitNameAttribute(name);
  Write(" value=\"False\"");
  if (!value) Write(" checked");
  Write(">");
  WriteEscaped(false_caption);
  EmitInputOpen(kInputRadio);
  EmitNameAttribute(name);
  Write(" value=\"True\"");
  if (value) Write(" checked");
  Write(">");
  WriteEscaped(true_caption);
}

// ---- the value editor

void THTMLBuffer::WriteNodeValueEditor(TNod* node, bool editor, int16_t size) {
  if (node == nullptr) return;
  const bool editable = editor && WritePermission && ValueSaved(*node);
  // The node has the first say: when WriteValueHtml returns true, nothing more is written. It
  // receives the combined permission, not the caller's bare editor flag.
  if (node->WriteValueHtml(editable)) return;
  const uint8_t kind = node->GetInfo().ValueKind;
  if (kind == kKindBlob) {
    Write("<i>BLOB</i>");
    return;
  }
  // Booleans come before the read-only branch below because a locked one still shows as a disabled
  // box or a dimmed image rather than as text.
  if (kind == kKindBoolean) {
    // A readable boolean has a state to show and gets a check box; one without the readable flag
    // becomes a command image.
    if ((node->Flags() & kNodValueReadable) != 0)
      WriteNodeCheckBox(editable, node);
    else
      WriteNodeCommandImage(editable, node, 0);
    return;
  }
  if (!editable) {
    WriteSpanText(GetAsText(*node), false, true);
    return;
  }
  switch (kind) {
    case kKindSmall:
      WriteNodeTextInput(3, false, node, "", "", false, "");
      break;
    case kKindShort:
      WriteNodeTextInput(5, false, node, "", "", false, "");
      break;
    case kKindLong:
    case kKindSingle:
    case kKindDouble:
      WriteNodeTextInput(10, false, node, "", "", false, "");
      break;
    case kKindString:
      // The requested size is clamped to the range 0 to 255, so -1 becomes 0 and 300 becomes 255.
      WriteNodeTextInput(size < 0 ? 0 : size > 255 ? 255 : size, false, node, "", "", false, "");
      break;
    // Any other kind writes nothing, which leaves an empty cell when the call comes from
    // WriteNodeValueCell.
    default:
      break;
  }
}

void THTMLBuffer::WriteNodeValueCell(TNod* node, bool editor, int16_t size) {
  Write("<td>");
  WriteNodeValueEditor(node, editor, size);
  Write("</td>");
}

void THTMLBuffer::WriteNodeValueWithLink(TNod* node, int16_t size, bool) {
  if (node == nullptr) return;
  // An alias is itself the link, so it gets the pick field alone, without a separate value editor.
  if (node->IsOfClass(ClassTNodAlias)) {
    EmitLinkPickField(node, false);
    return;
  }
  TNod* link = nullptr;
  // The search stops at the first child of the link class; later ones are ignored.
  for (TNod* c = node->FirstChild(); c != nullptr && link == nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodLinkR)) link = c;
  if (link == nullptr) {
    WriteNodeValueEditor(node, true, size);
    return;
  }
  BeginPlainTable(0, "");
  Write("<tr><td>");
  EmitLinkPickField(link, true);
  Write("</td><td>");
  // The value is editable only while the link has no target; once it points to a node, the editor
  // shows the value locked. The cast needs the link class to derive from TNodAlias.
  bool free = static_cast<TNodAlias*>(link)->GetTarget() == nullptr;
  WriteNodeValueEditor(node, free, size);
  Write("</td></tr>");
  EndTable();
}

void THTMLBuffer::WriteFontStyleAttribute(int16_t size, int palette_index, bool bolder, bool italic,
                                          bool arial_alt) {
  // Sets the font that later inputs and selects of this buffer pick up. Both strings are cleared
  // first, so a call with zero and false throughout removes the font. Size 12 with bolder gives
  // "font-size:12px;font-weight:bolder;" as declarations, and the same text wrapped in a style
  // attribute.
  FontStyleDeclarations.clear();
  FontStyleAttribute.clear();
  if (size == 0 && palette_index == 0 && !bolder && !italic && !arial_alt) return;
  std::string d;
  if (size != 0) d += "font-size:" + std::to_string(size) + "px;";
  if (palette_index != 0) d += "color:" + PaletteColor(palette_index) + ";";
  if (bolder) d += "font-weight:bolder;";
  if (italic) d += "font-style:italic;";
  if (arial_alt) d += "font-family:Arial Alternative;";
  d = CutText(d, 127);
  FontStyleDeclarations = d;
  FontStyleAttribute = " style=\"" + d + "\"";
  FontStyleAttribute = CutText(FontStyleAttribute, 127);
}

// ---- link picking field

void EmitLinkPickField(TNod* node, bool link_column) {
  // There is no buffer argument, so the intended page must be current before the call. Without a
  // current page or a node, nothing is written.
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  p->BeginPlainTable(0, "");
  p->Write("<tr><td>");
  EmitInputOpen(kInputText);
  const std::string id = "ZID_" + PickId(*node);
  p->Write(" id=\"" + id + "_\"");
  EmitNameAttribute(node->GetPath());
  std::string path = GetAsText(*node);
  EmitValueAttribute(path);
  if (node->IsOfClass(ClassTNodAlias)) {
    if (TNod* target = static_cast<TNodAlias*>(node)->GetTarget())
      EmitAttribute("title", "\"" + target->GetLabel() + "\"");
  }
  // The grey background of a link column comes first, so a background in the current input style
  // would override it.
  std::string style =
      std::string(link_column ? "background-color:#C0C0C0;" : "") + CurrentInputStyle(kInputText);
  if (!style.empty()) {
    p->Write(" style=\"");
    EscapeOnto(*p, style, kEscapeHtmlAttribute);
    p->Write("\"");
  }
  p->Write(" size=\"20\"");
  // Editing needs both the page's permission and a user level that reaches the node's write level.
  // The same result decides below whether the drop picture appears.
  const bool editable = p->WritePermission && UserLevelAtLeast(node->GetWriteLevel());
  if (!editable) p->Write(" readonly");
  p->Write("></td>");
  // With the explorer: its drop picture (an item dragged onto it fills the input) and whether the path
  // names a node.
  if (TNod* explorer = ExplorerFolder(); explorer != nullptr && editable) {
    TCurrentPageScope scope(p);
    p->Write("<td><img Border=\"0\"");
    // The picture takes the input's id without the trailing underscore, so the two ids must stay
    // paired.
    EmitIdAttribute(id);
    EmitSrcAttribute(LibFileUrlOfKind(kPicDropTarget, 2));
    p->Write(
        " style=\"cursor:pointer;\" class=\"WDDIconDrop\" ondragover=\"return WDD2(event);\" "
        "ondrop=\"return WDD3(event);\"");
    const std::string popup = p->BuildPopupScript(explorer, 0, AppendUrlParam("ITEM", GetUrlPath(node)),
                                                  "_Explore", 800, 400, true);
    p->Write(" onclick=\"");
    EscapeOnto(*p, popup, kEscapeHtmlAttribute);
    p->Write("\"></td><td>");
    // The class test guards the cast and must come first. A node of another class counts as
    // unlinked, as does an alias with no target.
    const bool linked =
        node->IsOfClass(ClassTNodAlias) && static_cast<TNodAlias*>(node)->GetTarget() != nullptr;
    p->WriteLibImage(linked ? kPicLinkedResource : kPicUnlinked, "");
    p->Write("</td>");
  }
  p->Write("</tr>");
  p->EndTable();
}
