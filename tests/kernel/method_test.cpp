#include "kernel/method.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TCounter {
  int Hits = 0;
  int Last = 0;
  // Two members with identical bodies: they must still give different methods.
  void Add(int n) {
    Hits++;
    Last = n;
  }
  void AddToo(int n) {
    Hits++;
    Last = n;
  }
  int Twice(int n) const { return 2 * n; }
  std::string Echo(const std::string& s) { return s + "!"; }
};

// A class whose base is not at offset 0, to show the object half is the declaring class's pointer.
struct TPad {
  virtual ~TPad() = default;
  long Pad = 0;
};
struct TMixed : TPad, TCounter {};

using TIntEvent = TMethodOf<void(int)>;

}  // namespace

TEST(Method, EmptyStateAndEquality) {
  TCounter a, b;
  TMethod empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(MethodObject(empty), nullptr);
  EXPECT_TRUE(TIntEvent().IsEmpty());
  // A null object cannot be called on: the binding is empty.
  EXPECT_TRUE(TIntEvent::Bind<&TCounter::Add>(nullptr).IsEmpty());
  // Raw halves: no code means empty, whatever the object.
  EXPECT_TRUE(TMethod(nullptr, &a).IsEmpty());
  EXPECT_EQ(TMethod(nullptr, &a), TMethod());

  TMethod a_add = TIntEvent::Bind<&TCounter::Add>(&a);
  TMethod a_add2 = TIntEvent::Bind<&TCounter::Add>(&a);
  TMethod a_too = TIntEvent::Bind<&TCounter::AddToo>(&a);
  TMethod b_add = TIntEvent::Bind<&TCounter::Add>(&b);
  EXPECT_FALSE(a_add.IsEmpty());
  EXPECT_EQ(a_add, a_add2);
  EXPECT_NE(a_add, a_too);  // same object, other method
  EXPECT_NE(a_add, b_add);  // same method, other object
  EXPECT_EQ(a_add.CodeAddress(), b_add.CodeAddress());
  EXPECT_NE(a_add, empty);
  EXPECT_EQ(MethodObject(a_add), &a);
}

TEST(Method, CallsTheBoundMemberWithItsArguments) {
  TCounter a;
  TMethod stored = TIntEvent::Bind<&TCounter::Add>(&a);
  TIntEvent{stored}(7);
  TIntEvent{stored}(9);
  EXPECT_EQ(a.Hits, 2);
  EXPECT_EQ(a.Last, 9);

  auto twice = TMethodOf<int(int)>::Bind<&TCounter::Twice>(&a);
  EXPECT_EQ(twice(21), 42);
  const TCounter& ca = a;
  EXPECT_EQ(TMethodOf<int(int)>::Bind<&TCounter::Twice>(&ca)(4), 8);

  auto echo = TMethodOf<std::string(const std::string&)>::Bind<&TCounter::Echo>(&a);
  EXPECT_EQ(echo("ok"), "ok!");
}

TEST(Method, ObjectHalfIsTheDeclaringClassPointer) {
  TMixed m;
  TCounter* base = &m;
  TMethod stored = TIntEvent::Bind<&TCounter::Add>(&m);
  EXPECT_EQ(MethodObject(stored), static_cast<void*>(base));
  TIntEvent{stored}(5);
  EXPECT_EQ(m.Last, 5);
}

TEST(Method, CallingAnEmptyMethodIsAFault) {
  EXPECT_THROW(TIntEvent()(1), EKernelFault);
}
