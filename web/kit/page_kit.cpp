// The free helpers of the page kit: colours, the skin's texts, sub-window scripts, inline frames, the
// escaping forms of attribute values and script strings.
#include "web/kit/page_kit.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/texts.h"

THook<std::string(int32_t property)> SkinValueTextHook;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// ---- colours

int32_t ColorFromText(std::string_view text, int32_t default_colour) {
  // Empty text and "." leave the choice to the caller's default, while "---" is an explicit "no
  // colour", the -1 that ColorToText turns back into "---".
  if (text.empty() || text == ".") return default_colour;
  if (text == "---") return -1;
  if (text[0] == '#') text.remove_prefix(1);
  // At most six digits count, so the result stays within 0xFFFFFF and never meets the -1 above.
  // "#1A2B3C" gives 0x1A2B3C, which is 1715004.
  text = text.substr(0, 6);
  uint32_t v = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d >= 0) v = v * 16 + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

std::string ColorToText(int32_t colour) {
  if (colour < 0) return "---";
  // Room for "#", six digits and the closing zero; the mask keeps a larger number from needing
  // more.
  char b[8];
  std::snprintf(b, sizeof b, "#%06X", static_cast<unsigned>(colour) & 0xFFFFFFu);
  return b;
}

std::string ColorStyle(int32_t colour, bool background) {
  // With -1 no declaration is written at all, so the colour of the surrounding style stays in
  // force.
  if (colour == -1) return std::string();
  return std::string(background ? "background-color:" : "color:") + ColorToText(colour) + ";";
}

std::string CurrentInputStyle(int input_kind) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return std::string();
  // Only the kinds listed here take over the page's current font; the others get no style text.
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
  return SkinValueTextHook(property);
}

// ---- scripts and frames

std::string BuildOpenSubWindowScript(std::string_view url, std::string_view target, int16_t width,
                                     int16_t height, bool flag_a, bool flag_b) {
  // A negative size is a percentage: -80 becomes "80%", while 640 stays "640".
  auto size = [](int16_t n) {
    return n < 0 ? std::to_string(-static_cast<int>(n)) + "%" : std::to_string(n);
  };
  std::string s;
  if (!target.empty())
    s = "WGUIOpenSubWindowOn('" + ScriptText(url) + "', WAbsMainFrame(),'" + ScriptText(target) + "'";
  else
    s = "WGUIOpenSubWindow('" + ScriptText(url) + "', null";
  // flag_b is written before flag_a, the reverse of the parameter order.
  s += ",'" + size(width) + "','" + size(height) + "'," + (flag_b ? "true" : "false") + "," +
       (flag_a ? "true" : "false") + ");";
  if (s.size() > 255) s.resize(255);
  return s;
}

void EmitIFrame(std::string_view id, std::string_view name, std::string_view src, int16_t width,
                int16_t height, int border, bool transparent, bool scrolling) {
  EmitRaw("\r<IFRAME marginwidth=\"0\" marginheight=\"0\"");
  EmitIdAttribute(id);
  EmitNameAttribute(name);
  // Without a source the attribute is left out and the frame starts blank.
  if (!src.empty()) {
    EmitRaw(" src=\"");
    EmitRaw(AttrText(src));
    EmitRaw("\"");
  }
  if (transparent) EmitRaw(" allowtransparency=\"true\"");
  if (!scrolling) EmitRaw(" scrolling=\"no\"");
  EmitRaw(" frameborder=\"" + std::to_string(border) + "\"");
  EmitRaw(" style=\"pointer-events: all;" + WidthStyle(width) + HeightStyle(height));
  if (border != 0) EmitRaw("border:" + std::to_string(border) + "px solid #CCC;");
  EmitRaw("\">\r</IFRAME>");
}

void EmitDurationRow(int32_t label_id, std::string_view name, std::string_view value) {
  THTMLBuffer* p = CurrentPageBuffer;
  // The row goes straight into the current page, so without one there is nothing to write to.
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

// ---- escaping

std::string AttrText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        // Control characters other than the tab are dropped. The cast matters where char is
        // signed: bytes from 128 up, as in UTF-8 text, would otherwise compare as negative and be
        // lost.
        if (static_cast<unsigned char>(c) >= 32 || c == '\t') out.push_back(c);
        break;
    }
  }
  return out;
}

// Makes text fit for a quoted script string: "it's" becomes "it\'s". Control characters are
// dropped, line breaks among them, because a raw line break would end the literal with a syntax
// error.
std::string ScriptText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\\' || c == '\'' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) >= 32) {
      out.push_back(c);
    }
  }
  return out;
}

// The length stays the same, since each tab becomes exactly one blank.
std::string NoTabs(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t') c = ' ';
  return out;
}

// Percent-encodes byte by byte, so a character of several bytes gives several groups. A blank
// becomes "%20" and "/" becomes "%2F". "%" is encoded too, so text that has already been encoded
// must not pass through here again.
std::string UrlPart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' ||
                 c == '.' || c == '_' || c == '-' || c == '~';
    if (!plain) {
      auto u = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}
