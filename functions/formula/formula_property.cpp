/*
 * Keeps a formula's text in an evaluator, evaluates it on request and serves its editor as a set
 * of frames. Setting a value, the typed readers and the result page all go through EvaluateOnce,
 * which also refreshes the error flag, so there is no cached result: each read runs the formula
 * again. The evaluator lives from the create stage to the free stage, and outside that span the
 * text reads empty and an evaluation reports an error. The page code of a request decides which
 * frame WritePage writes, and the frameset produces the addresses that carry those codes.
 */
#include "functions/formula/formula_property.h"

#include "functions/formula/function_tree.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/resource.h"

ORVO_NOD_CLASS_DEFINE(TNodPropFormula, TNodPropVirtual, NodInfo(kKindString, 16, kIconFormula, kTextFormula));

THook<void(THTMLBuffer& page, TNod& formula)> WritePublicVariableTreeHook;

void TNodPropFormula::HandleStage(uint8_t stage) {
  TNodPropVirtual::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // The property passes itself as the evaluation context. Functions of both the script and the
    // formula category are accepted here, although the help panel lists only the formula ones.
    eval_ = std::make_unique<TEval>("", this, CategorySet({kFnctCatScript, kFnctCatFormula}));
  } else if (stage == kNodStageFree) {
    eval_.reset();
  }
}

bool TNodPropFormula::GetValue(TZODValue& value) {
  ValueFromStr(value, eval_ != nullptr ? std::string_view(eval_->Text()) : std::string_view());
  return true;
}

bool TNodPropFormula::SetValue(const TZODValue& value) {
  if (eval_ == nullptr) {
    error_ = true;
    return true;
  }
  std::string text = ValueAsStr(value);
  // Compared before SetText replaces the old text. The evaluation then runs even for an unchanged
  // text, which refreshes the error flag, while Changed is called only for a real difference.
  bool changed = text != eval_->Text();
  eval_->SetText(text);
  EvaluateOnce();
  if (changed) Changed();
  return true;
}

TEvalArg TNodPropFormula::EvaluateOnce() {
  if (eval_ == nullptr) {
    error_ = true;
    return TEvalArg::Error(kEvalErrorSyntax);
  }
  TEvalArg result = eval_->Evaluate();
  // LastEvalFailed is shared by all evaluations, so it is copied at once, before another one can
  // overwrite it.
  error_ = LastEvalFailed;
  return result;
}

bool TNodPropFormula::AsBoolean() {
  return ValueToBoolean(EvaluateOnce());
}

double TNodPropFormula::AsDouble() {
  return ValueToDouble(EvaluateOnce());
}

std::string TNodPropFormula::AsString() {
  return ValueToString(EvaluateOnce());
}

std::string FormulaResultText(TNodPropFormula& formula) {
  switch (formula.ResultType()) {
    case TNodPropFormula::kResultDigital:
      return BoolToStr(formula.AsBoolean());
    case TNodPropFormula::kResultAnalog:
      return FloatToStr(formula.AsDouble());
    default:
      return formula.AsString();
  }
}

// ---- the editor

void TNodPropFormula::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  switch (p->PageCode) {
    case kFormulaFrameEdit:
      WriteEditor(*p);
      break;
    case kFormulaFrameResult:
      WriteResult(*p);
      break;
    case kFormulaFrameHelp:
      WriteHelp(*p);
      break;
    // Code 0 and any unknown code give the frameset, so a plain request for the property opens the
    // whole editor.
    default:
      WriteFrameSet(*p);
      break;
  }
}

namespace {

void WriteFormulaFrame(THTMLBuffer& page, TNod& node, std::string_view name, int32_t frame) {
  // The frame code in the address brings the browser's next request back to WritePage for that one
  // frame. The address is escaped because it stands inside a quoted attribute.
  page.Write("<frame name=\"" + std::string(name) +
             "\" frameborder=\"0\" framespacing=\"0\" noresize marginwidth=\"0\" marginheight=\"0\" src=\"" +
             Escape(page.NodeUrlWithParams(&node, frame, ""), kEscapeHtmlAttribute) + "\" scrolling=\"no\">");
}

}  // namespace

void TNodPropFormula::WriteFrameSet(THTMLBuffer& page) {
  std::string title = NodeTitle(*this);
  if (TNodRess* resource = NearestResourceOf(Parent())) {
    title += " - " + GetText(kTextFormulaRessource) + " " + DoubleQuoted(resource->GetLabel());
  }
  // The page content written so far is dropped, since a frameset must be a whole document of its
  // own.
  page.Clear(false);
  page.BeginRawAnswer();
  page.Write("<!DOCTYPE html><html><head><title>");
  page.WriteEscaped(title);
  page.Write(
      "</title><meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"></head>"
      "<frameset id=\"FrFWC\" cols=\"*,300\" frameborder=\"0\" framespacing=\"0\" border=\"0\">"
      "<frameset id=\"FrFMM\" rows=\"225,200\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
  WriteFormulaFrame(page, *this, "FrFormulaEdit", kFormulaFrameEdit);
  // The editor's load script finds this frame by the name FrFormulaResult, so the two must stay
  // equal.
  WriteFormulaFrame(page, *this, "FrFormulaResult", kFormulaFrameResult);
  page.Write("</frameset>");
  WriteFormulaFrame(page, *this, "FrFormulaSlide", kFormulaFrameHelp);
  page.Write("</frameset></html>");
  page.EndRawAnswer();
}

void TNodPropFormula::WriteEditor(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginHeaderForm(NodeTitle(*this), static_cast<int32_t>(GetInfo().Icon), this, kFormulaFrameEdit,
                       HeaderButtons({8}), false);
  // Posting the editor reloads the result frame.
  page.AddLoadScriptLine("if(parent.FrFormulaResult){parent.FrFormulaResult.location.reload();}");
  page.WriteSubtitleRowById(error_ ? kTextFormulaError : kTextFormula);
  page.Write("<tr><td colspan=\"2\">");
  page.WriteTextArea(61, 5, kEvalFormulaMax, this, page.WritePermission, "hidden");
  page.Write("</td></tr>");
}

void TNodPropFormula::WriteResult(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(GetText(kTextFormulaResult), this, kFormulaFrameResult, 0, false, false);
  page.WriteSubtitleRowById(kTextFormulaResult);
  page.Write("<tr><td colspan=\"2\">");
  // Evaluates now, so each reload of this frame shows the formula's current result.
  std::string text = FormulaResultText(*this);
  if (result_type_ == kResultDigital || result_type_ == kResultAnalog) {
    page.WriteEscaped(text);
  } else {
    page.WriteReadOnlyTextArea(60, 5, text);
  }
  page.Write("</td></tr>");
}

void TNodPropFormula::WriteHelp(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPlainForm(GetText(kTextFormulaFunction), this, kFormulaFrameHelp, 0, true, false);
  page.BeginSlideGroup(300, 420, 0);
  page.BeginSlidePanel(kTextFormulaFunction, 0, true, 0, true);
  auto* tree = new THTMLTreeFonction(this, nullptr, "FnctTree", false, false, "");
  WriteFunctionTree(*tree, CategorySet({kFnctCatFormula}));
  tree->Render();
  page.EndSlidePanel();
  page.BeginSlidePanel(kTextFormulaVariable, 0, false, 0, true);
  WritePublicVariableTreeHook(page, *this);
  page.EndSlidePanel();
  page.EndSlideGroup();
}
