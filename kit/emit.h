// HTML emit helpers and page URLs: the free routines every page writer uses. A routine named Emit... appends
// mark-up to the current page buffer (nothing when there is none); the others build a short text. They fix
// the system's HTML forms: attribute quoting, control names, URLs of node pages and embedded files and the
// user-level test of all pages. Texts are escaped by Escape (kernel/escaping.h) with the set of the place
// they go to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"

#include "kernel/escaping.h"

class TBuffer;
class TNod;

// ---- URL decoding
// Percent-decoding: "%" and two hex digits give that byte; a "%" with fewer than two characters after it
// ends the text; byte 0xA0 becomes a blank; "+" is kept.
std::string UrlDecode(std::string_view text);

// ---- query strings
// name (leading blanks removed) "=" value in the kEscapeUrlQuery form "&". "" for no name.
std::string AppendUrlParam(std::string_view name, std::string_view value);
std::string AppendUrlParamInt(std::string_view name, int32_t number);
std::string AppendUrlParamNodeName(std::string_view name, const TNod* node);
std::string AppendBackParam(const TNod* node, int32_t page_code);

// ---- control names
std::string MakeControlName(int32_t page_code, int32_t field);  // "C_" + 4 digits + 4 digits
bool ParseControlName(std::string_view name, int32_t& page_code, int32_t& field);
std::string IdNameAttributes(std::string_view name);
std::string ControlIdNameAttributes(int32_t page_code, int32_t field);
std::string WidgetId(int32_t child_id);

// ---- sizes, alignment, colours
std::string SizeAttributeText(int16_t n, bool height, bool style_form);
std::string WidthAttribute(int16_t n);
std::string HeightAttribute(int16_t n);
std::string WidthStyle(int16_t n);
std::string HeightStyle(int16_t n);
std::string AlignName(int code);  // "" for 0 and unknown codes
int AlignCodeOf(char letter);
std::string AlignAttribute(int code);
std::string AlignStyle(int code);
uint32_t PaletteEntry(int index);  // 0xRRGGBB; 0 outside 0..25
std::string PaletteColor(int index);
std::string InversePaletteColor(int index);
// The same "#RRGGBB" (of the colour or of its inverse) written at the end of the buffer.
void AppendPaletteColor(TBuffer& out, int index, bool inverse = false);
// The font tag that a link of a palette colour opens: the colour, and its inverse while the mouse is over
// the link ("<font color=#800000 OnMouseOut=\"this.color='#800000'\" OnMouseOver=\"this.color='#7FFFFF'\">").
void AppendLinkFontTag(TBuffer& out, int index);
std::string ColorAttribute(int index);
std::string BgColorAttribute(int index);
void SetCustomPaletteColor(int32_t colour);
void ResetCustomPaletteColor();

// ---- small script and attribute builders
std::string OnMouseOverAttribute(std::string_view script);
std::string OnMouseOutAttribute(std::string_view script);
std::string OnClickAttribute(std::string_view script);
std::string WPrintHiddenAttribute();
std::string DragDropAttributes();
std::string FnctScriptCall(int section);
// Writes the event attribute that calls a script section's function (` onLoad="WFnctScript1(event);"`);
// nothing for an empty section.
void EmitFnctScriptAttribute(int section);
std::string BuildSrcReloadScript(std::string_view frame, std::string_view url);
std::string BuildSrcLoadScript(std::string_view frame, std::string_view url);
std::string BuildFrameSubmitScript(std::string_view frame);

// ---- URLs
std::string SessionPrefixText();                  // "/WSID" + 10 digits, "" without session
std::string SessionPrefixOf(int32_t session_id);  // the same for a given id ("" for 0 or less)
std::string PrefixSessionToUrl(std::string_view url);
std::string MakePageUrl(std::string_view url);
// Appends MakePageUrl(url) in the escaped form of set: a URL taken as it is (a library file's, a full
// address) is escaped straight from its text, without forming it first.
void AppendPageUrl(TBuffer& out, std::string_view url, TEscapeSet set);
std::string NodePageUrl(const TNod* node, int32_t page_code);
// NodePageUrl formed in `url` (emptied first): a page that forms an address on every request keeps the
// text's storage from one request to the next.
void FormNodePageUrl(std::string& url, const TNod* node, int32_t page_code);
// The address of another page of the same node, from the node's default page address (NodePageUrl with code
// 0) as it is: the code put after it and the address cut as NodePageUrl cuts it, so that
// AppendPageCode(url of code 0, code) gives NodePageUrl(node, code).
void AppendPageCode(std::string& url, int32_t page_code);
std::string PathPageUrl(std::string_view node_path);
int LibFileKind(int32_t file_id);
// The URL of a library file ("/WEB/LIB.gif-2825"; kind 1: the kind the file's bytes tell), held in place so
// that a page writer appends it without making a text; empty for file 0. Such a URL never takes a session
// prefix (MakePageUrl gives it back as it is) and holds nothing an attribute escapes.
struct TLibFileUrlText {
  char Text[40];
  size_t Size = 0;
  std::string_view View() const { return std::string_view(Text, Size); }
};
TLibFileUrlText LibFileUrlText(int32_t file_id, int kind);
std::string LibFileUrlOfKind(int32_t file_id, int kind);
std::string LibFileUrl(int32_t file_id);

// ---- page-level helpers
// A request's user level runs from 0 (anonymous) to the administrator's; the texts kTextUserKindFirst + level
// name the levels.
constexpr int kUserLevelAdministrator = 4;
constexpr int32_t kTextUserKindFirst = 925002;
bool UserLevelAtLeast(int level);
// Whether the request's user may delete the node: the write level on the node and on its parent; the tree's
// root, a node without parent and a node its owner declared (built in) are never deleted.
bool UserMayDelete(const TNod* node);
// Actions that delete, copy, kill or clear something reach the server only as a POST of the page's session
// (PostUrlScript, behind a confirmation): a link followed by a browser, a prefetcher or a crawler is a GET
// and changes nothing. True when the current request is such a POST.
bool RequestMayAct();
// The script that posts to the address (with its query, and the field when one is named: a button code
// "BP_" + n, or fields given as name=value pairs joined by "&") and shows the answer in the same window.
std::string PostUrlScript(std::string_view url, std::string_view field = "");
// The script that posts to the address in the background and then reloads the window (a node deleted by its
// delete code, whose answer is no page).
std::string PostThenReloadScript(std::string_view url);
// Inside the frameset, has the right-hand menu frame write its menu again ("Refr": its tree after a node
// was added or deleted) while the main frame stays on its page; nothing outside the frameset.
void RewriteChoiceMenu();
// The path a request for "/" shows: the web frameset's home page when the frameset installs its finder
// (an empty answer too falls back to "/", the site root).
std::string DefaultHomePath();
extern THook<std::string()> DefaultHomePathHook;
void FocusControl(int32_t page_code, int32_t field);

// ---- writers (append to the current page buffer)
void EmitRaw(std::string_view text);
void EmitEscaped(std::string_view text);                            // text in the kEscapeHtmlText form
void EmitAttribute(std::string_view name, std::string_view value);  // name="value", the value as EmitEscaped
void EmitIdAttribute(std::string_view value);
void EmitNameAttribute(std::string_view value);
void EmitValueAttribute(std::string_view value);
void EmitIdNameAttributes(std::string_view value);
void EmitSrcAttribute(std::string_view url);
void EmitNodeSrcAttribute(const TNod* node, int32_t page_code);
void EmitSizeAttribute(int16_t n);
void EmitChecked(bool flag);
void EmitStyleOpen();
void EmitQuote();
void EmitStyleAttribute(std::string_view css);
void EmitStyleFromBuffer(const TBuffer* css);
void EmitTagEnd();
void EmitInputOpen(int kind);
void EmitBr();
void EmitHr();
void EmitNbsp();
void EmitBoldOpen();
void EmitBoldEnd();
void EmitItalicOpen();
void EmitItalicEnd();
void EmitFontOpen(std::string_view face, int16_t size, int palette_index);
void EmitFontEnd();
void EmitTextById(int32_t text_id);
void EmitNobrText(std::string_view text);
void EmitLibImage(int32_t file_id);
// The same with a title text (none on a small screen); nothing for file 0.
void EmitLibImageTitled(int32_t file_id, int32_t title_id);
void EmitTrOpen(std::string_view style);
void EmitTrEnd();
void EmitTd();
void EmitTdEnd();
void EmitTdNext();
void EmitTdAligned(int code, std::string_view css_class);
void EmitTdCentered();
void EmitTdStyled(std::string_view style, std::string_view css_class);
void EmitTdClass(std::string_view css_class);
void EmitEmptyTdStyled(std::string_view style);
void EmitTdTopColspan(std::string_view colspan, std::string_view style);
void EmitTextCell(std::string_view text);
void EmitTextCellById(int32_t text_id);
void EmitNobrTextCell(std::string_view text, int code);
void EmitImageCell(int32_t file_id);
// A centred cell holding an embedded picture with its title text (and the cell's own style).
void EmitCenteredImageCell(int32_t file_id, int32_t title_id, std::string_view style);
void EmitInputCell(int32_t page_code, int32_t field, std::string_view value, int16_t size, int kind);
