// The class-id factory: the one place that maps a stored class id back to a node class.
#pragma once

#include <cstdint>

#include "nodes/node_class.h"

// Highest class id in use.
constexpr uint32_t kNodMaxClassId = 902;

// Class for a stored class id. Ids the table lists give their class: the real class when this build has it,
// otherwise the placeholder class standing for it (it keeps flags, value and children so that files
// round-trip). Id 0, unlisted ids and ids above kNodMaxClassId give TNod. Never fails, no side effect.
const TNodClass& NodClassById(uint32_t class_id);

// Default class id for the value kind of a typed value record (0..16): folder for no value, the typed
// variable of the kind for 1..8, folder for anything else.
uint32_t DefaultClassIdByKind(uint32_t kind);

// True when the id names a class (listed in the table).
bool NodClassIdListed(uint32_t class_id);

// The placeholder descriptor standing for a listed class by its class name ("TNodRess"); nullptr when the
// name is not listed. Used by tests and by traces.
const TNodClass* NodPlaceholderClassByName(const char* name);
// The class listed under the class name: the built class when this build has it, else its placeholder;
// nullptr when the name is not listed.
const TNodClass* NodListedClassByName(const char* name);
