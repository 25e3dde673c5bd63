// The one escaper of the system: a text written in the escaped form of a named character set, for HTML page
// text and attributes, script and JSON strings, buffer fields and URLs. Texts are Windows-1252 bytes; bytes
// 128..255 pass unchanged in every set but kEscapeUrlQuery and kEscapeUrlPart. The page kit and the kernel's
// own helpers all escape through here, so the mark-up and wire forms they produce are written one way only:
// EscapeOnto writes the form at the end of a text or buffer, Escape returns it as a new text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

enum TEscapeSet : uint8_t {
  // Page text: CR "<br>", blank "&nbsp;", '"' "&quot;", '&' "&amp;", apostrophe "&#39;", '<' "&lt;",
  // '>' "&gt;", backslash "&#92;"; the other control characters except tab are dropped.
  kEscapeHtmlText,
  // A quoted attribute value: '"', '&', '<' and '>' as entities; control characters except tab dropped.
  kEscapeHtmlAttribute,
  // A single-quoted attribute value: as kEscapeHtmlAttribute, and apostrophe "&#39;".
  kEscapeHtmlSingleQuoted,
  // Text area content: '&', '<', '>', '"' and apostrophe as entities; blanks, line breaks and every other
  // byte kept.
  kEscapeHtmlTextArea,
  // Table cell content: '&', '<', '>' and '"' as entities; every other byte kept.
  kEscapeHtmlCell,
  // A script string: a control character as backslash and the character 64 higher, a backslash followed
  // by "n" kept as it is, '"', apostrophe, '/' and backslash escaped with a backslash.
  kEscapeScriptString,
  // A quoted script argument: backslash, apostrophe and '"' escaped with a backslash; control characters
  // dropped.
  kEscapeScriptQuotes,
  // A JSON string: tab "\t", '"' and backslash escaped with a backslash, LF "\n", CR "\n" unless an LF
  // follows it or it ends the text (then dropped).
  kEscapeJsonString,
  // A buffer field: a control character as '%' and the character 64 higher, '%' doubled (the form
  // TBuffer::GetFieldUnescaped reads back).
  kEscapeBufferField,
  // An URL with a fragment sign in it: '#' "%23".
  kEscapeUrlHash,
  // A query value: every byte outside '0'..'z' as "%" and two upper-case hexadecimal digits.
  kEscapeUrlQuery,
  // A URL part: every byte but letters, digits, ':', '.', '_', '-' and '~' as "%XX".
  kEscapeUrlPart,
  // A URL with blanks: blank "%20".
  kEscapeUrlBlanks,
};

// text written in the escaped form of set, appended to out: no temporary text is made, a run of bytes the set
// keeps is appended whole. With a limit at most limit bytes are appended: the form of a character that does
// not fit whole is left out, and escaping goes on with the next character until the limit is reached.
// The page kit writes its page this way:
//   page.Write("<input value=\"");
//   EscapeOnto(page, value, kEscapeHtmlAttribute);
//   page.Write("\">");
void EscapeOnto(std::string& out, std::string_view text, TEscapeSet set, size_t limit = std::string::npos);
// On a buffer: false when the storage could not grow (what was appended before stays).
bool EscapeOnto(TBuffer& out, std::string_view text, TEscapeSet set, size_t limit = std::string::npos);

// text written in the escaped form of set, as a new text (EscapeOnto an empty one).
std::string Escape(std::string_view text, TEscapeSet set, size_t limit = std::string::npos);

// A cell of a text export that a spreadsheet opens (tab-separated or CSV): control characters (tabs, line
// ends) become blanks so that lines and columns hold, and a text that a spreadsheet would run as a formula
// (starting with "=", "+", "-" or "@") is written as a quoted text that starts with an apostrophe, inner
// quotes doubled: "=1+2" gives "\"'=1+2\"".
std::string ExportCell(std::string_view text);
