// Program log: one line per event on the standard error stream. Kernel texts are Windows-1252 bytes; the
// log converts them to UTF-8 so that a terminal or a log collector shows accents correctly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes one line (a line end is added). Control characters inside the line (CR, LF, TAB) become " | ",
// so that a multi-line box text stays on one log line.
void ShellLog(std::string_view line);

// Windows-1252 bytes to UTF-8 (bytes without a character in the code page become U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);

// A line that a flood may repeat (refused attempts, a spent budget): written at most once per period of its
// gate (seconds of uptime); the lines held back meanwhile are counted and their number is added to the next
// line written.
class TLogGate {
 public:
  explicit constexpr TLogGate(int32_t period_seconds) : period_(period_seconds) {}
  void Log(std::string_view line);

 private:
  int32_t period_;
  int32_t last_ = 0;
  bool written_ = false;
  uint32_t held_ = 0;
};
