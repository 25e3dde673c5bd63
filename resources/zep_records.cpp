/*
 * Turns the ZEP records into element texts and back, each writer paired with a reader that expects
 * the same keys and field order. Lists go through key/value entries, while the parts of ST and ARG
 * are joined by "|" and taken apart again by position, so a change on one side must be made on the
 * other. The birth and closing writers first fill a local buffer with the list, then hand it to
 * the element codec as Base64 data. The element readers answer false for a wrong command or a
 * refused identity; missing list entries merely leave their defaults.
 */
#include "resources/zep_records.h"

#include <algorithm>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "resources/commands/exchange.h"

namespace {

// The fields of the unit description by kind, in the order they are written.
struct TUnitNumberField {
  const char* Key;
  // A pointer to member lets one loop serve every row: d.*f.Member is the field of the description
  // at hand.
  std::optional<int32_t> TUnitDescription::*Member;
  bool Time;  // written as a time text
  bool Byte;  // read clamped to 0..255
};
struct TUnitTextField {
  const char* Key;
  std::optional<std::string> TUnitDescription::*Member;
  // Passed to CutText both when writing and when reading, so neither side exceeds it.
  size_t Max;
};

// A row here makes a field both written and read; a field of the description without a row is
// skipped in both directions. WinSum has no table because it is the one Boolean, and it is written
// last.
constexpr TUnitNumberField kUnitNumbers[] = {
    {"SoftClass", &TUnitDescription::SoftClass, false, false},
    {"SoftDate", &TUnitDescription::SoftDate, true, false},
    {"GMTOffset", &TUnitDescription::GMTOffset, false, false},
    {"MaxFrame", &TUnitDescription::MaxFrame, false, false},
    {"StartDate", &TUnitDescription::StartDate, true, false},
    {"DomainLevel", &TUnitDescription::DomainLevel, false, true},
    {"NextCall", &TUnitDescription::NextCall, true, false},
    {"LastComStatus", &TUnitDescription::LastComStatus, false, true},
};
constexpr TUnitTextField kUnitTexts[] = {
    {"SoftName", &TUnitDescription::SoftName, 31},  {"SoftVersion", &TUnitDescription::SoftVersion, 15},
    {"Identity", &TUnitDescription::Identity, 127}, {"Label", &TUnitDescription::Label, 31},
    {"URL", &TUnitDescription::URL, 127},           {"LastComMedia", &TUnitDescription::LastComMedia, 31},
};
constexpr const char* kWinSumKey = "WinSum";

constexpr int kIdentityNumberDigits = 8;
constexpr int kIdentityCounterDigits = 4;

// A field of the identity block: exactly `digits` hexadecimal digits (either case).
bool IdentityHexField(std::string_view field, int digits, uint32_t& value) {
  // The exact length also bounds the value: eight digits fill 32 bits at most, so the sum below
  // cannot overflow.
  if (field.size() != static_cast<size_t>(digits)) return false;
  value = 0;
  for (char c : field) {
    const int d = DecodeHexDigit(c, kHexAnyCase);
    if (d < 0) return false;
    // "0000007B" gives 7, then 7 * 16 + 11 = 123.
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

}  // namespace

std::string ZepRequestHeader(std::string_view path, bool keep_alive) {
  std::string out = "POST ";
  out += path;
  out += " HTTP/1.1\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  if (keep_alive) out += "Connection: Keep-Alive\r\n";
  return out;
}

bool AppendUnitDescription(TBuffer& out, const TUnitDescription& d) {
  // After the first failed append, ok stays false and the remaining fields are skipped; what was
  // appended before stays in the buffer. A field that is present with value 0 is still written.
  bool ok = true;
  for (const TUnitNumberField& f : kUnitNumbers) {
    const std::optional<int32_t>& v = d.*f.Member;
    if (v) ok = ok && out.AppendKeyValueTab(f.Key, f.Time ? TimeToShortText(*v) : IntToStr(*v));
  }
  for (const TUnitTextField& f : kUnitTexts) {
    const std::optional<std::string>& v = d.*f.Member;
    if (v) ok = ok && out.AppendKeyValueTab(f.Key, CutText(*v, f.Max));
  }
  if (d.WinSum) ok = ok && out.AppendKeyValueTab(kWinSumKey, BoolToStr(*d.WinSum));
  return ok;
}

void ReadUnitDescription(std::string_view list, TUnitDescription& d) {
  // Clearing first keeps a reused description from showing old values for keys that the list
  // lacks. When a key occurs twice, the later entry wins, and an unknown key matches no row and is
  // dropped.
  d = TUnitDescription();
  for (const TKeyValue& e : ReadKeyValueList(list)) {
    if (SameText(e.Key, kWinSumKey)) d.WinSum = StrToBool(e.Value);
    for (const TUnitNumberField& f : kUnitNumbers) {
      if (!SameText(e.Key, f.Key)) continue;
      const int32_t n = f.Time ? ShortTextToTime(e.Value) : StrToInt(e.Value);
      // The clamp applies to DomainLevel and LastComStatus: 300 is stored as 255 and -5 as 0.
      d.*f.Member = f.Byte ? std::clamp(n, 0, 255) : n;
    }
    for (const TUnitTextField& f : kUnitTexts)
      if (SameText(e.Key, f.Key)) d.*f.Member = CutText(e.Value, f.Max);
  }
}

bool AppendZepAnswerFlags(TBuffer& out, const TZepAnswerFlags& flags) {
  // A flag that is off counts as success without writing its key, since the reader would take the
  // key as set whatever its value. NextCall 0 stands for no call and is left out too.
  return (!flags.Wink || out.AppendKeyValueTab("Wink", BoolToStr(true))) &&
         (!flags.SavePar || out.AppendKeyValueTab("SavePar", BoolToStr(true))) &&
         (flags.NextCall == 0 || out.AppendKeyValueTab("NextCall", TimeToShortText(flags.NextCall)));
}

void ReadZepAnswerFlags(std::string_view list, TZepAnswerFlags& flags) {
  flags = TZepAnswerFlags();
  for (const TKeyValue& e : ReadKeyValueList(list)) {
    if (SameText(e.Key, "Wink")) flags.Wink = true;
    if (SameText(e.Key, "SavePar")) flags.SavePar = true;
    if (SameText(e.Key, "NextCall")) flags.NextCall = ShortTextToTime(e.Value);
  }
}

bool AppendZepItemLine(TBuffer& out, const TZepItemLine& line) {
  // A present but empty text still gets its field end, which keeps it distinct from an absent
  // field. The lambda is generic because the four optionals hold different types; text_of turns
  // each into text.
  const auto field = [&out](const auto& value, auto text_of) {
    return value ? out.AppendStrField(text_of(*value)) : out.AppendRecordEnd();
  };
  const auto text = [](const std::string& t) { return CutText(t, 255); };
  const auto number = [](int32_t n) { return IntToStr(n); };
  return field(line.Value, text) && field(line.Unit, number) && field(line.Attribute, number) &&
         field(line.Extra, text) && out.AppendByte(kRecordLineEnd);
}

TZepItemLine ReadZepItemLine(std::string_view text) {
  TBuffer record;
  // Without a line end, find returns npos and the whole text is taken as the line.
  record.AppendStr(text.substr(0, text.find(kRecordLineEnd)));
  std::string fields[4];
  bool present[4] = {};
  // The reading happens in the loop condition. A line that ends early stops the loop, and the
  // fields not reached keep present false, so they come out absent.
  for (int i = 0; i < 4 && record.ReadRecordField(present[i], fields[i]); ++i) {
  }
  TZepItemLine line;
  if (present[0]) line.Value = fields[0];
  if (present[1]) line.Unit = StrToInt(fields[1]);
  // The cast keeps the low 16 bits: 70000 becomes 4464.
  if (present[2]) line.Attribute = static_cast<uint16_t>(StrToInt(fields[2]));
  if (present[3]) line.Extra = fields[3];
  return line;
}

std::string ZepIdentityText(const TZepIdentity& identity) {
  // The casts pass on the bit pattern, so a negative ZID such as -2 is written as FFFFFFFE and
  // ParseZepIdentity casts it back to -2.
  return IntToHex(static_cast<uint32_t>(identity.ZID), kIdentityNumberDigits) + "|" +
         IntToHex(static_cast<uint32_t>(identity.Account), kIdentityNumberDigits) + "|" +
         IntToHex(identity.Counter, kIdentityCounterDigits) + "|";
}

bool ParseZepIdentity(std::string_view text, TZepIdentity& identity) {
  // Parsed into locals so that a refused block leaves the caller's identity unchanged.
  uint32_t zid = 0;
  uint32_t account = 0;
  uint32_t counter = 0;
  if (!IdentityHexField(GetField(text, 1, '|'), kIdentityNumberDigits, zid) ||
      !IdentityHexField(GetField(text, 2, '|'), kIdentityNumberDigits, account) ||
      !IdentityHexField(GetField(text, 3, '|'), kIdentityCounterDigits, counter))
    return false;
  if (!IsUnitZID(static_cast<int32_t>(zid)) || counter == 0) return false;
  identity.ZID = static_cast<int32_t>(zid);
  identity.Account = static_cast<int32_t>(account);
  identity.Counter = static_cast<uint16_t>(counter);
  return true;
}

uint16_t NextZepRequestCounter(uint16_t counter) {
  // Skips 0 when wrapping because ParseZepIdentity refuses a counter of 0.
  return counter == UINT16_MAX ? 1 : static_cast<uint16_t>(counter + 1);
}

bool AppendZepBirth(TBuffer& body, const TZepBirth& birth) {
  TBuffer data;
  // Without a description the data stays empty, which ReadZepBirth turns into a description with
  // every field absent.
  if (birth.Description != nullptr && !AppendUnitDescription(data, *birth.Description)) return false;
  TZepCommand element;
  element.ID = "ID1";
  element.Command = kZepZID;
  element.Status = TimeToShortText(birth.Time) + "|" + birth.SID + "|";
  element.Argument = ZepIdentityText(birth.Identity);
  element.Encoding = kZepDataBase64;
  // The element holds just a pointer, so the buffer has to live until AppendZepCmd has returned.
  element.Data = &data;
  return body.AppendZepCmd(element);
}

bool ReadZepBirth(const TZepCommand& element, TZepBirth& birth, TUnitDescription& description) {
  if (element.Command != kZepZID || !ParseZepIdentity(element.Argument, birth.Identity)) return false;
  birth.Time = ShortTextToTime(GetField(element.Status, 1, '|'));
  birth.SID = GetField(element.Status, 2, '|');
  ReadUnitDescription(element.Data != nullptr ? element.Data->View() : std::string_view(), description);
  // Points at the caller's object, which must outlive the use of birth. It is set even when the
  // element carried no data, so a non-null pointer does not prove that a description was sent.
  birth.Description = &description;
  return true;
}

std::string ZepStampText(int32_t time, uint16_t ms) {
  if (time == 0) return {};
  // Capping at 999 and padding to three digits keeps the text at 14 + 1 + 3 = 18 characters, the
  // length ReadZepClosing checks; 7 ms becomes ".007".
  return TimeToShortText(time) + "." + IntToStrPad(std::min<uint16_t>(ms, 999), 3);
}

bool AppendZepClosing(TBuffer& body, const TZepClosing& closing) {
  TBuffer data;
  if (!AppendZepAnswerFlags(data, closing.Flags)) return false;
  TZepCommand element;
  element.ID = closing.RequestID;
  element.Command = kZepZID;
  element.Status = IntToStr(closing.Status) + "|" + TimeToShortText(closing.Time) + "|" + closing.SID + "|";
  // For stamp time 0 the first field is empty but its "|" remains, so the file command and name
  // keep positions 2 and 3.
  element.Argument = ZepStampText(closing.StampTime, closing.StampMs) + "|" + closing.FileCommand + "|" +
                     closing.FileName + "|";
  element.Encoding = kZepDataBase64;
  element.Data = &data;
  return body.AppendZepCmd(element);
}

bool ReadZepClosing(const TZepCommand& element, TZepClosing& closing) {
  if (element.Command != kZepZID) return false;
  closing = TZepClosing();
  closing.RequestID = element.ID;
  closing.Status = ExchangeStatusFromText(GetField(element.Status, 1, '|'));
  closing.Time = ShortTextToTime(GetField(element.Status, 2, '|'));
  closing.SID = GetField(element.Status, 3, '|');
  const std::string stamp = GetField(element.Argument, 1, '|');
  closing.StampTime = ShortTextToTime(std::string_view(stamp).substr(0, 14));
  // The length test comes first because it keeps stamp[14] and the three digits after it in range.
  // Any other form leaves StampMs at the 0 set by the reset above; ".045" gives 45.
  if (stamp.size() == 18 && stamp[14] == '.' && IsDigits(std::string_view(stamp).substr(15)))
    closing.StampMs = static_cast<uint16_t>(StrToInt(std::string_view(stamp).substr(15)));
  closing.FileCommand = GetField(element.Argument, 2, '|');
  closing.FileName = GetField(element.Argument, 3, '|');
  ReadZepAnswerFlags(element.Data != nullptr ? element.Data->View() : std::string_view(), closing.Flags);
  return true;
}
