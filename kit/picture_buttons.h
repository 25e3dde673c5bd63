// Picture buttons and pictures placed or sized by the caller, and the confirmation buttons and links of the
// page kit: free writers on a page buffer. Every text is escaped for the place it lands in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class THTMLBuffer;
class TNod;

// An input of type image running a script (enabled), else a faded picture.
void WriteImageInputButton(THTMLBuffer& page, std::string_view script, int code, std::string_view src,
                           std::string_view title, bool enabled, bool sized);
// A picture of the given size and border; nothing for an empty source.
void WriteImageSized(THTMLBuffer& page, std::string_view src, int16_t width, int16_t height, int16_t border);
// An embedded picture that can be dragged, carrying a value for the drop scripts.
void WriteDraggableImage(THTMLBuffer& page, int32_t picture, std::string_view value);
// A picture button placed absolutely: a script button, or a submit button "BP_<code>" without script.
void WriteImageButtonAt(THTMLBuffer& page, std::string_view script, int code, std::string_view src,
                        std::string_view title, int16_t left, int16_t top, int16_t width, int16_t height);
void WriteLibImageButtonAt(THTMLBuffer& page, std::string_view script, int code, int32_t picture,
                           int32_t title_id, int16_t left, int16_t top, int16_t width, int16_t height);
// WriteConfirmSubmitImage with texts of the text table.
void WriteConfirmSubmitImageById(THTMLBuffer& page, int code, int32_t picture, int32_t confirm_id,
                                 int32_t title_id);
// A picture submit button "BP_<code>" that asks the question first.
void WriteConfirmSubmitButton(THTMLBuffer& page, int code, int32_t picture, std::string_view question,
                              int32_t title_id);
// A text submit button "BP_<code>" that asks the question first (an action that discards unsaved work):
// nothing is posted unless the question is answered yes.
void WriteConfirmTextSubmitButton(THTMLBuffer& page, int code, std::string_view caption,
                                  std::string_view question);
// A confirmation picture that reloads the node's page with "ValConf=<value>" (or another parameter).
void WriteValConfLink(THTMLBuffer& page, std::string_view value, const TNod* node, int32_t code,
                      int32_t picture, int32_t question_id, int32_t title_id);
void WriteParamConfirmLink(THTMLBuffer& page, std::string_view parameter, std::string_view value,
                           const TNod* node, int32_t code, int32_t picture, int32_t question_id,
                           int32_t title_id);

// ---- positioned widgets of drawing-style pages (x, y, width, height in pixels; 0 = not given)
std::string PositionStyle(int16_t x, int16_t y, int16_t width, int16_t height, bool pointer);
void EmitImageTag(int16_t x, int16_t y, int16_t width, int16_t height, int32_t picture,
                  std::string_view title);
void EmitImageTagById(int16_t x, int16_t y, int16_t width, int16_t height, int32_t picture, int32_t title_id);
void EmitClickableImage(int16_t x, int16_t y, int32_t picture, int32_t title_id, std::string_view extra);
void EmitPositionedText(int16_t x, int16_t y, std::string_view text, bool italic, int16_t font_size);
void EmitPositionedTextById(int16_t x, int16_t y, int32_t text_id, bool italic, int16_t font_size);

// ---- grid helpers
// The drop zone row of a styled grid: dropping an item sends it to the node's page as "<parameter>=", by a
// POST when asked (a drop that changes something), else by loading the address.
void EmitDropZoneRow(const TNod* node, int32_t code, std::string_view parameter, bool post = false);
constexpr int32_t kTextDropHere = 934001;  // "Glisser et déposer ici pour ajouter "

// A text for a script string of the tree and script pages: tab a blank, line breaks "\n", quotes and
// backslashes escaped (a character already escaped is copied).
std::string JsQuote(std::string_view text, bool no_break);
// The length of a JsQuote text as a script reads it.
size_t JsUnquotedLength(std::string_view text);
