// Hooks: optional services that a lower layer calls upward.
//
// A lower layer declares a `THook<R(A...)>` with the signature it needs and calls it; the layer that
// provides the service installs a free function or a bound method in it (and removes it when it goes).
// The hooks of one service are members of one struct, declared in the lower layer and installed once by
// the service's owner; a service of a single operation may stay a lone hook. An empty hook answers its
// stated empty answer: the value-initialised result (nothing, false, 0, nullptr, an empty text), or the
// value named as the declaration's second argument. So callers simply call the hook; only a caller that does
// something else altogether while no service is there asks `if (hook)`.
//
//   // lower layer: nodes/node.h and nodes/node.cpp
//   struct TNodChangeLogHooks {
//     THook<bool()> Active;                                  // empty: false
//     THook<void(TNod& node, int action)> LogAction;
//   };
//   extern TNodChangeLogHooks NodChangeLogHooks;
//   constinit TNodChangeLogHooks NodChangeLogHooks;
//   if (NodChangeLogHooks.Active()) NodChangeLogHooks.LogAction(*this, kNodLogModify);
//   // the owner of the service (services/users)
//   NodChangeLogHooks.Active.Install(&ChangeLogActive);                  // a free function
//   NodChangeLogHooks.Active.Install<&TUserFolder::LogActive>(folder);   // or a member function on an object
//   NodChangeLogHooks.Active.Remove();
//   // a hook whose empty answer is not the value-initialised one
//   THook<bool(THTMLBuffer&, TNod*), true> MayAccess;        // empty: true
//   // a test: install for one scope, the previous target comes back at its end
//   TScopedHook scoped(NodChangeLogHooks.Active, [] { return true; });
//
// A hook holds one target at a time; installing replaces the previous one. It is a small value: a copy
// saves it, an assignment restores it, two hooks compare equal when they hold the same target. Declared at
// namespace scope (alone or in a struct) it is constant-initialised (empty, or holding the function it is
// declared with), so no start-up order matters. A call costs a test or two and one indirect call; the bound
// method is a `TMethodOf` (kernel/method.h). Behaviour of one node that a later subsystem supplies is not a
// hook but a virtual operation of the node's class or a small interface that the later class implements.
#pragma once

#include <type_traits>
#include <utility>

#include "kernel/method.h"

// The default empty answer of a hook: the value-initialised result.
struct THookValueInitialised {};

template <class Sig, auto kEmptyAnswer = THookValueInitialised{}>
class THook;

template <class R, class... A, auto kEmptyAnswer>
class THook<R(A...), kEmptyAnswer> {
 public:
  using Function = R (*)(A...);
  using Method = TMethodOf<R(A...)>;

  constexpr THook() = default;
  constexpr explicit THook(Function function) : function_(function) {}
  constexpr explicit THook(Method method) : method_(method) {}

  // Installs a free function (nullptr empties the hook) or a bound method in place of what was there.
  void Install(Function function) {
    function_ = function;
    method_ = Method();
  }
  void Install(Method method) {
    function_ = nullptr;
    method_ = method;
  }
  // Installs member function Fn on object (a null object empties the hook).
  template <auto Fn>
  void Install(typename method_detail::MemberTraits<decltype(Fn)>::Class* object) {
    Install(Method::template Bind<Fn>(object));
  }
  void Remove() { Install(Function(nullptr)); }

  constexpr bool IsEmpty() const { return function_ == nullptr && method_.IsEmpty(); }
  constexpr explicit operator bool() const { return !IsEmpty(); }
  // Whether the hook holds this very function or method (never true for an empty one).
  constexpr bool Holds(Function function) const { return function != nullptr && function_ == function; }
  constexpr bool Holds(const Method& method) const { return !method.IsEmpty() && method_ == method; }

  // Calls the installed target; the empty answer when there is none.
  R operator()(A... args) const {
    if (function_ != nullptr) return function_(std::forward<A>(args)...);
    if (!method_.IsEmpty()) return method_(std::forward<A>(args)...);
    return EmptyAnswer();
  }

  // The answer of the empty hook.
  static R EmptyAnswer() {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(kEmptyAnswer)>, THookValueInitialised>) {
      return R();
    } else {
      static_assert(!std::is_void_v<R>, "a hook without a result has no empty answer to name");
      return static_cast<R>(kEmptyAnswer);
    }
  }

  friend constexpr bool operator==(const THook& a, const THook& b) {
    return a.function_ == b.function_ && a.method_ == b.method_;
  }

 private:
  Function function_ = nullptr;
  Method method_;
};

// Installs a target in a hook for the life of this object, then puts back what the hook held before.
// Meant for tests:  TScopedHook idle(IdleHook, &CountIdle);
template <class Hook>
class TScopedHook {
 public:
  TScopedHook(Hook& hook, typename Hook::Function function) : hook_(hook), saved_(hook) {
    hook_.Install(function);
  }
  TScopedHook(Hook& hook, typename Hook::Method method) : hook_(hook), saved_(hook) { hook_.Install(method); }
  ~TScopedHook() { hook_ = saved_; }
  TScopedHook(const TScopedHook&) = delete;
  TScopedHook& operator=(const TScopedHook&) = delete;

 private:
  Hook& hook_;
  Hook saved_;
};
