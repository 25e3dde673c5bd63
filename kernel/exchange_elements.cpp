#include "kernel/exchange_elements.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

constexpr std::string_view kZepCommandNames[kZepCommandCount] = {
    "BP",     "ZID",    "GF",        "PF",      "PTSyn", "PTPAR",  "PTVAL", "EVENT",
    "ZCASyn", "ZCANew", "ZCACancel", "ZCAData", "QJSch", "QJData", "QJDSyn"};
// Earlier names of the domain-sharing commands, read as the same commands.
constexpr std::string_view kZepFormerShareNames[] = {"ESSch", "ESData", "ESDSyn"};

// The longest tag (from "<ZEP" or "<ZAS" up to the ">") a reader takes.
constexpr uint32_t kMaxTag = 255;

std::string LettersAndDigits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (IsAsciiLetterOrDigit(c)) out += c;
  return out;
}

std::string Quoted(std::string_view name, std::string_view value) {
  std::string out = " ";
  out += name;
  out += "=\"";
  out += value;
  out += "\"";
  return out;
}

// The value of attribute `name` in the tag, searched from `from`: a blank, the name, "=" and a double quote,
// then the text up to the next double quote. False when it is missing or empty; `end` is then past the
// closing quote.
bool TagAttribute(std::string_view tag, std::string_view name, size_t from, std::string& value, size_t& end) {
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = tag.find(key, from);
  if (at == std::string_view::npos) return false;
  const size_t start = at + key.size();
  const size_t quote = tag.find('"', start);
  if (quote == std::string_view::npos || quote == start) return false;
  value.assign(tag.substr(start, quote - start));
  end = quote + 1;
  return true;
}

// Finds the next tag opened by `opening` (without case) at or after the read position; the tag text runs up
// to, not including, the next ">". The position moves past the ">"; when there is no complete tag, or a
// longer one, it moves to the end and the answer is false.
bool NextTag(TBuffer& buffer, std::string_view opening, std::string& tag) {
  uint32_t at = 0;
  uint32_t close = 0;
  if (!buffer.FindStr(opening, buffer.Position(), false, at) || !buffer.FindChar('>', at, close) ||
      close - at > kMaxTag) {
    buffer.Seek(buffer.Size());
    return false;
  }
  tag.assign(buffer.View().substr(at, close - at));
  buffer.Seek(close + 1);
  return true;
}

// The next ZEP tag at or after the read position: from "<ZEP" (without case) up to, not including, the
// next ">", of which the first kMaxTag characters are kept. The position moves past the ">"; without a
// complete tag it moves to the end and the answer is false.
bool NextZepTag(TBuffer& buffer, std::string& tag) {
  uint32_t at = 0;
  uint32_t close = 0;
  if (!buffer.FindStr("<ZEP", buffer.Position(), false, at) || !buffer.FindChar('>', at, close)) {
    buffer.Seek(buffer.Size());
    return false;
  }
  tag.assign(buffer.View().substr(at, std::min<uint32_t>(close - at, kMaxTag)));
  buffer.Seek(close + 1);
  return true;
}

// The byte count of a DATA value (the text before its first "|"): false unless it is decimal digits only
// (at least one) of a value at most kZepDataMax.
bool ZepDataCount(std::string_view text, uint32_t& count) {
  count = 0;
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    count = count * 10 + static_cast<uint32_t>(c - '0');
    if (count > kZepDataMax) return false;
  }
  return true;
}

// Decodes pairs of hexadecimal digits (either case) in place; false for an odd count or any other
// character.
bool DecodeZepHex(TBuffer& data) {
  const uint32_t n = data.Size();
  if (n % 2 != 0) return false;
  uint8_t* d = data.Data();
  for (uint32_t i = 0; i < n; i += 2) {
    const int high = DecodeHexDigit(static_cast<char>(d[i]), kHexAnyCase);
    const int low = DecodeHexDigit(static_cast<char>(d[i + 1]), kHexAnyCase);
    if (high < 0 || low < 0) return false;
    d[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  return data.Resize(n / 2, false);
}

bool IsBase64Char(uint8_t c) {
  return IsAsciiLetterOrDigit(static_cast<char>(c)) || c == '+' || c == '/';
}

// Decodes standard Base64 in place: groups of 4 characters of the alphabet, "=" only as the padding of the
// last group (one or two); false for anything else.
bool DecodeZepBase64(TBuffer& data) {
  const uint32_t n = data.Size();
  if (n % 4 != 0) return false;
  const uint8_t* d = data.Data();
  uint32_t padding = 0;
  while (padding < 2 && padding < n && d[n - 1 - padding] == '=') ++padding;
  for (uint32_t i = 0; i < n - padding; ++i)
    if (!IsBase64Char(d[i])) return false;
  return data.Base64Decode();
}

// Moves the read position n bytes on, to the end at most.
void SkipBytes(TBuffer& buffer, uint64_t n) {
  buffer.Seek(static_cast<uint32_t>(std::min<uint64_t>(buffer.Position() + n, buffer.Size())));
}

}  // namespace

std::string_view ZepCommandName(int index) {
  if (index < 1 || index > kZepCommandCount) return {};
  return kZepCommandNames[index - 1];
}

uint8_t ZepCommandIndex(std::string_view name) {
  for (int i = 0; i < kZepCommandCount; ++i)
    if (SameText(name, kZepCommandNames[i])) return static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < std::size(kZepFormerShareNames); ++i)
    if (SameText(name, kZepFormerShareNames[i])) return static_cast<uint8_t>(kZepQJSch + i);
  return kZepNone;
}

std::string ZepAttributeText(std::string_view text, size_t maximum) {
  std::string out(text.substr(0, maximum));
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126 || c == '"' || c == '>') c = '_';
  }
  // A final "=" too: a value ending in " ARG=" would read as the start of that attribute.
  if (!out.empty() && (out.back() == '.' || out.back() == '=')) out.back() = '_';
  return out;
}

bool TBuffer::AppendZepCmd(const TZepCommand& command) {
  if (command.ID.empty()) return false;
  // No command, no element; nothing failed.
  if (command.Command == kZepNone || command.Command > kZepCommandCount) return true;
  static constexpr char kLetters[] = {'N', 'R', 'H', 'B'};
  const bool with_data = command.Data != nullptr && command.Data->Size() > 0;
  // The system writes raw, hexadecimal and Base64 blocks only.
  if (with_data && (command.Encoding == kZepDataR || command.Encoding > kZepDataBase64)) return false;
  std::string tag = "\r<ZEP";
  tag += Quoted("CMD", ZepCommandName(command.Command));
  tag += Quoted("ID", LettersAndDigits(command.ID));
  if (!command.Status.empty()) tag += Quoted("ST", ZepAttributeText(command.Status, kZepStatusMax));
  if (!command.Argument.empty()) tag += Quoted("ARG", ZepAttributeText(command.Argument, kZepArgumentMax));
  if (!with_data) return AppendStr(tag + "/>");
  std::unique_ptr<TBuffer> block;
  const TBuffer* data = command.Data;
  if (command.Encoding != kZepDataRaw) {
    block = command.Data->Clone();
    const bool encoded =
        block != nullptr && (command.Encoding == kZepDataHex ? block->HexEncode() : block->Base64Encode());
    if (!encoded) return false;
    data = block.get();
  }
  tag += " DATA=\"" + UIntToStr(data->Size()) + "|" + kLetters[command.Encoding] + "|\"/>";
  const uint32_t before = Size();
  if (AppendStr(tag) && AppendBuffer(data)) return true;
  Resize(before, false);
  return false;
}

namespace {

// The attributes of a ZEP tag into the record; the DATA attribute's count and encoding into `count` and
// the record's Encoding. False for a count the reader refuses.
bool ReadZepAttributes(std::string_view tag, TZepCommand& command, uint32_t& count) {
  std::string value;
  size_t end = 0;
  if (TagAttribute(tag, "ID", 0, value, end)) command.ID = LettersAndDigits(value).substr(0, kZepIdMax);
  if (TagAttribute(tag, "CMD", 0, value, end)) command.Command = ZepCommandIndex(value);
  if (TagAttribute(tag, "ST", 0, value, end)) command.Status = value.substr(0, kZepStatusMax);
  if (TagAttribute(tag, "ARG", 0, value, end)) command.Argument = value.substr(0, kZepArgumentMax);
  count = 0;
  if (!TagAttribute(tag, "DATA", 0, value, end)) return true;
  const size_t bar = value.find('|');
  if (!ZepDataCount(std::string_view(value).substr(0, bar), count)) return false;
  const char letter = bar != std::string::npos && bar + 1 < value.size() ? value[bar + 1] : 'N';
  command.Encoding = letter == 'B'   ? kZepDataBase64
                     : letter == 'H' ? kZepDataHex
                     : letter == 'R' ? kZepDataR
                                     : kZepDataRaw;
  return command.Encoding != kZepDataR;
}

}  // namespace

bool TBuffer::ParseZepCmd(TZepCommand& command) {
  if (command.Data == nullptr) return false;
  command.ID.clear();
  command.Command = kZepNone;
  command.Status.clear();
  command.Argument.clear();
  command.Encoding = kZepDataRaw;
  command.Data->Reset();
  std::string tag;
  if (!NextZepTag(*this, tag)) return false;
  uint32_t count = 0;
  if (!ReadZepAttributes(tag, command, count)) {
    Seek(Size());
    return false;
  }
  if (count == 0) return true;
  // A block shorter than announced leaves the data empty; the element still counts as read.
  if (Size() - Position() >= count) {
    TBuffer& data = *command.Data;
    bool decoded = data.Append(Data() + Position(), count);
    if (decoded && command.Encoding == kZepDataHex) decoded = DecodeZepHex(data);
    if (decoded && command.Encoding == kZepDataBase64) decoded = DecodeZepBase64(data);
    if (!decoded) {
      data.Reset();
      Seek(Size());
      return false;
    }
  }
  SkipBytes(*this, count);
  return true;
}

bool TBuffer::AppendZasElement(std::string_view id, int32_t reference, std::string_view argument,
                               const TBuffer* data) {
  if (id.empty()) return false;
  std::string tag = "<ZAS" + Quoted("ID", CutText(id, 19));
  if (reference > 0) tag += Quoted("REF", IntToStr(reference));
  if (!argument.empty()) {
    std::string arg(argument);
    std::replace(arg.begin(), arg.end(), '"', '_');
    tag += Quoted("ARG", arg);
  }
  const bool with_data = data != nullptr && data->Size() > 0;
  if (with_data) tag += Quoted("SIZE", UIntToStr(data->Size()));
  tag += ">";
  const uint32_t before = Size();
  if (AppendStr(tag) && (!with_data || AppendBuffer(data))) return true;
  Resize(before, false);
  return false;
}

bool TBuffer::ParseZasElement(std::string& id, int32_t& reference, TBuffer* data, std::string& argument) {
  id.clear();
  reference = 0;
  argument.clear();
  if (data != nullptr) data->Reset();
  std::string tag;
  if (!NextTag(*this, "<ZAS", tag)) return false;
  // The attributes come in the order ID, REF, ARG, SIZE: each is searched after the one found before it.
  std::string value;
  size_t from = 0;
  size_t end = 0;
  if (TagAttribute(tag, "ID", from, value, end)) {
    id = value.substr(0, 19);
    from = end;
  }
  if (TagAttribute(tag, "REF", from, value, end)) {
    reference = StrToInt(value);
    from = end;
  }
  if (TagAttribute(tag, "ARG", from, value, end)) {
    argument = value.substr(0, 127);
    from = end;
  }
  bool sized = false;
  uint32_t size = 0;
  if (TagAttribute(tag, "SIZE", from, value, end)) {
    sized = true;
    size = ParseUInt(value);
  }
  if (sized && data != nullptr) {
    if (Size() - Position() < size) {
      Seek(Size());
      return false;
    }
    const bool ok = data->Append(Data() + Position(), size);
    SkipBytes(*this, size);
    return ok;
  }
  SkipBytes(*this, size);
  return true;
}
