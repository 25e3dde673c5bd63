/*
 * Exercises the pointer list, the object list built on the same calls and the method list:
 * storage, order, sorting and walking. Positions count from 1, and 0 means not found. A walk
 * starts with First or Last and repeats Next or Prev until the call returns false and clears its
 * variable. Remove empties a slot and keeps the count, Pack closes such gaps, and Delete moves
 * later entries down at once; the cursor kept in the list has to follow these changes so that a
 * walk neither skips nor repeats an entry.
 */
#include "kernel/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "kernel/hooks.h"

namespace {

// Three levels of classes, so that the walks by class can show that derived objects are included
// and base objects left out.
struct TItem : TObjQueue {
  explicit TItem(int k = 0) : Key(k) {}
  int Key;
};
struct TSpecial : TItem {
  using TItem::TItem;
};
struct TMoreSpecial : TSpecial {
  using TSpecial::TSpecial;
};

// Uses the list's own cursor, so calling it disturbs a walk already under way on the same list.
std::vector<void*> Walk(TPtrList& list) {
  std::vector<void*> seen;
  void* p = nullptr;
  list.First();
  while (list.Next(p)) seen.push_back(p);
  EXPECT_EQ(p, nullptr);
  return seen;
}

// Reads by position, so a slot emptied by Remove shows up as null here, whereas Walk passes over
// it.
std::vector<void*> Contents(const TPtrList& list) {
  std::vector<void*> all;
  for (uint32_t i = 1; i <= list.Count(); ++i) all.push_back(list.Items(i));
  return all;
}

// Compares TItem keys; counts its calls.
struct TKeyOrder {
  int Calls = 0;
  // Answers 0 for equal, 1 when a belongs after b and 2 when it belongs before. The argument is a
  // modulus and must not be zero: 1000 leaves the small test keys as they are, 2 sorts them by odd
  // and even.
  int Compare(void* a, void* b, int32_t argument) {
    Calls++;
    int ka = static_cast<TItem*>(a)->Key % argument, kb = static_cast<TItem*>(b)->Key % argument;
    return ka == kb ? 0 : (ka > kb ? 1 : 2);
  }
};

int IdleCalls = 0;
void CountIdle() {
  IdleCalls++;
}

// The hook member is built before the constructor body runs, so the count is zeroed with the hook
// already in place.
class IdleCounter {
 public:
  IdleCounter() { IdleCalls = 0; }

 private:
  TScopedHook<TIdleHook> idle_{IdleHook, &CountIdle};
};

}  // namespace

TEST(PtrList, NewListIsEmpty) {
  TPtrList list;
  int a = 0;
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.IndexOf(&a), 0u);
  EXPECT_EQ(list.IndexOf(nullptr), 0u);
  EXPECT_EQ(list.Items(1), nullptr);
  EXPECT_EQ(list.EntryAt(1), nullptr);
  // Starts non-null to prove that a failed Next clears the variable.
  void* p = &a;
  EXPECT_FALSE(list.Next(p));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(list.EntrySize(), sizeof(void*));
  EXPECT_TRUE(list.Add(nullptr));  // not stored
  EXPECT_EQ(list.Count(), 0u);
}

TEST(PtrList, RemoveEmptiesDeleteShifts) {
  // Only the addresses of these variables matter; their values are not read.
  int a, b, c, d;
  TPtrList list;
  for (int* p : {&a, &b, &c}) ASSERT_TRUE(list.Add(p));
  // Adding a pointer that is already present reports success, yet the count stays at 3.
  EXPECT_TRUE(list.AddUnique(&b));
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.IndexOf(&c), 3u);

  EXPECT_TRUE(list.Remove(&b));
  EXPECT_TRUE(list.PackPending());
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Items(2), nullptr);
  EXPECT_EQ(Walk(list), (std::vector<void*>{&a, &c}));
  // The slot of b is already empty, so a second removal finds nothing; removing null, in contrast,
  // reports success.
  EXPECT_FALSE(list.Remove(&b));
  EXPECT_FALSE(list.Remove(&d));
  EXPECT_TRUE(list.Remove(nullptr));
  list.Pack();
  EXPECT_EQ(Contents(list), (std::vector<void*>{&a, &c}));
  EXPECT_FALSE(list.PackPending());

  struct {
    // Deleting without shrinking keeps the capacity and leaves a pack pending; deleting with
    // shrinking leaves none pending.
    bool Shrink;
    bool Pending;
  } cases[] = {{false, true}, {true, false}};
  for (auto& k : cases) {
    TPtrList l;
    for (int* p : {&a, &b, &c}) l.Add(p);
    uint32_t capacity = l.Capacity();
    EXPECT_TRUE(l.Delete(&b, k.Shrink));
    EXPECT_EQ(Contents(l), (std::vector<void*>{&a, &c}));
    EXPECT_EQ(l.PackPending(), k.Pending);
    if (!k.Shrink) {
      EXPECT_EQ(l.Capacity(), capacity);
    }
    EXPECT_FALSE(l.Delete(&d, k.Shrink));
    EXPECT_TRUE(l.Delete(nullptr, k.Shrink));
    // Two entries remain, so positions 0 and 3 lie just outside the valid range on either side.
    EXPECT_FALSE(l.DeleteAt(0, k.Shrink));
    EXPECT_FALSE(l.DeleteAt(3, k.Shrink));
    EXPECT_TRUE(l.DeleteAt(1, k.Shrink));
    EXPECT_EQ(Contents(l), (std::vector<void*>{&c}));
  }
}

TEST(PtrList, MovesAndExtraBytes) {
  int a, b, c, d;
  // Nine is no multiple of the pointer size and the two tags differ in their last byte, so a copy
  // that lost the odd byte would show.
  TPtrList list(9);
  EXPECT_EQ(list.ExtraSize(), 9);
  EXPECT_EQ(list.EntrySize(), sizeof(void*) + 9);
  for (int* p : {&a, &b, &c}) list.Add(p);
  std::array<uint8_t, 9> extra{};
  std::array<uint8_t, 9> zero{};
  ASSERT_TRUE(list.GetExtra(&b, extra));
  EXPECT_EQ(extra, zero);  // a new entry's extra bytes are zero
  const std::array<uint8_t, 9> tag_a{1, 2, 3, 4, 5, 6, 7, 8, 9}, tag_c{9, 9, 9, 9, 9, 9, 9, 9, 1};
  ASSERT_TRUE(list.SetExtra(&a, tag_a));
  ASSERT_TRUE(list.SetExtra(&c, tag_c));
  EXPECT_FALSE(list.SetExtra(&d, tag_a));
  EXPECT_FALSE(list.GetExtra(&d, extra));
  EXPECT_FALSE(list.GetExtra(&a, std::span<uint8_t>(extra.data(), 8)));  // too small to receive them
  EXPECT_FALSE(list.GetExtraAt(4, extra));

  EXPECT_FALSE(list.MoveUp(&a));
  EXPECT_FALSE(list.MoveDown(&c));
  EXPECT_FALSE(list.MoveUp(&d));
  EXPECT_EQ(Contents(list), (std::vector<void*>{&a, &b, &c}));
  // From a, b, c, moving a down gives b, a, c, and moving c up then gives b, c, a.
  EXPECT_TRUE(list.MoveDown(&a));
  EXPECT_TRUE(list.MoveUp(&c));
  EXPECT_EQ(Contents(list), (std::vector<void*>{&b, &c, &a}));
  // Packing shifts c and a down one position; the checks below make sure that their extra bytes
  // shifted with them.
  list.Remove(&b);
  list.Pack();
  EXPECT_EQ(Contents(list), (std::vector<void*>{&c, &a}));
  ASSERT_TRUE(list.GetExtra(&a, extra));
  EXPECT_EQ(extra, tag_a);
  ASSERT_TRUE(list.GetExtraAt(1, extra));
  EXPECT_EQ(extra, tag_c);

  TPtrList plain;
  plain.Add(&a);
  EXPECT_FALSE(plain.GetExtra(&a, extra));
  EXPECT_FALSE(plain.SetExtra(&a, tag_a));
}

TEST(PtrList, WalksBothWays) {
  int v[4];
  TPtrList list;
  for (int& x : v) list.Add(&x);
  // The emptied slot is passed over when walking backwards as well.
  list.Remove(&v[2]);
  list.Last();
  std::vector<void*> back;
  void* p = nullptr;
  while (list.Prev(p)) back.push_back(p);
  EXPECT_EQ(back, (std::vector<void*>{&v[3], &v[1], &v[0]}));
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(list.Prev(p));
}

// A walk survives the visited code removing entries, packing and deleting: every entry not removed
// before its turn is visited exactly once.
TEST(PtrList, SurvivesChangesDuringAWalk) {
  std::vector<int> v(12);
  TPtrList list;
  for (int& x : v) list.Add(&x);
  std::vector<void*> seen;
  void* p = nullptr;
  list.First();
  // Of the twelve entries, v[3] and v[10] go before their turn, so ten are seen. Five in all are
  // taken out, which leaves seven.
  while (list.Next(p)) {
    seen.push_back(p);
    if (p == &v[0]) list.Remove(&v[0]);          // itself
    if (p == &v[1]) list.Remove(&v[3]);          // one ahead: never visited
    if (p == &v[4]) list.Remove(&v[0]);          // one behind (already gone)
    // Two empty slots lie before the cursor here. Packing moves v[5] from position 6 to 4, and the
    // cursor must move with it, or v[6] and v[7] would be skipped.
    if (p == &v[5]) list.Pack();                 // owner packs in the middle of the walk
    if (p == &v[6]) list.Delete(&v[2], false);   // an earlier entry deleted
    // v[8] slides into the freed position, so the cursor has to step back for the next call to
    // return it.
    if (p == &v[7]) list.Delete(&v[7], true);    // itself deleted
    if (p == &v[8]) list.Delete(&v[10], false);  // a later entry deleted: never visited
  }
  EXPECT_EQ(seen,
            (std::vector<void*>{&v[0], &v[1], &v[2], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[11]}));
  EXPECT_EQ(Contents(list), (std::vector<void*>{&v[1], &v[4], &v[5], &v[6], &v[8], &v[9], &v[11]}));
}

TEST(PtrList, ResetShrinksAndKeepsTheCursor) {
  std::vector<int> v(40);
  TPtrList list;
  uint32_t initial = list.Capacity();
  // Capacity is reported in bytes, here room for four entries, whereas SetCapacity takes a number
  // of entries.
  EXPECT_EQ(initial, 4 * list.EntrySize());
  ASSERT_TRUE(list.SetCapacity(100));
  EXPECT_GE(list.Capacity(), 100 * list.EntrySize());
  for (int& x : v) list.Add(&x);
  void* p;
  list.First();
  // Two steps bring the cursor to 2, the value that must still be there after Reset.
  list.Next(p);
  list.Next(p);
  list.Remove(&v[5]);
  list.Reset();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Capacity(), initial);
  EXPECT_FALSE(list.PackPending());
  EXPECT_EQ(list.Cursor(), 2u);
}

TEST(PtrList, AddFailsWhenStorageCannotGrow) {
  std::vector<int> v(5);
  TPtrList list;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(list.Add(&v[i]));
  // Four entries fill the initial storage, so the fifth Add has to allocate and meets the injected
  // failure. The list must stay intact, so that the same Add works afterwards.
  FailAllocations(1);
  EXPECT_FALSE(list.Add(&v[4]));
  FailAllocations(0);
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_TRUE(list.Add(&v[4]));
  EXPECT_EQ(list.Count(), 5u);
}

TEST(PtrList, SortsWholeEntries) {
  IdleCounter idle;
  TKeyOrder order;
  auto compare = TListCompare::Bind<&TKeyOrder::Compare>(&order);
  std::mt19937 rng(3);
  // Covers lists with nothing to compare, tiny ones and sizes large enough to call for several
  // idle calls.
  for (uint32_t n : {0u, 1u, 2u, 3u, 10u, 101u, 1000u}) {
    for (bool descending : {false, true}) {
      std::deque<TItem> items;
      // Keys stay below 50, so the larger lists hold many equal keys. The order among equals is
      // not checked.
      for (uint32_t i = 0; i < n; ++i) items.emplace_back(static_cast<int>(rng() % 50));
      TPtrList list(4);
      for (TItem& item : items) {
        list.Add(&item);
        // First and last extra byte are both derived from the key, which lets the check after the
        // sort tell whether an entry moved as a whole.
        std::array<uint8_t, 4> tag{static_cast<uint8_t>(item.Key), 0, 0, static_cast<uint8_t>(item.Key + 1)};
        list.SetExtra(&item, tag);
      }
      order.Calls = 0;
      IdleCalls = 0;
      list.Sort(0, n, compare, 1000, descending);
      if (n <= 1) {
        EXPECT_EQ(order.Calls, 0);
      }
      // Expects at least one idle call for a sort, even of an empty list, and one more for every
      // 200 compares: 1000 compares need at least 6.
      EXPECT_GE(IdleCalls, 1 + order.Calls / 200);
      for (uint32_t i = 1; i <= n; ++i) {
        TItem* item = static_cast<TItem*>(list.Items(i));
        std::array<uint8_t, 4> tag{};
        ASSERT_TRUE(list.GetExtraAt(i, tag));
        EXPECT_EQ(tag[0], item->Key);  // the extra bytes moved with their pointer
        EXPECT_EQ(tag[3], item->Key + 1);
        if (i > 1) {
          int prev = static_cast<TItem*>(list.Items(i - 1))->Key;
          if (descending) {
            ASSERT_GE(prev, item->Key);
          } else {
            ASSERT_LE(prev, item->Key);
          }
        }
      }
    }
  }
}

TEST(PtrList, SortsASubrangeAndRefusesBadRanges) {
  TKeyOrder order;
  std::deque<TItem> items;
  for (int k : {9, 8, 7, 6, 5, 4}) items.emplace_back(k);
  TPtrList list;
  for (TItem& item : items) list.Add(&item);
  // The range is a zero-based start and a count, unlike the positions of Items. Start 1 and count
  // 3 cover 8, 7, 6 and leave the other entries alone.
  list.Sort(1, 3, TListCompare::Bind<&TKeyOrder::Compare>(&order), 1000, false);
  std::vector<int> keys;
  for (uint32_t i = 1; i <= list.Count(); ++i) keys.push_back(static_cast<TItem*>(list.Items(i))->Key);
  EXPECT_EQ(keys, (std::vector<int>{9, 6, 7, 8, 5, 4}));
  // The argument reaches the compare: ordered by key mod 2 the odd keys come last.
  list.Sort(0, 6, TListCompare::Bind<&TKeyOrder::Compare>(&order), 2, false);
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(static_cast<TItem*>(list.Items(i))->Key % 2, 0);
  order.Calls = 0;
  list.Sort(0, 6, TListCompare(), 1000, false);  // an empty compare does nothing
  EXPECT_EQ(order.Calls, 0);
  // Four plus three runs past the six entries.
  EXPECT_THROW(list.Sort(4, 3, TListCompare::Bind<&TKeyOrder::Compare>(&order), 1000, false), EKernelFault);
  // In 32 bits this start plus 2 wraps round to 1, so a range check that only compares the sum
  // with the count would let it through.
  EXPECT_THROW(list.Sort(UINT32_MAX, 2, TListCompare::Bind<&TKeyOrder::Compare>(&order), 1000, false),
               EKernelFault);
}

TEST(ObjList, WalksByClass) {
  TItem plain(1);
  TSpecial special(2);
  TMoreSpecial more(3);
  TItem other(4);
  TObjList list;
  // The list order is by key 1, 2, 4, 3, which makes a walk in list order distinguishable from one
  // in key order.
  for (TObjQueue* o : std::initializer_list<TObjQueue*>{&plain, &special, &other, &more}) list.Add(o);
  EXPECT_EQ(list.IndexOf(&more), 4u);
  EXPECT_EQ(list.Items(2), &special);
  std::vector<int> keys;
  TSpecial* s = nullptr;
  list.First();
  while (list.NextOfClass(s)) keys.push_back(s->Key);
  EXPECT_EQ(keys, (std::vector<int>{2, 3}));
  EXPECT_EQ(s, nullptr);
  keys.clear();
  TItem* item = nullptr;
  list.Last();
  while (list.PrevOfClass(item)) keys.push_back(item->Key);
  EXPECT_EQ(keys, (std::vector<int>{3, 4, 2, 1}));
  TMoreSpecial* m = nullptr;
  list.Remove(&more);
  list.First();
  // The only object of this class was removed, and its emptied slot must not be returned.
  EXPECT_FALSE(list.NextOfClass(m));
}

namespace {

struct TSubscriber {
  int Hits = 0;
  TMethodeList* List = nullptr;
  TMethod Victim;  // removed from the list when this subscriber is called
  void Changed(int) {
    Hits++;
    // Runs in the middle of the notification walk, so the list changes while its cursor is in use.
    if (List != nullptr && !Victim.IsEmpty()) List->Remove(Victim);
  }
  // Adds 100 rather than 1, so a call that reached the wrong method would stand out in the hits.
  void Other(int) { Hits += 100; }
};

using TChange = TMethodOf<void(int)>;

}  // namespace

TEST(MethodeList, KeepsEqualMethodsOnceAndRefusesTheEmptyOne) {
  TSubscriber s, t;
  TMethodeList list;
  TMethod changed = TChange::Bind<&TSubscriber::Changed>(&s);
  TMethod other = TChange::Bind<&TSubscriber::Other>(&s);
  TMethod empty;

  EXPECT_TRUE(list.Add(empty));
  // Neither call stores the empty method, but Add reports success and AddUnique failure.
  EXPECT_FALSE(list.AddUnique(empty));
  EXPECT_EQ(list.Count(), 0u);

  EXPECT_TRUE(list.AddUnique(changed));
  EXPECT_TRUE(list.AddUnique(TChange::Bind<&TSubscriber::Changed>(&s)));  // equal: kept once
  EXPECT_TRUE(list.AddUnique(other));  // same object, other method: a second entry
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.IndexOf(other), 2u);
  EXPECT_EQ(list.IndexOf(empty), 0u);
  // The same member on another object is a different method, so it is not found.
  EXPECT_EQ(list.IndexOf(TChange::Bind<&TSubscriber::Changed>(&t)), 0u);
  EXPECT_EQ(list.Get(1), changed);
  EXPECT_TRUE(list.Get(0).IsEmpty());
  EXPECT_TRUE(list.Get(3).IsEmpty());
  EXPECT_EQ(MethodObject(list.Get(2)), &s);

  EXPECT_TRUE(list.Remove(empty));
  // Delete refuses the empty method, although Remove just accepted it.
  EXPECT_FALSE(list.Delete(false, empty));
  EXPECT_TRUE(list.Remove(changed));
  EXPECT_FALSE(list.Remove(changed));
  EXPECT_EQ(list.Count(), 2u);         // the emptied slot stays
  EXPECT_EQ(list.IndexOf(empty), 0u);  // and is never found
  EXPECT_TRUE(list.Delete(true, other));
  EXPECT_FALSE(list.Delete(true, other));
  // The entry left is the slot emptied by Remove, which still counts.
  EXPECT_EQ(list.Count(), 1u);
  list.Reset();
  EXPECT_EQ(list.Count(), 0u);
  // Reset goes back to room for two entries.
  EXPECT_EQ(list.Capacity(), 2 * TMethodeList::kEntrySize);
}

// Subscribers that remove themselves or others while being notified: every subscriber still in the list
// at its turn is called exactly once.
TEST(MethodeList, NotificationSurvivesRemovalDuringTheWalk) {
  std::vector<TSubscriber> subs(6);
  TMethodeList list;
  for (auto& s : subs) {
    s.List = &list;
    list.Add(TChange::Bind<&TSubscriber::Changed>(&s));
  }
  subs[0].Victim = TChange::Bind<&TSubscriber::Changed>(&subs[0]);  // itself
  subs[1].Victim = TChange::Bind<&TSubscriber::Changed>(&subs[3]);  // one ahead
  subs[4].Victim = TChange::Bind<&TSubscriber::Changed>(&subs[1]);  // one behind
  TMethod m;
  list.First();
  while (list.Next(m)) TChange{m}(1);
  std::vector<int> hits;
  for (auto& s : subs) hits.push_back(s.Hits);
  // Subscriber 3 was removed by subscriber 1 before its turn and gets no call. Subscriber 1 keeps
  // its hit, since subscriber 4 removes it only afterwards.
  EXPECT_EQ(hits, (std::vector<int>{1, 1, 1, 0, 1, 1}));
  EXPECT_TRUE(m.IsEmpty());

  std::vector<void*> back;
  list.Last();
  while (list.Prev(m)) back.push_back(MethodObject(m));
  // Subscribers 0, 1 and 3 are gone, which leaves 5, 4 and 2 from the back.
  EXPECT_EQ(back, (std::vector<void*>{&subs[5], &subs[4], &subs[2]}));

  // Deleting an entry already visited does not make the walk skip the next one.
  list.First();
  list.Next(m);
  EXPECT_EQ(MethodObject(m), &subs[2]);
  list.Delete(false, m);
  list.Next(m);
  EXPECT_EQ(MethodObject(m), &subs[4]);
}
