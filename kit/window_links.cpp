/*
 * Writes links into a page buffer: text or picture links that open a separate browser window
 * through script, and plain picture links. WriteNodeWindowLink only builds the address from a node
 * and hands over to WriteWindowLink, so markup changes there affect both.
 */
#include "kit/window_links.h"

#include <string>

#include "kit/emit.h"
#include "kit/page_buffer.h"

void WriteWindowLink(THTMLBuffer& page, std::string_view url, std::string_view text, bool resizable,
                     bool scrollable, int16_t height, int16_t width, int colour, int32_t picture) {
  // The address is escaped for the script string here, and the whole script again for the
  // attribute below; the browser undoes the two in reverse order. The fixed window name makes
  // later clicks reuse a window that is still open. Negative sizes become 0.
  std::string script = "window.open('" + Escape(url, kEscapeScriptString) +
                       "','TEST','Height=" + std::to_string(height < 0 ? 0 : height) +
                       ",Width=" + std::to_string(width < 0 ? 0 : width) +
                       ",directories=no,location=no,menubar=no,resizable=" + (resizable ? "Yes" : "No") +
                       ",scroll=" + (scrollable ? "Yes" : "No") + ",status=no,titlebar=no,toolbar=no');";
  page.Write("\r<A href=\"#\" OnClick=\"");
  EscapeOnto(page, script, kEscapeHtmlAttribute);
  page.Write("\" OnMouseOut=\"this.color='");
  page.Write(PaletteColor(1));
  page.Write("'\" OnMouseOver=\"this.color='");
  page.Write(PaletteColor(colour));
  page.Write("'\">");
  if (picture > 0) page.WriteLibImage(picture, "");
  if (!text.empty()) {
    // The hard space separates picture and text, so it is written only when both are present.
    if (picture > 0) page.Write("&nbsp;");
    page.WriteEscaped(text);
  }
  page.Write("</A>");
}

void WriteNodeWindowLink(THTMLBuffer& page, const TNod* node, int32_t code, std::string_view text,
                         bool resizable, bool scrollable, int16_t height, int16_t width, int colour,
                         int32_t picture, std::string_view parameters) {
  WriteWindowLink(page, page.NodeUrlWithParams(node, code, parameters), text, resizable, scrollable, height,
                  width, colour, picture);
}

void WritePictureLinkStyled(THTMLBuffer& page, std::string_view href, std::string_view title, int32_t picture,
                            std::string_view target) {
  // Without a picture there would be nothing to click, so no link is written at all.
  if (picture == 0) return;
  page.BeginLink(href, target, "", true, title);
  page.WriteLibImage(picture, "");
  page.EndLink();
}
