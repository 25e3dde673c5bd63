// TNodChildIndex: the children of one node by name, without regard to case, kept by a node with many
// children so that a look-up by name does not walk them all. Most children keep their own name (named
// nodes): they are hashed by it, and the node hears of every change of it before and after. Children whose
// name is worked out on each call (properties) are kept in a plain list and always offered as candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TNod;

// From this many children on, a node keeps the index of its children by name.
constexpr int kNodIndexedChildren = 32;

// Hash of a name under the case rule of node names (ASCII letters fold to upper case).
uint32_t NodNameHash(std::string_view name);

class TNodChildIndex {
 public:
  void Add(TNod& child);
  // False when the child was not in the index.
  bool Remove(TNod& child);

  // Calls visit(child) for every child that keeps a name equal to the name under the case rule, then for
  // every child whose name is worked out; stops early when visit answers false.
  template <class F>
  void ForCandidates(std::string_view name, F&& visit) const;

 private:
  struct TSlot {
    TNod* Node = nullptr;
    uint32_t Hash = 0;
  };
  void Grow();
  void Place(TNod* node, uint32_t hash);

  std::vector<TSlot> slots_;  // open addressing, linear probing; a power of two, at most half full
  size_t used_ = 0;
  std::vector<TNod*> worked_out_;
};

// Implementation of the template (needs the node's name views).
bool NodKeptNameEquals(const TNod& node, std::string_view name);

template <class F>
void TNodChildIndex::ForCandidates(std::string_view name, F&& visit) const {
  if (!slots_.empty()) {
    const uint32_t hash = NodNameHash(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].Node != nullptr; i = (i + 1) & mask) {
      if (slots_[i].Hash == hash && NodKeptNameEquals(*slots_[i].Node, name) && !visit(slots_[i].Node))
        return;
    }
  }
  for (TNod* child : worked_out_) {
    if (!visit(child)) return;
  }
}
