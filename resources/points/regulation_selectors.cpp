/*
 * Turns the number stored in a property node into a select on a page, or into plain text when the
 * page is read-only. The mode, kind and format selectors clamp the number to the listed choices,
 * build the entries with AddChoice and hand the finished string to the page together with the
 * node. Clamping only affects what is shown, as no function here writes to a node. An entry's
 * position is also its stored value, so reordering captions would change the meaning of saved
 * settings.
 */
#include "resources/points/regulation_selectors.h"

#include <algorithm>
#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/node.h"
#include "nodes/values.h"
#include "resources/points/regulation.h"
#include "resources/points/regulation_texts.h"

namespace {

constexpr uint32_t kTextAutomatic = 954920;  // "Automatique"
constexpr uint32_t kTextForced = 954921;     // "Forcé manuel"
constexpr uint32_t kTextValue = 954603;
constexpr uint32_t kTextPIDKind = 954604;
// The caption id is this base plus the format value 0..3, so the four texts must keep consecutive
// ids: format 2 reads text 954607.
constexpr uint32_t kTextFormatNone = 954605;  // then HTML, text, CSV

// "value=caption" entries joined by "|", the current one marked with "#".
void AddChoice(std::string& choices, int value, int current, std::string_view caption) {
  // An empty string marks the first entry, so callers must start with an empty one. Captions A and
  // B with current 1 give "0=A|#1=B".
  if (!choices.empty()) choices += '|';
  if (value == current) choices += '#';
  choices += IntToStr(value) + "=" + std::string(caption);
}

// A row with the select of the node, or the current choice's caption when read-only.
void WriteChoiceRow(THTMLBuffer& page, uint32_t caption, TNod& node, const std::string& choices,
                    std::string_view current, bool editable) {
  page.BeginLabelRow(GetText(caption));
  if (editable) {
    page.WriteNodeChoiceSelect(choices, 0, &node);
  } else {
    page.WriteEscaped(current);
  }
  page.EndLabelRow();
}

}  // namespace

int WritePIDModeSelector(THTMLBuffer& page, TNod& kind, bool inline_row, bool editable) {
  // The clamp keeps the index given to PIDModeText in range and leaves one entry marked: a stored
  // 9 shows as 5, a stored -1 as 0.
  const int current = std::clamp<int>(GetAsSmall(kind), 0, kPIDKindCount - 1);
  std::string choices;
  for (int i = 0; i < kPIDKindCount; ++i) AddChoice(choices, i, current, PIDModeText(i));
  if (inline_row) {
    if (editable) {
      page.WriteNodeChoiceSelect(choices, 0, &kind);
    } else {
      page.WriteEscaped(PIDModeText(current));
    }
  } else {
    WriteChoiceRow(page, kTextPIDKind, kind, choices, PIDModeText(current), editable);
  }
  // The regulation tab chooses the gain or band caption and the integral and derivative rows from
  // this answer, so it has to be the clamped kind and not the raw stored number.
  return current;
}

void WriteAutoManualSelector(THTMLBuffer& page, TNod& mode, std::string_view true_text,
                             std::string_view false_text, bool editable) {
  const int current = std::clamp<int>(GetAsSmall(mode), 0, 2);
  // The index is the stored mode, and the read-only row takes captions[current] from the same
  // array, so both forms of the row agree.
  const std::string captions[3] = {GetText(kTextAutomatic),
                                   GetText(kTextForced) + ": " + std::string(true_text),
                                   GetText(kTextForced) + ": " + std::string(false_text)};
  std::string choices;
  for (int i = 0; i < 3; ++i) AddChoice(choices, i, current, captions[i]);
  WriteChoiceRow(page, kTextAutoManual, mode, choices, captions[current], editable);
}

void WriteAutoForcedSelector(THTMLBuffer& page, TNod& mode, TNod* value, std::string_view unit,
                             bool editable) {
  const int current = std::clamp<int>(GetAsSmall(mode), 0, 1);
  if (!editable) {
    std::string text = GetText(current != 0 ? kTextForced : kTextAutomatic);
    if (current != 0 && value != nullptr) text += " (" + GetAsText(*value) + " " + std::string(unit) + ")";
    page.WriteLabelNoteRow(GetText(kTextAutoManual), text);
    return;
  }
  std::string choices;
  AddChoice(choices, 0, current, GetText(kTextAutomatic));
  AddChoice(choices, 1, current, GetText(kTextForced));
  // The read-only case has already returned, so the caption of the current choice is not used and
  // can stay empty.
  WriteChoiceRow(page, kTextAutoManual, mode, choices, "", true);
  // The row follows the stored mode, not the choice being made in the browser, so it appears once
  // the page is written again after the switch to forced.
  if (current == 0 || value == nullptr) return;
  page.BeginLabelRow(GetText(kTextValue));
  page.WriteNodeTextInput(10, false, value, "", "", false, "");
  if (!unit.empty()) page.WriteEscaped(" (" + std::string(unit) + ")");
  page.EndLabelRow();
}

void WriteAutoForcedSelect(THTMLBuffer& page, int16_t width, int32_t child_id) {
  TNod* node = page.CurrentNode != nullptr ? page.CurrentNode->ChildById(child_id) : nullptr;
  if (node == nullptr) return;
  const int current = std::clamp<int>(GetAsSmall(*node), 0, 1);
  std::string choices;
  AddChoice(choices, 0, current, GetText(kTextAutomatic));
  AddChoice(choices, 1, current, GetText(kTextForced));
  page.WriteNodeChoiceSelect(choices, width, node);
}

void WriteExportFormatSelector(THTMLBuffer& page, TNod& format, bool editable) {
  const int current = std::clamp<int>(GetAsSmall(format), 0, 3);
  std::string choices;
  for (int i = 0; i < 4; ++i)
    AddChoice(choices, i, current, GetText(kTextFormatNone + static_cast<uint32_t>(i)));
  if (editable) {
    page.WriteNodeChoiceSelect(choices, 0, &format);
  } else {
    page.WriteEscaped(GetText(kTextFormatNone + static_cast<uint32_t>(current)));
  }
}

void WriteChildInputRow(THTMLBuffer& page, TNod& owner, uint32_t label, int32_t child_id, bool editable) {
  TNod* child = owner.ChildById(child_id);
  // Tested before the row is opened, so a missing child leaves neither a caption without input nor
  // an unclosed row.
  if (child == nullptr) return;
  page.BeginLabelRow(GetText(label));
  if (editable) {
    page.WriteNodeTextInput(12, false, child, "", "", false, "");
  } else {
    page.WriteEscaped(GetAsText(*child));
  }
  page.EndLabelRow();
}

void WriteOpenCloseSelector(THTMLBuffer& page, TNod& node, bool swapped, bool editable) {
  const std::string open = GetText(kTextRegOpen), closed = GetText(kTextRegClosed);
  // Indexed by the node's Boolean. Swapping exchanges the captions only, and the stored value
  // keeps its meaning: a true node reads "Fermé", or "Ouvert" when swapped.
  const std::string choices[2] = {swapped ? closed : open, swapped ? open : closed};
  const bool on = GetAsBoolean(node);
  if (!editable) {
    page.WriteEscaped(choices[on ? 1 : 0]);
    return;
  }
  // The mark goes on exactly one of the two entries. A true node, not swapped, gives
  // "0=Ouvert|#1=Fermé".
  page.WriteNodeChoiceSelect(
      std::string(on ? "" : "#") + "0=" + choices[0] + "|" + (on ? "#" : "") + "1=" + choices[1], 0, &node);
}
