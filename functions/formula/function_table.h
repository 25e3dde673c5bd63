// The built-in function table of formulas and scripts: 245 entries in a fixed order (the page-event codes of
// scripts are table indexes, so the order is an interface), each with its name, category, help group and
// signature; the lookup of a name and the dispatcher that runs a function on the arguments the evaluator left
// on its work stack.
#pragma once

#include <cstdint>
#include <string_view>

#include "functions/formula/eval_arg.h"

class TNod;
class TPileEvalArg;

struct TBuiltinFunction {
  const char* Name;       // 27 characters at most
  uint8_t Category;       // 1 script statement, 2 formula function, 3 page event and session, 4 communication
  uint32_t GroupText;     // text id of the help group label
  const char* Signature;  // help text of the arguments (127 characters at most)
};

constexpr int kBuiltinFunctionCount = 245;

// Table indexes named by the code (1-based).
enum : int {
  kFnOnInit = 1,
  kFnOnDrawBack = 2,
  kFnOnClick = 6,
  kFnBoolean = 7,
  kFnString = 13,
  kFnNot = 14,
  kFnMin = 24,
  kFnStrLower = 32,
  kFnStrToSQLStr = 52,
  kFnBLOB = 53,
  kFnBLOBWrite = 60,
  kFnRadFromDeg = 89,
  kFnLog = 107,
  kFnYear = 110,
  kFnClock = 123,
  kFnZelTimeOfDateTime = 133,
  kFnSelf = 134,
  kFnIndex = 244,
  kFnSelect = 245,
};

// Entry i (1-based); nullptr outside 1..245.
const TBuiltinFunction* BuiltinFunction(int index);
// The index of the first entry whose name equals the name ignoring ASCII case and whose category is in the
// set (bit n = category n); 0 when none.
int FindBuiltinFunction(std::string_view name, uint8_t categories);

// Runs function `index` on the arguments between index n (the first) and index first (the lowest) of the
// work stack; the caller is the running script, else nullptr. Never fails: a missing argument
// gives the function's default or an error value.
TEvalArg CallBuiltinFunction(int index, TPileEvalArg& stack, uint32_t n, TScriptCaller* caller, TNod* context,
                             uint32_t first);
