/*
 * Writes the page of a system node by leaving all of it to TNodProperty.
 */
#include "nodes/system_node.h"

void TNodSystem::WritePage() {
  TNodProperty::WritePage();
}
