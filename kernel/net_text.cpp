/*
 * Converts between texts and the values used for network and serial connections: HTTP header
 * lines, IPv4 addresses and endpoints, byte orders, line settings, dial strings and small sets.
 * The conversion functions keep no state between calls. The settings parsers split a "|" list into
 * fields, bring each into range and fill a TLineSettings, which the text functions turn back into
 * such a list. The last part packs an SMS into a fixed-size byte record and queues such records in
 * a buffer, handing them out oldest first.
 */
#include "kernel/net_text.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// Text ids of the small texts (assets/texts/kernel/net_text.txt).
constexpr int32_t kTextSendState = 914400;  // 914401..914407: states 1..7
constexpr int32_t kTextRole = 914410;       // 914410..914412
constexpr int32_t kTextKind = 914420;       // 914421..914424: kinds 1..4
constexpr int32_t kTextParity = 914430;     // 914430..914434
constexpr int32_t kTextPeerKinds = 914440;  // raw "|" list of the 15 peer kinds

// Changes ASCII letters only, so the result does not depend on the locale.
char Up(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Must come first: the loop indexes text by the length of prefix.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Up(text[i]) != Up(prefix[i])) return false;
  return true;
}

// Characters from..to (1-based, inclusive) of a text, as far as they exist.
std::string_view Chars(std::string_view text, size_t from, size_t to) {
  // substr throws when its start lies beyond the end, so short texts are answered here. From
  // "COM7", characters 4 to 5 give "7". from must be at least 1.
  if (from > text.size()) return {};
  return text.substr(from - 1, to - from + 1);
}

// The position in this table is the speed index kept in TLineSettings. It is not fully sorted:
// 256000 is index 15 and 230400 is index 16, so never search it as an ascending list.
constexpr int32_t kBauds[kSpeedCount] = {110,   300,   600,   1200,  2400,   4800,   9600,   14400,  19200,
                                         38400, 56000, 57600, 96000, 115200, 128000, 256000, 230400, 460800};

uint8_t ParityOf(std::string_view field, bool mark_and_space) {
  if (field.empty()) return kParityNone;
  switch (Up(field[0])) {
    case 'E':
    case 'P':
      return kParityEven;
    case 'O':
    case 'I':
      return kParityOdd;
    case 'M':
      return mark_and_space ? kParityMark : kParityNone;
    case 'S':
      return mark_and_space ? kParitySpace : kParityNone;
    default:
      return kParityNone;
  }
}

std::string Field(std::string_view text, int n) {
  return GetField(text, n, '|');
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// HTTP header lines

std::string_view CharsetName(int kind) {
  switch (kind) {
    case 1:
      return "ascii";
    case 2:
      return "windows-1252";
    case 3:
      return "utf-8";
    case 4:
      return "iso-8859-1";
    case 5:
      return "iso-8859-15";
    default:
      return {};
  }
}

std::string CharsetParam(int kind) {
  const std::string_view name = CharsetName(kind);
  // An unknown kind adds nothing to the line, while kind 3 gives "; charset=utf-8;".
  return name.empty() ? std::string() : "; charset=" + std::string(name) + ";";
}

// Content kind 2 with charset kind 3 gives "Content-Type: text/plain; charset=utf-8;". For kinds
// whose table entry has no charset, charset_kind is ignored.
std::string ContentTypeHeader(int content_kind, int charset_kind) {
  struct Kind {
    const char* Type;
    bool Charset;
  };
  static constexpr Kind kKinds[] = {
      {"application/octet-stream", false},
      {"text/plain", true},
      {"image/*", false},
      {"text/html", true},
      {"image/gif", false},
      {"image/png", false},
      {"image/vnd.microsoft.icon", false},
      {"image/jpeg", false},
      {"application/javascript", true},
      {"application/json", true},
      {"text/css", true},
      {"audio/mpeg", false},
      {"audio/wav", false},
  };
  // The upper bound must grow with kKinds, which is indexed by content_kind - 1.
  if (content_kind < 1 || content_kind > 13) return {};
  const Kind& k = kKinds[content_kind - 1];
  std::string line = std::string("Content-Type: ") + k.Type;
  if (k.Charset) line += CharsetParam(charset_kind);
  return CutText(line, 127);
}

std::string ContentEncodingHeader(int kind) {
  switch (kind) {
    case 1:
      return "content-encoding: gzip";
    case 2:
      return "content-encoding: deflate";
    case 3:
      return "content-encoding: gzip2";
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------------------------
// IPv4

std::string IpToStr(uint32_t ip) {
  return IntToStr(static_cast<int32_t>(ip >> 24)) + "." + IntToStr(static_cast<int32_t>((ip >> 16) & 0xFF)) +
         "." + IntToStr(static_cast<int32_t>((ip >> 8) & 0xFF)) + "." +
         IntToStr(static_cast<int32_t>(ip & 0xFF));
}

uint32_t StrToIp(std::string_view text) {
  uint32_t ip = 0;
  // Each round shifts the earlier numbers up by one byte, so field 1 ends in the top byte,
  // matching IpToStr.
  for (int i = 1; i <= 4; ++i) ip = (ip << 8) | static_cast<uint32_t>(StrToByte(GetField(text, i, '.')));
  return ip;
}

// A list without any address allows every address, and one made only of separators counts as such.
// As soon as it names one address, only listed addresses pass.
bool IpListAllows(std::string_view list, uint32_t address) {
  bool any = false;
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find_first_of(" ,;", at);
    const std::string_view item = list.substr(at, end == std::string_view::npos ? end : end - at);
    // Neighbouring separators, as in "a, b", produce empty items, which must not count as entries.
    if (!item.empty()) {
      any = true;
      if (StrToIp(item) == address) return true;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return !any;
}

bool SameSubnet(uint32_t a, uint32_t b, uint32_t mask) {
  // If IsBroadcastIp holds for either address, the mask does not matter.
  return (a & mask) == (b & mask) || IsBroadcastIp(a) || IsBroadcastIp(b);
}

uint32_t DefaultNetMask(uint32_t ip) {
  if ((ip & 0x80000000u) == 0) return 0xFF000000u;
  if ((ip & 0xC0000000u) == 0x80000000u) return 0xFFFF0000u;
  return 0xFFFFFF00u;
}

void ClearEndpoint(TIpEndpoint& e) {
  e = TIpEndpoint{};
}

bool SameIpEndpoint(const TIpEndpoint& a, const TIpEndpoint& b) {
  return a.Port == b.Port && a.Address == b.Address;
}

std::string IpPortToStr(const TIpEndpoint& e) {
  return CutText(IpToStr(e.Address) + ":" + IntToStr(e.Port), 31);
}

void StrToIpPort(std::string_view text, TIpEndpoint& e) {
  e.Address = StrToIp(GetField(text, 1, ':'));
  e.Port = static_cast<uint16_t>(StrToWord(GetField(text, 2, ':')));
}

// "220 ready" gives 220 and so does a bare "220", but "220-ready" gives 0. In SMTP and FTP style
// replies the hyphen marks a line with more to follow, so a nonzero result means the reply is
// complete.
int ReplyCode(std::string_view line) {
  if (line.size() == 3 || (line.size() >= 4 && line[3] == ' ')) return StrToWord(line.substr(0, 3));
  return 0;
}

uint16_t GetU16BE(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t GetU32BE(const uint8_t* p) {
  // The casts come before the shifts because a byte is promoted to signed int, where a shift by 24
  // would reach the sign bit.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t GetU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutU32BE(uint8_t* p, uint32_t v) {
  // The highest byte goes first: 0x01020304 is stored as 1, 2, 3, 4, which GetU32BE reads back.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// ---------------------------------------------------------------------------------------------------------
// Serial line settings

int32_t SpeedBauds(int index) {
  return index >= 0 && index < kSpeedCount ? kBauds[index] : 0;
}

// Reads port, speed, parity, data bits, stop bits and then options. "COM3|19200|E|8|1|RTS" gives
// port 3, speed index 8, even parity, eight bits, one stop bit and kLineRtsCts.
void ParseSerialSettings(std::string_view text, TLineSettings& r) {
  r.PortName.clear();
  r.PortNumber = 0;
  r.Pipe = false;
  r.Options = 0;
  std::string port = Field(text, 1);
  // "-" is what PortNameText writes for an empty name; name and number keep their cleared values.
  if (port.empty() || port[0] == '-') {
    // no port
  } else if (StartsWithNoCase(port, "CO")) {
    // At most two digits are read, so "COM12" gives 12. The name is rebuilt from the limited
    // number and always agrees with it.
    r.PortNumber = static_cast<uint16_t>(Clamp(StrToInt(Chars(port, 4, 5)), 1, 99));
    r.PortName = "COM" + IntToStr(r.PortNumber);
  } else if (StartsWithNoCase(port, "PI")) {
    r.Pipe = true;
    // The number starts one character later than for COM, after the four letters of "PIPE".
    r.PortNumber = static_cast<uint16_t>(Clamp(StrToInt(Chars(port, 5, 6)), 1, 99));
    r.PortName = "PIPE" + IntToStr(r.PortNumber);
  } else {
    // A bare number is taken as a COM port: "3" becomes COM3.
    r.PortNumber = static_cast<uint16_t>(Clamp(StrToInt(port), 1, 99));
    if (r.PortNumber != 0) r.PortName = "COM" + IntToStr(r.PortNumber);
  }

  int32_t s = StrToInt(Field(text, 2));
  static constexpr int32_t kLimits[] = {110,   300,   600,   1200,  2400,   4800,   9600,   14400,  19200,
                                        38400, 56000, 57600, 96000, 115200, 128000, 230400, 256000, 460800};
  // Runs parallel to kLimits and translates the ascending limits into kBauds positions. The
  // swapped 16 and 15 match the order of 230400 and 256000 there.
  static constexpr uint8_t kIndexes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 15, 17};
  r.SpeedIndex = 6;  // above 460800
  for (size_t i = 0; i < std::size(kLimits); ++i) {
    // The first limit that is not below the wanted speed wins, so odd values are rounded up: 10000
    // selects 14400, index 7.
    if (s <= kLimits[i]) {
      r.SpeedIndex = kIndexes[i];
      break;
    }
  }
  r.Parity = ParityOf(Field(text, 3), true);
  // Any value other than 8 means seven data bits; likewise, below, any value other than 2 means
  // one stop bit.
  r.EightBits = StrToInt(Field(text, 4)) == 8;
  r.TwoStopBits = StrToInt(Field(text, 5)) == 2;
  for (int n = 6;; ++n) {
    std::string opt = Field(text, n);
    // The first empty field ends the list, so options written after a doubled "|" are not seen.
    if (opt.empty()) break;
    if (StartsWithNoCase(opt, "RTS")) {
      r.Options |= kLineRtsCts;
    } else if (StartsWithNoCase(opt, "DTR")) {
      r.Options |= kLineDTR;
    } else if (StartsWithNoCase(opt, "DCD")) {
      r.Options |= kLineDCD;
    } else {
      // Accepts both "RS485" and a bare "485"; other words and numbers are ignored.
      int32_t number = StartsWithNoCase(opt, "RS") ? StrToInt(Chars(opt, 3, 5)) : StrToInt(opt);
      if (Clamp(number, 0, 999) == 485) r.Options |= kLineRS485;
    }
  }
}

void ParseBusLineSettings(std::string_view text, TLineSettings& r) {
  ParseSerialSettings(text, r);
  // Indexes 6, 8 and 12 are 9600, 19200 and 96000 baud; every other speed becomes 96000. Frame
  // settings from the text are then overwritten with 8 data bits, no parity and one stop bit.
  if (r.SpeedIndex != 6 && r.SpeedIndex != 8 && r.SpeedIndex != 12) r.SpeedIndex = 12;
  r.Parity = kParityNone;
  r.EightBits = true;
  r.TwoStopBits = false;
}

// The text has no port field, so speed is field 1. PortNumber keeps its earlier value. Speeds
// round up as far as 19200, so 14400 becomes 19200, but anything above that selects 9600.
void ParseModulePortParams(std::string_view text, TLineSettings& r) {
  r.PortName.clear();
  r.Pipe = false;
  int32_t s = StrToInt(Field(text, 1));
  if (s <= 110)
    r.SpeedIndex = 0;
  else if (s <= 300)
    r.SpeedIndex = 1;
  else if (s <= 600)
    r.SpeedIndex = 2;
  else if (s <= 1200)
    r.SpeedIndex = 3;
  else if (s <= 2400)
    r.SpeedIndex = 4;
  else if (s <= 4800)
    r.SpeedIndex = 5;
  else if (s > 9600 && s <= 19200)
    r.SpeedIndex = 8;
  else
    r.SpeedIndex = 6;
  r.Parity = ParityOf(Field(text, 2), true);
  r.EightBits = StrToInt(Field(text, 3)) == 8;
  r.TwoStopBits = StrToInt(Field(text, 4)) == 2;
  r.Options = 3;
}

void ParseKedaPortParams(std::string_view text, TLineSettings& r) {
  r.PortName.clear();
  r.Pipe = false;
  int32_t s = StrToInt(Field(text, 1));
  static constexpr int32_t kLimits[] = {110,  300,   600,   1200,  2400,  4800,
                                        9600, 19200, 38400, 57600, 96000, 115200};
  // This list has no 14400, 56000 or 128000 step, so the indexes skip 7 and 10: a wanted 14400
  // becomes 19200, index 8. Above 115200 the default index 6 stays.
  static constexpr uint8_t kIndexes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13};
  r.SpeedIndex = 6;
  for (size_t i = 0; i < std::size(kLimits); ++i) {
    if (s <= kLimits[i]) {
      r.SpeedIndex = kIndexes[i];
      break;
    }
  }
  // Mark and space are not accepted here and give no parity.
  r.Parity = ParityOf(Field(text, 2), false);
  r.EightBits = StrToInt(Field(text, 3)) == 8;
  r.TwoStopBits = false;
  r.Options = 0;
}

std::string BaudText(int index) {
  if (index < 0 || index >= kSpeedCount) return {};
  return IntToStr(kBauds[index]) + " Bauds";
}

std::string ParityText(int parity, bool translated) {
  if (parity < 0 || parity > 4) return {};
  if (translated) return GetText(kTextParity + parity);
  // The order must follow the parity numbers, which also serve as offsets to the translated text
  // ids: 1 is odd, 2 is even.
  static constexpr const char* kRaw[] = {"None", "Odd (Impair)", "Even (Pair)", "Mark", "Space"};
  return kRaw[parity];
}

std::string DataBitsText(bool eight, bool short_form) {
  if (short_form) return eight ? "8 Bits" : "7 Bits";
  return eight ? "8 Data Bits" : "7 Data Bits";
}

std::string StopBitsText(bool two, bool short_form) {
  if (short_form) return two ? "2 Bits" : "1 Bit";
  return two ? "2 Stop Bits" : "1 Stop Bit";
}

// Each option brings its own leading "|", so the result can be appended to LineParamsText directly
// and is empty when no option is set.
std::string LineOptionsText(uint8_t options) {
  std::string s;
  if (options & kLineRS485) s += "|RS485";
  if (options & kLineRtsCts) s += "|RTS-CTS";
  if (options & kLineDTR) s += "|DTR";
  if (options & kLineDCD) s += "|DCD";
  return s;
}

std::string LineParamsText(const TLineSettings& r) {
  return BaudText(r.SpeedIndex) + "|" + ParityText(r.Parity, false) + "|" + DataBitsText(r.EightBits, false) +
         "|" + StopBitsText(r.TwoStopBits, false);
}

std::string SerialSettingsText(const TLineSettings& r) {
  // A pipe has no speed or frame settings, so its name is the whole text.
  if (r.Pipe) return r.PortName;
  return r.PortName + "|" + LineParamsText(r) + LineOptionsText(r.Options);
}

std::string PortSpeedText(const TLineSettings& r) {
  if (r.Pipe) return r.PortName;
  return r.PortName + "|" + BaudText(r.SpeedIndex);
}

std::string PortNameText(const TLineSettings& r) {
  return r.PortName.empty() ? "-" : r.PortName;
}

// ---------------------------------------------------------------------------------------------------------
// Small texts and sets

std::string SendStateText(int n) {
  if (n == 0) return "---";
  if (n < 1 || n > 7) return {};
  return GetText(kTextSendState + n);
}

int ClampRole(int n) {
  return std::clamp(n, 0, 2);
}

std::string RoleText(int n) {
  if (n < 0 || n > 2) return {};
  // Unlike ClampRole, which pulls a number into 0..2, an unknown role yields an empty text.
  return GetText(kTextRole + n);
}

std::string ConnectionKindText(int n) {
  if (n == 0) return "---";
  if (n < 1 || n > 4) return {};
  return GetText(kTextKind + n);
}

bool IsDialCharacter(char c) {
  // Folding first lets lower-case letters such as "w" pass as well.
  const char u = UpCaseChar(c);
  return (u >= '0' && u <= '9') || u == '+' || u == '*' || u == '#' || (u >= 'A' && u <= 'D') || u == ',' ||
         u == '@' || u == 'P' || u == 'T' || u == 'W';
}

// Drops what cannot be dialled and returns the rest in upper case: "0-12 w 3" becomes "012W3".
std::string DialCharacters(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (IsDialCharacter(c)) out += UpCaseChar(c);
  }
  return out;
}

std::string PeerKindText(int n) {
  if (n < 0 || n > 14) return {};
  // Kinds count from 0 but fields from 1, hence n + 1.
  return GetField(GetText(kTextPeerKinds), n + 1, '|');
}

// Members are stored eight to a byte, lowest bit first: member 13 is bit 5 of byte 1. Numbers
// outside 0..47 are never members, and SetAdd ignores them.
bool SetHas(const TSet48& set, int member) {
  return member >= 0 && member < 48 && (set[static_cast<size_t>(member / 8)] >> (member % 8)) & 1;
}

void SetAdd(TSet48& set, int member) {
  if (member >= 0 && member < 48)
    set[static_cast<size_t>(member / 8)] |= static_cast<uint8_t>(1u << (member % 8));
}

bool SetIsEmpty(const TSet48& set) {
  return std::all_of(set.begin(), set.end(), [](uint8_t b) { return b == 0; });
}

// An empty set means no restriction, so the value passes unchanged. A rejected value becomes 0,
// which callers cannot tell apart from a value that was 0 already.
int FilterBySet(int value, const TSet48& set) {
  if (value < 0 || value > 47) return 0;
  return SetIsEmpty(set) || SetHas(set, value) ? value : 0;
}

bool SetsIntersect(const TSet48& a, const TSet48& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] & b[i]) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// SMS

namespace {
constexpr size_t kSmsOffRecipient = 5;
// Skips the recipient's length byte and its full character area, whatever length is in use.
constexpr size_t kSmsOffText = kSmsOffRecipient + TSmsRecord::kMaxRecipient + 1;

std::string GetPStr(const std::array<uint8_t, TSmsRecord::kSize>& b, size_t off, size_t max) {
  // The stored length is limited to the area, so a record with an oversized length byte does not
  // make the read run into the next field.
  size_t n = std::min<size_t>(b[off], max);
  return std::string(reinterpret_cast<const char*>(&b[off + 1]), n);
}

// Stores a length byte followed by the characters and cuts text that is longer than max.
void PutPStr(std::array<uint8_t, TSmsRecord::kSize>& b, size_t off, size_t max, std::string_view s) {
  size_t n = std::min(s.size(), max);
  b[off] = static_cast<uint8_t>(n);
  // Clears the whole area first, so no characters of an earlier, longer text remain behind the new
  // one.
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(off + 1),
            b.begin() + static_cast<std::ptrdiff_t>(off + 1 + max), 0);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n),
            b.begin() + static_cast<std::ptrdiff_t>(off + 1));
}
}  // namespace

uint32_t TSmsRecord::Field() const {
  // Built byte by byte, lowest first, so the record layout is the same on every processor.
  return Bytes[1] | (uint32_t{Bytes[2]} << 8) | (uint32_t{Bytes[3]} << 16) | (uint32_t{Bytes[4]} << 24);
}

void TSmsRecord::SetField(uint32_t v) {
  for (size_t i = 0; i < 4; ++i) Bytes[1 + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string TSmsRecord::Recipient() const {
  return GetPStr(Bytes, kSmsOffRecipient, kMaxRecipient);
}
void TSmsRecord::SetRecipient(std::string_view s) {
  PutPStr(Bytes, kSmsOffRecipient, kMaxRecipient, s);
}
std::string TSmsRecord::Text() const {
  return GetPStr(Bytes, kSmsOffText, kMaxText);
}
void TSmsRecord::SetText(std::string_view s) {
  PutPStr(Bytes, kSmsOffText, kMaxText, s);
}

void ClearSmsRecord(TSmsRecord& record) {
  // Zero length bytes make both recipient and text read as empty.
  record.Bytes.fill(0);
}

TStackSMS::TStackSMS(uint32_t capacity) : TBuffer(0, 8 * TSmsRecord::kSize), capacity_(capacity) {}

uint32_t TStackSMS::Count() const {
  return Size() / TSmsRecord::kSize;
}

uint32_t TStackSMS::FreeSlots() const {
  // The comparison guards the unsigned subtraction, which would wrap if the buffer held more than
  // capacity_ records.
  return capacity_ > Count() ? capacity_ - Count() : 0;
}

bool TStackSMS::Push(const TSmsRecord& record) {
  // A full queue refuses the new record rather than dropping an old one; false can also mean that
  // the append failed.
  if (Count() >= capacity_) return false;
  return Append(record.Bytes.data(), TSmsRecord::kSize);
}

// Push appends at the end and this reads at offset 0, so the oldest record comes out first. With
// remove false it is only looked at and stays for the next call.
bool TStackSMS::Pop(TSmsRecord& record, bool remove) {
  if (Size() < TSmsRecord::kSize) return false;
  if (!ReadAt(record.Bytes.data(), TSmsRecord::kSize, 0)) return false;
  if (remove) {
    DeleteRange(0, TSmsRecord::kSize, false);
    if (Size() == 0) Reset();
  }
  return true;
}

void TStackSMS::Reset() {
  // The class name is needed here; a plain Reset() would call this method again without end.
  TBuffer::Reset();
  Shrink(false);
}
