/*
 * Builds, compares, trims, splits and converts short byte texts, and ends with a heap sort over
 * raw memory. Texts come in as views and go out as new strings, many of them cut to kShortTextMax
 * through CutText, so a caller loses the tail of a longer text without notice. Separated fields
 * count from 1: the readers share the scan in FieldView, while SetField rebuilds a text from the
 * part before and the part after the field. Comparisons that order answer 0 for equal, 1 when the
 * first is greater and 2 when the second is, and the heap sort expects the same answers from its
 * callback. Outside the sort's working struct the code keeps no state between calls.
 */
#include "kernel/fields.h"

#include <cstring>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kernel/fault.h"
#include "kernel/zod.h"

namespace {

// Windows-1252 letters without their accents; 0 for bytes that become a blank.
char AccentFree(uint8_t b) {
  // ASCII passes through unchanged, so byte 0 also answers 0; StripAccents asks only for bytes
  // from 0x80 up and so reads 0 as "no plain letter".
  if (b < 0x80) return static_cast<char>(b);
  switch (b) {
    case 0x8A:
      return 'S';
    case 0x8E:
      return 'Z';
    case 0x9F:
    case 0xDD:
      return 'Y';
    case 0xC7:
      return 'C';
    case 0xD0:
      return 'D';
    case 0xD1:
      return 'N';
    case 0xE7:
      return 'c';
    case 0xF1:
      return 'n';
    case 0xFD:
    case 0xFF:
      return 'y';
    default:
      break;
  }
  if (b >= 0xC0 && b <= 0xC5) return 'A';
  if (b >= 0xC8 && b <= 0xCB) return 'E';
  if (b >= 0xCC && b <= 0xCF) return 'I';
  if (b >= 0xD2 && b <= 0xD6) return 'O';
  if (b >= 0xD9 && b <= 0xDC) return 'U';
  if (b >= 0xE0 && b <= 0xE5) return 'a';
  if (b >= 0xE8 && b <= 0xEB) return 'e';
  if (b >= 0xEC && b <= 0xEF) return 'i';
  if (b >= 0xF2 && b <= 0xF6) return 'o';
  if (b >= 0xF9 && b <= 0xFC) return 'u';
  // Signs and letters without a single plain letter here, such as 0xC6 or 0xDF, end up at this 0.
  return 0;
}

// Collation key of a character: its letter without accent and case; other bytes keep their value
// above the letters so that they sort after them.
int CollationKey(uint8_t b) {
  // Example: 0xE4 gives 'a', then 'A' (65), the same key as 'a' and 'A' themselves. The byte 0xDF
  // has no plain letter and keeps 223, which sorts it after 'Z' (90).
  const char plain = AccentFree(b);
  if (plain != 0 && IsAsciiLetter(plain)) return UpCaseChar(plain);
  if (b >= 'a' && b <= 'z') return b - 32;
  return b;
}

}  // namespace

// A full text stays as it is and the character is dropped without a sign to the caller.
void AppendChar(std::string& text, char c) {
  if (text.size() < kShortTextMax) text.push_back(c);
}

void AppendStr(std::string& text, std::string_view addition) {
  // This test must come before the subtraction below: the sizes are unsigned, and a text already
  // over the cap would wrap to a huge room.
  if (text.size() >= kShortTextMax) return;
  text.append(addition.substr(0, kShortTextMax - text.size()));
}

void AppendInt(std::string& text, int32_t n) {
  AppendStr(text, IntToStr(n));
}

std::string JoinTabbed(std::string_view text, int maximum, std::string_view other) {
  std::string out(text);
  out.push_back('\t');
  out.append(other);
  // The cut comes after joining, so a small maximum shortens or removes the second part first,
  // then the tab. A maximum outside 0..255 is clamped.
  return CutText(out, static_cast<size_t>(maximum < 0 ? 0 : (maximum > 255 ? 255 : maximum)));
}

std::string JoinTabInt(std::string_view text, int maximum, int32_t n) {
  return JoinTabbed(text, maximum, IntToStr(n));
}

std::string StringOfChar(int n, char c) {
  // The clamp to 0..255 comes before the cast, since a negative count would turn into an enormous
  // size.
  return std::string(static_cast<size_t>(n < 0 ? 0 : (n > 255 ? 255 : n)), c);
}

std::string UpperCase(std::string_view text) {
  std::string out = CutText(text, kShortTextMax);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out = CutText(text, kShortTextMax);
  for (char& c : out) c = LowCaseChar(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
  }
  return true;
}

// The shorter text is read as if filled with blanks, so "AB" equals "ab  ", but a trailing tab
// still makes a difference.
bool SameTextPadded(std::string_view a, std::string_view b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = i < a.size() ? a[i] : ' ';
    const char y = i < b.size() ? b[i] : ' ';
    if (UpCaseChar(x) != UpCaseChar(y)) return false;
  }
  return true;
}

int CompareStrBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared unsigned: where char is signed, bytes from 128 up would otherwise sort before the
    // ASCII characters.
    const auto x = static_cast<uint8_t>(a[i]);
    const auto y = static_cast<uint8_t>(b[i]);
    if (x != y) return x > y ? 1 : 2;
  }
  if (a.size() == b.size()) return 0;
  // With one text the beginning of the other, the longer one is greater: "abc" against "ab" gives
  // 1.
  return a.size() > b.size() ? 1 : 2;
}

// The first pass ignores accent and case, and length decides next. Only texts equal in both reach
// the byte comparison, so an accent matters only when no letter differs.
int CompareTextLocale(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int x = CollationKey(static_cast<uint8_t>(a[i]));
    const int y = CollationKey(static_cast<uint8_t>(b[i]));
    if (x != y) return x > y ? 1 : 2;
  }
  if (a.size() != b.size()) return a.size() > b.size() ? 1 : 2;
  // Same letters: an accent orders after the plain letter; case does not count.
  return CompareStrBytes(UpperCase(a), UpperCase(b));
}

// An empty needle is found in every text, an empty one included, because the first round compares
// two empty views.
bool ContainsText(std::string_view needle, std::string_view haystack) {
  // Compared in place: request parsing calls this on every header, so it takes no memory.
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (SameText(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}

bool SameBytes(const void* a, const void* b, int n) {
  // A count below 1 is a fault of the caller and throws rather than answering "equal"; a negative
  // one would become a huge size for memcmp.
  if (n < 1) throw EKernelFault("SameBytes: the count must be at least 1");
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

bool HasLetter(std::string_view text) {
  for (const char c : text) {
    if (IsAsciiLetter(c)) return true;
  }
  return false;
}

bool IsDigits(std::string_view text) {
  // The loop alone would accept an empty text, so it is refused here; IsHexText does the same.
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

bool IsHexText(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (DecodeHexDigit(c, kHexAnyCase) < 0) return false;
  }
  return true;
}

std::string CutText(std::string_view text, size_t n) {
  return std::string(text.substr(0, n));
}

// Leading blanks and repeats are skipped while copying, so at most one blank is left at the end to
// remove: "  a  b " gives "a b". Only blanks count, not tabs, and the result is not cut, unlike
// that of CollapseBlanks.
std::string CompactBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string StrEllipsis(std::string_view text, int n) {
  if (n < 0) n = 0;
  if (text.size() <= static_cast<size_t>(n)) return CutText(text, kShortTextMax);
  // The dots count towards n: ten characters with n = 8 keep five and gain "...". For n from 0 to
  // 3 a text that is too long becomes the dots alone.
  return CutText(text, static_cast<size_t>(n > 3 ? n - 3 : 0)) + "...";
}

std::string PadRight(std::string_view text, int n) {
  const size_t width = static_cast<size_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
  std::string out = CutText(text, width);
  // After the cut the text is at most width long, so this only ever adds blanks; the result has
  // exactly width characters.
  out.resize(width, ' ');
  return out;
}

std::string PadLeft(std::string_view text, int n, char fill) {
  const size_t width = static_cast<size_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
  // A text too long for the width keeps its left part, as in PadRight, so a number loses its last
  // digits.
  if (text.size() < width) return std::string(width - text.size(), fill) + std::string(text);
  return CutText(text, width);
}

std::string TrimLeft(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : CutText(text.substr(start), kShortTextMax);
}

std::string TrimRight(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : CutText(text.substr(0, end + 1), kShortTextMax);
}

std::string Trim(std::string_view text) {
  // The right side goes second, so blanks that the length cut in TrimLeft leaves at the end are
  // removed too.
  return TrimRight(TrimLeft(text));
}

std::string CollapseBlanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return CutText(out, kShortTextMax);
}

// Removes one character at most: a text starting with two of them keeps the second.
std::string StripLeadingChar(std::string_view text, char c) {
  if (!text.empty() && text.front() == c) text.remove_prefix(1);
  return CutText(text, kShortTextMax);
}

std::string StripTrailingChar(std::string_view text, char c) {
  if (!text.empty() && text.back() == c) text.remove_suffix(1);
  return CutText(text, kShortTextMax);
}

std::string StripEnclosingChar(std::string_view text, char c) {
  // Each side is handled by itself, so a character on one side only is removed as well. A text of
  // just that one character becomes empty in the first step, and the second finds nothing to do.
  return StripTrailingChar(StripLeadingChar(text, c), c);
}

std::string KeepAlphaNum(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c)) out.push_back(c);
  }
  return CutText(out, kShortTextMax);
}

// Points, blanks and brackets go, the comma stays: "1.234,5" gives "1234,5".
std::string KeepNumberChars(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (IsAsciiDigit(c) || c == '+' || c == '-' || c == ',') out.push_back(c);
  }
  return CutText(out, kShortTextMax);
}

std::string ReplaceControlChars(std::string_view text, char c) {
  std::string out = CutText(text, kShortTextMax);
  for (char& ch : out) {
    if (static_cast<uint8_t>(ch) < 32) ch = c;
  }
  return out;
}

std::string RemoveControlChars(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<uint8_t>(c) >= 32) out.push_back(c);
  }
  // Cut after filtering, so the removed characters do not use up room; ReplaceControlChars keeps
  // the length and can cut first.
  return CutText(out, kShortTextMax);
}

std::string StripAccents(std::string_view text) {
  std::string out = CutText(text, kShortTextMax);
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x80) {
      const char plain = AccentFree(b);
      // One byte is written for one byte, so positions and length stay the same; a byte without a
      // plain letter becomes a blank.
      c = plain != 0 ? plain : ' ';
    }
  }
  return out;
}

std::string RemoveChar(std::string_view text, char c) {
  std::string out;
  for (const char ch : text) {
    if (ch != c) out.push_back(ch);
  }
  return CutText(out, kShortTextMax);
}

std::string DeleteChar(std::string_view text, char c) {
  return RemoveChar(text, c);
}

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string out = CutText(text, kShortTextMax);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

std::string InsertBeforeChar(std::string_view text, std::string_view insert, char c) {
  std::string out;
  bool found = false;
  for (const char ch : text) {
    if (ch == c) {
      out.append(insert);
      found = true;
    }
    out.push_back(ch);
  }
  // All or nothing: when the result would pass 254 characters the text comes back without any
  // insertion, so a caller cannot assume that each c has one before it.
  if (!found || out.size() > 254) return CutText(text, kShortTextMax);
  return out;
}

// Returns a view into the caller's text, valid only as long as that text is. In "a|b|c" field 2
// starts at 2 and ends before the separator at 3, giving "b". A missing field and an empty one
// both give an empty view.
std::string_view FieldView(std::string_view text, int n, char sep) {
  if (n < 1) return {};
  size_t start = 0;
  for (int k = 1; k < n; ++k) {
    const size_t next = text.find(sep, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  const size_t end = text.find(sep, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string GetField(std::string_view text, int n, char sep) {
  return CutText(FieldView(text, n, sep), kShortTextMax);
}

bool GetFieldBool(std::string_view text, int n) {
  return StrToBool(GetField(text, n, '|'));
}

int32_t GetFieldInt(std::string_view text, int n, int32_t lo, int32_t hi) {
  const int32_t value = StrToInt(GetField(text, n, '|'));
  // Both limits 0 means no limits, so a range of exactly 0..0 cannot be asked for.
  if (lo == 0 && hi == 0) return value;
  return value < lo ? lo : (value > hi ? hi : value);
}

std::string GetFieldStr(std::string_view text, int n, int maximum) {
  return CutText(GetField(text, n, '|'), static_cast<size_t>(maximum < 0 ? 0 : maximum));
}

int FieldCount(std::string_view text, char sep) {
  // One more than the separators, so an empty text counts as one field; SetField relies on this.
  int n = 1;
  for (const char c : text) {
    if (c == sep) ++n;
  }
  return n;
}

// Words are runs of bytes above 32, so tabs and line ends separate them just as blanks do, and
// several in a row count as one gap. Words count from 1; an n below 1 or past the last word gives
// an empty text.
std::string GetWord(std::string_view text, int n) {
  int word = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<uint8_t>(text[i]) <= 32) ++i;
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && static_cast<uint8_t>(text[i]) > 32) ++i;
    if (++word == n) return CutText(text.substr(start, i - start), kShortTextMax);
  }
  return {};
}

std::string StrBeforeChar(std::string_view text, char c) {
  // Without the character, find answers npos and the whole text is returned, whereas StrAfterChar
  // then gives an empty one.
  return CutText(text.substr(0, text.find(c)), kShortTextMax);
}

std::string StrAfterChar(std::string_view text, char c) {
  const size_t at = text.find(c);
  return at == std::string_view::npos ? std::string() : CutText(text.substr(at + 1), kShortTextMax);
}

// Keeps the first n fields: "a|b|c" with n = 2 gives "a|b". With fewer than n separators the whole
// text comes back, which SetField uses to find out how many fields it must add.
std::string StrBeforeNthChar(std::string_view text, int n, char c) {
  if (n < 1) return CutText(text, kShortTextMax);
  size_t at = std::string_view::npos;
  size_t from = 0;
  for (int k = 0; k < n; ++k) {
    at = text.find(c, from);
    if (at == std::string_view::npos) return CutText(text, kShortTextMax);
    from = at + 1;
  }
  return CutText(text.substr(0, at), kShortTextMax);
}

std::string GetFieldsFrom(std::string_view text, int n, char sep) {
  // Field 1 onwards would be the whole text, but the answer here is empty; SetField asks only for
  // 2 and up.
  if (n < 2) return {};
  size_t from = 0;
  for (int k = 1; k < n; ++k) {
    const size_t at = text.find(sep, from);
    if (at == std::string_view::npos) return {};
    from = at + 1;
  }
  return CutText(text.substr(from), kShortTextMax);
}

// In "a|b|c" setting field 2 to "X" joins the prefix "a", the value and the rest "c" into "a|X|c".
// In the one-field text "a" setting field 4 adds two separators for the missing fields and one
// before the value: "a|||X".
std::string SetField(std::string_view text, int n, char sep, std::string_view value) {
  if (n < 1) return CutText(text, kShortTextMax);
  std::string out;
  if (n >= 2) {
    out = StrBeforeNthChar(text, n - 1, sep);
    int fields = FieldCount(out, sep);  // an empty prefix counts as one empty field
    for (; fields < n - 1; ++fields) out.push_back(sep);
    out.push_back(sep);
  }
  out.append(value);
  const std::string rest = GetFieldsFrom(text, n + 1, sep);
  // An empty rest adds no separator, so "a|b|" with field 2 set to "X" becomes "a|X".
  if (!rest.empty()) {
    out.push_back(sep);
    out.append(rest);
  }
  return CutText(out, kShortTextMax);
}

void ClearTemplateArgs(TTemplateArgs& args) {
  for (auto& arg : args) arg.clear();
}

// "^1" to "^9" insert an argument, "^L", "^R" and "^T" a line feed, carriage return and tab. Other
// codes stay as written, caret included, so "^^" yields two carets. Inserted arguments are not
// scanned again, so a caret inside one is plain text.
std::string ExpandTemplate(std::string_view text, const TTemplateArgs& args) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kShortTextMax; ++i) {
    const char c = text[i];
    if (c != '^') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= text.size()) break;  // a final "^" is dropped
    const char code = text[++i];
    if (code >= '1' && code <= '9') {
      AppendStr(out, args[static_cast<size_t>(code - '1')]);
    } else if (code == 'L' || code == 'l') {
      out.push_back('\n');
    } else if (code == 'R' || code == 'r') {
      out.push_back('\r');
    } else if (code == 'T' || code == 't') {
      out.push_back('\t');
    } else {
      out.push_back('^');
      // The caret may have taken the last free place, so the code goes through the capped append.
      AppendChar(out, code);
    }
  }
  return out;
}

std::string QuoteText(std::string_view text) {
  std::string out = "'";
  // "it's" becomes "'it''s'". The cut to 251 leaves room for the two outer quotes, 253 characters
  // at most.
  out += CutText(InsertBeforeChar(Trim(text), "'", '\''), 251);
  out.push_back('\'');
  return out;
}

std::string DoubleQuoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string JsonEscape(std::string_view text) {
  // Converted first, because the escaper passes bytes from 128 up unchanged and so leaves the
  // UTF-8 sequences alone. The limit counts escaped bytes, and an escape that does not fit whole
  // is left out rather than split.
  return Escape(AnsiToUtf8(text), kEscapeJsonString, kShortTextMax);
}

std::string JsonUnescape(std::string_view text) {
  const std::string ansi = Utf8ToAnsi(text);
  std::string out;
  for (size_t i = 0; i < ansi.size() && out.size() < kShortTextMax; ++i) {
    // Only an escaped backslash or double quote is undone; a "\n" stays as backslash and letter.
    // Stepping over the first backslash copies the second as plain text, so it cannot start
    // another escape.
    if (ansi[i] == '\\' && i + 1 < ansi.size() && (ansi[i + 1] == '\\' || ansi[i + 1] == '"')) ++i;
    out.push_back(ansi[i]);
  }
  return out;
}

std::string EscapeHash(std::string_view text) {
  std::string out = Escape(text, kEscapeUrlHash);
  // A form longer than 254 is given up for the unescaped text, so no "%23" is cut in the middle.
  return out.size() > 254 ? CutText(text, kShortTextMax) : out;
}

std::string UrlToNodePath(std::string_view url) {
  if (url.empty()) return {};
  const size_t slashes = url.find("//");
  if (slashes != std::string_view::npos) url = url.substr(slashes + 2);
  url = url.substr(0, 127);
  std::string path;
  if (!url.empty() && url.front() == '/') {
    path = ":" + std::string(url.substr(1));
  } else {
    const size_t slash = url.find('/');
    path = slash == std::string_view::npos ? ":" : ":" + std::string(url.substr(slash + 1));
  }
  path = path.substr(0, path.find('?'));
  // Both replacements happen in one pass; done one after the other, slashes already turned into
  // points would become "~" as well.
  for (char& c : path) {
    if (c == '.') {
      c = '~';
    } else if (c == '/') {
      c = '.';
    }
  }
  // Points of the URL are "~" by now, so a final point can only come from a closing slash.
  if (!path.empty() && path.back() == '.') path.pop_back();
  return MakePathName(path);
}

std::string PathToNodeName(std::string_view text) {
  if (text.empty()) return {};
  // A point separates the nodes of a path, so one inside a single name has to become "~".
  return MakeNodeName(ReplaceChar(text, '.', '~'));
}

// The way back from UrlToNodePath's marks: ":a.b~htm" gives "/a/b.htm".
std::string NodePathToUrl(std::string_view path) {
  std::string out = CutText(path, 127);
  for (char& c : out) {
    if (c == '.' || c == ':') {
      c = '/';
    } else if (c == '~') {
      c = '.';
    }
  }
  return out;
}

// The count decides the length, so zero bytes inside the block are kept; CStrToStr stops at the
// first one.
std::string BytesToStr(const void* bytes, int n) {
  if (bytes == nullptr || n <= 0) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(n > 255 ? 255 : n));
}

// The buffer must hold text.size() + 1 bytes; nothing here checks that.
void StrToCStr(std::string_view text, char* buffer) {
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

std::string CStrToStr(const char* buffer) {
  if (buffer == nullptr) return {};
  size_t n = 0;
  while (n < kShortTextMax && buffer[n] != '\0') ++n;
  return std::string(buffer, n);
}

void FillZero(void* block, int n) {
  if (block != nullptr && n > 0) std::memset(block, 0, static_cast<size_t>(n));
}

namespace {

// The state of one sort. Elements are moved as raw bytes, so they must be of a kind that may be
// copied with memcpy, and Scratch must hold one of them.
struct THeapSort {
  THeapCompare CompareItems;
  uint8_t* Base;
  void* Scratch;
  void* User;
  bool Descending;
  int32_t First;
  size_t Size;

  void Swap(int32_t a, int32_t b) {
    std::memcpy(Scratch, Base + a * Size, Size);
    std::memcpy(Base + a * Size, Base + b * Size, Size);
    std::memcpy(Base + b * Size, Scratch, Size);
  }

  // The callback receives index numbers starting at First, not addresses, and must look at the
  // array being sorted, since elements move between calls.
  int Compare(int32_t a, int32_t b) { return CompareItems(User, First + a, First + b); }

  // Moves element p down until no child goes before it, within the first m elements. Descending
  // swaps the meaning of 1 and 2, so the same loop keeps the smallest element on top instead of
  // the largest.
  void SiftDown(int32_t p, int32_t m) {
    const int greater = Descending ? 2 : 1;
    while (true) {
      int32_t child = 2 * p + 1;
      if (child >= m) return;
      if (child + 1 < m && Compare(child + 1, child) == greater) ++child;
      const int r = Compare(p, child);
      // Stopping on equal saves swaps that would change nothing in the order.
      if (r == 0 || r == greater) return;
      Swap(p, child);
      p = child;
    }
  }
};

}  // namespace

// Sorts in place with one element of extra room; equal elements may change their order among
// themselves. Missing pointers or sizes below 1 leave the array untouched.
void HeapSortArray(THeapCompare compare, void* base, void* scratch, void* user, bool descending,
                   int32_t count, int32_t first_index, int32_t element_size) {
  if (compare == nullptr || base == nullptr || scratch == nullptr || count <= 0 || element_size <= 0) return;
  THeapSort sort{compare,     static_cast<uint8_t*>(base),      scratch, user, descending,
                 first_index, static_cast<size_t>(element_size)};
  // Starts at the last element that has a child: with 5 elements that is 1, whose children are 3
  // and 4. Going backwards, both subtrees are already heaps when their parent is sifted.
  for (int32_t p = count / 2 - 1; p >= 0; --p) sort.SiftDown(p, count);
  for (int32_t k = count - 1; k >= 1; --k) {
    // The top belongs at the end of the unsorted part; the sift after it covers only the first k
    // elements, so those already placed stay put.
    sort.Swap(0, k);
    sort.SiftDown(0, k);
  }
}
