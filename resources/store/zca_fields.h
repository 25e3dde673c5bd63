// The field lists of the class-based record stores: the field descriptor, the 14 field types, the built-in
// record classes 0..21 with their lists, the look-ups other code uses on a list and the editor through
// which a list is changed.
//
// A list is addressed from 1; fields 1..3 are always the step fields "StepTime" (Date), "StepKind" (Byte)
// and "StepLevel" (Byte), data fields are 4..count, at most kZCAFieldMax fields in all:
//
//   TZCAFieldList list;
//   BuildClassFieldList(16, list);    // StepTime, StepKind, StepLevel, Active_Energy, Active_Power
//   ZCAFieldIndex(list, "active_power", kZCADouble);   // 5
//
//   TZCAFieldsEdite edit(0, "F", kZCAByte, 0, 3, kZCAFieldMax);
//   int n = 2;
//   edit.InsertField(n);              // a field "F001" at 4; n is 4
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Field type codes.
enum : uint8_t {
  kZCANone = 0,
  kZCABoolean = 1,
  kZCAByte = 2,
  kZCAInteger = 3,
  kZCADouble = 4,
  kZCAStr31 = 5,
  kZCAStr255 = 6,
  kZCABlob = 7,
  kZCADate = 8,
  kZCAZDate = 9,
  kZCAZID = 10,
  kZCAZSK = 11,
  kZCAZLabel = 12,
  kZCADateTime = 13,
  kZCATypeCount = 14
};
// The types the field editor offers: 1, 2, 3, 4, 5, 6, 8, 9 and 13.
inline constexpr uint32_t kZCAEditableTypes = 0x237E;

inline constexpr int kZCAFieldMax = 103;
inline constexpr int kZCAStepFieldCount = 3;
inline constexpr size_t kZCANameMax = 19;
inline constexpr size_t kZCALabelMax = 63;
inline constexpr size_t kZCAFormatValueMax = 255;
inline constexpr size_t kZCASourcePathMax = 255;
// Flags: bits 0..3 the unit kind, function, key and material may be edited; bit 6 marks a series.
inline constexpr uint32_t kZCANewFieldFlags = 15;
inline constexpr uint32_t kZCASeriesFlag = 0x40;
// Source kinds.
enum : uint8_t { kZCASourceNone = 0, kZCASourceNodePath = 1 };

struct TZCAFieldDescriptor {
  std::string Name;  // 19; compared without ASCII case
  uint8_t Type = kZCANone;
  std::string Label;     // 63; the name is shown when empty
  int32_t UnitCode = 0;  // packed unit code; negative: no unit
  uint16_t Use = 0;
  uint8_t FormatKind = 0;
  std::string FormatValue;  // 255
  uint8_t SourceKind = kZCASourceNone;
  std::string SourcePath;  // 255
  uint32_t Flags = kZCANewFieldFlags;
  friend bool operator==(const TZCAFieldDescriptor&, const TZCAFieldDescriptor&) = default;
};
using TZCAFieldList = std::vector<TZCAFieldDescriptor>;

// ---- field types
// 1..13 by name without case; 0 for an unknown name.
uint8_t ZCATypeByName(std::string_view name);
// "" for 0 and outside the table.
std::string_view ZCATypeName(uint8_t type);
// The typed-value kind that carries a field of the type (kernel/zod.h kinds; kKindNil for none).
uint8_t ZCATypeValueKind(uint8_t type);
// Bytes a field of the type takes in a stored record (0: not stored).
int ZCATypeRecordBytes(uint8_t type);

// ---- source kinds: "" and "NodPath"; any other name reads as 0
std::string_view ZCASourceKindName(uint8_t kind);
uint8_t ZCASourceKindByName(std::string_view name);

// ---- record classes
// The text id of a class name; 0 for 1..9 and outside 0..21.
int32_t ZCAClassTextId(int record_class);
// Fills the list with the step fields and the class's fields (labels in the current language); true for
// 0 and 10..21, which are the valid classes. Any other class leaves the list empty.
bool BuildClassFieldList(int record_class, TZCAFieldList& list);

// ---- lists
void ClearZCAFieldList(TZCAFieldList& list);
void InitZCABaseFields(TZCAFieldList& list);
// True when the list starts with the three step fields; otherwise resets it to them and answers false.
bool CheckZCABaseFields(TZCAFieldList& list);
bool ZCAFieldListHasName(const TZCAFieldList& list, std::string_view name);
// The first field (1-based) of the name and, when type is not 0, of the type; 0 when none.
int ZCAFieldIndex(const TZCAFieldList& list, std::string_view name, uint8_t type);
// The blanks-trimmed prefix and the first of 001..100 that no field of the list carries; prefix + "100"
// when all are used.
std::string NextFreeZCAFieldName(const TZCAFieldList& list, std::string_view prefix);
// The label of field n, its name when the label is empty; empty when n is not a field of the list.
std::string ZCAFieldLabel(const TZCAFieldList& list, int n);
// The unit code of field n; 0 when n is 0 or above the count.
int32_t ZCAFieldUnitCode(const TZCAFieldList& list, int n);
// The symbol of field n's unit key; its name when it has no symbol and name_wanted is set.
std::string ZCAFieldUnitText(const TZCAFieldList& list, int n, bool name_wanted);

// Which parts of the unit code are common to every field (the structure page's common unit).
struct TZCACommonUnitParts {
  bool Kind = false;
  bool Function = false;
  bool Key = false;
  bool Material = false;
  bool Any() const { return Kind || Function || Key || Material; }
};

// The field editor: a copy of a list and the operations that change it. Each operation on an index n
// (1-based, moved to follow the field) answers true when it changed the list.
class TZCAFieldsEdite {
 public:
  TZCAFieldsEdite(int record_class, std::string_view name_prefix, uint8_t new_type, int32_t new_unit_code,
                  int minimum_count, int maximum_count);

  int RecordClass() const { return record_class_; }
  const TZCAFieldList& Fields() const { return fields_; }
  TZCAFieldList& Fields() { return fields_; }
  int32_t NewUnitCode() const { return new_unit_code_; }
  int Count() const { return static_cast<int>(fields_.size()); }

  bool InsertField(int& n);
  bool AddNamedField(int& n, std::string_view name, std::string_view label, int32_t unit_code,
                     uint32_t flags);
  bool DuplicateField(int& n);
  bool DeleteField(int& n);
  bool DeleteNamedField(std::string_view name);
  bool MoveUp(int& n);
  bool MoveDown(int& n);
  // Each common part of the unit code is taken from field 4 into the new-field unit code.
  void ApplyCommonUnit(const TZCACommonUnitParts& parts);
  // The new-field unit code becomes the code, and its common parts those of every data field.
  void SetCommonUnit(int32_t code, const TZCACommonUnitParts& parts);

 private:
  int record_class_;
  TZCAFieldList fields_;
  std::string name_prefix_;
  uint8_t new_type_;
  int32_t new_unit_code_;
  int minimum_count_;
  int maximum_count_;
};
