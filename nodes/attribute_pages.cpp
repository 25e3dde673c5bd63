// Web pages of the attribute folders and items.
#include "nodes/attribute_folders.h"

void TNodAttribFolder::WritePage() {
  TNodPropSet::WritePage();
}

void TNodAttribFolder::WriteItemsPage() {}

void TNodAttribFolderGrpEquip::WriteItemsPage() {}

void TNodAttrib::WritePage() {
  TNodPropBoolean::WritePage();
}

std::string TNodAttribFolderSet::GetMenuScript() {
  return TNodFolder::GetMenuScript();
}
