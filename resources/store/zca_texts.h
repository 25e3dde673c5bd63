// The text forms of a record store's field list and of its data-center sections. All are byte texts:
// lines end with CR (no LF), the fields of a line each end with TAB. Free texts (labels, format values,
// source paths) are escaped: a control character as "%" and the character 64 higher, "%" as "%%".
//
// Field-list text (the store's field-list property, its export and import), with or without its title:
//
//   LABEL<TAB>KIND<TAB>IDENTITY<TAB>ZUM<TAB>ZUSE<TAB>FORMAT_KIND<TAB>FORMAT_VALUE<TAB><CR>
//   #Active_Energy<TAB>Double<TAB>Energie Active<TAB>1234<TAB>0<TAB>2<TAB><TAB><TAB><TAB><CR>
//
// Header section of a store's "ZCAData" element, and its schema name, the CRC-32 of the section:
//
//   [ZCAH]<TAB>ZCI...<CR>ZID<TAB>...<CR>ZCIP<TAB><CR>IDENT<TAB>Boiler<CR>CLASS<TAB>16<CR>PERIOD<TAB>11<CR>
//   #StepTime<TAB>Date<TAB>...<CR> ...                  -> "ZSKIS_" and 8 upper-case hexadecimal digits
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"
#include "resources/store/zca_fields.h"

// The title line of the current field-list layout, and the start of the older layout's title.
inline constexpr std::string_view kZCAFieldTitle =
    "LABEL\tKIND\tIDENTITY\tZUM\tZUSE\tFORMAT_KIND\tFORMAT_VALUE\t\r";
inline constexpr std::string_view kZCAOlderFieldTitle = "LABEL\tKIND\tZUM\tZUSE\tIDENTITY\tBMIN\tBMAX";

// Appends the title line when asked and one line per field; false (nothing written) for an empty list.
bool WriteZCAFieldLines(TBuffer& out, const TZCAFieldList& list, bool with_title);
// The list becomes the step fields followed by the fields of the text (current or older layout); lines
// naming a step field, of an unknown type or, in the current layout, without "#" are skipped; the reading
// stops at kZCAFieldMax fields.
void ReadZCAFieldList(std::string_view text, TZCAFieldList& list);

// What the header section says of a store.
struct TZCAStoreHeaderRecord {
  int32_t Customer = 0;
  std::string SchemaName;  // out: set when the full header was written, else left as it was
  bool Full = false;
  int32_t ZID = 0;
  int32_t Parent = 0;  // customer number of the parent store; 0: none
  std::string Label;   // the owner's label, 63
  int RecordClass = 0;
  int Period = 0;
  const TZCAFieldList* Fields = nullptr;
};
// Empties the buffer and writes the header section; with the full header, also the schema name.
bool WriteZCAHeaderSection(TZCAStoreHeaderRecord& header, TBuffer& out);
// "ZSKIS_" and the 8 upper-case hexadecimal digits of the CRC-32 (from 0xFFFFFFFF, not inverted) of the
// bytes.
std::string ZCASchemaName(std::string_view section);
// Appends the first line of the data section: "[ZCAD]", TAB, the schema name, TAB, CR.
bool AppendZCADataSectionStart(TBuffer& out, std::string_view schema_name);

// The value of one field in a reading, as the store gives it.
struct TZCAEntryValue {
  double Number = 0;      // Boolean (0 or not), Byte, Integer, Double
  int32_t Time = 0;       // Date, ZDate, DateTime: seconds since 2000, UTC
  uint16_t Ms = 0;        // DateTime
  std::string_view Text;  // Str31, Str255
};
// Appends the entry of a field of the type and its TAB: Boolean "1" or "0"; Byte and Integer in decimal;
// Double the kernel's decimal text; texts as they are; Date and ZDate 14 digits yyyymmddhhmmss (empty for
// time 0); DateTime the same, "." and 3 digits of milliseconds. The types that are not stored (Blob, ZID,
// ZSK, ZLabel) append nothing, not even the TAB.
bool AppendZCAReadingEntry(TBuffer& out, uint8_t type, const TZCAEntryValue& value);
// Appends one reading line: the entries of fields 1..count of the list (values[i] for field i + 1), then CR.
bool AppendZCAReadingLine(TBuffer& out, const TZCAFieldList& list, const std::vector<TZCAEntryValue>& values);
