// The choice rows by which pages pick a connection, a protocol number, a protocol role or a network: labelled
// selects of the page being written, each for the property or link node that keeps the choice.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kernel/net_text.h"

class TNod;
struct TNodClass;

// A labelled select of connection nodes for a connection-link property (its value: the target's path):
// "---" first, then the connections of the class under the hardware node and the resource folder, limited
// to the protocol set (empty: all) and the kind set (when given), leaving out connections that already
// have listeners when asked (the current target always stays); an icon link to the target follows.
void WriteConnexionChoice(std::string_view label, TNod* link, const TSet48& protocols, const TNodClass& cls,
                          const TSet48* kinds, bool skip_listened);
// A labelled select of the protocol numbers (limited to the set when not empty) for a property.
void WriteProtocolChoice(std::string_view label, TNod* property, const TSet48& protocols);
// A labelled select of 0 Automatic, 1 Master, 2 Slave for a property.
void WriteRoleChoice(std::string_view label, TNod* property);
// The roots whose subtrees hold the connections to choose from: the hardware node, then the resource
// folder (each may be missing).
std::vector<TNod*> ConnexionChoiceRoots(const TNod* from);

// A labelled choice row for a network-link property (an alias): "---", then every network of the class
// below the hardware node and then below the resource folder (value: its path, text: its label), the
// alias's target selected and linked after the select. Nothing without the alias node.
void WriteNetChoice(int32_t label_id, TNod* alias, const TNodClass& net_class);
