// The file upload form and the extraction of the uploaded file from a posted multipart body.
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/node.h"

// Writes the form with a file input and one or two buttons. With whole_page it also begins the
// page, targets the parent frame and closes the form; otherwise the form stays open and the caller
// has to end it.
void THTMLBuffer::WriteUploadForm(int32_t label_id, TNod* node, int32_t code, int code1, int code2,
                                  int32_t caption1_id, int32_t caption2_id, bool whole_page,
                                  int16_t max_width, std::string_view style) {
  if (whole_page) BeginPage("", 0, false, 3);
  Write("<form method=\"post\" name=\"upform\"");
  if (!style.empty()) {
    Write(" style=\"");
    EscapeOnto(*this, style, kEscapeHtmlAttribute);
    Write("\"");
  }
  Write(" action=\"");
  EscapeOnto(*this, NodeUrlWithParams(node, code, ""), kEscapeHtmlAttribute);
  Write("\" enctype=\"multipart/form-data\"");
  // Adds the function once per page, so the searched text must keep matching the start of the
  // added script. It returns true because a false result from onSubmit would stop the upload.
  if (!ScriptSectionHas(0, "function HideAllBp()"))
    AddGlobalScriptLine(
        "\rfunction HideAllBp()\r{\rvar x = document.getElementsByTagName('table');\rfor (var "
        "i=0;i<x.length;i++)\r{\rif (x[i].WClass == 'WBP')\rx[i].style.display = 'none';\r}\rreturn true;}");
  Write(" onSubmit=\"return HideAllBp();\"");
  if (whole_page) Write(" target=\"_parent\"");
  Write(">");
  Write("<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\">");
  if (label_id != 0)
    BeginLabelRow(GetText(label_id));
  else
    Write("<tr><td style=\"left:0;\">");
  Write("<input type=\"file\" size=\"20\" name=\"UpLoad\" style=\"");
  if (max_width > 0) Write("max-width: " + std::to_string(max_width) + "px;");
  Write("\"></td><td>");
  // A first caption of 0 falls back to kTextRecord, while a second caption of 0 leaves out the
  // second button.
  WriteUploadButtonDefault(code1, caption1_id != 0 ? caption1_id : kTextRecord);
  if (caption2_id != 0) {
    Write("</td><td>");
    WriteUploadButtonDefault(code2, caption2_id);
  }
  Write("</td></tr></table></td></tr>");
  if (whole_page) Write("</form>");
}

// Returns null with an empty name when no file was chosen. A named file whose content cannot be
// delimited gives an empty buffer instead.
std::unique_ptr<TBuffer> THTMLBuffer::ExtractUploadedFile(std::string& name, size_t name_max) {
  name.clear();
  std::unique_ptr<TBuffer> result;
  Seek(0);
  const std::string_view body = View();
  // The closing marker: CR LF and the body's first line (the boundary line).
  size_t cr = body.find('\r');
  std::string marker = "\r\n";
  if (cr == std::string_view::npos)
    marker += "\r\n";
  else
    marker += CutText(body, std::min<size_t>(cr, 255));
  std::string field, value;
  while (NextPostedField(field, value, 255)) {
    if (field.size() < 2 || field[0] != '-') continue;
    std::string upper = value;
    // Changes ASCII letters in place, so a position found in upper is valid in value too.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    size_t at = upper.find("FILENAME");
    if (at == std::string::npos) continue;
    // FILENAME has 8 letters and the equals sign is the ninth character: found at 20, the sign is
    // at 28 and the quote at 29.
    size_t quote = at + 9;  // after FILENAME=
    if (quote >= value.size() || value[quote - 1] != '=' || value[quote] != '"') continue;
    if (quote + 1 >= value.size() || value[quote + 1] == '"') continue;  // an empty file name: no file
    size_t end = value.find('"', quote + 1);
    std::string file =
        value.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
    // Only the file's own name: a Windows or a slash folder part is removed.
    size_t slash = file.find_last_of("\\/");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    file = CutText(file, name_max);
    name = file;
    result = std::make_unique<TBuffer>(1024, 1024);
    // Starts behind the first boundary line, since marker.size() is that line's length plus its CR
    // LF. The content begins after the first blank line, so the file must be the first part of the
    // body.
    size_t blank = body.find("\r\n\r\n", marker.size());
    if (blank == std::string_view::npos) continue;
    size_t start = blank + 4;
    size_t close = body.find(marker, blank);
    if (close == std::string_view::npos) continue;
    // The marker is searched from the blank line itself and may be found before start; this test
    // then leaves the buffer empty and keeps the unsigned difference from wrapping.
    if (close > start) result->Append(body.data() + start, static_cast<uint32_t>(close - start));
    break;
  }
  Seek(0);
  return result;
}
