// The electricity meter catalogue: the 18 meter types a meter site can be set to, the tariff options of each
// type and, per type, the ordered table of the values the meter delivers. The index of an entry is the
// address of the variable a site makes for it; the entry tells the tele-information decoder where the value
// stands in a group and how to read it.
#pragma once

#include <cstdint>
#include <string>

namespace meters {

// Families: which site class may take a type.
enum : uint8_t { kFamilyTic = 0, kFamilyBus = 1, kFamilyPmePmi = 2 };
// Value kinds of an entry.
enum : uint8_t { kKindText = 0, kKindDate = 1, kKindReal = 2, kKindInteger = 3, kKindIntegerUnit = 4 };
// Bits of an entry's mask beside the tariff options.
constexpr uint32_t kMaskStamped = 1u << 16;
constexpr uint32_t kMaskThreePhase = 1u << 17;
constexpr int kTypeCount = 18;
constexpr int kTypeLast = 17;
constexpr int kTypePmePmi = 12;
constexpr int kTypeIce4Q = 5;
constexpr int kTypeLinkyStandardMono = 16;
constexpr int kTypeLinkyStandardTri = 17;
constexpr int kOptionSoutirage = 10;
constexpr int kOptionInjection = 11;
constexpr int kOptionCount = 16;
// The first entry index of the injection half of the ICE-4Q table.
constexpr int kIce4QInjectionFirst = 113;

struct TCatalogueEntry {
  uint8_t Offset;
  uint8_t Count;
  uint8_t Kind;
  const char* Unit;
  uint32_t Mask;
  const char* Label;
  const char* Description;
};

struct TMeterType {
  uint32_t Name;  // text id
  uint8_t Family;
  uint32_t Options;  // set of option bits; 0: no tariff option
  uint8_t DefaultOption;
  int Entries;
};

// The type 0..17 (a value out of range is clamped).
const TMeterType& MeterType(int type);
// The entry of a type; nullptr for an index out of the type's table.
const TCatalogueEntry* CatalogueEntry(int type, int index);
// Text id of the name of a tariff option 0..15 (0 for another number).
uint32_t OptionName(int option);
// The type's default option when the option is not in the type's option set.
int ValidOption(int type, int option);
// Whether the entry exists for a site of the type set to the option.
bool IsEntryAvailable(int type, int option, int index);
// Types 16 and 17 send their frames in standard mode.
bool IsStandardMode(int type);
// The order of a type selector.
extern const int TypeOrder[kTypeCount];

}  // namespace meters
