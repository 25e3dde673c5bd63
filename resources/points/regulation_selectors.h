// The selectors and rows of the points' pages: controller kind, automatic/manual positions, the export
// format and a property's input row. Each writes a select bound to the property node it is given (the page
// applies the posted value to that node with the user's rights); read-only it writes the text of the current
// choice.
#pragma once

#include <cstdint>
#include <string_view>

class THTMLBuffer;
class TNod;

constexpr uint32_t kTextAutoManual = 954602;  // "Automatique/Manuel", the caption of the mode selectors

// Unless inline_row, a row captioned "Type de régulation"; the six controller kinds, the kind clamped to
// 0..5. Answers the kind shown.
int WritePIDModeSelector(THTMLBuffer& page, TNod& kind, bool inline_row, bool editable);
// "Automatique/Manuel": 0 "Automatique", 1 "Forcé manuel: " + true_text, 2 "Forcé manuel: " + false_text
// (mode clamped to 0..2).
void WriteAutoManualSelector(THTMLBuffer& page, TNod& mode, std::string_view true_text,
                             std::string_view false_text, bool editable);
// "Automatique/Manuel": 0 "Automatique", 1 "Forcé manuel"; while forced, a "Valeur" row for the forced value
// (when given) with the unit in parentheses. Read-only: "Forcé manuel (value unit)" or "Automatique".
void WriteAutoForcedSelector(THTMLBuffer& page, TNod& mode, TNod* value, std::string_view unit,
                             bool editable);
// The same two choices as a bare select of the child of the page's current node.
void WriteAutoForcedSelect(THTMLBuffer& page, int16_t width, int32_t child_id);
// A bare select: 0 "Non", 1 "Format HTML", 2 "Format Texte", 3 "Format CSV" (clamped to 0..3).
void WriteExportFormatSelector(THTMLBuffer& page, TNod& format, bool editable);
// A row captioned with the text, holding the text input of the owner's child (its value as text when not
// editable); nothing when the child is missing.
void WriteChildInputRow(THTMLBuffer& page, TNod& owner, uint32_t label, int32_t child_id, bool editable);
// A bare 0/1 select of the Boolean node labelled "Ouvert"/"Fermé" ("Fermé"/"Ouvert" when swapped): the rest
// state of a contact. Read-only: the text of the current choice.
void WriteOpenCloseSelector(THTMLBuffer& page, TNod& node, bool swapped, bool editable);
