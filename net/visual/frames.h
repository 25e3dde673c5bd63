// The byte side of the text terminal's link (protocol 6 "Visual"): the display codes sent to a terminal of
// four lines of twenty characters, the key sequences it sends back, and the folding of texts into what its
// character set shows. No nodes here; every function is bounded by its input.
//
// Display codes (controller to terminal): 0x0C clears the display; 0x0F, "0" + slot and 8 row bytes define
// a custom glyph; 0x19 and the slot byte show one; 0x1F, 0x40 + row, 0x40 + column moves the cursor; 0x14
// follows the cursor code of line 1; 0x07 rings the bell; ESC "B20", "B00", "B11" switch the buzzer on, off,
// or give a short error beep. Keys (terminal to controller): ESC, "F" (plain) or "f" (shifted) and a digit.
//
//   std::string out = VisualCursorCode(2, 1) + FormatVisualLine("Général", 20);  // "General" + 13 blanks
//   TVisualKeyReader keys;
//   keys.Feed("x\x1b" "F3");
//   TVisualKey k;
//   while (keys.Next(k)) { /* k.Digit == 3, k.Valid */ }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Display codes.
enum : char {
  kVisualBell = 0x07,
  kVisualClear = 0x0C,
  kVisualGlyphDefine = 0x0F,
  kVisualLineOne = 0x14,
  kVisualGlyphShow = 0x19,
  kVisualEscape = 0x1B,
  kVisualCursor = 0x1F,
};
// The buzzer codes.
inline constexpr std::string_view kVisualBuzzerOn =
    "\x1b"
    "B20";
inline constexpr std::string_view kVisualBuzzerOff =
    "\x1b"
    "B00";
inline constexpr std::string_view kVisualErrorBeep =
    "\x1b"
    "B11";

inline constexpr int kVisualRows = 4;
inline constexpr int kVisualColumns = 20;
inline constexpr int kVisualGlyphSlots = 8;
// The pixel rows of one custom glyph, top row first, five low bits each (bit 4 the leftmost pixel).
using TVisualGlyph = std::array<uint8_t, 8>;

// The cursor code of a row (1..4) and column (1..20); values outside are clamped into the display.
std::string VisualCursorCode(int row, int column);
// The definition of glyph slot 0..7 (other slots are taken modulo 8).
std::string VisualGlyphDefinition(int slot, const TVisualGlyph& rows);
// The code that shows glyph slot 0..7 at the cursor.
std::string VisualGlyph(int slot);

// The text with its accented small letters folded to plain ones ("é" -> "e", upper case before an upper-case
// letter) and every byte the display cannot show (controls, bytes from 0x80 on otherwise) made a blank.
std::string FoldVisualAccents(std::string_view text);
// The folded text cut or padded with blanks to exactly `width` characters.
std::string FormatVisualLine(std::string_view text, size_t width = kVisualColumns);
// The text cut or padded with blanks to exactly `width` characters, without folding.
std::string FitVisualText(std::string_view text, size_t width);

// One key read from the terminal: the digit 0..9 and whether the shifted form ("f") was sent. A sequence
// of ESC, "F" or "f" and a byte that is not a digit is consumed without a key (Valid false).
struct TVisualKey {
  bool Valid = false;
  bool Shifted = false;
  uint8_t Digit = 0;
};

// The key reader: received bytes are kept (at most kCap waiting) until they make up a key sequence; bytes
// that cannot begin one are dropped one at a time.
class TVisualKeyReader {
 public:
  static constexpr size_t kCap = 255;

  // Appends received bytes; what would pass the cap is dropped.
  void Feed(std::string_view bytes);
  // The next sequence of three bytes; false when the bytes kept cannot make one yet.
  bool Next(TVisualKey& key);
  size_t Pending() const { return input_.size(); }
  void Clear() { input_.clear(); }

 private:
  std::string input_;
};
