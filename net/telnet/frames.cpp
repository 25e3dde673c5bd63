/*
 * Separates a peer's TELNET commands from its typed bytes. Filter steps a state machine over each
 * read, compacts the data in place and passes each completed option request to Negotiate, which
 * updates echo_ and sga_ and appends any answer to the caller's string. Offer has to come before
 * the first Filter call, so that the peer's DO counts as an answer.
 */
#include "net/telnet/frames.h"

namespace {

constexpr uint8_t kDel = 127;
constexpr uint8_t kBs = 8;

}  // namespace

std::string_view TTelnetFilter::Offer() {
  static constexpr char kOffer[] = {static_cast<char>(kIac), static_cast<char>(kWill), kOptionEcho,
                                    static_cast<char>(kIac), static_cast<char>(kWill), kOptionSga};
  // With the option in kWantYes, Negotiate takes a later DO as agreement and sends no second WILL.
  echo_ = TOption::kWantYes;
  sga_ = TOption::kWantYes;
  return {kOffer, sizeof kOffer};
}

void TTelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  auto reply = [&](uint8_t answer) {
    replies.push_back(static_cast<char>(kIac));
    replies.push_back(static_cast<char>(answer));
    replies.push_back(static_cast<char>(option));
  };
  TOption* own = option == kOptionEcho ? &echo_ : option == kOptionSga ? &sga_ : nullptr;
  switch (verb) {
    case kDo:
      // The peer asks the server to perform the option: agreed for the two it offers, refused for others.
      if (own == nullptr) {
        reply(kWont);
      } else {
        if (*own == TOption::kNo) reply(kWill);
        *own = TOption::kYes;
        if (option == kOptionEcho) echo_refused_ = false;
      }
      break;
    case kDont:
      if (own != nullptr) {
        // A DONT that declines a pending offer (kWantYes) needs no answer; only an option in force
        // is given up with WONT.
        if (*own == TOption::kYes) reply(kWont);
        *own = TOption::kNo;
        if (option == kOptionEcho) echo_refused_ = true;
      }
      break;
    case kWill:
      // The peer offers to perform an option: the server wants none.
      reply(kDont);
      break;
    default:  // WONT: the peer's options are off already
      break;
  }
}

size_t TTelnetFilter::Filter(uint8_t* bytes, size_t n, std::string& replies) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    switch (state_) {
      case TState::kData:
        if (b == kIac) {
          state_ = TState::kIac;
          continue;
        }
        // The bytes 13 10 65 leave 13 65; a 10 without a 13 before it stays.
        if (after_cr_ && (b == 10 || b == 0)) {
          after_cr_ = false;
          continue;
        }
        after_cr_ = b == 13;
        // out never passes i, so the write cannot overwrite an unread byte.
        bytes[out++] = b == kDel ? kBs : b;
        continue;
      case TState::kIac:
        if (b == kIac) {
          state_ = TState::kData;
          after_cr_ = false;
          bytes[out++] = b;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = TState::kOption;
        } else if (b == kSb) {
          state_ = TState::kSub;
        } else {
          state_ = TState::kData;  // a single command (NOP, AYT, BRK ...)
        }
        continue;
      case TState::kOption:
        Negotiate(verb_, b, replies);
        state_ = TState::kData;
        continue;
      case TState::kSub:
        if (b == kIac) state_ = TState::kSubIac;
        continue;
      case TState::kSubIac:
        // Only IAC SE ends a subnegotiation; after a doubled IAC the skipping goes on.
        state_ = b == kSe ? TState::kData : TState::kSub;
        continue;
    }
  }
  return out;
}
