// The DALI module's command queue and its bytes: items with their ids, the room rule, DTR pairs, the held
// id, resends and drops, answer items (skipped bytes, restarts, bad digits) and search results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/gateway/dali_queue.h"
#include "testing/resources.h"

namespace dali_queue_test {

using dali::TDaliAnswer;
using dali::TDaliQueue;

// The items appended as text: "<id hex>:<4 characters>" each, blank-separated.
std::string Items(const std::vector<uint8_t>& bytes, size_t n) {
  std::string out;
  // An item is six bytes: STX, the id and four characters. The bound drops an incomplete item at
  // the end instead of reading past it.
  for (size_t i = 0; i + dali::kItemSize <= n; i += dali::kItemSize) {
    if (!out.empty()) out += ' ';
    EXPECT_EQ(bytes[i], dali::kStx);
    static const char* hex = "0123456789ABCDEF";
    out += hex[bytes[i + 1] >> 4];
    out += hex[bytes[i + 1] & 15];
    out += ':';
    out.append(reinterpret_cast<const char*>(&bytes[i + 2]), 4);
  }
  return out;
}

// Each call is a real send: the items it returns have taken their ids. The room counts the four
// header bytes, so the buffer is four shorter, and the guard keeps a room below 4 from wrapping
// round to a huge size.
std::string Send(TDaliQueue& q, size_t room = dali::kRequestMax) {
  std::vector<uint8_t> out(room > 4 ? room - 4 : 0);
  const size_t n = q.AppendItems(out, room);
  return Items(out, n);
}

TEST(DaliQueue, ItemsCarryIdAddressAndDataAsUpperCaseHex) {
  TResourceRig rig;
  TDaliQueue q;
  q.Add(0x0B, 0x90);
  q.Add(0xA3, 0xE5);
  q.Add(0x81, 0x2A);
  EXPECT_EQ(Send(q), "20:0B90 21:A3E5 22:812A");
  EXPECT_EQ(q.NextItemId(), 0x23);
}

TEST(DaliQueue, TheRoomRuleAllowsNineSingleItemsOrTenWithAPairAtTheEnd) {
  TResourceRig rig;
  struct Case {
    size_t Room;
    size_t Items;
  };
  // One item needs room 16 and each further one 6 more, which leaves six bytes unused after a
  // single item: 21 still gives 1, 22 gives 2, and 64 gives 1 + 48 / 6 = 9. Twelve entries are
  // queued so that the room, not the queue, sets the limit.
  for (const Case& c : {Case{64, 9}, Case{16, 1}, Case{21, 1}, Case{22, 2}, Case{15, 0}}) {
    TDaliQueue q;
    for (int i = 0; i < 12; ++i) q.Add(0x01, static_cast<uint8_t>(i));
    std::vector<uint8_t> out(c.Room > 4 ? c.Room - 4 : 0);
    EXPECT_EQ(q.AppendItems(out, c.Room), c.Items * dali::kItemSize) << "room " << c.Room;
  }
  // Eight single items and the two of the pair make 10 * 6 = 60 bytes, which fill room 64 exactly:
  // the pair's second item uses the six bytes held back above.
  TDaliQueue q;
  for (int i = 0; i < 8; ++i) q.Add(0x01, static_cast<uint8_t>(i));
  q.AddSetting(0x01, 0x10, 42);
  std::vector<uint8_t> out(60);
  EXPECT_EQ(q.AppendItems(out, 64), 60u);
}

TEST(DaliQueue, ADtrEntryTravelsWithItsStoreCommandAndWaitsForIt) {
  TResourceRig rig;
  TDaliQueue q;
  q.AddSetting(0x03, 0xFE, 42);
  // Room for one item only: the pair goes out whole or not at all.
  EXPECT_EQ(Send(q, 17), "20:A3FE 21:032A");
  // The DTR's answer keeps it; the store command's answer takes both away.
  int seen = 0;
  // The id is known, so the result is true, but the callback stays silent until the store command
  // is answered, hence one call in all.
  EXPECT_TRUE(q.Answer({0x20, 0xFF, 0}, [&](const dali::TDaliEntry&) { ++seen; }));
  EXPECT_EQ(q.Size(), 2u);
  EXPECT_TRUE(q.Answer({0x21, 0xFF, 0}, [&](const dali::TDaliEntry& e) {
    ++seen;
    EXPECT_EQ(e.Data, 42);
  }));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_FALSE(q.Answer({0x55, 0xFF, 0}, nullptr));
}

TEST(DaliQueue, UnansweredItemsGoThreeTimesThirtySecondsApartWithTheirDtr) {
  TResourceRig rig;
  rig.RunSeconds(1);
  TDaliQueue q;
  q.AddSetting(0x03, 0x80, 43);
  q.Add(0x05, 0x90);
  EXPECT_EQ(Send(q), "20:A380 21:032B 22:0590");
  std::vector<std::string> sent;
  for (int second = 1; second <= 100; ++second) {
    rig.RunSeconds(1);
    // CheckResends comes before Send so that entries due at second 30 go out in that same second.
    // A resend takes new ids, and the loop runs to 100 to show that no fourth send follows.
    q.CheckResends();
    const std::string items = Send(q);
    if (!items.empty()) sent.push_back(std::to_string(second) + " " + items);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"30 23:A380 24:032B 25:0590", "60 26:A380 27:032B 28:0590"}));
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_FALSE(q.IsResending(0x03));
}

TEST(DaliQueue, AnIdStillHeldStopsTheItemsUntilItIsAnsweredOrDropped) {
  TResourceRig rig;
  TDaliQueue q;
  q.Add(0x01, 0x90);  // takes id 0x20 and stays unanswered
  EXPECT_EQ(Send(q), "20:0190");
  // 95 more items move the id round to 0x20 again.
  for (int i = 0; i < 95; ++i) {
    q.Add(0x03, 0x90);
    Send(q);
    // Answering at once frees each id, so 0x20 is the only one held. The last id here is 0x21 + 94
    // = 0x7F, and the next wraps to 0x20.
    ASSERT_TRUE(q.Answer({static_cast<uint8_t>(0x21 + i), 0xFF, 0}, nullptr));
  }
  EXPECT_EQ(q.NextItemId(), 0x20);
  q.Add(0x05, 0x90);
  // The queue waits rather than passing over the held id to 0x21.
  EXPECT_EQ(Send(q), "");
  EXPECT_TRUE(q.Answer({0x20, 0xFF, 0}, nullptr));
  EXPECT_EQ(Send(q), "20:0590");
}

TEST(DaliQueue, AnswerItemsSkipNoiseRestartOnStxAndReadBadDigitsAsZero) {
  struct Case {
    std::string Payload;
    std::string Answers;
  };
  // The literals are split after the id because a hex escape would otherwise swallow the digits
  // that follow. Lower case counts as a bad digit: "fgZ1" reads as 00 and 01. An item cut short,
  // by a new STX or by the end, gives no answer.
  const Case cases[] = {
      {"\x02\x20"
       "FF00",
       "20/FF/00"},
      {"xy\x02\x21"
       "0812\x02\x22"
       "FFA0",
       "21/08/12 22/FF/A0"},
      {"\x02\x23"
       "F\x02\x24"
       "FF01",
       "24/FF/01"},
      {"\x02\x25"
       "fgZ1",
       "25/00/01"},
      {"\x02\x26"
       "FF0",
       ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string got;
    const std::vector<uint8_t> bytes(c.Payload.begin(), c.Payload.end());
    dali::ParseAnswerItems(bytes, [&](const TDaliAnswer& a) {
      char text[16];
      snprintf(text, sizeof(text), "%02X/%02X/%02X", a.ItemId, a.Status, a.Answer);
      got += (got.empty() ? "" : " ") + std::string(text);
    });
    EXPECT_EQ(got, c.Answers) << c.Payload;
  }
}

TEST(DaliQueue, ASearchResultIsEightBytesOfAddressBits) {
  std::vector<uint8_t> found;
  // Bit b of byte n stands for address 8 * n + b: 0x23 gives 0, 1 and 5, and 0x80 in byte 7 gives
  // 56 + 7 = 63.
  EXPECT_TRUE(dali::ParseSearchResult(std::vector<uint8_t>{0x23, 0, 0, 0, 0, 0, 0, 0x80}, found));
  EXPECT_EQ(found, (std::vector<uint8_t>{0, 1, 5, 63}));
  // The list still holds the four addresses from above, so finding it empty shows that a wrong
  // length clears it too.
  for (size_t n : {0u, 7u, 9u}) {
    EXPECT_FALSE(dali::ParseSearchResult(std::vector<uint8_t>(n, 0xFF), found)) << n;
    EXPECT_TRUE(found.empty());
  }
}

}  // namespace dali_queue_test
