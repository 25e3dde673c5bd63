/*
 * Reads and edits settings kept as text lines in one memory buffer. Lookups, writes, deletes and
 * the secret filter share ForEachLine, which hands each cleaned line to a callback until that
 * returns false, and SplitLine, which parts key and value. The editing functions collect the new
 * text in a separate string and put it into the image after the walk, because the walk reads
 * through a view of the image.
 */
#include "host/settings_file.h"

#include "kernel/buffer.h"
#include "kernel/fields.h"

namespace {

constexpr size_t kLineMax = 255;

std::string Clean(std::string_view text, size_t max) {
  std::string out;
  out.reserve(text.size() < max ? text.size() : max);
  for (char c : text) {
    // The cast keeps bytes from 128 up, which a signed char would make negative. Removed
    // characters do not count towards max.
    if (static_cast<uint8_t>(c) < 32) continue;
    out += c == '=' ? '_' : c;
  }
  return CutText(out, max);
}

// The lines of the image, control characters removed, cut to 255 characters.
template <class Fn>
void ForEachLine(const TBuffer& image, uint32_t from, Fn fn) {
  std::string_view all = image.View();
  size_t pos = from;
  while (pos < all.size()) {
    size_t end = all.find('\r', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string line;
    // A line feed is removed here too, so the lines of a text with CR LF ends read the same.
    for (size_t i = pos; i < end; ++i)
      if (static_cast<uint8_t>(all[i]) >= 32) line += all[i];
    line = CutText(line, kLineMax);
    size_t next = end < all.size() ? end + 1 : end;
    if (!fn(line, static_cast<uint32_t>(next))) return;
    pos = next;
  }
}

void SplitLine(const std::string& line, std::string& key, std::string& value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    key = line;
    value.clear();
    return;
  }
  key = line.substr(0, eq);
  size_t eq2 = line.find('=', eq + 1);
  // For "A.B=1=2", eq is 3 and eq2 is 5, so one character is taken and the value is "1".
  value = line.substr(eq + 1, eq2 == std::string::npos ? std::string::npos : eq2 - eq - 1);
}

}  // namespace

std::string SettingsFullKey(const std::string& section, const std::string& key) {
  return Clean(section + "." + key, kLineMax);
}

std::string SettingsCleanValue(const std::string& value) {
  return Clean(value, kLineMax);
}

std::string SettingsBoolText(bool value) {
  return value ? "True" : "False";
}

std::string SettingsRead(const TBuffer& image, const std::string& section, const std::string& key,
                         const std::string& def, bool* found) {
  std::string full = SettingsFullKey(section, key);
  std::string result;
  bool hit = false;
  ForEachLine(image, 0, [&](const std::string& line, uint32_t) {
    std::string k, v;
    SplitLine(line, k, v);
    if (k.empty() || !SameText(k, full)) return true;
    result = v;
    hit = true;
    return false;
  });
  if (found != nullptr) *found = hit;
  return hit ? result : SettingsCleanValue(def);
}

void SettingsWrite(TBuffer& image, const std::string& section, const std::string& key,
                   const std::string& value) {
  std::string full = SettingsFullKey(section, key);
  std::string clean = SettingsCleanValue(value);
  std::string text;
  bool hit = false;
  ForEachLine(image, 0, [&](const std::string& line, uint32_t) {
    std::string k, v;
    SplitLine(line, k, v);
    if (k.empty()) return true;
    if (SameText(k, full)) {
      v = clean;
      hit = true;
    }
    // Every kept line is rebuilt from its key and value: text from a second "=" on falls away, and
    // a line without "=" gains one.
    text += k + "=" + v + "\r";
    return true;
  });
  if (!hit) text += full + "=" + clean + "\r";
  image.SetAsStr(text);
}

void SettingsDelete(TBuffer& image, const std::string& section, const std::string& key) {
  std::string full = SettingsFullKey(section, key);
  std::string text;
  ForEachLine(image, 0, [&](const std::string& line, uint32_t) {
    std::string k, v;
    SplitLine(line, k, v);
    if (k.empty() || SameText(k, full)) return true;
    // The line is copied as read, so a second "=" and what follows it stay, unlike in
    // SettingsWrite.
    text += line + "\r";
    return true;
  });
  image.SetAsStr(text);
}

bool IsSecretSetting(const std::string& full_key) {
  static constexpr const char* kSecretKeys[] = {"SIA.CryptKey", "SYSTEM.ZQ7Key"};
  for (const char* secret : kSecretKeys)
    if (SameText(full_key, secret)) return true;
  // "NET.SnmpCommunity" gives the name "SNMPCOMMUNITY", which holds "COMMUNITY"; a key without a
  // dot is tested whole.
  std::string name = full_key.substr(full_key.find('.') == std::string::npos ? 0 : full_key.find('.') + 1);
  for (char& c : name) c = UpCaseChar(c);
  static constexpr const char* kSecretWords[] = {"PASSWORD", "PASSWD", "SECRET", "COMMUNITY"};
  for (const char* word : kSecretWords)
    if (name.find(word) != std::string::npos) return true;
  const auto ends_with = [&name](std::string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends_with("KEY") || ends_with("PIN");
}

void DropSecretSettings(TBuffer& image) {
  std::string text;
  bool dropped = false;
  ForEachLine(image, 0, [&](const std::string& line, uint32_t) {
    std::string k, v;
    SplitLine(line, k, v);
    if (!k.empty() && IsSecretSetting(k)) {
      dropped = true;
      return true;
    }
    text += line + "\r";
    return true;
  });
  // Without a secret key the image stays byte for byte as it was, since the collected text has
  // lost control characters such as line feeds.
  if (dropped) image.SetAsStr(text);
}

bool SettingsNextKey(const TBuffer& image, uint32_t& position, const std::string& section, std::string& entry,
                     int max_length) {
  bool hit = false;
  size_t max = max_length > 0 ? static_cast<size_t>(max_length) : 0;
  ForEachLine(image, position, [&](const std::string& whole, uint32_t next) {
    // Moved on before the line is tested, so the next call goes on after the line returned by this
    // one; a listing starts with position 0.
    position = next;
    // The cut counts the section and its dot: with max_length 10, "NET.Address=5" becomes
    // "NET.Addres" and entry is "Addres".
    std::string line = CutText(whole, max);
    size_t dot = line.find('.');
    if (line.empty() || dot == std::string::npos || !SameText(line.substr(0, dot), section)) return true;
    entry = line.substr(dot + 1);
    entry = CutText(entry, max);
    hit = true;
    return false;
  });
  if (!hit) position = image.Size();
  return hit;
}
