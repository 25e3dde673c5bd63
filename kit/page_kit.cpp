// The free helpers of the page kit: colours, the skin's texts, sub-window scripts, inline frames, the
// escaping forms of attribute values and script strings, node titles.
#include "kit/page_kit.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "nodes/node.h"

// Turns colours, URLs, labels and captions into the fragments of HTML, style and script text that
// node pages are built from. Some helpers only return a string for the caller to place. EmitIFrame
// and EmitDurationRow write straight to the page behind CurrentPageBuffer, so the order of calls
// is the order of the markup. SkinValueText gets its answer through SkinHooks, which the whole
// program shares.
constinit TSkinHooks SkinHooks;

// ---- colours

int32_t ColorFromText(std::string_view text, int32_t default_colour) {
  if (text.empty() || text == ".") return default_colour;
  if (text == "---") return -1;
  if (text[0] == '#') text.remove_prefix(1);
  // The cut to six comes before the digits are read, so a skipped character still uses up a place:
  // "#12 3456" becomes "12 345" and gives 0x12345. Six digits fill at most 24 bits, so a parsed
  // colour never collides with -1. Shorter texts are not widened: "FFF" gives 0x000FFF.
  text = text.substr(0, 6);
  uint32_t v = 0;
  for (char c : text) {
    int d = DecodeHexDigit(c, kHexAnyCase);
    if (d >= 0) v = v * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

std::string ColorToText(int32_t colour) {
  if (colour < 0) return "---";
  char b[8];
  // The mask holds the number to six digits; with "#" and the closing zero that fills the 8 bytes
  // of b exactly.
  std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(colour) & 0xFFFFFFu);
  return b;
}

bool IsDarkColor(int32_t colour) {
  if (colour == -1) return false;
  uint32_t v = static_cast<uint32_t>(colour) & 0xFFFFFFu;
  // #767676 adds up to 354 and is dark, #777777 reaches 357 and is not.
  return ((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255) < 357;
}

std::string ColorStyle(int32_t colour, bool background) {
  if (colour == -1) return std::string();
  return std::string(background ? "background-color:" : "color:") + ColorToText(colour) + ";";
}

std::string CurrentInputStyle(int input_kind) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return std::string();
  switch (input_kind) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
      return p->FontStyleDeclarations;
    default:
      return std::string();
  }
}

// ---- skin

std::string SkinValueText(int32_t property) {
  return SkinHooks.ValueText(property);
}

// ---- scripts and frames

std::string BuildOpenSubWindowScript(std::string_view url, std::string_view target, int16_t width,
                                     int16_t height, bool flag_a, bool flag_b) {
  // 400 becomes "400" and -50 becomes "50%".
  auto size = [](int16_t n) {
    return n < 0 ? std::to_string(-static_cast<int>(n)) + "%" : std::to_string(n);
  };
  std::string s;
  if (!target.empty())
    s = "WGUIOpenSubWindowOn('" + Escape(url, kEscapeScriptQuotes) + "', WAbsMainFrame(),'" +
        Escape(target, kEscapeScriptQuotes) + "'";
  else
    s = "WGUIOpenSubWindow('" + Escape(url, kEscapeScriptQuotes) + "', null";
  // The script takes flag_b before flag_a, the reverse of the parameter order here.
  s += ",'" + size(width) + "','" + size(height) + "'," + (flag_b ? "true" : "false") + "," +
       (flag_a ? "true" : "false") + ");";
  return CutText(s, 255);
}

void EmitIFrame(std::string_view id, std::string_view name, std::string_view src, int16_t width,
                int16_t height, int border, bool transparent, bool scrolling) {
  EmitRaw("\r<IFRAME marginwidth=\"0\" marginheight=\"0\"");
  EmitIdAttribute(id);
  EmitNameAttribute(name);
  if (!src.empty()) {
    EmitRaw(" src=\"");
    if (THTMLBuffer* page = CurrentPageBuffer) EscapeOnto(*page, src, kEscapeHtmlAttribute);
    EmitRaw("\"");
  }
  if (transparent) EmitRaw(" allowtransparency=\"true\"");
  if (!scrolling) EmitRaw(" scrolling=\"no\"");
  EmitRaw(" frameborder=\"" + std::to_string(border) + "\"");
  // The style attribute stays open here so that the border can join it; the last write closes it
  // together with the tag.
  EmitRaw(" style=\"pointer-events: all;" + WidthStyle(width) + HeightStyle(height));
  if (border != 0) EmitRaw("border:" + std::to_string(border) + "px solid #CCC;");
  EmitRaw("\">\r</IFRAME>");
}

void EmitDurationRow(int32_t label_id, std::string_view name, std::string_view value) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->Write("<tr>");
  p->Write(p->LabelsRight ? "<td align=\"Right\">" : "<td align=\"left\">");
  p->WriteSpanText(GetText(label_id), true, false);
  p->Write("</td><td>");
  p->WriteDurationField(name, value);
  p->Write("</td></tr>");
}

const char* PlacementWord(int placement) {
  switch (placement) {
    case 0:
      return "top";
    case 2:
      return "bottom";
    default:
      return "middle";
  }
}

// ---- tabs

std::string NoTabs(std::string_view text) {
  std::string out(text);
  // Each tab becomes one blank, so the length stays the same.
  for (char& c : out)
    if (c == '\t') c = ' ';
  return out;
}

std::string NodeTitle(const TNod& node) {
  return GetText(node.GetInfo().NameText) + " " + DoubleQuoted(node.GetLabel());
}

// "a|b|c" with current 1 gives "0=a|#1=b|2=c". A current value outside the list marks no entry.
std::string IndexedChoiceText(std::string_view captions, int current) {
  std::string out;
  for (int value = 0; !captions.empty(); ++value) {
    const size_t bar = captions.find('|');
    if (!out.empty()) out += '|';
    if (value == current) out += '#';
    out += IntToStr(value) + "=" + std::string(captions.substr(0, bar));
    // An empty caption between two bars keeps its number, but a bar at the very end adds no entry,
    // as the loop stops once nothing is left.
    captions = bar == std::string_view::npos ? std::string_view() : captions.substr(bar + 1);
  }
  return out;
}
