/*
 * Answers label and path lookups on nodes for the communication core, accepting a nil node.
 */
#include "net/core/node_glue.h"

#include "nodes/node.h"
#include "nodes/paths.h"

std::string NodeLabel(TNod* node) {
  return node != nullptr ? node->GetLabel() : std::string();
}

TNod* NodeAtPath(TNod* node, std::string_view path) {
  return node != nullptr ? FindByPath(node, path) : nullptr;
}
