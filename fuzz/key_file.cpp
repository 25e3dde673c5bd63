// Feeds arbitrary bytes to the readers of key lists that come from outside: the key file (uploads, the
// domain-sharing peers' lists, the stored KeyExport) and the binary key list of the users.
//
// The first byte chooses the road: 0 the bytes are a txt key file, 1 a csv key file, 2 a binary key list.
// Whatever the bytes, the box holds at most its capacity, its count is the number of slots in use, every code
// is in the key text form, and the key file written of the box reads into an empty box to the same keys
// (Obsolete keys aside).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kernel/buffer.h"
#include "services/access/key_box.h"

namespace {

[[noreturn]] void KeyFileFail(const char* what) {
  std::fprintf(stderr, "key file: %s\n", what);
  std::abort();
}

uint32_t CheckKeyBox(TEKeyBox& box) {
  uint32_t in_use = 0, written = 0;
  for (uint32_t n = 1; n <= box.Capacity(); ++n) {
    const TEKeyRec* key = box.Slot(n);
    if (!key->InUse()) continue;
    ++in_use;
    if (key->KeyStatus != kKeyObsolete) ++written;
    if (n > box.Highest()) KeyFileFail("a key above the highest slot");
    if (key->KeyStatus > kKeyObsolete || key->KeyKind > kKeyKindAssaAbloy) KeyFileFail("status or kind");
    if (SanitizeKeyCode(key->Code.View()) != key->Code.View())
      KeyFileFail("a code outside the key text form");
  }
  if (in_use != box.Count() || box.Count() > box.Capacity()) KeyFileFail("count");
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t road = data[0] % 3;
  TBuffer in(0, 256);
  in.Append(data + 1, static_cast<uint32_t>(size - 1));
  TEKeyBox box(64);
  if (road == 2)
    box.LoadRecords(&in);
  else
    box.ReadKeyFile(&in, road == 1);
  const uint32_t written = CheckKeyBox(box);
  TBuffer file(0, 256);
  box.WriteKeyFile(false, &file, road == 1, true);
  TEKeyBox again(64);
  again.ReadKeyFile(&file, road == 1);
  CheckKeyBox(again);
  // Keys of the same code and kind are one key once read back.
  if (again.Count() > written) KeyFileFail("the written file reads to more keys");
  return 0;
}
