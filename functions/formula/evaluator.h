// The formula evaluator: TEval compiles a formula text of up to 255 characters once into a postfix list of
// TEvalArg items and evaluates that list as often as asked. No syntax error is ever reported: a malformed
// text compiles into what could be read and its evaluation ends with an error value (LastEvalFailed).
//
// Evaluation is bounded: the text is at most 255 characters, parenthesis and call nesting deeper than
// kEvalMaxDepth compiles into an error item, and an evaluation stops with an error after a step budget
// proportional to the compiled list, so no formula can hang the loop or exhaust the stack.
//
// A formula of numbers, names, paths and arithmetic, logical and comparison operators only (the common
// case of a computed value) also compiles into a numeric form: postfix steps over doubles, constants looked
// up once, the node a path finds kept while no change of the tree can have changed it (NodPathChanges). Its
// evaluation makes no text and allocates nothing; a run that meets a text value, an unknown name or a
// missing node gives way to the general evaluation, which gives the same result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "functions/formula/eval_arg.h"
#include "kernel/hook.h"

class TNod;

// Operator codes.
enum : uint8_t {
  kOpPower = 0,
  kOpMultiply = 1,
  kOpDivide = 2,
  kOpAdd = 3,
  kOpSubtract = 4,
  kOpOr = 5,
  kOpXor = 6,
  kOpEqual = 7,
  kOpGreater = 8,
  kOpGreaterEqual = 9,
  kOpLess = 10,
  kOpLessEqual = 11,
  kOpDifferent = 12,
  kOpAnd = 13,
  kOpConcat = 14,
};

// Function categories (bit n of a category set is category n).
enum : uint8_t {
  kFnctCatScript = 1,
  kFnctCatFormula = 2,
  kFnctCatPageEvent = 3,
  kFnctCatCommunication = 4,
};
constexpr uint8_t CategorySet(std::initializer_list<int> categories) {
  uint8_t set = 0;
  for (int c : categories)
    if (c >= 1 && c <= 7) set = static_cast<uint8_t>(set | (1u << c));
  return set;
}
constexpr bool CategoryIn(int category, uint8_t set) {
  return category >= 1 && category <= 7 && (set & (1u << category)) != 0;
}

constexpr size_t kEvalFormulaMax = 255;
constexpr int kEvalMaxDepth = 32;

// A stack of TEvalArg records numbered from 1 at the bottom. Popping only lowers the count, so popped items
// stay readable by index until a later push overwrites them (the built-in functions read their arguments so).
class TPileEvalArg {
 public:
  void Push(const TEvalArg& item);
  // The item at the count, then the count falls; an error code 1 on an empty stack.
  TEvalArg Pop();
  const TEvalArg* Top() const { return count_ > 0 ? &items_[count_ - 1] : nullptr; }
  // The top item leaves the count; its slot keeps it until the next push.
  void Drop() {
    if (count_ > 0) --count_;
  }
  // A copy of item i; an error code 1 when there is no item i.
  TEvalArg GetItem(uint32_t i) const;
  // The stored item i, or nullptr.
  const TEvalArg* ItemAt(uint32_t i) const;
  void SyncCount() { count_ = static_cast<uint32_t>(items_.size()); }
  void Reset() {
    items_.clear();
    count_ = 0;
  }
  void Empty() { count_ = 0; }  // keeps the storage for the next evaluation
  void Shrink() { items_.shrink_to_fit(); }
  uint32_t Count() const { return count_; }
  uint32_t Stored() const { return static_cast<uint32_t>(items_.size()); }

 private:
  std::vector<TEvalArg> items_;
  uint32_t count_ = 0;
};

// Script routines, supplied by the script nodes (functions/script installs these once).
struct TScriptRoutineHooks {
  // Whether a routine of the name exists (its own name given back, 19 characters).
  THook<bool(std::string_view name, std::string& own_name)> Find;
  // The call of one (an error code 1 when none has the name).
  THook<TEvalArg(std::string_view name, TPileEvalArg& stack, uint32_t n, TScriptCaller* caller, TNod* context,
                 uint32_t first)>
      Call;
};
extern TScriptRoutineHooks ScriptRoutineHooks;

// Whether the last evaluation of the program ended with an error value.
extern bool LastEvalFailed;

// The constant of the name (ignoring ASCII case); an error code 3 for an unknown name.
TEvalArg FindNamedConstant(std::string_view name);
TEvalArg ApplyBinaryOperator(uint8_t code, const TEvalArg& left, const TEvalArg& right);

// A value of the numeric form of a formula.
struct TEvalNumber {
  double Number = 0;     // a digital value reads 0 or 1
  bool Digital = false;  // a Boolean, else a number
};

class TEval {
 public:
  TEval(std::string_view text, TNod* context, uint8_t categories);

  // Copies the text (255 characters) and compiles it.
  void SetText(std::string_view text);
  const std::string& Text() const { return text_; }
  TNod* Context() const { return context_; }
  void SetContext(TNod* context) { context_ = context; }
  const TPileEvalArg& Compiled() const { return compiled_; }
  // True when a text compiled into nothing usable: no item at all, or nesting beyond the limit.
  bool CompileFailed() const { return compile_failed_; }

  // Evaluates the compiled list; bare names read the script arguments from `args` on; the caller goes to
  // every call. Sets LastEvalFailed.
  TEvalArg Evaluate(TMathArg* args = nullptr, TScriptCaller* caller = nullptr);
  bool AsBoolean(TMathArg* args = nullptr, TScriptCaller* caller = nullptr) {
    return ValueToBoolean(Evaluate(args, caller));
  }
  int32_t AsInteger(TMathArg* args = nullptr, TScriptCaller* caller = nullptr) {
    return ValueToInteger(Evaluate(args, caller));
  }
  double AsDouble(TMathArg* args = nullptr, TScriptCaller* caller = nullptr) {
    return ValueToDouble(Evaluate(args, caller));
  }
  std::string AsString(TMathArg* args = nullptr, TScriptCaller* caller = nullptr) {
    return ValueToString(Evaluate(args, caller));
  }

 private:
  void Compile();
  void NextToken();
  void Append(const TEvalArg& item) { compiled_.Push(item); }
  bool AtEnd() const { return token_.Tag == kEaNone; }
  bool TokenIsOperator(uint8_t lo, uint8_t hi) const;
  bool TokenIsOperatorOf(std::initializer_list<uint8_t> codes) const;
  bool TokenIsMarker(uint8_t code) const { return token_.Tag == kEaMarker && token_.Code == code; }
  void ParseComparison(int depth);
  void ParseSum(int depth);
  void ParseProduct(int depth);
  void ParsePower(int depth);
  void ParsePrimary(int depth);
  void ParseCall(int depth);
  // The numeric form (see above).
  struct TNumStep {
    uint8_t Kind = 0;   // push a value, a script argument or a path's value, or apply an operator
    uint8_t Code = 0;   // the operator
    uint32_t Item = 0;  // the compiled item of the name (1-based)
    TEvalNumber Value;  // the value pushed
    // The node the path found from Context while NodPathChanges read Changes; nullptr: none kept.
    TNod* Node = nullptr;
    TNod* Context = nullptr;
    uint32_t Changes = 0;
  };
  void CompileNumeric();
  bool EvaluateNumeric(TMathArg* args, TEvalArg& result);
  bool ReadPathValue(TNumStep& step, TEvalNumber& out);
  TEvalArg ResolveItem(TPileEvalArg& stack, TMathArg* args);
  // A "#" constant or a name (path or script argument) as its value; any other item as it is.
  TEvalArg Resolve(const TEvalArg& item, TMathArg* args);

  std::string text_;
  TNod* context_ = nullptr;
  uint8_t categories_ = 0;
  TPileEvalArg compiled_;
  TPileEvalArg work_;
  std::vector<TNumStep> numeric_;  // empty: the formula has no numeric form
  std::vector<TEvalNumber> numeric_stack_;
  size_t position_ = 0;
  TEvalArg token_;
  bool compile_failed_ = false;
};
