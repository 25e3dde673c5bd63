#include "kernel/escaping.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

// "%XX" of every byte, three characters a byte.
constexpr std::array<char, 3 * 256> MakePercentForms() {
  std::array<char, 3 * 256> forms{};
  for (size_t b = 0; b < 256; ++b) {
    forms[3 * b] = '%';
    forms[3 * b + 1] = kHexDigits[b >> 4];
    forms[3 * b + 2] = kHexDigits[b & 15];
  }
  return forms;
}
constexpr std::array<char, 3 * 256> kPercentForms = MakePercentForms();

// A control character c as lead and the character 64 higher, two characters a control character.
constexpr std::array<char, 2 * 32> MakeControlForms(char lead) {
  std::array<char, 2 * 32> forms{};
  for (size_t c = 0; c < 32; ++c) {
    forms[2 * c] = lead;
    forms[2 * c + 1] = static_cast<char>(c + 64);
  }
  return forms;
}
constexpr std::array<char, 2 * 32> kBackslashControls = MakeControlForms('\\');
constexpr std::array<char, 2 * 32> kPercentControls = MakeControlForms('%');

// What the escaping does with the character at one position: keep it, drop it or write a form in its place.
// A form may stand for more than one character of the text (Used).
struct TStep {
  enum TAction : uint8_t { kKeep, kDrop, kForm } Action = kKeep;
  std::string_view Form;
  size_t Used = 1;
};

constexpr TStep Keep() {
  return TStep{};
}
constexpr TStep Drop() {
  return TStep{TStep::kDrop, {}, 1};
}
constexpr TStep Put(std::string_view form, size_t used = 1) {
  return TStep{TStep::kForm, form, used};
}
TStep PutPercent(uint8_t b) {
  return Put(std::string_view(kPercentForms.data() + 3 * b, 3));
}
TStep PutControl(const std::array<char, 2 * 32>& forms, uint8_t c) {
  return Put(std::string_view(forms.data() + 2 * c, 2));
}
TStep PutBackslashed(char c) {
  switch (c) {
    case '"':
      return Put("\\\"");
    case '\'':
      return Put("\\'");
    case '/':
      return Put("\\/");
    default:
      return Put("\\\\");
  }
}

bool IsControl(uint8_t b) {
  return b < 32;
}

// The entity of one of the characters HTML sets escape; empty for the others.
std::string_view HtmlEntity(char c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&#39;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return {};
  }
}

TStep StepOf(std::string_view text, size_t i, TEscapeSet set) {
  const char c = text[i];
  const auto b = static_cast<uint8_t>(c);
  switch (set) {
    case kEscapeHtmlText:
      if (c == '\r') return Put("<br>");
      if (c == ' ') return Put("&nbsp;");
      if (c == '\\') return Put("&#92;");
      if (!HtmlEntity(c).empty()) return Put(HtmlEntity(c));
      return IsControl(b) && c != '\t' ? Drop() : Keep();
    case kEscapeHtmlAttribute:
      if (c != '\'' && !HtmlEntity(c).empty()) return Put(HtmlEntity(c));
      return IsControl(b) && c != '\t' ? Drop() : Keep();
    case kEscapeHtmlSingleQuoted:
      if (!HtmlEntity(c).empty()) return Put(HtmlEntity(c));
      return IsControl(b) && c != '\t' ? Drop() : Keep();
    case kEscapeHtmlTextArea:
      return HtmlEntity(c).empty() ? Keep() : Put(HtmlEntity(c));
    case kEscapeHtmlCell:
      return c == '\'' || HtmlEntity(c).empty() ? Keep() : Put(HtmlEntity(c));
    case kEscapeScriptString:
      if (IsControl(b)) return PutControl(kBackslashControls, b);
      if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') return Put("\\n", 2);
      if (c == '"' || c == '\'' || c == '/' || c == '\\') return PutBackslashed(c);
      return Keep();
    case kEscapeScriptQuotes:
      if (c == '\\' || c == '\'' || c == '"') return PutBackslashed(c);
      return IsControl(b) ? Drop() : Keep();
    case kEscapeJsonString:
      switch (c) {
        case '\t':
          return Put("\\t");
        case '"':
        case '\\':
          return PutBackslashed(c);
        case '\n':
          return Put("\\n");
        case '\r':
          return i + 1 < text.size() && text[i + 1] != '\n' ? Put("\\n") : Drop();
        default:
          return Keep();
      }
    case kEscapeBufferField:
      if (IsControl(b)) return PutControl(kPercentControls, b);
      return c == '%' ? Put("%%") : Keep();
    case kEscapeUrlHash:
      return c == '#' ? Put("%23") : Keep();
    case kEscapeUrlQuery:
      return b < '0' || b > 'z' ? PutPercent(b) : Keep();
    case kEscapeUrlPart:
      if (IsAsciiLetterOrDigit(c) || c == ':' || c == '.' || c == '_' || c == '-' || c == '~') return Keep();
      return PutPercent(b);
    case kEscapeUrlBlanks:
      return c == ' ' ? Put("%20") : Keep();
  }
  return Keep();
}

// The bytes that a set keeps as they are wherever they stand (a byte whose step depends on the next one is
// never kept), one table per set: runs of them are copied whole.
constexpr size_t kEscapeSets = kEscapeUrlBlanks + 1;
using TPlainBytes = std::array<std::array<bool, 256>, kEscapeSets>;
TPlainBytes MakePlainBytes() {
  TPlainBytes plain{};
  for (size_t set = 0; set < kEscapeSets; ++set)
    for (size_t b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      plain[set][b] = StepOf(std::string_view(&c, 1), 0, static_cast<TEscapeSet>(set)).Action == TStep::kKeep;
    }
  return plain;
}
const TPlainBytes PlainBytes = MakePlainBytes();

// The longest form any set writes for one character (with whatever follows it): the room an escaping needs
// at most for each byte of its text.
size_t MakeLongestForm() {
  size_t longest = 1;
  const char nexts[] = {'x', 'n', '\n', '\r'};
  for (size_t set = 0; set < kEscapeSets; ++set)
    for (size_t b = 0; b < 256; ++b)
      for (char next : nexts) {
        const char pair[2] = {static_cast<char>(b), next};
        for (size_t n = 1; n <= 2; ++n)
          longest = std::max(longest,
                             StepOf(std::string_view(pair, n), 0, static_cast<TEscapeSet>(set)).Form.size());
      }
  return longest;
}
const size_t LongestForm = MakeLongestForm();

// Writes text in the escaped form of set through `put(bytes, n)`, at most limit bytes; the number written.
template <typename TPut>
size_t EscapeThrough(std::string_view text, TEscapeSet set, size_t limit, TPut&& put) {
  const std::array<bool, 256>& plain = PlainBytes[set < kEscapeSets ? set : 0];
  size_t written = 0;
  size_t i = 0;
  while (i < text.size() && written < limit) {
    size_t run = i;
    while (run < text.size() && plain[static_cast<uint8_t>(text[run])]) ++run;
    if (run > i) {
      const size_t n = std::min(run - i, limit - written);
      put(text.data() + i, n);
      written += n;
      i += n;
      continue;
    }
    const TStep step = StepOf(text, i, set);
    if (step.Action == TStep::kKeep) {
      put(text.data() + i, 1);
      ++written;
    } else if (step.Action == TStep::kForm && step.Form.size() <= limit - written) {
      put(step.Form.data(), step.Form.size());
      written += step.Form.size();
    }
    i += step.Used;
  }
  return written;
}

// Whether the set keeps every byte of text as it is (most texts of a page hold nothing to escape).
bool AllPlain(std::string_view text, TEscapeSet set) {
  const std::array<bool, 256>& plain = PlainBytes[set < kEscapeSets ? set : 0];
  for (char c : text)
    if (!plain[static_cast<uint8_t>(c)]) return false;
  return true;
}

// Whether text lies in storage of `capacity` bytes at start: such a text would move when an append grows it.
bool LiesIn(std::string_view text, const char* start, size_t capacity) {
  const auto p = reinterpret_cast<uintptr_t>(text.data());
  const auto s = reinterpret_cast<uintptr_t>(start);
  return start != nullptr && p >= s && p - s < capacity;
}

}  // namespace

void EscapeOnto(std::string& out, std::string_view text, TEscapeSet set, size_t limit) {
  if (LiesIn(text, out.data(), out.capacity())) {
    out.append(Escape(text, set, limit));
    return;
  }
  EscapeThrough(text, set, limit, [&out](const char* bytes, size_t n) { out.append(bytes, n); });
}

bool EscapeOnto(TBuffer& out, std::string_view text, TEscapeSet set, size_t limit) {
  if (text.empty() || limit == 0) return true;
  if (LiesIn(text, reinterpret_cast<const char*>(out.Data()), out.Capacity()))
    return out.AppendStr(Escape(text, set, limit));
  if (text.size() <= limit && AllPlain(text, set)) return out.AppendStr(text);
  // Room for the longest form of every byte first (grown the way appends grow the buffer): the forms are
  // then written straight into the storage, and the size set to what they took.
  const uint32_t old_size = out.Size();
  const uint64_t room = std::min<uint64_t>(static_cast<uint64_t>(text.size()) * LongestForm, limit);
  if (room > out.FreeSpace() &&
      (old_size + room > UINT32_MAX || !out.SetSize(static_cast<uint32_t>(old_size + room)))) {
    bool appended = true;
    EscapeThrough(text, set, limit, [&out, &appended](const char* bytes, size_t n) {
      appended &= out.AppendStr({bytes, n});
    });
    return appended;
  }
  char* const start = reinterpret_cast<char*>(out.Data()) + old_size;
  char* end = start;
  EscapeThrough(text, set, limit, [&end](const char* bytes, size_t n) {
    std::memcpy(end, bytes, n);
    end += n;
  });
  if (end == start && out.Size() == old_size) return true;
  return out.SetSize(old_size + static_cast<uint32_t>(end - start));
}

std::string Escape(std::string_view text, TEscapeSet set, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  EscapeOnto(out, text, set, limit);
  return out;
}

std::string ExportCell(std::string_view text) {
  std::string cell(text);
  for (char& c : cell)
    if (IsControl(static_cast<uint8_t>(c))) c = ' ';
  if (cell.empty() || (cell[0] != '=' && cell[0] != '+' && cell[0] != '-' && cell[0] != '@')) return cell;
  std::string quoted = "\"'";
  for (char c : cell) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}
