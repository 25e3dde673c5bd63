// Method pointers: the object a member function is called on together with the code that calls it.
//
// `TMethod` is the untyped value kept in subscriber lists (`TMethodeList`): two words, the code address
// and the object. It is trivially copyable, compares equal when both halves are equal, and has an explicit
// empty state (no code). `TMethodOf<R(A...)>` is the typed form that binds a member function and calls it.
//
//   class TWatcher { public: void Changed(TNod* sender, int kind); };
//   auto m = TMethodOf<void(TNod*, int)>::Bind<&TWatcher::Changed>(&watcher);
//   list.Add(m);                                    // stored as a TMethod
//   TMethodOf<void(TNod*, int)>{list.Get(1)}(node, 3);  // called with the signature it was bound with
//
// The code half is a trampoline generated per (signature, member function), so two bindings of the same
// member function on the same object with the same signature are equal, and a call through a `TMethodOf`
// of a different signature than the binding's is the caller's error (as with any untyped callback).
// The object half is the object converted to `void*` from a pointer to the class that declares the member
// function; `MethodObject` gives it back.
#pragma once

#include <type_traits>
#include <utility>

#include "kernel/fault.h"

class TMethod {
 public:
  using Code = void (*)();

  constexpr TMethod() = default;
  // A method from raw halves; a null code makes it empty whatever the object.
  constexpr TMethod(Code code, void* object) : code_(code), object_(code ? object : nullptr) {}

  constexpr bool IsEmpty() const { return code_ == nullptr; }
  constexpr explicit operator bool() const { return code_ != nullptr; }
  constexpr Code CodeAddress() const { return code_; }
  constexpr void* Object() const { return object_; }

  friend constexpr bool operator==(const TMethod& a, const TMethod& b) {
    return a.code_ == b.code_ && a.object_ == b.object_;
  }

 private:
  Code code_ = nullptr;
  void* object_ = nullptr;
};

static_assert(std::is_trivially_copyable_v<TMethod>);

// The object half of a method pointer (nullptr for an empty method).
inline void* MethodObject(const TMethod& m) {
  return m.Object();
}

namespace method_detail {
template <class T>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> {
  using Class = const C;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) noexcept> {
  using Class = C;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const noexcept> {
  using Class = const C;
};
}  // namespace method_detail

template <class Sig>
class TMethodOf;

template <class R, class... A>
class TMethodOf<R(A...)> {
 public:
  using Thunk = R (*)(void*, A...);

  constexpr TMethodOf() = default;
  // Adopts an untyped method; it must have been bound with this signature (or be empty).
  constexpr explicit TMethodOf(const TMethod& m) : method_(m) {}

  // Binds member function Fn on object; a null object gives the empty method.
  template <auto Fn>
  static TMethodOf Bind(typename method_detail::MemberTraits<decltype(Fn)>::Class* object) {
    using C = typename method_detail::MemberTraits<decltype(Fn)>::Class;
    static_assert(std::is_invocable_r_v<R, decltype(Fn), C*, A...>,
                  "the member function cannot be called with this signature");
    if (object == nullptr) return TMethodOf();
    return TMethodOf(TMethod(reinterpret_cast<TMethod::Code>(&Trampoline<Fn>),
                             const_cast<void*>(static_cast<const void*>(object))));
  }

  constexpr bool IsEmpty() const { return method_.IsEmpty(); }
  constexpr explicit operator bool() const { return !method_.IsEmpty(); }
  constexpr const TMethod& Method() const { return method_; }
  constexpr operator TMethod() const { return method_; }
  constexpr void* Object() const { return method_.Object(); }

  // Calls the method; calling an empty method is a programming fault.
  R operator()(A... args) const {
    if (method_.IsEmpty()) throw EKernelFault("call of an empty method pointer");
    return reinterpret_cast<Thunk>(method_.CodeAddress())(method_.Object(), std::forward<A>(args)...);
  }

  friend constexpr bool operator==(const TMethodOf& a, const TMethodOf& b) { return a.method_ == b.method_; }

 private:
  template <auto Fn>
  static R Trampoline(void* object, A... args) {
    using C = typename method_detail::MemberTraits<decltype(Fn)>::Class;
    return (static_cast<C*>(object)->*Fn)(std::forward<A>(args)...);
  }

  TMethod method_;
};
