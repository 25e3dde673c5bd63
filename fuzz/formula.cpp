// Feeds arbitrary bytes to the formula compiler and evaluator as a formula text, with a small tree for paths.
// Whatever the bytes, compiling and evaluating end (the step budget and nesting bound), the evaluation
// sets LastEvalFailed exactly for an error value, an analog result is never NaN nor infinite, a text result
// keeps within 255 characters, evaluating twice gives the same result, and one evaluation ends within a
// second of processor time even in the sanitized build (every built-in's work is bounded per call).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "functions/formula/evaluator.h"
#include "nodes/named.h"
#include "nodes/values.h"
#include "nodes/variables.h"

namespace {

// Milliseconds of this thread's processor time: the work done, whatever else the machine runs meanwhile.
int64_t FormulaWorkMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void FailFormula(const char* what) {
  std::fprintf(stderr, "formula: %s\n", what);
  std::abort();
}

TNod* FormulaTree() {
  static TNod* top = [] {
    TNod* t = TNod::Create(ClassTNodFolder, ":", nullptr);
    SetAsDouble(*TNod::Create(ClassTNodVarDouble, "A", t), 12.5);
    SetAsText(*TNod::Create(ClassTNodVarString, "S", t), "text");
    SetAsBoolean(*TNod::Create(ClassTNodVarBoolean, "B", t), true);
    t->RunStage(kNodStageStart);
    return t;
  }();
  return top;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TEval eval(text, FormulaTree(), CategorySet({kFnctCatScript, kFnctCatFormula}));
  const int64_t start = FormulaWorkMs();
  const TEvalArg first = eval.Evaluate();
  if (FormulaWorkMs() - start > 1000) FailFormula("an evaluation overran");
  if (LastEvalFailed != (first.Tag == kEaError)) FailFormula("LastEvalFailed differs from the result");
  if (first.Tag == kEaAnalog && !std::isfinite(first.Analog)) FailFormula("analog result not finite");
  if (first.Length > kEvalTextMax) FailFormula("text beyond 255 characters");
  const TEvalArg second = eval.Evaluate();
  if (second.Tag != first.Tag || (first.Tag == kEaAnalog && first.Analog != second.Analog) ||
      second.TextView() != first.TextView())
    FailFormula("a second evaluation differs");
  return 0;
}
