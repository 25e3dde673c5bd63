// The filters of the resource status grid. The choice lives in two layers of session variables: the menu
// of the status page (its menu frame) writes the "N" layer through page 67 of the registry, and
// ApplyStatusSelection copies it into the applied layer that the grid reads. Seven two-way state filters
// (status, witness, fault, auto/manual, alarm managed, alarm state, acknowledgement) each own a pair of bits
// of the 16-bit state-filter word: value 1 sets the first bit of the pair, value 2 the second.
#pragma once

#include <cstdint>
#include <string_view>

class THTMLBuffer;
class TNodFolderRessource;

// One state filter: its applied and "N" session names, its bits, its title and value texts, and the id of
// the status-list actor property that holds it.
struct TStatusFilter {
  const char* Name;
  const char* MenuName;
  int FirstBit;
  int SecondBit;
  uint32_t TitleText;
  uint32_t Value1Text;
  uint32_t Value2Text;
  int32_t ActorProperty;
};

constexpr int kStatusFilterCount = 7;
// Indexes of the filters in StatusFilters().
enum : int {
  kFilterEtat = 0,
  kFilterWitness = 1,
  kFilterFault = 2,
  kFilterAManu = 3,
  kFilterAlarm = 4,
  kFilterActive = 5,
  kFilterAck = 6,
};
const TStatusFilter* StatusFilters();

// The titles of the filter sections, on the status menu and on the status-list actor's page.
enum : uint32_t {
  kTextAttributesFilter = 278304,  // "Attributes filter"
  kTextStatusFilter = 278410,      // "Status filter"
  kTextAlarmsFilter = 278504,      // "Alarms filter"
};

// The masks applied after the pairs: an unmanaged-alarm filter (2) clears the alarm-state and
// acknowledgement bits; an alarm-state or acknowledgement filter (non-zero) clears the unmanaged bit.
uint16_t ApplyFilterMasks(uint16_t word, int alarm, int active, int ack);
// Sets the pair of bits of one filter from its value (0, 1 or 2; any other value counts as 0).
uint16_t SetFilterBits(uint16_t word, const TStatusFilter& filter, int value);

// When the query has the parameter: its value (1 or 2, any other value 0) replaces the pair of bits in
// the word and, with store, is kept in the session variable of that name. Answers the value read (0 when
// the parameter is absent).
int UpdateFilterBits(THTMLBuffer& page, std::string_view name, const TStatusFilter& filter, uint16_t& word,
                     bool store);

// Copies the "N" layer into the applied layer.
void ApplyStatusSelection(THTMLBuffer& page);
// Page 67 of the registry: stores the clicked menu choice in the "N" layer.
void ApplyStatusFilterQuery(THTMLBuffer& page, TNodFolderRessource& registry);
// Deletes both layers (the "Cancel filters" of the menu).
void ClearStatusSelection(THTMLBuffer& page);
// The menu of the status page: a sliding panel of trees.
void WriteStatusMenu(THTMLBuffer& page, TNodFolderRessource& registry);
