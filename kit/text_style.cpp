/*
 * Turns a TTextStyle record into inline CSS and from there into an HTML style attribute.
 * BuildTextStyle collects the declarations, TextStyleAttribute quotes them, and
 * WriteTextStyleAttribute sends the result to the page. ShadowColor, BackPicture and the three
 * effect fields do not enter the CSS.
 */
#include "kit/text_style.h"

#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kit/page_kit.h"

void InitTextStyle(TTextStyle& style) {
  style = TTextStyle{};
}

int32_t PtToPx(int32_t points) {
  // Dividing by 0.75 equals multiplying by 8/6, and the 3 added first rounds to the nearest pixel:
  // 9 gives 75 / 6 = 12, 11 gives 91 / 6 = 15.
  return (8 * points + 3) / 6;
}

std::string BuildTextStyle(const TTextStyle& s, bool frame_as_background) {
  static constexpr const char* kVertical[] = {"",     "top;",   "middle;",   "bottom;",     "baseline;",
                                              "sub;", "super;", "text-top;", "text-bottom;"};
  static constexpr const char* kHorizontal[] = {"", "left;", "center;", "right;", "justify;"};
  std::string css = ColorStyle(s.TextColor, false);
  css += ColorStyle(frame_as_background ? s.FrameColor : s.BackColor, true);
  if (!s.FontName.empty()) {
    css += "font-family:";
    EscapeOnto(css, s.FontName, kEscapeHtmlAttribute);
    css += ";";
  }
  if (s.FontSize != 0) css += "font-size:" + std::to_string(PtToPx(s.FontSize)) + "px;";
  if (s.FontStyle == 1 || s.FontStyle == 3) css += "font-weight:bold;";
  if (s.FontStyle == 2 || s.FontStyle == 3) css += "font-style:italic;";
  if (s.AlignV >= 1 && s.AlignV <= 8) css += std::string("vertical-align:") + kVertical[s.AlignV];
  if (s.AlignH >= 1 && s.AlignH <= 4) css += std::string("text-align:") + kHorizontal[s.AlignH];
  if (s.Opacity > 0) {
    // The field holds transparency but CSS wants the opposite, so 30 becomes 0.70. Values above
    // 100 count as 100, and the padding zero keeps two decimals: 95 leaves 5, written as 0.05.
    int rest = 100 - (s.Opacity > 100 ? 100 : s.Opacity);
    css += rest == 100 ? "opacity:1.00;"
                       : "opacity:0." + std::string(rest < 10 ? "0" : "") + std::to_string(rest) + ";";
  }
  return CutText(css, 255);
}

std::string TextStyleAttribute(const TTextStyle& style, bool frame_as_background) {
  std::string css = BuildTextStyle(style, frame_as_background);
  return css.empty() ? css : " style=\"" + css + "\"";
}

void WriteTextStyleAttribute(THTMLBuffer& page, const TTextStyle& style, bool frame_as_background) {
  page.Write(TextStyleAttribute(style, frame_as_background));
}
