/*
 * Holds the fixed table of units and converts between a packed 32-bit unit code and its parts.
 * Lookups go from key to table position to row, while names come from the text resources by key or
 * number. For the editor, one function applies a posted field to a code and another lists the
 * options of a field; both start from the table row of the code's current key. The caller carries
 * `cont` and `family` from one applied field to the next, so family has to come first, then
 * magnitude, group and multiple. The table is constant, and the key index derived from it is built
 * on first use.
 */
#include "tree/units/units.h"

#include <algorithm>
#include <array>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// The unit table in its fixed order: key, families, magnitude, group, factor, symbol (Windows-1252).
constexpr TUnitRecord kUnits[kUnitCount] = {
    {0, 0x3FE, 0, 0, 0.0, ""},
    {1, 0x002, 24, 1, 1.0, "B"},
    {2, 0x002, 24, 1, 1000.0, "kB"},
    {3, 0x002, 24, 1, 1000000.0, "MB"},
    {4, 0x002, 24, 1, 1000000000.0, "GB"},
    {5, 0x002, 24, 1, 1000000000000.0, "TB"},
    {6, 0x002, 26, 2, 0.0, ""},
    {7, 0x002, 40, 3, 0.0, "1/4h"},
    {8, 0x002, 37, 4, 0.0, ""},
    {9, 0x002, 36, 5, 1.0, "%"},
    {10, 0x002, 36, 5, 0.1, "\x89"},
    {11, 0x002, 36, 5, 0.0001, "ppm"},
    {12, 0x002, 36, 5, 1e-07, "ppb"},
    {13, 0x002, 35, 6, 1e-09, "n"},
    {14, 0x002, 35, 6, 1e-06, "\xB5"},
    {15, 0x002, 35, 6, 0.001, "m"},
    {16, 0x002, 35, 6, 1.0, ""},
    {17, 0x002, 35, 6, 1000.0, "k"},
    {18, 0x002, 35, 6, 1000000.0, "M"},
    {19, 0x002, 35, 6, 1000000000.0, "G"},
    {22, 0x300, 11, 8, 1.0, "Pa"},
    {23, 0x300, 11, 8, 100.0, "hPa"},
    {24, 0x300, 11, 8, 1000.0, "kPa"},
    {20, 0x300, 11, 7, 0.001, "mbar"},
    {21, 0x300, 11, 7, 1.0, "bar"},
    {25, 0x210, 8, 9, 1.0, "Hz"},
    {26, 0x210, 8, 9, 1000.0, "kHz"},
    {27, 0x210, 8, 9, 1000000.0, "MHz"},
    {28, 0x210, 8, 9, 1000000000.0, "GHz"},
    {41, 0x308, 22, 13, 1e-09, "mm\xB3"},
    {42, 0x308, 22, 13, 1e-06, "cm\xB3"},
    {43, 0x308, 22, 13, 1.0, "m\xB3"},
    {44, 0x308, 22, 13, 1000000000.0, "km\xB3"},
    {29, 0x308, 22, 10, 0.001, "ml"},
    {30, 0x308, 22, 10, 0.01, "cl"},
    {31, 0x308, 22, 10, 0.1, "dl"},
    {32, 0x308, 22, 10, 1.0, "l"},
    {33, 0x308, 22, 10, 100.0, "hl"},
    {45, 0x300, 2, 14, 1.0, "m\xB3/s"},
    {46, 0x300, 2, 14, 1.0 / 60, "m\xB3/min"},
    {47, 0x300, 2, 14, 1.0 / 3600, "m\xB3/h"},
    {34, 0x300, 2, 11, 1.0, "l/s"},
    {35, 0x300, 2, 11, 1.0 / 60, "l/min"},
    {36, 0x300, 2, 11, 1.0 / 3600, "l/h"},
    {37, 0x008, 19, 12, 1e-06, "mm\xB2"},
    {38, 0x008, 19, 12, 0.0001, "cm\xB2"},
    {39, 0x008, 19, 12, 1.0, "m\xB2"},
    {40, 0x008, 19, 12, 1000000.0, "km\xB2"},
    {49, 0x104, 38, 16, 1.0, "g/m\xB3"},
    {48, 0x104, 38, 15, 1.0, "g/l"},
    {50, 0x104, 39, 5, 1.0, "%"},
    {51, 0x200, 1, 17, 1.0, "g/s"},
    {52, 0x200, 1, 17, 1000.0, "kg/s"},
    {53, 0x008, 28, 18, 0.0, ""},
    {54, 0x008, 29, 19, 0.001, "ms"},
    {55, 0x008, 29, 19, 1.0, "s"},
    {56, 0x008, 29, 19, 60.0, "min"},
    {57, 0x008, 29, 19, 3600.0, "h"},
    {58, 0x008, 29, 19, 86400.0, "d"},
    {64, 0x080, 32, 21, 0.01, "c\x80"},
    {65, 0x080, 32, 21, 1.0, "\x80"},
    {66, 0x080, 32, 21, 1000.0, "k\x80"},
    {67, 0x080, 32, 21, 1000000.0, "M\x80"},
    {68, 0x080, 32, 21, 1000000000.0, "G\x80"},
    {59, 0x080, 32, 20, 0.01, "\xA2"},
    {60, 0x080, 32, 20, 1.0, "$"},
    {61, 0x080, 32, 20, 1000.0, "k$"},
    {62, 0x080, 32, 20, 1000000.0, "M$"},
    {63, 0x080, 32, 20, 1000000000.0, "G$"},
    {69, 0x080, 32, 22, 0.01, "cCHF"},
    {70, 0x080, 32, 22, 1.0, "CHF"},
    {71, 0x080, 32, 22, 1000.0, "kCHF"},
    {72, 0x080, 32, 22, 1000000.0, "MCHF"},
    {73, 0x080, 32, 22, 1000000000.0, "GCHF"},
    {74, 0x080, 32, 23, 0.01, "p"},
    {75, 0x080, 32, 23, 1.0, "\xA3"},
    {76, 0x080, 32, 23, 1000.0, "k\xA3"},
    {77, 0x080, 32, 23, 1000000.0, "M\xA3"},
    {78, 0x080, 32, 23, 1000000000.0, "G\xA3"},
    {79, 0x080, 32, 24, 1.0, "\xA5"},
    {80, 0x080, 32, 24, 1000.0, "k\xA5"},
    {81, 0x080, 32, 24, 1000000.0, "M\xA5"},
    {82, 0x080, 32, 24, 1000000000.0, "G\xA5"},
    {83, 0x080, 32, 25, 1.0, "CNY"},
    {84, 0x080, 32, 25, 1000.0, "kCNY"},
    {85, 0x080, 32, 25, 1000000.0, "MCNY"},
    {86, 0x080, 32, 25, 1000000000.0, "GCNY"},
    {87, 0x060, 27, 26, 1.0,
     "kWh/m\xB2"
     "a|kWh/m\xB2y|kWh/m\xB2j"},
    {93, 0x020, 4, 30, 1.0, "J"},
    {94, 0x020, 4, 30, 1000.0, "kJ"},
    {95, 0x020, 4, 30, 1000000.0, "MJ"},
    {96, 0x020, 4, 30, 1000000000.0, "GJ"},
    {88, 0x020, 4, 27, 1.0, "cal"},
    {89, 0x020, 4, 27, 1000.0, "kcal"},
    {90, 0x020, 4, 28, 1.0, "fg"},
    {91, 0x020, 4, 28, 1000.0, "kfg"},
    {92, 0x020, 4, 29, 1.0, "th"},
    {103, 0x020, 4, 33, 0.001, "mWh"},
    {104, 0x020, 4, 33, 1.0, "Wh"},
    {105, 0x020, 4, 33, 1000.0, "kWh"},
    {106, 0x020, 4, 33, 1000000.0, "MWh"},
    {107, 0x020, 4, 33, 1000000000.0, "GWh"},
    {154, 0x040, 4, 50, 1.0, "tep|toe|toe"},
    {155, 0x040, 4, 50, 1000.0, "ktep|ktoe|ktoe"},
    {156, 0x040, 4, 50, 1000000.0, "Mtep|Mtoe|Mtoe"},
    {157, 0x040, 4, 50, 1000000000.0, "Gtep|Gtoe|Gtoe"},
    {150, 0x040, 4, 49, 1.0, "tec|tce|tce"},
    {151, 0x040, 4, 49, 1000.0, "ktec|ktce|ktce"},
    {152, 0x040, 4, 49, 1000000.0, "Mtec|Mtce|Mtce"},
    {153, 0x040, 4, 49, 1000000000.0, "Gtec|Gtce|Gtce"},
    {97, 0x024, 30, 31, 1.0, "J/m\xB2"},
    {98, 0x024, 30, 31, 1000.0, "kJ/m\xB2"},
    {99, 0x024, 30, 31, 1000000.0, "MJ/m\xB2"},
    {112, 0x024, 30, 34, 1.0, "Wh/m\xB2"},
    {113, 0x024, 30, 34, 1000.0, "kWh/m\xB2"},
    {100, 0x120, 33, 32, 1.0, "J/kg"},
    {101, 0x120, 33, 32, 1000.0, "kJ/kg"},
    {102, 0x120, 33, 32, 1000000.0, "MJ/kg"},
    {108, 0x020, 5, 33, 1.0, "Wh"},
    {109, 0x020, 5, 33, 1000.0, "kWh"},
    {110, 0x020, 5, 33, 1000000.0, "MWh"},
    {111, 0x020, 5, 33, 1000000000.0, "GWh"},
    {114, 0x020, 6, 35, 1.0, "VAh"},
    {115, 0x020, 6, 35, 1000.0, "kVAh"},
    {116, 0x020, 6, 35, 1000000.0, "MVAh"},
    {117, 0x020, 6, 35, 1000000000.0, "GVAh"},
    {118, 0x020, 7, 36, 1.0, "VARh"},
    {119, 0x020, 7, 36, 1000.0, "kVARh"},
    {120, 0x020, 7, 36, 1000000.0, "MVARh"},
    {121, 0x020, 7, 36, 1000000000.0, "GVARh"},
    {122, 0x100, 23, 37, 0.0, "pH"},
    {123, 0x104, 20, 38, 1.0,
     "\xB0"
     "C"},
    {124, 0x104, 20, 39, 1.0,
     "\xB0"
     "F"},
    {125, 0x104, 20, 40, 1.0, "K"},
    {126, 0x010, 9, 41, 1e-06,
     "\xB5"
     "A"},
    {127, 0x010, 9, 41, 0.001, "mA"},
    {128, 0x010, 9, 41, 1.0, "A"},
    {129, 0x010, 9, 41, 1000.0, "kA"},
    {130, 0x010, 25, 42, 0.001, "mAh"},
    {131, 0x010, 25, 42, 1.0, "Ah"},
    {132, 0x010, 13, 43, 0.0, "cos(phi)"},
    {133, 0x010, 12, 44, 0.001, "mW"},
    {134, 0x010, 12, 44, 1.0, "W"},
    {135, 0x010, 12, 44, 1000.0, "kW"},
    {136, 0x010, 12, 44, 1000000.0, "MW"},
    {137, 0x010, 12, 44, 1000000000.0, "GW"},
    {138, 0x010, 14, 44, 1.0, "W"},
    {139, 0x010, 14, 44, 1000.0, "kW"},
    {140, 0x010, 17, 45, 1.0, "Wc|Wp|Wp|Wp|Wp"},
    {141, 0x010, 17, 45, 1000.0, "kWc|kWp|kWp|kWp|kWp"},
    {142, 0x010, 17, 45, 1000000.0, "MWc|MWp|MWp|MWp|MWp"},
    {143, 0x010, 17, 45, 1000000000.0, "GWc|GWp|GWp|GWp|GWp"},
    {144, 0x010, 15, 46, 1.0, "VA"},
    {145, 0x010, 15, 46, 1000.0, "kVA"},
    {146, 0x010, 16, 47, 1.0, "VAr"},
    {147, 0x010, 16, 47, 1000.0, "kVAr"},
    {148, 0x024, 31, 48, 1.0, "W/m\xB2"},
    {149, 0x024, 31, 48, 1000.0, "kW/m\xB2"},
    {158, 0x044, 34, 51, 1.0, "DJU|DD|GT|GG|GDcal"},
    {159, 0x004, 3, 52, 1.0, "lx"},
    {160, 0x004, 10, 53, 1.0, "cd"},
    {161, 0x010, 18, 54, 1e-06, "\xB5O"},
    {162, 0x010, 18, 54, 0.001, "mO"},
    {163, 0x010, 18, 54, 1.0, "O"},
    {164, 0x010, 18, 54, 1000.0, "kO"},
    {165, 0x010, 18, 54, 1000000.0, "MO"},
    {166, 0x010, 21, 55, 1e-06, "\xB5V"},
    {167, 0x010, 21, 55, 0.001, "mV"},
    {168, 0x010, 21, 55, 1.0, "V"},
    {169, 0x010, 21, 55, 1000.0, "kV"},
    {170, 0x300, 41, 16, 0.001, "mg/m\xB3"},
    {171, 0x300, 41, 16, 1.0, "g/m\xB3"},
    {172, 0x300, 41, 16, 1000.0, "kg/m\xB3"},
    {173, 0x300, 41, 15, 0.001, "mg/l"},
    {174, 0x300, 41, 15, 1.0, "g/l"},
    {175, 0x300, 41, 15, 1000.0, "kg/l"},
};

// Position of each key in the table (0 = no row), built once from the table.
const std::array<uint8_t, 1024>& KeyIndex() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. The 1024 entries cover every value of the ten-bit key field, and one byte per
  // entry is enough while the table has at most 255 rows.
  static const std::array<uint8_t, 1024> index = [] {
    std::array<uint8_t, 1024> table{};
    // Positions are stored plus one so that 0 can mean "no row"; key 0 has a row of its own and
    // gets 1. Walking from the last row to the first lets the earliest row win if a key ever
    // occurs twice.
    for (int i = kUnitCount - 1; i >= 0; --i) table[kUnits[i].Key] = static_cast<uint8_t>(i + 1);
    return table;
  }();
  return index;
}

// The number is simply added to the first text id of a list, so without the two bounds it would
// address a text outside that list. An out-of-range number gives an empty string.
std::string TextInRange(uint32_t base, int n, int max) {
  if (n < 0 || n > max) return std::string();
  return GetText(static_cast<int32_t>(base + n));
}

// Picks the row that stands for a whole group. 1.0 is the unprefixed unit, and 0.0 marks rows
// without a scale, such as pH or cos(phi). Exact comparison works because both values are written
// as literals in the table.
bool FactorIsBase(double factor) {
  return factor == 0.0 || factor == 1.0;
}

}  // namespace

// ---- codes

TUnitParts UnitCodeParts(uint32_t type, uint32_t function, uint32_t key, uint32_t material, bool flag) {
  // Each part is cut to the width of its field in the code, not refused: type 9 becomes 1 and key
  // 1030 becomes 6.
  TUnitParts parts;
  parts.Type = static_cast<uint8_t>(type & 0x7);
  parts.Function = static_cast<uint8_t>(function & 0x7);
  parts.Key = static_cast<uint16_t>(key & 0x3FF);
  parts.Material = static_cast<uint8_t>(material & 0x3F);
  parts.Flag = flag;
  return parts;
}

uint32_t MakeUnitCode(uint32_t type, uint32_t function, uint32_t key, uint32_t material, bool flag) {
  return PackUnitCode(UnitCodeParts(type, function, key, material, flag));
}

// Bits 8-10 hold the type, 11-13 the function, 14-23 the key, 24-29 the material and bit 30 the
// flag; the low eight bits stay zero. Type 1, function 2, key 105, material 3 without flag give
// 0x031A5100.
uint32_t PackUnitCode(const TUnitParts& parts) {
  // The no-unit mark wins over the other parts, which are then not stored.
  if (parts.NoUnit) return kNoUnitCode;
  return (static_cast<uint32_t>(parts.Type & 0x7) << 8) |
         (static_cast<uint32_t>(parts.Function & 0x7) << 11) |
         (static_cast<uint32_t>(parts.Key & 0x3FF) << 14) |
         (static_cast<uint32_t>(parts.Material & 0x3F) << 24) | (parts.Flag ? 1u << 30 : 0u);
}

TUnitParts UnpackUnitCode(uint32_t code) {
  TUnitParts parts;
  // With the no-unit mark set, the other bits are not read and the parts keep their default
  // values.
  if (code & kNoUnitCode) {
    parts.NoUnit = true;
    return parts;
  }
  // The low eight bits are ignored, so unpacking and packing a code again clears them.
  parts.Type = static_cast<uint8_t>((code >> 8) & 0x7);
  parts.Function = static_cast<uint8_t>((code >> 11) & 0x7);
  parts.Key = static_cast<uint16_t>((code >> 14) & 0x3FF);
  parts.Material = static_cast<uint8_t>((code >> 24) & 0x3F);
  parts.Flag = ((code >> 30) & 1) != 0;
  return parts;
}

// A negative number keeps its bit pattern in the unsigned code, so a code written as a signed
// number reads back unchanged.
uint32_t UnitCodeFromText(std::string_view text) {
  return static_cast<uint32_t>(StrToInt(text));
}

// Only the low 16 bits are kept and the table is not consulted, so the result may be a key without
// a row; the lookups by key handle that.
uint16_t UnitKeyFromText(std::string_view text) {
  return static_cast<uint16_t>(StrToInt(text));
}

// ---- the table

int UnitIndexByKey(uint32_t key) {
  // Returns a one-based table position, not the key. The two differ because the table is not in
  // key order: key 22 is at position 21, key 20 at position 24. The bound protects the array from
  // keys wider than ten bits.
  return key < 1024 ? KeyIndex()[key] : 0;
}

TUnitRecord UnitRecordAt(int index) {
  // Position 0, which the key lookup gives for an unknown key, falls out here as a default record,
  // so callers need no check of their own.
  if (index < 1 || index > kUnitCount) return TUnitRecord();
  return kUnits[index - 1];
}

TUnitRecord UnitRecordByKey(uint32_t key) {
  return UnitRecordAt(UnitIndexByKey(key));
}

// The text id follows the key and not the table position, so rows can be moved without touching
// the names, but a key must not be renumbered.
std::string UnitNameByKey(uint32_t key) {
  if (UnitIndexByKey(key) == 0) return std::string();
  return GetText(static_cast<int32_t>(kTextUnitNames + key));
}

std::string UnitSymbolByKey(uint32_t key, bool fallback) {
  int index = UnitIndexByKey(key);
  if (index == 0) return std::string();
  // Some symbols hold several forms joined by "|", as in "tep|toe|toe", so the raw table text must
  // pass through GetLangField before it is shown.
  std::string symbol = GetLangField(kUnits[index - 1].Symbol);
  // Rows such as key 6 or key 53 have no symbol; with `fallback` the unit's name stands in for it.
  if (symbol.empty() && fallback) return UnitNameByKey(key);
  return symbol;
}

// This and the five functions below differ only in their text list and its upper limit; a number
// outside the list gives an empty name.
std::string UnitTypeName(int type) {
  return TextInRange(kTextUnitTypes, type, kUnitTypeMax);
}
std::string UnitFunctionName(int function) {
  return TextInRange(kTextUnitFunctions, function, kUnitFunctionMax);
}
std::string UnitMaterialName(int material) {
  return TextInRange(kTextMaterials, material, kUnitMaterialMax);
}
std::string UnitFamilyName(int family) {
  return TextInRange(kTextUnitFamilies, family, kUnitFamilyMax);
}
std::string UnitMagnitudeName(int magnitude) {
  return TextInRange(kTextMagnitudes, magnitude, kUnitMagnitudeMax);
}
std::string UnitGroupName(int group) {
  return TextInRange(kTextUnitGroups, group, kUnitGroupMax);
}

std::string UnitDescription(uint32_t code, bool labelled, bool symbol) {
  TUnitParts parts = UnpackUnitCode(code);
  std::string unit = symbol ? UnitSymbolByKey(parts.Key, true) : UnitNameByKey(parts.Key);
  // The order of the values must match the order of the labels below, since both arrays are read
  // with the same index.
  const std::string values[4] = {unit, UnitMaterialName(parts.Material), UnitTypeName(parts.Type),
                                 UnitFunctionName(parts.Function)};
  const uint32_t labels[4] = {kTextUnitLabel, kTextMaterialLabel, kTextTypeLabel, kTextFunctionLabel};
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // Separators are written even around an empty value, so the four places stay in the same
    // position.
    if (i > 0) text += ", ";
    if (labelled) {
      text += GetText(static_cast<int32_t>(labels[i]));
      text += ": ";
    }
    text += values[i];
  }
  return CutText(text, 255);
}

// ---- editor

const char* UnitFieldWord(int field) {
  // The words are indexed by field number; the empty first entry keeps number 0 without a word.
  static constexpr const char* kWords[8] = {"",    "Type", "Function", "Material",
                                            "Fam", "Grd",  "Unit",     "Multi"};
  return field >= 1 && field <= 7 ? kWords[field] : "";
}

// Applies one posted field and returns the new code. A value that is out of range or equal to the
// present one leaves its part alone. `cont` tells the later unit fields whether they still apply:
// once a broader choice has changed the unit, the narrower values posted with it belong to the old
// unit and are skipped.
uint32_t ApplyUnitChoice(uint32_t code, std::string_view text, int field, bool& cont, int& family) {
  TUnitParts parts = UnpackUnitCode(code);
  // Read before anything changes, so the cases below compare the posted value with the unit the
  // code had on entry.
  TUnitRecord current = UnitRecordByKey(parts.Key);
  auto accept = [&](uint8_t& part, int max) {
    int32_t n = StrToByte(text);
    if (n != part && n <= max) part = static_cast<uint8_t>(n);
  };
  switch (field) {
    case kUnitFieldType:
      accept(parts.Type, kUnitTypeMax);
      break;
    case kUnitFieldFunction:
      accept(parts.Function, kUnitFunctionMax);
      break;
    case kUnitFieldMaterial:
      accept(parts.Material, kUnitMaterialMax);
      break;
    case kUnitFieldFamily: {
      int32_t f = StrToInt(text);
      cont = true;
      if (f < 0 || f > kUnitFamilyMax) break;  // no such family: nothing to filter by
      if (f != 0) {
        family = f;
        // A key outside the chosen family is dropped to 0, and the magnitude, group and multiple
        // that follow are skipped. The index test catches a key without a row, for which `current`
        // is only a default record.
        if (!current.InFamily(f) || UnitIndexByKey(parts.Key) == 0) {
          parts.Key = 0;
          cont = false;
        }
      } else {
        family = 0;
      }
      break;
    }
    case kUnitFieldMagnitude: {
      if (!cont) break;
      int32_t g = StrToInt(text);
      // An unchanged magnitude leaves `cont` true, so the group and the multiple get their turn.
      if (g == current.Magnitude) break;
      for (const TUnitRecord& row : kUnits) {
        // Takes the first base row in table order. For magnitude 22 the rows mm³ and cm³ are
        // passed over and key 43, m³, is chosen, provided the family admits it.
        if (row.Magnitude == g && row.InFamily(family) && FactorIsBase(row.Factor)) {
          parts.Key = row.Key;
          break;
        }
      }
      // Cleared even when no row matched, so a group or multiple posted for the former magnitude
      // is not applied.
      cont = false;
      break;
    }
    case kUnitFieldGroup: {
      if (!cont) break;
      int32_t g = StrToInt(text);
      if (g == current.Group) break;
      for (const TUnitRecord& row : kUnits) {
        // Stays within the current magnitude: going from group 13 to group 10 in magnitude 22
        // passes ml, cl and dl and lands on key 32, the litre.
        if (row.Magnitude == current.Magnitude && row.Group == g && FactorIsBase(row.Factor)) {
          parts.Key = row.Key;
          break;
        }
      }
      cont = false;
      break;
    }
    case kUnitFieldMulti: {
      if (!cont) break;
      int32_t key = StrToWord(text);
      // The posted value is the key itself, so it is taken over only when the table has a row for
      // it.
      if (key != parts.Key && UnitIndexByKey(static_cast<uint32_t>(key)) != 0)
        parts.Key = static_cast<uint16_t>(key);
      break;
    }
    default:
      break;
  }
  return PackUnitCode(parts);
}

// Builds the options for one field. Magnitudes, groups and multiples are narrowed by the family
// and by the row of the code's current key, so the list has to be rebuilt after each change of the
// code.
std::vector<TUnitChoice> UnitSelectorItems(int field, uint32_t code, int family) {
  TUnitParts parts = UnpackUnitCode(code);
  TUnitRecord current = UnitRecordByKey(parts.Key);
  std::vector<TUnitChoice> items;
  auto add = [&](int value, std::string text, int selected, bool neutral_at_zero) {
    TUnitChoice item;
    item.Value = value;
    item.Text = std::move(text);
    // Where asked for, the entry with value 0 is marked neutral, and a neutral entry is never
    // marked as selected, even when 0 is the current value.
    item.Neutral = neutral_at_zero && value == 0;
    item.Selected = !item.Neutral && value == selected;
    items.push_back(std::move(item));
  };
  switch (field) {
    case kUnitFieldType:
      for (int i = 0; i <= kUnitTypeMax; ++i) add(i, UnitTypeName(i), parts.Type, false);
      break;
    case kUnitFieldFunction:
      for (int i = 0; i <= kUnitFunctionMax; ++i) add(i, UnitFunctionName(i), parts.Function, false);
      break;
    case kUnitFieldMaterial:
      for (int i = 0; i <= kUnitMaterialMax; ++i) add(i, UnitMaterialName(i), parts.Material, false);
      break;
    case kUnitFieldFamily:
      for (int i = 0; i <= kUnitFamilyMax; ++i) add(i, UnitFamilyName(i), family, true);
      break;
    case kUnitFieldMagnitude:
      for (int m = 0; m <= kUnitMagnitudeMax; ++m) {
        // A magnitude is offered only if at least one row of the family has it, which keeps empty
        // choices out of the list.
        bool any = std::any_of(std::begin(kUnits), std::end(kUnits), [&](const TUnitRecord& row) {
          return row.Magnitude == m && row.InFamily(family);
        });
        if (any) add(m, UnitMagnitudeName(m), current.Magnitude, true);
      }
      break;
    case kUnitFieldGroup:
      for (int g = 0; g <= kUnitGroupMax; ++g) {
        bool any = std::any_of(std::begin(kUnits), std::end(kUnits), [&](const TUnitRecord& row) {
          return row.Group == g && row.Magnitude == current.Magnitude && row.InFamily(family);
        });
        if (any) add(g, UnitGroupName(g), current.Group, true);
      }
      break;
    case kUnitFieldMulti:
      // Table order, not sorted.
      for (const TUnitRecord& row : kUnits) {
        // Both magnitude and group must match: for key 105 the list is mWh to GWh, keys 103 to
        // 107, while keys 108 to 111 share group 33 but have magnitude 5. Rows with factor 0.0
        // have no multiples, so pH gives an empty list.
        if (row.Magnitude != current.Magnitude || row.Group != current.Group || !row.InFamily(family) ||
            row.Factor == 0.0) {
          continue;
        }
        TUnitChoice item;
        item.Value = row.Key;
        std::string symbol = GetLangField(row.Symbol);
        item.Text = symbol.empty() ? UnitNameByKey(row.Key) : symbol;
        // The full name becomes the title only when the symbol is the visible text; otherwise the
        // name is shown already.
        if (!symbol.empty()) item.Title = UnitNameByKey(row.Key);
        item.Selected = row.Key == parts.Key;
        items.push_back(std::move(item));
      }
      // Returns ahead of the sort below, so the multiples stay in table order, from small to large
      // within a group.
      return items;
    default:
      return items;
  }
  // The comparison result 2 is taken as "a comes before b". The stable sort keeps entries with
  // equal texts in the order of their numbers.
  std::stable_sort(items.begin(), items.end(), [](const TUnitChoice& a, const TUnitChoice& b) {
    return CompareTextLocale(a.Text, b.Text) == 2;
  });
  return items;
}

// Tells whether a list exceeds the allowance of its field, leaving one item out of the count.
// Without `row_ids` the allowance is 15, so a type list becomes big at 17 items; with it the
// allowance is 6 and the limit is reached at 8.
bool UnitSelectorIsBig(int field, size_t items, bool row_ids) {
  size_t allowance = 15;
  if (row_ids) {
    switch (field) {
      case kUnitFieldType:
        allowance = 6;
        break;
      case kUnitFieldFunction:
        allowance = 5;
        break;
      case kUnitFieldMaterial:
        allowance = 7;
        break;
      default:
        allowance = 9;  // the unit row
        break;
    }
  }
  // Applies to both kinds of allowance: 15 becomes 13, and the 9 of the default case becomes 7.
  if (field == kUnitFieldFamily) allowance -= 2;
  // The test for zero must come first: the count is unsigned, and 0 - 1 would wrap to a huge
  // number and make an empty list big.
  return items > 0 && items - 1 > allowance;
}
