/*
 * Answers questions about meter types from constant tables: what a type is, which option it
 * accepts and which value stands at an index. A type number is clamped before it selects a row,
 * then CatalogueEntry finds the entry and IsEntryAvailable filters it by option and phase. Nothing
 * here changes at run time, so calls need no order.
 */
#include "fieldbus/meters/catalogue.h"

#include <iterator>

#include "fieldbus/meters/texts.h"

namespace meters {

namespace {

#include "fieldbus/meters/catalogue_entries.inc"

// Bits({0, 3}) gives 1 + 8 = 9. Bit numbers must lie in 0 to 31.
constexpr uint32_t Bits(std::initializer_list<int> bits) {
  uint32_t set = 0;
  for (int b : bits) set |= 1u << b;
  return set;
}

// The position of a row is its type number, so rows cannot be reordered. The last number limits
// the valid indices; for type 5 its 172 includes the 113 of type 4.
constexpr TMeterType kTypes[kTypeCount] = {
    {kTextMeterType0 + 0, kFamilyTic, Bits({0, 3}), 0, 32},
    {kTextMeterType0 + 1, kFamilyTic, Bits({0, 3, 8, 9}), 0, 23},
    {kTextMeterType0 + 2, kFamilyTic, Bits({0, 3, 8, 9}), 0, 31},
    {kTextMeterType0 + 3, kFamilyTic, 0, 0, 11},
    {kTextMeterType0 + 4, kFamilyTic, Bits({1, 2, 4, 5, 6}), 1, 113},
    {kTextMeterType0 + 5, kFamilyTic, Bits({1, 2, 4, 5}), 1, 172},
    {kTextMeterType0 + 6, kFamilyBus, 0, 0, 18},
    {kTextMeterType0 + 7, kFamilyBus, 0, 0, 32},
    {kTextMeterType0 + 8, kFamilyBus, 0, 0, 16},
    {kTextMeterType0 + 9, kFamilyBus, 0, 0, 13},
    {kTextMeterType0 + 10, kFamilyBus, 0, 0, 18},
    {kTextMeterType0 + 11, kFamilyBus, 0, 0, 36},
    {kTextMeterType0 + 12, kFamilyPmePmi, Bits({10, 11}), 10, 61},
    {kTextMeterType0 + 13, kFamilyTic, Bits({0, 3, 8, 9}), 0, 23},
    {kTextMeterType0 + 14, kFamilyTic, Bits({0, 3, 8, 9}), 0, 31},
    {kTextMeterType0 + 15, kFamilyTic, Bits({12, 13, 14, 15}), 12, 225},
    {kTextMeterType0 + 16, kFamilyTic, Bits({10, 11}), 10, 71},
    {kTextMeterType0 + 17, kFamilyTic, Bits({10, 11}), 10, 71},
};

struct TTable {
  const TCatalogueEntry* Entries;
  int Size;
};

template <size_t N>
constexpr TTable Table(const TCatalogueEntry (&entries)[N]) {
  return {entries, static_cast<int>(N)};
}

// The table of each type (types 13, 14 and 17 share a table; type 5 continues type 4).
constexpr TTable kTables[kTypeCount] = {
    Table(kEntries0),  Table(kEntries1),  Table(kEntries2),  Table(kEntries3), Table(kEntries4),
    Table(kEntries5),  Table(kEntries6),  Table(kEntries7),  Table(kEntries8), Table(kEntries9),
    Table(kEntries10), Table(kEntries11), Table(kEntries12), Table(kEntries1), Table(kEntries2),
    Table(kEntries15), Table(kEntries16), Table(kEntries16),
};

int ClampType(int type) {
  return type < 0 ? 0 : type > kTypeLast ? kTypeLast : type;
}

}  // namespace

// Each type from 0 to 17 appears once; one left out could not be offered by a selector that
// follows this order.
const int TypeOrder[kTypeCount] = {1, 2, 4, 5, 15, 0, 13, 14, 16, 17, 3, 6, 7, 8, 9, 10, 11, 12};

const TMeterType& MeterType(int type) {
  return kTypes[ClampType(type)];
}

const TCatalogueEntry* CatalogueEntry(int type, int index) {
  type = ClampType(type);
  if (index < 0 || index >= kTypes[type].Entries) return nullptr;
  // Type 5 spans two tables. If the first holds 113 entries, index 112 is its last and index 120
  // becomes 7 in the second.
  if (type == kTypeIce4Q) {
    const TTable& first = kTables[4];
    if (index < first.Size) return &first.Entries[index];
    index -= first.Size;
  }
  const TTable& table = kTables[type];
  return index < table.Size ? &table.Entries[index] : nullptr;
}

uint32_t OptionName(int option) {
  return option >= 0 && option < kOptionCount ? kTextMeterOption0 + static_cast<uint32_t>(option) : 0;
}

int ValidOption(int type, int option) {
  const TMeterType& t = MeterType(type);
  // A type without options returns the number unchanged, even out of range. Otherwise type 12 with
  // option 3 gives its default, 10.
  if (t.Options == 0) return option;
  // The range test comes first because shifting by a negative count or by 32 and more is
  // undefined.
  if (option >= 0 && option < 32 && (t.Options & (1u << option)) != 0) return option;
  return t.DefaultOption;
}

bool IsEntryAvailable(int type, int option, int index) {
  const TCatalogueEntry* e = CatalogueEntry(type, index);
  if (e == nullptr) return false;
  const uint32_t options = e->Mask & 0xFFFF;
  if (e->Mask == 0) return true;
  if (options != 0 && (option < 0 || option > 31 || (options & (1u << option)) == 0)) return false;
  // A mask holding only the stamp or three-phase bits names no option: the entry exists for all of them.
  if (ClampType(type) == kTypeLinkyStandardMono && (e->Mask & kMaskThreePhase) != 0) return false;
  return true;
}

bool IsStandardMode(int type) {
  return type == kTypeLinkyStandardMono || type == kTypeLinkyStandardTri;
}

}  // namespace meters
