#include "nodes/class_factory.h"

#include <array>
#include <cstring>

ORVO_NOD_CLASS(TNod);
ORVO_NOD_CLASS(TNodPlaceholder);
TNod* NodCreatePlaceholder(const TNodClass& cls);  // nodes/placeholder.cpp

// Each listed class is referenced weakly: a subsystem that implements a class defines its descriptor
// ClassTNodXxx in its own source file and the factory picks it up at link time; a class that is not built
// yet resolves to a null address and the factory answers its placeholder instead. The table itself is
// fixed at build time; nothing registers classes at run time.
#define ORVO_CLASS_NAME(T, reported) extern const TNodClass Class##T __attribute__((weak));
#include "nodes/class_names.inc"
#undef ORVO_CLASS_NAME

namespace {

enum TClassIndex : uint16_t {
#define ORVO_CLASS_NAME(T, reported) kIndex##T,
#include "nodes/class_names.inc"
#undef ORVO_CLASS_NAME
  kClassCount
};

// Per listed class: the real descriptor (null until built) and the placeholder standing for it.
struct TListedClass {
  const TNodClass* Built;
  TNodClass Placeholder;
};

constexpr TListedClass kListed[kClassCount] = {
#define ORVO_CLASS_NAME(T, reported) \
  {&Class##T, {#T, &ClassTNodPlaceholder, NodInfoDefault(0, reported), &NodCreatePlaceholder, true}},
#include "nodes/class_names.inc"
#undef ORVO_CLASS_NAME
};

constexpr uint16_t kNoClass = 0xFFFF;

constexpr std::array<uint16_t, kNodMaxClassId + 1> MakeIdTable() {
  std::array<uint16_t, kNodMaxClassId + 1> table{};
  for (auto& entry : table) entry = kNoClass;
#define ORVO_CLASS_ROW(id, T) table[id] = kIndex##T;
#include "nodes/class_ids.inc"
#undef ORVO_CLASS_ROW
  return table;
}

constexpr std::array<uint16_t, kNodMaxClassId + 1> kIdTable = MakeIdTable();

const TNodClass& ListedClass(uint16_t index) {
  const TListedClass& listed = kListed[index];
  return listed.Built != nullptr ? *listed.Built : listed.Placeholder;
}

constexpr uint32_t kDefaultByKind[17] = {2, 33, 34, 35, 36, 37, 38, 39, 40, 2, 2, 2, 2, 2, 2, 2, 2};

}  // namespace

const TNodClass& NodClassById(uint32_t class_id) {
  if (class_id > kNodMaxClassId || kIdTable[class_id] == kNoClass) return ClassTNod;
  return ListedClass(kIdTable[class_id]);
}

bool NodClassIdListed(uint32_t class_id) {
  return class_id <= kNodMaxClassId && kIdTable[class_id] != kNoClass;
}

uint32_t DefaultClassIdByKind(uint32_t kind) {
  return kind < 17 ? kDefaultByKind[kind] : 2;
}

const TNodClass* NodPlaceholderClassByName(const char* name) {
  for (const TListedClass& listed : kListed) {
    if (std::strcmp(listed.Placeholder.Name, name) == 0) return &listed.Placeholder;
  }
  return nullptr;
}

const TNodClass* NodListedClassByName(const char* name) {
  for (const TListedClass& listed : kListed) {
    if (std::strcmp(listed.Placeholder.Name, name) == 0)
      return listed.Built != nullptr ? listed.Built : &listed.Placeholder;
  }
  return nullptr;
}
