// The link chooser: the page of the process root's link folder on which a user picks the node that a link
// property, an output link or a form field is to point at, and the entry point that link editors write.
//
// Parameters of the chooser page: BACK (page to return to), LINK (web path of the link node: link mode),
// SET (child id of the listed nodes that is offered, 0 = the nodes themselves), LABEL and VALUE (field
// mode, without LINK), EXP (group shown expanded), PROMPT (title), LinkKind (mask of the allowed tabs: bit 0
// function blocks, 1 extension modules, 2 attributes and digital points, 3 analog points, 4 string points),
// NodClass (class id of the nodes listed on the first two tabs), PAGE (pager position).
// Page codes: 1 "Function", 2 "Expension", 3 "Attribute", 4 "Digital", 5 "Analogic", 6 "String",
// 7 "Configure the Outputs".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TNod;

// Page codes of the chooser: 0 lets the chooser pick the tab (from LinkKind and the current target; none
// left: back to the return page), then the tabs and the output links of the attributes.
enum : int32_t {
  kLinkPageChoose = 0,
  kLinkPageFunction = 1,
  kLinkPageExpension = 2,
  kLinkPageAttribute = 3,
  kLinkPageDigital = 4,
  kLinkPageAnalogic = 5,
  kLinkPageString = 6,
  kLinkPageOutputs = 7,
};

// Bits of LinkKind, the tabs a link editor allows.
enum : int {
  kLinkKindFunction = 1,
  kLinkKindExpension = 2,
  kLinkKindAttribute = 4,  // attributes and digital points
  kLinkKindAnalogic = 8,
  kLinkKindString = 16,
  kLinkKindAll = 31,
};

// The chooser's tab of a node's kind: 3 for an attribute or the child of one, else 4 Boolean, 5 numbers,
// 6 String, 0 none and Blob.
int LinkKindPage(const TNod* node);

// The node a link node currently points at: an alias's target, else the node named by its text value
// (relative to the link node, absolute when it starts with ":").
TNod* LinkCurrentTarget(TNod* link);

// Writes into the current page the entry point of the chooser for a link node: an italic link showing the
// current target's label and value, and a picture, to the chooser with the calling page as BACK. kind 0
// means every tab (31); class_id 0 lists no class on the first tabs.
void WriteLinkChooserEntry(TNod* link, std::string_view prompt, int kind, uint32_t class_id, int32_t set);
