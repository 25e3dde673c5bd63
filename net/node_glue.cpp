/*
 * Gives callers that see only a forward-declared TNod its label.
 */
#include "net/node_glue.h"

#include "nodes/node.h"

std::string NodeLabel(TNod* node) {
  return node != nullptr ? node->GetLabel() : std::string();
}
