// The text of a publication message (push message) between ZOP peers, written by a publication and read
// by the subscriber: lines ending with CR, fields separated by TAB, at most 255 characters a line.
//
// Line 1 is the header: identity, credentials ("user:password" or empty), the code "2C", the time-zone
// offset and the summer-time setting, then TAB and CR. Each further line is one change record: date
// (yyyymmddhhmmss), path, label, the code field and the value text (and, with the ZelNet option, the
// resource's ZNVarLabel). The code field is five characters: kind letter (V value, T trace, E journal
// event, J build state of a resource), type digit 1..7, "W" or ".", "R" or ".", "F" or ".", optionally
// followed by "|" and a number ("BuildEnd" carries the count of a build).
//
// A reader keeps values from earlier lines for empty fields (TPushReader), so a writer may leave them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The largest message (exclusive) and line.
inline constexpr size_t kPushMessageMax = 1300;
inline constexpr size_t kPushLineMax = 255;

// The code field.
struct TPushCode {
  char Kind = 0;     // 'V', 'T', 'E', 'J' ...
  uint8_t Type = 0;  // value type 1..7 (0: unreadable)
  bool W = false;
  bool R = false;
  bool F = false;
  bool HasNumber = false;
  int32_t Number = 0;
};

// Kind letter, type digit, W, R, F, and "|" with the number when `with_number`.
std::string FormatPushCode(char kind, uint8_t type, bool w, bool r, bool f, bool with_number = false,
                           int32_t number = 0);
// False for a field shorter than 5 characters.
bool ParsePushCode(std::string_view text, TPushCode& code);

// One record line as read, after the carry-over rules.
struct TPushLine {
  std::string Date;   // yyyymmddhhmmss
  std::string Path;   // field 2
  std::string Label;  // field 3
  std::string CodeText;
  TPushCode Code;
  std::string Value;       // field 5
  std::string ZNVarLabel;  // field 6
};

class TPushReader {
 public:
  explicit TPushReader(std::string_view message) : text_(message) {}
  // The header's identity (trimmed, 63), credentials and the first two characters of the code; false
  // when the message holds no line.
  bool ReadHeader(std::string& identity, std::string& credentials, std::string& code);
  // The next record line whose type digit is 1..7; false at the end.
  bool Next(TPushLine& line);

 private:
  bool NextRawLine(std::string_view& line);

  std::string_view text_;
  size_t at_ = 0;
  TPushLine last_;
  char carry_kind_ = 0;
  std::string carry_path_;
};
