/*
 * Helpers that read a node parameter from a page's query, build an element id from an object's
 * address and decode a posted body. DecodePostedField consumes its buffer: each successful call
 * removes the field it returned, so repeated calls walk the body.
 */
#include "kit/request_params.h"

#include <cstdint>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kit/page_buffer.h"

bool GetParamNodeEx(const THTMLBuffer& page, std::string_view name, const TNodClass& cls, TNod*& node) {
  std::string v;
  node = nullptr;
  // GetParamNode gives null for a missing parameter and for an unknown path alike, so presence is
  // tested first.
  if (!page.GetParam(name, v, 255) || v.empty()) return false;
  node = page.GetParamNode(name, cls);
  return true;
}

std::string ElementIdOf(const void* object) {
  return "wID" + std::to_string(reinterpret_cast<uintptr_t>(object));
}

bool DecodePostedField(TBuffer& body, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  const uint32_t size = body.Size();
  if (size == 0) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(body.Data());
  bool in_value = false;
  uint32_t i = 0;
  while (i < size) {
    uint8_t c = data[i++];
    if (c == '&') break;
    if (c < 32) continue;
    // "%41" gives 4 * 16 + 1 = 65, "A"; a "%" without two hex digits after it stays a plain "%".
    const int high = c == '%' && i + 1 < size ? DecodeHexDigit(static_cast<char>(data[i]), kHexAnyCase) : -1;
    const int low = high >= 0 ? DecodeHexDigit(static_cast<char>(data[i + 1]), kHexAnyCase) : -1;
    if (low >= 0) {
      c = static_cast<uint8_t>(high * 16 + low);
      i += 2;
    } else if (c == '+' && in_value) {
      c = ' ';
    } else if (c == '=' && !in_value) {
      in_value = true;
      continue;
    }
    if (in_value)
      value.push_back(static_cast<char>(c));
    else if (name.size() < 255)
      name.push_back(static_cast<char>(c));
  }
  body.DeleteRange(0, i, false);
  return true;
}
