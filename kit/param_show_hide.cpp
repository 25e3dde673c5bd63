/*
 * Adds to a page the script that folds and unfolds it together with the second iframe of its
 * parent document, and a load line that runs that script once. A click passes switchMode as true,
 * which reverses the current state; the load line passes none, which keeps the state and only
 * brings picture, siblings and height into line with it. For a frame 30 px high low is true, so a
 * click without a mode gives mode 1 (open), while loading gives mode 2 (stays folded).
 */
#include "kit/param_show_hide.h"

#include <string>

#include "kernel/escaping.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"

namespace {

constexpr int32_t kParamShowHidePicOpened = 12700;
constexpr int32_t kParamShowHidePicClosed = 12520;
constexpr int kParamShowHideParametersButtonCode = 0;
// A frame lower than this counts as folded.
constexpr int kParamShowHideFoldedBelow = 50;

}  // namespace

void WriteParamShowHideScript(THTMLBuffer& page, int16_t open_height, int16_t closed_height) {
  page.ParametersButton = true;
  // One copy per page: a later call still sets the button flag but adds no script, so the heights
  // of the first call stay in force.
  if (page.ScriptSectionHas(0, "function WParamDoShowHide(")) return;
  const std::string opened = Escape(LibFileUrlOfKind(kParamShowHidePicOpened, 2), kEscapeScriptString);
  const std::string closed = Escape(LibFileUrlOfKind(kParamShowHidePicClosed, 2), kEscapeScriptString);
  page.AddGlobalScriptLine(
      "\rfunction WParamDoShowHide(el, TheMode, switchMode)\r{\r"
      "var frames = parent && parent.document ? parent.document.getElementsByTagName('iframe') : [];\r"
      "var fr = frames.length > 1 ? frames[1] : null;\r"
      "if (!TheMode) {\rvar low = fr ? fr.offsetHeight < " +
      std::to_string(kParamShowHideFoldedBelow) +
      " : false;\rTheMode = (low == !!switchMode) ? 1 : 2;\r}\r"
      "var begin = document.getElementById('ZELFormBegin');\r"
      "if (TheMode == 1) {\rZEL.H.showSiblings(begin, true);\rif (el) el.src = '" +
      opened + "';\rif (fr) fr.style.height = '" + std::to_string(open_height) +
      "px';\r} else {\rZEL.H.showSiblings(begin, false);\rif (el) el.src = '" + closed +
      "';\rif (fr) fr.style.height = '" + std::to_string(closed_height) +
      "px';\r}\r}\r"
      "function WParamShowHide(event, TheMode)\r{\rvar e = event || window.event;\r"
      "WParamDoShowHide(e ? (e.target || e.srcElement) : null, TheMode, true);\r}");
  page.AddLoadScriptLine("var elBtns = document.getElementsByName('" +
                         page.ButtonName(kParamShowHideParametersButtonCode) +
                         "');\rif (elBtns.length) WParamDoShowHide(elBtns[elBtns.length -1]);");
}
