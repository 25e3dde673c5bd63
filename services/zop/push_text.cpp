/*
 * Formats and parses the code field of a push message and splits a received message into records.
 * A reader serves one message: ReadHeader comes first, then Next until it answers false. Both take
 * lines from the same position, so calling Next first would use up the header line. The reader
 * keeps a view of the message, whose bytes must outlive it, while the results are copies.
 */
#include "services/zop/push_text.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

// The field at a 1-based position of a TAB-separated line; empty when missing.
std::string_view Field(std::string_view line, int position) {
  // A missing field and an empty one both come back empty, which lets Next treat them alike.
  size_t start = 0;
  for (int n = 1; n < position; ++n) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  const size_t end = line.find('\t', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

// A value of type 2 with W set gives "V2W..", and with the number 12 "V2W..|12". The modulo keeps
// the type to one character, so the flags stay at fixed positions.
std::string FormatPushCode(char kind, uint8_t type, bool w, bool r, bool f, bool with_number,
                           int32_t number) {
  std::string code;
  code.reserve(16);
  code += kind;
  code += static_cast<char>('0' + type % 10);
  code += w ? 'W' : '.';
  code += r ? 'R' : '.';
  code += f ? 'F' : '.';
  if (with_number) code.append("|").append(IntToStr(number));
  return code;
}

bool ParsePushCode(std::string_view text, TPushCode& code) {
  // Returns before the reset below, so a short field leaves the caller's code unchanged.
  if (text.size() < 5) return false;
  code = TPushCode();
  code.Kind = text[0];
  code.Type = text[1] >= '0' && text[1] <= '9' ? static_cast<uint8_t>(text[1] - '0') : 0;
  code.W = text[2] == 'W';
  code.R = text[3] == 'R';
  code.F = text[4] == 'F';
  const size_t bar = text.find('|');
  if (bar != std::string_view::npos) {
    code.HasNumber = true;
    code.Number = StrToInt(text.substr(bar + 1));
  }
  return true;
}

bool TPushReader::NextRawLine(std::string_view& line) {
  while (at_ < text_.size()) {
    const size_t cr = text_.find('\r', at_);
    const size_t end = cr == std::string_view::npos ? text_.size() : cr;
    // An overlong line is cut, but the position moves past its CR, so the rest is not read as
    // another line.
    line = text_.substr(at_, std::min(end - at_, kPushLineMax));
    at_ = end + 1;
    if (!line.empty()) return true;
  }
  return false;
}

bool TPushReader::ReadHeader(std::string& identity, std::string& credentials, std::string& code) {
  std::string_view line;
  if (!NextRawLine(line)) return false;
  identity = CutText(Trim(Field(line, 1)), 63);
  credentials = std::string(Field(line, 2));
  code = std::string(Field(line, 3).substr(0, 2));
  return true;
}

bool TPushReader::Next(TPushLine& out) {
  std::string_view line;
  while (NextRawLine(line)) {
    const std::string_view date = Field(line, 1);
    const std::string_view path = Field(line, 2);
    const std::string_view label = Field(line, 3);
    const std::string_view code = Field(line, 4);
    const std::string_view value = Field(line, 5);
    if (!date.empty()) last_.Date = std::string(date);
    if (!path.empty()) last_.Path = std::string(path);
    if (!label.empty()) last_.Label = std::string(label);
    if (code.size() >= 5 && ParsePushCode(code, last_.Code)) last_.CodeText = std::string(code);
    if (!value.empty()) {
      last_.Value = std::string(value);
    } else if (last_.Code.Kind != carry_kind_ || last_.Path != carry_path_) {
      // An empty value repeats the previous one only for the same kind and path.
      last_.Value.clear();
      carry_kind_ = last_.Code.Kind;
      carry_path_ = last_.Path;
    }
    // Set from each line, so unlike the path or label it is not carried over.
    last_.ZNVarLabel = std::string(Field(line, 6));
    // A skipped line has already updated the kept fields, and the next line may build on them.
    if (last_.Code.Type < 1 || last_.Code.Type > 7) continue;
    out = last_;
    return true;
  }
  return false;
}
