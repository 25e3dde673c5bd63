/*
 * Turns a store's field list, header and readings into TAB- and CR-delimited text, and reads field
 * lists back. ZCAFieldLine fixes the column order that ReadZCAFieldLine takes apart again, so the
 * two must change together. WriteZCAHeaderSection derives the schema name from the bytes it has
 * just written, so it has to run before AppendZCADataSectionStart can be given that name. Reading
 * lines carry no field names: their entries are known only by the order of the field list.
 */
#include "resources/store/zca_texts.h"

#include <algorithm>

#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "kernel/zod.h"

namespace {

// Needed around each free text put in a field line: a raw TAB or CR in a label would end its field
// or line early.
std::string ZCAEscaped(std::string_view text) {
  return Escape(text, kEscapeBufferField);
}

constexpr char kZCAFieldEnd = '\t';
constexpr char kZCALineEnd = '\r';
constexpr int kZCADataFieldMax = kZCAFieldMax - kZCAStepFieldCount;
// yyyymmddhhmmss, the kernel's date format 8.
constexpr int kZCADateFormat = 8;

void AppendZCAField(std::string& line, std::string_view text) {
  line += text;
  line += kZCAFieldEnd;
}

// One field line: nine TAB-ended fields and CR.
std::string ZCAFieldLine(const TZCAFieldDescriptor& f) {
  std::string line;
  AppendZCAField(line, "#" + f.Name);
  AppendZCAField(line, ZCATypeName(f.Type));
  AppendZCAField(line, ZCAEscaped(f.Label));
  AppendZCAField(line, IntToStr(f.UnitCode));
  AppendZCAField(line, IntToStr(f.Use));
  AppendZCAField(line, IntToStr(f.FormatKind));
  AppendZCAField(line, ZCAEscaped(f.FormatValue));
  AppendZCAField(line, ZCASourceKindName(f.SourceKind));
  AppendZCAField(line, ZCAEscaped(f.SourcePath));
  line += kZCALineEnd;
  return line;
}

// The step fields already head the list that is being read, so a line naming one would enter it
// twice.
bool IsZCAStepName(std::string_view name) {
  return SameText(name, "StepTime") || SameText(name, "StepKind") || SameText(name, "StepLevel");
}

// The field of one line read in either layout; false when the line adds no field.
bool ReadZCAFieldLine(std::string_view line, bool older, TZCAFieldDescriptor& f) {
  std::string first = RemoveControlChars(FieldView(line, 1, kZCAFieldEnd));
  // The "#" test drops the current title line, whose first field is LABEL; an older title passes
  // here and is left to the name and type tests below.
  if (older ? first.empty() : first.empty() || first[0] != '#') return false;
  if (!older) first.erase(0, 1);
  f = TZCAFieldDescriptor();
  f.Name = MakeNodeName(first);
  f.Type = ZCATypeByName(FieldView(line, 2, kZCAFieldEnd));
  if (f.Name.empty() || IsZCAStepName(f.Name) || f.Type == kZCANone) return false;
  TBuffer fields;
  fields.AppendStr(line);
  // The line is split while still escaped and decoded afterwards, so an escaped TAB stays within
  // its field.
  const auto unescaped = [&fields](int n) { return fields.GetFieldUnescaped(n, kZCAFieldEnd); };
  // Beyond name and type the older layout gives only the label, from field 5; the other members
  // keep their defaults.
  if (older) {
    f.Label = CutText(unescaped(5), kZCALabelMax);
    return true;
  }
  f.Label = CutText(unescaped(3), kZCALabelMax);
  f.UnitCode = StrToInt(FieldView(line, 4, kZCAFieldEnd));
  f.Use = static_cast<uint16_t>(StrToInt(FieldView(line, 5, kZCAFieldEnd)));
  // Clamped before the narrowing: 300 gives 255, where the cast alone would give 44.
  f.FormatKind = static_cast<uint8_t>(std::clamp(StrToInt(FieldView(line, 6, kZCAFieldEnd)), 0, 255));
  f.FormatValue = CutText(unescaped(7), kZCAFormatValueMax);
  f.SourceKind = ZCASourceKindByName(FieldView(line, 8, kZCAFieldEnd));
  f.SourcePath = CutText(unescaped(9), kZCASourcePathMax);
  return true;
}

void AppendHeaderLine(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += kZCAFieldEnd;
  out += value;
  out += kZCALineEnd;
}

}  // namespace

bool WriteZCAFieldLines(TBuffer& out, const TZCAFieldList& list, bool with_title) {
  if (list.empty()) return false;
  std::string text;
  if (with_title) text += kZCAFieldTitle;
  for (const TZCAFieldDescriptor& f : list) text += ZCAFieldLine(f);
  return out.AppendStr(text);
}

void ReadZCAFieldList(std::string_view text, TZCAFieldList& list) {
  InitZCABaseFields(list);
  const bool older = text.size() >= kZCAOlderFieldTitle.size() &&
                     SameText(text.substr(0, kZCAOlderFieldTitle.size()), kZCAOlderFieldTitle);
  size_t at = 0;
  // The bound adds up to kZCAFieldMax, step fields included; skipped lines do not count towards
  // it.
  while (at < text.size() && static_cast<int>(list.size()) < kZCAStepFieldCount + kZCADataFieldMax) {
    const size_t end = text.find(kZCALineEnd, at);
    // A last line without CR is still read: npos takes the rest of the text, and the loop ends
    // after it.
    const std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    TZCAFieldDescriptor f;
    if (ReadZCAFieldLine(line, older, f)) list.push_back(std::move(f));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
}

bool WriteZCAHeaderSection(TZCAStoreHeaderRecord& header, TBuffer& out) {
  out.Reset();
  std::string text = "[ZCAH]";
  text += kZCAFieldEnd;
  text += CustomerCodeText(header.Customer);
  text += kZCALineEnd;
  if (header.Full) {
    AppendHeaderLine(text, "ZID", IdToText(header.ZID));
    AppendHeaderLine(text, "ZCIP", header.Parent != 0 ? CustomerCodeText(header.Parent) : "");
    // Cut before escaping, so the limit counts real characters and no escape pair is cut in half.
    AppendHeaderLine(text, "IDENT", ZCAEscaped(CutText(header.Label, kZCALabelMax)));
    AppendHeaderLine(text, "CLASS", IntToStr(header.RecordClass));
    AppendHeaderLine(text, "PERIOD", IntToStr(header.Period));
  }
  if (!out.AppendStr(text)) return false;
  if (!header.Full) return true;
  // An empty list is tested here because WriteZCAFieldLines answers false for one, which would
  // fail the whole section.
  if (header.Fields != nullptr && !header.Fields->empty() && !WriteZCAFieldLines(out, *header.Fields, false))
    return false;
  // The name covers the whole buffer, hence the Reset at the start; label, period and field lines
  // all enter into it.
  header.SchemaName = ZCASchemaName(out.View());
  return true;
}

std::string ZCASchemaName(std::string_view section) {
  const uint32_t crc =
      Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(section.data()), section.size());
  return "ZSKIS_" + IntToHex(crc, 8);
}

bool AppendZCADataSectionStart(TBuffer& out, std::string_view schema_name) {
  std::string line = "[ZCAD]";
  line += kZCAFieldEnd;
  line += schema_name;
  line += kZCAFieldEnd;
  line += kZCALineEnd;
  return out.AppendStr(line);
}

bool AppendZCAReadingEntry(TBuffer& out, uint8_t type, const TZCAEntryValue& value) {
  switch (type) {
    case kZCABoolean:
      return out.AppendStrTab(value.Number != 0 ? "1" : "0");
    case kZCAByte:
    case kZCAInteger:
      return out.AppendStrTab(IntToStr(FloatToInt(value.Number)));
    case kZCADouble:
      return out.AppendStrTab(FloatToStr(value.Number));
    case kZCAStr31:
    case kZCAStr255:
      return out.AppendStrTab(value.Text);
    case kZCADate:
    case kZCAZDate:
      return out.AppendStrTab(FormatSecsOrEmpty(value.Time, kZCADateFormat));
    // Time 0 is tested here because the empty date would otherwise be followed by the
    // milliseconds, leaving ".000".
    case kZCADateTime:
      return out.AppendStrTab(value.Time == 0 ? std::string()
                                              : FormatSecsOrEmpty(value.Time, kZCADateFormat) + "." +
                                                    IntToStrPad(std::min<uint16_t>(value.Ms, 999), 3));
    default:
      // True lets the line go on, and later entries move up: Double, Blob, Byte gives two entries.
      return true;  // not stored: no entry
  }
}

// Values are matched by index, counting the types that are not stored. A field beyond the end of
// values gets the default: 0 for numbers, empty for texts and dates.
bool AppendZCAReadingLine(TBuffer& out, const TZCAFieldList& list,
                          const std::vector<TZCAEntryValue>& values) {
  const TZCAEntryValue none;
  for (size_t i = 0; i < list.size(); ++i)
    if (!AppendZCAReadingEntry(out, list[i].Type, i < values.size() ? values[i] : none)) return false;
  return out.AppendByte(kZCALineEnd);
}
