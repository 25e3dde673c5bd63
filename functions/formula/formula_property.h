// A formula property: its value is a formula text, compiled when set and evaluated on demand with the
// property itself as the context of relative paths; the error flag tells whether the last evaluation
// failed. Its page is the formula editor (a frameset: the editor, the result and the help side bar).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "functions/formula/evaluator.h"
#include "kernel/hook.h"
#include "nodes/named.h"

class THTMLBuffer;

constexpr uint32_t kTextFormula = 953100;           // "Formule" / "Formula"
constexpr uint32_t kTextFormulaError = 953101;      // "Erreur dans la formule !" / "Error in formula !"
constexpr uint32_t kTextFormulaResult = 953102;     // "Résultat" / "Result"
constexpr uint32_t kTextFormulaFunction = 953103;   // "Fonction" / "Function"
constexpr uint32_t kTextFormulaVariable = 953104;   // "Variable"
constexpr uint32_t kTextFormulaRessource = 953105;  // "Ressource" / "Resource"
constexpr uint32_t kIconFormula = kNodDefaultIcon;

// The pages of the editor, by the page code of the request: the frameset, the editor, the result, the help.
enum : int32_t {
  kFormulaFrameSet = 0,
  kFormulaFrameEdit = 1,
  kFormulaFrameResult = 2,
  kFormulaFrameHelp = 3
};

// The tree of public variables in the help side bar (supplied by the explorer pages): writes it into the
// page; empty: the panel stays empty.
extern THook<void(THTMLBuffer& page, TNod& formula)> WritePublicVariableTreeHook;

class TNodPropFormula : public TNodPropVirtual {
 public:
  enum : uint8_t { kResultNone = 0, kResultDigital = 1, kResultAnalog = 2, kResultText = 3 };

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // A String value holding the formula text (empty without an evaluator).
  bool GetValue(TZODValue& value) override;
  // Sets the text (compiling it), evaluates it once and keeps the error flag.
  bool SetValue(const TZODValue& value) override;
  void WritePage() override;

  // Evaluate with no script arguments and no caller; the error flag takes LastEvalFailed.
  bool AsBoolean();
  double AsDouble();
  std::string AsString();

  bool ErrorFlag() const { return error_; }
  uint8_t ResultType() const { return result_type_; }
  void SetResultType(uint8_t type) { result_type_ = type; }
  TEval* Eval() const { return eval_.get(); }

 private:
  TEvalArg EvaluateOnce();
  void WriteFrameSet(THTMLBuffer& page);
  void WriteEditor(THTMLBuffer& page);
  void WriteResult(THTMLBuffer& page);
  void WriteHelp(THTMLBuffer& page);

  std::unique_ptr<TEval> eval_;
  bool error_ = true;
  uint8_t result_type_ = kResultNone;
};

ORVO_NOD_CLASS(TNodPropFormula);

// The result of the formula as the pages show it, by its result type.
std::string FormulaResultText(TNodPropFormula& formula);
