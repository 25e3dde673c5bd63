/*
 * Writes JSON by appending straight to the caller's string, and reads it through the JSON library
 * behind a size and nesting check. The writer keeps no stack, just one flag telling whether the
 * next member is the first of its container, so the caller must pair the brackets and call Key or
 * Entry before each member, nested containers included.
 */
#include "kernel/json.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"

void TJsonWriter::Separate() {
  if (!first_) out_ += separator_;
  first_ = false;
}

void TJsonWriter::Open(char c) {
  out_ += c;
  first_ = true;
}

// The closed container was itself a member of its parent, so whatever follows needs a separator,
// even after an empty container.
void TJsonWriter::Close(char c) {
  out_ += c;
  first_ = false;
}

// The value comes right after this call; an Entry in between would put a separator behind the
// colon.
void TJsonWriter::Key(std::string_view key) {
  Separate();
  out_ += '"';
  out_ += JsonEscape(key);
  out_ += "\":";
}

void TJsonWriter::Entry() {
  Separate();
}

void TJsonWriter::Text(std::string_view text) {
  out_ += '"';
  out_ += JsonEscape(text);
  out_ += '"';
}

void TJsonWriter::Int(int64_t n) {
  out_ += Int64ToStr(n);
}

void TJsonWriter::Number(double x) {
  out_ += FloatToStrDot(x);
}

namespace {

// The deepest nesting of brackets outside strings, counted up to limit + 1.
size_t JsonNesting(std::string_view text, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
      // Stops at limit + 1, which is enough for the caller to refuse: with limit 2, "[[[" returns
      // 3.
      if (deepest > limit) return deepest;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

bool ParseJsonText(std::string_view text, nlohmann::json& out, size_t max_depth) {
  out = nlohmann::json();
  // Nesting is measured on the raw text, before the parser builds anything from it.
  if (text.size() > kJsonMaxSize || JsonNesting(text, max_depth) > max_depth) return false;
  // The last argument turns exceptions off; a syntax error gives a discarded value, replaced below
  // by null.
  out = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) {
    out = nlohmann::json();
    return false;
  }
  return true;
}

const nlohmann::json* JsonMember(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto exact = object.find(std::string(name));
  if (exact != object.end()) return &*exact;
  // An exact name wins over one that differs in letter case. The pointer returned refers into
  // object and lasts no longer than that member.
  for (const auto& [key, value] : object.items())
    if (SameText(key, name)) return &value;
  return nullptr;
}

std::string JsonScalarText(const nlohmann::json& value) {
  if (value.is_string()) return Utf8ToAnsi(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_integer()) return Int64ToStr(value.get<int64_t>());
  if (value.is_number_unsigned()) return CutText(std::to_string(value.get<uint64_t>()), kShortTextMax);
  if (value.is_number_float()) return CutText(value.dump(), kShortTextMax);
  return "";
}

// Accepts the result of JsonMember directly; false, 0 and an empty string count as values.
bool JsonHasValue(const nlohmann::json* member) {
  return member != nullptr && !member->is_null();
}
