/*
 * Finds texts by id in the bound resource store and picks the string of one language. WalkEntry
 * splits an entry into its strings, and TextViewLang chooses one and falls back to French on
 * request; GetText, TextView and the day and month names are built on that path, while the
 * raw-text functions take the first string directly. The current language is one variable shared
 * by the whole process, changed only by SetLanguage. LanguageFromHeader merely proposes a slot,
 * which the caller passes on to SetLanguage if it wants it.
 */
#include "kernel/texts.h"

#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/resource_store.h"

namespace {

constexpr int kSlotCount = 7;
// For each language slot its field number in texts that list the languages; 0 = absent (Polish).
constexpr uint8_t kLanguageField[kSlotCount] = {1, 2, 3, 4, 5, 0, 6};
constexpr const char* kLanguageCodes[kSlotCount] = {"fr", "en", "de", "it", "es", "pl", "ca"};

// Always a present slot: it starts at French, and SetLanguage replaces an absent slot before
// storing. GetLangField relies on this when it indexes kLanguageField without a check.
uint8_t Language = 0;

bool SlotPresent(int slot) {
  return slot >= 0 && slot < kSlotCount && kLanguageField[slot] != 0;
}

// The strings of the entry at a text id, one per present slot in slot order; languages after an early
// end (length byte 255) are empty. False without an entry.
struct TEntryWalk {
  // Indexed by field number minus 1, not by slot: Catalan is slot 6 but string 5. The views point
  // into the store's table.
  std::string_view Strings[6];
  uint32_t Size = 0;  // bytes of the entry
};

// An entry is a row of strings, each a length byte and its characters. The bytes 3 "Oui" 3 "Yes"
// 255 give two strings, four empty ones and Size 4 + 4 + 1 = 9.
bool WalkEntry(int32_t id, TEntryWalk& walk) {
  const int64_t offset = TextEntryOffset(id);
  if (offset < 0) return false;
  const TResourceStore* store = BoundResourceStore();
  const uint8_t* table = store->Texts;
  const uint32_t size = store->TextsSize;
  auto pos = static_cast<uint32_t>(offset);
  for (auto& string : walk.Strings) {
    if (pos >= size) break;
    const uint8_t length = table[pos];
    if (length == 255) {
      ++pos;
      break;
    }
    const uint32_t available = size - pos - 1;
    // A string that claims more bytes than the table still holds is cut at the table's end.
    const uint32_t taken = length <= available ? length : available;
    string = std::string_view(reinterpret_cast<const char*>(table + pos + 1), taken);
    pos += 1 + taken;
  }
  walk.Size = pos - static_cast<uint32_t>(offset);
  return true;
}

// Exactly two characters, compared without regard to ASCII case; expected must be in lower case.
bool SameCode(std::string_view code, const char* expected) {
  if (code.size() != 2) return false;
  for (size_t i = 0; i < 2; ++i) {
    char c = code[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected[i]) return false;
  }
  return true;
}

// GetTextLang's text as a view into the bound store.
std::string_view TextViewLang(int32_t id, int language, bool fallback) {
  TEntryWalk walk;
  if (!WalkEntry(id, walk)) return {};
  const std::string_view french = walk.Strings[0];
  // Must come before the lookup below: an absent slot has field 0, which would index string -1.
  if (!SlotPresent(language)) return fallback ? french : std::string_view();
  const std::string_view own = walk.Strings[kLanguageField[language] - 1];
  if (!own.empty()) return own;
  return fallback ? french : std::string_view();
}

}  // namespace

std::string GetTextLang(int32_t id, int language, bool fallback) {
  return std::string(TextViewLang(id, language, fallback));
}

std::string GetText(int32_t id) {
  return GetTextLang(id, Language, true);
}

std::string_view TextView(int32_t id) {
  return TextViewLang(id, Language, true);
}

std::string GetTextUtf8(int32_t id) {
  return AnsiToUtf8(GetText(id));
}

std::string TextFromTable(int index, int low, int high, std::span<const int32_t> table) {
  if (index < low || index > high) return {};
  // Worked out in 64 bits because index - low can exceed the int range, for example with low
  // -2000000000 and index 2000000000.
  const int64_t position = static_cast<int64_t>(index) - low;
  if (position < 0 || static_cast<uint64_t>(position) >= table.size()) return {};
  const int32_t id = table[static_cast<size_t>(position)];
  if (id < 0) return {};
  return GetText(id);
}

std::string DayName(int n) {
  static constexpr int32_t kDays[7] = {70, 111, 157, 214, 262, 312, 359};
  n = n < 1 ? 1 : (n > 7 ? 7 : n);
  return CutText(GetText(kDays[n - 1]), 31);
}

std::string MonthName(int n) {
  static constexpr int32_t kMonths[12] = {409, 452, 500, 533, 570, 596, 629, 667, 706, 766, 814, 861};
  n = n < 1 ? 1 : (n > 12 ? 12 : n);
  return CutText(GetText(kMonths[n - 1]), 31);
}

std::string GetLangField(std::string_view literal) {
  const int field = kLanguageField[Language];
  std::string text = GetField(literal, field, '|');
  // French is left out because its own field is already the fallback. In German, "Oui|Yes" has no
  // third field, so the result is "Oui".
  if (Language != kLangFrench && (text.size() < 2 || (text.size() == 2 && text[0] == '?'))) {
    text = GetField(literal, 1, '|');
  }
  return text;
}

std::string GetRawText(int32_t id) {
  return std::string(RawTextView(id));
}

std::string_view RawTextView(int32_t id) {
  TEntryWalk walk;
  if (!WalkEntry(id, walk)) return {};
  return walk.Strings[0];
}

void AppendRawText(std::string& text, int maximum, int32_t id) {
  if (maximum < 0) maximum = 0;
  text += GetRawText(id);
  // The limit covers the whole string, so text that was already longer than maximum is shortened
  // as well.
  if (text.size() > static_cast<size_t>(maximum)) text.resize(static_cast<size_t>(maximum));
}

std::string GetRawTextField(int32_t id, int n) {
  return GetField(GetRawText(id), n, '|');
}

std::string GetRawTextChoice(int32_t id, int n) {
  return GetRawTextField(id, n + 1);
}

int32_t TextEntrySize(int32_t id) {
  TEntryWalk walk;
  if (!WalkEntry(id, walk)) return 0;
  // Leaves out the first length byte: the 9-byte entry shown at WalkEntry gives 8.
  return static_cast<int32_t>(walk.Size) - 1;
}

int CurrentLanguage() {
  return Language;
}

bool SetLanguage(int slot) {
  if (slot < 0 || slot >= kSlotCount) slot = 0;
  // Compared before an absent slot is replaced: asking for slot 5 while French is current returns
  // true, although French stays selected.
  const bool changed = slot != Language;
  if (!SlotPresent(slot)) {
    slot = 0;
    while (!SlotPresent(slot)) ++slot;
  }
  Language = static_cast<uint8_t>(slot);
  return changed;
}

int LanguageFromHeader(std::string_view list) {
  size_t start = 0;
  // The test is <= because a trailing comma puts start at list.size(), where substr still gives an
  // empty element; an empty element ends the search.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view element = list.substr(start, comma - start);
    while (!element.empty() && element.front() == ' ') element.remove_prefix(1);
    element = element.substr(0, element.find(';'));
    // "de-CH;q=0.9" is reduced to "de". The q weights are ignored, so the first known code in the
    // list wins.
    element = element.substr(0, element.find('-'));
    if (element.empty()) break;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      // "pl" matches too and returns the absent slot 5, which SetLanguage turns into French.
      if (SameCode(element, kLanguageCodes[slot])) return slot;
    }
    start = comma + 1;
  }
  return Language;
}

std::string LanguageName(int slot) {
  if (!SlotPresent(slot)) return {};
  // Text 1 holds each language's name in that language. Without fallback a missing name stays
  // empty, and LanguageList then leaves the language out.
  return GetTextLang(1, slot, false);
}

std::string LanguageList() {
  std::string list;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!SlotPresent(slot)) continue;
    const std::string name = LanguageName(slot);
    if (name.empty()) continue;
    if (!list.empty()) list += '|';
    if (slot == Language) list += '#';
    list += std::to_string(slot);
    list += '=';
    list += name;
  }
  return CutText(list, 255);
}
