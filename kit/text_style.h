// The text style record: the looks of a named web style, of a grid or of a synoptic text (colours, font,
// alignments, opacity, state effects, background picture), and its CSS form.
#pragma once

#include <cstdint>
#include <string>

class THTMLBuffer;

struct TTextStyle {
  int32_t TextColor = -1;
  int32_t BackColor = -1;
  int32_t FrameColor = -1;
  int32_t ShadowColor = -1;
  std::string FontName;   // at most 31 characters
  int16_t FontSize = 0;   // points
  uint8_t FontStyle = 0;  // 1 bold, 2 italic, 3 both
  uint8_t AlignV = 0;     // 0 none, 1 top .. 8 text-bottom
  uint8_t AlignH = 0;     // 0 none, 1 left, 2 center, 3 right, 4 justify
  int8_t Opacity = 0;     // transparency in percent
  uint8_t AlarmEffect = 0, FaultEffect = 0, SyncEffect = 0;
  int32_t BackPicture = 0;
};

// Zeros and four unset colours.
void InitTextStyle(TTextStyle& style);
// Points to pixels: size / 0.75 rounded half up (8 -> 11, 10 -> 13, 12 -> 16).
int32_t PtToPx(int32_t points);
// The CSS declarations of a record (at most 255 characters); the frame colour as background when asked.
std::string BuildTextStyle(const TTextStyle& style, bool frame_as_background);
// ` style="<declarations>"`, nothing when there are none.
void WriteTextStyleAttribute(THTMLBuffer& page, const TTextStyle& style, bool frame_as_background);
std::string TextStyleAttribute(const TTextStyle& style, bool frame_as_background);
