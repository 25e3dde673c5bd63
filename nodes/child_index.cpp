/*
 * Finds children by name through a linear-probing hash table, with a plain list for children that
 * keep no name. An entry is located again from the child's current name, so a rename needs Remove
 * before the change and Add after it. The probe loops stop at an empty slot, which the half-full
 * limit guarantees.
 */
#include "nodes/child_index.h"

#include "kernel/fields.h"
#include "nodes/node.h"

uint32_t NodNameHash(std::string_view name) {
  uint32_t hash = 2166136261u;  // FNV-1a over the upper-cased bytes
  for (char c : name) {
    // Without the cast, a byte from 0x80 up could be sign-extended and disturb the upper hash
    // bits.
    hash ^= static_cast<uint8_t>(UpCaseChar(c));
    hash *= 16777619u;
  }
  return hash;
}

bool NodKeptNameEquals(const TNod& node, std::string_view name) {
  std::string_view kept;
  return node.KeptName(kept) && SameText(kept, name);
}

void TNodChildIndex::Add(TNod& child) {
  std::string_view name;
  if (!child.KeptName(name)) {
    worked_out_.push_back(&child);
    return;
  }
  // Growing comes before placing: 64 slots take 32 entries, and the 33rd doubles them to 128.
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  Place(&child, NodNameHash(name));
  ++used_;
}

bool TNodChildIndex::Remove(TNod& child) {
  std::string_view name;
  if (!child.KeptName(name)) {
    for (size_t i = 0; i < worked_out_.size(); ++i) {
      if (worked_out_[i] != &child) continue;
      worked_out_.erase(worked_out_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    return false;
  }
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  size_t hole = NodNameHash(name) & mask;
  while (slots_[hole].Node != &child) {
    if (slots_[hole].Node == nullptr) return false;
    hole = (hole + 1) & mask;
  }
  // Backward-shift deletion: every later entry of the run that may sit in the hole moves into it.
  for (size_t next = (hole + 1) & mask; slots_[next].Node != nullptr; next = (next + 1) & mask) {
    // With 64 slots, hole 62 and next 1, an entry whose home is 63 stays, as its probe starts past
    // the hole; one whose home is 62 moves.
    const size_t home = slots_[next].Hash & mask;
    // The entry can move when its home is not inside the cyclic range (hole, next].
    const bool home_after_hole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (home_after_hole) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = TSlot{};
  --used_;
  return true;
}

void TNodChildIndex::Grow() {
  std::vector<TSlot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  for (const TSlot& slot : old) {
    if (slot.Node != nullptr) Place(slot.Node, slot.Hash);
  }
}

void TNodChildIndex::Place(TNod* node, uint32_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].Node != nullptr) i = (i + 1) & mask;
  slots_[i] = TSlot{node, hash};
}
