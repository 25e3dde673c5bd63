#include "net/node_glue.h"

std::string NodeLabel(TNod* node) {
  if (node == nullptr) return {};
  return {};
}
