// Tele-information frames for the meter tests, built here from the frame layout (not by the codec under
// test): historic groups "LF label SP data SP checksum CR" (the checksum covers label, the first SP and the
// data), standard groups "LF label HT [stamp HT] data HT checksum CR" (the checksum covers the last HT too).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tic_text {

inline char Check(std::string_view covered) {
  unsigned sum = 0;
  for (unsigned char c : covered) sum += c;
  return static_cast<char>((sum & 0x3F) + 0x20);
}

inline std::string Historic(std::string_view label, std::string_view data) {
  const std::string covered = std::string(label) + " " + std::string(data);
  return "\n" + covered + " " + Check(covered) + "\r";
}

inline std::string Standard(std::string_view label, std::string_view data) {
  const std::string covered = std::string(label) + "\t" + std::string(data) + "\t";
  return "\n" + covered + Check(covered) + "\r";
}

inline std::string Frame(std::initializer_list<std::string> groups) {
  std::string f = "\x02";
  for (const std::string& g : groups) f += g;
  return f + "\x03";
}

// A group whose checksum character is wrong.
inline std::string Spoiled(std::string group) {
  group[group.size() - 2] = static_cast<char>(group[group.size() - 2] == '!' ? '"' : '!');
  return group;
}

}  // namespace tic_text
