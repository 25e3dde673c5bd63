// Tree persistence: a subtree is written as a stream of typed value records, one per node, depth first and
// in pre-order; a stream is read back into an existing tree (records matched to children by name and class
// id, missing nodes created by class id) or as a new child (import, duplicate). The root saves and loads
// the whole configuration through the shared configuration container and the hardware object.
//
// Stream order: a node's record is followed by its children's records (the first with level bit "first",
// the last with level bit "last", each followed by its own subtree), then by its next sibling's record.
//
// Reading is a parser of outside input. Before anything in the tree is touched, the whole stream is
// checked: every record must decode, every child list must be closed by a "last" record, nothing may
// follow the top node's subtree, the nesting is at most kNodStreamMaxDepth deep and the stream holds at
// most kNodStreamMaxRecords records. A stream that fails the check is refused and the tree is left as it
// was. Look-ups of children by name use an index for large child lists, so a load stays linear in the
// number of children.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/zod.h"
#include "nodes/node.h"

class TZQ7;
class TNodRoot;

constexpr uint32_t kNodStreamMaxDepth = 128;
constexpr uint32_t kNodStreamMaxRecords = 2000000;

// The record of one node: its stored value (or an empty value of its class's kind), its level bits among
// its (persistent, with persistent_only) siblings and, when asked, its node part.
void FillRecord(TNod& node, bool with_node_part, bool persistent_only, TZODValue& record);
// Writes the subtree of the node in pre-order; with persistent_only, non-persistent nodes are skipped with
// their subtrees and the records carry their node part. False without stream or when a write fails.
bool SaveToStream(TNod* node, TZOD* stream, bool persistent_only);
// SaveToStream, then the container is sealed.
bool SaveToContainer(TNod* node, TZQ7* container, bool persistent_only);

// True when the stream from its start holds one well-formed subtree (see the file comment).
bool CheckStreamShape(TZOD& stream);

// Loads a whole stream into an existing node (normally the root): checks the stream, reads the node's
// record and its subtree, gives every loaded node its stored values, serial numbers, units and attributes
// (second pass), then starts the tree. False, with the tree unchanged, for a refused stream.
bool LoadTree(TNod* node, TZOD* stream);
// Opens the container when it is still sealed and loads it into the root.
bool LoadFromContainer(TNodRoot* root, TZQ7* container);
// Creates one new child of the node from a stream whose first record is the child's own. The name (made a
// node name) replaces the record's when not empty; with replace an existing child of that name is freed
// first. Returns the started child, or nullptr.
TNod* ImportChildFromStream(TNod* node, TZOD* stream, std::string_view name, int32_t tag, bool replace);
// Copies the node and its persistent subtree under the same parent with a new name; nullptr when the node
// has no parent, the name is empty or a sibling already has it.
TNod* Duplicate(TNod* node, std::string_view new_name);

// Reads the application file through the hardware object into the shared container and loads it. A file
// that cannot be opened or whose stream is refused leaves the tree with its built-in nodes (numbered) and
// answers false.
bool LoadConfiguration(TNodRoot* root);
// Writes the persistent tree into the shared container (reserved for the time of the save), seals it and
// lets the hardware object write it as the application file. Refused (false) while the application file
// that this root last read was refused by the load: saving then would replace the user's configuration
// by an empty tree.
bool SaveConfiguration(TNodRoot* root);
// The size the application file of the tree under `top` would take if it were saved now, estimated from
// above without writing it: the container's own bytes, then for every saved node its record's fixed part,
// its name and its value's bytes. Costs a walk of the tree (one value read per saved node); the storage
// admission keeps room for the tree with it.
uint64_t EstimateSavedSize(TNod* top);
// True when the last LoadConfiguration of this root read an application file but refused it.
bool AppFileRefused(const TNodRoot* root);
// Drops the refusal mark of a root that goes away, so that a later root at the same address starts clean.
void ForgetAppFileRefusal(const TNodRoot* root);
