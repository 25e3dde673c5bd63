// TNodText: a short text kept inside the node that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A text of at most N characters (N up to 255) kept inside the node that owns it: setting it never
// allocates, so that a configuration's load, which sets one per text variable, makes none for them.
//   TNodText<63> title;
//   title.Assign("Boiler room");  // cut to 63 characters
//   std::string_view shown = title.View();
template <size_t N>
class TNodText {
 public:
  static_assert(N > 0 && N <= 255, "a kept text is a short string");
  std::string_view View() const { return std::string_view(chars_, len_); }
  bool Empty() const { return len_ == 0; }
  // Takes the text, cut to N characters (it may be a part of this text itself).
  void Assign(std::string_view text) {
    len_ = static_cast<uint8_t>(text.size() < N ? text.size() : N);
    if (len_ > 0) std::memmove(chars_, text.data(), len_);
  }

 private:
  uint8_t len_ = 0;
  char chars_[N];  // only the first len_ are ever read
};
