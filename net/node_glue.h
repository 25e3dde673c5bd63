// The few node services the communication core asks of the node tree.
#pragma once

#include <string>

class TNod;

// The node's label (empty for nil).
std::string NodeLabel(TNod* node);
