/*
 * Holds outgoing DALI frames from Add until they are answered or given up, and decodes the
 * module's two kinds of reply. An item id of 0 marks an entry as waiting: AppendItems gives it an
 * id and writes it out, Answer finds it again by that id, and CheckResends sets the id back to 0
 * so that AppendItems picks it up once more. A DTR entry is tied to its store command only by
 * standing just before it in the vector, so entries must keep their order and nothing may be
 * inserted between the two.
 */
#include "fieldbus/gateway/dali_queue.h"

#include "kernel/conversions.h"
#include "kernel/timers.h"

namespace dali {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// The queue's storage grows by this many bytes' worth of entries at a time.
constexpr size_t kGrowthBytes = 256;
// With the usual 4-byte alignment an entry takes 12 bytes, which gives steps of 21 entries. The
// floor of 1 makes sure that Add always gains room.
constexpr size_t kGrowthEntries = kGrowthBytes / sizeof(TDaliEntry) > 0 ? kGrowthBytes / sizeof(TDaliEntry)
                                                                        : 1;

constexpr char kHexDigits[] = "0123456789ABCDEF";

uint8_t HexNibble(uint8_t c) {
  const int v = DecodeHexDigit(static_cast<char>(c), kHexUpperCase);
  return v < 0 ? 0 : static_cast<uint8_t>(v);
}

// 'F' and '0' give 15 * 16 + 0 = 240. The largest pair gives 255, so the cast loses nothing.
uint8_t HexPair(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(HexNibble(high) * 16 + HexNibble(low));
}

}  // namespace

void ParseAnswerItems(std::span<const uint8_t> payload, const std::function<void(const TDaliAnswer&)>& take) {
  // Holds an item without its STX: the raw id byte and four hexadecimal characters.
  uint8_t item[kItemSize - 1];
  size_t have = 0;
  bool open = false;
  for (uint8_t b : payload) {
    // Tested before open, so an STX in the middle of an item drops what was collected and starts
    // afresh.
    if (b == kStx) {
      open = true;
      have = 0;
      continue;
    }
    if (!open) continue;
    item[have++] = b;
    if (have < sizeof(item)) continue;
    take(TDaliAnswer{item[0], HexPair(item[1], item[2]), HexPair(item[3], item[4])});
    open = false;
    have = 0;
  }
}

// A byte 2 of 0x09 has bits 0 and 3 set and yields addresses 16 and 19. The list comes out in
// ascending order, and it is emptied even when the result is false.
bool ParseSearchResult(std::span<const uint8_t> payload, std::vector<uint8_t>& addresses) {
  addresses.clear();
  if (payload.size() != kSearchResultSize) return false;
  for (size_t i = 0; i < kSearchResultSize; ++i)
    for (int j = 0; j < 8; ++j)
      if ((payload[i] >> j) & 1) addresses.push_back(static_cast<uint8_t>(8 * i + static_cast<size_t>(j)));
  return true;
}

TDaliQueue::TDaliQueue() {
  entries_.reserve(kGrowthEntries);
}

void TDaliQueue::Clear() {
  entries_.clear();
}

void TDaliQueue::Add(uint8_t address, uint8_t data) {
  // Asks for a fixed step instead of leaving growth to push_back. The number of entries is not
  // limited here, so kQueueFull is up to the caller.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kGrowthEntries);
  TDaliEntry entry;
  entry.Address = address;
  entry.Data = data;
  entries_.push_back(entry);
}

void TDaliQueue::AddSetting(uint8_t address, uint8_t value, uint8_t command) {
  Add(kDtrAddress, value);
  Add(address, command);
}

bool TDaliQueue::IsResending(uint8_t address) const {
  // SendCount outlives the reset of the item id, so an entry waiting for its next sending counts
  // too.
  for (const TDaliEntry& e : entries_)
    if (e.Address == address && e.SendCount >= 1) return true;
  return false;
}

// Ids repeat after 96 items (0x20 to 0x7F). An id still held must not be given out again, or an
// answer could match the wrong entry.
bool TDaliQueue::IdHeld(uint8_t id) const {
  for (const TDaliEntry& e : entries_)
    if (e.ItemId == id) return true;
  return false;
}

void TDaliQueue::AppendEntry(TDaliEntry& entry, std::span<uint8_t> out) {
  entry.ItemId = next_id_;
  next_id_ = next_id_ >= kLastItemId ? kFirstItemId : static_cast<uint8_t>(next_id_ + 1);
  out[0] = kStx;
  out[1] = entry.ItemId;
  out[2] = static_cast<uint8_t>(kHexDigits[entry.Address >> 4]);
  out[3] = static_cast<uint8_t>(kHexDigits[entry.Address & 0x0F]);
  out[4] = static_cast<uint8_t>(kHexDigits[entry.Data >> 4]);
  out[5] = static_cast<uint8_t>(kHexDigits[entry.Data & 0x0F]);
}

size_t TDaliQueue::AppendItems(std::span<uint8_t> out, size_t room) {
  size_t appended = 0;
  // With a room of 64, an item may still start after 48 bytes and, if it is a pair, ends at 60.
  // The test on out reserves 12 bytes because a pair is written without another check.
  while (room >= appended + kItemRoom && out.size() >= appended + 2 * kItemSize) {
    if (IdHeld(next_id_)) break;
    size_t i = 0;
    while (i < entries_.size() && entries_[i].ItemId != 0) ++i;
    if (i == entries_.size()) break;
    size_t last = i;
    const bool pair = entries_[i].IsDtr() && i + 1 < entries_.size() && entries_[i + 1].ItemId == 0;
    if (pair) {
      // The store command takes the id after the DTR's: both must be free, or the pair waits.
      const uint8_t second = next_id_ >= kLastItemId ? kFirstItemId : static_cast<uint8_t>(next_id_ + 1);
      if (IdHeld(second)) break;
    }
    AppendEntry(entries_[i], out.subspan(appended, kItemSize));
    appended += kItemSize;
    if (pair) {
      last = i + 1;
      AppendEntry(entries_[last], out.subspan(appended, kItemSize));
      appended += kItemSize;
    }
    // For a pair this is the store command. Its deadline serves both, since CheckResends passes
    // over DTR entries.
    SecTimerArm(entries_[last].ResendDeadline, kResendSeconds);
  }
  return appended;
}

size_t TDaliQueue::DtrBefore(size_t index) const {
  return index > 0 && entries_[index - 1].IsDtr() ? index - 1 : kNone;
}

void TDaliQueue::Remove(size_t index) {
  const size_t dtr = DtrBefore(index);
  // The higher index goes first, so the DTR's index is still valid for the second erase.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  if (dtr != kNone) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(dtr));
}

bool TDaliQueue::Answer(const TDaliAnswer& answer, const std::function<void(const TDaliEntry&)>& take) {
  // Unsent entries carry id 0, so such an answer would otherwise match one of them.
  if (answer.ItemId == 0) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].ItemId != answer.ItemId) continue;
    // The entry stays so that it can go out again with its store command, whose own answer removes
    // both.
    if (entries_[i].IsDtr()) return true;
    // The copy is needed because Remove destroys the entry. The callback runs after the removal
    // and the loop ends there, so it may add entries to the queue.
    const TDaliEntry entry = entries_[i];
    Remove(i);
    if (take) take(entry);
    return true;
  }
  return false;
}

void TDaliQueue::CheckResends() {
  for (size_t i = 0; i < entries_.size();) {
    TDaliEntry& e = entries_[i];
    if (e.ItemId == 0 || e.IsDtr() || !SecTimerExpired(e.ResendDeadline)) {
      ++i;
      continue;
    }
    // Counts expired deadlines. An entry never answered goes out at first, again after the first
    // and second expiry, and is dropped at the third.
    ++e.SendCount;
    if (e.SendCount >= kMaxSends) {
      const bool had_dtr = DtrBefore(i) != kNone;
      Remove(i);
      // Remove took out two entries, so the next one to look at now stands one place lower.
      if (had_dtr) --i;
      continue;
    }
    // A late answer to the old id no longer finds this entry. The DTR before it is reset as well,
    // since AppendItems sends the two together only when both are unsent.
    e.ItemId = 0;
    if (const size_t dtr = DtrBefore(i); dtr != kNone) entries_[dtr].ItemId = 0;
    ++i;
  }
}

}  // namespace dali
