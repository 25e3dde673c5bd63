// Point type codes of the published points and the graph series sources of the data-center family.
//
// A point type code packs the point kind (bits 0..15), a sub-kind (bits 16..23) and a version (bits 24..30);
// kinds 0..9 are valid, and each has its reflection point class on the data-center side and its
// planned-command companion class on the unit's side:
//
//   const uint32_t code = MakePointTypeCode(kPointAnalog, 1, 0);   // 65538
//   ReflectionClassOfPointType(code);                             // 705
//
// The command classes, command keys and the decimal text of a code are in resources/commands/exchange.h
// (PTCQuality..., PTCAck..., PTCKindCodeText).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum : uint16_t {
  kPointNone = 0,
  kPointDigital = 1,
  kPointAnalog = 2,
  kPointDailyPlanning = 3,
  kPointPilotWireZone = 4,
  kPointText = 5,
  kPointState = 6,
  kPointProductionUnit = 7,
  kPointAdministration = 8,
  kPointOnOffZone = 9,
  kPointKindCount = 10
};

// The code of a kind, sub-kind and version; a version of 128 or more is a programming fault (EKernelFault).
uint32_t MakePointTypeCode(uint16_t kind, uint8_t sub_kind, uint8_t version);
uint16_t PointKindOf(uint32_t code);
// The code when its kind is valid (below 10), else 0.
uint32_t ValidPointTypeCode(uint32_t code);
// ValidPointTypeCode of the text's integer.
uint32_t PointTypeCodeFromText(std::string_view text);
// The class ids by kind (0 for a kind without one and for kinds above 9).
int ReflectionClassOfPointType(uint32_t code);
int PTCClassOfPointType(uint32_t code);
// The command class of a text: its integer clamped to 0..99.
int PTCQualityFromText(std::string_view text);

// What a graph series shows: a history trace or a field of a record store.
enum : uint8_t { kSeriesNone = 0, kSeriesTrace = 1, kSeriesStoreField = 2 };
struct TSeriesSource {
  uint8_t Kind = kSeriesNone;
  std::string TraceName;    // kind 1, 127 characters
  int32_t StoreNumber = 0;  // kind 2: the store's customer number
  std::string FieldName;    // kind 2, 19 characters
};
void ClearSeriesSource(TSeriesSource& source);
// "TRA_" and the trace name; "ZCI_", the store number, "_" and the field name made a node name; empty for
// anything else.
std::string SeriesSourceName(const TSeriesSource& source);
// The source of such a name: prefix "TRA" (without case) a trace, any other prefix a store field.
void ParseSeriesSourceName(std::string_view text, TSeriesSource& source);
