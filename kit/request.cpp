// The request side of the page buffer: query parameters, posted fields and actions, the view state and back
// navigation.
//
// The query text is kept as it came (percent-encoded). A lookup splits it at "&" and "=" first and decodes
// each name and value once, so an encoded "&" or "=" inside a value never splits it and nothing is decoded
// twice.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"

bool PageParamNameEquals(std::string_view a, std::string_view b);

namespace {

constexpr size_t kQueryMax = 255;
constexpr size_t kPostedNameMax = 1023;  // the longest posted field name kept (a node path with its suffix)

// Walks the fields of a query text: the name is before the first "=", the value between the first and the
// second "="; an empty field ends the walk.
template <class F>
void ForEachField(std::string_view query, F&& f) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    if (field.empty()) return;
    size_t eq = field.find('=');
    std::string_view name = field.substr(0, eq);
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = field.substr(eq + 1);
      value = value.substr(0, value.find('='));
    }
    if (!f(name, value)) return;
    if (amp == std::string_view::npos) return;
    query.remove_prefix(amp + 1);
  }
}

std::string DecodedName(std::string_view name) {
  return ::UrlDecode(name);
}

// Node paths from a parameter name: a name that is no path of its own names a child of the node.
std::string ChildPath(std::string_view name) {
  std::string path = UrlToNodePath("/" + std::string(name));
  if (!path.empty() && path[0] == ':') path[0] = '.';
  if (!name.empty() && name[0] == ':') path = std::string(name);
  return path;
}

bool HasTextNoCase(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return false;
  for (size_t i = 0; i + what.size() <= text.size(); ++i)
    if (PageParamNameEquals(text.substr(i, what.size()), what)) return true;
  return false;
}

}  // namespace

// ---- query parameters

bool THTMLBuffer::GetParam(std::string_view name, std::string& out, size_t max) const {
  out.clear();
  if (Query.empty()) return false;  // most pages are asked without parameters
  bool found = false;
  ForEachField(Query, [&](std::string_view n, std::string_view v) {
    if (!PageParamNameEquals(DecodedName(n), name)) return true;
    out = ::UrlDecode(v);
    out = CutText(out, max);
    found = true;
    return false;
  });
  return found;
}

bool THTMLBuffer::HasParam(std::string_view name) const {
  if (Query.empty()) return false;
  std::string v;
  return GetParam(name, v, 0);
}

int32_t THTMLBuffer::GetParamInt(std::string_view name) const {
  std::string v;
  return GetParam(name, v, 255) ? StrToInt(v) : 0;
}

int32_t THTMLBuffer::TakeParamInt(std::string_view name) {
  int32_t n = GetParamInt(name);
  RemoveParam(name);
  return n;
}

bool THTMLBuffer::SetParam(std::string_view name, std::string_view value) {
  std::string rebuilt;
  bool present = false;
  // Every field is rewritten as name "=" encoded value "&"; the walk sees all fields up to an empty one.
  ForEachField(Query, [&](std::string_view n, std::string_view v) {
    std::string decoded = DecodedName(n);
    if (PageParamNameEquals(decoded, name)) {
      if (!present && !value.empty()) rebuilt += AppendUrlParam(decoded, value);
      present = true;
    } else {
      rebuilt += AppendUrlParam(decoded, ::UrlDecode(v));
    }
    return true;
  });
  if (!present && !value.empty()) rebuilt += AppendUrlParam(name, value);
  rebuilt = CutText(rebuilt, kQueryMax);
  Query = std::move(rebuilt);
  return present;
}

bool THTMLBuffer::SetParamInt(std::string_view name, int32_t n) {
  return SetParam(name, std::to_string(n));
}

bool THTMLBuffer::SetParamNodeName(std::string_view name, const TNod* node) {
  return node == nullptr ? RemoveParam(name) : SetParam(name, GetUrlPath(node));
}

bool THTMLBuffer::RemoveParam(std::string_view name) {
  if (Query.empty()) return false;
  return SetParam(name, "");
}

TNod* THTMLBuffer::GetParamNode(std::string_view name, const TNodClass& cls) const {
  std::string v;
  if (CurrentNode == nullptr || !GetParam(name, v, 255) || v.empty()) return nullptr;
  std::string path = v[0] == ':' ? v : UrlToNodePath(v);
  return FindByPathOfClass(CurrentNode, path, cls);
}

TNod* THTMLBuffer::GetItemNode(const TNodClass& cls) const {
  return GetParamNode("ITEM", cls);
}

void THTMLBuffer::ApplyQueryToNode() {
  std::string q = Query;  // a node's SetValue may rewrite the query
  ForEachField(q, [&](std::string_view n, std::string_view v) {
    std::string name = DecodedName(n);
    std::string value = ::UrlDecode(v);
    if (PageParamNameEquals(name, "BACK")) {
      BackUrl = value;
      return true;
    }
    if (CurrentNode == nullptr || name.empty()) return true;
    TNod* target = FindByPath(CurrentNode, ChildPath(name));
    if (target != nullptr && UserLevelAtLeast(target->GetWriteLevel())) SetAsText(*target, value);
    return true;
  });
}

TNod* THTMLBuffer::BackNode() const {
  if (BackUrl.empty() || CurrentNode == nullptr) return nullptr;
  std::string_view url = BackUrl;
  if (url.starts_with("/WSID") && url.size() >= 15) url.remove_prefix(15);
  std::string_view first = url.substr(0, url.find('-'));
  if (first.empty()) return nullptr;
  std::string path = first[0] == ':' ? std::string(first) : UrlToNodePath(first);
  return FindByPath(CurrentNode, path);
}

int32_t THTMLBuffer::BackPageCode() const {
  size_t dash = BackUrl.find('-');
  if (dash == std::string::npos) return 0;
  std::string_view rest = std::string_view(BackUrl).substr(dash + 1);
  rest = rest.substr(0, rest.find('-'));
  return StrToIntClamped(rest, 0, 65535);
}

std::string THTMLBuffer::BackParams(std::string_view parameters) const {
  if (BackUrl.empty() && parameters.empty()) return std::string();
  std::string out = "?" + std::string(parameters);
  if (!BackUrl.empty() && !HasTextNoCase(parameters, "BACK=")) out += "BACK=" + BackUrl + "&";
  return out;
}

std::string THTMLBuffer::NodeUrlWithParams(const TNod* node, int32_t code,
                                           std::string_view parameters) const {
  if (node == nullptr) return std::string();
  return NodePageUrl(node, code) + BackParams(parameters);
}

std::string THTMLBuffer::NewElementId() const {
  return "wID" + std::to_string(Size());
}

// ---- posted fields

int THTMLBuffer::PostedActionCode(std::string_view name) {
  if (name.size() >= 2 && name[0] == 'C' && name[1] == '_') return kActionField;
  if (!name.starts_with("BP_")) return kActionNone;
  std::string_view rest = name.substr(3);
  size_t dot = rest.find('.');
  if (dot != std::string_view::npos) {
    if (rest.substr(dot + 1) == "y") return kActionNone;
    rest = rest.substr(0, dot);
  }
  if (rest.empty() || rest.size() > 2) return kActionNone;
  int n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return kActionNone;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 40 ? n : kActionNone;
}

bool THTMLBuffer::NextPostedField(std::string& name, std::string& value, size_t max) {
  name.clear();
  value.clear();
  uint32_t p = Position();
  const uint32_t end = Size();
  if (p >= end) return false;
  const uint8_t* d = Data();
  bool in_value = false;
  while (p < end) {
    uint8_t c = d[p++];
    if (c == '&') break;
    if (c == '%') {
      if (end - p < 2) {  // a "%" too close to the end: the rest is dropped
        p = end;
        break;
      }
      int h = DecodeHexDigit(static_cast<char>(d[p]), kHexAnyCase);
      int l = DecodeHexDigit(static_cast<char>(d[p + 1]), kHexAnyCase);
      if (h < 0 || l < 0) {
        c = '%';  // not an escape: kept as it is
      } else {
        c = static_cast<uint8_t>(h * 16 + l);
        p += 2;
        if (c == 0xA0) c = ' ';
      }
    } else if (c == '+') {
      if (in_value) c = ' ';
    } else if (c == '=' && !in_value) {
      in_value = true;
      continue;
    } else if (c < 32) {
      continue;
    }
    // The limit is the value's: a field's name is never cut by it (a short value limit would cut the
    // name too and the field would no longer be found).
    if (in_value) {
      if (value.size() < max) value.push_back(static_cast<char>(c));
    } else if (name.size() < kPostedNameMax) {
      name.push_back(static_cast<char>(c));
    }
  }
  Seek(p);
  return true;
}

void THTMLBuffer::ScanPostedFields() {
  ViewState.clear();
  PostNotes.clear();
  PostedNodes.clear();
  PostedActions = false;
  RefreshPosted = false;
  ScreenWidth = ScreenHeight = 0;
  std::string scd;
  if (GetParam("SCD", scd, 255)) {
    size_t comma = scd.find(',');
    if (comma != std::string::npos) {
      ScreenWidth = static_cast<uint16_t>(StrToIntClamped(scd.substr(0, comma), 0, 65535));
      ScreenHeight = static_cast<uint16_t>(StrToIntClamped(scd.substr(comma + 1), 0, 65535));
    }
  }
  Seek(0);
  if (Size() == 0) return;
  std::string name, value;
  bool seen_view = false;
  while (!(seen_view && RefreshPosted) && NextPostedField(name, value, 255)) {
    if (name == "WLVID") {
      ViewState = value;
      seen_view = true;
    } else if (PostedActionCode(name) == kActionRefresh) {
      RefreshPosted = true;
    } else if (name == "WSCD" && ScreenWidth == 0) {
      size_t comma = value.find(',');
      if (comma != std::string::npos) {
        ScreenWidth = static_cast<uint16_t>(StrToIntClamped(value.substr(0, comma), 0, 65535));
        ScreenHeight = static_cast<uint16_t>(StrToIntClamped(value.substr(comma + 1), 0, 65535));
      }
    }
  }
  PostedActions = !RefreshPosted;
  Seek(0);
}

bool THTMLBuffer::BeginPostedActions() {
  bool ok = PostedActions && Size() > 0;
  if (!ok) Clear(true);
  Seek(0);
  return ok;
}

void THTMLBuffer::SetPostedField(std::string_view name, std::string_view value) {
  if (!WritePermission || SiteRoot == nullptr || name.empty()) return;
  if (name[0] == '*') {  // a password field: blank leaves the password unchanged
    if (value.empty()) return;
    name.remove_prefix(1);
    if (name.empty()) return;
  }
  std::string path(name);
  if (path[0] != ':' && path[0] != '.') path.insert(0, ".");
  TNod* node = FindByPath(SiteRoot, path);
  if (node == nullptr || !UserLevelAtLeast(node->GetWriteLevel())) return;
  if (node->IsOfClass(ClassTNodAlias) && !LinkTextTaken(static_cast<TNodAlias&>(*node), value)) return;
  TZODValue v;
  ValueFromStr(v, value);
  PostedNodes.push_back(node);
  if (!IsValuePersistent(*node)) return;
  // A value that grows goes into the application file: the flash disk keeps room for the tree.
  const uint32_t held = node->GetValueSize();
  if (value.size() > held && !StoreAdmits(THard::TStoreUse::kTree, value.size() - held)) {
    AddPostNote(GetText(kTextValueNoRoom) + " " + node->GetLabel());
    return;
  }
  if (!node->SetValue(v)) {
    // The element kept its value (computed by its cycle, forced, or read-only): the page shows the kept one.
    AddPostNote(GetText(kTextValueNotTaken) + " " + node->GetLabel() + " = " + GetAsText(*node));
    return;
  }
  NoteKeptNumber(*node, value);
}

bool THTMLBuffer::Posted(const TNod* node) const {
  return node != nullptr && std::find(PostedNodes.begin(), PostedNodes.end(), node) != PostedNodes.end();
}

namespace {

// A number as a person types it: an optional sign, digits, and a decimal part after "," or ".".
bool IsTypedNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  bool digits = false, separator = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if ((c == ',' || c == '.') && digits && !separator) {
      separator = true;
    } else {
      return false;
    }
  }
  return digits && text.back() != ',' && text.back() != '.';
}

}  // namespace

void THTMLBuffer::NoteKeptNumber(TNod& node, std::string_view typed) {
  if (!IsTypedNumber(typed)) return;
  TZODValue stored;
  if (!node.GetValue(stored) || stored.Kind < kKindSmall || stored.Kind > kKindDouble) return;
  const double wanted = StrToFloat(typed);
  const double kept = ValueAsDouble(stored);
  // A Single keeps about seven digits: a typed 0,1 read back as 0.1000000015 was taken.
  const double tolerance = (stored.Kind == kKindSingle ? 1e-6 : 1e-12) * std::max(1.0, std::fabs(wanted));
  if (std::fabs(wanted - kept) <= tolerance) return;
  AddPostNote(GetText(kTextValueKept) + " " + node.GetLabel() + " = " + GetAsText(node) + " (" +
              std::string(typed) + " " + GetText(kTextTyped) + ")");
}

void THTMLBuffer::AddPostNote(std::string_view text) {
  if (!PostNotes.empty()) PostNotes += '\n';
  PostNotes += text;
}

// Whether the typed text may go to the link: blank or "---" (unlink, unchanged), or a path of an existing
// node of the link's class. A refused text leaves a note naming it.
bool THTMLBuffer::LinkTextTaken(TNodAlias& link, std::string_view text) {
  const std::string path = AliasPathOfText(text);
  if (path.empty() || text == "---" || SameText(path, link.GetPath())) return true;
  if (FindByPathOfClass(&link, path, link.TargetClass()) != nullptr) return true;
  AddPostNote(GetText(kTextLinkRefused) + " \"" + std::string(text) + "\"");
  return false;
}

bool THTMLBuffer::NextPostedAction(std::string& value, int& code) {
  std::string name;
  for (;;) {
    if (!NextPostedField(name, value, 255)) return false;
    code = PostedActionCode(name);
    if (code == kActionNone) {
      SetPostedField(name, value);
      value.clear();
      continue;
    }
    PostedPageCode = PostedIndex = 0;
    if (code == kActionField) {
      int32_t pc = 0, index = 0;
      if (ParseControlName(name, pc, index)) {
        PostedPageCode = static_cast<uint16_t>(pc);
        PostedIndex = static_cast<uint16_t>(index);
      }
    } else if ((code >= kActionEnable && code <= kActionDelete) || code == 18 || code == kActionBack) {
      MarkActivity();
    } else if (code >= kActionFirstPage && code <= kActionLastPage) {
      MarkActivity();
      RowCounter = FirstRow = LastRow = 0;
      static const uint8_t actions[] = {1, 2, 0, 3, 4};
      PagerAction = actions[code - kActionFirstPage];
      if (code == kActionPageNumber) {
        CurrentPage = static_cast<uint16_t>(StrToIntClamped(value, 0, 65535));
        SetParam("PAGE", value);
        // The page-number field itself is not an action: the walk goes on with the next field.
        value.clear();
        continue;
      }
    }
    return true;
  }
}

int THTMLBuffer::LastPostedAction() {
  if (!BeginPostedActions()) return 0;
  int last = 0, code = 0;
  std::string value;
  while (NextPostedAction(value, code)) last = code;
  return last;
}

bool THTMLBuffer::FindPostedField(std::string_view name, std::string& value, size_t max) {
  // The walk of the posted actions in progress (if any) goes on where it was after the search.
  const uint32_t saved = Position();
  if (!BeginPostedActions()) return false;
  std::string n;
  bool found = false;
  while (NextPostedField(n, value, max)) {
    int code = PostedActionCode(n);
    std::string compared = code != kActionNone && code != kActionField ? "BP_" + std::to_string(code) : n;
    if (PageParamNameEquals(compared, name)) {
      found = true;
      break;
    }
  }
  if (!found) value.clear();
  Seek(saved);
  return found;
}

bool THTMLBuffer::FindPostedControl(int32_t page_code, int32_t index, std::string& value, size_t max) {
  return FindPostedField(MakeControlName(page_code, index), value, max);
}

bool THTMLBuffer::GetViewStateValue(std::string_view name, std::string& out, size_t max) const {
  out.clear();
  std::string key = "|" + std::string(name) + "=";
  size_t at = ViewState.find(key);
  if (at == std::string::npos) return false;
  size_t from = at + key.size();
  size_t to = ViewState.find('|', from);
  out = ViewState.substr(from, to == std::string::npos ? std::string::npos : to - from);
  out = CutText(out, max);
  return true;
}
