// The profile file of the program ("param/orvo-Data-PC.INI"): [section] headers and key=value lines. It keeps
// the window positions (section "WINDOW_POS"). Keys and sections compare without regard to letter case.
// Every write rewrites the file at once (whole-file write through a temporary file). A damaged file (bytes
// that no text file holds) is ignored as a whole: the program starts with no stored values, and the next
// write replaces it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class THostFiles;
class TWForm;

class TProfileFile {
 public:
  TProfileFile(THostFiles& files, std::string name);

  // Reads the file; false when it is missing, unreadable or damaged (the values are then empty).
  bool Load();
  bool Damaged() const { return damaged_; }
  const std::string& Name() const { return name_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Writes the value and saves the file; false when the file could not be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key and saves the file; false when the key was missing or the file could not be written.
  bool DeleteKey(std::string_view section, std::string_view key);
  // The key names of a section in file order.
  std::vector<std::string> SectionKeys(std::string_view section) const;

  // The file's text as it would be written.
  std::string Text() const;

 private:
  struct TEntry {
    std::string Key, Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };

  const TSection* Find(std::string_view section) const;
  bool Save();

  THostFiles& files_;
  std::string name_;
  std::vector<TSection> sections_;
  bool damaged_ = false;
};

// The profile file name inside the application folder.
inline constexpr const char* kProfileFileName = "param/orvo-Data-PC.INI";

// Window positions: "Left|Top|Width|Height|Visible" under section "WINDOW_POS" and the form's key.
std::string WindowPosText(const TWForm& form);
// Moves the form to the stored Left and Top (each clamped to -32768..32767; width and height are not applied)
// and answers the stored visibility; without a stored value the form stays and its own visibility is
// answered. False without a profile file.
bool LoadWindowPos(const TProfileFile* profile, TWForm& form, std::string_view key);
void SaveWindowPos(TProfileFile* profile, const TWForm& form, std::string_view key);
