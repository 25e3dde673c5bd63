/*
 * Builds and splits packed point type codes, looks up the two class ids of a point kind, and
 * converts graph series sources to and from their text names. Both lookups read one table indexed
 * by kind and answer 0 for a kind beyond it. The functions share no changing state, so they can be
 * called in any order.
 */
#include "resources/point_codes.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fault.h"
#include "kernel/fields.h"
#include "kernel/zod.h"

namespace {

// The row index is the kind itself, so a new kind needs its row at the matching position.
struct TPointKindClasses {
  int Reflection;
  int Companion;
};
// By kind 0..9.
constexpr TPointKindClasses kPointKindClasses[kPointKindCount] = {
    {0, 0},     {704, 720}, {705, 721}, {706, 723}, {707, 724},
    {708, 722}, {709, 725}, {0, 726},   {0, 727},   {710, 728},
};

constexpr uint8_t kPointVersionLimit = 128;
constexpr size_t kTraceNameMax = 127;

}  // namespace

uint32_t MakePointTypeCode(uint16_t kind, uint8_t sub_kind, uint8_t version) {
  if (version >= kPointVersionLimit) throw EKernelFault("MakePointTypeCode: version above 127");
  // A version below 128 leaves bit 31 clear, so the code stays positive as a signed integer. Kind
  // 2, sub-kind 1, version 3 gives 2 + 65536 + 50331648 = 50397186.
  return static_cast<uint32_t>(kind) | static_cast<uint32_t>(sub_kind) << 16 |
         static_cast<uint32_t>(version) << 24;
}

uint16_t PointKindOf(uint32_t code) {
  return static_cast<uint16_t>(code & 0xFFFF);
}

uint32_t ValidPointTypeCode(uint32_t code) {
  return PointKindOf(code) < kPointKindCount ? code : 0;
}

uint32_t PointTypeCodeFromText(std::string_view text) {
  return ValidPointTypeCode(static_cast<uint32_t>(StrToInt(text)));
}

int ReflectionClassOfPointType(uint32_t code) {
  const uint16_t kind = PointKindOf(code);
  return kind < kPointKindCount ? kPointKindClasses[kind].Reflection : 0;
}

int PTCClassOfPointType(uint32_t code) {
  const uint16_t kind = PointKindOf(code);
  return kind < kPointKindCount ? kPointKindClasses[kind].Companion : 0;
}

int PTCQualityFromText(std::string_view text) {
  return std::clamp(StrToInt(text), 0, 99);
}

void ClearSeriesSource(TSeriesSource& source) {
  source = TSeriesSource();
}

std::string SeriesSourceName(const TSeriesSource& source) {
  if (source.Kind == kSeriesTrace && !source.TraceName.empty()) return "TRA_" + source.TraceName;
  if (source.Kind == kSeriesStoreField && source.StoreNumber > 0 && !source.FieldName.empty())
    return "ZCI_" + IntToStr(source.StoreNumber) + "_" + MakeNodeName(source.FieldName);
  return {};
}

void ParseSeriesSourceName(std::string_view text, TSeriesSource& source) {
  ClearSeriesSource(source);
  const size_t bar = text.find('_');
  const std::string_view prefix = text.substr(0, bar);
  const std::string_view rest = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
  if (SameText(prefix, "TRA")) {
    source.Kind = kSeriesTrace;
    source.TraceName = CutText(rest, kTraceNameMax);
    return;
  }
  // An empty text also ends here, as store field number 0 without a name.
  source.Kind = kSeriesStoreField;
  if (rest.empty()) return;
  const size_t second = rest.find('_');
  source.StoreNumber = StrToInt(rest.substr(0, second));
  // Later bars belong to the field name: "ZCI_12_A_B" gives store 12 and field "A_B".
  if (second != std::string_view::npos) source.FieldName = CutText(rest.substr(second + 1), kNodeNameMax);
}
