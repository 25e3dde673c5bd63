/*
 * Turns Windows-1252 text into single UTF-8 lines on standard error. ShellLog flattens line
 * breaks, has Cp1252ToUtf8 convert the result and writes it out. TLogGate::Log sits in front of
 * ShellLog and drops repeats inside its period, keeping only their count for the next line it lets
 * through.
 */
#include "host/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "kernel/clock.h"

namespace {

// Unicode code points of the bytes 0x80..0x9F in Windows-1252 (0 = no character).
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Stops at the three-byte form, which is enough because no code point passed here exceeds 0xFFFD.
// The euro sign 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (unsigned char c : text) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

void ShellLog(std::string_view line) {
  std::string flat;
  flat.reserve(line.size() + 1);
  bool last_break = false;
  // A run of breaks gives one separator, so "a\r\nb" becomes "a | b".
  for (char c : line) {
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!last_break) flat += " | ";
      last_break = true;
    } else {
      flat += c;
      last_break = false;
    }
  }
  std::string out = Cp1252ToUtf8(flat);
  out += '\n';
  const char* p = out.data();
  size_t left = out.size();
  // A write may take only part of the line, so the rest is retried; any error but an interrupted
  // call drops it.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TLogGate::Log(std::string_view line) {
  const int32_t now = GetUptime();
  // When uptime is below last_, the line is written, so a clock that went back cannot silence the
  // gate.
  if (written_ && now >= last_ && now - last_ < period_) {
    ++held_;
    return;
  }
  std::string text(line);
  if (held_ > 0) text += " (and " + std::to_string(held_) + " more like it)";
  ShellLog(text);
  written_ = true;
  last_ = now;
  held_ = 0;
}
