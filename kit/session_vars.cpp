// The variables of the web session bound to the request (texts by name, kept by the session layer).
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kit/page_kit.h"

constinit TSessionPageHooks SessionPageHooks;

namespace {

TSessionVariables* VariablesOf(const THTMLBuffer& page) {
  return SessionPageHooks.Variables(page);
}

// Variable names are at most 19 characters: longer names are cut, so a long name cannot grow the session.
constexpr size_t kVarNameMax = 19;

// Has, set, get and delete cut the name the same way, so two names that agree in their first 19
// characters share one variable.
std::string VarName(std::string_view name) {
  return CutText(name, kVarNameMax);
}

}  // namespace

bool THTMLBuffer::HasSessionVar(std::string_view name) const {
  TSessionVariables* v = VariablesOf(*this);
  return v != nullptr && v->find(VarName(name)) != v->end();
}

// Returns false and stores nothing without a session or with an empty name; otherwise an existing
// value is replaced.
bool THTMLBuffer::SetSessionVar(std::string_view name, std::string_view text) {
  TSessionVariables* v = VariablesOf(*this);
  if (v == nullptr || name.empty()) return false;
  (*v)[VarName(name)] = CutText(text, 255);
  return true;
}

// The result tells whether the variable exists, while out is filled either way; the default is cut
// to max just like a stored text.
bool THTMLBuffer::GetSessionVar(std::string_view name, std::string_view default_text, size_t max,
                                std::string& out) const {
  TSessionVariables* v = VariablesOf(*this);
  // Without variables the iterator is a mere placeholder: the test of v below keeps it from being
  // compared or read.
  auto it = v != nullptr ? v->find(VarName(name)) : TSessionVariables::iterator();
  bool found = v != nullptr && it != v->end();
  out = found ? it->second : std::string(default_text);
  out = CutText(out, max);
  return found;
}

std::string THTMLBuffer::GetSessionVarStr(std::string_view name, std::string_view default_text) const {
  std::string out;
  GetSessionVar(name, default_text, 255, out);
  return out;
}

bool THTMLBuffer::DeleteSessionVar(std::string_view name) {
  TSessionVariables* v = VariablesOf(*this);
  if (v == nullptr) return false;
  // An empty name drops all variables of the session and reports true even if there were none.
  if (name.empty()) {
    v->clear();
    return true;
  }
  auto it = v->find(VarName(name));
  if (it == v->end()) return false;
  v->erase(it);
  return true;
}

bool THTMLBuffer::SetSessionVarByte(std::string_view name, bool flag) {
  return SetSessionVar(name, flag ? "True" : "False");
}

bool THTMLBuffer::GetSessionVarBool(std::string_view name, bool default_flag) const {
  return StrToBool(GetSessionVarStr(name, default_flag ? "True" : "False"));
}

bool THTMLBuffer::SetSessionVarInt(std::string_view name, int32_t number) {
  return SetSessionVar(name, std::to_string(number));
}

// The default goes through text and back, so it takes the same path as a stored number.
int32_t THTMLBuffer::GetSessionVarInt(std::string_view name, int32_t default_number) const {
  return StrToInt(GetSessionVarStr(name, std::to_string(default_number)));
}
