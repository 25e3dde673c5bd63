/*
 * Builds panel pages as runs of font, colour, position, text and button commands on one display
 * object. Font and colour carry over from one command to the next, so the order of calls decides
 * how later text looks. A page starts with PanelNewPage, gets its title bar, then its buttons or
 * list lines, and goes out when the caller sends the packet. Texts that must keep to a width are
 * measured first, from the glyph offsets of the package's font records.
 */
#include "kit/panel/drawing.h"

#include <algorithm>

#include "kernel/net_text.h"
#include "kit/panel/package.h"

namespace {

constexpr int16_t kListLabelDx = 13;
constexpr int16_t kListLabelDy = 13;
constexpr int16_t kListLabelLimit = 69;
constexpr int16_t kListMiddleX = 70;
constexpr int16_t kListMiddleLimit = 223;
constexpr int16_t kListValueX = 225;
constexpr int16_t kListValueLimit = 319;
constexpr int16_t kTitleBarButton = 40;
constexpr int16_t kJournalButton = 38;
constexpr int16_t kForwardX = 277;
constexpr int16_t kBackX = 5;
constexpr int16_t kTitleY = 25;
constexpr int16_t kTitleYTwoLines = 18;
constexpr int16_t kSecondLineY = 32;
constexpr int16_t kJournalTextY = 30;
constexpr int16_t kJournalLeftX = 60;
constexpr int16_t kJournalRightX = 140;
constexpr uint8_t kLevelFull = 100;
constexpr uint8_t kFontLabel = 1;
constexpr uint8_t kFontTitle = 2;
constexpr int kGlyphShift = 103;
constexpr int kGlyphPlain = 126;

void TitleButtons(int16_t size, TZUIDisplayAbstract& d) {
  PanelButton(kBackX, 0, size, size, kPanelStylePicture, kPanelNoPicture, kPanelPictureBack, kPanelKeyBack,
              d);
  PanelButton(kForwardX, 0, size, size, kPanelStylePicture, kPanelNoPicture, kPanelPictureForward,
              kPanelKeyForward, d);
}

}  // namespace

void PanelNewPage(TZUIDisplayAbstract& d) {
  PanelBeginPacket(0, d);
  PanelClearPage(d);
}

void PanelButton(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t style, int16_t picture1,
                 int16_t picture2, uint8_t id, TZUIDisplayAbstract& d) {
  PanelMark(d);
  PanelButtonRecord(id, {style, x, y, width, height, picture1, picture2, x, y, {}}, d);
}

// The record carries an empty label; the text follows as separate commands, with its own offset
// and limit. RightLimit is a page coordinate, not a width: a list line at x 0 starts its label at
// 13 and cuts it at 69. The colour stays as the caller set it, and font 1 remains selected on
// return.
void PanelLabelButton(int16_t x, int16_t y, int16_t width, int16_t height, const TPanelLabel& label,
                      uint8_t id, int16_t picture1, int16_t picture2, uint8_t style, TZUIDisplayAbstract& d) {
  PanelButtonRecord(id, {style, x, y, width, height, picture1, picture2, x, y, {}}, d);
  PanelSelectFont(kFontLabel, d);
  PanelMoveTo(static_cast<int16_t>(x + label.Dx), static_cast<int16_t>(y + label.Dy), d);
  if (label.RightLimit == 0)
    PanelText(label.Text, d);
  else
    PanelTextCut(label.RightLimit, label.Text, d);
}

void PanelAddButton(int16_t x, int16_t y, int16_t width, int16_t height, std::string_view label, uint8_t id,
                    int16_t picture1, int16_t picture2, TPanelChoice choice, TZUIDisplayAbstract& d) {
  // Disabled wins over current, so a choice that is both gets the disabled style.
  uint8_t style = !choice.Enabled  ? kPanelStyleDisabled
                  : choice.Current ? kPanelStyleCurrentChoice
                                   : kPanelStyleChoice;
  PanelButtonRecord(id,
                    {style, x, y, width, height, picture1, picture2, x, y,
                     std::string(label.substr(0, kPanelButtonLabelMax))},
                    d);
}

// Only the label follows x; the middle and value columns stand at the fixed page positions 70 and
// 225. All three texts share one vertical offset: y 40 puts them at 53.
void PanelListLine(int16_t x, int16_t y, int16_t width, int16_t height, std::string_view label,
                   std::string_view middle, std::string_view value, uint32_t value_colour, uint8_t id,
                   TZUIDisplayAbstract& d) {
  PanelLabelButton(x, y, width, height, {kListLabelDx, kListLabelDy, label, kListLabelLimit}, id,
                   kPanelPictureListLine, kPanelNoPicture, kPanelStyleListLine, d);
  PanelMoveTo(kListMiddleX, static_cast<int16_t>(y + kListLabelDy), d);
  PanelTextCut(kListMiddleLimit, middle, d);
  PanelSetColour(PanelColour(value_colour), d);
  PanelMoveTo(kListValueX, static_cast<int16_t>(y + kListLabelDy), d);
  PanelTextCut(kListValueLimit, value, d);
  // The value's colour would otherwise carry over to the label and middle text of the next line,
  // which set none themselves.
  PanelSetColour(PanelColour(kPanelTextColour), d);
}

void PanelTitleBackground(TZUIDisplayAbstract& d) {
  PanelSetColour(PanelColour(kPanelTitleBarColour), d);
  PanelMark(d);
  PanelFillRect(0, 0, kPanelWidth, kPanelTitleBarHeight, d);
}

void PanelTitle(std::string_view text, TZUIDisplayAbstract& d) {
  PanelSelectFont(kFontTitle, d);
  PanelSetColour(PanelColour(kPanelTitleColour), d);
  // PanelTextFit measures with the font it is given but selects none, so the number here must
  // match the font selected above.
  PanelTextFit(kPanelTitleX, kTitleY, kPanelTitleWidth, kFontTitle, text, d);
}

void PanelTitleBar(std::string_view title, std::string_view second_line, bool with_background,
                   int16_t picture, TZUIDisplayAbstract& d) {
  if (with_background) PanelTitleBackground(d);
  TitleButtons(kTitleBarButton, d);
  PanelSelectFont(kFontTitle, d);
  PanelSetColour(PanelColour(kPanelTitleColour), d);
  PanelMoveTo(kPanelTitleX, second_line.empty() ? kTitleY : kTitleYTwoLines, d);
  PanelTextCentred(title, d);
  if (!second_line.empty()) {
    PanelSelectFont(kFontLabel, d);
    PanelSetColour(PanelColour(kPanelSecondLineColour), d);
    PanelTextFit(kPanelTitleX, kSecondLineY, kPanelTitleWidth, kFontLabel, second_line, d);
  }
  PanelPicture(picture, 0, kPanelTitleBarHeight, d);
}

void PanelJournalHeader(std::string_view title, std::string_view left, std::string_view right,
                        bool with_background, int16_t picture, TZUIDisplayAbstract& d) {
  if (with_background) PanelTitleBackground(d);
  TitleButtons(kJournalButton, d);
  PanelSelectFont(kFontTitle, d);
  PanelSetColour(PanelColour(kPanelTitleColour), d);
  bool texts = !left.empty() || !right.empty();
  PanelMoveTo(kPanelTitleX, texts ? kTitleYTwoLines : kTitleY, d);
  PanelTextCentred(title, d);
  PanelSelectFont(kFontLabel, d);
  PanelSetColour(PanelColour(kPanelSecondLineColour), d);
  // With a left text the two stand in columns at 60 and 140; a right text alone is centred. When
  // both are empty, an empty text is centred.
  if (!left.empty()) {
    PanelMoveTo(kJournalLeftX, kJournalTextY, d);
    PanelText(left, d);
    PanelMoveTo(kJournalRightX, kJournalTextY, d);
    PanelText(right, d);
  } else {
    PanelMoveTo(kPanelTitleX, kJournalTextY, d);
    PanelTextCentred(right, d);
  }
  PanelPicture(picture, 0, kPanelTitleBarHeight, d);
}

int PanelCharWidth(uint8_t character, int font) {
  if (font < 0) return 0;
  // Fonts count from 0 here but records from 1, so label font 1 reads record 2.
  std::span<const uint8_t> record = PanelFontRecord(font + 1);
  if (record.size() < kPanelFontGlyphBits) return 0;
  int height = record[kPanelFontHeightAt];
  if (height == 0) return 0;
  // Characters above 126 are shifted down by 103: 255 becomes glyph 152, the last one to which the
  // built records give a width.
  int glyph = character > kGlyphPlain ? character - kGlyphShift : character;
  // The last glyph has no following offset: it counts as empty.
  if (glyph + 1 >= kPanelFontGlyphs) return 0;
  const uint8_t* offsets = record.data() + kPanelFontOffsetsAt;
  uint32_t from = GetU32LE(offsets + 4 * glyph);
  uint32_t to = GetU32LE(offsets + 4 * (glyph + 1));
  // Offsets count bits and a glyph takes width times height of them, so 144 bits at height 18 make
  // 8 pixels.
  return to > from ? static_cast<int>((to - from) / static_cast<uint32_t>(height)) : 0;
}

void PanelTextFit(int16_t x, int16_t y, int16_t width, int font, std::string_view text,
                  TZUIDisplayAbstract& d) {
  int sum = 0;
  for (char c : text) sum += PanelCharWidth(static_cast<uint8_t>(c), font);
  if (sum <= width) {
    PanelMoveTo(x, y, d);
    PanelTextCentred(text, d);
    return;
  }
  // For x 159 and width 234 this gives 43, and the cut falls at 276, one pixel before the forward
  // button at 277.
  auto left = static_cast<int16_t>(x - width / 2 + 1);
  PanelMoveTo(left, y, d);
  PanelTextCut(static_cast<int16_t>(left + width - 1), text, d);
}

void PanelShowText(uint8_t mode, std::string_view text, TPanelNav& nav, TZUIDisplayAbstract& d) {
  PanelBeginPacket(0, d);
  PanelSetLevel(kLevelFull, d);
  PanelEntryRequest(mode, kPanelEntryMax, text, d);
  PanelSend(d);
  nav.Step = kPanelStepWaitEntry;
}

std::string PanelPadLeft(std::string_view text, int n) {
  // A negative n adds no blanks, and the clamp keeps a huge one from allocating more than could
  // survive the cut. The cut takes from the text's end: n 250 with ten characters keeps the first
  // five.
  std::string out(static_cast<size_t>(std::clamp(n, 0, 255)), ' ');
  out.append(text);
  if (out.size() > 255) out.resize(255);
  return out;
}
