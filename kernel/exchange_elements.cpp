#include "kernel/exchange_elements.h"

#include <algorithm>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

constexpr std::string_view kZepCommandNames[kZepCommandCount] = {
    "BP",     "ZID",    "GF",        "PF",      "PTSyn", "PTPAR",  "PTVAL", "EVENT",
    "ZCASyn", "ZCANew", "ZCACancel", "ZCAData", "ESSch", "ESData", "ESDSyn"};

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
  return 0;
}

std::string ZepAttributeText(std::string_view text, size_t maximum) {
  std::string out(text.substr(0, maximum));
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126 || c == '"') c = '_';
  }
  if (!out.empty() && out.back() == '.') out.back() = '_';
  return out;
}

bool TBuffer::AppendZepCmd(const TZepCommand& command) {
  if (command.ID.empty()) return false;
  static constexpr char kLetters[] = {'N', 'R', 'H', 'B'};
  const bool with_data = command.Data != nullptr && command.Data->Size() > 0;
  // The system writes raw, hexadecimal and Base64 blocks only.
  if (with_data && (command.Encoding == kZepDataR || command.Encoding > kZepDataBase64)) return false;
  std::string tag = "\r<ZEP";
  tag += Quoted("CMD", ZepCommandName(command.Command));
  tag += Quoted("ID", LettersAndDigits(command.ID));
  if (!command.Status.empty()) tag += Quoted("ST", ZepAttributeText(command.Status, 31));
  if (!command.Argument.empty()) tag += Quoted("ARG", ZepAttributeText(command.Argument, 127));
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

bool TBuffer::ParseZepCmd(TZepCommand& command) {
  if (command.Data == nullptr) return false;
  command.ID.clear();
  command.Command = 0;
  command.Status.clear();
  command.Argument.clear();
  command.Encoding = kZepDataRaw;
  command.Data->Reset();
  std::string tag;
  if (!NextTag(*this, "<ZEP", tag)) return false;
  std::string value;
  size_t end = 0;
  if (TagAttribute(tag, "ID", 0, value, end)) command.ID = LettersAndDigits(value).substr(0, 15);
  if (TagAttribute(tag, "CMD", 0, value, end)) command.Command = ZepCommandIndex(value);
  if (TagAttribute(tag, "ST", 0, value, end)) command.Status = value.substr(0, 31);
  if (TagAttribute(tag, "ARG", 0, value, end)) command.Argument = value.substr(0, 127);
  uint32_t length = 0;
  if (TagAttribute(tag, "DATA", 0, value, end)) {
    const size_t bar = value.find('|');
    length = ParseUInt(std::string_view(value).substr(0, bar));
    const char letter = bar != std::string::npos && bar + 1 < value.size() ? value[bar + 1] : 'N';
    command.Encoding = letter == 'B'   ? kZepDataBase64
                       : letter == 'H' ? kZepDataHex
                       : letter == 'R' ? kZepDataR
                                       : kZepDataRaw;
  }
  if (length == 0) return true;
  if (command.Encoding == kZepDataR) {
    Seek(Size());
    return false;
  }
  // A block shorter than announced leaves the data empty; the element still counts as read.
  if (Size() - Position() >= length && command.Data->Append(Data() + Position(), length)) {
    if (command.Encoding == kZepDataHex) command.Data->HexToBytes();
    if (command.Encoding == kZepDataBase64) command.Data->Base64Decode();
  }
  SkipBytes(*this, length);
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
