// Helpers for short texts (Windows-1252, at most 255 characters; every result is cut there unless a
// smaller limit is named): building, case and comparison, cutting and padding, filters, fields separated
// by one character, words, message templates with ^1..^9, escapes for JSON, quoted strings and URLs, node
// path <-> URL path, memory helpers and a heapsort over raw elements.
// Comparisons answer 0 equal, 1 first greater, 2 first smaller. Case rules cover the ASCII letters only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Building.
// The length every short text is held to.
constexpr size_t kShortTextMax = 255;
// An ASCII digit or letter, whatever the locale.
inline bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// An ASCII letter or digit (what names and tags may hold whatever the code page).
inline bool IsAsciiLetterOrDigit(char c) {
  return IsAsciiDigit(c) || IsAsciiLetter(c);
}

void AppendChar(std::string& text, char c);                    // nothing at 255 characters
void AppendStr(std::string& text, std::string_view addition);  // as much as fits in 255
void AppendInt(std::string& text, int32_t n);
std::string JoinTabbed(std::string_view text, int maximum, std::string_view other);
std::string JoinTabInt(std::string_view text, int maximum, int32_t n);
std::string StringOfChar(int n, char c);  // n capped at 255

// Case and comparison. Letter case folds for the ASCII letters only; any other byte stays itself.
inline char UpCaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowCaseChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
bool SameTextPadded(std::string_view a, std::string_view b);  // the shorter read as padded with blanks
int CompareStrBytes(std::string_view a, std::string_view b);
int CompareTextLocale(std::string_view a, std::string_view b);  // case-insensitive, letters alphabetically
bool ContainsText(std::string_view needle, std::string_view haystack);
bool SameBytes(const void* a, const void* b, int n);  // n must be at least 1 (EKernelFault otherwise)
bool HasLetter(std::string_view text);
bool IsDigits(std::string_view text);
bool IsHexText(std::string_view text);

// Cutting, padding and trimming (blanks are the character 32 only).
std::string CutText(std::string_view text, size_t n);  // the first n bytes; a shorter text whole
// Runs of blanks collapsed to one blank, leading and trailing blanks dropped.
std::string CompactBlanks(std::string_view text);
std::string StrEllipsis(std::string_view text, int n);
std::string PadRight(std::string_view text, int n);
std::string PadLeft(std::string_view text, int n, char fill);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
std::string CollapseBlanks(std::string_view text);
std::string StripLeadingChar(std::string_view text, char c);
std::string StripTrailingChar(std::string_view text, char c);
std::string StripEnclosingChar(std::string_view text, char c);

// Filters.
std::string KeepAlphaNum(std::string_view text);
std::string KeepNumberChars(std::string_view text);  // "+", "-", digits and ","
std::string ReplaceControlChars(std::string_view text, char c);
std::string RemoveControlChars(std::string_view text);
std::string StripAccents(std::string_view text);
std::string RemoveChar(std::string_view text, char c);
std::string DeleteChar(std::string_view text, char c);
std::string ReplaceChar(std::string_view text, char from, char to);
// The insert placed before every c; unchanged when c does not occur or the result would exceed 254.
std::string InsertBeforeChar(std::string_view text, std::string_view insert, char c);

// Fields (from 1) and words.
// Field n of the text split at sep, whole (not cut at 255); empty for n < 1 or past the last field.
std::string_view FieldView(std::string_view text, int n, char sep);
std::string GetField(std::string_view text, int n, char sep);
bool GetFieldBool(std::string_view text, int n);
int32_t GetFieldInt(std::string_view text, int n, int32_t lo, int32_t hi);  // clamped unless lo = hi = 0
std::string GetFieldStr(std::string_view text, int n, int maximum);
int FieldCount(std::string_view text, char sep);
std::string GetWord(std::string_view text, int n);
std::string StrBeforeChar(std::string_view text, char c);
std::string StrAfterChar(std::string_view text, char c);
std::string StrBeforeNthChar(std::string_view text, int n, char c);
std::string GetFieldsFrom(std::string_view text, int n, char sep);
std::string SetField(std::string_view text, int n, char sep, std::string_view value);

// Templates: ^1..^9 the arguments, ^L line feed, ^R carriage return, ^T tab.
using TTemplateArgs = std::array<std::string, 9>;
void ClearTemplateArgs(TTemplateArgs& args);
std::string ExpandTemplate(std::string_view text, const TTemplateArgs& args);

// Escapes and paths.
std::string QuoteText(std::string_view text);     // 'text' with apostrophes doubled
std::string DoubleQuoted(std::string_view text);  // "text", as titles show a label (nothing escaped or cut)
// UTF-8, in the kEscapeJsonString form of kernel/escaping.h, held to 255 bytes.
std::string JsonEscape(std::string_view text);
std::string JsonUnescape(std::string_view text);  // back to Windows-1252
// "#" as "%23" (kEscapeUrlHash); a result longer than 254 gives the text unescaped instead.
std::string EscapeHash(std::string_view text);
std::string UrlToNodePath(std::string_view url);    // "/WEB/index.htm?x=1" -> ":WEB.index~htm"
std::string PathToNodeName(std::string_view text);  // "." as "~", node-name rules, 19 characters
std::string NodePathToUrl(std::string_view path);   // ":System.Clock" -> "/System/Clock"

// Memory.
std::string BytesToStr(const void* bytes, int n);
void StrToCStr(std::string_view text, char* buffer);  // the buffer holds text.size() + 1 bytes
std::string CStrToStr(const char* buffer);
void FillZero(void* block, int n);

// Sorts count elements of element_size bytes in place; compare(user, i, j) gets element numbers counted
// from first_index and answers 0, 1 or 2. The scratch area holds one element. Not stable.
using THeapCompare = int (*)(void* user, int32_t i, int32_t j);
void HeapSortArray(THeapCompare compare, void* base, void* scratch, void* user, bool descending,
                   int32_t count, int32_t first_index, int32_t element_size);
