/*
 * Builds a whole frame set document as one text and writes it after the head, closing the html
 * element itself.
 */
#include "kit/frame_columns.h"

#include <string>

#include "kernel/escaping.h"
#include "kit/page_buffer.h"

void WriteFrameColumns(THTMLBuffer& page, const TNod& node, std::string_view title, std::string_view id,
                       std::string_view cols, std::span<const TFrameColumn> frames) {
  page.Clear(true);
  page.WriteHtmlHead(title, 0);
  page.WriteScriptAndStyleLinks();
  std::string html = "<frameset";
  // The id is written without quotes and, like cols and the frame names, unescaped, so callers
  // must pass plain words.
  if (!id.empty()) html.append(" id=").append(id);
  html.append(" cols=\"").append(cols).append("\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
  for (const TFrameColumn& f : frames) {
    html.append("<frame name=\"").append(f.Name);
    html.append("\" frameborder=\"0\" framespacing=\"0\" noresize marginheight=0 marginwidth=0 src=\"");
    // Escaping keeps a "&" or quote in the address from breaking the src attribute.
    EscapeOnto(html, page.NodeUrlWithParams(&node, f.Code, ""), kEscapeHtmlAttribute);
    html.append("\" scrolling=").append(f.Scrolls ? "auto" : "no").append(">");
  }
  html.append("</frameset></html>");
  page.Write(html);
}
