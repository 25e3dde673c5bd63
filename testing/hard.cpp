/*
 * Keeps what a node stores in plain members, which a test can fill beforehand or examine
 * afterwards. Reads reset the caller's buffer first, so a failed read leaves no old content in it.
 * Writes replace the whole content, and a refused one changes neither content nor counter.
 */
#include "testing/hard.h"

#include "kernel/buffer.h"
#include "kernel/identity.h"

bool TMemHard::ReadAppFile(TBuffer& buffer) {
  buffer.Reset();
  // An empty application file counts as missing and fails, whereas an empty named file reads
  // successfully.
  return !File.empty() && buffer.Append(File.data(), static_cast<uint32_t>(File.size()));
}

bool TMemHard::WriteAppFile(TBuffer& buffer) {
  if (RefuseWrites) return false;
  File.assign(buffer.Data(), buffer.Data() + buffer.Size());
  ++Writes;
  return true;
}

bool TMemHard::WriteFile(const std::string& name, TBuffer& buffer) {
  if (RefuseWrites) return false;
  Files[name].assign(buffer.Data(), buffer.Data() + buffer.Size());
  ++FileWrites;
  return true;
}

bool TMemHard::ReadFile(const std::string& name, TBuffer& buffer) {
  buffer.Reset();
  auto it = Files.find(name);
  if (it == Files.end()) return false;
  return it->second.empty() || buffer.Append(it->second.data(), static_cast<uint32_t>(it->second.size()));
}

bool TMemHard::DeleteFile(const std::string& name) {
  return Files.erase(name) > 0;
}

std::string TMemHard::ConfigReadStr(const std::string& section, const std::string& key,
                                    const std::string& def) {
  // A pass phrase wins over an entry "SYSTEM.ZQ7Key" in Settings.
  if (section == "SYSTEM" && key == "ZQ7Key" && !PassPhrase.empty()) return PassPhrase;
  auto it = Settings.find(section + "." + key);
  return it != Settings.end() ? it->second : def;
}

void UseTestIdentity() {
  DefaultIdentityRecord(CurrentIdentity());
  CurrentIdentity().ProductKind = 19;
}
