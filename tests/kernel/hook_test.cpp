/*
 * Tests a callback slot that holds either nothing, a free function or a method bound to an object.
 * Calling an empty slot is allowed and gives a fixed answer, so callers need no check first.
 * Installing replaces the former target, and a scoped installation restores it when the scope
 * ends. The small functions and the counting object below return different numbers for the same
 * input, so a result shows which target ran.
 */
#include "kernel/hook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int Doubled(int n) {
  return 2 * n;
}
int Tripled(int n) {
  return 3 * n;
}

// Calls counts in the object itself, which shows whether a hook reached this object and how often.
// Peek is const so that it can be bound to a const object.
struct TAdder {
  int Base = 0;
  int Calls = 0;
  int Add(int n) {
    ++Calls;
    return Base + n;
  }
  int Peek(int n) const { return Base - n; }
};

enum TAnswer : uint8_t { kAnswerYes = 0, kAnswerLater = 1, kAnswerNo = 2 };

int Pings = 0;
void Ping() {
  ++Pings;
}

// Hooks at namespace scope are constant-initialised: installing from another file's start-up code is safe.
constinit THook<int(int)> DeclaredEmpty;
// constinit turns any need for run-time initialisation into a compile error.
constinit THook<int(int)> DeclaredWithFunction{&Doubled};

}  // namespace

TEST(Hook, AnEmptyHookAnswersTheValueInitialisedResult) {
  THook<int(int)> number;
  THook<bool()> flag;
  THook<std::string(int)> text;
  THook<TAdder*()> pointer;
  THook<std::unique_ptr<TAdder>()> owner;
  // A hook without a result does nothing when empty, so the argument passed by reference keeps its
  // value.
  THook<void(int&)> nothing;
  EXPECT_TRUE(number.IsEmpty());
  EXPECT_FALSE(static_cast<bool>(number));
  EXPECT_EQ(number(7), 0);
  EXPECT_FALSE(flag());
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(pointer(), nullptr);
  EXPECT_EQ(owner(), nullptr);
  int untouched = 5;
  nothing(untouched);
  EXPECT_EQ(untouched, 5);
}

TEST(Hook, AStatedEmptyAnswer) {
  THook<bool(int), true> allowed;
  // The second template argument is the answer while empty. kAnswerNo is 2, so it cannot be
  // confused with the value-initialised 0, which would mean kAnswerYes.
  THook<TAnswer(int), kAnswerNo> answer;
  EXPECT_TRUE(allowed(1));
  EXPECT_EQ(answer(1), kAnswerNo);
  answer.Install([](int n) { return n > 0 ? kAnswerYes : kAnswerLater; });
  EXPECT_EQ(answer(1), kAnswerYes);
  EXPECT_EQ(answer(0), kAnswerLater);
  answer.Remove();
  EXPECT_EQ(answer(1), kAnswerNo);
}

TEST(Hook, AFreeFunction) {
  THook<int(int)> hook;
  hook.Install(&Doubled);
  EXPECT_FALSE(hook.IsEmpty());
  EXPECT_TRUE(static_cast<bool>(hook));
  EXPECT_TRUE(hook.Holds(&Doubled));
  EXPECT_FALSE(hook.Holds(&Tripled));
  EXPECT_EQ(hook(4), 8);
  // Declared with its function, as a namespace-scope hook is.
  EXPECT_TRUE(DeclaredEmpty.IsEmpty());
  EXPECT_EQ(DeclaredWithFunction(4), 8);
  THook<void()> ping;
  Pings = 0;
  ping.Install(&Ping);
  ping();
  EXPECT_EQ(Pings, 1);
}

TEST(Hook, ABoundMethod) {
  TAdder adder{10, 0};
  THook<int(int)> hook;
  // The method is fixed at compile time and the object is given as a pointer. The hook works on
  // that very object, as the count in adder shows, so the object must outlive the installation.
  hook.Install<&TAdder::Add>(&adder);
  EXPECT_EQ(hook(5), 15);
  EXPECT_EQ(adder.Calls, 1);
  EXPECT_TRUE(hook.Holds(THook<int(int)>::Method::Bind<&TAdder::Add>(&adder)));
  TAdder other{20, 0};
  // Two bound targets match when both object and method match; the same method on another object
  // does not count.
  EXPECT_FALSE(hook.Holds(THook<int(int)>::Method::Bind<&TAdder::Add>(&other)));
  EXPECT_FALSE(hook.Holds(THook<int(int)>::Method()));
  const TAdder fixed{100, 0};
  hook.Install<&TAdder::Peek>(&fixed);
  EXPECT_EQ(hook(1), 99);
  // A null object leaves the hook empty.
  hook.Install<&TAdder::Add>(static_cast<TAdder*>(nullptr));
  EXPECT_TRUE(hook.IsEmpty());
  EXPECT_EQ(hook(1), 0);
}

TEST(Hook, InstallingReplacesAndRemoveEmpties) {
  TAdder adder{1, 0};
  THook<int(int)> hook;
  hook.Install(&Doubled);
  hook.Install<&TAdder::Add>(&adder);
  EXPECT_FALSE(hook.Holds(&Doubled));
  EXPECT_EQ(hook(2), 3);
  hook.Install(&Tripled);
  EXPECT_EQ(hook(2), 6);
  EXPECT_EQ(adder.Calls, 1);
  hook.Remove();
  EXPECT_TRUE(hook.IsEmpty());
  EXPECT_EQ(hook(2), 0);
  hook.Install(&Doubled);
  // Installing a null function empties the hook, as Remove does.
  hook.Install(nullptr);
  EXPECT_TRUE(hook.IsEmpty());
}

TEST(Hook, CopiesCompareAndRestore) {
  TAdder adder{0, 0};
  THook<int(int)> hook;
  EXPECT_EQ(hook, THook<int(int)>());
  hook.Install(&Doubled);
  // The copy is independent: installing into the original later does not change it, and assigning
  // it back restores the function.
  const THook<int(int)> saved = hook;
  EXPECT_EQ(saved, THook<int(int)>(&Doubled));
  hook.Install<&TAdder::Add>(&adder);
  EXPECT_NE(hook, saved);
  hook = saved;
  EXPECT_EQ(hook(3), 6);
}

TEST(Hook, AScopedInstallationPutsThePreviousTargetBack) {
  THook<int(int)> hook{&Doubled};
  {
    TScopedHook scoped(hook, &Tripled);
    EXPECT_EQ(hook(1), 3);
    {
      TAdder adder{5, 0};
      // Scopes must end in reverse order of creation, because each puts back the target it found.
      // Here the calls with 1 give 3, then 5 + 1 = 6, then 3 again and at last 2. The adder is
      // declared before the scoped hook, so it is still alive when the hook lets go of it.
      TScopedHook inner(hook, THook<int(int)>::Method::Bind<&TAdder::Add>(&adder));
      EXPECT_EQ(hook(1), 6);
    }
    EXPECT_EQ(hook(1), 3);
  }
  EXPECT_EQ(hook(1), 2);
  THook<void()> empty;
  {
    TScopedHook scoped(empty, [] { ++Pings; });
    // The counter is shared by the whole file, so it is reset right before the call that is
    // counted.
    Pings = 0;
    empty();
    EXPECT_EQ(Pings, 1);
  }
  EXPECT_TRUE(empty.IsEmpty());
  {
    TScopedHook none(hook, nullptr);  // empties it for the scope
    EXPECT_EQ(hook(1), 0);
  }
  EXPECT_EQ(hook(1), 2);
}
