// Text forms read and written directly in a TBuffer: field lists, %-escapes, hexadecimal, Base64, URL
// encoding, parity, tab records, header blocks, settings text (KEY=value lines ended by CR), the line
// extraction of the text line protocol, stuffed frames and tab text as an HTML table.
#include <algorithm>
#include <cstring>

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"

namespace {

// Byte 24 closes a tab record. ReadRecordField and GetRecordField stop at it as they do at a tab,
// but then report tab_ended false and hand out no text.
constexpr uint8_t kRecordEnd = 24;

// The offset just past the count-th separator at or after begin, or npos when there are fewer. Whole
// chunks are counted sixteen bytes at a time (a byte lane counts up to 255, so a chunk is 255 steps) and
// skipped while they hold fewer separators than are left; the separators of the last chunk are walked to
// one by one. Field n of a list of megabytes thus costs about a pass over the bytes before it.
size_t SkipSeparators(std::string_view content, char separator, size_t count, size_t begin) {
  using TLanes = uint8_t __attribute__((vector_size(16)));
  constexpr size_t kChunk = 16 * 255;
  const TLanes wanted = TLanes{} + static_cast<uint8_t>(separator);
  // The subtraction cannot wrap: begin starts inside the content and moves on only by a chunk that
  // was seen to fit.
  while (count > 0 && content.size() - begin >= kChunk) {
    TLanes lanes{};
    for (size_t k = 0; k < kChunk; k += 16) {
      TLanes v;
      std::memcpy(&v, content.data() + begin + k, 16);
      lanes -= reinterpret_cast<TLanes>(v == wanted);  // a match is all ones: minus one adds one
    }
    size_t in_chunk = 0;
    for (int i = 0; i < 16; ++i) in_chunk += lanes[i];
    // An equal count stops here too, because the result must lie just past the last wanted
    // separator and not at the end of its chunk.
    if (in_chunk >= count) break;
    count -= in_chunk;
    begin += kChunk;
  }
  for (; count > 0; --count) {
    const size_t at = content.find(separator, begin);
    if (at == std::string_view::npos) return std::string_view::npos;
    // When the content ends with a separator this equals the content size. A further search then
    // finds nothing, while the empty field after that separator still counts as a field.
    begin = at + 1;
  }
  return begin;
}

// Bounds [begin, end) of field n (from 1); false when there is no such field.
bool FieldBounds(std::string_view content, int n, char separator, size_t& begin, size_t& end) {
  // Empty content has no field at all, which agrees with FieldCount giving 0. A content of one
  // separator has two empty fields.
  if (n < 1 || content.empty()) return false;
  begin = SkipSeparators(content, separator, static_cast<size_t>(n - 1), 0);
  if (begin == std::string_view::npos) return false;
  // With "a;b;" and n = 3, begin is 4, the search finds nothing and end becomes 4: an empty field
  // that exists. With n = 4 the third separator is missing and the answer is false.
  end = content.find(separator, begin);
  if (end == std::string_view::npos) end = content.size();
  return true;
}

// Key or value of a settings line: control characters removed, "=" written as "_".
std::string CleanSetting(std::string_view text) {
  // A CR left in the text would end the settings line early, and an extra "=" would shift the
  // split into key and value. "a=b" is therefore kept as "a_b".
  return ReplaceChar(RemoveControlChars(text), '=', '_');
}

}  // namespace

// ---- Field lists ----

int TBuffer::FieldCount(char separator) const {
  if (Size() == 0) return 0;
  return static_cast<int>(std::count(View().begin(), View().end(), separator)) + 1;
}

// The copy handed out is cut at 255 characters, but a removal takes the whole field. Removing
// field 2 of "a;b;c" deletes [2, 4) and leaves "a;c"; removing field 3 leaves "a;b;", which still
// counts three fields. A missing field gives an empty string and changes nothing.
std::string TBuffer::GetField(int n, char separator, bool remove) {
  size_t begin, end;
  if (!FieldBounds(View(), n, separator, begin, end)) return {};
  // Copied before the removal, since the view points into the storage that DeleteRange changes.
  std::string field(View().substr(begin, std::min<size_t>(end - begin, 255)));
  if (remove) {
    // The field and the separator after it; the last field alone (its preceding separator stays).
    DeleteRange(static_cast<uint32_t>(begin), static_cast<uint32_t>(end < Size() ? end + 1 : end), false);
  }
  return field;
}

// A missing field, an empty one and a failed append all give nullptr, so callers cannot tell them
// apart. The length is not limited to 255 as it is in GetField.
std::unique_ptr<TBuffer> TBuffer::GetFieldAsBuffer(int n, char separator) const {
  size_t begin, end;
  if (!FieldBounds(View(), n, separator, begin, end) || begin == end) return nullptr;
  std::unique_ptr<TBuffer> field = CreateLike(static_cast<uint32_t>(end - begin), 0);
  if (!field->Append(Data() + begin, static_cast<uint32_t>(end - begin))) return nullptr;
  return field;
}

std::string_view TBuffer::FieldView(int n, char separator) const {
  size_t begin, end;
  if (!FieldBounds(View(), n, separator, begin, end)) return {};
  return View().substr(begin, end - begin);
}

// The bounds are found in the escaped content, so a separator belonging to the field's text has to
// be written as an escape. The limit of 255 counts characters after unescaping.
std::string TBuffer::GetFieldUnescaped(int n, char separator) const {
  size_t begin, end;
  if (!FieldBounds(View(), n, separator, begin, end)) return {};
  std::string out;
  const std::string_view content = View();
  for (size_t i = begin; i < end && out.size() < 255; ++i) {
    char c = content[i];
    if (c == '%') {
      if (i + 1 >= content.size()) break;  // a "%" at the end of the content ends the field
      const char next = content[++i];
      // "%I" becomes a tab, as "I" is 73 and 73 - 64 = 9; "%%" stands for one percent sign.
      c = next == '%' ? '%' : static_cast<char>(static_cast<uint8_t>(next) - 64);
    }
    out.push_back(c);
  }
  return out;
}

int TBuffer::TabFieldCount() const {
  return FieldCount('\t');
}

std::string TBuffer::GetTabField(int n, bool remove) {
  return GetField(n, '\t', remove);
}

// A missing field gives 0 without any conversion. The text is passed as a view and limited to 255
// characters.
int32_t TBuffer::GetTabFieldInt(int n) const {
  size_t begin, end;
  if (!FieldBounds(View(), n, '\t', begin, end)) return 0;
  return StrToInt(View().substr(begin, std::min<size_t>(end - begin, 255)));
}

std::string TBuffer::TakeAddressField(std::string_view expected_address) {
  if (Size() == 0) return {};
  size_t begin, end;
  // The result needs no check: field 1 exists in any content that is not empty, and begin is then
  // 0.
  FieldBounds(View(), 1, '\t', begin, end);
  const std::string field(View().substr(0, std::min<size_t>(end, 255)));
  const char first = static_cast<char>(Data()[0]);
  // A leading quote or star is enough whatever the address. Otherwise the field must match the
  // start of the expected address: for "AB12" the field "AB" is taken, while "AB123" is refused by
  // the length test, because substr stops at the four characters there are.
  const bool take = first == '"' || first == '*' ||
                    (!expected_address.empty() && SameText(field, expected_address.substr(0, field.size())) &&
                     field.size() <= expected_address.size());
  if (!take) return {};
  // Only the removal matters here; the field was copied above, before the content moved.
  GetField(1, '\t', true);
  return field;
}

// ---- Escapes, hexadecimal, Base64, URL ----

bool TBuffer::AppendEscaped(std::string_view text) {
  return EscapeOnto(*this, text, kEscapeBufferField);
}

bool TBuffer::HexEncode() {
  const uint32_t n = Size();
  if (n == 0) return true;
  // The limit keeps 2 * n within 32 bits. A failure returns before any byte is changed.
  if (n > UINT32_MAX / 2 || !Resize(2 * n, false)) return false;
  // Fetched after Resize, which may have moved the content to a new block.
  uint8_t* d = Data();
  // From the end, so that every byte is read before its place is written.
  for (uint32_t i = n; i-- > 0;) {
    const uint8_t b = d[i];
    // For the bytes 0x41 0x09, i = 1 writes "09" to places 2 and 3, then i = 0 writes "41" to
    // places 0 and 1.
    d[2 * i] = static_cast<uint8_t>(kHexDigits[b >> 4]);
    d[2 * i + 1] = static_cast<uint8_t>(kHexDigits[b & 0xF]);
  }
  return true;
}

// Works in place from the front: byte i is written after the pair at 2 * i has been read, so no
// unread digit is overwritten. An odd last digit is dropped; five characters give two bytes.
bool TBuffer::HexDecode(bool shrink) {
  const uint32_t n = Size() / 2;
  uint8_t* d = Data();
  for (uint32_t i = 0; i < n; ++i) {
    d[i] = HexToByte(std::string_view(reinterpret_cast<const char*>(d + 2 * i), 2));
  }
  // If fitting the storage fails for lack of memory, the second call keeps the present storage and
  // only sets the smaller size.
  return Resize(n, shrink) || Resize(n, false);
}

// Unlike HexEncode, this answers false for an empty buffer. A single character leaves an empty
// buffer and answers true, since half of 1 rounds down to 0.
bool TBuffer::HexToBytes() {
  if (Size() == 0) return false;
  const uint32_t n = Size() / 2;
  uint8_t* d = Data();
  for (uint32_t i = 0; i < n; ++i) {
    d[i] = static_cast<uint8_t>(HexDigitValue(static_cast<char>(d[2 * i])) * 16 +
                                HexDigitValue(static_cast<char>(d[2 * i + 1])));
  }
  return Resize(n, false);
}

// On failure b is 0 and the read position stays. The first test keeps the subtraction after it
// from wrapping.
bool TBuffer::ReadHexByte(uint8_t& b) {
  b = 0;
  if (Position() >= Size() || Size() - Position() < 2) return false;
  b = HexToByte(std::string_view(reinterpret_cast<const char*>(Data() + Position()), 2));
  Seek(Position() + 2);
  return true;
}

bool TBuffer::Base64Encode() {
  const uint32_t n = Size();
  if (n == 0) return true;
  // Keeps the length computed below within 32 bits.
  if (n > UINT32_MAX / 4 * 3 - 3) return false;
  // Every started group of three bytes takes four characters: for n = 4, (4 + 2) / 3 * 4 = 8.
  const uint32_t length = (n + 2) / 3 * 4;
  std::unique_ptr<TBuffer> text = CreateLike(length, 0);
  // The size has to be set first, as the loop writes by index and does not append. This buffer is
  // still untouched if it fails.
  if (text == nullptr || !text->Resize(length, false)) return false;
  uint8_t* out = text->Data();
  const uint8_t* in = Data();
  for (uint32_t i = 0, o = 0; i < n; i += 3, o += 4) {
    const int count = static_cast<int>(std::min<uint32_t>(3, n - i));
    const std::string group = EncodeGroup3(in + i, count, kGroupBase64);
    // A group of count bytes yields count + 1 digits and the rest is padding: one byte gives two
    // digits and two "=".
    for (int k = 0; k < 4; ++k) out[o + k] = static_cast<uint8_t>(k <= count ? group[k] : '=');
  }
  Swap(text.get());
  return true;
}

// Decodes in place: four characters read give at most three bytes written, and each group is
// copied out before its bytes are stored. The answer is that of Resize alone.
bool TBuffer::Base64Decode() {
  uint8_t* d = Data();
  const uint32_t n = Size();
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; i += 4) {
    const int count = static_cast<int>(std::min<uint32_t>(4, n - i));
    char group[4];
    std::memcpy(group, d + i, static_cast<size_t>(count));
    uint8_t bytes[3];
    const int got = DecodeGroup4(group, count, bytes, kGroupBase64);
    for (int k = 0; k < got; ++k) d[written++] = bytes[k];  // never passes the read position
  }
  return Resize(written, false);
}

// Decodes in place; written never gets ahead of i, because an escape turns three characters into
// one.
bool TBuffer::UrlDecode() {
  uint8_t* d = Data();
  const uint32_t n = Size();
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = d[i];
    if (b == '+') {
      b = ' ';
    } else if (b == '%') {
      // "ab%4" thus becomes "ab", and the call still reports success.
      if (n - i < 3) break;  // a "%" without two characters after it ends the content
      b = static_cast<uint8_t>(HexDigitValue(static_cast<char>(d[i + 1])) * 16 +
                               HexDigitValue(static_cast<char>(d[i + 2])));
      i += 2;
    }
    d[written++] = b;
  }
  return Resize(written, false);
}

// The parameters are split at "&" before decoding, so an encoded "&" stays inside its value:
// parameter 2 of "x=1&y=a%26b" gives the name "y" and the content "a&b". Without a "=" the name is
// empty and the whole field is returned. An empty parameter gives nullptr, whereas "y=" gives an
// empty buffer.
std::unique_ptr<TBuffer> TBuffer::GetFormParam(int n, std::string& name) const {
  name.clear();
  std::unique_ptr<TBuffer> field = GetFieldAsBuffer(n, '&');
  if (field == nullptr) return nullptr;
  field->UrlDecode();
  uint32_t at;
  if (field->FindChar('=', 0, at)) {
    // The name is copied before DeleteRange removes it. The cut to 255 affects only the copy; the
    // deletion covers the whole name and the "=".
    name = Trim(field->View().substr(0, std::min<uint32_t>(at, 255)));
    field->DeleteRange(0, at + 1, false);
  }
  return field;
}

// ---- Characters and parity ----

void TBuffer::FilterControlChars(char replacement, bool also_high) {
  uint8_t* d = Data();
  const uint32_t n = Size();
  uint32_t written = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = d[i];
    // With also_high the bytes 127 to 255 are treated like control characters. A replacement of 0
    // drops them instead of writing a byte.
    if (b < 32 || (also_high && b > 126)) {
      if (replacement != 0) d[written++] = static_cast<uint8_t>(replacement);
    } else {
      d[written++] = b;
    }
  }
  // Skipped when nothing was dropped, so the read position survives; Resize would set it to 0.
  if (written != n) Resize(written, false);
}

void TBuffer::SetEvenParity() {
  uint8_t* d = Data();
  for (uint32_t i = 0; i < Size(); ++i) {
    // Flipping one bit always changes the parity, whatever bit 7 held before: 0x43 has three ones
    // and becomes 0xC3 with four.
    if (!IsEvenParity(d[i])) d[i] ^= 0x80;
  }
}

void TBuffer::SetOddParity() {
  uint8_t* d = Data();
  for (uint32_t i = 0; i < Size(); ++i) {
    // The reverse case: 0x41 has two ones and becomes 0xC1 with three.
    if (IsEvenParity(d[i])) d[i] ^= 0x80;
  }
}

void TBuffer::Strip8thBit() {
  uint8_t* d = Data();
  for (uint32_t i = 0; i < Size(); ++i) d[i] &= 0x7F;
}

// ---- Appending texts ----

bool TBuffer::AppendPipeStr(std::string_view text) {
  // The bar follows every value, so a list written this way ends with one: "a|b|" counts as three
  // fields.
  return AppendStr(text) && AppendByte('|');
}

bool TBuffer::AppendPipeInt(int32_t n) {
  return AppendPipeStr(IntToStr(n));
}

bool TBuffer::AppendPipeBool(bool b) {
  return AppendPipeStr(b ? "True" : "False");
}

bool TBuffer::AppendCR() {
  return AppendByte(13);
}

bool TBuffer::AppendHeaderLine(std::string_view name, std::string_view value) {
  return AppendStr(name) && AppendStr(": ") && AppendStr(value) && AppendStr("\r\n");
}

bool TBuffer::AppendStrTab(std::string_view text) {
  return AppendStr(text) && AppendByte('\t');
}

bool TBuffer::AppendStrField(std::string_view text) {
  // Removing control characters keeps a tab or byte 24 in the text from ending the field early for
  // the record readers. AppendStrTab itself writes the text unchanged.
  return AppendStrTab(RemoveControlChars(text));
}

bool TBuffer::AppendDigitField(int digit) {
  // Keeps the field to a single digit: 12 is written as 9 and -3 as 0.
  digit = std::clamp(digit, 0, 9);
  const uint8_t bytes[2] = {static_cast<uint8_t>('0' + digit), '\t'};
  return Append(bytes, 2);
}

bool TBuffer::AppendIntField(int32_t n) {
  return AppendStrTab(IntToStr(n));
}

bool TBuffer::AppendFloatField(double x, int decimals) {
  return AppendStrTab(FloatToStrDec(x, decimals));
}

bool TBuffer::AppendKeyValueTab(std::string_view key, std::string_view value) {
  // Only the key loses its "=", so the first "=" in the field is the one that separates the two:
  // key "a=b" with value "c=d" is written as "a_b=c=d".
  return AppendStr(CleanSetting(key)) && AppendByte('=') && AppendStr(RemoveControlChars(value)) &&
         AppendByte('\t');
}

bool TBuffer::AppendRecordEnd() {
  return AppendByte(kRecordEnd);
}

// ---- Tab records and header blocks ----

bool TBuffer::ReadRecordField(bool& tab_ended, std::string& text) {
  tab_ended = false;
  text.clear();
  if (Position() >= Size()) return false;
  const uint8_t* d = Data();
  uint32_t end = Position();
  while (end < Size() && d[end] != '\t' && d[end] != kRecordEnd) ++end;
  tab_ended = end < Size() && d[end] == '\t';
  if (tab_ended) {
    // Text is given only for a field closed by a tab; a piece ended by byte 24 or by the end of
    // the content is reported as passed but without its text. The cut at 255 does not affect how
    // far the position moves.
    text.assign(reinterpret_cast<const char*>(d + Position()), std::min<uint32_t>(end - Position(), 255));
  }
  Seek(end < Size() ? end + 1 : end);
  return true;
}

// Counts from the start of the content and leaves the read position alone. Byte 24 ends a piece as
// well, so the numbering runs on into later records: in "a", tab, 24, "b", tab, piece 2 is the
// empty one before 24 and piece 3 is "b".
bool TBuffer::GetRecordField(int n, bool& tab_ended, std::string& text) const {
  tab_ended = false;
  text.clear();
  if (n < 1) return false;
  const uint8_t* d = Data();
  uint32_t begin = 0;
  for (int k = 1; k <= n; ++k) {
    // After a piece that ran to the end of the content, begin is one past the size, hence the test
    // for greater or equal.
    if (begin >= Size()) return false;
    uint32_t end = begin;
    while (end < Size() && d[end] != '\t' && d[end] != kRecordEnd) ++end;
    if (k == n) {
      tab_ended = end < Size() && d[end] == '\t';
      if (tab_ended)
        text.assign(reinterpret_cast<const char*>(d + begin), std::min<uint32_t>(end - begin, 255));
      return true;
    }
    begin = end + 1;
  }
  return false;
}

bool TBuffer::ReadKeyValueField(bool& tab_ended, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  std::string text;
  if (!ReadRecordField(tab_ended, text)) return false;
  // The last piece of a record still answers true, with key and value empty; a caller sees the end
  // by tab_ended.
  if (tab_ended) {
    key = StrBeforeChar(text, '=');
    value = RemoveChar(StrAfterChar(text, '='), '"');
  }
  return true;
}

bool TBuffer::GetHeaderValue(std::string_view name, std::string& value) const {
  value.clear();
  const std::string_view content = View();
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\r', start);
    if (end == std::string_view::npos) end = content.size();
    // Lines are split at CR, so the line feed of a CR LF pair starts the next line and is removed
    // here with the other control characters.
    const std::string line = RemoveControlChars(content.substr(start, std::min<size_t>(end - start, 255)));
    start = end + 1;
    // A blank line closes the header block, so the search does not run on into the text after it.
    if (line.empty()) return false;
    const size_t colon = line.find(':');
    if (!SameText(GetWord(line.substr(0, colon), 1), name)) continue;
    // A line with the name but no colon counts as found, with an empty value.
    if (colon == std::string::npos) return true;
    // Only the first word before a further colon is returned: "Host: alpha:8080" gives "alpha".
    value = GetWord(StrBeforeChar(std::string_view(line).substr(colon + 1), ':'), 1);
    return true;
  }
  return false;
}

// ---- Settings text ----

std::string TBuffer::IniReadStr(std::string_view key, std::string_view default_value) {
  // Cleaned in the same way as when writing, so a key given as "a=b" finds the line stored as
  // "a_b".
  const std::string wanted = CleanSetting(key);
  // The search uses the buffer's own read position: it starts at 0 and stays after the matching
  // line, or where reading stopped when there is none.
  Seek(0);
  std::string line;
  while (ReadStrUntil(line, '\r')) {
    line = RemoveControlChars(line);
    if (line.empty()) continue;
    // The "::" is needed because inside the class the plain name means the member function.
    const std::string line_key = ::GetField(line, 1, '=');
    if (line_key.empty()) continue;
    // The first matching line wins. A key that is present with nothing after its "=" does not fall
    // back to the default.
    if (SameText(line_key, wanted)) return CleanSetting(::GetField(line, 2, '='));
  }
  return CleanSetting(default_value);
}

bool TBuffer::IniReadBool(std::string_view key, bool default_value) {
  return StrToBool(IniReadStr(key, default_value ? "True" : "False"));
}

int32_t TBuffer::IniReadInt(std::string_view key, int32_t default_value) {
  // The default goes through the same text conversion as a stored value.
  return StrToInt(IniReadStr(key, IntToStr(default_value)));
}

namespace {

// Rewrites the settings lines into a new buffer: lines of `key` get `value` (or are dropped when
// `remove`), a missing key is appended, empty and keyless lines disappear.
bool RewriteSettings(TBuffer& buffer, std::string_view key, std::string_view value, bool remove) {
  const std::string wanted = CleanSetting(key);
  const std::string cleaned = CleanSetting(value);
  const uint32_t step = remove ? 256 : 1024;
  // The new text is built apart from the old one, so a failed append leaves the settings as they
  // were.
  std::unique_ptr<TBuffer> out = buffer.CreateLike(step, step);
  if (out == nullptr) return false;
  bool found = false;
  bool ok = true;
  buffer.Seek(0);
  std::string line;
  while (buffer.ReadStrUntil(line, '\r')) {
    line = RemoveControlChars(line);
    const std::string line_key = GetField(line, 1, '=');
    if (line_key.empty()) continue;
    const bool match = SameText(line_key, wanted);
    if (match) {
      found = true;
      if (remove) continue;
    }
    // If a key occurs on several lines, each of them gets the new value. Once an append has
    // failed, ok stops the later ones.
    ok = ok && out->AppendStr(line_key) && out->AppendByte('=') &&
         out->AppendStr(match ? cleaned : GetField(line, 2, '=')) && out->AppendByte('\r');
  }
  // Writing "C" as 3 to "A=1" and "B=2" keeps both lines and adds "C=3" at the end.
  if (!found && !remove) {
    ok = ok && out->AppendStr(wanted) && out->AppendByte('=') && out->AppendStr(cleaned) &&
         out->AppendByte('\r');
  }
  if (!ok) return false;
  buffer.Swap(out.get());
  return true;
}

}  // namespace

bool TBuffer::IniWriteStr(std::string_view key, std::string_view value) {
  return RewriteSettings(*this, key, value, false);
}

bool TBuffer::IniWriteBool(std::string_view key, bool value) {
  return IniWriteStr(key, value ? "True" : "False");
}

bool TBuffer::IniWriteInt(std::string_view key, int32_t value) {
  return IniWriteStr(key, IntToStr(value));
}

bool TBuffer::IniDeleteKey(std::string_view key) {
  // Deleting a key that is not there also succeeds.
  return RewriteSettings(*this, key, "", true);
}

// ---- Framing ----

bool TBuffer::ExtractLine(std::unique_ptr<TBuffer>& line, bool& error, uint8_t& end_byte, bool shrink) {
  line.reset();
  error = false;
  uint32_t i = 0;
  while (i < Size()) {
    // Bit 7 is ignored when classing a byte, so one carrying parity is recognised. The content and
    // end_byte keep the bit.
    const uint8_t b = Data()[i] & 0x7F;
    if (b == 2 || b == 9 || b >= 32) {
      ++i;
      continue;
    }
    if (b == 3 || b == 13) {
      end_byte = Data()[i];
      // At least two bytes must precede the end byte: "AB" with CR is cut out as three bytes, end
      // byte included, while "A" with CR is thrown away.
      if (i >= 2) {
        line = CutRange(0, i + 1, shrink);
        return line != nullptr;
      }
      DeleteRange(0, i + 1, shrink);
      // The remaining bytes have moved to the front, so the scan starts over.
      i = 0;
      continue;
    }
    if (b == 10) {
      // Drops everything before the line feed too. For a CR LF pair only the line feed is left at
      // the front by then.
      DeleteRange(0, i + 1, shrink);
      i = 0;
      continue;
    }
    if (b == 27) {
      if (i + 1 >= Size()) return false;  // wait for the byte after the escape
      if ((Data()[i + 1] & 0x7F) == 'W') {
        // The sequence is four bytes long: the escape, "W" and two more. Nothing is removed until
        // all four are there.
        if (i + 3 >= Size()) return false;  // terminal sequence not complete yet
        DeleteRange(0, i + 4, shrink);
        i = 0;
        continue;
      }
      error = true;
      DeleteRange(0, i + 2, shrink);
      return false;
    }
    error = true;
    DeleteRange(0, i + 1, shrink);
    return false;
  }
  return false;
}

bool TBuffer::StuffFrame(uint8_t escape, uint8_t start, uint8_t addend, uint8_t end) {
  const uint32_t n = Size();
  if (n == 0) return true;
  // Two for the start and end bytes; each content byte that needs an escape adds one more.
  uint32_t extra = 2;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = Data()[i];
    if (b == escape || b == start || b == end) ++extra;
  }
  if (n > UINT32_MAX - extra) return false;
  std::unique_ptr<TBuffer> frame = CreateLike(n + extra, GrowStep());
  if (frame == nullptr || !frame->Resize(n + extra, false)) return false;
  uint8_t* out = frame->Data();
  uint32_t o = 0;
  out[o++] = start;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = Data()[i];
    if (b == escape || b == start || b == end) {
      out[o++] = escape;
      // With escape 16, start 2, end 3 and addend 64, the content 5, 2 becomes 2, 5, 16, 66, 3.
      // The sum wraps at 8 bits, and UnstuffFrame undoes it with the same addend.
      out[o++] = static_cast<uint8_t>(b + addend);
    } else {
      out[o++] = b;
    }
  }
  out[o++] = end;
  Swap(frame.get());
  return true;
}

// Works in place on the bytes between the frame marks; the start and end bytes that StuffFrame
// adds are not taken off here.
bool TBuffer::UnstuffFrame(uint8_t escape, uint8_t addend) {
  uint8_t* d = Data();
  const uint32_t n = Size();
  uint32_t written = 0;
  bool intact = true;
  for (uint32_t i = 0; i < n; ++i) {
    if (d[i] == escape) {
      if (i + 1 >= n) {
        intact = false;  // a lone escape at the end of a damaged frame is dropped
        break;
      }
      // The byte after an escape is always data, even if it equals the escape: 16, 66 with addend
      // 64 gives 2.
      d[written++] = static_cast<uint8_t>(d[++i] - addend);
    } else {
      d[written++] = d[i];
    }
  }
  // The size is set for a damaged frame as well, so the bytes decoded so far remain; only the
  // result tells of the damage.
  Resize(written, false);
  return intact;
}

std::unique_ptr<TBuffer> TBuffer::TabTextToHtml(int font_size) const {
  std::unique_ptr<TBuffer> html = CreateLike(Size(), 4096);
  if (html == nullptr) return nullptr;
  if (font_size == 0) font_size = 10;
  std::string out = "<table style=\"font-size:" + IntToStr(font_size) + "px;font-family:sans-serif;\">";
  bool row = false;
  bool cell = false;
  // Rows and cells are opened only when something needs them: an empty line makes no row, and a
  // tab with no text before it makes an empty cell. "a", tab, CR gives a single cell, as the CR
  // finds none open.
  auto open = [&]() {
    if (!row) out += "<tr>";
    if (!cell) out += "<td>";
    row = cell = true;
  };
  const std::string_view text = View();
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\t') {
      open();
      out += "</td>";
      cell = false;
      ++i;
    } else if (c == '\r') {
      if (cell) out += "</td>";
      if (row) out += "</tr>";
      row = cell = false;
      ++i;
    } else {
      // The cell text up to the next tab or line end, escaped: the content may come from outside.
      size_t end = text.find_first_of("\t\r", i);
      if (end == std::string_view::npos) end = text.size();
      open();
      out += Escape(text.substr(i, end - i), kEscapeHtmlCell);
      i = end;
    }
    // Passes the text on in portions, so the string does not grow with the whole table.
    if (out.size() >= 4096) {
      if (!html->AppendStr(out)) return nullptr;
      out.clear();
    }
  }
  // Closes what is still open when the content does not end with CR.
  if (cell) out += "</td>";
  if (row) out += "</tr>";
  out += "</table>";
  if (!html->AppendStr(out)) return nullptr;
  return html;
}
