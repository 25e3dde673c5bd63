// Node files: export of a subtree into a configuration container and its checked import.
#include "nodes/node_files.h"

#include <string_view>

#include "kernel/buffer.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "nodes/class_factory.h"
#include "nodes/persistence.h"
#include "nodes/root.h"

namespace {

// Stored class ids of the tops of a configuration.
constexpr uint32_t kRootClassId = 1;
constexpr uint32_t kProcessClassId = 12;

// Status texts (text table ids).
constexpr int32_t kTextFileCorrupt = 938001;    // bad check value or cut short
constexpr int32_t kTextFileKind = 938002;       // written for another kind of system
constexpr int32_t kTextFileNewer = 938003;      // written by a newer version
constexpr int32_t kTextFileNotNodes = 938004;   // not a container
constexpr int32_t kTextFileOtherType = 938005;  // another container type
constexpr int32_t kTextFileRefused = 938006;    // records refused
constexpr int32_t kTextFileForeign = 938007;    // a whole configuration
constexpr int32_t kTextFileNoRoom = 938008;     // no room in the storage

// The container of the bytes, opened; the status of the open (kZQ7Ok or a remark) or of its failure.
uint8_t OpenContainer(TZQ7& container, const uint8_t* bytes, uint32_t size) {
  if (!container.Append(bytes, size)) return kZQ7BadCheck;
  if (!container.Open()) return container.Result() != kZQ7Ok ? container.Result() : kZQ7BadCheck;
  return container.Result();
}

}  // namespace

std::unique_ptr<TZQ7> ExportNodeFile(TNod* node) {
  if (node == nullptr) return nullptr;
  CompactAllBuffers();
  std::unique_ptr<TZQ7> container = CreateZQ7(nullptr);
  if (!SaveToContainer(node, container.get(), true)) return nullptr;
  CompactAllBuffers();
  return container;
}

std::unique_ptr<TZQ7> OpenNodeFile(const uint8_t* bytes, uint32_t size, uint8_t& status) {
  status = kZQ7BadCheck;
  if (bytes == nullptr || size == 0) return nullptr;
  std::unique_ptr<TZQ7> container = CreateZQ7(nullptr);
  status = OpenContainer(*container, bytes, size);
  if (!container->IsOpen()) return nullptr;
  // The whole record stream is checked before anything is read from it: one sound subtree, nothing after.
  TZODValue first;
  container->Seek(0);
  if (!container->PeekValue(first) || !CheckStreamShape(*container)) {
    status = kNodeFileRefused;
    return nullptr;
  }
  // A whole configuration (an application file: the root, or the process root below it) is no node file.
  if (first.ClassId == kRootClassId || first.ClassId == kProcessClassId ||
      NodClassInherits(&NodClassById(first.ClassId), ClassTNodRoot)) {
    status = kNodeFileForeign;
    return nullptr;
  }
  container->Seek(0);
  return container;
}

uint8_t ImportNodeFile(TNod* parent, const uint8_t* bytes, uint32_t size, bool replace, TNod** imported) {
  if (imported != nullptr) *imported = nullptr;
  if (parent == nullptr || bytes == nullptr || size == 0) return kZQ7Ok;
  if (!StoreAdmits(THard::TStoreUse::kTree, size)) return kNodeFileNoRoom;
  uint8_t status = kZQ7Ok;
  std::unique_ptr<TZQ7> container = OpenNodeFile(bytes, size, status);
  if (container == nullptr) return status;
  TZODValue first;
  container->PeekValue(first);
  const std::string name = MakeNodeName(first.Name());
  TNod* same = name.empty() ? nullptr : parent->FindChildByName(name);
  TNod* loaded = nullptr;
  if (same != nullptr && replace) {
    loaded = LoadTree(same, container.get()) ? same : nullptr;
  } else {
    std::string new_name = same != nullptr ? parent->MakeNumberedName("Nod_") : name;
    loaded = ImportChildFromStream(parent, container.get(), new_name, 0, false);
  }
  container.reset();
  CompactAllBuffers();
  if (loaded == nullptr) return kNodeFileRefused;
  if (imported != nullptr) *imported = loaded;
  return status;
}

std::string NodeFileStatusText(uint8_t status) {
  switch (status) {
    case kZQ7Ok:
      return std::string();
    case kZQ7BadKind:
      return GetText(kTextFileKind);
    case kZQ7Newer:
      return GetText(kTextFileNewer);
    case kZQ7BadMagic:
      return GetText(kTextFileNotNodes);
    case kZQ7OtherType:
      return GetText(kTextFileOtherType);
    case kNodeFileRefused:
      return GetText(kTextFileRefused);
    case kNodeFileForeign:
      return GetText(kTextFileForeign);
    case kNodeFileNoRoom:
      return GetText(kTextFileNoRoom);
    default:
      return GetText(kTextFileCorrupt);
  }
}
