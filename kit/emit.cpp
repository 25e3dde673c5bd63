/*
 * Builds the small pieces of HTML, script and URL text that pages are made of. The builders return
 * text, while the Emit functions append to the page that CurrentPageBuffer points at and write
 * nothing when there is none, so the right page must be current before they are called. The same
 * pointer supplies the session number for page URLs and the user level and request method for the
 * permission checks. The colour palette is shared by all pages, and its last entry can be changed
 * at run time.
 */
#include "kit/emit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fault.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/node.h"
#include "nodes/paths.h"

namespace {

constexpr size_t kShort = 255;

// Colours as 0xRRGGBB, addressed by index 0 to 25. ColorAttribute, BgColorAttribute and
// EmitFontOpen take index 0 as "no colour", so a caller that wants black uses index 1. Entry 25 is
// the custom colour.
uint32_t Palette[26] = {0x000000, 0x000000, 0x00FFFF, 0x0000FF, 0x000080, 0xFF8080, 0xFF0000,
                        0x800000, 0x80FF80, 0x00FF00, 0x008000, 0xFFFF80, 0xFFFF00, 0xD5D500,
                        0x606060, 0x808080, 0xC0C0C0, 0xC8C8E0, 0xA0A0C0, 0x606080, 0xC0C0C0,
                        0xADADD1, 0xFFFFFF, 0xE1E1E1, 0xE9F1F9, 0x000000};

// The position in this table is the kind number that callers pass to EmitInputOpen, so the order
// is fixed. A new kind goes at the end, and the range test there has to grow with it.
constexpr const char* kInputKinds[] = {"text",   "password", "radio", "checkbox", "button",
                                       "submit", "reset",    "image", "hidden",   "file"};

// "#RRGGBB" in capital hex digits.
struct THex6 {
  // Holds exactly seven characters with no terminating zero, so it must be read through View and
  // not as a C string.
  char Text[7];
  std::string_view View() const { return {Text, sizeof Text}; }
};
THex6 Hex6Of(uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Digits are filled in from the right, four bits at a time, and bits above the lower 24 are
  // ignored: 0xFF8080 gives "#FF8080".
  THex6 hex{{'#'}};
  for (int i = 6; i >= 1; --i, v >>= 4) hex.Text[i] = kDigits[v & 0xFu];
  return hex;
}

}  // namespace

// ---- URL decoding

std::string UrlDecode(std::string_view text) {
  // Decodes in one pass, and a "+" is kept as it is. A "%" with fewer than two characters after it
  // ends the decoding, so "ab%4" gives "ab".
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (text.size() - i < 3) break;
      int h = DecodeHexDigit(text[i + 1], kHexAnyCase), l = DecodeHexDigit(text[i + 2], kHexAnyCase);
      if (h >= 0 && l >= 0) {  // a "%" without two hex digits stays as it is
        // For "%41" the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A. The index then skips
        // both digits, so decoded characters are not decoded a second time.
        c = static_cast<char>(h * 16 + l);
        i += 2;
      }
    }
    // Both a literal 0xA0 byte and a decoded "%A0" become an ordinary space.
    if (static_cast<unsigned char>(c) == 0xA0) c = ' ';
    out.push_back(c);
  }
  return out;
}

// ---- query strings

std::string AppendUrlParam(std::string_view name, std::string_view value) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  // A name that is empty or only spaces yields no parameter at all. Otherwise the result ends in
  // "&", so parameters can simply be joined: Id and 5 give "Id=5&".
  if (name.empty()) return std::string();
  std::string out(name);
  out.push_back('=');
  EscapeOnto(out, value, kEscapeUrlQuery);
  out.push_back('&');
  return out;
}

std::string AppendUrlParamInt(std::string_view name, int32_t number) {
  return AppendUrlParam(name, std::to_string(number));
}

// A null node still gives the parameter, with an empty value.
std::string AppendUrlParamNodeName(std::string_view name, const TNod* node) {
  return AppendUrlParam(name, node != nullptr ? GetUrlPath(node) : std::string());
}

std::string AppendBackParam(const TNod* node, int32_t page_code) {
  return "BACK=" + NodePageUrl(node, page_code) + "&";
}

// ---- control names

std::string MakeControlName(int32_t page_code, int32_t field) {
  char b[32];
  // Each number is padded to four digits, so page code 12 and field 7 give C_00120007.
  // ParseControlName expects exactly this ten-character form, so numbers above 9999 would make a
  // name it rejects.
  std::snprintf(b, sizeof b, "C_%04d%04d", page_code, field);
  return CutText(b, 31);
}

bool ParseControlName(std::string_view name, int32_t& page_code, int32_t& field) {
  // Only the length and the "C_" prefix are checked, and on a mismatch the two outputs are left
  // untouched.
  if (name.size() != 10 || (name[0] != 'C' && name[0] != 'c') || name[1] != '_') return false;
  // Reading stops at the first character that is not a digit, so "12x4" counts as 12 and a part
  // without leading digits as 0. The caller must still check that the numbers mean something.
  auto number = [](std::string_view s) {
    int32_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  page_code = number(name.substr(2, 4));
  field = number(name.substr(6, 4));
  return true;
}

std::string IdNameAttributes(std::string_view name) {
  std::string n(name);
  return " id=\"" + n + "\" name=\"" + n + "\"";
}

std::string ControlIdNameAttributes(int32_t page_code, int32_t field) {
  return IdNameAttributes(MakeControlName(page_code, field));
}

// WriteColorCellBySerial uses the same prefix with a serial number, but ends its ids with "_", so
// the two kinds of id cannot be equal.
std::string WidgetId(int32_t child_id) {
  return "ZID_" + std::to_string(child_id);
}

// ---- sizes, alignment, colours

std::string SizeAttributeText(int16_t n, bool height, bool style_form) {
  // Size 0 means that no size was asked for, so neither an attribute nor a style is written.
  if (n == 0) return std::string();
  // The value is widened to int before its sign is dropped, because 32768 does not fit in int16_t.
  const int a = std::abs(static_cast<int>(n));
  const std::string_view open =
      style_form ? (height ? "height:" : "width:") : (height ? " height=\"" : " width=\"");
  // Negative sizes are percentages: -100 gives width="100%", while 20 gives width="20px".
  const std::string_view unit = n <= 1 ? "%" : "px";
  const std::string_view close = style_form ? ";" : "\"";
  // Formed in place, then made a text once (the longest is ` height="32768px"`).
  char text[32];
  char* end = std::copy(open.begin(), open.end(), text);
  end = std::to_chars(end, text + sizeof text, a).ptr;
  end = std::copy(unit.begin(), unit.end(), end);
  end = std::copy(close.begin(), close.end(), end);
  return std::string(text, end);
}

std::string WidthAttribute(int16_t n) {
  return SizeAttributeText(n, false, false);
}
std::string HeightAttribute(int16_t n) {
  return SizeAttributeText(n, true, false);
}
std::string WidthStyle(int16_t n) {
  return SizeAttributeText(n, false, true);
}
std::string HeightStyle(int16_t n) {
  return SizeAttributeText(n, true, true);
}

// Codes outside 1 to 4 give an empty name, which makes AlignAttribute and AlignStyle write
// nothing.
std::string AlignName(int code) {
  static const char* const names[] = {"", "left", "center", "right", "justify"};
  return code >= 1 && code <= 4 ? names[code] : "";
}

// Only capital letters are known. Any other character gives 0, which means no alignment.
int AlignCodeOf(char letter) {
  switch (letter) {
    case 'L':
      return 1;
    case 'C':
      return 2;
    case 'R':
      return 3;
    case 'J':
      return 4;
    default:
      return 0;
  }
}

std::string AlignAttribute(int code) {
  std::string n = AlignName(code);
  return n.empty() ? n : " align=\"" + n + "\"";
}

std::string AlignStyle(int code) {
  std::string n = AlignName(code);
  return n.empty() ? n : "text-align:" + n + ";";
}

// An index outside the table gives black, so callers may pass any number without a test of their
// own.
uint32_t PaletteEntry(int index) {
  return index >= 0 && index <= 25 ? Palette[index] : 0;
}

std::string PaletteColor(int index) {
  return std::string(Hex6Of(PaletteEntry(index)).View());
}

std::string InversePaletteColor(int index) {
  // Inverting also sets the upper eight bits, and the mask clears them again: 0xFF8080 becomes
  // 0x007F7F.
  return std::string(Hex6Of(~PaletteEntry(index) & 0xFFFFFFu).View());
}

// Gives the same text as PaletteColor or InversePaletteColor, but writes it straight to the buffer
// without making a string.
void AppendPaletteColor(TBuffer& out, int index, bool inverse) {
  out.AppendStr(Hex6Of(inverse ? ~PaletteEntry(index) & 0xFFFFFFu : PaletteEntry(index)).View());
}

namespace {
// The link shows its palette colour, changes to the inverse while the mouse is over it and goes
// back when the mouse leaves.
void FormLinkFontTag(TBuffer& out, int index) {
  out.AppendStr("<font color=");
  AppendPaletteColor(out, index);
  out.AppendStr(" OnMouseOut=\"this.color='");
  AppendPaletteColor(out, index);
  out.AppendStr("'\" OnMouseOver=\"this.color='");
  AppendPaletteColor(out, index, true);
  out.AppendStr("'\">");
}
}  // namespace

void AppendLinkFontTag(TBuffer& out, int index) {
  // The tags of the fixed colours are formed once; the custom colour (the last) may change.
  constexpr int kCustom = static_cast<int>(std::size(Palette)) - 1;
  // The custom colour must be formed anew on each call, since a kept tag would go on showing an
  // old colour. Indexes outside the table take the same way, because there is no slot for them.
  if (index < 0 || index >= kCustom) {
    FormLinkFontTag(out, index);
    return;
  }
  static std::array<std::string, kCustom> formed;
  std::string& tag = formed[static_cast<size_t>(index)];
  // An empty string marks a slot that is not formed yet, and a formed tag is never empty. Keeping
  // the tags is correct only as long as entries 0 to 24 do not change.
  if (tag.empty()) {
    TBuffer b;
    FormLinkFontTag(b, index);
    tag = b.View();
  }
  out.AppendStr(tag);
}

std::string ColorAttribute(int index) {
  return index == 0 ? std::string() : " color=" + PaletteColor(index);
}

std::string BgColorAttribute(int index) {
  return index == 0 ? std::string() : " bgcolor=" + PaletteColor(index);
}

// The colour stays set for later pages too, until ResetCustomPaletteColor makes it black again.
// Only the lower 24 bits are kept.
void SetCustomPaletteColor(int32_t colour) {
  Palette[25] = static_cast<uint32_t>(colour) & 0xFFFFFFu;
}

void ResetCustomPaletteColor() {
  Palette[25] = 0;
}

// ---- script and attribute builders

std::string OnMouseOverAttribute(std::string_view script) {
  // The limit of 63 covers the whole attribute, so a script of up to 48 characters keeps its
  // closing quote. OnMouseOutAttribute has room for 49 and OnClickAttribute for 52.
  return CutText(" onmouseover=\"" + std::string(script) + "\"", 63);
}
std::string OnMouseOutAttribute(std::string_view script) {
  return CutText(" onmouseout=\"" + std::string(script) + "\"", 63);
}
std::string OnClickAttribute(std::string_view script) {
  return CutText(" onclick=\"" + std::string(script) + "\"", 63);
}
std::string WPrintHiddenAttribute() {
  return " WPrint=\"H\"";
}
std::string DragDropAttributes() {
  return " class=\"WDD\" ondragover=\"return WDD2(event);\" ondrop=\"return WDD3(event);\"";
}
// The function name must match the one EmitFnctScriptAttribute writes, which forms it separately.
std::string FnctScriptCall(int section) {
  return "WFnctScript" + std::to_string(section) + "(event)";
}
void EmitFnctScriptAttribute(int section) {
  // Section 0 is refused because it has no event of its own here. An empty section writes nothing,
  // so a section's script has to be added before the tag that should call it is written.
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || section < 1 || section >= kScriptSectionCount || ScriptSection(section).Size() == 0)
    return;
  p->AppendByte(' ');
  p->AppendStr(ScriptSectionEvent(section));
  p->AppendStr("=\"WFnctScript");
  p->AppendDecimal(section);
  p->AppendStr("(event);\"");
}
// The result is held to 255 characters including the call around the address, so the room for the
// address shrinks with the length of the frame name.
std::string BuildSrcReloadScript(std::string_view frame, std::string_view url) {
  return CutText("WSrcReLoad(event,'" + std::string(frame) + "','" + std::string(url) + "');", kShort);
}
std::string BuildSrcLoadScript(std::string_view frame, std::string_view url) {
  return CutText("WSrcLoad(event,'" + std::string(frame) + "','" + std::string(url) + "');", kShort);
}
std::string BuildFrameSubmitScript(std::string_view frame) {
  return CutText("WFrameSubmit('" + std::string(frame) + "');", kShort);
}

// ---- URLs

std::string SessionPrefixOf(int32_t session_id) {
  if (session_id <= 0) return std::string();
  // "/WSID" and the number in ten digits, leading zeros (a positive int32_t has at most ten).
  char b[15] = {'/', 'W', 'S', 'I', 'D'};
  auto v = static_cast<uint32_t>(session_id);
  // The digits are filled in from the right down to index 5, just after the prefix, and the unused
  // places become zeros: session 42 gives "/WSID0000000042".
  for (size_t i = sizeof b; i-- > 5; v /= 10) b[i] = static_cast<char>('0' + v % 10);
  return std::string(b, sizeof b);
}

std::string SessionPrefixText() {
  return CurrentPageBuffer != nullptr ? SessionPrefixOf(CurrentPageBuffer->SessionId) : std::string();
}

std::string PrefixSessionToUrl(std::string_view url) {
  // An address that already has a session prefix or starts with "http" is returned whole, so a
  // second call does not add a second prefix.
  if (url.starts_with("/WSID") || url.starts_with("http")) return std::string(url);
  return CutText(SessionPrefixText() + std::string(url), kShort);
}

namespace {
// Whether MakePageUrl gives the URL back as it is: a library file's URL (the most frequent, "/WEB/LIB"
// first, taken without a search) or a full address.
bool PageUrlAsItIs(std::string_view url) {
  return url.starts_with("/WEB/LIB") || url.find("//") != std::string_view::npos ||
         ContainsText("/WEB/LIB", url);
}
}  // namespace

// With session 42, "/Menu/" becomes "/WSID0000000042/Menu/". An empty URL stays empty and does not
// turn into a bare session prefix.
std::string MakePageUrl(std::string_view url) {
  if (url.empty()) return std::string();
  if (PageUrlAsItIs(url)) return std::string(url);
  return PrefixSessionToUrl(url);
}

// Follows the same rules as MakePageUrl but escapes straight into the buffer, so a change to one
// has to be made in the other as well.
void AppendPageUrl(TBuffer& out, std::string_view url, TEscapeSet set) {
  if (url.empty()) return;
  if (PageUrlAsItIs(url))
    EscapeOnto(out, url, set);
  else
    EscapeOnto(out, PrefixSessionToUrl(url), set);
}

std::string NodePageUrl(const TNod* node, int32_t page_code) {
  std::string url;
  // Formed in one text: the session prefix, the web path and the code (most addresses fit the room).
  if (node != nullptr) url.reserve(64);
  FormNodePageUrl(url, node, page_code);
  return url;
}

void FormNodePageUrl(std::string& url, const TNod* node, int32_t page_code) {
  // Clearing first lets a caller reuse one string for many addresses. For a null node the string
  // stays empty.
  url.clear();
  if (node == nullptr) return;
  if (CurrentPageBuffer != nullptr) url += SessionPrefixOf(CurrentPageBuffer->SessionId);
  AppendUrlPath(node, url);
  AppendPageCode(url, page_code);
}

// Codes of 0 and below add nothing. The limit of 255 applies to the whole address whether a code
// was added or not.
void AppendPageCode(std::string& url, int32_t page_code) {
  if (page_code > 0) {
    char b[12];
    url += '-';
    url.append(b, std::to_chars(b, b + sizeof b, page_code).ptr);
  }
  if (url.size() > kShort) url.resize(kShort);
}

std::string PathPageUrl(std::string_view node_path) {
  if (node_path.empty()) return std::string();
  return CutText(SessionPrefixText() + NodePathToUrl(node_path), kShort);
}

int LibFileKind(int32_t file_id) {
  // The exception stops a negative id before it is turned into a slot number or used to read an
  // embedded file.
  if (file_id < 0) throw EKernelFault("LibFileKind: negative file id");
  // The embedded files never change: the kinds of the pictures a page shows again and again are kept.
  struct TKnown {
    int32_t File = 0;
    int Kind = 0;
  };
  static std::array<TKnown, 64> known;
  // Ids that differ by a multiple of 64 share a slot and push each other out: 5 and 69 both use
  // slot 5. A lost entry only costs another look at the file.
  TKnown& slot = known[static_cast<uint32_t>(file_id) % known.size()];
  // Kind 0 marks an unused slot. The id alone would not do, because file id 0 equals the starting
  // value of File.
  if (slot.File == file_id && slot.Kind != 0) return slot.Kind;
  // Kind 3, the .jpg ending, remains when none of the byte tests below matches.
  int kind = 3;
  if (EmbeddedFileByte(file_id, 0) == 'G') {
    kind = 2;
  } else {
    const uint8_t second = EmbeddedFileByte(file_id, 1);
    if (second == 'P') kind = 5;
    if (second == 'I') kind = 4;
  }
  slot = {file_id, kind};
  return kind;
}

TLibFileUrlText LibFileUrlText(int32_t file_id, int kind) {
  TLibFileUrlText url;
  // File id 0 stands for no file and gives an empty address.
  if (file_id == 0) return url;
  // Kind 1 asks for the kind to be found from the file's own bytes; the other kinds are taken as
  // given.
  if (kind == 1) kind = LibFileKind(file_id);
  static const std::string_view ext[] = {".gif", ".jpg", ".ico", ".png", ".js", ".cab", ".css", ".htm"};
  // "/WEB/LIB", the extension and "-" with the number, formed in place.
  static constexpr std::string_view kLib = "/WEB/LIB";
  char* end = std::copy(kLib.begin(), kLib.end(), url.Text);
  // Kinds 2 to 9 pick an ending from the table, and another kind leaves it out. File 42 gives
  // "/WEB/LIB.png-42" with kind 5 and "/WEB/LIB-42" with kind 0.
  if (kind >= 2 && kind <= 9) end = std::copy(ext[kind - 2].begin(), ext[kind - 2].end(), end);
  *end++ = '-';
  end = std::to_chars(end, url.Text + sizeof url.Text, file_id).ptr;
  url.Size = static_cast<size_t>(end - url.Text);
  return url;
}

std::string LibFileUrlOfKind(int32_t file_id, int kind) {
  return std::string(LibFileUrlText(file_id, kind).View());
}

std::string LibFileUrl(int32_t file_id) {
  return LibFileUrlOfKind(file_id, 1);
}

// ---- page-level helpers

bool UserLevelAtLeast(int level) {
  // Without a current page the answer is no, whatever level is asked for.
  return CurrentPageBuffer != nullptr && static_cast<int>(CurrentPageBuffer->UserLevel) >= level;
}

bool UserMayDelete(const TNod* node) {
  // The root, nodes without a parent and built-in nodes are refused before any level is compared.
  // This test also guarantees the parent that the next line uses.
  if (node == nullptr || node->Parent() == nullptr || node == node->Root() ||
      (node->Flags() & kNodBuiltIn) != 0)
    return false;
  // Deleting changes the parent's list of children too, so the user needs the write level of both
  // nodes.
  return UserLevelAtLeast(node->GetWriteLevel()) && UserLevelAtLeast(node->Parent()->GetWriteLevel());
}

bool RequestMayAct() {
  // Only a POST request may cause a change. Without a current page the answer is no.
  return CurrentPageBuffer != nullptr && CurrentPageBuffer->RequestMethod == kHttpPost;
}

std::string PostUrlScript(std::string_view url, std::string_view field) {
  // The result is plain script, so a caller that puts it into an attribute still has to escape it
  // for HTML.
  std::string script = "ZEL.H.post(self,'" + Escape(MakePageUrl(url), kEscapeScriptQuotes) + "'";
  if (!field.empty()) script += ",'" + Escape(field, kEscapeScriptQuotes) + "'";
  return script + ");";
}

std::string PostThenReloadScript(std::string_view url) {
  return "ZEL.H.postThenReload(self,'" + Escape(MakePageUrl(url), kEscapeScriptQuotes) + "');";
}

void RewriteChoiceMenu() {
  if (CurrentPageBuffer == nullptr) return;
  // The script does nothing when the WChoice frame is missing or shows an address without
  // "/Menu/"; otherwise it loads that path again with "?Refr".
  CurrentPageBuffer->AddLoadScript(
      "var MyCh=WAbsMainFrame().WChoice;if(MyCh&&MyCh.location&&MyCh.location.pathname.indexOf('/Menu/')>=0)"
      "ZEL.H.setUrl(MyCh,MyCh.location.pathname+'?Refr');");
}

THook<std::string()> DefaultHomePathHook;

std::string DefaultHomePath() {
  std::string home = DefaultHomePathHook();
  return home.empty() ? std::string("/") : home;
}

void FocusControl(int32_t page_code, int32_t field) {
  // The page holds one focus element, so the last call wins.
  if (CurrentPageBuffer != nullptr) CurrentPageBuffer->FocusElement = MakeControlName(page_code, field);
}

// ---- writers

void EmitRaw(std::string_view text) {
  // The text goes out unescaped, so it must be finished HTML. Text that comes from data belongs in
  // EmitEscaped.
  if (CurrentPageBuffer != nullptr) CurrentPageBuffer->AppendStr(text);
}

void EmitEscaped(std::string_view text) {
  if (CurrentPageBuffer != nullptr) EscapeOnto(*CurrentPageBuffer, text, kEscapeHtmlText);
}

// An empty value still writes the attribute, as in title="". The id, name and value helpers below
// leave theirs out instead.
void EmitAttribute(std::string_view name, std::string_view value) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->AppendByte(' ');
  p->AppendStr(name);
  p->AppendStr("=\"");
  EscapeOnto(*p, value, kEscapeHtmlText);
  p->AppendByte('"');
}

void EmitIdAttribute(std::string_view value) {
  if (!value.empty()) EmitAttribute("id", value);
}
void EmitNameAttribute(std::string_view value) {
  if (!value.empty()) EmitAttribute("name", value);
}
void EmitValueAttribute(std::string_view value) {
  if (!value.empty()) EmitAttribute("value", value);
}
void EmitIdNameAttributes(std::string_view value) {
  EmitIdAttribute(value);
  EmitNameAttribute(value);
}

void EmitSrcAttribute(std::string_view url) {
  EmitRaw(" src=\"");
  // PrefixSessionToUrl is called directly here, so unlike with MakePageUrl a library file's
  // address also gets the session prefix.
  EmitEscaped(PrefixSessionToUrl(url));
  EmitRaw("\"");
}

void EmitNodeSrcAttribute(const TNod* node, int32_t page_code) {
  EmitSrcAttribute(NodePageUrl(node, page_code));
}

void EmitSizeAttribute(int16_t n) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || n == 0) return;
  p->Write(n > 0 ? " size=\"" : " size=\"%");
  p->WriteInt(n);
  p->Write("\"");
}

void EmitChecked(bool flag) {
  if (flag) EmitRaw(" checked");
}
void EmitStyleOpen() {
  EmitRaw(" style=\"");
}
void EmitQuote() {
  EmitRaw("\"");
}
void EmitStyleAttribute(std::string_view css) {
  if (css.empty()) return;
  EmitStyleOpen();
  EmitRaw(css);
  EmitQuote();
}
// A null buffer and an empty one both write no style attribute.
void EmitStyleFromBuffer(const TBuffer* css) {
  if (css != nullptr) EmitStyleAttribute(css->View());
}
void EmitTagEnd() {
  EmitRaw(">");
}
// The tag stays open for further attributes, and the caller has to end it. An unknown kind falls
// back to "text".
void EmitInputOpen(int kind) {
  EmitRaw("\r<input type=\"");
  EmitRaw(kind >= 0 && kind <= 9 ? kInputKinds[kind] : "text");
  EmitRaw("\"");
}
void EmitBr() {
  EmitRaw("<br>");
}
void EmitHr() {
  EmitRaw("<hr>");
}
void EmitNbsp() {
  EmitRaw("&nbsp;");
}
void EmitBoldOpen() {
  EmitRaw("<b>");
}
void EmitBoldEnd() {
  EmitRaw("</b>");
}
void EmitItalicOpen() {
  EmitRaw("<i>");
}
void EmitItalicEnd() {
  EmitRaw("</i>");
}

// Face, size and colour are each left out when empty or 0, but the tag itself is always written,
// so EmitFontEnd fits every call.
void EmitFontOpen(std::string_view face, int16_t size, int palette_index) {
  EmitRaw("<Font");
  if (!face.empty()) EmitAttribute("face", face);
  EmitSizeAttribute(size);
  if (palette_index != 0) EmitRaw(" color=\"" + PaletteColor(palette_index) + "\"");
  EmitRaw(">");
}
void EmitFontEnd() {
  EmitRaw("</Font>");
}

void EmitTextById(int32_t text_id) {
  EmitEscaped(GetText(text_id));
}

void EmitNobrText(std::string_view text) {
  EmitRaw("<nobr>");
  EmitEscaped(text);
  EmitRaw("</nobr>");
}

void EmitLibImage(int32_t file_id) {
  if (file_id != 0 && CurrentPageBuffer != nullptr) CurrentPageBuffer->WriteLibImage(file_id, "");
}

void EmitLibImageTitled(int32_t file_id, int32_t title_id) {
  if (file_id != 0 && CurrentPageBuffer != nullptr) CurrentPageBuffer->WriteLibImageTitled(file_id, title_id);
}

void EmitCenteredImageCell(int32_t file_id, int32_t title_id, std::string_view style) {
  // The caller's style follows the centring, so its own text-align would win.
  EmitTdStyled("text-align:center;" + std::string(style), "");
  EmitLibImageTitled(file_id, title_id);
  EmitRaw("</td>");
}

void EmitTrOpen(std::string_view style) {
  EmitRaw("<tr");
  if (!style.empty()) {
    EmitRaw(" style=\"");
    EmitRaw(style);
    EmitRaw("\"");
  }
  EmitRaw(">");
}
void EmitTrEnd() {
  EmitRaw("</tr>");
}
void EmitTd() {
  EmitRaw("<td>");
}
void EmitTdEnd() {
  EmitRaw("</td>");
}
void EmitTdNext() {
  EmitRaw("</td><td>");
}

// The class is placed without escaping, so it must be fixed text and not data.
void EmitTdAligned(int code, std::string_view css_class) {
  EmitRaw("<td");
  if (code != 0) EmitRaw(" style=\"" + AlignStyle(code) + "\"");
  if (!css_class.empty()) EmitRaw(" class=\"" + std::string(css_class) + "\"");
  EmitRaw(">");
}
void EmitTdCentered() {
  EmitTdAligned(2, "");
}
void EmitTdStyled(std::string_view style, std::string_view css_class) {
  EmitRaw("<td");
  if (!style.empty()) EmitRaw(" style=\"" + std::string(style) + "\"");
  if (!css_class.empty()) EmitRaw(" class=\"" + std::string(css_class) + "\"");
  EmitRaw(">");
}
void EmitTdClass(std::string_view css_class) {
  EmitTdStyled("", css_class);
}
// Writes the end tag too, so no EmitTdEnd may follow.
void EmitEmptyTdStyled(std::string_view style) {
  EmitTdStyled(style, "");
  EmitRaw("</td>");
}
void EmitTdTopColspan(std::string_view colspan, std::string_view style) {
  EmitRaw("<td valign=\"top\" colspan=\"" + std::string(colspan) + "\"");
  if (!style.empty()) EmitRaw(" style=\"" + std::string(style) + "\"");
  EmitRaw(">");
}
void EmitTextCell(std::string_view text) {
  EmitRaw("<td>");
  EmitNobrText(text);
  EmitRaw("</td>");
}
void EmitTextCellById(int32_t text_id) {
  EmitTextCell(GetText(text_id));
}
void EmitNobrTextCell(std::string_view text, int code) {
  EmitTdAligned(code, "");
  EmitNobrText(text);
  EmitRaw("</td>");
}
void EmitImageCell(int32_t file_id) {
  EmitTdCentered();
  EmitLibImage(file_id);
  EmitRaw("</td>");
}
// The name comes from MakeControlName, so ParseControlName can read the page code and field back
// from the posted form. An empty value or a size of 0 leaves that attribute out.
void EmitInputCell(int32_t page_code, int32_t field, std::string_view value, int16_t size, int kind) {
  EmitRaw("<td>");
  EmitInputOpen(kind);
  EmitNameAttribute(MakeControlName(page_code, field));
  EmitValueAttribute(value);
  EmitSizeAttribute(size);
  // The page's field is read directly here, so the null test is needed although the Emit functions
  // have their own.
  if (CurrentPageBuffer != nullptr) EmitStyleAttribute(CurrentPageBuffer->FontStyleDeclarations);
  EmitRaw(">");
  EmitRaw("</td>");
}
