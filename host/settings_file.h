// The machine settings file "Config.ini" of the PC edition: lines SECTION.KEY=VALUE, each ended by a
// carriage return, kept whole in memory (the settings image) and written to the flash disk on ConfigSave.
//
// Reading removes control characters from a line and cuts it to 255 characters; the key of a line is the
// text before its first "=", the value the text up to a second "=". Keys compare without regard to ASCII
// letter case. A "=" given in a key, a value or a default is stored as "_". Every write or delete rewrites
// the image without its empty lines and lines with an empty key.
#pragma once

#include <cstdint>
#include <string>

class TBuffer;

// The full key of a section and a key: "SECTION.KEY", cut to 255, control characters removed, "=" -> "_".
std::string SettingsFullKey(const std::string& section, const std::string& key);
// A value as it is stored: control characters removed, "=" -> "_".
std::string SettingsCleanValue(const std::string& value);

// The value of the key; `def` (cleaned) when no line has it. `found` tells which.
std::string SettingsRead(const TBuffer& image, const std::string& section, const std::string& key,
                         const std::string& def, bool* found = nullptr);
// Sets every line of the key to the value (keeping each line's letter case), or appends a line.
void SettingsWrite(TBuffer& image, const std::string& section, const std::string& key,
                   const std::string& value);
// Removes every line of the key.
void SettingsDelete(TBuffer& image, const std::string& section, const std::string& key);
// From the read position: the next line of the section as "KEY=VALUE" cut to `max_length`; false at the end.
bool SettingsNextKey(const TBuffer& image, uint32_t& position, const std::string& section, std::string& entry,
                     int max_length);

// Secrets kept in the settings (keys, pass phrases, passwords, PINs, communities) never leave the program:
// a key is secret when it is one of the settings that hold one (SIA.CryptKey, SYSTEM.ZQ7Key) or when its
// name (the part after the section) names one (it holds "PASSWORD", "PASSWD", "SECRET" or "COMMUNITY", or
// ends with "KEY" or "PIN"; case ignored).
bool IsSecretSetting(const std::string& full_key);
// The settings image as it may leave the program (a download, a peer's read): every line of a secret key
// left out, the other lines as they are.
void DropSecretSettings(TBuffer& image);

// Booleans are written "True"/"False"; reading accepts what the kernel's StrToBool accepts.
std::string SettingsBoolText(bool value);
