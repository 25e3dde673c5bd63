// The selectors that edit pages place for named styles: the style select, the link-target choice, the
// label position and the choice rows of the style editor.
#include <algorithm>
#include <string>

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/text_style.h"
#include "nodes/values.h"
#include "web/styles/style_texts.h"
#include "web/styles/web_styles.h"

namespace {

// The link targets: the frame names a link opens in ("---": none).
constexpr const char* kTargetNames[] = {"_self", "_blank", "_parent", "_top"};

// A select named by the property's path: "---" (0), then the texts first_text + 0 .. for values 1..last;
// the current value, clamped to the list, is selected.
void WriteListChoiceRow(int32_t label_id, TNod* property, int32_t first_text, int32_t last) {
  THTMLBuffer* p = CurrentPageBuffer;
  // A missing property simply leaves its row out, so callers can pass the result of ChildById
  // untested.
  if (p == nullptr || property == nullptr) return;
  // Clamping makes sure that one option is selected even for a stored value outside the list: with
  // last = 4, a value of 7 selects option 4.
  const int32_t value = std::clamp(GetAsLong(*property), 0, last);
  p->BeginLabelRow(GetText(label_id));
  p->BeginSelect(1, 0, property->GetPath(), false, "", !p->WritePermission);
  p->AddOption("0", "---", value == 0, "");
  // Value 0 has no text of its own, hence the minus one: for the effects, value 3 takes text
  // 963060 + 3 - 1 = 963062.
  for (int32_t v = 1; v <= last; ++v)
    p->AddOption(std::to_string(v), GetText(first_text + v - 1), value == v, "");
  p->EndSelect();
  p->EndLabelRow();
}

}  // namespace

// The last values of this and the next three rows match the limits in kStyleProperties (3, 8, 4
// and 8). They must be changed together: SetChildValue would cut a higher choice back to the
// limit.
void WriteFontStyleChoiceRow(int32_t label_id, TNod* property) {
  WriteListChoiceRow(label_id, property, kTextFontStyleFirst, 3);
}
void WriteAlignVChoiceRow(int32_t label_id, TNod* property) {
  WriteListChoiceRow(label_id, property, kTextAlignVFirst, 8);
}
void WriteAlignHChoiceRow(int32_t label_id, TNod* property) {
  WriteListChoiceRow(label_id, property, kTextAlignHFirst, 4);
}
void WriteEffectChoiceRow(int32_t label_id, TNod* property) {
  WriteListChoiceRow(label_id, property, kTextEffectFirst, 8);
}

void WriteLabelPositionRow(int32_t label_id, TNod* property, bool with_centre) {
  // Without the centre choice a stored 5 is shown as 4, because the row clamps to its last option.
  WriteListChoiceRow(label_id, property, kTextLabelPositionFirst, with_centre ? 5 : 4);
}

void WriteStyleSelect(TNod* property) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || property == nullptr) return;
  // The property holds the path of a style, not its name, so the comparisons below use GetPath.
  const std::string current = GetAsText(*property);
  TNodFolderWebStyle* folder = WebStyleFolder();
  const TNodWebStyle* chosen = nullptr;
  // The chosen style is looked up first because the select's own look must be known before its
  // options are written.
  if (folder != nullptr && !current.empty())
    for (TNod* c = folder->FirstChild(); c != nullptr && chosen == nullptr; c = c->NextSibling())
      if (c->GetPath() == current) chosen = dynamic_cast<const TNodWebStyle*>(c);
  std::string look = chosen != nullptr ? BuildTextStyle(chosen->Style(), false) : std::string();
  p->BeginSelect(0, 0, property->GetPath(), false, look + "width: 150px;", !p->WritePermission);
  // The empty value stands for no style. It is selected only when the property is empty; a path
  // that matches no style marks no option.
  p->AddOption("", "-" + GetText(kTextStyleNo) + "-", current.empty(), "");
  if (folder != nullptr) {
    for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* s = dynamic_cast<TNodWebStyle*>(c);
      if (s == nullptr) continue;
      const std::string path = s->GetPath();
      // Each option is drawn in the style it offers, so the list doubles as a preview.
      p->AddOption(path, s->GetLabel(), path == current, BuildTextStyle(s->Style(), false));
    }
  }
  p->EndSelect();
}

void WriteStyleSelectRow(int32_t label_id, TNod* property) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || property == nullptr) return;
  p->BeginLabelRow(GetText(label_id));
  p->Write("<table cellSpacing=\"0\" cellPadding=\"0\" border=\"0\"><tr><td>");
  WriteStyleSelect(property);
  p->Write("</td><td>");
  // Without a style folder there is nothing to open and the button is left out; the select then
  // offers only the entry for no style.
  if (TNodFolderWebStyle* folder = WebStyleFolder()) {
    std::string name;
    const std::string current = GetAsText(*property);
    // The path is translated to a child name, because the folder's page finds its selection by
    // name. If the name stays empty, the folder selects its first style.
    for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->GetPath() == current) name = c->GetName();
    p->WritePopupButton(folder, kStylePageFrameset, AppendUrlParam("STYLE", name), "WFrameStyle",
                        GetText(kTextStyles), 800, 600, 0);
  }
  p->Write("</td></tr></table>");
  p->EndLabelRow();
}

void WriteTargetSelectRow(int32_t label_id, TNod* owner, int32_t property_id) {
  THTMLBuffer* p = CurrentPageBuffer;
  TNod* property = owner != nullptr ? owner->ChildById(property_id) : nullptr;
  if (p == nullptr || property == nullptr) return;
  p->BeginLabelRow(GetText(label_id));
  p->WriteNodeTextInputWithChoices(property, 20);
  p->AddOption("", "---", true, "");
  // The four names and the four texts from kTextTargetFirst on run in the same order.
  for (int i = 0; i < 4; ++i) p->AddOption(kTargetNames[i], GetText(kTextTargetFirst + i), false, "");
  std::string names;
  // The views below point into this string, so it must stay unchanged until the loop has ended.
  FrameNamesHook(names);
  std::string_view rest = names;
  // Takes one name per turn up to the next bar; the last has no bar and empties the rest.
  // "left||_top|main" adds left and main: the empty name is skipped, and _top is already among the
  // fixed targets.
  while (!rest.empty()) {
    size_t bar = rest.find('|');
    std::string_view name = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    bool reserved =
        std::find(std::begin(kTargetNames), std::end(kTargetNames), name) != std::end(kTargetNames);
    if (!name.empty() && !reserved) p->AddOption(name, name, false, "");
  }
  p->EndSelect();
  p->EndLabelRow();
}

std::string StoreChildFrameName(std::string_view value) {
  return CutText(value, 31);
}
