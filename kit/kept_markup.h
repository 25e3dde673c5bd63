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
//   std::string& key = kept.NewKey();
//   AppendKeyPart(key, caption);
//   AppendKeyPart(key, url);
//   kept.Write(page, [&] { page.WriteLink(url, caption, 1, false, 0, picture, ""); });
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "kit/page_buffer.h"

// A part of a key: a number's bytes; a text's length and bytes, so that parts never run into each other.
// Inline: a page appends dozens of parts on every request, and the number's eight bytes then go in one move.
inline void AppendKeyPart(std::string& key, int64_t number) {
  char bytes[sizeof number];
  std::memcpy(bytes, &number, sizeof number);
  key.append(bytes, sizeof bytes);
}
inline void AppendKeyPart(std::string& key, std::string_view part) {
  AppendKeyPart(key, static_cast<int64_t>(part.size()));
  key.append(part);
}

class TKeptMarkups {
 public:
  // The key of the next Write, emptied: the caller appends every input the markup shows.
  std::string& NewKey() {
    key_.clear();
    return key_;
  }
  // Writes the markup kept for the key; when none is, runs `form` (which writes it into the page) and keeps
  // what it appended.
  template <typename TForm>
  void Write(THTMLBuffer& page, TForm&& form) {
    TSlot& slot = SlotOf(key_);
    if (slot.Made && slot.Key == key_) {
      page.Write(slot.Markup);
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
  void Keep(TSlot& slot, const THTMLBuffer& page, uint32_t start);

  static constexpr size_t kProbes = 4;
  std::array<TSlot, 64> slots_;
  // The slots the last few lookups found: a page asked again names the same keys in the same order, and a
  // compare with them costs less than hashing a key.
  std::array<TSlot*, 4> recent_{};
  size_t next_recent_ = 0;
  std::string key_;
};
