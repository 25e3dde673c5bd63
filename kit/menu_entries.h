// Entries of the web frameset's top menu, registered by the nodes they open. A node registers itself when
// it starts (the menu folder exists by then) and removes its entry when it goes; the menu folder installs
// the hooks while it exists, so that nodes of every subsystem register without knowing the menu classes.
#pragma once

#include <cstdint>

#include "kernel/hook.h"

class TNod;
class THTMLBuffer;

// Menu groups (the high byte of an entry's code).
enum : int32_t {
  kMenuGroupView = 1,
  kMenuGroupParametering = 2,
  kMenuGroupConfiguration = 3,
  kMenuGroupConfiguration2 = 4,
  kMenuGroupSystem = 5,
};

// What a node asks for: the group (1..5) in the high byte of the code, the user kind that sees the entry,
// its order class (0, 1, 2: entries are written in that order), the node whose Boolean value must be on
// for the entry to show (none: always), whether only expert users see it, the page code of the target's
// page, the target and the caption's text id.
struct TMenuEntryRequest {
  int32_t Code = 0;
  uint8_t Level = 0;
  uint8_t Order = 0;
  TNod* EnableNode = nullptr;
  bool ExpertOnly = false;
  int32_t Key = 0;
  TNod* Target = nullptr;
  int32_t Caption = 0;
};

struct TMenuEntryHooks {
  // The entry's code (group x 256 + slot), 0 when nothing was added.
  THook<int32_t(const TMenuEntryRequest& request)> Add;
  // Frees the entry of the code; false when there was none.
  THook<bool(int32_t code)> Remove;
  // Frees every entry that opens the target.
  THook<void(TNod* target)> RemoveAllOf;
  // Writes the select of the entry the menu opens when it first loads.
  THook<void(THTMLBuffer& page)> WriteHomeSelect;
};
extern TMenuEntryHooks MenuEntryHooks;

// Registers an entry (0 without a menu folder, for a bad group or a full group).
int32_t AddNodeToGUIMenu(const TMenuEntryRequest& request);
// Frees the entry of the code; false when there was none.
bool RemoveMenuEntry(int32_t code);
// Frees every entry that opens the node (a registering node calls it when it stops).
void RemoveMenuEntriesOf(TNod* target);
// The select of the menu's start page: "Welcome page" or one of the registered entries; posting it sets
// the menu folder's value. Nothing without a menu folder.
void WriteHomeMenuSelect(THTMLBuffer& page);
// The entry a registering node asks for: group, user kind, order class, page code of its page, caption.
TMenuEntryRequest MenuEntryOf(TNod* target, int32_t group, uint8_t level, uint8_t order, int32_t key,
                              int32_t caption);
