/*
 * Holds the constant table behind the resource status grid and the preference node that picks
 * columns from it. Lookups go through GrsColumn, which checks the id, so the grid captions, the
 * preference keys and the editor captions come from the same row. The preference class has no
 * fields of its own: it fills the inherited slot fields at creation and answers by column number.
 */
#include "resources/status_columns.h"

#include <algorithm>

#include "kernel/texts.h"
#include "kit/grid.h"
#include "nodes/node_class.h"

namespace {

constexpr uint32_t kTextRessNumShort = 972060;  // the short caption of the resource number column

// Indexed by column id (0 unused).
constexpr TGrsColumn kColumns[kGrsColumnBound] = {
    {"", 0, 0, 0, kAlignNone, false},
    {"cIconRess", 276264, 0, -1, kAlignCenter, false},
    {"cIconProperty", 276382, 0, -1, kAlignCenter, false},
    {"cIconFlag", 276529, 0, -1, kAlignCenter, false},
    {"cIconNote", 276701, 0, -1, kAlignCenter, false},
    {"cIconEvent", 276833, 0, -1, kAlignCenter, false},
    {"cIconInfoLink", 276972, 0, -1, kAlignCenter, false},
    {"cIconSyn", 277155, 0, -1, kAlignCenter, false},
    {"cIconManuel", 277292, 0, -1, kAlignCenter, false},
    {"cSprite", 277437, 0, -35, kAlignLeft, false},
    {"cKind", 9428, 9428, -20, kAlignLeft, true},
    {"cRessNum", 277535, -1, -5, kAlignLeft, true},
    {"cRLegend", 6951, 6951, -20, kAlignLeft, true},
    {"cRStatus", 8102, 8102, -20, kAlignLeft, true},
    {"cRSite", 16122, 16122, -20, kAlignLeft, true},
    {"cRZone", 14915, 14915, -10, kAlignLeft, false},
    {"cRClass", 14613, 14613, -5, kAlignLeft, false},
    {"cREquipment", 15078, 15078, -10, kAlignLeft, false},
    {"cRRefresh", 4742, 4742, -12, kAlignLeft, false},
    {"cDateGMTA", 277633, 277633, -12, kAlignLeft, false},
    {"cDateGMTD", 277698, 277698, -12, kAlignLeft, false},
    {"cDureeA", 22872, 22872, -12, kAlignLeft, false},
};

// Six entries for 22 slots; the others stay 0, which GrsColumn refuses as a column id.
constexpr uint8_t kDefaultSlots[] = {kGrsColIconRess, kGrsColIconFlag, kGrsColIconProperty,
                                     kGrsColLegend,   kGrsColStatus,   kGrsColSprite};

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodPropGridPrefGRS, TNodPropGridPref,
                      NodInfo(kKindString, 85, kPicGridPref, kTextTableSetup));

const TGrsColumn* GrsColumn(int32_t id) {
  return id >= 1 && id < kGrsColumnBound ? &kColumns[id] : nullptr;
}

// Column 1 gives an empty caption, column 10 text 9428 and column 11, with its -1, text 972060.
// The negative test must precede the cast, which would make a huge text id of -1.
std::string GrsColumnCaption(int32_t id) {
  const TGrsColumn* column = GrsColumn(id);
  if (column == nullptr || column->GridCaption == 0) return std::string();
  if (column->GridCaption < 0) return GetText(kTextRessNumShort);
  return GetText(static_cast<uint32_t>(column->GridCaption));
}

void TNodPropGridPrefGRS::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) {
    SlotCount = kGrsSlotCount;
    ColumnBound = kGrsColumnBound;
    // The copy below writes only the first six slots, so the rest must be cleared here.
    std::fill(std::begin(Slots), std::end(Slots), 0);
    std::copy(std::begin(kDefaultSlots), std::end(kDefaultSlots), std::begin(Slots));
    Small = Bold = false;
  }
  // Runs last, so at creation the base already finds the slot count and defaults in place.
  TNodPropGridPref::HandleStage(stage);
}

std::string TNodPropGridPrefGRS::ColumnKey(int column) const {
  const TGrsColumn* c = GrsColumn(column);
  return c != nullptr ? c->Key : std::string();
}

int32_t TNodPropGridPrefGRS::ColumnCaptionId(int column) const {
  const TGrsColumn* c = GrsColumn(column);
  return c != nullptr ? static_cast<int32_t>(c->EditorCaption) : 0;
}
