// Texts of the resource store in the current language, with French as the fallback, and the language
// selection. Texts are Windows-1252 byte strings of at most 254 characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Language slots: 0 French, 1 English, 2 German, 3 Italian, 4 Spanish, 5 Polish (absent), 6 Catalan.
enum : int {
  kLangFrench = 0,
  kLangEnglish = 1,
  kLangGerman = 2,
  kLangItalian = 3,
  kLangSpanish = 4,
  kLangPolish = 5,
  kLangCatalan = 6,
};

// The text of a language slot in the entry of a text id; with fallback an empty text of that language
// gives the French one. Empty for id 0, an unknown id or without a bound store.
std::string GetTextLang(int32_t id, int language, bool fallback);
// The text in the current language, French when that language has none.
std::string GetText(int32_t id);
// GetText without a copy: a view into the bound store, valid while that store stays bound (read it at
// once; do not keep it).
std::string_view TextView(int32_t id);
// GetText converted to UTF-8.
std::string GetTextUtf8(int32_t id);
// When low <= index <= high, the text of the id at position index - low of the table (a negative id
// or a position past the table gives an empty text); outside the range an empty text.
std::string TextFromTable(int index, int low, int high, std::span<const int32_t> table);
std::string DayName(int n);    // 1 = Monday .. 7, clamped
std::string MonthName(int n);  // 1 .. 12, clamped
// The current language's field of a "fr|en|de|it|es|ca" literal; French when that field is empty, one
// character or "?" and one more character.
std::string GetLangField(std::string_view literal);

// Raw texts: the first (French) string of the entry, used for names, keys and choice lists.
std::string GetRawText(int32_t id);
// The raw text without a copy: a view into the bound store, valid while that store stays bound (read it
// at once; do not keep it). Empty without an entry.
std::string_view RawTextView(int32_t id);
void AppendRawText(std::string& text, int maximum, int32_t id);
std::string GetRawTextField(int32_t id, int n);   // field n (from 1) of the "|"-separated raw text
std::string GetRawTextChoice(int32_t id, int n);  // field n + 1: choices numbered from 0
int32_t TextEntrySize(int32_t id);                // bytes of the entry after its first length byte

// Languages.
int CurrentLanguage();
// Selects a language slot (outside 0..6 counts as 0; an absent slot selects French). True when the
// requested slot differs from the previous current language.
bool SetLanguage(int slot);
// The slot named by a browser language list ("de-CH, de;q=0.9, en;q=0.8"); the current language when
// none matches. Does not change the current language.
int LanguageFromHeader(std::string_view list);
std::string LanguageName(int slot);  // the language's own name; empty for an absent slot
std::string LanguageList();          // "#0=Francais|1=English|..." with the current one marked
