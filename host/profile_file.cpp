/*
 * Holds an INI-style file in memory as sections with key and value entries, and turns window
 * positions into one such value. Load parses the text into sections_; reads are answered from that
 * list alone, while a write or delete changes the list and then saves the whole text built from
 * it. Section names and keys stay unique without regard to ASCII letter case. Load belongs before
 * the first write, since a save replaces the file with just what the list holds, without comments
 * and skipped lines.
 */
#include "host/profile_file.h"

#include <cstdint>

#include "host/form.h"
#include "host/host_files.h"

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Field n (1-based) of a "|"-separated text as a whole number; malformed or missing reads as 0.
int64_t FieldInt(std::string_view text, int n) {
  // Each pass drops one field with its bar: for n = 2, "120|-45|800" becomes "-45|800", and the
  // cut at the next bar leaves "-45".
  for (int i = 1; i < n; ++i) {
    size_t bar = text.find('|');
    if (bar == std::string_view::npos) return 0;
    text.remove_prefix(bar + 1);
  }
  text = TrimBlanks(text.substr(0, text.find('|')));
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Once value reaches 10^12, further digits are still checked but no longer added, so a long
    // run of digits cannot overflow; the result stays below 10^13.
    if (value < 1000000000000LL) value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

int ClampShort(int64_t v) {
  return static_cast<int>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

TProfileFile::TProfileFile(THostFiles& files, std::string name) : files_(files), name_(std::move(name)) {}

bool TProfileFile::Load() {
  sections_.clear();
  damaged_ = false;
  std::string text;
  if (!files_.ReadFile(name_, text, 1 << 20)) return false;
  // The bytes are taken as unsigned because a signed char above 0x7F would be negative, fall below
  // 0x20 and mark accented text as damaged.
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') {
      damaged_ = true;
      return false;
    }
  }
  TSection* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        current = nullptr;  // a broken header: its lines belong to no section
        continue;
      }
      std::string_view name = TrimBlanks(line.substr(1, close - 1));
      current = nullptr;
      // A repeated header finds the earlier section, and its lines are added there. After
      // push_back, which may move the sections, current is set anew.
      for (TSection& s : sections_)
        if (SameNoCase(s.Name, name)) current = &s;
      if (!current) {
        sections_.push_back({std::string(name), {}});
        current = &sections_.back();
      }
      continue;
    }
    // Only the first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string_view key = TrimBlanks(line.substr(0, eq));
    if (key.empty()) continue;
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    bool replaced = false;
    for (TEntry& e : current->Entries) {
      if (SameNoCase(e.Key, key)) {
        replaced = true;  // the first occurrence counts, as in the reader of such files
        break;
      }
    }
    if (!replaced) current->Entries.push_back({std::string(key), std::string(value)});
  }
  return true;
}

const TProfileFile::TSection* TProfileFile::Find(std::string_view section) const {
  for (const TSection& s : sections_)
    if (SameNoCase(s.Name, section)) return &s;
  return nullptr;
}

// A key stored with an empty value answers the empty text; def stands in only when the section or
// the key is missing.
std::string TProfileFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  if (const TSection* s = Find(section))
    for (const TEntry& e : s->Entries)
      if (SameNoCase(e.Key, key)) return e.Value;
  return std::string(def);
}

bool TProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Line breaks would split the entry; they are stored as blanks.
  std::string clean(value);
  for (char& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  std::string clean_key(TrimBlanks(key));
  // Checked before anything changes, so a refused key leaves the list and the file as they were. A
  // "=" in the key would move the split when the file is read, and a leading "[" would read as a
  // header.
  if (clean_key.empty() || clean_key.find_first_of("=\r\n[") != std::string::npos) return false;
  TSection* target = const_cast<TSection*>(Find(section));
  if (!target) {
    sections_.push_back({std::string(section), {}});
    target = &sections_.back();
  }
  bool found = false;
  for (TEntry& e : target->Entries) {
    if (SameNoCase(e.Key, clean_key)) {
      e.Value = clean;
      found = true;
      break;
    }
  }
  if (!found) target->Entries.push_back({clean_key, clean});
  return Save();
}

// The first match is the only one, as Load and WriteString never add a key twice. A section that
// loses its last key stays as a bare header.
bool TProfileFile::DeleteKey(std::string_view section, std::string_view key) {
  TSection* s = const_cast<TSection*>(Find(section));
  if (!s) return false;
  for (size_t i = 0; i < s->Entries.size(); ++i) {
    if (SameNoCase(s->Entries[i].Key, key)) {
      s->Entries.erase(s->Entries.begin() + static_cast<long>(i));
      return Save();
    }
  }
  return false;
}

std::vector<std::string> TProfileFile::SectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const TSection* s = Find(section))
    for (const TEntry& e : s->Entries) keys.push_back(e.Key);
  return keys;
}

std::string TProfileFile::Text() const {
  std::string text;
  for (const TSection& s : sections_) {
    text += '[';
    text += s.Name;
    text += "]\r\n";
    for (const TEntry& e : s.Entries) {
      text += e.Key;
      text += '=';
      text += e.Value;
      text += "\r\n";
    }
  }
  return text;
}

bool TProfileFile::Save() {
  damaged_ = false;
  return files_.WriteFile(name_, Text());
}

std::string WindowPosText(const TWForm& form) {
  int left, top, width, height;
  bool visible;
  form.GetBounds(left, top, width, height, visible);
  return std::to_string(left) + "|" + std::to_string(top) + "|" + std::to_string(width) + "|" +
         std::to_string(height) + "|" + (visible ? "1" : "0");
}

// A stored "40000|10|800|600|0" moves the form to 32767, 10 and answers false. A text with fewer
// than five fields also answers false, because a missing field reads as 0.
bool LoadWindowPos(const TProfileFile* profile, TWForm& form, std::string_view key) {
  if (!profile) return false;
  std::string text = profile->ReadString("WINDOW_POS", key, WindowPosText(form));
  form.MoveTo(ClampShort(FieldInt(text, 1)), ClampShort(FieldInt(text, 2)));
  return FieldInt(text, 5) != 0;
}

void SaveWindowPos(TProfileFile* profile, const TWForm& form, std::string_view key) {
  if (!profile) return;
  profile->WriteString("WINDOW_POS", key, WindowPosText(form));
}
