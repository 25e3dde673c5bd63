/*
 * Function blocks that evaluate a formula child and copy its result to an output pin, with the
 * evaluation's failure on a second pin. The create stage adds the formula and the pins and derives
 * the formula's result type from the class id; Compute and the kind record choose by the same ids.
 * Compute evaluates first and reads the error flag afterwards, because the flag describes the
 * latest evaluation. The formula pointer is set at creation and dropped at the free stage, and
 * computing and page writing return early while it is null.
 */
#include "functions/formula/formula_blocks.h"

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/root.h"
#include "nodes/values.h"

namespace {

constexpr uint32_t kTextEvaluateur = 953110;  // "Evaluateur": the kind record's name
constexpr uint32_t kTextFormulaBool = 953111;
constexpr uint32_t kTextFormulaAnalog = 953112;
constexpr uint32_t kTextFormulaString = 953113;
constexpr uint32_t kTextEditFormula = 953114;  // "Editer la formule"

// Pictures of the three variants' drawings.
constexpr uint32_t kPicFormulaBool = 98;
constexpr uint32_t kPicFormulaAnalog = 203;
constexpr uint32_t kPicFormulaString = 307;

}  // namespace

// The base keeps ResultPinClass pure virtual, so only the variants can be instantiated. Their ids
// 585, 586 and 587 are compared as plain numbers further down; an id that matches neither 585 nor
// 586 is handled as text.
ORVO_NOD_CLASS_DEFINE(TNodFnctFormula, TNodFnct, NodInfoDefault(kKindNil, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodFnctFormulaBool, TNodFnctFormula,
                      NodInfo(kKindNil, 585, kIconFnct, kTextFormulaBool));
ORVO_NOD_CLASS_DEFINE(TNodFnctFormulaAnalog, TNodFnctFormula,
                      NodInfo(kKindNil, 586, kIconFnct, kTextFormulaAnalog));
ORVO_NOD_CLASS_DEFINE(TNodFnctFormulaString, TNodFnctFormula,
                      NodInfo(kKindNil, 587, kIconFnct, kTextFormulaString));

void TNodFnctFormula::HandleStage(uint8_t stage) {
  // The block base computes once at the start stage: the formula and pins must exist before.
  if (stage == kNodStageCreate) {
    // At creation the base runs before the children are added, and the return below keeps it from
    // receiving the same stage a second time.
    TNodFnct::HandleStage(stage);
    formula_ =
        static_cast<TNodPropFormula*>(DeclareProperty(kFormula, ClassTNodPropFormula, kNodDeclared, 0));
    if (formula_ != nullptr) {
      const uint32_t id = GetInfo().ClassId;
      formula_->SetResultType(id == 585   ? TNodPropFormula::kResultDigital
                              : id == 586 ? TNodPropFormula::kResultAnalog
                                          : TNodPropFormula::kResultText);
    }
    GetOrCreateIOPin(*this, kError, ClassTNodPropIOOutDigital, 1, false, false, "Error");
    CreateIOPin(*this, kOut, ResultPinClass(), 1, true, false, kTextPinOut);
    return;
  }
  // Cleared before the base frees its part, so a Compute or page call from here on returns early.
  if (stage == kNodStageFree) formula_ = nullptr;
  TNodFnct::HandleStage(stage);
}

std::string TNodFnctFormula::GetChildName(int32_t id) const {
  if (id == kFormula) return "Formula";
  return TNodFnct::GetChildName(id);
}

void TNodFnctFormula::Compute() {
  if (formula_ == nullptr) return;
  TNod* root = Root();
  uint8_t second = root != nullptr && root->IsOfClass(ClassTNodRoot)
                       ? static_cast<TNodRoot*>(root)->LocalDate().Second
                       : static_cast<uint8_t>(0);
  // Calls at seconds 12, 12 and 13 evaluate twice. The evaluated_ flag lets the very first call
  // through even at second 0, which equals the initial last_second_. Without a root the second
  // stays 0, so only the first call evaluates.
  if (evaluated_ && second == last_second_) return;
  evaluated_ = true;
  last_second_ = second;
  switch (GetInfo().ClassId) {
    case 585:
      SetChildBoolean(*this, kOut, formula_->AsBoolean());
      break;
    case 586:
      SetChildDouble(*this, kOut, formula_->AsDouble());
      break;
    default:
      SetChildText(*this, kOut, formula_->AsString());
      break;
  }
  // Read after the evaluation above, which refreshes the flag; read earlier, it would describe the
  // previous run.
  SetChildBoolean(*this, kError, formula_->ErrorFlag());
}

void TNodFnctFormula::GetKindRecord(TKindRecord& record) {
  TNodFnct::GetKindRecord(record);
  record.NameText = kTextEvaluateur;
  const uint32_t id = GetInfo().ClassId;
  record.Picture = id == 585 ? kPicFormulaBool : id == 586 ? kPicFormulaAnalog : kPicFormulaString;
}

void TNodFnctFormula::WriteHeaderExtra(uint64_t& buttons) {
  TNodFnct::WriteHeaderExtra(buttons);
  buttons &= ~HeaderButtons({10, 12});
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || formula_ == nullptr) return;
  std::string script =
      p->BuildPopupScript(formula_, kFormulaFrameSet, "", "WF" + formula_->GetName(), 800, 300, true);
  p->AddHeaderButton(static_cast<int32_t>(formula_->GetInfo().Icon), GetText(kTextEditFormula) + "...",
                     script);
}

void TNodFnctFormula::WriteIOTablePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || formula_ == nullptr || !UserLevelAtLeast(3) || p->PageCode != kFnctPageDefault) return;
  // The heading shows the outcome of the last Compute, kept on the pin, while FormulaResultText
  // below evaluates the formula anew and leaves the pins alone.
  const bool failed = GetChildBoolean(*this, kError);
  p->Write("<table cellspacing=\"0\" cellpadding=\"2\"><tr><td style=\"border:2px solid #FAD278\">");
  p->WriteSpanTextById(failed ? kTextFormulaError : kTextFormula, true, false);
  p->Write("</td><td rowspan=\"4\" style=\"width:120px;vertical-align:top\">");
  TNodFnct::WriteIOTablePage();
  p->Write("</td></tr><tr><td>");
  p->WriteReadOnlyTextArea(60, 5, GetAsText(*formula_));
  p->Write("</td></tr><tr><td>");
  p->WriteSpanTextById(kTextFormulaResult, true, false);
  p->Write("</td></tr><tr><td>");
  const std::string result = FormulaResultText(*formula_);
  if (formula_->ResultType() == TNodPropFormula::kResultText) {
    p->WriteReadOnlyTextArea(60, 5, result);
  } else {
    p->WriteEscaped(result);
  }
  p->Write("</td></tr></table>");
}
