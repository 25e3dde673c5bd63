/*
 * Writes picture buttons, confirmation links, absolutely placed pictures and texts, and a drop row
 * as HTML onto a page buffer, and quotes text for scripts. The Write functions get their page as
 * an argument; the Emit functions use CurrentPageBuffer and write nothing while it is null. Tags
 * are put together from Attr, which escapes a value for its attribute, and from PositionStyle,
 * whose result goes inside a style attribute.
 */
#include "kit/picture_buttons.h"

#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"

namespace {

std::string Attr(std::string_view name, std::string_view value) {
  // The leading blank lets results be chained in an open tag. Only the value is escaped; the name
  // is copied as it is and has to be a plain attribute name.
  std::string out(1, ' ');
  out.append(name).append("=\"");
  EscapeOnto(out, value, kEscapeHtmlAttribute);
  out.append("\"");
  return out;
}

std::string SizeDeclarations(int16_t width, int16_t height) {
  std::string s;
  // The parts are joined without a separator, so WidthStyle and HeightStyle have to end their own
  // declarations with a semicolon.
  if (width != 0) s += WidthStyle(width);
  if (height != 0) s += HeightStyle(height);
  return s;
}

}  // namespace

void WriteImageInputButton(THTMLBuffer& page, std::string_view script, int code, std::string_view src,
                           std::string_view title, bool enabled, bool sized) {
  std::string style;
  if (enabled) {
    // An image input submits its form when clicked unless the script returns false. The disabled
    // branch writes a plain img without script, title or size, so a click on it submits nothing.
    page.Write("\r<input type=\"image\"onclick=\"");
    EscapeOnto(page, script, kEscapeHtmlAttribute);
    page.Write("\"");
  } else {
    page.Write("\r<img");
    style = "opacity: 0.2;";
  }
  page.Write(Attr("src", MakePageUrl(src)) + Attr("name", page.ButtonName(code)) + " align=\"middle\"");
  if (enabled) {
    if (sized) page.Write(" width=\"20\" height=\"20\"");
    if (!title.empty()) page.Write(Attr("title", title));
  }
  if (!style.empty()) page.Write(" style=\"" + style + "\"");
  page.Write(">");
}

void WriteImageSized(THTMLBuffer& page, std::string_view src, int16_t width, int16_t height, int16_t border) {
  if (src.empty()) return;
  page.Write("\r<img align=\"middle\" Border=\"" + std::to_string(border) + "\"" +
             Attr("src", MakePageUrl(src)) + WidthAttribute(width) + HeightAttribute(height) + ">");
}

void WriteDraggableImage(THTMLBuffer& page, int32_t picture, std::string_view value) {
  // BeginLibImage leaves the tag open; the '>' written below closes it after the last attribute.
  page.BeginLibImage(picture);
  page.Write(Attr("value", value) + DragDropAttributes() + ">");
}

void WriteImageButtonAt(THTMLBuffer& page, std::string_view script, int code, std::string_view src,
                        std::string_view title, int16_t left, int16_t top, int16_t width, int16_t height) {
  if (!script.empty()) {
    page.Write("\r<img onclick=\"");
    EscapeOnto(page, script, kEscapeHtmlAttribute);
    page.Write("\"");
  } else {
    // Without a script an image input is needed, since its click posts the form. A scripted button
    // is an img, which submits nothing by itself and gets its hand cursor from the style.
    page.Write("\r<input type=\"image\"");
  }
  page.Write(Attr("src", MakePageUrl(src)) + Attr("name", page.ButtonName(code)));
  if (!title.empty()) page.Write(Attr("title", title));
  page.Write(" style=\"" + std::string(script.empty() ? "" : "cursor:pointer;") +
             PositionStyle(left, top, width, height, false) + "\">");
}

void WriteLibImageButtonAt(THTMLBuffer& page, std::string_view script, int code, int32_t picture,
                           int32_t title_id, int16_t left, int16_t top, int16_t width, int16_t height) {
  WriteImageButtonAt(page, script, code, LibFileUrl(picture), title_id != 0 ? GetText(title_id) : "", left,
                     top, width, height);
}

void WriteConfirmSubmitImageById(THTMLBuffer& page, int code, int32_t picture, int32_t confirm_id,
                                 int32_t title_id) {
  page.WriteConfirmSubmitImage(code, picture, confirm_id != 0 ? GetText(confirm_id) : "",
                               title_id != 0 ? GetText(title_id) : "");
}

void WriteConfirmSubmitButton(THTMLBuffer& page, int code, int32_t picture, std::string_view question,
                              int32_t title_id) {
  // The question is escaped twice: here for the script string, then in WriteImageInputButton for
  // the attribute, as the browser decodes in the reverse order. Answering no makes the handler
  // return false, which cancels the submit.
  WriteImageInputButton(page, "return(confirm('" + Escape(question, kEscapeScriptString) + "'))", code,
                        LibFileUrl(picture), title_id != 0 ? GetText(title_id) : "", true, false);
}

void WriteParamConfirmLink(THTMLBuffer& page, std::string_view parameter, std::string_view value,
                           const TNod* node, int32_t code, int32_t picture, int32_t question_id,
                           int32_t title_id) {
  // SetParam changes the page's query, from which the address below is built. The old query is put
  // back afterwards so that later links on the page don't carry this parameter.
  std::string saved = page.Query;
  page.SetParam(parameter, value);
  std::string script =
      "self.location.href='" + Escape(NodePageUrl(node, code) + "?" + page.Query, kEscapeScriptQuotes) + "'";
  page.Query = saved;
  page.WriteConfirmImageLink(picture, script, GetText(question_id) + " ?",
                             title_id != 0 ? GetText(title_id) : "");
}

void WriteValConfLink(THTMLBuffer& page, std::string_view value, const TNod* node, int32_t code,
                      int32_t picture, int32_t question_id, int32_t title_id) {
  WriteParamConfirmLink(page, "ValConf", value, node, code, picture, question_id, title_id);
}

// ---- positioned widgets

std::string PositionStyle(int16_t x, int16_t y, int16_t width, int16_t height, bool pointer) {
  // PositionStyle(10, 20, 0, 0, true) gives
  // "position:absolute;left:10px;top:20px;cursor:pointer;". Left and top are written even when 0,
  // and the closing semicolon lets callers add more declarations.
  std::string s = "position:absolute;left:" + std::to_string(x) + "px;top:" + std::to_string(y) + "px;" +
                  SizeDeclarations(width, height);
  if (pointer) s += "cursor:pointer;";
  return s;
}

void EmitImageTag(int16_t x, int16_t y, int16_t width, int16_t height, int32_t picture,
                  std::string_view title) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<img" + Attr("src", MakePageUrl(LibFileUrl(picture))) + " style=\"" +
           PositionStyle(x, y, width, height, false) + "\"");
  if (!title.empty()) p->Write(Attr("title", title));
  p->Write(">");
}

void EmitImageTagById(int16_t x, int16_t y, int16_t width, int16_t height, int32_t picture,
                      int32_t title_id) {
  EmitImageTag(x, y, width, height, picture, title_id != 0 ? GetText(title_id) : "");
}

void EmitClickableImage(int16_t x, int16_t y, int32_t picture, int32_t title_id, std::string_view extra) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<img" + Attr("src", MakePageUrl(LibFileUrl(picture))) + " style=\"" +
           PositionStyle(x, y, 0, 0, true) + "\"");
  if (title_id != 0) p->Write(Attr("title", GetText(title_id)));
  p->Write(" ");
  // extra goes into the tag without escaping, so it has to be complete attribute mark-up with its
  // values already escaped.
  p->Write(extra);
  p->Write(">");
}

void EmitPositionedText(int16_t x, int16_t y, std::string_view text, bool italic, int16_t font_size) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<nobr style=\"" + PositionStyle(x, y, 0, 0, false));
  if (font_size > 0) p->Write(" font-size:" + std::to_string(font_size) + "px;");
  if (italic) p->Write("font-style:italic;");
  p->Write("\">");
  p->WriteEscaped(text);
  p->Write("</nobr>");
}

void EmitPositionedTextById(int16_t x, int16_t y, int32_t text_id, bool italic, int16_t font_size) {
  EmitPositionedText(x, y, GetText(text_id), italic, font_size);
}

void EmitDropZoneRow(const TNod* node, int32_t code, std::string_view parameter, bool post) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || node == nullptr) return;
  std::string url = p->NodeUrlWithParams(node, code, std::string(parameter) + "=");
  p->Write(
      "<tr height =\"20px\" style=\"background-color:white;font-size:25px\"><td colspan=\"8\" "
      "align=\"center\"><div class=\"WDDDropSubmit\" ondragover=\"return WDD2(event)\" ondrop=\"return "
      "WDD3(event,'");
  // Escaped for the script string first and for the ondrop attribute second, because the browser
  // undoes the attribute's escapes before the script is read.
  EscapeOnto(*p, Escape(url, kEscapeScriptQuotes), kEscapeHtmlAttribute);
  // Closes the address string; with post the call reads WDD3(event,'address',true).
  p->Write(post ? "',true" : "'");
  p->Write(")\" ondragenter=\"this.style.backgroundColor='");
  p->Write(PaletteColor(16));
  p->Write(
      "';this.style.borderStyle='dashed';\" ondragleave=\"this.style.backgroundColor='white';"
      "this.style.borderStyle='solid' \" style=\"height: 100%; border: 1px solid black;\">");
  p->WriteEscaped(GetText(kTextDropHere));
  p->Write("</div></td></tr>");
}

std::string JsQuote(std::string_view text, bool no_break) {
  size_t fields = 1;
  for (char c : text)
    if (c == ' ') ++fields;
  // A blank grows from 1 to 4 characters as "\xa0", so 3 are added per field, one field more than
  // there are blanks. "a b c" has 5 characters and 3 fields: 5 + 9 = 14 is under 256, so its
  // blanks become non-breaking. With 240 characters and 5 blanks, 240 + 18 = 258 leaves all blanks
  // ordinary.
  bool break_blanks = no_break && text.size() + 3 * fields < 256;
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\t':
        out.push_back(' ');
        break;
      case '\r':
        out += "\\n";
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n':
        out += "\\n";
        break;
      case ' ':
        // Checks the output so far, which other escapes may have made longer than the estimate. At
        // 247 characters a blank still becomes "\xa0", ending at 251; from 248 on blanks stay
        // ordinary.
        if (break_blanks && out.size() + 4 <= 251)
          out += "\\xa0";
        else
          out.push_back(' ');
        break;
      case '"':
      case '\'':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\\':
        // An escape already written ("\\n", "\\\"") is copied as it is; any other backslash is doubled, so
        // the text can never end the script string early.
        if (i + 1 < text.size() &&
            std::string_view("\"'\\nrtb").find(text[i + 1]) != std::string_view::npos) {
          out.push_back('\\');
          out.push_back(text[++i]);
        } else {
          // The x of "\xa0" isn't in the list above, so a second pass over a no_break result would
          // double its backslash. A backslash at the very end of the text also comes here.
          out += "\\\\";
        }
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

size_t JsUnquotedLength(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i, ++n) {
    // The continue still advances both counters, so such a character counts as one. A recognised
    // escape moves i one further: the four characters a\nb count as 3. The size test keeps text[i
    // + 1] in range for a backslash at the end.
    if (text[i] != '\\' || i + 1 >= text.size()) continue;
    char c = text[i + 1];
    if (c == '"' || c == '\'' || c == '\\' || c == 'b' || c == 'n' || c == 'r' || c == 't') ++i;
  }
  return n;
}
