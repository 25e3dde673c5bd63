/*
 * Picks one field of the local date that the tree's root node holds.
 */
#include "functions/blocks/block_clock.h"

#include "nodes/root.h"

uint8_t LocalClockField(const TNod& node, uint8_t field) {
  const TNod* root = node.Root();
  // The class test must come before the static_cast below, since the topmost node need not be a
  // TNodRoot.
  if (root == nullptr || !root->IsOfClass(ClassTNodRoot)) return 0;
  const TNodLocalDate& date = static_cast<const TNodRoot*>(root)->LocalDate();
  switch (field) {
    case kFieldSecond:
      return date.Second;
    case kFieldMinute:
      return date.Minute;
    case kFieldHour:
      return date.Hour;
    // Every other field value is answered with the day.
    default:
      return date.Day;
  }
}
