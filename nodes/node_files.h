// Node files: a subtree of the tree saved as a configuration container (container type 1, key mode 1 with
// the current pass phrase), its payload the node records of the subtree in pre-order. File kind 1,
// extension "ZQ7". The pass phrase only obfuscates the content: anyone with the program reads it.
//
// Importing is a parser of outside input: the container is opened and checked whole (magic, check value,
// type, records) before anything in the tree is touched; a file that fails imports nothing and answers a
// non-zero status that says why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/zq7.h"

class TNod;

inline constexpr const char* kNodeFileExt = "ZQ7";

// Statuses of an import beyond the container's own result codes (kZQ7Ok .. kZQ7OtherType).
constexpr uint8_t kNodeFileRefused = 6;  // the container opened, but its records are not one sound subtree
constexpr uint8_t kNodeFileForeign = 7;  // the container holds a whole configuration, not a subtree
constexpr uint8_t kNodeFileNoRoom = 8;   // the storage keeps its room for the tree (THard::StoreRoom)

// The subtree of the node in a sealed container; nullptr when no container could be made.
std::unique_ptr<TZQ7> ExportNodeFile(TNod* node);

// The container of a node file's bytes, opened and checked whole (one sound subtree of nodes, not a whole
// configuration); nullptr when the file fails, with the reason in status. The read position is 0.
std::unique_ptr<TZQ7> OpenNodeFile(const uint8_t* bytes, uint32_t size, uint8_t& status);

// Imports a node file under the parent: with replace, a child bearing the file's top name is reloaded in
// place; without, such a child makes the import a new child "Nod_<n>" (the first free number); otherwise
// the new child takes the file's name. The answer is the status (0: read without remark; an empty file
// imports nothing and answers 0; a file larger than the storage admits into the tree imports nothing and
// answers kNodeFileNoRoom); imported receives the node loaded, when there is one.
uint8_t ImportNodeFile(TNod* parent, const uint8_t* bytes, uint32_t size, bool replace,
                       TNod** imported = nullptr);

// What a non-zero import status means, in a few words (English and French texts of the text table).
std::string NodeFileStatusText(uint8_t status);
