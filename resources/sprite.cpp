// The sprite base: the companion node's operations and the HTML blocks that the render procedures of the
// sprite families are made of.
#include "resources/sprite.h"

#include <algorithm>
#include <climits>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"

// Turns values and thresholds into small HTML fragments that are appended to the page buffer in
// call order. The blocks nest: cell methods open a cell, call the icon or text writers and close
// it, while OpenTable and OpenCell leave their element open for the caller. The scale gauges first
// pass value and thresholds through ScaleToPixels and then draw the segment lengths and the
// position it returns. The methods work from their arguments and keep nothing in the node between
// calls.
ORVO_NOD_CLASS_DEFINE(TNodSprite, TNodMajor, NodInfoDefault(0, 0));

namespace {

// The tag text before the title is built in a short string.
constexpr size_t kSpriteTagMax = 255;

// The colour text passes through ColorFromText and ColorStyle rather than being pasted into the
// style; true selects the background, false the text colour.
std::string SpriteBackground(std::string_view colour) {
  return ColorStyle(ColorFromText(colour, -1), true);
}

std::string SpriteForeground(std::string_view colour) {
  return ColorStyle(ColorFromText(colour, -1), false);
}

std::string SpriteImageUrl(int32_t picture) {
  return MakePageUrl(LibFileUrl(picture));
}

// The rows of a vertical gauge, from the top: above, its mark, between, below's mark and below.
void WriteGaugeRows(THTMLBuffer& page, const TSpriteScale& s) {
  // Rows and marks add up to the scale length: with n = 23, low at 5 and high at 15 they are 8, 1,
  // 9, 1 and 4 px.
  if (s.Above > 0) page.Write("<tr><td style=\"height:" + IntToStr(s.Above) + "px;\"></td></tr>");
  // When both thresholds fall on the same pixel, Between is -1 and this mark is dropped, so the
  // one written for Below stands for both.
  if (s.Between > -1 && s.Above > -1)
    page.Write("<tr><td style=\"height:1px;background-color:#000000;\"></td></tr>");
  if (s.Between > 0) page.Write("<tr><td style=\"height:" + IntToStr(s.Between) + "px;\"></td></tr>");
  if (s.Below > -1) {
    page.Write("<tr><td style=\"height:1px;background-color:#000000;\"></td></tr>");
    if (s.Below > 0) page.Write("<tr><td style=\"height:" + IntToStr(s.Below) + "px;\"></td></tr>");
  }
}

// The fill of a vertical gauge: the middle colour, or in alarm the high or low colour by the value's side.
std::string_view GaugeFill(const THysteresis& thresholds, bool alarm, double value,
                           std::string_view low_colour, std::string_view middle_colour,
                           std::string_view high_colour) {
  if (!alarm) return middle_colour;
  // In alarm only High is compared, so a value under it takes the low colour even when it is above
  // Low.
  return value >= thresholds.High ? high_colour : low_colour;
}

// Plain narrowing could flip the sign of a huge length, and a negative length means an absent
// segment. A length of 3999999999 becomes 2147483647 here.
int32_t SaturatedPixels(int64_t x) {
  return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t SpriteLibraryPicture(int32_t entry) {
  return entry > 0 ? static_cast<int32_t>(GetLibraryFilePos(entry)) : 0;
}

// Maps a character to a library entry and then to its picture. The digits rely on ten consecutive
// entries, so '7' gives 313 + 7 = 320; the comma and the point share one entry.
int32_t SegmentDigitPicture(char c) {
  int32_t entry = 0;
  if (c >= '0' && c <= '9') {
    entry = kZilSegmentDigit0 + (c - '0');
  } else {
    switch (c) {
      case '"':
        entry = kZilSegmentQuote;
        break;
      case '#':
        entry = kZilSegmentHash;
        break;
      case '\'':
        entry = kZilSegmentApostrophe;
        break;
      case ',':
      case '.':
        entry = kZilSegmentPoint;
        break;
      case '-':
        entry = kZilSegmentMinus;
        break;
      case ':':
        entry = kZilSegmentColon;
        break;
      default:
        return 0;
    }
  }
  return SpriteLibraryPicture(entry);
}

void TNodSprite::HandleStage(uint8_t stage) {
  TNodMajor::HandleStage(stage);
}

void TNodSprite::ApplyFormField(THTMLBuffer&, std::string_view, int) {}
void TNodSprite::WriteTabToolbar(THTMLBuffer&) {}
void TNodSprite::WriteSettingsRows(THTMLBuffer&) {}

// Leaves the table and its single row open. The render procedure adds the cells and must write the
// closing row and table tags itself.
void TNodSprite::OpenTable(THTMLBuffer& page) {
  page.Write("<table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:0px;\"><tr>");
}

void TNodSprite::WriteIcon(THTMLBuffer& page, int32_t picture, uint32_t title_id, std::string_view left,
                           std::string_view right) {
  WriteIconTitled(page, picture, title_id != 0 ? GetText(title_id) : std::string(), left, right);
}

void TNodSprite::WriteIconTitled(THTMLBuffer& page, int32_t picture, std::string_view title,
                                 std::string_view left, std::string_view right) {
  // No picture means no tag at all, yet IconCell and IconTitledCell still write their cell, so the
  // number of columns does not change.
  if (picture == 0) return;
  // The length limit covers only this first part of the tag; the title goes out in a separate
  // write and is not counted.
  page.Write(CutText("<img style=\"border:0px;margin-left:" + std::string(left) + "px;margin-right:" +
                         std::string(right) + "px;\" src=\"" + SpriteImageUrl(picture) + "\" ",
                     kSpriteTagMax));
  if (!title.empty()) page.Write("title=\"" + Escape(title, kEscapeHtmlText) + "\"");
  page.CloseTag();
}

// With an empty link this is a plain image ended by CloseTag. With a link, the click handler text
// brings the closing bracket itself, so CloseTag is not called.
void TNodSprite::WriteIconLink(THTMLBuffer& page, int32_t picture, std::string_view link,
                               std::string_view title, std::string_view left, std::string_view right) {
  if (picture == 0) return;
  page.Write(CutText("<img style=\"border:0px;cursor:pointer;margin-left:" + std::string(left) +
                         "px;margin-right:" + std::string(right) + "px;\" src=\"" + SpriteImageUrl(picture) +
                         "\" ",
                     kSpriteTagMax));
  if (!title.empty()) page.Write("title=\"" + Escape(title, kEscapeHtmlText) + "\"");
  // For the handler below, the browser undoes the HTML escaping before the script reads the
  // string, which is why script escaping is the inner call. The fixed window name makes a second
  // click reuse the window, and focus brings it forward.
  if (link.empty()) {
    page.CloseTag();
    return;
  }
  // The link sits in a script string inside a single-quoted attribute: escaped for both.
  page.Write(" OnClick='window.open(\"" + Escape(Escape(link, kEscapeScriptString), kEscapeHtmlSingleQuoted) +
             "\",\"TGrid\",\"width=950,height=600,resizable=yes,toolbar=no,scrollbars=yes,top=150,left=50\")"
             ".focus();'>");
}

void TNodSprite::IconCell(THTMLBuffer& page, int32_t picture, uint32_t title_id) {
  page.Write("<td>");
  WriteIcon(page, picture, title_id, "3", "3");
  page.Write("</td>");
}

void TNodSprite::IconTitledCell(THTMLBuffer& page, int32_t picture, std::string_view title) {
  page.Write("<td>");
  WriteIconTitled(page, picture, title, "3", "3");
  page.Write("</td>");
}

void TNodSprite::IconLinkCell(THTMLBuffer& page, int32_t picture, std::string_view link,
                              std::string_view title) {
  page.Write("<td>");
  WriteIconLink(page, picture, link, title, "3", "3");
  page.Write("</td>");
}

void TNodSprite::WriteText(THTMLBuffer& page, std::string_view text, std::string_view left,
                           std::string_view right) {
  page.Write("<span style=\"font-size:12px;font-weight:Bold;margin-left:" + std::string(left) +
             "px;margin-right:" + std::string(right) + "px;\">");
  page.WriteEscaped(text);
  page.Write("</span>");
}

void TNodSprite::TextCell(THTMLBuffer& page, std::string_view text) {
  page.Write("<td>");
  WriteText(page, text, "3", "3");
  page.Write("</td>");
}

// The text has a left margin of 0 because the icon before it already leaves 3 px on its right.
void TNodSprite::IconTextCells(THTMLBuffer& page, int32_t picture, uint32_t title_id, std::string_view text) {
  IconCell(page, picture, title_id);
  page.Write("<td>");
  WriteText(page, text, "0", "3");
  page.Write("</td>");
}

void TNodSprite::IconTitledTextCells(THTMLBuffer& page, int32_t picture, std::string_view title,
                                     std::string_view text) {
  IconTitledCell(page, picture, title);
  page.Write("<td>");
  WriteText(page, text, "0", "3");
  page.Write("</td>");
}

void TNodSprite::IconLinkTextCells(THTMLBuffer& page, int32_t picture, std::string_view link,
                                   std::string_view title, std::string_view text) {
  IconLinkCell(page, picture, link, title);
  page.Write("<td>");
  WriteText(page, text, "0", "3");
  page.Write("</td>");
}

// A width or height of 0 or less is left out of the style. The cell stays open, and the caller
// must write its closing tag.
void TNodSprite::OpenCell(THTMLBuffer& page, int32_t width, int32_t height) {
  std::string style = "<td style=\"";
  if (width > 0) style += "width:" + IntToStr(width) + "px;";
  if (height > 0) style += "height:" + IntToStr(height) + "px;";
  page.Write(style + "padding-left:3px;padding-right:3px;\">");
}

void TNodSprite::FramedTable(THTMLBuffer& page, std::string_view text, bool connected) {
  page.Write("<td>");
  if (connected) {
    WriteIcon(page, kPicSpriteConnected, kTextSpriteConnected, "3", "0");
  } else {
    WriteIcon(page, kPicSpriteUnconnected, kTextSpriteUnconnected, "3", "0");
  }
  page.Write(
      "</td><td><table cellspacing=\"0\" cellpadding=\"0\" style=\"height:25px;margin:0px;border:1 Solid "
      "#777777;background-color:#CACACA;\"><tr>");
  TextCell(page, text);
  page.Write("</tr></table></td>");
}

// Two-colour mode starts in white on black and changes at the first comma, which gets no cell of
// its own: "12,5" shows 1 and 2 in white on black and 5 in the configured colours. In one-colour
// mode the comma is drawn like other characters.
void TNodSprite::WriteDigitCells(THTMLBuffer& page, std::string_view text, std::string_view colour_a,
                                 bool bordered, bool two_colour, std::string_view colour_b) {
  const std::string configured = SpriteBackground(colour_a) + SpriteForeground(colour_b);
  std::string colours = two_colour ? "background-color:#000000;color:#FFFFFF;" : configured;
  OpenCell(page, 0, 0);
  page.Write(
      "<table cellspacing=\"0\" cellpadding=\"0\" style=\"font:bold 16px "
      "Courier;text-align:center;table-layout:fixed;");
  const char* cell_border = bordered ? "border:1px solid #000000;width:15px;" : "border:0px;width:10px;";
  page.Write(bordered ? "border:1px solid #000000;\">" : "border:2px solid #000000;\">");
  page.Write("<tr>");
  for (char c : text) {
    if (c == ',' && two_colour) {
      // The decimals of a two-colour counter take the configured colours.
      colours = configured;
      continue;
    }
    page.Write("<td style=\"" + std::string(cell_border) + colours + "\">");
    page.WriteEscaped(std::string_view(&c, 1));
    page.Write("</td>");
  }
  page.Write("</tr></table></td>");
}

void TNodSprite::WriteSegmentDigits(THTMLBuffer& page, std::string_view text) {
  OpenCell(page, 0, 0);
  page.Write(
      "<table cellspacing=\"0\" cellpadding=\"0\" style=\"border:2px solid #000000;font:bold 16px "
      "Courier;text-align:center;\"><tr>");
  for (char c : text) {
    page.Write("<td style=\"border:0px;background-color:#000000;\">");
    page.WriteLibImage(SegmentDigitPicture(c), "");
    page.Write("</td>");
  }
  page.Write("</tr></table></td>");
}

// The border colour goes into the style as text and therefore needs escaping; the other two pass
// through ColorFromText. With a border, 19 px plus two 2 px lines make 23 px, within the 25 px
// cell.
void TNodSprite::WriteStyledLabel(THTMLBuffer& page, std::string_view text, std::string_view text_colour,
                                  bool border, bool background, bool italic, bool bold,
                                  std::string_view border_colour, std::string_view background_colour) {
  OpenCell(page, 0, 25);
  std::string style =
      "<span style=\"font-size:12px;padding-left:3px;padding-right:3px;" + SpriteForeground(text_colour);
  if (bold) style += "font-weight:bold;";
  if (italic) style += "font-style:italic;";
  if (background) style += SpriteBackground(background_colour);
  if (border) {
    style += "border:2px solid " + Escape(border_colour, kEscapeHtmlAttribute) + ";height:19px;\">";
  } else {
    style += "border:0px;\">";
  }
  page.Write(style);
  page.WriteEscaped(text);
  page.Write("</span></td>");
}

// Maps x linearly to k * x + c, so minimum falls on 0 and maximum on n. For n = 200, a scale of 0
// to 100 and thresholds 20 and 80, k is 2, low is 40 and high is 160. Below 39, Between 119 and
// Above 40 then fill the 200 px together with the two marks, and a value of 25 gives Position 50.
TSpriteScale TNodSprite::ScaleToPixels(int32_t n, const THysteresis& thresholds, double minimum,
                                       double maximum, double value) {
  double span = maximum - minimum;
  // Equal ends would divide by zero. Position is then 0 or n, since a value above minimum is also
  // above maximum.
  if (span == 0) span = 1;
  const double k = n / span;
  const double c = -n * minimum / span;
  const int32_t low = FloatToInt(k * thresholds.Low + c);
  const int32_t high = FloatToInt(k * thresholds.High + c);
  TSpriteScale s;
  // The negated test also catches a value that is not a number, which would otherwise reach
  // FloatToInt below.
  if (!(value > minimum)) {
    s.Position = 0;
  } else if (value >= maximum) {
    s.Position = n;
  } else {
    s.Position = FloatToInt(k * value + c);
  }
  // Segment lengths in 64 bits, saturated: thresholds far outside the scale do not wrap.
  s.Below = SaturatedPixels(static_cast<int64_t>(low) - 1);
  // Below and Between each give up one pixel to the mark that follows them, so Above loses none.
  s.Between = SaturatedPixels(static_cast<int64_t>(high) - low - 1);
  s.Above = SaturatedPixels(static_cast<int64_t>(n) - high);
  // With Low not above High, no mark falls inside the scale here, so one middle segment takes all
  // n pixels.
  if (high <= 0 || low >= n || (low < 0 && high > n)) {
    s.Below = -1;
    s.Between = n;
    s.Above = -1;
  } else if (low < 0) {
    // Only the high mark remains: low at -10 and high at 50 on 200 px give 49, the mark and 150.
    s.Below = -1;
    s.Between = high - 1;
  } else if (high > n) {
    // Between now runs to the end and gives up no pixel: low at 50 and high at 250 on 200 px give
    // 49, the mark and 150.
    s.Between = n - low;
    s.Above = -1;
  } else if (low == high) {
    s.Between = -1;
  }
  return s;
}

// The cell is 204 px wide for the 200 px scale and its two 2 px borders. Alarm changes only the
// frame colour; the cursor alone shows the value.
void TNodSprite::WriteBargraph(THTMLBuffer& page, std::string_view low_colour, std::string_view middle_colour,
                               const THysteresis& thresholds, bool alarm, double minimum, double maximum,
                               int cursor, std::string_view high_colour, double value) {
  const TSpriteScale s = ScaleToPixels(200, thresholds, minimum, maximum, value);
  const char* frame = alarm ? "#FF0000" : "#000000";
  OpenCell(page, 204, 0);
  page.Write(
      "<div style=\"z-index:2;position:absolute;margin-top:3px;\"><table cellspacing=\"0\" cellpadding=\"0\" "
      "style=\"width:200px;height:19px;border:2px solid " +
      std::string(frame) + ";table-layout:fixed;\"><tr>");
  const char* mark = "<td style=\"width:1px;background-color:#000000;\">";
  if (s.Below > -1) {
    if (s.Below > 0)
      page.Write("<td style=\"width:" + IntToStr(s.Below) + "px;" + SpriteBackground(low_colour) +
                 "\"></td>");
    page.Write(mark);
  }
  if (s.Between > 0)
    page.Write("<td style=\"width:" + IntToStr(s.Between) + "px;" + SpriteBackground(middle_colour) +
               "\"></td>");
  if (s.Between > -1 && s.Above > -1) page.Write(mark);
  if (s.Above > 0)
    page.Write("<td style=\"width:" + IntToStr(s.Above) + "px;" + SpriteBackground(high_colour) + "\"></td>");
  // The frame is positioned absolutely and takes no room, so the cursor can lie over it. Position
  // 50 puts the picture at 47 px, about half its width to the left.
  page.Write("</tr></table></div><div style=\"left:" + FloatToStr(s.Position - 3) +
             "px;width:5px;height:25px;z-index:3;position:relative;\">");
  page.WriteLibImage(cursor == 1 ? kPicSpriteBar : kPicSpritePointer, "");
  page.Write("</div></td>");
}

void TNodSprite::BarGauge(THTMLBuffer& page, std::string_view low_colour, std::string_view middle_colour,
                          const THysteresis& thresholds, bool alarm, double minimum, double maximum,
                          std::string_view high_colour, double value) {
  const TSpriteScale s = ScaleToPixels(23, thresholds, minimum, maximum, value);
  const char* frame = alarm ? "#FF0000" : "#000000";
  const std::string_view fill = GaugeFill(thresholds, alarm, value, low_colour, middle_colour, high_colour);
  OpenCell(page, 34, 0);
  page.Write(
      "<div style=\"z-index:2;margin-left:2px;width:30px;height:24px;overflow:hidden;position:absolute;\">");
  // Height and top margin add up to the 24 px of the clipping block, so the fill stands on its
  // bottom edge: position 10 gives 11 px under a margin of 13. Position 0 still shows one pixel.
  page.Write("<div style=\"z-index:3;width:30px;height:" + IntToStr(s.Position + 1) +
             "px;overflow:hidden;margin-top:" + IntToStr(23 - s.Position) + "px;" + SpriteBackground(fill) +
             "\"></div></div>");
  page.Write("<div style=\"z-index:5;overflow:hidden;width:34px;height:25px;position:relative;\">");
  page.Write(
      "<table cellspacing=\"0\" cellpadding=\"0\" "
      "style=\"width:34px;height:25px;table-layout:fixed;border:2px "
      "solid " +
      std::string(frame) + ";border-top:0px;\">");
  WriteGaugeRows(page, s);
  page.Write("</table></div></td>");
}

// Works like BarGauge on a 19 px scale. The high colour comes before the middle one in this
// parameter list, and a swap of the two would compile unnoticed.
void TNodSprite::LevelGauge(THTMLBuffer& page, uint32_t title_id, std::string_view low_colour,
                            const THysteresis& thresholds, bool alarm, double minimum, double maximum,
                            std::string_view high_colour, std::string_view middle_colour, double value) {
  const TSpriteScale s = ScaleToPixels(19, thresholds, minimum, maximum, value);
  const std::string_view fill = GaugeFill(thresholds, alarm, value, low_colour, middle_colour, high_colour);
  OpenCell(page, 12, 0);
  page.Write(
      "<div style=\"z-index:2;margin-left:1px;margin-top:3px;width:6px;height:20px;overflow:hidden;position:"
      "absolute;background-color:#FFFFFF;\">");
  page.Write("<div style=\"z-index:3;width:6px;height:" + IntToStr(s.Position + 1) +
             "px;overflow:hidden;margin-top:" + IntToStr(19 - s.Position) + "px;" + SpriteBackground(fill) +
             "\"></div></div>");
  page.Write("<div style=\"z-index:5;overflow:hidden;width:12px;height:25px;position:relative;\">");
  page.Write(
      "<div "
      "style=\"z-index:6;overflow:hidden;width:6px;height:19px;position:absolute;margin-left:1px;margin-top:"
      "3px;\">");
  page.Write(
      "<table cellspacing=\"0\" cellpadding=\"0\" "
      "style=\"width:6px;height:19px;table-layout:fixed;border:0px;"
      "\">");
  WriteGaugeRows(page, s);
  page.Write("</table></div>");
  page.Write("<div style=\"width:12px;height:25px;z-index:7;position:relative;\">");
  // The picture lies over fill and marks, and alarm exchanges the picture instead of recolouring a
  // frame.
  page.WriteLibImageTitled(alarm ? kPicSpriteThermometerAlarm : kPicSpriteThermometer,
                           static_cast<int32_t>(title_id));
  page.Write("</div></div></td>");
}

// Both limits belong to the outer levels: with Low 20 and High 80, 20 is low, 50 neutral and 80
// high. Low is tested first, so it wins for a value equal to both thresholds.
void TNodSprite::ThresholdIcon(THTMLBuffer& page, const THysteresis& thresholds, double value) {
  if (!(value > thresholds.Low)) {
    IconCell(page, SpriteLibraryPicture(kZilLevelLow), kTextSpriteLowLevel);
  } else if (value >= thresholds.High) {
    IconCell(page, SpriteLibraryPicture(kZilLevelHigh), kTextSpriteHighLevel);
  } else {
    IconCell(page, SpriteLibraryPicture(kZilLevelNeutral), kTextSpriteNeutralLevel);
  }
}
