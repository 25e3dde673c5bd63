// The few node services the communication core asks of the node tree.
#pragma once

#include <string>
#include <string_view>

class TNod;

// The node's label (empty for nil).
std::string NodeLabel(TNod* node);
// The node at a path relative to the node (the path grammar of the tree); nil when it names nothing.
TNod* NodeAtPath(TNod* node, std::string_view path);
