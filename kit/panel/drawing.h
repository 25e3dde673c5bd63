// Composite drawing operations of the graphic panel: picture buttons, labelled choice buttons, list lines,
// title bars, centred titles that fit a width, and the request for a value entry. They give every panel
// page and every resource widget the same look.
//
// Contract: each appends commands of kit/panel/display.h to the display's current packet and sends nothing,
// except PanelShowText, which builds and sends a packet of its own. Coordinates, ids and pictures are fixed
// (callers rely on them): the title bar covers (0, 0)-(320, 38), the back button is id 2 (picture 6) at
// (5, 0), the forward button id 1 (picture 7) at (277, 0), titles are centred on x 159.
//
//   PanelNewPage(display);
//   PanelTitleBar("Menu", "", true, kPanelPictureBody, display);
//   PanelListLine(0, 40, 320, 32, "R00001", "Pump", "On", 0x00FF00, 10, display);
//   PanelSend(display);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/panel/display.h"

// Colours of the pages (0xRRGGBB).
inline constexpr uint32_t kPanelTitleBarColour = 0x101010;
inline constexpr uint32_t kPanelTitleColour = 0x346EC2;
inline constexpr uint32_t kPanelSecondLineColour = 0x707070;
inline constexpr uint32_t kPanelTextColour = 0xB0B0B0;
inline constexpr uint32_t kPanelAlarmColour = 0xFC1215;
inline constexpr uint32_t kPanelAlarmBackColour = 0x303030;

// Buttons and pictures of the title bar and list lines.
inline constexpr uint8_t kPanelKeyForward = 1;
inline constexpr uint8_t kPanelKeyBack = 2;
inline constexpr int16_t kPanelPictureBack = 6;
inline constexpr int16_t kPanelPictureForward = 7;
inline constexpr int16_t kPanelPictureListLine = 8;
inline constexpr int16_t kPanelPictureChoice = 109;
inline constexpr int16_t kPanelPictureChoiceDown = 108;
inline constexpr int16_t kPanelNoPicture = -1;
inline constexpr int16_t kPanelTitleBarHeight = 38;
inline constexpr int16_t kPanelTitleX = 159;
inline constexpr int16_t kPanelTitleWidth = 234;
inline constexpr uint8_t kPanelEntryMax = 15;

// Entry modes of PanelShowText.
enum : uint8_t { kPanelEntryCode = 0, kPanelEntryValue = 3 };

// The navigation record of the panel's pages: the current page (a child id of the terminal resource), its
// step, the page to go back to and a page-dependent parameter; and the step the back key leads to within
// the page (-1: none, back to the page to go back to), which a resource's own screens set.
struct TPanelNav {
  int16_t Page = 0;
  int16_t Step = 0;
  int16_t Third = 0;
  int16_t Parameter = 0;
  int16_t Back = -1;
};
// The step in which a page waits for an entered text.
inline constexpr int16_t kPanelStepWaitEntry = 5;

// A labelled choice button (PanelAddButton): its look follows `Enabled` and, when enabled, `Current`.
struct TPanelChoice {
  bool Enabled = true;
  bool Current = false;
};

void PanelNewPage(TZUIDisplayAbstract& d);
void PanelButton(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t style, int16_t picture1,
                 int16_t picture2, uint8_t id, TZUIDisplayAbstract& d);
// A list-line button with its label drawn beside it (font 1 at (x + dx, y + dy)); a right limit of 0 draws
// the label whole, any other cuts it there.
struct TPanelLabel {
  int16_t Dx = 0;
  int16_t Dy = 0;
  std::string_view Text;
  int16_t RightLimit = 0;
};
void PanelLabelButton(int16_t x, int16_t y, int16_t width, int16_t height, const TPanelLabel& label,
                      uint8_t id, int16_t picture1, int16_t picture2, uint8_t style, TZUIDisplayAbstract& d);
void PanelAddButton(int16_t x, int16_t y, int16_t width, int16_t height, std::string_view label, uint8_t id,
                    int16_t picture1, int16_t picture2, TPanelChoice choice, TZUIDisplayAbstract& d);
void PanelListLine(int16_t x, int16_t y, int16_t width, int16_t height, std::string_view label,
                   std::string_view middle, std::string_view value, uint32_t value_colour, uint8_t id,
                   TZUIDisplayAbstract& d);
void PanelTitleBackground(TZUIDisplayAbstract& d);
void PanelTitle(std::string_view text, TZUIDisplayAbstract& d);
void PanelTitleBar(std::string_view title, std::string_view second_line, bool with_background,
                   int16_t picture, TZUIDisplayAbstract& d);
void PanelJournalHeader(std::string_view title, std::string_view left, std::string_view right,
                        bool with_background, int16_t picture, TZUIDisplayAbstract& d);
// Width in pixels of a character in panel font `font` (read from font record font + 1 of the package);
// 0 when that record does not exist.
int PanelCharWidth(uint8_t character, int font);
// The text centred on the point when it fits the width, else drawn from x - width / 2 + 1 and cut at the
// width's right end.
void PanelTextFit(int16_t x, int16_t y, int16_t width, int font, std::string_view text,
                  TZUIDisplayAbstract& d);
// Sends an entry request (mode, at most 15 characters, initial text) in a packet of its own and sets the
// navigation step to wait for the entered text.
void PanelShowText(uint8_t mode, std::string_view text, TPanelNav& nav, TZUIDisplayAbstract& d);
// The text with n blanks in front (cut to 255 characters).
std::string PanelPadLeft(std::string_view text, int n);
