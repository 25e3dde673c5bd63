// The unit-of-measure model. Every node carries a 32-bit unit code telling what its value measures:
//
//   bits 8-10 type (0..5), 11-13 function (0..7), 14-23 unit key (0..1023; 0..175 defined),
//   24-29 material (0..12), 30 a flag carried unchanged, 31 no unit (the code is then 0x80000000).
//
// A new node's code is 0 (the undefined unit). The unit table holds 176 units in a fixed order (searches take
// the first match), each with its key, the display families it belongs to, its magnitude, its unit group,
// its factor to the group's base unit (0 for units that are not multiples of anything), its symbol (one, or
// one per language separated by "|") and its name (a text of the text table).
//
// The unit editor of the node pages chooses a code through selectors; ApplyUnitChoice applies one posted
// selector to a code, and UnitSelectorItems gives the items of one selector. The page itself is written by
// the web page kit with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kNoUnitCode = 0x80000000u;
constexpr int kUnitCount = 176;
constexpr int kUnitTypeMax = 5;
constexpr int kUnitFunctionMax = 7;
constexpr int kUnitMaterialMax = 12;
constexpr int kUnitFamilyMax = 9;
constexpr int kUnitMagnitudeMax = 41;
constexpr int kUnitGroupMax = 55;

// Text ids of the model's texts.
constexpr uint32_t kTextUnitLabel = 913010;       // "Unité"
constexpr uint32_t kTextMaterialLabel = 913011;   // "Matière"
constexpr uint32_t kTextTypeLabel = 913012;       // "Type"
constexpr uint32_t kTextFunctionLabel = 913013;   // "Fonction"
constexpr uint32_t kTextFilter = 913014;          // "Filtre"
constexpr uint32_t kTextFilterByFamily = 913015;  // "Filtrer par domaine"
constexpr uint32_t kTextTag = 913016;             // "Etiquette"
constexpr uint32_t kTextUnitTypes = 913020;       // + type 0..5
constexpr uint32_t kTextUnitFunctions = 913030;   // + function 0..7
constexpr uint32_t kTextMaterials = 913040;       // + material 0..12
constexpr uint32_t kTextUnitFamilies = 913060;    // + family 0..9
constexpr uint32_t kTextMagnitudes = 913100;      // + magnitude 0..41
constexpr uint32_t kTextUnitGroups = 913200;      // + group 0..55
constexpr uint32_t kTextUnitNames = 913300;       // + unit key 0..175

// Unpacked unit code.
struct TUnitParts {
  bool NoUnit = false;
  uint8_t Type = 0;
  uint8_t Function = 0;
  uint16_t Key = 0;
  uint8_t Material = 0;
  bool Flag = false;
  bool operator==(const TUnitParts&) const = default;
};

// One row of the unit table.
struct TUnitRecord {
  uint16_t Key = 0;
  uint16_t Families = 0;  // bit n: display family n (1..9)
  uint8_t Magnitude = 0;
  uint8_t Group = 0;
  double Factor = 0;
  const char* Symbol = "";  // Windows-1252; "" for a unit without symbol
  bool InFamily(int family) const {
    return family == 0 || (family > 0 && family < 16 && (Families >> family) & 1);
  }
};

// ---- codes
// Each part masked to its width (3, 3, 10 and 6 bits), the no-unit flag false, the flag as given.
TUnitParts UnitCodeParts(uint32_t type, uint32_t function, uint32_t key, uint32_t material, bool flag);
uint32_t MakeUnitCode(uint32_t type, uint32_t function, uint32_t key, uint32_t material, bool flag);
uint32_t PackUnitCode(const TUnitParts& parts);
// A code with bit 31 set gives the no-unit flag and all fields 0.
TUnitParts UnpackUnitCode(uint32_t code);
uint32_t UnitCodeFromText(std::string_view text);
uint16_t UnitKeyFromText(std::string_view text);

// ---- the table
// Position 1..176 of the row with the key; 0 when no row has it.
int UnitIndexByKey(uint32_t key);
// A copy of the row with the key, or a row of zeros.
TUnitRecord UnitRecordByKey(uint32_t key);
// The row at position 1..176 (a row of zeros outside).
TUnitRecord UnitRecordAt(int index);
// The name in the current language; empty for a key that no row has.
std::string UnitNameByKey(uint32_t key);
// The current language's field of the symbol; the name when it is empty and fallback is set; empty for a
// key that no row has.
std::string UnitSymbolByKey(uint32_t key, bool fallback);

// ---- names of the parts (current language; empty outside their ranges)
std::string UnitTypeName(int type);
std::string UnitFunctionName(int function);
std::string UnitMaterialName(int material);
std::string UnitFamilyName(int family);
std::string UnitMagnitudeName(int magnitude);
std::string UnitGroupName(int group);

// The unit part (symbol with the name as fallback, or the name), material, type and function joined by
// ", "; labelled: each preceded by its label and ": ". 255 characters.
std::string UnitDescription(uint32_t code, bool labelled, bool symbol);

// ---- the editor's selectors and posted fields
enum : int {
  kUnitFieldType = 1,
  kUnitFieldFunction = 2,
  kUnitFieldMaterial = 3,
  kUnitFieldFamily = 4,
  kUnitFieldMagnitude = 5,
  kUnitFieldGroup = 6,
  kUnitFieldMulti = 7,
};
// Selector word of a field 1..7: "Type", "Function", "Material", "Fam", "Grd", "Unit", "Multi".
const char* UnitFieldWord(int field);

// Applies one posted selector (field 1..7) to the code and answers the new code. family is the editor's
// chosen family (0 = none; the session keeps it); cont is the continue flag that keeps a narrower selector
// from overriding the unit a wider one chose in the same post. Out-of-range numbers and unknown keys leave
// the code unchanged.
uint32_t ApplyUnitChoice(uint32_t code, std::string_view text, int field, bool& cont, int& family);

// One item of a selector.
struct TUnitChoice {
  int Value = 0;
  std::string Text;
  std::string Title;
  bool Neutral = false;   // class "Init": value 0 of the family, magnitude and group selectors
  bool Selected = false;  // class "Selected": the current value
};
// The items of a selector for the code and the chosen family: type, function, material, family, magnitude
// and group items sorted by their texts; the units of the Multi selector in table order.
std::vector<TUnitChoice> UnitSelectorItems(int field, uint32_t code, int family);
// True when the list is long enough to need the large drop-down: items - 1 above the row's allowance.
bool UnitSelectorIsBig(int field, size_t items, bool row_ids);

// ---- the editor on a node page (written into the current page buffer with the page kit)
class TNod;
// A one-row table: the unit picture titled with the labelled description (names), then the unlabelled
// description (symbols).
void WriteUnitSummary(uint32_t code);
// The unit editor of a code. owner: a number telling editors of different owners apart (a new owner starts
// without a family filter); control: the page code of the selectors' control names (MakeControlName(control,
// field 1..7)); editable_mask: one byte per row, byte 0 type, 1 function, 2 unit, 3 material (0 = read-only);
// icon: the unit icon beside the table; row_ids: ids on the rows and the smaller list allowances.
void WriteUnitTable(int32_t owner, uint32_t code, int32_t control, uint32_t editable_mask, bool icon,
                    bool row_ids);
// ApplyUnitChoice with the family filter kept in the web session.
uint32_t ApplyUnitField(uint32_t code, std::string_view text, int field, bool& cont);
// Reads the posted selectors of the editor with that control number and stores the new code in the node,
// only when the user may write the node. True when the code changed.
bool ApplyPostedUnitChoices(TNod& node, int32_t control);
