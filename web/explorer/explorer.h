// The explorer folder: the pop-up window in which a user picks a node (a resource, a variable, a set, a
// class...) for a picking field (kit/picking.h). Its pages show a tree of the pickable nodes built from
// the tree flags; dragging an item's picture onto a field's drop picture hands the item's value (a node path
// or a class id) to the field. Page 7 is the picture explorer that browses the web picture folders. Every
// page needs level 3.
#pragma once

#include <cstdint>

#include "kit/tree.h"
#include "nodes/named.h"

// The explorer folder (":Explore" under the process root): it registers itself with the picking fields
// while it runs.
class TNodFolderExplore : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;
};
ORVO_NOD_CLASS(TNodFolderExplore);

// The tree of pickable nodes for a set of tree flags (kit/picking.h): items carry a caption, a value,
// a picture and a style (0 pickable, 1 group header, 5 shown only on the way to pickable items) and no
// link. class_id narrows the resources of the resource tree (0: every resource).
class THTMLPublicVarTree : public THTMLTree {
 public:
  THTMLPublicVarTree(TNod* node, uint32_t class_id, uint32_t flags, TActorCall* call);
};

// Writes the picture explorer (page 7) of the explorer folder into the current page.
void WritePictureExplorer(TNod& explorer);
