/*
 * Passes menu requests on to the hooks installed in MenuEntryHooks, after dropping a zero code or
 * a null target on removal.
 */
#include "kit/menu_entries.h"

TMenuEntryHooks MenuEntryHooks;

int32_t AddNodeToGUIMenu(const TMenuEntryRequest& request) {
  return MenuEntryHooks.Add(request);
}

bool RemoveMenuEntry(int32_t code) {
  return code != 0 && MenuEntryHooks.Remove(code);
}

void RemoveMenuEntriesOf(TNod* target) {
  if (target != nullptr) MenuEntryHooks.RemoveAllOf(target);
}

void WriteHomeMenuSelect(THTMLBuffer& page) {
  MenuEntryHooks.WriteHomeSelect(page);
}

TMenuEntryRequest MenuEntryOf(TNod* target, int32_t group, uint8_t level, uint8_t order, int32_t key,
                              int32_t caption) {
  TMenuEntryRequest r;
  // The low byte stays 0: group 3 gives 768. EnableNode and ExpertOnly keep their defaults.
  r.Code = group << 8;
  r.Level = level;
  r.Order = order;
  r.Key = key;
  r.Target = target;
  r.Caption = caption;
  return r;
}
