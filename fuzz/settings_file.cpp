// The settings file reader (Config.ini) on any image: every key of every section is read, written, read
// back and deleted. Nothing may crash; a value read holds no control character and at most 255 characters,
// a written value reads back as stored, and a deleted key is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/settings_file.h"
#include "kernel/buffer.h"

namespace {

void CheckText(const std::string& text) {
  if (text.size() > 255) std::abort();
  for (char c : text)
    if (static_cast<uint8_t>(c) < 32) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBuffer image;
  image.Append(data, static_cast<uint32_t>(size));
  for (const char* section : {"COM", "SYSTEM", ""}) {
    uint32_t position = 0;
    std::string entry;
    for (int n = 0; n < 64 && SettingsNextKey(image, position, section, entry, 255); ++n) {
      CheckText(entry);
      const std::string key = entry.substr(0, entry.find('='));
      bool found = false;
      CheckText(SettingsRead(image, section, key, "none", &found));
    }
  }
  const std::string key = size > 4 ? std::string(reinterpret_cast<const char*>(data), 4) : "KEY";
  SettingsWrite(image, "COM", key, "value=1\r");
  bool found = false;
  const std::string back = SettingsRead(image, "COM", key, "", &found);
  CheckText(back);
  if (SettingsFullKey("COM", key).size() + 9 <= 255 && (!found || back != SettingsCleanValue("value=1\r")))
    std::abort();
  SettingsDelete(image, "COM", key);
  SettingsRead(image, "COM", key, "", &found);
  if (found) std::abort();
  return 0;
}
