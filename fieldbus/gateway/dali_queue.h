// The command queue of a DALI master slot module and the bytes it exchanges with the module, without nodes
// (the unit-test and fuzz target of the DALI module).
//
// The controller keeps every DALI forward frame it wants on the line as a queue entry (address byte, data
// byte). A request to the module carries up to ten of them as items: STX, the item id (0x20..0x7F, one
// cycle), the address byte and the data byte as two upper-case hexadecimal digits each. The module answers
// each item with STX, the item id, the transaction status byte and the answer byte (hexadecimal pairs). A
// setting goes out as a DATA TRANSFER REGISTER entry (address 0xA3) followed by the store command: both
// travel in the same request, are resent together and leave the queue together. An item left unanswered
// goes out again 30 s later, at most three times in all.
//
// Example: an empty queue with a QUERY STATUS for short address 5 (address byte 0x0B, data 0x90) appends
// 02 20 '0' 'B' '9' '0' to the request; the answer 02 20 'F' 'F' '0' '2' hands status 0xFF and answer 0x02
// to the entry, which then leaves the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dali {

constexpr uint8_t kStx = 0x02;
// The address byte of DATA TRANSFER REGISTER.
constexpr uint8_t kDtrAddress = 0xA3;
constexpr uint8_t kFirstItemId = 0x20;
constexpr uint8_t kLastItemId = 0x7F;
constexpr size_t kItemSize = 6;
// Items are appended while this much room is left.
constexpr size_t kItemRoom = 16;
// A request is at most this long, and carries no item with less room than kItemRoom.
constexpr uint16_t kRequestMax = 64;
constexpr size_t kRequestHeader = 4;
// The refill adds nothing once the queue holds this many entries.
constexpr size_t kQueueFull = 20;
constexpr int32_t kResendSeconds = 30;
constexpr uint8_t kMaxSends = 3;
// A search result payload: one bit per short address.
constexpr size_t kSearchResultSize = 8;
constexpr int kShortAddresses = 64;
constexpr uint8_t kNoAddress = 255;
// Transaction status of an item sent and answered normally.
constexpr uint8_t kStatusAnswered = 0xFF;

// Address bytes: short address a (0AAAAAAS), group g (100GGGGS); S set for a command frame, clear for
// direct arc power.
constexpr uint8_t ShortArcAddress(uint8_t a) {
  return static_cast<uint8_t>(a << 1);
}
constexpr uint8_t ShortCommandAddress(uint8_t a) {
  return static_cast<uint8_t>((a << 1) | 1);
}
constexpr uint8_t GroupArcAddress(uint8_t g) {
  return static_cast<uint8_t>(0x80 + (g << 1));
}
constexpr uint8_t GroupCommandAddress(uint8_t g) {
  return static_cast<uint8_t>(0x81 + (g << 1));
}
// Whether an address byte names a short address (top bit clear), and which.
constexpr bool IsShortAddressByte(uint8_t address) {
  return (address & 0x80) == 0;
}
constexpr uint8_t ShortAddressOf(uint8_t address) {
  return static_cast<uint8_t>(address >> 1);
}
constexpr bool IsCommandFrame(uint8_t address) {
  return (address & 0x01) != 0;
}

struct TDaliEntry {
  uint8_t ItemId = 0;  // 0: not sent yet
  int32_t ResendDeadline = 0;
  uint8_t SendCount = 0;  // resends so far
  uint8_t Address = 0;
  uint8_t Data = 0;
  bool IsDtr() const { return Address == kDtrAddress; }
};

// An answer item as read: item id, transaction status, answer byte.
struct TDaliAnswer {
  uint8_t ItemId = 0;
  uint8_t Status = 0;
  uint8_t Answer = 0;
};

// Reads the answer items of a reply payload: bytes before an STX are skipped, an STX restarts the item,
// a character other than '0'..'9', 'A'..'F' counts as 0. Incomplete items at the end are dropped.
void ParseAnswerItems(std::span<const uint8_t> payload, const std::function<void(const TDaliAnswer&)>& take);

// The short addresses of a search result payload (bit j of byte i: address 8 i + j); false when the
// payload is not 8 bytes long.
bool ParseSearchResult(std::span<const uint8_t> payload, std::vector<uint8_t>& addresses);

class TDaliQueue {
 public:
  TDaliQueue();

  size_t Size() const { return entries_.size(); }
  const TDaliEntry& operator[](size_t i) const { return entries_[i]; }
  void Clear();
  void Add(uint8_t address, uint8_t data);
  // DATA TRANSFER REGISTER with the value, then the store command (data) for the address.
  void AddSetting(uint8_t address, uint8_t value, uint8_t command);
  // Whether an entry for the address byte has been resent (send count 1 or more).
  bool IsResending(uint8_t address) const;
  uint8_t NextItemId() const { return next_id_; }

  // Appends items to out while room (counting the request header) less the bytes appended is 16 or more:
  // stops when the next item id is still held by an entry or when no unsent entry is left; a DTR entry takes
  // the unsent entry after it along. Arms the resend deadline of the last entry appended each time. Answers
  // the bytes appended.
  size_t AppendItems(std::span<uint8_t> out, size_t room);

  // The entry with the item id answered (true when there was one): a DTR entry stays until the entry
  // after it is answered; any other entry leaves with the DTR entry before it. Before it leaves, take sees
  // the entry (DTR entries are not shown).
  bool Answer(const TDaliAnswer& answer, const std::function<void(const TDaliEntry&)>& take);

  // Once a second: every sent entry past its deadline (DTR entries excepted) counts a send; at three sends
  // it leaves with its DTR entry, else both become unsent and go out again with new item ids.
  void CheckResends();

 private:
  bool IdHeld(uint8_t id) const;
  void AppendEntry(TDaliEntry& entry, std::span<uint8_t> out);
  void Remove(size_t index);
  // The DTR entry just before the entry, or npos.
  size_t DtrBefore(size_t index) const;

  std::vector<TDaliEntry> entries_;
  uint8_t next_id_ = kFirstItemId;
};

}  // namespace dali
