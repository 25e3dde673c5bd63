#include "testing/hard.h"

#include "kernel/buffer.h"
#include "kernel/identity.h"

bool TMemHard::ReadAppFile(TBuffer& buffer) {
  buffer.Reset();
  return !File.empty() && buffer.Append(File.data(), static_cast<uint32_t>(File.size()));
}

bool TMemHard::WriteAppFile(TBuffer& buffer) {
  if (RefuseWrites) return false;
  File.assign(buffer.Data(), buffer.Data() + buffer.Size());
  ++Writes;
  return true;
}

std::string TMemHard::ConfigReadStr(const std::string& section, const std::string& key,
                                    const std::string& def) {
  return section == "SYSTEM" && key == "ZQ7Key" && !PassPhrase.empty() ? PassPhrase : def;
}

void UseTestIdentity() {
  DefaultIdentityRecord(CurrentIdentity());
  CurrentIdentity().ProductKind = 19;
}
