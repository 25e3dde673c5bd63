/*
 * Builds the bytes that move the cursor, define and show glyphs and fill text lines, and cuts key
 * sequences out of what the terminal sends back. The builders keep no state. The key reader holds
 * unfinished bytes between calls, so Feed comes first and Next is then repeated until it answers
 * false.
 */
#include "net/visual/frames.h"

#include <algorithm>

namespace {

// Serves columns as well as rows: row 2, column 1 goes out as 0x42, 0x41, so a clamped position
// never yields a control code.
constexpr char kVisualRowBase = 0x40;

// The plain small letter of an accented one of the code page, or 0 when the byte is none.
char PlainLetterOf(uint8_t byte) {
  switch (byte) {
    case 0xE0:
    case 0xE2:
    case 0xE4:
      return 'a';
    case 0xE7:
      return 'c';
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB:
      return 'e';
    case 0xEC:
    case 0xEE:
    case 0xEF:
      return 'i';
    case 0xF2:
    case 0xF4:
    case 0xF6:
      return 'o';
    case 0xF9:
    case 0xFB:
    case 0xFC:
      return 'u';
    default:
      return 0;
  }
}

bool IsUpperLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

std::string VisualCursorCode(int row, int column) {
  row = std::clamp(row, 1, kVisualRows);
  column = std::clamp(column, 1, kVisualColumns);
  std::string out(1, kVisualCursor);
  out += static_cast<char>(kVisualRowBase + row);
  out += static_cast<char>(kVisualRowBase + column);
  return out;
}

std::string VisualGlyphDefinition(int slot, const TVisualGlyph& rows) {
  std::string out(1, kVisualGlyphDefine);
  out += static_cast<char>('0' + (slot & 7));
  for (uint8_t r : rows) out += static_cast<char>(r & 0x1F);
  return out;
}

std::string VisualGlyph(int slot) {
  std::string out(1, kVisualGlyphShow);
  // The bare slot number, whereas the definition carries it as a digit: slot 3 is 0x03 here and
  // "3" there.
  out += static_cast<char>(slot & 7);
  return out;
}

std::string FoldVisualAccents(std::string_view text) {
  std::string out(text.size(), ' ');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x20 && byte <= 0x7F) {
      out[i] = text[i];
      continue;
    }
    const char plain = PlainLetterOf(byte);
    if (plain == 0) continue;  // stays a blank
    // The lookup knows small letters only, so the next source byte decides the case: 0xE9 before
    // "C" gives "E", at the end of the text "e".
    const bool upper = i + 1 < text.size() && IsUpperLetter(text[i + 1]);
    out[i] = upper ? static_cast<char>(plain - 'a' + 'A') : plain;
  }
  return out;
}

std::string FitVisualText(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// One byte beyond the width is folded too, because the last visible letter takes its case from its
// neighbour; the inner cut then removes it.
std::string FormatVisualLine(std::string_view text, size_t width) {
  // Only the bytes that show are folded: a long text costs no more than a line.
  return FitVisualText(FoldVisualAccents(text.substr(0, width + 1)).substr(0, width), width);
}

void TVisualKeyReader::Feed(std::string_view bytes) {
  const size_t room = input_.size() < kCap ? kCap - input_.size() : 0;
  input_.append(bytes.substr(0, room));
}

bool TVisualKeyReader::Next(TVisualKey& key) {
  size_t drop = 0;
  bool found = false;
  while (drop < input_.size()) {
    const std::string_view rest = std::string_view(input_).substr(drop);
    if (rest[0] != kVisualEscape) {
      ++drop;
      continue;
    }
    // The start of a sequence stays in the buffer, as the rest may arrive with the next Feed.
    if (rest.size() < 2) break;
    if (rest[1] != 'F' && rest[1] != 'f') {
      // Only the ESC goes. The byte after it is examined again, since it may begin a real key: ESC
      // ESC "F3" still gives 3.
      ++drop;
      continue;
    }
    if (rest.size() < 3) break;
    key.Shifted = rest[1] == 'f';
    key.Valid = rest[2] >= '0' && rest[2] <= '9';
    key.Digit = key.Valid ? static_cast<uint8_t>(rest[2] - '0') : 0;
    drop += 3;
    found = true;
    break;
  }
  // Skipped bytes leave even when no key was found, so noise cannot fill the cap.
  input_.erase(0, drop);
  return found;
}
