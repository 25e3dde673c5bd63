#include "kit/kept_markup.h"

TKeptMarkups::TSlot& TKeptMarkups::SlotOf(std::string_view key) {
  for (TSlot* slot : recent_)
    if (slot != nullptr && slot->Made && slot->Key == key) return *slot;
  TSlot& slot = HashedSlotOf(key);
  recent_[next_recent_] = &slot;
  next_recent_ = (next_recent_ + 1) % recent_.size();
  return slot;
}

TKeptMarkups::TSlot& TKeptMarkups::HashedSlotOf(std::string_view key) {
  // A key may take the place its hash names or the few after it: the one that holds it, else a free one,
  // else the last (so that keys of near hashes all stay while they are few).
  const size_t at = std::hash<std::string_view>{}(key);
  TSlot* free = nullptr;
  for (size_t probe = 0; probe < kProbes; ++probe) {
    TSlot& slot = slots_[(at + probe) % slots_.size()];
    if (!slot.Made) {
      if (free == nullptr) free = &slot;
    } else if (slot.Key == key) {
      return slot;
    }
  }
  return free != nullptr ? *free : slots_[(at + kProbes - 1) % slots_.size()];
}

void TKeptMarkups::Keep(TSlot& slot, const TBuffer& page, uint32_t start) {
  slot.Made = false;
  if (page.Size() < start) return;  // the page was emptied: nothing to keep
  slot.Key.assign(key_.View());
  slot.Markup.assign(page.View().substr(start));
  slot.Made = true;
}
