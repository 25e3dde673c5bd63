// Small writers of form rows and cells, a few texts that pages build, and the page answered when memory runs
// out. Each writes into the current page buffer (CurrentPageBuffer) unless it returns a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TNod;
class THTMLBuffer;

// "<td>" + a check box named MakeControlName(page_code, field), without label, + "</td>".
void EmitCheckBoxCell(int32_t page_code, int32_t field, bool checked);
// A submit button named MakeControlName(page_code, field) showing the text.
void EmitControlButton(int32_t page_code, int32_t field, int32_t text_id, int16_t width);
// A row's label cell: "<tr><td align=Right>" (the page's right-aligned labels) or "<tr><td align=left>",
// the text in bold, "</td>".
void EmitLabelCell(std::string_view text);
void EmitLabelCellById(int32_t text_id);
// A label cell, a text input cell named MakeControlName(page_code, field) and the row end.
void EmitLabelInputRow(int32_t page_code, int32_t field, std::string_view label, std::string_view value,
                       int16_t size);
void EmitLabelRowEnd();
// A centred white cell framed in the colour (six hexadecimal digits), 72 pixels high.
void EmitPictureFrameCell(std::string_view colour, int16_t width);
// For the child of the page's node: a positioned text input when the request may write and the child's value
// is saved with the configuration, else its value as positioned italic text; nothing without the child.
void EmitPositionedChildField(int16_t x, int16_t y, int32_t child_id, int16_t size);
// The opening of a positioned select named by the child's path; the child's value (255 without the child),
// so that the caller writes the options and "</select>".
uint8_t EmitPositionedChildSelect(int16_t x, int16_t y, int32_t child_id, int16_t width, bool submit);
// The sharing mode 0..3 ("50%/50%", "70%/30%", "Minimum", "Maximum"): a select named by the node's path
// when editable, else the mode's text in italics.
void WriteRatioModeField(TNod* node, uint8_t mode, bool editable);
// The button that opens the calculator of the coefficients of f(x)=Ax+B for three coefficient children.
void EmitFxCalcButton(int16_t x, int16_t y, int32_t child_a, int32_t child_b, int32_t child_c, bool flag,
                      int position);

// Every blank as "%20".
std::string EncodeSpacesInUrl(std::string_view text);
// The choice list of the date formats 0..20 whose bit is set in the mask: "n=<name>" separated by "|", the
// current one as "#n=<name>".
std::string DateFormatChoices(int current, uint32_t mask);

// Deletes the node the query parameter "KILL" names (relative to the page's node unless it starts with
// ":"): only on a POST of a user who may delete it; the node goes at the end of the scheduler pass. Whether
// it was deleted.
bool DeleteNodeFromKillParam();
// Adds the function MoveUpDown (a shift-click moves by 10 places, a ctrl-click by 5) to the page's script.
void WriteMoveUpDownScript(THTMLBuffer& page);
// The page answered when a download cannot be built for lack of memory.
void WriteOutOfResourcesPage();
