// The columns of the resource status grid (what the registry's status page and the status-list actors of
// synoptic views show per resource) and TNodPropGridPrefGRS, the column preference that chooses them: the
// registry keeps one as its child 1 "PrefGRS", each status-list actor one of its own.
#pragma once

#include <cstdint>
#include <string>

#include "kit/grid_pref.h"

// Column ids of the status grid (also the column numbers of the preference).
enum : int32_t {
  kGrsColIconRess = 1,
  kGrsColIconProperty = 2,
  kGrsColIconFlag = 3,
  kGrsColIconNote = 4,
  kGrsColIconEvent = 5,
  kGrsColIconInfoLink = 6,
  kGrsColIconSyn = 7,
  kGrsColIconManuel = 8,
  kGrsColSprite = 9,
  kGrsColKind = 10,
  kGrsColRessNum = 11,
  kGrsColLegend = 12,
  kGrsColStatus = 13,
  kGrsColSite = 14,
  kGrsColZone = 15,
  kGrsColClass = 16,
  kGrsColEquipment = 17,
  kGrsColRefresh = 18,
  kGrsColDateOn = 19,
  kGrsColDateOff = 20,
  kGrsColDuration = 21,
  kGrsColumnBound = 22,  // columns run 1 .. 21
};

constexpr uint8_t kGrsSlotCount = 22;
constexpr uint32_t kTextGridPrefName = 275081;  // "GridPref": the name of an actor's preference

// One column: its preference key, the caption text of the preference editor, the grid caption text (0: an
// empty caption, -1: the short caption of the resource number), its width (negative: percent) and alignment,
// and whether the grid sorts by it.
struct TGrsColumn {
  const char* Key;
  uint32_t EditorCaption;
  int32_t GridCaption;
  int16_t Width;
  uint8_t Align;
  bool Sortable;
};

// The column of an id 1..21; nullptr for any other id.
const TGrsColumn* GrsColumn(int32_t id);
// The caption the grid (and the export header) shows for the column.
std::string GrsColumnCaption(int32_t id);

class TNodPropGridPrefGRS : public TNodPropGridPref {
 public:
  const TNodClass& Class() const override;
  // At creation: 22 slots over the columns 1..21, the default columns 1, 3, 2, 12, 13, 9.
  void HandleStage(uint8_t stage) override;
  std::string ColumnKey(int column) const override;
  int32_t ColumnCaptionId(int column) const override;
};

ORVO_NOD_CLASS(TNodPropGridPrefGRS);
