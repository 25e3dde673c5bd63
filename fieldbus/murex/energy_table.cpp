/*
 * Keeps the measure table and answers questions about it by row number. That number is the key
 * throughout: it picks the table row, finds the place in the three-wire lists and selects the
 * limits. For a row outside 0..43, MeasureRow falls back to row 0, while the other lookups answer
 * false or -1.
 */
#include "fieldbus/murex/energy_table.h"

#include "fieldbus/murex/texts.h"
#include "kernel/fields.h"

namespace energy {

namespace {

constexpr TMeasureRow kRows[kMeasureRows] = {
#include "fieldbus/murex/energy_rows.inc"
};

// The two lists are read in parallel: row 9 has place 1 and so position 8.
constexpr int kThreeWire[kThreeWireRows] = {4, 9, 14, 19, 24, 29, 34, 36, 38, 43};
constexpr int16_t kThreeWirePositions[kThreeWireRows] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24};

// Maximums by column: loop types 0..2 of a sensor module, then ring sensor kinds 1..5.
constexpr double kPhasePower[8] = {18600, 66300, 530000, 8500, 18600, 66300, 530000, 530000};
// Each total is three times the phase value of the same column, for power as for current.
constexpr double kTotalPower[8] = {55800, 198900, 1590000, 25500, 55800, 198900, 1590000, 1590000};
constexpr double kPhaseCurrent[8] = {90, 500, 2000, 32, 70, 250, 2000, 2000};
constexpr double kTotalCurrent[8] = {270, 1500, 6000, 96, 210, 750, 6000, 6000};

}  // namespace

const TMeasureRow& MeasureRow(int row) {
  return kRows[row < 0 || row >= kMeasureRows ? 0 : row];
}

bool RowOfKind(int row, uint8_t kind) {
  return row >= 0 && row < kMeasureRows && (kRows[row].Kinds & kind) != 0;
}

int ThreeWireRow(int n) {
  return n >= 0 && n < kThreeWireRows ? kThreeWire[n] : -1;
}

int16_t ThreeWirePosition(int n) {
  return n >= 0 && n < kThreeWireRows ? kThreeWirePositions[n] : 0;
}

int ThreeWireIndex(int row) {
  for (int n = 0; n < kThreeWireRows; ++n)
    if (kThreeWire[n] == row) return n;
  return -1;
}

bool MeasureLimits(int row, int column, double& minimum, double& maximum) {
  // Rows below 15 have no limits. Ring sensor kind 2 is column 4, so row 34 gets 0..210.
  if (row < 15 || row >= kMeasureRows || column < 0 || column > 7) return false;
  minimum = 0;
  if (row == 19 || row == 24 || row == 29)
    maximum = kTotalPower[column];
  else if (row < 30)
    maximum = kPhasePower[column];
  else if (row == 34)
    maximum = kTotalCurrent[column];
  else if (row < 34)
    maximum = kPhaseCurrent[column];
  else if (row < 39)
    maximum = 265;
  else if (row < 43)
    maximum = 1;
  else {
    minimum = 49;
    maximum = 51;
  }
  return true;
}

bool ConvertOldMeasureName(std::string& name) {
  const std::string_view cut = std::string_view(name).substr(0, 19);
  for (const TMeasureRow& row : kRows) {
    if (SameText(cut, row.OldName)) {
      name = row.Name;
      return true;
    }
  }
  return false;
}

}  // namespace energy
