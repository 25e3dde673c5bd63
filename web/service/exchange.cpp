/*
 * Writes and reads the tagged text lines of the exchange and carries blobs in them as unpadded
 * Base64. Writers append to a buffer and take names by list and position from constant tables;
 * readers search a buffer for a tag's text, hand out what lies between, and decode it. Nothing is
 * kept between calls.
 */
#include "web/service/exchange.h"

#include <array>
#include <span>

#include "kernel/buffer.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"

namespace {

constexpr std::string_view kDocument[] = {"ZEL_ASCII"};
// The kSection constants are 1-based positions in this list, and the web service searches it from
// kSectionZod down, so a name added at the end needs a constant and a new start for that search.
constexpr std::string_view kSections[] = {"SYSTEM", "TRACE", "JRNL", "BIN", "ZOD"};
constexpr std::string_view kParts[] = {"STRUCT", "DATA", "INFO", "LIST", "DATA64", "ERROR"};
constexpr std::string_view kMethods[] = {"GET", "PUT", "LIST"};
constexpr std::string_view kTraceParams[] = {"DATE_START", "DATE_END", "HEADER",
                                             "NB_PAS",     "INFO",     "TRACEALIAS"};
constexpr std::string_view kTraceHeader[] = {"TYPE",         "FORMAT", "HEADETAT", "NAME",
                                             "HEADSTEPTIME", "MOY",    "MINMAX",   "CAPTION"};
constexpr std::string_view kTraceTypes[] = {"Bool", "Real", "Str"};
constexpr std::string_view kTraceInfo[] = {"CMD", "SEEK_END", "SEEK_DATE", "DATE_END", "NB_PAS", "HEADER"};
constexpr std::string_view kSystem[] = {"Libelle"};

std::span<const std::string_view> ListOf(TExchangeList list) {
  switch (list) {
    case kExchangeDocument:
      return kDocument;
    case kExchangeSections:
      return kSections;
    case kExchangeParts:
      return kParts;
    case kExchangeMethods:
      return kMethods;
    case kExchangeTraceParams:
      return kTraceParams;
    case kExchangeTraceHeader:
      return kTraceHeader;
    case kExchangeTraceTypes:
      return kTraceTypes;
    case kExchangeTraceInfo:
      return kTraceInfo;
    case kExchangeSystem:
      return kSystem;
  }
  return {};
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string_view ExchangeName(TExchangeList list, int position) {
  const auto names = ListOf(list);
  // Position 0 must be refused before the subtraction below, which would wrap it to a huge index.
  if (position < 1 || static_cast<size_t>(position) > names.size()) return {};
  return names[static_cast<size_t>(position) - 1];
}

void WriteExchangeTag(TBuffer& out, TExchangeList list, int position, bool closing) {
  out.AppendStr(closing ? "</" : "<");
  out.AppendStr(ExchangeName(list, position));
  out.AppendStr(">\r\n");
}

void WriteExchangeAttrOpen(TBuffer& out, TExchangeList list, int position) {
  out.AppendStr("<!");
  out.AppendStr(ExchangeName(list, position));
  out.AppendByte('\t');
}

void WriteExchangeAttrClose(TBuffer& out) {
  out.AppendStr(">\r\n");
}

// The value goes out unescaped and ReadTagAttribute stops at the first ">", so a value must not
// contain one.
void WriteExchangeAttr(TBuffer& out, TExchangeList list, int position, std::string_view value) {
  WriteExchangeAttrOpen(out, list, position);
  out.AppendStr(value);
  WriteExchangeAttrClose(out);
}

TBuffer* ExtractTaggedContent(TBuffer& source, std::string_view tag, TBuffer* destination, bool& found,
                              bool cut, std::unique_ptr<TBuffer>* created) {
  found = false;
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  uint32_t begin = 0;
  uint32_t end = 0;
  if (!source.FindStr(open, 0, true, begin)) return nullptr;
  const uint32_t content = begin + static_cast<uint32_t>(open.size());
  if (!source.FindStr(close, content, true, end)) return nullptr;
  found = true;
  if (destination == &source) {
    // The tail goes first: removing the head would shift the content and leave end pointing at the
    // wrong place. The cut flag plays no part here.
    source.DeleteRange(end, source.Size(), false);
    source.DeleteRange(0, content, false);
    return &source;
  }
  if (destination == nullptr) {
    // With neither a destination nor created, the call is a plain test: found is true, and nothing
    // is copied or cut.
    if (created == nullptr) return nullptr;
    *created = std::make_unique<TBuffer>(end - content, 0);
    destination = created->get();
  }
  // Append keeps what the destination already holds; the copy has to precede the cut, which
  // removes the bytes it reads.
  destination->Append(source.Data() + content, end - content);
  if (cut) source.DeleteRange(begin, end + static_cast<uint32_t>(close.size()), false);
  return destination;
}

bool ReadTagAttribute(const TBuffer& buffer, std::string_view name, std::string& out, size_t max) {
  out.clear();
  uint32_t at = 0;
  if (!buffer.FindStr("<!" + std::string(name), 0, true, at)) return false;
  const std::string_view text = buffer.View().substr(at + 2 + name.size());
  out = CutText(text.substr(0, text.find('>')), max);
  return true;
}

void AppendExchangeBase64(TBuffer& out, const uint8_t* bytes, uint32_t n) {
  char group[4];
  for (uint32_t i = 0; i < n; i += 3) {
    const int count = static_cast<int>(std::min<uint32_t>(3, n - i));
    const std::string text = count == 3 ? EncodeGroup3(bytes + i, 3, kGroupBase64)
                                        : EncodeGroup3Str(bytes + i, count, kGroupBase64);
    for (int k = 0; k < 4; ++k) group[k] = text[static_cast<size_t>(k)];
    // A group of n bytes yields n + 1 characters, so 5 bytes make 4 + 3 = 7, and the decoder
    // infers the byte count from that length.
    out.Append(group, static_cast<uint32_t>(count + 1));
  }
}

void DecodeExchangeBase64(std::string_view text, TBuffer& out) {
  for (size_t i = 0; i < text.size(); i += 4) {
    char group[4] = {' ', ' ', ' ', ' '};
    const size_t count = std::min<size_t>(4, text.size() - i);
    int absent = 4 - static_cast<int>(count);
    for (size_t k = 0; k < count; ++k) {
      group[k] = text[i + k];
      if (!IsBase64Char(group[k])) {
        // An absent character is decoded as "A", whose value is zero, and costs one byte of the
        // group: "QQ==" has two absent and gives the single byte 0x41.
        group[k] = 'A';
        ++absent;
      }
    }
    for (size_t k = count; k < 4; ++k) group[k] = 'A';
    uint8_t bytes[3];
    DecodeGroup4(group, 4, bytes, kGroupBase64);
    // A lone trailing character has three absent, so it adds nothing.
    const int got = 3 - absent;
    if (got > 0) out.Append(bytes, static_cast<uint32_t>(got));
  }
}

// A null or empty blob still writes both pairs of tags, so ReadBase64Element returns an empty
// buffer and not nullptr.
void WriteBase64Element(TBuffer& out, const TBuffer* blob) {
  WriteExchangeTag(out, kExchangeSections, kSectionBin, false);
  WriteExchangeTag(out, kExchangeParts, kPartData64, false);
  if (blob != nullptr && blob->Size() != 0) {
    AppendExchangeBase64(out, blob->Data(), blob->Size());
    out.AppendStr("\r\n");
  }
  WriteExchangeTag(out, kExchangeParts, kPartData64, true);
  WriteExchangeTag(out, kExchangeSections, kSectionBin, true);
}

std::unique_ptr<TBuffer> ReadBase64Element(TBuffer& document) {
  bool found = false;
  std::unique_ptr<TBuffer> content;
  ExtractTaggedContent(document, ExchangeName(kExchangeParts, kPartData64), nullptr, found, false, &content);
  if (!found || content == nullptr) return nullptr;
  std::string text;
  text.reserve(content->Size());
  // Each line break would count as an absent character and push the following ones out of their
  // groups of four.
  for (char c : content->View())
    if (c != '\r' && c != '\n') text.push_back(c);
  auto out = std::make_unique<TBuffer>(static_cast<uint32_t>(text.size() / 4 * 3 + 3), 0);
  DecodeExchangeBase64(text, *out);
  return out;
}
