// JSON texts. TJsonWriter writes an object or array member by member in the order it is given, with a chosen
// separator between members, so that a document keeps its byte form (a library's dump orders and spaces its
// own way). The reading helpers parse texts received from outside with the JSON library (nlohmann-json),
// bounded in size and nesting, and give members by name and scalars as short Windows-1252 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

class TJsonWriter {
 public:
  // separator: what stands between two members or entries ("," or "," + CR).
  TJsonWriter(std::string& out, std::string_view separator) : out_(out), separator_(separator) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // A member's name; its value follows.
  void Key(std::string_view key);
  // An array entry follows.
  void Entry();
  // A quoted text: Windows-1252 converted to UTF-8 and escaped.
  void Text(std::string_view text);
  // A number or a literal written as it is.
  void Raw(std::string_view text) { out_ += text; }
  void Int(int64_t n);
  // A number with a point as decimal separator.
  void Number(double x);
  void Null() { out_ += "null"; }
  void Bool(bool on) { out_ += on ? "true" : "false"; }

 private:
  void Open(char c);
  void Close(char c);
  void Separate();

  std::string& out_;
  std::string_view separator_;
  bool first_ = true;
};

constexpr size_t kJsonMaxDepth = 32;
constexpr size_t kJsonMaxSize = 1u << 20;

// Parses text into out; false (out discarded) when it is not one JSON value, is longer than kJsonMaxSize or
// nests deeper than max_depth.
bool ParseJsonText(std::string_view text, nlohmann::json& out, size_t max_depth = kJsonMaxDepth);
// The member of an object by name, letter case ignored; nullptr when there is none or value is no object.
const nlohmann::json* JsonMember(const nlohmann::json& object, std::string_view name);
// A scalar as text: a string without its quotes, converted to Windows-1252; a number as written; true or
// false; empty for null, objects and arrays. At most 255 characters.
std::string JsonScalarText(const nlohmann::json& value);
// Whether the member is there and not null.
bool JsonHasValue(const nlohmann::json* member);
