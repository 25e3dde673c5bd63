// Picking fields: a text input holding the path of another node (or a class id, a web path) with a picture
// that opens the object explorer and accepts an item dragged from it, the labelled rows that hold them, the
// explorer's header button and the draggable node pictures. The explorer folder (web/explorer/) registers
// itself here while it runs; without it no picking field is written.
//
// Ids: the picture of a field is "ZID_<n>" and its input "ZID_<n>_", n a number of the node (unique per
// node within a page); the page scripts' drop handler writes a dropped item's value into the input whose id
// is the drop target's id followed by "_".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"

class THTMLBuffer;
class TNod;

// Tree flags of the object explorer: each bit adds a group of the tree (and its pickable items).
enum : uint32_t {
  kExploreResources = 0x1,
  kExploreResourceFolders = 0x2,
  kExplorePublicPins = 0x4,
  kExploreTraceBlocks = 0x8,
  kExploreCatalogue = 0x10,
  kExploreTraces = 0x20,
  kExploreGroups = 0x40,
  kExploreClasses = 0x80,
  kExploreEquipments = 0x100,
  kExploreZones = 0x200,
  kExploreUsers = 0x400,
  kExploreSynoptics = 0x800,
  kExploreSystem = 0x1000,
  kExploreNetwork = 0x2000,
  kExploreSets = 0x4000,
  kExploreOthers = 0x8000,
  kExploreObjectTypes = 0x10000,
  kExploreGraphs = 0x20000,
  kExplorePanelViews = 0x80000,
  kExploreEverything = 0xEFFCF,  // all but the catalogue, the traces group and the object types
};

// Page codes of the explorer folder.
enum : int32_t {
  kExplorerPagePrompt = 1,     // title "PROMPT", flags "SET"
  kExplorerPageResources = 2,  // resources with their public pins
  kExplorerPageResourcesOnly = 3,
  kExplorerPageFolders = 4,
  kExplorerPageKinds = 5,
  kExplorerPageSets = 6,
  kExplorerPagePictures = 7,  // the picture explorer
  kExplorerPageClass = 8,     // resources of the class "ZODClass"
};

// The one explorer window, reused by every picking field.
inline constexpr const char* kExplorerWindow = "WFExplorateur";

// Pictures of the picking fields (embedded files).
enum : int32_t {
  kPicExplorer = 235757,
  kPicPictureExplorer = 4272,
  kPicDropTarget = 11260,
  kPicLinkedResource = 4525,
  kPicUnlinked = 4201,
};

// Texts of the picking fields.
enum : int32_t {
  kTextExplorer = 3668,
  kTextKindOf = 9428,
  kTextPictureExplorer = 282555,
  kTextPictureLibrary = 47119,
  kTextObjectTypeExplorer = 88397,
  kTextResourceTypeExplorer = 88534,
  kTextObjectExplorer = 88679,
  kTextResourceExplorer = 88778,
};

// The explorer folder while it runs (nil otherwise).
TNod* ExplorerFolder();
void SetExplorerFolder(TNod* folder);
// The picture library and its explorer, which the web's explorer installs once.
struct TPictureHooks {
  // The picture library node (nil without one).
  THook<TNod*()> LibraryNode;
  // The picture-explorer field of a child (arguments: the child and the input size); without it the
  // child's value is an ordinary text input.
  THook<void(THTMLBuffer& page, TNod* child, int16_t size)> PickField;
};
extern TPictureHooks PictureHooks;

// The number n of a node's "ZID_<n>" ids.
std::string PickId(const TNod& node);

// The header popup button that opens the explorer's page 1 with the tree flags.
void EmitExplorerButton(int32_t picture, int32_t title_id, uint32_t flags);
// The picking field of the node (Algorithms): the input, the explorer picture with its drop handlers and,
// with a kind text, "(Kind: <kind>)"; the value alone as text when the field is not editable.
void EmitExplorerPickField(TNod* node, int32_t picture, std::string_view caption, int16_t size,
                           uint32_t flags, std::string_view kind_text);
// The field of a web picture path, with the picture explorer (page 7).
void EmitPicturePickField(TNod* node, int16_t size);
// The field of a picture-library entry, with the library's own page.
void EmitPictureLibraryField(TNod* node, int16_t size);

// Labelled rows for a child of the current node: nothing (and 0) when there is no such child, else 1.
int EmitExplorerPickRow(int32_t caption_id, int32_t child_id, int32_t picture, std::string_view kind_text,
                        int16_t size, uint32_t flags);
int EmitClassPickRow(int32_t caption_id, int32_t child_id);
int EmitResourceTypePickRow(int32_t caption_id, int32_t child_id);
int EmitObjectPickRow(int32_t caption_id, int32_t child_id);
int EmitExplorerPickRowDefault(int32_t caption_id, int32_t child_id);
int EmitPictureLibraryPickRow(int32_t caption_id, int32_t child_id, int16_t size);
// The URL field of a node (always editable, 50 wide) whose picture opens the synoptic folder's URL explorer,
// and its labelled row for a child of the current node. Nothing while no URL explorer is set.
void EmitUrlField(TNod* node);
int EmitUrlPickRow(int32_t caption_id, int32_t child_id);
// The node whose page 6 is the URL explorer (the synoptic folder sets itself while it exists).
void SetUrlExplorerFolder(TNod* folder);
TNod* UrlExplorerFolder();
// Stores each non-zero filter in the session ("ZIFSize", "ZIFMovie", "ZIFZIZ", "ZIFKind", "ZIFDomain"),
// then writes the picture-library row.
int EmitPictureLibraryPicker(int32_t caption_id, int32_t child_id, int16_t size, int32_t size_filter,
                             int32_t movie_filter, int32_t ziz_filter, int32_t kind_filter,
                             int32_t domain_filter);

// A picture that can be dragged onto a picking field, carrying the node's path (or its URL path).
void EmitDraggableNodeImage(const TNod* node, bool url_path, int32_t picture);
// The node itself as a draggable picture (a web picture file), width in pixels (0: natural), with a title
// (empty: the node's display name).
void EmitDraggableNodePicture(const TNod* node, bool url_path, int16_t width, std::string_view title);
