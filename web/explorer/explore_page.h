// The explore page of any node (asked for by the "Explore" parameter of a request): its kind, legend, name,
// value and public flag, the grid of its children with tools to move, duplicate, link and delete them, the
// export of its subtree as a node file and of its value as a text file, and the import of a node file as a
// new child or as the replacement of a same-named child. Only level-4 users see it; every change also needs
// the write level on the node it changes.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/grid.h"

class TNod;
class THTMLBuffer;

// Page codes of the explore page (carried with "ITEM" naming a child).
enum : int32_t {
  kExplorePageMoveUp = 1,
  kExplorePageMoveDown = 2,
  kExplorePageDuplicate = 3,
  kExplorePageDelete = 4,
  kExplorePageLink = 5,
};
// Posted actions of the explore page (besides the field edit and the parent button of the kit).
enum : int { kExploreActionExportTree = 1, kExploreActionExportValue = 2 };
// The controls of the node's own rows: page code 1, field 1 the name, field 2 the public flag.
constexpr int32_t kExploreControlCode = 1;
constexpr int32_t kExploreFieldName = 1;
constexpr int32_t kExploreFieldPublic = 2;
// The upload buttons: 1 adds the file as a new child, 2 replaces the same-named child.
constexpr int kExploreUploadAdd = 1;
constexpr int kExploreUploadReplace = 2;

// Writes the explore page of the node into the current page buffer (nothing below level 4).
void NodeExplorePage(TNod* node);

// The children of a node: row number, move arrows, icon link, name, value editor, legend, kind, serial
// number, value size, the record flags 0x10, 0x20, 0x40, duplicate, link tool, delete and child count; its
// trailer holds the export and the node-file upload.
class THTMLGridNod : public THTMLGrid {
 public:
  THTMLGridNod(TNod* node, uint8_t import_status, int32_t page_size);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  void WriteTrailer() override;

  uint8_t ImportStatus = 0;
};
