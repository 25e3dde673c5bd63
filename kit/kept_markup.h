// Markup that a writer forms the same way from the same inputs, kept beside those inputs: a page writes it
// again with one copy while its inputs are the ones it was formed from, and forms it afresh (keeping the new
// form) when any of them differs. Nothing is kept on trust: the key is the inputs themselves, so a changed
// value, text, language or address always gives a new form.
//
// Contract: the key names everything the markup shows (texts as they are, numbers, flags), and the writer
// `form` only appends to the page (no other state of the page or the program changes while it runs), so the
// kept bytes are what it would append again. A few slots hold the last forms by the hash of their key; keys
// that find all their places taken take turns (each form is still written right, only formed again).
//
// Example:
//   static TKeptMarkups kept;
//   TKeptKey& key = kept.NewKey();
//   AppendKeyPart(key, caption);
//   AppendKeyPart(key, url);
//   kept.Write(page, [&] { page.WriteLink(url, caption, 1, false, 0, picture, ""); });
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kit/page_buffer.h"

// The key of a kept markup or form, its parts appended one after the other with AppendKeyPart. A buffer
// of the kernel's rather than a text: a page appends dozens of parts on every request, and each part then
// goes in with one inline copy.
using TKeptKey = TBuffer;

// A part of a key: a number's bytes; a text's length and bytes, so that parts never run into each other.
// A part that finds no room throws, as a text's append would: a key cut short could match another's.
inline void AppendKeyPart(TKeptKey& key, int64_t number) {
  if (!key.Append(&number, sizeof number)) throw std::bad_alloc();
}
inline void AppendKeyPart(TKeptKey& key, std::string_view part) {
  AppendKeyPart(key, static_cast<int64_t>(part.size()));
  if (!part.empty() && !key.AppendStr(part)) throw std::bad_alloc();
}

class TKeptMarkups {
 public:
  // The key of the next Write, emptied: the caller appends every input the markup shows.
  TKeptKey& NewKey() {
    key_.Reset();
    return key_;
  }
  // Writes the markup kept for the key; when none is, runs `form` (which writes it into the page, or into
  // another buffer of the page such as its head) and keeps what it appended.
  template <typename TForm>
  void Write(TBuffer& page, TForm&& form) {
    TSlot& slot = SlotOf(key_.View());
    if (slot.Made && slot.Key == key_.View()) {
      page.AppendStr(slot.Markup);
      return;
    }
    const uint32_t start = page.Size();
    form();
    Keep(slot, page, start);
  }

 private:
  struct TSlot {
    bool Made = false;
    std::string Key;
    std::string Markup;
  };
  TSlot& SlotOf(std::string_view key);
  TSlot& HashedSlotOf(std::string_view key);
  void Keep(TSlot& slot, const TBuffer& page, uint32_t start);

  static constexpr size_t kProbes = 4;
  std::array<TSlot, 64> slots_;
  // The slots the last few lookups found: a page asked again names the same keys in the same order, and a
  // compare with them costs less than hashing a key.
  std::array<TSlot*, 4> recent_{};
  size_t next_recent_ = 0;
  TKeptKey key_;
};
