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
  std::optional<int32_t> TUnitDescription::*Member;
  bool Time;  // written as a time text
  bool Byte;  // read clamped to 0..255
};
struct TUnitTextField {
  const char* Key;
  std::optional<std::string> TUnitDescription::*Member;
  size_t Max;
};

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
  if (field.size() != static_cast<size_t>(digits)) return false;
  value = 0;
  for (char c : field) {
    const int d = DecodeHexDigit(c, kHexAnyCase);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// The fields of one field record up to its CR: text and presence (ended by byte 9, not by byte 24).
std::vector<std::pair<std::string, bool>> RecordFieldsWithPresence(std::string_view text) {
  std::vector<std::pair<std::string, bool>> fields;
  std::string current;
  for (char c : text) {
    if (c == kRecordLineEnd) break;
    if (c == kRecordFieldEnd || c == kRecordEmptyField) {
      fields.emplace_back(c == kRecordFieldEnd ? current : std::string(), c == kRecordFieldEnd);
      current.clear();
    } else {
      current += c;
    }
  }
  return fields;
}

}  // namespace

std::string ZepRequestHeader(std::string_view path, bool keep_alive) {
  std::string out = "POST ";
  out += path;
  out += " HTTP/1.1\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  if (keep_alive) out += "Connection: Keep-Alive\r\n";
  return out;
}

std::string UnitDescriptionList(const TUnitDescription& d) {
  std::string out;
  for (const TUnitNumberField& f : kUnitNumbers) {
    const std::optional<int32_t>& v = d.*f.Member;
    if (v) AppendKeyValue(out, f.Key, f.Time ? TimeToShortText(*v) : IntToStr(*v));
  }
  for (const TUnitTextField& f : kUnitTexts) {
    const std::optional<std::string>& v = d.*f.Member;
    if (v) AppendKeyValue(out, f.Key, CutText(*v, f.Max));
  }
  if (d.WinSum) AppendKeyValue(out, kWinSumKey, BoolToStr(*d.WinSum));
  return out;
}

void ReadUnitDescription(std::string_view list, TUnitDescription& d) {
  d = TUnitDescription();
  for (const TKeyValue& e : ReadKeyValueList(list)) {
    if (SameText(e.Key, kWinSumKey)) d.WinSum = StrToBool(e.Value);
    for (const TUnitNumberField& f : kUnitNumbers) {
      if (!SameText(e.Key, f.Key)) continue;
      const int32_t n = f.Time ? ShortTextToTime(e.Value) : StrToInt(e.Value);
      d.*f.Member = f.Byte ? std::clamp(n, 0, 255) : n;
    }
    for (const TUnitTextField& f : kUnitTexts)
      if (SameText(e.Key, f.Key)) d.*f.Member = CutText(e.Value, f.Max);
  }
}

std::string ZepAnswerFlagsList(const TZepAnswerFlags& flags) {
  std::string out;
  if (flags.Wink) AppendKeyValue(out, "Wink", BoolToStr(true));
  if (flags.SavePar) AppendKeyValue(out, "SavePar", BoolToStr(true));
  if (flags.NextCall != 0) AppendKeyValue(out, "NextCall", TimeToShortText(flags.NextCall));
  return out;
}

void ReadZepAnswerFlags(std::string_view list, TZepAnswerFlags& flags) {
  flags = TZepAnswerFlags();
  for (const TKeyValue& e : ReadKeyValueList(list)) {
    if (SameText(e.Key, "Wink")) flags.Wink = true;
    if (SameText(e.Key, "SavePar")) flags.SavePar = true;
    if (SameText(e.Key, "NextCall")) flags.NextCall = ShortTextToTime(e.Value);
  }
}

void AppendZepItemLine(std::string& out, const TZepItemLine& line) {
  const auto field = [&out](bool present, std::string_view text) {
    if (present) {
      AppendRecordField(out, text);
    } else {
      AppendRecordEmpty(out);
    }
  };
  field(line.Value.has_value(), line.Value ? CutText(*line.Value, 255) : "");
  field(line.Unit.has_value(), line.Unit ? IntToStr(*line.Unit) : "");
  field(line.Attribute.has_value(), line.Attribute ? IntToStr(*line.Attribute) : "");
  field(line.Extra.has_value(), line.Extra ? CutText(*line.Extra, 255) : "");
  out += kRecordLineEnd;
}

TZepItemLine ReadZepItemLine(std::string_view text) {
  const auto fields = RecordFieldsWithPresence(text);
  const auto present = [&fields](size_t i) { return i < fields.size() && fields[i].second; };
  TZepItemLine line;
  if (present(0)) line.Value = CutText(fields[0].first, 255);
  if (present(1)) line.Unit = StrToInt(fields[1].first);
  if (present(2)) line.Attribute = static_cast<uint16_t>(StrToInt(fields[2].first));
  if (present(3)) line.Extra = CutText(fields[3].first, 255);
  return line;
}

std::string ZepIdentityText(const TZepIdentity& identity) {
  return IntToHex(static_cast<uint32_t>(identity.ZID), kIdentityNumberDigits) + "|" +
         IntToHex(static_cast<uint32_t>(identity.Account), kIdentityNumberDigits) + "|" +
         IntToHex(identity.Counter, kIdentityCounterDigits) + "|";
}

bool ParseZepIdentity(std::string_view text, TZepIdentity& identity) {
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
  return counter == UINT16_MAX ? 1 : static_cast<uint16_t>(counter + 1);
}

bool AppendZepBirth(TBuffer& body, const TZepBirth& birth) {
  TBuffer data;
  if (birth.Description != nullptr && !data.AppendStr(UnitDescriptionList(*birth.Description))) return false;
  TZepCommand element;
  element.ID = "ID1";
  element.Command = kZepZID;
  element.Status = TimeToShortText(birth.Time) + "|" + birth.SID + "|";
  element.Argument = ZepIdentityText(birth.Identity);
  element.Encoding = kZepDataBase64;
  element.Data = &data;
  return body.AppendZepCmd(element);
}

bool ReadZepBirth(const TZepCommand& element, TZepBirth& birth, TUnitDescription& description) {
  if (element.Command != kZepZID || !ParseZepIdentity(element.Argument, birth.Identity)) return false;
  birth.Time = ShortTextToTime(GetField(element.Status, 1, '|'));
  birth.SID = GetField(element.Status, 2, '|');
  ReadUnitDescription(element.Data != nullptr ? element.Data->View() : std::string_view(), description);
  birth.Description = &description;
  return true;
}
