// The page kit: the writers of node pages. The writers themselves are operations of the page buffer
// (web/page_buffer.h: forms and header bar, title bars and scripts, label and edit rows, inputs and selects,
// tables and tabs, buttons, paging); this header adds the free helpers they share and that pages call
// directly: colours, the skin's pictures, sub-window scripts, inline frames and duration rows.
//
// Every text that reaches the page is HTML-escaped, and every text that goes into a script string is
// escaped for a script string, whatever the caller passes: both through Escape (kernel/escaping.h) with the
// set of the place written into (kEscapeHtmlText, kEscapeHtmlAttribute, kEscapeScriptString,
// kEscapeScriptQuotes, kEscapeUrlPart).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "kernel/hook.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"

class TNod;

// ---- picture positions of the page kit (embedded GIF files)
enum : int32_t {
  kPicEnable = 13444,
  kPicCancel = 13538,
  kPicAdd = 13694,
  kPicDelete = 13896,
  kPicRefresh = 15990,
  kPicPrint = 19209,
  kPicBack = 16788,
  kPicFirst = 11725,
  kPicPrevious = 11868,
  kPicNext = 11970,
  kPicLast = 12078,
  kPicClose = 16962,
  kPicParameters = 12700,
  kPicHelper = 17599,
  kPicCommand = 12880,
  kPicChoices = 42388,
  kPicBusy = 24126,
};

// Text ids of the page kit.
enum : int32_t {
  kTextEnable = 17065,
  kTextCancel = 16552,
  kTextAdd = 16807,
  kTextDelete = 16710,
  kTextRefresh = 17241,
  kTextPrint = 19268,
  kTextBack = 16980,
  kTextClose = 16606,
  kTextParameters = 10149,
  kTextPage = 10006,
  kTextRecord = 20975,
  kTextWouldYouDelete = 40734,
  kTextWouldYouDuplicate = 972000,
  kTextLegend = 6951,
  kTextLabel = 15584,
  kTextLinkRefused = 978350,    // a typed link path that names no node
  kTextRangeFrom = 978351,      // "de" (a field's range: "de 1 à 9")
  kTextRangeTo = 978352,        // "à"
  kTextValueKept = 978353,      // a typed number the field keeps otherwise
  kTextTyped = 978354,          // "saisi"
  kTextValueNotTaken = 978355,  // a write its element's rule keeps from taking (a computed or forced value)
  kTextValueNoRoom = 978356,    // a value the flash disk has no room for
};

// Header button set of one or more codes.
constexpr uint64_t HeaderButtons(std::initializer_list<int> codes) {
  uint64_t set = 0;
  for (int c : codes)
    if (c >= 0 && c < 48) set |= 1ull << c;
  return set;
}

// The header buttons of a page: refresh, and for a page the user may change, validate and cancel as well.
// Validate comes first in the bar, so Enter in a field posts the edits as it does (refresh reloads the page
// and drops them).
constexpr uint64_t EditHeaderButtons(bool editable) {
  return editable ? HeaderButtons({kActionEnable, kActionCancel, kActionRefresh})
                  : HeaderButtons({kActionRefresh});
}

// ---- colours
// The colour value of a text: "" and "." give the default, "---" gives -1, else six hexadecimal digits after
// an optional "#" (other characters skipped).
int32_t ColorFromText(std::string_view text, int32_t default_colour);
// "---" for a negative colour, else "#" and six upper-case hexadecimal digits.
std::string ColorToText(int32_t colour);
// A dark colour gets a light text: its three 8-bit components add up to less than 357 (never for -1).
bool IsDarkColor(int32_t colour);
// "" for -1; else "background-color:#RRGGBB;" or "color:#RRGGBB;".
std::string ColorStyle(int32_t colour, bool background);
// The declarations of the page's current font style for inputs of type text, password, button, submit and
// reset (input kinds 0, 1, 4, 5, 6); empty for the others.
std::string CurrentInputStyle(int input_kind);

// ---- skin
// The active skin, which the skins of the web install once.
struct TSkinHooks {
  // The text of a property of the active skin (a picture's URL path or a colour text); empty without an
  // active skin.
  THook<std::string(int32_t property)> ValueText;
  // The active skin node (nil without one), for the pages that edit its width and banner picture.
  THook<TNod*()> Active;
};
extern TSkinHooks SkinHooks;
std::string SkinValueText(int32_t property);

// ---- scripts and frames
// The script that opens a page in a sub-window of the web frameset. A negative size is a percentage.
std::string BuildOpenSubWindowScript(std::string_view url, std::string_view target, int16_t width,
                                     int16_t height, bool flag_a, bool flag_b);
// An inline frame (written to the current page buffer).
void EmitIFrame(std::string_view id, std::string_view name, std::string_view src, int16_t width,
                int16_t height, int border, bool transparent, bool scrolling);
// A duration row: bold label, then the seconds input with its converter.
void EmitDurationRow(int32_t label_id, std::string_view name, std::string_view value);
// The placement word of the pop-up helpers: "top", "middle", "bottom" for 0, 1, 2.
const char* PlacementWord(int placement);

// A text without tab characters (the separators of stored button triples).
std::string NoTabs(std::string_view text);

// The title of a node's own pages: its class's display name, then its label in double quotes.
std::string NodeTitle(const TNod& node);

// ---- colour cells and picture fields
// The colour entry of the node with that serial number in the current node's subtree (its value text in a
// text input shaded with the colour, then the colour-picker picture); nothing when there is none.
void WriteColorCellBySerial(THTMLBuffer& page, int32_t serial, int placement);
// A label row holding the picture-explorer field of the current node's child.
void WriteChildExplorerRow(THTMLBuffer& page, int32_t label_id, int32_t child_id, int16_t size);

// ---- node value fields
// Password inputs are named by this prefix and the node's path, and start blank: the server applies such a
// field only when it is not blank, so a password is never sent to the browser and a blank field keeps it.
constexpr char kPasswordFieldPrefix[] = "*";
std::string PasswordFieldName(const TNod& node);
// The editing field of an alias or of a node's link: its path in a text input named by the node's path
// (read-only without write permission); with link_column the input is shaded as a link column.
void EmitLinkPickField(TNod* node, bool link_column);

// ---- session variables
// The variables of the web session a request is bound to.
using TSessionVariables = std::map<std::string, std::string, std::less<>>;
// What the kit reads of the web session a request is bound to; the session layer installs these once.
// Without them, or without a bound session, the page buffer's session readers give their defaults.
struct TSessionPageHooks {
  // The session's variables.
  THook<TSessionVariables*(const THTMLBuffer& page)> Variables;
  // Creation time of the session (local seconds since 2000), 0 without one.
  THook<int32_t(const THTMLBuffer& page)> StartTime;
};
extern TSessionPageHooks SessionPageHooks;

// ---- list rows (the leading cells of a row showing a child node)
// "ITEM=" + MakeControlName(code, field) + "&", then "SCD=<value>&" when the request has "SCD".
std::string BuildItemParams(int32_t code, int32_t field);
// Move arrows to the owner's page with the up and down codes (shift-click moves 10 places, ctrl-click 5:
// the page reads "UpDown"); sets the query parameter ITEM to the node's name.
void EmitMoveArrowsCell(TNod* node, TNod* owner, int32_t up_code, int32_t down_code);
// Move arrows (when an owner and a code are given), the node's action link, an edit link for users of level
// 3 and up (edit code > 0; 0 an empty cell; below 0 none) and the caption indented by the node's depth.
void EmitItemRowCells(int32_t code, int32_t field, TNod* node, std::string_view caption, TNod* owner,
                      int32_t up_code, int32_t down_code, int32_t edit_code, int32_t link_code,
                      std::string_view target, bool link_to_owner);
// A grey cell linking to the owner's page with "ITEM=<node URL path>&".
void EmitItemLinkCell(TNod* node, TNod* owner, int32_t code, int32_t picture, int32_t title_id);

// ---- actions that delete, copy, kill or clear
// The question asked before such an action: the text of the id, a blank and the label in quotation marks,
// then " ?" ("Voulez-vous dupliquer "R00001" ?").
std::string ActionQuestion(int32_t text_id, std::string_view label);
// A grey tool cell whose picture asks the question and then posts to the node's page with the parameters
// (the server carries out such an action only for a POST, RequestMayAct).
void WriteConfirmPostCell(THTMLBuffer& page, const TNod* node, int32_t code, std::string_view parameters,
                          int32_t picture, std::string_view title, std::string_view question);
// A header button that asks the question and then posts the page's form with the button code (as
// AddHeaderSubmitButton does without asking).
void AddHeaderConfirmSubmitButton(THTMLBuffer& page, int32_t picture, std::string_view title,
                                  std::string_view question, int code);
// The script of a header button that posts the page's form with the button code.
std::string HeaderSubmitScript(const THTMLBuffer& page, int code);
// The same as a text link (the caption), for a cell that has no picture.
void WriteConfirmPostLink(THTMLBuffer& page, std::string_view url, std::string_view caption,
                          std::string_view title, std::string_view question);
// The session part removed from a page URL ("/WSID0000000012/a/b" -> "/a/b").
std::string StripSessionFromUrl(std::string_view url);

// "WSrcLoad(event,'<frame>','<node page URL with the parameters and the back link>');"
std::string BuildNodeSrcReloadScript(std::string_view frame, const TNod* node, int32_t code,
                                     std::string_view parameters);
// The drop-target cells of a grid row: a picture carrying the control name and the node's path for the
// drag-and-drop scripts, then the caption across the row.
void EmitPictureChooserRow(int32_t code, int32_t field, TNod* node, int32_t caption_id);

// The choice text of a select (WriteChoiceSelect) for the captions "a|b|c" valued 0, 1, 2 ..., the current
// value chosen.
std::string IndexedChoiceText(std::string_view captions, int current);
