// Feeds arbitrary bytes to the two readers of attribute texts that come from outside: the ranges text of a
// set (node values, pages, files) and the exchange text of groups, equipments and classes (another site).
//
// The first byte chooses the road:
//   0: the bytes are a ranges text with ';'; the set read must write back to a text that reads to the
//      same set;
//   1, 2, 3: the bytes are an exchange text imported into the group, class or equipment folder of a tree;
//      whatever the bytes, the folder's count stays in its bounds, it holds exactly that many items, its
//      existing set is 0..count-1, and its export reads back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/attributes/attribute_folders.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "attribute texts: %s\n", what);
  std::abort();
}

void CheckFolder(TNodAttribFolder& folder) {
  const int32_t count = folder.Value();
  if (count < 0 || count > folder.Maximum()) Fail("count outside its bounds");
  int32_t items = 0;
  for (TNod* c = folder.FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(folder.GetItemClass())) ++items;
  if (items != count) Fail("item count differs from the folder's count");
  for (int n = 0; n < kAttribMax; ++n)
    if (AttribSetHas(folder.Existing(), static_cast<int16_t>(n)) != (n < count)) Fail("existing set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t road = data[0] % 4;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (road == 0) {
    TAttribSet set;
    AttribSetFromText(text, set, ';');
    const std::string written = AttribSetToString(set, 1000, ';');
    TAttribSet again;
    AttribSetFromText(std::string_view(written), again, ';');
    if (!AttribSetEqual(set, again)) Fail("ranges text does not read back");
    return 0;
  }
  TNodRoot* root = CreateNodRoot();
  TNod* system = root->DeclareNamedChild(2, ClassTNodFolder, 0xB7, "System");
  system->DeclareNamedChild(22, ClassTNodAttribFolderSet, 0xB7, "Attribute");
  root->RunStage(kNodStageStart);
  TNodAttribFolder* folder = road == 1   ? static_cast<TNodAttribFolder*>(GroupFolder())
                             : road == 2 ? static_cast<TNodAttribFolder*>(ClassFolder())
                                         : static_cast<TNodAttribFolder*>(EquipmentFolder());
  TBuffer in(0, 256);
  in.AppendStr(text);
  ImportAttribItems(*folder, in);
  CheckFolder(*folder);
  TBuffer first(0, 256), second(0, 256);
  if (ExportAttribItems(*folder, first)) {
    ImportAttribItems(*folder, first);
    CheckFolder(*folder);
    if (!ExportAttribItems(*folder, second) || first.View() != second.View())
      Fail("export does not read back");
  }
  root->Destroy();
  return 0;
}
