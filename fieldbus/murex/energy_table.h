// The fixed table of the 44 measures of an energy measurement node (name, caption, the class id of the
// imported measure that publishes it, the id of the node's value property, the node kinds it applies to, the
// drawing positions of its pin, the name older application files used), the three-wire subset, the limit
// values given to created instantaneous measures, and the renaming of old child names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace energy {

constexpr int kMeasureRows = 44;
constexpr int kThreeWireRows = 10;

enum : uint8_t { kNodeSingle = 1, kNodeThree = 2, kNodeBoth = 3 };

struct TMeasureRow {
  const char* Name;
  uint32_t Caption;  // text id
  uint32_t ClassId;  // imported measure class (384..393)
  int32_t Property;  // value property of the node
  uint8_t Kinds;     // kNodeSingle, kNodeThree or both
  int16_t SinglePosition;
  int16_t ThreePosition;
  const char* OldName;
};

const TMeasureRow& MeasureRow(int row);
// Whether the row applies to a node of the kind (1 single-phase, 2 three-phase).
bool RowOfKind(int row, uint8_t kind);
// The rows of a three-phase node under a three-wire sensor and their drawing positions.
int ThreeWireRow(int n);
int16_t ThreeWirePosition(int n);
// The position of the row in the three-wire table, -1 when it is not in it.
int ThreeWireIndex(int row);
// The limits (minimum, maximum) of an instantaneous-measure row 15..43: by the loop type 0..2 of a sensor
// module (sensor < 0 gives loop type -sensor - 1) or by the ring sensor kind 1..5. False when none apply.
bool MeasureLimits(int row, int sensor_column, double& minimum, double& maximum);
// Columns of the limit table: loop types 0..2 are columns 0..2, ring sensor kinds 1..5 columns 3..7.
inline int LoopTypeColumn(int loop_type) {
  return loop_type;
}
inline int RingKindColumn(int kind) {
  return kind + 2;
}

// The name of the row whose old name is `name` (19 characters compared, letter case ignored); the name is
// left as it is and false answered when no old name matches.
bool ConvertOldMeasureName(std::string& name);

}  // namespace energy
