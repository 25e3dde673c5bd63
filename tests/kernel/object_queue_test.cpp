/*
 * Exercises an intrusive doubly linked list whose nodes derive from TObjQueue and carry their own
 * links. Link, Unlink and MoveTo take the current head and return the head to use from then on, so
 * the tests pass that result on to the next call. Walk spells the order as a string and checks the
 * back links on the way, which lets whole lists be compared with short literals. The misuse and
 * lock tests also check that a thrown EKernelFault leaves the lists as they were and the locks
 * released.
 */
#include "kernel/object_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Walk casts every node to Item without a check, so only Item and its subclasses may be put into
// the lists it reads.
struct Item : TObjQueue {
  explicit Item(char n) : Name(n) {}
  char Name;
};
struct Special : Item {
  using Item::Item;
};
struct MoreSpecial : Special {
  using Special::Special;
};

// A list built from the item names; checks both directions of every link.
std::string Walk(TObjQueue* head) {
  std::string forward;
  TObjQueue* last = nullptr;
  for (TObjQueue* q = head; q != nullptr; q = q->Next()) {
    // EXPECT rather than ASSERT: a broken link is reported and the walk still returns the order it
    // found.
    EXPECT_EQ(q->Prev(), last) << "broken back link";
    forward += static_cast<Item*>(q)->Name;
    last = q;
  }
  if (head != nullptr) {
    EXPECT_EQ(head->Prev(), nullptr);
  }
  return forward;
}

class ListOfFour : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call gets a null head and makes 'a' the head; the later ones append behind it, so
    // head_ stays &items_[0] and the order is "abcd".
    for (Item& item : items_) head_ = item.Link(head_, true);
  }
  Item items_[4] = {Item('a'), Item('b'), Item('c'), Item('d')};
  TObjQueue* head_ = nullptr;
};

}  // namespace

TEST(ObjQueue, LinkIntoEmptyAtEndAndInFront) {
  Item a('a'), b('b'), c('c');
  TObjQueue* head = a.Link(nullptr, true);
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.Prev(), nullptr);
  EXPECT_EQ(a.Next(), nullptr);
  head = b.Link(head, true);
  EXPECT_EQ(head, &a);
  // With false the item goes in front of the head and becomes the new head: "ab" turns into "cab",
  // so c has index 0 and b index 2.
  head = c.Link(head, false);
  EXPECT_EQ(head, &c);
  EXPECT_EQ(Walk(head), "cab");
  // Count, First and Last may be asked of any member, not just of the head.
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(c.Index(), 0);
  EXPECT_EQ(b.Index(), 2);
  EXPECT_EQ(a.First(), &c);
  EXPECT_EQ(c.Last(), &b);
}

TEST_F(ListOfFour, UnlinkHeadMiddleLastAndOnly) {
  head_ = items_[0].Unlink(head_);  // the head: its successor takes over with a cleared prev
  EXPECT_EQ(head_, &items_[1]);
  EXPECT_EQ(Walk(head_), "bcd");
  EXPECT_EQ(items_[0].Prev(), nullptr);
  EXPECT_EQ(items_[0].Next(), nullptr);
  head_ = items_[2].Unlink(head_);  // a middle item: neighbours joined, both links cleared
  EXPECT_EQ(Walk(head_), "bd");
  EXPECT_EQ(items_[2].Prev(), nullptr);
  EXPECT_EQ(items_[2].Next(), nullptr);
  head_ = items_[3].Unlink(head_);
  EXPECT_EQ(Walk(head_), "b");
  head_ = items_[1].Unlink(head_);
  EXPECT_EQ(head_, nullptr);
  // Unlinking an item that is in no list changes nothing.
  Item lone('x');
  EXPECT_EQ(lone.Unlink(nullptr), nullptr);
  head_ = items_[0].Link(nullptr, true);
  // items_[2] was taken out above and belongs to no list, so the given head comes back unchanged.
  EXPECT_EQ(items_[2].Unlink(head_), head_);
  EXPECT_EQ(Walk(head_), "a");
  head_ = items_[0].Unlink(head_);
}

TEST_F(ListOfFour, CountIndexOffsetItemAtContains) {
  Item alone('z');
  // An unlinked item counts as a list of one with itself at index 0.
  EXPECT_EQ(alone.Count(), 1);
  EXPECT_EQ(alone.Index(), 0);
  EXPECT_EQ(items_[2].Count(), 4);
  EXPECT_EQ(items_[2].Index(), 2);

  struct OffsetCase {
    // Offset steps from the item itself: from 2 by -1 gives item 1, while from 3 by -4 passes the
    // front and gives null.
    int From, N, Expected;  // expected -1: nullptr
  } offsets[] = {{1, 0, 1},   {0, 3, 3}, {0, 4, -1}, {3, -3, 0},
                 {3, -4, -1}, {2, 1, 3}, {2, -1, 1}, {1, 100, -1}};
  for (const OffsetCase& c : offsets) {
    TObjQueue* want = c.Expected < 0 ? nullptr : &items_[c.Expected];
    EXPECT_EQ(items_[c.From].Offset(c.N), want) << c.From << " " << c.N;
  }

  struct ItemAtCase {
    // ItemAt counts from the head whichever item is asked: item 3 asked for index 0 answers item
    // 0.
    int From, Index, Expected;
  } at[] = {{3, 0, 0}, {0, 3, 3}, {2, 1, 1}, {1, -1, -1}, {1, 4, -1}};
  for (const ItemAtCase& c : at) {
    TObjQueue* want = c.Expected < 0 ? nullptr : &items_[c.Expected];
    EXPECT_EQ(items_[c.From].ItemAt(c.Index), want) << c.From << " " << c.Index;
  }

  EXPECT_TRUE(items_[3].Contains(&items_[0]));
  EXPECT_TRUE(items_[0].Contains(&items_[0]));
  EXPECT_FALSE(items_[0].Contains(&alone));
  EXPECT_FALSE(items_[0].Contains(nullptr));
  EXPECT_FALSE(QueueLinkLock.Held());
  EXPECT_FALSE(QueuePositionLock.Held());
}

TEST(ObjQueue, MoveToTable) {
  struct Case {
    // Index is the position after the move. Moving b to 2 takes it out, leaving "acd", and puts it
    // back third: "acbd".
    int Item, Index;
    const char* Expected;
  } cases[] = {
      {2, 2, "abcd"},     // the current index: nothing changes
      {2, -5, "cabd"},    // negative: to the front, becomes the head
      {1, 1000, "acdb"},  // beyond the end: to the end
      {0, 3, "bcda"},    {3, 0, "dabc"}, {0, 1, "bacd"}, {1, 2, "acbd"},
      {3, 1, "adbc"},    {2, 3, "abdc"}, {0, 0, "abcd"}, {3, 3, "abcd"},
  };
  for (const Case& c : cases) {
    Item items[4] = {Item('a'), Item('b'), Item('c'), Item('d')};
    TObjQueue* head = nullptr;
    for (Item& item : items) head = item.Link(head, true);
    TObjQueue* before = head;
    head = items[c.Item].MoveTo(head, c.Index);
    EXPECT_EQ(Walk(head), c.Expected) << c.Item << " to " << c.Index;
    EXPECT_EQ(head->First(), head);
    if (std::string(c.Expected) == "abcd") {
      EXPECT_EQ(head, before);
    }
    // The items leave in array order, not list order, so heads, middles and ends are all unlinked
    // before the list is empty.
    for (Item& item : items) head = item.Unlink(head);
    EXPECT_EQ(head, nullptr);
  }
}

TEST(ObjQueue, MoveToInSingleItemList) {
  Item a('a');
  TObjQueue* head = a.Link(nullptr, true);
  EXPECT_EQ(a.MoveTo(head, 5), &a);
  EXPECT_EQ(a.MoveTo(head, -1), &a);
  EXPECT_EQ(Walk(head), "a");
}

TEST(ObjQueue, CountOfClassIncludesSubclasses) {
  Item a('a');
  Special b('b');
  MoreSpecial c('c');
  Item d('d');
  Special e('e');
  TObjQueue* head = nullptr;
  for (TObjQueue* q : std::vector<TObjQueue*>{&a, &b, &c, &d, &e}) head = q->Link(head, true);
  // b and e are Special and c derives from it, which makes three; the Item objects a and d don't
  // count.
  EXPECT_EQ(d.CountOfClass<Special>(), 3);
  EXPECT_EQ(a.CountOfClass<MoreSpecial>(), 1);
  EXPECT_EQ(a.CountOfClass<Item>(), 5);
  EXPECT_EQ(d.CountBeforeOfClass<Special>(), 2);
  EXPECT_EQ(e.CountBeforeOfClass<Special>(), 2);  // itself not counted
  EXPECT_EQ(a.CountBeforeOfClass<Item>(), 0);
  EXPECT_FALSE(QueuePositionLock.Held());
  for (TObjQueue* q : std::vector<TObjQueue*>{&a, &b, &c, &d, &e}) head = q->Unlink(head);
}

TEST(ObjQueue, MisuseIsAFaultNotACorruption) {
  Item a('a'), b('b'), c('c');
  TObjQueue* head = a.Link(nullptr, true);
  head = b.Link(head, true);
  EXPECT_THROW(b.Link(head, true), EKernelFault);  // already in a list
  EXPECT_THROW(a.Link(&a, false), EKernelFault);   // would close a ring
  EXPECT_THROW(c.Link(&b, true), EKernelFault);    // head not a first item
  // The refused Link above left c unlinked, so it can still start a list of its own.
  TObjQueue* other = c.Link(nullptr, true);
  Item d('d');
  other = d.Link(other, true);
  EXPECT_THROW(c.Unlink(head), EKernelFault);  // head of another list
  EXPECT_EQ(Walk(head), "ab");
  EXPECT_EQ(Walk(other), "cd");
  EXPECT_FALSE(QueueLinkLock.Held());  // released by the exception
  head = a.Unlink(head);
  head = b.Unlink(head);
  other = c.Unlink(other);
  other = d.Unlink(other);
}

TEST(KernelLocks, ReentrantAndOrdered) {
  {
    TLockGuard p(QueuePositionLock);
    TLockGuard l(QueueLinkLock);
    TLockGuard l2(QueueLinkLock);      // re-entrant
    // The position lock has to be taken before the link lock, but a holder may take it again at
    // any time.
    TLockGuard p2(QueuePositionLock);  // already held: no order question
    EXPECT_EQ(QueueLinkLock.Depth(), 2);
  }
  EXPECT_FALSE(QueueLinkLock.Held());
  {
    TLockGuard l(QueueLinkLock);
    // The position lock isn't held yet here, so asking for it under the link lock breaks the order
    // and faults without taking it.
    EXPECT_THROW(TLockGuard p(QueuePositionLock), EKernelFault);
    EXPECT_FALSE(QueuePositionLock.Held());
  }
  EXPECT_FALSE(QueueLinkLock.Held());
}
